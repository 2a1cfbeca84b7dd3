#pragma once

// The share of real time a benchmark's loop takes, printed as a plain
// percentage in the run's label ("0.163 % of real time"): a rate counter
// would print it as a time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace velkbench
{
class RealTimeMeter
{
public:
    // Start right before the benchmark loop.
    RealTimeMeter() noexcept : start (threadSeconds()) {}

    // After the loop: audioSeconds is the audio that the loop processed.
    void report (benchmark::State& state, double audioSeconds) const
    {
        const double used = threadSeconds() - start;
        char text[64];
        std::snprintf (text, sizeof (text), "%.3f %% of real time", audioSeconds > 0.0 ? 100.0 * used / audioSeconds : 0.0);
        state.SetLabel (text);
    }

private:
    // CPU time of this thread, as the benchmark's own timing takes it.
    static double threadSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
    }

    double start;
};
} // namespace velkbench

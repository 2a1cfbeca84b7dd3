#pragma once

// Per-frame model benchmarks: stereo frames through a model's
// process (frame, 2). The share of real time at the model's rate is given as
// the "realtime" counter or, with RealTimeAs::label, as the run's label.

#include "RealTime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace velkbench
{
// 4800 samples of a programme-like tone whose level swells slowly.
inline std::vector<double> programmeTone()
{
    std::vector<double> signal (4800);
    for (size_t k = 0; k < signal.size(); ++k)
        signal[k] = 0.5 * std::sin (0.031 * double (k)) * (0.6 + 0.4 * std::sin (0.0007 * double (k)));
    return signal;
}

enum class RealTimeAs
{
    counter,
    label
};

inline void reportRealTime (benchmark::State& state, const RealTimeMeter& meter, RealTimeAs as, double frames,
                            double rate)
{
    if (as == RealTimeAs::label)
        meter.report (state, frames / rate);
    else
        state.counters["realtime"] = benchmark::Counter (frames / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration is one frame { x, -0.8 x } of the mono signal, which repeats.
template <typename Model>
void runStereoFrames (benchmark::State& state, Model& model, double rate,
                      const std::vector<double>& signal = programmeTone(), RealTimeAs as = RealTimeAs::counter)
{
    size_t k = 0;
    RealTimeMeter meter;
    for (auto _ : state)
    {
        double frame[2] = { signal[k], -0.8 * signal[k] };
        model.process (frame, 2);
        benchmark::DoNotOptimize (frame);
        if (++k == signal.size())
            k = 0;
    }
    reportRealTime (state, meter, as, double (state.iterations()), rate);
}

// One iteration is the whole interleaved stereo signal, frame by frame.
template <typename Model>
void runInterleavedFrames (benchmark::State& state, Model& model, double rate,
                           const std::vector<double>& interleaved, RealTimeAs as = RealTimeAs::counter)
{
    const int frames = static_cast<int> (interleaved.size() / 2);
    double frame[2];
    RealTimeMeter meter;
    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
        {
            frame[0] = interleaved[(size_t) i * 2];
            frame[1] = interleaved[(size_t) i * 2 + 1];
            model.process (frame, 2);
            benchmark::DoNotOptimize (frame);
        }
    }
    state.SetItemsProcessed (state.iterations() * frames);
    reportRealTime (state, meter, as, double (state.iterations()) * frames, rate);
}
} // namespace velkbench

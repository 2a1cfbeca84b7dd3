#pragma once

// Per-frame model benchmarks: stereo frames through a model's
// process (frame, 2); the realtime counter is processing time per second of
// audio at the model's rate.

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

inline void reportRealTime (benchmark::State& state, double frames, double rate)
{
    state.counters["realtime"] = benchmark::Counter (frames / rate,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration is one frame { x, -0.8 x } of the mono signal, which repeats.
template <typename Model>
void runStereoFrames (benchmark::State& state, Model& model, double rate,
                      const std::vector<double>& signal = programmeTone())
{
    size_t k = 0;
    for (auto _ : state)
    {
        double frame[2] = { signal[k], -0.8 * signal[k] };
        model.process (frame, 2);
        benchmark::DoNotOptimize (frame);
        if (++k == signal.size())
            k = 0;
    }
    reportRealTime (state, double (state.iterations()), rate);
}

// One iteration is the whole interleaved stereo signal, frame by frame.
template <typename Model>
void runInterleavedFrames (benchmark::State& state, Model& model, double rate,
                           const std::vector<double>& interleaved)
{
    const int frames = static_cast<int> (interleaved.size() / 2);
    double frame[2];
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
    reportRealTime (state, double (state.iterations()) * frames, rate);
}
} // namespace velkbench

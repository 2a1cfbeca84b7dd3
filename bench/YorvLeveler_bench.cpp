#include "yorv/OpticalCell.h"
#include "yorv/TubeStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kFs = 48000.0;
constexpr int kFrames = 4800; // 100 ms of audio per iteration

std::vector<double> testSignal()
{
    std::vector<double> s (kFrames);
    for (int i = 0; i < kFrames; ++i)
        s[i] = 0.7 * std::sin (2.0 * 3.14159265358979 * 220.0 * i / kFs)
             + 0.2 * std::sin (2.0 * 3.14159265358979 * 5100.0 * i / kFs);
    return s;
}

// Seconds of audio per second of CPU, inverted: the fraction of real time used at 48 kHz.
void setRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * kFrames / kFs,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Gain cell, then the tube stage per channel at the host rate (Live).
void BM_LevelerStereoFrameLive (benchmark::State& state)
{
    const auto sig = testSignal();
    yorv::OpticalCell cell;
    cell.setParams (45.0, false, 30.0);
    cell.prepare (kFs);
    yorv::TubeStage tube[2];
    for (auto& t : tube)
        t.prepare (kFs);

    for (auto _ : state)
    {
        double acc = 0.0;
        for (int i = 0; i < kFrames; ++i)
        {
            double f[2] = { sig[i], -sig[i] };
            cell.process (f, 2);
            acc += tube[0].process (f[0]) + tube[1].process (f[1]);
        }
        benchmark::DoNotOptimize (acc);
    }
    setRealtime (state);
}
BENCHMARK (BM_LevelerStereoFrameLive);

// Gain cell at the host rate, tube stage at twice the rate (two samples per channel and
// frame; the oversampling filters are not part of the model).
void BM_LevelerStereoFrameStudio (benchmark::State& state)
{
    const auto sig = testSignal();
    yorv::OpticalCell cell;
    cell.setParams (45.0, true, 30.0);
    cell.prepare (kFs);
    yorv::TubeStage tube[2];
    for (auto& t : tube)
        t.prepare (2.0 * kFs);

    for (auto _ : state)
    {
        double acc = 0.0;
        for (int i = 0; i < kFrames; ++i)
        {
            double f[2] = { sig[i], -sig[i] };
            cell.process (f, 2);
            for (int c = 0; c < 2; ++c)
                acc += tube[c].process (f[c]) + tube[c].process (0.0);
        }
        benchmark::DoNotOptimize (acc);
    }
    setRealtime (state);
}
BENCHMARK (BM_LevelerStereoFrameStudio);

void BM_OpticalCellStereo (benchmark::State& state)
{
    const auto sig = testSignal();
    yorv::OpticalCell cell;
    cell.setParams (45.0, false, 30.0);
    cell.prepare (kFs);

    for (auto _ : state)
    {
        double acc = 0.0;
        for (int i = 0; i < kFrames; ++i)
        {
            double f[2] = { sig[i], -sig[i] };
            acc += cell.process (f, 2);
        }
        benchmark::DoNotOptimize (acc);
    }
    setRealtime (state);
}
BENCHMARK (BM_OpticalCellStereo);

} // namespace

// ============================================================================
// Whole processBlock, stereo, Live and Studio.
// ============================================================================

#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

namespace
{
void BM_YorvLevelerProcessBlock (benchmark::State& state)
{
    YorvLevelerProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    velkbench::setParam (p, "peak", 50.0f);
    velkbench::setParam (p, "emphasis", 30.0f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

BENCHMARK (BM_YorvLevelerProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

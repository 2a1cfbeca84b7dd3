#include "yorv/OpticalCell.h"
#include "yorv/TubeStage.h"

#include "support/RealTime.h"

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

// The share of real time used at 48 kHz; a frame is one item.
void setRealtime (benchmark::State& state, const velkbench::RealTimeMeter& realTime)
{
    realTime.report (state, static_cast<double> (state.iterations()) * kFrames / kFs);
    state.SetItemsProcessed (state.iterations() * kFrames);
}

// Gain cell at the host rate, then the tube stage per channel: at the host rate (Live) or
// at twice the rate (Studio: two samples per channel and frame; the oversampling filters
// are not part of the model).
void BM_LevelerStereoFrame (benchmark::State& state)
{
    const bool studio = state.range (0) != 0;
    const int tubeSamples = studio ? 2 : 1;
    const auto sig = testSignal();
    yorv::OpticalCell cell;
    cell.setParams (45.0, false, 30.0);
    cell.prepare (kFs);
    yorv::TubeStage tube[2];
    for (auto& t : tube)
        t.prepare (tubeSamples * kFs);

    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        double acc = 0.0;
        for (int i = 0; i < kFrames; ++i)
        {
            double f[2] = { sig[i], -sig[i] };
            cell.process (f, 2);
            for (int c = 0; c < 2; ++c)
            {
                acc += tube[c].process (f[c]);
                if (studio)
                    acc += tube[c].process (0.0);
            }
        }
        benchmark::DoNotOptimize (acc);
    }
    setRealtime (state, realTime);
}
BENCHMARK (BM_LevelerStereoFrame)->ArgName ("studio")->Arg (0)->Arg (1);

void BM_OpticalCellStereo (benchmark::State& state)
{
    const auto sig = testSignal();
    yorv::OpticalCell cell;
    cell.setParams (45.0, false, 30.0);
    cell.prepare (kFs);

    velkbench::RealTimeMeter realTime;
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
    setRealtime (state, realTime);
}
BENCHMARK (BM_OpticalCellStereo);

// The same frames a host block at a time, as the plug-in runs them.
void BM_OpticalCellStereoBlocks (benchmark::State& state)
{
    const auto sig = testSignal();
    yorv::OpticalCell cell;
    cell.setParams (45.0, false, 30.0);
    cell.prepare (kFs);

    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        double acc = 0.0;
        for (int start = 0; start < kFrames; start += 480)
            cell.processFrames (
                480, 2,
                [&] (int i, double* f)
                {
                    f[0] = sig[static_cast<size_t> (start + i)];
                    f[1] = -sig[static_cast<size_t> (start + i)];
                },
                [&] (int, const double*, double g) { acc += g; });
        benchmark::DoNotOptimize (acc);
    }
    setRealtime (state, realTime);
}
BENCHMARK (BM_OpticalCellStereoBlocks);

} // namespace

// ============================================================================
// Whole processBlock, mono and stereo, Live and Studio.
// ============================================================================

#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

namespace
{
// Args: live, channels (1 is the default layout, mono in and out).
void BM_YorvLevelerProcessBlock (benchmark::State& state)
{
    YorvLevelerProcessor p;
    const auto set = state.range (1) == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
    velkbench::setParam (p, "peak", 50.0f);
    velkbench::setParam (p, "emphasis", 30.0f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

BENCHMARK (BM_YorvLevelerProcessBlock)
    ->ArgNames ({ "live", "channels" })
    ->ArgsProduct ({ { 0, 1 }, { 1, 2 } })
    ->Unit (benchmark::kMillisecond);

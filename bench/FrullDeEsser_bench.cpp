/*
 * Times deess::DeEsser frame by frame and in host blocks, then the whole FrullDeEsserProcessor.
 * Both model benchmarks use the same parameters and the same interleaved test signal, and their
 * argument goes to prepare as the studio flag, so their results can be compared pair by pair. The
 * plug-in benchmark asks for a stereo layout first and leaves signal and timing to
 * velkbench::runProcessBlock.
 */
#include "deess/DeEsser.h"

#include "support/ModelBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 4800;

// A 7 kHz burst over a low tone, so the cut is active part of the time.
std::vector<double> testSignal()
{
    std::vector<double> x((size_t) kFrames * 2);
    for (int i = 0; i < kFrames; ++i)
    {
        const double t = i / kRate;
        // The burst is on for 1200 frames and off for 1200, 25 ms each, so the signal holds two
        // rounds. Both tones complete whole cycles in 4800 frames (15 and 700), so it repeats
        // without a jump.
        const double s = 0.2 * std::sin(2.0 * 3.14159265358979 * 150.0 * t)
                         + (i % 2400 < 1200 ? 0.4 * std::sin(2.0 * 3.14159265358979 * 7000.0 * t) : 0.0);
        x[(size_t) i * 2] = s;
        x[(size_t) i * 2 + 1] = 0.9 * s;
    }
    return x;
}

void modelStereoFrame(benchmark::State& state)
{
    deess::DeEsser ds;
    ds.setParams(5.0, 3.0, false, true, true, true);
    ds.prepare(kRate, state.range(0) != 0);
    const auto in = testSignal();
    velkbench::runInterleavedFrames(state, ds, kRate, in, velkbench::RealTimeAs::label);
}
} // namespace

BENCHMARK(modelStereoFrame)->ArgName("studio")->Arg(0)->Arg(1);

namespace
{
// The same signal as float planes through processBlock in host blocks of 512.
void modelStereoBlock(benchmark::State& state)
{
    deess::DeEsser ds;
    ds.setParams(5.0, 3.0, false, true, true, true);
    ds.prepare(kRate, state.range(0) != 0);
    const auto in = testSignal();
    std::vector<float> left((size_t) kFrames), right((size_t) kFrames);
    velkbench::RealTimeMeter meter;
    for (auto _ : state)
    {
        // The planes are refilled on every pass because processBlock overwrites them; this
        // conversion to float counts towards the measured time.
        for (int i = 0; i < kFrames; ++i)
        {
            left[(size_t) i] = (float) in[(size_t) i * 2];
            right[(size_t) i] = (float) in[(size_t) i * 2 + 1];
        }
        // 4800 is not a multiple of 512: nine full blocks cover 4608 frames and std::min cuts the
        // last call to 192.
        for (int start = 0; start < kFrames; start += 512)
            ds.processBlock(left.data() + start, right.data() + start, std::min(512, kFrames - start));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // An item is one stereo frame, and one iteration is 0.1 s of audio.
    state.SetItemsProcessed(state.iterations() * kFrames);
    meter.report(state, double(state.iterations()) * kFrames / kRate);
}
} // namespace

BENCHMARK(modelStereoBlock)->ArgName("studio")->Arg(0)->Arg(1);

// Whole processBlock, stereo, one second of audio per iteration.
#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

namespace
{
void processBlockStereo(benchmark::State& state)
{
    FrullDeEsserProcessor p;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    p.setBusesLayout(stereo);
    velkbench::runProcessBlock(state, p, state.range(0) != 0);
}
} // namespace

BENCHMARK(processBlockStereo)->ArgName("live")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

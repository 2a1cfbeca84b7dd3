/*
 * Times velk::FeedbackEngine alone and inside VelkSkorvinProcessor, both loaded with the same
 * sixteen notches. The notches are handed over as a pending restore after the prepare step, and
 * noise then runs through the engine. Afterwards both benchmarks check the published count, so a
 * run that did not keep its notches ends as an error and not as a misleading time.
 */
#include "FeedbackEngine.h"
#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Sixteen notches from 200 Hz up, held (Release at HOLD) while noise runs.
std::vector<velk::FeedbackEngine::NotchInfo> sixteenNotches()
{
    // Each notch lies a factor of 1.25 above the last, from 200 Hz to about 5.7 kHz, inside the 80
    // to 16000 range given to setAnalysis.
    std::vector<velk::FeedbackEngine::NotchInfo> notches;
    for (int k = 0; k < 16; ++k)
        notches.push_back ({ 200.0 * std::pow (1.25, k), -12.0f });
    return notches;
}

// The engine alone: one iteration is one second of stereo noise at 48 kHz,
// analysed every 512 samples and filtered by 16 notches.
void engineSixteenNotches (benchmark::State& state)
{
    velk::FeedbackEngine engine;
    engine.prepare (kRate, 2);
    engine.setAnalysis (0.6f, 0.5f, 80.0f, 16000.0f);
    engine.setBank ({ 18.0f, 60.0f * std::pow (0.1f, 0.35f), 60.0f, true });
    engine.setPendingRestore (sixteenNotches());
    // The engine benchmark applies the restore itself, before the timed loop starts.
    engine.applyPendingRestore();

    const int n = (int) kRate;
    // The channels lie one after the other: the first n samples are left, the next n right, hence
    // the n + start below.
    std::vector<float> source ((size_t) n * 2);
    juce::Random random (3);
    for (auto& x : source)
        x = 0.25f * (2.0f * random.nextFloat() - 1.0f);
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[2] = { left.data(), right.data() };

    for (auto _ : state)
    {
        // Only full blocks run: 93 of them cover 47616 samples and the last 384 are left out.
        for (int start = 0; start + kBlock <= n; start += kBlock)
        {
            std::copy_n (source.begin() + start, kBlock, left.begin());
            std::copy_n (source.begin() + n + start, kBlock, right.begin());
            engine.process (channels, 2, kBlock);
            engine.publish();
        }
        benchmark::DoNotOptimize (left.data());
    }
    if (engine.publishedCount() != 16)
        state.SkipWithError ("the notches did not stay");
    // The rate is iterations per second and kInvert turns it round: 50 iterations in 0.5 s give
    // 100 per second, shown as 0.01, or one percent of real time.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Whole processBlock, stereo, one second of audio per iteration, with the
// sixteen notches restored and held.
void processBlockStereo (benchmark::State& state)
{
    VelkSkorvinProcessor p;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (stereo);
    velkbench::setParam (p, "release", 60.0f);
    p.prepareToPlay (kRate, kBlock);
    p.engine.setPendingRestore (sixteenNotches());
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
    if (p.engine.publishedCount() != 16)
        state.SkipWithError ("the notches did not stay");
}
} // namespace

BENCHMARK (engineSixteenNotches)->Unit (benchmark::kMillisecond);
BENCHMARK (processBlockStereo)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/*
 * Times the meq::Equalizer model and the whole DrumloEqProcessor. The two frame benchmarks share
 * one loop that feeds repeating noise a stereo frame at a time, with either fixed settings or a
 * target that keeps switching. The block benchmark runs the same settings on float planes, and its
 * RealTimeMeter, like theirs, is created right before the loop so that setup stays out of the
 * figure. The plug-in benchmark sets a few parameters and leaves the loop to
 * velkbench::runProcessBlock.
 */
#include "meq/Equalizer.h"

#include "support/RealTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

// ============================================================================
// Equalizer model: meq::Equalizer::process, one stereo frame at 48 kHz
// ============================================================================

namespace
{

meq::Params allBandsBusy()
{
    meq::Params p;
    p.filters = true;
    p.hpf = 60.0;
    p.lpf = 14000.0;
    p.lfGain = 6.0;
    p.lmfGain = -0.4;
    p.hmfGain = 0.3;
    p.hfGain = 4.0;
    p.hfBell = true;
    p.output = -2.0;
    return p;
}

void runEqualizerFrames(benchmark::State& state, bool gliding)
{
    constexpr double fs = 48000.0;
    meq::Equalizer eq;
    eq.prepare(fs, allBandsBusy());

    // The length must stay a power of two, because the loop wraps its index with & 4095 instead of
    // a division.
    std::vector<double> input(4096);
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    for (auto& x : input)
        x = d(gen);

    meq::Params other = allBandsBusy();
    other.lfGain = -6.0;
    other.hpf = 200.0;

    size_t i = 0;
    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        // The target switches every 4096 frames, about 85 ms at 48 kHz. At i = 0 bit 12 is clear
        // and `other` is chosen, which already differs from the prepared settings; at 4096
        // allBandsBusy returns, at 8192 `other` again.
        if (gliding && (i & 4095) == 0) // keep the control updates busy
            eq.target = ((i >> 12) & 1) ? allBandsBusy() : other;
        // The right channel reads the noise seven samples ahead, so the channels differ; at i =
        // 4090 its index wraps to 1. The frame is a copy, which keeps the input intact for the
        // next pass.
        double frame[2] = { input[i & 4095], input[(i + 7) & 4095] };
        eq.process(frame, 2);
        benchmark::DoNotOptimize(frame);
        ++i;
    }
    // The share of real time used.
    realTime.report (state, (double) state.iterations() / fs);
}

void BM_MeqEqualizerStereoFrame(benchmark::State& state) { runEqualizerFrames(state, false); }
void BM_MeqEqualizerStereoFrameGliding(benchmark::State& state) { runEqualizerFrames(state, true); }

// Equalizer::processBlock on host blocks of 512 float frames, as Live runs it.
void BM_MeqEqualizerStereoBlock(benchmark::State& state)
{
    constexpr double fs = 48000.0;
    constexpr int block = 512;
    meq::Equalizer eq;
    eq.prepare(fs, allBandsBusy());

    // Eight whole blocks, 4096 samples a side, so that a copy of one block from any offset reached
    // below stays inside the vectors.
    std::vector<float> sourceLeft(block * 8), sourceRight(block * 8);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (size_t i = 0; i < sourceLeft.size(); ++i)
    {
        sourceLeft[i] = d(gen);
        sourceRight[i] = d(gen);
    }

    std::vector<float> left(block), right(block);
    size_t offset = 0;
    long frames = 0;
    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        // Fresh input is copied in each time so that processed samples are not fed back in; the
        // copying is part of the measured time.
        std::copy_n(sourceLeft.begin() + (long) offset, block, left.begin());
        std::copy_n(sourceRight.begin() + (long) offset, block, right.begin());
        eq.processBlock(left.data(), right.data(), block, 2);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        offset = (offset + block) % sourceLeft.size();
        frames += block;
    }
    realTime.report(state, (double) frames / fs);
}

} // namespace

BENCHMARK(BM_MeqEqualizerStereoFrame);
BENCHMARK(BM_MeqEqualizerStereoFrameGliding);
BENCHMARK(BM_MeqEqualizerStereoBlock);

// ============================================================================
// Whole processBlock benchmarks follow below this line.
// ============================================================================

#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

namespace
{
void BM_DrumloEqProcessBlock (benchmark::State& state)
{
    DrumloEqProcessor p;
    velkbench::setParam (p, "filters", 1.0f);
    // Here lfGain is 4, not the 6 of allBandsBusy, and most of that set is not applied, so this
    // figure and the model's are for different settings.
    velkbench::setParam (p, "lfGain", 4.0f);
    velkbench::setParam (p, "hmfGain", 0.3f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

BENCHMARK (BM_DrumloEqProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

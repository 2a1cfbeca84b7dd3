/*
 * Compares the cost of velk::StudioOversampler with that of juce::dsp::Oversampling. Both
 * benchmarks use the same block size, stage argument and noise, built from the same random seed,
 * so the difference in time comes from the oversamplers. Each prepares its oversampler and fills
 * the buffer before timing starts, then runs the blocks and reports by the frames really
 * processed.
 */
#include "frame/FrameLoop.h"

#include "support/RealTime.h"

#include <benchmark/benchmark.h>

namespace
{
// Up and down through the Studio oversampler with nothing in between: one
// second of stereo noise at 48 kHz in host blocks of 512 per iteration.
// Arg: stages (1 for 2x, 2 for 4x).
void BM_StudioOversamplerStereo (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const int stages = static_cast<int> (state.range (0));
    velk::StudioOversampler oversampler;
    oversampler.prepare (2, block, stages);

    juce::AudioBuffer<float> audio (2, block);
    juce::Random random (3);
    // nextFloat gives 0 up to 1, which becomes noise between -0.25 and 0.25.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            audio.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

    // The division drops the remainder: 48000 / 512 gives 93 blocks, or 47616 frames. The report
    // therefore uses blocks * block and not the rate.
    const int blocks = static_cast<int> (rate) / block;
    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
            oversampler.process (audio, 0, block, 2, [] (double*, int) {});
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    realTime.report (state, static_cast<double> (state.iterations()) * blocks * block / rate);
    state.SetItemsProcessed (state.iterations() * blocks * block);
}

// The same through JUCE's oversampler, for comparison.
void BM_JuceOversamplingStereo (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // JUCE takes the factor as a power of two, so 1 means 2x and 2 means 4x, in step with the
    // stages above. The two flags ask for maximum quality and whole-sample latency.
    juce::dsp::Oversampling<float> oversampling (2, static_cast<size_t> (state.range (0)),
                                                 juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    // Allocates the internal buffers, so it has to come before the first block, and no later block
    // may be longer than this.
    oversampling.initProcessing (block);

    juce::AudioBuffer<float> audio (2, block);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            audio.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

    const int blocks = static_cast<int> (rate) / block;
    velkbench::RealTimeMeter realTime;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // The AudioBlock only refers to the buffer's memory, so the way down writes into
            // `audio` and the next round starts from that result. Down must follow up, as it reads
            // the oversampled samples that the way up left in the object.
            juce::dsp::AudioBlock<float> io (audio);
            oversampling.processSamplesUp (io);
            oversampling.processSamplesDown (io);
        }
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
    realTime.report (state, static_cast<double> (state.iterations()) * blocks * block / rate);
    state.SetItemsProcessed (state.iterations() * blocks * block);
}
} // namespace

BENCHMARK (BM_StudioOversamplerStereo)->ArgName ("stages")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceOversamplingStereo)->ArgName ("stages")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

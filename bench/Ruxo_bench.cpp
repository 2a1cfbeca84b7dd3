#include "ruxo/Compressor.h"

#include "PluginProcessor.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;

// One stereo frame through the compressor at 48 kHz, on a programme-like
// signal: driven 20 dB it compresses hard (program memory filling), at 0 dB it
// compresses lightly (program memory at rest). The label gives the share of
// real time used.
void BM_CompressorStereoFrame (benchmark::State& state)
{
    const int ratio = static_cast<int> (state.range (0));
    const double inputDb = static_cast<double> (state.range (1));
    ruxo::Compressor comp;
    comp.setParams (inputDb, 0.0, 5.0, 4.0, ratio, 1.0, true);
    comp.prepare (kRate);

    velkbench::runStereoFrames (state, comp, kRate, velkbench::programmeTone(), velkbench::RealTimeAs::label);
}

// The block path (as Live runs it) on the same signal in blocks of 512
// frames; one iteration is one block.
void BM_CompressorStereoBlock (benchmark::State& state)
{
    const int ratio = static_cast<int> (state.range (0));
    const double inputDb = static_cast<double> (state.range (1));
    ruxo::Compressor comp;
    comp.setParams (inputDb, 0.0, 5.0, 4.0, ratio, 1.0, true);
    comp.prepare (kRate);

    const auto signal = velkbench::programmeTone();
    constexpr int kBlock = 512;
    std::vector<double> frames (2 * kBlock);
    size_t k = 0;
    velkbench::RealTimeMeter meter;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            frames[static_cast<size_t> (2 * i)] = signal[k];
            frames[static_cast<size_t> (2 * i + 1)] = -0.8 * signal[k];
            if (++k == signal.size())
                k = 0;
        }
        comp.process (frames.data(), kBlock, 2);
        benchmark::DoNotOptimize (frames.data());
        benchmark::ClobberMemory();
    }
    meter.report (state, double (state.iterations()) * kBlock / kRate);
}

// Whole processBlock, Studio and Live, per second of stereo audio.
void BM_RuxoProcessBlock (benchmark::State& state)
{
    RuxoProcessor p;
    velkbench::setParam (p, "input", 20.0f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}

} // namespace

BENCHMARK (BM_CompressorStereoFrame)->ArgNames ({ "ratio", "input" })->Args ({ 0, 20 })->Args ({ 4, 20 })->Args ({ 0, 0 });
BENCHMARK (BM_CompressorStereoBlock)->ArgNames ({ "ratio", "input" })->Args ({ 0, 20 })->Args ({ 4, 20 })->Args ({ 0, 0 });
BENCHMARK (BM_RuxoProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

#include "MasterChain.h"

#include "PluginProcessor.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;

// One stereo frame through the master chain at 48 kHz on a programme-like
// signal: compressor alone, then with the transformer, limiter and a band of
// the stereo field. The realtime counter is processing time per second of audio.
void BM_ChainStereoFrame (benchmark::State& state)
{
    const bool full = state.range (0) != 0;
    ulvar::Params p;
    p.threshold = -6.0;
    p.ratio = 4.0;
    if (full)
    {
        p.colour = 2;
        p.limitOn = true;
        p.limit = -3.0;
        p.widthBand = 4;
        p.width = 1.4;
        p.scHpf = true;
    }
    ulvar::Processor chain;
    chain.setParams (p);
    chain.prepare (kRate);

    velkbench::runStereoFrames (state, chain, kRate);
}

// Whole processBlock, Studio and Live, per second of stereo audio, with every
// stage of the chain in use.
void BM_UlvarProcessBlock (benchmark::State& state)
{
    UlvarProcessor p;
    velkbench::setParam (p, "threshold", -6.0f);
    velkbench::setParam (p, "ratio", 4.0f);
    velkbench::setParam (p, "colour", 2.0f);
    velkbench::setParam (p, "limitOn", 1.0f);
    velkbench::setParam (p, "widthBand", 4.0f);
    velkbench::setParam (p, "width", 140.0f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}

} // namespace

BENCHMARK (BM_ChainStereoFrame)->ArgName ("full")->Arg (0)->Arg (1);
BENCHMARK (BM_UlvarProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

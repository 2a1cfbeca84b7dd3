#include "Engine.h"

#include "PluginProcessor.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// One stereo frame through the engine on a programme-like signal, at the host
// rate (Live) or twice it with the look-ahead (Studio), Amount 100 %. The
// realtime counter is processing time per second of audio at 48 kHz.
void BM_EngineStereoFrame (benchmark::State& state)
{
    const bool studio = state.range (0) != 0;
    const double rate = studio ? 96000.0 : 48000.0;
    tirn::Engine engine;
    tirn::Engine::Targets t;
    t.amount = 100.0;
    engine.prepare (rate, studio ? 144 : 0, t);

    velkbench::runStereoFrames (state, engine, rate);
}

// Whole processBlock, Studio and Live, per second of stereo audio.
void BM_TirnBusProcessBlock (benchmark::State& state)
{
    TirnBusProcessor p;
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

BENCHMARK (BM_EngineStereoFrame)->ArgName ("studio")->Arg (0)->Arg (1);
BENCHMARK (BM_TirnBusProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

#include "Engine.h"

#include "PluginProcessor.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;

// One stereo frame through the engine at 48 kHz on a programme-like signal,
// for a one-stage law, the two-stage 6:1 law with every filter on, and the
// two-speed law. The realtime counter is processing time per second of audio.
void BM_EngineStereoFrame (benchmark::State& state)
{
    sturl::Processor e;
    e.settings.ratio = static_cast<int> (state.range (0));
    e.settings.input = 7.0;
    const bool filters = state.range (1) != 0;
    e.settings.audiohp = e.settings.dethp = e.settings.band = filters;
    e.prepare (kRate);

    velkbench::runStereoFrames (state, e, kRate);
}

// Whole processBlock at the default 6:1 law driven 10 dB, Studio and Live,
// per second of stereo audio.
void BM_SturlProcessBlock (benchmark::State& state)
{
    SturlProcessor p;
    velkbench::setParam (p, "input", 7.0f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}

} // namespace

BENCHMARK (BM_EngineStereoFrame)->ArgNames ({ "ratio", "filters" })->Args ({ 3, 0 })->Args ({ 4, 1 })->Args ({ 5, 0 });
BENCHMARK (BM_SturlProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

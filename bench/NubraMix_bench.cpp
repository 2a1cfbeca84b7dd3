/*
 * Times nubra::Engine one stereo frame at a time and the whole NubraMixProcessor per block. The
 * values from busy() drive both: the engine takes them directly in prepare, the processor through
 * its parameters, so a change there moves both results.
 */
#include "NubraEngine.h"

#include "support/ModelBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 4800;

// The tones are computed from the given rate, so they stay at 80 Hz and 3 kHz for either engine.
// The 4800 frames hold whole cycles at both rates, 8 and 300 at 48 kHz, 4 and 150 at 96 kHz, so
// the signal repeats without a jump.
std::vector<double> testSignal (double rate)
{
    std::vector<double> x ((size_t) kFrames * 2);
    for (int i = 0; i < kFrames; ++i)
    {
        const double t = i / rate;
        const double s = 0.3 * std::sin (2.0 * 3.14159265358979 * 80.0 * t)
                         + 0.1 * std::sin (2.0 * 3.14159265358979 * 3000.0 * t);
        x[(size_t) i * 2] = s;
        x[(size_t) i * 2 + 1] = 0.7 * s;
    }
    return x;
}

// Every stage busy: bass shaping and its compressor, Process, LC-EQ,
// expander and mono maker.
nubra::Engine::Controls busy()
{
    nubra::Engine::Controls c;
    c.drive = 2.0;
    c.bassSound = 6.0;
    c.bassComp = 5.0;
    c.tune = 6000.0;
    c.process = 6.0;
    c.lcFreq = 8000.0;
    c.intensity = 5.0;
    c.expander = 4.0;
    c.mono = 120.0;
    c.output = -1.0;
    return c;
}

// One frame at the engine's rate: the Studio engine runs two per host sample.
void modelStereoFrame (benchmark::State& state)
{
    // Studio gives 96000. The signal, prepare and the runner must all get this same rate, or the
    // tones and the real-time figure would no longer fit the engine.
    const double rate = kRate * (state.range (0) != 0 ? 2.0 : 1.0);
    nubra::Engine e;
    e.prepare (rate, busy());
    const auto in = testSignal (rate);
    velkbench::runInterleavedFrames (state, e, rate, in);
}
} // namespace

BENCHMARK (modelStereoFrame)->ArgName ("studio")->Arg (0)->Arg (1);

// Whole processBlock, stereo, one second of audio per iteration.
#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

namespace
{
void processBlockStereo (benchmark::State& state)
{
    NubraMixProcessor p;
    // Without the busy argument the processor keeps the parameter values it was constructed with.
    // A control added to busy() also needs a line here, or only the engine benchmark will use it.
    if (state.range (1) != 0)
    {
        const auto c = busy();
        velkbench::setParam (p, "drive", (float) c.drive);
        velkbench::setParam (p, "bassSound", (float) c.bassSound);
        velkbench::setParam (p, "bassComp", (float) c.bassComp);
        velkbench::setParam (p, "tune", (float) c.tune);
        velkbench::setParam (p, "process", (float) c.process);
        velkbench::setParam (p, "lcFreq", (float) c.lcFreq);
        velkbench::setParam (p, "intensity", (float) c.intensity);
        velkbench::setParam (p, "expander", (float) c.expander);
        velkbench::setParam (p, "mono", (float) c.mono);
        velkbench::setParam (p, "output", (float) c.output);
    }
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

// The order of the names must match the indices read above: range (0) is live and range (1) is
// busy.
BENCHMARK (processBlockStereo)
    ->ArgNames ({ "live", "busy" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 0, 1 })
    ->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond);

#include "FilterBank.h"

#include "PluginProcessor.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;

obrel::Params busy()
{
    obrel::Params p;
    p.gain = { { 3.0, -2.0, 4.0, 1.5, 6.0 } };
    p.air = 3;
    p.airGain = 8.0;
    p.output = -3.0;
    return p;
}

// One stereo frame through the filter bank at 48 kHz: every section active
// (busy) or none (flat). The realtime counter is processing time per second of audio.
void BM_FilterBankStereoFrame (benchmark::State& state)
{
    obrel::Processor eq;
    eq.target = state.range (0) != 0 ? busy() : obrel::Params {};
    eq.sampleRate = kRate;
    eq.smoothCoef = 1.0 - std::exp (-16.0 / (0.03 * kRate));
    eq.snapToTargets();

    std::vector<double> signal (4800);
    for (size_t k = 0; k < signal.size(); ++k)
        signal[k] = 0.5 * std::sin (0.031 * double (k));

    velkbench::runStereoFrames (state, eq, kRate, signal);
}

// Whole processBlock with every band in use, Studio and Live, per second of stereo audio.
void BM_ObrelProcessBlock (benchmark::State& state)
{
    ObrelProcessor p;
    const auto b = busy();
    const char* ids[] = { "sub", "f40", "f160", "f650", "f2k5" };
    for (size_t i = 0; i < 5; ++i)
        velkbench::setParam (p, ids[i], (float) b.gain[i]);
    velkbench::setParam (p, "air", (float) b.air);
    velkbench::setParam (p, "airgain", (float) b.airGain);
    velkbench::setParam (p, "output", (float) b.output);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}

} // namespace

BENCHMARK (BM_FilterBankStereoFrame)->ArgName ("busy")->Arg (1)->Arg (0);
BENCHMARK (BM_ObrelProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

#include "Compressor.h"

#include "PluginProcessor.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// One stereo frame through the compressor at 48 kHz on a programme-like
// signal that compresses about 6 dB, with the detector high-pass off or at
// 90 Hz. The realtime counter is processing time per second of audio.
void BM_CompressorStereoFrame (benchmark::State& state)
{
    buscomp::Params p;
    p.thresholdDb = -12.0;
    p.hpfHz = static_cast<double> (state.range (0));
    buscomp::Compressor comp;
    comp.setParams (p);
    comp.prepare (kRate);
    comp.setParams (p);

    velkbench::runStereoFrames (state, comp, kRate);
}

// Whole processBlock per second of stereo audio; `live` changes nothing, so
// both runs measure the one path.
void BM_DrumloBusCompProcessBlock (benchmark::State& state)
{
    DrumloBusProcessor p;
    velkbench::setParam (p, "threshold", -12.0f);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

BENCHMARK (BM_CompressorStereoFrame)->ArgName ("hpf")->Arg (0)->Arg (90);
BENCHMARK (BM_DrumloBusCompProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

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

// Twelve bands on: bells across the range with two shelves and a cut at the
// ends; `dynamic` bands also move with their detectors.
dravo::Params twelveBands (int dynamic)
{
    dravo::Params p;
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        auto& b = p.bands[(size_t) i];
        b.on = true;
        b.type = i == 0 ? dravo::lowCut : i == 1 ? dravo::lowShelf : i == 11 ? dravo::highShelf : dravo::bell;
        b.freq = 40.0 * std::pow (2.0, 0.8 * i);
        b.gain = (i % 2 == 0 ? 3.0 : -3.0);
        b.q = 1.5;
        b.dyn = i < dynamic ? -6.0 : 0.0;
        b.thr = -30.0;
    }
    return p;
}

void setTwelveBands (juce::AudioProcessor& proc, int dynamic)
{
    const auto p = twelveBands (dynamic);
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        const auto& b = p.bands[(size_t) i];
        velkbench::setParam (proc, DravoProcessor::bandId (i, "on"), 1.0f);
        velkbench::setParam (proc, DravoProcessor::bandId (i, "type"), (float) b.type);
        velkbench::setParam (proc, DravoProcessor::bandId (i, "freq"), (float) b.freq);
        velkbench::setParam (proc, DravoProcessor::bandId (i, "gain"), (float) b.gain);
        velkbench::setParam (proc, DravoProcessor::bandId (i, "q"), (float) b.q);
        velkbench::setParam (proc, DravoProcessor::bandId (i, "dyn"), (float) b.dyn);
    }
}

// One stereo frame through the engine at 48 kHz with twelve bands, none or
// all of them dynamic. The realtime counter is processing time per second.
void BM_EngineStereoFrame (benchmark::State& state)
{
    dravo::Engine engine;
    engine.setParams (twelveBands (static_cast<int> (state.range (0))));
    engine.prepare (kRate);

    std::vector<double> signal (4800);
    for (size_t k = 0; k < signal.size(); ++k)
        signal[k] = 0.3 * std::sin (0.031 * double (k)) + 0.1 * std::sin (0.4 * double (k));

    velkbench::runStereoFrames (state, engine, kRate, signal);
}

// Whole processBlock per second of stereo audio, twelve static bands, Studio
// minimum phase and Live; and with one dynamic band.
void BM_DravoProcessBlock (benchmark::State& state)
{
    DravoProcessor p;
    setTwelveBands (p, static_cast<int> (state.range (1)));
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
// Linear phase, twelve bands, per second of stereo audio; with one band
// placed mid the cross convolution runs too.
void BM_DravoLinearPhase (benchmark::State& state)
{
    DravoProcessor p;
    setTwelveBands (p, 0);
    velkbench::setParam (p, "phase", 1.0f);
    if (state.range (0) != 0)
        velkbench::setParam (p, DravoProcessor::bandId (5, "place"), 3.0f);
    velkbench::runProcessBlock (state, p, false);
}

// Linear phase with one bell, per second of stereo audio in host blocks of
// `block`, prepared for the same or for 4096: the cost should follow neither.
void BM_DravoLinearPhaseBlocks (benchmark::State& state)
{
    DravoProcessor p;
    velkbench::setParam (p, "phase", 1.0f);
    velkbench::setParam (p, DravoProcessor::bandId (5, "on"), 1.0f);
    velkbench::setParam (p, DravoProcessor::bandId (5, "gain"), 6.0f);
    const int block = static_cast<int> (state.range (0));
    velkbench::runProcessBlock (state, p, false, 48000.0, block, static_cast<int> (state.range (1)));
}
} // namespace

BENCHMARK (BM_EngineStereoFrame)->ArgName ("dynamic")->Arg (0)->Arg (1)->Arg (12);
BENCHMARK (BM_DravoProcessBlock)->ArgNames ({ "live", "dynamic" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DravoLinearPhase)->ArgName ("cross")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DravoLinearPhaseBlocks)->ArgNames ({ "block", "prepared" })
    ->Args ({ 512, 512 })->Args ({ 64, 64 })->Args ({ 16, 16 })->Args ({ 512, 4096 })->Args ({ 64, 4096 })
    ->Args ({ 16, 4096 })->Unit (benchmark::kMillisecond);

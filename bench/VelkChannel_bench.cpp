#include "PluginProcessor.h"
#include "Strip.h"
#include "BrazzSaturator.h"
#include "support/ModelBench.h"
#include "support/ProcessorBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double kHostRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The strip the strip benchmarks run: equalizer, filters and a steep
// saturator on, at fs (factor times the host rate).
void setUpStrip (strip::Strip& s, double fs, int factor)
{
    strip::Params p;
    p.eqParams.filters = true;
    p.eqParams.lfGain = 3.0;
    p.eqParams.hmfGain = 0.3;
    p.satStyle = 2;
    p.satSteep = true;
    p.satHighCut = 14000.0;
    s.setParams (p);
    s.prepare (fs, factor == 1 ? 0 : 72 * factor);
}

// One stereo frame through the whole strip, every module in, on a signal with
// sibilance and enough level for the dynamics to work. Arg 1 is the Live
// engine (48 kHz), arg 4 the Studio engine (192 kHz with look-ahead).
// The label gives the share of real time one channel strip needs.
void BM_StripFrame (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const double fs = kHostRate * factor;
    strip::Strip s;
    setUpStrip (s, fs, factor);

    std::vector<double> signal (9600);
    for (size_t k = 0; k < signal.size(); ++k)
    {
        const double t = double (k) / fs;
        signal[k] = 0.4 * std::sin (2.0 * kPi * 220.0 * t) + 0.15 * std::sin (2.0 * kPi * 6400.0 * t);
    }

    // As in processBlock: denormals flushed.
    juce::ScopedNoDenormals noDenormals;
    velkbench::runStereoFrames (state, s, fs, signal, velkbench::RealTimeAs::label);
}

// As BM_StripFrame, in runs of 64 frames as the plug-in hands them over.
void BM_StripRun (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const double fs = kHostRate * factor;
    strip::Strip s;
    setUpStrip (s, fs, factor);

    constexpr int kRun = 64;
    std::vector<double> interleaved (2 * 9600);
    for (size_t k = 0; k < interleaved.size() / 2; ++k)
    {
        const double t = double (k) / fs;
        interleaved[2 * k] = 0.4 * std::sin (2.0 * kPi * 220.0 * t) + 0.15 * std::sin (2.0 * kPi * 6400.0 * t);
        interleaved[2 * k + 1] = -0.8 * interleaved[2 * k];
    }

    juce::ScopedNoDenormals noDenormals;
    double run[2 * kRun];
    size_t at = 0;
    velkbench::RealTimeMeter meter;
    for (auto _ : state)
    {
        std::copy (interleaved.begin() + long (at), interleaved.begin() + long (at + 2 * kRun), run);
        s.process (run, kRun, 2);
        benchmark::DoNotOptimize (run);
        at += 2 * kRun;
        if (at + 2 * kRun > interleaved.size())
            at = 0;
    }
    velkbench::reportRealTime (state, meter, velkbench::RealTimeAs::label, double (state.iterations()) * kRun, fs);
}

// The saturator alone at its default settings but for the style (the arg),
// on noise-like stereo with level steps, so that its curves see every region.
void BM_SaturatorFrame (benchmark::State& state)
{
    brazz::Saturator::Settings s;
    s.style = static_cast<int> (state.range (0));
    brazz::Saturator sat;
    sat.setParams (s);
    sat.prepare (kHostRate);

    std::vector<double> interleaved (2 * 9600);
    unsigned seed = 12345u;
    const auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return double (seed >> 8) / double (1u << 24) - 0.5; };
    for (size_t k = 0; k < interleaved.size(); ++k)
        interleaved[k] = (k / 4800 % 2 == 0 ? 0.3 : 1.2) * next();

    juce::ScopedNoDenormals noDenormals;
    velkbench::runInterleavedFrames (state, sat, kHostRate, interleaved, velkbench::RealTimeAs::label);
}

// Whole processBlock, Studio and Live, per second of stereo audio at 48 kHz.
void BM_VelkChannelProcessBlock (benchmark::State& state)
{
    VelkChannelProcessor p;
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}

} // namespace

BENCHMARK (BM_StripFrame)->ArgName ("factor")->Arg (1)->Arg (4);
BENCHMARK (BM_StripRun)->ArgName ("factor")->Arg (1)->Arg (4);
BENCHMARK (BM_SaturatorFrame)->ArgName ("style")->DenseRange (0, 4);
BENCHMARK (BM_VelkChannelProcessBlock)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

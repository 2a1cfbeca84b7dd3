#include "Enhancer.h"

#include "support/ModelBench.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kFrames = 4800;

// A tone that steps between a level above the threshold and one well below,
// so the expander opens and closes.
std::vector<double> testSignal()
{
    std::vector<double> x ((size_t) kFrames * 2);
    for (int i = 0; i < kFrames; ++i)
    {
        const double amp = i % 2400 < 1200 ? 0.3 : 0.003;
        const double s = amp * std::sin (2.0 * 3.14159265358979 * 220.0 * i / kRate);
        x[(size_t) i * 2] = s;
        x[(size_t) i * 2 + 1] = 0.8 * s;
    }
    return x;
}

void modelStereoFrame (benchmark::State& state)
{
    jossel::Enhancer e;
    e.peakMode = state.range (1) != 0;
    e.timeIndex = 0;
    e.prepare (kRate, state.range (0) != 0);
    const auto in = testSignal();
    velkbench::runInterleavedFrames (state, e, kRate, in);
}
} // namespace

BENCHMARK (modelStereoFrame)->ArgNames ({ "studio", "peak" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 });

// Whole processBlock, stereo, one second of audio per iteration.
#include "PluginProcessor.h"
#include "support/ProcessorBench.h"

namespace
{
void processBlockStereo (benchmark::State& state)
{
    JosselProcessor p;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (stereo);
    velkbench::runProcessBlock (state, p, state.range (0) != 0);
}
} // namespace

BENCHMARK (processBlockStereo)->ArgName ("live")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

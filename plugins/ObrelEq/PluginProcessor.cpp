#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace
{
const char* const kReadIds[] = { "sub", "f40", "f160", "f650", "f2k5", "air", "airgain", "output", "on" };

float load (const std::atomic<float>* p) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
}

// Larger of |min| and |max| over n samples; non-finite samples do not count,
// so one bad sample cannot hold a meter for good.
float peakOf (const float* x, int n) noexcept
{
    // Four lanes at a time: |x|, 0 where it is not finite, then the largest.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 peaks = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128 a = _mm_and_ps (_mm_loadu_ps (x + i), magnitude);
        peaks = _mm_max_ps (peaks, _mm_and_ps (a, _mm_cmple_ps (a, largest)));
    }
    peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
    peaks = _mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, 1));
    float peak = _mm_cvtss_f32 (peaks);

    for (; i < n; ++i)
    {
        const float a = std::abs (x[i]);
        if (a > peak && std::isfinite (a))
            peak = a;
    }
    return peak;
}

void raise (std::atomic<float>& meter, float value) noexcept
{
    float current = meter.load (std::memory_order_relaxed);
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed)) {}
}

void prepareBank (obrel::Processor& eq, const obrel::Params& params, double rate)
{
    eq.target = params;
    eq.sampleRate = rate;
    eq.smoothCoef = 1.0 - std::exp (-16.0 / (0.03 * rate));
    eq.snapToTargets();
    eq.clearStates();
}
} // namespace

juce::String airGainText (float value, int)
{
    return "+" + juce::String (juce::roundToInt (value)) + " dB";
}

ObrelProcessor::ObrelProcessor()
    : velk::PluginFrame ("Obrel EQ", juce::AudioChannelSet::stereo(), createLayout())
{
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = apvts.getRawParameterValue (kReadIds[i]);
}

ObrelProcessor::~ObrelProcessor() = default;

ObrelProcessor::Layout ObrelProcessor::createLayout()
{
    static const char* const ids[] = { "sub", "f40", "f160", "f650", "f2k5" };
    static const char* const names[] = { "Sub 10 Hz", "40 Hz", "160 Hz", "650 Hz", "2.5 kHz Shelf" };

    Layout layout;
    for (int i = 0; i < 5; ++i)
        velk::addFloat (layout, ids[i], names[i], juce::NormalisableRange<float> (-4.5f, 15.0f, 0.01f), 0.0f, velk::db);
    velk::addChoice (layout, "air", "Air Shelf", { "Off", "2.5 kHz", "5 kHz", "10 kHz", "20 kHz", "40 kHz" }, 0);
    velk::addFloat (layout, "airgain", "Air Gain", juce::NormalisableRange<float> (0.0f, 20.0f, 1.0f), 0.0f, airGainText);
    velk::addFloat (layout, "output", "Output", juce::NormalisableRange<float> (-12.0f, 12.0f, 0.01f), 0.0f, velk::db);
    velk::addBool (layout, "on", "On", true);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

obrel::Params ObrelProcessor::readParams() const
{
    obrel::Params p;
    for (size_t i = 0; i < 5; ++i)
        p.gain[i] = load (values[i]);
    p.air = static_cast<int> (std::lround (load (values[5])));
    p.airGain = load (values[6]);
    p.output = load (values[7]);
    p.on = load (values[8]) > 0.5f;
    return p;
}

void ObrelProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    maxBlock = juce::jmax (1, maximumBlockSize);
    oversampler.prepare (juce::jmax (1, getMainBusNumOutputChannels()), maxBlock);

    const auto params = readParams();
    prepareBank (studioEq, params, sampleRate * oversampler.getFactor());
    prepareBank (liveEq, params, sampleRate);

    prepareLiveSwitch (oversampler.latencySamples());
}

void ObrelProcessor::meterPeaks (const juce::AudioBuffer<float>& buffer, int numChannels,
                                 std::atomic<float>& left, std::atomic<float>& right) const noexcept
{
    const int n = buffer.getNumSamples();
    const float l = peakOf (buffer.getReadPointer (0), n);
    raise (left, l);
    raise (right, numChannels >= 2 ? peakOf (buffer.getReadPointer (1), n) : l);
}

void ObrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    meterPeaks (buffer, numChannels, inPeakL, inPeakR);

    const auto params = readParams();
    studioEq.target = params;
    liveEq.target = params;

    if (takeLiveSwitch())
    {
        oversampler.reset();
        studioEq.clearStates();
        liveEq.clearStates();
    }

    float* left = buffer.getWritePointer (0);
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : nullptr;

    if (isLiveActive())
    {
        // The bank takes non-finite samples itself: they leave as 0, its states stay clean.
        liveEq.processBlock (left, right, buffer.getNumSamples(), numChannels);
    }
    else
    {
        // The oversampler's filters must not take a non-finite sample.
        auto model = [this] (double* frame, int ch) { studioEq.process (frame, ch); };
        velk::forEachChunk (buffer.getNumSamples(), maxBlock, [&] (int start, int n)
        {
            velk::zeroNonFinite (left + start, n);
            if (right != nullptr)
                velk::zeroNonFinite (right + start, n);
            oversampler.process (buffer, start, n, numChannels, model);
        });
    }

    meterPeaks (buffer, numChannels, outPeakL, outPeakR);
}

juce::AudioProcessorEditor* ObrelProcessor::createEditor()
{
    return new ObrelEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ObrelProcessor();
}

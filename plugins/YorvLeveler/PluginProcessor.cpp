#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "params/ParamHelpers.h"
#include "yorv/OutputGain.h"
#include "yorv/YorvTexts.h"

#include <cmath>

namespace
{
juce::String oneDecimalText (float value, int)
{
    return velk::fixed (value, 1);
}
} // namespace

YorvLevelerProcessor::BusesProperties YorvLevelerProcessor::monoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::mono(), true)
        .withOutput ("Output", juce::AudioChannelSet::mono(), true);
}

YorvLevelerProcessor::YorvLevelerProcessor()
    : velk::PluginFrame ("Yorv Leveler", monoBuses(), createLayout(), velk::BusRule::monoOrStereoOrMonoIn)
{
    peakParam = apvts.getRawParameterValue (ids::peak);
    gainParam = apvts.getRawParameterValue (ids::gain);
    limitParam = apvts.getRawParameterValue (ids::limit);
    emphasisParam = apvts.getRawParameterValue (ids::emph);
    liveParam = apvts.getRawParameterValue ("live");
}

YorvLevelerProcessor::~YorvLevelerProcessor() = default;

YorvLevelerProcessor::Layout YorvLevelerProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    velk::addFloat (layout, ids::peak, "Peak Reduction", Range (0.0f, 100.0f, 0.1f, 1.0f), 30.0f, oneDecimalText);
    velk::addFloat (layout, ids::gain, "Gain", Range (0.0f, 100.0f, 0.1f, 1.0f), 50.0f, yorv::gainText);
    velk::addBool (layout, ids::limit, "Compress/Limit", false, yorv::limitText);
    velk::addFloat (layout, ids::emph, "HF Emphasis", Range (0.0f, 100.0f, 0.1f, 1.0f), 0.0f, oneDecimalText);
    velk::addChoice (layout, ids::meter, "Meter", { "Gain Reduction", "Output +4", "Output +10" }, 0);
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

void YorvLevelerProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    maxBlock = std::max (samplesPerBlock, 1);
    // Two channels whatever the layout: in mono the second one carries silence.
    oversampler.prepare (2, maxBlock);

    // Longer host blocks are cut into chunks of this size, so the buffer never grows on
    // the audio thread.
    if (work.getNumChannels() != 2 || work.getNumSamples() != maxBlock)
        work.setSize (2, maxBlock);
    work.clear();

    cell.setParams (peakParam->load(), limitParam->load() > 0.5f, emphasisParam->load());
    cell.prepare (sampleRate);
    for (auto& t : studioTube)
        t.prepare (2.0 * sampleRate);
    for (auto& t : liveTube)
        t.prepare (sampleRate);

    outputGain.reset (sampleRate, 0.03);
    outputGain.setCurrentAndTargetValue (yorv::outputGainLinear (gainParam->load()));

    prepareLiveSwitch (oversampler.latencySamples());
}

void YorvLevelerProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (numSamples == 0 || numIn == 0)
        return;

    // One parameter snapshot per host block, however many chunks it takes.
    cell.setParams (peakParam->load(), limitParam->load() > 0.5f, emphasisParam->load());

    if (takeLiveSwitch())
    {
        // The cell runs at the host rate in both modes and keeps its state.
        oversampler.reset();
        for (auto& t : studioTube)
            t.reset();
        for (auto& t : liveTube)
            t.reset();
    }

    outputGain.setTargetValue (yorv::outputGainLinear (gainParam->load()));

    const int nch = (numIn >= 2 && numOut >= 2) ? 2 : 1;
    const bool live = isLiveActive();

    double minGain = 1.0;
    double sumSquares = 0.0;
    velk::forEachChunk (numSamples, maxBlock, [&] (int start, int n)
    {
        processChunk (buffer, start, n, nch, live, minGain, sumSquares);
    });

    const double meanSquare = sumSquares / nch / numSamples;
    grDb.store (static_cast<float> (-20.0 * std::log10 (std::max (minGain, 1e-12))));
    outDb.store (static_cast<float> (10.0 * std::log10 (meanSquare + 1e-12)));
}

void YorvLevelerProcessor::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int nch,
                                         bool live, double& minGain, double& sumSquares) noexcept
{
    const int numIn = std::min (getTotalNumInputChannels(), buffer.getNumChannels());
    const int numOut = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (nch == 2 && live)
    {
        // In place: the frame the tube stage writes, one behind, has been read.
        float* b0 = buffer.getWritePointer (0, start);
        float* b1 = buffer.getWritePointer (1, start);

        // The tube stage runs in the cell's loop, one frame behind: its work does not
        // wait on the frame the feedback is on, so it fills the time the loop spends
        // waiting on it. A sample the make-up gain overflowed is cleared before the tube
        // stage sees it. The loop's state is kept in locals, which the float stores to
        // the buffer cannot alias.
        yorv::TubePair tube (liveTube);
        auto gainRamp = outputGain;
        double lowest = minGain;
        __m128d pending = _mm_setzero_pd();
        double squares[2] = { sumSquares, 0.0 };
        const auto tubeOut = [&] (int i, __m128d x) __attribute__ ((always_inline))
        {
            double y[2];
            _mm_storeu_pd (y, tube.process (x));
            const float l = velk::finiteOrZero (static_cast<float> (y[0]));
            const float r = velk::finiteOrZero (static_cast<float> (y[1]));
            b0[i] = l;
            b1[i] = r;
            squares[0] += static_cast<double> (l) * l;
            squares[1] += static_cast<double> (r) * r;
        };
        cell.processFrames (
            n, 2,
            [b0, b1] (int i, double* frame) __attribute__ ((always_inline))
            {
                frame[0] = b0[i];
                frame[1] = b1[i];
            },
            [&] (int i, const double* frame, double gain) __attribute__ ((always_inline))
            {
                const float og = gainRamp.getNextValue();
                const float l = velk::finiteOrZero (static_cast<float> (frame[0]) * og);
                const float r = velk::finiteOrZero (static_cast<float> (frame[1]) * og);
                lowest = std::min (lowest, gain);
                if (i > 0)
                    tubeOut (i - 1, pending);
                pending = _mm_set_pd (r, l);
            });
        if (n > 0)
            tubeOut (n - 1, pending);
        tube.store (liveTube);
        outputGain = gainRamp;
        minGain = lowest;
        sumSquares = squares[0] + squares[1];
        return;
    }

    float* w0 = work.getWritePointer (0);
    float* w1 = work.getWritePointer (1);

    if (nch == 2)
    {
        std::copy_n (buffer.getReadPointer (0, start), n, w0);
        std::copy_n (buffer.getReadPointer (1, start), n, w1);
    }
    else
    {
        // The cell gets the mean of the input channels.
        const float scale = 1.0f / static_cast<float> (numIn);
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < numIn; ++c)
                sum += buffer.getSample (c, start + i);
            w0[i] = sum * scale;
        }
    }

    float* w[2] = { w0, w1 };
    cell.processFrames (
        n, nch,
        [w0, w1, nch] (int i, double* frame)
        {
            frame[0] = w0[i];
            frame[1] = nch == 2 ? w1[i] : 0.0;
        },
        [&] (int i, const double* frame, double gain)
        {
            const float og = outputGain.getNextValue();
            for (int c = 0; c < nch; ++c)
                w[c][i] = static_cast<float> (frame[c]) * og;
            minGain = std::min (minGain, gain);
        });

    // Tube stage, oversampled in Studio. The shared path also clears a sample that
    // the make-up gain overflowed to infinity, before any filter sees it.
    if (nch == 1 && ! live)
        std::fill_n (w1, n, 0.0f); // the oversampler's second channel carries silence
    juce::AudioBuffer<float> chunk (work.getArrayOfWritePointers(), 2, n);
    yorv::TubePair studioPair (studioTube); // in stereo Studio, both stages for the chunk
    if (live)
        velk::processLiveOrStudio (chunk, nch, n, true, oversampler,
                                   [this] (double* frame, int) { frame[0] = liveTube[0].process (frame[0]); },
                                   [] (double*, int) {});
    else
        velk::processRunsLiveOrStudio (chunk, 2, n, false, oversampler,
                                       [this, nch, &studioPair] (double* frames, int count, int)
                                       {
                                           if (nch == 2)
                                               for (int i = 0; i < count; ++i)
                                                   _mm_storeu_pd (frames + 2 * i, studioPair.process (_mm_loadu_pd (frames + 2 * i)));
                                           else
                                               for (int i = 0; i < count; ++i)
                                                   frames[2 * i] = studioTube[0].process (frames[2 * i]);
                                       },
                                       [] {});
    if (nch == 2 && ! live)
        studioPair.store (studioTube);

    for (int c = 0; c < nch; ++c)
        for (int i = 0; i < n; ++i)
            sumSquares += static_cast<double> (w[c][i]) * w[c][i];

    for (int c = 0; c < numOut; ++c)
        buffer.copyFrom (c, start, work, nch == 2 ? c : 0, 0, n);
}

juce::AudioProcessorEditor* YorvLevelerProcessor::createEditor()
{
    return new YorvLevelerEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new YorvLevelerProcessor();
}

/*
 * Runs the equaliser in one of three modes: live (0), oversampled (1) or linear phase (2).
 * processBlock reads the parameters, resets the processing when the mode changes and sends the
 * buffer through engineLive, engineOS or the convolver. For linear phase a low-priority worker
 * designs filter sets and leaves them in pendingSet; the audio thread swaps one in and leaves the
 * old one in retiredSet for the worker to free. pendingLock guards that exchange, while
 * firDesignLock keeps designs apart from prepareToPlay, and where both are held firDesignLock is
 * taken first.
 */
#include "PluginProcessor.h"

#include "DravoTexts.h"
#include "PluginEditor.h"

#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kDefaultFreq[dravo::kNumBands] = { 40, 80, 160, 300, 600, 1000, 1800, 3000, 5000, 8000, 12000, 16000 };

// A parameter's plain value, or `fallback` when it is not a finite number.
double read (const std::atomic<float>* p, double fallback) noexcept
{
    // A null pointer, which is what an unknown parameter ID gives, also reads as the fallback.
    const float v = p != nullptr ? p->load (std::memory_order_relaxed) : (float) fallback;
    return std::isfinite (v) ? (double) v : fallback;
}

int readChoice (const std::atomic<float>* p, int numItems) noexcept
{
    return velk::choiceIndex (p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f, numItems);
}

// An engine frame beyond float range would reach the down-sampler and the
// host as infinity.
void limitToFloat (double* frame, int numChannels) noexcept
{
    constexpr double top = std::numeric_limits<float>::max();
    for (int c = 0; c < numChannels; ++c)
        if (! (std::abs (frame[c]) <= top))
            frame[c] = 0.0;
}
} // namespace

// The base class takes the layout before this body runs, so the parameters exist when their value
// pointers are looked up. The IDs here must match those in createLayout.
DravoProcessor::DravoProcessor()
    : velk::PluginFrame ("Dravo EQ", juce::AudioChannelSet::stereo(), createLayout())
{
    for (auto& v : bandOffsetDb)
        v.store (0.0f, std::memory_order_relaxed);

    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        auto& b = bandValues[(size_t) i];
        b.on = apvts.getRawParameterValue (bandId (i, "on"));
        b.type = apvts.getRawParameterValue (bandId (i, "type"));
        b.freq = apvts.getRawParameterValue (bandId (i, "freq"));
        b.gain = apvts.getRawParameterValue (bandId (i, "gain"));
        b.q = apvts.getRawParameterValue (bandId (i, "q"));
        b.slope = apvts.getRawParameterValue (bandId (i, "slope"));
        b.place = apvts.getRawParameterValue (bandId (i, "place"));
        b.dyn = apvts.getRawParameterValue (bandId (i, "dyn"));
        b.thr = apvts.getRawParameterValue (bandId (i, "thr"));
    }
    phaseValue = apvts.getRawParameterValue ("phase");
    autoGainValue = apvts.getRawParameterValue ("autoGain");
    scaleValue = apvts.getRawParameterValue ("scale");
    outputValue = apvts.getRawParameterValue ("output");
    liveSwitch = apvts.getRawParameterValue ("live");

    // Started last, since a worker pass can read the parameters through the pointers set above.
    firWorker.startThread (juce::Thread::Priority::low);
}

DravoProcessor::~DravoProcessor()
{
    // No new design starts from here; one under way ends before the worker
    // is stopped, so the thread is never killed holding the design lock.
    firWorker.signalThreadShouldExit();
    {
        const juce::ScopedLock design (firDesignLock);
    }
    firWorker.stopThread (2000);
}

void DravoProcessor::FirWorker::run()
{
    // Polls about every 30 ms. Retired sets are freed in every mode, whereas the unforced design
    // call returns at once outside linear phase.
    while (! threadShouldExit())
    {
        owner.freeRetiredFir();
        owner.designAndQueueFir (false);
        wait (30);
    }
}

juce::String DravoProcessor::bandId (int index, const char* key)
{
    // Index 0 with "freq" gives "b1_freq": the IDs count from 1, the arrays from 0.
    return "b" + juce::String (index + 1) + "_" + key;
}

DravoProcessor::Layout DravoProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        const auto id = [i] (const char* key) { return bandId (i, key).toStdString(); };
        const auto name = [i] (const char* suffix) { return ("Band " + juce::String (i + 1) + " " + suffix).toStdString(); };

        velk::addBool (layout, id ("on").c_str(), name ("On").c_str(), false);
        velk::addChoice (layout, id ("type").c_str(), name ("Shape").c_str(), dravo::dravoTypeNames(), 0);
        velk::addFloat (layout, id ("freq").c_str(), name ("Frequency").c_str(), velk::geometricRange (10.0f, 30000.0f),
                        (float) kDefaultFreq[i], dravo::hz, "Hz");
        velk::addFloat (layout, id ("gain").c_str(), name ("Gain").c_str(), Range (-30.0f, 30.0f, 0.01f), 0.0f,
                        velk::db, "dB");
        velk::addFloat (layout, id ("q").c_str(), name ("Q").c_str(), velk::geometricRange (0.025f, 40.0f), 1.0f,
                        dravo::qText);
        velk::addChoice (layout, id ("slope").c_str(), name ("Slope").c_str(), dravo::slopeNames(), 3);
        velk::addChoice (layout, id ("place").c_str(), name ("Stereo Placement").c_str(), dravo::placeNames(), 0);
        velk::addFloat (layout, id ("dyn").c_str(), name ("Dynamic Range").c_str(), Range (-24.0f, 24.0f, 0.01f), 0.0f,
                        dravo::dynText, "dB");
        velk::addFloat (layout, id ("thr").c_str(), name ("Threshold").c_str(), Range (-60.0f, 0.0f, 0.1f), -30.0f,
                        velk::plainDbText, "dB");
    }
    velk::addChoice (layout, "phase", "Phase Mode", dravo::phaseNames(), 0);
    velk::addBool (layout, "autoGain", "Auto Gain", false);
    velk::addFloat (layout, "scale", "Gain Scale", Range (0.0f, 200.0f, 0.1f), 100.0f, velk::roundPercentText, "%");
    velk::addFloat (layout, "output", "Output", Range (-24.0f, 24.0f, 0.01f), 0.0f, velk::db, "dB");
    velk::addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

dravo::Params DravoProcessor::readParams() const
{
    dravo::Params p;
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        const auto& v = bandValues[(size_t) i];
        auto& b = p.bands[(size_t) i];
        b.on = read (v.on, 0.0) > 0.5;
        b.type = readChoice (v.type, 8);
        b.freq = read (v.freq, kDefaultFreq[i]);
        b.gain = read (v.gain, 0.0);
        b.q = read (v.q, 1.0);
        b.slope = readChoice (v.slope, 8);
        b.place = readChoice (v.place, 5);
        b.dyn = read (v.dyn, 0.0);
        b.thr = read (v.thr, -30.0);
    }
    // Percent to factor: at 50 % a 12 dB band is designed with 6 dB.
    p.gainScale = read (scaleValue, 100.0) / 100.0;
    p.output = read (outputValue, 0.0);
    p.autoGain = read (autoGainValue, 0.0) > 0.5;
    return p;
}

int DravoProcessor::firLatencyFor (double rate) noexcept
{
    // The delay of a symmetric filter is its centre tap, L/2 - 1: a grid of 8192 gives 4095. The
    // rate limits must stay the same as in firGridLength, or the reported latency no longer fits
    // the filters.
    return rate <= 50000.0 ? 4095 : rate <= 100000.0 ? 8191 : 16383;
}

int DravoProcessor::modeFromSwitches() const noexcept
{
    // Live mode wins over the phase choice: with both set the mode is 0, not 2.
    if (read (liveSwitch, 0.0) > 0.5)
        return 0;
    return read (phaseValue, 0.0) > 0.5 ? 2 : 1;
}

bool DravoProcessor::sameFirParams (const dravo::Params& a, const dravo::Params& b) noexcept
{
    // Compares just what shapes the static filters. Dynamic range, threshold, output and auto gain
    // are left out, so moving them causes no new design.
    if (std::abs (a.gainScale - b.gainScale) > 1e-9)
        return false;
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        const auto& x = a.bands[(size_t) i];
        const auto& y = b.bands[(size_t) i];
        if (x.on != y.on)
            return false;
        // A band that is off in both sets counts as equal whatever its other settings, because
        // designFir skips it.
        if (x.on && (x.type != y.type || x.slope != y.slope || x.place != y.place || std::abs (x.freq - y.freq) > 1e-6
                     || std::abs (x.gain - y.gain) > 1e-6 || std::abs (x.q - y.q) > 1e-6))
            return false;
    }
    return true;
}

std::unique_ptr<dravo::FirSpectra> DravoProcessor::spectraOf (const dravo::FirSet& set)
{
    // designFir fills the cross pair and the mono filter together or leaves all three empty. Null
    // pointers tell makeSpectra that the direct filters serve alone.
    const bool cross = ! set.crossLeft.empty();
    return dravo::makeSpectra (set.directLeft.data(), set.directRight.data(),
                               cross ? set.crossLeft.data() : nullptr, cross ? set.crossRight.data() : nullptr,
                               set.mono.empty() ? nullptr : set.mono.data(), (int) set.directLeft.size());
}

void DravoProcessor::freeRetiredFir()
{
    std::unique_ptr<dravo::FirSpectra> retired;
    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        // Only the pointer moves under the lock; the memory is released when `retired` goes out of
        // scope, after the lock is gone. The audio thread's try-lock is therefore blocked only
        // briefly.
        retired = std::move (retiredSet);
    }
}

void DravoProcessor::designAndQueueFir (bool force)
{
    // Outside linear phase no filters are needed unless the caller forces a design.
    if (! force && mode.load() != 2)
        return;

    const juce::ScopedLock design (firDesignLock);
    // Checked with the lock held: once the destructor has signalled the exit and passed through
    // this lock, no further design can begin.
    if (firWorker.threadShouldExit())
        return;
    const auto p = readParams();
    // exchange clears the request as it reads it, so one raised during the design below is kept
    // for the next pass. A request gets a new set even for unchanged bands, and its arrival in
    // takePendingFir is what raises firFade.
    const bool forced = forceRedesign.exchange (false);
    if (! force && ! forced && lastFirParamsValid && sameFirParams (p, lastFirParams))
        return;
    lastFirParams = p;
    lastFirParamsValid = true;

    const auto set = dravo::designFir (p, firRate);
    auto spectra = spectraOf (set);
    std::unique_ptr<dravo::FirSpectra> replaced, retired;
    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        // A set the audio thread has not taken yet is replaced, so only the newest design waits.
        // Collecting the retired set as well clears the way for the next takePendingFir, which
        // refuses to run while one is left.
        replaced = std::move (pendingSet);
        pendingSet = std::move (spectra);
        retired = std::move (retiredSet);
        // Written under the same lock as the set, so that the audio thread never pairs a set with
        // another design's parameters.
        pendingFirParams = p;
        pendingHasCross = ! set.crossLeft.empty();
        firPending = true;
    }
    ++firDesignCount;
    // The replaced and retired sets are freed here, outside the spin lock.
}

void DravoProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    maxBlock = juce::jmax (1, maximumBlockSize);

    // The rate and the design flags change under the design lock; a set
    // designed for the previous rate is dropped.
    {
        // Declared before the locks and so destroyed after both are released: the old sets are
        // freed without holding the spin lock.
        std::unique_ptr<dravo::FirSpectra> oldPending, oldRetired;
        const juce::ScopedLock design (firDesignLock);
        sampleRate.store (rate);
        firRate = rate;
        // L - 1 taps is the exact length designFir produces, and a longer set would be handed back
        // by setFilters. Crossfades last 50 ms, 2400 samples at 48 kHz. The call also drops the
        // loaded filters, so the next set is taken without a crossfade.
        conv.prepare (dravo::firGridLength (rate) - 1, (int) std::floor (0.05 * rate));
        // Equal parameters at another rate need other taps, so the last design must not count as a
        // match.
        lastFirParamsValid = false;
        forceRedesign.store (true);
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        oldPending = std::move (pendingSet);
        oldRetired = std::move (retiredSet);
        firPending = false;
    }

    oversampler.prepare (juce::jmax (1, getMainBusNumOutputChannels()), maxBlock);
    osLatency = oversampler.latencySamples();
    firLatency = firLatencyFor (rate);

    const auto p = readParams();
    engineOS.setParams (p);
    // This engine runs inside the oversampler, on frames at twice the host rate, and its filters
    // must be prepared for that rate.
    engineOS.prepare (2.0 * rate);
    engineLive.setParams (p);
    engineLive.prepare (rate);

    const int m = modeFromSwitches();

    // The convolver always holds the present design, so entering linear
    // phase never plays an undelayed or unfiltered signal.
    {
        const juce::ScopedLock design (firDesignLock);
        const auto set = dravo::designFir (p, rate);
        if (m == 2)
        {
            // Marks the design as done, so the worker doesn't repeat it. In the other modes the
            // request stays raised, and the worker makes a set on its first pass in linear phase.
            lastFirParams = p;
            lastFirParamsValid = true;
            forceRedesign.store (false);
            ++firDesignCount;
        }
        // Kept for processBlock, which compares it with the present bands when linear phase is
        // entered.
        loadedFirParams = p;
        crossActive.store (! set.crossLeft.empty());
        conv.setFilters (spectraOf (set));
    }

    outputGain.reset ((int) std::floor (0.05 * rate));
    outputGain.setCurrentAndTargetValue (1.0f);
    // Linear phase fades in from silence over 150 ms, 7200 samples at 48 kHz. In the other modes
    // the fade rests at 0 until linear phase is entered.
    firFade.reset ((int) std::floor (0.15 * rate));
    firFade.setCurrentAndTargetValue (0.0f);
    if (m == 2)
        firFade.setTargetValue (1.0f);

    mode.store (m);
    prepareLiveSwitch (m == 2 ? firLatency : osLatency);
}

void DravoProcessor::takePendingFir() noexcept
{
    // A try-lock, so the audio thread never waits for the worker; if it fails, the next block
    // tries again.
    const juce::SpinLock::ScopedTryLockType lock (pendingLock);
    // The replaced set waits for the worker to free it, and a crossfade runs
    // to its end: until then the newest design waits (a newer one replaces it).
    if (! lock.isLocked() || ! firPending || retiredSet != nullptr || conv.isFading())
        return;

    // With isFading() ruled out above, what comes back is the set being retired, which the worker
    // frees later. Nothing is deleted on the audio thread.
    retiredSet = conv.setFilters (std::move (pendingSet));
    crossActive.store (pendingHasCross);
    loadedFirParams = pendingFirParams;
    firPending = false;
    // Ends the silence that a mode change began; when the fade is already at 1 this changes
    // nothing.
    firFade.setTargetValue (1.0f);
}

void DravoProcessor::processLinearPhase (juce::AudioBuffer<float>& buffer, int nch, const dravo::Params& p) noexcept
{
    const double g = p.output + (engineLive.getTarget().autoGain ? engineLive.autoGainDb : 0.0);
    // Decibels to factor, 10^(g / 20) written with exp: g = -6 gives about 0.501.
    outputGain.setTargetValue ((float) std::exp (g * std::log (10.0) / 20.0));

    float* left = buffer.getWritePointer (0);
    float* right = nch >= 2 ? buffer.getWritePointer (1) : nullptr;

    velk::forEachChunk (buffer.getNumSamples(), maxBlock, [&] (int start, int n)
    {
        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;
        // A sample near float range would overflow in the convolution's
        // spectra and stay there for the response's length; +400 dBFS cannot.
        constexpr float kFftCeiling = 1.0e20f;
        for (int i = 0; i < n; ++i)
            l[i] = std::clamp (l[i], -kFftCeiling, kFftCeiling);
        for (int i = 0; r != nullptr && i < n; ++i)
            r[i] = std::clamp (r[i], -kFftCeiling, kFftCeiling);
        // Runs even while firFade holds the output at 0, so the input history is already filled
        // when the fade begins.
        conv.process (l, r, n);
        // With both ramps at rest the target values are the present ones, and a single gain serves
        // the whole chunk. The return leaves this chunk's lambda only; later chunks still run.
        if (! outputGain.isSmoothing() && ! firFade.isSmoothing())
        {
            const float gain = outputGain.getTargetValue() * firFade.getTargetValue();
            dravo::zeroNonFinite (l, n);
            if (r != nullptr)
                dravo::zeroNonFinite (r, n);
            for (int i = 0; i < n; ++i)
                l[i] *= gain;
            for (int i = 0; r != nullptr && i < n; ++i)
                r[i] *= gain;
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            // Both ramps advance once per sample frame, not per channel, so left and right get the
            // same gain.
            const float gain = outputGain.getNextValue() * firFade.getNextValue();
            l[i] = std::isfinite (l[i]) ? gain * l[i] : 0.0f;
            if (r != nullptr)
                r[i] = std::isfinite (r[i]) ? gain * r[i] : 0.0f;
        }
    });
}

void DravoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Output channels without an input may hold leftover data when the host calls, so they are
    // silenced first.
    for (int c = getTotalNumInputChannels(); c < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear (c, 0, numSamples);

    const int nch = velk::channelsToProcess (*this, buffer);
    if (nch == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = nch >= 2 ? buffer.getWritePointer (1) : nullptr;

    // One non-finite sample would otherwise stay in the filter states for good.
    dravo::zeroNonFinite (left, numSamples);
    if (right != nullptr)
        dravo::zeroNonFinite (right, numSamples);

    const auto p = readParams();
    // Both engines get the parameters in every mode: a switch then starts with current settings,
    // and the auto gain can be read from engineLive throughout.
    engineOS.setParams (p);
    engineLive.setParams (p);

    const int m = modeFromSwitches();
    if (m != mode.load (std::memory_order_relaxed))
    {
        mode.store (m);
        // Everything is cleared, not just the path being entered: a path that stood idle still
        // holds audio from its last use, which would sound after the switch.
        oversampler.reset();
        engineOS.reset();
        engineLive.reset();
        conv.reset();
        if (m == 2)
        {
            // Silent until a set for the present bands is in; when the loaded
            // one already is, it fades in at once.
            forceRedesign.store (true);
            firFade.setCurrentAndTargetValue (0.0f);
            // The loaded set can already fit, for example after leaving linear phase and returning
            // with the bands untouched. Otherwise the fade waits at 0 for takePendingFir.
            if (sameFirParams (p, loadedFirParams))
                firFade.setTargetValue (1.0f);
        }
        takeLatencyChange (m == 0, m == 2 ? firLatency : osLatency);
    }

    // Taken after the non-finite samples are removed and before the processing, which overwrites
    // the same buffer.
    tapIn.write (left, right, numSamples);

    if (m == 2)
    {
        // Comes before the convolution, so that a set that has just arrived already filters this
        // block.
        takePendingFir();
        processLinearPhase (buffer, nch, p);
    }
    else if (m == 1)
    {
        auto model = [this] (double* frame, int ch)
        {
            // The frame is limited inside the model, after the engine and before the oversampler
            // converts it back to float.
            engineOS.process (frame, ch);
            limitToFloat (frame, ch);
        };
        velk::forEachChunk (numSamples, maxBlock, [&] (int start, int n)
        {
            oversampler.process (buffer, start, n, nch, model);
        });
    }
    else if (right != nullptr)
    {
        engineLive.processStereo (left, right, numSamples);
    }
    else
    {
        auto model = [this] (double* frame, int ch)
        {
            engineLive.process (frame, ch);
            limitToFloat (frame, ch);
        };
        velk::forEachChunk (numSamples, maxBlock, [&] (int start, int n)
        {
            velk::processFrames (left + start, right != nullptr ? right + start : nullptr, n, nch, model);
        });
    }

    tapOut.write (left, right, numSamples);

    const auto& ran = m == 1 ? engineOS : engineLive;
    // The FIR filters are static and no engine processes audio in linear phase, so the band
    // offsets are reported as 0 there instead of a stale value.
    for (int i = 0; i < dravo::kNumBands; ++i)
        bandOffsetDb[(size_t) i].store (m == 2 ? 0.0f : (float) ran.dynOffsetDb[i], std::memory_order_relaxed);
    autoGainDb.store (engineLive.getTarget().autoGain ? (float) engineLive.autoGainDb : 0.0f,
                      std::memory_order_relaxed);
}

void DravoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = apvts.copyState();
    // The view settings are not parameters, so they are added to a copy of the state tree, leaving
    // the live tree untouched.
    tree.setProperty ("analyzer", analyzer.load(), nullptr);
    tree.setProperty ("range", range.load(), nullptr);
    velk::writeState (apvts, tree, destData);
}

void DravoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The frame's restore rules for the parameters; the view settings are
    // root attributes, taken as they came (the panel reads any int).
    const auto xml = velk::readStateXml (apvts, data, sizeInBytes);
    // Unreadable data or a failed restore returns here, which leaves the view settings as they
    // were.
    if (xml == nullptr || ! velk::restoreXml (apvts, *xml))
        return;

    // A state without these attributes gets the defaults 2 and 0.
    analyzer.store (xml->getIntAttribute ("analyzer", 2));
    range.store (xml->getIntAttribute ("range", 0));
}

juce::AudioProcessorEditor* DravoProcessor::createEditor()
{
    return new DravoEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DravoProcessor();
}

/*
 * Defines the plug-in's parameters and runs the audio through one of two copies of the strip: a
 * Studio one at the oversampled rate with look-ahead, and a Live one at the host rate without it.
 * Each block turns the parameters into a snapshot, gives it to both strips, processes the buffer
 * in place with the active one and then publishes peaks. The panel collects those through atomics
 * on its own timer. prepareToPlay() has to run before processBlock(), as it sizes the oversampler
 * and prepares both strips.
 */
#include "PluginProcessor.h"

#include "ChannelTexts.h"
#include "PluginEditor.h"

#include "dsp/InputBound.h"
#include "params/ParamHelpers.h"
#include "params/UnitTexts.h"
#include "ruxo/RuxoTexts.h"
#include "yorv/YorvTexts.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace
{
constexpr int kOversamplingStages = 2; // 4x

// Raises a running maximum that the panel takes with an exchange.
void storeMax (std::atomic<float>& meter, float value) noexcept
{
    // A failed exchange reloads stored, so each retry compares with the newest value. If the panel
    // resets -30 to -100 while -20 is being stored, the loop runs again and -20 still gets in.
    float stored = meter.load (std::memory_order_relaxed);
    while (value > stored && ! meter.compare_exchange_weak (stored, value, std::memory_order_relaxed))
    {
    }
}

// Converts a linear peak to decibels: 0.5 gives about -6. Silence skips the logarithm, and the
// floor of -100 equals the value the panel resets these meters to.
float peakDb (float peak) noexcept
{
    return peak > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (peak)) : -100.0f;
}

// The largest finite magnitude: the audio path takes a non-finite input sample as 0.
float blockPeak (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    // A buffer flagged as cleared holds only zeros, so the scan can be skipped.
    if (buffer.hasBeenCleared())
        return 0.0f;
    const int n = buffer.getNumSamples();
    // Clears the sign bit of each float, which gives its absolute value without a branch.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 peaks = _mm_setzero_ps();
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        int i = 0;
        // Takes four samples at a time and leaves at most three for the scalar loop: with n = 10,
        // samples 0 to 7 go here and 8 and 9 below. The unaligned load is needed because a channel
        // pointer may have any float alignment.
        for (; i + 4 <= n; i += 4)
        {
            // NaN and infinities fail the comparison and count as 0.
            const __m128 a = _mm_and_ps (_mm_loadu_ps (x + i), magnitude);
            peaks = _mm_max_ps (peaks, _mm_and_ps (a, _mm_cmple_ps (a, largest)));
        }
        for (; i < n; ++i)
            if (std::isfinite (x[i]))
                peak = std::max (peak, std::abs (x[i]));
    }
    // Each lane holds the maximum of every fourth sample only, so the four are merged with the
    // scalar result. The aligned store needs the 16-byte alignment.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    for (float v : lanes)
        peak = std::max (peak, v);
    return peak;
}

// Takes a peak the strip accumulated and clears it.
float take (double& peak) noexcept
{
    const double value = peak;
    peak = 0.0;
    return static_cast<float> (value);
}
} // namespace

// Looks up each parameter's value once, so that readParams() needs no search by name on the audio
// thread. The IDs must match createLayout(); "live" is the one parameter there without an entry in
// raw.
VelkChannelProcessor::VelkChannelProcessor()
    : velk::PluginFrame ("Velk Channel", juce::AudioChannelSet::stereo(), createLayout())
{
    raw.eq_hpf = rawParam ("eq_hpf");
    raw.eq_lpf = rawParam ("eq_lpf");
    raw.eq_filters = rawParam ("eq_filters");
    raw.eq_lfGain = rawParam ("eq_lfGain");
    raw.eq_lfFreq = rawParam ("eq_lfFreq");
    raw.eq_lfBell = rawParam ("eq_lfBell");
    raw.eq_lmfGain = rawParam ("eq_lmfGain");
    raw.eq_lmfFreq = rawParam ("eq_lmfFreq");
    raw.eq_lmfQ = rawParam ("eq_lmfQ");
    raw.eq_lmfDiv3 = rawParam ("eq_lmfDiv3");
    raw.eq_hmfGain = rawParam ("eq_hmfGain");
    raw.eq_hmfFreq = rawParam ("eq_hmfFreq");
    raw.eq_hmfQ = rawParam ("eq_hmfQ");
    raw.eq_hmfX3 = rawParam ("eq_hmfX3");
    raw.eq_hfGain = rawParam ("eq_hfGain");
    raw.eq_hfFreq = rawParam ("eq_hfFreq");
    raw.eq_hfBell = rawParam ("eq_hfBell");
    raw.eq_mode = rawParam ("eq_mode");
    raw.eq_phase = rawParam ("eq_phase");
    raw.eq_output = rawParam ("eq_output");
    raw.eq_on = rawParam ("eq_on");
    raw.ds_lo = rawParam ("ds_lo");
    raw.ds_hi = rawParam ("ds_hi");
    raw.ds_voice = rawParam ("ds_voice");
    raw.ds_loOn = rawParam ("ds_loOn");
    raw.ds_hiOn = rawParam ("ds_hiOn");
    raw.ds_on = rawParam ("ds_on");
    raw.ruxo_input = rawParam ("ruxo_input");
    raw.ruxo_output = rawParam ("ruxo_output");
    raw.ruxo_attack = rawParam ("ruxo_attack");
    raw.ruxo_release = rawParam ("ruxo_release");
    raw.ruxo_ratio = rawParam ("ruxo_ratio");
    raw.ruxo_mix = rawParam ("ruxo_mix");
    raw.ruxo_on = rawParam ("ruxo_on");
    raw.la_peak = rawParam ("la_peak");
    raw.la_gain = rawParam ("la_gain");
    raw.la_emph = rawParam ("la_emph");
    raw.la_limit = rawParam ("la_limit");
    raw.la_on = rawParam ("la_on");
    raw.sat_drive = rawParam ("sat_drive");
    raw.sat_punish = rawParam ("sat_punish");
    raw.sat_style = rawParam ("sat_style");
    raw.sat_lowCut = rawParam ("sat_lowCut");
    raw.sat_thump = rawParam ("sat_thump");
    raw.sat_tone = rawParam ("sat_tone");
    raw.sat_highCut = rawParam ("sat_highCut");
    raw.sat_steep = rawParam ("sat_steep");
    raw.sat_output = rawParam ("sat_output");
    raw.sat_auto = rawParam ("sat_auto");
    raw.sat_mix = rawParam ("sat_mix");
    raw.sat_on = rawParam ("sat_on");
}

VelkChannelProcessor::~VelkChannelProcessor() = default;

// Lists the parameters with their ranges, defaults and value texts. Its result goes to the base
// class constructor, so it runs before raw is filled and must not depend on it. The IDs are shared
// with the constructor above and with the panel's control table, where a changed ID would leave a
// control unbound.
VelkChannelProcessor::Layout VelkChannelProcessor::createLayout()
{
    using velk::addBool;
    using velk::addChoice;
    using velk::addFloat;
    using velk::geometricRange;
    using Range = juce::NormalisableRange<float>;

    Layout layout;
    addBool (layout, "eq_on", "EQ In", true);
    addFloat (layout, "eq_hpf", "EQ HPF", geometricRange (16.0f, 350.0f), 16.0f, velk::hz);
    addFloat (layout, "eq_lpf", "EQ LPF", geometricRange (3000.0f, 22000.0f), 22000.0f, velk::hz);
    addBool (layout, "eq_filters", "EQ Filters In", false);
    addFloat (layout, "eq_lfGain", "EQ LF Gain", Range (-17.0f, 17.0f, 0.1f), 0.0f, velk::db);
    addFloat (layout, "eq_lfFreq", "EQ LF Freq", geometricRange (30.0f, 450.0f), 100.0f, velk::hz);
    addBool (layout, "eq_lfBell", "EQ LF Bell", false);
    // The two middle bands take their gain as a share from -1 to 1, in steps of half a percent,
    // whereas LF and HF take decibels.
    addFloat (layout, "eq_lmfGain", "EQ LMF Gain", Range (-1.0f, 1.0f, 0.005f), 0.0f, velk::signedPercentText);
    addFloat (layout, "eq_lmfFreq", "EQ LMF Freq", geometricRange (200.0f, 2500.0f), 600.0f, velk::hz);
    addFloat (layout, "eq_lmfQ", "EQ LMF Q", geometricRange (0.1f, 3.5f), 0.7f, velk::twoDecimalText);
    addBool (layout, "eq_lmfDiv3", "EQ LMF /3", false);
    addFloat (layout, "eq_hmfGain", "EQ HMF Gain", Range (-1.0f, 1.0f, 0.005f), 0.0f, velk::signedPercentText);
    addFloat (layout, "eq_hmfFreq", "EQ HMF Freq", geometricRange (600.0f, 7000.0f), 2500.0f, velk::hz);
    addFloat (layout, "eq_hmfQ", "EQ HMF Q", geometricRange (0.1f, 3.5f), 0.7f, velk::twoDecimalText);
    addBool (layout, "eq_hmfX3", "EQ HMF x3", false);
    addFloat (layout, "eq_hfGain", "EQ HF Gain", Range (-17.0f, 17.0f, 0.1f), 0.0f, velk::db);
    addFloat (layout, "eq_hfFreq", "EQ HF Freq", geometricRange (1500.0f, 16000.0f), 8000.0f, velk::hz);
    addBool (layout, "eq_hfBell", "EQ HF Bell", false);
    addChoice (layout, "eq_mode", "EQ Type", { "E (Brown)", "G (Black)" }, 0);
    addBool (layout, "eq_phase", "EQ Phase Invert", false);
    addFloat (layout, "eq_output", "EQ Output", Range (-18.0f, 18.0f, 0.1f), 0.0f, velk::db);

    addBool (layout, "ds_on", "De-Esser In", true);
    addFloat (layout, "ds_lo", "De-Esser Lo Reduction", Range (0.0f, 10.0f, 0.1f), 5.0f, velk::one);
    addFloat (layout, "ds_hi", "De-Esser Hi Reduction", Range (0.0f, 10.0f, 0.1f), 3.0f, velk::one);
    addChoice (layout, "ds_voice", "De-Esser Voice", { "Male", "Female" }, 0);
    addBool (layout, "ds_loOn", "De-Esser Lo On", true);
    addBool (layout, "ds_hiOn", "De-Esser Hi On", true);

    addBool (layout, "ruxo_on", "RUXO In", true);
    addFloat (layout, "ruxo_input", "RUXO Input", Range (0.0f, 40.0f, 0.1f), 10.0f, velk::db);
    addFloat (layout, "ruxo_output", "RUXO Output", Range (-30.0f, 20.0f, 0.1f), 0.0f, velk::db);
    addFloat (layout, "ruxo_attack", "RUXO Attack", Range (1.0f, 7.0f, 0.01f), 3.0f, ruxo::attackText);
    addFloat (layout, "ruxo_release", "RUXO Release", Range (1.0f, 7.0f, 0.01f), 7.0f, ruxo::releaseText);
    // The number of items is repeated as the 5 in readParams(), and the panel labels its buttons
    // in this order, so an added ratio has to be entered in all three places.
    addChoice (layout, "ruxo_ratio", "RUXO Ratio", { "4", "8", "12", "20", "All" }, 0);
    addFloat (layout, "ruxo_mix", "RUXO Mix", Range (0.0f, 100.0f, 1.0f), 100.0f, velk::pct);

    addBool (layout, "la_on", "Yorv In", true);
    addFloat (layout, "la_peak", "Yorv Peak Reduction", Range (0.0f, 100.0f, 0.1f), 30.0f, velk::one);
    addFloat (layout, "la_gain", "Yorv Gain", Range (0.0f, 100.0f, 0.1f), 50.0f, yorv::gainText);
    addBool (layout, "la_limit", "Yorv Compress/Limit", false, yorv::limitText);
    addFloat (layout, "la_emph", "Yorv HF Emphasis", Range (0.0f, 100.0f, 0.1f), 0.0f, velk::one);

    addBool (layout, "sat_on", "Saturator In", true);
    addChoice (layout, "sat_style", "Saturator Style", { "Tape", "Drumlo", "Germanium", "Triode", "Pentode" }, 0);
    addFloat (layout, "sat_drive", "Saturator Drive", Range (0.0f, 10.0f, 0.01f), 3.0f, velk::one);
    addBool (layout, "sat_punish", "Saturator Punish", false);
    addFloat (layout, "sat_lowCut", "Saturator Low Cut", geometricRange (10.0f, 1000.0f), 10.0f, strip::lowCutText);
    addBool (layout, "sat_thump", "Saturator Thump", false);
    addFloat (layout, "sat_tone", "Saturator Tone", Range (-10.0f, 10.0f, 0.01f), 0.0f, strip::toneText);
    addFloat (layout, "sat_highCut", "Saturator High Cut", geometricRange (1000.0f, 22000.0f), 22000.0f,
              strip::highCutText);
    addBool (layout, "sat_steep", "Saturator Steep", false);
    addFloat (layout, "sat_output", "Saturator Output", Range (-24.0f, 12.0f, 0.1f), 0.0f, velk::db);
    addBool (layout, "sat_auto", "Saturator Auto Gain", true);
    addFloat (layout, "sat_mix", "Saturator Mix", Range (0.0f, 100.0f, 0.1f), 100.0f, velk::pct);

    addBool (layout, "live", "Live Mode", false, velk::liveText);
    return layout;
}

// Gathers the parameters into one snapshot in the units the strip expects. The audio thread calls
// it for each block and the curve display at each paint. Values are read one after another, so a
// snapshot taken while several parameters move can pair new values with old ones.
strip::Params VelkChannelProcessor::readParams() const
{
    using velk::isOn;

    strip::Params p;
    meq::Params& e = p.eqParams;
    e.hpf = paramValue (raw.eq_hpf);
    e.lpf = paramValue (raw.eq_lpf);
    e.filters = isOn (paramValue (raw.eq_filters));
    e.lfGain = paramValue (raw.eq_lfGain);
    e.lfFreq = paramValue (raw.eq_lfFreq);
    e.lfBell = isOn (paramValue (raw.eq_lfBell));
    e.lmfGain = paramValue (raw.eq_lmfGain);
    e.lmfFreq = paramValue (raw.eq_lmfFreq);
    e.lmfQ = paramValue (raw.eq_lmfQ);
    e.lmfDiv3 = isOn (paramValue (raw.eq_lmfDiv3));
    e.hmfGain = paramValue (raw.eq_hmfGain);
    e.hmfFreq = paramValue (raw.eq_hmfFreq);
    e.hmfQ = paramValue (raw.eq_hmfQ);
    e.hmfX3 = isOn (paramValue (raw.eq_hmfX3));
    e.hfGain = paramValue (raw.eq_hfGain);
    e.hfFreq = paramValue (raw.eq_hfFreq);
    e.hfBell = isOn (paramValue (raw.eq_hfBell));
    // A choice of two is read as a switch: index 0, E, gives false and index 1, G, gives true.
    // Swapping the items in createLayout() would swap the meaning; ds_voice works the same way.
    e.mode = isOn (paramValue (raw.eq_mode));
    // Fixed to true because the module's switch travels separately, as eqOn.
    e.eqIn = true;
    e.phase = isOn (paramValue (raw.eq_phase));
    e.output = paramValue (raw.eq_output);
    p.eqOn = isOn (paramValue (raw.eq_on));

    p.dsLo = paramValue (raw.ds_lo);
    p.dsHi = paramValue (raw.ds_hi);
    p.dsFemale = isOn (paramValue (raw.ds_voice));
    p.dsLoOn = isOn (paramValue (raw.ds_loOn));
    p.dsHiOn = isOn (paramValue (raw.ds_hiOn));
    p.dsOn = isOn (paramValue (raw.ds_on));

    p.compInputDb = paramValue (raw.ruxo_input);
    p.compOutputDb = paramValue (raw.ruxo_output);
    p.compAttack = paramValue (raw.ruxo_attack);
    p.compRelease = paramValue (raw.ruxo_release);
    // Turns the stored float into an index among five items, so "4" is 0 and "All" is 4.
    p.compRatio = velk::choiceIndex (paramValue (raw.ruxo_ratio), 5);
    p.compMix = paramValue (raw.ruxo_mix) / 100.0;
    p.compOn = isOn (paramValue (raw.ruxo_on));

    p.laPeak = paramValue (raw.la_peak);
    p.laGain = paramValue (raw.la_gain);
    p.laEmphasis = paramValue (raw.la_emph);
    p.laLimit = isOn (paramValue (raw.la_limit));
    p.laOn = isOn (paramValue (raw.la_on));

    p.satDrive = paramValue (raw.sat_drive);
    p.satPunish = isOn (paramValue (raw.sat_punish));
    p.satStyle = velk::choiceIndex (paramValue (raw.sat_style), 5);
    p.satLowCut = paramValue (raw.sat_lowCut);
    p.satThump = isOn (paramValue (raw.sat_thump));
    // The knob's -10 to 10 becomes -1 to 1, so a shown "Dark 3.3" is passed on as -0.33. The mixes
    // are scaled in the same way from percent to 0 to 1.
    p.satTone = paramValue (raw.sat_tone) / 10.0;
    p.satHighCut = paramValue (raw.sat_highCut);
    p.satSteep = isOn (paramValue (raw.sat_steep));
    p.satOutputDb = paramValue (raw.sat_output);
    p.satAuto = isOn (paramValue (raw.sat_auto));
    p.satMix = paramValue (raw.sat_mix) / 100.0;
    p.satOn = isOn (paramValue (raw.sat_on));
    return p;
}

// Prepares both engines whichever is active, so a later change between Live and Studio needs no
// new preparation.
void VelkChannelProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host may announce a block size of 0; at least 1 keeps the oversampler's size and the run
    // length in processBlock() valid.
    maxBlock = std::max (1, samplesPerBlock);
    oversampler.prepare (getMainBusNumInputChannels(), maxBlock, kOversamplingStages);
    oversampler.reset();

    // The de-esser's look-ahead in host samples; Studio runs it at the oversampled rate.
    const int lookahead = deess::DeEsser::lookaheadFor (sampleRate);
    const int factor = oversampler.getFactor();

    // The parameters go in before prepare(), so each strip is prepared with the current settings.
    const auto p = readParams();
    studioStrip.setParams (p);
    // Rate and look-ahead grow by the same factor, so the delay lasts equally long. At 48 kHz and
    // a factor of 4 the strip runs at 192 kHz, and a look-ahead of 100 host samples becomes 400.
    studioStrip.prepare (sampleRate * factor, lookahead * factor);
    liveStrip.setParams (p);
    liveStrip.prepare (sampleRate, 0);

    // Studio's total delay in host samples, which is why the look-ahead goes in without the factor
    // here.
    prepareLiveSwitch (lookahead + oversampler.latencySamples());
}

// Processes one block in place. The order matters: parameters, then a pending engine change, then
// the input peak, then the audio, then the meters.
void VelkChannelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Decaying filter tails can reach denormal numbers, which are slow to compute; they are
    // flushed to zero until this object goes out of scope.
    juce::ScopedNoDenormals noDenormals;

    // Output channels without a matching input may hold leftover data from the host, so they are
    // silenced before the early return below.
    for (int ch = getTotalNumInputChannels(); ch < juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    const int numChannels = velk::channelsToProcess (*this, buffer);
    if (numChannels == 0)
        return;

    // Both strips get the snapshot, including the idle one, so it has the current settings when it
    // takes over.
    const auto p = readParams();
    studioStrip.setParams (p);
    liveStrip.setParams (p);

    if (takeLiveSwitch())
    {
        // The engine that takes over would still hold filter and delay contents from when it last
        // ran, and old audio would be heard. Everything is reset rather than only the side being
        // entered.
        oversampler.reset();
        studioStrip.reset();
        liveStrip.reset();
    }

    // Must be read before the buffer is overwritten. It also precedes boundInput(), so the input
    // meter shows the level as the host delivered it.
    const float inPeak = blockPeak (buffer, numChannels);

    // Read once, after the switch has been taken, so the strip, the input bound and the meters
    // agree on one engine for the whole block.
    const bool live = isLiveActive();
    strip::Strip& active = live ? liveStrip : studioStrip;
    // In Studio the oversampler's filters take no sample beyond the input bound.
    if (! live)
        for (int ch = 0; ch < numChannels; ++ch)
            velk::boundInput (buffer.getWritePointer (ch), buffer.getNumSamples());
    velk::processRunsLiveOrStudio (buffer, numChannels, maxBlock, live, oversampler,
                                   [&active] (double* frames, int count, int ch) { active.process (frames, count, ch); },
                                   [] {});

    updateMeters (live ? liveStrip : studioStrip, inPeak, blockPeak (buffer, numChannels));
}

// Publishes the levels of the strip that just ran. A module that is off offers 0, which cannot
// raise its meter, so the panel's reading simply falls back.
void VelkChannelProcessor::updateMeters (strip::Strip& s, float inPeak, float outPeak)
{
    const strip::Params& p = s.params;
    // Several blocks can pass between two panel ticks: 512 samples at 48 kHz last 10.7 ms against
    // 33 ms. Keeping the maximum stops a short peak in an earlier block from being overwritten.
    storeMax (inPeakDb, peakDb (inPeak));
    storeMax (outPeakDb, peakDb (outPeak));
    // A module switched off leaves its peaks in the strip for when it is back on.
    storeMax (dsLoGrDb, p.dsOn ? take (s.ds.loBand.peak) : 0.0f);
    storeMax (dsHiGrDb, p.dsOn ? take (s.ds.hiBand.peak) : 0.0f);
    storeMax (compGrDb, p.compOn ? take (s.comp.grPeak) : 0.0f);
    storeMax (laGrDb, p.laOn ? take (s.laGrPeak) : 0.0f);
    // Converts a mean square to decibels and moves the zero point by 18: 0.01 gives -20 + 18 = -2.
    // The 1e-20 keeps the logarithm finite at silence. This is a plain store, as the panel smooths
    // the level itself.
    satLevelDb.store (p.satOn ? static_cast<float> (10.0 * std::log10 (s.sat.meterMs + 1e-20) + 18.0) : -60.0f,
                      std::memory_order_relaxed);
}

// The host takes ownership of the editor and deletes it before the processor, so the editor may
// keep a reference to it.
juce::AudioProcessorEditor* VelkChannelProcessor::createEditor()
{
    return new VelkChannelEditor (*this);
}

// The function JUCE's plug-in wrappers call to create an instance; the caller owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelkChannelProcessor();
}

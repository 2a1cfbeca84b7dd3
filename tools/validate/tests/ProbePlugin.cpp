// The validator's own test plug-in: a smoothed gain behind a one-pole
// filter, a switchable 6 kHz peaking section, a Studio path that delays by
// a fixed amount and reports it, the mono/stereo bus rule and an optional
// sidechain. Well behaved unless the environment variable VELK_PROBE_FAULT
// asks for one fault:
//   nan      lets non-finite input into the filter state (it never recovers)
//   overflow writes a result beyond float range as infinity
//   alloc    allocates on the render thread in every block
//   latency  reports a Studio latency three samples longer than it delays
//   block1   crashes on a block of one sample
//   freeze   declares a Live switch that freezes adaptation, and adapts to nothing
//   nostudio has no Studio delay and reports none, yet its Live switch
//            still changes the level
//   burst    limits with a release that starts from the input's level as it
//            comes: a burst near float range holds the gain down for seconds
//   colour   adds an unbounded square term: a loud burst comes out far louder
//   nyquist  designs its "Band" switch's 6 kHz peaking section at 6 kHz at
//            every rate, unstable where that is beyond Nyquist (well behaved,
//            it takes 0.45 fs there)

#include "frame/FrameLoop.h"
#include "frame/PluginFrame.h"
#include "params/ParamHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <memory>

namespace
{
constexpr int kStudioDelay = 32;

enum class Fault
{
    none,
    nan,
    overflow,
    alloc,
    latency,
    blockOfOne,
    deadFreeze,
    noStudio,
    burst,
    colour,
    nyquist
};

Fault faultFromEnvironment()
{
    static constexpr std::pair<const char*, Fault> kFaults[] = {
        { "nan", Fault::nan },         { "overflow", Fault::overflow }, { "alloc", Fault::alloc },
        { "latency", Fault::latency }, { "block1", Fault::blockOfOne }, { "freeze", Fault::deadFreeze },
        { "nostudio", Fault::noStudio }, { "burst", Fault::burst },    { "colour", Fault::colour },
        { "nyquist", Fault::nyquist },
    };
    if (const char* f = std::getenv ("VELK_PROBE_FAULT"))
        for (const auto& [name, fault] : kFaults)
            if (std::strcmp (f, name) == 0)
                return fault;
    return Fault::none;
}

class ProbeEditor : public juce::AudioProcessorEditor,
                    private juce::Timer
{
public:
    explicit ProbeEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        setResizable (true, false);
        setSize (200, 100);
        startTimer (33);
    }

    ~ProbeEditor() override { stopTimer(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xffc9ccd0));
        g.setColour (juce::Colour (0xff23262b));
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawText ("PROBE " + juce::String (ticks), getLocalBounds(), juce::Justification::centred);
    }

private:
    void timerCallback() override
    {
        ++ticks;
        repaint();
    }

    int ticks = 0;
};

class ProbeProcessor : public velk::PluginFrame
{
public:
    ProbeProcessor()
        : velk::PluginFrame ("Velk Validator Probe",
                             BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                 .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false),
                             createLayout(), velk::BusRule::monoOrStereo),
          fault (faultFromEnvironment())
    {
    }

    static Layout createLayout()
    {
        Layout layout;
        velk::addFloat (layout, "gain", "Gain", juce::NormalisableRange<float> (-24.0f, 24.0f, 0.1f), 0.0f, velk::db);
        // Without the Studio text the switch reads as one that freezes.
        const bool freeze = faultFromEnvironment() == Fault::deadFreeze;
        velk::addBool (layout, "live", "Live Mode", false, freeze ? velk::TextFunction {} : velk::TextFunction (velk::liveText));
        velk::addBool (layout, "band", "Band", false);
        return layout;
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        if (! velk::isLayoutSupported (layouts, velk::BusRule::monoOrStereo))
            return false;
        if (layouts.inputBuses.size() < 2)
            return true;
        const auto side = layouts.getChannelSet (true, 1);
        return side.isDisabled() || side == juce::AudioChannelSet::mono() || side == juce::AudioChannelSet::stereo();
    }

    void prepareToPlay (double sampleRate, int) override
    {
        smoothing = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
        gain = juce::Decibels::decibelsToGain (param ("gain"));
        releaseStep = 60.0 / sampleRate;
        designPeak (fault == Fault::nyquist ? 6000.0 : std::min (6000.0, 0.45 * sampleRate), sampleRate);
        clearState();
        prepareLiveSwitch (fault == Fault::noStudio ? 0 : kStudioDelay + (fault == Fault::latency ? 3 : 0));
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        const int numChannels = velk::channelsToProcess (*this, buffer);
        if (numChannels == 0)
            return;
        const int n = buffer.getNumSamples();

        if (fault == Fault::blockOfOne && n == 1)
            *static_cast<volatile int*> (nullptr) = 0;
        if (fault == Fault::alloc)
            scratch.reset (new float[(size_t) n]);

        if (takeLiveSwitch())
            clearState();
        const bool live = isLiveActive();
        const float target = juce::Decibels::decibelsToGain (param ("gain"));
        const bool band = param ("band") > 0.5f;

        float* channels[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
        if (fault != Fault::nan)
            for (int ch = 0; ch < numChannels; ++ch)
                velk::zeroNonFinite (channels[ch], n);

        for (int i = 0; i < n; ++i)
        {
            gain += (target - gain) * smoothing;
            double limit = 1.0;
            if (fault == Fault::burst)
            {
                double peak = 0.0;
                for (int ch = 0; ch < numChannels; ++ch)
                    peak = std::max (peak, (double) std::abs (channels[ch][i]));
                const double over = peak > 1.0 ? 20.0 * std::log10 (peak) : 0.0;
                reduction = std::max (reduction - releaseStep, over);
                limit = std::pow (10.0, -reduction / 20.0);
            }
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& y = filter[(size_t) ch];
                y += 0.9 * (channels[ch][i] - y);
                double wet = y * gain * limit;
                if (fault == Fault::colour)
                    wet += 0.25 * wet * std::abs (wet);
                if (band)
                    wet = peakSection (ch, wet);
                const auto result = static_cast<float> (wet);
                float v = fault == Fault::overflow ? result : velk::finiteOrZero (result);
                if (fault == Fault::noStudio)
                    v *= live ? 0.5f : 1.0f;
                else if (! live)
                    std::swap (v, delay[(size_t) ch][(size_t) position]);
                channels[ch][i] = v;
            }
            position = (position + 1) % kStudioDelay;
        }
    }

    juce::AudioProcessorEditor* createEditor() override { return new ProbeEditor (*this); }

private:
    // RBJ peaking section, +6 dB, Q 1, at f0 whatever the rate.
    void designPeak (double f0, double rate)
    {
        const double a = std::pow (10.0, 6.0 / 40.0);
        const double w = 2.0 * juce::MathConstants<double>::pi * f0 / rate;
        const double alpha = std::sin (w) / 2.0;
        const double a0 = 1.0 + alpha / a;
        peak = { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0, (1.0 - alpha / a) / a0 };
    }

    double peakSection (int ch, double x)
    {
        auto& z = peakState[(size_t) ch];
        const double y = peak[0] * x + z[0];
        z[0] = peak[1] * x - peak[1] * y + z[1];
        z[1] = peak[2] * x - peak[3] * y;
        return y;
    }

    void clearState()
    {
        filter = {};
        peakState = {};
        reduction = 0.0;
        for (auto& d : delay)
            d.fill (0.0f);
        position = 0;
    }

    const Fault fault;
    float smoothing = 0.001f;
    float gain = 1.0f;
    std::array<double, 2> filter {};
    double reduction = 0.0;  // dB
    double releaseStep = 0.0;
    std::array<double, 4> peak {};  // b0, b1 (= a1), b2, a2
    std::array<std::array<double, 2>, 2> peakState {};
    std::array<std::array<float, kStudioDelay>, 2> delay {};
    int position = 0;
    std::unique_ptr<float[]> scratch;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ProbeProcessor();
}

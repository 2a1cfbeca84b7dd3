#include "NubraLookAndFeel.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using velktest::channelDistance;
using velktest::colourNear;
using velktest::render;

constexpr float kTravel = 2.4504423f;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

bool takesClicks (juce::Component& c)
{
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return self || children;
}

class NubraMixEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};

// A 112 x 112 knob: centre (56, 56), R 50; track and arc at 0.92 R.
juce::Image drawKnob (juce::Slider& slider, float pos, float start = -kTravel, float end = kTravel)
{
    NubraLookAndFeel lnf;
    if (start < 0.0f || end < 0.0f)
    {
        start += kTwoPi;
        end += kTwoPi;
    }
    return render (112, 112, [&] (juce::Graphics& g) { lnf.drawRotarySlider (g, 0, 0, 112, 112, pos, start, end, slider); });
}

juce::Colour arcPixel (const juce::Image& img, float angle)
{
    const float r = 0.92f * 50.0f;
    return img.getPixelAt ((int) std::lround (56.0f + r * std::sin (angle)), (int) std::lround (56.0f - r * std::cos (angle)));
}

juce::Image drawSwitch (const juce::String& text, bool on, bool highlighted)
{
    NubraLookAndFeel lnf;
    juce::ToggleButton button (text);
    button.setSize (108, 30);
    button.setToggleState (on, juce::dontSendNotification);
    return render (108, 30, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, button, highlighted, false); });
}
} // namespace

TEST_F (NubraMixEditorTest, KnobArcs)
{
    juce::Slider unipolar, bipolar, stereo, notSpanning;
    unipolar.setRange (0.0, 10.0);
    bipolar.setRange (-12.0, 12.0);
    bipolar.setName ("bipolar");
    stereo.setRange (0.0, 10.0);
    stereo.setName ("stereo");
    notSpanning.setRange (0.0, 10.0);
    notSpanning.setName ("bipolar");
    EXPECT_TRUE (NubraLookAndFeel::isBipolar (bipolar));
    EXPECT_FALSE (NubraLookAndFeel::isBipolar (notSpanning));

    const float quarter = -kTravel * 0.5f;  // halfway between the start and 12 o'clock
    // Unipolar at its minimum: track only. Past the middle, gold from the start.
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (unipolar, 0.0f), quarter), col::line, 8));
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (unipolar, 0.75f), quarter), col::gold, 8));
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (stereo, 0.75f), quarter), col::teal, 8));
    // Bipolar: nothing at the middle; at 0.25 the arc runs back from 12 o'clock.
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (bipolar, 0.5f), quarter), col::line, 8));
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (bipolar, 0.4f), quarter), col::line, 8));
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (bipolar, 0.2f), quarter), col::gold, 8));
    // Named "bipolar" without spanning zero: drawn from the start.
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (notSpanning, 0.4f), quarter), col::gold, 8));

    // A reversed knob at its minimum rests at the right end with no arc; at
    // 0.25 the arc grows from the right end.
    const auto low = drawKnob (unipolar, 0.0f, kTravel, -kTravel);
    EXPECT_TRUE (colourNear (arcPixel (low, kTravel * 0.75f), col::line, 8));
    EXPECT_TRUE (colourNear (arcPixel (drawKnob (unipolar, 0.25f, kTravel, -kTravel), kTravel * 0.75f), col::gold, 8));
}

TEST_F (NubraMixEditorTest, SwitchStyles)
{
    // The LIVE pill's lamp: bh 26, e 8.58, at x 6 + e ... 6 + e + d.
    const int lx = (int) (6.0f + 8.58f + 4.42f), ly = 15;
    EXPECT_TRUE (colourNear (drawSwitch ("LIVE", true, false).getPixelAt (lx, ly), col::teal, 2));
    EXPECT_TRUE (colourNear (drawSwitch ("LIVE", false, false).getPixelAt (lx, ly),
                            col::section.overlaidWith (col::dim.withAlpha ((juce::uint8) 0x80)), 3));

    // Any other text, letter case included, is the ON/BYPASS switch: no lamp.
    for (const char* text : { "", "live" })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (colourNear (drawSwitch (text, false, false).getPixelAt (lx, ly), col::section, 2));
        EXPECT_TRUE (colourNear (drawSwitch (text, true, false).getPixelAt (lx, ly), col::gold.withAlpha ((juce::uint8) 0x2e), 3));
    }
    // Its unlit outline darkens under the mouse (top edge, y 2).
    EXPECT_TRUE (colourNear (drawSwitch ("", false, false).getPixelAt (54, 2), col::line, 40));
    EXPECT_LT (drawSwitch ("", false, true).getPixelAt (54, 2).getBrightness(),
               drawSwitch ("", false, false).getPixelAt (54, 2).getBrightness());
}

TEST_F (NubraMixEditorTest, PanelKnobsAndDefaults)
{
    NubraMixProcessor p;
    NubraMixEditor editor (p);
    EXPECT_EQ (editor.getWidth(), 1220);
    EXPECT_EQ (editor.getHeight(), 290);

    for (const char* id : { "drive", "bassSound", "bassComp", "tune", "process", "lcFreq", "intensity", "expander",
                            "mono", "output" })
    {
        SCOPED_TRACE (id);
        auto* knob = editor.findKnob (id);
        ASSERT_NE (knob, nullptr);
        auto* param = velktest::findParam (p, id);
        EXPECT_NEAR (knob->getDoubleClickReturnValue(), param->convertFrom0to1 (param->getDefaultValue()), 1e-2);
        EXPECT_TRUE (takesClicks (*knob));

        // The value box: plain 12 px, dim, centred, on white at alpha 0x59.
        auto labels = velktest::childrenOf<juce::Label> (*knob);
        ASSERT_EQ (labels.size(), 1u);
        EXPECT_EQ (labels[0]->findColour (juce::Label::textColourId), col::dim);
        EXPECT_EQ (labels[0]->findColour (juce::Label::backgroundColourId), juce::Colours::white.withAlpha ((juce::uint8) 0x59));
        EXPECT_FLOAT_EQ (labels[0]->getFont().getHeight(), 12.0f);
        EXPECT_FALSE (labels[0]->getFont().isBold());
        EXPECT_EQ (labels[0]->getText(), param->getCurrentValueAsText());
    }
    const auto tune = editor.findKnob ("tune")->getRotaryParameters();
    EXPECT_GT (tune.startAngleRadians, tune.endAngleRadians);
    EXPECT_NEAR (tune.startAngleRadians - tune.endAngleRadians, 2.0f * kTravel, 1e-4f);
    EXPECT_EQ (editor.findKnob ("output")->getName(), "bipolar");
    EXPECT_EQ (editor.findKnob ("mono")->getName(), "stereo");
}

TEST_F (NubraMixEditorTest, MonoLayoutLocksTheStereoKnobs)
{
    NubraMixProcessor p;
    velktest::prepare (p, 48000.0, 512, 1);
    NubraMixEditor editor (p);
    bool childClicks = true, selfClicks = true;
    editor.findKnob ("expander")->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
    EXPECT_FALSE (takesClicks (*editor.findKnob ("mono")));
    EXPECT_TRUE (takesClicks (*editor.findKnob ("output")));
}

TEST_F (NubraMixEditorTest, LampsAndMeters)
{
    NubraMixProcessor p;
    NubraMixEditor editor (p);

    // One overload lights OVL for the tick that sees it and 14 more.
    p.overload = true;
    int lit = 0;
    for (int tick = 0; tick < 30; ++tick)
    {
        editor.timerCallback();
        lit += editor.isOverloadLit() ? 1 : 0;
    }
    EXPECT_EQ (lit, 15);
    EXPECT_FALSE (p.overload.load());
    // A new overload during the hold starts the count again.
    p.overload = true;
    editor.timerCallback();
    for (int tick = 0; tick < 10; ++tick)
        editor.timerCallback();
    p.overload = true;
    lit = 0;
    for (int tick = 0; tick < 30; ++tick)
    {
        editor.timerCallback();
        lit += editor.isOverloadLit() ? 1 : 0;
    }
    EXPECT_EQ (lit, 15);

    p.grDb = 0.5f;
    editor.timerCallback();
    EXPECT_FALSE (editor.isReductionLit());
    p.grDb = 0.51f;
    editor.timerCallback();
    EXPECT_TRUE (editor.isReductionLit());

    // Levels rise at once and fall 1.2 dB a tick.
    p.inDb = -6.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.getInputMeter().level, -6.0f);
    p.inDb = -100.0f;
    editor.timerCallback();
    editor.timerCallback();
    EXPECT_NEAR (editor.getInputMeter().level, -8.4f, 1e-5f);

    // The bar: -60 dB and below empty, 0 dB full (inner height 90 of 94).
    auto barRows = [] (float level)
    {
        LevelMeter m;
        m.setSize (10, 94);
        m.level = level;
        const auto img = render (m);
        int rows = 0;
        for (int y = 0; y < 94; ++y)
            if (channelDistance (img.getPixelAt (5, y), juce::Colour (0xff2c2f34)) > 30)
                ++rows;
        return rows;
    };
    EXPECT_EQ (barRows (-60.0f), 0);
    EXPECT_EQ (barRows (-100.0f), 0);
    EXPECT_NEAR (barRows (0.0f), 90, 1);
    EXPECT_NEAR (barRows (6.0f), 90, 1);
    EXPECT_NEAR (barRows (-30.0f), 45, 1);
}

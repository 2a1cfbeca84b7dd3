#include "JosselLookAndFeel.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using velktest::channelDistance;
using velktest::colourNear;
using velktest::render;

constexpr float kTravel = 2.3561945f;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

class JosselEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};

juce::Image drawKnob (juce::Slider& slider, float pos)
{
    JosselLookAndFeel lnf;
    return render (120, 120, [&] (juce::Graphics& g)
                   { lnf.drawRotarySlider (g, 0, 0, 120, 120, pos, -kTravel + kTwoPi, kTravel + kTwoPi, slider); });
}

juce::Image drawSwitch (const juce::String& text, bool on, bool highlighted)
{
    JosselLookAndFeel lnf;
    juce::ToggleButton button (text);
    button.setSize (152, 26);
    button.setToggleState (on, juce::dontSendNotification);
    return render (152, 26, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, button, highlighted, false); });
}

// Copper pixels along the middle row of the attenuation bar (x 662 to 794).
int barPixels (const juce::Image& img)
{
    int n = 0;
    for (int x = 662; x < 800; ++x)
        if (channelDistance (img.getPixelAt (x, 164), col::copper) <= 3)
            ++n;
    return n;
}
} // namespace

TEST_F (JosselEditorTest, KnobVariants)
{
    // 120 x 120: centre (60, 60), R 54; the arc at 0.8 R, ticks from 0.88 R.
    juce::Slider plain, stepped;
    plain.setRange (-18.0, 12.0, 0.1);
    stepped.setRange (0.0, 5.0, 1.0);
    EXPECT_FALSE (JosselLookAndFeel::isStepped (plain));
    EXPECT_TRUE (JosselLookAndFeel::isStepped (stepped));
    juce::Slider fine;
    fine.setRange (0.0, 5.0, 0.5);
    EXPECT_FALSE (JosselLookAndFeel::isStepped (fine));

    // At full travel the arc passes 12 o'clock in copper; a stepped knob has none.
    const int arcY = (int) std::lround (60.0f - 0.8f * 54.0f);
    EXPECT_TRUE (colourNear (drawKnob (plain, 1.0f).getPixelAt (60, arcY), col::copper.withAlpha ((juce::uint8) 0xd9), 12));
    EXPECT_EQ (drawKnob (stepped, 1.0f).getPixelAt (60, arcY).getAlpha(), 0);

    // The stepped knob's ticks: one at 12 o'clock (i = 0 ... 5 puts none there; the
    // 11-tick scale has one).
    const int tickY = (int) std::lround (60.0f - 0.93f * 54.0f);
    EXPECT_GT (drawKnob (plain, 0.0f).getPixelAt (60, tickY).getAlpha(), 100);
    EXPECT_EQ (drawKnob (stepped, 0.0f).getPixelAt (60, tickY).getAlpha(), 0);

    // Pointer in copper, straight up at mid travel.
    const float kc = 0.8f * 0.66f * 54.0f;
    EXPECT_TRUE (colourNear (drawKnob (plain, 0.5f).getPixelAt (60, (int) (60.0f - 0.7f * kc)), col::copper, 3));
}

TEST_F (JosselEditorTest, SwitchLabelsLedsAndOutline)
{
    EXPECT_EQ (JosselLookAndFeel::switchLabel ("PEAK", true), "DETECTOR : PEAK");
    EXPECT_EQ (JosselLookAndFeel::switchLabel ("PEAK", false), "DETECTOR : RMS");
    EXPECT_EQ (JosselLookAndFeel::switchLabel ("LIVE", true), "LIVE  0 ms");
    EXPECT_EQ (JosselLookAndFeel::switchLabel ("LIVE", false), "LIVE");
    EXPECT_EQ (JosselLookAndFeel::switchLabel ("PROCESS ENGAGE", true), "PROCESS ENGAGE");

    // LED centre: bh 22, s 7.26, d 7.48 -> (6 + s + d/2, 2 + s + d/2).
    const int lx = (int) (6.0f + 7.26f + 3.74f), ly = (int) (2.0f + 7.26f + 3.74f);
    EXPECT_TRUE (colourNear (drawSwitch ("LIVE", true, false).getPixelAt (lx, ly), col::green, 2));
    EXPECT_TRUE (colourNear (drawSwitch ("PEAK", true, false).getPixelAt (lx, ly), col::copper, 2));
    EXPECT_TRUE (colourNear (drawSwitch ("PEAK", false, false).getPixelAt (lx, ly), 0xffb3b8be, 2));

    // Lit body: btn moved 24/256 toward the LED colour, alpha 0xaa.
    const auto body = drawSwitch ("PROCESS ENGAGE", true, false).getPixelAt (140, 13);
    EXPECT_TRUE (colourNear (body, juce::Colour (0xffe0d8d3).withAlpha ((juce::uint8) 0xaa), 3));

    // The unlit outline lightens under the mouse only; its top edge at y 2.
    EXPECT_EQ (col::line.brighter (0.4f), juce::Colour (0xffb9bdc2));
    const auto idle = drawSwitch ("PEAK", false, false).getPixelAt (76, 2);
    const auto hover = drawSwitch ("PEAK", false, true).getPixelAt (76, 2);
    EXPECT_GT (hover.getBrightness(), idle.getBrightness());
}

TEST_F (JosselEditorTest, PanelMeterAndLamp)
{
    JosselProcessor p;
    JosselEditor editor (p);
    EXPECT_EQ (editor.getWidth(), 820);
    EXPECT_EQ (editor.getHeight(), 320);
    EXPECT_FALSE (editor.isResizable());

    // At rest: empty well and an unlit lamp without glow.
    auto rest = render (editor);
    EXPECT_EQ (barPixels (rest), 0);
    EXPECT_TRUE (colourNear (rest.getPixelAt (668, 116), 0xff9aa8a0, 2));

    // Rising halves the distance per tick, falling closes a fifth of it.
    p.grDb = 10.0f;
    for (float expected : { 5.0f, 7.5f, 8.75f })
    {
        editor.timerCallback();
        EXPECT_FLOAT_EQ (editor.getShownReduction(), expected);
    }
    p.grDb = 0.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.getShownReduction(), 8.75f * 0.8f);

    // 25 dB fills the 132-pixel bar; 10 dB half of it.
    p.grDb = 25.0f;
    for (int i = 0; i < 40; ++i)
        editor.timerCallback();
    EXPECT_NEAR (barPixels (render (editor)), 132, 1);
    p.grDb = 10.0f;
    for (int i = 0; i < 80; ++i)
        editor.timerCallback();
    EXPECT_NEAR (barPixels (render (editor)), 66, 1);

    p.sourcePresent = true;
    editor.timerCallback();
    EXPECT_TRUE (editor.isPresentShown());
    EXPECT_TRUE (colourNear (render (editor).getPixelAt (668, 116), col::green, 2));
}

TEST_F (JosselEditorTest, TimeLettersFollowTheKnob)
{
    struct Case
    {
        int preset;
        bool peak;
        const char* text;
    };
    for (const Case c : { Case { 2, false, "200 ms" }, Case { 2, true, "release 1 s" }, Case { 0, true, "release 20 ms" },
                          Case { 4, false, "1.5 s" }, Case { 5, true, "release 30 s" }, Case { 3, false, "750 ms" } })
        EXPECT_EQ (JosselEditor::timeCaption (c.preset, c.peak), c.text);

    JosselProcessor p;
    JosselEditor editor (p);
    // Letter k sits 54 px from the knob centre (460, 176) at -135 + 54 k degrees.
    auto copperNear = [] (const juce::Image& img, int k)
    {
        const float theta = juce::degreesToRadians (-135.0f + 54.0f * (float) k);
        const int cx = (int) std::lround (460.0f + 54.0f * std::sin (theta));
        const int cy = (int) std::lround (176.0f - 54.0f * std::cos (theta));
        for (int y = cy - 6; y <= cy + 6; ++y)
            for (int x = cx - 7; x <= cx + 7; ++x)
                if (channelDistance (img.getPixelAt (x, y), col::copper) <= 40)
                    return true;
        return false;
    };
    for (int preset : { 2, 0, 5 })
    {
        SCOPED_TRACE (preset);
        velktest::setParam (p, "timeconst", (float) preset);
        velktest::dispatchMessages (50);
        const auto img = render (editor);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (copperNear (img, k), k == preset) << k;
    }
}

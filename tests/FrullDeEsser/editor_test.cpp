/*
 * Draws the de-esser's knobs, switches and meters into off-screen images and checks them by single
 * pixels, next to exact texts, bounds and parameter links. The knob and switch tests call the
 * look-and-feel directly through drawKnob and drawSwitch, with no editor involved. The other two
 * build a processor and its editor. In the last one, values stored in the processor's meters reach
 * the picture through timerCallback, after which the editor is rendered again and barPixels
 * measures the bar. Sample points are fixed coordinates, so a change of layout or size has to be
 * carried over to them.
 */
#include "DeEssLookAndFeel.h"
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
using velktest::childrenOf;
using velktest::render;

constexpr float kPi = juce::MathConstants<float>::pi;

class FrullDeEsserEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { velktest::initialiseJuce(); }
};

// Whole pixels of the bar's colour along the middle row of a band's meter.
int barPixels(const juce::Image& img, int meterX, juce::Colour colour)
{
    // Scans the 136 pixels from meterX + 2. A pixel counts only within 2 of the pure colour, so a
    // blended one at the bar's end is left out and a fractional length rounds down.
    int n = 0;
    for (int x = meterX + 2; x < meterX + 2 + 136; ++x)
        if (channelDistance(img.getPixelAt(x, 203), colour) <= 2)
            ++n;
    return n;
}

// pos is the normalised position, 0 to 1. The sweep runs from 1.25 pi to 2.75 pi and JUCE measures
// angles clockwise from 12 o'clock, so 0.5 lands on 2 pi, straight up. The slider is passed for
// its name, which picks the accent.
juce::Image drawKnob(const juce::String& name, float pos)
{
    DeEssLookAndFeel lnf;
    juce::Slider slider;
    slider.setName(name);
    juce::Image img(juce::Image::ARGB, 160, 160, true);
    juce::Graphics g(img);
    lnf.drawRotarySlider(g, 0, 0, 160, 160, pos, -0.75f * kPi + 2.0f * kPi, 0.75f * kPi + 2.0f * kPi, slider);
    return img;
}

juce::Image drawSwitch(const juce::String& text, bool on, bool highlighted, int w = 150, int h = 28)
{
    DeEssLookAndFeel lnf;
    juce::ToggleButton button(text);
    button.setSize(w, h);
    button.setToggleState(on, juce::dontSendNotification);
    // An image needs at least one pixel each way, while the button itself may keep size 0.
    juce::Image img(juce::Image::ARGB, juce::jmax(1, w), juce::jmax(1, h), true);
    juce::Graphics g(img);
    lnf.drawToggleButton(g, button, highlighted, false);
    return img;
}
} // namespace

TEST_F(FrullDeEsserEditorTest, KnobPointerArcAndAccent)
{
    // 160 x 160: centre (80, 80), R 74, cap radius r3 = 0.528 R.
    const float R = 74.0f, r3 = 0.8f * 0.66f * R;
    // 0.7 r3 is about 27.35, and 80 - 27.35 is cut to 52, so the sample at (80, 52) lies inside
    // the cap on the pointer's line.
    const auto up = drawKnob({}, 0.5f);
    EXPECT_LE(channelDistance(up.getPixelAt(80, (int) (80 - 0.7f * r3)), col::lo), 2);   // pointer straight up
    EXPECT_LE(channelDistance(drawKnob("hi", 0.5f).getPixelAt(80, (int) (80 - 0.7f * r3)), col::hi), 2);

    // The arc at 12 o'clock (radius 0.82 R) is the accent past the middle, the track before it.
    const int arcY = (int) std::lround(80 - 0.82f * R);
    EXPECT_LE(channelDistance(drawKnob({}, 1.0f).getPixelAt(80, arcY), col::lo), 2);
    // A quarter of the 270 degree sweep ends 67.5 degrees before 12 o'clock, so the value arc has
    // not reached this pixel.
    EXPECT_LE(channelDistance(drawKnob({}, 0.25f).getPixelAt(80, arcY), col::track), 2);

    // At 0 no value arc shows, not even a dot at the start.
    const float a = -0.75f * kPi;
    // The sweep starts 135 degrees left of the top. Both offsets are 0.82 R x 0.707 = 42.9, which
    // gives pixel (37, 123) at the lower left.
    const int sx = (int) std::lround(80 + 0.82f * R * std::sin(a)), sy = (int) std::lround(80 - 0.82f * R * std::cos(a));
    // The limit is wider here because the sample sits at the very end of the track, where edge
    // blending can shift the colour.
    EXPECT_LE(channelDistance(drawKnob({}, 0.0f).getPixelAt(sx, sy), col::track), 8);
}

TEST_F(FrullDeEsserEditorTest, SwitchTextsAndColours)
{
    // The button text acts as a key: LIVE gains its suffix only when on, FEMALE turns into MALE
    // when off, and HI-S ON comes back unchanged. Renaming a button therefore also changes what is
    // looked up here and for the accent.
    EXPECT_EQ(DeEssLookAndFeel::switchLabel("LIVE", true), "LIVE  0 ms");
    EXPECT_EQ(DeEssLookAndFeel::switchLabel("LIVE", false), "LIVE");
    EXPECT_EQ(DeEssLookAndFeel::switchLabel("FEMALE", true), "FEMALE  7.6 kHz");
    EXPECT_EQ(DeEssLookAndFeel::switchLabel("FEMALE", false), "MALE  6.4 kHz");
    EXPECT_EQ(DeEssLookAndFeel::switchLabel("HI-S ON", false), "HI-S ON");

    EXPECT_EQ(DeEssLookAndFeel::switchAccent("LIVE"), col::green);
    EXPECT_EQ(DeEssLookAndFeel::switchAccent("HI-S ON"), col::hi);
    EXPECT_EQ(DeEssLookAndFeel::switchAccent("ON"), col::red);
    EXPECT_EQ(DeEssLookAndFeel::switchAccent("FEMALE"), col::lo);
    EXPECT_EQ(DeEssLookAndFeel::switchAccent("LO-S ON"), col::lo);
    // The on-body colour is derived from the accent, with the same alpha of 0x9f (159 of 255) for
    // both accents tried.
    EXPECT_EQ(DeEssLookAndFeel::switchBodyOn(col::green).getARGB(), 0x9fcdded8u);
    EXPECT_EQ(DeEssLookAndFeel::switchBodyOn(col::red).getARGB(), 0x9fe1d2d3u);
}

TEST_F(FrullDeEsserEditorTest, SwitchLedAndOutline)
{
    // 150 x 28: the LED is 8.16 across at (13.92, 9.92), centre (18, 14).
    EXPECT_LE(channelDistance(drawSwitch("FEMALE", true, false).getPixelAt(18, 14), col::lo), 2);
    EXPECT_LE(channelDistance(drawSwitch("FEMALE", false, false).getPixelAt(18, 14), juce::Colour(0xffb3b8be)), 2);
    EXPECT_LE(channelDistance(drawSwitch("ON", true, false).getPixelAt(18, 14), col::red), 2);

    // Hover lightens an off outline; an on outline keeps the accent.
    const auto plain = drawSwitch("LO-S ON", false, false, 120, 28).getPixelAt(60, 2);
    const auto hover = drawSwitch("LO-S ON", false, true, 120, 28).getPixelAt(60, 2);
    EXPECT_GT(hover.getBrightness(), plain.getBrightness());
    const auto onPlain = drawSwitch("LO-S ON", true, false, 120, 28).getPixelAt(60, 2);
    const auto onHover = drawSwitch("LO-S ON", true, true, 120, 28).getPixelAt(60, 2);
    EXPECT_EQ(onPlain, onHover);

    // Tiny switches draw without error.
    for (int size : { 0, 2, 3 })
        drawSwitch("LIVE", true, true, size, size);
}

TEST_F(FrullDeEsserEditorTest, LayoutAndBindings)
{
    FrullDeEsserProcessor p;
    // Declared after the processor so that it is destroyed first; a JUCE editor refers to its
    // processor and must not outlive it.
    auto editor = std::unique_ptr<juce::AudioProcessorEditor>(p.createEditor());
    EXPECT_EQ(editor->getWidth(), 760);
    EXPECT_EQ(editor->getHeight(), 340);
    EXPECT_FALSE(editor->isResizable());

    const auto knobs = childrenOf<juce::Slider>(*editor);
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(knobs.size(), 2u);
    EXPECT_EQ(knobs[0]->getBounds(), juce::Rectangle<int>(34, 128, 160, 170));
    EXPECT_EQ(knobs[1]->getBounds(), juce::Rectangle<int>(400, 128, 160, 170));
    EXPECT_EQ(knobs[1]->getName(), "hi");
    // The reset values equal the defaults of the lo and hi parameters.
    EXPECT_EQ(knobs[0]->getDoubleClickReturnValue(), 5.0);
    EXPECT_EQ(knobs[1]->getDoubleClickReturnValue(), 3.0);
    const auto rotary = knobs[0]->getRotaryParameters();
    EXPECT_NEAR(rotary.startAngleRadians, 1.25f * kPi, 1e-5f);
    EXPECT_NEAR(rotary.endAngleRadians, 2.75f * kPi, 1e-5f);
    EXPECT_TRUE(rotary.stopAtEnd);

    const auto buttons = childrenOf<juce::ToggleButton>(*editor);
    ASSERT_EQ(buttons.size(), 5u);
    // Both arrays follow the order in which the editor's children are found, so adding buttons in
    // another order means reordering these too.
    const char* texts[] = { "FEMALE", "LO-S ON", "HI-S ON", "ON", "LIVE" };
    const juce::Rectangle<int> bounds[] = { { 216, 136, 150, 28 }, { 216, 252, 120, 28 }, { 582, 252, 120, 28 },
                                            { 664, 22, 76, 30 }, { 546, 22, 112, 30 } };
    for (size_t i = 0; i < 5; ++i)
    {
        // The stored text stays FEMALE even while the switch is off; the MALE wording is chosen
        // when it is drawn.
        EXPECT_EQ(buttons[i]->getButtonText(), texts[i]);
        EXPECT_EQ(buttons[i]->getBounds(), bounds[i]);
    }

    // The voice choice drives the FEMALE switch both ways.
    auto* female = buttons[0];
    EXPECT_FALSE(female->getToggleState());
    velktest::setParam(p, "voice", 1.0f);
    velktest::dispatchMessages();
    EXPECT_TRUE(female->getToggleState());
    // Synchronous notification runs the listeners before returning, so the parameter can be read
    // on the next line without dispatching messages.
    female->setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(velktest::getParam(p, "voice"), 0.0f);
    EXPECT_EQ(p.apvts.getParameter("voice")->getCurrentValueAsText(), "Male");

    knobs[0]->setValue(8.0, juce::sendNotificationSync);
    EXPECT_NEAR(velktest::getParam(p, "lo"), 8.0f, 1e-4f);
}

TEST_F(FrullDeEsserEditorTest, RendersHeadlessAndMetersFollowTheProcessor)
{
    FrullDeEsserProcessor p;
    auto editor = std::unique_ptr<juce::AudioProcessorEditor>(p.createEditor());
    // The concrete type is needed to call timerCallback; the reference cast throws if the
    // processor made some other editor.
    auto& ed = dynamic_cast<FrullDeEsserEditor&>(*editor);
    constexpr int loMeterX = 216, hiMeterX = 582;

    auto rest = render(ed);
    ASSERT_EQ(rest.getWidth(), 760);
    EXPECT_EQ(barPixels(rest, loMeterX, col::lo), 0);
    EXPECT_EQ(barPixels(rest, hiMeterX, col::hi), 0);
    EXPECT_LE(channelDistance(rest.getPixelAt(460, 36), juce::Colour(0xff9aa8a0)), 2);   // lamp off

    // A steady 20 dB rises to 60 %, 84 % and 93.6 % of the bar; beyond 20 stays full.
    p.loMeter.store(20.0f);
    p.hiMeter.store(30.0f);
    p.signalPresent.store(true);
    // Each tick covers 60 % of the remaining distance, leaving 0.4, 0.16 and 0.064 of it. Of 136
    // pixels that fills 81.6, 114.2 and 127.3, counted here as whole pixels.
    const int expected[] = { 81, 114, 127 };
    for (int tick = 0; tick < 3; ++tick)
    {
        // Ticking by hand ties each picture to an exact number of steps instead of to elapsed
        // time.
        ed.timerCallback();
        const auto img = render(ed);
        EXPECT_NEAR(barPixels(img, loMeterX, col::lo), expected[tick], 1) << tick;
    }
    // With 13 ticks in all, the distance left is 0.4 to the power 13, far below one pixel.
    for (int tick = 0; tick < 10; ++tick)
        ed.timerCallback();
    auto lit = render(ed);
    EXPECT_GE(barPixels(lit, hiMeterX, col::hi), 135);
    EXPECT_LE(channelDistance(lit.getPixelAt(460, 36), col::green), 2);

    // Falling: 15 % of the remaining distance per tick.
    p.loMeter.store(0.0f);
    p.signalPresent.store(false);
    // Taken from the full bar, about 136 pixels, so one falling tick should leave about 115.6.
    const float before = (float) barPixels(lit, loMeterX, col::lo);
    ed.timerCallback();
    auto falling = render(ed);
    EXPECT_NEAR(barPixels(falling, loMeterX, col::lo), before * 0.85f, 1.5f);
    // The lamp has no fade: a single tick after the flag drops it shows the off colour again.
    EXPECT_LE(channelDistance(falling.getPixelAt(460, 36), juce::Colour(0xff9aa8a0)), 2);

    // The editor's own timer drives the same path.
    p.hiMeter.store(0.0f);
    // Real timer ticks come at no fixed count, so this polls up to 100 times and stops at the
    // first picture in which the bar is no longer full.
    bool fell = false;
    for (int i = 0; i < 100 && ! fell; ++i)
    {
        velktest::dispatchMessages(50);
        fell = barPixels(render(ed), hiMeterX, col::hi) < 135;
    }
    EXPECT_TRUE(fell);
}

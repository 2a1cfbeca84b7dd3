/*
 * Builds the plug-in editor and its controls without opening a window, then checks layout, mouse
 * behaviour, needle movement and painted pixels. The editor tests create a processor, set
 * parameters or meter values on it where a case needs them, and only then construct the editor, so
 * that the controls start from that state and the processor outlives the editor that refers to it.
 * Child controls are found by type and order, and mouse events and timer ticks are delivered by
 * direct calls. The drawing tests need no processor: they paint one control into an image at scale
 * 1, so coordinates in the checks are plain pixels.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "PaintTools.h"
#include "TestHost.h"
#include "VuMeter.h"
#include "YorvLookAndFeel.h"
#include "vu/VuLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
using velktest::channelDistance;

// JUCE measures rotary angles clockwise from 12 o'clock and asserts that they lie from 0 to below
// 4 pi, so a full turn is added to -135 and +135 degrees. The sweep then runs from about 3.927 to
// 8.639, and its middle, 2 pi, points straight up.
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
constexpr float kStart = -2.3561945f + kTwoPi;
constexpr float kEnd = 2.3561945f + kTwoPi;

class YorvEditorTest : public ::testing::Test
{
protected:
    // Runs before each test, because components, fonts and the desktop's mouse source need JUCE to
    // be initialised.
    void SetUp() override { velktest::initialiseJuce(); }
};

// The index counts only children that cast to T, in the parent's child order, so sliders and
// toggle buttons are numbered separately. Adding or reordering controls of one type shifts these
// indices. The result is null when there are too few, which the callers assert on before use.
template <typename T>
T* childOf (juce::Component& parent, int index = 0)
{
    for (auto* child : parent.getChildren())
        if (auto* t = dynamic_cast<T*> (child))
            if (index-- == 0)
                return t;
    return nullptr;
}

// A synthetic event at the component's centre. The mouse-down position and time equal the current
// ones, so a slider sees a press without any drag distance and its value stays put.
juce::MouseEvent mouseAt (juce::Component& c, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> pos (c.getWidth() / 2.0f, c.getHeight() / 2.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, pos, now, clicks, false);
}

// A knob drawn by the look and feel into a transparent image of size x size.
juce::Image drawKnob (int size, double interval)
{
    YorvLookAndFeel lnf;
    juce::Slider slider;
    // The interval selects the style under test: the knob test passes 0.1 for a continuous knob
    // and 1.0 for a stepped selector. Only the position 0.5 given to the draw call places the
    // pointer, not the slider's own value.
    slider.setRange (0.0, 100.0, interval);
    juce::Image img (juce::Image::ARGB, size, size, true);
    juce::Graphics g (img);
    lnf.drawRotarySlider (g, 0, 0, size, size, 0.5f, kStart, kEnd, slider);
    return img;
}

// The text selects the drawing: an empty string gives the lever and "LIVE" gives the pill. Hover
// and pressed flags are both false, so only the toggle state changes the picture.
juce::Image drawSwitch (const juce::String& text, bool on, int w, int h)
{
    YorvLookAndFeel lnf;
    juce::ToggleButton button (text);
    button.setSize (w, h);
    button.setToggleState (on, juce::dontSendNotification);
    juce::Image img (juce::Image::ARGB, w, h, true);
    juce::Graphics g (img);
    lnf.drawToggleButton (g, button, false, false);
    return img;
}

// Sets the needle level directly, without an editor or its timer, at the size the meter has in the
// editor.
juce::Image drawMeter (float level, bool gainReduction)
{
    VuMeter vu;
    vu.setSize (260, 152);
    vu.level = level;
    vu.gainReduction = gainReduction;
    return vu.createComponentSnapshot (vu.getLocalBounds(), true, 1.0f);
}

// Leftmost and rightmost columns within x0..x1 and y0..y1 holding a mostly opaque pixel
// close to the colour.
juce::Range<int> extentOf (const juce::Image& img, juce::Colour colour, int x0, int x1, int y0, int y1,
                           int tolerance = 40)
{
    // Starts as an inverted range. With no matching pixel, left stays above right and juce::Range
    // pulls the end up to the start, so the length is 0. The bounds of the search are inclusive,
    // and the length is right minus left.
    int left = x1 + 1, right = x0 - 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (channelDistance (img.getPixelAt (x, y), colour) <= tolerance && img.getPixelAt (x, y).getAlpha() > 0x80)
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    return { left, right };
}

// Closest colour distance in the 3 x 3 pixels around a point.
int nearest (const juce::Image& img, juce::Point<float> p, juce::Colour colour)
{
    // The 3 x 3 search absorbs rounding of the point and antialiasing of thin lines, which could
    // make a single probed pixel miss the stroke.
    int best = 1000;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::min (best, channelDistance (img.getPixelAt (juce::roundToInt (p.x) + dx, juce::roundToInt (p.y) + dy), colour));
    return best;
}
} // namespace

TEST_F (YorvEditorTest, RendersThePanelHeadless)
{
    YorvLevelerProcessor proc;
    // createEditor hands over ownership. The pointer is declared after the processor and is
    // therefore destroyed before it.
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (proc.createEditor());
    ASSERT_NE (dynamic_cast<YorvLevelerEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 780);
    EXPECT_EQ (editor->getHeight(), 340);

    const auto img = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // Lamp, always lit, at (W - 52, H - 34).
    EXPECT_LE (channelDistance (img.getPixelAt (728, 306), juce::Colour (0xffff7a1a)), 2);
    // Screw head: light upper left, dark lower right.
    EXPECT_GT (img.getPixelAt (16, 16).getBrightness(), img.getPixelAt (24, 24).getBrightness());
    // The meter's bezel.
    EXPECT_LE (channelDistance (img.getPixelAt (262, 120), juce::Colour (0xff141414)), 2);
}

TEST_F (YorvEditorTest, ControlsLayoutAndKnobSetup)
{
    YorvLevelerProcessor proc;
    YorvLevelerEditor editor (proc);

    auto* gain = childOf<juce::Slider> (editor, 0);
    auto* peak = childOf<juce::Slider> (editor, 1);
    auto* emphasis = childOf<juce::Slider> (editor, 2);
    auto* meter = childOf<juce::Slider> (editor, 3);
    auto* limit = childOf<juce::ToggleButton> (editor, 0);
    auto* live = childOf<juce::ToggleButton> (editor, 1);
    auto* vu = childOf<VuMeter> (editor);
    ASSERT_TRUE (gain && peak && emphasis && meter && limit && live && vu);

    EXPECT_EQ (gain->getBounds(), juce::Rectangle<int> (36, 62, 200, 200));
    EXPECT_EQ (peak->getBounds(), juce::Rectangle<int> (544, 62, 200, 200));
    EXPECT_EQ (vu->getBounds(), juce::Rectangle<int> (260, 66, 260, 152));
    EXPECT_EQ (emphasis->getBounds(), juce::Rectangle<int> (262, 254, 52, 52));
    EXPECT_EQ (limit->getBounds(), juce::Rectangle<int> (368, 240, 44, 80));
    EXPECT_EQ (live->getBounds(), juce::Rectangle<int> (42, 294, 104, 28));
    EXPECT_EQ (meter->getBounds(), juce::Rectangle<int> (466, 256, 52, 52));
    EXPECT_EQ (limit->getButtonText(), "");
    EXPECT_EQ (live->getButtonText(), "LIVE");

    // The spans are in radians: 4.712389 is 270 degrees for the continuous knobs and 2.1991148 is
    // 126 degrees for the meter selector.
    struct Row { juce::Slider* knob; double value; double interval; float span; };
    const Row rows[] = { { gain, 50.0, 0.1, 4.712389f }, { peak, 30.0, 0.1, 4.712389f },
                         { emphasis, 0.0, 0.1, 4.712389f }, { meter, 0.0, 1.0, 2.1991148f } };
    for (const auto& r : rows)
    {
        const auto rp = r.knob->getRotaryParameters();
        // These two limits are JUCE's own for rotary angles. For the meter selector the ends are 2
        // pi minus and plus 1.0996, about 5.184 and 7.383, which add up to 4 pi as the symmetry
        // check below requires.
        EXPECT_GE (rp.startAngleRadians, 0.0f);
        EXPECT_LT (rp.endAngleRadians, 2.0f * kTwoPi);
        EXPECT_NEAR (rp.endAngleRadians - rp.startAngleRadians, r.span, 1e-5f);
        EXPECT_NEAR (rp.startAngleRadians + rp.endAngleRadians, 2.0f * kTwoPi, 1e-5f) << "symmetric about 12 o'clock";
        EXPECT_TRUE (rp.stopAtEnd);
        EXPECT_EQ (r.knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_DOUBLE_EQ (r.knob->getDoubleClickReturnValue(), r.value);
        EXPECT_DOUBLE_EQ (r.knob->getValue(), r.value);
        EXPECT_NEAR (r.knob->getInterval(), r.interval, 1e-6);
    }

    // Double-click returns a moved knob to its default.
    gain->setValue (80.0);
    gain->mouseDoubleClick (mouseAt (*gain, 2));
    EXPECT_DOUBLE_EQ (gain->getValue(), 50.0);
}

TEST_F (YorvEditorTest, DragBubbleShowsTheValueText)
{
    YorvLevelerProcessor proc;
    // Set before the editor exists, so the slider already holds 75 when it is first read.
    velktest::setParam (proc, "gain", 75.0f);
    YorvLevelerEditor editor (proc);
    auto* gain = childOf<juce::Slider> (editor, 0);
    auto* meter = childOf<juce::Slider> (editor, 3);
    ASSERT_TRUE (gain && meter);

    // Each knob step away from 50 is worth 0.6 dB, so 75 reads (75 - 50) * 0.6 = 15 dB.
    const juce::String text = "75.0  (15.0 dB)";
    EXPECT_EQ (gain->getTextFromValue (gain->getValue()), text);

    // A press alone brings up the bubble. The slider owns it and deletes it on release, so
    // everything read through this pointer has to come before mouseUp.
    gain->mouseDown (mouseAt (*gain));
    auto* bubble = gain->getCurrentPopupDisplay();
    ASSERT_NE (bubble, nullptr);
    EXPECT_EQ (bubble->getParentComponent(), &editor);
    EXPECT_TRUE (bubble->isVisible());
    // The bubble is sized to its text: the pop-up font's width plus 18, plus 15 on each
    // side for the distance to the knob.
    const int textWidth = gain->getLookAndFeel().getSliderPopupFont (*gain).getStringWidth (text);
    EXPECT_NEAR (bubble->getWidth(), textWidth + 18 + 30, 1);
    gain->mouseUp (mouseAt (*gain));
    EXPECT_EQ (gain->getCurrentPopupDisplay(), nullptr);

    // The stepped selector shows none.
    meter->mouseDown (mouseAt (*meter));
    EXPECT_EQ (meter->getCurrentPopupDisplay(), nullptr);
    meter->mouseUp (mouseAt (*meter));
}

TEST_F (YorvEditorTest, NeedleStartsFromTheMeterMode)
{
    struct Row { float meter; float level; bool gainReduction; };
    const Row rows[] = { { 0.0f, 0.0f, true }, { 1.0f, -20.0f, false }, { 2.0f, -20.0f, false } };
    // No timer tick runs in this loop, so the level is the starting position and not a point on
    // the needle's way. That is why it can be compared exactly.
    for (const auto& r : rows)
    {
        YorvLevelerProcessor proc;
        velktest::setParam (proc, "meter", r.meter);
        YorvLevelerEditor editor (proc);
        auto* vu = childOf<VuMeter> (editor);
        ASSERT_NE (vu, nullptr);
        EXPECT_EQ (vu->level, r.level) << r.meter;
        EXPECT_EQ (vu->gainReduction, r.gainReduction) << r.meter;
        EXPECT_EQ (editor.getNeedleDb(), r.level);
    }
}

TEST_F (YorvEditorTest, NeedleTargetsPerMode)
{
    // The reduction is stored as a positive number and shown as a negative needle level. The
    // output modes add an offset to outDb: -18 + 18 = 0 for mode 1, -18 + 12 = -6 for mode 2.
    struct Row { float meter; float grDb; float outDb; float settles; };
    const Row rows[] = {
        { 0.0f, 0.0f, -50.0f, 0.0f },    // no reduction rests at 0
        { 0.0f, 6.0f, -50.0f, -6.0f },
        { 0.0f, 30.0f, -50.0f, -24.0f }, // held at the target floor
        { 1.0f, 0.0f, -18.0f, 0.0f },    // "Output +4": 0 at -18 dBFS mean square
        { 2.0f, 0.0f, -18.0f, -6.0f },   // "Output +10": 0 at -12 dBFS
    };
    for (const auto& r : rows)
    {
        YorvLevelerProcessor proc;
        velktest::setParam (proc, "meter", r.meter);
        proc.grDb.store (r.grDb);
        proc.outDb.store (r.outDb);
        YorvLevelerEditor editor (proc);
        auto* vu = childOf<VuMeter> (editor);
        const float start = editor.getNeedleDb();
        editor.timerCallback();
        // One tick must equal one vuStep from the starting level. In the 30 dB row the step is
        // aimed at -30 although the needle comes to rest at -24, hence the special case.
        EXPECT_FLOAT_EQ (editor.getNeedleDb(), velk::vuStep (start, r.settles == -24.0f ? -30.0f : r.settles));
        // Sixty more ticks by hand bring the needle to rest without waiting for a real timer.
        for (int i = 0; i < 60; ++i)
            editor.timerCallback();
        EXPECT_NEAR (editor.getNeedleDb(), r.settles, 0.01f) << r.meter << " " << r.grDb;
        EXPECT_EQ (vu->level, editor.getNeedleDb());
        EXPECT_EQ (vu->gainReduction, r.meter == 0.0f);
    }
}

TEST_F (YorvEditorTest, KnobBodiesAndScale)
{
    // Width 108 gives r = 50 (small knob), 109 gives r = 50.5 (large, with the 0..100 scale).
    // The first tick, at the start angle (lower left), spans 0.8r to 0.88r.
    auto tickPixel = [] (const juce::Image& img, float r) {
        const float c = img.getWidth() / 2.0f;
        // With angles clockwise from the top, x takes the sine and y the negated cosine. For r =
        // 50 and a centre of 54 the probe lies 42 px out at 225 degrees, at about (24, 84). The
        // factor 0.84 is the middle of the tick.
        const float a = kStart;
        return img.getPixelAt (juce::roundToInt (c + 0.84f * r * std::sin (a)), juce::roundToInt (c - 0.84f * r * std::cos (a)));
    };
    const auto small = drawKnob (108, 0.1);
    const auto large = drawKnob (109, 0.1);
    EXPECT_EQ (tickPixel (small, 50.0f).getAlpha(), 0);
    EXPECT_GT (tickPixel (large, 50.5f).getAlpha(), 0x80);
    EXPECT_LE (channelDistance (tickPixel (large, 50.5f), juce::Colour (0xff1d1c1a)), 40);

    // Small bodies: 0.72r when continuous, 0.66r for the stepped selector (interval 1).
    auto leftEdge = [] (const juce::Image& img) {
        // The probe is 35 px left of the centre, between the stepped body's edge at 33 px and the
        // continuous body's edge at 36 px, so its alpha tells the two apart.
        const int c = img.getWidth() / 2;
        return img.getPixelAt (c - 35, c).getAlpha(); // 0.70r from the centre, r = 50
    };
    EXPECT_GT (leftEdge (drawKnob (108, 0.1)), 0x80);
    EXPECT_EQ (leftEdge (drawKnob (108, 1.0)), 0);
}

TEST_F (YorvEditorTest, LeverAndLivePill)
{
    // Lever: the ball sits 30 px above the centre when on, below when off; no text.
    const auto on = drawSwitch ({}, true, 44, 80);
    const auto off = drawSwitch ({}, false, 44, 80);
    EXPECT_GT (on.getPixelAt (22, 10).getAlpha(), 0x80);
    EXPECT_EQ (on.getPixelAt (22, 70).getAlpha(), 0);
    EXPECT_EQ (off.getPixelAt (22, 10).getAlpha(), 0);
    EXPECT_GT (off.getPixelAt (22, 70).getAlpha(), 0x80);

    // LIVE pill: red lamp and the longer "LIVE  0 ms" text only when on.
    const auto liveOn = drawSwitch ("LIVE", true, 104, 28);
    const auto liveOff = drawSwitch ("LIVE", false, 104, 28);
    const juce::Colour red (0xffd2461f);
    EXPECT_LE (channelDistance (liveOn.getPixelAt (18, 14), red), 2);
    EXPECT_GT (channelDistance (liveOff.getPixelAt (18, 14), red), 60);
    // The search starts at column 24 to leave out the lamp probed at column 18, which has the same
    // red as the lit text.
    const auto onText = extentOf (liveOn, red, 24, 96, 8, 20);
    const auto offText = extentOf (liveOff, juce::Colour (0xff4a4844), 24, 96, 8, 20);
    EXPECT_GT (onText.getLength(), offText.getLength() + 15);
}

TEST_F (YorvEditorTest, VuFaceCaptionMinorTicksAndNeedle)
{
    // In the editor's 260 x 152 meter: pivot (130, 186.4), R = 131.1.
    const float cx = 130.0f, py = 186.4f, R = 131.1f;
    // Turns a scale radius and a level into image coordinates: vuAngle gives the angle from the
    // vertical, and the pivot lies below the image, since 186.4 exceeds the height of 152.
    auto point = [&] (float radius, float db) {
        const float a = velk::vuAngle (db);
        return juce::Point<float> (cx + radius * std::sin (a), py - radius * std::cos (a));
    };
    auto pixel = [&] (const juce::Image& img, float radius, float db) {
        const auto p = point (radius, db);
        return img.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    };
    const juce::Colour ink (0xff1d1c1a);

    const auto gr = drawMeter (-20.0f, true);
    const auto out = drawMeter (-20.0f, false);
    for (float minor : { -19.0f, -16.0f, -13.0f })
        EXPECT_LT (nearest (gr, point (R + 3.5f, minor), ink), 90) << minor;
    // -17.5 lies midway between the ticks at -19 and -16, so bare face is expected. The gap
    // between the limits 90 and 120 keeps the two outcomes apart.
    EXPECT_GT (nearest (gr, point (R + 3.5f, -17.5f), ink), 120);

    // "GAIN REDUCTION" is wider than "OUTPUT" (caption row 7 + 0.48 fh + 24 .. + 14).
    const juce::Colour inkSoft (0xff4a4844);
    // 31 is 7 + 24, and 138 is the height of 152 less 7 at top and bottom. The sum 97.24 is cut to
    // 97, so rows 100 to 108 are searched.
    const int caption = static_cast<int> (31.0f + 0.48f * 138.0f);
    EXPECT_GT (extentOf (gr, inkSoft, 7, 252, caption + 3, caption + 11, 30).getLength(),
               extentOf (out, inkSoft, 7, 252, caption + 3, caption + 11, 30).getLength() + 15);

    // Level 0 puts the needle on the 0 mark.
    const auto zero = drawMeter (0.0f, true);
    // The same pixel is dark with the needle at 0 and light with it at -20, which shows that the
    // needle darkens it and not the printed scale.
    EXPECT_LT (pixel (zero, R - 30.0f, 0.0f).getBrightness(), 0.25f);
    EXPECT_GT (pixel (gr, R - 30.0f, 0.0f).getBrightness(), 0.5f);
}

/*
 * Builds a processor with its editor and checks what a user would see, from panel pixels to lit
 * buttons and needle. Values go in through the parameters or the processor's grDb and outDb. A
 * direct call to timerCallback then carries them to the screen, and the test reads button states,
 * the meter's level or a snapshot. Clicks take the opposite path, from onClick to the parameter.
 * The last two tests leave the editor out: one checks a colour function, the other paints a meter
 * on its own into an image.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "RuxoVu.h"

#include "PaintTools.h"
#include "TestHost.h"
#include "vu/VuLaw.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using velktest::childrenOf;

// The text must match exactly and the first hit wins. Null means there is no such button, which
// litButtons counts as not lit.
juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* b : childrenOf<juce::TextButton> (parent))
        if (b->getButtonText() == text)
            return b;
    return nullptr;
}

// Returns positions in texts, not button pointers, so comparing with { 3 } proves both that the
// fourth button is lit and that its neighbours are dark.
std::vector<int> litButtons (juce::Component& parent, const std::vector<juce::String>& texts)
{
    std::vector<int> lit;
    for (size_t i = 0; i < texts.size(); ++i)
        if (auto* b = buttonWithText (parent, texts[i]); b != nullptr && b->getToggleState())
            lit.push_back (static_cast<int> (i));
    return lit;
}

// The order matters: a label's index is the parameter value it stands for, so "ALL" is ratio 4 and
// "OFF" is meter 3.
const std::vector<juce::String> kRatio { "4", "8", "12", "20", "ALL" };
const std::vector<juce::String> kMeter { "GR", "+8", "+4", "OFF" };

class RuxoEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velktest::initialiseJuce();
        proc = std::make_unique<RuxoProcessor>();
        // The cast gives null if the processor returns another editor type. The fatal assertion
        // below then keeps the test body from running on a null editor.
        editor.reset (dynamic_cast<RuxoEditor*> (proc->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // The editor goes first because a JUCE editor refers to its processor and reports to it while
    // being destroyed. The member order below gives the same sequence when the fixture itself is
    // destroyed.
    void TearDown() override
    {
        editor.reset();
        proc.reset();
    }

    // Finds the meter by type. at (0) throws if there is none, so a missing meter fails the test
    // instead of reading past the end.
    RuxoVu& vu() { return *childrenOf<RuxoVu> (*editor).at (0); }

    std::unique_ptr<RuxoProcessor> proc;
    std::unique_ptr<RuxoEditor> editor;
};

} // namespace

// Headless render: the panel is brushed grey, the meter face cream.
TEST_F (RuxoEditorTest, RendersHeadless)
{
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 440);
    // Scale 1.0 makes one image pixel equal one layout pixel, so the probe points below can be
    // given in editor coordinates.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 440);

    // Grey has nearly equal red and blue, while cream has clearly more red than blue. Comparing
    // channels leaves room for texture and shading that an exact colour would not.
    const auto metal = image.getPixelAt (450, 60);
    EXPECT_LT (std::abs (metal.getRed() - metal.getBlue()), 12);
    const auto face = image.getPixelAt (400, 180);
    EXPECT_GT (face.getRed() - face.getBlue(), 20);
    EXPECT_GT (face.getRed(), 180);

    // A lit LIVE switch and a different ratio still draw.
    velktest::setParam (*proc, "live", 1.0f);
    velktest::setParam (*proc, "ratio", 4.0f);
    // Called by hand so that the new values reach the controls without waiting for a real timer.
    editor->timerCallback();
    EXPECT_FALSE (editor->createComponentSnapshot (editor->getLocalBounds()).isNull());
}

TEST_F (RuxoEditorTest, KnobsAndLayout)
{
    const auto sliders = childrenOf<juce::Slider> (*editor);
    ASSERT_EQ (sliders.size(), 5u);
    struct Case
    {
        juce::Rectangle<int> bounds;
        double reset;
        const char* name;
    };
    // Listed in the order in which childrenOf returns the sliders, as the loop pairs them by
    // index. The resets 10, 0, 3, 7 and 100 equal the defaults of input, output, attack, release
    // and mix, so a double click restores the default.
    const Case cases[] = { { { 40, 84, 170, 170 }, 10.0, "" },   { { 690, 84, 170, 170 }, 0.0, "" },
                           { { 40, 300, 120, 112 }, 3.0, "seven" }, { { 172, 300, 120, 112 }, 7.0, "seven" },
                           { { 768, 300, 104, 112 }, 100.0, "" } };
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (sliders[i]->getBounds(), cases[i].bounds);
        EXPECT_TRUE (sliders[i]->isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (sliders[i]->getDoubleClickReturnValue(), cases[i].reset);
        EXPECT_EQ (sliders[i]->getName(), cases[i].name);
        const auto rotary = sliders[i]->getRotaryParameters();
        // The sweep is 4.712389 rad, or 270 degrees. The start is compared by its sine because the
        // same direction may be stored a full turn later: -2.3561945 and 3.9269908 both give
        // -0.7071.
        EXPECT_NEAR (rotary.endAngleRadians - rotary.startAngleRadians, 2.0 * 2.3561945, 1e-5);
        EXPECT_NEAR (std::sin (rotary.startAngleRadians), std::sin (-2.3561945), 1e-5);
    }
    EXPECT_EQ (buttonWithText (*editor, "ALL")->getBounds(), juce::Rectangle<int> (484, 330, 56, 34));
    EXPECT_EQ (buttonWithText (*editor, "OFF")->getBounds(), juce::Rectangle<int> (704, 330, 44, 34));
    EXPECT_EQ (vu().getBounds(), juce::Rectangle<int> (290, 76, 320, 170));
}

// Host automation reaches the buttons at the next tick; a click lights its
// button at once and sets the parameter.
TEST_F (RuxoEditorTest, ChoiceButtonsFollowParameters)
{
    EXPECT_EQ (litButtons (*editor, kRatio), std::vector<int> { 0 });
    EXPECT_EQ (litButtons (*editor, kMeter), std::vector<int> { 0 });

    velktest::setParam (*proc, "ratio", 3.0f);
    velktest::setParam (*proc, "meter", 2.0f);
    editor->timerCallback();
    EXPECT_EQ (litButtons (*editor, kRatio), std::vector<int> { 3 });
    EXPECT_EQ (litButtons (*editor, kMeter), std::vector<int> { 2 });

    // Runs the click handler directly. There is no tick before the check, so the handler itself
    // must move the light.
    buttonWithText (*editor, "ALL")->onClick();
    EXPECT_EQ (velktest::getParam (*proc, "ratio"), 4.0f);
    EXPECT_EQ (litButtons (*editor, kRatio), std::vector<int> { 4 });

    buttonWithText (*editor, "ALL")->onClick(); // again: unchanged
    EXPECT_EQ (litButtons (*editor, kRatio), std::vector<int> { 4 });

    buttonWithText (*editor, "OFF")->onClick();
    EXPECT_EQ (velktest::getParam (*proc, "meter"), 3.0f);
    EXPECT_EQ (litButtons (*editor, kMeter), std::vector<int> { 3 });
}

// The needle aims at -GR, output + 10 (+8) or output + 14 (+4); while OFF it
// drifts toward 0 dB unseen.
TEST_F (RuxoEditorTest, NeedleTargets)
{
    struct Case
    {
        float meter, gr, out, expected;
    };
    // The cases share one editor, so each needle starts where the last case left it. The OFF case
    // follows one ending at -6, which makes its rise to 0 visible. A reduction of 20 in output
    // modes shows that it is ignored there: -14 + 14 gives 0 and -20 + 14 gives -6.
    const Case cases[] = { { 0.0f, 6.0f, -100.0f, -6.0f }, { 0.0f, 0.0f, -100.0f, 0.0f },
                           { 1.0f, 20.0f, -10.0f, 0.0f },  { 2.0f, 20.0f, -14.0f, 0.0f },
                           { 2.0f, 0.0f, -20.0f, -6.0f },  { 3.0f, 20.0f, -50.0f, 0.0f } };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.meter);
        velktest::setParam (*proc, "meter", tc.meter);
        proc->grDb.store (tc.gr);
        proc->outDb.store (tc.out);
        // At 40 % of the remaining distance per tick, 60 ticks leave about 5e-14 of it, far inside
        // the 0.01 dB tolerance.
        for (int k = 0; k < 60; ++k)
            editor->timerCallback();
        EXPECT_NEAR (vu().level, tc.expected, 0.01f);
        EXPECT_EQ (vu().mode, static_cast<int> (tc.meter));
    }
}

// A new editor starts its needle at 0 dB.
TEST_F (RuxoEditorTest, ReopenedNeedleStartsAtZero)
{
    proc->grDb.store (12.0f);
    for (int k = 0; k < 30; ++k)
        editor->timerCallback();
    // Makes sure the old needle is well away from 0, otherwise a level carried over to the new
    // editor could go unnoticed.
    ASSERT_LT (vu().level, -10.0f);
    editor.reset (dynamic_cast<RuxoEditor*> (proc->createEditor()));
    editor->timerCallback();
    // One step from 0 toward -12 dB goes from 1 to 0.251 + 0.6 * 0.749 = 0.700 in linear terms,
    // about -3.1 dB. An inherited level would still be below -10.
    EXPECT_NEAR (vu().level, velk::vuStep (0.0f, -12.0f), 1e-5f);
}

TEST (RuxoLookAndFeel, LitSwitchBodies)
{
    // The input colours are opaque, yet the expected bodies have alpha 0x9f, about 62 %, so what
    // lies behind them shows through.
    EXPECT_EQ (RuxoLookAndFeel::litBody (juce::Colour (0xffcf3727)).getARGB(), 0x9fe1d2d3u);
    EXPECT_EQ (RuxoLookAndFeel::litBody (juce::Colour (0xff1fa855)).getARGB(), 0x9fcdded8u);
}

// The needle stands at vuAngle of its level, drawn as +4 dB above that; while
// OFF it rests on its stop at the -25 dB angle whatever the level. Probed on
// the needle 120 px from the pivot (160, 208.2) of a 320 x 170 meter.
TEST (RuxoVuFace, NeedleAngle)
{
    velktest::initialiseJuce();
    struct Case
    {
        int mode;
        float level;
        float angle;
    };
    const Case cases[] = { { 0, 0.0f, 0.285206497f },   { 0, -10.0f, velk::vuAngle (-10.0f) },
                           { 1, 12.0f, velk::vuAngle (4.0f) }, { 3, 0.0f, -0.819158316f },
                           { 3, -10.0f, -0.819158316f } };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << tc.mode << " level " << tc.level);
        RuxoVu meter;
        meter.setBounds (0, 0, 320, 170);
        meter.mode = tc.mode;
        meter.level = tc.level;
        juce::Image image (juce::Image::ARGB, 320, 170, true);
        {
            // The inner block ends the Graphics object before the pixels are read, so that the
            // drawing is complete.
            juce::Graphics g (image);
            meter.paint (g);
        }
        auto darkestNear = [&image] (float angle)
        {
            // Angle 0 points straight up and positive angles lean right. For 0.2852 the probe
            // lands at x = 160 + 33.8 = 194 and y = 208.2 - 115.2 = 93. The pivot itself lies
            // below the 170 px high image.
            const int x = static_cast<int> (std::lround (160.0 + 120.0 * std::sin (angle)));
            const int y = static_cast<int> (std::lround (208.2 - 120.0 * std::cos (angle)));
            float darkest = 1.0f;
            // Takes the darkest of 3 x 3 pixels, since rounding and antialiasing can put the
            // needle's core one pixel away.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    darkest = juce::jmin (darkest, image.getPixelAt (x + dx, y + dy).getBrightness());
            return darkest;
        };
        EXPECT_LT (darkestNear (tc.angle), 0.3f);
        // Nothing dark where the needle would stand on the other side.
        EXPECT_GT (darkestNear (tc.angle > 0.0f ? -0.6f : 0.6f), 0.7f);
    }
}

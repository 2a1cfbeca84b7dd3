/*
 * Checks the editor's layout, its meter movement, its text line and its painted picture. Tests put
 * peaks straight into the processor, call timerCallback as the clock and read the shown values or
 * a rendered image, so timing is counted in ticks, not in real time. The LED and text rules are
 * static functions and are tested without waiting for a tick. The fixture gives each test a new
 * processor and editor.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class SturlEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velktest::initialiseJuce();
        proc = std::make_unique<SturlProcessor>();
        // A null result of the cast stops the test at the assertion below, before the body uses
        // the editor.
        editor.reset (dynamic_cast<SturlEditor*> (proc->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor refers to the processor, so it has to be destroyed first.
        editor.reset();
        proc.reset();
    }

    std::unique_ptr<SturlProcessor> proc;
    std::unique_ptr<SturlEditor> editor;
};

using Led = SturlEditor::Led;
} // namespace

TEST_F (SturlEditorTest, LayoutAndDialResets)
{
    EXPECT_EQ (editor->getWidth(), 1060);
    EXPECT_EQ (editor->getHeight(), 450);
    EXPECT_EQ (editor->getRatioSelector().getBounds(), juce::Rectangle<int> (608, 112, 126, 300));
    EXPECT_EQ (editor->getColourSelector().getBounds(), juce::Rectangle<int> (770, 112, 148, 102));
    const char* dials[] = { "input", "attack", "release", "output", "mix" };
    for (int i = 0; i < 5; ++i)
    {
        auto* s = editor->knobFor (dials[i]);
        ASSERT_NE (s, nullptr);
        // The dials touch without gaps: each is 108 px wide and starts 108 px after the last, at x
        // = 36, 144, 252, 360 and 468.
        EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (36 + 108 * i, 128, 108, 118));
        // Mix, the last dial, returns to 100 and the others to 5.
        EXPECT_EQ (s->getDoubleClickReturnValue(), i == 4 ? 100.0 : 5.0);
    }
    EXPECT_EQ (editor->toggleFor ("band")->getBounds(), juce::Rectangle<int> (770, 318, 148, 32));
    EXPECT_EQ (editor->toggleFor ("brit")->findColour (juce::ToggleButton::tickColourId), col::accent);

    // Eight rows 37.5 px apart.
    auto& ratio = editor->getRatioSelector();
    // 37 and 38 lie on either side of the first row border at 37.5, and 299 is the last pixel of
    // the 300 px high selector.
    EXPECT_EQ (ratio.rowAt (37), 0);
    EXPECT_EQ (ratio.rowAt (38), 1);
    EXPECT_EQ (ratio.rowAt (299), 7);
    EXPECT_EQ (ratio.selected, 4);
}

TEST (SturlGrRow, LedThresholdsAndPeak)
{
    // An LED lights from its threshold upward, 0.5 for the first. Lit takes precedence over peak
    // when both values reach it.
    EXPECT_EQ (SturlEditor::ledState (0, 0.5f, 0.5f), Led::lit);
    EXPECT_EQ (SturlEditor::ledState (0, 0.49f, 0.0f), Led::off);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (SturlEditor::ledState (i, 19.5f, 19.5f), Led::lit) << i;

    // Shown 7.5 with a 10 dB hold: LEDs up to "8" lit, "10" the peak, the rest off.
    const Led expected[] = { Led::lit, Led::lit, Led::lit, Led::lit, Led::lit, Led::lit,
                             Led::lit, Led::peak, Led::off, Led::off, Led::off, Led::off };
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (SturlEditor::ledState (i, 7.5f, 10.0f), expected[i]) << i;
    // A hold above the scale stays visible on the last LED instead of disappearing.
    EXPECT_EQ (SturlEditor::ledState (11, 0.0f, 30.0f), Led::peak);
}

// One tick of 10 dB, then none: the reduction falls by a quarter of the
// distance per tick, the peak holds 45 ticks and then falls 0.4 dB per tick.
TEST_F (SturlEditorTest, GainReductionBallisticsAndHold)
{
    proc->grPeak = 10.0f;
    editor->timerCallback();
    // The first tick takes the new peak without smoothing. Nothing is stored again before the
    // second tick, which therefore falls toward 0: 10 - 10 / 4 = 7.5.
    EXPECT_EQ (editor->shownGr(), 10.0f);
    EXPECT_EQ (editor->heldGr(), 10.0f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->shownGr(), 7.5f);
    // With the tick above these make 45 ticks after the peak, the last at which the hold still
    // stands. The next one starts the fall: 9.6, then 9.2.
    for (int i = 0; i < 44; ++i)
        editor->timerCallback();
    EXPECT_EQ (editor->heldGr(), 10.0f);
    editor->timerCallback();
    EXPECT_NEAR (editor->heldGr(), 9.6f, 1e-5f);
    editor->timerCallback();
    EXPECT_NEAR (editor->heldGr(), 9.2f, 1e-5f);

    // Drive: rises at once, falls by 10 % a tick; levels fall 1.2 dB a tick.
    proc->drivePeak = 2.0f;
    proc->outPeakL = 1.0f;
    editor->timerCallback();
    EXPECT_EQ (editor->shownDrive(), 2.0f);
    // A linear peak of 1.0 is 0 dB and is shown at once. Level 0 receives no signal in this test
    // and stays at its -100 floor.
    EXPECT_EQ (editor->shownLevels()[2], 0.0f);
    editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->shownDrive(), 1.8f);
    EXPECT_FLOAT_EQ (editor->shownLevels()[2], -1.2f);
    EXPECT_EQ (editor->shownLevels()[0], -100.0f);
}

TEST_F (SturlEditorTest, BritDimsTheRatioSelectorAndTheLawLine)
{
    EXPECT_FALSE (editor->getRatioSelector().dimmed);
    velktest::setParam (*proc, "brit", 1.0f);
    // The parameter alone does not change the selector; the tick passes it on.
    editor->timerCallback();
    EXPECT_TRUE (editor->getRatioSelector().dimmed);
    velktest::setParam (*proc, "brit", 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (editor->getRatioSelector().dimmed);

    sturl::Params p;
    p.audiohp = true;
    // With ratio and colour at their defaults the line reads 6:1 and CLEAN, and the high-pass adds
    // its suffix.
    EXPECT_EQ (SturlEditor::lawHeader (p), "6:1   /   CLEAN  +  AUDIO HP");
    p.audiohp = false;
    p.ratio = 5;
    p.colour = 1;
    EXPECT_EQ (SturlEditor::lawHeader (p), "10:1 YORV   /   DIST 2");
    EXPECT_EQ (SturlEditor::lawDescription (p), "Yorv-style: fast first return, long smooth tail");
    p.brit = true;
    // Colour 9 is outside the known names and leaves the text after the slash empty instead of
    // failing. Ratio is still 5 here, so BRIT replaces the ratio's name and description.
    p.colour = 9;
    EXPECT_EQ (SturlEditor::lawHeader (p), "BRIT   /   ");
    EXPECT_EQ (SturlEditor::lawDescription (p), "Hard limiting that relaxes on big peaks: aggressive, punchy");
    p.brit = false;
    // Ratio 12 is past the eight rows of the selector and reads as NUKE.
    p.ratio = 12;
    EXPECT_EQ (SturlEditor::lawHeader (p), "NUKE   /   ");
    EXPECT_EQ (SturlEditor::lawDescription (p), "Brick wall with a constant-speed release");
}

// Rest state and lit state, checked on the picture.
TEST_F (SturlEditorTest, SnapshotLedsLampsAndBars)
{
    // The same kinds of spots are probed before and after the peaks are set, so a colour found
    // later must come from the meters and not from the background.
    auto rest = velktest::render (*editor);
    EXPECT_TRUE (velktest::colourNear (rest.getPixelAt (44 + 20, 299), 0xff4a4f56, 6));   // first LED off
    EXPECT_TRUE (velktest::colourNear (rest.getPixelAt (50, 358), col::ledOff, 6));      // WARM lamp off
    EXPECT_TRUE (velktest::colourNear (rest.getPixelAt (956, 300), col::well, 6));       // empty input well

    proc->grPeak = 10.0f;
    proc->drivePeak = 1.2f;  // Clean: WARM from 1.1, RED LINE from 2.0
    proc->inPeakL = 2.0f;
    editor->timerCallback();
    auto lit = velktest::render (*editor);
    EXPECT_TRUE (velktest::colourNear (lit.getPixelAt (44 + 20, 299), col::green, 6));
    // LEDs are 43 px apart, so index 7 is probed at x = 44 + 301 + 20 = 365. A reduction of 10 dB
    // lights it and leaves index 8 dark.
    EXPECT_TRUE (velktest::colourNear (lit.getPixelAt (44 + 7 * 43 + 20, 299), col::amber, 6));  // "10"
    EXPECT_TRUE (velktest::colourNear (lit.getPixelAt (44 + 8 * 43 + 20, 299), 0xff4a4f56, 6));
    EXPECT_TRUE (velktest::colourNear (lit.getPixelAt (50, 358), col::amber, 6));
    // 1.2 is above the WARM limit but below RED LINE, so the second lamp must stay off.
    EXPECT_TRUE (velktest::colourNear (lit.getPixelAt (160, 358), col::ledOff, 6));
    // A peak of 2.0 is about +6 dB and fills the bar, so a point 2 px below its top is already
    // red.
    EXPECT_TRUE (velktest::colourNear (lit.getPixelAt (956, 126), col::red, 12));  // full bar from y = 124
}

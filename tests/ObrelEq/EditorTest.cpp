/*
 * Checks the Obrel editor against a real processor: geometry, the air selector, the response
 * curve, the level bars and rendered pixels. Parameter changes travel from the processor to the
 * editor, and a press on the selector travels back as a host gesture. Levels take another path: a
 * test writes the processor's peak fields and calls timerCallback by hand, which turns them into
 * the levels shown. The fixture gives each test its own processor and editor, while the last test
 * opens many editors on one processor as audio runs.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "AudioThread.h"
#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class ObrelEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velktest::initialiseJuce();
        proc = std::make_unique<ObrelProcessor>();
        editor.reset (dynamic_cast<ObrelEditor*> (proc->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor refers to its processor, so it has to be destroyed first.
        editor.reset();
        proc.reset();
    }

    std::unique_ptr<ObrelProcessor> proc;
    std::unique_ptr<ObrelEditor> editor;
};

// Counts host gestures on one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0, ends = 0, changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};

// Builds a single left click without a drag, in the component's own coordinates. The x position is
// fixed because rows depend on y alone.
juce::MouseEvent pressAt (juce::Component& c, int y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, { 10.0f, (float) y }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), { 10.0f, (float) y },
                             juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST_F (ObrelEditorTest, LayoutAndKnobs)
{
    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 510);
    EXPECT_EQ (editor->getDisplay().getBounds(), juce::Rectangle<int> (24, 80, 1032, 168));
    EXPECT_EQ (editor->getAirSelector().getBounds(), juce::Rectangle<int> (690, 296, 92, 178));

    struct Case
    {
        const char* id;
        juce::Rectangle<int> bounds;
        double zero;
    };
    // The last column is where 0 dB sits in the knob's travel. A band running from -4.5 to 15 dB
    // has it at 4.5 / 19.5, about 0.23; output is symmetric, so 0.5.
    const Case cases[] = { { "sub", { 44, 326, 120, 116 }, 4.5 / 19.5 },   { "f40", { 164, 326, 120, 116 }, 4.5 / 19.5 },
                           { "f160", { 284, 326, 120, 116 }, 4.5 / 19.5 }, { "f650", { 404, 326, 120, 116 }, 4.5 / 19.5 },
                           { "f2k5", { 524, 326, 120, 116 }, 4.5 / 19.5 }, { "airgain", { 788, 326, 118, 116 }, 0.0 },
                           { "output", { 938, 318, 108, 96 }, 0.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* s = editor->knobFor (c.id);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->getBounds(), c.bounds);
        EXPECT_DOUBLE_EQ ((double) s->getProperties()["zero"], c.zero);
        EXPECT_TRUE (s->isDoubleClickReturnEnabled());
        EXPECT_EQ (s->getDoubleClickReturnValue(), 0.0);
        const auto rotary = s->getRotaryParameters();
        EXPECT_NEAR (rotary.endAngleRadians - rotary.startAngleRadians, 2.0 * 2.3561945, 1e-5);
    }
    EXPECT_EQ (editor->knobFor ("airgain")->findColour (juce::Slider::rotarySliderFillColourId), col::air);
    EXPECT_EQ (editor->knobFor ("sub")->findColour (juce::Slider::rotarySliderFillColourId), col::accent);
    EXPECT_EQ (editor->toggleFor ("on")->getBounds(), juce::Rectangle<int> (840, 22, 80, 28));
    EXPECT_EQ (editor->toggleFor ("live")->getBounds(), juce::Rectangle<int> (928, 22, 124, 28));
    EXPECT_EQ (editor->toggleFor ("live")->findColour (juce::ToggleButton::tickColourId), col::green);
}

// Rows are H/n apart; a press picks the row under it, clamped to the list.
TEST_F (ObrelEditorTest, SelectorRowsAndGestures)
{
    auto& sel = editor->getAirSelector();
    struct Case
    {
        int y, row;
    };
    // Six rows share 178 px, about 29.67 px each, so y 29 is still row 0 and y 30 is row 1. The
    // press at y 100 below gives 3.37, row 3.
    for (auto c : { Case { 0, 0 }, Case { 29, 0 }, Case { 30, 1 }, Case { 177, 5 }, Case { -40, 0 }, Case { 500, 5 } })
        EXPECT_EQ (sel.rowAt (c.y), c.row) << c.y;

    auto* param = proc->apvts.getParameter ("air");
    GestureCounter counter;
    param->addListener (&counter);
    sel.mouseDown (pressAt (sel, 100));  // row 3
    EXPECT_EQ (velktest::getParam (*proc, "air"), 3.0f);
    EXPECT_EQ (sel.selected, 3);
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);

    sel.mouseDown (pressAt (sel, 100));  // the lit row: nothing reaches the host
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.changes, 1);
    // The counter is a local that dies before the processor, so it must be unregistered here.
    param->removeListener (&counter);

    // Automation relights the row without a click.
    velktest::setParam (*proc, "air", 5.0f);
    EXPECT_EQ (sel.selected, 5);
}

// The callback rounds halves to even; an empty list neither draws nor selects.
TEST_F (ObrelEditorTest, SelectorRoundingAndEmptyList)
{
    // The range of 0 to 8 makes 2.5 and 3.5 exactly 0.3125 and 0.4375 when normalised, so both
    // ties survive the round trip: 2.5 goes to row 2 and 3.5 to row 4.
    juce::AudioParameterFloat wide ({ "w", 1 }, "W", juce::NormalisableRange<float> (0.0f, 8.0f), 0.0f);
    AirSelector sel (wide, { "A", "B", "C", "D", "E" }, col::air);
    sel.setBounds (0, 0, 92, 150);
    wide.setValueNotifyingHost (wide.convertTo0to1 (2.5f));
    EXPECT_EQ (sel.selected, 2);
    wide.setValueNotifyingHost (wide.convertTo0to1 (3.5f));
    EXPECT_EQ (sel.selected, 4);

    AirSelector empty (wide, {}, col::air);
    empty.setBounds (0, 0, 92, 150);
    // With no rows, rowAt returns -1, and a press must not pass that on: the parameter keeps its
    // 3.5.
    EXPECT_EQ (empty.rowAt (20), -1);
    empty.mouseDown (pressAt (empty, 20));
    EXPECT_EQ (wide.get(), 3.5f);
    const auto image = velktest::render (92, 150, [&] (juce::Graphics& g) { empty.paint (g); });
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 92; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (ObrelEditorTest, DisplayGeometryAndCurve)
{
    const ResponseDisplay::Axes axes (1032, 168);
    EXPECT_EQ (axes.pw, 956.0f);
    EXPECT_EQ (axes.ph, 126.0f);
    // 0 dB lies four fifths down the plot: 16 + 0.8 * 126 = 116.8. A straight scale from 30 dB at
    // the top to -9 dB at the bottom would give 112.9, so at least one of those two is held at the
    // edge.
    EXPECT_NEAR (axes.y (0.0), 116.8f, 1e-4f);
    EXPECT_EQ (axes.y (30.0), 16.0f);
    EXPECT_EQ (axes.y (-9.0), 142.0f);
    EXPECT_NEAR (axes.x (5.0), 38.0f, 1e-4f);
    EXPECT_NEAR (axes.x (40000.0), 994.0f, 1e-3f);

    obrel::Params p;
    p.gain = { { 0.0, 15.0, 0.0, -4.5, 6.0 } };
    p.air = 4;
    p.airGain = 20.0;
    const auto path = ResponseDisplay::curve (axes, p);
    juce::Path::Iterator it (path);
    int i = 0;
    while (it.next())
    {
        // The curve has 300 equal steps on a log scale from 5 Hz to 40 kHz, a ratio of 8000; point
        // 150 is near 447 Hz.
        const double f = 5.0 * std::pow (8000.0, (double) i / 300.0);
        EXPECT_NEAR (it.x1, axes.x (f), 1e-3f);
        EXPECT_NEAR (it.y1, axes.y (obrel::Processor::targetMagnitudeDb (p, f)), 1e-3f) << f;
        ++i;
    }
    EXPECT_EQ (i, 301);

    // Small displays draw without grid lines and do not fail.
    ResponseDisplay small (*proc);
    // The margins checked above take 76 by 42 px, more than this whole component.
    small.setBounds (0, 0, 70, 40);
    EXPECT_FALSE (velktest::render (small).isNull());
}

// The display repaints only when a value that shapes it changed.
TEST_F (ObrelEditorTest, KeyFollowsShapingParameters)
{
    const auto start = editor->responseKey();
    velktest::setParam (*proc, "live", 1.0f);
    EXPECT_EQ (editor->responseKey(), start);
    // Changes pile up from one id to the next, so the key is read afresh before each one.
    for (const char* id : { "sub", "f2k5", "air", "airgain", "output", "on" })
    {
        const auto before = editor->responseKey();
        velktest::setParam (*proc, id, juce::String (id) == "on" ? 0.0f : 3.0f);
        EXPECT_NE (editor->responseKey(), before) << id;
    }
    EXPECT_TRUE (editor->responseKey().endsWith ("0;"));
}

// Peaks show at once and fall 1.2 dB a tick; silence shows -100 dB.
TEST_F (ObrelEditorTest, LevelBallistics)
{
    proc->inPeakL = 1.0f;
    proc->outPeakR = 0.5f;
    // The tick takes each peak and resets it to 0, so one peak counts once. Without new peaks, 34
    // more ticks drop the bar by 34 * 1.2 = 40.8 dB.
    editor->timerCallback();
    EXPECT_EQ (editor->shownLevels()[0], 0.0f);
    EXPECT_NEAR (editor->shownLevels()[3], -6.0206f, 1e-3f);
    EXPECT_EQ (editor->shownLevels()[1], -100.0f);
    EXPECT_EQ (proc->inPeakL.load(), 0.0f);
    for (int i = 0; i < 34; ++i)
        editor->timerCallback();
    EXPECT_NEAR (editor->shownLevels()[0], -40.8f, 1e-3f);
}

TEST_F (ObrelEditorTest, SnapshotColours)
{
    velktest::setParam (*proc, "f160", 12.0f);
    velktest::setParam (*proc, "air", 3.0f);
    velktest::setParam (*proc, "airgain", 12.0f);
    proc->inPeakL = 1.0f;
    proc->inPeakR = 0.5f;
    proc->outPeakL = 0.1f;
    // One tick is needed before rendering, or the bars would not show the peaks just written.
    editor->timerCallback();
    const auto image = velktest::render (*editor);

    // Bars: red at full scale, amber at -6 dB, green at -20 dB (x0 962, 82 px).
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (1040, 423), col::red, 8));
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (1000, 432), col::amber, 8));
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (990, 449), col::green, 8));
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (1030, 449), 0xff2c2f34, 8));
    // The well is dark; the lit air row is tinted toward the air colour.
    const auto well = image.getPixelAt (60, 230);
    EXPECT_LT (well.getBrightness(), 0.25f);
    // This point is 101 px down the selector, inside row 3, which spans about 89 to 119 px.
    const auto litRow = image.getPixelAt (690 + 60, 296 + 3 * 29 + 14);
    EXPECT_GT (litRow.getBlue(), litRow.getRed());
}

// The editor opens and closes while audio runs on another thread.
TEST (ObrelEditorLifetime, OpenCloseWithAudioRunning)
{
    velktest::initialiseJuce();
    ObrelProcessor proc;
    velktest::prepare (proc, 48000.0, 256);
    juce::Random r (1);
    // The lambda owns its copy of the generator and must be mutable, since each draw advances it.
    velktest::AudioThread audio (proc, 2, 256, [r] (juce::AudioBuffer<float>& b) mutable
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                b.setSample (c, i, r.nextFloat() - 0.5f);
    });
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> e (proc.createEditor());
        velktest::dispatchMessages (5);
        EXPECT_FALSE (velktest::render (*e).isNull());
    }
    // Audio stops before the processor it plays goes out of scope.
    audio.stop();
}

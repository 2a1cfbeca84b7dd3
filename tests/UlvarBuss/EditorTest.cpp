/*
 * Checks the plugin's meters, bars, knobs and switches: some tests draw into an image and compare
 * pixels, others drive a whole editor bound to a processor. An editor test builds the processor
 * first and hands it over by reference, so the editor has to go before the processor does. Data
 * runs both ways: clicks reach the parameters once messages are dispatched, while peaks and gain
 * reductions wait in the processor's meter fields until a tick takes them and resets them to zero.
 * The tests call timerCallback themselves, so meter movement can be checked tick by tick.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "UlvarLookAndFeel.h"
#include "UlvarMeters.h"
#include "UlvarPalette.h"

#include "AudioThread.h"
#include "PaintTools.h"
#include "TestHost.h"
#include "panel/PanelHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using velktest::colourNear;
using velktest::render;

struct UlvarEditorTest : ::testing::Test
{
    // JUCE has to be running before a test body makes components or posts clicks.
    void SetUp() override { velktest::initialiseJuce(); }
};

// Counts begins and ends apart, by parameter index, so a gesture left open would show as unequal
// counts. An index not seen before starts from 0 through the map's operator[]. The two empty
// callbacks are pure virtual in the base class and have to be present.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun[index]++; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended[index]++; }
    std::map<int, int> begun, ended;
};
} // namespace

TEST_F (UlvarEditorTest, NeedleAngles)
{
    // The angles follow a square-root scale, 0.8 * (1 - sqrt (dB / 5)): 1.25 dB gives 0.8 * (1 -
    // 0.5) = 0.4 and 10 dB gives 0.8 * (1 - 1.41421) = -0.33137. Input is held to 0..20 dB, so -3
    // reads as 0 and 35 as 20, and NaN rests at the zero mark instead of passing into the drawing.
    const std::pair<float, float> cases[] = { { 0.0f, 0.8f },  { 5.0f, 0.0f },     { 20.0f, -0.8f }, { 35.0f, -0.8f },
                                              { -3.0f, 0.8f }, { 10.0f, -0.3313708f }, { 1.25f, 0.4f },
                                              { std::nanf (""), 0.8f } };
    for (auto [db, angle] : cases)
        EXPECT_NEAR (GrMeter::angleFor (db), angle, 1e-6f) << db;

    // The needle is drawn where the angle says: at 5 dB straight up from the pivot.
    GrMeter meter;
    // The same size the editor gives its meter, so the pixel positions below hold for the real
    // layout.
    meter.setSize (416, 160);
    meter.value = 5.0f;
    const auto img = render (416, 160, [&] (juce::Graphics& g) { meter.paint (g); });
    // A margin of 6 on each side leaves 404 of the 416 pixels, which puts the pivot's column at 6
    // + 202 = 208.
    const float cx = 6.0f + 404.0f / 2.0f;
    EXPECT_TRUE (colourNear (img.getPixelAt ((int) cx, 100), 0xff1c1c1c, 40));
    // The second probe, 12 pixels to the side, must not be dark; without it a wholly dark face
    // would pass the first one.
    EXPECT_FALSE (colourNear (img.getPixelAt ((int) cx + 12, 100), 0xff1c1c1c, 40));

    // Smaller than its margins it still draws, with empty inner areas.
    for (auto size : { juce::Point<int> (8, 8), juce::Point<int> (3, 100), juce::Point<int> (100, 2) })
    {
        // With 6 pixels of margin on each side, widths 8 and 3 would leave a negative inner width.
        // The images are thrown away: what counts is that paint returns.
        meter.setSize (size.x, size.y);
        render (size.x, size.y, [&] (juce::Graphics& g) { meter.paint (g); });
    }
}

TEST_F (UlvarEditorTest, BarFillAndTexts)
{
    // The two bars are the same type; the make functions give each its range, direction and text
    // style.
    Bar limiter, output;
    ulvarmeters::makeReductionBar (limiter, "", col::lim);
    ulvarmeters::makeLevelBar (output, "", col::green);

    struct Case { Bar* bar; float value; float fill; const char* text; };
    // The reduction bar spans 12 dB, so 6 dB fills 6 / 12 = 0.5; the level bar spans 60 dB, so -30
    // fills (-30 + 60) / 60 = 0.5. The fill is clamped but the text is not: 20 dB of reduction
    // fills the bar and still reads "-20.0 dB". Near the floor the text turns to "-inf" before the
    // fill is empty: -59.9 has a sliver of 0.1 / 60, and -59.8 is already a number.
    const Case cases[] = {
        { &limiter, 6.0f, 0.5f, "-6.0 dB" },  { &limiter, 0.05f, 0.05f / 12.0f, "0.0 dB" }, { &limiter, -100.0f, 0.0f, "0.0 dB" },
        { &limiter, 20.0f, 1.0f, "-20.0 dB" }, { &output, -30.0f, 0.5f, "-30.0 dBFS" }, { &output, -100.0f, 0.0f, "-inf" },
        { &output, 3.0f, 1.0f, "3.0 dBFS" },  { &output, -59.9f, 0.1f / 60.0f, "-inf" },    { &output, -59.8f, 0.2f / 60.0f, "-59.8 dBFS" },
    };
    for (const auto& c : cases)
    {
        // The value is written straight into the bar, so proportion and valueText are checked
        // without any tick or smoothing.
        c.bar->value = c.value;
        EXPECT_NEAR (c.bar->proportion(), c.fill, 1e-5f) << c.value;
        EXPECT_EQ (c.bar->valueText(), c.text) << c.value;
    }

    // A reduction bar grows from the right, a level bar from the left.
    limiter.setSize (340, 16);
    output.setSize (340, 16);
    // Both bars are half full, so their edge lies near x = 170. The reduction bar must be lit at
    // 300 and empty at 100, the level bar lit at 60 and empty at 250; swapping the directions
    // would break all four checks.
    limiter.value = 6.0f;
    output.value = -30.0f;
    const auto l = render (340, 16, [&] (juce::Graphics& g) { limiter.paint (g); });
    const auto o = render (340, 16, [&] (juce::Graphics& g) { output.paint (g); });
    EXPECT_GT (l.getPixelAt (300, 8).getRed(), 150);
    EXPECT_TRUE (colourNear (l.getPixelAt (100, 8), Bar::well, 8));
    EXPECT_GT (o.getPixelAt (60, 8).getGreen(), 120);
    EXPECT_TRUE (colourNear (o.getPixelAt (250, 8), Bar::well, 8));

    // Smaller than its margins.
    output.setSize (3, 3);
    render (3, 3, [&] (juce::Graphics& g) { output.paint (g); });
}

TEST_F (UlvarEditorTest, StyleKeysLabelsAndTints)
{
    // The part before the colon picks the colour, and ":bi" does not change it. The match is
    // case-sensitive, and an empty or unknown key falls back to the output colour.
    const std::pair<const char*, juce::Colour> keys[] = {
        { "comp", col::comp }, { "comp:bi", col::comp }, { "lim", col::lim },   { "tx", col::tx },
        { "blue", col::blue }, { "red", col::red },      { "field:bi", col::field }, { "green", col::green },
        { "out", col::out },   { "Comp", col::out },     { "", col::out },      { "xyz", col::out },
    };
    for (auto [key, colour] : keys)
        EXPECT_EQ (col::byName (key), colour) << key;

    // The button's text selects the label, while the name set below serves as the colour key. The
    // live button is not renamed, so it keeps its text as its name, as JUCE's constructor sets it.
    juce::ToggleButton fb ("FB"), live ("LIVE"), on ("ON"), field ("LOW");
    on.setName ("lim");
    fb.setName ("comp");
    field.setName ("field");
    EXPECT_EQ (UlvarLookAndFeel::switchLabel (fb), "FEED-FWD");
    EXPECT_EQ (UlvarLookAndFeel::switchLabel (live), "LIVE");
    // Two labels depend on the toggle state, so they are read once off and once on. The state is
    // set without notification because no listener is part of this check.
    fb.setToggleState (true, juce::dontSendNotification);
    live.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (UlvarLookAndFeel::switchLabel (fb), "FEEDBACK");
    EXPECT_EQ (UlvarLookAndFeel::switchLabel (live), "LIVE  0 ms");

    const std::pair<juce::ToggleButton*, juce::uint32> tints[] = {
        { &on, 0x9fe1d2d3 }, { &fb, 0x9fcfd8e4 }, { &live, 0x9fcdded8 }, { &field, 0x9fccdcdc } };
    // Compares the exact ARGB value, alpha included, so a small change in the blend or in a
    // palette colour shows up here.
    for (auto [button, argb] : tints)
        EXPECT_EQ (velk::ledSwitchOnFill (col::btn, UlvarLookAndFeel::switchColour (*button)).getARGB(), argb)
            << button->getButtonText();

    // Drawn: the lit body's tint, and the plain body when off.
    UlvarLookAndFeel lnf;
    on.setSize (80, 28);
    on.setToggleState (true, juce::dontSendNotification);
    auto lit = render (80, 28, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, on, false, false); });
    EXPECT_TRUE (colourNear (lit.getPixelAt (60, 14), 0x9fe1d2d3, 3));
    on.setToggleState (false, juce::dontSendNotification);
    auto dark = render (80, 28, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, on, false, false); });
    EXPECT_TRUE (colourNear (dark.getPixelAt (60, 14), col::btn, 3));
}

// The value arc runs from the centre on a bipolar knob and from the start on
// the others; neither is drawn at its origin.
TEST_F (UlvarEditorTest, KnobValueArc)
{
    UlvarLookAndFeel lnf;
    // JUCE measures rotary angles clockwise from twelve o'clock, so these are -135 and +135
    // degrees, a sweep of 270. The added full turn leaves the directions as they are and makes
    // both angles positive.
    const float start = -2.35619f + juce::MathConstants<float>::twoPi;
    const float end = 2.35619f + juce::MathConstants<float>::twoPi;
    auto arcPixels = [&] (const char* name, float pos)
    {
        // The slider is here for its name, which carries the colour key and the bipolar mark; the
        // position goes to the draw call directly, so the slider's own value is not set.
        juce::Slider s;
        s.setName (name);
        const auto img = render (104, 112, [&] (juce::Graphics& g) { lnf.drawRotarySlider (g, 0, 0, 104, 112, pos, start, end, s); });
        // Only the ring of the arc, not the pointer in the same colour.
        const float cx = 52.0f, cy = 56.0f, r = 47.0f;
        // Counts pixel centres between 0.74 * 47 = 34.8 and 0.86 * 47 = 40.4 from the middle that
        // are close to the knob's colour.
        int count = 0;
        for (int y = 0; y < img.getHeight(); ++y)
            for (int x = 0; x < img.getWidth(); ++x)
                if (const float d = std::hypot (x + 0.5f - cx, y + 0.5f - cy); d > 0.74f * r && d < 0.86f * r
                    && colourNear (img.getPixelAt (x, y), col::byName (name), 30))
                    ++count;
        return count;
    };
    EXPECT_EQ (arcPixels ("field:bi", 0.5f), 0);
    EXPECT_EQ (arcPixels ("comp", 0.0f), 0);
    EXPECT_GT (arcPixels ("comp", 0.5f), 40);
    EXPECT_GT (arcPixels ("field:bi", 1.0f), 40);
    // From the centre, full right and full left each cover 135 degrees, so the two counts must
    // match but for edge smoothing.
    EXPECT_NEAR (arcPixels ("field:bi", 1.0f), arcPixels ("field:bi", 0.0f), 10);
}

TEST_F (UlvarEditorTest, ControlsAreBoundPlacedAndStyled)
{
    UlvarProcessor proc;
    UlvarEditor editor (proc);
    EXPECT_EQ (editor.getWidth(), 1200);
    EXPECT_EQ (editor.getHeight(), 540);
    // 11 knobs, 8 toggles, two choice rows and two band buttons make 23 controls, one for each of
    // the processor's 23 parameters. The row sizes are asserted because their buttons are indexed
    // further down.
    EXPECT_EQ (editor.knobs.size(), 11u);
    EXPECT_EQ (editor.toggles.size(), 8u);
    ASSERT_EQ (editor.modeChoice.buttons.size(), 3u);
    ASSERT_EQ (editor.colourChoice.buttons.size(), 3u);

    // The home value is where a double click returns the knob, in the parameter's own units: 100.0
    // for width means 100 %, not a fraction.
    struct Knob { const char* id; const char* name; juce::Rectangle<int> bounds; double home; };
    const Knob knobs[] = { { "threshold", "comp", { 36, 248, 104, 112 }, 0.0 }, { "ratio", "comp", { 146, 248, 104, 112 }, 2.0 },
                           { "gain", "comp", { 36, 392, 104, 112 }, 0.0 },     { "blend", "comp", { 146, 392, 104, 112 }, 100.0 },
                           { "output", "out:bi", { 628, 386, 96, 100 }, 0.0 }, { "width", "field:bi", { 966, 248, 100, 104 }, 100.0 },
                           { "depth", "field:bi", { 1070, 248, 100, 104 }, 100.0 }, { "texture", "tx", { 806, 248, 104, 112 }, 5.0 } };
    for (const auto& k : knobs)
    {
        // Lookup with at() throws on a missing id, so a control that was never made ends the test
        // instead of adding an empty map entry.
        auto& s = editor.knobs.at (k.id)->slider;
        EXPECT_EQ (s.getName(), k.name) << k.id;
        EXPECT_EQ (s.getBounds(), k.bounds) << k.id;
        EXPECT_NEAR (s.getDoubleClickReturnValue(), k.home, 1e-4) << k.id;
        EXPECT_NEAR (s.getValue(), velktest::getParam (proc, k.id), 1e-4) << k.id;
    }
    EXPECT_EQ (editor.knobs.at ("threshold")->caption, "THRESHOLD");

    // Checks the binding both ways: a parameter change moves the slider with no tick in between,
    // and a click changes the parameter. triggerClick posts its click as a message, so the
    // parameter may be read only after the dispatch.
    velktest::setParam (proc, "width", 150.0f);
    EXPECT_NEAR (editor.knobs.at ("width")->slider.getValue(), 150.0, 1e-3);
    editor.toggles.at ("feedback")->button.triggerClick();
    velktest::dispatchMessages();
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "feedback"), 1.0f);
    EXPECT_EQ (editor.toggles.at ("live")->button.getBounds(), juce::Rectangle<int> (124, 82, 112, 28));

    // Each colour button is named with the key of its own transformer, so the row shows three
    // different tints.
    EXPECT_EQ (editor.colourChoice.buttons[0]->getName(), "tx");
    EXPECT_EQ (editor.colourChoice.buttons[1]->getName(), "blue");
    EXPECT_EQ (editor.colourChoice.buttons[2]->getName(), "red");
    EXPECT_EQ (editor.modeChoice.buttons[2]->getButtonText(), "M / S");
    EXPECT_EQ (editor.modeChoice.buttons[2]->getBounds(), juce::Rectangle<int> (470, 416, 100, 28));
    EXPECT_EQ (editor.grMeter.getBounds(), juce::Rectangle<int> (760, 16, 416, 160));
    EXPECT_EQ (editor.outBar.getBounds(), juce::Rectangle<int> (390, 72, 340, 16));
}

TEST_F (UlvarEditorTest, RowsAndBandButtonsFollowTheirParameters)
{
    UlvarProcessor proc;
    UlvarEditor editor (proc);
    GestureCounter gestures;
    // The processor keeps just a pointer to the listener, and the counter, declared last, is
    // destroyed before the editor and the processor. It therefore has to be removed at the end of
    // the test.
    proc.addListener (&gestures);
    // Writes a row as one digit per button, so "001" means that the third alone is lit; one
    // comparison covers both the right button and the others being off.
    auto lit = [] (UlvarEditor::Choice& c)
    {
        juce::String s;
        for (auto& b : c.buttons)
            s << (b->getToggleState() ? "1" : "0");
        return s;
    };
    EXPECT_EQ (lit (editor.modeChoice), "100");
    EXPECT_EQ (lit (editor.colourChoice), "100");

    velktest::setParam (proc, "colour", 2.0f);   // host automation
    editor.timerCallback();
    EXPECT_EQ (lit (editor.colourChoice), "001");

    editor.modeChoice.buttons[1]->triggerClick();
    velktest::dispatchMessages();
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "mode"), 1.0f);
    EXPECT_EQ (lit (editor.modeChoice), "010");
    editor.modeChoice.buttons[1]->triggerClick();   // the lit one stays lit
    velktest::dispatchMessages();
    EXPECT_EQ (lit (editor.modeChoice), "010");
    const int modeIndex = velktest::findParam (proc, "mode")->getParameterIndex();
    // The second click left the mode at 1 but still made a complete gesture, hence 2. Begins and
    // ends must agree, or a host would take the control as still held.
    EXPECT_EQ (gestures.begun[modeIndex], 2);
    EXPECT_EQ (gestures.ended[modeIndex], 2);

    // Band buttons cycle FULL BAND, LOW ... HIGH and back; lit unless FULL BAND.
    auto& w = editor.widthBandButton;
    EXPECT_EQ (w.getButtonText(), "FULL BAND");
    EXPECT_FALSE (w.getToggleState());
    w.triggerClick();
    velktest::dispatchMessages();
    editor.timerCallback();
    EXPECT_EQ (w.getButtonText(), "LOW");
    EXPECT_TRUE (w.getToggleState());
    // Jumps to the last band, so that the next click tests the wrap from 4 back to 0.
    velktest::setParam (proc, "widthBand", 4.0f);
    editor.timerCallback();
    EXPECT_EQ (w.getButtonText(), "HIGH");
    w.triggerClick();
    velktest::dispatchMessages();
    editor.timerCallback();
    EXPECT_EQ (w.getButtonText(), "FULL BAND");
    EXPECT_FALSE (w.getToggleState());
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "widthBand"), 0.0f);
    const int bandIndex = velktest::findParam (proc, "widthBand")->getParameterIndex();
    // The two clicks count, and the parameter change between them adds no gesture of its own.
    EXPECT_EQ (gestures.begun[bandIndex], 2);

    velktest::setParam (proc, "depthBand", 2.0f);
    editor.timerCallback();
    EXPECT_EQ (editor.depthBandButton.getButtonText(), "LO-MID");
    EXPECT_TRUE (editor.depthBandButton.getToggleState());
    proc.removeListener (&gestures);
}

TEST_F (UlvarEditorTest, MeterBallisticsPerTick)
{
    UlvarProcessor proc;
    UlvarEditor editor (proc);
    // Start values before any tick: the reduction meters rest at 0, the output bar at -100, far
    // below its 60 dB range.
    EXPECT_EQ (editor.grMeter.value, 0.0f);
    EXPECT_EQ (editor.limBar.value, 0.0f);
    EXPECT_EQ (editor.limBar.valueText(), "0.0 dB");
    EXPECT_EQ (editor.outBar.value, -100.0f);

    // A rising needle covers 40 % of the remaining distance per tick: 0 to 4, then 4 + 0.4 * (10 -
    // 4) = 6.4. The tick empties grComp, so the value has to be stored again for the second rise;
    // with nothing stored the needle drops to 0.88 of where it was.
    proc.grComp = 10.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.grMeter.value, 4.0f);
    EXPECT_EQ (proc.grComp.load(), 0.0f);
    proc.grComp = 10.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.grMeter.value, 6.4f);
    editor.timerCallback();
    EXPECT_NEAR (editor.grMeter.value, 6.4f * 0.88f, 1e-5f);

    // The limiter bar jumps up at once and falls gradually, 6.0 to 5.4 in one tick. A new reading
    // of 5.0 is below 5.4 but above where the next fall would end, so the bar stops there.
    proc.grLim = 6.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.limBar.value, 6.0f);
    editor.timerCallback();
    EXPECT_NEAR (editor.limBar.value, 5.4f, 1e-5f);
    proc.grLim = 5.0f;
    editor.timerCallback();
    EXPECT_NEAR (editor.limBar.value, 5.0f, 1e-5f);

    // A linear peak of 1.0 is 0 dBFS and shows at once, then the bar falls 1.5 dB per tick. A peak
    // of 0.1 is -20 dBFS, lower than the falling bar, so the bar goes on to -3.0.
    proc.outPeak = 1.0f;
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.outBar.value, 0.0f);
    editor.timerCallback();
    EXPECT_FLOAT_EQ (editor.outBar.value, -1.5f);
    proc.outPeak = 0.1f;
    editor.timerCallback();
    EXPECT_NEAR (editor.outBar.value, -3.0f, 1e-5f);

    // Small moves below the thresholds leave the meters as they are.
    editor.grShown = editor.grMeter.value + 0.01f;
    proc.grComp = editor.grShown;
    editor.timerCallback();
    EXPECT_NEAR (editor.grMeter.value, editor.grShown - 0.01f, 1e-5f);
}

TEST_F (UlvarEditorTest, SnapshotShowsThePanel)
{
    UlvarProcessor proc;
    UlvarEditor editor (proc);
    const auto img = render (editor);
    ASSERT_EQ (img.getWidth(), 1200);
    // Metal plate, the section tint of the compressor, the needle face and a bar well.
    EXPECT_GT (img.getPixelAt (600, 150).getBrightness(), 0.6f);
    // x = 968 is the middle column of the meter, 760 + 208. At 0 dB the needle leans 0.8 rad to
    // the side and leaves this spot of the face free.
    EXPECT_TRUE (colourNear (img.getPixelAt (968, 92), juce::Colour (0xfff4ead0), 30));
    EXPECT_TRUE (colourNear (img.getPixelAt (500, 52), Bar::well, 10));
    // The transformer's colour tab.
    EXPECT_TRUE (colourNear (img.getPixelAt (790, 210), col::tx, 20));
}

TEST_F (UlvarEditorTest, OpenAndCloseTwentyTimesWithAudioRunning)
{
    UlvarProcessor proc;
    velktest::prepare (proc, 48000.0, 256);

    float phase = 0.0f;
    // The phase is captured by copy in a mutable lambda, so the audio thread advances its own and
    // shares nothing with the test's variable. The block size matches the prepared 256 frames.
    velktest::AudioThread audio (proc, 2, 256, [phase] (juce::AudioBuffer<float>& buffer) mutable
    {
        for (int i = 0; i < 256; ++i, phase += 0.06f)
            buffer.setSample (0, i, 0.9f * std::sin (phase)), buffer.setSample (1, i, 0.5f * std::sin (phase));
    });

    for (int i = 0; i < 20; ++i)
    {
        // createEditorIfNeeded hands back an existing editor if there is one, so each round must
        // delete its own for the next to build a new one. The caller owns the pointer, and the
        // deletion also clears the processor's active editor.
        auto* editor = dynamic_cast<UlvarEditor*> (proc.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Over 20 rounds each of the five bands comes up four times and the limiter is on in every
        // second one, all while audio runs.
        velktest::setParam (proc, "widthBand", (float) (i % 5));
        velktest::setParam (proc, "limitOn", (float) (i % 2));
        for (int tick = 0; tick < 3; ++tick)
            editor->timerCallback();
        velktest::dispatchMessages();
        const auto img = render (*editor);
        EXPECT_EQ (img.getWidth(), 1200);
        EXPECT_EQ (editor->widthBandButton.getButtonText(), UlvarEditor::bandNames[i % 5]);
        delete editor;
        ASSERT_EQ (proc.getActiveEditor(), nullptr);
    }
    // The audio thread uses the processor, so it is stopped before the last readings and before
    // the processor is destroyed. The sum is above zero if either meter was filled again after the
    // last tick emptied it.
    audio.stop();
    EXPECT_GT (proc.grComp.load() + proc.outPeak.load(), 0.0f);
}

/*
 * Tests the equaliser's editor by calling its handlers directly and reading back parameters,
 * public fields and rendered pixels. Most tests use the fixture's processor and panel: they set
 * parameters, then call the mouse handlers, updateSpectrum, syncControls or timerCallback
 * themselves, so no result waits for a timer. Button clicks are the exception, since triggerClick
 * is asynchronous and needs dispatchMessages before its effect can be checked. Expected positions
 * come from small formulas kept here, apart from the display's own code, so a change of the plot's
 * layout has to be made in both places.
 */
#include "BandDesign.h"
#include "DravoLookAndFeel.h"
#include "DravoPanel.h"
#include "EqDisplay.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "AudioThread.h"
#include "EditorCycles.h"
#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>

namespace
{
using velktest::colourNear;
using velktest::getParam;
using velktest::render;
using velktest::setParam;

// The display's plot at its panel size of 1152 x 430.
constexpr float kWp = 1104.0f, kHp = 400.0f, kYc = 206.0f, kHalf = 192.0f;

// The axis is logarithmic from 10 Hz at x = 36 to 30 kHz at x = 1140; 3000 is the ratio of the two
// ends. 1000 Hz lies 0.575 of the way along, at about x = 671.
float xOfFreq (double f)
{
    return 36.0f + kWp * (float) (std::log (f / 10.0) / std::log (3000.0));
}

// Inverse of xOfFreq: the middle of the plot, x = 588, gives 10 * sqrt (3000), about 548 Hz.
double freqOfX (float x)
{
    return 10.0 * std::pow (3000.0, (x - 36.0) / kWp);
}

// Counts gesture begins and ends by parameter index. An index that has had no gesture reads as 0,
// because the map's operator[] creates the entry. The tests keep it on the stack while the
// processor lives longer, so each must remove it before returning.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun[index]++; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended[index]++; }
    std::map<int, int> begun, ended;
};

// googletest builds a new fixture for each test, so no parameter, selection or listener carries
// over from one to the next.
class DravoEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velktest::initialiseJuce();
        // The plot constants above hold only at this size, as the display gets its bounds from the
        // panel's layout.
        panel.setBounds (0, 0, DravoPanel::kWidth, DravoPanel::kHeight);
    }

    // Values are in the parameter's own units, such as Hz or dB, not the 0 to 1 a host uses. Three
    // arguments write, two read.
    void band (int b, const char* key, float plain) { setParam (proc, DravoProcessor::bandId (b, key), plain); }
    float band (int b, const char* key) { return getParam (proc, DravoProcessor::bandId (b, key)); }
    // The index the processor hands to its listeners, and so the key into GestureCounter's maps.
    int indexOf (int b, const char* key)
    {
        return velktest::findParam (proc, DravoProcessor::bandId (b, key))->getParameterIndex();
    }

    // A bell switched on with its handle at (x, y) on a 12 dB range at 100 % scale.
    void bellAt (int b, float x, float y = kYc)
    {
        band (b, "type", 0.0f);
        band (b, "freq", (float) freqOfX (x));
        // Undoes the handle's position: y = 110 is 96 px above the centre line, half of the 192 px
        // that stand for 12 dB, so it gives 6 dB. The default y gives 0 dB.
        band (b, "gain", (kYc - y) / kHalf * 12.0f);
        band (b, "on", 1.0f);
    }

    // The position and the mouse-down position are both p, even for a drag event. A drag can
    // therefore only be measured from what the display stored in mouseDown, which makes a
    // preceding press necessary.
    juce::MouseEvent mouse (juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &display, &display, now, p, now, clicks, false);
    }

    void wheel (juce::Point<float> p, float deltaY, bool reversed)
    {
        juce::MouseWheelDetails w {};
        // The sign convention is the one of JUCE: positive is up, and isReversed says that the
        // system has flipped the direction.
        w.deltaY = deltaY;
        w.isReversed = reversed;
        display.mouseWheelMove (mouse (p), w);
    }

    // The order matters: the panel is built on the processor and the reference is taken from the
    // panel, and destruction runs the other way round, so the panel goes first.
    DravoProcessor proc;
    DravoPanel panel { proc };
    EqDisplay& display = panel.display;
};

juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace

// --- Look and feel ----------------------------------------------------------

TEST_F (DravoEditorTest, KnobArcsAndDisabledPointer)
{
    // A 108 px rotary area: r = 50, track and arc at radius 40.
    DravoLookAndFeel lnf;
    // The travel runs 135 degrees to either side of 12 o'clock. The added full turn keeps both
    // angles positive and changes nothing in the sine and cosine used for probing.
    const float s = -0.75f * juce::MathConstants<float>::pi + juce::MathConstants<float>::twoPi;
    const float e = 0.75f * juce::MathConstants<float>::pi + juce::MathConstants<float>::twoPi;
    const juce::Colour fill (0xffe0533f);
    // probeDegrees counts clockwise from 12 o'clock, so a negative angle lies in the left half of
    // the knob.
    struct Case { bool bipolar; float pos; float probeDegrees; bool enabled; juce::Colour expected; };
    const Case cases[] = {
        { true, 0.5f, 60.0f, true, col::track },     // centred: no arc
        { true, 0.5f, -60.0f, true, col::track },
        { true, 1.0f, 60.0f, true, fill },           // right of the middle: from 12 o'clock to the knob
        { true, 1.0f, -60.0f, true, col::track },
        { true, 0.0f, -60.0f, true, fill },
        { false, 0.0f, -120.0f, true, col::track },  // unipolar at the minimum
        { false, 1.0f, 120.0f, true, fill },         // at the maximum the whole track
        { false, 1.0f, -120.0f, true, fill },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.getProperties().set ("bipolar", c.bipolar);
        slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
        slider.setEnabled (c.enabled);
        const auto img = render (108, 108, [&] (juce::Graphics& g)
                                 { lnf.drawRotarySlider (g, 0, 0, 108, 108, c.pos, s, e, slider); });
        const float a = juce::degreesToRadians (c.probeDegrees);
        // Turns the probe angle into a pixel on the track: 60 degrees gives (89, 34). The cosine
        // is subtracted because y grows downwards.
        const auto pixel = img.getPixelAt ((int) std::lround (54.0f + 40.0f * std::sin (a)),
                                           (int) std::lround (54.0f - 40.0f * std::cos (a)));
        EXPECT_TRUE (colourNear (pixel, c.expected, 40)) << c.bipolar << " " << c.pos << " " << c.probeDegrees;
    }

    // Disabled: the pointer in the track colour, the arc at 35 % of the fill.
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
    slider.setEnabled (false);
    const auto img = render (108, 108, [&] (juce::Graphics& g) { lnf.drawRotarySlider (g, 0, 0, 108, 108, 1.0f, s, e, slider); });
    // r3 = 0.8 * 0.62 * 50 = 24.8: the pointer at 12 o'clock after a full turn lies 12.4 to 23.8 above the centre,
    // here rotated to 135 degrees.
    const float a = 0.75f * juce::MathConstants<float>::pi;
    // 18 lies well inside the pointer's 12.4 to 23.8, so the probe at (67, 67) is clear of its
    // ends.
    const auto pointer = img.getPixelAt ((int) std::lround (54.0f + 18.0f * std::sin (a)),
                                         (int) std::lround (54.0f - 18.0f * std::cos (a)));
    EXPECT_TRUE (colourNear (pointer, col::track, 12));
    // The arc at 35 % over the track at 0x66.
    const auto arc = img.getPixelAt (54 + 28, 54 - 28);
    // Two translucent layers on an empty image: the track leaves 0.6 uncovered and the arc 0.65 of
    // that, so the alpha is 0.61 of 255, about 156. The probe is 28 px right and up, 39.6 from the
    // centre and so on the ring.
    EXPECT_NEAR (arc.getAlpha(), 255.0 * (1.0 - 0.65 * (1.0 - 0x66 / 255.0)), 8);
}

TEST_F (DravoEditorTest, SwitchLedLabelAndFill)
{
    DravoLookAndFeel lnf;
    EXPECT_EQ (DravoLookAndFeel::onFill (col::accent).getARGB(), 0x98c9d9e6u);

    juce::ToggleButton b ("LIVE");
    b.setSize (124, 26);
    b.setColour (juce::ToggleButton::tickColourId, col::green);
    EXPECT_EQ (DravoLookAndFeel::switchText (b), "LIVE");
    b.setToggleState (true, juce::dontSendNotification);
    // The suffix needs both the LIVE text and the on state; the same button renamed to "IN" below
    // is still on and shows its plain text.
    EXPECT_EQ (DravoLookAndFeel::switchText (b), "LIVE  0 ms");
    b.setButtonText ("IN");
    EXPECT_EQ (DravoLookAndFeel::switchText (b), "IN");

    // The LED centre of a 23-unit pill sits at 1.5 + 0.33 * 23 + 3 + 0.17 * 23 = 16.
    auto ledPixel = [&]
    {
        // Renders afresh on each call, so the checks below see the button's property and enabled
        // state as they are at that moment.
        const auto img = render (124, 26, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, b, false, false); });
        return img.getPixelAt (16, 13);
    };
    EXPECT_TRUE (colourNear (ledPixel(), col::green, 10)) << "a switch without the property has an LED";
    b.getProperties().set ("led", false);
    EXPECT_FALSE (colourNear (ledPixel(), col::green, 60));

    // Disabled: layout kept, alphas at 40 %.
    b.getProperties().remove ("led");
    b.setEnabled (false);
    // Body and LED at 40 %, the glow between them as it was.
    const double body = 0.4 * 0x98 / 255.0, glow = 0x59 / 255.0, led = 0.4;
    // The uncovered shares multiply: 0.76 after the body, 0.65 after the glow and 0.6 after the
    // LED leave 0.30, so the expected alpha is about 179. The sum needs the LED, which is back
    // because the property was removed.
    EXPECT_NEAR (ledPixel().getAlpha(), 255.0 * (1.0 - (1.0 - body) * (1.0 - glow) * (1.0 - led)), 4);
}

// --- Display geometry and hit test ------------------------------------------

TEST_F (DravoEditorTest, HandlePositions)
{
    band (0, "on", 1.0f);
    band (0, "gain", 20.0f);
    // Unlimited, 20 dB on a 12 dB range would put the handle at y = -114. The plot runs from y = 6
    // to y = 406, so the limits are 10 and 402.
    EXPECT_FLOAT_EQ (display.dotPos (0).y, 10.0f) << "beyond the range: 4 px inside the plot";
    band (0, "gain", -20.0f);
    EXPECT_FLOAT_EQ (display.dotPos (0).y, kHp + 2.0f);
    band (0, "gain", 6.0f);
    band (0, "freq", 1000.0f);
    // 6 of 12 dB is half of the 192 px, which puts the handle at y = 110.
    EXPECT_NEAR (display.dotPos (0).y, kYc - kHalf / 2.0f, 1e-3);
    EXPECT_NEAR (display.dotPos (0).x, xOfFreq (1000.0), 1e-2);
    setParam (proc, "scale", 50.0f);
    // At 50 % the same 6 dB act as 3 dB, so the handle drops to y = 158.
    EXPECT_NEAR (display.dotPos (0).y, kYc - kHalf / 4.0f, 1e-3) << "gain scale moves the handle";
    band (0, "type", (float) dravo::notch);
    // A notch has no gain to show, so the handle goes to the centre line although the gain
    // parameter still holds 6 dB.
    EXPECT_FLOAT_EQ (display.dotPos (0).y, kYc);
    band (0, "freq", 10.0f);
    EXPECT_FLOAT_EQ (display.dotPos (0).x, 36.0f);
    band (0, "freq", 30000.0f);
    EXPECT_NEAR (display.dotPos (0).x, 36.0f + kWp, 1e-2);
}

TEST_F (DravoEditorTest, HitTestPrefersTheNearestAndTheSelectedBand)
{
    const float px = 600.0f;
    // The pointer stays at px; band a sits da pixels to its left and band b sits db pixels to its
    // right. A selected value of 6 names a band that is off in these rows, so no handle gets the
    // selection's preference.
    struct Case { int a, b; float da, db; int selected; int expected; };
    const Case cases[] = {
        { 0, 1, 5.0f, 8.0f, 6, 0 },
        { 0, 1, 8.0f, 5.0f, 6, 1 },
        { 1, 3, 5.0f, 6.0f, 3, 3 },    // the selected later band takes over within 2 px
        { 1, 3, 6.0f, 5.0f, 1, 3 },    // a later band strictly nearer wins over the selected one
        { 1, 3, 5.0f, 7.5f, 3, 1 },    // 2.5 px nearer: the earlier band keeps it
        { 1, 3, 12.5f, 20.0f, 6, 1 },
        { 1, 3, 13.0f, 20.0f, 6, -1 }, // 13 px or more: nothing
    };
    for (const auto& c : cases)
    {
        // Clears the handles of the previous row, which could otherwise still be hit.
        for (int b = 0; b < dravo::kNumBands; ++b)
            band (b, "on", 0.0f);
        bellAt (c.a, px - c.da);
        bellAt (c.b, px + c.db);
        panel.selectedBand = c.selected;
        EXPECT_EQ (display.bandAt ({ px, kYc }), c.expected) << c.a << " " << c.da << " / " << c.b << " " << c.db;
    }
    band (1, "on", 0.0f);
    // The last row left band 1 at px - 13, half a pixel from this point, and band 3 more than 30
    // px away. Only the off state can explain the miss.
    EXPECT_EQ (display.bandAt ({ px - 12.5f, kYc }), -1) << "a band that is off has no handle";
}

// --- Mouse ------------------------------------------------------------------

TEST_F (DravoEditorTest, PressSelectsAndDragMovesFrequencyAndGain)
{
    GestureCounter gestures;
    proc.addListener (&gestures);

    // scale is the gain scale in percent, range 0 stands for 12 dB and 1 for 30 dB, up is the drag
    // in pixels and gain the parameter value it should end at.
    struct Case { float scale; int range; float up; float gain; };
    // The drag sets the gain as displayed, and the parameter is that divided by the scale: 192 px
    // are 12 dB, which at 50 % need a parameter of 24 dB. In the row with scale 0, 10 px are 0.625
    // dB, divided by 0.01 that makes 62.5, which ends at the 30 dB limit.
    const Case cases[] = {
        { 100.0f, 0, kHalf, 12.0f },
        { 50.0f, 0, kHalf, 24.0f },
        { 100.0f, 1, kHalf, 30.0f },
        { 100.0f, 1, kHalf + 60.0f, 30.0f },   // farther up stays at the limit
        { 0.0f, 0, 10.0f, 30.0f },             // 0 % computes against 1 %
        { 100.0f, 0, -kHalf / 2.0f, -6.0f },
    };
    int drags = 0;
    for (const auto& c : cases)
    {
        setParam (proc, "scale", c.scale);
        proc.range = c.range;
        band (4, "gain", 0.0f);
        band (4, "freq", 1000.0f);
        band (4, "on", 1.0f);
        // Another band is selected first, so that the press has a selection to change.
        panel.selectedBand = 0;

        // The press lands a little off the handle's centre to show that the handle does not jump
        // under the pointer. Without the stored offset the 3 px would move 1000 Hz to about 1022
        // Hz, and the 2 px would add 0.125 dB, both outside the tolerances below.
        const auto start = display.dotPos (4) + juce::Point<float> (3.0f, -2.0f);
        display.mouseDown (mouse (start, leftButton));
        EXPECT_EQ (panel.selectedBand, 4);
        EXPECT_EQ (panel.boundBand, 4);
        EXPECT_EQ (display.dragBand, 4);
        display.mouseDrag (mouse (start + juce::Point<float> (0.0f, -c.up), leftButton));
        EXPECT_NEAR (band (4, "gain"), c.gain, 0.02f) << c.scale << " " << c.range << " " << c.up;
        EXPECT_NEAR (band (4, "freq"), 1000.0f, 1.0f) << "the press offset is kept";
        display.mouseUp (mouse (start, leftButton));
        EXPECT_EQ (display.dragBand, -1);
        ++drags;
        // A drag opens and closes gestures on all three parameters, including Q, which this shape
        // does not change. The counts must match the number of drags exactly, as a gesture left
        // open tells the host that the control is still being held.
        for (const char* key : { "freq", "gain", "q" })
        {
            EXPECT_EQ (gestures.begun[indexOf (4, key)], drags) << key;
            EXPECT_EQ (gestures.ended[indexOf (4, key)], drags) << key;
        }
    }

    // Past the plot's edges: 10 Hz and 30 kHz.
    setParam (proc, "scale", 100.0f);
    const auto start = display.dotPos (4);
    display.mouseDown (mouse (start, leftButton));
    // Both targets lie outside the plot, which ends at x = 36 and x = 1140, so the frequency has
    // to stop at the ends of its range.
    display.mouseDrag (mouse ({ -40.0f, start.y }, leftButton));
    EXPECT_FLOAT_EQ (band (4, "freq"), 10.0f);
    display.mouseDrag (mouse ({ 1400.0f, start.y }, leftButton));
    EXPECT_FLOAT_EQ (band (4, "freq"), 30000.0f);
    display.mouseUp (mouse (start, leftButton));

    // A press away from every handle starts nothing.
    display.mouseDown (mouse ({ 100.0f, 30.0f }, leftButton));
    // The handle is at the far right by now, about 1040 px from this press. The drag that follows
    // must leave the frequency at 30 kHz.
    EXPECT_EQ (display.dragBand, -1);
    display.mouseDrag (mouse ({ 300.0f, 30.0f }, leftButton));
    EXPECT_FLOAT_EQ (band (4, "freq"), 30000.0f);
    proc.removeListener (&gestures);
}

TEST_F (DravoEditorTest, ClosingDuringADragEndsItsGestures)
{
    GestureCounter gestures;
    proc.addListener (&gestures);
    {
        // The inner scope destroys this panel while its drag is still open; no mouseUp is ever
        // sent to it.
        DravoPanel other (proc);
        other.setBounds (0, 0, DravoPanel::kWidth, DravoPanel::kHeight);
        bellAt (8, 640.0f);
        const auto at = other.display.dotPos (8);
        const auto now = juce::Time::getCurrentTime();
        // Built by hand because the fixture's mouse helper names the fixture's own display as the
        // event's component.
        other.display.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, leftButton,
                                                   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &other.display, &other.display, now,
                                                   at, now, 1, false));
        // One begin and no end show that the gesture is really open at the moment the panel goes.
        EXPECT_EQ (gestures.begun[indexOf (8, "freq")], 1);
        EXPECT_EQ (gestures.ended[indexOf (8, "freq")], 0);
    }
    // The ends can only have come from the destruction of the panel and its display. They reach
    // the counter because the processor and the listener both outlive the panel.
    for (const char* key : { "freq", "gain", "q" })
        EXPECT_EQ (gestures.ended[indexOf (8, key)], 1) << key;
    proc.removeListener (&gestures);
}

TEST_F (DravoEditorTest, DragOfAQShapeChangesQ)
{
    struct Case { float startQ; float up; float q; };
    // Q doubles for each 50 px upwards: 100 px down from 1 gives 0.25. The last two rows would
    // reach 80 and about 0.003 and stop at the limits of 40 and 0.025.
    for (const auto& c : { Case { 1.0f, 50.0f, 2.0f }, Case { 1.0f, -100.0f, 0.25f }, Case { 20.0f, 100.0f, 40.0f },
                           Case { 0.05f, -200.0f, 0.025f } })
    {
        band (2, "type", (float) dravo::lowCut);
        band (2, "freq", 100.0f);
        band (2, "gain", 9.0f);
        band (2, "q", c.startQ);
        band (2, "on", 1.0f);
        const auto start = display.dotPos (2);
        EXPECT_FLOAT_EQ (start.y, kYc) << "Q shapes sit on the centre line";
        display.mouseDown (mouse (start, leftButton));
        display.mouseDrag (mouse (start + juce::Point<float> (0.0f, -c.up), leftButton));
        display.mouseUp (mouse (start, leftButton));
        // Comparing the ratio makes the tolerance relative, so 0.025 is held as tightly as 40.
        EXPECT_NEAR (band (2, "q") / c.q, 1.0f, 1e-3f) << c.startQ << " " << c.up;
        // The vertical drag went to Q, so the gain set before it must come through untouched.
        EXPECT_FLOAT_EQ (band (2, "gain"), 9.0f);
    }
}

TEST_F (DravoEditorTest, DoubleClickAddsAndRemovesBands)
{
    // Band 2 on, bands 1 and 3 off: the new band is band 1, its old settings replaced.
    bellAt (1, 900.0f);
    // Left-over settings, different from what a new band should get, so that the checks below can
    // tell a reset from a value that was already right.
    band (0, "dyn", 6.0f);
    band (0, "place", 3.0f);
    band (0, "slope", 0.0f);
    band (0, "thr", -12.0f);

    struct Case { double freq; float y; int type; float gain; float q; };
    // The frequency under the pointer picks the shape. The two cuts ignore the height of the click
    // and get 0 dB, while the bell takes its gain from it: 96 px above the centre line is 6 dB.
    const Case cases[] = {
        { 20.0, 100.0f, dravo::lowCut, 0.0f, 0.7071f },
        { 16000.0, 100.0f, dravo::highCut, 0.0f, 0.7071f },
        { 1000.0, kYc - kHalf / 2.0f, dravo::bell, 6.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // Off again in each round, which makes band 1 the first free one for the next
        // double-click.
        band (0, "on", 0.0f);
        panel.selectedBand = 5;
        display.mouseDoubleClick (mouse ({ xOfFreq (c.freq), c.y }, leftButton, 2));
        EXPECT_GT (band (0, "on"), 0.5f) << c.freq;
        EXPECT_EQ ((int) band (0, "type"), c.type) << c.freq;
        EXPECT_NEAR (band (0, "freq") / c.freq, 1.0, 1e-3) << c.freq;
        EXPECT_NEAR (band (0, "gain"), c.gain, 0.02f) << c.freq;
        EXPECT_NEAR (band (0, "q"), c.q, 1e-3f) << c.freq;
        EXPECT_EQ ((int) band (0, "slope"), 3);
        EXPECT_EQ ((int) band (0, "place"), 0);
        EXPECT_FLOAT_EQ (band (0, "dyn"), 0.0f);
        EXPECT_FLOAT_EQ (band (0, "thr"), -12.0f) << "the threshold is left as it was";
        EXPECT_EQ (panel.selectedBand, 0);
        EXPECT_EQ (panel.boundBand, 0);
    }

    // A double-click on a handle switches only that band off.
    const float gain = band (0, "gain");
    // The last round left band 1 as a bell of 6 dB. Removing it only clears its on parameter, so
    // shape and gain are still there afterwards.
    display.mouseDoubleClick (mouse (display.dotPos (0), leftButton, 2));
    EXPECT_LT (band (0, "on"), 0.5f);
    EXPECT_FLOAT_EQ (band (0, "gain"), gain);
    EXPECT_EQ ((int) band (0, "type"), dravo::bell);
    // The pointer is still where the handle was, so the hover has to be cleared along with the
    // band.
    EXPECT_EQ (display.hoverBand, -1);

    // All twelve on: empty space changes nothing.
    for (int b = 0; b < dravo::kNumBands; ++b)
        bellAt (b, 100.0f + 20.0f * (float) b, 300.0f);
    // With no free band left, the double-click has nothing to switch on and must not overwrite one
    // in use. The handles are at x = 100 to 320 and y = 300, far from the click.
    const float before = band (0, "freq");
    display.mouseDoubleClick (mouse ({ 900.0f, 60.0f }, leftButton, 2));
    EXPECT_FLOAT_EQ (band (0, "freq"), before);
    for (int b = 0; b < dravo::kNumBands; ++b)
        EXPECT_GT (band (b, "on"), 0.5f);
}

TEST_F (DravoEditorTest, WheelChangesQOfTheHitOrSelectedBand)
{
    GestureCounter gestures;
    proc.addListener (&gestures);
    bellAt (3, 500.0f);
    bellAt (7, 900.0f);
    band (3, "q", 1.0f);
    band (7, "q", 1.0f);
    panel.selectedBand = 7;

    wheel (display.dotPos (3), 0.25f, false);
    // Q is multiplied by 2 to the power of twice the wheel's delta: 0.25 gives sqrt (2) and -0.5
    // gives one half.
    EXPECT_NEAR (band (3, "q"), std::sqrt (2.0f), 1e-3f);
    // A wheel step has no press or release, so each step brings its own complete gesture.
    EXPECT_EQ (gestures.begun[indexOf (3, "q")], 1);
    EXPECT_EQ (gestures.ended[indexOf (3, "q")], 1);
    wheel (display.dotPos (3), 0.25f, true);
    // The same delta with the reversed flag divides by the same factor, so the two steps cancel
    // out.
    EXPECT_NEAR (band (3, "q"), 1.0f, 1e-3f);

    wheel ({ 200.0f, 60.0f }, -0.5f, false);
    EXPECT_NEAR (band (7, "q"), 0.5f, 1e-3f) << "empty space: the selected band";
    // Band 4 was the last one under the pointer, but over empty space the selection decides, so
    // its Q stays.
    EXPECT_NEAR (band (3, "q"), 1.0f, 1e-3f);

    band (7, "on", 0.0f);
    wheel ({ 200.0f, 60.0f }, -0.5f, false);
    EXPECT_NEAR (band (7, "q"), 0.5f, 1e-3f) << "a selected band that is off is left alone";
    proc.removeListener (&gestures);
}

TEST_F (DravoEditorTest, HoverFollowsThePointer)
{
    bellAt (2, 700.0f);
    // 3 px from the handle is inside the 13 px reach, and the 60 px of the next move is outside.
    display.mouseMove (mouse ({ 703.0f, kYc }));
    EXPECT_EQ (display.hoverBand, 2);
    display.mouseMove (mouse ({ 760.0f, kYc }));
    EXPECT_EQ (display.hoverBand, -1);
    // Hovers the handle again, so that the exit has something to clear.
    display.mouseMove (mouse ({ 700.0f, kYc }));
    display.mouseExit (mouse ({ 700.0f, kYc }));
    EXPECT_EQ (display.hoverBand, -1);
}

TEST_F (DravoEditorTest, BandMenuItemsAndChoices)
{
    EXPECT_TRUE (EqDisplay::wantsMenu (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_TRUE (EqDisplay::wantsMenu (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_FALSE (EqDisplay::wantsMenu (leftButton));

    band (5, "type", (float) dravo::highShelf);
    band (5, "place", (float) dravo::mid);
    std::vector<std::tuple<int, juce::String, bool>> items;
    int separators = 0;
    // The menu is built and read without being opened; choices are fed to menuChosen below, as if
    // the user had picked them.
    const auto menu = display.bandMenu (5);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            ++separators;
        else
        {
            EXPECT_TRUE (item.isEnabled);
            items.emplace_back (item.itemID, item.text, item.isTicked);
        }
    }
    EXPECT_EQ (separators, 2);
    // Eight shapes, five placements and the delete item. The ticks follow the band's current shape
    // and placement.
    ASSERT_EQ (items.size(), 14u);
    EXPECT_EQ (items[0], std::make_tuple (1, juce::String ("bell"), false));
    EXPECT_EQ (items[2], std::make_tuple (3, juce::String ("high shelf"), true));
    EXPECT_EQ (items[6], std::make_tuple (7, juce::String ("band pass"), false));
    EXPECT_EQ (items[7], std::make_tuple (8, juce::String ("tilt"), false));
    EXPECT_EQ (items[11], std::make_tuple (23, juce::String ("Mid"), true));
    EXPECT_EQ (items[13], std::make_tuple (99, juce::String ("Delete band"), false));

    band (5, "on", 1.0f);
    // Shape ids are the shape's index plus one, because JUCE reserves 0 for a menu closed without
    // a choice. 23 and 24 stand for mid and side, 99 for delete.
    display.menuChosen (5, 7);
    EXPECT_EQ ((int) band (5, "type"), dravo::bandPass);
    display.menuChosen (5, 24);
    EXPECT_EQ ((int) band (5, "place"), dravo::side);
    // 0 is what a dismissed menu reports, and 15 lies between the two groups of ids. Neither may
    // change the band.
    display.menuChosen (5, 0);
    display.menuChosen (5, 15);
    EXPECT_EQ ((int) band (5, "type"), dravo::bandPass);
    EXPECT_GT (band (5, "on"), 0.5f);
    display.menuChosen (5, 99);
    EXPECT_LT (band (5, "on"), 0.5f);
}

TEST_F (DravoEditorTest, MenuPressSelectsWithoutDragAndOutlivesNothing)
{
    // Held by pointers so that the panel can be destroyed on its own while the processor stays to
    // be read.
    auto proc2 = std::make_unique<DravoProcessor>();
    auto panel2 = std::make_unique<DravoPanel> (*proc2);
    panel2->setBounds (0, 0, DravoPanel::kWidth, DravoPanel::kHeight);
    auto* p = velktest::findParam (*proc2, DravoProcessor::bandId (6, "on"));
    p->setValueNotifyingHost (1.0f);
    auto& d = panel2->display;
    const auto at = d.dotPos (6);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), at,
                                  juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier),
                                  0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &d, &d, now, at, now, 1, false);
    d.mouseDown (press);
    EXPECT_EQ (panel2->selectedBand, 6);
    EXPECT_EQ (d.dragBand, -1) << "control-click opens the menu instead of a drag";

    // The display goes while its menu is open: the handler finds it gone.
    auto handler = d.menuCallback (6);
    // First run while the display exists, to show that the handler works. Otherwise the missing
    // effect of the later call would prove nothing.
    handler (24);
    EXPECT_EQ ((int) velktest::getParam (*proc2, DravoProcessor::bandId (6, "place")), dravo::side);
    panel2.reset();
    // With the display gone the handler must return without touching it or the band, so the delete
    // choice leaves the band on.
    handler (99);
    EXPECT_GT (velktest::getParam (*proc2, DravoProcessor::bandId (6, "on")), 0.5f);
}

// --- Analyzer ---------------------------------------------------------------

namespace
{
// Column i's range in Hz.
std::pair<double, double> column (int i)
{
    // The 360 columns split the axis into equal ratios, so each is about 2.2 % wide in frequency,
    // wherever it lies.
    return { 10.0 * std::pow (3000.0, i / 360.0), 10.0 * std::pow (3000.0, (i + 1) / 360.0) };
}

// Inverse of column: 1000 Hz gives 207.07 and so falls in column 207.
int columnOf (double f)
{
    return (int) std::floor (360.0 * std::log (f / 10.0) / std::log (3000.0));
}
} // namespace

TEST_F (DravoEditorTest, AnalyzerReadsAFullScaleSineWithItsTilt)
{
    // Set directly because this processor is not prepared here. It has to match the rate used for
    // the sine's phase step below.
    proc.sampleRate = 48000.0;
    struct Case { double freq; float expected; };
    // The display tilts the spectrum by 4.5 dB per octave around 1 kHz, so a full-scale sine reads
    // 9 dB higher two octaves up and 9 dB lower two octaves down.
    for (const auto& c : { Case { 1000.0, 0.0f }, Case { 4000.0, 9.0f }, Case { 250.0, -9.0f } })
    {
        std::vector<float> sine (4096);
        double phase = 0.0;
        // A new display for each frequency, so that no trace of the previous sine is left to sink.
        EqDisplay fresh (panel);
        fresh.setSize (1152, 430);
        // 20 ticks of 4096 samples are about 1.7 s of audio. The phase runs on from tick to tick,
        // since a jump at the seams would spread energy over other columns.
        for (int tick = 0; tick < 20; ++tick)
        {
            for (auto& v : sine)
            {
                v = (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * c.freq / 48000.0;
            }
            proc.tapIn.write (sine.data(), sine.data(), (int) sine.size());
            // The output tap gets no right channel while the input tap gets the same signal twice.
            // The two traces are compared below, so a mono write must read like two equal
            // channels.
            proc.tapOut.write (sine.data(), nullptr, (int) sine.size());
            fresh.updateSpectrum();
        }
        const int i = columnOf (c.freq);
        const double fc = std::sqrt (column (i).first * column (i).second);
        // For 1000 Hz the centre of column 207 is about 1010 Hz, a correction of 0.06 dB.
        const float tilt = (float) (4.5 * std::log2 (fc / c.freq));   // the column's centre is not quite the sine
        EXPECT_NEAR (fresh.spectrumPre[i], c.expected + tilt, 1.5f) << c.freq;
        // The window is lopsided: a reading may be up to 1.5 dB low but no more than 0.3 dB high.
        EXPECT_LE (fresh.spectrumPre[i], c.expected + tilt + 0.3f) << c.freq;
        EXPECT_NEAR (fresh.spectrumPost[i], fresh.spectrumPre[i], 0.01f);
        EXPECT_LT (fresh.spectrumPre[columnOf (c.freq * 4.0)], c.expected - 30.0f) << "far from the sine: low";

        // Above half the rate: the floor.
        for (int j = columnOf (24100.0); j < 360; ++j)
            EXPECT_FLOAT_EQ (fresh.spectrumPre[j], -140.0f) << j;
    }
}

TEST_F (DravoEditorTest, AnalyzerSettingsAndSinking)
{
    std::vector<float> noise (2048);
    // The fixed seed gives the same noise on each run, so the levels below do not vary.
    juce::Random random (3);
    auto feed = [&]
    {
        for (auto& v : noise)
            v = random.nextFloat() - 0.5f;
        proc.tapIn.write (noise.data(), nullptr, (int) noise.size());
        proc.tapOut.write (noise.data(), nullptr, (int) noise.size());
    };

    // 0 switches the analyzer off: both traces stay at their starting value of -120 although audio
    // is waiting in the taps.
    proc.analyzer = 0;
    feed();
    display.updateSpectrum();
    for (int j = 0; j < 360; ++j)
    {
        ASSERT_FLOAT_EQ (display.spectrumPre[j], -120.0f);
        ASSERT_FLOAT_EQ (display.spectrumPost[j], -120.0f);
    }

    proc.analyzer = 1;
    feed();
    display.updateSpectrum();
    // Both taps were fed, so the unmoved first trace shows that the setting, not a lack of input,
    // holds it back.
    EXPECT_FLOAT_EQ (display.spectrumPre[200], -120.0f) << "POST only";
    EXPECT_GT (display.spectrumPost[200], -80.0f);

    proc.analyzer = 2;
    feed();
    display.updateSpectrum();
    EXPECT_GT (display.spectrumPre[200], -80.0f);

    // No new audio: both traces sink 1.2 dB a tick, without limit.
    const float pre = display.spectrumPre[200], post = display.spectrumPost[200];
    for (int tick = 1; tick <= 200; ++tick)
        display.updateSpectrum();
    // 200 ticks at 1.2 dB are 240 dB, which takes the traces far below the -120 they started from.
    EXPECT_NEAR (display.spectrumPre[200], pre - 240.0f, 1e-2f);
    EXPECT_NEAR (display.spectrumPost[200], post - 240.0f, 1e-2f);
}

// --- Panel ------------------------------------------------------------------

TEST_F (DravoEditorTest, OpensOnTheFirstBandThatIsOn)
{
    EXPECT_EQ (panel.selectedBand, 0) << "all off";
    EXPECT_EQ (panel.boundBand, 0);
    band (4, "on", 1.0f);
    band (9, "on", 1.0f);
    // The fixture's panel chose its band when it was built, with all bands off. Only a panel made
    // now can start on band 5, the lower of the two that are on.
    DravoPanel second (proc);
    EXPECT_EQ (second.selectedBand, 4);
    EXPECT_EQ (second.bandRow.buttons[4]->getToggleState(), true);
    EXPECT_EQ (second.bandRow.buttons[0]->getToggleState(), false);
}

TEST_F (DravoEditorTest, BandRowRebindsOnlyForAnotherBand)
{
    band (11, "freq", 2500.0f);
    // The attachment ties the knob to one band's parameter, so a changed pointer means that the
    // knob was bound again. The old address is only compared, since the object behind it is gone
    // after the click.
    auto* before = panel.freqAtt.get();
    panel.bandRow.buttons[11]->triggerClick();
    velktest::dispatchMessages();
    EXPECT_EQ (panel.selectedBand, 11);
    EXPECT_EQ (panel.boundBand, 11);
    EXPECT_NE (panel.freqAtt.get(), before);
    EXPECT_NEAR (panel.freqKnob.getValue(), 2500.0, 0.1) << "the knob takes the band's value";
    EXPECT_TRUE (panel.bandRow.buttons[11]->getToggleState());

    const juce::Colour k (0xffb98852);
    // Controls that edit the selected band take its colour, while those for the whole equaliser,
    // like the phase row and the scale knob, keep the accent colour.
    EXPECT_EQ (panel.gainKnob.findColour (juce::Slider::rotarySliderFillColourId), k);
    EXPECT_EQ (panel.onButton.findColour (juce::ToggleButton::tickColourId), k);
    EXPECT_EQ (panel.slopeRow.buttons[3]->findColour (juce::ToggleButton::tickColourId), k);
    EXPECT_EQ (panel.phaseRow.buttons[0]->findColour (juce::ToggleButton::tickColourId), col::accent);
    EXPECT_EQ (panel.scaleKnob.findColour (juce::Slider::rotarySliderFillColourId), col::accent);

    auto* bound = panel.freqAtt.get();
    auto* on = panel.onAtt.get();
    // A second click on the band already bound has to leave the attachments alone, so both
    // pointers must be the same as before.
    panel.bandRow.buttons[11]->triggerClick();
    velktest::dispatchMessages();
    EXPECT_EQ (panel.freqAtt.get(), bound);
    EXPECT_EQ (panel.onAtt.get(), on);

    // The knobs now edit band 12.
    panel.gainKnob.setValue (4.5, juce::sendNotificationSync);
    // The value must reach band 12 and not band 1, to which the panel was bound before the click.
    EXPECT_NEAR (band (11, "gain"), 4.5f, 0.01f);
    EXPECT_FLOAT_EQ (band (0, "gain"), 0.0f);
    panel.onButton.triggerClick();
    velktest::dispatchMessages();
    EXPECT_GT (band (11, "on"), 0.5f);
}

TEST_F (DravoEditorTest, ShapeEnablesItsControls)
{
    struct Case { int type; float dyn; bool gain, thr, slope; };
    // The threshold needs both a shape with gain and a dynamic amount that is not practically
    // zero: -0.06 dB enables it, 0.04 dB does not. The sign of the amount plays no part.
    const Case cases[] = {
        { dravo::bell, 0.0f, true, false, false },     { dravo::bell, 3.0f, true, true, false },
        { dravo::lowShelf, -0.06f, true, true, false }, { dravo::highShelf, 0.04f, true, false, false },
        { dravo::lowCut, 3.0f, false, false, true },   { dravo::highCut, 0.0f, false, false, true },
        { dravo::notch, 3.0f, false, false, false },   { dravo::bandPass, 3.0f, false, false, true },
        { dravo::tiltShelf, 0.0f, true, false, false }, { dravo::tiltShelf, 3.0f, true, true, false },
    };
    for (const auto& c : cases)
    {
        band (0, "type", (float) c.type);
        band (0, "dyn", c.dyn);
        panel.syncControls();
        EXPECT_EQ (panel.gainKnob.isEnabled(), c.gain) << c.type << " " << c.dyn;
        // The dynamic amount moves the band's gain, so its knob goes by the same rule as the gain
        // knob.
        EXPECT_EQ (panel.dynKnob.isEnabled(), c.gain) << c.type;
        EXPECT_EQ (panel.thrKnob.isEnabled(), c.thr) << c.type << " " << c.dyn;
        for (auto& b : panel.slopeRow.buttons)
            EXPECT_EQ (b->isEnabled(), c.slope) << c.type;
        EXPECT_TRUE (panel.freqKnob.isEnabled());
        EXPECT_TRUE (panel.qKnob.isEnabled());
        EXPECT_TRUE (panel.typeRow.buttons[0]->isEnabled());
        EXPECT_EQ ((int) panel.typeRow.buttons[(size_t) c.type]->getToggleState(), 1);
    }

    // Band buttons of bands that are off and not selected are dimmed.
    band (2, "on", 0.0f);
    panel.syncControls();
    EXPECT_NEAR (panel.bandRow.buttons[2]->getAlpha(), 0.55f, 0.01f);
    EXPECT_NEAR (panel.bandRow.buttons[0]->getAlpha(), 1.0f, 0.01f) << "selected";
    // Selecting band 3 swaps the two: both bands are off, so the selection alone decides which
    // button is at full strength.
    panel.bandRow.set (2);
    EXPECT_NEAR (panel.bandRow.buttons[2]->getAlpha(), 1.0f, 0.01f);
    EXPECT_NEAR (panel.bandRow.buttons[0]->getAlpha(), 0.55f, 0.01f);
}

TEST_F (DravoEditorTest, RowsWriteWithOneGestureAndLightOnTheNextTick)
{
    GestureCounter gestures;
    proc.addListener (&gestures);
    panel.typeRow.buttons[5]->triggerClick();
    velktest::dispatchMessages();
    EXPECT_EQ ((int) band (0, "type"), dravo::notch);
    EXPECT_EQ (gestures.begun[indexOf (0, "type")], 1);
    EXPECT_EQ (gestures.ended[indexOf (0, "type")], 1);
    // The click writes the parameter and nothing else. The buttons are lit from the parameter's
    // value on the next tick, so changes made by the host show in the same way.
    EXPECT_FALSE (panel.typeRow.buttons[5]->getToggleState()) << "not at once";
    panel.timerCallback();
    EXPECT_TRUE (panel.typeRow.buttons[5]->getToggleState());
    EXPECT_FALSE (panel.typeRow.buttons[0]->getToggleState());
    proc.removeListener (&gestures);

    // The view settings, through the processor, and back after a restore.
    EXPECT_TRUE (panel.analyzerRow.buttons[0]->getToggleState());
    EXPECT_TRUE (panel.rangeRow.buttons[0]->getToggleState());
    struct Click { DravoPanel::Row* row; int index; std::atomic<int>* setting; int value; };
    // The analyzer buttons run against the setting: button 0 stores 2 and button 2 stores 0. The
    // range buttons store their own index.
    for (const auto& c : { Click { &panel.analyzerRow, 2, &proc.analyzer, 0 }, Click { &panel.analyzerRow, 1, &proc.analyzer, 1 },
                           Click { &panel.analyzerRow, 0, &proc.analyzer, 2 }, Click { &panel.rangeRow, 1, &proc.range, 1 } })
    {
        c.row->buttons[(size_t) c.index]->triggerClick();
        velktest::dispatchMessages();
        EXPECT_EQ (c.setting->load(), c.value);
        panel.syncControls();
        EXPECT_TRUE (c.row->buttons[(size_t) c.index]->getToggleState());
    }
    // The clicks above left the range at 1, which is not its starting value, so the restored panel
    // can only show it if the state carries it.
    juce::MemoryBlock state;
    proc.getStateInformation (state);
    DravoProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    DravoPanel again (restored);
    EXPECT_TRUE (again.rangeRow.buttons[1]->getToggleState());
    EXPECT_TRUE (again.analyzerRow.buttons[0]->getToggleState());

    // An analyzer value outside 0..2 lights nothing.
    proc.analyzer = 7;
    panel.syncControls();
    for (auto& b : panel.analyzerRow.buttons)
        EXPECT_FALSE (b->getToggleState());
}

TEST_F (DravoEditorTest, BandCurvesFollowTheirKeys)
{
    band (0, "on", 1.0f);
    band (0, "freq", 1000.0f);
    band (0, "gain", -2.5f);
    panel.timerCallback();
    // The key lists what shapes the curve: type, slope index, frequency, effective gain in dB and
    // Q. The curve is computed again only when this text changes.
    EXPECT_EQ (display.bandKey[0], "0;3;1000.000;-2.500;1.0000");
    const int at1k = columnOf (1000.0);
    auto p = proc.readParams().bands[0];
    // The curve is sampled at the middle of each column, hence the added half.
    const double f = 10.0 * std::pow (3000.0, (at1k + 0.5) / 360.0);
    EXPECT_NEAR (display.bandCurve[0][at1k], 20.0 * std::log10 (dravo::magnitude (p, -2.5, f)), 1e-4);
    EXPECT_NEAR (display.bandCurve[0][at1k], -2.5f, 0.1f);
    EXPECT_TRUE (display.bandKey[1].isEmpty());

    // An unchanged key leaves the curve alone; the dynamic offset and the gain scale enter it.
    display.bandCurve[0][0] = 99.0f;
    panel.timerCallback();
    // 99 is a mark no real curve would hold; it survives the tick only if the curve was not
    // computed again.
    EXPECT_EQ (display.bandCurve[0][0], 99.0f);
    proc.bandOffsetDb[0] = 1.0f;
    setParam (proc, "scale", 200.0f);
    panel.timerCallback();
    // The scale applies to the band's own gain and the dynamic offset is added after it: -2.5 * 2
    // + 1 = -4. The other order would give -3.
    EXPECT_EQ (display.bandKey[0], "0;3;1000.000;-4.000;1.0000");
    EXPECT_NE (display.bandCurve[0][0], 99.0f);
    EXPECT_NEAR (display.bandCurve[0][at1k], -4.0f, 0.15f);

    band (0, "on", 0.0f);
    panel.timerCallback();
    // Switching off clears both the key and the curve, so the band is drawn afresh when it comes
    // back.
    EXPECT_TRUE (display.bandKey[0].isEmpty());
    for (int i = 0; i < 360; ++i)
        ASSERT_EQ (display.bandCurve[0][i], 0.0f);
}

TEST_F (DravoEditorTest, HeaderAndReadoutTexts)
{
    const auto empty = juce::String ("BAND 1   (EMPTY: DOUBLE-CLICK THE DISPLAY OR PRESS IN)");
    EXPECT_EQ (panel.headerText(), empty);
    band (11, "on", 1.0f);
    band (11, "type", (float) dravo::tiltShelf);
    panel.selectedBand = 11;
    EXPECT_EQ (panel.headerText(), "BAND 12   TILT");
    EXPECT_EQ (DravoPanel::bandColour (11).darker (0.2f).getARGB(), 0xff9a7144u);
    // Indices outside 0 to 11 take the colour of the nearest band, so a bad index does not read
    // past the table.
    EXPECT_EQ (DravoPanel::bandColour (-3), DravoPanel::bandColour (0));
    EXPECT_EQ (DravoPanel::bandColour (40), DravoPanel::bandColour (11));

    struct Latency { int samples; double rate; const char* text; };
    // Delays below 10 ms get two decimals and those from 10 ms one: 300 samples at 48 kHz read
    // 6.25 and 480 read 10.0.
    for (const auto& c : { Latency { 0, 48000.0, "LATENCY  0.00 ms" }, Latency { 4095, 48000.0, "LATENCY  85.3 ms" },
                           Latency { 4095, 44100.0, "LATENCY  92.9 ms" }, Latency { 300, 48000.0, "LATENCY  6.25 ms" },
                           Latency { 480, 48000.0, "LATENCY  10.0 ms" } })
        EXPECT_EQ (DravoPanel::latencyText (c.samples, c.rate), c.text);
    EXPECT_EQ (DravoPanel::modeText (0), "LIVE");
    EXPECT_EQ (DravoPanel::modeText (1), "STUDIO / MINIMUM PHASE");
    EXPECT_EQ (DravoPanel::modeText (2), "STUDIO / LINEAR PHASE");
    EXPECT_EQ (DravoPanel::autoGainText (-2.34f), "AUTO GAIN  -2.3 dB");
    EXPECT_EQ (DravoPanel::autoGainText (1.26f), "AUTO GAIN  1.3 dB");

    struct Readout { int type; double freq; double gain; int slope; double q; const char* text; };
    // Band index 2 reads as "3". Below 1000 Hz the frequency is in Hz with one decimal, from there
    // on in kHz with two. Shapes with a gain show it, the high cut shows its slope, where index 6
    // is 72 dB/oct, and the notch shows neither.
    for (const auto& c : { Readout { dravo::bell, 2500.0, 4.5, 3, 1.4, "3  BELL   2.50 kHz   +4.5 dB   Q 1.40" },
                           Readout { dravo::lowShelf, 120.0, -3.0, 3, 0.7, "3  LOW SHELF   120.0 Hz   -3.0 dB   Q 0.70" },
                           Readout { dravo::highCut, 16000.0, 5.0, 6, 0.71, "3  HIGH CUT   16.00 kHz   72 dB/oct   Q 0.71" },
                           Readout { dravo::notch, 999.0, 5.0, 6, 8.0, "3  NOTCH   999.0 Hz   Q 8.00" } })
    {
        dravo::BandParams b;
        b.on = true;
        b.type = c.type;
        b.freq = c.freq;
        b.gain = c.gain;
        b.slope = c.slope;
        b.q = c.q;
        EXPECT_EQ (EqDisplay::readoutText (2, b), c.text);
    }
}

TEST_F (DravoEditorTest, PlacementCurvesAndLegend)
{
    // Legend "MID" sits right-aligned at the plot's top right, in green.
    auto legendHasGreen = [&]
    {
        // The tick brings the display up to date with the parameters before it is drawn.
        panel.timerCallback();
        const auto img = render (display);
        // Searches a strip 44 px wide and 12 px high that ends 6 px before the plot's right edge.
        // One matching pixel is enough, as the exact shape of the letters depends on the font.
        for (int y = 10; y < 22; ++y)
            for (int x = 36 + 1104 - 50; x < 36 + 1104 - 6; ++x)
                if (colourNear (img.getPixelAt (x, y), 0xff9cf0b0, 30))
                    return true;
        return false;
    };
    bellAt (0, 400.0f, 120.0f);
    EXPECT_FALSE (legendHasGreen());
    bellAt (1, 800.0f, 300.0f);
    band (1, "place", (float) dravo::mid);
    band (1, "dyn", 6.0f);
    display.hoverBand = 1;
    display.dragBand = -1;
    EXPECT_TRUE (legendHasGreen());
    display.hoverBand = -1;
}

// --- Editor host ------------------------------------------------------------

TEST_F (DravoEditorTest, FirstScaleAndSize)
{
    struct Case { int userHeight; float scale; int w, h; };
    // The rows fit (height - 150) / 760, held between 0.6 and 1: 800 gives 650 / 760, 600 would
    // give 0.59 and is raised to 0.6, and 1055 is cut to 1.
    for (const auto& c : { Case { 1055, 1.0f, 1200, 760 }, Case { 800, 650.0f / 760.0f, 1026, 650 },
                           Case { 600, 0.6f, 720, 456 } })
    {
        juce::Displays::Display d;
        d.userArea = { 0, 0, 1920, c.userHeight };
        const float s = DravoEditor::firstScale (&d);
        EXPECT_NEAR (s, c.scale, 1e-6f) << c.userHeight;
        EXPECT_EQ (std::lround (1200 * s), c.w);
        EXPECT_EQ (std::lround (760 * s), c.h);
    }
    // A machine without a display yields a null pointer and gets the full size.
    EXPECT_EQ (DravoEditor::firstScale (nullptr), 1.0f);

    DravoEditor editor (proc);
    // Uses the display of the machine that runs the test, so the comparison holds on any screen.
    const float s = DravoEditor::firstScale (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    EXPECT_EQ (editor.getWidth(), std::lround (1200 * s));
    EXPECT_EQ (editor.getHeight(), std::lround (760 * s));
    // The panel keeps its full size whatever the editor's is, because the scaling is done by its
    // transform alone.
    EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (0, 0, 1200, 760));
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (DravoEditorTest, ResizeKeepsRatioAndLimits)
{
    DravoEditor editor (proc);
    struct Case { int w, h, expectW, expectH; };
    for (const auto& c : { Case { 1500, 950, 1500, 950 }, Case { 300, 190, 600, 380 }, Case { 4000, 2533, 1800, 1140 },
                           Case { 600, 380, 600, 380 } })
    {
        // Goes through the editor's constrainer, which applies the limits of 600 x 380 and 1800 x
        // 1140. The setSize calls further down do not.
        editor.setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (editor.getWidth(), c.expectW) << c.w;
        EXPECT_EQ (editor.getHeight(), c.expectH) << c.w;
        EXPECT_FLOAT_EQ (editor.panel.getTransform().mat00, (float) c.expectW / 1200.0f);
        EXPECT_FLOAT_EQ (editor.panel.getTransform().mat11, (float) c.expectW / 1200.0f);
    }

    // A host forcing a size off the ratio: the width alone scales the panel,
    // and the fill shows below it.
    editor.setSize (1200, 900);
    // Going by the height would give 900 / 760, about 1.18. The probe at y = 850 is below the
    // panel's 760 px and so shows the editor's own fill.
    EXPECT_FLOAT_EQ (editor.panel.getTransform().mat00, 1.0f);
    const auto img = render (editor);
    EXPECT_TRUE (colourNear (img.getPixelAt (600, 850), 0xffc9ccd0, 1));
    EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (0, 0, 1200, 760));

    // At half size a point reaches the panel through the transform.
    editor.setSize (600, 380);
    // At a scale of one half the editor's point (300, 190) is the panel's (600, 380), so mouse
    // positions arrive in the panel's unscaled coordinates.
    EXPECT_EQ (editor.panel.getLocalPoint (&editor, juce::Point<int> (300, 190)), juce::Point<int> (600, 380));
}

TEST_F (DravoEditorTest, SnapshotsAtTwoScales)
{
    bellAt (0, 500.0f, 100.0f);
    DravoEditor editor (proc);
    editor.setSize (1200, 760);
    for (const float scale : { 0.6f, 1.0f })
    {
        const auto img = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        EXPECT_EQ (img.getWidth(), std::lround (1200 * scale));
        EXPECT_EQ (img.getHeight(), std::lround (760 * scale));
        // The display's well at its scaled place, and band 1's handle in its colour.
        EXPECT_TRUE (colourNear (img.getPixelAt ((int) (600 * scale), (int) (470 * scale)), col::well, 12)) << scale;
        // Moves the handle from the display's coordinates to the editor's: the display sits at
        // (24, 70) in the panel, and at 1200 px width the panel's transform is 1.
        const auto handle = editor.panel.display.dotPos (0) + juce::Point<float> (24.0f, 70.0f);
        EXPECT_TRUE (colourNear (img.getPixelAt ((int) (handle.x * scale), (int) ((handle.y + 5.0f) * scale)),
                                 DravoPanel::bandColour (0), 30)) << scale;
    }
}

TEST_F (DravoEditorTest, OpenAndCloseTwentyTimesWithAudioRunning)
{
    DravoProcessor running;
    velktest::prepare (running, 48000.0, 256);
    setParam (running, DravoProcessor::bandId (0, "on"), 1.0f);

    double phase = 0.0;
    // The lambda owns its copy of the phase, so the audio thread shares no variable with the test.
    // A step of 0.06 at 48 kHz is a sine of about 458 Hz.
    velktest::AudioThread audio (running, 2, 256, [phase] (juce::AudioBuffer<float>& buffer) mutable
    {
        for (int i = 0; i < 256; ++i, phase += 0.06)
            buffer.setSample (0, i, 0.5f * (float) std::sin (phase)), buffer.setSample (1, i, 0.5f * (float) std::sin (phase));
    });

    double afterSecond = 0.0;
    // The callback moves the gain through -4, -2, 0, 2 and 4 dB, so the editors have parameter
    // changes to follow while audio runs.
    velktest::cycleScaledEditor<DravoEditor> (running, 20, [&] (int i) { setParam (running, DravoProcessor::bandId (0, "gain"), (float) (i % 5) * 2.0f - 4.0f); }, afterSecond);
    // The audio has to stop and pending messages have to run before the heap is read, or work
    // still under way would count as a leak.
    audio.stop();
    velktest::dispatchMessages();
    // Each editor holds a 2400 x 1520 texture (14.6 MB): one left behind would show.
    EXPECT_LT (velktest::heapInUse() - afterSecond, 4.0e6);
}

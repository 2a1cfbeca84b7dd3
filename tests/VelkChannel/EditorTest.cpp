/*
 * Checks the channel editor from its drawing helpers up to the resizable window, with no host
 * present. Tests drive a processor through its parameters and meter atomics, then read back
 * component state or pixels of a rendered image. Ticks are made by calling the panel's
 * timerCallback directly, while clicks are queued and take effect once dispatchMessages has run.
 * The processor is declared before the panel or editor that refers to it, so it is destroyed after
 * them.
 */
#include "ChannelLookAndFeel.h"
#include "ChannelPalette.h"
#include "ChannelPanel.h"
#include "EqCurve.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "AudioThread.h"
#include "EditorCycles.h"
#include "PaintTools.h"
#include "TestHost.h"
#include "meq/Curve.h"
#include "panel/MeterBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using velktest::colourNear;
using velktest::render;

constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// SetUp runs before each test body, so JUCE is up before a test creates its first component or
// processor.
struct ChannelEditorTest : ::testing::Test
{
    void SetUp() override { velktest::initialiseJuce(); }
};

// Counts change gestures per parameter index, as a host sees them.
struct GestureCounter : juce::AudioProcessorListener
{
    // This callback and the next are pure virtual in JUCE's listener, so they need bodies even
    // though value changes aren't counted here.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun[index]++; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended[index]++; }
    // Reading a missing index with [] inserts 0, so a parameter that was never touched compares as
    // zero gestures.
    std::map<int, int> begun, ended;
};

// Listener callbacks identify a parameter by index, not by id, so this gives the key for looking
// up a GestureCounter's counts.
int indexOf (VelkChannelProcessor& proc, const char* id)
{
    return velktest::findParam (proc, id)->getParameterIndex();
}

// The level in dB that a curve point stands for, in a display of the given height.
float levelOfPoint (juce::Point<float> p, int height)
{
    // Inverts the display's dB to y mapping. For a height of 274, H = 266, cy = 137 and S = 123,
    // so 20 dB spans 123 px and a point at y = 14 stands for +20 dB.
    const float H = (float) (height - 8);
    const float cy = 4.0f + H / 2.0f, S = H / 2.0f - 10.0f;
    return (cy - p.y) / S * 20.0f;
}

} // namespace

// --- Look and feel ------------------------------------------------------------

TEST_F (ChannelEditorTest, StyleKeysLabelsAndSwitchFills)
{
    // A component name carries a colour key, then flags after colons. The cases pin the parsing: a
    // further flag doesn't hide "bi", keys are case-sensitive, so "LF" gets the fallback colour,
    // and an unknown key such as "nope" still honours its "big" flag.
    struct NameCase { const char* name; juce::uint32 colour; bool bipolar, big; };
    for (const auto& c : { NameCase { "lf:bi", 0xffc2412f, true, false }, NameCase { "ruxo", 0xff2f6fc0, false, false },
                           NameCase { "ds:big", 0xff7a4fc2, false, true }, NameCase { "sat:bi", 0xffd9601e, true, false },
                           NameCase { "hf:bi:x", 0xff3a63c4, true, false }, NameCase { "green", 0xff1fa855, false, false },
                           NameCase { "LF", 0xff23262b, false, false }, NameCase { "", 0xff23262b, false, false },
                           NameCase { "nope:big", 0xff23262b, false, true } })
    {
        EXPECT_EQ (col::byName (c.name).getARGB(), c.colour) << c.name;
        EXPECT_EQ (ChannelLookAndFeel::isBipolar (c.name), c.bipolar) << c.name;
        EXPECT_EQ (ChannelLookAndFeel::isBig (c.name), c.big) << c.name;
    }

    // The button text acts as a key from which the drawn label is chosen by toggle state. A text
    // with no special wording, such as "PUNISH", is shown unchanged in both states.
    struct LabelCase { const char* text; const char* on; const char* off; };
    juce::ToggleButton b;
    // The name stays "ds" for the whole loop, so the switch colour is expected to come from the
    // name except for "LIVE", which is green whatever the button is called.
    b.setName ("ds");
    for (const auto& c : { LabelCase { "LIVE", "LIVE  0 ms", "LIVE" }, LabelCase { "G MODE", "G  (BLACK)", "E  (BROWN)" },
                           LabelCase { "VOICE", "FEMALE  7.6 kHz", "MALE  6.4 kHz" },
                           LabelCase { "LIMIT", "LIMIT", "COMPRESS" }, LabelCase { "PUNISH", "PUNISH", "PUNISH" } })
    {
        b.setButtonText (c.text);
        b.setToggleState (true, juce::dontSendNotification);
        EXPECT_EQ (ChannelLookAndFeel::switchLabel (b), c.on);
        b.setToggleState (false, juce::dontSendNotification);
        EXPECT_EQ (ChannelLookAndFeel::switchLabel (b), c.off);
        EXPECT_EQ (ChannelLookAndFeel::switchColour (b), juce::String (c.text) == "LIVE" ? col::green : col::ds);
    }

    EXPECT_EQ (ChannelLookAndFeel::onFill (col::green).getARGB(), 0x9fcdded8u);
    EXPECT_EQ (ChannelLookAndFeel::onFill (col::ruxo).getARGB(), 0x9fcfd8e4u);

    // A switch too low for a body (H = 0) still draws without failing.
    ChannelLookAndFeel lnf;
    b.setSize (40, 4);
    b.setToggleState (true, juce::dontSendNotification);
    render (40, 4, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, b, true, false); });
}

TEST_F (ChannelEditorTest, KnobValueArcRunsFromItsOrigin)
{
    // A 120 px rotary area: r = 55 (0.42 * 110 = 46.2 on a big knob).
    ChannelLookAndFeel lnf;
    // JUCE measures rotary angles clockwise from the top and wants them between 0 and 4 pi. The
    // added full turn lifts -0.75 pi to 1.25 pi and 0.75 pi to 2.75 pi without changing where they
    // point.
    const float s = -0.75f * kPi + kTwoPi, e = 0.75f * kPi + kTwoPi;   // as the panel passes them to JUCE
    struct Case { const char* name; float start, end, pos, probeDegrees; juce::Colour expected; };
    // Positions map to angles over a 270 degree sweep. A bipolar 0.1 points at -135 + 27 = -108
    // degrees, so the arc from the top covers the probe at -90. The reversed 0.25 runs from 135
    // back to 67.5 degrees, which covers 90 but not -90.
    const Case cases[] = {
        { "lf:bi", s, e, 1.0f, 90.0f, col::lf },       // bipolar: from the top to the pointer
        { "lf:bi", s, e, 1.0f, -90.0f, col::track },
        { "lf:bi", s, e, 0.5f, 90.0f, col::track },    // centred: no value arc
        { "lf:bi", s, e, 0.5f, -90.0f, col::track },
        { "lf:bi", s, e, 0.1f, -90.0f, col::lf },
        { "ds:big", s, e, 0.5f, -90.0f, col::ds },     // big knobs are unipolar
        { "ds:big", s, e, 0.5f, 90.0f, col::track },
        { "filt", e, s, 0.25f, 90.0f, col::filt },     // reversed: from the lower right, anticlockwise
        { "filt", e, s, 0.25f, -90.0f, col::track },
        { "ruxo", s, e, 0.0f, -120.0f, col::track },   // at the minimum: no arc
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setName (c.name);
        const auto img = render (120, 120, [&] (juce::Graphics& g)
                                 { lnf.drawRotarySlider (g, 0, 0, 120, 120, c.pos, c.start, c.end, slider); });
        // The probe sits at 0.8 of the knob's radius, where the arc is drawn: 44 px out on a
        // normal knob and about 37 px on a big one.
        const float radius = 0.8f * (ChannelLookAndFeel::isBig (c.name) ? 46.2f : 55.0f);
        const float a = juce::degreesToRadians (c.probeDegrees);
        // Sine gives x and minus cosine gives y because angles start at the top and image rows
        // grow downwards. At 90 degrees on a normal knob this is pixel (104, 60).
        const auto pixel = img.getPixelAt ((int) (60.0f + radius * std::sin (a)), (int) (60.0f - radius * std::cos (a)));
        EXPECT_TRUE (colourNear (pixel, c.expected, 40)) << c.name << " at " << c.pos << ", " << c.probeDegrees;
    }
}

// --- Meter bar ------------------------------------------------------------

TEST_F (ChannelEditorTest, MeterBarTextsAndFill)
{
    struct Case { bool gr; float value; const char* text; float t; };
    // The proportion is clamped but the text isn't: a reduction of 25.3 fills the bar and still
    // reads "-25.3 dB". The text also has its own floor, as -59.995 prints "-inf" although 0.005 /
    // 60 of the bar is filled. A reduction that rounds to zero loses its minus sign.
    const Case cases[] = {
        { false, -100.0f, "-inf", 0.0f },        { false, -59.995f, "-inf", 0.0000833f },
        { false, -59.9f, "-59.9 dB", 0.00167f }, { false, -12.5f, "-12.5 dB", 0.7917f },
        { false, 3.0f, "3.0 dB", 1.0f },         { true, 0.05f, "0.0 dB", 0.0025f },
        { true, 3.2f, "-3.2 dB", 0.16f },        { true, 25.3f, "-25.3 dB", 1.0f },
        { true, -100.0f, "0.0 dB", 0.0f },
    };
    for (const auto& c : cases)
    {
        velk::MeterBar m;
        m.gainReduction = c.gr;
        m.minValue = c.gr ? 0.0f : -60.0f;
        m.maxValue = c.gr ? 20.0f : 0.0f;
        m.value = c.value;
        EXPECT_EQ (m.valueText(), c.text) << c.value;
        EXPECT_NEAR (m.proportion(), c.t, 1.0e-4f) << c.value;
    }

    // Half a reduction grows from the right end, half a level from the left.
    for (const bool gr : { false, true })
    {
        // Both cases have a proportion of 0.5, so 100 of the 200 px are filled. The probes at x =
        // 40 and x = 120 fall in opposite halves, and exactly one of them must show the fill
        // colour.
        velk::MeterBar m;
        m.colour = col::ds;
        m.gainReduction = gr;
        m.minValue = gr ? 0.0f : -60.0f;
        m.maxValue = gr ? 20.0f : 0.0f;
        m.value = gr ? 10.0f : -30.0f;
        m.setSize (200, 16);
        const auto img = render (m);
        const auto left = img.getPixelAt (40, 8), right = img.getPixelAt (120, 8);
        EXPECT_TRUE (colourNear (gr ? left : right, col::well, 2)) << gr;
        EXPECT_TRUE (colourNear (gr ? right : left, col::ds, 40)) << gr;
    }
}

// --- Equalizer curve ------------------------------------------------------

TEST_F (ChannelEditorTest, CurveIsTheModelResponse)
{
    VelkChannelProcessor proc;
    velktest::setParam (proc, "eq_lfGain", 9.0f);
    velktest::setParam (proc, "eq_lfBell", 1.0f);
    velktest::setParam (proc, "eq_hmfGain", -0.6f);
    velktest::setParam (proc, "eq_hmfFreq", 3000.0f);
    velktest::setParam (proc, "eq_filters", 1.0f);
    velktest::setParam (proc, "eq_hpf", 80.0f);
    velktest::setParam (proc, "eq_output", 12.0f);   // not part of the curve
    const auto params = proc.readParams();

    meq::Curve model;
    // The reference works on a copy with eqIn forced on, so the expected response is that of an
    // engaged equalizer whatever readParams put there.
    auto designed = params.eqParams;
    designed.eqIn = true;
    // The reference is designed at a fixed 96 kHz. curvePoints takes no sample rate, so the drawn
    // response can't depend on the rate the processor runs at; changing the curve's design rate
    // means changing this one too.
    model.design (96000.0, designed);

    const int w = 332, h = 274;
    const auto points = EqCurve::curvePoints (params, w, h);
    for (int i : { 0, 30, 80, 120, 160, 200, 240 })
    {
        // The points are spaced evenly in log frequency, 240 steps over three decades from 20 Hz
        // to 20 kHz. That makes 80 steps a decade: point 80 is 200 Hz, point 160 is 2 kHz and
        // point 56 is about 100 Hz.
        const double f = 20.0 * std::pow (1000.0, i / 240.0);
        // Levels are held within 24 dB, which is past the edge of the display: 24 dB is 147.6 px
        // from the centre line, while half the height inside the margins is 133 px.
        const float expected = juce::jlimit (-24.0f, 24.0f, (float) (20.0 * std::log10 (model.magnitude (f))));
        EXPECT_NEAR (levelOfPoint (points[(size_t) i], h), expected, 1.0e-3f) << f;
        // The points span 332 - 24 = 308 px, so x goes from 12 at the first point to 320 at the
        // last.
        EXPECT_NEAR (points[(size_t) i].x, 12.0f + (w - 8 - 16) * (float) i / 240.0f, 1.0e-3f);
    }
    EXPECT_GT (levelOfPoint (points[56], h), 4.0f) << "the LF bell shows at 100 Hz";
    EXPECT_LT (levelOfPoint (points[0], h), -10.0f) << "the high-pass shows";

    // Switched off: the flat 0 dB line, drawn dimmed.
    auto off = params;
    off.eqOn = false;
    for (const auto& p : EqCurve::curvePoints (off, w, h))
        EXPECT_FLOAT_EQ (levelOfPoint (p, h), 0.0f);

    // Undoes the settings that bend the curve, so that it runs along the centre line at y = 137,
    // where the pixel below is taken.
    velktest::setParam (proc, "eq_lfGain", 0.0f);
    velktest::setParam (proc, "eq_hmfGain", 0.0f);
    velktest::setParam (proc, "eq_filters", 0.0f);
    EqCurve curve (proc);
    curve.setSize (w, h);
    // Point 160 lies at x = 12 + 308 * 160 / 240 = 217.3, so the probe column is 217 + 3 = 220.
    const int x1k = (int) EqCurve::curvePoints (proc.readParams(), w, h)[160].x + 3;
    const int cy = 4 + (h - 8) / 2;
    EXPECT_TRUE (colourNear (render (curve).getPixelAt (x1k, cy), col::curve, 12));
    // The same component is rendered again without a call to it, so it must pick up the switch
    // from the processor. The dimmed line has to differ from the full curve colour by more than
    // the tolerance of 60.
    velktest::setParam (proc, "eq_on", 0.0f);
    EXPECT_FALSE (colourNear (render (curve).getPixelAt (x1k, cy), col::curve, 60));
}

// --- Panel ----------------------------------------------------------------

TEST_F (ChannelEditorTest, ControlsAreBoundPlacedAndStyled)
{
    VelkChannelProcessor proc;
    ChannelPanel panel (proc);
    // The expected rectangles below are in the panel's design size of 1400 x 820, so the layout
    // must run at that size first.
    panel.setBounds (0, 0, 1400, 820);

    // Adding or removing a control has to change these totals. They also keep the loops below from
    // passing on a map with entries left out.
    EXPECT_EQ (panel.knobs.size(), 29u);
    EXPECT_EQ (panel.toggles.size(), 21u);
    for (const auto& [id, knob] : panel.knobs)
    {
        EXPECT_NE (knob->attachment, nullptr) << id;
        const auto rotary = knob->slider.getRotaryParameters();
        EXPECT_GE (juce::jmin (rotary.startAngleRadians, rotary.endAngleRadians), 0.0f) << id;
        EXPECT_LT (juce::jmax (rotary.startAngleRadians, rotary.endAngleRadians), 2.0f * kTwoPi) << id;
        // These two knobs turn the other way: their end angle lies 270 degrees below the start
        // angle, so the lowest value sits at the lower right, as in the reversed cases of the arc
        // test.
        const bool reversed = id == "eq_lpf" || id == "sat_highCut";
        EXPECT_NEAR (rotary.endAngleRadians - rotary.startAngleRadians, (reversed ? -1.5f : 1.5f) * kPi, 1.0e-5f) << id;
        EXPECT_TRUE (knob->slider.isDoubleClickReturnEnabled()) << id;
        // A double click goes to 0 for the gains, outputs and tone, and to the parameter's default
        // for the others. The default is stored normalised, so it is converted to plain units
        // before it is compared with the slider's value.
        const bool toZero = (id.startsWith ("eq_") && id.endsWith ("Gain")) || id == "eq_output" || id == "sat_tone"
                            || id == "sat_output" || id == "ruxo_output";
        auto* param = velktest::findParam (proc, id);
        EXPECT_DOUBLE_EQ (knob->slider.getDoubleClickReturnValue(),
                          toZero ? 0.0 : param->convertFrom0to1 (param->getDefaultValue())) << id;
    }
    for (const auto& [id, toggle] : panel.toggles)
        EXPECT_NE (toggle->attachment, nullptr) << id;

    // Each name is compared in full because it carries the style: a slider that lost its ":bi" or
    // ":big" would still work but be drawn differently.
    struct Placed { juce::Component* c; const char* name; juce::Rectangle<int> bounds; };
    const Placed placed[] = {
        { &panel.k ("eq_hpf")->slider, "filt", { 44, 150, 100, 100 } },
        { &panel.k ("ds_lo")->slider, "ds:big", { 34, 466, 120, 122 } },
        { &panel.k ("sat_tone")->slider, "sat:bi", { 1168, 610, 96, 104 } },
        { &panel.t ("live")->button, "green", { 930, 24, 116, 28 } },
        { &panel.t ("ruxo_on")->button, "ruxo", { 316, 418, 64, 24 } },
        { &panel.t ("eq_lmfDiv3")->button, "lmf", { 408, 306, 88, 24 } },
        { panel.ratioChoice.buttons[4].get(), "ruxo", { 536, 703, 92, 23 } },
        { panel.styleChoice.buttons[2].get(), "sat", { 944, 508, 110, 25 } },
        { &panel.satMeter, "", { 1066, 744, 300, 16 } },
        { &panel.curve, "", { 870, 116, 332, 274 } },
    };
    for (const auto& p : placed)
    {
        EXPECT_EQ (p.c->getBounds(), p.bounds) << p.name;
        EXPECT_EQ (p.c->getName(), p.name);
    }
    // This label has bytes above 127. juce::String takes those through fromUTF8, while its plain
    // char constructor expects ASCII.
    EXPECT_EQ (panel.t ("eq_lmfDiv3")->button.getButtonText(), juce::String::fromUTF8 ("\xc3\xb7 3"));
    EXPECT_EQ (panel.k ("la_gain")->slider.getTextBoxWidth(), 116);
    EXPECT_EQ (panel.k ("la_gain")->label, "GAIN");
    EXPECT_EQ (panel.ratioChoice.buttons[4]->getButtonText(), "ALL");
    EXPECT_EQ (panel.styleChoice.buttons[2]->getButtonText(), "GERMANIUM");

    // Children in the order they were made: curve, meters, the five module
    // switches in signal order, Live, then the equalizer's first knob.
    const juce::Component* order[] = { &panel.curve, &panel.inMeter, &panel.satMeter, &panel.t ("eq_on")->button,
                                       &panel.t ("ds_on")->button, &panel.t ("ruxo_on")->button,
                                       &panel.t ("la_on")->button, &panel.t ("sat_on")->button,
                                       &panel.t ("live")->button, &panel.k ("eq_hpf")->slider };
    // The step from 1 to 7 leaves room for the meters between inMeter and satMeter. JUCE also
    // paints children in this order, so a control inserted earlier shifts both the indices and
    // what is drawn on top.
    const int expectedIndex[] = { 0, 1, 7, 8, 9, 10, 11, 12, 13, 14 };
    for (size_t i = 0; i < std::size (order); ++i)
        EXPECT_EQ (panel.getIndexOfChildComponent (order[i]), expectedIndex[i]) << i;
}

// Covers both directions: a parameter change reaches the buttons through a tick, and a click
// reaches the parameter through the message queue.
TEST_F (ChannelEditorTest, RadioGroupsSetAndFollowTheirChoiceParameters)
{
    VelkChannelProcessor proc;
    ChannelPanel panel (proc);
    auto lit = [] (const ChannelPanel::Choice& group)
    {
        int index = -1, count = 0;
        for (size_t j = 0; j < group.buttons.size(); ++j)
            if (group.buttons[j]->getToggleState())
                index = (int) j, ++count;
        return count == 1 ? index : -count;
    };
    EXPECT_EQ (lit (panel.ratioChoice), 0) << "lit from the parameter at construction";
    EXPECT_EQ (lit (panel.styleChoice), 0);

    // The host moves the parameter: the next tick follows it. JUCE's choice
    // parameter snaps a normalised 0.625 (2.5) to 2, halves to even, and the
    // group shows the index the audio path uses.
    struct Host { const char* id; float plain; int index; };
    // Within each group every case asks for a different index from the one before, ratio going 0,
    // 3, 2, 1 and style 0, 4, 2. A group that ignored a change would therefore still show its old
    // button and fail.
    for (const auto& c : { Host { "ruxo_ratio", 3.0f, 3 }, Host { "ruxo_ratio", 2.5f, 2 }, Host { "ruxo_ratio", 1.0f, 1 },
                           Host { "sat_style", 4.0f, 4 }, Host { "sat_style", 2.0f, 2 } })
    {
        velktest::setParam (proc, c.id, c.plain);
        auto& group = juce::String (c.id) == "ruxo_ratio" ? panel.ratioChoice : panel.styleChoice;
        panel.timerCallback();
        EXPECT_EQ (lit (group), c.index) << c.id << " " << c.plain;
        EXPECT_EQ (group.currentIndex, c.index);
        const auto p = proc.readParams();
        EXPECT_EQ (c.index, juce::String (c.id) == "ruxo_ratio" ? p.compRatio : p.satStyle);
    }

    // A click sets the parameter in one gesture; a click on the lit item sets it again.
    GestureCounter gestures;
    // The listener is added after the parameter moves above, so its counts start from the first
    // click.
    proc.addListener (&gestures);
    const int ratio = indexOf (proc, "ruxo_ratio");
    // The second pass clicks a button that is already lit. It must stay lit rather than toggle
    // off, and add one more begin and end, so both counts equal the click number.
    for (int click = 1; click <= 2; ++click)
    {
        // triggerClick only posts a message, so the parameter and the buttons are unchanged until
        // the next line dispatches it.
        panel.ratioChoice.buttons[4]->triggerClick();
        velktest::dispatchMessages();
        EXPECT_FLOAT_EQ (velktest::getParam (proc, "ruxo_ratio"), 4.0f);
        EXPECT_EQ (lit (panel.ratioChoice), 4);
        EXPECT_EQ (gestures.begun[ratio], click);
        EXPECT_EQ (gestures.ended[ratio], click);
    }
    panel.styleChoice.buttons[3]->triggerClick();
    velktest::dispatchMessages();
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "sat_style"), 3.0f);
    EXPECT_EQ (lit (panel.styleChoice), 3);
    // The counter is destroyed before the processor, being declared later, so it must be
    // unregistered first or the processor would keep a dangling pointer.
    proc.removeListener (&gestures);
}

// Follows each meter from an atomic written as the audio side would write it, through a tick, to
// the value shown. The ticks are made by hand, so the ballistics can be checked step by step
// without waiting on a clock.
TEST_F (ChannelEditorTest, MetersFollowTheirAtomicsWithTheirBallistics)
{
    VelkChannelProcessor proc;
    ChannelPanel panel (proc);

    // A level falls 1.5 dB per tick, a reduction 0.8 dB; both rise at once.
    proc.inPeakDb = -6.0f;
    proc.compGrDb = 6.0f;
    proc.dsHiGrDb = 2.0f;
    panel.timerCallback();
    EXPECT_FLOAT_EQ (panel.inMeter.value, -6.0f);
    EXPECT_FLOAT_EQ (panel.compMeter.value, 6.0f);
    EXPECT_FLOAT_EQ (panel.dsHiMeter.value, 2.0f);
    EXPECT_FLOAT_EQ (panel.outMeter.value, -100.0f) << "nothing moved: the rest value stays";
    // Taking the value puts the resting level back, -100 for a peak and 0 for a reduction, so the
    // next tick sees only what was written since this one.
    EXPECT_FLOAT_EQ (proc.inPeakDb.load(), -100.0f) << "taken with an exchange";
    EXPECT_FLOAT_EQ (proc.compGrDb.load(), 0.0f);

    // Eight ticks are just enough for the level: 8 * 1.5 = 12 dB takes it from -6 to -18. The
    // reduction would fall by 6.4 dB from 6, so the expected value is held at 0.
    for (int tick = 1; tick <= 8; ++tick)
    {
        // Written again on each pass because the previous tick took the value. compGrDb is left
        // alone and so stays at its resting 0.
        proc.inPeakDb = -18.0f;   // a 12 dB fall of the input peak
        panel.timerCallback();
        EXPECT_NEAR (panel.inMeter.value, -6.0f - 1.5f * tick, 1.0e-4f) << tick;
        EXPECT_NEAR (panel.compMeter.value, juce::jmax (0.0f, 6.0f - 0.8f * tick), 1.0e-4f) << tick;
    }
    EXPECT_FLOAT_EQ (panel.inMeter.value, -18.0f);
    EXPECT_FLOAT_EQ (panel.compMeter.value, 0.0f);
    EXPECT_FLOAT_EQ (panel.dsHiMeter.value, 0.0f);

    proc.laGrDb = 3.0f;   // a new peak while falling shows at once
    proc.compGrDb = 4.0f;
    panel.timerCallback();
    EXPECT_FLOAT_EQ (panel.laMeter.value, 3.0f);
    EXPECT_FLOAT_EQ (panel.compMeter.value, 4.0f);

    // The saturator glides: 35 % of the way up per tick, 12 % down; its value is not taken.
    float expected = -60.0f;
    // With a target of 0 the shown value goes from -60 to -39, -25.35 and -16.48. Back at a target
    // of -60, one tick moves it 12 % of the remaining 43.5 dB, to about -21.7.
    proc.satLevelDb = 0.0f;
    for (int tick = 0; tick < 3; ++tick)
    {
        panel.timerCallback();
        expected += (0.0f - expected) * 0.35f;
        EXPECT_NEAR (panel.satMeter.value, expected, 1.0e-3f);
    }
    // Unlike the peaks, this value is read and left in place, so a single write keeps acting as
    // the target for the ticks that follow.
    EXPECT_FLOAT_EQ (proc.satLevelDb.load(), 0.0f);
    proc.satLevelDb = -60.0f;
    panel.timerCallback();
    expected += (-60.0f - expected) * 0.12f;
    EXPECT_NEAR (panel.satMeter.value, expected, 1.0e-3f);

    // Moves of 0.05 dB or less leave a meter as it is.
    proc.satLevelDb = panel.dSat + 0.1f;
    // The target is 0.1 dB above dSat, so this tick moves dSat by 35 % of that, 0.035 dB. That is
    // under the 0.05 dB threshold: the meter keeps its value while dSat itself moves on.
    panel.timerCallback();
    EXPECT_NEAR (panel.satMeter.value, expected, 1.0e-3f);
    EXPECT_NE (panel.dSat, expected);
}

// The key is a text built from the equalizer parameters on each tick; comparing it with an earlier
// one tells whether any of them changed. It is empty until the first tick.
TEST_F (ChannelEditorTest, CurveKeyFollowsOnlyEqualizerParameters)
{
    VelkChannelProcessor proc;
    ChannelPanel panel (proc);
    EXPECT_TRUE (panel.curveKey.isEmpty());
    panel.timerCallback();
    const auto first = panel.curveKey;
    EXPECT_EQ (first.retainCharacters (";").length(), 21) << "one entry per eq_ parameter";

    velktest::setParam (proc, "sat_drive", 7.0f);
    velktest::setParam (proc, "live", 1.0f);
    panel.timerCallback();
    EXPECT_EQ (panel.curveKey, first);

    // The output gain isn't part of the drawn curve but belongs to the key, so the key can change
    // while the curve looks the same.
    velktest::setParam (proc, "eq_output", 3.0f);
    panel.timerCallback();
    EXPECT_NE (panel.curveKey, first);
}

TEST_F (ChannelEditorTest, ModulesSwitchedOffAreVeiled)
{
    VelkChannelProcessor proc;
    ChannelPanel panel (proc);
    panel.setBounds (0, 0, 1400, 820);
    // A point of the compressor's meter well, below the module header.
    const auto before = render (panel).getPixelAt (500, 752);
    EXPECT_TRUE (colourNear (before, col::well, 4));

    panel.t ("ruxo_on")->button.triggerClick();
    velktest::dispatchMessages();
    EXPECT_LT (velktest::getParam (proc, "ruxo_on"), 0.5f);
    const auto after = render (panel);
    // The veil lightens what it covers, so the dark meter well must come out clearly brighter, by
    // more than 0.2 on JUCE's 0 to 1 scale.
    EXPECT_GT (after.getPixelAt (500, 752).getBrightness(), before.getBrightness() + 0.2f);
    EXPECT_TRUE (colourNear (after.getPixelAt (1250, 752), col::well, 4)) << "the saturator stays unveiled";
}

// --- Editor host ----------------------------------------------------------

TEST_F (ChannelEditorTest, FirstScaleComesFromThePrimaryDisplay)
{
    // The expected scales fit (height - 150) / 820 held between 0.6 and 1. A height of 900 gives
    // 750 / 820, 970 gives exactly 1, and 600 would give 0.55 and is raised to 0.6.
    struct Case { int userHeight; float scale; int w, h; };
    for (const auto& c : { Case { 900, 750.0f / 820.0f, 1280, 750 }, Case { 1080, 1.0f, 1400, 820 },
                           Case { 600, 0.6f, 840, 492 }, Case { 970, 1.0f, 1400, 820 } })
    {
        juce::Displays::Display display;
        display.userArea = { 0, 0, 1600, c.userHeight };
        const float s = VelkChannelEditor::firstScale (&display);
        EXPECT_NEAR (s, c.scale, 1.0e-6f) << c.userHeight;
        EXPECT_EQ (std::lround (1400 * s), c.w);
        EXPECT_EQ (std::lround (820 * s), c.h);
    }
    EXPECT_EQ (VelkChannelEditor::firstScale (nullptr), 1.0f);

    VelkChannelProcessor proc;
    VelkChannelEditor editor (proc);
    // The real display differs between machines and may be missing, so the expected size is worked
    // out from the same function instead of being written as a number.
    const float s = VelkChannelEditor::firstScale (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());
    EXPECT_EQ (editor.getWidth(), std::lround (1400 * s));
    EXPECT_EQ (editor.getHeight(), std::lround (820 * s));
    // The panel keeps its design bounds at any editor size; the scaling is in its transform alone,
    // so layout coordinates never change.
    EXPECT_EQ (editor.panel.getBounds(), juce::Rectangle<int> (0, 0, 1400, 820));
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (ChannelEditorTest, SnapshotsAtTheirScales)
{
    VelkChannelProcessor proc;
    VelkChannelEditor editor (proc);
    // At this size the panel's own transform is 1, which leaves the snapshot scale as the only
    // scaling under test.
    editor.setSize (1400, 820);
    for (const float scale : { 0.6f, 1.0f })
    {
        const auto img = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        EXPECT_EQ (img.getWidth(), std::lround (1400 * scale));
        EXPECT_EQ (img.getHeight(), std::lround (820 * scale));
        // The compressor's meter well at its scaled place: the panel is drawn scaled, not cropped.
        EXPECT_TRUE (colourNear (img.getPixelAt ((int) (500 * scale), (int) (752 * scale)), col::well, 8)) << scale;
    }
}

TEST_F (ChannelEditorTest, ResizingKeepsTheRatioAndTheLimits)
{
    VelkChannelProcessor proc;
    VelkChannelEditor editor (proc);
    struct Case { int w, h; int expectW, expectH; };
    // The limits are 700 x 410 and 1680 x 984, which are 0.5 and 1.2 times the design size.
    // Requests outside them end at the nearest limit, while those inside at the right ratio pass
    // unchanged.
    const Case cases[] = {
        { 700, 410, 700, 410 },   { 1680, 984, 1680, 984 }, { 300, 200, 700, 410 },
        { 4000, 3000, 1680, 984 }, { 1050, 615, 1050, 615 },
    };
    for (const auto& c : cases)
    {
        // setBoundsConstrained sends the request through the editor's constrainer, as a drag by
        // the user would; a plain setBounds would skip the ratio and the limits.
        editor.setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (editor.getWidth(), c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ (editor.getHeight(), c.expectH) << c.w << "x" << c.h;
        // Both axes take their scale from the width. The height is rounded to whole pixels, so a
        // scale of its own could differ slightly and distort the panel.
        EXPECT_FLOAT_EQ (editor.panel.getTransform().mat00, editor.getWidth() / 1400.0f);
        EXPECT_FLOAT_EQ (editor.panel.getTransform().mat11, editor.getWidth() / 1400.0f);
    }
    // Off-ratio requests come back at the ratio, within the limits.
    for (const auto& [w, h] : { std::pair { 1200, 900 }, std::pair { 1500, 500 }, std::pair { 900, 700 } })
    {
        editor.setBoundsConstrained ({ 0, 0, w, h });
        // The tolerance leaves room for whole-pixel sizes: at a height of 410, one pixel changes
        // the ratio by about 0.004.
        EXPECT_NEAR ((double) editor.getWidth() / editor.getHeight(), 1400.0 / 820.0, 0.005) << w << "x" << h;
        EXPECT_GE (editor.getWidth(), 700);
        EXPECT_LE (editor.getWidth(), 1680);
    }

    // At half size a click reaches the control under it through the transform.
    editor.setSize (700, 410);
    // JUCE's getComponentAt skips components that aren't visible, so the editor has to be shown
    // before the hit test.
    editor.setVisible (true);
    auto& live = editor.panel.t ("live")->button;
    // The Live switch is at (930, 24) and measures 116 x 28, so its centre is (988, 38) in the
    // panel and (494, 19) at half size.
    EXPECT_EQ (editor.getComponentAt (494, 19), &live);
    EXPECT_EQ (editor.panel.getLocalPoint (&editor, juce::Point<int> (350, 205)), juce::Point<int> (700, 410));
}

// Opens and closes the editor over a processor that is busy on another thread, then compares heap
// use with a baseline from the run, so a leak per editor shows up as growth.
TEST_F (ChannelEditorTest, OpenAndCloseTwentyTimesWithAudioRunning)
{
    VelkChannelProcessor proc;
    velktest::prepare (proc, 48000.0, 256);

    float phase = 0.0f;
    // phase is captured by value and the lambda is mutable, so the audio thread advances its own
    // copy and shares nothing with this one. The loop relies on the 2 channels and 256 samples
    // passed here.
    velktest::AudioThread audio (proc, 2, 256, [phase] (juce::AudioBuffer<float>& buffer) mutable
    {
        for (int i = 0; i < 256; ++i, phase += 0.06f)
            buffer.setSample (0, i, 0.5f * std::sin (phase)), buffer.setSample (1, i, 0.5f * std::sin (phase));
    });

    double afterSecond = 0.0;
    // The gain steps through -4, -2, 0, 2 and 4 dB, so the equalizer changes from one cycle to the
    // next while audio runs.
    velktest::cycleScaledEditor<VelkChannelEditor> (proc, 20, [&] (int i) { velktest::setParam (proc, "eq_lfGain", (float) (i % 5) * 2.0f - 4.0f); }, afterSecond);
    // The thread is stopped and the queued messages handled before the heap is read, so neither
    // can still hold or free memory during the measurement.
    audio.stop();
    velktest::dispatchMessages();
    // Each editor holds a 2800 x 1640 texture (18 MB): one left behind would show.
    EXPECT_LT (velktest::heapInUse() - afterSecond, 4.0e6);
}

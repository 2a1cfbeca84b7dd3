/*
 * Tests the equaliser's look and feel, response display and editor, from single drawing calls up
 * to a complete panel. Lower layers are checked first with plain values: colours by name, knob
 * arcs by angle, curve points against the filter model. The editor tests then connect controls to
 * a real processor and follow changes in both directions. The text key built from the parameters
 * serves as a compact snapshot, both for the editor's timer and for showing that nothing changed.
 * Where a test declares an editor or display locally, the processor comes first, so it is
 * destroyed last.
 */
#include "EqDisplay.h"
#include "EqLookAndFeel.h"
#include "EqPalette.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "AudioThread.h"
#include "PaintTools.h"
#include "TestHost.h"
#include "meq/Curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <set>

namespace
{
using velktest::colourNear;
using velktest::render;

constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

struct DrumloEqEditorTest : ::testing::Test
{
    void SetUp() override { velktest::initialiseJuce(); }
};

// Searches by component ID, which matches the parameter ID. The result is null when no knob has
// that ID; otherwise it points to an object owned by the editor and must not outlive it.
DrumloEqEditor::Knob* findKnob (DrumloEqEditor& e, const juce::String& id)
{
    for (auto& k : e.getKnobs())
        if (k->slider.getComponentID() == id)
            return k.get();
    return nullptr;
}

DrumloEqEditor::Toggle* findToggle (DrumloEqEditor& e, const juce::String& id)
{
    for (auto& t : e.getToggles())
        if (t->button.getComponentID() == id)
            return t.get();
    return nullptr;
}

// Hands the component a finished double-click event, so no window, real mouse or click timing is
// involved. The event sits at the component's centre; its last two arguments are the click count
// and "not dragged".
void doubleClick (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> pos (c.getWidth() / 2.0f, c.getHeight() / 2.0f);
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys(),
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &c, &c, now, pos, now, 2, false);
    c.mouseDoubleClick (e);
}

// Level in dB that a curve point stands for, in a display of the given height.
float levelOfPoint (juce::Point<float> p, int height)
{
    // For a height of 206 the face is 198 px high, 0 dB lies at y = 103 and 89 px stand for 20 dB.
    // So y = 14 is +20 dB, and -24 dB comes to 209.8, below the display's edge.
    const float faceH = (float) (height - 8);
    const float mid = faceH / 2.0f + 4.0f, half = faceH / 2.0f - 10.0f;
    return (mid - p.y) / half * 20.0f;
}

} // namespace

// --- Look and feel --------------------------------------------------------

TEST_F (DrumloEqEditorTest, StyleKeysFromNamesAndTexts)
{
    // The part before the colon picks the colour and a ":gain" ending makes the knob bipolar. The
    // ending is case-sensitive, so "lf:GAIN" keeps its colour but is not bipolar. Unknown and
    // empty names fall back to the colour of "out".
    struct Case { const char* name; juce::uint32 colour; bool bipolar; };
    for (const auto& c : { Case { "lf", 0xffc2412f, false }, Case { "lf:gain", 0xffc2412f, true },
                           Case { "lmf", 0xffc98a1c, false }, Case { "hmf:gain", 0xff16907e, true },
                           Case { "hf", 0xff3a63c4, false }, Case { "filt", 0xff4c5560, false },
                           Case { "out:gain", 0xff23262b, true }, Case { "other", 0xff23262b, false },
                           Case { "lf:GAIN", 0xffc2412f, false }, Case { "", 0xff23262b, false } })
    {
        EXPECT_EQ (EqLookAndFeel::groupColour (c.name).getARGB(), c.colour) << c.name;
        EXPECT_EQ (EqLookAndFeel::isBipolar (c.name), c.bipolar) << c.name;
    }

    juce::ToggleButton b;
    b.setButtonText ("LIVE");
    // The name would ask for the LF colour, so the green below shows that the text "LIVE" takes
    // priority.
    b.setName ("lf");
    EXPECT_EQ (EqLookAndFeel::lampColour (b), col::green);
    EXPECT_EQ (EqLookAndFeel::labelFor (b), "LIVE");
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (EqLookAndFeel::labelFor (b), "LIVE  0 ms");

    b.setButtonText ("EQ IN");
    EXPECT_EQ (EqLookAndFeel::lampColour (b), col::red);
    b.setButtonText ("G MODE");
    // The button is still on from the LIVE check above, which is why the G label comes first and E
    // only after it is switched off.
    EXPECT_EQ (EqLookAndFeel::labelFor (b), "G  (BLACK)");
    b.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (EqLookAndFeel::labelFor (b), "E  (BROWN)");
    // This text has no lamp colour of its own, so the name decides again, and an empty name gives
    // the "out" colour.
    EXPECT_EQ (EqLookAndFeel::lampColour (b), col::lf);
    b.setName ("");
    EXPECT_EQ (EqLookAndFeel::lampColour (b), col::out);
}

TEST_F (DrumloEqEditorTest, SwitchOnFillsMatchTheirTable)
{
    // The fills are translucent, with alpha 0x9f, so whole ARGB values are compared and a lost
    // alpha would fail too.
    const std::pair<juce::Colour, juce::uint32> table[] = {
        { col::green, 0x9fcdded8 }, { col::red, 0x9fe1d2d3 }, { col::filt, 0x9fd2d5d9 }, { col::lf, 0x9fe0d3d3 },
        { col::lmf, 0x9fe0dbd1 },   { col::hmf, 0x9fccdcdc }, { col::hf, 0x9fd0d7e4 },   { col::out, 0x9fced0d3 },
    };
    for (const auto& [lamp, fill] : table)
        EXPECT_EQ (EqLookAndFeel::onFill (lamp).getARGB(), fill) << lamp.toDisplayString (true);
}

TEST_F (DrumloEqEditorTest, KnobValueArcRunsFromItsOrigin)
{
    // A 120 px dial: R = 55, arc radius 44 around (60, 60).
    EqLookAndFeel lnf;
    // Angles run clockwise from the top, as in JUCE's rotary sliders, hence sine for x and minus
    // cosine for y. 90 degrees reads the pixel at (104, 60) on the right, -90 the one at (16, 60)
    // on the left.
    auto arcPixel = [] (const juce::Image& img, float degrees)
    {
        const float a = juce::degreesToRadians (degrees);
        return img.getPixelAt ((int) (60.0f + 44.0f * std::sin (a)), (int) (60.0f - 44.0f * std::cos (a)));
    };
    struct Case
    {
        const char* name;
        float start, end, pos;
        float probeDegrees;
        juce::uint32 expected;
    };
    // Minus and plus 135 degrees, a sweep of 270 with the gap at the bottom.
    const float s = -2.3561945f, e = 2.3561945f;
    // The pointer stands at start + pos * (end - start). At pos 0.1 that is -135 + 27 = -108
    // degrees, so a bipolar arc from the top covers the probe at -90 but not the one at +90. In
    // the reversed case pos 0.25 gives 135 - 67.5 = 67.5, and the arc from there to 135 covers
    // 110. Each filled probe has a partner that must show the bare track, so an arc drawn too long
    // fails as well.
    const Case cases[] = {
        { "lf:gain", s, e, 1.0f, 90.0f, 0xffc2412f },             // bipolar: from the top to the pointer
        { "lf:gain", s, e, 0.5f, 90.0f, 0xffa7acb2 },             // centred: track only
        { "lf:gain", s, e, 0.5f, -90.0f, 0xffa7acb2 },
        { "lf:gain", s, e, 0.1f, -90.0f, 0xffc2412f },            // below centre: arc on the left
        { "lf:gain", s, e, 0.1f, 90.0f, 0xffa7acb2 },
        { "lmf", s, e, 0.5f, -90.0f, 0xffc98a1c },                // unipolar: from the start angle
        { "lmf", s, e, 0.5f, 90.0f, 0xffa7acb2 },
        { "hf:gain", s + kTwoPi, e + kTwoPi, 0.75f, 45.0f, 0xff3a63c4 }, // angles shifted by a turn
        { "hf:gain", s + kTwoPi, e + kTwoPi, 0.75f, -45.0f, 0xffa7acb2 },
        { "filt", e + kTwoPi, s + kTwoPi, 0.25f, 110.0f, 0xff4c5560 },  // reversed: pointer to start
        { "filt", e + kTwoPi, s + kTwoPi, 0.25f, -90.0f, 0xffa7acb2 },
    };
    for (const auto& c : cases)
    {
        // The slider only lends its name; position and angles go straight to the drawing call, so
        // its own range plays no part.
        juce::Slider slider;
        slider.setName (c.name);
        const auto img = render (120, 120, [&] (juce::Graphics& g)
                                 { lnf.drawRotarySlider (g, 0, 0, 120, 120, c.pos, c.start, c.end, slider); });
        EXPECT_TRUE (colourNear (arcPixel (img, c.probeDegrees), c.expected, 3))
            << c.name << " pos " << c.pos << " at " << c.probeDegrees << " deg";
    }
}

TEST_F (DrumloEqEditorTest, SwitchBodyLampAndHover)
{
    EqLookAndFeel lnf;
    juce::ToggleButton b;
    b.setButtonText ("BELL");
    b.setName ("lf");
    b.setSize (100, 26);
    // Pill (2, 2, 96, 22); lamp of 7.48 px from (12.26, 9.26).
    auto draw = [&] (bool over)
    { return render (100, 26, [&] (juce::Graphics& g) { lnf.drawToggleButton (g, b, over, false); }); };

    auto off = draw (false);
    // The right end of the pill, clear of the label. The next probe, (15, 12), lies near the
    // lamp's centre at (16, 13).
    EXPECT_TRUE (colourNear (off.getPixelAt (88, 13), 0xffe4e6e9, 2));
    EXPECT_TRUE (colourNear (off.getPixelAt (15, 12), 0xffb3b8be, 2));
    EXPECT_TRUE (colourNear (draw (false).getPixelAt (50, 2), 0xff9ea3aa, 40));
    // Hover is passed as a flag to the drawing method, so the mouse position has no influence. Row
    // 2 is the pill's top edge, where the outline runs.
    EXPECT_NE (draw (true).getPixelAt (50, 2), draw (false).getPixelAt (50, 2)) << "hover lightens the outline";

    b.setToggleState (true, juce::dontSendNotification);
    auto on = draw (false);
    // The same value as the LF fill in the onFill table above.
    EXPECT_TRUE (colourNear (on.getPixelAt (88, 13), 0x9fe0d3d3, 2));
    EXPECT_TRUE (colourNear (on.getPixelAt (15, 12), 0xffc2412f, 2));
    EXPECT_EQ (draw (true).getPixelAt (50, 2), on.getPixelAt (50, 2)) << "hover changes only the off outline";
}

// --- Response display -----------------------------------------------------

TEST_F (DrumloEqEditorTest, DisplayCurveIsTheModelMagnitude)
{
    // Cuts, boosts, a filter and both switches are combined so that a parameter dropped on the way
    // to the curve would show as a level error.
    meq::Params p;
    p.filters = true;
    p.hpf = 40.0;
    p.lfGain = 9.0;
    p.lmfGain = -0.7;
    p.hmfGain = 0.5;
    p.hmfQ = 2.0;
    p.hfGain = -6.0;
    p.hfBell = true;
    p.mode = true;
    meq::Curve model;
    // curvePoints() takes no sample rate. The reference is designed at 96 kHz, and agreement
    // within 0.001 dB needs the display to use that same rate.
    model.design (96000.0, p);

    const auto points = EqDisplay::curvePoints (p, 676, 206);
    for (int i : { 0, 37, 100, 150, 222, 260, 300 })
    {
        // The 301 points are spaced evenly in log frequency from 20 Hz to 20 kHz: i = 100 is 20 *
        // 10 = 200 Hz.
        const double f = 20.0 * std::pow (1000.0, i / 300.0);
        // Levels are held to 24 dB either way, a little beyond the 20 dB that the scale conversion
        // is based on.
        const double expectedDb = juce::jlimit (-24.0, 24.0, 20.0 * std::log10 (model.magnitude (f)));
        EXPECT_NEAR (levelOfPoint (points[(size_t) i], 206), expectedDb, 1e-3) << f << " Hz";
        // The same logarithm gives the x position: 200 Hz is a third of the way, 12 + 652 / 3 =
        // 229.3.
        EXPECT_NEAR (points[(size_t) i].x, 12.0 + 652.0 * std::log (f / 20.0) / std::log (1000.0), 1e-3);
    }
    EXPECT_FLOAT_EQ (points.front().x, 12.0f);
    EXPECT_FLOAT_EQ (points.back().x, 664.0f);
}

TEST_F (DrumloEqEditorTest, DisplayFloorsDeepNaNAndFlatResponses)
{
    // 24 dB is 1.2 times the 20 dB that 89 px stand for, giving y = 209.8. That is 3.8 px below
    // the display, so a floored curve runs out of sight.
    const float floorY = 103.0f + 1.2f * 89.0f; // -24 dB in a 676 x 206 display

    meq::Params deep;
    deep.filters = true;
    deep.hpf = 350.0;
    EXPECT_NEAR (EqDisplay::curvePoints (deep, 676, 206).front().y, floorY, 1e-3);

    meq::Params broken;
    broken.lfFreq = std::numeric_limits<double>::quiet_NaN();
    meq::Curve c;
    c.design (96000.0, broken);
    // Confirms that the broken frequency really reaches the model's output; without this the loop
    // below could pass on ordinary numbers. A plain clamp would not help there, because
    // comparisons with NaN are false and jlimit() lets it through.
    ASSERT_TRUE (std::isnan (c.magnitude (1000.0)));
    for (const auto& pt : EqDisplay::curvePoints (broken, 676, 206))
        ASSERT_NEAR (pt.y, floorY, 1e-3);

    meq::Params off;
    // With the equaliser switched out, the 12 dB boost must leave no trace in the curve.
    off.eqIn = false;
    off.lfGain = 12.0;
    for (const auto& pt : EqDisplay::curvePoints (off, 676, 206))
        ASSERT_FLOAT_EQ (pt.y, 103.0f);
}

TEST_F (DrumloEqEditorTest, DisplayGridAndFace)
{
    DrumloEqProcessor proc;
    EqDisplay display (proc);
    display.setSize (676, 206);
    const auto img = display.createComponentSnapshot (display.getLocalBounds(), true, 1.0f);

    EXPECT_TRUE (colourNear (img.getPixelAt (1, 100), 0xff4d5258, 1)) << "bezel";
    EXPECT_TRUE (colourNear (img.getPixelAt (130, 5), 0xff373f44, 2)) << "top of the face";
    EXPECT_TRUE (colourNear (img.getPixelAt (130, 200), 0xff1a2328, 3)) << "bottom of the face";
    // The lines stand at 30, 50, 100, 200 and 500 Hz and 1, 2, 5, 10 and 20 kHz. Each is compared
    // with the pixel two columns to its right, because the face's shading changes from top to
    // bottom and no single background colour would fit.
    for (int x : { 50, 98, 163, 229, 315, 381, 446, 533, 598, 664 })
        EXPECT_GT (img.getPixelAt (x, 60).getRed(), img.getPixelAt (x + 2, 60).getRed()) << "frequency line at " << x;
    // Here the levels are -18, -12, -6, +6, +12 and +18 dB: 6 dB is 26.7 px, so +6 dB falls at 103
    // - 26.7 = 76.3. Column 130 lies between two frequency lines.
    for (int y : { 183, 156, 129, 76, 49, 22 })
        EXPECT_GT (img.getPixelAt (130, y).getRed(), img.getPixelAt (130, y + 2).getRed()) << "level line at " << y;
    // Defaults: the flat curve along 0 dB, 2 px wide.
    EXPECT_TRUE (colourNear (img.getPixelAt (300, 102), 0xff7fe3e0, 3));
    // A 2 px stroke centred on y = 103 fills rows 102 and 103.
    EXPECT_TRUE (colourNear (img.getPixelAt (300, 103), 0xff7fe3e0, 3));
}

// --- Editor ---------------------------------------------------------------

TEST_F (DrumloEqEditorTest, RendersThePanelAtItsDesignSize)
{
    DrumloEqProcessor proc;
    std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
    ASSERT_NE (dynamic_cast<DrumloEqEditor*> (editor.get()), nullptr);
    const auto img = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (img.getWidth(), 1100);
    ASSERT_EQ (img.getHeight(), 600);

    // Samples every seventh pixel both ways; a blank or flat panel would yield only a handful of
    // distinct colours.
    std::set<juce::uint32> colours;
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 1100; x += 7)
            colours.insert (img.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 200u) << "a textured, populated panel";
    EXPECT_EQ (img.getPixelAt (550, 300).getAlpha(), 255);

    struct Probe { int x, y; juce::uint32 colour; int tol; const char* what; };
    // Positions are in editor coordinates. The display starts at (400, 16), so (401, 116) and
    // (700, 118) are the points (1, 100) and (300, 102) that the display test probes.
    const Probe probes[] = {
        { 49, 249, 0xff4c5560, 2, "FILTERS tab" },
        { 211, 249, 0xffc2412f, 2, "LF tab" },
        { 389, 249, 0xffc98a1c, 2, "LMF tab" },
        { 651, 249, 0xff16907e, 2, "HMF tab" },
        { 913, 249, 0xff3a63c4, 2, "HF tab" },
        { 401, 116, 0xff4d5258, 1, "display bezel" },
        { 700, 118, 0xff7fe3e0, 3, "flat curve at 0 dB" },
        { 53, 88, 0xffcf3727, 2, "EQ IN lamp lit" },
        { 53, 164, 0xffb3b8be, 2, "LIVE lamp dark" },
        { 13, 13, 0xffd8dadc, 10, "screw head, upper left" },
        { 1081, 581, 0xffd8dadc, 10, "screw head in the lower right corner" },
    };
    for (const auto& p : probes)
        EXPECT_TRUE (colourNear (img.getPixelAt (p.x, p.y), p.colour, p.tol)) << p.what;

    juce::PNGImageFormat png;
    juce::FileOutputStream out (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DrumloEq-editor.png"));
    if (out.openedOk())
    {
        // FileOutputStream starts at the end of an existing file. Going back to 0 and truncating
        // replaces the old image, and a file that can't be opened merely skips the export.
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (img, out);
    }
}

TEST_F (DrumloEqEditorTest, ControlsAreBoundAndShaped)
{
    DrumloEqProcessor proc;
    DrumloEqEditor editor (proc);
    // 13 knobs and 9 switches make 22 controls, as many as the parameter key has fields.
    ASSERT_EQ (editor.getKnobs().size(), 13u);
    ASSERT_EQ (editor.getToggles().size(), 9u);
    for (auto& k : editor.getKnobs())
    {
        EXPECT_NE (k->attachment, nullptr) << k->slider.getComponentID();
        const auto r = k->slider.getRotaryParameters();
        // JUCE accepts rotary angles from 0 up to two full turns. A sweep from -135 to +135
        // degrees therefore has to be stored one turn higher, as 225 to 495.
        EXPECT_GE (juce::jmin (r.startAngleRadians, r.endAngleRadians), 0.0f);
        EXPECT_LT (juce::jmax (r.startAngleRadians, r.endAngleRadians), 2.0f * kTwoPi);
        EXPECT_NEAR (std::abs (r.endAngleRadians - r.startAngleRadians), juce::degreesToRadians (270.0f), 1e-5);
        EXPECT_TRUE (r.stopAtEnd);
    }
    for (auto& t : editor.getToggles())
        EXPECT_NE (t->attachment, nullptr) << t->button.getComponentID();

    // The sweep is reversed by swapping start and end, which is why the loop above takes the
    // smaller, the larger and the absolute difference.
    const auto lpf = findKnob (editor, "lpf")->slider.getRotaryParameters();
    EXPECT_GT (lpf.startAngleRadians, lpf.endAngleRadians) << "the low-pass knob turns the other way";
    EXPECT_EQ (findKnob (editor, "hpf")->slider.getBounds(), juce::Rectangle<int> (44, 274, 110, 112));
    EXPECT_EQ (findToggle (editor, "live")->button.getBounds(), juce::Rectangle<int> (36, 150, 112, 28));
    // The text holds a non-ASCII character, which a juce::String built from a plain char pointer
    // does not accept.
    EXPECT_EQ (findToggle (editor, "lmfDiv3")->button.getButtonText(), juce::String::fromUTF8 ("\xc3\xb7 3"));
    EXPECT_EQ (editor.getDisplay().getBounds(), juce::Rectangle<int> (400, 16, 676, 206));
    EXPECT_EQ (findKnob (editor, "hfFreq")->slider.getTextFromValue (2500.0), "2.50 kHz");
}

TEST_F (DrumloEqEditorTest, KnobsAndSwitchesDriveTheirParametersBothWays)
{
    DrumloEqProcessor proc;
    DrumloEqEditor editor (proc);

    auto& hpf = findKnob (editor, "hpf")->slider;
    // The synchronous notification updates the parameter before setValue() returns, so the next
    // line can read it.
    hpf.setValue (120.0, juce::sendNotificationSync);
    EXPECT_NEAR (velktest::getParam (proc, "hpf"), 120.0f, 0.01f);
    velktest::setParam (proc, "hpf", 200.0f);
    EXPECT_NEAR (hpf.getValue(), 200.0, 0.01);

    auto& lmfGain = findKnob (editor, "lmfGain")->slider;
    lmfGain.setValue (0.1234, juce::sendNotificationSync);
    // The raw 0.1234 would fail here, since EXPECT_FLOAT_EQ allows only a few rounding steps.
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "lmfGain"), 0.125f) << "snapped to its step";

    auto& mode = findToggle (editor, "mode")->button;
    mode.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "mode"), 1.0f) << "G (Black)";
    EXPECT_TRUE (proc.readParams().mode);
    velktest::setParam (proc, "mode", 0.0f);
    EXPECT_FALSE (mode.getToggleState());

    auto& live = findToggle (editor, "live")->button;
    velktest::setParam (proc, "live", 1.0f);
    EXPECT_TRUE (live.getToggleState());
    live.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (velktest::getParam (proc, "live"), 0.0f);
}

TEST_F (DrumloEqEditorTest, DoubleClickReturnsKnobsToTheirDefaults)
{
    DrumloEqProcessor proc;
    DrumloEqEditor editor (proc);
    struct Case { const char* id; float moved, expected; };
    // Each parameter is first moved away from its default, so a double click that did nothing
    // would fail.
    for (const auto& c : { Case { "lfGain", 6.0f, 0.0f }, Case { "lmfGain", -0.5f, 0.0f }, Case { "output", 12.0f, 0.0f },
                           Case { "hpf", 200.0f, 16.0f }, Case { "lpf", 5000.0f, 22000.0f }, Case { "lmfQ", 3.0f, 0.7f },
                           Case { "hfFreq", 2000.0f, 8000.0f } })
    {
        velktest::setParam (proc, c.id, c.moved);
        doubleClick (findKnob (editor, c.id)->slider);
        EXPECT_NEAR (velktest::getParam (proc, c.id), c.expected, 1e-3f) << c.id;
    }
}

TEST_F (DrumloEqEditorTest, MissingParameterIdsGetNoAttachment)
{
    DrumloEqProcessor proc;
    DrumloEqEditor editor (proc);
    // Controls for unknown IDs are still created and added at the end of their lists, only without
    // a link to a parameter.
    auto& s = editor.knob ("noSuchParam", "X", "out", false);
    auto& b = editor.toggle ("noSuchSwitch", "X");
    EXPECT_EQ (editor.getKnobs().back()->attachment, nullptr);
    EXPECT_EQ (editor.getToggles().back()->attachment, nullptr);
    // Snapshot of all parameters: moving the two unbound controls must neither crash nor change
    // any of them.
    const auto before = DrumloEqEditor::makeParamKey (proc);
    s.setValue (5.0, juce::sendNotificationSync);
    b.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (DrumloEqEditor::makeParamKey (proc), before);
}

TEST_F (DrumloEqEditorTest, KeyChangesWithEveryParameterAndOnlyBeyondFourDecimals)
{
    DrumloEqProcessor proc;
    const auto fresh = DrumloEqEditor::makeParamKey (proc);
    // A field is seven characters: a normalised value such as "0.5000" and its semicolon. 22 of
    // them make 154.
    EXPECT_EQ (fresh.length(), 22 * 7);
    EXPECT_EQ (juce::StringArray::fromTokens (fresh, ";", "").size(), 23); // 22 fields and the empty tail

    for (auto* param : proc.getParameters())
    {
        const float old = param->getValue();
        // Jumps to the far end of the range, a move of at least 0.5, which four decimals can't
        // hide. The old value is put back before the next parameter, so each one is tested alone.
        param->setValueNotifyingHost (old < 0.5f ? 1.0f : 0.0f);
        EXPECT_NE (DrumloEqEditor::makeParamKey (proc), fresh) << param->getName (32);
        param->setValueNotifyingHost (old);
        EXPECT_EQ (DrumloEqEditor::makeParamKey (proc), fresh);
    }

    auto* hpf = velktest::findParam (proc, "hpf");
    // 0.12341 and 0.12343 both round to 0.1234, so the key does not notice the difference.
    hpf->setValueNotifyingHost (0.12341f);
    const auto k1 = DrumloEqEditor::makeParamKey (proc);
    hpf->setValueNotifyingHost (0.12343f);
    EXPECT_EQ (DrumloEqEditor::makeParamKey (proc), k1);
}

TEST_F (DrumloEqEditorTest, TimerKeepsTheKeyCurrent)
{
    DrumloEqProcessor proc;
    DrumloEqEditor editor (proc);
    // The constructor leaves the key empty. An empty text can't equal a real key, so the first
    // tick is bound to find a difference.
    EXPECT_TRUE (editor.getParamKey().isEmpty());
    velktest::dispatchMessages (120);
    EXPECT_EQ (editor.getParamKey(), DrumloEqEditor::makeParamKey (proc)) << "the first tick stores the key";

    velktest::setParam (proc, "lfGain", 5.0f);
    velktest::dispatchMessages (120);
    EXPECT_EQ (editor.getParamKey(), DrumloEqEditor::makeParamKey (proc));
}

TEST_F (DrumloEqEditorTest, OpenAndCloseRepeatedlyWithTheTimerRunning)
{
    DrumloEqProcessor proc;
    velktest::prepare (proc, 48000.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    double afterSecond = 0.0;
    for (int i = 0; i < 20; ++i)
    {
        // Unlike createEditor(), this also registers the editor as the active one. The caller owns
        // it and deletes it below.
        auto* editor = proc.createEditorIfNeeded();
        ASSERT_NE (editor, nullptr);
        ASSERT_EQ (proc.getActiveEditor(), editor);
        // Cycles through -0.4, -0.2, 0, 0.2 and 0.4, so the parameter differs from round to round
        // while the timer is running.
        velktest::setParam (proc, "hmfGain", (i % 5) * 0.2f - 0.4f);
        // Processing overwrites the buffer, so it is silenced again for each round.
        audio.clear();
        velktest::processInBlocks (proc, audio, 256);
        velktest::dispatchMessages (40);
        auto img = editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.5f);
        EXPECT_EQ (img.getWidth(), 550);
        delete editor;
        // Must be null again, because createEditorIfNeeded() hands back an active editor instead
        // of building a new one.
        ASSERT_EQ (proc.getActiveEditor(), nullptr);
        // The baseline is taken after two rounds, so memory that is allocated once on first use
        // and then kept does not count as a leak.
        if (i == 1)
            afterSecond = velktest::heapInUse();
    }
    velktest::dispatchMessages (40);
    // Each editor holds a 2200 x 1200 texture (10 MB): one left behind would show.
    EXPECT_LT (velktest::heapInUse() - afterSecond, 4.0e6);
}

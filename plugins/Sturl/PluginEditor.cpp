/*
 * Builds the compressor's window: it creates the controls, places them, and draws the panel,
 * meters and law text. The processor's atomic peaks are the link to the audio thread. A timer
 * empties them on each tick, turns them into shown levels with their own fall rates and hold, and
 * repaints the two areas that depend on them. Painting reads those shown values and the current
 * parameters and changes neither, so an extra repaint does not disturb the ballistics. Positions
 * are fixed pixels for a 1060 by 450 window, so panel rectangles and control bounds have to be
 * changed together.
 */
#include "PluginEditor.h"

#include <cmath>

namespace sturl
{
// Indexed by Params::ratio, so the order follows the choices of the ratio parameter. The extern
// declaration in the header gives this const array external linkage.
const char* const ratioName[8] = { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "NUKE" };
} // namespace sturl

// Gain reduction in dB for each LED, left to right. The values must rise, because ledState()
// compares a held peak with the mark of the next LED.
const float SturlEditor::marks[12] = { 1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 17, 20 };
// kGr lies inside kDyn, below the dials; the other four are the panels that drawSection() paints.
const juce::Rectangle<float> SturlEditor::kDyn { 24.0f, 80.0f, 560.0f, 346.0f };
const juce::Rectangle<float> SturlEditor::kRatio { 596.0f, 80.0f, 150.0f, 346.0f };
const juce::Rectangle<float> SturlEditor::kMode { 758.0f, 80.0f, 172.0f, 346.0f };
const juce::Rectangle<float> SturlEditor::kMeter { 942.0f, 80.0f, 94.0f, 346.0f };
const juce::Rectangle<float> SturlEditor::kGr { 44.0f, 286.0f, 520.0f, 26.0f };

namespace
{
juce::Font bold (float height)
{
    return juce::Font (height, juce::Font::bold);
}

// The id must be one that createLayout() registers, since the looked-up pointer is dereferenced
// without a test.
juce::RangedAudioParameter& parameter (SturlProcessor& p, const char* id)
{
    return *p.apvts.getParameter (id);
}

void drawSection (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& caption)
{
    // The cast in the withAlpha() calls picks the 0 to 255 overload; a plain int would be
    // ambiguous between that and the float one.
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (r, 10.0f);
    // The shade fades out over 10 pixels, and past its end the gradient stays transparent, so the
    // lower edge of the 12 pixel strip does not show.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), x, y,
                                             juce::Colours::transparentBlack, x, y + 10.0f, false));
    g.fillRoundedRectangle (x, y, w, juce::jmin (h, 12.0f), 10.0f);
    g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (x + 10.0f, y + h - 0.5f, x + w - 10.0f, y + h - 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (r, 10.0f, 1.0f);
    g.setColour (col::accent);
    // The bar and the caption box are both centred on y + 18, which keeps them level.
    g.fillRoundedRectangle (x + 12.0f, y + 16.0f, 18.0f, 4.0f, 2.0f);
    g.setColour (col::text);
    g.setFont (bold (11.5f));
    g.drawText (caption, juce::Rectangle<float> (x + 34.0f, y + 9.0f, 140.0f, 18.0f), juce::Justification::centredLeft,
                true);
}

juce::Colour zoneColour (int i)
{
    // Green covers the marks 1 to 5 dB, amber 6 to 12 dB and red 14 to 20 dB.
    return i < 5 ? col::green : (i < 9 ? col::amber : col::red);
}
} // namespace

// The captions given to the two selectors stand in the same order as the choices in
// createLayout(), so position and parameter index agree.
SturlEditor::SturlEditor (SturlProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      ratioSelector (parameter (p, "ratio"), { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1 YORV", "20:1", "NUKE" },
                     col::accent),
      colourSelector (parameter (p, "colour"), { "CLEAN", "DIST 2", "DIST 3" }, col::amber),
      controls (*this, p.apvts)
{
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, col::text);
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lookAndFeel.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (ratioSelector);
    addAndMakeVisible (colourSelector);

    knob ("input", "INPUT");
    knob ("attack", "ATTACK");
    knob ("release", "RELEASE");
    knob ("output", "OUTPUT");
    knob ("mix", "MIX");
    // These values equal the parameter defaults in createLayout(), so a double click restores the
    // default. The knobs must already have been added, as the result of knobFor() is used
    // directly.
    for (const char* id : { "input", "attack", "release", "output" })
        knobFor (id)->setDoubleClickReturnValue (true, 5.0);
    knobFor ("mix")->setDoubleClickReturnValue (true, 100.0);

    controls.addToggle ("audiohp", "AUDIO HP", col::green);
    controls.addToggle ("dethp", "DET HP", col::green);
    controls.addToggle ("band", "BAND 6k", col::amber);
    controls.addToggle ("link", "LINK", col::red);
    controls.addToggle ("brit", "BRIT", col::accent);
    controls.addToggle ("on", "ON", col::red);
    controls.addToggle ("live", "LIVE", col::green);

    // Setting the size calls resized(), which skips controls it cannot find, so this has to come
    // after all knobs and toggles are added.
    setSize (1060, 450);
    startTimer (33);
}

SturlEditor::~SturlEditor()
{
    // The look and feel is a member and is destroyed before the Component base, so the base must
    // let go of it here. The timer stops first so that no tick reaches a half-destroyed editor.
    stopTimer();
    setLookAndFeel (nullptr);
}

void SturlEditor::knob (const char* id, const juce::String& caption)
{
    controls.addKnob (id, caption, [] (juce::Slider& s)
    {
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // The limits are minus and plus three quarters of pi, 135 degrees to either side of the
        // top.
        velk::setRotaryRange (s, -2.3561945f, 2.3561945f);
        s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 104, 16);
        s.setColour (juce::Slider::textBoxTextColourId, col::text);
        s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    });
}

void SturlEditor::resized()
{
    const char* const dials[] = { "input", "attack", "release", "output", "mix" };
    // Each dial takes a 108 pixel column; the fifth runs from 468 to 576 and so ends inside kDyn,
    // whose right edge is 584.
    for (int i = 0; i < 5; ++i)
        if (auto* s = knobFor (dials[i]))
            s->setBounds (36 + 108 * i, 128, 108, 118);

    ratioSelector.setBounds ((int) kRatio.getX() + 12, 112, (int) kRatio.getWidth() - 24, 300);
    colourSelector.setBounds ((int) kMode.getX() + 12, 112, (int) kMode.getWidth() - 24, 102);

    struct Place
    {
        const char* id;
        int x, y, w, h;
    };
    // The four detector switches follow each other every 32 pixels from 286 to 414. The gap above
    // them, after AUDIO HP ends at 250, is for the DETECTOR heading that paint() draws.
    const Place places[] = { { "audiohp", 770, 218, 148, 32 }, { "dethp", 770, 286, 148, 32 },
                             { "band", 770, 318, 148, 32 },    { "link", 770, 350, 148, 32 },
                             { "brit", 770, 382, 148, 32 },    { "on", 820, 22, 80, 28 },
                             { "live", 908, 22, 124, 28 } };
    for (const auto& pl : places)
        if (auto* b = toggleFor (pl.id))
            b->setBounds (pl.x, pl.y, pl.w, pl.h);
}

SturlEditor::Led SturlEditor::ledState (int i, float shown, float hold) noexcept
{
    // An LED switches half a dB below its mark. With 3.2 dB shown and 6.9 dB held, the LEDs 1, 2
    // and 3 are lit and the one marked 6 shows the peak, because 6.9 lies between 5.5 and 7.5.
    const float threshold = marks[i] - 0.5f;
    if (shown >= threshold)
        return Led::lit;
    // Testing i == 11 first keeps marks[i + 1] inside the array and lets the last LED hold any
    // peak from 19.5 dB up.
    if (hold >= threshold && (i == 11 || hold < marks[i + 1] - 0.5f))
        return Led::peak;
    return Led::off;
}

void SturlEditor::timerCallback()
{
    const auto* britRaw = processor.apvts.getRawParameterValue ("brit");
    const bool b = britRaw != nullptr && britRaw->load() > 0.5f;
    // The selector is repainted just when the state changes, not on every tick.
    if (b != ratioSelector.dimmed)
    {
        ratioSelector.dimmed = b;
        ratioSelector.repaint();
    }

    // This order, input left and right, then output left and right, is the one paintMeters() uses
    // for its columns.
    std::atomic<float>* meters[] = { &processor.inPeakL, &processor.inPeakR, &processor.outPeakL, &processor.outPeakR };
    for (size_t k = 0; k < 4; ++k)
    {
        // Reading and zeroing in one atomic step means a peak raised by the audio thread between
        // two ticks is seen either now or on the next tick.
        const float v = meters[k]->exchange (0.0f);
        // Zero has no logarithm, so silence goes straight to the -100 dB floor.
        const float d = v > 0.0f ? juce::jmax (20.0f * std::log10 (v), -100.0f) : -100.0f;
        // A rise shows at once, while a fall is limited to 1.2 dB a tick, about 36 dB a second.
        levelShown[k] = juce::jmax (levelShown[k] - 1.2f, d);
    }

    const float D = processor.grPeak.exchange (0.0f);
    // The reading jumps up to a larger value and otherwise closes a quarter of the distance each
    // tick: from 8 dB with no reduction it goes to 6, then 4.5.
    grShown = grShown < D ? D : grShown + 0.25f * (D - grShown);

    // A peak at least as large as the held one restarts the hold of 45 ticks, about 1.5 seconds.
    // After that the mark sinks 0.4 dB a tick and stops at grShown, which must be updated first;
    // the held peak thus never falls below the shown reduction.
    if (D >= grHold)
    {
        grHold = D;
        holdTicks = 45;
    }
    else if (holdTicks > 0)
    {
        --holdTicks;
    }
    else
    {
        grHold = juce::jmax (grHold - 0.4f, grShown);
    }

    const float J = processor.drivePeak.exchange (0.0f);
    // The drive reading rises at once and loses a tenth per tick.
    driveShown = driveShown < J ? J : 0.9f * driveShown;

    const auto bounds = getLocalBounds();
    // The area begins at the top of the dB readout and reaches to the bottom of kDyn, so it takes
    // in the LEDs, lamps and law lines but leaves out the dials, which end at y 246. The law lines
    // need no listener, since this repaint reads the parameters again.
    const float top = kGr.getY() - 24.0f;
    repaint (juce::Rectangle<float> (kDyn.getX(), top, kDyn.getWidth(), kDyn.getBottom() - top)
                 .toNearestInt()
                 .getIntersection (bounds));
    repaint (kMeter.toNearestInt().getIntersection (bounds));
}

juce::String SturlEditor::lawHeader (const sturl::Params& p)
{
    // For example, ratio 5 with colour 1 and the audio filter on gives "10:1 YORV   /   DIST 2  +
    // AUDIO HP". An index outside the ratio table is clamped, and a colour outside 0 to 2 adds no
    // name.
    juce::String s;
    if (p.brit)
        s = "BRIT";
    else
        s = juce::String (sturl::ratioName[juce::jlimit (0, 7, p.ratio)]) + (p.ratio == 5 ? " YORV" : "");
    s << "   /   ";
    const char* const colours[] = { "CLEAN", "DIST 2", "DIST 3" };
    if (p.colour >= 0 && p.colour <= 2)
        s << colours[p.colour];
    if (p.audiohp)
        s << "  +  AUDIO HP";
    return s;
}

juce::String SturlEditor::lawDescription (const sturl::Params& p)
{
    // The tests run upward through the ratio index, so each relies on the earlier ones having
    // returned: 1 and 2 share a text, as do 3 and 4, and 7 or more falls through to the last. Brit
    // comes first because it overrides the ratio.
    if (p.brit)
        return "Hard limiting that relaxes on big peaks: aggressive, punchy";
    if (p.ratio <= 0)
        return "No compression: the signal only goes through the colour stage";
    if (p.ratio <= 2)
        return "Gentle, very long knee: transparent levelling";
    if (p.ratio <= 4)
        return "General purpose: easy start, firmer on peaks";
    if (p.ratio == 5)
        return "Yorv-style: fast first return, long smooth tail";
    if (p.ratio == 6)
        return "Limiting: peaks held within about 1 dB";
    return "Brick wall with a constant-speed release";
}

void SturlEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();

    velk::drawBrushedMetal (g, background, W, H);
    velk::drawCornerScrews (g, { 14.0f, 14.0f, (float) W - 28.0f, (float) H - 28.0f }, 6.0f);

    g.setColour (col::text);
    g.setFont (bold (28.0f));
    g.drawText ("STURL", juce::Rectangle<float> (36.0f, 14.0f, 200.0f, 32.0f), juce::Justification::centredLeft, true);
    g.setColour (col::accent);
    g.setFont (bold (10.5f));
    g.drawText ("CHARACTER COMPRESSOR  /  VELK DESIGN", juce::Rectangle<float> (36.0f, 46.0f, 360.0f, 14.0f),
                juce::Justification::centredLeft, true);

    drawSection (g, kDyn, "DYNAMICS");
    drawSection (g, kRatio, "RATIO");
    drawSection (g, kMode, "AUDIO");
    drawSection (g, kMeter, "LEVEL");

    g.setColour (col::accent);
    // This heading is drawn by hand, since drawSection() would paint a second panel over the one
    // already there.
    g.fillRoundedRectangle (kMode.getX() + 12.0f, 268.0f, 18.0f, 4.0f, 2.0f);
    g.setColour (col::text);
    g.setFont (bold (11.5f));
    g.drawText ("DETECTOR", juce::Rectangle<float> (kMode.getX() + 34.0f, 261.0f, 140.0f, 18.0f),
                juce::Justification::centredLeft, true);

    g.setFont (bold (10.5f));
    for (const auto& [id, k] : controls.knobs())
    {
        // Captions are placed from the slider's current bounds, in the 13 pixels above it, so they
        // follow any change made in resized().
        const auto b = k->slider.getBounds().toFloat();
        g.drawText (k->caption, juce::Rectangle<float> (b.getX() - 12.0f, b.getY() - 13.0f, b.getWidth() + 24.0f, 13.0f),
                    juce::Justification::centred, true);
    }

    paintGr (g);
    paintMeters (g);
}

void SturlEditor::paintGr (juce::Graphics& g)
{
    const float gx = kGr.getX(), gy = kGr.getY(), gw = kGr.getWidth(), gh = kGr.getHeight();

    g.setColour (col::well);
    g.fillRoundedRectangle (gx - 6.0f, gy - 5.0f, gw + 12.0f, gh + 10.0f, 6.0f);

    // Each LED gets 520 / 12, about 43.3 pixels, less a gap of 5.
    const float cw = gw / 12.0f;
    for (int i = 0; i < 12; ++i)
    {
        const juce::Rectangle<float> led (gx + (float) i * cw + 2.5f, gy + 3.0f, juce::jmax (cw - 5.0f, 0.0f),
                                          juce::jmax (gh - 6.0f, 0.0f));
        const auto zone = zoneColour (i);
        // Each case leaves the colour for the shared fill below. The lit case first paints a faint
        // halo 2 pixels wider, so it must set the full colour again afterwards.
        switch (ledState (i, grShown, grHold))
        {
            case Led::lit:
                g.setColour (zone.withAlpha ((juce::uint8) 0x59));
                g.fillRoundedRectangle (led.expanded (2.0f), 3.0f);
                g.setColour (zone);
                break;
            case Led::peak:
                g.setColour (zone.withAlpha ((juce::uint8) 0xa6));
                break;
            case Led::off:
                g.setColour (juce::Colour (0xff4a4f56));
                break;
        }
        g.fillRoundedRectangle (led, 2.5f);

        g.setColour (col::text);
        g.setFont (bold (9.5f));
        g.drawText (juce::String ((int) marks[i]), juce::Rectangle<float> (led.getX(), gy + gh + 7.0f, led.getWidth(), 12.0f),
                    juce::Justification::centred, true);
    }

    g.setColour (col::dim);
    g.setFont (bold (9.5f));
    g.drawText ("GAIN REDUCTION  dB", juce::Rectangle<float> (gx, gy - 22.0f, 200.0f, 12.0f),
                juce::Justification::centredLeft, true);

    g.setColour (col::text);
    g.setFont (bold (13.0f));
    g.drawText ("-" + juce::String (juce::jmax (0.0f, grShown), 1) + " dB",
                juce::Rectangle<float> (gx + gw - 120.0f, gy - 24.0f, 120.0f, 16.0f), juce::Justification::centredRight,
                true);

    const auto* colourRaw = processor.apvts.getRawParameterValue ("colour");
    // Both lamps need twice the drive on Clean: WARM comes on at 1.1 and RED LINE at 2, against
    // 0.55 and 1 on the other colours. A drive of 0.8 therefore lights WARM on Dist 2 and nothing
    // on Clean.
    const float T = (colourRaw != nullptr && juce::roundToInt (colourRaw->load()) == 0) ? 2.0f : 1.0f;
    struct Lamp
    {
        float x;
        bool lit;
        juce::Colour colour;
        const char* label;
    };
    const Lamp lamps[] = { { gx, driveShown >= 0.55f * T, col::amber, "WARM" },
                           { gx + 110.0f, driveShown >= T, col::red, "RED LINE" } };
    for (const auto& l : lamps)
    {
        if (l.lit)
        {
            g.setColour (l.colour.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (l.x - 3.0f, 349.0f, 18.0f, 18.0f);
        }
        g.setColour (l.lit ? l.colour : col::ledOff);
        g.fillEllipse (l.x, 352.0f, 12.0f, 12.0f);
        g.setColour (col::text);
        g.setFont (bold (10.0f));
        g.drawText (l.label, juce::Rectangle<float> (l.x + 18.0f, 352.0f, 80.0f, 12.0f), juce::Justification::centredLeft,
                    true);
    }

    // One snapshot feeds both law lines, so the header and the description describe the same
    // settings.
    const auto p = processor.readParams();
    g.setColour (col::dim);
    g.setFont (juce::Font (11.0f));
    g.drawText (lawHeader (p), juce::Rectangle<float> (300.0f, 350.0f, 264.0f, 16.0f), juce::Justification::centredRight,
                true);
    g.drawText (lawDescription (p), juce::Rectangle<float> (44.0f, 384.0f, 520.0f, 16.0f),
                juce::Justification::centredLeft, true);
}

void SturlEditor::paintMeters (juce::Graphics& g)
{
    const float mx = kMeter.getX(), my = kMeter.getY(), mw = kMeter.getWidth(), mh = kMeter.getHeight();
    const float yb = my + mh - 38.0f;
    // Maps 0 dB to y 124 and -40 dB to yb, which is 388, or 6.6 pixels per dB; -20 dB lands at
    // 256. Levels outside that range are clamped to the ends.
    auto yOf = [yb] (float d) { return yb + (juce::jlimit (-40.0f, 0.0f, d) + 40.0f) / 40.0f * (124.0f - yb); };

    const float xs[] = { mx + 10.0f, mx + 22.0f, mx + mw - 31.0f, mx + mw - 19.0f };
    for (size_t k = 0; k < 4; ++k)
    {
        const float x = xs[k];
        g.setColour (col::well);
        g.fillRoundedRectangle (x - 2.0f, 122.0f, 13.0f, yb - 120.0f, 3.0f);
        const float L = levelShown[k];
        // At -40 dB or less the bar would have no height, so just the empty well is drawn.
        if (L > -40.0f)
        {
            const float y = yOf (L);
            const auto top = L > -1.0f ? col::red : (L > -8.0f ? col::amber : col::green);
            // The gradient starts at the bar's own top, so the colour there tells the level: red
            // above -1 dB, amber above -8 dB, green below.
            g.setGradientFill (juce::ColourGradient (top, 0.0f, y, col::green.darker (0.3f), 0.0f, yb, false));
            g.fillRect (x, y, 9.0f, yb - y);
        }
    }

    g.setColour (col::dim);
    g.setFont (bold (8.0f));
    // The labels use the same mapping as the bars, so the scale stays right if the meter is
    // resized.
    for (int d : { 0, -6, -12, -20, -30, -40 })
        g.drawText (juce::String (d), juce::Rectangle<float> (mx + mw / 2.0f - 12.0f, yOf ((float) d) - 5.0f, 24.0f, 10.0f),
                    juce::Justification::centred, true);

    g.setColour (col::text);
    g.setFont (bold (9.5f));
    g.drawText ("IN", juce::Rectangle<float> (mx + 6.0f, yb + 8.0f, 30.0f, 12.0f), juce::Justification::centred, true);
    g.drawText ("OUT", juce::Rectangle<float> (mx + mw - 40.0f, yb + 8.0f, 34.0f, 12.0f), juce::Justification::centred,
                true);
}

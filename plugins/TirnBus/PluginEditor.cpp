/*
 * Builds and paints the plug-in's window: six knobs and a live button tied to the parameters, with
 * level and gain reduction meters around them. Control changes travel through the attachments to
 * the processor's parameter state. Meter values come the other way: a timer loads the processor's
 * readings, follow turns each into a shown value, and a repaint draws the shown values. Painting
 * therefore reads no meter value from the processor itself, and the meters move only while the
 * timer runs. The knobs are placed in resized, and their captions are drawn from those bounds.
 */
#include "PluginEditor.h"

#include "TirnPalette.h"
#include "panel/PanelHelpers.h"
#include "params/ParamHelpers.h"

namespace
{
juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha (static_cast<juce::uint8> (a));
}

// Meter scale: -48 dB empty to 0 dB full over 220 pixels.
float meterFill (float db) noexcept
{
    // Halfway up the scale, -24 dB fills 110 pixels; readings outside the range are held at empty
    // or full.
    return 220.0f * juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 48.0f);
}

// A meter reading, which changes at every tick: filled as outlines rather
// than through JUCE's glyph cache, which otherwise keeps growing its slots
// while the digits come and go.
void drawReading (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j)
{
    // The line is laid out at the origin, cut to the area's width, and only then moved into place
    // by the justification. The fill uses whatever colour the caller has set.
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (velk::panelFont (11.0f), text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), j);
    juce::Path outline;
    glyphs.createPath (outline);
    g.fillPath (outline);
}

// Places the text from the knob's own bounds, so it follows any change in resized: 16 pixels high,
// starting 20 above the knob, and 20 wider on each side for words broader than a small knob. The
// caller sets the colour.
void caption (juce::Graphics& g, const juce::Slider& knob, const char* text, float height)
{
    const auto b = knob.getBounds().toFloat();
    g.setFont (velk::panelFont (height));
    g.drawText (text, juce::Rectangle<float> (b.getX() - 20.0f, b.getY() - 20.0f, juce::jmax (0.0f, b.getWidth() + 40.0f), 16.0f),
                juce::Justification::centred, true);
}
} // namespace

TirnBusEditor::TirnBusEditor (TirnBusProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // Set on the shared look-and-feel, these colours reach every child that has none of its own.
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, col::ink);
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lookAndFeel.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    lookAndFeel.setColour (juce::TextEditor::backgroundColourId, col::panel);
    lookAndFeel.setColour (juce::TextEditor::textColourId, col::ink);
    lookAndFeel.setColour (juce::TextEditor::highlightColourId, alpha (col::orange, 0x4c));
    setLookAndFeel (&lookAndFeel);

    setupKnob (amountKnob, *this, true);
    for (auto* knob : { &inputKnob, &outputKnob, &lowKnob, &midKnob, &highKnob })
        setupKnob (*knob, *this, false);

    amountKnob.setDoubleClickReturnValue (true, 100.0);
    for (auto* knob : { &inputKnob, &outputKnob, &lowKnob, &midKnob, &highKnob })
        knob->setDoubleClickReturnValue (true, 0.0);

    auto& apvts = processor.apvts;
    auto attach = [&apvts] (const char* id, juce::Slider& knob, std::unique_ptr<SliderAttachment>& attachment)
    {
        // An id without a parameter leaves its knob unattached instead of building an attachment
        // on null.
        if (apvts.getParameter (id) != nullptr)
            attachment = std::make_unique<SliderAttachment> (apvts, id, knob);
    };
    attach ("amount", amountKnob, amountAttachment);
    attach ("input", inputKnob, inputAttachment);
    attach ("output", outputKnob, outputAttachment);
    attach ("low", lowKnob, lowAttachment);
    attach ("mid", midKnob, midAttachment);
    attach ("high", highKnob, highAttachment);

    addAndMakeVisible (liveButton);
    if (apvts.getParameter ("live") != nullptr)
        liveAttachment = std::make_unique<ButtonAttachment> (apvts, "live", liveButton);

    // setSize calls resized at once, so it comes after the children are set up; the timer then
    // starts at about 30 ticks a second.
    setSize (920, 520);
    startTimer (33);
}

TirnBusEditor::~TirnBusEditor()
{
    // No tick may arrive during teardown, and the editor must let go of the look-and-feel before
    // that member is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

// Indices 0 to 3 are the levels and 4 to 7 the reductions, in the order of the array; others are
// clamped, so -1 reads the input peak and 9 the limiter.
float TirnBusEditor::getShown (int index) const noexcept
{
    const float shown[] = { inPeakShown, inRmsShown, outPeakShown, outRmsShown,
                            grLowShown,  grMidShown, grHighShown,  grLimShown };
    return shown[juce::jlimit (0, 7, index)];
}

void TirnBusEditor::timerCallback()
{
    // Each step starts from the value last shown, so a movement carries over from tick to tick.
    // The processor's values are loaded without being reset.
    inPeakShown = follow (inPeakShown, processor.inPeakDb.load(), 1.5f);
    inRmsShown = follow (inRmsShown, processor.inRmsDb.load(), 0.8f);
    outPeakShown = follow (outPeakShown, processor.outPeakDb.load(), 1.5f);
    outRmsShown = follow (outRmsShown, processor.outRmsDb.load(), 0.8f);
    grLowShown = follow (grLowShown, processor.grLowDb.load(), 0.6f);
    grMidShown = follow (grMidShown, processor.grMidDb.load(), 0.6f);
    grHighShown = follow (grHighShown, processor.grHighDb.load(), 0.6f);
    grLimShown = follow (grLimShown, processor.grLimDb.load(), 0.6f);
    repaint();
}

// Input and output sit mirrored about the centre, from 190 to 300 pixels to either side. The
// pre-EQ knobs count from the left edge and end at 466, short of the reduction bars that paint
// starts at 490 in a 920 pixel window.
void TirnBusEditor::resized()
{
    const int w = getWidth();
    const int c = w / 2;
    liveButton.setBounds (w - 318, 20, 112, 30);
    amountKnob.setBounds (c - 130, 70, 260, 280);
    inputKnob.setBounds (c - 300, 150, 110, 130);
    outputKnob.setBounds (c + 190, 150, 110, 130);
    lowKnob.setBounds (130, 382, 96, 112);
    midKnob.setBounds (250, 382, 96, 112);
    highKnob.setBounds (370, 382, 96, 112);
}

void TirnBusEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = static_cast<float> (W);
    // Left edge of the reduction bars: the middle of the lower well plus 30 pixels, 490 at a width
    // of 920.
    const float gx = 24.0f + static_cast<float> ((W - 48) / 2) + 30.0f;

    // Texture, top highlight and frame.
    velk::drawBrushedMetal (g, background, W, H);

    g.setFont (velk::panelFont (30.0f));
    g.setColour (col::ink);
    g.drawText ("TIRN", juce::Rectangle<float> (28.0f, 18.0f, 90.0f, 34.0f), juce::Justification::centredLeft, true);
    g.setColour (col::orange);
    g.drawText ("BUS", juce::Rectangle<float> (110.0f, 18.0f, 80.0f, 34.0f), juce::Justification::centredLeft, true);
    g.setColour (col::soft);
    g.setFont (velk::panelFont (11.0f));
    g.drawText ("MIX BUS FINISHER  /  VELK DESIGN", juce::Rectangle<float> (196.0f, 28.0f, 300.0f, 16.0f),
                juce::Justification::centredLeft, true);

    // Lower well.
    const juce::Rectangle<float> well (24.0f, 352.0f, w - 48.0f, 150.0f);
    g.setColour (alpha (juce::Colours::black, 0x0f));
    g.fillRoundedRectangle (well, 10.0f);
    // An inner shadow that fades out within 10 pixels, so filling a 12 pixel strip is enough.
    g.setGradientFill (juce::ColourGradient (alpha (juce::Colours::black, 0x1f), 24.0f, 352.0f,
                                             juce::Colours::transparentBlack, 24.0f, 362.0f, false));
    g.fillRoundedRectangle (juce::Rectangle<float> (24.0f, 352.0f, w - 48.0f, 12.0f), 10.0f);
    g.setColour (alpha (velk::metal::highlight, 0x8c));
    g.drawLine (34.0f, 501.5f, w - 34.0f, 501.5f, 1.0f);
    g.setColour (alpha (juce::Colours::black, 0x29));
    g.drawRoundedRectangle (well, 10.0f, 1.0f);

    g.setColour (col::soft);
    g.setFont (velk::panelFont (10.5f));
    g.drawText ("PRE-EQ", juce::Rectangle<float> (40.0f, 360.0f, 200.0f, 14.0f), juce::Justification::centredLeft, true);
    g.drawText ("GAIN REDUCTION", juce::Rectangle<float> (gx, 360.0f, 200.0f, 14.0f), juce::Justification::centredLeft, true);

    // caption sets a font but no colour, so this one serves all six.
    g.setColour (col::ink);
    caption (g, inputKnob, "INPUT", 12.0f);
    caption (g, outputKnob, "OUTPUT", 12.0f);
    caption (g, amountKnob, "AMOUNT", 14.0f);
    caption (g, lowKnob, "LOW", 12.0f);
    caption (g, midKnob, "MID", 12.0f);
    caption (g, highKnob, "HIGH", 12.0f);

    // Only the corner of the area is used, as the meter has a fixed size; hence the zero width and
    // height.
    drawVMeter (g, { 40.0f, 96.0f, 0.0f, 0.0f }, inPeakShown, inRmsShown, true, "IN");
    drawVMeter (g, { w - 62.0f, 96.0f, 0.0f, 0.0f }, outPeakShown, outRmsShown, false, "OUT");

    // Ends the bars 24 pixels inside the well: 436 - 54 = 382 wide, from 490 to 872. Rows are 28
    // pixels apart and 22 high.
    const float barWidth = static_cast<float> ((W - 48) / 2) - 54.0f;
    drawGrBar (g, { gx, 384.0f, barWidth, 22.0f }, grLowShown, "LOW", true);
    drawGrBar (g, { gx, 412.0f, barWidth, 22.0f }, grMidShown, "MID", true);
    drawGrBar (g, { gx, 440.0f, barWidth, 22.0f }, grHighShown, "HIGH", true);
    drawGrBar (g, { gx, 468.0f, barWidth, 22.0f }, grLimShown, "LIMIT", false);
}

void TirnBusEditor::drawVMeter (juce::Graphics& g, juce::Rectangle<float> area, float peakDb, float rmsDb,
                                bool showTarget, const juce::String& label)
{
    const float x = area.getX();
    const float y = area.getY();
    const float bottom = y + 220.0f;

    g.setColour (col::meterWell);
    // Leaves a 3 pixel margin around two 10 pixel bars with a gap of 2, RMS on the left and peak
    // on the right.
    g.fillRoundedRectangle (x - 3.0f, y - 3.0f, 28.0f, 226.0f, 4.0f);

    const float rms = meterFill (rmsDb);
    g.setColour (col::ink.brighter (0.8f));
    // Since y grows downwards, a bar starts its own height above the bottom edge.
    g.fillRect (x, bottom - rms, 10.0f, rms);

    const float peak = meterFill (peakDb);
    g.setColour (peakDb > -1.0f ? col::orange : juce::Colour (0xfff2efe8));
    g.fillRect (x + 12.0f, bottom - peak, 10.0f, peak);

    if (showTarget)
    {
        // The bracket spans -14 to -8 dB on the bars' own scale, about 156 to 183 pixels up, and
        // is drawn for the input only.
        const float top = bottom - meterFill (-8.0f);
        const float low = bottom - meterFill (-14.0f);
        g.setColour (col::green);
        g.drawLine (x - 6.0f, top, x - 6.0f, low, 2.0f);
        g.drawLine (x - 6.0f, top, x - 2.0f, top, 2.0f);
        g.drawLine (x - 6.0f, low, x - 2.0f, low, 2.0f);
    }

    g.setColour (col::soft);
    g.setFont (velk::panelFont (10.0f));
    g.drawText (label, juce::Rectangle<float> (x - 12.0f, y + 226.0f, 46.0f, 12.0f), juce::Justification::centred, true);

    g.setColour (col::ink);
    // The number goes on down to -99 dB, although the bar is already empty at -48.
    drawReading (g, peakDb <= -99.0f ? juce::String ("-inf") : velk::fixed (peakDb, 1),
                 juce::Rectangle<float> (x - 16.0f, y - 22.0f, 54.0f, 14.0f), juce::Justification::centred);
}

void TirnBusEditor::drawGrBar (juce::Graphics& g, juce::Rectangle<float> area, float grDb, const juce::String& label,
                               bool showTarget)
{
    const float x = area.getX();
    const float y = area.getY();
    const float w = area.getWidth();
    const float h = area.getHeight();
    const float lw = juce::jmin (w, 44.0f);

    g.setColour (col::soft);
    g.setFont (velk::panelFont (10.5f));
    g.drawText (label, juce::Rectangle<float> (x, y, lw, h), juce::Justification::centredLeft, true);

    // The bar takes what the label and a 46 pixel reading leave: 382 - 44 - 46 = 292, or 288
    // inside its border.
    const float bw = w - lw - 46.0f;
    g.setColour (col::meterWell);
    g.fillRoundedRectangle (x + lw, y, bw, h, 3.0f);
    const juce::Rectangle<float> inner (x + lw + 2.0f, y + 2.0f, juce::jmax (0.0f, bw - 4.0f), juce::jmax (0.0f, h - 4.0f));
    const float iw = inner.getWidth();

    if (showTarget)
    {
        g.setColour (alpha (col::green, 0x40));
        // Full width stands for 12 dB, so this marks 2 to 6 dB: 96 pixels from 48 onwards when the
        // inside is 288 wide.
        g.fillRect (inner.getX() + 2.0f * iw / 12.0f, inner.getY(), juce::jmax (0.0f, 4.0f * iw / 12.0f), inner.getHeight());
    }

    g.setColour (grDb > 8.0f ? col::orange : col::amber);
    // A reduction of 3 dB fills a quarter. Beyond 12 dB the bar stays full while the number beside
    // it keeps counting.
    g.fillRect (inner.getX(), inner.getY(), juce::jmax (0.0f, juce::jlimit (0.0f, 1.0f, grDb / 12.0f) * iw), inner.getHeight());

    g.setColour (col::ink);
    drawReading (g, velk::fixed (grDb, 1), juce::Rectangle<float> (x + lw + bw, y, w - lw - bw, h),
                 juce::Justification::centredRight);
}

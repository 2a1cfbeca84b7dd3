/*
 * Builds the equalizer's window at a fixed size, binds its controls to the parameter tree, and
 * paints the panel around them. The constructor creates the knobs, switches and air selector, and
 * resized places them by parameter ID. A timer then does the live work: it repaints the response
 * display when a parameter it watches has changed, and it collects the processor's peaks into
 * levelShown, which paint turns into meter bars. Captions and meters are painted by the editor
 * itself, so they must stay in line with the positions set in resized.
 */
#include "PluginEditor.h"

#include <cmath>

// Panel areas in pixels for the 1080 x 510 window. The lower three sit 12 apart and end at 1056,
// leaving the same margin of 24 as on the left; resized and paint both measure from them.
const juce::Rectangle<float> ObrelEditor::kResp { 24.0f, 80.0f, 1032.0f, 168.0f };
const juce::Rectangle<float> ObrelEditor::kEq { 24.0f, 260.0f, 640.0f, 226.0f };
const juce::Rectangle<float> ObrelEditor::kAir { 676.0f, 260.0f, 240.0f, 226.0f };
const juce::Rectangle<float> ObrelEditor::kOut { 928.0f, 260.0f, 128.0f, 226.0f };

namespace
{
// A change in one of these parameters repaints the response display. "live" is not among them, so
// switching it causes no repaint there.
const char* const kKeyIds[] = { "sub", "f40", "f160", "f650", "f2k5", "air", "airgain", "output", "on" };

// The pointer is dereferenced unchecked, so the tree must contain "air".
juce::RangedAudioParameter& airParameter (ObrelProcessor& p)
{
    return *p.apvts.getParameter ("air");
}

juce::Font bold (float height)
{
    return juce::Font (height, juce::Font::bold);
}
} // namespace

ObrelEditor::ObrelEditor (ObrelProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      display (p),
      airSelector (airParameter (p), { "OFF", "2.5K", "5K", "10K", "20K", "40K" }, col::air),
      controls (*this, p.apvts)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (display);
    addAndMakeVisible (airSelector);

    // Where 0 dB falls in a range of -4.5 to +15 dB: 4.5 of 19.5, about 0.23 of the travel. It
    // must follow the band limits, or the arcs will start at the wrong place.
    const double bandZero = 4.5 / 19.5;
    knob ("sub", "SUB", "10 Hz", bandZero);
    knob ("f40", "40", "Hz", bandZero);
    knob ("f160", "160", "Hz", bandZero);
    knob ("f650", "650", "Hz", bandZero);
    knob ("f2k5", "2.5K", "SHELF", bandZero);
    knob ("airgain", "AIR GAIN", {}, 0.0)->setColour (juce::Slider::rotarySliderFillColourId, col::air);
    knob ("output", "OUTPUT", {}, 0.5);

    controls.addToggle ("on", "ON", col::red);
    controls.addToggle ("live", "LIVE", col::green);

    // setSize calls resized, so it comes after all controls exist. The timer then ticks about 30
    // times a second.
    setSize (1080, 510);
    startTimer (33);
}

ObrelEditor::~ObrelEditor()
{
    // The look-and-feel is a member of this editor, so it has to be detached before the members
    // are destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

// Adds a knob bound to parameter `id` and returns its slider for further styling; `controls` keeps
// the knob. `zero` is the arc origin as a share of the travel, read back by the look-and-feel's
// drawRotarySlider.
juce::Slider* ObrelEditor::knob (const char* id, const juce::String& caption, const juce::String& subCaption,
                                 double zero)
{
    auto& k = controls.addKnob (id, caption, [zero] (juce::Slider& s)
    {
        s.getProperties().set ("zero", zero);
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // 135 degrees either side of twelve o'clock, a sweep of 270 degrees.
        velk::setRotaryRange (s, -2.3561945f, 2.3561945f);
        s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 86, 16);
        s.setColour (juce::Slider::textBoxTextColourId, col::text);
        s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        s.setColour (juce::Slider::rotarySliderFillColourId, col::accent);
    });
    k.subCaption = subCaption;
    // 0 in the parameter's own units: 0 dB on every knob here.
    k.slider.setDoubleClickReturnValue (true, 0.0);
    return &k.slider;
}

void ObrelEditor::resized()
{
    // Looks the ID up among the knobs, then among the switches; an ID found in neither is passed
    // over silently.
    auto place = [this] (const juce::String& id, int x, int y, int w, int h)
    {
        if (auto* s = knobFor (id))
            s->setBounds (x, y, w, h);
        else if (auto* b = toggleFor (id))
            b->setBounds (x, y, w, h);
    };

    place ("on", 840, 22, 80, 28);
    place ("live", 928, 22, 124, 28);
    display.setBounds (kResp.toNearestInt());

    const int eqX = (int) kEq.getX();
    const char* const bands[] = { "sub", "f40", "f160", "f650", "f2k5" };
    // Five columns of 120 px from x = 44 to 644, inside the equalizer panel that ends at 664.
    for (int i = 0; i < 5; ++i)
        place (bands[i], eqX + 20 + 120 * i, 326, 120, 116);

    const int airX = (int) kAir.getX();
    airSelector.setBounds (airX + 14, 296, 92, 178);
    place ("airgain", airX + 112, 326, 118, 116);
    place ("output", (int) kOut.getX() + 10, 318, 108, 96);
}

// Joins the current values into one string, so a single comparison in the timer detects a change
// in any of them.
juce::String ObrelEditor::responseKey() const
{
    juce::String key;
    for (const char* id : kKeyIds)
        if (auto* raw = processor.apvts.getRawParameterValue (id))
            key << juce::String (raw->load()) << ";";
    return key;
}

void ObrelEditor::timerCallback()
{
    auto key = responseKey();
    if (key != lastKey)
    {
        lastKey = std::move (key);
        display.repaint();
    }

    std::atomic<float>* meters[] = { &processor.inPeakL, &processor.inPeakR, &processor.outPeakL, &processor.outPeakR };
    for (size_t i = 0; i < 4; ++i)
    {
        // Reads and resets the peak in one atomic step, so a value stored by the audio thread
        // between a separate load and store cannot be lost.
        const float v = meters[i]->exchange (0.0f);
        const float level = v > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (v)) : -100.0f;
        // Rises at once and falls by 1.2 dB per tick, roughly 36 dB a second, so short peaks stay
        // visible.
        levelShown[i] = juce::jmax (level, levelShown[i] - 1.2f);
    }

    // Only the strip from y = 410 down, which holds the meters, is repainted on each tick.
    repaint (kOut.toNearestInt().withTrimmedTop (150).getIntersection (getLocalBounds()));
}

void ObrelEditor::drawSection (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& caption,
                               juce::Colour colour)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (area, 10.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), x, y,
                                             juce::Colours::transparentBlack, x, y + 10.0f, false));
    g.fillRoundedRectangle (x, y, w, juce::jmax (juce::jmin (h, 12.0f), 0.0f), 10.0f);
    g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (x + 10.0f, y + h - 0.5f, x + w - 10.0f, y + h - 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (area, 10.0f, 1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (x + 12.0f, y + 16.0f, 18.0f, 4.0f, 2.0f);
    g.setColour (col::text);
    g.setFont (bold (11.5f));
    g.drawText (caption, juce::Rectangle<float> (x + 34.0f, y + 9.0f, 160.0f, 18.0f), juce::Justification::centredLeft,
                true);
}

void ObrelEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = (float) W;
    const float h = (float) H;

    velk::drawBrushedMetal (g, background, W, H);
    velk::drawCornerScrews (g, { 14.0f, 14.0f, w - 28.0f, h - 28.0f }, 6.0f);

    g.setColour (col::text);
    g.setFont (bold (28.0f));
    g.drawText ("OBREL EQ", juce::Rectangle<float> (36.0f, 14.0f, 260.0f, 32.0f), juce::Justification::centredLeft, true);
    g.setColour (col::accent);
    g.setFont (bold (10.5f));
    g.drawText ("FIXED-BAND EQUALIZER WITH AIR SHELF  /  VELK DESIGN", juce::Rectangle<float> (36.0f, 46.0f, 420.0f, 14.0f),
                juce::Justification::centredLeft, true);

    drawSection (g, kEq, "EQUALIZER", col::accent);
    drawSection (g, kAir, "AIR SHELF", col::air);
    drawSection (g, kOut, "LEVEL", col::accent);

    // Captions are placed from the slider's bounds, so they follow it when resized moves it; a
    // knob needs 28 px free above it.
    for (const auto& [id, k] : controls.knobs())
    {
        const auto b = k->slider.getBounds().toFloat();
        const float cw = juce::jmax (b.getWidth() + 24.0f, 0.0f);
        g.setColour (col::text);
        g.setFont (bold (12.0f));
        g.drawText (k->caption, juce::Rectangle<float> (b.getX() - 12.0f, b.getY() - 28.0f, cw, 14.0f),
                    juce::Justification::centred, true);
        if (k->subCaption.isNotEmpty())
        {
            g.setColour (col::dim);
            g.setFont (bold (9.5f));
            g.drawText (k->subCaption, juce::Rectangle<float> (b.getX() - 12.0f, b.getY() - 14.0f, cw, 12.0f),
                        juce::Justification::centred, true);
        }
    }

    g.setColour (col::dim);
    g.setFont (juce::Font (10.0f));
    g.drawText ("Cut down to -4.5 dB, boost up to +15 dB   |   double-click a knob to return to 0",
                juce::Rectangle<float> (kEq.getX() + 16.0f, kEq.getBottom() - 24.0f, kEq.getWidth() - 32.0f, 14.0f),
                juce::Justification::centred, true);

    const float ox = kOut.getX();
    g.setColour (col::text);
    g.setFont (bold (9.0f));
    g.drawText ("IN", juce::Rectangle<float> (ox + 8.0f, 420.0f, 24.0f, 18.0f), juce::Justification::centredLeft, true);
    g.drawText ("OUT", juce::Rectangle<float> (ox + 8.0f, 446.0f, 26.0f, 18.0f), juce::Justification::centredLeft, true);

    const float x0 = ox + 34.0f;
    // The bar length comes to 82 px and spans -40 to 0 dB, so a level of -20 fills 41 px.
    const float len = ox + kOut.getWidth() - 12.0f - x0;
    // Same order as levelShown: input left and right, then output left and right.
    const float trackTop[] = { 419.5f, 428.5f, 445.5f, 454.5f };
    for (size_t i = 0; i < 4; ++i)
    {
        g.setColour (juce::Colour (0xff2c2f34));
        g.fillRoundedRectangle (x0 - 1.5f, trackTop[i], juce::jmax (len + 3.0f, 0.0f), 9.0f, 3.0f);
        const float v = levelShown[i];
        // Levels at or below -40 dB show an empty track, and those above 0 dB are capped at full
        // length. The colour turns amber above -8 dB and red above -1 dB.
        if (v > -40.0f)
        {
            g.setColour (v > -1.0f ? col::red : (v > -8.0f ? col::amber : col::green));
            g.fillRect (x0, trackTop[i] + 1.5f, juce::jmax (len * (juce::jmin (v, 0.0f) + 40.0f) / 40.0f, 0.0f), 6.0f);
        }
    }
}

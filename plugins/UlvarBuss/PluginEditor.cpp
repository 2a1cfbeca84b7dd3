/*
 * Builds the panel's controls, ties them to parameters by ID, places them from fixed tables and
 * draws the panel behind them. The constructor creates the controls first and sets the size
 * afterwards, because resized() looks knobs and switches up in the two maps. Those follow their
 * parameters through attachments, while the choice rows and band buttons are brought into line by
 * the timer. The same timer takes the processor's meter maxima and gives each meter its own fall.
 */
#include "PluginEditor.h"

#include "UlvarPalette.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
struct Section
{
    const char* name;
    juce::Colour colour;
    juce::Rectangle<float> area;
    bool tab;   // a colour tab before the title; the others have their IN switch there
};

// The panels share one top and height and stand 12 px apart: COMPRESSOR ends at 24 + 560 = 584 and
// LIMITER starts at 596. The last one ends at 960 + 216 = 1176, which leaves the same 24 px margin
// as on the left.
const Section kSections[] = {
    { "COMPRESSOR", col::comp, { 24.0f, 190.0f, 560.0f, 326.0f }, false },
    { "LIMITER", col::lim, { 596.0f, 190.0f, 160.0f, 326.0f }, false },
    { "TRANSFORMER", col::tx, { 768.0f, 190.0f, 180.0f, 326.0f }, true },
    { "STEREO FIELD", col::field, { 960.0f, 190.0f, 216.0f, 326.0f }, true },
};

struct Placed
{
    const char* id;
    juce::Rectangle<int> bounds;
};

// Bounds are those of the slider with its text box. paint() writes the caption in the 13 px above,
// so that strip must stay free: THRESHOLD at y = 248 has its caption at 235.
const Placed kKnobBounds[] = {
    { "threshold", { 36, 248, 104, 112 } }, { "ratio", { 146, 248, 104, 112 } },
    { "attack", { 256, 248, 104, 112 } },   { "release", { 366, 248, 104, 112 } },
    { "gain", { 36, 392, 104, 112 } },      { "blend", { 146, 392, 104, 112 } },
    { "limit", { 624, 248, 104, 112 } },    { "output", { 628, 386, 96, 100 } },
    { "texture", { 806, 248, 104, 112 } },  { "width", { 966, 248, 100, 104 } },
    { "depth", { 1070, 248, 100, 104 } },
};

const Placed kToggleBounds[] = {
    { "on", { 36, 82, 80, 28 } },        { "live", { 124, 82, 112, 28 } },     { "compOn", { 36, 198, 64, 24 } },
    { "fast", { 478, 250, 96, 26 } },    { "feedback", { 478, 284, 96, 26 } }, { "scHpf", { 478, 318, 96, 26 } },
    { "limitOn", { 608, 198, 64, 24 } }, { "fieldPre", { 984, 410, 168, 28 } },
};

const juce::Rectangle<int> kModeBounds[] = { { 262, 416, 100, 28 }, { 366, 416, 100, 28 }, { 470, 416, 100, 28 } };
const juce::Rectangle<int> kColourBounds[] = { { 796, 372, 124, 28 }, { 796, 404, 124, 28 }, { 796, 436, 124, 28 } };
} // namespace

// Indexed by the band parameter's value, so the order must match UlvarProcessor::bands and
// StereoField::Band.
const char* const UlvarEditor::bandNames[5] = { "FULL BAND", "LOW", "LO-MID", "HI-MID", "HIGH" };

UlvarEditor::UlvarEditor (UlvarProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    lnf.setColour (juce::Slider::textBoxTextColourId, col::text);
    lnf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lnf.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setLookAndFeel (&lnf);

    ulvarmeters::makeReductionBar (limBar, "LIMITER", col::lim);
    ulvarmeters::makeLevelBar (outBar, "OUTPUT", col::green);
    addAndMakeVisible (grMeter);
    addAndMakeVisible (limBar);
    addAndMakeVisible (outBar);

    toggle ("on", "lim", "ON");
    toggle ("live", "green", "LIVE");
    toggle ("compOn", "comp", "IN");
    knob ("threshold", "comp", "THRESHOLD", false);
    knob ("ratio", "comp", "RATIO", false);
    knob ("attack", "comp", "ATTACK", false);
    knob ("release", "comp", "RELEASE", false);
    knob ("gain", "comp", "GAIN", false);
    knob ("blend", "comp", "BLEND", false);
    toggle ("fast", "comp", "FAST");
    toggle ("feedback", "comp", "FB");
    toggle ("scHpf", "comp", "S/C HPF");
    makeChoice (modeChoice, "mode", "comp", { "STEREO", "DUAL", "M / S" });
    toggle ("limitOn", "lim", "IN");
    knob ("limit", "lim", "LIMIT", false);
    knob ("output", "out", "OUTPUT", true);
    knob ("texture", "tx", "TEXTURE", false);
    makeChoice (colourChoice, "colour", "tx", { "OFF", "BLUE", "RED" });
    knob ("width", "field", "WIDTH", true);
    knob ("depth", "field", "DEPTH", true);
    makeCycle (widthBandButton, "widthBand");
    makeCycle (depthBandButton, "depthBand");
    toggle ("fieldPre", "field", "BEFORE COMP");

    // These replace the values knob() took from the parameters and are in plain units (100.0 is
    // 100 %), so a changed default in createLayout() has to be repeated here. at() throws on a
    // missing ID, so the five knobs must exist by now.
    for (auto [id, value] : { std::pair<const char*, double> { "gain", 0.0 }, { "output", 0.0 },
                              { "blend", 100.0 }, { "width", 100.0 }, { "depth", 100.0 } })
        knobs.at (id)->slider.setDoubleClickReturnValue (true, value);

    // Calls resized(), which places only the controls already in the maps.
    setSize (1200, 540);

    // One pass by hand, so that the rows and band buttons are right before the first tick.
    timerCallback();
    startTimer (33);
}

UlvarEditor::~UlvarEditor()
{
    // No tick may arrive while the members go, and the base class must let go of lnf, which is
    // destroyed before it.
    stopTimer();
    setLookAndFeel (nullptr);
}

void UlvarEditor::knob (const char* id, const char* key, const juce::String& caption, bool bipolar)
{
    auto k = std::make_unique<Knob>();
    k->caption = caption;
    auto& s = k->slider;
    s.setName (juce::String (key) + (bipolar ? ":bi" : ""));
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    velk::setRotaryRange (s, -2.35619f, 2.35619f);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 92, 16);
    s.setColour (juce::Slider::textBoxTextColourId, col::text);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (s);

    if (auto* param = processor.apvts.getParameter (id))
    {
        k->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id, s);
        // getDefaultValue() is normalised to 0..1, while the slider works in the parameter's own
        // units.
        s.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()));
    }
    // Only the pointer moves. The slider keeps its heap address, on which the parent component and
    // the attachment rely.
    knobs[id] = std::move (k);
}

void UlvarEditor::toggle (const char* id, const char* key, const juce::String& caption)
{
    auto t = std::make_unique<Toggle>();
    t->button.setButtonText (caption);
    t->button.setName (key);
    addAndMakeVisible (t->button);
    if (processor.apvts.getParameter (id) != nullptr)
        t->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, id,
                                                                                               t->button);
    toggles[id] = std::move (t);
}

void UlvarEditor::makeChoice (Choice& choice, const char* id, const char* key, const juce::StringArray& options)
{
    choice.build (*this, processor.apvts, id, options, key);
    if (choice.paramId == "colour" && choice.buttons.size() == 3)
    {
        // BLUE and RED trade the row's shared key for their own; OFF keeps what build() gave it.
        choice.buttons[1]->setName ("blue");
        choice.buttons[2]->setName ("red");
    }
}

void UlvarEditor::makeCycle (juce::ToggleButton& button, const char* id)
{
    button.setName ("field");
    // The lit state means "a band is chosen" and is set by syncBandButton(), so a click must not
    // flip it. The lambda keeps the id pointer itself, so callers have to pass a string that
    // outlives the button, such as a literal.
    button.setClickingTogglesState (false);
    button.onClick = [this, id] { stepBand (id); };
    addAndMakeVisible (button);
}

// The raw value of a choice is its index held as a float, so it is rounded, not truncated. A
// missing parameter or a non-finite value reads as 0; the result is not clamped here.
int UlvarEditor::currentIndex (const char* id) const
{
    const auto* raw = processor.apvts.getRawParameterValue (id);
    const float v = raw != nullptr ? raw->load() : 0.0f;
    return std::isfinite (v) ? (int) std::lround (v) : 0;
}

void UlvarEditor::stepBand (const char* id)
{
    if (auto* param = processor.apvts.getParameter (id))
    {
        // Wraps from HIGH back to FULL BAND: (4 + 1) % 5 = 0.
        const int next = (currentIndex (id) + 1) % 5;
        param->beginChangeGesture();
        // The host takes normalised values: index 3 of 0..4 goes out as 0.75. The gesture around
        // it marks the click as one complete edit for automation.
        param->setValueNotifyingHost (param->convertTo0to1 ((float) next));
        param->endChangeGesture();
    }
}

void UlvarEditor::syncBandButton (juce::ToggleButton& button, const char* id)
{
    // Clamped because it indexes bandNames. Text and state are touched only when they differ,
    // which spares a repaint on every tick.
    const int band = juce::jlimit (0, 4, currentIndex (id));
    if (button.getButtonText() != bandNames[band])
        button.setButtonText (bandNames[band]);
    if (button.getToggleState() != (band > 0))
        button.setToggleState (band > 0, juce::dontSendNotification);
}

void UlvarEditor::timerCallback()
{
    modeChoice.sync();
    colourChoice.sync();
    syncBandButton (widthBandButton, "widthBand");
    syncBandButton (depthBandButton, "depthBand");

    const float x = processor.grComp.exchange (0.0f);
    // The needle covers 40 % of the distance per tick going up and 12 % coming down. A jump from 0
    // to 10 dB shows 4.0, then 6.4; from 10 back towards 0 it shows 8.8 first.
    grShown += (x > grShown ? 0.4f : 0.12f) * (x - grShown);
    if (std::abs (grShown - grMeter.value) > 0.02f)
    {
        grMeter.value = grShown;
        grMeter.repaint();
    }

    const float y = processor.grLim.exchange (0.0f);
    // Rises at once and falls 0.6 dB per tick, about 18 dB a second. As y is at least 0, the bar
    // stops at 0.
    limHeld = juce::jmax (limHeld - 0.6f, y);
    if (std::abs (limHeld - limBar.value) > 0.05f)
    {
        limBar.value = limHeld;
        limBar.repaint();
    }

    const float z = processor.outPeak.exchange (0.0f);
    // The peak is linear: 0.5 becomes about -6 dB. Zero is caught first, since its logarithm is
    // minus infinity, and -100 dB is the floor.
    const float level = z > 0.0f ? juce::jmax (20.0f * std::log10 (z), -100.0f) : -100.0f;
    outHeld = juce::jmax (outHeld - 1.5f, level);
    if (std::abs (outHeld - outBar.value) > 0.05f)
    {
        outBar.value = outHeld;
        outBar.repaint();
    }
}

void UlvarEditor::resized()
{
    grMeter.setBounds (760, 16, 416, 160);
    limBar.setBounds (390, 44, 340, 16);
    outBar.setBounds (390, 72, 340, 16);

    // A table entry whose ID has no control is skipped, and a control without an entry keeps empty
    // bounds and stays invisible.
    for (const auto& k : kKnobBounds)
        if (auto it = knobs.find (k.id); it != knobs.end())
            it->second->slider.setBounds (k.bounds);
    for (const auto& t : kToggleBounds)
        if (auto it = toggles.find (t.id); it != toggles.end())
            it->second->button.setBounds (t.bounds);
    for (size_t i = 0; i < modeChoice.buttons.size() && i < 3; ++i)
        modeChoice.buttons[i]->setBounds (kModeBounds[i]);
    for (size_t i = 0; i < colourChoice.buttons.size() && i < 3; ++i)
        colourChoice.buttons[i]->setBounds (kColourBounds[i]);
    widthBandButton.setBounds (970, 370, 94, 26);
    depthBandButton.setBounds (1074, 370, 94, 26);
}

void UlvarEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = (float) W;
    const float h = (float) H;

    velk::drawBrushedMetal (g, background, W, H);
    velk::drawCornerScrews (g, { 16.0f, 16.0f, w - 32.0f, h - 32.0f }, 6.0f);

    g.setColour (col::text);
    g.setFont (velk::panelFont (30.0f));
    g.drawText ("ULVAR BUSS", juce::Rectangle<float> (36.0f, 18.0f, 300.0f, 34.0f), juce::Justification::centredLeft, true);
    g.setColour (col::comp);
    g.setFont (velk::panelFont (10.5f));
    g.drawText ("MASTER BUSS PROCESSOR  /  VELK DESIGN", juce::Rectangle<float> (36.0f, 52.0f, 340.0f, 14.0f),
                juce::Justification::centredLeft, true);
    g.setColour (col::dim);
    g.setFont (velk::panelFont (10.0f));
    // The arrows are UTF-8 bytes and need fromUTF8(). The space after each one also ends the hex
    // escape; a letter such as the B of BLEND would be read as a further digit.
    g.drawText (juce::String::fromUTF8 ("COMP  \xe2\x96\xb8  BLEND  \xe2\x96\xb8  TRANSFORMER  \xe2\x96\xb8  "
                                        "LIMITER  \xe2\x96\xb8  STEREO FIELD"),
                juce::Rectangle<float> (390.0f, 130.0f, 340.0f, 14.0f), juce::Justification::centredLeft, true);

    for (const auto& s : kSections)
    {
        const auto a = s.area;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
        g.fillRoundedRectangle (a, 10.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), a.getX(), a.getY(),
                                                 juce::Colours::transparentBlack, a.getX(), a.getY() + 10.0f, false));
        g.fillRoundedRectangle (a.getX(), a.getY(), a.getWidth(), juce::jmin (a.getHeight(), 12.0f), 10.0f);
        g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
        g.drawLine (a.getX() + 10.0f, a.getBottom() - 0.5f, a.getRight() - 10.0f, a.getBottom() - 0.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
        g.drawRoundedRectangle (a, 10.0f, 1.0f);

        g.setColour (s.colour);
        // Leaves room for the IN switch: in COMPRESSOR it spans x = 36 to 100 and the title starts
        // at 24 + 84 = 108. With a tab, which ends 32 px in, the title moves up to 38 px.
        float titleX = a.getX() + 84.0f;
        if (s.tab)
        {
            g.fillRoundedRectangle (a.getX() + 14.0f, a.getY() + 18.0f, 18.0f, 4.0f, 2.0f);
            titleX = a.getX() + 38.0f;
        }
        g.setFont (velk::panelFont (12.5f));
        g.drawText (s.name, juce::Rectangle<float> (titleX, a.getY() + 9.0f, 200.0f, 22.0f),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (col::text);
    g.setFont (velk::panelFont (10.5f));
    for (const auto& [id, k] : knobs)
    {
        const auto b = k->slider.getBounds();
        // The caption is 14 px wider than the knob on both sides, so a long word is not cut to the
        // knob's width.
        g.drawText (k->caption, juce::Rectangle<int> (b.getX() - 14, b.getY() - 13, b.getWidth() + 28, 13),
                    juce::Justification::centred, true);
    }

    g.setFont (velk::panelFont (10.0f));
    g.drawText ("MODE", juce::Rectangle<int> (262, 396, 120, 14), juce::Justification::centredLeft, true);
    g.drawText ("BAND", juce::Rectangle<int> (972, 354, 196, 13), juce::Justification::centred, true);

    g.setColour (col::dim);
    g.setFont (juce::Font (9.5f));
    g.drawFittedText ("Adaptive release\n+ soft clipper", { 604, 488, 144, 24 }, juce::Justification::centred, 2);
    g.drawFittedText ("WIDTH = side, DEPTH = mid.\nBAND limits the change to one region.", { 970, 456, 198, 40 },
                      juce::Justification::centred, 3);
    g.drawFittedText ("BLUE: harmonics across the spectrum, open top.\nRED: denser lows and low-mids.",
                      { 776, 474, 164, 36 }, juce::Justification::centred, 3);
}

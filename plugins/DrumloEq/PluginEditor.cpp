/*
 * Builds the equalizer panel from two constant tables, one for knobs and one for switches. The
 * constructor creates the controls in table order and binds them to the parameters, and resized
 * later pairs controls and rows by index, so both orders must agree. Frames and captions are
 * painted by the editor itself behind its child components. A timer compares a text key of the
 * parameter values and repaints the response display when it differs.
 */
#include "PluginEditor.h"

#include "EqPalette.h"
#include "PluginProcessor.h"
#include "panel/PanelHelpers.h"
#include "params/ParamHelpers.h"

namespace
{

constexpr float kKnobEnd = 2.3561945f; // 135 degrees either side of twelve o'clock

// One knob row: id is both the parameter and the component ID, name is the style key for the look
// and feel, and wide selects the broader value box. The bounds are in panel pixels.
struct KnobSpec
{
    const char* id;
    const char* caption;
    const char* name;
    bool wide;
    int x, y, w, h;
};

// The row order matters: the constructor reverses the knob at index 1, so LPF must stay the second
// row or that index must move with it.
constexpr KnobSpec kKnobs[] = {
    { "hpf", "HPF", "filt", false, 44, 274, 110, 112 },
    { "lpf", "LPF", "filt", false, 44, 414, 110, 112 },
    { "lfGain", "GAIN", "lf:gain", true, 204, 274, 130, 132 },
    { "lfFreq", "FREQ", "lf", false, 214, 424, 110, 104 },
    { "lmfGain", "GAIN", "lmf:gain", true, 380, 274, 130, 132 },
    { "lmfFreq", "FREQ", "lmf", false, 390, 424, 110, 104 },
    { "lmfQ", "Q", "lmf", false, 512, 294, 92, 96 },
    { "hmfGain", "GAIN", "hmf:gain", true, 642, 274, 130, 132 },
    { "hmfFreq", "FREQ", "hmf", false, 652, 424, 110, 104 },
    { "hmfQ", "Q", "hmf", false, 774, 294, 92, 96 },
    { "hfGain", "GAIN", "hf:gain", true, 917, 274, 130, 132 },
    { "hfFreq", "FREQ", "hf", false, 927, 424, 110, 104 },
    { "output", "OUTPUT", "out:gain", true, 210, 124, 100, 100 },
};

struct ToggleSpec
{
    const char* id;
    const char* text; // UTF-8
    const char* name; // nullptr: no component name
    int x, y, w, h;
};

// The look and feel compares the texts "LIVE", "EQ IN" and "G MODE" literally, so rewording one
// here also changes how its switch is drawn.
constexpr ToggleSpec kToggles[] = {
    { "filters", "FILTERS", "filt", 44, 534, 110, 26 },
    { "lfBell", "BELL", "lf", 219, 536, 100, 26 },
    { "lmfDiv3", "\xc3\xb7 3", "lmf", 512, 454, 92, 26 },
    { "hmfX3", "\xc3\x97 3", "hmf", 774, 454, 92, 26 },
    { "hfBell", "BELL", "hf", 932, 536, 100, 26 },
    { "mode", "G MODE", "out", 136, 74, 124, 28 },
    { "eqIn", "EQ IN", nullptr, 36, 74, 92, 28 },
    { "phase", "\xc3\x98  PHASE", "out", 268, 74, 112, 28 },
    { "live", "LIVE", nullptr, 36, 150, 112, 28 },
};

// These knobs return to 0 on a double click. An entry that matches no component ID has no effect.
constexpr const char* kGainIds[] = { "lfGain", "lmfGain", "hmfGain", "hfGain", "output" };

struct Section
{
    const char* caption;
    juce::Colour colour;
    float x, w;
};

void drawPanelText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                    float height, juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (velk::panelFont (height));
    g.drawText (text, area, justification, true);
}

} // namespace

DrumloEqEditor::DrumloEqEditor (DrumloEqProcessor& p)
    : juce::AudioProcessorEditor (p), proc (p), display (p)
{
    // Children without a look and feel of their own take the editor's, so this one call styles the
    // controls added below.
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (display);

    for (const auto& k : kKnobs)
        knob (k.id, k.caption, k.name, k.wide);

    // The low-pass knob turns the other way: 22 kHz, its default, at the left end.
    velk::setRotaryRange (knobs[1]->slider, kKnobEnd, -kKnobEnd);

    for (const auto* id : kGainIds)
        for (auto& k : knobs)
            if (k->slider.getComponentID() == id)
                k->slider.setDoubleClickReturnValue (true, 0.0);

    for (const auto& t : kToggles)
    {
        // The reference stays good while later switches are added, since the vector holds pointers
        // and not the switches themselves.
        auto& button = toggle (t.id, juce::String::fromUTF8 (t.text));
        if (t.name != nullptr)
            button.setName (t.name);
    }

    // Setting the size calls resized at once, so it has to follow the loops that fill both
    // vectors; before them there would be nothing to place.
    setSize (1100, 600);
    startTimer (33);
}

DrumloEqEditor::~DrumloEqEditor()
{
    // Stopped first, so no tick can arrive while the controls are being taken down.
    stopTimer();
    // The lookAndFeel member dies before the component base class, which must not be left pointing
    // to it.
    setLookAndFeel (nullptr);
    // Last created first, each attachment before its control.
    while (! toggles.empty())
        toggles.pop_back();
    while (! knobs.empty())
        knobs.pop_back();
}

// Creates, styles and binds one knob, then appends it to the list. The attachment comes after the
// styling and sets the slider's range and value from the parameter.
juce::Slider& DrumloEqEditor::knob (const char* paramId, const juce::String& caption,
                                    const char* componentName, bool wideTextBox)
{
    auto k = std::make_unique<Knob>();
    k->caption = caption;
    auto& s = k->slider;
    s.setName (componentName);
    s.setComponentID (paramId);
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    velk::setRotaryRange (s, -kKnobEnd, kKnobEnd);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, wideTextBox ? 80 : 70, 16);
    s.setColour (juce::Slider::textBoxTextColourId, col::text);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (s);

    // An ID the tree lacks leaves the knob unbound.
    if (proc.apvts.getParameter (paramId) != nullptr)
        k->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (proc.apvts, paramId, s);

    // Only the pointer moves, so the slider keeps its address and both the attachment and the
    // returned reference stay valid.
    knobs.push_back (std::move (k));
    return s;
}

// Works like knob, but leaves the component name to the caller.
juce::ToggleButton& DrumloEqEditor::toggle (const char* paramId, const juce::String& text)
{
    auto t = std::make_unique<Toggle>();
    auto& b = t->button;
    b.setButtonText (text);
    b.setComponentID (paramId);
    addAndMakeVisible (b);

    if (proc.apvts.getParameter (paramId) != nullptr)
        t->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (proc.apvts, paramId, b);

    toggles.push_back (std::move (t));
    return b;
}

void DrumloEqEditor::resized()
{
    // Stops at the shorter of list and table, so a control without a row is left unplaced instead
    // of reading past the end.
    for (size_t i = 0; i < knobs.size() && i < std::size (kKnobs); ++i)
    {
        const auto& k = kKnobs[i];
        knobs[i]->slider.setBounds (k.x, k.y, k.w, k.h);
    }
    for (size_t i = 0; i < toggles.size() && i < std::size (kToggles); ++i)
    {
        const auto& t = kToggles[i];
        toggles[i]->button.setBounds (t.x, t.y, t.w, t.h);
    }
    display.setBounds (400, 16, 676, 206);
}

void DrumloEqEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = (float) W;
    const float h = (float) H;

    velk::drawBrushedMetal (g, background, W, H);

    velk::drawCornerScrews (g, { 16.0f, 16.0f, w - 32.0f, h - 32.0f }, 6.0f);

    drawPanelText (g, "DRUMLO EQ", { 36.0f, 18.0f, 260.0f, 32.0f }, 26.0f, col::text,
                   juce::Justification::centredLeft);
    drawPanelText (g, "4-BAND CHANNEL EQUALIZER  /  VELK DESIGN", { 36.0f, 50.0f, 340.0f, 14.0f }, 10.5f,
                   col::hf, juce::Justification::centredLeft);

    const Section sections[] = {
        { "FILTERS", col::filt, 24.0f, 150.0f },
        { "LF", col::lf, 186.0f, 166.0f },
        { "LMF", col::lmf, 364.0f, 250.0f },
        { "HMF", col::hmf, 626.0f, 250.0f },
        { "HF", col::hf, 888.0f, 188.0f },
    };
    const float top = 236.0f;
    // At a height of 600 the frames are 340 high and run from 236 to 576, which leaves 24 pixels
    // below them.
    const float fh = h - 260.0f;
    for (const auto& s : sections)
    {
        const juce::Rectangle<float> frame (s.x, top, s.w, fh);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
        g.fillRoundedRectangle (frame, 10.0f);

        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), s.x, top,
                                                 juce::Colours::transparentBlack, s.x, top + 10.0f, false));
        // The shadow strip is at most 12 pixels high and shrinks with the frame, down to 0.
        g.fillRoundedRectangle ({ s.x, top, s.w, juce::jmin (12.0f, juce::jmax (0.0f, fh)) }, 10.0f);

        g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
        // The half pixel centres the line on a pixel row: 575.5 fills just row 575.
        g.drawLine (s.x + 10.0f, top + fh - 0.5f, s.x + s.w - 10.0f, top + fh - 0.5f, 1.0f);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
        g.drawRoundedRectangle (frame, 10.0f, 1.0f);

        g.setColour (s.colour);
        g.fillRoundedRectangle ({ s.x + 14.0f, 248.0f, 22.0f, 4.0f }, 2.0f);

        drawPanelText (g, s.caption, { s.x + 42.0f, 242.0f, 120.0f, 16.0f }, 12.0f, s.colour,
                       juce::Justification::centredLeft);
    }

    for (const auto& k : knobs)
    {
        // Captions lie outside the slider's bounds, so the editor has to paint them. The HPF knob
        // at 44, 274 with width 110 gets a strip at 32, 261 that is 134 wide and 13 high.
        const auto b = k->slider.getBounds().toFloat();
        drawPanelText (g, k->caption, { b.getX() - 12.0f, b.getY() - 13.0f, juce::jmax (0.0f, b.getWidth() + 24.0f), 13.0f },
                       10.5f, col::text, juce::Justification::centred);
    }
}

juce::String DrumloEqEditor::makeParamKey (juce::AudioProcessor& processor)
{
    juce::String key;
    // Values of 0.5 and 1 give "0.5000;1.0000;". A change too small to show in the fourth decimal
    // leaves the key as it was.
    for (auto* param : processor.getParameters())
        key << velk::fixed (param->getValue(), 4) << ";";
    return key;
}

// Polling on the message thread avoids a listener that could be called from the audio thread. The
// stored key starts out empty, so the first tick differs and repaints the display.
void DrumloEqEditor::timerCallback()
{
    auto key = makeParamKey (proc);
    if (key != paramKey)
    {
        paramKey = std::move (key);
        display.repaint();
    }
}

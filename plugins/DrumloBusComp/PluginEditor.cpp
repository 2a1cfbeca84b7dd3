/*
 * Builds the compressor's panel, ties its controls to the processor's parameters and paints what
 * the child components don't. Each knob comes from add, which stores it in a list and hands back a
 * pointer; resized places the knobs through those pointers, while paint walks the list to draw
 * captions and step labels around them. A timer carries the gain reduction from the processor to
 * the meter. Parameter changes travel through the attachments, so no code here copies values by
 * hand.
 */
#include "PluginEditor.h"

#include "DrumloPalette.h"
#include "panel/PanelHelpers.h"

namespace
{
constexpr float kTravel = 2.3561945f;  // +-135 degrees

juce::Colour alpha (juce::Colour c, int a)
{
    return c.withAlpha (static_cast<juce::uint8> (a));
}
} // namespace

DrumloBusEditor::DrumloBusEditor (DrumloBusProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, col::cream);
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lookAndFeel.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    // Set before the knobs are added, so they take their drawing and colours from it as soon as
    // they become children.
    setLookAndFeel (&lookAndFeel);

    thresholdKnob = add ("threshold", "THRESHOLD", {});
    ratioKnob = add ("ratio", "RATIO", { "2", "4", "10" });
    attackKnob = add ("attack", "ATTACK", { ".1", ".3", "1", "3", "10", "30" });
    releaseKnob = add ("release", "RELEASE", { ".1", ".3", ".6", "1.2", "AUTO" });
    makeupKnob = add ("makeup", "MAKE-UP", {});
    schpfKnob = add ("schpf", "S/C HPF", {});
    mixKnob = add ("mix", "MIX", {});

    // The look-and-feel picks the pointer colour by this name.
    thresholdKnob->slider.setName ("red");
    thresholdKnob->slider.setDoubleClickReturnValue (true, 0.0);
    makeupKnob->slider.setDoubleClickReturnValue (true, 0.0);
    mixKnob->slider.setDoubleClickReturnValue (true, 100.0);
    schpfKnob->slider.setDoubleClickReturnValue (true, 0.0);

    auto& apvts = processor.apvts;
    addAndMakeVisible (compInButton);
    addAndMakeVisible (liveButton);
    // An unknown ID leaves the button visible but unattached, since an attachment needs an
    // existing parameter.
    if (apvts.getParameter ("live") != nullptr)
        liveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, "live", liveButton);
    if (apvts.getParameter ("compin") != nullptr)
        compInAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, "compin", compInButton);

    addAndMakeVisible (meter);

    // setSize calls resized, which uses every knob pointer, so it has to stay after the add calls.
    // The same goes for the meter's timer, started last at 40 ticks a second.
    setSize (980, 330);
    startTimer (25);
}

DrumloBusEditor::~DrumloBusEditor()
{
    // The timer stops first, so no tick reaches a panel being torn down. The look-and-feel is then
    // let go, because JUCE requires that no component still refers to one when it is destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
}

// Creates one knob, with its slider attached if the parameter exists. An empty steps list means a
// continuous knob with a text box; otherwise the box is dropped, as paint writes the choices
// around the dial. The returned pointer is not owning and stays valid as the list grows, since
// only the smart pointers move.
DrumloBusEditor::Knob* DrumloBusEditor::add (const char* id, const juce::String& caption, juce::StringArray steps)
{
    auto knob = std::make_unique<Knob>();
    knob->caption = caption;
    knob->steps = std::move (steps);

    auto& s = knob->slider;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    velk::setRotaryRange (s, -kTravel, kTravel);
    if (knob->steps.isEmpty())
        s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
    else
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    s.setColour (juce::Slider::textBoxTextColourId, col::cream);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (s);

    if (processor.apvts.getParameter (id) != nullptr)
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id, s);

    // The step labels follow the value.
    s.onValueChange = [this] { repaint(); };

    knobs.push_back (std::move (knob));
    return knobs.back().get();
}

void DrumloBusEditor::timerCallback()
{
    // The shown value is fed back in on the next tick, so the needle's movement depends on the
    // timer rate. Only the meter is repainted, not the whole panel.
    grShown = follow (grShown, processor.grDb.load());
    meter.reduction = grShown;
    meter.repaint();
}

// Fixed positions for the 980 x 330 panel; paint's plate and divider use matching numbers. The
// upper knobs end at y = 182, the divider is at 186 and the lower captions begin at 198, so moving
// a row means moving the line too.
void DrumloBusEditor::resized()
{
    meter.setBounds (24, 80, 272, 190);
    thresholdKnob->slider.setBounds (352, 66, 96, 116);
    ratioKnob->slider.setBounds (481, 82, 82, 82);
    attackKnob->slider.setBounds (603, 82, 82, 82);
    releaseKnob->slider.setBounds (725, 82, 82, 82);
    makeupKnob->slider.setBounds (840, 66, 96, 116);
    schpfKnob->slider.setBounds (362, 216, 74, 90);
    mixKnob->slider.setBounds (484, 216, 74, 90);
    compInButton.setBounds (708, 232, 120, 30);
    liveButton.setBounds (834, 232, 112, 30);
}

void DrumloBusEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = static_cast<float> (W);
    const float h = static_cast<float> (H);

    // Texture, top highlight and frame.
    velk::drawBrushedMetal (g, background, W, H);

    // Starts right of the meter, which ends at x = 296, and leaves a margin of 20 at the right,
    // top and bottom.
    const juce::Rectangle<float> plate (316.0f, 20.0f, w - 336.0f, h - 40.0f);
    g.setColour (alpha (juce::Colours::black, 0x0f));
    g.fillRoundedRectangle (plate, 8.0f);
    g.setGradientFill (juce::ColourGradient (alpha (juce::Colours::black, 0x1f), 0.0f, 20.0f,
                                             juce::Colours::transparentBlack, 0.0f, 30.0f, false));
    g.fillRoundedRectangle (316.0f, 20.0f, w - 336.0f, juce::jmax (0.0f, juce::jmin (h - 40.0f, 12.0f)), 8.0f);
    g.setColour (alpha (velk::metal::highlight, 0x8c));
    g.drawLine (324.0f, h - 20.5f, w - 28.0f, h - 20.5f, 1.0f);
    g.setColour (alpha (juce::Colours::black, 0x29));
    g.drawRoundedRectangle (plate, 8.0f, 1.0f);

    g.setColour (col::line);
    g.drawLine (332.0f, 186.0f, w - 36.0f, 186.0f, 1.0f);

    g.setColour (col::cream);
    g.setFont (velk::panelFont (22.0f));
    g.drawText ("DRUMLO BUS COMP", juce::Rectangle<float> (24.0f, 22.0f, 280.0f, 26.0f), juce::Justification::centredLeft, true);
    g.setColour (col::brass);
    g.setFont (velk::panelFont (10.5f));
    g.drawText ("STEREO VCA BUS COMPRESSOR  /  VELK DESIGN", juce::Rectangle<float> (24.0f, 50.0f, 290.0f, 14.0f),
                juce::Justification::centredLeft, true);

    for (const auto& knob : knobs)
    {
        const auto b = knob->slider.getBounds().toFloat();
        const bool stepped = ! knob->steps.isEmpty();

        g.setColour (col::cream);
        g.setFont (velk::panelFont (11.5f));
        // Stepped knobs need more room for the labels on their ring. The two offsets also line up
        // the upper row: 82 - 34 and 66 - 18 both put the caption at y = 48.
        g.drawText (knob->caption,
                    juce::Rectangle<float> (b.getX() - 16.0f, b.getY() - (stepped ? 34.0f : 18.0f),
                                            juce::jmax (0.0f, b.getWidth() + 32.0f), 14.0f),
                    juce::Justification::centred, true);

        if (! stepped)
            continue;

        const int n = knob->steps.size();
        const float cx = b.getCentreX();
        const float cy = b.getCentreY();
        // The labels sit 6 pixels outside the dial: an 82 pixel knob gives a radius of 47.
        const float r = juce::jmin (b.getWidth(), b.getHeight()) / 2.0f + 6.0f;
        const int selected = selectedStep (knob->slider);
        g.setFont (velk::panelFont (10.5f));
        for (int i = 0; i < n; ++i)
        {
            // Spreads the labels over the same travel the slider turns through, so each lies where
            // the pointer stops. With six steps they are 54 degrees apart, and i = 2 lands at -27
            // degrees. A single label avoids the division by zero and sits at the start.
            const float a = -kTravel + (n > 1 ? static_cast<float> (i) * 2.0f * kTravel / static_cast<float> (n - 1) : 0.0f);
            const auto at = velk::onCircle (cx, cy, r, a);
            g.setColour (i == selected ? col::brass : col::dim);
            g.drawText (knob->steps[i], juce::Rectangle<float> (at.x - 17.0f, at.y - 7.0f, 34.0f, 14.0f),
                        juce::Justification::centred, true);
        }

        // The unit is chosen by the caption text, so renaming either caption in the constructor
        // means changing it here as well.
        if (knob->caption == "ATTACK" || knob->caption == "RELEASE")
        {
            g.setColour (alpha (col::dim, 0xb2));
            g.setFont (juce::Font (9.5f));
            g.drawText (knob->caption == "ATTACK" ? "ms" : "s",
                        juce::Rectangle<float> (b.getX(), b.getBottom() + 2.0f, b.getWidth(), 12.0f),
                        juce::Justification::centred, true);
        }
    }
}

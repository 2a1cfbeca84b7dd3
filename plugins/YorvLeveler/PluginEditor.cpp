/*
 * Builds and paints the leveler's panel, binds its controls to the parameters and moves the VU
 * needle. User changes reach the processor through the attachments; its levels come back through
 * two atomics that the timer polls, with meterMode choosing which one is shown and at what offset.
 * The captions and selector marks in paint are placed from the child bounds that resized sets, so
 * moving a control moves its text.
 */
#include "PluginEditor.h"

#include "YorvPalette.h"
#include "panel/PanelHelpers.h"
#include "vu/VuLaw.h"

#include <cmath>

namespace
{
// Travel of the knobs (+-135 degrees) and of the three-position selector (+-63 degrees).
constexpr float kKnobAngle = 2.3561945f;
constexpr float kSelectorAngle = 1.0995574f;

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float height)
{
    g.setColour (colours::ink);
    g.setFont (velk::panelFont (height));
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}
} // namespace

YorvLevelerEditor::YorvLevelerEditor (YorvLevelerProcessor& processor)
    : juce::AudioProcessorEditor (processor), proc (processor)
{
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, colours::ink);
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setLookAndFeel (&lookAndFeel);

    for (auto* knob : { &gainKnob, &peakKnob, &emphasisKnob, &meterKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        velk::setRotaryRange (*knob, -kKnobAngle, kKnobAngle);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // These knobs have no text box, so the value appears in a popup on drag or hover, parented
        // to the editor.
        knob->setPopupDisplayEnabled (true, true, this, 2000);
        addAndMakeVisible (*knob);
    }
    // Must follow the loop, which gave this knob the full travel. The three choices now land at
    // -63, 0 and +63 degrees, where paint puts their marks.
    velk::setRotaryRange (meterKnob, -kSelectorAngle, kSelectorAngle);
    meterKnob.setPopupDisplayEnabled (false, false, nullptr);

    // In parameter units, equal to the defaults in createLayout; change both together.
    gainKnob.setDoubleClickReturnValue (true, 50.0);
    peakKnob.setDoubleClickReturnValue (true, 30.0);
    emphasisKnob.setDoubleClickReturnValue (true, 0.0);

    addAndMakeVisible (limitSwitch);
    addAndMakeVisible (liveSwitch);
    addAndMakeVisible (vu);

    auto& apvts = proc.apvts;
    // Each attachment gives its knob the parameter's range and current value, which is why no
    // range is set above.
    gainAttach = std::make_unique<SliderAttachment> (apvts, ids::gain, gainKnob);
    peakAttach = std::make_unique<SliderAttachment> (apvts, ids::peak, peakKnob);
    emphasisAttach = std::make_unique<SliderAttachment> (apvts, ids::emph, emphasisKnob);
    meterAttach = std::make_unique<SliderAttachment> (apvts, ids::meter, meterKnob);
    limitAttach = std::make_unique<ButtonAttachment> (apvts, ids::limit, limitSwitch);
    liveAttach = std::make_unique<ButtonAttachment> (apvts, "live", liveSwitch);

    // Gain reduction starts from rest at 0; the output needle swings up from -20.
    const int m = meterMode();
    if (m == 0)
        needleDb = 0.0f;
    vu.level = needleDb;
    vu.gainReduction = m == 0;
    vu.repaint();

    setSize (780, 340);
    // vuStep is passed no elapsed time, so the needle's speed depends on this interval.
    startTimer (33);
}

YorvLevelerEditor::~YorvLevelerEditor()
{
    // The look and feel is a member and dies before the Component base, so the pointer to it has
    // to be cleared here.
    stopTimer();
    setLookAndFeel (nullptr);
}

// The raw value of a choice parameter is its index, 0 to 2, as a float, so the cast is exact. If
// the parameter is not found, the meter shows gain reduction.
int YorvLevelerEditor::meterMode() const
{
    if (auto* raw = proc.apvts.getRawParameterValue (ids::meter))
        return static_cast<int> (raw->load());
    return 0;
}

// Turns the processor's level into a needle target. grDb is positive for reduction, so 6 dB of it
// aims at -6. An output of -18 dB aims at 0 in the +4 mode and at -6 in the +10 mode, where 0
// needs -12 dB.
void YorvLevelerEditor::timerCallback()
{
    const int m = meterMode();
    float target;
    if (m == 0)
        target = -proc.grDb.load();
    else if (m == 1)
        target = proc.outDb.load() + 18.0f;
    else
        target = proc.outDb.load() + 12.0f;

    needleDb = velk::vuStep (needleDb, target);
    vu.level = needleDb;
    vu.gainReduction = m == 0;
    vu.repaint();
}

void YorvLevelerEditor::resized()
{
    // Horizontal positions hang on the edges or the centre: at 780 wide both big knobs have 36 px
    // margins, and the two small ones are centred 102 px either side of the middle.
    const int W = getWidth();
    const int H = getHeight();
    gainKnob.setBounds (36, 62, 200, 200);
    peakKnob.setBounds (W - 236, 62, 200, 200);
    vu.setBounds (W / 2 - 130, 66, 260, 152);
    emphasisKnob.setBounds (W / 2 - 128, 254, 52, 52);
    limitSwitch.setBounds (W / 2 - 22, 240, 44, 80);
    liveSwitch.setBounds (42, H - 46, 104, 28);
    meterKnob.setBounds (W / 2 + 76, 256, 52, 52);
}

void YorvLevelerEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = static_cast<float> (W);
    const float h = static_cast<float> (H);

    velk::drawBrushedMetal (g, background, W, H);

    velk::drawCornerScrews (g, { 20.0f, 20.0f, w - 40.0f, h - 40.0f }, 7.0f);

    g.setColour (colours::ink);
    g.setFont (velk::panelFont (24.0f));
    g.drawText ("YORV LEVELER", juce::Rectangle<float> (0.0f, 14.0f, w, 28.0f), juce::Justification::centred, true);
    g.setColour (colours::inkSoft);
    g.setFont (velk::panelFont (10.0f));
    // The middle dot is written as two UTF-8 bytes, which juce::String reads correctly only
    // through fromUTF8.
    g.drawText (juce::String::fromUTF8 ("MONO LEVELING AMPLIFIER  \xc2\xb7  T4 OPTICAL CELL  \xc2\xb7  VELK DESIGN"),
                juce::Rectangle<float> (0.0f, 40.0f, w, 14.0f), juce::Justification::centred, true);

    // A caption box under a component, widened equally on both sides; a negative dy lifts it into
    // the component's bounds. For the emphasis knob at (262, 254), 52 px square, -2, 14 and 40
    // give (242, 304), 92 by 14.
    auto below = [] (const juce::Component& c, int dy, int height, int widen)
    {
        const auto b = c.getBounds();
        return juce::Rectangle<int> (b.getX() - widen / 2, b.getBottom() + dy, juce::jmax (0, b.getWidth() + widen), height);
    };
    drawCaption (g, "GAIN", below (gainKnob, -4, 18, 0), 13.0f);
    drawCaption (g, "PEAK REDUCTION", below (peakKnob, -4, 18, 0), 13.0f);
    drawCaption (g, "HF EMPHASIS", below (emphasisKnob, -2, 14, 40), 10.0f);
    const auto ls = limitSwitch.getBounds();
    drawCaption (g, "LIMIT", { ls.getX() - 20, ls.getY() - 8, juce::jmax (0, ls.getWidth() + 40), 14 }, 10.0f);
    drawCaption (g, "COMPRESS", below (limitSwitch, -6, 14, 40), 10.0f);

    // Mode marks at the selector's three detents.
    const auto mk = meterKnob.getBounds();
    const float mcx = static_cast<float> (mk.getX()) + 0.5f * static_cast<float> (mk.getWidth());
    const float mcy = static_cast<float> (mk.getY()) + 0.5f * static_cast<float> (mk.getHeight());
    const float mr = 0.5f * static_cast<float> (mk.getWidth()) + 8.0f;
    const float sin63 = 0.891006529f;
    const float cos63 = 0.453990519f;
    struct Mark { const char* text; float s, c; };
    // In the order of the meter choices. With the knob's centre at (492, 282) and mr = 34, GR is
    // centred near (461, 266), up and left.
    const Mark marks[] = { { "GR", -sin63, cos63 }, { "+4", 0.0f, 1.0f }, { "+10", sin63, cos63 } };
    for (const auto& m : marks)
        drawCaption (g, m.text, { static_cast<int> (mcx + mr * m.s) - 15, static_cast<int> (mcy - mr * m.c) - 7, 30, 14 },
                     10.0f);
    drawCaption (g, "METER", below (meterKnob, 2, 14, 40), 10.0f);

    const float lx = w - 52.0f;
    const float ly = h - 34.0f;
    // withAlpha takes either a uint8 or a float, and the cast selects the 0 to 255 form. This 35 %
    // halo goes under the solid lamp, which is painted alike in every state.
    g.setColour (colours::lamp.withAlpha (static_cast<juce::uint8> (0x59)));
    g.fillEllipse (lx - 11.0f, ly - 11.0f, 22.0f, 22.0f);
    g.setColour (colours::lamp);
    g.fillEllipse (lx - 6.0f, ly - 6.0f, 12.0f, 12.0f);
}

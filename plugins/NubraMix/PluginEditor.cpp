/*
 * Builds the control panel, ties its knobs and switches to the processor's parameters and shows
 * its meter values. The constructor creates ten knobs in left-to-right order; resized() places
 * them by that order, and paint() derives plates, captions and lamps from the resulting slider
 * bounds. Audio-side values arrive by polling: a timer reads the processor's atomics, applies
 * decay and lamp hold, and requests repaints. All ten knob pointers must be set before the first
 * paint, since paint() follows them unchecked.
 */
#include "PluginEditor.h"

#include "panel/PanelHelpers.h"

namespace
{
constexpr int kWidth = 1220;
constexpr int kHeight = 290;
constexpr float kTravel = 2.4504423f;  // 140.4 degrees either side of 12 o'clock

juce::Font bold (float height) { return velk::panelFont (height); }
} // namespace

void LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.setColour (juce::Colour (0xff2c2f34));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);

    // Maps -60 to 0 dB onto 0 to 1 and holds anything outside at the ends. A level of -15 gives
    // 0.75, which is 67.5 of the 90 usable pixels in a 94 pixel meter.
    const float f = juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f);
    const float ih = juce::jmax (0.0f, h - 4.0f);
    const float b = juce::jmin (ih, f * ih);
    // At -60 dB or below just the dark trough shows.
    if (b <= 0.0f)
        return;
    // The gradient spans the whole meter and not the bar, so a colour stands for a level: a short
    // bar stays teal, and red appears near the top.
    juce::ColourGradient fill (col::teal, 0.0f, h, col::red, 0.0f, 0.0f, false);
    fill.addColour (0.75, col::gold);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (2.0f, 2.0f + ih - b, juce::jmax (0.0f, w - 4.0f), b, 2.0f);
}

NubraMixEditor::NubraMixEditor (NubraMixProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    lnf.setColour (juce::Slider::textBoxTextColourId, col::text);
    lnf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lnf.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    lnf.setColour (juce::Label::textColourId, col::text);
    lnf.setColour (juce::TextEditor::backgroundColourId, col::section);
    lnf.setColour (juce::TextEditor::textColourId, col::text);
    lnf.setColour (juce::TextEditor::highlightColourId, col::gold.withAlpha ((juce::uint8) 0x66));
    // Set before the children are added, so they inherit these colours from their parent.
    setLookAndFeel (&lnf);

    // The call order is the position on the panel, as resized() goes by index. The last argument
    // is the double-click value, and it matches the parameter's default in createLayout().
    drive = addKnob ("drive", "DRIVE", "-20", "+6", 0.0);
    bassSound = addKnob ("bassSound", "BASS SOUND", "SOFT", "TIGHT", 0.0);
    bassComp = addKnob ("bassComp", "BASS COMP", "0", "10", 0.0);
    tune = addKnob ("tune", "MID-HI TUNE", "22k", "1.1k", 22000.0);
    process = addKnob ("process", "PROCESS", "0", "10", 0.0);
    lcFreq = addKnob ("lcFreq", "LC-EQ", "2k", "20k", 5000.0);
    intensity = addKnob ("intensity", "INTENSITY", "0", "10", 0.0);
    expander = addKnob ("expander", "EXPANDER", "0", "10", 0.0);
    mono = addKnob ("mono", "MONO MAKER", "OFF", "300", 0.0);
    output = addKnob ("output", "OUTPUT", "-12", "+12", 0.0);

    // These names steer the drawing in NubraLookAndFeel: the first pair fills from the middle, the
    // second pair gets teal arcs.
    bassSound->slider.setName ("bipolar");
    output->slider.setName ("bipolar");
    expander->slider.setName ("stereo");
    mono->slider.setName ("stereo");

    // Lowest frequency at the right end.
    velk::setRotaryRange (tune->slider, kTravel, -kTravel);

    addAndMakeVisible (onButton);
    addAndMakeVisible (liveButton);
    auto& apvts = processorRef.apvts;
    if (apvts.getParameter ("live") != nullptr)
        liveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, "live", liveButton);
    if (apvts.getParameter ("on") != nullptr)
        onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, "on", onButton);

    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);

    // The stereo stage needs two channels; the knobs keep their look.
    const bool stereo = processorRef.getTotalNumOutputChannels() >= 2;
    for (auto* knob : { expander, mono })
    {
        // With one output channel the two stereo knobs ignore the mouse. Keyboard focus can be
        // withdrawn here but not granted, since the slider's own wish is part of the condition.
        knob->slider.setInterceptsMouseClicks (stereo, stereo);
        knob->slider.setWantsKeyboardFocus (stereo && knob->slider.getWantsKeyboardFocus());
    }

    // Triggers resized(), so it comes after the knobs, buttons and meters exist.
    setSize (kWidth, kHeight);
    // About 30 ticks a second; the decay and hold counts in timerCallback() depend on this
    // interval.
    startTimer (33);
}

NubraMixEditor::~NubraMixEditor()
{
    stopTimer();
    // The look and feel is a member and is destroyed before the component base class, which must
    // not keep pointing to it.
    setLookAndFeel (nullptr);
}

// The returned pointer stays valid while the vector grows, because the knob itself lives on the
// heap and the vector moves just its owner. The editor keeps ownership.
NubraMixEditor::Knob* NubraMixEditor::addKnob (const char* parameterId, const juce::String& caption,
                                               const juce::String& lowLabel, const juce::String& highLabel,
                                               double doubleClickValue)
{
    auto knob = std::make_unique<Knob>();
    knob->caption = caption;
    knob->lowLabel = lowLabel;
    knob->highLabel = highLabel;

    auto& s = knob->slider;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    velk::setRotaryRange (s, -kTravel, kTravel);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 18);
    s.setDoubleClickReturnValue (true, doubleClickValue);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x59));
    s.setColour (juce::Slider::textBoxTextColourId, col::text);
    addAndMakeVisible (s);
    // The value box was made before the slider had this look and feel.
    s.sendLookAndFeelChange();

    auto& apvts = processorRef.apvts;
    // An unknown id leaves the knob working but unattached. The attachment is declared after the
    // slider in Knob, so it is destroyed first, while the slider it listens to still exists.
    if (apvts.getParameter (parameterId) != nullptr)
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, parameterId, s);

    // Both vectors grow together: findKnob() relies on the same index meaning the same knob.
    knobs.push_back (std::move (knob));
    knobIds.push_back (parameterId);
    return knobs.back().get();
}

juce::Slider* NubraMixEditor::findKnob (const juce::String& parameterId) const
{
    for (size_t i = 0; i < knobIds.size(); ++i)
        if (knobIds[i] == parameterId)
            return &knobs[i]->slider;
    // Callers must expect null for an id that was not added.
    return nullptr;
}

void NubraMixEditor::resized()
{
    const int W = getWidth();
    onButton.setBounds (W - 120, 16, 96, 30);
    liveButton.setBounds (W - 238, 16, 108, 30);
    inMeter.setBounds (22, 110, 10, 94);
    // Neighbours on one plate are 104 pixels apart, those on different plates 118. With 94 pixel
    // knobs and plates reaching 10 pixels beyond them, that leaves a 4 pixel gap between plates.
    const int xs[10] = { 52, 170, 274, 392, 496, 614, 718, 836, 940, 1058 };
    // The second test keeps the index inside xs.
    for (size_t i = 0; i < knobs.size() && i < 10; ++i)
        knobs[i]->slider.setBounds (xs[i], 116, 94, 124);
    outMeter.setBounds (W - 32, 110, 10, 94);
}

void NubraMixEditor::drawLamp (juce::Graphics& g, float x, float y, bool lit, juce::Colour colour,
                               const juce::String& label)
{
    // A lit lamp gets a translucent halo of twice its diameter, painted first so that the lamp
    // lies on top.
    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (x - 8.0f, y - 8.0f, 16.0f, 16.0f);
    }
    g.setColour (lit ? colour : juce::Colour (0xffa9aeb4));
    g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
    velk::drawPanelText (g, label, bold (9.0f), col::dim, { x + 7.0f, y - 6.0f, 30.0f, 12.0f }, juce::Justification::centredLeft);
}

void NubraMixEditor::paint (juce::Graphics& g)
{
    const float H = (float) getHeight();
    // Texture, top highlight and frame.
    velk::drawBrushedMetal (g, background, getWidth(), getHeight());

    velk::drawPanelText (g, "NUBRA MIX", bold (26.0f), col::text, { 24.0f, 14.0f, 300.0f, 30.0f }, juce::Justification::centredLeft);
    g.setColour (col::gold);
    g.fillRect (26.0f, 46.0f, 58.0f, 2.0f);
    velk::drawPanelText (g, juce::String::fromUTF8 ("PSYCHOACOUSTIC PROGRAM EQUALIZER  \xc2\xb7  VELK DESIGN"), juce::Font (11.0f),
                         col::dim, { 200.0f, 22.0f, 500.0f, 20.0f }, juce::Justification::centredLeft);

    struct Plate
    {
        const char* title;
        Knob* first;
        Knob* last;
    };
    // At the height of 290 the plates start at 64 and are 208 tall, which leaves 18 pixels below
    // them. The limits keep the sizes from going negative in a smaller window.
    const float t = juce::jmin (H - 18.0f, 64.0f);
    const float ph = juce::jmax (H - 82.0f, 0.0f);
    // A plate with a single knob names it as both first and last.
    for (const Plate plate : { Plate { "INPUT", drive, drive }, Plate { "BASS", bassSound, bassComp },
                               Plate { "MID-HI", tune, process }, Plate { "LC-EQ", lcFreq, intensity },
                               Plate { "STEREO", expander, mono }, Plate { "OUTPUT", output, output } })
    {
        // Plates follow the knobs: the input knob at x = 52 and 94 wide gives a plate from 42 with
        // width 114.
        const auto u = plate.first->slider.getBounds().getUnion (plate.last->slider.getBounds()).toFloat();
        const float px = u.getX() - 10.0f;
        const float pw = juce::jmax (0.0f, u.getWidth() + 20.0f);
        const juce::Rectangle<float> r (px, t, pw, ph);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
        g.fillRoundedRectangle (r, 8.0f);
        // A shadow under the upper edge that fades out within 10 pixels, so the 12 pixel strip
        // below it holds the whole fade.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), 0.0f, t,
                                                 juce::Colours::transparentBlack, 0.0f, t + 10.0f, false));
        g.fillRoundedRectangle (px, t, pw, juce::jmin (ph, 12.0f), 8.0f);
        g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
        g.drawLine (px + 8.0f, t + ph - 0.5f, px + pw - 8.0f, t + ph - 0.5f, 1.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
        g.drawRoundedRectangle (r, 8.0f, 1.0f);

        const juce::String title (plate.title);
        velk::drawPanelText (g, title, bold (11.0f), title == "STEREO" ? col::teal : col::gold, { px, t + 4.0f, pw, 24.0f },
                             juce::Justification::centred);

        Knob* const members[2] = { plate.first, plate.last };
        // Without the test a single-knob plate would draw its texts twice, and the overlaid edges
        // would look heavier.
        for (int k = 0; k < (plate.first == plate.last ? 1 : 2); ++k)
        {
            const auto* knob = members[k];
            const auto b = knob->slider.getBounds().toFloat();
            velk::drawPanelText (g, knob->caption, bold (12.0f), col::text, { b.getX() - 14.0f, b.getY() - 22.0f, b.getWidth() + 28.0f, 16.0f },
                                 juce::Justification::centred);
            // The end labels lie 32 pixels above the slider's bottom, just over its 18 pixel value
            // box.
            velk::drawPanelText (g, knob->lowLabel, juce::Font (10.0f), col::dim, { b.getX() + 2.0f, b.getBottom() - 32.0f, 34.0f, 12.0f },
                                 juce::Justification::centredLeft);
            velk::drawPanelText (g, knob->highLabel, juce::Font (10.0f), col::dim,
                                 { b.getRight() - 36.0f, b.getBottom() - 32.0f, 34.0f, 12.0f }, juce::Justification::centredRight);
        }
    }

    auto lampPoint = [] (const Knob* knob)
    {
        const auto b = knob->slider.getBounds().toFloat();
        // Shifted left of the knob's centre to make room for the label on the lamp's right. With
        // knobs ending at 240 the lamp sits at 254, inside the plate that ends at 272.
        return juce::Point<float> (b.getCentreX() - 10.0f, b.getBottom() + 14.0f);
    };
    const auto ovl = lampPoint (drive);
    drawLamp (g, ovl.x, ovl.y, ovlLit, col::red, "OVL");
    const auto gr = lampPoint (bassComp);
    drawLamp (g, gr.x, gr.y, grLit, col::gold, "GR");

    for (auto [meter, label] : { std::pair<LevelMeter*, const char*> { &inMeter, "IN" }, { &outMeter, "OUT" } })
    {
        const auto b = meter->getBounds().toFloat();
        velk::drawPanelText (g, label, bold (9.0f), col::dim, { b.getX() - 6.0f, b.getBottom() + 2.0f, b.getWidth() + 12.0f, 12.0f },
                             juce::Justification::centred);
    }
}

void NubraMixEditor::timerCallback()
{
    // Rises at once and falls by 1.2 dB per tick, about 36 dB a second, so a drop from 0 to -60 dB
    // takes 50 ticks or some 1.7 seconds.
    inShown = juce::jmax (processorRef.inDb.load(), inShown - 1.2f);
    outShown = juce::jmax (processorRef.outDb.load(), outShown - 1.2f);
    inMeter.level = inShown;
    outMeter.level = outShown;
    inMeter.repaint();
    outMeter.repaint();

    bool ovl = false;
    // Reading and clearing are one atomic step, so an overload the audio thread reports in between
    // is not lost.
    if (processorRef.overload.exchange (false))
    {
        // The lamp stays lit for this tick and 14 more, about half a second; a new overload starts
        // the count again.
        ovlHold = 14;
        ovl = true;
    }
    else if (ovlHold >= 1)
    {
        --ovlHold;
        ovl = true;
    }
    const bool gr = processorRef.grDb.load() > 0.5f;

    // The lamps are painted by the editor itself, so a change repaints the whole panel. Skipping
    // unchanged ticks avoids doing that 30 times a second.
    if (ovl != ovlLit || gr != grLit)
    {
        ovlLit = ovl;
        grLit = gr;
        repaint();
    }
}

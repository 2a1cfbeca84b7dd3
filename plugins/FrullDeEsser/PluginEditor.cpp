/*
 * Builds the de-esser's panel, binds its controls to the parameter tree and shows live metering.
 * Control changes travel through the attachments, while metering goes the other way: a timer reads
 * the processor's atomics, smooths the two reduction values and requests a repaint. paint then
 * draws from those smoothed copies, so drawing never touches the audio engines. Child positions in
 * resized and panel positions in paint are computed separately and have to be changed together.
 */
#include "PluginEditor.h"

#include "panel/PanelHelpers.h"

namespace
{
constexpr int kWidth = 760;
constexpr int kHeight = 340;

// The sweep covers 270 degrees, centred on twelve o'clock, leaving the gap at the bottom.
constexpr float kKnobStart = -0.75f * juce::MathConstants<float>::pi;
constexpr float kKnobEnd = 0.75f * juce::MathConstants<float>::pi;

// Moves part of the way to the target on each tick, quickly when rising and slowly when falling.
// From 0 towards 10 it shows 6 and then 8.4; from 10 towards 0 it shows 8.5 and then 7.225. The
// speed depends on the timer interval, so changing one changes the other.
float meterStep (float shown, float target)
{
    return shown + (target - shown) * (shown < target ? 0.6f : 0.15f);
}

void text (juce::Graphics& g, const juce::String& s, float height, juce::Colour colour,
           juce::Rectangle<float> box, juce::Justification just)
{
    g.setFont (velk::panelFont (height));
    g.setColour (colour);
    g.drawText (s, box, just, true);
}
} // namespace

FrullDeEsserEditor::FrullDeEsserEditor (FrullDeEsserProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    lnf.setColour (juce::Slider::textBoxTextColourId, col::text);
    lnf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lnf.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setLookAndFeel (&lnf);

    for (auto* knob : { &loKnob, &hiKnob })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        velk::setRotaryRange (*knob, kKnobStart, kKnobEnd);
        knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 18);
        knob->setColour (juce::Slider::textBoxTextColourId, col::text);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*knob);
    }
    // drawRotarySlider looks for this name to choose the HI-S colour; the other knob needs none,
    // since LO-S is the fallback.
    hiKnob.setName ("hi");
    // These repeat the parameter defaults in createLayout, so a change there has to be made here
    // too.
    loKnob.setDoubleClickReturnValue (true, 5.0);
    hiKnob.setDoubleClickReturnValue (true, 3.0);

    for (auto* button : { &femaleButton, &loOnButton, &hiOnButton, &onButton, &liveButton })
        addAndMakeVisible (*button);

    auto& apvts = processorRef.apvts;
    // The ids must match the processor's layout. Attachments refer to their controls, so they are
    // declared after them in the class and are destroyed first.
    loAttachment = std::make_unique<SliderAttachment> (apvts, "lo", loKnob);
    hiAttachment = std::make_unique<SliderAttachment> (apvts, "hi", hiKnob);
    voiceAttachment = std::make_unique<ButtonAttachment> (apvts, "voice", femaleButton);
    loOnAttachment = std::make_unique<ButtonAttachment> (apvts, "loOn", loOnButton);
    hiOnAttachment = std::make_unique<ButtonAttachment> (apvts, "hiOn", hiOnButton);
    onAttachment = std::make_unique<ButtonAttachment> (apvts, "on", onButton);
    liveAttachment = std::make_unique<ButtonAttachment> (apvts, "live", liveButton);

    // setSize calls resized at once, so the children are set up before it. The timer starts last,
    // at roughly 30 ticks a second.
    setSize (kWidth, kHeight);
    startTimer (33);
}

FrullDeEsserEditor::~FrullDeEsserEditor()
{
    stopTimer();
    // lnf is a member and is destroyed before the Component base class, so the pointer to it has
    // to be dropped here.
    setLookAndFeel (nullptr);
}

void FrullDeEsserEditor::timerCallback()
{
    shownLo = meterStep (shownLo, processorRef.loMeter.load());
    shownHi = meterStep (shownHi, processorRef.hiMeter.load());
    lamp = processorRef.signalPresent.load();
    repaint();
}

void FrullDeEsserEditor::resized()
{
    const int w = getWidth();
    // At the fixed width of 760, half is 360, so the right knob sits at x = 400. That is 14 pixels
    // inside its panel at 386, just as the left knob at 34 is inside the panel at 20.
    const int half = (w - 40) / 2;
    loKnob.setBounds (34, 128, 160, 170);
    hiKnob.setBounds (half + 40, 128, 160, 170);
    femaleButton.setBounds (216, 136, 150, 28);
    loOnButton.setBounds (216, 252, 120, 28);
    hiOnButton.setBounds (half + 222, 252, 120, 28);
    onButton.setBounds (w - 96, 22, 76, 30);
    liveButton.setBounds (w - 214, 22, 112, 30);
}

void FrullDeEsserEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    velk::drawBrushedMetal (g, background, W, H);

    text (g, "FRULL DE-ESSER", 24.0f, col::text, { 26.0f, 18.0f, 300.0f, 30.0f }, juce::Justification::centredLeft);
    text (g, "DUAL-BAND AUTO DE-ESSER  /  VELK DESIGN", 10.5f, col::lo, { 26.0f, 48.0f, 360.0f, 14.0f },
          juce::Justification::centredLeft);

    const float lx = (float) (W - 300);
    // The translucent halo goes down first so that the smaller solid dot stays on top of it.
    if (lamp)
    {
        g.setColour (col::green.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (lx - 10.0f, 26.0f, 20.0f, 20.0f);
    }
    g.setColour (lamp ? col::green : juce::Colour (0xff9aa8a0));
    g.fillEllipse (lx - 5.0f, 31.0f, 10.0f, 10.0f);
    text (g, "SIGNAL", 10.0f, col::dim, { lx + 10.0f, 29.0f, 60.0f, 14.0f }, juce::Justification::centredLeft);

    const int IW = W - 40;
    const int PH = H - 96;
    // For a width of 760, IW is 720, pw is 354 and gap is 12. The panels therefore start at x = 20
    // and x = 386, both 354 wide. The jmin calls keep the gap from exceeding the space left over
    // on a narrow panel.
    const int pw = juce::jmin (IW, IW / 2 - 6);
    const int gap = juce::jmin (IW - pw, 12);
    paintBand (g, juce::Rectangle<int> (20, 76, pw, PH).toFloat(), "LO-S", "6.4 / 7.6 kHz", col::lo, shownLo);
    paintBand (g, juce::Rectangle<int> (pw + 20 + gap, 76, IW - pw - gap, PH).toFloat(), "HI-S", "11.2 kHz",
               col::hi, shownHi);
}

void FrullDeEsserEditor::paintBand (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& name,
                                    const juce::String& frequencies, juce::Colour colour, float value)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (area, 10.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), x, y,
                                             juce::Colours::transparentBlack, x, y + 10.0f, false));
    // The strip is 12 pixels high although the shadow fades out after 10, and it is limited to the
    // panel's height so that it can't spill below a short one.
    g.fillRoundedRectangle (x, y, w, juce::jmax (0.0f, juce::jmin (h, 12.0f)), 10.0f);

    g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
    g.drawLine (x + 10.0f, y + h - 0.5f, x + w - 10.0f, y + h - 0.5f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (area, 10.0f, 1.0f);

    text (g, name, 14.0f, colour, { x + 16.0f, y + 10.0f, 80.0f, 18.0f }, juce::Justification::centredLeft);
    text (g, frequencies, 10.5f, col::dim, { x + 70.0f, y + 12.0f, 120.0f, 16.0f }, juce::Justification::centredLeft);
    text (g, "S-REDUCTION", 11.0f, col::text, { x + 14.0f, y + 36.0f, 160.0f, 14.0f }, juce::Justification::centred);

    // Gain-reduction bar: full scale is 20 dB, the largest cut of a band.
    const float mx = x + 196.0f, my = y + 120.0f, mw = w - 214.0f;
    text (g, "REDUCTION  dB", 9.5f, col::dim, { mx, my - 15.0f, mw, 12.0f }, juce::Justification::centredLeft);
    g.setColour (col::well);
    g.fillRoundedRectangle (mx, my, mw, 14.0f, 3.0f);
    // The fill sits 2 pixels inside the well on each side. A 354 pixel panel has mw = 140 and bw =
    // 136, so a 5 dB reduction fills a quarter of it, 34 pixels. Values above 20 dB stay at full
    // width.
    const float bw = juce::jmax (0.0f, mw - 4.0f);
    const float f = juce::jlimit (0.0f, 1.0f, value / 20.0f);
    g.setColour (colour);
    g.fillRect (mx + 2.0f, my + 2.0f, f * bw, 10.0f);

    g.setFont (velk::panelFont (9.5f));
    g.setColour (col::dim);
    for (int n : { 0, 5, 10, 15, 20 })
    {
        // Uses the same origin and width as the fill, so each number is centred on the point the
        // bar reaches at that value.
        const float centre = mx + 2.0f + bw * (float) n / 20.0f;
        g.drawText (juce::String (n), juce::Rectangle<float> (centre - 11.0f, my + 17.5f, 22.0f, 11.0f),
                    juce::Justification::centred, true);
    }
}

#include "PluginEditor.h"

#include "RuxoPalette.h"
#include "panel/PanelHelpers.h"
#include "vu/VuLaw.h"

namespace
{
// Knob travel of +-135 degrees; JUCE wants both ends in [0, 4 pi), so the
// arc is shifted by a full turn (nothing drawn changes).
constexpr float kRotaryStart = -2.3561945f + juce::MathConstants<float>::twoPi;
constexpr float kRotaryEnd = 2.3561945f + juce::MathConstants<float>::twoPi;

const char* const kRatioTexts[5] = { "4", "8", "12", "20", "ALL" };
const char* const kMeterTexts[4] = { "GR", "+8", "+4", "OFF" };

void drawCaption (juce::Graphics& g, const juce::Slider& knob, const char* text, float dy, float height)
{
    const auto b = knob.getBounds().toFloat();
    g.setFont (velk::panelFont (height));
    g.drawText (text, juce::Rectangle<float> (b.getX() - 30.0f, b.getY() + dy, juce::jmax (0.0f, b.getWidth() + 60.0f), 16.0f),
                juce::Justification::centred, true);
}
} // namespace

RuxoEditor::RuxoEditor (RuxoProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, col::text);
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lookAndFeel.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setLookAndFeel (&lookAndFeel);

    auto& apvts = processor.apvts;

    struct Knob
    {
        juce::Slider& slider;
        const char* id;
        std::unique_ptr<SliderAttachment>& attachment;
    };
    const Knob knobs[] = { { inputKnob, "input", inputAttachment },
                           { outputKnob, "output", outputAttachment },
                           { attackKnob, "attack", attackAttachment },
                           { releaseKnob, "release", releaseAttachment },
                           { mixKnob, "mix", mixAttachment } };
    for (const auto& k : knobs)
    {
        k.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.slider.setRotaryParameters (kRotaryStart, kRotaryEnd, true);
        k.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 130, 18);
        k.slider.setColour (juce::Slider::textBoxTextColourId, col::text);
        k.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (k.slider);
    }
    attackKnob.setName ("seven");
    releaseKnob.setName ("seven");

    for (const auto& k : knobs)
        if (auto* param = apvts.getParameter (k.id))
            k.slider.setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()));

    for (const auto& k : knobs)
        if (apvts.getParameter (k.id) != nullptr)
            k.attachment = std::make_unique<SliderAttachment> (apvts, k.id, k.slider);

    for (int i = 0; i < 5; ++i)
    {
        ratioButtons[(size_t) i].setButtonText (kRatioTexts[i]);
        ratioButtons[(size_t) i].onClick = [this, i] { selectChoice ("ratio", i); };
        addAndMakeVisible (ratioButtons[(size_t) i]);
    }
    for (int i = 0; i < 4; ++i)
    {
        meterButtons[(size_t) i].setButtonText (kMeterTexts[i]);
        meterButtons[(size_t) i].onClick = [this, i] { selectChoice ("meter", i); };
        addAndMakeVisible (meterButtons[(size_t) i]);
    }

    addAndMakeVisible (onSwitch);
    addAndMakeVisible (liveSwitch);
    if (apvts.getParameter ("on") != nullptr)
        onAttachment = std::make_unique<ButtonAttachment> (apvts, "on", onSwitch);
    if (apvts.getParameter ("live") != nullptr)
        liveAttachment = std::make_unique<ButtonAttachment> (apvts, "live", liveSwitch);

    addAndMakeVisible (vu);

    syncChoiceButtons();
    setSize (900, 440);
    startTimer (33);
}

RuxoEditor::~RuxoEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

int RuxoEditor::currentChoice (const char* id) const
{
    const auto* raw = processor.apvts.getRawParameterValue (id);
    return raw != nullptr ? static_cast<int> (raw->load()) : 0;
}

void RuxoEditor::selectChoice (const char* id, int index)
{
    if (auto* param = processor.apvts.getParameter (id))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (static_cast<float> (index)));
        param->endChangeGesture();
    }
    syncChoiceButtons();
}

void RuxoEditor::syncChoiceButtons()
{
    const int r = currentChoice ("ratio");
    const int m = currentChoice ("meter");
    for (int i = 0; i < 5; ++i)
        ratioButtons[(size_t) i].setToggleState (r == i, juce::dontSendNotification);
    for (int i = 0; i < 4; ++i)
        meterButtons[(size_t) i].setToggleState (m == i, juce::dontSendNotification);
}

void RuxoEditor::timerCallback()
{
    syncChoiceButtons();

    const int mode = currentChoice ("meter");
    float target = 0.0f;
    if (mode == 0)
        target = -processor.grDb.load();
    else if (mode == 1)
        target = processor.outDb.load() + 10.0f;
    else if (mode == 2)
        target = processor.outDb.load() + 14.0f;

    needleDb = velk::vuStep (needleDb, target);
    vu.level = needleDb;
    vu.mode = mode;
    vu.repaint();
}

void RuxoEditor::resized()
{
    const int w = getWidth();
    inputKnob.setBounds (40, 84, 170, 170);
    outputKnob.setBounds (w - 210, 84, 170, 170);
    vu.setBounds (w / 2 - 160, 76, 320, 170);
    onSwitch.setBounds (w - 110, 20, 80, 30);
    liveSwitch.setBounds (w - 228, 20, 112, 30);
    attackKnob.setBounds (40, 300, 120, 112);
    releaseKnob.setBounds (172, 300, 120, 112);
    for (int i = 0; i < 4; ++i)
        ratioButtons[(size_t) i].setBounds (300 + 46 * i, 330, 42, 34);
    ratioButtons[4].setBounds (484, 330, 56, 34);
    for (int i = 0; i < 4; ++i)
        meterButtons[(size_t) i].setBounds (566 + 46 * i, 330, 44, 34);
    mixKnob.setBounds (w - 132, 300, 104, 112);
}

void RuxoEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = static_cast<float> (W);
    const float h = static_cast<float> (H);

    velk::drawBrushedMetal (g, background, W, H);

    velk::drawCornerScrews (g, { 18.0f, 18.0f, w - 36.0f, h - 36.0f }, 6.0f);

    g.setColour (col::text);
    g.setFont (velk::panelFont (26.0f));
    g.drawText ("RUXO", juce::Rectangle<float> (40.0f, 16.0f, 200.0f, 32.0f), juce::Justification::centredLeft, true);
    g.setColour (col::accent);
    g.setFont (velk::panelFont (10.5f));
    g.drawText ("RUXO LIMITING AMPLIFIER  /  VELK DESIGN", juce::Rectangle<float> (40.0f, 48.0f, 340.0f, 14.0f),
                juce::Justification::centredLeft, true);

    // Recessed lower panel.
    const juce::Rectangle<float> lower (24.0f, 262.0f, w - 48.0f, h - 282.0f);
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x0f)));
    g.fillRoundedRectangle (lower, 10.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x1f)), 24.0f, 262.0f,
                                             juce::Colours::transparentBlack, 24.0f, 272.0f, false));
    g.fillRoundedRectangle (24.0f, 262.0f, w - 48.0f, juce::jmin (juce::jmax (h - 282.0f, 0.0f), 12.0f), 10.0f);
    g.setColour (velk::metal::highlight.withAlpha (static_cast<juce::uint8> (0x8c)));
    g.drawLine (34.0f, h - 20.5f, w - 34.0f, h - 20.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x29)));
    g.drawRoundedRectangle (lower, 10.0f, 1.0f);

    g.setColour (col::text);
    drawCaption (g, inputKnob, "INPUT", -16.0f, 13.0f);
    drawCaption (g, outputKnob, "OUTPUT", -16.0f, 13.0f);
    drawCaption (g, attackKnob, "ATTACK", -24.0f, 12.0f);
    drawCaption (g, releaseKnob, "RELEASE", -24.0f, 12.0f);
    drawCaption (g, mixKnob, "MIX", -24.0f, 12.0f);

    g.setFont (velk::panelFont (11.0f));
    const auto ratioAt = ratioButtons[0].getBounds().toFloat();
    const auto meterAt = meterButtons[0].getBounds().toFloat();
    g.drawText ("RATIO", juce::Rectangle<float> (ratioAt.getX(), ratioAt.getY() - 18.0f, 200.0f, 14.0f),
                juce::Justification::centredLeft, true);
    g.drawText ("METER", juce::Rectangle<float> (meterAt.getX(), meterAt.getY() - 18.0f, 200.0f, 14.0f),
                juce::Justification::centredLeft, true);
}

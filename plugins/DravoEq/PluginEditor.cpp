/*
 * Shows the panel at its fixed design size and fits it to the window with a transform alone, so
 * the panel's own layout never changes. The fixed aspect ratio lets resized() scale by width only.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"

#include <cmath>

DravoEditor::DravoEditor (DravoProcessor& p)
    : juce::AudioProcessorEditor (p), panel (p)
{
    addAndMakeVisible (panel);
    panel.setBounds (0, 0, DravoPanel::kWidth, DravoPanel::kHeight);

    const float s = firstScale (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    setResizable (true, true);
    setResizeLimits (DravoPanel::kWidth / 2, DravoPanel::kHeight / 2, DravoPanel::kWidth * 3 / 2,
                     DravoPanel::kHeight * 3 / 2);
    getConstrainer()->setFixedAspectRatio ((double) DravoPanel::kWidth / DravoPanel::kHeight);
    setSize ((int) std::lround (DravoPanel::kWidth * s), (int) std::lround (DravoPanel::kHeight * s));
}

DravoEditor::~DravoEditor() = default;

float DravoEditor::firstScale (const juce::Displays::Display* primary)
{
    if (primary == nullptr)
        return 1.0f;
    // Leaves 150 pixels of the usable height free: 800 gives 650 / 760 = 0.855, a window of 1026 x
    // 650. The result stays within 0.6 and 1.
    const float s = (float) (primary->userArea.getHeight() - 150) / (float) DravoPanel::kHeight;
    return s < 0.6f ? 0.6f : juce::jmin (s, 1.0f);
}

void DravoEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffc9ccd0));
}

void DravoEditor::resized()
{
    panel.setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) DravoPanel::kWidth));
}

/*
 * Shows the panel at its fixed design size and fits it to the window with a transform alone,
 * without laying it out again.
 */
#include "PluginEditor.h"

#include "PluginProcessor.h"
#include "panel/PanelHelpers.h"

#include <cmath>

VelkChannelEditor::VelkChannelEditor (VelkChannelProcessor& p)
    : juce::AudioProcessorEditor (p), panel (p)
{
    addAndMakeVisible (panel);
    panel.setBounds (0, 0, ChannelPanel::kWidth, ChannelPanel::kHeight);

    const float s = firstScale (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

    setResizable (true, true);
    setResizeLimits (ChannelPanel::kWidth / 2, ChannelPanel::kHeight / 2,
                     ChannelPanel::kWidth * 6 / 5, ChannelPanel::kHeight * 6 / 5);
    getConstrainer()->setFixedAspectRatio ((double) ChannelPanel::kWidth / ChannelPanel::kHeight);
    // Comes last because it triggers resized(); the limits and the aspect ratio are then in place.
    setSize ((int) std::lround (ChannelPanel::kWidth * s), (int) std::lround (ChannelPanel::kHeight * s));
}

VelkChannelEditor::~VelkChannelEditor() = default;

float VelkChannelEditor::firstScale (const juce::Displays::Display* primary)
{
    if (primary == nullptr)
        return 1.0f;
    // A usable height of 900 gives 750 / 820 = 0.91; 600 gives 0.55, raised to 0.6.
    return juce::jlimit (0.6f, 1.0f, (float) (primary->userArea.getHeight() - 150) / (float) ChannelPanel::kHeight);
}

void VelkChannelEditor::paint (juce::Graphics& g)
{
    g.fillAll (velk::metal::base);
}

void VelkChannelEditor::resized()
{
    // The fixed aspect ratio lets the width alone set the scale.
    panel.setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) ChannelPanel::kWidth));
}

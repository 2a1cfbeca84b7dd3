#include "PluginEditor.h"

VelkSkorvinEditor::VelkSkorvinEditor (VelkSkorvinProcessor& p) : juce::AudioProcessorEditor (p), proc (p)
{
    setSize (920, 540);
}

VelkSkorvinEditor::~VelkSkorvinEditor() = default;

void VelkSkorvinEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffd3d5d8));
}

#include "PluginEditor.h"

#include "PluginProcessor.h"

DravoEditor::DravoEditor (DravoProcessor& p)
    : juce::AudioProcessorEditor (p),
      parameters (p)
{
    addAndMakeVisible (parameters);
    setSize (designWidth, designHeight);
}

DravoEditor::~DravoEditor() = default;

void DravoEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffc9ccd0));
}

void DravoEditor::resized()
{
    parameters.setBounds (getLocalBounds());
}

#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VelkSkorvinEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelkSkorvinEditor (VelkSkorvinProcessor& processor);
    ~VelkSkorvinEditor() override;

    void paint (juce::Graphics& g) override;

private:
    VelkSkorvinProcessor& proc;
};

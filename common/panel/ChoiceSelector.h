#pragma once

#include "panel/PanelHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace velk
{

// A column of LED rows bound to a choice parameter: the row of the current
// choice is lit, and a press on a row selects it as one host gesture.
class ChoiceSelector : public juce::Component
{
public:
    struct Look
    {
        LedSwitchLook pill;   // row body, LED and label; ledLeft and labelLeft relative as for a switch
        float rowInset;       // space above and below each row's pill
        float sideInset;      // pill's left edge; it ends as far from the right edge
        juce::Colour dimColour;  // the lit row's colour while dimmed
    };

    ChoiceSelector (juce::RangedAudioParameter& parameter, juce::StringArray items, juce::Colour colour,
                    const Look& look);
    ~ChoiceSelector() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // The row a press at y selects (clamped to the list), or -1 with no rows.
    int rowAt (int y) const noexcept;

    const juce::StringArray items;
    const juce::Colour colour;
    int selected = 0;
    bool dimmed = false;   // the lit row in the look's dim colour

private:
    Look look;
    juce::ParameterAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceSelector)
};

} // namespace velk

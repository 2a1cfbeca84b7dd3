/*
 * Keeps a set of buttons in step with one parameter: a click writes the parameter through
 * select(), and sync() reads it back to light the matching button. Unbound, both leave the buttons
 * as they are.
 */
#include "panel/ChoiceGroup.h"

#include <cmath>

namespace velk
{

ChoiceGroup::~ChoiceGroup()
{
    while (! buttons.empty())
        buttons.pop_back();
}

void ChoiceGroup::build (juce::Component& parent, juce::AudioProcessorValueTreeState& tree, const juce::String& id,
                         const juce::StringArray& items, const juce::String& styleName)
{
    paramId = id;
    parameter = tree.getParameter (id);

    for (int i = 0; i < items.size(); ++i)
    {
        auto button = std::make_unique<juce::ToggleButton> (items[i]);
        button->setName (styleName);
        // Only the parameter lights a button, through sync().
        button->setClickingTogglesState (false);
        button->onClick = [this, i] { select (i); };
        parent.addAndMakeVisible (*button);
        buttons.push_back (std::move (button));
    }
    // Must follow the loop: sync() records the index, and a later call with the same index lights
    // nothing.
    sync();
}

void ChoiceGroup::select (int index)
{
    if (parameter != nullptr)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        parameter->endChangeGesture();
    }
    sync();
}

void ChoiceGroup::sync()
{
    if (parameter == nullptr)
        return;

    // For choices 0 to 3, index 2 is held as about 0.667 and may come back just under 2, so it is
    // rounded, not truncated.
    const int index = (int) std::lround (parameter->convertFrom0to1 (parameter->getValue()));
    if (index == currentIndex)
        return;

    currentIndex = index;
    for (size_t j = 0; j < buttons.size(); ++j)
        buttons[j]->setToggleState ((int) j == index, juce::dontSendNotification);
}

} // namespace velk

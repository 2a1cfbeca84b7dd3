/*
 * Builds each control on the heap, shows it in the owner, binds it if the tree knows its ID, and
 * files it in a map under that ID. Returned references and pointers survive the adding of other
 * IDs, since only the owning pointers move. The lookups give null for an ID never added.
 */
#include "AttachedControls.h"

namespace velk
{

AttachedControls::Knob& AttachedControls::addKnob (const juce::String& id, const juce::String& caption,
                                                   const std::function<void (juce::Slider&)>& style)
{
    auto k = std::make_unique<Knob>();
    k->caption = caption;
    auto& s = k->slider;
    // Styling comes before binding, so the range and value the attachment takes from the parameter
    // have the last word.
    style (s);
    owner.addAndMakeVisible (s);
    if (tree.getParameter (id) != nullptr)
        k->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id, s);
    auto& knob = *k;
    // Adding an ID again destroys its earlier knob and leaves references to it dangling.
    knobMap[id] = std::move (k);
    return knob;
}

AttachedControls::Toggle& AttachedControls::addToggle (const juce::String& id, const juce::String& text,
                                                       juce::Colour tick)
{
    auto t = std::make_unique<Toggle>();
    t->button.setButtonText (text);
    t->button.setColour (juce::ToggleButton::tickColourId, tick);
    owner.addAndMakeVisible (t->button);
    if (tree.getParameter (id) != nullptr)
        t->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, id, t->button);
    auto& toggle = *t;
    toggleMap[id] = std::move (t);
    return toggle;
}

juce::Slider* AttachedControls::knobFor (const juce::String& id)
{
    auto it = knobMap.find (id);
    return it != knobMap.end() ? &it->second->slider : nullptr;
}

juce::ToggleButton* AttachedControls::toggleFor (const juce::String& id)
{
    auto it = toggleMap.find (id);
    return it != toggleMap.end() ? &it->second->button : nullptr;
}

} // namespace velk

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The suppressor's panel colours.
namespace skorvin::colours
{
const juce::Colour ink { 0xff1c1d1f };
const juce::Colour softInk { 0xff55595f };
const juce::Colour accent { 0xffd9532b };
const juce::Colour liveGreen { 0xff3ddc6a };
} // namespace skorvin::colours

// Knobs with their own tick scale and sweep, the value boxes and the RESET
// button of the suppressor's panel; the fonts every part of its editor uses.
class VelkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VelkLookAndFeel() = default;

    // JUCE's default sans-serif at a height, bold or plain.
    static juce::Font sans (float height, bool bold);

    // The serif family of the maker logo: the first of the preferred families
    // that is installed, found once per process.
    static const juce::String& serifName();
    // The choice itself, from a list of installed family names.
    static juce::String pickSerif (const juce::StringArray& installed);

    // The colours the editor gives its look and feel (value boxes, labels,
    // the value editor and its caret).
    void setPanelColours();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
};

// The round LIVE switch: a lens that glows green while on.
class LiveButton : public juce::ToggleButton
{
public:
    using juce::ToggleButton::ToggleButton;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/*
 * Serves the choice lists as function-local statics, each built on its function's first call and
 * returned by reference.
 */
#include "DravoParams.h"

namespace dravo
{
const juce::StringArray& dravoTypeNames()
{
    // Same order as the Shape enum.
    static const juce::StringArray names { "Bell", "Low Shelf", "High Shelf", "Low Cut",
                                           "High Cut", "Notch", "Band Pass", "Tilt Shelf" };
    return names;
}

const juce::StringArray& slopeNames()
{
    // The index is the stored slope: the default of 3 in BandParams is 24 dB/oct.
    static const juce::StringArray names { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                           "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct" };
    return names;
}

const juce::StringArray& placeNames()
{
    static const juce::StringArray names { "Stereo", "Left", "Right", "Mid", "Side" };
    return names;
}

const juce::StringArray& phaseNames()
{
    static const juce::StringArray names { "Minimum", "Linear" };
    return names;
}
} // namespace dravo

/*
 * Formats dial positions as text, pairing each position with the gain or time it stands for.
 */
#include "SturlTexts.h"

#include "Engine.h"

juce::String gainDialText (float value, int)
{
    if (value < 0.05f)
        return "off";
    // Position 5 is unity and each step is 5 dB: 3.0 gives -10.0 dB, whose minus sign comes from
    // the number itself.
    const double db = ((double) value - 5.0) * 5.0;
    return juce::String (value, 1) + " (" + (value >= 5.0f ? "+" : "") + juce::String (db, 1) + " dB)";
}

juce::String attackDialText (float value, int)
{
    const double ms = sturl::attackSeconds (value) * 1000.0;
    const auto time = ms < 1.0 ? juce::String (juce::roundToInt (ms * 1000.0)) + " us" : juce::String (ms, 1) + " ms";
    return juce::String (value, 1) + " (" + time + ")";
}

juce::String releaseDialText (float value, int)
{
    const double s = sturl::releaseSeconds (value);
    const auto time = s < 1.0 ? juce::String (juce::roundToInt (s * 1000.0)) + " ms" : juce::String (s, 2) + " s";
    return juce::String (value, 1) + " (" + time + ")";
}

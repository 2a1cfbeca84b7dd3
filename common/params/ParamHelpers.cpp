#include "params/ParamHelpers.h"

#include <cmath>

namespace velk
{
juce::String fixed (double value, int decimals)
{
    if (! std::isfinite (value))
        return value != value ? juce::String ("nan") : juce::String (value > 0 ? "inf" : "-inf");

    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;

    const auto scaled = static_cast<unsigned long long> (std::abs (value) * scale + 0.5);
    auto digits = juce::String (scaled);

    if (decimals > 0)
    {
        while (digits.length() <= decimals)
            digits = "0" + digits;
        digits = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);
    }

    return value < 0.0 ? "-" + digits : digits;
}

float skewForGeometricCentre (float start, float end)
{
    const float centre = std::sqrt (start * end);
    return std::log (0.5f) / std::log ((centre - start) / (end - start));
}

juce::NormalisableRange<float> geometricRange (float start, float end, float step)
{
    return { start, end, step, skewForGeometricCentre (start, end) };
}

void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
               const char* id, const char* name,
               juce::NormalisableRange<float> range, float defaultValue,
               TextFunction toText, const char* unit)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { juce::String::fromUTF8 (id), 1 },
        juce::String::fromUTF8 (name),
        range,
        defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel (juce::String::fromUTF8 (unit))
            .withStringFromValueFunction (std::move (toText))));
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
              const char* id, const char* name, bool defaultValue,
              TextFunction toText)
{
    auto attributes = juce::AudioParameterBoolAttributes();
    if (toText)
        attributes = attributes.withStringFromValueFunction (std::move (toText));

    layout.add (std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { juce::String::fromUTF8 (id), 1 },
        juce::String::fromUTF8 (name),
        defaultValue,
        attributes));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                const char* id, const char* name, const juce::StringArray& items,
                int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { juce::String::fromUTF8 (id), 1 },
        juce::String::fromUTF8 (name),
        items,
        defaultIndex));
}

juce::String hz (float value, int)
{
    if (value < 1000.0f)
        return juce::String (static_cast<long long> (std::nearbyint (value))) + " Hz";

    const float khz = value / 1000.0f;
    return fixed (khz, value < 10000.0f ? 2 : 1) + " kHz";
}

juce::String db (float value, int)
{
    return (value > 0.0f ? "+" : "") + fixed (value, 1) + " dB";
}

juce::String signedPercentText (float value, int)
{
    const float percent = value * 100.0f;
    return (value > 0.0f ? "+" : "") + juce::String (static_cast<long long> (std::nearbyint (percent))) + " %";
}

juce::String twoDecimalText (float value, int)
{
    return fixed (value, 2);
}

int choiceIndex (float plainValue, int numItems) noexcept
{
    if (! std::isfinite (plainValue))
        return 0;
    return juce::jlimit (0, juce::jmax (0, numItems - 1), static_cast<int> (std::lround (plainValue)));
}
} // namespace velk

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace velk
{
using TextFunction = std::function<juce::String (float value, int maximumLength)>;

// Fixed notation with halves rounded away from zero: |v| * 10^decimals + 0.5,
// truncated; a leading "-" for any value below 0 (so -0.04 with one decimal
// reads "-0.0"). juce::String (v, n) would round exact ties to even.
// A non-finite value reads as 0; beyond 1e15 (scaled) it is printed in
// floating-point notation, never through an overflowing integer.
juce::String fixed (double value, int decimals);

// A whole number (already rounded) as text: a non-finite value reads "0",
// one beyond 1e15 in floating-point notation.
juce::String wholeText (double value);

// The number a typed value text starts with (leading blanks skipped, a unit
// after it ignored), or NaN when it does not start with a finite number, so
// a parameter keeps its value.
float valueFromText (const juce::String& text);

// The skew that puts the geometric mean of [start, end] at mid travel,
// in single precision as JUCE's skew-for-centre computes it.
float skewForGeometricCentre (float start, float end);

// A frequency, Q or time range whose geometric mean sits at mid travel.
juce::NormalisableRange<float> geometricRange (float start, float end, float step = 0.0f);

// Appends one float parameter (version hint 1) to the layout; `unit` is the
// label a host shows beside the value (none by default). The parameter
// ignores a non-finite value from a host or a text.
void addFloat (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
               const char* id, const char* name,
               juce::NormalisableRange<float> range, float defaultValue,
               TextFunction toText, const char* unit = "");

// A switch (version hint 1); an empty text function keeps JUCE's "On"/"Off".
// Like a float parameter, it ignores a non-finite value from a host.
void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
              const char* id, const char* name, bool defaultValue,
              TextFunction toText = {});

// A selector (version hint 1); it ignores a NaN host value and a typed text
// that names none of its items.
void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                const char* id, const char* name, const juce::StringArray& items,
                int defaultIndex);

// Value texts. All take the plain value and ignore the maximum length.
juce::String hz (float value, int maximumLength);                 // "16 Hz", "2.50 kHz", "16.0 kHz"
juce::String db (float value, int maximumLength);                 // "+3.0 dB", "0.0 dB"
juce::String signedPercentText (float value, int maximumLength);  // "+50 %", "-100 %"
juce::String twoDecimalText (float value, int maximumLength);     // "0.70"

// Reading parameters the way every model expects them.
inline bool isOn (float plainValue) noexcept { return plainValue > 0.5f; }
int choiceIndex (float plainValue, int numItems) noexcept;
} // namespace velk

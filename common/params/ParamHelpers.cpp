/*
 * Creates plug-in parameters and turns their values into text and back. The add functions wrap
 * their arguments in one of three parameter classes and hand the object to the layout. Those
 * classes check what comes from a host or a text field before using it, so a value that is not
 * finite leaves the current one in place. Float and switch values sit in atomics, which lets one
 * thread read while another writes. The text functions at the end share two formatters, wholeText
 * and fixed, that print a bad number as zero.
 */
#include "params/ParamHelpers.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace velk
{
namespace
{
// Whole numbers beyond this are printed in floating-point notation: their
// integer conversion would overflow.
constexpr double largestWholeText = 1.0e15;

// A float parameter that never takes a non-finite value: a host value that is
// not finite, or a text that does not read as a finite number, changes
// nothing. Otherwise it behaves as juce::AudioParameterFloat.
class FiniteFloatParameter final : public juce::RangedAudioParameter
{
public:
    // defaultPlain is in the range's own units, not 0 to 1, and is stored as given, without
    // snapping or limiting.
    FiniteFloatParameter (const juce::ParameterID& id, const juce::String& name,
                          const juce::NormalisableRange<float>& r, float defaultPlain,
                          TextFunction text, const juce::String& unit)
        : juce::RangedAudioParameter (id, name, juce::AudioProcessorParameterWithIDAttributes().withLabel (unit)),
          range (r),
          value (defaultPlain),
          defaultValue (defaultPlain),
          toText (std::move (text))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    // The plain value is stored and normalised again on each read. Relaxed order is enough because
    // no other data depends on this value.
    float getValue() const override { return convertTo0to1 (value.load (std::memory_order_relaxed)); }

    void setValue (float newValue) override
    {
        if (std::isfinite (newValue))
            value.store (convertFrom0to1 (newValue), std::memory_order_relaxed);
    }

    float getDefaultValue() const override { return convertTo0to1 (defaultValue); }

    // As a JUCE float parameter: continuous for a host, whatever the interval.
    int getNumSteps() const override { return juce::AudioProcessorParameter::getNumSteps(); }

    // The text of a bad normalised value is that of the current value.
    juce::String getText (float normalised, int maximumLength) const override
    {
        // This conversion snaps as setValue does, so the text shows the value that would really be
        // stored.
        const float plain = convertFrom0to1 (std::isfinite (normalised) ? normalised : getValue());
        return toText ? toText (plain, maximumLength) : juce::String (plain, 2);
    }

    float getValueForText (const juce::String& text) const override
    {
        // A unit after the number does no harm, since valueFromText reads only the leading number.
        const float plain = valueFromText (text);
        return std::isfinite (plain) ? convertTo0to1 (plain) : getValue();
    }

private:
    const juce::NormalisableRange<float> range;
    std::atomic<float> value;
    const float defaultValue;
    const TextFunction toText;
};

// A switch that never takes a non-finite value from a host; otherwise it
// behaves as juce::AudioParameterBool ("On"/"Off" unless given a text).
class FiniteBoolParameter final : public juce::RangedAudioParameter
{
public:
    FiniteBoolParameter (const juce::ParameterID& id, const juce::String& name, bool defaultOn, TextFunction text)
        : juce::RangedAudioParameter (id, name),
          value (defaultOn ? 1.0f : 0.0f),
          defaultValue (defaultOn ? 1.0f : 0.0f),
          toText (std::move (text))
    {
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    float getValue() const override { return value.load (std::memory_order_relaxed); }

    void setValue (float newValue) override
    {
        // The value is kept unrounded, so 0.3 reads back as 0.3; getText counts 0.5 and above as
        // on.
        if (std::isfinite (newValue))
            value.store (newValue, std::memory_order_relaxed);
    }

    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }

    juce::String getText (float normalised, int maximumLength) const override
    {
        const bool on = (std::isfinite (normalised) ? normalised : getValue()) >= 0.5f;
        if (toText)
            return toText (on ? 1.0f : 0.0f, maximumLength);
        return on ? TRANS ("On") : TRANS ("Off");
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto lower = text.trim().toLowerCase();
        // The words are tried before the number because getIntValue gives 0 for text without
        // digits, which would turn "on" into off. After them, "2" is on, while "0" and unknown
        // words are off.
        for (const char* on : { "on", "yes", "true" })
            if (lower == TRANS (on))
                return 1.0f;
        for (const char* off : { "off", "no", "false" })
            if (lower == TRANS (off))
                return 0.0f;
        return text.getIntValue() != 0 ? 1.0f : 0.0f;
    }

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    std::atomic<float> value;
    const float defaultValue;
    const TextFunction toText;
};

// A selector that ignores a NaN host value and a text that names no item;
// otherwise juce::AudioParameterChoice. Its range is JUCE's selector range
// with the current item in place of a NaN.
class FiniteChoiceParameter final : public juce::AudioParameterChoice
{
public:
    FiniteChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& items,
                           int defaultIndex)
        : juce::AudioParameterChoice (id, name, items, defaultIndex),
          guardedRange (0.0f, static_cast<float> (items.size() - 1),
                        [this] (float, float end, float proportion)
                        {
                            return std::isfinite (proportion) ? juce::jlimit (0.0f, end, proportion * end)
                                                              : static_cast<float> (getIndex());
                        },
                        [this] (float, float end, float value)
                        {
                            return juce::jlimit (0.0f, 1.0f, (std::isfinite (value) ? value : static_cast<float> (getIndex())) / end);
                        },
                        [] (float start, float end, float value)
                        {
                            return static_cast<float> (juce::roundToInt (juce::jlimit (start, end, value)));
                        })
    {
        // The range constructor that takes functions has no interval argument and leaves it at 0,
        // so the step of one item is set here.
        guardedRange.interval = 1.0f;
    }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guardedRange; }

    float getValueForText (const juce::String& text) const override
    {
        // indexOf needs the whole item text in the same case and returns -1 when nothing matches.
        const int index = choices.indexOf (text);
        return convertTo0to1 (static_cast<float> (index >= 0 ? index : getIndex()));
    }

private:
    juce::NormalisableRange<float> guardedRange;
};
} // namespace

juce::String wholeText (double value)
{
    if (! std::isfinite (value))
        return "0";
    if (std::abs (value) >= largestWholeText)
        return juce::String (value, 0);
    // The cast cuts the fraction off, so 2.9 gives "2"; hz and signedPercentText round before they
    // call. It also turns a negative zero into a plain "0".
    return juce::String (static_cast<long long> (value));
}

float valueFromText (const juce::String& text)
{
    // Blanks are skipped first so that a moved `end` proves something other than blanks was read.
    // "  -6.5 dB" gives -6.5, while "abc" leaves `end` at `start` and gives NaN, which callers
    // must test for.
    const auto start = text.getCharPointer().findEndOfWhitespace();
    auto end = start;
    const double value = juce::CharacterFunctions::readDoubleValue (end);
    if (end == start || ! std::isfinite (value))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float> (value);
}

juce::String fixed (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;

    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;

    // Past this limit the scaled value might not fit the integer below, so JUCE formats it
    // instead.
    if (std::abs (value) * scale >= largestWholeText)
        return juce::String (value, decimals);

    // Working on the absolute value rounds halves away from zero on both sides; the sign returns
    // at the end. For -12.34 with one decimal, 123.4 + 0.5 is cut to 123, giving "-12.3".
    const auto scaled = static_cast<unsigned long long> (std::abs (value) * scale + 0.5);
    auto digits = juce::String (scaled);

    if (decimals > 0)
    {
        // Zeros are added until a digit is left before the point: 0.05 with two decimals goes from
        // "5" to "005" and then "0.05".
        while (digits.length() <= decimals)
            digits = "0" + digits;
        digits = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);
    }

    return value < 0.0 ? "-" + digits : digits;
}

float skewForGeometricCentre (float start, float end)
{
    // JUCE raises the linear share of the range to the skew, so this picks the power that takes
    // the geometric mean to 0.5. For 20 to 20000 the mean is about 632, its share 0.0307 and the
    // skew about 0.199. Both ends must be positive and different.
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
    // The layout takes ownership of the parameter. The 1 is JUCE's version hint, and fromUTF8 lets
    // names and units hold characters beyond ASCII.
    layout.add (std::make_unique<FiniteFloatParameter> (
        juce::ParameterID { juce::String::fromUTF8 (id), 1 },
        juce::String::fromUTF8 (name),
        range,
        defaultValue,
        std::move (toText),
        juce::String::fromUTF8 (unit)));
}

void addBool (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
              const char* id, const char* name, bool defaultValue,
              TextFunction toText)
{
    layout.add (std::make_unique<FiniteBoolParameter> (
        juce::ParameterID { juce::String::fromUTF8 (id), 1 },
        juce::String::fromUTF8 (name),
        defaultValue,
        std::move (toText)));
}

void addChoice (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                const char* id, const char* name, const juce::StringArray& items,
                int defaultIndex)
{
    layout.add (std::make_unique<FiniteChoiceParameter> (
        juce::ParameterID { juce::String::fromUTF8 (id), 1 },
        juce::String::fromUTF8 (name),
        items,
        defaultIndex));
}

juce::String hz (float value, int)
{
    if (! std::isfinite (value))
        value = 0.0f;
    // 440 reads "440 Hz", 2500 reads "2.50 kHz" and 12500 reads "12.5 kHz".
    if (value < 1000.0f)
        return wholeText (std::nearbyint (value)) + " Hz";

    const float khz = value / 1000.0f;
    return fixed (khz, value < 10000.0f ? 2 : 1) + " kHz";
}

juce::String db (float value, int)
{
    // fixed supplies its own minus, so only a plus is added here, and zero gets no sign.
    return (value > 0.0f ? "+" : "") + fixed (value, 1) + " dB";
}

juce::String signedPercentText (float value, int)
{
    // The value is a fraction: 0.25 reads "+25 %".
    const float percent = value * 100.0f;
    return (value > 0.0f ? "+" : "") + wholeText (std::nearbyint (percent)) + " %";
}

juce::String twoDecimalText (float value, int)
{
    return fixed (value, 2);
}

int choiceIndex (float plainValue, int numItems) noexcept
{
    if (! std::isfinite (plainValue))
        return 0;
    // Rounding comes before limiting, so 2.6 with three items becomes 3 and then 2. The inner jmax
    // keeps the upper limit at 0 for an empty list, which then gives 0.
    return juce::jlimit (0, juce::jmax (0, numItems - 1), static_cast<int> (std::lround (plainValue)));
}
} // namespace velk

// The bundle's description (manifest.ttl, dsp.ttl, ui.ttl), written from the
// processor itself by velk_lv2_describe, which the build calls through the
// describing tool after linking the plug-in.

#include "Lv2Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#ifndef VELK_LV2_CLASSES
 #define VELK_LV2_CLASSES ""
#endif

namespace velk::lv2
{
std::unique_ptr<juce::AudioProcessor> createProcessor();

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

// A decimal of `value` with the fewest decimals that gives back `same` when
// read, always with a point.
template <typename Same>
juce::String decimal (float value, Same&& same)
{
    char text[64] = {};
    for (int decimals = 1; decimals <= 9; ++decimals)
    {
        std::snprintf (text, sizeof (text), "%.*f", decimals, (double) value);
        if (same (std::strtof (text, nullptr)))
            return text;
    }
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    return text;
}

// The shortest decimal that reads back as the same float.
juce::String number (float value)
{
    return decimal (value, [value] (float read) { return read == value; });
}

// The default of a parameter as a plain value: the shortest decimal that the
// parameter stores as it stores its default (not the float round trip of the
// normalised default, which carries noise such as 99.99999).
juce::String defaultNumber (const juce::RangedAudioParameter& param)
{
    const float target = param.getDefaultValue();
    return decimal (param.convertFrom0to1 (target), [&] (float read) { return param.convertTo0to1 (read) == target; });
}

bool isSymbol (const juce::String& s)
{
    if (s.isEmpty() || ! (juce::CharacterFunctions::isLetter (s[0]) || s[0] == '_'))
        return false;
    for (auto c : s)
        if (! (c < 128 && (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_')))
            return false;
    return true;
}

// The units a value text may show, as multiples of the dimension's base.
struct Unit
{
    const char* suffix;
    const char* dimension;
    double factor;
    const char* uri;  // the LV2 unit of a plain value in this unit
};

constexpr Unit kUnits[] = {
    { "dB", "dB", 1.0, "units:db" },   { "Hz", "Hz", 1.0, "units:hz" }, { "kHz", "Hz", 1000.0, "units:khz" },
    { "s", "s", 1.0, "units:s" },      { "ms", "s", 0.001, "units:ms" }, { "%", "%", 1.0, "units:pc" },
};

const Unit* knownUnit (const juce::String& suffix)
{
    for (const auto& u : kUnits)
        if (suffix == u.suffix)
            return &u;
    return nullptr;
}

// A value text split into its number and what follows it ("+3.0 dB" gives
// 3.0 and "dB"); `prefix` is what comes before the number ("Q 26.8").
struct ShownValue
{
    bool isNumber = false;
    double value = 0.0;
    int decimals = 0;
    bool plusSign = false;
    juce::String prefix, suffix;
};

ShownValue readShown (const juce::String& text)
{
    ShownValue shown;
    const auto t = text.trim();
    const int first = t.indexOfAnyOf ("0123456789");
    if (first < 0)
        return shown;
    int begin = first;
    while (begin > 0 && (t[begin - 1] == '-' || t[begin - 1] == '+' || t[begin - 1] == '.'))
        --begin;
    int end = first;
    while (end < t.length() && (juce::CharacterFunctions::isDigit (t[end]) || t[end] == '.'))
        ++end;
    const auto number = t.substring (begin, end);
    shown.isNumber = true;
    shown.value = number.getDoubleValue();
    shown.plusSign = number.startsWithChar ('+');
    shown.decimals = number.containsChar ('.') ? number.length() - number.indexOfChar ('.') - 1 : 0;
    shown.prefix = t.substring (0, begin).trim();
    shown.suffix = t.substring (end).trim();
    return shown;
}

// Whether `shown` (in the text's unit, times `factor`) reads as `plain`
// (times `plainFactor`) to the text's precision.
bool readsAs (const ShownValue& shown, double factor, double plain, double plainFactor)
{
    const double tolerance = 0.51 * std::pow (10.0, -shown.decimals) * factor + 1.0e-4 * std::abs (plain * plainFactor);
    return std::abs (shown.value * factor - plain * plainFactor) <= tolerance;
}

// What a host is told of a float parameter beside its range: its unit, how
// its range maps onto a slider and the labelled values.
struct FloatPort
{
    juce::String unit;   // a units: term or a unit of the suite's own, or none
    bool logarithmic = false;
    std::vector<std::pair<float, juce::String>> points;
};

juce::String ownUnit (const juce::String& symbol, int decimals, bool plusSign)
{
    const auto render = juce::String ("%") + (plusSign ? "+" : "") + "." + juce::String (decimals) + "f "
                        + symbol.replace ("%", "%%");
    return "[ a units:Unit ; rdfs:label " + quoted (symbol) + " ; units:symbol " + quoted (symbol)
           + " ; units:render " + quoted (render) + " ]";
}

// A value near `plain` with at most three significant digits, inside the range.
float roundedPoint (const juce::NormalisableRange<float>& range, float plain)
{
    if (plain == 0.0f)
        return 0.0f;
    const double scale = std::pow (10.0, 2 - (int) std::floor (std::log10 (std::abs ((double) plain))));
    return juce::jlimit (range.start, range.end, (float) (std::round (plain * scale) / scale));
}

// Derived from the parameter itself: its range and its value texts at points
// across the range. A unit when every text that is a number reads as the
// plain value in one unit (the parameter's label when the texts show none);
// labels at the ends that the texts name with a word ("Off"); where the texts
// say what no unit can (a cut shown as a negative number, a 0 to 1 control
// shown in percent, "Q 26.8"), the texts themselves as labelled values.
FloatPort floatPort (const juce::RangedAudioParameter& param)
{
    FloatPort port;
    const auto& range = param.getNormalisableRange();
    port.logarithmic = range.skew != 1.0f && range.start > 0.0f && range.end > 0.0f;

    constexpr int kSamples = 16;
    int defaultDecimals = -1;
    std::vector<std::pair<double, ShownValue>> samples;
    for (int k = 0; k <= kSamples + 1; ++k)
    {
        const float normalised = k <= kSamples ? (float) k / (float) kSamples : param.getDefaultValue();
        const auto text = param.getText (normalised, 64);
        const auto shown = readShown (text);
        if (shown.isNumber && k > kSamples)
            defaultDecimals = shown.decimals;
        if (shown.isNumber)
            samples.push_back ({ (double) param.convertFrom0to1 (normalised), shown });
        else if ((k == 0 || k == kSamples) && text.trim().isNotEmpty())
            port.points.push_back ({ k == 0 ? range.start : range.end, text.trim() });
    }
    if (samples.empty())
        return port;

    bool samePrefix = true, sameSuffix = true, plusSign = false, plain = true;
    int decimals = 0;
    for (const auto& [value, shown] : samples)
    {
        samePrefix = samePrefix && shown.prefix == samples.front().second.prefix;
        sameSuffix = sameSuffix && shown.suffix == samples.front().second.suffix;
        plusSign = plusSign || shown.plusSign;
        decimals = std::max (decimals, shown.decimals);
    }
    const auto& suffix = samples.front().second.suffix;
    const bool noPrefix = samePrefix && samples.front().second.prefix.isEmpty();

    // One of LV2's units: every text's number in a unit of one dimension
    // reads as the plain value in one unit of that dimension.
    if (noPrefix)
    {
        const auto* shownUnit = knownUnit (suffix);
        const juce::String dimension = shownUnit != nullptr ? shownUnit->dimension : "";
        for (const auto& candidate : kUnits)
        {
            if (dimension.isEmpty() || dimension != candidate.dimension)
                continue;
            bool all = true;
            for (const auto& [value, shown] : samples)
            {
                const auto* u = knownUnit (shown.suffix);
                all = all && u != nullptr && dimension == u->dimension && readsAs (shown, u->factor, value, candidate.factor);
            }
            if (all)
            {
                port.unit = candidate.uri;
                return port;
            }
        }
    }

    for (const auto& [value, shown] : samples)
        plain = plain && readsAs (shown, 1.0, value, 1.0);
    if (noPrefix && sameSuffix && plain && knownUnit (suffix) == nullptr)
    {
        // The plain number as the text shows it, with a unit of the text's
        // own (dBu, dBFS) or, with none shown, the parameter's label.
        auto symbol = suffix.isNotEmpty() ? suffix : param.getLabel().trim();
        if (symbol.isEmpty())
            return port;
        if (const auto* u = knownUnit (symbol); u != nullptr && u->factor == 1.0)
            port.unit = u->uri;
        else
            port.unit = ownUnit (symbol, defaultDecimals >= 0 ? defaultDecimals : decimals, plusSign);
        return port;
    }

    // The texts themselves at the quarters of the travel and at the default.
    port.points.clear();
    std::vector<float> values;
    for (int k = 0; k <= 4; ++k)
        values.push_back (roundedPoint (range, param.convertFrom0to1 ((float) k / 4.0f)));
    values.push_back (defaultNumber (param).getFloatValue());
    std::sort (values.begin(), values.end());
    values.erase (std::unique (values.begin(), values.end()), values.end());
    for (const float v : values)
        port.points.push_back ({ v, param.getText (param.convertTo0to1 (v), 64).trim() });
    return port;
}

juce::String controlPort (const juce::AudioProcessorParameter& param, uint32_t index, const juce::String& symbol)
{
    juce::String ttl;
    ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << (int) index << " ;\n"
        << "\t\tlv2:symbol " << quoted (symbol) << " ;\n"
        << "\t\tlv2:name " << quoted (param.getName (256)) << " ;\n";

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&param))
    {
        ttl << "\t\tlv2:default " << number ((float) choice->convertFrom0to1 (param.getDefaultValue())) << " ;\n"
            << "\t\tlv2:minimum 0.0 ;\n"
            << "\t\tlv2:maximum " << number ((float) (choice->choices.size() - 1)) << " ;\n"
            << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
            << "\t\tlv2:scalePoint ";
        for (int i = 0; i < choice->choices.size(); ++i)
            ttl << (i > 0 ? " , " : "") << "[ rdfs:label " << quoted (choice->choices[i]) << " ; rdf:value "
                << number ((float) i) << " ]";
        ttl << " ;\n";
        return ttl;
    }
    if (param.isBoolean())
    {
        ttl << "\t\tlv2:default " << (param.getDefaultValue() > 0.5f ? "1.0" : "0.0") << " ;\n"
            << "\t\tlv2:minimum 0.0 ;\n"
            << "\t\tlv2:maximum 1.0 ;\n"
            << "\t\tlv2:portProperty lv2:toggled , lv2:enumeration ;\n";
        // The switch's own texts for its two settings ("Studio", "Live (0 ms)").
        ttl << "\t\tlv2:scalePoint [ rdfs:label " << quoted (param.getText (0.0f, 64)) << " ; rdf:value 0.0 ] , "
            << "[ rdfs:label " << quoted (param.getText (1.0f, 64)) << " ; rdf:value 1.0 ] ;\n";
        return ttl;
    }
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
    {
        const auto& range = ranged->getNormalisableRange();
        const auto port = floatPort (*ranged);
        ttl << "\t\tlv2:default " << defaultNumber (*ranged) << " ;\n"
            << "\t\tlv2:minimum " << number (range.start) << " ;\n"
            << "\t\tlv2:maximum " << number (range.end) << " ;\n";
        juce::StringArray properties;
        // A stepped dial: whole steps from a whole number.
        if (range.interval >= 1.0f && range.interval == std::floor (range.interval)
            && range.start == std::floor (range.start))
            properties.add ("lv2:integer");
        if (port.logarithmic)
            properties.add ("pprop:logarithmic");
        if (! properties.isEmpty())
            ttl << "\t\tlv2:portProperty " << properties.joinIntoString (" , ") << " ;\n";
        if (port.unit.isNotEmpty())
            ttl << "\t\tunits:unit " << port.unit << " ;\n";
        if (! port.points.empty())
        {
            ttl << "\t\tlv2:scalePoint ";
            for (size_t i = 0; i < port.points.size(); ++i)
                ttl << (i > 0 ? " , " : "") << "[ rdfs:label " << quoted (port.points[i].second) << " ; rdf:value "
                    << number (port.points[i].first) << " ]";
            ttl << " ;\n";
        }
        return ttl;
    }
    ttl << "\t\tlv2:default " << number (param.getDefaultValue()) << " ;\n"
        << "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n";
    return ttl;
}

struct AudioPortSpec
{
    const char* direction;  // "lv2:InputPort" or "lv2:OutputPort"
    const char* symbol;
    const char* name;
    const char* group;
    bool sideChain;
};

juce::String audioPort (const AudioPortSpec& spec, uint32_t index, uint32_t channel, uint32_t channels,
                        const juce::String& groupUri)
{
    const bool stereo = channels == 2;
    const juce::String symbol = juce::String (spec.symbol) + (stereo ? (channel == 0 ? "_l" : "_r") : "");
    const juce::String name = juce::String (spec.name) + (stereo ? (channel == 0 ? " L" : " R") : "");
    juce::String ttl;
    ttl << "\t\ta " << spec.direction << " , lv2:AudioPort ;\n"
        << "\t\tlv2:index " << (int) index << " ;\n"
        << "\t\tlv2:symbol " << quoted (symbol) << " ;\n"
        << "\t\tlv2:name " << quoted (name) << " ;\n"
        << "\t\tpg:group <" << groupUri << "> ;\n"
        << "\t\tlv2:designation " << (stereo ? (channel == 0 ? "pg:left" : "pg:right") : "pg:center") << " ;\n";
    // The sidechain: a host may leave it unconnected, and does not count it
    // among the main inputs.
    if (spec.sideChain)
        ttl << "\t\tlv2:portProperty lv2:connectionOptional , lv2:isSideChain ;\n";
    return ttl;
}

juce::String group (const juce::String& uri, const char* kind, uint32_t channels, const char* symbol,
                    const char* name, const juce::String& sideChainOf)
{
    juce::String ttl;
    ttl << "<" << uri << ">\n\ta " << kind << " , " << (channels == 2 ? "pg:StereoGroup" : "pg:MonoGroup") << " ;\n"
        << "\tlv2:symbol " << quoted (symbol) << " ;\n";
    if (sideChainOf.isNotEmpty())
        ttl << "\tpg:sideChainOf <" << sideChainOf << "> ;\n";
    ttl << "\tlv2:name " << quoted (name) << " .\n\n";
    return ttl;
}

juce::String prefixes()
{
    return "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
           "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
           "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";
}

juce::String pluginTtl (juce::AudioProcessor& processor, const Variant& variant, const juce::StringArray& symbols,
                        bool withUi)
{
    const auto& params = processor.getParameters();
    PortMap ports;
    ports.numParameters = (uint32_t) params.size();
    ports.channels = variant.channels;
    ports.sidechain = hasSidechain (processor);

    const juce::String base (variant.uri);
    const auto inGroup = base + ":group:in", outGroup = base + ":group:out", sideGroup = base + ":group:sidechain";

    juce::String classes ("lv2:Plugin");
    for (const auto& c : juce::StringArray::fromTokens (VELK_LV2_CLASSES, " ", ""))
        if (c.isNotEmpty())
            classes << " , lv2:" << c;

    auto name = processor.getName();
    if (variant.channels == 1)
        name << " (Mono)";

    juce::String ttl;
    ttl << group (inGroup, "pg:InputGroup", variant.channels, "in", "Input", {})
        << group (outGroup, "pg:OutputGroup", variant.channels, "out", "Output", {});
    if (ports.sidechain)
        ttl << group (sideGroup, "pg:InputGroup", variant.channels, "sidechain", "Sidechain", inGroup);

    ttl << "<" << base << ">\n"
        << "\ta " << classes << " ;\n"
        << "\tdoap:name " << quoted (name) << " ;\n"
        << "\tlv2:project <urn:velk:suite> ;\n"
        << "\tlv2:optionalFeature urid:map , lv2:hardRTCapable , opts:options ;\n"
        << "\tlv2:extensionData state:interface ;\n";
    if (withUi)
        ttl << "\tui:ui <" << kUiUri << "> ;\n";
    ttl << "\tpg:mainInput <" << inGroup << "> ;\n"
        << "\tpg:mainOutput <" << outGroup << "> ;\n"
        << "\tlv2:port [\n";

    juce::StringArray blocks;
    for (uint32_t i = 0; i < ports.numParameters; ++i)
        blocks.add (controlPort (*params[(int) i], i, symbols[(int) i]));

    juce::String latency;
    latency << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
            << "\t\tlv2:index " << (int) ports.latency() << " ;\n"
            << "\t\tlv2:symbol \"latency\" ;\n"
            << "\t\tlv2:name \"Latency\" ;\n"
            << "\t\tlv2:designation lv2:latency ;\n"
            << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n"
            << "\t\tunits:unit units:frame ;\n";
    blocks.add (latency);

    const AudioPortSpec in { "lv2:InputPort", "in", "Input", "", false };
    const AudioPortSpec out { "lv2:OutputPort", "out", "Output", "", false };
    const AudioPortSpec side { "lv2:InputPort", "sc", "Sidechain", "", true };
    for (uint32_t c = 0; c < variant.channels; ++c)
        blocks.add (audioPort (in, ports.input (c), c, variant.channels, inGroup));
    for (uint32_t c = 0; c < variant.channels; ++c)
        blocks.add (audioPort (out, ports.output (c), c, variant.channels, outGroup));
    if (ports.sidechain)
        for (uint32_t c = 0; c < variant.channels; ++c)
            blocks.add (audioPort (side, ports.side (c), c, variant.channels, sideGroup));

    for (auto& b : blocks)
        b = b.trimEnd().dropLastCharacters (1).trimEnd() + "\n";
    ttl << blocks.joinIntoString ("\t] , [\n") << "\t] .\n\n";
    return ttl;
}

bool writeFile (const juce::File& file, const juce::String& text)
{
    file.deleteFile();
    return file.replaceWithText (text, false, false, "\n");
}

bool isMonoByDefault (const juce::AudioProcessor& processor)
{
    const auto* in = processor.getBus (true, 0);
    const auto* out = processor.getBus (false, 0);
    return in != nullptr && out != nullptr && in->getDefaultLayout() == juce::AudioChannelSet::mono()
           && out->getDefaultLayout() == juce::AudioChannelSet::mono();
}
} // namespace

// Writes the three files into the bundle folder; 0 on success, else prints
// why and returns 1.
int describe (const char* bundlePath, const char* binaryName)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = createProcessor();
    if (processor == nullptr)
    {
        std::fprintf (stderr, "velk_lv2_describe: no processor\n");
        return 1;
    }

    // Symbols: the parameter IDs, which must be unique and valid as symbols.
    juce::StringArray symbols;
    for (auto* param : processor->getParameters())
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (param);
        const auto id = withId != nullptr ? withId->getParameterID() : juce::String();
        static const juce::StringArray reserved { "latency", "in", "out", "sc", "in_l", "in_r", "out_l", "out_r", "sc_l", "sc_r" };
        if (! isSymbol (id) || reserved.contains (id) || symbols.contains (id))
        {
            std::fprintf (stderr, "velk_lv2_describe: parameter ID '%s' cannot be a port symbol\n", id.toRawUTF8());
            return 1;
        }
        symbols.add (id);
    }

    std::vector<const Variant*> variants { &kVariants[0] };
    if (isMonoByDefault (*processor))
        variants.push_back (&kVariants[1]);
    for (const auto* v : variants)
    {
        if (! processor->checkBusesLayoutSupported (layoutFor (*processor, v->channels)))
        {
            std::fprintf (stderr, "velk_lv2_describe: the processor refuses %u channels\n", v->channels);
            return 1;
        }
    }

    bool resizable = false;
    const bool withUi = processor->hasEditor();
    if (withUi)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        resizable = editor != nullptr && editor->isResizable();
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (bundlePath)));
    const auto binary = juce::URL::addEscapeChars (juce::String::fromUTF8 (binaryName), false);

    juce::String manifest ("@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n");
    for (const auto* v : variants)
        manifest << "<" << v->uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n";
    if (withUi)
        manifest << "<" << kUiUri << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << binary << "> ;\n\trdfs:seeAlso <ui.ttl> .\n";

    juce::String dsp (prefixes());
    dsp << "<urn:velk:suite>\n\ta doap:Project ;\n\tdoap:name \"Velk Design plug-ins\" ;\n"
        << "\tdoap:homepage <https://velk.design> ;\n"
        << "\tdoap:maintainer [\n\t\ta foaf:Organization ;\n\t\tfoaf:name \"Velk Design\" ;\n"
        << "\t\tfoaf:homepage <https://velk.design>\n\t] .\n\n";
    for (const auto* v : variants)
        dsp << pluginTtl (*processor, *v, symbols, withUi);

    juce::String ui (prefixes());
    if (withUi)
    {
        ui << "<" << kUiUri << ">\n"
           << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
           << "\tlv2:optionalFeature ui:resize , ui:touch" << (resizable ? "" : " , ui:noUserResize") << " ;\n"
           << "\tlv2:extensionData ui:idleInterface" << (resizable ? " , ui:resize" : "") << " .\n";
    }

    if (! writeFile (bundle.getChildFile ("manifest.ttl"), manifest) || ! writeFile (bundle.getChildFile ("dsp.ttl"), dsp)
        || (withUi && ! writeFile (bundle.getChildFile ("ui.ttl"), ui)))
    {
        std::fprintf (stderr, "velk_lv2_describe: cannot write into %s\n", bundlePath);
        return 1;
    }
    return 0;
}
} // namespace velk::lv2

extern "C" __attribute__ ((visibility ("default"))) int velk_lv2_describe (const char* bundlePath, const char* binaryName)
{
    try
    {
        return velk::lv2::describe (bundlePath, binaryName);
    }
    catch (...)
    {
        std::fprintf (stderr, "velk_lv2_describe: failed\n");
        return 1;
    }
}

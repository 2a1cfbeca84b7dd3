// The bundle's description (manifest.ttl, dsp.ttl, ui.ttl), written from the
// processor itself by velk_lv2_describe, which the build calls through the
// describing tool after linking the plug-in.

#include "Lv2Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <set>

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

// A plain value that the parameter stores as it stores `value`.
juce::String plainNumber (const juce::RangedAudioParameter& param, float value)
{
    const float target = param.convertTo0to1 (value);
    return decimal (value, [&] (float read) { return param.convertTo0to1 (read) == target; });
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

struct Unit
{
    const char* suffix;
    double scale;
    const char* uri;
};

constexpr Unit kUnits[] = {
    { "dB", 1.0, "units:db" }, { "Hz", 1.0, "units:hz" }, { "kHz", 1000.0, "units:hz" },
    { "ms", 1.0, "units:ms" }, { "s", 1.0, "units:s" },   { "%", 1.0, "units:pc" },
};

// The unit of a parameter's plain value: its label when it has one, else the
// unit its value texts show, where every text that is a number in that unit
// reads as the plain value (so "-100 %" for a plain -1 gives none).
juce::String unitOf (const juce::RangedAudioParameter& param)
{
    const auto label = param.getLabel().trim();
    if (label.isNotEmpty())
    {
        for (const auto& u : kUnits)
            if (label == u.suffix && u.scale == 1.0)
                return u.uri;
        return "[ a units:Unit ; rdfs:label " + quoted (label) + " ; units:symbol " + quoted (label)
               + " ; units:render " + quoted ("%f " + label) + " ]";
    }

    const Unit* found = nullptr;
    int matches = 0;
    for (int k = 0; k <= 8; ++k)
    {
        const float normalised = (float) k / 8.0f;
        const double plain = param.convertFrom0to1 (normalised);
        const auto text = param.getText (normalised, 64).trim();
        const auto numberPart = text.upToFirstOccurrenceOf (" ", false, false);
        const auto suffix = text.fromFirstOccurrenceOf (" ", false, false).trim();
        if (! numberPart.containsAnyOf ("0123456789"))
            continue;  // a word such as "Off"
        const Unit* unit = nullptr;
        for (const auto& u : kUnits)
            if (suffix == u.suffix)
                unit = &u;
        if (unit == nullptr || (found != nullptr && juce::String (found->uri) != unit->uri))
            return {};
        const double shown = numberPart.getDoubleValue() * unit->scale;
        const int decimals = numberPart.containsChar ('.')
                               ? numberPart.length() - numberPart.indexOfChar ('.') - 1 : 0;
        const double tolerance = 0.51 * std::pow (10.0, -decimals) * unit->scale + 1.0e-4 * std::abs (plain);
        if (std::abs (shown - plain) > tolerance)
            return {};
        found = unit;
        ++matches;
    }
    return matches >= 2 ? juce::String (found->uri) : juce::String();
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
        ttl << "\t\tlv2:default " << plainNumber (*ranged, ranged->convertFrom0to1 (param.getDefaultValue())) << " ;\n"
            << "\t\tlv2:minimum " << number (range.start) << " ;\n"
            << "\t\tlv2:maximum " << number (range.end) << " ;\n";
        // A stepped dial: whole steps from a whole number.
        if (range.interval >= 1.0f && range.interval == std::floor (range.interval)
            && range.start == std::floor (range.start))
            ttl << "\t\tlv2:portProperty lv2:integer ;\n";
        if (const auto unit = unitOf (*ranged); unit.isNotEmpty())
            ttl << "\t\tunits:unit " << unit << " ;\n";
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
    bool optional;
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
    if (spec.optional)
        ttl << "\t\tlv2:portProperty lv2:connectionOptional ;\n";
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
           << "\tlv2:optionalFeature ui:resize" << (resizable ? "" : " , ui:noUserResize") << " ;\n"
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

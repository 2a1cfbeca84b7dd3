/*
 * Runs VST3 and LV2 bundles through JUCE's own plug-in hosts behind the Plugin interface. The
 * loader resolves a bundle to an identifier, lets the matching format find and create the
 * instance, and wraps it in the adapter class. The adapter leaves out the bypass parameter, maps
 * bus channels to JUCE's single process buffer in prepare, and copies audio in and out around each
 * block. State exists in two forms: the host's, as JUCE saves it, and the raw blob of the plug-in,
 * which is cut out of or put into the host's form.
 */
#include "HostedPlugin.h"

#include <cstring>

namespace vv
{
namespace
{
juce::AudioChannelSet channelSet (int numChannels)
{
    // Zero channels means a switched-off bus. Counts without a case of their own become unnamed
    // discrete channels, which a plug-in may refuse even if it takes a named layout of that size.
    switch (numChannels)
    {
        case 0: return juce::AudioChannelSet::disabled();
        case 1: return juce::AudioChannelSet::mono();
        case 2: return juce::AudioChannelSet::stereo();
        case 6: return juce::AudioChannelSet::create5point1();
        default: return juce::AudioChannelSet::discreteChannels (numChannels);
    }
}

juce::AudioPluginFormat& formatFor (Format format)
{
    // One of each per process: the LV2 host reads its bundle folders once.
    if (format == Format::vst3)
    {
        static juce::VST3PluginFormat vst3;
        return vst3;
    }
    static juce::LV2PluginFormat lv2;
    return lv2;
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// JUCE's VST3 client appends its own data to the processor's state: eight
// zero bytes, a value tree, its size as a 64-bit word and this identifier.
constexpr const char* kJucePrivateData = "JUCEPrivateData";

// Returns the block unchanged unless the whole trailer is there. For a private part of 100 bytes
// the trailer is 100 + 15 + 16 = 131 bytes, so a block of 500 keeps its first 369.
juce::MemoryBlock withoutJucePrivateData (const juce::MemoryBlock& block)
{
    const auto idSize = std::strlen (kJucePrivateData);
    const auto size = block.getSize();
    if (size < idSize + 2 * sizeof (juce::int64))
        return block;

    const auto* bytes = static_cast<const char*> (block.getData());
    if (std::memcmp (bytes + size - idSize, kJucePrivateData, idSize) != 0)
        return block;

    // Copied and not read through a pointer, since the word can sit at any byte offset.
    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - idSize - sizeof (juce::uint64), sizeof (privateSize));
    const auto trailer = privateSize + idSize + 2 * sizeof (juce::int64);
    // A size that does not fit the block cannot belong to a real trailer, and subtracting it would
    // wrap round.
    if (trailer > size)
        return block;
    return juce::MemoryBlock (bytes, size - trailer);
}

// Owns the instance and, while it is open, its editor. Indices passed in count the parameters
// without bypass, so they can differ from JUCE's own.
class HostedPlugin final : public Plugin
{
public:
    HostedPlugin (Format f, std::unique_ptr<juce::AudioPluginInstance> instance)
        : fmt (f), inst (std::move (instance))
    {
        auto* bypass = inst->getBypassParameter();
        for (auto* p : inst->getParameters())
        {
            // Skipped here, bypass is also left out of whatever walks all parameters, such as
            // setting random values.
            if (p == bypass)
                continue;
            ParamInfo info;
            info.name = p->getName (256);
            info.defaultValue = p->getDefaultValue();
            const int steps = p->getNumSteps();
            // JUCE's default step count stands for a continuous parameter and is stored as 0.
            info.numSteps = steps == juce::AudioProcessor::getDefaultNumParameterSteps() ? 0 : steps;
            info.isBool = p->isBoolean();
            params.push_back (info);
            // Added together with params, so one index serves both lists.
            own.push_back (p);
        }

        // Taken before any prepare, so that later layout changes do not alter what counts as the
        // default. Index 0 is input, 1 is output.
        for (int dir = 0; dir < 2; ++dir)
            for (int i = 0; i < inst->getBusCount (dir == 0); ++i)
                declared[dir].push_back (inst->getBus (dir == 0, i)->getNumberOfChannels());

        current = defaultLayout();
    }

    // The editor belongs to the processor and must be gone before it. Resources are released only
    // if a prepare is still in force.
    ~HostedPlugin() override
    {
        closeEditor();
        release();
        inst.reset();
    }

    Format format() const override { return fmt; }
    juce::String name() const override { return inst->getName(); }

    int numBuses (bool input) const override { return inst->getBusCount (input); }
    juce::String busName (bool input, int bus) const override { return inst->getBus (input, bus)->getName(); }
    int defaultChannels (bool input, int bus) const override { return declared[input ? 0 : 1][(size_t) bus]; }

    bool supportsLayout (const Layout& l) override
    {
        // Ends a running setup, so prepare is needed before the next process, although the layout
        // itself is only asked about and not changed.
        release();
        return inst->checkBusesLayoutSupported (busesLayout (l));
    }

    bool prepare (const Layout& l, double sampleRate, int maxBlockSize) override
    {
        release();
        const auto wanted = busesLayout (l);
        if (! inst->checkBusesLayoutSupported (wanted) || ! inst->setBusesLayout (wanted))
            return false;
        // Accepting the call is not enough: the layout in force must equal the wanted one, or the
        // channel maps below would not match the caller's buffers.
        if (inst->getBusesLayout() != wanted)
            return false;

        current = l;
        rate = sampleRate;
        blockMax = maxBlockSize;
        // Sets the rate and block size on the instance before prepareToPlay, so that code there
        // which asks the processor for them gets the new values.
        inst->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        inst->prepareToPlay (sampleRate, maxBlockSize);

        // JUCE processes in place, so one buffer serves inputs and outputs and needs the larger of
        // the two totals. The 1 keeps it from being empty.
        const int numChannels = std::max ({ 1, inst->getTotalNumInputChannels(), inst->getTotalNumOutputChannels() });
        work.setSize (numChannels, maxBlockSize);
        inIndex.clear();
        outIndex.clear();
        sideIndex.clear();
        // Records where each bus channel lies in the shared buffer. With a stereo main input and a
        // mono sidechain the inputs are at 0, 1 and 2, while a stereo output uses 0 and 1 again.
        for (int c = 0; c < l.in; ++c)
            inIndex.push_back (inst->getChannelIndexInProcessBlockBuffer (true, 0, c));
        for (int c = 0; c < l.out; ++c)
            outIndex.push_back (inst->getChannelIndexInProcessBlockBuffer (false, 0, c));
        for (int c = 0; c < l.side; ++c)
            sideIndex.push_back (inst->getChannelIndexInProcessBlockBuffer (true, 1, c));
        // Room reserved ahead of time, so that a few events added during process need no
        // allocation.
        midi.ensureSize (256);
        prepared = true;
        return true;
    }

    void release() override
    {
        if (prepared)
        {
            inst->releaseResources();
            prepared = false;
        }
    }

    void process (const float* const* in, const float* const* side, float* const* out, int n) override
    {
        // Cleared first because the buffer still holds the last block's output. Channels that get
        // no input, such as an absent sidechain, would otherwise feed it back. The buffer has
        // blockMax samples, and n must not exceed that.
        for (int c = 0; c < work.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (work.getWritePointer (c), n);
        for (size_t c = 0; c < inIndex.size(); ++c)
            juce::FloatVectorOperations::copy (work.getWritePointer (inIndex[c]), in[c], n);
        if (side != nullptr)
            for (size_t c = 0; c < sideIndex.size(); ++c)
                juce::FloatVectorOperations::copy (work.getWritePointer (sideIndex[c]), side[c], n);

        // Refers to the work buffer's channels; JUCE keeps the pointer array inline.
        juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), work.getNumChannels(), n);
        // Empties what the plug-in may have left there in the block before.
        midi.clear();
        inst->processBlock (view, midi);

        // Has to follow processBlock, which has by now replaced the inputs with the outputs in the
        // same channels.
        for (size_t c = 0; c < outIndex.size(); ++c)
            juce::FloatVectorOperations::copy (out[c], work.getReadPointer (outIndex[c]), n);
    }

    float getParam (int index) override { return own[(size_t) index]->getValue(); }

    void setParam (int index, float normalised) override
    {
        // Notifies listeners as a host's change would, and limits the value to the range JUCE
        // expects.
        own[(size_t) index]->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    }

    juce::String paramText (int index, float normalised) override
    {
        return own[(size_t) index]->getText (normalised, 1024);
    }

    int latency() override { return inst->getLatencySamples(); }

    void idle (int milliseconds) override
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        // Runs at least once, so idle (0) still delivers pending messages.
        do
        {
            dispatchOwnMessages();
            if (milliseconds > 0)
                juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounterHiRes() < end);
    }

    juce::MemoryBlock saveHost() override
    {
        juce::MemoryBlock block;
        inst->getStateInformation (block);
        return block;
    }

    void restoreHost (const juce::MemoryBlock& state) override
    {
        inst->setStateInformation (state.getData(), (int) state.getSize());
    }

    juce::MemoryBlock saveRaw() override
    {
        // The blob is never asked for directly: the host's state is saved and the blob taken out
        // of it. If its place is not found, the result is empty.
        const auto host = saveHost();
        juce::MemoryBlock raw;
        if (fmt == Format::vst3)
        {
            // JUCE's VST3 host keeps the component's state as base64 in XML.
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int) host.getSize()))
                if (auto* comp = xml->getChildByName ("IComponent"))
                    raw.fromBase64Encoding (comp->getAllSubText().trim());
            return withoutJucePrivateData (raw);
        }

        // The LV2 entry stores the blob as one string property.
        const auto text = host.toString();
        const auto range = lv2StateLiteral (text);
        if (! range.isEmpty())
            raw.fromBase64Encoding (text.substring (range.getStart(), range.getEnd()));
        return raw;
    }

    void restoreRaw (const void* data, size_t size) override
    {
        // Wraps the blob the way saveRaw unwraps it, then goes through restoreHost, so both kinds
        // of state take the same path into the plug-in.
        const juce::MemoryBlock raw (data, size);
        juce::MemoryBlock host;
        if (fmt == Format::vst3)
        {
            juce::XmlElement state ("VST3PluginState");
            // MemoryBlock's text form is JUCE's own and not standard base64, so it has to pair
            // with fromBase64Encoding in saveRaw.
            state.createNewChildElement ("IComponent")->addTextElement (raw.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (state, host);
        }
        else
        {
            // The blob goes into the state as the host saves it now, so the
            // control port values beside it are the ones the host holds.
            const auto text = saveHost().toString();
            const auto range = lv2StateLiteral (text);
            // Without a place for the blob nothing is restored and the plug-in keeps its state.
            if (range.isEmpty())
                return;
            // Only the text between the quotes changes; the rest of the state, quotes included,
            // stays as saved.
            const auto replaced = text.replaceSection (range.getStart(), range.getLength(), raw.toBase64Encoding());
            host.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
        restoreHost (host);
    }

    bool openEditor() override
    {
        // With the old editor gone, createEditorIfNeeded makes a new one and does not return the
        // one already open.
        closeEditor();
        if (! hasDisplay())
            return false;
        editor.reset (inst->createEditorIfNeeded());
        if (editor == nullptr)
            return false;
        editor->setTopLeftPosition (40, 40);
        // Gives the editor a window of its own, as no host window exists to hold it.
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        return true;
    }

    // A host may resize its window whatever the editor says; JUCE's wrappers
    // then keep the plug-in's view at a size it accepts.
    bool resizeEditor (float factor) override
    {
        if (editor == nullptr)
            return false;
        // A factor of 1.5 asks for 600 by 450 from 400 by 300. True means that the request was
        // made, not that the editor kept that size.
        editor->setSize (juce::roundToInt ((float) editor->getWidth() * factor),
                         juce::roundToInt ((float) editor->getHeight() * factor));
        return true;
    }

    void closeEditor() override { editor.reset(); }

    juce::String editorUnavailable() override
    {
        return hasDisplay() ? juce::String() : juce::String ("no display");
    }

private:
    juce::AudioProcessor::BusesLayout busesLayout (const Layout& l) const
    {
        // Starts from the layout in force, so buses beyond the main pair and the sidechain keep
        // their channels. The size checks cover plug-ins without such a bus.
        auto bl = inst->getBusesLayout();
        if (bl.inputBuses.size() > 0)
            bl.inputBuses.getReference (0) = channelSet (l.in);
        if (bl.outputBuses.size() > 0)
            bl.outputBuses.getReference (0) = channelSet (l.out);
        if (bl.inputBuses.size() > 1)
            bl.inputBuses.getReference (1) = channelSet (l.side);
        return bl;
    }

    // Where the blob's base64 text sits in an LV2 state: the literal after
    // the plug-in's ":StateString" property.
    static juce::Range<int> lv2StateLiteral (const juce::String& text)
    {
        // Returns the range between the two quotes after the property name, without the quotes
        // themselves. The encoded text contains no quote, so the next one ends it. An empty range
        // means that the property or a quote is missing.
        const int key = text.indexOf ("StateString>");
        if (key < 0)
            return {};
        const int open = text.indexOfChar (key, '"');
        if (open < 0)
            return {};
        const int close = text.indexOfChar (open + 1, '"');
        if (close < 0)
            return {};
        return { open + 1, close };
    }

    Format fmt;
    std::unique_ptr<juce::AudioPluginInstance> inst;
    // Not owned: the instance holds these parameters, and the pointers end with it.
    std::vector<juce::AudioProcessorParameter*> own;
    std::vector<int> declared[2];

    bool prepared = false;
    // The in-place process buffer, sized in prepare to the instance's channels and the largest
    // block.
    juce::AudioBuffer<float> work;
    // Position of each caller channel in work, rebuilt by each successful prepare.
    std::vector<int> inIndex, outIndex, sideIndex;
    juce::MidiBuffer midi;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

juce::String lv2PluginUri (const juce::File& bundle)
{
    // The subject of "a lv2:Plugin" in the manifest.
    const auto text = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    const int mark = text.indexOf ("a lv2:Plugin");
    if (mark < 0)
        return {};
    // Searches backwards from the mark for the nearest pair of angle brackets: "<urn:a:b> a
    // lv2:Plugin" gives urn:a:b.
    const int close = text.substring (0, mark).lastIndexOfChar ('>');
    const int open = close >= 0 ? text.substring (0, close).lastIndexOfChar ('<') : -1;
    return open >= 0 ? text.substring (open + 1, close) : juce::String();
}

std::unique_ptr<Plugin> loadHostedPlugin (const Bundle& bundle, juce::String& error)
{
    // An LV2 plug-in is looked up by its URI and a VST3 by its path, so only LV2 needs the
    // manifest.
    auto& format = formatFor (bundle.format);
    const auto identifier = bundle.format == Format::lv2 ? lv2PluginUri (bundle.path)
                                                         : bundle.path.getFullPathName();
    if (identifier.isEmpty())
    {
        error = "no plug-in URI in " + bundle.path.getFileName() + "/manifest.ttl";
        return nullptr;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = format.getName() + " host found no plug-in in " + identifier;
        return nullptr;
    }

    // Takes the first plug-in found in the bundle. The rate and block size are only starting
    // values, which prepare replaces.
    auto instance = format.createInstanceFromDescription (*found[0], 44100.0, 512, error);
    if (instance == nullptr)
    {
        // JUCE's own message is kept when there is one.
        if (error.isEmpty())
            error = "the " + format.getName() + " host could not create an instance";
        return nullptr;
    }
    return std::make_unique<HostedPlugin> (bundle.format, std::move (instance));
}
} // namespace vv

// The component layer's plug-in side: one copy is compiled into every
// component shared object, with the product's codes and factory name given by
// the build (VELK_COMPONENT_* definitions).

#include "velk_component.h"

#include "frame/PluginFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#ifndef VELK_COMPONENT_SUBTYPE
#error "VELK_COMPONENT_SUBTYPE (four-character code) must be defined by the build"
#endif
#ifndef VELK_COMPONENT_MANUFACTURER
#error "VELK_COMPONENT_MANUFACTURER (four-character code) must be defined by the build"
#endif
#ifndef VELK_COMPONENT_FACTORY
#error "VELK_COMPONENT_FACTORY (the product's factory name) must be defined by the build"
#endif

namespace juce
{
// Defined in juce_events (Linux message loop); not declared in its headers.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Both the widest bus setStreamFormat accepts and the length of the three channel index tables in
// Unit. Render indexes those tables by bus channel, so the limit and the table size have to stay
// the same number.
constexpr uint32_t kMaxChannels = 8;
// Rate and block size in force until the host sets its own. A host may therefore initialize
// without writing either property.
constexpr double kDefaultRate = 44100.0;
constexpr uint32_t kDefaultMaxFrames = 1024;
// Bounds one dispatch call when messages keep posting new ones.
constexpr int kMaxMessagesPerDispatch = 10000;

//==============================================================================
// JUCE's GUI and message manager live while any instance is open, on the
// thread that opened the first one.
int openInstances = 0;

// Call before anything from JUCE is created. Only the step from 0 to 1 starts JUCE. The count is a
// plain int, so opens and closes must not overlap on different threads.
void retainJuce()
{
    if (openInstances++ == 0)
        juce::initialiseJuce_GUI();
}

// Pairs with exactly one retainJuce. The last release shuts JUCE down, so the processor and editor
// of that instance must already be destroyed.
void releaseJuce()
{
    if (--openInstances == 0)
        juce::shutdownJuce_GUI();
}

// Asks for the message manager without creating one, because creating it here would tie it to
// whichever thread happened to ask. No manager means false.
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// Drains the queue without blocking: passing true makes the dispatch call return false once
// nothing is waiting, which ends the loop. Handlers may post new messages while it runs, hence the
// upper bound. Whatever is left at the bound waits for the next call.
void dispatchPending()
{
    for (int i = 0; i < kMaxMessagesPerDispatch && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
    // A Live switch's latency report waits for a timer tick otherwise.
    velk::PluginFrame::deliverPendingLatencyReports();
}

// Zero channels becomes a disabled bus, the reverse of defaultChannels, which reads a disabled bus
// as zero. A sidechain that is off thus survives the trip through the channel lists and back into
// a layout.
juce::AudioChannelSet channelSetFor (uint32_t numChannels)
{
    switch (numChannels)
    {
        case 0:  return juce::AudioChannelSet::disabled();
        case 1:  return juce::AudioChannelSet::mono();
        case 2:  return juce::AudioChannelSet::stereo();
        default: return juce::AudioChannelSet::canonicalChannelSet (static_cast<int> (numChannels));
    }
}

// Cuts text that is too long and still ends it with a null, so capacity must count the terminator.
void copyText (char* dest, size_t capacity, const juce::String& text)
{
    text.copyToUTF8 (dest, capacity);
}

//==============================================================================
class Unit
{
public:
    // Takes over the processor and notes how wide each of its buses is by default. These lists are
    // what the host edits through the stream format property; the processor itself sees them only
    // when initialize turns them into a layout.
    explicit Unit (std::unique_ptr<juce::AudioProcessor> p) : processor (std::move (p))
    {
        // The position in the list is both the JUCE bus index and the element number in property
        // calls. Element 0 is the main bus and input 1 the sidechain. Initialize and render read
        // element 0 on both sides, so the processor needs at least one bus each way.
        for (int i = 0; i < processor->getBusCount (true); ++i)
            inputChannels.push_back (defaultChannels (processor->getBus (true, i)));
        for (int i = 0; i < processor->getBusCount (false); ++i)
            outputChannels.push_back (defaultChannels (processor->getBus (false, i)));
    }

    ~Unit()
    {
        // The order matters: the editor holds a reference to the processor, and uninitialize calls
        // releaseResources on it, so the processor has to go last.
        editor.reset();
        uninitialize();
        processor.reset();
    }

    //==========================================================================
    VelkStatus initialize()
    {
        // A repeated call changes nothing. To apply a new format the host must uninitialize first.
        if (initialized)
            return velkNoErr;

        // Support is decided here for the whole layout, not while single buses are being set. On
        // refusal the unit stays uninitialized and the host can pick other formats and try again.
        const auto layout = layoutFor (inputChannels, outputChannels);
        // checkBusesLayoutSupported asks the processor's isBusesLayoutSupported.
        if (! processor->checkBusesLayoutSupported (layout) || ! processor->setBusesLayout (layout))
            return velkErrFormatNotSupported;

        // Rate and block size are stored in the processor first, so code in prepareToPlay that
        // asks the processor for them gets the new values.
        processor->setRateAndBufferSizeDetails (sampleRate, static_cast<int> (maxFrames));
        processor->prepareToPlay (sampleRate, static_cast<int> (maxFrames));

        // Read after setBusesLayout, since the totals follow from the layout just applied. They
        // cover all buses, the sidechain included.
        const int numIn = processor->getTotalNumInputChannels();
        const int numOut = processor->getTotalNumOutputChannels();
        // Input and output share one block, so it needs the larger of the two totals. Stereo main
        // plus stereo sidechain into stereo out gives max(4, 2) = 4 channels. At least one channel
        // is kept even if both totals are 0. Allocating here leaves render nothing to size.
        work.setSize (std::max (1, std::max (numIn, numOut)), static_cast<int> (maxFrames));
        work.clear();

        // Where each bus channel sits in the block the processor sees.
        for (uint32_t ch = 0; ch < kMaxChannels; ++ch)
        {
            // The positions depend on the layout: sidechain channel 0 sits at index 2 behind a
            // stereo main input but at 1 behind a mono one. Channels a bus does not have get -1,
            // and render never reaches those entries because it stops at the bus width.
            mainInIndex[ch] = ch < inputChannels[0] ? processor->getChannelIndexInProcessBlockBuffer (true, 0, (int) ch) : -1;
            mainOutIndex[ch] = ch < outputChannels[0] ? processor->getChannelIndexInProcessBlockBuffer (false, 0, (int) ch) : -1;
            sideIndex[ch] = hasSidechain() && ch < inputChannels[1]
                                ? processor->getChannelIndexInProcessBlockBuffer (true, 1, (int) ch) : -1;
        }

        // Set last, so a refusal or an exception in any step above leaves the unit uninitialized.
        initialized = true;
        return velkNoErr;
    }

    // Formats, frame limit and parameters are kept, so initialize can be called again straight
    // away. The result is velkNoErr even if nothing was initialized.
    VelkStatus uninitialize()
    {
        if (initialized)
        {
            // Cleared before the release, so the unit counts as uninitialized even if
            // releaseResources throws.
            initialized = false;
            processor->releaseResources();
        }
        return velkNoErr;
    }

    VelkStatus reset()
    {
        if (! initialized)
            return velkErrUninitialized;
        // Prepares again with the settings initialize used. The work buffer and the index tables
        // stay valid, because formats and frame limit cannot change while the unit is initialized.
        processor->prepareToPlay (sampleRate, static_cast<int> (maxFrames));
        processor->reset();
        return velkNoErr;
    }

    //==========================================================================
    VelkStatus render (uint32_t numFrames, const VelkBuffers* input, const VelkBuffers* sidechain,
                       const VelkBuffers* output)
    {
        if (! initialized)
            return velkErrUninitialized;
        // The work buffer holds maxFrames per channel, so a longer block would run past its end.
        // The host has to split it.
        if (numFrames > maxFrames)
            return velkErrTooManyFrames;
        // Main widths must equal the set formats exactly, since the copies below loop over the
        // host's counts and look up tables filled for those formats. A null channel array is
        // accepted only for a width of 0.
        if (input == nullptr || output == nullptr
            || input->numChannels != inputChannels[0] || output->numChannels != outputChannels[0]
            || (input->numChannels > 0 && input->channels == nullptr)
            || (output->numChannels > 0 && output->channels == nullptr))
            return velkErrFormatNotSupported;
        // Comes after the checks, so an empty block with bad buffers still reports the error.
        if (numFrames == 0)
            return velkNoErr;

        const int n = static_cast<int> (numFrames);
        const int numWork = work.getNumChannels();

        // Channels no input fills (outputs beyond the inputs, a sidechain the
        // host passed as NULL) start silent.
        for (int ch = 0; ch < numWork; ++ch)
            juce::FloatVectorOperations::clear (work.getWritePointer (ch), n);

        // All input, sidechain included, is copied into the work buffer before any output is
        // written. The host may therefore pass the same memory for input and output.
        for (uint32_t ch = 0; ch < input->numChannels; ++ch)
            juce::FloatVectorOperations::copy (work.getWritePointer (mainInIndex[ch]), input->channels[ch], n);

        // The sidechain is optional and its width may differ from the format, so only the shared
        // channels are copied. With a stereo format and a mono buffer, the second channel stays at
        // the silence written above; extra host channels are ignored.
        if (hasSidechain() && inputChannels[1] > 0 && sidechain != nullptr && sidechain->channels != nullptr)
            for (uint32_t ch = 0; ch < std::min (inputChannels[1], sidechain->numChannels); ++ch)
                juce::FloatVectorOperations::copy (work.getWritePointer (sideIndex[ch]), sidechain->channels[ch], n);

        // A view of the first n frames of the work buffer: refers to its
        // channels without allocating (JUCE keeps small pointer arrays inline).
        view.setDataToReferTo (work.getArrayOfWritePointers(), numWork, n);
        // The buffer is a member reused for each block. Clearing it keeps events the processor
        // left in it from turning up in the next block.
        midi.clear();
        processor->processBlock (view, midi);

        // Only the main output is handed back. The processor works in place, so the results are
        // read from the same block the input was copied into.
        for (uint32_t ch = 0; ch < output->numChannels; ++ch)
            juce::FloatVectorOperations::copy (output->channels[ch], work.getReadPointer (mainOutIndex[ch]), n);

        return velkNoErr;
    }

    //==========================================================================
    VelkStatus getParameter (uint32_t index, float* outValue) const
    {
        // Values cross the interface in the parameter's own units, while JUCE stores 0 to 1.
        // plainOf and normalisedOf convert between the two.
        auto* param = parameterAt (index);
        if (param == nullptr)
            return velkErrInvalidParameter;
        if (outValue == nullptr)
            return velkErrInvalidPropertyValue;
        *outValue = plainOf (*param, param->getValue());
        return velkNoErr;
    }

    VelkStatus setParameter (uint32_t index, float value)
    {
        auto* param = parameterAt (index);
        if (param == nullptr)
            return velkErrInvalidParameter;
        // NaN and infinities are stopped here, before they reach the range conversion and the
        // parameter's listeners.
        if (! std::isfinite (value))
            return velkErrInvalidPropertyValue;
        // Through the listeners: the tree's atomics that the audio thread
        // reads only move that way.
        param->setValueNotifyingHost (normalisedOf (*param, value));
        return velkNoErr;
    }

    //==========================================================================
    VelkStatus getPropertyInfo (VelkPropertyID id, VelkScope scope, uint32_t element,
                                uint32_t* outSize, int32_t* outWritable)
    {
        uint32_t size = 0;
        bool writable = false;

        // Settles scope and element first, so the switch can rely on both being valid for this
        // property.
        if (const auto status = checkAddress (id, scope, element); status != velkNoErr)
            return status;

        switch (id)
        {
            case velkPropLatency:               size = sizeof (double); break;
            // The size is found by actually saving the state, so it costs as much as a read. It
            // holds for this moment only; a later change may give a state of another length.
            case velkPropClassInfo:             size = static_cast<uint32_t> (saveState().getSize()); writable = true; break;
            // One 32-bit id per parameter, so 12 parameters give 48 bytes.
            case velkPropParameterList:         size = static_cast<uint32_t> (sizeof (uint32_t) * numParameters()); break;
            case velkPropParameterInfo:         size = sizeof (VelkParameterInfo); break;
            case velkPropParameterValueText:    size = sizeof (VelkParameterValueText); break;
            case velkPropStreamFormat:          size = sizeof (VelkStreamFormat); writable = true; break;
            case velkPropMaximumFramesPerSlice: size = sizeof (uint32_t); writable = true; break;
            case velkPropElementCount:          size = sizeof (uint32_t); break;
            case velkPropBusLayouts:            size = static_cast<uint32_t> (sizeof (VelkChannelPair) * supportedLayouts().size()); break;
            case velkPropEditorOpen:            size = sizeof (double); writable = true; break;
            case velkPropEditorSize:            size = sizeof (VelkEditorSize); break;
            case velkPropEditorTick:            size = sizeof (uint32_t); writable = true; break;
            // The data is a path of any length, so no fixed size can be given.
            case velkPropEditorSnapshot:        size = 0; writable = true; break;
            default:                            return velkErrInvalidProperty;
        }

        // Either result pointer may be null when the caller wants just the other one.
        if (outSize != nullptr)
            *outSize = size;
        if (outWritable != nullptr)
            *outWritable = writable ? 1 : 0;
        return velkNoErr;
    }

    VelkStatus getProperty (VelkPropertyID id, VelkScope scope, uint32_t element, void* outData, uint32_t* ioSize)
    {
        // The cases below use element without checking it again: parameterAt is dereferenced and
        // the channel list indexed directly. Both depend on this check having passed.
        if (const auto status = checkAddress (id, scope, element); status != velkNoErr)
            return status;
        if (ioSize == nullptr)
            return velkErrInvalidPropertyValue;

        switch (id)
        {
            case velkPropLatency:
            {
                // The processor counts latency in samples and the property is in seconds: 480
                // samples at 48000 Hz give 0.01. It uses the rate last set by the host, which is
                // never zero because setStreamFormat refuses that.
                const double seconds = processor->getLatencySamples() / sampleRate;
                return answer (outData, ioSize, &seconds, sizeof (seconds));
            }
            case velkPropClassInfo:
            {
                const auto state = saveState();
                return answer (outData, ioSize, state.getData(), state.getSize());
            }
            case velkPropParameterList:
            {
                const auto count = numParameters();
                const auto bytes = sizeof (uint32_t) * count;
                // The null source is never read: with no buffer or one that is too small, answer
                // returns before its copy. It only reports the needed size, with the usual status
                // for each of the two cases.
                if (outData == nullptr || *ioSize < bytes)
                    return answer (outData, ioSize, nullptr, bytes);
                // The ids are the indices 0 to count - 1, the same numbers getParameter,
                // setParameter and the element of the parameter properties take.
                auto* ids = static_cast<uint32_t*> (outData);
                for (size_t i = 0; i < count; ++i)
                    ids[i] = static_cast<uint32_t> (i);
                *ioSize = static_cast<uint32_t> (bytes);
                return velkNoErr;
            }
            case velkPropParameterInfo:
            {
                // Zeroed first, so a parameter without an ID of its own is reported with an empty
                // identifier.
                VelkParameterInfo info {};
                auto& param = *parameterAt (element);
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&param))
                    copyText (info.identifier, sizeof (info.identifier), withId->paramID);
                // The length asked of getName is in characters, one short of the field to leave
                // room for the null. copyText then bounds the bytes, which matters for names with
                // multi-byte characters.
                copyText (info.name, sizeof (info.name), param.getName (static_cast<int> (sizeof (info.name)) - 1));
                // The ends of the range come from converting 0 and 1, so a parameter that is not
                // ranged reports 0 to 1.
                info.minValue = plainOf (param, 0.0f);
                info.maxValue = plainOf (param, 1.0f);
                info.defaultValue = plainOf (param, param.getDefaultValue());
                return answer (outData, ioSize, &info, sizeof (info));
            }
            case velkPropParameterValueText:
            {
                // This property is read and written through one buffer: the caller fills in value
                // and gets text back. A buffer too small to hold the request is treated like a
                // null one, so the call returns velkNoErr with the needed size and no text.
                if (outData == nullptr || *ioSize < sizeof (VelkParameterValueText))
                    return answer (nullptr, ioSize, nullptr, sizeof (VelkParameterValueText));
                auto& param = *parameterAt (element);
                auto* request = static_cast<VelkParameterValueText*> (outData);
                // The text is for the value in the request, not the parameter's current setting,
                // and the parameter is left as it is. A host can thus label any point of the
                // range.
                const auto text = param.getText (normalisedOf (param, request->value),
                                                 static_cast<int> (sizeof (request->text)) - 1);
                copyText (request->text, sizeof (request->text), text);
                *ioSize = sizeof (VelkParameterValueText);
                return velkNoErr;
            }
            case velkPropStreamFormat:
            {
                const VelkStreamFormat format { sampleRate, channelsOf (scope)[element] };
                return answer (outData, ioSize, &format, sizeof (format));
            }
            case velkPropMaximumFramesPerSlice:
                return answer (outData, ioSize, &maxFrames, sizeof (maxFrames));
            case velkPropElementCount:
            {
                // The global scope has no bus list and counts as a single element. It has to be
                // sorted out here, because channelsOf would take it for the output side.
                const uint32_t count = scope == velkScopeGlobal ? 1u : static_cast<uint32_t> (channelsOf (scope).size());
                return answer (outData, ioSize, &count, sizeof (count));
            }
            case velkPropBusLayouts:
            {
                const auto layouts = supportedLayouts();
                return answer (outData, ioSize, layouts.data(), sizeof (VelkChannelPair) * layouts.size());
            }
            case velkPropEditorOpen:
            {
                // Reads 0 while no editor is open, matching the write side, where 0 closes it. The
                // stored scale outlives a closed editor, so it cannot be returned on its own.
                const double scale = editor != nullptr ? editorScale : 0.0;
                return answer (outData, ioSize, &scale, sizeof (scale));
            }
            case velkPropEditorSize:
            {
                // With no editor open, one is built just to be measured and is destroyed on
                // return, so asking for the size does not open the editor. The size is in unscaled
                // units; editorScale plays no part.
                std::unique_ptr<juce::AudioProcessorEditor> probe;
                auto* ed = editor.get();
                if (ed == nullptr)
                {
                    probe = createEditor();
                    ed = probe.get();
                }
                if (ed == nullptr)
                    return velkErrNoEditor;
                const VelkEditorSize size { static_cast<uint32_t> (ed->getWidth()),
                                            static_cast<uint32_t> (ed->getHeight()),
                                            ed->isResizable() ? 1u : 0u };
                return answer (outData, ioSize, &size, sizeof (size));
            }
            case velkPropEditorTick:
            case velkPropEditorSnapshot:
                return velkErrInvalidProperty;  // write-only
            default:
                return velkErrInvalidProperty;
        }
    }

    VelkStatus setProperty (VelkPropertyID id, VelkScope scope, uint32_t element, const void* inData, uint32_t inSize)
    {
        if (const auto status = checkAddress (id, scope, element); status != velkNoErr)
            return status;

        switch (id)
        {
            case velkPropClassInfo:
                // Null data is let through only with size 0, which hands the processor an empty
                // state.
                if (inData == nullptr && inSize > 0)
                    return velkErrInvalidPropertyValue;
                // JUCE takes the size as an int. Without the cap, a size above 0x7fffffff could
                // turn negative in the cast.
                processor->setStateInformation (inData, static_cast<int> (std::min<uint32_t> (inSize, 0x7fffffff)));
                return velkNoErr;

            case velkPropStreamFormat:
            {
                VelkStreamFormat format {};
                if (! read (inData, inSize, format))
                    return velkErrInvalidPropertyValue;
                return setStreamFormat (scope, element, format);
            }

            case velkPropMaximumFramesPerSlice:
            {
                uint32_t frames = 0;
                if (! read (inData, inSize, frames) || frames == 0)
                    return velkErrInvalidPropertyValue;
                // Writing the current value is accepted even while initialized. A real change is
                // not, because the work buffer was sized for the old limit and the processor
                // prepared with it.
                if (frames == maxFrames)
                    return velkNoErr;
                if (initialized)
                    return velkErrInitialized;
                maxFrames = frames;
                return velkNoErr;
            }

            case velkPropEditorOpen:
            {
                double scale = 0.0;
                // The scale must be finite and not negative. Zero passes on purpose, as it is the
                // request to close.
                if (! read (inData, inSize, scale) || ! std::isfinite (scale) || scale < 0.0)
                    return velkErrInvalidPropertyValue;
                if (scale == 0.0)
                {
                    // Closing when nothing is open is fine and also returns velkNoErr.
                    editor.reset();
                    return velkNoErr;
                }
                // An open editor is kept and only its scale changes, so its on-screen state is not
                // lost. If creation fails, the old scale is left alone.
                if (editor == nullptr)
                {
                    editor = createEditor();
                    if (editor == nullptr)
                        return velkErrNoEditor;
                }
                editorScale = scale;
                return velkNoErr;
            }

            case velkPropEditorTick:
            {
                uint32_t milliseconds = 0;
                if (! read (inData, inSize, milliseconds))
                    return velkErrInvalidPropertyValue;
                if (editor == nullptr)
                    return velkErrNoEditor;
                // Timers fire from JUCE's timer thread as messages: keep the
                // queue moving until the time has passed.
                const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
                // The body runs at least once, so a tick of 0 ms still drains the queue, without
                // sleeping. A longer tick drains, sleeps 1 ms and repeats until the time is up;
                // the call blocks for at least that long.
                do
                {
                    dispatchPending();
                    if (milliseconds > 0)
                        juce::Thread::sleep (1);
                } while (juce::Time::getMillisecondCounterHiRes() < end);
                // Picks up messages that arrived during the last sleep.
                dispatchPending();
                return velkNoErr;
            }

            case velkPropEditorSnapshot:
            {
                if (inData == nullptr || inSize == 0)
                    return velkErrInvalidPropertyValue;
                if (editor == nullptr)
                    return velkErrNoEditor;
                const auto* chars = static_cast<const char*> (inData);
                // The path may come with or without a terminator: it ends at the first null byte
                // or at inSize. Six bytes holding "a.png" and a null give a length of 5.
                const auto length = static_cast<size_t> (std::find (chars, chars + inSize, '\0') - chars);
                const auto path = juce::String::fromUTF8 (chars, static_cast<int> (length));
                // writeSnapshot uses the editor without a check of its own and relies on the one
                // above.
                return writeSnapshot (path);
            }

            // Known but read-only properties get their own error, to tell them apart from unknown
            // ones.
            case velkPropLatency:
            case velkPropParameterList:
            case velkPropParameterInfo:
            case velkPropParameterValueText:
            case velkPropElementCount:
            case velkPropBusLayouts:
            case velkPropEditorSize:
                return velkErrPropertyNotWritable;

            default:
                return velkErrInvalidProperty;
        }
    }

private:
    // A disabled bus counts as 0 channels, however wide it would be when enabled.
    static uint32_t defaultChannels (const juce::AudioProcessor::Bus* bus)
    {
        if (bus == nullptr || ! bus->isEnabled())
            return 0;
        return static_cast<uint32_t> (bus->getNumberOfChannels());
    }

    // Buses are added in list order, so list position and bus index agree. The lists must have an
    // entry for each of the processor's buses, including those that are off.
    static juce::AudioProcessor::BusesLayout layoutFor (const std::vector<uint32_t>& ins, const std::vector<uint32_t>& outs)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (auto n : ins)
            layout.inputBuses.add (channelSetFor (n));
        for (auto n : outs)
            layout.outputBuses.add (channelSetFor (n));
        return layout;
    }

    // On a linear range from -60 to 0, a normalised 0.5 comes out as -30. A parameter without a
    // range has no other unit, so its normalised value is passed on as it is.
    static float plainOf (const juce::AudioProcessorParameter& param, float normalised)
    {
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
            return ranged->convertFrom0to1 (normalised);
        return normalised;
    }

    // The reverse of plainOf. Without a range there is nothing to convert, and the value is only
    // held within 0 to 1.
    static float normalisedOf (const juce::AudioProcessorParameter& param, float plain)
    {
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
            return ranged->convertTo0to1 (plain);
        return juce::jlimit (0.0f, 1.0f, plain);
    }

    template <typename T>
    static bool read (const void* inData, uint32_t inSize, T& out)
    {
        // The size must match exactly; a longer buffer is refused as well. The bytes are then
        // copied rather than read through a cast pointer, since the host's data need not be
        // aligned for T.
        if (inData == nullptr || inSize != sizeof (T))
            return false;
        std::memcpy (&out, inData, sizeof (T));
        return true;
    }

    // The common ending for property reads. ioSize holds the buffer's capacity on entry and the
    // value's size on return, in all three outcomes.
    static VelkStatus answer (void* outData, uint32_t* ioSize, const void* src, size_t bytes)
    {
        // A null buffer is a size query and succeeds, whatever ioSize held before.
        if (outData == nullptr)
        {
            *ioSize = static_cast<uint32_t> (bytes);
            return velkNoErr;
        }
        // Nothing is copied in part. A double read into 4 bytes sets ioSize to 8 and returns the
        // error, so the caller can try again with enough room.
        if (*ioSize < bytes)
        {
            *ioSize = static_cast<uint32_t> (bytes);
            return velkErrInvalidPropertyValue;
        }
        // An empty state or layout list may come with a null source, which memcpy must not be
        // given even for 0 bytes.
        if (bytes > 0)
            std::memcpy (outData, src, bytes);
        *ioSize = static_cast<uint32_t> (bytes);
        return velkNoErr;
    }

    // Tells whether the bus exists, not whether it is on. Its width may be 0, which is why render
    // also checks inputChannels[1].
    bool hasSidechain() const noexcept { return inputChannels.size() > 1; }

    size_t numParameters() const { return static_cast<size_t> (processor->getParameters().size()); }

    juce::AudioProcessorParameter* parameterAt (uint32_t index) const
    {
        const auto& params = processor->getParameters();
        // Null marks an index past the end. The order is the processor's own parameter order, so
        // reordering parameters there changes the ids hosts see.
        return index < static_cast<uint32_t> (params.size()) ? params[static_cast<int> (index)] : nullptr;
    }

    std::vector<uint32_t>& channelsOf (VelkScope scope)
    {
        // Every scope but input lands on the outputs. Callers must have ruled out the global scope
        // beforehand.
        return scope == velkScopeInput ? inputChannels : outputChannels;
    }

    // Scope and element are checked before anything else, so every property
    // answers a bad address the same way.
    VelkStatus checkAddress (VelkPropertyID id, VelkScope scope, uint32_t element)
    {
        switch (id)
        {
            case velkPropStreamFormat:
                if (scope != velkScopeInput && scope != velkScopeOutput)
                    return velkErrInvalidScope;
                // Buses are counted for the given scope, so with a sidechain, input 1 is valid
                // while output 1 may not be.
                return element < channelsOf (scope).size() ? velkNoErr : velkErrInvalidElement;

            case velkPropElementCount:
                if (scope != velkScopeGlobal && scope != velkScopeInput && scope != velkScopeOutput)
                    return velkErrInvalidScope;
                // The element is not looked at here, because the question is about the scope as a
                // whole.
                return velkNoErr;

            case velkPropParameterInfo:
            case velkPropParameterValueText:
                if (scope != velkScopeGlobal)
                    return velkErrInvalidScope;
                return element < numParameters() ? velkNoErr : velkErrInvalidElement;

            case velkPropLatency:
            case velkPropClassInfo:
            case velkPropParameterList:
            case velkPropMaximumFramesPerSlice:
            case velkPropBusLayouts:
            case velkPropEditorOpen:
            case velkPropEditorSize:
            case velkPropEditorTick:
            case velkPropEditorSnapshot:
                if (scope != velkScopeGlobal)
                    return velkErrInvalidScope;
                return element == 0 ? velkNoErr : velkErrInvalidElement;

            default:
                return velkErrInvalidProperty;
        }
    }

    VelkStatus setStreamFormat (VelkScope scope, uint32_t element, const VelkStreamFormat& format)
    {
        // Only the main bus has to carry channels. A width of 0 on any other element turns that
        // bus off.
        const bool isMain = element == 0;
        if (! std::isfinite (format.sampleRate) || format.sampleRate <= 0.0
            || format.numChannels > kMaxChannels || (isMain && format.numChannels == 0))
            return velkErrFormatNotSupported;

        auto& channels = channelsOf (scope);
        // Repeating the current format succeeds even while initialized, so a host may set all
        // buses again without tearing down. Anything else has to wait for uninitialize.
        if (format.sampleRate == sampleRate && format.numChannels == channels[element])
            return velkNoErr;
        if (initialized)
            return velkErrInitialized;

        // There is one rate for the whole unit: setting it on one bus changes it for all of them.
        // The channel count applies to this bus alone. Whether the processor supports the
        // combination is left to initialize, so a host can go from mono to stereo one side at a
        // time.
        sampleRate = format.sampleRate;
        channels[element] = format.numChannels;
        return velkNoErr;
    }

    std::vector<VelkChannelPair> supportedLayouts() const
    {
        // Tries mono and stereo on each side of the main bus, four pairs in all, and lists those
        // the processor accepts, from 1 in, 1 out up to 2 in, 2 out.
        std::vector<VelkChannelPair> result;
        for (uint32_t in = 1; in <= 2; ++in)
        {
            for (uint32_t out = 1; out <= 2; ++out)
            {
                // Works on copies, so the formats the host has set stay untouched. The other buses
                // keep their current widths, which means the answer can depend on how the
                // sidechain is set.
                auto ins = inputChannels;
                auto outs = outputChannels;
                ins[0] = in;
                outs[0] = out;
                if (processor->checkBusesLayoutSupported (layoutFor (ins, outs)))
                    result.push_back ({ in, out });
            }
        }
        return result;
    }

    juce::MemoryBlock saveState() const
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        return state;
    }

    std::unique_ptr<juce::AudioProcessorEditor> createEditor()
    {
        if (! processor->hasEditor())
            return {};
        // The raw pointer from JUCE belongs to the caller, so it goes straight into a unique_ptr.
        // The result is null if the processor has no editor or could not make one.
        std::unique_ptr<juce::AudioProcessorEditor> ed (processor->createEditorIfNeeded());
        if (ed != nullptr)
            ed->setVisible (true);
        return ed;
    }

    VelkStatus writeSnapshot (const juce::String& path)
    {
        // A relative path is taken from the process's working directory; an absolute one is used
        // as given.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        // The scale enlarges the drawing, not the editor: a 600 by 400 editor at scale 2 gives an
        // image of 1200 by 800 pixels.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true,
                                                            static_cast<float> (editorScale));
        if (! image.isValid())
            return velkErrFailed;

        // JUCE's FileOutputStream continues at the end of an existing file, so without this the
        // new image would be added behind the old one.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        if (! stream.openedOk())
            return velkErrFailed;

        juce::PNGImageFormat png;
        if (! png.writeImageToStream (image, stream))
            return velkErrFailed;
        // Pushes buffered bytes out before the file's size is compared with the stream position.
        // Otherwise a complete image could look short.
        stream.flush();
        // A short write (a full disk) leaves the stream's status as it was.
        return stream.getStatus().wasOk() && file.getSize() == stream.getPosition() ? velkNoErr : velkErrFailed;
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // Takes effect only when a snapshot is drawn, and means something only while editor is set.
    double editorScale = 1.0;

    // The widths the host asked for, one entry per bus. The number of entries is fixed by the
    // constructor; the values change only while uninitialized.
    std::vector<uint32_t> inputChannels, outputChannels;
    double sampleRate = kDefaultRate;
    // The limit for a single render call as well as the block size the processor is prepared for.
    uint32_t maxFrames = kDefaultMaxFrames;
    bool initialized = false;

    // Render state, sized by initialize.
    juce::AudioBuffer<float> work;
    // Owns no samples: it points into work and is set anew for each block, so it must not be used
    // after work is resized.
    juce::AudioBuffer<float> view;
    juce::MidiBuffer midi;
    // Filled by initialize, with -1 for channels the bus does not have. They are only right for
    // the layout that was set at that moment.
    std::array<int, kMaxChannels> mainInIndex {}, mainOutIndex {}, sideIndex {};
};

//==============================================================================
// The record a factory hands out; the host's `self` points at it.
struct Record
{
    // Has to stay the first member. The host holds a pointer to this field, and the methods cast
    // it straight back to Record, which works only while both share one address.
    VelkPlugInInterface iface;
    // Null until openInstance succeeds. The record owns the unit, and closeInstance deletes it.
    Unit* unit;
};

// Null both for a null self and for a record that has not been opened, so guarded can refuse the
// two with one test.
Unit* unitOf (void* self)
{
    return self != nullptr ? static_cast<Record*> (self)->unit : nullptr;
}

// Nothing throws across the boundary: an exception becomes velkErrFailed.
template <typename Fn>
VelkStatus guarded (void* self, Fn&& fn)
{
    auto* unit = unitOf (self);
    if (unit == nullptr)
        return velkErrFailed;
    try
    {
        return fn (*unit);
    }
    catch (...)
    {
        return velkErrFailed;
    }
}

// Returns null if the product's createPluginFilter does, and openInstance treats that as a
// failure. JUCE must already be running.
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    // Recorded before construction, so the processor (and anything asking
    // PluginHostType) sees which wrapper it runs in.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_AudioUnit;
    // The AudioProcessor constructor picks this type up, so it has to be set before the filter is
    // created. It is put back to undefined afterwards, so processors made later elsewhere do not
    // take it over.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_AudioUnit);
    std::unique_ptr<juce::AudioProcessor> processor (::createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

VelkStatus openInstance (void* self)
{
    if (self == nullptr)
        return velkErrFailed;
    auto& record = *static_cast<Record*> (self);
    // Opening twice is harmless. It returns before retainJuce, so each open unit accounts for one
    // count and the single release in closeInstance balances it.
    if (record.unit != nullptr)
        return velkNoErr;

    // JUCE must be up before the processor is built, as its constructor may already use timers or
    // the message manager.
    retainJuce();
    try
    {
        auto processor = createProcessor();
        if (processor != nullptr)
        {
            record.unit = new Unit (std::move (processor));
            return velkNoErr;
        }
    }
    catch (...)
    {
    }
    // Reached when the factory returned null or something threw. This undoes the retain above; the
    // unit is still null, so the host may try again or just close the record.
    releaseJuce();
    return velkErrFailed;
}

VelkStatus closeInstance (void* self)
{
    if (self == nullptr)
        return velkErrFailed;
    auto* record = static_cast<Record*> (self);
    VelkStatus status = velkNoErr;
    // A record that was never opened, or failed to open, holds no count on JUCE and must not
    // release one.
    if (record->unit != nullptr)
    {
        try
        {
            delete record->unit;
        }
        catch (...)
        {
            status = velkErrFailed;
        }
        record->unit = nullptr;
        // Comes after the delete, because the editor and processor need JUCE while they are torn
        // down. It also runs when the delete threw, so the count stays right.
        releaseJuce();
    }
    // The record goes in every case, even when an error is returned. The host must not use self
    // again after this call.
    delete record;
    return status;
}

//==============================================================================
VelkStatus initializeMethod (void* self)
{
    // The functions from here to lookupMethod give the host plain function pointers. Each one only
    // passes its arguments to the matching Unit method through guarded, which also answers
    // velkErrFailed for an instance that is not open.
    return guarded (self, [] (Unit& u) { return u.initialize(); });
}

VelkStatus uninitializeMethod (void* self)
{
    return guarded (self, [] (Unit& u) { return u.uninitialize(); });
}

VelkStatus resetMethod (void* self)
{
    return guarded (self, [] (Unit& u) { return u.reset(); });
}

VelkStatus getPropertyInfoMethod (void* self, VelkPropertyID id, VelkScope scope, uint32_t element,
                                  uint32_t* outSize, int32_t* outWritable)
{
    return guarded (self, [&] (Unit& u) { return u.getPropertyInfo (id, scope, element, outSize, outWritable); });
}

VelkStatus getPropertyMethod (void* self, VelkPropertyID id, VelkScope scope, uint32_t element,
                              void* outData, uint32_t* ioSize)
{
    return guarded (self, [&] (Unit& u) { return u.getProperty (id, scope, element, outData, ioSize); });
}

VelkStatus setPropertyMethod (void* self, VelkPropertyID id, VelkScope scope, uint32_t element,
                              const void* inData, uint32_t inSize)
{
    return guarded (self, [&] (Unit& u) { return u.setProperty (id, scope, element, inData, inSize); });
}

VelkStatus getParameterMethod (void* self, uint32_t index, float* outValue)
{
    return guarded (self, [&] (Unit& u) { return u.getParameter (index, outValue); });
}

VelkStatus setParameterMethod (void* self, uint32_t index, float value)
{
    return guarded (self, [&] (Unit& u) { return u.setParameter (index, value); });
}

VelkStatus renderMethod (void* self, uint32_t numFrames, const VelkBuffers* input,
                         const VelkBuffers* sidechain, const VelkBuffers* output)
{
    return guarded (self, [&] (Unit& u) { return u.render (numFrames, input, sidechain, output); });
}

VelkStatus dispatchMessagesMethod (void* self)
{
    return guarded (self, [] (Unit&)
    {
        // JUCE's queue may be drained by one thread only: the message thread.
        if (! onMessageThread())
            return velkErrFailed;
        // Messages are shared by all open instances, so draining through one of them serves the
        // others too.
        dispatchPending();
        return velkNoErr;
    });
}

// Drops the function's type so that all methods fit one return type. The host must cast back to
// the exact signature before calling; nothing checks this at run time, so changing a parameter
// list here means changing the interface's declaration with it.
template <typename Proc>
VelkMethod method (Proc proc)
{
    return reinterpret_cast<VelkMethod> (proc);
}

// Open and close are missing here because the host calls them directly from the interface record.
// An unknown selector gives null, which lets a host test whether a method exists.
VelkMethod lookupMethod (int32_t selector)
{
    switch (selector)
    {
        case velkSelInitialize:       return method (&initializeMethod);
        case velkSelUninitialize:     return method (&uninitializeMethod);
        case velkSelReset:            return method (&resetMethod);
        case velkSelGetPropertyInfo:  return method (&getPropertyInfoMethod);
        case velkSelGetProperty:      return method (&getPropertyMethod);
        case velkSelSetProperty:      return method (&setPropertyMethod);
        case velkSelGetParameter:     return method (&getParameterMethod);
        case velkSelSetParameter:     return method (&setParameterMethod);
        case velkSelRender:           return method (&renderMethod);
        case velkSelDispatchMessages: return method (&dispatchMessagesMethod);
        default:                      return nullptr;
    }
}

// A null description matches anything. Otherwise type, subtype and manufacturer must all agree, or
// the caller gets null and nothing is created.
VelkPlugInInterface* createRecord (const VelkComponentDescription* description)
{
    if (description != nullptr
        && (description->type != VELK_TYPE_EFFECT
            || description->subtype != static_cast<uint32_t> (VELK_COMPONENT_SUBTYPE)
            || description->manufacturer != static_cast<uint32_t> (VELK_COMPONENT_MANUFACTURER)))
        return nullptr;

    // Only the small record is made here; JUCE and the processor wait for openInstance. The
    // nothrow form turns a lack of memory into a null result, so no exception crosses into the
    // host. The record lives until the host calls close.
    auto* record = new (std::nothrow) Record { { &openInstance, &closeInstance, &lookupMethod, nullptr }, nullptr };
    return record != nullptr ? &record->iface : nullptr;
}
} // namespace

// The two factories are the shared object's only exported symbols.
extern "C" __attribute__ ((visibility ("default")))
VelkPlugInInterface* VELK_COMPONENT_FACTORY (const VelkComponentDescription* description)
{
    return createRecord (description);
}

// The same factory under a fixed name, so it can be looked up without knowing the product's own
// factory name. Both names give equal, independent records.
extern "C" __attribute__ ((visibility ("default")))
VelkPlugInInterface* JuceAUFactory (const VelkComponentDescription* description)
{
    return createRecord (description);
}

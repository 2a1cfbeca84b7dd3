// The LV2 entry: every plug-in's processor behind LV2 control ports, audio
// ports, a latency port and the state extension, and its editor as an X11 UI
// embedded in the host's window.
//
// Threads: JUCE's message thread is a thread of the entry's own while no
// editor is open; while one is, it is the host's UI thread, driven by the UI's
// idle callback. run() only applies changed control ports, copies audio and
// calls processBlock.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2Layout.h"
#include "frame/PluginFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace velk::lv2
{
std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<juce::AudioProcessor> processor (::createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

namespace
{
constexpr int kDefaultBlock = 4096;
constexpr int kLargestBlock = 32768;

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return *f;
    return nullptr;
}

template <typename T>
T* featureData (const LV2_Feature* const* features, const char* uri)
{
    const auto* f = findFeature (features, uri);
    return f != nullptr ? static_cast<T*> (f->data) : nullptr;
}

// The block size to prepare: the host's maximum or nominal block length when
// it gives one through the options, else a default; longer blocks are
// processed in pieces of this size.
int preparedBlockSize (const LV2_Feature* const* features, const LV2_URID_Map* mapFeature)
{
    const auto* options = featureData<const LV2_Options_Option> (features, LV2_OPTIONS__options);
    if (options == nullptr || mapFeature == nullptr)
        return kDefaultBlock;

    const auto& map = *mapFeature;
    const auto maxKey = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto nominalKey = map.map (map.handle, LV2_BUF_SIZE__nominalBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    const auto longType = map.map (map.handle, LV2_ATOM__Long);
    int64_t found[2] = { 0, 0 };
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        const int slot = o->key == maxKey ? 0 : o->key == nominalKey ? 1 : -1;
        if (slot < 0 || o->value == nullptr)
            continue;
        if (o->type == intType && o->size == sizeof (int32_t))
            found[slot] = *static_cast<const int32_t*> (o->value);
        else if (o->type == longType && o->size == sizeof (int64_t))
            found[slot] = *static_cast<const int64_t*> (o->value);
    }
    const auto size = found[0] > 0 ? found[0] : found[1];
    return size > 0 ? static_cast<int> (std::min<int64_t> (size, kLargestBlock)) : kDefaultBlock;
}

uint32_t bitsOf (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

//==============================================================================
class Instance : private juce::AudioProcessorListener
{
public:
    Instance (std::unique_ptr<juce::AudioProcessor> p, uint32_t channels, double sampleRate, int blockSize,
              const LV2_URID_Map* map)
        : processor (std::move (p)),
          frame (dynamic_cast<velk::PluginFrame*> (processor.get())),
          params (processor->getParameters().begin(), processor->getParameters().end()),
          rate (sampleRate),
          block (blockSize),
          stringType (map != nullptr ? map->map (map->handle, LV2_ATOM__String) : 0),
          stateKey (map != nullptr ? map->map (map->handle, kStateKey) : 0)
    {
        ports.numParameters = static_cast<uint32_t> (params.size());
        ports.channels = channels;
        ports.sidechain = hasSidechain (*processor);

        controls.assign (params.size(), nullptr);
        seen.assign (params.size(), 0.0f);
        seenValid.assign (params.size(), 0);
        restored.assign (params.size(), 0.0f);
        audio.assign (ports.count() - ports.input (0), nullptr);
        changed = std::make_unique<std::atomic<bool>[]> (params.size());
        fromPort = std::make_unique<std::atomic<float>[]> (params.size());
        for (size_t i = 0; i < params.size(); ++i)
        {
            changed[i].store (false);
            fromPort[i].store (std::numeric_limits<float>::quiet_NaN());
        }

        const int numChannels = static_cast<int> (channels * (ports.sidechain ? 2 : 1));
        buffer.setSize (numChannels, block);
        processor->addListener (this);
    }

    ~Instance() override
    {
        processor->removeListener (this);
    }

    bool applyLayout()
    {
        return processor->setBusesLayout (layoutFor (*processor, ports.channels));
    }

    void connect (uint32_t port, void* data) noexcept
    {
        if (port < ports.numParameters)
            controls[port] = static_cast<const float*> (data);
        else if (port == ports.latency())
            latencyPort = static_cast<float*> (data);
        else if (port < ports.count())
            audio[port - ports.input (0)] = static_cast<float*> (data);
    }

    // Prepared here rather than at instantiation: a host restores the state
    // between the two, and the processor must start from the restored values.
    void activate()
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
        buffer.clear();
        latency.store (processor->getLatencySamples());
        active = true;
    }

    void deactivate()
    {
        if (active)
            processor->releaseResources();
        active = false;
    }

    void run (uint32_t numFrames) noexcept
    {
        applyControls();

        const auto channels = ports.channels;
        for (uint32_t done = 0; done < numFrames;)
        {
            const auto n = std::min<uint32_t> (numFrames - done, static_cast<uint32_t> (block));
            if (! active)
            {
                for (uint32_t c = 0; c < channels; ++c)
                    if (auto* out = audio[ports.output (c) - ports.input (0)])
                        std::fill (out + done, out + done + n, 0.0f);
                done += n;
                continue;
            }

            // The processor's buffer: main inputs, then the sidechain; an
            // unconnected port reads as silence.
            const auto copyIn = [&] (uint32_t port, int channel)
            {
                auto* dst = buffer.getWritePointer (channel);
                if (const float* src = audio[port - ports.input (0)])
                    std::memcpy (dst, src + done, n * sizeof (float));
                else
                    std::fill (dst, dst + n, 0.0f);
            };
            for (uint32_t c = 0; c < channels; ++c)
                copyIn (ports.input (c), static_cast<int> (c));
            if (ports.sidechain)
                for (uint32_t c = 0; c < channels; ++c)
                    copyIn (ports.side (c), static_cast<int> (channels + c));

            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                           static_cast<int> (n));
            midi.clear();
            processor->processBlock (view, midi);

            for (uint32_t c = 0; c < channels; ++c)
                if (auto* out = audio[ports.output (c) - ports.input (0)])
                    std::memcpy (out + done, buffer.getReadPointer (static_cast<int> (c)), n * sizeof (float));
            done += n;
        }

        // The path the blocks just took, not the report still on its way
        // through the message thread.
        if (latencyPort != nullptr)
            *latencyPort = static_cast<float> (frame != nullptr ? frame->latencyOfPath()
                                                                : latency.load (std::memory_order_relaxed));
    }

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        if (stateKey == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        juce::MemoryBlock blob;
        processor->getStateInformation (blob);
        const auto text = blob.toBase64Encoding();
        return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        if (stateKey == 0)
            return LV2_STATE_ERR_NO_FEATURE;
        size_t size = 0;
        uint32_t type = 0, flags = 0;
        const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != stringType)
            return LV2_STATE_ERR_BAD_TYPE;

        const auto length = static_cast<size_t> (std::find (data, data + size, '\0') - data);
        juce::MemoryBlock blob;
        if (blob.fromBase64Encoding (juce::String::fromUTF8 (data, static_cast<int> (length))))
            processor->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        // The ports still hold the values from before the restore: they must
        // not override the restored ones. A host may then write the values it
        // saved beside the blob, rounded by its own text format: those count
        // as the restored values too. Any other change of a port applies.
        for (size_t i = 0; i < params.size(); ++i)
        {
            restored[i] = plainValue (*params[i]);
            if (controls[i] != nullptr)
            {
                seen[i] = *controls[i];
                seenValid[i] = 1;
            }
        }
        justRestored = true;
        return LV2_STATE_SUCCESS;
    }

    juce::AudioProcessor& getProcessor() noexcept { return *processor; }

    // Message thread: hands every parameter changed other than through its
    // port (the editor, a restored state) to `write` as its plain value.
    template <typename Write>
    void takeChangedParameters (Write&& write)
    {
        for (size_t i = 0; i < params.size(); ++i)
            if (changed[i].exchange (false))
                write (static_cast<uint32_t> (i), plainValue (*params[i]));
    }

private:
    static float plainValue (const juce::AudioProcessorParameter& param)
    {
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
            return ranged->convertFrom0to1 (param.getValue());
        return param.getValue();
    }

    // A port applies when its value differs from the one last seen; the first
    // run applies every connected port.
    void applyControls() noexcept
    {
        const bool afterRestore = justRestored;
        justRestored = false;
        for (size_t i = 0; i < params.size(); ++i)
        {
            const float* port = controls[i];
            if (port == nullptr)
                continue;
            const float v = *port;
            if (seenValid[i] != 0 && bitsOf (v) == bitsOf (seen[i]))
                continue;
            seen[i] = v;
            seenValid[i] = 1;
            if (afterRestore && isRestoredValue (*params[i], v, restored[i]))
                continue;
            if (std::isfinite (v))
                applyPlain (i, v);
        }
    }

    // Within a millionth of the parameter's range of the restored value.
    static bool isRestoredValue (const juce::AudioProcessorParameter& param, float v, float restoredValue) noexcept
    {
        float span = 1.0f;
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&param))
            span = ranged->getNormalisableRange().end - ranged->getNormalisableRange().start;
        return std::abs (v - restoredValue) <= 1.0e-6f * span;
    }

    void applyPlain (size_t index, float plain) noexcept
    {
        auto& param = *params[index];
        float normalised = plain;
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&param))
        {
            const auto& range = ranged->getNormalisableRange();
            const float clamped = juce::jlimit (range.start, range.end, plain);
            if (clamped == ranged->convertFrom0to1 (param.getValue()))
                return;
            normalised = ranged->convertTo0to1 (clamped);
        }
        normalised = juce::jlimit (0.0f, 1.0f, normalised);
        if (normalised == param.getValue())
            return;
        // The listeners (the tree's atomics, the editor) learn of it; the
        // host, whose port it came from, is not told again.
        fromPort[index].store (normalised);
        param.setValue (normalised);
        param.sendValueChangedMessageToListeners (normalised);
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (juce::isPositiveAndBelow (index, static_cast<int> (params.size()))
            && value != fromPort[static_cast<size_t> (index)].load())
            changed[static_cast<size_t> (index)].store (true);
    }

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            latency.store (p->getLatencySamples());
    }

    std::unique_ptr<juce::AudioProcessor> processor;
    velk::PluginFrame* frame;  // the processor, when it is one
    std::vector<juce::AudioProcessorParameter*> params;
    PortMap ports;
    double rate;
    int block;
    LV2_URID stringType, stateKey;

    std::vector<const float*> controls;
    std::vector<float> seen;
    std::vector<char> seenValid;
    std::vector<float> restored;     // plain values a restore left
    bool justRestored = false;       // until the first run after it
    std::vector<float*> audio;  // inputs, outputs, sidechain, from input (0) on
    float* latencyPort = nullptr;
    std::unique_ptr<std::atomic<bool>[]> changed;   // to be written to the host
    std::unique_ptr<std::atomic<float>[]> fromPort; // the last value a port set

    std::atomic<int> latency { 0 };
    bool active = false;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// What an instantiated plug-in owns besides its processor: JUCE itself and
// its message thread, set up before the processor and torn down after it.
struct Handle
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<Instance> instance;
};

Instance* instanceOf (LV2_Handle h) { return static_cast<Handle*> (h)->instance.get(); }

template <size_t variant>
LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    // urid:map is needed for the state alone: a host without it (lv2apply)
    // still runs the plug-in.
    const auto* map = featureData<const LV2_URID_Map> (features, LV2_URID__map);
    if (! (rate > 0.0))
        return nullptr;
    try
    {
        auto handle = std::make_unique<Handle>();
        auto processor = createProcessor();
        if (processor == nullptr)
            return nullptr;
        handle->instance = std::make_unique<Instance> (std::move (processor), kVariants[variant].channels, rate,
                                                       preparedBlockSize (features, map), map);
        if (! handle->instance->applyLayout())
            return nullptr;
        return handle.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

void connectPort (LV2_Handle h, uint32_t port, void* data) { instanceOf (h)->connect (port, data); }
void activate (LV2_Handle h) { instanceOf (h)->activate(); }
void run (LV2_Handle h, uint32_t n) { instanceOf (h)->run (n); }
void deactivate (LV2_Handle h) { instanceOf (h)->deactivate(); }

void cleanup (LV2_Handle h)
{
    auto* handle = static_cast<Handle*> (h);
    handle->instance->deactivate();
    handle->instance.reset();
    delete handle;
}

LV2_State_Status saveState (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t,
                            const LV2_Feature* const*)
{
    try
    {
        return instanceOf (h)->save (store, sh);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t,
                               const LV2_Feature* const*)
{
    try
    {
        return instanceOf (h)->restore (retrieve, sh);
    }
    catch (...)
    {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { &saveState, &restoreState };
    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor kDescriptors[] = {
    { kVariants[0].uri, &instantiate<0>, &connectPort, &activate, &run, &deactivate, &cleanup, &extensionData },
    { kVariants[1].uri, &instantiate<1>, &connectPort, &activate, &run, &deactivate, &cleanup, &extensionData },
};

//==============================================================================
// The editor inside the host's window. Its parameter changes reach the host
// through the write function, flushed from idle on the host's UI thread, and
// its gestures (a knob grabbed, then let go) through the host's touch
// function when the host offers one.
class Ui : public juce::Component,
           private juce::ComponentListener,
           private juce::FocusChangeListener,
           private juce::AudioProcessorListener
{
public:
    Ui (Instance& inst, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
        const LV2UI_Resize* hostResizeIn, const LV2UI_Touch* hostTouchIn)
        : instance (inst), write (writeIn), controller (controllerIn), hostResize (hostResizeIn),
          hostTouch (hostTouchIn != nullptr && hostTouchIn->touch != nullptr ? hostTouchIn : nullptr)
    {
        auto& processor = instance.getProcessor();
        editor.reset (processor.createEditorIfNeeded());
        if (editor == nullptr)
            return;
        if (hostTouch != nullptr)
            processor.addListener (this);

        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        addToDesktop (0, parent);
        takeKeys (false);
        editor->addComponentListener (this);
        juce::Desktop::getInstance().addFocusChangeListener (this);
        setVisible (true);
        requestHostSize();
    }

    ~Ui() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        instance.getProcessor().removeListener (this);
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);
            instance.getProcessor().editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    bool isValid() const noexcept { return editor != nullptr; }

    int idle()
    {
        loop->processPendingEvents();
        if (hostTouch == nullptr)
        {
            instance.takeChangedParameters ([this] (uint32_t port, float value) { writePort (port, value); });
            return 0;
        }

        // A grabbed port's value goes to the host after its grab and before
        // its release.
        {
            const juce::SpinLock::ScopedLockType lock (gestureLock);
            std::swap (gestures, takenGestures);
        }
        pending.clear();
        instance.takeChangedParameters ([this] (uint32_t port, float value) { pending.push_back ({ port, value }); });
        const auto flush = [this] (uint32_t port)
        {
            for (auto& p : pending)
                if (p.port == port)
                {
                    writePort (p.port, p.value);
                    p.port = kWritten;
                }
        };
        for (const auto& g : takenGestures)
        {
            if (! g.grabbed)
                flush (g.port);
            hostTouch->touch (hostTouch->handle, g.port, g.grabbed);
            if (g.grabbed)
                flush (g.port);
        }
        takenGestures.clear();
        for (const auto& p : pending)
            if (p.port != kWritten)
                writePort (p.port, p.value);
        return 0;
    }

    // The host resizes its window.
    int resizeTo (int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
        setSize (width, height);
        return 0;
    }

    void resized() override
    {
        if (editor != nullptr)
        {
            const juce::ScopedValueSetter<bool> fromHost (hostResizing, true);
            editor->setBoundsConstrained (getLocalBounds());
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    struct Gesture
    {
        uint32_t port;
        bool grabbed;
    };

    struct PortValue
    {
        uint32_t port;
        float value;
    };

    static constexpr uint32_t kWritten = std::numeric_limits<uint32_t>::max();

    void writePort (uint32_t port, float value) { write (controller, port, sizeof (float), 0, &value); }

    // The editor's gestures, on the message thread; the control ports come
    // first, so a parameter's index is its port.
    void addGesture (int index, bool grabbed)
    {
        if (index < 0)
            return;
        const juce::SpinLock::ScopedLockType lock (gestureLock);
        gestures.push_back ({ static_cast<uint32_t> (index), grabbed });
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { addGesture (index, true); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { addGesture (index, false); }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! hostResizing)
            requestHostSize();
    }

    void requestHostSize()
    {
        if (editor == nullptr)
            return;
        const int w = editor->getWidth(), h = editor->getHeight();
        setSize (w, h);
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize (hostResize->handle, w, h);
    }

    // Keys go to the host unless a text box of the editor is being edited:
    // a window that does not ask for key events lets X pass them to its parent.
    void globalFocusChanged (juce::Component* focused) override
    {
        takeKeys (focused != nullptr && isParentOf (focused) && dynamic_cast<juce::TextEditor*> (focused) != nullptr);
    }

    void takeKeys (bool wanted)
    {
        const auto window = reinterpret_cast<::Window> (getWindowHandle());
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        if (window == 0 || display == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x = juce::X11Symbols::getInstance();
        XWindowAttributes attributes {};
        if (x->xGetWindowAttributes (display, window, &attributes) == 0)
            return;
        const long keys = KeyPressMask | KeyReleaseMask;
        x->xSelectInput (display, window, wanted ? (attributes.your_event_mask | keys)
                                                 : (attributes.your_event_mask & ~keys));
    }

    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
    Instance& instance;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2UI_Touch* hostTouch;
    juce::SpinLock gestureLock;
    std::vector<Gesture> gestures, takenGestures;
    std::vector<PortValue> pending;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool hostResizing = false;
};

LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                            LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = featureData<void> (features, LV2_INSTANCE_ACCESS_URI);
    auto* parent = featureData<void> (features, LV2_UI__parent);
    if (plugin == nullptr || parent == nullptr || write == nullptr)
        return nullptr;
    try
    {
        // Makes this thread JUCE's message thread before anything else.
        juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
        auto ui = std::make_unique<Ui> (*instanceOf (plugin), write, controller, parent,
                                        featureData<const LV2UI_Resize> (features, LV2_UI__resize),
                                        featureData<const LV2UI_Touch> (features, LV2_UI__touch));
        if (! ui->isValid())
            return nullptr;
        *widget = reinterpret_cast<LV2UI_Widget> (ui->getWindowHandle());
        return ui.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

void cleanupUi (LV2UI_Handle ui)
{
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> loop;
    delete static_cast<Ui*> (ui);
}

// The editor listens to the processor itself; port values reach it through
// the processor's parameters at the next run.
void portEvent (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {}

int uiIdle (LV2UI_Handle ui) { return static_cast<Ui*> (ui)->idle(); }

int uiResize (LV2UI_Feature_Handle ui, int width, int height)
{
    return static_cast<Ui*> (ui)->resizeTo (width, height);
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { &uiIdle };
    static const LV2UI_Resize resize { nullptr, &uiResize };
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    return nullptr;
}

const LV2UI_Descriptor kUiDescriptor { kUiUri, &instantiateUi, &cleanupUi, &portEvent, &uiExtensionData };
} // namespace
} // namespace velk::lv2

extern "C" __attribute__ ((visibility ("default"))) const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index < std::size (velk::lv2::kDescriptors) ? &velk::lv2::kDescriptors[index] : nullptr;
}

extern "C" __attribute__ ((visibility ("default"))) const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &velk::lv2::kUiDescriptor : nullptr;
}

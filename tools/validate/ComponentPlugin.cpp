/*
 * Turns a component bundle on disk into a Plugin the checks can drive. The loader reads the
 * registration file, opens the shared object, calls the named factory and hands the opened unit to
 * the adapter class, which owns it from then on. The adapter looks up function pointers by
 * selector and sends its work through them: properties for formats, texts, state and editor,
 * direct calls for parameters and audio. Callers see normalised values from 0 to 1 while the unit
 * holds plain ones, so the stored ranges stand between the two. Formats are set only while the
 * unit is uninitialised, and process needs a successful prepare before it.
 */
#include "ComponentPlugin.h"

#include "velk_component.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <dlfcn.h>
#include <map>

namespace vv
{
namespace
{
// The value of <key>name</key><string>value</string> in a registration file.
juce::String plistString (const juce::String& text, const juce::String& key)
{
    // The search starts at the key and takes the first string element after it. A missing key or
    // an unclosed element gives an empty result, which the loader treats as absent.
    const auto tag = "<key>" + key + "</key>";
    const int at = text.indexOf (tag);
    if (at < 0)
        return {};
    const int open = text.indexOf (at, "<string>");
    const int close = open >= 0 ? text.indexOf (open, "</string>") : -1;
    if (close < 0)
        return {};
    // The 8 is the length of the opening string tag. The ampersand entity is decoded last: done
    // first, it would turn "&amp;lt;" into "&lt;" and then into "<", one decoding too many.
    return text.substring (open + 8, close)
        .replace ("&lt;", "<").replace ("&gt;", ">").replace ("&amp;", "&");
}

// Shared objects stay loaded for the life of the process: JUCE inside them
// does not expect to be unloaded and loaded again.
void* openLibrary (const juce::File& file, juce::String& error)
{
    // Keyed by full path, so a second load of the same bundle gets the handle of the first.
    // Failures are not stored and are tried again on the next call.
    static std::map<juce::String, void*> loaded;
    const auto path = file.getFullPathName();
    if (auto it = loaded.find (path); it != loaded.end())
        return it->second;
    // RTLD_NOW resolves all functions here, so a missing one fails the load and not a later
    // render. RTLD_LOCAL keeps the object's symbols from being used to resolve those of objects
    // loaded afterwards.
    void* handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = "dlopen: " + juce::String (dlerror());
        return nullptr;
    }
    loaded[path] = handle;
    return handle;
}

// Adapts one opened unit to the Plugin interface. Parameter indices, the entries of ranges and
// those of params run in step, and each index is also passed to the unit as the parameter's
// number.
class ComponentPlugin final : public Plugin
{
public:
    ComponentPlugin (VelkPlugInInterface* u, juce::String product) : unit (u), productName (std::move (product))
    {
        // The pointers come first because the queries below already go through getPropertyFn.
        initializeFn = method<VelkInitializeProc> (velkSelInitialize);
        uninitializeFn = method<VelkUninitializeProc> (velkSelUninitialize);
        getPropertyFn = method<VelkGetPropertyProc> (velkSelGetProperty);
        setPropertyFn = method<VelkSetPropertyProc> (velkSelSetProperty);
        getParameterFn = method<VelkGetParameterProc> (velkSelGetParameter);
        setParameterFn = method<VelkSetParameterProc> (velkSelSetParameter);
        renderFn = method<VelkRenderProc> (velkSelRender);
        dispatchFn = method<VelkDispatchMessagesProc> (velkSelDispatchMessages);

        // Index 0 of declared is input and 1 is output, as numBuses and defaultChannels expect.
        // The counts are taken before any prepare changes the formats, so they stay the plug-in's
        // own defaults.
        for (int dir = 0; dir < 2; ++dir)
        {
            const VelkScope scope = dir == 0 ? velkScopeInput : velkScopeOutput;
            uint32_t count = 0;
            getValue (velkPropElementCount, scope, 0, count);
            for (uint32_t e = 0; e < count; ++e)
            {
                VelkStreamFormat format {};
                getValue (velkPropStreamFormat, scope, e, format);
                declared[dir].push_back ((int) format.numChannels);
            }
        }

        // A null data pointer asks for the size in bytes only: 12 bytes mean three parameters. The
        // list itself is not read; parameters are addressed by position from 0 up.
        uint32_t listSize = 0;
        getPropertyFn (unit, velkPropParameterList, velkScopeGlobal, 0, nullptr, &listSize);
        for (uint32_t i = 0; i < listSize / sizeof (uint32_t); ++i)
        {
            VelkParameterInfo info {};
            getValue (velkPropParameterInfo, velkScopeGlobal, i, info);
            // The range must be stored before normalise runs, since that reads ranges at this same
            // index.
            ranges.push_back ({ info.minValue, info.maxValue });
            ParamInfo p;
            p.name = juce::String::fromUTF8 (info.name);
            p.defaultValue = normalise ((int) i, info.defaultValue);
            params.push_back (p);
        }
        // The layer gives ranges only: a parameter whose texts do not change
        // within each whole step is a switch or a selector.
        for (int i = 0; i < numParams(); ++i)
        {
            const auto [lo, hi] = ranges[(size_t) i];
            const float span = hi - lo;
            // Only whole-numbered ranges at most 32 wide can be steps: 0 to 3 goes on to the text
            // test, 0 to 0.5 does not. The limit also bounds the number of text queries per
            // parameter.
            if (span <= 0.0f || span > 32.0f || span != std::floor (span) || lo != std::floor (lo))
                continue;
            bool stepped = true;
            // For 0 to 3 this compares the texts at 0 and 0.3, 1 and 1.3, 2 and 2.3. The top value
            // is left out because 3.3 would lie outside the range. One differing pair makes the
            // parameter continuous.
            for (float v = lo; v < hi && stepped; v += 1.0f)
                stepped = plainText (i, v) == plainText (i, v + 0.3f);
            if (stepped)
            {
                // Both ends count as steps: 0 to 3 has four, and 0 to 1 has two and is taken as a
                // switch.
                params[(size_t) i].numSteps = (int) span + 1;
                params[(size_t) i].isBool = span == 1.0f;
            }
        }
        current = defaultLayout();
    }

    // The editor is closed through a property call, so it has to go while the unit is still open.
    // Nothing may use the unit after close; its library stays loaded.
    ~ComponentPlugin() override
    {
        closeEditor();
        uninitializeFn (unit);
        unit->close (unit);
    }

    Format format() const override { return Format::component; }
    juce::String name() const override { return productName; }

    int numBuses (bool input) const override { return (int) declared[input ? 0 : 1].size(); }

    juce::String busName (bool input, int bus) const override
    {
        // The layer has no bus names: name them by role.
        return input ? (bus == 0 ? "main in" : "sidechain") : "main out";
    }

    int defaultChannels (bool input, int bus) const override { return declared[input ? 0 : 1][(size_t) bus]; }

    // Finds out by really initialising the unit, with the rate and block size of the last
    // successful prepare. Whatever the answer, the unit ends up uninitialised, so prepare has to
    // run again before process.
    bool supportsLayout (const Layout& l) override
    {
        const bool ok = applyFormats (l, rate, blockMax) && initializeFn (unit) == velkNoErr;
        uninitializeFn (unit);
        prepared = false;
        return ok;
    }

    bool prepare (const Layout& l, double sampleRate, int maxBlockSize) override
    {
        // The layout, rate and block size are stored only after the unit has accepted them. After
        // a failure they still describe the previous setup, but prepared is false.
        release();
        if (! applyFormats (l, sampleRate, maxBlockSize) || initializeFn (unit) != velkNoErr)
            return false;
        current = l;
        rate = sampleRate;
        blockMax = maxBlockSize;
        prepared = true;
        return true;
    }

    void release() override
    {
        if (prepared)
        {
            uninitializeFn (unit);
            prepared = false;
        }
    }

    // The channel counts come from the prepared layout, so each pointer array needs at least that
    // many entries. The unit was told blockMax as its largest slice, and n must not exceed it.
    void process (const float* const* in, const float* const* side, float* const* out, int n) override
    {
        // The casts are there because VelkBuffers takes pointers to writable samples, for inputs
        // as well as for outputs.
        const VelkBuffers input { (uint32_t) current.in, const_cast<float* const*> (in) };
        const VelkBuffers sidechain { (uint32_t) current.side, const_cast<float* const*> (side) };
        const VelkBuffers output { (uint32_t) current.out, out };
        const auto status = renderFn (unit, (uint32_t) n, &input, side != nullptr && current.side > 0 ? &sidechain : nullptr, &output);
        // A refused render leaves the output as it was: mark it, so every
        // check sees the failure as non-finite output.
        if (status != velkNoErr)
            for (int c = 0; c < current.out; ++c)
                std::fill (out[c], out[c] + n, std::numeric_limits<float>::quiet_NaN());
    }

    float getParam (int index) override
    {
        float plain = 0.0f;
        getParameterFn (unit, (uint32_t) index, &plain);
        return normalise (index, plain);
    }

    void setParam (int index, float normalised) override
    {
        setParameterFn (unit, (uint32_t) index, plainOf (index, normalised));
    }

    juce::String paramText (int index, float normalised) override
    {
        return plainText (index, plainOf (index, normalised));
    }

    int latency() override
    {
        double seconds = 0.0;
        getValue (velkPropLatency, velkScopeGlobal, 0, seconds);
        // The unit reports seconds: 0.01 at 48000 Hz gives 480 samples. Rounding keeps a product
        // that lands just under a whole number from losing a sample.
        return (int) std::lround (seconds * rate);
    }

    void idle (int milliseconds) override
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        // The body runs before the clock is checked, so idle (0) still dispatches once. The sleep
        // keeps longer waits from spinning.
        do
        {
            dispatchFn (unit);
            dispatchOwnMessages();
            if (milliseconds > 0)
                juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounterHiRes() < end);
    }

    juce::MemoryBlock saveRaw() override
    {
        // Two calls: the first, without a buffer, gets the size, the second fills the block. The
        // second may write back a smaller size, and the block is cut to it.
        uint32_t size = 0;
        getPropertyFn (unit, velkPropClassInfo, velkScopeGlobal, 0, nullptr, &size);
        juce::MemoryBlock block (size);
        if (size > 0)
        {
            getPropertyFn (unit, velkPropClassInfo, velkScopeGlobal, 0, block.getData(), &size);
            block.setSize (size);
        }
        return block;
    }

    void restoreRaw (const void* data, size_t size) override
    {
        // An empty state is passed as a null pointer with size 0, whatever pointer the caller
        // gave.
        setPropertyFn (unit, velkPropClassInfo, velkScopeGlobal, 0, size > 0 ? data : nullptr, (uint32_t) size);
    }

    // The unit has no host wrapper around its state, so the host form and the raw form are the
    // same bytes.
    juce::MemoryBlock saveHost() override { return saveRaw(); }
    void restoreHost (const juce::MemoryBlock& state) override { restoreRaw (state.getData(), state.getSize()); }

    // The property holds the editor's scale as a double: 1.0 opens it at normal size and 0.0
    // closes it.
    bool openEditor() override { return setValue (velkPropEditorOpen, 1.0); }

    bool editorResizable()
    {
        VelkEditorSize size {};
        return getValue (velkPropEditorSize, velkScopeGlobal, 0, size) && size.resizable != 0;
    }

    // The layer's editor is headless: a resizable one is scaled instead.
    bool resizeEditor (float factor) override
    {
        if (! editorResizable())
            return false;
        // The new scale builds on the current one, so two calls with 1.5 lead from 1.0 to 2.25. A
        // closed editor reads as 0, and the product leaves it closed.
        double scale = 0.0;
        getValue (velkPropEditorOpen, velkScopeGlobal, 0, scale);
        return setValue (velkPropEditorOpen, scale * factor);
    }

    void closeEditor() override { setValue (velkPropEditorOpen, 0.0); }

private:
    template <typename Proc>
    Proc method (int32_t selector) const
    {
        return reinterpret_cast<Proc> (unit->lookup (selector));
    }

    // The size passed is that of T, so the variable must have exactly the property's type. Callers
    // that ignore the result preset the variable to the value they want after a failure.
    template <typename T>
    bool getValue (VelkPropertyID id, VelkScope scope, uint32_t element, T& out)
    {
        uint32_t size = sizeof (T);
        return getPropertyFn (unit, id, scope, element, &out, &size) == velkNoErr;
    }

    // T is deduced from the argument and decides how many bytes are sent: 1.0 sends a double,
    // while a plain 1 would send an int.
    template <typename T>
    bool setValue (VelkPropertyID id, const T& value, VelkScope scope = velkScopeGlobal, uint32_t element = 0)
    {
        return setPropertyFn (unit, id, scope, element, &value, sizeof (T)) == velkNoErr;
    }

    // Uninitialises first, since the formats are set between two initialisations, and leaves
    // initialising to the caller. The chain stops at the first refused property, so a false result
    // can leave some of the formats changed.
    bool applyFormats (const Layout& l, double sampleRate, int maxBlockSize)
    {
        uninitializeFn (unit);
        prepared = false;
        if (l.in <= 0 || l.out <= 0)
            return false;
        const auto frames = (uint32_t) maxBlockSize;
        bool ok = setValue (velkPropMaximumFramesPerSlice, frames);
        ok = ok && setValue (velkPropStreamFormat, VelkStreamFormat { sampleRate, (uint32_t) l.in }, velkScopeInput, 0);
        ok = ok && setValue (velkPropStreamFormat, VelkStreamFormat { sampleRate, (uint32_t) l.out }, velkScopeOutput, 0);
        // With a sidechain the second input element is set even for zero channels, which
        // overwrites the count of an earlier layout. Without one, a layout that asks for side
        // channels is refused.
        if (hasSidechain())
            ok = ok && setValue (velkPropStreamFormat, VelkStreamFormat { sampleRate, (uint32_t) l.side }, velkScopeInput, 1);
        else if (l.side > 0)
            return false;
        return ok;
    }

    float normalise (int index, float plain) const
    {
        // In a range of -60 to 12, plain -24 becomes 36 / 72 = 0.5. An empty range gives 0 and
        // avoids the division by zero.
        const auto [lo, hi] = ranges[(size_t) index];
        return hi > lo ? juce::jlimit (0.0f, 1.0f, (plain - lo) / (hi - lo)) : 0.0f;
    }

    // The inverse of normalise: 0.25 in a range of 0 to 8 gives 2. It does not round to steps, so
    // 0.4 on a selector from 0 to 3 gives 1.2.
    float plainOf (int index, float normalised) const
    {
        const auto [lo, hi] = ranges[(size_t) index];
        return lo + juce::jlimit (0.0f, 1.0f, normalised) * (hi - lo);
    }

    juce::String plainText (int index, float plain)
    {
        // One structure serves both ways: the value goes in and the unit writes the text beside
        // it. A refused query gives an empty text.
        VelkParameterValueText request {};
        request.value = plain;
        uint32_t size = sizeof (request);
        if (getPropertyFn (unit, velkPropParameterValueText, velkScopeGlobal, (uint32_t) index, &request, &size) != velkNoErr)
            return {};
        return juce::String::fromUTF8 (request.text);
    }

    // Owned: handed over opened by the loader and closed in the destructor.
    VelkPlugInInterface* unit;
    juce::String productName;
    VelkInitializeProc initializeFn = nullptr;
    VelkUninitializeProc uninitializeFn = nullptr;
    VelkGetPropertyProc getPropertyFn = nullptr;
    VelkSetPropertyProc setPropertyFn = nullptr;
    VelkGetParameterProc getParameterFn = nullptr;
    VelkSetParameterProc setParameterFn = nullptr;
    VelkRenderProc renderFn = nullptr;
    VelkDispatchMessagesProc dispatchFn = nullptr;

    std::vector<int> declared[2];
    // Lowest and highest plain value of each parameter, in the order of params.
    std::vector<std::pair<float, float>> ranges;
    // True only from a successful prepare until the next release, layout test or format change.
    bool prepared = false;
};
} // namespace

// Each failure before the end fills error and returns null. The bundle's folders must follow
// Contents/Info.plist and Contents/Linux/executable.
std::unique_ptr<Plugin> loadComponentPlugin (const Bundle& bundle, juce::String& error)
{
    const auto contents = bundle.path.getChildFile ("Contents");
    const auto plist = contents.getChildFile ("Info.plist").loadFileAsString();
    const auto executable = plistString (plist, "CFBundleExecutable");
    const auto factoryName = plistString (plist, "factoryFunction");
    if (executable.isEmpty() || factoryName.isEmpty())
    {
        error = "Info.plist names no executable or factory";
        return nullptr;
    }

    void* lib = openLibrary (contents.getChildFile ("Linux").getChildFile (executable), error);
    if (lib == nullptr)
        return nullptr;

    auto factory = reinterpret_cast<VelkFactoryFunction> (dlsym (lib, factoryName.toRawUTF8()));
    if (factory == nullptr)
    {
        error = "no factory " + factoryName;
        return nullptr;
    }

    auto* unit = factory (nullptr);
    if (unit == nullptr)
    {
        error = "the factory returned no instance";
        return nullptr;
    }
    if (unit->open (unit) != velkNoErr)
    {
        // The factory has already made the instance, so it is closed even though opening it
        // failed.
        unit->close (unit);
        error = "open failed";
        return nullptr;
    }
    // The bundle's own product name stands in when the registration file gives none.
    const auto product = plistString (plist, "CFBundleName");
    return std::make_unique<ComponentPlugin> (unit, product.isNotEmpty() ? product : bundle.product);
}
} // namespace vv

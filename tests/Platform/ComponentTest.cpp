// The component layer, driven through its C interface the way a host does:
// the test processor's bundle is found through its registration file, loaded
// with dlopen and reached through its factory.

#include "velk_component.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The build passes the bundle's path in through this macro.
const std::string kBundle = VELK_TEST_GAIN_BUNDLE;
constexpr double kRate = 48000.0;
// In samples; at kRate that is 64 / 48000, about 1.33 ms.
constexpr int kStudioLatency = 64;  // the test processor's

// Reads in binary because the PNG check goes through here as well. A file that cannot be opened
// gives an empty string.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value on the line of <key>name</key>.
std::string plistValue (const std::string& plist, const std::string& key)
{
    // The tags are part of the search text, so a key that merely contains this name does not
    // match. A missing key gives an empty string.
    const auto at = plist.find ("<key>" + key + "</key>");
    if (at == std::string::npos)
        return {};
    // 11 is the length of <key> and </key> together, so the search resumes right behind the
    // closing tag. For <key>type</key><string>aufx</string> that is position 15; the value tag
    // ends at 22, the next one opens at 27, and the four characters between are the value.
    const auto open = plist.find ('>', plist.find ('<', at + key.size() + 11));
    const auto close = plist.find ('<', open);
    return plist.substr (open + 1, close - open - 1);
}

// The plug-in library as the tests share it: loaded once, on first use, and kept for the rest of
// the run. Nothing calls dlclose, so entry points taken from it stay valid across tests.
struct Bundle
{
    std::string plist;
    void* library = nullptr;
    VelkFactoryFunction factory = nullptr;

    static Bundle& get()
    {
        static Bundle bundle;
        return bundle;
    }

private:
    Bundle()
    {
        plist = readFile (kBundle + "/Contents/Info.plist");
        // The registration file names the library to load, so a wrong executable entry shows up as
        // a failed dlopen.
        const auto so = kBundle + "/Contents/Linux/" + plistValue (plist, "CFBundleExecutable");
        // RTLD_NOW resolves the library's functions at load time, so a missing one fails here and
        // not in the middle of a test. RTLD_LOCAL keeps its symbols out of the lookups of
        // libraries loaded later.
        library = dlopen (so.c_str(), RTLD_NOW | RTLD_LOCAL);
        // After a failed load the factory stays null; Unit then reports opened as false and the
        // registration test prints dlerror.
        if (library != nullptr)
            factory = reinterpret_cast<VelkFactoryFunction> (dlsym (library, plistValue (plist, "factoryFunction").c_str()));
    }
};

// The interface hands out its methods untyped, and the cast is unchecked: the Proc type must be
// the one that belongs to the selector.
template <typename Proc>
Proc lookup (VelkPlugInInterface* unit, int32_t selector)
{
    return reinterpret_cast<Proc> (unit->lookup (selector));
}

// One opened instance and its methods.
class Unit
{
public:
    // A gtest ASSERT cannot be used in a constructor, so failure shows in `opened`, which is set
    // last. Tests assert on it before they call a method pointer, since those are null until the
    // lookups have run.
    Unit()
    {
        auto factory = Bundle::get().factory;
        if (factory == nullptr)
            return;
        // No description is passed; the test of both factories covers the matching against one.
        unit = factory (nullptr);
        // If open fails, `unit` remains set and the destructor still closes the record.
        if (unit == nullptr || unit->open (unit) != velkNoErr)
            return;
        initialize = lookup<VelkInitializeProc> (unit, velkSelInitialize);
        uninitialize = lookup<VelkUninitializeProc> (unit, velkSelUninitialize);
        reset = lookup<VelkResetProc> (unit, velkSelReset);
        getInfo = lookup<VelkGetPropertyInfoProc> (unit, velkSelGetPropertyInfo);
        getProp = lookup<VelkGetPropertyProc> (unit, velkSelGetProperty);
        setProp = lookup<VelkSetPropertyProc> (unit, velkSelSetProperty);
        getParam = lookup<VelkGetParameterProc> (unit, velkSelGetParameter);
        setParam = lookup<VelkSetParameterProc> (unit, velkSelSetParameter);
        render = lookup<VelkRenderProc> (unit, velkSelRender);
        dispatch = lookup<VelkDispatchMessagesProc> (unit, velkSelDispatchMessages);
        opened = true;
    }

    // Closes whatever state the instance is in: merely created, opened, initialized or with an
    // editor open. Tests therefore need no clean-up of their own before they return early.
    ~Unit()
    {
        if (unit != nullptr)
            unit->close (unit);
    }

    // A copy would close the same record a second time.
    Unit (const Unit&) = delete;
    Unit& operator= (const Unit&) = delete;

    VelkStatus init() { return initialize (unit); }

    template <typename T>
    VelkStatus set (VelkPropertyID id, const T& value, VelkScope scope = velkScopeGlobal, uint32_t element = 0)
    {
        // The size sent is that of the argument's type, so callers must spell it out: uint32_t {
        // 512 } for the frame maximum, 2.0 and not 2 for the editor's scale.
        return setProp (unit, id, scope, element, &value, sizeof (T));
    }

    template <typename T>
    VelkStatus get (VelkPropertyID id, T& value, VelkScope scope = velkScopeGlobal, uint32_t element = 0)
    {
        // On input this is the room available. The size written back is dropped here; tests that
        // need it call getProp themselves.
        uint32_t size = sizeof (T);
        return getProp (unit, id, scope, element, &value, &size);
    }

    VelkStatus setFormat (VelkScope scope, uint32_t element, uint32_t channels, double rate = kRate)
    {
        return set (velkPropStreamFormat, VelkStreamFormat { rate, channels }, scope, element);
    }

    // Sets both main buses and initializes.
    VelkStatus prepare (uint32_t channels, uint32_t maxFrames = 256)
    {
        // Formats and the maximum have to be set ahead of init, which fixes them. Their statuses
        // are not looked at; the caller sees the one from init.
        setFormat (velkScopeInput, 0, channels);
        setFormat (velkScopeOutput, 0, channels);
        set (velkPropMaximumFramesPerSlice, maxFrames);
        return init();
    }

    // Index of the parameter with this ID, or -1.
    int parameterIndex (const std::string& id)
    {
        uint32_t size = 0;
        // With a null buffer the call gives just the size of the list, four bytes per parameter.
        getProp (unit, velkPropParameterList, velkScopeGlobal, 0, nullptr, &size);
        for (uint32_t i = 0; i < size / sizeof (uint32_t); ++i)
        {
            VelkParameterInfo info {};
            // The element of the info property is the parameter's index, and the same index is
            // what setParam and getParam take.
            if (get (velkPropParameterInfo, info, velkScopeGlobal, i) == velkNoErr && id == info.identifier)
                return static_cast<int> (i);
        }
        return -1;
    }

    // -1 stays in place if the property cannot be read, so a failure can't be mistaken for a
    // latency of 0.
    double latency()
    {
        double seconds = -1.0;
        get (velkPropLatency, seconds);
        return seconds;
    }

    VelkPlugInInterface* unit = nullptr;
    bool opened = false;
    VelkInitializeProc initialize = nullptr;
    VelkUninitializeProc uninitialize = nullptr;
    VelkResetProc reset = nullptr;
    VelkGetPropertyInfoProc getInfo = nullptr;
    VelkGetPropertyProc getProp = nullptr;
    VelkSetPropertyProc setProp = nullptr;
    VelkGetParameterProc getParam = nullptr;
    VelkSetParameterProc setParam = nullptr;
    VelkRenderProc render = nullptr;
    VelkDispatchMessagesProc dispatch = nullptr;
};

// Per-channel audio for one bus, with the pointer array render takes.
struct Audio
{
    Audio (uint32_t channels, uint32_t frames, float seed)
        : data (channels, std::vector<float> (frames))
    {
        // Channels are one radian apart in phase, so swapped or duplicated channels differ audibly
        // from the expected ones. A seed of 0 gives silence, used for output buffers.
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (uint32_t i = 0; i < frames; ++i)
                data[ch][i] = seed * std::sin (0.05f * static_cast<float> (i) + static_cast<float> (ch));
        // Taken once the sample vectors have their final size. They point into this object's own
        // data, so tests copy `data` when they need the original samples and never the Audio
        // itself.
        for (auto& channel : data)
            pointers.push_back (channel.data());
        buffers = { channels, pointers.data() };
    }

    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    VelkBuffers buffers {};
};

// Largest absolute gap between a and b times scale; `b` must be at least as long as `a`. With
// scale 0.5, an output at half the input gives 0.
float maxDifference (const std::vector<float>& a, const std::vector<float>& b, float scale = 1.0f)
{
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs (a[i] - scale * b[i]));
    return worst;
}
} // namespace

//==============================================================================
TEST (Component, RegistrationNamesTheProductFactoryAndCodes)
{
    const auto& plist = Bundle::get().plist;
    EXPECT_EQ (plistValue (plist, "factoryFunction"), "Velk_Test_GainAUFactory");
    EXPECT_EQ (plistValue (plist, "type"), "aufx");
    EXPECT_EQ (plistValue (plist, "subtype"), "Tgan");
    EXPECT_EQ (plistValue (plist, "manufacturer"), "Velk");
    EXPECT_EQ (plistValue (plist, "name"), "Velk Design: Velk Test-Gain");
    EXPECT_EQ (plistValue (plist, "version"), "65536");
    // dlerror explains a library or symbol that failed to load.
    ASSERT_NE (Bundle::get().factory, nullptr) << dlerror();
}

TEST (Component, BothFactoriesGiveTheSameEntryPoints)
{
    auto* library = Bundle::get().library;
    ASSERT_NE (library, nullptr);
    // Looked up by hand, since Bundle holds just the factory that the registration file names.
    auto named = reinterpret_cast<VelkFactoryFunction> (dlsym (library, "Velk_Test_GainAUFactory"));
    auto juce = reinterpret_cast<VelkFactoryFunction> (dlsym (library, "JuceAUFactory"));
    ASSERT_NE (named, nullptr);
    ASSERT_NE (juce, nullptr);

    // The same type, subtype and manufacturer codes that the registration file carries.
    const VelkComponentDescription description { VELK_TYPE_EFFECT, VELK_FOURCC ('T', 'g', 'a', 'n'),
                                                 VELK_FOURCC ('V', 'e', 'l', 'k'), 0 };
    auto* a = named (&description);
    auto* b = juce (&description);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a, b);  // one record per call
    EXPECT_EQ (a->open, b->open);
    EXPECT_EQ (a->close, b->close);
    EXPECT_EQ (a->lookup, b->lookup);
    // The loop relies on the selectors being consecutive numbers from velkSelInitialize to
    // velkSelDispatchMessages; a new one outside that range would go untested.
    for (int32_t selector = velkSelInitialize; selector <= velkSelDispatchMessages; ++selector)
    {
        EXPECT_NE (a->lookup (selector), nullptr) << selector;
        EXPECT_EQ (a->lookup (selector), b->lookup (selector)) << selector;
    }
    // Numbers that are no selector give null and not some default method.
    EXPECT_EQ (a->lookup (0), nullptr);
    EXPECT_EQ (a->lookup (999), nullptr);
    // Records that were never opened are closed all the same.
    EXPECT_EQ (a->close (a), velkNoErr);
    EXPECT_EQ (b->close (b), velkNoErr);

    auto other = description;
    // One wrong code is enough for a null record. The copy starts afresh before the manufacturer
    // is changed, so each code is tested by itself.
    other.subtype = VELK_FOURCC ('D', 'r', 'e', 'q');
    EXPECT_EQ (named (&other), nullptr);
    other = description;
    other.manufacturer = VELK_FOURCC ('A', 'c', 'm', 'e');
    EXPECT_EQ (juce (&other), nullptr);
}

TEST (Component, OpensAndClosesRepeatedlyAndSideBySide)
{
    // Repeated to show that closing the last instance leaves the library able to open another. The
    // library itself stays loaded between rounds.
    for (int round = 0; round < 3; ++round)
    {
        Unit first;
        ASSERT_TRUE (first.opened);
        {
            // The inner scope closes this instance while the first is still open, so whatever they
            // share has to outlive the shorter-lived one.
            Unit second;
            ASSERT_TRUE (second.opened);
            EXPECT_EQ (second.prepare (2), velkNoErr);
        }
        // The first instance still works after the second closed.
        EXPECT_EQ (first.prepare (1), velkNoErr);
        // The first instance is prepared for one channel although the second used two: formats
        // belong to the instance.
        Audio in (1, 64, 0.5f), out (1, 64, 0.0f);
        EXPECT_EQ (first.render (first.unit, 64, &in.buffers, nullptr, &out.buffers), velkNoErr);
        EXPECT_EQ (first.dispatch (first.unit), velkNoErr);
    }
}

//==============================================================================
struct RenderCase
{
    // Used for input and output alike.
    uint32_t channels;
    // When set, render gets the same buffers for input and output.
    bool inPlace;
};

class ComponentRender : public ::testing::TestWithParam<RenderCase>
{
};

TEST_P (ComponentRender, PassesAudioThroughProcessBlockWithTheGainSetByIndex)
{
    const auto [channels, inPlace] = GetParam();
    Unit unit;
    ASSERT_TRUE (unit.opened);
    ASSERT_EQ (unit.prepare (channels, 256), velkNoErr);
    const int gain = unit.parameterIndex ("gain");
    ASSERT_GE (gain, 0);

    // At unity, half and zero gain the output must be g times the input, so 0 has to give true
    // silence, within the tolerance.
    for (const float g : { 1.0f, 0.5f, 0.0f })
    {
        ASSERT_EQ (unit.setParam (unit.unit, static_cast<uint32_t> (gain), g), velkNoErr);
        float readBack = -1.0f;
        ASSERT_EQ (unit.getParam (unit.unit, static_cast<uint32_t> (gain), &readBack), velkNoErr);
        EXPECT_FLOAT_EQ (readBack, g);

        // Two blocks: the first full, the second shorter than the maximum.
        for (const uint32_t frames : { 256u, 100u })
        {
            Audio in (channels, frames, 0.8f);
            // Rendering in place overwrites the input, so the comparison needs its own copy.
            const auto original = in.data;
            Audio separate (channels, frames, 0.0f);
            // A reference, so in place the output really is the input's memory.
            auto& out = inPlace ? in : separate;

            ASSERT_EQ (unit.render (unit.unit, frames, &in.buffers, nullptr, &out.buffers), velkNoErr);
            for (uint32_t ch = 0; ch < channels; ++ch)
                EXPECT_LT (maxDifference (out.data[ch], original[ch], g), 1e-6f) << "gain " << g << " ch " << ch;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, ComponentRender,
                          ::testing::Values (RenderCase { 1, false }, RenderCase { 1, true },
                                             RenderCase { 2, false }, RenderCase { 2, true }),
                          [] (const ::testing::TestParamInfo<RenderCase>& info)
                          {
                              // gtest wants unique names of letters and digits, for example
                              // StereoInPlace.
                              return std::string (info.param.channels == 1 ? "Mono" : "Stereo")
                                     + (info.param.inPlace ? "InPlace" : "Separate");
                          });

TEST (Component, RenderFeedsTheSidechainOnlyWhenTheHostEnabledIt)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);
    uint32_t inputs = 0;
    // Input element 0 is the main bus and 1 the sidechain.
    ASSERT_EQ (unit.get (velkPropElementCount, inputs, velkScopeInput), velkNoErr);
    EXPECT_EQ (inputs, 2u);
    VelkStreamFormat side {};
    ASSERT_EQ (unit.get (velkPropStreamFormat, side, velkScopeInput, 1), velkNoErr);
    // Zero channels is how a bus is reported as off.
    EXPECT_EQ (side.numChannels, 0u);  // off by default

    constexpr uint32_t frames = 128;
    Audio in (2, frames, 0.5f), sc (2, frames, 0.25f);
    {
        ASSERT_EQ (unit.prepare (2), velkNoErr);
        Audio out (2, frames, 0.0f);
        // A sidechain buffer is passed although the bus is off; the output must equal the main
        // input, which shows that it is ignored.
        ASSERT_EQ (unit.render (unit.unit, frames, &in.buffers, &sc.buffers, &out.buffers), velkNoErr);
        EXPECT_LT (maxDifference (out.data[1], in.data[1]), 1e-6f);
        // Needed before the next setFormat, because formats cannot change while initialized.
        ASSERT_EQ (unit.uninitialize (unit.unit), velkNoErr);
    }

    // Just the sidechain is set. The main formats from prepare are still in force after
    // uninitialize.
    ASSERT_EQ (unit.setFormat (velkScopeInput, 1, 2), velkNoErr);
    ASSERT_EQ (unit.init(), velkNoErr);
    Audio out (2, frames, 0.0f);
    ASSERT_EQ (unit.render (unit.unit, frames, &in.buffers, &sc.buffers, &out.buffers), velkNoErr);
    // The test processor adds the sidechain to the main input, channel by channel. Its gain is
    // still at the default of 1, so the plain sum is expected.
    for (uint32_t ch = 0; ch < 2; ++ch)
        for (uint32_t i = 0; i < frames; ++i)
            ASSERT_NEAR (out.data[ch][i], in.data[ch][i] + sc.data[ch][i], 1e-6f) << ch << " " << i;

    // An enabled sidechain passed as NULL is silence.
    ASSERT_EQ (unit.render (unit.unit, frames, &in.buffers, nullptr, &out.buffers), velkNoErr);
    EXPECT_LT (maxDifference (out.data[0], in.data[0]), 1e-6f);
}

TEST (Component, RenderIsRefusedBeforeInitializeBeyondTheMaximumAndOnOtherChannelCounts)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);
    Audio in (2, 512, 0.5f), out (2, 512, 0.0f);
    // 7 lies far outside the 0.5 sine, so a refused render that wrote something would be noticed.
    for (auto& channel : out.data)
        std::fill (channel.begin(), channel.end(), 7.0f);

    EXPECT_EQ (unit.render (unit.unit, 64, &in.buffers, nullptr, &out.buffers), velkErrUninitialized);
    EXPECT_EQ (unit.reset (unit.unit), velkErrUninitialized);

    ASSERT_EQ (unit.prepare (2, 256), velkNoErr);
    // One frame above the maximum. The buffers hold 512, so the refusal comes from the limit and
    // not from a lack of room.
    EXPECT_EQ (unit.render (unit.unit, 257, &in.buffers, nullptr, &out.buffers), velkErrTooManyFrames);
    Audio mono (1, 512, 0.5f);
    // The prepared layout has two input channels and this buffer one.
    EXPECT_EQ (unit.render (unit.unit, 64, &mono.buffers, nullptr, &out.buffers), velkErrFormatNotSupported);
    // Unlike the sidechain, the main input may not be left out.
    EXPECT_EQ (unit.render (unit.unit, 64, nullptr, nullptr, &out.buffers), velkErrFormatNotSupported);
    EXPECT_EQ (out.data[0][0], 7.0f);  // untouched by refused calls

    // The maximum itself is still allowed.
    EXPECT_EQ (unit.render (unit.unit, 256, &in.buffers, nullptr, &out.buffers), velkNoErr);
    EXPECT_EQ (unit.reset (unit.unit), velkNoErr);

    // The maximum and the formats are fixed while initialized.
    EXPECT_EQ (unit.set (velkPropMaximumFramesPerSlice, uint32_t { 512 }), velkErrInitialized);
    EXPECT_EQ (unit.setFormat (velkScopeInput, 0, 1), velkErrInitialized);
    // Setting the value already in force succeeds even now, so a host may repeat its settings.
    EXPECT_EQ (unit.set (velkPropMaximumFramesPerSlice, uint32_t { 256 }), velkNoErr);  // unchanged

    ASSERT_EQ (unit.uninitialize (unit.unit), velkNoErr);
    EXPECT_EQ (unit.render (unit.unit, 64, &in.buffers, nullptr, &out.buffers), velkErrUninitialized);
    // Uninitialize lifts the lock, and the new maximum holds from the next init: the 512 frames
    // below would have been too many before.
    EXPECT_EQ (unit.set (velkPropMaximumFramesPerSlice, uint32_t { 512 }), velkNoErr);
    ASSERT_EQ (unit.init(), velkNoErr);
    EXPECT_EQ (unit.render (unit.unit, 512, &in.buffers, nullptr, &out.buffers), velkNoErr);
}

TEST (Component, ARejectedBusLayoutIsRefused)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);

    uint32_t size = 0;
    // Asked twice: first for the size, then for the data in a vector of that size.
    ASSERT_EQ (unit.getProp (unit.unit, velkPropBusLayouts, velkScopeGlobal, 0, nullptr, &size), velkNoErr);
    std::vector<VelkChannelPair> layouts (size / sizeof (VelkChannelPair));
    ASSERT_EQ (unit.getProp (unit.unit, velkPropBusLayouts, velkScopeGlobal, 0, layouts.data(), &size), velkNoErr);
    // Stops the test here, since the lines below index both entries.
    ASSERT_EQ (layouts.size(), 2u);
    EXPECT_EQ (layouts[0].inputs, 1u);
    EXPECT_EQ (layouts[0].outputs, 1u);
    EXPECT_EQ (layouts[1].inputs, 2u);
    EXPECT_EQ (layouts[1].outputs, 2u);

    ASSERT_EQ (unit.setFormat (velkScopeInput, 0, 2), velkNoErr);
    // Two in and one out are each accepted alone. The pair is judged at init, so a host can change
    // the buses one after the other.
    ASSERT_EQ (unit.setFormat (velkScopeOutput, 0, 1), velkNoErr);
    EXPECT_EQ (unit.init(), velkErrFormatNotSupported);
    Audio in (2, 64, 0.5f), out (1, 64, 0.0f);
    // A failed init leaves the instance uninitialized.
    EXPECT_EQ (unit.render (unit.unit, 64, &in.buffers, nullptr, &out.buffers), velkErrUninitialized);

    // A main bus cannot be switched off; the sidechain can.
    EXPECT_EQ (unit.setFormat (velkScopeOutput, 0, 0), velkErrFormatNotSupported);
    EXPECT_EQ (unit.setFormat (velkScopeInput, 1, 0), velkNoErr);
    // An impossible channel count is turned down at once, without waiting for init.
    EXPECT_EQ (unit.setFormat (velkScopeOutput, 0, 9), velkErrFormatNotSupported);

    // Putting the output right is enough; the instance recovers from the refusals without being
    // reopened.
    ASSERT_EQ (unit.setFormat (velkScopeOutput, 0, 2), velkNoErr);
    EXPECT_EQ (unit.init(), velkNoErr);
}

//==============================================================================
TEST (Component, ParameterInfoAndValueText)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);
    uint32_t size = 0;
    // Starts at 1, so the 0 checked below must have been written by the call.
    int32_t writable = 1;
    ASSERT_EQ (unit.getInfo (unit.unit, velkPropParameterList, velkScopeGlobal, 0, &size, &writable), velkNoErr);
    EXPECT_EQ (size, 2 * sizeof (uint32_t));
    EXPECT_EQ (writable, 0);
    // Filled with a value that is no valid index here, so untouched entries would be seen.
    uint32_t ids[2] = { 9, 9 };
    ASSERT_EQ (unit.getProp (unit.unit, velkPropParameterList, velkScopeGlobal, 0, ids, &size), velkNoErr);
    EXPECT_EQ (ids[0], 0u);
    EXPECT_EQ (ids[1], 1u);

    const int gain = unit.parameterIndex ("gain");
    ASSERT_GE (gain, 0);
    VelkParameterInfo info {};
    ASSERT_EQ (unit.get (velkPropParameterInfo, info, velkScopeGlobal, static_cast<uint32_t> (gain)), velkNoErr);
    EXPECT_STREQ (info.name, "Gain");
    EXPECT_FLOAT_EQ (info.minValue, 0.0f);
    EXPECT_FLOAT_EQ (info.maxValue, 2.0f);
    EXPECT_FLOAT_EQ (info.defaultValue, 1.0f);

    VelkParameterValueText text {};
    // This property works in both directions: the value goes in through the struct and its text
    // comes back in the same one. The parameter itself keeps its setting.
    text.value = 0.5f;
    ASSERT_EQ (unit.get (velkPropParameterValueText, text, velkScopeGlobal, static_cast<uint32_t> (gain)), velkNoErr);
    EXPECT_STREQ (text.text, "0.50 x");

    const int live = unit.parameterIndex ("live");
    ASSERT_GE (live, 0);
    // Reuses the struct, so the text left from the gain has to be replaced.
    text.value = 1.0f;
    ASSERT_EQ (unit.get (velkPropParameterValueText, text, velkScopeGlobal, static_cast<uint32_t> (live)), velkNoErr);
    EXPECT_STREQ (text.text, "Live (0 ms)");

    // Values beyond the range are clamped to it.
    ASSERT_EQ (unit.setParam (unit.unit, static_cast<uint32_t> (gain), 5.0f), velkNoErr);
    float value = 0.0f;
    ASSERT_EQ (unit.getParam (unit.unit, static_cast<uint32_t> (gain), &value), velkNoErr);
    // 5 ends at the maximum of 2, and the set still reports success.
    EXPECT_FLOAT_EQ (value, 2.0f);

    // The indices are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ (unit.setParam (unit.unit, 2, 1.0f), velkErrInvalidParameter);
    EXPECT_EQ (unit.getParam (unit.unit, 2, &value), velkErrInvalidParameter);
}

TEST (Component, BadAddressesAndSizesGiveTheirStatus)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);

    struct Case
    {
        VelkPropertyID id;
        VelkScope scope;
        uint32_t element;
        VelkStatus expected;
    };
    // Each row goes wrong in one place. Stream formats exist for input elements 0 and 1 but for
    // output element 0 alone, so element 2 is refused on the input and 1 already on the output.
    const Case cases[] = {
        { 999, velkScopeGlobal, 0, velkErrInvalidProperty },
        { velkPropStreamFormat, velkScopeGlobal, 0, velkErrInvalidScope },
        { velkPropStreamFormat, velkScopeInput, 2, velkErrInvalidElement },
        { velkPropStreamFormat, velkScopeOutput, 1, velkErrInvalidElement },
        { velkPropLatency, velkScopeInput, 0, velkErrInvalidScope },
        { velkPropLatency, velkScopeGlobal, 1, velkErrInvalidElement },
        { velkPropParameterInfo, velkScopeGlobal, 2, velkErrInvalidElement },
        { velkPropElementCount, 7, 0, velkErrInvalidScope },
    };
    for (const auto& c : cases)
    {
        uint32_t size = 64;
        unsigned char buffer[64] {};
        // Both calls must check the address in the same way. The writable flag is not wanted here,
        // so null is passed for it.
        EXPECT_EQ (unit.getInfo (unit.unit, c.id, c.scope, c.element, &size, nullptr), c.expected) << c.id;
        EXPECT_EQ (unit.getProp (unit.unit, c.id, c.scope, c.element, buffer, &size), c.expected) << c.id;
    }

    EXPECT_EQ (unit.set (velkPropLatency, 0.0), velkErrPropertyNotWritable);
    // A maximum of 0 frames is refused as a value, although its size is right.
    EXPECT_EQ (unit.set (velkPropMaximumFramesPerSlice, uint32_t { 0 }), velkErrInvalidPropertyValue);
    // 64 would be a fine maximum, but it arrives as two bytes where four are expected.
    EXPECT_EQ (unit.set (velkPropMaximumFramesPerSlice, uint16_t { 64 }), velkErrInvalidPropertyValue);

    // Too small a buffer gives the size needed.
    uint32_t size = 4;
    double latency = 0.0;
    // Four bytes are offered for a double. The call fails and leaves 8 in `size`, so a host can
    // retry with enough room.
    EXPECT_EQ (unit.getProp (unit.unit, velkPropLatency, velkScopeGlobal, 0, &latency, &size), velkErrInvalidPropertyValue);
    EXPECT_EQ (size, sizeof (double));

    uint32_t count = 0;
    // The output side has the main bus alone.
    EXPECT_EQ (unit.get (velkPropElementCount, count, velkScopeOutput), velkNoErr);
    EXPECT_EQ (count, 1u);
}

//==============================================================================
TEST (Component, LatencyFollowsTheLiveSwitchOnceTheHostDispatches)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);
    ASSERT_EQ (unit.prepare (2, 128), velkNoErr);
    // The property is in seconds: 64 samples at 48 kHz are about 0.00133 s.
    const double studio = kStudioLatency / kRate;
    EXPECT_DOUBLE_EQ (unit.latency(), studio);  // reported by prepare at once

    const int live = unit.parameterIndex ("live");
    ASSERT_GE (live, 0);
    Audio in (2, 128, 0.5f), out (2, 128, 0.0f);

    // The audio thread takes the switch and asks for the update; it arrives
    // with the next dispatch.
    ASSERT_EQ (unit.setParam (unit.unit, static_cast<uint32_t> (live), 1.0f), velkNoErr);
    ASSERT_EQ (unit.render (unit.unit, 128, &in.buffers, nullptr, &out.buffers), velkNoErr);
    // Rendering alone must not change the reported figure.
    EXPECT_DOUBLE_EQ (unit.latency(), studio);
    ASSERT_EQ (unit.dispatch (unit.unit), velkNoErr);
    EXPECT_DOUBLE_EQ (unit.latency(), 0.0);

    // Two switches before one dispatch: the final state counts.
    ASSERT_EQ (unit.setParam (unit.unit, static_cast<uint32_t> (live), 0.0f), velkNoErr);
    // A render follows each change, so the audio thread takes every one of them. The figure
    // reported last was 0, and the single dispatch at the end must bring it straight to the Studio
    // value.
    ASSERT_EQ (unit.render (unit.unit, 128, &in.buffers, nullptr, &out.buffers), velkNoErr);
    ASSERT_EQ (unit.setParam (unit.unit, static_cast<uint32_t> (live), 1.0f), velkNoErr);
    ASSERT_EQ (unit.render (unit.unit, 128, &in.buffers, nullptr, &out.buffers), velkNoErr);
    ASSERT_EQ (unit.setParam (unit.unit, static_cast<uint32_t> (live), 0.0f), velkNoErr);
    ASSERT_EQ (unit.render (unit.unit, 128, &in.buffers, nullptr, &out.buffers), velkNoErr);
    ASSERT_EQ (unit.dispatch (unit.unit), velkNoErr);
    EXPECT_DOUBLE_EQ (unit.latency(), studio);
}

TEST (Component, ClassInfoRoundTripsTheState)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);
    // A missing ID would turn from -1 into 4294967295 here; the asserts on the calls below guard
    // against that.
    const auto gain = static_cast<uint32_t> (unit.parameterIndex ("gain"));
    const auto live = static_cast<uint32_t> (unit.parameterIndex ("live"));
    ASSERT_EQ (unit.setParam (unit.unit, gain, 0.25f), velkNoErr);
    ASSERT_EQ (unit.setParam (unit.unit, live, 1.0f), velkNoErr);

    uint32_t size = 0;
    int32_t writable = 0;
    ASSERT_EQ (unit.getInfo (unit.unit, velkPropClassInfo, velkScopeGlobal, 0, &size, &writable), velkNoErr);
    EXPECT_EQ (writable, 1);
    // Makes sure that the size less one and the four-byte tag comparison below stay in range.
    ASSERT_GT (size, 9u);
    std::vector<unsigned char> state (size);
    // One byte short: the call has to refuse and write the full size back.
    uint32_t small = size - 1;
    EXPECT_EQ (unit.getProp (unit.unit, velkPropClassInfo, velkScopeGlobal, 0, state.data(), &small), velkErrInvalidPropertyValue);
    EXPECT_EQ (small, size);
    ASSERT_EQ (unit.getProp (unit.unit, velkPropClassInfo, velkScopeGlobal, 0, state.data(), &size), velkNoErr);
    EXPECT_EQ (std::memcmp (state.data(), "VC2!", 4), 0);

    // Both parameters move away from the saved values, so the restore has something to undo.
    ASSERT_EQ (unit.setParam (unit.unit, gain, 1.5f), velkNoErr);
    ASSERT_EQ (unit.setParam (unit.unit, live, 0.0f), velkNoErr);
    ASSERT_EQ (unit.setProp (unit.unit, velkPropClassInfo, velkScopeGlobal, 0, state.data(), size), velkNoErr);
    float value = 0.0f;
    unit.getParam (unit.unit, gain, &value);
    EXPECT_FLOAT_EQ (value, 0.25f);
    unit.getParam (unit.unit, live, &value);
    EXPECT_FLOAT_EQ (value, 1.0f);

    // Into another instance, which then saves the same bytes.
    Unit other;
    ASSERT_TRUE (other.opened);
    // This instance is still at its defaults and was never initialized, so loading a state does
    // not depend on init.
    ASSERT_EQ (other.setProp (other.unit, velkPropClassInfo, velkScopeGlobal, 0, state.data(), size), velkNoErr);
    other.getParam (other.unit, gain, &value);
    EXPECT_FLOAT_EQ (value, 0.25f);
    std::vector<unsigned char> again (size);
    // A separate variable, because getProp may write to it and `size` is still the length of the
    // saved state.
    uint32_t againSize = size;
    ASSERT_EQ (other.getProp (other.unit, velkPropClassInfo, velkScopeGlobal, 0, again.data(), &againSize), velkNoErr);
    EXPECT_EQ (again, state);
}

//==============================================================================
TEST (Component, EditorSnapshotWritesAPngOfTheEditorsSizeTimesTheScale)
{
    Unit unit;
    ASSERT_TRUE (unit.opened);
    ASSERT_EQ (unit.prepare (2, 128), velkNoErr);

    // The process ID keeps test runs at the same time from sharing a file.
    const std::string path = ::testing::TempDir() + "velk-editor-" + std::to_string (getpid()) + ".png";
    // A file left from an earlier run must not pass for this one's snapshot.
    std::remove (path.c_str());
    // Sends the path with its closing zero byte, hence size + 1.
    const auto snapshot = [&] { return unit.setProp (unit.unit, velkPropEditorSnapshot, velkScopeGlobal, 0,
                                                     path.c_str(), static_cast<uint32_t> (path.size() + 1)); };

    // Initializing does not open an editor; snapshot and tick are refused until one is.
    EXPECT_EQ (snapshot(), velkErrNoEditor);
    EXPECT_EQ (unit.set (velkPropEditorTick, uint32_t { 10 }), velkErrNoEditor);

    VelkEditorSize size {};
    // A host can learn the size before it opens the editor, in unscaled units.
    ASSERT_EQ (unit.get (velkPropEditorSize, size), velkNoErr);  // with none open
    EXPECT_EQ (size.width, 160u);
    EXPECT_EQ (size.height, 90u);
    EXPECT_EQ (size.resizable, 0u);

    // The value is the scale, a double; opening at 2 doubles the snapshot in both directions.
    ASSERT_EQ (unit.set (velkPropEditorOpen, 2.0), velkNoErr);
    double scale = 0.0;
    ASSERT_EQ (unit.get (velkPropEditorOpen, scale), velkNoErr);
    EXPECT_EQ (scale, 2.0);
    Audio in (2, 128, 0.5f), out (2, 128, 0.0f);
    // Audio, messages and editor ticks take turns as in a running host, so the picture is of an
    // editor that has been updated.
    for (int tick = 0; tick < 3; ++tick)
    {
        ASSERT_EQ (unit.render (unit.unit, 128, &in.buffers, nullptr, &out.buffers), velkNoErr);
        ASSERT_EQ (unit.dispatch (unit.unit), velkNoErr);
        ASSERT_EQ (unit.set (velkPropEditorTick, uint32_t { 40 }), velkNoErr);
    }
    ASSERT_EQ (snapshot(), velkNoErr);

    const auto png = readFile (path);
    // The width and height read below end at byte 23.
    ASSERT_GT (png.size(), 24u);
    // The length is given so that the comparison covers exactly the eight signature bytes.
    EXPECT_EQ (png.substr (0, 8), std::string ("\x89PNG\r\n\x1a\n", 8));
    // A PNG has its signature in bytes 0 to 7, then a four-byte chunk length, then the chunk type
    // at 12. The header data starts at 16 with the width, followed by the height at 20.
    EXPECT_EQ (png.substr (12, 4), "IHDR");
    // Reads four bytes, highest first: 00 00 01 40 gives 256 + 64 = 320. The cast to uint8_t comes
    // first because char may be signed, and a byte of 0x80 or more would otherwise spread its sign
    // into the upper bits.
    const auto word = [&] (size_t at)
    {
        return (uint32_t (uint8_t (png[at])) << 24) | (uint32_t (uint8_t (png[at + 1])) << 16)
             | (uint32_t (uint8_t (png[at + 2])) << 8) | uint32_t (uint8_t (png[at + 3]));
    };
    // 160 by 90 at scale 2.
    EXPECT_EQ (word (16), 320u);
    EXPECT_EQ (word (20), 180u);
    std::remove (path.c_str());

    // A folder that does not exist cannot take the file.
    const std::string bad = ::testing::TempDir() + "no-such-folder-velk/x.png";
    // The editor is still open, so the status is about the file and differs from velkErrNoEditor.
    EXPECT_EQ (unit.setProp (unit.unit, velkPropEditorSnapshot, velkScopeGlobal, 0, bad.c_str(),
                             static_cast<uint32_t> (bad.size())), velkErrFailed);

    // A scale of 0 closes the editor, and reads back as 0 while none is open.
    ASSERT_EQ (unit.set (velkPropEditorOpen, 0.0), velkNoErr);
    ASSERT_EQ (unit.get (velkPropEditorOpen, scale), velkNoErr);
    EXPECT_EQ (scale, 0.0);
    EXPECT_EQ (snapshot(), velkErrNoEditor);

    // Closing the instance with its editor open is fine too.
    ASSERT_EQ (unit.set (velkPropEditorOpen, 1.0), velkNoErr);
}

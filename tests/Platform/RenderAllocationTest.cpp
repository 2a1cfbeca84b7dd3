// Render must not allocate: the calls the component makes on this thread while
// render runs are counted (its calls bind to the test executable's malloc too).

#include "CountingMalloc.h"
#include "velk_component.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Finds the value by text position, without parsing XML: the text inside the first tag after the
// key's closing tag. A missing key gives an empty string.
std::string plistValue (const std::string& plist, const std::string& key)
{
    const auto at = plist.find ("<key>" + key + "</key>");
    if (at == std::string::npos)
        return {};
    // The 11 is the length of <key> plus </key>, 5 + 6, so the search starts just past the key.
    // From <string>Foo</string> the result is Foo.
    const auto open = plist.find ('>', plist.find ('<', at + key.size() + 11));
    return plist.substr (open + 1, plist.find ('<', open) - open - 1);
}

// Returns nullptr if the library fails to load or the symbol is not found. The library is never
// closed, so the returned pointer stays valid.
VelkFactoryFunction loadFactory()
{
    const std::string bundle = VELK_TEST_GAIN_BUNDLE;
    std::ifstream in (bundle + "/Contents/Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    const auto so = bundle + "/Contents/Linux/" + plistValue (text.str(), "CFBundleExecutable");
    // RTLD_NOW binds every function here, so no lazy symbol lookup is left to run inside a counted
    // render.
    auto* library = dlopen (so.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library != nullptr
               ? reinterpret_cast<VelkFactoryFunction> (dlsym (library, plistValue (text.str(), "factoryFunction").c_str()))
               : nullptr;
}
} // namespace

TEST (ComponentRealtime, RenderDoesNotAllocate)
{
    auto factory = loadFactory();
    ASSERT_NE (factory, nullptr);
    auto* unit = factory (nullptr);
    ASSERT_NE (unit, nullptr);
    ASSERT_EQ (unit->open (unit), velkNoErr);
    auto setProp = reinterpret_cast<VelkSetPropertyProc> (unit->lookup (velkSelSetProperty));
    auto getProp = reinterpret_cast<VelkGetPropertyProc> (unit->lookup (velkSelGetProperty));
    auto setParam = reinterpret_cast<VelkSetParameterProc> (unit->lookup (velkSelSetParameter));
    auto render = reinterpret_cast<VelkRenderProc> (unit->lookup (velkSelRender));
    auto initialize = reinterpret_cast<VelkInitializeProc> (unit->lookup (velkSelInitialize));

    const VelkStreamFormat stereo { 48000.0, 2 };
    ASSERT_EQ (setProp (unit, velkPropStreamFormat, velkScopeInput, 1, &stereo, sizeof (stereo)), velkNoErr);
    // Also the length of each buffer below, so 512 frames is the largest render they can hold.
    const uint32_t maxFrames = 512;
    ASSERT_EQ (setProp (unit, velkPropMaximumFramesPerSlice, velkScopeGlobal, 0, &maxFrames, sizeof (maxFrames)), velkNoErr);
    ASSERT_EQ (initialize (unit), velkNoErr);

    std::vector<float> a (maxFrames, 0.5f), b (maxFrames, 0.25f), c (maxFrames), d (maxFrames), e (maxFrames, 0.1f), f (maxFrames);
    float* inPointers[] = { a.data(), b.data() };
    float* outPointers[] = { c.data(), d.data() };
    float* sidePointers[] = { e.data(), f.data() };
    const VelkBuffers in { 2, inPointers }, out { 2, outPointers }, side { 2, sidePointers };

    // The counter sees the component's allocations: saving the state makes some.
    uint32_t size = 0;
    // Guards the zero checks below, which would pass for nothing if the counter missed the
    // component's calls.
    EXPECT_GT (velktest::allocationsDuring ([&] { getProp (unit, velkPropClassInfo, velkScopeGlobal, 0, nullptr, &size); }), 0);

    // This first render is not counted, so only later calls are held to zero allocations.
    render (unit, maxFrames, &in, &side, &out);
    for (const uint32_t frames : { 512u, 1u, 300u })
    {
        // Gives 1.0, 0.5 and 0.0 for 512, 1 and 300 frames, so each pass renders after a parameter
        // change. The call itself stays outside the count.
        setParam (unit, 0, 0.5f * static_cast<float> (frames % 3));
        // A failing inner check builds a message, which can raise the count as well.
        EXPECT_EQ (velktest::allocationsDuring ([&] { EXPECT_EQ (render (unit, frames, &in, &side, &out), velkNoErr); }), 0) << frames;
        // No side buffers, and output written over the input, so the next pass starts from
        // processed samples.
        EXPECT_EQ (velktest::allocationsDuring ([&] { EXPECT_EQ (render (unit, frames, &in, nullptr, &in), velkNoErr); }), 0) << frames;
    }
    // One frame over the limit: the error path must not allocate either.
    EXPECT_EQ (velktest::allocationsDuring ([&] { EXPECT_EQ (render (unit, 513, &in, &side, &out), velkErrTooManyFrames); }), 0);

    EXPECT_EQ (unit->close (unit), velkNoErr);
}

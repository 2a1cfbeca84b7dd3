// Render must not allocate. The test executable puts its own malloc family
// in front of glibc's (the component's calls bind to them too) and counts the
// calls made on this thread while render runs.

#include "velk_component.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

inline void count()
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C"
{
void* malloc (size_t n) { count(); return __libc_malloc (n); }
void* calloc (size_t n, size_t size) { count(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t n) { count(); return __libc_realloc (p, n); }
void* memalign (size_t alignment, size_t n) { count(); return __libc_memalign (alignment, n); }
void* aligned_alloc (size_t alignment, size_t n) { count(); return __libc_memalign (alignment, n); }
int posix_memalign (void** out, size_t alignment, size_t n)
{
    count();
    *out = __libc_memalign (alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}
}

namespace
{
template <typename Fn>
int allocationsDuring (Fn&& fn)
{
    allocations = 0;
    counting = true;
    fn();
    counting = false;
    return allocations;
}

std::string plistValue (const std::string& plist, const std::string& key)
{
    const auto at = plist.find ("<key>" + key + "</key>");
    if (at == std::string::npos)
        return {};
    const auto open = plist.find ('>', plist.find ('<', at + key.size() + 11));
    return plist.substr (open + 1, plist.find ('<', open) - open - 1);
}

VelkFactoryFunction loadFactory()
{
    const std::string bundle = VELK_TEST_GAIN_BUNDLE;
    std::ifstream in (bundle + "/Contents/Info.plist");
    std::stringstream text;
    text << in.rdbuf();
    const auto so = bundle + "/Contents/Linux/" + plistValue (text.str(), "CFBundleExecutable");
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
    EXPECT_GT (allocationsDuring ([&] { getProp (unit, velkPropClassInfo, velkScopeGlobal, 0, nullptr, &size); }), 0);

    render (unit, maxFrames, &in, &side, &out);
    for (const uint32_t frames : { 512u, 1u, 300u })
    {
        setParam (unit, 0, 0.5f * static_cast<float> (frames % 3));
        EXPECT_EQ (allocationsDuring ([&] { EXPECT_EQ (render (unit, frames, &in, &side, &out), velkNoErr); }), 0) << frames;
        EXPECT_EQ (allocationsDuring ([&] { EXPECT_EQ (render (unit, frames, &in, nullptr, &in), velkNoErr); }), 0) << frames;
    }
    EXPECT_EQ (allocationsDuring ([&] { EXPECT_EQ (render (unit, 513, &in, &side, &out), velkErrTooManyFrames); }), 0);

    EXPECT_EQ (unit->close (unit), velkNoErr);
}

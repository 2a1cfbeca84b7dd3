// processBlock must not allocate. This executable puts its own malloc family in
// front of glibc's and counts the calls made on this thread while a block runs.

#include "PluginProcessor.h"

#include "TestHost.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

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

TEST (VelkChannelAllocation, BlocksAllocateNothing)
{
    velktest::initialiseJuce();

    allocations = 0;
    counting = true;
    void* volatile probe = std::malloc (16);
    counting = false;
    std::free (probe);
    ASSERT_EQ (allocations, 1) << "the counting malloc is not in front of glibc's";

    // Each step changes what the next blocks do: redesigns, module stops and
    // restarts, a block longer than the prepared size.
    struct Step { const char* id; float value; };
    const Step steps[] = {
        { "sat_style", 3.0f }, { "sat_lowCut", 200.0f }, { "sat_highCut", 5000.0f }, { "sat_steep", 1.0f },
        { "ds_voice", 1.0f },  { "la_emph", 60.0f },     { "ruxo_ratio", 4.0f },     { "ruxo_attack", 6.0f },
        { "eq_lfGain", 9.0f }, { "eq_filters", 1.0f },   { "eq_on", 0.0f },          { "ds_on", 0.0f },
        { "ruxo_on", 0.0f },   { "la_on", 0.0f },        { "sat_on", 0.0f },         { "eq_on", 1.0f },
        { "ds_on", 1.0f },     { "ruxo_on", 1.0f },      { "la_on", 1.0f },          { "sat_on", 1.0f },
    };

    for (bool live : { false, true })
    {
        for (int channels : { 1, 2 })
        {
            VelkChannelProcessor proc;
            velktest::setParam (proc, "live", live ? 1.0f : 0.0f);
            velktest::prepare (proc, 48000.0, 256, channels);

            juce::AudioBuffer<float> buffer (channels, 1000);
            juce::MidiBuffer midi;
            int phase = 0;
            auto run = [&] (int n)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        view.setSample (c, i, 0.5f * (float) std::sin (0.05 * (phase + i)) + 0.2f * (float) std::sin (0.9 * (phase + i)));
                phase += n;
                allocations = 0;
                counting = true;
                proc.processBlock (view, midi);
                counting = false;
                return allocations;
            };

            run (256);
            for (const Step& s : steps)
            {
                velktest::setParam (proc, s.id, s.value);
                for (int n : { 256, 1000, 37 })
                    ASSERT_EQ (run (n), 0) << (live ? "Live" : "Studio") << ", " << channels << " channel(s), after "
                                           << s.id << ", block of " << n;
                // Let the switched modules fade out and stop before the next step.
                for (int k = 0; k < 60; ++k)
                    ASSERT_EQ (run (256), 0) << s.id;
            }
        }
    }
}

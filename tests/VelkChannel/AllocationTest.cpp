// processBlock must not allocate: the calls made on this thread while a block
// runs are counted.

#include "PluginProcessor.h"

#include "CountingMalloc.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST (VelkChannelAllocation, BlocksAllocateNothing)
{
    velktest::initialiseJuce();

    // The volatile pointer makes the store observable, so the compiler can't drop the malloc as
    // unused. Without this check a count of 0 further down could just mean that nothing is being
    // counted.
    void* volatile probe = nullptr;
    ASSERT_EQ (velktest::allocationsDuring ([&] { probe = std::malloc (16); }), 1)
        << "the counting malloc is not in front of glibc's";
    std::free (probe);

    // Each step changes what the next blocks do: redesigns, module stops and
    // restarts, a block longer than the prepared size.
    struct Step { const char* id; float value; };
    // Steps add up, since a processor keeps its settings from one step to the next: the modules
    // stop one after another and restart in the same order, equalizer first and saturator last.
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
            // Builds the input before the counted section, so only processBlock is measured. The
            // view points into buffer's own samples, and phase carries on so the sines continue
            // across block edges.
            auto run = [&] (int n)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        view.setSample (c, i, 0.5f * (float) std::sin (0.05 * (phase + i)) + 0.2f * (float) std::sin (0.9 * (phase + i)));
                phase += n;
                return velktest::allocationsDuring ([&] { proc.processBlock (view, midi); });
            };

            run (256);
            // Blocks of 256, 1000 and 37 samples cover the prepared size, nearly four times it and
            // a short odd one. The 60 blocks after them are 15360 samples, 320 ms at 48 kHz.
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

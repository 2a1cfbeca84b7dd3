// The engine and processBlock must not allocate: the calls made on this thread
// while they run are counted.

#include "Engine.h"
#include "PluginProcessor.h"

#include "CountingMalloc.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (DravoAllocation, EngineAndBlocksAllocateNothing)
{
    velktest::initialiseJuce();

    // The probe shows that the counter sees a malloc at all; without it the zero counts below
    // would pass even with counting broken. The volatile pointer keeps the compiler from dropping
    // the unused allocation.
    void* volatile probe = nullptr;
    ASSERT_EQ (velktest::allocationsDuring ([&] { probe = std::malloc (16); }), 1)
        << "the counting malloc is not in front of glibc's";
    std::free (probe);

    // Engine: every band on, dynamic, mid/side and auto gain, with parameter changes.
    dravo::Params p;
    p.autoGain = true;
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        auto& b = p.bands[(size_t) i];
        b.on = true;
        // The three indices run at different lengths and directions to mix the combinations: band
        // 0 gets type 0 with slope 7, band 7 gets type 7 with slope 0 and place 2.
        b.type = i % 8;
        b.place = i % 5;
        b.slope = 7 - (i % 8);
        b.freq = 50.0 * (i + 1);
        b.gain = 3.0;
        b.dyn = -6.0;
    }
    dravo::Engine engine;
    engine.setParams (p);
    engine.prepare (96000.0);
    EXPECT_EQ (velktest::allocationsDuring ([&]
    {
        for (int k = 0; k < 4800; ++k)
        {
            // Ten setParams calls fall inside the counted stretch, at k = 0, 480 up to 4320, and
            // take band 0 from 50 to 150 Hz.
            if (k % 480 == 0)
            {
                p.bands[0].freq += 10.0;
                p.bands[(size_t) (k / 480)].type = (k / 480) % 8;
                engine.setParams (p);
            }
            // The left channel is a ramp between -0.3 and 0.3 and the right a constant, so mid and
            // side both carry signal.
            double frame[2] = { 0.3 * ((k % 37) - 18) / 18.0, 0.2 };
            engine.process (frame, 2);
        }
    }), 0);

    // Processor: Live, Studio and the linear-phase switch, mono and stereo,
    // blocks longer than the prepared size.
    const char* bandKeys[] = { "on", "dyn", "place" };
    for (int channels : { 1, 2 })
    for (int block : { 64, 256, 512, 1024 })
    {
        DravoProcessor proc;
        // The key's first letter picks the value: "on" gets 1, "dyn" gets 6 and "place" cycles
        // through 0 to 4.
        for (int i = 0; i < dravo::kNumBands; ++i)
            for (const char* key : bandKeys)
                velktest::setParam (proc, DravoProcessor::bandId (i, key), key[0] == 'o' ? 1.0f : key[0] == 'd' ? 6.0f : (float) (i % 5));
        velktest::prepare (proc, 48000.0, block, channels);
        // A block of 64 gives 188 samples, two full blocks and a rest of 60.
        juce::AudioBuffer<float> buffer (channels, 2 * block + 60);
        juce::MidiBuffer midi;
        const float modes[][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 0, 0 } };
        for (const auto& m : modes)
        {
            // Set outside the counted call, so the count covers what processBlock itself does
            // about the change.
            velktest::setParam (proc, "live", m[0]);
            velktest::setParam (proc, "phase", m[1]);
            for (int k = 0; k < 8; ++k)
            {
                // Refilled for each call, since processBlock writes its output into the same
                // buffer.
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (c, i, 0.25f * (float) (((i * 7 + k) % 19) - 9) / 9.0f);
                const int n = velktest::allocationsDuring ([&] { proc.processBlock (buffer, midi); });
                EXPECT_EQ (n, 0) << "live " << m[0] << " phase " << m[1] << " channels " << channels << " block " << block;
            }
        }
    }
}

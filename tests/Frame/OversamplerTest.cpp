// The Studio oversampler against JUCE's own, and the shared loop's handling
// of samples that leave float range.

#include "frame/FrameLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// The seed is fixed, so equal arguments give an equal signal. In noise each channel draws its own
// samples; in the sweep channel c is shifted by c radians, so swapped channels would show in both.
juce::AudioBuffer<float> testSignal (bool sweep, int channels, int n, double rate)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (17);
    for (int i = 0; i < n; ++i)
    {
        // A log sweep from 20 Hz to near Nyquist, or white noise.
        const double t = i / rate;
        const double total = n / rate;
        const double f0 = 20.0, f1 = 0.49 * rate;
        // This is 2 pi times the integral of the frequency f0 * (f1 / f0)^(t / total). Putting the
        // momentary frequency straight into sin (2 pi f t) would sweep too fast. At 48 kHz f1 is
        // 23520 Hz.
        const double phase = 2.0 * juce::MathConstants<double>::pi * f0 * total / std::log (f1 / f0)
                             * (std::exp (t / total * std::log (f1 / f0)) - 1.0);
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, sweep ? static_cast<float> (0.8 * std::sin (phase + c))
                                     : random.nextFloat() * 2.0f - 1.0f);
    }
    return b;
}

// A model that tells the channels apart and is not linear.
void shape (double* frame, int numChannels)
{
    // The cube adds a third harmonic, which for high input lies beyond the original Nyquist and
    // gives the down-sampler something to remove; 0.5 becomes 0.5 - 0.025 = 0.475. With one
    // channel frame[1] is left alone.
    frame[0] = frame[0] - 0.2 * frame[0] * frame[0] * frame[0];
    if (numChannels > 1)
        frame[1] = 0.5 * frame[1];
}

struct Case
{
    // Each stage doubles the rate: 1 means 2x, 2 means 4x.
    int stages;
    int channels;
    bool sweep;
    std::vector<int> blocks;  // repeated over the signal
};
} // namespace

// Both oversamplers run the same signal through the same model in the same blocks, so what can
// differ is the filtering and the history it carries from block to block.
TEST (StudioOversampler, MatchesJuceOversampling)
{
    const Case cases[] = {
        { 1, 2, false, { 512 } },
        { 1, 2, true, { 64 } },
        { 1, 1, false, { 1, 7, 300, 512, 33 } },
        { 1, 2, true, { 480, 1, 2, 128 } },
        { 2, 2, false, { 256 } },
        { 2, 2, true, { 512, 3, 100 } },
        { 2, 1, true, { 1, 64 } },
    };
    constexpr int maxBlock = 512;
    constexpr int length = 12000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.stages << " stages, " << c.channels << " channels, "
                                         << (c.sweep ? "sweep" : "noise"));
        const auto input = testSignal (c.sweep, c.channels, length, 48000.0);

        // The last two arguments ask JUCE for its maximum quality and for a whole-sample latency,
        // which makes the rounding below harmless.
        juce::dsp::Oversampling<float> reference (static_cast<size_t> (c.channels), static_cast<size_t> (c.stages),
                                                  juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
        reference.initProcessing (maxBlock);
        velk::StudioOversampler fast;
        fast.prepare (c.channels, maxBlock, c.stages);

        EXPECT_EQ (fast.latencySamples(), static_cast<int> (std::lround (reference.getLatencyInSamples())));
        EXPECT_EQ (fast.latencySamples(), c.stages == 1 ? 49 : 61);
        EXPECT_FLOAT_EQ (fast.getLatencyInSamples(), reference.getLatencyInSamples());

        auto expected = input;
        auto actual = input;
        size_t which = 0;
        for (int start = 0; start < length;)
        {
            // The lengths repeat and the last is cut to fit: { 512 } gives 23 full blocks up to
            // sample 11776 and a final one of 224.
            const int n = std::min (c.blocks[which++ % c.blocks.size()], length - start);
            juce::dsp::AudioBlock<float> block (expected.getArrayOfWritePointers(), static_cast<size_t> (c.channels),
                                                static_cast<size_t> (start), static_cast<size_t> (n));
            // up refers to JUCE's internal buffer, from which processSamplesDown reads, so the
            // model's results must be written back there.
            auto up = reference.processSamplesUp (block);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
            {
                double frame[2] = { up.getSample (0, (int) i), c.channels > 1 ? up.getSample (1, (int) i) : 0.0 };
                shape (frame, c.channels);
                for (int ch = 0; ch < c.channels; ++ch)
                    up.setSample (ch, (int) i, static_cast<float> (frame[ch]));
            }
            reference.processSamplesDown (block);

            fast.process (actual, start, n, c.channels, shape);
            start += n;
        }

        float worst = 0.0f;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
                worst = std::max (worst, std::abs (actual.getSample (ch, i) - expected.getSample (ch, i)));
        EXPECT_LE (worst, 1.0e-6f);
        // Two silent outputs would agree as well; this shows that signal came through.
        EXPECT_GT (actual.getMagnitude (0, length), 0.1f);

        // After a reset both start from silence again.
        reference.reset();
        // Both have just filtered 12000 samples, and history that outlived the reset would leak
        // into the first outputs. The model does nothing here, so the filters are compared alone.
        fast.reset();
        auto a = input, e = input;
        juce::dsp::AudioBlock<float> block (e.getArrayOfWritePointers(), static_cast<size_t> (c.channels), 0, 256);
        reference.processSamplesUp (block);
        reference.processSamplesDown (block);
        fast.process (a, 0, 256, c.channels, [] (double*, int) {});
        for (int i = 0; i < 256; ++i)
            EXPECT_NEAR (a.getSample (0, i), e.getSample (0, i), 1.0e-6f) << i;
    }
}

// A finite input that the model pushes past float range: the loop writes 0
// in its place, in Live and before Studio's down-sampler, so the output stays
// finite and the Studio path recovers at once.
TEST (FrameLoop, ResultBeyondFloatRangeIsWrittenAsZero)
{
    constexpr int n = 4096;
    for (const int stages : { 0, 1, 2 })
    {
        SCOPED_TRACE (stages);
        velk::StudioOversampler oversampler;
        // Live is chosen by the flag, yet the oversampler is passed in either way, so it is
        // prepared with at least one stage.
        oversampler.prepare (2, 512, std::max (1, stages));
        const bool live = stages == 0;

        juce::AudioBuffer<float> buffer (2, n);
        // Sample 100 is within float range, but 8e38 after the gain is beyond the float maximum of
        // about 3.4e38. The sine peaks at 0.25 and so at 2 afterwards; the last 1024 samples span
        // 10.24 radians, enough to reach a peak.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, i == 100 ? 1.0e38f : 0.25f * std::sin (0.01f * (float) i));

        auto gain = [] (double* frame, int numChannels)
        {
            for (int c = 0; c < numChannels; ++c)
                frame[c] *= 8.0;  // +18 dB
        };
        velk::processLiveOrStudio (buffer, 2, 512, live, oversampler, gain, gain);

        int nonFinite = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                nonFinite += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0);
        // The tail is the scaled sine again.
        EXPECT_NEAR (buffer.getMagnitude (0, n - 1024, 1024), 2.0f, 0.05f);
    }
}

// A model that takes runs of frames gets the same frames, in the same order,
// as one that takes them one by one: Live and Studio at both factors, a
// stereo oversampler run on one channel, blocks longer than a run, and bad
// samples in the input.
TEST (FrameLoop, RunModelsSeeWhatFrameModelsSee)
{
    struct RunCase
    {
        int stages;  // 0: Live
        int prepared;
        int used;
    };
    const RunCase cases[] = { { 0, 2, 2 }, { 0, 2, 1 }, { 1, 2, 2 }, { 1, 1, 1 }, { 1, 2, 1 }, { 2, 2, 2 }, { 2, 2, 1 } };
    const int blocks[] = { 1, 63, 64, 65, 512, 7, 200 };
    constexpr int length = 6000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.stages << " stages, " << c.prepared << " prepared, " << c.used << " used");
        auto byFrame = testSignal (false, 2, length, 48000.0);
        byFrame.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        byFrame.setSample (1, 3000, std::numeric_limits<float>::infinity());
        auto byRun = byFrame;

        // Each path has its own oversampler because the filters carry history from call to call.
        velk::StudioOversampler a, b;
        a.prepare (c.prepared, 512, std::max (1, c.stages));
        b.prepare (c.prepared, 512, std::max (1, c.stages));
        int longest = 0;
        auto runs = [&longest] (double* frames, int count, int numChannels)
        {
            longest = std::max (longest, count);
            // Frames lie two doubles apart even when one channel is used, so the step is 2 and not
            // numChannels.
            for (int i = 0; i < count; ++i)
                shape (frames + 2 * i, numChannels);
        };

        size_t which = 0;
        for (int start = 0; start < length;)
        {
            const int n = std::min (blocks[which++ % std::size (blocks)], length - start);
            // Both buffers refer to the full signals from start on, so the results land in byFrame
            // and byRun without a copy.
            juce::AudioBuffer<float> f (byFrame.getArrayOfWritePointers(), 2, start, n);
            juce::AudioBuffer<float> r (byRun.getArrayOfWritePointers(), 2, start, n);
            velk::processLiveOrStudio (f, c.used, 512, c.stages == 0, a, shape, shape);
            velk::processRunsLiveOrStudio (r, c.used, 512, c.stages == 0, b, runs, [] {});
            start += n;
        }

        EXPECT_LE (longest, velk::maxRunFrames);
        // Without this a run path that handed over single frames would pass unnoticed.
        EXPECT_GT (longest, 1);
        // Equality is exact, with no room for a rounding difference, and as NaN equals nothing, a
        // NaN left in either output fails too.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (byRun.getSample (ch, i), byFrame.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

#include "FeedbackEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Drives the engine offline the way the processor does: stereo blocks of 512.
struct Driver
{
    velk::FeedbackEngine engine;
    std::vector<float> left, right;
    double phase = 0.0;
    velk::FeedbackEngine::BankSettings bank;

    explicit Driver (bool live = true, float release = 20.0f)
    {
        engine.prepare (kRate, 2);
        bank.maxDepthParam = 18.0f;
        bank.q = 60.0f * std::pow (0.1f, 0.35f);
        bank.releaseSeconds = release;
        bank.live = live;
        engine.setAnalysis (0.6f, 0.5f, 80.0f, 16000.0f);
        engine.setBank (bank);
        left.resize (512);
        right.resize (512);
    }

    // One block of a sum of sines (frequency, amplitude) or silence.
    void block (std::initializer_list<std::pair<double, double>> tones, int n = 512)
    {
        left.assign ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            double v = 0.0;
            for (auto [f, a] : tones)
                v += a * std::sin (2.0 * kPi * f * ((phase + i) / kRate));
            left[(size_t) i] = (float) v;
        }
        phase += n;
        right = left;
        float* ch[2] = { left.data(), right.data() };
        engine.setBank (bank);
        engine.process (ch, 2, n);
        engine.publish();
    }

    void silence (double seconds)
    {
        for (int k = 0; k < (int) (seconds * kRate / 512); ++k)
            block ({});
    }
};

int activeSlots (const velk::FeedbackEngine& e)
{
    int n = 0;
    for (int k = 0; k < velk::FeedbackEngine::maxSlots; ++k)
        n += e.slot (k).active ? 1 : 0;
    return n;
}
} // namespace

TEST (FeedbackAnalysis, SpectrumLevelsOfSilenceAndAFullScaleSine)
{
    Driver d;
    d.block ({});
    for (int k = 0; k < velk::FeedbackEngine::numBins; ++k)
        ASSERT_NEAR (d.engine.spectrum()[k], -180.0f, 0.01f);

    // Eight blocks fill the window with a 0 dBFS sine at the centre of bin 100.
    Driver full;
    for (int k = 0; k < 8; ++k)
        full.block ({ { 100.0 * kRate / 4096.0, 1.0 } });
    EXPECT_NEAR (full.engine.spectrum()[100], 0.0f, 0.05f);
}

TEST (FeedbackAnalysis, MagnitudesMatchJuceRealTransform)
{
    velk::FeedbackEngine engine;
    engine.prepare (kRate, 2);
    juce::Random random (9);
    std::vector<float> in (8192, 0.0f), ours (2049), theirs (8192, 0.0f);
    for (int i = 0; i < 4096; ++i)
        in[(size_t) i] = theirs[(size_t) i] = 2.0f * random.nextFloat() - 1.0f + (float) std::sin (0.3 * i);
    engine.transformMagnitudes (in.data(), ours.data());
    juce::dsp::FFT (12).performFrequencyOnlyForwardTransform (theirs.data(), true);
    for (int k = 0; k < 2049; ++k)
        ASSERT_NEAR (ours[(size_t) k], theirs[(size_t) k], 2.0e-3f + 1.0e-5f * theirs[(size_t) k]) << k;
}

TEST (FeedbackAnalysis, SustainedToneIsConfirmedAndDeepensOnItsTimeline)
{
    Driver d;
    const double f = 1000.0;
    int firstFrame = -1;
    std::vector<float> targets;
    double lastChange = -1.0, minInterval = 1.0e9;
    float lastTarget = 0.0f;

    for (int frame = 1; frame <= 300; ++frame)
    {
        d.block ({ { f, 0.25 } });
        if (firstFrame < 0 && d.engine.detections() > 0)
        {
            firstFrame = frame;
            ASSERT_EQ (d.engine.publishedCount(), 1);
            const auto notch = d.engine.slot (0);
            EXPECT_NEAR (notch.freqHz, f, 2.0);
            EXPECT_FLOAT_EQ (notch.targetDb, -6.0f);
        }
        const auto& s = d.engine.slot (0);
        if (firstFrame > 0 && s.targetDb != lastTarget)
        {
            if (lastChange >= 0.0)
                minInterval = std::min (minInterval, d.engine.clock() - lastChange);
            lastChange = d.engine.clock();
            lastTarget = s.targetDb;
        }
        if (firstFrame > 0 && frame == firstFrame + 3)
        {
            // 240 dB/s: -6 dB in 25 ms, about 2.3 frames.
            EXPECT_FLOAT_EQ (s.gainDb, -6.0f);
            EXPECT_FLOAT_EQ (d.engine.publishedNotch (0).depth, s.gainDb);
        }
    }

    // Confirmed on the 8th matched frame at the default Speed, once the
    // window holds enough of the tone to make it a narrow peak.
    EXPECT_GE (firstFrame, 8);
    EXPECT_LE (firstFrame, 16);
    EXPECT_GE (minInterval, 0.1);
    EXPECT_FLOAT_EQ (d.engine.slot (0).targetDb, -18.0f);
    EXPECT_FLOAT_EQ (d.engine.slot (0).gainDb, -18.0f);
    EXPECT_EQ (activeSlots (d.engine), 1);
}

namespace
{
// Frames (counted from 1) on which the analysis confirmed a detection, with
// Live off so nothing acts on them; `tone` gives the block's (f, amplitude).
std::vector<int> confirmations (float speed, int frames, const std::function<std::pair<double, double> (int)>& tone)
{
    Driver d (false);
    d.engine.setAnalysis (0.6f, speed, 80.0f, 16000.0f);
    std::vector<int> at;
    for (int frame = 1; frame <= frames; ++frame)
    {
        const auto [f, a] = tone (frame);
        d.block ({ { f, a } });
        const velk::FeedbackEngine::Detection* list = nullptr;
        if (d.engine.lastDetections (list) > 0)
            at.push_back (frame);
    }
    return at;
}
} // namespace

TEST (FeedbackAnalysis, ConfirmationCountFollowsSpeed)
{
    // A steady tone is confirmed every 14, 8 or 3 frames once its tracker runs.
    for (auto [speed, count] : { std::pair { 0.0f, 14 }, { 0.5f, 8 }, { 1.0f, 3 } })
    {
        const auto at = confirmations (speed, 120, [] (int) { return std::pair { 1000.0, 0.25 }; });
        ASSERT_GE (at.size(), 3u) << speed;
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_EQ (at[i] - at[i - 1], count) << "speed " << speed;
    }
}

TEST (FeedbackAnalysis, WanderingOrDecayingPeaksAreNotConfirmed)
{
    // A tone gliding a quarter bin per frame keeps restarting its tracker.
    const double bin = kRate / 4096.0;
    const auto wandering = confirmations (0.5f, 150, [bin] (int frame) { return std::pair { 1000.0 + bin * 0.25 * frame, 0.25 }; });
    EXPECT_TRUE (wandering.empty()) << wandering.size();

    // A steady tone confirmed every 14 frames (Speed 0) that then falls by
    // 1 dB per frame is not confirmed again while it falls.
    const auto decaying = confirmations (0.0f, 100, [] (int frame)
                                         { return std::pair { 1000.0, 0.25 * std::pow (10.0, -std::max (0, frame - 60) / 20.0) }; });
    ASSERT_FALSE (decaying.empty());
    EXPECT_LE (decaying.back(), 62);
}

TEST (FeedbackAnalysis, HarmonicSeriesGivesOneNotch)
{
    // The tone with a partial at twice its frequency is rejected; the partial,
    // with its only relative below it, is the one notched.
    Driver d;
    for (int k = 0; k < 200; ++k)
        d.block ({ { 700.0, 0.2 }, { 1400.0, 0.1 } });
    ASSERT_EQ (activeSlots (d.engine), 1);
    EXPECT_NEAR (d.engine.slot (0).freqHz, 1400.0, 3.0);
}

TEST (FeedbackAnalysis, WhiteNoisePassesUnchanged)
{
    Driver d;
    juce::Random random (5);
    for (int k = 0; k < 200; ++k)
    {
        for (auto& x : d.left)
            x = 0.5f * (2.0f * random.nextFloat() - 1.0f);
        d.right = d.left;
        const auto in = d.left;
        float* ch[2] = { d.left.data(), d.right.data() };
        d.engine.process (ch, 2, 512);
        d.engine.publish();
        ASSERT_EQ (d.left, in);
    }
    EXPECT_EQ (d.engine.detections(), 0);
    EXPECT_GT (d.engine.frames(), 190);
}

TEST (FeedbackAnalysis, LiveOffFreezesTheBank)
{
    // A new tone opens nothing, but the analysis runs on.
    Driver off (false);
    for (int k = 0; k < 100; ++k)
        off.block ({ { 1000.0, 0.25 } });
    EXPECT_EQ (off.engine.detections(), 0);
    EXPECT_EQ (activeSlots (off.engine), 0);
    EXPECT_EQ (off.engine.frames(), 100);

    // An open notch keeps its depth while frozen, well past its release.
    Driver d (true, 2.0f);
    d.engine.handleDetection (2000.0);
    d.silence (0.1);
    d.bank.live = false;
    d.silence (5.0);
    ASSERT_TRUE (d.engine.slot (0).active);
    EXPECT_FLOAT_EQ (d.engine.slot (0).gainDb, -6.0f);

    // Back on, unseen for long: it releases at once.
    d.bank.live = true;
    d.silence (0.1);
    EXPECT_GT (d.engine.slot (0).targetDb, -6.0f);
}

TEST (NotchBank, ReleaseAfterHoldAndHold)
{
    // Release 2 s: 9 dB/s from -6 dB after 1.5 s unseen.
    Driver d (true, 2.0f);
    d.engine.handleDetection (1000.0);
    d.silence (1.45);
    EXPECT_FLOAT_EQ (d.engine.slot (0).targetDb, -6.0f);
    d.silence (0.55);  // 2.0 s: released for about 0.5 s
    EXPECT_NEAR (d.engine.slot (0).targetDb, -6.0f + 9.0f * 0.5f, 0.2f);
    d.silence (0.4);
    EXPECT_FALSE (d.engine.slot (0).active);
    EXPECT_EQ (d.engine.publishedCount(), 0);

    Driver hold (true, 60.0f);
    hold.engine.handleDetection (1000.0);
    hold.silence (10.0);
    EXPECT_FLOAT_EQ (hold.engine.slot (0).gainDb, -6.0f);
}

TEST (NotchBank, DetectionsMatchDeepenAndReplace)
{
    Driver d;
    auto freq = [] (int k) { return 200.0 * std::pow (1.1, k); };
    for (int k = 0; k < 16; ++k)
        d.engine.handleDetection (freq (k));
    ASSERT_EQ (activeSlots (d.engine), 16);

    // Within 3 %: the same notch, refreshed without deepening inside 100 ms.
    d.silence (0.05);
    d.engine.handleDetection (freq (9) * 1.02);
    EXPECT_EQ (activeSlots (d.engine), 16);
    EXPECT_FLOAT_EQ (d.engine.slot (9).targetDb, -6.0f);
    EXPECT_DOUBLE_EQ (d.engine.slot (9).lastSeen, d.engine.clock());

    d.silence (0.15);
    for (int k = 0; k < 16; ++k)
        if (k != 5 && k != 9)
            d.engine.handleDetection (freq (k));
    EXPECT_FLOAT_EQ (d.engine.slot (0).targetDb, -9.0f);

    // Seventeenth: the shallowest, the least recently seen of a tie.
    d.engine.handleDetection (9000.0);
    EXPECT_DOUBLE_EQ (d.engine.slot (5).freqHz, 9000.0);
    EXPECT_FLOAT_EQ (d.engine.slot (5).gainDb, 0.0f);
    d.engine.handleDetection (11000.0);
    EXPECT_DOUBLE_EQ (d.engine.slot (9).freqHz, 11000.0);
    EXPECT_EQ (activeSlots (d.engine), 16);
}

TEST (NotchBank, LowerMaxDepthLiftsDeeperNotches)
{
    Driver d;
    d.engine.handleDetection (1000.0);
    for (int k = 0; k < 6; ++k)
    {
        d.silence (0.11);
        d.engine.handleDetection (1000.0);
    }
    d.silence (0.2);
    ASSERT_FLOAT_EQ (d.engine.slot (0).gainDb, -18.0f);
    d.bank.maxDepthParam = 6.0f;
    d.block ({}, 32);
    EXPECT_FLOAT_EQ (d.engine.slot (0).targetDb, -6.0f);
    EXPECT_NEAR (d.engine.slot (0).gainDb, -18.0f + 240.0f * 32.0f / 48000.0f, 1.0e-4f);
}

TEST (NotchBank, NotchAttenuatesItsFrequencyByItsDepth)
{
    Driver d (false);
    d.engine.setPendingRestore ({ { 1000.0, -9.0f } });
    d.engine.applyPendingRestore();
    d.silence (0.05);
    double in = 0.0, out = 0.0;
    for (int k = 0; k < 40; ++k)
    {
        d.block ({ { 1000.0, 0.01 } });
        if (k >= 20)
            for (float x : d.left)
                out += (double) x * x;
    }
    // 20 blocks of the sine's power at amplitude 0.01.
    in = 20 * 512 * 0.5 * 0.01 * 0.01;
    EXPECT_NEAR (10.0 * std::log10 (out / in), -9.0, 0.1);
}

TEST (NotchBank, EveryChannelIsFilteredAlike)
{
    // Three notches: each channel of a stereo run comes out as a mono engine
    // makes it.
    velk::FeedbackEngine stereo, left, right;
    stereo.prepare (kRate, 2);
    left.prepare (kRate, 1);
    right.prepare (kRate, 1);
    const std::vector<velk::FeedbackEngine::NotchInfo> notches { { 500.0, -9.0f }, { 1200.0, -6.0f }, { 4000.0, -15.0f } };
    for (auto* e : { &stereo, &left, &right })
    {
        e->setBank ({ 18.0f, 10.0f, 60.0f, false });
        e->setPendingRestore (notches);
        e->applyPendingRestore();
    }
    juce::Random random (2);
    std::vector<float> l (500), r (500), ml (500), mr (500);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 500; ++i)
        {
            l[(size_t) i] = 2.0f * random.nextFloat() - 1.0f;
            r[(size_t) i] = 0.3f * l[(size_t) i] + 0.1f;
        }
        ml = l;
        mr = r;
        float* two[2] = { l.data(), r.data() };
        float* oneL[1] = { ml.data() };
        float* oneR[1] = { mr.data() };
        stereo.process (two, 2, 500);
        left.process (oneL, 1, 500);
        right.process (oneR, 1, 500);
        ASSERT_EQ (l, ml);
        ASSERT_EQ (r, mr);
    }
}

TEST (NotchBank, CascadeMatchesSectionsRunOneByOne)
{
    // Three channels (a stereo pair and a lone one), blocks that end inside
    // a run, and notch counts that fill groups of sections or leave some over.
    for (int count : { 1, 3, 4, 7, 16 })
    {
        velk::FeedbackEngine engine;
        engine.prepare (kRate, 3);
        engine.setBank ({ 18.0f, 10.0f, 60.0f, false });
        std::vector<velk::FeedbackEngine::NotchInfo> notches;
        for (int k = 0; k < count; ++k)
            notches.push_back ({ 150.0 * std::pow (1.3, k), -3.0f - (float) (k % 5) });
        engine.setPendingRestore (notches);
        engine.applyPendingRestore();

        struct State
        {
            double s1 = 0.0, s2 = 0.0;
        };
        std::vector<std::array<State, 3>> states ((size_t) count);
        juce::Random random (11);
        std::vector<std::vector<float>> audio (3, std::vector<float> (100));
        for (int block = 0; block < 30; ++block)
        {
            for (int c = 0; c < 3; ++c)
                for (auto& x : audio[(size_t) c])
                    x = 2.0f * random.nextFloat() - 1.0f;
            auto expected = audio;
            float* ch[3] = { audio[0].data(), audio[1].data(), audio[2].data() };
            engine.process (ch, 3, 100);
            ASSERT_EQ (activeSlots (engine), count);

            for (int c = 0; c < 3; ++c)
                for (auto& x : expected[(size_t) c])
                    for (int k = 0; k < count; ++k)
                    {
                        const auto& co = engine.slot (k).c;
                        auto& st = states[(size_t) k][(size_t) c];
                        const double in = x;
                        const double y = co.b0 * in + st.s1;
                        st.s1 = co.b1 * in - co.a1 * y + st.s2;
                        st.s2 = co.b2 * in - co.a2 * y;
                        x = (float) y;
                    }
            ASSERT_EQ (audio, expected) << count << " notches, block " << block;
        }
    }
}

TEST (NotchBank, ResetClearsEverythingAndPublishes)
{
    Driver d;
    for (int k = 0; k < 100; ++k)
        d.block ({ { 1000.0, 0.25 } });
    ASSERT_GT (d.engine.detections(), 0);
    d.engine.reset();
    EXPECT_EQ (d.engine.detections(), 0);
    EXPECT_EQ (d.engine.publishedCount(), 0);
    EXPECT_EQ (activeSlots (d.engine), 0);
    EXPECT_EQ (d.engine.clock(), 0.0);
}

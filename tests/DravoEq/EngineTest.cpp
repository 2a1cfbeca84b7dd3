#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

dravo::Params oneBand (int type, double freq, double gain, int place = dravo::stereo)
{
    dravo::Params p;
    auto& b = p.bands[0];
    b.on = true;
    b.type = type;
    b.freq = freq;
    b.gain = gain;
    b.place = place;
    return p;
}

dravo::Engine prepared (const dravo::Params& p, double rate = 48000.0)
{
    dravo::Engine e;
    e.setParams (p);
    e.prepare (rate);
    return e;
}

// Runs a stereo (or mono) signal through the engine; returns the output.
std::vector<double> run (dravo::Engine& e, const std::vector<double>& l, const std::vector<double>& r, int channels)
{
    std::vector<double> out;
    for (size_t i = 0; i < l.size(); ++i)
    {
        double f[2] = { l[i], channels > 1 ? r[i] : 0.0 };
        e.process (f, channels);
        out.push_back (f[0]);
        if (channels > 1)
            out.push_back (f[1]);
    }
    return out;
}

std::vector<double> sine (double freq, double peak, int n, double rate = 48000.0, double phase = 0.0)
{
    std::vector<double> s ((size_t) n);
    for (int i = 0; i < n; ++i)
        s[(size_t) i] = peak * std::sin (2.0 * kPi * freq * i / rate + phase);
    return s;
}
} // namespace

// Where each placement acts: left and right alone, mid and side through the
// M/S pass, and on a mono bus right and side do nothing while mid acts on the
// single channel.
TEST (DravoEngine, PlacementRules)
{
    using namespace dravo;
    const int n = 4800;
    const auto a = sine (1000.0, 0.3, n);
    const auto b = sine (1370.0, 0.2, n, 48000.0, 0.5);
    std::vector<double> neg (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        neg[i] = -a[i];

    auto stereoOut = prepared (oneBand (bell, 1000.0, 12.0, stereo));
    const auto reference = run (stereoOut, a, a, 2);   // both channels through the band

    const auto maxDiff = [] (const std::vector<double>& x, const std::vector<double>& y, int stride, int offset)
    {
        double d = 0.0;
        for (size_t i = (size_t) offset; i < x.size(); i += (size_t) stride)
            d = std::max (d, std::abs (x[i] - y[i]));
        return d;
    };
    const auto interleave = [] (const std::vector<double>& l, const std::vector<double>& r)
    {
        std::vector<double> v;
        for (size_t i = 0; i < l.size(); ++i)
        {
            v.push_back (l[i]);
            v.push_back (r[i]);
        }
        return v;
    };

    {
        auto e = prepared (oneBand (bell, 1000.0, 12.0, left));
        const auto out = run (e, a, b, 2);
        EXPECT_LT (maxDiff (out, reference, 2, 0), 1e-12);            // left filtered as a stereo band would
        EXPECT_EQ (maxDiff (out, interleave (a, b), 2, 1), 0.0);       // right untouched
    }
    {
        auto e = prepared (oneBand (bell, 1000.0, 12.0, right));
        const auto out = run (e, b, a, 2);
        EXPECT_EQ (maxDiff (out, interleave (b, a), 2, 0), 0.0);
        EXPECT_LT (maxDiff (out, reference, 2, 1), 1e-12);
    }
    {
        // A mid band filters a centred signal like a stereo band and leaves a
        // pure side signal alone; a side band does the opposite.
        auto mid1 = prepared (oneBand (bell, 1000.0, 12.0, mid));
        EXPECT_LT (maxDiff (run (mid1, a, a, 2), reference, 1, 0), 1e-12);
        auto mid2 = prepared (oneBand (bell, 1000.0, 12.0, mid));
        EXPECT_LT (maxDiff (run (mid2, a, neg, 2), interleave (a, neg), 1, 0), 1e-12);

        auto side1 = prepared (oneBand (bell, 1000.0, 12.0, side));
        EXPECT_LT (maxDiff (run (side1, a, a, 2), interleave (a, a), 1, 0), 1e-12);
        auto side2 = prepared (oneBand (bell, 1000.0, 12.0, side));
        const auto sideOut = run (side2, a, neg, 2);
        for (size_t i = 0; i < reference.size(); i += 2)
        {
            ASSERT_NEAR (sideOut[i], reference[i], 1e-12) << i;
            ASSERT_NEAR (sideOut[i + 1], -reference[i], 1e-12) << i;
        }
    }
    {
        // Mono bus.
        auto monoRef = prepared (oneBand (bell, 1000.0, 12.0, stereo));
        const auto filtered = run (monoRef, a, a, 1);
        for (int place : { right, side })
        {
            auto e = prepared (oneBand (bell, 1000.0, 12.0, place));
            EXPECT_EQ (maxDiff (run (e, a, a, 1), a, 1, 0), 0.0) << place;
        }
        for (int place : { left, mid })
        {
            auto e = prepared (oneBand (bell, 1000.0, 12.0, place));
            EXPECT_LT (maxDiff (run (e, a, a, 1), filtered, 1, 0), 1e-12) << place;
        }
    }
}

// The dynamic offset of a Bell at its frequency: none well below the
// threshold, the full range from 12 dB above it and a linear law in between
// (6 dB of level give half a 6 dB range); a negative range cuts, and shapes
// without gain never move. The detector's fast attack rides the ripple of the
// squared sine, so a steady sine reads somewhat above its peak level.
TEST (DravoEngine, DynamicGainSaturatesAboveThreshold)
{
    using namespace dravo;
    const auto offsetFor = [] (int type, double dyn, double peakDb)
    {
        auto p = oneBand (type, 1000.0, 0.0);
        p.bands[0].dyn = dyn;
        p.bands[0].thr = -30.0;
        auto e = prepared (p);
        const auto s = sine (1000.0, std::pow (10.0, peakDb / 20.0), 48000);
        run (e, s, s, 2);
        return e.dynOffsetDb[0];
    };

    for (double dyn : { 6.0, -6.0 })
    {
        EXPECT_EQ (offsetFor (bell, dyn, -40.0), 0.0) << dyn;
        EXPECT_NEAR (offsetFor (bell, dyn, -18.0), dyn, 0.01) << dyn;
        EXPECT_NEAR (offsetFor (bell, dyn, -6.0), dyn, 0.01) << dyn;
        const double a = offsetFor (bell, dyn, -30.0), b = offsetFor (bell, dyn, -24.0);
        EXPECT_NEAR (b - a, dyn / 2.0, 0.05) << dyn;
        EXPECT_GT (std::abs (a), 0.0) << dyn;
        EXPECT_LT (std::abs (a), 2.0) << dyn;
    }
    for (int type : { lowCut, highCut, notch, bandPass })
        EXPECT_EQ (offsetFor (type, 6.0, -6.0), 0.0) << type;
    EXPECT_EQ (offsetFor (bell, 0.05, -6.0), 0.0);
    EXPECT_NEAR (offsetFor (lowShelf, 6.0, -6.0), 6.0, 0.01);
}

// An offset decays to 0 once the band stops being dynamic, snapping at the end.
TEST (DravoEngine, OffsetReturnsToZeroWhenStatic)
{
    auto p = oneBand (dravo::bell, 1000.0, 0.0);
    p.bands[0].dyn = 6.0;
    auto e = prepared (p);
    const auto s = sine (1000.0, 0.5, 9600);
    run (e, s, s, 2);
    ASSERT_GT (e.dynOffsetDb[0], 5.0);

    p.bands[0].dyn = 0.04;
    e.setParams (p);
    run (e, s, s, 2);   // 200 ms: 20 time constants of the 10 ms smoothing
    EXPECT_EQ (e.dynOffsetDb[0], 0.0);
}

// Band values glide only at control ticks, one step of the 25 ms one-pole
// per tick; the tick interval follows the rate.
TEST (DravoEngine, GlidesAtTheControlRate)
{
    struct Rate
    {
        double rate;
        int interval;
    };
    for (const auto r : { Rate { 22050.0, 8 }, Rate { 44100.0, 15 }, Rate { 48000.0, 16 }, Rate { 96000.0, 32 },
                          Rate { 192000.0, 64 } })
    {
        dravo::Engine e;
        e.prepare (r.rate);
        EXPECT_EQ (e.getControlInterval(), r.interval) << r.rate;
    }

    auto p = oneBand (dravo::bell, 1000.0, 0.0);
    auto e = prepared (p);
    run (e, { 0.0 }, { 0.0 }, 2);  // first tick: the band starts at its target
    p.bands[0].gain = 12.0;
    p.bands[0].freq = 4000.0;
    e.setParams (p);

    const double coeff = 1.0 - std::exp (-16.0 / (0.025 * 48000.0));
    double gain = 0.0, logFreq = std::log (1000.0);
    for (int tick = 0; tick < 5; ++tick)
    {
        // The 15 frames after a tick change nothing.
        for (int k = 0; k < 15; ++k)
        {
            run (e, { 0.0 }, { 0.0 }, 2);
            ASSERT_DOUBLE_EQ (e.getCurrent (0).gain, gain) << tick << " " << k;
        }
        run (e, { 0.0 }, { 0.0 }, 2);
        gain += (12.0 - gain) * coeff;
        logFreq += (std::log (4000.0) - logFreq) * coeff;
        EXPECT_NEAR (e.getCurrent (0).gain, gain, 1e-12) << tick;
        EXPECT_NEAR (std::log (e.getCurrent (0).freq), logFreq, 1e-12) << tick;
    }

    // A change of shape starts the band at its target at once.
    p.bands[0].type = dravo::highShelf;
    e.setParams (p);
    run (e, std::vector<double> (16, 0.0), std::vector<double> (16, 0.0), 2);
    EXPECT_EQ (e.getCurrent (0).gain, 12.0);
    EXPECT_EQ (e.getCurrent (0).freq, 4000.0);
}

// The auto-gain correction: the negated mean level of the static response
// over 48 frequencies, counted on bands placed stereo, left or mid, and
// clamped to 24 dB.
TEST (DravoEngine, AutoGain)
{
    using namespace dravo;
    const auto correction = [] (Params p)
    {
        p.autoGain = true;
        Engine e;
        e.setParams (p);
        return e.autoGainDb;
    };
    const auto expected = [] (const Params& p)
    {
        double sum = 0.0;
        for (int k = 0; k < 48; ++k)
        {
            const double f = 20.0 * std::pow (1000.0, (k + 0.5) / 48.0);
            double m = 1.0;
            for (const auto& b : p.bands)
                if (b.on && b.place != right && b.place != side)
                    m *= magnitude (b, b.gain * p.gainScale, f);
            sum += 20.0 * std::log10 (m);
        }
        return -sum / 48.0;
    };

    EXPECT_LT (correction (oneBand (bell, 1000.0, 6.0)), -0.1);
    EXPECT_EQ (correction (oneBand (bell, 1000.0, 6.0, right)), 0.0);
    EXPECT_EQ (correction (oneBand (bell, 1000.0, 6.0, side)), 0.0);
    EXPECT_GT (correction (oneBand (lowCut, 200.0, 0.0)), 0.1);

    // A known set: a mid shelf, a left bell, a right bell that does not count,
    // a cut; gain scale 150 %.
    Params set;
    set.gainScale = 1.5;
    set.bands[0] = oneBand (lowShelf, 120.0, 4.0, mid).bands[0];
    set.bands[3] = oneBand (bell, 2500.0, -5.0, left).bands[0];
    set.bands[5] = oneBand (bell, 800.0, 9.0, right).bands[0];
    set.bands[11] = oneBand (highCut, 12000.0, 0.0).bands[0];
    EXPECT_NEAR (correction (set), expected (set), 1e-9);

    Params loud;
    loud.gainScale = 2.0;
    for (auto& b : loud.bands)
        b = oneBand (highShelf, 30.0, 30.0).bands[0];
    EXPECT_EQ (correction (loud), -24.0);

    // Off, the correction is 0, and it enters the output glide when on.
    auto p = oneBand (bell, 1000.0, 6.0);
    EXPECT_EQ (correction (p) < 0.0, true);
    auto e = prepared (p);
    EXPECT_EQ (e.autoGainDb, 0.0);
    p.autoGain = true;
    e.setParams (p);
    run (e, std::vector<double> (48000, 0.0), std::vector<double> (48000, 0.0), 2);
    EXPECT_NEAR (e.getOutputDb(), e.autoGainDb, 1e-6);
}

// Non-finite results come out as 0.
TEST (DravoEngine, NonFiniteOutputBecomesZero)
{
    auto e = prepared (oneBand (dravo::bell, 1000.0, 6.0));
    double f[2] = { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() };
    e.process (f, 2);
    EXPECT_EQ (f[0], 0.0);
    EXPECT_EQ (f[1], 0.0);
}

namespace
{
// Six bands across the placements, two of them dynamic.
dravo::Params mixedBands()
{
    using namespace dravo;
    Params p;
    const struct
    {
        int type;
        double freq, gain;
        int place;
        double dyn;
        int slope;
    } bands[] = { { lowCut, 60.0, 0.0, stereo, 0.0, 5 }, { lowShelf, 120.0, 5.0, stereo, 0.0, 3 },
                  { bell, 700.0, -4.0, left, -6.0, 3 },  { bell, 2500.0, 3.0, mid, 5.0, 3 },
                  { highShelf, 7000.0, 4.0, side, 0.0, 3 }, { highCut, 15000.0, 0.0, right, 0.0, 2 } };
    for (size_t i = 0; i < std::size (bands); ++i)
    {
        auto& b = p.bands[i];
        b.on = true;
        b.type = bands[i].type;
        b.freq = bands[i].freq;
        b.gain = bands[i].gain;
        b.place = bands[i].place;
        b.dyn = bands[i].dyn;
        b.slope = bands[i].slope;
    }
    return p;
}

// A swelling two-tone programme, the right channel unlike the left.
void programme (std::vector<float>& l, std::vector<float>& r, int n)
{
    l.resize ((size_t) n);
    r.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double swell = 0.1 + 0.9 * std::abs (std::sin (0.0004 * i));
        l[(size_t) i] = (float) (swell * (0.5 * std::sin (0.031 * i) + 0.3 * std::sin (0.71 * i)));
        r[(size_t) i] = (float) (swell * (0.4 * std::sin (0.017 * i + 1.0) - 0.3 * std::sin (1.3 * i)));
    }
}
} // namespace

// The block path gives the frame path's results exactly, as floats, whatever
// the block sizes and while bands glide, switch, change placement, go
// dynamic and the output level moves; and with every band off.
TEST (DravoEngine, StereoBlocksMatchFrames)
{
    using namespace dravo;
    struct Change
    {
        int at;
        void (*apply) (Params&);
    };
    struct Scenario
    {
        const char* what;
        Params start;
        std::vector<Change> changes;
    };
    const Scenario scenarios[] = {
        { "mixed", mixedBands(),
          { { 3000, [] (Params& p) { p.bands[1].gain = -6.0; p.bands[3].freq = 1200.0; p.output = -4.0; } },
            { 9000, [] (Params& p) { p.bands[2].on = false; p.bands[7].on = true; p.bands[7].freq = 300.0; } },
            { 15000, [] (Params& p) { p.bands[4].place = stereo; p.bands[0].slope = 6; p.bands[5].dyn = 6.0; } },
            { 21000, [] (Params& p) { p.bands[3].dyn = 0.0; p.autoGain = true; p.gainScale = 0.5; } },
            { 27000, [] (Params& p) { p.bands[3].place = left; p.bands[1].q = 3.0; } } } },
        { "all off", Params {},
          { { 4000, [] (Params& p) { p.bands[5].on = true; p.bands[5].gain = 9.0; } },
            { 12000, [] (Params& p) { p.bands[5].on = false; } },
            { 20000, [] (Params& p) { p.bands[0].on = true; p.bands[0].place = side; p.bands[0].gain = 6.0; } },
            { 28000, [] (Params& p) { p.bands[0].on = false; } } } },
    };

    std::vector<float> inL, inR;
    const int n = 36000;
    programme (inL, inR, n);

    for (const auto& scenario : scenarios)
        for (int block : { 1, 7, 16, 64, 333, 1024 })
        {
            auto p = scenario.start;
            auto frames = prepared (p);
            auto blocks = prepared (p);
            std::vector<float> l = inL, r = inR;
            size_t next = 0;
            for (int start = 0; start < n; start += block)
            {
                if (next < scenario.changes.size() && start >= scenario.changes[next].at)
                {
                    scenario.changes[next++].apply (p);
                    frames.setParams (p);
                    blocks.setParams (p);
                }
                const int len = std::min (block, n - start);
                blocks.processStereo (l.data() + start, r.data() + start, len);
                for (int i = start; i < start + len; ++i)
                {
                    double f[2] = { inL[(size_t) i], inR[(size_t) i] };
                    frames.process (f, 2);
                    const float top = std::numeric_limits<float>::max();
                    const float el = std::abs (f[0]) <= top ? (float) f[0] : 0.0f;
                    const float er = std::abs (f[1]) <= top ? (float) f[1] : 0.0f;
                    ASSERT_EQ (l[(size_t) i], el) << scenario.what << ", block " << block << ", frame " << i;
                    ASSERT_EQ (r[(size_t) i], er) << scenario.what << ", block " << block << ", frame " << i;
                }
            }
            for (int b = 0; b < kNumBands; ++b)
                EXPECT_EQ (blocks.dynOffsetDb[b], frames.dynOffsetDb[b]) << scenario.what << " " << block << " " << b;
        }
}

// A band that has come to rest still follows every change of its target.
TEST (DravoEngine, SettledBandsFollowChanges)
{
    using namespace dravo;
    const struct
    {
        const char* what;
        void (*apply) (Params&);
    } changes[] = {
        { "on", [] (Params& p) { p.bands[1].on = false; } },
        { "type", [] (Params& p) { p.bands[1].type = highShelf; } },
        { "slope", [] (Params& p) { p.bands[0].slope = 1; } },
        { "place", [] (Params& p) { p.bands[1].place = left; } },
        { "dyn", [] (Params& p) { p.bands[1].dyn = -12.0; p.bands[1].thr = -50.0; } },
        { "gain", [] (Params& p) { p.bands[1].gain = 1.0; } },
        { "freq", [] (Params& p) { p.bands[0].freq = 200.0; } },
        { "q", [] (Params& p) { p.bands[1].q = 4.0; } },
        { "scale", [] (Params& p) { p.gainScale = 0.25; } },
        { "a band off turned on", [] (Params& p) { p.bands[9].on = true; p.bands[9].gain = 6.0; } },
    };

    Params p;
    p.bands[0] = { true, lowCut, 120.0, 0.0, 1.0, 3, stereo, 0.0, -30.0 };
    p.bands[1] = { true, lowShelf, 400.0, 8.0, 1.0, 3, stereo, 0.0, -30.0 };
    std::vector<float> inL, inR;
    programme (inL, inR, 48000);

    for (const auto& c : changes)
    {
        auto still = prepared (p);
        auto moved = prepared (p);
        std::vector<float> l1 = inL, r1 = inR, l2 = inL, r2 = inR;
        still.processStereo (l1.data(), r1.data(), 24000);
        moved.processStereo (l2.data(), r2.data(), 24000);

        auto q = p;
        c.apply (q);
        moved.setParams (q);
        still.setParams (p);
        still.processStereo (l1.data() + 24000, r1.data() + 24000, 24000);
        moved.processStereo (l2.data() + 24000, r2.data() + 24000, 24000);

        float diff = 0.0f;
        for (size_t i = 24000; i < l1.size(); ++i)
            diff = std::max ({ diff, std::abs (l1[i] - l2[i]), std::abs (r1[i] - r2[i]) });
        EXPECT_GT (diff, 1e-3f) << c.what;
    }
}

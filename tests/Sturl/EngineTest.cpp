/*
 * Drives a stereo compressor engine with synthetic signals and checks its output samples, its
 * public state and its meters against closed formulas or against a second engine. Settings go in
 * before prepare(), which derives the coefficients; after that process() takes one frame in place,
 * while processFrames() takes whole runs that must match it bit for bit. State stays in the engine
 * between calls, so a test can charge the reduction with a loud level and then let it fall with
 * silence. Later changes go through settings and refresh(), or are picked up by process() itself.
 */
#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

// Settings are stored before prepare(), so the curve, drive and coefficients belong to p from the
// first frame. The gains also start at their targets here; a setting changed after this call
// glides instead.
sturl::Processor engine (const sturl::Params& p, double rate = kRate)
{
    sturl::Processor e;
    e.settings = p;
    e.prepare (rate);
    return e;
}

// Amplitude, not power, hence the divisor 20: 10 dB gives 3.162 and -20 dB gives 0.1.
double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

// Runs n frames of constant (DC) input; returns the last smoothed reduction of channel 0.
double runDc (sturl::Processor& e, double left, double right, int n, int channels = 2)
{
    for (int i = 0; i < n; ++i)
    {
        // The frame is rebuilt on each pass because process() writes its output over it. Reusing
        // the array would feed compressed output back in as input.
        double f[2] = { left, right };
        e.process (f, channels);
    }
    // The engine is taken by reference and keeps its state, so a second call continues from this
    // reduction. The release tests rely on that: one call charges, the next call with zeros lets
    // go.
    return e.channels[0].gr;
}
} // namespace

// The static curve of every law, at and around its knee.
TEST (SturlEngine, StaticGainOfEveryLaw)
{
    // One point of the static curve: the law is picked by ratio and brit together, and the
    // expected value is written as its formula where that shows the knee.
    struct Case
    {
        int ratio;
        bool brit;
        double levelDb;   // detector level, dBFS
        double expected;  // gain reduction, dB
    };
    // A soft knee of width W adds slope * W / 8 right at its threshold. Ratio 3 has slope 0.75
    // from -26 dB with W = 8: 0.75 at -26, 0.75 * 20 = 15 at -6, and nothing at -30.5, below the
    // knee's start at -30. Ratio 4 adds a second stage at -16 dB, so 0 dB gives 0.6 * 24 + 0.2333
    // * 16 = 18.13. The brit rows share a first stage of slope 0.95 from -26 dB whatever their
    // ratio, and the second stage takes 0.45 of slope back.
    const Case cases[] = {
        { 0, false, 0.0, 0.0 },       { 0, false, 20.0, 0.0 },      { 9, false, 0.0, 0.0 },   // 1:1 and out of range
        { 1, false, 0.0, 15.0 },      { 1, false, -30.0, 1.25 },    { 1, false, -40.5, 0.0 },
        { 2, false, 0.0, 28.0 * 0.6666666666666667 },                { 2, false, -28.0, 0.6666666666666667 * 14.0 / 8.0 },
        { 3, false, -26.0, 0.75 },    { 3, false, -6.0, 15.0 },     { 3, false, -30.5, 0.0 },
        { 4, false, -24.0, 0.6 },     { 4, false, 0.0, 14.4 + 0.2333333333 * 16.0 },
        { 4, false, -16.0, 4.8 + 0.2333333333 / 8.0 * 8.0 },
        { 5, false, -12.0, 9.0 },     { 5, false, -22.0, 0.9 * 5.0 / 8.0 },
        { 6, false, -20.0, 0.95 / 8.0 }, { 6, false, 0.0, 19.0 },
        { 7, false, 0.0, 0.999 * 16.0 }, { 7, false, -16.3, 0.0 },
        { 4, true, 0.0, 0.95 * 26.0 - 0.45 * 16.0 },                 { 0, true, -16.0, 9.5 - 0.45 * 9.0 / 12.0 },
        { 7, true, -26.0, 0.95 * 0.5 / 8.0 },
    };
    for (const auto& c : cases)
    {
        sturl::Params p;
        p.ratio = c.ratio;
        p.brit = c.brit;
        const auto e = engine (p);
        // gainReduction() is read straight from the curve with no frame processed, so attack and
        // release play no part. The tolerance leaves room for slopes written with ten digits.
        EXPECT_NEAR (e.gainReduction (fromDb (c.levelDb)), c.expected, 1e-7)
            << "ratio " << c.ratio << (c.brit ? " brit" : "") << " at " << c.levelDb;
    }
    const auto e = engine ({});
    EXPECT_EQ (e.gainReduction (0.0), 0.0);  // silence reads the 1e-12 floor

    // Brit drives the colour stage harder; the other laws do not.
    sturl::Params brit;
    brit.brit = true;
    // Drive is set by prepare() alone; no frame has to run before it can be read.
    EXPECT_EQ (engine (brit).drive, 1.4);
    EXPECT_EQ (e.drive, 1.0);
}

// On DC the smoothed reduction settles on the static curve of the driven level.
TEST (SturlEngine, SettlesOnTheStaticCurve)
{
    for (int ratio : { 1, 3, 4, 5, 6, 7 })
    {
        sturl::Params p;
        p.ratio = ratio;
        // The dial moves 5 dB per step around 5, so (7 - 5) * 5 = 10 dB.
        p.input = 7.0;  // +10 dB
        auto e = engine (p);
        // Two seconds at 48 kHz, long enough for the slow follower of ratio 5 to arrive as well.
        const double gr = runDc (e, 0.25, 0.25, 96000);
        // The detector sees the level after the input gain: 0.25 is -12.04 dBFS, driven to -2.04.
        // For ratio 3 that settles at 0.75 * 23.96 = 17.97 dB.
        EXPECT_NEAR (gr, e.gainReduction (0.25 * fromDb (10.0)), 1e-3) << ratio;
    }
}

// Attack and release follow their dial laws: 63 % of a step after one time constant.
TEST (SturlEngine, AttackAndReleaseDialLaws)
{
    struct Case
    {
        double dial;
        int ratio;
        bool brit;
        double attack;  // seconds
    };
    // The dial is geometric between its ends: 0.03 / 5e-5 = 600, so the middle is 5e-5 * sqrt
    // (600) = 1.22 ms. Ratio 5 and brit raise the fast end to 1 ms and 0.4 ms, and the brit row at
    // dial 10 still ends at 30 ms.
    const Case cases[] = { { 0.0, 4, false, 5e-5 },  { 5.0, 4, false, 5e-5 * std::sqrt (600.0) },
                           { 10.0, 4, false, 0.03 }, { 0.0, 5, false, 0.001 },
                           { 0.0, 4, true, 0.0004 }, { 10.0, 4, true, 0.03 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dial);
        sturl::Params p;
        p.ratio = c.ratio;
        p.brit = c.brit;
        p.attack = c.dial;
        p.release = 10.0;
        // The high rate gives the shortest attack enough samples to measure: 50 us is 9.6 samples
        // here but 2.4 at 48 kHz.
        auto e = engine (p, 192000.0);
        // Full scale is used as the detector level directly, which holds while the default input
        // dial means unity gain.
        const double target = e.gainReduction (1.0);
        const int n = (int) std::lround (c.attack * 192000.0);
        // n is a whole number, so the expected value below uses n and not one exact time constant.
        // For 9.6 samples n is 10, and the rise is 1 - exp (-10 / 9.6) = 0.647 instead of 0.632.
        runDc (e, 1.0, 1.0, n);
        // Both followers of the two-speed law rise with the attack too.
        EXPECT_NEAR (e.channels[0].gr / target, 1.0 - std::exp (-n / (c.attack * 192000.0)), 1e-3);
    }

    for (double dial : { 0.0, 5.0, 10.0 })
    {
        SCOPED_TRACE (dial);
        sturl::Params p;
        p.ratio = 6;
        p.attack = 0.0;
        p.release = dial;
        auto e = engine (p);
        // 0.1 s at the 50 us attack charges the reduction fully, so the fall starts from a settled
        // value.
        const double start = runDc (e, 1.0, 1.0, 4800);
        // One release time in frames: 2400 at dial 0 (50 ms) and 168000 at dial 10 (3.5 s).
        const int n = (int) std::lround (sturl::releaseSeconds (dial) * kRate);
        runDc (e, 0.0, 0.0, n);
        EXPECT_NEAR (e.channels[0].gr / start, std::exp (-1.0), 0.01);
    }
    EXPECT_DOUBLE_EQ (sturl::releaseSeconds (10.0), 3.5);
    // Dial values outside 0 to 10 are clamped to the nearest end before the law is applied: -1
    // reads as 0, and 12 below reads as 10.
    EXPECT_DOUBLE_EQ (sturl::attackSeconds (-1.0), 5e-5);
    EXPECT_DOUBLE_EQ (sturl::releaseSeconds (12.0), 3.5);
}

// "10:1 Yorv" returns fast first, then slowly; "Nuke" returns at a constant rate.
TEST (SturlEngine, TwoSpeedAndLinearRelease)
{
    sturl::Params p;
    p.ratio = 7;
    p.attack = 0.0;
    p.release = 5.0;
    auto nuke = engine (p);
    // A level of 4.0 is +12.04 dBFS, which gives about 0.999 * 28.04 = 28.0 dB. The fall is
    // linear, so it needs a high start to stay clear of zero while it is measured.
    const double start = runDc (nuke, 4.0, 4.0, 48000);
    ASSERT_GT (start, 25.0);
    // The constant rate is 30 dB per release time: 30 / (0.4183 * 48000) = 0.0015 dB per frame,
    // whatever the reduction is at that moment.
    const double perSample = 30.0 / (sturl::releaseSeconds (5.0) * kRate);
    runDc (nuke, 0.0, 0.0, 1000);
    EXPECT_NEAR (nuke.channels[0].gr, start - 1000 * perSample, 1e-6);
    // 28 dB at this rate take about 18750 frames, so 48000 run well past the end. The exact zero
    // below shows that the fall stops there and does not turn into gain.
    runDc (nuke, 0.0, 0.0, 48000);
    EXPECT_EQ (nuke.channels[0].gr, 0.0);

    p.ratio = 5;
    auto yorv = engine (p);
    // Three seconds let both followers reach the same target, so this one value can serve as the
    // start of the fast and of the slow one.
    const double full = runDc (yorv, 1.0, 1.0, 48000 * 3);
    const double tr = sturl::releaseSeconds (5.0);
    runDc (yorv, 0.0, 0.0, (int) (tr * kRate));
    const auto& ch = yorv.channels[0];
    // After one release time the fast part is at 0.368 and the slow part at 0.846 of the start.
    // Weighted 0.55 and 0.45 they leave 0.583, so most of the remaining reduction is the slow
    // share.
    EXPECT_NEAR (ch.fast / full, std::exp (-1.0), 0.01);
    EXPECT_NEAR (ch.slow / full, std::exp (-1.0 / 6.0), 0.01);  // slow release 6 x 0.418 s
    EXPECT_NEAR (ch.gr, 0.55 * ch.fast + 0.45 * ch.slow, 1e-12);
}

TEST (SturlEngine, ColourCurves)
{
    // 7 is no valid colour; it is included because it has to behave as colour 0.
    for (int colour : { 0, 1, 2, 7 })
    {
        SCOPED_TRACE (colour);
        EXPECT_NEAR (sturl::Processor::curve (colour, 0.0), 0.0, 1e-12);
        const double h = 1e-6;
        // The central difference gives the slope at zero. A slope of 1 means that quiet signals
        // keep their level in each colour, so switching colour changes the distortion and not the
        // gain.
        EXPECT_NEAR ((sturl::Processor::curve (colour, h) - sturl::Processor::curve (colour, -h)) / (2 * h), 1.0, 1e-6);
    }
    // Dist 3 is odd and saturates at 1/0.9; Dist 2 is asymmetric; Clean adds a small even term.
    EXPECT_NEAR (sturl::Processor::curve (2, 100.0), 1.0 / 0.9, 1e-9);
    EXPECT_NEAR (sturl::Processor::curve (2, -3.0), -sturl::Processor::curve (2, 3.0), 1e-12);
    EXPECT_GT (std::abs (sturl::Processor::curve (1, 3.0) + sturl::Processor::curve (1, -3.0)), 0.5);
    // Adding the values at x and -x cancels the odd part and leaves twice the even part: 0.036 /
    // 3.25 = 0.0111.
    const double even = sturl::Processor::curve (0, 3.0) + sturl::Processor::curve (0, -3.0);
    EXPECT_NEAR (even, 2.0 * 0.002 * 9.0 / (0.25 * 9.0 + 1.0), 1e-12);
    EXPECT_EQ (sturl::Processor::curve (7, 2.0), sturl::Processor::curve (0, 2.0));
}

// The detector high-pass ignores a low tone, the emphasis favours 6 kHz;
// the audio high-pass takes the lowest octave out of the signal itself.
TEST (SturlEngine, DetectorAndAudioFilters)
{
    // Returns the highest reduction for a sine at f, with the audio filters off, so a difference
    // between two calls comes from the detector path.
    auto grFor = [] (double f, bool dethp, bool band)
    {
        sturl::Params p;
        p.ratio = 3;
        p.input = 7.0;
        p.dethp = dethp;
        p.band = band;
        auto e = engine (p);
        double peak = 0.0;
        for (int i = 0; i < 48000; ++i)
        {
            double fr[2] = { 0.3 * std::sin (2.0 * 3.14159265358979 * f * i / kRate), 0.0 };
            fr[1] = fr[0];
            e.process (fr, 2);
            // The first half second is left out so that attack and filter transients do not count
            // as the peak.
            if (i > 24000)
                peak = std::max (peak, e.channels[0].gr);
        }
        return peak;
    };
    // Above the knee ratio 3 has slope 0.75, so 3 dB less reduction means that the detector level
    // fell by about 4 dB.
    EXPECT_LT (grFor (30.0, true, false), grFor (30.0, false, false) - 3.0);
    // Well above the high-pass corner the filter must not change the reduction. The 100 Hz pair
    // below makes the same check for the emphasis.
    EXPECT_NEAR (grFor (3000.0, true, false), grFor (3000.0, false, false), 0.1);
    EXPECT_GT (grFor (6000.0, false, true), grFor (6000.0, false, false) + 3.0);
    EXPECT_NEAR (grFor (100.0, false, true), grFor (100.0, false, false), 0.1);

    auto level = [] (bool audiohp)
    {
        sturl::Params p;
        // Ratio 0 applies no reduction, so a level difference can come from the audio high-pass
        // alone.
        p.ratio = 0;
        p.audiohp = audiohp;
        auto e = engine (p);
        double sum = 0.0;
        for (int i = 0; i < 96000; ++i)
        {
            double fr[2] = { 0.1 * std::sin (2.0 * 3.14159265358979 * 20.0 * i / kRate), 0.0 };
            e.process (fr, 1);
            // The second half holds 48000 frames, exactly 20 cycles of the 20 Hz tone, so no part
            // cycle distorts the mean.
            if (i >= 48000)
                sum += fr[0] * fr[0];
        }
        return 10.0 * std::log10 (sum / 48000.0);
    };
    EXPECT_LT (level (true), level (false) - 6.0);
}

// Linked, a loud left channel turns the right down as much; unlinked, the
// right keeps its own (zero) reduction.
TEST (SturlEngine, StereoLink)
{
    for (bool link : { true, false })
    {
        sturl::Params p;
        // Ratio 6 starts near -20 dB. The left peak of 0.8 (-1.9 dB) gets about 17 dB of
        // reduction, while the right at -40 dB would get none of its own.
        p.ratio = 6;
        p.link = link;
        auto e = engine (p);
        double rightPeak = 0.0;
        for (int i = 0; i < 9600; ++i)
        {
            const double s = std::sin (2.0 * 3.14159265358979 * 1000.0 * i / kRate);
            double fr[2] = { 0.8 * s, 0.01 * s };
            e.process (fr, 2);
            if (i > 4800)
                rightPeak = std::max (rightPeak, std::abs (fr[1]));
        }
        EXPECT_GT (e.channels[0].gr, 10.0);
        EXPECT_EQ (e.channels[1].gr, 0.0);  // linked, its own state is left as it was
        // The bound for the linked case is 0.01 * 0.316 = 0.0032, at least 10 dB of reduction
        // taken from the left. Unlinked, the right peak stays at its input value of 0.01.
        if (link)
            EXPECT_LT (rightPeak, 0.01 * fromDb (-10.0));
        else
            EXPECT_NEAR (rightPeak, 0.01, 0.001);
    }
}

// Off passes frames bit for bit and only moves the level peaks; mono leaves
// the second entry and channel 1 alone; input 0 leaves the dry share.
TEST (SturlEngine, BypassMonoMixAndInputOff)
{
    sturl::Params p;
    p.on = false;
    auto off = engine (p);
    double fr[2] = { 0.3, -0.7 };
    off.process (fr, 2);
    EXPECT_EQ (fr[0], 0.3);
    EXPECT_EQ (fr[1], -0.7);
    EXPECT_EQ (off.inPeakR, 0.7);
    EXPECT_EQ (off.outPeakL, 0.3);
    // Bypass skips detection and colour, so these two meters keep their starting value while the
    // level peaks move.
    EXPECT_EQ (off.grMax, 0.0);
    EXPECT_EQ (off.drivePeak, 0.0);

    sturl::Params q;
    // The audio high-pass is switched on so that the check of channel 1's filter state means
    // something: with the filter off that state would be zero anyway.
    q.audiohp = true;
    auto mono = engine (q);
    for (int i = 0; i < 1000; ++i)
    {
        // 42.0 is a marker in the unused entry; a write to it in mono shows up at once.
        double m[2] = { 0.5 * std::sin (0.01 * i), 42.0 };
        mono.process (m, 1);
        ASSERT_EQ (m[1], 42.0);
    }
    EXPECT_EQ (mono.channels[1].audioHp1.z1, 0.0);
    EXPECT_EQ (mono.channels[1].dcIn, 0.0);
    EXPECT_EQ (mono.inPeakR, 0.0);

    sturl::Params silent;
    // Dial 0 is off, not just the lowest gain, so the wet path is silent and 1 - mix = 0.75 of the
    // dry input remains: 0.3. It holds on the very first frame because prepare() sets the gains
    // without a glide.
    silent.input = 0.0;
    silent.mix = 0.25;
    auto e = engine (silent);
    double s[2] = { 0.4, 0.4 };
    e.process (s, 2);
    EXPECT_NEAR (s[0], 0.75 * 0.4, 1e-12);

    // Mix 0 after the glide: the dry input, while detection runs.
    sturl::Params dry;
    dry.input = 9.0;
    auto d = engine (dry);
    // Changed after prepare(), so the mix glides down from its default. No refresh() is called:
    // process() picks the change up itself.
    d.settings.mix = 0.0;
    double x[2] = {};
    for (int i = 0; i < 48000; ++i)
    {
        x[0] = x[1] = 0.5;
        d.process (x, 2);
    }
    EXPECT_NEAR (x[0], 0.5, 1e-6);
    // The input dial at 9 adds 20 dB, which puts 0.5 at about +14 dBFS. The reduction must be
    // metered although none of it is heard at mix 0.
    EXPECT_GT (d.grMax, 10.0);
}

// A non-finite sample leaves as it came and reaches no state.
TEST (SturlEngine, NonFiniteInputKeepsStatesClean)
{
    sturl::Params p;
    // All three filters are on, so a bad sample could reach each recursive state that is checked
    // below.
    p.audiohp = p.dethp = p.band = true;
    p.ratio = 5;
    auto e = engine (p);
    double fr[2] = { 0.2, 0.2 };
    e.process (fr, 2);
    fr[0] = std::numeric_limits<double>::quiet_NaN();
    fr[1] = std::numeric_limits<double>::infinity();
    e.process (fr, 2);
    EXPECT_TRUE (std::isnan (fr[0]));
    EXPECT_TRUE (std::isinf (fr[1]));
    // A recursive filter that has taken in a NaN returns NaN from then on, so a hundred ordinary
    // frames would reveal it.
    for (int i = 0; i < 100; ++i)
    {
        fr[0] = fr[1] = 0.2;
        e.process (fr, 2);
        ASSERT_TRUE (std::isfinite (fr[0]) && std::isfinite (fr[1]));
    }
    // A sum is enough here: one non-finite term makes the whole sum non-finite.
    for (const auto& ch : e.channels)
        EXPECT_TRUE (std::isfinite (ch.gr + ch.fast + ch.slow + ch.dcIn + ch.dcOut + ch.audioHp1.z1 + ch.audioHp2.z2
                                    + ch.detHp.z1 + ch.emphasis.z2));
    EXPECT_TRUE (std::isfinite (e.inPeakL + e.inPeakR + e.outPeakL + e.outPeakR + e.grMax + e.drivePeak));
}

// refresh() redesigns only for a new setting or rate, and then as update() would.
TEST (SturlEngine, RefreshFollowsEverySettingTheLawReads)
{
    struct Case
    {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own change.
        void (*change) (sturl::Params&);
    };
    const Case cases[] = {
        { "input", [] (sturl::Params& p) { p.input = 7.5; } },
        { "attack", [] (sturl::Params& p) { p.attack = 1.0; } },
        { "release", [] (sturl::Params& p) { p.release = 9.0; } },
        { "output", [] (sturl::Params& p) { p.output = 3.0; } },
        { "ratio", [] (sturl::Params& p) { p.ratio = 5; } },
        { "brit", [] (sturl::Params& p) { p.brit = true; } },
    };
    for (const auto& c : cases)
    {
        auto e = engine ({});
        e.refresh();
        // No design yields this value, so it tells whether refresh() recomputed: it survives the
        // call without a change and must be gone after the one with a change.
        e.threshold = 42.0;  // marker: a refresh with nothing new leaves it
        e.refresh();
        EXPECT_EQ (e.threshold, 42.0) << c.what;

        c.change (e.settings);
        e.refresh();
        // The reference is designed from scratch with the changed settings. Gains are compared by
        // their targets, since the gains of e itself may still be gliding from the old setting.
        auto ref = engine (e.settings);
        EXPECT_EQ (e.threshold, ref.threshold) << c.what;
        EXPECT_EQ (e.stageCount, ref.stageCount) << c.what;
        EXPECT_EQ (e.inputTarget, ref.inputTarget) << c.what;
        EXPECT_EQ (e.outputTarget, ref.outputTarget) << c.what;
        EXPECT_EQ (e.attackCoef, ref.attackCoef) << c.what;
        EXPECT_EQ (e.releaseCoef, ref.releaseCoef) << c.what;
        EXPECT_EQ (e.twoSpeed, ref.twoSpeed) << c.what;
        EXPECT_EQ (e.drive, ref.drive) << c.what;
    }

    auto e = engine ({});
    // The rate is written directly, without prepare(), so refresh() has to notice it by itself and
    // redesign the time constants.
    e.sampleRate = 96000.0;
    e.refresh();
    EXPECT_EQ (e.releaseCoef, engine ({}, 96000.0).releaseCoef);
}

// Runs of frames give what the frames give one by one, bit for bit, meters
// included: every law, colour, filter and link setting, mono and stereo, on a
// signal with loud bursts (beyond the curves' fraction range) and non-finite samples.
TEST (SturlEngine, RunsMatchFrameByFrame)
{
    struct Case
    {
        int ratio, colour;
        bool brit, link, filters, on;
        double mix;
        int channels;
    };
    // The last row is bypassed: both paths must then pass the samples on and still agree on the
    // meters.
    const Case cases[] = {
        { 4, 0, false, true, false, true, 1.0, 2 },  { 5, 1, false, false, true, true, 0.6, 2 },
        { 7, 2, false, true, true, true, 1.0, 2 },   { 1, 0, true, false, false, true, 0.3, 2 },
        { 0, 1, false, true, false, true, 1.0, 2 },  { 3, 2, false, true, false, true, 1.0, 1 },
        { 6, 0, false, false, true, true, 0.8, 1 },  { 4, 0, false, true, false, false, 1.0, 2 },
    };
    for (const auto& c : cases)
    {
        sturl::Params p;
        p.ratio = c.ratio;
        p.colour = c.colour;
        p.brit = c.brit;
        p.link = c.link;
        p.audiohp = p.dethp = p.band = c.filters;
        p.on = c.on;
        p.mix = c.mix;
        p.input = 8.0;
        p.output = 6.0;
        auto frames = engine (p);
        auto runs = engine (p);

        const int n = 3000;
        std::vector<double> left (n), right (n);
        unsigned seed = 99u;
        for (int i = 0; i < n; ++i)
        {
            // Unsigned arithmetic wraps, so this gives the same pseudo-random sequence on each
            // run, and a failing index can be reproduced.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits scaled to 1 give noise from -0.5 up to but not including 0.5.
            const double noise = double (seed >> 8) / double (1u << 24) - 0.5;
            // Blocks of 500 frames alternate between quiet and loud. Loud peaks reach 1.5 and the
            // input dial at 8 adds 15 dB, so the curves see values up to about 8.
            const double level = (i / 500) % 2 == 0 ? 0.2 : 3.0;
            left[i] = level * noise;
            right[i] = -0.7 * level * noise + 0.1 * std::sin (0.01 * i);
        }
        // Frame 700 lies in a loud block and frame 1300 in a quiet one, each on one channel, so
        // the other channel of the frame is still finite.
        left[700] = std::numeric_limits<double>::quiet_NaN();
        right[1300] = std::numeric_limits<double>::infinity();

        // Copied before the first loop, which overwrites its buffers in place. The second engine
        // takes these copies in pieces of 1, 14, 27, 40 and so on frames, at most 109, so the
        // borders fall at varied places.
        std::vector<double> l2 = left, r2 = right;
        for (int i = 0; i < n; ++i)
        {
            double f[2] = { left[i], c.channels == 2 ? right[i] : 0.0 };
            frames.process (f, c.channels);
            left[i] = f[0];
            right[i] = f[1];
        }
        // Uneven pieces, as hosts deliver them.
        for (int start = 0, len = 1; start < n; start += len, len = len % 97 + 13)
            runs.processFrames (l2.data() + start, c.channels == 2 ? r2.data() + start : nullptr,
                                std::min (len, n - start));

        for (int i = 0; i < n; ++i)
        {
            // NaN is never equal to itself, so two NaNs need their own test; equal infinities pass
            // the plain comparison.
            ASSERT_TRUE (left[i] == l2[i] || (std::isnan (left[i]) && std::isnan (l2[i]))) << c.ratio << " at " << i;
            // In mono the two right buffers hold different things, zeros from the frame loop and
            // untouched noise, so they are not compared.
            if (c.channels == 2)
                ASSERT_TRUE (right[i] == r2[i] || (std::isnan (right[i]) && std::isnan (r2[i]))) << c.ratio << " at " << i;
        }
        EXPECT_EQ (frames.grMax, runs.grMax);
        EXPECT_EQ (frames.drivePeak, runs.drivePeak);
        EXPECT_EQ (frames.inPeakL, runs.inPeakL);
        EXPECT_EQ (frames.outPeakR, runs.outPeakR);
        EXPECT_EQ (frames.channels[0].gr, runs.channels[0].gr);
        EXPECT_EQ (frames.channels[1].dcOut, runs.channels[1].dcOut);
    }
}

// Input, output and mix glide after a change and then come to rest: runs
// follow the frame-by-frame glide through both, and past the change again.
TEST (SturlEngine, RunsMatchFrameByFrameAcrossGlides)
{
    sturl::Params p;
    p.input = 8.0;
    p.mix = 0.7;
    auto frames = engine (p);
    auto runs = engine (p);

    const int n = 60000;
    std::vector<double> left (n), right (n);
    for (int i = 0; i < n; ++i)
    {
        left[i] = 0.4 * std::sin (0.013 * i);
        right[i] = 0.3 * std::sin (0.021 * i + 1.0);
    }
    std::vector<double> l2 = left, r2 = right;

    // Both engines get the same change and the same refresh(), placed right before the frame with
    // the given index.
    auto change = [] (sturl::Processor& e, double input, double output, double mix)
    {
        e.settings.input = input;
        e.settings.output = output;
        e.settings.mix = mix;
        e.refresh();
    };
    // The 49000 frames between the changes let the first glide come to rest, so the second one
    // starts from the resting state.
    const int changes[] = { 1000, 50000 };
    const double to[][3] = { { 3.0, 7.5, 0.2 }, { 9.0, 4.0, 1.0 } };
    for (int i = 0, next = 0; i < n; ++i)
    {
        if (next < 2 && i == changes[next])
        {
            change (frames, to[next][0], to[next][1], to[next][2]);
            ++next;
        }
        double f[2] = { left[i], right[i] };
        frames.process (f, 2);
        left[i] = f[0];
        right[i] = f[1];
    }
    for (int start = 0, next = 0; start < n;)
    {
        if (next < 2 && start == changes[next])
        {
            change (runs, to[next][0], to[next][1], to[next][2]);
            ++next;
        }
        // Runs are cut at the next change, because settings can only change between calls. The
        // test for start == changes[next] above also depends on this: a run reaching past the
        // change would never hit it. The first runs are therefore 512 and 488 frames long.
        const int end = next < 2 ? std::min (changes[next], n) : n;
        const int len = std::min (512, end - start);
        runs.processFrames (l2.data() + start, r2.data() + start, len);
        start += len;
    }
    for (int i = 0; i < n; ++i)
    {
        // Exact equality, not a tolerance: a glide computed in another order of operations would
        // already differ in the last bits.
        ASSERT_EQ (left[i], l2[i]) << "at " << i;
        ASSERT_EQ (right[i], r2[i]) << "at " << i;
    }
    EXPECT_EQ (frames.inputGain, runs.inputGain);
    EXPECT_EQ (frames.outputGain, runs.outputGain);
    EXPECT_EQ (frames.mix, runs.mix);
}

// A detector section whose state went non-finite from inside starts again
// at once, frame by frame and in runs: nothing non-finite stays or comes out,
// and the following frames compress again.
TEST (SturlEngine, OverflowedDetectorSectionStartsAgain)
{
    for (const bool runs : { false, true })
        for (const bool band : { false, true })
        {
            SCOPED_TRACE (std::string (runs ? "runs" : "frames") + (band ? ", emphasis" : ", high-pass"));
            sturl::Params p;
            // Just one section is active per pass, so a recovery can be traced to the section
            // under test.
            p.dethp = ! band;
            p.band = band;
            auto e = engine (p);
            auto& section = band ? e.channels[0].emphasis : e.channels[0].detHp;
            // The bad values are planted after prepare(), since the input check stops non-finite
            // samples and could not produce this state.
            section.z1 = std::numeric_limits<double>::infinity();
            section.z2 = std::numeric_limits<double>::quiet_NaN();
            std::vector<double> l (64, 0.5), r (64, 0.5);
            if (runs)
                e.processFrames (l.data(), r.data(), 64);
            else
                for (int i = 0; i < 64; ++i)
                {
                    double f[2] = { l[(size_t) i], r[(size_t) i] };
                    e.process (f, 2);
                    l[(size_t) i] = f[0];
                    r[(size_t) i] = f[1];
                }
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i])) << i;
            EXPECT_TRUE (std::isfinite (section.z1) && std::isfinite (section.z2));
            EXPECT_TRUE (std::isfinite (e.channels[0].gr));
            // Finite output alone would also come from a detector that stays dead. A reduction
            // above zero after 64 frames, 1.3 ms, shows that it measures again.
            EXPECT_GT (e.channels[0].gr, 0.0);
        }
}

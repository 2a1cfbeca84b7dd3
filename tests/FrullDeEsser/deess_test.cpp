/*
 * Feeds a two-band de-esser tones, bursts, impulses and noise and checks what comes out. Some
 * tests measure levels by correlation and compare them with the filters' closed form; others pin
 * exact behaviour such as delay, reset, redesign and switching off; others compare the optimised
 * paths bit for bit with plainer ones. Engines keep state from frame to frame, so the order in
 * which samples, setting changes and meter clears arrive is part of a test. The peak meter holds
 * the highest cut until it is written back to zero, so several tests clear it before they look.
 */
#include "deess/DeEsser.h"
#include "deess/Lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// lo and hi are amounts whose cut in dB at the band centre is twice the number, so 10 means 20 dB.
// Leaving on out of a braced list keeps it true.
struct Settings
{
    double lo = 0.0;
    double hi = 0.0;
    bool female = false;
    bool on = true;
};

// The settings go in before prepare; setParams is called after it where a test wants a change in
// mid-stream. Both bands are enabled here, and s.on is the switch of the whole engine.
void prepareEngine(deess::DeEsser& ds, double fs, bool lookahead, const Settings& s)
{
    ds.setParams(s.lo, s.hi, s.female, true, true, s.on);
    ds.prepare(fs, lookahead);
}

// Only slot 0 is processed with one channel. The engine is not reset, so a second call goes on
// from where the first left it.
std::vector<double> runMono(deess::DeEsser& ds, const std::vector<double>& in)
{
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        double frame[2] = { in[i], 0.0 };
        ds.process(frame, 1);
        out[i] = frame[0];
    }
    return out;
}

std::vector<double> sine(double fs, double hz, double amp, size_t n)
{
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amp * std::sin(2.0 * kPi * hz * (double) i / fs);
    return x;
}

// Amplitude of one frequency over [start, start + len).
double amplitudeAt(const std::vector<double>& x, double fs, double hz, size_t start, size_t len)
{
    // Correlates with a rotating phasor. A real sine splits evenly between +hz and -hz, hence the
    // factor 2; the -hz part cancels when the window holds a whole number of half cycles, such as
    // the 45 of 150 Hz in 0.15 s.
    std::complex<double> acc = 0.0;
    for (size_t i = start; i < start + len; ++i)
        acc += x[i] * std::polar(1.0, -2.0 * kPi * hz * (double) i / fs);
    return 2.0 * std::abs(acc) / (double) len;
}

double dbDrop(double inAmp, double outAmp)
{
    return 20.0 * std::log10(inAmp / outAmp);
}

// Closed-form reduction of both cut stages at hz, fully triggered, for a
// constant-peak band-pass of the given centre and width.
double expectedReductionDb(double fs, double centre, double width, double amountDb, double hz)
{
    // The centre is held at 0.45 of the sample rate, which keeps it below Nyquist: at 22050 Hz a
    // centre of 11200 becomes 9922.5.
    const double f0 = std::min(0.45 * fs, centre);
    const double w0 = 2.0 * kPi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * f0 / width);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = alpha * (1.0 - z2) / ((1.0 + alpha) - 2.0 * std::cos(w0) * z1 + (1.0 - alpha) * z2);
    // The cut is shared by two stages in series, hence the division by 40 instead of 20. For 20 dB
    // each stage keeps 10^-0.5, about 0.316, so depth is 0.684; at the centre h is 1 and the two
    // together give 0.1.
    const double depth = 1.0 - std::pow(10.0, -amountDb / 40.0);
    return -40.0 * std::log10(std::abs(1.0 - depth * h));
}

// A 7 kHz burst from 0.1 s to 0.4 s over a steady 150 Hz tone.
std::vector<double> sibilantBurst(double fs, double scale)
{
    // At 48 kHz this is 28800 samples with the burst in 4800 to 19199. The scale applies to both
    // tones, so their ratio is the same at any level. At 0.1 s the 7 kHz tone has made 700 whole
    // cycles and so starts without a step.
    const size_t n = (size_t) (0.6 * fs);
    std::vector<double> x = sine(fs, 150.0, 0.2 * scale, n);
    const auto burst = sine(fs, 7000.0, 0.5 * scale, n);
    for (size_t i = (size_t) (0.1 * fs); i < (size_t) (0.4 * fs); ++i)
        x[i] += burst[i];
    return x;
}

struct BurstResult
{
    double reduction7k;
    double reductionLow;
    double meter;
};

BurstResult measureBurst(double lo, double scale)
{
    const double fs = 48000.0;
    deess::DeEsser ds;
    prepareEngine(ds, fs, false, { lo, 0.0, false, true });
    const auto in = sibilantBurst(fs, scale);
    const auto out = runMono(ds, in);
    // 0.2 s to 0.35 s: whole cycles of both tones, long after the cut settled.
    const size_t start = (size_t) (0.2 * fs), len = (size_t) (0.15 * fs);
    return { dbDrop(amplitudeAt(in, fs, 7000.0, start, len), amplitudeAt(out, fs, 7000.0, start, len)),
             dbDrop(amplitudeAt(in, fs, 150.0, start, len), amplitudeAt(out, fs, 150.0, start, len)),
             ds.loBand.peak };
}
} // namespace

TEST(DeEsserModel, SibilantBurstIsCutByTheAmountLaw)
{
    for (double lo : { 1.0, 2.5, 5.0, 10.0 })
    {
        SCOPED_TRACE(lo);
        const auto r = measureBurst(lo, 1.0);
        // 7 kHz lies beside the centre of 6.4 kHz, so it is cut less than the meter says: with lo
        // at 10 the formula gives about 9.9 dB while the meter reads 20.
        EXPECT_NEAR(r.reduction7k, expectedReductionDb(48000.0, 6400.0, 2304.0, 2.0 * lo, 7000.0), 0.02);
        EXPECT_NEAR(r.meter, 2.0 * lo, 1e-3);   // the meter reads the cut at the band centre
        EXPECT_LT(std::abs(r.reductionLow), 0.02);
    }
}

TEST(DeEsserModel, CutReleasesAfterTheBurst)
{
    const double fs = 48000.0;
    deess::DeEsser ds;
    prepareEngine(ds, fs, false, { 10.0, 3.0, false, true });
    const auto in = sibilantBurst(fs, 1.0);
    runMono(ds, in);
    EXPECT_GT(ds.loBand.peak, 19.99);
    // The band follower falls below the 16 dB window about 76 ms after the burst,
    // then the cut decays with 45 ms: 0.5 s later the meter is at rest.
    auto tail = sine(fs, 150.0, 0.2, (size_t) (0.5 * fs));
    // The first tail outlasts the release. Only then is the meter cleared, because it holds the
    // highest cut since it was last written and would still show the burst.
    runMono(ds, tail);
    ds.loBand.peak = ds.hiBand.peak = 0.0;
    runMono(ds, tail);
    EXPECT_LT(ds.loBand.peak, 1e-3);
    EXPECT_LT(ds.hiBand.peak, 1e-3);
}

TEST(DeEsserModel, ReductionIsIndependentOfInputLevel)
{
    const auto loud = measureBurst(5.0, 1.0);
    // The quiet burst is 0.005 high and the tone under it 0.002, still above the follower floor of
    // 3e-4 below which the band law in plainBandProcess sees no sibilance.
    const auto quiet = measureBurst(5.0, 0.01);   // 40 dB down
    EXPECT_NEAR(loud.reduction7k, quiet.reduction7k, 0.01);
    EXPECT_NEAR(loud.meter, quiet.meter, 0.01);
    EXPECT_GT(quiet.reduction7k, 6.0);
}

TEST(DeEsserModel, SignalWithoutSibilanceIsUntouched)
{
    const double fs = 48000.0;
    const size_t n = (size_t) (0.5 * fs);
    std::vector<double> in = sine(fs, 150.0, 0.6, n);
    const auto mid = sine(fs, 1000.0, 0.35, n);
    for (size_t i = 0; i < n; ++i)
        in[i] += mid[i];

    for (bool female : { false, true })
        for (bool lookahead : { false, true })
        {
            SCOPED_TRACE(testing::Message() << "female " << female << " lookahead " << lookahead);
            deess::DeEsser ds;
            prepareEngine(ds, fs, lookahead, { 10.0, 10.0, female, true });
            const auto out = runMono(ds, in);
            const size_t delay = (size_t) ds.lookahead;
            for (size_t i = 0; i < delay; ++i)
                ASSERT_EQ(out[i], 0.0);
            // Exact equality is fair here: while the ratio stays under the trigger the cut is
            // exactly 0, and subtracting 0 times a filter output leaves a sample's value
            // unchanged.
            for (size_t i = delay; i < n; ++i)
                ASSERT_EQ(out[i], in[i - delay]) << i;
            EXPECT_EQ(ds.loBand.peak, 0.0);
            EXPECT_EQ(ds.hiBand.peak, 0.0);
        }
}

TEST(DeEsserModel, EachBandCutsItsCentreFully)
{
    struct Case
    {
        double fs;
        Settings s;
        double hz;
        bool loBand;
    };
    // Each tone sits on the centre of its band: the lower band moves from 6400 to 7600 for the
    // female setting, the upper stays at 11200. At 22050 Hz that is above 0.45 of the rate, so the
    // tone follows the clamped centre.
    const Case cases[] = {
        { 48000.0, { 10.0, 0.0, false }, 6400.0, true },
        { 48000.0, { 10.0, 0.0, true }, 7600.0, true },
        { 48000.0, { 0.0, 10.0, false }, 11200.0, false },
        { 44100.0, { 10.0, 0.0, false }, 6400.0, true },
        { 96000.0, { 0.0, 10.0, true }, 11200.0, false },
        { 48000.0, { 5.0, 0.0, false }, 6400.0, true },
        { 22050.0, { 0.0, 10.0, false }, 0.45 * 22050.0, false },   // centre clamped below Nyquist
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, tone " << c.hz);
        deess::DeEsser ds;
        prepareEngine(ds, c.fs, false, c.s);
        const auto in = sine(c.fs, c.hz, 0.5, (size_t) (0.5 * c.fs));
        const auto out = runMono(ds, in);
        const size_t start = (size_t) (0.3 * c.fs), len = (size_t) (0.2 * c.fs);
        const double amount = 2.0 * (c.loBand ? c.s.lo : c.s.hi);
        EXPECT_NEAR(dbDrop(amplitudeAt(in, c.fs, c.hz, start, len), amplitudeAt(out, c.fs, c.hz, start, len)), amount, 0.05);
        const auto& band = c.loBand ? ds.loBand : ds.hiBand;
        const auto& other = c.loBand ? ds.hiBand : ds.loBand;
        // cut is the depth of one stage, not the whole: 20 dB corresponds to about 0.684. The
        // other band's amount is 0, so its meter has to stay exactly 0.
        EXPECT_NEAR(band.cut, 1.0 - std::pow(10.0, -amount / 40.0), 1e-4);
        EXPECT_NEAR(band.peak, amount, 0.01);
        EXPECT_EQ(other.peak, 0.0);
    }
}

TEST(DeEsserModel, VoiceChangeRedesignsLoBandInPlace)
{
    deess::DeEsser ds;
    prepareEngine(ds, 48000.0, true, { 5.0, 3.0, false, true });
    // Leaves the filters with non-zero states; without this the check that a redesign keeps them
    // would pass on zeros.
    runMono(ds, sine(48000.0, 6400.0, 0.3, 2000));
    const deess::Section male = ds.loBand.det[0];
    const deess::Section maleCut = ds.loBand.cutB[1];

    ds.setParams(5.0, 3.0, true, true, true, true);
    EXPECT_TRUE(ds.curFemale);
    EXPECT_NE(ds.loBand.det[0].a1, male.a1);
    EXPECT_EQ(ds.loBand.det[0].z1, male.z1);   // states kept
    EXPECT_EQ(ds.loBand.det[0].z2, male.z2);

    // A fresh engine gives the reference: a redesign in place must yield the coefficients of a
    // first design. Going back to the first voice afterwards has to restore the old ones exactly,
    // so nothing accumulates over changes.
    deess::DeEsser female;
    prepareEngine(female, 48000.0, true, { 5.0, 3.0, true, true });
    EXPECT_EQ(ds.loBand.det[0].b0, female.loBand.det[0].b0);
    EXPECT_EQ(ds.loBand.det[0].a1, female.loBand.det[0].a1);

    ds.setParams(5.0, 3.0, false, true, true, true);
    const auto& d = ds.loBand.det[0];
    const auto& c = ds.loBand.cutB[1];
    EXPECT_EQ(d.b0, male.b0);
    EXPECT_EQ(d.b2, male.b2);
    EXPECT_EQ(d.a1, male.a1);
    EXPECT_EQ(d.a2, male.a2);
    EXPECT_EQ(c.b0, maleCut.b0);
    EXPECT_EQ(c.a1, maleCut.a1);
    EXPECT_EQ(c.a2, maleCut.a2);
}

TEST(DeEsserModel, LookaheadIsAPureDelayWhenNothingCuts)
{
    struct Case
    {
        double fs;
        bool lookahead;
        int samples;
    };
    // The lookahead is 1.5 ms in whole samples: 48000 gives 72, and 44100 gives 66.15, kept as 66.
    const Case cases[] = { { 44100.0, true, 66 }, { 48000.0, true, 72 }, { 96000.0, true, 144 },
                           { 192000.0, true, 288 }, { 48000.0, false, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fs);
        deess::DeEsser ds;
        prepareEngine(ds, c.fs, c.lookahead, { 0.0, 0.0, false, true });
        EXPECT_EQ(ds.lookahead, c.samples);
        std::vector<double> left, right;
        for (int i = 0; i < 400; ++i)
        {
            // The impulses differ in time, size and sign, so swapped or unequally delayed channels
            // would show. 400 frames are enough for the longest case, 288 + 3.
            double frame[2] = { i == 0 ? 0.8 : 0.0, i == 3 ? -0.6 : 0.0 };
            ds.process(frame, 2);
            left.push_back(frame[0]);
            right.push_back(frame[1]);
        }
        for (int i = 0; i < 400; ++i)
        {
            EXPECT_EQ(left[(size_t) i], i == c.samples ? 0.8 : 0.0) << i;
            EXPECT_EQ(right[(size_t) i], i == c.samples + 3 ? -0.6 : 0.0) << i;
        }
    }
}

TEST(DeEsserModel, LookaheadCutsTheOnsetOfABurst)
{
    // Detection runs ahead of the delayed audio, so the first millisecond of a
    // burst is already cut in Studio while Live lets it through.
    const double fs = 48000.0;
    const size_t onset = 4800, window = 48;
    std::vector<double> in(9600, 0.0);
    const auto burst = sine(fs, 6400.0, 0.5, in.size());
    for (size_t i = onset; i < in.size(); ++i)
        in[i] = burst[i];

    auto onsetEnergy = [&](bool lookahead)
    {
        deess::DeEsser ds;
        prepareEngine(ds, fs, lookahead, { 10.0, 0.0, false, true });
        const auto out = runMono(ds, in);
        // The window moves with the delay, so both runs are measured over the same 48 samples, 1
        // ms, of the burst.
        const size_t from = onset + (size_t) ds.lookahead;
        double e = 0.0;
        for (size_t i = from; i < from + window; ++i)
            e += out[i] * out[i];
        return e;
    };
    double inEnergy = 0.0;
    for (size_t i = onset; i < onset + window; ++i)
        inEnergy += in[i] * in[i];

    const double live = 10.0 * std::log10(inEnergy / onsetEnergy(false));
    const double studio = 10.0 * std::log10(inEnergy / onsetEnergy(true));
    EXPECT_LT(live, 6.0);     // measured about 4.4 dB
    EXPECT_GT(studio, 10.0);  // measured about 11.7 dB
}

TEST(DeEsserModel, NonFiniteInputDoesNotPoisonTheState)
{
    const double fs = 48000.0;
    const auto in = sibilantBurst(fs, 1.0);
    const size_t bad = 7000;   // inside the burst, while the cut is active
    const double values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() };
    for (bool lookahead : { false, true })
        for (double v : values)
        {
            SCOPED_TRACE(testing::Message() << "lookahead " << lookahead << " value " << v);
            deess::DeEsser poisoned, clean;
            prepareEngine(poisoned, fs, lookahead, { 10.0, 10.0, false, true });
            prepareEngine(clean, fs, lookahead, { 10.0, 10.0, false, true });
            for (size_t i = 0; i < 12000; ++i)
            {
                // Stereo, the bad sample on the right only; the clean run sees 0 there.
                double a[2] = { in[i], i == bad ? v : in[i] };
                // The expected treatment of a non-finite sample is that of a zero in its place, on
                // that channel alone. All later frames are compared exactly, which includes the
                // moment the sample leaves the delay line.
                double b[2] = { in[i], i == bad ? 0.0 : in[i] };
                poisoned.process(a, 2);
                clean.process(b, 2);
                ASSERT_TRUE(std::isfinite(a[0]) && std::isfinite(a[1])) << i;
                ASSERT_EQ(a[0], b[0]) << i;
                ASSERT_EQ(a[1], b[1]) << i;
            }
            // Full depth for 20 dB is 0.684; a cut above 0.5 shows that the two runs were not
            // equal merely because both were idle.
            EXPECT_GT(poisoned.loBand.cut, 0.5);
        }
}

TEST(DeEsserModel, SwitchedOffCrossfadesToDelayedDry)
{
    // Plug-in behaviour: both bands keep running while off.
    const double fs = 48000.0;
    deess::DeEsser ds;
    prepareEngine(ds, fs, true, { 10.0, 10.0, false, true });
    const auto in = sine(fs, 6400.0, 0.5, (size_t) fs);
    const size_t off = 12000, L = 72;
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (i == off)
        {
            // Only the switch changes, not the amounts. The bands go on following the input, but
            // their cut has to decay and the output has to fade to the delayed input.
            ds.setParams(10.0, 10.0, false, true, true, false);
            ds.loBand.peak = 0.0;
        }
        // Clears the meter half a second after the switch, so that the check at the end covers
        // just the last 12000 samples and not the release.
        if (i == off + 24000)
            ds.loBand.peak = 0.0;
        double frame[2] = { in[i], 0.0 };
        ds.process(frame, 1);
        out[i] = frame[0];
    }
    EXPECT_GT(ds.loBand.fullEnv[0], 0.3);   // still following the input
    // In this mode the fade has still not reached 0 at the end, which is why the output is
    // compared with a small tolerance and not exactly.
    EXPECT_GT(ds.mix, 0.0);
    EXPECT_LT(ds.loBand.peak, 0.01);          // the cut has decayed
    for (size_t i = off + 15000; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i - L], 1e-6) << i;
}

TEST(DeEsserModel, StopBandsOptionIdlesOnceFadedOut)
{
    const double fs = 48000.0;
    const auto in = sine(fs, 6400.0, 0.5, (size_t) (1.2 * fs));
    // idleCheck is about 0.42 s after the switch, long enough for the fade to be complete, and the
    // 16000 samples from there to backOn must leave the follower frozen.
    const size_t off = 12000, idleCheck = off + 20000, backOn = off + 36000;

    struct Case
    {
        deess::WhenOff whenOff;
        bool lookahead;
    };
    for (const Case c : { Case { deess::WhenOff::stopBands, true }, Case { deess::WhenOff::stopBands, false },
                          Case { deess::WhenOff::keepBands, true } })
    {
        const bool stops = c.whenOff == deess::WhenOff::stopBands;
        SCOPED_TRACE(testing::Message() << "stops " << stops << " lookahead " << c.lookahead);
        deess::DeEsser ds(c.whenOff);
        prepareEngine(ds, fs, c.lookahead, { 10.0, 10.0, false, true });
        const size_t L = (size_t) ds.lookahead;
        double frozenEnv = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            if (i == off)
                ds.setParams(10.0, 10.0, false, true, true, false);
            if (i == idleCheck)
                frozenEnv = ds.loBand.fullEnv[0];
            if (i == backOn)
            {
                if (stops)
                {
                    EXPECT_GT(ds.offCount, 0);
                    EXPECT_EQ(ds.mix, 0.0);
                    EXPECT_EQ(ds.loBand.fullEnv[0], frozenEnv);   // bands did not run
                }
                ds.setParams(10.0, 10.0, false, true, true, true);
            }
            double frame[2] = { in[i], 0.0 };
            ds.process(frame, 1);
            if (stops && i >= idleCheck && i < backOn)
            {
                ASSERT_EQ(frame[0], i >= L ? in[i - L] : 0.0) << i;   // bit-exact delayed input
            }
            // This frame has already been processed, so a follower that began at 0 has taken
            // exactly one attack step, attackCoef times the input. Detection uses the undelayed
            // input, so this holds with and without lookahead.
            if (i == backOn)
            {
                // Restarted bands begin from cleared followers; running ones hold the level.
                const double fromZero = ds.loBand.attackCoef * std::abs(in[i]);
                if (stops)
                {
                    EXPECT_EQ(ds.offCount, 0);
                    EXPECT_NEAR(ds.loBand.fullEnv[0], fromZero, 1e-15);
                }
                else
                    EXPECT_GT(ds.loBand.fullEnv[0], 0.3);
            }
        }
        EXPECT_NEAR(ds.loBand.peak, 20.0, 0.01);   // the restarted band cuts again
    }
}

TEST(DeEsserModel, PrepareWithGivenLookahead)
{
    deess::DeEsser ds(deess::WhenOff::stopBands);
    ds.prepareWithLookahead(192000.0, 4 * deess::DeEsser::lookaheadFor(48000.0));
    EXPECT_EQ(ds.lookahead, 288);
    EXPECT_EQ(ds.delay[0].size(), 288u);
    // A negative lookahead counts as 0, yet the delay buffer keeps one slot, so the write position
    // still has a place to point to.
    ds.prepareWithLookahead(48000.0, -5);
    EXPECT_EQ(ds.lookahead, 0);
    EXPECT_EQ(ds.delay[1].size(), 1u);
}

TEST(DeEsserModel, ResetClearsSignalButKeepsGlides)
{
    deess::DeEsser ds;
    prepareEngine(ds, 48000.0, true, { 10.0, 10.0, false, true });
    ds.setParams(2.0, 2.0, false, true, true, false);
    // The values that curLo and mix have reached after these 480 samples must survive the reset,
    // so it causes no jump in the settings; what came from the signal goes.
    runMono(ds, sine(48000.0, 6400.0, 0.5, 480));
    const double lo = ds.curLo, mix = ds.mix;
    ds.reset();
    EXPECT_EQ(ds.curLo, lo);
    EXPECT_EQ(ds.mix, mix);
    EXPECT_EQ(ds.loBand.cut, 0.0);
    EXPECT_EQ(ds.loBand.peak, 0.0);
    EXPECT_EQ(ds.writePos, 0);
    // 72 samples are exactly the lookahead, so each of them comes out of the line that reset has
    // just cleared; audio from before would be heard here.
    const auto out = runMono(ds, sine(48000.0, 6400.0, 0.5, 72));
    for (double v : out)
        EXPECT_EQ(v, 0.0);   // the delay line starts from silence
}

namespace
{
// The band law step by step, as plainly as it can be written: the band's own
// process skips work it can prove has no effect and must give the same bits.
void plainBandProcess(deess::Band& b, const double* key, double* audio, int numChannels, double amountDb, bool enabled)
{
    // With no channels the trigger takes its lowest value, the floor of -120 plus the 16 added
    // below, so the target is 0 and the cut still decays.
    double r = -104.0;
    if (numChannels > 0)
    {
        double best = -1e300;
        for (int c = 0; c < (numChannels == 1 ? 1 : 2); ++c)
        {
            const double y = b.det[c].run(key[c]);
            const double vb = std::abs(y), vf = std::abs(key[c]);
            // One-pole followers that rise with the attack and fall with the release coefficient.
            // One watches the band, the other the whole key, and their ratio makes the trigger
            // independent of level.
            b.bandEnv[c] += (vb - b.bandEnv[c]) * (vb > b.bandEnv[c] ? b.attackCoef : b.releaseCoef);
            b.fullEnv[c] += (vf - b.fullEnv[c]) * (vf > b.fullEnv[c] ? b.attackCoef : b.releaseCoef);
            double rc = -120.0;
            if (b.fullEnv[c] > 3e-4)
                rc = std::max(-120.0, 20.0 * std::log10(std::max(1e-12, b.bandEnv[c] / b.fullEnv[c])));
            best = std::max(best, rc);
        }
        r = best + 16.0;
    }
    const double d = enabled ? 1.0 - std::pow(10.0, -amountDb / 40.0) : 0.0;
    // The window runs from a ratio of -16 dB, no cut, to -6 dB, full depth. At -11 dB r is 5, so
    // the target is half of d.
    const double t = std::clamp(r / 10.0, 0.0, 1.0) * d;
    b.cut += (t - b.cut) * (t > b.cut ? b.cutUpCoef : b.cutDownCoef);
    if (numChannels > 0)
        for (int c = 0; c < (numChannels == 1 ? 1 : 2); ++c)
        {
            // The stages work in series: the second filters what the first has already cut, so
            // their order and the reuse of audio[c] count.
            audio[c] -= b.cut * b.cutA[c].run(audio[c]);
            audio[c] -= b.cut * b.cutB[c].run(audio[c]);
        }
    b.peak = std::max(b.peak, -40.0 * std::log10(std::max(1e-12, 1.0 - b.cut)));
}
} // namespace

TEST(DeEsserModel, BandMatchesThePlainLawBitForBit)
{
    const double fs = 48000.0;
    for (int numChannels : { 2, 1, 0 })
    {
        SCOPED_TRACE(numChannels);
        deess::Band band;
        band.design(fs, 6400.0, 1440.0, 2304.0);
        band.setTimes(fs);
        // Copied before the first frame, so both start with the same coefficients and states, and
        // any later difference comes from the processing.
        deess::Band plain = band;

        unsigned noise = 12345u;
        double amount = 0.0;
        for (int i = 0; i < 96000; ++i)
        {
            // Unsigned overflow wraps by definition, so the noise is the same in each run.
            // Shifting out 8 bits leaves 24, and the division by 2^24 brings them into 0 up to 1.
            noise = noise * 1664525u + 1013904223u;
            const double t = i / fs;
            // Sibilant swells at two rates, so the trigger crosses the whole window
            // in both directions, over a low tone and a little noise.
            const double swell = 0.5 - 0.5 * std::cos(2.0 * kPi * 3.0 * t);
            const double low = 0.3 * std::sin(2.0 * kPi * 180.0 * t);
            const double hiss = 0.02 * ((double) (noise >> 8) / 16777216.0 - 0.5);
            double key[2] = { low + hiss + swell * 0.6 * std::sin(2.0 * kPi * 6400.0 * t),
                              0.5 * low + (1.0 - swell) * 0.4 * std::sin(2.0 * kPi * 7100.0 * t) };
            if (i >= 60000 && i < 62000)
                key[0] = key[1] = 0.0;   // silence: both followers fall below the floor

            // A glide that settles, then a step, and the band switched off for a while.
            amount += ((i < 50000 ? 20.0 : 7.0) - amount) * 0.001;
            const bool enabled = i < 70000 || i > 80000;

            // The audio is the key with its channels swapped, so a mix-up of the two buffers would
            // change the result.
            double a[2] = { key[1], key[0] };
            double b[2] = { key[1], key[0] };
            band.process(key, a, numChannels, amount, enabled);
            plainBandProcess(plain, key, b, numChannels, amount, enabled);
            ASSERT_EQ(a[0], b[0]) << i;
            ASSERT_EQ(a[1], b[1]) << i;
            ASSERT_EQ(band.cut, plain.cut) << i;
            ASSERT_EQ(band.peak, plain.peak) << i;

            if (i % 480 == 479)   // the owner takes the meter, as a processor does per block
                band.peak = plain.peak = 0.0;
            if (i == 90000)
                band.peak = plain.peak = 3.0;   // any value the owner writes is honoured
        }
        if (numChannels > 0)
            EXPECT_GT(band.cut, 0.0);
    }
}

TEST(DeEsserModel, BlockGivesTheBitsOfFrameByFrame)
{
    // Sibilant swells over a tone and noise, with level steps, a few
    // non-finite samples, and the settings changed between blocks of uneven
    // sizes (below, at and above the band's run length).
    const double fs = 48000.0;
    const int total = 24000;
    std::vector<float> left((size_t) total), right((size_t) total);
    unsigned noise = 99u;
    for (int i = 0; i < total; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / fs;
        const double hiss = ((double) (noise >> 8) / 16777216.0 - 0.5) * ((i / 3000) % 2 ? 0.6 : 0.02);
        const double swell = 0.5 - 0.5 * std::cos(2.0 * kPi * 4.0 * t);
        left[(size_t) i] = (float) (0.3 * std::sin(2.0 * kPi * 170.0 * t) + hiss + swell * 0.5 * std::sin(2.0 * kPi * 6400.0 * t));
        right[(size_t) i] = (float) (0.2 * std::sin(2.0 * kPi * 230.0 * t) - hiss + (1.0 - swell) * 0.4 * std::sin(2.0 * kPi * 11000.0 * t));
    }
    left[5000] = std::numeric_limits<float>::quiet_NaN();
    right[9001] = std::numeric_limits<float>::infinity();
    left[9001] = -std::numeric_limits<float>::infinity();

    struct Change
    {
        // A change takes effect at the first block that starts at or after this position.
        int at;
        double lo, hi;
        bool female, loOn, hiOn, on;
    };
    const Change changes[] = { { 0, 5.0, 3.0, false, true, true, true },     { 6000, 10.0, 1.0, true, true, true, true },
                               { 10000, 10.0, 1.0, true, false, true, true }, { 13000, 2.0, 8.0, false, true, true, false },
                               { 17000, 2.0, 8.0, false, true, true, true },  { 21000, 0.0, 10.0, false, true, false, true } };
    const int sizes[] = { 512, 1, 7, 64, 65, 130, 333 };

    for (const auto whenOff : { deess::WhenOff::keepBands, deess::WhenOff::stopBands })
        for (bool lookahead : { false, true })
            for (const auto [firstChannels, laterChannels] : { std::pair { 2, 2 }, std::pair { 1, 1 }, std::pair { 2, 1 } })
            {
                // Mono after stereo starts from a second channel that is not at rest.
                SCOPED_TRACE(testing::Message() << "stops " << (whenOff == deess::WhenOff::stopBands) << " lookahead "
                                                << lookahead << " channels " << firstChannels << laterChannels);
                deess::DeEsser block(whenOff), frames(whenOff);
                for (auto* ds : { &block, &frames })
                {
                    ds->setParams(5.0, 3.0, false, true, true, true);
                    ds->prepare(fs, lookahead);
                }
                std::vector<float> bl = left, br = right, fl = left, fr = right;
                int start = 0, next = 0, sizeIndex = 0;
                while (start < total)
                {
                    while (next < (int) std::size(changes) && changes[next].at <= start)
                    {
                        const auto& c = changes[next++];
                        block.setParams(c.lo, c.hi, c.female, c.loOn, c.hiOn, c.on);
                        frames.setParams(c.lo, c.hi, c.female, c.loOn, c.hiOn, c.on);
                    }
                    const int n = std::min(sizes[sizeIndex++ % std::size(sizes)], total - start);
                    // The channel count is chosen per block from where the block starts, so it
                    // never changes inside one.
                    const int channels = start < total / 2 ? firstChannels : laterChannels;
                    block.processBlock(bl.data() + start, channels == 2 ? br.data() + start : nullptr, n);
                    for (int i = start; i < start + n; ++i)
                    {
                        double frame[2] = { fl[(size_t) i], channels == 2 ? fr[(size_t) i] : 0.0 };
                        frames.process(frame, channels);
                        const float l = (float) frame[0], r = (float) frame[1];
                        // The float result replaces the input in place with non-finite values
                        // zeroed, which processBlock has to match. A NaN left in would also fail
                        // the equality check, even against another NaN.
                        fl[(size_t) i] = std::isfinite(l) ? l : 0.0f;
                        if (channels == 2)
                            fr[(size_t) i] = std::isfinite(r) ? r : 0.0f;
                    }
                    ASSERT_EQ(block.loBand.peak, frames.loBand.peak) << start;
                    ASSERT_EQ(block.hiBand.peak, frames.hiBand.peak) << start;
                    // Clearing per block makes each comparison of the meters cover one block, so a
                    // wrong peak is not hidden behind an earlier, higher one.
                    block.loBand.peak = block.hiBand.peak = frames.loBand.peak = frames.hiBand.peak = 0.0;
                    start += n;
                }
                for (int i = 0; i < total; ++i)
                {
                    ASSERT_EQ(bl[(size_t) i], fl[(size_t) i]) << i;
                    ASSERT_EQ(br[(size_t) i], fr[(size_t) i]) << i;
                }
                EXPECT_EQ(block.loBand.cut, frames.loBand.cut);
                EXPECT_EQ(block.hiBand.cut, frames.hiBand.cut);
                EXPECT_EQ(block.hiBand.fullEnv[1], frames.hiBand.fullEnv[1]);
                EXPECT_EQ(block.writePos, frames.writePos);
                EXPECT_EQ(block.mix, frames.mix);
                EXPECT_GT(frames.loBand.cut + frames.hiBand.cut, 0.0);
            }
}

TEST(DeEsserModel, StereoRunOfTwoBandsGivesTheBitsOfProcess)
{
    // Band::processStereo against a.process then b.process frame by frame,
    // with the bands' full-band followers alike (as in the engine) and apart
    // (other times, or one band cleared mid-way).
    enum class Apart
    {
        no,
        times,
        cleared
    };
    const double fs = 48000.0;
    for (const Apart apart : { Apart::no, Apart::times, Apart::cleared })
    {
        SCOPED_TRACE((int) apart);
        deess::Band a, b;
        a.design(fs, 6400.0, 1440.0, 2304.0);
        b.design(fs, 11200.0, 3000.0, 4800.0);
        a.setTimes(fs);
        // Times designed for three times the rate give other coefficients, so the two followers of
        // the same key move apart from the first frame.
        b.setTimes(apart == Apart::times ? 3.0 * fs : fs);
        deess::Band pa = a, pb = b;

        // Not a multiple of maxFrames in general, so a call can end in a shorter piece; every
        // third call drops 5 more frames, for another remainder.
        constexpr int run = 3 * deess::Band::maxFrames - 10;   // more than one stage run per call
        double key[2 * run], audio[2 * run], amountA[run], amountB[run];
        unsigned noise = 7u;
        for (int start = 0; start < 40 * run; start += run)
        {
            const int n = start % (3 * run) == 0 ? run - 5 : run;
            for (int i = 0; i < n; ++i)
            {
                noise = noise * 1664525u + 1013904223u;
                const double t = (start + i) / fs;
                const double hiss = 0.05 * ((double) (noise >> 8) / 16777216.0 - 0.5);
                const double swell = 0.5 - 0.5 * std::cos(2.0 * kPi * 25.0 * t);
                key[2 * i] = 0.2 * std::sin(2.0 * kPi * 300.0 * t) + hiss + swell * 0.5 * std::sin(2.0 * kPi * 6400.0 * t);
                key[2 * i + 1] = -hiss + (1.0 - swell) * 0.5 * std::sin(2.0 * kPi * 11200.0 * t);
                audio[2 * i] = key[2 * i + 1];
                audio[2 * i + 1] = key[2 * i];
                amountA[i] = 20.0 - 0.01 * (start + i) / 10.0;
                amountB[i] = 12.0;
            }
            if (apart == Apart::cleared && start == 10 * run)
            {
                // Clearing b alone leaves the two full-band followers different although their
                // coefficients are equal. The reference band is cleared at the same frame.
                b.clearState();
                pb.clearState();
            }
            const bool enabledB = start < 20 * run || start > 30 * run;

            double expected[2 * run];
            for (int i = 0; i < n; ++i)
            {
                double frame[2] = { audio[2 * i], audio[2 * i + 1] };
                // The reference order: a runs first and b filters the audio a has already cut,
                // while both listen to the same unchanged key.
                pa.process(key + 2 * i, frame, 2, amountA[i], true);
                pb.process(key + 2 * i, frame, 2, amountB[i], enabledB);
                expected[2 * i] = frame[0];
                expected[2 * i + 1] = frame[1];
            }
            deess::Band::processStereo(a, b, key, audio, amountA, amountB, true, enabledB, n);
            for (int i = 0; i < 2 * n; ++i)
                ASSERT_EQ(audio[i], expected[i]) << start + i / 2;
            ASSERT_EQ(a.cut, pa.cut) << start;
            ASSERT_EQ(b.cut, pb.cut) << start;
            ASSERT_EQ(a.peak, pa.peak) << start;
            ASSERT_EQ(b.peak, pb.peak) << start;
            ASSERT_EQ(b.fullEnv[1], pb.fullEnv[1]) << start;
            if (start % (2 * run) == 0)
                a.peak = pa.peak = b.peak = pb.peak = 0.0;
        }
        EXPECT_GT(a.cut, 0.0);
        EXPECT_GT(b.cut, 0.0);
    }
}

TEST(DeEsserModel, NearLogarithmStaysWithinItsMarginOverTheWindow)
{
    // Ratios across the trigger's window and a little beyond, the binade
    // edges at 1/4 and 1/2 included, two lanes at a time.
    std::vector<double> ratios;
    // -16 dB is a ratio of about 0.1585 and -6 dB about 0.5012, so these limits reach just past
    // both ends of the trigger window.
    const double lo = 0.158, hi = 0.502;
    for (int i = 0; i <= 400000; ++i)
        ratios.push_back(lo + (hi - lo) * i / 400000.0);
    for (double edge : { 0.25, 0.5, 0.15848931924611134, 0.50118723362727224 })
    {
        double below = edge, above = edge;
        // Takes 64 consecutive doubles in each direction, the edge itself included, since the even
        // grid above would step over them.
        for (int k = 0; k < 64; ++k)
        {
            ratios.push_back(below);
            ratios.push_back(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1.0);
        }
    }
    // The loop below loads two values at a time, so an odd count would read past the end. The
    // count here is 400001 + 512, which is odd, so one value is added.
    if (ratios.size() % 2 != 0)
        ratios.push_back(hi);

    double worst = 0.0;
    for (size_t i = 0; i < ratios.size(); i += 2)
    {
        double near[2];
        _mm_storeu_pd(near, deess::lanes::log10Near(_mm_loadu_pd(ratios.data() + i)));
        for (int lane = 0; lane < 2; ++lane)
            worst = std::max(worst, std::abs(near[lane] - std::log10(ratios[i + (size_t) lane])));
    }
    EXPECT_LE(worst, deess::lanes::log10Margin);
}

/*
 * Drives brazz::Saturator with known settings and signals and compares its coefficients, smoothed
 * values and output with closed-form figures, or with a second instance that has to behave the
 * same. The tests read the saturator's own fields, so many check a design or a glide without
 * processing audio. A helper builds each instance by setting the parameters first and preparing
 * second, which lets a test begin with smoothed values already on target. Later calls to setParams
 * then start glides or redesigns, and process advances them one frame at a time, overwriting the
 * frame it is given. Exact comparisons are used where two paths must agree to the last bit,
 * tolerances where a formula is only approximated.
 */
#include "BrazzSaturator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
// sineOutRmsDb builds its sine from this rate, so an instance passed to it has to be prepared at
// the same rate or the tone lands at another frequency.
constexpr double kRate = 48000.0;

// Evaluates the transfer function on the unit circle at z^-1 = e^(-j 2 pi freq / fs). The
// denominator starts with a literal 1, so the coefficients must already be normalised by a0. Pass
// the rate the filter was designed for; a unity section gives 0 dB at any frequency.
double magnitudeDb(const brazz::Biquad& f, double freq, double fs = kRate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * freq / fs);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (f.b0 + f.b1 * z1 + f.b2 * z2) / (1.0 + f.a1 * z1 + f.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

// The comparison is exact, so a section designed to be nearly flat, with coefficients off by a
// rounding error, does not count as unity.
bool isUnity(const brazz::Biquad& f)
{
    return f.b0 == 1.0 && f.b1 == 0.0 && f.b2 == 0.0 && f.a1 == 0.0 && f.a2 == 0.0;
}

// setParams comes before prepare so that prepare sees the wanted settings and puts the smoothed
// values straight on them. In the opposite order a test would begin in the middle of a glide from
// the defaults.
brazz::Saturator prepared(const brazz::Saturator::Settings& s, double fs = kRate)
{
    brazz::Saturator sat;
    sat.setParams(s);
    sat.prepare(fs);
    return sat;
}

// RMS in dB of the saturator's mono output for a sine, after a settling time.
double sineOutRmsDb(brazz::Saturator& sat, double freq, double amp, int settle, int measure)
{
    double sum = 0.0;
    // One index runs through settling and measuring, so the sine has no phase jump where the
    // summing starts. With settle 24000 and measure 9600, frames 24000 to 33599 are summed.
    for (int i = 0; i < settle + measure; ++i)
    {
        double frame[2] = { amp * std::sin(2.0 * kPi * freq * i / kRate), 0.0 };
        sat.process(frame, 1);
        if (i >= settle)
            sum += frame[0] * frame[0];
    }
    // The sum is divided by the number of measured frames, so measure must be at least 1. Ten
    // times the logarithm is right here because the sum holds squares.
    return 10.0 * std::log10(sum / measure);
}
} // namespace

TEST(BrazzSaturator, DefaultCutsAreUnityAndEngageJustAboveOff)
{
    brazz::Saturator::Settings s;
    auto sat = prepared(s);
    EXPECT_TRUE(isUnity(sat.ch[0].lowCutFilter));
    EXPECT_TRUE(isUnity(sat.ch[0].highCutFilter));
    EXPECT_TRUE(isUnity(sat.ch[0].steepFilter1));
    EXPECT_TRUE(isUnity(sat.ch[1].steepFilter2));

    // Both values sit just inside the ends of their ranges, 10 and 22000, at which other tests
    // expect the cuts to go flat. That pins the switch-over close to the ends.
    s.lowCut = 10.6;
    s.highCut = 21899.0;
    // No frame is processed after this call, so the checks below require setParams to redesign the
    // sections itself instead of leaving it to process.
    sat.setParams(s);
    EXPECT_FALSE(isUnity(sat.ch[0].lowCutFilter));
    EXPECT_FALSE(isUnity(sat.ch[1].highCutFilter));
    // At its corner a cut with a Q of 0.7071 passes half the power: 10 log10(0.5) = -3.0103 dB.
    EXPECT_NEAR(magnitudeDb(sat.ch[0].lowCutFilter, 10.6), -3.0103, 0.01);
}

TEST(BrazzSaturator, LowCutResponseWithAndWithoutThump)
{
    struct Case { bool thump; double atCutDb; };
    // An RBJ high-pass peaks at its Q at the corner: 0.7071 and 1.9.
    for (const Case c : { Case { false, 20.0 * std::log10(0.7071) }, Case { true, 20.0 * std::log10(1.9) } })
    {
        brazz::Saturator::Settings s;
        s.lowCut = 100.0;
        s.thump = c.thump;
        auto sat = prepared(s);
        EXPECT_NEAR(magnitudeDb(sat.ch[0].lowCutFilter, 100.0), c.atCutDb, 0.01) << c.thump;
        EXPECT_NEAR(magnitudeDb(sat.ch[0].lowCutFilter, 10000.0), 0.0, 0.01);
        // 25 Hz lies two octaves below the corner. A second-order slope of 12 dB per octave gives
        // about -24 dB there, and the higher Q changes that by only about half a decibel, so one
        // limit serves both cases.
        EXPECT_LT(magnitudeDb(sat.ch[0].lowCutFilter, 25.0), -20.0);
    }
}

TEST(BrazzSaturator, ToneTiltsSixDecibelsEachWay)
{
    struct Case { double tone; double lowDb; double highDb; };
    for (const Case c : { Case { 0.0, 0.0, 0.0 }, Case { 1.0, -6.0, 6.0 }, Case { -1.0, 6.0, -6.0 } })
    {
        brazz::Saturator::Settings s;
        s.tone = c.tone;
        // The high rate leaves room to probe far above the upper corner. For tone 1 the low shelf
        // has to read -6 dB at 1 Hz and -3 dB at 250 Hz, the high shelf +3 dB at 2500 Hz and +6 dB
        // at 90 kHz.
        auto sat = prepared(s, 192000.0);
        const auto& lo = sat.ch[0].lowShelf;
        const auto& hi = sat.ch[0].highShelf;
        EXPECT_NEAR(magnitudeDb(lo, 1.0, 192000.0), c.lowDb, 0.02) << c.tone;
        EXPECT_NEAR(magnitudeDb(lo, 250.0, 192000.0), c.lowDb / 2.0, 0.02) << c.tone;
        EXPECT_NEAR(magnitudeDb(lo, 40000.0, 192000.0), 0.0, 0.05) << c.tone;
        EXPECT_NEAR(magnitudeDb(hi, 2500.0, 192000.0), c.highDb / 2.0, 0.02) << c.tone;
        EXPECT_NEAR(magnitudeDb(hi, 90000.0, 192000.0), c.highDb, 0.05) << c.tone;
        EXPECT_NEAR(magnitudeDb(hi, 10.0, 192000.0), 0.0, 0.02) << c.tone;
    }
}

TEST(BrazzSaturator, StyleFramingFilters)
{
    // Shelves reach their gain at the far end and half of it at the corner;
    // bells reach it at their centre.
    struct Probe { double freq; double db; };
    // Each filter is probed twice, which fixes both its gain and its kind: a shelf shows half and
    // full gain, a bell shows its peak and then 0 dB far away from it.
    struct Case { int style; Probe pre[2]; Probe post[2]; };
    const double nyq = 96000.0;
    // In the row for style 0 the pre filter reads -0.75 dB at 9 kHz and -1.5 dB at Nyquist, a high
    // shelf of -1.5 dB with its corner at 9 kHz. The last row repeats the figures of style 4 for
    // style 9: a number outside 0 to 4 has to fall back to style 4.
    const Case cases[] = {
        { 0, { { 9000.0, -0.75 }, { nyq, -1.5 } }, { { 60.0, 0.4 }, { 0.5, 0.8 } } },
        { 1, { { 120.0, 1.25 }, { 0.5, 2.5 } }, { { 12000.0, 0.75 }, { nyq, 1.5 } } },
        { 2, { { 90.0, 2.5 }, { 20000.0, 0.0 } }, { { 2800.0, 1.2 }, { 10.0, 0.0 } } },
        { 3, { { 1500.0, 1.0 }, { 20.0, 0.0 } }, { { 10000.0, -0.5 }, { nyq, -1.0 } } },
        { 4, { { 1200.0, 2.0 }, { 20.0, 0.0 } }, { { 8000.0, -0.75 }, { nyq, -1.5 } } },
        { 9, { { 1200.0, 2.0 }, { 20.0, 0.0 } }, { { 8000.0, -0.75 }, { nyq, -1.5 } } },
    };
    for (const Case& c : cases)
    {
        brazz::Saturator::Settings s;
        s.style = c.style;
        auto sat = prepared(s, 2.0 * nyq);
        // The filters are read from ch[1], so a design that reached only ch[0] would fail here.
        for (const Probe& p : c.pre)
            EXPECT_NEAR(magnitudeDb(sat.ch[1].preFilter, p.freq, 2.0 * nyq), p.db, 0.03)
                << "style " << c.style << " pre at " << p.freq;
        for (const Probe& p : c.post)
            EXPECT_NEAR(magnitudeDb(sat.ch[1].postFilter, p.freq, 2.0 * nyq), p.db, 0.03)
                << "style " << c.style << " post at " << p.freq;
    }
}

TEST(BrazzSaturator, SteepHighCutFallsThirtyDecibelsPerOctave)
{
    brazz::Saturator::Settings s;
    s.highCut = 1000.0;
    s.steep = true;
    auto sat = prepared(s, 192000.0);
    const auto& c = sat.ch[0];
    // The three sections run one after another, so their gains multiply and their decibel values
    // add.
    const auto total = [&](double f)
    {
        return magnitudeDb(c.highCutFilter, f, 192000.0) + magnitudeDb(c.steepFilter1, f, 192000.0)
               + magnitudeDb(c.steepFilter2, f, 192000.0);
    };
    // At the corner: -3 dB, -20log(0.618) and +20log(1.618) cancel to -3 dB.
    EXPECT_NEAR(total(1000.0), -3.0103, 0.05);
    // Both frequencies are well above the corner and one octave apart. The first section
    // contributes 6 dB per octave and the two steep ones 12 dB each, 30 dB together.
    EXPECT_NEAR(total(4000.0) - total(8000.0), 30.0, 0.5);
    // A first-order low-pass is down by 10 log10(17) = 12.3 dB at four times its corner and by 10
    // log10(65) = 18.1 dB at eight times. The 5.8 dB between them is why the tolerance has to be
    // as wide as 0.3.
    EXPECT_NEAR(magnitudeDb(c.highCutFilter, 4000.0, 192000.0) - magnitudeDb(c.highCutFilter, 8000.0, 192000.0),
                6.0, 0.3);
}

TEST(BrazzSaturator, SteepWithoutHighCutChangesNothing)
{
    brazz::Saturator::Settings plain;
    brazz::Saturator::Settings steep;
    // The steep switch may act only together with an engaged high cut. The two instances are
    // compared bit for bit, so even a nearly flat steep section would be caught.
    steep.steep = true;
    auto a = prepared(plain);
    auto b = prepared(steep);
    for (int i = 0; i < 2000; ++i)
    {
        const double x = 0.5 * std::sin(0.37 * i) + 0.3 * std::sin(2.1 * i);
        double fa[2] = { x, -x };
        double fb[2] = { x, -x };
        a.process(fa, 2);
        b.process(fb, 2);
        ASSERT_EQ(fa[0], fb[0]);
        ASSERT_EQ(fa[1], fb[1]);
    }
}

TEST(BrazzSaturator, CurvesPassZeroWithTheirSlopeAndSymmetry)
{
    struct Case { int style; double slope; bool odd; };
    const Case cases[] = { { 0, 1.0, false }, { 1, 1.0, false }, { 2, 1.06, true }, { 3, 1.0, false }, { 4, 1.0, true } };
    const double h = 1e-6;
    for (const Case& c : cases)
    {
        EXPECT_NEAR(brazz::Saturator::shape(c.style, 0.0), 0.0, 1e-16) << c.style;
        // The central difference cancels the second-order term of the curve, so the asymmetric
        // styles are measured as accurately as the odd ones. With h at 1e-6 the rounding error
        // stays far below the tolerance.
        const double slope = (brazz::Saturator::shape(c.style, h) - brazz::Saturator::shape(c.style, -h)) / (2.0 * h);
        EXPECT_NEAR(slope, c.slope, 1e-6) << c.style;
        // For an odd curve f(x) + f(-x) is zero. The other styles must miss zero by more than 0.01
        // at 0.8, which proves that their asymmetry is really there.
        const double asym = brazz::Saturator::shape(c.style, 0.8) + brazz::Saturator::shape(c.style, -0.8);
        if (c.odd)
            EXPECT_NEAR(asym, 0.0, 1e-15) << c.style;
        else
            EXPECT_GT(std::abs(asym), 0.01) << c.style;
    }
    // A style number without a curve of its own uses curve 4, the same fallback that the framing
    // filters show for style 9.
    EXPECT_EQ(brazz::Saturator::shape(7, 0.3), brazz::Saturator::shape(4, 0.3));
}

TEST(BrazzSaturator, PentodeStaysWithinUnity)
{
    double peak = 0.0;
    // The sweep covers more than the largest drive can produce from a full-scale sample: 50 dB is
    // a factor of about 316, and the range goes to 400.
    for (double x = -400.0; x <= 400.0; x += 0.01)
        peak = std::max(peak, std::abs(brazz::Saturator::shape(4, x)));
    EXPECT_LE(peak, 1.0);
    // Without a lower limit, a curve that returned almost nothing would pass the bound above.
    EXPECT_GT(peak, 0.9);
}

TEST(BrazzSaturator, DriveTargets)
{
    struct Case { double drive; bool punish; double db; };
    // The target is 3 dB per unit of drive, with drive held to 0..10, plus 20 dB for punish. So 10
    // with punish gives 30 + 20 = 50, 15 is held to 10 and gives 30, and -2 is held to 0, which
    // leaves the 20 of punish.
    const Case cases[] = { { 0.0, false, 0.0 }, { 3.0, false, 9.0 }, { 10.0, true, 50.0 }, { 15.0, false, 30.0 },
                           { -2.0, true, 20.0 } };
    for (const Case& c : cases)
    {
        brazz::Saturator::Settings s;
        s.drive = c.drive;
        s.punish = c.punish;
        auto sat = prepared(s);
        // Checked before any frame runs: prepare has to put the smoothed drive on its target at
        // once. The second check then makes sure that the glide does not move a value that has
        // arrived.
        EXPECT_DOUBLE_EQ(sat.curDriveDb, c.db) << c.drive;
        double frame[2] = { 0.0, 0.0 };
        sat.process(frame, 2);
        EXPECT_DOUBLE_EQ(sat.curDriveDb, c.db) << "a settled drive stays put";
    }
}

TEST(BrazzSaturator, AutomaticGainMeasuresTheCurve)
{
    brazz::Saturator::Settings s; // drive 3, Tape, automatic gain on
    auto sat = prepared(s);
    double frame[2] = { 0.0, 0.0 };
    sat.process(frame, 2);
    EXPECT_NEAR(sat.autoDbTarget, -8.66, 0.01);
    // The first frame takes a measurement and reloads the counter, so the next one falls on the
    // 256th frame after it.
    EXPECT_EQ(sat.autoCountdown, 256);

    // Next measurement after 256 frames, and off glides to 0 dB.
    s.autoGain = false;
    sat.setParams(s);
    // 255 frames bring the counter to just before the measurement, so the target still has its old
    // value although automatic gain is already off. One more frame takes the measurement and sets
    // the target to 0.
    for (int i = 0; i < 255; ++i)
        sat.process(frame, 2);
    EXPECT_NEAR(sat.autoDbTarget, -8.66, 0.01);
    sat.process(frame, 2);
    EXPECT_EQ(sat.autoDbTarget, 0.0);
    // Only the target jumps at a measurement; the applied gain follows it in a glide. It must
    // still be well below 0 dB here and needs the frames that follow to arrive.
    const double before = sat.autoDb;
    EXPECT_LT(before, -1.0);
    for (int i = 0; i < 20000; ++i)
        sat.process(frame, 2);
    EXPECT_NEAR(sat.autoDb, 0.0, 1e-4);

    // Back on, then another curve and another drive: each is measured afresh
    // at the next measurement.
    const auto nextMeasurement = [&]
    {
        // Measurements are 256 frames apart, so this many frames contain exactly one, wherever the
        // counter stands when the lambda is called.
        for (int i = 0; i < 256; ++i)
            sat.process(frame, 2);
    };
    s.autoGain = true;
    sat.setParams(s);
    nextMeasurement();
    EXPECT_NEAR(sat.autoDbTarget, -8.66, 0.01);
    s.style = 2;
    sat.setParams(s);
    nextMeasurement();
    const double germanium = sat.autoDbTarget;
    EXPECT_GT(std::abs(germanium + 8.66), 0.1);
    s.drive = 6.0;
    sat.setParams(s);
    for (int i = 0; i < 20000; ++i)   // the drive glides, the measurements follow
        sat.process(frame, 2);
    nextMeasurement();
    // Drive 3 to 6 adds 9 dB in front of the curve. The curve absorbs part of that, so the
    // compensation has to fall by more than 3 dB but need not fall by all 9.
    EXPECT_LT(sat.autoDbTarget, germanium - 3.0);
}

TEST(BrazzSaturator, AutomaticGainStartsSettled)
{
    // The first frame after prepare already carries the measured gain, as a
    // saturator that has run for a while does.
    brazz::Saturator::Settings s;
    s.drive = 7.0;
    auto sat = prepared(s);
    EXPECT_LT(sat.autoDbTarget, -10.0);
    // No frame has been processed, so prepare itself must have measured the curve and copied the
    // result into the smoothed value. Otherwise playback would begin with a gain glide of more
    // than 10 dB.
    EXPECT_EQ(sat.autoDb, sat.autoDbTarget);
}

TEST(BrazzSaturator, AutomaticGainKeepsTheTestLevelAcrossStylesAndDrives)
{
    // A 1 kHz sine near -18 dBFS RMS leaves at its input level plus what the
    // framing filters do at 1 kHz. Triode and Pentode frame 1 kHz with a bell,
    // whose gain the curve squashes when driven hard, so they run undriven only.
    const double amp = 0.17803893883878955;
    // 0.17804 / sqrt(2) = 0.12589, which is -18 dB.
    const double inDb = 20.0 * std::log10(amp / std::sqrt(2.0));
    struct Case { int style; double drive; };
    const Case cases[] = { { 0, 0.0 }, { 0, 3.0 }, { 0, 7.0 }, { 1, 0.0 }, { 1, 3.0 }, { 1, 7.0 },
                           { 2, 0.0 }, { 2, 3.0 }, { 2, 7.0 }, { 3, 0.0 }, { 4, 0.0 } };
    for (const Case& c : cases)
    {
        brazz::Saturator::Settings s;
        s.style = c.style;
        s.drive = c.drive;
        auto sat = prepared(s);
        const double framingDb = magnitudeDb(sat.ch[0].preFilter, 1000.0) + magnitudeDb(sat.ch[0].postFilter, 1000.0);
        // Half a second of settling lets the filters and glides come to rest. The 9600 measured
        // frames hold exactly 200 cycles of 1 kHz, so no partial cycle biases the RMS.
        const double outDb = sineOutRmsDb(sat, 1000.0, amp, 24000, 9600);
        EXPECT_NEAR(outDb - framingDb, inDb, 0.1) << "style " << c.style << " drive " << c.drive;
    }
}

TEST(BrazzSaturator, MeterReadsDrivenLevel)
{
    brazz::Saturator::Settings s;
    s.drive = 0.0;
    auto sat = prepared(s);
    const double amp = 0.17803893883878955; // -18 dBFS RMS
    // The helper serves only to run the signal, and its result is dropped. One measured frame is
    // the least it accepts, as zero would divide by zero.
    sineOutRmsDb(sat, 1000.0, amp, 48000, 1);
    // The meter holds a mean square, hence the factor 10; -18 dB corresponds to about 0.0158. The
    // tiny addend keeps the logarithm finite if the meter reads zero.
    EXPECT_NEAR(10.0 * std::log10(sat.meterMs + 1e-20) + 18.0, 0.0, 0.2);
}

TEST(BrazzSaturator, RedesignRule)
{
    struct Case
    {
        const char* what;
        void (*change)(brazz::Saturator::Settings&);
        bool redesigns;
    };
    // Settings that only reach gains and glides must leave the filters alone. The frequencies and
    // tone have a small dead band: 0.01 Hz on the low cut is ignored and 0.02 Hz is not. Switches
    // that choose another filter shape redesign at once.
    const Case cases[] = {
        { "mix", [](brazz::Saturator::Settings& s) { s.mix = 0.3; }, false },
        { "output", [](brazz::Saturator::Settings& s) { s.outputDb = -6.0; }, false },
        { "drive", [](brazz::Saturator::Settings& s) { s.drive = 8.0; }, false },
        { "punish", [](brazz::Saturator::Settings& s) { s.punish = true; }, false },
        { "auto", [](brazz::Saturator::Settings& s) { s.autoGain = false; }, false },
        { "on", [](brazz::Saturator::Settings& s) { s.on = false; }, false },
        { "lowCut +0.01", [](brazz::Saturator::Settings& s) { s.lowCut += 0.01; }, false },
        { "lowCut +0.02", [](brazz::Saturator::Settings& s) { s.lowCut += 0.02; }, true },
        { "highCut -0.09", [](brazz::Saturator::Settings& s) { s.highCut -= 0.09; }, false },
        { "highCut -0.2", [](brazz::Saturator::Settings& s) { s.highCut -= 0.2; }, true },
        { "tone +0.00005", [](brazz::Saturator::Settings& s) { s.tone += 0.00005; }, false },
        { "tone +0.0002", [](brazz::Saturator::Settings& s) { s.tone += 0.0002; }, true },
        { "style", [](brazz::Saturator::Settings& s) { s.style = 3; }, true },
        { "thump", [](brazz::Saturator::Settings& s) { s.thump = true; }, true },
        { "steep", [](brazz::Saturator::Settings& s) { s.steep = true; }, true },
    };
    for (const Case& c : cases)
    {
        brazz::Saturator::Settings s;
        s.lowCut = 200.0;
        s.highCut = 8000.0;
        s.tone = 0.2;
        auto sat = prepared(s);
        sat.ch[0].lowShelf.b0 = 42.0; // marker: survives only when nothing is redesigned
        c.change(s);
        sat.setParams(s);
        // The marker sits in the low shelf, yet a change of the low cut must overwrite it too: a
        // redesign recomputes that section whichever setting caused it.
        EXPECT_EQ(sat.ch[0].lowShelf.b0 != 42.0, c.redesigns) << c.what;
    }
}

// A section redesigned flat while it still holds signal keeps running until
// that has died away, rather than freezing its state.
TEST(BrazzSaturator, FlatSectionsReleaseWhatTheyHold)
{
    struct Case
    {
        const char* what;
        void (*flatten)(brazz::Saturator::Settings&);
        const brazz::Biquad& (*section)(const brazz::Saturator&);
    };
    const Case cases[] = {
        { "tone", [](brazz::Saturator::Settings& s) { s.tone = 0.0; },
          [](const brazz::Saturator& sat) -> const brazz::Biquad& { return sat.ch[1].lowShelf; } },
        { "low cut", [](brazz::Saturator::Settings& s) { s.lowCut = 10.0; },
          [](const brazz::Saturator& sat) -> const brazz::Biquad& { return sat.ch[1].lowCutFilter; } },
        { "high cut", [](brazz::Saturator::Settings& s) { s.highCut = 22000.0; },
          [](const brazz::Saturator& sat) -> const brazz::Biquad& { return sat.ch[1].highCutFilter; } },
    };
    for (const Case& c : cases)
    {
        brazz::Saturator::Settings s;
        s.tone = 0.7;
        s.lowCut = 300.0;
        s.highCut = 3000.0;
        auto sat = prepared(s);
        for (int i = 0; i < 2000; ++i)
        {
            double frame[2] = { 0.5 * std::sin(0.05 * i), 0.4 * std::sin(0.3 * i) };
            sat.process(frame, 2);
        }
        c.flatten(s);
        sat.setParams(s);
        const double held = c.section(sat).z1;
        // Guards the test itself: if the section held nothing, the checks on how it empties would
        // prove nothing.
        ASSERT_NE(held, 0.0) << c.what;

        double frame[2] = { 0.0, 0.0 };
        sat.process(frame, 2);
        // One silent frame must change the held value. A section skipped as soon as its design is
        // flat would keep it and release it later, when the section is engaged again.
        EXPECT_NE(c.section(sat).z1, held) << c.what;
        for (int i = 0; i < 48000; ++i)
        {
            double quiet[2] = { 0.0, 0.0 };
            sat.process(quiet, 2);
        }
        // The smallest normal double is about 2.2e-308, so this limit demands that practically
        // nothing is left after one second of silence.
        EXPECT_LT(std::abs(c.section(sat).z1), 1e-300) << c.what;
        EXPECT_LT(std::abs(c.section(sat).z2), 1e-300) << c.what;
    }
}

TEST(BrazzSaturator, SubThresholdStepsStillReachTheFilters)
{
    brazz::Saturator::Settings s;
    s.lowCut = 200.0;
    auto sat = prepared(s);
    // Each step is below the redesign threshold. The threshold therefore has to be measured from
    // the values last designed, not from the previous settings, or a slow knob movement would
    // never reach the filters. Ten steps add up to 0.05 Hz, and the design may trail by about one
    // step.
    for (int i = 0; i < 10; ++i)
    {
        s.lowCut += 0.005;
        sat.setParams(s);
    }
    EXPECT_NEAR(sat.designed.lowCut, 200.05, 0.006);
}

TEST(BrazzSaturator, DryPathsAreBitExact)
{
    brazz::Saturator::Settings mixZero;
    mixZero.mix = 0.0;
    brazz::Saturator::Settings off;
    off.on = false;
    for (const auto& s : { mixZero, off })
    {
        auto sat = prepared(s);
        for (int i = 0; i < 4000; ++i)
        {
            const double x = 0.7 * std::sin(0.05 * i), y = 0.2 * std::cos(0.3 * i);
            double frame[2] = { x, y };
            sat.process(frame, 2);
            // Exact equality: a dry output that had passed through an inverse gain or a cancelling
            // sum could differ in the last bit. The meter check below also means that the driven
            // path has to be computed while nothing of it is heard.
            ASSERT_EQ(frame[0], x);
            ASSERT_EQ(frame[1], y);
        }
        EXPECT_GT(sat.meterMs, 0.0) << "the meter follows the driven signal";
    }
}

TEST(BrazzSaturator, MixSwitchGlidesOverTwentyMilliseconds)
{
    brazz::Saturator::Settings s;
    auto sat = prepared(s);
    s.on = false;
    sat.setParams(s);
    double frame[2] = { 0.0, 0.0 };
    const int tau = static_cast<int>(0.02 * kRate);
    for (int i = 0; i < tau; ++i)
        sat.process(frame, 1);
    // 20 ms at 48 kHz are 960 frames. A one-pole glide from 1 to 0 has e^-1 = 0.368 left after one
    // time constant.
    EXPECT_NEAR(sat.curMix, std::exp(-1.0), 1e-3);
}

TEST(BrazzSaturator, DcIsBlockedInTheWetPath)
{
    brazz::Saturator::Settings s;
    s.drive = 0.0;
    auto sat = prepared(s);
    double frame[2] = { 0.0, 0.0 };
    for (int i = 0; i < 48000; ++i)
    {
        // process overwrites the frame, so the constant has to be written again for each frame;
        // otherwise the output would be fed back as input.
        frame[0] = 0.25;
        sat.process(frame, 1);
    }
    EXPECT_NEAR(frame[0], 0.0, 1e-6);
}

TEST(BrazzSaturator, MonoTouchesOnlyTheFirstElement)
{
    brazz::Saturator::Settings s;
    auto sat = prepared(s);
    for (int i = 0; i < 100; ++i)
    {
        double frame[2] = { 0.5 * std::sin(0.1 * i), 123.0 };
        sat.process(frame, 1);
        ASSERT_EQ(frame[1], 123.0);
    }
    // Leaving the second element alone is not enough: ch[1] must not have run either, so its state
    // is still as prepare left it.
    EXPECT_EQ(sat.ch[1].dcIn, 0.0);
    EXPECT_EQ(sat.ch[1].lowShelf.z1, 0.0);
}

TEST(BrazzSaturator, ResetClearsStatesOnly)
{
    brazz::Saturator::Settings s;
    s.lowCut = 100.0;
    auto sat = prepared(s);
    // The mix changes after prepare, so reset strikes in mid-glide: after 500 of the 960 frames of
    // one time constant the smoothed mix is near 0.80. A reset that jumped to the target or back
    // to the start would be noticed.
    s.mix = 0.5;
    sat.setParams(s);
    for (int i = 0; i < 500; ++i)
    {
        double frame[2] = { std::sin(0.2 * i), std::cos(0.2 * i) };
        sat.process(frame, 2);
    }
    const double mix = sat.curMix, autoDb = sat.autoDb;
    const int countdown = sat.autoCountdown;
    sat.reset();
    for (const auto& c : sat.ch)
    {
        EXPECT_EQ(c.lowCutFilter.z1, 0.0);
        EXPECT_EQ(c.postFilter.z2, 0.0);
        EXPECT_EQ(c.dcIn, 0.0);
        EXPECT_EQ(c.dcOut, 0.0);
    }
    EXPECT_EQ(sat.meterMs, 0.0);
    EXPECT_EQ(sat.curMix, mix);
    EXPECT_EQ(sat.autoDb, autoDb);
    EXPECT_EQ(sat.autoCountdown, countdown);
}

TEST(BrazzSaturator, NonFiniteInputLeavesNoTrace)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    for (double b : bad)
    {
        brazz::Saturator::Settings s;
        s.lowCut = 80.0;
        s.highCut = 6000.0;
        s.steep = true;
        auto hit = prepared(s);
        auto ref = prepared(s);
        for (int i = 0; i < 3000; ++i)
        {
            const double x = 0.5 * std::sin(0.03 * i);
            // The reference gets a zero where the other instance gets the bad sample, so the
            // internal state has to advance as if the input had been silent for that frame.
            double fh[2] = { i == 1000 ? b : x, x };
            double fr[2] = { i == 1000 ? 0.0 : x, x };
            hit.process(fh, 2);
            ref.process(fr, 2);
            // On the bad frame itself the output is forced to zero, whereas the reference may
            // still deliver the ringing of its filters. From the next frame on both must agree
            // exactly, and the other channel must agree throughout.
            if (i == 1000)
                ASSERT_EQ(fh[0], 0.0);
            else
                ASSERT_EQ(fh[0], fr[0]) << "frame " << i;
            ASSERT_EQ(fh[1], fr[1]);
        }
        EXPECT_TRUE(std::isfinite(hit.meterMs));
    }
}

TEST(BrazzSaturator, HugeFiniteInputRecovers)
{
    for (int style = 0; style <= 4; ++style)
    {
        brazz::Saturator::Settings s;
        s.style = style;
        s.drive = 10.0;
        s.punish = true;
        auto sat = prepared(s);
        double last = 0.0;
        for (int i = 0; i < 4000; ++i)
        {
            // 1e300 is finite and passes a finiteness check at the input, but its square exceeds
            // the range of a double. Recovery therefore has to happen in the states and in the
            // meter.
            double frame[2] = { i == 100 ? 1e300 : 0.3 * std::sin(0.05 * i), 0.0 };
            sat.process(frame, 1);
            ASSERT_TRUE(std::isfinite(frame[0])) << style << " at " << i;
            last = frame[0];
        }
        EXPECT_TRUE(std::isfinite(sat.meterMs));
        EXPECT_TRUE(std::isfinite(sat.ch[0].dcOut));
        // A saturator that protected itself by falling silent for good would pass the finiteness
        // checks, so the last output must still carry signal.
        EXPECT_NE(last, 0.0);
    }
}

TEST(BrazzSaturator, StereoFramesRunEachChannelAsMonoWould)
{
    // Every style with every section engaged, then all of them flat, a left
    // channel that overflows the sections once and a right channel that
    // meets a NaN: each channel of a stereo saturator gives what a mono one
    // gives on that channel.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int style = 0; style < 5; ++style)
        for (bool steep : { false, true })
        {
            brazz::Saturator::Settings s;
            s.style = style;
            s.drive = 7.0;
            s.lowCut = 80.0;
            s.thump = steep;
            s.tone = -3.0;
            s.highCut = 9000.0;
            s.steep = steep;
            s.mix = 0.8;
            s.punish = true;
            auto stereo = prepared(s);
            auto left = prepared(s);
            auto right = prepared(s);
            for (int i = 0; i < 6000; ++i)
            {
                // The switch to flat happens while the sections hold signal, so the stretch in
                // which they empty themselves is compared as well.
                if (i == 4500)
                {
                    s.lowCut = 10.0;
                    s.tone = 0.0;
                    s.highCut = 22000.0;
                    for (auto* sat : { &stereo, &left, &right })
                        sat->setParams(s);
                }
                const double t = i / kRate;
                double f[2] = { 0.6 * std::sin(2.0 * kPi * 150.0 * t) + 0.3 * std::sin(2.0 * kPi * 5000.0 * t),
                                0.9 * std::sin(2.0 * kPi * 40.0 * t + 1.0) };
                if (i == 3000)
                    f[0] = 1.7e308;
                // The NaN comes once with the sections engaged and once after they were set flat,
                // so the handling of bad input is compared in both conditions.
                if (i == 4000 || i == 5000)
                    f[1] = nan;
                // Each mono instance takes its channel in element 0. The right channel therefore
                // runs through ch[1] in the stereo instance and through ch[0] in the mono one.
                double l[2] = { f[0], 0.0 }, r[2] = { f[1], 0.0 };
                stereo.process(f, 2);
                left.process(l, 1);
                right.process(r, 1);
                // A NaN is not equal to itself, so this also fails if both instances let one
                // through.
                ASSERT_EQ(f[0], l[0]) << "style " << style << " frame " << i;
                ASSERT_EQ(f[1], r[0]) << "style " << style << " frame " << i;
            }
        }
}

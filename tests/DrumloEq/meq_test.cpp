/*
 * Checks an equalizer at three levels: the curve that meq::Curve designs, the per-frame engine
 * meq::Equalizer, and the engine's block path. The curve tests compare against analog formulas
 * evaluated here or against fixed dB figures. The engine tests write to `target`, let process()
 * move `current` towards it at control updates 32 frames apart, and often run a second engine
 * alongside so that outputs can be compared exactly. The block tests use process() as their
 * reference, so they prove agreement with it, not correct sound. prepare() starts an engine
 * settled on the given parameters, so a glide needs `target` written after it.
 */
#include "meq/Equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr double kPi = 3.14159265358979323846;
using cplx = std::complex<double>;

// Analog prototypes of the cookbook sections. The cookbook maps them to the
// z-plane by the bilinear transform prewarped at the corner, so the digital
// magnitude at f equals the analog one at tan(pi f / fs) / tan(pi f0 / fs).
enum class Proto
{
    firstOrderHighPass,
    highPass,
    lowPass,
    peak,
    lowShelf,
    highShelf
};

// Works in the normalised frequency of the analog prototype, where the corner lies at s = j. q is
// read only by the second-order kinds and gainDb only by the bell and shelves, so table rows may
// pass 0 where a kind ignores the value.
double prototypeMagnitude(Proto kind, double f, double fs, double f0, double q, double gainDb)
{
    // At f = f0 the two tangents cancel and s is exactly j. f has to stay below fs / 2, where the
    // tangent runs off to infinity.
    const cplx s(0.0, std::tan(kPi * f / fs) / std::tan(kPi * f0 / fs));
    // The divisor is 40 because the gain is reached as a squared. For 9 dB, a is 10^0.225 = 1.679
    // and a * a is 2.818, which is 9 dB again.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double sa = std::sqrt(a);
    cplx h;
    switch (kind)
    {
        case Proto::firstOrderHighPass: h = s / (s + 1.0); break;
        case Proto::highPass: h = s * s / (s * s + s / q + 1.0); break;
        case Proto::lowPass: h = 1.0 / (s * s + s / q + 1.0); break;
        // At s = j the s * s + 1 terms vanish, leaving (a / q) / (1 / (a * q)) = a * a. The centre
        // gain therefore does not depend on q.
        case Proto::peak: h = (s * s + s * (a / q) + 1.0) / (s * s + s / (a * q) + 1.0); break;
        // At s = 0 this gives a * a, the full shelf gain, and for large s it tends to a / a = 1.
        // The high shelf below mirrors it, with the full gain at the top.
        case Proto::lowShelf: h = a * (s * s + (sa / q) * s + a) / (a * s * s + (sa / q) * s + 1.0); break;
        case Proto::highShelf: h = a * (a * s * s + (sa / q) * s + 1.0) / (s * s + (sa / q) * s + a); break;
    }
    return std::abs(h);
}

// |H| of a section at its own design rate (Biquad::magnitude is fixed at 96 kHz).
double sectionMagnitudeAt(const meq::Biquad& b, double f, double fs)
{
    // z1 is one sample of delay on the unit circle. The denominator starts at 1.0 because the
    // coefficients are stored already divided by a0.
    const cplx z1 = std::polar(1.0, -2.0 * kPi * f / fs);
    return std::abs((b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1));
}

// Takes a magnitude ratio, so 2.0 gives 6.02 dB. Zero gives minus infinity, so callers need a
// non-zero response.
double db(double linear) { return 20.0 * std::log10(linear); }

// Designs a curve with no engine and no glide, which makes it the reference for what an engine
// should hold. Tests that go on to call magnitude() keep the default rate, because that function
// evaluates at 96 kHz.
meq::Curve designed(const meq::Params& p, double fs = 96000.0)
{
    meq::Curve c;
    c.design(fs, p);
    return c;
}

// Returns n values in [-1, 1). Equal seeds repeat the same sequence, and a shorter call gives the
// start of a longer one, so tests pass different seeds where two signals must differ.
std::vector<double> noise(int n, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v)
        x = d(gen);
    return v;
}

// A setting with both groups audible, a non-zero gain in all four bands and some output gain, so
// that a wrong switch, band or gain shows in the output. Tests that compare engines start from it
// and change single fields.
meq::Params busyParams()
{
    meq::Params p;
    p.filters = true;
    p.hpf = 60.0;
    p.lpf = 12000.0;
    p.lfGain = 8.0;
    p.lmfGain = -0.6;
    p.lmfQ = 1.4;
    p.hmfGain = 0.5;
    p.hfGain = -5.0;
    p.hfBell = true;
    p.output = 3.0;
    return p;
}

} // namespace

// --- Curve design against the cookbook ------------------------------------

struct SectionCase
{
    const char* name;
    // Applied to default Params, so a row lists only what it changes and leans on the defaults for
    // the rest.
    std::function<void(meq::Params&)> set;
    meq::Curve::Section section;
    Proto kind;
    // The values the section should end up with after limiting and scaling, not the knob settings.
    // A frequency of 900 with the divide-by-three switch is listed as 300, for example.
    double f0, q, gainDb;
    double fs = 96000.0;
};

// Reads one section straight from the array, so the group switches and the other sections play no
// part. The filter rows can therefore leave p.filters alone.
TEST(MeqCurve, EverySectionMatchesItsCookbookResponse)
{
    // Full-scale gain in dB of a mid band, which rises linearly with Q from 15 dB at 0.1 to 20 dB
    // at 3.5. At Q 2 it is 15 + 5 * 1.9 / 3.4 = 17.79 dB, so an amount of 0.6 gives 10.68 dB.
    auto midRange = [](double q0) { return 15.0 + 5.0 * (q0 - 0.1) / 3.4; };
    using S = meq::Curve;
    // With `mode` set, shelves use Q 1.05 instead of 0.7071 and bells multiply their Q by 2^(|gain
    // dB| / 10). A 9 dB cut on the LF bell gives 0.9 * 2^0.9 = 1.68, and 20 dB on a Q of 3.5 gives
    // 3.5 * 4 = 14. The 44.1 kHz rows probe the ceiling of 0.49 * 44100 = 21609 Hz: 22000 is
    // pulled down to it, while 3 * 7000 = 21000 passes unchanged.
    const std::vector<SectionCase> cases = {
        { "first-order high-pass", [](meq::Params& p) { p.hpf = 120; }, S::highPass1, Proto::firstOrderHighPass, 120, 0, 0 },
        { "second-order high-pass Q 1", [](meq::Params& p) { p.hpf = 120; }, S::highPass2, Proto::highPass, 120, 1.0, 0 },
        { "low-pass Q 0.7071", [](meq::Params& p) { p.lpf = 5000; }, S::lowPass, Proto::lowPass, 5000, 0.7071, 0 },
        { "high-pass floor at 5 Hz", [](meq::Params& p) { p.hpf = 1; }, S::highPass2, Proto::highPass, 5, 1.0, 0 },
        { "LF shelf E", [](meq::Params& p) { p.lfGain = 9; p.lfFreq = 200; }, S::lf, Proto::lowShelf, 200, 0.7071, 9 },
        { "LF shelf G", [](meq::Params& p) { p.lfGain = 9; p.lfFreq = 200; p.mode = true; }, S::lf, Proto::lowShelf, 200, 1.05, 9 },
        { "LF bell E", [](meq::Params& p) { p.lfGain = 9; p.lfFreq = 200; p.lfBell = true; }, S::lf, Proto::peak, 200, 0.9, 9 },
        { "LF bell G", [](meq::Params& p) { p.lfGain = -9; p.lfFreq = 200; p.lfBell = true; p.mode = true; }, S::lf, Proto::peak, 200, 0.9 * std::pow(2.0, 0.9), -9 },
        { "LF gain limited to 17 dB", [](meq::Params& p) { p.lfGain = 30; }, S::lf, Proto::lowShelf, 100, 0.7071, 17 },
        { "LF frequency floor at 5 Hz", [](meq::Params& p) { p.lfGain = 6; p.lfFreq = 2; }, S::lf, Proto::lowShelf, 5, 0.7071, 6 },
        { "HF shelf E", [](meq::Params& p) { p.hfGain = -7; p.hfFreq = 6000; }, S::hf, Proto::highShelf, 6000, 0.7071, -7 },
        { "HF shelf G", [](meq::Params& p) { p.hfGain = -7; p.hfFreq = 6000; p.mode = true; }, S::hf, Proto::highShelf, 6000, 1.05, -7 },
        { "HF bell G", [](meq::Params& p) { p.hfGain = -7; p.hfFreq = 6000; p.hfBell = true; p.mode = true; }, S::hf, Proto::peak, 6000, 0.9 * std::pow(2.0, 0.7), -7 },
        { "LMF bell E", [](meq::Params& p) { p.lmfGain = 0.6; p.lmfQ = 2; p.lmfFreq = 800; }, S::lmf, Proto::peak, 800, 2.0, 0.6 * midRange(2.0) },
        { "LMF bell G widens Q by 2^(|g|/10)", [](meq::Params& p) { p.lmfGain = 0.6; p.lmfQ = 2; p.lmfFreq = 800; p.mode = true; }, S::lmf, Proto::peak, 800, 2.0 * std::pow(2.0, 0.6 * midRange(2.0) / 10.0), 0.6 * midRange(2.0) },
        { "G +20 dB bell is four times narrower", [](meq::Params& p) { p.lmfGain = 1; p.lmfQ = 3.5; p.mode = true; }, S::lmf, Proto::peak, 600, 14.0, 20 },
        { "LMF /3", [](meq::Params& p) { p.lmfGain = 0.3; p.lmfFreq = 900; p.lmfDiv3 = true; }, S::lmf, Proto::peak, 300, 0.7, 0.3 * midRange(0.7) },
        { "LMF amount and Q limited", [](meq::Params& p) { p.lmfGain = -2; p.lmfQ = 10; }, S::lmf, Proto::peak, 600, 3.5, -20 },
        { "HMF bell E", [](meq::Params& p) { p.hmfGain = -0.4; p.hmfQ = 0.5; p.hmfFreq = 3000; }, S::hmf, Proto::peak, 3000, 0.5, -0.4 * midRange(0.5) },
        { "HMF x3 in G", [](meq::Params& p) { p.hmfGain = 0.8; p.hmfFreq = 3000; p.hmfX3 = true; p.mode = true; }, S::hmf, Proto::peak, 9000, 0.7 * std::pow(2.0, 0.8 * midRange(0.7) / 10.0), 0.8 * midRange(0.7) },
        { "HMF x3 of 7000 at 44.1 kHz stays at 21 kHz", [](meq::Params& p) { p.hmfGain = 0.5; p.hmfFreq = 7000; p.hmfX3 = true; }, S::hmf, Proto::peak, 21000, 0.7, 0.5 * midRange(0.7), 44100 },
        { "low-pass limited to 0.49 fs at 44.1 kHz", [](meq::Params& p) { p.lpf = 22000; }, S::lowPass, Proto::lowPass, 21609, 0.7071, 0, 44100 },
        { "LF bell at 48 kHz", [](meq::Params& p) { p.lfGain = 12; p.lfBell = true; p.lfFreq = 450; }, S::lf, Proto::peak, 450, 0.9, 12, 48000 },
    };
    // The highest value has to stay below half the lowest rate in the table, 22050 Hz.
    const double freqs[] = { 10, 31, 100, 290, 1000, 3300, 8000, 15000, 19000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        meq::Params p;
        c.set(p);
        const meq::Curve curve = designed(p, c.fs);
        const meq::Biquad& s = curve.sections[c.section];
        for (double f : freqs)
        {
            const double expected = prototypeMagnitude(c.kind, f, c.fs, c.f0, c.q, c.gainDb);
            const double got = c.fs == 96000.0 ? s.magnitude(f) : sectionMagnitudeAt(s, f, c.fs);
            // The ratio is tested instead of the difference so that deep stopband values count as
            // much as the passband. At 10 Hz a 120 Hz second-order high-pass is down to about
            // 0.007, where an absolute tolerance would be far looser.
            EXPECT_NEAR(got / expected, 1.0, 1e-9) << "at " << f << " Hz";
        }
    }
}

// Checks the whole curve against fixed dB figures, so an error shared by the design and the
// prototype formulas above would still show.
TEST(MeqCurve, GoldenLevels)
{
    struct Golden
    {
        const char* name;
        std::function<void(meq::Params&)> set;
        // The tolerance is tight at bell centres, where the gain is exact, and wider for shelves,
        // which only approach their plateau at the tested frequency.
        double freq, expectedDb, tolDb;
    };
    // The -8.75 dB row follows from the mid-band range: at Q 1.8 it is 15 + 5 * 1.7 / 3.4 = 17.5
    // dB, and half of that is cut.
    const std::vector<Golden> cases = {
        { "LF shelf +6 at 20 Hz", [](meq::Params& p) { p.lfGain = 6; }, 20, 6.0, 0.15 },
        { "LF shelf +6 at 20 kHz", [](meq::Params& p) { p.lfGain = 6; }, 20000, 0.0, 0.01 },
        { "LF bell +6 at its centre", [](meq::Params& p) { p.lfGain = 6; p.lfBell = true; }, 100, 6.0, 1e-9 },
        { "HF shelf -10 at 20 kHz", [](meq::Params& p) { p.hfGain = -10; p.hfFreq = 1500; }, 20000, -10.0, 0.1 },
        { "LMF +1 at Q 3.5 is +20 dB", [](meq::Params& p) { p.lmfGain = 1; p.lmfQ = 3.5; }, 600, 20.0, 1e-9 },
        { "LMF +1 at Q 0.1 is +15 dB", [](meq::Params& p) { p.lmfGain = 1; p.lmfQ = 0.1; }, 600, 15.0, 1e-9 },
        { "LMF -0.5 at Q 1.8 is -8.75 dB", [](meq::Params& p) { p.lmfGain = -0.5; p.lmfQ = 1.8; }, 600, -8.75, 1e-9 },
        { "HMF +1 at Q 3.5 in G keeps +20 dB", [](meq::Params& p) { p.hmfGain = 1; p.hmfQ = 3.5; p.mode = true; }, 2500, 20.0, 1e-9 },
        { "LMF /3 of 200 Hz centres at 66.7 Hz", [](meq::Params& p) { p.lmfGain = 1; p.lmfQ = 3.5; p.lmfFreq = 200; p.lmfDiv3 = true; }, 200.0 / 3.0, 20.0, 1e-9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        meq::Params p;
        c.set(p);
        EXPECT_NEAR(db(designed(p).magnitude(c.freq)), c.expectedDb, c.tolDb);
    }
}

// At 0 dB the amplitude factor is 1, which makes each band's numerator equal to its denominator.
// Q, shape and voicing must then cancel out completely, even at the narrowest Q.
TEST(MeqCurve, ZeroGainBandsAreFlatInBothVoicings)
{
    for (bool g : { false, true })
        for (bool bells : { false, true })
        {
            meq::Params p;
            p.mode = g;
            p.lfBell = p.hfBell = bells;
            p.lmfQ = p.hmfQ = 3.5;
            const meq::Curve c = designed(p);
            for (double f : { 20.0, 600.0, 2500.0, 20000.0 })
                EXPECT_NEAR(c.magnitude(f), 1.0, 1e-12) << "G " << g << " bells " << bells << " at " << f;
        }
}

TEST(MeqCurve, FilterGroupIsThirdOrderHighPassTimesSecondOrderLowPass)
{
    meq::Params p;
    p.filters = true;
    p.hpf = 80.0;
    p.lpf = 8000.0;
    const meq::Curve c = designed(p);
    for (double f : { 10.0, 40.0, 80.0, 160.0, 1000.0, 8000.0, 16000.0, 30000.0 })
    {
        // Butterworth: 1st-order plus Q 1 section give |H|^2 = W^6 / (1 + W^6).
        const double wh = std::tan(kPi * f / 96000) / std::tan(kPi * 80 / 96000);
        // With W = wh, the first-order section gives W^2 / (1 + W^2) and the Q 1 section W^4 / (1
        // - W^2 + W^4). The denominators multiply to 1 + W^6. At 80 Hz W is 1, so the high-pass
        // part is sqrt(1/2).
        const double expected = std::sqrt(std::pow(wh, 6) / (1 + std::pow(wh, 6)))
                                * prototypeMagnitude(Proto::lowPass, f, 96000, 8000, 0.7071, 0);
        EXPECT_NEAR(c.magnitude(f) / expected, 1.0, 1e-9) << f;
    }
}

TEST(MeqCurve, FilterSlopes)
{
    meq::Params p;
    p.filters = true;
    p.hpf = 350.0;
    p.lpf = 3000.0;
    const meq::Curve c = designed(p);
    // Both points lie far below the 350 Hz corner, so one octave costs the full 60 * log10(2) =
    // 18.06 dB. The low-pass is flat there and drops out of the ratio.
    EXPECT_NEAR(db(c.magnitude(10.0) / c.magnitude(5.0)), 18.06, 0.05);     // 18 dB/oct
    EXPECT_NEAR(db(c.magnitude(6000.0) / c.magnitude(12000.0)), 12.0, 0.6); // 12 dB/oct (bilinear warps it a little)
    // Each corner is measured on the complete curve. The two are far enough apart, 350 and 3000
    // Hz, that the other filter adds next to nothing within the tolerance.
    EXPECT_NEAR(db(c.magnitude(350.0)), -3.01, 0.05);
    EXPECT_NEAR(db(c.magnitude(3000.0)), -3.01, 0.05);
}

TEST(MeqCurve, MagnitudeHonoursGroupSwitches)
{
    meq::Params p = busyParams();
    const meq::Curve both = designed(p);
    p.filters = false;
    const meq::Curve bandsOnly = designed(p);
    p.eqIn = false;
    const meq::Curve neither = designed(p);
    // Relies on eqIn still being false from the step before. The four curves come from one Params
    // changed in sequence, so reordering these steps changes what they stand for.
    p.filters = true;
    const meq::Curve filtersOnly = designed(p);

    for (double f : { 30.0, 300.0, 3000.0, 15000.0 })
    {
        EXPECT_DOUBLE_EQ(neither.magnitude(f), 1.0);
        EXPECT_NEAR(both.magnitude(f), bandsOnly.magnitude(f) * filtersOnly.magnitude(f), 1e-12);
        // Without these two checks the product test would also pass if a switch flattened both
        // groups.
        EXPECT_NE(bandsOnly.magnitude(f), 1.0);
        EXPECT_NE(filtersOnly.magnitude(f), 1.0);
    }
    // Output gain and polarity are not part of the curve.
    meq::Params q;
    q.output = 12.0;
    q.phase = true;
    EXPECT_DOUBLE_EQ(designed(q).magnitude(1000.0), 1.0);
}

// --- Engine ---------------------------------------------------------------

TEST(MeqEqualizer, DefaultsAreTransparentAtAnyRate)
{
    const auto in = noise(3000);
    for (double fs : { 0.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        meq::Equalizer eq;
        if (fs > 0.0) // 0: never prepared
            eq.prepare(fs, meq::Params{});
        // Neighbouring samples are used as left and right, so the two channels carry different
        // signals. The 1500 frames span many control updates, which must leave a neutral setting
        // neutral.
        for (size_t i = 0; i + 1 < in.size(); i += 2)
        {
            double frame[2] = { in[i], in[i + 1] };
            eq.process(frame, 2);
            ASSERT_NEAR(frame[0], in[i], 1e-12) << fs;
            ASSERT_NEAR(frame[1], in[i + 1], 1e-12) << fs;
        }
    }
}

// Ties the engine to the curve: the gain measured on a running sine must equal magnitude() times
// the output gain, here 10^(3/20) = 1.413, which the curve itself leaves out.
TEST(MeqEqualizer, SteadySineFollowsCurveMagnitudeTimesOutputGain)
{
    const meq::Params p = busyParams();
    const meq::Curve curve = designed(p);
    const double outGain = std::pow(10.0, p.output / 20.0);

    for (double f : { 100.0, 1000.0, 4000.0 })
    {
        meq::Equalizer eq;
        eq.prepare(96000.0, p);
        // One second to let the filters' start-up ringing die away, then one second of
        // measurement. A tone with a whole number of Hz completes whole periods in that time, so
        // the sums below carry no leftover from a partial cycle.
        const int settle = 96000, measure = 96000; // whole periods of each test tone
        double sc = 0, ss = 0;
        for (int n = 0; n < settle + measure; ++n)
        {
            const double w = 2.0 * kPi * f * n / 96000.0;
            double frame[2] = { std::sin(w), 0.0 };
            eq.process(frame, 1);
            if (n >= settle)
            {
                sc += frame[0] * std::cos(w);
                ss += frame[0] * std::sin(w);
            }
        }
        // Correlating with both sine and cosine makes the result independent of the phase shift
        // the filters add. For an output of amplitude A, hypot(sc, ss) is A * measure / 2, hence
        // the factor 2.
        const double amplitude = 2.0 * std::hypot(sc, ss) / measure;
        EXPECT_NEAR(amplitude / (curve.magnitude(f) * outGain), 1.0, 1e-3) << f;
    }
}

TEST(MeqEqualizer, BothCurvesHoldTheFreshDesignOfTheGlidePositionAndTheirOwnStates)
{
    // Bit for bit what designing each channel's curve from `current` gives.
    auto expectFreshDesign = [](const meq::Equalizer& eq, const char* when) {
        // The coefficients must be exactly equal, so the engine may skip a redesign only when the
        // result would be the same. z1 and z2 are left out because they belong to each channel's
        // own signal. A failed ASSERT leaves only this lambda, and the calling loop goes on.
        const meq::Curve fresh = designed(eq.current, eq.sampleRate);
        for (const auto& curve : eq.curves)
        {
            ASSERT_EQ(curve.filtersOn, fresh.filtersOn) << when;
            ASSERT_EQ(curve.eqOn, fresh.eqOn) << when;
            for (int s = 0; s < meq::Curve::numSections; ++s)
            {
                const meq::Biquad &got = curve.sections[s], &want = fresh.sections[s];
                ASSERT_EQ(got.b0, want.b0) << when << ", section " << s;
                ASSERT_EQ(got.b1, want.b1) << when << ", section " << s;
                ASSERT_EQ(got.b2, want.b2) << when << ", section " << s;
                ASSERT_EQ(got.a1, want.a1) << when << ", section " << s;
                ASSERT_EQ(got.a2, want.a2) << when << ", section " << s;
            }
        }
    };

    meq::Params g = busyParams();
    g.mode = true;
    g.lfBell = true;
    g.hmfX3 = true;
    g.lpf = 20000.0;
    meq::Params off = busyParams();
    off.filters = false;
    off.eqIn = false;
    // Entry k becomes the target at frame 1000 * k + 500. The list goes through the other voicing,
    // both groups off, the defaults and back to the start, so switches and glides are mixed.
    const meq::Params targets[] = { g, off, meq::Params{}, busyParams() };

    meq::Equalizer eq;
    eq.prepare(44100.0, busyParams());
    expectFreshDesign(eq, "after prepare");

    const auto left = noise(4000, 11), right = noise(4000, 12);
    bool statesDiffer = false;
    for (int n = 0; n < 4000; ++n)
    {
        if (n % 1000 == 500)
            eq.target = targets[n / 1000];
        double frame[2] = { left[(size_t) n], right[(size_t) n] };
        eq.process(frame, 2);
        // The test takes a counter equal to kControlInterval after process() as the sign that this
        // frame ran a control update. Between updates `current` and the curves stand still.
        if (eq.controlCounter == meq::Equalizer::kControlInterval)
            expectFreshDesign(eq, ("update at frame " + std::to_string(n)).c_str());
        // Once true it stays true. The coefficient checks alone would also pass if both channels
        // shared one set of states.
        statesDiffer = statesDiffer
                       || eq.curves[0].sections[meq::Curve::lf].z1 != eq.curves[1].sections[meq::Curve::lf].z1;
    }
    EXPECT_TRUE(statesDiffer) << "each channel keeps its own section states";

    // Settled for a long while (updates then skip the redesign), then moved again.
    const auto more = noise(60000, 13);
    for (int n = 0; n < 60000; ++n)
    {
        if (n == 50000)
            eq.target = g;
        double frame[2] = { more[(size_t) n], -more[(size_t) n] };
        eq.process(frame, 2);
        // Checks the first updates, the settled stretch before frame 50000 and the glide that
        // starts there. The gap between them has over a second for `current` to come to rest, so
        // the last part shows that redesigning starts again after being skipped.
        if (eq.controlCounter == meq::Equalizer::kControlInterval && (n < 100 || n > 49000))
            expectFreshDesign(eq, ("late update at frame " + std::to_string(n)).c_str());
    }
}

TEST(MeqEqualizer, ChannelsAreIndependentAndMonoTouchesOnlyChannelZero)
{
    const auto in = noise(500);
    meq::Equalizer stereo, mono;
    stereo.prepare(48000.0, busyParams());
    mono.prepare(48000.0, busyParams());
    for (double x : in)
    {
        double s[2] = { x, 0.0 };
        // 123.0 is a marker: the mono call must neither process nor clear the second slot.
        double m[2] = { x, 123.0 };
        stereo.process(s, 2);
        mono.process(m, 1);
        ASSERT_EQ(s[1], 0.0);  // silence on the right stays silence
        ASSERT_EQ(m[1], 123.0);
        ASSERT_EQ(s[0], m[0]);
    }
}

// Polarity is the one switch here that does not wait for a control update. Frames 37 and 150 lie
// between updates, so a flip delayed to frame 64 or 160 would fail, and so would a gradual one.
TEST(MeqEqualizer, PolarityInvertsTheVeryNextFrame)
{
    const auto in = noise(200);
    meq::Equalizer a, b;
    a.prepare(48000.0, busyParams());
    b.prepare(48000.0, busyParams());
    for (int n = 0; n < 200; ++n)
    {
        if (n == 37)
            b.target.phase = true;
        if (n == 150)
            b.target.phase = false;
        double fa[2] = { in[n], -in[n] };
        double fb[2] = { in[n], -in[n] };
        a.process(fa, 2);
        b.process(fb, 2);
        const double sign = (n >= 37 && n < 150) ? -1.0 : 1.0;
        // Exact comparison works because negating a double involves no rounding.
        ASSERT_EQ(fb[0], sign * fa[0]) << n;
        ASSERT_EQ(fb[1], sign * fa[1]) << n;
    }
}

// `phase` is absent from the list because it acts on the next frame, as the polarity test shows.
TEST(MeqEqualizer, ChangesTakeEffectOnlyAtThe32FrameControlUpdate)
{
    // Each change is made at frame 10, after the update of frame 0: the output
    // must match an unchanged engine until frame 32 and differ from there on.
    const std::vector<std::pair<const char*, std::function<void(meq::Params&)>>> changes = {
        { "eqIn", [](meq::Params& p) { p.eqIn = false; } },
        { "filters", [](meq::Params& p) { p.filters = false; } },
        { "mode", [](meq::Params& p) { p.mode = true; } },
        { "lfBell", [](meq::Params& p) { p.lfBell = true; } },
        { "hmfX3", [](meq::Params& p) { p.hmfX3 = true; } },
        { "lfGain", [](meq::Params& p) { p.lfGain = -12.0; } },
        { "output", [](meq::Params& p) { p.output = -6.0; } },
    };
    const auto in = noise(100);
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE(name);
        meq::Equalizer ref, eq;
        ref.prepare(48000.0, busyParams());
        eq.prepare(48000.0, busyParams());
        for (int n = 0; n < 100; ++n)
        {
            if (n == 10)
                change(eq.target);
            double fr[2] = { in[n], 0.0 };
            double fe[2] = { in[n], 0.0 };
            ref.process(fr, 1);
            eq.process(fe, 1);
            if (n < 32)
            {
                ASSERT_EQ(fe[0], fr[0]) << n;
            }
            else if (n == 32)
            {
                // Only frame 32 itself is tested for a difference, which pins the change to that
                // update. Later frames are left unchecked, since two different signals may meet by
                // chance.
                EXPECT_NE(fe[0], fr[0]);
            }
        }
    }
}

TEST(MeqEqualizer, GlideCovers63PercentIn20Milliseconds)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(fs);
        meq::Params from;
        from.filters = true;
        meq::Params to = from;
        to.hpf = 350.0;
        to.lmfQ = 3.5;
        to.lfGain = 12.0;
        to.output = -18.0;

        meq::Equalizer eq;
        eq.prepare(fs, from);
        EXPECT_EQ(eq.current.hpf, from.hpf); // nothing glides at the start
        // Has to come after prepare(), which sets the target along with the current position.
        // Written before it, the new values would be lost and nothing would glide.
        eq.target = to;

        // Frames up to 20 ms hold exactly 0.02 fs / 32 updates' worth of time.
        const int frames = (int) std::lround(0.02 * fs);
        // Updates are counted by watching hpf move. This works because it is still on its way
        // during the whole 20 ms, so each update changes it. At 48 kHz the 960 frames hold updates
        // at 0, 32, ... 928, which makes 30.
        int updates = 0;
        double lastHpf = eq.current.hpf;
        for (int n = 0; n < frames; ++n)
        {
            double frame[2] = { 0.0, 0.0 };
            eq.process(frame, 2);
            if (eq.current.hpf != lastHpf)
            {
                EXPECT_EQ(n % 32, 0) << "the glide moves only at control updates";
                ++updates;
                lastHpf = eq.current.hpf;
            }
        }
        // Each update covers the share `smoothing` of the distance that is left, so (1 -
        // smoothing)^updates remains. The wide tolerance on the next line allows for rounding to
        // whole updates: at 44.1 kHz, 882 frames hold 28 updates, slightly more than 20 ms.
        const double expected = 1.0 - std::pow(1.0 - eq.smoothing, updates);
        EXPECT_NEAR(expected, 1.0 - std::exp(-1.0), 0.02);
        // Frequency and Q glide along a logarithmic scale, so their progress is a ratio of
        // logarithms and both ends must be positive. Gains glide linearly in dB, and as they start
        // from 0 a plain quotient is enough.
        auto logFraction = [](double c, double a, double b) { return std::log(c / a) / std::log(b / a); };
        EXPECT_NEAR(logFraction(eq.current.hpf, from.hpf, to.hpf), expected, 1e-9);
        EXPECT_NEAR(logFraction(eq.current.lmfQ, from.lmfQ, to.lmfQ), expected, 1e-9);
        EXPECT_NEAR(eq.current.lfGain / to.lfGain, expected, 1e-9);
        EXPECT_NEAR(eq.current.output / to.output, expected, 1e-9);
    }

    meq::Equalizer eq96;
    eq96.prepare(96000.0, meq::Params{});
    // One time constant is 1920 frames at this rate, and 1 - exp(-32 / 1920) = 0.01653.
    EXPECT_NEAR(eq96.smoothing, 0.0165, 0.0001);
}

// Stops a glide part-way and resets. From there the engine must behave exactly like a new one
// prepared at that position, which also requires reset() to leave `target` alone.
TEST(MeqEqualizer, ResetClearsStatesButKeepsTheGlidePosition)
{
    meq::Params from = busyParams();
    meq::Params to = from;
    to.lfGain = -10.0;
    to.hpf = 200.0;

    meq::Equalizer a;
    a.prepare(48000.0, from);
    a.target = to;
    for (double x : noise(300))
    {
        double f[2] = { x, x };
        a.process(f, 2);
    }
    const meq::Params glidePosition = a.current;
    a.reset();
    EXPECT_EQ(a.current.lfGain, glidePosition.lfGain);
    // A zero counter makes the next frame run a control update, as the first frame after prepare()
    // does. Otherwise the two engines below would update on different frames.
    EXPECT_EQ(a.controlCounter, 0);

    // A fresh engine at that glide position, heading for the same target.
    meq::Equalizer b;
    b.prepare(48000.0, glidePosition);
    // Must follow prepare(), which would otherwise leave b resting at the glide position while a
    // moves on.
    b.target = to;
    for (double x : noise(200, 7))
    {
        double fa[2] = { x, -x };
        double fb[2] = { x, -x };
        a.process(fa, 2);
        b.process(fb, 2);
        ASSERT_EQ(fa[0], fb[0]);
        ASSERT_EQ(fa[1], fb[1]);
    }
}

// The sections of a switched-off group are neither run nor cleared: z1 and z2 stay frozen at their
// last values for as long as the group is off.
TEST(MeqEqualizer, SwitchedOffGroupKeepsItsStates)
{
    meq::Equalizer eq;
    eq.prepare(48000.0, busyParams());
    for (double x : noise(100))
    {
        double f[2] = { x, x };
        eq.process(f, 2);
    }
    eq.target.filters = false;
    // Any 32 frames in a row contain exactly one update. Here they are frames 100 to 131, and the
    // update falls on 128.
    for (int n = 0; n < 32; ++n) // reach the update that switches them off
    {
        double f[2] = { 0.5, 0.5 };
        eq.process(f, 2);
    }
    // A copy, not a reference, since it has to keep the values from this moment while the engine
    // runs on.
    const meq::Biquad held = eq.curves[0].sections[meq::Curve::highPass2];
    for (double x : noise(100, 3))
    {
        double f[2] = { x, x };
        eq.process(f, 2);
    }
    EXPECT_EQ(eq.curves[0].sections[meq::Curve::highPass2].z1, held.z1);
    EXPECT_EQ(eq.curves[0].sections[meq::Curve::highPass2].z2, held.z2);
}

TEST(MeqEqualizer, NonFiniteInputLeavesNoTrace)
{
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };
    const auto in = noise(400);
    for (double b : bad)
    {
        SCOPED_TRACE(b);
        // The reference is fed silence where the other gets the bad sample.
        meq::Equalizer eq, ref;
        eq.prepare(48000.0, busyParams());
        ref.prepare(48000.0, busyParams());
        for (int n = 0; n < 400; ++n)
        {
            // Only the left channel gets the bad value. The right one carries ordinary signal in
            // the same frame and must come through unchanged, so the replacement by silence works
            // per channel.
            double fe[2] = { n == 100 ? b : in[n], in[n] };
            double fr[2] = { n == 100 ? 0.0 : in[n], in[n] };
            eq.process(fe, 2);
            ref.process(fr, 2);
            ASSERT_TRUE(std::isfinite(fe[0]));
            ASSERT_EQ(fe[0], fr[0]) << n;
            ASSERT_EQ(fe[1], fr[1]) << n;
        }
    }
}

TEST(MeqEqualizer, CorruptedStateRecoversAtOnce)
{
    meq::Equalizer eq;
    eq.prepare(48000.0, busyParams());
    for (double x : noise(50))
    {
        double f[2] = { x, x };
        eq.process(f, 2);
    }
    // Copies the complete engine with its states and counter, so that the two differ in nothing
    // but the value spoiled on the next line.
    meq::Equalizer ref = eq;
    eq.curves[0].sections[meq::Curve::lmf].z1 = std::numeric_limits<double>::quiet_NaN();

    const auto in = noise(2000, 5);
    for (size_t n = 0; n < in.size(); ++n)
    {
        double fe[2] = { in[n], in[n] };
        double fr[2] = { in[n], in[n] };
        eq.process(fe, 2);
        ref.process(fr, 2);
        if (n == 0)
        {
            // The frame that meets the NaN comes out as exact silence, and the channel's sections
            // restart from there. If the NaN stayed in the state, it would feed back into every
            // later sample.
            ASSERT_EQ(fe[0], 0.0);
        }
        else
        {
            // A loose bound for input within [-1, 1]: the restart may cause a transient, but no
            // burst.
            ASSERT_LT(std::abs(fe[0]), 20.0) << n;
        }
        if (n >= 1500) // the restarted sections have settled onto the clean signal
        {
            ASSERT_NEAR(fe[0], fr[0], 1e-3) << n;
        }
        ASSERT_EQ(fe[1], fr[1]) << "the other channel is untouched";
    }
}

// --- Block processing -----------------------------------------------------

namespace
{

// One frame the way the per-frame path runs it in Live: floats in, the model,
// a result beyond float range written as 0.
void referenceFrame(meq::Equalizer& eq, float& left, float& right)
{
    double frame[2] = { left, right };
    eq.process(frame, 2);
    // The finite check has to follow the narrowing to float. 3.0e38 raised by 3 dB is about
    // 4.2e38, an ordinary double that lies beyond the largest float, about 3.4e38.
    const float l = static_cast<float>(frame[0]), r = static_cast<float>(frame[1]);
    left = std::isfinite(l) ? l : 0.0f;
    right = std::isfinite(r) ? r : 0.0f;
}

// Equal values, or both NaN (a corrupted section that is switched off keeps its NaN).
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Compares what carries over to the next frame, z1, z2 and the update counter, so a divergence is
// caught even before it is heard. A failed ASSERT returns from this helper only, not from the test
// that called it.
void expectSameStates(const meq::Equalizer& a, const meq::Equalizer& b, const std::string& when)
{
    ASSERT_EQ(a.controlCounter, b.controlCounter) << when;
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < meq::Curve::numSections; ++s)
        {
            const meq::Biquad &x = a.curves[ch].sections[s], &y = b.curves[ch].sections[s];
            ASSERT_TRUE(same(x.z1, y.z1) && same(x.z2, y.z2)) << when << ", channel " << ch << ", section " << s;
        }
}

} // namespace

// Shows that processing two channels together gives the same bits as processing each alone. The
// glide, a bad input in either channel and a corrupted state are all included, and none may leak
// across.
TEST(MeqEqualizer, EachStereoChannelMatchesAMonoEngineBitForBit)
{
    meq::Params moved = busyParams();
    moved.lfGain = -9.0;
    moved.hmfFreq = 5000.0;
    moved.filters = false;
    moved.phase = true;

    meq::Equalizer stereo, left, right;
    for (auto* eq : { &stereo, &left, &right })
        eq->prepare(44100.0, busyParams());

    const auto l = noise(3000, 31), r = noise(3000, 32);
    for (int n = 0; n < 3000; ++n)
    {
        if (n == 700)
            stereo.target = left.target = right.target = moved;
        if (n == 1500)
        {
            // Corrupted right channel: only it restarts.
            stereo.curves[1].sections[meq::Curve::hf].z2 = std::numeric_limits<double>::infinity();
            // The right-hand signal runs in channel 0 of its own mono engine, so damage to
            // curves[1] of the stereo engine is matched in curves[0] here.
            right.curves[0].sections[meq::Curve::hf].z2 = std::numeric_limits<double>::infinity();
        }
        // The bad inputs fall on neighbouring frames, 100 on the left and 101 on the right, so in
        // each of them the other channel is still carrying signal.
        const double inL = n == 100 ? std::numeric_limits<double>::quiet_NaN() : l[(size_t) n];
        const double inR = n == 101 ? -std::numeric_limits<double>::infinity() : r[(size_t) n];
        double s[2] = { inL, inR };
        double ml[2] = { inL, 0.0 };
        double mr[2] = { inR, 0.0 };
        stereo.process(s, 2);
        left.process(ml, 1);
        right.process(mr, 1);
        ASSERT_EQ(s[0], ml[0]) << n;
        ASSERT_EQ(s[1], mr[0]) << n;
    }
    for (int k = 0; k < meq::Curve::numSections; ++k)
    {
        EXPECT_EQ(stereo.curves[0].sections[k].z1, left.curves[0].sections[k].z1) << k;
        EXPECT_EQ(stereo.curves[1].sections[k].z2, right.curves[0].sections[k].z2) << k;
    }
}

// Sends the same floats through processBlock() and through the per-frame path and requires equal
// bits in output and states. The four fixed cases cover each combination of active groups, and the
// last one switches between them during a glide.
TEST(MeqEqualizerBlock, MatchesFrameByFrameBitForBit)
{
    meq::Params filtersOnly = busyParams();
    filtersOnly.eqIn = false;
    meq::Params bandsOnly = busyParams();
    bandsOnly.filters = false;
    meq::Params neither = busyParams();
    neither.filters = false;
    neither.eqIn = false;
    meq::Params inverted = busyParams();
    inverted.phase = true;
    inverted.lfGain = -12.0;
    inverted.hpf = 200.0;

    struct Case
    {
        const char* name;
        std::vector<meq::Params> targets; // one per segment of the programme
        // Sizes that are not multiples of 32 make control updates fall inside blocks and let a
        // block start at any point of the interval. A size of 1 is the extreme case.
        std::vector<int> blocks;          // block sizes, cycled
    };
    const Case cases[] = {
        { "busy", { busyParams() }, { 512 } },
        { "filters only", { filtersOnly }, { 33, 7 } },
        { "bands only", { bandsOnly }, { 1, 2, 31 } },
        { "neither group", { neither }, { 100 } },
        { "groups switching while gliding", { busyParams(), bandsOnly, neither, filtersOnly, inverted }, { 64, 5, 300 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        meq::Equalizer block, frames;
        block.prepare(48000.0, c.targets[0]);
        frames.prepare(48000.0, c.targets[0]);

        const int total = 6000;
        const auto l = noise(total, 21), r = noise(total, 22);
        std::vector<float> left(total), right(total);
        for (int i = 0; i < total; ++i)
        {
            left[(size_t) i] = (float) l[(size_t) i];
            right[(size_t) i] = (float) r[(size_t) i];
        }
        left[1000] = std::numeric_limits<float>::quiet_NaN();
        right[1001] = std::numeric_limits<float>::infinity();
        left[2000] = right[2000] = 3.0e38f; // beyond float range once gained up
        std::vector<float> refLeft = left, refRight = right;

        int start = 0, b = 0;
        bool corrupted = false;
        while (start < total)
        {
            // Steps through the sizes in turn and trims the last block: with 512 there are 11 full
            // blocks up to frame 5632, then one of 368.
            const int n = std::min(c.blocks[(size_t) b++ % c.blocks.size()], total - start);
            // Splits the run evenly between the targets. With five of them a segment lasts 1200
            // frames, and as start stays below total the index never reaches the size of the list.
            // Both engines get the target at a block start, so they see it on the same frame.
            const size_t segment = (size_t) start * c.targets.size() / total;
            block.target = frames.target = c.targets[segment];
            // Block starts need not hit 1500 exactly, so the first one at or after it is used, and
            // the flag keeps the damage to a single time.
            if (start >= 1500 && !corrupted)
            {
                corrupted = true;
                // A corrupted state in one channel: that channel restarts clean
                // at the same frame in both.
                block.curves[1].sections[meq::Curve::lmf].z1 = std::numeric_limits<double>::quiet_NaN();
                frames.curves[1].sections[meq::Curve::lmf].z1 = std::numeric_limits<double>::quiet_NaN();
            }
            // Works in place, so the reference runs on its own copies of the input taken before
            // the loop.
            block.processBlock(left.data() + start, right.data() + start, n, 2);
            for (int i = start; i < start + n; ++i)
                referenceFrame(frames, refLeft[(size_t) i], refRight[(size_t) i]);
            for (int i = start; i < start + n; ++i)
            {
                ASSERT_EQ(left[(size_t) i], refLeft[(size_t) i]) << "frame " << i;
                ASSERT_EQ(right[(size_t) i], refRight[(size_t) i]) << "frame " << i;
            }
            // Checking after each block narrows a mismatch down to the block that caused it.
            expectSameStates(block, frames, "after frame " + std::to_string(start + n));
            start += n;
        }
    }
}

TEST(MeqEqualizerBlock, MonoTouchesOnlyTheLeftChannelAndItsStates)
{
    meq::Equalizer block, frames;
    block.prepare(48000.0, busyParams());
    frames.prepare(48000.0, busyParams());
    const auto in = noise(700, 5);
    std::vector<float> left(in.begin(), in.end());
    left[100] = std::numeric_limits<float>::quiet_NaN();
    for (int start = 0; start < 700; start += 70)
    {
        // The right pointer is null, so with one channel the block path must not touch it.
        block.processBlock(left.data() + start, nullptr, 70, 1);
        for (int i = start; i < start + 70; ++i)
        {
            // Goes through float first because the block engine received its input rounded to
            // float; the unrounded double would give slightly different results. Frame 100 gets
            // 0.0, which is what the NaN in the block input has to count as.
            double frame[2] = { i == 100 ? 0.0 : (double) (float) in[(size_t) i], 0.0 };
            frames.process(frame, 1);
            ASSERT_EQ(left[(size_t) i], (float) frame[0]) << i;
        }
    }
    expectSameStates(block, frames, "end");
    // The comparison above would also pass if both engines had run their second channel alike, so
    // this checks that its state is still at the zero it started from.
    EXPECT_EQ(block.curves[1].sections[meq::Curve::lf].z1, 0.0);
}

/*
 * Tests strip::Strip, a chain of five switchable modules, by running it beside something that
 * tells what it should give: the untouched input, a module built on its own, a copy of the strip,
 * or the same audio cut into other lengths. Much of it concerns switching, since a module fades
 * out, runs on for a while or stops, and has to start again from the right state. The helpers
 * produce settings with one module in, a repeatable test signal and a strip that has its settings
 * before it is prepared. Copying a strip or a module in mid-run is used to branch the state, so
 * that two futures can be compared from the same point.
 */
#include "Strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;

// Only the switches are cleared; the modules' other settings stay at their defaults.
strip::Params allOff()
{
    strip::Params p;
    p.eqOn = p.dsOn = p.compOn = p.laOn = p.satOn = false;
    return p;
}

enum class Module { eq, ds, comp, la, sat };

const char* nameOf(Module m)
{
    // There is no default label, so a compiler can warn when an enumerator is added without a
    // case. The return after the switch covers values outside the enumeration.
    switch (m)
    {
        case Module::eq: return "equalizer";
        case Module::ds: return "de-esser";
        case Module::comp: return "compressor";
        case Module::la: return "leveler";
        case Module::sat: return "saturator";
    }
    return "";
}

void setSwitch(strip::Params& p, Module m, bool on)
{
    switch (m)
    {
        case Module::eq: p.eqOn = on; break;
        case Module::ds: p.dsOn = on; break;
        case Module::comp: p.compOn = on; break;
        case Module::la: p.laOn = on; break;
        case Module::sat: p.satOn = on; break;
    }
}

// Settings where each module audibly changes a plain test signal.
strip::Params colouring()
{
    strip::Params p;
    p.eqParams.phase = true;
    p.eqParams.lfGain = 4.0;
    p.eqParams.hmfGain = 0.4;
    p.eqParams.filters = true;
    p.eqParams.hpf = 40.0;
    p.dsLo = 10.0;
    p.compOutputDb = 6.0;
    p.laGain = 80.0;
    p.laEmphasis = 40.0;
    p.satDrive = 8.0;
    p.satOutputDb = 6.0;
    p.satStyle = 2;
    p.satLowCut = 30.0;
    p.satHighCut = 12000.0;
    return p;
}

// Takes its settings by value and clears every switch before setting one, so the caller's settings
// and the order of earlier switches do not matter.
strip::Params alone(Module m, strip::Params p = colouring())
{
    p.eqOn = p.dsOn = p.compOn = p.laOn = p.satOn = false;
    setSwitch(p, m, true);
    return p;
}

// A function of the frame index alone, so two instances can be fed the same samples without
// storing them. The index is turned into seconds first, which keeps the tones at their frequencies
// at any rate. The four amplitudes add up to 0.7, so the signal stays below full scale, and c
// shifts two of the tones so that the channels differ.
double testSignal(int i, int c, double fs = kRate)
{
    const double t = i / fs;
    return 0.35 * std::sin(2.0 * kPi * 210.0 * t + c) + 0.2 * std::sin(2.0 * kPi * 6400.0 * t)
           + 0.05 * std::sin(2.0 * kPi * 11000.0 * t + 0.5 * c) + 0.1 * std::sin(2.0 * kPi * 37.0 * t);
}

// The settings go in before prepare, so the fades start at the ends that the switches ask for. The
// look-ahead is counted in frames: 288 at 192 kHz and 72 at 48 kHz are both 1.5 ms.
strip::Strip preparedStrip(const strip::Params& p, double fs = kRate, int lookahead = 0)
{
    strip::Strip s;
    s.setParams(p);
    s.prepare(fs, lookahead);
    return s;
}
} // namespace

TEST(Strip, AllModulesOutIsBitTransparent)
{
    struct Case { double fs; int lookahead; int channels; };
    for (const Case c : { Case { 48000.0, 0, 2 }, Case { 48000.0, 0, 1 }, Case { 192000.0, 288, 2 },
                          Case { 176400.0, 264, 1 } })
    {
        auto s = preparedStrip(allOff(), c.fs, c.lookahead);
        std::vector<double> in[2];
        for (int i = 0; i < 20000; ++i)
        {
            double frame[2] = { testSignal(i, 0, c.fs), c.channels == 2 ? testSignal(i, 1, c.fs) : 0.0 };
            // The input is stored before processing because process overwrites the frame.
            for (int ch = 0; ch < 2; ++ch)
                in[ch].push_back(frame[ch]);
            s.process(frame, c.channels);
            for (int ch = 0; ch < c.channels; ++ch)
            {
                // The look-ahead delay stays in the path even with every module out. With 288
                // frames, frames 0 to 287 give zero and frame 288 gives input 0; with no
                // look-ahead, output and input fall on the same frame.
                const double expected = i >= c.lookahead ? in[ch][(size_t) (i - c.lookahead)] : 0.0;
                ASSERT_EQ(frame[ch], expected) << "rate " << c.fs << " frame " << i << " channel " << ch;
            }
        }
    }
}

TEST(Strip, EachModuleAloneMatchesItsModel)
{
    const strip::Params p = colouring();
    const meq::Params eqIn = [&] { auto e = p.eqParams; e.eqIn = true; return e; }();

    // The record's own bands-in switch is ignored: the strip's bands are always in.
    strip::Params eqAlone = alone(Module::eq);
    eqAlone.eqParams.eqIn = false;

    struct Case
    {
        Module module;
        strip::Params params;
        std::function<void(double*, int)> model;
    };

    meq::Equalizer eq;
    eq.prepare(kRate, eqIn);

    deess::DeEsser ds;
    ds.setParams(p.dsLo, p.dsHi, p.dsFemale, p.dsLoOn, p.dsHiOn, true);
    // The look-ahead has to match the one given to the strip in the loop below, or the two outputs
    // would be shifted against each other.
    ds.prepareWithLookahead(kRate, 72);

    // The strip's compressor uses the Divide release law, which is not what a default-constructed
    // one does, so the model has to ask for it.
    ruxo::Compressor comp(ruxo::ReleaseLaw::Divide);
    comp.setParams(p.compInputDb, p.compOutputDb, p.compAttack, p.compRelease, p.compRatio, p.compMix, true);
    comp.prepare(kRate);

    // One cell gives a single gain for both channels, while each channel has a tube stage with a
    // state of its own.
    yorv::OpticalCell cell;
    yorv::TubeStage tube[2];
    cell.setParams(p.laPeak, p.laLimit, p.laEmphasis);
    cell.prepare(kRate);
    tube[0].prepare(kRate);
    tube[1].prepare(kRate);
    // The setting 80 is 30 above the neutral 50, which at 0.6 dB per unit makes 18 dB, a factor of
    // about 7.94.
    const double makeup = std::pow(10.0, (p.laGain - 50.0) * 0.6 / 20.0);

    brazz::Saturator sat;
    // Fields not assigned here keep the saturator's own defaults, so the comparison also requires
    // the strip to pass equivalent values for them.
    brazz::Saturator::Settings ss;
    ss.drive = p.satDrive;
    ss.style = p.satStyle;
    ss.lowCut = p.satLowCut;
    ss.highCut = p.satHighCut;
    ss.outputDb = p.satOutputDb;
    sat.setParams(ss);
    sat.prepare(kRate);

    // The lambdas hold the models by reference, and each model serves one case. Its state
    // therefore carries on from frame to frame as the strip's does.
    const Case cases[] = {
        { Module::eq, eqAlone, [&](double* f, int n) { eq.process(f, n); } },
        { Module::ds, alone(Module::ds), [&](double* f, int n) { ds.process(f, n); } },
        { Module::comp, alone(Module::comp), [&](double* f, int n) { comp.process(f, n); } },
        { Module::la, alone(Module::la),
          [&](double* f, int n)
          {
              // The cell receives a copy because it takes a writable pointer, and the loop below
              // still needs the unchanged input samples.
              double side[2] = { f[0], f[1] };
              const double g = cell.process(side, n);
              // The model repeats the crossfade in the strip's order of operations even though the
              // fade is complete. Adding the difference to the input can round differently from
              // using the wet value directly, and the comparison is exact.
              for (int i = 0; i < n; ++i)
                  f[i] += (tube[i].process(f[i] * g * makeup) - f[i]) * 1.0; // the switch's crossfade at 1
          } },
        { Module::sat, alone(Module::sat), [&](double* f, int n) { sat.process(f, n); } },
    };

    for (const Case& c : cases)
    {
        auto s = preparedStrip(c.params, kRate, c.module == Module::ds ? 72 : 0);
        for (int i = 0; i < 24000; ++i)
        {
            double a[2] = { testSignal(i, 0), testSignal(i, 1) };
            double b[2] = { a[0], a[1] };
            s.process(a, 2);
            c.model(b, 2);
            ASSERT_EQ(a[0], b[0]) << nameOf(c.module) << " frame " << i;
            ASSERT_EQ(a[1], b[1]) << nameOf(c.module) << " frame " << i;
        }
    }
}

TEST(Strip, CompressorReleaseDividesByTheProgramStretch)
{
    strip::Strip s = preparedStrip(strip::Params {});
    ruxo::Compressor plugIn;
    plugIn.prepare(kRate);

    // Static reduction 0 (silence), so gr falls with the program-dependent coefficient.
    struct Case { double program; };
    for (const Case c : { Case { 0.0 }, Case { 0.5 }, Case { 1.0 } })
    {
        for (ruxo::Compressor* comp : { &s.comp, &plugIn })
        {
            // Both compressors get the same starting values by hand, so the single frame that
            // follows differs only through their release laws.
            comp->reset();
            comp->gr = 10.0;
            comp->program = c.program;
        }
        double f1[2] = { 0.0, 0.0 }, f2[2] = { 0.0, 0.0 };
        s.comp.process(f1, 2);
        plugIn.process(f2, 2);
        const double rc = s.comp.releaseCoef;
        // The strip divides the release coefficient by 1 + 1.2 program: by 1.6 at 0.5 and by 2.2
        // at 1. The other law stretches the exponent instead, which for a small step gives nearly
        // the same result but a slightly larger release.
        EXPECT_DOUBLE_EQ(s.comp.gr, 10.0 - 10.0 * rc / (1.0 + 1.2 * c.program)) << c.program;
        EXPECT_DOUBLE_EQ(plugIn.gr, 10.0 - 10.0 * (1.0 - std::pow(1.0 - rc, 1.0 / (1.0 + 1.2 * c.program))));
        // At program 0 the divisor and the exponent are both 1, so the results have to be equal.
        // Above that, (1 - rc)^p is smaller than 1 - p rc for p between 0 and 1, so dividing
        // leaves more reduction in place.
        if (c.program == 0.0)
            EXPECT_EQ(s.comp.gr, plugIn.gr) << "without program memory the laws agree";
        else
            EXPECT_GT(s.comp.gr, plugIn.gr) << "dividing releases more slowly";
    }
    EXPECT_DOUBLE_EQ(s.comp.releaseCoef / 2.2, s.comp.releaseCoef / (1.0 + 1.2 * 1.0));
}

TEST(Strip, DeEsserStopsItsBandsOnceFadedOutAndRestartsCleared)
{
    const int lookahead = 288;
    const double fs = 192000.0;
    strip::Params p = alone(Module::ds);
    auto s = preparedStrip(p, fs, lookahead);
    // The de-esser plug-in's engine keeps its bands running.
    deess::DeEsser plugIn;
    plugIn.setParams(p.dsLo, p.dsHi, p.dsFemale, p.dsLoOn, p.dsHiOn, true);
    plugIn.prepareWithLookahead(fs, lookahead);

    std::vector<double> in;
    int i = 0;
    // Feeds both engines the same frame from separate buffers and advances the index last. After a
    // call, i - 1 is therefore the number of the frame just processed.
    auto step = [&](double* a)
    {
        double b[2] = { testSignal(i, 0, fs), testSignal(i, 1, fs) };
        a[0] = b[0];
        a[1] = b[1];
        in.push_back(a[0]);
        s.process(a, 2);
        plugIn.process(b, 2);
        ++i;
    };

    double frame[2];
    for (int k = 0; k < 20000; ++k)
        step(frame);

    p.dsOn = false;
    s.setParams(p);
    plugIn.setParams(p.dsLo, p.dsHi, p.dsFemale, p.dsLoOn, p.dsHiOn, false);
    // -1 means that the bands have not stopped yet; afterwards it holds the number of frames from
    // the switch to the stop.
    int framesToIdle = -1;
    for (int k = 0; k < (int) (0.5 * fs); ++k)
    {
        step(frame);
        if (framesToIdle < 0 && s.ds.offCount > 0)
            framesToIdle = k;
        // From the stop on, the output has to equal the stored input exactly, 288 frames late. The
        // delay must go on running while the bands rest, otherwise the timing would jump at the
        // next switch.
        if (framesToIdle >= 0)
            ASSERT_EQ(frame[0], in[(size_t) (i - 1 - lookahead)]) << "idle output is the delayed input";
    }
    // -ln(1e-7) x 20 ms = 0.322 s
    EXPECT_NEAR(framesToIdle / fs, 0.322, 0.002);
    const double frozenEnv = s.ds.loBand.bandEnv[0];
    const double runningEnv = plugIn.loBand.bandEnv[0];
    step(frame);
    // One more frame separates the two: the strip's envelope keeps its value because its bands no
    // longer run, while the other engine's envelope goes on moving.
    EXPECT_EQ(s.ds.loBand.bandEnv[0], frozenEnv);
    EXPECT_NE(plugIn.loBand.bandEnv[0], runningEnv);

    // Back on: the next frame starts from cleared bands.
    p.dsOn = true;
    s.setParams(p);
    // The copy is taken before the frame, so it has the same delay contents and the same fade
    // position as the strip. Clearing its bands by hand then describes exactly what the strip must
    // do itself on the first frame after the switch.
    deess::DeEsser expected = s.ds;
    expected.loBand.clearState();
    expected.hiBand.clearState();
    expected.offCount = 0;
    double a[2] = { testSignal(i, 0, fs), testSignal(i, 1, fs) };
    double b[2] = { a[0], a[1] };
    s.process(a, 2);
    expected.process(b, 2);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(s.ds.offCount, 0);
}

TEST(Strip, EqualizerStopsAfterItsFadeAndRestartsDesignedAndCleared)
{
    strip::Params p = alone(Module::eq);
    auto s = preparedStrip(p);
    double frame[2];
    int i = 0;
    for (; i < 10000; ++i)
    {
        frame[0] = testSignal(i, 0);
        frame[1] = testSignal(i, 1);
        s.process(frame, 2);
    }
    p.eqOn = false;
    s.setParams(p);
    int stoppedAt = -1;
    // The frame index carries on from the loop above, so the tones continue without a phase jump.
    for (int k = 0; k < 20000; ++k, ++i)
    {
        frame[0] = testSignal(i, 0);
        frame[1] = testSignal(i, 1);
        const double x0 = frame[0], x1 = frame[1];
        s.process(frame, 2);
        // The comparison with exactly 0 works because the ramp snaps to its end once it is close;
        // a bare one-pole glide would go on shrinking for a long time.
        if (stoppedAt < 0 && s.eqRamp == 0.0)
            stoppedAt = k;
        // The frame on which the ramp reaches zero already has to be an exact copy of its input,
        // not just the frames after it.
        if (stoppedAt >= 0)
        {
            ASSERT_EQ(frame[0], x0);
            ASSERT_EQ(frame[1], x1);
        }
    }
    // -ln(1e-6) x 20 ms = 0.276 s
    EXPECT_NEAR(stoppedAt / kRate, 0.276, 0.002);
    // A counter of 0 makes the next processed frame a control update. The equalizer therefore
    // cannot restart with coefficients that belong to older settings.
    EXPECT_EQ(s.eq.controlCounter, 0);
    for (const auto& curve : s.eq.curves)
        for (const auto& section : curve.sections)
        {
            EXPECT_EQ(section.z1, 0.0);
            EXPECT_EQ(section.z2, 0.0);
        }

    // Retarget while stopped, then switch on: the first frame designs for the new targets.
    p.eqOn = true;
    p.eqParams.lfGain = -8.0;
    s.setParams(p);
    frame[0] = frame[1] = 0.25;
    s.process(frame, 2);
    EXPECT_EQ(s.eq.controlCounter, meq::Equalizer::kControlInterval);
    meq::Curve fresh;
    // Designing a curve from the smoothed settings must reproduce the coefficient in use, which
    // shows that the design and those settings belong together after the first frame.
    fresh.design(kRate, s.eq.current);
    EXPECT_EQ(s.eq.curves[0].sections[meq::Curve::lf].b0, fresh.sections[meq::Curve::lf].b0);
    // The smoothed gain has left its old value of 4 on the way to -8. A restart that kept the old
    // values without moving would fail here.
    EXPECT_LT(s.eq.current.lfGain, 4.0);
}

TEST(Strip, RunOnModulesKeepRunningForATenthOfASecond)
{
    struct Case
    {
        Module module;
        std::function<double&(strip::Strip&)> memory; // a state the restart clears
        std::function<double(strip::Strip&)> smoothed;  // advances only while running
    };
    // The two modules here stop after a fixed number of frames, not when a fade arrives. Each row
    // gives a field that the restart resets and one that changes only while the module runs.
    const Case cases[] = {
        { Module::comp, [](strip::Strip& s) -> double& { return s.comp.program; },
          [](strip::Strip& s) { return s.comp.curMix; } },
        { Module::sat, [](strip::Strip& s) -> double& { return s.sat.meterMs; },
          [](strip::Strip& s) { return s.sat.curMix; } },
    };
    for (const Case& c : cases)
    {
        for (double fs : { 48000.0, 44100.0 })
        {
            strip::Params p = alone(c.module);
            auto s = preparedStrip(p, fs);
            // 4800 frames at 48 kHz and 4410 at 44.1 kHz: the length has to follow the rate, not
            // be a fixed count.
            const int length = (int) (0.1 * fs);
            ASSERT_EQ(s.runOnLength, length);
            double frame[2];
            int i = 0;
            auto run = [&](int frames)
            {
                for (int k = 0; k < frames; ++k, ++i)
                {
                    frame[0] = testSignal(i, 0, fs);
                    frame[1] = testSignal(i, 1, fs);
                    s.process(frame, 2);
                }
            };
            run(4000);

            // Switched off and back on within the run-on: nothing is cleared.
            setSwitch(p, c.module, false);
            s.setParams(p);
            run(length / 2);
            // Written by hand as a marker. If switching back on cleared the module, one frame
            // would leave a value near zero; without a clear it stays close to 0.5.
            c.memory(s) = 0.5;
            setSwitch(p, c.module, true);
            s.setParams(p);
            run(1);
            EXPECT_GT(c.memory(s), 0.4) << nameOf(c.module);

            setSwitch(p, c.module, false);
            s.setParams(p);
            // Stops one frame short of the limit, so the next frame is the last that may still
            // run. The smoothed mix is still moving then, as 0.1 s is only five of its 20 ms time
            // constants.
            run(length - 1);
            const double before = c.smoothed(s);
            run(1);
            EXPECT_NE(c.smoothed(s), before) << nameOf(c.module) << ": the last run-on frame still runs";
            const double frozen = c.smoothed(s);
            for (int k = 0; k < 100; ++k, ++i)
            {
                frame[0] = testSignal(i, 0, fs);
                frame[1] = testSignal(i, 1, fs);
                const double x0 = frame[0], x1 = frame[1];
                s.process(frame, 2);
                // Once stopped, the strip hands the frame on bit for bit, with no trace of the
                // small wet share that was left.
                ASSERT_EQ(frame[0], x0) << nameOf(c.module);
                ASSERT_EQ(frame[1], x1) << nameOf(c.module);
            }
            EXPECT_EQ(c.smoothed(s), frozen) << nameOf(c.module) << ": an idle module does not advance";

            // Switched on after the stop: its state starts cleared.
            c.memory(s) = 0.5;
            setSwitch(p, c.module, true);
            s.setParams(p);
            run(1);
            // The marker was set after the module had stopped. It has to be gone one frame after
            // the restart, leaving only what that frame itself added.
            EXPECT_LT(c.memory(s), 0.01) << nameOf(c.module);
        }
    }
}

TEST(Strip, ModulesPreparedOffStartIdle)
{
    auto s = preparedStrip(allOff());
    // A run-on counter that already stands at its full length means that the run-on is over.
    // Without this, a module that was never in would run for the first tenth of a second.
    EXPECT_EQ(s.compRunOn, s.runOnLength);
    EXPECT_EQ(s.satRunOn, s.runOnLength);
    EXPECT_EQ(s.eqRamp, 0.0);
    EXPECT_EQ(s.laRamp, 0.0);
    double frame[2] = { 0.5, -0.5 };
    s.process(frame, 2);
    EXPECT_EQ(s.sat.autoCountdown, 0) << "the saturator never ran";
    EXPECT_EQ(s.sat.meterMs, 0.0);
    EXPECT_EQ(s.comp.env, 0.0);
}

TEST(Strip, LevelerMakeup)
{
    struct Case { double gain; double makeup; };
    // Each unit away from 50 is worth 0.6 dB. 100 gives 30 dB, a factor of 31.6, and 130 gives the
    // same because the setting is held at 100.
    const Case cases[] = { { 50.0, 1.0 }, { 100.0, std::pow(10.0, 1.5) }, { 130.0, std::pow(10.0, 1.5) },
                           { 0.0, std::pow(10.0, -1.5) }, { -3.0, 0.0316227766 } };
    for (const Case& c : cases)
    {
        strip::Params p = alone(Module::la);
        p.laGain = c.gain;
        auto s = preparedStrip(p);
        EXPECT_NEAR(s.makeup, c.makeup, 1e-12 * c.makeup) << c.gain;
    }
    // Exactly 1, not just close to it: at the neutral setting the makeup must not alter a sample.
    EXPECT_EQ(strip::Strip::makeupFor(50.0), 1.0);

    // 30 ms one-pole glide, running whether or not the leveler is in.
    for (bool on : { true, false })
    {
        strip::Params p = alone(Module::la);
        p.laOn = on;
        p.laGain = 50.0;
        auto s = preparedStrip(p);
        // Changed after prepare, so it glides rather than jumps. After 1440 frames, one time
        // constant, the factor has gone from 1 to about 20.4 on its way to 31.6.
        p.laGain = 100.0;
        s.setParams(p);
        double frame[2] = { 0.0, 0.0 };
        for (int k = 0; k < (int) (0.03 * kRate); ++k)
            s.process(frame, 2);
        const double m = std::pow(10.0, 1.5);
        EXPECT_NEAR(s.makeup, m + (1.0 - m) * std::exp(-1.0), 0.01) << on;
    }
}

TEST(Strip, LevelerPeakFollowsTheCellGain)
{
    strip::Params p = alone(Module::la);
    p.laPeak = 80.0;
    auto s = preparedStrip(p);
    double lowest = 1.0;
    for (int i = 0; i < 20000; ++i)
    {
        double frame[2] = { testSignal(i, 0), testSignal(i, 1) };
        double side[2] = { frame[0], frame[1] };
        // The cell is copied before the strip processes the frame, so the copy yields the gain
        // that the strip's cell is about to use. This works because the leveler is the only module
        // in and the strip's input is also the cell's input.
        yorv::OpticalCell copy = s.cell;
        lowest = std::min(lowest, copy.process(side, 2));
        s.process(frame, 2);
    }
    EXPECT_GT(s.laGrPeak, 3.0);
    // The peak is kept as a positive number of decibels, so the lowest gain gives the highest
    // reading: a gain of 0.5 would read 6.02.
    EXPECT_NEAR(s.laGrPeak, -20.0 * std::log10(lowest), 1e-9);

    // Taken by the reader, then a quieter stretch: its smaller reductions
    // still count, from the first frame after the take.
    const double before = s.laGrPeak;
    // A reader takes the value by setting it to zero, and the strip then collects the largest
    // reduction from that point. A peak kept in a second place would bring the old, larger value
    // back.
    s.laGrPeak = 0.0;
    lowest = 1.0;
    for (int i = 0; i < 4000; ++i)
    {
        double frame[2] = { 0.1 * testSignal(i, 0), 0.1 * testSignal(i, 1) };
        double side[2] = { frame[0], frame[1] };
        yorv::OpticalCell copy = s.cell;
        lowest = std::min(lowest, copy.process(side, 2));
        s.process(frame, 2);
        ASSERT_NEAR(s.laGrPeak, -20.0 * std::log10(lowest), 1e-9) << i;
    }
    EXPECT_GT(s.laGrPeak, 0.0);
    EXPECT_LT(s.laGrPeak, before);

    s.reset();
    EXPECT_EQ(s.laGrPeak, 0.0);
}

// Puts a module's switch fade at its end at once: what a switch without a crossfade would do.
void endFade(strip::Strip& s, Module m, bool on)
{
    // Call this after setParams, since the ends of the fades are taken from the strip's current
    // settings. For the compressor and the saturator the upper end is their mix setting, not 1.
    const strip::Params& p = s.params;
    switch (m)
    {
        case Module::eq: s.eqRamp = on ? 1.0 : 0.0; break;
        case Module::ds: s.ds.mix = on ? 1.0 : 0.0; break;
        case Module::comp: s.comp.curMix = on ? p.compMix : 0.0; break;
        case Module::la: s.laRamp = on ? 1.0 : 0.0; break;
        case Module::sat: s.sat.curMix = on ? p.satMix : 0.0; break;
    }
}

TEST(Strip, SwitchesCrossfadeWithoutSteps)
{
    // After a switch flips, the output moves from the old setting's output
    // toward a hard-switched strip's output by no more than a 20 ms one-pole
    // fade allows per frame. The run-on modules also cut (or bring back) the
    // last e^-5 of their wet share at once when they stop (or restart). The
    // de-esser's cut also falls with its own 45 ms release while it fades out,
    // and it acts on both cut stages: allowed for here as a 22.5 ms one-pole.
    struct Case { Module module; double jump; double alsoSeconds; };
    // The jump allowed for the two run-on modules lies just above e^-5 = 0.0067, the share left
    // after 0.1 s of a 20 ms fade.
    const Case cases[] = { { Module::eq, 0.0, 0.0 }, { Module::ds, 0.0, 0.0225 }, { Module::la, 0.0, 0.0 },
                           { Module::comp, 0.0068, 0.0 }, { Module::sat, 0.0068, 0.0 } };
    const double c = 1.0 - std::exp(-1.0 / (0.02 * kRate));
    // 16800 frames are 17.5 time constants, after which about 2.5e-8 of the old setting would be
    // left. That is enough for the check that the fade completes.
    const int fade = (int) (0.35 * kRate);

    for (const Case& cs : cases)
    {
        const strip::Params onP = alone(cs.module);
        strip::Params offP = onP;
        setSwitch(offP, cs.module, false);
        auto toggled = preparedStrip(offP);
        int i = 0;
        for (int k = 0; k < 4800; ++k, ++i)
        {
            double a[2] = { testSignal(i, 0), testSignal(i, 1) };
            toggled.process(a, 2);
        }

        for (bool on : { true, false, true })
        {
            // Three strips go on from the same state: one keeps the old setting, one switches
            // normally, and one switches with its fade already at the end. The order matters, as
            // the first copy has to be taken before setParams and the second after it.
            strip::Strip old = toggled;
            toggled.setParams(on ? onP : offP);
            strip::Strip hard = toggled;
            endFade(hard, cs.module, on);
            double lastShare = 0.0, span = 0.0;
            for (int k = 0; k < fade; ++k, ++i)
            {
                double a[2] = { testSignal(i, 0), testSignal(i, 1) };
                double b[2] = { a[0], a[1] };
                double h[2] = { a[0], a[1] };
                toggled.process(a, 2);
                old.process(b, 2);
                hard.process(h, 2);
                const double keep = cs.alsoSeconds > 0.0 && !on ? std::exp(-1.0 / (cs.alsoSeconds * kRate)) : 1.0;
                // The share a one-pole fade has covered after k + 1 frames: about 0.1 % on the
                // first frame and 63 % after 960. The extra factor takes effect only for the
                // de-esser on its way out.
                const double allowed = cs.jump + 1.0 - std::pow((1.0 - c) * keep, k + 1);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double full = std::abs(h[ch] - b[ch]);
                    span = std::max(span, full);
                    // Where the two outlines nearly meet, the quotient below would divide by
                    // almost nothing and say little about the fade, so such samples are passed
                    // over.
                    if (full < 1e-3)
                        continue;
                    const double share = std::abs(a[ch] - b[ch]) / full;
                    ASSERT_LE(share, 1.05 * allowed + 1.01e-6) // the ramps snap within 1e-6
                        << nameOf(cs.module) << (on ? " on" : " off") << ", frame " << k << " after the switch";
                    lastShare = share;
                }
            }
            // The bound on the share means nothing if both settings sound alike, so the module
            // must have changed the signal clearly somewhere in the stretch.
            EXPECT_GT(span, 0.05) << nameOf(cs.module) << ": the setting must be audible";
            EXPECT_NEAR(lastShare, 1.0, 1e-7) << nameOf(cs.module) << ": the fade completes";
        }
    }
}

TEST(Strip, NonFiniteInputLeavesAsZeroAndLeavesNoTrace)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double fs; int lookahead; };
    for (const Case c : { Case { 48000.0, 0 }, Case { 192000.0, 288 } })
    {
        strip::Params p = colouring();
        auto hit = preparedStrip(p, c.fs, c.lookahead);
        auto ref = preparedStrip(p, c.fs, c.lookahead);
        for (int i = 0; i < 30000; ++i)
        {
            double a[2] = { testSignal(i, 0, c.fs), testSignal(i, 1, c.fs) };
            double b[2] = { a[0], a[1] };
            // Covers a bad sample on the left alone, on both channels at once and on the right
            // alone, with two bad frames in a row on the left.
            const bool badLeft = i == 5000 || i == 5001, badRight = i == 5001 || i == 9000;
            if (badLeft)
            {
                a[0] = i == 5000 ? nan : -inf;
                b[0] = 0.0;
            }
            if (badRight)
            {
                a[1] = inf;
                b[1] = 0.0;
            }
            hit.process(a, 2);
            ref.process(b, 2);
            // The zero appears on the frame in which the bad sample arrives, even when the
            // look-ahead delays the audio by 288 frames. All other samples have to match a strip
            // that was given a zero instead.
            ASSERT_EQ(a[0], badLeft ? 0.0 : b[0]) << "frame " << i;
            ASSERT_EQ(a[1], badRight ? 0.0 : b[1]) << "frame " << i;
        }
    }
}

TEST(Strip, MonoReadsAndWritesOnlyTheFirstElement)
{
    strip::Params p = colouring();
    auto a = preparedStrip(p, 192000.0, 288);
    auto b = preparedStrip(p, 192000.0, 288);
    for (int i = 0; i < 20000; ++i)
    {
        double fa[2] = { testSignal(i, 0, 192000.0), 0.0 };
        // The second elements differ on purpose between the two strips. Equal first elements then
        // show that mono processing does not read the second one, and the unchanged 7.5 shows that
        // it does not write it.
        double fb[2] = { fa[0], 7.5 };
        a.process(fa, 1);
        b.process(fb, 1);
        ASSERT_EQ(fa[0], fb[0]);
        ASSERT_EQ(fa[1], 0.0);
        ASSERT_EQ(fb[1], 7.5);
    }
}

TEST(Strip, ResetClearsSignalStateButKeepsSwitchPositions)
{
    strip::Params p = colouring();
    auto s = preparedStrip(p);
    double frame[2];
    for (int i = 0; i < 5000; ++i)
    {
        frame[0] = testSignal(i, 0);
        frame[1] = testSignal(i, 1);
        s.process(frame, 2);
    }
    p.eqOn = false;
    s.setParams(p);
    // 100 frames are about a tenth of the 20 ms time constant, so reset arrives while the fade is
    // near 0.9. A ramp moved to either end would make the switch click.
    for (int i = 0; i < 100; ++i)
        s.process(frame, 2);
    const double ramp = s.eqRamp, makeup = s.makeup;
    s.reset();
    EXPECT_EQ(s.eqRamp, ramp);
    EXPECT_EQ(s.makeup, makeup);
    EXPECT_EQ(s.laGrPeak, 0.0);
    EXPECT_EQ(s.comp.grPeak, 0.0);
    EXPECT_EQ(s.ds.loBand.peak, 0.0);
    EXPECT_EQ(s.sat.meterMs, 0.0);
    EXPECT_EQ(s.cell.prevOut[0], 0.0);
    EXPECT_EQ(s.tube[1].dcOut, 0.0);
}

TEST(Strip, RunsOfFramesMatchFrameByFrame)
{
    // Runs of uneven lengths across switch changes (the run-on ending inside
    // a run, a restart after it) and non-finite samples give the frames and
    // the meters that one frame at a time gives.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double fs; int lookahead; int channels; };
    for (const Case c : { Case { 48000.0, 0, 2 }, Case { 192000.0, 288, 2 }, Case { 48000.0, 0, 1 } })
    {
        strip::Params p = colouring();
        auto frames = preparedStrip(p, c.fs, c.lookahead);
        auto runs = preparedStrip(p, c.fs, c.lookahead);
        // Seven lengths against a switching cycle of 300 blocks: 300 is not a multiple of 7, so in
        // the second cycle the switches fall on runs of other lengths.
        const int lengths[] = { 1, 7, 64, 100, 33, 250, 500 };
        int i = 0;
        for (int block = 0; block < 600; ++block)
        {
            // Every module goes off for a while and comes back; the run-on
            // modules stay off for longer than their run-on at either rate.
            const int phase = block % 300;
            // Seven blocks hold 955 frames, about 136 per block. The 150 blocks without the
            // compressor are therefore roughly 20000 frames, more than the 19200 of a run-on at
            // 192 kHz; shortening the phase could lose the restart.
            p.compOn = phase < 100 || phase >= 250;
            p.satOn = phase < 50 || phase >= 220;
            p.eqOn = phase < 200;
            // Off for only five blocks, fewer than 1000 frames, so the leveler comes back while
            // its fade is still under way.
            p.laOn = phase < 20 || phase >= 25;
            p.dsOn = phase < 280;
            frames.setParams(p);
            runs.setParams(p);

            const int n = lengths[block % 7];
            // Samples are interleaved, two per frame, also in mono, where the second one of each
            // pair is unused.
            std::vector<double> a(2 * (size_t) n), b;
            for (int k = 0; k < n; ++k, ++i)
            {
                a[2 * (size_t) k] = i % 5000 == 77 ? nan : testSignal(i, 0, c.fs);
                a[2 * (size_t) k + 1] = c.channels == 2 ? testSignal(i, 1, c.fs) : 0.0;
            }
            b = a;
            for (int k = 0; k < n; ++k)
                frames.process(a.data() + 2 * k, c.channels);
            runs.process(b.data(), n, c.channels);
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_EQ(a[k], b[k]) << "rate " << c.fs << " block " << block << " sample " << k;
            // Compared after each block, since a run could give the right audio and still miss the
            // peak of a frame inside it.
            ASSERT_EQ(frames.laGrPeak, runs.laGrPeak);
            ASSERT_EQ(frames.comp.grPeak, runs.comp.grPeak);
            ASSERT_EQ(frames.sat.meterMs, runs.sat.meterMs);
        }
    }
}

TEST(Strip, EqualizerRunsOfDoublesMatchProcessFrameByFrame)
{
    // Runs across control updates, a glide to new settings with the filters
    // switched in, a NaN and an overflowing sample: the same frames as
    // process() one frame at a time.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int channels : { 2, 1 })
    {
        meq::Params p = colouring().eqParams;
        // The equalizer is used directly here, so its own switch counts; in the strip it is
        // overridden.
        p.eqIn = true;
        meq::Equalizer frames, runs;
        frames.prepare(kRate, p);
        runs.prepare(kRate, p);
        const int lengths[] = { 1, 5, 31, 64, 200, 256, 300 };
        int i = 0;
        for (int block = 0; block < 120; ++block)
        {
            if (block == 40)
            {
                p.filters = false;
                p.lfGain = -8.0;
                p.hmfFreq = 5000.0;
                p.output = 3.0;
                // Writing the target starts the glide without resetting the smoothed values. Both
                // instances get it between blocks, so they start gliding on the same frame.
                frames.target = runs.target = p;
            }
            const int n = lengths[block % 7];
            std::vector<double> a(2 * (size_t) n);
            for (int k = 0; k < n; ++k, ++i)
            {
                a[2 * (size_t) k] = i == 9000 ? nan : testSignal(i, 0);
                a[2 * (size_t) k + 1] = i == 15000 ? 1e308 : channels == 2 ? testSignal(i, 1) : 0.25;
            }
            std::vector<double> b = a;
            for (int k = 0; k < n; ++k)
                frames.process(a.data() + 2 * k, channels);
            runs.process(b.data(), n, channels);
            // Both elements of a frame are compared, so in the mono pass the second one has to
            // come out the same from either way of calling.
            for (size_t k = 0; k < a.size(); ++k)
                ASSERT_EQ(a[k], b[k]) << channels << " channels, block " << block << " sample " << k;
        }
    }
}

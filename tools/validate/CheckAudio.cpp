/*
 * Drives a plug-in as a host would and reports pass, fail or skip rows for loading, bus layouts, a
 * sweep of rates and block sizes, and bad input. A check gets its instances from ctx.load or
 * loadPlugin, prepares them, renders generated signals, and reduces the output to figures such as
 * peak, level and non-finite count. Problems collect as strings, and a row usually passes when its
 * list is empty; some rows compare a worst figure with a limit instead. Noise is seeded from
 * ctx.options.seed plus an offset that differs between tests, so the same seed draws the same
 * signals. An instance has to be prepared before it renders, and in several tests a second
 * instance supplies the reference.
 */
#include "Checks.h"

#include "Harness.h"

#include <cmath>

namespace vv
{
//==============================================================================
// 1. Loading, instances
void checkLoad (Context& ctx)
{
    // A null result ends the check at once, with no row added from here. The two later blocks load
    // instances of their own.
    auto p = ctx.load ("load");
    if (p == nullptr)
        return;

    juce::StringArray problems;
    if (p->name().isEmpty())
        problems.add ("empty name");
    if (p->numBuses (true) < 1 || p->numBuses (false) < 1)
        problems.add ("no main input or output bus");

    juce::String buses;
    for (int dir = 0; dir < 2; ++dir)
    {
        const bool input = dir == 0;
        for (int b = 0; b < p->numBuses (input); ++b)
        {
            // Builds one running list, with a comma before each entry but the first. A stereo
            // input and output both named 'Main' give "in 'Main' 2 ch, out 'Main' 2 ch".
            buses << (buses.isEmpty() ? "" : ", ") << (input ? "in " : "out ") << "'" << p->busName (input, b)
                  << "' " << p->defaultChannels (input, b) << " ch";
        }
    }
    ctx.out.info ("name '" + p->name() + "'; buses: " + buses);

    juce::StringArray names;
    for (int i = 0; i < p->numParams(); ++i)
    {
        // The empty name is tested first, so two nameless parameters are reported as nameless and
        // not as duplicates. A name used three times is reported twice, once for each repeat.
        const auto& info = p->param (i);
        if (info.name.isEmpty())
            problems.add ("parameter " + juce::String (i) + " has no name");
        else if (names.contains (info.name))
            problems.add ("two parameters named '" + info.name + "'");
        names.add (info.name);
    }
    juce::String list;
    for (int i = 0; i < p->numParams(); ++i)
        list << (i > 0 ? ", " : "") << p->param (i).name << " = " << p->paramText (i, p->param (i).defaultValue);
    ctx.out.info (juce::String (p->numParams()) + " parameters: " + list);

    ctx.out.row ("load: name, buses, parameters", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? "'" + p->name() + "', " + juce::String (p->numBuses (true)) + " in / "
                                          + juce::String (p->numBuses (false)) + " out buses, "
                                          + juce::String (p->numParams()) + " parameters"
                                    : problems.joinIntoString ("; "));
    // Lets go of this instance first, so the ten cycles below don't run beside it.
    p.reset();

    // Open and close ten times, each time running a block.
    {
        juce::Random random ((juce::int64) ctx.options.seed);
        juce::String failure;
        // Stops at the first failure, so the row names one cycle. The generator lives outside the
        // loop, which gives each cycle different noise.
        for (int i = 0; i < 10 && failure.isEmpty(); ++i)
        {
            juce::String error;
            auto q = loadPlugin (ctx.bundle, error);
            if (q == nullptr)
                failure = "cycle " + juce::String (i + 1) + ": " + error;
            else if (! q->prepare (q->defaultLayout(), 44100.0, 512))
                failure = "cycle " + juce::String (i + 1) + ": default layout refused";
            else
            {
                // The noise is 512 samples long, exactly the block size prepared above, and has as
                // many channels as the layout the instance really took.
                const auto out = renderFixed (*q, makeNoise (q->layout().in, 512, kNoiseLevel, random));
                if (stats (out).nonFinite > 0)
                    failure = "cycle " + juce::String (i + 1) + ": non-finite output";
                q->release();
            }
        }
        ctx.out.row ("load: open and close x10", failure.isEmpty() ? Result::pass : Result::fail,
                     failure.isEmpty() ? "10 cycles" : failure);
    }

    // Two instances side by side: one's settings and audio leave the other alone.
    {
        const double rate = 48000.0;
        const int block = 256;
        juce::Random random ((juce::int64) ctx.options.seed + 1);
        juce::String error;

        auto alone = loadPlugin (ctx.bundle, error);
        if (alone == nullptr || ! alone->prepare (alone->defaultLayout(), rate, block))
        {
            ctx.out.row ("load: two instances", Result::fail, "could not prepare an instance: " + error);
            return;
        }
        // Both inputs are drawn before any rendering, so the lone instance and b get the very same
        // samples. They span 40 whole blocks of 256, 10240 samples, and the different levels help
        // tell one instance's audio from the other's.
        const auto inputB = makeNoise (alone->layout().in, block * 40, 0.25f, random);
        const auto inputA = makeNoise (alone->layout().in, block * 40, kNoiseLevel, random);
        const auto reference = renderFixed (*alone, inputB);
        // The lone instance has to be gone before a and b are loaded, or three would run side by
        // side.
        alone.reset();

        auto a = loadPlugin (ctx.bundle, error);
        auto b = loadPlugin (ctx.bundle, error);
        if (a == nullptr || b == nullptr || ! a->prepare (a->defaultLayout(), rate, block)
            || ! b->prepare (b->defaultLayout(), rate, block))
        {
            ctx.out.row ("load: two instances", Result::fail, "could not prepare two instances: " + error);
            return;
        }
        // Snapshot of b before a is touched. After a has been randomised and synced, b must still
        // hold exactly these values; the comparison has no tolerance.
        const auto paramsB = allParams (*b);
        randomiseParams (*a, random);
        sync (*a);

        juce::StringArray problems;
        const auto afterB = allParams (*b);
        for (int i = 0; i < b->numParams(); ++i)
            if (afterB[(size_t) i] != paramsB[(size_t) i])
                problems.addIfNotAlreadyThere ("'" + b->param (i).name + "' followed the other instance");

        Buffer outB (b->layout().out, inputB.getNumSamples());
        Buffer outA (a->layout().out, inputA.getNumSamples());
        // Alternates a and b block by block, so state shared between them would have a chance to
        // leak into b's output. The views take a full block at each step, so the input length must
        // stay a multiple of block or the last view would run past its end.
        for (int at = 0; at < inputB.getNumSamples(); at += block)
        {
            // This Buffer constructor refers to existing samples instead of copying them and wants
            // non-const pointers, hence the cast. The inputs are const, so nothing may write
            // through these views.
            Buffer inA (const_cast<float* const*> (inputA.getArrayOfReadPointers()), inputA.getNumChannels(), at, block);
            Buffer inB (const_cast<float* const*> (inputB.getArrayOfReadPointers()), inputB.getNumChannels(), at, block);
            const auto oA = renderFixed (*a, inA);
            const auto oB = renderFixed (*b, inB);
            for (int c = 0; c < outB.getNumChannels(); ++c)
                outB.copyFrom (c, at, oB, c, 0, block);
            for (int c = 0; c < outA.getNumChannels(); ++c)
                outA.copyFrom (c, at, oA, c, 0, block);
        }
        // Keeps the largest sample difference over b's channels. The bound of 1e-6 lies 120 dB
        // below full scale, so differences the size of rounding pass, and the row says "identical"
        // only for exactly zero.
        float diff = 0.0f;
        for (int c = 0; c < outB.getNumChannels(); ++c)
            for (int i = 0; i < outB.getNumSamples(); ++i)
                diff = std::max (diff, std::abs (outB.getSample (c, i) - reference.getSample (c, i)));
        if (! (diff <= 1.0e-6f))
            problems.add ("output differs from a lone instance by " + dbText (diff));

        ctx.out.row ("load: two instances", problems.isEmpty() ? Result::pass : Result::fail,
                     problems.isEmpty() ? "settings apart, output " + (diff == 0.0f ? juce::String ("identical") : dbText (diff))
                                              + " from a lone instance's"
                                        : problems.joinIntoString ("; "));
    }
}

//==============================================================================
// 2. Bus layouts
namespace
{
// Proves that an accepted layout also runs: prepares it, renders 8192 samples (16 blocks of 512)
// of noise and looks for non-finite output. Returns an empty string on success and otherwise the
// problem text. The caller must have found the layout supported, since the refusal message says it
// was accepted.
juce::String layoutOk (Plugin& p, const Layout& l, juce::Random& random)
{
    if (! p.prepare (l, 44100.0, 512))
        return l.toString() + " accepted but refused when prepared";
    // At least one channel is made even when the layout has no input, so the buffer still carries
    // a length. The sidechain noise is passed to render only if the layout has a sidechain.
    const auto in = makeNoise (std::max (1, l.in), 8192, kNoiseLevel, random);
    const auto side = makeNoise (std::max (1, l.side), 8192, kNoiseLevel, random);
    Blocks blocks (512);
    const auto out = render (p, in, blocks, l.side > 0 ? &side : nullptr);
    p.release();
    if (stats (out).nonFinite > 0)
        return l.toString() + ": non-finite output";
    return {};
}

} // namespace

// Reports two rows: main layouts with the sidechain held as declared, then sidechain widths with
// the main buses held as declared. Changing one side at a time lets a refusal be laid at the right
// bus.
void checkBuses (Context& ctx)
{
    auto p = ctx.load ("buses: layouts");
    if (p == nullptr)
        return;
    juce::Random random ((juce::int64) ctx.options.seed + 2);

    const auto declared = p->defaultLayout();
    struct Case
    {
        Layout layout;
        int expect;  // 1 accept, 0 refuse, -1 either
    };
    std::vector<Case> cases;
    const int side = declared.side;
    if (p->format() == Format::lv2)
    {
        // JUCE's LV2 client has one fixed layout: the one its manifest declares.
        for (auto [in, out] : { std::pair { 1, 1 }, { 2, 2 }, { 1, 2 }, { 2, 1 }, { 6, 6 } })
        {
            // Just the declared pair is expected to be accepted. With a declared 2 in and 2 out, {
            // 2, 2 } expects 1 and the other four pairs expect 0.
            const Layout l { in, out, side };
            cases.push_back ({ l, in == declared.in && out == declared.out ? 1 : 0 });
        }
    }
    else
    {
        // Mono and stereo must work, while stereo to mono and six channels must be refused. Mono
        // to stereo is left to the plug-in: either answer is listed in the figure and neither is a
        // problem.
        cases = { { { 1, 1, side }, 1 }, { { 2, 2, side }, 1 }, { { 1, 2, side }, -1 },
                  { { 2, 1, side }, 0 }, { { 6, 6, side }, 0 } };
    }
    // VST3 has no layout without a main input, only a deactivated bus, which
    // a host may always ask for.
    cases.push_back ({ { 0, 2, side }, p->format() == Format::vst3 ? -1 : 0 });

    juce::StringArray accepted, refused, problems;
    for (const auto& c : cases)
    {
        const bool ok = p->supportsLayout (c.layout);
        (ok ? accepted : refused).add (c.layout.toString());
        // An expectation of -1 skips this test. Otherwise the answer must match: expect 0 with ok
        // true adds the layout as "accepted", expect 1 with ok false adds it as "refused".
        if (c.expect >= 0 && ok != (c.expect == 1))
            problems.add (c.layout.toString() + (ok ? " accepted" : " refused"));
        // Whatever was accepted has to run too, including layouts that should have been refused,
        // so one case can add two problems.
        if (ok)
            if (const auto e = layoutOk (*p, c.layout, random); e.isNotEmpty())
                problems.add (e);
    }
    juce::String figure = "accepts " + accepted.joinIntoString (" ");
    if (! refused.isEmpty())
        figure << "; refuses " << refused.joinIntoString (" ");
    ctx.out.row ("buses: layouts", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? figure : problems.joinIntoString ("; ") + " (" + figure + ")");

    if (! p->hasSidechain())
    {
        ctx.out.row ("buses: sidechain", Result::skip, "no sidechain bus");
        return;
    }

    // Disabled (in LV2 its ports stay unconnected), mono, stereo.
    problems.clear();
    accepted.clear();
    bool anyEnabled = false;
    // A width the plug-in doesn't support is passed over here without a problem. The two tests
    // after the loop decide which gaps matter: running without a sidechain is required, and at
    // least one enabled width is required outside LV2.
    for (int sc : { 0, 1, 2 })
    {
        const Layout l { declared.in, declared.out, sc };
        if (! p->supportsLayout (l))
            continue;
        // Recorded before the layout is run, so a failed render is reported once as itself and not
        // a second time as a missing "off".
        accepted.add (sc == 0 ? "off" : juce::String (sc) + " ch");
        anyEnabled = anyEnabled || sc > 0;
        if (const auto e = layoutOk (*p, l, random); e.isNotEmpty())
            problems.add (e);
    }
    if (! accepted.contains ("off"))
        problems.add ("cannot run with the sidechain off");
    if (! anyEnabled && p->format() != Format::lv2)
        problems.add ("refuses every enabled sidechain");
    ctx.out.row ("buses: sidechain", problems.isEmpty() ? Result::pass : Result::fail,
                 (problems.isEmpty() ? juce::String() : problems.joinIntoString ("; ") + "; ")
                     + "runs with " + accepted.joinIntoString (", "));
}

//==============================================================================
// 3. Processing across rates and block sizes
namespace
{
// With the block sizes in checkProcess, the quick set makes 3 x 5 = 15 runs for each mode and the
// full set 8 x 7 = 56.
std::vector<double> ratesFor (const Options& o)
{
    if (o.quick)
        return { 44100.0, 48000.0, 96000.0 };
    return { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
}

// Low host rates with every switch on and every frequency at its top: a
// filter designed for a fixed frequency must stay below Nyquist, so a low
// tone gets the gain it gets at 48 kHz. The Live switch keeps its modes.
void checkLowRates (Context& ctx, Plugin& p)
{
    const char* row = "process: low rates, switches on, frequencies at top";
    constexpr double kToneHz = 200.0;
    constexpr float kToneLevel = 0.3f;
    constexpr double kGainBound = 1.5;  // dB from the gain at 48 kHz (a filter's skirt warps near Nyquist)
    constexpr double kFloorDb = -120.0;
    const auto layout = p.defaultLayout();
    // The parameter loop below passes over these two indices, so both keep what prepareInMode left
    // and the mode under test stays in force.
    const int live = liveParam (p);
    const int phase = phaseParam (p);

    juce::StringArray problems;
    double worstGap = 0.0;
    juce::String gapAt;
    int runs = 0;
    for (const auto& mode : modesOf (p))
    {
        double reference = 0.0;
        // 48 kHz must stay first: its run sets the reference gain that the lower rates of the same
        // mode are measured against.
        for (double rate : { 48000.0, 8000.0, 11025.0, 16000.0, 22050.0, 32000.0 })
        {
            const auto where = rateText (rate) + (mode.live >= 0 ? " " + mode.name : "");
            ctx.out.at (where + ", switches on, frequencies at top");
            if (! prepareInMode (p, mode, layout, rate, 512))
            {
                problems.add (where + ": refused to prepare");
                continue;
            }
            for (int i = 0; i < p.numParams(); ++i)
            {
                if (i == live || i == phase)
                    continue;
                // A switch is any two-step parameter: VST3 marks none as boolean.
                const auto& info = p.param (i);
                const bool toggle = info.isBool || info.numSteps == 2;
                // Finds frequencies by the text shown at the top of the range. "200 Hz" and "20
                // kHz" both end in "Hz" whatever their case, so either unit matches; a parameter
                // whose text leaves the unit out is not seen as a frequency.
                const bool frequency = p.paramText (i, 1.0f).trim().endsWithIgnoreCase ("Hz");
                // Values are normalised, so 1.0 turns a switch on and puts a frequency at the top
                // of its range. The rest go to their defaults, which also undoes what an earlier
                // run had set.
                p.setParam (i, toggle || frequency ? 1.0f : info.defaultValue);
            }
            sync (p);
            // Prepares a second time now that the values are in place, so the tone starts from
            // these settings and not from those prepareInMode saw.
            p.prepare (layout, rate, 512);

            Buffer in (layout.in, seconds (p, 1.5));
            for (int c = 0; c < layout.in; ++c)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    in.setSample (c, i, kToneLevel * (float) std::sin (2.0 * juce::MathConstants<double>::pi * kToneHz * i / rate));
            const auto out = renderFixed (p, in, 512);
            ++runs;
            const auto s = stats (out);
            if (s.nonFinite > 0)
            {
                problems.add (where + ": " + juce::String (s.nonFinite) + " non-finite samples");
                continue;
            }
            // Only the last half second of the 1.5 s is measured, leaving the first second for
            // filters and smoothing to settle. Half a second holds 100 full cycles of the 200 Hz
            // tone, so the RMS doesn't depend on where a cycle is cut.
            const int from = seconds (p, 1.0);
            // Gain is output RMS minus the RMS of the sine, 0.3 / sqrt(2) = 0.212 or about -13.5
            // dB. An output at that same level gives 0 dB. The floor keeps a silent output at -120
            // dB, so the subtraction stays finite.
            const double gain = std::max (kFloorDb, toDb (rms (out, from, out.getNumSamples())))
                                - toDb (kToneLevel / std::sqrt (2.0));
            if (rate == 48000.0)
            {
                reference = gain;
                continue;
            }
            const double gap = gain - reference;
            // Compares magnitudes but stores the signed gap, so a loss of 1.2 dB outranks a rise
            // of 0.8 dB.
            if (std::abs (gap) > std::abs (worstGap))
            {
                worstGap = gap;
                gapAt = where;
            }
            if (! (std::abs (gap) <= kGainBound) && problems.size() < 4)
                problems.add (where + ": " + juce::String (gain, 1) + " dB at " + juce::String (kToneHz, 0) + " Hz, "
                              + juce::String (reference, 1) + " dB at 48 kHz");
        }
    }
    p.release();
    ctx.out.row (row, problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? juce::String (runs) + " runs at 8 to 32 kHz and 48 kHz: gain at " + juce::String (kToneHz, 0)
                                          + " Hz within " + juce::String (std::abs (worstGap), 2) + " dB of 48 kHz's"
                                          + (gapAt.isNotEmpty() ? " (" + gapAt + ")" : juce::String()) + " (limit "
                                          + juce::String (kGainBound, 1) + " dB)"
                                    : problems.joinIntoString ("; "));
}

} // namespace

// Renders silence, noise and silence again for each mode, rate and block size, and keeps the worst
// figures with the place they occurred. Four rows come out of that one sweep; checkLowRates then
// adds its own row with the same instance.
void checkProcess (Context& ctx)
{
    auto p = ctx.load ("process: finite output");
    if (p == nullptr)
        return;

    const auto rates = ratesFor (ctx.options);
    // A size of 0 is a marker for varying block sizes, not an empty block. It selects the seeded
    // Blocks with randomMax, which is then also the size prepared for.
    const std::vector<int> sizes = ctx.options.quick ? std::vector<int> { 1, 64, 512, 4096, 0 }
                                                     : std::vector<int> { 1, 7, 64, 512, 4096, 8192, 0 };
    const int randomMax = ctx.options.quick ? 4096 : 8192;
    constexpr double kTailBound = 1.0;  // seconds for the output to fall silent once the input has
    const auto layout = p->defaultLayout();

    juce::StringArray problems;
    int configs = 0;
    float worstPeak = 0.0f, worstLead = 0.0f;
    double worstTail = 0.0;
    juce::String peakAt, leadAt, tailAt;
    juce::Random random ((juce::int64) ctx.options.seed + 3);

    for (const auto& mode : modesOf (*p))
    {
        for (double rate : rates)
        {
            for (int size : sizes)
            {
                const int maxBlock = size > 0 ? size : randomMax;
                // The run counter is added to the seed, so each varying-size run has its own seed,
                // and the same one when the check is repeated. It is read here before being
                // incremented below.
                Blocks blocks = size > 0 ? Blocks (size) : Blocks (randomMax, ctx.options.seed + (juce::uint32) configs);
                const auto where = rateText (rate) + "/" + blocks.describe() + (mode.live >= 0 ? " " + mode.name : "");
                ctx.out.at (where);
                ++configs;
                if (! prepareInMode (*p, mode, layout, rate, maxBlock))
                {
                    problems.add (where + ": refused to prepare");
                    continue;
                }
                // Silence, noise, then silence until the output has stayed
                // silent for a while (or the tail ran past its bound).
                const auto lead = makeSilence (layout.in, seconds (*p, 0.02));
                const auto noise = makeNoise (layout.in, seconds (*p, 0.1), kNoiseLevel, random);
                const auto chunk = makeSilence (layout.in, seconds (*p, 0.05));
                // Rendered right after preparing and before any noise, so whatever comes out is
                // the plug-in's own sound and not a tail.
                const auto leadOut = render (*p, lead, blocks);
                const auto noiseOut = render (*p, noise, blocks);
                // Starts from the noise figures and adds only the non-finite count of the lead-in.
                // The lead-in's peak stays out, because it is judged against the much lower
                // silence limit.
                auto all = stats (noiseOut);
                const auto leadStats = stats (leadOut);
                all.nonFinite += leadStats.nonFinite;
                // tailLoud is the index of the last loud sample since the noise ended, -1 for
                // none, and tailDone counts the samples of silence fed so far. At 48 kHz a plug-in
                // that is quiet at once stops after two chunks: 2400 - -1 is below 4800, 4800 - -1
                // is not.
                int tailLoud = -1, tailDone = 0;
                // Runs until 0.1 s has passed without a loud sample, or 1.1 s in all. The extra
                // 0.1 s lets a tail longer than the 1 s bound show up as longer, so the row can
                // fail.
                while (tailDone < seconds (*p, kTailBound + 0.1) && tailDone - tailLoud < seconds (*p, 0.1))
                {
                    const auto s = stats (render (*p, chunk, blocks));
                    all.nonFinite += s.nonFinite;
                    all.peak = std::max (all.peak, s.peak);
                    // lastLoud counts from the start of the chunk, so the samples already fed are
                    // added. A loud sample 200 in the third chunk of 2400 becomes 4800 + 200 =
                    // 5000.
                    if (s.lastLoud >= 0)
                        tailLoud = tailDone + s.lastLoud;
                    tailDone += chunk.getNumSamples();
                }

                if (all.nonFinite > 0 && problems.size() < 4)
                    problems.add (where + ": " + juce::String (all.nonFinite) + " non-finite samples");
                if (all.peak > worstPeak)
                {
                    worstPeak = all.peak;
                    peakAt = where;
                }
                if (leadStats.peak > worstLead)
                {
                    worstLead = leadStats.peak;
                    leadAt = where;
                }
                // Turns the last loud index into a length, hence the + 1. Index 4799 at 48 kHz is
                // 4800 samples or 0.1 s, and -1 gives exactly 0.
                const double tailSeconds = (tailLoud + 1) / rate;
                if (tailSeconds > worstTail)
                {
                    worstTail = tailSeconds;
                    tailAt = where;
                }
            }
        }
    }
    p->release();

    // This row carries the refusals to prepare as well as non-finite samples. The three rows after
    // it rest only on the worst figures, which a refused run never reaches.
    ctx.out.row ("process: finite output", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? juce::String (configs) + " rate/size/mode runs" : problems.joinIntoString ("; "));
    ctx.out.row ("process: peak for -6 dBFS noise", worstPeak <= kPeakLimit ? Result::pass : Result::fail,
                 dbText (worstPeak) + (peakAt.isNotEmpty() ? " at " + peakAt : juce::String()) + " (limit +24)");
    ctx.out.row ("process: silence in, silence out", worstLead <= kSilence ? Result::pass : Result::fail,
                 (worstLead > 0.0f ? dbText (worstLead) + " at " + leadAt : juce::String ("digital silence"))
                     + " (limit -120)");
    ctx.out.row ("process: tail after noise", worstTail <= kTailBound ? Result::pass : Result::fail,
                 juce::String (worstTail * 1000.0, 1) + " ms to -120 dBFS"
                     + (tailAt.isNotEmpty() ? " at " + tailAt : juce::String()) + " (limit "
                     + juce::String (kTailBound * 1000.0, 0) + " ms)");

    // Can reuse the released instance because it prepares again for each of its runs.
    checkLowRates (ctx, *p);
}

//==============================================================================
// 4. Bad input
namespace
{
constexpr double kBurstAt = 0.1;  // seconds into the tone
constexpr int kBurstLength = 16;  // samples

// A 440 Hz sine at 0.3 on every channel with kBurstLength samples of +-amp
// at kBurstAt (none for amp 0).
Buffer makeToneBurst (int channels, int samples, double rate, float amp)
{
    // At 48 kHz the burst covers samples 4800 to 4815, alternating in sign from +amp. It replaces
    // the tone instead of adding to it, and with amp 0 the tone runs unbroken, which gives the
    // reference run.
    Buffer b (channels, samples);
    const int at = (int) std::lround (kBurstAt * rate);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, amp != 0.0f && i >= at && i < at + kBurstLength ? ((i - at) % 2 == 0 ? amp : -amp)
                                                                             : 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    return b;
}

// Seconds after `from` from which every 50 ms of each channel of `out` is
// within 1 dB of `ref` (and finite); -1 when the last 50 ms are not.
double recoveryAfter (const Buffer& out, const Buffer& ref, int from, double rate)
{
    // Windows are 50 ms long, 2400 samples at 48 kHz, and are laid end to end from `from`. A
    // remainder shorter than a window is not judged. `ref` must be at least as long as `out` and
    // have its channels.
    const int w = (int) std::lround (0.05 * rate);
    int lastBad = -1;
    for (int i = from; i + w <= out.getNumSamples(); i += w)
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            double a = 0.0, b = 0.0;
            for (int k = i; k < i + w; ++k)
            {
                // The cast comes before the product: 3e38 squared is about 9e76, far beyond float
                // but well within double.
                a += (double) out.getSample (c, k) * out.getSample (c, k);
                b += (double) ref.getSample (c, k) * ref.getSample (c, k);
            }
            // The tiny terms keep the ratio defined when a window is silent, and two silent
            // windows compare as 0 dB. Negating the test makes NaN count as bad, which a plain ">
            // 1.0" would let through. lastBad holds the end of the failing window, not its start.
            if (! (std::abs (10.0 * std::log10 ((a + 1.0e-20) / (b + 1.0e-20))) <= 1.0))
                lastBad = i + w;
        }
    if (lastBad < 0)
        return 0.0;
    // No whole window follows the last bad one, so nothing shows a recovery. For 192000 samples
    // from 4816, the last of 77 windows ends at 189616; if it is bad, 189616 + 2400 exceeds 192000
    // and the result is -1.
    if (lastBad + w > out.getNumSamples())
        return -1.0;
    // The result moves in steps of 50 ms. If the second window is the last bad one, lastBad is
    // from + 4800 and recovery takes 0.1 s at 48 kHz.
    return (lastBad - from) / rate;
}
} // namespace

void checkBadInput (Context& ctx)
{
    // p gets the bad samples and ref gets zeros in their place. Both see the same noise otherwise,
    // so a level difference later on comes from what the bad samples left behind.
    auto p = ctx.load ("bad input: NaN, +inf, -inf");
    auto ref = ctx.load ("bad input: NaN, +inf, -inf");
    if (p == nullptr || ref == nullptr)
        return;

    constexpr double rate = 48000.0;
    constexpr double kLevelBound = 3.0;  // dB between the recovered output and a clean run's
    const auto layout = p->defaultLayout();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    juce::Random random ((juce::int64) ctx.options.seed + 4);

    juce::StringArray problems;
    int worstAfter = 0;
    double worstLevel = 0.0;

    for (const auto& mode : modesOf (*p))
    {
        for (int block : { 64, 512 })
        {
            const auto where = "48 kHz/" + juce::String (block) + (mode.live >= 0 ? " " + mode.name : "");
            ctx.out.at (where);
            if (! prepareInMode (*p, mode, layout, rate, block) || ! prepareInMode (*ref, mode, layout, rate, block))
            {
                problems.add (where + ": refused to prepare");
                continue;
            }
            // Rounds a length up to whole blocks, so each bad buffer fills exactly one processing
            // block. With 512, 0.1 s or 4800 samples becomes (4800 + 511) / 512 * 512 = 5120; with
            // 64 it is already whole and stays 4800.
            const auto aligned = [&] (double s) { return (seconds (*p, s) + block - 1) / block * block; };
            const auto n1 = makeNoise (layout.in, aligned (0.1), kNoiseLevel, random);
            auto bad1 = makeNoise (layout.in, block, kNoiseLevel, random);
            const auto n2 = makeNoise (layout.in, aligned (0.1), kNoiseLevel, random);
            auto bad2 = makeNoise (layout.in, block, kNoiseLevel, random);
            const auto n3 = makeNoise (layout.in, aligned (0.3), kNoiseLevel, random);
            auto clean1 = bad1, clean2 = bad2;
            for (int c = 0; c < layout.in; ++c)
            {
                // A few bad samples among good ones, then a block of nothing else.
                for (auto [at, v] : { std::pair { 0, nan }, { block / 4, inf }, { block / 2, -inf }, { block - 1, nan } })
                {
                    // For a block of 64 the positions are 0, 16, 32 and 63, which takes in the
                    // first and the last sample of the block.
                    bad1.setSample (c, at, v);
                    clean1.setSample (c, at, 0.0f);
                }
                for (int i = 0; i < block; ++i)
                {
                    bad2.setSample (c, i, i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf));
                    clean2.setSample (c, i, 0.0f);
                }
            }
            const auto out = renderFixed (*p, concat ({ &n1, &bad1, &n2, &bad2, &n3 }), block);
            const auto outRef = renderFixed (*ref, concat ({ &n1, &clean1, &n2, &clean2, &n3 }), block);

            // These are sample positions in the joined signal. With blocks of 512, the first bad
            // block ends at 5120 + 512 = 5632, the second starts at 10752 and ends at 11264, and
            // the output runs to 26112.
            const int end1 = n1.getNumSamples() + block;
            const int start2 = end1 + n2.getNumSamples();
            const int end2 = start2 + block;
            // Each stretch begins where a bad block ends and stops before the next one, so
            // non-finite output during the bad block itself is not counted.
            for (auto [badEnd, next] : { std::pair { end1, start2 }, { end2, out.getNumSamples() } })
            {
                const auto s = stats (out, badEnd, next);
                // Counts samples from the end of the bad block through the last non-finite one: an
                // index of badEnd + 9 gives 10. Anything up to one block is accepted.
                const int after = s.lastNonFinite < 0 ? 0 : s.lastNonFinite + 1 - badEnd;
                worstAfter = std::max (worstAfter, after);
                if (after > block && problems.size() < 4)
                    problems.add (where + ": non-finite output " + juce::String (after) + " samples after the bad block");
            }
            // Leaves 0.1 s after the second bad block to settle, then compares overall levels and
            // not samples, since a plug-in may take a slightly different path back.
            const int from = end2 + seconds (*p, 0.1);
            const double level = toDb (rms (out, from, out.getNumSamples())) - toDb (rms (outRef, from, outRef.getNumSamples()));
            if (std::abs (level) > std::abs (worstLevel))
                worstLevel = level;
            // Negated so that a NaN level, which fails any comparison, is reported as a problem.
            if (! (std::abs (level) <= kLevelBound) && problems.size() < 4)
                problems.add (where + ": output " + juce::String (level, 1) + " dB from a clean run after recovery");
        }
    }
    ctx.out.row ("bad input: NaN, +inf, -inf", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? "non-finite output ends " + juce::String (worstAfter)
                                          + " samples after the bad block (limit one block); recovered level "
                                          + juce::String (worstLevel, 2) + " dB from a clean run"
                                    : problems.joinIntoString ("; "));

    // Full-scale square waves and DC.
    problems.clear();
    float worstPeak = 0.0f;
    for (const auto& mode : modesOf (*p))
    {
        if (! prepareInMode (*p, mode, layout, rate, 512))
            continue;
        struct Signal
        {
            const char* name;
            double period;  // samples; 0 = DC
            float dc;
        };
        // At 48 kHz the periods are 960, 48 and 4 samples. The shortest gives +1, +1, -1, -1, from
        // i mod 4 being below 2 or not.
        for (const auto& sig : { Signal { "square 50 Hz", rate / 50.0, 0.0f }, Signal { "square 1 kHz", rate / 1000.0, 0.0f },
                                 Signal { "square fs/4", 4.0, 0.0f }, Signal { "DC +1", 0.0, 1.0f }, Signal { "DC -1", 0.0, -1.0f } })
        {
            ctx.out.at (juce::String (sig.name) + (mode.live >= 0 ? " " + mode.name : ""));
            // Prepares before each signal, so one doesn't simply run on from the end of the last.
            p->prepare (layout, rate, 512);
            Buffer in (layout.in, seconds (*p, 0.25));
            for (int c = 0; c < layout.in; ++c)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    in.setSample (c, i, sig.period > 0.0 ? (std::fmod ((double) i, sig.period) < sig.period / 2 ? 1.0f : -1.0f) : sig.dc);
            const auto s = stats (renderFixed (*p, in));
            // The peak is only shown in the row. Nothing here limits it; only non-finite output
            // fails.
            worstPeak = std::max (worstPeak, s.peak);
            if (s.nonFinite > 0)
                problems.add (juce::String (sig.name) + (mode.live >= 0 ? " " + mode.name : "") + ": non-finite output");
        }
    }
    ctx.out.row ("bad input: full-scale square and DC", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? "finite, peak " + dbText (worstPeak) : problems.joinIntoString ("; "));

    // Finite samples near the float maximum, at the defaults and with every
    // continuous parameter at its top: whatever the models make of them, the
    // output stays finite (a result beyond float range must not come out, nor
    // lock a filter into NaN), and the plug-in recovers as from +40 dBFS.
    problems.clear();
    int loudRuns = 0;
    for (const auto& mode : modesOf (*p))
    {
        for (const bool top : { false, true })
        {
            const auto where = juce::String (top ? "top settings" : "defaults") + (mode.live >= 0 ? " " + mode.name : "");
            ctx.out.at ("samples near float range, " + where);
            if (! prepareInMode (*p, mode, layout, rate, 512))
            {
                problems.add (where + ": refused to prepare");
                continue;
            }
            // Discrete parameters keep their defaults in both passes, so the top settings differ
            // from the defaults only in the continuous ones. The live parameter is left as
            // prepareInMode set it.
            for (int i = 0; i < p->numParams(); ++i)
                if (i != liveParam (*p))
                    p->setParam (i, top && ! p->param (i).isDiscrete() ? 1.0f : p->param (i).defaultValue);
            sync (*p);
            auto in = makeNoise (layout.in, seconds (*p, 1.0), kNoiseLevel, random);
            const int at = seconds (*p, 0.1);
            for (int c = 0; c < layout.in; ++c)
            {
                // The largest float is about 3.4e38, so each sample fits but the step between
                // neighbours, 6e38, does not. Plain float differences or sums in a filter would
                // overflow to infinity here.
                for (int i = at; i < at + 16; ++i)
                    in.setSample (c, i, i % 2 == 0 ? 3.0e38f : -3.0e38f);
                // A single sample at 0.3 s, well after the burst, meets the plug-in once it has
                // had 0.2 s of ordinary noise.
                in.setSample (c, 3 * at, 1.0e38f);
            }
            const auto s = stats (renderFixed (*p, in, 512));
            ++loudRuns;
            if (s.nonFinite > 0 && problems.size() < 4)
                problems.add (where + ": " + juce::String (s.nonFinite) + " non-finite samples");
        }
    }
    // Bursts of +-1e4 and +-3e38 in a tone, at the defaults: the plug-in comes
    // back no later than after the same burst at +-100 (+40 dBFS) plus
    // kLateBound, and its output peaks below the burst plus 6 dB. Each run
    // starts from a fresh instance, so nothing one learnt carries on.
    constexpr double kLateBound = 0.1;
    constexpr double kBurstRunSeconds = 4.0;
    // Lateness can't fall below minus the run length, so the first measured value replaces this
    // start.
    double worstLate = -kBurstRunSeconds;
    double worstOver = -1000.0;  // dB of output peak over the burst
    juce::String lateAt;
    for (const auto& mode : modesOf (*p))
    {
        const auto where = mode.live >= 0 ? " " + mode.name : juce::String();
        std::vector<Buffer> outs;
        // The order matters: outs[0] is the plain tone used as reference, outs[1] the +-100 burst
        // that sets the allowed recovery time, and outs[2] and outs[3] the bursts being judged by
        // index below.
        for (const float amp : { 0.0f, 100.0f, 1.0e4f, 3.0e38f })
        {
            ctx.out.at ("burst of " + juce::String (amp, 0) + where);
            auto q = ctx.load ("bad input: samples near float range");
            if (q == nullptr || ! prepareInMode (*q, mode, layout, rate, 512))
                break;
            outs.push_back (renderFixed (*q, makeToneBurst (layout.in, seconds (*q, kBurstRunSeconds), rate, amp), 512));
        }
        // A failed load or prepare breaks out of the loop above and leaves fewer than four
        // outputs, so the indexed reads below must not be reached.
        if (outs.size() < 4)
        {
            problems.add ("burst runs" + where + ": refused to prepare");
            continue;
        }
        // The first sample after the burst, 4800 + 16 = 4816, so the burst itself doesn't count
        // against recovery.
        const int from = (int) std::lround (kBurstAt * rate) + kBurstLength;
        const double at40 = recoveryAfter (outs[1], outs[0], from, rate);
        if (at40 < 0.0)
        {
            problems.add ("no recovery within " + juce::String (kBurstRunSeconds, 0) + " s of a +40 dBFS burst" + where);
            continue;
        }
        for (int k = 2; k < 4; ++k)
        {
            const auto name = juce::String (k == 2 ? "1e4" : "3e38") + where;
            const double after = recoveryAfter (outs[(size_t) k], outs[0], from, rate);
            // A run that never recovers counts as late by the whole run length, which is sure to
            // exceed the limit. Otherwise only the extra time counts: 0.20 s against 0.15 s after
            // +-100 is 0.05 s late and passes.
            const double late = after < 0.0 ? kBurstRunSeconds : after - at40;
            if (late > worstLate)
            {
                worstLate = late;
                lateAt = name;
            }
            if (! (late <= kLateBound) && problems.size() < 4)
                problems.add ("after +-" + name + (after < 0.0 ? juce::String (": no recovery") : ": recovers in " + juce::String (after, 2) + " s")
                              + ", after +-100 in " + juce::String (at40, 2) + " s");
            const auto s = stats (outs[(size_t) k]);
            // For the 1e4 burst, 6 dB over means a peak of about 19950. For 3e38 a peak that high
            // lies beyond float range, so it would show in the non-finite count instead.
            const double over = toDb (s.peak) - toDb (k == 2 ? 1.0e4 : 3.0e38);
            worstOver = std::max (worstOver, over);
            if ((s.nonFinite > 0 || ! (over < 6.0)) && problems.size() < 4)
                problems.add ("+-" + name + ": output peak " + dbText (s.peak) + (s.nonFinite > 0 ? ", non-finite output" : ""));
        }
    }
    ctx.out.row ("bad input: samples near float range", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? juce::String (loudRuns) + " runs (defaults, top settings), output finite; after bursts of +-1e4 and +-3e38 "
                                          + (worstLate <= 0.0 ? juce::String ("no later than") : juce::String (worstLate, 2) + " s later than")
                                          + " after +-100" + (lateAt.isNotEmpty() && worstLate > 0.0 ? " (" + lateAt + ")" : juce::String())
                                          + " (limit " + juce::String (kLateBound, 1) + " s), peak " + juce::String (worstOver, 1)
                                          + " dB over the burst (limit +6)"
                                    : problems.joinIntoString ("; "));

    // Non-finite host values for every parameter while audio runs.
    problems.clear();
    double worstGap = 0.0;
    for (const auto& mode : modesOf (*p))
    {
        const auto where = mode.live >= 0 ? mode.name : juce::String ("default mode");
        ctx.out.at ("non-finite values, " + where);
        // Both start prepared at the defaults (the instance under test was
        // left at other settings), so neither glides from elsewhere.
        for (auto* q : { p.get(), ref.get() })
        {
            q->prepare (layout, rate, 512);
            for (int i = 0; i < q->numParams(); ++i)
                if (i != liveParam (*q))
                    q->setParam (i, q->param (i).defaultValue);
            sync (*q);
        }
        // Comes after the loop above because that loop leaves the live parameter alone; this call
        // puts both instances in the mode and prepares them with the defaults in place.
        if (! prepareInMode (*p, mode, layout, rate, 512) || ! prepareInMode (*ref, mode, layout, rate, 512))
        {
            problems.add (where + ": refused to prepare");
            continue;
        }
        const auto lead = makeNoise (layout.in, seconds (*p, 0.05), kNoiseLevel, random);
        // Both hear the same lead-in, so their internal levels match before the first value is
        // sent.
        renderFixed (*p, lead, 512);
        renderFixed (*ref, lead, 512);

        // NaN has no meaning a host could clamp it to: it must change
        // nothing. An infinity may reach the plug-in clamped to a range's
        // end. Throughout, the output stays finite and the state saves
        // numbers.
        int nonFinite = 0;
        // Sends each value to one parameter at a time and renders a block after each, so p
        // processes audio while the value is fresh. With alsoRef the reference hears the same
        // block but gets no value, which keeps the two in step for a level comparison.
        const auto setAll = [&] (std::initializer_list<float> values, bool alsoRef)
        {
            for (int i = 0; i < p->numParams(); ++i)
            {
                for (const float v : values)
                {
                    p->setParam (i, v);
                    const auto block = makeNoise (layout.in, 512, kNoiseLevel, random);
                    nonFinite += stats (renderFixed (*p, block, 512)).nonFinite;
                    if (alsoRef)
                        renderFixed (*ref, block, 512);
                }
            }
        };
        // NaN goes first and alone, because the comparison with ref holds only while nothing is
        // expected to change. Infinities may move parameters, so they follow after it and ref is
        // then left out.
        setAll ({ nan }, true);

        const auto tail = makeNoise (layout.in, seconds (*p, 0.5), kNoiseLevel, random);
        const auto out = renderFixed (*p, tail, 512);
        const auto outRef = renderFixed (*ref, tail, 512);
        // Compares the last 0.2 s of the 0.5 s tail, after any short disturbance has had 0.3 s to
        // fade.
        const int from = seconds (*p, 0.3);
        const double gap = toDb (rms (out, from, out.getNumSamples())) - toDb (rms (outRef, from, outRef.getNumSamples()));
        if (std::abs (gap) > std::abs (worstGap))
            worstGap = gap;
        if (! (std::abs (gap) <= kLevelBound) && problems.size() < 4)
            problems.add (where + ": output " + juce::String (gap, 1) + " dB from an instance that was not sent NaN");

        setAll ({ inf, -inf, nan }, false);
        // The count covers both setAll calls, so it includes the NaN pass as well as the
        // infinities.
        if (nonFinite > 0 && problems.size() < 4)
            problems.add (where + ": " + juce::String (nonFinite) + " non-finite samples while the values were set");

        const auto saved = p->saveRaw();
        // A null result means the state isn't in JUCE's binary XML form, and then nothing is
        // looked at. Otherwise only the root's direct children are read, and those without a
        // "value" attribute are passed over.
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
            for (auto* e : xml->getChildIterator())
            {
                const auto value = e->getStringAttribute ("value");
                // Matches the text in any case, so "-INF" and "-nan(ind)" are both caught, and
                // also tests the parsed number.
                if (e->hasAttribute ("value")
                    && (value.containsIgnoreCase ("nan") || value.containsIgnoreCase ("inf") || ! std::isfinite (value.getDoubleValue()))
                    && problems.size() < 4)
                    problems.add (where + ": the state saves '" + e->getStringAttribute ("id") + "' as " + value);
            }
    }
    p->release();
    ref->release();
    // The gap shown is the signed one of largest magnitude from the NaN comparison alone; the
    // infinities have no level figure.
    ctx.out.row ("bad input: non-finite parameter values", problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? "NaN, +inf, -inf on " + juce::String (p->numParams())
                                          + " parameters: output finite, state saves numbers; after NaN "
                                          + juce::String (worstGap, 2) + " dB from a clean instance"
                                    : problems.joinIntoString ("; "));
}

} // namespace vv

#include "Checks.h"

#include "Harness.h"

#include <cmath>

namespace vv
{
//==============================================================================
// 8. Latency
namespace
{
// Where the peak of an impulse's response lands, in samples; -1 for none.
// The peak is taken in the impulse's own polarity: behind an all-pass (a
// crossover's recombination) the main lobe sits at the delay while a
// negative side lobe can be taller.
int measureDelay (Plugin& p, int reported)
{
    const auto& l = p.layout();
    renderFixed (p, makeSilence (l.in, seconds (p, 0.1)));
    auto in = makeSilence (l.in, std::max (seconds (p, 0.1), 4 * reported + 2048));
    for (int c = 0; c < l.in; ++c)
        in.setSample (c, 0, 0.5f);
    const auto out = renderFixed (p, in);
    int at = -1;
    float best = 1.0e-4f;
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (out.getSample (c, i) > best)
            {
                best = out.getSample (c, i);
                at = i;
            }
    return at;
}

// The latency reported once blocks have run and the message thread has
// delivered what they posted (an LV2 host learns it from a port the plug-in
// writes as it runs; JUCE's LV2 host builds a new instance in prepareToPlay,
// so a restored Live switch arrives as a change at the first block).
int settledLatency (Plugin& p)
{
    // Settled: unchanged for 100 ms of blocks and message-thread time (2 s at most).
    const auto quiet = makeSilence (p.layout().in, p.maxBlock());
    const double start = juce::Time::getMillisecondCounterHiRes();
    double since = start;
    int last = p.latency();
    for (;;)
    {
        renderFixed (p, quiet);
        p.idle (5);
        const int now = p.latency();
        const double t = juce::Time::getMillisecondCounterHiRes();
        if (now != last)
        {
            last = now;
            since = t;
        }
        if (t - since >= 100.0 || t - start >= 2000.0)
            return last;
    }
}

// Blocks and message-thread time until the reported latency is `want` (bounded).
int waitForLatency (Plugin& p, int want, double& waitedMs)
{
    const auto quiet = makeSilence (p.layout().in, p.maxBlock());
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    int now = p.latency();
    for (int k = 0; k < 200 && now != want; ++k)
    {
        renderFixed (p, quiet);
        p.idle (5);
        now = p.latency();
    }
    waitedMs = juce::Time::getMillisecondCounterHiRes() - t0;
    return now;
}

} // namespace

void checkLatency (Context& ctx)
{
    auto p = ctx.load ("latency");
    if (p == nullptr)
        return;
    const auto layout = p->defaultLayout();
    const int live = liveParam (*p);

    for (const auto& mode : modesOf (*p))
    {
        const auto check = "latency: " + mode.name;
        juce::StringArray figures, problems;
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            ctx.out.at (rateText (rate) + " " + mode.name);
            if (! prepareInMode (*p, mode, layout, rate, 512))
            {
                problems.add (rateText (rate) + ": refused to prepare");
                continue;
            }
            const int reported = settledLatency (*p);
            const int measured = measureDelay (*p, reported);
            figures.add (rateText (rate) + " " + juce::String (reported) + "/" + juce::String (measured));
            if (measured < 0)
                problems.add (rateText (rate) + ": no response to an impulse");
            else if (std::abs (measured - reported) > 1)
                problems.add (rateText (rate) + ": reports " + juce::String (reported) + ", delays " + juce::String (measured));
        }
        ctx.out.row (check, problems.isEmpty() ? Result::pass : Result::fail,
                     (problems.isEmpty() ? juce::String() : problems.joinIntoString ("; ") + "; ")
                         + "reported/measured " + figures.joinIntoString (", "));
    }

    if (live < 0)
    {
        ctx.out.row ("latency: after a Live switch", Result::skip, "no Live switch");
        return;
    }

    // Switch while running: the report follows once the message thread has run.
    // A switch that freezes instead of choosing a path keeps the latency it had.
    const bool freeze = liveKind (*p) == LiveKind::freeze;
    const char* offName = freeze ? "Frozen" : "Studio";
    juce::StringArray problems, steps;
    if (! prepareInMode (*p, { offName, 0.0f, 0.0f }, layout, 48000.0, 512))
    {
        ctx.out.row ("latency: after a Live switch", Result::fail, "refused to prepare");
        return;
    }
    const int studio = settledLatency (*p);
    for (auto [name, value, want] : { std::tuple { "Live", 1.0f, freeze ? studio : 0 }, { offName, 0.0f, studio } })
    {
        p->setParam (live, value);
        double waited = 0.0;
        const int now = waitForLatency (*p, want, waited);
        const int measured = measureDelay (*p, now);
        steps.add (juce::String (name) + " " + juce::String (now) + " after " + juce::String (waited, 0) + " ms, delay "
                   + juce::String (measured));
        if (now != want)
            problems.add (juce::String (name) + ": still reports " + juce::String (now) + ", expected " + juce::String (want));
        else if (std::abs (measured - now) > 1)
            problems.add (juce::String (name) + ": reports " + juce::String (now) + ", delays " + juce::String (measured));
    }
    p->release();
    ctx.out.row ("latency: after a Live switch", problems.isEmpty() ? Result::pass : Result::fail,
                 (problems.isEmpty() ? juce::String() : problems.joinIntoString ("; ") + "; ")
                     + juce::String (offName) + " " + juce::String (studio) + " > " + steps.joinIntoString (" > "));

    // A switch that reads "Studio" when off but whose Studio mode adds no
    // latency has no second path: both settings must give the same output.
    if (studio != 0 || p->paramText (live, 0.0f) != "Studio")
        return;
    juce::Random random ((juce::int64) ctx.options.seed + 8);
    const auto noise = makeNoise (layout.in, seconds (*p, 0.5), kNoiseLevel, random);
    Buffer outs[2];
    for (int k = 0; k < 2; ++k)
    {
        if (! prepareInMode (*p, k == 0 ? Mode { "Studio", 0.0f } : Mode { "Live", 1.0f }, layout, 48000.0, 512))
        {
            ctx.out.row ("latency: a Live switch without a Studio path", Result::fail, "refused to prepare");
            return;
        }
        outs[k] = renderFixed (*p, noise);
    }
    p->release();
    double worst = 0.0;
    for (int c = 0; c < outs[0].getNumChannels(); ++c)
        for (int i = 0; i < outs[0].getNumSamples(); ++i)
            worst = std::max (worst, (double) std::abs (outs[0].getSample (c, i) - outs[1].getSample (c, i)));
    ctx.out.row ("latency: a Live switch without a Studio path", worst == 0.0 ? Result::pass : Result::fail,
                 worst == 0.0 ? juce::String ("Studio latency 0; Live and Studio give the same output")
                              : "Studio latency 0 but the outputs differ by up to " + dbText (worst));
}

//==============================================================================
// 9. A Live switch that freezes adaptation
namespace
{
// A sine of 1 kHz at -12 dBFS on every channel, from sample `from` on.
Buffer makeTone (int channels, int samples, double rate, int from)
{
    Buffer b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (from + i) / rate));
        for (int c = 0; c < channels; ++c)
            b.setSample (c, i, v);
    }
    return b;
}
} // namespace

void checkLiveSwitch (Context& ctx)
{
    const auto check = juce::String ("live: off freezes, on adapts");
    auto p = ctx.load (check);
    if (p == nullptr)
        return;
    const auto kind = liveKind (*p);
    if (kind != LiveKind::freeze)
    {
        ctx.out.row (check, Result::skip,
                     kind == LiveKind::none ? "no Live switch" : "the Live switch chooses the Studio path (latency step)");
        return;
    }

    // A sustained tone, then more of it: frozen, what the plug-in does to the
    // second part cannot depend on the first; live, a plug-in that adapts to
    // its input acts on a tone it has heard for a while.
    constexpr double rate = 48000.0;
    const auto layout = p->defaultLayout();
    const int lead = (int) (1.5 * rate), probe = (int) (0.5 * rate);
    const auto silence = makeSilence (layout.in, lead);
    const auto tone = makeTone (layout.in, lead, rate, 0);
    const auto more = makeTone (layout.in, probe, rate, lead);

    // A gap of silence lets a delay line or filter tail empty before the probe.
    const auto gap = makeSilence (layout.in, (int) (0.25 * rate));
    const auto run = [&] (const Mode& mode, const Buffer& first, Buffer& out) -> bool
    {
        if (! prepareInMode (*p, mode, layout, rate, 512))
            return false;
        renderFixed (*p, first, 512);
        renderFixed (*p, gap, 512);
        out = renderFixed (*p, more, 512);
        return true;
    };

    Buffer fresh, heard, live;
    if (! run ({ "Frozen", 0.0f }, silence, fresh) || ! run ({ "Frozen", 0.0f }, tone, heard)
        || ! run ({ "Live", 1.0f }, tone, live))
    {
        ctx.out.row (check, Result::fail, "refused to prepare");
        return;
    }
    p->release();

    float diff = 0.0f;
    for (int c = 0; c < fresh.getNumChannels(); ++c)
        for (int i = 0; i < fresh.getNumSamples(); ++i)
            diff = std::max (diff, std::abs (fresh.getSample (c, i) - heard.getSample (c, i)));
    const double acted = toDb (rms (live, 0, live.getNumSamples())) - toDb (rms (more, 0, more.getNumSamples()));

    juce::StringArray problems;
    if (! (diff <= 1.0e-4f))
        problems.add ("frozen, the tone heard before changes the output by " + dbText (diff));
    if (! (std::abs (acted) >= 3.0))
        problems.add ("live, a sustained tone comes out " + juce::String (acted, 1) + " dB (no adaptation)");
    ctx.out.row (check, problems.isEmpty() ? Result::pass : Result::fail,
                 (problems.isEmpty() ? juce::String() : problems.joinIntoString ("; ") + "; ") + "frozen: "
                     + (diff == 0.0f ? juce::String ("identical") : dbText (diff)) + " from a fresh run; live: a 1 kHz tone "
                     + juce::String (acted, 1) + " dB after 1.5 s");
}

//==============================================================================
// 10. Real-time safety of the render thread
namespace
{
juce::String countsText (const rt::Counts& c, uint64_t blocks)
{
    return fmtCount (c.allocations, "allocations") + ", " + fmtCount (c.frees, "frees") + ", "
           + fmtCount (c.locks, "locks") + " in " + fmtCount (blocks, "blocks");
}

bool clean (const rt::Counts& c) { return c.allocations == 0 && c.frees == 0 && c.locks == 0; }

} // namespace

void checkRealtime (Context& ctx)
{
    auto p = ctx.load ("rt: steady");
    if (p == nullptr)
        return;
    const auto layout = p->defaultLayout();
    const int live = liveParam (*p);
    constexpr int kBlocks = 400;

    // JUCE's VST3 and LV2 hosts allocate and lock around every block on their
    // own: in those formats only the calls made from the plug-in's own shared
    // object count. Its locks there are JUCE's client's (the processor's
    // callback lock around every block, the parameter listeners' locks when
    // the host sends automation within the block), which the object's code
    // addresses cannot tell from the processor's: locks are judged in the
    // Component format, whose host side adds nothing and where every call on
    // the render thread counts. JUCE's LV2 host re-creates the plug-in when
    // it prepares, so the object is looked up again each time.
    struct Scope
    {
        ~Scope() { rt::watchEverything(); }
    } scope;
    const bool ownCodeOnly = p->format() != Format::component;
    if (ownCodeOnly && ! rt::canAttributeAllocations())
    {
        ctx.out.row ("rt: steady", Result::skip,
                     "under a sanitizer the allocations of the plug-in cannot be told from the host's");
        p->release();
        return;
    }
    const auto bundleName = ctx.bundle.path.getFileName();
    const auto watch = [&]
    {
        if (! ownCodeOnly || rt::watchObjectsIn (bundleName.toRawUTF8()))
            return true;
        ctx.out.row ("rt: steady", Result::fail, "the plug-in's shared object is not mapped in the process");
        p->release();
        return false;
    };
    const juce::String whose = ownCodeOnly ? ", calls from the plug-in's own code (locks judged in the Component format)"
                                           : juce::String();
    const auto judge = [ownCodeOnly] (const rt::Counts& c)
    { return (ownCodeOnly ? c.allocations == 0 && c.frees == 0 : clean (c)) ? Result::pass : Result::fail; };

    // Steady processing after prepareToPlay, in every mode.
    rt::Counts steady;
    uint64_t steadyBlocks = 0;
    for (const auto& mode : modesOf (*p))
    {
        if (! prepareInMode (*p, mode, layout, 48000.0, 512))
        {
            ctx.out.row ("rt: steady", Result::fail, mode.name + ": refused to prepare");
            return;
        }
        if (! watch())
            return;
        Renderer r (*p, 512, true, true, ctx.options.seed + 9);
        r.waitBlocks (kBlocks);
        r.stop();
        steady += r.counts();
        steadyBlocks += r.blocksDone();
    }

    ctx.out.row ("rt: steady", judge (steady), countsText (steady, steadyBlocks) + whose);

    // Parameters changing while audio runs (all but the Live switch).
    {
        p->prepare (layout, 48000.0, 512);
        if (! watch())
            return;
        juce::Random random ((juce::int64) ctx.options.seed + 10);
        Renderer r (*p, 512, true, true, ctx.options.seed + 11);
        for (int k = 0; k < 200 && p->numParams() > (live >= 0 ? 1 : 0); ++k)
        {
            const int i = random.nextInt (p->numParams());
            if (i == live)
                continue;
            p->setParam (i, random.nextFloat());
            r.waitBlocks (2);
            p->idle (0);
        }
        r.stop();
        ctx.out.row ("rt: parameter changes", judge (r.counts()),
                     countsText (r.counts(), r.blocksDone()) + whose);
    }

    if (live < 0)
    {
        ctx.out.row ("rt: Live switch", Result::skip, "no Live switch");
        p->release();
        return;
    }
    {
        prepareInMode (*p, { "Studio", 0.0f, 0.0f }, layout, 48000.0, 512);
        if (! watch())
            return;
        Renderer r (*p, 512, true, true, ctx.options.seed + 12);
        for (int k = 0; k < 10; ++k)
        {
            p->setParam (live, (k % 2) == 0 ? 1.0f : 0.0f);
            r.waitBlocks (4);
            p->idle (5);
        }
        r.stop();
        p->release();
        ctx.out.row ("rt: Live switch", judge (r.counts()),
                     countsText (r.counts(), r.blocksDone()) + " with 10 switches" + whose);
    }
}

//==============================================================================
// 11. Editor
void checkEditor (Context& ctx)
{
    auto p = ctx.load ("editor");
    if (p == nullptr)
        return;
    if (const auto why = p->editorUnavailable(); why.isNotEmpty())
    {
        ctx.out.row ("editor: open, run, resize, close", Result::skip, why);
        return;
    }
    if (! p->prepare (p->defaultLayout(), 48000.0, 512))
    {
        ctx.out.row ("editor: open, run, resize, close", Result::fail, "refused to prepare");
        return;
    }

    const int cycles = 10;
    const int runMs = ctx.options.quick ? 300 : 1000;
    int64_t heapAfterWarmUp = 0, heapEnd = 0, lastHeap = 0, largestStep = 0;
    bool resizable = false, opened = true;
    {
        Renderer r (*p, 512, false, false, ctx.options.seed + 13);
        for (int k = 0; k < cycles && opened; ++k)
        {
            ctx.out.at ("cycle " + juce::String (k + 1));
            opened = p->openEditor();
            if (! opened)
                break;
            p->idle (runMs);
            if (p->resizeEditor (0.8f))
            {
                resizable = true;
                p->idle (50);
                p->resizeEditor (1.25f);
                p->idle (50);
            }
            p->closeEditor();
            p->idle (20);
            const auto heap = rt::liveBytes();
            if (k >= 2)
                largestStep = std::max (largestStep, heap - lastHeap);
            lastHeap = heap;
            if (k == 1)
                heapAfterWarmUp = heap;
        }
        r.stop();
        if (r.firstBadTag() != Renderer::kNone)
            opened = false;
        heapEnd = rt::liveBytes();
    }
    p->release();
    if (! opened)
    {
        ctx.out.row ("editor: open, run, resize, close", Result::fail, "no editor, or non-finite audio while it ran");
        return;
    }
    ctx.out.row ("editor: open, run, resize, close", Result::pass,
                 juce::String (cycles) + " cycles of " + juce::String (runMs) + " ms with audio"
                     + (resizable ? ", resized each time" : ", not resizable"));

    // Heap still held after eight more cycles than after the first two. A
    // leak grows with every cycle; a cache that fills once (glyphs first drawn
    // when the audio moves a readout) grows in one cycle, which is left out.
    constexpr int64_t kLeakBound = 64 * 1024;
    const auto growth = heapEnd - heapAfterWarmUp - std::max<int64_t> (0, largestStep);
    ctx.out.row ("editor: no leak", growth <= kLeakBound ? Result::pass : Result::fail,
                 "heap " + juce::String (growth >= 0 ? "+" : "-")
                     + (std::abs (growth) < 1024 ? juce::String (std::abs (growth)) + " bytes"
                                                 : juce::String ((double) std::abs (growth) / 1024.0, 1) + " KiB")
                     + " over "
                     + juce::String (cycles - 2) + " cycles, its largest step left out (limit " + juce::String ((int) (kLeakBound / 1024)) + " KiB)");
}
} // namespace vv

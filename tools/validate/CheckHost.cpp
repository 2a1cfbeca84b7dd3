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
            if (std::abs (out.getSample (c, i)) > best)
            {
                best = std::abs (out.getSample (c, i));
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
    juce::StringArray problems, steps;
    if (! prepareInMode (*p, { "Studio", 0.0f, 0.0f }, layout, 48000.0, 512))
    {
        ctx.out.row ("latency: after a Live switch", Result::fail, "refused to prepare");
        return;
    }
    const int studio = settledLatency (*p);
    for (auto [name, value, want] : { std::tuple { "Live", 1.0f, 0 }, { "Studio", 0.0f, studio } })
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
                     + "Studio " + juce::String (studio) + " > " + steps.joinIntoString (" > "));
}

//==============================================================================
// 9. Real-time safety of the render thread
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
        Renderer r (*p, 512, true, true, ctx.options.seed + 9);
        r.waitBlocks (kBlocks);
        r.stop();
        steady += r.counts();
        steadyBlocks += r.blocksDone();
    }

    // JUCE's VST3 and LV2 hosts and clients allocate and lock around every
    // block on their own; the processor's code is judged through the component
    // layer, which adds nothing.
    if (p->format() != Format::component)
    {
        p->release();
        ctx.out.row ("rt: steady", Result::info,
                     countsText (steady, steadyBlocks) + ", JUCE's " + formatName (p->format())
                         + " host and client included; judged in the Component format");
        return;
    }
    ctx.out.row ("rt: steady", clean (steady) ? Result::pass : Result::fail, countsText (steady, steadyBlocks));

    // Parameters changing while audio runs (all but the Live switch).
    {
        p->prepare (layout, 48000.0, 512);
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
        ctx.out.row ("rt: parameter changes", clean (r.counts()) ? Result::pass : Result::fail,
                     countsText (r.counts(), r.blocksDone()));
    }

    if (live < 0)
    {
        ctx.out.row ("rt: Live switch", Result::skip, "no Live switch");
        p->release();
        return;
    }
    {
        prepareInMode (*p, { "Studio", 0.0f, 0.0f }, layout, 48000.0, 512);
        Renderer r (*p, 512, true, true, ctx.options.seed + 12);
        for (int k = 0; k < 10; ++k)
        {
            p->setParam (live, (k % 2) == 0 ? 1.0f : 0.0f);
            r.waitBlocks (4);
            p->idle (5);
        }
        r.stop();
        p->release();
        ctx.out.row ("rt: Live switch", clean (r.counts()) ? Result::pass : Result::fail,
                     countsText (r.counts(), r.blocksDone()) + " with 10 switches");
    }
}

//==============================================================================
// 10. Editor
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
    int64_t heapAfterWarmUp = 0, heapEnd = 0;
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
            if (k == 1)
                heapAfterWarmUp = rt::liveBytes();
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

    // Heap still held after eight more cycles than after the first two.
    constexpr int64_t kLeakBound = 64 * 1024;
    const auto growth = heapEnd - heapAfterWarmUp;
    ctx.out.row ("editor: no leak", growth <= kLeakBound ? Result::pass : Result::fail,
                 "heap " + juce::String (growth >= 0 ? "+" : "-")
                     + (std::abs (growth) < 1024 ? juce::String (std::abs (growth)) + " bytes"
                                                 : juce::String ((double) std::abs (growth) / 1024.0, 1) + " KiB")
                     + " over "
                     + juce::String (cycles - 2) + " cycles (limit " + juce::String ((int) (kLeakBound / 1024)) + " KiB)");
}
} // namespace vv

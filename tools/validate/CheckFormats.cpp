#include "Checks.h"
#include "Harness.h"

#include <cmath>

namespace vv
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr float kTolerance = 1.0e-4f;  // absolute (-80 dBFS), on output of -6 dBFS noise

struct Setting
{
    const char* name;
    bool random;
};

juce::String diffText (float d)
{
    return d == 0.0f ? juce::String ("0 (bit-identical)") : juce::String (d);
}

// The largest difference between two renders of the same length and layout.
float worstDifference (const Buffer& a, const Buffer& b, int& where)
{
    float worst = 0.0f;
    where = -1;
    const int channels = std::min (a.getNumChannels(), b.getNumChannels());
    const int length = std::min (a.getNumSamples(), b.getNumSamples());
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float x = a.getSample (c, i), y = b.getSample (c, i);
            const float d = (std::isfinite (x) && std::isfinite (y)) ? std::abs (x - y)
                                                                     : (x == y ? 0.0f : INFINITY);
            if (d > worst)
            {
                worst = d;
                where = i;
            }
        }
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        worst = INFINITY;
    return worst;
}
} // namespace

// The same input and the same parameter values give the same output in every
// format: the values travel as the plug-in's own state blob, which every
// format restores alike, so no format's value mapping enters the comparison.
void checkFormats (Context& ctx)
{
    const juce::String check = "formats: same output";
    if (ctx.siblings.empty())
    {
        ctx.out.row (check, Result::skip, "no other format of this plug-in was built");
        return;
    }
    auto p = ctx.load (check);
    if (p == nullptr)
        return;

    juce::Random noiseRandom ((juce::int64) ctx.options.seed + 11);
    juce::StringArray problems;
    float worst = 0.0f;
    int runs = 0;

    for (const auto& other : ctx.siblings)
    {
        juce::String error;
        auto q = loadPlugin (other, error);
        if (q == nullptr)
        {
            problems.add ("could not load the " + formatName (other.format) + " bundle: " + error);
            continue;
        }

        // Stereo and mono, where both formats take them.
        std::vector<Layout> layouts;
        for (const Layout l : { Layout { 2, 2, 0 }, Layout { 1, 1, 0 } })
            if (p->supportsLayout (l) && q->supportsLayout (l))
                layouts.push_back (l);
        if (layouts.empty())
            problems.add ("no main layout that both " + formatName (p->format()) + " and "
                          + formatName (other.format) + " accept");

        for (const auto& layout : layouts)
        {
            for (const Setting setting : { Setting { "defaults", false }, Setting { "random", true } })
            {
                for (const auto& mode : modesOf (*p))
                {
                    const auto where = formatName (other.format) + " " + layout.toString() + " " + setting.name
                                       + (mode.live >= 0 ? " " + mode.name : "");
                    ctx.out.at (where);

                    // Fresh instances, the values set in the first and carried
                    // to the second as its state.
                    juce::String loadError;
                    auto a = loadPlugin (ctx.bundle, loadError);
                    auto b = loadPlugin (other, loadError);
                    if (a == nullptr || b == nullptr || ! a->prepare (layout, kRate, kBlock)
                        || ! b->prepare (layout, kRate, kBlock))
                    {
                        problems.add (where + ": could not load and prepare " + loadError);
                        continue;
                    }
                    if (setting.random)
                    {
                        juce::Random random ((juce::int64) ctx.options.seed * 7919 + 3);
                        randomiseParams (*a, random);
                    }
                    if (mode.live >= 0)
                        a->setParam (liveParam (*a), mode.live);
                    if (mode.phase >= 0 && phaseParam (*a) >= 0)
                        a->setParam (phaseParam (*a), mode.phase);
                    sync (*a);
                    const auto blob = a->saveRaw();
                    b->restoreRaw (blob.getData(), blob.getSize());
                    sync (*b);

                    // Both run, then are prepared again, as a host does when it
                    // restarts playback: some formats' hosts build a new
                    // instance there, the others keep it; both must sound
                    // alike. The state reaches an LV2 instance only after its
                    // prepare, so a short silence lets restored values settle.
                    const auto warm = makeNoise (layout.in, seconds (*a, 0.1), kNoiseLevel, noiseRandom);
                    renderFixed (*a, warm, kBlock);
                    renderFixed (*b, warm, kBlock);
                    a->prepare (layout, kRate, kBlock);
                    b->prepare (layout, kRate, kBlock);
                    // Filters designed off the render thread (a linear-phase
                    // mode) get the time to arrive: a block lets each see its
                    // values, then the designer runs before the audio goes on.
                    if (mode.phase > 0.0f)
                    {
                        const auto first = makeSilence (layout.in, kBlock);
                        renderFixed (*a, first, kBlock);
                        renderFixed (*b, first, kBlock);
                        a->idle (300);
                        b->idle (300);
                    }
                    const auto settle = makeSilence (layout.in, setting.random ? seconds (*a, 0.5) : 0);
                    const auto noise = makeNoise (layout.in, seconds (*a, 0.5), kNoiseLevel, noiseRandom);
                    const auto input = concat ({ &settle, &noise });
                    const auto outA = renderFixed (*a, input, kBlock);
                    const auto outB = renderFixed (*b, input, kBlock);
                    // Latency reports travel through the message thread and, in
                    // LV2, a block.
                    a->idle (30);
                    b->idle (30);
                    sync (*a);
                    sync (*b);
                    ++runs;
                    if (a->latency() != b->latency())
                    {
                        problems.add (where + ": latency " + juce::String (a->latency()) + " against "
                                      + juce::String (b->latency()));
                        continue;
                    }
                    int at = -1;
                    const float d = worstDifference (outA, outB, at);
                    if (d > worst)
                        worst = d;
                    if (! (d <= kTolerance))
                        problems.add (where + ": differs by " + diffText (d) + " at sample " + juce::String (at));
                }
            }
        }
        q->release();
    }
    p->release();

    ctx.out.row (check, problems.isEmpty() ? Result::pass : Result::fail,
                 problems.isEmpty() ? juce::String (runs) + " runs, largest difference " + dbText (worst)
                                          + " (limit " + dbText (kTolerance) + ")"
                                    : problems.joinIntoString ("; "));
}
} // namespace vv

/*
 * Gives the checks their common tools: test signals, block-wise rendering, level measurements,
 * parameter helpers and a background render thread. Signals are made as whole buffers, cut into
 * blocks by Blocks and passed through the plug-in by render, and the result goes to stats or rms.
 * Parameter changes may reach the plug-in only at a later block, so helpers such as prepareInMode
 * set a value, call sync and then prepare again. Renderer does the same block loop on its own
 * thread and reports back through atomics.
 */
#include "Harness.h"

#include <cmath>

namespace vv
{
// The floor of 1e-12 turns digital silence into -240 dB where the logarithm of zero would give
// minus infinity.
double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-12)); }

juce::String dbText (double x) { return juce::String (toDb (x), 1) + " dBFS"; }

juce::String rateText (double rate)
{
    // Whole kilohertz values are shown without decimals, others with two: 44100 becomes 44.10 kHz.
    return juce::String (rate / 1000.0, std::fmod (rate, 1000.0) == 0.0 ? 0 : 2) + " kHz";
}

juce::String fmtCount (uint64_t n, const char* what)
{
    return juce::String ((juce::int64) n) + " " + what;
}

//==============================================================================
Buffer makeNoise (int channels, int samples, float level, juce::Random& random)
{
    Buffer b (channels, samples);
    // Channels are filled one after the other from one generator, so they differ from each other,
    // and the same seed and shape give the same noise again. The factor maps 0 to 1 onto -level to
    // level.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

Buffer makeSilence (int channels, int samples)
{
    Buffer b (channels, samples);
    b.clear();
    return b;
}

Buffer concat (std::initializer_list<const Buffer*> parts)
{
    int total = 0;
    for (auto* p : parts)
        total += p->getNumSamples();
    // The first part sets the channel count, so the list must not be empty and no later part may
    // have fewer channels.
    Buffer b ((*parts.begin())->getNumChannels(), total);
    int at = 0;
    for (auto* p : parts)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.copyFrom (c, at, *p, c, 0, p->getNumSamples());
        at += p->getNumSamples();
    }
    return b;
}

int Blocks::next()
{
    if (fixed > 0)
        return fixed;
    // The draw is uniform in the logarithm. With a maximum of 1023, a draw of 0.55 gives 1024 to
    // the power 0.55, about 45.3, so 45 samples. Truncation keeps the result from 1 to the
    // maximum, and the limit catches rounding at the ends.
    const double x = random.nextDouble() * std::log ((double) max + 1.0);
    return juce::jlimit (1, max, (int) std::exp (x));
}

juce::String Blocks::describe() const
{
    return fixed > 0 ? juce::String (fixed) : "random<=" + juce::String (max);
}

Buffer render (Plugin& p, const Buffer& input, Blocks& blocks, const Buffer* side)
{
    const auto& l = p.layout();
    Buffer output (l.out, input.getNumSamples());
    output.clear();
    // The layout may not have more than kMaxChannels channels in any direction, since these arrays
    // are indexed by channel.
    const float* in[kMaxChannels] {};
    const float* sc[kMaxChannels] {};
    float* out[kMaxChannels] {};

    for (int at = 0; at < input.getNumSamples();)
    {
        // The last block is cut to what is left: 1000 samples in blocks of 512 run as 512 and 488.
        const int n = std::min ({ blocks.next(), p.maxBlock(), input.getNumSamples() - at });
        // A signal with fewer channels than the layout repeats its last one, so mono noise feeds
        // both sides of a stereo input.
        for (int c = 0; c < l.in; ++c)
            in[c] = input.getReadPointer (std::min (c, input.getNumChannels() - 1), at);
        for (int c = 0; c < l.out; ++c)
            out[c] = output.getWritePointer (c, at);
        // The side signal is read at the same offset as the input and must be at least as long.
        if (side != nullptr)
            for (int c = 0; c < l.side; ++c)
                sc[c] = side->getReadPointer (std::min (c, side->getNumChannels() - 1), at);
        p.process (in, side != nullptr ? sc : nullptr, out, n);
        at += n;
    }
    return output;
}

Buffer renderFixed (Plugin& p, const Buffer& input, int blockSize)
{
    Blocks b (blockSize > 0 ? blockSize : p.maxBlock());
    return render (p, input, b);
}

int seconds (const Plugin& p, double s) { return (int) std::lround (s * p.sampleRate()); }

void sync (Plugin& p)
{
    // Each round is two blocks of 64 samples, or of the maximum block where that is smaller,
    // followed by a dispatch. The second round carries into a block what the first dispatch set
    // off.
    const auto quiet = makeSilence (p.layout().in, std::min (64, p.maxBlock()) * 2);
    renderFixed (p, quiet, std::min (64, p.maxBlock()));
    p.idle (0);
    renderFixed (p, quiet, std::min (64, p.maxBlock()));
    p.idle (0);
}

Stats stats (const Buffer& b, int start, int end)
{
    if (end < 0)
        end = b.getNumSamples();
    Stats s;
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        const float* x = b.getReadPointer (c);
        for (int i = start; i < end; ++i)
        {
            // Such samples are only counted: letting them into the peak would spoil it for the
            // rest of the buffer. Positions are buffer indices, the latest over all channels.
            if (! std::isfinite (x[i]))
            {
                ++s.nonFinite;
                s.lastNonFinite = std::max (s.lastNonFinite, i);
                continue;
            }
            const float a = std::abs (x[i]);
            s.peak = std::max (s.peak, a);
            if (a > kSilence)
                s.lastLoud = std::max (s.lastLoud, i);
        }
    }
    return s;
}

double rms (const Buffer& b, int start, int end)
{
    double sum = 0.0;
    int n = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = start; i < end; ++i, ++n)
            if (std::isfinite (b.getSample (c, i)))
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

//==============================================================================
int liveParam (const Plugin& p)
{
    // The first match wins. A continuous parameter whose name starts with "Live" is passed over,
    // since it cannot be a switch.
    for (int i = 0; i < p.numParams(); ++i)
        if (p.param (i).isDiscrete() && p.param (i).name.startsWithIgnoreCase ("Live"))
            return i;
    return -1;
}

LiveKind liveKind (Plugin& p)
{
    const int live = liveParam (p);
    if (live < 0)
        return LiveKind::none;
    // Asks for the text of the off position without moving the parameter.
    return p.paramText (live, 0.0f).trim().equalsIgnoreCase ("Studio") ? LiveKind::studio : LiveKind::freeze;
}

int phaseParam (const Plugin& p)
{
    for (int i = 0; i < p.numParams(); ++i)
        if (p.param (i).isDiscrete() && p.param (i).name.equalsIgnoreCase ("Phase Mode"))
            return i;
    return -1;
}

std::vector<Mode> modesOf (Plugin& p)
{
    switch (liveKind (p))
    {
        case LiveKind::none: return { { "default", -1.0f } };
        case LiveKind::freeze: return { { "Frozen", 0.0f }, { "Live", 1.0f } };
        case LiveKind::studio: break;
    }
    // The phase selector adds a mode only to the Studio kind. Studio and Live then both pin it to
    // 0, so a linear setting from an earlier mode does not linger.
    if (phaseParam (p) >= 0)
        return { { "Studio", 0.0f, 0.0f }, { "Live", 1.0f, 0.0f }, { "Studio linear", 0.0f, 1.0f } };
    return { { "Studio", 0.0f }, { "Live", 1.0f } };
}

bool prepareInMode (Plugin& p, const Mode& mode, const Layout& l, double rate, int maxBlock)
{
    // The switch needs running blocks to take effect, so the plug-in is first prepared with room
    // for at least 64 samples, set and synced. The final prepare then starts with the mode in
    // place and the caller's block size.
    if (mode.live >= 0.0f || mode.phase >= 0.0f)
    {
        if (! p.prepare (l, rate, std::max (64, maxBlock)))
            return false;
        if (mode.live >= 0.0f)
            p.setParam (liveParam (p), mode.live);
        if (mode.phase >= 0.0f && phaseParam (p) >= 0)
            p.setParam (phaseParam (p), mode.phase);
        sync (p);
    }
    return p.prepare (l, rate, maxBlock);
}

std::vector<float> allParams (Plugin& p)
{
    std::vector<float> v;
    for (int i = 0; i < p.numParams(); ++i)
        v.push_back (p.getParam (i));
    return v;
}

namespace
{
// Never below 2, because the callers divide by one less than this.
int stepsOf (const ParamInfo& info) { return info.isBool ? 2 : std::max (2, info.numSteps); }
} // namespace

float snapped (const ParamInfo& info, float v)
{
    if (! info.isDiscrete())
        return v;
    const int n = stepsOf (info);
    // With four steps, 0.4 becomes round (1.2) / 3 = 0.333.
    return (float) std::round (v * (float) (n - 1)) / (float) (n - 1);
}

float otherValue (const ParamInfo& info, float v)
{
    // Half a range away, wrapping round: 0.8 becomes 0.3. For steps the same is done on whole
    // numbers: with four, step 1 moves to step 3, which is 1.0.
    if (! info.isDiscrete())
        return std::fmod (v + 0.5f, 1.0f);
    const int n = stepsOf (info);
    const int k = (int) std::round (v * (float) (n - 1));
    return (float) ((k + n / 2) % n) / (float) (n - 1);
}

void randomiseParams (Plugin& p, juce::Random& random)
{
    for (int i = 0; i < p.numParams(); ++i)
        p.setParam (i, snapped (p.param (i), random.nextFloat()));
}

//==============================================================================
Renderer::Renderer (Plugin& plugin, int blockSize, bool randomSizes, bool count, juce::uint32 seed)
    : p (plugin), blocks (randomSizes ? Blocks (std::min (blockSize, plugin.maxBlock()), seed)
                                      : Blocks (std::min (blockSize, plugin.maxBlock()))),
      counting (count)
{
    juce::Random random ((juce::int64) seed);
    // Wide enough for the main input or the sidechain, whichever has more channels, since run
    // reads both from this buffer.
    noise = makeNoise (std::max (p.layout().in, p.layout().side), kNoiseLength, kNoiseLevel, random);
    output.setSize (std::max (1, p.layout().out), p.maxBlock());
    // Started last, because run uses the buffers at once. The plug-in must already be prepared and
    // must outlive this object.
    thread = std::thread ([this] { run(); });
}

// The thread uses the members, so it has to end before they are destroyed.
Renderer::~Renderer() { stop(); }

// Lets the current block finish and may be called more than once. Only after the join is it right
// to read the counts, which are not atomic.
void Renderer::stop()
{
    running.store (false);
    if (thread.joinable())
        thread.join();
}

void Renderer::waitBlocks (int n)
{
    // Gives up after five seconds without saying so; compare blocksDone to tell whether the blocks
    // were really processed.
    const auto target = done.load() + (uint64_t) n;
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (done.load() < target && juce::Time::getMillisecondCounter() < end)
        std::this_thread::yield();
}

void Renderer::run()
{
    const auto& l = p.layout();
    const float* in[kMaxChannels] {};
    const float* sc[kMaxChannels] {};
    float* out[kMaxChannels] {};
    int at = 0;
    while (running.load())
    {
        const int n = std::min (blocks.next(), p.maxBlock());
        // A block that would pass the end of the noise starts again at 0, so the loop never reads
        // beyond the buffer as long as a block fits into it.
        if (at + n > kNoiseLength)
            at = 0;
        for (int c = 0; c < l.in; ++c)
            in[c] = noise.getReadPointer (c, at);
        for (int c = 0; c < l.side; ++c)
            sc[c] = noise.getReadPointer (c, at);
        for (int c = 0; c < l.out; ++c)
            out[c] = output.getWritePointer (c);
        // The probe encloses the process call alone, so the loop's own work stays out of the
        // counts.
        if (counting)
            rt::beginCall();
        p.process (in, l.side > 0 ? sc : nullptr, out, n);
        if (counting)
            totals += rt::endCall();

        for (int c = 0; c < l.out; ++c)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (out[c][i]))
                {
                    // The exchange succeeds only while the value is still kNone, so the tag of the
                    // first bad sample is kept and later ones change nothing.
                    int expected = kNone;
                    badTag.compare_exchange_strong (expected, tag.load());
                }
        at += n;
        // Raised after the check, so once waitBlocks has seen a block counted, its bad output is
        // already recorded.
        done.fetch_add (1);
    }
}
} // namespace vv

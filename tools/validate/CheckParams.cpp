/*
 * Tests a plug-in's parameters and saved state as a host would use them: values set while audio
 * runs, slow ramps searched for steps in the output, and state blobs, good and broken, restored.
 * Each check loads its own instance, gives up if it gets null, prepares the plug-in and reports
 * its findings as rows on ctx.out. The state check saves one blob from randomised parameters and
 * bases its later tests on it: the fuzzed blobs, the copies with edited values and the restores
 * into the other formats. Random draws are seeded from the options, so the same seed repeats them.
 */
#include "Checks.h"

#include "Harness.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <thread>

namespace vv
{
namespace
{
// A value text that shows a NaN, an infinity or an integer that overflowed.
bool isBadText (const juce::String& text)
{
    // The words must stand between non-letters, in either case: "-inf dB" matches, while
    // "Resonance", which contains "nan", does not.
    const std::regex word ("(^|[^a-z])(nan|inf|infinity)([^a-z]|$)", std::regex::icase);
    // These are the digits of 2^63 and 2^31. They are searched without a sign, so "-2147483648",
    // the lowest 32-bit integer, is found as well.
    return std::regex_search (text.toStdString(), word) || text.contains ("9223372036854775808")
           || text.contains ("2147483648");
}
} // namespace

//==============================================================================
// 5. Parameters while audio runs
void checkParams (Context& ctx)
{
    auto p = ctx.load ("params: min, max, default, random");
    if (p == nullptr)
        return;
    if (! p->prepare (p->defaultLayout(), 48000.0, 64))
    {
        ctx.out.row ("params: min, max, default, random", Result::fail, "refused to prepare");
        return;
    }
    constexpr int kRandomValues = 20;
    // The offset differs from the one in checkState, so the two checks do not start from the same
    // random sequence.
    juce::Random random ((juce::int64) ctx.options.seed + 5);
    juce::StringArray emptyTexts, badTexts;
    juce::String badAt;
    int values = 0;

    struct Setting
    {
        int param;
        float value;
    };
    // Every value set so far, in order. An entry's index is the tag the renderer carries while
    // that value is in force, which is how bad output is traced back to a setting.
    std::vector<Setting> settings;

    {
        Renderer renderer (*p, 64, false, false, ctx.options.seed);
        for (int i = 0; i < p->numParams(); ++i)
        {
            // Both ends of the range, the default and 20 random values make 23 per parameter. A
            // default of 0 or 1 is simply tried twice.
            std::vector<float> list { 0.0f, 1.0f, p->param (i).defaultValue };
            for (int k = 0; k < kRandomValues; ++k)
                list.push_back (random.nextFloat());
            for (float v : list)
            {
                // The tag is the index the next push_back fills. It has to be stored before
                // setParam: stored later, a bad block right after the change would be blamed on
                // the previous setting.
                renderer.tag.store ((int) settings.size());
                settings.push_back ({ i, v });
                ctx.out.at ("'" + p->param (i).name + "' at " + juce::String (v, 4));
                p->setParam (i, v);
                // The text is asked for the value v that was requested, not for one read back from
                // the plug-in. A parameter's name is listed once however many of its texts are
                // empty.
                if (p->paramText (i, v).trim().isEmpty())
                    emptyTexts.addIfNotAlreadyThere (p->param (i).name);
                if (isBadText (p->paramText (i, v)))
                    badTexts.addIfNotAlreadyThere (p->param (i).name + " \"" + p->paramText (i, v) + "\"");
                // Gives the audio time to run with this value before the next one replaces it;
                // otherwise values could follow each other without being heard.
                renderer.waitBlocks (2);
                p->idle (0);
                ++values;
            }
            // Back to the default, so that the next parameter is tried with this one out of the
            // way. The tag is unchanged here, so bad output during this wait still counts for the
            // last value set.
            p->setParam (i, p->param (i).defaultValue);
            renderer.waitBlocks (2);
            // A host may ask for the text of any value. (LV2 has no such
            // question: JUCE's LV2 host prints the number itself.)
            if (p->format() != Format::lv2)
                for (const float v : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity() })
                    if (isBadText (p->paramText (i, v)))
                        badTexts.addIfNotAlreadyThere (p->param (i).name + " \"" + p->paramText (i, v) + "\"");
        }
        // The renderer is stopped before its result is read, and the plug-in is released only
        // after the renderer's scope has ended.
        renderer.stop();
        if (const int bad = renderer.firstBadTag(); bad != Renderer::kNone)
        {
            // A tag outside the list belongs to no setting, so the bad output came before the
            // first one was made. The bounds test also keeps such a tag from indexing the vector.
            badAt = bad >= 0 && bad < (int) settings.size()
                        ? "'" + p->param (settings[(size_t) bad].param).name + "' at "
                              + p->paramText (settings[(size_t) bad].param, settings[(size_t) bad].value)
                        : juce::String ("before any change");
        }
    }
    p->release();

    ctx.out.row ("params: min, max, default, random", badAt.isEmpty() ? Result::pass : Result::fail,
                 badAt.isEmpty() ? juce::String (values) + " values set while audio ran, output finite"
                                 : "non-finite output after setting " + badAt);
    // If there are both empty and bad texts, the row names only the empty ones.
    ctx.out.row ("params: value texts", emptyTexts.isEmpty() && badTexts.isEmpty() ? Result::pass : Result::fail,
                 ! emptyTexts.isEmpty() ? "empty text in " + emptyTexts.joinIntoString (", ")
                 : ! badTexts.isEmpty() ? "NaN, infinity or an overflowed integer in " + badTexts.joinIntoString (", ")
                                        : juce::String (values) + " texts, none empty; no NaN, infinity or overflowed "
                                                                  "integer, also for non-finite values");
}

//==============================================================================
// 6. Automation ramps
void checkAutomation (Context& ctx)
{
    auto p = ctx.load ("automation");
    if (p == nullptr)
        return;

    constexpr double rate = 48000.0;
    constexpr float dc = 0.25f;
    // The models glide a parameter's target with a 20 ms one-pole at a
    // control rate of up to 32 samples: a sudden change of the whole range R
    // gets through at most as R times this in one step.
    const double smoothing = 1.0 - std::exp (-32.0 / (0.02 * rate));
    // Filters redesigned along the way may leave small transients.
    const float floorJump = 0.01f * dc;
    // A step is also the block length: the parameter is set once before each process call, so the
    // full run processes single samples and the quick one blocks of 4.
    const int step = ctx.options.quick ? 4 : 1;  // samples between automation points
    const double settleSeconds = ctx.options.quick ? 0.1 : 0.5;
    const double rampSeconds = 1.0;
    const auto layout = p->defaultLayout();

    // 512 samples match the block size given to prepare. The input stays constant throughout, so
    // movement in the output comes from the plug-in and not from the signal.
    Buffer in (layout.in, 512), out (layout.out, 512);
    for (int c = 0; c < layout.in; ++c)
        juce::FloatVectorOperations::fill (in.getWritePointer (c), dc, 512);
    const float* inPtr[kMaxChannels] {};
    float* outPtr[kMaxChannels] {};
    for (int c = 0; c < layout.in; ++c)
        inPtr[c] = in.getReadPointer (c);
    for (int c = 0; c < layout.out; ++c)
        outPtr[c] = out.getWritePointer (c);

    int ramped = 0;
    for (int i = 0; i < p->numParams(); ++i)
    {
        const auto& info = p->param (i);
        // A discrete parameter has no values in between to glide through, so the bound for a
        // smooth ramp does not apply to it.
        if (info.isDiscrete())
            continue;
        ++ramped;
        const auto check = "automation: " + info.name;
        ctx.out.at (info.name);
        // Prepared anew for each parameter. A refusal fails this parameter's row only and the loop
        // goes on with the next.
        if (! p->prepare (layout, rate, 512))
        {
            ctx.out.row (check, Result::fail, "refused to prepare");
            continue;
        }
        p->setParam (i, 0.0f);
        sync (*p);
        // Lets the output come to rest at value 0. Without it, the tail of the change from the
        // default down to 0 would be measured as part of the ramp.
        for (int k = 0; k < seconds (*p, settleSeconds) / 512; ++k)
            p->process (inPtr, nullptr, outPtr, 512);

        std::vector<float> last (layout.out);
        // The last sample of the final settling block. The first ramp sample is compared with it,
        // so a jump right at the start of the ramp is seen too.
        for (int c = 0; c < layout.out; ++c)
            last[(size_t) c] = out.getSample (c, 511);
        // lo starts above hi, and the first finite sample sets both. If they are still crossed at
        // the end, there was no finite sample and the range is taken as 0.
        float jump = 0.0f, lo = std::numeric_limits<float>::max(), hi = -lo;
        int jumpAt = 0;
        bool finite = true;
        const int rampLength = seconds (*p, rampSeconds);
        // The tail, a tenth of the ramp, holds the parameter at 1 so that the end of the glide is
        // measured as well.
        const int total = rampLength + seconds (*p, rampSeconds / 10);
        for (int k = 0; k < total; k += step)
        {
            const int n = std::min (step, total - k);
            // Reaches 1 at k = rampLength - 1, and min holds it there. With rampLength 48000 and
            // steps of 4, k = 47996 gives 0.99994 and k = 48000 is cut to 1.
            p->setParam (i, std::min (1.0f, (float) k / (float) (rampLength - 1)));
            p->process (inPtr, nullptr, outPtr, n);
            for (int c = 0; c < layout.out; ++c)
            {
                for (int s = 0; s < n; ++s)
                {
                    const float y = out.getSample (c, s);
                    // A non-finite sample fails the check but must not get into last: each
                    // difference from a NaN is NaN, which never compares as greater, so a
                    // following jump would be missed. The next finite sample is compared with the
                    // last finite one.
                    if (! std::isfinite (y))
                    {
                        finite = false;
                        continue;
                    }
                    const float d = std::abs (y - last[(size_t) c]);
                    if (d > jump)
                    {
                        jump = d;
                        // Each process call writes from index 0 of the buffer, so k + s is the
                        // position since the start of the ramp.
                        jumpAt = k + s;
                    }
                    last[(size_t) c] = y;
                    lo = std::min (lo, y);
                    hi = std::max (hi, y);
                }
            }
        }
        p->setParam (i, info.defaultValue);
        sync (*p);

        const float range = hi >= lo ? hi - lo : 0.0f;
        // The allowed step follows the output's own swing. The smoothing factor is 1 - exp(-32 /
        // 960), about 0.0328, and floorJump is 0.0025, so an output that moves by 0.25 may step by
        // about 0.0107.
        const float bound = (float) (range * smoothing) + floorJump;
        const bool ok = finite && jump <= bound;
        ctx.out.row (check, ok ? Result::pass : Result::fail,
                     (finite ? juce::String() : juce::String ("non-finite output; "))
                         + (jump > 0.0f ? "jump " + dbText (jump) + " at " + juce::String ((double) jumpAt / rate * 1000.0, 1) + " ms"
                                        : juce::String ("output unchanged"))
                         + " (bound " + dbText (bound) + ")");
    }
    p->release();
    // Leaves a row even when each parameter was skipped as discrete.
    if (ramped == 0)
        ctx.out.row ("automation", Result::skip, "no continuous parameters");
}

//==============================================================================
// 7. State
namespace
{
// The rule every plug-in of the suite restores by: at least 9 bytes, the
// "VC2!" marker, a positive length, XML that parses, a root named after the
// state type (without regard to case).
bool isValidState (const void* data, size_t size, const juce::String& stateType)
{
    // The upper limit guards the cast to int below: a larger size would turn negative.
    if (size < 9 || size > 0x7fffffff)
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (stateType);
}

juce::String stateTypeOf (const juce::MemoryBlock& blob)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    return xml != nullptr ? xml->getTagName() : juce::String();
}

// The first parameter whose value differs between two blobs' XML, for a report.
juce::String firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Children are matched by id, not by position, and their values are compared as text, so "0.5"
    // and "0.50" count as different. The loop walks only a's children; an element found only in b
    // ends up under the last message.
    auto xa = juce::AudioProcessor::getXmlFromBinary (a.getData(), (int) a.getSize());
    auto xb = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
    if (xa == nullptr || xb == nullptr)
        return xa == nullptr ? "the first blob does not parse" : "the second blob does not parse";
    for (auto* e : xa->getChildIterator())
    {
        const auto id = e->getStringAttribute ("id");
        auto* other = xb->getChildByAttribute ("id", id);
        if (other == nullptr)
            return "'" + id + "' missing";
        if (other->getStringAttribute ("value") != e->getStringAttribute ("value"))
            return "'" + id + "' " + e->getStringAttribute ("value") + " became " + other->getStringAttribute ("value");
    }
    return "same values, different bytes";
}

void restoreBlobRaw (Plugin& p, const juce::MemoryBlock& b)
{
    p.restoreRaw (b.getData(), b.getSize());
    sync (p);
}

void setLengthWord (juce::MemoryBlock& b, juce::uint32 length)
{
    // The envelope is a 4-byte marker, a 4-byte little-endian text length, the text and a closing
    // zero byte. A blob too short to hold the length word is left as it is.
    const auto word = juce::ByteOrder::swapIfBigEndian (length);
    if (b.getSize() >= 8)
        std::memcpy (static_cast<char*> (b.getData()) + 4, &word, 4);
}

// One fuzzed blob of the given kind, made from a valid one.
juce::MemoryBlock fuzzedBlob (int kind, const juce::MemoryBlock& valid, const juce::StringArray& ids,
                              const juce::String& stateType, juce::Random& r)
{
    juce::MemoryBlock b (valid);
    const auto size = (int) valid.getSize();
    // Points into b and goes stale once b is resized, so the case for random bytes fetches the
    // data pointer again after setSize.
    auto* bytes = static_cast<juce::uint8*> (b.getData());
    switch (kind)
    {
        case 0:  // truncated
            // Keeps 0 to size - 1 bytes, so at least one is lost. max keeps the argument of
            // nextInt positive.
            b.setSize ((size_t) r.nextInt (std::max (1, size)));
            break;
        case 1:  // bit flips
            // One to eight flips. Two that hit the same bit cancel out, so a blob of this kind can
            // come out unchanged.
            for (int k = 1 + r.nextInt (8); --k >= 0;)
                bytes[r.nextInt (size)] ^= (juce::uint8) (1 << r.nextInt (8));
            break;
        case 2:  // wrong marker
            // XOR with 1 to 255 is never a no-op, so the marker is wrong every time.
            bytes[r.nextInt (4)] ^= (juce::uint8) (1 + r.nextInt (255));
            break;
        case 3:  // wrong length word
        {
            // The right length is size - 9: the blob without marker, length word and closing zero.
            // The choices are zero, two values that are negative as signed integers, one from 0 to
            // size - 1, one that is 1 to 64 too long, and any 32-bit pattern.
            const juce::uint32 choices[] = { 0u, 0xffffffffu, 0x80000000u, (juce::uint32) r.nextInt (size),
                                             (juce::uint32) (size - 9 + 1 + r.nextInt (64)), (juce::uint32) r.nextInt() };
            setLengthWord (b, choices[r.nextInt (6)]);
            break;
        }
        case 4:  // random XML in the envelope
        {
            // A third of the roots have a foreign name. The others use the state type, half of
            // them in lower case, which isValidState accepts.
            juce::XmlElement root (r.nextInt (3) == 0 ? juce::String ("X" + juce::String (r.nextInt (100)))
                                                      : (r.nextBool() ? stateType : stateType.toLowerCase()));
            for (int k = r.nextInt (12); --k >= 0;)
            {
                auto* e = root.createNewChildElement (r.nextInt (4) == 0 ? "OTHER" : "PARAM");
                if (r.nextInt (5) != 0)
                    e->setAttribute ("id", ids.isEmpty() || r.nextInt (4) == 0 ? juce::String ("zz") + juce::String (r.nextInt (9))
                                                                                : ids[r.nextInt (ids.size())]);
                // Form 4 writes no value at all. The others give a number mostly far outside 0 to
                // 1, text that is no number, a number within 0 to 1, and one too large for a
                // double.
                const int form = r.nextInt (5);
                if (form == 0)
                    e->setAttribute ("value", r.nextDouble() * 2.0e6 - 1.0e6);
                else if (form == 1)
                    e->setAttribute ("value", "abc");
                else if (form == 2)
                    e->setAttribute ("value", r.nextDouble());
                else if (form == 3)
                    e->setAttribute ("value", "1e999");
            }
            b.reset();
            juce::AudioProcessor::copyXmlToBinary (root, b);
            break;
        }
        case 5:  // huge length
            setLengthWord (b, r.nextBool() ? 0x7fffffffu : 0x7ffffff0u);
            break;
        case 6:  // empty
            b.reset();
            break;
        case 7:  // random bytes, sometimes behind the right marker
        {
            const int n = r.nextInt (2 * size + 1);
            b.setSize ((size_t) n);
            for (int k = 0; k < n; ++k)
                static_cast<juce::uint8*> (b.getData())[k] = (juce::uint8) r.nextInt (256);
            if (n >= 4 && r.nextBool())
                std::memcpy (b.getData(), "VC2!", 4);
            break;
        }
        default:  // one character of the text changed
            // Touches only the text: the index runs from 8, behind the header, to size - 2, before
            // the closing zero. The list holds exactly the 10 characters that nextInt(10) can
            // pick.
            if (size > 9)
                bytes[8 + r.nextInt (size - 9)] = (juce::uint8) "<>=\"/ a0.\x01"[r.nextInt (10)];
            break;
    }
    return b;
}

} // namespace

void checkState (Context& ctx)
{
    auto p = ctx.load ("state: save, change, restore");
    if (p == nullptr)
        return;
    if (! p->prepare (p->defaultLayout(), 44100.0, 512))
    {
        ctx.out.row ("state: save, change, restore", Result::fail, "refused to prepare");
        return;
    }
    juce::Random random ((juce::int64) ctx.options.seed + 7);

    // Save, change every parameter, restore; twice, since a host may show the
    // values it set until the plug-in reports its own (snapped) ones back.
    randomiseParams (*p, random);
    sync (*p);
    const auto hostState = p->saveHost();
    const auto raw = p->saveRaw();
    std::vector<float> restored[2];
    // Each round moves the parameters away first, so that the values read afterwards come from the
    // restore and not from what was there before.
    for (auto& values : restored)
    {
        for (int i = 0; i < p->numParams(); ++i)
            p->setParam (i, otherValue (p->param (i), p->getParam (i)));
        sync (*p);
        p->restoreHost (hostState);
        sync (*p);
        values = allParams (*p);
    }
    float worst = 0.0f;
    juce::String worstName;
    for (int i = 0; i < p->numParams(); ++i)
    {
        // Compares the second restore with the first, not with the values originally set, which
        // the plug-in may have snapped.
        const float d = std::abs (restored[1][(size_t) i] - restored[0][(size_t) i]);
        if (d > worst)
        {
            worst = d;
            worstName = p->param (i).name;
        }
    }
    ctx.out.row ("state: save, change, restore", worst <= 1.0e-6f ? Result::pass : Result::fail,
                 worst <= 1.0e-6f ? juce::String (p->numParams()) + " parameters back"
                                  : "'" + worstName + "' differs by " + juce::String (worst, 6)
                                        + " (normalised) between two restores");

    const auto again = p->saveHost();
    const auto rawAgain = p->saveRaw();
    // Both forms must match: the plug-in's raw blob and what the host stores around it. The detail
    // text tells which one differs.
    const bool same = again == hostState && rawAgain == raw;
    ctx.out.row ("state: save again, same bytes", same && raw.getSize() > 0 ? Result::pass : Result::fail,
                 raw.getSize() == 0 ? "no state blob"
                 : same              ? juce::String ((int) raw.getSize()) + "-byte blob, "
                                           + juce::String ((int) hostState.getSize()) + " bytes as the host stores it"
                                     : (rawAgain == raw ? "the format's container differs" : firstDifference (raw, rawAgain)));

    // Fuzzed blobs: nothing but a valid one may change a parameter.
    const auto stateType = stateTypeOf (raw);
    juce::StringArray ids;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (raw.getData(), (int) raw.getSize()))
        for (auto* e : xml->getChildIterator())
            ids.add (e->getStringAttribute ("id"));

    const int count = ctx.options.quick ? 1000 : 10000;
    constexpr int kKinds = 9;
    // In the order of the cases in fuzzedBlob. The loop takes the kind from k % kKinds, so with
    // 10000 blobs each kind comes up at least 1111 times.
    static const char* const kKindNames[kKinds] = { "truncated", "bit-flipped", "wrong marker", "wrong length word",
                                                    "random XML", "huge length", "empty", "random bytes", "edited text" };
    int validCount = 0, changedByInvalid = 0;
    juce::String firstBad;
    double slowest = 0.0;

    // A restore that does not return within this long is a hang.
    constexpr double kHangSeconds = 10.0;
    // The time the running restore began, in milliseconds; 0 means that none is running and the
    // watchdog has nothing to measure.
    std::atomic<double> startedAt { 0.0 };
    std::atomic<bool> watching { true };
    std::atomic<int> current { -1 };
    std::thread watchdog ([&]
    {
        while (watching.load())
        {
            const double t = startedAt.load();
            if (t > 0.0 && juce::Time::getMillisecondCounterHiRes() - t > kHangSeconds * 1000.0)
            {
                const int k = current.load();
                ctx.out.row ("state: fuzzed blobs", Result::hang,
                             "blob " + juce::String (k) + " (" + kKindNames[k % kKinds] + ") did not return in "
                                 + juce::String (kHangSeconds, 0) + " s");
                // A restore that hangs cannot be stopped from this thread, so the process ends
                // here once the row is written. _Exit runs no destructors or exit handlers, which
                // might wait for the stuck call.
                std::_Exit (3);
            }
            juce::Thread::sleep (50);
        }
    });

    for (int k = 0; k < count; ++k)
    {
        const int kind = k % kKinds;
        // Made from the saved blob each time, so damage does not add up from one round to the
        // next.
        const auto blob = fuzzedBlob (kind, raw, ids, stateType, random);
        // Validity is judged on the finished blob, not by its kind: a flipped bit in a digit or a
        // missing closing zero can still leave a state that parses.
        const bool valid = isValidState (blob.getData(), blob.getSize(), stateType);
        validCount += valid ? 1 : 0;
        // Taken anew for each blob, since a valid one before it may have changed the parameters.
        const auto before = allParams (*p);

        // Stored before startedAt, so that the watchdog names the right blob when it sees the
        // time.
        current.store (k);
        if (k % 100 == 0)
            ctx.out.at ("blobs from " + juce::String (k));
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        startedAt.store (t0);
        p->restoreRaw (blob.getData(), blob.getSize());
        // Clears the time at once, so the sync and the comparison below do not count towards a
        // hang.
        startedAt.store (0.0);
        slowest = std::max (slowest, juce::Time::getMillisecondCounterHiRes() - t0);

        // The LV2 client reports restored values to the host at its next block.
        if (p->format() == Format::lv2)
            sync (*p);
        if (! valid && allParams (*p) != before)
        {
            ++changedByInvalid;
            if (firstBad.isEmpty())
                firstBad = "blob " + juce::String (k) + " (" + kKindNames[kind] + ", "
                           + juce::String ((int) blob.getSize()) + " bytes)";
        }
    }
    watching.store (false);
    // The watchdog uses locals of this function by reference and must end before they do.
    // Destroying a thread that was not joined would also terminate the program.
    watchdog.join();

    ctx.out.row ("state: fuzzed blobs", changedByInvalid == 0 ? Result::pass : Result::fail,
                 changedByInvalid == 0
                     ? juce::String (count) + " blobs (" + juce::String (validCount) + " valid), slowest "
                           + juce::String (slowest, 1) + " ms"
                     : juce::String (changedByInvalid) + " invalid blobs changed parameters, first " + firstBad);

    // A PARAM whose value is not a finite number restores as one without a
    // value: its parameter takes the default, the others the saved values;
    // the next save writes numbers only.
    {
        ctx.out.at ("non-finite values in a blob");
        int checked = 0;
        juce::String firstWrong;
        auto xml = juce::AudioProcessor::getXmlFromBinary (raw.getData(), (int) raw.getSize());
        const auto blobOf = [] (const juce::XmlElement& e)
        {
            juce::MemoryBlock b;
            juce::AudioProcessor::copyXmlToBinary (e, b);
            return b;
        };
        const auto restoreBlob = [&] (const juce::MemoryBlock& b)
        {
            p->restoreRaw (b.getData(), b.getSize());
            sync (*p);
            return allParams (*p);
        };
        for (int k = 0; xml != nullptr && k < xml->getNumChildElements() && firstWrong.isEmpty(); ++k)
        {
            juce::XmlElement without (*xml);
            without.getChildElement (k)->removeAttribute ("value");
            // The reference: the same state with this element's value removed. Each bad value has
            // to lead to exactly these parameters.
            const auto expected = restoreBlob (blobOf (without));
            for (const char* bad : { "nan", "inf", "-inf" })
            {
                juce::XmlElement edited (*xml);
                edited.getChildElement (k)->setAttribute ("value", bad);
                // Returns to the saved state first. Otherwise the parameters would still hold the
                // expected values, and a plug-in that ignored the edited blob would pass.
                restoreBlob (raw);
                const auto got = restoreBlob (blobOf (edited));
                ++checked;
                const auto id = xml->getChildElement (k)->getStringAttribute ("id");
                if (got != expected && firstWrong.isEmpty())
                    firstWrong = "'" + id + "' = " + bad + " did not restore as a missing value";
                const auto saved = p->saveRaw();
                if (auto back = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
                    for (auto* e : back->getChildIterator())
                    {
                        const auto v = e->getStringAttribute ("value");
                        if (e->hasAttribute ("value") && ! std::isfinite (v.getDoubleValue()) && firstWrong.isEmpty())
                            firstWrong = "after '" + id + "' = " + bad + " the state saves '"
                                         + e->getStringAttribute ("id") + "' as " + v;
                    }
            }
        }
        // Zero blobs is a failure too: it means that the saved state did not parse or has no
        // children. Twelve children give 36 blobs, three for each.
        ctx.out.row ("state: non-finite values", firstWrong.isEmpty() && checked > 0 ? Result::pass : Result::fail,
                     firstWrong.isEmpty() ? juce::String (checked) + " blobs with NaN, +inf or -inf: defaults taken, numbers saved"
                                          : firstWrong);
    }

    // A blob nested far deeper than any state (a parser that recurses per
    // level would overflow its stack) is ignored.
    {
        ctx.out.at ("deeply nested blob");
        // The step before ended on an edited blob, so the saved state is put back; the comparison
        // with raw below depends on it.
        restoreBlobRaw (*p, raw);
        const auto before = allParams (*p);
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" << stateType << ">";
        constexpr int depth = 100000;
        // Each level takes 7 bytes to open and 8 to close, so 100000 levels make a blob of about
        // 1.5 MB.
        for (int i = 0; i < depth; ++i)
            text << "<PARAM>";
        for (int i = 0; i < depth; ++i)
            text << "</PARAM>";
        text << "</" << stateType << ">";
        juce::MemoryBlock deep;
        {
            // The stream may hold more memory than it has written and trims the block when it is
            // destroyed, so it has a scope of its own that ends before deep's size is read.
            juce::MemoryOutputStream out (deep, false);
            // Written in little-endian order, this gives the bytes of the "VC2!" marker. The
            // length that follows leaves out the closing zero.
            out.writeInt (0x21324356);
            out.writeInt ((int) text.getDataSize());
            out.write (text.getData(), text.getDataSize());
            out.writeByte (0);
        }
        p->restoreRaw (deep.getData(), deep.getSize());
        sync (*p);
        const bool same = allParams (*p) == before && p->saveRaw() == raw;
        ctx.out.row ("state: deeply nested blob", same ? Result::pass : Result::fail,
                     same ? juce::String ((int) deep.getSize() / 1024) + " KiB nested " + juce::String (depth)
                                + " deep: ignored"
                          : "a blob nested " + juce::String (depth) + " deep changed the state");
    }

    // A blob saved here restores in the other formats: they save the same bytes.
    p->restoreRaw (raw.getData(), raw.getSize());
    sync (*p);
    for (const auto& other : ctx.siblings)
    {
        const auto check = "state: into " + formatName (other.format);
        juce::String error;
        auto q = loadPlugin (other, error);
        // If the bundle loads but refuses to prepare, it lands in the same row. Either way the
        // remaining formats are still tried.
        if (q == nullptr || ! q->prepare (q->defaultLayout(), 44100.0, 512))
        {
            ctx.out.row (check, Result::fail, "could not load the " + formatName (other.format) + " bundle: " + error);
            continue;
        }
        q->restoreRaw (raw.getData(), raw.getSize());
        sync (*q);
        const auto back = q->saveRaw();
        ctx.out.row (check, back == raw ? Result::pass : Result::fail,
                     back == raw ? "saves the same " + juce::String ((int) raw.getSize()) + " bytes"
                                 : firstDifference (raw, back));
    }
    p->release();
}

} // namespace vv

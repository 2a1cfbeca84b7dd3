// velk-host end to end: the built executable on generated files, with the
// test gain component (gain, Live switch with 64 samples of Studio latency
// that it reports but does not apply, a sidechain added to the output) and
// Drumlo EQ where it is built.

#include "HostRun.h"

#include "Bundle.h"
#include "Plugin.h"
#include "Wav.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace hosttest;

namespace
{
// Frames per channel in in.wav. Several expectations are derived from it: as 32-bit float stereo
// the file is 58 + 8 * 10000 = 80058 bytes, and a render with Live off is 10064 frames long.
constexpr int kFrames = 10000;
constexpr int kTestGainLatency = 64;

// Gives each test a folder of its own with a stereo in.wav in it, and keeps the same samples in
// memory, so an output file can be compared with what went in. The tests run the host as a
// separate process and look at its exit code, its two output streams and the files in the folder.
class HostCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body as well, so
        // no test has to check for the test gain component itself.
        if (! isBuilt (testGainBundle()))
            GTEST_SKIP() << "the test gain component is not built";
        host::AudioData audio;
        audio.channels = testSignal (2, kFrames);
        host::writeWav (dir / "in.wav", audio);
        // The file holds 32-bit floats, so these samples and those the host reads are the same
        // bits. That is what lets the tests compare with == rather than with a tolerance.
        input = audio.channels;
    }

    std::string tg() const { return testGainBundle(); }

    // Runs and expects success with nothing on stderr.
    RunResult ok (const std::vector<std::string>& args)
    {
        // EXPECT rather than ASSERT, since the ASSERT macros contain a plain return and cannot be
        // used in a function that returns a value. A test therefore goes on after a failed run,
        // and its later checks may fail as a consequence.
        const auto r = runHost (args);
        EXPECT_EQ (r.exitCode, 0) << r.err;
        return r;
    }

    host::AudioData out (const std::string& name) const { return host::readWav (dir / name); }

    TempDir dir;
    std::vector<std::vector<float>> input;
};

// out[i] == gain * in[i + offset] where that exists, 0 beyond.
void expectShifted (const host::AudioData& got, const std::vector<std::vector<float>>& in, int offset, float gain)
{
    // Checked first because the loop indexes both by the same channel. A failed ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_EQ (got.channels.size(), in.size());
    for (size_t ch = 0; ch < in.size(); ++ch)
        for (int64_t i = 0; i < got.length(); ++i)
        {
            // With offset 64 and 10000 input frames, output frame 9935 is compared with input
            // frame 9999, and frames from 9936 on must be 0. With offset 0 and 10064 output
            // frames, the last 64 must be 0. The loop runs over the frames that were written, so a
            // test that cares about the length has to check it separately.
            const int64_t src = i + offset;
            const float want = src < (int64_t) in[ch].size() ? gain * in[ch][(size_t) src] : 0.0f;
            // Exact equality holds because the expected value is the same single float
            // multiplication the component is expected to do. ASSERT stops at the first wrong
            // frame instead of printing thousands.
            ASSERT_EQ (got.channels[ch][(size_t) i], want) << "channel " << ch << " frame " << i;
        }
}

TEST_F (HostCommands, RenderLengthHoldsTheLatencyOrIsAlignedWithCompensate)
{
    // offset is how many frames the output runs ahead of the input, as expectShifted takes it.
    struct Case { std::vector<std::string> extra; int64_t length; int offset; const char* latencyLine; };
    // The component does not delay its audio, so the host's handling of latency shows directly.
    // Without --compensate the 64 frames are added at the end (10064 in all). With it the first 64
    // are dropped and the length stays 10000, so out[0] is in[64]. With Live on the latency is 0
    // and the option changes nothing. Block sizes of 1 and of 4096, which does not divide the
    // length, must give the same results.
    const Case cases[] = {
        { {}, kFrames + kTestGainLatency, 0, "latency: 64 samples" },
        { { "--compensate" }, kFrames, kTestGainLatency, "latency: 64 samples" },
        { { "--set", "live=1" }, kFrames, 0, "latency: 0 samples" },
        { { "--set", "live=1", "--compensate" }, kFrames, 0, "latency: 0 samples" },
        { { "--block", "1", "--compensate" }, kFrames, kTestGainLatency, "latency: 64 samples" },
        { { "--block", "4096" }, kFrames + kTestGainLatency, 0, "latency: 64 samples" },
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args { "render", tg(), dir / "in.wav", dir / "out.wav" };
        args.insert (args.end(), c.extra.begin(), c.extra.end());
        const auto r = ok (args);
        EXPECT_EQ (r.err, "");  // no progress bar when stderr is no terminal
        EXPECT_NE (r.out.find (c.latencyLine), std::string::npos) << r.out;
        EXPECT_NE (r.out.find ("real-time factor"), std::string::npos);
        EXPECT_NE (r.out.find ("peak in"), std::string::npos);

        const auto got = out ("out.wav");
        EXPECT_EQ (got.sampleRate, 48000.0);
        // expectShifted accepts a file of any length, so this is the check that tells 10000 frames
        // from 10064.
        EXPECT_EQ (got.length(), c.length);
        expectShifted (got, input, c.offset, 1.0f);
    }
}

TEST_F (HostCommands, SetChangesTheOutputAndMonoStaysMono)
{
    ok ({ "render", tg(), dir / "in.wav", dir / "half.wav", "--set", "gain=0.5" });
    expectShifted (out ("half.wav"), input, 0, 0.5f);

    // One channel at another sample rate. It takes the second channel of the input, and
    // expectShifted's channel count check is what fails if the host writes stereo.
    host::AudioData mono;
    mono.sampleRate = 44100;
    mono.channels = { input[1] };
    host::writeWav (dir / "mono.wav", mono);
    ok ({ "render", tg(), dir / "mono.wav", dir / "mono-out.wav", "--set", "gain=0.25", "--compensate" });
    const auto got = out ("mono-out.wav");
    EXPECT_EQ (got.sampleRate, 44100.0);
    expectShifted (got, mono.channels, kTestGainLatency, 0.25f);
}

TEST_F (HostCommands, OutOfRangeValueIsClampedWithOneWarning)
{
    // Calls runHost directly because the warning on stderr is the point here. The gain parameter's
    // range ends at 2, as the info test checks.
    const auto r = runHost ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--set", "gain=7" });
    EXPECT_EQ (r.exitCode, 0);
    ASSERT_EQ (r.errLines().size(), 1u) << r.err;
    EXPECT_NE (r.err.find ("warning"), std::string::npos);
    EXPECT_NE (r.err.find ("clamped to 2"), std::string::npos);
    // The clamped value must also reach the audio, not only the message: each sample is doubled,
    // not multiplied by 7.
    expectShifted (out ("out.wav"), input, 0, 2.0f);
}

// A range's end typed as a decimal is the end itself, in float precision.
TEST_F (HostCommands, ValueAtARangesEndGivesNoWarning)
{
    const std::string eq = bundlePath ("Drumlo EQ");
    // 0.1 has no exact binary form: as a float it is about 0.1000000015, a little above the double
    // 0.1. Comparing the typed double with a float minimum would therefore report it as out of
    // range. 3.5 and 16000 are exact in both types.
    for (const char* set : { "lmfQ=0.1", "lmfQ=3.5", "hfFreq=16000" })
    {
        const auto r = runHost ({ "render", eq, dir / "in.wav", dir / "end.wav", "--set", set });
        EXPECT_EQ (r.exitCode, 0) << set;
        EXPECT_TRUE (r.errLines().empty()) << set << ": " << r.err;
    }
    const auto r = runHost ({ "render", eq, dir / "in.wav", dir / "end.wav", "--set", "lmfQ=0.0999" });
    // The counterpart: 0.0999 lies below the minimum by far more than float rounding and must
    // still give its one warning.
    EXPECT_EQ (r.errLines().size(), 1u) << r.err;
}

TEST_F (HostCommands, RandomBlocksGiveWhatFixedBlocksGive)
{
    ok ({ "render", tg(), dir / "in.wav", dir / "fixed.wav", "--set", "gain=0.7" });
    ok ({ "render", tg(), dir / "in.wav", dir / "random.wav", "--set", "gain=0.7", "--block", "random" });
    // Compares whole vectors, so the lengths and every sample must agree exactly. A plain gain has
    // no state that could depend on where a block ends.
    EXPECT_EQ (out ("fixed.wav").channels, out ("random.wav").channels);

    const std::string eq = bundlePath ("Drumlo EQ");
    // A skip in the middle of the body ends the test here. The test gain comparison above has
    // already run, and a failure in it is still reported.
    if (! isBuilt (eq))
        GTEST_SKIP() << "Drumlo EQ is not built";
    for (const char* live : { "live=0", "live=1" })
    {
        ok ({ "render", eq, dir / "in.wav", dir / "eq-fixed.wav", "--set", "lfGain=6", "--set", live });
        ok ({ "render", eq, dir / "in.wav", dir / "eq-random.wav", "--set", "lfGain=6", "--set", live, "--block", "random" });
        const auto a = out ("eq-fixed.wav"), b = out ("eq-random.wav");
        ASSERT_EQ (a.length(), b.length());
        // worst is the largest difference between the two renders at one sample. energyDiff sums
        // how far the fixed-block render is from the unprocessed input.
        double worst = 0, energyDiff = 0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < (size_t) a.length(); ++i)
            {
                worst = std::max (worst, (double) std::fabs (a.channels[ch][i] - b.channels[ch][i]));
                // With Live off the output is longer than the input by the equaliser's latency, so
                // the index is held at the last input frame, 9999. Without std::min the read would
                // run past the end of the input.
                energyDiff += std::fabs (a.channels[ch][i] - input[ch][std::min (i, (size_t) kFrames - 1)]);
            }
        // A small tolerance instead of equality, unlike for the plain gain above.
        EXPECT_LT (worst, 1e-5) << live;
        // Keeps the comparison meaningful: if lfGain were ignored in both renders they would still
        // agree with each other, and the check on worst would pass.
        EXPECT_GT (energyDiff, 1.0) << live << ": the boost changed nothing";
    }
}

TEST_F (HostCommands, SidechainIsFedAndEndsInSilence)
{
    host::AudioData sc;
    // Mono and only 5000 frames long, half of the main input, so one render covers both the part
    // where the sidechain plays and the part after it has ended.
    sc.channels = { testSignal (1, kFrames / 2, 9)[0] };
    host::writeWav (dir / "sc.wav", sc);
    ok ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--sidechain", dir / "sc.wav", "--set", "gain=0.5" });
    const auto got = out ("out.wav");
    ASSERT_EQ (got.length(), kFrames + kTestGainLatency);
    // Stops at the input's 10000 frames although the file has 10064, because the input has no
    // samples to compare with beyond them.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < (size_t) kFrames; ++i)
        {
            // The mono sidechain is expected in both output channels and at full level: the gain
            // of 0.5 applies to the main input alone. From frame 5000 on it counts as silence, so
            // only the scaled input is left.
            const float side = i < sc.channels[0].size() ? sc.channels[0][i] : 0.0f;
            // Two float operations are involved, and their rounding can differ with how they are
            // compiled. ASSERT_FLOAT_EQ allows 4 units in the last place.
            ASSERT_FLOAT_EQ (got.channels[ch][i], 0.5f * input[ch][i] + side) << i;
        }
}

TEST_F (HostCommands, StateSavesAndRestores)
{
    const auto r = ok ({ "state", tg(), dir / "quarter.state", "--set", "gain=0.25" });
    const auto blob = readFile (dir / "quarter.state");
    // Four bytes of tag, four of length and at least the zero that ends the text. The check also
    // keeps the read of the first four bytes within the data.
    ASSERT_GE (blob.size(), 9u);
    EXPECT_EQ (std::string (blob.begin(), blob.begin() + 4), "VC2!");

    // One run restores the state, renders with it and saves it again. The saved file must match
    // the first byte for byte, so neither restoring nor rendering may alter the state.
    ok ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "quarter.state",
          "--save-state", dir / "again.state" });
    expectShifted (out ("out.wav"), input, 0, 0.25f);
    EXPECT_EQ (readFile (dir / "again.state"), blob);

    // --set is applied after the state.
    ok ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "quarter.state", "--set", "gain=0.5" });
    expectShifted (out ("out.wav"), input, 0, 0.5f);

    // A restored Live switch takes effect (no latency to hold back).
    ok ({ "state", tg(), dir / "live.state", "--state", dir / "quarter.state", "--set", "live=1" });
    // live.state was made from quarter.state plus live=1, so it holds both values. The length of
    // 10000 shows that the latency used for the render was the one valid after the restore, and
    // the level of 0.25 shows that setting Live kept the restored gain.
    ok ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "live.state" });
    EXPECT_EQ (out ("out.wav").length(), kFrames);
    expectShifted (out ("out.wav"), input, 0, 0.25f);
}

// Width and height from a PNG's header, or {0, 0} when it is none.
std::pair<uint32_t, uint32_t> pngSize (const std::vector<unsigned char>& png)
{
    static const unsigned char kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // 24 bytes reach to the end of the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // 4 of width and 4 of height. The size is tested first so that the comparisons after it cannot
    // read past the end of a short file.
    if (png.size() < 24 || ! std::equal (kSignature, kSignature + 8, png.begin())
        || std::string (png.begin() + 12, png.begin() + 16) != "IHDR")
        return { 0, 0 };
    // PNG stores numbers with the high byte first: 00 00 02 58 is 2 * 256 + 88 = 600. Each byte is
    // widened to uint32_t before its shift, as a byte of 0x80 or more shifted by 24 would not fit
    // in a signed int.
    const auto be32 = [&] (size_t at)
    { return (uint32_t) png[at] << 24 | (uint32_t) png[at + 1] << 16 | (uint32_t) png[at + 2] << 8 | png[at + 3]; };
    return { be32 (16), be32 (20) };
}

TEST_F (HostCommands, SnapshotWritesAPngAtTheScale)
{
    ok ({ "snapshot", tg(), dir / "one.png" });
    ok ({ "snapshot", tg(), dir / "two.png", "--scale", "2" });
    const auto one = pngSize (readFile (dir / "one.png"));
    const auto two = pngSize (readFile (dir / "two.png"));
    // Needed before the comparisons below: pngSize gives {0, 0} for a file that is no PNG, and 0
    // == 2 * 0 would pass.
    ASSERT_GT (one.first, 0u);
    EXPECT_EQ (two.first, 2 * one.first);
    EXPECT_EQ (two.second, 2 * one.second);

    const std::string eq = bundlePath ("Drumlo EQ");
    if (isBuilt (eq))
    {
        // Names the plug-in instead of giving its path, in other upper and lower case than the
        // bundle's, so this also covers the lookup by name in the folder given with --path.
        ok ({ "snapshot", "DRUMLO eq", dir / "eq.png", "--path", componentDir(), "--set", "lfGain=9" });
        EXPECT_GT (pngSize (readFile (dir / "eq.png")).first, 100u);
    }
}

TEST_F (HostCommands, AnInputWithoutFramesRendersTheLatencyTailOnly)
{
    // An empty data chunk, then a LIST chunk whose bytes are no audio.
    auto listAfter = makeWav ({ 1, 16, 2 }, { {}, {} });
    // The size field says 10: "INFO", "ISFT" and two bytes of 0x7f. Taken as a 16-bit sample those
    // last two are 0x7f7f, or 32639 of 32768, so a reader that ran on into this chunk would show a
    // frame count above 0 and a peak near full scale.
    const std::vector<unsigned char> list { 'L', 'I', 'S', 'T', 10, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 0x7f, 0x7f };
    listAfter.insert (listAfter.end(), list.begin(), list.end());
    // The RIFF size is the file's size less the first 8 bytes, and makeWav wrote it without the
    // added chunk. Here it becomes 44 + 18 - 8 = 54, stored low byte first in bytes 4 to 7.
    const auto riffSize = (uint32_t) listAfter.size() - 8;
    for (int i = 0; i < 4; ++i)
        listAfter[4 + (size_t) i] = (unsigned char) (riffSize >> (8 * i));
    writeFile (dir / "list-after.wav", listAfter);
    writeFile (dir / "empty.wav", makeWav ({ 1, 16, 2 }, { {}, {} }));

    for (const char* name : { "empty.wav", "list-after.wav" })
    {
        const auto r = ok ({ "render", tg(), dir / name, dir / "out.wav" });
        EXPECT_NE (r.out.find ("0 frames in, 64 out"), std::string::npos) << name << "\n" << r.out;
        // Silence has no finite level in decibels, so the host is expected to print -100.0 for it
        // rather than minus infinity.
        EXPECT_NE (r.out.find ("peak in: -100.0 dBFS"), std::string::npos) << name;
        const auto got = out ("out.wav");
        ASSERT_EQ (got.length(), kTestGainLatency) << name;
        EXPECT_EQ (got.channels[0], std::vector<float> (kTestGainLatency, 0.0f)) << name;
    }
}

// A WAV that ends before its header says is named on one line and rendered
// as far as it goes.
TEST_F (HostCommands, AShortInputIsNamedAndRenderedAsFarAsItGoes)
{
    auto cut = readFile (dir / "in.wav");
    // Pins down the layout the next line relies on: 58 bytes before the samples, then 8 bytes for
    // each frame. If the writer's header changed size, the cut would fall elsewhere in the data.
    ASSERT_EQ (cut.size(), 58u + 8u * kFrames);  // 32-bit float stereo
    // 58 + 1912 + 5 = 1975 bytes. The last 5 are a whole left sample and one byte of the right
    // one, so the frame is incomplete and must be dropped, not rounded up to 240.
    cut.resize (58 + 8 * 239 + 5);  // 239 whole frames and part of one
    writeFile (dir / "cut.wav", cut);
    const auto r = runHost ({ "render", tg(), dir / "cut.wav", dir / "out.wav", "--compensate" });
    EXPECT_EQ (r.exitCode, 0);
    ASSERT_EQ (r.errLines().size(), 1u) << r.err;
    EXPECT_EQ (r.errLines()[0], "velk-host: warning: " + (dir / "cut.wav") + " ends after 239 of 10000 frames");
    EXPECT_NE (r.out.find ("239 frames in, 239 out"), std::string::npos) << r.out;
    // Trimmed to the frames the file still holds, so that expectShifted wants silence after them.
    // With the offset of 64, output frames 0 to 174 come from input frames 64 to 238, and 175 to
    // 238 are 0.
    auto held = input;
    for (auto& ch : held)
        ch.resize (239);
    expectShifted (out ("out.wav"), held, kTestGainLatency, 1.0f);
}

// An output past the WAV format's 4 GB is refused before anything is
// rendered: under a 1 MB file limit, rendering first would fail writing.
TEST_F (HostCommands, AnOutputTooLongForAWavIsRefusedFirst)
{
    // 16-bit stereo in, 32-bit float out: twice the bytes. A sparse file
    // holds the frames without using the disk.
    const int64_t most = (0xffffffffll - 58) / 8;
    struct Case { int64_t frames; std::vector<std::string> extra; int64_t outFrames; };
    // In the first case the input's own frames are one too many, and --compensate keeps the
    // latency out of the count. In the second the input alone would fit with 10 frames to spare,
    // but 64 more put the output 54 over the limit.
    const Case cases[] = {
        { most + 1, { "--compensate" }, most + 1 },
        { most - 10, {}, most - 10 + kTestGainLatency },  // the latency's frames pass the limit
    };
    for (const auto& c : cases)
    {
        auto header = makeWav ({ 1, 16, 2 }, { {}, {} });
        ASSERT_EQ (header.size(), 44u);
        // In 64 bits because the count is near 2^31: about 536.9 million frames of 4 bytes. It
        // still fits the 32-bit fields below, so the input itself is a valid WAV and only the
        // output is too long.
        const auto dataBytes = (uint64_t) c.frames * 4;
        for (int i = 0; i < 4; ++i)
        {
            // The RIFF size covers all but the first 8 bytes, hence the data plus 44 - 8 = 36. The
            // data chunk's own size is in bytes 40 to 43.
            header[4 + (size_t) i] = (unsigned char) ((dataBytes + 36) >> (8 * i));
            header[40 + (size_t) i] = (unsigned char) (dataBytes >> (8 * i));
        }
        writeFile (dir / "long.wav", header);
        std::filesystem::resize_file (dir / "long.wav", 44 + dataBytes);
        // Taken after long.wav is in place, so that any name added later comes from the host: an
        // output or a temporary file.
        const auto before = namesIn (dir.path.string());

        std::vector<std::string> args { "render", tg(), dir / "long.wav", dir / "out.wav" };
        args.insert (args.end(), c.extra.begin(), c.extra.end());
        // The limit of 1048576 bytes is far below the output's size. A host that began writing
        // would fail on it with another message than the one expected below.
        const auto r = runHost (args, 1 << 20);
        EXPECT_EQ (r.exitCode, 1);
        ASSERT_EQ (r.errLines().size(), 1u) << r.err;
        EXPECT_NE (r.err.find ("output too long for a WAV file: " + std::to_string (c.outFrames) + " frames"),
                   std::string::npos) << r.err;
        EXPECT_EQ (namesIn (dir.path.string()), before);
    }
}

TEST_F (HostCommands, OutputsThatAreNoRegularFileAreRefusedUntouched)
{
    std::filesystem::create_directory (dir.path / "folder");
    // Opening a pipe for writing waits until someone reads it, and nobody does here. A host that
    // opened its target before checking what it is would hang instead of failing.
    ASSERT_EQ (::mkfifo ((dir / "pipe").c_str(), 0644), 0);
    const auto before = namesIn (dir.path.string());
    const std::string in = dir / "in.wav";

    // target is used in the failure text only. The check itself is on message.
    struct Case { std::vector<std::string> args; std::string target, message; };
    const Case cases[] = {
        { { "snapshot", tg(), dir / "folder" }, dir / "folder", "it is a folder" },
        { { "snapshot", tg(), dir / "pipe" }, dir / "pipe", "it is not a regular file" },
        { { "render", tg(), in, dir / "folder" }, dir / "folder", "it is a folder" },
        { { "state", tg(), dir / "pipe" }, dir / "pipe", "it is not a regular file" },
        // The state's path is checked before any audio is rendered.
        { { "render", tg(), in, dir / "out.wav", "--save-state", dir / "folder" }, dir / "folder", "it is a folder" },
        { { "render", tg(), in, dir / "out.wav", "--save-state", dir / "missing/x.state" }, dir / "missing/x.state",
          "No such file or directory" },
        { { "render", tg(), in, dir / "out.wav", "--save-state", in }, in, "would overwrite an input" },
        { { "render", tg(), in, dir / "out.wav", "--save-state", dir / "out.wav" }, dir / "out.wav",
          "given for both the audio and the state" },
    };
    for (const auto& c : cases)
    {
        const auto r = runHost (c.args);
        EXPECT_EQ (r.exitCode, 1) << c.args[0] << " " << c.target;
        ASSERT_EQ (r.errLines().size(), 1u) << r.err;
        EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        // Nothing on stdout: the command must stop before it has anything to report.
        EXPECT_EQ (r.out, "");
        // Neither out.wav nor a temporary file may have appeared. This includes the cases in which
        // the audio path is fine and only the state's path is refused.
        EXPECT_EQ (namesIn (dir.path.string()), before) << r.err;
    }
    // The names in the outer folder say nothing about what kind of thing each one is, so the
    // folder and the pipe are checked again here, along with the folder still being empty.
    EXPECT_TRUE (std::filesystem::is_directory (dir.path / "folder"));
    EXPECT_TRUE (std::filesystem::is_empty (dir.path / "folder"));
    EXPECT_TRUE (std::filesystem::is_fifo (dir.path / "pipe"));
}

TEST_F (HostCommands, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    // Three known bytes stand for an earlier result. They differ from anything the commands would
    // write, so a file that was truncated, partly written or replaced is noticed.
    writeFile (dir / "old.wav", { 'o', 'l', 'd' });
    writeFile (dir / "old.png", { 'o', 'l', 'd' });
    writeFile (dir / "old.state", { 'o', 'l', 'd' });
    const auto before = namesIn (dir.path.string());

    // The output is larger than the limit; the old file and the few bytes of
    // the host's own output are not.
    struct Case { std::vector<std::string> args; std::string target; long limit; };
    // limit is in bytes and has to be below the size of that command's output. The render would be
    // 58 + 8 * 10064 = 80570 bytes, well over its 40000.
    const Case cases[] = {
        { { "render", tg(), dir / "in.wav", dir / "old.wav" }, dir / "old.wav", 40000 },
        { { "snapshot", tg(), dir / "old.png" }, dir / "old.png", 500 },
        { { "state", tg(), dir / "old.state" }, dir / "old.state", 100 },
    };
    for (const auto& c : cases)
    {
        const auto r = runHost (c.args, c.limit);
        EXPECT_EQ (r.exitCode, 1) << c.target;
        EXPECT_NE (r.err.find ("cannot write " + c.target), std::string::npos) << r.err;
        EXPECT_EQ (readFile (c.target), (std::vector<unsigned char> { 'o', 'l', 'd' })) << c.target;
        // Equal names mean that the unfinished output was removed too, not just kept apart from
        // the old file.
        EXPECT_EQ (namesIn (dir.path.string()), before) << c.target;
    }

    // Without the limit each one is replaced whole, through a link as well.
    std::filesystem::create_symlink (dir.path / "old.png", dir.path / "link.png");
    // Writing to a link must replace the file it points to. If the host renamed its finished file
    // over the link's own name, link.png would become a regular file and old.png would keep its
    // three bytes.
    ok ({ "snapshot", tg(), dir / "link.png" });
    EXPECT_TRUE (std::filesystem::is_symlink (dir.path / "link.png"));
    EXPECT_GT (pngSize (readFile (dir / "old.png")).first, 0u);
    ok ({ "render", tg(), dir / "in.wav", dir / "old.wav", "--save-state", dir / "old.state" });
    EXPECT_EQ (out ("old.wav").length(), kFrames + kTestGainLatency);
    const auto state = readFile (dir / "old.state");
    EXPECT_EQ (std::string (state.begin(), state.begin() + 4), "VC2!");
}

TEST_F (HostCommands, AnInterruptedCommandLeavesNothingBehind)
{
    // The state is read from a pipe after the output has been started: the
    // host waits there, with its temporary file open, until it is stopped.
    // Every signal that ends it removes the file; SIGPIPE is ignored (a write
    // to a closed pipe fails instead): sent with SIGTERM, both pending at
    // once, the lower number is taken first and SIGTERM ends the command.
    struct Case { std::vector<int> sent; int ends; };
    std::vector<Case> cases;
    // Each of these ends a process by default. SIGKILL is left out because no process can catch
    // it, so nothing could remove the file.
    for (const int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXFSZ, SIGALRM, SIGVTALRM, SIGPROF,
                         SIGXCPU, SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX })
        cases.push_back ({ { s }, s });
    cases.push_back ({ { SIGPIPE, SIGTERM }, SIGTERM });

    ASSERT_EQ (::mkfifo ((dir / "state.pipe").c_str(), 0644), 0);
    // Taken after the pipe is made, so that one more name in the folder can only be the host's.
    const auto before = namesIn (dir.path.string());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (strsignal (c.sent[0]));
        const int pid = startHost ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "state.pipe" });
        // Must stop the test on failure: kill() with 0 signals the caller's whole process group,
        // and with -1 every process it may signal.
        ASSERT_GT (pid, 0);
        bool started = false;
        // Waits up to 500 * 10 ms = 5 seconds for the temporary file. A signal sent before it
        // exists would end the host with nothing to remove, and the test would pass without having
        // tested the removal.
        for (int i = 0; i < 500 && ! started; ++i)
        {
            started = namesIn (dir.path.string()).size() > before.size();
            if (! started)
                ::usleep (10000);
        }
        // EXPECT, not ASSERT, so that the signals and waitHost below are still reached. Returning
        // here would leave the host waiting on the pipe.
        EXPECT_TRUE (started) << "no temporary file appeared";
        for (const int s : c.sent)
            ::kill (pid, s);
        const auto r = waitHost (pid);
        // The command has to die of the signal itself, so that its parent sees why it ended,
        // rather than tidy up and exit with a code.
        EXPECT_EQ (r.signal, c.ends);
        EXPECT_EQ (namesIn (dir.path.string()), before);
    }
}

// A state blob around this XML text.
std::vector<unsigned char> stateBlob (const std::string& xml)
{
    // The length counts the zero that ends the text. It is stored low byte first after the tag:
    // 300 characters give 301, or 2d 01 00 00, and a blob of 309 bytes.
    const auto length = (uint32_t) xml.size() + 1;
    std::vector<unsigned char> blob { 'V', 'C', '2', '!' };
    for (int i = 0; i < 4; ++i)
        blob.push_back ((unsigned char) (length >> (8 * i)));
    blob.insert (blob.end(), xml.begin(), xml.end());
    blob.push_back (0);
    return blob;
}

TEST_F (HostCommands, StateFilesSayWhatCannotBeUsed)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // 100000 tags that are opened and not closed. The expected message is about the depth and not
    // about the lack of end tags, so the nesting has to be refused while reading, before the end
    // of the text. A parser that recursed this far could use up its stack.
    std::string deep = decl + "<STATE><PARAM id=\"gain\" value=\"0.5\"/>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    struct Case { const char* label; std::string xml; const char* message; };
    // message is a part of the expected line. Where a bad value holds a line break, written as
    // &#10;, the host has to print a ? for it, or its one line of error would become two.
    const Case refused[] = {
        { "unclosed tag", decl + "<STATE><PARAM id=\"gain\" value=\"0.5\"/><PARAM id=\"live\" value=\"1.0\"</STATE>",
          "its XML does not parse" },
        { "text cut short", decl + "<STATE><PARAM id=\"gain\" value=\"0.5\"/><PAR", "its XML does not parse" },
        { "no quotes", decl + "<STATE><PARAM id=gain value=0.5/></STATE>", "its XML does not parse" },
        { "nested too deeply", deep, "nested too deeply" },
        { "no value is a number", decl + "<STATE><PARAM id=\"gain\" value=\"abc\"/><PARAM id=\"live\" value=\"\"/></STATE>",
          "nothing in it is usable: the values gain=\"abc\", live=\"\" are not numbers" },
        { "a line break in the value", decl + "<STATE><PARAM id=\"gain\" value=\"1&#10;2\"/></STATE>",
          "the value gain=\"1?2\" is not a number" },
        { "no parameter of the plug-in", decl + "<STATE><PARAM id=\"volume\" value=\"0.5\"/></STATE>",
          "it holds no value for any parameter of Velk Test-Gain" },
    };
    for (const auto& c : refused)
    {
        writeFile (dir / "bad.state", stateBlob (c.xml));
        const auto r = runHost ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "bad.state" });
        EXPECT_EQ (r.exitCode, 1) << c.label;
        ASSERT_EQ (r.errLines().size(), 1u) << c.label << "\n" << r.err;
        EXPECT_NE (r.err.find ("bad state file"), std::string::npos) << r.err;
        EXPECT_NE (r.err.find (c.message), std::string::npos) << c.label << "\n" << r.err;
        // Holds only while no run in this test has written out.wav, so the cases that succeed have
        // to stay after this loop.
        EXPECT_FALSE (std::filesystem::exists (dir / "out.wav")) << c.label;
    }

    // Part of it usable: the rest is restored (Live on: no latency), the bad
    // value named on one line and its parameter left at the default.
    writeFile (dir / "part.state",
               stateBlob (decl + "<STATE><PARAM id=\"gain\" value=\"abc\"/><PARAM id=\"live\" value=\"1.0\"/></STATE>"));
    const auto r = runHost ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "part.state" });
    EXPECT_EQ (r.exitCode, 0) << r.err;
    ASSERT_EQ (r.errLines().size(), 1u) << r.err;
    EXPECT_NE (r.err.find ("warning: state file " + (dir / "part.state") + ": the value gain=\"abc\" is not a number"),
               std::string::npos) << r.err;
    const auto got = out ("out.wav");
    // 10000 rather than 10064 frames shows that Live was restored although the gain beside it
    // could not be read. The factor of 1 below is the gain's default.
    EXPECT_EQ (got.length(), kFrames);
    expectShifted (got, input, 0, 1.0f);

    // Comments, entities and a state saved by the plug-in itself pass quietly.
    writeFile (dir / "fine.state",
               stateBlob (decl + "<!-- saved --><STATE><PARAM id=\"gain\" value=\"&#48;.25\"/><PARAM id='live' value='0.0'/></STATE>"));
    // &#48; is the character 0, so the value reads 0.25 once the entity is resolved. The other
    // parameter has its attributes in single quotes, which XML allows as well.
    const auto fine = ok ({ "render", tg(), dir / "in.wav", dir / "out.wav", "--state", dir / "fine.state" });
    EXPECT_EQ (fine.err, "");
    expectShifted (out ("out.wav"), input, 0, 0.25f);
}

// One state file through velk-host and through the plug-in itself: what the
// host refuses the plug-in ignores; what the host restores, with a warning
// or without, the plug-in restores to the very state the host then saves.
TEST_F (HostCommands, StateFilesReadTheSameInTheHostAndThePlugIn)
{
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string gain = "<PARAM id=\"gain\" value=\"0.5\"/>";
    // Builds text whose deepest element is at the given level: STATE is level 1, the <a> tags fill
    // levels 2 to levels - 1, and <b/> is the last. For 16 that is 1 + 14 + 1, the deepest text
    // that is still accepted. 17 is one too many.
    const auto nested = [&] (int levels)
    {
        std::string s = decl + "<STATE>" + gain;
        for (int i = 2; i < levels; ++i)
            s += "<a>";
        s += "<b/>";
        for (int i = 2; i < levels; ++i)
            s += "</a>";
        return s + "</STATE>";
    };
    // applied means success with nothing on stderr, warned means success with a warning, and
    // refused means a non-zero exit code.
    enum Verdict { refused, warned, applied };
    struct Case { const char* label; std::vector<unsigned char> blob; Verdict verdict; std::string message; };
    auto longWord = stateBlob (decl + "<STATE>" + gain + "</STATE>");
    // Byte 5 is the second of the four length bytes. The text's 84 characters and its zero give
    // 0x55, and this makes it 0x1055 = 4181, far more than the blob holds.
    longWord[5] = 0x10;  // a length word far past the data: bounded by it
    // An empty message means that no line is expected. Where a parameter is repeated, the first
    // value counts, here 0.5 and 1 and not the 1.5 and 0 that follow.
    const Case cases[] = {
        { "as saved", stateBlob (decl + "<STATE>" + gain + "<PARAM id=\"live\" value=\"1.0\"/></STATE>"), applied, "" },
        { "root in lower case", stateBlob (decl + "<state>" + gain + "</state>"), applied, "" },
        { "nested to the limit", stateBlob (nested (16)), applied, "" },
        { "the first of repeated values",
          stateBlob (decl + "<STATE>" + gain + "<PARAM id=\"gain\" value=\"1.5\"/><PARAM id=\"live\" value=\"1\"/>"
                     "<PARAM id=\"live\" value=\"0\"/></STATE>"), applied, "" },
        { "a number with a sign and an exponent",
          stateBlob (decl + "<STATE><PARAM id=\"gain\" value=\" +5E-1 \"/></STATE>"), applied, "" },
        { "a length word past the data", longWord, applied, "" },
        { "a value written in hex",
          stateBlob (decl + "<STATE><PARAM id=\"gain\" value=\"0x3\"/><PARAM id=\"live\" value=\"1.0\"/></STATE>"),
          warned, "the value gain=\"0x3\" is not a number; it stays at its default" },
        { "another plug-in's values",
          stateBlob (decl + "<STATE><PARAM id=\"bandGain1\" value=\"3.0\"/>" + gain + "<PARAM id=\"output\" value=\"6.0\"/></STATE>"),
          warned, "2 of 3 values name no parameter of Velk Test-Gain" },
        { "nested past the limit", stateBlob (nested (17)), refused, "nested too deeply" },
        { "a byte that is not UTF-8 in a comment", stateBlob (decl + "<STATE>" + gain + "<!-- \xe9 --></STATE>"), refused,
          "a byte that is not UTF-8" },
        { "an end tag that closes another", stateBlob (decl + "<STATE><PARAM id=\"gain\" value=\"0.5\"></STATE>"), refused,
          "its XML does not parse" },
        { "another root", stateBlob (decl + "<OTHER>" + gain + "</OTHER>"), refused, "it holds <OTHER>" },
        { "only another plug-in's values", stateBlob (decl + "<STATE><PARAM id=\"output\" value=\"6.0\"/></STATE>"), refused,
          "it holds no value for any parameter of Velk Test-Gain" },
        { "no values", stateBlob (decl + "<STATE/>"), refused, "it holds no value for any parameter of Velk Test-Gain" },
        { "no value a number", stateBlob (decl + "<STATE><PARAM id=\"gain\" value=\"inf\"/></STATE>"), refused,
          "nothing in it is usable" },
    };
    const auto bundle = host::resolvePlugin (tg(), componentDir());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        writeFile (dir / "case.state", c.blob);
        // Without this, a run that wrote nothing would leave the previous case's file to be
        // compared with the plug-in. Removing a file that does not exist is no error.
        std::filesystem::remove (dir / "host.state");
        const auto r = runHost ({ "state", tg(), dir / "host.state", "--state", dir / "case.state" });
        // This local does not get in the way of host::Plugin below: a name in front of :: is
        // looked up among namespaces and types only, not variables.
        const Verdict host = r.exitCode != 0 ? refused : r.err.empty() ? applied : warned;
        EXPECT_EQ (host, c.verdict) << r.err;
        if (! c.message.empty())
        {
            ASSERT_EQ (r.errLines().size(), 1u) << r.err;
            EXPECT_NE (r.err.find (c.message), std::string::npos) << r.err;
        }

        // The plug-in, from a value the file does not hold.
        host::Plugin plugin (bundle);
        // 1.75 is neither the default of 1 nor a value in any of the blobs. A plug-in that ignores
        // the blob keeps it, while one that resets itself or takes something from the blob does
        // not.
        plugin.setParameter (plugin.findParameter ("gain")->index, 1.75f);
        const auto marked = plugin.getState();
        plugin.setState (c.blob);
        const auto after = plugin.getState();
        // A refused blob must leave the state as it was, 1.75 included. Otherwise both sides must
        // agree byte for byte, also on what a warning covers: for the hex value the host's file
        // has the gain at its default, so the plug-in must go there too and not stay at 1.75.
        if (c.verdict == refused)
            EXPECT_EQ (after, marked) << "the plug-in used a state the host refuses";
        else
            EXPECT_EQ (after, readFile (dir / "host.state")) << "the plug-in restored another state than the host";
    }
}

TEST_F (HostCommands, InfoJsonParsesAndCarriesTheSettings)
{
    const auto r = ok ({ "info", tg(), "--json", "--set", "gain=1.5" });
    const juce::var info = juce::JSON::parse (juce::String::fromUTF8 (r.out.c_str()));
    ASSERT_TRUE (info.isObject()) << r.out;
    EXPECT_EQ (info["name"].toString(), "Velk Test-Gain");
    EXPECT_EQ ((int) info["latency"]["liveOff"], kTestGainLatency);
    EXPECT_EQ ((int) info["latency"]["liveOn"], 0);

    const auto* layouts = info["layouts"].getArray();
    // getArray gives a null pointer when the value is no array, and the pointer is used right
    // below. The checks on size likewise come before the entries are indexed.
    ASSERT_NE (layouts, nullptr);
    ASSERT_EQ (layouts->size(), 2);
    EXPECT_EQ ((int) (*layouts)[0]["inputs"], 1);
    EXPECT_EQ ((int) (*layouts)[1]["outputs"], 2);
    const auto* inputs = info["buses"]["inputs"].getArray();
    ASSERT_NE (inputs, nullptr);
    ASSERT_EQ (inputs->size(), 2);
    EXPECT_EQ ((*inputs)[1]["role"].toString(), "sidechain");
    // The sidechain accepts two layouts but is off until it is given audio, so its current channel
    // count is 0.
    EXPECT_EQ ((int) (*inputs)[1]["channels"], 0);
    EXPECT_EQ ((*inputs)[1]["accepts"].size(), 2);

    const auto* params = info["parameters"].getArray();
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->size(), 2);
    const auto& gain = (*params)[0];
    EXPECT_EQ (gain["id"].toString(), "gain");
    EXPECT_EQ (gain["name"].toString(), "Gain");
    EXPECT_EQ ((double) gain["min"], 0.0);
    EXPECT_EQ ((double) gain["max"], 2.0);
    EXPECT_EQ ((double) gain["default"], 1.0);
    // The value follows --set while the default above stays at 1, and the text below has to
    // describe the value that was set.
    EXPECT_EQ ((double) gain["value"], 1.5);
    EXPECT_EQ (gain["text"].toString(), "1.50 x");
    EXPECT_EQ ((*params)[1]["text"].toString(), "Studio");

    // The text form says the same.
    const auto text = ok ({ "info", tg() }).out;
    // This run has no --set, so the gain's text is that of its default, 1.00 x, and not the 1.50 x
    // of the run above.
    EXPECT_NE (text.find ("64 samples with Live off"), std::string::npos) << text;
    EXPECT_NE (text.find ("1.00 x"), std::string::npos);

    const std::string eq = bundlePath ("Drumlo EQ");
    if (isBuilt (eq))
    {
        const juce::var eqInfo = juce::JSON::parse (juce::String::fromUTF8 (ok ({ "info", eq, "--json" }).out.c_str()));
        EXPECT_EQ ((int) eqInfo["latency"]["liveOff"], 49);
        EXPECT_EQ ((int) eqInfo["latency"]["liveOn"], 0);
    }
}

TEST_F (HostCommands, DemoRunsEveryBundleInTheFolder)
{
    // A bundle folder holding only the test component.
    std::filesystem::create_directory (dir.path / "bundles");
    // A link is enough for the search and saves copying the bundle. Its name matters, since
    // plug-ins are found by the names in the folder.
    std::filesystem::create_directory_symlink (tg(), dir.path / "bundles" / "Velk Test-Gain.component");
    const auto r = ok ({ "demo", dir / "demo", "--path", dir / "bundles" });
    EXPECT_NE (r.out.find ("Velk Test-Gain"), std::string::npos) << r.out;
    EXPECT_NE (r.out.find ("64"), std::string::npos);

    const auto programme = out ("demo/programme.wav");
    EXPECT_EQ (programme.sampleRate, 48000.0);
    EXPECT_EQ (programme.channels.size(), 2u);
    EXPECT_GT (programme.length(), 48000);
    // The demo renders the programme once with Live off and once with it on. The first is longer
    // by the 64 frames of latency. The second must equal the programme in length and in every
    // sample, because the gain is at its default of 1.
    EXPECT_EQ (out ("demo/velk-test-gain-studio.wav").length(), programme.length() + kTestGainLatency);
    EXPECT_EQ (out ("demo/velk-test-gain-live.wav").channels, programme.channels);
    EXPECT_GT (pngSize (readFile (dir / "demo/velk-test-gain.png")).first, 0u);

    // Nothing built: it says so and succeeds.
    std::filesystem::create_directory (dir.path / "empty");
    const auto none = ok ({ "demo", dir / "demo2", "--path", dir / "empty" });
    EXPECT_NE (none.out.find ("no plug-ins"), std::string::npos);
}

TEST_F (HostCommands, ErrorsAreOneLineAndNonZero)
{
    std::filesystem::create_directory (dir.path / "bundles");
    std::filesystem::create_directory_symlink (tg(), dir.path / "bundles" / "Velk Test-Gain.component");
    const std::string bundles = dir / "bundles";

    writeFile (dir / "text.wav", { 'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '\n' });
    writeFile (dir / "six.wav", makeWav ({ 1, 16, 6 }, testSignal (1, 100)));
    writeFile (dir / "garbage.state", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
    ok ({ "state", tg(), dir / "good.state" });
    // Half of a real state: the tag and the length word are intact, but the text stops well before
    // the length given.
    auto cut = readFile (dir / "good.state");
    cut.resize (cut.size() / 2);
    writeFile (dir / "cut.state", cut);
    auto otherRoot = readFile (dir / "good.state");
    // Built from iterators because the length word holds zero bytes, at which a string made from a
    // char pointer would end.
    const std::string text (otherRoot.begin(), otherRoot.end());
    const auto at = text.find ("<STATE");
    ASSERT_NE (at, std::string::npos);
    // <OTHER has as many characters as <STATE, so the length word still fits the text and only the
    // root's name is changed.
    std::copy_n ("<OTHER", 6, otherRoot.begin() + (long) at);
    writeFile (dir / "other.state", otherRoot);

    const std::string in = dir / "in.wav", outWav = dir / "never.wav";
    struct Case { std::vector<std::string> args; const char* message; };
    // message is a fragment of the expected line, long enough to tell the reason apart. Some also
    // require a hint on what would have worked, such as the known plug-ins or the parameters.
    const Case cases[] = {
        { { "info", "Nonesuch", "--path", bundles }, "unknown plug-in 'Nonesuch'; known: Velk Test-Gain" },
        { { "render", "nonesuch", in, outWav, "--path", dir / "nowhere" }, "no plug-ins in" },
        { { "info", dir.path.string() }, "is not a component bundle" },
        { { "render", tg(), in, outWav, "--set", "volume=1" }, "unknown parameter 'volume' for Velk Test-Gain; its parameters: gain, live" },
        { { "render", tg(), in, outWav, "--set", "gain=loud" }, "not a number" },
        { { "render", tg(), in, outWav, "--set", "gain" }, "--set needs ID=VALUE" },
        { { "render", tg(), dir / "missing.wav", outWav }, "cannot read" },
        { { "render", tg(), dir / "text.wav", outWav }, "is not a WAV file" },
        { { "render", tg(), dir / "six.wav", outWav }, "unsupported channel count 6" },
        { { "render", tg(), in, outWav, "--sidechain", dir / "six.wav" }, "unsupported channel count 6" },
        { { "render", tg(), in, outWav, "--state", dir / "garbage.state" }, "bad state file" },
        { { "render", tg(), in, outWav, "--state", dir / "cut.state" }, "bad state file" },
        { { "render", tg(), in, outWav, "--state", dir / "other.state" }, "bad state file" },
        { { "render", tg(), in, outWav, "--state", dir / "missing.state" }, "cannot read state file" },
        { { "render", tg(), in, outWav, "--block", "0" }, "--block" },
        { { "render", tg(), in, in }, "would overwrite" },
        { { "render", tg(), in }, "usage" },
        { { "snapshot", tg(), outWav, "--scale", "-1" }, "--scale" },
        { { "render", tg(), in, outWav, "--loud" }, "unknown option --loud" },
        { { "frobnicate" }, "unknown command" },
    };
    for (const auto& c : cases)
    {
        const auto r = runHost (c.args);
        std::string label;
        for (const auto& a : c.args)
            label += a + " ";
        // Tells a refusal from a crash: a host killed by a signal has not reported an error,
        // whatever its exit code looks like.
        EXPECT_EQ (r.signal, 0) << label;
        EXPECT_NE (r.exitCode, 0) << label;
        const auto lines = r.errLines();
        ASSERT_EQ (lines.size(), 1u) << label << "\n" << r.err;
        EXPECT_NE (lines[0].find (c.message), std::string::npos) << label << "\n" << lines[0];
        // No case may leave an output, whichever argument was wrong. The name is used for nothing
        // else, so one stray file fails this case and those after it.
        EXPECT_FALSE (std::filesystem::exists (outWav)) << label;
    }

    // The input survived the attempt to overwrite it.
    EXPECT_EQ (host::readWav (in).channels, input);
}
}

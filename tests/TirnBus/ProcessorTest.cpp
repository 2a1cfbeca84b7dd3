/*
 * Drives TirnBusProcessor as a host would: parameters are set, the processor is prepared at a rate
 * and block size, audio runs through it in blocks, and the buffer, reported latency, meters or
 * saved state are read back. Expected results come either from a calculation made here, such as
 * the crossover's phase or the limiter's ceiling, or from a second processor given a reference
 * input. Studio runs the engine at twice the host rate with look-ahead and Live runs it at the
 * host rate without, so several tests loop over both modes. A bus layout has to be set before
 * preparing, and after a mode switch pending messages are dispatched before the latency is read.
 */
#include "PluginProcessor.h"

#include "BurstTools.h"
#include "SignalTools.h"
#include "TestHost.h"

#include "meq/Cookbook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>

namespace
{
// Bus order matters: main is input 0 and the sidechain input 1. The output takes the same set as
// the main input, so a caller wanting a mismatched pair overwrites output 0 afterwards, as
// BusLayouts does.
juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& main, const juce::AudioChannelSet& side)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (main);
    l.inputBuses.add (side);
    l.outputBuses.add (main);
    return l;
}

// Main buses and sidechain set, then prepared as a host does.
void prepareWith (juce::AudioProcessor& p, double rate, int block, const juce::AudioChannelSet& main,
                  const juce::AudioChannelSet& side)
{
    // A fatal assertion needs a function returning void, and it leaves this helper alone: the
    // calling test still goes on to its next statement.
    ASSERT_TRUE (p.setBusesLayout (layout (main, side)));
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

// The fixed seed makes the noise repeatable, with values from -level up to level. One generator
// fills the channels in turn, so left and right differ and the signal has side content as well as
// mid.
juce::AudioBuffer<float> noiseBuffer (int channels, int n, float level, int seed)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

// The largest positive sample: where an impulse's main lobe lands.
int positivePeak (const juce::AudioBuffer<float>& b, int channel)
{
    int best = 0;
    // The comparison is signed and strict: a deeper negative sample is ignored, and of several
    // equal maxima the earliest index wins.
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (b.getSample (channel, i) > b.getSample (channel, best))
            best = i;
    return best;
}

class TirnProcessorTest : public ::testing::Test
{
protected:
    // Google Test calls this before each test body, so JUCE is initialised before a test
    // constructs its processor.
    void SetUp() override { velktest::initialiseJuce(); }
};
} // namespace

TEST_F (TirnProcessorTest, BusLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    struct Case
    {
        juce::AudioChannelSet in, out, side;
        bool accepted;
    };
    // Fields are main input, main output, sidechain, verdict. The accepted rows show that the
    // sidechain width need not match the main width; the refused ones cover unequal input and
    // output, a main bus wider than stereo and a three-channel sidechain.
    const Case cases[] = {
        { stereo, stereo, off, true },
        { mono, mono, stereo, true },
        { stereo, stereo, mono, true },
        { mono, stereo, off, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), off, false },
        { stereo, stereo, juce::AudioChannelSet::createLCR(), false },
    };
    TirnBusProcessor p;
    for (const auto& c : cases)
    {
        auto l = layout (c.in, c.side);
        l.outputBuses.getReference (0) = c.out;
        EXPECT_EQ (p.checkBusesLayoutSupported (l), c.accepted)
            << c.in.getDescription() << " > " << c.out.getDescription() << " + " << c.side.getDescription();
    }

    // The input list stays empty here, which is different from a disabled bus: the check has to
    // refuse the layout even though there is no input entry to look at.
    juce::AudioProcessor::BusesLayout noMainInput;
    noMainInput.outputBuses.add (stereo);
    EXPECT_FALSE (p.checkBusesLayoutSupported (noMainInput));

    // The sidechain is off by default.
    ASSERT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

TEST_F (TirnProcessorTest, ParameterTableAndTexts)
{
    TirnBusProcessor p;
    // The order is tested along with the names, because each ID is compared with the parameter at
    // the same index. Inserting or moving a parameter therefore fails here, and the size assertion
    // stops the loop from running past a shorter list.
    const char* const ids[] = { "input", "amount", "output", "low", "mid", "high", "sidechain", "live" };
    ASSERT_EQ (p.getParameters().size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[i])->getParameterID(), ids[i]);

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Positive decibel values carry a plus sign while 0 dB has none, and the two switches show
    // words instead of numbers.
    const Case cases[] = {
        { "amount", 100.0f, "100 %" },  { "amount", 0.0f, "0 %" },        { "input", 3.0f, "+3.0 dB" },
        { "output", -24.0f, "-24.0 dB" }, { "low", 0.0f, "0.0 dB" },      { "sidechain", 1.0f, "External" },
        { "sidechain", 0.0f, "Internal" }, { "live", 1.0f, "Live (0 ms)" }, { "live", 0.0f, "Studio" },
    };
    for (const auto& tc : cases)
    {
        auto* param = velktest::findParam (p, tc.id);
        ASSERT_NE (param, nullptr) << tc.id;
        // getText takes a normalised value, so the plain value goes through the parameter's own
        // range first.
        EXPECT_EQ (param->getText (param->convertTo0to1 (tc.value), 100), tc.text) << tc.id;
    }

    // Halves away from zero, whatever the range's steps.
    auto* amount = velktest::findParam (p, "amount");
    const auto text = [amount] (float v) { return amount->getText (amount->convertTo0to1 (v), 0); };
    // amountText is called directly because the range could snap a fraction before it is
    // formatted. The -2.5 case decides the rounding rule: away from zero gives -3, while
    // half-to-even or half-up would give -2.
    EXPECT_EQ (TirnBusProcessor::amountText (99.5f, 0), "100 %");
    EXPECT_EQ (TirnBusProcessor::amountText (0.4f, 0), "0 %");
    EXPECT_EQ (TirnBusProcessor::amountText (-2.5f, 0), "-3 %");
    EXPECT_EQ (text (200.0f), "200 %");
}

// Studio reports round(L / 2 + oversampler latency), L = 1.5 ms at twice the
// rate, and an impulse's main lobe lands there; Live reports 0 and delays
// nothing.
TEST_F (TirnProcessorTest, LatencyAtEachRate)
{
    const int os = velktest::oversamplerLatency (1);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        TirnBusProcessor p;
        velktest::setParam (p, "amount", 0.0f);
        velktest::prepare (p, rate, 512);
        // Counted in samples at the doubled rate: 44.1 kHz gives 132.3, rounded to 132, which is
        // 66 host samples; 48 kHz gives 144, or 72 host samples. The oversampler's latency is
        // added to that half.
        const int lookahead = (int) std::lround (2.0 * rate * 0.0015);
        EXPECT_EQ (TirnBusProcessor::studioLookahead (rate), lookahead);
        const int studio = (int) std::lround (lookahead / 2.0 + os);
        EXPECT_EQ (p.getLatencySamples(), studio) << rate;

        juce::AudioBuffer<float> impulse (2, 4096);
        impulse.clear();
        impulse.setSample (0, 200, 0.5f);
        impulse.setSample (1, 200, 0.5f);
        auto studioOut = impulse;
        velktest::processInBlocks (p, studioOut, 512);
        EXPECT_NEAR (positivePeak (studioOut, 0), 200 + studio, 1) << rate;

        // The mode changes on a running processor without a new prepare, so this also covers the
        // switch itself. Live is held to the exact sample, where Studio is allowed one either way.
        velktest::setParam (p, "live", 1.0f);
        auto liveOut = impulse;
        velktest::processInBlocks (p, liveOut, 512);
        // Dispatching first lets a latency change that is announced through the message queue
        // arrive before it is read.
        velktest::dispatchMessages();
        EXPECT_EQ (p.getLatencySamples(), 0) << rate;
        EXPECT_EQ (positivePeak (liveOut, 0), 200) << rate;

        velktest::setParam (p, "live", 0.0f);
        // Going back to Studio needs some audio to pass before the latency is checked; 64 silent
        // samples must be enough.
        juce::AudioBuffer<float> quiet (2, 64);
        quiet.clear();
        velktest::processInBlocks (p, quiet, 64);
        velktest::dispatchMessages();
        EXPECT_EQ (p.getLatencySamples(), studio) << rate;
    }
}

// The Studio path delays by the latency it reports, to a fraction of a
// sample, and Live by nothing: the phase of a steady sine at the output
// against the crossover's all-pass (Amount 0) designed at the engine's rate.
// 11.025, 88.2 and 176.4 kHz have an odd look-ahead.
TEST_F (TirnProcessorTest, DelayIsTheReportedLatency)
{
    constexpr double kTwoPi = 6.283185307179586;
    // Phase of channel 0's sine at `hz` over one second from `start`.
    auto measuredPhase = [] (const juce::AudioBuffer<float>& b, int start, double hz, double rate)
    {
        double re = 0.0, im = 0.0;
        // One second holds a whole number of cycles at an integer frequency, so the sine and
        // cosine products separate without leakage. Starting exactly one second in, as the caller
        // does, also keeps the phase reference equal to that at sample 0.
        for (int i = 0; i < (int) rate; ++i)
        {
            const double w = kTwoPi * hz * i / rate;
            re += b.getSample (0, start + i) * std::cos (w);
            im += b.getSample (0, start + i) * std::sin (w);
        }
        // The cosine sum goes first because the phase is measured against a sine: for sin(wi + p)
        // the sums are proportional to sin p and cos p, so this returns p, and 0 for an undelayed
        // sine.
        return std::atan2 (re, im);
    };
    // Phase at `hz` of the 150 Hz / 3.5 kHz recombination designed at `rate`.
    auto crossoverPhase = [] (double hz, double rate)
    {
        using C = std::complex<double>;
        // This is the one-sample delay, e to the -jw, so the transfer functions below use its
        // rising powers directly.
        const C z = std::polar (1.0, -kTwoPi * hz / rate);
        auto h = [z] (const meq::Biquad& s) { return (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z); };
        meq::Biquad lp150, hp150, lp3k5, hp3k5, ap3k5;
        meq::designLowPass (lp150, 150.0, rate, 1.41421356);
        meq::designHighPass (hp150, 150.0, rate, 1.41421356);
        meq::designLowPass (lp3k5, 3500.0, rate, 1.41421356);
        meq::designHighPass (hp3k5, 3500.0, rate, 1.41421356);
        meq::designAllPass (ap3k5, 3500.0, rate, 1.41421356);
        // Each Linkwitz-Riley slope is the same second-order section applied twice, hence the
        // squares. The 3.5 kHz split of the upper path sums to an all-pass, so the low band needs
        // that same all-pass to stay in phase with it.
        const C low = h (lp150) * h (lp150) * h (ap3k5);
        const C up = h (hp150) * h (hp150);
        return std::arg (low + up * (h (lp3k5) * h (lp3k5) + h (hp3k5) * h (hp3k5)));
    };

    for (double rate : { 8000.0, 11025.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (bool live : { false, true })
        {
            TirnBusProcessor p;
            velktest::setParam (p, "amount", 0.0f);
            velktest::setParam (p, "live", live ? 1.0f : 0.0f);
            velktest::prepare (p, rate, 512);
            const int latency = p.getLatencySamples();
            EXPECT_EQ (latency == 0, live);
            for (double hz : { 500.0, 3000.0 })
            {
                // Two seconds: the first lets the filters settle, the second is measured.
                const int length = (int) (2 * rate);
                auto out = velktest::sine (2, length, hz, rate, 0.25f);
                velktest::processInBlocks (p, out, 512);

                const double w = kTwoPi * hz / rate;
                // The crossover is designed at the rate the engine runs at, which is doubled in
                // Studio, while the latency and w are in host samples. A pure delay of n samples
                // lowers the phase by w * n.
                const double expected = crossoverPhase (hz, live ? rate : 2.0 * rate) - w * latency;
                // A positive lag means the output is later than reported. Phase wraps, so the
                // result is known only within half a period: 8 samples either way for 3 kHz at 48
                // kHz, but 48 for 500 Hz, which is why both are tried. The 0.02 limit exposes a
                // lost half sample: at 88.2 kHz the look-ahead is 265, half of it 132.5.
                const double lag = std::remainder (expected - measuredPhase (out, length / 2, hz, rate), kTwoPi) / w;
                EXPECT_NEAR (lag, 0.0, 0.02) << rate << (live ? " Live, " : " Studio, ") << hz << " Hz";
            }
        }
}

// The limiter's ceiling, -0.3 dBFS times the output gain, holds at the
// processor's output in Studio, after the down-sampler, as in Live: on
// clamped noise and a +6 dBFS square, with the limiter working hard, at
// rates from 8 to 192 kHz, mono and stereo.
TEST_F (TirnProcessorTest, CeilingHoldsAtTheOutput)
{
    struct Case
    {
        const char* signal;
        float input, amount, output;
        int channels, block;
    };
    // Input, Amount and Output follow the signal name, then channels and block size. Blocks of 7
    // put the limiter's state across many uneven boundaries, and the +3 dB output row shows that
    // the ceiling moves with the output gain, to +2.7 dBFS.
    const Case cases[] = {
        { "noise", 0.0f, 100.0f, 0.0f, 2, 512 },   { "noise", 12.0f, 0.0f, 0.0f, 2, 512 },
        { "noise", 12.0f, 100.0f, -6.0f, 1, 4096 }, { "square", 0.0f, 100.0f, 0.0f, 2, 512 },
        { "square", 12.0f, 0.0f, 3.0f, 2, 7 },      { "square", 12.0f, 100.0f, 0.0f, 1, 64 },
    };
    for (const auto& tc : cases)
        for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
            for (bool live : { false, true })
            {
                TirnBusProcessor p;
                velktest::setParam (p, "input", tc.input);
                velktest::setParam (p, "amount", tc.amount);
                velktest::setParam (p, "output", tc.output);
                velktest::setParam (p, "live", live ? 1.0f : 0.0f);
                velktest::prepare (p, rate, tc.block, tc.channels);

                const int length = (int) (0.5 * rate);
                auto audio = std::string (tc.signal) == "noise" ? velktest::clippedNoise (tc.channels, length, 0.7, 5)
                                                                : velktest::square (tc.channels, length, 100.0, rate, 2.0f);
                velktest::processInBlocks (p, audio, tc.block);

                const double ceiling = tirn::Engine::kCeiling * std::pow (10.0, tc.output / 20.0);
                const float peak = velktest::peakOf (audio);
                const auto where = juce::String (tc.signal) + " in " + juce::String (tc.input) + " amount "
                                   + juce::String (tc.amount) + " out " + juce::String (tc.output) + " at "
                                   + juce::String (rate) + (live ? " Live" : " Studio");
                // The relative slack covers single-precision rounding of the output. The lower
                // bound that follows keeps the test from passing on a signal that is merely quiet:
                // the limiter has to bring the peak to within 5 % of the ceiling.
                EXPECT_LE (peak, ceiling * (1.0 + 1e-6)) << where;
                EXPECT_GT (peak, 0.95 * ceiling) << where;
            }
}

// A host block longer than the prepared size runs in chunks with the same
// result as one prepared for the whole block.
TEST_F (TirnProcessorTest, LongBlocksRunInChunks)
{
    for (bool live : { false, true })
    {
        TirnBusProcessor chunked, whole;
        for (auto* p : { &chunked, &whole })
            velktest::setParam (*p, "live", live ? 1.0f : 0.0f);
        velktest::prepare (chunked, 48000.0, 64);
        velktest::prepare (whole, 48000.0, 4096);

        // 197 samples against a prepared size of 64 make three full chunks and a remainder of 5.
        // processBlock is called directly so that the whole length arrives in one call.
        const auto source = noiseBuffer (2, 3 * 64 + 5, 0.5f, 7);
        auto a = source;
        auto b = source;
        juce::MidiBuffer midi;
        chunked.processBlock (a, midi);
        whole.processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), 1e-6f) << (live ? "Live " : "Studio ") << i;
    }

    // A prepared size of 0 has to read back as 1, since chunks of length 0 would never advance
    // through a block.
    TirnBusProcessor p;
    velktest::prepare (p, 48000.0, 0);
    EXPECT_EQ (p.getBlockSize(), 1);
}

// Neither the selector nor a signal on the Sidechain bus changes the output:
// detection listens to the main signal; the sidechain channels are left alone.
TEST_F (TirnProcessorTest, SidechainIsInert)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto main = noiseBuffer (2, 8192, 0.7f, 11);
    const auto key = noiseBuffer (2, 8192, 1.0f, 12);

    // The reference is made with the sidechain bus disabled, so the cases below also show that
    // merely enabling the bus changes nothing.
    juce::AudioBuffer<float> reference;
    {
        TirnBusProcessor p;
        prepareWith (p, 48000.0, 512, stereo, juce::AudioChannelSet::disabled());
        reference = main;
        velktest::processInBlocks (p, reference, 512);
    }

    struct Case
    {
        float selector;
        bool keyed;
    };
    for (const Case c : { Case { 0.0f, true }, Case { 1.0f, true }, Case { 1.0f, false } })
    {
        TirnBusProcessor p;
        velktest::setParam (p, "sidechain", c.selector);
        prepareWith (p, 48000.0, 512, stereo, stereo);
        // The host buffer holds the buses one after another: main in channels 0 and 1, sidechain
        // in 2 and 3.
        juce::AudioBuffer<float> buffer (4, main.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
        {
            buffer.copyFrom (ch, 0, main, ch, 0, main.getNumSamples());
            // A new AudioBuffer has undefined contents, so without a key signal the sidechain
            // channels must be cleared before they can be compared with 0.
            if (c.keyed)
                buffer.copyFrom (ch + 2, 0, key, ch, 0, key.getNumSamples());
            else
                buffer.clear (ch + 2, 0, key.getNumSamples());
        }
        velktest::processInBlocks (p, buffer, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < main.getNumSamples(); ++i)
            {
                // Exact equality is wanted, not a tolerance: the same arithmetic on the same main
                // signal must give identical samples, and any leak from the key would show.
                ASSERT_EQ (buffer.getSample (ch, i), reference.getSample (ch, i)) << ch << " " << i;
                ASSERT_EQ (buffer.getSample (ch + 2, i), c.keyed ? key.getSample (ch, i) : 0.0f);
            }
    }
}

// Meters: silence reads the rest values; a hot block shows its peak, the
// 300 ms RMS and the limiter's reduction.
TEST_F (TirnProcessorTest, Meters)
{
    TirnBusProcessor p;
    EXPECT_EQ (p.inPeakDb.load(), -100.0f);
    EXPECT_EQ (p.outRmsDb.load(), -100.0f);
    EXPECT_EQ (p.grLimDb.load(), 0.0f);
    velktest::prepare (p, 48000.0, 512);

    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    velktest::processInBlocks (p, silence, 512);
    EXPECT_EQ (p.inPeakDb.load(), -100.0f);
    EXPECT_EQ (p.outPeakDb.load(), -100.0f);
    EXPECT_EQ (p.inRmsDb.load(), -100.0f);
    for (auto* gr : { &p.grLowDb, &p.grMidDb, &p.grHighDb, &p.grLimDb })
        EXPECT_EQ (gr->load(), 0.0f);

    // +12 dB lifts the 0.5 sine to about 1.99, some 6.3 dB over the limiter's ceiling, so there is
    // reduction to meter. At 0.02 radians per sample the sine is near 153 Hz, right at the lower
    // crossover.
    velktest::setParam (p, "input", 12.0f);
    juce::AudioBuffer<float> sine (2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (c, i, 0.5f * std::sin (0.02f * (float) i));
    velktest::processInBlocks (p, sine, 512);
    // The input meters read ahead of the Input gain: a 0.5 peak is -6.02 dB and its RMS of 0.354
    // is -9.03 dB, with no trace of the +12 dB.
    EXPECT_NEAR (p.inPeakDb.load(), 20.0f * std::log10 (0.5f), 0.01f);
    EXPECT_NEAR (p.inRmsDb.load(), 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.3f);
    EXPECT_LE (p.outPeakDb.load(), -0.3f + 0.01f);
    EXPECT_GT (p.grLimDb.load(), 1.0f);
    // The tone sits on the 150 Hz crossover and feeds both bands, so their reductions are summed
    // rather than requiring one particular band to act.
    EXPECT_GT (p.grLowDb.load() + p.grMidDb.load(), 0.0f);
}

// Non-finite input leaves every state as a 0 would: the output stays finite
// and the next block is as it would be without the bad samples.
TEST_F (TirnProcessorTest, NonFiniteInputRecovers)
{
    for (bool live : { false, true })
    {
        TirnBusProcessor hit, clean;
        for (auto* p : { &hit, &clean })
        {
            velktest::setParam (*p, "live", live ? 1.0f : 0.0f);
            velktest::prepare (*p, 48000.0, 256);
        }
        auto a = noiseBuffer (2, 4096, 0.5f, 21);
        auto b = a;
        // Two neighbouring samples fall in the second block of 256 and a lone one in the fourth,
        // so bad values arrive both in a run and again after recovery has begun.
        for (int i : { 300, 301, 900 })
        {
            a.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
            a.setSample (1, i, std::numeric_limits<float>::infinity());
            b.setSample (0, i, 0.0f);
            b.setSample (1, i, 0.0f);
        }
        // The comparison covers finiteness too: NaN equals nothing, itself included, so one left
        // in the output would fail.
        velktest::processInBlocks (hit, a, 256);
        velktest::processInBlocks (clean, b, 256);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << c << " " << i;
        // The RMS is a running state that the audio comparison cannot see, and a NaN taken into it
        // would stay there.
        EXPECT_TRUE (std::isfinite (hit.inRmsDb.load()));
    }
}

TEST_F (TirnProcessorTest, StateRoundTrip)
{
    TirnBusProcessor p;
    const std::pair<const char*, float> values[] = { { "input", -7.3f }, { "amount", 163.0f }, { "output", 2.5f },
                                                     { "low", 4.1f },    { "mid", -11.9f },   { "high", 0.7f },
                                                     { "sidechain", 1.0f }, { "live", 1.0f } };
    for (auto [id, v] : values)
        velktest::setParam (p, id, v);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    TirnBusProcessor other;
    other.setStateInformation (saved.getData(), (int) saved.getSize());
    // Values may pass through a normalised float on the way, so they are compared within a small
    // tolerance.
    for (auto [id, v] : values)
        EXPECT_NEAR (velktest::getParam (other, id), v, 1e-4f) << id;

    // A root other than STATE changes nothing.
    juce::MemoryBlock foreign;
    // The block is well-formed JUCE XML with a different root tag, so it must be turned down for
    // its tag and not for being unreadable. Amount then still holds the 163 restored before.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER"), foreign);
    other.setStateInformation (foreign.getData(), (int) foreign.getSize());
    EXPECT_NEAR (velktest::getParam (other, "amount"), 163.0f, 1e-4f);
}

// A burst of 1e4 or 3e38 costs no more than one at +40 dBFS: no filter, band
// envelope or limiter state takes in more than that level.
TEST_F (TirnProcessorTest, BurstsBeyond40dBRecoverAsAt40dB)
{
    // +40 dBFS is a sample value of 100. 3e38 is below the largest float, about 3.4e38, so it is
    // finite and a check for NaN or infinity does not stop it; it needs a level bound. Amount 200
    // makes the band compressors work harder than at 100.
    velktest::expectBurstsRecoverAsAt40dB<TirnBusProcessor> (velktest::burstCases ({ { "amount", 200.0f } }), 2.0);
}

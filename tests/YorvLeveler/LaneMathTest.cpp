/*
 * Checks that the vectorised maths agrees with its scalar counterparts. The logarithm is held to
 * error bounds against std::log, while the block form of the cell and the paired tube stage must
 * reproduce the one-at-a-time results exactly. In those two comparisons both sides get the same
 * settings and the same test signal, and their internal state is compared at the end as well as
 * their output.
 */
#include "yorv/LaneMath.h"
#include "yorv/OpticalCell.h"
#include "yorv/TubeStage.h"
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

// Comparing bit patterns is stricter than ==: it separates 0.0 from -0.0 and lets identical NaNs
// count as equal. The memcpy avoids the undefined behaviour of reading a double through an integer
// pointer.
std::uint64_t bits (double x)
{
    std::uint64_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Index 0 is the low lane and 1 the high one. The unaligned store is used because a plain double
// array need not be 16-byte aligned.
double lane (__m128d v, int i)
{
    double out[2];
    _mm_storeu_pd (out, v);
    return out[i];
}

// Geometric sweeps across a range, with the neighbours of each point.
std::vector<double> sweep (double from, double to, int steps)
{
    std::vector<double> xs;
    for (int i = 0; i <= steps; ++i)
    {
        // Interpolating the logarithms avoids forming to / from, which would overflow for the
        // sweep over the whole double range.
        const double x = std::exp (std::log (from) + (std::log (to) - std::log (from)) * i / steps);
        xs.push_back (x);
        xs.push_back (std::nextafter (x, 0.0));
        // The target is to + 1.0 because nextafter returns x itself when both arguments are equal,
        // which would leave the last point without an upper neighbour.
        xs.push_back (std::nextafter (x, to + 1.0));
    }
    return xs;
}

} // namespace

TEST (YorvLaneMath, QuickLogStaysWithinItsBound)
{
    const auto quick = [] (double x) { return lane (yorv::lanes::logQuick (_mm_set1_pd (x)), 0); };
    EXPECT_EQ (quick (1.0), 0.0);

    // The cell's range, 1 to 1 + 1e5, near 1 most finely: relative to std::log.
    std::vector<double> ones = sweep (1.0 + 1e-15, 100001.0, 200000);
    // Adds points at distances from 1 that halve each time, down to 2^-52, the spacing of doubles
    // just above 1.
    for (int k = 1; k < 53; ++k)
        for (double f : { 1.0, 1.37, 1.99 })
            ones.push_back (1.0 + std::ldexp (f, -k));
    for (double x : ones)
    {
        const double y = quick (x), ref = std::log (x);
        ASSERT_GE (y, 0.0) << x;
        // The bound is purely relative, so it shrinks with the result: at x = 1 the reference is 0
        // and only an exact 0 passes.
        ASSERT_LE (std::abs (y - ref), 4e-16 * ref) << x;
    }

    // Every other positive normal input: relative plus a small absolute part, for
    // the results that cancel just below 1.
    std::vector<double> all = sweep (std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 200000);
    for (double x : sweep (0.5, 1.0, 20000))
        all.push_back (x);
    for (double x : all)
    {
        const double ref = std::log (x);
        // Just below 1 the absolute part decides. For x = 1 - 1.1e-16 the logarithm is about
        // -1.1e-16, and the relative part alone would allow only some 4e-32.
        ASSERT_LE (std::abs (quick (x) - ref), 3.5e-16 * std::abs (ref) + 1.5e-16) << x;
    }
}

// Bursts, a sweep, silence and non-finite samples: the paths a block can take.
std::vector<double> busyProgramme (int n)
{
    std::vector<double> s (static_cast<size_t> (n));
    unsigned seed = 99;
    for (int i = 0; i < n; ++i)
    {
        // The unsigned product wraps by definition, so the sequence is the same on each run. The
        // upper 24 bits divided by 2^23 give 0 up to 2, and subtracting 1 gives noise from -1 to
        // just below 1.
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double> (seed >> 8) / 8388608.0 - 1.0;
        const double level = ((i / 3000) % 4 == 0) ? 1.5 : ((i / 3000) % 4 == 1 ? 0.05 : ((i / 3000) % 4 == 2 ? 0.0 : 0.4));
        s[static_cast<size_t> (i)] = level * noise + 0.3 * std::sin (0.0004 * i * i / n);
    }
    // The fixed positions require n to be above 7001. One falls in the quiet stretch and the other
    // in the stretch without noise.
    s[5000] = std::numeric_limits<double>::quiet_NaN();
    s[7001] = std::numeric_limits<double>::infinity();
    return s;
}

TEST (YorvLaneMath, CellBlocksMatchFrameByFrame)
{
    const auto sig = busyProgramme (40000);
    for (int channels : { 1, 2 })
        for (bool limit : { false, true })
        {
            yorv::OpticalCell block, frames;
            for (auto* c : { &block, &frames })
            {
                c->setParams (70.0, limit, 40.0);
                c->prepare (48000.0);
            }

            // Blocks of uneven length through processFrames, the same frames one at a time;
            // halfway the law and the drive start moving.
            std::vector<double> outBlock, outFrames, gainBlock, gainFrames;
            bool moved = false;
            // Lengths run 1, 4, 13, 40, 121, 364, 392 and so on, never above 701, so blocks start
            // and end at odd and even places. The start advances by the old length before the next
            // one is computed.
            for (int start = 0, len = 1; start < static_cast<int> (sig.size()); start += len, len = len * 3 % 701 + 1)
            {
                const int n = std::min (len, static_cast<int> (sig.size()) - start);
                if (start > 20000 && ! moved)
                {
                    moved = true;
                    // Both cells change at the same block boundary; otherwise the frame-by-frame
                    // cell would start its glide at another sample.
                    for (auto* c : { &block, &frames })
                        c->setParams (40.0, ! limit, 10.0); // law and drive on the move
                }
                block.processFrames (
                    n, channels,
                    [&] (int i, double* f)
                    {
                        f[0] = sig[static_cast<size_t> (start + i)];
                        f[1] = -0.5 * sig[static_cast<size_t> (start + i)];
                    },
                    [&] (int, const double* f, double g)
                    {
                        outBlock.push_back (f[0]);
                        outBlock.push_back (channels == 2 ? f[1] : 0.0);
                        gainBlock.push_back (g);
                    });
                for (int i = 0; i < n; ++i)
                {
                    double f[2] = { sig[static_cast<size_t> (start + i)], -0.5 * sig[static_cast<size_t> (start + i)] };
                    gainFrames.push_back (frames.process (f, channels));
                    outFrames.push_back (f[0]);
                    outFrames.push_back (channels == 2 ? f[1] : 0.0);
                }
            }
            // The vectors compare with ==, so a NaN in either output also fails the test.
            ASSERT_EQ (outBlock, outFrames) << channels << " channels, limit " << limit;
            ASSERT_EQ (gainBlock, gainFrames) << channels << " channels, limit " << limit;
            // Proves that the cell really reduced by more than 6 dB, and so that the comparison
            // did not run on an idle gain of 1.
            EXPECT_LT (*std::min_element (gainBlock.begin(), gainBlock.end()), 0.5);
            EXPECT_TRUE (moved);
            EXPECT_NE (block.exponent, limit ? 7.0 : 2.0);
            EXPECT_EQ (block.env, frames.env);
            EXPECT_EQ (block.slowGr, frames.slowGr);
        }
}

TEST (YorvLaneMath, TubePairMatchesTwoStages)
{
    const auto sig = busyProgramme (30000);
    for (double fs : { 48000.0, 96000.0 })
    {
        yorv::TubeStage pairStages[2], single[2];
        for (auto& t : pairStages)
            t.prepare (fs);
        for (auto& t : single)
            t.prepare (fs);

        // Loud enough for both forms of tanh, on one lane or on both.
        yorv::TubePair pair (pairStages);
        for (size_t i = 0; i < sig.size(); ++i)
        {
            // The left lane is always loud. The right one alternates every 2000 samples between a
            // mild and a very loud level, so the lanes agree on their range at some times and
            // differ at others.
            const double l = 8.0 * sig[i], r = (i / 2000) % 2 == 0 ? 0.7 * sig[i] : -30.0 * sig[i];
            // _mm_set_pd takes the high lane first, so l lands in lane 0 and r in lane 1.
            const __m128d y = pair.process (_mm_set_pd (r, l));
            ASSERT_EQ (bits (lane (y, 0)), bits (single[0].process (l))) << fs << " " << i;
            ASSERT_EQ (bits (lane (y, 1)), bits (single[1].process (r))) << fs << " " << i;
        }
        // Writes the pair's running state back to the two stages, which has to happen before their
        // fields are compared.
        pair.store (pairStages);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (pairStages[c].lp, single[c].lp);
            EXPECT_EQ (pairStages[c].dcOut, single[c].dcOut);
            EXPECT_EQ (pairStages[c].lpf.z1, single[c].lpf.z1);
        }
    }
}

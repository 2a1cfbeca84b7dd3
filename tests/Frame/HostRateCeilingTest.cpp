#include "dsp/HostRateCeiling.h"

#include <gtest/gtest.h>

#include <vector>

// Each host sample meets the level stated for it a delay earlier, whatever
// the chunks and across the ring's wrap; a sample within its level, or one
// whose level is none, passes bit for bit; a reset forgets what was stated;
// before prepare nothing is touched.
TEST (HostRateCeiling, ClampsToTheLevelStatedADelayEarlier)
{
    constexpr double none = velk::HostRateCeiling::none;
    constexpr int delay = 3;
    const double levels[] = { 0.5, none, 0.25, 0.8, 0.1, 0.6, 0.2, 0.9, none, 0.3, 0.45, 0.05 };
    constexpr int n = sizeof (levels) / sizeof (levels[0]);
    const float in[n + delay] = { 0.7f,  -0.9f, 0.123456789f, -0.29f, 0.95f, 0.7f,  -0.5f, 0.33f,
                                  -0.95f, 0.61f, 0.89f,        -1.5f,  0.44f, -0.3f, 0.2f };

    velk::HostRateCeiling ceiling;
    float unprepared[2] = { 3.0f, -3.0f };
    ceiling.state (0.5);
    ceiling.apply (unprepared, nullptr, 2);
    EXPECT_EQ (unprepared[0], 3.0f);
    EXPECT_EQ (unprepared[1], -3.0f);

    // Two oversampled frames per host sample; chunks of at most 5.
    ceiling.prepare (delay, 2, 5);
    std::vector<float> left (in, in + n + delay), right (left.size());
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = -left[i];

    int stated = 0, applied = 0;
    for (int chunk : { 1, 5, 2, 5, 2 })
    {
        for (int i = 0; i < chunk && stated < n; ++i, ++stated)
        {
            EXPECT_FALSE (ceiling.frameEndsSample());
            ASSERT_TRUE (ceiling.frameEndsSample());
            ceiling.state (levels[stated]);
        }
        ceiling.apply (left.data() + applied, right.data() + applied, chunk);
        applied += chunk;
    }
    ASSERT_EQ (applied, n + delay);

    for (int i = 0; i < n + delay; ++i)
    {
        float expect = in[i];
        if (i >= delay && levels[i - delay] != none)
        {
            const auto c = (float) levels[i - delay];
            expect = std::clamp (in[i], -c, c);
        }
        EXPECT_EQ (left[(size_t) i], expect) << i;
        EXPECT_EQ (right[(size_t) i], -expect) << i;
    }

    // Forgotten after a reset: the next delay samples pass; mono leaves the
    // missing channel alone.
    ceiling.state (0.1);
    ceiling.reset();
    for (int i = 0; i < delay + 1; ++i)
        ceiling.state (0.1);
    std::vector<float> mono (delay + 1, 0.5f);
    ceiling.apply (mono.data(), nullptr, delay + 1);
    for (int i = 0; i < delay; ++i)
        EXPECT_EQ (mono[(size_t) i], 0.5f);
    EXPECT_EQ (mono[delay], 0.1f);
}

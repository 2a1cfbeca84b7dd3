#include "dsp/HostRateCeiling.h"

#include <gtest/gtest.h>

#include <vector>

// Each host sample meets the highest level stated for its frames a delay
// earlier, whatever the chunks; a sample within its level, or one whose
// frames stated none, passes bit for bit; a reset forgets what was stated;
// before prepare nothing is touched.
TEST (HostRateCeiling, ClampsToTheLevelStatedADelayEarlier)
{
    constexpr double none = velk::HostRateCeiling::none;
    constexpr int delay = 3;
    // Two oversampled frames per host sample.
    const double frameLevels[][2] = { { 0.5, 0.4 }, { none, none }, { 0.25, 0.3 }, { 0.8, 0.8 }, { 0.1, none },
                                      { 0.6, 0.6 }, { 0.2, 0.2 },   { 0.9, 0.1 } };
    constexpr int n = 8;
    const float in[n + delay] = { 0.7f, -0.9f, 0.123456789f, -0.29f, 0.95f, 0.7f, -0.5f, 0.33f, -0.95f, 0.61f, 0.89f };

    velk::HostRateCeiling ceiling;
    float unprepared[2] = { 3.0f, -3.0f };
    ceiling.frame (0.5);
    ceiling.apply (unprepared, nullptr, 2);
    EXPECT_EQ (unprepared[0], 3.0f);
    EXPECT_EQ (unprepared[1], -3.0f);

    ceiling.prepare (delay, 2, 5);
    std::vector<float> left (in, in + n + delay), right (left.size());
    for (size_t i = 0; i < right.size(); ++i)
        right[i] = -left[i];

    int stated = 0, applied = 0;
    for (int chunk : { 1, 5, 2, 3 })
    {
        for (int i = 0; i < chunk && stated < n; ++i, ++stated)
            for (double level : frameLevels[stated])
                ceiling.frame (level);
        ceiling.apply (left.data() + applied, right.data() + applied, chunk);
        applied += chunk;
    }
    ASSERT_EQ (applied, n + delay);

    for (int i = 0; i < n + delay; ++i)
    {
        float expect = in[i];
        if (i >= delay)
        {
            const auto& f = frameLevels[i - delay];
            const double level = std::max (f[0], f[1]);
            if (level != none)
                expect = std::clamp (in[i], (float) -level, (float) level);
        }
        EXPECT_EQ (left[(size_t) i], expect) << i;
        EXPECT_EQ (right[(size_t) i], -expect) << i;
    }

    // Forgotten after a reset: the next delay samples pass; mono leaves the
    // missing channel alone.
    ceiling.frame (0.1);
    ceiling.frame (0.1);
    ceiling.reset();
    for (int i = 0; i < delay + 1; ++i)
    {
        ceiling.frame (0.1);
        ceiling.frame (0.1);
    }
    std::vector<float> mono (delay + 1, 0.5f);
    ceiling.apply (mono.data(), nullptr, delay + 1);
    for (int i = 0; i < delay; ++i)
        EXPECT_EQ (mono[(size_t) i], 0.5f);
    EXPECT_EQ (mono[delay], 0.1f);
}

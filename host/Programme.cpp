#include "Programme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Small deterministic noise source: the programme must not change between runs.
struct Noise
{
    uint32_t state = 0x12345678u;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double) state / 2147483648.0 - 1.0;
    }
};

// Section boundaries in seconds.
constexpr double kDrumsEnd = 1.5;
constexpr double kSweepEnd = 3.0;
constexpr double kSibilantEnd = 3.75;
constexpr double kToneEnd = 5.0;
}

AudioData makeProgramme (double sampleRate)
{
    AudioData audio;
    audio.sampleRate = sampleRate;
    const auto total = (size_t) std::lround (kToneEnd * sampleRate);
    audio.channels.assign (2, std::vector<float> (total, 0.0f));
    auto& left = audio.channels[0];
    auto& right = audio.channels[1];

    Noise noise;
    // Drums: a kick on every beat at 120 bpm, a snare on the off-beats.
    const double beat = 0.5;
    double kickPhase = 0.0;
    double hp = 0.0, prevNoise = 0.0;
    for (size_t i = 0; i < (size_t) (kDrumsEnd * sampleRate); ++i)
    {
        const double t = (double) i / sampleRate;
        const double tk = std::fmod (t, beat);
        const double ts = std::fmod (t + beat * 0.5, beat);
        // Kick: a sine falling from 150 to 50 Hz with a fast decay.
        const double freq = 50.0 + 100.0 * std::exp (-tk * 30.0);
        kickPhase += 2.0 * kPi * freq / sampleRate;
        if (tk < 1.0 / sampleRate)
            kickPhase = 0.0;
        const double kick = 0.8 * std::sin (kickPhase) * std::exp (-tk * 12.0);
        // Snare: high-passed noise with a short decay and a 200 Hz body.
        const double n = noise.next();
        hp = 0.7 * (hp + n - prevNoise);
        prevNoise = n;
        const double snare = (0.5 * hp + 0.3 * std::sin (2.0 * kPi * 200.0 * ts)) * std::exp (-ts * 25.0);
        left[i] = (float) (kick + 0.9 * snare);
        right[i] = (float) (kick + 0.7 * snare);
    }

    // Sweep: 20 Hz to 20 kHz, exponential, at -12 dBFS.
    const auto sweepStart = (size_t) (kDrumsEnd * sampleRate);
    const auto sweepEnd = (size_t) (kSweepEnd * sampleRate);
    const double duration = kSweepEnd - kDrumsEnd;
    const double top = std::min (20000.0, 0.45 * sampleRate);
    const double k = std::log (top / 20.0);
    for (size_t i = sweepStart; i < sweepEnd; ++i)
    {
        const double t = (double) (i - sweepStart) / sampleRate;
        const double phase = 2.0 * kPi * 20.0 * duration / k * (std::exp (t / duration * k) - 1.0);
        const double fade = std::min (1.0, std::min (t, duration - t) / 0.01);
        const double v = 0.25 * fade * std::sin (phase);
        left[i] = (float) v;
        right[i] = (float) v;
    }

    // Sibilance: noise through two high-pass stages (energy from about 5 kHz
    // up), shaped like an "s" and slightly different per channel.
    const auto sStart = sweepEnd;
    const auto sEnd = (size_t) (kSibilantEnd * sampleRate);
    const double a = std::exp (-2.0 * kPi * 5000.0 / sampleRate);
    double h1[2] = {}, h2[2] = {}, x1[2] = {}, y1[2] = {};
    for (size_t i = sStart; i < sEnd; ++i)
    {
        const double t = (double) (i - sStart) / sampleRate;
        const double len = kSibilantEnd - kSweepEnd;
        const double env = std::sin (kPi * t / len);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double n = noise.next();
            h1[ch] = a * (h1[ch] + n - x1[ch]);
            x1[ch] = n;
            h2[ch] = a * (h2[ch] + h1[ch] - y1[ch]);
            y1[ch] = h1[ch];
            audio.channels[(size_t) ch][i] = (float) (0.6 * env * env * h2[ch]);
        }
    }

    // Sustained tone: 220 Hz with a few harmonics, a slow swell, wider on the
    // right by a small detune.
    const auto toneStart = sEnd;
    for (size_t i = toneStart; i < total; ++i)
    {
        const double t = (double) (i - toneStart) / sampleRate;
        const double len = kToneEnd - kSibilantEnd;
        const double env = std::min (1.0, t / 0.05) * std::min (1.0, (len - t) / 0.05);
        double l = 0.0, r = 0.0;
        for (int h = 1; h <= 4; ++h)
        {
            const double amp = 0.3 / h;
            l += amp * std::sin (2.0 * kPi * 220.0 * h * t);
            r += amp * std::sin (2.0 * kPi * 220.5 * h * t);
        }
        left[i] = (float) (env * l);
        right[i] = (float) (env * r);
    }
    return audio;
}
}

#pragma once

#include "meq/Biquad.h"

#include <array>

namespace obrel
{
constexpr double kMinDb = -4.5;
constexpr double kMaxDb = 15.0;
constexpr double kAirMaxDb = 20.0;
// Air shelf frequency per choice index; entry 0 is "Off".
constexpr double kAirFreq[6] = { 0.0, 2500.0, 5000.0, 10000.0, 20000.0, 40000.0 };

// The processor's parameter snapshot, plain values as the tree holds them.
struct Params
{
    std::array<double, 5> gain { { 0.0, 0.0, 0.0, 0.0, 0.0 } };  // sub, 40, 160, 650 Hz, 2.5 kHz shelf
    int air = 0;
    double airGain = 0.0;
    double output = 0.0;
    bool on = true;
};

using Biquad = meq::Biquad;

// Four bells, the 2.5 kHz shelf, the matched first-order air shelf, output
// gain and an on/off crossfade. Values glide every 16 samples; the filters are
// redesigned only at such an update when a value moved.
class Processor
{
public:
    static constexpr int kSections = 6;

    void snapToTargets();
    void recompute();
    void clearStates() noexcept;
    void process (double* frame, int numChannels) noexcept;

    // n frames of float samples in place, right used when numChannels is 2:
    // each frame as process() gives it, a result beyond float range written
    // as 0. Both channels run in one vector pass.
    void processBlock (float* left, float* right, int n, int numChannels) noexcept;

    // Writes the coefficients of the six sections (states untouched).
    static void design (const std::array<double, 5>& gainDb, double airGainDb, double airFreqHz,
                        double sampleRate, Biquad* sections);

    // The designed response in dB at one frequency, at a fixed design rate
    // so the curve is the same at every host rate. The on switch plays no part.
    static double targetMagnitudeDb (const Params& params, double frequencyHz);

    Params target;
    double sampleRate = 48000.0;
    double smoothCoef = 1.0;

    std::array<double, 5> gainDb { { 0.0, 0.0, 0.0, 0.0, 0.0 } };
    double airGainDb = 0.0;
    double airLogFreq = 9.210340371976184;  // ln 10 kHz
    double outputDb = 0.0;
    double mix = 1.0;
    double outputGain = 1.0;
    int countdown = 0;

    std::array<Biquad, kSections> sections {};
    std::array<bool, kSections> active {};
    std::array<std::array<Biquad, kSections>, 2> filters {};

private:
    void controlUpdate() noexcept;
    bool updatesChangeNothing() const noexcept;

    template <int count>
    void runStereo (float* left, float* right, int n) noexcept;

    // The longest stretch of frames processBlock runs in one go.
    static constexpr int kMaxRun = 256;

    // The active sections in cascade order, kept with `active`.
    std::array<int, kSections> order {};
    int numActive = 0;
};
} // namespace obrel

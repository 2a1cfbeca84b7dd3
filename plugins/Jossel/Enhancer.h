#pragma once

#include <vector>

namespace jossel
{
// Release (peak mode) and detector times (RMS mode) of the six presets "A" to "F", in seconds.
constexpr double kPeakReleases[6] = { 0.02, 0.2, 1.0, 2.0, 5.0, 30.0 };
constexpr double kRmsTimes[6] = { 0.05, 0.1, 0.2, 0.75, 1.5, 3.0 };

// Stereo-linked downward expander: everything below the threshold (dBu,
// 0 dBu = -18 dBFS) is pulled down through a 6 dB soft knee by up to `depth`
// dB, with an optional 3 ms look-ahead, then a touch of low-band saturation
// and a 5 Hz DC blocker.
class Enhancer
{
public:
    // Settings, written by the processor every block. After changing
    // timeIndex or peakMode call updateTimes().
    double threshold = -6.0;  // dBu
    double depth = 10.0;      // dB
    int timeIndex = 2;        // 0 ... 5
    bool peakMode = false;
    bool engage = true;

    void prepare (double sampleRate, bool lookahead);
    void updateTimes() noexcept;

    // Clears delay lines, detectors, gain reduction, meter, warmth and DC
    // states; coefficients and glides stay.
    void reset() noexcept;

    // Transforms one frame in place: frame[0] left (or mono), frame[1] right
    // when numChannels >= 2. Non-finite input samples are taken as 0, finite
    // ones clamped to +-100 (+40 dBFS).
    void process (double* frame, int numChannels) noexcept;

    // n frames of float samples in place, right read and written when not
    // null: each frame as process() gives it, a result beyond float range
    // written as 0. True when any frame's level was above the threshold.
    bool processBlock (float* left, float* right, int n, int numChannels) noexcept;

    int lookaheadSamples() const noexcept { return lookahead; }
    double sampleRate() const noexcept { return fs; }

    // The largest engage-weighted gain reduction (dB) since the last call.
    double takeGainReductionMax() noexcept
    {
        const double m = grMax;
        grMax = 0.0;
        return m;
    }

    // Whether the last frame's level was above the threshold.
    bool isPresent() const noexcept { return present; }
    double gainReduction() const noexcept { return gr; }

    // The static curve: the gain reduction target (dB, before depth) for a
    // level b dB below the threshold.
    static double kneeReduction (double below) noexcept;

private:
    void jumpGlides() noexcept;
    template <int numChannels>
    void processFrame (double* frame) noexcept;
    template <int numChannels>
    bool runFrames (float* left, float* right, int n) noexcept;
    template <bool gliding, bool peak>
    bool runStereo (float* left, float* right, int n) noexcept;

    double fs = 48000.0;
    bool glidesPending = false;  // the first frame after prepare jumps the glides

    std::vector<double> delay;  // look-ahead line, frames of left and right
    int lookahead = 0;
    int writePos = 0;

    double meanSquare = 0.0;
    double envelope = 0.0;
    double envelopeDecay = 0.99;
    double gr = 0.0;
    double grMax = 0.0;

    double meanSquareCoef = 0.0;
    double openCoef = 0.0;
    double closeCoef = 0.0;
    double glideCoef = 0.0;

    double smoothThreshold = 0.0;
    double smoothDepth = 0.0;
    double smoothEngage = 1.0;

    double warmthCoef = 0.0;
    double dcCoef = 0.999;
    double warmth[2] = { 0.0, 0.0 };
    double dcIn[2] = { 0.0, 0.0 };
    double dcOut[2] = { 0.0, 0.0 };

    bool present = false;

    // Powers outside which the curve is flat, and the threshold and depth
    // they were taken for.
    double flatFor[2] = { 1e300, 1e300 };
    double openAbove = 0.0;
    double closedBelow = 0.0;

    // The gain of the last distinct reduction, so a held one costs no exp.
    double lastApplied = 0.0;
    double lastGain = 1.0;
};
} // namespace jossel

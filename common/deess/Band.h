#pragma once

#include <limits>

namespace deess
{

// One band-pass section, transposed direct form II with b1 = 0.
struct Section
{
    double b0 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1 = 0.0;
    double z2 = 0.0;

    double run(double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = z2 - a1 * y;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { z1 = z2 = 0.0; }
};

// One sibilance band: a detector band-pass compared with the full-band level
// drives a smoothed cut that two subtractive band-pass stages apply in series.
// The trigger is the ratio of the two followers, so it ignores the input level.
class Band
{
public:
    double fs = 48000.0;
    Section det[2];
    Section cutA[2];
    Section cutB[2];
    double bandEnv[2] = { 0.0, 0.0 };
    double fullEnv[2] = { 0.0, 0.0 };
    double cut = 0.0;
    double peak = 0.0;   // largest reduction in dB since the owner last took it
    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double cutUpCoef = 0.0;
    double cutDownCoef = 0.0;

    // Sets the coefficients only; states, followers, cut and peak are kept.
    void design(double sampleRate, double centreHz, double detectorWidthHz, double cutWidthHz) noexcept;

    // Sets the follower and cut time constants for the rate.
    void setTimes(double sampleRate) noexcept;

    // key drives the detector, audio is cut in place (they may be different frames).
    // amountDb is the total cut at the band centre when fully triggered.
    void process(const double* key, double* audio, int numChannels, double amountDb, bool enabled) noexcept;

    // Clears section states, followers, cut and peak.
    void clearState() noexcept;

    // Whether the second channel's sections and followers are all at rest
    // (zero), as they stay while only the first channel is processed.
    bool secondChannelAtRest() const noexcept;

    // Two bands on n stereo frames of the same key, the audio cut by a, then
    // by b: the bits of a.process then b.process frame by frame, with each
    // stage run over up to maxFrames frames and both bands before the next.
    // key and audio hold interleaved frames; amountDb and enabled are as in
    // process, per band and frame.
    static void processStereo(Band& a, Band& b, const double* key, double* audio, const double* amountDbA,
                              const double* amountDbB, bool enabledA, bool enabledB, int n) noexcept;

    // The frames a stage of processStereo takes at a time.
    static constexpr int maxFrames = 64;

private:
    double depthFor(double amountDb) noexcept;
    void raisePeak() noexcept;
    void raisePeakFor(double c) noexcept;
    // raisePeakFor on cuts whose running maximum went from `from` (the
    // meter's cut, or -inf if the owner took the peak) to top.
    void raiseToTop(double from, double top) noexcept;
    static void processStereoRun(Band& a, Band& b, const double* key, double* audio, const double* amountDbA,
                                 const double* amountDbB, bool enabledA, bool enabledB, int n) noexcept;

    // The amount settles after its glide, so its power of ten is kept.
    double depthAmountDb = std::numeric_limits<double>::quiet_NaN();
    double depth = 0.0;
    // The meter's reduction grows with cut: while peak is still the value this
    // band wrote, no cut up to meterCut can raise it.
    double meterCut = 0.0;
    double meterPeak = 0.0;
};

} // namespace deess

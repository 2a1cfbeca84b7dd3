#pragma once

#include "Curve.h"
#include "Params.h"

namespace meq
{

// Per-frame engine: glides `current` towards `target` once every 32 frames,
// redesigns both channel curves from it, and runs them.
class Equalizer
{
public:
    static constexpr int kControlInterval = 32;

    void prepare(double newSampleRate, const Params& params) noexcept;
    void reset() noexcept;

    // One frame of numChannels (1 or 2) samples, in place.
    void process(double* frame, int numChannels) noexcept;

    // n frames of float samples in place, right used when numChannels is 2:
    // each frame as process() gives it, a result beyond float range written
    // as 0. Both channels run in one vector pass.
    void processBlock(float* left, float* right, int n, int numChannels) noexcept;

    // n interleaved frames of two doubles in place, each as process() gives
    // it (a mono frame's second element untouched).
    void process(double* frames, int n, int numChannels) noexcept;

    double sampleRate = 48000.0;
    double smoothing = 0.1;  // fraction of the remaining distance per control update
    Params target;           // written by the owner before each block
    Params current;          // gliding values the curves are designed from
    Curve curves[2];
    int controlCounter = 0;  // frames until the next control update

private:
    void controlUpdate() noexcept;
    void designCurves() noexcept;
    bool updatesChangeNothing() const noexcept;

    // The longest stretch of frames processBlock runs in one go, and the
    // shortest worth the vector pass's setting up.
    static constexpr int kMaxRun = 256;
    static constexpr int kMinVectorRun = 8;

    // Stereo frames between control updates; Frames reads and writes them
    // (float planes or interleaved doubles).
    template <typename Frames>
    void runBlock(Frames frames, int n) noexcept;
    template <bool filters, bool bands, typename Frames>
    void runStereo(Frames frames, int n, double gain) noexcept;
    template <typename Frames>
    void runFrames(Frames frames, int n, double gain) noexcept;

    double outputGain = 1.0;  // 10^(current.output / 20), refreshed with `current`
    Params designedFrom;      // the values the curves and outputGain were last made from

    // The last update left `current` as it found it (settledAt), heading for
    // settledTarget: while both stay, further updates change nothing.
    bool settled = false;
    Params settledAt;
    Params settledTarget;
};

} // namespace meq

#pragma once

#include "BandDesign.h"
#include "DravoParams.h"

namespace dravo
{
// Replaces every non-finite sample by 0, four at a time.
void zeroNonFinite (float* samples, int n) noexcept;

// The minimum-phase path: twelve bands of cascaded sections that glide
// towards their targets at the control rate, each with an optional detector
// that moves its gain above a threshold; bands placed on left, right, both,
// mid or side; output gain with the auto-gain correction.
class Engine
{
public:
    Engine();

    void prepare (double rate);
    void setParams (const Params& p);
    void process (double* frame, int numChannels) noexcept;
    // n stereo frames in place, as process (frame, 2) frame by frame; each
    // result is written as a float, or 0 when beyond float range.
    void processStereo (float* left, float* right, int n) noexcept;
    // Clears filter, detector and dynamic state; the next frame runs a tick.
    void reset() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getControlInterval() const noexcept { return controlInterval; }
    const Params& getTarget() const noexcept { return target; }
    const BandParams& getCurrent (int band) const noexcept { return current[band]; }
    double getOutputDb() const noexcept { return outputDb; }

    // Read by the processor after each block.
    double dynOffsetDb[kNumBands] {};
    double autoGainDb = 0.0;

private:
    void controlTick() noexcept;
    void designDetector (int i) noexcept;
    void computeAutoGain() noexcept;
    static bool isDynamic (const BandParams& b) noexcept;
    void buildPasses() noexcept;
    void runDetectors (const double* frames, int n) noexcept;

    // A section of a pass with its coefficients per lane; the other lane of a
    // one-channel band passes through unchanged. `state` indexes bandState.
    struct Section
    {
        double b0[2], b1[2], b2[2], a1[2], a2[2];
        int state;
    };

    double sampleRate = 96000.0;
    double glideCoeff = 0.1;
    double attackCoeff = 0.01;
    double releaseCoeff = 0.001;
    double offsetCoeff = 0.1;
    double outputDb = 0.0;
    double gainDb = 0.0;  // the outputDb that `gain` was computed for
    double gain = 1.0;
    int controlInterval = 16;
    int countdown = 0;

    Params target;
    BandParams current[kNumBands];
    Biquad coeffs[kNumBands][kMaxSections];
    double bandState[kNumBands][kMaxSections][2][2] {};  // band, section, state, channel
    int numSections[kNumBands] {};
    bool active[kNumBands] {};
    bool designed[kNumBands] {};
    bool dynActive[kNumBands] {};
    bool detectorReady[kNumBands] {};
    double envelope[kNumBands] {};
    double designedGainDb[kNumBands] {};
    Biquad detector[kNumBands];
    double detectorState[kNumBands][2][2] {};
    bool hasMidSide = false;
    bool anyDynamic = false;
    int leftRightBands[kNumBands] {};  // active bands of the left/right pass, in order
    int numLeftRight = 0;

    // The bands as flat runs of sections: the left/right pass, then the
    // mid/side pass on (mid, side) lanes.
    Section lrPass[kNumBands * kMaxSections];
    Section msPass[kNumBands * kMaxSections];
    int numLrSections = 0;
    int numMsSections = 0;
    // The last tick changed nothing, and another would change nothing until
    // the target does.
    bool settled = false;
};
} // namespace dravo

#pragma once

#include "meq/Biquad.h"

#include <emmintrin.h>

namespace sturl
{
// The processor's parameter snapshot.
struct Params
{
    double input = 5.0;    // dial 0 to 10
    double attack = 5.0;
    double release = 5.0;
    double output = 5.0;
    int ratio = 4;         // law index 0 ("1:1") to 7 ("Nuke")
    int colour = 0;        // 0 "Clean", 1 "Dist 2", 2 "Dist 3"
    bool audiohp = false;
    bool dethp = false;
    bool band = false;
    bool link = true;
    bool brit = false;     // all-buttons law, overrides the ratio
    double mix = 1.0;      // wet share 0 to 1
    bool on = true;
};

bool operator== (const Params& a, const Params& b) noexcept;

// Attack and release times of the dials, in seconds, before the per-law minimums.
double attackSeconds (double dial) noexcept;
double releaseSeconds (double dial) noexcept;

// A law stage and the static law in lane form, for two magnitudes at a time.
struct StageLanes
{
    __m128d offset, slope, half, minusHalf, twiceKnee;
    bool hard;
};

struct LawLanes
{
    __m128d threshold, quietBelow;
    StageLanes one, two;
    bool twoStages;
};

// The character compressor: fixed-threshold ratio laws on a gain cell in dB
// with one-pole ballistics, optional audio and detector filters, stereo
// link, a colour curve after the gain cell, a DC blocker, output and mix.
class Processor
{
public:
    using Section = meq::Biquad;

    struct Stage
    {
        double offset = 0.0, slope = 0.0, knee = 0.0;
    };

    struct Channel
    {
        Section audioHp1, audioHp2, detHp, emphasis;
        double dcIn = 0.0, dcOut = 0.0;
        double gr = 0.0;               // smoothed gain reduction, dB
        double fast = 0.0, slow = 0.0; // the two-speed law's followers, dB
    };

    void prepare (double rate);
    // Law, gain targets, ballistics and sections from the settings and the rate.
    void update();
    // update(), unless the settings and the rate are those it last ran for.
    void refresh();
    void clearState() noexcept;
    void process (double* frame, int numChannels) noexcept;
    // n frames from two channel arrays in place (right null for mono): the
    // same as process() on each frame in turn, the frames taken in runs.
    void processFrames (double* left, double* right, int n) noexcept;

    // The static gain reduction in dB for a detector magnitude.
    double gainReduction (double magnitude) const noexcept;
    static double curve (int colour, double y) noexcept;

    Params settings;
    double threshold = 0.0;
    Stage stage1, stage2;
    int stageCount = 0;
    double quietBelow = 0.0;  // detector magnitude below which no stage acts
    double sampleRate = 0.0;
    double dcCoef = 0.0;
    double glideCoef = 1.0;
    double inputGain = 1.0, outputGain = 1.0;
    double inputTarget = 1.0, outputTarget = 1.0;
    double mix = 1.0;
    double attackCoef = 0.0, releaseCoef = 0.0, slowReleaseCoef = 0.0;
    double linearStep = 0.0;
    double drive = 1.0;
    double curveScale = 1.0 / 3.9810717055349727;  // 1 / (colour gain x drive)
    static constexpr double colourGain = 3.9810717055349727;  // +12 dB into the curve
    bool twoSpeed = false;
    bool linearRelease = false;
    Channel channels[2];

    // Meter accumulators, taken by the owner once per block.
    double grMax = 0.0;
    double inPeakL = 0.0, inPeakR = 0.0;
    double outPeakL = 0.0, outPeakR = 0.0;
    double drivePeak = 0.0;

private:
    double detectorLevel (Channel& ch, double a) const noexcept;

    Params updatedFor;
    LawLanes lawLanes {};
    double updatedRate = -1.0;

    static constexpr int kRun = 32;
    void processRun (double* left, double* right, int n) noexcept;
    void glideRun (double& value, double target, double* out, int n) const noexcept;
    // What the steps of a run hand on to its output stage.
    struct Run
    {
        double a[2][kRun], x[2][kRun], gain[2][kRun];
        double outGain[kRun], wet[kRun];
    };
    void finishRun (double* left, double* right, int n, const Run& run) noexcept;

    double reduction (double magnitude) const noexcept;
    void reductionRun (double* magnitude, int n) const noexcept;
    double ballistics (Channel& ch, double r) const noexcept;
    void ballisticsRun (Channel& ch, double* r, int n) const noexcept;
    double output (Channel& ch, double a, double gain, double dry, double outGain, double wet) noexcept;
};
} // namespace sturl

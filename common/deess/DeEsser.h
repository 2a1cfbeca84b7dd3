#pragma once

#include "Band.h"

#include <vector>

namespace deess
{

// What the engine does once it is switched off and faded out.
enum class WhenOff
{
    keepBands,   // both bands keep running on every frame (the de-esser plug-in)
    stopBands    // bands stop and only the look-ahead delay runs; they restart from cleared states
};

// Two-band de-esser engine: LO-S (6.4 or 7.6 kHz) and HI-S (11.2 kHz) with an
// optional 1.5 ms look-ahead, 20 ms smoothing of the amounts and an on/off crossfade.
class DeEsser
{
public:
    explicit DeEsser(WhenOff whenOff = WhenOff::keepBands) noexcept : whenOff(whenOff) {}

    // 1.5 ms in whole samples, halves away from zero.
    static int lookaheadFor(double sampleRate) noexcept;

    // Allocates the delay lines; the only place that does.
    void prepare(double sampleRate, bool useLookahead);
    // As prepare, with the look-ahead given in samples (negative counts as 0).
    void prepareWithLookahead(double sampleRate, int lookaheadSamples);

    void setParams(double lo, double hi, bool female, bool loOn, bool hiOn, bool on) noexcept;
    void process(double* frame, int numChannels) noexcept;
    // The same as process on each of n frames in turn, with left and right
    // (nullptr for one channel) read and written as floats; a result that is
    // not finite as a float is written as 0. The bands run over several
    // frames at a time, both channels together (one channel as two with a
    // silent second while that one's state is at rest).
    void processBlock(float* left, float* right, int n) noexcept;

    // Clears signal state; targets, smoothed values and coefficients stay.
    void reset() noexcept;

    double fs = 48000.0;
    double lo = 5.0;
    double hi = 3.0;
    bool female = false;
    bool loOn = true;
    bool hiOn = true;
    bool on = true;
    Band loBand;
    Band hiBand;
    std::vector<double> delay[2];
    int lookahead = 0;
    int writePos = 0;
    double curLo = 0.0;
    double curHi = 0.0;
    double mix = 1.0;
    double smoothCoef = 0.0;
    bool curFemale = false;
    int offCount = 0;   // frames spent idle (WhenOff::stopBands only)

private:
    void designLo(double sampleRate) noexcept;
    void passThroughDelay(double* frame, int numChannels) noexcept;
    bool secondChannelAtRest() const noexcept;
    void processStereoRun(float* left, float* right, int n) noexcept;

    WhenOff whenOff;

    // Per frame of a stereo run: the key, dry and wet frames, the amounts and the mix.
    struct Run
    {
        double key[2 * Band::maxFrames];
        double dry[2 * Band::maxFrames];
        double wet[2 * Band::maxFrames];
        double loDb[Band::maxFrames];
        double hiDb[Band::maxFrames];
        double mix[Band::maxFrames];
    };
    Run run;
};

} // namespace deess

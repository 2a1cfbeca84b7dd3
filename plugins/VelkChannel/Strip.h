#pragma once

#include "BrazzSaturator.h"

#include "deess/DeEsser.h"
#include "meq/Equalizer.h"
#include "ruxo/Compressor.h"
#include "yorv/OpticalCell.h"
#include "yorv/TubeStage.h"

namespace strip
{

// One snapshot of the channel strip's settings, defaults = the parameters' defaults.
struct Params
{
    meq::Params eqParams;        // eqIn stays true: the strip's bands are always in
    bool eqOn = true;

    double dsLo = 5.0, dsHi = 3.0;
    bool dsFemale = false;
    bool dsLoOn = true, dsHiOn = true;
    bool dsOn = true;

    double compInputDb = 10.0, compOutputDb = 0.0;
    double compAttack = 3.0, compRelease = 7.0;
    int compRatio = 0;
    double compMix = 1.0;
    bool compOn = true;

    double laPeak = 30.0, laGain = 50.0, laEmphasis = 0.0;
    bool laLimit = false;
    bool laOn = true;

    double satDrive = 3.0;
    bool satPunish = false;
    int satStyle = 0;
    double satLowCut = 10.0;
    bool satThump = false;
    double satTone = 0.0;
    double satHighCut = 22000.0;
    bool satSteep = false;
    double satOutputDb = 0.0;
    bool satAuto = true;
    double satMix = 1.0;
    bool satOn = true;
};

// The channel strip's signal path: equalizer, de-esser, compressor, leveler
// and saturator in that order, each behind its own crossfaded in-switch.
// Frames of one or two channels in place, in double precision.
class Strip
{
public:
    Strip();

    void setParams(const Params& p);
    // sampleRate is the strip rate; lookahead the de-esser delay in strip samples.
    void prepare(double sampleRate, int lookahead);
    void reset();
    // frame holds two elements (element 1 is 0 for mono); numChannels is 1 or 2.
    void process(double* frame, int numChannels);
    // count interleaved frames of two elements each, as process() takes them
    // one by one; each module runs over the whole run in turn.
    void process(double* frames, int count, int numChannels);

    // Make-up gain of the leveler for a gain knob value.
    static double makeupFor(double laGain);

    double fs = 48000.0;
    double makeupCoef = 0.0;
    double makeup = 1.0;
    double laGrPeak = 0.0;       // highest leveler reduction (dB) since the reader took it
    Params params;
    meq::Equalizer eq;
    deess::DeEsser ds { deess::WhenOff::stopBands };
    ruxo::Compressor comp { ruxo::ReleaseLaw::Divide };
    yorv::OpticalCell cell;
    yorv::TubeStage tube[2];
    brazz::Saturator sat;
    double eqRamp = 1.0, laRamp = 1.0;
    double eqRampCoef = 0.0, laRampCoef = 0.0;
    bool eqActive = true, laActive = true;
    int compRunOn = 0, satRunOn = 0;
    int runOnLength = 0;

private:
    void processEq(double* frame, int n);
    void processEqRun(double* frames, int count, int n);
    void processLeveler(double* frame, int n);
    void processLevelerRun(double* frames, int count, int n);
    void clearLeveler();
    void raiseLevelerPeak(double gain);
    void processRun(double* frames, int count, int n);

    double makeupTarget = 1.0;
    // The cell gain that set laGrPeak, and the value written then: a smaller
    // gain is needed to raise the peak, so most frames skip the logarithm.
    double laGrPeakGain = 1.0;
    double laGrPeakWritten = 0.0;
};

} // namespace strip

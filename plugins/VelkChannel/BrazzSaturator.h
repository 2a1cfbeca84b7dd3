#pragma once

// The channel strip's own saturator: five transfer curves, each framed by a
// pre- and a post-filter, with low cut, tilt tone, high cut, drive, output,
// automatic make-up gain and dry/wet mix. Runs in double.

#include "meq/Biquad.h"

namespace brazz
{

// The suite's second-order section (transposed direct form II, coefficients
// normalised by a0, identity when new).
using Biquad = meq::Biquad;

class Saturator
{
public:
    struct Settings
    {
        double drive = 3.0;        // 0..10
        bool punish = false;       // +20 dB drive
        int style = 0;             // 0 Tape, 1 Drumlo, 2 Germanium, 3 Triode, 4 Pentode
        double lowCut = 10.0;      // Hz, 10.5 or below is off
        bool thump = false;        // resonant low cut
        double tone = 0.0;         // -1 dark .. +1 bright
        double highCut = 22000.0;  // Hz, 21900 or above is off
        bool steep = false;        // 30 dB/octave high cut
        double outputDb = 0.0;
        bool autoGain = true;
        double mix = 1.0;          // wet fraction
        bool on = true;
    };

    struct Channel
    {
        Biquad lowCutFilter, lowShelf, highShelf, preFilter, postFilter,
               highCutFilter, steepFilter1, steepFilter2;
        double dcIn = 0.0, dcOut = 0.0;

        void clear();
    };

    Saturator() = default;

    void setParams(const Settings& s);
    void prepare(double sampleRate);
    void reset();
    void process(double* frame, int numChannels);
    // count interleaved frames of two elements each, as process() takes them
    // one by one.
    void process(double* frames, int count, int numChannels);
    void design();

    // The transfer curve of a style; any index above 3 acts as 4.
    static double shape(int style, double x);

    double fs = 44100.0;
    double smoothCoef = 0.0;
    double dcPole = 0.0;
    double meterCoef = 0.0;
    double meterMs = 0.0;
    Settings settings;
    Settings designed;
    Channel ch[2];
    double curDriveDb = 0.0, curOutputDb = 0.0, curMix = 0.0;
    double autoDbTarget = 0.0, autoDb = 0.0;
    int autoCountdown = 0;

private:
    // A power of ten remembered for the last dB value: the gains stand still
    // once their smoothing has settled, so most frames skip the pow.
    struct DbGain
    {
        double db = 0.0, gain = 1.0;
        double operator() (double newDb);
    };

    double driveTargetDb() const;
    void measureAutoGain();
    template <int Style>
    void run(double* frame, int numChannels, double gD, double gO);
    // run() on stereo frames, both channels in the lanes of one register.
    template <int Style>
    void runPairs(double* frames, int count);
    // The per-frame smoothing; gives the drive and output gains.
    void advance(double& gD, double& gO);

    // Sections designed to pass their input unchanged; with cleared states
    // they are skipped, which gives the same output.
    struct Passes
    {
        bool lowCut = true, lowShelf = true, highShelf = true, pre = true, post = true,
             highCut = true, steep1 = true, steep2 = true;
    } passes;

    DbGain driveGain, outputGain;

    // What the last measurement measured: the same curve at the same drive
    // gives the same make-up, so it is not measured again.
    int measuredStyle = -1;
    double measuredDriveDb = 0.0;
};

} // namespace brazz

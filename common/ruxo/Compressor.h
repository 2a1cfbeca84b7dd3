#pragma once

#include <limits>

namespace ruxo
{

// How the program memory stretches the release. The limiting amplifier raises
// (1 - releaseCoef) to the power 1 / (1 + 1.2 * program); the channel strip
// divides releaseCoef by (1 + 1.2 * program) instead.
enum class ReleaseLaw
{
    Power,
    Divide
};

// FET-style peak compressor: stereo-linked detector, stepped ratio curves,
// dial-scaled attack and release (1..7, 7 fastest), program-dependent release,
// colour stage, output gain and dry/wet mix. One frame of one or two channels
// is processed in place. State is public so that the owner can take grPeak
// and tests can set up a precise situation.
class Compressor
{
public:
    explicit Compressor(ReleaseLaw law = ReleaseLaw::Power) : releaseLaw(law) {}

    void prepare(double sampleRate);
    void setParams(double inputDb, double outputDb, double attack, double release,
                   int ratioIndex, double mix, bool on);
    void reset();

    // frame must hold two elements; numChannels is 1 or 2.
    void process(double* frame, int numChannels);

    static double ruxoColour(double x, double d);

    // Dial laws in seconds, before the all-buttons factors.
    static double attackTime(double dial);
    static double releaseTime(double dial);

    static constexpr double kRatio[5] = { 4.0, 8.0, 12.0, 20.0, 20.0 };
    static constexpr double kThr[5] = { -14.0, -12.0, -11.0, -10.0, -17.0 };
    static constexpr double kKnee[5] = { 8.0, 6.0, 5.0, 4.0, 12.0 };
    static constexpr double kAttackFactor[2] = { 1.0, 1.6 };
    static constexpr double kReleaseFactor[2] = { 1.0, 0.7 };

    ReleaseLaw releaseLaw;

    double fs = 96000.0;
    double inputDb = 10.0;
    double outputDb = 0.0;
    double attack = 3.0;
    double release = 7.0;
    int ratioIndex = 0;
    double mix = 1.0;
    bool on = true;

    double env = 0.0;
    double gr = 0.0;
    double allEnv = 0.0;
    double program = 0.0;
    double grPeak = 0.0;

    double attackCoef = 0.0;
    double releaseCoef = 0.0;
    double detReleaseCoef = 0.0;
    double programUpCoef = 0.0;
    double programDownCoef = 0.0;
    double smoothCoef = 0.0;

    double curInputDb = 0.0;
    double curOutputDb = 0.0;
    double curMix = 1.0;

    double lpCoef = 0.0;
    double dcPole = 0.999;
    double lp[2] = { 0.0, 0.0 };
    double dcIn[2] = { 0.0, 0.0 };
    double dcOut[2] = { 0.0, 0.0 };

private:
    void updateTimeCoefs();

    // The all-buttons envelope's 4 ms attack.
    double allAttackCoef = 0.0;

    // Gains of the last smoothed input and output levels: once the smoothing
    // has settled they stay the same from frame to frame.
    double gInDb = std::numeric_limits<double>::quiet_NaN();
    double gIn = 1.0;
    double gOutDb = std::numeric_limits<double>::quiet_NaN();
    double gOut = 1.0;

    // Program-dependent release coefficient of the last program memory value
    // (which rests at 0 while the reduction stays at 6 dB or below).
    double cRProgram = std::numeric_limits<double>::quiet_NaN();
    double cRReleaseCoef = std::numeric_limits<double>::quiet_NaN();
    double cR = 0.0;
    double logKeep = 0.0;  // log (1 - releaseCoef), for the power law
};

} // namespace ruxo

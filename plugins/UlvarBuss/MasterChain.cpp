/*
 * Processes one mono or stereo frame at a time, in place, through a compressor, a saturating
 * colour stage and a limiter, with the stereo field stage either ahead of them or behind.
 * setParams stores the targets and refreshes derived coefficients, while process glides gain,
 * blend, output and bypass towards them sample by sample. prepare must run before process, because
 * the coefficients depend on the sample rate. Detector, filter and envelope states persist between
 * frames until reset clears them.
 */
#include "MasterChain.h"

#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace ulvar
{
namespace
{
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kBlueBias = 0.08;
constexpr double kRedBias = 0.12;
const double kTanhBlueBias = std::tanh (kBlueBias);
const double kTanhRedBias = std::tanh (kRedBias);

// Coefficient for a follower that covers about 63 percent of a step in the given time; 20 ms at 48
// kHz gives about 0.00104.
double onePole (double seconds, double fs) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * fs));
}

constexpr double kLn10Over20 = 0.11512925464970228420;   // ln (10) / 20

double dbToGain (double db) noexcept
{
    return std::exp (db * kLn10Over20);
}

double toDb (double level) noexcept
{
    // The floor of 1e-12 reads as -240 dB and keeps silence from becoming minus infinity.
    return std::log (std::max (level, 1e-12)) * (1.0 / kLn10Over20);
}
} // namespace

void Processor::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    kSmooth = onePole (0.02, fs);
    kRms = onePole (0.025, fs);
    kLow = 1.0 - std::exp (-kTwoPi * 250.0 / fs);
    dcPole = std::exp (-kTwoPi * 6.0 / fs);
    limAttackA = onePole (30e-6, fs);
    limReleaseA = onePole (0.030, fs);
    limReleaseB = onePole (0.6, fs);
    limAttackB = onePole (0.020, fs);

    for (auto& s : detHpf)
        meq::designHighPass (s, 250.0, fs, 1.4142);
    field.prepare (fs);
    designColour();
    updateTimeConstants();

    // Starting at the targets avoids an audible glide from old values on the first samples.
    gainS = p.gain;
    wetS = p.compOn ? p.blend : 0.0;
    outS = p.output;
    onS = p.on ? 1.0 : 0.0;

    reset();
}

// Clears signal history and meter maxima; the smoothed parameters keep their present values.
void Processor::reset() noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        detHpf[i].clear();
        colourEq[i].clear();
        limEnv[i] = ms[i] = gr[i] = fbMem[i] = low[i] = dcX[i] = dcY[i] = 0.0;
    }
    field.clear();
    grCompMax = grLimMax = 0.0;
}

void Processor::setParams (const Params& params) noexcept
{
    const int oldColour = p.colour;
    const double oldTexture = p.texture;

    p = params;
    // A ratio of at least 1 keeps both gain curves from turning negative and the divisions by it
    // finite.
    p.ratio = std::clamp (p.ratio, 1.0, 40.0);

    // The colour design is redone only when its own inputs change. prepare calls it regardless,
    // since the filters also depend on the rate.
    if (p.colour != oldColour || std::abs (p.texture - oldTexture) > 1e-6)
        designColour();

    field.setTargets (p.widthBand, p.depthBand, p.width, p.depth);
    updateTimeConstants();
}

void Processor::updateTimeConstants() noexcept
{
    // Attack is given in milliseconds and release in seconds. Fast mode ignores the attack setting
    // and uses 0.1 ms.
    attackCoef = p.fast ? onePole (0.0001, fs) : onePole (std::clamp (p.attack, 20.0, 75.0) / 1000.0, fs);
    releaseCoef = onePole (std::clamp (p.release, 0.1, 2.2), fs);
    // limit() uses this gain together with p.limit in dB, so the two must be updated together.
    ceiling = dbToGain (p.limit);
}

void Processor::designColour() noexcept
{
    const double t = std::clamp (p.texture, 0.0, 10.0) / 10.0;
    drive = 0.15 + 2.2 * t;

    for (auto& s : colourEq)
    {
        if (p.colour == 1)
            meq::designShelf (s, true, std::min (9000.0, 0.45 * fs), fs, 0.7071, 0.8 * t);  // below Nyquist
        else if (p.colour == 2)
            meq::designPeak (s, 110.0, fs, 0.7, t);
        else
            s.setCoefficients (1.0, 0.0, 0.0, 0.0, 0.0);
    }

    // Here bias is already the tanh of the bias. The slope of tanh (g * y + b) at y = 0 is g * (1
    // - tanh (b)^2), and dividing by it gives quiet signals unity gain at any texture. The 0.15 in
    // drive keeps g above zero.
    const double bias = p.colour == 2 ? kTanhRedBias : kTanhBlueBias;
    shaperGain = (p.colour == 2 ? 0.9 : 0.55) * drive;
    shaperNorm = 1.0 / ((1.0 - bias * bias) * shaperGain);
}

// Mode 0 links the channels, mode 2 works on mid and side, and any other mode treats the channels
// separately. Mono is handled as separate channels sharing one detector.
void Processor::compress (double s0, double s1, bool stereo, double& y0, double& y1) noexcept
{
    const int mode = stereo ? p.mode : 1;
    double d[2] = { s0, s1 };
    if (mode == 2)
    {
        d[0] = (s0 + s1) * 0.5;
        d[1] = (s0 - s1) * 0.5;
    }

    const int detectors = stereo ? 2 : 1;
    double level[2] = { 0.0, 0.0 };
    for (int i = 0; i < detectors; ++i)
    {
        // Feedback detection reads the previous sample's compressed output, taken before make-up
        // gain, so make-up does not shift the threshold.
        double u = p.feedback ? fbMem[i] : d[i];
        if (p.scHpf)
            u = detHpf[i].process (u);
        ms[i] += (u * u - ms[i]) * kRms;
        // The factor of root 2 makes a sine read as its peak: amplitude 0.5 has an RMS of 0.354
        // and reads 0.5.
        const double rms = std::sqrt (std::max (0.0, ms[i])) * 1.41421356;
        level[i] = p.fast ? std::max (std::abs (u), rms) : rms;
    }

    // Linked (and mono) detectors read the louder level: one logarithm serves both.
    double det[2];
    if (mode == 0 || ! stereo)
        det[0] = det[1] = toDb (std::max (level[0], stereo ? level[1] : 0.0));
    else
    {
        det[0] = toDb (level[0]);
        det[1] = toDb (level[1]);
    }

    const double thr = p.threshold - 18.0;
    const double r = p.ratio;
    if (gainS != makeUpDb)
    {
        makeUpDb = gainS;
        makeUp = dbToGain (gainS);
    }
    double c[2];
    // Reductions are never negative, so -1 forces the gain to be computed on the first pass.
    double lastGr = -1.0, g = 1.0;
    for (int i = 0; i < 2; ++i)
    {
        const double over = det[i] - thr;
        double target;
        double coef;
        if (! p.feedback)
        {
            const double slope = 1.0 - 1.0 / r;
            // The quadratic knee spans 6 dB and meets both straight parts. At ratio 4 it gives
            // 0.56 dB at the threshold and 2.25 dB at 3 dB over, the same as 0.75 * 3.
            target = over <= -3.0 ? 0.0 : (over >= 3.0 ? slope * over : slope * (over + 3.0) * (over + 3.0) / 12.0);
            coef = gr[i] < target ? attackCoef : releaseCoef;
        }
        else
        {
            // In feedback, over is measured on the output, hence r - 1 as the slope. At ratio 4,
            // an output 2 dB over asks for 6 dB of reduction, which matches an input 8 dB over.
            const double knee = 3.0 / r;
            target = over <= -knee ? 0.0
                                   : (over >= knee ? (r - 1.0) * over : (r - 1.0) * (over + knee) * (over + knee) / (4.0 * knee));
            // The loop's error scales by about 1 - r * coef per sample, and the cap holds that at
            // -0.2 or above. Fast attack at 48 kHz, about 0.188, would give -6.5 at ratio 40 and
            // oscillate.
            coef = std::min (1.2 / r, gr[i] < target ? attackCoef : releaseCoef);
        }
        target = std::min (target, 40.0);
        gr[i] += (target - gr[i]) * coef;

        if (gr[i] != lastGr)   // linked detectors share one gain
        {
            lastGr = gr[i];
            g = dbToGain (-gr[i]);
        }
        fbMem[i] = d[i] * g;
        c[i] = fbMem[i] * makeUp;
    }
    grCompMax = std::max ({ grCompMax, gr[0], gr[1] });

    if (mode == 2)
    {
        // Encoding halved the sum and difference, so plain addition and subtraction restore left
        // and right.
        const double m = c[0];
        c[0] = m + c[1];
        c[1] = m - c[1];
    }

    y0 = s0 + (c[0] - s0) * wetS;
    y1 = s1 + (c[1] - s1) * wetS;
}

double Processor::colour (double y, int ch) noexcept
{
    double v;
    if (p.colour == 1)
    {
        // Subtracting the tanh of the bias makes silence map to zero.
        v = (std::tanh (shaperGain * y + kBlueBias) - kTanhBlueBias) * shaperNorm;
    }
    else
    {
        // Only the part below about 250 Hz is saturated; the remainder is added back unchanged.
        low[ch] += (y - low[ch]) * kLow;
        v = (y - low[ch]) + (std::tanh (shaperGain * low[ch] + kRedBias) - kTanhRedBias) * shaperNorm;
    }

    const double toned = colourEq[ch].process (v);
    // The biased curve is asymmetric and creates an offset that varies with level; this 6 Hz
    // high-pass removes it.
    const double out = toned - dcX[ch] + dcPole * dcY[ch];
    dcX[ch] = toned;
    dcY[ch] = out;
    return out;
}

void Processor::limit (double& y0, double& y1, bool stereo) noexcept
{
    const double peak = stereo ? std::max (std::abs (y0), std::abs (y1)) : std::abs (y0);
    const double over = peak > ceiling ? std::max (0.0, toDb (peak) - p.limit) : 0.0;

    // The first envelope catches short peaks and recovers in 30 ms. The second builds only under
    // sustained overs and lets go over 0.6 s, so dense passages do not pump.
    limEnv[0] += (over - limEnv[0]) * (over > limEnv[0] ? limAttackA : limReleaseA);
    limEnv[1] += (over - limEnv[1]) * (over > limEnv[1] ? limAttackB : limReleaseB);
    const double reduction = std::max (limEnv[0], limEnv[1]);
    grLimMax = std::max (grLimMax, reduction);
    const double gain = reduction > 0.0 ? dbToGain (-reduction) : 1.0;

    const double knee = 0.84 * ceiling;
    const double room = ceiling - knee;
    auto clip = [&] (double y)
    {
        double v = y * gain;
        const double a = std::abs (v);
        // The envelope needs time to rise, so this curve bounds what gets past it. It joins the
        // straight part with slope 1 and approaches the ceiling: with a ceiling of 1, an input of
        // 1 gives about 0.962.
        if (a > knee)
            v = std::copysign (knee + room * std::tanh ((a - knee) / room), v);
        return v;
    };
    y0 = clip (y0);
    if (stereo)
        y1 = clip (y1);
}

void Processor::process (double* frame, int numChannels) noexcept
{
    const bool stereo = numChannels >= 2;
    // A non-finite input would stay in every state it reaches.
    const double x0 = std::isfinite (frame[0]) ? frame[0] : 0.0;
    const double x1 = stereo ? (std::isfinite (frame[1]) ? frame[1] : 0.0) : x0;

    gainS += (p.gain - gainS) * kSmooth;
    wetS += ((p.compOn ? p.blend : 0.0) - wetS) * kSmooth;
    outS += (p.output - outS) * kSmooth;
    onS += ((p.on ? 1.0 : 0.0) - onS) * kSmooth;

    double s0 = x0, s1 = x1;
    if (stereo && p.fieldPre)
        field.process (s0, s1);

    double y0 = s0, y1 = s1;
    // After compOn goes off, the stage runs on until the blend has faded, about 0.28 s from a
    // blend of 1.
    if (p.compOn || wetS > 1e-6)
        compress (s0, s1, stereo, y0, y1);

    if (p.colour == 1 || p.colour == 2)
    {
        y0 = colour (y0, 0);
        if (stereo)
            y1 = colour (y1, 1);
    }

    if (p.limitOn)
        limit (y0, y1, stereo);

    if (stereo && ! p.fieldPre)
        field.process (y0, y1);

    if (outS != outDb)
    {
        outDb = outS;
        outGain = dbToGain (outS);
    }
    const double out = outGain;
    // Bypass is a crossfade to the bounded-to-finite input, and the chain keeps running
    // underneath, so switching back on finds its states current.
    const double o0 = x0 + (y0 * out - x0) * onS;
    frame[0] = std::isfinite (o0) ? o0 : 0.0;
    if (stereo)
    {
        const double o1 = x1 + (y1 * out - x1) * onS;
        frame[1] = std::isfinite (o1) ? o1 : 0.0;
    }
}

} // namespace ulvar

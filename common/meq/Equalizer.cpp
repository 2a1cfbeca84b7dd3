#include "Equalizer.h"
#include "dsp/OnePole.h"

#include <cmath>

namespace meq
{
namespace
{

double glideLinear(double cur, double tgt, double k) noexcept
{
    return cur + k * (tgt - cur);
}

double glideLog(double cur, double tgt, double k) noexcept
{
    const double lc = std::log(cur);
    return std::exp(lc + k * (std::log(tgt) - lc));
}

} // namespace

void Equalizer::prepare(double newSampleRate, const Params& params) noexcept
{
    sampleRate = newSampleRate;
    target = params;
    current = params;
    // One update every 32 frames gives a 20 ms time constant.
    smoothing = velk::onePoleCoefficient(0.02, sampleRate, kControlInterval);
    designCurves();
    for (auto& c : curves)
        c.clear();
    controlCounter = 0;
}

void Equalizer::reset() noexcept
{
    for (auto& c : curves)
        c.clear();
    controlCounter = 0;
}

void Equalizer::controlUpdate() noexcept
{
    const double k = smoothing;
    Params& c = current;
    const Params& t = target;

    c.lfGain = glideLinear(c.lfGain, t.lfGain, k);
    c.lmfGain = glideLinear(c.lmfGain, t.lmfGain, k);
    c.hmfGain = glideLinear(c.hmfGain, t.hmfGain, k);
    c.hfGain = glideLinear(c.hfGain, t.hfGain, k);
    c.output = glideLinear(c.output, t.output, k);

    c.hpf = glideLog(c.hpf, t.hpf, k);
    c.lpf = glideLog(c.lpf, t.lpf, k);
    c.lfFreq = glideLog(c.lfFreq, t.lfFreq, k);
    c.lmfFreq = glideLog(c.lmfFreq, t.lmfFreq, k);
    c.hmfFreq = glideLog(c.hmfFreq, t.hmfFreq, k);
    c.hfFreq = glideLog(c.hfFreq, t.hfFreq, k);
    c.lmfQ = glideLog(c.lmfQ, t.lmfQ, k);
    c.hmfQ = glideLog(c.hmfQ, t.hmfQ, k);

    // Switches jump; polarity is read from the target every frame instead.
    c.filters = t.filters;
    c.lfBell = t.lfBell;
    c.hfBell = t.hfBell;
    c.lmfDiv3 = t.lmfDiv3;
    c.hmfX3 = t.hmfX3;
    c.mode = t.mode;
    c.eqIn = t.eqIn;

    // Once the glide has settled the values stop moving: nothing to redesign.
    if (sameDesign(c, designedFrom))
        return;
    designCurves();
}

void Equalizer::designCurves() noexcept
{
    // Both channels run the same curve: design it once and copy the
    // coefficients, leaving each channel's section states its own.
    curves[0].design(sampleRate, current);
    curves[1].copyDesign(curves[0]);
    outputGain = std::pow(10.0, current.output / 20.0);
    designedFrom = current;
}

void Equalizer::process(double* frame, int numChannels) noexcept
{
    if (controlCounter-- <= 1)
    {
        controlUpdate();
        controlCounter = kControlInterval;
    }

    const double gain = target.phase ? -outputGain : outputGain;
    const int n = numChannels < 2 ? numChannels : 2;

    for (int i = 0; i < n; ++i)
    {
        // A non-finite sample enters no state: it is taken as silence.
        double x = frame[i];
        if (!std::isfinite(x))
            x = 0.0;

        const double y = curves[i].process(x) * gain;
        if (std::isfinite(y))
        {
            frame[i] = y;
        }
        else
        {
            // Only an overflowed or corrupted state gets here: start clean.
            frame[i] = 0.0;
            curves[i].clear();
        }
    }
}

} // namespace meq

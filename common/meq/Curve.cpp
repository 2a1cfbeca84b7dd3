#include "Curve.h"

#include "Cookbook.h"

#include <algorithm>
#include <cmath>

namespace meq
{
namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kShelfQE = 0.7071;
constexpr double kShelfQG = 1.05;
constexpr double kLfHfBellQ = 0.9;

// The 5 Hz floor is tested first, on the value before the Nyquist limit.
double limitFrequency(double f, double fs) noexcept
{
    if (f < 5.0)
        return 5.0;
    return std::min(f, 0.49 * fs);
}

double clampTo(double v, double lo, double hi) noexcept
{
    return std::min(std::max(v, lo), hi);
}

// G voicing narrows a bell as its gain grows: Q doubles every 10 dB.
double voicedQ(double q, double gainDb, bool g) noexcept
{
    return g ? q * std::pow(2.0, std::abs(gainDb) / 10.0) : q;
}

void designFirstOrderHighPass(Biquad& s, double fc, double fs) noexcept
{
    const double k = std::tan(kPi * fc / fs);
    const double n = 1.0 / (k + 1.0);
    s.setCoefficients(n, -n, 0.0, (k - 1.0) * n, 0.0);
}

// LF and HF: a shelf, or a bell when `bell` is set.
void designOuterBand(Biquad& s, bool highShelf, double gainDb, double freq, bool bell, bool g,
                     double fs) noexcept
{
    const double gain = clampTo(gainDb, -17.0, 17.0);
    const double f0 = limitFrequency(freq, fs);
    if (bell)
        designPeak(s, f0, fs, voicedQ(kLfHfBellQ, gain, g), gain);
    else
        designShelf(s, highShelf, f0, fs, g ? kShelfQG : kShelfQE, gain);
}

// LMF and HMF: the signed amount spans 15 dB at Q 0.1 up to 20 dB at Q 3.5.
void designMidBand(Biquad& s, double amount, double q, double freq, bool g, double fs) noexcept
{
    const double a = clampTo(amount, -1.0, 1.0);
    const double q0 = clampTo(q, 0.1, 3.5);
    const double rangeDb = 15.0 + 5.0 * std::min(1.0, (q0 - 0.1) / 3.4);
    const double gain = a * rangeDb;
    designPeak(s, limitFrequency(freq, fs), fs, voicedQ(q0, gain, g), gain);
}

} // namespace

void Curve::design(double fs, const Params& p) noexcept
{
    filtersOn = p.filters;
    eqOn = p.eqIn;

    const double hp = limitFrequency(p.hpf, fs);
    designFirstOrderHighPass(sections[highPass1], hp, fs);
    designHighPass(sections[highPass2], hp, fs, 2.0);
    designLowPass(sections[lowPass], limitFrequency(p.lpf, fs), fs, 1.4142);

    designOuterBand(sections[lf], false, p.lfGain, p.lfFreq, p.lfBell, p.mode, fs);
    designOuterBand(sections[hf], true, p.hfGain, p.hfFreq, p.hfBell, p.mode, fs);
    designMidBand(sections[lmf], p.lmfGain, p.lmfQ, p.lmfDiv3 ? p.lmfFreq / 3.0 : p.lmfFreq,
                  p.mode, fs);
    designMidBand(sections[hmf], p.hmfGain, p.hmfQ, p.hmfX3 ? p.hmfFreq * 3.0 : p.hmfFreq,
                  p.mode, fs);
}

double Curve::magnitude(double frequency) const noexcept
{
    double m = 1.0;
    if (filtersOn)
        for (int i = highPass1; i <= lowPass; ++i)
            m *= sections[i].magnitude(frequency);
    if (eqOn)
        for (int i = lf; i <= hf; ++i)
            m *= sections[i].magnitude(frequency);
    return m;
}

} // namespace meq

/*
 * Turns the bands into linear-phase FIR taps by sampling their magnitude. designFir multiplies the
 * bands that are on into curves for left, right, mid and side over bins 0 to L/2, combines those
 * into one curve per filter and hands each to tapsFor. That mirrors the curve, runs inverseFft,
 * moves the peak to the middle and tapers the ends. Nothing is kept between calls.
 */
#include "FirDesign.h"

#include "BandDesign.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Raised-cosine fades over the first and last quarter.
double taper (double x) noexcept
{
    if (x < 0.25)
        return 0.5 - 0.5 * std::cos (4.0 * kPi * x);
    if (x > 0.75)
        return 0.5 - 0.5 * std::cos (4.0 * kPi * (1.0 - x));
    return 1.0;
}

// The taps of a real, even magnitude G[0..L/2].
std::vector<float> tapsFor (const std::vector<double>& g, int length)
{
    const int half = length / 2;
    std::vector<double> re ((size_t) length), im ((size_t) length, 0.0);
    re[0] = g[0];
    // Mirrored bins with a zero imaginary part give a response that is real and symmetric about
    // index 0.
    for (int k = 1; k < half; ++k)
        re[(size_t) k] = re[(size_t) (length - k)] = g[(size_t) k];
    re[(size_t) half] = g[(size_t) half];

    inverseFft (re.data(), im.data(), length);

    std::vector<float> taps ((size_t) (length - 1));
    for (int t = 0; t < length - 1; ++t)
    {
        // Rotates index 0 to the centre tap; the double modulo keeps the index non-negative. With
        // length 8, t = 0 reads index 5, t = 3 reads 0 and t = 6 reads 3. Index 4 has no mirror
        // partner and is left out, so the 7 taps stay symmetric. Dividing by length makes up for
        // the unscaled transform.
        const int index = ((t + 1 - half) % length + length) % length;
        taps[(size_t) t] = static_cast<float> (re[(size_t) index] / length * taper ((double) t / (length - 2)));
    }
    return taps;
}
} // namespace

int firGridLength (double sampleRate) noexcept
{
    return sampleRate <= 50000.0 ? 8192 : sampleRate <= 100000.0 ? 16384 : 32768;
}

void inverseFft (double* re, double* im, int n) noexcept
{
    // Bit-reversal order: j counts up with the carry running from the top bit down (n = 8: 4, 2,
    // 6, ...), and i < j swaps a pair only once.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    for (int len = 2; len <= n; len <<= 1)
    {
        const double angle = 2.0 * kPi / len;
        const double wr = std::cos (angle), wi = std::sin (angle);
        for (int start = 0; start < n; start += len)
        {
            double cr = 1.0, ci = 0.0;
            for (int k = 0; k < len / 2; ++k)
            {
                const int a = start + k, b = a + len / 2;
                const double tr = re[b] * cr - im[b] * ci;
                const double ti = re[b] * ci + im[b] * cr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
                const double nr = cr * wr - ci * wi;
                ci = cr * wi + ci * wr;
                cr = nr;
            }
        }
    }
}

FirSet designFir (const Params& p, double sampleRate)
{
    const int length = firGridLength (sampleRate);
    const int bins = length / 2 + 1;
    std::vector<double> hl ((size_t) bins, 1.0), hr = hl, hm = hl, hs = hl;
    std::vector<double> freqs ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        freqs[(size_t) k] = std::min (0.5 * sampleRate, std::max (1.0, k * sampleRate / length));

    bool hasMidSide = false;
    for (const auto& band : p.bands)
    {
        if (! band.on)
            continue;
        // One design per band, evaluated at every bin as magnitude() would.
        Biquad sections[kMaxSections];
        const int n = design (band, band.gain * p.gainScale, kMagnitudeRate, sections);
        // A null target stands for both channels: the band then multiplies left and right alike.
        auto* target = band.place == left ? &hl : band.place == right ? &hr : band.place == mid ? &hm
                     : band.place == side ? &hs : nullptr;
        hasMidSide = hasMidSide || band.place == mid || band.place == side;
        for (int k = 0; k < bins; ++k)
        {
            const double m = n > 0 ? cascadeMagnitude (sections, n, freqs[(size_t) k], kMagnitudeRate) : 1.0;
            if (target != nullptr)
                (*target)[(size_t) k] *= m;
            else
            {
                hl[(size_t) k] *= m;
                hr[(size_t) k] *= m;
            }
        }
    }

    FirSet set;
    if (! hasMidSide)
    {
        set.directLeft = tapsFor (hl, length);
        set.directRight = tapsFor (hr, length);
        return set;
    }

    std::vector<double> dl ((size_t) bins), dr = dl, cl = dl, cr = dl, mono = dl;
    for (size_t k = 0; k < (size_t) bins; ++k)
    {
        // With M = (L + R) / 2 and S = (L - R) / 2, hm M + hs S equals sum L + diff R. Left and
        // right bands act on the inputs first, hence hr in crossLeft. For hm = 2 and hs = 1, sum
        // is 1.5 and diff 0.5.
        const double sum = 0.5 * (hm[k] + hs[k]), diff = 0.5 * (hm[k] - hs[k]);
        dl[k] = hl[k] * sum;
        dr[k] = hr[k] * sum;
        cl[k] = hr[k] * diff;
        cr[k] = hl[k] * diff;
        mono[k] = hl[k] * hm[k];
    }
    set.directLeft = tapsFor (dl, length);
    set.directRight = tapsFor (dr, length);
    set.crossLeft = tapsFor (cl, length);
    set.crossRight = tapsFor (cr, length);
    set.mono = tapsFor (mono, length);
    return set;
}
} // namespace dravo

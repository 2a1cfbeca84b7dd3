/*
 * Turns one equaliser band into a cascade of filter sections and works out the gain of such a
 * cascade at a frequency. design chooses by shape, computing the notch and first-order sections
 * itself and taking the rest from the meq designers. magnitude runs design at a fixed rate into a
 * local array and passes the result to cascadeMagnitude. The caller owns the section arrays.
 */
#include "BandDesign.h"

#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace dravo
{
const char* const kTypeNames[8] = { "BELL", "LOW SHELF", "HIGH SHELF", "LOW CUT",
                                    "HIGH CUT", "NOTCH", "BAND PASS", "TILT" };

// Multiples of 6, because design divides by 6 to get the filter order. 96 gives order 16, whose 8
// pairs fill kMaxSections; a steeper entry would make the cuts write past the end of out.
const int kSlopes[8] = { 6, 12, 18, 24, 36, 48, 72, 96 };

namespace
{
constexpr double kPi = 3.14159265358979323846;

Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

} // namespace

// The caller must give out room for kMaxSections entries. gainDb affects only the bell, shelf and
// tilt shapes.
int design (const BandParams& band, double gainDb, double sampleRate, Biquad* out) noexcept
{
    // Staying below half the sample rate keeps tan (w0 / 2) finite further down; at 44100 Hz the
    // limit is 21609 Hz.
    const double f0 = band.freq < 5.0 ? 5.0 : std::min (band.freq, 0.49 * sampleRate);
    const double w0 = 2.0 * kPi * f0 / sampleRate;
    const double sn = std::sin (w0), cs = std::cos (w0);
    const double q = std::clamp (band.q, 0.02, 60.0);
    const double alpha = sn / (2.0 * q);
    const int slope = kSlopes[std::clamp (band.slope, 0, 7)];
    meq::Biquad section;

    switch (band.type)
    {
        case lowShelf:
            meq::designShelf (section, false, f0, sampleRate, q, gainDb);
            out[0] = coefficientsOf (section);
            return 1;
        case highShelf:
            meq::designShelf (section, true, f0, sampleRate, q, gainDb);
            out[0] = coefficientsOf (section);
            return 1;
        case tiltShelf:
        {
            meq::designShelf (section, true, f0, sampleRate, q, gainDb);
            auto s = coefficientsOf (section);
            // k is 10^(-gainDb / 40), so +6 dB puts the low side at -3 dB and the high side at +3
            // dB. Scaling only the numerator leaves the poles alone.
            const double k = std::exp (-0.5 * gainDb * std::log (10.0) / 20.0);
            s.b0 *= k;
            s.b1 *= k;
            s.b2 *= k;
            out[0] = s;
            return 1;
        }
        case notch:
            out[0] = normalised (1.0, -2.0 * cs, 1.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
            return 1;
        case bandPass:
        {
            const int n = slope == 6 ? 1 : std::min (slope / 12, kMaxSections);
            meq::designBandPass (section, f0, sampleRate, 2.0 * q);
            const auto s = coefficientsOf (section);
            for (int i = 0; i < n; ++i)
                out[i] = s;
            return n;
        }
        case lowCut:
        case highCut:
        {
            const bool highPass = band.type == lowCut;
            const int order = slope / 6;
            int n = 0;
            if (order > 1)
            {
                const int m = std::max (1, slope / 12);
                for (int k = 0; k < m; ++k)
                {
                    // Pole angles of a Butterworth filter: order 4 gives pi/8 and 3pi/8, so Q
                    // 0.541 and 1.307. An odd order leaves its real pole to the first-order
                    // section below.
                    const double theta = (order % 2 == 0) ? (2 * k + 1) * kPi / (2.0 * order)
                                                          : (k + 1) * kPi / order;
                    double qk = 1.0 / (2.0 * std::cos (theta));
                    // The last pair has the highest Q, so it alone carries the band's resonance; a
                    // q of 0.7071 keeps the Butterworth response.
                    if (k == m - 1)
                        qk *= q / 0.70710678;
                    if (highPass)
                        meq::designHighPass (section, f0, sampleRate, 2.0 * qk);
                    else
                        meq::designLowPass (section, f0, sampleRate, 2.0 * qk);
                    out[n++] = coefficientsOf (section);
                }
            }
            if (order % 2 == 1)
            {
                // Bilinear first-order section with gain 1 in the passband. At 6 dB/oct it is the
                // only section, so q has no effect there.
                const double K = std::tan (w0 / 2.0);
                const double a1 = (K - 1.0) / (1.0 + K);
                if (highPass)
                    out[n++] = { 1.0 / (1.0 + K), -1.0 / (1.0 + K), 0.0, a1, 0.0 };
                else
                    out[n++] = { K / (1.0 + K), K / (1.0 + K), 0.0, a1, 0.0 };
            }
            return n;
        }
        case bell:
        default:
        {
            meq::designPeak (section, f0, sampleRate, q, gainDb);
            out[0] = coefficientsOf (section);
            return 1;
        }
    }
}

double cascadeMagnitude (const Biquad* sections, int n, double freqHz, double sampleRate) noexcept
{
    const double w = 2.0 * kPi * freqHz / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    // A product of linear gains, not dB; an empty cascade gives 1.
    double product = 1.0;
    for (int i = 0; i < n; ++i)
    {
        const auto& s = sections[i];
        product *= std::abs ((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
    }
    return product;
}

double magnitude (const BandParams& band, double gainDb, double freqHz) noexcept
{
    Biquad sections[kMaxSections];
    const int n = design (band, gainDb, kMagnitudeRate, sections);
    if (n <= 0)
        return 1.0;
    return cascadeMagnitude (sections, n, freqHz, kMagnitudeRate);
}
} // namespace dravo

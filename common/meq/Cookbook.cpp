/*
 * Turns frequency, Q and gain into section coefficients, each divided by a0 because Biquad stores
 * no a0. Each design replaces all five through setCoefficients and leaves the states alone, so a
 * redesign does not restart the filter. Arguments are used as given: the caller keeps frequencies
 * between zero and Nyquist and Q above zero, as Curve.cpp does by clamping first.
 */
#include "Cookbook.h"

#include <cmath>

namespace meq
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
}

void designHighPass(Biquad& s, double fc, double fs, double twoQ) noexcept
{
    const double w = 2.0 * kPi * fc / fs;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double a0 = 1.0 + alpha;
    // The numerator weights 1, -2, 1 sum to zero, which blocks DC.
    s.setCoefficients((1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0,
                      -2.0 * c / a0, (1.0 - alpha) / a0);
}

void designLowPass(Biquad& s, double fc, double fs, double twoQ) noexcept
{
    const double w = 2.0 * kPi * fc / fs;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double a0 = 1.0 + alpha;
    // Weights 1, 2, 1 give unity gain at DC and a null at Nyquist.
    s.setCoefficients((1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0,
                      -2.0 * c / a0, (1.0 - alpha) / a0);
}

void designAllPass(Biquad& s, double f0, double fs, double twoQ) noexcept
{
    const double w = 2.0 * kPi * f0 / fs;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double a0 = 1.0 + alpha;
    // The numerator is the denominator reversed, so the gain is 1 at every frequency and only the
    // phase turns.
    s.setCoefficients((1.0 - alpha) / a0, -2.0 * c / a0, 1.0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

void designBandPass(Biquad& s, double f0, double fs, double twoQ) noexcept
{
    const double w = 2.0 * kPi * f0 / fs;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / twoQ;
    const double a0 = 1.0 + alpha;
    s.setCoefficients(alpha / a0, 0.0, -alpha / a0, -2.0 * c / a0, (1.0 - alpha) / a0);
}

void designPeak(Biquad& s, double f0, double fs, double q, double gainDb) noexcept
{
    // Dividing by 40 makes a the square root of the linear gain, as the peak reaches a * a: 20 dB
    // gives a = 3.162 and a gain of 10.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * f0 / fs;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    // Negating gainDb swaps numerator and denominator, so a cut exactly undoes the equal boost.
    s.setCoefficients((1.0 + alpha * a) / a0, -2.0 * c / a0, (1.0 - alpha * a) / a0,
                      -2.0 * c / a0, (1.0 - alpha / a) / a0);
}

// The cookbook low shelf, or with `high` its mirror image, the high shelf:
// the two differ only in the sign of the cos terms and of b1 and a1.
void designShelf(Biquad& s, bool high, double f0, double fs, double q, double gainDb) noexcept
{
    const double m = high ? -1.0 : 1.0;
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * f0 / fs;
    const double c = m * std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double t = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1.0) + (a - 1.0) * c + t;
    // The gain is a * a at DC and 1 at Nyquist; with m = -1 the two ends trade places.
    s.setCoefficients(a * ((a + 1.0) - (a - 1.0) * c + t) / a0,
                      m * 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0,
                      a * ((a + 1.0) - (a - 1.0) * c - t) / a0,
                      -m * 2.0 * ((a - 1.0) + (a + 1.0) * c) / a0,
                      ((a + 1.0) + (a - 1.0) * c - t) / a0);
}

} // namespace meq

#pragma once

#include "DravoParams.h"
#include "meq/Biquad.h"

namespace dravo
{
// One section's coefficients, divided by a0. A first-order section has
// b2 = a2 = 0. The state lives with whoever runs it.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// The coefficients of a section designed through the cookbook.
inline Biquad coefficientsOf (const meq::Biquad& s) noexcept
{
    return { s.b0, s.b1, s.b2, s.a1, s.a2 };
}

constexpr int kMaxSections = 8;

// Panel captions of the shapes, in code order.
extern const char* const kTypeNames[8];

// Slope in dB/oct by slope index.
extern const int kSlopes[8];

// Writes the band's sections (shape, frequency, Q and slope of `band`, the
// effective gain `gainDb`) for `sampleRate` into out[0..n) and returns n (1..8).
int design (const BandParams& band, double gainDb, double sampleRate, Biquad* out) noexcept;

// |H| of n sections designed at `sampleRate`, at freqHz.
double cascadeMagnitude (const Biquad* sections, int n, double freqHz, double sampleRate) noexcept;

// Rate of every magnitude evaluation, whatever the host rate.
constexpr double kMagnitudeRate = 768000.0;

// |H| of the band at freqHz, designed at kMagnitudeRate.
double magnitude (const BandParams& band, double gainDb, double freqHz) noexcept;
} // namespace dravo

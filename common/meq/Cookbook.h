#pragma once

#include "Biquad.h"

namespace meq
{

// Audio-EQ cookbook designs, normalised by a0; the section's states are kept.
// twoQ is 2Q (alpha = sin(w0) / twoQ); q is the section's Q.
void designHighPass(Biquad& s, double fc, double fs, double twoQ) noexcept;
void designLowPass(Biquad& s, double fc, double fs, double twoQ) noexcept;
void designAllPass(Biquad& s, double f0, double fs, double twoQ) noexcept;
// Band-pass with 0 dB at its peak.
void designBandPass(Biquad& s, double f0, double fs, double twoQ) noexcept;
void designPeak(Biquad& s, double f0, double fs, double q, double gainDb) noexcept;

// The low shelf, or with `high` the high shelf; q 0.7071 is a shelf slope of 1.
void designShelf(Biquad& s, bool high, double f0, double fs, double q, double gainDb) noexcept;

} // namespace meq

#pragma once

#include "DravoParams.h"

#include <vector>

namespace dravo
{
// The linear-phase filters of one design: L - 1 taps each, centred at tap
// L/2 - 1. The cross pair mixes the channels and, like the one-channel
// filter, stays empty without a band placed mid or side.
struct FirSet
{
    std::vector<float> directLeft;   // left in, left out
    std::vector<float> directRight;  // right in, right out
    std::vector<float> crossLeft;    // right in, left out
    std::vector<float> crossRight;   // left in, right out
    std::vector<float> mono;         // a one-channel bus: all mid, no side; else directLeft serves
};

// FIR grid length by rate: 8192 up to 50 kHz, 16384 up to 100 kHz, 32768 above.
int firGridLength (double sampleRate) noexcept;

// In-place radix-2 transform with the twiddle e^(+j 2 pi / n), unscaled.
// `re` and `im` hold n values, n a power of two.
void inverseFft (double* re, double* im, int n) noexcept;

// The static response of every band that is on (gains times the gain scale,
// no dynamics, output or auto gain) as symmetric FIR filters.
FirSet designFir (const Params& p, double sampleRate);
} // namespace dravo

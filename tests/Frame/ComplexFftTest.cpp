/*
 * Runs the FFT in place on random complex input and holds each output bin to a sum worked out term
 * by term in double precision. Neither direction divides by n, so a forward pass followed by an
 * inverse one scales the data by n.
 */
#include "dsp/ComplexFft.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// The transform against a direct DFT, forward and inverse, for sizes whose
// stage count is odd and even.
TEST (ComplexFft, MatchesDirectTransform)
{
    juce::Random random (5);
    for (int n : { 2, 4, 8, 16, 32, 256, 2048 })
        for (bool inverse : { false, true })
        {
            std::vector<std::complex<float>> data ((size_t) n);
            for (auto& v : data)
                v = { random.nextFloat() - 0.5f, random.nextFloat() - 0.5f };
            const auto input = data;
            velk::ComplexFft fft;
            fft.prepare (n);
            fft.perform (data.data(), inverse);

            double worst = 0.0;
            for (int k = 0; k < n; ++k)
            {
                std::complex<double> sum;
                for (int i = 0; i < n; ++i)
                {
                    // k * i is reduced modulo n before the angle is formed, which keeps the angle
                    // within one turn: for n = 8, k = 3, i = 5 the product 15 becomes 7.
                    const double w = (inverse ? 2.0 : -2.0) * 3.14159265358979323846 * double ((long long) k * i % n) / n;
                    sum += std::complex<double> (input[(size_t) i]) * std::polar (1.0, w);
                }
                worst = std::max (worst, std::abs (sum - std::complex<double> (data[(size_t) k])));
            }
            EXPECT_LT (worst, 1e-5 * std::sqrt ((double) n)) << n << " " << inverse;
        }
}

#pragma once

#include <complex>
#include <vector>

namespace velk
{
// In-place complex FFT of a fixed power-of-two size with its tables made once.
class ComplexFft
{
public:
    void prepare (int size);
    int size() const noexcept { return n; }
    // Forward (e^-j) or inverse (e^+j, unscaled) transform of n values.
    void perform (std::complex<float>* data, bool inverse) noexcept;

private:
    int n = 0;
    std::vector<int> reversed;
    std::vector<float> wr, wi;  // per stage of half-length h, from offset h - 1: e^(-j 2 pi k / 2h)
    std::vector<float> re, im;  // the values while they are transformed, split
};
} // namespace velk

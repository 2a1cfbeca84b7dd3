#pragma once

#include "dsp/ComplexFft.h"

#include <complex>
#include <memory>
#include <vector>

namespace dravo
{
// The frequency-domain partitions of one filter set for blocks of B samples:
// the direct pair and, with mid or side bands, the cross pair.
struct FirSpectra
{
    int blockSize = 0;
    int partitions = 0;
    bool hasCross = false;
    // partitions x (B + 1) bins each, by chunks of bins; a right filter
    // equal to its left one is not stored, and reads as the left.
    std::vector<std::complex<float>> directLeft, directRight, crossLeft, crossRight;

    const std::complex<float>* rightDirect() const noexcept
    {
        return directRight.empty() ? directLeft.data() : directRight.data();
    }
    const std::complex<float>* rightCross() const noexcept
    {
        return crossRight.empty() ? crossLeft.data() : crossRight.data();
    }
};

// Transforms taps (cross taps may be null) into partitions for `blockSize`.
std::unique_ptr<FirSpectra> makeSpectra (const float* directLeft, const float* directRight,
                                         const float* crossLeft, const float* crossRight,
                                         int taps, int blockSize);

// Uniformly partitioned convolution without added latency, both channels in
// one complex transform; the cross pair costs no extra transform. A new
// filter set crossfades from the previous one over `fadeSamples`.
class FirConvolver
{
public:
    // Allocates for blocks of at most maxBlock samples and filters of at most
    // maxTaps, and drops the filters.
    void prepare (int maxBlock, int maxTaps, int fadeSamples);
    int getBlockSize() const noexcept { return blockSize; }

    // Clears the input history; the filters stay.
    void reset() noexcept;

    // Takes `next` (null: none) and returns the set it replaces, for the
    // caller to free off the audio thread. The first set is taken at once.
    std::unique_ptr<FirSpectra> setFilters (std::unique_ptr<FirSpectra> next) noexcept;

    // Filters n samples in place (any n); right null: mono through the left filter.
    void process (float* left, float* right, int n) noexcept;

    bool hasFilters() const noexcept { return current != nullptr; }

private:
    void processSegment (float* left, float* right, int n) noexcept;
    void startBlock() noexcept;
    void accumulate (const FirSpectra& s, std::complex<float>* yl, std::complex<float>* yr, int firstPartition,
                     bool mono) const noexcept;
    void firstPartition (const FirSpectra& s, const std::complex<float>* sumL, const std::complex<float>* sumR,
                         int slot) noexcept;
    void toTime (const std::complex<float>* yl, const std::complex<float>* yr, std::complex<float>* out) noexcept;

    int blockSize = 0, fftSize = 0, maxPartitions = 0, fadeLength = 0;
    velk::ComplexFft fft;
    std::unique_ptr<FirSpectra> current, previous;
    int fadePos = 0;

    std::vector<float> prevL, prevR, curL, curR;  // the last full block and the one being filled
    int fill = 0;
    std::vector<std::complex<float>> frame;       // fftSize
    std::vector<std::complex<float>> historyL, historyR;  // ring of maxPartitions x (B + 1) spectra
    int newest = 0;                                 // slot of the newest completed frame
    int filled = 0;                                 // completed frames in the ring
    std::vector<std::complex<float>> accL, accR, accOldL, accOldR;  // partitions 1.. for this block
    std::vector<std::complex<float>> yl, yr;
    std::vector<std::complex<float>> outNew, outOld;
};
} // namespace dravo

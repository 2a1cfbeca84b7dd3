#pragma once

#include "dsp/ComplexFft.h"

#include <complex>
#include <memory>
#include <vector>

namespace dravo
{
// The filter is split by tap ranges: the first kHeadTaps run directly in
// time, each later range in uniform partitions of a stage's block size, so
// every range's block is complete before its first tap is reached: no delay
// is added and the work falls at fixed sample counts, whatever the calls.
constexpr int kHeadTaps = 64;
constexpr int kNumStages = 2;
constexpr int kStageBlock[kNumStages] = { 64, 512 };

// The frequency-domain partitions of one stage: the direct pair, the cross
// pair with mid or side bands, and the filter of a one-channel bus when it
// differs from the left direct one.
struct FirStageSpectra
{
    int partitions = 0;
    // partitions x (B + 1) bins each, by chunks of bins; a filter that equals
    // its left one (or, for mono, the direct left) is not stored.
    std::vector<std::complex<float>> directLeft, directRight, crossLeft, crossRight, mono;
};

// One filter set, ready for the convolver.
struct FirSpectra
{
    int taps = 0;
    bool hasCross = false;
    // kHeadTaps taps of each filter, last tap first: direct left, direct
    // right, cross left, cross right, mono.
    std::vector<float> head;
    FirStageSpectra stages[kNumStages];
};

// The taps of a set; cross taps may be null, and mono taps are null when a
// one-channel bus takes the direct left filter.
std::unique_ptr<FirSpectra> makeSpectra (const float* directLeft, const float* directRight,
                                         const float* crossLeft, const float* crossRight, const float* mono,
                                         int taps);

// Convolution without added latency, both channels in one complex transform
// per stage; the cross pair costs no extra transform. A new filter set
// crossfades from the previous one over `fadeSamples`.
class FirConvolver
{
public:
    // Allocates for filters of at most maxTaps and drops the filters.
    void prepare (int maxTaps, int fadeSamples);

    // Clears the input history and ends a crossfade; the filters stay.
    void reset() noexcept;

    // Takes `next` and returns the set it retires, for the caller to free off
    // the audio thread. The first set is taken at once. While a crossfade
    // runs nothing is taken: `next` comes back (see isFading). A set longer
    // than prepared comes back too.
    std::unique_ptr<FirSpectra> setFilters (std::unique_ptr<FirSpectra> next) noexcept;

    bool isFading() const noexcept { return previous != nullptr && fadePos < fadeLength; }

    // Filters n samples in place (any n); right null: one channel, through
    // the set's mono filter.
    void process (float* left, float* right, int n) noexcept;

    bool hasFilters() const noexcept { return current != nullptr; }

private:
    struct Stage
    {
        int block = 0, maxPartitions = 0;
        velk::ComplexFft fft;
        std::vector<std::complex<float>> frame;               // 2 block
        std::vector<std::complex<float>> historyL, historyR;  // maxPartitions x (block + 1) spectra
        int newest = 0, filled = 0;
        std::vector<std::complex<float>> sumL, sumR;          // block + 1 bins, split
        std::vector<float> outL, outR, oldL, oldR;            // this window's output, of each set
    };

    void runSegment (float* left, float* right, int n, bool mono) noexcept;
    void outputOf (const FirSpectra& s, bool old, int end, float* l, float* r, int n, bool mono) noexcept;
    void completeBlock (Stage& st, int index, bool mono) noexcept;
    void windowOf (Stage& st, int index, const FirSpectra& s, float* outL, float* outR, bool mono) noexcept;

    int maxTaps = 0, fadeLength = 0, fadePos = 0;
    Stage stages[kNumStages];
    int numStages = 0;
    std::unique_ptr<FirSpectra> current, previous;
    bool lastMono = false;  // the last call's channels, for a set taken between calls

    // Both channels' input, each sample written twice so that the last
    // `ringSize` samples are always contiguous.
    std::vector<float> ringL, ringR;
    int ringSize = 0;
    long long count = 0;  // samples taken since reset
};
} // namespace dravo

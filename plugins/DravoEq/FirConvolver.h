#pragma once

#include "dsp/ComplexFft.h"

#include <complex>
#include <memory>
#include <vector>

namespace dravo
{
// Two stages of uniform partitions from tap 0: blocks of 64 covering the
// first 512 taps and blocks of 512 covering all. A call that holds a whole
// block of a stage filters it with that stage alone (one transform pair).
// Otherwise a stage's block is filtered as it comes: its partitions past the
// first from the blocks already complete, the first partition's taps by the
// stage below, and the first 64 taps directly in time. No delay is added and
// the cost per sample is bounded whatever the calls.
constexpr int kNumStages = 2;
constexpr int kStageBlock[kNumStages] = { 64, 512 };
constexpr int kHeadTaps = 64;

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
    // The first kHeadTaps taps of each filter, last tap first: direct left,
    // direct right, cross left, cross right, mono.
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
        std::vector<long long> slotBlock;                     // the block each history slot holds, or -1
        std::vector<std::complex<float>> sumL, sumR;          // block + 1 bins, split
        std::vector<float> outL, outR, oldL, oldR;            // this block's output, of each set
    };

    void transformBlock (Stage& st, long long index) noexcept;
    void ensureHistory (Stage& st, long long index) noexcept;
    void blockOutput (Stage& st, int stage, const FirSpectra& s, long long index, int firstPartition, bool mono,
                      float* outL, float* outR) noexcept;
    void startBlock (int stage, bool mono) noexcept;
    void wholeBlock (int stage, float* left, float* right, bool mono) noexcept;
    void partialBlock (float* left, float* right, int n, bool mono) noexcept;
    void writeInput (const float* left, const float* right, int n) noexcept;
    void headOutput (const FirSpectra& s, bool old, float* l, float* r, int n, bool mono) noexcept;
    void mix (float* left, float* right, const float* oldL, const float* oldR, int n) noexcept;

    int maxTaps = 0, fadeLength = 0, fadePos = 0;
    Stage stages[kNumStages];
    std::unique_ptr<FirSpectra> current, previous;
    bool lastMono = false;  // the last call's channels, for a set taken between calls

    // Both channels' input, each sample written twice so that any run of up
    // to `ringSize` recent samples is contiguous.
    std::vector<float> ringL, ringR;
    int ringSize = 0;
    long long count = 0;  // samples taken since reset
};
} // namespace dravo

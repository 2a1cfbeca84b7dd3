#include "FirConvolver.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dravo
{
namespace
{
using cf = std::complex<float>;

// Spectra of B + 1 bins are stored in sets (the partitions of a filter, the
// slots of a history) laid out by chunks of eight bins: chunk c of spectrum i
// holds 8 real then 8 imaginary parts at (c count + i) 16, so one chunk of
// every spectrum of a set is contiguous; the last bin of spectrum i follows
// all chunks, at chunks count 16 + 2 i.
constexpr int kChunk = 8;

inline int chunkAt (int c, int i, int count) noexcept { return (c * count + i) * 2 * kChunk; }
inline int lastAt (int chunks, int i, int count) noexcept { return chunks * count * 2 * kChunk + 2 * i; }

// One chunk: acc += x h over eight bins, acc in registers.
#if defined(__SSE2__)
inline void chunkMultiplyAdd (__m128* ar, __m128* ai, const float* x, const float* h) noexcept
{
    for (int g = 0; g < 2; ++g)
    {
        const __m128 a = _mm_loadu_ps (x + 4 * g), b = _mm_loadu_ps (x + kChunk + 4 * g);
        const __m128 c = _mm_loadu_ps (h + 4 * g), d = _mm_loadu_ps (h + kChunk + 4 * g);
        ar[g] = _mm_add_ps (ar[g], _mm_sub_ps (_mm_mul_ps (a, c), _mm_mul_ps (b, d)));
        ai[g] = _mm_add_ps (ai[g], _mm_add_ps (_mm_mul_ps (a, d), _mm_mul_ps (b, c)));
    }
}

// The same for both channels through one filter, its chunk loaded once.
inline void chunkMultiplyAddBoth (__m128* lr, __m128* li, __m128* rr, __m128* ri, const float* xl, const float* xr,
                                  const float* h) noexcept
{
    for (int g = 0; g < 2; ++g)
    {
        const __m128 c = _mm_loadu_ps (h + 4 * g), d = _mm_loadu_ps (h + kChunk + 4 * g);
        const __m128 a = _mm_loadu_ps (xl + 4 * g), b = _mm_loadu_ps (xl + kChunk + 4 * g);
        lr[g] = _mm_add_ps (lr[g], _mm_sub_ps (_mm_mul_ps (a, c), _mm_mul_ps (b, d)));
        li[g] = _mm_add_ps (li[g], _mm_add_ps (_mm_mul_ps (a, d), _mm_mul_ps (b, c)));
        const __m128 e = _mm_loadu_ps (xr + 4 * g), f = _mm_loadu_ps (xr + kChunk + 4 * g);
        rr[g] = _mm_add_ps (rr[g], _mm_sub_ps (_mm_mul_ps (e, c), _mm_mul_ps (f, d)));
        ri[g] = _mm_add_ps (ri[g], _mm_add_ps (_mm_mul_ps (e, d), _mm_mul_ps (f, c)));
    }
}

// Both channels' sums of one chunk out to their spectra, the imaginary parts
// `bins` floats after the real ones.
inline void storeChunk (float* outL, float* outR, int bins, const __m128* lr, const __m128* li,
                        const __m128* rr, const __m128* ri) noexcept
{
    for (int g = 0; g < 2; ++g)
    {
        _mm_storeu_ps (outL + 4 * g, lr[g]);
        _mm_storeu_ps (outL + bins + 4 * g, li[g]);
        _mm_storeu_ps (outR + 4 * g, rr[g]);
        _mm_storeu_ps (outR + bins + 4 * g, ri[g]);
    }
}
#endif

// acc += x h over n bins of one chunk (or of a last bin, with imaginary parts
// `im` floats after the real ones).
inline void binsMultiplyAdd (float* ar, float* ai, const float* x, const float* h, int n, int im) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        ar[j] += x[j] * h[j] - x[im + j] * h[im + j];
        ai[j] += x[j] * h[im + j] + x[im + j] * h[j];
    }
}

// The dot product of n floats, n a multiple of 4.
inline float dot (const float* a, const float* b, int n) noexcept
{
#if defined(__SSE2__)
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
        s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_loadu_ps (a + i + 4), _mm_loadu_ps (b + i + 4)));
    }
    for (; i < n; i += 4)
        s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
    s0 = _mm_add_ps (s0, s1);
    s0 = _mm_add_ps (s0, _mm_movehl_ps (s0, s0));
    s0 = _mm_add_ss (s0, _mm_shuffle_ps (s0, s0, 1));
    return _mm_cvtss_f32 (s0);
#else
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
#endif
}

// How many partitions stage k takes of `taps`: every stage but the last
// covers one block of the stage above.
int stagePartitions (int k, int taps) noexcept
{
    const int b = kStageBlock[k];
    const int p = std::max (0, (taps + b - 1) / b);
    return k + 1 < kNumStages ? std::min (p, kStageBlock[k + 1] / b) : p;
}

static_assert (kHeadTaps == kStageBlock[0] && kHeadTaps % 8 == 0, "the head is the first stage's first partition");

enum HeadFilter { headDirectLeft, headDirectRight, headCrossLeft, headCrossRight, headMono, numHeadFilters };
} // namespace

std::unique_ptr<FirSpectra> makeSpectra (const float* directLeft, const float* directRight,
                                         const float* crossLeft, const float* crossRight, const float* mono,
                                         int taps)
{
    auto s = std::make_unique<FirSpectra>();
    s->taps = taps;
    s->hasCross = crossLeft != nullptr && crossRight != nullptr;
    if (mono == nullptr)
        mono = directLeft;

    s->head.assign ((size_t) (numHeadFilters * kHeadTaps), 0.0f);
    const float* filters[numHeadFilters] = { directLeft, directRight, s->hasCross ? crossLeft : nullptr,
                                             s->hasCross ? crossRight : nullptr, mono };
    for (int f = 0; f < numHeadFilters; ++f)
        for (int t = 0; t < kHeadTaps && t < taps && filters[f] != nullptr; ++t)
            s->head[(size_t) (f * kHeadTaps + kHeadTaps - 1 - t)] = filters[f][t];

    for (int k = 0; k < kNumStages; ++k)
    {
        auto& st = s->stages[k];
        const int block = kStageBlock[k], bins = block + 1, chunks = block / kChunk;
        st.partitions = stagePartitions (k, taps);
        if (st.partitions == 0)
            continue;

        velk::ComplexFft fft;
        fft.prepare (2 * block);
        std::vector<cf> buffer ((size_t) (2 * block));
        const auto transform = [&] (const float* t, std::vector<cf>& out)
        {
            const int P = st.partitions;
            out.assign ((size_t) (P * bins), cf());
            float* o = reinterpret_cast<float*> (out.data());
            for (int p = 0; p < P; ++p)
            {
                std::fill (buffer.begin(), buffer.end(), cf());
                for (int i = 0; i < block && p * block + i < taps; ++i)
                    buffer[(size_t) i] = cf (t[p * block + i], 0.0f);
                fft.perform (buffer.data(), false);
                for (int c = 0; c < chunks; ++c)
                    for (int j = 0; j < kChunk; ++j)
                    {
                        o[chunkAt (c, p, P) + j] = buffer[(size_t) (c * kChunk + j)].real();
                        o[chunkAt (c, p, P) + kChunk + j] = buffer[(size_t) (c * kChunk + j)].imag();
                    }
                o[lastAt (chunks, p, P)] = buffer[(size_t) block].real();
                o[lastAt (chunks, p, P) + 1] = buffer[(size_t) block].imag();
            }
        };
        transform (directLeft, st.directLeft);
        if (! std::equal (directLeft, directLeft + taps, directRight))
            transform (directRight, st.directRight);
        if (s->hasCross)
        {
            transform (crossLeft, st.crossLeft);
            if (! std::equal (crossLeft, crossLeft + taps, crossRight))
                transform (crossRight, st.crossRight);
        }
        if (! std::equal (directLeft, directLeft + taps, mono))
            transform (mono, st.mono);
    }
    return s;
}

namespace
{
// The outputs y[0..n) of a filter's head taps (last tap first in h) on the
// input x, where output i ends at x[i + kHeadTaps - 1]; added to y or not.
void runHead (const float* h, const float* x, float* y, int n, bool add) noexcept
{
    int i = 0;
#if defined(__SSE2__)
    // Four outputs at a time, each tap broadcast over them.
    for (; i + 4 <= n; i += 4)
    {
        __m128 a0 = add ? _mm_loadu_ps (y + i) : _mm_setzero_ps(), a1 = _mm_setzero_ps();
        for (int j = 0; j < kHeadTaps; j += 2)
        {
            a0 = _mm_add_ps (a0, _mm_mul_ps (_mm_set1_ps (h[j]), _mm_loadu_ps (x + i + j)));
            a1 = _mm_add_ps (a1, _mm_mul_ps (_mm_set1_ps (h[j + 1]), _mm_loadu_ps (x + i + j + 1)));
        }
        _mm_storeu_ps (y + i, _mm_add_ps (a0, a1));
    }
#endif
    for (; i < n; ++i)
        y[i] = (add ? y[i] : 0.0f) + dot (h, x + i, kHeadTaps);
}
} // namespace

void FirConvolver::prepare (int maximumTaps, int fadeSamples)
{
    maxTaps = std::max (1, maximumTaps);
    fadeLength = std::max (0, fadeSamples);
    for (int k = 0; k < kNumStages; ++k)
    {
        auto& st = stages[k];
        st.block = kStageBlock[k];
        st.maxPartitions = stagePartitions (k, maxTaps);
        const auto bins = (size_t) (st.block + 1);
        st.fft.prepare (2 * st.block);
        st.frame.assign ((size_t) (2 * st.block), cf());
        st.historyL.assign ((size_t) st.maxPartitions * bins, cf());
        st.historyR.assign ((size_t) st.maxPartitions * bins, cf());
        st.slotBlock.assign ((size_t) st.maxPartitions, -1);
        st.sumL.assign (bins, cf());
        st.sumR.assign (bins, cf());
        for (auto* v : { &st.outL, &st.outR, &st.oldL, &st.oldR })
            v->assign ((size_t) st.block, 0.0f);
    }
    ringSize = 2 * kStageBlock[kNumStages - 1];
    ringL.assign ((size_t) (2 * ringSize), 0.0f);
    ringR.assign ((size_t) (2 * ringSize), 0.0f);

    // The first set after prepare is taken at once.
    current.reset();
    previous.reset();
    reset();
}

void FirConvolver::reset() noexcept
{
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    for (auto& st : stages)
    {
        std::fill (st.historyL.begin(), st.historyL.end(), cf());
        std::fill (st.historyR.begin(), st.historyR.end(), cf());
        std::fill (st.slotBlock.begin(), st.slotBlock.end(), -1);
        for (auto* v : { &st.outL, &st.outR, &st.oldL, &st.oldR })
            std::fill (v->begin(), v->end(), 0.0f);
    }
    count = 0;
    fadePos = fadeLength;
}

std::unique_ptr<FirSpectra> FirConvolver::setFilters (std::unique_ptr<FirSpectra> next) noexcept
{
    if (next == nullptr || next->taps > maxTaps || isFading())
        return next;

    auto retired = std::move (previous);
    if (current == nullptr)
    {
        current = std::move (next);
        fadePos = fadeLength;
    }
    else
    {
        previous = std::move (current);
        current = std::move (next);
        fadePos = 0;
        for (auto& st : stages)
        {
            std::swap (st.outL, st.oldL);
            std::swap (st.outR, st.oldR);
        }
    }
    // A block under way is being filtered as it comes: its output from the
    // blocks already complete, for the new set.
    for (int k = 0; k < kNumStages; ++k)
    {
        auto& st = stages[k];
        if ((count & (st.block - 1)) != 0)
            blockOutput (st, k, *current, count / st.block, 1, lastMono, st.outL.data(), st.outR.data());
    }
    return retired;
}

// The spectrum of block `index` (with the block before it) into its history
// slot, from the input ring.
void FirConvolver::transformBlock (Stage& st, long long index) noexcept
{
    const int B = st.block, size = 2 * B, chunks = B / kChunk;
    const long long first = (index - 1) * B;
    const float* l = ringL.data() + (first & (ringSize - 1));
    const float* r = ringR.data() + (first & (ringSize - 1));

    // Left in the real parts, right in the imaginary.
    float* o = reinterpret_cast<float*> (st.frame.data());
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= size; i += 4)
    {
        const __m128 a = _mm_loadu_ps (l + i), b = _mm_loadu_ps (r + i);
        _mm_storeu_ps (o + 2 * i, _mm_unpacklo_ps (a, b));
        _mm_storeu_ps (o + 2 * i + 4, _mm_unpackhi_ps (a, b));
    }
#endif
    for (; i < size; ++i)
        st.frame[(size_t) i] = cf (l[i], r[i]);
    st.fft.perform (st.frame.data(), false);

    // Split the packed spectrum into the two channels' spectra.
    const int M = st.maxPartitions;
    const int slot = (int) (index % M);
    float* hl = reinterpret_cast<float*> (st.historyL.data());
    float* hr = reinterpret_cast<float*> (st.historyR.data());
    const float* f = reinterpret_cast<const float*> (st.frame.data());
    const auto split = [&] (int k, int re, int im)
    {
        const int m = k == 0 ? 0 : size - k;
        const float zr = f[2 * k], zi = f[2 * k + 1];
        const float cr = f[2 * m], ci = -f[2 * m + 1];  // the conjugate of bin m
        hl[re] = 0.5f * (zr + cr);
        hl[im] = 0.5f * (zi + ci);
        hr[re] = 0.5f * (zi - ci);
        hr[im] = -0.5f * (zr - cr);
    };
    int c = 0;
    for (; c < std::min (1, chunks); ++c)
    {
        const int at = chunkAt (c, slot, M);
        for (int j = 0; j < kChunk; ++j)
            split (c * kChunk + j, at + j, at + kChunk + j);
    }
#if defined(__SSE2__)
    // Past bin 0, the mirror bins of a chunk are contiguous, in reverse.
    const __m128 half = _mm_set1_ps (0.5f), minusHalf = _mm_set1_ps (-0.5f), sign = _mm_set1_ps (-0.0f);
    for (; c < chunks; ++c)
    {
        const int k0 = c * kChunk;
        const int at = chunkAt (c, slot, M);
        const float* z = f + 2 * k0;
        const float* w = f + 2 * (size - k0 - 7);
        for (int g = 0; g < 2; ++g)
        {
            const __m128 z0 = _mm_loadu_ps (z + 8 * g), z1 = _mm_loadu_ps (z + 8 * g + 4);
            const __m128 zr = _mm_shuffle_ps (z0, z1, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 zi = _mm_shuffle_ps (z0, z1, _MM_SHUFFLE (3, 1, 3, 1));
            // bins size - k0 - 4 g - (0, 1, 2, 3)
            const __m128 hi = _mm_loadu_ps (w + 12 - 8 * g), lo = _mm_loadu_ps (w + 8 - 8 * g);
            const __m128 cr = _mm_shuffle_ps (hi, lo, _MM_SHUFFLE (0, 2, 0, 2));
            const __m128 ci = _mm_xor_ps (_mm_shuffle_ps (hi, lo, _MM_SHUFFLE (1, 3, 1, 3)), sign);
            _mm_storeu_ps (hl + at + 4 * g, _mm_mul_ps (half, _mm_add_ps (zr, cr)));
            _mm_storeu_ps (hl + at + kChunk + 4 * g, _mm_mul_ps (half, _mm_add_ps (zi, ci)));
            _mm_storeu_ps (hr + at + 4 * g, _mm_mul_ps (half, _mm_sub_ps (zi, ci)));
            _mm_storeu_ps (hr + at + kChunk + 4 * g, _mm_mul_ps (minusHalf, _mm_sub_ps (zr, cr)));
        }
    }
#endif
    for (; c < chunks; ++c)
    {
        const int at = chunkAt (c, slot, M);
        for (int j = 0; j < kChunk; ++j)
            split (c * kChunk + j, at + j, at + kChunk + j);
    }
    split (B, lastAt (chunks, slot, M), lastAt (chunks, slot, M) + 1);
    st.slotBlock[(size_t) slot] = index;
}

// The spectra of the blocks before block `index` that its partitions past the
// first meet, where calls filtered them by the stage above.
void FirConvolver::ensureHistory (Stage& st, long long index) noexcept
{
    for (long long q = std::max (0LL, index - st.maxPartitions + 1); q < index; ++q)
        if (st.slotBlock[(size_t) (q % st.maxPartitions)] != q)
            transformBlock (st, q);
}

// The output of block `index` through the set's partitions from
// `firstPartition` on: each partition p meets block index - p; the sums over
// partitions per bin in registers, then one inverse transform for both
// channels.
void FirConvolver::blockOutput (Stage& st, int stage, const FirSpectra& set, long long index, int firstPartition,
                                bool mono, float* outL, float* outR) noexcept
{
    const auto& s = set.stages[stage];
    const int B = st.block, bins = B + 1, chunks = B / kChunk;
    const int P = s.partitions, M = st.maxPartitions;
    const int last = (int) std::min ((long long) P - 1, index);
    if (last < firstPartition)
    {
        std::fill (outL, outL + B, 0.0f);
        std::fill (outR, outR + B, 0.0f);
        return;
    }

    const float* histL = reinterpret_cast<const float*> (st.historyL.data());
    const float* histR = reinterpret_cast<const float*> (st.historyR.data());
    const float* dirL = reinterpret_cast<const float*> (mono && ! s.mono.empty() ? s.mono.data() : s.directLeft.data());
    const float* dirR = reinterpret_cast<const float*> (s.directRight.empty() ? s.directLeft.data() : s.directRight.data());
    const bool cross = set.hasCross && ! mono;
    const float* crossL = cross ? reinterpret_cast<const float*> (s.crossLeft.data()) : nullptr;
    const float* crossR = cross ? reinterpret_cast<const float*> (s.crossRight.empty() ? s.crossLeft.data()
                                                                                       : s.crossRight.data())
                                : nullptr;
    float* sumL = reinterpret_cast<float*> (st.sumL.data());
    float* sumR = reinterpret_cast<float*> (st.sumR.data());
    const int firstSlot = (int) ((index - firstPartition) % M);
    [[maybe_unused]] const bool shared = dirL == dirR;

    for (int c = 0; c < chunks; ++c)
    {
        const int k = c * kChunk;
        const float* hL = histL + chunkAt (c, 0, M);
        const float* hR = histR + chunkAt (c, 0, M);
        const int f = chunkAt (c, 0, P);
#if defined(__SSE2__)
        __m128 lr[2], li[2], rr[2], ri[2];
        for (int g = 0; g < 2; ++g)
            lr[g] = li[g] = rr[g] = ri[g] = _mm_setzero_ps();
        int slot = firstSlot;
        for (int p = firstPartition; p <= last; ++p)
        {
            const float* xl = hL + slot * 2 * kChunk;
            const float* xr = hR + slot * 2 * kChunk;
            const int at = f + p * 2 * kChunk;
            if (shared)
                chunkMultiplyAddBoth (lr, li, rr, ri, xl, xr, dirL + at);
            else
            {
                chunkMultiplyAdd (lr, li, xl, dirL + at);
                chunkMultiplyAdd (rr, ri, xr, dirR + at);
            }
            if (crossL != nullptr)
            {
                chunkMultiplyAdd (lr, li, xr, crossL + at);
                chunkMultiplyAdd (rr, ri, xl, crossR + at);
            }
            slot = slot == 0 ? M - 1 : slot - 1;
        }
        storeChunk (sumL + k, sumR + k, bins, lr, li, rr, ri);
#else
        std::fill (sumL + k, sumL + k + kChunk, 0.0f);
        std::fill (sumL + bins + k, sumL + bins + k + kChunk, 0.0f);
        std::fill (sumR + k, sumR + k + kChunk, 0.0f);
        std::fill (sumR + bins + k, sumR + bins + k + kChunk, 0.0f);
        int slot = firstSlot;
        for (int p = firstPartition; p <= last; ++p)
        {
            const float* xl = hL + slot * 2 * kChunk;
            const float* xr = hR + slot * 2 * kChunk;
            const int at = f + p * 2 * kChunk;
            binsMultiplyAdd (sumL + k, sumL + bins + k, xl, dirL + at, kChunk, kChunk);
            binsMultiplyAdd (sumR + k, sumR + bins + k, xr, dirR + at, kChunk, kChunk);
            if (crossL != nullptr)
            {
                binsMultiplyAdd (sumL + k, sumL + bins + k, xr, crossL + at, kChunk, kChunk);
                binsMultiplyAdd (sumR + k, sumR + bins + k, xl, crossR + at, kChunk, kChunk);
            }
            slot = slot == 0 ? M - 1 : slot - 1;
        }
#endif
    }

    // The last bin.
    float l[2] = { 0.0f, 0.0f }, r[2] = { 0.0f, 0.0f };
    int slot = firstSlot;
    for (int p = firstPartition; p <= last; ++p)
    {
        const float* xl = histL + lastAt (chunks, slot, M);
        const float* xr = histR + lastAt (chunks, slot, M);
        const int at = lastAt (chunks, p, P);
        binsMultiplyAdd (l, l + 1, xl, dirL + at, 1, 1);
        binsMultiplyAdd (r, r + 1, xr, dirR + at, 1, 1);
        if (crossL != nullptr)
        {
            binsMultiplyAdd (l, l + 1, xr, crossL + at, 1, 1);
            binsMultiplyAdd (r, r + 1, xl, crossR + at, 1, 1);
        }
        slot = slot == 0 ? M - 1 : slot - 1;
    }
    sumL[B] = l[0];
    sumL[bins + B] = l[1];
    sumR[B] = r[0];
    sumR[bins + B] = r[1];

    // Left real, right imaginary, the upper half from the conjugates of the lower.
    const int size = 2 * B;
    cf* out = st.frame.data();
    const float* lre = sumL;
    const float* lim = sumL + bins;
    const float* rre = sumR;
    const float* rim = sumR + bins;
    for (int k = 0; k < bins; ++k)
        out[k] = cf (lre[k] - rim[k], lim[k] + rre[k]);
    for (int k = bins; k < size; ++k)
    {
        const int m = size - k;
        out[k] = cf (lre[m] + rim[m], rre[m] - lim[m]);
    }
    st.fft.perform (out, true);

    // The second half of the frame is the block's linear convolution.
    const float scale = 1.0f / (float) size;
    const float* t = reinterpret_cast<const float*> (out + B);
    for (int i = 0; i < B; ++i)
    {
        outL[i] = t[2 * i] * scale;
        outR[i] = t[2 * i + 1] * scale;
    }
}

// n samples (n at most ringSize) into the ring and its mirror.
void FirConvolver::writeInput (const float* left, const float* right, int n) noexcept
{
    const int R = ringSize;
    const int w = (int) (count & (R - 1));
    const int first = std::min (n, R - w);
    const auto put = [&] (std::vector<float>& ring, const float* x)
    {
        float* d = ring.data();
        if (x == nullptr)
        {
            std::fill (d + w, d + w + first, 0.0f);
            std::fill (d + w + R, d + w + R + first, 0.0f);
            std::fill (d, d + n - first, 0.0f);
            std::fill (d + R, d + R + n - first, 0.0f);
            return;
        }
        std::copy (x, x + first, d + w);
        std::copy (x, x + first, d + w + R);
        std::copy (x + first, x + n, d);
        std::copy (x + first, x + n, d + R);
    };
    put (ringL, left);
    put (ringR, right);
}

// Crossfades n outputs from the previous set's.
void FirConvolver::mix (float* left, float* right, const float* oldL, const float* oldR, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float g = fadePos < fadeLength ? (float) fadePos / (float) fadeLength : 1.0f;
        left[i] = g * left[i] + (1.0f - g) * oldL[i];
        if (right != nullptr)
            right[i] = g * right[i] + (1.0f - g) * oldR[i];
        ++fadePos;
    }
}

// A block filtered as it comes: its output from the blocks already complete.
void FirConvolver::startBlock (int stage, bool mono) noexcept
{
    auto& st = stages[stage];
    const long long index = count / st.block;
    if (stage + 1 < kNumStages)
        ensureHistory (st, index);
    if (current != nullptr)
        blockOutput (st, stage, *current, index, 1, mono, st.outL.data(), st.outR.data());
    if (isFading())
        blockOutput (st, stage, *previous, index, 1, mono, st.oldL.data(), st.oldR.data());
}

// A whole block of a stage in this call: the stage's own partitions, the
// first included, plus what the stages above give it while their blocks are
// filtered as they come.
void FirConvolver::wholeBlock (int stage, float* left, float* right, bool mono) noexcept
{
    auto& st = stages[stage];
    const int B = st.block;
    const long long index = count / B;
    writeInput (left, right, B);
    if (stage + 1 < kNumStages)
        ensureHistory (st, index);
    transformBlock (st, index);

    if (current == nullptr)
    {
        std::fill (left, left + B, 0.0f);
        if (right != nullptr)
            std::fill (right, right + B, 0.0f);
        return;
    }
    const bool fading = isFading();
    // Into the buffers themselves (a missing right channel into the stage's own).
    float* outRight = right != nullptr ? right : st.outR.data();
    const auto outputOf = [&] (const FirSpectra& s, bool old, float* l, float* r)
    {
        blockOutput (st, stage, s, index, 0, mono, l, r);
        for (int k = stage + 1; k < kNumStages; ++k)
        {
            const auto& above = stages[k];
            const int at = (int) (count & (above.block - 1));
            const float* wl = (old ? above.oldL : above.outL).data() + at;
            const float* wr = (old ? above.oldR : above.outR).data() + at;
            for (int i = 0; i < B; ++i)
            {
                l[i] += wl[i];
                r[i] += wr[i];
            }
        }
    };
    outputOf (*current, false, left, outRight);
    if (fading)
    {
        outputOf (*previous, true, st.oldL.data(), st.oldR.data());
        mix (left, right, st.oldL.data(), st.oldR.data(), B);
    }
}

// One set's output of n samples within a block of the first stage filtered as
// it comes: the head taps on the ring, and every stage's block output.
void FirConvolver::headOutput (const FirSpectra& s, bool old, float* l, float* r, int n, bool mono) noexcept
{
    const int start = (int) (count & (ringSize - 1)) + ringSize - (kHeadTaps - 1);
    const float* xl = ringL.data() + start;
    const float* xr = ringR.data() + start;
    const float* h = s.head.data();
    if (mono)
        runHead (h + headMono * kHeadTaps, xl, l, n, false);
    else
    {
        runHead (h + headDirectLeft * kHeadTaps, xl, l, n, false);
        runHead (h + headDirectRight * kHeadTaps, xr, r, n, false);
        if (s.hasCross)
        {
            runHead (h + headCrossLeft * kHeadTaps, xr, l, n, true);
            runHead (h + headCrossRight * kHeadTaps, xl, r, n, true);
        }
    }
    for (const auto& st : stages)
    {
        const int at = (int) (count & (st.block - 1));
        const float* wl = (old ? st.oldL : st.outL).data() + at;
        const float* wr = (old ? st.oldR : st.outR).data() + at;
        for (int i = 0; i < n; ++i)
            l[i] += wl[i];
        for (int i = 0; ! mono && i < n; ++i)
            r[i] += wr[i];
    }
}

// n samples that stay within one block of the first stage.
void FirConvolver::partialBlock (float* left, float* right, int n, bool mono) noexcept
{
    writeInput (left, right, n);
    if (current == nullptr)
    {
        std::fill (left, left + n, 0.0f);
        if (right != nullptr)
            std::fill (right, right + n, 0.0f);
        return;
    }
    headOutput (*current, false, left, right, n, mono);
    if (isFading())
    {
        float oldL[kHeadTaps], oldR[kHeadTaps];
        headOutput (*previous, true, oldL, oldR, n, mono);
        mix (left, right, oldL, oldR, n);
    }
}

void FirConvolver::process (float* left, float* right, int n) noexcept
{
    const bool mono = right == nullptr;
    lastMono = mono;
    const auto advance = [&] (int m)
    {
        count += m;
        left += m;
        if (right != nullptr)
            right += m;
        n -= m;
    };

    while (n > 0)
    {
        // From the largest stage down: a whole block at once, or the start
        // of one filtered as it comes.
        bool done = false;
        for (int k = kNumStages - 1; k >= 0 && ! done; --k)
        {
            const int B = stages[k].block;
            if ((count & (B - 1)) != 0)
                continue;
            if (n >= B)
            {
                wholeBlock (k, left, right, mono);
                advance (B);
                done = true;
            }
            else
                startBlock (k, mono);
        }
        if (! done)
        {
            const int first = stages[0].block;
            const int m = std::min (n, first - (int) (count & (first - 1)));
            partialBlock (left, right, m, mono);
            advance (m);
        }

        // A block of the last stage filtered as it came joins its history.
        auto& top = stages[kNumStages - 1];
        if ((count & (top.block - 1)) == 0 && top.slotBlock[(size_t) ((count / top.block - 1) % top.maxPartitions)]
                                                   != count / top.block - 1)
            transformBlock (top, count / top.block - 1);
    }
}
} // namespace dravo

#include "FirConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

int nextPowerOfTwo (int v) noexcept
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace

std::unique_ptr<FirSpectra> makeSpectra (const float* directLeft, const float* directRight,
                                         const float* crossLeft, const float* crossRight,
                                         int taps, int blockSize)
{
    auto s = std::make_unique<FirSpectra>();
    s->blockSize = blockSize;
    s->partitions = (taps + blockSize - 1) / blockSize;
    s->hasCross = crossLeft != nullptr && crossRight != nullptr;

    const int bins = blockSize + 1;
    velk::ComplexFft fft;
    fft.prepare (2 * blockSize);
    std::vector<cf> buffer ((size_t) (2 * blockSize));

    const auto transform = [&] (const float* t, std::vector<cf>& out)
    {
        out.assign ((size_t) (s->partitions * bins), cf());
        for (int p = 0; p < s->partitions; ++p)
        {
            std::fill (buffer.begin(), buffer.end(), cf());
            for (int i = 0; i < blockSize && p * blockSize + i < taps; ++i)
                buffer[(size_t) i] = cf (t[p * blockSize + i], 0.0f);
            fft.perform (buffer.data(), false);
            float* o = reinterpret_cast<float*> (out.data());
            const int chunks = blockSize / kChunk;
            for (int c = 0; c < chunks; ++c)
                for (int j = 0; j < kChunk; ++j)
                {
                    o[chunkAt (c, p, s->partitions) + j] = buffer[(size_t) (c * kChunk + j)].real();
                    o[chunkAt (c, p, s->partitions) + kChunk + j] = buffer[(size_t) (c * kChunk + j)].imag();
                }
            o[lastAt (chunks, p, s->partitions)] = buffer[(size_t) blockSize].real();
            o[lastAt (chunks, p, s->partitions) + 1] = buffer[(size_t) blockSize].imag();
        }
    };
    transform (directLeft, s->directLeft);
    if (! std::equal (directLeft, directLeft + taps, directRight))
        transform (directRight, s->directRight);
    if (s->hasCross)
    {
        transform (crossLeft, s->crossLeft);
        if (! std::equal (crossLeft, crossLeft + taps, crossRight))
            transform (crossRight, s->crossRight);
    }
    return s;
}

void FirConvolver::prepare (int maxBlock, int maxTaps, int fadeSamples)
{
    blockSize = nextPowerOfTwo (std::max (16, maxBlock));
    fftSize = 2 * blockSize;
    maxPartitions = std::max (1, (maxTaps + blockSize - 1) / blockSize);
    fadeLength = std::max (0, fadeSamples);
    fft.prepare (fftSize);

    const auto bins = (size_t) (blockSize + 1);
    for (auto* v : { &prevL, &prevR, &curL, &curR })
        v->assign ((size_t) blockSize, 0.0f);
    frame.assign ((size_t) fftSize, cf());
    outNew.assign ((size_t) fftSize, cf());
    outOld.assign ((size_t) fftSize, cf());
    historyL.assign ((size_t) maxPartitions * bins, cf());
    historyR.assign ((size_t) maxPartitions * bins, cf());
    for (auto* v : { &accL, &accR, &accOldL, &accOldR, &yl, &yr })
        v->assign (bins, cf());

    // The first set after prepare is taken at once.
    current.reset();
    previous.reset();
    fadePos = fadeLength;
    reset();
}

void FirConvolver::reset() noexcept
{
    for (auto* v : { &prevL, &prevR, &curL, &curR })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (historyL.begin(), historyL.end(), cf());
    std::fill (historyR.begin(), historyR.end(), cf());
    fill = 0;
    newest = 0;
    filled = 0;
    startBlock();
}

std::unique_ptr<FirSpectra> FirConvolver::setFilters (std::unique_ptr<FirSpectra> next) noexcept
{
    if (next == nullptr || next->blockSize != blockSize || next->partitions > maxPartitions)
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
    }
    startBlock();
    return retired;
}

void FirConvolver::accumulate (const FirSpectra& s, cf* sumL, cf* sumR, int firstPartition, bool) const noexcept
{
    const int bins = blockSize + 1;
    const int chunks = blockSize / kChunk;
    const int P = s.partitions, M = maxPartitions;
    const int last = std::min (P - 1, filled + firstPartition - 1);
    const int firstSlot = ((newest - (firstPartition - 1)) % M + M) % M;
    const float* histL = reinterpret_cast<const float*> (historyL.data());
    const float* histR = reinterpret_cast<const float*> (historyR.data());
    const float* dirL = reinterpret_cast<const float*> (s.directLeft.data());
    const float* dirR = reinterpret_cast<const float*> (s.rightDirect());
    const float* crossL = s.hasCross ? reinterpret_cast<const float*> (s.crossLeft.data()) : nullptr;
    const float* crossR = s.hasCross ? reinterpret_cast<const float*> (s.rightCross()) : nullptr;
    float* outL = reinterpret_cast<float*> (sumL);
    float* outR = reinterpret_cast<float*> (sumR);

    // Each bin's products summed in partition order, as one partition at a
    // time would, with the sums of a chunk held in registers.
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
            chunkMultiplyAdd (lr, li, xl, dirL + at);
            chunkMultiplyAdd (rr, ri, xr, dirR + at);
            if (crossL != nullptr)
            {
                chunkMultiplyAdd (lr, li, xr, crossL + at);
                chunkMultiplyAdd (rr, ri, xl, crossR + at);
            }
            slot = slot == 0 ? M - 1 : slot - 1;
        }
        storeChunk (outL + k, outR + k, bins, lr, li, rr, ri);
#else
        std::fill (outL + k, outL + k + kChunk, 0.0f);
        std::fill (outL + bins + k, outL + bins + k + kChunk, 0.0f);
        std::fill (outR + k, outR + k + kChunk, 0.0f);
        std::fill (outR + bins + k, outR + bins + k + kChunk, 0.0f);
        int slot = firstSlot;
        for (int p = firstPartition; p <= last; ++p)
        {
            const float* xl = hL + slot * 2 * kChunk;
            const float* xr = hR + slot * 2 * kChunk;
            const int at = f + p * 2 * kChunk;
            binsMultiplyAdd (outL + k, outL + bins + k, xl, dirL + at, kChunk, kChunk);
            binsMultiplyAdd (outR + k, outR + bins + k, xr, dirR + at, kChunk, kChunk);
            if (crossL != nullptr)
            {
                binsMultiplyAdd (outL + k, outL + bins + k, xr, crossL + at, kChunk, kChunk);
                binsMultiplyAdd (outR + k, outR + bins + k, xl, crossR + at, kChunk, kChunk);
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
    outL[blockSize] = l[0];
    outL[bins + blockSize] = l[1];
    outR[blockSize] = r[0];
    outR[bins + blockSize] = r[1];
}

// y = sum + x h for the newest frame x and the first partition h, where the
// sums are in the plain split layout (B + 1 real parts, then the imaginary).
void FirConvolver::firstPartition (const FirSpectra& s, const cf* sumL, const cf* sumR, int slot) noexcept
{
    const int bins = blockSize + 1;
    const int chunks = blockSize / kChunk;
    const int P = s.partitions, M = maxPartitions;
    const float* histL = reinterpret_cast<const float*> (historyL.data());
    const float* histR = reinterpret_cast<const float*> (historyR.data());
    const float* dirL = reinterpret_cast<const float*> (s.directLeft.data());
    const float* dirR = reinterpret_cast<const float*> (s.rightDirect());
    const float* crossL = s.hasCross ? reinterpret_cast<const float*> (s.crossLeft.data()) : nullptr;
    const float* crossR = s.hasCross ? reinterpret_cast<const float*> (s.rightCross()) : nullptr;
    const float* inL = reinterpret_cast<const float*> (sumL);
    const float* inR = reinterpret_cast<const float*> (sumR);
    float* outL = reinterpret_cast<float*> (yl.data());
    float* outR = reinterpret_cast<float*> (yr.data());

    const auto run = [&] (int n, int im, int k, const float* xl, const float* xr, int at)
    {
        std::copy (inL + k, inL + k + n, outL + k);
        std::copy (inL + bins + k, inL + bins + k + n, outL + bins + k);
        std::copy (inR + k, inR + k + n, outR + k);
        std::copy (inR + bins + k, inR + bins + k + n, outR + bins + k);
        binsMultiplyAdd (outL + k, outL + bins + k, xl, dirL + at, n, im);
        binsMultiplyAdd (outR + k, outR + bins + k, xr, dirR + at, n, im);
        if (crossL != nullptr)
        {
            binsMultiplyAdd (outL + k, outL + bins + k, xr, crossL + at, n, im);
            binsMultiplyAdd (outR + k, outR + bins + k, xl, crossR + at, n, im);
        }
    };
    for (int c = 0; c < chunks; ++c)
    {
        const int k = c * kChunk;
        const float* xl = histL + chunkAt (c, slot, M);
        const float* xr = histR + chunkAt (c, slot, M);
        const int at = chunkAt (c, 0, P);
#if defined(__SSE2__)
        __m128 lr[2], li[2], rr[2], ri[2];
        for (int g = 0; g < 2; ++g)
        {
            lr[g] = _mm_loadu_ps (inL + k + 4 * g);
            li[g] = _mm_loadu_ps (inL + bins + k + 4 * g);
            rr[g] = _mm_loadu_ps (inR + k + 4 * g);
            ri[g] = _mm_loadu_ps (inR + bins + k + 4 * g);
        }
        chunkMultiplyAdd (lr, li, xl, dirL + at);
        chunkMultiplyAdd (rr, ri, xr, dirR + at);
        if (crossL != nullptr)
        {
            chunkMultiplyAdd (lr, li, xr, crossL + at);
            chunkMultiplyAdd (rr, ri, xl, crossR + at);
        }
        storeChunk (outL + k, outR + k, bins, lr, li, rr, ri);
#else
        run (kChunk, kChunk, k, xl, xr, at);
#endif
    }
    run (1, 1, blockSize, histL + lastAt (chunks, slot, M), histR + lastAt (chunks, slot, M), lastAt (chunks, 0, P));
}

// The partitions past the first, from the frames already complete.
void FirConvolver::startBlock() noexcept
{
    if (current != nullptr)
        accumulate (*current, accL.data(), accR.data(), 1, false);
    if (previous != nullptr && fadePos < fadeLength)
        accumulate (*previous, accOldL.data(), accOldR.data(), 1, false);
}

// Both channels back from one inverse transform: left real, right imaginary.
void FirConvolver::toTime (const cf* sl, const cf* sr, cf* out) noexcept
{
    const int bins = blockSize + 1;
    const float* lr = reinterpret_cast<const float*> (sl);
    const float* li = lr + bins;
    const float* rr = reinterpret_cast<const float*> (sr);
    const float* ri = rr + bins;
    for (int k = 0; k < bins; ++k)
        out[k] = cf (lr[k] - ri[k], li[k] + rr[k]);
    // The upper half from the conjugates of the lower.
    for (int k = bins; k < fftSize; ++k)
    {
        const int m = fftSize - k;
        out[k] = cf (lr[m] + ri[m], rr[m] - li[m]);
    }
    fft.perform (out, true);
}

void FirConvolver::processSegment (float* left, float* right, int n) noexcept
{
    const int B = blockSize;
    for (int i = 0; i < n; ++i)
    {
        curL[(size_t) (fill + i)] = left[i];
        curR[(size_t) (fill + i)] = right != nullptr ? right[i] : 0.0f;
    }
    // Left in the real parts, right in the imaginary; the part of the block
    // still to come is zero.
    const auto interleave = [] (const float* l, const float* r, cf* to, int count)
    {
        float* o = reinterpret_cast<float*> (to);
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= count; i += 4)
        {
            const __m128 a = _mm_loadu_ps (l + i), b = _mm_loadu_ps (r + i);
            _mm_storeu_ps (o + 2 * i, _mm_unpacklo_ps (a, b));
            _mm_storeu_ps (o + 2 * i + 4, _mm_unpackhi_ps (a, b));
        }
#endif
        for (; i < count; ++i)
            to[i] = cf (l[i], r[i]);
    };
    interleave (prevL.data(), prevR.data(), frame.data(), B);
    interleave (curL.data(), curR.data(), frame.data() + B, fill + n);
    std::fill (frame.begin() + B + fill + n, frame.end(), cf());
    fft.perform (frame.data(), false);

    // Split the packed spectrum into the two channels' spectra, straight into
    // the history slot after the newest, which no partition reads until the
    // frame is complete.
    const int next = (newest + 1) % maxPartitions;
    const int chunks = B / kChunk;
    float* hl = reinterpret_cast<float*> (historyL.data());
    float* hr = reinterpret_cast<float*> (historyR.data());
    const float* f = reinterpret_cast<const float*> (frame.data());
    const auto split = [&] (int k, int re, int im)
    {
        const int m = k == 0 ? 0 : fftSize - k;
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
        const int at = chunkAt (c, next, maxPartitions);
        for (int j = 0; j < kChunk; ++j)
            split (c * kChunk + j, at + j, at + kChunk + j);
    }
#if defined(__SSE2__)
    // Past bin 0, the mirror bins of a chunk are contiguous, in reverse.
    const __m128 half = _mm_set1_ps (0.5f), minusHalf = _mm_set1_ps (-0.5f), sign = _mm_set1_ps (-0.0f);
    for (; c < chunks; ++c)
    {
        const int k0 = c * kChunk;
        const int at = chunkAt (c, next, maxPartitions);
        const float* z = f + 2 * k0;
        const float* w = f + 2 * (fftSize - k0 - 7);
        for (int g = 0; g < 2; ++g)
        {
            const __m128 z0 = _mm_loadu_ps (z + 8 * g), z1 = _mm_loadu_ps (z + 8 * g + 4);
            const __m128 zr = _mm_shuffle_ps (z0, z1, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 zi = _mm_shuffle_ps (z0, z1, _MM_SHUFFLE (3, 1, 3, 1));
            // bins fftSize - k0 - 4 g - (0, 1, 2, 3)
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
        const int at = chunkAt (c, next, maxPartitions);
        for (int j = 0; j < kChunk; ++j)
            split (c * kChunk + j, at + j, at + kChunk + j);
    }
    split (B, lastAt (chunks, next, maxPartitions), lastAt (chunks, next, maxPartitions) + 1);

    const float scale = 1.0f / (float) fftSize;
    const auto outputOf = [&] (const FirSpectra& s, const std::vector<cf>& sumL, const std::vector<cf>& sumR,
                               std::vector<cf>& out)
    {
        firstPartition (s, sumL.data(), sumR.data(), next);
        toTime (yl.data(), yr.data(), out.data());
    };

    if (current == nullptr)
    {
        std::fill (left, left + n, 0.0f);
        if (right != nullptr)
            std::fill (right, right + n, 0.0f);
    }
    else
    {
        outputOf (*current, accL, accR, outNew);
        const bool fading = previous != nullptr && fadePos < fadeLength;
        if (fading)
            outputOf (*previous, accOldL, accOldR, outOld);
        for (int i = 0; i < n; ++i)
        {
            const cf v = outNew[(size_t) (B + fill + i)];
            float l = v.real() * scale, r = v.imag() * scale;
            if (fading)
            {
                const float g = fadePos < fadeLength ? (float) fadePos / (float) fadeLength : 1.0f;
                const cf o = outOld[(size_t) (B + fill + i)];
                l = g * l + (1.0f - g) * o.real() * scale;
                r = g * r + (1.0f - g) * o.imag() * scale;
                ++fadePos;
            }
            left[i] = l;
            if (right != nullptr)
                right[i] = r;
        }
    }

    fill += n;
    if (fill == B)
    {
        newest = next;
        filled = std::min (filled + 1, maxPartitions);
        std::swap (prevL, curL);
        std::swap (prevR, curR);
        fill = 0;
        startBlock();
    }
}

void FirConvolver::process (float* left, float* right, int n) noexcept
{
    while (n > 0)
    {
        const int m = std::min (n, blockSize - fill);
        processSegment (left, right, m);
        left += m;
        if (right != nullptr)
            right += m;
        n -= m;
    }
}
} // namespace dravo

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

constexpr double kPi = 3.14159265358979323846;

// Spectra are stored split: the n real parts, then the n imaginary parts,
// in the space of n complex values. acc += x * h over n bins.
inline void multiplyAdd (const cf* x, const cf* h, cf* acc, int n) noexcept
{
    const float* __restrict xr = reinterpret_cast<const float*> (x);
    const float* __restrict xi = xr + n;
    const float* __restrict hr = reinterpret_cast<const float*> (h);
    const float* __restrict hi = hr + n;
    float* __restrict ar = reinterpret_cast<float*> (acc);
    float* __restrict ai = ar + n;
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= n; k += 4)
    {
        const __m128 a = _mm_loadu_ps (xr + k), b = _mm_loadu_ps (xi + k);
        const __m128 c = _mm_loadu_ps (hr + k), d = _mm_loadu_ps (hi + k);
        _mm_storeu_ps (ar + k, _mm_add_ps (_mm_loadu_ps (ar + k), _mm_sub_ps (_mm_mul_ps (a, c), _mm_mul_ps (b, d))));
        _mm_storeu_ps (ai + k, _mm_add_ps (_mm_loadu_ps (ai + k), _mm_add_ps (_mm_mul_ps (a, d), _mm_mul_ps (b, c))));
    }
#endif
    for (; k < n; ++k)
    {
        ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
        ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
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

void ComplexFft::prepare (int size)
{
    n = size;
    reversed.assign ((size_t) n, 0);
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        reversed[(size_t) i] = j;
    }
    wr.clear();
    wi.clear();
    for (int half = 1; half < n; half <<= 1)
        for (int k = 0; k < half; ++k)
        {
            wr.push_back ((float) std::cos (kPi * k / half));
            wi.push_back ((float) -std::sin (kPi * k / half));
        }
    re.assign ((size_t) n, 0.0f);
    im.assign ((size_t) n, 0.0f);
}

// Split real and imaginary parts, so each stage's butterflies run over
// contiguous arrays. The inverse is the conjugate of the forward transform
// of the conjugate.
void ComplexFft::perform (cf* data, bool inverse) noexcept
{
    float* __restrict r = re.data();
    float* __restrict q = im.data();
    const float sign = inverse ? -1.0f : 1.0f;

    int half = 1;
    if (n >= 4)
    {
        // The first two stages (twiddles 1 and -j) on the inputs in
        // bit-reversed order: of four outputs from i (a multiple of 4), the
        // last three take the inputs n/2, n/4 and 3n/4 after the first's.
        const float* in = reinterpret_cast<const float*> (data);
        const int h = n / 2, f = n / 4;
        for (int i = 0; i < n; i += 4)
        {
            const int j = 2 * reversed[(size_t) i];
            const float x0r = in[j], x0i = sign * in[j + 1];
            const float x1r = in[j + 2 * h], x1i = sign * in[j + 2 * h + 1];
            const float x2r = in[j + 2 * f], x2i = sign * in[j + 2 * f + 1];
            const float x3r = in[j + 2 * (h + f)], x3i = sign * in[j + 2 * (h + f) + 1];
            const float s0r = x0r + x1r, s0i = x0i + x1i;
            const float s1r = x0r - x1r, s1i = x0i - x1i;
            const float s2r = x2r + x3r, s2i = x2i + x3i;
            const float s3r = x2r - x3r, s3i = x2i - x3i;
            r[i] = s0r + s2r;
            q[i] = s0i + s2i;
            r[i + 2] = s0r - s2r;
            q[i + 2] = s0i - s2i;
            r[i + 1] = s1r + s3i;
            q[i + 1] = s1i - s3r;
            r[i + 3] = s1r - s3i;
            q[i + 3] = s1i + s3r;
        }
        half = 4;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const int to = reversed[(size_t) i];
            r[to] = data[i].real();
            q[to] = sign * data[i].imag();
        }
    }

    // One butterfly: b = a - w b, a = a + w b.
    const auto butterfly = [] (float& ar, float& ai, float& br, float& bi, float cr, float ci)
    {
        const float tr = br * cr - bi * ci;
        const float ti = br * ci + bi * cr;
        br = ar - tr;
        bi = ai - ti;
        ar += tr;
        ai += ti;
    };
#if defined(__SSE2__)
    const auto butterfly4 = [] (__m128& ar, __m128& ai, __m128& br, __m128& bi, __m128 cr, __m128 ci)
    {
        const __m128 tr = _mm_sub_ps (_mm_mul_ps (br, cr), _mm_mul_ps (bi, ci));
        const __m128 ti = _mm_add_ps (_mm_mul_ps (br, ci), _mm_mul_ps (bi, cr));
        br = _mm_sub_ps (ar, tr);
        bi = _mm_sub_ps (ai, ti);
        ar = _mm_add_ps (ar, tr);
        ai = _mm_add_ps (ai, ti);
    };
#endif

    // Two stages per pass over the data, half and 2 half, with the same
    // butterflies as one stage at a time: a quarter-group a, b, c, d meets
    // (a, b) and (c, d) first, then (a, c) and (b, d).
    for (; 2 * half < n; half <<= 2)
    {
        const float* __restrict c1r = wr.data() + (half - 1);
        const float* __restrict c1i = wi.data() + (half - 1);
        const float* __restrict c2r = wr.data() + (2 * half - 1);
        const float* __restrict c2i = wi.data() + (2 * half - 1);
        for (int start = 0; start < n; start += 4 * half)
        {
            float* __restrict pr = r + start;
            float* __restrict pi = q + start;
            int k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= half; k += 4)
            {
                __m128 ar = _mm_loadu_ps (pr + k), ai = _mm_loadu_ps (pi + k);
                __m128 br = _mm_loadu_ps (pr + half + k), bi = _mm_loadu_ps (pi + half + k);
                __m128 cr = _mm_loadu_ps (pr + 2 * half + k), ci = _mm_loadu_ps (pi + 2 * half + k);
                __m128 dr = _mm_loadu_ps (pr + 3 * half + k), di = _mm_loadu_ps (pi + 3 * half + k);
                const __m128 w1r = _mm_loadu_ps (c1r + k), w1i = _mm_loadu_ps (c1i + k);
                butterfly4 (ar, ai, br, bi, w1r, w1i);
                butterfly4 (cr, ci, dr, di, w1r, w1i);
                butterfly4 (ar, ai, cr, ci, _mm_loadu_ps (c2r + k), _mm_loadu_ps (c2i + k));
                butterfly4 (br, bi, dr, di, _mm_loadu_ps (c2r + half + k), _mm_loadu_ps (c2i + half + k));
                _mm_storeu_ps (pr + k, ar);
                _mm_storeu_ps (pi + k, ai);
                _mm_storeu_ps (pr + half + k, br);
                _mm_storeu_ps (pi + half + k, bi);
                _mm_storeu_ps (pr + 2 * half + k, cr);
                _mm_storeu_ps (pi + 2 * half + k, ci);
                _mm_storeu_ps (pr + 3 * half + k, dr);
                _mm_storeu_ps (pi + 3 * half + k, di);
            }
#endif
            for (; k < half; ++k)
            {
                float* a[2] = { pr + k, pi + k };
                float* b[2] = { pr + half + k, pi + half + k };
                float* c[2] = { pr + 2 * half + k, pi + 2 * half + k };
                float* d[2] = { pr + 3 * half + k, pi + 3 * half + k };
                butterfly (*a[0], *a[1], *b[0], *b[1], c1r[k], c1i[k]);
                butterfly (*c[0], *c[1], *d[0], *d[1], c1r[k], c1i[k]);
                butterfly (*a[0], *a[1], *c[0], *c[1], c2r[k], c2i[k]);
                butterfly (*b[0], *b[1], *d[0], *d[1], c2r[half + k], c2i[half + k]);
            }
        }
    }

    // The last stage when the count left is odd.
    for (; half < n; half <<= 1)
    {
        const float* __restrict cr = wr.data() + (half - 1);
        const float* __restrict ci = wi.data() + (half - 1);
        for (int start = 0; start < n; start += 2 * half)
        {
            float* __restrict ar = r + start;
            float* __restrict ai = q + start;
            float* __restrict br = ar + half;
            float* __restrict bi = ai + half;
            int k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= half; k += 4)
            {
                __m128 ar4 = _mm_loadu_ps (ar + k), ai4 = _mm_loadu_ps (ai + k);
                __m128 br4 = _mm_loadu_ps (br + k), bi4 = _mm_loadu_ps (bi + k);
                butterfly4 (ar4, ai4, br4, bi4, _mm_loadu_ps (cr + k), _mm_loadu_ps (ci + k));
                _mm_storeu_ps (br + k, br4);
                _mm_storeu_ps (bi + k, bi4);
                _mm_storeu_ps (ar + k, ar4);
                _mm_storeu_ps (ai + k, ai4);
            }
#endif
            for (; k < half; ++k)
                butterfly (ar[k], ai[k], br[k], bi[k], cr[k], ci[k]);
        }
    }

    for (int i = 0; i < n; ++i)
        data[i] = cf (r[i], sign * q[i]);
}

std::unique_ptr<FirSpectra> makeSpectra (const float* directLeft, const float* directRight,
                                         const float* crossLeft, const float* crossRight,
                                         int taps, int blockSize)
{
    auto s = std::make_unique<FirSpectra>();
    s->blockSize = blockSize;
    s->partitions = (taps + blockSize - 1) / blockSize;
    s->hasCross = crossLeft != nullptr && crossRight != nullptr;

    const int bins = blockSize + 1;
    ComplexFft fft;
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
            float* o = reinterpret_cast<float*> (out.data() + p * bins);
            for (int k = 0; k < bins; ++k)
            {
                o[k] = buffer[(size_t) k].real();
                o[bins + k] = buffer[(size_t) k].imag();
            }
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
    const int last = std::min (s.partitions - 1, filled + firstPartition - 1);
    const int firstSlot = ((newest - (firstPartition - 1)) % maxPartitions + maxPartitions) % maxPartitions;
    const float* histL = reinterpret_cast<const float*> (historyL.data());
    const float* histR = reinterpret_cast<const float*> (historyR.data());
    const float* dirL = reinterpret_cast<const float*> (s.directLeft.data());
    const float* dirR = reinterpret_cast<const float*> (s.rightDirect());
    const float* crossL = s.hasCross ? reinterpret_cast<const float*> (s.crossLeft.data()) : nullptr;
    const float* crossR = s.hasCross ? reinterpret_cast<const float*> (s.rightCross()) : nullptr;
    float* outL = reinterpret_cast<float*> (sumL);
    float* outR = reinterpret_cast<float*> (sumR);
    const int stride = 2 * bins;  // floats per spectrum

    // Each bin's products summed in partition order, as multiplyAdd would
    // one partition at a time, with the sums of eight bins held in registers.
    int k = 0;
#if defined(__SSE2__)
    constexpr int G = 2;  // groups of four bins
    for (; k + 4 * G <= bins; k += 4 * G)
    {
        __m128 lr[G], li[G], rr[G], ri[G];
        for (int g = 0; g < G; ++g)
            lr[g] = li[g] = rr[g] = ri[g] = _mm_setzero_ps();
        const auto madd = [k] (__m128* ar, __m128* ai, const float* x, const float* h, int bins)
        {
            for (int g = 0; g < G; ++g)
            {
                const int j = k + 4 * g;
                const __m128 a = _mm_loadu_ps (x + j), b = _mm_loadu_ps (x + bins + j);
                const __m128 c = _mm_loadu_ps (h + j), d = _mm_loadu_ps (h + bins + j);
                ar[g] = _mm_add_ps (ar[g], _mm_sub_ps (_mm_mul_ps (a, c), _mm_mul_ps (b, d)));
                ai[g] = _mm_add_ps (ai[g], _mm_add_ps (_mm_mul_ps (a, d), _mm_mul_ps (b, c)));
            }
        };
        int slot = firstSlot;
        for (int p = firstPartition; p <= last; ++p)
        {
            const float* hl = histL + slot * stride;
            const float* hr = histR + slot * stride;
            madd (lr, li, hl, dirL + p * stride, bins);
            madd (rr, ri, hr, dirR + p * stride, bins);
            if (crossL != nullptr)
            {
                madd (lr, li, hr, crossL + p * stride, bins);
                madd (rr, ri, hl, crossR + p * stride, bins);
            }
            slot = slot == 0 ? maxPartitions - 1 : slot - 1;
        }
        for (int g = 0; g < G; ++g)
        {
            _mm_storeu_ps (outL + k + 4 * g, lr[g]);
            _mm_storeu_ps (outL + bins + k + 4 * g, li[g]);
            _mm_storeu_ps (outR + k + 4 * g, rr[g]);
            _mm_storeu_ps (outR + bins + k + 4 * g, ri[g]);
        }
    }
#endif
    for (; k < bins; ++k)
    {
        float lr = 0.0f, li = 0.0f, rr = 0.0f, ri = 0.0f;
        const auto madd1 = [bins, k] (float& ar, float& ai, const float* x, const float* h)
        {
            ar += x[k] * h[k] - x[bins + k] * h[bins + k];
            ai += x[k] * h[bins + k] + x[bins + k] * h[k];
        };
        int slot = firstSlot;
        for (int p = firstPartition; p <= last; ++p)
        {
            const float* hl = histL + slot * stride;
            const float* hr = histR + slot * stride;
            madd1 (lr, li, hl, dirL + p * stride);
            madd1 (rr, ri, hr, dirR + p * stride);
            if (crossL != nullptr)
            {
                madd1 (lr, li, hr, crossL + p * stride);
                madd1 (rr, ri, hl, crossR + p * stride);
            }
            slot = slot == 0 ? maxPartitions - 1 : slot - 1;
        }
        outL[k] = lr;
        outL[bins + k] = li;
        outR[k] = rr;
        outR[bins + k] = ri;
    }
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
    for (int i = 0; i < B; ++i)
        frame[(size_t) i] = cf (prevL[(size_t) i], prevR[(size_t) i]);
    for (int i = 0; i < B; ++i)
        frame[(size_t) (B + i)] = i < fill + n ? cf (curL[(size_t) i], curR[(size_t) i]) : cf();
    fft.perform (frame.data(), false);

    // Split the packed spectrum into the two channels' spectra.
    const int bins = B + 1;
    // The frame's spectra go straight to the history slot after the newest,
    // which no partition reads until the frame is complete.
    const int next = (newest + 1) % maxPartitions;
    cf* const xl = historyL.data() + next * bins;
    cf* const xr = historyR.data() + next * bins;
    float* lr = reinterpret_cast<float*> (xl);
    float* rr = reinterpret_cast<float*> (xr);
    const float* f = reinterpret_cast<const float*> (frame.data());
    for (int k = 0; k <= B; ++k)
    {
        const int m = k == 0 ? 0 : fftSize - k;
        const float zr = f[2 * k], zi = f[2 * k + 1];
        const float cr = f[2 * m], ci = -f[2 * m + 1];  // the conjugate of bin m
        lr[k] = 0.5f * (zr + cr);
        lr[bins + k] = 0.5f * (zi + ci);
        rr[k] = 0.5f * (zi - ci);
        rr[bins + k] = -0.5f * (zr - cr);
    }

    const float scale = 1.0f / (float) fftSize;
    const auto outputOf = [&] (const FirSpectra& s, const std::vector<cf>& sumL, const std::vector<cf>& sumR,
                               std::vector<cf>& out)
    {
        std::copy (sumL.begin(), sumL.end(), yl.begin());
        std::copy (sumR.begin(), sumR.end(), yr.begin());
        multiplyAdd (xl, s.directLeft.data(), yl.data(), bins);
        multiplyAdd (xr, s.rightDirect(), yr.data(), bins);
        if (s.hasCross)
        {
            multiplyAdd (xr, s.crossLeft.data(), yl.data(), bins);
            multiplyAdd (xl, s.rightCross(), yr.data(), bins);
        }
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

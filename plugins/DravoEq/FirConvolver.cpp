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
    for (int i = 0; i < n; ++i)
    {
        const int to = reversed[(size_t) i];
        r[to] = data[i].real();
        q[to] = sign * data[i].imag();
    }

    int first = 1;
    if (n >= 4)
    {
        // The first two stages at once: twiddles 1 and -j.
        for (int i = 0; i < n; i += 4)
        {
            const float s0r = r[i] + r[i + 1], s0i = q[i] + q[i + 1];
            const float s1r = r[i] - r[i + 1], s1i = q[i] - q[i + 1];
            const float s2r = r[i + 2] + r[i + 3], s2i = q[i + 2] + q[i + 3];
            const float s3r = r[i + 2] - r[i + 3], s3i = q[i + 2] - q[i + 3];
            r[i] = s0r + s2r;
            q[i] = s0i + s2i;
            r[i + 2] = s0r - s2r;
            q[i + 2] = s0i - s2i;
            r[i + 1] = s1r + s3i;
            q[i + 1] = s1i - s3r;
            r[i + 3] = s1r - s3i;
            q[i + 3] = s1i + s3r;
        }
        first = 4;
    }

    for (int half = first; half < n; half <<= 1)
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
                const __m128 wr4 = _mm_loadu_ps (cr + k), wi4 = _mm_loadu_ps (ci + k);
                const __m128 br4 = _mm_loadu_ps (br + k), bi4 = _mm_loadu_ps (bi + k);
                const __m128 ar4 = _mm_loadu_ps (ar + k), ai4 = _mm_loadu_ps (ai + k);
                const __m128 tr = _mm_sub_ps (_mm_mul_ps (br4, wr4), _mm_mul_ps (bi4, wi4));
                const __m128 ti = _mm_add_ps (_mm_mul_ps (br4, wi4), _mm_mul_ps (bi4, wr4));
                _mm_storeu_ps (br + k, _mm_sub_ps (ar4, tr));
                _mm_storeu_ps (bi + k, _mm_sub_ps (ai4, ti));
                _mm_storeu_ps (ar + k, _mm_add_ps (ar4, tr));
                _mm_storeu_ps (ai + k, _mm_add_ps (ai4, ti));
            }
#endif
            for (; k < half; ++k)
            {
                const float tr = br[k] * cr[k] - bi[k] * ci[k];
                const float ti = br[k] * ci[k] + bi[k] * cr[k];
                br[k] = ar[k] - tr;
                bi[k] = ai[k] - ti;
                ar[k] += tr;
                ai[k] += ti;
            }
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
    transform (directRight, s->directRight);
    if (s->hasCross)
    {
        transform (crossLeft, s->crossLeft);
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
    for (auto* v : { &xl, &xr, &accL, &accR, &accOldL, &accOldR, &yl, &yr })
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
    std::fill (sumL, sumL + bins, cf());
    std::fill (sumR, sumR + bins, cf());
    const int last = std::min (s.partitions - 1, filled + firstPartition - 1);
    for (int p = firstPartition; p <= last; ++p)
    {
        const int slot = ((newest - (p - 1)) % maxPartitions + maxPartitions) % maxPartitions;
        const cf* hl = historyL.data() + slot * bins;
        const cf* hr = historyR.data() + slot * bins;
        multiplyAdd (hl, s.directLeft.data() + p * bins, sumL, bins);
        multiplyAdd (hr, s.directRight.data() + p * bins, sumR, bins);
        if (s.hasCross)
        {
            multiplyAdd (hr, s.crossLeft.data() + p * bins, sumL, bins);
            multiplyAdd (hl, s.crossRight.data() + p * bins, sumR, bins);
        }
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
    float* lr = reinterpret_cast<float*> (xl.data());
    float* rr = reinterpret_cast<float*> (xr.data());
    for (int k = 0; k <= B; ++k)
    {
        const cf z = frame[(size_t) k], zc = std::conj (frame[(size_t) ((fftSize - k) % fftSize)]);
        const cf sum = 0.5f * (z + zc), d = z - zc;
        lr[k] = sum.real();
        lr[bins + k] = sum.imag();
        rr[k] = 0.5f * d.imag();
        rr[bins + k] = -0.5f * d.real();
    }

    const float scale = 1.0f / (float) fftSize;
    const auto outputOf = [&] (const FirSpectra& s, const std::vector<cf>& sumL, const std::vector<cf>& sumR,
                               std::vector<cf>& out)
    {
        std::copy (sumL.begin(), sumL.end(), yl.begin());
        std::copy (sumR.begin(), sumR.end(), yr.begin());
        multiplyAdd (xl.data(), s.directLeft.data(), yl.data(), bins);
        multiplyAdd (xr.data(), s.directRight.data(), yr.data(), bins);
        if (s.hasCross)
        {
            multiplyAdd (xr.data(), s.crossLeft.data(), yl.data(), bins);
            multiplyAdd (xl.data(), s.crossRight.data(), yr.data(), bins);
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
        newest = (newest + 1) % maxPartitions;
        std::copy (xl.begin(), xl.end(), historyL.begin() + newest * bins);
        std::copy (xr.begin(), xr.end(), historyR.begin() + newest * bins);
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

/*
 * Computes power-of-two FFTs in place by decimation in time, using lookup tables built ahead so
 * that a transform neither allocates nor evaluates a sine. prepare must run first, and again for
 * another size, since it sets n, the bit-reversal order, the twiddles and the scratch arrays.
 * perform gathers the caller's values into the scratch in bit-reversed order, runs log2 n
 * butterfly stages there and writes the result back over the input. The scratch belongs to the
 * object, so one instance can't run two transforms at once.
 */
#include "ComplexFft.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk
{
namespace
{
using cf = std::complex<float>;

constexpr double kPi = 3.14159265358979323846;
} // namespace

// Rebuilds every table for size, which must be a power of two, as the halvings and doublings below
// rely on it. It allocates, unlike perform.
void ComplexFft::prepare (int size)
{
    n = size;
    reversed.assign ((size_t) n, 0);
    for (int i = 1, j = 0; i < n; ++i)
    {
        // j counts in step with i but carries from the top bit downwards: set bits are cleared
        // until a clear one is found, and that one is set. For n = 8, j runs 4, 2, 6, 1, 5, 3, 7
        // as i goes from 1 to 7.
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        reversed[(size_t) i] = j;
    }
    wr.clear();
    wi.clear();
    // Stages are laid end to end: half = 1 fills index 0, half = 2 indices 1 and 2, half = 4
    // indices 3 to 6. Hence a stage starts at half - 1 and the total is n - 1. Each angle is
    // evaluated directly in double, so no rounding error builds up along k.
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
            // Doubled because real and imaginary floats alternate in the input. For n = 8 and i =
            // 4, reversed[4] is 1, and the four inputs are 1, 5, 3 and 7.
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
            // Multiplying s3 by -j swaps its parts and negates the new imaginary one, so this
            // output needs additions only; output i + 3 takes the opposite signs.
            r[i + 1] = s1r + s3i;
            q[i + 1] = s1i - s3r;
            r[i + 3] = s1r - s3i;
            q[i + 3] = s1i + s3r;
        }
        half = 4;
    }
    else
    {
        // Sizes 1 and 2 have no pair of stages to merge. Scattering to reversed[i] equals
        // gathering from it, because bit reversal is its own inverse.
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
        // b is written while a still holds its old value; updating a first would corrupt the
        // difference.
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
        // The condition 2 * half < n guarantees that both stages exist. With half = 4 their
        // twiddles start at 3 and 7.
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
            // Loads are unaligned because a stage's twiddles begin at an odd index such as 3.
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
                // b and d lie half further into the second stage's groups than a and c, so their
                // twiddle index is half + k.
                butterfly (*b[0], *b[1], *d[0], *d[1], c2r[half + k], c2i[half + k]);
            }
        }
    }

    // The last stage when the count left is odd.
    for (; half < n; half <<= 1)
    {
        // n = 8 arrives here with half = 4 and needs this one stage; n = 16 has already finished
        // with half = 16.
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

    // Negating the imaginary part again completes the inverse. Without scaling, a forward then an
    // inverse transform returns n times the input: for n = 2, (1, 0) becomes (1, 1), then (2, 0).
    for (int i = 0; i < n; ++i)
        data[i] = cf (r[i], sign * q[i]);
}
} // namespace velk

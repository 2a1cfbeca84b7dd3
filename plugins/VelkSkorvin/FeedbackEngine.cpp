/*
 * Finds narrow spectral peaks that hold their place and level, and cuts them with a bank of
 * peaking filters. process() averages the channels into a ring; after each hop a windowed
 * transform yields candidate peaks, trackers follow them from frame to frame, and confirmed ones
 * open or deepen notch slots when live is set. Slot gains then glide towards their targets and the
 * active slots filter the audio in place. prepare() must come first, since process() returns at
 * once while the ring is empty. Notches and spectrum reach other threads through packed atomics
 * and a try-lock, and saved notches come back through a pending list.
 */
#include "FeedbackEngine.h"

#include "dsp/FastMath.h"
#include "meq/Cookbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

namespace velk
{
namespace
{
constexpr float kSilentDb = -140.0f;
constexpr int kScanLow = 12;     // the scan keeps bins k-10 .. k+10 inside the spectrum
constexpr int kScanHigh = 2036;
// Time a notch keeps its depth after its tone was last detected, before any release begins.
constexpr double kHoldSeconds = 1.5;
// With the step below, a target sinks by at most 3 dB for each 0.1 s of audio, however often the
// tone is reported.
constexpr double kDeepenInterval = 0.1;
constexpr float kDeepenStepDb = 3.0f;
// Speed of the real gain towards its target: a 6 dB cut takes 25 ms to arrive.
constexpr float kSlewDbPerSecond = 240.0f;
// A slot is given up when both its target and its gain are above this, close enough to 0 dB to
// drop the filter.
constexpr float kFreeDb = -0.15f;
// Slightly deeper than kFreeDb, so notches about to be given up are not saved, nor are empty
// slots, which publish a depth of 0.
constexpr float kSavedBelowDb = -0.2f;

// Both values travel in one 64-bit word, so a reader cannot pair the frequency of one notch with
// the depth of another. memcpy moves the bits unchanged.
std::uint64_t pack (float freq, float gain) noexcept
{
    std::uint32_t f, g;
    std::memcpy (&f, &freq, 4);
    std::memcpy (&g, &gain, 4);
    return (static_cast<std::uint64_t> (f) << 32) | g;
}

void unpack (std::uint64_t word, float& freq, float& gain) noexcept
{
    const auto f = static_cast<std::uint32_t> (word >> 32);
    const auto g = static_cast<std::uint32_t> (word & 0xffffffffu);
    std::memcpy (&freq, &f, 4);
    std::memcpy (&gain, &g, 4);
}
} // namespace

FeedbackEngine::FeedbackEngine()
{
    for (auto& w : uiNotch)
        w.store (pack (0.0f, 0.0f), std::memory_order_relaxed);
}

FeedbackEngine::Coefficients FeedbackEngine::design (double freqHz, double gainDb, double qValue,
                                                     double rate) noexcept
{
    meq::Biquad s;
    meq::designPeak (s, freqHz, rate, qValue, gainDb);
    return { s.b0, s.b1, s.b2, s.a1, s.a2 };
}

// Sizes every buffer the analysis uses; reset() and the audio path then just refill them. A
// pending restore survives this call, because reset() leaves the pending list and its flag alone.
void FeedbackEngine::prepare (double rate, int channels)
{
    // Atomic because notchesToSave() reads it to apply the same frequency limit as the audio
    // thread.
    sampleRate.store (rate, std::memory_order_relaxed);
    numChannels = juce::jlimit (1, maxChannels, channels);

    window.resize ((size_t) fftSize);
    // The divisor is fftSize and not fftSize - 1, which makes the window periodic: 0 at the first
    // sample and 1 at fftSize / 2.
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize);
    fifo.assign ((size_t) fftSize, 0.0f);
    fftBuffer.assign ((size_t) fftSize * 2, 0.0f);
    // The real input is transformed as half as many complex values, so the transform has half the
    // length and transformMagnitudes() separates the result.
    halfFft.prepare (fftSize / 2);
    packed.assign ((size_t) fftSize / 2, {});
    splitTwiddles.resize ((size_t) fftSize / 2 + 1);
    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const double phase = -2.0 * juce::MathConstants<double>::pi * k / fftSize;
        splitTwiddles[(size_t) k] = { (float) std::cos (phase), (float) std::sin (phase) };
    }
    spectrumDb.assign ((size_t) numBins, kSilentDb);
    trackers.fill ({});
    fifoPos = 0;
    hopCount = 0;
    {
        // The editor may be copying the published spectrum right now.
        const juce::SpinLock::ScopedLockType lock (spectrumLock);
        uiSpectrum.assign ((size_t) numBins, kSilentDb);
    }
    reset();
}

void FeedbackEngine::clearSlots() noexcept
{
    for (auto& s : slots)
        s = NotchSlot {};
}

// Sets the audio clock back to 0. Slots store times from that clock, so slots that outlived this
// would have been seen in the future; reset() clears them first.
void FeedbackEngine::clearAnalysis() noexcept
{
    std::fill (fifo.begin(), fifo.end(), 0.0f);
    std::fill (spectrumDb.begin(), spectrumDb.end(), kSilentDb);
    trackers.fill ({});
    timeSec = 0.0;
    fifoPos = 0;
    hopCount = 0;
}

void FeedbackEngine::reset() noexcept
{
    clearSlots();
    clearAnalysis();
    detectionCount.exchange (0);
    // Shows the empty slots to readers now, without waiting for the next audio block.
    publish();
}

// Values are stored as given. analyseFrame() limits sensitivity and speed to 0..1 and the
// frequencies to the bins it can scan.
void FeedbackEngine::setAnalysis (float sens, float spd, float lo, float hi) noexcept
{
    sensitivity = sens;
    speed = spd;
    lowHz = lo;
    highHz = hi;
}

void FeedbackEngine::setBank (const BankSettings& s) noexcept
{
    maxDepthParam = s.maxDepthParam;
    // A depth of at least 3 dB keeps the bank useful. With 12 the floor is -12 and a new notch
    // starts at -6; with 2 both become -3. The unraised value is kept for limiting restored
    // depths.
    const float maxDepth = std::max (s.maxDepthParam, 3.0f);
    floorDb = -maxDepth;
    newDb = -std::min (maxDepth, 6.0f);
    q = s.q;
    live = s.live;
    // From 59.5 s upwards the release counts as endless. With live off nothing releases either, so
    // existing notches keep filtering at their depth.
    releasing = s.live && s.releaseSeconds < 59.5f;
    // The full depth takes releaseSeconds to fade: 12 dB over 6 s gives 2 dB per second. The lower
    // limit of 0.5 s keeps the divisor above zero.
    releaseRate = maxDepth / std::max (s.releaseSeconds, 0.5f);
}

//==============================================================================
void FeedbackEngine::process (float* const* channels, int numChans, int numSamples) noexcept
{
    // Channels beyond the prepared count are neither analysed nor filtered.
    const int n = std::min (numChans, numChannels);
    if (n <= 0 || fifo.empty())
        return;

    const float scale = 1.0f / (float) n;
    // Within a sub-block the analysis hears the input before the notches touch it, so a cut does
    // not hide its own tone and detections keep refreshing it. Slots are updated next, so a notch
    // opened here starts to act in the same sub-block.
    for (int start = 0; start < numSamples; start += subBlock)
    {
        const int len = std::min (subBlock, numSamples - start);
        for (int i = start; i < start + len; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < n; ++c)
                sum += channels[c][i];
            push (sum * scale);
        }
        updateSlots (len);
        filter (channels, n, start, len);
    }
}

void FeedbackEngine::push (float mono) noexcept
{
    fifo[(size_t) fifoPos] = mono;
    // After the step fifoPos points at the oldest sample, which is where analyseFrame() starts
    // reading.
    fifoPos = (fifoPos + 1) % fftSize;
    // True on every hopSize-th sample. The first frames after a reset still contain zeros where
    // the ring has not been filled.
    if (hopCount++ >= hopSize - 1)
    {
        hopCount = 0;
        analyseFrame();
    }
}

void FeedbackEngine::transformMagnitudes (const float* in, float* out) noexcept
{
    constexpr int half = fftSize / 2;
    // Even samples become real parts and odd samples imaginary parts. All input is copied before
    // any output is written, so in and out may be the same buffer, as analyseFrame() passes them.
    for (int m = 0; m < half; ++m)
        packed[(size_t) m] = { in[2 * m], in[2 * m + 1] };

    halfFft.perform (packed.data(), false);

    // X[k] = E[k] + W^k O[k], with E and O the transforms of the even and odd samples.
    const auto* z = packed.data();
    const auto* w = splitTwiddles.data();
    // Bin 0 holds the sum of the even samples and the sum of the odd ones. Added they give DC,
    // subtracted the Nyquist bin: four ones give 2 and 2, so 4 and 0.
    const float z0 = z[0].real(), z0i = z[0].imag();
    out[0] = std::abs (z0 + z0i);
    out[half] = std::abs (z0 - z0i);

    // Four bins at a time with the same operations as one at a time below.
    const float* zf = reinterpret_cast<const float*> (z);
    const float* wf = reinterpret_cast<const float*> (w);
    const __m128 halfV = _mm_set1_ps (0.5f), minusHalfV = _mm_set1_ps (-0.5f), signV = _mm_set1_ps (-0.0f);
    const auto reversed = [] (__m128 x) { return _mm_shuffle_ps (x, x, _MM_SHUFFLE (0, 1, 2, 3)); };
    int k = 1;
    // Both loads stay inside the half spectrum: k + 3 is at most half - 1, and the mirrored group
    // starts at bin 1 or above.
    for (; k + 3 < half; k += 4)
    {
        const __m128 a0 = _mm_loadu_ps (zf + 2 * k), a1 = _mm_loadu_ps (zf + 2 * k + 4);
        // Interleaved pairs are split into four real parts here and four imaginary parts below.
        const __m128 ar = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 ai = _mm_shuffle_ps (a0, a1, _MM_SHUFFLE (3, 1, 3, 1));
        // Bins half - k - 3 .. half - k, turned round to meet k .. k + 3.
        const int m = half - k - 3;
        const __m128 b0 = _mm_loadu_ps (zf + 2 * m), b1 = _mm_loadu_ps (zf + 2 * m + 4);
        const __m128 br = reversed (_mm_shuffle_ps (b0, b1, _MM_SHUFFLE (2, 0, 2, 0)));
        // Flipping the sign bit conjugates the mirrored bins, as the minus sign does in the loop
        // below.
        const __m128 bi = _mm_xor_ps (reversed (_mm_shuffle_ps (b0, b1, _MM_SHUFFLE (3, 1, 3, 1))), signV);
        const __m128 w0 = _mm_loadu_ps (wf + 2 * k), w1 = _mm_loadu_ps (wf + 2 * k + 4);
        const __m128 wr = _mm_shuffle_ps (w0, w1, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 wi = _mm_shuffle_ps (w0, w1, _MM_SHUFFLE (3, 1, 3, 1));
        const __m128 er = _mm_mul_ps (halfV, _mm_add_ps (ar, br)), ei = _mm_mul_ps (halfV, _mm_add_ps (ai, bi));
        const __m128 orr = _mm_mul_ps (halfV, _mm_sub_ps (ai, bi)), oi = _mm_mul_ps (minusHalfV, _mm_sub_ps (ar, br));
        const __m128 xr = _mm_sub_ps (_mm_add_ps (er, _mm_mul_ps (wr, orr)), _mm_mul_ps (wi, oi));
        const __m128 xi = _mm_add_ps (_mm_add_ps (ei, _mm_mul_ps (wr, oi)), _mm_mul_ps (wi, orr));
        _mm_storeu_ps (out + k, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (xr, xr), _mm_mul_ps (xi, xi))));
    }
    // At most three bins are left for this loop.
    for (; k < half; ++k)
    {
        const float ar = z[k].real(), ai = z[k].imag();
        const float br = z[half - k].real(), bi = -z[half - k].imag();
        // even = (a + b) / 2, odd = -j (a - b) / 2
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float orr = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        const float xr = er + w[k].real() * orr - w[k].imag() * oi;
        const float xi = ei + w[k].real() * oi + w[k].imag() * orr;
        out[k] = std::sqrt (xr * xr + xi * xi);
    }
}

// Tells whether a local maximum lies within one bin of m and less than 15 dB below v; for v = -20
// it must exceed -35. A bin out of range counts as no peak, which lets callers pass multiples such
// as 3 * k unchecked.
bool FeedbackEngine::peakNear (int m, float v) const noexcept
{
    if (m < 3 || m > 2045)
        return false;
    const float* d = spectrumDb.data();
    for (int j = m - 1; j <= m + 1; ++j)
        if (d[j] > v - 15.0f && d[j] >= d[j - 1] && d[j] >= d[j + 1])
            return true;
    return false;
}

void FeedbackEngine::analyseFrame() noexcept
{
    numDetections = 0;

    // Oldest sample first: from fifoPos to the end of the ring, then from its start.
    float* b = fftBuffer.data();
    const int tail = fftSize - fifoPos;
    for (int i = 0; i < tail; ++i)
        b[i] = fifo[(size_t) (fifoPos + i)] * window[(size_t) i];
    for (int i = tail; i < fftSize; ++i)
        b[i] = fifo[(size_t) (i - tail)] * window[(size_t) i];

    transformMagnitudes (b, b);

    float* d = spectrumDb.data();
    // A magnitude of 1024 reads as 0 dB. The small addend keeps the logarithm away from zero and
    // puts silence near -180 dB.
    for (int k = 0; k < numBins; ++k)
        d[k] = 20.0f * fastLog10 (b[k] * (1.0f / 1024.0f) + 1.0e-9f);

    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double binHz = rate / fftSize;
    int lo = (int) std::floor (lowHz / binHz);
    lo = std::min (std::max (lo, kScanLow), kScanHigh);
    const int hiRaw = (int) std::ceil (highHz / binHz);
    // An empty or reversed frequency range still gives the bins lo and lo + 1, and hi is not below
    // lo in the other case, so the mean's divisor is at least 1.
    const int hi = lo >= hiRaw ? lo + 1 : std::min (hiRaw, kScanHigh);

    // When every level is 0 or between 2^-8 and 1024 in size, each is a
    // multiple of 2^-31 and no partial sum reaches 2^22, so every partial sum
    // in double is exact and any order gives the same sum: then four running
    // sums. Otherwise bin by bin.
    double sum = 0.0;
    {
        const __m128 signV = _mm_set1_ps (-0.0f), smallV = _mm_set1_ps (0x1p-8f), largeV = _mm_set1_ps (1024.0f);
        __m128d sum01 = _mm_setzero_pd(), sum23 = _mm_setzero_pd();
        __m128 outside = _mm_setzero_ps();
        int k = lo;
        for (; k + 3 <= hi; k += 4)
        {
            const __m128 v = _mm_loadu_ps (d + k);
            const __m128 a = _mm_andnot_ps (signV, v);
            outside = _mm_or_ps (outside, _mm_and_ps (_mm_cmpgt_ps (a, _mm_setzero_ps()), _mm_cmplt_ps (a, smallV)));
            // The negated comparison is also true for NaN, which sends such a frame to the bin by
            // bin sum.
            outside = _mm_or_ps (outside, _mm_cmpnle_ps (a, largeV));
            sum01 = _mm_add_pd (sum01, _mm_cvtps_pd (v));
            sum23 = _mm_add_pd (sum23, _mm_cvtps_pd (_mm_movehl_ps (v, v)));
        }
        if (_mm_movemask_ps (outside) == 0)
        {
            const __m128d both = _mm_add_pd (sum01, sum23);
            sum = _mm_cvtsd_f64 (both) + _mm_cvtsd_f64 (_mm_unpackhi_pd (both, both));
            // The last bins need no size test: the sum so far is exact and they are added in the
            // same order as in the plain loop.
            for (; k <= hi; ++k)
                sum += d[k];
        }
        else
        {
            for (k = lo; k <= hi; ++k)
                sum += d[k];
        }
    }
    const auto mean = (float) (sum / (hi - lo + 1));

    // Higher sensitivity lowers all three thresholds. At 0 a peak needs -36 dB, 32 dB over the
    // mean and 22 dB over its surroundings; at 0.5 these are -54, 23 and 15.5; at 1 they are -72,
    // 14 and 9.
    const float s = juce::jlimit (0.0f, 1.0f, sensitivity);
    const float absFloor = -36.0f - 36.0f * s;
    const float overMean = 32.0f - 18.0f * s;
    const float overSurround = 22.0f - 13.0f * s;

    std::array<Candidate, maxCandidates> candidates;
    int numCandidates = 0;

    // A bin past the first tests: clear of its surroundings, not a harmonic,
    // placed between bins and kept among the strongest.
    const auto consider = [&] (int k)
    {
        const float v = d[k];
        // The loudest bin 4 to 10 places away on either side. Nearer bins are left out because the
        // window spreads a pure tone over them.
        float surround = -200.0f;
        for (int dist = 4; dist <= 10; ++dist)
            surround = std::max ({ surround, d[k - dist], d[k + dist] });
        if (v - surround < overSurround)
            return;

        // A peak at double the frequency rejects the bin at once. Of the triple, the half and the
        // third, two are needed: for bin 100 those are 300, 50 and 33.
        if (peakNear (2 * k, v))
            return;
        const int harmonics = (peakNear (3 * k, v) ? 1 : 0) + (peakNear ((int) std::lround (k / 2.0), v) ? 1 : 0)
                              + (peakNear ((int) std::lround (k / 3.0), v) ? 1 : 0);
        if (harmonics >= 2)
            return;

        // Fits a parabola through three levels to place the peak between bins. With -30, -20 and
        // -26 the curve is -16 and the offset 0.125, towards the louder neighbour. A nearly flat
        // top keeps offset 0 and avoids the division.
        const float l = d[k - 1], r = d[k + 1];
        const float curve = l - 2.0f * v + r;
        float offset = 0.0f;
        if (std::abs (curve) > 1.0e-6f)
            offset = juce::jlimit (-0.5f, 0.5f, 0.5f * (l - r) / curve);
        const Candidate c { (float) k + offset, v };

        if (numCandidates < maxCandidates)
        {
            candidates[(size_t) numCandidates++] = c;
        }
        else
        {
            int weakest = 0;
            for (int i = 1; i < maxCandidates; ++i)
                if (candidates[(size_t) i].levelDb < candidates[(size_t) weakest].levelDb)
                    weakest = i;
            // An equally loud newcomer does not displace a stored candidate.
            if (c.levelDb > candidates[(size_t) weakest].levelDb)
                candidates[(size_t) weakest] = c;
        }
    };

    // The first tests, four bins at a time: at or above the floor, a peak over
    // its two neighbours on each side, far enough above the mean. Bins that
    // pass are considered in ascending order.
    const __m128 floorV = _mm_set1_ps (absFloor), meanV = _mm_set1_ps (mean), overMeanV = _mm_set1_ps (overMean);
    for (int group = lo; group <= hi; group += 4)
    {
        const __m128 v = _mm_loadu_ps (d + group);
        // Strictly above the lower neighbours but at least equal to the upper ones, so two equal
        // bins side by side give one peak, the lower bin.
        __m128 pass = _mm_and_ps (_mm_cmpnlt_ps (v, floorV),
                                  _mm_and_ps (_mm_cmpgt_ps (v, _mm_loadu_ps (d + group - 1)),
                                              _mm_cmpge_ps (v, _mm_loadu_ps (d + group + 1))));
        pass = _mm_and_ps (pass, _mm_and_ps (_mm_cmpgt_ps (v, _mm_loadu_ps (d + group - 2)),
                                             _mm_cmpge_ps (v, _mm_loadu_ps (d + group + 2))));
        pass = _mm_and_ps (pass, _mm_cmpnlt_ps (_mm_sub_ps (v, meanV), overMeanV));
        // The mask drops lanes past hi in the last group: with two bins left it is binary 11.
        // Clearing the lowest set bit each time gives the ascending order.
        for (int bits = _mm_movemask_ps (pass) & ((1 << std::min (4, hi - group + 1)) - 1); bits != 0; bits &= bits - 1)
            consider (group + __builtin_ctz ((unsigned) bits));
    }

    for (auto& t : trackers)
        t.matched = false;

    for (int ci = 0; ci < numCandidates; ++ci)
    {
        const auto& c = candidates[(size_t) ci];
        int best = -1;
        // A tracker may be just over one bin away, so a move of exactly one bin still matches. The
        // nearest wins, and each tracker takes one candidate per frame.
        float bestDist = 1.01f;
        for (int t = 0; t < maxTrackers; ++t)
        {
            const auto& tr = trackers[(size_t) t];
            if (! tr.active || tr.matched)
                continue;
            const float dist = std::abs (tr.pos - c.pos);
            if (dist < bestDist)
            {
                bestDist = dist;
                best = t;
            }
        }

        if (best >= 0)
        {
            auto& tr = trackers[(size_t) best];
            ++tr.hits;
            tr.misses = 0;
            tr.matched = true;
            // The smoothed position follows slowly, from 100 to 100.4 for a candidate at 101,
            // while the limits below record the raw positions.
            tr.pos = 0.4f * c.pos + 0.6f * tr.pos;
            tr.minPos = std::min (tr.minPos, c.pos);
            tr.maxPos = std::max (tr.maxPos, c.pos);
            tr.lastDb = c.levelDb;
            continue;
        }

        // Takes the first free tracker; with none free the candidate is dropped. Marking it
        // matched stops a later candidate of this frame from claiming it and the pass below from
        // counting a miss.
        for (auto& tr : trackers)
        {
            if (tr.active)
                continue;
            tr.active = true;
            tr.matched = true;
            tr.pos = tr.minPos = tr.maxPos = c.pos;
            tr.refDb = tr.lastDb = c.levelDb;
            tr.hits = 1;
            tr.misses = 0;
            break;
        }
    }

    // Frames needed before a peak is reported: 14 at speed 0 and 3 at speed 1. At 0.5 the 8.5
    // becomes 8 under the default rounding to even.
    const float confirmations = std::nearbyint (14.0f - 11.0f * juce::jlimit (0.0f, 1.0f, speed));

    for (auto& tr : trackers)
    {
        if (! tr.active)
            continue;

        if (! tr.matched)
        {
            // One missed frame is forgiven; the second in a row frees the tracker.
            if (tr.misses++ >= 1)
                tr = PeakTracker {};
            continue;
        }

        // Starts the count anew from the present position and level, while the tracker stays
        // active on its peak.
        const auto restart = [&tr]
        {
            tr.hits = 0;
            tr.minPos = tr.maxPos = tr.pos;
            tr.refDb = tr.lastDb;
        };

        // A pitch that wanders more than 1.2 bins, as a sung or played note may, has to prove
        // itself steady again.
        if (tr.maxPos - tr.minPos > 1.2f)
        {
            restart();
        }
        else if ((float) tr.hits >= confirmations && tr.lastDb - tr.refDb > -4.0f)
        {
            // Reached after enough hits if the level has not dropped 4 dB or more since the count
            // began, which rules out decaying notes.
            if (numDetections < maxDetections)
                detectionList[(size_t) numDetections++] = { (double) tr.pos * binHz, tr.lastDb };
            // A tone that goes on is reported again after another full count. These repeats are
            // what deepen its notch and keep it from releasing.
            restart();
        }
    }

    // publish() compares this counter to learn that a new spectrum is there.
    frameCount.fetch_add (1);

    if (live)
        for (int i = 0; i < numDetections; ++i)
            handleDetection (detectionList[(size_t) i].frequency);
}

//==============================================================================
void FeedbackEngine::handleDetection (double f) noexcept
{
    detectionCount.fetch_add (1);

    // Detections this close belong to the same notch: 3 % of the frequency, so 30 Hz at 1 kHz, but
    // at least 1.6 bins, which governs at low frequencies.
    const double tolerance = std::max (0.03 * f, 1.6 * sampleRate.load (std::memory_order_relaxed) / fftSize);
    for (auto& s : slots)
    {
        if (s.active && std::abs (s.freqHz - f) < tolerance)
        {
            // Refreshed even when the notch is not deepened, so a tone at full depth still holds
            // off the release.
            s.lastSeen = timeSec;
            if (timeSec - s.lastDeepen > kDeepenInterval)
            {
                // With a floor of -12 dB, a notch that opened at -6 goes to -9, then -12, and
                // stays there.
                s.targetDb = std::max (s.targetDb - kDeepenStepDb, floorDb);
                s.lastDeepen = timeSec;
            }
            return;
        }
    }

    int chosen = -1;
    for (int k = 0; k < maxSlots && chosen < 0; ++k)
        if (! slots[(size_t) k].active)
            chosen = k;

    if (chosen < 0)
    {
        // All busy: the shallowest notch, the least recently seen on a near tie.
        chosen = 0;
        for (int k = 1; k < maxSlots; ++k)
        {
            const auto& s = slots[(size_t) k];
            const auto& c = slots[(size_t) chosen];
            // Targets are negative, so the greater one is the shallower cut.
            if (s.targetDb > c.targetDb || (std::abs (s.targetDb - c.targetDb) <= 0.01f && c.lastSeen > s.lastSeen))
                chosen = k;
        }
    }

    auto& s = slots[(size_t) chosen];
    // Drops the former notch's coefficients and filter state along with its settings, so a slot
    // taken over carries nothing to the new frequency.
    s = NotchSlot {};
    s.active = true;
    s.freqHz = f;
    // Just the target is set; updateSlots() brings the gain there gradually.
    s.targetDb = newDb;
    s.lastSeen = s.lastDeepen = timeSec;
}

void FeedbackEngine::updateSlots (int n) noexcept
{
    const double rate = sampleRate.load (std::memory_order_relaxed);
    const double dt = n / rate;
    // The clock counts processed samples, so holds and releases follow the audio and pause when it
    // does.
    timeSec += dt;
    const auto slew = (float) (kSlewDbPerSecond * dt);

    for (auto& s : slots)
    {
        if (! s.active)
            continue;

        // Applies a maximum depth that has been reduced since the target was set.
        s.targetDb = std::max (s.targetDb, floorDb);
        if (releasing && timeSec - s.lastSeen > kHoldSeconds)
            s.targetDb = std::min (0.0f, s.targetDb + (float) (releaseRate * dt));

        // Moves by one slew step and stops exactly on the target, from either side.
        if (s.gainDb < s.targetDb)
            s.gainDb = std::min (s.gainDb + slew, s.targetDb);
        else if (s.gainDb > s.targetDb)
            s.gainDb = std::max (s.gainDb - slew, s.targetDb);

        // The gain must have arrived too; freeing on the target alone would remove a filter that
        // still cuts.
        if (s.targetDb > kFreeDb && s.gainDb > kFreeDb)
        {
            s.active = false;
            continue;
        }

        // Coefficients are redesigned when the gain has moved by more than 0.02 dB since the last
        // design or Q has changed, so a resting notch costs no design work.
        if (std::abs (s.gainDb - s.designedGainDb) > 0.02f || std::abs (s.designedQ - q) > 1.0e-4f)
        {
            s.c = design (s.freqHz, s.gainDb, q, rate);
            s.designedGainDb = s.gainDb;
            s.designedQ = q;
        }
    }
}

namespace
{
// Both channels of a stereo pair in one register, one lane per channel; a
// lone channel runs in a plain double with the same arithmetic.
typedef double Lanes __attribute__ ((vector_size (16)));
typedef float FloatLanes __attribute__ ((vector_size (8)));

// The sample a section's output becomes, rounded to float.
inline double asSample (double y) noexcept { return (double) (float) y; }
// Goes through float and back, so each section receives the value it would have read from a float
// buffer.
inline Lanes asSample (Lanes y) noexcept
{
    return __builtin_convertvector (__builtin_convertvector (y, FloatLanes), Lanes);
}

template <typename V>
V splat (double v) noexcept
{
    if constexpr (std::is_same_v<V, double>)
        return v;
    else
        return V { v, v };
}

// The active notches of one run in series, coefficients and states per section.
template <typename V>
struct Cascade
{
    // Both lanes of a coefficient hold the same number; the states differ, one channel per lane.
    V b0[FeedbackEngine::maxSlots], b1[FeedbackEngine::maxSlots], b2[FeedbackEngine::maxSlots];
    V a1[FeedbackEngine::maxSlots], a2[FeedbackEngine::maxSlots];
    V s1[FeedbackEngine::maxSlots], s2[FeedbackEngine::maxSlots];
    int count = 0;

    // Loads coefficients only. filter() must fill s1 and s2 for the same sections before run().
    void setCoefficients (FeedbackEngine::NotchSlot* const* active, int n) noexcept
    {
        count = n;
        for (int k = 0; k < n; ++k)
        {
            const auto& c = active[k]->c;
            b0[k] = splat<V> (c.b0);
            b1[k] = splat<V> (c.b1);
            b2[k] = splat<V> (c.b2);
            a1[k] = splat<V> (c.a1);
            a2[k] = splat<V> (c.a2);
        }
    }

    // Sections in groups of four, each section of a group one sample behind
    // the one before it, so the four recursions overlap with their states in
    // registers; each section sees the same inputs in the same order as when
    // the sections run one by one.
    void run (V* x, int n) noexcept
    {
        int k = 0;
        for (; k + 4 <= count; k += 4)
            runGroup<4> (x, n, k);
        // The remaining one to three sections form a shorter group after the full ones, which
        // keeps the series order.
        switch (count - k)
        {
            case 3: runGroup<3> (x, n, k); break;
            case 2: runGroup<2> (x, n, k); break;
            case 1: runGroup<1> (x, n, k); break;
            default: break;
        }
    }

    template <int G>
    void runGroup (V* x, int n, int k0) noexcept
    {
        V z1[G], z2[G];
        for (int g = 0; g < G; ++g)
        {
            z1[g] = s1[k0 + g];
            z2[g] = s2[k0 + g];
        }
        // The extra G - 1 ticks let the last section finish. With four sections and four samples
        // there are seven ticks; at t = 3 the first section takes sample 3 and the fourth takes
        // sample 0.
        for (int t = 0; t < n + G - 1; ++t)
        {
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g)
            {
                // Section g works on the sample that section g - 1 finished one tick earlier. At
                // the start and end of the run some sections have no sample and are skipped.
                const int i = t - g;
                if (i < 0 || i >= n)
                    continue;
                const int k = k0 + g;
                V& v = x[i];
                // Transposed direct form II. The states use the unrounded y, while the next
                // section gets the rounded one.
                const V y = b0[k] * v + z1[g];
                z1[g] = b1[k] * v - a1[k] * y + z2[g];
                z2[g] = b2[k] * v - a2[k] * y;
                v = asSample (y);
            }
        }
        for (int g = 0; g < G; ++g)
        {
            s1[k0 + g] = z1[g];
            s2[k0 + g] = z2[g];
        }
    }
};
} // namespace

// Runs the active slots in series over one sub-block. n must not exceed subBlock, the size of the
// local buffers; process() keeps to that.
void FeedbackEngine::filter (float* const* channels, int numChans, int start, int n) noexcept
{
    if (n <= 0)
        return;

    std::array<NotchSlot*, maxSlots> active;
    int count = 0;
    for (auto& s : slots)
        if (s.active)
            active[(size_t) count++] = &s;
    if (count == 0)
        return;

    int c = 0;
    if (numChans >= 2)
    {
        Cascade<Lanes> bank;
        bank.setCoefficients (active.data(), count);
        // Channels go two at a time through the same bank, so the states are loaded before each
        // pair and written back after it.
        for (; c + 1 < numChans; c += 2)
        {
            float* l = channels[c] + start;
            float* r = channels[c + 1] + start;
            for (int k = 0; k < count; ++k)
            {
                const auto& s = *active[(size_t) k];
                bank.s1[k] = Lanes { s.state[c][0], s.state[c + 1][0] };
                bank.s2[k] = Lanes { s.state[c][1], s.state[c + 1][1] };
            }
            Lanes x[subBlock];
            for (int i = 0; i < n; ++i)
                x[i] = Lanes { l[i], r[i] };
            bank.run (x, n);
            for (int i = 0; i < n; ++i)
            {
                l[i] = (float) x[i][0];
                r[i] = (float) x[i][1];
            }
            for (int k = 0; k < count; ++k)
            {
                auto& s = *active[(size_t) k];
                s.state[c][0] = bank.s1[k][0];
                s.state[c + 1][0] = bank.s1[k][1];
                s.state[c][1] = bank.s2[k][0];
                s.state[c + 1][1] = bank.s2[k][1];
            }
        }
    }

    // The lone channel of an odd count.
    if (c < numChans)
    {
        // For mono this is channel 0. The arithmetic is that of one lane, so a channel sounds the
        // same alone or in a pair.
        Cascade<double> bank;
        bank.setCoefficients (active.data(), count);
        for (int k = 0; k < count; ++k)
        {
            bank.s1[k] = active[(size_t) k]->state[c][0];
            bank.s2[k] = active[(size_t) k]->state[c][1];
        }
        float* out = channels[c] + start;
        double x[subBlock];
        for (int i = 0; i < n; ++i)
            x[i] = out[i];
        bank.run (x, n);
        for (int i = 0; i < n; ++i)
            out[i] = (float) x[i];
        for (int k = 0; k < count; ++k)
        {
            active[(size_t) k]->state[c][0] = bank.s1[k];
            active[(size_t) k]->state[c][1] = bank.s2[k];
        }
    }
}

//==============================================================================
void FeedbackEngine::publish() noexcept
{
    int count = 0;
    for (int k = 0; k < maxSlots; ++k)
    {
        const auto& s = slots[(size_t) k];
        // Every slot is written, with zeros for a free one. Each word is consistent in itself, but
        // a reader may meet old and new slots side by side.
        uiNotch[(size_t) k].store (s.active ? pack ((float) s.freqHz, s.gainDb) : pack (0.0f, 0.0f),
                                   std::memory_order_relaxed);
        count += s.active ? 1 : 0;
    }
    uiCount.store (count, std::memory_order_relaxed);

    const int frame = frameCount.load();
    // Does not wait for a reader. If the lock is taken, lastPublishedFrame stays as it was and the
    // next call tries again.
    if (frame != lastPublishedFrame && spectrumLock.tryEnter())
    {
        if (uiSpectrum.size() == spectrumDb.size())
            std::copy (spectrumDb.begin(), spectrumDb.end(), uiSpectrum.begin());
        lastPublishedFrame = frame;
        spectrumLock.exit();
    }
}

FeedbackEngine::NotchInfo FeedbackEngine::publishedNotch (int k) const noexcept
{
    float f = 0.0f, g = 0.0f;
    unpack (uiNotch[(size_t) k].load (std::memory_order_relaxed), f, g);
    return { (double) f, g };
}

// Returns false, leaving dest untouched, when the lock is busy or no spectrum has been set up yet,
// so the caller can keep what it shows.
bool FeedbackEngine::copySpectrum (std::vector<float>& dest)
{
    if (! spectrumLock.tryEnter())
        return false;
    const bool any = ! uiSpectrum.empty();
    if (any)
        dest = uiSpectrum;
    spectrumLock.exit();
    return any;
}

//==============================================================================
void FeedbackEngine::applyPendingRestore() noexcept
{
    if (! pendingRestore.load())
        return;
    // When another thread holds the list the request stays pending and a later call installs it.
    if (! pendingLock.tryEnter())
        return;

    clearSlots();
    const double limit = 0.45 * sampleRate.load (std::memory_order_relaxed);
    const int count = std::min ((int) pendingNotches.size(), maxSlots);
    for (int k = 0; k < count; ++k)
    {
        const auto& p = pendingNotches[(size_t) k];
        auto& s = slots[(size_t) k];
        s.active = true;
        // Frequencies are held between 20 Hz and 0.45 of the sample rate: at 48 kHz a notch saved
        // at 23 kHz moves to 21.6 kHz.
        s.freqHz = p.frequency < 20.0 ? 20.0 : std::min (p.frequency, limit);
        // Gain and target are set together, so a restored notch is at full depth at once instead
        // of gliding in. Positive depths become 0.
        s.gainDb = s.targetDb = juce::jlimit (-maxDepthParam, 0.0f, p.depth);
        // Treated as seen now, so the release waits for the full hold time.
        s.lastSeen = timeSec;
        // Far from any real gain, so the next updateSlots() designs the coefficients before
        // filter() uses them.
        s.designedGainDb = 1000.0f;
    }

    // Cleared while the lock is held; a list set just afterwards raises the flag again and is not
    // lost.
    pendingRestore.store (false);
    pendingLock.exit();
}

void FeedbackEngine::setPendingRestore (const std::vector<NotchInfo>& notches)
{
    const juce::SpinLock::ScopedLockType lock (pendingLock);
    // Replaces a list that has not been installed yet; the two are not merged.
    pendingNotches = notches;
    pendingRestore.store (true);
}

std::vector<FeedbackEngine::NotchInfo> FeedbackEngine::notchesToSave (float maxDepth)
{
    std::vector<NotchInfo> saved;
    {
        const juce::SpinLock::ScopedLockType lock (pendingLock);
        // Until the restore is installed the published notches are outdated, so saving them here
        // would lose the loaded ones.
        if (pendingRestore.load())
        {
            // What the audio thread will install, as it will install it.
            const double limit = 0.45 * sampleRate.load (std::memory_order_relaxed);
            const int count = std::min ((int) pendingNotches.size(), maxSlots);
            for (int k = 0; k < count; ++k)
            {
                const auto& p = pendingNotches[(size_t) k];
                const double f = p.frequency < 20.0 ? 20.0 : std::min (p.frequency, limit);
                const float d = juce::jlimit (-maxDepth, 0.0f, p.depth);
                // The frequency is rounded to float as it would be when published, so saving
                // before or after the restore gives the same number.
                if (d < kSavedBelowDb)
                    saved.push_back ({ (double) (float) f, d });
            }
            return saved;
        }
    }

    for (int k = 0; k < maxSlots; ++k)
    {
        const auto n = publishedNotch (k);
        if (n.depth < kSavedBelowDb)
            saved.push_back (n);
    }
    return saved;
}
} // namespace velk

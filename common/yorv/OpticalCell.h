#pragma once

#include "Biquad.h"

namespace yorv
{

// Optical-cell style leveler. The detector listens to the cell's own previous output
// (feedback), through a 30 Hz high-pass and a 3 kHz emphasis shelf; its peak, raised to
// the law's exponent, sets a reduction followed by a fast and a slow element whose
// release lengthens with a program memory. Stereo detection is linked.
class OpticalCell
{
public:
    // Per-block targets: peak reduction 0..100, limit law, HF emphasis 0..100.
    void setParams (double peak, bool limit, double emphasis) noexcept;

    // Sets the rate, the coefficients and the filters, and clears the state.
    void prepare (double sampleRate) noexcept;

    // Clears the dynamic state and snaps the smoothed values; coefficients stay.
    void reset() noexcept;

    // One frame of 1 or 2 channels in place; returns the linear gain applied to it.
    double process (double* frame, int numChannels) noexcept;

    // Static reduction in dB for a detector level u (drive times envelope).
    static double lawDb (double u, double exponent) noexcept;

    double fs = 44100.0;
    double envAttackCoef = 0.0;
    double envReleaseCoef = 0.0;
    double fastReleaseCoef = 0.0;
    double memoryUpCoef = 0.0;
    double memoryDownCoef = 0.0;
    double driveCoef = 0.0;
    double exponentCoef = 0.0;
    double drive = 0.0;
    double driveTarget = 0.0;
    double exponent = 2.0;
    double exponentTarget = 2.0;
    double env = 0.0;
    double fastGr = 0.0;
    double slowGr = 0.0;
    double memory = 0.0;
    double prevOut[2] = { 0.0, 0.0 };
    double emphasisDesigned = -1.0;
    double peakSet = -1.0;  // the peak reduction driveTarget was computed for

    Biquad hpf[2];   // sidechain 30 Hz high-pass per channel
    Biquad shelf[2]; // sidechain 3 kHz emphasis shelf per channel

private:
    void designShelves (double emphasis) noexcept;
    void clearDetector() noexcept;
};

} // namespace yorv

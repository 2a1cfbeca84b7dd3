#pragma once

#include "Biquad.h"
#include "Params.h"

namespace meq
{

// The seven sections of one channel, designed from a Params record.
class Curve
{
public:
    enum Section
    {
        highPass1,  // first-order high-pass
        highPass2,  // second-order high-pass, same corner (18 dB/oct together)
        lowPass,    // second-order low-pass (12 dB/oct)
        lf,
        lmf,
        hmf,
        hf,
        numSections
    };

    Biquad sections[numSections];
    bool filtersOn = false;
    bool eqOn = true;

    // Recomputes every section's coefficients and both group switches;
    // section states are left as they are.
    void design(double sampleRate, const Params& p) noexcept;

    // Takes another curve's design (coefficients and switches) and keeps this
    // curve's section states: the same result as designing it from the same
    // record, at no cost.
    void copyDesign(const Curve& other) noexcept
    {
        for (int i = 0; i < numSections; ++i)
            sections[i].copyCoefficients(other.sections[i]);
        filtersOn = other.filtersOn;
        eqOn = other.eqOn;
    }

    // Linear magnitude at a frequency in Hz, evaluated at 96 kHz (design the
    // curve at 96 kHz to read it). Output gain and polarity are not included.
    double magnitude(double frequency) const noexcept;

    double process(double x) noexcept
    {
        if (filtersOn)
        {
            x = sections[highPass1].process(x);
            x = sections[highPass2].process(x);
            x = sections[lowPass].process(x);
        }
        if (eqOn)
        {
            x = sections[lf].process(x);
            x = sections[lmf].process(x);
            x = sections[hmf].process(x);
            x = sections[hf].process(x);
        }
        return x;
    }

    void clear() noexcept
    {
        for (auto& s : sections)
            s.clear();
    }
};

} // namespace meq

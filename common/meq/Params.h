#pragma once

namespace meq
{

// Settings of the channel equalizer. Field names follow the parameter IDs;
// defaults are the parameters' defaults.
struct Params
{
    double hpf = 16.0;        // Hz
    double lpf = 22000.0;     // Hz
    bool filters = false;     // the three filter sections are applied
    double lfGain = 0.0;      // dB
    double lfFreq = 100.0;    // Hz
    bool lfBell = false;      // LF band is a bell instead of a shelf
    double lmfGain = 0.0;     // signed amount, -1 to 1
    double lmfFreq = 600.0;   // Hz
    double lmfQ = 0.7;
    bool lmfDiv3 = false;     // LMF frequency divided by 3
    double hmfGain = 0.0;     // signed amount, -1 to 1
    double hmfFreq = 2500.0;  // Hz
    double hmfQ = 0.7;
    bool hmfX3 = false;       // HMF frequency multiplied by 3
    double hfGain = 0.0;      // dB
    double hfFreq = 8000.0;   // Hz
    bool hfBell = false;      // HF band is a bell instead of a shelf
    bool mode = false;        // voicing: false = E (brown), true = G (black)
    bool eqIn = true;         // the four band sections are applied
    bool phase = false;       // polarity inverted
    double output = 0.0;      // dB
};

// True when two records design the same curves and output gain (the
// polarity is not part of the design).
inline bool sameDesign(const Params& a, const Params& b) noexcept
{
    return a.hpf == b.hpf && a.lpf == b.lpf && a.filters == b.filters
        && a.lfGain == b.lfGain && a.lfFreq == b.lfFreq && a.lfBell == b.lfBell
        && a.lmfGain == b.lmfGain && a.lmfFreq == b.lmfFreq && a.lmfQ == b.lmfQ && a.lmfDiv3 == b.lmfDiv3
        && a.hmfGain == b.hmfGain && a.hmfFreq == b.hmfFreq && a.hmfQ == b.hmfQ && a.hmfX3 == b.hmfX3
        && a.hfGain == b.hfGain && a.hfFreq == b.hfFreq && a.hfBell == b.hfBell
        && a.mode == b.mode && a.eqIn == b.eqIn && a.output == b.output;
}

} // namespace meq

#pragma once

namespace ulvar
{

// One block's parameter values, in the units the chain works in. The
// defaults are the parameters' defaults.
struct Params
{
    bool compOn = true;
    double threshold = 0.0;   // dBu
    double ratio = 2.0;
    double attack = 30.0;     // ms
    bool fast = false;
    double release = 0.3;     // s
    bool feedback = false;
    bool scHpf = false;
    int mode = 0;             // 0 Stereo, 1 Dual, 2 Mid/Side
    double gain = 0.0;        // dB
    double blend = 1.0;       // 0..1
    bool limitOn = false;
    double limit = -1.0;      // dBFS
    int colour = 0;           // 0 Off, 1 Blue, 2 Red
    double texture = 5.0;     // 0..10
    double width = 1.0;       // side factor, 0..2
    double depth = 1.0;       // mid factor, 0..2
    int widthBand = 0;        // 0 Full, 1 Low, 2 Lo-Mid, 3 Hi-Mid, 4 High
    int depthBand = 0;
    bool fieldPre = false;
    double output = 0.0;      // dB
    bool on = true;
};

} // namespace ulvar

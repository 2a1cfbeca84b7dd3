#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace velk
{

// Needle angle in radians, clockwise from twelve o'clock, for a level in dB.
// The scale is linear in voltage: -20 dB at -44 degrees, +3 dB at +44 degrees;
// below -25 dB the needle rests on its stop, above +4 dB it is pinned there.
inline float vuAngle(float v)
{
    if (!(v >= -25.0f)) // also catches NaN: the needle rests
        return -0.819158316f;
    const float g = std::pow(10.0f, std::min(v, 4.0f) / 20.0f);
    return -0.767944872f + 1.53588974f * (g - 0.1f) / 1.31253755f;
}

// One editor tick of needle ballistics: 40 % of the remaining distance in
// linear gain, toward a target held between -24 dB and +4 dB.
inline float vuStep(float p, float c)
{
    const float lt = !(c >= -24.0f) ? 0.0630957261f : std::pow(10.0f, std::min(c, 4.0f) / 20.0f);
    float lp = std::pow(10.0f, p / 20.0f);
    if (!std::isfinite(lp)) // a needle level that went bad restarts at the target
        lp = lt;
    const float l = lp + 0.4f * (lt - lp);
    return 20.0f * std::log10(std::max(l, 0.0001f));
}

// What the needle meters' faces draw their scale arcs with: the angles of
// -20 dB, 0 dB and +3 dB on the needle law, so an arc ends exactly on the tick
// of its mark, and the arc stroke (mitered joints, butt ends).
namespace vuScale
{
inline const float kScaleStart = vuAngle(-20.0f);
inline const float kScaleZero = vuAngle(0.0f);
inline const float kScaleEnd = vuAngle(3.0f);

inline void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace vuScale

} // namespace velk

#pragma once

// Pictures for look-and-feel and editor tests, and colour checks on them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace velktest
{
// A transparent w x h image with `draw` painted into it.
inline juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// The component with its children, at scale 1.
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// The largest difference of red, green or blue.
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

// Alpha, red, green and blue each within `tolerance`.
inline ::testing::AssertionResult colourNear (juce::Colour got, juce::Colour expected, int tolerance)
{
    const int d = juce::jmax (std::abs (got.getAlpha() - expected.getAlpha()), channelDistance (got, expected));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

inline ::testing::AssertionResult colourNear (juce::Colour got, juce::uint32 expected, int tolerance)
{
    return colourNear (got, juce::Colour (expected), tolerance);
}

// The direct children of one type, in order.
template <typename T>
std::vector<T*> childrenOf (juce::Component& parent)
{
    std::vector<T*> found;
    for (auto* child : parent.getChildren())
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
    return found;
}
} // namespace velktest

/*
 * Shows a parameter's choices as rows of equal height. A press is turned into a row by rowAt() and
 * sent to the parameter; the attachment's callback then sets the selection and repaints, just as
 * it does for a change from the host.
 */
#include "panel/ChoiceSelector.h"

namespace velk
{

ChoiceSelector::ChoiceSelector (juce::RangedAudioParameter& parameter, juce::StringArray itemsIn,
                                juce::Colour colourIn, const Look& lookIn)
    : items (std::move (itemsIn)),
      colour (colourIn),
      look (lookIn),
      attachment (parameter, [this] (float v)
      {
          selected = juce::roundToInt (v);
          repaint();
      })
{
    // Brings in the parameter's present value through the same callback, in place of the default
    // row 0.
    attachment.sendInitialUpdate();
}

ChoiceSelector::~ChoiceSelector() = default;

int ChoiceSelector::rowAt (int y) const noexcept
{
    const int n = items.size();
    if (n < 1)
        return -1;
    const float pitch = (float) getHeight() / (float) n;
    if (! (pitch > 0.0f))
        return 0;
    // Clamped while still a float: a far-off position must not overflow the cast.
    const float row = juce::jlimit (0.0f, (float) (n - 1), (float) y / pitch);
    // With height 90 and three rows the pitch is 30: y 65 gives 2.17, so row 2, and y 90 is
    // clamped from 3 to 2.
    return (int) row;
}

void ChoiceSelector::mouseDown (const juce::MouseEvent& e)
{
    const int row = rowAt (e.y);
    if (row >= 0)
        attachment.setValueAsCompleteGesture ((float) row);
}

void ChoiceSelector::paint (juce::Graphics& g)
{
    const int n = items.size();
    if (n < 1)
        return;

    const float pitch = (float) getHeight() / (float) n;
    const float a = juce::jmax (pitch - 2.0f * look.rowInset, 0.0f);
    const float w = juce::jmax ((float) getWidth() - 2.0f * look.sideInset, 0.0f);
    const auto lit = dimmed ? look.dimColour : colour;

    for (int i = 0; i < n; ++i)
    {
        // At pitch 30 and row inset 2, row 1 starts at 32 and is 26 high.
        const float y = (float) i * pitch + look.rowInset;
        drawLedPill (g, { look.sideInset, y, w, a }, i == selected, lit, items[i], false, look.pill);
    }
}

} // namespace velk

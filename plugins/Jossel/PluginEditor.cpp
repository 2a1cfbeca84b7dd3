/*
 * Builds the panel, ties its controls to the processor's parameters and shows what the audio side
 * reports. The knobs and buttons reach the parameters through attachments, while the lamp and
 * meter are polled: a timer copies the processor's two published values into grShown and
 * presentShown, and paint() draws from those copies. The child components draw themselves through
 * the look and feel; paint() supplies the background, captions, letters, lamp and meter around
 * them, taking caption positions from the bounds set in resized().
 */
#include "PluginEditor.h"

#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
constexpr int kWidth = 820;
constexpr int kHeight = 320;
constexpr float kTravel = 2.3561945f;  // 135 degrees either side of 12 o'clock

// Both tables must follow kRmsTimes and kPeakReleases entry by entry: index 3 is 0.75 s for RMS
// and 2.0 s for peak. Nothing links them, so a changed time has to be edited in both places.
const char* const rmsT[6] = { "50 ms", "100 ms", "200 ms", "750 ms", "1.5 s", "3 s" };
const char* const peakT[6] = { "20 ms", "200 ms", "1 s", "2 s", "5 s", "30 s" };

juce::Font bold (float height) { return velk::panelFont (height); }
} // namespace

// An out-of-range preset is clamped to the nearest end, so 7 reads as preset 5. Peak mode adds the
// word "release" because its times set the release, while the RMS times belong to the detector.
juce::String JosselEditor::timeCaption (int preset, bool peakMode)
{
    const int i = juce::jlimit (0, 5, preset);
    return peakMode ? juce::String ("release ") + peakT[i] : juce::String (rmsT[i]);
}

JosselEditor::JosselEditor (JosselProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    lnf.setColour (juce::Slider::textBoxTextColourId, col::text);
    lnf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lnf.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setLookAndFeel (&lnf);

    for (auto* knob : { &thresholdSlider, &depthSlider, &timeSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        velk::setRotaryRange (*knob, -kTravel, kTravel);
        knob->setColour (juce::Slider::textBoxTextColourId, col::text);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*knob);
    }
    thresholdSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
    depthSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
    timeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The same values as the parameter defaults in createLayout(); keep the two in step.
    thresholdSlider.setDoubleClickReturnValue (true, -6.0);
    depthSlider.setDoubleClickReturnValue (true, 10.0);

    for (auto* button : { &modeButton, &engageButton, &liveButton })
        addAndMakeVisible (*button);

    auto& apvts = processorRef.apvts;
    // An ID with no parameter behind it gives an empty attachment, leaving the control on the
    // panel but tied to nothing. The attachments are declared after the controls in the class, so
    // they are destroyed first and never outlive what they listen to.
    auto attachSlider = [&apvts] (const char* id, juce::Slider& s)
    {
        return apvts.getParameter (id) != nullptr ? std::make_unique<SliderAttachment> (apvts, id, s) : nullptr;
    };
    auto attachButton = [&apvts] (const char* id, juce::Button& b)
    {
        return apvts.getParameter (id) != nullptr ? std::make_unique<ButtonAttachment> (apvts, id, b) : nullptr;
    };
    thresholdAttachment = attachSlider ("threshold", thresholdSlider);
    depthAttachment = attachSlider ("depth", depthSlider);
    timeAttachment = attachSlider ("timeconst", timeSlider);
    modeAttachment = attachButton ("mode", modeButton);
    engageAttachment = attachButton ("engage", engageButton);
    liveAttachment = attachButton ("live", liveButton);

    // Setting the size triggers resized(), which places the children. The timer then ticks about
    // 30 times a second.
    setSize (kWidth, kHeight);
    startTimer (33);
}

// The base component outlives the lnf member, so its pointer to it must be cleared before the
// members are destroyed.
JosselEditor::~JosselEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void JosselEditor::timerCallback()
{
    const float g = processorRef.grDb.load();
    // Rises faster than it falls. Towards 10 dB from 0 the bar reads 5, 7.5, 8.75; back towards 0
    // from 10 it reads 8, 6.4, 5.12. The factors apply per tick, so changing the timer interval
    // changes the meter's speed.
    grShown += (g - grShown) * (g > grShown ? 0.5f : 0.2f);
    presentShown = processorRef.sourcePresent.load();
    repaint();
}

void JosselEditor::resized()
{
    const int W = getWidth();
    thresholdSlider.setBounds (60, 112, 120, 140);
    depthSlider.setBounds (230, 112, 120, 140);
    timeSlider.setBounds (414, 130, 92, 92);
    // Centred on x = 460 like the time knob above it, and starting at y = 252 to leave room for
    // the time text, which spans 226 to 240.
    modeButton.setBounds (384, 252, 152, 26);
    engageButton.setBounds (W - 202, 214, 166, 30);
    liveButton.setBounds (W - 186, 24, 112, 30);
}

void JosselEditor::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // Texture, top highlight and frame.
    velk::drawBrushedMetal (g, background, getWidth(), getHeight());

    velk::drawPanelText (g, "JOSSEL", bold (24.0f), col::text, { 26.0f, 18.0f, 300.0f, 30.0f }, juce::Justification::centredLeft);
    velk::drawPanelText (g, "PRIMARY SOURCE ENHANCER  /  VELK DESIGN", bold (10.5f), col::copper, { 26.0f, 48.0f, 360.0f, 14.0f },
                         juce::Justification::centredLeft);

    const juce::Rectangle<float> panel (20.0f, 76.0f, W - 40.0f, H - 96.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (panel, 10.0f);
    // A shadow under the panel's top edge, fading out within 10 pixels; the strip is 12 high so
    // the fade ends inside it.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x1f), 20.0f, 76.0f,
                                             juce::Colours::transparentBlack, 20.0f, 86.0f, false));
    g.fillRoundedRectangle (20.0f, 76.0f, W - 40.0f, juce::jmin (H - 96.0f, 12.0f), 10.0f);
    g.setColour (velk::metal::highlight.withAlpha ((juce::uint8) 0x8c));
    // The half-pixel y puts the 1 pixel line on a single pixel row, just inside the panel's lower
    // edge.
    g.drawLine (30.0f, H - 20.5f, W - 30.0f, H - 20.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (panel, 10.0f, 1.0f);

    auto caption = [&g] (const juce::String& s, const juce::Component& c, float dy)
    {
        velk::drawPanelText (g, s, bold (12.0f), col::text,
                             { (float) c.getX() - 30.0f, (float) c.getY() + dy, (float) c.getWidth() + 60.0f, 16.0f },
                             juce::Justification::centred);
    };
    caption ("THRESHOLD", thresholdSlider, -20.0f);
    caption ("DEPTH", depthSlider, -20.0f);
    // Raised further than the others to clear the letter ring: at -20 the caption would span y 110
    // to 126 and run into C and D, whose boxes start near 121.
    caption ("TIME CONSTANT", timeSlider, -34.0f);

    // Preset letters around the selector; the chosen one in copper.
    const auto tb = timeSlider.getBounds().toFloat();
    const int idx = juce::jlimit (0, 5, (int) std::lround (timeSlider.getValue()));
    const float rr = tb.getWidth() * 0.5f + 8.0f;
    for (int k = 0; k < 6; ++k)
    {
        // 270 degrees over five gaps is 54, so A lands at -135, F at +135, and each letter lines
        // up with its tick. A change to kTravel needs a matching change here.
        const float theta = juce::degreesToRadians (-135.0f + 54.0f * (float) k);
        const auto pt = velk::onCircle (tb.getCentreX(), tb.getCentreY(), rr, theta);
        velk::drawPanelText (g, juce::String::charToString ((juce::juce_wchar) ('A' + k)), bold (11.0f),
                             k == idx ? col::copper : col::dim, { pt.x - 8.0f, pt.y - 7.0f, 16.0f, 14.0f },
                             juce::Justification::centred);
    }

    // The caption follows the parameter itself; if it is absent, the RMS times are shown.
    const auto* mode = processorRef.apvts.getRawParameterValue ("mode");
    const bool peak = mode != nullptr && mode->load() > 0.5f;
    velk::drawPanelText (g, timeCaption (idx, peak), juce::Font (11.0f), col::dim,
                         { tb.getX() - 30.0f, tb.getBottom() + 4.0f, tb.getWidth() + 60.0f, 14.0f }, juce::Justification::centred);

    // Source-present lamp.
    const float L = W - 152.0f;
    // The glow goes down first and shares its centre, y = 116, with the lamp drawn over it.
    if (presentShown)
    {
        g.setColour (col::green.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (L - 12.0f, 104.0f, 24.0f, 24.0f);
    }
    g.setColour (presentShown ? col::green : juce::Colour (0xff9aa8a0));
    g.fillEllipse (L - 7.0f, 109.0f, 14.0f, 14.0f);
    velk::drawPanelText (g, "PROCESS ACTIVE", bold (11.0f), col::text, { L + 14.0f, 108.0f, 120.0f, 16.0f },
                         juce::Justification::centredLeft);

    // Gain-reduction meter: 20 dB fills the bar.
    const float M = W - 160.0f;
    velk::drawPanelText (g, "ATTENUATION", bold (10.0f), col::dim, { M, 140.0f, 136.0f, 12.0f }, juce::Justification::centredLeft);
    g.setColour (col::well);
    g.fillRoundedRectangle (M, 156.0f, 136.0f, 16.0f, 3.0f);
    // Clamped so that the bar stays inside its well. 5 dB gives 0.25, or 33 of the 132 pixels, and
    // the depth parameter's maximum of 20 dB fills it.
    const float fill = juce::jlimit (0.0f, 1.0f, grShown / 20.0f);
    if (fill > 0.0f)
    {
        g.setColour (col::copper);
        g.fillRect (M + 2.0f, 158.0f, 132.0f * fill, 12.0f);
    }
    // The 33 pixel spacing is a quarter of the bar's 132, so each label is centred on the point
    // where the bar ends at that reading.
    for (int k = 0; k <= 4; ++k)
        velk::drawPanelText (g, juce::String (5 * k), bold (10.0f), col::dim, { M + 2.0f + 33.0f * (float) k - 12.0f, 176.0f, 24.0f, 12.0f },
                             juce::Justification::centred);
}

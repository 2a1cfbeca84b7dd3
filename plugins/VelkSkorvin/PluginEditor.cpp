/*
 * Builds the plugin's editor window and keeps its status strip current. The constructor ties
 * sliders and the live button to parameters and ends by sizing the window, which leads to
 * resized(), where the panel artwork is rendered once into an image. From then on a 20 Hz timer
 * reads the engine's detection counter, updates the lamp state and repaints just the strip, and
 * paint() lays the live readings over the cached image. Layout is in fixed pixels, so positions in
 * resized(), paint() and renderBackground() have to be changed together.
 */
#include "PluginEditor.h"

#include <cmath>

namespace
{
// Pairs the parameter id used for the lookup with the caption that renderBackground() draws into
// the panel image.
struct KnobSpec
{
    const char* id;
    const char* caption;
};

// Left-to-right order of the knobs. The constructor pairs knobs[i] with entry i, so reordering
// here moves the control and its caption together.
constexpr KnobSpec kKnobs[8] = {
    { "sensitivity", "SENSITIVITY" }, { "speed", "SPEED" },         { "depth", "MAX DEPTH" },   { "width", "WIDTH" },
    { "release", "RELEASE" },         { "lowFreq", "LOW LIMIT" },   { "highFreq", "HIGH LIMIT" }, { "output", "OUTPUT" },
};

// Top and height of the band the timer repaints, y 352 to 386. It lies below the spectrum, which
// ends at 92 + 252 = 344, and above the groove at 388.
constexpr float kStripY = 352.0f;
constexpr int kStripHeight = 34;

// The factor is a proportion of the font height: 0.08 on a 12-pixel font adds about one pixel
// after each character.
juce::Font kerned (juce::Font font, float factor)
{
    return font.withExtraKerningFactor (factor);
}

// The brushed, slightly uneven sheet: row noise, column noise per row,
// slow waves and grain, from one seeded generator in a fixed order.
void drawTexture (juce::Image& image)
{
    const int w = image.getWidth(), h = image.getHeight();
    // The fixed seed makes the sheet identical for a given size. That also depends on the order of
    // the draws: one per row first, then for each row a full pass for the columns and a full pass
    // for the grain. Merging those two inner loops would change the picture.
    juce::Random random (1447382091);
    std::vector<float> row ((size_t) h), col ((size_t) w);

    float r = 0.0f;
    for (int y = 0; y < h; ++y)
    {
        // One-pole smoothing of noise centred on zero, so neighbouring rows differ only a little
        // and r stays within about -0.5 to 0.5.
        r = 0.85f * r + 0.15f * (random.nextFloat() - 0.5f);
        row[(size_t) y] = r;
    }

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        float c = 0.0f;
        for (int x = 0; x < w; ++x)
        {
            c = 0.93f * c + 0.07f * (random.nextFloat() - 0.5f);
            col[(size_t) x] = c;
        }
        // Darkens the sheet towards the bottom: the factor falls from 1.0 to about 0.93, taking
        // the base grey from 212 to about 197.
        const float shade = 1.0f - 0.07f * (float) y / (float) h;
        const float ry = row[(size_t) y];
        for (int x = 0; x < w; ++x)
        {
            const float fx = (float) x, fy = (float) y;
            // As ry stays above -0.5, the weight ry + 0.6 remains positive; it makes the column
            // streaks stronger in brighter rows and weaker in darker ones.
            const float base = 212.0f * shade + 26.0f * ry + (ry + 0.6f) * (40.0f * col[(size_t) x]);
            const float waves = 0.5f * std::sin (0.011f * fx + 0.007f * fy) + 0.35f * std::sin (0.004f * fx - 0.019f * fy + 1.3f);
            const float sines = 4.5f * (0.25f * std::sin (0.027f * fx + 0.013f * fy + 2.1f) + waves);
            const float v = juce::jlimit (0.0f, 255.0f, 5.0f * (random.nextFloat() - 0.5f) + sines + base);
            // v is already limited to 0..255, but the small shift towards blue can leave that
            // range again, so red and blue are limited once more before the narrowing cast. Green
            // takes v unchanged.
            const auto red = (juce::uint8) juce::jlimit (0.0f, 255.0f, v - 1.0f);
            const auto green = (juce::uint8) v;
            const auto blue = (juce::uint8) juce::jlimit (0.0f, 255.0f, v + 3.0f);
            pixels.setPixelColour (x, y, juce::Colour (red, green, blue));
        }
    }
}

void drawLogo (juce::Graphics& g)
{
    const juce::Font font (VelkLookAndFeel::serifName(), "Regular", 35.36f);
    g.setColour (skorvin::colours::ink);

    juce::GlyphArrangement velk;
    velk.addCurtailedLineOfText (font, "VELK ", 30.0f, 52.0f, 1.0e10f, false);
    velk.draw (g);

    // Measured with whitespace included, so the trailing space of "VELK " counts and the mark
    // follows the text at whatever width the font gives.
    const float w1 = velk.getBoundingBox (0, -1, true).getWidth();
    const float cx = 30.0f + w1 + 2.08f + 12.74f;

    // The bowl of a D without its stem: two arcs meeting at their ends.
    const float pi = juce::MathConstants<float>::pi;
    // Angles run clockwise from twelve o'clock, hence atan2 (x, y) with y pointing up. The outer
    // arc starts at x = cx - 13 * 0.475 = cx - 6.175, y = 39 - 11.44 = 27.56, and ends at the same
    // x with y = 50.44.
    const float a = std::atan2 (-6.175f, 11.4398f);
    float b1 = std::atan2 (0.0649986f, -11.4398f);
    if (b1 < 0.0f)
        b1 += 2.0f * pi;
    const float b2 = std::atan2 (0.0649986f, 11.4398f);
    juce::Path mark;
    mark.addCentredArc (cx, 39.0f, 13.0f, 13.0f, 0.0f, a, pi - a, true);
    // Runs back the other way on a smaller circle, from (cx - 6.175, 50.44) to (cx - 6.175,
    // 27.56), the end points of the outer arc. Passing false continues the same sub-path, so the
    // fill is the crescent between the arcs, 7.8 pixels thick at its right.
    mark.addCentredArc (cx - 6.24f, 39.0f, 11.44f, 11.44f, 0.0f, b1, b2, false);
    mark.closeSubPath();
    g.fillPath (mark);

    juce::GlyphArrangement design;
    design.addCurtailedLineOfText (font, "ESIGN", cx + 13.0f + 2.6f, 52.0f, 1.0e10f, false);
    design.draw (g);
}
} // namespace

//==============================================================================
VelkSkorvinEditor::VelkSkorvinEditor (VelkSkorvinProcessor& p)
    : juce::AudioProcessorEditor (p), proc (p), spectrum (p)
{
    lookAndFeel.setPanelColours();
    setLookAndFeel (&lookAndFeel);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& k = knobs[i];
        k.caption = kKnobs[i].caption;
        k.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 18);
        // A sweep of 1.56 pi, about 281 degrees, symmetric about 2 pi, which puts the middle of
        // the travel at twelve o'clock.
        k.slider.setRotaryParameters (1.22f * juce::MathConstants<float>::pi, 2.78f * juce::MathConstants<float>::pi, true);
        k.slider.setMouseDragSensitivity (220);
        k.slider.setVelocityBasedMode (false);
        k.slider.setColour (juce::Slider::textBoxTextColourId, skorvin::colours::ink);
        k.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        k.slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
        addAndMakeVisible (k.slider);
        // With an id the processor doesn't know, the knob still appears but has no attachment and
        // so drives no parameter.
        if (auto* param = proc.parameters.getParameter (kKnobs[i].id))
            k.attachment = std::make_unique<juce::SliderParameterAttachment> (*param, k.slider, nullptr);
    }

    addAndMakeVisible (spectrum);

    liveButton.setClickingTogglesState (true);
    liveButton.setTooltip (juce::String::fromUTF8 ("Live : d\xc3\xa9tection active. OFF = notches fig\xc3\xa9s (apr\xc3\xa8s la balance)."));
    addAndMakeVisible (liveButton);
    if (auto* param = proc.parameters.getParameter ("live"))
        liveAttachment = std::make_unique<juce::ButtonParameterAttachment> (*param, liveButton, nullptr);

    // The click only raises a flag on the processor. The engine's slots are audio-thread state, so
    // reset() isn't called from here.
    resetButton.onClick = [this] { proc.resetRequested.store (true); };
    addAndMakeVisible (resetButton);

    // Has to follow the knob loop: the size change calls resized(), which draws the captions into
    // the background and would find them empty earlier.
    setSize (kWidth, kHeight);
    startTimerHz (20);
}

VelkSkorvinEditor::~VelkSkorvinEditor()
{
    // The timer stops before teardown begins, and the look-and-feel is detached because it is a
    // member that is destroyed while the base component still exists.
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::StringArray VelkSkorvinEditor::captions() const
{
    juce::StringArray list;
    for (const auto& k : knobs)
        list.add (k.caption);
    return list;
}

void VelkSkorvinEditor::resized()
{
    // The costly per-pixel texture is paid for here, on a size change, and not on each timer
    // repaint.
    background = renderBackground (getWidth(), getHeight(), captions(), columnWidth());

    const int w = getWidth();
    spectrum.setBounds (24, 92, w - 48, 252);
    liveButton.setBounds (w - 96, 12, 72, 72);
    resetButton.setBounds (w - 186, 33, 72, 28);
    const int cw = columnWidth();
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].slider.setBounds (28 + (int) i * cw, 400, cw - 8, 112);
}

void VelkSkorvinEditor::timerCallback()
{
    // The lamp is given the running detection count along with the time in milliseconds, and
    // returns whether it should be lit.
    feedbackLampOn = lamp.tick (proc.engine.detections(), juce::Time::getMillisecondCounterHiRes());
    // Only the strip is invalidated, so a reading that paint() takes live must be drawn inside it
    // or it will go stale.
    repaint (0, (int) kStripY, getWidth(), kStripHeight);
}

void VelkSkorvinEditor::drawLamp (juce::Graphics& g, float cx, juce::Colour c, bool on) const
{
    // The 11-pixel body is centred on cx and on y = 370. The 19-pixel halo shares that centre and
    // is drawn first so that the body covers its middle.
    const float x0 = cx - 5.5f;
    juce::Colour body, highlight;
    if (on)
    {
        g.setColour (c.withAlpha ((juce::uint8) 0x47));
        g.fillEllipse (x0 - 4.0f, 360.5f, 19.0f, 19.0f);
        body = c;
        highlight = juce::Colour (0xb2ffffff);
    }
    else
    {
        // The unlit lamp keeps a dull trace of its own hue.
        body = c.darker (0.8f).withSaturation (0.25f);
        highlight = juce::Colour (0x40ffffff);
    }
    g.setColour (body);
    g.fillEllipse (x0, 364.5f, 11.0f, 11.0f);
    g.setColour (highlight);
    g.fillEllipse (x0 + 2.0f, 366.0f, 5.0f, 5.0f);
    g.setColour (juce::Colour (0x59000000));
    g.drawEllipse (x0, 364.5f, 11.0f, 11.0f, 0.8f);
}

void VelkSkorvinEditor::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImageAt (background, 0, 0);
    else
        g.fillAll (juce::Colour (0xffd3d5d8));

    const float w = (float) getWidth();
    const auto* liveValue = proc.parameters.getRawParameterValue ("live");
    const bool live = liveValue != nullptr && liveValue->load (std::memory_order_relaxed) > 0.5f;
    const int n = proc.engine.publishedCount();

    g.setFont (kerned (VelkLookAndFeel::sans (12.0f, true), 0.08f));

    drawLamp (g, 36.0f, juce::Colour (0xffff4a2a), feedbackLampOn);
    g.setColour (skorvin::colours::ink);
    g.drawText ("FEEDBACK", juce::Rectangle<float> (50.0f, 362.0f, 100.0f, 16.0f), juce::Justification::left, true);

    drawLamp (g, 166.0f, skorvin::colours::liveGreen, live);
    g.setColour (juce::Colour (0x59000000));
    g.drawText (live ? "DETECTING" : "FROZEN", juce::Rectangle<float> (180.0f, 362.0f, 120.0f, 16.0f),
                juce::Justification::left, true);
    g.drawText ("NOTCHES", juce::Rectangle<float> (w - 330.0f, 362.0f, 70.0f, 16.0f), juce::Justification::right, true);

    // Shows how many notches are in use, not which slots: with n = 3 the first three cells light
    // up. Cells are 11 pixels apart, and the last ends at w - 79, just left of the count. The 16
    // matches FeedbackEngine::maxSlots.
    for (int i = 0; i < 16; ++i)
    {
        const juce::Rectangle<float> slot (w - 252.0f + 11.0f * (float) i, 364.0f, 8.0f, 12.0f);
        g.setColour (juce::Colour (i < n ? 0xffd9532bu : 0xffb5b8bcu));
        g.fillRoundedRectangle (slot, 1.5f);
        g.setColour (juce::Colour (0x40000000));
        g.drawRoundedRectangle (slot, 1.5f, 0.6f);
    }

    g.setColour (skorvin::colours::ink);
    g.drawText (juce::String (n) + "/16", juce::Rectangle<float> (w - 74.0f, 362.0f, 50.0f, 16.0f),
                juce::Justification::right, true);
}

//==============================================================================
void VelkSkorvinEditor::drawScrew (juce::Graphics& g, juce::Point<float> centre, float angle)
{
    const float sx = centre.x, sy = centre.y;
    g.setColour (juce::Colour (0x40000000));
    g.fillEllipse (sx - 5.6f, sy + 1.0f - 5.6f, 11.2f, 11.2f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff1f1f1), sx - 5.0f, sy - 5.0f,
                                             juce::Colour (0xff8e9297), sx + 5.0f, sy + 5.0f, false));
    g.fillEllipse (sx - 5.0f, sy - 5.0f, 10.0f, 10.0f);
    // Half the slot as a vector, 7.5 pixels end to end inside the 10-pixel head. The angle, in
    // radians, turns the slot alone; the shading stays lit from the top left.
    const float dx = 3.75f * std::cos (angle), dy = 3.75f * std::sin (angle);
    g.setColour (juce::Colour (0xff4b4e52));
    g.drawLine (sx - dx, sy - dy, sx + dx, sy + dy, 1.4f);
}

juce::Image VelkSkorvinEditor::renderBackground (int width, int height, const juce::StringArray& captions, int cw)
{
    // At least one pixel each way, so the image is valid and the texture never divides by a zero
    // height. It isn't cleared, because drawTexture() writes each pixel as opaque.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), false);
    drawTexture (image);

    juce::Graphics g (image);
    const float w = (float) width, h = (float) height;

    g.setColour (juce::Colour (0x99ffffff));
    g.drawLine (0.0f, 0.5f, w, 0.5f, 1.0f);
    g.setColour (juce::Colour (0x59000000));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);

    drawLogo (g);

    g.setColour (juce::Colour (0x8055595f));
    g.fillRect (juce::Rectangle<float> (262.0f, 24.0f, 1.0f, 46.0f));

    g.setColour (skorvin::colours::ink);
    g.setFont (kerned (VelkLookAndFeel::sans (21.0f, true), 0.12f));
    g.drawText ("SKORVIN", juce::Rectangle<float> (280.0f, 26.0f, 340.0f, 26.0f), juce::Justification::left, true);

    g.setColour (skorvin::colours::softInk);
    g.setFont (kerned (VelkLookAndFeel::sans (11.0f, false), 0.16f));
    g.drawText ("REAL-TIME FEEDBACK SUPPRESSOR", juce::Rectangle<float> (281.0f, 52.0f, 340.0f, 16.0f),
                juce::Justification::left, true);

    // Holds only when w exceeds 48, so the rule's width w - 48 is positive. A dark line with a
    // light one directly below reads as a groove.
    if (w - 24.0f > 24.0f)
    {
        g.setColour (juce::Colour (0x33000000));
        g.fillRect (juce::Rectangle<float> (24.0f, 388.0f, w - 48.0f, 1.0f));
        g.setColour (juce::Colour (0x8cffffff));
        g.fillRect (juce::Rectangle<float> (24.0f, 389.0f, w - 48.0f, 1.0f));
    }

    g.setFont (kerned (VelkLookAndFeel::sans (11.5f, true), 0.08f));
    for (int i = 0; i < captions.size(); ++i)
    {
        const float x = 24.0f + (float) (i * cw);
        // The white copy sits one pixel lower and goes first, so the ink text on top appears
        // pressed into the metal.
        g.setColour (juce::Colour (0x99ffffff));
        g.drawText (captions[i], juce::Rectangle<float> (x, 397.0f, (float) cw, 16.0f), juce::Justification::centred, true);
        g.setColour (skorvin::colours::ink);
        g.drawText (captions[i], juce::Rectangle<float> (x, 396.0f, (float) cw, 16.0f), juce::Justification::centred, true);
    }

    drawScrew (g, { 12.0f, 12.0f }, 0.4f);
    drawScrew (g, { w - 12.0f, 12.0f }, 1.3f);
    drawScrew (g, { 12.0f, h - 12.0f }, 2.2f);
    drawScrew (g, { w - 12.0f, h - 12.0f }, 0.9f);

    g.setColour (juce::Colour (0xbf55595f));
    g.setFont (kerned (VelkLookAndFeel::sans (9.5f, false), 0.2f));
    g.drawText ("VELK DESIGN", juce::Rectangle<float> (0.0f, h - 20.0f, w, 14.0f), juce::Justification::centred, true);

    return image;
}

/*
 * Draws the shared hardware of the panels: brushed metal, screws, knobs, LED switches and meter
 * needles. The larger pieces work out sizes and hand over to smaller ones, so a scaled knob ends
 * in drawKnobBody and both switch overloads end in drawLedPill. Each piece is painted from back to
 * front, with shadows first, so the order of the calls decides what stays visible. Ticks, knurl
 * lines and needles get their positions from onCircle, which fixes one meaning of an angle for
 * them. The background image passed in by the caller is the one thing kept from one paint to the
 * next.
 */
#include "PanelHelpers.h"

#include <cmath>
#include <vector>

namespace velk
{
namespace
{

// Same rounding as juce::Colour's float components.
juce::uint8 toByte (float c) noexcept
{
    // The ends are tested before scaling, so the product stays within 0 to 255 and the narrowing
    // cast cannot wrap.
    return c <= 0.0f ? 0 : (c >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (c * 255.0f));
}

// The texture depends on nothing but its size: the seed is fixed, so panels of
// equal size are bit-identical.
juce::Image makeBrushedMetal (int iw, int ih)
{
    // The image is not cleared on creation, because the loops below write every pixel.
    juce::Image image (juce::Image::ARGB, iw, ih, false, juce::SoftwareImageType());
    juce::Random random (7);

    // One smoothed random offset per row gives the horizontal streaks.
    std::vector<float> row ((size_t) ih);
    float s = 0.0f;
    for (int y = 0; y < ih; ++y)
    {
        // Each row keeps 82 % of the row above and takes 18 % of a new offset between -0.5 and
        // 0.5. Neighbouring rows therefore drift instead of jumping, and s stays within 0.5 of
        // zero.
        s = 0.82f * s + 0.18f * (random.nextFloat() - 0.5f);
        row[(size_t) y] = s;
    }

    const float baseR = metal::base.getRed() / 255.0f;
    const float baseG = metal::base.getGreen() / 255.0f;
    const float baseB = metal::base.getBlue() / 255.0f;

    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < ih; ++y)
    {
        const float v = (float) y / (float) ih;
        const float dv = v - 0.45f;
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < iw; ++x, ++pixel)
        {
            // Two numbers are drawn for every pixel, used or not. Adding, dropping or reordering a
            // draw shifts the sequence and changes the rest of the texture.
            const float r1 = random.nextFloat();
            const float r2 = random.nextFloat();
            const float u = (float) x / (float) iw;
            const float du = u - 0.5f;
            // The metal is lighter at the top and falls off around a centre at u = 0.5, v = 0.45.
            // The top left corner gets 1 + 0.0275 - 0.07 * (0.35 + 0.405), about 0.975, and the
            // centre about 1.003.
            const float shade = 1.0f + 0.055f * (0.5f - v) - 0.07f * (1.4f * (du * du) + 2.0f * (dv * dv));
            const float grain = 0.035f * (r1 - 0.5f);
            // About one pixel in 500 is lifted by 0.02 as a bright speck.
            const float speck = r2 < 0.002f ? 0.02f : 0.0f;
            const float level = (0.06f * row[(size_t) y] + speck) + (grain + shade);

            auto limited = [level] (float c) { return toByte (juce::jlimit (0.0f, 1.0f, c * level)); };
            // Opaque, so premultiplied and straight values are the same.
            pixel->setARGB (255, limited (baseR), limited (baseG), limited (baseB));
        }
    }
    return image;
}

} // namespace

juce::Point<float> onCircle (float cx, float cy, float r, float angle) noexcept
{
    // Y grows downwards, hence the minus before the cosine: angle 0 gives (cx, cy - r) and a
    // quarter turn gives (cx + r, cy).
    return { cx + r * std::sin (angle), cy - r * std::cos (angle) };
}

void drawBrushedMetal (juce::Graphics& g, juce::Image& background, int width, int height)
{
    // The lower limit of 1 keeps a panel of no width or height from asking for an image without
    // pixels.
    const int iw = juce::jmax (1, 2 * width);
    const int ih = juce::jmax (1, 2 * height);
    if (! background.isValid() || background.getWidth() != 2 * width || background.getHeight() != 2 * height)
        background = makeBrushedMetal (iw, ih);

    const float w = (float) width;
    const float h = (float) height;
    // The scale comes from the image's real size, so the texture covers the panel exactly: 600
    // pixels over a width of 300 are drawn at 0.5.
    g.drawImageTransformed (background,
                            juce::AffineTransform::scale (w / (float) background.getWidth(),
                                                          h / (float) background.getHeight()));

    g.setColour (metal::highlight.withAlpha ((juce::uint8) 0xb2));
    g.drawLine (0.0f, 0.5f, w, 0.5f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x38));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const float cx = centre.x;
    const float cy = centre.y;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    // The shadow lies 0.8 to the right and 1.2 down, so the head drawn over it leaves only a
    // crescent showing.
    g.fillEllipse (cx - r + 0.8f, cy - r + 1.2f, 2.0f * r, 2.0f * r);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7f8f9), cx - r, cy - r,
                                             juce::Colour (0xff8d9299), cx + r, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colour (0xff4a4e54));
    // The slot rises to the right: with r = 5 it runs from 3 left and 1 below the centre to 3
    // right and 1 above.
    g.drawLine (cx - 0.6f * r, cy + 0.2f * r, cx + 0.6f * r, cy - 0.2f * r, 1.5f);
}

void drawCornerScrews (juce::Graphics& g, juce::Rectangle<float> centres, float radius)
{
    // The corners are screw centres, so the heads reach `radius` beyond the rectangle.
    for (auto c : { centres.getTopLeft(), centres.getTopRight(), centres.getBottomLeft(), centres.getBottomRight() })
        drawScrew (g, c, radius);
}

void drawKnobBody (juce::Graphics& g, float cx, float cy, float rb, float angle,
                   juce::Colour pointerColour, bool knurl)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x47));
    g.fillEllipse (cx + 1.5f - rb, cy + 4.0f - rb, 2.0f * rb, 2.0f * rb);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff9aa0a7), cx, cy - rb,
                                             juce::Colour (0xff5f646b), cx, cy + rb, false));
    g.fillEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);

    if (knurl)
    {
        // Fixed to the body: the lines do not turn with the pointer.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
        for (int k = 0; k < 40; ++k)
        {
            // The lines stand 9 degrees apart and start at 0.88 of the body's radius, outside the
            // cap of 0.8 that is painted afterwards.
            const float a = (float) k * juce::MathConstants<float>::twoPi / 40.0f;
            g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.88f * rb, a), onCircle (cx, cy, rb, a)), 1.0f);
        }
    }

    const float rc = 0.8f * rb;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff3f4f6), cx - 0.5f * rc, cy - rc,
                                             juce::Colour (0xffaab0b7), cx + 0.4f * rc, cy + rc, false));
    g.fillEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    for (float f : { 0.25f, 0.37f, 0.49f, 0.61f, 0.73f, 0.85f })
        g.drawEllipse (cx - f * rc, cy - f * rc, 2.0f * f * rc, 2.0f * f * rc, 0.8f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x33));
    g.drawEllipse (cx - rc, cy - rc, 2.0f * rc, 2.0f * rc, 1.0f);

    // Along the pointer direction from 0.96 rc to 0.46 rc from the centre.
    juce::Path pointer;
    // The pointer is built upright around the origin, then rotated, then moved to the centre.
    // Moving it first would swing it around the component's corner. With rc = 20 it spans y from
    // -19.2 to -9.2 before turning.
    pointer.addRoundedRectangle (-1.8f, -0.96f * rc, 3.6f, 0.5f * rc, 1.6f);
    g.setColour (pointerColour);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}

void drawScaledKnob (juce::Graphics& g, float cx, float cy, float r, float start, float end, float angle,
                     juce::Colour valueColour, bool bipolar, juce::Colour tickColour, juce::Colour trackColour)
{
    g.setColour (tickColour);
    for (int i = 0; i <= 10; ++i)
    {
        // The ticks split the travel into ten equal angles, so i = 5 falls on the same angle as
        // the origin of a bipolar value arc.
        const float a = start + (float) i * (end - start) / 10.0f;
        float thickness = (i == 0 || i == 5 || i == 10) ? 1.5f : 1.0f;
        if (bipolar && i == 5)
            thickness = 2.2f;
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.9f * r, a), onCircle (cx, cy, r, a)), thickness);
    }

    auto arc = [&] (float from, float to)
    {
        juce::Path p;
        // JUCE measures arc angles clockwise from twelve o'clock, as onCircle does, so the arcs
        // line up with the ticks and the pointer.
        p.addCentredArc (cx, cy, 0.8f * r, 0.8f * r, 0.0f, from, to, true);
        return p;
    };
    const juce::PathStrokeType stroke (2.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (trackColour);
    g.strokePath (arc (start, end), stroke);

    const float origin = bipolar ? (start + end) / 2.0f : start;
    if (std::abs (angle - origin) > 0.01f)
    {
        g.setColour (valueColour);
        // Ordering the two angles lets the arc grow either way from its origin. For a range of
        // -2.4 to 2.4 and an angle of -1.2, a bipolar knob draws -1.2 to 0 and a plain one -2.4 to
        // -1.2.
        g.strokePath (arc (juce::jmin (angle, origin), juce::jmax (angle, origin)), stroke);
    }

    drawKnobBody (g, cx, cy, 0.64f * r, angle, valueColour, r > 34.0f);
}

juce::Colour ledSwitchOnFill (juce::Colour body, juce::Colour lamp, int tween, juce::uint8 alpha)
{
    auto towards = [tween] (int from, int to)
    {
        // The floor matters when a channel falls: from 200 towards 100 at tween 29 the step is
        // -11.33, which becomes -12 and gives 188, where a plain cast would give 189.
        return (juce::uint8) (from + (int) std::floor (tween * (to - from) / 256.0));
    };
    return juce::Colour (towards (body.getRed(), lamp.getRed()),
                         towards (body.getGreen(), lamp.getGreen()),
                         towards (body.getBlue(), lamp.getBlue()),
                         alpha);
}

void drawLedPill (juce::Graphics& g, juce::Rectangle<float> pill, bool on, juce::Colour lamp,
                  const juce::String& label, bool highlighted, const LedSwitchLook& look)
{
    const float w = pill.getWidth();
    const float h = pill.getHeight();

    g.setColour (on ? ledSwitchOnFill (look.body, lamp, look.onTween, look.onAlpha) : look.body);
    g.fillRoundedRectangle (pill, h / 2.0f);

    g.setColour (on ? lamp : (highlighted ? look.hoverOutline : look.offOutline));
    g.drawRoundedRectangle (pill, h / 2.0f, look.outline);

    const float e = look.ledInset * h;
    const float s = juce::jmax (0.0f, h - 2.0f * e);
    // The LED is a square box centred in the pill's height: with h = 20 and an inset of 0.33, e is
    // 6.6 and the side 6.8. Taking off 2 cancels the pill's own offset within a button, so ledLeft
    // counts from the button's edge there.
    const juce::Rectangle<float> led (pill.getX() + look.ledLeft - 2.0f + e, pill.getY() + e, s, s);
    if (on)
    {
        g.setColour (lamp.withAlpha ((juce::uint8) 0x59));
        // The glow goes down before the LED, which then covers its middle and leaves a ring.
        g.fillEllipse (led.expanded (look.glow));
    }
    g.setColour (on ? lamp : look.offLed);
    g.fillEllipse (led);

    g.setColour (on ? look.text : look.dim);
    g.setFont (panelFont (look.fontHeight));
    g.drawText (label, juce::Rectangle<float> (pill.getX() + look.labelLeft * h, pill.getY(),
                                               juce::jmax (0.0f, w - look.labelLeft * h), h),
                juce::Justification::centred, true);
}

void drawLedSwitch (juce::Graphics& g, const juce::Button& button, juce::Colour lamp, const juce::String& label,
                    bool highlighted, const LedSwitchLook& look)
{
    const float w = juce::jmax (0.0f, (float) button.getWidth() - 4.0f);
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 4.0f);
    // The 2 unit margin leaves room for the half of the outline that is stroked outside the pill's
    // edge.
    drawLedPill (g, { 2.0f, 2.0f, w, h }, button.getToggleState(), lamp, label, highlighted, look);
}

void drawLedSwitch (juce::Graphics& g, const juce::ToggleButton& button, bool highlighted, const LedSwitchLook& look)
{
    auto label = button.getButtonText();
    // The match is exact, including case, and changes a local copy, so the button keeps its own
    // text.
    if (look.liveLabel && button.getToggleState() && label == "LIVE")
        label = "LIVE  0 ms";
    drawLedSwitch (g, button, button.findColour (juce::ToggleButton::tickColourId), label, highlighted, look);
}

void drawMeterNeedle (juce::Graphics& g, juce::Rectangle<int> face, float cx, float cy, float length, float angle)
{
    // The saved state brings the old clip region back on return, so later drawing is not confined
    // to the face.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (face);
    const auto tip = onCircle (cx, cy, length, angle);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
    g.drawLine ({ { cx + 2.0f, cy + 1.0f }, tip.translated (2.0f, 1.0f) }, 2.0f);
    g.setColour (juce::Colour (0xff111111));
    g.drawLine ({ { cx, cy }, tip }, 1.6f);
}

void setRotaryRange (juce::Slider& slider, float start, float end)
{
    if (start < 0.0f || end < 0.0f)
    {
        // Both angles move together to keep the span: -2.4 to 2.4 becomes about 3.88 to 8.68. One
        // turn is enough for angles down to -2 pi.
        start += juce::MathConstants<float>::twoPi;
        end += juce::MathConstants<float>::twoPi;
    }
    slider.setRotaryParameters (start, end, true);
}

} // namespace velk

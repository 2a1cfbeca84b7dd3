#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velk
{

// The metal palette every panel of the suite shares.
namespace metal
{
const juce::Colour base { 0xffc9ccd0 };       // tint of the brushed-metal texture
const juce::Colour ink { 0xff23262b };
const juce::Colour inkSoft { 0xff5d636b };
const juce::Colour engrave { 0xff9fa4ab };
const juce::Colour highlight { 0xfff4f6f8 };  // top edge of the panel, lower edge of frames
} // namespace metal

// Panel base: brushed-metal texture, a light line along the top edge and a thin
// dark outline over (0, 0, width, height). `background` is the component's own
// cache; it is regenerated only when it is not 2 * width by 2 * height pixels.
void drawBrushedMetal (juce::Graphics& g, juce::Image& background, int width, int height);

// One screw head of radius r centred on the point, with its shadow and slot.
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius);

inline void drawScrew (juce::Graphics& g, float cx, float cy, float radius)
{
    drawScrew (g, { cx, cy }, radius);
}

// A screw at each corner of `centres`: top left, top right, bottom left, bottom right.
void drawCornerScrews (juce::Graphics& g, juce::Rectangle<float> centres, float radius);

// The point at `angle` (radians clockwise from twelve o'clock) and radius r
// from the centre (cx, cy).
juce::Point<float> onCircle (float cx, float cy, float r, float angle) noexcept;

// The machined knob drawn over a dial's scale and arcs: its shadow, the graded
// body with forty knurl lines when `knurl` is set, the turned cap (0.8 of the
// body's radius) with its rings and rim, and the pointer at `angle` (radians
// clockwise from twelve o'clock) in `pointerColour`.
void drawKnobBody (juce::Graphics& g, float cx, float cy, float bodyRadius, float angle,
                   juce::Colour pointerColour, bool knurl);

// A knob on its scale, centred on (cx, cy) with scale radius r: eleven ticks
// from 0.9 r to r in tickColour (the ends and the middle 1.5 thick, the middle
// 2.2 on a bipolar knob, the others 1), the track at 0.8 r in trackColour, the
// value arc to `angle` in valueColour from the start or, when bipolar, from
// the centre of travel (none within 0.01 rad of its origin), then the knob
// body of 0.64 r, knurled when r > 34.
void drawScaledKnob (juce::Graphics& g, float cx, float cy, float r, float startAngle, float endAngle, float angle,
                     juce::Colour valueColour, bool bipolar, juce::Colour tickColour, juce::Colour trackColour);

// A meter's needle from the pivot (cx, cy) at `angle` (radians clockwise from
// twelve o'clock), `length` long, over its soft shadow; both kept within `face`.
void drawMeterNeedle (juce::Graphics& g, juce::Rectangle<int> face, float cx, float cy, float length, float angle);

// A knob's rotary range with stops at the ends. JUCE takes the angles in
// [0, 4 pi): when either is negative both move a turn on, which changes
// nothing drawn.
void setRotaryRange (juce::Slider& slider, float startAngle, float endAngle);

// Body of a lit LED switch: `body` moved tween/256 of the way toward the lamp,
// channel by channel (rounding down), at the given alpha.
juce::Colour ledSwitchOnFill (juce::Colour body, juce::Colour lamp, int tween = 29, juce::uint8 alpha = 0x9f);

// What sets one panel's LED switches apart from another's.
struct LedSwitchLook
{
    juce::Colour body;  // unlit body
    juce::Colour text;  // lit label
    juce::Colour dim;   // unlit label
    float outline;      // outline width
    float ledLeft;      // LED's left edge, less its inset, from the button's left edge (the pill's less 2 px)
    float glow;         // reach of a lit LED's glow
    float labelLeft;    // label's start after the pill's left edge, in pill heights
    float fontHeight;
    float ledInset = 0.33f;   // LED's inset from the pill's top and bottom, in pill heights
    bool liveLabel = false;   // a switch reading "LIVE" reads "LIVE  0 ms" while on
    int onTween = 29;                          // lit body: see ledSwitchOnFill
    juce::uint8 onAlpha = 0x9f;
    juce::Colour offOutline { 0xff9ea3aa };
    juce::Colour hoverOutline { 0xffaeb2b8 };  // unlit, under the mouse
    juce::Colour offLed { 0xffb3b8be };
};

// An LED switch: the pill over the button's bounds less 2 px a side with its
// outline (the lamp's colour when on, lighter grey under the mouse when off),
// the LED inset from the pill's top and bottom (lit in the lamp's colour with
// a glow when on), and the label centred in the rest.
void drawLedSwitch (juce::Graphics& g, const juce::Button& button, juce::Colour lamp, const juce::String& label,
                    bool highlighted, const LedSwitchLook& look);

// The same for a toggle: the lamp is its tick colour, the label its text.
void drawLedSwitch (juce::Graphics& g, const juce::ToggleButton& button, bool highlighted, const LedSwitchLook& look);

// One LED pill at any place, lit or not: the body of a switch or of a row of
// a choice column.
void drawLedPill (juce::Graphics& g, juce::Rectangle<float> pill, bool on, juce::Colour lamp,
                  const juce::String& label, bool highlighted, const LedSwitchLook& look);

// Panel text: the default sans-serif typeface in bold at the given height.
inline juce::Font panelFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

// One line of text in a box, in a font and colour.
inline void drawPanelText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                           juce::Rectangle<float> box, juce::Justification justification)
{
    g.setFont (font);
    g.setColour (colour);
    g.drawText (text, box, justification, true);
}

// Width of a text on one line in the given font (JUCE 7 has no GlyphArrangement
// string-width helpers).
inline float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace velk

/*
 * Builds, places and paints the channel strip's controls from constant tables. The constructor
 * turns each row into a knob, switch or radio group and files knobs and switches under their ID;
 * resized() and paint() look them up by that ID, so they rely on the constructor having made them.
 * A timer then takes the processor's meter values, lets them fall gradually and repaints a meter
 * or the curve only when it has changed. The module switches decide which names the flow line
 * greys and which boxes are veiled once the children are drawn.
 */
#include "ChannelPanel.h"

#include "ChannelPalette.h"
#include "PluginProcessor.h"
#include "panel/InsetPlate.h"
#include "panel/PanelHelpers.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace
{

constexpr float kKnobEnd = 2.3561945f;   // 135 degrees either side of twelve o'clock

// A module box in design pixels. The flow line, the title, the plate and the veil all work from
// this one row, so moving a box moves them together; its controls have their own coordinates in
// kControls.
struct Module
{
    const char* onParam;
    const char* title;
    juce::Colour colour;
    juce::Rectangle<float> bounds;
};

// Kept in signal order, which paint() relies on: kFlowNames shares the index, and rows 1 to 3 each
// get an arrow towards the row after them.
const Module kModules[] = {
    { "eq_on", "1   DRUMLO EQ", col::eq, { 24.0f, 80.0f, 1352.0f, 318.0f } },
    { "ds_on", "2   FRULL DE-ESSER", col::ds, { 24.0f, 410.0f, 268.0f, 386.0f } },
    { "ruxo_on", "3   RUXO", col::ruxo, { 304.0f, 410.0f, 336.0f, 386.0f } },
    { "la_on", "4   YORV LEVELER", col::la, { 652.0f, 410.0f, 268.0f, 386.0f } },
    { "sat_on", "5   BRAZZ", col::sat, { 932.0f, 410.0f, 444.0f, 386.0f } },
};

// One name per row of kModules, in the same order. paint() loops over these names and reads
// kModules[i], so an extra name would index past the module table.
const char* const kFlowNames[] = { "EQ", "DE-ESSER", "RUXO", "YORV", "BRAZZ" };

struct SectionLabel
{
    const char* name;
    juce::Colour colour;
    float x;
};

// x is the left edge of a band's column. The coloured bar starts 6 pixels further right and the
// text 30: LF at 164 gets a bar from 170 to 188 and text from 194.
const SectionLabel kSectionLabels[] = {
    { "FILTERS", col::filt, 36.0f }, { "LF", col::lf, 164.0f },   { "LMF", col::lmf, 292.0f },
    { "HMF", col::hmf, 516.0f },     { "HF", col::hf, 740.0f },   { "MASTER", col::eq, 1214.0f },
};

enum class Kind
{
    knob,
    reversedKnob,   // minimum at the lower right
    zeroKnob,       // a double-click returns it to 0
    toggle,
    choice          // a radio group; x, y, w, h place its first item, step the next ones
};

// One row describes one control: the constructor reads the kind, label, style and box, and
// resized() reads the rectangle. Toggles have no use for box and leave it at 0.
struct Control
{
    // The parameter ID, and for knobs and toggles also the key for k() and t(). Both use
    // std::map::at, which throws for an ID that has no control of that kind.
    const char* id;
    Kind kind;
    const char* label;   // UTF-8
    // Becomes the component's name. The part before ":" is a group known to col::byName, so
    // "lf:bi" belongs to lf.
    const char* style;
    int box;             // knobs: value box width; radio groups: step between items
    int x, y, w, h;
};

// The panel in reading order, module by module.
const Control kControls[] = {
    { "eq_on", Kind::toggle, "IN", "eq", 0, 36, 88, 64, 24 },
    { "live", Kind::toggle, "LIVE", "green", 0, 930, 24, 116, 28 },
    { "eq_hpf", Kind::knob, "HPF", "filt", 90, 44, 150, 100, 100 },
    { "eq_lpf", Kind::reversedKnob, "LPF", "filt", 90, 44, 268, 100, 100 },
    { "eq_filters", Kind::toggle, "FILTERS", "filt", 0, 46, 370, 96, 22 },
    { "eq_lfGain", Kind::zeroKnob, "GAIN", "lf:bi", 90, 172, 150, 100, 100 },
    { "eq_lfFreq", Kind::knob, "FREQ", "lf", 90, 172, 268, 100, 100 },
    { "eq_lfBell", Kind::toggle, "BELL", "lf", 0, 178, 370, 88, 22 },
    { "eq_lmfGain", Kind::zeroKnob, "GAIN", "lmf:bi", 90, 296, 150, 100, 100 },
    { "eq_lmfFreq", Kind::knob, "FREQ", "lmf", 90, 296, 268, 100, 100 },
    { "eq_lmfQ", Kind::knob, "Q", "lmf", 90, 402, 150, 100, 100 },
    { "eq_lmfDiv3", Kind::toggle, "\xc3\xb7 3", "lmf", 0, 408, 306, 88, 24 },
    { "eq_hmfGain", Kind::zeroKnob, "GAIN", "hmf:bi", 90, 520, 150, 100, 100 },
    { "eq_hmfFreq", Kind::knob, "FREQ", "hmf", 90, 520, 268, 100, 100 },
    { "eq_hmfQ", Kind::knob, "Q", "hmf", 90, 626, 150, 100, 100 },
    { "eq_hmfX3", Kind::toggle, "\xc3\x97 3", "hmf", 0, 632, 306, 88, 24 },
    { "eq_hfGain", Kind::zeroKnob, "GAIN", "hf:bi", 90, 748, 150, 100, 100 },
    { "eq_hfFreq", Kind::knob, "FREQ", "hf", 90, 748, 268, 100, 100 },
    { "eq_hfBell", Kind::toggle, "BELL", "hf", 0, 754, 370, 88, 22 },
    { "eq_mode", Kind::toggle, "G MODE", "eq", 0, 1216, 146, 148, 26 },
    { "eq_phase", Kind::toggle, "\xc3\x98  PHASE", "eq", 0, 1216, 180, 148, 26 },
    { "eq_output", Kind::zeroKnob, "OUTPUT", "eq:bi", 90, 1240, 268, 100, 100 },

    { "ds_on", Kind::toggle, "IN", "ds", 0, 36, 418, 64, 24 },
    { "ds_lo", Kind::knob, "LO  S-REDUCTION", "ds:big", 90, 34, 466, 120, 122 },
    { "ds_hi", Kind::knob, "HI  S-REDUCTION", "ds:big", 90, 162, 466, 120, 122 },
    { "ds_loOn", Kind::toggle, "LO BAND", "ds", 0, 46, 596, 96, 24 },
    { "ds_hiOn", Kind::toggle, "HI BAND", "ds", 0, 174, 596, 96, 24 },
    { "ds_voice", Kind::toggle, "VOICE", "ds", 0, 54, 640, 208, 26 },

    { "ruxo_on", Kind::toggle, "IN", "ruxo", 0, 316, 418, 64, 24 },
    { "ruxo_input", Kind::knob, "INPUT", "ruxo", 96, 316, 466, 100, 110 },
    { "ruxo_output", Kind::zeroKnob, "OUTPUT", "ruxo", 96, 422, 466, 100, 110 },
    { "ruxo_mix", Kind::knob, "MIX", "ruxo", 96, 528, 466, 100, 110 },
    { "ruxo_attack", Kind::knob, "ATTACK", "ruxo", 100, 316, 604, 104, 106 },
    { "ruxo_release", Kind::knob, "RELEASE", "ruxo", 100, 424, 604, 104, 106 },
    { "ruxo_ratio", Kind::choice, "4 : 1|8 : 1|12 : 1|20 : 1|ALL", "ruxo", 25, 536, 603, 92, 23 },

    { "la_on", Kind::toggle, "IN", "la", 0, 664, 418, 64, 24 },
    { "la_peak", Kind::knob, "PEAK REDUCTION", "la", 110, 664, 466, 120, 126 },
    { "la_gain", Kind::knob, "GAIN", "la", 116, 790, 466, 120, 126 },
    { "la_limit", Kind::toggle, "LIMIT", "la", 0, 664, 650, 120, 26 },
    { "la_emph", Kind::knob, "HF EMPHASIS", "la", 90, 800, 618, 104, 106 },

    { "sat_on", Kind::toggle, "IN", "sat", 0, 944, 418, 64, 24 },
    { "sat_style", Kind::choice, "TAPE|DRUMLO|GERMANIUM|TRIODE|PENTODE", "sat", 28, 944, 452, 110, 25 },
    { "sat_drive", Kind::knob, "DRIVE", "sat:big", 90, 1066, 460, 128, 128 },
    { "sat_output", Kind::zeroKnob, "OUTPUT", "sat:bi", 84, 1196, 470, 84, 104 },
    { "sat_mix", Kind::knob, "MIX", "sat", 84, 1282, 470, 84, 104 },
    { "sat_lowCut", Kind::knob, "LOW CUT", "sat", 90, 1066, 610, 96, 104 },
    { "sat_tone", Kind::zeroKnob, "TONE", "sat:bi", 90, 1168, 610, 96, 104 },
    { "sat_highCut", Kind::reversedKnob, "HIGH CUT", "sat", 90, 1270, 610, 96, 104 },
    { "sat_punish", Kind::toggle, "PUNISH", "sat", 0, 944, 610, 110, 24 },
    { "sat_thump", Kind::toggle, "THUMP", "sat", 0, 944, 640, 110, 24 },
    { "sat_steep", Kind::toggle, "STEEP", "sat", 0, 944, 670, 110, 24 },
    { "sat_auto", Kind::toggle, "AUTO", "sat", 0, 944, 700, 110, 24 },
};

// The module switches, then the Live switch, come first: they lead in focus order.
bool isLeadSwitch (const char* id)
{
    // The text is compared, not the pointers, because two equal string literals need not share an
    // address.
    for (const auto& m : kModules)
        if (std::strcmp (id, m.onParam) == 0)
            return true;
    return std::strcmp (id, "live") == 0;
}

// Finds a row by ID. An ID missing from the table stops a debug build at the assertion; a release
// build carries on with the first row, eq_on.
const Control& control (const char* id)
{
    for (const auto& c : kControls)
        if (std::strcmp (c.id, id) == 0)
            return c;
    jassertfalse;
    return kControls[0];
}

// Leaves its colour and font set on g, so drawing code that follows must choose its own. Text
// wider than the area ends in an ellipsis.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
               juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (velk::panelFont (height));
    g.drawText (text, area, justification, true);
}

} // namespace

ChannelPanel::ChannelPanel (VelkChannelProcessor& p)
    : processor (p), curve (p)
{
    lnf.setColour (juce::Slider::textBoxTextColourId, col::text);
    lnf.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lnf.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);

    // Holds a reference to the meter, so the loop below sets up the panel's own members and not
    // copies.
    struct MeterSpec
    {
        MeterBar& meter;
        const char* label;
        juce::Colour colour;
        float minValue, maxValue;
        bool gainReduction;
    };
    for (const auto& m : { MeterSpec { inMeter, "IN", col::green, -60.0f, 0.0f, false },
                           MeterSpec { outMeter, "OUT", col::green, -60.0f, 0.0f, false },
                           MeterSpec { dsLoMeter, "LO  GR", col::ds, 0.0f, 20.0f, true },
                           MeterSpec { dsHiMeter, "HI  GR", col::ds, 0.0f, 20.0f, true },
                           MeterSpec { compMeter, "GAIN REDUCTION", col::ruxo, 0.0f, 20.0f, true },
                           MeterSpec { laMeter, "GAIN REDUCTION", col::la, 0.0f, 20.0f, true },
                           MeterSpec { satMeter, "ATTITUDE", col::sat, -20.0f, 6.0f, false } })
    {
        m.meter.label = m.label;
        m.meter.colour = m.colour;
        m.meter.minValue = m.minValue;
        m.meter.maxValue = m.maxValue;
        m.meter.gainReduction = m.gainReduction;
        // Lies below the ranges above, so the first tick updates a reduction meter even at rest: 0
        // differs from -100 by more than the 0.05 threshold in timerCallback().
        m.meter.value = -100.0f;
    }

    setLookAndFeel (&lnf);
    for (juce::Component* c : { (juce::Component*) &curve, (juce::Component*) &inMeter, (juce::Component*) &outMeter,
                                (juce::Component*) &dsLoMeter, (juce::Component*) &dsHiMeter,
                                (juce::Component*) &compMeter, (juce::Component*) &laMeter,
                                (juce::Component*) &satMeter })
        addAndMakeVisible (c);

    // Makes the control for one row. A zeroKnob is built like a plain knob here; its double-click
    // value is set in a later pass, because the slider attachment created in knob() sets that
    // value to the parameter's default.
    auto make = [this] (const Control& c)
    {
        // Some labels hold UTF-8 bytes, such as the division sign of eq_lmfDiv3, and
        // juce::String's plain char constructor expects ASCII.
        const auto label = juce::String::fromUTF8 (c.label);
        switch (c.kind)
        {
            case Kind::toggle:
                toggle (c.id, label, c.style);
                break;
            case Kind::choice:
                // Each part between "|" becomes one button. The parts have to follow the order of
                // the parameter's choices in createLayout(): "12 : 1" is third here, as "12" is
                // there.
                choice (c.id, juce::StringArray::fromTokens (label, "|", {}), c.style);
                break;
            case Kind::reversedKnob:
                // knob() has already set the ordinary sweep, so the swapped ends must be applied
                // after it. Raising the value then turns the pointer anticlockwise.
                velk::setRotaryRange (knob (c.id, label, c.style, c.box).slider, kKnobEnd, -kKnobEnd);
                break;
            case Kind::knob:
            case Kind::zeroKnob:
                knob (c.id, label, c.style, c.box);
                break;
        }
    };
    // Creation order: the five module switches, Live, then the remaining rows. isLeadSwitch() has
    // to name exactly the six made up front, or a control would be made twice or left out.
    for (const auto& m : kModules)
        make (control (m.onParam));
    make (control ("live"));
    for (const auto& c : kControls)
        if (! isLeadSwitch (c.id))
            make (c);

    // These knobs have a natural centre: 0, not the parameter's default.
    for (const auto& c : kControls)
        if (c.kind == Kind::zeroKnob)
            k (c.id)->slider.setDoubleClickReturnValue (true, 0.0);

    // The flow line and the veils follow a module switch at once.
    for (const auto& m : kModules)
        t (m.onParam)->button.onClick = [this] { repaint(); };

    // Started last, when the meters and radio groups that timerCallback() uses are set up. 33 ms
    // gives about 30 ticks a second.
    startTimer (33);
}

ChannelPanel::~ChannelPanel()
{
    // Comes first so that no tick runs while the panel is being taken down.
    stopTimer();
    // lnf is a member and is destroyed before the Component base class, so the panel has to let go
    // of it here; JUCE expects no component to refer to a look-and-feel that is going away.
    setLookAndFeel (nullptr);
}

// Creates a knob, binds it and stores it in the map. The attachment is declared after the slider
// in Knob, so it is destroyed first and can still detach from it. A second call with the same ID
// destroys the earlier knob, and references to that one would dangle.
ChannelPanel::Knob& ChannelPanel::knob (const char* id, const juce::String& label, const char* styleName, int boxWidth)
{
    auto made = std::make_unique<Knob>();
    made->label = label;
    auto& s = made->slider;
    s.setName (styleName);
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    velk::setRotaryRange (s, -kKnobEnd, kKnobEnd);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxWidth, 16);
    s.setColour (juce::Slider::textBoxTextColourId, col::text);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (s);

    // An ID the tree lacks leaves the knob unbound.
    if (processor.apvts.getParameter (id) != nullptr)
        made->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id, s);

    // Indexing adds an empty slot for a new ID. The Knob itself lives on the heap, so the returned
    // reference stays valid as the map grows.
    auto& slot = knobs[id];
    slot = std::move (made);
    return *slot;
}

// The switch counterpart of knob(), with the same ownership and the same rule that an ID the tree
// lacks leaves the button unbound.
ChannelPanel::Toggle& ChannelPanel::toggle (const char* id, const juce::String& label, const char* styleName)
{
    auto made = std::make_unique<Toggle>();
    auto& b = made->button;
    b.setButtonText (label);
    b.setName (styleName);
    addAndMakeVisible (b);

    if (processor.apvts.getParameter (id) != nullptr)
        made->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, id, b);

    auto& slot = toggles[id];
    slot = std::move (made);
    return *slot;
}

ChannelPanel::Choice& ChannelPanel::choice (const char* id, const juce::StringArray& items, const char* styleName)
{
    // The ID's prefix picks the group: "ruxo_ratio" goes to ratioChoice, any other ID to
    // styleChoice. A third radio group would need its own case both here and in resized().
    auto& group = juce::String (id).startsWith ("ruxo") ? ratioChoice : styleChoice;
    group.build (*this, processor.apvts, id, items, styleName);
    return group;
}

// Places the children at fixed design pixels whatever the panel's current size, since scaling is
// left to the editor's transform.
void ChannelPanel::resized()
{
    curve.setBounds (870, 116, 332, 274);
    inMeter.setBounds (1064, 20, 300, 16);
    outMeter.setBounds (1064, 42, 300, 16);
    dsLoMeter.setBounds (36, 712, 244, 16);
    dsHiMeter.setBounds (36, 744, 244, 16);
    compMeter.setBounds (316, 744, 312, 16);
    laMeter.setBounds (664, 744, 244, 16);
    satMeter.setBounds (1066, 744, 300, 16);

    for (const auto& c : kControls)
    {
        const juce::Rectangle<int> bounds (c.x, c.y, c.w, c.h);
        if (c.kind == Kind::toggle)
            t (c.id)->button.setBounds (bounds);
        else if (c.kind == Kind::choice)
        {
            auto& group = juce::String (c.id).startsWith ("ruxo") ? ratioChoice : styleChoice;
            // Items stack downwards by box pixels. The ratio buttons start at y = 603 with a step
            // of 25, so they sit at 603, 628, 653, 678 and 703; at 23 high, they leave gaps of 2.
            for (size_t i = 0; i < group.buttons.size(); ++i)
                group.buttons[i]->setBounds (bounds.translated (0, c.box * (int) i));
        }
        else
            k (c.id)->slider.setBounds (bounds);
    }
}

void ChannelPanel::timerCallback()
{
    ratioChoice.sync();
    styleChoice.sync();

    // The exchange takes the highest peak since the last tick and resets it, so a second reader
    // would steal peaks from this one. A louder peak shows at once, otherwise the value falls by
    // 1.5 dB a tick: -6, -7.5, -9.
    dIn = juce::jmax (dIn - 1.5f, processor.inPeakDb.exchange (-100.0f));
    dOut = juce::jmax (dOut - 1.5f, processor.outPeakDb.exchange (-100.0f));
    // Gain reduction is a positive number that rests at 0, so it resets to 0 and falls by 0.8 dB a
    // tick.
    dLo = juce::jmax (dLo - 0.8f, processor.dsLoGrDb.exchange (0.0f));
    dHi = juce::jmax (dHi - 0.8f, processor.dsHiGrDb.exchange (0.0f));
    dRuxo = juce::jmax (dRuxo - 0.8f, processor.compGrDb.exchange (0.0f));
    dLa = juce::jmax (dLa - 0.8f, processor.laGrDb.exchange (0.0f));

    // A level rather than a held peak, so it is read without a reset and smoothed here, faster
    // upwards than downwards. From -60 towards -10 the first step is 50 * 0.35 = 17.5, to -42.5;
    // from -10 towards -60 it is 50 * 0.12 = 6, to -16.
    const float s = processor.satLevelDb.load();
    dSat += (s - dSat) * (s > dSat ? 0.35f : 0.12f);

    // Only a meter whose value moved visibly is repainted.
    const std::pair<MeterBar*, float> shown[] = { { &inMeter, dIn },   { &outMeter, dOut },    { &dsLoMeter, dLo },
                                                  { &dsHiMeter, dHi }, { &compMeter, dRuxo }, { &laMeter, dLa },
                                                  { &satMeter, dSat } };
    for (const auto& [meter, d] : shown)
        if (std::abs (d - meter->value) > 0.05f)
        {
            // Updated only together with a repaint, so slow drift adds up instead of being missed:
            // two steps of 0.03 make 0.06 and pass the threshold.
            meter->value = d;
            meter->repaint();
        }

    // Joins the normalised equalizer values to four decimals, so a gain of 0 in -17 to 17 adds
    // "0.5000;". The prefix also covers eq_on, so switching the module redraws the curve. curveKey
    // starts empty, which makes the first tick repaint.
    juce::String key;
    for (auto* param : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID().startsWith ("eq_"))
                key << juce::String (ranged->getValue(), 4) << ";";
    if (key != curveKey)
    {
        curveKey = key;
        curve.repaint();
    }
}

// A parameter the tree lacks counts as on, so its module is neither greyed nor veiled.
bool ChannelPanel::isModuleOn (const char* onParam) const
{
    const auto* value = processor.apvts.getRawParameterValue (onParam);
    return value == nullptr || value->load() > 0.5f;
}

// Paints what lies behind the children, back to front: metal, flow line, plates, then the
// lettering that sits on the plates. Drawing a plate after its lettering would cover it.
void ChannelPanel::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = (float) W;
    const float h = (float) H;

    velk::drawBrushedMetal (g, background, W, H);
    velk::drawCornerScrews (g, { 14.0f, 14.0f, w - 28.0f, h - 26.0f }, 6.0f);

    drawText (g, "VELK CHANNEL", { 36.0f, 14.0f, 320.0f, 34.0f }, 28.0f, col::text, juce::Justification::centredLeft);
    drawText (g, "CHANNEL STRIP  /  VELK DESIGN", { 36.0f, 48.0f, 320.0f, 14.0f }, 10.5f, col::eq,
              juce::Justification::centredLeft);

    // Signal flow: the module names in order, grey while a module is off.
    const auto flowFont = velk::panelFont (11.5f);
    float x = 380.0f;
    for (size_t i = 0; i < std::size (kFlowNames); ++i)
    {
        const float wi = velk::textWidth (flowFont, kFlowNames[i]) + 4.0f;
        g.setFont (flowFont);
        g.setColour (isModuleOn (kModules[i].onParam) ? kModules[i].colour
                                                       : col::dim.withAlpha ((juce::uint8) 0x80));
        g.drawText (kFlowNames[i], juce::Rectangle<float> (x, 30.0f, wi, 16.0f), juce::Justification::centredLeft, true);
        if (i + 1 < std::size (kFlowNames))
        {
            // The arrow starts 6 pixels after the name and the next name 14 pixels after that.
            // With wi = 30 the first arrow runs from 416 to 422 and the second name starts at 430.
            const float xa = x + wi + 6.0f;
            juce::Path arrow;
            arrow.addTriangle (xa, 33.0f, xa, 43.0f, xa + 6.0f, 38.0f);
            g.setColour (col::dim);
            g.fillPath (arrow);
            x = xa + 14.0f;
        }
    }

    for (const auto& m : kModules)
    {
        const auto b = m.bounds;
        velk::drawInsetPlate (g, b);
        // The module's switch ends 76 pixels from the plate's left edge, so the title starts at 84
        // to clear it.
        drawText (g, m.title, { b.getX() + 84.0f, b.getY() + 8.0f, 260.0f, 24.0f }, 13.0f, m.colour,
                  juce::Justification::centredLeft);
    }

    // Arrows between the lower-row modules.
    for (size_t i = 1; i <= 3; ++i)
    {
        // The triangle fits the 12-pixel gap between plates: the de-esser ends at 292, the arrow
        // runs from 295 to 301, and the next plate starts at 304.
        const auto b = kModules[i].bounds;
        const float x0 = b.getRight() + 3.0f;
        const float cy = b.getCentreY();
        juce::Path arrow;
        arrow.addTriangle (x0, cy - 6.0f, x0, cy + 6.0f, x0 + 6.0f, cy);
        g.setColour (col::dim.withAlpha ((juce::uint8) 0xcc));
        g.fillPath (arrow);
    }

    for (const auto& s : kSectionLabels)
    {
        g.setColour (s.colour);
        g.fillRoundedRectangle (s.x + 6.0f, 121.0f, 18.0f, 4.0f, 2.0f);
        drawText (g, s.name, { s.x + 30.0f, 115.0f, 100.0f, 16.0f }, 11.0f, s.colour, juce::Justification::centredLeft);
    }

    g.setColour (col::dim.withAlpha ((juce::uint8) 0x59));
    for (float sx : { 158.0f, 286.0f, 510.0f, 734.0f, 860.0f })
        g.fillRect (sx, 118.0f, 1.0f, 272.0f);

    // Captions lie outside the sliders' bounds, so the panel draws them, 13 pixels above and 14
    // wider on each side. eq_hpf at x = 44 gets a caption from 30 to 158, which ends at the first
    // divider.
    for (const auto& [id, knobPtr] : knobs)
    {
        const auto b = knobPtr->slider.getBounds().toFloat();
        drawText (g, knobPtr->label, { b.getX() - 14.0f, b.getY() - 13.0f, juce::jmax (b.getWidth() + 28.0f, 0.0f), 13.0f },
                  10.5f, col::text, juce::Justification::centred);
    }

    drawText (g, "RATIO", { 532.0f, 589.0f, 96.0f, 12.0f }, 10.5f, col::text, juce::Justification::centred);
    // Placed from the knob's bounds, so both words follow it when its row changes. They end 20
    // pixels above its bottom edge and so clear the 16-pixel value box.
    const auto tone = k ("sat_tone")->slider.getBounds().toFloat();
    drawText (g, "DARK", { tone.getX() - 6.0f, tone.getBottom() - 30.0f, 34.0f, 10.0f }, 8.5f, col::dim,
              juce::Justification::centred);
    drawText (g, "BRIGHT", { tone.getRight() - 30.0f, tone.getBottom() - 30.0f, 40.0f, 10.0f }, 8.5f, col::dim,
              juce::Justification::centred);
}

// Runs after the children, so the veil covers the knobs too. It is only paint: the controls under
// it still take the mouse. It starts 38 pixels down, below the switch that ends at 32, and stops 3
// pixels short of the plate's other edges.
void ChannelPanel::paintOverChildren (juce::Graphics& g)
{
    // A module that is off is veiled below its header, which keeps its switch.
    for (const auto& m : kModules)
        if (! isModuleOn (m.onParam))
        {
            const auto b = m.bounds;
            g.setColour (velk::metal::base.withAlpha ((juce::uint8) 0x8c));
            g.fillRoundedRectangle (b.getX() + 3.0f, b.getY() + 38.0f, juce::jmax (b.getWidth() - 6.0f, 0.0f),
                                    juce::jmax (b.getHeight() - 41.0f, 0.0f), 8.0f);
        }
}

/*
 * Builds the panel, ties its controls to the processor's parameters and redraws what changes.
 * Attachments keep the knobs and switches in step with their parameters, while a radio row works
 * by polling: a click goes through the row's set function, and the lit button follows when
 * syncControls reads its get function. One set of band controls serves the twelve bands, and
 * bindBand moves it to selectedBand. A 33 ms timer runs syncControls and refreshes the cached band
 * curves. Captions and plates are painted at design coordinates that have to match the positions
 * given in resized.
 */
#include "DravoPanel.h"

#include "BandDesign.h"
#include "PluginProcessor.h"
#include "panel/InsetPlate.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
constexpr float kKnobEnd = 2.3561945f;   // 135 degrees either side of twelve o'clock

// The same four shapes as in Engine::isDynamic. If the two sets differed, DYN RANGE could be
// enabled for a shape whose offset the engine holds at zero.
bool isGainShape (int t) noexcept
{
    return t == dravo::bell || t == dravo::lowShelf || t == dravo::highShelf || t == dravo::tiltShelf;
}

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<float> area, juce::Font font, juce::Colour colour,
           juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (s, area, justification, true);
}
} // namespace

DravoPanel::Row::~Row()
{
    // Each button's onClick holds a reference to this row, so the buttons must not outlive it.
    // They are removed from the back while the row's members still exist.
    set = nullptr;
    get = nullptr;
    while (! buttons.empty())
        buttons.pop_back();
}

// display is declared before the knobs, rows and look-and-feel, so it is built first and its
// constructor must not use them through the panel reference.
DravoPanel::DravoPanel (DravoProcessor& p)
    : proc (p), display (*this)
{
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (display);

    for (auto [knob, bipolar] : { std::pair { &freqKnob, false }, std::pair { &gainKnob, true },
                                  std::pair { &qKnob, false }, std::pair { &dynKnob, true },
                                  std::pair { &thrKnob, false }, std::pair { &scaleKnob, false },
                                  std::pair { &outputKnob, true } })
        setUpKnob (*knob, bipolar);
    scaleKnob.setColour (juce::Slider::rotarySliderFillColourId, col::accent);
    outputKnob.setColour (juce::Slider::rotarySliderFillColourId, col::accent);

    scaleAtt = std::make_unique<SliderAttachment> (proc.apvts, "scale", scaleKnob);
    outputAtt = std::make_unique<SliderAttachment> (proc.apvts, "output", outputKnob);

    onButton.setButtonText ("IN");
    liveButton.setButtonText ("LIVE");
    autoGainButton.setButtonText ("AUTO GAIN");
    for (auto* b : { &onButton, &liveButton, &autoGainButton })
        addAndMakeVisible (b);
    liveButton.setColour (juce::ToggleButton::tickColourId, col::green);
    autoGainButton.setColour (juce::ToggleButton::tickColourId, col::accent);
    liveAtt = std::make_unique<ButtonAttachment> (proc.apvts, "live", liveButton);
    autoGainAtt = std::make_unique<ButtonAttachment> (proc.apvts, "autoGain", autoGainButton);

    juce::StringArray numbers;
    for (int i = 1; i <= dravo::kNumBands; ++i)
        numbers.add (juce::String (i));
    makeRow (bandRow, numbers, [this] { return selectedBand; },
             [this] (int i)
             {
                 selectedBand = juce::jlimit (0, dravo::kNumBands - 1, i);
                 bindBand();
                 syncControls();
                 display.repaint();
             });
    // The button index is written as the stored choice, so the labels must keep the order of
    // dravo::Shape: LOW CUT is button 3 and lowCut is 3. bandParam looks up the selected band at
    // click time, so the row needs no rebinding.
    makeRow (typeRow, { "BELL", "LOW SHELF", "HIGH SHELF", "LOW CUT", "HIGH CUT", "NOTCH", "BAND PASS", "TILT" },
             [this] { return bandChoice (selectedBand, "type"); },
             [this] (int i) { gestureWrite (bandParam ("type"), i); });
    makeRow (slopeRow, { "6", "12", "18", "24", "36", "48", "72", "96" },
             [this] { return bandChoice (selectedBand, "slope"); },
             [this] (int i) { gestureWrite (bandParam ("slope"), i); });
    makeRow (placeRow, { "STEREO", "LEFT", "RIGHT", "MID", "SIDE" },
             [this] { return bandChoice (selectedBand, "place"); },
             [this] (int i) { gestureWrite (bandParam ("place"), i); });
    makeRow (phaseRow, { "MINIMUM", "LINEAR" },
             [this] { return (int) proc.apvts.getRawParameterValue ("phase")->load(); },
             [this] (int i) { gestureWrite (proc.apvts.getParameter ("phase"), i); });
    // The buttons run opposite to the stored value: PRE + POST is button 0 and stores 2, POST
    // stores 1, and OFF is button 2 and stores 0.
    makeRow (analyzerRow, { "PRE + POST", "POST", "OFF" },
             [this] { return 2 - uiState ("analyzer", 2); },
             [this] (int i) { setUiState ("analyzer", 2 - i); });
    makeRow (rangeRow, { juce::String::fromUTF8 ("\xc2\xb1 12 dB"), juce::String::fromUTF8 ("\xc2\xb1 30 dB") },
             [this] { return uiState ("range", 0); },
             [this] (int i)
             {
                 setUiState ("range", i);
                 display.repaint();
             });

    for (int i = 0; i < dravo::kNumBands; ++i)
        bandRow.buttons[(size_t) i]->setColour (juce::ToggleButton::tickColourId, bandColour (i));

    selectedBand = 0;
    // Counting down lets the lowest band that is on win: with indices 2 and 6 on, selectedBand
    // becomes 6 and then 2. With none on it stays 0.
    for (int b = dravo::kNumBands - 1; b >= 0; --b)
        if (proc.apvts.getRawParameterValue (DravoProcessor::bandId (b, "on"))->load() > 0.5f)
            selectedBand = b;

    bindBand();
    syncControls();
    startTimer (33);
}

// The attachments are declared after the controls they serve, so member destruction removes them
// first. Keep that order in the header.
DravoPanel::~DravoPanel()
{
    stopTimer();
    // lookAndFeel is a member and goes away before the Component base does, so the panel must stop
    // pointing to it first.
    setLookAndFeel (nullptr);
}

void DravoPanel::setUpKnob (juce::Slider& knob, bool bipolar)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    velk::setRotaryRange (knob, -kKnobEnd, kKnobEnd);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 86, 15);
    knob.setColour (juce::Slider::textBoxTextColourId, col::text);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.getProperties().set ("bipolar", bipolar);
    addAndMakeVisible (knob);
}

// Each onClick keeps a reference to row, so a row must stay at one address; the rows are members
// of the panel and cannot be copied.
void DravoPanel::makeRow (Row& row, const juce::StringArray& labels, std::function<int()> get,
                          std::function<void (int)> set)
{
    row.get = std::move (get);
    row.set = std::move (set);
    for (int i = 0; i < labels.size(); ++i)
    {
        auto b = std::make_unique<juce::ToggleButton> (labels[i]);
        // A click doesn't flip the button itself. It calls set, and syncControls then lights the
        // button that matches get, so a click and a change from the host end in the same state.
        b->setClickingTogglesState (false);
        b->getProperties().set ("led", false);
        b->setColour (juce::ToggleButton::tickColourId, col::accent);
        b->onClick = [&row, i] { row.set (i); };
        addAndMakeVisible (*b);
        row.buttons.push_back (std::move (b));
    }
}

juce::RangedAudioParameter* DravoPanel::bandParam (const char* key) const
{
    return proc.apvts.getParameter (DravoProcessor::bandId (selectedBand, key));
}

int DravoPanel::bandChoice (int band, const char* key) const
{
    const auto* v = proc.apvts.getRawParameterValue (DravoProcessor::bandId (band, key));
    return v != nullptr ? (int) v->load() : 0;
}

// Writes a plain index as one host gesture, so that automation can record it like a knob move. The
// host takes normalised values: on a linear 0 to 7 range index 3 becomes 3/7, about 0.43. A null
// parameter, as getParameter returns for an unknown ID, is ignored.
void DravoPanel::gestureWrite (juce::RangedAudioParameter* param, int index)
{
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
    param->endChangeGesture();
}

// These view settings live in atomics on the processor, not among the host parameters, so they
// outlast the panel.
int DravoPanel::uiState (const juce::String& name, int defaultValue) const
{
    if (name == "analyzer")
        return proc.analyzer.load();
    if (name == "range")
        return proc.range.load();
    return defaultValue;
}

void DravoPanel::setUiState (const juce::String& name, int value)
{
    if (name == "analyzer")
        proc.analyzer.store (value);
    else if (name == "range")
        proc.range.store (value);
}

juce::Colour DravoPanel::bandColour (int band)
{
    // Needs one entry per band: if kNumBands grew, the entries left out would be zero, which is
    // fully transparent.
    static const juce::uint32 c[dravo::kNumBands] = { 0xffe0533f, 0xffef8a2a, 0xffd4ac16, 0xff7fb83c,
                                                      0xff2fb36f, 0xff19ad9f, 0xff2fa3e0, 0xff3a6fe0,
                                                      0xff7a5ce6, 0xffb65ad8, 0xffe0559a, 0xffb98852 };
    return juce::Colour (c[juce::jlimit (0, dravo::kNumBands - 1, band)]);
}

void DravoPanel::bindBand()
{
    if (boundBand == selectedBand)
        return;
    boundBand = selectedBand;

    // The old attachments must go before new ones are built. A new attachment sets its control to
    // the new band's value, and an old one still listening would write that value into the
    // previous band's parameter.
    freqAtt.reset();
    gainAtt.reset();
    qAtt.reset();
    dynAtt.reset();
    thrAtt.reset();
    onAtt.reset();

    auto id = [this] (const char* key) { return DravoProcessor::bandId (selectedBand, key); };
    freqAtt = std::make_unique<SliderAttachment> (proc.apvts, id ("freq"), freqKnob);
    gainAtt = std::make_unique<SliderAttachment> (proc.apvts, id ("gain"), gainKnob);
    qAtt = std::make_unique<SliderAttachment> (proc.apvts, id ("q"), qKnob);
    dynAtt = std::make_unique<SliderAttachment> (proc.apvts, id ("dyn"), dynKnob);
    thrAtt = std::make_unique<SliderAttachment> (proc.apvts, id ("thr"), thrKnob);
    onAtt = std::make_unique<ButtonAttachment> (proc.apvts, id ("on"), onButton);

    const auto k = bandColour (selectedBand);
    for (auto* knob : { &freqKnob, &gainKnob, &qKnob, &dynKnob, &thrKnob })
        knob->setColour (juce::Slider::rotarySliderFillColourId, k);
    onButton.setColour (juce::ToggleButton::tickColourId, k);
    for (auto* row : { &typeRow, &slopeRow, &placeRow })
        for (auto& b : row->buttons)
            b->setColour (juce::ToggleButton::tickColourId, k);

    // The left plate, where the panel itself paints the header and captions. During construction
    // the panel has no size, so the intersection is empty and nothing is invalidated.
    repaint (juce::Rectangle<int> (24, 512, 780, 224).getIntersection (getLocalBounds()));
}

void DravoPanel::syncControls()
{
    for (auto* row : { &bandRow, &typeRow, &slopeRow, &placeRow, &phaseRow, &analyzerRow, &rangeRow })
    {
        const int v = row->get();
        for (size_t i = 0; i < row->buttons.size(); ++i)
        {
            auto& b = *row->buttons[i];
            // Without dontSendNotification JUCE would run onClick, and set would write the value
            // back as a user gesture.
            if (b.getToggleState() != ((int) i == v))
                b.setToggleState ((int) i == v, juce::dontSendNotification);
        }
    }

    for (int b = 0; b < dravo::kNumBands; ++b)
    {
        const bool on = proc.apvts.getRawParameterValue (DravoProcessor::bandId (b, "on"))->load() > 0.5f;
        const float alpha = on || b == selectedBand ? 1.0f : 0.55f;
        auto& button = *bandRow.buttons[(size_t) b];
        // Component keeps alpha in 8 bits, so 0.55 reads back as 140/255, about 0.549. An exact
        // comparison would set it again on each tick.
        if (std::abs (button.getAlpha() - alpha) > 0.01f)
            button.setAlpha (alpha);
    }

    const int t = bandChoice (selectedBand, "type");
    const bool gainShape = isGainShape (t);
    const float dyn = proc.apvts.getRawParameterValue (DravoProcessor::bandId (selectedBand, "dyn"))->load();
    // The threshold has an effect only while the band is dynamic; the 0.05 limit is the one in
    // Engine::isDynamic.
    const bool thr = gainShape && std::abs (dyn) > 0.05f;
    // The knob captions and the header are drawn by the panel: they follow a
    // change of shape or of the band's switch.
    const auto header = headerText();
    // Must run before the setEnabled calls below: it compares the old enabled states with the new
    // ones, and the shade of the captions depends on them. dynKnob needs no test because it
    // follows the same condition as gainKnob.
    if (header != shownHeader || gainKnob.isEnabled() != gainShape || thrKnob.isEnabled() != thr)
    {
        shownHeader = header;
        repaint (juce::Rectangle<int> (24, 512, 780, 224).getIntersection (getLocalBounds()));
    }
    gainKnob.setEnabled (gainShape);
    dynKnob.setEnabled (gainShape);
    thrKnob.setEnabled (thr);
    const bool slopes = t == dravo::lowCut || t == dravo::highCut || t == dravo::bandPass;
    for (auto& b : slopeRow.buttons)
        b->setEnabled (slopes);
}

void DravoPanel::timerCallback()
{
    syncControls();
    display.updateSpectrum();

    const auto p = proc.readParams();
    for (int b = 0; b < dravo::kNumBands; ++b)
    {
        const auto& band = p.bands[(size_t) b];
        // The same sum that controlTick designs from: a gain of 6 dB at scale 0.5 with an offset
        // of -2 dB gives 1 dB. The curve therefore moves with the dynamics.
        const double gEff = band.gain * p.gainScale + proc.bandOffsetDb[(size_t) b].load (std::memory_order_relaxed);
        juce::String key;
        // The key holds the rounded inputs of the curve, so changes below its decimals cost no
        // recomputation. An off band has an empty key whatever its settings, so editing them
        // leaves its flat curve alone.
        if (band.on)
            key << band.type << ";" << band.slope << ";" << juce::String (band.freq, 3) << ";"
                << juce::String (gEff, 3) << ";" << juce::String (band.q, 4);
        if (key == display.bandKey[(size_t) b])
            continue;
        display.bandKey[(size_t) b] = key;
        auto* curve = display.bandCurve[b];
        for (int i = 0; i < EqDisplay::kColumns; ++i)
        {
            // Log-spaced from 10 Hz to 30 kHz and taken at column centres: halfway across is 10 *
            // sqrt (3000), about 548 Hz. The floor of 1e-12 holds a true zero at -240 dB instead
            // of minus infinity.
            const double f = 10.0 * std::pow (3000.0, (i + 0.5) / EqDisplay::kColumns);
            curve[i] = band.on ? (float) (20.0 * std::log10 (juce::jmax (dravo::magnitude (band, gEff, f), 1.0e-12)))
                               : 0.0f;
        }
    }

    display.repaint();
    // The latency, mode and auto-gain lines. The area ends at x 1096, just left of the GAIN SCALE
    // and OUTPUT knobs at 1098, so it doesn't touch them.
    repaint (juce::Rectangle<int> (816, 676, 280, 56).getIntersection (getLocalBounds()));
}

// Positions are in design units and ignore the actual size. The rows must be filled before the
// first call, and the literal counts must match the labels given to makeRow, or a button gets no
// bounds or an index runs past its vector.
void DravoPanel::resized()
{
    display.setBounds (24, 70, 1152, 430);
    for (int i = 0; i < 12; ++i)
        bandRow.buttons[(size_t) i]->setBounds (100 + 40 * i, 518, 37, 24);
    onButton.setBounds (596, 518, 70, 24);
    for (int i = 0; i < 8; ++i)
        typeRow.buttons[(size_t) i]->setBounds (36 + 94 * i, 556, 90, 26);
    for (int i = 0; i < 8; ++i)
        slopeRow.buttons[(size_t) i]->setBounds (92 + 41 * i, 606, 38, 22);
    const juce::Rectangle<int> places[] = { { 92, 640, 64, 22 }, { 160, 640, 52, 22 }, { 216, 640, 56, 22 },
                                            { 276, 640, 46, 22 }, { 326, 640, 50, 22 } };
    for (int i = 0; i < 5; ++i)
        placeRow.buttons[(size_t) i]->setBounds (places[i]);
    int k = 0;
    for (auto* knob : { &freqKnob, &gainKnob, &qKnob, &dynKnob, &thrKnob })
        knob->setBounds (448 + 70 * k++, 610, 68, 88);
    phaseRow.buttons[0]->setBounds (884, 546, 94, 24);
    phaseRow.buttons[1]->setBounds (982, 546, 94, 24);
    liveButton.setBounds (828, 578, 124, 26);
    autoGainButton.setBounds (958, 578, 118, 26);
    analyzerRow.buttons[0]->setBounds (888, 612, 76, 22);
    analyzerRow.buttons[1]->setBounds (968, 612, 52, 22);
    analyzerRow.buttons[2]->setBounds (1024, 612, 52, 22);
    rangeRow.buttons[0]->setBounds (888, 642, 76, 22);
    rangeRow.buttons[1]->setBounds (968, 642, 76, 22);
    scaleKnob.setBounds (1098, 546, 70, 84);
    outputKnob.setBounds (1098, 646, 70, 84);
}

// Also serves as the change detector in syncControls, which compares it with shownHeader. The
// clamp on the type keeps the index into kTypeNames valid.
juce::String DravoPanel::headerText() const
{
    const int band = juce::jlimit (0, dravo::kNumBands - 1, selectedBand);
    const bool on = proc.apvts.getRawParameterValue (DravoProcessor::bandId (band, "on"))->load() > 0.5f;
    const int t = juce::jlimit (0, 7, bandChoice (band, "type"));
    return "BAND " + juce::String (band + 1)
           + (on ? "   " + juce::String (dravo::kTypeNames[t]) : juce::String ("   (EMPTY: DOUBLE-CLICK THE DISPLAY OR PRESS IN)"));
}

juce::String DravoPanel::latencyText (int samples, double sampleRate)
{
    // 64 samples at 48000 Hz read 1.33 ms and 4096 read 85.3 ms. The lower bound of 1 avoids
    // dividing by a rate of zero.
    const double ms = samples * 1000.0 / juce::jmax (1.0, sampleRate);
    return "LATENCY  " + juce::String (ms, ms < 10.0 ? 2 : 1) + " ms";
}

juce::String DravoPanel::modeText (int mode)
{
    return mode == 0 ? "LIVE" : mode == 2 ? "STUDIO / LINEAR PHASE" : "STUDIO / MINIMUM PHASE";
}

juce::String DravoPanel::autoGainText (float db)
{
    return "AUTO GAIN  " + juce::String ((double) db, 1) + " dB";
}

void DravoPanel::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const float w = (float) W;
    const float h = (float) H;

    velk::drawBrushedMetal (g, background, W, H);
    for (auto c : { juce::Point<float> (14.0f, 14.0f), juce::Point<float> (w - 14.0f, 14.0f),
                    juce::Point<float> (14.0f, h - 12.0f), juce::Point<float> (w - 14.0f, h - 12.0f) })
        velk::drawScrew (g, c, 6.0f);

    const auto bold = [] (float height) { return velk::panelFont (height); };
    text (g, "DRAVO EQ", { 36, 12, 300, 32 }, bold (27.0f), col::text);
    text (g, "DYNAMIC PARAMETRIC EQUALIZER  /  VELK DESIGN", { 36, 44, 400, 14 }, bold (10.5f), col::accent);
    text (g, "DOUBLE-CLICK: ADD / REMOVE BAND     DRAG: FREQUENCY & GAIN", { 560, 20, 612, 14 }, bold (10.0f), col::dim,
          juce::Justification::centredRight);
    text (g, "WHEEL: Q     RIGHT-CLICK: SHAPE, STEREO, DELETE", { 560, 36, 612, 14 }, bold (10.0f), col::dim,
          juce::Justification::centredRight);

    // The plates go on before the labels they would otherwise cover. The left one has the bounds
    // that bindBand and syncControls repaint.
    velk::drawInsetPlate (g, { 24, 512, 780, 224 });
    velk::drawInsetPlate (g, { 816, 512, 360, 224 });

    const auto c = bandColour (selectedBand);
    g.setColour (c);
    g.fillRoundedRectangle (36, 528, 18, 4, 2);
    text (g, "BAND", { 58, 521, 40, 18 }, bold (11.5f), c);
    g.setColour (col::accent);
    g.fillRoundedRectangle (828, 528, 18, 4, 2);
    text (g, "GLOBAL", { 850, 521, 80, 18 }, bold (11.5f), col::accent);

    text (g, "SLOPE", { 36, 606, 54, 22 }, bold (10.0f), col::text);
    text (g, "STEREO", { 36, 640, 54, 22 }, bold (10.0f), col::text);
    text (g, "dB/oct", { 424, 606, 40, 22 }, bold (10.0f), col::text);
    text (g, "PHASE", { 828, 546, 60, 24 }, bold (10.0f), col::text);
    text (g, "ANALYZER", { 828, 612, 60, 22 }, bold (10.0f), col::text);
    text (g, "RANGE", { 828, 642, 60, 22 }, bold (10.0f), col::text);

    const std::pair<const juce::Slider*, const char*> captions[] = {
        { &freqKnob, "FREQ" },      { &gainKnob, "GAIN" },         { &qKnob, "Q" },       { &dynKnob, "DYN RANGE" },
        { &thrKnob, "THRESHOLD" }, { &scaleKnob, "GAIN SCALE" }, { &outputKnob, "OUTPUT" },
    };
    for (const auto& [knob, caption] : captions)
    {
        const auto b = knob->getBounds().toFloat();
        text (g, caption, { b.getX() - 16.0f, b.getY() - 13.0f, juce::jmax (0.0f, b.getWidth() + 32.0f), 13.0f },
              bold (10.5f), knob->isEnabled() ? col::text : col::dim.withAlpha ((juce::uint8) 0x99),
              juce::Justification::centred);
    }

    const int band = juce::jlimit (0, dravo::kNumBands - 1, selectedBand);
    const bool on = proc.apvts.getRawParameterValue (DravoProcessor::bandId (band, "on"))->load() > 0.5f;
    text (g, headerText(), { 36, 676, 400, 16 }, bold (11.0f), on ? c.darker (0.2f) : col::dim);

    const juce::Font plain (9.5f);
    text (g, "DYN RANGE: the band moves by this amount once its level", { 36, 694, 400, 13 }, plain, col::dim);
    text (g, "passes THRESHOLD (full action 12 dB above). 0 = static band.", { 36, 707, 400, 13 }, plain, col::dim);

    text (g, latencyText (proc.getLatencySamples(), proc.sampleRate.load()), { 828, 678, 260, 15 }, bold (10.5f),
          col::text);
    text (g, modeText (proc.mode.load()), { 828, 694, 260, 13 }, bold (9.5f), col::dim);
    if (proc.apvts.getRawParameterValue ("autoGain")->load() > 0.5f)
        text (g, autoGainText (proc.autoGainDb.load()), { 828, 710, 260, 13 }, bold (9.5f), col::dim);
}

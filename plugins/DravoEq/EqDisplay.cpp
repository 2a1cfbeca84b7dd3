#include "EqDisplay.h"

#include "BandDesign.h"
#include "DravoLookAndFeel.h"
#include "DravoPanel.h"
#include "PluginProcessor.h"
#include "panel/PanelHelpers.h"

#include <cmath>

namespace
{
constexpr int kFftSize = 4096;
constexpr float kX0 = 36.0f;
constexpr float kY0 = 6.0f;
const double kLogSpan = std::log (3000.0);

const juce::Colour kPlaceColour[5] = { juce::Colours::white, juce::Colour (0xffffd166), juce::Colour (0xffff7b7b),
                                       juce::Colour (0xff9cf0b0), juce::Colour (0xffc39cff) };
const char* const kPlaceShort[5] = { "ST", "L", "R", "M", "S" };
const char* const kPlaceLegend[5] = { "", "LEFT", "RIGHT", "MID", "SIDE" };

bool isGainShape (int t) noexcept
{
    return t == dravo::bell || t == dravo::lowShelf || t == dravo::highShelf || t == dravo::tiltShelf;
}

juce::Colour white (int alpha)
{
    return juce::Colours::white.withAlpha ((juce::uint8) alpha);
}

// Column j's centre frequency.
double columnFreq (double j)
{
    return 10.0 * std::pow (3000.0, j / EqDisplay::kColumns);
}
} // namespace

float EqDisplay::Plot::xOf (double f) const
{
    return x0 + w * (float) (std::log (f / 10.0) / kLogSpan);
}

double EqDisplay::Plot::freqAt (float x) const
{
    const double f = 10.0 * std::pow (3000.0, (double) (x - x0) / (double) w);
    return f < 10.0 ? 10.0 : juce::jmin (f, 30000.0);
}

float EqDisplay::Plot::yOf (double level) const
{
    return yc() - (float) (level / R) * half();
}

float EqDisplay::Plot::yOfAnalyzer (float v) const
{
    return juce::jlimit (y0, y0 + h, y0 + h * (6.0f - v) / 96.0f);
}

EqDisplay::EqDisplay (DravoPanel& p)
    : panel (p), fftData ((size_t) (2 * kFftSize), 0.0f), window ((size_t) kFftSize)
{
    for (int k = 0; k < kFftSize; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / (kFftSize - 1)));
    std::fill (std::begin (spectrumPre), std::end (spectrumPre), -120.0f);
    std::fill (std::begin (spectrumPost), std::end (spectrumPost), -120.0f);
}

EqDisplay::~EqDisplay()
{
    // A drag cut short by closing the editor still ends its gestures.
    endDrag();
}

EqDisplay::Plot EqDisplay::plot() const
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    return { kX0, kY0, juce::jmax (0.0f, w - 48.0f), juce::jmax (0.0f, h - 30.0f),
             panel.uiState ("range", 0) == 0 ? 12.0f : 30.0f };
}

// --- Parameters -------------------------------------------------------------

juce::RangedAudioParameter* EqDisplay::param (int band, const char* key) const
{
    return panel.proc.apvts.getParameter (DravoProcessor::bandId (band, key));
}

float EqDisplay::value (int band, const char* key) const
{
    const auto* v = panel.proc.apvts.getRawParameterValue (DravoProcessor::bandId (band, key));
    return v != nullptr ? v->load() : 0.0f;
}

void EqDisplay::write (int band, const char* key, float plain) const
{
    if (auto* p = param (band, key))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void EqDisplay::gestureWrite (int band, const char* key, float plain) const
{
    if (auto* p = param (band, key))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
        p->endChangeGesture();
    }
}

double EqDisplay::gainScale() const
{
    const auto* v = panel.proc.apvts.getRawParameterValue ("scale");
    return v != nullptr ? v->load() / 100.0 : 1.0;
}

// --- Geometry and hit test --------------------------------------------------

juce::Point<float> EqDisplay::dotPos (int band) const
{
    const auto pl = plot();
    const int t = (int) value (band, "type");
    const double g = isGainShape (t) ? value (band, "gain") * gainScale() : 0.0;
    const float x = pl.xOf (value (band, "freq"));
    const float y = pl.yOf (g);
    return { x < kX0 ? kX0 : juce::jmin (x, kX0 + pl.w), y < 10.0f ? 10.0f : juce::jmin (y, pl.h + 2.0f) };
}

int EqDisplay::bandAt (juce::Point<float> p) const
{
    float best = 13.0f;
    int hit = -1;
    for (int b = 0; b < dravo::kNumBands; ++b)
    {
        if (value (b, "on") < 0.5f)
            continue;
        const float d = dotPos (b).getDistanceFrom (p);
        if (d < best || (b == panel.selectedBand && d < best + 2.0f))
        {
            best = d;
            hit = b;
        }
    }
    return hit;
}

bool EqDisplay::wantsMenu (const juce::ModifierKeys& mods) noexcept
{
    return mods.isPopupMenu() || mods.isCtrlDown();
}

// --- Mouse ------------------------------------------------------------------

void EqDisplay::mouseMove (const juce::MouseEvent& e)
{
    const int hit = bandAt (e.position);
    if (hit != hoverBand)
    {
        hoverBand = hit;
        repaint();
    }
}

void EqDisplay::mouseExit (const juce::MouseEvent&)
{
    hoverBand = -1;
    repaint();
}

void EqDisplay::mouseDown (const juce::MouseEvent& e)
{
    const int hit = bandAt (e.position);
    if (hit < 0)
        return;

    endDrag();
    panel.selectedBand = juce::jmin (hit, dravo::kNumBands - 1);
    panel.bindBand();
    panel.syncControls();
    repaint();

    if (wantsMenu (e.mods))
    {
        // JUCE places a menu on a display beside its target: without either
        // on screen there is nowhere to show it.
        if (isShowing() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            bandMenu (panel.selectedBand)
                .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                menuCallback (panel.selectedBand));
        return;
    }

    dragBand = hit;
    dragOffset = dotPos (hit) - e.position;
    dragStartQ = value (hit, "q");
    dragStartY = e.position.y;
    for (const char* key : { "freq", "gain", "q" })
        if (auto* p = param (hit, key))
            p->beginChangeGesture();
}

void EqDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;

    const auto pl = plot();
    const auto target = e.position + dragOffset;
    write (dragBand, "freq", (float) pl.freqAt (target.x));

    if (isGainShape ((int) value (dragBand, "type")))
    {
        const double s = juce::jmax (gainScale(), 0.01);
        const double gain = (pl.yc() - target.y) / pl.half() * pl.R / s;
        write (dragBand, "gain", (float) juce::jlimit (-30.0, 30.0, gain));
    }
    else
    {
        const double q = dragStartQ * std::pow (2.0, (dragStartY - e.position.y) / 50.0);
        write (dragBand, "q", (float) juce::jlimit (0.025, 40.0, q));
    }
    repaint();
}

void EqDisplay::mouseUp (const juce::MouseEvent&)
{
    endDrag();
}

void EqDisplay::endDrag()
{
    if (dragBand < 0)
        return;
    for (const char* key : { "freq", "gain", "q" })
        if (auto* p = param (dragBand, key))
            p->endChangeGesture();
    dragBand = -1;
}

void EqDisplay::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int hit = bandAt (e.position);
    if (hit >= 0)
    {
        gestureWrite (hit, "on", 0.0f);
        hoverBand = -1;
        repaint();
        return;
    }

    int band = -1;
    for (int b = 0; b < dravo::kNumBands && band < 0; ++b)
        if (value (b, "on") <= 0.5f)
            band = b;
    if (band < 0)
        return;

    const auto pl = plot();
    const double f = pl.freqAt (e.position.x);
    const int shape = f < 30.0 ? dravo::lowCut : f > 15000.0 ? dravo::highCut : dravo::bell;
    const double gain = shape == dravo::bell
                            ? juce::jlimit (-30.0, 30.0, (pl.yc() - e.position.y) / pl.half() * pl.R
                                                             / juce::jmax (gainScale(), 0.01))
                            : 0.0;

    gestureWrite (band, "type", (float) shape);
    gestureWrite (band, "freq", (float) f);
    gestureWrite (band, "gain", (float) gain);
    gestureWrite (band, "q", shape == dravo::bell ? 1.0f : 0.7071f);
    gestureWrite (band, "slope", 3.0f);
    gestureWrite (band, "place", 0.0f);
    gestureWrite (band, "dyn", 0.0f);
    gestureWrite (band, "on", 1.0f);

    panel.selectedBand = band;
    panel.bindBand();
    panel.syncControls();
    repaint();
}

void EqDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    int band = bandAt (e.position);
    if (band < 0)
        band = panel.selectedBand;
    if (value (band, "on") < 0.5f)
        return;

    const double k = wheel.isReversed ? -2.0 : 2.0;
    const double q = value (band, "q") * std::pow (2.0, k * wheel.deltaY);
    gestureWrite (band, "q", (float) juce::jlimit (0.025, 40.0, q));
    repaint();
}

// --- Band menu --------------------------------------------------------------

juce::PopupMenu EqDisplay::bandMenu (int band) const
{
    const int type = (int) value (band, "type");
    const int place = (int) value (band, "place");

    juce::PopupMenu menu;
    for (int i = 0; i < 8; ++i)
        menu.addItem (i + 1, juce::String (dravo::kTypeNames[i]).toLowerCase(), true, type == i);
    menu.addSeparator();
    for (int i = 0; i < 5; ++i)
        menu.addItem (20 + i, dravo::placeNames()[i], true, place == i);
    menu.addSeparator();
    menu.addItem (99, "Delete band", true, false);
    return menu;
}

std::function<void (int)> EqDisplay::menuCallback (int band)
{
    juce::Component::SafePointer<EqDisplay> safe (this);
    return [safe, band] (int result)
    {
        if (safe != nullptr)
            safe->menuChosen (band, result);
    };
}

void EqDisplay::menuChosen (int band, int result)
{
    if (result >= 1 && result <= 8)
        gestureWrite (band, "type", (float) (result - 1));
    else if (result >= 20 && result <= 24)
        gestureWrite (band, "place", (float) (result - 20));
    else if (result == 99)
        gestureWrite (band, "on", 0.0f);
}

// --- Analyzer ---------------------------------------------------------------

void EqDisplay::updateSpectrum()
{
    const int analyzer = panel.uiState ("analyzer", 2);
    const int p = panel.proc.tapIn.writePos.load (std::memory_order_acquire);
    const bool newData = p != lastTapPos;
    lastTapPos = p;
    updateTrace (panel.proc.tapIn, spectrumPre, analyzer == 2, newData);
    updateTrace (panel.proc.tapOut, spectrumPost, analyzer >= 1, newData);
}

void EqDisplay::updateTrace (const AnalyzerTap& tap, float* values, bool enabled, bool newData)
{
    if (! enabled)
    {
        std::fill (values, values + kColumns, -120.0f);
        return;
    }
    if (! newData)
    {
        for (int i = 0; i < kColumns; ++i)
            values[i] -= 1.2f;
        return;
    }

    std::fill (fftData.begin(), fftData.end(), 0.0f);
    const int pos = tap.writePos.load (std::memory_order_acquire);
    for (int k = 0; k < kFftSize; ++k)
    {
        const int at = (pos - kFftSize + k) & (AnalyzerTap::size - 1);
        fftData[(size_t) k] = tap.ring[(size_t) at].load (std::memory_order_relaxed) * window[(size_t) k];
    }
    fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

    const double fs = panel.proc.sampleRate.load();
    for (int i = 0; i < kColumns; ++i)
    {
        const double fLo = columnFreq (i);
        const double fHi = columnFreq (i + 1);
        const double bLo = fLo * kFftSize / fs;
        const double bHi = fHi * kFftSize / fs;

        double m = 0.0;
        if (bHi - bLo < 1.0)
        {
            const double c = 0.5 * (bLo + bHi);
            const int k = (int) c;
            if (k <= kFftSize / 2 - 2)
                m = (1.0 - (c - k)) * fftData[(size_t) k] + (c - k) * fftData[(size_t) k + 1];
        }
        else
        {
            const int lo = (int) bLo;
            const int hi = (int) bHi;
            if (lo <= hi && lo < kFftSize / 2)
                for (int k = lo; k <= juce::jmin (hi, kFftSize / 2 - 1); ++k)
                    m = juce::jmax (m, (double) fftData[(size_t) k]);
        }

        const double level = m > 0.0 ? juce::jmax (-140.0, 20.0 * std::log10 (4.0 * m / kFftSize)) : -140.0;
        const double fc = std::sqrt (fLo * fHi);
        const float v = fc > fs / 2.0 ? -140.0f : (float) (level + 4.5 * std::log2 (fc / 1000.0));

        float& out = values[i];
        if (v > out)
            out += 0.7f * (v - out);
        else
            out = juce::jmax (out - 1.2f, v);
    }
}

// --- Drawing ----------------------------------------------------------------

juce::String EqDisplay::readoutText (int band, const dravo::BandParams& p)
{
    const int type = juce::jlimit (0, 7, p.type);
    juce::String text;
    text << (band + 1) << "  " << dravo::kTypeNames[type] << "   ";
    text << (p.freq < 1000.0 ? juce::String (p.freq, 1) + " Hz" : juce::String (p.freq / 1000.0, 2) + " kHz");
    if (isGainShape (type))
        text << "   " << (p.gain >= 0.0 ? "+" : "") << juce::String (p.gain, 1) << " dB";
    else if (type == dravo::lowCut || type == dravo::highCut || type == dravo::bandPass)
        text << "   " << dravo::kSlopes[juce::jlimit (0, 7, p.slope)] << " dB/oct";
    text << "   Q " << juce::String (p.q, 2);
    return text;
}

void EqDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const auto pl = plot();
    const float x0 = pl.x0, y0 = pl.y0, Wp = pl.w, Hp = pl.h, R = pl.R;

    g.setColour (juce::Colour (0xff4d5258));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    const float wellH = juce::jmax (0.0f, h - 8.0f);
    g.setGradientFill (juce::ColourGradient (col::well.brighter (0.12f), 4.0f, 4.0f, col::well, 4.0f, 4.0f + wellH, false));
    g.fillRoundedRectangle (4.0f, 4.0f, juce::jmax (0.0f, w - 8.0f), wellH, 8.0f);

    const auto font = velk::panelFont (9.5f);
    g.setFont (font);

    // Frequency grid.
    for (int f : { 20, 30, 40, 50, 60, 80, 100, 200, 300, 400, 500, 600, 800, 1000, 2000, 3000, 4000, 5000, 6000,
                   8000, 10000, 20000 })
    {
        const float x = pl.xOf (f);
        if (Hp > 0.0f)
        {
            g.setColour (white (f == 100 || f == 1000 || f == 10000 ? 0x21 : 0x0d));
            g.fillRect (juce::Rectangle<float> ((float) (int) x, y0, 1.0f, Hp));
        }
        if (f == 20 || f == 50 || f == 100 || f == 200 || f == 500 || f == 1000 || f == 2000 || f == 5000
            || f == 10000 || f == 20000)
        {
            g.setColour (white (0x66));
            g.drawText (f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k",
                        juce::Rectangle<float> (x - 16.0f, y0 + Hp + 3.0f, 32.0f, 12.0f), juce::Justification::centred,
                        true);
        }
    }

    // Level grid.
    const float step = R == 12.0f ? 3.0f : 6.0f;
    for (float d = -R; d <= R + 0.01f; d += step)
    {
        const float y = pl.yOf (d);
        if (Wp > 0.0f)
        {
            g.setColour (white (std::abs (d) < 0.01f ? 0x38 : 0x0f));
            g.fillRect (juce::Rectangle<float> (x0, (float) (int) y, Wp, 1.0f));
        }
        g.setColour (white (0x61));
        g.drawText ((d > 0.0f ? "+" : "") + juce::String (juce::roundToInt (d)),
                    juce::Rectangle<float> (6.0f, y - 6.0f, 28.0f, 12.0f), juce::Justification::centredRight, true);
    }

    auto columnX = [&] (int j) { return x0 + Wp * ((float) j + 0.5f) / (float) kColumns; };

    // Analyzer traces.
    juce::Path post;
    post.startNewSubPath (x0, y0 + Hp);
    for (int j = 0; j < kColumns; ++j)
        post.lineTo (columnX (j), pl.yOfAnalyzer (spectrumPost[j]));
    post.lineTo (x0 + Wp, y0 + Hp);
    post.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x4c6fb8ff), 0.0f, y0, juce::Colour (0x0d6fb8ff), 0.0f,
                                             y0 + Hp, false));
    g.fillPath (post);

    juce::Path pre;
    for (int j = 0; j < kColumns; ++j)
    {
        const juce::Point<float> pt (columnX (j), pl.yOfAnalyzer (spectrumPre[j]));
        if (j == 0)
            pre.startNewSubPath (pt);
        else
            pre.lineTo (pt);
    }
    g.setColour (white (0x38));
    g.strokePath (pre, juce::PathStrokeType (1.0f));

    const auto p = panel.proc.readParams();
    const int selected = panel.selectedBand;
    auto curveY = [&] (double level) { return juce::jlimit (y0 - 20.0f, y0 + Hp + 20.0f, pl.yOf (level)); };

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (x0, y0, Wp, Hp).toNearestInt());

        for (const int b : { hoverBand, selected })
        {
            if (b < 0 || b >= dravo::kNumBands || ! p.bands[(size_t) b].on)
                continue;
            juce::Path fill;
            fill.startNewSubPath (x0, pl.yOf (0.0));
            for (int j = 0; j < kColumns; ++j)
                fill.lineTo (columnX (j), curveY (bandCurve[b][j]));
            fill.lineTo (x0 + Wp, pl.yOf (0.0));
            fill.closeSubPath();
            g.setColour (DravoPanel::bandColour (b).withAlpha ((juce::uint8) (b == selected ? 0x38 : 0x1f)));
            g.fillPath (fill);
        }

        auto summed = [&] (int place)
        {
            juce::Path path;
            for (int j = 0; j < kColumns; ++j)
            {
                double s = 0.0;
                for (int b = 0; b < dravo::kNumBands; ++b)
                {
                    const auto& band = p.bands[(size_t) b];
                    if (band.on && (band.place == dravo::stereo || band.place == place))
                        s += bandCurve[b][j];
                }
                const juce::Point<float> pt (columnX (j), curveY (s));
                if (j == 0)
                    path.startNewSubPath (pt);
                else
                    path.lineTo (pt);
            }
            return path;
        };

        for (int place = dravo::left; place <= dravo::side; ++place)
        {
            bool used = false;
            for (const auto& band : p.bands)
                used = used || (band.on && band.place == place);
            if (used)
            {
                g.setColour (kPlaceColour[place].withAlpha ((juce::uint8) 0xd9));
                g.strokePath (summed (place), juce::PathStrokeType (1.6f));
            }
        }
        g.setColour (white (0xf2));
        g.strokePath (summed (dravo::stereo), juce::PathStrokeType (2.2f));
    }

    // Legend of the placements in use.
    g.setFont (font);
    float right = x0 + Wp - 6.0f;
    for (int place = dravo::side; place >= dravo::left; --place)
    {
        bool used = false;
        for (const auto& band : p.bands)
            used = used || (band.on && band.place == place);
        if (! used)
            continue;
        g.setColour (kPlaceColour[place]);
        g.drawText (kPlaceLegend[place], juce::Rectangle<float> (right - 44.0f, y0 + 4.0f, 44.0f, 12.0f),
                    juce::Justification::centredRight, true);
        right -= 44.0f;
    }

    // Handles.
    for (int i = 0; i < dravo::kNumBands; ++i)
    {
        const auto& band = p.bands[(size_t) i];
        if (! band.on)
            continue;
        const auto pos = dotPos (i);
        const float x = pos.x, y = pos.y;
        const auto c = DravoPanel::bandColour (i);

        if (isGainShape (band.type) && std::abs (band.dyn) > 0.05)
        {
            const float yR = juce::jlimit (y0, y0 + Hp, pl.yOf ((band.gain + band.dyn) * p.gainScale));
            g.setColour (c.withAlpha ((juce::uint8) 0xb2));
            g.drawLine (x, y, x, yR, 2.0f);
            g.fillEllipse (x - 3.5f, yR - 3.5f, 7.0f, 7.0f);
            const float offset = panel.proc.bandOffsetDb[(size_t) i].load (std::memory_order_relaxed);
            const float yN = juce::jlimit (y0, y0 + Hp, pl.yOf (band.gain * p.gainScale + offset));
            g.setColour (white (0xe6));
            g.drawEllipse (x - 7.5f, yN - 7.5f, 15.0f, 15.0f, 1.5f);
        }

        const float r = i == selected ? 10.0f : i == hoverBand ? 9.5f : 8.5f;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (x - r - 1.0f, y + 1.0f - r - 1.0f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
        g.setColour (c);
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
        if (i == selected)
        {
            g.setColour (juce::Colours::white);
            g.drawEllipse (x - r - 2.0f, y - r - 2.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f, 1.6f);
        }
        g.setColour (juce::Colours::white);
        g.setFont (velk::panelFont (10.5f));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (x - r, y - r, 2.0f * r, 2.0f * r),
                    juce::Justification::centred, true);
        if (band.place != dravo::stereo && band.place >= 0 && band.place < 5)
        {
            g.setColour (kPlaceColour[band.place]);
            g.setFont (velk::panelFont (8.5f));
            g.drawText (kPlaceShort[band.place], juce::Rectangle<float> (x - 8.0f, y + r + 3.0f, 16.0f, 10.0f),
                        juce::Justification::centred, true);
        }
    }

    // Readout of the dragged or hovered band.
    const int k = dragBand >= 0 ? dragBand : hoverBand;
    if (k >= 0 && k < dravo::kNumBands && p.bands[(size_t) k].on)
    {
        const auto text = readoutText (k, p.bands[(size_t) k]);
        const auto readoutFont = velk::panelFont (11.0f);
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (readoutFont, text, 0.0f, 0.0f);
        const float bw = glyphs.getBoundingBox (0, -1, true).getWidth() + 16.0f;
        const auto pos = dotPos (k);
        float bx = pos.x - bw / 2.0f;
        bx = bx < x0 ? x0 : juce::jmin (bx, x0 + Wp - bw);
        const float by = pos.y <= y0 + Hp / 2.0f ? pos.y + 16.0f : pos.y - 36.0f;
        const juce::Rectangle<float> box (bx, by, bw, 20.0f);

        g.setColour (juce::Colour (0xee2a3038));
        g.fillRoundedRectangle (box, 5.0f);
        g.setColour (DravoPanel::bandColour (juce::jmin (k, 11)));
        g.drawRoundedRectangle (box, 5.0f, 1.2f);
        g.setColour (juce::Colours::white);
        g.setFont (readoutFont);
        g.drawText (text, box, juce::Justification::centred, true);
    }
}

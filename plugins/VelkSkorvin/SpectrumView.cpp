/*
 * Draws the input spectrum, the detection limits and the combined response of the active notches
 * over a shared logarithmic axis from 20 Hz to 20 kHz. A 30 Hz timer copies the engine's spectrum
 * bins, reduces them to one level per pixel column and asks for a repaint. Painting uses those
 * stored columns but reads notches and parameters afresh. The plot rectangle and the column count
 * are both set in resized, and the timer and painting depend on them agreeing.
 */
#include "SpectrumView.h"

#include "PluginProcessor.h"
#include "VelkLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Starting level of the columns. It lies below the -96 dB bottom of the scale, so an empty trace
// rests on the lower edge.
constexpr float kQuietDb = -120.0f;
const juce::Colour kGrid { 0xffd2d6d2 };
const juce::Colour kTrace { 0xff5d7891 };

float paramValue (VelkSkorvinProcessor& p, const char* id, float fallback)
{
    if (auto* raw = p.parameters.getRawParameterValue (id))
        return raw->load (std::memory_order_relaxed);
    return fallback;
}
} // namespace

SpectrumView::SpectrumView (VelkSkorvinProcessor& p) : processor (p)
{
    setOpaque (false);
    startTimerHz (30);
}

SpectrumView::~SpectrumView()
{
    stopTimer();
}

void SpectrumView::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Leaves 36 pixels on both sides for the dB scales, 14 above and 22 below for the frequencies.
    // Very small sizes end at zero instead of going negative.
    plot = { 36.0f, 14.0f, juce::jmax (w - 72.0f, 0.0f), juce::jmax (h - 36.0f, 0.0f) };
    // One level per whole pixel of plot width, and at least one. A resize discards the old trace,
    // since its columns stood for other frequencies.
    columns.assign ((size_t) juce::jmax (1, (int) plot.getWidth()), kQuietDb);
}

// Level of pixel column i, where b holds the bin levels and d is the spacing of the bins in Hz.
// The column's edges come from the logarithmic axis. Needs at least two bins, which timerCallback
// checks before calling.
float SpectrumView::columnLevel (const std::vector<float>& b, double d, int i, double width)
{
    const int n = (int) b.size();
    const double fLo = 20.0 * std::pow (1000.0, i / width);
    const double fHi = 20.0 * std::pow (1000.0, (i + 1) / width);

    int lo = (int) std::floor (fLo / d);
    // Bin 0 is the constant offset and stays out of the range.
    if (lo <= 0)
        lo = 1;
    if (lo > n - 1)
        lo = n - 1;
    const int hi = juce::jlimit (lo, n - 1, (int) std::ceil (fHi / d));

    // At low frequencies a column is narrower than a bin, so its centre is interpolated instead of
    // repeating one bin as a stair. With 4097 bins at 48000 Hz (5.86 Hz apart) and a width of 728,
    // column 0 spans 20 to 20.19 Hz, giving lo 3 and hi 4, and reads 43 % of the way from bin 3 to
    // bin 4.
    if (hi - lo < 2)
    {
        // The upper bound n - 2 keeps k + 1 inside the vector.
        const double p = juce::jlimit (0.0, (double) (n - 2), (fLo + fHi) * 0.5 / d);
        const int k = (int) std::floor (p);
        const auto frac = (float) (p - k);
        return b[(size_t) k] + frac * (b[(size_t) k + 1] - b[(size_t) k]);
    }

    // Wide columns take their loudest bin, so a narrow peak isn't averaged away. In the example
    // above, the last column covers bins 3381 to 3414.
    float level = -140.0f;
    for (int k = lo; k <= hi; ++k)
        level = std::max (level, b[(size_t) k]);
    return level;
}

// 440 gives "440" and 2500 gives "2.50k".
juce::String SpectrumView::markerLabel (double f)
{
    if (f < 1000.0)
        return juce::String (std::lround (f));
    return juce::String (f / 1000.0, 2) + "k";
}

// Goes left to right and shows a label only if it is 46 pixels or more from the last one shown,
// not from the last marker. Positions 100, 130 and 150 give shown, hidden, shown. The input must
// be in ascending order.
std::vector<bool> SpectrumView::labelled (const std::vector<float>& xs)
{
    std::vector<bool> shown;
    float last = -1000.0f;
    for (float x : xs)
    {
        const bool room = x - last >= 46.0f;
        shown.push_back (room);
        if (room)
            last = x;
    }
    return shown;
}

void SpectrumView::timerCallback()
{
    auto& engine = processor.engine;
    // With no spectrum to copy the columns keep their levels. Fewer than two bins would make the
    // spacing below divide by zero.
    if (engine.copySpectrum (bins) && bins.size() >= 2)
    {
        // The bins run from 0 to half the sample rate, so there is one gap fewer than there are
        // bins.
        const double d = engine.getSampleRate() / (2.0 * (double) (bins.size() - 1));
        const double width = plot.getWidth();
        for (size_t i = 0; i < columns.size(); ++i)
            columns[i] = ballistics (columns[i], columnLevel (bins, d, (int) i, width));
    }
    // Repaints even without a new spectrum, as notches and limits can change on their own.
    repaint();
}

// The inverse of the column frequencies in columnLevel: 20 Hz lands on the left edge, about 632 Hz
// in the middle and 20 kHz on the right edge. Other frequencies fall outside the plot, and f must
// be above zero.
float SpectrumView::xOf (double f) const noexcept
{
    return plot.getX() + plot.getWidth() * (float) (std::log (f / 20.0) / std::log (1000.0));
}

void SpectrumView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float bottom = plot.getBottom();
    // Spectrum scale: 0 dB at the top edge, -96 dB at the bottom.
    const auto yOf = [this] (float level) { return plot.getY() + plot.getHeight() * (-level / 96.0f); };
    // The notch curve has its own scale, with 0 dB lying 16 % down the plot and -30 dB at the
    // bottom. For a plot 200 high, 0 dB is 32 pixels down and -10 dB is 88.
    const float yN = plot.getY() + 0.16f * plot.getHeight();
    const auto yNotch = [yN, bottom] (float gain) { return yN + (bottom - yN) * (-gain / 30.0f); };

    // Screen.
    g.setColour (juce::Colour (0x8cffffff));
    g.drawRoundedRectangle ({ 0.5f, 1.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) }, 8.0f, 1.0f);
    const juce::Rectangle<float> face { 1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f) };
    g.setColour (juce::Colour (0xffeef0ec));
    g.fillRoundedRectangle (face, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x21000000), 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f, 14.0f, false));
    g.fillRoundedRectangle (face, 8.0f);
    g.setColour (juce::Colour (0x59000000));
    g.drawRoundedRectangle (face, 8.0f, 1.0f);

    g.setFont (VelkLookAndFeel::sans (10.5f, false));

    for (int f : { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const float x = xOf (f);
        if (plot.getHeight() > 0.0f)
        {
            g.setColour (kGrid);
            // Rounding to whole pixels keeps the one-pixel grid lines sharp.
            g.fillRect (juce::Rectangle<float> ((float) std::lround (x), plot.getY(), 1.0f, plot.getHeight()));
        }
        g.setColour (skorvin::colours::softInk);
        g.drawText (f >= 1000 ? juce::String (f / 1000) + "k" : juce::String (f),
                    juce::Rectangle<float> (x - 20.0f, bottom + 1.0f, 40.0f, 14.0f), juce::Justification::centred, true);
    }

    for (int level : { 0, -18, -36, -54, -72, -90 })
    {
        const float y = yOf ((float) level);
        if (plot.getWidth() > 0.0f)
        {
            g.setColour (kGrid);
            g.fillRect (juce::Rectangle<float> (plot.getX(), (float) std::lround (y), plot.getWidth(), 1.0f));
        }
        g.setColour (skorvin::colours::softInk);
        g.drawText (juce::String (level), juce::Rectangle<float> (plot.getX() - 34.0f, y - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredRight, true);
    }

    g.setColour (juce::Colour (0xbfd9532b));
    for (int gain : { 0, -10, -20, -30 })
        g.drawText (juce::String (gain), juce::Rectangle<float> (plot.getRight() + 4.0f, yNotch ((float) gain) - 7.0f, 30.0f, 14.0f),
                    juce::Justification::centredLeft, true);

    // Outside the detection limits.
    const float loX = juce::jlimit (plot.getX(), plot.getRight(), xOf (paramValue (processor, "lowFreq", 80.0f)));
    const float hiX = juce::jlimit (plot.getX(), plot.getRight(), xOf (paramValue (processor, "highFreq", 16000.0f)));
    g.setColour (juce::Colour (0x299aa0a6));
    g.fillRect (juce::Rectangle<float> (plot.getX(), plot.getY(), loX - plot.getX(), plot.getHeight()));
    g.fillRect (juce::Rectangle<float> (hiX, plot.getY(), plot.getRight() - hiX, plot.getHeight()));

    // Spectrum.
    {
        // Two paths over the same points: area is closed along the bottom for the fill, line stays
        // open so that the stroke doesn't outline the plot's edges.
        juce::Path area, line;
        area.startNewSubPath (plot.getX(), bottom);
        for (size_t i = 0; i < columns.size(); ++i)
        {
            const float x = plot.getX() + (float) i;
            const float y = yOf (juce::jlimit (-96.0f, 0.0f, columns[i]));
            area.lineTo (x, y);
            if (i == 0)
                line.startNewSubPath (x, y);
            else
                line.lineTo (x, y);
        }
        area.lineTo (plot.getRight(), bottom);
        area.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x735d7891), 0.0f, plot.getY(), juce::Colour (0x145d7891), 0.0f, bottom, false));
        g.fillPath (area);
        g.setColour (kTrace);
        g.strokePath (line, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Notches.
    const double fs = processor.engine.getSampleRate();
    // The curve is computed anew from the published frequency and depth and the current Width,
    // using the same Q rule as the audio side.
    const double q = skorvin::widthToQ (paramValue (processor, "width", 0.35f));
    struct Visible
    {
        double f;
        velk::FeedbackEngine::Coefficients c;
    };
    std::vector<Visible> visible;
    for (int k = 0; k < velk::FeedbackEngine::maxSlots; ++k)
    {
        const auto n = processor.engine.publishedNotch (k);
        // Skips slots with no frequency and those at or above half the sample rate. With a rate of
        // 0 nothing passes, so the division by fs below isn't reached.
        if (n.frequency > 0.0 && n.frequency < 0.5 * fs)
            visible.push_back ({ n.frequency, velk::FeedbackEngine::design (n.frequency, n.depth, q, fs) });
    }

    g.setColour (juce::Colour (0x59d9532b));
    if (plot.getWidth() > 0.0f)
        g.fillRect (juce::Rectangle<float> (plot.getX(), (float) std::lround (yN), plot.getWidth(), 1.0f));

    if (! visible.empty())
    {
        juce::Path curve, fill;
        fill.startNewSubPath (plot.getX(), yN);
        const int points = (int) plot.getWidth();
        for (int px = 0; px <= points; ++px)
        {
            // The inverse of xOf for this pixel.
            const double f = 20.0 * std::pow (1000.0, px / (double) plot.getWidth());
            const double omega = 2.0 * juce::MathConstants<double>::pi * f / fs;
            // This is the one-sample delay at frequency f, z to the power -1 in filter notation,
            // so the polynomials below give the response directly.
            const auto z = std::polar (1.0, -omega);
            double sum = 0.0;
            for (const auto& v : visible)
            {
                const auto num = v.c.b0 + v.c.b1 * z + v.c.b2 * z * z;
                const auto den = 1.0 + v.c.a1 * z + v.c.a2 * z * z;
                // Filters in series multiply, so their dB values add: two notches of -6 dB at the
                // same spot draw as -12. The 1.0e-6 floor keeps the logarithm finite at a perfect
                // null.
                sum += 20.0 * std::log10 (std::max (std::abs (num / den), 1.0e-6));
            }
            // Clamped to the notch scale, so overlapping notches that add up to -36 dB are drawn
            // at -30.
            const juce::Point<float> point (plot.getX() + (float) px, yNotch (juce::jlimit (-30.0f, 0.0f, (float) sum)));
            if (px == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
            fill.lineTo (point);
        }
        // Returns to the 0 dB line, so the fill covers just the space between that line and the
        // curve.
        fill.lineTo (plot.getRight(), yN);
        fill.closeSubPath();
        g.setColour (juce::Colour (0x29d9532b));
        g.fillPath (fill);
        g.setColour (skorvin::colours::accent);
        g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        g.setFont (VelkLookAndFeel::sans (10.5f, true));
        // Sorted because labelled needs positions from left to right. The list, xs and withLabel
        // share one index from here on, so the order must not change again.
        std::sort (visible.begin(), visible.end(), [] (const Visible& a, const Visible& b) { return a.f < b.f; });
        std::vector<float> xs;
        for (const auto& v : visible)
            xs.push_back (xOf (v.f));
        const auto withLabel = labelled (xs);
        for (size_t i = 0; i < visible.size(); ++i)
        {
            const float x = xs[i];
            juce::Path marker;
            // A small triangle pointing down, its tip at the notch's frequency.
            marker.addTriangle (x - 4.5f, plot.getY() + 1.0f, x + 4.5f, plot.getY() + 1.0f, x, plot.getY() + 8.0f);
            g.setColour (skorvin::colours::accent);
            g.fillPath (marker);
            if (withLabel[i])
            {
                g.setColour (juce::Colour (0xcc1c1d1f));
                // The text box is 44 pixels wide, so the 46 pixel spacing in labelled keeps
                // neighbouring labels apart.
                g.drawText (markerLabel (visible[i].f), juce::Rectangle<float> (x - 22.0f, plot.getY() + 9.0f, 44.0f, 12.0f),
                            juce::Justification::centred, true);
            }
        }
    }

    // The scale names are drawn last and stay on top of the trace and curve, each on the side of
    // its own scale.
    g.setFont (VelkLookAndFeel::sans (10.5f, true));
    g.setColour (kTrace);
    g.drawText ("INPUT dBFS", juce::Rectangle<float> (plot.getX() + 6.0f, bottom - 16.0f, 90.0f, 14.0f), juce::Justification::left, true);
    g.setColour (skorvin::colours::accent);
    g.drawText ("NOTCH dB", juce::Rectangle<float> (plot.getRight() - 96.0f, bottom - 16.0f, 90.0f, 14.0f), juce::Justification::right, true);
}

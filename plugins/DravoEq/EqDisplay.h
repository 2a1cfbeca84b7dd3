#pragma once

#include "DravoParams.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class DravoPanel;

// The response display: the pre and post analyzer traces on a logarithmic
// 10 Hz to 30 kHz grid, the summed response per stereo placement, a handle
// per active band with its dynamic markers, and the readout of the hovered or
// dragged band. It is also the main editing surface: handles are hit, dragged
// (frequency and gain, or Q), wheeled (Q), double-clicked (add or remove a
// band) and right-clicked (shape, placement, delete).
class EqDisplay : public juce::Component
{
public:
    static constexpr int kColumns = 360;

    explicit EqDisplay (DravoPanel& panel);
    ~EqDisplay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // Refreshes both analyzer traces from the processor's taps; once per panel tick.
    void updateSpectrum();

    // Centre of band b's handle.
    juce::Point<float> dotPos (int band) const;

    // The band whose handle is under p, or -1.
    int bandAt (juce::Point<float> p) const;

    // Right button, or control on Linux, where isPopupMenu() is the right button only.
    static bool wantsMenu (const juce::ModifierKeys& mods) noexcept;

    // The band menu of band b, and what choosing `result` in it does.
    juce::PopupMenu bandMenu (int band) const;
    void menuChosen (int band, int result);
    // The menu's result handler: it holds the display by a safe pointer and
    // does nothing once the display is gone.
    std::function<void (int)> menuCallback (int band);

    // The readout of a band: number, shape, frequency, gain or slope, Q.
    static juce::String readoutText (int band, const dravo::BandParams& p);

    DravoPanel& panel;
    float bandCurve[dravo::kNumBands][kColumns] {};
    std::array<juce::String, dravo::kNumBands> bandKey;
    float spectrumPre[kColumns];
    float spectrumPost[kColumns];
    int hoverBand = -1;
    int dragBand = -1;
    juce::Point<float> dragOffset;
    double dragStartQ = 1.0;
    float dragStartY = 0.0f;
    int lastTapPos = -1;

private:
    struct Plot
    {
        float x0, y0, w, h, R;
        float xOf (double f) const;
        double freqAt (float x) const;
        float yOf (double level) const;      // response level
        float yOfAnalyzer (float v) const;   // analyzer level
        float yc() const { return y0 + h / 2.0f; }
        float half() const { return h / 2.0f - 8.0f; }
    };
    Plot plot() const;

    void updateTrace (const AnalyzerTap& tap, float* values, bool enabled, bool newData);
    void endDrag();

    juce::RangedAudioParameter* param (int band, const char* key) const;
    float value (int band, const char* key) const;
    void write (int band, const char* key, float plain) const;
    void gestureWrite (int band, const char* key, float plain) const;
    double gainScale() const;

    juce::dsp::FFT fft { 12 };
    std::vector<float> fftData;
    std::vector<float> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqDisplay)
};

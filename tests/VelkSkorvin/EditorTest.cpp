/*
 * Checks the plugin's editor at two levels. The first tests call static drawing and display
 * helpers directly and compare pixels, numbers or text. The later ones share a fixture with a
 * prepared processor: saved state goes in as a binary blob, a block of audio carries it into the
 * engine, and an editor built from the processor is then measured, rendered and clicked. Changes
 * made through the editor or a parameter need the message queue pumped before their effect is
 * visible, and a requested reset also needs another audio block.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SpectrumView.h"
#include "VelkLookAndFeel.h"

#include "AudioThread.h"
#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>

namespace
{
using velktest::childrenOf;

// Wraps XML in the binary form that JUCE processors use for saved state. The text must be well
// formed, because parseXML gives a null pointer on a parse error and the result is dereferenced at
// once.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), blob);
    return blob;
}

const juce::String kFiveNotches = "<PARAMS><NOTCHES><N f=\"440\" d=\"-12\"/><N f=\"470\" d=\"-9\"/><N f=\"1250\" d=\"-18\"/>"
                                  "<N f=\"2600\" d=\"-6\"/><N f=\"6100\" d=\"-15\"/></NOTCHES></PARAMS>";

// GoogleTest builds a new fixture for each test, so notches, parameters and reset requests never
// carry over from one test to the next.
struct SkorvinEditorTest : ::testing::Test
{
    SkorvinEditorTest()
    {
        velktest::initialiseJuce();
        velktest::prepare (proc, 48000.0, 512);
    }

    // Runs silent blocks on the calling thread, so their effects are complete on return. The size
    // equals the 512 samples given to prepare, and the buffer is cleared per pass because
    // processBlock writes its output into it.
    void runBlocks (int n)
    {
        juce::AudioBuffer<float> audio (2, 512);
        juce::MidiBuffer midi;
        for (int k = 0; k < n; ++k)
        {
            audio.clear();
            proc.processBlock (audio, midi);
        }
    }

    VelkSkorvinProcessor proc;
};
} // namespace

TEST (SkorvinBackground, SameSizeRendersTheSamePixelsOfBrushedGrey)
{
    const juce::StringArray captions { "A", "B", "C", "D", "E", "F", "G", "H" };
    velktest::initialiseJuce();
    const auto a = VelkSkorvinEditor::renderBackground (920, 540, captions, 109);
    const auto b = VelkSkorvinEditor::renderBackground (920, 540, captions, 109);
    ASSERT_EQ (a.getWidth(), 920);
    ASSERT_EQ (a.getHeight(), 540);
    bool same = true;
    for (int y = 0; y < 540 && same; ++y)
        for (int x = 0; x < 920 && same; ++x)
            same = a.getPixelAt (x, y) == b.getPixelAt (x, y);
    EXPECT_TRUE (same);

    // Light grey, red one step below green and blue three above; about 7 %
    // darker at the bottom than at the top.
    for (auto [x, y, green] : { std::tuple { 700, 6, 212 }, { 650, 200, 206 }, { 700, 525, 197 } })
    {
        const auto c = a.getPixelAt (x, y);
        // Green may stray by 12 from its nominal level, but red and blue are tied to it exactly,
        // so the texture has to shift all three channels together: a green of 206 demands red 205
        // and blue 209.
        EXPECT_NEAR (c.getGreen(), green, 12) << x << "," << y;
        EXPECT_EQ (c.getRed(), c.getGreen() - 1) << x << "," << y;
        EXPECT_EQ (c.getBlue(), c.getGreen() + 3) << x << "," << y;
        EXPECT_EQ (c.getAlpha(), 255);
    }

    // A panel narrower than 49 px has no groove; a 0-size one still renders.
    EXPECT_EQ (VelkSkorvinEditor::renderBackground (0, 0, captions, 0).getWidth(), 1);
}

TEST (SkorvinLookAndFeel, SerifFamilyInPreferredOrder)
{
    struct Case
    {
        juce::StringArray installed;
        juce::String expected;
    };
    // The order of the installed list must not matter, and matching is case-sensitive: "times" is
    // passed over in favour of "DejaVu Serif". With no known serif installed, JUCE's default serif
    // name is the result.
    for (const auto& c : { Case { { "DejaVu Serif", "Times" }, "Times" },
                           Case { { "FreeSerif", "Liberation Serif", "DejaVu Sans" }, "Liberation Serif" },
                           Case { { "times", "DejaVu Serif" }, "DejaVu Serif" },
                           Case { { "Times New Roman", "Times" }, "Times New Roman" },
                           Case { { "DejaVu Sans" }, juce::Font::getDefaultSerifFontName() } })
        EXPECT_EQ (VelkLookAndFeel::pickSerif (c.installed), c.expected) << c.installed.joinIntoString (", ");

    velktest::initialiseJuce();
    // Compares addresses, not text: both calls must return a reference to one stored string.
    EXPECT_EQ (&VelkLookAndFeel::serifName(), &VelkLookAndFeel::serifName());
}

TEST (SkorvinLookAndFeel, KnobSweepAndLiveLens)
{
    velktest::initialiseJuce();
    VelkLookAndFeel laf;
    juce::Slider slider;
    const float a0 = 1.22f * juce::MathConstants<float>::pi, a1 = 2.78f * juce::MathConstants<float>::pi;

    // On the track near the end angle: orange at 100 %, the grey track at 0 %.
    const float cx = 50.5f, cy = 56.0f, radius = 48.5f - 9.5f, a = a1 - 0.1f;
    // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y. Here the
    // point is pixel (78, 83), 0.1 rad before the end of a 4.9 rad sweep, so the value arc reaches
    // it only above roughly 98 %.
    const int px = (int) std::lround (cx + radius * std::sin (a)), py = (int) std::lround (cy - radius * std::cos (a));
    for (auto [pos, colour] : { std::pair { 1.0f, 0xffd9532bu }, { 0.0f, 0xffb9bcc0u } })
    {
        const auto image = velktest::render (101, 112, [&] (juce::Graphics& g)
                                             { laf.drawRotarySlider (g, 0, 0, 101, 112, pos, a0, a1, slider); });
        EXPECT_TRUE (velktest::colourNear (image.getPixelAt (px, py), colour, 40)) << pos;
    }
    // A knob with no room draws nothing harmful.
    velktest::render (4, 4, [&] (juce::Graphics& g) { laf.drawRotarySlider (g, 0, 0, 4, 4, 0.5f, a0, a1, slider); });

    // The LIVE lens ring: green while on, grey-green while off.
    LiveButton live ("LIVE");
    live.setBounds (0, 0, 72, 72);
    // For the 72 px button the ring radius is 0.5 * (68 - 12.24) = 27.88, which puts the sampled
    // top of the ring at (36, 8).
    const float s = 68.0f, ringRadius = 0.5f * (s - 0.18f * s);
    const int rx = 36, ry = (int) std::lround (36.0f - ringRadius);
    for (auto [on, colour] : { std::pair { true, 0xff3ddc6au }, { false, 0xff6d7b70u } })
    {
        live.setToggleState (on, juce::dontSendNotification);
        EXPECT_TRUE (velktest::colourNear (velktest::render (live).getPixelAt (rx, ry), colour, 40)) << on;
    }
}

TEST (SkorvinSpectrum, ColumnsMapBinsAndFallSlowly)
{
    // 48 kHz: bins 11.72 Hz apart; plot 800 px from 20 Hz to 20 kHz.
    const double d = 48000.0 / 4096.0;
    // The level drops by 0.01 per bin, so a value read at fractional bin p should be -0.01 * p and
    // any error in the mapping shows up as a wrong level.
    std::vector<float> bins (2049);
    for (size_t k = 0; k < bins.size(); ++k)
        bins[k] = -(float) k * 0.01f;
    // The neighbours sit near -8.5, so an average or a single interpolated read would miss this
    // peak.
    bins[853] = -3.0f;  // near 10 kHz

    const double width = 800.0;
    const auto columnAt = [width] (double f) { return (int) (width * std::log (f / 20.0) / std::log (1000.0)); };

    // 100 Hz spans less than one bin: the value at the column's centre.
    const int c100 = columnAt (100.0);
    // 100 Hz falls in column 186, which covers about 99.7 to 100.5 Hz. Its centre is bin position
    // 8.54, giving an expected level near -0.085.
    const double fLo = 20.0 * std::pow (1000.0, c100 / width), fHi = 20.0 * std::pow (1000.0, (c100 + 1) / width);
    const double p = (fLo + fHi) * 0.5 / d;
    EXPECT_NEAR (SpectrumView::columnLevel (bins, d, c100, width), -(float) p * 0.01f, 1.0e-4f);

    // 10 kHz spans several bins: their maximum.
    int c10k = columnAt (853.0 * d);
    EXPECT_FLOAT_EQ (SpectrumView::columnLevel (bins, d, c10k, width), -3.0f);

    struct Case
    {
        float shown, fresh, expected;
    };
    // A rise is taken at once, while a fall is limited to 2.5 dB per call: -20 towards -60 gives
    // -22.5, but -20 to -21 arrives in one step. The last case shows that the fall does not stop
    // at -120.
    for (const auto& c : { Case { -60.0f, -20.0f, -20.0f }, Case { -20.0f, -60.0f, -22.5f },
                           Case { -20.0f, -21.0f, -21.0f }, Case { -120.0f, -140.0f, -122.5f } })
        EXPECT_FLOAT_EQ (SpectrumView::ballistics (c.shown, c.fresh), c.expected);
}

TEST (SkorvinSpectrum, MarkerLabelsKeepTheirSpacing)
{
    // Distance counts from the last labelled marker, not the last marker: 130 is too close to 100
    // and stays bare, so 146 is measured from 100 and gets its label although 130 is only 16 away.
    EXPECT_EQ (SpectrumView::labelled ({ 100.0f, 130.0f, 146.0f, 150.0f, 200.0f }),
               (std::vector<bool> { true, false, true, false, true }));
    // The unit is chosen before rounding, so 999.6 reads "1000" and not "1.00k".
    for (auto [f, text] : { std::pair { 440.0, "440" }, { 999.6, "1000" }, { 1000.0, "1.00k" }, { 1250.0, "1.25k" } })
        EXPECT_EQ (SpectrumView::markerLabel (f), text);
}

TEST (SkorvinLamp, FlashesFor350MillisecondsFromANewCount)
{
    skorvin::FeedbackLamp lamp;
    EXPECT_FALSE (lamp.tick (0, 1000.0));
    EXPECT_TRUE (lamp.tick (3, 1000.0));   // counted before the window opened
    EXPECT_TRUE (lamp.tick (3, 1349.0));
    EXPECT_FALSE (lamp.tick (3, 1350.0));
    EXPECT_TRUE (lamp.tick (4, 1400.0));
    EXPECT_TRUE (lamp.tick (5, 1700.0));   // restarts the 350 ms
    EXPECT_TRUE (lamp.tick (5, 2000.0));
    EXPECT_FALSE (lamp.tick (5, 2050.0));
    // A drop from 5 to 0 lights the lamp too, so the trigger is a changed count and not a higher
    // one.
    EXPECT_TRUE (lamp.tick (0, 2100.0));   // after RESET
}

TEST_F (SkorvinEditorTest, LayoutAndStatusStrip)
{
    // Each temporary blob lives until the end of the full statement, so the data pointer stays
    // valid throughout the call.
    proc.setStateInformation (blobOf (kFiveNotches).getData(), (int) blobOf (kFiveNotches).getSize());
    runBlocks (1);
    ASSERT_EQ (proc.engine.publishedCount(), 5);

    // The editor is local and the processor belongs to the fixture, so the editor is destroyed
    // first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
    ASSERT_EQ (editor->getWidth(), 920);
    ASSERT_EQ (editor->getHeight(), 540);
    EXPECT_FALSE (editor->isResizable());

    const auto sliders = childrenOf<juce::Slider> (*editor);
    ASSERT_EQ (sliders.size(), 8u);
    for (size_t i = 0; i < sliders.size(); ++i)
        EXPECT_EQ (sliders[i]->getBounds(), juce::Rectangle<int> (28 + 109 * (int) i, 400, 101, 112)) << i;
    EXPECT_EQ (sliders[2]->getTextFromValue (sliders[2]->getValue()), "-18.0 dB");

    // Eight sliders, the spectrum, the live button and one text button make eleven. The indices
    // below depend on the order in which the editor adds its children.
    ASSERT_EQ (editor->getNumChildComponents(), 11);
    EXPECT_NE (dynamic_cast<SpectrumView*> (editor->getChildComponent (8)), nullptr);
    EXPECT_NE (dynamic_cast<LiveButton*> (editor->getChildComponent (9)), nullptr);
    EXPECT_EQ (editor->getChildComponent (8)->getBounds(), juce::Rectangle<int> (24, 92, 872, 252));

    // Five orange slot indicators, then grey ones.
    const auto picture = velktest::render (*editor);
    // Indicators start at x = 668 with a pitch of 11 px. The three samples hit the first, fifth
    // and sixth, at x = 672, 716 and 727.
    EXPECT_TRUE (velktest::colourNear (picture.getPixelAt (920 - 252 + 4, 370), 0xffd9532b, 8));
    EXPECT_TRUE (velktest::colourNear (picture.getPixelAt (920 - 252 + 11 * 4 + 4, 370), 0xffd9532b, 8));
    EXPECT_TRUE (velktest::colourNear (picture.getPixelAt (920 - 252 + 11 * 5 + 4, 370), 0xffb5b8bc, 8));

    // The RESET button asks the audio thread for a reset.
    auto* reset = childrenOf<juce::TextButton> (*editor).at (0);
    // triggerClick only posts a message, so the queue must run before the flag can be set. The
    // notches then stay until the next processBlock acts on the request.
    reset->triggerClick();
    velktest::dispatchMessages (20);
    EXPECT_TRUE (proc.resetRequested.load());
    runBlocks (1);
    EXPECT_EQ (proc.engine.publishedCount(), 0);
}

TEST_F (SkorvinEditorTest, LiveLampFollowsTheSwitch)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
    // Renders the editor afresh on each call, so the two readings show the state before and after
    // the switch.
    const auto lampBody = [&]
    {
        const auto picture = velktest::render (*editor);
        return picture.getPixelAt (166 - 5, 372);
    };
    const auto lit = lampBody();
    velktest::setParam (proc, "live", 0.0f);
    velktest::dispatchMessages (20);
    EXPECT_FALSE (childrenOf<LiveButton> (*editor).at (0)->getToggleState());
    const auto dark = lampBody();
    EXPECT_GT (lit.getGreen(), dark.getGreen() + 60);
}

TEST_F (SkorvinEditorTest, OpenAndCloseWhileAudioRuns)
{
    juce::Random random (4);
    double phase = 0.0;
    // The callback owns copies of the generator and phase, so no state is shared with the test
    // thread. It produces a 1500 Hz tone, 32 samples per cycle, with slight noise.
    velktest::AudioThread audio (proc, 2, 256, [random, phase] (juce::AudioBuffer<float>& buffer) mutable
    {
        for (int i = 0; i < 256; ++i, phase += 1.0)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.2f * (float) std::sin (phase * 2.0 * juce::MathConstants<double>::pi * 1500.0 / 48000.0)
                                            + 0.05f * (random.nextFloat() - 0.5f));
    }, std::chrono::microseconds (200));

    proc.setStateInformation (blobOf (kFiveNotches).getData(), (int) blobOf (kFiveNotches).getSize());
    // JUCE's glyph and image caches fill over the first cycles; then twenty
    // more cycles must leave the heap where it was.
    constexpr int kWarmUp = 20;
    size_t heapAfterWarmUp = 0;
    for (int k = 0; k < kWarmUp + 20; ++k)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (proc.createEditor());
        velktest::dispatchMessages (60);
        editor->repaint();
        velktest::render (*editor);
        // The editor is destroyed and leftover messages are handled before the heap is read;
        // otherwise a live editor would count as growth.
        editor.reset();
        velktest::dispatchMessages (5);
        if (k == kWarmUp - 1)
            heapAfterWarmUp = mallinfo2().uordblks;
    }
    // Read before the audio thread stops, so that both heap readings include it.
    const size_t heapEnd = mallinfo2().uordblks;
    audio.stop();

    EXPECT_GT (proc.engine.publishedCount(), 0);
    // Signed arithmetic matters because the heap may shrink, and an unsigned difference would wrap
    // to a huge value. The limit allows about 3 KiB per cycle.
    EXPECT_LT ((long long) heapEnd - (long long) heapAfterWarmUp, 64 * 1024);
}

#include "PluginEditor.h"
#include "TirnLookAndFeel.h"
#include "TirnPalette.h"

#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class TirnEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velktest::initialiseJuce();
        proc = std::make_unique<TirnBusProcessor>();
        editor.reset (dynamic_cast<TirnBusEditor*> (proc->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        editor.reset();
        proc.reset();
    }

    juce::Slider* knobAt (int x, int y)
    {
        for (auto* s : velktest::childrenOf<juce::Slider> (*editor))
            if (s->getBounds().getPosition() == juce::Point<int> (x, y))
                return s;
        return nullptr;
    }

    std::unique_ptr<TirnBusProcessor> proc;
    std::unique_ptr<TirnBusEditor> editor;
};
} // namespace

// The panel draws headless at 920 x 520: metal, the dark meter wells and the
// lower well's bars; the layout puts the knobs and the switch where they go.
TEST_F (TirnEditorTest, RendersThePanel)
{
    EXPECT_EQ (editor->getWidth(), 920);
    EXPECT_EQ (editor->getHeight(), 520);
    const auto image = velktest::render (*editor);
    ASSERT_EQ (image.getWidth(), 920);

    const auto metal = image.getPixelAt (300, 30);
    EXPECT_LT (std::abs (metal.getRed() - metal.getBlue()), 12);
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (45, 150), col::meterWell, 4));    // input meter, empty
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (700, 395), col::meterWell, 4));   // low band bar, empty

    ASSERT_NE (knobAt (330, 70), nullptr);
    EXPECT_EQ (knobAt (330, 70)->getName(), "big");
    for (auto [x, y] : { std::pair { 160, 150 }, { 650, 150 }, { 130, 382 }, { 250, 382 }, { 370, 382 } })
        ASSERT_NE (knobAt (x, y), nullptr) << x << "," << y;
    auto buttons = velktest::childrenOf<juce::ToggleButton> (*editor);
    ASSERT_EQ (buttons.size(), 1u);
    EXPECT_EQ (buttons[0]->getBounds(), juce::Rectangle<int> (602, 20, 112, 30));

    // Double-click returns: Amount to 100 %, the others to 0 dB.
    EXPECT_EQ (knobAt (330, 70)->getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ (knobAt (160, 150)->getDoubleClickReturnValue(), 0.0);

    juce::PNGImageFormat png;
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tirn-bus-editor.png");
    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        png.writeImageToStream (image, out);
    }
}

// Every knob's value box is the look and feel's: bold 20 px under the Amount
// knob, bold 12.5 px under the others, centred, in ink, showing its value.
TEST_F (TirnEditorTest, ValueBoxesTakeThePanelFaces)
{
    const auto knobs = velktest::childrenOf<juce::Slider> (*editor);
    ASSERT_EQ (knobs.size(), 6u);
    for (auto* knob : knobs)
    {
        const auto labels = velktest::childrenOf<juce::Label> (*knob);
        ASSERT_EQ (labels.size(), 1u);
        const auto* box = labels[0];
        const bool big = knob->getName() == "big";
        EXPECT_TRUE (box->getFont().isBold()) << knob->getTextFromValue (knob->getValue());
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), big ? 20.0f : 12.5f);
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (box->findColour (juce::Label::textColourId), col::ink);
        EXPECT_EQ (box->getText(), knob->getTextFromValue (knob->getValue()));
    }
    EXPECT_EQ (velktest::childrenOf<juce::Label> (*knobAt (330, 70))[0]->getText(), "100 %");
}

// A rise shows at once; a fall runs at 1.5 dB per tick for peaks, 0.8 for RMS
// and 0.6 for gain reductions: from 0 dB to the -48 dB floor in 32 ticks.
TEST_F (TirnEditorTest, MeterBallistics)
{
    EXPECT_EQ (editor->getShown (0), -100.0f);
    EXPECT_EQ (editor->getShown (7), 0.0f);

    proc->inPeakDb = 0.0f;
    proc->inRmsDb = -10.0f;
    proc->grLimDb = 6.0f;
    editor->timerCallback();
    EXPECT_EQ (editor->getShown (0), 0.0f);
    EXPECT_EQ (editor->getShown (1), -10.0f);
    EXPECT_EQ (editor->getShown (7), 6.0f);

    proc->inPeakDb = -100.0f;
    proc->inRmsDb = -100.0f;
    proc->grLimDb = 0.0f;
    for (int i = 0; i < 32; ++i)
        editor->timerCallback();
    EXPECT_FLOAT_EQ (editor->getShown (0), -48.0f);
    EXPECT_FLOAT_EQ (editor->getShown (1), -10.0f - 0.8f * 32.0f);
    EXPECT_EQ (editor->getShown (7), 0.0f);

    EXPECT_FLOAT_EQ (TirnBusEditor::follow (-20.0f, -30.0f, 1.5f), -21.5f);
    EXPECT_FLOAT_EQ (TirnBusEditor::follow (-20.0f, -5.0f, 1.5f), -5.0f);
}

// The peak bar turns orange above -1 dB; a band bar turns orange above 8 dB
// and is full from 12 dB.
TEST_F (TirnEditorTest, MeterColours)
{
    struct Peak
    {
        float db;
        juce::Colour colour;
    };
    for (const auto& c : { Peak { -0.5f, col::orange }, Peak { -1.0f, juce::Colour (0xfff2efe8) } })
    {
        const auto image = velktest::render (100, 300, [&] (juce::Graphics& g)
                                             { editor->drawVMeter (g, { 40.0f, 40.0f, 0.0f, 0.0f }, c.db, -60.0f, true, "IN"); });
        EXPECT_TRUE (velktest::colourNear (image.getPixelAt (57, 200), c.colour, 2)) << c.db;
    }

    struct Bar
    {
        float db;
        juce::Colour colour;
    };
    for (const auto& c : { Bar { 8.0f, col::amber }, Bar { 8.1f, col::orange }, Bar { 14.0f, col::orange } })
    {
        const auto image = velktest::render (400, 30, [&] (juce::Graphics& g)
                                             { editor->drawGrBar (g, { 0.0f, 0.0f, 382.0f, 22.0f }, c.db, "LOW", false); });
        EXPECT_TRUE (velktest::colourNear (image.getPixelAt (50, 11), c.colour, 2)) << c.db;
        const auto end = image.getPixelAt (330, 11);
        EXPECT_EQ (velktest::colourNear (end, c.colour, 2), c.db >= 12.0f) << c.db;
    }
}

// Amount segments: 0 to 19 light at 100 %, segment 20 from 102.5 %, none at
// 0 and all 40 at 200 %.
TEST (TirnLookAndFeel, AmountSegments)
{
    auto lit = [] (float percent)
    {
        int n = 0;
        for (int i = 0; i < 40; ++i)
            n += TirnLookAndFeel::segmentLit (i, percent / 200.0f) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (lit (0.0f), 0);
    EXPECT_EQ (lit (100.0f), 20);
    EXPECT_EQ (lit (102.0f), 20);
    EXPECT_EQ (lit (103.0f), 21);
    EXPECT_EQ (lit (200.0f), 40);
}

/*
 * Checks the bus compressor's meter arithmetic, its editor and its switch drawing. The arithmetic
 * is called as static functions with plain numbers, while the fixture builds a real processor and
 * takes the editor from it. A reduction written to the processor's grDb reaches the meter through
 * one timer tick, which the test calls itself. Colours are then probed in an image of the rendered
 * component. The editor must be destroyed before the processor that made it.
 */
#include "DrumloLookAndFeel.h"
#include "DrumloPalette.h"
#include "PluginEditor.h"

#include "PaintTools.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class DrumloBusEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        velktest::initialiseJuce();
        proc = std::make_unique<DrumloBusProcessor>();
        // An editor of another type casts to null, and the fatal assertion then keeps the test
        // body from running.
        editor.reset (dynamic_cast<DrumloBusEditor*> (proc->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor holds a reference to its processor, so it goes first.
        editor.reset();
        proc.reset();
    }

    const DrumloBusEditor::Knob& knob (const char* caption)
    {
        // An unknown caption throws, since a reference can't be null, and GoogleTest reports the
        // exception as a failure.
        for (const auto& k : editor->getKnobs())
            if (k->caption == caption)
                return *k;
        throw std::runtime_error (caption);
    }

    std::unique_ptr<DrumloBusProcessor> proc;
    std::unique_ptr<DrumloBusEditor> editor;
};
} // namespace

TEST (GrMeter, NeedleAngleLaw)
{
    // About 38 degrees, in radians. The cases fit half * (1 - 2 * sqrt (db / 20)) with db held to
    // 0..20: at 1.25 dB the root is 0.25, which leaves half / 2.
    const float half = 0.6632251f;
    struct Case
    {
        float db, angle;
    };
    for (const auto& c : { Case { 0.0f, half }, Case { 5.0f, 0.0f }, Case { 20.0f, -half }, Case { 30.0f, -half },
                           Case { -2.0f, half }, Case { 1.25f, half / 2.0f } })
        EXPECT_NEAR (GrMeter::angleFor (c.db), c.angle, 1e-6f) << c.db;
}

// 60 % of the way up per 25 ms tick, 18 % down.
TEST (DrumloBusEditor, NeedleBallistics)
{
    float shown = 0.0f;
    for (float expect : { 6.0f, 8.4f, 9.36f })
    {
        // From 0 towards 10: 0 + 0.6 * 10 = 6, then 6 + 0.6 * 4 = 8.4, then 8.4 + 0.6 * 1.6 =
        // 9.36.
        shown = DrumloBusEditor::follow (shown, 10.0f);
        EXPECT_NEAR (shown, expect, 1e-5f);
    }
    EXPECT_NEAR (DrumloBusEditor::follow (10.0f, 0.0f), 8.2f, 1e-5f);
}

TEST_F (DrumloBusEditorTest, PanelAndControls)
{
    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (editor->getHeight(), 330);
    ASSERT_EQ (editor->getKnobs().size(), 7u);

    // Stepped knobs have no value box; continuous knobs an editable 80 x 18 one.
    for (const char* caption : { "RATIO", "ATTACK", "RELEASE" })
        EXPECT_EQ (knob (caption).slider.getTextBoxPosition(), juce::Slider::NoTextBox) << caption;
    for (const char* caption : { "THRESHOLD", "MAKE-UP", "S/C HPF", "MIX" })
    {
        const auto& s = knob (caption).slider;
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow) << caption;
        EXPECT_EQ (s.getTextBoxWidth(), 80);
        EXPECT_EQ (s.getTextBoxHeight(), 18);
        EXPECT_FALSE (s.isTextBoxEditable() == false);
    }
    EXPECT_EQ (knob ("THRESHOLD").slider.getName(), "red");
    EXPECT_EQ (knob ("MIX").slider.getDoubleClickReturnValue(), 100.0);
    EXPECT_EQ (knob ("S/C HPF").slider.getDoubleClickReturnValue(), 0.0);

    // Default positions highlight 4, 3 and AUTO.
    EXPECT_EQ (knob ("RATIO").steps[DrumloBusEditor::selectedStep (knob ("RATIO").slider)], "4");
    EXPECT_EQ (knob ("ATTACK").steps[DrumloBusEditor::selectedStep (knob ("ATTACK").slider)], "3");
    EXPECT_EQ (knob ("RELEASE").steps[DrumloBusEditor::selectedStep (knob ("RELEASE").slider)], "AUTO");

    // The needle follows the processor's meter.
    proc->grDb = 10.0f;
    // One tick from rest covers 60 % of 10 dB, hence 6.
    editor->timerCallback();
    EXPECT_NEAR (editor->getMeter().reduction, 6.0f, 1e-5f);

    const auto image = velktest::render (*editor);
    EXPECT_TRUE (velktest::colourNear (image.getPixelAt (160, 100), col::face, 12));  // meter face, upper part
    const auto metal = image.getPixelAt (200, 300);
    EXPECT_LT (std::abs (metal.getRed() - metal.getBlue()), 12);

    juce::PNGImageFormat png;
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("drumlo-bus-comp-editor.png");
    // FileOutputStream appends to an existing file, so an old image must go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        png.writeImageToStream (image, out);
}

// A lit switch draws its red lamp; an unlit one the pale lamp.
TEST (DrumloLookAndFeel, SwitchLamp)
{
    DrumloLookAndFeel lnf;
    juce::ToggleButton button ("COMP IN");
    button.setLookAndFeel (&lnf);
    button.setSize (120, 30);
    for (bool on : { true, false })
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = velktest::render (button);
        EXPECT_TRUE (velktest::colourNear (image.getPixelAt (15, 15), on ? col::red : juce::Colour (0xffb8adab), 3)) << on;
    }
    // The button only points to lnf, so it is detached before either is destroyed.
    button.setLookAndFeel (nullptr);
}

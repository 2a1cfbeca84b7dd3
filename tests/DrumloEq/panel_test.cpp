/*
 * Draws the velk panel helpers into small off-screen images and checks the pixels that come back.
 * Each drawing case hands a lambda to render, which supplies a Graphics for the given size, and
 * then reads pixels picked to fall in one part of the drawing. The brushed metal cases also
 * inspect the juce::Image passed in by the caller, because the helper keeps its texture there
 * between paints. Blended areas are compared within a tolerance, the texture itself exactly.
 */
#include "panel/PanelHelpers.h"

#include "PaintTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace
{
using velktest::colourNear;
using velktest::render;

struct PanelHelpersTest : ::testing::Test
{
    // Constructed before each test body and destroyed after it, so images, fonts and buttons local
    // to a test are gone before JUCE shuts down.
    juce::ScopedJuceInitialiser_GUI gui;
};

} // namespace

TEST_F (PanelHelpersTest, BrushedMetalTextureMatchesItsRecipe)
{
    // A 4 x 3 panel holds an 8 x 6 texture; these pixels were worked out
    // independently from the recipe (seed 7, streaks, grain, shade).
    static constexpr juce::uint32 kExpected[6][8] = {
        { 0xffc4c7ca, 0xffc8cbcf, 0xffc7cace, 0xffcacdd1, 0xffcacdd1, 0xffc6c9cd, 0xffc5c8cc, 0xffc2c4c8 },
        { 0xffc3c6ca, 0xffc8cbcf, 0xffc8cace, 0xffc6c8cc, 0xffc8cbcf, 0xffc5c8cc, 0xffc7cace, 0xffc4c7cb },
        { 0xffc2c5c9, 0xffc9ccd0, 0xffc8cbcf, 0xffcccfd3, 0xffcbced2, 0xffc6c9cd, 0xffc9ccd0, 0xffc5c8cc },
        { 0xffc0c3c7, 0xffc5c8cc, 0xffc6c9cd, 0xffc7cace, 0xffcbced2, 0xffc7cace, 0xffc5c8cc, 0xffc7cace },
        { 0xffc2c5c9, 0xffc0c3c7, 0xffc4c7cb, 0xffc3c6ca, 0xffc8cbce, 0xffc8cbcf, 0xffc2c5c9, 0xffbfc2c6 },
        { 0xffb8bbbe, 0xffbdc0c3, 0xffbec0c4, 0xffc2c4c8, 0xffbec1c5, 0xffbec1c4, 0xffc1c4c7, 0xffbcbfc3 },
    };
    juce::Image background;
    render (4, 3, [&] (juce::Graphics& g) { velk::drawBrushedMetal (g, background, 4, 3); });
    ASSERT_EQ (background.getWidth(), 8);
    ASSERT_EQ (background.getHeight(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ (background.getPixelAt (x, y).getARGB(), kExpected[y][x]) << x << ", " << y;
}

TEST_F (PanelHelpersTest, BackgroundIsCachedPerSizeAndIdenticalAcrossComponents)
{
    juce::Image a, b;
    auto paint = [] (juce::Image& bg, int w, int h)
    { render (w, h, [&] (juce::Graphics& g) { velk::drawBrushedMetal (g, bg, w, h); }); };

    paint (a, 120, 80);
    // The address of the pixel store serves as the identity of the image. The pointer owns
    // nothing; a keeps the store alive while it is compared.
    const auto* firstPixels = a.getPixelData();
    paint (a, 120, 80);
    EXPECT_EQ (a.getPixelData(), firstPixels) << "same size: the cached image is reused";

    // A second image starts empty and gets a texture of its own while a still holds the first.
    // Equal contents then show that the recipe does not vary with the instance.
    paint (b, 120, 80);
    EXPECT_NE (b.getPixelData(), firstPixels);
    juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    bool identical = true;
    // Rows are compared one at a time over width times pixel stride, since a line may end in
    // padding bytes whose content means nothing.
    for (int y = 0; y < a.getHeight() && identical; ++y)
        identical = std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) == 0;
    EXPECT_TRUE (identical);

    paint (a, 130, 80);
    EXPECT_EQ (a.getWidth(), 260);
    EXPECT_EQ (a.getHeight(), 160);
}

TEST_F (PanelHelpersTest, BackgroundHasOpaqueTextureHighlightAndOutline)
{
    juce::Image background;
    const auto img = render (200, 120, [&] (juce::Graphics& g) { velk::drawBrushedMetal (g, background, 200, 120); });

    for (int y = 0; y < background.getHeight(); ++y)
        for (int x = 0; x < background.getWidth(); ++x)
            ASSERT_EQ (background.getPixelAt (x, y).getAlpha(), 255);

    const auto inner = img.getPixelAt (100, 50);
    EXPECT_NEAR (inner.getRed(), 0xc9, 8);
    // Top edge: highlight at 0xb2 then the outline's black at 0x38 over the texture.
    const float top = (inner.getRed() * (1 - 0xb2 / 255.0f) + 0xf4 * (0xb2 / 255.0f)) * (1 - 0x38 / 255.0f);
    // With a red of 201 inside, the highlight lifts it to about 231 and the outline brings it down
    // to about 180.
    EXPECT_NEAR (img.getPixelAt (100, 0).getRed(), top, 6);
    // Sides: the outline alone, against the texture just inside it.
    auto outlined = [&] (int x, int y) { return img.getPixelAt (x, y).getRed() * (1 - 0x38 / 255.0f); };
    // Each edge is measured against the texture two pixels further in, clear of the outline, so
    // the vertical shading hardly enters the comparison.
    EXPECT_NEAR (img.getPixelAt (0, 50).getRed(), outlined (2, 50), 6);
    EXPECT_NEAR (img.getPixelAt (199, 50).getRed(), outlined (197, 50), 6);
    EXPECT_NEAR (img.getPixelAt (100, 119).getRed(), outlined (100, 117), 6);
    EXPECT_GT (img.getPixelAt (100, 10).getRed(), img.getPixelAt (100, 110).getRed()) << "top brighter than bottom";
}

TEST_F (PanelHelpersTest, ScrewHeadShadowAndSlot)
{
    const auto img = render (40, 40, [] (juce::Graphics& g) { velk::drawScrew (g, 16.0f, 16.0f, 6.0f); });
    EXPECT_TRUE (colourNear (img.getPixelAt (13, 13), 0xffd8dadc, 8)) << "upper left of the head";
    EXPECT_TRUE (colourNear (img.getPixelAt (18, 18), 0xffaeb2b8, 8)) << "lower right of the head";
    EXPECT_TRUE (colourNear (img.getPixelAt (16, 15), 0xff4a4e54, 40)) << "slot through the centre";
    EXPECT_NEAR (img.getPixelAt (16, 22).getAlpha(), 0x40, 6) << "shadow below the head";
    EXPECT_EQ (img.getPixelAt (8, 16).getAlpha(), 0) << "left of the head";
    EXPECT_EQ (img.getPixelAt (24, 24).getAlpha(), 0) << "beyond the shadow";

    // Radius 7 about x = 16 reaches 9, radius 6 only 10, so pixel 9 tells the two sizes apart.
    // This call also covers the overload that takes a Point.
    const auto big = render (40, 40, [] (juce::Graphics& g) { velk::drawScrew (g, juce::Point<float> (16.0f, 16.0f), 7.0f); });
    EXPECT_GT (big.getPixelAt (9, 16).getAlpha(), 0) << "a 14 px head reaches x = 9";
    EXPECT_EQ (img.getPixelAt (9, 16).getAlpha(), 0);
}

TEST_F (PanelHelpersTest, PanelFontIsBoldAtHeight)
{
    const auto f = velk::panelFont (10.5f);
    EXPECT_TRUE (f.isBold());
    EXPECT_FLOAT_EQ (f.getHeight(), 10.5f);
    // Only the order of the widths is checked, so the result does not hang on the metrics of the
    // installed typeface.
    EXPECT_GT (velk::textWidth (f, "DRUMLO EQ"), velk::textWidth (f, "EQ"));
}

TEST_F (PanelHelpersTest, LedSwitchLookPlacesLedAndGlow)
{
    // 140 x 26 button: pill (2, 2, 136, 22), LED 7.48 px wide from y = 9.26.
    const juce::Colour lamp (0xff1fa855);
    const velk::LedSwitchLook narrow { juce::Colour (0xff204060), velk::metal::ink, velk::metal::inkSoft,
                                       1.3f, 5.0f, 3.0f, 0.75f, 10.5f };
    // Moving ledLeft from 5 to 14 shifts the LED by 9 px, from 12.26 to 21.26. The glow starts its
    // own width further left: 12.26 - 3 = 9.26 and 21.26 - 8 = 13.26. Pixels 10 and 15 lie on
    // different sides of these edges.
    auto wide = narrow;
    wide.ledLeft = 14.0f;
    wide.glow = 8.0f;
    wide.labelLeft = 1.5f;

    juce::ToggleButton b ("AB");
    b.setSize (140, 26);
    auto draw = [&] (const velk::LedSwitchLook& look)
    { return render (140, 26, [&] (juce::Graphics& g) { velk::drawLedSwitch (g, b, lamp, "AB", false, look); }); };

    const auto off = draw (narrow);
    EXPECT_TRUE (colourNear (off.getPixelAt (15, 12), 0xffb3b8be, 2)) << "unlit LED";
    EXPECT_TRUE (colourNear (off.getPixelAt (130, 6), 0xff204060, 2)) << "unlit body";

    b.setToggleState (true, juce::dontSendNotification);
    // Taken from the helper itself: the check is that the body uses this fill, not which colour it
    // is.
    const auto onFill = velk::ledSwitchOnFill (narrow.body, lamp).getARGB();
    const auto n = draw (narrow);
    const auto w = draw (wide);
    EXPECT_TRUE (colourNear (n.getPixelAt (130, 6), onFill, 2)) << "lit body";
    EXPECT_TRUE (colourNear (n.getPixelAt (15, 12), lamp.getARGB(), 2)) << "LED from x = 12.26";
    EXPECT_TRUE (colourNear (w.getPixelAt (24, 12), lamp.getARGB(), 2)) << "LED from x = 21.26";
    EXPECT_NE (n.getPixelAt (10, 12), w.getPixelAt (10, 12)) << "glow from x = 9.26, not 13.26";
    EXPECT_TRUE (colourNear (w.getPixelAt (10, 12), onFill, 2)) << "left of the wide glow";
    EXPECT_NE (w.getPixelAt (15, 12), w.getPixelAt (130, 6)) << "inside the wide glow, from x = 13.26";
    EXPECT_NE (w.getPixelAt (15, 12), n.getPixelAt (15, 12)) << "glow, not the LED";
}

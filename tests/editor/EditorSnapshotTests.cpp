/*
 * Compares the whole editor, in both skins, with the reference images in the docs folder. One
 * harness is painted dark, switched and painted light; both pictures go to the snapshot folder,
 * and replace the references first if the update variable is set. The comparison runs in either
 * case.
 */
#include "EditorHarness.h"

#include <cstdlib>

namespace
{
using tarnqv::test::EditorHarness;

// The editor at 1000 x 600 with the default parameters, the processor prepared at 48000 Hz with
// 512-sample blocks, in the dark skin and, after one click of the skin switch, in the light one.
std::pair<juce::Image, juce::Image> paintBothSkins()
{
    EditorHarness harness;
    // The dark picture must come first, since the click below changes the skin of the same editor.
    auto dark = harness.snapshot();
    tarnqv::test::click (harness.button ("theme"));
    auto light = harness.snapshot();
    return { dark, light };
}

// Font rasterisation may differ slightly between builds; anything beyond this is a change.
constexpr int perChannelTolerance = 16;

::testing::AssertionResult matchesReference (const juce::Image& painted, const juce::File& reference)
{
    const auto expected = juce::ImageFileFormat::loadFrom (reference);
    if (! expected.isValid())
        return ::testing::AssertionFailure() << "cannot read " << reference.getFullPathName();
    // Sizes must agree before the loop, which uses the painted image's coordinates to read the
    // reference.
    if (expected.getBounds() != painted.getBounds())
        return ::testing::AssertionFailure() << reference.getFileName() << " is " << expected.getWidth() << " x "
                                             << expected.getHeight();

    int worst = 0, differing = 0;
    juce::Point<int> worstAt;
    for (int y = 0; y < painted.getHeight(); ++y)
    {
        for (int x = 0; x < painted.getWidth(); ++x)
        {
            const int distance = tarnqv::test::channelDistance (painted.getPixelAt (x, y), expected.getPixelAt (x, y));
            if (distance > perChannelTolerance)
                ++differing;
            // The worst pixel is tracked apart from the count. A distance of 16 is still accepted
            // and 17 counts as different; of equally bad pixels the first in row order is
            // reported.
            if (distance > worst)
            {
                worst = distance;
                worstAt = { x, y };
            }
        }
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << reference.getFileName() << ": " << differing
                                         << " pixels differ, worst by " << worst << " at (" << worstAt.x << ", "
                                         << worstAt.y << "); regenerate with BRIMOLUSK_UPDATE_SNAPSHOTS=1 if intended";
}

TEST (EditorSnapshot, BothSkinsMatchTheImagesInTheDocs)
{
    const auto [dark, light] = paintBothSkins();
    ASSERT_EQ (dark.getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));

    // Written before any comparison, so a failing run leaves its pictures behind for a look.
    const auto written = tarnqv::test::snapshotFolder();
    EXPECT_TRUE (tarnqv::test::writePng (dark, written.getChildFile ("editor-dark.png")));
    EXPECT_TRUE (tarnqv::test::writePng (light, written.getChildFile ("editor-light.png")));

    const juce::File docs (BRIMOLUSK_DOCS_DIR);
    // Only the presence of the variable counts, so even a value of 0 rewrites the references.
    if (std::getenv ("BRIMOLUSK_UPDATE_SNAPSHOTS") != nullptr)
    {
        ASSERT_TRUE (tarnqv::test::writePng (dark, docs.getChildFile ("editor-dark.png")));
        ASSERT_TRUE (tarnqv::test::writePng (light, docs.getChildFile ("editor-light.png")));
    }

    // After an update this reads back the files just written, which checks that they can be
    // loaded.
    EXPECT_TRUE (matchesReference (dark, docs.getChildFile ("editor-dark.png")));
    EXPECT_TRUE (matchesReference (light, docs.getChildFile ("editor-light.png")));
}
} // namespace

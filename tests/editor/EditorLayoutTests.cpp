// The layout table. It runs twice: in editor_tests, and in editor_layout_fma_tests, which
// compiles the layout for a CPU with fused multiply-add and lets the compiler contract every
// a * b + c it may, as the layout's own compile options must still keep it from doing.

#include "EditorHarness.h"

namespace
{
using tarnqv::test::EditorHarness;

const char* const controlIds[] = { "electricDi", "uniA", "uniB", "wetOnly", "bypass", "intensity",
                                   "timing", "width", "sideLevel", "wide", "variation", "theme" };

TEST (EditorLayout, PlacesEveryControlAtItsDesignBounds)
{
    EditorHarness harness;
    const juce::Rectangle<int> expected[] = { { 52, 184, 151, 48 }, { 52, 244, 151, 48 }, { 52, 304, 151, 48 },
                                              { 52, 364, 72, 30 },  { 131, 364, 72, 30 }, { 232, 190, 161, 198 },
                                              { 417, 190, 161, 198 }, { 602, 190, 161, 198 }, { 790, 190, 160, 198 },
                                              { 790, 464, 58, 30 }, { 855, 464, 95, 30 },  { 60, 70, 64, 24 } };
    for (size_t i = 0; i < std::size (controlIds); ++i)
        EXPECT_EQ (harness.boundsOf (controlIds[i]), expected[i]) << controlIds[i];
}

TEST (EditorLayout, ScalesUniformlyRoundingEachValueByItself)
{
    struct Case { int width, height; const char* id; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { 750, 450, "electricDi", { 39, 138, 113, 36 } },
        { 750, 450, "intensity", { 174, 143, 121, 149 } },
        { 750, 450, "sideLevel", { 593, 143, 120, 149 } },
        { 750, 450, "theme", { 45, 53, 48, 18 } },
        { 1500, 900, "timing", { 626, 285, 242, 297 } },
        { 1500, 900, "intensity", { 348, 285, 242, 297 } },
        { 1500, 900, "sideLevel", { 1185, 285, 240, 297 } },
        { 500, 300, "electricDi", { 26, 92, 76, 24 } },
        { 1200, 600, "electricDi", { 152, 184, 151, 48 } },
        { 1000, 700, "electricDi", { 52, 234, 151, 48 } },
        // 70 x 0.85 is 59.5 only once the product is rounded before the offset is added.
        { 850, 510, "theme", { 51, 60, 54, 20 } },
        { 850, 510, "electricDi", { 44, 156, 128, 41 } },
        { 850, 510, "sideLevel", { 672, 162, 136, 168 } },
        { 1050, 630, "intensity", { 244, 199, 169, 208 } },
    };

    EditorHarness harness;
    harness.editor->stopTimer();
    for (const auto& c : cases)
    {
        harness.editor->setSize (c.width, c.height);
        EXPECT_EQ (harness.boundsOf (c.id), c.bounds) << c.id << " at " << c.width << " x " << c.height;
    }

    harness.editor->setSize (0, 0);
    for (const auto* id : controlIds)
        EXPECT_EQ (harness.boundsOf (id), juce::Rectangle<int>()) << id;
}
} // namespace

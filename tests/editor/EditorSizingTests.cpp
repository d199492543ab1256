/*
 * Drives the editor's refresh by hand and checks how it settles its window rules. Without ARA, the
 * twentieth refresh adds a corner resizer, size limits and a fixed ratio; once a binding is seen,
 * those rules go for good and each layout pass while bound gives the parent window the editor's
 * size. The tests stop the timer first, because they count refreshes exactly and the constructor's
 * own call is already one of them. The last test checks that one refresh carries parameter changes
 * to the buttons and the side-level knob.
 */
#include "EditorHarness.h"

#include "editor/Palette.h"

namespace
{
namespace palette = tarnqv::ui::palette;
using tarnqv::test::EditorHarness;

TEST (EditorSizing, BecomesAPluginWindowOnTheTwentiethRefreshWithoutAra)
{
    EditorHarness harness;
    auto& editor = *harness.editor;
    editor.stopTimer(); // the test drives the refresh; the constructor's own call was the first

    // Before the decision: resizable by the host, no corner resizer, no limits, no fixed ratio.
    const auto unconstrained = [&editor]
    {
        const auto* c = editor.getConstrainer();
        // Either no constrainer or one without effect passes; an aspect ratio of 0 means that none
        // is fixed.
        return c == nullptr || (c->getMinimumWidth() == 0 && c->getMaximumWidth() > 100000 && c->getFixedAspectRatio() == 0.0);
    };
    // Eighteen calls, which with the constructor's make nineteen: one short of the decision.
    for (int refresh = 2; refresh <= 19; ++refresh)
    {
        editor.timerCallback();
        ASSERT_EQ (editor.resizableCorner, nullptr) << "refresh " << refresh;
        ASSERT_TRUE (unconstrained()) << "refresh " << refresh;
    }
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));

    editor.timerCallback(); // the 20th
    ASSERT_NE (editor.resizableCorner, nullptr);
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are 0.75 and 1.5 times the 1000 x 600 design size, so both corners of the range
    // keep the 5:3 ratio.
    EXPECT_EQ (constrainer->getMinimumWidth(), 750);
    EXPECT_EQ (constrainer->getMinimumHeight(), 450);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1500);
    EXPECT_EQ (constrainer->getMaximumHeight(), 900);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1000.0 / 600.0);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1000, 600));

    // Too large in both directions and of another shape; the result is the maximum, which is
    // itself 5:3.
    editor.setBoundsConstrained ({ 0, 0, 2000, 1000 });
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1500, 900));
    // The layout scale is now 1.5: y 285 and height 297 are 190 and 198 in design units.
    EXPECT_EQ (harness.boundsOf ("timing"), juce::Rectangle<int> (626, 285, 242, 297));

    // Further refreshes must not decide again, so the constrainer stays the same object.
    for (int i = 0; i < 30; ++i)
        editor.timerCallback();
    EXPECT_EQ (editor.getConstrainer(), constrainer);
}

TEST (EditorSizing, BoundToAraDropsTheLimitsForGoodAndPushesItsSizeToTheHostWindow)
{
    EditorHarness harness (false);
    harness.openEditorWithStandInAra();
    auto& editor = *harness.editor;
    editor.stopTimer();
    // The constructor's refresh and these nineteen reach the twentieth, so the plug-in window
    // rules are in place before the binding arrives.
    for (int i = 0; i < 19; ++i)
        editor.timerCallback();
    ASSERT_NE (editor.getConstrainer(), nullptr);

    juce::Component hostWindow;
    hostWindow.setSize (800, 480);
    hostWindow.addAndMakeVisible (editor);

    harness.boundToAra = true;
    // A late binding overrides the decision already made, in a single refresh.
    editor.timerCallback();
    EXPECT_EQ (editor.getConstrainer(), nullptr);
    EXPECT_EQ (editor.resizableCorner, nullptr);
    EXPECT_TRUE (editor.isResizable());
    EXPECT_EQ (harness.araSyncs, 1);
    EXPECT_EQ (hostWindow.getBounds().getWidth(), 1000) << "the layout pass of the decision pushes the size";
    EXPECT_EQ (hostWindow.getHeight(), 600);

    // Every layout pass while bound keeps the host window at the editor's size.
    editor.setSize (640, 480);
    EXPECT_EQ (hostWindow.getWidth(), 640);
    EXPECT_EQ (hostWindow.getHeight(), 480);
    // The scale is min (640 / 1000, 480 / 600) = 0.64. The picture is 384 pixels high with
    // 48-pixel margins above and below, so y 166 is 48 + 118, about 184 in design units.
    EXPECT_EQ (harness.boundsOf ("electricDi"), juce::Rectangle<int> (33, 166, 97, 31));

    editor.timerCallback();
    editor.timerCallback();
    EXPECT_EQ (harness.araSyncs, 3) << "the parameters are synchronised on every refresh while bound";

    // Losing the binding never brings the plug-in window rules back, and the pushes stop.
    harness.boundToAra = false;
    // Twice the twenty refreshes of the decision, so a count that started again would be noticed.
    for (int i = 0; i < 40; ++i)
        editor.timerCallback();
    EXPECT_EQ (editor.getConstrainer(), nullptr);
    EXPECT_EQ (editor.resizableCorner, nullptr);
    EXPECT_EQ (harness.araSyncs, 3);
    editor.setSize (700, 420);
    // The editor is 700 wide now, but the parent keeps the last size pushed to it.
    EXPECT_EQ (hostWindow.getWidth(), 640);

    // The harness owns the editor, so it is detached before the local window goes away.
    hostWindow.removeChildComponent (&editor);
}

TEST (EditorSizing, AnEditorOpenedWhileBoundDecidesAraAtOnceAndShowsIt)
{
    EditorHarness harness (false);
    // Set before the editor opens, because its constructor already refreshes and must see the
    // binding.
    harness.boundToAra = true;
    harness.openEditorWithStandInAra();
    auto& editor = *harness.editor;
    editor.stopTimer();

    EXPECT_EQ (harness.araSyncs, 1) << "the constructor's refresh";
    EXPECT_EQ (editor.getConstrainer(), nullptr);
    for (int i = 0; i < 25; ++i)
        editor.timerCallback();
    EXPECT_EQ (editor.resizableCorner, nullptr);
    EXPECT_EQ (editor.getConstrainer(), nullptr);

    // The latency pill reads "ARA" with the positive dot.
    EXPECT_TRUE (tarnqv::test::pixelMatches (harness.snapshot(), 881, 38, palette::positive.dark));
}

TEST (EditorRefresh, FollowsTheParametersWithinOneRefresh)
{
    EditorHarness harness;
    auto& editor = *harness.editor;
    editor.stopTimer();

    // One character per button, in the order electricDi, uniA, uniB, so a comparison also catches
    // two buttons lit at once.
    auto lit = [&]
    {
        return juce::String (harness.button ("electricDi").getToggleState() ? "E" : "-")
             + (harness.button ("uniA").getToggleState() ? "A" : "-")
             + (harness.button ("uniB").getToggleState() ? "B" : "-");
    };
    EXPECT_EQ (lit(), "E--");
    EXPECT_EQ (harness.button ("variation").getButtonText(), "DEFAULT");

    struct Case { float mode, renderer; const char* lit; };
    // The renderer chooses between A and B in mode 1 only; mode 0 lights electricDi even with the
    // renderer at 1.
    for (auto c : { Case { 1.0f, 1.0f, "--B" }, Case { 1.0f, 0.0f, "-A-" }, Case { 0.0f, 1.0f, "E--" } })
    {
        harness.setParameter ("mode", c.mode);
        harness.setParameter ("vocal_renderer", c.renderer);
        editor.timerCallback();
        EXPECT_EQ (lit(), c.lit) << c.mode << ", " << c.renderer;
    }

    harness.setParameter ("variation", 4.0f);
    editor.timerCallback();
    EXPECT_EQ (harness.button ("variation").getButtonText(), "VAR 4");

    auto& sideLevel = harness.knob ("sideLevel");
    EXPECT_FALSE (sideLevel.isEnabled());
    // Components store their opacity in 8 bits, so 0.3 comes back as 76 / 255 or 77 / 255; the
    // margin admits both.
    EXPECT_NEAR (sideLevel.getAlpha(), 0.3f, 0.003f);
    harness.setParameter ("wide", 1.0f);
    editor.timerCallback();
    EXPECT_TRUE (sideLevel.isEnabled());
    EXPECT_EQ (sideLevel.getAlpha(), 1.0f);
    // Switching back must dim and disable the knob again, not just enable it once.
    harness.setParameter ("wide", 0.0f);
    editor.timerCallback();
    EXPECT_FALSE (sideLevel.isEnabled());
    EXPECT_NEAR (sideLevel.getAlpha(), 0.3f, 0.003f);
}
} // namespace

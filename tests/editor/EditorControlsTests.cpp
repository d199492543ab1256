/*
 * Drives the editor as a user or a host would and checks both the parameter values that result and
 * the ordered events a host sees. Most tests build an EditorHarness, start a ParameterRecorder
 * just before the action, then click, drag or call a menu handler and compare the recording with a
 * list built by gesture(). Where a control depends on the editor's periodic refresh, the test
 * calls timerCallback() itself instead of waiting for the timer. Parameters are read in plain
 * units while events carry normalised values, so variation 3 on its 0 to 6 scale is recorded as
 * 0.5000.
 */
#include "EditorHarness.h"

#include "editor/Palette.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using tarnqv::test::click;
using tarnqv::test::EditorHarness;
using tarnqv::test::ParameterRecorder;
using Events = std::vector<std::string>;

// One gesture as the host sees it: begin, the normalised value, end.
Events gesture (const std::string& id, const std::string& value)
{
    // The value is compared as text, so it must have the four decimals that ParameterRecorder
    // writes: "1.0000", not "1".
    return { "begin " + id, "set " + id + " " + value, "end " + id };
}

// Takes the left list by value so the second gesture is appended to a copy; the order of the
// operands is the order the host must see.
Events operator+ (Events a, const Events& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// The cases share one harness and run in order, each from the state the previous one left. The
// first starts with the renderer at 1, so "uniA" has to bring it to 0 before it raises the mode;
// "electricDi" then writes the mode alone and leaves the renderer as it is. The repeated "uniB"
// shows that a click sends both gestures again even when neither value changes.
TEST (EditorModeButtons, WriteTheRendererBeforeTheModeEachInItsOwnGesture)
{
    EditorHarness harness;
    harness.setParameter ("vocal_renderer", 1.0f); // "UNI B", while the mode is "ELECTRIC DI"

    struct Case { const char* button; Events events; float mode, renderer; };
    const Case cases[] = {
        { "uniA", gesture ("vocal_renderer", "0.0000") + gesture ("mode", "1.0000"), 1.0f, 0.0f },
        { "electricDi", gesture ("mode", "0.0000"), 0.0f, 0.0f },
        { "uniB", gesture ("vocal_renderer", "1.0000") + gesture ("mode", "1.0000"), 1.0f, 1.0f },
        { "uniB", gesture ("vocal_renderer", "1.0000") + gesture ("mode", "1.0000"), 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        // A new recorder for each case starts with an empty list, so events of earlier clicks
        // cannot leak into the comparison.
        ParameterRecorder recorder (harness.processor);
        click (harness.button (c.button));
        EXPECT_EQ (recorder.events, c.events) << c.button;
        EXPECT_EQ (harness.parameter ("mode"), c.mode) << c.button;
        EXPECT_EQ (harness.parameter ("vocal_renderer"), c.renderer) << c.button;
    }

    // A mode button never toggles itself; the refresh lights the one the parameters name.
    harness.editor->timerCallback();
    EXPECT_TRUE (harness.button ("uniB").getToggleState());
    EXPECT_FALSE (harness.button ("uniA").getToggleState());
    EXPECT_FALSE (harness.button ("electricDi").getToggleState());
}

// The variation has seven values, 0 to 6, so VAR 1 is recorded as 1 / 6 = 0.1667. Starting from 0,
// switching wide on must add that second gesture; starting from 3, a variation is already selected
// and only wide is written.
TEST (EditorWideToggle, TurningItOnWithDefaultSelectsVar1InASecondGesture)
{
    struct Case { float variationBefore; Events events; float variationAfter; };
    const Case cases[] = {
        { 0.0f, gesture ("wide", "1.0000") + gesture ("variation", "0.1667"), 1.0f },
        { 3.0f, gesture ("wide", "1.0000"), 3.0f },
    };
    for (const auto& c : cases)
    {
        // Each case needs its own harness, because the click leaves wide on and the next case must
        // start with it off.
        EditorHarness harness;
        harness.setParameter ("variation", c.variationBefore);
        {
            ParameterRecorder recorder (harness.processor);
            click (harness.button ("wide"));
            EXPECT_EQ (recorder.events, c.events) << c.variationBefore;
        }
        EXPECT_EQ (harness.parameter ("wide"), 1.0f);
        EXPECT_EQ (harness.parameter ("variation"), c.variationAfter);

        // Turning it off changes nothing else.
        ParameterRecorder recorder (harness.processor);
        // The second click switches wide off; a variation that was moved from 0 to 1 stays at 1
        // and does not return to 0.
        click (harness.button ("wide"));
        EXPECT_EQ (recorder.events, gesture ("wide", "0.0000"));
        EXPECT_EQ (harness.parameter ("variation"), c.variationAfter);
    }
}

TEST (EditorWideToggle, FollowsTheHostAndAnOpeningEditorWithTheSameRule)
{
    {
        EditorHarness harness;
        ParameterRecorder recorder (harness.processor);
        // No message is pumped and no refresh is run before the checks, so the button and the
        // variation must follow the host's write within the call itself.
        harness.setParameter ("wide", 1.0f);
        EXPECT_TRUE (harness.button ("wide").getToggleState());
        // The host's own change reaches the editor before the host's listeners hear of it, so
        // only the editor's write is checked here: one gesture of its own.
        auto events = recorder.events;
        // Drops the host's own event wherever it landed in the list, which leaves the editor's
        // gesture in its original order.
        events.erase (std::remove (events.begin(), events.end(), "set wide 1.0000"), events.end());
        EXPECT_EQ (events, gesture ("variation", "0.1667"));
        EXPECT_EQ (harness.parameter ("variation"), 1.0f);

        // The host may still choose "DEFAULT" while wide is on: nothing moves it back.
        harness.setParameter ("variation", 0.0f);
        // Runs a refresh on purpose: the rule applies when wide turns on or an editor opens, and
        // must not be applied again by the periodic update.
        harness.editor->timerCallback();
        EXPECT_EQ (harness.parameter ("variation"), 0.0f);
    }
    {
        // No editor: nothing changes until one opens.
        EditorHarness harness (false);
        harness.setParameter ("wide", 1.0f);
        EXPECT_EQ (harness.parameter ("variation"), 0.0f);
        // Opening is enough to apply the rule: the value and the caption are checked without a
        // refresh in between.
        harness.openEditor();
        EXPECT_EQ (harness.parameter ("variation"), 1.0f);
        EXPECT_EQ (harness.button ("variation").getButtonText(), "VAR 1");
    }
}

// A comparable copy of the menu item fields that matter here. It owns its text, so a list of these
// stays valid after the menu it was read from is destroyed.
struct MenuItemSeen
{
    int id;
    std::string text;
    bool enabled, ticked, separator;

    // EXPECT_EQ on two vectors of items compares them through this operator, so a field left out
    // here would go unchecked.
    bool operator== (const MenuItemSeen& o) const
    {
        return id == o.id && text == o.text && enabled == o.enabled && ticked == o.ticked && separator == o.separator;
    }
};

std::vector<MenuItemSeen> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItemSeen> items;
    // The iterator starts before the first item, so next() has to succeed before getItem() may be
    // called; an empty menu gives an empty list.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text.toStdString(), item.isEnabled, item.isTicked, item.isSeparator });
    }
    return items;
}

TEST (EditorVariationMenu, ListsDefaultAndSixVariationsWithDefaultDisabledWhileWide)
{
    EditorHarness harness;
    // Builds the whole menu for a given state. Item ids are the variation index plus one, because
    // a popup menu reports 0 when it is dismissed: DEFAULT is 1 and VAR 5 is 6. The separator
    // carries id 0 and counts as enabled.
    const auto expected = [] (bool defaultEnabled, int ticked)
    {
        std::vector<MenuItemSeen> items { { 1, "DEFAULT", defaultEnabled, ticked == 0, false }, { 0, "", true, false, true } };
        for (int k = 1; k <= 6; ++k)
            items.push_back ({ k + 1, "VAR " + std::to_string (k), true, ticked == k, false });
        return items;
    };

    EXPECT_EQ (itemsOf (harness.editor->createVariationMenu()), expected (true, 0));

    harness.setParameter ("variation", 5.0f);
    EXPECT_EQ (itemsOf (harness.editor->createVariationMenu()), expected (true, 5));

    // The order matters. Wide is switched on while variation 5 is selected, so the editor leaves
    // the variation alone; with DEFAULT selected first, switching wide on would move it to VAR 1
    // and the disabled but ticked state would not be reached.
    harness.setParameter ("wide", 1.0f);
    harness.setParameter ("variation", 0.0f);
    EXPECT_EQ (itemsOf (harness.editor->createVariationMenu()), expected (false, 0)) << "greyed out and ticked";
}

// A result becomes the index one below it: 4 gives variation 3, recorded as 3 / 6 = 0.5000, and 7
// gives the last one, 6. Results 0, 8 and -1 lie outside the ids 1 to 7, so they must write
// nothing and the 3 from the first case stays.
TEST (EditorVariationMenu, AResultWritesTheChoiceUnlessDismissedOrTheEditorHasGone)
{
    EditorHarness harness;
    auto handler = harness.editor->makeVariationChosenHandler();

    struct Case { int result; Events events; float variation; };
    const Case cases[] = {
        { 4, gesture ("variation", "0.5000"), 3.0f },
        { 0, {}, 3.0f },
        { 8, {}, 3.0f },
        { -1, {}, 3.0f },
        { 1, gesture ("variation", "0.0000"), 0.0f },
        { 7, gesture ("variation", "1.0000"), 6.0f },
    };
    for (const auto& c : cases)
    {
        ParameterRecorder recorder (harness.processor);
        handler (c.result);
        EXPECT_EQ (recorder.events, c.events) << c.result;
        EXPECT_EQ (harness.parameter ("variation"), c.variation) << c.result;
    }

    // The handler outlives the editor it came from, as when a menu is answered after the window
    // has closed. Result 3 would otherwise select variation 2; now it must neither touch the
    // destroyed editor nor write the parameter.
    harness.closeEditor();
    ParameterRecorder recorder (harness.processor);
    handler (3);
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_EQ (harness.parameter ("variation"), 6.0f);
}

// A mouse event on a component, as the framework delivers it.
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downAt,
                             juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The target is both the receiving and the originating component, so the positions are in its
    // own coordinates. The event counts as dragged exactly when its position differs from where
    // the button went down.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, downAt, now, clicks, position != downAt };
}

// Sends press, one move over the full distance, and release. The slider measures the drag from the
// press position, so all three events must carry the same start point; the release has no button
// held any more.
void drag (juce::Slider& knob, float dx, float dy)
{
    const juce::Point<float> start (80.0f, 100.0f);
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    knob.mouseDown (mouseEvent (knob, start, start, mods));
    knob.mouseDrag (mouseEvent (knob, start + juce::Point<float> (dx, dy), start, mods));
    knob.mouseUp (mouseEvent (knob, start + juce::Point<float> (dx, dy), start, juce::ModifierKeys()));
}

// In this slider style, movement to the right and movement upwards add up, and 260 pixels cover
// the range. For timing, 130 right and 130 up make 260, which takes -100 to 100. For sideLevel, 26
// up is a tenth of the range, so 50 becomes 60.
TEST (EditorKnobs, TakeTheirParametersAndDragOverTheWholeRangeIn260Pixels)
{
    EditorHarness harness;
    struct Case { const char* id; double minimum, maximum, returnValue; };
    for (auto c : { Case { "intensity", 0, 100, 100 }, Case { "timing", -100, 100, 0 }, Case { "width", 0, 100, 100 },
                    Case { "sideLevel", 0, 100, 50 } })
    {
        auto& knob = harness.knob (c.id);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob.getMinimum(), c.minimum) << c.id;
        EXPECT_EQ (knob.getMaximum(), c.maximum) << c.id;
        EXPECT_EQ (knob.getInterval(), 1.0) << c.id;
        EXPECT_TRUE (knob.isDoubleClickReturnEnabled()) << c.id;
        EXPECT_EQ (knob.getDoubleClickReturnValue(), c.returnValue) << c.id;
        EXPECT_EQ (knob.getMouseDragSensitivity(), 260) << c.id;
        const auto rotary = knob.getRotaryParameters();
        // The angles are 1.25 pi and 2.75 pi, so the knob sweeps 1.5 pi, or 270 degrees, and
        // stopAtEnd keeps it from wrapping round.
        EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.9269910f);
        EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.6393805f);
        EXPECT_TRUE (rotary.stopAtEnd);
    }

    harness.setParameter ("wide", 1.0f); // the side-level knob takes input only while wide is on
    harness.editor->timerCallback();
    struct DragCase { const char* id; const char* parameter; float dx, dy; float from, to; };
    for (auto c : { DragCase { "intensity", "intensity", 260, 0, 0, 100 }, DragCase { "timing", "timing", 130, -130, -100, 100 },
                    DragCase { "width", "width", -130, 0, 100, 50 }, DragCase { "sideLevel", "wide_level", 0, -26, 50, 60 } })
    {
        // The drag starts from the knob's current value, so this write must already have reached
        // the knob when the press arrives.
        harness.setParameter (c.parameter, c.from);
        drag (harness.knob (c.id), c.dx, c.dy);
        EXPECT_EQ (harness.parameter (c.parameter), c.to) << c.id;
    }

    // A double-click, or a click with alt held, returns a knob to its parameter's default.
    auto& timing = harness.knob ("timing");
    harness.setParameter ("timing", 40.0f);
    timing.mouseDoubleClick (mouseEvent (timing, { 80, 100 }, { 80, 100 }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (harness.parameter ("timing"), 0.0f);
    auto& intensity = harness.knob ("intensity");
    harness.setParameter ("intensity", 20.0f);
    const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
    intensity.mouseDown (mouseEvent (intensity, { 80, 100 }, { 80, 100 }, altClick));
    intensity.mouseUp (mouseEvent (intensity, { 80, 100 }, { 80, 100 }, juce::ModifierKeys()));
    EXPECT_EQ (harness.parameter ("intensity"), 100.0f);
}

TEST (EditorTheme, SwitchesTheSkinAndKeepsEachEditorsOwnChoice)
{
    namespace ui = tarnqv::ui;
    EditorHarness first;
    auto& firstTheme = first.button ("theme");
    // The caption names the skin a click would switch to, so a dark editor shows "LIGHT".
    EXPECT_EQ (firstTheme.getButtonText(), "LIGHT");
    EXPECT_FALSE (ui::gLightTheme);

    click (firstTheme);
    EXPECT_EQ (firstTheme.getButtonText(), "DARK");
    EXPECT_TRUE (ui::gLightTheme);
    // The sampled pixel lies left of the controls, which start at x = 52 in the default layout, so
    // it shows the window background.
    EXPECT_TRUE (tarnqv::test::pixelMatches (first.snapshot(), 10, 300, ui::palette::windowBackground.light));

    // A second editor opens dark and takes the process-wide palette with it; the first keeps its
    // own choice, caption and look-and-feel skin.
    EditorHarness second;
    EXPECT_FALSE (ui::gLightTheme);
    EXPECT_EQ (second.button ("theme").getButtonText(), "LIGHT");
    EXPECT_EQ (firstTheme.getButtonText(), "DARK");
    auto* firstLookAndFeel = dynamic_cast<TarnDoublerLookAndFeel*> (&first.editor->getLookAndFeel());
    ASSERT_NE (firstLookAndFeel, nullptr);
    EXPECT_TRUE (firstLookAndFeel->isLightTheme());

    // The click flips the first editor's own choice, light to dark. Flipping the process-wide flag
    // instead would give light, since the second editor has already set it to dark.
    click (firstTheme);
    EXPECT_EQ (firstTheme.getButtonText(), "LIGHT");
    EXPECT_FALSE (ui::gLightTheme);
    EXPECT_FALSE (firstLookAndFeel->isLightTheme());
    EXPECT_TRUE (tarnqv::test::pixelMatches (first.snapshot(), 10, 300, ui::palette::windowBackground.dark));
}

TEST (EditorButtons, ToggleAsTheirKindAndCarryTheirTooltips)
{
    EditorHarness harness;
    // These buttons write a value or open something when clicked; their lit state, if they have
    // one, must not change through the click itself.
    for (const auto* id : { "electricDi", "uniA", "uniB", "variation", "theme" })
        EXPECT_FALSE (harness.button (id).getClickingTogglesState()) << id;

    struct Case { const char* id; const char* parameter; };
    for (auto c : { Case { "wide", "wide" }, Case { "wetOnly", "wet_only" }, Case { "bypass", "bypass" } })
    {
        auto& button = harness.button (c.id);
        EXPECT_TRUE (button.getClickingTogglesState()) << c.id;
        click (button);
        EXPECT_EQ (harness.parameter (c.parameter), 1.0f) << c.id;
        // Writes the parameter from the host's side and expects the button to go out at once,
        // without a refresh.
        harness.setParameter (c.parameter, 0.0f);
        EXPECT_FALSE (button.getToggleState()) << c.id;
    }

    EXPECT_EQ (harness.button ("wide").getTooltip(), "Add DEFAULT and the selected VAR as panned side performances.");
    EXPECT_EQ (harness.button ("variation").getTooltip(), "Choose an independent performance variation.");
    EXPECT_EQ (harness.button ("theme").getTooltip(), "Switch between dark and light UI skins.");
    // A property that was not set reads as false, so this also fails when the name is missing.
    EXPECT_TRUE (static_cast<bool> (harness.button ("theme").getProperties()["themeSelector"]));
}
} // namespace

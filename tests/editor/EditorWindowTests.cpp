// Tests that open real windows (the variation menu is a window of its own); they run under a
// virtual X server.

#include "EditorHarness.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
using tarnqv::test::click;
using tarnqv::test::EditorHarness;
using tarnqv::test::ParameterRecorder;

// Without a window manager some window-manager atoms do not exist and the framework's X calls
// that name them fail; a host's own error handler ignores those, and so do these tests.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
[[maybe_unused]] const auto previousHandler = XSetErrorHandler (ignoreXErrors);

std::vector<juce::Component*> openMenus()
{
    std::vector<juce::Component*> menus;
    auto* modal = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal->getNumModalComponents(); ++i)
        if (auto* component = modal->getModalComponent (i); component != nullptr && component->isShowing())
            menus.push_back (component);
    return menus;
}

TEST (EditorWindows, TheVariationMenuOpensAtItsButtonInTheEditorsLook)
{
    EditorHarness harness;
    click (harness.button ("variation"));
    const auto menus = openMenus();
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (&menus[0]->getLookAndFeel(), &harness.editor->getLookAndFeel());

    const auto image = menus[0]->createComponentSnapshot (menus[0]->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (tarnqv::test::pixelMatches (image, image.getWidth() - 8, image.getHeight() / 2,
                                             tarnqv::ui::palette::fieldFill.dark));
    tarnqv::test::writePng (image, tarnqv::test::snapshotFolder().getChildFile ("variation-menu-dark.png"));

    // Its items are set in Inter Bold.
    juce::Image canvas (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    tarnqv::test::GlyphFontRecorder recorder (canvas);
    {
        juce::Graphics g (recorder);
        menus[0]->paintEntireComponent (g, true);
    }
    EXPECT_GT (recorder.glyphs, 20);
    EXPECT_EQ (recorder.typefaces, std::set<const juce::Typeface*> { tarnqv::ui::interBoldTypeface().get() });

    juce::PopupMenu::dismissAllActiveMenus();
    tarnqv::test::pumpMessages();
    EXPECT_TRUE (openMenus().empty());
    EXPECT_EQ (harness.parameter ("variation"), 0.0f) << "a dismissed menu writes nothing";
}

TEST (EditorWindows, ClosingAnEditorClosesOnlyItsOwnOpenMenuAndWritesNothing)
{
    EditorHarness first;
    EditorHarness second;
    click (first.button ("variation"));
    click (second.button ("variation"));
    ASSERT_EQ (openMenus().size(), 2u);

    ParameterRecorder firstWrites (first.processor);
    ParameterRecorder secondWrites (second.processor);
    auto* secondLook = &second.editor->getLookAndFeel();
    first.closeEditor();

    // The first editor's menu went with it; the second editor's menu stays open in its own look.
    const auto menus = openMenus();
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (&menus[0]->getLookAndFeel(), secondLook);
    EXPECT_TRUE (firstWrites.events.empty());
    EXPECT_EQ (first.parameter ("variation"), 0.0f);

    second.closeEditor();
    EXPECT_TRUE (openMenus().empty());
    EXPECT_TRUE (secondWrites.events.empty());
}

TEST (EditorWindows, BoundToAraTheHostWindowFollowsTheEditorsSize)
{
    EditorHarness harness (false);
    harness.boundToAra = true;
    harness.openEditorWithStandInAra();

    // A host window on the desktop that embeds the editor, at a size of its own.
    juce::Component hostWindow;
    hostWindow.setBounds (40, 30, 800, 480);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);
    hostWindow.addAndMakeVisible (*harness.editor);
    ASSERT_NE (harness.editor->getPeer(), nullptr);

    harness.editor->setSize (900, 540);
    EXPECT_EQ (hostWindow.getWidth(), 900);
    EXPECT_EQ (hostWindow.getHeight(), 540);
    const auto peerBounds = harness.editor->getPeer()->getBounds();
    EXPECT_EQ (peerBounds.getWidth(), 900);
    EXPECT_EQ (peerBounds.getHeight(), 540);

    hostWindow.removeChildComponent (harness.editor.get());
}
} // namespace

#ifdef BRIMOLUSK_STANDALONE_APP
namespace
{
// Pixels of the screen that have exactly one colour (24-bit RGB).
int countScreenPixels (Display* display, juce::uint32 rgb)
{
    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    auto* image = XGetImage (display, root, 0, 0, static_cast<unsigned> (attributes.width),
                             static_cast<unsigned> (attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;

    int count = 0;
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            if ((XGetPixel (image, x, y) & 0xffffff) == rgb)
                ++count;
    XDestroyImage (image);
    return count;
}

TEST (StandaloneApp, StartsAndShowsTheEditor)
{
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "needs an X server (the test runs under xvfb-run)";

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (BRIMOLUSK_STANDALONE_APP, 0));

    // The editor's window background and main panel, in the dark skin every editor opens with.
    int background = 0, panel = 0;
    for (int attempt = 0; attempt < 100 && (background < 60000 || panel < 30000); ++attempt)
    {
        juce::Thread::sleep (100);
        background = countScreenPixels (display, 0x11171d);
        panel = countScreenPixels (display, 0x171d24);
    }
    EXPECT_TRUE (app.isRunning());
    EXPECT_GE (background, 60000);
    EXPECT_GE (panel, 30000);

    app.kill();
    XCloseDisplay (display);
}
} // namespace
#endif

/*
 * Starts the GUI framework once for the whole test run and gives the editor tests their pixel
 * comparison and PNG output. The environment registers itself during static initialisation, so the
 * framework is up before the first test body runs and is shut down after the last one.
 */
#include "GuiTestSupport.h"

#include <cstdlib>
#include <memory>

namespace tarnqv::test
{
namespace
{
    // One framework GUI initialisation for the whole test executable: the message manager,
    // fonts and components need it; no display is needed for painting into images.
    class JuceGuiEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { gui.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    };

    // The test framework takes ownership of the environment and deletes it, so this pointer must
    // not be deleted here.
    [[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);
} // namespace

int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}

::testing::AssertionResult pixelMatches (const juce::Image& image, int x, int y, juce::uint32 expected, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    if (channelDistance (actual, juce::Colour (expected)) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true) << ", expected "
           << juce::Colour (expected).toDisplayString (true) << " within " << tolerance;
}

juce::File snapshotFolder()
{
    auto folder = juce::File (BRIMOLUSK_TEST_SNAPSHOT_DIR);
    folder.createDirectory();
    return folder;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // An output stream on an existing file starts at its end, so without this a new image would be
    // appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

} // namespace tarnqv::test

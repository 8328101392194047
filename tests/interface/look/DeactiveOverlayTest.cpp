// The overlay over the whole interface: which text and buttons each set of
// states shows and where, the ways out (ignore, OK, choosing the sample
// folder) and the fade that follows, and the picture behind it: the parent
// blurred and darkened, a resize box-blurring the same snapshot again.

#include <gtest/gtest.h>

#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/core/TestEngine.h"

#include "interface/look/DeactiveOverlay.h"
#include "engine/files/FileHandler.h"
#include "engine/core/services/MessageWindow.h"

namespace orva {
namespace {

/** A parent with stripes and squares, so that blurs change it. */
struct Pattern : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff204060));

        for (int x = 0; x < getWidth(); x += 16)
        {
            g.setColour (juce::Colour ((juce::uint32) (0xff000000 | (x * 2654435761u >> 8))));
            g.fillRect (x, 0, 8, getHeight());
        }
    }
};

class Overlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tc.setProjectFileHandler (&files);
        parent.setSize (900, 300);
        parent.addChildComponent (overlay);
        overlay.setBounds (parent.getLocalBounds());

        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String&, int) { messages.add (title); });
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String&, int) { questions.add (title); return yes; });
        DeactiveOverlay::setFolderChooser ([this] (const juce::String& title, const juce::File&, std::function<void (const juce::File&)> answer)
        {
            questions.add (title);
            answer (chosen);
        });
    }

    void TearDown() override
    {
        setMessageWindowPresenter ({});
        setYesNoWindowPresenter ({});
        DeactiveOverlay::setFolderChooser ({});
        tc.setProjectFileHandler (nullptr);
    }

    static void click (juce::Button& b)
    {
        b.triggerClick();
        test::dispatchWaitingMessages();
    }

    /** Runs the fade to its end; false when the overlay stays. */
    bool fadedOut()
    {
        return test::pumpUntil ([this] { return ! overlay.isVisible(); });
    }

    juce::String shown (juce::Button& b) const
    {
        return b.isVisible() ? b.getButtonText() + " " + b.getBounds().toString() : juce::String ("-");
    }

    test::ScopedAppDataFolder appData { "overlay" };
    test::TestController tc;
    FrontendHandler files { &tc };
    Pattern parent;
    DeactiveOverlay overlay { &tc };
    juce::StringArray messages, questions;
    bool yes = true;
    juce::File chosen;
};

TEST_F (Overlay, EachStateShowsItsTextAndButtons)
{
    struct Case
    {
        std::vector<int> states;
        const char* text; // the start of it
        juce::String install, choose, ignore;
    };

    const juce::String centred32 ("350 134 200 32");
    const Case cases[] = {
        { { 9 },         "Please click below to install", "Install Samples 350 125 200 32", "Choose Sample Folder 350 157 200 18", "-" },
        { { 9, 10 },     "Please click below to install", "Install Samples 350 125 200 32", "Choose Sample Folder 350 157 200 18", "-" },
        { { 10 },        "The sample directory could not", "-", "Choose Sample Folder " + centred32, "Ignore 350 174 200 32" },
        { { 11 },        "a notice", "-", "-", "Ignore " + centred32 },
        { { 12 },        "a notice", "-", "-", "OK " + centred32 },
        { { 12, 11 },    "a notice", "-", "-", "Ignore " + centred32 },
        { { 8, 10 },     "a notice", "-", "-", "-" },
        { { 0 },         "The application directory is not found.", "-", "-", "-" },
        { { 30 },        "", "-", "-", "-" },
    };

    overlay.setCustomMessage ("a notice");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.states[0]) + (c.states.size() > 1 ? " and " + juce::String (c.states[1]) : juce::String()));

        for (auto s : c.states)
            overlay.setState (s, true);

        EXPECT_TRUE (overlay.isVisible());
        EXPECT_TRUE (overlay.getDescription().getText().startsWith (c.text)) << overlay.getDescription().getText();
        EXPECT_EQ (overlay.getDescription().getBounds(), juce::Rectangle<int> (10, 75, 880, 150));
        EXPECT_EQ (shown (overlay.getInstallButton()), c.install);
        EXPECT_EQ (shown (overlay.getChooseFolderButton()), c.choose);
        EXPECT_EQ (shown (overlay.getIgnoreButton()), c.ignore);
        EXPECT_FALSE (overlay.getInstallButton().isEnabled()); // no installer set

        for (auto s : c.states)
            overlay.setState (s, false);

        EXPECT_EQ (overlay.getDescription().getText(), "");
        ASSERT_TRUE (fadedOut());
        EXPECT_TRUE (overlay.getSnapshot().isNull()); // the next appearance takes a new one
    }
}

TEST_F (Overlay, ABlurStillWaitingWhenTheFadeEndsLeavesItHidden)
{
    overlay.setState (DeactiveOverlay::SamplesNotFound, true);
    test::dispatchWaitingMessages();
    ASSERT_TRUE (overlay.isVisible());
    ASSERT_TRUE (overlay.getSnapshot().isValid());

    // Cleared, the fade starts and the new layout asks for a blur; on a
    // loaded machine the fade's last tick may come before that blur.
    overlay.setState (DeactiveOverlay::SamplesNotFound, false);
    overlay.timerCallback();
    ASSERT_FALSE (overlay.isVisible());

    test::dispatchWaitingMessages();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (overlay.getSnapshot().isNull());
}

TEST_F (Overlay, IgnoreAndOkClearTheirStatesAndTheOverlayFadesOut)
{
    files.setSamplesAvailable (false);
    overlay.setCustomMessage ("a notice");
    overlay.setState (DeactiveOverlay::CustomInformation, true);
    overlay.setState (DeactiveOverlay::SamplesNotFound, true);

    click (overlay.getIgnoreButton());
    EXPECT_EQ (overlay.getCurrentState(), -1);
    EXPECT_TRUE (files.areSamplesAvailable());
    EXPECT_TRUE (fadedOut());

    // "OK" of a critical error clears it and nothing else.
    files.setSamplesAvailable (false);
    overlay.setState (DeactiveOverlay::CriticalCustomErrorMessage, true);
    overlay.setState (DeactiveOverlay::SamplesNotFound, true);
    click (overlay.getIgnoreButton());
    EXPECT_EQ (overlay.getCurrentState(), (int) DeactiveOverlay::SamplesNotFound);
    EXPECT_FALSE (files.areSamplesAvailable());
    EXPECT_TRUE (overlay.isVisible());
}

TEST_F (Overlay, ChoosingTheSampleFolderAsksFirstWhenNothingIsInstalled)
{
    overlay.setState (DeactiveOverlay::SamplesNotInstalled, true);
    overlay.setState (DeactiveOverlay::SamplesNotFound, true);

    // Declined: the installer opens instead, nothing chosen.
    int installersOpened = 0;
    overlay.setInstallerOpener ([&installersOpened] { ++installersOpened; });
    EXPECT_TRUE (overlay.getInstallButton().isEnabled());
    yes = false;
    click (overlay.getChooseFolderButton());
    EXPECT_EQ (questions, juce::StringArray ("Have you installed the samples yet"));
    EXPECT_EQ (installersOpened, 1);
    EXPECT_FALSE (FrontendHandler::hasSampleFolderLink());
    click (overlay.getInstallButton());
    EXPECT_EQ (installersOpened, 2);

    // Cancelled chooser: nothing changes.
    yes = true;
    questions.clear();
    click (overlay.getChooseFolderButton());
    EXPECT_EQ (questions, juce::StringArray ({ "Have you installed the samples yet", "Select Sample Location" }));
    EXPECT_FALSE (FrontendHandler::hasSampleFolderLink());

    // A file where the folder should be leaves the samples missing.
    const auto aFile = appData.getFolder().getChildFile ("not a folder");
    ASSERT_TRUE (aFile.replaceWithText ("x"));
    chosen = aFile;
    click (overlay.getChooseFolderButton());
    EXPECT_TRUE (overlay.isStateSet (DeactiveOverlay::SamplesNotFound));
    EXPECT_TRUE (messages.isEmpty());

    // A folder with everything: the link is kept, the overlay goes.
    chosen = appData.getFolder().getChildFile ("Samples");
    ASSERT_TRUE (chosen.createDirectory());
    click (overlay.getChooseFolderButton());
    EXPECT_EQ (FrontendHandler::getSampleFolder(), chosen);
    EXPECT_EQ (messages, juce::StringArray ("Sample Folder changed"));
    EXPECT_EQ (overlay.getCurrentState(), -1);
    EXPECT_TRUE (files.areSamplesAvailable());
    EXPECT_TRUE (fadedOut());
}

TEST_F (Overlay, ShowsTheParentBlurredAndDarkAndAResizeOnlyBoxBlursItAgain)
{
    parent.setVisible (true);
    overlay.setState (DeactiveOverlay::SamplesNotFound, true);
    test::dispatchWaitingMessages();

    const auto snapshot = overlay.getSnapshot();
    ASSERT_TRUE (snapshot.isValid());
    EXPECT_EQ (snapshot.getBounds(), parent.getLocalBounds());

    // The snapshot is the parent without the overlay; the picture is blurred.
    EXPECT_EQ (snapshot.getPixelAt (3, 10), juce::Colour (0xff000000));
    EXPECT_EQ (snapshot.getPixelAt (12, 10), juce::Colour (0xff204060));
    EXPECT_NE (overlay.getProcessedImage().getPixelAt (7, 10), snapshot.getPixelAt (7, 10));

    // Drawn: the processed picture under black at 0.66.
    juce::Image drawn (juce::Image::ARGB, 900, 300, true);
    {
        juce::Graphics g (drawn);
        overlay.paint (g);
    }
    const auto p = overlay.getProcessedImage().getPixelAt (450, 150);
    EXPECT_NEAR (drawn.getPixelAt (450, 150).getRed(), p.getRed() * 0.34, 1.5);

    // A resize takes the same snapshot and only box-blurs it.
    parent.setSize (900, 300);
    overlay.setBounds (0, 0, 899, 300);
    test::dispatchWaitingMessages();
    EXPECT_TRUE (overlay.getSnapshot() == snapshot);

    auto expected = snapshot.createCopy();
    {
        PostEffectRenderer::DataStack data;
        PostEffectRenderer r (data, expected);
        r.boxBlur (10);
    }

    const auto& processed = overlay.getProcessedImage();
    int differing = 0;

    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 900; x += 5)
            differing += processed.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

} // namespace
} // namespace orva

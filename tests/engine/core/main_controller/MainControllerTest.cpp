/*
 * Runs the controller's font list, global font, shutdown notice, key colours, kill state and
 * uptime, with a fresh TestController for each test. Tests that destroy the controller midway, or
 * keep references into it, hold it in a unique_ptr and order their steps around its end. Key
 * colour changes are announced asynchronously, so that test pumps the message loop before it
 * counts. The kill state test renders on a second thread because the answer depends on the calling
 * thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include <OvFontData.h>

#include "tests/engine/core/TestEngine.h"
#include "engine/core/main_controller/MainController.h"
#include "tests/MessageLoop.h"

using namespace orva;
using orva::test::TestController;

namespace {
// The data is a var and not a block, so a test can also pass a string and get a child that holds
// no binary data.
juce::ValueTree fontEntry (const juce::var& data, const juce::String& fontId)
{
    juce::ValueTree child ("font");
    child.setProperty ("Data", data, nullptr);
    child.setProperty ("FontId", fontId, nullptr);
    return child;
}

juce::var oxygenData()
{
    return juce::var (juce::MemoryBlock (OvFontData::OxygenRegular_ttf, (size_t) OvFontData::OxygenRegular_ttfSize));
}
} // namespace

// The string in the second child ends the whole load instead of being skipped: "Body" before it is
// kept, while "Late" is never reached although its data is a valid font.
TEST (MainController, CustomFontsStopAtAChildWithoutData)
{
    TestController tc;
    juce::ValueTree fonts ("CustomFonts");
    fonts.appendChild (fontEntry (oxygenData(), "Body"), nullptr);
    fonts.appendChild (fontEntry ("not a block", "Broken"), nullptr);
    fonts.appendChild (fontEntry (oxygenData(), "Late"), nullptr);

    tc.loadCustomFonts (fonts);

    ASSERT_EQ (tc.getCustomFonts().size(), 1);
    juce::StringArray names;
    tc.fillWithCustomFonts (names);
    EXPECT_EQ (names, juce::StringArray ("Body"));
    EXPECT_NE (tc.findCustomTypeface ("Body"), nullptr);
    EXPECT_EQ (tc.findCustomTypeface ("Late"), nullptr);
}

// Four children give three fonts. An empty block is still binary data, so it is passed over
// without ending the load, unlike the string in the test above.
TEST (MainController, CustomFontNamesAndLookup)
{
    TestController tc;
    juce::ValueTree fonts ("CustomFonts");
    fonts.appendChild (fontEntry (juce::var (juce::MemoryBlock()), "Empty"), nullptr);   // skipped
    fonts.appendChild (fontEntry (oxygenData(), ""), nullptr);                            // named by its family
    fonts.appendChild (fontEntry (oxygenData(), "Twice"), nullptr);
    fonts.appendChild (fontEntry (oxygenData(), "Twice"), nullptr);
    tc.loadCustomFonts (fonts);

    ASSERT_EQ (tc.getCustomFonts().size(), 3);
    // Index 0 is the second child of the tree, since the empty block left no entry behind.
    const auto family = tc.getCustomFonts()[0].typeface->getName();
    EXPECT_FALSE (family.isEmpty());
    EXPECT_EQ (tc.findCustomTypeface (family), tc.getCustomFonts()[0].typeface);

    juce::StringArray names;
    tc.fillWithCustomFonts (names);
    // Three fonts but two names: fonts that share a name are listed once.
    EXPECT_EQ (names, juce::StringArray (family, "Twice"));
    EXPECT_EQ (tc.findCustomTypeface ("Twice"), tc.getCustomFonts()[1].typeface) << "the first match wins";
    EXPECT_EQ (tc.findCustomTypeface ("twice"), nullptr) << "names are case-sensitive";

    tc.loadCustomFonts (fonts);
    EXPECT_EQ (tc.getCustomFonts().size(), 6) << "loading twice appends twice";
}

TEST (MainController, GlobalFontDefaultsToTheEmbeddedTypeface)
{
    TestController tc;
    EXPECT_EQ (tc.getGlobalFont().getHeight(), 13.0f);
    EXPECT_EQ (tc.getGlobalFont().getTypefacePtr(), MainController::getDefaultTypeface());

    // No font of this name was loaded. The height still changes from 13 to 14, which shows that it
    // follows the name being set and not a successful lookup.
    tc.setGlobalFont ("Some Font");
    EXPECT_EQ (tc.getGlobalFont().getHeight(), 14.0f);

    tc.setGlobalFont ("");
    EXPECT_EQ (tc.getGlobalFont().getHeight(), 13.0f);
    EXPECT_EQ (tc.getGlobalFont().getTypefacePtr(), MainController::getDefaultTypeface());
}

// The notice goes to objects that registered themselves and still exist. It is asked for twice, by
// the explicit call and by the destructor, yet the count must stay at 1.
TEST (MainController, RegisteredObjectsAreToldOnceAtShutdown)
{
    struct Counting : ControlledObject
    {
        // The counter is a reference to a local of the test, so it can still be read after the
        // object is gone. Passing true registers the object.
        Counting (MainController* mc, int& c) : ControlledObject (mc, true), count (c) {}
        void onControllerShutdown() override { ++count; }
        int& count;
    };

    int aliveCount = 0, goneCount = 0;
    auto tc = std::make_unique<TestController>();
    auto alive = std::make_unique<Counting> (tc.get(), aliveCount);
    auto gone = std::make_unique<Counting> (tc.get(), goneCount);
    ControlledObject unregistered (tc.get());

    gone = nullptr;
    tc->notifyControlledObjectsOfShutdown();
    tc = nullptr;   // the destructor asks again

    EXPECT_EQ (aliveCount, 1);
    EXPECT_EQ (goneCount, 0);
}

TEST (MainController, CurrentControllerAndKeyColours)
{
    auto tc = std::make_unique<TestController>();
    EXPECT_EQ (MainController::getCurrentMainController(), tc.get());

    auto& keys = tc->getKeyboardState();
    EXPECT_EQ (keys.getLowestKeyToDisplay(), 40);
    EXPECT_EQ (keys.getColourForSingleKey (60), juce::Colour (0x00000000));

    struct Repaints : SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
        int count = 0;
    } keyboard;

    // Delivered before the listener is added, so that it can't slip into the count checked below.
    orva::test::pump (50);   // the construction's message
    keys.addChangeListener (&keyboard);

    keys.setColourForSingleKey (60, juce::Colours::red);
    keys.setColourForSingleKey (61, juce::Colours::blue);
    keys.setColourForSingleKey (127, juce::Colours::red);   // ignored
    EXPECT_EQ (keys.getColourForSingleKey (60), juce::Colours::red);
    EXPECT_EQ (keys.getColourForSingleKey (127), juce::Colour());

    orva::test::pump (50);
    EXPECT_EQ (keyboard.count, 1) << "one asynchronous message for both changes";
    // The keyboard state belongs to the controller, so the reference is dead after the reset below
    // and the listener has to come off first.
    keys.removeChangeListener (&keyboard);

    tc = nullptr;
    EXPECT_EQ (MainController::getCurrentMainController(), nullptr);
}

TEST (MainController, FirstAudioBlockStartsTheKillStateHandler)
{
    auto tc = std::make_unique<TestController>();
    tc->prepareToPlay (44100.0, 512);
    auto& ksh = tc->getKillStateHandler();

    EXPECT_EQ (ksh.getState(), MainController::KillStateHandler::NotStarted);
    EXPECT_FALSE (ksh.isInitialised());

    // The block runs on a thread of its own because getCurrentThread answers for its caller:
    // AudioThread in here, MessageThread again for the test after the join.
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer b (2, 512);
        juce::MidiBuffer m;
        tc->processBlock (b, m);
        EXPECT_EQ (ksh.getCurrentThread(), MainController::KillStateHandler::AudioThread);
    });
    audio.join();

    EXPECT_EQ (ksh.getState(), MainController::KillStateHandler::Running);
    EXPECT_TRUE (ksh.isAudioRunning());
    EXPECT_EQ (ksh.getCurrentThread(), MainController::KillStateHandler::MessageThread);
}

// 100 blocks of 480 samples at 48000 Hz are 48000 samples, exactly one second. The tolerance
// leaves room for rounding when the time is added up block by block.
TEST (MainController, UptimeCountsRenderedAudio)
{
    auto tc = std::make_unique<TestController>();
    tc->prepareToPlay (48000.0, 480);
    juce::AudioSampleBuffer b (2, 480);
    juce::MidiBuffer m;

    for (int i = 0; i < 100; ++i)
        tc->processBlock (b, m);

    EXPECT_NEAR (tc->getUptime(), 1.0, 1e-9);
}

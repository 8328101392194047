// The product's editor on the desktop with the piano's interface: Volume and
// Release are knobs where their components say, at two scales; a real drag on
// Volume shows its value popup beside it and moves the piano's gain, one on
// Release sets the envelope's release time.

#include "components/DeactiveOverlay.h"
#include "components/floating_tiles/panels/InterfaceContentPanel.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "ov_core/processors/ProcessorIterator.h"
#include "ov_core/synths/ModulatorSynthChain.h"
#include "scripting/JavascriptThreadPool.h"
#include "scripting/view/ScriptContentComponent.h"
#include "scripting/view/SliderWrapper.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/tools/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace orva
{
namespace
{

using ScriptCreatedComponentWrappers::SliderWrapper;

// Runs the embedded processor on a background thread, as a host's audio thread would, while the
// test body drives the editor from its own thread. The constructor starts the rendering; each test
// then asserts that the processor exists and calls openEditor, which fills the editor and host
// that the lookup and coordinate helpers use. The tests move a knob through the mouse and read the
// result back from the piano's modules. Since changes arrive asynchronously, they poll with
// pumpUntil and do not compare at once.
struct PianoKnobs : public ::testing::Test
{
    PianoKnobs()
    {
        processor.reset (createProcessorFromEmbeddedData());

        // Fatal assertions cannot be used in a constructor, so a failed creation leaves the thread
        // unstarted and the tests check the pointer first.
        if (processor == nullptr)
            return;

        processor->prepareToPlay (44100.0, 512);
        // Must be set before the thread starts, or its loop could see false and end at once.
        rendering = true;

        // The thread uses this fixture through its pointer, so it has to be joined before any
        // member goes away.
        renderer = std::thread ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;

            while (rendering.load())
            {
                processor->processBlock (buffer, midi);
                // A 512-sample block lasts about 11.6 ms at 44.1 kHz; the short pause keeps blocks
                // coming often without spinning a core.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~PianoKnobs() override
    {
        // The editor was built on a reference to the processor, so it goes first.
        editor = nullptr;
        rendering = false;

        // Not joinable when the constructor returned early, and join would then throw. A thread
        // still joinable at its own destruction would terminate the program.
        if (renderer.joinable())
            renderer.join();

        // Comes after the join, so no block is being rendered, and before the members are
        // destroyed, while the processor still exists.
        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    // Returns void because the fatal assertions inside need it.
    void openEditor()
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
        editor = std::make_unique<FrontendProcessorEditor> (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
        auto* panel = dynamic_cast<InterfaceContentPanel*> (editor->getRootTile()->getCurrentFloatingPanel());
        ASSERT_NE (panel, nullptr);
        host = dynamic_cast<ScriptContentComponent*> (panel->getContent());
        ASSERT_NE (host, nullptr);

        // This data folder has no sample install: its notice would cover the
        // interface. Its messages arrive asynchronously: let them come first.
        test::pump (300);
        auto* overlay = editor->getDeactiveOverlay();
        overlay->setState (DeactiveOverlay::SamplesNotInstalled, false);
        overlay->setState (DeactiveOverlay::SamplesNotFound, false);
        ASSERT_FALSE (overlay->isVisible()) << overlay->getCurrentState();
    }

    // The wrapper has the same index as its script component. The result is null when that wrapper
    // is not a slider's, so callers check it before use.
    SliderWrapper* knob (const char* name) const
    {
        auto* content = host->getContent();
        return dynamic_cast<SliderWrapper*> (host->getWrapper (content->getComponentIndex (name)));
    }

    // Walks the tree from the main synth chain and returns the first processor with exactly this
    // ID, or null.
    Processor* module (const juce::String& id) const
    {
        Processor::Iterator<Processor> it (processor->getMainSynthChain());

        while (auto* p = it.getNextProcessor())
            if (p->getId() == id)
                return p;

        return nullptr;
    }

    /** The centre of the knob's dial (the square at its left, beside its value text) in the editor's coordinates. */
    juce::Point<float> centreOf (juce::Component& c) const
    {
        // For a knob of 128 by 48 the side is 48 and the point (24, 24); the component's own
        // middle, (64, 24), lies outside the dial.
        const float side = (float) c.getHeight();
        return editor->getLocalPoint (&c, juce::Point<float> (side * 0.5f, side * 0.5f));
    }

    // Declared first, so the folder is set up before the processor is created and outlives it.
    test::ScopedAppDataFolder appData { "piano-knobs" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    // Not owned: it points into the editor's panel and is valid only while the editor lives.
    ScriptContentComponent* host = nullptr;
    // Atomic because the test's thread clears it while the render thread reads it.
    std::atomic<bool> rendering { false };
    std::thread renderer;
};

TEST_F (PianoKnobs, VolumeReleaseAndReverbAreKnobsAtTheirComponentsBoundsAtBothScales)
{
    ASSERT_NE (processor, nullptr);
    openEditor();

    for (float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        editor->setGlobalScaleFactor (scale);

        for (auto* name : { "Volume", "Release", "Reverb" })
        {
            SCOPED_TRACE (name);
            auto* w = knob (name);
            ASSERT_NE (w, nullptr);
            auto* s = w->getSlider();
            ASSERT_NE (s, nullptr);
            EXPECT_TRUE (s->isVisible());
            EXPECT_TRUE (s->isRotary());

            // At scale 1.5 Reverb's (300, 50, 128, 48) becomes (450, 75, 192, 72); the tolerance
            // of one pixel absorbs rounding.
            const auto expected = w->getScriptComponent()->getPosition().toFloat() * scale;
            const auto shown = editor->getLocalArea (s, s->getLocalBounds().toFloat());
            EXPECT_NEAR (shown.getX(), expected.getX(), 1.0f);
            EXPECT_NEAR (shown.getY(), expected.getY(), 1.0f);
            EXPECT_NEAR (shown.getWidth(), expected.getWidth(), 1.0f);
            EXPECT_NEAR (shown.getHeight(), expected.getHeight(), 1.0f);
        }
    }

    EXPECT_EQ (knob ("Volume")->getSlider()->getMode(), OvSlider::Decibel);
    EXPECT_EQ (knob ("Release")->getSlider()->getMode(), OvSlider::Time);
    EXPECT_EQ (knob ("Reverb")->getSlider()->getMode(), OvSlider::NormalizedPercentage);
    // The loop compares each knob with its own component, so this pins one position to fixed
    // numbers.
    EXPECT_EQ (knob ("Reverb")->getScriptComponent()->getPosition(), juce::Rectangle<int> (300, 50, 128, 48));
}

TEST_F (PianoKnobs, ADragOnVolumeShowsItsValueBesideItAndThePianosGainFollows)
{
    ASSERT_NE (processor, nullptr);
    openEditor();
    test::OnDesktop shown (*editor);
    test::Mouse mouse (*editor);
    ASSERT_FALSE (editor->getDeactiveOverlay()->isVisible()) << editor->getDeactiveOverlay()->getCurrentState();

    auto* w = knob ("Volume");
    ASSERT_NE (w, nullptr);
    auto* s = w->getSlider();
    auto* piano = module ("Piano");
    ASSERT_NE (piano, nullptr);

    // The middle of the travel is -18 dB.
    s->setValue (s->proportionOfLengthToValue (0.5), juce::sendNotification);
    EXPECT_EQ (w->getValuePopupText(), "-18.0 dB");

    const auto centre = centreOf (*s);
    mouse.move (centre);
    mouse.down (centre);
    // Moving away and back makes real drag events yet ends at the start, so the popup is expected
    // to read -18.0 dB again.
    mouse.drag (centre + juce::Point<float> (0.0f, 6.0f));
    mouse.drag (centre);

    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() != nullptr; }, 2000)) << "the popup shows while the knob is held";
    auto* popup = w->getCurrentValuePopup();
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == "-18.0 dB"; }, 2000)) << popup->getCurrentText();
    EXPECT_TRUE (popup->isShowing());

    // Beside the knob: right of it, centred on it.
    const auto knobArea = editor->getLocalArea (s, s->getLocalBounds());
    const auto popupArea = editor->getLocalArea (popup, popup->getLocalBounds());
    // A knob ending at x = 200 wants the popup's left edge between 209 and 211.
    EXPECT_NEAR (popupArea.getX(), knobArea.getRight() + 10, 1);
    EXPECT_NEAR (popupArea.getCentreY(), knobArea.getCentreY(), 1);

    // 30 px down lowers the level; the piano's gain is the knob's, in decibels.
    mouse.drag (centre + juce::Point<float> (0.0f, 30.0f));
    const double db = s->getValue();
    EXPECT_LT (db, -18.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == s->getTextFromValue (db); }, 2000));
    // The attribute is a linear gain (-18 dB is about 0.126), hence the conversion; 0.05 dB is
    // roughly 0.6 % of it.
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (juce::Decibels::gainToDecibels (piano->getAttribute (ModulatorSynth::Gain)) - db) < 0.05; }, 5000))
        << db << " dB, gain " << piano->getAttribute (ModulatorSynth::Gain);

    // Counted from before the release: the hide timer starts inside it. The
    // bound is loose (timers round to the millisecond): it tells a popup that
    // lingers from one that goes at the release.
    const auto released = juce::Time::getMillisecondCounter();
    mouse.up (centre + juce::Point<float> (0.0f, 30.0f));
    // Checked before the test pumps messages again.
    EXPECT_TRUE (w->isValuePopupHideTimerRunning());
    EXPECT_NE (w->getCurrentValuePopup(), nullptr) << "still there at the release";

    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr; }, 3000));
    // The unsigned difference stays right even if the counter wraps.
    EXPECT_GE (juce::Time::getMillisecondCounter() - released, 150u);
}

TEST_F (PianoKnobs, ADragDownOnReleaseSetsTheEnvelopesRelease)
{
    ASSERT_NE (processor, nullptr);
    openEditor();
    test::OnDesktop shown (*editor);
    test::Mouse mouse (*editor);
    ASSERT_FALSE (editor->getDeactiveOverlay()->isVisible()) << editor->getDeactiveOverlay()->getCurrentState();

    auto* w = knob ("Release");
    ASSERT_NE (w, nullptr);
    auto* s = w->getSlider();
    auto* envelope = module ("DefaultEnvelope");
    ASSERT_NE (envelope, nullptr);

    int release = -1;

    // Finds the parameter's index by its identifier; -1 remains if there is none, and the
    // assertion below stops before it is used as an index.
    for (int i = 0; i < envelope->getNumParameters(); ++i)
        if (envelope->getIdentifierForParameterIndex (i) == juce::Identifier ("Release"))
            release = i;

    ASSERT_GE (release, 0);
    const double before = s->getValue();
    const auto centre = centreOf (*s);
    mouse.dragFromTo (centre, centre + juce::Point<float> (0.0f, 100.0f));

    const double after = s->getValue();
    EXPECT_LT (after, before);
    // Knob and attribute are compared directly, in the same unit, without the conversion that the
    // gain needs.
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (envelope->getAttribute (release) - (float) after) < 0.5f; }, 5000))
        << "knob " << after << ", envelope " << envelope->getAttribute (release);

}

} // namespace
} // namespace orva

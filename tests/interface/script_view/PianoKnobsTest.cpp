// The product's editor on the desktop with the piano's interface: Volume and
// Release are knobs where their components say, at two scales; a real drag on
// Volume shows its value popup under it and moves the piano's gain, one on
// Release sets the envelope's release time. Every knob's popup, shown by a
// drag or by the host writing its parameter, covers no control, and the
// interface with all of them shown matches its stored image.

#include "interface/look/DeactiveOverlay.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "interface/script_view/ScriptContentComponent.h"
#include "interface/script_view/ScriptedControlAudioParameter.h"
#include "interface/script_view/SliderWrapper.h"
#include "tests/BackgroundRenderer.h"
#include "tests/InterfaceTextAreas.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/script_view/ViewTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace orva
{
namespace
{

using ScriptCreatedComponentWrappers::SliderWrapper;

struct PianoKnobs : public ::testing::Test
{
    PianoKnobs()
    {
        processor.reset (createProcessorFromEmbeddedData());

        if (processor == nullptr)
            return;

        processor->prepareToPlay (44100.0, 512);
        // A host write on the audio thread, between two blocks.
        renderer.start (*processor, [this]
        {
            if (auto* p = audioWrite.load())
            {
                p->setValue (audioWriteValue.load());
                audioWrite = nullptr;
            }
        });
    }

    ~PianoKnobs() override
    {
        editor = nullptr;
        renderer.stop();

        if (processor != nullptr)
            JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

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
        ASSERT_TRUE (test::pumpUntil ([overlay] { return ! overlay->isVisible(); })) << overlay->getCurrentState(); // after its fade
    }

    SliderWrapper* knob (const char* name) const
    {
        auto* content = host->getContent();
        return dynamic_cast<SliderWrapper*> (host->getWrapper (content->getComponentIndex (name)));
    }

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
        const float side = (float) c.getHeight();
        return editor->getLocalPoint (&c, juce::Point<float> (side * 0.5f, side * 0.5f));
    }

    /** The host parameter of the control. */
    ScriptedControlAudioParameter* parameter (const char* name) const
    {
        for (auto* p : processor->getParameters())
            if (auto* hp = dynamic_cast<ScriptedControlAudioParameter*> (p); hp != nullptr && hp->getComponentName() == juce::Identifier (name))
                return hp;

        return nullptr;
    }

    /** The host writes the parameter on the rendering thread, before its next block. */
    bool writeOnAudioThread (ScriptedControlAudioParameter& p, float normalised)
    {
        audioWriteValue = normalised;
        audioWrite = &p;
        return test::pumpUntil ([&] { return audioWrite.load() == nullptr; }, 5000);
    }

    /** The areas of the interface's controls other than the knob, in the
        editor's coordinates, with their names: every widget shown but the
        panels behind the knob. */
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> controlsBeside (SliderWrapper& knobWrapper) const
    {
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> areas;
        auto* own = knobWrapper.getComponent();
        const auto ownArea = editor->getLocalArea (own, own->getLocalBounds());

        for (int i = 0; i < host->getNumWrappers(); ++i)
        {
            auto* w = host->getWrapper (i);
            auto* c = w != nullptr ? w->getComponent() : nullptr;

            if (c == nullptr || c == own || ! c->isShowing())
                continue;

            const auto area = editor->getLocalArea (c, c->getLocalBounds());

            if (! area.contains (ownArea))
                areas.emplace_back (c->getName(), area);
        }

        return areas;
    }

    test::ScopedAppDataFolder appData { "piano-knobs" };
    std::unique_ptr<FrontendProcessor> processor;
    std::unique_ptr<FrontendProcessorEditor> editor;
    ScriptContentComponent* host = nullptr;
    std::atomic<ScriptedControlAudioParameter*> audioWrite { nullptr };
    std::atomic<float> audioWriteValue { 0.0f };
    test::BackgroundRenderer renderer;
};

constexpr const char* knobNames[] = { "Volume", "Release", "Reverb" };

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
    EXPECT_EQ (knob ("Reverb")->getScriptComponent()->getPosition(), juce::Rectangle<int> (300, 64, 128, 48));
}

TEST_F (PianoKnobs, ADragOnVolumeShowsItsValueUnderItAndThePianosGainFollows)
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
    mouse.drag (centre + juce::Point<float> (0.0f, 6.0f));
    mouse.drag (centre);

    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() != nullptr; }, 2000)) << "the popup shows while the knob is held";
    auto* popup = w->getCurrentValuePopup();
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == "-18.0 dB"; }, 2000)) << popup->getCurrentText();
    EXPECT_TRUE (popup->isShowing());

    // Under the knob, centred on it.
    const auto knobArea = editor->getLocalArea (s, s->getLocalBounds());
    const auto popupArea = editor->getLocalArea (popup, popup->getLocalBounds());
    EXPECT_EQ (popupArea.getY(), knobArea.getBottom());
    EXPECT_NEAR (popupArea.getCentreX(), knobArea.getCentreX(), 1);

    // 30 px down lowers the level; the piano's gain is the knob's, in decibels.
    mouse.drag (centre + juce::Point<float> (0.0f, 30.0f));
    const double db = s->getValue();
    EXPECT_LT (db, -18.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == s->getTextFromValue (db); }, 2000));
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (juce::Decibels::gainToDecibels (piano->getAttribute (ModulatorSynth::Gain)) - db) < 0.05; }, 5000))
        << db << " dB, gain " << piano->getAttribute (ModulatorSynth::Gain);

    // The release starts the hide timer and leaves the popup up; it goes
    // when the timer fires. (No clock here: the framework's timers count
    // from their thread's last tick, which a busy machine delays.)
    mouse.up (centre + juce::Point<float> (0.0f, 30.0f));
    EXPECT_TRUE (w->isValuePopupHideTimerRunning());
    EXPECT_NE (w->getCurrentValuePopup(), nullptr) << "still there at the release";

    ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr; }, 3000));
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

    for (int i = 0; i < envelope->getNumParameters(); ++i)
        if (envelope->getIdentifierForParameterIndex (i) == juce::Identifier ("Release"))
            release = i;

    ASSERT_GE (release, 0);
    const double before = s->getValue();
    const auto centre = centreOf (*s);
    mouse.dragFromTo (centre, centre + juce::Point<float> (0.0f, 100.0f));

    const double after = s->getValue();
    EXPECT_LT (after, before);
    EXPECT_TRUE (test::pumpUntil ([&] { return std::abs (envelope->getAttribute (release) - (float) after) < 0.5f; }, 5000))
        << "knob " << after << ", envelope " << envelope->getAttribute (release);

}

// Each knob's popup, shown by a drag, by the host writing its parameter on
// the message thread and on the audio thread, at both scales: inside the
// interface, under its knob, covering no other control, the knob's value as
// its text, and gone a moment after the last change. A change that is not
// the host's shows none.
TEST_F (PianoKnobs, EveryKnobsPopupCoversNoControlWhetherADragOrTheHostMovedIt)
{
    ASSERT_NE (processor, nullptr);
    openEditor();
    test::OnDesktop shown (*editor);
    test::Mouse mouse (*editor);

    enum class Way { drag, hostOnMessageThread, hostOnAudioThread };
    const std::pair<Way, const char*> ways[] = { { Way::drag, "drag" },
                                                 { Way::hostOnMessageThread, "host (message thread)" },
                                                 { Way::hostOnAudioThread, "host (audio thread)" } };

    for (float scale : { 1.0f, 1.5f })
    {
        editor->setGlobalScaleFactor (scale);
        test::pump (100);

        for (auto* name : knobNames)
        {
            auto* w = knob (name);
            auto* hp = parameter (name);
            ASSERT_NE (w, nullptr) << name;
            ASSERT_NE (hp, nullptr) << name;
            auto* s = w->getSlider();
            const auto knobArea = editor->getLocalArea (s, s->getLocalBounds());
            const auto others = controlsBeside (*w);

            // The other knobs are among the controls the popup must leave free.
            for (auto* other : knobNames)
            {
                if (juce::String (other) != name)
                {
                    EXPECT_TRUE (std::any_of (others.begin(), others.end(), [&] (const auto& o) { return o.first == other; })) << other;
                }
            }

            for (const auto& [way, wayName] : ways)
            {
                SCOPED_TRACE (juce::String (name) + ", " + wayName + ", scale " + juce::String (scale, 1));
                ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr; }, 5000)) << "the last popup went";

                const auto centre = centreOf (*s);
                const float target = hp->getValue() < 0.5f ? 0.75f : 0.25f;

                if (way == Way::drag)
                {
                    mouse.move (centre);
                    mouse.down (centre);
                    mouse.drag (centre + juce::Point<float> (0.0f, 8.0f));
                }
                else if (way == Way::hostOnMessageThread)
                {
                    hp->setValue (target);
                }
                else
                {
                    ASSERT_TRUE (writeOnAudioThread (*hp, target));
                }

                const bool dragged = way == Way::drag;

                ASSERT_TRUE (test::pumpUntil ([&]
                {
                    auto* p = w->getCurrentValuePopup();
                    return p != nullptr && p->isVisible() && p->getCurrentText() == s->getTextFromValue (s->getValue())
                           && (dragged || std::abs (hp->getValue() - target) < 0.01f);
                }, 5000)) << "the popup shows the knob's value";

                auto* popup = w->getCurrentValuePopup();
                const auto popupArea = editor->getLocalArea (popup, popup->getLocalBounds());
                RecordProperty ((juce::String (name) + " " + wayName + " " + juce::String (scale, 1)).toStdString(),
                                ("popup " + popupArea.toString() + ", knob " + knobArea.toString()).toStdString());

                EXPECT_TRUE (editor->getLocalBounds().contains (popupArea)) << popupArea.toString();
                EXPECT_FALSE (popupArea.intersects (knobArea)) << popupArea.toString() << " over its knob " << knobArea.toString();
                EXPECT_NEAR (popupArea.getY(), knobArea.getBottom(), 1) << "under its knob";

                for (const auto& [otherName, otherArea] : others)
                    EXPECT_FALSE (popupArea.intersects (otherArea)) << popupArea.toString() << " covers " << otherName << " " << otherArea.toString();

                if (way == Way::drag)
                {
                    mouse.up (centre + juce::Point<float> (0.0f, 8.0f));
                    EXPECT_TRUE (w->isValuePopupHideTimerRunning());
                }
                else
                {
                    EXPECT_TRUE (w->isValuePopupHideTimerRunning()) << "the popup of a host write fades as after a release";
                }

                EXPECT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr; }, 5000));
            }
        }
    }

    // The script processor's own change (as a preset or a macro makes it) is no host edit.
    editor->setGlobalScaleFactor (1.0f);
    auto* front = processor->getFrontInterfaceScript();
    ASSERT_NE (front, nullptr);
    auto* volume = knob ("Volume");
    const auto before = volume->getSlider()->getValue();
    front->setAttribute (volume->getIndex(), (float) (before > -20.0 ? -30.0 : -10.0), juce::sendNotificationSync);
    ASSERT_TRUE (test::pumpUntil ([&] { return volume->getSlider()->getValue() != before; }, 5000));
    test::pump (300);
    EXPECT_EQ (volume->getCurrentValuePopup(), nullptr);
}

// A script that asks for a side where the popup would cover a control gets
// the first side that covers none; a free side stays as asked.
TEST_F (PianoKnobs, APopupSideThatCoversAControlGivesWayToAFreeOne)
{
    ASSERT_NE (processor, nullptr);
    openEditor();
    test::OnDesktop shown (*editor);

    struct Case
    {
        const char* knob;
        const char* side;
        const char* expected;
    };

    // Right of Volume is Release; left of Volume is the window's edge and then Volume itself.
    for (const auto& c : { Case { "Volume", "Right", "Below" }, Case { "Volume", "Left", "Below" },
                           Case { "Reverb", "Right", "Right" }, Case { "Release", "Above", "Above" } })
    {
        SCOPED_TRACE (juce::String (c.knob) + " " + c.side);
        auto* w = knob (c.knob);
        ASSERT_NE (w, nullptr);
        w->getScriptComponent()->setScriptObjectProperty (ScriptingApi::ScriptSlider::ShowValuePopup, c.side, juce::dontSendNotification);

        w->openValuePopup();
        auto* popup = w->getCurrentValuePopup();
        ASSERT_NE (popup, nullptr);
        ASSERT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText().isNotEmpty(); }, 2000));

        const auto k = editor->getLocalArea (w->getSlider(), w->getSlider()->getLocalBounds());
        const auto p = editor->getLocalArea (popup, popup->getLocalBounds());
        const juce::String expected (c.expected);

        if (expected == "Below")
            EXPECT_EQ (p.getY(), k.getBottom()) << p.toString();
        else if (expected == "Above")
            EXPECT_EQ (p.getY(), k.getY() - 25) << p.toString();
        else
            EXPECT_EQ (p.getX(), k.getRight() + 10) << p.toString();

        for (const auto& [otherName, otherArea] : controlsBeside (*w))
            EXPECT_FALSE (p.intersects (otherArea)) << p.toString() << " covers " << otherName;

        w->startValuePopupHideTimer (1);
        ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() == nullptr; }, 5000));
        w->getScriptComponent()->setScriptObjectProperty (ScriptingApi::ScriptSlider::ShowValuePopup, "Below", juce::dontSendNotification);
    }
}

// The host writes all three knobs at once: the interface with every popup
// shown, none over another's knob or popup, against its stored image (the
// texts left out).
TEST_F (PianoKnobs, TheInterfaceWithEveryKnobsPopupMatchesItsStoredImage)
{
    ASSERT_NE (processor, nullptr);
    openEditor();
    test::OnDesktop shown (*editor);

    const float values[] = { 0.5f, 0.3f, 0.25f };
    std::vector<juce::Rectangle<int>> popups;

    for (int i = 0; i < 3; ++i)
    {
        auto* hp = parameter (knobNames[i]);
        ASSERT_NE (hp, nullptr);
        hp->setValue (values[i] == hp->getValue() ? values[i] + 0.05f : values[i]);
    }

    for (auto* name : knobNames)
    {
        auto* w = knob (name);
        ASSERT_TRUE (test::pumpUntil ([&] { return w->getCurrentValuePopup() != nullptr; }, 5000)) << name;
        w->startValuePopupHideTimer (60000); // held for the screenshot
    }

    for (auto* name : knobNames)
    {
        auto* w = knob (name);
        auto* popup = w->getCurrentValuePopup();
        ASSERT_NE (popup, nullptr) << name;
        ASSERT_TRUE (test::pumpUntil ([&] { return popup->getCurrentText() == w->getSlider()->getTextFromValue (w->getSlider()->getValue()); }, 5000));
        popups.push_back (editor->getLocalArea (popup, popup->getLocalBounds()));
    }

    for (size_t i = 0; i < popups.size(); ++i)
    {
        for (size_t j = i + 1; j < popups.size(); ++j)
            EXPECT_FALSE (popups[i].intersects (popups[j])) << knobNames[i] << " and " << knobNames[j];

        for (const auto& [otherName, otherArea] : controlsBeside (*knob (knobNames[i])))
            EXPECT_FALSE (popups[i].intersects (otherArea)) << knobNames[i] << "'s popup covers " << otherName;
    }

    auto textAreas = test::interfaceTextAreas (juce::File (OV_INTERFACE_SCRIPT), 1.0f);

    for (const auto& p : popups)
        textAreas.push_back (p.reduced (2));

    test::ScreenshotResult result;

    for (int attempt = 0; attempt < 6 && ! result.matches; ++attempt)
    {
        test::pump (200);
        result = test::compareWithStoredImage (test::captureComponent (*editor), test::storedViewImage ("interface-popups-1.0.png"),
                                               textAreas, test::screenshotFailureFolder());
    }

    EXPECT_TRUE (result.matches) << result.message;
}

} // namespace
} // namespace orva

/*
 * Binds controls to a real instrument in both directions, so a test can edit either side and check
 * the other. SetUp builds the instrument, binds each control to a module attribute, registers the
 * window with both modules and returns once the window is on screen. A module's change notice
 * reaches changeListenerCallback, which makes the controls read their attributes again; tests
 * therefore let the message loop run before they look at a control. TearDown takes the window away
 * while the modules still exist, then deletes the processor that holds them.
 */
#pragma once

// The piano's frontend processor with a window of engine controls bound to
// its modules, on the test's X display. The window does what the interface's
// wrappers do: it shows module changes in the controls and passes Ctrl+Z to
// the control undo manager.

#include <gtest/gtest.h>

#include "interface/controls/OvComboBox.h"
#include "interface/controls/OvSlider.h"
#include "interface/controls/OvToggleButton.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/effects/filters_eq/PolyFilterEffect.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <cmath>

namespace orva::test
{

/** The text of every item of a menu (sub-menus by their name), in order. */
inline juce::StringArray itemTexts (const juce::PopupMenu& m)
{
    juce::StringArray texts;

    // The iterator stays on the top level by default, so a sub-menu adds a single entry.
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        texts.add (it.getItem().text);

    return texts;
}

/** The window of controls. */
struct ControlWindow : public juce::Component,
                       public SafeChangeListener
{
    ControlWindow()
    {
        // Without this the window could not hold the keyboard focus, and keyPressed would not see
        // Ctrl+Z.
        setWantsKeyboardFocus (true);

        gain.setSliderStyle (juce::Slider::LinearBar);
        gain.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        frequency.setSliderStyle (juce::Slider::LinearHorizontal);
        frequency.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

        for (auto* c : std::initializer_list<juce::Component*> { &gain, &frequency, &toggle, &combo })
            addAndMakeVisible (c);

        // Calls resized, which places the controls, so it comes after they are added.
        setSize (400, 200);
    }

    ~ControlWindow() override
    {
        // A module deleted before the window reads as null here and is skipped; the others must
        // forget the window before it goes.
        for (auto& m : modules)
            if (m != nullptr)
                m->removeChangeListener (this);
    }

    void resized() override
    {
        gain.setBounds (20, 20, 240, 40);
        frequency.setBounds (20, 80, 240, 40);
        toggle.setBounds (280, 20, 100, 30);
        combo.setBounds (280, 80, 100, 30);
    }

    void watch (Processor* p)
    {
        p->addChangeListener (this);
        modules.add (p);
    }

    // The sender is ignored: whichever module changed, the four controls are refreshed. That is
    // why SetUp may pass null.
    void changeListenerCallback (SafeChangeBroadcaster*) override
    {
        for (auto* c : std::initializer_list<MacroControlledObject*> { &gain, &frequency, &toggle, &combo })
            c->updateValue();
    }

    bool keyPressed (const juce::KeyPress& k) override
    {
        // With an empty history undo returns false, so the key counts as unhandled.
        if (k == juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0) && undoManager != nullptr)
            return undoManager->undo();

        return false;
    }

    OvSlider gain { "GainKnob" };
    OvSlider frequency { "Cutoff" };
    OvToggleButton toggle { "Toggle" };
    OvComboBox combo { "Mode" };
    // Not owned; while it is null, Ctrl+Z is left unhandled.
    juce::UndoManager* undoManager = nullptr;
    juce::Array<juce::WeakReference<Processor>> modules;
};

/** The piano, a filter on it and the control window, shown at the screen's top left. */
class ControlsFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    void SetUp() override
    {
        makeWindowManagerAtoms();
        // A fatal failure ends SetUp and skips the test body, but TearDown still runs, which is
        // why it only resets pointers that may be empty.
        ASSERT_TRUE (makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);

        auto* chain = piano->getEffectChain();
        auto* factory = chain->getFactoryType();
        filter = dynamic_cast<PolyFilterEffect*> (factory->createProcessor (factory->getProcessorTypeIndex ("PolyphonicFilter"), "Filter"));
        ASSERT_NE (filter, nullptr);
        // Added before prepareToPlay, so the filter is already in the chain when the rate and
        // block size are announced.
        chain->getHandler()->add (filter, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        window = std::make_unique<ControlWindow>();
        window->undoManager = processor->getControlUndoManager();

        window->gain.setMode (OvSlider::Linear, 0.0, 1.0);
        window->gain.setup (piano, ModulatorSynth::Gain, "GainKnob");
        window->frequency.setMode (OvSlider::Frequency);
        window->frequency.setup (filter, PolyFilterEffect::Frequency, "Cutoff");
        window->toggle.setup (piano, ModulatorSampler::PitchTracking, "Toggle");

        // Item ids double as attribute values and start at 1, since JUCE keeps 0 for no selection.
        for (int i = 1; i <= 4; ++i)
            window->combo.addItem ("Mode " + juce::String (i), i);

        window->combo.setup (filter, PolyFilterEffect::Mode, "Mode");
        window->watch (piano);
        window->watch (filter);
        // Shows the modules' present values without waiting for a first change notice.
        window->changeListenerCallback (nullptr);

        shown = std::make_unique<OnDesktop> (*window, juce::Point<int> (0, 0));
        // X maps and places windows asynchronously; a click sent earlier could miss the control.
        ASSERT_TRUE (pumpUntil ([this] { return window->isShowing() && window->getScreenPosition() == juce::Point<int>(); }, 5000));
    }

    void TearDown() override
    {
        // Parks the pointer outside the 400 by 200 window, so the next test does not start with a
        // control under the mouse.
        xdotool ({ "mousemove", "1200", "1000" });
        shown.reset();
        window.reset();
        processor.reset();
        pump (50);
    }

    /** Renders blocks with the MIDI given per block, pumping the message loop after each. */
    void render (int numBlocks, const std::function<void (int, juce::MidiBuffer&)>& midiForBlock = {},
                 std::vector<float>* levels = nullptr)
    {
        juce::AudioSampleBuffer buffer (2, block);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;

            if (midiForBlock)
                midiForBlock (b, midi);

            // The buffer is reused, so the last block's output must not go in as input.
            buffer.clear();
            processor->processBlock (buffer, midi);

            // Appends the left channel's level, one entry a block; the vector is not emptied
            // first.
            if (levels != nullptr)
                levels->push_back (buffer.getRMSLevel (0, 0, block));

            dispatchWaitingMessages();
        }
    }

    MacroControlBroadcaster& macros() { return *processor->getMainSynthChain(); }
    MidiControllerAutomationHandler& automation() { return *processor->getMacroManager().getMidiControlAutomationHandler(); }

    // Declared before the processor, so the folder outlives it.
    ScopedAppDataFolder appData { "engine-controls" };
    std::unique_ptr<FrontendProcessor> processor;
    // Points into the processor and is invalid once TearDown has reset it.
    ModulatorSampler* piano = nullptr;
    PolyFilterEffect* filter = nullptr;
    std::unique_ptr<ControlWindow> window;
    std::unique_ptr<OnDesktop> shown;
};

} // namespace orva::test

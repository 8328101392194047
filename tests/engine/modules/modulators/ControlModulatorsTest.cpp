/*
 * Sends controller, aftertouch and pitch wheel events to modulators and checks both the raw input
 * and the target value derived from it. Rendered blocks show how the output glides to that target.
 * The macro test follows a connection from both ends: the modulator's index attribute changes the
 * macro set's lists, and a connection made in the macro set changes the index. On the audio thread
 * the index is reported at once, while the lists wait for the change queue.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/AttributeChangeQueue.h"
#include "engine/modules/modulators/ControlModulators.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/modulation/AudioThreadCall.h"
#include "engine/core/main_controller/MainController.h"

using namespace orva;
using orva::test::TestController;

namespace control_modulators_test {

/** Computes one block of n values and returns them. */
std::vector<float> block (TimeVariantModulator& m, int n = 16)
{
    std::vector<float> values ((size_t) n, -5.0f);
    m.setValueBuffer (values.data(), n);
    m.computeBlock (0, n);
    return values;
}

OrvaEvent controller (int number, int value, int channel = 1)
{
    return OrvaEvent (OrvaEvent::Type::Controller, (uint8_t) number, (uint8_t) value, (uint8_t) channel);
}

OrvaEvent pitchBend (int position)
{
    OrvaEvent e (OrvaEvent::Type::PitchBend, 0, 0, 1);
    e.setPitchWheelValue (position);
    return e;
}

// Counts the connections to p over all macros. A module registered twice, or with an old macro as
// well as the new one, gives 2, which is how the test below notices leftovers.
int countTargets (MainController& mc, Processor* p)
{
    int n = 0;
    MacroControlBroadcaster& b = *mc.getMacroManager().getMacroChain();

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        for (int t = 0; t < b.getMacroControlData (i)->getNumParameters(); ++t)
            n += b.getMacroControlData (i)->getParameter (t)->getProcessor() == p ? 1 : 0;

    return n;
}

// Counts reports in both directions. It lives on the stack of the test, so it has to be removed
// from the macro set before the test ends.
struct ConnectionCounter : MacroControlBroadcaster::MacroConnectionListener
{
    void onMacroConnectionChanged (int, Processor*, int, bool wasAdded) override { (wasAdded ? added : removed)++; }
    int added = 0, removed = 0;
};


TEST (ControlModulators, InputMapping)
{
    TestController tc;

    struct Case { int number; OrvaEvent event; float input; };
    OrvaEvent aftertouch (OrvaEvent::Type::Aftertouch, 60, 100, 1);
    // Controller and aftertouch values are divided by 127, pitch wheel positions by 16383. The
    // first case uses channel 3, which counts as long as MPE mode is off.
    const Case cases[] = {
        { 1, controller (1, 127, 3), 1.0f },
        { 1, controller (1, 64), 64.0f / 127.0f },
        { 129, pitchBend (8192), 8192.0f / 16383.0f },
        { 128, aftertouch, 100.0f / 127.0f },
    };

    for (const auto& c : cases)
    {
        ControlModulator m (&tc, "cc", Modulation::GainMode);
        m.setAttribute (ControlModulator::ControllerNumber, (float) c.number, juce::dontSendNotification);
        m.handleOrvaEvent (c.event);
        EXPECT_FLOAT_EQ (m.getInputValue(), c.input) << c.number;
        EXPECT_FLOAT_EQ (m.getTargetValue(), c.input) << c.number;
    }

    // Other numbers, note-offs and notes do nothing.
    ControlModulator m (&tc, "cc", Modulation::GainMode);
    m.handleOrvaEvent (controller (2, 127));
    // The note number is 1, like the default controller number, so a modulator that ignored the
    // event type would take 127 as its input. The target stays at its initial 1.0 although the
    // input is still 0.
    m.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 1, 127, 1));
    EXPECT_EQ (m.getTargetValue(), 1.0f);
    EXPECT_EQ (m.getInputValue(), 0.0f);

    PitchwheelModulator wheel (&tc, "pw", Modulation::GainMode);
    EXPECT_EQ (wheel.getTargetValue(), 0.5f);
    wheel.handleOrvaEvent (pitchBend (8192));
    EXPECT_FLOAT_EQ (wheel.getInputValue(), 8192.0f / 16383.0f);
    // The inversion affects the target: the wheel at the top is an input of 1.0 and gives 0.0.
    wheel.setAttribute (PitchwheelModulator::Inverted, 1.0f, juce::dontSendNotification);
    wheel.handleOrvaEvent (pitchBend (16383));
    EXPECT_FLOAT_EQ (wheel.getTargetValue(), 0.0f);

    // In MPE mode only channel 1 counts.
    auto& mpe = tc.getMacroManager().getMidiControlAutomationHandler()->getMpeData();
    mpe.setMpeMode (true);
    ControlModulator inMpe (&tc, "cc", Modulation::GainMode);
    inMpe.handleOrvaEvent (controller (1, 127, 3));
    EXPECT_EQ (inMpe.getInputValue(), 0.0f);
    inMpe.handleOrvaEvent (controller (1, 127, 1));
    EXPECT_EQ (inMpe.getInputValue(), 1.0f);
    // With the mode off again, the 0 sent on channel 3 has to arrive and bring the input down from
    // 1.0.
    mpe.setMpeMode (false);
    inMpe.handleOrvaEvent (controller (1, 0, 3));
    EXPECT_EQ (inMpe.getInputValue(), 0.0f);
}

TEST (ControlModulators, SmoothingAndDefaultValue)
{
    TestController tc;
    ControlModulator m (&tc, "cc", Modulation::GainMode);
    m.prepareToPlay (44100.0, 512);

    // Starts at 1.0 with a 200 ms glide: the first values leave 1.0 smoothly.
    m.handleOrvaEvent (controller (1, 0));
    auto v = block (m);
    EXPECT_LT (v[0], 1.0f);
    EXPECT_GT (v[0], 0.99f) << "the glide starts at the current value";
    EXPECT_LT (v[15], v[0]);

    // SmoothTime 0 jumps within the next block.
    m.setAttribute (ControlModulator::SmoothTime, 0.0f, juce::dontSendNotification);
    m.handleOrvaEvent (controller (1, 127));
    v = block (m);
    EXPECT_EQ (v[0], 1.0f);
    EXPECT_EQ (v[15], 1.0f);

    // A difference of 0.001 or less is closed at once.
    m.setAttribute (ControlModulator::SmoothTime, 200.0f, juce::dontSendNotification);
    m.prepareToPlay (44100.0, 512);
    m.handleOrvaEvent (controller (1, 127));
    v = block (m);
    EXPECT_EQ (v[0], 1.0f);

    // DefaultValue acts as a received message; a state without it gives 0.
    ControlModulator d (&tc, "cc", Modulation::GainMode);
    d.setAttribute (ControlModulator::DefaultValue, 64.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (d.getTargetValue(), 64.0f / 127.0f);
    auto state = d.exportAsValueTree();
    ControlModulator restored (&tc, "cc", Modulation::GainMode);
    restored.restoreFromValueTree (state);
    EXPECT_FLOAT_EQ (restored.getTargetValue(), 64.0f / 127.0f);
    // Imitates a state stored without this property. The restored modulator holds 64 / 127 at this
    // point, so the 0 shows that the missing value replaces the old one.
    state.removeProperty ("DefaultValue", nullptr);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getTargetValue(), 0.0f);

    // With 129 the generated event still counts as a controller message.
    ControlModulator bend (&tc, "cc", Modulation::GainMode);
    bend.setAttribute (ControlModulator::ControllerNumber, 129.0f, juce::dontSendNotification);
    // 127 is scaled as a controller value, 127 / 127 = 1.0. Read as a wheel position it would be
    // 127 / 16383, less than 0.01.
    bend.setAttribute (ControlModulator::DefaultValue, 127.0f, juce::dontSendNotification);
    EXPECT_EQ (bend.getInputValue(), 1.0f);

    // Per-note values start empty.
    for (int n : { 0, 60, 127 })
        EXPECT_EQ (m.getNoteValue (n), -1.0f);
}

TEST (ControlModulators, MacroValueAndConnections)
{
    TestController tc;
    auto* macro = new MacroModulator (&tc, "macroMod", Modulation::GainMode);
    // The module has to be part of the main synth chain's tree, because the macro set is later
    // given its id and not a pointer.
    tc.getMainSynthChain()->getGainChain()->getHandler()->add (macro, nullptr);

    // -1 means that no macro is chosen.
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroIndex), -1.0f);
    EXPECT_EQ (countTargets (tc, macro), 0);

    // MacroValue takes the macro set's 0..1: more is limited.
    macro->setAttribute (MacroModulator::MacroValue, 1.5f, juce::dontSendNotification);
    EXPECT_EQ (macro->getTargetValue(), 1.0f);
    EXPECT_EQ (macro->getInputValue(), 1.0f);
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroValue), 1.0f);
    macro->setAttribute (MacroModulator::MacroValue, 0.75f, juce::dontSendNotification);
    EXPECT_EQ (macro->getTargetValue(), 0.75f);

    macro->setAttribute (MacroModulator::UseTable, 1.0f, juce::dontSendNotification);
    {
        auto* t = macro->getTable (0);
        // The block releases the write lock before the next attribute change, which reads this
        // table to compute the target.
        SpinReadWriteLock::ScopedWriteLock sl (t->getLock());

        for (int i = 0; i < 128; ++i)
            t->getWritePointer()[i] = (float) i / 1000.0f;
    }
    macro->setAttribute (MacroModulator::MacroValue, 0.5f, juce::dontSendNotification);
    // 0.5 * 127 = 63.5 is cut to entry 63, which holds 0.063. Rounding up would give 0.064 and
    // interpolation 0.0635.
    EXPECT_FLOAT_EQ (macro->getTargetValue(), 0.063f);

    MacroControlBroadcaster& macros = *tc.getMainSynthChain();
    ConnectionCounter counter;
    macros.addConnectionListener (&counter);

    macro->setAttribute (MacroModulator::MacroIndex, 2.0f, juce::dontSendNotification);
    // Choosing the same macro again must not register the parameter a second time.
    macro->setAttribute (MacroModulator::MacroIndex, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (countTargets (tc, macro), 1);
    EXPECT_TRUE (macros.getMacroControlData (2)->isConnectedTo (macro, MacroModulator::MacroValue));

    // A connection made elsewhere (the macro panel) is taken over once, without
    // the reports feeding back into new registrations.
    counter.added = counter.removed = 0;
    macros.addControlledParameter (5, macro->getId(), MacroModulator::MacroValue, "Macro Modulator", { 0.0, 1.0 });
    EXPECT_EQ (macro->getConnectedMacro(), 5);
    EXPECT_EQ (countTargets (tc, macro), 1);
    EXPECT_TRUE (macros.getMacroControlData (5)->isConnectedTo (macro, MacroModulator::MacroValue));
    EXPECT_LE (counter.added, 3);

    // The macro drives MacroValue.
    macro->setAttribute (MacroModulator::UseTable, 0.0f, juce::dontSendNotification);
    macros.setMacroControl (5, 127.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (macro->getTargetValue(), 1.0f);

    macro->setAttribute (MacroModulator::MacroIndex, -1.0f, juce::dontSendNotification);
    EXPECT_EQ (countTargets (tc, macro), 0);

    // A learned controller choosing the macro on the audio thread: the macro
    // set's lists change later, on the message thread.
    test::callOnAudioThread (tc, [&] { macro->setAttribute (MacroModulator::MacroIndex, 3.0f, juce::dontSendNotification); });
    EXPECT_EQ (countTargets (tc, macro), 0);
    EXPECT_EQ (macro->getAttribute (MacroModulator::MacroIndex), 3.0f);
    tc.getAttributeChangeQueue().applyPendingChanges();
    EXPECT_EQ (countTargets (tc, macro), 1);
    EXPECT_TRUE (macros.getMacroControlData (3)->isConnectedTo (macro, MacroModulator::MacroValue));

    // An index beyond the last macro is limited to it.
    macro->setAttribute (MacroModulator::MacroIndex, 99.0f, juce::dontSendNotification);
    EXPECT_EQ (macro->getConnectedMacro(), MacroControlBroadcaster::numMacros - 1);
    macros.removeConnectionListener (&counter);
}

} // namespace control_modulators_test

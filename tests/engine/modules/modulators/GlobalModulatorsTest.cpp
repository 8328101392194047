/*
 * Renders a sine generator next to a container of source modulators, and checks what global
 * modulators read from those sources while they live, after they are removed and when a name or
 * target has no match. The GlobalTree fixture owns the controller, the two synths and the output
 * buffer. Sources go into the container's modulator chain, while the global modulators sit in the
 * sine's gain chain or stand alone on the stack. Connections are made by the text
 * "container:modulator", so the source must be in the container before connect is called.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/modulators/GlobalModulators.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"

namespace orva {
namespace global_modulators_test {

constexpr int blockSize = 256;

/** A container ("Global") and a sine generator in the root of a real tree. */
struct GlobalTree
{
    // The tree is prepared twice: once before it has children, and again when both synths and the
    // default envelope are in it, so that the added processors get the sample rate and block size
    // too. The tests do the same after adding modulators.
    GlobalTree()
    {
        tc.prepareToPlay (44100.0, blockSize);
        container = new GlobalModulatorContainer (&tc, "Global", 8);
        sine = new SineSynth (&tc, "sine", 8);
        tc.getMainSynthChain()->getHandler()->add (container, nullptr);
        tc.getMainSynthChain()->getHandler()->add (sine, nullptr);
        sine->ensureDefaultEnvelope();
        tc.prepareToPlay (44100.0, blockSize);
        out.setSize (2, blockSize);
    }

    /** One block through the render entry; returns the output's peak. */
    float render (std::initializer_list<OrvaEvent> events = {})
    {
        // Each event becomes a note-on at sample 0 of channel 1. Just the note number and velocity
        // are taken over, so an event of another type would be played as a note-on as well.
        juce::MidiBuffer midi;

        for (const auto& e : events)
            midi.addEvent (juce::MidiMessage::noteOn (1, e.getNoteNumber(), (juce::uint8) e.getVelocity()), 0);

        out.clear();
        tc.processBlock (out, midi);
        // The peak is that of the left channel alone, over the whole block.
        return out.getMagnitude (0, 0, blockSize);
    }

    // The id is fixed at 1. It matters to calls that take the event directly, because render
    // builds its MIDI message without it.
    static OrvaEvent noteOn (int note, int velocity)
    {
        OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) note, (uint8_t) velocity, 1);
        e.setEventId (1);
        return e;
    }

    test::SynthController tc;
    GlobalModulatorContainer* container = nullptr;
    SineSynth* sine = nullptr;
    juce::AudioSampleBuffer out;
};

TEST (GlobalModulators, TimeVariantSourceDrivesAnotherSynthUntilRemoved)
{
    GlobalTree t;

    auto* lfo = new LfoModulator (&t.tc, "lfo", Modulation::GainMode);
    lfo->setAttribute (LfoModulator::WaveFormType, LfoModulator::Square, juce::dontSendNotification);
    // With no fade-in and no smoothing the square switches between its two levels at once, so
    // whole blocks are either loud or silent.
    lfo->setAttribute (LfoModulator::Frequency, 5.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    t.container->getModulatorChain()->getHandler()->add (lfo, nullptr);
    t.tc.prepareToPlay (44100.0, blockSize);

    auto* global = new GlobalTimeVariantModulator (&t.tc, "globalLfo", Modulation::GainMode);
    // The container is counted before the modulator is put into a chain, as it was built with the
    // same controller.
    EXPECT_EQ (global->getNumWatchedContainers(), 1);
    global->connect ("Global:lfo");
    ASSERT_TRUE (global->isConnected());
    EXPECT_EQ (global->getConnectionText(), "Global:lfo");
    t.sine->getGainChain()->getHandler()->add (global, nullptr);
    t.tc.prepareToPlay (44100.0, blockSize);

    // The lookup of the target the global modulator drives.
    auto* entry = t.container->getModulationTargets().add (new GlobalModulatorContainer::ModulationTargetEntry());
    // Only parameter 0 of the sine is listed, so the lookup for parameter 1 has to come back
    // empty.
    entry->connections.add ({ t.sine, 0 });
    entry->owner = global;
    EXPECT_EQ (GlobalModulatorContainer::findModulatorForControlledParameter (&t.tc, t.sine, 0), global);
    EXPECT_EQ (GlobalModulatorContainer::findModulatorForControlledParameter (&t.tc, t.sine, 1), nullptr);

    // A 5 Hz square: about 4.3 blocks on, 4.3 blocks off.
    float loud = 0.0f, quiet = 1.0f;
    // The block that starts the note is left out of the measurement. The 40 blocks that follow are
    // 10240 samples, more than the 8820 samples of one 5 Hz period, so both levels are met
    // wherever the square starts.
    t.render ({ GlobalTree::noteOn (69, 127) });

    for (int i = 0; i < 40; ++i)
    {
        const float peak = t.render();
        loud = juce::jmax (loud, peak);
        quiet = juce::jmin (quiet, peak);
    }

    EXPECT_GT (loud, 0.2f);
    EXPECT_LT (quiet, 0.01f) << "the source's zero phases silence the target";

    // Without its source the global modulator is neutral: the target sounds on.
    t.container->getModulatorChain()->getHandler()->remove (lfo, true);
    EXPECT_FALSE (global->isConnected());

    // Each block is checked by itself here, as a maximum over 40 blocks would also pass if the
    // square still gated the sound.
    for (int i = 0; i < 40; ++i)
        EXPECT_GT (t.render(), 0.2f) << "block " << i;

    std::vector<float> values (16);
    global->setValueBuffer (values.data(), 16);
    global->computeBlock (0, 16);

    for (float v : values)
        EXPECT_EQ (v, 1.0f);
}

TEST (GlobalModulators, VoiceStartAndStaticKinds)
{
    GlobalTree t;
    auto* velocity = new VelocityModulator (&t.tc, "vel", 8, Modulation::GainMode);
    t.container->getModulatorChain()->getHandler()->add (velocity, nullptr);

    auto* lfo = new LfoModulator (&t.tc, "lfo", Modulation::GainMode);
    t.container->getModulatorChain()->getHandler()->add (lfo, nullptr);
    t.tc.prepareToPlay (44100.0, blockSize);

    // Both stand on the stack outside any chain and are declared after the tree, so they are
    // destroyed before it.
    GlobalVoiceStartModulator vs (&t.tc, "gvs", 8, Modulation::GainMode);
    GlobalStaticTimeVariantModulator st (&t.tc, "gst", 8, Modulation::GainMode);
    EXPECT_EQ (vs.computeVoiceStartValue (GlobalTree::noteOn (60, 64)), 1.0f) << "unconnected";

    vs.connect ("Global:vel");
    st.connect ("Global:lfo");
    t.render ({ GlobalTree::noteOn (60, 64) });
    // The value is looked up by note number: render played note 60 with velocity 64, and the
    // velocity 1 of the event passed here has no effect. The result is 64 / 127, about 0.504.
    EXPECT_FLOAT_EQ (vs.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), 64.0f / 127.0f);
    // A connected modulator that finds no value for the note answers 0.0, unlike an unconnected
    // one, which answers 1.0.
    EXPECT_EQ (vs.computeVoiceStartValue (GlobalTree::noteOn (61, 1)), 0.0f) << "no voice of that note yet";

    lfo->setLastConstantValue (0.25f);
    EXPECT_FLOAT_EQ (st.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), 0.25f);

    // Inverted; the static kind needs UseTable above 0.5.
    vs.setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (vs.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), 1.0f - 64.0f / 127.0f);
    vs.setAttribute (GlobalModulator::UseTable, 0.3f, juce::dontSendNotification);
    st.setAttribute (GlobalModulator::UseTable, 0.3f, juce::dontSendNotification);
    // The same 0.3 turns the table on in one kind and leaves it off in the other; the getter
    // reports the resulting switch, not the number that was set.
    EXPECT_EQ (vs.getAttribute (GlobalModulator::UseTable), 1.0f);
    EXPECT_EQ (st.getAttribute (GlobalModulator::UseTable), 0.0f);

    // A source value outside 0..1 reads the table's last entry, not past it.
    st.setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);
    lfo->setLastConstantValue (3.0f);
    // 3.0 reads entry 127 and, below, -2.0 reads entry 0, so the index is limited at both ends.
    EXPECT_FLOAT_EQ (st.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), st.getTable (0)->getReadPointer()[127]);
    lfo->setLastConstantValue (-2.0f);
    EXPECT_FLOAT_EQ (st.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), st.getTable (0)->getReadPointer()[0]);

    // A connection naming a missing container keeps the old one.
    auto state = vs.exportAsValueTree();
    state.setProperty ("Connection", "Nowhere:vel", nullptr);
    vs.restoreFromValueTree (state);
    EXPECT_EQ (vs.getConnectionText(), "Global:vel");

    // Removing the sources makes both answer 1.0 (before table and inversion).
    vs.setAttribute (GlobalModulator::Inverted, 0.0f, juce::dontSendNotification);
    // With inversion left on, the neutral 1.0 would come out as 0.0.
    vs.setAttribute (GlobalModulator::UseTable, 0.0f, juce::dontSendNotification);
    st.setAttribute (GlobalModulator::UseTable, 0.0f, juce::dontSendNotification);
    t.container->getModulatorChain()->getHandler()->remove (velocity, true);
    t.container->getModulatorChain()->getHandler()->remove (lfo, true);
    EXPECT_EQ (vs.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), 1.0f);
    EXPECT_EQ (st.computeVoiceStartValue (GlobalTree::noteOn (60, 1)), 1.0f);
}

TEST (GlobalModulators, TargetLookupTakesTheFirstLiveMatch)
{
    GlobalTree t;
    auto& targets = t.container->getModulationTargets();
    EXPECT_EQ (t.container->getModulatorForControlledParameter (t.sine, 0), nullptr) << "no entries";

    // Allocated on the heap so that it can be deleted while its entry stays in the list.
    auto* doomed = new test::TestProcessor (&t.tc, "doomed");
    test::TestProcessor first (&t.tc, "first"), second (&t.tc, "second");

    auto* stale = targets.add (new GlobalModulatorContainer::ModulationTargetEntry());
    stale->connections.add ({ doomed, 0 });
    stale->owner = &first;
    delete doomed;

    auto* a = targets.add (new GlobalModulatorContainer::ModulationTargetEntry());
    a->connections.add ({ t.sine, 1 });
    // The wanted parameter is the second connection, so the search has to go through all of an
    // entry's connections.
    a->connections.add ({ t.sine, 0 });
    a->owner = &first;

    auto* b = targets.add (new GlobalModulatorContainer::ModulationTargetEntry());
    b->connections.add ({ t.sine, 0 });
    b->owner = &second;

    // Both live entries list parameter 0 of the sine, and the earlier one decides.
    EXPECT_EQ (t.container->getModulatorForControlledParameter (t.sine, 0), &first);
    // The stale entry has parameter 0 as well, so a null query would hit it if a vanished target
    // counted as equal to null.
    EXPECT_EQ (t.container->getModulatorForControlledParameter (nullptr, 0), nullptr) << "a deleted target never matches";
    EXPECT_EQ (t.container->getModulatorForControlledParameter (t.sine, 2), nullptr);
}

TEST (GlobalModulators, SourceTablesShowTheConnectedModulatorsTextsWhileItLives)
{
    GlobalTree t;
    auto* velocity = new VelocityModulator (&t.tc, "vel", 8, Modulation::GainMode);
    t.container->getModulatorChain()->getHandler()->add (velocity, nullptr);
    auto* sourceTable = velocity->getTable (0);
    const auto plain = sourceTable->getYValueText (0.5f);

    auto* global = new GlobalVoiceStartModulator (&t.tc, "gvs", 8, Modulation::GainMode);
    // The text comes from the chain that the global modulator sits in: 0.5 x 2 gives "1 x" on the
    // source's table.
    t.sine->getGainChain()->getModulatorHandler().valueToTextConverter = [] (float v) { return juce::String (v * 2.0f) + " x"; };
    t.sine->getGainChain()->getHandler()->add (global, nullptr);
    global->connect ("Global:vel");
    EXPECT_EQ (sourceTable->getYValueText (0.5f), "1 x");
    EXPECT_EQ (velocity->getNumRegisteredConverters(), 1);

    t.sine->getGainChain()->getHandler()->remove (global, true);
    // The old text need not be back as soon as remove returns, so the message loop is run until it
    // is.
    EXPECT_TRUE (test::pumpUntil ([&] { return sourceTable->getYValueText (0.5f) == plain; }, 20000));
    EXPECT_EQ (velocity->getNumRegisteredConverters(), 0);
}

} // namespace global_modulators_test
} // namespace orva

// Structure changes made on the message thread while the audio thread plays:
// MPE settings that reset the modulator's voices, and wavetable bank changes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "tests/engine/modules/StressRender.h"

namespace orva {
namespace structure_change_stress_test {

constexpr double rate = 44100.0;
constexpr int numChanges = 10000;

// A step above this many times the largest step of the same notes rendered
// without changes is a click.
constexpr float stepFactor = 1.5f;

//==============================================================================
/** A sine synth whose gain follows an MPE modulator that MPE mode connects
    (or that is left unconnected, and so bypassed). */
struct MpeRig
{
    explicit MpeRig (bool connect = true)
    {
        synth = new SineSynth (&tc, "sine", 16);
        tc.getMainSynthChain()->getHandler()->add (synth, nullptr);
        synth->ensureDefaultEnvelope();

        mpe = new MPEEnvelopeModulator (&tc, "mpe", 16, Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (mpe, nullptr);

        auto& data = tc.getMacroManager().getMidiControlAutomationHandler()->getMpeData();
        data.setMpeMode (true);

        if (connect)
            data.addConnection (mpe, juce::dontSendNotification);

        tc.prepareToPlay (rate, test::StressRender::blockSize);
    }

    /** Notes on channels 2 to 5 that overlap, each channel's pressure, slide
        and a slight bend moving every block; note-offs carry a lift velocity. */
    static void midi (int block, juce::MidiBuffer& m)
    {
        if (block < 2)
            return;

        const int b = block - 2;

        if (b % 8 == 0)
        {
            const int k = b / 8;
            m.addEvent (juce::MidiMessage::noteOn (2 + k % 4, 57 + (k % 4) * 4, (juce::uint8) 100), 0);
        }

        if (b >= 28 && (b - 28) % 8 == 0)
        {
            const int k = (b - 28) / 8;
            m.addEvent (juce::MidiMessage::noteOff (2 + k % 4, 57 + (k % 4) * 4, (juce::uint8) 64), 8);
        }

        for (int channel = 2; channel <= 5; ++channel)
        {
            const double phase = 0.02 * block + channel;
            m.addEvent (juce::MidiMessage::channelPressureChange (channel, 64 + (int) std::lround (63.0 * std::sin (phase))), 16);
            m.addEvent (juce::MidiMessage::controllerEvent (channel, 74, 64 + (int) std::lround (63.0 * std::cos (phase))), 24);
            m.addEvent (juce::MidiMessage::pitchWheel (channel, 8192 + (int) std::lround (200.0 * std::sin (phase))), 32);
        }
    }

    test::SynthController tc;
    SineSynth* synth = nullptr;
    MPEEnvelopeModulator* mpe = nullptr;
    test::StressRender render { tc, midi };
};

OrvaEvent mpeNoteOn (int channel)
{
    return OrvaEvent (OrvaEvent::Type::NoteOn, 60, 100, (uint8_t) channel);
}

TEST (MPEEnvelopeModulatorChanges, SettersLeaveTheActiveStatesToTheAudioThread)
{
    // This thread plays the audio thread's part; the setters run on another.
    test::TestController tc;
    MPEEnvelopeModulator m (&tc, "mpe", 8, Modulation::GainMode);
    m.prepareToPlay (rate, 512);

    const OrvaEvent pressure (OrvaEvent::Type::Aftertouch, 100, 0, 1);

    struct Change { const char* name; int attribute; float value; int activeAfter; };
    const Change changes[] = {
        { "gesture", MPEEnvelopeModulator::GestureCC, (float) MPEEnvelopeModulator::Slide, 0 },
        { "monophonic on", MPEEnvelopeModulator::Monophonic, 1.0f, 1 },
        { "monophonic off", MPEEnvelopeModulator::Monophonic, 0.0f, 0 },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);

        if (! m.isInMonophonicMode())
        {
            for (int v = 0; v < 4; ++v)
            {
                m.handleOrvaEvent (mpeNoteOn (1 + v));
                m.startVoice (v);
            }
        }

        const int before = m.getNumActiveStates();
        std::thread setter ([&] { m.setAttribute (c.attribute, c.value, juce::dontSendNotification); });
        setter.join();

        EXPECT_EQ (m.getNumActiveStates(), before) << "the setter must not touch the list";

        // The audio thread resets the states before its next event.
        m.handleOrvaEvent (pressure);
        EXPECT_EQ (m.getNumActiveStates(), c.activeAfter);
    }
}

TEST (MPEEnvelopeModulatorChanges, GestureAndSmoothingChangesWhileNotesPlay)
{
    MpeRig rig;

    const int blocks = rig.render.run (numChanges, [&] (int i)
    {
        // Every gesture in turn (each resets the voices' states), and now and
        // then a new smoothing time.
        if (i % 4 == 3)
            rig.mpe->setAttribute (MPEEnvelopeModulator::SmoothingTime, (float) (50 + (i * 37) % 350), juce::dontSendNotification);
        else
            rig.mpe->setAttribute (MPEEnvelopeModulator::GestureCC, (float) (1 + i % 5), juce::dontSendNotification);
    });

    const auto changed = rig.render.getOutput();
    ASSERT_EQ ((int) changed.size(), blocks * test::StressRender::blockSize);
    EXPECT_TRUE (test::StressRender::allFinite (changed));

    // The modulator scales the gain by 0 to 1 and smooths every change: the
    // same notes at full gain bound the steps.
    MpeRig reference (false);
    reference.render.run (0, {}, blocks);
    const auto& unchanged = reference.render.getOutput();

    ASSERT_GT (test::StressRender::peak (unchanged), 0.01f);
    EXPECT_GT (test::StressRender::peak (changed), 0.01f);
    test::StressRender::expectNoClick (changed, unchanged, stepFactor);
}

TEST (MPEEnvelopeModulatorChanges, ModeSwitchesWhileNotesPlay)
{
    // Switching the monophonic or the MPE mode ends every note (the owning
    // chain moves the envelope under the audio lock, the engine sends
    // all-notes-off) and hands the gain from the voices' states to the
    // merged one at once: no step bound here, only the list the audio thread
    // walks while the modes flip under it.
    MpeRig rig;
    auto& data = rig.tc.getMacroManager().getMidiControlAutomationHandler()->getMpeData();

    rig.render.run (numChanges, [&] (int i)
    {
        switch (i % 4)
        {
            case 0:  rig.mpe->setAttribute (MPEEnvelopeModulator::Monophonic, (float) ((i / 4) % 2), juce::dontSendNotification); break;
            case 2:  data.setMpeMode ((i / 4) % 2 == 0); break;
            default: rig.mpe->setAttribute (MPEEnvelopeModulator::GestureCC, (float) (1 + (i / 2) % 5), juce::dontSendNotification); break;
        }
    });

    const auto& out = rig.render.getOutput();
    EXPECT_TRUE (test::StressRender::allFinite (out));
    EXPECT_LE (test::StressRender::peak (out), 4.0f);
}

//==============================================================================
/** A bank child of 2 tables of a 256-sample sine for the note. */
juce::ValueTree sineChild (int note)
{
    constexpr int tables = 2, size = 256;
    juce::MemoryBlock mb ((size_t) tables * size * 4, true);

    for (int j = 0; j < tables * size; ++j)
    {
        const auto v = std::sin (juce::MathConstants<float>::twoPi * (float) (j % size) / (float) size);
        std::memcpy (static_cast<char*> (mb.getData()) + j * 4, &v, 4);
    }

    juce::ValueTree c ("wavetable");
    c.setProperty ("data", mb, nullptr);
    c.setProperty ("amount", tables, nullptr);
    c.setProperty ("noteNumber", note, nullptr);
    return c;
}

juce::ValueTree bankOf (std::initializer_list<int> notes)
{
    juce::ValueTree bank ("wavetables");

    for (int n : notes)
        bank.appendChild (sineChild (n), nullptr);

    return bank;
}

struct WavetableRig
{
    explicit WavetableRig (const juce::ValueTree& bank)
    {
        synth = new WavetableSynth (&tc, "wt", 16);
        tc.getMainSynthChain()->getHandler()->add (synth, nullptr);
        synth->ensureDefaultEnvelope();
        tc.prepareToPlay (rate, test::StressRender::blockSize);
        synth->loadBankTree (bank);
    }

    /** Notes 60 and 67 in turn, each held for 20 blocks. */
    static void midi (int block, juce::MidiBuffer& m)
    {
        if (block < 2)
            return;

        const int b = block - 2;

        if (b % 6 == 0)
            m.addEvent (juce::MidiMessage::noteOn (1, (b / 6) % 2 == 0 ? 60 : 67, (juce::uint8) 100), 0);

        if (b >= 20 && (b - 20) % 6 == 0)
            m.addEvent (juce::MidiMessage::noteOff (1, ((b - 20) / 6) % 2 == 0 ? 60 : 67), 0);
    }

    test::SynthController tc;
    WavetableSynth* synth = nullptr;
    test::StressRender render { tc, midi };
};

TEST (WavetableBankChanges, BanksChangeWhileNotesPlay)
{
    // Both banks play the same sine on 60; only the second one has 67.
    const auto withoutFifth = bankOf ({ 60 });
    const auto withFifth = bankOf ({ 60, 67 });

    WavetableRig rig (withFifth);

    const int blocks = rig.render.run (numChanges, [&] (int i)
    {
        rig.synth->loadBankTree (i % 2 == 0 ? withoutFifth : withFifth);
    });

    const auto changed = rig.render.getOutput();
    EXPECT_TRUE (test::StressRender::allFinite (changed));

    WavetableRig reference (withFifth);
    reference.render.run (0, {}, blocks);
    const auto& unchanged = reference.render.getOutput();

    ASSERT_GT (test::StressRender::peak (unchanged), 0.01f);
    EXPECT_GT (test::StressRender::peak (changed), 0.01f);
    test::StressRender::expectNoClick (changed, unchanged, stepFactor);

    // The last bank plays (preparing takes in one that still waits), and
    // once no voice plays an old one, none is kept.
    rig.synth->resetAllVoices();
    rig.synth->prepareToPlay (rate, test::StressRender::blockSize);
    EXPECT_EQ (rig.synth->getNumSounds(), 2);
    EXPECT_FALSE (rig.synth->isBankChangePending());
}

} // namespace structure_change_stress_test
} // namespace orva

// A note-on callback that stores the key's event in a holder, ignores the
// key, moves the holder's copy to G (67) and plays it: the piano sounds the
// G at its pitch and not the key that was pressed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/PeakFrequency.h"
#include "tests/EmbeddedPiano.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva
{
namespace
{

// The sample rate feeds both the processor and the pitch arithmetic, so a bin computed here and
// the rendered audio agree on what one second is.
constexpr double rate = 48000.0;
constexpr int block = 512;

/** The Hann-windowed magnitude of one frequency. */
double magnitudeAt (const std::vector<float>& x, double frequency)
{
    const auto n = x.size();
    // Phase advance per sample in radians. The loop correlates the signal with one rotating
    // phasor, a single DFT bin at any frequency, not just multiples of rate / n.
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    std::complex<double> sum;

    for (size_t i = 0; i < n; ++i)
    {
        // The window fades both ends to zero, so a loud note leaks little into the bin of another.
        // The divisor n - 1 needs at least two samples.
        const double window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1));
        sum += (double) x[i] * window * std::polar (1.0, -w * (double) i);
    }

    // Not divided by the length: magnitudes compare only between recordings of equal size, as
    // playMiddleC() returns.
    return std::abs (sum);
}

std::string toText (const juce::Array<int>& a)
{
    juce::StringArray s;

    for (auto v : a)
        s.add (juce::String (v));

    return s.joinIntoString (" ").toStdString();
}

/** Something sounds, and all of it on that key (a velocity where two layers
    cross-fade sounds a voice of each). */
bool allOn (const juce::Array<int>& notes, int key)
{
    // all_of is true for an empty range, so without the first test silence would pass as "all on
    // that key".
    return ! notes.isEmpty() && std::all_of (notes.begin(), notes.end(), [key] (int n) { return n == key; });
}

// Equal temperament from A4 = 440 Hz at note 69: note 60 gives 2^(-9/12) * 440 = 261.63 Hz, note
// 67 gives 392.00 Hz. The 12.0 keeps the division from truncating.
double frequencyOf (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

class MessageHolderPiano : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so tests can use processor and
        // piano without checking them again.
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        piano = test::findModule<ModulatorSampler> (*processor, "Piano");
        ASSERT_NE (piano, nullptr);
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);
    }

    /** The script in the piano's MIDI chain, compiled. */
    void addScript (const juce::String& onInit, const juce::String& onNoteOn)
    {
        auto* p = new JavascriptMidiProcessor (processor.get(), "Replace");
        p->setOwnerSynth (piano);
        piano->getMidiProcessorChain()->getHandler()->add (p, nullptr);

        // onInit becomes top-level code and onNoteOn the body of its callback; the remaining
        // callbacks are supplied empty.
        ASSERT_TRUE (p->parseSnippetsFromString (onInit + "\nfunction onNoteOn()\n{\n" + onNoteOn + "\n}\n"
                                                 "function onNoteOff()\n{\n}\nfunction onController()\n{\n}\n"
                                                 "function onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n", true));
        const auto r = p->compileInternal();
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        // Set only once the compile has succeeded; null until then.
        script = p;
    }

    struct Heard
    {
        std::vector<float> left;
        // One entry per active voice, so a note repeats when several voices share it. A voice
        // without a sound adds no root, so roots can be the shorter list.
        juce::Array<int> soundingNotes, roots;
    };

    /** Key 60 at velocity 100, 0.6 s, past the attack; the voices after a few blocks. */
    Heard playMiddleC()
    {
        Heard heard;
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        // 28800 / 512 rounds down to 56 blocks.
        const int numBlocks = (int) (0.6 * rate) / block;

        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            // The note-on goes in with the first block only; left in the buffer, it would be sent
            // again with each block.
            midi.clear();

            // Sampled once, after the ninth block, about 96 ms into the note.
            if (b == 8)
            {
                for (int v = 0; v < piano->getNumVoices(); ++v)
                {
                    if (auto* voice = dynamic_cast<ModulatorSamplerVoice*> (piano->getVoice (v)); voice != nullptr && voice->isActive())
                    {
                        heard.soundingNotes.add (voice->getCurrentlyPlayingNote());

                        if (auto* sound = voice->getCurrentSamplerSound())
                            heard.roots.add (sound->getRootNote());
                    }
                }
            }

            // Skips the first 2048 samples (about 43 ms) and keeps 52 blocks, 26624 samples of the
            // left channel.
            if (b >= 4)
                heard.left.insert (heard.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        return heard;
    }

    int activeVoices() const
    {
        int n = 0;

        for (int v = 0; v < piano->getNumVoices(); ++v)
            if (auto* voice = dynamic_cast<ModulatorSamplerVoice*> (piano->getVoice (v)); voice != nullptr && voice->isActive())
                ++n;

        return n;
    }

    // Declared before the processor, so the folder outlives it: members are destroyed in reverse
    // order.
    test::ScopedAppDataFolder appData { "holder-piano" };
    std::unique_ptr<FrontendProcessor> processor;
    // Points into the processor, which owns the module.
    ModulatorSampler* piano = nullptr;
    JavascriptMidiProcessor* script = nullptr;
};

TEST_F (MessageHolderPiano, TheHoldersCopyOnGSoundsAlone)
{
    // without the script the key sounds itself: the measure can tell them apart
    const auto plain = playMiddleC();
    ASSERT_TRUE (allOn (plain.soundingNotes, 60)) << toText (plain.soundingNotes);
    const double plainC = magnitudeAt (plain.left, frequencyOf (60));
    const double plainG = magnitudeAt (plain.left, frequencyOf (67));
    // Shows that magnitudeAt() separates the two notes on this piano: C must stand at least 20 dB
    // above G before the later comparison means anything.
    ASSERT_GT (plainC, 10.0 * plainG);

    addScript ("const var h = Engine.createMessageHolder();",
               "Message.store(h);\n"
               "Message.ignoreEvent(true);\n"
               "h.setNoteNumber(67);\n"
               "Synth.addMessageFromHolder(h);");

    // the plain note ends before the next
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        // The note-off is sent once, then blocks run until the release has died away. The limit of
        // 2000 blocks, about 21 s of audio, keeps a hanging voice from looping forever.
        for (int b = 0; b < 2000 && activeVoices() > 0; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, off);
            off.clear();
        }

        // A C voice still ringing would show up in the next recording and be mistaken for the
        // ignored key.
        ASSERT_EQ (activeVoices(), 0) << "the plain note has ended";
    }

    const auto heard = playMiddleC();
    // Compiling was checked in addScript(); this catches errors raised while the callback ran.
    EXPECT_TRUE (script->getLastErrorMessage().isEmpty()) << script->getLastErrorMessage();
    ASSERT_TRUE (allOn (heard.soundingNotes, 67)) << "voices on G only; sounding: " << toText (heard.soundingNotes);
    // The sample itself must be rooted on G, not just the voice's note number.
    EXPECT_TRUE (allOn (heard.roots, 67)) << toText (heard.roots);

    const double g = frequencyOf (67);
    const double measured = test::peakFrequency (heard.left.data(), heard.left.size(), rate, g, 60.0);
    // The deviation in cents, 100 to a semitone: 5 cents at 392 Hz is about 1.1 Hz.
    EXPECT_LT (std::abs (1200.0 * std::log2 (measured / g)), 5.0) << measured << " Hz";

    const double c = magnitudeAt (heard.left, frequencyOf (60));
    const double gMagnitude = magnitudeAt (heard.left, g);
    // Measured against the plain C of the first recording, which has the same length.
    EXPECT_GT (gMagnitude, 0.5 * plainC) << "G as loud as a key played at velocity 100";
    // Both magnitudes come from the same recording; the C must lie 40 dB below the G.
    EXPECT_LT (c, 0.01 * gMagnitude) << "no middle C: " << c << " against " << gMagnitude;
}

} // namespace
} // namespace orva

/*
 * Builds a repeatable MIDI sequence on channel 1, timed in seconds: the step counter alone fixes
 * keys and pedal, and a seeded generator supplies the velocities.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva::bench {

/** Arpeggios over four octaves and chords, the pedal held for four bars at a time. */
inline juce::MidiMessageSequence makeDensePassage (double seconds)
{
    juce::MidiMessageSequence seq;
    const double sixteenth = 60.0 / 140.0 / 4.0;
    const int chordShapes[4][4] = { { 0, 4, 7, 12 }, { 0, 3, 7, 10 }, { 0, 5, 9, 12 }, { 0, 4, 7, 11 } };
    // The fixed seed gives equal calls equal velocities, so runs stay comparable.
    juce::Random rng (42);

    int step = 0;

    for (double t = 0.0; t < seconds; t += sixteenth, ++step)
    {
        const int bar = step / 16;

        if (step % 64 == 0)
        {
            // Ten milliseconds of pedal up let sustained notes go before the next four bars.
            seq.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), t);
            seq.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), t + 0.01);
        }

        // Bar 3 gives 36 + 15 % 12 = 39; roots stay within 36 to 47.
        const int rootKey = 36 + (bar * 5) % 12;
        const auto* shape = chordShapes[bar % 4];

        // arpeggio: up and down four octaves
        const int pos = step % 16;
        // Positions 7 and 8 both give 7, so the top note repeats before the descent.
        const int idx = pos < 8 ? pos : 15 - pos;
        const int key = rootKey + 12 * (idx / 4) + shape[idx % 4] + 12;
        const int vel = 60 + rng.nextInt (60);
        seq.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) vel), t);
        seq.addEvent (juce::MidiMessage::noteOff (1, key), t + sixteenth * 0.9);

        // chords on every beat, held for the beat
        if (step % 4 == 0)
        {
            for (int octave = 0; octave < 2; ++octave)
            {
                for (int n = 0; n < 4; ++n)
                {
                    const int k = rootKey + 12 * octave + shape[n];
                    seq.addEvent (juce::MidiMessage::noteOn (1, k, (juce::uint8) (50 + rng.nextInt (70))), t);
                    seq.addEvent (juce::MidiMessage::noteOff (1, k), t + sixteenth * 3.8);
                }
            }
        }
    }

    // Note-offs of the last steps may still follow this, so the sequence can outlast seconds.
    seq.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), seconds);
    seq.updateMatchedPairs();
    seq.sort();
    return seq;
}

} // namespace orva::bench

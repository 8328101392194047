#pragma once

#include "test-tools/sample-sets/SampleSetWriter.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <vector>

namespace orva::samplesets {

/** One velocity layer of the piano: the velocities it answers and the
    velocity its keys are played at when they are recorded. */
struct PianoLayer
{
    int loVel = 0, hiVel = 127;
    int recordedVelocity = 127;
};

/** How the default piano is made from a sound font's piano preset: which
    keys and velocity layers are recorded, how long and at what level. */
struct SoundFontPianoSpec
{
    juce::File soundFont;                   // an SF2 file
    int bank = 0, program = 0;              // the preset: General MIDI's acoustic grand piano
    int lowKey = 21, highKey = 108;         // every key from lowKey to highKey is recorded
    std::vector<PianoLayer> layers;         // from soft to loud, covering 0..127 without gaps
    double sampleRate = 44100.0;
    double maxSeconds = 12.0;               // the longest recording of a key
    double floorDb = -60.0;                 // a recording ends once its level falls this far below its loudest
    double fadeSeconds = 0.05;              // the fade to silence at the end of a recording that reached the floor
    double cutFadeSeconds = 1.0;            // the fade at the end of a recording cut at maxSeconds
    int velocityToFilterCents = -2400;      // filter cutoff at velocity 0 against velocity 127 (softer is darker)
    int velocityCrossfade = 6;              // neighbouring layers fade into each other over this many velocities (even)
    double peakDb = -1.0;                   // every layer of every key peaks here: the instrument's velocity curve sets the levels

    /** The default piano: every key, eight velocity layers. */
    static SoundFontPianoSpec makeDefault (const juce::File& soundFont);

    /** A text that changes whenever anything that shapes the recordings does
        (the settings and the sound font file's size and time). */
    juce::String describe() const;
};

/** Plays every key and velocity layer it lists through the synthesiser
    library (reverb and chorus off, each note alone and held) and writes the
    recordings as monolith files named id + ".ch1" (stereo, 16 bit) into
    folder. Each recording is scaled to peak at peakDb: the keyboard is even
    and the layers differ only in their timbre, so that a velocity curve of
    the instrument gives every velocity its level. Each sample maps its own
    key and its layer's velocities, and the two layers at each boundary
    share the velocities within velocityCrossfade / 2 of the upper one's
    lowest, over which they fade into each other.
    Returns the sample map. Throws std::runtime_error when the sound font
    can't be read or a file can't be written. Not for the audio thread.
*/
juce::ValueTree writeSoundFontPiano (const SoundFontPianoSpec& spec, const juce::String& id, const juce::File& folder);

} // namespace orva::samplesets

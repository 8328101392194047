#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace orva::samplesets {

/** One generated sample of a set: its mapping and how its tone is generated. */
struct SampleSpec
{
    int root = 60;              // root key; the tone is tuned to it
    int loKey = 60, hiKey = 60; // key range, both ends included
    int loVel = 0, hiVel = 127; // velocity range, both ends included
    int lowerVelocityXFade = 0;  // velocities over which the sample fades in at its low end ...
    int upperVelocityXFade = 0;  // ... and out at its high end; written only when not 0
    int rrGroup = 1;            // round-robin group (1-based)
    int length = 48000;         // frames
    float velocity = 1.0f;      // 0..1, scales level and brightness
    unsigned seed = 1;          // varies the partials and the attack noise

    // Written only when loopEnabled is set.
    bool loopEnabled = false;
    int loopStart = 0, loopEnd = 0, loopXFade = 0;
};

/** A whole sample set: the map properties and its samples. */
struct SampleSetSpec
{
    juce::String id = "TestSet";       // "ID"; also the monolith base name ("/" becomes "_" in file names)
    double sampleRate = 48000.0;
    int channelsPerMic = 1;             // 1 or 2 channels in every channel file
    juce::StringArray micPositions;     // one channel file per position; empty: one file, no "MicPositions"
    int rrGroupAmount = 1;
    std::vector<SampleSpec> samples;

    int getNumMics() const noexcept { return juce::jmax (1, micPositions.size()); }
};

/** The decoded content of one sample of one channel file: 16-bit frames per channel. */
struct SampleData
{
    std::vector<std::vector<int16_t>> channels;

    int getNumFrames() const noexcept { return channels.empty() ? 0 : (int) channels[0].size(); }

    /** The frames as the 16-bit path decodes them to float (v times zorc::int16ToFloatGain). */
    std::vector<float> toFloat (int channel = 0) const;
};

/** What writeSampleSet produced. */
struct WrittenSampleSet
{
    juce::ValueTree sampleMap;           // type "samplemap", "SaveMode" 2
    juce::Array<juce::File> monolithFiles; // ".ch1" ... in mic order
    std::vector<juce::int64> offsets;    // "MonolithOffset" of each sample

    /** reference[mic][sample]: exactly what the channel files hold. */
    std::vector<std::vector<SampleData>> reference;

    const SampleData& get (int sampleIndex, int mic = 0) const { return reference[(size_t) mic][(size_t) sampleIndex]; }
};

/** A decaying, slightly inharmonic tone with a short noisy attack, tuned to the
    key, already rounded to 16 bit. The same arguments give the same frames.
    channel shifts the phases a little so stereo channels differ.
*/
std::vector<int16_t> generateTone (int key, int length, float velocity, unsigned seed,
                                   double sampleRate, int channel = 0);

/** The frames of one sample of one channel file, one vector per channel, all
    of the same length. */
using SampleFrames = std::vector<std::vector<float>>;

/** Gives the frames of sample index (of spec.samples) for mic position mic. */
using SampleSource = std::function<SampleFrames (size_t index, int mic)>;

/** The sample map of a set whose samples lie back to back in its monolith
    files, in the order of spec.samples, each spec.samples[i].length long
    (the properties are those listed at writeSampleSet). */
juce::ValueTree createSampleMap (const SampleSetSpec& spec);

/** Writes the samples the source gives, back to back in the order of
    spec.samples, into one monolith channel file per mic position in folder
    (created when missing), named id + ".ch1", ".ch2", ... with "/" in the id
    replaced by "_". Each sample's length is what the source gives for it:
    spec.samples[i].length is set to it. Samples are asked for one at a time,
    so a set larger than memory can be written. Returns the sample map; the
    files written are added to writtenFiles when given.
    Throws std::runtime_error when a file cannot be written. Not for the audio thread.
*/
juce::ValueTree writeMonolithFiles (SampleSetSpec& spec, const juce::File& folder, const SampleSource& source,
                                    juce::Array<juce::File>* writtenFiles = nullptr);

/** Generates every sample of the set and writes them back to back into one
    monolith channel file per mic position in folder (created when missing),
    named id + ".ch1", ".ch2", ... with "/" in the id replaced by "_".
    Returns the sample map (properties "ID", "SaveMode" 2, "RRGroupAmount",
    "MicPositions", "MonolithReference"; per sample "FileName", "Root", "LoKey",
    "HiKey", "LoVel", "HiVel", "RRGroup", "SampleRate", "MonolithOffset",
    "MonolithLength", the loop properties when looped, and one "file" child per
    mic when there are several) and the reference data.
    Throws std::runtime_error when a file cannot be written. Not for the audio thread.
*/
WrittenSampleSet writeSampleSet (const SampleSetSpec& spec, const juce::File& folder);

/** A piano-like set: one sample every keyStep semitones from lowKey to highKey,
    each mapped over its neighbourhood, velocityLayers layers splitting 0..127. */
SampleSetSpec makePianoSet (const juce::String& id, int lowKey = 21, int highKey = 108, int keyStep = 3,
                            int velocityLayers = 2, int length = 48000, double sampleRate = 48000.0,
                            const juce::StringArray& micPositions = {});

} // namespace orva::samplesets

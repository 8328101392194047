#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva::bench {

/** A MIDI message placed inside its block. */
struct BlockEvent
{
    int offset;
    juce::MidiMessage message;
};

/** The notes, note-offs and controllers of a performance, block by block
    (events past the last block are left out). */
inline std::vector<std::vector<BlockEvent>> splitIntoBlocks (const juce::MidiMessageSequence& seq, int numBlocks,
                                                             int blockSize, double sampleRate)
{
    std::vector<std::vector<BlockEvent>> blocks ((size_t) numBlocks);

    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;

        if (! (m.isNoteOnOrOff() || m.isController()))
            continue;

        const auto frame = (juce::int64) (m.getTimeStamp() * sampleRate);
        const auto block = (int) (frame / blockSize);

        if (block >= 0 && block < numBlocks)
            blocks[(size_t) block].push_back ({ (int) (frame - (juce::int64) block * blockSize), m });
    }

    return blocks;
}

} // namespace orva::bench

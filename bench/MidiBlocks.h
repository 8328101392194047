#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/events/OrvaEvent.h"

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

/** Turns one block's messages into engine events; a note-off takes the id
    of its key's last note-on. */
struct BlockEventWriter
{
    void write (const std::vector<BlockEvent>& block, OrvaEventBuffer& events)
    {
        events.clear();

        for (const auto& be : block)
        {
            OrvaEvent e (be.message);
            e.setTimeStamp (be.offset);

            if (be.message.isNoteOn())
                e.setEventId (idOfKey[be.message.getNoteNumber()] = nextId++);
            else if (be.message.isNoteOff())
                e.setEventId (idOfKey[be.message.getNoteNumber()]);

            events.addEvent (e);
        }
    }

    juce::uint16 nextId = 1;
    juce::uint16 idOfKey[128] {};
};

} // namespace orva::bench

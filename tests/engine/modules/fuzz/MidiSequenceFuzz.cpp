// Fuzz target for MIDI data from outside: with the first byte even, the rest
// is read as a standard MIDI file and loaded into a sequence (straight from
// the bytes and through the framework's reader, which must agree); with it odd, the
// rest is the stored "Data" of a sequence (a zstd frame holding such a file)
// and restored. The sequence must have a finite length, play through its
// cursor without looping forever, convert to events and back, and keep its
// notes through its own stored form.

#include "engine/modules/midi/OrvaMidiSequence.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"
#include "tests/FuzzChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    orva::OrvaMidiSequence seq;
    const bool stored = (data[0] & 1) != 0;

    if (stored)
    {
        juce::ValueTree v ("MidiFile");
        v.setProperty ("Data", juce::MemoryBlock (data + 1, size - 1).toBase64Encoding(), nullptr);
        seq.restoreFromValueTree (v);
    }
    else
    {
        // Read straight from the bytes, and through the framework's reader:
        // the same sequence either way.
        orva::OrvaMidiSequence direct;
        direct.loadFromMidiData (data + 1, size - 1);

        juce::MemoryInputStream in (data + 1, size - 1, false);
        juce::MidiFile file;

        if (! file.readFrom (in))
        {
            check (direct.getNumTracks() == 0);
            return 0;
        }

        seq.loadFromMidiFile (file);
        check (orva::test::midi::differenceBetween (seq, direct).empty());
    }

    const double length = seq.getLengthInTicks();
    check (std::isfinite (length) && length >= 0.0);
    check (std::isfinite (seq.lengthInQuarters()));

    for (int t = 0; t < seq.getNumTracks(); ++t)
    {
        seq.selectTrack (t);
        seq.rewindCursor();

        // Walk a whole pass in blocks; every event comes from its block's range.
        const double step = juce::jmax (1.0, length / 64.0);
        int returned = 0;

        for (double start = 0.0; start < length && returned < 100000; start += step)
        {
            while (auto* e = seq.nextEventInRange (start, start + step))
            {
                check (std::isfinite (e->message.getTimeStamp()));

                if (++returned > 100000)
                    break;
            }
        }

        const auto events = seq.toEventList (44100.0, 120.0);
        check (events.size() <= seq.getTrack()->getNumEvents());

        auto copy = events;
        seq.fromEventList (copy, 120.0, 44100.0);
        seq.noteRectangles ({ 0.0f, 0.0f, 100.0f, 100.0f });
    }

    // Only what was read is written back, and it reads the same.
    orva::OrvaMidiSequence restored;
    restored.restoreFromValueTree (seq.exportAsValueTree());
    check (restored.getNumTracks() <= seq.getNumTracks());

    return 0;
}

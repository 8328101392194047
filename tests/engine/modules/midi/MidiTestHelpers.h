#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/modules/midi/OrvaMidiSequence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orva::test::midi {

struct Note
{
    int number;
    double onTick, offTick;
    int velocity = 100;
    int channel = 1;
};

/** A track of note pairs, sorted and paired. */
inline juce::MidiMessageSequence makeTrack (const std::vector<Note>& notes)
{
    juce::MidiMessageSequence track;

    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (n.channel, n.number, (juce::uint8) n.velocity), n.onTick);
        track.addEvent (juce::MidiMessage::noteOff (n.channel, n.number), n.offTick);
    }

    track.sort();
    track.updateMatchedPairs();
    return track;
}

/** The notes of a track as (number, on tick, off tick), in track order. */
inline std::vector<std::tuple<int, double, double>> notesOf (const juce::MidiMessageSequence& track)
{
    std::vector<std::tuple<int, double, double>> result;

    for (const auto* e : track)
        if (e->message.isNoteOn() && e->noteOffObject != nullptr)
            result.emplace_back (e->message.getNoteNumber(), e->message.getTimeStamp(), e->noteOffObject->message.getTimeStamp());

    return result;
}

/** Empty when the sequences have the same metre and bars, and their tracks hold the same events (bytes and ticks) in the same
    order with the same note pairs; else where they differ first. */
inline std::string differenceBetween (const orva::OrvaMidiSequence& a, const orva::OrvaMidiSequence& b)
{
    if (a.getNumTracks() != b.getNumTracks())
        return "track count " + std::to_string (a.getNumTracks()) + " vs " + std::to_string (b.getNumTracks());

    const auto& sa = a.getTimeSignature();
    const auto& sb = b.getTimeSignature();

    if (sa.nominator != sb.nominator || sa.denominator != sb.denominator || sa.numBars != sb.numBars)
        return "time signature differs";

    for (int t = 0; t < a.getNumTracks(); ++t)
    {
        const auto& x = *a.getTrack (t);
        const auto& y = *b.getTrack (t);
        const auto where = "track " + std::to_string (t);

        if (x.getNumEvents() != y.getNumEvents())
            return where + ": event count " + std::to_string (x.getNumEvents()) + " vs " + std::to_string (y.getNumEvents());

        for (int i = 0; i < x.getNumEvents(); ++i)
        {
            const auto* e = x.getEventPointer (i);
            const auto* f = y.getEventPointer (i);
            const auto at = where + " event " + std::to_string (i);

            if (e->message.getTimeStamp() != f->message.getTimeStamp())
                return at + ": tick " + std::to_string (e->message.getTimeStamp()) + " vs " + std::to_string (f->message.getTimeStamp());

            if (e->message.getRawDataSize() != f->message.getRawDataSize()
                || std::memcmp (e->message.getRawData(), f->message.getRawData(), (size_t) e->message.getRawDataSize()) != 0)
                return at + ": bytes differ";

            const int pairE = e->noteOffObject != nullptr ? x.getIndexOf (e->noteOffObject) : -1;
            const int pairF = f->noteOffObject != nullptr ? y.getIndexOf (f->noteOffObject) : -1;

            if (pairE != pairF)
                return at + ": paired with " + std::to_string (pairE) + " vs " + std::to_string (pairF);
        }
    }

    return {};
}

/** Debian's MIDI library, when it is installed: the reader every file we write must satisfy. */
inline const char* midoPython = "/usr/bin/python3";

inline bool isMidoInstalled()
{
    const std::string cmd = std::string (midoPython) + " -c 'import mido' >/dev/null 2>&1";
    return std::system (cmd.c_str()) == 0;
}

/** Reads the file with the library; gives its "type tracks ticks_per_beat notes" line, or the error text. */
inline std::string readWithMido (const juce::File& f)
{
    const auto script = juce::String (
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "notes = sum(1 for t in m.tracks for x in t if x.type == 'note_on' and x.velocity > 0)\n"
        "print(m.type, len(m.tracks), m.ticks_per_beat, notes)\n");

    const auto scriptFile = juce::File::createTempFile (".py");
    scriptFile.replaceWithText (script);

    const std::string cmd = std::string (midoPython) + " '" + scriptFile.getFullPathName().toStdString() + "' '"
                            + f.getFullPathName().toStdString() + "' 2>&1";
    std::string out;

    if (auto* pipe = popen (cmd.c_str(), "r"))
    {
        char buffer[512];

        while (fgets (buffer, sizeof (buffer), pipe) != nullptr)
            out += buffer;

        pclose (pipe);
    }

    scriptFile.deleteFile();

    while (! out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();

    return out;
}

} // namespace orva::test::midi

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace orva::render
{

/** One MIDI message for the plug-in, at an absolute time in seconds. */
struct TimedMessage
{
    double seconds = 0.0;
    juce::MidiMessage message;
};

/** What the render rig plays into a plug-in: channel and system messages
    (no meta events), sorted by time, note-offs ahead of other messages that
    share their time so a repeated note is released before it starts again.

    Built from a standard MIDI file or from a note list given on the command
    line. Both readers reject bad input with a one-line reason instead of
    guessing. Any thread may call these; they only touch their arguments.
*/
struct RenderInput
{
    std::vector<TimedMessage> messages;

    /** Time of the last message, or 0 if there is none. */
    double getEndSeconds() const noexcept;

    /** Reads a standard MIDI file (type 0, 1 or 2) from memory: all tracks
        merged, tick times converted to seconds through the file's tempo map.
        Returns false and sets error if the data isn't a usable MIDI file.
    */
    static bool fromMidiFileData (const void* data, size_t size, RenderInput& result, juce::String& error);

    /** Reads a note list such as "60:0.0:0.5:100,64:0.5:0.5:90": per note the
        note number (0-127), start and length in seconds (start >= 0,
        length > 0) and velocity (1-127), played on MIDI channel 1.
        Returns false and sets error on the first bad entry.
    */
    static bool fromNoteList (const juce::String& text, RenderInput& result, juce::String& error);

    /** Sorts messages by time, note-offs first among equal times (stable otherwise). */
    void sort();
};

} // namespace orva::render

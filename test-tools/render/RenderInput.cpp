/*
 * Turns a MIDI file image or a typed note list into one time-ordered list of messages. Both
 * readers clear the result, validate while appending, and finish with sort(), so the list is in
 * playing order only after they return true. After a failure the result may still hold unsorted
 * messages from before the bad one, and error gives the reason; error is left alone on success.
 */
#include "test-tools/render/RenderInput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orva::render
{

namespace
{
bool parseWhole (const juce::String& text, double& value)
{
    // Surrounding blanks are dropped, but strtod must consume the rest, so "0.5s" fails. Unlike
    // the int overload, this one writes value even when it returns false.
    const auto s = text.trim().toStdString();

    if (s.empty())
        return false;

    errno = 0;
    char* end = nullptr;
    value = std::strtod (s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite (value);
}

bool parseWhole (const juce::String& text, int& value)
{
    const auto s = text.trim().toStdString();

    if (s.empty())
        return false;

    errno = 0;
    char* end = nullptr;
    const auto v = std::strtol (s.c_str(), &end, 10);

    // The range check comes before the cast, so a long wider than int is never narrowed to a
    // different number.
    if (errno != 0 || end != s.c_str() + s.size() || v < -1000000 || v > 1000000)
        return false;

    value = (int) v;
    return true;
}
} // namespace

double RenderInput::getEndSeconds() const noexcept
{
    double end = 0.0;

    for (const auto& m : messages)
        end = std::max (end, m.seconds);

    return end;
}

void RenderInput::sort()
{
    std::stable_sort (messages.begin(), messages.end(), [] (const TimedMessage& a, const TimedMessage& b)
    {
        // Times must not be NaN here, or the ordering would be inconsistent; both readers reject
        // such values before sorting.
        if (a.seconds != b.seconds)
            return a.seconds < b.seconds;

        return a.message.isNoteOff() && ! b.message.isNoteOff();
    });
}

bool RenderInput::fromMidiFileData (const void* data, size_t size, RenderInput& result, juce::String& error)
{
    result.messages.clear();

    juce::MemoryInputStream stream (data, size, false);
    juce::MidiFile file;

    if (! file.readFrom (stream, true))
    {
        error = "not a readable MIDI file";
        return false;
    }

    const auto timeFormat = file.getTimeFormat();

    // A zero division leaves ticks unconverted; zero ticks per SMPTE frame divides by zero.
    if (timeFormat == 0 || (timeFormat < 0 && (timeFormat & 0xff) == 0))
    {
        error = "MIDI file has an invalid time division";
        return false;
    }

    // Tempo events must still be in the tracks at this point, since the conversion reads them; the
    // loop below drops them with the other meta events.
    file.convertTimestampTicksToSeconds();

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto* track = file.getTrack (t);

        for (const auto* holder : *track)
        {
            const auto& message = holder->message;

            if (message.isMetaEvent())
                continue;

            const auto seconds = message.getTimeStamp();

            if (! std::isfinite (seconds) || seconds < 0.0)
            {
                error = "MIDI file has an event at an invalid time";
                return false;
            }

            result.messages.push_back ({ seconds, message });
        }
    }

    result.sort();
    return true;
}

bool RenderInput::fromNoteList (const juce::String& text, RenderInput& result, juce::String& error)
{
    result.messages.clear();

    const auto entries = juce::StringArray::fromTokens (text, ",", {});

    if (text.trim().isEmpty() || entries.isEmpty())
    {
        error = "empty note list";
        return false;
    }

    for (const auto& entry : entries)
    {
        const auto fields = juce::StringArray::fromTokens (entry, ":", {});
        int note = 0, velocity = 0;
        double start = 0.0, length = 0.0;

        // The sum is checked too, because two finite values can overflow: 1e308 + 1e308 is
        // infinite. Velocity 0 is refused since MIDI treats such a note-on as a note-off.
        const bool ok = fields.size() == 4
                     && parseWhole (fields[0], note) && note >= 0 && note <= 127
                     && parseWhole (fields[1], start) && start >= 0.0
                     && parseWhole (fields[2], length) && length > 0.0
                     && std::isfinite (start + length)
                     && parseWhole (fields[3], velocity) && velocity >= 1 && velocity <= 127;

        if (! ok)
        {
            error = "bad note \"" + entry.trim() + "\" (want note:start:length:velocity, "
                    "note 0-127, start >= 0, length > 0, velocity 1-127)";
            return false;
        }

        result.messages.push_back ({ start, juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity) });
        result.messages.push_back ({ start + length, juce::MidiMessage::noteOff (1, note) });
    }

    // Entries may come in any order: "60:0.5:0.5:90,60:0:0.5:100" is appended as on 0.5, off 1.0,
    // on 0, off 0.5 and becomes on 0, off 0.5, on 0.5, off 1.0.
    result.sort();
    return true;
}

} // namespace orva::render

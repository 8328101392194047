/*
 * Checks that note lists and MIDI files become the right timed messages, and that bad ones are
 * refused with an error text. The MIDI cases are built with JUCE's classes, written to bytes, in
 * some cases damaged or patched there, and parsed back from memory. Accepted input is compared
 * either as text, one line per message, or by its times in seconds. The last test sends a folder
 * of stored seeds through the fuzz target's entry point, so that ordinary test runs cover them
 * too.
 */
#include "test-tools/render/RenderInput.h"

#include <gtest/gtest.h>

// libFuzzer's entry point, which comes without a header. The C linkage has to match the definition
// for the name to link.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace orva::render
{
namespace
{

juce::MemoryBlock toBytes (const juce::MidiFile& file)
{
    juce::MemoryBlock data;
    juce::MemoryOutputStream out (data, false);
    file.writeTo (out, 1);
    // The stream grows its block in larger steps; flushing trims it to what was written. The tests
    // that cut or extend these bytes rely on the exact size.
    out.flush();
    return data;
}

bool readMidi (const juce::MemoryBlock& data, RenderInput& input, juce::String& error)
{
    return RenderInput::fromMidiFileData (data.getData(), data.getSize(), input, error);
}

// Keeps the order of the messages, so comparing the text checks the order as well as times and
// content. Times are rounded to four decimals, and JUCE calls note 60 C3.
juce::String describe (const RenderInput& input)
{
    juce::StringArray lines;

    for (const auto& m : input.messages)
        lines.add (juce::String (m.seconds, 4) + " " + m.message.getDescription());

    return lines.joinIntoString ("\n");
}

TEST (RenderInputTest, NoteListGivesNoteOnsAndOffsInTimeOrder)
{
    RenderInput input;
    juce::String error;
    // Each entry is note:start:length:velocity. The list is deliberately out of time order, and
    // one entry follows a space.
    ASSERT_TRUE (RenderInput::fromNoteList ("64:0.5:0.25:90, 60:0.0:0.5:100,60:0.5:1:1", input, error)) << error;

    // note-off of the first 60 comes before the repeated 60 and before 64's note-on
    EXPECT_EQ (describe (input).toStdString(),
               "0.0000 Note on C3 Velocity 100 Channel 1\n"
               "0.5000 Note off C3 Velocity 0 Channel 1\n"
               "0.5000 Note on E3 Velocity 90 Channel 1\n"
               "0.5000 Note on C3 Velocity 1 Channel 1\n"
               "0.7500 Note off E3 Velocity 0 Channel 1\n"
               "1.5000 Note off C3 Velocity 0 Channel 1");
    EXPECT_DOUBLE_EQ (input.getEndSeconds(), 1.5);
}

TEST (RenderInputTest, NoteListRejectsBadEntries)
{
    // Some entries fail only on their numbers: 1e400 overflows a double, and 1e308 fits as start
    // and as length but their sum doesn't. A velocity of 0 would make the note-on a note-off in
    // MIDI.
    const char* const bad[] = {
        "", " ", ",", "60:0:0.5", "60:0:0.5:100:1", "60:0:0.5:100,", "128:0:0.5:100", "-1:0:0.5:100",
        "60:-0.1:0.5:100", "60:0:0:100", "60:0:-1:100", "60:0:0.5:0", "60:0:0.5:128", "60.5:0:0.5:100",
        "60:0:0.5:100.5", "x:0:0.5:100", "60:nan:0.5:100", "60:inf:0.5:100", "60:0:1e400:100",
        "60:1e308:1e308:100", "60:0x:0.5:100", "60:0:0.5:100;64:0:1:100",
    };

    for (const auto* text : bad)
    {
        RenderInput input;
        juce::String error;
        EXPECT_FALSE (RenderInput::fromNoteList (text, input, error)) << "\"" << text << "\"";
        EXPECT_TRUE (error.isNotEmpty()) << "\"" << text << "\"";
        // The error has to fit on one line.
        EXPECT_FALSE (error.containsAnyOf ("\r\n")) << "\"" << text << "\"";
    }
}

TEST (RenderInputTest, MidiFileMergesTracksThroughTheTempoMap)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);

    // Tempo track: 120 bpm, then 60 bpm from beat 2 (1.0 s), plus a note of its own.
    juce::MidiMessageSequence tempo;
    // Tempo is in microseconds per quarter note: 960 ticks at 480 per quarter are two beats of 0.5
    // s, so the change falls at 1.0 s. Tick 1440 is one slower beat later, at 2.0 s.
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0);
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 960);
    tempo.addEvent (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 20), 1440);
    tempo.addEvent (juce::MidiMessage::noteOff (2, 50), 1920);
    file.addTrack (tempo);

    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::textMetaEvent (3, "piano"), 0);
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 240);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
    notes.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 960);
    notes.addEvent (juce::MidiMessage::noteOff (1, 62), 1440);
    file.addTrack (notes);

    RenderInput input;
    juce::String error;
    ASSERT_TRUE (readMidi (toBytes (file), input, error)) << error;

    // The text and tempo events leave no message. At 2.0 s the second track's note-off comes
    // before the first track's note-on, so the merge doesn't simply follow track order.
    EXPECT_EQ (describe (input).toStdString(),
               "0.0000 Note on C3 Velocity 100 Channel 1\n"
               "0.2500 Controller Hold Pedal (on/off): 127 Channel 1\n"
               "0.5000 Note off C3 Velocity 0 Channel 1\n"
               "1.0000 Note on D3 Velocity 90 Channel 1\n"
               "2.0000 Note off D3 Velocity 0 Channel 1\n"
               "2.0000 Note on D2 Velocity 20 Channel 2\n"
               "3.0000 Note off D2 Velocity 0 Channel 2");
}

// A file's bytes with an SMPTE division: the frame rate's negative in the
// high byte, ticks per frame in the low one (the framework's setter shifts a
// negative value, which is undefined).
juce::MemoryBlock withSmpteDivision (juce::MemoryBlock bytes, int framesPerSecond, int ticksPerFrame)
{
    // The division is the last two bytes of the 14-byte header chunk. 25 frames per second become
    // 256 - 25 = 231. The block is passed by value, so the caller's bytes stay as they were.
    bytes[12] = (char) (juce::uint8) (256 - framesPerSecond);
    bytes[13] = (char) (juce::uint8) ticksPerFrame;
    return bytes;
}

TEST (RenderInputTest, MidiFileInSmpteTime)
{
    juce::MidiFile file;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 500);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 1500);
    file.addTrack (track);

    RenderInput input;
    juce::String error;
    // 25 frames of 40 ticks make 1000 ticks per second, so ticks 500 and 1500 fall at 0.5 s and
    // 1.5 s whatever the tempo.
    ASSERT_TRUE (readMidi (withSmpteDivision (toBytes (file), 25, 40), input, error)) << error;
    ASSERT_EQ (input.messages.size(), 2u);
    EXPECT_DOUBLE_EQ (input.messages[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ (input.messages[1].seconds, 1.5);
}

TEST (RenderInputTest, MidiFileRejectsBadData)
{
    juce::MidiFile good;
    good.setTicksPerQuarterNote (96);
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 96);
    good.addTrack (track);
    const auto bytes = toBytes (good);

    auto zeroDivision = good;
    zeroDivision.setTicksPerQuarterNote (0);


    struct Case { const char* what; juce::MemoryBlock data; };
    // The header alone announces a track that doesn't follow, and the cut leaves the track chunk
    // shorter than its stated length. Either zero would leave a tick without a duration.
    const Case cases[] = {
        { "empty", {} },
        { "text", juce::MemoryBlock ("hello, world", 12) },
        { "header only", juce::MemoryBlock (bytes.getData(), 14) },
        { "cut in a track", juce::MemoryBlock (bytes.getData(), bytes.getSize() - 3) },
        { "trailing bytes", [&] { auto d = bytes; d.append ("xx", 2); return d; }() },
        { "zero division", toBytes (zeroDivision) },
        { "zero ticks per frame", withSmpteDivision (bytes, 25, 0) },
    };

    for (const auto& c : cases)
    {
        RenderInput input;
        juce::String error;
        EXPECT_FALSE (readMidi (c.data, input, error)) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
    }

    // The undamaged bytes must parse; otherwise the refusals above could come from the base file
    // and not from the damage.
    RenderInput input;
    juce::String error;
    EXPECT_TRUE (readMidi (bytes, input, error)) << error;
}

TEST (RenderInputTest, FuzzSeedsRun)
{
    const juce::File corpus (OV_RENDER_INPUT_CORPUS);
    const auto seeds = corpus.findChildFiles (juce::File::findFiles, false);
    // With no seeds the loop would pass without having tested anything.
    ASSERT_FALSE (seeds.isEmpty());

    for (const auto& seed : seeds)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (seed.loadFileAsData (data)) << seed.getFullPathName();
        // A seed needn't be valid input: the target returns 0 either way, and a crash would end
        // the test program.
        EXPECT_EQ (LLVMFuzzerTestOneInput (static_cast<const uint8_t*> (data.getData()), data.getSize()), 0);
    }
}

} // namespace
} // namespace orva::render

// The MIDI player: the cost of one block with a 10,000-note sequence (and the
// allocations made in it), and standard MIDI file load and save of a
// 10,000-note file beside the framework's own reading and writing (ratio =
// ours / the framework's: above 1 is slower).
#include "bench/BenchFrame.h"
#include "frontend/EngineComposition.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "tests/AllocationCounter.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/MessageLoop.h"

#include <random>

namespace
{

using namespace orva;

constexpr int numNotes = 10000;

/** 10,000 notes at 480 ticks a quarter, four voices of sixteenths with random pitch and length. */
juce::MidiFile makeFile()
{
    std::mt19937 random (7);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);

    juce::MidiMessageSequence tempo;
    tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    tempo.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
    file.addTrack (tempo);

    juce::MidiMessageSequence notes;

    for (int i = 0; i < numNotes; ++i)
    {
        const double on = (double) (i / 4) * 120.0;
        const double off = on + 60.0 + (double) (random() % 900);
        const int pitch = 36 + (int) (random() % 60);
        notes.addEvent (juce::MidiMessage::noteOn (1, pitch, (juce::uint8) (40 + random() % 80)), on);
        notes.addEvent (juce::MidiMessage::noteOff (1, pitch), off);
    }

    notes.sort();
    notes.updateMatchedPairs();
    file.addTrack (notes);
    return file;
}

juce::MemoryBlock toBytes (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}

void benchPlayer (const bench::BenchFrame& frame, const juce::MidiFile& file, int blockSize, const char* name, double quartersPerBlockScale)
{
    test::TestController tc;
    test::TestProcessor owner (&tc, "Synth");
    auto chain = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
    auto* player = new MidiPlayer (&tc, "Player");
    chain->getHandler()->add (player, nullptr);
    player->prepareToPlay (48000.0, blockSize);

    OrvaMidiSequence::Ptr sequence (new OrvaMidiSequence());
    sequence->loadFromMidiFile (file);
    player->appendSequence (sequence);
    player->setAttribute (MidiPlayer::PlaybackSpeed, (float) quartersPerBlockScale, juce::dontSendNotification);

    OrvaEventBuffer buffer;
    const int numBlocks = 20000;
    long notesPlayed = 0;
    int allocations = 0;

    player->play (0);

    const double seconds = bench::BenchFrame::timeBest (3, [&]
    {
        ScopedAllocationCounter counter;
        notesPlayed = 0;

        for (int i = 0; i < numBlocks; ++i)
        {
            buffer.clear();
            player->handleBlock (buffer, blockSize);
            notesPlayed += buffer.getNumUsed();
        }

        allocations = counter.get();
    });

    const double perBlock = seconds / numBlocks;
    frame.report (name, { { "block", (double) blockSize },
                          { "ns_per_block", perBlock * 1.0e9 },
                          { "events_per_block", (double) notesPlayed / numBlocks },
                          { "allocations", (double) allocations },
                          { "realtime_fraction", perBlock / ((double) blockSize / 48000.0) } });

    chain.reset();
    orva::test::pump (20);
}

} // namespace

int main()
{
    bench::BenchFrame frame ("midi");
    composeEngineLibraries();
    const auto file = makeFile();
    const auto bytes = toBytes (file);

    // Playback: at speed 1 about one note every 6 blocks; at speed 10 several a block.
    benchPlayer (frame, file, 512, "player_block_speed1", 1.0);
    benchPlayer (frame, file, 512, "player_block_speed10", 10.0);
    benchPlayer (frame, file, 64, "player_block64_speed1", 1.0);

    // Load: the bytes into a sequence (as a stored state is read), beside the
    // framework reading the same bytes into its file object.
    const double ours = bench::BenchFrame::timeBest (5, [&]
    {
        OrvaMidiSequence seq;
        seq.loadFromMidiData (bytes.getData(), bytes.getSize());
    });

    // A file object the pool holds, converted into a sequence (as a loaded file is).
    juce::MidiFile pooled;
    {
        juce::MemoryInputStream in (bytes, false);
        pooled.readFrom (in);
    }

    const double fromPooled = bench::BenchFrame::timeBest (5, [&]
    {
        OrvaMidiSequence seq;
        seq.loadFromMidiFile (pooled);
    });

    const double juceRead = bench::BenchFrame::timeBest (5, [&]
    {
        juce::MemoryInputStream in (bytes, false);
        juce::MidiFile read;
        read.readFrom (in);
    });

    frame.report ("smf_load", { { "bytes", (double) bytes.getSize() }, { "ours_ms", ours * 1000.0 }, { "juce_ms", juceRead * 1000.0 }, { "ratio", ours / juceRead } });
    frame.report ("smf_from_pooled_file", { { "ours_ms", fromPooled * 1000.0 }, { "juce_read_ms", juceRead * 1000.0 }, { "ratio", fromPooled / juceRead } });

    // Save: the sequence written as a file, beside the framework writing the loaded file.
    OrvaMidiSequence seq;
    seq.loadFromMidiFile (file);
    size_t writtenBytes = 0;

    const double oursSave = bench::BenchFrame::timeBest (5, [&]
    {
        juce::MemoryOutputStream out;
        seq.writeMidiFile (out, 480);
        writtenBytes = out.getDataSize();
    });

    const double juceSave = bench::BenchFrame::timeBest (5, [&]
    {
        juce::MemoryOutputStream out;
        file.writeTo (out, 1);
    });

    frame.report ("smf_save", { { "bytes", (double) writtenBytes }, { "ours_ms", oursSave * 1000.0 }, { "juce_ms", juceSave * 1000.0 }, { "ratio", oursSave / juceSave } });

    // The stored form: the file compressed into the state, and back.
    juce::ValueTree state;
    const double exportTime = bench::BenchFrame::timeBest (3, [&] { state = seq.exportAsValueTree(); });
    const double restoreTime = bench::BenchFrame::timeBest (3, [&]
    {
        OrvaMidiSequence restored;
        restored.restoreFromValueTree (state);
    });

    frame.report ("state", { { "text_bytes", (double) state.getProperty ("Data").toString().length() },
                             { "export_ms", exportTime * 1000.0 }, { "restore_ms", restoreTime * 1000.0 },
                             { "ratio", (exportTime + restoreTime) / (juceSave + juceRead) } });
    return 0;
}

// Files of an expansion: the MIDI player loads and saves its MIDI files, and
// an audio-sample module its audio file, through the expansion's own pools.
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/synths/AudioLooper.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"

namespace {

using namespace orva;
using namespace orva::test::midi;

/** An engine without a project, with one file-based expansion "Strings". */
struct ExpansionFilesTest : ::testing::Test
{
    // The order matters here: the folder and its description file have to exist before the scan,
    // because the lookup by name after it only finds what the scan picked up. The fatal checks end
    // a test before its body runs with a null expansion.
    void SetUp() override
    {
        auto& handler = *tc.getExpansionHandler();
        handler.setExpansionMode ("FilesOnly");

        root = handler.getExpansionFolder().getChildFile ("StringsFolder");
        root.createDirectory();
        // The name comes from this file and differs from the folder's on purpose: the lookup below
        // and the {EXP::Strings} references use "Strings", never "StringsFolder".
        root.getChildFile ("expansion_info.xml")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"Strings\"/>\r\n");
        handler.scanExpansionFolder();

        expansion = handler.getExpansionFromName ("Strings");
        ASSERT_NE (expansion, nullptr);
        // Without a project, a file can't be found through a project's folders by mistake, and the
        // {PROJECT_FOLDER} name below has nowhere to go.
        ASSERT_EQ (tc.getProjectFileHandler(), nullptr);
    }

    // The chain goes first, while the controller and the owner it points to still exist. The
    // condition is never true, so the wait runs to its full limit of 30 and leaves time for work
    // still pending after the chain's removal.
    void TearDown() override
    {
        chain.reset();
        test::AudioDriver::waitFor ([] { return false; }, 30);
    }

    juce::File folderOf (FileHandlerBase::SubDirectories type) const { return expansion->getFolderOfType (type); }

    // Declared before the controller, so it is set up before the engine starts and outlives it.
    test::ScopedAppDataFolder appData { "expansion-files" };
    test::TestController tc;
    test::TestProcessor owner { &tc, "Synth" };
    std::unique_ptr<MidiProcessorChain> chain = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
    juce::File root;
    // Not owned: it is looked up in the controller's handler.
    Expansion* expansion = nullptr;
};

TEST_F (ExpansionFilesTest, MidiPlayerLoadsAndSavesThroughTheExpansionsPool)
{
    const auto midiFolder = folderOf (FileHandlerBase::MidiFiles);
    ASSERT_TRUE (midiFolder.createDirectory().wasOk());

    {
        juce::MidiFile m;
        m.setTicksPerQuarterNote (480);
        m.addTrack (makeTrack ({ { 60, 0.0, 480.0 }, { 64, 480.0, 960.0 } }));
        // The stream is closed at the end of this block, so the file is complete on disk before
        // the player loads it.
        juce::FileOutputStream out (midiFolder.getChildFile ("riff.mid"));
        ASSERT_TRUE (m.writeTo (out, 1));
    }

    auto* player = new MidiPlayer (&tc, "Player");
    chain->getHandler()->add (player, nullptr);
    player->prepareToPlay (48000.0, 512);

    const PoolReference riff (&tc, "{EXP::Strings}riff.mid", FileHandlerBase::MidiFiles);
    ASSERT_EQ (riff.getMode(), PoolReference::ExpansionFile);
    player->loadSequenceFile (riff);

    ASSERT_EQ (player->getNumSequences(), 1);
    // The file has 480 ticks per quarter and the loaded sequence 960, so every time doubles: the
    // note at 480 to 960 comes back at 960 to 1920.
    EXPECT_EQ (notesOf (*player->getCurrentSequence()->getTrack()),
               (std::vector<std::tuple<int, double, double>> { { 60, 0.0, 960.0 }, { 64, 960.0, 1920.0 } }));

    // Saved into the pack's MIDI folder; names leaving it are refused.
    ASSERT_TRUE (player->saveAsMidiFile ("{EXP::Strings}takes/second.mid", 1));
    // Still one entry, the loaded riff.mid: saving a second file adds none.
    EXPECT_EQ (expansion->getPoolCollection()->getMidiFilePool()->getNumLoadedFiles(), 1);
    const auto saved = midiFolder.getChildFile ("takes/second.mid");
    ASSERT_TRUE (saved.existsAsFile());
    {
        juce::FileInputStream in (saved);
        juce::MidiFile m;
        ASSERT_TRUE (m.readFrom (in));
        // Saved at index 1 into a file that did not exist yet, the notes land in the second of two
        // tracks.
        ASSERT_EQ (m.getNumTracks(), 2);
        EXPECT_EQ (notesOf (*m.getTrack (1)).size(), 2u);
    }

    // Four ways out: a step to the parent folder, an absolute path behind the wildcard, a full
    // path inside the pack but outside its MIDI folder, and a project folder that doesn't exist.
    for (const juce::String& name : { juce::String ("{EXP::Strings}../outside.mid"), juce::String ("{EXP::Strings}/etc/outside.mid"),
                                       root.getChildFile ("Images/outside.mid").getFullPathName(),
                                       juce::String ("{PROJECT_FOLDER}outside.mid") })
    {
        // A new logger for each name, so that the last line read below belongs to this refusal.
        test::CapturingLogger log;
        EXPECT_FALSE (player->saveAsMidiFile (name, 0)) << name;
        // (A reference leaving the pack's folder is refused with a message of its own first.)
        EXPECT_TRUE (log.lines[log.lines.size() - 1].contains ("was not saved")) << name << ": " << log.lines.joinIntoString (" | ");
    }

    juce::Array<juce::File> written;
    // The search includes subfolders: it finds riff.mid and takes/second.mid, and a refused save
    // that still wrote below the root would make it three.
    root.findChildFiles (written, juce::File::findFiles, true, "*.mid");
    EXPECT_EQ (written.size(), 2);
}

TEST_F (ExpansionFilesTest, AudioSampleModuleLoadsFromTheExpansionsPoolAndListensToIt)
{
    const auto audioFolder = folderOf (FileHandlerBase::AudioFiles);
    ASSERT_TRUE (audioFolder.createDirectory().wasOk());

    {
        juce::AudioBuffer<float> buffer (1, 700);
        buffer.clear();
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed at the end
        // of this block, before the looper opens the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (audioFolder.getChildFile ("loop.wav")), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, 700);
    }

    AudioLooper looper (&tc, "Looper", 1);
    looper.setLoadedFile ("{EXP::Strings}loop.wav");

    // The counts are read from the expansion's own pool, so a file loaded through another pool
    // would leave them at 0.
    auto* pool = expansion->getPoolCollection()->getAudioFilePool();
    EXPECT_EQ (looper.getTotalLength(), 700);
    EXPECT_EQ (looper.getSampleRateOfLoadedFile(), 48000.0);
    EXPECT_EQ (pool->getNumLoadedFiles(), 1);
    EXPECT_EQ (pool->getNumListeners(), 1);

    // Cleared: it stops listening to that pool.
    looper.setLoadedFile ({});
    EXPECT_EQ (looper.getTotalLength(), 0);
    EXPECT_EQ (pool->getNumListeners(), 0);
}

} // namespace

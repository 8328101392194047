#include <gtest/gtest.h>

#include "tests/MessageLoop.h"
#include "tests/PeakFrequency.h"
#include "tests/ScopedAppDataFolder.h"

#include "engine/files/PoolCollection.h"
#include "engine/files/ZCompressor.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/files/PoolResourceFile.h"
#include "engine/codec/OrvaLosslessAudioFormat.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <thread>

namespace orva {
namespace {

/** An application-data folder of its own per test; optionally with the
    piano samples linked as the sample folder. */
class FrontendStartup : public ::testing::Test
{
protected:
    void linkSamples()
    {
        juce::File samples;
        ASSERT_TRUE (test::ScopedAppDataFolder::linkMonoliths (juce::File (OV_INSTRUMENT_SAMPLES), root, samples));

        FrontendHandler::setSampleFolder (samples);
    }

    /** The frequency of the strongest partial within 60 cents of a guess in
        the piano's own recording of a key, at a velocity, from one time to
        another: what the piano must play for that key. */
    static double recordedPitch (int key, int velocity, double from, double to, double guess)
    {
        const juce::File samples (OV_INSTRUMENT_SAMPLES);
        const auto map = juce::parseXML (samples.getSiblingFile ("pools/SampleMaps/Piano.xml"));

        if (map == nullptr)
            return 0.0;

        for (auto* s : map->getChildIterator())
        {
            if (s->getIntAttribute ("Root") != key || velocity < s->getIntAttribute ("LoVel") || velocity > s->getIntAttribute ("HiVel"))
                continue;

            zorc::OrvaLosslessAudioFormat format;
            std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (samples.getChildFile ("Piano.ch1")), true));

            if (reader == nullptr)
                return 0.0;

            const auto rate = reader->sampleRate;
            const auto start = (juce::int64) (from * rate);
            const auto length = (int) ((to - from) * rate);
            juce::AudioBuffer<float> recording (2, length);
            reader->read (&recording, 0, length, s->getStringAttribute ("MonolithOffset").getLargeIntValue() + start, true, true);
            return test::peakFrequency (recording.getReadPointer (0), (size_t) length, rate, guess, 60.0);
        }

        return 0.0;
    }

    static ModulatorSampler* findPiano (FrontendProcessor& p)
    {
        Processor::Iterator<ModulatorSampler> it (p.getMainSynthChain());

        while (auto* s = it.getNextProcessor())
            if (s->getId() == "Piano")
                return s;

        return nullptr;
    }

    test::ScopedAppDataFolder appData { "startup" };
    const juce::File root = appData.getFolder();
};

TEST_F (FrontendStartup, EmbeddedDataExistsOnlyForItsTypes)
{
    for (int type = -1; type <= 9; ++type)
    {
        std::unique_ptr<juce::InputStream> stream (getEmbeddedData (type));
        const bool expected = type == 0 || type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 8;
        EXPECT_EQ (stream != nullptr, expected) << "type " << type;

        if (stream != nullptr)
        {
            EXPECT_GT (stream->getTotalLength(), 0) << "type " << type;
        }
    }
}

TEST_F (FrontendStartup, EmbeddedPianoPlaysEachNoteAtItsPitch)
{
    linkSamples();
    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());

    EXPECT_EQ (processor->getMainSynthChain()->getId(), "Master Chain");
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_TRUE (processor->getFrontendHandler().areSamplesAvailable());
    EXPECT_TRUE (processor->isSuspendedState());

    auto* piano = findPiano (*processor);
    ASSERT_NE (piano, nullptr);
    ASSERT_GT (piano->getNumSounds(), 0);

    // Blocks come faster than real time, as in an offline render: the
    // sample loaders fill at once instead of racing the loop.
    const double rate = 48000.0;
    const int block = 512;
    processor->setNonRealtime (true);
    processor->prepareToPlay (rate, block);

    // keys of their own recordings, and a key above the piano's range that
    // the map plays transposed from the highest; the first note comes in the
    // very first block (building the tree must not leave an all-notes-off
    // behind that swallows it)
    for (int note : { 60, 61, 44, 110 })
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        std::vector<float> out;
        int root = -1;
        const int firstBlock = 4, numBlocks = (int) (0.6 * rate) / block;

        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();

            if (root < 0)
                for (int v = 0; v < piano->getNumVoices(); ++v)
                    if (auto* voice = dynamic_cast<ModulatorSamplerVoice*> (piano->getVoice (v)))
                        if (voice->isActive() && voice->getCurrentSamplerSound() != nullptr)
                            root = voice->getCurrentSamplerSound()->getRootNote();

            // past the attack
            if (b >= firstBlock)
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        ASSERT_GE (root, 0) << "note " << note << " found no sound";
        EXPECT_EQ (root, juce::jlimit (21, 108, note));

        // the recording's own pitch, over the same stretch of the note, moved to the note
        const double transpose = std::pow (2.0, (note - root) / 12.0);
        const double expected = transpose * recordedPitch (root, 100, firstBlock * block / rate, numBlocks * block / rate,
                                                           440.0 * std::pow (2.0, (root - 69) / 12.0));
        const double measured = test::peakFrequency (out.data(), out.size(), rate, expected, 60.0);
        EXPECT_LT (std::abs (1200.0 * std::log2 (measured / expected)), 1.0) << "note " << note << ": " << measured << " Hz, recorded " << expected << " Hz";

        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        for (int b = 0; b < 40; ++b)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
        }
    }
}

TEST_F (FrontendStartup, MissingSamplesKeepTheAudioSuspended)
{
    // No link: with settings that say the samples weren't found, and on a
    // first start without any settings file, the sample references are
    // checked; the missing samples keep the audio suspended.
    for (const bool withSettings : { true, false })
    {
        const auto settingsFile = GlobalSettingManager::getGlobalSettingsFile();
        settingsFile.deleteFile();

        if (withSettings)
        {
            juce::XmlElement settings ("GLOBAL_SETTINGS");
            settings.setAttribute ("SAMPLES_FOUND", 0);
            ASSERT_TRUE (settings.writeTo (settingsFile));
        }

        std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());

        EXPECT_FALSE (processor->getFrontendHandler().areSamplesAvailable()) << withSettings;
        EXPECT_TRUE (processor->isSuspended()) << withSettings;
        EXPECT_EQ (processor->getCurrentOverlayState(), OverlayMessageBroadcaster::SamplesNotFound) << withSettings;

        processor = nullptr;
        const auto written = juce::parseXML (settingsFile);
        ASSERT_NE (written, nullptr);
        EXPECT_EQ ((int) written->getIntAttribute ("SAMPLES_FOUND", -1), 0) << "a later start checks again";
    }
}

TEST_F (FrontendStartup, SettingsSayingSamplesFoundSkipTheCheck)
{
    juce::XmlElement settings ("GLOBAL_SETTINGS");
    settings.setAttribute ("SAMPLES_FOUND", 1);
    ASSERT_TRUE (settings.writeTo (GlobalSettingManager::getGlobalSettingsFile()));

    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    EXPECT_TRUE (processor->getFrontendHandler().areSamplesAvailable());
    EXPECT_FALSE (processor->isSuspended());
}

TEST_F (FrontendStartup, FactoryUserPresetsAreExtractedOnlyIntoANewFolder)
{
    const auto folder = FrontendHandler::getUserPresetFolder();

    {
        std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
        EXPECT_TRUE (folder.isDirectory());
    }

    // an existing folder, even an emptied one, is left as it is
    folder.deleteRecursively();
    folder.createDirectory();
    folder.getChildFile ("mine.txt").replaceWithText ("x");

    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
}

// A fresh install starts on the first factory preset, with its knobs; the
// interface compiles with its name already, so that nothing repaints the
// preset bar once the audio runs. The preset loaded last is the next start's;
// a host's restored session shows the preset it was saved on.
TEST_F (FrontendStartup, StartsOnTheFirstFactoryPresetThenOnTheOneLoadedLast)
{
    const auto folder = FrontendHandler::getUserPresetFolder();

    struct Start
    {
        juce::File current;
        juce::String name;
        double volume = 0.0;
        int repaintsAfterStart = -1; // of the preset bar's name
    };

    const auto start = [] (const std::function<void (FrontendProcessor&)>& then = {})
    {
        Start s;
        std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
        s.current = processor->getUserPresetHandler().getCurrentFile();

        Processor::Iterator<JavascriptMidiProcessor> it (processor->getMainSynthChain());

        while (auto* script = it.getNextProcessor())
        {
            if (! script->isFront())
                continue;

            auto* content = script->getScriptingContent();
            auto* name = dynamic_cast<ScriptingApi::ScriptPanel*> (content->getComponentWithName ("PresetName").get());
            EXPECT_NE (name, nullptr);
            const int paints = name != nullptr ? name->getNumPaints() : 0;

            // Two passes of the scripting thread, one after the other: a
            // repaint queued during the start has run by the end of the first.
            for (int pass = 0; pass < 2; ++pass)
            {
                std::atomic<bool> ran { false };
                std::thread ([&]
                {
                    JavascriptThreadPool::of (*processor).addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, script,
                                                                  [&] (Processor&) { ran = true; return juce::Result::ok(); });
                }).join();
                EXPECT_TRUE (test::pumpUntil ([&] { return ran.load(); }));
            }

            s.repaintsAfterStart = name != nullptr ? name->getNumPaints() - paints : -1;

            const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
            s.name = script->getScriptEngine()->evaluate ("PresetName.data.name").toString();
            s.volume = content->getComponentWithName ("Volume")->getValue();
        }

        if (then)
            then (*processor);

        JavascriptThreadPool::of (*processor).cancelAllJobs();
        return s;
    };

    const auto storedVolume = [] (const juce::File& preset)
    {
        const auto xml = juce::parseXML (preset);
        return xml == nullptr ? std::nan ("") : juce::ValueTree::fromXml (*xml).getChildWithName ("Content")
                                                     .getChildWithProperty ("id", "Volume").getProperty ("value").operator double();
    };

    const auto close = folder.getChildFile ("Factory/Bright/Close.preset"), stage = folder.getChildFile ("Factory/Bright/Stage.preset");

    const auto remembers = [] (const juce::String& path)
    {
        return test::pumpUntil ([&] { return MainController::UserPresetHandler::getLastPresetFile().loadFileAsString() == path + "\n"; });
    };

    // ">" once: Stage, remembered once the load is told; a host's session saved there.
    juce::MemoryBlock session;

    const auto fresh = start ([&] (FrontendProcessor& p)
    {
        ASSERT_TRUE (p.getUserPresetHandler().stepUserPreset (true, false).wasOk());
        EXPECT_TRUE (remembers ("Factory/Bright/Stage.preset"));
        p.getStateInformation (session);
    });

    EXPECT_EQ (fresh.current, close);
    EXPECT_EQ (fresh.name, "Close");
    EXPECT_EQ (fresh.volume, storedVolume (close));
    EXPECT_EQ (fresh.repaintsAfterStart, 0);

    // The next start is on Stage; ">" there goes on to Quiet Room.
    const auto again = start ([&] (FrontendProcessor& p)
    {
        ASSERT_TRUE (p.getUserPresetHandler().stepUserPreset (true, false).wasOk());
        EXPECT_TRUE (remembers ("Factory/Soft/Quiet Room.preset"));
    });

    EXPECT_EQ (again.current, stage);
    EXPECT_EQ (again.name, "Stage");
    EXPECT_EQ (again.volume, storedVolume (stage));
    EXPECT_EQ (again.repaintsAfterStart, 0);

    // A reopened session: the instance starts on Quiet Room, then the host's
    // state shows the session's preset, Stage, with its knobs.
    const auto quietRoom = folder.getChildFile ("Factory/Soft/Quiet Room.preset");
    const auto reopened = start ([&] (FrontendProcessor& p)
    {
        p.setStateInformation (session.getData(), (int) session.getSize());
        EXPECT_EQ (p.getUserPresetHandler().getCurrentFile(), stage);

        Processor::Iterator<JavascriptMidiProcessor> it (p.getMainSynthChain());

        while (auto* script = it.getNextProcessor())
        {
            if (! script->isFront())
                continue;

            EXPECT_EQ ((double) script->getScriptingContent()->getComponentWithName ("Volume")->getValue(), storedVolume (stage));
            EXPECT_TRUE (test::pumpUntil ([&]
            {
                const juce::ScopedLock sl (JavascriptThreadPool::of (p).getLock());
                return script->getScriptEngine()->evaluate ("PresetName.data.name").toString() == "Stage";
            }));
        }
    });

    EXPECT_EQ (reopened.current, quietRoom);
    EXPECT_EQ (reopened.volume, storedVolume (quietRoom));
    EXPECT_TRUE (remembers ("Factory/Soft/Quiet Room.preset")) << "a restored session is no load of the player's";
}

juce::MemoryBlock readEmbedded (int type)
{
    std::unique_ptr<juce::InputStream> stream (getEmbeddedData (type));
    juce::MemoryBlock block;
    stream->readIntoMemoryBlock (block);
    return block;
}

template <typename Provider>
juce::ValueTree expandEmbedded (int type)
{
    auto block = readEmbedded (type);
    zstd::ZCompressor<Provider> decompressor;
    juce::ValueTree tree;
    decompressor.expand (block, tree);
    return tree;
}

/** The interface script's "PresetName.data.name", or "?" without an interface. */
juce::String shownPresetName (FrontendProcessor& p)
{
    Processor::Iterator<JavascriptMidiProcessor> it (p.getMainSynthChain());

    while (auto* script = it.getNextProcessor())
    {
        if (script->isFront())
        {
            const juce::ScopedLock sl (JavascriptThreadPool::of (p).getLock());
            return script->getScriptEngine()->evaluate ("PresetName.data.name").toString();
        }
    }

    return "?";
}

// The start preset is asked for once, after the module tree stands: the
// factory presets, held until that question, are written only then, and the
// interface still compiles with the start preset's name.
TEST_F (FrontendStartup, StartPresetFoundOnlyWhenAskedIsNamedBeforeTheInterfaceCompiles)
{
    const auto folder = FrontendHandler::getUserPresetFolder();
    const auto presets = readEmbedded (4);
    const auto preset = expandEmbedded<PresetDictionaryProvider> (8);
    const auto external = expandEmbedded<JavascriptDictionaryProvider> (6);
    const auto bound = std::chrono::seconds (120);

    std::promise<void> asked;
    auto written = std::async (std::launch::async, [&presets, &folder, bound, question = asked.get_future()]
    {
        if (question.wait_for (bound) != std::future_status::ready)
            return juce::Result::fail ("never asked");

        return extractEmbeddedUserPresets (presets.getData(), presets.getSize(), folder);
    });

    int questions = 0;
    FrontendProcessor processor (preset, nullptr, nullptr, getEmbeddedData (1), getEmbeddedData (0),
                                 getEmbeddedData (2), getEmbeddedData (3), &external, [&]
                                 {
                                     if (++questions > 1)
                                         return juce::File();

                                     asked.set_value();

                                     if (written.wait_for (bound) != std::future_status::ready || written.get().failed())
                                         return juce::File();

                                     return MainController::UserPresetHandler::findStartPreset();
                                 });

    if (questions == 0)
        asked.set_value(); // the writer goes

    EXPECT_EQ (questions, 1);
    EXPECT_EQ (processor.getUserPresetHandler().getCurrentFile(), folder.getChildFile ("Factory/Bright/Close.preset"));
    EXPECT_EQ (shownPresetName (processor), "Close");
    JavascriptThreadPool::of (processor).cancelAllJobs();
}

// Factory presets that can't be written leave the instrument playable: the
// failure, naming what is in the way, is shown as information, nothing is
// current, and a later start with the way clear writes them.
TEST_F (FrontendStartup, FactoryPresetsThatCantBeWrittenAreShownAndWrittenNextTime)
{
    linkSamples(); // nothing else to show
    const auto folder = FrontendHandler::getUserPresetFolder();
    ASSERT_TRUE (folder.replaceWithText ("mine"));

    {
        std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
        EXPECT_EQ (processor->getCurrentOverlayState(), OverlayMessageBroadcaster::CustomInformation);
        const auto message = processor->getCurrentOverlayMessage();
        EXPECT_TRUE (message.startsWith ("The factory presets can't be unpacked")) << message;
        EXPECT_TRUE (message.contains (folder.getFullPathName())) << message;
        EXPECT_EQ (processor->getUserPresetHandler().getCurrentFile(), juce::File());
        EXPECT_EQ (folder.loadFileAsString(), "mine");
        JavascriptThreadPool::of (*processor).cancelAllJobs();
    }

    ASSERT_TRUE (folder.deleteFile());
    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    EXPECT_NE (processor->getCurrentOverlayState(), OverlayMessageBroadcaster::CustomInformation);
    EXPECT_EQ (processor->getUserPresetHandler().getCurrentFile(), folder.getChildFile ("Factory/Bright/Close.preset"));
    JavascriptThreadPool::of (*processor).cancelAllJobs();
}

TEST_F (FrontendStartup, MissingPoolFileIsNamedAndTheOtherPoolsLoad)
{
    std::unique_ptr<FrontendProcessor> processor (new FrontendProcessor (
        {}, nullptr, nullptr, nullptr, getEmbeddedData (0), getEmbeddedData (2), getEmbeddedData (3), nullptr));

    EXPECT_EQ (processor->getCurrentOverlayState(), OverlayMessageBroadcaster::CustomErrorMessage);
    EXPECT_EQ (processor->getCurrentOverlayMessage(),
               "The file " + FrontendHandler::getAppDataDirectory().getChildFile ("ImageResources.dat").getFullPathName()
                   + " can't be found.");

    auto* maps = processor->getFrontendHandler().getPoolCollection()->getSampleMapPool();
    EXPECT_GT (maps->getDataProvider()->getListOfAllEmbeddedReferences().size(), 0);
}

TEST_F (FrontendStartup, ChainIdFollowsThePreset)
{
    struct Case { juce::var id; const char* expectedId; };

    for (const auto& c : { Case { juce::var(), "" }, Case { "Piano Rig", "Piano Rig" }, Case { "Rig_1", "Rig_1" } })
    {
        juce::ValueTree preset ("Processor");
        preset.setProperty ("Type", "SynthChain", nullptr);

        if (! c.id.isVoid())
            preset.setProperty ("ID", c.id, nullptr);

        FrontendProcessor processor (preset);
        EXPECT_EQ (processor.getMainSynthChain()->getId(), c.expectedId);
    }
}

TEST_F (FrontendStartup, EditorsHoldTheInterfaceTimersAwake)
{
    FrontendProcessor processor;
    EXPECT_TRUE (processor.isSuspendedState());

    processor.incActiveEditors();
    processor.incActiveEditors();
    EXPECT_FALSE (processor.isSuspendedState());
    EXPECT_FALSE (processor.getGlobalUIUpdater()->isSuspended());

    processor.decActiveEditors();
    EXPECT_FALSE (processor.isSuspendedState());

    processor.decActiveEditors();
    processor.decActiveEditors();
    EXPECT_EQ (processor.getNumActiveEditors(), 0);
    EXPECT_TRUE (processor.isSuspendedState());
}

} // namespace
} // namespace orva

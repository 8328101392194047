// The script's user-preset calls on the embedded piano, with an application-
// data folder and a home of the test's own: the list of the preset folder,
// loads by relative name (never out of the folder), saves that return at once
// and write on the message thread, stepping, tags, a registered module's
// values carried by a saved preset, and every call refused from onNoteOn.

#include <gtest/gtest.h>

#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/presets/PresetListeners.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include "engine/core/services/MessageWindow.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace orva {
namespace {

/** The reports of script calls while it lives. */
struct Reports
{
    Reports()
    {
        current() = this;
        ScriptingObject::setReportObserver ([] (const juce::String& text)
        {
            if (auto* r = current().load())
            {
                const juce::ScopedLock sl (r->lock);
                r->lines.add (text);
            }
        });
    }

    ~Reports()
    {
        ScriptingObject::setReportObserver (nullptr);
        current() = nullptr;
    }

    static std::atomic<Reports*>& current()
    {
        static std::atomic<Reports*> r { nullptr };
        return r;
    }

    juce::StringArray take()
    {
        const juce::ScopedLock sl (lock);
        auto taken = lines;
        lines.clear();
        return taken;
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

/** The questions the overwrite asks, on which thread, and the answer. */
struct Questions
{
    Questions()
    {
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String&, int)
        {
            asked.add (title);
            onMessageThread = onMessageThread && test::isMessageThread();
            return true;
        });
    }

    ~Questions() { setYesNoWindowPresenter ({}); }

    juce::StringArray asked;
    bool onMessageThread = true;
};

/** Points $HOME at a folder of the test's own while it lives. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& folder)
    {
        if (const char* h = std::getenv ("HOME"))
            previous = h;

        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
    }

    juce::String previous;
};

class EnginePresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        front = processor->getFrontInterfaceScript();
        ASSERT_NE (front, nullptr);
        reverb = test::findModule<Processor> (*processor, "Reverb");
        ASSERT_NE (reverb, nullptr);

        processor->setNonRealtime (true);
        processor->prepareToPlay (44100.0, block);

        // The folder of this test only: Bank/Cat/Soft and Init, none current
        // (the start preset was a factory one, deleted here).
        presets = FrontendHandler::getUserPresetFolder();
        ASSERT_TRUE (presets.deleteRecursively());
        processor->getUserPresetHandler().setCurrentFile ({});
        writePreset ("Bank/Cat/Soft", -3.0);
        writePreset ("Init", -10.0);

        handler().addListener (&listener);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            handler().removeListener (&listener);
    }

    MainController::UserPresetHandler& handler() { return processor->getUserPresetHandler(); }

    /** The current state with that volume, as a preset file at the relative path. */
    void writePreset (const juce::String& path, double volumeDb)
    {
        auto tree = UserPresetFiles::createPresetTree (processor.get());
        ASSERT_TRUE (tree.isValid());
        tree.getChildWithName ("Content").getChildWithProperty ("id", "Volume").setProperty ("value", volumeDb, nullptr);
        const auto file = presets.getChildFile (path + ".preset");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (UserPresetFiles::writePresetTree (tree, file).wasOk());
    }

    /** A script expression in the piano's interface script, as its callbacks run it. */
    juce::var run (const juce::String& expression)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        return front->getScriptEngine()->evaluate (expression);
    }

    /** Renders blocks and delivers messages until done() holds; false after 4000 blocks. */
    bool renderUntil (const std::function<bool()>& done)
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;

        for (int b = 0; b < 4000; ++b)
        {
            if (done())
                return true;

            buffer.clear();
            processor->processBlock (buffer, midi);
            midi.clear();
            test::pump (1);
        }

        return done();
    }

    /** Renders until the number of loads the listeners heard of grew. */
    bool renderUntilLoaded (int loadsBefore)
    {
        return renderUntil ([&] { return listener.loaded.size() > loadsBefore; });
    }

    static double storedVolume (const juce::File& f)
    {
        const auto preset = UserPresetFiles::readPresetFile (f).preset;
        return (double) preset.getChildWithName ("Content").getChildWithProperty ("id", "Volume")["value"];
    }

    double volume() { return (double) front->getScriptingContent()->getComponentWithName ("Volume")->getValue(); }

    static constexpr int block = 512;

    test::ScopedAppDataFolder appData { "enginepresets" };
    const juce::File home { appData.getFolder().getChildFile ("home") };
    ScopedHome scopedHome { home };
    std::unique_ptr<FrontendProcessor> processor;
    JavascriptMidiProcessor* front = nullptr;
    Processor* reverb = nullptr;
    juce::File presets;
    test::PresetListener listener;
    Reports reports;
};

TEST_F (EnginePresets, ListLoadSaveAndStepThroughTheFolder)
{
    // Before the first block the engine is still starting: nothing loads.
    run ("Engine.loadUserPreset(\"Init\")");
    EXPECT_EQ (reports.take(), juce::StringArray ({ "Do not load user presets at startup." }));
    ASSERT_TRUE (renderUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
    EXPECT_EQ (run ("Engine.getCurrentUserPresetName()").toString(), "");

    auto list = juce::StringArray::fromTokens (run ("Engine.getUserPresetList().join(\",\")").toString(), ",", "");
    list.sort (false);
    EXPECT_EQ (list, juce::StringArray ({ "Bank/Cat/Soft", "Init" }));

    // Outside the folder: a file beside it, and names that climb out of it.
    const auto outside = presets.getSiblingFile ("x.preset");
    ASSERT_TRUE (outside.replaceWithText (presets.getChildFile ("Init.preset").loadFileAsString()));
    const auto outsideBefore = outside.loadFileAsString();

    struct Case
    {
        const char* call;
        const char* report;   ///< the start of the report, or null for none
        const char* current;  ///< the current preset after it
        double volume;        ///< the volume knob once the load is in
    };

    const Case cases[] = {
        { "Engine.loadUserPreset(\"Bank/Cat/Soft\")", nullptr, "Soft", -3.0 },
        { "Engine.loadUserPreset(\"../x\")", "The user preset ../x lies outside the user preset folder", "Soft", -3.0 },
        { "Engine.loadUserPreset(\"Bank/../../x\")", "The user preset Bank/../../x lies outside", "Soft", -3.0 },
        { "Engine.loadUserPreset(\"Nothing\")", "User preset ", "Soft", -3.0 },
        { "Engine.loadUserPreset(\"Init\")", nullptr, "Init", -10.0 },
        { "Engine.loadPreviousUserPreset(false)", nullptr, "Soft", -3.0 },
        { "Engine.loadNextUserPreset(false)", nullptr, "Init", -10.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        const int loads = listener.loaded.size();
        EXPECT_TRUE (run (c.call).isUndefined());

        if (c.report == nullptr)
        {
            // Loaded on the message thread, never under the caller's script lock.
            EXPECT_NE (handler().getCurrentFile().getFileNameWithoutExtension(), c.current) << "loaded on the calling thread";
            EXPECT_TRUE (renderUntilLoaded (loads)) << "the load never arrived";
            EXPECT_TRUE (reports.take().isEmpty());
        }
        else
        {
            const auto r = reports.take();
            ASSERT_EQ (r.size(), 1) << r.joinIntoString ("\n");
            EXPECT_TRUE (r[0].startsWith (c.report)) << r[0];
        }

        EXPECT_EQ (run ("Engine.getCurrentUserPresetName()").toString(), c.current);
        EXPECT_TRUE (renderUntil ([&] { return std::abs (volume() - c.volume) < 1e-6; })) << volume();
    }

    EXPECT_EQ (outside.loadFileAsString(), outsideBefore);

    // A save by name returns at once; about 300 ms later the message thread
    // writes it into the current preset's folder, and it becomes current.
    const int loadsBefore = listener.loaded.size();
    run ("Engine.loadUserPreset(\"Bank/Cat/Soft\")");
    ASSERT_TRUE (renderUntilLoaded (loadsBefore));
    ASSERT_EQ (handler().getCurrentFile().getFileName(), "Soft.preset");
    const auto saved = presets.getChildFile ("Bank/Cat/A.preset");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    run ("Engine.saveUserPreset(\"A\")");
    EXPECT_FALSE (saved.exists()) << "written on the calling thread";
    ASSERT_TRUE (test::pumpUntil ([&] { return saved.existsAsFile(); }, 10000)) << "never written";
    // A lower bound only (a busy machine writes it later); the framework's
    // timers may fire a few milliseconds early by this clock.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 250.0);
    EXPECT_TRUE (test::pumpUntil ([&] { return run ("Engine.getCurrentUserPresetName()").toString() == "A"; }));
    EXPECT_TRUE (UserPresetFiles::readPresetFile (saved).preset.isValid());

    // Names with a path are refused at once and write nothing.
    for (const auto* name : { "../y", "Bank/y" })
    {
        run ("Engine.saveUserPreset(\"" + juce::String (name) + "\")");
        const auto r = reports.take();
        ASSERT_EQ (r.size(), 1) << name;
        EXPECT_TRUE (r[0].contains ("is refused")) << r[0];
    }

    // Stepping inside the current folder: A, Soft, wrapping around.
    for (const auto* expected : { "Soft", "A" })
    {
        const int loads = listener.loaded.size();
        run ("Engine.loadNextUserPreset(true)");
        EXPECT_TRUE (renderUntilLoaded (loads));
        EXPECT_EQ (run ("Engine.getCurrentUserPresetName()").toString(), expected);
    }

    list = juce::StringArray::fromTokens (run ("Engine.getUserPresetList().join(\",\")").toString(), ",", "");
    list.sort (false);
    EXPECT_EQ (list, juce::StringArray ({ "Bank/Cat/A", "Bank/Cat/Soft", "Init" }));

    // Nothing was written beside the folder, nor into the home.
    EXPECT_FALSE (presets.getSiblingFile ("y.preset").exists());
    EXPECT_TRUE (home.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

// The overwrite question: the caller returns before it is asked, on the
// message thread, and only then is the file written.
TEST_F (EnginePresets, SavingOverAPresetAsksOnTheMessageThreadOnly)
{
    ASSERT_TRUE (renderUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
    Questions questions;
    const auto target = presets.getChildFile ("Init.preset");
    const auto before = target.loadFileAsString();

    run ("Volume.setValue(-20.0)");

    // From another thread, as a script on the scripting thread calls it: a file object.
    juce::var file (new ScriptingObjects::ScriptFile (front, target));
    std::thread caller ([&]
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        front->getEngineObject()->saveUserPreset (file);
    });
    caller.join();

    EXPECT_TRUE (questions.asked.isEmpty()) << "asked before the message thread ran";
    EXPECT_EQ (target.loadFileAsString(), before);

    ASSERT_TRUE (test::pumpUntil ([&] { return target.loadFileAsString() != before; }, 10000));
    EXPECT_EQ (questions.asked, juce::StringArray ({ UserPresetFiles::getOverwriteTitle() }));
    EXPECT_TRUE (questions.onMessageThread);
    EXPECT_EQ (handler().getCurrentFile(), target);
    EXPECT_EQ (storedVolume (target), -20.0);

    // By name, over the current one: asked again, 300 ms later.
    run ("Volume.setValue(-30.0)");
    run ("Engine.saveUserPreset(\"Init\")");
    EXPECT_EQ (questions.asked.size(), 1);
    ASSERT_TRUE (test::pumpUntil ([&] { return questions.asked.size() == 2; }, 10000));
    EXPECT_TRUE (test::pumpUntil ([&] { return storedVolume (target) == -30.0; })) << storedVolume (target);
    EXPECT_TRUE (questions.onMessageThread);
    EXPECT_TRUE (reports.take().isEmpty());
}

// A module the interface registers travels in a preset the script saves and
// comes back when the script loads it; tags reach the browser's database.
TEST_F (EnginePresets, ARegisteredModuleTravelsInTheSavedPresetAndTagsReachTheBrowser)
{
    ASSERT_TRUE (renderUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));

    run ("Engine.addModuleStateToUserPreset(\"Reverb\")");
    EXPECT_EQ (front->getUserPresetModuleIds(), juce::StringArray ({ "Reverb" }));
    EXPECT_EQ (reports.take(), juce::StringArray ({ "Added Reverb to user preset system" }));

    reverb->setAttribute (0, 0.25f, juce::dontSendNotification);
    const auto stored = reverb->getAttribute (0);
    run ("Engine.saveUserPreset(\"WithReverb\")");
    const auto file = presets.getChildFile ("WithReverb.preset");
    ASSERT_TRUE (test::pumpUntil ([&] { return file.existsAsFile(); }, 10000));

    const auto modules = UserPresetFiles::readPresetFile (file).preset.getChildWithName ("Modules");
    ASSERT_EQ (modules.getNumChildren(), 1);
    EXPECT_EQ (modules.getChild (0)["ID"].toString(), "Reverb");

    reverb->setAttribute (0, 0.75f, juce::dontSendNotification);
    const int loads = listener.loaded.size();
    run ("Engine.loadUserPreset(\"WithReverb\")");
    ASSERT_TRUE (renderUntilLoaded (loads));
    EXPECT_FLOAT_EQ (reverb->getAttribute (0), stored);
    EXPECT_TRUE (reports.take().isEmpty());

    auto& tags = handler().getTagDataBase().tagNames;
    run ("Engine.setUserPresetTagList([\"Soft\", \"Bright\", 3])");
    EXPECT_EQ (tags, juce::StringArray ({ "Soft", "Bright", "3" }));
    run ("Engine.setUserPresetTagList(\"Soft\")");
    EXPECT_EQ (tags, juce::StringArray ({ "Soft", "Bright", "3" }));

    // From another thread they reach the database on the message thread.
    std::thread ([&] { front->getEngineObject()->setUserPresetTagList (juce::Array<juce::var> { "Warm" }); }).join();
    EXPECT_TRUE (test::pumpUntil ([&] { return tags == juce::StringArray ({ "Warm" }); }));
}

// From onNoteOn on the audio thread every preset call is refused with a
// report, before it does anything.
TEST_F (EnginePresets, EveryPresetCallIsRefusedFromOnNoteOn)
{
    ASSERT_TRUE (renderUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));
    const int loads = listener.loaded.size();
    run ("Engine.loadUserPreset(\"Init\")");
    ASSERT_TRUE (renderUntilLoaded (loads));
    reports.take();

    const test::NoteOnRefusals refusals ({ "Engine.loadUserPreset(\"Bank/Cat/Soft\")", "Engine.saveUserPreset(\"B\")",
                                           "Engine.getUserPresetList()", "Engine.getCurrentUserPresetName()",
                                           "Engine.loadNextUserPreset(false)", "Engine.loadPreviousUserPreset(false)",
                                           "Engine.setUserPresetTagList([\"x\"])", "Engine.addModuleStateToUserPreset(\"Reverb\")" });

    const auto noteOn = "if (Message.getNoteNumber() == 60)\n{\n" + refusals.onNoteOn() + "}\n";

    auto* chain = processor->getMainSynthChain();
    auto* probe = new JavascriptMidiProcessor (processor.get(), "Probe");
    probe->setOwnerSynth (chain);
    chain->getMidiProcessorChain()->getHandler()->add (probe, nullptr);

    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        ASSERT_TRUE (probe->parseSnippetsFromString (test::Script (refusals.onInit(), noteOn).merged(), true));
        ASSERT_TRUE (probe->compileInternal().r.wasOk()) << probe->getLastErrorMessage();
    }

    // The block on a thread of its own, as a host's audio thread renders it.
    std::thread ([&]
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor->processBlock (buffer, midi);
    }).join();

    refusals.check ([&] (const juce::String& e)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (*processor).getLock());
        return probe->getScriptEngine()->evaluate (e);
    }, reports.take(), test::NoteOnRefusals::OtherReports::none);

    // Nothing changed: the same preset, no module listed, no tags; a save
    // asked afterwards is written, and the refused one never before it.
    EXPECT_EQ (handler().getCurrentFile().getFileName(), "Init.preset");
    EXPECT_TRUE (front->getUserPresetModuleIds().isEmpty());
    EXPECT_FALSE (handler().getTagDataBase().tagNames.contains ("x"));

    run ("Engine.saveUserPreset(\"C\")");
    ASSERT_TRUE (test::pumpUntil ([&] { return presets.getChildFile ("C.preset").existsAsFile(); }, 10000));
    EXPECT_FALSE (presets.getChildFile ("B.preset").exists());
}

} // namespace
} // namespace orva

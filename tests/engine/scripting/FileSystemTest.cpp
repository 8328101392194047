// The script's FileSystem object in a scripted MIDI processor, with the
// application-data folder and the home folder in temporary folders: every
// location, listings, the machine's identifier, the requests its choosers
// hand to the interface (a test's stand-in here), and the refusal of every
// method on the audio thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/scripting/api/ScriptingApiFileSystem.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScopedHomeFolder.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;
using FS = ScriptingApi::FileSystem;

/** Stands in for the interface's choosers: records each request. */
struct FakeChoosers
{
    struct Shown
    {
        FS::ChooserRequest request;
        std::function<void (const juce::File&)> chosen;
    };

    FakeChoosers()
    {
        FS::setChooserLauncher ([this] (const FS::ChooserRequest& r, std::function<void (const juce::File&)> chosen)
        {
            EXPECT_TRUE (test::isMessageThread());
            shown.push_back ({ r, std::move (chosen) });
        });
    }

    ~FakeChoosers() { FS::setChooserLauncher (nullptr); }

    std::vector<Shown> shown;
};

juce::String pathOf (const juce::var& v)
{
    if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (v.getObject()))
        return f->getFile().getFullPathName();

    return v.isUndefined() || v.isVoid() ? "undefined" : "not a file: " + v.toString();
}

struct FileSystemScript : public test::ScriptMidiRig
{
    FileSystemScript()
    {
        project = std::make_unique<FrontendHandler> (&controller);
        controller.setProjectFileHandler (project.get());
        samples = appData.getFolder().getChildFile ("Linked Samples");
        samples.createDirectory();
        FrontendHandler::setSampleFolder (samples);
    }

    ~FileSystemScript() override
    {
        controller.setProjectFileHandler (nullptr);
        project.reset();
    }

    juce::String folderOf (const juce::String& location)
    {
        return pathOf (evaluate ("FileSystem.getFolder(" + location + ")"));
    }

    /** The names the listing gives, relative to the folder, sorted. */
    juce::String namesOf (const juce::String& call, const juce::File& folder)
    {
        const auto v = evaluate (call);

        if (! v.isArray())
            return "not an array: " + v.toString();

        juce::StringArray names;

        for (const auto& f : *v.getArray())
            names.add (juce::File (pathOf (f)).getRelativePathFrom (folder));

        names.sort (false);
        return names.joinIntoString (",");
    }

    test::ScopedAppDataFolder appData { "filesystem-appdata" };
    test::ScopedHomeFolder home { "filesystem-home" };
    std::unique_ptr<FrontendHandler> project;
    juce::File samples;
};

//==============================================================================
TEST_F (FileSystemScript, EveryLocationGivesItsFolderOnceItExists)
{
    ASSERT_TRUE (compile (Script ("const var x = 0;")).r.wasOk());

    const auto appDataFolder = FrontendHandler::getAppDataDirectory();
    ASSERT_TRUE (appDataFolder.isAChildOf (appData.getFolder()));
    const auto audioFiles = appDataFolder.getChildFile ("AudioFiles");
    audioFiles.deleteRecursively();

    // The folder the expansions live in, as the expansion handler makes it.
    ASSERT_NE (controller.getExpansionHandler(), nullptr);
    const auto expansions = controller.getExpansionHandler()->getExpansionFolder();

    struct Location
    {
        const char* name;
        int value;
        juce::File folder;
        bool existsBefore;  // only AudioFiles is made by the call
    };

    const Location locations[] = {
        { "Samples", 2, samples, true },
        { "Expansions", 1, expansions, true },
        { "AudioFiles", 0, audioFiles, false },
        { "UserPresets", 3, appDataFolder.getChildFile ("User Presets"), false },
        { "AppData", 4, appDataFolder, true },
        { "UserHome", 5, home.getFolder(), true },
        { "Documents", 6, home.getFolder().getChildFile ("Documents"), false },
        { "Desktop", 7, home.getFolder().getChildFile ("Desktop"), false },
        { "Downloads", 8, home.getFolder().getChildFile ("Downloads"), false },
    };

    for (const auto& l : locations)
    {
        SCOPED_TRACE (l.name);
        const auto constant = juce::String ("FileSystem.") + l.name;
        EXPECT_EQ ((int) evaluate (constant), l.value);

        const auto expected = l.folder.getFullPathName();

        if (juce::String (l.name) == "AudioFiles")
        {
            EXPECT_EQ (folderOf (constant), expected) << "made by the call";
            EXPECT_TRUE (audioFiles.isDirectory());
            continue;
        }

        if (! l.existsBefore)
        {
            EXPECT_EQ (folderOf (constant), "undefined") << "missing, and not made";
            EXPECT_FALSE (l.folder.exists());
            ASSERT_TRUE (l.folder.createDirectory());
        }

        EXPECT_EQ (folderOf (constant), expected);
    }

    for (auto* other : { "9", "-1", "100" })
        EXPECT_EQ (folderOf (other), "undefined") << other;
}

TEST_F (FileSystemScript, FindFilesListsMatchesAndEndsInLinkCycles)
{
    const auto desktop = home.getFolder().getChildFile ("Desktop");
    ASSERT_TRUE (desktop.getChildFile ("sub/deeper").createDirectory());

    for (auto* name : { "a.wav", "b.txt", ".hidden.wav", "sub/c.wav", "sub/deeper/d.wav" })
        ASSERT_TRUE (desktop.getChildFile (name).replaceWithText ("x"));

    // A link back up: a search that followed it would never end.
    ASSERT_TRUE (desktop.createSymbolicLink (desktop.getChildFile ("sub/deeper/up"), false));

    ASSERT_TRUE (compile (Script ("const var desk = FileSystem.getFolder(FileSystem.Desktop);\n"
                                  "const var plain = desk.getChildFile(\"a.wav\");"))
                     .r.wasOk());

    EXPECT_EQ (namesOf ("FileSystem.findFiles(desk, \"*.wav\", false)", desktop), ".hidden.wav,a.wav");
    EXPECT_EQ (namesOf ("FileSystem.findFiles(desk, \"*.wav\", true)", desktop),
               ".hidden.wav,a.wav,sub/c.wav,sub/deeper/d.wav");
    EXPECT_EQ (namesOf ("FileSystem.findFiles(desk, \"*\", false)", desktop), ".hidden.wav,a.wav,b.txt,sub");
    EXPECT_EQ (namesOf ("FileSystem.findFiles(desk, \"*\", true)", desktop),
               ".hidden.wav,a.wav,b.txt,sub,sub/c.wav,sub/deeper,sub/deeper/d.wav,sub/deeper/up");

    // No folder object: nothing.
    EXPECT_EQ (namesOf ("FileSystem.findFiles(\"" + desktop.getFullPathName() + "\", \"*\", true)", desktop), "");
    EXPECT_EQ (namesOf ("FileSystem.findFiles(plain, \"*\", true)", desktop), "");
    EXPECT_EQ (namesOf ("FileSystem.findFiles(5, \"*\", true)", desktop), "");

    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (evaluate ("FileSystem.getSystemId()").toString(), juce::SystemStats::getDeviceIdentifiers()[0]);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    EXPECT_TRUE (evaluate ("FileSystem.getSystemId()").toString().isNotEmpty());
}

TEST_F (FileSystemScript, ChoosersOpenOnTheMessageThreadAndOnlyAConfirmedChoiceCallsBack)
{
    FakeChoosers choosers;
    const auto desktop = home.getFolder().getChildFile ("Desktop");
    ASSERT_TRUE (desktop.createDirectory());
    const auto take = desktop.getChildFile ("take.wav");

    ASSERT_TRUE (compile (Script ("var chosen = [];\n"
                                  "const var homeFolder = FileSystem.getFolder(FileSystem.UserHome);\n"
                                  "function remember(f) { chosen.push(f.toString(0)); }"))
                     .r.wasOk());

    // The call returns before anything is shown.
    EXPECT_TRUE (evaluate ("FileSystem.browse(FileSystem.Desktop, false, \"*.wav\", function(f) { chosen.push(f.toString(0)); })")
                     .isUndefined());
    EXPECT_TRUE (choosers.shown.empty());
    ASSERT_TRUE (test::pumpUntil ([&] { return choosers.shown.size() == 1; }));

    {
        const auto& r = choosers.shown[0].request;
        EXPECT_EQ (r.title, "Open file");
        EXPECT_EQ (r.startFolder, desktop);
        EXPECT_EQ (r.wildcard, "*.wav");
        EXPECT_FALSE (r.forSaving);
        EXPECT_FALSE (r.forDirectory);
    }

    // Confirmed: the callback gets the file, on the scripting thread.
    choosers.shown[0].chosen (take);
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("chosen.length") == 1; }));
    EXPECT_EQ (evaluate ("chosen[0]").toString(), take.getFullPathName());

    // The other kinds and start folders.
    evaluate ("FileSystem.browse(homeFolder, true, \"*.json\", remember);");
    evaluate ("FileSystem.browseForDirectory(FileSystem.UserHome, remember);");
    evaluate ("FileSystem.browse(\"/somewhere\", false, \"\", remember);");
    evaluate ("FileSystem.browse(9, false, \"*\", remember);");
    ASSERT_TRUE (test::pumpUntil ([&] { return choosers.shown.size() == 5; }));

    const struct
    {
        const char* title;
        juce::File start;
        const char* wildcard;
        bool forSaving, forDirectory;
    } expected[] = {
        { "Save file", home.getFolder(), "*.json", true, false },
        { "Browse for directory", home.getFolder(), "", false, true },
        { "Open file", {}, "", false, false },   // a text names no start folder
        { "Open file", {}, "*", false, false },  // nor a number that is no location
    };

    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE ((int) i);
        const auto& r = choosers.shown[i + 1].request;
        EXPECT_EQ (r.title, expected[i].title);
        EXPECT_EQ (r.startFolder, expected[i].start);
        EXPECT_EQ (r.wildcard, expected[i].wildcard);
        EXPECT_EQ (r.forSaving, expected[i].forSaving);
        EXPECT_EQ (r.forDirectory, expected[i].forDirectory);
    }

    // A named function, confirmed with a folder.
    choosers.shown[2].chosen (home.getFolder());
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) evaluate ("chosen.length") == 2; }));
    EXPECT_EQ (evaluate ("chosen[1]").toString(), home.getFolder().getFullPathName());

    // Cancelled (never called back, or called with nothing): the script hears nothing.
    choosers.shown[1].chosen (juce::File());
    test::pump (300);
    EXPECT_EQ ((int) evaluate ("chosen.length"), 2);

    // The processor goes: a waiting request shows nothing, a shown one calls nothing.
    auto* doomed = addProcessor ("Doomed");
    ASSERT_TRUE (compile (doomed, Script ("var got = 0;")).r.wasOk());
    evaluateIn (doomed, "FileSystem.browse(FileSystem.Desktop, false, \"*\", function(f) { got = 1; });");
    const auto shownBefore = choosers.shown.size();
    synth->getMidiProcessorChain()->getHandler()->remove (doomed, true);
    test::pump (300);
    EXPECT_EQ (choosers.shown.size(), shownBefore) << "no chooser for a processor that is gone";

    auto* second = addProcessor ("Second");
    ASSERT_TRUE (compile (second, Script ("var got = 0;")).r.wasOk());
    evaluateIn (second, "FileSystem.browse(FileSystem.Desktop, false, \"*\", function(f) { got = 1; });");
    ASSERT_TRUE (test::pumpUntil ([&] { return choosers.shown.size() == shownBefore + 1; }));
    auto chosen = choosers.shown.back().chosen;
    synth->getMidiProcessorChain()->getHandler()->remove (second, true);
    chosen (take);
    test::pump (300);
}

TEST_F (FileSystemScript, EveryMethodIsRefusedInANoteCallback)
{
    FakeChoosers choosers;
    test::ReportCatcher reports;
    const auto audioFiles = FrontendHandler::getAppDataDirectory().getChildFile ("AudioFiles");
    audioFiles.deleteRecursively();

    const test::NoteOnRefusals refusals ({ "FileSystem.getFolder(FileSystem.AudioFiles)", "FileSystem.findFiles(home, \"*\", true)",
                                           "FileSystem.getSystemId()", "FileSystem.browse(FileSystem.Desktop, false, \"*.wav\", 0)",
                                           "FileSystem.browseForDirectory(FileSystem.UserHome, 0)" });

    ASSERT_TRUE (compile (Script ("const var home = FileSystem.getFolder(FileSystem.UserHome);\n" + refusals.onInit(),
                                  refusals.onNoteOn()))
                     .r.wasOk());
    audioFiles.deleteRecursively();
    reports.clear();

    playNote (60, 0, 100, 2);
    refusals.check ([this] (const juce::String& e) { return evaluate (e); }, reports.get(),
                    test::NoteOnRefusals::OtherReports::none);

    test::pump (300);
    EXPECT_FALSE (audioFiles.exists()) << "nothing was made";
    EXPECT_TRUE (choosers.shown.empty()) << "nothing was shown";
}

} // namespace
} // namespace orva

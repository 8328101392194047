// The script's expansion handler and expansion handles in the script MIDI
// rig's engine, with folder expansions in an application-data folder of the
// test's own: listing, selecting with the change callback, data files kept
// inside the pack, the sample folder link, installing from an archive, the
// refusals and the audio thread.

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/scripting/api/objects/ScriptExpansionHandler.h"
#include "engine/scripting/api/objects/ScriptExpansionReference.h"
#include "engine/codec/ZorcArchiveWriter.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/codec/CodecTestHelpers.h"
#include "tests/engine/files/ExpansionFixture.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;

// Drives a real expansion handler from small scripts and compares what the script gets back with
// what the handler and the disk hold afterwards. A test writes its packs below the expansion
// folder, compiles a script that keeps its objects in variables, then passes further snippets to
// run(), which sees those variables. The packs must be on disk before refreshExpansions() can list
// them. Callbacks and an installation finish later, so tests pump the message loop before they
// look at the results. Refusals don't throw: they give a fallback value, and where a message
// belongs to it the report catcher holds it until take() empties it.
struct ExpansionObjects : public test::ScriptMidiRig
{
    ExpansionObjects()
    {
        // Lets a callback in a script record which thread runs it, as Content.threadName(). It is
        // open to any thread, so the call itself is not refused wherever the callback runs.
        processor->getScriptingContent()->setMethod ("threadName", ApiClass::anyThread, [] (const juce::var::NativeFunctionArgs&)
        {
            // JUCE gives null here for a thread it didn't start, such as the main one, so that
            // case gets a text of its own.
            auto* t = juce::Thread::getCurrentThread();
            return juce::var (t != nullptr ? t->getThreadName() : juce::String ("no thread"));
        });

        handler().setExpansionMode ("FilesOnly");
        folder = handler().getExpansionFolder();
    }

    ExpansionHandler& handler() { return *controller.getExpansionHandler(); }

    // Builds a path only. Nothing is created, so a test can also ask whether a pack exists.
    juce::File pack (const juce::String& name) { return folder.getChildFile (name); }

    // The last character decides. Code that ends in a semicolon is executed as a statement and
    // gives void, other code is evaluated and its value returned. "list.length" gives 2, while
    // "h.refreshExpansions();" would give void, which a cast to bool turns into false.
    juce::var run (const juce::String& code)
    {
        if (! code.trim().endsWithChar (';'))
            return evaluate (code);

        // The statement runs on the test's own thread, so it takes the scripting pool's lock to
        // stay apart from callbacks that the scripting thread runs in the same engine.
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        const auto r = processor->getScriptEngine()->execute (code);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void. After a failed statement the test therefore goes on.
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return {};
    }

    // A void result becomes an empty text here, so checks for void go through run() and isVoid().
    juce::String runText (const juce::String& code) { return run (code).toString(); }

    /** Two packs, listed, and a handler object "h" in the script. */
    void makeTwoPacks()
    {
        // Strings is written first although the handler lists Brass first, so the order of writing
        // and the order by name differ.
        test::writeInfo (pack ("Strings"), "Strings");
        test::writeInfo (pack ("Brass"), "Brass");
        // The three arrays are const only as names: callbacks push into them, and tests poll their
        // length to learn that a callback has run. A failed ASSERT in this helper ends the helper,
        // not the test that called it.
        ASSERT_TRUE (compile (Script ("const var h = Engine.createExpansionHandler();\n"
                                      "const var calls = [];\nconst var threads = [];\nconst var errors = [];")).r.wasOk());
        // True says that new packs were found. A second refresh without a new folder gives false.
        ASSERT_TRUE ((bool) run ("h.refreshExpansions()"));
        ASSERT_EQ (handler().getNumExpansions(), 2);
    }

    // Built before the constructor's body runs, so the project is in place when the body asks the
    // handler for its expansion folder.
    test::ScopedProjectHandler project { controller };
    test::ReportCatcher reports;
    juce::File folder;
};

TEST_F (ExpansionObjects, ListsSelectsAndTellsTheCallbackOnceOnTheScriptingThread)
{
    // Has to come before makeTwoPacks(), while no pack exists: the lists are then empty and no
    // expansion is current.
    ASSERT_TRUE (compile (Script ("const var empty = Engine.createExpansionHandler();")).r.wasOk());
    EXPECT_EQ (run ("empty.getExpansionList()").size(), 0);
    // Asked separately because a var that is no array also has size 0, so the size alone would
    // accept a void result.
    EXPECT_TRUE (run ("Engine.getExpansionList()").isArray());
    EXPECT_EQ (run ("Engine.getExpansionList()").size(), 0);
    EXPECT_TRUE (run ("empty.getCurrentExpansion()").isVoid());
    EXPECT_EQ ((int) run ("empty.FileBased"), 0);
    EXPECT_EQ ((int) run ("empty.Intermediate"), 1);

    makeTwoPacks();

    // the handler's order, by name; each call gives new handles
    run ("var list = h.getExpansionList();");
    EXPECT_EQ ((int) run ("list.length"), 2);
    EXPECT_EQ (runText ("list[0].getProperties().Name + \",\" + list[1].getProperties().Name"), "Brass,Strings");
    EXPECT_EQ (runText ("Engine.getExpansionList()[1].getProperties().Name"), "Strings");
    // Comparing handles compares the objects, not the packs behind them. Two handles of one pack
    // are told to be the same by their names.
    EXPECT_TRUE ((bool) run ("h.getExpansion(\"Strings\") != h.getExpansion(\"Strings\")"));
    EXPECT_TRUE (run ("h.getExpansion(\"\")").isVoid());
    // Names are matched with their case, so "strings" doesn't find "Strings".
    EXPECT_TRUE (run ("h.getExpansion(\"strings\")").isVoid());

    // Without a current expansion the argument may be undefined, and reading its properties would
    // then fail, hence the isDefined() test. The name and the thread are pushed in the same call,
    // so both arrays keep step.
    run ("h.setExpansionCallback(function(e) { calls.push(isDefined(e) ? e.getProperties().Name : \"none\"); threads.push(Content.threadName()); });");
    run ("h.setExpansionCallback(5);"); // not a function: the callback stays

    // The return value comes at once, the callback only later, so the call count is polled while
    // the message loop runs.
    EXPECT_TRUE ((bool) run ("h.setCurrentExpansion(\"Strings\")"));
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) run ("calls.length") >= 1; }));
    // Keeps pumping after the first call so that a second one would have time to arrive; otherwise
    // "told once" would hold merely because the test looked too early.
    test::pump (200);
    EXPECT_EQ (runText ("calls.join(\",\")"), "Strings") << "told once";
    // The selection was made on the test's thread, yet the callback ran on the scripting thread.
    EXPECT_EQ (runText ("threads.join(\",\")"), "Javascript Thread");
    EXPECT_EQ (runText ("h.getCurrentExpansion().getProperties().Name"), "Strings");

    // a handle selects its expansion
    EXPECT_TRUE ((bool) run ("h.setCurrentExpansion(h.getExpansion(\"Brass\"))"));
    // The array still holds the first call, so the second one brings the length to 2 and stands at
    // index 1.
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) run ("calls.length") >= 2; }));
    EXPECT_EQ (runText ("calls[1]"), "Brass");

    // refusals: another value changes nothing, an unknown name leaves none current
    reports.clear();
    // A number is neither a name nor a handle: false, one report, and Brass stays current.
    EXPECT_FALSE ((bool) run ("h.setCurrentExpansion(5)"));
    EXPECT_EQ (reports.take(), juce::StringArray ("can't find expansion"));
    ASSERT_NE (handler().getCurrentExpansion(), nullptr);
    EXPECT_EQ (handler().getCurrentExpansion()->getName(), "Brass");

    // Also false, but this time Brass is deselected and nothing is reported. A caller can't read
    // false as "the selection is unchanged".
    EXPECT_FALSE ((bool) run ("h.setCurrentExpansion(\"Unknown\")"));
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);
    EXPECT_TRUE (run ("h.getCurrentExpansion()").isVoid());

    // A single number is refused even though 0 is the value of FileBased: the kinds have to come
    // in an array. The two packs stay listed.
    run ("h.setAllowedExpansionTypes(0);");
    EXPECT_EQ (reports.take(), juce::StringArray ("Argument must be an array"));
    EXPECT_EQ (handler().getNumExpansions(), 2);

    // no new pack: nothing added
    EXPECT_FALSE ((bool) run ("h.refreshExpansions()"));
    // Gives callbacks that may still be waiting, such as one for the deselection, time to run
    // before the fixture goes.
    test::pump (100);
}

TEST_F (ExpansionObjects, TheErrorFunctionHearsMessagesAndTheHandler)
{
    makeTwoPacks();

    // Dropped, not kept for later: the joined text at the end begins with "x", not with "before".
    run ("h.setErrorMessage(\"before\");"); // no function yet: nothing
    run ("h.setErrorFunction(function(message, critical) { errors.push(message + \":\" + (critical ? \"true\" : \"false\")); });");
    // A text doesn't replace the function set above, or "x" would not arrive.
    run ("h.setErrorFunction(\"no function\");");
    run ("h.setErrorMessage(\"x\");");
    // Waits for the first message before the second is sent, which fixes their order in the array.
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) run ("errors.length") >= 1; }));

    // Sent by the handler itself, with its critical flag set. A message from the script's
    // setErrorMessage() arrives with the flag false.
    handler().sendMessageToListeners ("disk full", true);
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) run ("errors.length") >= 2; }));
    EXPECT_EQ (runText ("errors.join(\"|\")"), "x:false|disk full:true");
}

TEST_F (ExpansionObjects, DataFilesStayInsideThePack)
{
    makeTwoPacks();
    run ("var e = h.getExpansion(\"Strings\");");

    // Data file paths are relative to this folder of the pack. Writing "sub/data.json" also
    // creates the missing "sub" folder.
    const auto data = pack ("Strings").getChildFile ("AdditionalSourceCode");
    EXPECT_TRUE ((bool) run ("e.writeDataFile(\"sub/data.json\", {\"a\": 1, \"third\": 1.0 / 3.0})"));
    const auto written = data.getChildFile ("sub/data.json");
    ASSERT_TRUE (written.existsAsFile());
    const auto text = written.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CR LF pairs taken out, a line feed that is left had no carriage return before it.
    // The check above makes sure that there are line breaks at all.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
    EXPECT_TRUE (text.contains ("0.333333333333333")) << text;

    EXPECT_EQ ((int) run ("e.loadDataFile(\"sub/data.json\").a"), 1);

    // a file that "../" would reach, beside the pack's data folder and beside the pack
    const auto beside = pack ("Strings").getChildFile ("x.json");
    // From the data folder "../x.json" leads to the file in the pack, and so does
    // "sub/../../x.json", while "../../x.json" leads to this one in the expansion folder.
    const auto outside = folder.getChildFile ("x.json");
    // Both files really exist and hold valid JSON. A load that got through would give an object,
    // and a write that got through would change the text compared after the loop.
    ASSERT_TRUE (beside.replaceWithText ("{\"secret\": 1}"));
    ASSERT_TRUE (outside.replaceWithText ("{\"secret\": 2}"));

    // The third path passes through two string literals: C++ leaves two backslashes, and the
    // script reads them as one. The full path and the empty text are refused like the relative
    // ones.
    const juce::String refused[] = { "../x.json", "sub/../../x.json", "..\\\\x.json", "../../x.json",
                                     outside.getFullPathName(), "" };

    for (const auto& path : refused)
    {
        reports.clear();
        EXPECT_FALSE ((bool) run ("e.writeDataFile(\"" + path + "\", {\"a\": 1})")) << path;
        EXPECT_TRUE (run ("e.loadDataFile(\"" + path + "\")").isVoid()) << path;
        // One report from the write and one from the load, which is why the reports are cleared
        // for each path.
        EXPECT_EQ (reports.take().size(), 2) << path;
    }

    EXPECT_EQ (beside.loadFileAsString(), "{\"secret\": 1}");
    EXPECT_EQ (outside.loadFileAsString(), "{\"secret\": 2}");

    // missing, or no JSON: void
    reports.clear();
    EXPECT_TRUE (run ("e.loadDataFile(\"missing.json\")").isVoid());
    EXPECT_TRUE (reports.take().joinIntoString ("").startsWith ("Can't find data file "));
    // Text that doesn't parse gives void like a missing file, but without a report, so only the
    // report tells the two apart.
    ASSERT_TRUE (data.getChildFile ("broken.json").replaceWithText ("{\"a\": "));
    EXPECT_TRUE (run ("e.loadDataFile(\"broken.json\")").isVoid());
    EXPECT_TRUE (reports.take().isEmpty());
}

TEST_F (ExpansionObjects, FoldersKindAndWildcards)
{
    const auto maps = pack ("Strings").getChildFile ("SampleMaps");
    ASSERT_TRUE (maps.createDirectory());
    ASSERT_TRUE (maps.getChildFile ("Piano.xml").replaceWithText ("<samplemap ID=\"Piano\"/>"));
    makeTwoPacks();
    run ("var e = h.getExpansion(\"Strings\");");

    // sample maps without their ending
    const auto mapList = run ("e.getSampleMapList()");
    ASSERT_TRUE (mapList.isArray());
    ASSERT_EQ (mapList.size(), 1);
    // Comparing the end also proves that ".xml" is gone, and leaves open what stands before the
    // name.
    EXPECT_TRUE (mapList[0].toString().endsWith ("Piano")) << mapList[0].toString();

    // The prefix is built from the pack's name and the text is appended unchanged, so an empty
    // text gives the bare prefix.
    EXPECT_EQ (runText ("e.getWildcardReference(\"T\")"), "{EXP::Strings}T");
    EXPECT_EQ (runText ("e.getWildcardReference(\"\")"), "{EXP::Strings}");
    EXPECT_EQ ((int) run ("e.getExpansionType()"), 0);
    EXPECT_EQ (runText ("e.getRootFolder().toString(0)"), pack ("Strings").getFullPathName());
    EXPECT_TRUE (run ("e.getDataFileList()").isArray());
    EXPECT_TRUE (run ("e.getMidiFileList()").isArray());
    EXPECT_EQ (run ("e.getImageList()").size(), 0);
    EXPECT_EQ (run ("e.getAudioFileList()").size(), 0);

    const auto samples = pack ("Strings").getChildFile ("Samples");
    EXPECT_EQ (runText ("e.getSampleFolder().toString(0)"), samples.getFullPathName());
    // False means that no new link was made, be it because the folder is already in use or because
    // the argument was refused.
    EXPECT_FALSE ((bool) run ("e.setSampleFolder(e.getSampleFolder())")) << "the same folder";
    EXPECT_FALSE ((bool) run ("e.setSampleFolder(\"" + samples.getFullPathName() + "\")")) << "a text is no File object";

    // a missing folder is never linked
    const auto missing = folder.getParentDirectory().getChildFile ("Missing Samples");
    reports.clear();
    // A full path given to getChildFile() replaces the folder it is called on. That is how the
    // script gets a File object for a place outside AppData.
    EXPECT_FALSE ((bool) run ("e.setSampleFolder(FileSystem.getFolder(FileSystem.AppData).getChildFile(\"" + missing.getFullPathName() + "\"))"));
    EXPECT_EQ (reports.take(), juce::StringArray (missing.getFullPathName() + " is not an existing directory"));
    EXPECT_FALSE (FileHandlerBase::getLinkFileIn (samples).exists());

    const auto moved = folder.getParentDirectory().getChildFile ("Moved Samples");
    ASSERT_TRUE (moved.createDirectory());
    EXPECT_TRUE ((bool) run ("e.setSampleFolder(FileSystem.getFolder(FileSystem.AppData).getChildFile(\"" + moved.getFullPathName() + "\"))"));
    // The link file lies in the pack's own Samples folder and holds the path of the new one.
    // getSampleFolder() follows it from then on.
    EXPECT_EQ (FileHandlerBase::readLinkFile (FileHandlerBase::getLinkFileIn (samples)), moved.getFullPathName());
    EXPECT_EQ (runText ("e.getSampleFolder().toString(0)"), moved.getFullPathName());
}

TEST_F (ExpansionObjects, AHandleOfAGoneExpansionGivesItsFallbacks)
{
    test::writeInfo (pack ("Gone"), "Gone");
    // Owned by the test and not by the handler, so it can be destroyed while the handle lives on.
    auto e = std::make_unique<Expansion> (&controller, pack ("Gone"));
    ASSERT_TRUE (e->initialise().wasOk());
    ScriptingObjects::ScriptExpansionReference::Ptr ref (new ScriptingObjects::ScriptExpansionReference (processor, e.get()));
    EXPECT_TRUE (ref->isTargetValid());
    EXPECT_EQ (ref->getWildcardReference ("T"), "{EXP::Gone}T");

    // The handle got a plain pointer and doesn't own the expansion. It has to notice the deletion
    // by itself, which isTargetValid() shows.
    e.reset();
    reports.clear();
    EXPECT_FALSE (ref->isTargetValid());

    for (const auto& list : { ref->getSampleMapList(), ref->getImageList(), ref->getAudioFileList(), ref->getMidiFileList(),
                              ref->getDataFileList(), ref->getRootFolder() })
        EXPECT_TRUE (list.isVoid());

    // One report for each of the six calls in the list. The calls below give their fallbacks
    // silently, as the last check confirms.
    EXPECT_EQ (reports.take().size(), 6);
    EXPECT_TRUE (ref->getProperties().isVoid());
    EXPECT_TRUE (ref->loadDataFile ("a.json").isVoid());
    EXPECT_FALSE (ref->writeDataFile ("a.json", juce::var (1)));
    // Minus one, because 0 and 1 are real kinds of expansion.
    EXPECT_EQ (ref->getExpansionType(), -1);
    EXPECT_EQ (ref->getWildcardReference ("T"), "");
    EXPECT_FALSE (ref->setSampleFolder (juce::var()));
    EXPECT_TRUE (ref->getSampleFolder().isVoid());
    EXPECT_TRUE (reports.take().isEmpty());
}

TEST_F (ExpansionObjects, AnArchiveInstallsOnlyIntoAnExistingSampleFolder)
{
    ASSERT_TRUE (compile (Script ("const var h = Engine.createExpansionHandler();")).r.wasOk());
    test::ExpansionRecorder recorder;
    handler().addListener (&recorder);

    // Supplies only an unused path. The test makes a directory there, which has to exist before
    // the FLAC file is written.
    juce::TemporaryFile scratchFile ("install");
    const auto scratch = scratchFile.getFile();
    const auto flac = scratch.getChildFile ("Strings.ch1.flac");
    ASSERT_TRUE (scratch.createDirectory());
    zorc::writeFlacFile (zorc::test::makeMaterial (2, 20000, 1), 44100, flac);

    // Reference-counted and not yet held by anyone. The temporary var in the toString() call below
    // becomes its only owner and deletes it, so the pointer must not be used after that.
    auto* metadata = new juce::DynamicObject();
    metadata->setProperty ("Name", "Tessaro");
    metadata->setProperty ("Version", "1.0.0");
    metadata->setProperty ("Expansion", "Strings");

    zorc::ArchiveSpec spec;
    spec.metadata = juce::JSON::toString (juce::var (metadata), true);
    // The version here differs from the one in the metadata. The installed pack reports 2.0.0, so
    // its properties come from this header.
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ExpansionInfo Name=\"Strings\" Version=\"2.0.0\"/>\r\n");
    spec.header.append (header.toRawUTF8(), header.getNumBytesAsUTF8());
    spec.entries.push_back ({ "Strings.ch1", flac, juce::Time::getCurrentTime() });
    const auto archive = scratch.getChildFile ("Strings_Samples.or1");
    zorc::writeArchive (spec, archive);
    ASSERT_TRUE (archive.existsAsFile());

    // Script code, not a path: the expression makes a File object inside whichever snippet it is
    // put into.
    const auto archivePath = "FileSystem.getFolder(FileSystem.AppData).getChildFile(\"" + archive.getFullPathName() + "\")";

    // refused: a text as the package, a missing sample folder
    reports.clear();
    // The second argument is no folder either, yet only the package is reported, so the package is
    // checked first.
    EXPECT_FALSE ((bool) run ("h.installExpansionFromPackage(\"" + archive.getFullPathName() + "\", 1)"));
    EXPECT_EQ (reports.take(), juce::StringArray ("argument is not a file"));

    const auto missing = scratch.getChildFile ("Missing");
    EXPECT_FALSE ((bool) run ("h.installExpansionFromPackage(" + archivePath + ", FileSystem.getFolder(FileSystem.AppData).getChildFile(\"" + missing.getFullPathName() + "\"))"));
    EXPECT_FALSE ((bool) run ("h.installExpansionFromPackage(" + archivePath + ", 7)"));
    EXPECT_EQ (reports.take(), juce::StringArray ({ "The sample directory does not exist", "The sample directory does not exist" }));
    // An installation that had started in spite of the refusal would get time to write something
    // before the checks.
    test::pump (100);
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (pack ("Strings").exists()) << "nothing written";
    EXPECT_EQ (handler().getNumExpansions(), 0);

    // into an existing folder: installed and listed
    const auto samples = scratch.getChildFile ("Samples");
    ASSERT_TRUE (samples.createDirectory());
    // True means that the installation was accepted, not that it is done. The pack is listed only
    // after the loop below has pumped and rendered.
    EXPECT_TRUE ((bool) run ("h.installExpansionFromPackage(" + archivePath + ", FileSystem.getFolder(FileSystem.AppData).getChildFile(\"" + samples.getFullPathName() + "\"))"));
    // the installation waits for the audio to stop for it
    ASSERT_TRUE (test::pumpUntil ([&] { render (1); return handler().getNumExpansions() == 1; })) << recorder.messages.joinIntoString ("\n");
    EXPECT_EQ (runText ("h.getExpansionList()[0].getProperties().Name"), "Strings");
    EXPECT_EQ (runText ("h.getExpansionList()[0].getProperties().Version"), "2.0.0");
    // The samples go into the chosen folder, under the entry's name without ".flac", and the pack
    // keeps just a link to them.
    EXPECT_TRUE (samples.getChildFile ("Strings.ch1").existsAsFile());
    EXPECT_EQ (FileHandlerBase::readLinkFile (FileHandlerBase::getLinkFileIn (pack ("Strings").getChildFile ("Samples"))),
               samples.getFullPathName());
    // The recorder is a local object and the handler outlives it, so it is taken off the list
    // first.
    handler().removeListener (&recorder);
}

TEST_F (ExpansionObjects, EachIsRefusedFromANoteCallback)
{
    makeTwoPacks();

    const test::NoteOnRefusals refusals ({
        "Engine.createExpansionHandler()",
        "Engine.getExpansionList()",
        "h.getExpansionList()",
        "h.getExpansion(\"Strings\")",
        "h.setCurrentExpansion(\"Strings\")",
        "h.refreshExpansions()",
        "h.getCurrentExpansion()",
        "e.loadDataFile(\"a.json\")",
        "e.writeDataFile(\"fromNote.json\", {\"a\": 1})",
        "e.getWildcardReference(\"T\")",
        "e.getSampleMapList()",
    }, { { "h", "ExpansionHandler" }, { "e", "Expansion" } });

    // The objects are made in onInit, so the note callback has a handler and a handle to call.
    ASSERT_TRUE (compile (Script ("const var h = Engine.createExpansionHandler();\nconst var e = h.getExpansion(\"Strings\");\n"
                                  + refusals.onInit(),
                                  refusals.onNoteOn())).r.wasOk());

    // Drops what compiling may have reported, so that the check sees the reports of the note
    // alone.
    reports.clear();
    playNote (60, 0, 100, 2);
    refusals.check ([this] (const juce::String& x) { return run (x); }, reports.get());

    // A refused call must also leave no trace: nothing was selected and no file was written.
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);
    EXPECT_FALSE (pack ("Strings").getChildFile ("AdditionalSourceCode/fromNote.json").exists());
}

} // namespace
} // namespace orva

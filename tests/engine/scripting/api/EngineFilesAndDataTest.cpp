// The Engine object's files and data: JSON files in the user-preset folder,
// audio files from the pool, the sample pool's duplicates switch, the current
// expansion, bounded regular expressions and the script-function sort; undo
// steps and the time-out; each refused from a note callback on the audio thread.

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/services/BoundedRegex.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/engine/files/ExpansionFixture.h"
#include "tests/engine/scripting/NoteOnRefusals.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

#include <cmath>

namespace orva
{
namespace
{

using test::Script;

struct EngineFiles : public test::ScriptMidiRig
{
    EngineFiles()
    {
        // byKey is an inline function and belongs to the compiled script, so it is compiled once
        // here and is available to each test.
        EXPECT_TRUE (compile (Script ("inline function byKey(x, y) { return x.k - y.k; }")).r.wasOk());
        presets = FrontendHandler::getUserPresetFolder();
    }

    /** Statements (code ending with ";") run as a script text; anything else is one expression. */
    juce::var run (const juce::String& code)
    {
        // The choice depends on the last character alone: run ("o.v") gives the value of o.v,
        // while run ("var o = 1;") executes the text and returns void. A call whose result is
        // needed must therefore be written without the semicolon.
        if (! code.trim().endsWithChar (';'))
            return evaluate (code);

        // The script is executed on the test's own thread. The lock keeps the scripting thread's
        // tasks from running in the same engine meanwhile.
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        const auto r = processor->getScriptEngine()->execute (code);
        EXPECT_TRUE (r.wasOk()) << code << ": " << r.getErrorMessage();
        return {};
    }

    juce::String runText (const juce::String& code) { return run (code).toString(); }

    // Set up before the constructor's body asks for the preset folder, since members are created
    // first.
    test::ScopedProjectHandler project { controller };
    test::ReportCatcher reports;
    juce::File presets;
};

TEST_F (EngineFiles, JsonIsWrittenWithCrLfAndEightDecimalsAndReadBack)
{
    run ("Engine.dumpAsJSON({\"third\": 1.0 / 3.0, \"list\": [1, 2.5, \"x\"], \"inner\": {\"big\": 123456.123456789}}, \"data.json\");");

    const auto file = presets.getChildFile ("data.json");
    ASSERT_TRUE (file.existsAsFile()) << reports.get().joinIntoString ("; ");

    // Reads the raw bytes, because loading the file as a string would remove a byte-order mark and
    // hide it from the check below.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_EQ (text[0], '{') << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CR LF pairs taken out, a line feed that is left must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";
    EXPECT_TRUE (text.contains ("0.33333333")) << text;
    // Eight threes are present and nine are not, so the number was cut to exactly eight decimals.
    // Likewise 123456.123456789 is rounded up at the eighth decimal to 123456.12345679.
    EXPECT_FALSE (text.contains ("0.333333333")) << text;
    EXPECT_TRUE (text.contains ("123456.12345679")) << text;

    // the script's own object keeps its full precision
    run ("var o = {\"v\": 1.0 / 3.0}; Engine.dumpAsJSON(o, \"o.json\");");
    // The rounding belongs to the text that is written; the object passed in must not be changed
    // by it.
    EXPECT_DOUBLE_EQ ((double) run ("o.v"), 1.0 / 3.0);

    const auto read = run ("Engine.loadFromJSON(\"data.json\")");
    ASSERT_TRUE (read.isObject());
    // The file holds the rounded number, so that is what comes back, not 1/3.
    EXPECT_DOUBLE_EQ ((double) read["third"], 0.33333333);
    EXPECT_EQ (read["list"].size(), 3);
    EXPECT_DOUBLE_EQ ((double) read["list"][1], 2.5);
    EXPECT_EQ (read["list"][2].toString(), "x");
    EXPECT_DOUBLE_EQ ((double) read["inner"]["big"], 123456.12345679);

    // an absolute path is used as it is; an array counts as an object
    juce::TemporaryFile absolute (".json");
    run ("Engine.dumpAsJSON([1, 2], \"" + absolute.getFile().getFullPathName() + "\");");
    EXPECT_EQ (run ("Engine.loadFromJSON(\"" + absolute.getFile().getFullPathName() + "\")")[1], juce::var (2));
}

TEST_F (EngineFiles, JsonNamesAndValuesThatAreRefused)
{
    // a file beside the preset folder that "../" would reach
    const auto outside = presets.getParentDirectory().getChildFile ("x.json");
    ASSERT_TRUE (outside.replaceWithText ("{\"secret\": 1}"));
    // Kept so that the end of the loop can prove the file was not overwritten by the two calls
    // that aim at it.
    const auto before = outside.loadFileAsString();

    struct Case
    {
        const char* call;
        const char* report;
    };

    // The second case enters a sub-folder before climbing out, so looking at the start of the name
    // wouldn't be enough. The list that contains itself would be written without end if the depth
    // weren't limited.
    const Case cases[] = {
        { "Engine.dumpAsJSON({\"a\": 1}, \"../x.json\")", "outside the user preset folder" },
        { "Engine.dumpAsJSON({\"a\": 1}, \"Bank/../../x.json\")", "outside the user preset folder" },
        { "Engine.dumpAsJSON(5, \"number.json\")", "Only objects can be exported as JSON" },
        { "Engine.dumpAsJSON(\"text\", \"text.json\")", "Only objects can be exported as JSON" },
        { "Engine.dumpAsJSON(loop, \"loop.json\")", "nested too deeply" },
        { "Engine.dumpAsJSON(midiList, \"list.json\")", "Only objects can be exported as JSON" },
    };

    // The names used by the cases must exist first. "loop" holds itself as its only element, and
    // "midiList" is an engine object, not a script object.
    run ("var loop = []; loop.push(loop); var midiList = Engine.createMidiList();");

    for (const auto& c : cases)
    {
        // Without this, the report of an earlier case could satisfy the check of a later one with
        // the same text.
        reports.clear();
        run (c.call);
        EXPECT_TRUE (reports.get().joinIntoString ("\n").contains (c.report)) << c.call << ": " << reports.get().joinIntoString ("; ");
    }

    EXPECT_EQ (outside.loadFileAsString(), before);
    EXPECT_EQ (presets.getNumberOfChildFiles (juce::File::findFiles), 0) << "nothing written";
    // An array that holds itself is never freed by reference counting, so it is emptied once it
    // has served.
    run ("loop.clear();");

    // reading: a name that leaves the folder gives nothing, not the file's content
    reports.clear();
    EXPECT_TRUE (run ("Engine.loadFromJSON(\"../x.json\")").isVoid());
    EXPECT_TRUE (reports.get().joinIntoString ("\n").contains ("outside the user preset folder"));

    // functions and engine objects inside a value are written as null
    run ("Engine.dumpAsJSON({\"f\": function(x) { return x; }, \"e\": midiList, \"n\": 1}, \"mixed.json\");");
    // The same engine object that was refused as the whole value is accepted inside one. Its null,
    // and the function's, read back as void, and the number beside them is unharmed.
    const auto mixed = run ("Engine.loadFromJSON(\"mixed.json\")");
    ASSERT_TRUE (mixed.isObject()) << presets.getChildFile ("mixed.json").loadFileAsString();
    EXPECT_TRUE (mixed["f"].isVoid());
    EXPECT_TRUE (mixed["e"].isVoid());
    EXPECT_EQ ((int) mixed["n"], 1);
    presets.getChildFile ("mixed.json").deleteFile();

    // a name inside the folder through a sub-folder is fine
    run ("Engine.dumpAsJSON({\"a\": 1}, \"Bank/../inside.json\");");
    // Names are judged by where they lead, not by whether they contain "..": "Bank/.." ends in the
    // folder itself and is accepted, while one more "../" was refused above.
    EXPECT_TRUE (presets.getChildFile ("inside.json").existsAsFile());

    // missing, empty, nested beyond the reader's limits, not JSON: void
    ASSERT_TRUE (presets.getChildFile ("deep.json").replaceWithText (juce::String::repeatedString ("[", 300) + juce::String::repeatedString ("]", 300)));
    // Cut off after the colon, so the parser meets the end of the text where a value should be.
    ASSERT_TRUE (presets.getChildFile ("broken.json").replaceWithText ("{\"a\": "));

    for (auto* name : { "missing.json", "", "deep.json", "broken.json" })
        EXPECT_TRUE (run ("Engine.loadFromJSON(\"" + juce::String (name) + "\")").isVoid()) << name;

    // This file lies beside the preset folder, so the test removes it itself.
    outside.deleteFile();
}

TEST_F (EngineFiles, RegularExpressionsFindGroupsAndStopAtTheirLimits)
{
    const auto matches = run ("Engine.getRegexMatches(\"abc123\", \"([a-z]+)([0-9]+)\")");
    ASSERT_TRUE (matches.isArray());
    // The whole match comes first, then the groups in the order of their brackets.
    EXPECT_EQ (*matches.getArray(), juce::Array<juce::var> ({ "abc123", "abc", "123" }));

    struct Case
    {
        const char* input;
        const char* pattern;
        bool matches;
        const char* groups; // joined with "|"; null: undefined
    };

    // Traced for "(a)|(b)" on "xb": the match is "b", the first group took no part and the second
    // is "b", which joins to "b||b". Empty groups keep their place, so the index of a group
    // doesn't depend on which ones matched.
    const Case cases[] = {
        { "abc", "[0-9]", false, nullptr },
        { "abc", "(", false, nullptr },                    // invalid
        { "xb", "(a)|(b)", true, "b||b" },                 // an unmatched group is empty
        { "key_60_", "_([0-9]+)_", true, "_60_|60" },
        { "line\n", "line$", false, nullptr },             // "$" only at the very end
        { "\xc3\xa4x", "^.x$", true, "\xc3\xa4x" },        // a character, not a byte
        { "ab", "a(?=b)", true, "a" },
    };

    for (const auto& c : cases)
    {
        const auto input = juce::String (juce::CharPointer_UTF8 (c.input));
        const auto pattern = juce::String (c.pattern);
        // Writing the texts as JSON gives valid script literals: the line break and any quotes are
        // escaped and can't end the statement early. Passing them as variables also lets both
        // calls below use the same values.
        run ("var input = " + juce::JSON::toString (input) + "; var pattern = " + juce::JSON::toString (pattern) + ";");
        EXPECT_EQ ((bool) run ("Engine.matchesRegex(input, pattern)"), c.matches) << c.pattern;

        const auto found = run ("Engine.getRegexMatches(input, pattern)");

        // No match and an invalid pattern look the same to the script: there is no array at all,
        // rather than an empty one.
        if (c.groups == nullptr)
        {
            EXPECT_TRUE (found.isUndefined() || found.isVoid()) << c.pattern;
            continue;
        }

        juce::StringArray groups;

        // If no array came back, the list stays empty and the comparison below fails with the
        // pattern's name.
        if (auto* a = found.getArray())
            for (const auto& g : *a)
                groups.add (g.toString());

        EXPECT_EQ (groups.joinIntoString ("|"), juce::String (juce::CharPointer_UTF8 (c.groups))) << c.pattern;
    }

    // a pattern that backtracks without end, and texts beyond the limit: no
    // match, reported, and the call returns
    reports.clear();
    // The "!" at the end makes a match impossible, but a backtracking search finds this out only
    // after trying the ways to split the 40 letters into runs. For (a+)+ there are 2 to the power
    // of 39 of them.
    run ("var many = \"\"; for (i = 0; i < 40; i++) many += \"a\"; many += \"!\";");
    EXPECT_FALSE ((bool) run ("Engine.matchesRegex(many, \"(a+)+$\")"));
    EXPECT_TRUE (run ("Engine.getRegexMatches(many, \"(a|aa)+$\")").isUndefined());
    // One report for each of the two calls, so a search that was given up can be told from a plain
    // mismatch.
    EXPECT_EQ (reports.get().size(), 2) << reports.get().joinIntoString ("; ");

    reports.clear();
    // The text doubles 21 times, from 1 to 2097152 characters.
    run ("var longText = \"a\"; for (i = 0; i < 21; i++) longText += longText;");
    // Guards the test itself: if the limit were raised above this length, the calls below would no
    // longer test it.
    ASSERT_GT ((int) run ("longText.length"), BoundedRegex::maxTextLength);
    // The pattern would match at the first character, so the false result comes from the length
    // alone.
    EXPECT_FALSE ((bool) run ("Engine.matchesRegex(longText, \"a\")"));
    EXPECT_EQ (reports.get().size(), 1);
}

TEST_F (EngineFiles, SortWithFunctionIsStableAndSurvivesAnyComparator)
{
    run ("var a = [3, 1, 2]; Engine.sortWithFunction(a, function(x, y) { return x - y; });");
    EXPECT_EQ (runText ("a.join(\",\")"), "1,2,3");

    // inline functions too (byKey, of the script's onInit); equal keys keep their order
    run ("var b = [{\"k\": 1, \"n\": \"a\"}, {\"k\": 0, \"n\": \"b\"}, {\"k\": 1, \"n\": \"c\"}, {\"k\": 0, \"n\": \"d\"}];"
         "Engine.sortWithFunction(b, byKey); var s = \"\"; for (e in b) s += e.n;");
    // The keys are a 1, b 0, c 1 and d 0. The zeros come first, b before d as they stood, then a
    // before c.
    EXPECT_EQ (runText ("s"), "bdac");
    // With all elements equal nothing may move, though the list is in descending order.
    run ("var c = [5, 4, 3]; Engine.sortWithFunction(c, function(x, y) { return 0; });");
    EXPECT_EQ (runText ("c.join(\",\")"), "5,4,3");

    // refusals leave the array as it is
    EXPECT_FALSE ((bool) run ("Engine.sortWithFunction(5, function(x, y) { return 0; })"));
    run ("var d = [2, 1];");
    // The second argument is no function, so the call returns false before anything is moved.
    EXPECT_FALSE ((bool) run ("Engine.sortWithFunction(d, 7)"));
    EXPECT_EQ (runText ("d.join(\",\")"), "2,1");

    // a comparator that contradicts itself still ends, and loses no element
    run ("var e = []; for (i = 0; i < 300; i++) e.push(i);");
    // The answers are random, so the order is never consistent. A sort that relies on consistent
    // answers could run past the array's end or not finish.
    EXPECT_TRUE ((bool) run ("Engine.sortWithFunction(e, function(x, y) { return Math.random() < 0.5 ? -1 : 1; })"));
    run ("var sum = 0; for (x in e) sum += x;");
    // The numbers 0 to 299 add up to 44850. Together with the length this shows that elements were
    // only moved, not lost or replaced.
    EXPECT_EQ ((int) run ("sum"), 299 * 300 / 2);
    EXPECT_EQ ((int) run ("e.length"), 300);
}

/** A stereo 16-bit WAV of 1000 samples: left i / 1000, right -i / 1000. */
juce::File writeTone (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // juce's FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    juce::AudioSampleBuffer data (2, 1000);

    for (int i = 0; i < 1000; ++i)
    {
        // Each value follows from its index, so a test can tell where a sample came from: index
        // 500 of the left channel is 0.5 and index 250 of the right one is -0.25.
        data.setSample (0, i, (float) i / 1000.0f);
        data.setSample (1, i, -(float) i / 1000.0f);
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, {}, 0));

    // Failure is returned as an empty juce::File, which the callers test for before they go on.
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (data, 0, 1000))
        return {};

    // The writer is destroyed on return, which completes the file before the caller opens it.
    return file;
}

TEST_F (EngineFiles, AudioFilesComeFromThePoolAsBuffersThatOutliveTheirEntry)
{
    ASSERT_NE (writeTone (FrontendHandler::getAudioFilesFolder().getChildFile ("tone.wav")), juce::File());

    run ("var channels = Engine.loadAudioFileIntoBufferArray(\"{AUDIO_FILES}tone.wav\");");
    ASSERT_EQ ((int) run ("channels.length"), 2) << reports.get().joinIntoString ("; ");
    EXPECT_EQ ((int) run ("channels[0].length"), 1000);
    // The tolerance leaves room for the rounding of the stored integer samples.
    EXPECT_NEAR ((double) run ("channels[0][500]"), 0.5, 1.0e-4);
    EXPECT_NEAR ((double) run ("channels[1][250]"), -0.25, 1.0e-4);

    auto* pool = project.getPools().getAudioFilePool();
    ASSERT_NE (pool, nullptr);
    EXPECT_EQ (pool->getNumLoadedFiles(), 1);
    // The script gets references that start with {AUDIO_FILES}, the same form that the loading
    // call takes, and not full paths.
    EXPECT_EQ (runText ("Engine.loadAudioFilesIntoPool().join(\",\")"), "{AUDIO_FILES}tone.wav");

    // a second load comes from the pool; the pool let go of, the buffers still
    // hold their samples
    EXPECT_NEAR ((double) run ("Engine.loadAudioFileIntoBufferArray(\"{AUDIO_FILES}tone.wav\")[0][1]"), 0.001, 1.0e-4);
    // Still one entry after the second load, so the file wasn't added again.
    EXPECT_EQ (pool->getNumLoadedFiles(), 1);
    pool->clearData();
    // The script's buffers have their own hold on the samples; the last one is still 999 / 1000
    // after the pool was cleared.
    EXPECT_NEAR ((double) run ("channels[0][999]"), 0.999, 1.0e-4);

    reports.clear();
    EXPECT_TRUE (run ("Engine.loadAudioFileIntoBufferArray(\"{AUDIO_FILES}missing.wav\")").isVoid());
    // The complete list is compared, so the failure must be reported once and with nothing else.
    EXPECT_EQ (reports.get(), juce::StringArray ("Can't load audio file {AUDIO_FILES}missing.wav"));
}

/** A sampler in the rig's tree with a map of one sample file on keys 60 to 64,
    loaded on the sample-loading thread as a preset load does. */
ModulatorSampler* addSamplerWithMap (EngineFiles& rig, const juce::String& id, const juce::File& wav)
{
    auto* sampler = new ModulatorSampler (&rig.controller, id, 4);
    // The sampler is handed to the chain's handler, and the callers later remove it through the
    // same handler. The returned pointer is valid until then.
    rig.controller.getMainSynthChain()->getHandler()->add (sampler, nullptr);
    rig.render (4);

    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    map.setProperty ("SaveMode", 0, nullptr);
    juce::ValueTree sample ("sample");

    for (auto [name, value] : std::initializer_list<std::pair<const char*, int>> {
             { "Root", 60 }, { "LoKey", 60 }, { "HiKey", 64 }, { "LoVel", 0 }, { "HiVel", 127 }, { "RRGroup", 1 } })
        sample.setProperty (name, value, nullptr);

    sample.setProperty ("FileName", wav.getFullPathName(), nullptr);
    map.appendChild (sample, nullptr);

    auto& samples = rig.controller.getSampleManager();
    std::atomic<bool> loaded { false };
    // The map is captured as a handle that keeps its data alive, but "loaded" is a local variable
    // captured by reference. The function must therefore not return before the load is done, which
    // is what the loop below waits for.
    samples.addPreloadFunction (sampler, [map, &loaded] (Processor* p)
    {
        loaded = static_cast<ModulatorSampler*> (p)->getSampleMap()->loadFromValueTree (map).wasOk();
        return ProcessorCallStatus::OK;
    });

    // Waits for the load to finish and for audio to run again. Each round renders a block, as the
    // test itself has to drive the audio, and sleeps for a millisecond to let the loading thread
    // work.
    for (int i = 0; i < 5000 && (samples.isProcessorPending (sampler) || ! rig.controller.getKillStateHandler().isAudioRunning()); ++i)
    {
        rig.render (1);
        juce::Thread::sleep (1);
    }

    // Reports a failed or late load under the sampler's id; the pointer is returned in any case,
    // so the callers check the number of sounds themselves.
    EXPECT_TRUE (loaded.load()) << id;
    return sampler;
}

TEST_F (EngineFiles, DuplicateSamplesSwitchAndCurrentExpansion)
{
    auto& pool = ModulatorSamplerSoundPool::createFor (&controller, *controller.getProjectFileHandler());
    const auto wav = writeTone (FrontendHandler::getAudioFilesFolder().getChildFile ("key.wav"));
    ASSERT_NE (wav, juce::File());

    // shared by default: the second sampler's sound uses the first one's sample
    auto* first = addSamplerWithMap (*this, "First", wav);
    auto* second = addSamplerWithMap (*this, "Second", wav);
    ASSERT_EQ (first->getNumSounds(), 1);
    ASSERT_EQ (second->getNumSounds(), 1);
    EXPECT_FALSE ((bool) first->getSamplerSound (0)->getData()[SampleIds::Duplicate]);
    // The flag is on the second sound because the first one had already loaded the file.
    EXPECT_TRUE ((bool) second->getSamplerSound (0)->getData()[SampleIds::Duplicate]);

    // allowed, a third one loads the file anew
    run ("Engine.setAllowDuplicateSamples(true);");
    EXPECT_TRUE (pool.areDuplicateSamplesAllowed());
    // The switch is consulted when a sample is loaded, so it is set before this sampler is added.
    // The third sound is then no duplicate although two others use the same file.
    auto* third = addSamplerWithMap (*this, "Third", wav);
    ASSERT_EQ (third->getNumSounds(), 1);
    EXPECT_FALSE ((bool) third->getSamplerSound (0)->getData()[SampleIds::Duplicate]);

    run ("Engine.setAllowDuplicateSamples(false);");
    // Switching duplicates off again turns the reuse of loaded samples back on; both getters
    // describe the one setting.
    EXPECT_TRUE (pool.isReuseEnabled());

    for (auto* s : { first, second, third })
    {
        // The maps are emptied before their samplers are removed, so the sounds are let go of
        // first.
        s->getSampleMap()->clear (juce::dontSendNotification);
        controller.getMainSynthChain()->getHandler()->remove (s, true);
    }

    // Runs the message loop so that work left over from the removals is done before the expansions
    // are set up.
    test::pump (100);

    auto& expansions = *controller.getExpansionHandler();
    expansions.setExpansionMode ("FilesOnly");
    // The folder must hold its info file before the scan, since the scan is what finds the
    // expansion.
    test::writeInfo (expansions.getExpansionFolder().getChildFile ("Strings"), "Strings");
    expansions.scanExpansionFolder();
    ASSERT_EQ (expansions.getNumExpansions(), 1);

    EXPECT_TRUE ((bool) run ("Engine.setCurrentExpansion(\"Strings\")"));
    ASSERT_NE (expansions.getCurrentExpansion(), nullptr);
    EXPECT_EQ (expansions.getCurrentExpansion()->getName(), "Strings");
    // Names are compared with upper and lower case kept apart, so this finds no expansion and
    // returns false.
    EXPECT_FALSE ((bool) run ("Engine.setCurrentExpansion(\"strings\")"));
    // Choosing the expansion that is already the current one counts as success too.
    EXPECT_TRUE ((bool) run ("Engine.setCurrentExpansion(\"Strings\")"));
    EXPECT_TRUE ((bool) run ("Engine.setCurrentExpansion(\"\")"));
    EXPECT_EQ (expansions.getCurrentExpansion(), nullptr);
    test::pump (50);
}

/** Counts its performs and undos. */
struct CountedStep : public juce::UndoableAction
{
    CountedStep (int& p, int& u) : performed (p), undone (u) {}
    bool perform() override { ++performed; return true; }
    bool undo() override { ++undone; return true; }
    int& performed;
    int& undone;
};

TEST_F (EngineFiles, UndoStepsRunLaterAndNotAfterTheirModuleIsGone)
{
    int performed = 0, undone = 0;
    auto* undoManager = controller.getControlUndoManager();
    undoManager->beginNewTransaction();
    // Performing runs the step at once, so "performed" is 1 from here on, and the undo below takes
    // it back.
    undoManager->perform (new CountedStep (performed, undone));

    // later, on the message thread
    run ("Engine.undo();");
    // Checked before the message loop has run: the script call only schedules the undo.
    EXPECT_EQ (undone, 0);
    ASSERT_TRUE (test::pumpUntil ([&] { return undone == 1; }));

    auto* doomed = addProcessor ("Doomed");
    ASSERT_TRUE (compile (doomed, Script ("reg r = 0;")).r.wasOk());
    // Schedules a redo for the doomed module. The message loop doesn't run before the module is
    // removed, so the redo is still waiting at that moment.
    evaluateIn (doomed, "Engine.redo()");
    juce::WeakReference<Processor> watched (doomed);
    synth->getMidiProcessorChain()->getHandler()->remove (doomed, true);
    // The module is deleted some time after its removal. The weak reference turns null when that
    // has happened, and only then is the check below meaningful.
    ASSERT_TRUE (test::pumpUntil ([&] { return watched.get() == nullptr; }));

    test::pump (100);
    EXPECT_EQ (performed, 1) << "the step of a deleted module's script is not redone";

    // a live one's is
    run ("Engine.redo();");
    // The same step is still there to be redone, which shows that the skipped request didn't use
    // it up. The count goes from 1 to 2.
    ASSERT_TRUE (test::pumpUntil ([&] { return performed == 2; }));
}

TEST_F (EngineFiles, TheTimeOutExtendsUpToItsCap)
{
    reports.clear();
    // A negative time and a short one are both taken without a report.
    run ("Engine.extendTimeOut(-5); Engine.extendTimeOut(1000);");
    EXPECT_TRUE (reports.get().isEmpty());

    // The whole cap is asked for on top of the 1000 from above, so the sum goes beyond it and is
    // reported.
    run ("Engine.extendTimeOut(" + juce::String (ScriptingApi::Engine::maxTimeOutExtension) + ");");
    EXPECT_EQ (reports.get(), juce::StringArray ("extendTimeOut: the script's time can't be extended further"));
}

TEST_F (EngineFiles, EachIsRefusedFromANoteCallback)
{
    // Each entry is one expression, from which the helper makes the script's onInit and onNoteOn
    // code. A new Engine or Settings call that must not run on the audio thread belongs in this
    // list.
    const test::NoteOnRefusals refusals ({
        "Engine.dumpAsJSON({\"a\": 1}, \"fromNote.json\")",
        "Engine.dumpAsJSON({\"a\": 1}, \"../x\")",
        "Engine.loadFromJSON(\"data.json\")",
        "Engine.getRegexMatches(\"abc123\", \"([a-z]+)([0-9]+)\")",
        "Engine.matchesRegex(\"abc\", \"a\")",
        "Engine.sortWithFunction(list, function(x, y) { return x - y; })",
        "Engine.loadAudioFileIntoBufferArray(\"{AUDIO_FILES}tone.wav\")",
        "Engine.loadAudioFilesIntoPool()",
        "Engine.setAllowDuplicateSamples(true)",
        "Engine.setCurrentExpansion(\"\")",
        "Settings.setZoomLevel(3)",
        "Settings.setDiskMode(1)",
        "Engine.setZoomLevel(3)",
        "Engine.showYesNoWindow(\"t\", \"m\", function(ok) {})",
        "Engine.openWebsite(\"https://example.com\")",
        "Engine.undo()",
    });

    // "list" is declared ahead of the helper's own code, because the sort expression in the
    // callback needs it.
    ASSERT_TRUE (compile (Script ("const var list = [2, 1];\n" + refusals.onInit(), refusals.onNoteOn())).r.wasOk());

    reports.clear();
    // Playing the note is what runs the expressions, in the note callback on the audio thread. The
    // reports are cleared just before, so that those checked below come from this note.
    playNote (60, 0, 100, 2);
    // The helper reads its results back from the script through run(), after the note has been
    // played.
    refusals.check ([this] (const juce::String& e) { return run (e); }, reports.get());

    // A refusal must come before any effect: the list is still unsorted and no file was written.
    EXPECT_EQ (runText ("list.join(\",\")"), "2,1");
    EXPECT_FALSE (presets.getChildFile ("fromNote.json").exists());
}

} // namespace
} // namespace orva

// The script processor core without running audio: compilations, the control
// values they keep, the stored script, the complex data and the editor's
// rewrites.

#include <gtest/gtest.h>

#include <regex>

#include "interface/look/MessageWindow.h"
#include "tests/MenuItems.h"
#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/code_tokens/ScriptCodeDocument.h"
#include "interface/code_tokens/ScriptEditorMenu.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using test::TestScriptComponent;
using test::TestScriptProcessor;
using Content = ScriptingApi::Content;

// This is the merged text of a processor with two callbacks left at their templates: a single
// blank for onInit, followed by onControl's template, which itself ends in a blank.
// TheSnippetTemplates below pins down both parts.
const juce::String templates2 = " function onControl(number, value)\n{\n\t\n}\n ";

/** An engine before its first block (compilations run at once on the message
    thread) with a test script processor in the root's MIDI chain. */
struct ScriptProcessorFixture : public ::testing::Test
{
    // Extra callbacks sit between onInit and onControl. With none given, snippet 0 is onInit and
    // snippet 1 is onControl; with "onTimer" given, onTimer is snippet 1 and onControl moves to 2.
    explicit ScriptProcessorFixture (const juce::StringArray& moreCallbacks = {})
    {
        processor = add ("Interface", moreCallbacks);
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String&, int) { windows.add (title); });
    }

    // The presenter set in the constructor captures this fixture, so it has to be taken out before
    // the fixture goes. Otherwise a later message window would write to a dead StringArray.
    ~ScriptProcessorFixture() override { setMessageWindowPresenter ({}); }

    // The new processor is handed to the handler of the MIDI chain, and the tests keep plain
    // pointers that they do not delete. One test can add several processors, which then live side
    // by side in the same engine.
    TestScriptProcessor* add (const juce::String& id, const juce::StringArray& moreCallbacks = {})
    {
        auto* p = new TestScriptProcessor (&controller, id, moreCallbacks);
        controller.getChain().getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    /** Sets the merged script and compiles; the result as the completion function got it. */
    JavascriptProcessor::SnippetResult compile (TestScriptProcessor& p, const juce::String& merged)
    {
        // EXPECT is used here because gtest's ASSERT macros return without a value, which does not
        // compile in a function that returns a result. A text that fails to split is reported, and
        // the compile still runs with the snippets as they are.
        EXPECT_TRUE (p.parseSnippetsFromString (merged, true)) << merged;
        return compile (p);
    }

    JavascriptProcessor::SnippetResult compile (TestScriptProcessor& p)
    {
        // Both variables start at values a good run cannot leave behind, a failure with -99 and
        // false. A completion function that is not called therefore shows up as a failed check and
        // not as a stale success.
        JavascriptProcessor::SnippetResult result { juce::Result::fail ("no result"), -99 };
        bool onMessageThread = false;
        // The completion function captures locals by reference. That works because compilations
        // run at once here, before this method returns; a compilation that finished later would
        // write to variables that are gone.
        p.compileScript ([&] (const JavascriptProcessor::SnippetResult& r)
        {
            result = r;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        EXPECT_TRUE (onMessageThread);
        return result;
    }

    // Builds a complete two-callback script. The line break put before "function onControl" falls
    // to the onInit snippet: withControl ("a;") splits into "a;\n" and the onControl function,
    // whose empty body leaves a blank line between the braces.
    static juce::String withControl (const juce::String& onInit, const juce::String& onControlBody = {})
    {
        return onInit + "\nfunction onControl(number, value)\n{\n" + onControlBody + "\n}\n";
    }

    // Gives nullptr both when no component has this name and when it is of another type, since a
    // dynamic_cast of a null pointer is null as well. Callers that dereference the result rely on
    // a script that has added the component.
    TestScriptComponent* component (TestScriptProcessor& p, const char* name)
    {
        return dynamic_cast<TestScriptComponent*> (p.getScriptingContent()->getComponentWithName (name).get());
    }

    // Declared first, so it is destroyed after the other members here and after the members of
    // derived fixtures.
    test::SynthController controller;
    TestScriptProcessor* processor = nullptr;
    juce::StringArray windows;
};

//==============================================================================
// Compilation

struct FourCallbacks : public ScriptProcessorFixture
{
    // Makes four snippets: onInit (0), onNoteOn (1), onNoteOff (2) and onControl (3).
    FourCallbacks() : ScriptProcessorFixture ({ "onNoteOn", "onNoteOff" }) {}
};

// Checks that snippets are compiled and run in order and that the first failure ends the run. The
// error's place is counted within the failing snippet and not within the merged script.
TEST_F (FourCallbacks, AFailureStopsAtItsSnippetWithItsPlace)
{
    // A statement after a callback's closing brace belongs to that callback's snippet. So "2" is
    // recorded by snippet 1, the broken line ends snippet 2, and "4" would be recorded by snippet
    // 3.
    const auto script = juce::String ("Test.record(\"1\");\n")
                      + "function onNoteOn()\n{\n}\nTest.record(\"2\");\n"
                      + "function onNoteOff()\n{\n}\nvar broken = ;\n"
                      + "function onControl(number, value)\n{\n}\nTest.record(\"4\");\n";

    const auto r = compile (*processor, script);

    EXPECT_TRUE (r.r.failed());
    // After a failure this is the index of the snippet that failed. After a good compile it is the
    // number of snippets, as the next test shows with 2.
    EXPECT_EQ (r.c, 2);
    EXPECT_TRUE (r.r.getErrorMessage().startsWith ("Line 4, column 14: ")) << r.r.getErrorMessage();
    EXPECT_EQ (processor->getLastErrorMessage(), r.r.getErrorMessage());
    EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "1|2") << "the fourth snippet never ran";
    EXPECT_FALSE (processor->wasLastCompileOK());
    // The step that follows a good compilation must not run after a failed one.
    EXPECT_EQ (processor->numPostCompiles.load(), 0);

    // and the interface is closed for components as after any compilation
    EXPECT_FALSE (processor->getScriptingContent()->isAllowedToCreateComponents());
    EXPECT_TRUE (processor->getScriptingContent()->isInitialised());
}

// A snippet counts as inactive when its text differs from its template in white space alone. It is
// still compiled and counted, so the result is a success that covers both snippets.
TEST_F (ScriptProcessorFixture, InactiveSnippetsCompileWithoutRunning)
{
    // templates with blank lines added are inactive too
    const auto r = compile (*processor, "  \n\t" + templates2.replace ("\t\n", "\t\n\n\n"));
    EXPECT_TRUE (r.r.wasOk());
    EXPECT_EQ (r.c, 2);
    EXPECT_TRUE (processor->wasLastCompileOK());
    EXPECT_FALSE (processor->getSnippet (0)->isSnippetActive());
    EXPECT_FALSE (processor->getSnippet (1)->isSnippetActive());
}

// The setting is in seconds and has a lower bound: 0.5 and 0.0 both give 2.0, while 3.5 is above
// the bound and is taken as it is.
TEST_F (ScriptProcessorFixture, TheTimeLimitOfACompilationIsTheSettingButAtLeastTwoSeconds)
{
    struct Case
    {
        double setting, limit;
    };

    for (const auto c : { Case { 0.5, 2.0 }, Case { 0.0, 2.0 }, Case { 3.5, 3.5 } })
    {
        // The setting has to be in place before the compile, because the engine's limit is looked
        // at after that compile.
        controller.setCompilerSetting ("CompileTimeout", c.setting);
        ASSERT_TRUE (compile (*processor, templates2).r.wasOk());
        // Comparing doubles exactly is fine here: 2.0 and 3.5 have exact binary forms and reach
        // the engine without arithmetic that rounds.
        EXPECT_EQ (processor->getScriptEngine()->executionTimeLimit, c.limit) << c.setting;
    }
}

// Separates the value a component shows from the value that is kept for the next compilation. A
// good compile carries the kept value over, and a failed one must not replace it with what its
// half-finished run had set.
TEST_F (ScriptProcessorFixture, AControlKeepsItsValueAcrossRecompilationsAndAFailure)
{
    const auto script = withControl ("const var k = Content.addTestComponent(\"Knob\", 10, 20);");
    ASSERT_TRUE (compile (*processor, script).r.wasOk());

    // Index 0 is the first component the script adds, the knob.
    processor->setAttribute (0, 7.0f, juce::dontSendNotification);
    EXPECT_EQ (component (*processor, "Knob")->getValue(), juce::var (7.0));

    // Compiles the unchanged snippets once more. onInit runs again and adds the knob again, so the
    // 7 checked below has been carried over from the run before.
    ASSERT_TRUE (compile (*processor).r.wasOk());
    EXPECT_FLOAT_EQ (processor->getControlValue (0), 7.0f) << "after a recompile";

    // the failed run sets the knob before it fails: its value is not what survives
    EXPECT_TRUE (compile (*processor, withControl ("const var k = Content.addTestComponent(\"Knob\", 10, 20);\n"
                                                   "k.setValue(3);\nvar z = [[1], 2];\nz.sort();")).r.failed());
    // The knob shows the 3 that the script set before z.sort() failed on an array mixing an array
    // with a number. The kept value is still 7, which the next good compile brings back.
    EXPECT_FLOAT_EQ (processor->getControlValue (0), 3.0f);

    ASSERT_TRUE (compile (*processor, script).r.wasOk());
    EXPECT_FLOAT_EQ (processor->getControlValue (0), 7.0f) << "after a failed then a good compile";
    // Adding "Knob" in run after run leaves one component, not one for each compilation.
    EXPECT_EQ (processor->getScriptingContent()->getNumComponents(), 1);
}

// Covers the two-step restore. While a preset is loading, restoring a tree stores the script and
// its control values as pending; the later compile of the whole chain runs the script, applies the
// values and clears the pending state.
TEST_F (ScriptProcessorFixture, ATreeRestoredWhileAPresetBuildsCompilesLaterWithItsValues)
{
    // Both callbacks record, so the list of records shows which ran and in what order.
    const auto script = withControl ("const var k = Content.addTestComponent(\"Knob\", 10, 20);\nTest.record(\"init\");",
                                     "Test.record(value);");
    ASSERT_TRUE (compile (*processor, script).r.wasOk());
    processor->setAttribute (0, 5.0f, juce::dontSendNotification);
    const auto stored = processor->exportAsValueTree();

    auto* restored = add ("Restored");
    // The flag must be set before the restore, since with no preset loading a restored script
    // compiles at once, as the case with "Main.js" in the table below relies on.
    controller.setLoadingPreset (true);
    restored->restoreFromValueTree (stored);

    EXPECT_TRUE (restored->isRestoredContentPending());
    EXPECT_EQ (restored->numPostCompiles.load(), 0) << "nothing compiles while the tree is built";
    EXPECT_TRUE (restored->getRecords().isEmpty());

    // the tree is built: the main controller compiles every script processor
    controller.setLoadingPreset (false);
    // This walks from the main synth chain and reaches the new processor through the MIDI chain it
    // was added to. The count of 1 below shows that restoring and walking together compile it just
    // once.
    JavascriptThreadPool::of (controller).compileScriptProcessors (controller.getMainSynthChain());

    EXPECT_EQ (restored->numPostCompiles.load(), 1);
    EXPECT_FALSE (restored->isRestoredContentPending());
    EXPECT_FLOAT_EQ (restored->getControlValue (0), 5.0f);
    // onInit comes first and has to create the knob before its stored value can be applied and
    // handed to onControl. The value is recorded as "5.0" because it arrives as a floating point
    // number.
    EXPECT_EQ (restored->getRecordedValues().joinIntoString ("|"), "init|5.0") << "onControl ran with the stored value";
}

//==============================================================================
// Storage

/** An engine whose embedded scripts hold "Main.js". */
struct StoredScript : public ScriptProcessorFixture
{
    // The embedded scripts are a flat tree: one "Script" child for a file, with its name and its
    // text as properties. The text records "main" when it runs, which shows that it came from
    // here.
    StoredScript()
    {
        juce::ValueTree files ("ExternalScripts");
        juce::ValueTree main ("Script");
        main.setProperty ("FileName", "Main.js", nullptr);
        main.setProperty ("Content", withControl ("Test.record(\"main\");"), nullptr);
        files.appendChild (main, nullptr);
        controller.setExternalScriptData (files);
    }
};

// The cases run in order on one engine, so what one does to the shared processor is still there
// for the next. Those that need a certain script therefore parse or compile it first, and new
// processors get an ID of their own.
TEST_F (StoredScript, OneTable)
{
    // The k.set call gives the component a property that the interface tree has to carry, so the
    // round trip below covers more than the script text and the value.
    const auto script = withControl ("const var k = Content.addTestComponent(\"Knob\", 10, 20);\nk.set(\"text\", \"Gain\");",
                                     "Test.record(value);");

    struct Case
    {
        const char* name;
        std::function<void()> check;
    };

    const Case cases[] = {
        { "a new processor's script is \" \" and the templates", [&]
          {
              auto* fresh = add ("Fresh");
              EXPECT_EQ (fresh->exportAsValueTree().getProperty ("Script").toString(), templates2);

              juce::String merged;
              fresh->mergeCallbacksToScript (merged);
              EXPECT_EQ (merged, templates2);
          } },
        { "export, restore, export: identical", [&]
          {
              ASSERT_TRUE (compile (*processor, script).r.wasOk());
              processor->setAttribute (0, 0.5f, juce::dontSendNotification);
              const auto first = processor->exportAsValueTree();

              auto* copy = add ("Copy");
              copy->restoreFromValueTree (first);
              auto second = copy->exportAsValueTree();
              // The two processors were added under different IDs. Evening them out lets the
              // comparison cover the rest of the tree, down through its children.
              second.setProperty ("ID", first.getProperty ("ID"), nullptr);

              EXPECT_TRUE (first.isEquivalentTo (second)) << first.toXmlString() << second.toXmlString();
              EXPECT_EQ (second.getProperty ("Script").toString(), script);
              EXPECT_FLOAT_EQ (copy->getControlValue (0), 0.5f);
          } },
        { "a text lacking onTimer changes no snippet (not even onControl, found first)", [&]
          {
              // Its snippets are onInit, onTimer and onControl, so a text needs two markers to be
              // split.
              auto* timer = add ("Timer", { "onTimer" });
              const auto good = juce::String ("var a = 1;\nfunction onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n");
              ASSERT_TRUE (timer->parseSnippetsFromString (good, true));
              const auto before = timer->exportAsValueTree().getProperty ("Script").toString();

              // onControl's marker is found here but onTimer's is not, so the split is refused as
              // a whole. Snippets must be written after the markers have been found, or this text
              // would leave a half-changed script.
              EXPECT_FALSE (timer->parseSnippetsFromString ("var b = 2;\nfunction onControl(number, value)\n{\n  b = 3;\n}\n", true));
              EXPECT_EQ (timer->exportAsValueTree().getProperty ("Script").toString(), before);
              // An index outside a StringArray gives an empty string, so this fails cleanly even
              // if no window was shown and the index is -1.
              EXPECT_EQ (windows[windows.size() - 1], "Invalid script");
          } },
        { "two exports both hold \"UIData\", and neither is the live tree", [&]
          {
              ASSERT_TRUE (compile (*processor, script).r.wasOk());
              const auto a = processor->exportAsValueTree();
              const auto b = processor->exportAsValueTree();
              EXPECT_TRUE (a.getChildWithName ("UIData").isValid());
              EXPECT_TRUE (b.getChildWithName ("UIData").isValid());
              // ValueTree's comparison operators ask whether two handles share the same node, not
              // whether the contents match. Unequal here means that the export holds a copy.
              EXPECT_NE (a.getChildWithName ("UIData"), processor->getAllInterfaceData());
              // A tree can have just one parent. If an export added the live tree itself, the tree
              // would be tied to that export and the next one could not take it, so the live tree
              // has to stay without a parent.
              EXPECT_TRUE (processor->getAllInterfaceData().getParent() == juce::ValueTree());
          } },
        { "a restored tree is copied: restoring it twice gives two interfaces of their own", [&]
          {
              ASSERT_TRUE (compile (*processor, script).r.wasOk());
              const auto stored = processor->exportAsValueTree();
              auto* a = add ("A");
              auto* b = add ("B");
              a->restoreFromValueTree (stored);
              b->restoreFromValueTree (stored);
              // Again a comparison of nodes: equal contents in two separate trees count as
              // different, which is what lets the two processors be edited apart from each other.
              EXPECT_NE (a->getAllInterfaceData(), b->getAllInterfaceData());
              EXPECT_NE (a->getAllInterfaceData(), stored.getChildWithName ("UIData"));
          } },
        { "\"ContentProperties\" becomes \"UIData\"", [&]
          {
              // Builds the older layout, where the components lie directly under
              // "ContentProperties". After the restore they are one level deeper, under a child
              // for the device type "Desktop" inside "UIData".
              juce::ValueTree old ("Processor");
              old.setProperty ("Type", TestScriptProcessor::getClassType().toString(), nullptr);
              old.setProperty ("ID", "Old", nullptr);
              old.setProperty ("Script", script, nullptr);
              juce::ValueTree properties ("ContentProperties");
              juce::ValueTree element ("Component");
              element.setProperty ("type", "TestComponent", nullptr);
              element.setProperty ("id", "Knob", nullptr);
              // 1e-40 lies below the smallest normal float, about 1.2e-38. Such a tiny value is
              // expected back as exactly 0, which the last check of this case asks for.
              element.setProperty ("width", 1e-40, nullptr);
              properties.appendChild (element, nullptr);
              old.appendChild (properties, nullptr);

              auto* upgraded = add ("Old");
              upgraded->restoreFromValueTree (old);
              const auto saved = upgraded->exportAsValueTree();

              EXPECT_FALSE (saved.getChildWithName ("ContentProperties").isValid());
              const auto ui = saved.getChildWithName ("UIData");
              ASSERT_EQ (ui.getNumChildren(), 1);
              EXPECT_EQ (ui.getChild (0).getProperty ("DeviceType").toString(), "Desktop");
              EXPECT_EQ ((double) ui.getChild (0).getChild (0).getProperty ("width"), 0.0) << "sanitised";
          } },
        { "\"{EXTERNAL_SCRIPT}Main.js\" reads the embedded file and is stored as the reference", [&]
          {
              juce::ValueTree v ("Processor");
              v.setProperty ("Script", "{EXTERNAL_SCRIPT}Main.js", nullptr);
              auto* connected = add ("Connected");
              // No preset is loading, so the restore compiles at once and the file's record can be
              // checked straight away.
              connected->restoreFromValueTree (v);

              // The prefix in braces marks the stored text as a reference. It is dropped from the
              // name kept in the processor and put back in front on export, so the file's contents
              // do not end up in the tree.
              EXPECT_EQ (connected->getConnectedFileReference(), "Main.js");
              EXPECT_EQ (connected->getRecordedValues().joinIntoString ("|"), "main");
              EXPECT_EQ (connected->exportAsValueTree().getProperty ("Script").toString(), "{EXTERNAL_SCRIPT}Main.js");
          } },
        { "a \".cjs\" text: its form, its stream and what it inflates to", [&]
          {
              ASSERT_TRUE (processor->parseSnippetsFromString (script, true));
              const auto text = processor->getBase64CompressedScript (false);
              // The form is that of MemoryBlock's own Base64 encoding: a decimal byte count, a
              // dot, and characters from an alphabet that differs from common Base64 in using a
              // dot and a plus.
              EXPECT_TRUE (std::regex_match (text.toStdString(), std::regex (R"(^\d+\.[.A-Za-z0-9+]*$)"))) << text;

              juce::MemoryBlock stream;
              ASSERT_TRUE (stream.fromBase64Encoding (text));
              ASSERT_GE (stream.getSize(), (size_t) 2);
              // 0x78 and 0xDA are the two bytes of a zlib header for deflate with a 32K window at
              // the highest compression level. Read as one number they give 30938, a multiple of
              // 31 (31 * 998), as zlib demands.
              EXPECT_EQ ((juce::uint8) stream[0], 0x78);
              EXPECT_EQ ((juce::uint8) stream[1], 0xDA);

              // With false the stream reads the block in place without copying it, so the block
              // has to outlive both the stream and the inflater.
              juce::MemoryInputStream in (stream, false);
              juce::GZIPDecompressorInputStream inflater (in);
              juce::MemoryBlock inflated;
              inflater.readIntoMemoryBlock (inflated);
              const auto expected = processor->getScript();
              // The compressed data includes the string's closing zero, hence one byte more than
              // the UTF-8 text. That zero also lets fromUTF8 below find the end without being
              // given a length.
              ASSERT_EQ (inflated.getSize(), expected.getNumBytesAsUTF8() + 1);
              EXPECT_EQ (inflated[inflated.getSize() - 1], 0);
              EXPECT_EQ (juce::String::fromUTF8 ((const char*) inflated.getData()), expected);

              // the same snippets (the separators of the merged text end each one)
              auto* decoded = add ("Decoded");
              ASSERT_TRUE (decoded->restoreBase64CompressedScript (text));

              // Merging adds separators that end up at the end of the snippets, so trailing white
              // space is left out of the comparison.
              for (int i = 0; i < 2; ++i)
                  EXPECT_EQ (decoded->getSnippet (i)->getAllContent().trimEnd(), processor->getSnippet (i)->getAllContent().trimEnd());
          } },
        { "a \".cjs\" text that claims more bytes than it holds, or is no such text, changes nothing", [&]
          {
              ASSERT_TRUE (processor->parseSnippetsFromString (script, true));

              // the last as a file read as it is gives it: an overlong zero after the dot
              const juce::String texts[] = { "99999999999.ABCD", "-5.ABCD", "12", "7.AB$C", "",
                                             juce::String::fromUTF8 ("8.ABC\xC0\x80" "DEFGHIJKLMNOP", 20) };

              // The texts fail in different ways: a count far above the data, a negative count, no
              // dot, a character outside the alphabet, and nothing at all. The last one is 5 + 2 +
              // 13 = 20 bytes long; its literal is broken after \x80 because the hex escape would
              // otherwise swallow the D, E and F that follow.
              for (const auto& bad : texts)
              {
                  EXPECT_FALSE (processor->restoreBase64CompressedScript (bad)) << bad;
                  // Checked after each text, so a decoder that clears or fills the snippets before
                  // it has seen the whole text is caught.
                  EXPECT_EQ (processor->exportAsValueTree().getProperty ("Script").toString(), script);
              }
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.check();
    }
}

struct ThreeCallbacks : public ScriptProcessorFixture
{
    // Makes onInit snippet 0, onTimer snippet 1 and onControl snippet 2.
    ThreeCallbacks() : ScriptProcessorFixture ({ "onTimer" }) {}
};

// The split is a plain search that knows nothing of comments: markers are looked for in the order
// of the callbacks, each in the text that is left, and what stands before a marker goes to the
// preceding snippet.
TEST_F (ThreeCallbacks, TheSplitTakesTheFirstMarkerThatIsLeft)
{
    // text in front of a callback moves to the snippet before; a marker in a comment counts
    ASSERT_TRUE (processor->parseSnippetsFromString ("var a;\n// function onTimer() in a comment\nfunction onTimer()\n{\n}\nvar x;\nfunction onControl(number, value)\n{\n}\n"));
    // The cut falls inside the comment, so onInit keeps the two slashes and onTimer's snippet
    // starts with the commented words, followed by the real function.
    EXPECT_EQ (processor->getSnippet (0)->getAllContent(), "var a;\n// ");
    EXPECT_TRUE (processor->getSnippet (1)->getAllContent().endsWith ("var x;\n"));

    // with the flag set, the undo histories of the callbacks are cleared, onInit's kept
    ASSERT_TRUE (processor->parseSnippetsFromString ("var b;\nfunction onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n", true));
    EXPECT_FALSE (processor->getSnippet (1)->getUndoManager().canUndo());
    EXPECT_FALSE (processor->getSnippet (2)->getUndoManager().canUndo());
    EXPECT_TRUE (processor->getSnippet (0)->getUndoManager().canUndo());
}

TEST_F (ScriptProcessorFixture, TheSnippetTemplates)
{
    // The second argument lists the parameter names separated by blanks: "number value" gives 2
    // and the head "onControl(number, value)". onInit is the exception, as it has no function
    // around it and its empty text is one blank.
    const JavascriptProcessor::SnippetDocument control ("onControl", "number value"), none ("onTimer"), init ("onInit");
    EXPECT_EQ (control.getNumArgs(), 2);
    EXPECT_EQ (control.getEmptyText(), "function onControl(number, value)\n{\n\t\n}\n ");
    EXPECT_EQ (none.getNumArgs(), 0);
    EXPECT_EQ (none.getEmptyText(), "function onTimer()\n{\n\t\n}\n ");
    EXPECT_EQ (init.getEmptyText(), " ");
}

// Follows one text and one editor copy through edits on either side. An edit has to cross over
// once without being echoed back, and the copy has to go on working after the text has been
// destroyed.
TEST (ScriptCodeDocumentTest, EditsFlowBothWaysAndTheTextMayGoFirst)
{
    struct Counter : public ScriptDocument::Listener
    {
        void scriptTextChanged (ScriptDocument&) override { ++changes; }
        int changes = 0;
    } counter;

    // Held by a pointer so that the text can be destroyed in the middle of the test, while the
    // editor's copy is still in use.
    auto text = std::make_unique<ScriptDocument>();
    text->replaceAllContent ("var a;");
    text->addListener (&counter);

    ScriptCodeDocument editorSide (*text);
    EXPECT_EQ (editorSide.getAllContent(), "var a;");
    EXPECT_FALSE (editorSide.getUndoManager().canUndo()) << "the copy is no edit of the editor's";

    // an edit in the editor is written back, once, and stays out of the text's undo history
    editorSide.insertText (6, " var b;");
    EXPECT_EQ (text->getAllContent(), "var a; var b;");
    // A count of 1 shows that the edit did not bounce: had the text's notice come back as another
    // edit from the editor, the listener would have counted more.
    EXPECT_EQ (counter.changes, 1);

    // a change made elsewhere reaches the editor, also by undo, and is not written back
    text->replaceAllContent ("var x;");
    EXPECT_EQ (editorSide.getAllContent(), "var x;");
    text->getUndoManager().undo();
    EXPECT_EQ (text->getAllContent(), "var a; var b;");
    EXPECT_EQ (editorSide.getAllContent(), "var a; var b;");
    // The count goes from 1 for the editor's edit to 2 for the replacement and 3 for its undo.
    EXPECT_EQ (counter.changes, 3);

    // the same text again is no edit
    text->replaceAllContent ("var a; var b;");
    EXPECT_EQ (counter.changes, 3);

    text->removeListener (&counter);
    text = nullptr;
    // The editor's copy notices that its text is gone and gives a null source. The insertion below
    // then stays in the copy, without touching the destroyed text.
    EXPECT_EQ (editorSide.getSource(), nullptr);
    editorSide.insertText (0, "// ");
    EXPECT_EQ (editorSide.getAllContent(), "// var a; var b;");
}

// The processor keeps two lists of popups it does not own. A popup may be destroyed while still
// listed, so the lists have to notice that and must not call it.
TEST_F (ScriptProcessorFixture, PopupsAreClosedOnceAndGoneOnesAreSkipped)
{
    struct Window : public FileChangeListener::Popup
    {
        void closePopup() override { ++closed; }
        int closed = 0;
    };

    Window file, callback;
    processor->addPopup (&file);
    processor->addCallbackPopup (&callback);

    {
        Window gone;
        processor->addPopup (&gone);
        processor->addCallbackPopup (&gone);
    }

    processor->deleteAllPopups();
    processor->closeCallbackPopups();
    // By now both lists have been dealt with, so the second pair of calls must find nothing to
    // close and the two counts stay at 1.
    processor->deleteAllPopups();
    processor->closeCallbackPopups();
    EXPECT_EQ (file.closed, 1);
    EXPECT_EQ (callback.closed, 1);
}

//==============================================================================
// Complex data

TEST_F (ScriptProcessorFixture, ComplexDataIsStoredAtTheIndexAskedAndRestoredUpToItsCount)
{
    auto* p = processor;
    // A negative index is turned down without growing the list, which the count of 0 confirms.
    EXPECT_EQ (p->getOrCreateSliderPack (-1), nullptr);
    EXPECT_EQ (p->getNumSliderPacks(), 0) << "a negative index stores nothing";

    auto* fifth = p->getOrCreateSliderPack (5);
    ASSERT_NE (fifth, nullptr);
    // Asking for index 5 grows the list to 6 slots, of which just the last holds an object. The
    // count is therefore the highest index plus one and not the number of objects.
    EXPECT_EQ (p->getNumSliderPacks(), 6);
    EXPECT_EQ (p->getOrCreateSliderPack (5), fifth);
    EXPECT_EQ (p->getSliderPackData (5), &fifth->getSliderPackData());
    EXPECT_EQ (p->getSliderPackData (0), nullptr) << "the slots below stay empty";
    EXPECT_EQ (p->getSliderPackData (-1), nullptr);

    p->getOrCreateTable (0);
    p->getOrCreateTable (1);

    juce::ValueTree v ("Processor");
    p->saveComplexDataTypeAmounts (v);
    EXPECT_EQ ((int) v.getProperty ("NumTables"), 2);
    EXPECT_EQ ((int) v.getProperty ("NumSliderPacks"), 6);
    // A kind of data without objects leaves no property behind, so a missing property has to be
    // read as none.
    EXPECT_FALSE (v.hasProperty ("NumAudioFiles"));

    // restoring twice creates the objects once, before the script runs
    auto* restored = add ("Restored");
    restored->restoreComplexDataTypeAmounts (v);
    // The second restore finds the slots filled and adds nothing: the counts remain 2 and 6, not 4
    // and 12.
    restored->restoreComplexDataTypeAmounts (v);
    EXPECT_EQ (restored->getNumTables(), 2);
    EXPECT_EQ (restored->getNumSliderPacks(), 6);
    EXPECT_NE (restored->getTable (1), nullptr);

    // a count from outside is bounded
    juce::ValueTree huge ("Processor");
    // 1 << 30 is over a thousand million. The count is cut to maxObjects before objects are made,
    // so a damaged tree cannot use up the memory.
    huge.setProperty ("NumAudioFiles", 1 << 30, nullptr);
    restored->restoreComplexDataTypeAmounts (huge);
    EXPECT_EQ (restored->getNumAudioFiles(), ComplexDataHolder::maxObjects);
}

//==============================================================================
// The editor

TEST_F (ScriptProcessorFixture, TheEditorRewrites)
{
    juce::StringArray shown;
    // Takes the place of the fixture's presenter and writes to a local list. It has to be removed
    // before this test returns, which happens once the rewrites are done.
    setMessageWindowPresenter ([&] (const juce::String& title, const juce::String&, int) { shown.add (title); });

    struct Case
    {
        const char* name;
        // A plain function pointer, so a lambda used here must capture nothing.
        juce::String (*rewrite) (const juce::String&);
        juce::String text, expected;
        bool fails;
    };

    // Fixes the method name, which the user would otherwise be asked for, and so brings the
    // two-argument function to the form the table takes.
    const auto factory = [] (const juce::String& text) { return JavascriptProcessor::createUiFactoryMethod (text, "makeKnob"); };

    const Case cases[] = {
        { "a factory method from two lines", factory,
          "const var Knob1 = Content.addKnob(\"Knob1\", 10, 20);\nKnob1.set(\"text\", \"Volume\");",
          "inline function makeKnob(name, x, y)\n{\n"
          "\tlocal component = Content.addKnob(name, x, y);\n"
          "    component.set(\"text\", \"Volume\");\n"
          "    return component;\n};\n\n"
          "const var Knob1 = makeKnob(\"Knob1\", 10, 20);\n",
          false },
        { "a factory method of a text that is no add call", factory,
          "var x = 5;", "var x = 5;", false },
        { "a constant's add call becomes a lookup", JavascriptProcessor::replaceWithGetComponent,
          "const var Knob1 = Content.addKnob(\"Knob1\", 10, 20);",
          "const var Knob1 = Content.getComponent(\"Knob1\");", false },
        { "a local's add call too", JavascriptProcessor::replaceWithGetComponent,
          "local k = Content.addButton(\"k\", 0, 0);", "local k = Content.getComponent(\"k\");", false },
        { "no add call: unchanged, and the failure is shown", JavascriptProcessor::replaceWithGetComponent,
          "var x = 5;", "var x = 5;", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        shown.clear();
        EXPECT_EQ (c.rewrite (c.text), c.expected);
        // Compares both ways: a failure must show the window, and a rewrite that succeeds must
        // not. A text that is no add call is a failure for the lookup but goes through the factory
        // method unchanged and in silence.
        EXPECT_EQ (shown.contains ("Something went wrong..."), c.fails);
    }

    // Only an add call is asked a name for.
    EXPECT_TRUE (JavascriptProcessor::canCreateUiFactoryMethod ("const var Knob1 = Content.addKnob(\"Knob1\", 10, 20); // a knob\nKnob1.x = 1;"));
    EXPECT_FALSE (JavascriptProcessor::canCreateUiFactoryMethod ("var x = 5;"));

    setMessageWindowPresenter ({});

    struct FontCase
    {
        double setting;
        int size;
    };

    // 12.0 comes out as 14, so small settings are raised, and 16.7 is cut to 16 where rounding
    // would give 17.
    for (const auto c : { FontCase { 12.0, 14 }, FontCase { 16.7, 16 } })
    {
        controller.setCompilerSetting ("CodeFontSize", c.setting);
        EXPECT_EQ (processor->getCodeFontSize(), c.size) << c.setting;
    }
}

/** A project folder with a Scripts folder, as the engine's project handler. */
struct ScriptsFolder : public ScriptProcessorFixture
{
    struct FolderHandler : public FileHandlerBase
    {
        // The root is set after the base class has been built, and the overridden
        // getRootDirectory() answers for this class from then on. That is why the subfolders are
        // looked up in this body.
        FolderHandler (MainController* mc, const juce::File& r) : FileHandlerBase (mc), root (r) { updateSubDirectories(); }
        juce::File getRootDirectory() const override { return root; }
        juce::File root;
    };

    ScriptsFolder()
    {
        root = juce::File::createTempFile ("scripts-project");
        // createDirectory() makes missing parent folders too, so this also creates the root, of
        // which createTempFile() gave just an unused name. The folder has to exist before the
        // handler looks for its subfolders.
        root.getChildFile ("Scripts").createDirectory();
        handler = std::make_unique<FolderHandler> (&controller, root);
        controller.setProjectFileHandler (handler.get());
        scripts = handler->getFolderOfType (FileHandlerBase::Scripts);

        // Replaces the base fixture's presenter, so in these tests the titles go to "shown" and
        // "windows" stays empty.
        setMessageWindowPresenter ([this] (const juce::String& title, const juce::String&, int) { shown.add (title); });
        setNameWindowPresenter ([this] (const juce::String&, const juce::String&) { return nextName; });
        setYesNoWindowPresenter ([this] (const juce::String& title, const juce::String&, int) { asked.add (title); return answer; });
    }

    // The order matters: the presenters capture this object, and the controller, which the base
    // class destroys later, must have let go of the handler before the handler is deleted. The
    // folder goes last, when nothing uses it.
    ~ScriptsFolder() override
    {
        setMessageWindowPresenter ({});
        setNameWindowPresenter ({});
        setYesNoWindowPresenter ({});
        controller.setProjectFileHandler (nullptr);
        handler = nullptr;
        root.deleteRecursively();
    }

    juce::File root, scripts;
    std::unique_ptr<FolderHandler> handler;
    juce::StringArray shown, asked;
    juce::String nextName;
    // The reply to yes/no windows. It starts as no, so a test must ask for an overwrite or a
    // replacement explicitly.
    bool answer = false;
};

TEST_F (ScriptsFolder, IncludesAndTheEditorsFilesStayInTheScriptsFolder)
{
    ASSERT_EQ (processor->getScriptFolder(), scripts);
    ASSERT_TRUE (scripts.getChildFile ("Helper.js").replaceWithText ("var helper = 1;\ninclude(\"Helper.js\");", false, false, "\n"));

    // the same statement twice: the file at both places; the file's own include of itself: empty
    ASSERT_TRUE (processor->parseSnippetsFromString (withControl ("include(\"Helper.js\");\ninclude(\"Helper.js\");\ninclude('Other.js');")));
    const auto resolved = processor->getScript();
    // The first CR LF ends the onInit part of the merged text. Each include turns into the file's
    // first line, then nothing for the file's include of itself, then the line break that stood
    // after the statement. The include in single quotes is left as written.
    EXPECT_EQ (resolved.upToFirstOccurrenceOf ("\r\n", false, false),
               "var helper = 1;\n\nvar helper = 1;\n\ninclude('Other.js');\n");

    for (auto name : { "Helper", "Safe Name_1" })
        EXPECT_TRUE (JavascriptProcessor::isSafeFileName (name)) << name;

    // Refused are blank names and those that could lead out of the folder or into another one:
    // separators of both kinds, a drive, an absolute path and the two dots.
    for (auto name : { "", "  ", "../Helper", "sub/Helper", "C:\\Helper", "/tmp/Helper", ".." })
        EXPECT_FALSE (JavascriptProcessor::isSafeFileName (name)) << name;

    // "Move selection to external file"
    ASSERT_TRUE (processor->parseSnippetsFromString (withControl ("var moved = 1;\nvar kept = 2;")));
    // The document is tied to the onInit snippet, so what the menu actions change in the editor
    // also reaches the processor.
    ScriptCodeDocument document (*processor->getSnippet (0));
    juce::CodeEditorComponent editor (document, nullptr);
    // "var moved = 1;" has 14 characters. The line break is not part of the selection, which is
    // why it still follows the include in the expected texts.
    auto selectFirstLine = [&] { editor.setHighlightedRegion ({ 0, 14 }); };

    struct Case
    {
        const char* name;
        juce::String enteredName;
        bool fileExists, overwrite;
        juce::String expectedFile, expectedDocument;
        const char* shownTitle;
    };

    const Case cases[] = {
        { "a plain name writes the file and includes it", "Moved", false, false,
          "var moved = 1;", "include(\"Moved.js\");\nvar kept = 2;", nullptr },
        { "an existing file kept: the selection stays too", "Moved", true, false,
          "old", "var moved = 1;\nvar kept = 2;", nullptr },
        { "an existing file overwritten", "Moved", true, true,
          "var moved = 1;", "include(\"Moved.js\");\nvar kept = 2;", nullptr },
        { "a name with a path is refused", "../Moved", false, false,
          {}, "var moved = 1;\nvar kept = 2;", "Invalid file name" },
        { "an empty name ends the action", "", false, false,
          {}, "var moved = 1;\nvar kept = 2;", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        document.replaceAllContent ("var moved = 1;\nvar kept = 2;");
        // Both places are cleared, since "../Moved" seen from the Scripts folder would be a file
        // in the root. Leftovers of an earlier case would spoil the checks on either one.
        scripts.getChildFile ("Moved.js").deleteFile();
        root.getChildFile ("Moved.js").deleteFile();

        if (c.fileExists)
            scripts.getChildFile ("Moved.js").replaceWithText ("old");

        shown.clear();
        nextName = c.enteredName;
        answer = c.overwrite;
        // Selects after the text has been replaced, because replacing moves the caret and the
        // highlight.
        selectFirstLine();
        processor->performPopupMenuAction (JavascriptProcessor::MoveToExternalFile, &editor);

        EXPECT_EQ (document.getAllContent(), c.expectedDocument);
        // A missing file reads as an empty string, so the empty expectation of the refused and the
        // empty name means that no file was written.
        EXPECT_EQ (scripts.getChildFile ("Moved.js").loadFileAsString(), c.expectedFile);
        EXPECT_FALSE (root.getChildFile ("Moved.js").exists());
        EXPECT_EQ (shown.contains ("Invalid file name"), c.shownTitle != nullptr);
    }

    // the menu names its items and offers the include only for "include"
    document.replaceAllContent ("include(\"Helper.js\");");
    // Highlights "include", the first 7 characters. The menu finds the file name in the rest of
    // the line.
    editor.setHighlightedRegion ({ 0, 7 });
    juce::PopupMenu menu;
    processor->addPopupMenuItems (menu, &editor);
    juce::Array<int> ids;
    juce::StringArray texts;
    test::collectMenuItems (menu, ids, texts);
    EXPECT_EQ (ids.getFirst(), (int) JavascriptProcessor::OpenIncludeInPopup);
    EXPECT_EQ (texts[0], "Open Helper.js in editor popup");
    EXPECT_TRUE (ids.contains (9011) && ids.contains (9012) && ! ids.contains (9008));

    processor->performPopupMenuAction (JavascriptProcessor::InsertExternalFile, &editor);
    // The whole statement is replaced although just its first word is highlighted. The file's text
    // is inserted as it is: its include of itself stays a statement and is not resolved.
    EXPECT_EQ (document.getAllContent(), "var helper = 1;\ninclude(\"Helper.js\");");
}

// Drives the menu items by their numbers, with the file chooser and the clipboard replaced by
// locals. The cases build on each other: what one item pastes is packed by the next and read back
// by the last.
TEST_F (ScriptsFolder, TheEditorsFileAndClipboardActions)
{
    juce::File chosen;
    juce::StringArray chooserTitles;
    juce::String clipboard;

    ScriptEditorMenu::Dialogs dialogs;
    // Answers at once with the file prepared by the case, so the action has finished by the time
    // performPopupMenuAction() returns and its effect can be checked.
    dialogs.chooseFile = [&] (const juce::String& title, const juce::String& pattern, bool, std::function<void (const juce::File&)> answer)
    {
        chooserTitles.add (title + " " + pattern);
        answer (chosen);
    };
    dialogs.getClipboardText = [&] { return clipboard; };
    dialogs.copyToClipboard = [&] (const juce::String& text) { clipboard = text; };
    ScriptEditorMenu::setDialogs (dialogs);

    const auto script = withControl ("Test.record(\"first\");", "");
    ASSERT_TRUE (processor->parseSnippetsFromString (script));
    ScriptCodeDocument document (*processor->getSnippet (0));
    juce::CodeEditorComponent editor (document, nullptr);
    // Merges anew at each call, so a check compares with the script as it stands after the action
    // and not with the one set up above.
    auto merged = [&] { juce::String t; processor->mergeCallbacksToScript (t); return t; };

    struct Case
    {
        const char* name;
        std::function<void()> before;
        int item;
        std::function<void()> check;
    };

    const Case cases[] = {
        { "9000 writes the merged script with CR LF line ends", [&] { chosen = root.getChildFile ("saved.js"); }, 9000, [&]
          {
              EXPECT_EQ (chooserTitles[chooserTitles.size() - 1], "Save script as *.js");
              EXPECT_EQ (chosen.loadFileAsString(), merged().replace ("\n", "\r\n"));
          } },
        { "9001 loads a file without its carriage returns and compiles it", [&]
          {
              chosen = root.getChildFile ("load.js");
              // Written with CR LF line ends on purpose; the check below finds no carriage return
              // in the snippet.
              chosen.replaceWithText (withControl ("Test.record(\"loaded\");"), false, false, "\r\n");
          }, 9001, [&]
          {
              EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "loaded");
              EXPECT_FALSE (processor->getSnippet (0)->getAllContent().containsChar ('\r'));
          } },
        { "9002 copies the merged script", [] {}, 9002, [&] { EXPECT_EQ (clipboard, merged()); } },
        { "9003 with a blank clipboard asks nothing and changes nothing", [&] { clipboard = " \n\t"; }, 9003, [&]
          {
              // Neither question nor record: the blank text is turned away before the user is
              // asked, and nothing is compiled.
              EXPECT_TRUE (asked.isEmpty());
              EXPECT_TRUE (processor->getRecords().isEmpty());
          } },
        { "9003 replaces the script when the answer is yes", [&] { clipboard = withControl ("Test.record(\"pasted\");"); answer = true; }, 9003, [&]
          {
              EXPECT_EQ (asked, juce::StringArray ({ "Replace Script?" }));
              EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "pasted");
          } },
        { "9011 writes the compressed script into the Scripts folder", [&] { nextName = "Packed"; answer = false; }, 9011, [&]
          {
              // The question is answered with no, and the file is written all the same; the answer
              // does not cancel the action.
              EXPECT_EQ (asked, juce::StringArray ({ "Uglify Script" }));
              EXPECT_TRUE (scripts.getChildFile ("Packed.cjs").existsAsFile());
          } },
        { "9011 with a name that leaves the folder writes nothing", [&] { nextName = "../Packed"; }, 9011, [&]
          {
              // Seen from the Scripts folder, "../Packed" would be a file in the root, so that is
              // where nothing may appear.
              EXPECT_FALSE (root.getChildFile ("Packed.cjs").exists());
              EXPECT_TRUE (shown.contains ("Invalid file name"));
          } },
        { "9012 reads it back and compiles", [&]
          {
              chosen = scripts.getChildFile ("Packed.cjs");
              // Puts another script in place without compiling it, so the "pasted" recorded
              // afterwards can come from nothing but the file.
              ASSERT_TRUE (processor->parseSnippetsFromString (withControl ("Test.record(\"replaced\");")));
          }, 9012, [&] { EXPECT_EQ (processor->getRecordedValues().joinIntoString ("|"), "pasted"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        asked.clear();
        shown.clear();
        // Records are cleared before the case is prepared, so those checked stem from the menu
        // action alone.
        processor->clearRecords();
        c.before();
        processor->performPopupMenuAction (c.item, &editor);
        c.check();
    }

    // The dialogs capture locals of this test by reference and have to be taken out before those
    // go out of scope.
    ScriptEditorMenu::resetDialogs();
}

TEST_F (ScriptProcessorFixture, AJumpToADefinitionFindsWhereItIsDefined)
{
    const auto onInit = juce::String ("var a = 1;\ninline function helper(x) { return x; }\n");
    // The script has to be compiled first, since the definition is looked up among what the engine
    // knows after a run.
    ASSERT_TRUE (compile (*processor, withControl (onInit)).r.wasOk());

    processor->jumpToDefinition ("helper", "");
    // The place is that of "function" and not of the "inline" before it: the first line takes 11
    // characters with its line break and "inline " another 7, which makes 18.
    EXPECT_EQ (processor->getLastDefinition().charNumber, onInit.indexOf ("function helper"));

    // an expression that fails finds nothing
    processor->definitionFound ({});
    processor->jumpToDefinition ("nothing.here", "");
    EXPECT_EQ (processor->getLastDefinition().charNumber, 0);
}

} // namespace
} // namespace orva

// The playground's test file (Shift+F5), its console and its logo: what
// Shift+F5 writes and refuses, the order of console lines across compile
// messages and printed values, the colour of error lines, the run thread's
// sleep while idle, and the logo in the top bar.

#include "engine/core/services/MessageWindow.h"
#include "engine/dsp_language/api/TestCase.h"
#include "interface/code_tokens/CompilerLogTokeniser.h"
#include "interface/tamo_playground/TamoPlayground.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"

#include <gtest/gtest.h>

namespace tamo::jit {
namespace {

using orva::test::pumpUntil;

/** A test source whose header names the file it is saved as. */
juce::String testSource (const juce::String& filename, const juce::String& body = "return input;")
{
    juce::String s;
    for (auto* line : { "/*", "BEGIN_TEST_DATA", "  f: main", "  ret: int", "  args: int", "  input: 12", "  output: 12",
                        "  error: \"\"" })
        s << line << "\n";

    return s + "  filename: \"" + filename + "\"\nEND_TEST_DATA\n*/\nint main(int input)\n{\n\t" + body + "\n}\n";
}

/** The test folder for one test, set as the language's and removed after. */
struct ScratchFolder
{
    ScratchFolder()
    {
        parent.createDirectory();
        folder.createDirectory();
        previous = TestCase::getTestFileDirectory();
        TestCase::setTestFileDirectory (folder);
    }

    ~ScratchFolder()
    {
        TestCase::setTestFileDirectory (previous);
        parent.deleteRecursively();
    }

    juce::File parent { juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("playground_files", "") };
    juce::File folder { parent.getChildFile ("tests") };
    juce::File previous;
};

juce::String consoleOf (TamoPlayground& p) { return p.consoleDoc.getAllContent(); }

bool waitForConsole (TamoPlayground& p, const juce::String& text)
{
    return pumpUntil ([&] { return consoleOf (p).contains (text); }, 60000);
}

const juce::KeyPress shiftF5 (juce::KeyPress::F5Key, juce::ModifierKeys::shiftModifier, 0);
const juce::KeyPress plainF5 (juce::KeyPress::F5Key);

TEST (TamoPlaygroundTestFile, ShiftF5WritesInsideTheTestFolderOnly)
{
    ScratchFolder scratch;
    juce::Value code { testSource ("my_test") };
    TamoPlayground p (code);
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 1; }, 60000));

    // Plain F5 runs without writing.
    p.keyPressed (plainF5);
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 2; }, 60000));
    EXPECT_FALSE (scratch.folder.getChildFile ("my_test.h").exists());

    p.keyPressed (shiftF5);
    const auto written = scratch.folder.getChildFile ("my_test.h");
    ASSERT_TRUE (waitForConsole (p, "Test file written: " + written.getFullPathName() + "\n")) << consoleOf (p);
    EXPECT_EQ (written.loadFileAsString(), p.doc.getAllContent().replace ("\n", "\r\n"));
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 3; }, 60000));
    EXPECT_EQ (p.resultLabel.getText(), "Test passed OK");

    // Names that would leave the folder, or name nothing, write nothing anywhere.
    const struct { const char* name; const char* message; } refused[] = {
        { "../escaped", "Illegal output file name: ../escaped" },
        { "..", "Illegal output file name: .." },
        { "sub/x", "Illegal output file name: sub/x" },
        { "/tmp/absolute", "Illegal output file name: /tmp/absolute" },
        { "..\\\\back", "Illegal output file name: " },
        { "with.h", "Don't append file extension in output file name" },
        { "", "the test names no \"filename\"" },
    };

    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.name);
        p.consoleDoc.replaceAllContent ({});
        p.doc.replaceAllContent (testSource (r.name));
        p.keyPressed (shiftF5);
        ASSERT_TRUE (waitForConsole (p, "ERROR: The test file was not written: ")) << consoleOf (p);
        EXPECT_TRUE (consoleOf (p).contains (r.message)) << consoleOf (p);
        EXPECT_FALSE (consoleOf (p).contains ("Test file written")) << consoleOf (p);
    }

    EXPECT_EQ (scratch.parent.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 2)
        << "only the folder and my_test.h";
    EXPECT_FALSE (juce::File ("/tmp/absolute.h").exists());

    // Declining to replace the file keeps it and says so.
    orva::setYesNoWindowPresenter ([] (const juce::String& title, const juce::String&, int) {
        EXPECT_EQ (title, "Replace test file");
        return false;
    });
    const auto before = written.loadFileAsString();
    p.consoleDoc.replaceAllContent ({});
    p.doc.replaceAllContent (testSource ("my_test", "return input + 0;"));
    p.keyPressed (shiftF5);
    const bool answered = waitForConsole (p, "ERROR: The test file was not written: ");
    orva::setYesNoWindowPresenter ({});
    ASSERT_TRUE (answered) << consoleOf (p);
    EXPECT_TRUE (consoleOf (p).contains ("was kept")) << consoleOf (p);
    EXPECT_EQ (written.loadFileAsString(), before);
}

// What compiled code prints comes after its compile's messages and before
// the next compile's, in the order of the calls.
TEST (TamoPlaygroundConsole, LinesArriveInTheOrderTheyWereMade)
{
    const juce::String printing = testSource ("", "Console.print(0.5f);\n\tConsole.print(3);\n\treturn input;");
    juce::Value code { printing };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForConsole (p, "0.5\n3\n")) << consoleOf (p);
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 1; }, 60000));
    EXPECT_EQ (p.resultLabel.getText(), "Test passed OK");

    // Two jobs back to back: the first prints, the second fails to compile
    // and so writes an error line; the run thread takes the second while the
    // first one's lines may still be on their way.
    p.consoleDoc.replaceAllContent ({});
    juce::WaitableEvent taken;
    p.beforeJob = [&taken] { taken.signal(); };
    p.compileAndRun();
    ASSERT_TRUE (taken.wait (20000));
    p.doc.replaceAllContent (testSource ("", "return nothing;"));
    p.compileAndRun();

    ASSERT_TRUE (waitForConsole (p, "ERROR: ")) << consoleOf (p);
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 3; }, 60000));
    auto text = consoleOf (p);
    ASSERT_TRUE (text.contains ("0.5\n3\n")) << text;
    EXPECT_GT (text.indexOf ("ERROR: "), text.indexOf ("0.5\n3\n")) << text;

    // The same while the message thread is busy: a job that prints, then one
    // whose compile warns before it prints, both queued before any of their
    // lines is taken in. The second job's warning still comes after the
    // first job's lines and before its own.
    p.consoleDoc.replaceAllContent ({});
    const int finished = p.getNumRunsFinished(), delivered = p.getNumDeliveries();
    p.doc.replaceAllContent (printing);
    taken.reset(); // the second job above signalled it too
    p.compileAndRun();
    ASSERT_TRUE (taken.wait (20000));
    p.doc.replaceAllContent (testSource ("", "int unused = 5;\n\tConsole.print(7);\n\treturn input;"));
    p.compileAndRun();

    for (int i = 0; i < 100 && p.getNumRunsFinished() < finished + 2; ++i)
        juce::Thread::sleep (10);

    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= delivered + 2 && consoleOf (p).contains ("7\n"); }, 60000))
        << consoleOf (p);
    text = consoleOf (p);
    const int warning = text.indexOf ("WARNING: ");
    ASSERT_GE (warning, 0) << text;
    EXPECT_LT (text.indexOf ("0.5\n3\n"), warning) << text;
    EXPECT_GT (text.indexOf ("7\n"), warning) << text;
}

// An error line is one token of the error kind, drawn in the error colour.
TEST (TamoPlaygroundConsole, ErrorLinesAreColouredAsErrors)
{
    juce::Value code { testSource ("", "return nothing;") };
    TamoPlayground p (code);
    ASSERT_TRUE (waitForConsole (p, "ERROR: ")) << consoleOf (p);

    const auto text = consoleOf (p);
    const int start = text.indexOf ("ERROR: ");
    const int end = text.indexOf (start, "\n") + 1;
    ASSERT_GT (end, start);

    juce::CodeDocument::Iterator it (p.consoleDoc);
    while (it.getPosition() < start)
        it.skip();

    CompilerLogTokeniser tokeniser;
    EXPECT_EQ (tokeniser.readNextToken (it), CompilerLogTokeniser::tokenType_error);
    EXPECT_EQ (it.getPosition(), end);

    auto* view = dynamic_cast<juce::CodeEditorComponent*> (&p.getPanel (TamoPlayground::ConsolePanel));
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getColourForTokenType (CompilerLogTokeniser::tokenType_error).getARGB(), 0xffcc6666u);
}

// Idle, the run thread waits on its event: no wake-up without a job.
TEST (TamoPlaygroundConsole, TheIdleRunThreadSleeps)
{
    juce::Value code { testSource ("") };
    TamoPlayground p (code);
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 1; }, 60000));

    // One wake-up may follow a job, for a notification that came while it ran.
    const int wakeUps = p.getNumWakeUps();
    orva::test::pump (300);
    const int settled = p.getNumWakeUps();
    EXPECT_LE (settled, wakeUps + 1);
    orva::test::pump (300);
    EXPECT_EQ (p.getNumWakeUps(), settled);

    p.compileAndRun();
    ASSERT_TRUE (pumpUntil ([&] { return p.getNumDeliveries() >= 2; }, 60000));
    orva::test::pump (100);
    EXPECT_LE (p.getNumWakeUps(), settled + 2);
}

// The logo sits in the top bar's left corner, in half-transparent white.
TEST (TamoPlayground, TopBarDrawsTheLogo)
{
    juce::Value code { testSource ("") };
    TamoPlayground p (code);
    p.setSize (800, 400);
    const auto image = p.createComponentSnapshot ({ 0, 0, 80, 28 }, false, 1.0f);

    auto bright = [&] (juce::Rectangle<int> area) {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getRed() > 0x70 ? 1 : 0;
        return n;
    };

    EXPECT_GT (bright ({ 10, 0, 50, 28 }), 100);
    EXPECT_EQ (bright ({ 0, 0, 10, 28 }), 0);
    EXPECT_EQ (bright ({ 61, 0, 19, 28 }), 0);
}

} // namespace
} // namespace tamo::jit

// Include statements: files of the script folder and embedded scripts.

#include "ScriptTestHelpers.h"
#include "ScriptMemoryIncludes.h"

namespace orva::script_test
{
namespace
{

// The engine is given the address of files, so scripts added later by a test are found too. gtest
// builds a new fixture for each test, so what one test adds, such as fail.js, is gone in the next.
struct IncludeTest : public ScriptFixture
{
    IncludeTest()
    {
        files.scripts.set ("lib.js", "const var K = 3;\ninline function twice(a) { return a * 2; }\n");
        // Relies on the including script to have declared n. Run twice it would leave n at 2,
        // which is how a repeated include would show.
        files.scripts.set ("counter.js", "n = n + 1;\n");
        files.scripts.set ("self.js", "var s = 1;\ninclude(\"self.js\");\n");
        files.scripts.set ("ping.js", "include(\"pong.js\");\n");
        // The detour through sub/ spells ping.js differently, so the cycle is found only when
        // paths are compared after the .. is resolved.
        files.scripts.set ("pong.js", "include(\"sub/../ping.js\");\n");
        files.scripts.set ("broken.js", "var ok = 1;\nvar x = ;\n");
        files.embedded.set ("Desktop.js", "var device = \"desk\";");
        engine.setIncludeSource (&files);
    }

    MemoryIncludes files;
};

TEST_F (IncludeTest, IncludedTextRunsWhereTheIncludeStands)
{
    // the pre-pass announced the included inline function, so it resolves above the include
    ASSERT_EQ (run ("var early = twice(2);\ninclude(\"lib.js\");\nvar r = twice(K);\nvar n = 0;\n"
                    "include(\"counter.js\");\ninclude('/virtual/scripts/counter.js');\ninclude(\"{DEVICE}.js\");\n"
                    "include(\"missing.js\");"), "");

    EXPECT_EQ (rootProperty ("early"), juce::var ((juce::int64) 4));
    EXPECT_EQ (rootProperty ("r"), juce::var ((juce::int64) 6));
    // the second include of the same file is an empty statement
    EXPECT_EQ (rootProperty ("n"), juce::var ((juce::int64) 1));
    EXPECT_EQ (rootProperty ("device"), juce::var ("desk"));

    // Five include statements leave three entries: the second spelling of counter.js resolves to a
    // file already listed, and missing.js adds none, nor does it make the run fail.
    ASSERT_EQ (engine.includeCount(), 3);
    EXPECT_EQ (engine.includeFileAt (0), juce::File ("/virtual/scripts/lib.js"));
    EXPECT_EQ (engine.includeFileAt (1), juce::File ("/virtual/scripts/counter.js"));
    // The embedded script takes its place in the list but has no file, so its entry gives an empty
    // File.
    EXPECT_EQ (engine.includeFileAt (2), juce::File());
    EXPECT_TRUE (engine.includeResultAt (0).wasOk());
}

TEST_F (IncludeTest, RefusedIncludesAreErrors)
{
    struct Case
    {
        const char* code;
        const char* message;
    };

    // The messages quote the path as the script wrote it, not the resolved one: ping.js includes
    // pong.js, which asks for sub/../ping.js, and that spelling is reported. A path that enters a
    // subfolder and then climbs out counts as outside, like an absolute path elsewhere.
    const Case cases[] = {
        { "include(\"/etc/passwd\");", "Can't include /etc/passwd: it is outside the script folder" },
        { "include(\"../outside.js\");", "Can't include ../outside.js: it is outside the script folder" },
        { "include(\"sub/../../outside.js\");", "Can't include sub/../../outside.js: it is outside the script folder" },
        { "include(\"/virtual/scripts/../x.js\");", "Can't include /virtual/scripts/../x.js: it is outside the script folder" },
        { "include(\"self.js\");", "The file self.js includes itself" },
        { "include(\"ping.js\");", "The file sub/../ping.js includes itself" },
        { "namespace A { include(\"lib.js\"); }", "Including files inside namespaces is not supported" },
        { "include(lib);", "Found identifier when expecting literal" },
    };

    for (const auto& c : cases)
    {
        // A new engine for each case, so that files included and names made by one case can't
        // change the outcome of the next.
        OrvaJavascriptEngine fresh;
        fresh.setIncludeSource (&files);
        EXPECT_EQ (fresh.execute (c.code, true).getErrorMessage(), juce::String (c.message)) << c.code;

        // the main parse refuses them too, without the pre-pass (which namespaces need)
        if (juce::String (c.code).startsWith ("namespace"))
            continue;

        OrvaJavascriptEngine noPrePass;
        noPrePass.setIncludeSource (&files);
        EXPECT_EQ (noPrePass.execute (c.code, false).getErrorMessage(), juce::String (c.message)) << c.code;
    }

    // a parse error inside an included file is kept in its entry
    EXPECT_EQ (run ("include(\"broken.js\");", false), "Found ';' when expecting an expression");
    ASSERT_EQ (engine.includeCount(), 1);
    EXPECT_EQ (engine.includeResultAt (0).getErrorMessage(), "Found ';' when expecting an expression");
}

// Callbacks, script functions and inline functions outlive the parse that made
// them; their errors still point into the right text, line and column.
TEST_F (IncludeTest, ErrorsOfBodiesKeptAfterTheirParseAreLocated)
{
    files.scripts.set ("fail.js", "function h() {\n  f();\n}\ninline function k() {\n\n   f();\n}\n");
    engine.addCallback ("onNoteOn", 1, 0.0);

    ASSERT_EQ (run ("include(\"fail.js\");\nfunction g() {\n  f();\n}\nfunction onNoteOn(n) {\n\n\n f();\n}\n"
                    "var later = function() {\n    f(); };"), "");

    // every text that made them is gone but for what the bodies hold
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        { "g()", "Line 3, column 4: failure " },
        { "later()", "Line 11, column 6: failure " },
        { "h()", "fail.js (2): failure " },
        { "k()", "fail.js (6): failure " },
    };

    for (const auto& c : cases)
    {
        juce::Result r = juce::Result::ok();
        engine.evaluate (c.call, &r);
        EXPECT_EQ (r.getErrorMessage(), juce::String (c.error)) << c.call;
    }

    juce::Result r = juce::Result::ok();
    engine.runCallback (0, &r);
    EXPECT_EQ (r.getErrorMessage(), "onNoteOn() - Line 8, column 3: failure ");

    // a copy of a function is parsed again from its own source text
    const auto copy = rootProperty ("g").getDynamicObject()->clone();
    engine.getRootObject()->setProperty ("copy", juce::var (copy.get()));
    engine.evaluate ("copy()", &r);
    EXPECT_EQ (r.getErrorMessage(), "Line 2, column 4: failure ");
}

TEST (ScriptIncludeFiles, ReadsFilesOfARealFolderOnly)
{
    // Only the unused path is wanted from TemporaryFile: createDirectory makes the folder there,
    // with scripts below it.
    const juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    ASSERT_TRUE (folder.getChildFile ("scripts").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("scripts/a.js").replaceWithText ("var a = 5;"));
    ASSERT_TRUE (folder.getChildFile ("secret.js").replaceWithText ("var secret = 1;"));

    struct FolderSource : public ScriptIncludeSource
    {
        juce::File folder;
        juce::File getScriptFolder() const override { return folder; }
    } source;

    // The source points at the subfolder, which leaves secret.js in existence one level above it.
    source.folder = folder.getChildFile ("scripts");

    OrvaJavascriptEngine engine;
    engine.setIncludeSource (&source);
    EXPECT_TRUE (engine.execute ("include(\"a.js\");", true).wasOk());
    EXPECT_EQ (engine.getRootObject()->getProperty ("a"), juce::var ((juce::int64) 5));

    const auto outside = folder.getChildFile ("secret.js").getFullPathName();
    EXPECT_TRUE (engine.execute ("include(\"" + outside + "\");", true).getErrorMessage().contains ("outside the script folder"));
    EXPECT_FALSE (engine.getRootObject()->hasProperty ("secret"));

    // Done by hand because TemporaryFile deletes a single file, not a folder with content.
    folder.deleteRecursively();
}

} // namespace
} // namespace orva::script_test

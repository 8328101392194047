/*
 * Checks how test files that carry their own metadata are read, compiled, called and compared, one
 * at a time and as a whole folder. Single tests go through runAlone, which turns each outcome into
 * a text, with an empty one for a pass. Folders go through runFolder, which runs them under the
 * JUCE unit test runner and gives back the summary and the log. Tests that need files write them
 * to a ScratchTestFolder first, with the audio in wave_files. The types that makeType stores
 * outlive a run, so the test that uses them has to clear them after each one.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/api/TestCase.h"
#include "engine/dsp_language/api/WholeFileDecoder.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

#include <iostream>

namespace tamo_test
{
namespace
{
juce::File getLanguageTestFiles() { return juce::File (OV_TAMO_TEST_FILES_DIR); }

/** A folder of test files of our own, removed afterwards. */
struct ScratchTestFolder
{
    // Picks a name that doesn't exist yet, so the folder of another run is neither reused nor
    // deleted by the destructor. Creating wave_files below also creates the folder itself.
    ScratchTestFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("tamo_test_files", ""))
    {
        folder.getChildFile ("wave_files").createDirectory();
    }

    // Runs on a failed ASSERT too, since that only returns from the test.
    ~ScratchTestFolder() { folder.deleteRecursively(); }

    void add (const juce::String& name, const juce::String& text) const
    {
        folder.getChildFile (name).replaceWithText (text);
    }

    /** A mono float WAV file in wave_files. */
    void addWave (const juce::String& name, const std::vector<float>& samples) const
    {
        auto target = folder.getChildFile ("wave_files").getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer takes over the stream and completes the file when it is destroyed, so the
        // file can be read once this function has returned. 32 bits make JUCE write float samples,
        // which keeps the values exact.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (target), 44100.0, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { samples.data() };
        // An ASSERT in a helper leaves the helper only; the calling test goes on.
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) samples.size()));
    }

    juce::File folder;
};

/** A test file: the metadata lines in a comment, then the source. */
juce::String testFile (const juce::String& metadata, const juce::String& source)
{
    return "/*\nBEGIN_TEST_DATA\n" + metadata + "\nEND_TEST_DATA\n*/\n" + source;
}

/** The text a playground test gives (no unit test), or the metadata error. */
juce::String runAlone (const juce::String& text, const juce::File& directory = {})
{
    // A new scope for each text, so one test's definitions can't reach the next.
    GlobalScope memory;

    try
    {
        // The constructor reads the metadata and throws a juce::String when it is wrong, while
        // test() returns its failure as text. The prefix added below keeps the two apart.
        TestCase t (memory, text, {}, directory);
        return t.test();
    }
    catch (const juce::String& e)
    {
        return "metadata: " + e;
    }
}

struct RunResult
{
    OrvaJITUnitTest::Summary summary;
    juce::StringArray log;
};

/** Runs the unit test over the folder through the framework's runner. */
RunResult runFolder (const juce::File& folder, const juce::Array<juce::Identifier>& optimizations = {},
                     std::function<void (GlobalScope&)> prepare = {}, const juce::String& solo = {})
{
    // Keeps the log lines in an array so that a test can search them.
    struct Runner : public juce::UnitTestRunner
    {
        void logMessage (const juce::String& message) override { log.add (message); }
        juce::StringArray log;
    } runner;

    // Several of the files run here fail on purpose, and by default the JUCE runner would raise an
    // assertion for each failure.
    runner.setAssertOnFailure (false);
    runner.setPassesAreLogged (false);

    // Hands the name of a single file on to runTestFiles; an empty name runs the whole folder.
    struct Solo : public OrvaJITUnitTest
    {
        using OrvaJITUnitTest::OrvaJITUnitTest;
        void runTest() override { runTestFiles (solo); }
        juce::String solo;
    } test (folder);

    // These have to be set before runTests, which runs the test and returns when it is done. Only
    // then does the summary hold the results.
    test.optimizations = optimizations;
    test.prepareScope = prepare;
    test.solo = solo;
    runner.runTests ({ &test });
    return { test.getLastSummary(), runner.log };
}
} // namespace

// Every test file of the language passes, without and with the optimisations.
TEST (TamoTestFiles, EveryFilePasses)
{
    // The empty list is the run without optimisations. The same files have to pass both times, so
    // an optimisation that changes a result shows up.
    const std::vector<juce::Array<juce::Identifier>> runs = {
        {},
        { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" },
    };

    for (const auto& optimizations : runs)
    {
        const auto r = runFolder (getLanguageTestFiles(), optimizations);
        const auto& s = r.summary;

        juce::StringArray names;

        for (const auto& o : optimizations)
            names.add (o.toString());

        std::cout << "optimizations=" << (names.isEmpty() ? juce::String ("none") : names.joinIntoString (","))
                  << " files=" << s.numFiles << " passed=" << s.numPassed << std::endl;

        // A lower bound on the files found. With a wrong or empty folder the next check would
        // compare 0 with 0 and pass.
        EXPECT_GE (s.numFiles, 100);
        EXPECT_EQ (s.numPassed, s.numFiles) << s.failures.joinIntoString ("\n");
        // contains looks for a whole line of the log, so the text has to match exactly, including
        // the missing space after Found.
        EXPECT_TRUE (r.log.contains ("Found" + juce::String (s.numFiles) + " files to test")) << r.log.joinIntoString ("\n");
    }
}

// The texts a failing test gives where nothing records it (the playground).
TEST (TamoTestCase, FailuresGiveTheirTexts)
{
    const juce::String increment ("int main(int x) { return x + 1; }");

    struct Row
    {
        juce::String text;
        const char* result;
    };

    // An empty result is a pass: 12 + 1 gives the 13 expected, while 11 + 1 gives 12 and a text
    // with both numbers. A row with an error line expects that message in place of an output. 0.5
    // against 0.50001 is close enough here, while h_output.h in the runner test fails over the
    // same difference. The name n::main needs its quotes, since a colon in a bare value makes the
    // line illegal.
    const Row rows[] = {
        { testFile ("f: main\nret: int\nargs: int\ninput: 12\noutput: 13", increment), "" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 11\noutput: 13", increment), "FAIL: Expected: 13, Actual: 12" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 1\nerror: \"Line 1: Can't parse statement\"", increment),
          "FAIL: Expected message: Line 1: Can't parse statement\nActual message: [No error message]" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 1\nerror: \"Line 10: Found ';' when expecting '='\"", "int x;"), "" },
        { testFile ("f: main\nret: float\nargs: int\ninput: 1\noutput: 2.0", increment), "Compiled function doesn't match test data" },
        { testFile ("f: other\nret: int\nargs: int\ninput: 1\noutput: 2", increment), "Compiled function doesn't match test data" },
        { testFile ("f: main\nret: double\nargs: double\ninput: 0.5\noutput: 0.50001", "double main(double x) { return x; }"), "" },
        { testFile ("f: main\nret: int\nargs: int int int\ninput: 1 2 3\noutput: 6", "int main(int a, int b, int c) { return a + b + c; }"),
          "Can't call a function with 3 arguments" },
        { testFile ("f: main\nret: float\nargs: float\ninput: 0.5f\noutput: 1.5", "float main(float x) { return x * 3.0f; }"), "" },
        { testFile ("f: \"n::main\"\nret: int\noutput: 3", "namespace n { int main() { return 3; } }"), "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (runAlone (row.text), juce::String (row.result));
    }
}

TEST (TamoTestCase, MetadataErrorsAreExact)
{
    ScratchTestFolder scratch;
    const juce::String source ("int main(int x) { return x; }");

    struct Row
    {
        juce::String text;
        juce::String error;
    };

    // The rows go from missing or blank metadata over types and values to file names. 99999999999
    // is refused because it doesn't fit an int, whose largest value is 2147483647. Names with a
    // path in them are refused as names, before the disk is asked; missing.wav passes that check
    // and fails on the file itself, with its full path in the message.
    const Row rows[] = {
        { source, "Can't find metadata" },
        { "/* BEGIN_TEST_DATA\n  \n\t\nEND_TEST_DATA */", "Can't find metadata" },
        { testFile ("f main", source), "f main: Illegal line" },
        { testFile ("f: a::b", source), "f: a::b: Illegal line" },
        { testFile ("f: main\nret: void", source), "Can't find return type in metadata" },
        { testFile ("f: main\nret: int\nargs: int long", source), "Can't parse argument type long" },
        { testFile ("f: main\nret: int\nargs: int int\ninput: 1", source), "Input amount mismatch" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 1x\noutput: 1", source), "Can't parse value 1x" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 99999999999\noutput: 1", source), "Can't parse value 99999999999" },
        { testFile ("f: main\nret: double\nargs: double\ninput: nan\noutput: 1", source), "Can't parse value nan" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 1\noutput: 1\nfilename: \"simple.h\"", source),
          "Don't append file extension in output file name" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 1\noutput: 1\nfilename: \"../x\"", source), "Illegal output file name: ../x" },
        { testFile ("f: main\nret: int\nargs: int\ninput: 1\noutput: 1\nfilename: \"sub/x\"", source), "Illegal output file name: sub/x" },
        { testFile ("f: main\nret: float\nargs: block\ninput: \"../../etc/passwd\"\noutput: 1.0", source),
          "Illegal wave file name: ../../etc/passwd" },
        { testFile ("f: main\nret: float\nargs: block\ninput: \"/etc/passwd\"\noutput: 1.0", source), "Illegal wave file name: /etc/passwd" },
        { testFile ("f: main\nret: float\nargs: block\ninput: \"missing.wav\"\noutput: 1.0", source),
          "File " + scratch.folder.getChildFile ("wave_files/missing.wav").getFullPathName() + " does not exist" },
    };

    scratch.add ("not_audio.wav", "text");
    // The file exists and has the right extension, but its content is no audio. That gets past the
    // check for existence and reaches the one for opening.
    scratch.folder.getChildFile ("wave_files").getChildFile ("text.wav").replaceWithText ("not a wave file");

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (runAlone (row.text, scratch.folder), "metadata: " + row.error);
    }

    EXPECT_EQ (runAlone (testFile ("f: main\nret: float\nargs: block\ninput: text.wav\noutput: 1.0", source), scratch.folder),
               "metadata: File text.wav can not be opened");

    // A header that claims more samples than the file holds is refused before
    // anything is allocated for them.
    {
        juce::MemoryOutputStream wav;
        wav.write ("RIFF", 4);
        // The size of the RIFF chunk is the true one: 36 bytes of header after this field and 64
        // bytes of data. Only the data chunk claims more.
        wav.writeInt (36 + 64);
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort (1);
        // 64 channels of 4 bytes make a frame of 256 bytes. The byte rate and the frame size
        // written below have to agree with that.
        wav.writeShort (64);
        wav.writeInt (44100);
        wav.writeInt (44100 * 64 * 4);
        wav.writeShort (64 * 4);
        wav.writeShort (32);
        wav.write ("data", 4);
        // Claims 2147483632 bytes, about 8.4 million frames of 64 channels, though only 64 bytes
        // follow.
        wav.writeInt (0x7ffffff0);
        wav.writeRepeatedByte (0, 64);
        scratch.folder.getChildFile ("wave_files").getChildFile ("claims.wav").replaceWithData (wav.getData(), wav.getDataSize());
    }

    const auto claimed = runAlone (testFile ("f: main\nret: float\nargs: block\ninput: claims.wav\noutput: 0.0", "float main(block b) { return b[0]; }"),
                                   scratch.folder);
    EXPECT_EQ (claimed, "metadata: File claims.wav is too large");

    juce::String manyArguments ("f: main\nret: int\nargs:");

    // 17 types are one too many at the latest. There is no input line either, so the message also
    // shows that the number of types is checked before the inputs are compared with them.
    for (int i = 0; i < 17; ++i)
        manyArguments << " int";

    EXPECT_EQ (runAlone (testFile (manyArguments, source), scratch.folder), "metadata: Too many argument types");

    // A test written in the playground goes to the test folder, by its name.
    GlobalScope memory;
    // The name in the metadata has no extension; the test adds .h and places the file directly in
    // the given folder.
    TestCase named (memory, testFile ("f: main\nret: int\nargs: int\ninput: 1\noutput: 1\nfilename: \"simple_one\"", source), {}, scratch.folder);
    EXPECT_EQ (named.outputFile, scratch.folder.getChildFile ("simple_one.h"));
    // Starts as a failure, so a save that doesn't call back fails the test. The result is read
    // right after save, so the callback has to run before save returns.
    auto saved = juce::Result::fail ("no answer");
    named.save ([&saved] (juce::Result r) { saved = r; });
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    // The file is written with carriage return and line feed, while the code in memory has line
    // feeds alone, so the expected text is converted first.
    EXPECT_EQ (named.outputFile.loadFileAsString(), named.code.replace ("\n", "\r\n"));
}

// Blocks are wave files: the first channel, compared sample by sample at -80 dB.
TEST (TamoTestCase, BlocksComeFromWaveFiles)
{
    ScratchTestFolder scratch;
    std::vector<float> ramp (64), changed (64), close (64);

    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = close[i] = changed[i] = (float) i / 64.0f;

    // 0.01 is a difference of -40 dB, well above the limit of -80 dB. Sample 5 is 5 / 64 = 0.0781
    // in the ramp and 0.0881 here, the two values in the message below.
    changed[5] += 0.01f;
    // 0.00005 is about -86 dB, just below the limit, so this file still counts as equal.
    close[5] += 0.00005f;

    scratch.addWave ("ramp.wav", ramp);
    scratch.addWave ("changed.wav", changed);
    scratch.addWave ("close.wav", close);

    const juce::String identity ("block main(block b) { return b; }");
    // The input is ramp.wav in each case and the function returns it unchanged, so only the
    // expected file decides the result.
    const auto header = [] (const char* output) { return "f: main\nret: block\nargs: block\ninput: \"ramp.wav\"\noutput: " + juce::String (output); };

    EXPECT_EQ (runAlone (testFile (header ("\"ramp.wav\""), identity), scratch.folder), "");
    EXPECT_EQ (runAlone (testFile (header ("\"close.wav\""), identity), scratch.folder), "");
    EXPECT_EQ (runAlone (testFile (header ("\"changed.wav\""), identity), scratch.folder),
               "Delta at [5]: -40.0 dB. Actual value: 0.0781, Expected value: 0.0881");

    // b[1] is 1 / 64 = 0.015625, exact in a float. A wave file's name may also stand without
    // quotes.
    EXPECT_EQ (runAlone (testFile ("f: main\nret: float\nargs: block\ninput: ramp.wav\noutput: 0.015625", "float main(block b) { return b[1]; }"),
                         scratch.folder), "");

    // Two views of the same samples with different lengths, so only the size can differ.
    // compareBlocks takes the expected value first and the actual one second.
    const auto a = TypedValue::makeBlock (ramp.data(), 64), b = TypedValue::makeBlock (ramp.data(), 32);
    EXPECT_EQ (TestCase::compareBlocks (TypedValue (1), a), "Expected type not a block");
    EXPECT_EQ (TestCase::compareBlocks (a, TypedValue (1.0f)), "Actual type not a block");
    EXPECT_EQ (TestCase::compareBlocks (a, b), "size mismatch. Expected: 64, Actual: 32");

    // A run-time fault of the call is the test's failure, or its expected error.
    const juce::String reader ("float main(block b)\n{\n  return b[64];\n}");
    EXPECT_EQ (runAlone (testFile ("f: main\nret: float\nargs: block\ninput: ramp.wav\noutput: 0.0", reader), scratch.folder),
               "Line 12: Out of bounds buffer access: 64");
    EXPECT_EQ (runAlone (testFile ("f: main\nret: float\nargs: block\ninput: ramp.wav\n"
                                   "error: \"Line 12: Out of bounds buffer access: 64\"", reader), scratch.folder), "");

    // A block as second parameter is no call shape: nothing is called, the result is zero.
    EXPECT_EQ (runAlone (testFile ("f: main\nret: float\nargs: float block\ninput: 1.0 ramp.wav\noutput: 0.0",
                                   "float main(float x, block b) { return b[0] + x + 1.0f; }"), scratch.folder), "");

    // The samples a test sees end at a guard page when its scope has them.
    GlobalScope memory;
    // Has to be set before the test is constructed, because the constructor already loads the
    // input samples.
    memory.setUseGuardPages (true);
    TestCase guarded (memory, testFile ("f: main\nret: float\nargs: block\ninput: ramp.wav\noutput: 0.0", reader.replace ("b[64]", "b[0]")),
                      {}, scratch.folder);
    ASSERT_EQ (guarded.inputs.size(), 1);
    // Points one past the last sample. When that address is a multiple of the page size, the 64
    // floats end exactly with their page, and the next float would lie on the guard page.
    auto* end = guarded.inputs[0].getBlockData() + 64;
    EXPECT_EQ (reinterpret_cast<uintptr_t> (end) % GuardedMemory::getPageSize(), 0u);
    EXPECT_EQ (guarded.test(), "");

    double speed = 0.0;
    // speed starts at 0, so a positive value shows that the decoder has written it.
    EXPECT_EQ (zorc::decodeWholeFile (scratch.folder.getChildFile ("wave_files/ramp.wav"), speed).getNumSamples(), 64);
    EXPECT_GT (speed, 0.0);
}

namespace
{
// Holds a reference to each type that makeType creates, which keeps them alive after the compiled
// call and makes them count as leaked. The array is static and outlasts the scopes, so it has to
// be cleared by hand.
juce::ReferenceCountedArray<ComplexType>& keptTypes()
{
    static juce::ReferenceCountedArray<ComplexType> types;
    return types;
}

// Called from compiled code through its address. It returns the 1 that g_leak.h expects, so the
// output is right and the leak is that file's only failure.
int makeType() noexcept
{
    keptTypes().add (new SpanType (TypeDesc (Types::Float), 2));
    return 1;
}
} // namespace

// Every file runs and each failure is its own file's: a mismatched function,
// a call with three arguments, a metadata error, a wrong error and a leak.
TEST (TamoTestCase, TheRunnerGoesOnAndNamesEachFailure)
{
    ScratchTestFolder scratch;
    const juce::String passing = testFile ("f: main\nret: int\nargs: int\ninput: 1\noutput: 2", "int main(int x) { return x + 1; }");

    scratch.add ("a_passes.h", passing);
    // Folders below the given one are searched too, so b_passes.h is one of the eight files found.
    scratch.folder.getChildFile ("nested").createDirectory();
    scratch.add ("nested/b_passes.h", passing);
    scratch.add ("c_mismatch.h", testFile ("f: main\nret: int\nargs: int\ninput: 1\noutput: 2", "float main(int x) { return 1.0f; }"));
    scratch.add ("d_three.h", testFile ("f: main\nret: int\nargs: int int int\ninput: 1 2 3\noutput: 0",
                                        "int main(int a, int b, int c) { return 0; }"));
    scratch.add ("e_metadata.h", "int main() { return 1; }");
    // The code compiles, so there is no error where one is expected, and the actual value in the
    // failure stays empty.
    scratch.add ("f_error.h", testFile ("f: main\nret: int\nerror: \"Line 1: Can't parse statement\"", "int main() { return 1; }"));
    scratch.add ("g_leak.h", testFile ("f: main\nret: int\noutput: 1", "int main() { return Leak.make(); }"));
    // The runner compares more strictly than a test without one: the same difference of 0.00001
    // passes in FailuresGiveTheirTexts.
    scratch.add ("h_output.h", testFile ("f: main\nret: double\noutput: 0.5", "double main() { return 0.50001; }"));
    // Doesn't end in .h and is not counted.
    scratch.add ("not_a_test.txt", "ignored");

    // Adds a native function to the scope, where the code of g_leak.h finds it as Leak.make().
    auto prepare = [] (GlobalScope& g) {
        FunctionClass::Ptr leak (new FunctionClass (QualifiedId::fromString ("Leak")));
        auto* make = new FunctionDesc();
        make->id = QualifiedId::fromString ("make");
        // The compiled call relies on this description. Return type and arguments have to be those
        // of makeType, because the address below carries no type.
        make->returnType = TypeDesc (Types::Integer);
        make->function = reinterpret_cast<void*> (&makeType);
        leak->addFunction (make);
        g.addFunctionClass (leak);
    };

    const auto r = runFolder (scratch.folder, {}, prepare);
    // Only after the run, because the types must still be held when the runner counts them. Left
    // in place, they would stay alive into the solo run.
    keptTypes().clear();
    const auto& s = r.summary;

    EXPECT_EQ (s.numFiles, 8);
    EXPECT_EQ (s.numPassed, 2);
    // Stops here on a wrong number, since the loop below compares by index.
    ASSERT_EQ (s.failures.size(), 6) << s.failures.joinIntoString ("\n");

    // In the order of the file names, which is the order the failures have to come in. The two
    // passing files leave no entry.
    const juce::StringArray expected {
        "c_mismatch.h: Compiled function doesn't match test data",
        "d_three.h: Can't call a function with 3 arguments",
        "e_metadata.h: Can't find metadata",
        "f_error.h -- Expected value: Line 1: Can't parse statement, Actual value: ",
        "g_leak.h leaked 1 complex types",
        "h_output.h -- Expected value: 0.5, Actual value: 0.50001",
    };

    // Searches within the failure, which may hold more text around the expected one.
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE (s.failures[i].contains (expected[i])) << s.failures[i] << "\n  expected: " << expected[i];

    EXPECT_TRUE (r.log.joinIntoString ("\n").contains ("g_leak.h leaked 1 complex types")) << "the log names the file";

    // A solo run runs only the file of that name; it still counts every file found.
    const auto solo = runFolder (scratch.folder, {}, prepare, "c_mismatch");
    keptTypes().clear();
    // The name is given without its extension. The summary counts the one file that ran, while the
    // log line below still speaks of the eight that were found.
    EXPECT_EQ (solo.summary.numFiles, 1);
    EXPECT_EQ (solo.summary.numPassed, 0);
    EXPECT_TRUE (solo.log.contains ("Found8 files to test")) << solo.log.joinIntoString ("\n");
}

} // namespace tamo_test

/*
 * Runs test files for the compiler: each carries its source and a metadata block that names a
 * function, its inputs and the expected output or error. The TestCase constructor parses the
 * metadata and throws a juce::String when it is malformed. test() then compiles the source, calls
 * the function and compares the result or the error text. OrvaJITUnitTest does this for the files
 * of a directory over one shared scope, and also counts complex types left alive. With a unit test
 * attached the verdict is in passed and failure, not in the returned text.
 */
#include "engine/dsp_language/api/TestCase.h"

#include "engine/dsp_language/api/WholeFileDecoder.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace tamo
{
namespace jit
{

namespace
{
std::mutex directoryLock;

// Callers hold directoryLock while they use the reference; the public getter returns a copy for
// that reason.
juce::File& testFileDirectory()
{
    static juce::File directory;
    return directory;
}

juce::String withoutQuotes (const juce::String& text)
{
    auto t = text.trim();

    // The length check keeps a lone quote from counting as both ends. Only one pair is removed,
    // and blanks inside it stay.
    if (t.length() >= 2 && t.startsWithChar ('"') && t.endsWithChar ('"'))
        return t.substring (1, t.length() - 1);

    return t;
}

/** The pieces between the separator, outside double quotes; empty ones dropped. */
juce::StringArray splitOutsideQuotes (const juce::String& text, juce::juce_wchar separator, bool anyWhitespace)
{
    juce::StringArray pieces;
    juce::String current;
    bool quoted = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        // The quote itself stays in the piece, so withoutQuotes() can still remove the pair later.
        // An unclosed quote makes the rest of the text one piece.
        if (c == '"')
            quoted = ! quoted;

        const bool splits = ! quoted && (anyWhitespace ? juce::CharacterFunctions::isWhitespace (c) : c == separator);

        if (splits)
        {
            // A run of separators produces no empty pieces, so inputs may be aligned with several
            // blanks.
            if (current.isNotEmpty())
                pieces.add (current);

            current.clear();
            continue;
        }

        current << juce::String::charToString (c);
    }

    // The last piece has no separator after it to end it.
    if (current.isNotEmpty())
        pieces.add (current);

    return pieces;
}

/** A plain file name: no separator, no "..", nothing hidden, printable and short. */
bool isPlainName (const juce::String& name)
{
    // The leading dot covers hidden names as well as "." itself, and the loop below refuses the
    // separators of every platform, whichever one the test runs on.
    if (name.isEmpty() || name.length() > 128 || name.startsWithChar ('.') || name.contains (".."))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127)
            return false;
    }

    return true;
}

bool parseInteger (const juce::String& text, int& result)
{
    const auto s = text.toStdString();
    size_t i = (! s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;

    // Covers an empty text and a lone sign. Twelve characters hold any int, such as -2147483648
    // with eleven, and are few enough that strtoll can't overflow, so the range check below sees
    // the exact value.
    if (i == s.size() || s.size() > 12)
        return false;

    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9')
            return false;

    const auto v = std::strtoll (s.c_str(), nullptr, 10);

    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;

    result = (int) v;
    return true;
}

bool parseNumber (const juce::String& text, bool allowFloatSuffix, double& result)
{
    auto s = text.toStdString();

    // "0.5f" is read as 0.5 for a float. For a double the suffix stays, and strtod stops in front
    // of it, so the text is refused.
    if (allowFloatSuffix && ! s.empty() && (s.back() == 'f' || s.back() == 'F'))
        s.pop_back();

    if (s.empty() || s.size() > 64)
        return false;

    char* end = nullptr;
    const auto v = std::strtod (s.c_str(), &end);

    // The whole text must be consumed, and an overflow such as 1e999 is refused because it yields
    // infinity. The result is written only on success.
    if (end != s.c_str() + s.size() || ! std::isfinite (v))
        return false;

    result = v;
    return true;
}
} // namespace

//==============================================================================
juce::File TestCase::getTestFileDirectory()
{
    std::lock_guard<std::mutex> l (directoryLock);
    return testFileDirectory();
}

void TestCase::setTestFileDirectory (const juce::File& directory)
{
    std::lock_guard<std::mutex> l (directoryLock);
    testFileDirectory() = directory;
}

TestCase::TestCase (GlobalScope& m, const juce::String& c, const juce::File& f, const juce::File& directory)
    : memory (m), file (f), code (c), testDirectory (directory)
{
    // Runs last, as it needs the scope, the directory and the file set above. A throw here means
    // that the object never exists and its destructor does not run.
    parseMetadata();
}

TestCase::~TestCase()
{
    // Block inputs point into the memory of blockData, so they go first.
    inputs.clear();
    blockData.clear();
}

juce::File TestCase::getWaveFile (const juce::String& name) const
{
    // The name comes from the test's text, so it is checked before it becomes part of a path.
    // Whether the file exists is not checked here.
    if (! isPlainName (name))
        throw juce::String ("Illegal wave file name: " + name);

    if (testDirectory == juce::File())
        throw juce::String ("No test file directory for the wave file " + name);

    return testDirectory.getChildFile ("wave_files").getChildFile (name);
}

juce::AudioSampleBuffer TestCase::loadWaveFile (const juce::String& name) const
{
    // The decoder hands back a speed too, which the tests don't use.
    double speed = 0.0;
    return zorc::decodeWholeFile (getWaveFile (name), speed);
}

TypedValue TestCase::loadBlock (const juce::String& name)
{
    const auto buffer = loadWaveFile (withoutQuotes (name));
    const auto numSamples = buffer.getNumSamples();
    // Summed over the whole test: input blocks and an expected output block count towards the same
    // limit.
    numBlockSamples += numSamples;

    if (numBlockSamples > maxBlockSamples)
        throw juce::String ("The wave files of the test are too large");

    auto m = std::make_unique<GuardedMemory>();

    // The scope decides about guard pages, so the test's blocks follow the same setting as the
    // scope.
    if (! m->allocate ((size_t) numSamples * sizeof (float), sizeof (float), memory.usesGuardPages()))
        throw juce::String ("Can't allocate the samples of " + name);

    // An empty buffer may have no channel 0 to read from. Further channels of a file are ignored.
    if (numSamples > 0)
        std::memcpy (m->getData(), buffer.getReadPointer (0), (size_t) numSamples * sizeof (float));

    // The block only points at the samples and blockData keeps them alive. It is made before the
    // move, which leaves m null but does not relocate the samples.
    const auto block = TypedValue::makeBlock (static_cast<float*> (m->getData()), numSamples);
    blockData.push_back (std::move (m));
    return block;
}

TypedValue TestCase::parseValue (const juce::String& text, int type)
{
    // It always throws; the return type only lets it stand where a value is expected.
    const auto fail = [&]() -> TypedValue { throw juce::String ("Can't parse value " + text); };

    switch (type)
    {
        case Types::Integer:
        {
            int v = 0;
            return parseInteger (text, v) ? TypedValue (v) : fail();
        }
        case Types::Float:
        case Types::Double:
        {
            double v = 0.0;

            // Both types are parsed as double, and a float is narrowed only afterwards.
            if (! parseNumber (text, type == Types::Float, v))
                return fail();

            return type == Types::Float ? TypedValue ((float) v) : TypedValue (v);
        }
        case Types::Block:
            return loadBlock (text);
        default:
            return fail();
    }
}

void TestCase::parseMetadata()
{
    if (code.length() > maxCodeLength)
        throw juce::String ("Test file too large");

    static const juce::String begin ("BEGIN_TEST_DATA"), end ("END_TEST_DATA");
    const auto start = code.indexOf (begin);

    if (start < 0)
        throw juce::String ("Can't find metadata");

    const auto from = start + begin.length();
    // Without an end marker the metadata runs to the end of the file. With the begin marker at
    // index 3, its 15 characters make the block start at 18.
    const auto stop = code.indexOf (from, end);
    const auto block = code.substring (from, stop < 0 ? code.length() : stop);

    if (block.length() > maxMetadataLength)
        throw juce::String ("Metadata too long");

    juce::StringArray lines;
    lines.addLines (block);
    // Trimmed first, so that lines of blanks become empty and are dropped too.
    lines.trim();
    lines.removeEmptyStrings();

    if (lines.isEmpty())
        throw juce::String ("Can't find metadata");

    juce::StringPairArray values;

    for (const auto& line : lines)
    {
        auto pieces = splitOutsideQuotes (line, ':', false);

        for (auto& p : pieces)
            p = p.trim();

        pieces.removeEmptyStrings();

        if (pieces.size() != 2)
            throw juce::String (line + ": Illegal line");

        // A repeated key replaces the earlier value, and keys are compared without case.
        values.set (pieces[0], pieces[1]);
    }

    // A missing key reads as empty text; each use below decides whether that is allowed.
    auto get = [&] (const char* key) { return values.getValue (key, {}); };

    function = {};
    function.id = QualifiedId::fromString (withoutQuotes (get ("f")));
    function.returnType = TypeDesc (TypeHelpers::getTypeFromName (get ("ret")));

    // Void counts as no type here: a test must have a result that can be compared.
    if (function.returnType.getType() == Types::Void)
        throw juce::String ("Can't find return type in metadata");

    for (const auto& piece : juce::StringArray::fromTokens (get ("args"), " \t", {}))
    {
        if (piece.isEmpty())
            continue;

        const auto type = TypeHelpers::getTypeFromName (piece);

        if (type == Types::Void)
            throw juce::String ("Can't parse argument type " + piece);

        // Checked before adding, so exactly maxArguments are accepted. test() has a limit of its
        // own, as it calls functions with at most two.
        if (function.args.size() == maxArguments)
            throw juce::String ("Too many argument types");

        function.args.add (Symbol (QualifiedId(), TypeDesc (type)));
    }

    const auto inputPieces = splitOutsideQuotes (get ("input"), ' ', true);

    // The loop below pairs input i with argument i, so the counts must agree first. No arguments
    // and no inputs is a valid pair.
    if (inputPieces.size() != function.args.size())
        throw juce::String ("Input amount mismatch");

    for (int i = 0; i < inputPieces.size(); ++i)
        inputs.add (parseValue (inputPieces[i], function.args.getReference (i).typeInfo.getType()));

    expectedError = withoutQuotes (get ("error"));

    const auto outputName = withoutQuotes (get ("filename"));

    // Only code that is not yet a file gets an output file. Otherwise outputFile stays empty and
    // save() fails.
    if (! file.existsAsFile() && outputName.isNotEmpty())
    {
        if (! isPlainName (outputName))
            throw juce::String ("Illegal output file name: " + outputName);

        if (outputName.containsChar ('.'))
            throw juce::String ("Don't append file extension in output file name");

        outputFile = testDirectory.getChildFile (outputName + ".h");
    }

    // A test that expects an error needs no output line. With neither, the empty output can't be
    // parsed and the constructor throws.
    if (expectedError.isEmpty())
        expectedResult = parseValue (get ("output"), function.returnType.getType());
}

//==============================================================================
TypedValue TestCase::callWithoutInputs (const FunctionDesc& f, int returnType)
{
    switch (returnType)
    {
        case Types::Integer: return TypedValue (f.call<int>());
        case Types::Float:   return TypedValue (f.call<float>());
        case Types::Double:  return TypedValue (f.call<double>());
        case Types::Block:   return f.call<TypedValue>();
        default:             return {};
    }
}

TypedValue TestCase::callWithInputs (const FunctionDesc& f, int returnType, const juce::Array<TypedValue>& values)
{
    const auto n = f.args.size();

    if (n == 0)
        return callWithoutInputs (f, returnType);

    // test() refuses more than two arguments before it gets here; this branch only returns a value
    // of the right type.
    if (n > 2)
        return returnType == Types::Block ? TypedValue::makeBlock (nullptr, 0) : TypedValue().convertTo (returnType);

    // The template argument sets the native return type of the call, so it has to match what the
    // function was compiled to return.
    switch (returnType)
    {
        case Types::Integer: return TypedValue (n == 1 ? callWithOneInput<int> (f, values) : callWithTwoInputs<int> (f, values));
        case Types::Float:   return TypedValue (n == 1 ? callWithOneInput<float> (f, values) : callWithTwoInputs<float> (f, values));
        case Types::Double:  return TypedValue (n == 1 ? callWithOneInput<double> (f, values) : callWithTwoInputs<double> (f, values));
        case Types::Block:   return n == 1 ? callWithOneInput<TypedValue> (f, values) : callWithTwoInputs<TypedValue> (f, values);
        default:             return {};
    }
}

//==============================================================================
void TestCase::record (bool ok, const juce::String& message)
{
    // Stored whether or not a unit test is attached. A pass also erases the message of an earlier
    // failure.
    passed = ok;
    failure = ok ? juce::String() : message;

    if (unitTest != nullptr)
        unitTest->expect (ok, message);
}

juce::String TestCase::test()
{
    // An error left by an earlier run is returned as it is, without compiling again.
    if (errorMessage.isNotEmpty())
        return errorMessage;

    Compiler compiler (memory);
    // The source may use these types, so they must be known before it is compiled.
    compiler.registerBuiltinTypes();

    if (debugHandler != nullptr)
        compiler.setDebugHandler (debugHandler);

    auto obj = compiler.compileJitObject (code);
    errorMessage = compiler.getErrorMessage();

    // Also taken when no error was expected: the expected text is then empty, so the comparison
    // fails and the compile error is reported.
    if (errorMessage.isNotEmpty())
        return checkError (expectedError);

    assembly = compiler.getAssemblyCode();
    const auto compiled = obj.getFunction (function.id);

    if (compiled.function == nullptr || ! compiled.matchesArgumentTypes (function, true))
    {
        errorMessage = "Compiled function doesn't match test data";
        reportFailure (errorMessage);
        return errorMessage;
    }

    // From here on the description holds the native pointer; the one from the metadata had only
    // the name and types.
    function = compiled;
    const auto numArguments = function.args.size();

    if (numArguments > 2)
    {
        errorMessage = "Can't call a function with " + juce::String (numArguments) + " arguments";
        reportFailure (errorMessage);
        return errorMessage;
    }

    auto* runtimeErrors = obj.getRuntimeErrors();
    // Cleared right before the call, so that what is read afterwards belongs to this call alone.
    runtimeErrors->clear();
    actualResult = callWithInputs (function, function.returnType.getType(), inputs);
    const auto runtimeError = runtimeErrors->toString();

    // The source compiled, so the expected error must have come from the run. If nothing was
    // recorded, the empty text does not match and the test fails.
    if (expectedError.isNotEmpty())
    {
        errorMessage = runtimeError;
        return checkError (expectedError);
    }

    // An unexpected runtime error fails the test even when the returned value would match.
    if (runtimeError.isNotEmpty())
    {
        errorMessage = runtimeError;
        reportFailure (errorMessage);
        return errorMessage;
    }

    return checkOutput();
}

juce::String TestCase::checkError (const juce::String& expected)
{
    // The whole text must match exactly, including case and any line number in it.
    const bool matches = errorMessage == expected;
    record (matches, getFileName() + " -- Expected value: " + expected + ", Actual value: " + errorMessage);

    // A unit test gets the actual message even on a match, so its caller has to read passed.
    // Without one, an empty result means success.
    if (unitTest != nullptr)
        return errorMessage;

    if (matches)
        return {};

    return "FAIL: Expected message: " + expected + "\n" + "Actual message: " + errorMessage
           + (errorMessage.isEmpty() ? "[No error message]" : "");
}

juce::String TestCase::checkOutput()
{
    const bool isBlock = actualResult.getType() == Types::Block;

    if (unitTest != nullptr)
    {
        // Recorded as texts: a difference a playground comparison would let pass counts here.
        if (! isBlock)
        {
            const auto expected = expectedResult.toString(), actual = actualResult.toString();
            record (expected == actual, getFileName() + " -- Expected value: " + expected + ", Actual value: " + actual);
            return errorMessage;
        }

        const auto reason = compareBlocks (expectedResult, actualResult);
        record (reason.isEmpty(), getFileName() + ": " + reason);
        return errorMessage;
    }

    if (errorMessage.isNotEmpty())
        return errorMessage;

    if (isBlock)
    {
        const auto reason = compareBlocks (expectedResult, actualResult);
        passed = reason.isEmpty();
        return reason;
    }

    passed = expectedResult == actualResult;

    if (passed)
        return {};

    return "FAIL: Expected: " + expectedResult.toString() + ", Actual: " + actualResult.toString();
}

juce::String TestCase::compareBlocks (const TypedValue& expected, const TypedValue& actual)
{
    if (expected.getType() != Types::Block)
        return "Expected type not a block";

    if (actual.getType() != Types::Block)
        return "Actual type not a block";

    // Sizes are compared first, as the loop indexes both blocks with the expected size.
    const auto numExpected = expected.getSizeWord(), numActual = actual.getSizeWord();

    if (numExpected != numActual)
        return "size mismatch. Expected: " + juce::String (numExpected) + ", Actual: " + juce::String (numActual);

    const auto* e = expected.getBlockData();
    const auto* a = actual.getBlockData();

    for (int i = 0; i < numExpected && e != nullptr && a != nullptr; ++i)
    {
        const auto delta = std::abs (e[i] - a[i]);

        // Equal samples are skipped because the logarithm of 0 is minus infinity. NaN must not be
        // skipped, hence the separate test.
        if (! (delta > 0.0f) && ! std::isnan (delta))
            continue;

        // NaN counts as 0 dB and so fails. A delta of 0.001 is -60 dB and fails too, while 0.00001
        // is -100 dB and passes. The lower clamp does not change the verdict.
        const auto level = std::isnan (delta) ? 0.0f : juce::jmax (-100.0f, 20.0f * std::log10 (delta));

        if (level > -80.0f)
            return "Delta at [" + juce::String (i) + "]: " + juce::String (level, 1) + " dB. "
                   + "Actual value: " + juce::String (a[i], 4) + ", " + "Expected value: " + juce::String (e[i], 4);
    }

    return {};
}

void TestCase::save (std::function<void (juce::Result)> done)
{
    if (outputFile == juce::File())
    {
        done (juce::Result::fail ("No output file name"));
        return;
    }

    // Holds copies of the file, the code and done, so the answer can be handled without this
    // object.
    auto write = [file = outputFile, text = code, done] (bool replace)
    {
        done (replace ? orva::WholeFileWriter::writeText (file, text, true)
                      : juce::Result::fail ("The test file " + file.getFullPathName() + " was kept"));
    };

    // Nothing would be replaced, so the question is skipped.
    if (! outputFile.existsAsFile())
    {
        write (true);
        return;
    }

    orva::showYesNoWindow ("Replace test file", "Do you want to replace the test file " + outputFile.getFullPathName(), 2,
                           std::move (write));
}

//==============================================================================
OrvaJITUnitTest::OrvaJITUnitTest (const juce::File& d) : juce::UnitTest ("OrvaJIT UnitTest", "Tamo"), directory (d)
{
}

void OrvaJITUnitTest::runTestFiles (juce::String soloTest)
{
    if (soloTest.isNotEmpty() && ! soloTest.endsWith (".h"))
        soloTest << ".h";

    summary = {};
    beginTest ("Testing files from test directory");

    auto files = directory.findChildFiles (juce::File::findFiles, true, "*.h");
    // The order in which a directory is listed depends on the file system; sorting makes runs
    // comparable.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName() < b.getFullPathName();
    });

    logMessage ("Found" + juce::String (files.size()) + " files to test");

    // Shared by all tests of the run, and set up completely before the first one, since each test
    // compiles and allocates with these settings.
    auto memory = std::make_unique<GlobalScope>();
    memory->setUseGuardPages (true);

    for (const auto& o : optimizations)
        memory->addOptimization (o);

    if (prepareScope)
        prepareScope (*memory);

    for (const auto& f : files)
    {
        const auto name = f.getFileName();

        // Compares the bare file name, so files of that name in several subfolders all run.
        // Skipped files are not counted in the summary.
        if (soloTest.isNotEmpty() && name != soloTest)
            continue;

        ++summary.numFiles;
        // Compared with the count after the try block, where the test case has already been
        // destroyed. Only the difference matters, so types that the shared scope held before don't
        // count.
        const int typesBefore = ComplexType::liveInstanceCount.load();
        juce::StringArray failures;

        try
        {
            // Checked on the file's size, before its text is loaded into memory.
            if (f.getSize() > TestCase::maxCodeLength)
                throw juce::String ("Test file too large");

            TestCase t (*memory, f.loadFileAsString(), f, directory);
            t.unitTest = this;
            t.test();

            // The returned text is ignored, because it is not empty when an expected error
            // occurred.
            if (! t.passed)
                failures.add (t.failure);
        }
        catch (const juce::String& e)
        {
            // Comes mostly from the constructor, before a unit test is attached, so the failure
            // has to be reported here.
            failures.add (name + ": " + e);
            expect (false, failures[0]);
        }

        const int typesAfter = ComplexType::liveInstanceCount.load();

        if (typesAfter != typesBefore)
        {
            failures.add (name + " leaked " + juce::String (typesAfter - typesBefore) + " complex types");
            expect (false, failures.strings.getLast());
        }

        if (failures.isEmpty())
            ++summary.numPassed;

        // Tells files of the same name apart: a failure in the subfolder math is listed with
        // "math/" in front.
        const auto folder = f.getParentDirectory() == directory ? juce::String()
                                                                : f.getParentDirectory().getRelativePathFrom (directory) + "/";

        for (const auto& text : failures)
            summary.failures.add (folder + text);
    }

    // The test cases held references to the scope, so it goes only after the last of them.
    memory.reset();
}

} // namespace jit
} // namespace tamo

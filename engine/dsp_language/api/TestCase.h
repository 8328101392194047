#pragma once

#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tamo
{
namespace jit
{

/** One test of the language: a source text whose comment holds, between
    "BEGIN_TEST_DATA" and "END_TEST_DATA", the function to call ("f"), its
    return and argument types ("ret", "args"), the inputs ("input"), and the
    expected result ("output") or compile error ("error"); a test written in
    the playground names the file to save it as ("filename").

    test() compiles the text with a fresh compiler over the given scope (the
    built-in types registered), calls the function with the inputs and
    compares. Block inputs and outputs are wave files of the test
    directory's "wave_files" folder; their first channel is kept in memory
    that ends at a guard page when the scope uses guard pages. File names from the text are plain names: no separators, no
    "..", so nothing outside those two folders is read or written.

    The constructor throws a juce::String for a metadata error. Used by one
    thread; a test case lives for one test.
*/
class TestCase
{
public:
    /** The largest source text and metadata block a test case reads. */
    static constexpr int maxCodeLength = 1 << 20;
    static constexpr int maxMetadataLength = 1 << 16;

    /** The most arguments a test names, and the most samples its wave files hold together. */
    static constexpr int maxArguments = 16;
    static constexpr int64_t maxBlockSamples = (int64_t) 1 << 24;

    TestCase (GlobalScope& memory, const juce::String& code, const juce::File& file = {},
              const juce::File& testDirectory = getTestFileDirectory());
    ~TestCase();

    /** Compiles, calls and compares: empty when the test passed (with a unit
        test, the comparisons are recorded there and the error is returned). */
    juce::String test();

    /** Writes the source to the output file, after asking when it exists;
        done gets the write's result (a failure when the question was
        declined: nothing was written), at once when nothing is asked, else
        once the box is answered. Message thread. */
    void save (std::function<void (juce::Result)> done);

    juce::String checkError (const juce::String& expected);
    juce::String checkOutput();

    /** Empty when the two blocks match (no sample more than -80 dB apart), else the reason. */
    static juce::String compareBlocks (const TypedValue& expected, const TypedValue& actual);

    /** The folder of the language's test files; the build or the program sets it. */
    static juce::File getTestFileDirectory();
    static void setTestFileDirectory (const juce::File& directory);

    /** The file of that plain name in "wave_files"; throws for any other name. */
    juce::File getWaveFile (const juce::String& name) const;
    juce::AudioSampleBuffer loadWaveFile (const juce::String& name) const;

    //==============================================================================
    /** The calls by the declared types (int, float, double, block): each input
        is converted to its parameter's type, a missing one is zero; any other
        parameter (a reference, an object) gives the zero result without a call. */
    static TypedValue callWithoutInputs (const FunctionDesc& f, int returnType);
    static TypedValue callWithInputs (const FunctionDesc& f, int returnType, const juce::Array<TypedValue>& inputs);

    template <typename R>
    static R callWithOneInput (const FunctionDesc& f, const juce::Array<TypedValue>& inputs);

    template <typename R>
    static R callWithTwoInputs (const FunctionDesc& f, const juce::Array<TypedValue>& inputs);

    //==============================================================================
    juce::String assembly;
    DebugHandler* debugHandler = nullptr;
    GlobalScope& memory;
    juce::File file;
    juce::File outputFile;
    juce::String errorMessage;
    juce::String code;
    FunctionDesc function;
    juce::UnitTest* unitTest = nullptr;
    juce::Array<TypedValue> inputs;
    TypedValue expectedResult;
    TypedValue actualResult;
    juce::String expectedError;

    /** After test(): whether everything matched, and what did not. */
    bool passed = false;
    juce::String failure;

private:
    void parseMetadata();
    TypedValue parseValue (const juce::String& text, int type);
    TypedValue loadBlock (const juce::String& name);
    juce::String getFileName() const { return file.getFileName(); }

    /** Records the outcome, with the unit test when there is one. */
    void record (bool ok, const juce::String& message);
    void reportFailure (const juce::String& message) { record (false, getFileName() + ": " + message); }

    juce::File testDirectory;

    /** The first channel of each wave file loaded; blocks point into them. */
    std::vector<std::unique_ptr<GuardedMemory>> blockData;
    int64_t numBlockSamples = 0;

    JUCE_DECLARE_NON_COPYABLE (TestCase)
};

//==============================================================================
/** The language's own test: every test file of the directory (at any depth,
    "*.h") through a test case over one global scope with guard pages; each
    failure is recorded as its file's and the run goes on. A test that leaves
    complex types alive is a failure too. */
class OrvaJITUnitTest : public juce::UnitTest
{
public:
    explicit OrvaJITUnitTest (const juce::File& directory = TestCase::getTestFileDirectory());

    void runTest() override { runTestFiles ({}); }

    /** Only the file of that name (".h" added when missing) unless empty. */
    void runTestFiles (juce::String soloTest);

    struct Summary
    {
        int numFiles = 0;
        int numPassed = 0;
        juce::StringArray failures;
    };

    const Summary& getLastSummary() const noexcept { return summary; }

    /** The optimisations the run's global scope enables. */
    juce::Array<juce::Identifier> optimizations;

    /** Called with the run's global scope before the first file (for hosts that add their classes). */
    std::function<void (GlobalScope&)> prepareScope;

private:
    juce::File directory;
    Summary summary;
};

//==============================================================================
template <typename R>
R TestCase::callWithOneInput (const FunctionDesc& f, const juce::Array<TypedValue>& values)
{
    const auto in = values.isEmpty() ? TypedValue() : values.getReference (0);
    const auto& p = f.args.getReference (0).typeInfo;

    if (p.isComplexType() || (p.isReference() && p.getType() != Types::Block))
        return TypedCalls::Result<R>::zero();

    switch (p.getType())
    {
        case Types::Integer: return f.call<R> (in.toInt());
        case Types::Float:   return f.call<R> (in.toFloat());
        case Types::Double:  return f.call<R> (in.toDouble());
        case Types::Block:   return f.call<R> (in.toBlock());
        default:             return TypedCalls::Result<R>::zero();
    }
}

template <typename R>
R TestCase::callWithTwoInputs (const FunctionDesc& f, const juce::Array<TypedValue>& values)
{
    const auto first = values.size() > 0 ? values.getReference (0) : TypedValue();
    const auto second = values.size() > 1 ? values.getReference (1) : TypedValue();

    auto typeOf = [&] (int i) {
        const auto& p = f.args.getReference (i).typeInfo;
        return p.isComplexType() || p.isReference() ? (int) Types::Void : p.getType();
    };

    auto withSecond = [&] (auto a) -> R {
        switch (typeOf (1))
        {
            case Types::Integer: return f.call<R> (a, second.toInt());
            case Types::Float:   return f.call<R> (a, second.toFloat());
            case Types::Double:  return f.call<R> (a, second.toDouble());
            default:             return TypedCalls::Result<R>::zero();
        }
    };

    switch (typeOf (0))
    {
        case Types::Integer: return withSecond (first.toInt());
        case Types::Float:   return withSecond (first.toFloat());
        case Types::Double:  return withSecond (first.toDouble());
        default:             return TypedCalls::Result<R>::zero();
    }
}

} // namespace jit
} // namespace tamo

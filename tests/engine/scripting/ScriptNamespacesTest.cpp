// Console, Colours, ModuleIds, the Modulator object and the Engine queries,
// called by real scripts of a script processor in an engine at 44.1 kHz.

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <tuple>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/api/ScriptingApiColours.h"
#include "engine/scripting/api/ScriptingApiConsole.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/ScriptingApiModuleIds.h"
#include "engine/scripting/api/ScriptingApiModulator.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva
{
namespace
{

using namespace ScriptingApi;

/** Collects the texts that API methods report while it lives. */
struct ReportCatcher
{
    // The observer is one global setting, so two catchers can't collect side by side: the one made
    // last takes over, and the first to go switches reporting off for both. The destructor
    // detaches before it clears, so that no report can arrive after the clearing.
    ReportCatcher() { ScriptingObject::setReportObserver (&record); }
    ~ReportCatcher() { ScriptingObject::setReportObserver (nullptr); clear(); }

    // Returns a copy made under the lock, so a caller can go through the texts while another
    // thread reports.
    static juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (lock());
        return texts();
    }

    static void clear()
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().clear();
    }

private:
    // Static because the observer is given as a bare function address with no object attached. The
    // texts are therefore shared by all catchers.
    static void record (const juce::String& text)
    {
        const std::lock_guard<std::mutex> sl (lock());
        texts().add (text);
    }

    // The mutex and the list are made at first use and outlive every catcher, which is why the
    // texts have to be cleared explicitly between runs.
    static std::mutex& lock() { static std::mutex m; return m; }
    static juce::StringArray& texts() { static juce::StringArray t; return t; }
};

/** The test processor with the namespaces registered as the scripted MIDI
    processor registers them, plus "Modulator" for a modulator of the test's
    choice, and a current event the test sets. */
struct NamespaceScriptProcessor : public test::TestScriptProcessor
{
    NamespaceScriptProcessor (MainController* mc, Processor* synth, Processor* modulator)
        : TestScriptProcessor (mc, "Interface"), ownerSynth (synth), scriptModulator (modulator)
    {
    }

    void registerApiClasses() override
    {
        TestScriptProcessor::registerApiClasses();

        // The processor keeps a reference to the same Console that the script engine gets, so that
        // callConsole reaches this one. A further registration replaces it, and its benchmark
        // start with it.
        console = new Console (this);
        getScriptEngine()->addApiClass (console.get());
        getScriptEngine()->addApiClass (new Colours());
        getScriptEngine()->addApiClass (new ModuleIds (ownerSynth));
        getScriptEngine()->addApiClass (new Engine (this));

        // Without a modulator the name Modulator is not registered at all, as in the all-notes-off
        // test, which passes null.
        if (scriptModulator != nullptr)
            getScriptEngine()->addApiClass (new ModulatorApi (scriptModulator));
    }

    const OrvaEvent* getCurrentEventForScripting() const noexcept override { return currentEvent; }

    Processor* ownerSynth;
    Processor* scriptModulator;
    // Not owned: a test points it to an event of its own and must set it back to null before that
    // event goes.
    const OrvaEvent* currentEvent = nullptr;
    juce::ReferenceCountedObjectPtr<Console> console;
};

/** An engine prepared at 44.1 kHz and 120 bpm, before its first block
    (compilations run at once), with the processor in the root's MIDI chain. */
struct NamespaceFixture : public ::testing::Test
{
    NamespaceFixture()
    {
        controller.prepareToPlay (44100.0, 512);
        // The tempo the expected values rest on: at 120 bpm a quarter lasts 0.5 s, which is 22050
        // samples at 44.1 kHz.
        controller.setBpm (120.0);

        modulator = std::make_unique<test::TestStream> (&controller, "Stream", Modulation::GainMode);
        // With a raw value of 0 in gain mode the output is 1 - intensity, so the intensity can be
        // read off the modulator's output.
        modulator->value = 0.0f;
        modulator->prepareToPlay (44100.0, 512);

        processor = new NamespaceScriptProcessor (&controller, controller.getMainSynthChain(), modulator.get());
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);
    }

    // The modulator goes first, while the controller and the script processor still live. Scripts
    // may still hold a ModulatorApi for it then, which has to cope with a modulator that is gone,
    // as a test further down checks.
    ~NamespaceFixture() override { modulator = nullptr; }

    /** Compiles onInit (with an empty onControl); the failure text, empty on success. */
    juce::String run (const juce::String& onInit)
    {
        // Records and reports are emptied before the compilation, since the script's top-level
        // code already runs during it. What is found afterwards belongs to this run alone.
        processor->clearRecords();
        ReportCatcher::clear();
        auto r = processor->setScriptAndCompile (onInit + "\nfunction onControl(number, value)\n{\n}\n");
        return r.r.wasOk() ? juce::String() : r.r.getErrorMessage();
    }

    /** What Test.record got from the expression. */
    juce::var valueOf (const juce::String& expression)
    {
        // EXPECT does not stop the method, so a failed script goes on to the check of the records
        // below and ends there as "<no record>".
        const auto error = run ("Test.record(" + expression + ");");
        EXPECT_EQ (error, "") << expression;

        auto records = processor->getRecords();
        // Exactly one record counts. None or several give a text that no row expects, so the
        // comparison fails instead of taking the wrong value.
        return records.size() == 1 ? records.getReference (0).value : juce::var ("<no record>");
    }

    /** Calls a Console method through its table, as native callers do (the
        interpreter compiles every expression on Console to undefined). The
        arguments are a script's array literal. */
    juce::var callConsole (const juce::String& method, const juce::String& argumentList)
    {
        // a compilation makes a new Console: only arguments need one
        const auto args = argumentList.isEmpty() ? juce::var (juce::Array<juce::var>()) : valueOf ("[" + argumentList + "]");
        // Comes after the arguments were evaluated, so that only reports of the Console call
        // itself are left. With an empty argument list nothing is compiled, and consecutive calls
        // reach the same Console.
        ReportCatcher::clear();

        int slot = -1, count = -1;
        processor->console->getIndexAndNumArgsForFunction (method, slot, count);
        EXPECT_GE (slot, 0) << method;
        EXPECT_EQ (count, args.size()) << method;

        // The expectations above only note a failure and carry on; this keeps a negative slot or a
        // value without an array from being used below.
        if (slot < 0 || ! args.isArray())
            return "<no call>";

        // The pointer leads into the array held by args, which stays alive until the call has
        // returned.
        return processor->console->callWrapper (slot, args.getArray()->getRawDataPointer(), args.size());
    }

    /** A script expression, or "Console.method(arguments)" called through the table. */
    juce::var evaluate (const juce::String& expression)
    {
        // Only text that begins exactly with "Console." goes through the table; a leading blank is
        // enough to send it to the interpreter.
        if (expression.startsWith ("Console."))
        {
            const auto call = expression.fromFirstOccurrenceOf ("Console.", false, false);
            // "Console.assertEqual(1, 2)" is cut into the method "assertEqual" and the arguments
            // "1, 2", the closing bracket being dropped as the last character. The expression must
            // therefore end with that bracket.
            return callConsole (call.upToFirstOccurrenceOf ("(", false, false),
                                call.fromFirstOccurrenceOf ("(", false, false).dropLastCharacters (1));
        }

        return valueOf (expression);
    }

    // Declared first, so it is made before the controller and destroyed after it: reports from the
    // setup and the teardown of the engine are caught as well.
    ReportCatcher reports;
    test::SynthController controller;
    std::unique_ptr<test::TestStream> modulator;
    NamespaceScriptProcessor* processor = nullptr;
};

// Compares by what a script would see rather than by exact type: an int 2 equals a double 2.0, and
// a bool counts as 0 or 1.
bool sameValue (const juce::var& a, const juce::var& b)
{
    const bool numbers = (a.isInt() || a.isInt64() || a.isDouble() || a.isBool()) && (b.isInt() || b.isInt64() || b.isDouble() || b.isBool());

    if (numbers)
    {
        const double x = (double) a, y = (double) b;
        // The tolerance is relative above 1 and absolute below it: for 22050 it is about 2.2e-5,
        // for 0.5 it is 1e-9. The plain equality in front also accepts equal infinities, whose
        // difference would not be a number.
        return x == y || std::abs (x - y) <= 1e-9 * juce::jmax (1.0, std::abs (y));
    }

    // Undefined matches nothing but undefined. Without this, it would be compared by its text
    // further down.
    if (a.isUndefined() || b.isUndefined())
        return a.isUndefined() && b.isUndefined();

    // The text alone is not enough: the string "12" and the number 12 read the same but are
    // different results.
    return a.isString() == b.isString() && a.toString() == b.toString();
}

//==============================================================================
TEST_F (NamespaceFixture, QueriesConversionsColoursAndAssertionsFromAScript)
{
    // Worked rows: at 90 bpm a quarter is 60 / 90 s, or 29400 samples, and dividing by 44.1 gives
    // 666.67 ms. A tempo of 0 falls back to the host's 120 bpm, hence 22050 samples again. Tempo
    // indices 25 and -3 lie outside the range and give the 500 ms of index 5.
    struct Case
    {
        // doubleToString(1e300, 2) has 301 digits before the point, the point and two decimals,
        // 304 characters in all. The row for the device resolution packs two numbers into one:
        // 1024 * 10000 + 768 is 10240768, so both width and height are checked.
        const char* expression;
        // The row with 1000.0f / 6.0f expects a float. Near 166.67 neighbouring floats are about
        // 1.5e-5 apart, while sameValue allows some 1.7e-7, so the result has to be this very
        // float and not the more exact double.
        juce::var expected;
        const char* report; // the start of the one text it reports, or none
    };

    const juce::var undefined = juce::var::undefined();

    // The colour constants are positive 64-bit values, while withAlpha gives a signed 32-bit one:
    // opaque red is 4294901760 as a constant but -65536 from withAlpha, the same bits 0xFFFF0000.
    // An alpha of 0.5 becomes 0x7F, as 127.5 is cut to 127, and alphas outside 0 to 1 are limited
    // to that range.
    const Case cases[] = {
        // tempo and time at 120 bpm, 44.1 kHz
        { "Engine.getSamplesForQuarterBeats(1)", 22050, nullptr },
        { "Engine.getQuarterBeatsForSamples(44100)", 2, nullptr },
        { "Engine.getMilliSecondsForTempo(5)", 500, nullptr },
        { "Engine.getMilliSecondsForTempo(0)", 2000, nullptr },
        { "Engine.getMilliSecondsForTempo(25)", 500, nullptr },
        { "Engine.getMilliSecondsForTempo(-3)", 500, nullptr },
        { "Engine.getMilliSecondsForTempo(9)", 1000.0f / 6.0f, nullptr },
        { "Engine.getSamplesForQuarterBeatsWithTempo(1, 0)", 22050, nullptr },
        { "Engine.getSamplesForQuarterBeatsWithTempo(1, 60)", 44100, nullptr },
        { "Engine.getQuarterBeatsForSamplesWithTempo(44100, 240)", 4, nullptr },
        { "Engine.getMilliSecondsForQuarterBeats(2)", 1000, nullptr },
        { "Engine.getMilliSecondsForQuarterBeatsWithTempo(1, 90)", 29400.0 / 44.1, nullptr },
        { "Engine.getQuarterBeatsForMilliSeconds(250)", 0.5, nullptr },
        { "Engine.getQuarterBeatsForMilliSecondsWithTempo(1000, 60)", 1, nullptr },
        { "Engine.getSamplesForMilliSeconds(10)", 441, nullptr },
        { "Engine.getMilliSecondsForSamples(441)", 10, nullptr },
        { "Engine.getHostBpm()", 120, nullptr },
        { "Engine.getSampleRate()", 44100, nullptr },
        { "Engine.getControlRateDownsamplingFactor()", 8, nullptr },

        // units: the semitones of a ratio are the inverse of the ratio of semitones
        { "Engine.getSemitonesFromPitchRatio(2)", 12, nullptr },
        { "Engine.getSemitonesFromPitchRatio(0.5)", -12, nullptr },
        { "Engine.getSemitonesFromPitchRatio(Engine.getPitchRatioFromSemitones(-7))", -7, nullptr },
        { "Engine.getPitchRatioFromSemitones(12)", 2, nullptr },
        { "Engine.getGainFactorForDecibels(-100)", 0, nullptr },
        { "Engine.getGainFactorForDecibels(-6)", std::pow (10.0, -0.3), nullptr },
        { "Engine.getDecibelsForGainFactor(0)", -100, nullptr },
        { "Engine.getDecibelsForGainFactor(0.000001)", -100, nullptr },
        { "Engine.getDecibelsForGainFactor(0.5)", 20.0 * std::log10 (0.5), nullptr },
        { "Engine.getFrequencyForMidiNoteNumber(57)", 220, nullptr },

        // note names: every note from 0 to 127 has a name and is found by it
        { "Engine.getMidiNoteFromName(\"G8\")", 127, nullptr },
        { "Engine.getMidiNoteName(127)", "G8", nullptr },
        { "Engine.getMidiNoteFromName(\"C3\")", 60, nullptr },
        { "Engine.getMidiNoteFromName(\"C-2\")", 0, nullptr },
        { "Engine.getMidiNoteFromName(\"c3\")", -1, nullptr },
        { "Engine.getMidiNoteName(61)", "C#3", nullptr },
        { "Engine.getMidiNoteName(0)", "C-2", nullptr },
        { "Engine.getMidiNoteName(128)", "", nullptr },
        { "Engine.getMidiNoteName(-1)", "", nullptr },

        // numbers as text: fixed notation whatever the size
        { "Engine.doubleToString(1.23456, 2)", "1.23", nullptr },
        { "Engine.doubleToString(2.5, 0)", "2", nullptr },
        { "Engine.doubleToString(-0.5, -4)", "-0", nullptr },
        { "Engine.doubleToString(1e20, 1)", "100000000000000000000.0", nullptr },
        { "Engine.doubleToString(1e300, 2).length", 304, nullptr },

        // host and system
        { "Engine.getOS()", "WIN", nullptr },
        { "Engine.getDeviceType()", "Desktop", nullptr },
        { "Engine.getDeviceResolution()[2] * 10000 + Engine.getDeviceResolution()[3]", 1024 * 10000 + 768, nullptr },
        { "Engine.isPlugin()", false, nullptr },
        { "Engine.getName()", "Tessaro", nullptr },
        { "Engine.getVersion()", "1.0.0", nullptr },
        { "Engine.getPlayHead() == Engine.getPlayHead()", true, nullptr },

        // colours
        { "Colours.red", (juce::int64) 0xFFFF0000, nullptr },
        { "Colours.withAlpha(Colours.red, 0.5)", 0x7FFF0000, nullptr },
        { "Colours.withAlpha(Colours.red, 1.0)", -65536, nullptr },
        { "Colours.withAlpha(Colours.red, 2)", -65536, nullptr },
        { "Colours.withAlpha(Colours.red, 0)", 0x00FF0000, nullptr },
        { "Colours.withAlpha(Colours.red, -1)", 0x00FF0000, nullptr },
        { "Colours.withAlpha(Colours.blue, 1e39)", (int) 0xFF0000FF, nullptr },
        { "Colours.darkgrey", (juce::int64) 0xFF555555, nullptr },
        { "Colours.transparentWhite", (juce::int64) 0x00FFFFFF, nullptr },
        { "Colours.yellowgreen", (juce::int64) 0xFF9ACD32, nullptr },

        // assertions report their failure and return undefined; the script goes on
        { "Console.assertLegalNumber(1e39)", undefined, "Assertion failure: value is not a legal number. Value: " },
        { "Console.assertLegalNumber(1e-40)", undefined, "Assertion failure: value is not a legal number. Value: " },
        { "Console.assertLegalNumber(0)", undefined, nullptr },
        { "Console.assertLegalNumber(-0.0)", undefined, nullptr },
        { "Console.assertLegalNumber(3.4e38)", undefined, nullptr },
        { "Console.assertLegalNumber(\"12\")", undefined, "Assertion failure: value is not a number. Type: string Value: 12" },
        { "Console.assertTrue(0)", undefined, "Assertion failure: condition is false" },
        { "Console.assertTrue(\"\")", undefined, "Assertion failure: condition is false" },
        { "Console.assertTrue(false)", undefined, "Assertion failure: condition is false" },
        { "Console.assertTrue(1)", undefined, nullptr },
        { "Console.assertEqual(1, 2)", undefined, "Assertion failure: values are unequal" },
        { "Console.assertEqual(\"a\", \"a\")", undefined, nullptr },
        { "Console.assertIsDefined(undefined)", undefined, "Assertion failure: value is undefined" },
        { "Console.assertIsDefined(0)", undefined, nullptr },
        { "Console.assertIsObjectOrArray([1, 2])", undefined, nullptr },
        { "Console.assertIsObjectOrArray({})", undefined, nullptr },
        { "Console.assertIsObjectOrArray(\"x\")", undefined, "Assertion failure: value is not object or array. Type: string" },
        { "Console.assertIsObjectOrArray(3)", undefined, "Assertion failure: value is not object or array. Type: number" },
        { "Console.print(\"text\")", undefined, nullptr },

        // in a script an expression on Console compiles to nothing (the leading
        // blank keeps the row a script), so scripts with debugging calls run unchanged
        { " Console.assertTrue(0)", undefined, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto v = evaluate (c.expression);
        EXPECT_TRUE (sameValue (v, c.expected)) << c.expression << " gave " << v.toString() << ", not " << c.expected.toString();

        // Has to be read before the next row, because evaluating that one clears the texts.
        const auto texts = ReportCatcher::get();

        if (c.report == nullptr)
            EXPECT_TRUE (texts.isEmpty()) << c.expression << " reported " << texts.joinIntoString (" | ");
        else
        {
            // The count is checked as well as the start of the text, so an assertion that reports
            // twice fails here.
            EXPECT_EQ (texts.size(), 1) << c.expression;
            EXPECT_TRUE (texts.joinIntoString (" | ").startsWith (c.report)) << c.expression << " reported " << texts.joinIntoString (" | ");
        }
    }
}

TEST (ConsoleObject, ALegalNumberIsANormalFloat)
{
    struct Case
    {
        juce::var value;
        // Several things can be wrong with one value, so the failures are counted: the text "1e39"
        // is both not a number and beyond the float range.
        int numFailures;
    };

    // The limits are those of a float although the values are doubles: 1.0e39 lies above FLT_MAX,
    // about 3.4e38, and 1.0e-39 below FLT_MIN, about 1.2e-38. Large integers such as 2 to the
    // power of 40 are well inside.
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 1 },
        { std::numeric_limits<double>::infinity(), 1 },
        { -1.0e39, 1 },
        { 1.0e-39, 1 },                    // a float subnormal
        { (double) FLT_MIN, 0 },           // the smallest normal float
        { (double) FLT_MAX, 0 },
        { (juce::int64) 1 << 40, 0 },
        { true, 0 },
        { juce::var(), 1 },                // not a number, but it converts to a legal 0
        { juce::var ("1e39"), 2 },         // not a number, and too large as a float
    };

    for (const auto& c : cases)
        EXPECT_EQ (Console::getLegalNumberFailures (c.value).size(), c.numFailures) << c.value.toString();
}

TEST_F (NamespaceFixture, ConsoleClearRaisesTheRequestAndStartKeepsTheLaterTime)
{
    // The empty script is compiled for its side effect: it creates the Console that the calls
    // below need. ASSERT ends the test if that fails.
    ASSERT_EQ (run (""), "");
    EXPECT_FALSE (controller.isConsoleClearRequested());
    EXPECT_TRUE (callConsole ("clear", "").isUndefined());
    EXPECT_TRUE (controller.isConsoleClearRequested());
    // Taking the update consumes it, so a second try right after gives false until something new
    // is requested.
    EXPECT_TRUE (controller.consumeConsoleUpdate());
    EXPECT_FALSE (controller.consumeConsoleUpdate()) << "one update per request";

    EXPECT_TRUE (callConsole ("start", "").isUndefined());
    const double first = processor->console->getBenchmarkStart();
    EXPECT_GT (first, 0.0);

    // Puts a measurable distance between the two starts, so the later time can't be mistaken for
    // the first.
    juce::Thread::sleep (5);
    callConsole ("start", "");
    callConsole ("stop", "");
    callConsole ("breakInDebugger", "");
    // The second start has moved the time on, and neither stop nor breakInDebugger has put it
    // back.
    EXPECT_GT (processor->console->getBenchmarkStart(), first + 0.004);
    EXPECT_TRUE (processor->console->isInternalObject());
    EXPECT_TRUE (ReportCatcher::get().isEmpty());
}

TEST_F (NamespaceFixture, TempoOverrideAndMinimumSampleRate)
{
    std::atomic<double> globalTempo { -1.0 };
    // The controller gets the address of a local, so the override is taken away again at the end
    // of the test.
    controller.setTempoOverride (&globalTempo);

    // the stored setting is limited, the engine's tempo is not
    EXPECT_EQ (run ("Engine.setHostBpm(500); Test.record(Engine.getHostBpm()); Test.record(Engine.getSamplesForQuarterBeats(1));"), "");
    // One call gives two results: the shared setting is capped at 280, while the engine runs at
    // the full 500 bpm. A quarter then lasts 0.12 s, or 5292 samples.
    EXPECT_EQ (globalTempo.load(), 280.0);
    EXPECT_EQ (controller.getBpm(), 500.0);
    EXPECT_EQ (processor->getRecordedValues().joinIntoString (" "), "500.0 5292.0");

    // 0 gives the tempo back to the host
    EXPECT_EQ (run ("Engine.setHostBpm(0); Test.record(Engine.getHostBpm());"), "");
    // The value -1 in the shared setting stands for no override, and the tempo returns to the 120
    // bpm set by the fixture.
    EXPECT_EQ (globalTempo.load(), -1.0);
    EXPECT_EQ (processor->getRecordedValues().joinIntoString (" "), "120.0");

    // a tempo that is not a number is refused: it would reach every tempo listener
    EXPECT_EQ (run ("Engine.setHostBpm(1.0 / 0.0); Engine.setHostBpm(Math.sqrt(-1)); Test.record(Engine.getHostBpm());"), "");
    // Neither infinity nor a value that is not a number gets through: tempo and setting stay as
    // the previous run left them.
    EXPECT_EQ (processor->getRecordedValues().joinIntoString (" "), "120.0");
    EXPECT_EQ (globalTempo.load(), -1.0);

    // at 44.1 kHz a minimum of 1 changes nothing; 176.4 kHz asks for 4x
    EXPECT_EQ (run ("Test.record(Engine.setMinimumSampleRate(0)); Test.record(Engine.setMinimumSampleRate(176400));"), "");
    // The two calls give 0 for no change and 1 for a change. The new factor is 176400 / 44100 = 4.
    EXPECT_EQ (processor->getRecordedValues().joinIntoString (" "), "0 1");
    EXPECT_EQ (controller.getOversamplingFactor(), 4);

    controller.setTempoOverride (nullptr);
}

TEST_F (NamespaceFixture, UptimeAddsTheOffsetOfTheEventBeingHandled)
{
    // a few blocks on the message thread advance the uptime
    juce::AudioSampleBuffer b (2, 512);
    juce::MidiBuffer m;

    for (int i = 0; i < 4; ++i)
        controller.processBlock (b, m);

    // No block is rendered after this, so the uptime stands still and the scripts below can be
    // compared with it.
    const double uptime = controller.getUptime();
    ASSERT_GT (uptime, 0.0);

    EXPECT_EQ (run ("Test.record(Engine.getUptime());"), "");
    EXPECT_DOUBLE_EQ ((double) processor->getRecords()[0].value, uptime);

    OrvaEvent e (OrvaEvent::Type::NoteOn, 60, 100, 1);
    // 441 samples at 44.1 kHz are 0.01 s, the amount by which the second reading must exceed the
    // first.
    e.setTimeStamp (441);
    // Set before the script runs, since Engine.getUptime looks the event up during the call. The
    // event is a local, so the pointer is cleared at the end.
    processor->currentEvent = &e;

    EXPECT_EQ (run ("Test.record(Engine.getUptime());"), "");
    EXPECT_NEAR ((double) processor->getRecords()[0].value, uptime + 0.01, 1e-12);

    processor->currentEvent = nullptr;
}

TEST_F (NamespaceFixture, LatencyReachesTheAudioProcessor)
{
    EXPECT_EQ (run ("Engine.setLatencySamples(128); Test.record(Engine.getLatencySamples());"), "");
    // Called on the test's own thread, the latency is there at once, with none of the waiting that
    // a call from the audio thread needs.
    EXPECT_EQ (controller.getLatencySamples(), 128);
    EXPECT_EQ (processor->getRecordedValues().joinIntoString (" "), "128");
}

//==============================================================================
TEST_F (NamespaceFixture, ModulatorIntensityRampsOnTheModulatorsOutput)
{
    // raw values 0: the gain-mode output is 1 - intensity
    auto render = [this] (int n)
    {
        // The output starts at 1 and the modulator is applied to it, so what comes back is its
        // gain factor for each value.
        std::vector<float> values ((size_t) n, 0.0f), out ((size_t) n, 1.0f);
        modulator->setValueBuffer (values.data(), n);
        modulator->computeBlock (0, n);
        modulator->applyBlockValues (out.data(), 0, n);
        return out;
    };

    render (300); // settle at the full intensity
    // At the full intensity and a raw value of 0 the gain is 1 - 1 = 0. The ramp below needs this
    // as its starting point.
    ASSERT_FLOAT_EQ (render (1)[0], 0.0f);

    EXPECT_EQ (run ("Modulator.setIntensity(0.0);"), "");
    // The intensity reads as its new target immediately; only the output takes its time to get
    // there.
    EXPECT_EQ (modulator->getIntensity(), 0.0f);

    // 50 ms at the control rate of 5512.5 Hz: 275 equal steps up to 1
    const auto ramp = render (300);
    // The control rate is 44100 / 8 = 5512.5 Hz, and 0.05 s of it are 275.6 values, cut to 275
    // steps.
    const float step = 1.0f / 275.0f;

    // The first value is already one step up: index 0 gives 1 / 275, about 0.0036, and index 273
    // gives 274 / 275. ASSERT stops at the first deviation instead of listing up to 274 of them.
    for (int i = 0; i < 274; ++i)
        ASSERT_NEAR (ramp[(size_t) i], step * (float) (i + 1), 1e-4f) << i;

    // The last step lands on 1 itself rather than near it, and the output stays there for the rest
    // of the block.
    EXPECT_FLOAT_EQ (ramp[274], 1.0f);
    EXPECT_FLOAT_EQ (ramp[299], 1.0f);

    // the intensity is limited to the mode's range; a value that is not a number changes nothing
    EXPECT_EQ (run ("Modulator.setIntensity(7); Modulator.setIntensity(Math.sqrt(-1));"), "");
    // The 7 was limited to 1. The call after it, with a value that is not a number, left that 1
    // alone.
    EXPECT_EQ (modulator->getIntensity(), 1.0f);

    // with no smoothing steps the intensity applies at once
    modulator->getIntensitySmoother().reset (5512.5, 0.0, modulator->getIntensity());
    EXPECT_EQ (run ("Modulator.setIntensity(0.25);"), "");
    // The very first value is already 1 - 0.25, with no ramp before it.
    EXPECT_FLOAT_EQ (render (1)[0], 0.75f);

    EXPECT_EQ (run ("Modulator.setBypassed(true);"), "");
    EXPECT_TRUE (modulator->isBypassed());
    EXPECT_EQ (run ("Modulator.setBypassed(false);"), "");
    EXPECT_FALSE (modulator->isBypassed());
}

TEST (ModulatorObject, AModulatorThatIsGoneIsLeftAlone)
{
    test::TestController tc;
    auto m = std::make_unique<test::TestStream> (&tc, "m", Modulation::GainMode);
    juce::ReferenceCountedObjectPtr<ModulatorApi> api (new ModulatorApi (m.get()));
    // The modulator is destroyed while the api object lives on, which is the state the calls below
    // are made in.
    m = nullptr;

    // There is nothing left to compare afterwards: the check is that both calls return without
    // touching the destroyed modulator.
    api->setIntensity (0.5f);
    api->setBypassed (true);
    EXPECT_EQ (api->objectTypeId().toString(), "Modulator");
}

//==============================================================================
/** A factory type with a type list of the test's choice. */
struct ListedFactory : public FactoryType
{
    ListedFactory (Processor* owner, const juce::StringArray& names) : FactoryType (owner)
    {
        for (auto& n : names)
            types.add ({ n, n });
    }

    // Never makes anything: ModuleIds needs only the list of types, so null is enough here.
    Processor* createProcessor (int, const juce::String&) override { return nullptr; }
    const juce::Array<TypeEntry>& getTypeList() const override { return types; }

    // A member because getTypeList returns a reference, which has to stay valid after the call.
    juce::Array<TypeEntry> types;
};

TEST (ModuleIdsObject, OneConstantPerAllowedTypeOfTheSynthsChainsSortedByText)
{
    test::TestController tc;

    // a synth with two chains that share a type and a child that is no chain
    test::TestChain synth (&tc, "Synth");
    auto* a = new test::TestChain (&tc, "A", &synth);
    auto* b = new test::TestChain (&tc, "B", &synth);
    // Both lists have to be in place before ModuleIds is made below, since it reads them once, on
    // construction. Each factory is given the chain it belongs to as its owner.
    a->setFactoryType (new ListedFactory (a, { "Zeta", "alpha", "Shared" }));
    b->setFactoryType (new ListedFactory (b, { "Shared", "Beta" }));
    synth.getHandler()->add (a, nullptr);
    synth.getHandler()->add (new test::TestModule (&tc, "NotAChain"), nullptr);
    synth.getHandler()->add (b, nullptr);

    juce::ReferenceCountedObjectPtr<ModuleIds> ids (new ModuleIds (&synth));

    juce::Array<juce::Identifier> names;
    ids->collectConstantNames (names);
    // "Shared" appears once although both chains offer it, and the plain module adds nothing. The
    // order is by character code, in which capitals come before small letters, so "alpha" follows
    // "Zeta".
    EXPECT_EQ (names, juce::Array<juce::Identifier> ({ "Beta", "Shared", "Zeta", "alpha" }));

    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (ids->getConstantValue (i), juce::var (names[i].toString()));

    // taken once: a later module doesn't change it
    synth.getHandler()->add (new test::TestChain (&tc, "C", &synth), nullptr);
    // Chain C came after the constants were collected, so the count stays at 4. Scripts can rely
    // on an index keeping its meaning.
    EXPECT_EQ (ids->getNumConstants(), 4);

    // A null synth is allowed and gives an object without constants.
    juce::ReferenceCountedObjectPtr<ModuleIds> none (new ModuleIds (nullptr));
    EXPECT_EQ (none->getNumConstants(), 0);
}

TEST_F (NamespaceFixture, ModuleIdsOfTheRootContainerReachScripts)
{
    const auto types = ModuleIds::collectTypes (controller.getMainSynthChain());
    // Guards the two accesses below: an empty list would have no first entry, and its last index
    // would be -1.
    ASSERT_FALSE (types.isEmpty());

    // the script sees each type's identifier as its text
    EXPECT_TRUE (sameValue (valueOf ("ModuleIds." + types[0]), types[0]));
    // First and last entry stand for the rest, which checks both ends of the constant table
    // without compiling a script per type.
    EXPECT_TRUE (sameValue (valueOf ("ModuleIds." + types[types.size() - 1]), types[types.size() - 1]));
}

//==============================================================================
TEST (ColoursObject, EveryNamedColourIsTheWebColourOfItsNameExceptDarkGrey)
{
    juce::ReferenceCountedObjectPtr<Colours> colours (new Colours());

    juce::Array<juce::Identifier> names;
    colours->collectConstantNames (names);
    // ASSERT, because the fixed index 138 below is the last of 139 and the loop relies on the list
    // too.
    ASSERT_EQ (names.size(), 139);
    EXPECT_EQ (names[0].toString(), "transparentBlack");
    EXPECT_EQ (names[1].toString(), "transparentWhite");
    EXPECT_EQ (names[138].toString(), "yellowgreen");

    for (int i = 0; i < names.size(); ++i)
    {
        const auto name = names[i].toString();
        const auto value = colours->getConstantValue (i);
        // A 64-bit value keeps the colour positive: 0xFF9ACD32 would be negative as a signed
        // 32-bit int.
        ASSERT_TRUE (value.isInt64()) << name;

        EXPECT_FALSE (name.containsIgnoreCase ("gray")) << name;
        // Finding the name must lead back to its own index. A name listed twice would be found at
        // one place only and fail at the other.
        EXPECT_EQ (colours->findConstant (names[i]), i) << name << " is there once";

        // The two transparent entries at the front and darkgrey are left out of the comparison;
        // their table values are not tested against the web colours.
        if (i < 2 || name == "darkgrey")
            continue;

        // the framework's table of web colours, whose names take both spellings
        const auto web = juce::Colours::findColourForName (name, juce::Colours::transparentBlack);
        // A name unknown to the framework gives transparentBlack, which is 0, so it shows up as a
        // mismatch with any opaque colour.
        EXPECT_EQ ((juce::int64) value, (juce::int64) web.getARGB()) << name;
    }

    // Both are web colour names that this table does not have, and -1 is the answer for a name not
    // found.
    EXPECT_EQ (colours->findConstant ("ghostwhite"), -1);
    EXPECT_EQ (colours->findConstant ("rebeccapurple"), -1);
}

TEST_F (NamespaceFixture, AControllerInUseGivesThePositionOfItsFirstConnection)
{
    auto* a = new test::TestModule (&controller, "A");
    auto* b = new test::TestModule (&controller, "B");
    controller.getChain().getHandler()->add (a, nullptr);
    controller.getChain().getHandler()->add (b, nullptr);

    auto& handler = *controller.getMacroManager().getMidiControlAutomationHandler();

    // positions count slot by slot: controller 7's two connections are 0 and 1, controller 20's is 2
    for (auto [module, attribute, number] : { std::tuple<Processor*, int, int> { a, 0, 20 }, { a, 1, 7 }, { b, 0, 7 } })
    {
        // The two calls belong together in this order: the parameter is added first and waits as a
        // pending learn, then the next call gives it its controller number.
        handler.addMidiControlledParameter (module, attribute, { 0.0, 1.0 }, -1);
        handler.assignPendingLearnToController (number);
    }

    // The positions below only make sense with all three connections in place, so the test ends
    // here otherwise.
    ASSERT_EQ (handler.getNumActiveConnections(), 3);

    EXPECT_EQ (run ("Test.record(Engine.isControllerUsedByAutomation(20));"
                    "Test.record(Engine.isControllerUsedByAutomation(7));"
                    "Test.record(Engine.isControllerUsedByAutomation(5));"
                    "Test.record(Engine.isControllerUsedByAutomation(-1));"), "");
    // Controller 20 was connected first but has position 2, because positions follow the
    // controller numbers and not the order of adding. Controller 7 gives 0, the first of its two.
    // An unused number and an invalid one both give -1.
    EXPECT_EQ (processor->getRecordedValues().joinIntoString (" "), "2 0 -1 -1");
}

TEST (EngineObject, AllNotesOffReplacesTheNextBlocksEvents)
{
    test::TestController tc;
    tc.prepareToPlay (44100.0, 512);

    auto* p = new NamespaceScriptProcessor (&tc, tc.getMainSynthChain(), nullptr);
    tc.getChain().getMidiProcessorChain()->getHandler()->add (p, nullptr);
    // The call stands at the top level of the script, so it has been made by the time the
    // compilation returns and before the first block is rendered.
    ASSERT_TRUE (p->setScriptAndCompile ("Engine.allNotesOff();\nfunction onControl(number, value)\n{\n}\n").r.wasOk());

    juce::AudioSampleBuffer b (2, 512);
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    tc.processBlock (b, m);

    // the block's note gave way to one all-notes-off event at 0
    auto& blocks = tc.getChain().blocks;
    // blocks is a reference to the chain's own list, so the second block shows up in it later.
    // back() needs at least one entry, hence the ASSERT.
    ASSERT_FALSE (blocks.empty());
    ASSERT_EQ (blocks.back().numEvents, 1);
    EXPECT_TRUE (blocks.back().events[0].isAllNotesOff());
    EXPECT_EQ (blocks.back().events[0].getTimeStamp(), 0);

    // once: the next note passes
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    tc.processBlock (b, m);
    // The request was used up by the block before. The count of 1 also depends on that block
    // having left no note in m, which the test does not clear itself.
    ASSERT_EQ (blocks.back().numEvents, 1);
    EXPECT_TRUE (blocks.back().events[0].isNoteOn());
}

TEST (ScriptErrorReport, RefusalsAreFormedForTheObserverAndDroppedWithout)
{
    struct Handle : public ConstScriptingObject
    {
        // Has neither a processor nor constants; the instance name and the type name below are the
        // two parts that the message "Effect fx does not exist." is made of.
        Handle() : ConstScriptingObject (nullptr, 0) { instanceName = "fx"; }
        juce::Identifier objectTypeId() const override { return "Effect"; }
    };

    juce::ReferenceCountedObjectPtr<Handle> handle (new Handle());

    {
        // Lives in a block of its own, so that its destructor removes the observer before the last
        // two checks.
        ReportCatcher catcher;
        EXPECT_FALSE (handle->checkValidObject());
        noteCallOutsideCallback ("getModulator()", "onInit");
        // Both refusals are compared as whole texts and in the order of the calls. The second
        // comes from a free function that needs no object.
        EXPECT_EQ (ReportCatcher::get(), juce::StringArray ({ "Effect fx does not exist.", "Call of getModulator() outside of onInit callback" }));
    }

    // without an observer nothing is kept
    EXPECT_FALSE (handle->checkValidObject());
    // The refusal itself is the same without an observer; only its text goes nowhere.
    EXPECT_TRUE (ReportCatcher::get().isEmpty());
}

} // namespace
} // namespace orva

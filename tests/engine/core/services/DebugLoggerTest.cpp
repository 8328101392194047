/*
 * Checks the debug logger from three sides: the text of its records, the files it writes, and the
 * render path that feeds it. Records from any thread wait until writePendingRecords() puts them
 * into the current log file, so most tests start logging, provoke records, then compare the
 * flushed text behind the header. The fixture gives each test its own data folder and controller,
 * while the logging flag and the warning latch belong to the whole process and carry over between
 * tests. SpikeSynth and its voice supply faulty or slow audio through the real synth rendering.
 * The exact line ends and double spaces in the expected strings are part of the format under test.
 */
#include <gtest/gtest.h>

#include "tests/ScopedAppDataFolder.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "engine/core/services/DebugLogger.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "tests/engine/core/TestEngine.h"

#include "tests/AllocationCounter.h"

using namespace orva;
using orva::test::TestController;
using Failure = DebugLogger::FailureType;
using Location = DebugLogger::Location;

namespace {

/** Points the product's data folder at a fresh temporary folder for one test. */
class DebugLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The controller is made here rather than as an initialised member, when appData already
        // points the data folder at the temporary one.
        tc = std::make_unique<TestController>();
        tc->getChain().prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // Ends the controller, and its logger with it, while the temporary folder still stands;
        // the members are destroyed after TearDown.
        tc = nullptr;

    }

    DebugLogger& logger() { return tc->getDebugLogger(); }

    juce::File logsFolder() const { return platform::getAppDataFolder().getChildFile ("Logs"); }

    /** Flushes and returns what the current file holds after the header part. */
    juce::String flushAndReadBody()
    {
        // Records wait in memory until this call, so reading the file without it would miss what
        // the test has just logged.
        logger().writePendingRecords();
        const auto text = logger().getCurrentLogFile().loadFileAsString();
        const auto start = text.indexOf ("Sandboxed: ");
        // "Sandboxed: " opens the last line of the system section, so the first blank line after
        // it ends the header. The 4 skips the four characters of that blank line's "\r\n\r\n".
        // Without the marker the whole text comes back.
        return start < 0 ? text : text.substring (text.indexOf (start, "\r\n\r\n") + 4);
    }

    // Members are built in this order and destroyed in reverse: the folder must exist before base
    // reads it and must outlast the controller.
    test::ScopedAppDataFolder appData { "logger" };
    const juce::File base = appData.getFolder();
    std::unique_ptr<TestController> tc;
};

// Searches anywhere in the text, so a pattern bound to the start or end has to carry its own ^ or
// $. A dot does not match a line end, which keeps ".*" within one line of a record.
bool matches (const juce::String& text, const std::string& pattern)
{
    return std::regex_search (text.toStdString(), std::regex (pattern));
}

/** The body without its performance warnings: a busy machine may render
    slower than a section's budget, which is not what a test of the sample
    checks is about. */
juce::String withoutPerformanceWarnings (const juce::String& body)
{
    juce::String result;

    // Cuts the body into pieces that each begin at a "### " heading. Text before the first heading
    // is a piece of its own and is kept: "a### PerformanceWarning b### ClickLeft c" becomes "a###
    // ClickLeft c".
    for (int start = 0; start < body.length();)
    {
        // The search begins one character on, otherwise it would find the heading of the current
        // piece again and the loop would stand still.
        auto next = body.indexOf (start + 1, "### ");

        if (next < 0)
            next = body.length();

        if (! body.substring (start, next).startsWith ("### PerformanceWarning"))
            result += body.substring (start, next);

        start = next;
    }

    return result;
}

/** A voice of 1.0 on both channels whose first sample on the left is the
    synth's spike; it can take its time. */
class SpikeVoice : public ModulatorSynthVoice
{
public:
    using ModulatorSynthVoice::ModulatorSynthVoice;

    // Defined below SpikeSynth because it reads that class's fields.
    void calculateBlock (int startSample, int numSamples) override;
    void checkRelease() override {}
};

class SpikeSynth : public ModulatorSynth
{
public:
    explicit SpikeSynth (MainController* mc) : ModulatorSynth (mc, "Spike", 1)
    {
        addVoice (new SpikeVoice (this));
        addSound (new test::TestSound());
        finaliseModulationChains();
    }

    juce::Identifier getType() const override { return "SpikeSynth"; }
    juce::String getDescription() const override { return "spike"; }

    void prepareToPlay (double sr, int blockSize) override
    {
        ModulatorSynth::prepareToPlay (sr, blockSize);
        // Set again after each base prepare; this class adds no envelope of its own, and the voice
        // is meant to sound without one.
        setRequiresEnvelope (false);
    }

    /** Renders one block with a note-on at its start. */
    void renderNote()
    {
        // One note-on for note 60 at full velocity on channel 1. The rendered audio is thrown
        // away, because the tests look at what the logger recorded on the way.
        OrvaEventBuffer events;
        events.addEvent (OrvaEvent (OrvaEvent::Type::NoteOn, 60, 127, 1));
        juce::AudioSampleBuffer out (2, 512);
        out.clear();
        renderNextBlockWithModulators (out, events);
    }

    // Settings the voice reads on every block; tests change them between notes on the thread that
    // renders. With the default of 1.0 the spike equals the rest of the signal and is no spike at
    // all.
    float spike = 1.0f;
    int numSpikes = 1;
    // 0 is the left channel, 1 the right.
    int spikeChannel = 0;
    // Milliseconds the voice sleeps in each block; 0 skips the sleep and the clearing of pending
    // warnings.
    int sleepMs = 0;
};

void SpikeVoice::calculateBlock (int startSample, int numSamples)
{
    // The cast holds because SpikeVoice is created in the SpikeSynth constructor and nowhere else
    // here.
    auto* synth = static_cast<SpikeSynth*> (getOwnerSynth());

    // The fill comes first, as the spikes overwrite its first samples.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (c, startSample), 1.0f, numSamples);

    // The count is not limited to numSamples, so a test has to keep it below the block length; the
    // largest used is 4. One spike should be reported as a click, two or more as a burst.
    for (int i = 0; i < synth->numSpikes; ++i)
        voiceBuffer.setSample (synth->spikeChannel, startSample + i, synth->spike);

    if (synth->sleepMs > 0)
    {
        // A section that finished before this one (the note-on callback) may
        // have taken the one pending warning on a busy machine: let it go, so
        // the warning this sleep earns is not held back by it.
        for (int i = 0; i < (int) DebugLogger::Location::numLocations; ++i)
            if (i != (int) DebugLogger::Location::SynthVoiceRendering)
                DebugLogger::ScopedPerformanceWarning::skip ((DebugLogger::Location) i);

        // Sleeping inside the voice's own rendering charges the time to the section that measures
        // it.
        std::this_thread::sleep_for (std::chrono::milliseconds (synth->sleepMs));
    }
}

/** Points $HOME, and with it the desktop folder, at a temporary folder. */
class ScopedHome
{
public:
    // Create it before anything asks for the desktop folder, as the redirection lasts as long as
    // this object.
    ScopedHome() : folder (juce::File::createTempFile ("home"))
    {
        // getenv returns null for an unset variable, and a String must not be assigned from that
        // here, so previous then stays empty.
        if (const char* p = std::getenv ("HOME"))
            previous = p;

        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        // HOME is put back before the folder goes, so it does not point at a deleted folder in
        // between.
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    juce::String previous;
};

struct RecordingListener : DebugLogger::Listener
{
    // Keeps the states in order of arrival, so a test can tell a start (true) from the end that
    // follows it (false).
    void recordingStateChanged (bool isRecording) override { states.push_back (isRecording); }
    std::vector<bool> states;
};

} // namespace

//==============================================================================
TEST_F (DebugLoggerTest, FileStartsWithTheHeaderAndTheSpecification)
{
    logger().startLogging();
    const auto file = logger().getCurrentLogFile();
    EXPECT_EQ (file, logsFolder().getChildFile ("Debuglog.txt"));

    const auto text = file.loadFileAsString();
    const juce::String headerStart = "# Debug Log file\n\n\r\nProduct: **Quillory - Tessaro**  \r\n"
                                     "Version: **1.0.0**  \r\nTime created: **";
    // An assertion that ends the test, because the next step cuts the text at the length of this
    // very prefix.
    ASSERT_TRUE (text.startsWith (headerStart)) << text;

    // "%d.%B %Y - %H:%M:%S", then the end of the header and the system section.
    const auto afterTime = text.substring (headerStart.length());
    EXPECT_TRUE (matches (afterTime, "^\\d\\d\\.[A-Z][a-z]+ \\d{4} - \\d\\d:\\d\\d:\\d\\d\\*\\*  \r\n\r\n## System specification\n\n"
                                     "Device: \\*\\*"))
        << afterTime;

    // Steps over the varying time: the first cut drops all up to the opening asterisks, the second
    // keeps the closing ones. What remains shows that the header ends with exactly one blank line.
    EXPECT_EQ (DebugLogger::getHeader().fromFirstOccurrenceOf ("Time created: **", false, false)
                   .fromFirstOccurrenceOf ("**", true, false),
               "**  \r\n\r\n");
}

TEST_F (DebugLoggerTest, SystemSectionNeverCarriesTheLoginName)
{
    const auto spec = DebugLogger::getSystemSpecification();

    EXPECT_TRUE (spec.startsWith ("## System specification\n\nDevice: **"));
    EXPECT_TRUE (spec.contains ("\r\nUser name: **(not recorded)**  \r\nCPU vendor: **"));
    EXPECT_TRUE (matches (spec, "CPU cores: \\*\\*\\d+\\*\\*  \r\nCPU speed: \\*\\*\\d+\\*\\*  \r\nMemory size: \\*\\*\\d+\\*\\*  \r\n"
                                "Page size: \\*\\*\\d+\\*\\*  \r\nOS: \\*\\*.* 64bit\\*\\*  \r\n"));
    EXPECT_TRUE (spec.endsWith ("Host: **Standalone**  \r\nProcess bit architecture: **64 bit**  \r\nSandboxed: ** No**  \r\n\r\n"))
        << spec;

    const auto login = platform::getUserName();

    logger().startLogging();
    logger().logMessage ("text");
    const auto file = logger().getCurrentLogFile();
    logger().writePendingRecords();

    // A login of one or two letters could equal some other short value in the file, so the check
    // is left out for those.
    if (login.length() >= 3)
    {
        // Looks for the name between bold markers, the form in which values are written; a bare
        // search could hit the same letters inside a path or a longer word.
        EXPECT_FALSE (file.loadFileAsString().contains ("**" + login + "**"));
    }
}

TEST (DebugLoggerHost, HostLinesFollowTheWrapper)
{
    using F = DebugLogger::HostFormat;

    struct Case
    {
        F wrapper;
        const char* expected;
    };

    // Standalone and undefined ignore the host name and path they are given. VST3 names the host
    // without a format line, while the other three plugin formats put that line first.
    const Case cases[] = {
        { F::standalone, "Host: **Standalone**  \r\n" },
        { F::undefined, "Host: **Standalone**  \r\n" },
        { F::vst3, "Host: **Daw 1**  \r\nHost Path: **/opt/daw**  \r\n" },
        { F::vst, "Plugin Format: **VST**  \r\nHost: **Daw 1**  \r\nHost Path: **/opt/daw**  \r\n" },
        { F::audioUnit, "Plugin Format: **AU**  \r\nHost: **Daw 1**  \r\nHost Path: **/opt/daw**  \r\n" },
        { F::aax, "Plugin Format: **AAX**  \r\nHost: **Daw 1**  \r\nHost Path: **/opt/daw**  \r\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DebugLogger::getHostSpecification (c.wrapper, "Daw 1", "/opt/daw"), juce::String (c.expected))
            << (int) c.wrapper;
}

TEST_F (DebugLoggerTest, EachStartWritesAFreshNumberedFile)
{
    // The first file has no number and the second start yields (2), so numbering counts files
    // rather than restarts. Earlier files stay in place.
    logger().startLogging();
    logger().stopLogging();
    logger().startLogging();
    EXPECT_EQ (logger().getCurrentLogFile(), logsFolder().getChildFile ("Debuglog(2).txt"));
    EXPECT_TRUE (logger().getCurrentLogFile().loadFileAsString().startsWith ("# Debug Log file"));
    logger().stopLogging();
    logger().startLogging();
    EXPECT_EQ (logger().getCurrentLogFile(), logsFolder().getChildFile ("Debuglog(3).txt"));
    EXPECT_TRUE (logsFolder().getChildFile ("Debuglog.txt").existsAsFile());
}

//==============================================================================
TEST_F (DebugLoggerTest, SampleChecksRecordClicksAndBursts)
{
    struct Case
    {
        std::vector<float> data;
        bool left;
        bool expectedOk;
        const char* heading;
        const char* info;
    };

    // The number of samples beyond the limit decides the heading: one is a click, two are a burst
    // even with a quiet sample between them. The sign does not matter, and 32 still passes where
    // -33 fails. For 40 and -50 the record carries -50, with its sign.
    const Case cases[] = {
        { { 0.0f, 40.0f, 0.5f }, true, false, "ClickLeft", "40.000" },
        { { 0.0f, 40.0f, 0.5f }, false, false, "ClickRight", "40.000" },
        { { 40.0f, 0.0f, 40.0f }, true, false, "BurstLeft", "40.000" },
        { { 40.0f, -50.0f }, true, false, "BurstLeft", "-50.000" },
        { { -33.0f, 0.0f }, false, false, "ClickRight", "-33.000" },
        { { 32.0f, -32.0f, 1.0f }, true, true, nullptr, nullptr },
    };

    logger().startLogging();
    auto& chain = tc->getChain();

    for (const auto& c : cases)
    {
        const bool ok = logger().checkSampleData (&chain, Location::SynthRendering, c.left, c.data.data(), (int) c.data.size());
        EXPECT_EQ (ok, c.expectedOk);

        const auto body = flushAndReadBody();

        // An accepted block must leave no record. The file has no record to clear away then, so
        // the loop goes on without a new one.
        if (c.heading == nullptr)
        {
            EXPECT_FALSE (body.contains ("### ")) << body;
            continue;
        }

        // The whole record: heading, time line, location line, information, blank line, the writer's new line.
        const auto pattern = std::string ("### ") + c.heading + "\r\n- Time: \\*\\*\\d+\\.\\d\\d\\*\\*   / CallbackIndex: \\*\\*0\\*\\*  \r\n"
                             + "- Location: `Master Chain::SynthRendering`  \r\n- AdditionalInfo: \\*\\*" + c.info
                             + "\\*\\*  \r\n\r\n\r\n$";
        EXPECT_TRUE (matches (body, pattern)) << body;

        // The next case starts with a fresh file.
        logger().getCurrentLogFile().deleteFile();
        logger().startLogging();
    }
}

TEST_F (DebugLoggerTest, RecordTexts)
{
    DebugLogger::Failure f;
    f.failureType = (int) Failure::Assertion;
    f.time = 1.234;
    f.callbackIndex = 7;
    f.location = (int) Location::SampleStart;
    f.id = "voice";
    // A number from 0 up is put before the name as "#3: "; the -1 used below leaves it out.
    EXPECT_EQ (f.getTextForLogFile (3), "### #3: Assertion\r\n- Time: **1.23**   / CallbackIndex: **7**  \r\n"
                                        "- Location: `voice::SampleStart`  \r\n\r\n");

    DebugLogger::Failure ok;
    // A default-made failure stands for no error and has a text of its own, without time or
    // location.
    EXPECT_EQ (ok.getTextForLogFile (-1), "All OK");

    DebugLogger::PerformanceWarning w;
    w.voiceAmount = 4;
    w.limit = 0.15f;
    w.average = 12.345f;
    w.peak = 33.33f;
    w.processorId = "Sine";
    w.location = (int) Location::SynthRendering;
    // The limit is a fraction and is multiplied for display, 0.15 becoming 15.0%, while average
    // and peak are percentages already: 12.345 is rounded to 12.35%.
    EXPECT_EQ (w.getTextForLogFile (-1), "### PerformanceWarning\r\n- Time: **0.00**   / CallbackIndex: **0**  \r\n"
                                         "- Location: `Sine::SynthRendering`  \r\n- Voice Amount: **4**  \r\n"
                                         "- Limit: `15.0%` Avg: `12.35%`, Peak: `33.3%`  ");

    DebugLogger::Event e;
    e.callbackIndex = 2;
    e.event = OrvaEvent (OrvaEvent::Type::NoteOn, 61, 100, 1);
    e.event.setTimeStamp (16);
    // Notes are written by name, with 60 as C3 and so 61 as C#3; the controller below keeps its
    // plain number 7.
    EXPECT_EQ (e.getTextForLogFile (-1), "**NoteOn** CI: `2` ID: `0` TS: `16` V1: `C#3`, V2: `100`, Ch: `1`  ");

    // Assigning a new event replaces the time stamp of 16 too, hence TS 0 in the next text.
    e.event = OrvaEvent (OrvaEvent::Type::Controller, 7, 127, 2);
    EXPECT_EQ (e.getTextForLogFile (-1), "**Controller** CI: `2` ID: `0` TS: `0` V1: `7`, V2: `127`, Ch: `2`  ");

    // 15 is the count entry at the end of the list and still has a name; 16 is the first value
    // outside it.
    EXPECT_EQ (DebugLogger::getFailureName (15), "numFailureTypes");
    EXPECT_EQ (DebugLogger::getFailureName (16), "Unknown failure");
    EXPECT_EQ (DebugLogger::getLocationName (37), "SamplePreloadThread");
    EXPECT_EQ (DebugLogger::getLocationName (-1), "Unknown Location");
    EXPECT_EQ (DebugLogger::getLocationBudget ((int) Location::MainRenderCallback), 0.7);
    // A budget of 0 means that the location has none, and a section there raises no warning
    // however long it takes.
    EXPECT_EQ (DebugLogger::getLocationBudget ((int) Location::SampleLoaderReadOperation), 0.0);
}

//==============================================================================
TEST_F (DebugLoggerTest, RenderEntryRecordsSettingsAndEventsButNoAftertouch)
{
    // Prepared before logging starts; the first logged callback still reports rate and block size
    // as changes.
    tc->prepareToPlay (44100.0, 512);
    logger().startLogging();

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 50), 8);
    tc->processBlock (buffer, midi);

    midi.addEvent (juce::MidiMessage::controllerEvent (3, 20, 64), 0);
    tc->processBlock (buffer, midi);

    const auto body = flushAndReadBody();

    // Events come first, then the audio-setting changes of the first callback only.
    const auto noteOn = body.indexOf ("**NoteOn** CI: `1` ID: `");
    const auto controller = body.indexOf ("**Controller** CI: `2` ID: `");
    const auto rate = body.indexOf ("### SampleRateChange\r\n");
    const auto size = body.indexOf ("### BufferSizeChange\r\n");

    // Checked against 0 first: a text not found gives -1, and each later comparison then demands a
    // position behind the one before, so all four must exist.
    EXPECT_GE (noteOn, 0);
    EXPECT_GT (controller, noteOn);
    EXPECT_GT (rate, controller);
    EXPECT_GT (size, rate);
    EXPECT_TRUE (body.contains ("` TS: `0` V1: `C3`, V2: `100`, Ch: `1`  \r\n")) << body;
    EXPECT_FALSE (body.contains ("Aftertouch"));
    // An old value of -1 means that no callback had set one yet.
    EXPECT_TRUE (body.contains ("CallbackIndex: **1**  \r\n- Old: **-1**  \r\n- New: **44100**  \r\n\r\n"));
    EXPECT_TRUE (body.contains ("CallbackIndex: **1**  \r\n- Old: **-1**  \r\n- New: **512**  \r\n\r\n"));
    // The second callback runs with the same settings and must add no further record; searching
    // from one character on skips the one already found.
    EXPECT_EQ (body.indexOf (rate + 1, "### SampleRateChange"), -1);
    EXPECT_EQ (body.indexOf (size + 1, "### BufferSizeChange"), -1);
}

TEST_F (DebugLoggerTest, AudioLockHeldByTheMessageThreadIsAPriorityInversionWithItsTrace)
{
    tc->prepareToPlay (44100.0, 512);
    logger().startLogging();

    {
        const juce::ScopedLock sl (tc->getLock()); // the message thread leaves its trace here

        std::thread audio ([this]
        {
            juce::AudioSampleBuffer buffer (2, 512);
            juce::MidiBuffer midi;
            tc->processBlock (buffer, midi);
        });
        // Joined while the lock is still held, so that the callback is sure to meet it. This also
        // requires processBlock to return without waiting for the lock to be released, or the test
        // would hang.
        audio.join();
    }

    const auto body = flushAndReadBody();
    EXPECT_TRUE (body.contains ("### PriorityInversion\r\n")) << body;
    // The location stands without an "id::" before it, as this failure belongs to no processor.
    // The trace follows in its own fenced block.
    EXPECT_TRUE (body.contains ("- Location: `MainRenderCallback`  \r\n\r\n\r\n#### Stack back trace\r\n\r\n```\r\n")) << body;
}

TEST_F (DebugLoggerTest, NothingIsRecordedWhileOffExceptTextWrittenAfterTheNextStart)
{
    auto& chain = tc->getChain();
    const float loud[] = { 50.0f };

    logger().logMessage ("before start");
    // 50 is far beyond the limit, yet the answer is true: with logging off the samples are not
    // examined.
    EXPECT_TRUE (logger().checkSampleData (&chain, Location::SynthRendering, true, loud, 1));
    logger().logFailure (&chain, Location::SynthRendering, false, 1.0);
    logger().logParameterChange ("Knob", 1.0);
    logger().checkAudioCallbackProperties (44100.0, 512);

    logger().startLogging();
    const auto body = flushAndReadBody();
    // The comparison is exact, so any record from the other four calls would show. Plain text
    // alone is kept until a file is open.
    EXPECT_EQ (body, "before start(CI: `0`)  \r\n");
}

TEST_F (DebugLoggerTest, OneParameterRecordPerComponentAndFlushWithItsLatestValue)
{
    logger().startLogging();

    for (int i = 0; i < 10; ++i)
        logger().logParameterChange ("Knob", i);

    logger().logParameterChange ("Button", true);
    logger().setWarningLevel (0);

    const auto body = flushAndReadBody();
    // The level's text comes first although it was set last: text records are written ahead of
    // parameter changes. The ten Knob values collapse into the last one, 9, and true is stored as
    // 1.
    EXPECT_EQ (body, "New Warning level selected: 0(CI: `0`)  \r\n"
                     "**Parameter Change** ID: `Knob` value: `9`  CI: `0`  \r\n"
                     "**Parameter Change** ID: `Button` value: `1`  CI: `0`  \r\n");
    EXPECT_EQ (logger().getWarningLevel(), 0);
}

TEST_F (DebugLoggerTest, OverBudgetSectionRaisesOneWarning)
{
    // The warning latch is shared by the process: a quick section of every location clears it.
    for (int i = 0; i < (int) Location::numLocations; ++i)
        DebugLogger::ScopedPerformanceWarning clear ((Location) i, &tc->getChain());

    logger().startLogging();
    logger().setWarningLevel (0); // budget x 3
    logger().writePendingRecords(); // the level's text record
    logger().getCurrentLogFile().deleteFile();
    // Changing the level has logged a line of text. It is flushed into the old file and a new file
    // begun, so that the warning is the first thing in the body.
    logger().startLogging();

    {
        // 512 samples at 44.1 kHz last 11.6 ms; the budget is 2 % of that, x 3.
        DebugLogger::ScopedPerformanceWarning outer (Location::SampleStart, &tc->getChain());
        // 5 ms are about 43% of the 11.6 ms block, well over the limit of 6%, which is some 0.7
        // ms.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // A fast section of a location without a budget never warns.
    {
        DebugLogger::ScopedPerformanceWarning quick (Location::SampleLoaderReadOperation, &tc->getChain());
    }

    const auto body = flushAndReadBody();
    EXPECT_TRUE (matches (body, "^### PerformanceWarning\r\n- Time: .*\r\n- Location: `Master Chain::SampleStart`  \r\n"
                                "- Voice Amount: \\*\\*0\\*\\*  \r\n- Limit: `6\\.0%` Avg: `\\d+\\.\\d\\d%`, Peak: `\\d+\\.\\d%`  \r\n"))
        << body;
    // Starts at 1 to pass over the heading at 0; a second warning anywhere behind it would fail
    // the test.
    EXPECT_EQ (body.indexOf (1, "### PerformanceWarning"), -1);
    EXPECT_EQ (logger().getErrorCount(), 1);
    EXPECT_EQ (logger().getErrorSummary(), "# Errors: 1, Last Error Type: PerformanceWarning");
}

TEST_F (DebugLoggerTest, RenderChecksRunWhileAnyLoggerOfTheProcessLogs)
{
    // The render path skips its checks on one process-wide flag: it must
    // stay raised while any logger logs, whatever the others do.
    auto other = std::make_unique<TestController>();
    auto& second = other->getDebugLogger();

    EXPECT_FALSE (DebugLogger::anyLogging());
    logger().startLogging();
    // Starting twice must count once, as must the two stops of the second logger below. A flag
    // that counted calls would drop too early or stay raised after the single stop.
    logger().startLogging();
    second.startLogging();
    second.stopLogging();
    second.stopLogging();
    EXPECT_TRUE (DebugLogger::anyLogging());

    logger().stopLogging();
    EXPECT_FALSE (DebugLogger::anyLogging());

    second.startLogging();
    // The destructor has to take back this logger's share of the flag, since nobody calls
    // stopLogging() for it.
    other = nullptr; // destroyed while logging
    EXPECT_FALSE (DebugLogger::anyLogging());
}

TEST_F (DebugLoggerTest, After200ErrorsNothingMoreIsRecordedUntilARestart)
{
    struct CountingListener : DebugLogger::Listener
    {
        void logStarted() override { ++started; }
        void errorsWritten() override { ++written; }
        int started = 0, written = 0;
    } listener;

    logger().addListener (&listener);
    // Registered twice on purpose: the counts below show that each event still reaches it once.
    logger().addListener (&listener);
    logger().startLogging();
    auto& chain = tc->getChain();

    for (int i = 0; i < DebugLogger::maxErrors; ++i)
        logger().logFailure (&chain, Location::SampleStart, false, 0.0);

    logger().writePendingRecords();
    EXPECT_EQ (listener.written, 1);
    // Writing the record that reaches the maximum switches logging off, and the listener hears of
    // it once.
    EXPECT_FALSE (logger().isLogging());

    // Comes after the switch-off, so neither the error count nor the listener's count may move.
    logger().logFailure (&chain, Location::SampleStart, false, 0.0);
    logger().writePendingRecords();
    EXPECT_EQ (logger().getErrorCount(), DebugLogger::maxErrors);
    EXPECT_EQ (listener.written, 1);

    logger().startLogging();
    EXPECT_TRUE (logger().isLogging());
    EXPECT_EQ (listener.started, 2);
    EXPECT_EQ (logger().getCurrentLogFile().getFileName(), "Debuglog(2).txt");
    // The listener is local to this test while the logger lives until TearDown, so it must be
    // taken off before it goes out of scope.
    logger().removeListener (&listener);
}

TEST_F (DebugLoggerTest, RecordingAllocatesNothing)
{
    tc->prepareToPlay (44100.0, 512);
    logger().startLogging();

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    auto& chain = tc->getChain();
    float loud[64] {};
    loud[3] = 100.0f;
    // Built before counting begins, so that making the string is not charged to the logger.
    const juce::String id ("voice");

    tc->processBlock (buffer, midi); // first block: the setting changes
    // Started outside the counted part; what is measured is feeding the recording, not setting it
    // up.
    logger().startRecording();

    {
        ScopedAllocationCounter counter;

        for (int i = 0; i < 20; ++i)
        {
            // Adding the event is the test's own work and may allocate, so counting pauses around
            // it.
            countAllocations = false;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            countAllocations = true;

            tc->processBlock (buffer, midi);
            logger().checkSampleData (&chain, Location::SynthRendering, true, loud, 64, id);
            logger().logFailure (&chain, Location::SampleStart, false, 2.0);
            logger().logParameterChange (id, i);
            // The rate differs in every round, 48000, 48001 and so on, so each call takes the path
            // that records a change.
            logger().checkAudioCallbackProperties (48000.0 + i, 256);

            // Its destructor runs at the end of each round, still inside the counted part, so
            // ending a timed section is covered as well.
            DebugLogger::ScopedPerformanceWarning section (Location::SampleStart, &chain);
        }

        // Off before the check, because the test framework may allocate while it compares and
        // reports.
        countAllocations = false;
        EXPECT_EQ (counter.get(), 0);
    }

    // Proves that the calls above really recorded something; a logger that was off would pass the
    // allocation check for nothing.
    EXPECT_TRUE (flushAndReadBody().contains ("### ClickLeft"));
}

TEST_F (DebugLoggerTest, SynthRenderingIsCheckedForClicksAndBursts)
{
    SpikeSynth synth (tc.get());
    synth.prepareToPlay (44100.0, 512);

    // While logging is off nothing is checked.
    synth.spike = 40.0f;
    synth.renderNote();
    logger().startLogging();

    struct Case
    {
        float spike;
        int numSpikes, channel;
        const char* expected; // the failure and the start of its additional information
    };

    // The voice's gain is not exactly 1, so only the sign and size of the value are checked.
    const Case cases[] = {
        { 40.0f, 1, 0, "ClickLeft\r\n- Time: .*\r\n- Location: `Spike::SynthRendering`  \r\n- AdditionalInfo: \\*\\*[34]\\d\\.\\d{3}\\*\\*" },
        { -50.0f, 1, 1, "ClickRight\r\n- Time: .*\r\n- Location: `Spike::SynthRendering`  \r\n- AdditionalInfo: \\*\\*-[45]\\d\\.\\d{3}\\*\\*" },
        { 40.0f, 2, 0, "BurstLeft\r\n- Time: .*\r\n- Location: `Spike::SynthRendering`  \r\n- AdditionalInfo: \\*\\*[34]\\d\\.\\d{3}\\*\\*" },
        { 30.0f, 4, 1, nullptr },
    };

    for (const auto& c : cases)
    {
        synth.spike = c.spike;
        synth.numSpikes = c.numSpikes;
        synth.spikeChannel = c.channel;
        synth.renderNote();
        const auto body = withoutPerformanceWarnings (flushAndReadBody());
        // The last case, four samples of 30, stays below the limit: however many there are, no
        // heading may appear.
        EXPECT_TRUE (c.expected != nullptr ? matches (body, std::string ("^### ") + c.expected) : ! body.contains ("### "))
            << c.spike << "\n" << body;
        logger().getCurrentLogFile().deleteFile();
        logger().startLogging();
    }
}

TEST_F (DebugLoggerTest, SlowVoiceRenderingRaisesOneWarningAtItsSection)
{
    // Clears a warning that an earlier test may have left pending in the latch, which would hold
    // back the one expected here.
    for (int i = 0; i < (int) Location::numLocations; ++i)
        DebugLogger::ScopedPerformanceWarning clear ((Location) i, &tc->getChain());

    SpikeSynth synth (tc.get());
    synth.prepareToPlay (44100.0, 512);
    logger().startLogging();

    // 20 ms against a budget of 20 % of 11.6 ms: the innermost timed section
    // warns; the sections around it stay quiet.
    synth.sleepMs = 20;
    synth.renderNote();

    // A busy machine may also slow a section that does not enclose the voice
    // (the note-on callback); only the voice section and those around it count.
    const auto body = flushAndReadBody();
    // The match iterator refers to this string and to the regex below without copying them, so
    // both need names that outlive the loop.
    const std::string text = body.toStdString();
    const std::regex warning ("### PerformanceWarning\r\n- Time: .*\r\n- Location: `Spike::(\\w+)`  \r\n");
    int voiceWarnings = 0;

    for (auto it = std::sregex_iterator (text.begin(), text.end(), warning); it != std::sregex_iterator(); ++it)
    {
        const auto location = (*it)[1].str();
        voiceWarnings += location == "SynthVoiceRendering" ? 1 : 0;
        // The voice's sleep also lies within these enclosing sections and exceeds their budgets or
        // adds to their time; one slow voice must still not be reported again at each level.
        for (const auto* around : { "SynthRendering", "SynthChainRendering", "MainRenderCallback" })
            EXPECT_NE (location, around) << body;
    }

    EXPECT_EQ (voiceWarnings, 1) << body;
}

TEST_F (DebugLoggerTest, OneSecondDumpIsWrittenToTheDesktop)
{
    ScopedHome home;
    tc->prepareToPlay (44100.0, 512);
    RecordingListener listener;
    logger().addListener (&listener);

    logger().startRecording();
    EXPECT_TRUE (logger().isRecording());
    EXPECT_EQ (listener.states, std::vector<bool> { true });

    // The render entry feeds it: 86 blocks of 512 are just short of a second.
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < 86; ++i)
        tc->processBlock (buffer, midi);

    EXPECT_TRUE (logger().isRecording());

    // The rest of the second: a ramp on the left, its negative on the right.
    juce::AudioSampleBuffer ramp (2, 512);

    for (int i = 0; i < 512; ++i)
    {
        ramp.setSample (0, i, (float) i / 512.0f);
        ramp.setSample (1, i, -(float) i / 512.0f);
    }

    // 86 blocks give 44032 samples, 68 short of a second at 44.1 kHz. The recording therefore
    // takes the first 68 samples of the ramp and ends, leaving the other 444 unused.
    logger().recordAudio (ramp, 512);
    EXPECT_FALSE (logger().isRecording());

    // The end is reported after the call that filled the buffer, so the test waits for the second
    // state before it opens the file.
    ASSERT_TRUE (orva::test::AudioDriver::waitFor ([&] { return listener.states.size() == 2; }));
    EXPECT_FALSE (listener.states[1]);

    const auto file = DebugLogger::getRecordDumpFile();
    EXPECT_EQ (file.getFileName(), "ORVA_One_Second_Dump.wav");
    EXPECT_TRUE (file.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence release(); the true lets the format delete the
    // stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, 44100);

    juce::AudioSampleBuffer read (2, 44100);
    reader->read (&read, 0, 44100, 0, true, true);
    const int rampStart = 86 * 512;

    // The render entry got no notes, so its blocks must be silent up to the start of the ramp.
    EXPECT_EQ (read.getMagnitude (0, 0, rampStart), 0.0f);
    // The last sample is number 67 of the ramp, 67 / 512 or about 0.131. The tolerance leaves room
    // for rounding to 24 bits.
    EXPECT_NEAR (read.getSample (0, 44099), (float) (44099 - rampStart) / 512.0f, 1.0e-5f);
    EXPECT_NEAR (read.getSample (1, 44099), -(float) (44099 - rampStart) / 512.0f, 1.0e-5f);

    // A new recording starts from scratch.
    logger().startRecording();
    EXPECT_TRUE (logger().isRecording());
    // The new recording is still running, so the listener has to go before this test's scope ends.
    logger().removeListener (&listener);
}

TEST_F (DebugLoggerTest, ManyThreadsRecordAtOnce)
{
    logger().startLogging();
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([this, t]
        {
            // Each thread logs 50 messages with its own number in them, 200 in all, with no lock
            // on the test's side.
            for (int i = 0; i < 50; ++i)
                logger().logMessage ("thread " + juce::String (t) + " message " + juce::String (i));
        });

    for (auto& t : threads)
        t.join();

    const auto body = flushAndReadBody();
    int lines = 0;

    // Counts whole lines by their beginning, so two messages run together into one line would make
    // the sum fall short of 200.
    for (auto& line : juce::StringArray::fromLines (body))
        lines += line.startsWith ("thread ") ? 1 : 0;

    EXPECT_EQ (lines, 200);
    EXPECT_TRUE (body.contains ("thread 3 message 49(CI: `0`)"));
    // A full store would drop records and count them here; all 200 have to find room.
    EXPECT_EQ (logger().getNumDroppedRecords(), 0);
}

/*
 * Collects diagnostic records from the running engine and writes them as Markdown text to a log
 * file. Calls such as logFailure or logEvents fill a Record and push it to a queue. A timer
 * empties that queue, turns the records into Message objects, groups them by kind and appends the
 * batch to the file in one write. Apart from logMessage, the logging and checking calls do nothing
 * until startLogging has raised the logging flag. ScopedPerformanceWarning times a stretch of code
 * against the duration of an audio block and feeds the same queue. A separate path captures one
 * second of audio in a buffer, which a second timer saves as a WAV file.
 */
#include "engine/core/services/DebugLogger.h"

#include <map>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/threads/EngineServices.h"
#include "platform/PlatformServices.h"

namespace orva {

namespace {
const char* const companyName = "Quillory";
const char* const productName = "Tessaro";
const char* const productVersion = "1.0.0";

const char* const lineEnd = "\r\n";

// Written in place of the login name, which the log never carries.
const char* const userNamePlaceholder = "(not recorded)";

// Sizes the statistics arrays below, so a location has to be range-checked before it is used as an
// index, as finish() does.
constexpr int numLocations = (int) DebugLogger::Location::numLocations;

// Timing statistics of performance warnings, shared by every engine of the
// process. Zero-initialised before any code runs.
struct TimingStatistics
{
    // Sums since the process started. startLogging leaves them alone, so averages in a new log
    // include measurements made during earlier ones.
    std::atomic<double> totalMs[numLocations];
    std::atomic<int> count[numLocations];
};

TimingStatistics timingStatistics;

// Adds through a compare-and-swap loop. A failed exchange loads the present value into current, so
// the next attempt adds to what another thread has just stored and no amount is lost. The weak
// form may also fail without cause, which the loop absorbs.
void addTo (std::atomic<double>& target, double amount) noexcept
{
    auto current = target.load();

    while (! target.compare_exchange_weak (current, current + amount))
    {
    }
}

// Rounds to the nearest whole number, so 44100.0 prints as "44100" and the unset marker -1.0 as
// "-1".
juce::String withoutDecimals (double v)
{
    return juce::String ((juce::int64) std::llround (v));
}

// The two spaces before the line end are a Markdown hard break; without them the items would run
// together in one paragraph when rendered.
juce::String item (const juce::String& label, const juce::String& value)
{
    return label + "**" + value + "**  " + lineEnd;
}
} // namespace

//==============================================================================
// Records of every thread in the order they were made; pushing never allocates.
class DebugLogger::RecordQueue : public LockFreeQueue<Record, QueueProducers::manyInOrder>
{
public:
    using LockFreeQueue::LockFreeQueue;
};

//==============================================================================
DebugLogger::Message::Message (int ci, double t, const juce::String& i, const juce::String& pid, int loc)
    : callbackIndex (ci), time (t), id (i), processorId (pid), location (loc)
{
}

// The base class has no text of its own. The index argument matters to Failure alone; the other
// overrides here ignore it.
juce::String DebugLogger::Message::getTextForLogFile (int) const
{
    return {};
}

juce::String DebugLogger::Message::getTimeLine() const
{
    // The time is in seconds since startLogging, cut to two decimals.
    return "- Time: **" + juce::String (time, 2) + "**  " + " / " + "CallbackIndex: **" + juce::String (callbackIndex)
           + "**  " + lineEnd;
}

juce::String DebugLogger::Message::getLocationLine() const
{
    // Joins the parts that are present with "::". A processor id "A" and an id "B" at location 10
    // give `A::B::SampleRendering`, while two empty ids leave just the location name.
    juce::String s = "- Location: `";

    if (processorId.isNotEmpty())
        s << processorId << "::";

    if (id.isNotEmpty())
        s << id << "::";

    return s + getLocationName (location) + "`  " + lineEnd;
}

juce::String DebugLogger::StringMessage::getTextForLogFile (int) const
{
    return text + "(CI: `" + juce::String (callbackIndex) + "`)  ";
}

juce::String DebugLogger::Event::getTextForLogFile (int) const
{
    // For note events the number is shown as a name with sharps, counting middle C as octave 3: 60
    // becomes "C3" and 61 "C#3". Other events show the plain number.
    const auto firstValue = event.isNoteOnOrOff()
                                ? juce::MidiMessage::getMidiNoteName (event.getNoteNumber(), true, true, 3)
                                : juce::String (event.getNoteNumber());

    return "**" + event.getTypeAsString() + "** CI: `" + juce::String (callbackIndex) + "` ID: `"
           + juce::String (event.getEventId()) + "` TS: `" + juce::String (event.getTimeStamp()) + "` " + "V1: `"
           + firstValue + "`, V2: `" + juce::String (event.getVelocity()) + "`, Ch: `" + juce::String (event.getChannel())
           + "`  ";
}

juce::String DebugLogger::AudioSettingChange::getTextForLogFile (int) const
{
    auto s = "### " + getFailureName (kind) + lineEnd + getTimeLine();

    // kind holds a FailureType as an int. After a start the first change prints "Old: -1", because
    // startLogging resets the remembered values to -1.
    if (kind == (int) FailureType::SampleRateChange || kind == (int) FailureType::BufferSizeChange)
        s << "- Old: **" << withoutDecimals (oldValue) << "**  " << lineEnd << "- New: **" << withoutDecimals (newValue)
          << "**  " << lineEnd << lineEnd;

    return s;
}

juce::String DebugLogger::PerformanceWarning::getTextForLogFile (int) const
{
    // The limit is a fraction of the block duration and is scaled here, so 0.3 prints as "30.0%".
    // Average and peak already arrive as percentages and must not be scaled again.
    return juce::String ("### PerformanceWarning") + lineEnd + getTimeLine() + getLocationLine() + "- Voice Amount: **"
           + juce::String (voiceAmount) + "**  " + lineEnd + "- Limit: `" + juce::String (limit * 100.0, 1) + "%` Avg: `"
           + juce::String (average, 2) + "%`, Peak: `" + juce::String (peak, 1) + "%`  ";
}

juce::String DebugLogger::ParameterChange::getTextForLogFile (int) const
{
    return "**Parameter Change** ID: `" + id + "` value: `" + value.toString() + "`  " + "CI: `"
           + juce::String (callbackIndex) + "`  ";
}

juce::String DebugLogger::Failure::getTextForLogFile (int index) const
{
    if (failureType == (int) FailureType::Empty)
        return "All OK";

    // An index of -1 leaves the number out of the heading, which is how writePendingRecords calls
    // it. An index of 3 would give "### #3: Assertion".
    juce::String s = index == -1 ? "### " + getFailureName (failureType)
                                 : "### #" + juce::String (index) + ": " + getFailureName (failureType);
    s << lineEnd << getTimeLine() << getLocationLine();

    // Exactly 0.0 stands for "no additional info", so the line is left out.
    if (additionalInfo != 0.0)
        s << "- AdditionalInfo: **" << juce::String (additionalInfo, 3) << "**  " << lineEnd;

    return s + lineEnd;
}

//==============================================================================
std::atomic<int> DebugLogger::numLogging { 0 };
// Holds 0 when free, otherwise the reporting location plus one. The offset is needed because
// location 0 would otherwise look the same as a free latch. It is static, so all loggers in the
// process share it.
std::atomic<int> DebugLogger::warningLatch { 0 };

// Frees the latch if this scope's location holds it and leaves it alone when another location
// does. The expected value sits in a local because a failed exchange overwrites it.
void DebugLogger::ScopedPerformanceWarning::releaseLatch() noexcept
{
    auto latched = location + 1;
    warningLatch.compare_exchange_strong (latched, 0);
}

void DebugLogger::ScopedPerformanceWarning::start() noexcept
{
    // A scope without a processor, or whose logger is not logging, returns before it takes a
    // logger. finish() reads a null logger as a scope that was not started.
    auto* engineLogger = processor != nullptr ? processor->getEngineLogger() : nullptr;

    if (engineLogger == nullptr || ! engineLogger->isLogging())
        return;

    logger = engineLogger;
    startMs = juce::Time::getMillisecondCounterHiRes();
}

void DebugLogger::ScopedPerformanceWarning::finish() noexcept
{
    // Logging may have stopped since start(), so the flag is tested again. The range check
    // protects the array accesses below.
    if (logger == nullptr || ! logger->isLogging() || ! juce::isPositiveAndBelow (location, numLocations))
        return;

    const auto sampleRate = processor->getLoggedSampleRate();
    const auto blockSize = processor->getLoggedBlockSize();

    // Both values are needed for the block duration, and a zero sample rate would make the
    // division below meaningless.
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    const double elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;
    // Block duration in milliseconds: 512 samples at 48000 Hz last about 10.67 ms.
    const double blockDuration = blockSize * 1000.0 / sampleRate;

    addTo (timingStatistics.totalMs[location], elapsed);
    const int count = ++timingStatistics.count[location];

    const auto level = logger->getWarningLevel();
    // Level 0 triples the budget, level 1 doubles it and other levels use it as it is. With a
    // budget of 0.7 and a 10.67 ms block, level 1 warns above 1.4 * 10.67 = 14.93 ms and level 2
    // above 7.47 ms.
    const double factor = level == 0 ? 3.0 : (level == 1 ? 2.0 : 1.0);
    const double limit = getLocationBudget (location) * factor;

    // A location without a budget is measured but never warns.
    if (limit <= 0.0 || elapsed <= limit * blockDuration)
        return;

    int clear = 0;

    // While the latch is held, no further warning is reported. A nested scope finishes before the
    // one around it, so the inner location reports first and the outer ones do not repeat the same
    // overrun. The time has already been added to the statistics by then.
    if (! warningLatch.compare_exchange_strong (clear, location + 1))
        return;

    PerformanceWarning w;
    w.location = location;
    w.processorId = processor->getLoggedId();
    // Share of the block that this run took: 16 ms in a 10.67 ms block is about 150 percent. The
    // average below uses the same scale, with the mean time of the location in place of this run's
    // time.
    w.peak = (float) (elapsed * 100.0 / blockDuration);
    w.average = (float) (timingStatistics.totalMs[location].load() / count / blockDuration * 100.0);
    w.limit = (float) limit;
    w.voiceAmount = logger->mc.getNumActiveVoices();
    logger->addPerformanceWarning (w);
}

//==============================================================================
DebugLogger::DebugLogger (EngineServices& mainController)
    : mc (mainController), queue (std::make_unique<RecordQueue> ((size_t) queueCapacity))
{
}

// The timer stops before the members go away. The exchange returns the previous flag, so
// numLogging drops only if this logger was still counted and a logger stopped earlier is not
// subtracted twice.
DebugLogger::~DebugLogger()
{
    stopTimer();

    if (logging.exchange (false))
        --numLogging;
}

void DebugLogger::startLogging()
{
    // The name is chosen once and kept in logFile. Calling getLogFile again after the file exists
    // would return the next free name, not the log being written.
    logFile = getLogFile();

    // The exchange makes a second start while logging is on leave numLogging unchanged, so the
    // counter stays equal to the number of loggers that are logging.
    if (! logging.exchange (true))
        ++numLogging;

    errorCount.store (0);
    // -1 matches no real setting, so the first audio callback after a start records both its
    // sample rate and its block size.
    lastSampleRate.store (-1.0);
    lastBlockSize.store (-1);
    startTime.store (juce::Time::getMillisecondCounterHiRes());

    // A new log replaces the last one whole.
    if (auto written = WholeFileWriter::writeText (logFile, getHeader() + getSystemSpecification()); written.failed())
        juce::Logger::writeToLog ("The debug log was not started: " + written.getErrorMessage());

    // Starts after the header has been written, so the first batch is appended below it. Records
    // made in the meantime wait in the queue. The interval gives up to five flushes a second.
    startTimer (200);
    listeners.call ([] (Listener& l) { l.logStarted(); });
}

void DebugLogger::stopLogging()
{
    // Lowering the flag first keeps the gated calls from adding records while the timer is being
    // stopped.
    if (logging.exchange (false))
        --numLogging;
    stopTimer();
    listeners.call ([] (Listener& l) { l.logStopped(); });
}

void DebugLogger::toggleLogging()
{
    if (isLogging())
        stopLogging();
    else
        startLogging();
}

void DebugLogger::addListener (Listener* l)
{
    listeners.add (l);
}

void DebugLogger::removeListener (Listener* l)
{
    listeners.remove (l);
}

void DebugLogger::setWarningLevel (int level)
{
    logMessage ("New Warning level selected: " + juce::String (level));
    warningLevel.store (level);
}

juce::File DebugLogger::getLogFolder()
{
    // The folder is created on demand, so callers can use the result without preparing it.
    auto folder = platform::getAppDataFolder().getChildFile ("Logs/");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::File DebugLogger::getLogFile()
{
    const auto folder = getLogFolder();
    auto file = folder.getChildFile ("Debuglog.txt");

    // Looks for the first unused name: with "Debuglog.txt" and "Debuglog(2).txt" present it
    // returns "Debuglog(3).txt". The file itself is not created here.
    for (int i = 2; file.exists(); ++i)
        file = folder.getChildFile ("Debuglog(" + juce::String (i) + ").txt");

    return file;
}

void DebugLogger::showLogFolder()
{
    getLogFolder().revealToUser();
}

//==============================================================================
juce::File DebugLogger::getRecordDumpFile()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("ORVA_One_Second_Dump.wav");
}

void DebugLogger::startRecording()
{
    const auto sampleRate = mc.getMainSampleRate();

    // While a recording runs or a finished one waits to be saved, the buffer is in use and must
    // not be resized. Without a valid sample rate its length could not be worked out.
    if (recording.load() || dumpPending.load() || sampleRate <= 0.0)
        return;

    // One second of stereo, for example 48000 samples per channel at 48 kHz. Allocating here means
    // recordAudio only copies into existing memory.
    recordBuffer.setSize (2, juce::roundToInt (sampleRate));
    recordBuffer.clear();
    recordPosition = 0;
    // Set after the buffer and the position are ready, because recordAudio starts writing as soon
    // as it sees the flag.
    recording.store (true);
    // Polls for dumpPending, so the file work happens in the timer callback and not in
    // recordAudio.
    recordDumper.startTimer (50);

    listeners.call ([] (Listener& l) { l.recordingStateChanged (true); });
}

void DebugLogger::recordAudio (const juce::AudioSampleBuffer& block, int numSamples) noexcept
{
    if (! recording.load())
        return;

    // Takes the smallest of the requested count, the block's length and the space left. At 48000
    // samples and blocks of 512, 93 blocks fill 47616 samples and the 94th adds just 384.
    const int n = juce::jmin (numSamples, block.getNumSamples(), recordBuffer.getNumSamples() - recordPosition);

    if (n > 0)
    {
        for (int c = 0; c < recordBuffer.getNumChannels(); ++c)
        {
            // The channel index is limited to what the block has, so a mono block is copied to
            // both sides and channels past the second are ignored. A block without channels is
            // recorded as silence, which keeps the timing.
            if (block.getNumChannels() > 0)
                recordBuffer.copyFrom (c, recordPosition, block, juce::jmin (c, block.getNumChannels() - 1), 0, n);
            else
                recordBuffer.clear (c, recordPosition, n);
        }

        recordPosition += n;
    }

    if (recordPosition >= recordBuffer.getNumSamples())
    {
        // dumpPending is raised before recording is lowered. In the other order there would be a
        // moment with both flags off, in which startRecording could resize the full buffer before
        // it is saved.
        dumpPending.store (true);
        recording.store (false);
    }
}

void DebugLogger::RecordDumper::timerCallback()
{
    if (! logger.dumpPending.load())
        return;

    // One dump per recording; startRecording starts the timer again for the next one.
    stopTimer();

    const auto file = getRecordDumpFile();

    {
        // The dump replaces the last one once it is written whole.
        WholeFileWriter target (file);
        auto stream = target.createUnownedStream();
        juce::WavAudioFormat wav;
        // The buffer's length came from the sample rate at the start of the recording, while the
        // file header takes the rate reported now, or 44100 if none is available.
        const auto sampleRate = logger.mc.getMainSampleRate();
        std::unique_ptr<juce::AudioFormatWriter> writer (target.getResult().wasOk()
                                                             ? wav.createWriterFor (stream.get(), sampleRate > 0.0 ? sampleRate : 44100.0, 2, 24, {}, 0)
                                                             : nullptr);
        bool written = false;

        if (writer != nullptr)
        {
            // Once created, the writer owns the stream and deletes it, so the unique_ptr has to
            // let go. If no writer was created, the unique_ptr still owns the stream and frees it.
            stream.release();
            written = writer->writeFromAudioSampleBuffer (logger.recordBuffer, 0, logger.recordBuffer.getNumSamples());
            // Destroying the writer completes the WAV header and closes the stream, so this has to
            // come before the commit.
            writer.reset();
        }

        // Without a complete write nothing is committed, and the target's own result is used to
        // explain the failure in the message below.
        const auto result = written ? target.commit() : target.getResult();

        if (! written || result.failed())
            juce::Logger::writeToLog ("The recording was not written: "
                                      + (result.failed() ? result.getErrorMessage() : juce::String ("it could not be encoded")));
    }

    // Frees the sample memory until the next recording. dumpPending is cleared after this, since
    // from then on startRecording may set up the buffer again.
    logger.recordBuffer = juce::AudioSampleBuffer (2, 0);
    logger.recordPosition = 0;
    logger.dumpPending.store (false);

    file.revealToUser();

    logger.listeners.call ([] (Listener& l) { l.recordingStateChanged (false); });
}

juce::String DebugLogger::getErrorSummary() const
{
    // The count and the type are updated when records are written, so errors still in the queue
    // are not included.
    return "# Errors: " + juce::String (errorCount.load()) + ", Last Error Type: " + lastErrorType;
}

double DebugLogger::getCurrentTime() const noexcept
{
    // Converts milliseconds to seconds, counted from the last startLogging.
    return (juce::Time::getMillisecondCounterHiRes() - startTime.load()) * 0.001;
}

//==============================================================================
juce::String DebugLogger::getHeader()
{
    juce::String s ("# Debug Log file\n\n");
    s << lineEnd;
    s << "Product: **" << companyName << " - " << productName << "**  " << lineEnd;
    s << "Version: **" << productVersion << "**  " << lineEnd;
    s << "Time created: **" << juce::Time::getCurrentTime().formatted ("%d.%B %Y - %H:%M:%S") << "**  " << lineEnd
      << lineEnd;
    return s;
}

namespace
{
std::function<DebugLogger::HostDescription()>& hostQuery()
{
    // A function-local static is constructed on first use, so the query can be set even during
    // static initialisation. There is one for the whole process.
    static std::function<DebugLogger::HostDescription()> query;
    return query;
}
} // namespace

void DebugLogger::setHostQuery (std::function<HostDescription()> query)
{
    hostQuery() = std::move (query);
}

juce::String DebugLogger::getHostSpecification (HostFormat format,
                                                const juce::String& hostDescription,
                                                const juce::String& hostPath)
{
    // An undefined format is reported as standalone, and the description and path are then
    // ignored.
    if (format == HostFormat::standalone || format == HostFormat::undefined)
        return juce::String ("Host: **Standalone**  ") + lineEnd;

    juce::String s;

    // A plugin format not listed here gets no format line, but its host and path are still
    // written.
    if (format == HostFormat::vst)
        s << "Plugin Format: **VST**  " << lineEnd;
    else if (format == HostFormat::audioUnit)
        s << "Plugin Format: **AU**  " << lineEnd;
    else if (format == HostFormat::aax)
        s << "Plugin Format: **AAX**  " << lineEnd;

    s << item ("Host: ", hostDescription);
    s << item ("Host Path: ", hostPath);
    return s;
}

juce::String DebugLogger::getSystemSpecification()
{
    using SS = juce::SystemStats;

    juce::String s ("## System specification\n\n");
    s << item ("Device: ", SS::getDeviceDescription());
    // Writes the fixed placeholder and does not ask the system for the name.
    s << item ("User name: ", userNamePlaceholder);
    s << item ("CPU vendor: ", SS::getCpuVendor());
    s << item ("CPU cores: ", juce::String (SS::getNumCpus()));
    s << item ("CPU speed: ", juce::String (SS::getCpuSpeedInMegahertz()));
    // One is added to the whole megabytes JUCE reports, so 16383 is written as 16384.
    s << item ("Memory size: ", juce::String (SS::getMemorySizeInMegabytes() + 1));
    s << item ("Page size: ", juce::String (SS::getPageSize()));
    s << item ("OS: ", SS::getOperatingSystemName() + " 64bit");

    // Calling an empty std::function throws, so without a query a default HostDescription is used.
    // The query runs each time the specification is built, which startLogging does once per log.
    const auto host = hostQuery() != nullptr ? hostQuery()() : HostDescription();
    const bool isPlugin = host.format != HostFormat::standalone && host.format != HostFormat::undefined;

    if (isPlugin)
        s << getHostSpecification (host.format, host.description, host.path);
    else
        s << getHostSpecification (host.format, {}, {});

    s << "Process bit architecture: **64 bit**  " << lineEnd;
    s << item ("Sandboxed: ", " No");
    s << lineEnd;
    return s;
}

juce::String DebugLogger::getFailureName (int failureType)
{
    // Indexed by the int value of FailureType, so the order has to follow the enum and a new type
    // needs its entry at the same place. Values outside the table give "Unknown failure".
    static const char* const names[] = { "Empty",
                                         "SampleRateChange",
                                         "Assertion",
                                         "BufferSizeChange",
                                         "PerformanceWarning",
                                         "BurstLeft",
                                         "BurstRight",
                                         "ClickLeft",
                                         "ClickRight",
                                         "AudioThreadWasLocked",
                                         "Discontinuity",
                                         "PriorityInversion",
                                         "SampleLoadingError",
                                         "StreamingFailure",
                                         "SoftBypassFailure",
                                         "numFailureTypes" };

    return juce::isPositiveAndBelow (failureType, (int) juce::numElementsInArray (names)) ? names[failureType]
                                                                                          : "Unknown failure";
}

juce::String DebugLogger::getLocationName (int location)
{
    // Indexed by the int value of Location, under the same rule as the failure names: an entry out
    // of place would label the following locations wrongly in the log.
    static const char* const names[] = { "Empty",
                                         "MainRenderCallback",
                                         "SynthChainRendering",
                                         "SynthPreVoiceRendering",
                                         "SynthPostVoiceRenderingGainMod",
                                         "SynthPostVoiceRendering",
                                         "SynthRendering",
                                         "TimerCallback",
                                         "SynthVoiceRendering",
                                         "MultiMicSampleRendering",
                                         "SampleRendering",
                                         "SampleLoaderPreFillVoiceBufferRead",
                                         "SampleLoaderPreFillVoiceBufferWrite",
                                         "SampleLoaderPostFillVoiceBuffer",
                                         "SampleLoaderPostFillVoiceBufferWrapped",
                                         "SampleVoiceBufferFill",
                                         "SampleVoiceBufferFillPost",
                                         "SampleLoaderReadOperation",
                                         "MasterEffectRendering",
                                         "ConvolutionRendering",
                                         "VoiceEffectRendering",
                                         "ScriptFXRendering",
                                         "ScriptFXRenderingPost",
                                         "ModulatorChainVoiceRendering",
                                         "ModulatorChainTimeVariantRendering",
                                         "DspInstanceRendering",
                                         "DspInstanceRenderingPost",
                                         "NoteOnCallback",
                                         "NoteOffCallback",
                                         "ScriptMidiEventCallback",
                                         "SampleStart",
                                         "DeleteOneSample",
                                         "DeleteAllSamples",
                                         "AddOneSample",
                                         "AddMultipleSamples",
                                         "SampleMapLoading",
                                         "SampleMapLoadingFromFile",
                                         "SamplePreloadThread",
                                         "numLocations" };

    return juce::isPositiveAndBelow (location, (int) juce::numElementsInArray (names)) ? names[location]
                                                                                       : "Unknown Location";
}

// Budgets are fractions of one block's duration: 0.7 allows 70 percent of it before the warning
// level's factor is applied. Locations not listed return 0.0, which finish() takes as having no
// limit.
double DebugLogger::getLocationBudget (int location) noexcept
{
    switch ((Location) location)
    {
        case Location::MainRenderCallback:                 return 0.7;
        case Location::SynthChainRendering:                return 0.5;
        case Location::SynthRendering:                     return 0.15;
        case Location::TimerCallback:                      return 0.04;
        case Location::SynthVoiceRendering:                return 0.2;
        case Location::MultiMicSampleRendering:            return 0.1;
        case Location::SampleRendering:                    return 0.1;
        case Location::MasterEffectRendering:              return 0.3;
        case Location::ConvolutionRendering:               return 0.1;
        case Location::VoiceEffectRendering:               return 0.1;
        case Location::ScriptFXRendering:                  return 0.15;
        case Location::ModulatorChainVoiceRendering:       return 0.05;
        case Location::ModulatorChainTimeVariantRendering: return 0.04;
        case Location::NoteOnCallback:                     return 0.05;
        case Location::ScriptMidiEventCallback:            return 0.04;
        case Location::SampleStart:                        return 0.02;
        default:                                           return 0.0;
    }
}

//==============================================================================
bool DebugLogger::push (const Record& r) noexcept
{
    // A record the queue does not accept is counted and given up, so the calling thread neither
    // waits nor retries.
    if (queue->tryPush (r))
        return true;

    ++droppedRecords;
    return false;
}

// Stamps the callback index and time at the moment of the call, since the record is written later
// from the timer. Fields specific to a kind, such as type, a and b, are left for the caller to
// fill in.
DebugLogger::Record DebugLogger::makeRecord (Kind kind, int location, const LoggedModule* p, const juce::String& id) const noexcept
{
    Record r;
    r.kind = kind;
    r.callbackIndex = callbackIndex.load();
    r.time = getCurrentTime();
    r.location = location;
    r.id = id;

    if (p != nullptr)
        r.processorId = p->getLoggedId();

    return r;
}

void DebugLogger::logMessage (const juce::String& text) noexcept
{
    // The logging flag is not tested here, so a text can be queued before logging starts and is
    // written by a later flush.
    auto r = makeRecord (Kind::Text, 0, nullptr, {});
    r.text = text;
    push (r);
}

void DebugLogger::checkAudioCallbackProperties (double sampleRate, int blockSize) noexcept
{
    if (! isLogging())
        return;

    // Counted before the checks, so the records made below carry the index of the present
    // callback. startLogging does not reset it.
    ++callbackIndex;

    const auto oldRate = lastSampleRate.load();

    if (sampleRate != oldRate)
    {
        auto r = makeRecord (Kind::AudioSetting, (int) Location::MainRenderCallback, nullptr, {});
        r.type = (int) FailureType::SampleRateChange;
        // For audio settings a holds the old value and b the new one; toMessage relies on that
        // order.
        r.a = oldRate;
        r.b = sampleRate;
        push (r);
        lastSampleRate.store (sampleRate);
    }

    const auto oldSize = lastBlockSize.load();

    if (blockSize != oldSize)
    {
        auto r = makeRecord (Kind::AudioSetting, (int) Location::MainRenderCallback, nullptr, {});
        r.type = (int) FailureType::BufferSizeChange;
        r.a = oldSize;
        r.b = blockSize;
        push (r);
        // Remembering the new size keeps the change from being recorded again in the next
        // callback.
        lastBlockSize.store (blockSize);
    }
}

void DebugLogger::checkPriorityInversion (juce::CriticalSection& audioLock) noexcept
{
    if (! isLogging())
        return;

    // CriticalSection is re-entrant, so tryEnter fails only when a different thread holds the lock
    // at this moment. The lock is released at once because this is just a test.
    if (audioLock.tryEnter())
    {
        audioLock.exit();
        return;
    }

    auto r = makeRecord (Kind::Failure, (int) Location::MainRenderCallback, nullptr, {});
    // Files the record under the previous callback, but not below zero: index 12 becomes 11 and 0
    // stays 0.
    r.callbackIndex = juce::jmax (0, callbackIndex.load() - 1);
    r.type = (int) FailureType::PriorityInversion;
    push (r);
}

void DebugLogger::logEvents (const OrvaEventBuffer& buffer) noexcept
{
    if (! isLogging())
        return;

    for (const auto& e : buffer)
    {
        if (e.getType() == OrvaEvent::Type::Aftertouch)
            continue;

        auto r = makeRecord (Kind::Event, (int) Location::MainRenderCallback, nullptr, {});
        // The text of an event shows its own time stamp and not the log time, so the time is
        // cleared.
        r.time = 0.0;
        r.event = e;
        push (r);
    }
}

void DebugLogger::logParameterChange (const juce::String& componentName, const juce::var& value) noexcept
{
    if (! isLogging() || componentName.isEmpty())
        return;

    // The component name becomes the record's id, which writePendingRecords uses as the key for
    // merging changes.
    auto r = makeRecord (Kind::Parameter, 0, nullptr, componentName);
    r.value = value;
    push (r);
}

void DebugLogger::logFailure (const LoggedModule* p, Location location, bool condition, double additionalInfo) noexcept
{
    // Works like an assertion: the condition states what should hold, and a record is made when it
    // is false.
    if (condition || ! isLogging())
        return;

    auto r = makeRecord (Kind::Failure, (int) location, p, {});
    r.type = (int) FailureType::Assertion;
    r.a = additionalInfo;
    push (r);
}

// Returns false only when samples lie outside the bound. True also covers the cases in which
// nothing was checked: logging off, no data or an empty block.
bool DebugLogger::checkSampleData (const LoggedModule* p, Location location, bool isLeftChannel, const float* data,
                                   int numSamples, const juce::String& id) noexcept
{
    if (! isLogging() || data == nullptr || numSamples <= 0)
        return true;

    const auto range = juce::FloatVectorOperations::findMinAndMax (data, numSamples);
    constexpr float bound = 32.0f;

    // A quick range test settles the normal case, so the counting loops run only for a block that
    // is out of range. Exactly 32.0 or -32.0 still passes.
    if (range.getEnd() <= bound && range.getStart() >= -bound)
        return true;

    int numOutside = 0;

    if (range.getEnd() > bound)
        for (int i = 0; i < numSamples; ++i)
            numOutside += data[i] > bound ? 1 : 0;

    if (range.getStart() < -bound)
        for (int i = 0; i < numSamples; ++i)
            numOutside += data[i] < -bound ? 1 : 0;

    FailureType type;

    // A single sample outside is a click, several are a burst. One value of 40.0 in a left block
    // gives ClickLeft, two such values give BurstLeft.
    if (numOutside == 1)
        type = isLeftChannel ? FailureType::ClickLeft : FailureType::ClickRight;
    else
        type = isLeftChannel ? FailureType::BurstLeft : FailureType::BurstRight;

    auto r = makeRecord (Kind::Failure, (int) location, p, id);
    r.type = (int) type;
    // Reports one extreme, with the negative side first: a block ranging from -50 to 60 records
    // -50.
    r.a = range.getStart() < -bound ? range.getStart() : range.getEnd();
    push (r);
    return false;
}

void DebugLogger::addFailure (const Failure& f) noexcept
{
    if (! isLogging())
        return;

    // Callback index and time are taken anew here; those stored in f are not used.
    // addPerformanceWarning does the same.
    auto r = makeRecord (Kind::Failure, f.location, nullptr, f.id);
    r.processorId = f.processorId;
    r.type = f.failureType;
    r.a = f.additionalInfo;
    push (r);
}

void DebugLogger::addPerformanceWarning (const PerformanceWarning& w) noexcept
{
    if (! isLogging())
        return;

    auto r = makeRecord (Kind::Performance, w.location, nullptr, w.id);
    r.processorId = w.processorId;
    // The voice count travels in the type field, and toMessage reads it back from there for this
    // kind.
    r.type = w.voiceAmount;
    r.peak = w.peak;
    r.average = w.average;
    r.limit = w.limit;
    push (r);
}

void DebugLogger::storeLockTrace (juce::CriticalSection& audioLock)
{
    // Restricting this to the message thread means lastLockTrace is assigned from one thread only.
    if (! isLogging() || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (audioLock.tryEnter())
    {
        // The lock is released before the stack is walked, so the audio thread is not held up by
        // that slow step. If the lock is taken elsewhere, the earlier trace stays.
        audioLock.exit();
        lastLockTrace = juce::SystemStats::getStackBacktrace();
    }
}

//==============================================================================
std::unique_ptr<DebugLogger::Message> DebugLogger::toMessage (const Record& r)
{
    std::unique_ptr<Message> m;

    // Sets what is specific to the kind first; the fields shared by all messages are copied once
    // after the switch. type and a change meaning with the kind, so a new kind has to match the
    // code that makes its record.
    switch (r.kind)
    {
        case Kind::Text:
        {
            auto s = std::make_unique<StringMessage>();
            s->text = r.text;
            m = std::move (s);
            break;
        }
        case Kind::Event:
        {
            auto e = std::make_unique<Event>();
            e->event = r.event;
            m = std::move (e);
            break;
        }
        case Kind::AudioSetting:
        {
            auto a = std::make_unique<AudioSettingChange>();
            a->kind = r.type;
            a->oldValue = r.a;
            a->newValue = r.b;
            m = std::move (a);
            break;
        }
        case Kind::Performance:
        {
            auto w = std::make_unique<PerformanceWarning>();
            w->voiceAmount = r.type;
            w->peak = r.peak;
            w->average = r.average;
            w->limit = r.limit;
            m = std::move (w);
            break;
        }
        case Kind::Parameter:
        {
            auto p = std::make_unique<ParameterChange>();
            p->value = r.value;
            m = std::move (p);
            break;
        }
        case Kind::Failure:
        {
            auto f = std::make_unique<Failure>();
            f->failureType = r.type;
            f->additionalInfo = r.a;
            m = std::move (f);
            break;
        }
        // A record without a usable kind gives no message, and writePendingRecords skips it.
        case Kind::None:
        default:
            return nullptr;
    }

    m->callbackIndex = r.callbackIndex;
    m->time = r.time;
    m->id = r.id;
    m->processorId = r.processorId;
    m->location = r.location;
    return m;
}

void DebugLogger::timerCallback()
{
    writePendingRecords();
}

void DebugLogger::writePendingRecords()
{
    // Written in this order, each group in the order its records were made.
    std::vector<std::unique_ptr<Message>> warnings, events, failures, texts, settings, parameters;
    // Points to messages owned by the parameters vector. Moving a unique_ptr does not move the
    // object it owns, so the pointers stay valid when the vector grows.
    std::map<juce::String, Message*> parameterByName;

    Record r;
    int messageNumber = 0;

    while (queue->tryPop (r))
    {
        auto m = toMessage (r);

        if (m == nullptr)
            continue;

        // Numbers run through the batch in queue order, across the groups, and start again at 0
        // with the next flush.
        m->messageNumber = messageNumber++;

        switch (r.kind)
        {
            case Kind::Performance: warnings.push_back (std::move (m)); break;
            case Kind::Event:       events.push_back (std::move (m)); break;
            case Kind::Failure:     failures.push_back (std::move (m)); break;
            case Kind::Text:        texts.push_back (std::move (m)); break;
            case Kind::AudioSetting: settings.push_back (std::move (m)); break;
            case Kind::Parameter:
            {
                // One record per component and flush, carrying its latest value.
                auto it = parameterByName.find (m->id);

                if (it != parameterByName.end())
                {
                    // The merged message keeps its first place in the list but takes the newest
                    // value. Changes "gain" 0.1, "pan" 0.5, "gain" 0.3 are written as "gain" 0.3,
                    // then "pan" 0.5. The cast holds because only parameter messages enter the
                    // map.
                    auto* existing = static_cast<ParameterChange*> (it->second);
                    existing->callbackIndex = m->callbackIndex;
                    existing->time = m->time;
                    existing->location = m->location;
                    existing->value = static_cast<ParameterChange*> (m.get())->value;
                }
                else
                {
                    // The key and the raw pointer have to be taken before the move on the next
                    // line, which leaves m null.
                    parameterByName[m->id] = m.get();
                    parameters.push_back (std::move (m));
                }
                break;
            }
            case Kind::None:
            default: break;
        }
    }

    const auto numErrors = (int) (warnings.size() + failures.size());

    // An idle tick ends here without touching the file.
    if (warnings.empty() && events.empty() && failures.empty() && texts.empty() && settings.empty() && parameters.empty())
        return;

    {
        // The batch is built in memory first, so it reaches the file in a single append.
        juce::MemoryOutputStream out;

        {
            for (auto* group : { &warnings, &events, &failures, &texts, &settings, &parameters })
            {
                for (auto& m : *group)
                {
                    out << m->getTextForLogFile (-1) << juce::newLine;

                    if (! m->hasStackTrace())
                        continue;

                    // Falls back to the trace last saved by storeLockTrace. If there is none
                    // either, the message is written without a trace block.
                    if (pendingTrace.isEmpty())
                        pendingTrace = lastLockTrace;

                    if (pendingTrace.isNotEmpty())
                    {
                        out << "#### Stack back trace" << juce::newLine << juce::newLine << "```" << juce::newLine
                            << pendingTrace << "```" << juce::newLine << juce::newLine;
                        pendingTrace.clear();
                    }
                }
            }
        }

        // The flush's lines are added whole or not at all.
        if (auto written = WholeFileWriter::appendData (logFile, out.getData(), out.getDataSize()); written.failed())
            juce::Logger::writeToLog ("The debug log was not written: " + written.getErrorMessage());
    }

    // A failure takes precedence over a warning from the same flush, even if the warning came
    // later. Among several failures the newest one counts.
    if (! failures.empty())
        lastErrorType = getFailureName (static_cast<Failure*> (failures.back().get())->failureType);
    else if (! warnings.empty())
        lastErrorType = getFailureName ((int) FailureType::PerformanceWarning);

    if (numErrors > 0)
    {
        listeners.call ([] (Listener& l) { l.errorsWritten(); });

        errorCount += numErrors;
    }
}

} // namespace orva

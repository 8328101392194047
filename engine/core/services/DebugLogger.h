#pragma once

#include <atomic>
#include <memory>
#include <functional>
#include <juce_events/juce_events.h>

#include "engine/core/events/OrvaEvent.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva {

class EngineServices;
class DebugLogger;

/** What the logger reads of a module it times or checks; every module (the
    processor base) is one. */
class LoggedModule
{
public:
    virtual ~LoggedModule() = default;

    /** The logger of the module's engine, or null without one. */
    virtual DebugLogger* getEngineLogger() const noexcept = 0;
    virtual const juce::String& getLoggedId() const noexcept = 0;
    virtual double getLoggedSampleRate() const noexcept = 0;
    virtual int getLoggedBlockSize() const noexcept = 0;
};

/** Optional diagnostics recorder that users switch on to send a report to support.

    Any thread records compact records (audio-setting changes, events, parameter
    changes, performance warnings, failures found in rendered audio, text); the
    records travel through a bounded lock-free queue, so recording never
    allocates, locks or touches a file. Every 200 ms the message thread writes
    them as Markdown to "Logs/Debuglog.txt" in the product's data folder.
*/
class DebugLogger : private juce::Timer
{
public:
    enum class FailureType
    {
        Empty = 0,
        SampleRateChange,
        Assertion,
        BufferSizeChange,
        PerformanceWarning,
        BurstLeft,
        BurstRight,
        ClickLeft,
        ClickRight,
        AudioThreadWasLocked,
        Discontinuity,
        PriorityInversion,
        SampleLoadingError,
        StreamingFailure,
        SoftBypassFailure,
        numFailureTypes
    };

    enum class Location
    {
        Empty = 0,
        MainRenderCallback,
        SynthChainRendering,
        SynthPreVoiceRendering,
        SynthPostVoiceRenderingGainMod,
        SynthPostVoiceRendering,
        SynthRendering,
        TimerCallback,
        SynthVoiceRendering,
        MultiMicSampleRendering,
        SampleRendering,
        SampleLoaderPreFillVoiceBufferRead,
        SampleLoaderPreFillVoiceBufferWrite,
        SampleLoaderPostFillVoiceBuffer,
        SampleLoaderPostFillVoiceBufferWrapped,
        SampleVoiceBufferFill,
        SampleVoiceBufferFillPost,
        SampleLoaderReadOperation,
        MasterEffectRendering,
        ConvolutionRendering,
        VoiceEffectRendering,
        ScriptFXRendering,
        ScriptFXRenderingPost,
        ModulatorChainVoiceRendering,
        ModulatorChainTimeVariantRendering,
        DspInstanceRendering,
        DspInstanceRenderingPost,
        NoteOnCallback,
        NoteOffCallback,
        ScriptMidiEventCallback,
        SampleStart,
        DeleteOneSample,
        DeleteAllSamples,
        AddOneSample,
        AddMultipleSamples,
        SampleMapLoading,
        SampleMapLoadingFromFile,
        SamplePreloadThread,
        numLocations
    };

    /** Errors (failures and performance warnings) after which recording stops. */
    static constexpr int maxErrors = 200;

    /** Records that fit between two flushes; further ones are dropped and counted. */
    static constexpr int queueCapacity = 4096;

    //==============================================================================
    /** A record as it is written. The processor is named by the id it had when
        the record was made. */
    struct Message
    {
        Message() = default;
        Message (int callbackIndex, double time, const juce::String& id, const juce::String& processorId, int location);
        virtual ~Message() = default;

        virtual bool hasStackTrace() const { return false; }

        /** The Markdown text; index -1 means none. */
        virtual juce::String getTextForLogFile (int index) const;

        int messageNumber = 0;
        int callbackIndex = 0;
        double time = 0.0;
        juce::String id;
        juce::String processorId;
        int location = 0;

    protected:
        juce::String getTimeLine() const;
        juce::String getLocationLine() const;
    };

    struct StringMessage : public Message
    {
        juce::String text;
        juce::String getTextForLogFile (int index) const override;
    };

    struct Event : public Message
    {
        OrvaEvent event;
        juce::String getTextForLogFile (int index) const override;
    };

    struct AudioSettingChange : public Message
    {
        int kind = 0; // a FailureType value: 1 sample rate, 3 buffer size
        double oldValue = 0.0, newValue = 0.0;
        juce::String getTextForLogFile (int index) const override;
    };

    struct PerformanceWarning : public Message
    {
        int voiceAmount = 0;
        float peak = 0.0f, average = 0.0f, limit = 0.0f;
        juce::String getTextForLogFile (int index) const override;
    };

    struct ParameterChange : public Message
    {
        juce::var value;
        juce::String getTextForLogFile (int index) const override;
    };

    struct Failure : public Message
    {
        int failureType = 0;
        double additionalInfo = 0.0;
        bool hasStackTrace() const override { return failureType == (int) FailureType::PriorityInversion; }
        juce::String getTextForLogFile (int index) const override;
    };

    //==============================================================================
    /** Told about the logger's state. Message thread. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void logStarted() {}
        virtual void logStopped() {}
        virtual void errorsWritten() {}
        virtual void recordingStateChanged (bool /*isRecording*/) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    //==============================================================================
    /** Times a section; a section that runs longer than its location's budget
        raises one performance warning. Costs two clock reads while logging and
        two relaxed loads otherwise. Audio thread and loading threads; never allocates.
    */
    class ScopedPerformanceWarning
    {
    public:
        ScopedPerformanceWarning (Location loc, const LoggedModule* p) noexcept : location ((int) loc), processor (p)
        {
            // Read first: sections run per voice, and the latch is shared by every engine.
            if (warningLatch.load (std::memory_order_relaxed) == location + 1)
                releaseLatch();

            if (anyLogging())
                start();
        }

        ~ScopedPerformanceWarning()
        {
            if (startMs != 0.0)
                finish();
        }

        /** For a section with nothing to do: what a section of the location
            does besides timing (it releases the location's latched warning). */
        static void skip (Location loc) noexcept
        {
            if (auto latched = (int) loc + 1; warningLatch.load (std::memory_order_relaxed) == latched)
                warningLatch.compare_exchange_strong (latched, 0);
        }

    private:
        void releaseLatch() noexcept;
        void start() noexcept;
        void finish() noexcept;

        const int location;
        const LoggedModule* const processor;
        DebugLogger* logger = nullptr;
        double startMs = 0.0;

        JUCE_DECLARE_NON_COPYABLE (ScopedPerformanceWarning)
    };

    /** Some logger of the process is logging: one relaxed load, for the
        checks of the render path to skip their work cheaply. Any thread. */
    static bool anyLogging() noexcept { return numLogging.load (std::memory_order_relaxed) > 0; }

    //==============================================================================
    explicit DebugLogger (EngineServices& engine);
    ~DebugLogger() override;

    //==============================================================================
    // Control (message thread)

    void startLogging();
    void stopLogging();
    void toggleLogging();

    /** Logging is on and fewer than maxErrors errors were written. Any thread. */
    bool isLogging() const noexcept { return logging.load() && errorCount.load() < maxErrors; }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Records "New Warning level selected: " + level, then stores it (0 low, 1 mid, 2 high). */
    void setWarningLevel (int level);
    int getWarningLevel() const noexcept { return warningLevel.load(); }

    /** <app data>/Logs/, created when missing. */
    static juce::File getLogFolder();

    /** Logs/Debuglog.txt, or the first free Debuglog(2).txt, Debuglog(3).txt, ... */
    static juce::File getLogFile();

    /** The file being written (or last written). */
    juce::File getCurrentLogFile() const { return logFile; }

    void showLogFolder();

    juce::String getErrorSummary() const;
    int getErrorCount() const noexcept { return errorCount.load(); }

    /** Writes the pending records to the log file; the 200 ms timer calls it. */
    void writePendingRecords();

    static juce::String getHeader();

    /** The log's system section (system, processor, memory, host); the login name is never written. */
    static juce::String getSystemSpecification();

    /** The format the engine was loaded as. */
    enum class HostFormat { undefined, standalone, vst, vst3, audioUnit, aax, other };

    /** What the system section says of the host. */
    struct HostDescription
    {
        HostFormat format = HostFormat::standalone;
        juce::String description, path;
    };

    /** Tells the log how the process was loaded: the frontend registers the
        framework's host query at start-up; without one the process counts
        as the standalone program. Before logging starts. */
    static void setHostQuery (std::function<HostDescription()> query);

    /** The host lines of the system section for a format. */
    static juce::String getHostSpecification (HostFormat format,
                                              const juce::String& hostDescription,
                                              const juce::String& hostPath);

    static juce::String getFailureName (int failureType);
    static juce::String getLocationName (int location);
    static double getLocationBudget (int location) noexcept;

    /** Seconds since logging started. Any thread. */
    double getCurrentTime() const noexcept;

    /** Records lost because the queue was full. */
    int getNumDroppedRecords() const noexcept { return droppedRecords.load(); }

    //==============================================================================
    // Recording (any thread; nothing is recorded unless isLogging(), except
    // logMessage). None of these allocates, locks or touches a file.

    /** Queues a text record, whether logging is on or not. */
    void logMessage (const juce::String& text) noexcept;

    /** Once per audio callback: counts it and records changes of rate and block size. */
    void checkAudioCallbackProperties (double sampleRate, int blockSize) noexcept;

    /** Probes the audio lock without waiting; a busy lock records a PriorityInversion. */
    void checkPriorityInversion (juce::CriticalSection& audioLock) noexcept;

    /** One record per event of the buffer, aftertouch excepted. */
    void logEvents (const OrvaEventBuffer& buffer) noexcept;

    /** The latest value of an interface component (by its name); within a
        flush period a component yields one record. The caller (the front
        interface script) decides which components are logged. */
    void logParameterChange (const juce::String& componentName, const juce::var& value) noexcept;

    /** Records an Assertion when the condition is false. */
    void logFailure (const LoggedModule* p, Location location, bool condition, double additionalInfo) noexcept;

    /** Looks for values beyond ±32: one is a click, more a burst. False when it
        recorded a failure. */
    bool checkSampleData (const LoggedModule* p, Location location, bool isLeftChannel,
                          const float* data, int numSamples, const juce::String& id = {}) noexcept;

    void addFailure (const Failure& f) noexcept;
    void addPerformanceWarning (const PerformanceWarning& w) noexcept;

    //==============================================================================
    // One-second dump: one second of the engine's output, written to the
    // desktop as a WAV file for a support request.

    /** Starts recording the next second of output (at the engine's current
        sample rate); the listeners hear recordingStateChanged (true). Does
        nothing while a recording runs or before the engine is prepared.
        Message thread. */
    void startRecording();

    bool isRecording() const noexcept { return recording.load(); }

    /** Appends the block while recording; once the second is full the dump is
        written on the message thread. Audio thread; never waits or allocates. */
    void recordAudio (const juce::AudioSampleBuffer& block, int numSamples) noexcept;

    /** "ORVA_One_Second_Dump.wav" on the user's desktop. */
    static juce::File getRecordDumpFile();

    //==============================================================================
    /** Stores the message thread's stack trace when it takes the audio lock while
        logging; written with the next PriorityInversion. Message thread. */
    void storeLockTrace (juce::CriticalSection& audioLock);

private:
    enum class Kind : int
    {
        None,
        Text,
        Event,
        AudioSetting,
        Performance,
        Parameter,
        Failure
    };

    struct Record
    {
        Kind kind = Kind::None;
        int callbackIndex = 0;
        double time = 0.0;
        int location = 0;
        juce::String id, processorId, text;
        OrvaEvent event;
        int type = 0; // failure type, setting kind or voice amount
        double a = 0.0, b = 0.0;
        float peak = 0.0f, average = 0.0f, limit = 0.0f;
        juce::var value;
    };

    class RecordQueue;

    /** Runs while a recording is under way; once the audio thread has filled
        the buffer it writes it as a 24-bit stereo WAV file, empties the
        buffer, shows the file and tells the listeners. */
    struct RecordDumper : public juce::Timer
    {
        explicit RecordDumper (DebugLogger& l) : logger (l) {}
        void timerCallback() override;
        DebugLogger& logger;
    };

    void timerCallback() override;
    bool push (const Record& r) noexcept;
    Record makeRecord (Kind kind, int location, const LoggedModule* p, const juce::String& id) const noexcept;
    static std::unique_ptr<Message> toMessage (const Record& r);

    EngineServices& mc;
    std::unique_ptr<RecordQueue> queue;

    juce::String lastLockTrace, pendingTrace, lastErrorType; // message thread
    std::atomic<bool> inversionPending { false };

    std::atomic<int> errorCount { 0 };
    std::atomic<int> callbackIndex { 0 };
    std::atomic<int> droppedRecords { 0 };
    std::atomic<double> lastSampleRate { -1.0 };
    std::atomic<int> lastBlockSize { -1 };

    WeakListenerList<Listener> listeners;
    juce::File logFile;
    std::atomic<bool> logging { false };

    // Loggers of the process that are logging, and the one performance
    // warning that is latched (0 = none, else location + 1).
    static std::atomic<int> numLogging;
    static std::atomic<int> warningLatch;
    std::atomic<double> startTime { 0.0 };
    std::atomic<int> warningLevel { 2 };

    // The audio thread owns the buffer while recording is set; the message
    // thread owns it otherwise.
    juce::AudioSampleBuffer recordBuffer { 2, 0 };
    int recordPosition = 0;
    std::atomic<bool> recording { false };
    std::atomic<bool> dumpPending { false };
    RecordDumper recordDumper { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLogger)
};

} // namespace orva

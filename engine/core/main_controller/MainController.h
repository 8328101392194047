#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/core/main_controller/GlobalLook.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/threads/Dispatchable.h"
#include "engine/core/threads/EngineServices.h"
#include "engine/core/threads/HostConnection.h"
#include "engine/core/processors/ProcessorChangeHandler.h"
#include "engine/core/processors/SafeFunctionCall.h"
#include "engine/core/threads/LockFreeQueue.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/threads/ScriptingService.h"
#include "engine/core/events/BoundedMidiBuffer.h"
#include "engine/core/events/OrvaEvent.h"
#include "engine/core/services/OverlayMessageBroadcaster.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/services/WeakListenerList.h"
#include "platform/CycleClock.h"
#include "platform/PlatformServices.h"
#include "engine/core/events/EventIdHandler.h"

namespace orva {

class ModulatorSynthChain;
class MainController;
class AutoSaver;
class Processor;
class JavascriptMidiProcessor;
class FileHandlerBase;
class ExpansionHandler;
class AttributeChangeQueue;

/** Told about every change of the engine tempo. */
class TempoListener
{
public:
    virtual ~TempoListener() = default;
    virtual void tempoChanged (double newTempo) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TempoListener)
};

/** The framework's keyboard state plus key colours and the lowest shown key.

    The audio thread never takes the framework's keyboard lock: keys played on
    screen reach it through a lock-free queue, and the keys it plays are shown
    from atomic key states that the message thread copies into the framework's
    state every 30 ms (updateShownKeys()).
*/
class CustomKeyboardState : public juce::MidiKeyboardState,
                            public SafeChangeBroadcaster,
                            private juce::MidiKeyboardState::Listener,
                            private juce::Timer
{
public:
    CustomKeyboardState();
    ~CustomKeyboardState() override;

    /** Merges the keys played on screen into the block (at its start) and
        notes the keys the block plays for the display. Audio thread; takes no
        lock and does nothing for a block without MIDI when no key was played
        on screen. Keys that find the block full wait in the queue for the next one. */
    void processBlockMidi (BoundedMidiBuffer& midi) noexcept;

    /** Every key shows as released, on every channel (the engine's all-notes-off). Any thread. */
    void releaseAllShownKeys() noexcept;

    /** Copies the keys the audio thread played into the framework's state, so
        that keyboards show them. Message thread; its timer calls it. */
    void updateShownKeys();

    /** Starts the timer that calls updateShownKeys(). */
    void startShowingPlayedKeys() { startTimer (30); }

    /** Queues a short message played on screen (pitch bend, a controller,
        channel pressure: one to three bytes) for the audio beside the keys,
        in the order they were played; refused like a key when the queue is
        full. Message thread. */
    void injectMessage (const juce::MidiMessage& m);

    /** Keys played on screen that the full queue refused (the audio doesn't run). */
    int getNumRefusedKeys() const noexcept { return numRefusedKeys.load(); }

    /** Sets the colour of a key and sends a change message; indices above 126 are ignored. */
    void setColourForSingleKey (int noteNumber, juce::Colour c);
    juce::Colour getColourForSingleKey (int noteNumber) const noexcept;

    /** Resets all 127 key colours to transparent. */
    void resetAllColours();

    int getLowestKeyToDisplay() const noexcept { return lowestKey; }
    void setLowestKeyToDisplay (int k) noexcept { lowestKey = k; }

    static constexpr int onScreenQueueSize = 256;

private:
    struct KeyEvent
    {
        juce::uint8 data[3] {};
        juce::uint8 size = 3;
    };

    // Told by noteOn() and noteOff() on the message thread: keys played on screen.
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void queueOnScreenKey (const juce::MidiMessage& m);
    void timerCallback() override { updateShownKeys(); }

    LockFreeQueue<KeyEvent, QueueProducers::manyInOrder> onScreenKeys { (size_t) onScreenQueueSize };
    std::atomic<juce::uint16> playedKeys[128] {};   // one bit per channel, written by the audio thread
    std::atomic<bool> playedKeysChanged { false };
    std::atomic<int> numRefusedKeys { 0 };
    bool updatingShownKeys = false;                  // message thread

    juce::Colour keyColours[127];
    int lowestKey = 40;
};

//==============================================================================
/** The engine's root object.

    Owns the services (locks, suspension, the event buffer and the render path,
    tempo, fonts, the undo manager) and reaches the module tree through
    getMainSynthChain(), which the derived class supplies. Construct and destroy
    it on the message thread (the host's thread in the plug-in).

    @see ControlledObject, FrontendProcessor
*/
class MainController : public GlobalScriptCompileBroadcaster,
                       public OverlayMessageBroadcaster,
                       public EngineServices,
                       private juce::Timer
{
public:
    //==============================================================================
    /** The suspension state machine and the thread kinds.

        Work that must not run beside the render (changes of the module tree)
        asks for a suspension ticket; the audio thread, which consults the
        handler once per block, fades all voices out, reports the audio as
        suspended and outputs silence; the worker does its work and returns the
        ticket; with no ticket left the audio thread resets all voices and
        renders again. The handler also tells threads apart by kind and records
        which thread holds each engine lock.
    */
    class KillStateHandler : public EngineThreads
    {
    public:
        /** A worker that waits for the suspension gives up after this long while
            the audio keeps rendering without reaching silence. */
        static constexpr int maxSuspensionWaitMs = 4000;

        /** Blocks that stop arriving for this long count as stopped audio; the
            waiting worker then suspends the engine itself. */
        static constexpr int audioStallTimeoutMs = 500;

        /** Tickets that stay pending this long while nobody waits or works on
            them are dropped by the audio thread, which resumes rendering. */
        static constexpr int orphanedTicketTimeoutMs = 3000;

        explicit KillStateHandler (MainController& mc);
        ~KillStateHandler();

        /** Called once per block by the render entry with the block's start time
            (see millisecondsOf); true means render. Audio thread, never blocks. */
        bool handleKillState (juce::uint32 blockStartMs) noexcept;

        /** The millisecond clock that the handler's timeouts run on. */
        static juce::uint32 millisecondsOf (std::chrono::steady_clock::time_point t) noexcept
        {
            return (juce::uint32) std::chrono::duration_cast<std::chrono::milliseconds> (t.time_since_epoch()).count();
        }

        /** millisecondsOf() for a time in seconds on the steady clock's time line. */
        static juce::uint32 millisecondsOf (double steadySeconds) noexcept
        {
            return (juce::uint32) (std::int64_t) (steadySeconds * 1000.0); // times are positive: truncation is floor
        }

        bool isAudioRunning() const noexcept;
        bool isInitialised() const noexcept;

        /** True from the first audio callback on. Any thread. */
        bool hasAudioStarted() const noexcept { return audioStarted.load(); }

        int getState() const noexcept { return state.load(); }
        void setState (State newState) noexcept { state.store (newState); }

        /** Set while a state chunk is restored; the render entry returns at once meanwhile. */
        void setRestoreInProgress (bool inProgress) noexcept { restoreInProgress.store (inProgress); }
        bool isRestoreInProgress() const noexcept { return restoreInProgress.load(); }

        //==============================================================================
        // Tickets (any thread but the audio thread)

        /** Issues a ticket: the last one + 1, wrapping from 65,535 to 1; never 0. */
        std::uint16_t requestNewTicket();

        /** Returns a ticket; true when it was pending. */
        bool invalidateTicket (std::uint16_t ticket);

        /** False when tickets are pending or the ticket lock is busy. Any thread; never blocks. */
        bool hasNoPendingTickets() const noexcept;

        int getNumPendingTickets() const;

        /** True when the root container no longer needs rendering. */
        bool voicesAreKilled() const noexcept;

        /** Does what the next block does once no ticket is pending: ends the
            suspension, resets the voices and renders again. For a caller that
            knows no block can render meanwhile (the host's prepare); true when
            the audio is not suspended now. Not the audio thread. */
        bool resumeWhileNoBlockRenders();

        /** Waits up to one second for the suspension. Sample-loading and scripting
            thread only (false elsewhere). True when the audio no longer runs.
            When blocks stop arriving, the engine is suspended from here.
        */
        bool waitForKilledVoices();

        /** The wait of queued and direct tree changes: the ticket stays pending
            (it is registered again when the audio dropped it), and the wait goes
            on while the audio renders its fade-out, for at most maxSuspensionWaitMs.
            True only when the audio is silent (or not running). Worker threads.
        */
        bool waitForSuspension (std::uint16_t ticket);

        /** Why a request for work was refused. */
        enum class Refusal
        {
            treeChangeFromAudioThread,  ///< the audio thread never queues tree changes
            scriptTaskFromAudioThread,  ///< the audio thread never runs or queues script work
            scriptQueueFull,            ///< the scripting thread's queue had no room
            noThreadForTarget,          ///< the target thread kind runs no deferred work
            suspensionTimedOut          ///< the audio did not reach silence in time
        };

        /** Runs f(p) while the audio is suspended.

            Before the first block, during a state restore and after shutdown f
            runs at once on the calling thread. On the target thread (sample
            loading or scripting) the call takes a ticket, waits for the
            suspension and runs f; when the wait fails f is refused. From
            other threads f is queued for the target thread; an audio thread's
            request, a full queue and a target without a thread are refused.
            Every refusal is reported (see reportRefusal). A call queued for
            the scripting thread that is dropped there later, because the
            audio did not fall silent in time, runs whenDropped(p) (when given)
            on that thread instead of f.
        */
        CallResult killVoicesAndCall (Processor* p, const SafeFunctionCall::Function& f, TargetThread target,
                                      const SafeFunctionCall::Function& whenDropped = {});

        /** Writes a refused request to the console (the framework's logger and
            the debug logger), naming the processor. On an audio thread the
            report is queued without allocating or locking and written by
            writePendingRefusals; elsewhere it is written at once. Any thread.
        */
        void reportRefusal (Processor* p, Refusal reason) noexcept;

        /** Writes the reports queued by audio threads (and how many of them
            found no room). Message thread; the dispatcher's timer calls it. */
        void writePendingRefusals();

        /** Every refusal reported so far. Any thread. */
        int getNumRefusals() const noexcept { return numRefusals.load(); }

        /** The console line of a refusal. */
        static juce::String describeRefusal (const Processor* p, Refusal reason);

        /** The program's quit request: fades the voices out, then quits on the message thread. */
        void requestQuit();

        /** True on the message thread while the engine is initialised. */
        bool isMessageThreadWhileInitialised() const noexcept;

        /** True when the engine is not initialised or the caller is not the message thread. */
        bool isNotInitialisedOrNotMessageThread() const noexcept;

        //==============================================================================
        /** Marks a block in the render entry, so that a worker that suspends
            stopped audio can wait until no block is in flight. Audio thread.
        */
        struct ScopedBlock
        {
            explicit ScopedBlock (KillStateHandler& h) noexcept : handler (h) { ++handler.blocksInProgress; }
            ~ScopedBlock() { --handler.blocksInProgress; }
            KillStateHandler& handler;
        };

        /** Marks the calling thread as waiting for the suspension or working
            under a ticket. While any worker is marked, the audio thread never
            treats a pending ticket as orphaned. Hold it from before the wait
            until the work is done. Worker threads.
        */
        struct ScopedWorker
        {
            explicit ScopedWorker (KillStateHandler& h) noexcept : handler (h)
            {
                ++handler.activeWorkers;
                handler.touchActivity();
            }

            ~ScopedWorker()
            {
                if (dismissed)
                    return;

                handler.touchActivity();
                --handler.activeWorkers;
            }

            /** Leaves the handler alone from now on: for a worker that finds
                its engine closed (and the handler gone) when its work returns. */
            void dismiss() noexcept { dismissed = true; }

            KillStateHandler& handler;
            bool dismissed = false;
            JUCE_DECLARE_NON_COPYABLE (ScopedWorker)
        };

        /** True once when the audio thread dropped orphaned tickets since the last call. */
        bool checkAndResetTicketTimeout() noexcept { return ticketTimeoutOccurred.exchange (false); }

        /** True once when a requested quit has finished its fade-out since the last call. */
        bool checkAndResetQuitPending() noexcept { return quitPending.exchange (false); }

    private:
        bool isTicketPending (std::uint16_t ticket) const;
        void reinstateTicket (std::uint16_t ticket);
        bool suspendStoppedAudio();
        bool isAudioStalled() const noexcept;
        void finishShutdown() noexcept;
        void dropOrphanedTicketsIfDue() noexcept;
        void touchActivity() noexcept;

        MainController& controller;
        std::atomic<int> state { NotStarted };
        std::atomic<bool> audioStarted { false };
        std::atomic<bool> restoreInProgress { false };

        mutable juce::CriticalSection ticketLock;
        juce::Array<std::uint16_t> pendingTickets; // guarded by ticketLock
        std::atomic<int> numPendingTickets { 0 };  // its size, written under ticketLock
        std::uint16_t lastTicket = 0;

        // The thread last found to be the message thread, and the framework
        // instance it was found under: rendering from it asks the framework
        // (which takes a lock) only once.
        std::atomic<juce::Thread::ThreadID> knownMessageThreadId { nullptr };
        std::atomic<juce::MessageManager*> knownMessageManager { nullptr };

        std::atomic<int> blocksInProgress { 0 };
        std::atomic<juce::uint32> lastBlockTime { 0 };
        std::atomic<int> activeWorkers { 0 };
        std::atomic<juce::uint32> lastActivityTime { 0 };
        std::atomic<bool> ticketTimeoutOccurred { false };
        std::atomic<bool> quitRequested { false };
        std::atomic<bool> quitPending { false };

        struct RefusalQueue;
        std::unique_ptr<RefusalQueue> refusals; // reports of audio threads
        std::atomic<int> numRefusals { 0 };
        void writeRefusal (const juce::String& text);

        JUCE_DECLARE_NON_COPYABLE (KillStateHandler)
    };

    //==============================================================================
    /** Runs jobs on engine objects on the message thread, but only while the
        audio is not suspended; a job whose target is gone is skipped.
    */
    class LockFreeDispatcher : private juce::Timer
    {
    public:
        /** A job's function may throw this to abort itself. */
        using AbortSignal = Dispatchable::AbortSignal;

        /** Told when a module-tree preset was loaded. */
        class PresetLoadListener
        {
        public:
            virtual ~PresetLoadListener() { masterReference.clear(); }
            virtual void newPresetLoaded() = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (PresetLoadListener)
        };

        using Function = std::function<Dispatchable::Status (Dispatchable*)>;

        explicit LockFreeDispatcher (MainController& mc);
        ~LockFreeDispatcher() override;

        /** Starts the 30 ms timer; the main controller calls it once it is fully built. */
        void start() { startTimer (30); }

        /** Runs f(target) at once when on the message thread and jobs may run;
            otherwise queues one job (also when f returned anything but OK).
            True only when f ran now and returned OK. Any thread; pushing is lock-free.
        */
        bool callOnMessageThreadAfterSuspension (Dispatchable* target, const Function& f);

        /** A job that frees its target: when the queue is cleared before it ran
            (at shutdown), whenDropped(target) frees it instead. Any thread.
        */
        bool callOnMessageThreadAfterSuspension (Dispatchable* target, const Function& f,
                                                 std::function<void (Dispatchable*)> whenDropped);

        /** Queues f(target) for the timer, also on the message thread, so that
            calls made within one turn of the message loop run later, in order.
            Any thread but the audio thread (the first push of a thread and the
            function may allocate); pushing is lock-free.
        */
        void callOnMessageThreadLater (Dispatchable* target, const Function& f);

        /** The room for jobs posted on audio threads. */
        static constexpr int audioJobCapacity = 256;

        /** Queues f(target, argument) for the timer, like the overload above.
            On an audio thread the job goes into a ring of audioJobCapacity
            jobs, made in the constructor: the call neither allocates nor
            locks, the jobs run in the order they were posted, and a full ring
            refuses the job (false); the timer logs the refusals. Any thread.
        */
        bool callOnMessageThreadLater (Dispatchable* target, PlainJob f, std::int64_t argument) noexcept;

        /** The jobs of audio threads refused because the ring was full. Any thread. */
        int getNumRefusedAudioJobs() const noexcept { return numRefusedAudioJobs.load(); }

        /** False while the audio is suspended, or a shutdown fades out. Any thread. */
        bool areJobsAllowed() const noexcept;

        /** Drops every queued job without running it (a job that frees its
            target frees it). Message thread.
        */
        void clearQueue();

        /** Runs the queued jobs now, as the timer does, while jobs may run.
            Message thread. */
        void runQueuedJobs();

        void addPresetLoadListener (PresetLoadListener* l);
        void removePresetLoadListener (PresetLoadListener* l);

        /** Tells the preset-load listeners on the message thread, at the
            timer's next turn while jobs may run. Any thread; lock-free. */
        void sendPresetLoadMessage() noexcept { presetLoadPending.store (true); }

    private:
        struct Job;
        struct Queue;

        void timerCallback() override;
        bool runAudioJobs();
        void reportRefusedAudioJobs();

        MainController& mc;
        std::unique_ptr<Queue> queue;
        std::atomic<int> numRefusedAudioJobs { 0 };
        int numRefusedAudioJobsReported = 0; // message thread
        WeakListenerList<PresetLoadListener> presetLoadListeners;
        std::atomic<bool> presetLoadPending { false };

        JUCE_DECLARE_NON_COPYABLE (LockFreeDispatcher)
    };

    using ProcessorChangeHandler = orva::ProcessorChangeHandler;

    class SampleManager;
    class UserPresetHandler;
    class MacroManager;

    //==============================================================================
    /** The block splitter: cuts host blocks into engine blocks of at most 512
        samples whose length is a multiple of 8. Audio thread.
    */
    class DelayedRenderer
    {
    public:
        explicit DelayedRenderer (MainController& mc);

        /** The process call of the frontend processor. Audio thread. */
        void processWrapped (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;

        /** Prepares the main controller for a host block size: min(size, 512), or,
            under the fixed-chunk host, the chunk size with the rings. Not on the audio thread.
        */
        void prepareToPlayWrapped (double sampleRate, int samplesPerBlock);

        /** True when the fixed-chunk path is used (one host only). */
        bool shouldDelayRendering() const noexcept { return hostKind == platform::HostKind::FruityLoops; }

        void setHostKind (platform::HostKind k) noexcept { hostKind = k; }
        int getCarryCount() const noexcept { return carryCount; }
        int getLatency() const noexcept { return shouldDelayRendering() ? chunkSize : 0; }

        /** Events the splitter's own buffers refused (a chunk, the MIDI kept
            over short blocks, the fixed-chunk ring). Any thread. */
        int getNumRefusedMidiEvents() const noexcept;

        static constexpr int maxEngineBlock = 512;

    private:
        void processCarryOver (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;
        void renderAfterCarry (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& renderMidi, int numCarried) noexcept;
        void processFixedChunks (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;

        MainController& mc;
        platform::HostKind hostKind = platform::HostKind::None;

        static constexpr int carryCapacity = 8;
        // The samples still to play are carry[c][carryStart] onwards, carryCount of them.
        float carry[2][carryCapacity] {};
        int carryStart = 0;
        int carryCount = 0;
        juce::AudioSampleBuffer carryRenderBuffer;

        // The part of a block that one render pass gets: pointed anew for each
        // pass, so that no buffer object is built and torn down per pass.
        juce::AudioSampleBuffer passView;

        // Each holds what one render takes; they never grow.
        BoundedMidiBuffer chunkMidi;
        BoundedMidiBuffer deferredMidi; // MIDI of blocks too short to render anything
        bool hasDeferredMidi = false;   // deferredMidi holds events

        // Fixed-chunk path.
        struct Ring
        {
            void setSize (int capacity, int channels);
            int getNumAvailable() const noexcept { return available; }
            void write (const juce::AudioSampleBuffer& src, int numSamples) noexcept;
            void writeSilence (int numSamples) noexcept;
            void read (juce::AudioSampleBuffer& dst, int numSamples) noexcept;

            juce::AudioSampleBuffer audio;
            int readPos = 0, writePos = 0, available = 0;
        };

        // Holds as many events as the renders of the chunks it spans take.
        struct MidiRing
        {
            void setSize (int capacity, int chunkSize);
            void write (const juce::MidiBuffer& src, int numSamples) noexcept;
            void read (BoundedMidiBuffer& dst, int numSamples) noexcept;

            BoundedMidiBuffer data { 0 };
            int capacity = 0, readPos = 0, writePos = 0;
        };

        int chunkSize = 0;
        int maxBlockSeen = 0;
        Ring inputRing, outputRing;
        MidiRing inputMidi;
        juce::AudioSampleBuffer chunkBuffer;
        double lastPreparedRate = 0.0;
        int lastPreparedChunk = 0;

        JUCE_DECLARE_NON_COPYABLE (DelayedRenderer)
    };

    //==============================================================================
    /** A font loaded from the product's data. */
    struct CustomTypeface
    {
        juce::Typeface::Ptr typeface;
        juce::String id;
        juce::String getName() const;
    };

    //==============================================================================
    MainController();
    ~MainController() override;

    /** The root container of the module tree; supplied by the derived class. */
    virtual ModulatorSynthChain* getMainSynthChain() = 0;
    virtual const ModulatorSynthChain* getMainSynthChain() const = 0;

    //==============================================================================
    // The engine as the layers below it see it (EngineServices); each does
    // what the function of the same name of a service of this class does.
    int getSuspensionState() const noexcept final { return killStateHandler.getState(); }
    CallResult killVoicesAndCall (Processor* p, const ProcessorCall& f, TargetThread target) final;
    bool callOnMessageThreadLater (Dispatchable* target, PlainJob f, std::int64_t argument) noexcept final;
    Processor* getRootProcessor() noexcept final;
    void removeMacroTargetsOf (Processor* p) final;
    juce::ValueTree exportMidiAutomation() const final;
    juce::ValueTree exportMpeData() const final;
    void restoreMidiAutomation (const juce::ValueTree& v) final;
    void restoreMpeData (const juce::ValueTree& v) final;

    //==============================================================================
    // Render path

    /** Prepares the engine. Not on the audio thread; takes the engine locks. */
    void prepareToPlay (double sampleRate, int samplesPerBlock);

    /** Renders one engine block. The MIDI buffer is empty afterwards. Returns false
        when a state restore is in progress: the buffer and the MIDI are left as they
        came. Audio thread; never blocks. */
    bool processBlockCommon (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;

    DelayedRenderer& getDelayedRenderer() noexcept { return *delayedRenderer; }

    /** MIDI events the render path refused since the start because a block
        held more than it has room for (the event buffer's maximum of short
        messages per render; see BoundedMidiBuffer). Any thread. */
    int getNumRefusedMidiEvents() const noexcept;

    /** Logs the events that full event buffers refused since the last report
        (of any engine of the process) and returns their number; 0 logs
        nothing. Message thread; the engine calls it from its timer. */
    int reportRefusedBufferEvents();

    /** Sizes the internal buffer the main container renders into. Takes the audio lock. */
    void setNumInternalChannels (int numChannels) final;

    /** Stores the rate below which the engine oversamples and refreshes the
        oversampling; true when the factor changes and a rebuild was scheduled. */
    bool setMinimumSampleRate (double newMinimumSampleRate);
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }

    /** Stores a new tempo and tells the tempo listeners when it changed. */
    void setBpm (double newTempo);
    double getBpm() const noexcept final { return bpm.load(); }
    double getHostBpm() const noexcept { return hostBpm.load(); }
    bool isHostPlaying() const noexcept final { return isPlaying.load(); }
    const juce::AudioPlayHead::PositionInfo& getHostInfo() const noexcept final { return hostPosition; }

    /** The tempo override from scripts: above 0 fixes the tempo, 0 or less returns to the host's. */
    void setHostBpm (double newTempo);

    /** Binds the tempo override to a setting (the global "GLOBAL_BPM"); nullptr binds the own value. */
    void setTempoOverride (std::atomic<double>* settingValue) noexcept;

    void addTempoListener (TempoListener* l);
    void removeTempoListener (TempoListener* l);

    /** Asks the script console to clear itself: sets the clear flag and the
        update-pending flag. Any thread; never waits. */
    void requestConsoleClear() noexcept
    {
        consoleClearFlag.store (true);
        consoleUpdatePending.exchange (true);
    }

    bool isConsoleClearRequested() const noexcept { return consoleClearFlag.load(); }

    /** Reads and resets the update-pending flag of the console-clear request. */
    bool consumeConsoleUpdate() noexcept { return consoleUpdatePending.exchange (false); }

    /** The next rendered block carries one AllNotesOff event. Any thread. */
    void allNotesOff() noexcept final { allNotesOffPending = true; }

    /** Drops a pending all-notes-off request while no audio callback has run
        yet: nothing sounds then, and the request would swallow the first
        block's notes. Does nothing once the audio has started. */
    void discardPendingAllNotesOff() noexcept;

    float getCpuUsage() const noexcept { return cpuUsage.load(); }
    double getUptime() const noexcept final { return uptime; }
    double getMainSampleRate() const noexcept final { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maxBlockSize.load(); }

    /** The largest block the tree renders: the maximum block size rounded up to a multiple of 8. */
    int getRenderBlockSize() const noexcept;

    /** Returns whether a block carried events since the last call, and resets the flag. */
    bool checkAndResetMidiInputFlag() noexcept { return midiReceived.exchange (false); }

    /** The processor that drives the engine, whose play head the render entry
        reads; the frontend processor binds itself. Before audio runs. */
    void setHostConnection (HostConnection* p) noexcept { hostConnection = p; }
    HostConnection* getHostConnection() const noexcept override { return hostConnection; }

    /** The text of the message sent when prepare gets a block size that is not a multiple of 8. */
    static juce::String getBufferSizeWarning (int blockSize);

    //==============================================================================
    // Services

    /** The updater that delivers every pooled change message on the message thread. */
    PooledUIUpdater* getGlobalUIUpdater() noexcept final { return &uiUpdater; }

    /** The same kind of updater for changes of engine state that must reach
        the message thread whether or not an editor is shown (a node's bypass,
        a stored node parameter): it is never suspended. */
    PooledUIUpdater* getEngineUpdater() noexcept { return &engineUpdater; }

    KillStateHandler& getKillStateHandler() noexcept { return killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return killStateHandler; }

    LockFreeDispatcher& getLockFreeDispatcher() noexcept { return *lockFreeDispatcher; }
    SampleManager& getSampleManager() noexcept { return *sampleManager; }
    const SampleManager& getSampleManager() const noexcept { return *sampleManager; }

    /** The project's file handler, whose pool collection holds this engine's
        pools (the sample sound pool among them); null until the handler's
        owner sets it, and cleared by the owner before the handler goes.
        Set on the message thread, read on any thread. */
    void setProjectFileHandler (FileHandlerBase* h) noexcept { projectFileHandler.store (h); }
    FileHandlerBase* getProjectFileHandler() const noexcept { return projectFileHandler.load(); }

    /** The scripting thread (engine/scripting/JavascriptThreadPool.h: JavascriptThreadPool::of()). */
    ScriptingService& getScriptingService() noexcept { return *scriptingService; }

    /** The expansion handler (engine/files/ExpansionHandler.h); null only while the
        controller is built or destroyed. */
    ExpansionHandler* getExpansionHandler() const noexcept { return expansionHandler.get(); }
    UserPresetHandler& getUserPresetHandler() noexcept { return *userPresetHandler; }
    ProcessorChangeHandler& getProcessorChangeHandler() noexcept final { return *processorChangeHandler; }

    /** The queue that applies structural attribute changes requested on an
        audio thread on the message thread (engine/core/processors/AttributeChangeQueue.h). */
    AttributeChangeQueue& getAttributeChangeQueue() noexcept final { return *attributeChangeQueue; }

    /** The product's macros, macro learn and MIDI controller automation (engine/core/synths/MacroControlBroadcaster.h). */
    MacroManager& getMacroManager() noexcept { return *macroManager; }

    /** The audio lock (type 4); the render entry only try-locks it. While the
        debug logger logs, a message-thread caller leaves its stack trace there. */
    juce::CriticalSection& getLock() const noexcept final
    {
        if (debugLogger.isLogging())
            debugLogger.storeLockTrace (audioLock);

        return audioLock;
    }

    /** The debug logger; off until started. */
    DebugLogger& getDebugLogger() noexcept final { return debugLogger; }

    /** The iterator lock (type 3): guards walking and changing the module tree. */
    juce::CriticalSection& getIteratorLock() const noexcept { return iteratorLock; }

    /** The critical section of a lock type (LockHelpers::Type); other types give a spare lock. */

    /** When set, SafeLock skips its order checks. Nothing sets it in the product. */

    /** The engine's threading contract: true while changing the tree is safe
        on the calling thread (a worker while suspended, or no audio yet).
    */
    bool isSafeToModify() const;

    /** Deletes a module that has been taken out of the tree: f(p) runs while the
        audio is suspended (on the sample-loading thread, or at once when the
        audio does not run), then p's delete listeners are told and p is
        deleted on the message thread. An empty f deletes p without suspension.
        Any thread but the audio thread.
    */
    void removeModuleAsync (Processor* p, const ProcessorCall& f) final;

    /** Refreshes the tree while the audio is suspended and requests all-notes-off. Any thread. */
    void killAndCallOnLoadingThread();

    juce::UndoManager* getControlUndoManager() noexcept { return &controlUndoManager; }
    OrvaEventBuffer& getEventBuffer() noexcept { return eventBuffer; }
    EventIdHandler& getEventHandler() noexcept { return eventIdHandler; }
    CustomKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    AutoSaver& getAutoSaver() noexcept { return *autoSaver; }

    //==============================================================================
    // Settings the engine reads (the frontend's settings store answers)

    /** The value of a setting of the settings store; void without one. Message thread. */
    virtual juce::var getSettingValue (const juce::Identifier& id) const
    {
        juce::ignoreUnused (id);
        return {};
    }

    /** The setting "EnableCallstack" as a flag. Message thread. */
    bool readGlobalSettingFlag() const { return (bool) getSettingValue ("EnableCallstack"); }

    /** When set, illegal calls on the audio thread are reported. Any thread. */
    void setAudioThreadGuardEnabled (bool shouldBeEnabled) noexcept { audioThreadGuardEnabled.store (shouldBeEnabled); }
    bool isAudioThreadGuardEnabled() const noexcept { return audioThreadGuardEnabled.load(); }

    /** Sends an asynchronous change message when the code font size changes. */
    SafeChangeBroadcaster& getCodeFontSizeNotifier() noexcept { return codeFontSizeNotifier; }

    /** Opens the settings window over the open editor; false when there is
        no editor or no settings store. Message thread. */
    virtual bool showSettingsWindow() { return false; }

    bool isBeingDeleted() const noexcept final { return shutdownFlag.load(); }
    void setIsBeingDeleted() noexcept { shutdownFlag = true; }

    /** The most recently constructed main controller, or nullptr. */
    static MainController* getCurrentMainController() noexcept;

    //==============================================================================
    // Fonts and look-and-feel (message thread)

    void loadCustomFonts (const juce::ValueTree& fontTree);
    void fillWithCustomFonts (juce::StringArray& fontList) const;
    juce::Typeface::Ptr findCustomTypeface (const juce::String& fontName) const;
    void setGlobalFont (const juce::String& fontName);
    juce::Font getGlobalFont() const;
    juce::Font getFontFromString (const juce::String& fontName, float fontSize) const;
    const juce::Array<CustomTypeface>& getCustomFonts() const noexcept { return customFonts; }

    /** The interface's global look-and-feel, or null in an engine without a
        screen. Made by the first call after a change: it loads the interface's
        typefaces, which an engine that never draws doesn't need. */
    juce::LookAndFeel* getGlobalLookAndFeel() const { return globalLook != nullptr ? &globalLook->getLookAndFeel() : nullptr; }

    /** Keeps the object as the current script look-and-feel; the global
        look-and-feel becomes one that draws through it (when it is a
        ScriptLookAndFeelSource), and goes back to the engine's own when
        null replaces a scripted one. The global look-and-feel changes on
        the message thread: now there, else soon after. */
    void setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* newLookAndFeel) override;

    /** The script look-and-feel that the global look-and-feel was last made
        for: the current one as the message thread has been told of it
        (setCurrentScriptLookAndFeel() from another thread reaches it soon
        after). Message thread only. */
    juce::ReferenceCountedObject* getInstalledScriptLookAndFeel() const noexcept { return installedScriptLookAndFeel.get(); }

    void setDocumentationTree (const juce::ValueTree& v) { documentationTree = v; }
    const juce::ValueTree& getDocumentationTree() const noexcept { return documentationTree; }

    /** The root container's active voices. */
    int getNumActiveVoices() const final;

    /** Tells every registered controlled object that the engine shuts down (once). */
    void notifyControlledObjectsOfShutdown();

    /** Whether MPE is on: sound generators then don't compare the channel of a
        retriggered note. Off until the MPE data turns it on. Any thread.
    */
    bool isMpeEnabled() const noexcept final { return mpeEnabled.load(); }
    void setMpeEnabled (bool shouldBeEnabled) noexcept { mpeEnabled.store (shouldBeEnabled); }

    /** The global voice-amount multiplier (1, 2, 4 or 8) that divides every
        sound generator's soft voice limit; 1 until the settings set it. Any thread.
    */
    int getVoiceAmountMultiplier() const noexcept final { return voiceAmountMultiplier.load(); }
    void setVoiceAmountMultiplier (int newMultiplier) noexcept { voiceAmountMultiplier.store (newMultiplier); }

    /** The factor every voice start of the built-in generators multiplies into
        its pitch increment; 1.0 at construction. Any thread.
    */
    double getGlobalPitchFactor() const noexcept { return globalPitchFactor; }

    /** The script engine's "Globals" object and the host-info object handed to scripts. */
    juce::DynamicObject::Ptr getGlobalVariableObject() noexcept { return globalVariables; }
    juce::DynamicObject::Ptr getHostInfoObject() noexcept { return hostInfo; }

    /** The height and typeface of the engine's default font. */
    static juce::Typeface::Ptr getDefaultTypeface();

    //==============================================================================
    // Module-tree presets

    /** Replaces the module tree below the root container with the preset tree
        (a "SynthChain" tree) while the audio is suspended: on the sample-loading
        thread, or at once before the first block. A tree of another type shows
        a message window and changes nothing. When the load fails half way the
        failure is reported and the tree is left cleared. Any thread but the
        audio thread; returns at once when the load is queued.
    */
    void loadPresetFromValueTree (const juce::ValueTree& tree);

    /** Empties the module tree and resets the preset state (MPE, undo
        histories, the root container's chains, macros and attributes, script
        globals, key colours). Runs at once during shutdown or when the caller
        may change the tree, otherwise while the audio is suspended.
        Any thread but the audio thread.
    */
    void clearPreset();

    /** True while a preset load builds the modules. Any thread. */
    bool isLoadingPreset() const noexcept final { return loadingPreset.load(); }
    void setLoadingPreset (bool isLoading) noexcept { loadingPreset.store (isLoading); }

    //==============================================================================
    // Interface lookups (message thread)

    /** The script processor that provides the interface, or nullptr. */
    JavascriptMidiProcessor* getFrontInterfaceScript();

    //==============================================================================
    // The host's side of interface controls (the frontend processor gives both)

    /** Tells the host the new value of every host parameter bound to the
        interface control of that name; nothing without a host. Any thread. */
    virtual void updateHostParameterOfControl (const juce::Identifier& controlId, float newValue)
    {
        juce::ignoreUnused (controlId, newValue);
    }

    /** False on a thread while a host parameter writes there (in either
        direction), so that the control's callback does not send the value
        back. Per thread: a host write on one thread never holds back a
        control change on another. Any thread. */
    bool isHostUpdateAllowed() const noexcept { return currentHostWriter != this; }

    /** Clears the host-sync flag of the calling thread for its lifetime, and
        gives it back on every way out; nests. */
    class ScopedHostWrite
    {
    public:
        explicit ScopedHostWrite (const MainController& mc) noexcept : previous (currentHostWriter) { currentHostWriter = &mc; }
        ~ScopedHostWrite() { currentHostWriter = previous; }

    private:
        const MainController* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedHostWrite)
    };

    /** An object that the interface keeps for this engine under its id (the
        animation library's manager: OrvaRLottieManager::getFor()), made by
        make on the first call for that id. The engine holds it until it goes
        and never looks inside. Message thread. */
    using InterfaceObjectPtr = juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>;
    InterfaceObjectPtr getInterfaceObject (const juce::Identifier& id, const std::function<InterfaceObjectPtr()>& make);

private:
    friend class ControlledObject;
    friend class DelayedRenderer;

    void timerCallback() override;
    bool refreshOversampling();
    void applyOversampling (int factor);
    void finishModuleRemoval (Processor* p);
    void queueNoteOffs (const juce::MidiBuffer& midi) noexcept;
    void advanceUptime() noexcept;

    //==============================================================================
    // First member: it outlives every other member, which may still take the audio lock.
    mutable DebugLogger debugLogger { *this };

    std::atomic<bool> shutdownFlag { false }; // read by the worker threads while the engine closes
    double uptime = 0.0;
    int timestampLimit = 0;
    juce::Array<juce::WeakReference<ControlledObject>> registeredObjects;
    PooledUIUpdater uiUpdater;
    PooledUIUpdater engineUpdater;

    mutable juce::CriticalSection audioLock, iteratorLock;
    juce::UndoManager controlUndoManager { 30000, 30 };

    std::unique_ptr<ScriptingService> scriptingService;
    std::unique_ptr<DelayedRenderer> delayedRenderer;

    OrvaEvent queuedNoteOffs[OrvaEventBuffer::bufferSize];
    int numQueuedNoteOffs = 0;
    OrvaEventBuffer eventBuffer;
    EventIdHandler eventIdHandler { eventBuffer };
    BoundedMidiBuffer blockMidi; // a render's MIDI: the caller's, the on-screen keys, the MPE resets

    std::unique_ptr<LockFreeDispatcher> lockFreeDispatcher;
    std::shared_ptr<UserPresetHandler> userPresetHandler; // made by the preset library
    std::unique_ptr<ProcessorChangeHandler> processorChangeHandler;
    std::unique_ptr<MacroManager> macroManager;
    std::unique_ptr<AttributeChangeQueue> attributeChangeQueue;

    CustomKeyboardState keyboardState;

    juce::AudioSampleBuffer internalBuffer;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    double minimumSampleRate = 0.0;
    int oversamplingFactor = 1;

    juce::Array<CustomTypeface> customFonts;
    juce::ValueTree customFontsTree { "CustomFonts" };
    juce::ValueTree documentationTree;

    std::unique_ptr<SampleManager> sampleManager;
    std::shared_ptr<ExpansionHandler> expansionHandler;   // made by the file library
    std::atomic<FileHandlerBase*> projectFileHandler { nullptr };

    KillStateHandler killStateHandler { *this };

    std::atomic<int> maxBlockSize { -1 };
    int lastBlockSize = 0;
    std::atomic<int> currentBlockSize { 0 };
    std::atomic<double> ownTempoOverride { -1.0 };
    std::atomic<std::atomic<double>*> tempoOverride { &ownTempoOverride };   // read by the audio thread

    // Made when first asked for: the command manager opens the desktop, the
    // default font and the global look's typefaces scan the system's fonts;
    // an engine without an interface needs neither.
    std::unique_ptr<GlobalLook> globalLook;
    bool globalLookAndFeelIsScripted = false;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> installedScriptLookAndFeel;   // message thread
    void installGlobalLookAndFeelFor (juce::ReferenceCountedObject* scriptLookAndFeel);
    std::optional<juce::Font> globalFont;   // empty: the default font

    std::unique_ptr<AutoSaver> autoSaver;
    std::atomic<bool> audioThreadGuardEnabled { true };
    SafeChangeBroadcaster codeFontSizeNotifier { "CodeFontSize" };

    // Render path: tempo, CPU and transport.
    juce::AudioPlayHead::PositionInfo hostPosition;
    bool hostPositionIsDefault = true;   ///< 120 bpm, 4/4, nothing else: set while no play head answers
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> isPlaying { false };
    WeakListenerList<TempoListener> tempoListeners; // changed under the audio lock
    std::atomic<float> cpuUsage { 0.0f };
    std::atomic<double> blockStartTime { 0.0 };
    platform::CycleClock renderClock; // the render entry's, one block at a time
    std::atomic<double> sampleRate { -1.0 };
    std::atomic<bool> allNotesOffPending { false };
    std::atomic<bool> midiReceived { false };
    std::atomic<bool> consoleClearFlag { false }, consoleUpdatePending { false };
    HostConnection* hostConnection = nullptr;

    juce::DynamicObject::Ptr globalVariables, hostInfo;

    std::atomic<bool> mpeEnabled { false };
    std::atomic<int> voiceAmountMultiplier { 1 };
    double globalPitchFactor = 1.0;

    SafeFunctionCall::Status loadPresetNow (const juce::ValueTree& tree);
    void clearPresetNow();

    std::atomic<bool> loadingPreset { false };
    static inline thread_local const MainController* currentHostWriter = nullptr;
    std::vector<std::pair<juce::Identifier, InterfaceObjectPtr>> interfaceObjects;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainController)
};

} // namespace orva

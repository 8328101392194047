#pragma once

#include <atomic>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "ov_core/OrvaEvent.h"
#include "platform/PlatformServices.h"
#include "tools/EventIdHandler.h"

namespace orva {

class ModulatorSynthChain;
class MainController;
class AutoSaver;

/** Mix-in of every engine object that needs the engine: holds the main controller.

    Constructed with registered = true, the object is told when the engine shuts
    down (onControllerShutdown()). Create and destroy registered objects on the
    message thread.
*/
class ControlledObject
{
public:
    explicit ControlledObject (MainController* mc, bool registered = false);
    virtual ~ControlledObject();

    /** Called once on registered objects when the engine shuts down. */
    virtual void onControllerShutdown() {}

    MainController* getMainController() noexcept { return mainController; }
    const MainController* getMainController() const noexcept { return mainController; }

private:
    friend class juce::WeakReference<ControlledObject>;
    MainController* const mainController;
    const bool registered;
    JUCE_DECLARE_WEAK_REFERENCEABLE (ControlledObject)
};

/** Told about every change of the engine tempo. */
class TempoListener
{
public:
    virtual ~TempoListener() = default;
    virtual void tempoChanged (double newTempo) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TempoListener)
};

/** The framework's keyboard state plus key colours and the lowest shown key. */
class CustomKeyboardState : public juce::MidiKeyboardState
{
public:
    CustomKeyboardState();

    /** Sets the colour of a key; indices above 126 are ignored. Message thread. */
    void setColourForSingleKey (int noteNumber, juce::Colour c);
    juce::Colour getColourForSingleKey (int noteNumber) const noexcept;

    /** Resets all 127 key colours to transparent. */
    void resetAllColours();

    int getLowestKeyToDisplay() const noexcept { return lowestKey; }
    void setLowestKeyToDisplay (int k) noexcept { lowestKey = k; }

    /** Bumped whenever a colour changes, so keyboards know to repaint. */
    int getColourChangeCount() const noexcept { return colourChanges.load(); }

private:
    juce::Colour keyColours[127];
    int lowestKey = 40;
    std::atomic<int> colourChanges { 0 };
};

/** The engine's root object.

    Owns the services (locks, suspension, the event buffer and the render path,
    tempo, fonts, the undo manager) and reaches the module tree through
    getMainSynthChain(), which the derived class supplies. Construct and destroy
    it on the message thread (the host's thread in the plug-in).

    @see ControlledObject, FrontendProcessor
*/
class MainController : private juce::Timer
{
public:
    //==============================================================================
    /** The suspension state machine and the thread kinds. */
    class KillStateHandler
    {
    public:
        enum State
        {
            NotStarted = 0,
            Running = 1,
            FadingOut = 2,
            Suspended = 4,
            ShutdownRequested = 5,
            ShuttingDown = 6,
            ShutDown = 7
        };

        enum TargetThread
        {
            MessageThread = 0,
            SampleLoadingThread = 1,
            AudioThread = 2,
            ScriptingThread = 3,
            UnknownThread = 5,
            Free = 6
        };

        explicit KillStateHandler (MainController& mc);

        /** Called once per block by the render entry; true means render. Audio thread, never blocks. */
        bool handleKillState() noexcept;

        /** The kind of the calling thread. Any thread. */
        TargetThread getCurrentThread() const noexcept;

        bool isAudioRunning() const noexcept;
        bool isInitialised() const noexcept;

        int getState() const noexcept { return state.load(); }
        void setState (State newState) noexcept { state.store (newState); }

        /** Set while a state chunk is restored; the render entry returns at once meanwhile. */
        void setRestoreInProgress (bool inProgress) noexcept { restoreInProgress.store (inProgress); }
        bool isRestoreInProgress() const noexcept { return restoreInProgress.load(); }

        bool isAudioThread (juce::Thread::ThreadID id) const noexcept;

    private:
        MainController& controller;
        std::atomic<int> state { NotStarted };
        std::atomic<bool> audioStarted { false };
        std::atomic<bool> restoreInProgress { false };

        static constexpr int maxAudioThreads = 16;
        std::atomic<juce::Thread::ThreadID> audioThreadIds[maxAudioThreads] {};
        std::atomic<int> numAudioThreads { 0 };

        JUCE_DECLARE_NON_COPYABLE (KillStateHandler)
    };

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

        static constexpr int maxEngineBlock = 512;

    private:
        void processCarryOver (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;
        void processFixedChunks (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;

        MainController& mc;
        platform::HostKind hostKind = platform::HostKind::None;

        static constexpr int carryCapacity = 8;
        float carry[2][carryCapacity] {};
        int carryCount = 0;
        juce::AudioSampleBuffer carryRenderBuffer;
        juce::MidiBuffer chunkMidi;
        juce::MidiBuffer deferredMidi; // MIDI of a block too short to render anything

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

        struct MidiRing
        {
            void setSize (int capacity);
            void write (const juce::MidiBuffer& src, int numSamples) noexcept;
            void read (juce::MidiBuffer& dst, int numSamples) noexcept;

            juce::MidiBuffer data;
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
    // Render path

    /** Prepares the engine. Not on the audio thread; takes the engine locks. */
    void prepareToPlay (double sampleRate, int samplesPerBlock);

    /** Renders one engine block. The MIDI buffer is empty afterwards. Audio thread; never blocks. */
    void processBlockCommon (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi) noexcept;

    DelayedRenderer& getDelayedRenderer() noexcept { return *delayedRenderer; }

    /** Sizes the internal buffer the main container renders into. Takes the audio lock. */
    void setNumInternalChannels (int numChannels);

    /** Stores the rate below which the engine oversamples and refreshes the oversampling. */
    void setMinimumSampleRate (double newMinimumSampleRate);
    int getOversamplingFactor() const noexcept { return oversamplingFactor; }

    /** Stores a new tempo and tells the tempo listeners when it changed. */
    void setBpm (double newTempo);
    double getBpm() const noexcept { return bpm.load(); }
    double getHostBpm() const noexcept { return hostBpm.load(); }
    bool isHostPlaying() const noexcept { return isPlaying.load(); }
    const juce::AudioPlayHead::PositionInfo& getHostInfo() const noexcept { return hostPosition; }

    /** The tempo override from scripts: above 0 fixes the tempo, 0 or less returns to the host's. */
    void setHostBpm (double newTempo);

    /** Binds the tempo override to a setting (the global "GLOBAL_BPM"); nullptr binds the own value. */
    void setTempoOverride (double* settingValue) noexcept;

    void addTempoListener (TempoListener* l);
    void removeTempoListener (TempoListener* l);

    /** The next rendered block carries one AllNotesOff event. Any thread. */
    void allNotesOff() noexcept { allNotesOffPending = true; }

    float getCpuUsage() const noexcept { return cpuUsage.load(); }
    double getUptime() const noexcept { return uptime; }
    double getMainSampleRate() const noexcept { return sampleRate; }
    int getMaximumBlockSize() const noexcept { return maxBlockSize.load(); }

    /** The largest block the tree renders: the maximum block size rounded up to a multiple of 8. */
    int getRenderBlockSize() const noexcept;

    /** Returns whether a block carried events since the last call, and resets the flag. */
    bool checkAndResetMidiInputFlag() noexcept { return midiReceived.exchange (false); }

    /** The play head the render entry reads; the frontend processor binds itself. */
    void setPlayHeadSource (juce::AudioProcessor* p) noexcept { playHeadSource = p; }

    /** The text of the message sent when prepare gets a block size that is not a multiple of 8. */
    static juce::String getBufferSizeWarning (int blockSize);

    /** The last overlay text (until the overlay broadcaster lands). */
    juce::String getLastOverlayMessage() const { return lastOverlayMessage; }

    //==============================================================================
    // Services

    KillStateHandler& getKillStateHandler() noexcept { return killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return killStateHandler; }

    juce::CriticalSection& getLock() const noexcept { return audioLock; }
    juce::CriticalSection& getIteratorLock() const noexcept { return iteratorLock; }

    juce::UndoManager* getControlUndoManager() noexcept { return &controlUndoManager; }
    OrvaEventBuffer& getEventBuffer() noexcept { return eventBuffer; }
    EventIdHandler& getEventHandler() noexcept { return eventIdHandler; }
    CustomKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    juce::ApplicationCommandManager* getCommandManager() noexcept { return commandManager.get(); }
    AutoSaver& getAutoSaver() noexcept { return *autoSaver; }

    bool isBeingDeleted() const noexcept { return shutdownFlag; }
    void setIsBeingDeleted() noexcept { shutdownFlag = true; }

    /** The most recently constructed main controller, or nullptr. */
    static MainController* getCurrentMainController() noexcept;

    //==============================================================================
    // Fonts and look-and-feel (message thread)

    void loadCustomFonts (const juce::ValueTree& fontTree);
    void fillWithCustomFonts (juce::StringArray& fontList) const;
    juce::Typeface::Ptr findCustomTypeface (const juce::String& fontName) const;
    void setGlobalFont (const juce::String& fontName);
    juce::Font getGlobalFont() const { return globalFont; }
    juce::Font getFontFromString (const juce::String& fontName, float fontSize) const;
    const juce::Array<CustomTypeface>& getCustomFonts() const noexcept { return customFonts; }

    juce::LookAndFeel* getGlobalLookAndFeel() const noexcept { return globalLookAndFeel.get(); }
    void applyGlobalLookAndFeel (juce::Component& c);

    void setDocumentationTree (const juce::ValueTree& v) { documentationTree = v; }
    const juce::ValueTree& getDocumentationTree() const noexcept { return documentationTree; }

    /** The root container's active voices. */
    int getNumActiveVoices() const;

    /** Tells every registered controlled object that the engine shuts down (once). */
    void notifyControlledObjectsOfShutdown();

    /** The script engine's "Globals" object and the host-info object handed to scripts. */
    juce::DynamicObject::Ptr getGlobalVariableObject() noexcept { return globalVariables; }
    juce::DynamicObject::Ptr getHostInfoObject() noexcept { return hostInfo; }

    /** The height and typeface of the engine's default font. */
    static juce::Typeface::Ptr getDefaultTypeface();

private:
    friend class ControlledObject;
    friend class DelayedRenderer;

    void timerCallback() override;
    void refreshOversampling();
    void sendOverlayMessage (int state, const juce::String& text);
    void queueNoteOffs (const juce::MidiBuffer& midi) noexcept;
    void advanceUptime() noexcept;

    //==============================================================================
    bool shutdownFlag = false;
    double uptime = 0.0;
    int timestampLimit = 0;
    juce::Array<juce::WeakReference<ControlledObject>> registeredObjects;

    mutable juce::CriticalSection audioLock, iteratorLock;
    juce::UndoManager controlUndoManager { 30000, 30 };

    std::unique_ptr<DelayedRenderer> delayedRenderer;

    OrvaEvent queuedNoteOffs[OrvaEventBuffer::bufferSize];
    int numQueuedNoteOffs = 0;
    OrvaEventBuffer eventBuffer;
    EventIdHandler eventIdHandler { eventBuffer };

    CustomKeyboardState keyboardState;

    juce::AudioSampleBuffer internalBuffer;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    double minimumSampleRate = 0.0;
    int oversamplingFactor = 1;

    juce::Array<CustomTypeface> customFonts;
    juce::ValueTree customFontsTree { "CustomFonts" };
    juce::ValueTree documentationTree;

    KillStateHandler killStateHandler { *this };

    std::atomic<int> maxBlockSize { -1 };
    int lastBlockSize = 0;
    std::atomic<int> currentBlockSize { 0 };
    double ownTempoOverride = -1.0;
    double* tempoOverride = &ownTempoOverride;

    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<juce::LookAndFeel> globalLookAndFeel;
    juce::Font globalFont;

    std::unique_ptr<AutoSaver> autoSaver;

    // Render path: tempo, CPU and transport.
    juce::AudioPlayHead::PositionInfo hostPosition;
    std::atomic<double> hostBpm { 120.0 };
    std::atomic<double> bpm { 120.0 };
    std::atomic<bool> isPlaying { false };
    juce::Array<juce::WeakReference<TempoListener>> tempoListeners;
    std::atomic<float> cpuUsage { 0.0f };
    std::atomic<double> blockStartTime { 0.0 };
    double sampleRate = -1.0;
    std::atomic<bool> allNotesOffPending { false };
    std::atomic<bool> midiReceived { false };
    juce::AudioProcessor* playHeadSource = nullptr;
    juce::String lastOverlayMessage;

    juce::DynamicObject::Ptr globalVariables, hostInfo;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainController)
};

} // namespace orva

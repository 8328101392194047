#pragma once

#include "engine/core/events/BoundedMidiBuffer.h"
#include "engine/core/events/OrvaEvent.h"
#include <limits>

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/threads/Dispatchable.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/processors/RestoreBoundary.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva {

class MPEModulator;

/** The engine's MIDI-learn service.

    Maps MIDI controller messages (0 to 127, any channel) onto module
    attributes or macros, consumes the mapped messages on the audio thread,
    lets a control learn the next controller that arrives and stores the
    mappings as the "MidiAutomation" tree. Owns the MPE data.
*/
class MidiControllerAutomationHandler : public RestorableObject,
                                        public SafeChangeBroadcaster,
                                        public Dispatchable
{
public:
    /** One mapping of a controller onto a module attribute or a macro. */
    class AutomationData : public RestorableObject
    {
    public:
        AutomationData();
        ~AutomationData() override;
        AutomationData (const AutomationData&) = default;
        AutomationData& operator= (const AutomationData&) = default;
        AutomationData (AutomationData&&) = default;
        AutomationData& operator= (AutomationData&&) = default;

        /** Same module and attribute index. */
        bool operator== (const AutomationData& other) const noexcept;

        juce::ValueTree exportAsValueTree() const override;

        /** Reads one "Controller" child. A "Processor" that names no module or an
            "Attribute" that names no attribute leaves the entry inert.
        */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** True when active, the module is alive and the entry drives something it has. */
        bool isUsable() const noexcept;

        MainController* mainController = nullptr;
        juce::WeakReference<Processor> targetProcessor;
        int attributeIndex = -1;
        juce::NormalisableRange<double> valueRange { 0.0, 1.0 };
        juce::NormalisableRange<double> fullRange { 0.0, 1.0 };
        // Nothing sent yet: NaN differs from every value, so the first one is always sent.
        float lastSentValue = std::numeric_limits<float>::quiet_NaN();
        int macroIndex = -1;
        int controllerNumber = -1;
        bool inverted = false;
        bool active = false;
    };

    //==============================================================================
    /** The instrument's MPE setting: the mode and the connected MPE modulators;
        stored as the "MPEData" tree.
    */
    class MPEData : public ControlledObject,
                    public RestorableObject,
                    public Dispatchable
    {
    public:
        /** Told about mode changes, connections and restores. */
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }

            /** Any thread (a restore calls it on the sample-loading thread). */
            virtual void onMpeModeChanged (bool enabled) = 0;
            virtual void onMpeConnectionChanged (MPEModulator* modulator, bool connected) = 0;
            virtual void onMpeDataRestored() = 0;
            virtual void onMpeModulatorListChanged() {}

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** Notification kinds. */
        enum NotificationKind
        {
            ModeChanged = 0,
            ConnectionAdded = 1,
            ConnectionRemoved = 2,
            DataRestored = 3
        };

        explicit MPEData (MainController* mc);
        ~MPEData() override;

        /** Queues CC 74 = 64 and a centred pitch bend, silences all notes, switches the mode. */
        void setMpeMode (bool enabled);
        bool isMpeModeOn() const noexcept { return mpeEnabled; }

        /** Message thread (or the loading thread while suspended). */
        void addConnection (MPEModulator* m, juce::NotificationType n = juce::sendNotification);
        void removeConnection (MPEModulator* m);
        void sendModulatorListChangedMessage();

        /** Clears the connections and resets every MPE modulator of the tree. */
        void reset();

        /** reset(), mode off without messages, then a mode notification. */
        void clear();

        MPEModulator* getModulator (int index) const;
        int size() const noexcept;
        bool contains (MPEModulator* m) const;
        MPEModulator* findMPEModulator (const juce::String& id) const;
        juce::StringArray getModulatorNames (bool prettyNames) const;
        static juce::String getPrettyName (const juce::String& id);

        void addListener (Listener* l);
        void removeListener (Listener* l);
        void sendAsyncNotificationMessage (MPEModulator* m, int kind);

        juce::ValueTree exportAsValueTree() const override;

        /** Keeps v and restores from it while the audio is suspended (at once when it doesn't run). */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** The same for a tree from outside: only the MPE modulators the
            boundary exposes are connected, and of each only its attributes
            (each a finite number limited to its range) and its table are
            read; the rest of its state stays. Returns one line for every
            part refused or limited. */
        juce::StringArray restoreFromOutside (const juce::ValueTree& v, const RestoreBoundary& boundary);

        /** The longest data text (a table's points) a gesture from outside may carry. */
        static constexpr int maxDataTextLength = 1 << 20;

        /** Adds the messages queued by setMpeMode() at the start of the block;
            a block that has no room for them leaves them for the next. Audio thread. */
        void addPendingMessages (juce::MidiBuffer& midi) noexcept;

    private:
        class Data;

        void runRestore();

        std::atomic<int> pendingModeMessages { 0 };

        juce::ValueTree storedTree;
        std::atomic<bool> mpeEnabled { false };
        std::unique_ptr<Data> connectionData;
        WeakListenerList<Listener, juce::CriticalSection> listeners;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MPEData)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MPEData)
    };

    //==============================================================================
    explicit MidiControllerAutomationHandler (MainController* mc);
    ~MidiControllerAutomationHandler() override;

    /** Applies and removes mapped controller messages. Audio thread, inside the
        render callback (which holds the audio lock); no allocation.

        At most as many events as the engine's event buffer takes pass
        through a block (short messages; longer ones use more room); the rest
        are left out and counted (getNumRefusedEvents()).
    */
    void handleControllerMessages (juce::MidiBuffer& midi) noexcept;

    /** Bytes of passed-through events one block holds: the event buffer's
        maximum of short messages, with their headers. */
    static constexpr int maxPassedThroughBytes = BoundedMidiBuffer::eventBufferBytes;

    /** Events left out of blocks that held more than maxPassedThroughBytes. Any thread. */
    int getNumRefusedEvents() const noexcept { return scratchBuffer.getNumRefused(); }

    /** Starts MIDI learn for an attribute (or a macro when macroIndex != -1). Message thread. */
    void addMidiControlledParameter (Processor* p, int attributeIndex, juce::NormalisableRange<double> range, int macroIndex);

    /** Assigns the pending learn to a controller (0..127; others are refused)
        and tells the listeners. Any thread. On an audio thread it neither
        waits nor allocates: it only tries the audio lock (which the render
        callback holds already; when another thread holds it the learn waits
        for the next controller), and the change message goes through the
        engine's lock-free job ring, whose refusals are counted and logged. */
    void assignPendingLearnToController (int controllerNumber);

    void deactivateMidiLearning();
    bool isLearnPending() const noexcept { return pendingLearn.active; }
    bool isPendingLearnTarget (Processor* p, int attributeIndex) const noexcept;

    void removeMidiControlledParameter (Processor* p, int attributeIndex, juce::NotificationType n);

    int getMidiControllerNumber (Processor* p, int attributeIndex) const;
    /** The number of mappings over all controllers. Reads under the audio lock. */
    int getNumActiveConnections() const;

    /** A copy of the mapping at i, counted through controller 0's list, then
        1's and so on; an empty entry past the end. Reads under the audio lock. */
    AutomationData getEntryAtIndex (int i) const;

    /** Copies of every mapping in getEntryAtIndex()'s order, taken under one
        hold of the audio lock: a view reads these once per change, not once a cell. */
    std::vector<AutomationData> getAllEntries() const;

    /** Gives the mapping at i (as getEntryAtIndex() counts) a new range and
        inversion. The edited entry is built aside and swapped in under the
        audio lock, so a controller message sees the old entry or the new one,
        never a mix; the old one is freed here. False, changing nothing, when
        i names no mapping or the mapping at i is not `expected`'s (same
        module, attribute and controller). Message thread. */
    bool setEntryRangeAndInversion (int i, const AutomationData& expected,
                                    juce::NormalisableRange<double> newRange, bool shouldBeInverted);

    /** Empties every mapping; no lock, no message (audio suspended). */
    void clear();
    void refreshMappingState();
    bool hasActiveMappings() const noexcept { return hasMappings.load(); }

    juce::ValueTree exportAsValueTree() const override;

    /** Replaces the mappings from a "MidiAutomation" tree (other types are
        ignored). A "Controller" outside 0..127 is refused with a message on
        the console. Runs while the audio is suspended.
    */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The same for a tree from outside: a mapping is kept only when it names a
        module and an attribute the boundary exposes, its ranges limited to the
        exposed range. Nothing is logged: the lines returned name every mapping
        refused or limited (also in getRestoreErrors()). */
    juce::StringArray restoreFromOutside (const juce::ValueTree& v, const RestoreBoundary& boundary);

    /** The message texts of the last restore that refused children (for the log). */
    const juce::StringArray& getRestoreErrors() const noexcept { return restoreErrors; }

    MPEData& getMpeData() noexcept { return mpeData; }

    static constexpr int numControllers = 128;

private:
    void applyEntry (AutomationData& a, int value) noexcept;
    void restoreMappings (const juce::ValueTree& v, const RestoreBoundary* boundary);

    MainController* mc;
    MPEData mpeData;
    std::atomic<bool> hasMappings { false };
    BoundedMidiBuffer scratchBuffer { maxPassedThroughBytes };
    juce::Array<AutomationData> controllerSlots[numControllers];
    AutomationData pendingLearn;

    // A learn of a mapping that already existed, kept so that the audio thread
    // never frees its range's storage; released when the next learn starts.
    AutomationData retiredLearn;

    juce::StringArray restoreErrors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiControllerAutomationHandler)
};

//==============================================================================
/** What the MPE data needs of an MPE modulator: the module it is, and its
    reset to defaults. The modulator classes derive from it and from a
    module class; they register with the MPE data as listeners.
*/
class MPEModulator : public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    ~MPEModulator() override = default;

    /** The module this modulator is. */
    virtual Processor* getProcessor() noexcept = 0;

    /** Sets every attribute and the table back to the defaults. */
    virtual void resetToDefault() = 0;
};

} // namespace orva

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/processors/RestoreBoundary.h"
#include "engine/core/threads/EngineServices.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva {

class Processor;
class ModulatorSynthChain;

/** The eight macro controls of a container synth.

    Each macro has a name, a value (nominally 0 to 127) and a list of targets:
    module attributes with the sub-range the macro sweeps. Setting a macro
    writes every target at once. Stored as the "macro_controls" tree.

    The macro list is replaced only under the write side of a spinning
    readers-writer lock; lookups take the read side. Each macro's target list
    has its own spin lock: edits take it, setValue() only tries it on the audio
    thread (an apply that meets an edit in progress is skipped).
*/
class MacroControlBroadcaster
{
public:
    static constexpr int numMacros = 8;

    //==============================================================================
    /** Told about every target added to or removed from a macro. */
    class MacroConnectionListener
    {
    public:
        virtual ~MacroConnectionListener() { masterReference.clear(); }
        virtual void onMacroConnectionChanged (int macroIndex, Processor* processor, int parameterIndex, bool wasAdded) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroConnectionListener)
    };

    //==============================================================================
    /** One target of a macro: an attribute of a module and the range it sweeps. */
    class MacroControlledParameterData
    {
    public:
        MacroControlledParameterData (const juce::String& id, int parameter, const juce::String& parameterName,
                                      Processor* p, juce::NormalisableRange<double> fullRange,
                                      juce::NormalisableRange<double> sweepRange, bool inverted, bool readOnly);

        /** Writes the mapped value of a normalised position (0..1) to the target. Any thread; no allocation. */
        void applyNormalised (double position) noexcept;

        /** The value a normalised position maps to, without applying it. */
        float getMappedValue (double position) const noexcept;

        const juce::String& getId() const noexcept { return id; }
        int getParameter() const noexcept { return parameter; }
        const juce::String& getParameterName() const noexcept { return parameterName; }
        Processor* getProcessor() const noexcept { return processor.get(); }
        bool isInverted() const noexcept { return inverted; }
        bool isReadOnly() const noexcept { return readOnly; }
        void setInverted (bool shouldBeInverted) noexcept { inverted = shouldBeInverted; }
        void setReadOnly (bool shouldBeReadOnly) noexcept { readOnly = shouldBeReadOnly; }
        const juce::NormalisableRange<double>& getFullRange() const noexcept { return fullRange; }
        const juce::NormalisableRange<double>& getSweepRange() const noexcept { return sweepRange; }
        void setSweepRange (juce::NormalisableRange<double> r) noexcept { sweepRange = r; }

        /** True when the module is alive and the index is one of its attributes. */
        bool isUsable() const noexcept;

    private:
        juce::String id;
        int parameter = -1;
        juce::String parameterName;
        juce::WeakReference<Processor> processor;
        juce::NormalisableRange<double> fullRange, sweepRange;
        bool inverted = false;
        bool readOnly = true;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlledParameterData)
    };

    //==============================================================================
    /** One macro control. */
    class MacroControlData
    {
    public:
        MacroControlData (int index, MacroControlBroadcaster& broadcaster);
        virtual ~MacroControlData();

        /** Maps v onto every target. Any thread; on the audio thread no lock or allocation. */
        void setValue (float v) noexcept;
        float getCurrentValue() const noexcept { return value.load(); }

        /** Appends a target (no duplicate test) and tells the connection listeners. Message thread. */
        void addParameter (Processor* p, int parameterIndex, const juce::String& parameterName,
                           juce::NormalisableRange<double> range);

        /** Removes a target; the module sends a change message. Message thread. */
        void removeParameterAt (int i);
        void removeParameter (const juce::String& parameterName, const Processor* p = nullptr);
        void removeAllParametersWithProcessor (Processor* p);

        int getNumParameters() const noexcept;
        MacroControlledParameterData* getParameter (int i) const noexcept;
        bool isConnectedTo (const Processor* p, int parameterIndex) const noexcept;
        bool isDanglingTarget (int i) const noexcept;

        int getMacroIndex() const noexcept { return macroIndex; }
        juce::String getMacroName() const;
        void setMacroName (const juce::String& newName);
        int getMidiController() const noexcept { return midiController; }
        void setMidiController (int cc) noexcept { midiController = cc; }

        /** Holds the lock that guards the target list. The audio thread never
            waits for it: a value it sets meanwhile is applied to the targets
            when the lock is released. Not on the audio thread.
        */
        struct ScopedTargetLock
        {
            explicit ScopedTargetLock (const MacroControlData& d) noexcept : data (d) { data.targetLock.enter(); }
            ~ScopedTargetLock();
            const MacroControlData& data;
            JUCE_DECLARE_NON_COPYABLE (ScopedTargetLock)
        };

    private:
        friend class MacroControlBroadcaster;

        void appendTarget (std::unique_ptr<MacroControlledParameterData> t);
        std::unique_ptr<juce::XmlElement> createXml() const;
        void restoreFromXml (const juce::XmlElement& e, const RestoreBoundary* boundary);

        MacroControlBroadcaster& broadcaster;
        const int macroIndex;
        juce::String name;
        mutable juce::CriticalSection nameLock;
        std::atomic<float> value { 0.0f };
        int midiController = -1;
        juce::OwnedArray<MacroControlledParameterData> targets;
        mutable juce::SpinLock targetLock;
        mutable std::atomic<bool> skippedApply { false };

        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlData)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroControlData)
    };

    //==============================================================================
    /** Read side of the macro-list lock. */
    struct ScopedReadLock
    {
        explicit ScopedReadLock (const MacroControlBroadcaster& b) noexcept;
        ~ScopedReadLock();
        const MacroControlBroadcaster& b;
    };

    /** Write side of the macro-list lock (re-entrant on the holding thread). */
    struct ScopedWriteLock
    {
        explicit ScopedWriteLock (MacroControlBroadcaster& b) noexcept;
        ~ScopedWriteLock();
        MacroControlBroadcaster& b;
        bool taken = false;
    };

    //==============================================================================
    /** Creates macros "Macro 1" to "Macro 8". Message thread. */
    explicit MacroControlBroadcaster (ModulatorSynthChain* ownerChain);
    virtual ~MacroControlBroadcaster();

    /** Null when the index is outside 0..7. Any thread. */
    MacroControlData* getMacroControlData (int index) const noexcept;

    /** Sets macro macroIndex; notification 1 or 3 sends the container's change message. Any thread. */
    void setMacroControl (int macroIndex, float value, juce::NotificationType n) noexcept;

    /** Connects an attribute to one macro exclusively. Message thread. */
    void addControlledParameter (int macroIndex, const juce::String& processorId, int parameterIndex,
                                 const juce::String& parameterName, juce::NormalisableRange<double> range);

    /** The lowest macro holding (p, parameterIndex), or -1. */
    int findMacroForParameter (const Processor* p, int parameterIndex) const;

    void addConnectionListener (MacroConnectionListener* l);
    void removeConnectionListener (MacroConnectionListener* l);

    /** Calls every live connection listener at once on the calling thread. */
    void sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex, bool wasAdded);

    /** Tells the connection listeners about every target, later on the message thread. */
    void announceAllConnections (bool wasAdded);

    /** Appends the "macro_controls" child to v. */
    void saveMacrosToValueTree (juce::ValueTree& v) const;

    /** Replaces the macros from v's "macro_controls" child (exactly 8 macros, else unchanged). */
    void loadMacrosFromValueTree (const juce::ValueTree& v, bool loadMacroValues);

    /** The same for a tree from outside: a target is kept only when it names a
        module and an attribute the boundary exposes, its ranges limited to the
        exposed range. Nothing is logged: the lines returned name every macro
        value and target refused or limited. */
    juce::StringArray loadMacrosFromOutside (const juce::ValueTree& v, bool loadMacroValues, const RestoreBoundary& boundary);
    void loadMacroValuesFromValueTree (const juce::ValueTree& v);

    void resetMacro (int index);
    void resetAllMacros();

    ModulatorSynthChain* getOwnerChain() const noexcept { return ownerChain; }

    /** The first module with this id, depth-first from the owning container; nullptr when none. */
    Processor* findProcessorWithId (const juce::String& id) const;

    /** The messages of stored targets the last load refused (a stale "parameter",
        a "midi_cc" outside 0..127). Message thread or the loading thread.
    */
    const juce::StringArray& getLastLoadErrors() const noexcept { return lastLoadErrors; }

private:
    friend struct ScopedReadLock;
    friend struct ScopedWriteLock;

    void loadMacros (const juce::ValueTree& v, const RestoreBoundary* boundary);

    void sendOwnerChangeMessage();

    mutable std::atomic<int32_t> readerCount { 0 };
    std::atomic<int64_t> writerThread { 0 };
    WeakListenerList<MacroConnectionListener> connectionListeners;
    juce::OwnedArray<MacroControlData> macroControls;
    ModulatorSynthChain* ownerChain;
    juce::StringArray lastLoadErrors;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (MacroControlBroadcaster)
};

} // namespace orva

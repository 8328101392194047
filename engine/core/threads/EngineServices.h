#pragma once

#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/threads/Dispatchable.h"
#include "engine/core/threads/EngineThreads.h"

namespace orva {

class MainController;
class Processor;
class DebugLogger;
class PooledUIUpdater;
class AttributeChangeQueue;
class ProcessorChangeHandler;
class HostConnection;

/** What the modules and services below the main controller ask of their
    engine. The main controller implements it; its users reach it through
    ControlledObject::getEngine(). Each call means what the main controller's
    function of the same name does.
*/
class EngineServices : public EngineThreadKinds
{
public:
    /** threadsToUse: the engine's threads and locks (they may be built after this). */
    explicit EngineServices (EngineThreads& threadsToUse) noexcept : threads (threadsToUse) {}
    virtual ~EngineServices() = default;

    // Threads and locks, read without a virtual call (see EngineThreads)
    EngineThreads& getThreads() const noexcept { return threads; }
    TargetThread getCurrentThread() const noexcept { return threads.getCurrentThread(); }
    bool isCurrentThreadAudio() const noexcept { return threads.isCurrentThreadAudio(); }
    juce::CriticalSection& getLockForType (int type) const noexcept { return threads.getLockForType (type); }
    bool isUncheckedThreadingEnabled() const noexcept { return threads.isUncheckedThreadingEnabled(); }
    void setLockOwnership (int lockType, bool owned) noexcept { threads.setLockOwnership (lockType, owned); }
    bool currentThreadHoldsLock (int lockType) const noexcept { return threads.currentThreadHoldsLock (lockType); }

    // Suspension
    virtual int getSuspensionState() const noexcept = 0;
    virtual CallResult killVoicesAndCall (Processor* p, const ProcessorCall& f, TargetThread target) = 0;
    virtual juce::CriticalSection& getLock() const noexcept = 0;
    virtual bool callOnMessageThreadLater (Dispatchable* target, PlainJob f, std::int64_t argument) noexcept = 0;

    // Services
    virtual DebugLogger& getDebugLogger() noexcept = 0;
    virtual PooledUIUpdater* getGlobalUIUpdater() noexcept = 0;
    virtual AttributeChangeQueue& getAttributeChangeQueue() noexcept = 0;
    virtual ProcessorChangeHandler& getProcessorChangeHandler() noexcept = 0;

    // The module tree
    virtual Processor* getRootProcessor() noexcept = 0;
    virtual void removeModuleAsync (Processor* p, const ProcessorCall& f) = 0;
    virtual void allNotesOff() noexcept = 0;
    virtual void setNumInternalChannels (int numChannels) = 0;
    virtual int getNumActiveVoices() const = 0;

    /** Drops every macro target that points to p; told by a module's destructor. */
    virtual void removeMacroTargetsOf (Processor* p) = 0;

    /** The engine's own trees that the root container's state carries beside
        its modules: the MIDI automation ("MidiAutomation") and the MPE data
        ("MPEData"). Restoring an invalid MPE tree clears the MPE data. */
    virtual juce::ValueTree exportMidiAutomation() const = 0;
    virtual juce::ValueTree exportMpeData() const = 0;
    virtual void restoreMidiAutomation (const juce::ValueTree& v) = 0;
    virtual void restoreMpeData (const juce::ValueTree& v) = 0;

    // Engine values
    virtual double getUptime() const noexcept = 0;
    virtual double getMainSampleRate() const noexcept = 0;
    virtual double getBpm() const noexcept = 0;
    virtual bool isHostPlaying() const noexcept = 0;
    virtual const juce::AudioPlayHead::PositionInfo& getHostInfo() const noexcept = 0;
    virtual bool isMpeEnabled() const noexcept = 0;
    virtual int getVoiceAmountMultiplier() const noexcept = 0;
    virtual bool isLoadingPreset() const noexcept = 0;
    virtual bool isBeingDeleted() const noexcept = 0;

    /** The audio processor that drives the engine, or null (an engine
        without a host or program processor). */
    virtual HostConnection* getHostConnection() const noexcept { return nullptr; }

private:
    EngineThreads& threads;
};

/** Mix-in of every engine object that needs the engine: holds the main controller.

    Constructed with registered = true, the object is told when the engine shuts
    down (onControllerShutdown()). Create and destroy registered objects on the
    message thread. Its constructor and destructor are the main controller's
    (engine/core/main_controller/MainController.cpp), which keeps the registry.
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

    /** The same engine, as the layers below the main controller see it. */
    EngineServices* getEngine() const noexcept { return engine; }

private:
    friend class juce::WeakReference<ControlledObject>;
    MainController* const mainController;
    EngineServices* const engine;
    juce::WeakReference<MainController> registry; // set when registered; gone once the controller is
    JUCE_DECLARE_WEAK_REFERENCEABLE (ControlledObject)
};

} // namespace orva

#pragma once

#include <array>
#include <atomic>

#include "engine/core/processors/Processor.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/interpreter/ScriptObjectOwner.h"
#include "engine/scripting/content/ScriptingContent.h"

namespace orva
{

class MainController;
class JavascriptProcessor;
class JavascriptMidiProcessor;
class OrvaEvent;

/** How the host-parameter layer reaches a processor's controls: by index. */
class ScriptParameterHandler
{
public:
    virtual ~ScriptParameterHandler() = default;

    virtual juce::Identifier getParameterId (int index) const = 0;
    virtual int getNumParameters() const = 0;
    virtual void setParameter (int index, float newValue) = 0;
    virtual float getParameter (int index) const = 0;
};

/** The side of every script processor that owns its interface model (the
    Content with its components): it turns a component's value change into
    its effect (a macro, a connected module attribute, the component's own
    callback or the script's onControl callback, the host parameter, the
    processor's change message), gives the components to the module tree as
    the processor's attributes and to the host through a parameter handler,
    and keeps the control values stored with the module tree until the
    script has compiled.

    The component at index i is the processor's attribute i. The concrete
    processor returns getControlAttributeRange() for those attributes, so that
    a value set on the audio thread (a learned controller, a macro) takes the
    deferred path of the module base: the audio thread only stores it, the
    message thread applies the latest one, and the script callback runs on
    the scripting thread.

    A host parameter's write on the audio thread takes effect in the block it
    comes with instead (setControlValueFromHost()): the control takes the
    value at once, a module attribute it is bound to is set at once, and its
    script callback runs at the start of the block's event processing under
    the interpreter's run lock, which the audio thread only tries. When the
    lock is held the latest value of each control waits in a fixed slot and
    its callback runs first in the next block.
*/
class ProcessorWithScriptingContent : public SuspendableTimer::Manager,
                                      public ScriptObjectOwner
{
public:
    explicit ProcessorWithScriptingContent (MainController* mc);
    ~ProcessorWithScriptingContent() override;

    //==============================================================================
    /** Makes a new interface model for this processor (in the concrete
        class's constructor, after the script side is built). */
    void createContent();

    ScriptingApi::Content* getScriptingContent() const noexcept { return content.get(); }
    ScriptParameterHandler& getScriptParameterHandler() noexcept { return parameterHandler; }

    /** The index of the onControl callback of the concrete kind. */
    virtual int getControlCallbackIndex() const = 0;

    /** The first callback editor state (4 unless a kind says otherwise). */
    virtual int getCallbackEditorStateOffset() const { return 4; }

    /** The event whose MIDI callbacks run on this processor now, or null
        outside them. Only a script MIDI processor handles events; it sets its
        current event for the duration of one event's callbacks. */
    virtual const OrvaEvent* getCurrentEventForScripting() const noexcept { return nullptr; }

    /** The interface becomes the one the product shows: the script MIDI
        processor marks itself and starts its Content's dispatcher. Other
        kinds do nothing. */
    virtual void addToFront (bool shouldBeFront) { juce::ignoreUnused (shouldBeFront); }

    /** Every value change of a component enters here, on the thread that
        made it (see the class notes for the audio thread). */
    virtual void controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& newValue);

    /** The elements of the property tree below its root, nested ones too. */
    virtual int getNumScriptParameters() const;

    /** The number of controls (components) the content holds now. Any thread. */
    int getNumControls() const noexcept;

    /** Suspends and resumes the timers of the interface's panels. */
    void suspendStateChanged (bool shouldBeSuspended) override;

    /** This processor when it is a script MIDI processor whose script made
        itself the front interface; null otherwise. */
    virtual JavascriptMidiProcessor* asFrontInterfaceScript() noexcept { return nullptr; }

    // ScriptObjectOwner: the script side's interpreter; the scripting thread pool.
    OrvaJavascriptEngine* getOwnerScriptEngine() const noexcept override;
    CallResult addCallbackTask (bool highPriority, std::function<juce::Result()> call) override;

    //==============================================================================
    // Controls by index

    /** The component's value; 1.0 without a component at the index. Any thread. */
    float getControlValue (int index) const;

    /** The component's "defaultValue"; 0 without a component at the index. */
    float getControlDefaultValue (int index) const;

    /** Sets the component (or the one it is linked to), switches the other
        buttons of its radio group off and runs the control callback. On the
        audio thread the value only takes the module base's deferred path. */
    void setControlValue (int index, float newValue);

    /** The component's name; else the "id" of the index-th element of the
        property tree; else empty. */
    juce::Identifier getParameterId (int index) const;

    //==============================================================================
    // Host writes on the audio thread

    /** A host parameter's write on the audio thread. The control (or the one
        it is linked to) takes the value and its views hear of it by a pooled
        message; a control bound to a module attribute sets that attribute
        through the module's attribute path at once (a structural one keeps
        its deferred path). A control with a script callback keeps the value
        in a slot of its own (a later value replaces one still waiting) for
        runPendingHostCallbacks(). What this path can't do without allocating
        or waiting (a macro, a bypass, a panel's repaint, a value that is no
        number, no free slot) takes the deferred path of the module base; a
        missing slot is counted and reported. The processor calls
        runPendingHostCallbacks() at the start of each block (the script MIDI
        processor does). Audio thread; allocates nothing and waits on no lock. */
    void setControlValueFromHost (int index, float newValue) noexcept;

    /** Runs the callbacks of the waiting host writes, in the order the
        writes came, when the run lock can be had. False when another thread
        held it: they wait for the next block. Audio thread. */
    bool runPendingHostCallbacks() noexcept;

    /** Forgets the waiting host writes and the controls their slots were
        claimed for: a compile makes new controls. Only while the engine is
        suspended (the audio thread writes the slots). */
    void dropPendingHostWrites() noexcept;

    /** True while a host write's callback waits. Any thread. */
    bool hasPendingHostCallbacks() const noexcept { return numPendingHostWrites.load (std::memory_order_acquire) > 0; }

    /** Host writes that found no free slot and took the deferred path. Any thread. */
    int getNumRefusedHostWrites() const noexcept { return refusedHostWrites.load (std::memory_order_relaxed); }

    /** Controls whose callbacks the audio thread can run for host writes. */
    static constexpr int numHostWriteSlots = 64;

    /** The time limit of a control callback on the audio thread, in seconds. */
    static constexpr double audioThreadCallbackTimeLimit = 0.03;

    /** The range of control attributes: any finite value, set on the audio
        thread through the deferred path. */
    static AttributeRange getControlAttributeRange() noexcept { return AttributeRanges::undeclared.structural(); }

    //==============================================================================
    // Stored values

    /** The "value" of the "Control" of the restored values whose "id" is the
        name; undefined when there is none. */
    juce::var getSavedValue (const juce::Identifier& name) const;

    /** Takes the tree's "Content" child as the restored values and gives them
        to the components. */
    void restoreContent (const juce::ValueTree& processorTree);

    /** Appends the model's stored values ("Content") to the tree. */
    void saveContent (juce::ValueTree& processorTree) const;

    /** The values the next compilation applies. */
    const juce::ValueTree& getRestoredValues() const noexcept { return restoredValues; }
    void setRestoredValues (const juce::ValueTree& v) { restoredValues = v; }

    //==============================================================================
    /** Run a control callback on the calling thread, under the script lock,
        with a time limit of 3 s; a failure becomes the script's last result. */
    void customControlCallbackIdle (ScriptingApi::Content::ScriptComponent* component, const juce::var& newValue);
    void defaultControlCallbackIdle (ScriptingApi::Content::ScriptComponent* component, const juce::var& newValue);

    /** Set while the compilation runs the callbacks and while a control
        callback runs: what onInit may do is allowed then. */
    bool isInitialisationPhase() const noexcept { return initialisationPhase.load(); }
    void setInitialisationPhase (bool b) noexcept { initialisationPhase.store (b); }

    /** The time limit of control callbacks, in seconds. */
    static constexpr double controlCallbackTimeLimit = 3.0;

private:
    friend class JavascriptProcessor;

    struct ContentParameterHandler : public ScriptParameterHandler
    {
        explicit ContentParameterHandler (ProcessorWithScriptingContent& o) : owner (o) {}

        juce::Identifier getParameterId (int index) const override { return owner.getParameterId (index); }
        int getNumParameters() const override { return owner.getNumScriptParameters(); }
        void setParameter (int index, float newValue) override { owner.setControlValue (index, newValue); }
        float getParameter (int index) const override { return owner.getControlValue (index); }

        ProcessorWithScriptingContent& owner;
    };

    /** Sets the flag for its lifetime and restores it. */
    struct ScopedInitPhase
    {
        explicit ScopedInitPhase (ProcessorWithScriptingContent& p) : owner (p), previous (p.initialisationPhase.exchange (true)) {}
        ~ScopedInitPhase() { owner.initialisationPhase.store (previous); }
        ProcessorWithScriptingContent& owner;
        const bool previous;
    };

    Processor* asProcessor() const noexcept;
    ScriptRunner* getScriptSide() noexcept;
    void driveConnectedModule (ScriptingApi::Content::ScriptComponent& c, float v);
    void runCallbackOnScriptingThread (ScriptingApi::Content::ScriptComponent* c, const juce::var& v, bool custom);

    /** True while the component is one of this processor's content. */
    bool holdsComponent (const ScriptingApi::Content::ScriptComponent* c) const noexcept;

    /** The latest host write of one control whose callback waits. Claimed
        for a control index once and kept; the audio thread only. */
    struct HostWrite
    {
        std::atomic<int> index { -1 };
        float value = 0.0f;
        juce::uint32 order = 0;
        std::atomic<bool> pending { false };
    };

    HostWrite* findHostWriteSlot (int index) noexcept;
    void runHostCallback (ScriptRunner& jp, ScriptingApi::Content::ScriptComponent& c, float value) noexcept;

    std::array<HostWrite, numHostWriteSlots> hostWrites;
    std::atomic<int> numPendingHostWrites { 0 };
    std::atomic<int> refusedHostWrites { 0 };
    juce::uint32 hostWriteCounter = 0;

    ScriptRunner* scriptProcessor = nullptr;
    std::atomic<bool> initialisationPhase { false };
    juce::ValueTree restoredValues { "Content" };
    ScriptingApi::Content::Ptr content;
    ContentParameterHandler parameterHandler { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorWithScriptingContent)
    JUCE_DECLARE_NON_COPYABLE (ProcessorWithScriptingContent)
};

} // namespace orva

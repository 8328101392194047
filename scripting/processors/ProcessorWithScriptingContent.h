#pragma once

#include <atomic>

#include "ov_core/processors/Processor.h"
#include "ov_core/services/PooledUIUpdater.h"
#include "scripting/interface/ScriptingContent.h"

namespace orva
{

class MainController;
class JavascriptProcessor;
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
    a value set on the audio thread (host automation, a learned controller, a
    macro) takes the deferred path of the module base: the audio thread only
    stores it, the message thread applies the latest one, and the script
    callback runs on the scripting thread. The audio thread never runs a
    script, takes the script lock or touches a component.
*/
class ProcessorWithScriptingContent : public SuspendableTimer::Manager
{
public:
    explicit ProcessorWithScriptingContent (MainController* mc);
    ~ProcessorWithScriptingContent() override;

    MainController* getMainControllerForScripting() const noexcept { return mainController; }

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

    /** Suspends and resumes the timers of the interface's panels. */
    void suspendStateChanged (bool shouldBeSuspended) override;

    //==============================================================================
    // Controls by index

    /** The component's value; 1.0 without a component at the index. Any thread. */
    float getControlValue (int index) const;

    /** Sets the component (or the one it is linked to), switches the other
        buttons of its radio group off and runs the control callback. On the
        audio thread the value only takes the module base's deferred path. */
    void setControlValue (int index, float newValue);

    /** The component's name; else the "id" of the index-th element of the
        property tree; else empty. */
    juce::Identifier getParameterId (int index) const;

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
    JavascriptProcessor* getScriptSide() noexcept;
    void driveConnectedModule (ScriptingApi::Content::ScriptComponent& c, float v);
    void runCallbackOnScriptingThread (ScriptingApi::Content::ScriptComponent* c, const juce::var& v, bool custom);

    JavascriptProcessor* scriptProcessor = nullptr;
    MainController* const mainController;
    std::atomic<bool> initialisationPhase { false };
    juce::ValueTree restoredValues { "Content" };
    ScriptingApi::Content::Ptr content;
    ContentParameterHandler parameterHandler { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessorWithScriptingContent)
    JUCE_DECLARE_NON_COPYABLE (ProcessorWithScriptingContent)
};

} // namespace orva

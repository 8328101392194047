#pragma once

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/scripting/api/SamplerApi.h"
#include "engine/scripting/api/ScriptingApiConsole.h"
#include "engine/scripting/api/ScriptingApiEngine.h"
#include "engine/scripting/api/ScriptingApiMessage.h"
#include "engine/scripting/api/ScriptingApiSynth.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva
{

class ModulatorSynth;

//==============================================================================
/** The base of the built-in MIDI processors: native code on the callbacks of
    a MIDI script, with an interface content whose components are the
    processor's attributes and the same Message, Synth, Engine, Sampler and
    Console objects that a script uses, called directly.

    processOrvaEvent() runs on the audio thread and dispatches the event to
    onNoteOn(), onNoteOff(), onController(), onTimer() or onAllNotesOff(); a
    callback reads and changes the event through `message`. onControl() runs
    on the thread that changes a component. On the audio thread (a script
    callback or a host write setting the attribute) each control does what
    getControlChange() says: a control whose change only writes numbers and
    flags takes its value and runs onControl() at once, before the block's
    events; a control whose change allocates takes the module's deferred path
    and reaches onControl() on the message thread. A text thrown inside a
    callback ends it and is dropped.

    A restore runs onInit() again, restores the component values and replays
    each of them through onControl(), in content order.

    @see HardcodedScriptFactoryType
*/
class HardcodedScriptProcessor : public ScriptBaseMidiProcessor
{
public:
    /** Builds the content and the API objects; the concrete class runs its
        onInit() (or sets its state) in its own constructor. */
    HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~HardcodedScriptProcessor() override;

    /** The dispatch of one event. Audio thread. */
    void processOrvaEvent (OrvaEvent& e) noexcept override;

    /** Runs onControl() at once; on the audio thread as getControlChange() says. */
    void controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& newValue) override;

    /** How a change of a control made on the audio thread is carried out. */
    enum class ControlChange
    {
        /** The value and onControl() at once: onControl() only writes numbers
            and flags (no allocation, lock or property write). */
        atOnce,
        /** The value at once (the event callbacks read it), onControl() on
            the message thread: it changes properties. */
        valueAtOnce,
        /** Value and onControl() on the message thread: the value is no
            plain number, or setting it resizes or rebuilds. */
        deferred
    };

    /** The change kind of a control of the content; deferred unless the
        concrete class says otherwise. Any thread; never allocates. */
    virtual ControlChange getControlChange (const ScriptingApi::Content::ScriptComponent& component) const noexcept
    {
        juce::ignoreUnused (component);
        return ControlChange::deferred;
    }

    /** A control that is not deferred is a real-time attribute. */
    AttributeRange getAttributeRange (int index) const override;

    /** Its controls are its own settings, without declared ranges: no learned
        controller or macro reaches them. */
    int getNumAttributes() const noexcept override { return getNumParameters(); }

    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** No script callback table: onControl() is reached directly. */
    int getControlCallbackIndex() const override { return 0; }

    //==============================================================================
    ScriptingApi::Content& getContent() const noexcept { return *getScriptingContent(); }
    ScriptingApi::Message& getMessageObject() const noexcept { return *message; }
    ScriptingApi::Synth& getSynthObject() const noexcept { return *synth; }
    ScriptingApi::Sampler& getSamplerObject() const noexcept { return *sampler; }

protected:
    /** On the audio thread: the value at once for a control that is not
        deferred, then onControl() or the deferred path. Elsewhere the base's. */
    void applyAttribute (int index, float newValue) override;

    /** Builds or rebuilds the interface and resets the processor's own state. */
    virtual void onInit() {}
    virtual void onNoteOn() {}
    virtual void onNoteOff() {}

    /** Controller, pitch-bend and aftertouch events. */
    virtual void onController() {}

    /** The offset is the timer event's timestamp. */
    virtual void onTimer (int offset) { juce::ignoreUnused (offset); }

    virtual void onControl (ScriptingApi::Content::ScriptComponent* component, juce::var value)
    {
        juce::ignoreUnused (component, value);
    }

    virtual void onAllNotesOff() {}

    /** The compared number of a controller event: its number, 128 for pitch
        bend, 129 for aftertouch; -1 for other events. */
    static int getComparedControllerNumber (const OrvaEvent& e) noexcept;

    /** The engine's MPE settings, or null. */
    static MidiControllerAutomationHandler::MPEData* getMpeData (MainController* mc) noexcept;

    /** A component's value as a double (0 for none). Any thread; never waits. */
    double getComponentValue (const ScriptingApi::Content::ScriptComponent* c) const noexcept
    {
        return c != nullptr ? (double) c->getValueAsFloat() : 0.0;
    }

    /** A component of the content, kept by the concrete class. */
    template <class T>
    using ComponentRef = juce::ReferenceCountedObjectPtr<T>;

    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> message;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synth;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Console> console;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engine;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Sampler> sampler;

private:
    void dispatch (OrvaEvent& e);
    void runControl (ScriptingApi::Content::ScriptComponent* component, const juce::var& value);
    bool isOnAudioThread() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HardcodedScriptProcessor)
};

} // namespace orva

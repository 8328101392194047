#pragma once

#include "engine/core/main_controller/MainController.h"
#include "engine/core/synths/MacroControlBroadcaster.h"

namespace orva {

class MidiControllerAutomationHandler;
class MPEModulator;

/** The main controller's macro manager: the product's macros are those of the
    main container; holds the macro-learn index, the macros-enabled flag and
    the MIDI controller automation handler.
*/
class MainController::MacroManager
{
public:
    explicit MacroManager (MainController& mc);
    ~MacroManager();

    /** The main container (whose macros are the product's), or nullptr. */
    ModulatorSynthChain* getMacroChain() noexcept;

    int getMacroLearnIndex() const noexcept { return macroLearnIndex; }
    void setMacroLearnIndex (int index) noexcept { macroLearnIndex = index; }
    bool isMacroEnabledOnFrontend() const noexcept { return macrosEnabled; }
    void setMacroEnabledOnFrontend (bool enabled) noexcept { macrosEnabled = enabled; }

    MidiControllerAutomationHandler* getMidiControlAutomationHandler() noexcept { return automationHandler.get(); }

private:
    MainController& mc;
    int macroLearnIndex = -1;
    bool macrosEnabled = false;
    std::unique_ptr<MidiControllerAutomationHandler> automationHandler;

    JUCE_DECLARE_NON_COPYABLE (MacroManager)
};

/** Removes every macro target that points to p from the main container's
    eight macros (nothing for the main container itself or during shutdown).
    Called by a module's destructor. Message thread.
*/
void removeMacroTargetsOfDeletedProcessor (Processor* p);

/** The base of every control that drives one attribute of one module.

    Binds the control to (module, attribute index), shows a number badge while
    the attribute is a macro target, turns user edits into undoable attribute
    changes, connects the control to the macro waiting to be learned when it is
    clicked, and performs the items of the MIDI-learn and macro menu (which
    the interface shows: interface/controls/MacroControlMenu.h). Controls on
    the screen show the badge through MacroControlWithBadge (interface/controls/).
    Message thread, unless said otherwise.
*/
class MacroControlledObject : public MacroControlBroadcaster::MacroConnectionListener
{
public:
    /** One user edit of an attribute as an undo step. */
    class UndoableControlEvent : public juce::UndoableAction
    {
    public:
        UndoableControlEvent (Processor* p, int parameterIndex, float oldValue, float newValue);

        /** Set the new (old) value and send the module's change message; false
            when the module is gone. */
        bool perform() override;
        bool undo() override;

    private:
        bool apply (float v);

        juce::WeakReference<Processor> processor;
        int parameterIndex;
        float newValue, oldValue;
    };

    /** The ids of the learn menu's items. */
    enum LearnMenuId
    {
        LearnMidiId = 1,
        RemoveMidiId = 2,
        AddMpeId = 3,
        RemoveMpeId = 4,
        RemoveMacroId = 5,
        AddMacroIdOffset = 50,
        AssignCcIdOffset = 300
    };

    MacroControlledObject();
    ~MacroControlledObject() override;

    /** Binds the control to a module attribute and registers it with the main container. Message thread. */
    virtual void setup (Processor* p, int parameterIndex, const juce::String& parameterName);

    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;

    /** The macro index stored (a control on the screen shows it as its badge). */
    virtual void showMacroBadge (int index);

    /** No macro index (and no badge). */
    virtual void hideMacroBadge();

    /** Reads the attribute and shows it. */
    virtual void updateValue() = 0;

    /** The control's value range. */
    virtual juce::NormalisableRange<double> getRange() const = 0;

    /** The range MIDI learn and macros pass on: getRange(), and on the
        screen a slider's current skew. */
    virtual juce::NormalisableRange<double> getLearnRange() const { return getRange(); }

    /** The name of the control on the screen (its component's), whose MPE
        modulator is named after it; empty for a control without one. */
    virtual juce::String getControlName() const { return {}; }

    /** Repaints the control on the screen; nothing for one without it. */
    virtual void repaintControl() {}

    /** When the macro manager's learn index is set, connects this control to that macro. */
    bool checkLearnMode();

    /** One user edit: through the control undo manager (one undo step, with the
        given old value when useGivenOldValue is set, else the attribute's current
        one) or, without the undo flag, straight to the module. */
    void setAttributeWithUndo (float newValue, bool useGivenOldValue = false, float oldValue = -1.0f);

    /** The macro manager's macro index of the attribute, -1 when none or the module is gone. */
    int getMacroIndexOfAttribute() const;

    /** Not editable, or a macro target whose record is read-only (or not found). */
    bool isReadOnly() const;

    /** The macro the attribute is a target of when its target record is not
        read-only, else null. */
    MacroControlBroadcaster::MacroControlData* getDrivenMacro() const;

    /** Moves the driven macro to value (0..127) with setValue() when
        useSetMacroControl is false, else through the container's
        setMacroControl() (notification type 1); then the main container sends
        its change message and the host refreshes its parameter display.
        False when no macro is driven. */
    bool forwardToMacro (float value, bool useSetMacroControl = false);

    /** What choosing the item id of the learn menu does (0: nothing). */
    void performLearnMenuAction (int result);

    /** The MPE modulator named after the control with "MPE" appended, or null. */
    MPEModulator* findMpeModulator() const;

    void enableMidiLearnWithPopup (bool shouldBeEnabled) noexcept { learnEnabled = shouldBeEnabled; }
    bool isMidiLearnWithPopupEnabled() const noexcept { return learnEnabled; }
    void setUseUndoManagerForEvents (bool shouldUse) noexcept { useUndoableEvents = shouldUse; }
    void setEditable (bool shouldBeEditable) noexcept { editable = shouldBeEditable; }
    bool isEditable() const noexcept { return editable; }

    int getMacroIndex() const noexcept { return macroIndex; }
    int getParameter() const noexcept { return parameter; }
    Processor* getProcessor() const noexcept { return processor.get(); }
    juce::String getParameterName() const;

protected:
    int parameter = -1;
    bool learnEnabled = true;
    bool useUndoableEvents = true;
    juce::WeakReference<Processor> processor;
    int macroIndex = -1;
    juce::String name;
    bool lockCheck = true;
    bool editable = true;

private:
    juce::WeakReference<MacroControlBroadcaster> registeredWith;
    mutable juce::SpinLock nameLock;
};

} // namespace orva

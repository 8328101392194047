#pragma once

#include "ov_core/main_controller/MainController.h"
#include "ov_core/synths/MacroControlBroadcaster.h"

namespace orva {

class MidiControllerAutomationHandler;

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

/** The engine side of a control that can be connected to a macro: tracks the
    macro it is connected to through the connection messages. Widgets derive
    from it.
*/
class MacroControlledObject : public MacroControlBroadcaster::MacroConnectionListener
{
public:
    MacroControlledObject() = default;
    ~MacroControlledObject() override;

    /** Binds the control to a module attribute and registers it with the main container. Message thread. */
    virtual void setup (Processor* p, int parameterIndex, const juce::String& parameterName);

    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;

    virtual void showMacroBadge (int index) { macroIndex = index; }
    virtual void hideMacroBadge() { macroIndex = -1; }
    virtual void updateValue() = 0;
    virtual juce::NormalisableRange<double> getRange() const = 0;

    /** When the macro manager's learn index is set, connects this control to that macro. */
    bool checkLearnMode();

    int getMacroIndex() const noexcept { return macroIndex; }
    int getParameter() const noexcept { return parameter; }
    Processor* getProcessor() const noexcept { return processor.get(); }

protected:
    int parameter = -1;
    bool learnEnabled = true;
    bool useUndoableEvents = true;
    juce::WeakReference<Processor> processor;
    int macroIndex = -1;
    juce::String name;
    bool lockCheck = true;

private:
    juce::WeakReference<MacroControlBroadcaster> registeredWith;
};

} // namespace orva

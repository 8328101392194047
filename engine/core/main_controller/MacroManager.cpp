/*
 * Ties a control to one attribute of one module and keeps it in step with the macros of the main
 * container. setup() registers the control with the container, which from then on reports added
 * and removed connections; the control stores the macro index from these reports and uses it when
 * it moves a macro or drops a connection. User edits go to the module as undo steps or directly,
 * and menu results are turned into calls on the MIDI automation handler, its MPE data or the
 * macros. Modules and the container are held weakly, because a control may outlive them.
 */
#include "engine/core/main_controller/MacroManager.h"

#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/threads/HostConnection.h"

namespace orva {

//==============================================================================
MainController::MacroManager::MacroManager (MainController& m)
    : mc (m),
      automationHandler (std::make_unique<MidiControllerAutomationHandler> (&m))
{
}

MainController::MacroManager::~MacroManager() = default;

ModulatorSynthChain* MainController::MacroManager::getMacroChain() noexcept
{
    return mc.getMainSynthChain();
}

void removeMacroTargetsOfDeletedProcessor (Processor* p)
{
    if (p == nullptr)
        return;

    auto* mc = p->getMainController();

    if (mc == nullptr || mc->isBeingDeleted())
        return;

    auto* root = mc->getMainSynthChain();

    // The main container holds the macros itself, so there is nothing to clean up in them when it
    // is the one going away.
    if (root == nullptr || static_cast<Processor*> (root) == p)
        return;

    MacroControlBroadcaster& b = *root;

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        if (auto* m = b.getMacroControlData (i))
            m->removeAllParametersWithProcessor (p);

    root->sendChangeMessage();
}

//==============================================================================
MacroControlledObject::UndoableControlEvent::UndoableControlEvent (Processor* p, int index, float oldV, float newV)
    : processor (p), parameterIndex (index), newValue (newV), oldValue (oldV)
{
}

// Both directions write an absolute value, so redoing or undoing doesn't depend on what the
// attribute holds at that moment.
bool MacroControlledObject::UndoableControlEvent::perform() { return apply (newValue); }
bool MacroControlledObject::UndoableControlEvent::undo() { return apply (oldValue); }

bool MacroControlledObject::UndoableControlEvent::apply (float v)
{
    auto* p = processor.get();

    // With the module gone the step reports failure, and juce::UndoManager then clears its history
    // instead of stepping over an edit that can't be applied.
    if (p == nullptr)
        return false;

    p->setAttribute (parameterIndex, v, juce::sendNotification);
    return true;
}

//==============================================================================
MacroControlledObject::MacroControlledObject() = default;

MacroControlledObject::~MacroControlledObject()
{
    // The weak reference is null when the container went first; there is then no list left to
    // leave.
    if (auto* b = registeredWith.get())
        b->removeConnectionListener (this);
}

void MacroControlledObject::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    processor = p;
    parameter = parameterIndex;

    {
        // The new string is made before the lock is taken, and the old one, swapped into newName,
        // is freed after the lock is released, because newName is declared first. Keep this order,
        // or memory is allocated or freed while another thread spins on the lock.
        juce::String newName (parameterName);
        const juce::SpinLock::ScopedLockType sl (nameLock);
        name.swapWith (newName);
    }

    // Without a module the control isn't registered anew. A registration from an earlier setup()
    // stays, but its reports are ignored while the processor is null.
    if (p == nullptr)
        return;

    auto* mc = p->getMainController();

    auto* chain = mc->getMacroManager().getMacroChain();

    if (chain == nullptr)
        return;

    MacroControlBroadcaster& b = *chain;

    // Leaving the old container first means that calling setup() again, even for the same
    // container, ends with one registration.
    if (auto* old = registeredWith.get())
        old->removeConnectionListener (this);

    b.addConnectionListener (this);
    registeredWith = &b;

    // The attribute may have been connected before this control existed, and no report will come
    // for that, so the present state is looked up once.
    const int index = b.findMacroForParameter (p, parameterIndex);

    if (index != -1)
        showMacroBadge (index);
    else
        hideMacroBadge();
}

juce::String MacroControlledObject::getParameterName() const
{
    const juce::SpinLock::ScopedLockType sl (nameLock);
    return name;
}

void MacroControlledObject::onMacroConnectionChanged (int index, Processor* p, int parameterIndex, bool wasAdded)
{
    // Reports arrive for other modules and attributes too; only the one that matches both the
    // module and the index concerns this control.
    if (p == nullptr || p != processor.get() || parameterIndex != parameter)
        return;

    if (wasAdded)
        showMacroBadge (index);
    else
        hideMacroBadge();

    repaintControl();
    updateValue();
}

void MacroControlledObject::showMacroBadge (int index)
{
    macroIndex = index;
}

void MacroControlledObject::hideMacroBadge()
{
    macroIndex = -1;
}

bool MacroControlledObject::checkLearnMode()
{
    auto* p = processor.get();

    if (p == nullptr)
        return false;

    auto& manager = p->getMainController()->getMacroManager();
    const int learnIndex = manager.getMacroLearnIndex();

    // -1 means that no macro is waiting to be learned, and the click is then an ordinary one.
    if (learnIndex == -1 || manager.getMacroChain() == nullptr)
        return false;

    MacroControlBroadcaster& b = *manager.getMacroChain();
    b.addControlledParameter (learnIndex, p->getId(), parameter, getParameterName(), getRange());
    return true;
}

void MacroControlledObject::setAttributeWithUndo (float newValue, bool useGivenOldValue, float oldValue)
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    if (! useUndoableEvents)
    {
        p->setAttribute (parameter, newValue, juce::sendNotification);
        return;
    }

    // A caller whose edit has already moved the attribute passes the value from before. If a drag
    // went from 0.2 to 0.8, reading the attribute now would give 0.8, and undo would change
    // nothing; with 0.2 given, undo goes back to the start of the drag.
    const float before = useGivenOldValue ? oldValue : p->getAttribute (parameter);
    auto* undo = p->getMainController()->getControlUndoManager();
    // A new transaction keeps this edit from being merged with the previous one into a single undo
    // step.
    undo->beginNewTransaction();
    // The undo manager takes ownership of the event and performs it at once, which is what sets
    // the attribute.
    undo->perform (new UndoableControlEvent (p, parameter, before, newValue));
}

int MacroControlledObject::getMacroIndexOfAttribute() const
{
    auto* p = processor.get();

    if (p == nullptr)
        return -1;

    auto* chain = p->getMainController()->getMacroManager().getMacroChain();

    if (chain == nullptr)
        return -1;

    return static_cast<const MacroControlBroadcaster&> (*chain).findMacroForParameter (p, parameter);
}

bool MacroControlledObject::isReadOnly() const
{
    if (! editable)
        return true;

    auto* p = processor.get();
    const int index = getMacroIndexOfAttribute();

    // An attribute that no macro drives can be edited freely.
    if (p == nullptr || index == -1)
        return false;

    // The chain can't be null here, since the index above was found through it.
    MacroControlBroadcaster& b = *p->getMainController()->getMacroManager().getMacroChain();
    // The container's lock is taken before the macro's target lock. Both are held during the
    // search, so the records can't change under it.
    const MacroControlBroadcaster::ScopedReadLock sl (b);
    auto* data = b.getMacroControlData (index);

    if (data == nullptr)
        return true;

    const MacroControlBroadcaster::MacroControlData::ScopedTargetLock tl (*data);
    const auto parameterName = getParameterName();

    for (int i = 0; i < data->getNumParameters(); ++i)
        if (auto* t = data->getParameter (i))
            if (t->getProcessor() == p && t->getParameterName() == parameterName)
                return t->isReadOnly();

    // The macro was found but its record was not, for instance because the name differs; the
    // control is then treated as read-only.
    return true;
}

MacroControlBroadcaster::MacroControlData* MacroControlledObject::getDrivenMacro() const
{
    auto* p = processor.get();

    if (p == nullptr || macroIndex == -1 || isReadOnly())
        return nullptr;

    auto* chain = p->getMainController()->getMacroManager().getMacroChain();
    return chain != nullptr ? static_cast<MacroControlBroadcaster&> (*chain).getMacroControlData (macroIndex) : nullptr;
}

bool MacroControlledObject::forwardToMacro (float value, bool useSetMacroControl)
{
    auto* data = getDrivenMacro();

    if (data == nullptr)
        return false;

    // The module exists, as getDrivenMacro() has just returned a macro for it.
    auto* mc = processor.get()->getMainController();
    auto* chain = mc->getMacroManager().getMacroChain();

    if (useSetMacroControl)
        static_cast<MacroControlBroadcaster&> (*chain).setMacroControl (data->getMacroIndex(), value, juce::sendNotification);
    else
        data->setValue (value);

    chain->sendChangeMessage();

    if (auto* host = mc->getHostConnection())
        host->refreshHostDisplay();

    return true;
}

MPEModulator* MacroControlledObject::findMpeModulator() const
{
    auto* p = processor.get();
    const auto name = getControlName();

    if (p == nullptr || name.isEmpty())
        return nullptr;

    // A control named "Cutoff" looks for a module with the id "CutoffMPE" anywhere below the main
    // container. The first module with that id decides: if it is no MPE modulator, the result is
    // null.
    const auto id = name + "MPE";
    Processor::Iterator<Processor> it (p->getMainController()->getMainSynthChain());

    while (auto* m = it.getNextProcessor())
        if (m->getId() == id)
            return dynamic_cast<MPEModulator*> (m);

    return nullptr;
}

void MacroControlledObject::performLearnMenuAction (int result)
{
    auto* p = processor.get();

    if (p == nullptr || result == 0)
        return;

    auto* mc = p->getMainController();
    auto& manager = mc->getMacroManager();
    auto* handler = manager.getMidiControlAutomationHandler();
    const auto range = getLearnRange();

    if (result == LearnMidiId)
    {
        // Choosing the item again while this very attribute waits for a controller cancels the
        // learning; if another one waits, this one is added.
        if (handler->isLearnPending() && handler->isPendingLearnTarget (p, parameter))
            handler->deactivateMidiLearning();
        else
            handler->addMidiControlledParameter (p, parameter, range, getMacroIndexOfAttribute());
    }
    else if (result == RemoveMidiId)
    {
        handler->removeMidiControlledParameter (p, parameter, juce::sendNotification);
    }
    else if (result == AddMpeId || result == RemoveMpeId)
    {
        if (auto* mod = findMpeModulator())
        {
            if (result == AddMpeId)
                handler->getMpeData().addConnection (mod, juce::sendNotification);
            else
                handler->getMpeData().removeConnection (mod);
        }
    }
    else if (result == RemoveMacroId)
    {
        if (auto* chain = manager.getMacroChain())
            if (auto* data = static_cast<MacroControlBroadcaster&> (*chain).getMacroControlData (macroIndex))
                data->removeParameter (getParameterName(), p);
    }
    else if (result > AssignCcIdOffset)
    {
        // Item 374 stands for controller 74. Item 300 itself belongs to neither this range nor the
        // macros' and does nothing.
        const int cc = result - AssignCcIdOffset;

        if (cc < 1 || cc > 126)
            return;

        // The order matters: a pending learn is ended and the old assignment removed without
        // notification, then the attribute is added again so that it is the one waiting when the
        // controller is assigned.
        handler->deactivateMidiLearning();
        handler->removeMidiControlledParameter (p, parameter, juce::dontSendNotification);
        handler->addMidiControlledParameter (p, parameter, range, -1);
        handler->assignPendingLearnToController (cc);
    }
    else if (result >= AddMacroIdOffset && result < AddMacroIdOffset + MacroControlBroadcaster::numMacros)
    {
        // Ids count up from 50, so item 52 connects the attribute to the macro with index 2.
        if (auto* chain = manager.getMacroChain())
            static_cast<MacroControlBroadcaster&> (*chain).addControlledParameter (result - AddMacroIdOffset, p->getId(), parameter,
                                                                                  getParameterName(), range);
    }
}

} // namespace orva

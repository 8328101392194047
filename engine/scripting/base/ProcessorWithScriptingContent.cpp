// What a change of an interface control does, and the controls as attributes.

#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/interpreter/ScriptRunLock.h"

namespace orva
{

using KSH = MainController::KillStateHandler;
using Component = ScriptingApi::Content::ScriptComponent;

ProcessorWithScriptingContent::ProcessorWithScriptingContent (MainController* mc)
    : ScriptObjectOwner (mc, *this)
{
}

ProcessorWithScriptingContent::~ProcessorWithScriptingContent()
{
    // The components are removed first, while this object and its weak references are still
    // intact.
    if (content != nullptr)
        content->clearComponents();

    // This class and ScriptObjectOwner each have a masterReference, and the plain name reaches
    // only the one here. Both are cleared so that weak references of either kind turn null before
    // the content is released.
    masterReference.clear();
    ScriptObjectOwner::masterReference.clear();
    content = nullptr;
    restoredValues = {};
}

void ProcessorWithScriptingContent::createContent()
{
    content = new ScriptingApi::Content (this);
}

// A cast across to the sibling base class, so it gives null when the complete object is no
// Processor. It also gives null while this base is being constructed or destroyed, since the
// object is not complete then.
Processor* ProcessorWithScriptingContent::asProcessor() const noexcept
{
    return dynamic_cast<Processor*> (const_cast<ProcessorWithScriptingContent*> (this));
}

// Caches the result of the cast so that the audio thread does not repeat it for each write. Only a
// success is kept: a call made too early, during construction, gives null but is tried again next
// time.
ScriptRunner* ProcessorWithScriptingContent::getScriptSide() noexcept
{
    if (scriptProcessor == nullptr)
        scriptProcessor = dynamic_cast<ScriptRunner*> (this);

    return scriptProcessor;
}

OrvaJavascriptEngine* ProcessorWithScriptingContent::getOwnerScriptEngine() const noexcept
{
    auto* runner = dynamic_cast<const ScriptRunner*> (this);
    return runner != nullptr ? runner->getScriptEngine() : nullptr;
}

// Wraps the call in a job that ignores the processor it is handed. The result tells whether the
// job was accepted, not how the call ended; without a main controller it is refused.
ProcessorWithScriptingContent::CallResult ProcessorWithScriptingContent::addCallbackTask (bool highPriority,
                                                                                      std::function<juce::Result()> call)
{
    auto* mc = getMainControllerForScripting();

    if (mc == nullptr)
        return CallResult::refused;

    const auto type = highPriority ? JavascriptThreadPool::Task::HiPriorityCallbackExecution
                                   : JavascriptThreadPool::Task::LowPriorityCallbackExecution;

    return JavascriptThreadPool::of (*mc).addJob (type, asProcessor(), [f = std::move (call)] (Processor&)
    {
        return f();
    });
}

// Counts the stored descriptions at every depth, not the components that were built. A tree with
// A, B inside A, and C beside A gives (1 + 1) + 1 = 3.
int ProcessorWithScriptingContent::getNumScriptParameters() const
{
    if (content == nullptr)
        return 0;

    // A named std::function, because the lambda has to call itself.
    std::function<int (const juce::ValueTree&)> count = [&] (const juce::ValueTree& v)
    {
        int n = 0;

        for (const auto& child : v)
            n += 1 + count (child);

        return n;
    };

    return count (content->getContentProperties());
}

int ProcessorWithScriptingContent::getNumControls() const noexcept
{
    return content != nullptr ? content->getNumComponents() : 0;
}

void ProcessorWithScriptingContent::suspendStateChanged (bool shouldBeSuspended)
{
    if (content == nullptr)
        return;

    // Only components that manage timers take part; the cast skips the others.
    for (int i = 0; i < content->getNumComponents(); ++i)
        if (auto* m = dynamic_cast<SuspendableTimer::Manager*> (content->getComponent (i)))
            m->suspendStateChanged (shouldBeSuspended);
}

//==============================================================================
float ProcessorWithScriptingContent::getControlValue (int index) const
{
    if (content == nullptr)
        return 1.0f;

    if (auto* c = content->getComponent (index))
        return c->getValueAsFloat();

    // A missing control reads as 1.0 here, but its default value below reads as 0.0.
    return 1.0f;
}

float ProcessorWithScriptingContent::getControlDefaultValue (int index) const
{
    if (content != nullptr)
        if (auto* c = content->getComponent (index))
            return (float) (double) c->getScriptObjectProperty ("defaultValue");

    return 0.0f;
}

namespace
{
/** Calls f for every other control of the target's kind in its radio group,
    when the target is switched on. Every kind's default group is 0: only a
    stored property makes one. Neither allocates nor locks. */
template <typename Function>
void forEachRadioPartner (ScriptingApi::Content& content, int index, ScriptingApi::Content::ScriptComponent& target,
                          float newValue, Function&& f)
{
    static const juce::Identifier radioGroup ("radioGroup");
    // A value of 0.5 or less leaves the group at 0 and ends the search, so switching a control off
    // never touches its partners.
    const auto* storedGroup = newValue > 0.5f ? target.getPropertyValueTree().getPropertyPointer (radioGroup) : nullptr;
    const int group = storedGroup != nullptr ? ApiHelpers::toInt (*storedGroup) : 0;

    if (group == 0)
        return;

    for (int i = 0; i < content.getNumComponents(); ++i)
    {
        auto* other = content.getComponent (i);

        // With three buttons of one kind in group 2, switching on the first calls f for the other
        // two. A slider with the same group number is left alone, as its type differs.
        if (i != index && other != nullptr && other->objectTypeId() == target.objectTypeId()
            && ApiHelpers::toInt (other->getScriptObjectProperty (radioGroup)) == group)
            f (*other);
    }
}
} // namespace

// Stores the value in the control, or in the one it is linked to, switches off its radio partners
// and then runs the control's action. An index out of range is ignored.
void ProcessorWithScriptingContent::setControlValue (int index, float newValue)
{
    if (content == nullptr || ! juce::isPositiveAndBelow (index, content->getNumComponents()))
        return;

    // The audio thread only stores the value: the module base applies the
    // latest one on the message thread, which calls this again there.
    if (getMainControllerForScripting() != nullptr && getMainControllerForScripting()->getKillStateHandler().isCurrentThreadAudio())
    {
        if (auto* p = asProcessor())
            p->setInternalAttribute (index, newValue);

        return;
    }

    // The counted references keep both components alive to the end, even if the callback makes a
    // script rebuild its interface.
    const Component::Ptr c (content->getComponent (index));
    const Component::Ptr linked (c != nullptr ? c->getLinkedComponent() : nullptr); // counted only when there is one
    auto* const target = linked != nullptr ? linked.get() : c.get();

    if (target == nullptr)
        return;

    target->setValue ((double) newValue);

    // The partners just change their value; controlCallback() runs for the target alone.
    forEachRadioPartner (*content, index, *target, newValue, [] (Component& other) { other.setValue (0.0); });

    controlCallback (target, (double) newValue);
}

//==============================================================================
ProcessorWithScriptingContent::HostWrite* ProcessorWithScriptingContent::findHostWriteSlot (int index) noexcept
{
    for (auto& slot : hostWrites)
    {
        const int owner = slot.index.load (std::memory_order_relaxed);

        if (owner == index)
            return &slot;

        // Slots are taken from the front and freed all at once, so no slot behind the first free
        // one can belong to this index.
        if (owner == -1)
        {
            slot.index.store (index, std::memory_order_relaxed);
            return &slot;
        }
    }

    return nullptr;
}

// Applies a host's value straight away on the audio thread where that is possible, and otherwise
// leaves it to the message thread through setInternalAttribute(). A control with a script callback
// only gets a note in its slot; runPendingHostCallbacks() makes the call later. NaN and infinity
// are dropped.
void ProcessorWithScriptingContent::setControlValueFromHost (int index, float newValue) noexcept
{
    auto* p = asProcessor();

    if (content == nullptr || p == nullptr || ! juce::isPositiveAndBelow (index, content->getNumComponents()) || ! std::isfinite (newValue))
        return;

    // A host writes between blocks too: while the engine is suspended (a
    // compile or a restore may be changing the controls) the value waits
    // for the message thread.
    if (getMainControllerForScripting() == nullptr || ! getMainControllerForScripting()->getKillStateHandler().isAudioRunning())
    {
        p->setInternalAttribute (index, newValue);
        return;
    }

    // Plain pointers, unlike in setControlValue(): letting go of a last counted reference would
    // delete the component on this thread.
    auto* c = content->getComponent (index);
    auto* linked = c != nullptr ? c->getLinkedComponent() : nullptr;
    auto* const target = linked != nullptr ? linked : c;

    if (target == nullptr)
        return;

    auto* jp = getScriptSide();
    // Either a callback of the control's own or the general control callback counts. Without both,
    // no slot is needed and the value is simply stored.
    const bool hasCallback = ! target->getCustomControlCallback().isVoid()
                          || (jp != nullptr && jp->isCallbackActive (getControlCallbackIndex()));
    // -1 stands for no connection. The indices below it are the special targets handled in
    // driveConnectedModule().
    const int connectedIndex = target->isConnectedToProcessor() ? target->getConnectedParameterIndex() : -1;

    // What only the message thread can do: the value waits there (a macro
    // posts a notice, a bypass tells its listeners, a panel repaints).
    if (target->getMacroIndex() >= 0 || connectedIndex < -1 || target->repaintsWithItsModule())
    {
        p->setInternalAttribute (index, newValue);
        return;
    }

    HostWrite* slot = nullptr;

    // The slot is claimed before the value changes, so a refused write leaves the control
    // untouched and the message thread does the whole job. A connected control needs no slot,
    // because its module is driven instead of a callback.
    if (connectedIndex < 0 && hasCallback && (slot = findHostWriteSlot (index)) == nullptr)
    {
        refusedHostWrites.fetch_add (1, std::memory_order_relaxed);
        p->setInternalAttribute (index, newValue);
        return;
    }

    // When the control cannot take the number here, nothing has changed yet and the value goes the
    // slower way. A slot claimed above stays reserved for this index, but is not marked as
    // pending.
    if (! target->setNumberOnAudioThread ((double) newValue))
    {
        p->setInternalAttribute (index, newValue);
        return;
    }

    forEachRadioPartner (*content, index, *target, newValue, [] (Component& other) { other.setNumberOnAudioThread (0.0); });

    if (connectedIndex >= 0)
    {
        // The module's own attribute path: a structural attribute waits for the message thread.
        target->getConnectedProcessor()->setAttribute (connectedIndex, newValue, juce::sendNotificationAsync);
        return;
    }

    if (slot == nullptr)
        return;

    // Value and order are written before the pending flag, whose release makes them visible to
    // whoever sees it set.
    slot->value = newValue;
    slot->order = ++hostWriteCounter;

    // The count rises only when the flag was clear. Writes of 0.2 and then 0.7 before the next run
    // count once, and the callback gets 0.7.
    if (! slot->pending.exchange (true, std::memory_order_acq_rel))
        numPendingHostWrites.fetch_add (1, std::memory_order_acq_rel);
}

// Forgets the waiting calls and frees the slots for other indices, which matters when the controls
// are rebuilt and an index may mean another control.
void ProcessorWithScriptingContent::dropPendingHostWrites() noexcept
{
    for (auto& slot : hostWrites)
    {
        slot.pending.store (false, std::memory_order_release);
        slot.index.store (-1, std::memory_order_relaxed);
    }

    numPendingHostWrites.store (0, std::memory_order_release);
}

// Calls the script for the writes noted by setControlValueFromHost(). False means the run lock was
// busy and the writes still wait, so the caller can try again; otherwise it returns true.
bool ProcessorWithScriptingContent::runPendingHostCallbacks() noexcept
{
    if (! hasPendingHostCallbacks())
        return true;

    auto* jp = getScriptSide();

    if (jp == nullptr)
        return true;

    if (! jp->getRunLock().tryEnterBounded())
        return false;

    // Oldest first: the order of the writes across controls stays.
    while (numPendingHostWrites.load (std::memory_order_acquire) > 0)
    {
        HostWrite* next = nullptr;

        // The unsigned difference keeps the order right when the counter wraps. For orders 5 and
        // 7, 5 - 7 gives 0xFFFFFFFE, which is above 0x80000000, so 5 is the older one. A control
        // written again moves to its newest place.
        for (auto& slot : hostWrites)
            if (slot.pending.load (std::memory_order_acquire) && (next == nullptr || slot.order - next->order > 0x80000000u))
                next = &slot;

        // Ends the loop if the count is above zero but no slot is marked, which would otherwise
        // spin forever.
        if (next == nullptr)
            break;

        // Cleared before the callback runs, so that a write arriving during it marks the slot
        // again and is not lost.
        next->pending.store (false, std::memory_order_release);
        numPendingHostWrites.fetch_sub (1, std::memory_order_acq_rel);

        // The component is looked up by its index at this point, not remembered from the write. If
        // it has gone, the write is used up without a call.
        auto* c = content != nullptr ? content->getComponent (next->index.load (std::memory_order_relaxed)) : nullptr;
        auto* linked = c != nullptr ? c->getLinkedComponent() : nullptr;

        if (auto* target = linked != nullptr ? linked : c)
            runHostCallback (*jp, *target, next->value);
    }

    jp->getRunLock().exit();
    return true;
}

// The caller must hold the run lock; none is taken here. A control's own callback takes precedence
// over the general one.
void ProcessorWithScriptingContent::runHostCallback (ScriptRunner& jp, Component& c, float value) noexcept
{
    auto* engine = jp.getScriptEngine();

    if (engine == nullptr)
        return;

    const ScopedInitPhase phase (*this);
    // The limit is a field of the engine that the other callback paths set to their own value, so
    // it must be set before each run.
    engine->executionTimeLimit = audioThreadCallbackTimeLimit;

    const juce::var component (&c);
    const juce::var newValue ((double) value);
    auto result = juce::Result::ok();
    const auto custom = c.getCustomControlCallback();

    if (! custom.isVoid())
    {
        const juce::var args[2] = { component, newValue };
        engine->callFunctionObjectDirect (custom, juce::var::NativeFunctionArgs (juce::var(), args, 2), &result);
    }
    else if (jp.isCallbackActive (getControlCallbackIndex()))
    {
        const int i = getControlCallbackIndex();
        engine->setCallbackArgument (i, 0, component);
        engine->setCallbackArgument (i, 1, newValue);
        engine->runCallback (i, &result);
    }

    // A failure's text is made here as for the event callbacks; success leaves the last result.
    if (result.failed())
        jp.setLastResult (result.getErrorMessage());
}

juce::Identifier ProcessorWithScriptingContent::getParameterId (int index) const
{
    if (content == nullptr)
        return {};

    if (auto* c = content->getComponent (index))
        return c->getName();

    // Without a built component the stored description is used, but by its position among the
    // top-level children only; nested ones are not found this way.
    const auto element = content->getContentProperties().getChild (index);
    const auto id = element.getProperty ("id").toString();
    // JUCE does not allow an Identifier made from an empty string, so the null one is returned
    // instead.
    return id.isNotEmpty() ? juce::Identifier (id) : juce::Identifier();
}

//==============================================================================
juce::var ProcessorWithScriptingContent::getSavedValue (const juce::Identifier& name) const
{
    const auto child = restoredValues.getChildWithProperty ("id", name.toString());
    // Undefined tells the caller that nothing was stored under this name, as distinct from a
    // stored value of 0 or an empty one.
    return child.isValid() ? child.getProperty ("value") : juce::var::undefined();
}

void ProcessorWithScriptingContent::restoreContent (const juce::ValueTree& processorTree)
{
    // A deep copy, so later changes to the processor's tree do not reach it. It is kept even
    // without a content, for getSavedValue() to answer from.
    restoredValues = processorTree.getChildWithName ("Content").createCopy();

    if (content != nullptr)
        content->restoreFromValueTree (restoredValues);
}

void ProcessorWithScriptingContent::saveContent (juce::ValueTree& processorTree) const
{
    if (content != nullptr)
        processorTree.appendChild (content->exportAsValueTree(), nullptr);
}

//==============================================================================
void ProcessorWithScriptingContent::controlCallback (Component* component, const juce::var& newValue)
{
    if (component == nullptr || getMainControllerForScripting() == nullptr)
        return;

    auto* jp = getScriptSide();
    auto& threads = getMainControllerForScripting()->getKillStateHandler();

    // Nothing of a script on the audio thread: the value waits for the message thread.
    if (threads.isCurrentThreadAudio())
    {
        if (content != nullptr)
            if (auto* p = asProcessor())
                p->setInternalAttribute (content->getComponentIndex (component->getName()), (float) (double) newValue);

        return;
    }

    // The script or a listener may drop the component during the calls below, while it is still
    // used at the end.
    const Component::Ptr keepAlive (component);
    static const juce::Identifier isPluginParameter ("isPluginParameter");

    // Off by default for every kind: only a stored property turns it on.
    const auto* pluginParameter = component->getPropertyValueTree().getPropertyPointer (isPluginParameter);

    // The host is told only if the control can be automated, the script marked it as a plugin
    // parameter, and host updates are allowed at the moment.
    if (component->isAutomatable() && pluginParameter != nullptr && (bool) *pluginParameter
        && getMainControllerForScripting()->isHostUpdateAllowed())
        getMainControllerForScripting()->updateHostParameterOfControl (component->getName(), (float) (double) newValue);

    // Moving the macro may lead back to this control. The guard makes such a nested call skip this
    // branch and go on to the connection or callback, so the two do not call each other endlessly.
    if (! component->macroRecursionGuard.load() && component->getMacroIndex() >= 0)
    {
        // Macros take 0 to 127, so a control value of 200 sends 127.
        const auto v = juce::jlimit (0.0f, 127.0f, component->getValueAsFloat());
        component->macroRecursionGuard.store (true);

        if (auto* chain = getMainControllerForScripting()->getMacroManager().getMacroChain())
            chain->setMacroControl (component->getMacroIndex(), v, juce::sendNotificationAsync);

        component->macroRecursionGuard.store (false);
    }
    else if (component->isConnectedToProcessor())
    {
        driveConnectedModule (*component, (float) (double) newValue);
    }
    else if (! component->getCustomControlCallback().isVoid())
    {
        // The message thread hands the call over and returns, so a slow script does not block the
        // interface. Other threads run it directly.
        if (threads.getCurrentThread() == KSH::MessageThread)
            runCallbackOnScriptingThread (component, newValue, true);
        else
            customControlCallbackIdle (component, newValue);
    }
    else
    {
        // Logged even if the script has no active control callback. For a control's own callback
        // the logging happens where the callback runs.
        getMainControllerForScripting()->getDebugLogger().logParameterChange (component->getName().toString(), newValue);

        if (jp != nullptr && jp->isCallbackActive (getControlCallbackIndex()))
        {
            if (threads.getCurrentThread() == KSH::MessageThread)
                runCallbackOnScriptingThread (component, newValue, false);
            else
                defaultControlCallbackIdle (component, newValue);
        }
    }

    // The component's own record of its module: no cast for every change.
    // At once where the message manager is ours, otherwise at the next message.
    if (auto* p = component->getProcessor())
        p->sendSynchronousChangeMessage();
}

void ProcessorWithScriptingContent::driveConnectedModule (Component& c, float v)
{
    auto* target = c.getConnectedProcessor();

    switch (c.getConnectedParameterIndex())
    {
        case -2:
            // A connected module that is no modulator is left unchanged.
            if (auto* m = dynamic_cast<Modulation*> (target))
                m->setIntensity (v);
            break;

        case -3: target->setBypassed (v > 0.5f, juce::sendNotification); break;
        case -4: target->setBypassed (v < 0.5f, juce::sendNotification); break;

        default:
            target->setAttribute (c.getConnectedParameterIndex(), v, juce::sendNotificationAsync);
            break;
    }

    if (auto* panel = c.repaintsWithItsModule() ? dynamic_cast<JavascriptThreadPool::RepaintTarget*> (&c) : nullptr)
    {
        auto& pool = JavascriptThreadPool::of (*getMainControllerForScripting());

        // On the scripting thread the panel can repaint at once; from elsewhere the repaint is
        // queued as a job for it.
        if (getMainControllerForScripting()->getKillStateHandler().getCurrentThread() == KSH::ScriptingThread)
        {
            panel->repaintNow();
        }
        else
        {
            pool.addJob (JavascriptThreadPool::Task::LowPriorityCallbackExecution, asProcessor(),
                         [anchor = panel->getRepaintAnchor()] (Processor&)
            {
                anchor->call ([] (JavascriptThreadPool::RepaintTarget& t) { t.repaintNow(); });
                return juce::Result::ok();
            });
        }
    }
}

// Queues the callback with its own copy of the value and a counted reference to the component. The
// value is thus the one from the time of the change, even if the control has moved on since.
void ProcessorWithScriptingContent::runCallbackOnScriptingThread (Component* c, const juce::var& v, bool custom)
{
    const Component::Ptr component (c);
    const auto value = v;

    JavascriptThreadPool::of (*getMainControllerForScripting()).addJob (JavascriptThreadPool::Task::HiPriorityCallbackExecution, asProcessor(),
                                                     [component, value, custom] (Processor& p)
    {
        // The reference keeps the object; a component its content dropped
        // meanwhile (a rebuild, a cleared interface) calls nothing.
        if (auto* owner = dynamic_cast<ProcessorWithScriptingContent*> (&p); owner != nullptr && owner->holdsComponent (component.get()))
        {
            if (custom)
                owner->customControlCallbackIdle (component.get(), value);
            else
                owner->defaultControlCallbackIdle (component.get(), value);
        }

        return juce::Result::ok();
    });
}

// Expects a pointer that is still valid, which the job's reference ensures. The parent test
// quickly turns away components of another content; the search then decides whether this one is
// still in the list.
bool ProcessorWithScriptingContent::holdsComponent (const Component* c) const noexcept
{
    if (c == nullptr || content == nullptr || c->getParentContent() != content.get())
        return false;

    for (int i = 0; i < content->getNumComponents(); ++i)
        if (content->getComponent (i) == c)
            return true;

    return false;
}

// Must not run on the message thread, since it waits for the script lock; controlCallback() sees
// to that.
void ProcessorWithScriptingContent::customControlCallbackIdle (Component* component, const juce::var& newValue)
{
    const ScopedInitPhase phase (*this);
    auto* jp = getScriptSide();
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (engine == nullptr || component == nullptr)
        return;

    getMainControllerForScripting()->getDebugLogger().logParameterChange (component->getName().toString(), newValue);

    // The script lock is taken before the run lock, here and in defaultControlCallbackIdle(). Two
    // threads taking them in opposite orders could wait for each other forever.
    const LockHelpers::SafeLock sl (getMainControllerForScripting(), LockHelpers::ScriptLock);
    const ScriptRunLock::Scoped run (engine->getRunLock());
    engine->executionTimeLimit = controlCallbackTimeLimit;

    // NativeFunctionArgs keeps a pointer to this array, so it has to exist until the call returns.
    const juce::var args[2] = { juce::var (component), newValue };
    auto result = juce::Result::ok();
    engine->callFunctionObjectDirect (component->getCustomControlCallback(),
                                      juce::var::NativeFunctionArgs (juce::var(), args, 2), &result);
    // Set after a success too, so an earlier error does not linger. runHostCallback() sets it only
    // after a failure.
    jp->setLastResult (result.getErrorMessage());
}

// Like customControlCallbackIdle(), but runs the script's general control callback, which learns
// from its first argument which control changed.
void ProcessorWithScriptingContent::defaultControlCallbackIdle (Component* component, const juce::var& newValue)
{
    const ScopedInitPhase phase (*this);
    auto* jp = getScriptSide();
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (engine == nullptr || component == nullptr)
        return;

    const int i = getControlCallbackIndex();
    const LockHelpers::SafeLock sl (getMainControllerForScripting(), LockHelpers::ScriptLock);
    const ScriptRunLock::Scoped run (engine->getRunLock());
    engine->executionTimeLimit = controlCallbackTimeLimit;
    // The arguments are stored in the engine and not passed with the call, so both must be set
    // while the locks are held, or another thread could replace them before the callback reads
    // them.
    engine->setCallbackArgument (i, 0, juce::var (component));
    engine->setCallbackArgument (i, 1, newValue);

    auto result = juce::Result::ok();
    engine->runCallback (i, &result);
    jp->setLastResult (result.getErrorMessage());
}

} // namespace orva

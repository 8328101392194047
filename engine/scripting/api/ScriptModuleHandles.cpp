// Script handles to modules: a weak reference each, refusing every method
// once the module is gone.

#include "engine/scripting/api/ScriptModuleHandles.h"
#include "engine/scripting/api/objects/ScriptedMidiPlayer.h"

#include "engine/files/AudioSampleProcessor.h"
#include "engine/core/effects/EffectProcessor.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SuspendHelpers.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ProcessorState.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/core/processors/RoutableProcessor.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/modules/effects/routing_utilities/SlotFX.h"
#include "engine/modules/filters/FilterBank.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/scripting/api/SamplerApi.h"
#include "engine/scripting/content/ScriptComponent.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/core/data/Table.h"

namespace orva::ScriptingObjects
{

namespace
{
using V = juce::var;

// Lets scripts work on engine modules through handles that each hold a weak reference to one
// module. The shared base does the parameter, bypass, state and child-chain work; the derived
// handles add what fits their kind of module and find its concrete type with a dynamic_cast.
// Constructors add constants for the parameter indexes and register lambdas that cast the handle
// back and forward the call, marked with the threads that may use them. Lookups can return a
// handle without a module, which is still an object the script can hold. Loading an effect or its
// state takes a suspension ticket first.
template <class T>
T* handleSelf (ApiClass* a) noexcept
{
    return static_cast<T*> (static_cast<ConstScriptingObject*> (a));
}

// Asks the engine of the module itself. A handle whose module is gone gets false.
bool onAudioThread (const Processor* p) noexcept
{
    return p != nullptr && p->getEngine()->isCurrentThreadAudio();
}

/** The module of a matrix handle as the owner of its matrix, or null. */
RoutableProcessor* matrixOwner (Processor* p)
{
    // A cast across the class tree: null for a null module as well as for one that has no routing
    // matrix.
    return dynamic_cast<RoutableProcessor*> (p);
}

// Runs in the initialiser list, because the scripting base needs its number of constants before
// the constructor body adds them. Ten parameters and one extra constant give 11; without a module
// only the extras are counted.
int numConstantsFor (Processor* p, int numExtra)
{
    return p != nullptr ? getNumAttributesOfProcessor (p) + numExtra : numExtra;
}

// Null when the owner is missing or doesn't run scripts. Callers that use the script engine test
// for it.
ScriptRunner* asScriptRunner (ProcessorWithScriptingContent* owner)
{
    return dynamic_cast<ScriptRunner*> (owner);
}

/** Puts the text on the system clipboard on the message thread; without a
    display the framework's clipboard takes nothing. */
void copyToClipboard (const juce::String& text)
{
    // On the message thread the text is written at once. From other threads it is captured by
    // value, since the caller's string may be gone when the message runs. Without a message
    // manager nothing is copied, and asking for one this way doesn't create it.
    if (juce::MessageManager::existsAndIsCurrentThread())
        writeToClipboard (text);
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([text] { writeToClipboard (text); });
}

} // namespace

//==============================================================================
ModuleHandle::ModuleHandle (ProcessorWithScriptingContent* owner, Processor* m, const juce::String& invalidName,
                            int numExtraConstants)
    : ConstScriptingObject (owner, numConstantsFor (m, numExtraConstants)), module (m)
{
    // The module's id is taken once, at construction. getId() and getIdOrInvalid() ask the module
    // each time and so follow a later rename.
    instanceName = m != nullptr ? m->getId() : invalidName;
}

ModuleHandle::~ModuleHandle() = default;

// Null once the module is deleted, so callers have to test the result or pass checkValidObject()
// before they use it.
Processor* ModuleHandle::getModule() const noexcept
{
    return module.get();
}

bool ModuleHandle::isOnAudioThread() const noexcept
{
    return onAudioThread (getModule());
}

// Publishes each parameter's name with its index as the value, so that a script can write a name
// where setAttribute() and getAttribute() take an index. The number of constants given to the base
// constructor has to match: one extra goes with withScriptParameters, none without it. A handle
// without a module gets no constants.
void ModuleHandle::addModuleConstants (bool withScriptParameters)
{
    auto* m = getModule();

    if (m == nullptr)
        return;

    if (withScriptParameters)
    {
        // Made for every module when asked for, so a module without script controls has an empty
        // ScriptParameters object rather than none.
        auto* parameters = new juce::DynamicObject();

        // Maps each control's name to its position in the content. A null component is skipped
        // without shifting the positions of the rest, and of two controls with the same name the
        // later one wins, as setProperty() overwrites.
        if (auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (m))
            if (auto* content = sp->getScriptingContent())
                for (int i = 0; i < content->getNumComponents(); ++i)
                    if (auto* c = content->getComponent (i))
                        parameters->setProperty (c->getName(), i);

        addConstant ("ScriptParameters", juce::var (parameters));
    }

    for (int i = 0; i < getNumAttributesOfProcessor (m); ++i)
        addConstant (m->getIdentifierForParameterIndex (i).toString(), i);
}

// The checked way for scripts: a missing module is refused and gives an empty text. Code that must
// not cause a report uses getIdOrInvalid().
juce::String ModuleHandle::getId() const
{
    if (! checkValidObject())
        return {};

    return getModule()->getId();
}

juce::String ModuleHandle::getIdOrInvalid() const
{
    // The debugger asks at any time: nothing is reported.
    auto* m = getModule();
    return m != nullptr ? m->getId() : juce::String ("Invalid");
}

juce::String ModuleHandle::getType() const
{
    if (! checkValidObject())
        return {};

    return getModule()->getType().toString();
}

// The value is narrowed from double to float. The index isn't tested here but passed on to the
// module as it is.
void ModuleHandle::setAttribute (int index, double newValue)
{
    if (checkValidObject())
        getModule()->setAttribute (index, (float) newValue, juce::sendNotificationAsync);
}

// A missing module gives 0.0, the same number as a parameter that stands at 0. getIdOrInvalid()
// tells the two apart without a report.
double ModuleHandle::getAttribute (int index) const
{
    if (! checkValidObject())
        return 0.0;

    return (double) getModule()->getAttribute (index);
}

juce::String ModuleHandle::getAttributeId (int index) const
{
    if (! checkValidObject())
        return {};

    return getModule()->getIdentifierForParameterIndex (index).toString();
}

// Counts with the same function as the constants, so the valid indexes are 0 up to this number
// less one.
int ModuleHandle::getNumAttributes() const
{
    if (! checkValidObject())
        return 0;

    return getNumAttributesOfProcessor (getModule());
}

// Most relevant to effects, whose handle registers this for any thread; the other handles here
// keep it off the audio thread.
void ModuleHandle::setBypassed (bool shouldBeBypassed)
{
    if (checkValidObject())
    {
        // The engine's change notice posts a message: not from the audio thread,
        // which sends the pooled change message only.
        getModule()->setBypassed (shouldBeBypassed, isOnAudioThread() ? juce::dontSendNotification : juce::sendNotificationAsync);
        getModule()->sendChangeMessageFromAnyThread();
    }
}

// The validity check comes first and stops the evaluation, so a missing module reads as not
// bypassed.
bool ModuleHandle::isBypassed() const
{
    return checkValidObject() && getModule()->isBypassed();
}

// Picks meter value 1 for the left and 3 for the right channel. ScriptingModulator always asks for
// the left one, because its script method takes no channel.
double ModuleHandle::getCurrentLevel (bool leftChannel) const
{
    if (! checkValidObject())
        return 0.0;

    return (double) getModule()->getMeterValue (leftChannel ? 1 : 3);
}

// The clipboard gets the text in quotes, ready to paste into a script as a string literal. The
// returned text has none, which is the form restoreState() decodes.
juce::String ModuleHandle::exportState (bool toClipboard)
{
    if (! checkValidObject())
        return {};

    const auto text = getProcessorStateAsBase64 (getModule(), false, false);

    if (toClipboard)
        copyToClipboard (text.quoted());

    return text;
}

// Decodes the text once just to test it, before the module sees it, so a damaged text leaves the
// current state as it was and is reported under the module's id.
void ModuleHandle::restoreState (const juce::String& base64State)
{
    if (! checkValidObject())
        return;

    // Text that does not decode would restore an empty state: nothing changes.
    if (! compressedBase64ToValueTree (base64State).isValid())
    {
        reportScriptError ("The state of " + getModule()->getId() + " can't be restored: the text does not decode");
        return;
    }

    getModule()->restoreFromBase64 (base64State, false);
}

// Works on modules that carry scripted content. The cast fails for a missing module as well as for
// one of another kind, so the test before the export covers the handle, the kind and the content,
// which may be null too.
juce::String ModuleHandle::exportScriptControls()
{
    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (getModule());

    if (sp == nullptr)
        reportScriptError ("exportScriptControls can only be used on Script Processors");

    if (! checkValidObject() || sp == nullptr || sp->getScriptingContent() == nullptr)
        return {};

    return valueTreeToCompressedBase64 (sp->getScriptingContent()->exportAsValueTree());
}

// Passes the same three tests as the export before it looks at the text.
void ModuleHandle::restoreScriptControls (const juce::String& base64Controls)
{
    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (getModule());

    if (sp == nullptr)
        reportScriptError ("restoreScriptControls can only be used on Script Processors");

    if (! checkValidObject() || sp == nullptr || sp->getScriptingContent() == nullptr)
        return;

    // Decoded before any control is touched: a text that gives no valid tree is reported and all
    // controls keep their values.
    const auto tree = compressedBase64ToValueTree (base64Controls);

    if (! tree.isValid())
    {
        reportScriptError ("The controls of " + getModule()->getId() + " can't be restored: the text does not decode");
        return;
    }

    sp->getScriptingContent()->restoreAllControlsFromPreset (tree);
}

// Finds the child at the index if it has type T. With three children 0 to 2 can be found; -1, 3, a
// child of another type and a missing module all give null after the same report. T is Modulator
// when a handle is wanted and ModulatorChain when something is to be added.
template <class T>
T* ModuleHandle::findChildChain (int chainIndex) const
{
    auto* m = getModule();
    auto* child = m != nullptr && juce::isPositiveAndBelow (chainIndex, m->getNumChildProcessors())
                      ? dynamic_cast<T*> (m->getChildProcessor (chainIndex))
                      : nullptr;

    if (child == nullptr)
        reportScriptError ("Modulator Chain with index " + juce::String (chainIndex) + " does not exist");

    return child;
}

// Returns a handle in every case. If no child fits, the script gets one without a module, named
// "Invalid Modulator", whose methods refuse.
juce::var ModuleHandle::getModulatorChainHandle (int chainIndex) const
{
    return juce::var (new ScriptingModulator (getScriptProcessor(), findChildChain<Modulator> (chainIndex)));
}

// Without a chain the result is an empty value, not a handle. After that a handle is always
// returned, and it holds no module if the editor gave back nothing or something that isn't a
// modulator.
juce::var ModuleHandle::addModulatorTo (ModuleTreeEditor& editor, int chainIndex, const juce::String& type, const juce::String& id)
{
    auto* chain = findChildChain<ModulatorChain> (chainIndex);

    if (chain == nullptr)
        return {};

    auto* added = editor.addModule (chain, type, id, -1);
    return juce::var (new ScriptingModulator (getScriptProcessor(), dynamic_cast<Modulator*> (added)));
}

// The global modulator has to come as a modulator handle. A number, a text or another kind of
// object fails the cast and gives an empty value before the chain is looked up. asStatic is what
// separates the two script methods that share this code.
juce::var ModuleHandle::addGlobalModulatorTo (ModuleTreeEditor& editor, int chainIndex, const juce::var& global,
                                              const juce::String& id, bool asStatic)
{
    auto* globalHandle = dynamic_cast<ScriptingModulator*> (global.getObject());

    if (globalHandle == nullptr)
        return {};

    auto* chain = findChildChain<ModulatorChain> (chainIndex);

    if (chain == nullptr)
        return {};

    auto* added = editor.addConnectedGlobalModulator (chain, globalHandle->getModulator(), id, asStatic);
    return juce::var (new ScriptingModulator (getScriptProcessor(), added));
}

// A template because treeEditor belongs to the derived handles, not to the base. S has to be the
// class of the object under construction and have such a member; modulators, effects and synths
// do.
template <class S>
void ModuleHandle::registerModulatorHostMethods()
{
    addFunction3 ("addModulator", notOnAudioThread, [] (ApiClass* a, V c, V t, V i)
    {
        auto& h = self<S> (a);
        return h.addModulatorTo (h.treeEditor, (int) c, t.toString(), i.toString());
    });
    addFunction1 ("getModulatorChain", notOnAudioThread, [] (ApiClass* a, V c) { return self<S> (a).getModulatorChainHandle ((int) c); });
    addFunction3 ("addGlobalModulator", notOnAudioThread, [] (ApiClass* a, V c, V g, V i)
    {
        auto& h = self<S> (a);
        return h.addGlobalModulatorTo (h.treeEditor, (int) c, g, i.toString(), false);
    });
    // The same path as addGlobalModulator, with asStatic set.
    addFunction3 ("addStaticGlobalModulator", notOnAudioThread, [] (ApiClass* a, V c, V g, V i)
    {
        auto& h = self<S> (a);
        return h.addGlobalModulatorTo (h.treeEditor, (int) c, g, i.toString(), true);
    });
}

// Casts to the base class alone, so any derived handle can call this from its constructor, whether
// or not it has a tree editor.
void ModuleHandle::registerModuleMethods()
{
    addFunction ("getId", anyThread, [] (ApiClass* a) { return V (handleSelf<ModuleHandle> (a)->getId()); });

    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, V index, V value)
    {
        handleSelf<ModuleHandle> (a)->setAttribute ((int) index, (double) value);
        return V::undefined();
    });

    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, V index) { return V (handleSelf<ModuleHandle> (a)->getAttribute ((int) index)); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return V (handleSelf<ModuleHandle> (a)->getNumAttributes()); });

    addFunction1 ("setBypassed", notOnAudioThread, [] (ApiClass* a, V b)
    {
        handleSelf<ModuleHandle> (a)->setBypassed ((bool) b);
        return V::undefined();
    });

    addFunction ("isBypassed", anyThread, [] (ApiClass* a) { return V (handleSelf<ModuleHandle> (a)->isBypassed()); });
}

//==============================================================================
ScriptingModulator::ScriptingModulator (ProcessorWithScriptingContent* owner, Modulator* m)
    : ModuleHandle (owner, m, "Invalid Modulator"),
      modulation (dynamic_cast<Modulation*> (m)),
      treeEditor (m, asScriptRunner (owner))
{
    // The constants come from the module itself, so a handle made with null has the methods below
    // but no constants.
    addModuleConstants (true);

    using S = ScriptingModulator;
    addFunction ("getId", anyThread, [] (ApiClass* a) { return V (self<S> (a).getId()); });
    addFunction ("getType", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).getType()); });
    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, V i, V v) { self<S> (a).setAttribute ((int) i, (double) v); return V::undefined(); });
    addFunction1 ("setBypassed", notOnAudioThread, [] (ApiClass* a, V b) { self<S> (a).setBypassed ((bool) b); return V::undefined(); });
    addFunction ("isBypassed", anyThread, [] (ApiClass* a) { return V (self<S> (a).isBypassed()); });
    addFunction1 ("setIntensity", anyThread, [] (ApiClass* a, V v) { self<S> (a).setIntensity ((double) v); return V::undefined(); });
    addFunction ("getIntensity", anyThread, [] (ApiClass* a) { return V (self<S> (a).getIntensity()); });
    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttribute ((int) i)); });
    addFunction1 ("getAttributeId", notOnAudioThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttributeId ((int) i)); });
    // Takes no channel, unlike the method of the same name on effects and synths, and reads a
    // chain in a way of its own; see getModulatorLevel().
    addFunction ("getCurrentLevel", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).getModulatorLevel()); });
    // true also puts the state on the clipboard, as for effects and synths.
    addFunction ("exportState", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportState (true)); });
    addFunction1 ("restoreState", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreState (t.toString()); return V::undefined(); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return V (self<S> (a).getNumAttributes()); });
    addFunction1 ("restoreScriptControls", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreScriptControls (t.toString()); return V::undefined(); });
    addFunction ("exportScriptControls", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportScriptControls()); });
    registerModulatorHostMethods<S>();
    addFunction ("asTableProcessor", notOnAudioThread, [] (ApiClass* a) { return self<S> (a).asTableProcessor(); });
}

ScriptingModulator::~ScriptingModulator() = default;

// Repeats the cast at each call, so it turns null together with the weak reference.
Modulator* ScriptingModulator::getModulator() const noexcept
{
    return dynamic_cast<Modulator*> (getModule());
}

// Limits the value by mode before it is stored. In pitch mode scripts use -12 to 12 and the
// modulation holds -1 to 1: 6 is stored as 0.5, and 20 is first limited to 12 and stored as 1.0.
// In gain mode -0.5 becomes 0; the remaining modes keep -1 to 1.
void ScriptingModulator::setIntensity (double newValue)
{
    // The order matters: modulation is a plain pointer taken in the constructor and is usable only
    // while the module lives. It is null for a module that isn't a Modulation.
    if (! checkValidObject() || modulation == nullptr)
        return;

    const auto value = (float) newValue;

    switch (modulation->getMode())
    {
        case Modulation::GainMode:  modulation->setIntensity (juce::jlimit (0.0f, 1.0f, value)); break;
        case Modulation::PitchMode: modulation->setIntensity (juce::jlimit (-12.0f, 12.0f, value) / 12.0f); break;
        default:                    modulation->setIntensity (juce::jlimit (-1.0f, 1.0f, value)); break;
    }

    getModule()->sendChangeMessageFromAnyThread();
}

// Reverses the scaling of setIntensity(), so a stored 0.5 reads as 6 in pitch mode and as 0.5 in
// the others.
double ScriptingModulator::getIntensity() const
{
    if (! checkValidObject() || modulation == nullptr)
        return 0.0;

    const auto intensity = (double) modulation->getIntensity();
    return modulation->getMode() == Modulation::PitchMode ? intensity * 12.0 : intensity;
}

double ScriptingModulator::getModulatorLevel() const
{
    if (! checkValidObject())
        return 0.0;

    // A chain publishes its combined value; other modules their output meter.
    if (auto* chain = dynamic_cast<ModulatorChain*> (getModule()))
        return (double) chain->getOutputValue();

    return getCurrentLevel (true);
}

// Three results: a table handle for a module with tables, an empty value for a live module without
// them, and a handle without a module when this one is gone. A script can thus tell "no tables"
// from "no module".
juce::var ScriptingModulator::asTableProcessor()
{
    if (! checkValidObject())
        return juce::var (new ScriptingTableProcessor (getScriptProcessor(), nullptr));

    if (dynamic_cast<LookupTableProcessor*> (getModule()) == nullptr)
        return {};

    return juce::var (new ScriptingTableProcessor (getScriptProcessor(), getModule()));
}

// Asks getModule() first, so that showing a handle whose module is gone reports nothing. A level
// of 0.5 appears as "0.50".
juce::String ScriptingModulator::valueText() const
{
    if (getModule() != nullptr)
        return juce::String (getModulatorLevel(), 2);

    return "0.0";
}

// Goes through setAttribute(), so an assignment meets the same check, narrowing and notification
// as the script method.
void ScriptingModulator::storeAt (int index, const juce::var& newValue)
{
    setAttribute (index, (double) newValue);
}

// Answers 1.0 for every index without asking the module. Parameter values are read with
// getAttribute().
juce::var ScriptingModulator::loadAt (int) const
{
    return 1.0;
}

// Turns a parameter name into its index by comparing it with each name in turn; the first match
// wins and an unknown name gives -1. The key is taken as text, so the number 2 looks for a
// parameter called "2", not for the third one. A missing module throws a text instead of returning
// -1.
int ScriptingModulator::indexForKey (const juce::var& key) const
{
    auto* m = getModule();

    if (m == nullptr)
        throw juce::String ("Modulator does not exist");

    const juce::Identifier id (key.toString());

    for (int i = 0; i < getNumAttributesOfProcessor (m); ++i)
        if (m->getIdentifierForParameterIndex (i) == id)
            return i;

    return -1;
}

//==============================================================================
ScriptingEffect::ScriptingEffect (ProcessorWithScriptingContent* owner, EffectProcessor* fx)
    : ModuleHandle (owner, fx, "Invalid Effect"),
      treeEditor (fx, asScriptRunner (owner))
{
    // Done while the module is known to be the one passed in; the constants stay as they are after
    // it is deleted.
    addModuleConstants (true);

    using S = ScriptingEffect;
    addFunction ("getId", anyThread, [] (ApiClass* a) { return V (self<S> (a).getId()); });
    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, V i, V v) { self<S> (a).setAttribute ((int) i, (double) v); return V::undefined(); });
    // An effect's bypass is a flag and a ramp (no listener, the audio lock only tried); on the audio thread the notice is pooled.
    addFunction1 ("setBypassed", anyThread, [] (ApiClass* a, V b) { self<S> (a).setBypassed ((bool) b); return V::undefined(); });
    addFunction ("isBypassed", anyThread, [] (ApiClass* a) { return V (self<S> (a).isBypassed()); });
    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttribute ((int) i)); });
    addFunction1 ("getAttributeId", notOnAudioThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttributeId ((int) i)); });
    // The argument picks the channel: true for left, false for right.
    addFunction1 ("getCurrentLevel", notOnAudioThread, [] (ApiClass* a, V left) { return V (self<S> (a).getCurrentLevel ((bool) left)); });
    addFunction ("exportState", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportState (true)); });
    // Takes the effect's own path, which asks for a suspension before it restores; the other
    // handles restore directly.
    addFunction1 ("restoreState", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreEffectState (t.toString()); return V::undefined(); });
    addFunction1 ("restoreScriptControls", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreScriptControls (t.toString()); return V::undefined(); });
    addFunction ("exportScriptControls", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportScriptControls()); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return V (self<S> (a).getNumAttributes()); });
    registerModulatorHostMethods<S>();
}

ScriptingEffect::~ScriptingEffect() = default;

EffectProcessor* ScriptingEffect::getEffect() const noexcept
{
    return dynamic_cast<EffectProcessor*> (getModule());
}

// Restores an effect's state under a suspension ticket. The ticket lives to the end of the method,
// so the restore at the bottom happens while it is still held.
void ScriptingEffect::restoreEffectState (const juce::String& base64State)
{
    // Leaves before the ticket is made, because the main controller is reached through the module
    // and there is none to ask.
    if (! checkValidObject())
    {
        restoreState (base64State);   // the same refusals and reports
        return;
    }

    auto* mc = getModule()->getMainController();
    SuspendHelpers::ScopedTicket ticket (mc);
    auto& ksh = mc->getKillStateHandler();
    const auto thread = ksh.getCurrentThread();

    // Only the scripting and the sample loading thread wait for the suspension. On another thread,
    // or with a ticket of 0, the restore goes ahead at once.
    if (ticket.getTicket() != 0
        && (thread == EngineThreadKinds::ScriptingThread || thread == EngineThreadKinds::SampleLoadingThread))
    {
        // Lasts just for this block: the thread counts as a worker during the wait and no longer
        // when the state is restored.
        const MainController::KillStateHandler::ScopedWorker worker (ksh);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        ksh.waitForSuspension (ticket.getTicket());

        // Hands the time spent waiting to the script engine's timeout counter in whole
        // milliseconds, so 12.8 counts as 12. Skipped when the owner runs no scripts or has no
        // engine.
        if (auto* jp = asScriptRunner (getScriptProcessor()))
            if (auto* engine = jp->getScriptEngine())
                engine->addToTimeoutCounter ((int) (juce::Time::getMillisecondCounterHiRes() - start));
    }

    restoreState (base64State);
}

// Gives scripts a named constant for each filter mode. The position in the list is the value, from
// "LowPass" as 0 to "RingMod" as 17, so the names have to stand in the order of the FilterBank
// modes.
ScriptingEffect::FilterModeObject::FilterModeObject (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, (int) FilterBank::numFilterModes)
{
    static const char* const names[] = {
        "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak", "ResoLow", "StateVariableLP", "StateVariableHP",
        "MoogLP", "OnePoleLowPass", "OnePoleHighPass", "StateVariablePeak", "StateVariableNotch",
        "StateVariableBandPass", "Allpass", "LadderFourPoleLP", "LadderFourPoleHP", "RingMod"
    };

    // Stops the build when a mode is added without a name, or the reverse. It compares the counts
    // only; two names in the wrong order would still compile.
    static_assert (std::size (names) == (size_t) FilterBank::numFilterModes, "one name per filter mode");

    for (int i = 0; i < (int) FilterBank::numFilterModes; ++i)
        addConstant (names[i], i);
}

//==============================================================================
ScriptingSynth::ScriptingSynth (ProcessorWithScriptingContent* owner, Processor* synth)
    : ModuleHandle (owner, synth, "Invalid Effect"),
      treeEditor (synth, asScriptRunner (owner))
{
    // As with the other handles, a null synth leaves only the methods, which then refuse.
    addModuleConstants (true);

    using S = ScriptingSynth;
    addFunction ("getId", anyThread, [] (ApiClass* a) { return V (self<S> (a).getId()); });
    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, V i, V v) { self<S> (a).setAttribute ((int) i, (double) v); return V::undefined(); });
    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttribute ((int) i)); });
    addFunction1 ("getAttributeId", notOnAudioThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttributeId ((int) i)); });
    addFunction1 ("setBypassed", notOnAudioThread, [] (ApiClass* a, V b) { self<S> (a).setBypassed ((bool) b); return V::undefined(); });
    addFunction ("isBypassed", anyThread, [] (ApiClass* a) { return V (self<S> (a).isBypassed()); });
    addFunction1 ("getChildSynthByIndex", notOnAudioThread, [] (ApiClass* a, V i) { return self<S> (a).getChildSynthByIndex ((int) i); });
    addFunction1 ("getCurrentLevel", notOnAudioThread, [] (ApiClass* a, V left) { return V (self<S> (a).getCurrentLevel ((bool) left)); });
    addFunction ("exportState", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportState (true)); });
    addFunction1 ("restoreState", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreState (t.toString()); return V::undefined(); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return V (self<S> (a).getNumAttributes()); });
    registerModulatorHostMethods<S>();
    addFunction ("asSampler", notOnAudioThread, [] (ApiClass* a) { return self<S> (a).asSampler(); });
    // Always returns a matrix handle. For a missing module or one without a matrix its channel
    // constants are -1.
    addFunction ("getRoutingMatrix", notOnAudioThread, [] (ApiClass* a)
    {
        auto& h = self<S> (a);
        return V (new ScriptRoutingMatrix (h.getScriptProcessor(), h.getModule()));
    });
}

ScriptingSynth::~ScriptingSynth() = default;

// Looks a child up by its position in the chain's handler. With four children, index 4 gives a
// handle without a module, as do a module that isn't a chain and a child that isn't a synth. The
// script always gets an object back.
juce::var ScriptingSynth::getChildSynthByIndex (int index)
{
    auto* owner = getScriptProcessor();

    // Children can be fetched only while the script initialises. Later calls, and calls without an
    // owner, are noted and answered with an empty handle before the chain is touched.
    if (owner == nullptr || ! owner->isInitialisationPhase())
    {
        noteCallOutsideCallback ("getChildSynth()", "onInit");
        return juce::var (new ScriptingSynth (owner, nullptr));
    }

    Processor* child = nullptr;

    if (auto* c = dynamic_cast<Chain*> (getModule()))
        if (juce::isPositiveAndBelow (index, c->getHandler()->getNumProcessors()))
            child = dynamic_cast<ModulatorSynth*> (c->getHandler()->getProcessor (index));

    return juce::var (new ScriptingSynth (owner, child));
}

// The cast takes a missing module as well, so the text is then "0 voices" and nothing is reported.
juce::String ScriptingSynth::valueText() const
{
    auto* synth = dynamic_cast<ModulatorSynth*> (getModule());
    return juce::String (synth != nullptr ? synth->getNumActiveVoices() : 0) + " voices";
}

// Answers in the three ways of asTableProcessor(): a sampler object for a sampler, an empty value
// for another live module, and a sampler object without a module when this one is gone.
juce::var ScriptingSynth::asSampler()
{
    if (! checkValidObject())
        return juce::var (new ScriptingApi::Sampler (getScriptProcessor(), nullptr));

    if (auto* s = dynamic_cast<ModulatorSampler*> (getModule()))
        return juce::var (new ScriptingApi::Sampler (getScriptProcessor(), s));

    return {};
}

//==============================================================================
ScriptingMidiProcessor::ScriptingMidiProcessor (ProcessorWithScriptingContent* owner, Processor* midiProcessor)
    : ModuleHandle (owner, midiProcessor, "Invalid MidiProcessor")
{
    addModuleConstants (true);

    using S = ScriptingMidiProcessor;
    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, V i, V v) { self<S> (a).setAttribute ((int) i, (double) v); return V::undefined(); });
    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttribute ((int) i)); });
    addFunction1 ("setBypassed", notOnAudioThread, [] (ApiClass* a, V b) { self<S> (a).setBypassed ((bool) b); return V::undefined(); });
    addFunction ("isBypassed", anyThread, [] (ApiClass* a) { return V (self<S> (a).isBypassed()); });
    // Returns the text only and leaves the clipboard alone, unlike the export of modulators,
    // effects and synths.
    addFunction ("exportState", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportState (false)); });
    addFunction1 ("restoreState", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreState (t.toString()); return V::undefined(); });
    addFunction ("getId", anyThread, [] (ApiClass* a) { return V (self<S> (a).getId()); });
    addFunction1 ("restoreScriptControls", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).restoreScriptControls (t.toString()); return V::undefined(); });
    addFunction ("exportScriptControls", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).exportScriptControls()); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return V (self<S> (a).getNumAttributes()); });
    addFunction1 ("getAttributeId", notOnAudioThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttributeId ((int) i)); });
    addFunction ("asMidiPlayer", notOnAudioThread, [] (ApiClass* a) { return self<S> (a).asMidiPlayer(); });
}

ScriptingMidiProcessor::~ScriptingMidiProcessor() = default;

// A missing module fails the cast just as one of another kind does, so both get the same report
// and an empty value, never a player without a module.
juce::var ScriptingMidiProcessor::asMidiPlayer()
{
    if (auto* player = dynamic_cast<MidiPlayer*> (getModule()))
        return juce::var (new ScriptedMidiPlayer (getScriptProcessor(), player));

    reportScriptError ("The module is not a MIDI player");
    return {};
}

// Assignments end in setAttribute() here too, with its check for a missing module.
void ScriptingMidiProcessor::storeAt (int index, const juce::var& newValue)
{
    setAttribute (index, (double) newValue);
}

// The same fixed answer as for modulators; it doesn't reflect the parameter.
juce::var ScriptingMidiProcessor::loadAt (int) const
{
    return 1.0;
}

// Matches the key as text against the parameter names, first match first. Unlike the modulator's
// version it doesn't throw: a missing module and an unknown name both give -1.
int ScriptingMidiProcessor::indexForKey (const juce::var& key) const
{
    auto* m = getModule();

    if (m == nullptr)
        return -1;

    const juce::Identifier id (key.toString());

    for (int i = 0; i < getNumAttributesOfProcessor (m); ++i)
        if (m->getIdentifierForParameterIndex (i) == id)
            return i;

    return -1;
}

//==============================================================================
ScriptingAudioSampleProcessor::ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* p)
    : ModuleHandle (owner, p, "Invalid Processor", 0)
{
    // false leaves out ScriptParameters, which is why the base is given 0 extra constants above.
    // The two have to be changed together.
    addModuleConstants (false);

    using S = ScriptingAudioSampleProcessor;
    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, V i, V v) { self<S> (a).setAttribute ((int) i, (double) v); return V::undefined(); });
    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttribute ((int) i)); });
    addFunction1 ("getAttributeId", notOnAudioThread, [] (ApiClass* a, V i) { return V (self<S> (a).getAttributeId ((int) i)); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return V (self<S> (a).getNumAttributes()); });
    addFunction1 ("setBypassed", notOnAudioThread, [] (ApiClass* a, V b) { self<S> (a).setBypassed ((bool) b); return V::undefined(); });
    addFunction ("isBypassed", anyThread, [] (ApiClass* a) { return V (self<S> (a).isBypassed()); });
    // the length is read under the module's file lock, which a load holds
    addFunction ("getSampleLength", notOnAudioThread, [] (ApiClass* a) { return V (self<S> (a).getSampleLength()); });
    addFunction2 ("setSampleRange", notOnAudioThread, [] (ApiClass* a, V s, V e) { self<S> (a).setSampleRange ((int) s, (int) e); return V::undefined(); });
    addFunction1 ("setFile", notOnAudioThread, [] (ApiClass* a, V f) { self<S> (a).setFile (f.toString()); return V::undefined(); });
}

ScriptingAudioSampleProcessor::~ScriptingAudioSampleProcessor() = default;

// 0 stands for a missing module and for one that holds no audio file, besides whatever length the
// module itself reports.
int ScriptingAudioSampleProcessor::getSampleLength() const
{
    if (! checkValidObject())
        return 0;

    auto* asp = dynamic_cast<AudioSampleProcessor*> (getModule());
    return asp != nullptr ? asp->getTotalLength() : 0;
}

// An end before the start is raised to the start, so 500 and 200 give the empty range 500 to 500.
// Neither value is compared with the sample's length here.
void ScriptingAudioSampleProcessor::setSampleRange (int startSample, int endSample)
{
    if (! checkValidObject())
        return;

    if (auto* asp = dynamic_cast<AudioSampleProcessor*> (getModule()))
    {
        // The engine's main lock, held until the new range is set, so that code which takes the
        // same lock never meets a change halfway through.
        const juce::ScopedLock sl (getModule()->getMainController()->getLock());
        asp->setRange ({ startSample, std::max (startSample, endSample) });
    }
}

// A live module that holds no audio file ignores the call without a report.
void ScriptingAudioSampleProcessor::setFile (const juce::String& fileName)
{
    if (! checkValidObject())
        return;

    // The module takes its file lock once the file is read, so that the
    // buffer's readers are not held up by the disk.
    if (auto* asp = dynamic_cast<AudioSampleProcessor*> (getModule()))
        asp->setLoadedFile (fileName);
}

//==============================================================================
ScriptingTableProcessor::ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* p)
    : ModuleHandle (owner, p, "Invalid Processor", 0)
{
    // No ScriptParameters, in step with the 0 extra constants given to the base.
    addModuleConstants (false);

    using S = ScriptingTableProcessor;
    // The first argument of each method here picks one of the module's tables; point indexes and
    // coordinates follow it.
    addFunction3 ("addTablePoint", notOnAudioThread, [] (ApiClass* a, V t, V x, V y)
    {
        self<S> (a).addTablePoint ((int) t, (float) (double) x, (float) (double) y);
        return V::undefined();
    });
    addFunction1 ("reset", notOnAudioThread, [] (ApiClass* a, V t) { self<S> (a).reset ((int) t); return V::undefined(); });
    addFunction5 ("setTablePoint", notOnAudioThread, [] (ApiClass* a, V t, V i, V x, V y, V c)
    {
        self<S> (a).setTablePoint ((int) t, (int) i, (float) (double) x, (float) (double) y, (float) (double) c);
        return V::undefined();
    });
    addFunction1 ("exportAsBase64", notOnAudioThread, [] (ApiClass* a, V t) { return V (self<S> (a).exportAsBase64 ((int) t)); });
    addFunction2 ("restoreFromBase64", notOnAudioThread, [] (ApiClass* a, V t, V s)
    {
        self<S> (a).restoreFromBase64 ((int) t, s.toString());
        return V::undefined();
    });
}

ScriptingTableProcessor::~ScriptingTableProcessor() = default;

// The one place that looks a table up and reports a failure. The handle keeps no table pointer, so
// a table can't outlive its module here: a missing module, one without tables and an index outside
// 0 to getNumTables() - 1 all give null.
Table* ScriptingTableProcessor::findTable (int tableIndex) const
{
    auto* ltp = dynamic_cast<LookupTableProcessor*> (getModule());
    auto* t = ltp != nullptr && juce::isPositiveAndBelow (tableIndex, ltp->getNumTables()) ? ltp->getTable (tableIndex) : nullptr;

    if (t == nullptr)
        reportScriptError ("No table");

    return t;
}

// Renders before it notifies, because listeners should find lookup values that match the new
// points.
void ScriptingTableProcessor::tableChanged (Table& t)
{
    t.fillLookUpTable();
    t.sendChangeMessage();
}

// The new point gets the middle curve value, 0.5. It is added to a local copy, and the table
// changes when the whole list is handed back.
void ScriptingTableProcessor::addTablePoint (int tableIndex, float x, float y)
{
    if (auto* t = findTable (tableIndex))
    {
        auto points = t->getGraphPoints();
        points.add ({ x, y, 0.5f });
        t->setGraphPoints (points, -1);
        tableChanged (*t);
    }
}

// Sends the notice itself instead of using tableChanged(), so no separate rendering is asked for
// after the reset.
void ScriptingTableProcessor::reset (int tableIndex)
{
    if (auto* t = findTable (tableIndex))
    {
        t->resetToDefault();
        t->sendChangeMessage();
    }
}

// Replaces the whole point, x included, also for the first and the last; ScriptTableData keeps the
// x of those two. With three points index 3 returns early, without rendering or a notice.
void ScriptingTableProcessor::setTablePoint (int tableIndex, int pointIndex, float x, float y, float curve)
{
    if (auto* t = findTable (tableIndex))
    {
        auto points = t->getGraphPoints();

        // A point that isn't there is left to the table: nothing changes.
        if (! juce::isPositiveAndBelow (pointIndex, points.size()))
            return;

        points.set (pointIndex, { x, y, curve });
        t->setGraphPoints (points, -1);
        tableChanged (*t);
    }
}

// An unknown table is reported and gives an empty text.
juce::String ScriptingTableProcessor::exportAsBase64 (int tableIndex) const
{
    if (auto* t = findTable (tableIndex))
        return t->exportData();

    return {};
}

// The notice goes out after the data is restored, whatever the text held, so that displays read
// the table again.
void ScriptingTableProcessor::restoreFromBase64 (int tableIndex, const juce::String& state)
{
    if (auto* t = findTable (tableIndex))
    {
        t->restoreData (state);
        t->sendChangeMessage();
    }
}

//==============================================================================
ScriptingSlotFX::ScriptingSlotFX (ProcessorWithScriptingContent* owner, Processor* slot)
    : ModuleHandle (owner, slot, "Invalid Effect")
{
    // The parameters listed are those of the slot itself. The effect it hosts has a handle of its
    // own, with its own constants.
    addModuleConstants (true);

    using S = ScriptingSlotFX;
    addFunction1 ("setEffect", notOnAudioThread, [] (ApiClass* a, V name) { return self<S> (a).setEffect (name.toString()); });
    addFunction ("getCurrentEffect", notOnAudioThread, [] (ApiClass* a) { return self<S> (a).getCurrentEffect(); });
    addFunction ("clear", notOnAudioThread, [] (ApiClass* a) { self<S> (a).clear(); return V::undefined(); });
    // the swap queues the hosted effects' deferred updates: the queue may allocate on the audio thread
    addFunction1 ("swap", notOnAudioThread, [] (ApiClass* a, V otherSlot) { self<S> (a).swap (otherSlot); return V::undefined(); });
}

ScriptingSlotFX::~ScriptingSlotFX() = default;

// Loads an effect by name and returns a handle to it. A missing or wrong module is reported and
// answered with an effect handle without a module, so the result is an effect handle either way.
juce::var ScriptingSlotFX::setEffect (const juce::String& effectName)
{
    auto* slot = dynamic_cast<SlotFX*> (getModule());

    if (slot == nullptr)
    {
        reportScriptError ("Invalid Slot");
        return juce::var (new ScriptingEffect (getScriptProcessor(), nullptr));
    }

    {
        auto* mc = slot->getMainController();
        // The inner block bounds the ticket: it is held while the slot changes its effect and
        // given back before the handle is built.
        SuspendHelpers::ScopedTicket ticket (mc);
        auto& ksh = mc->getKillStateHandler();
        const auto thread = ksh.getCurrentThread();

        // The same rule as in restoreEffectState(): the scripting and the sample loading thread
        // wait for the suspension, others go on at once.
        if (ticket.getTicket() != 0
            && (thread == EngineThreadKinds::ScriptingThread || thread == EngineThreadKinds::SampleLoadingThread))
        {
            const MainController::KillStateHandler::ScopedWorker worker (ksh);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            ksh.waitForSuspension (ticket.getTicket());

            // The wait goes to the script engine's timeout counter here too, if there is an
            // engine.
            if (auto* jp = asScriptRunner (getScriptProcessor()))
                if (auto* engine = jp->getScriptEngine())
                    engine->addToTimeoutCounter ((int) (juce::Time::getMillisecondCounterHiRes() - start));
        }

        slot->setEffect (effectName);
    }

    // Built from what the slot hosts now, not from the name asked for, so the handle describes the
    // actual result.
    return juce::var (new ScriptingEffect (getScriptProcessor(), slot->getCurrentEffect()));
}

// An empty slot gives a null object and not a handle without a module, so the script can test the
// result itself. The cast picks the object constructor of var. A missing module gives the same
// null, without a report.
juce::var ScriptingSlotFX::getCurrentEffect() const
{
    if (auto* slot = dynamic_cast<SlotFX*> (getModule()))
        if (auto* fx = slot->getCurrentEffect())
            return juce::var (new ScriptingEffect (getScriptProcessor(), fx));

    return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));
}

// Empties the slot. A missing module or one that isn't a slot is reported and nothing else
// happens.
void ScriptingSlotFX::clear()
{
    auto* slot = dynamic_cast<SlotFX*> (getModule());

    if (slot == nullptr)
    {
        reportScriptError ("Invalid Slot");
        return;
    }

    slot->clearEffect();
}

// Checks this slot, then the argument, then the argument's module, each with a report of its own,
// so the script learns which side failed. Nothing is exchanged until all three have passed.
void ScriptingSlotFX::swap (const juce::var& otherSlot)
{
    auto* source = dynamic_cast<SlotFX*> (getModule());

    if (source == nullptr)
    {
        reportScriptError ("Source Slot is invalid");
        return;
    }

    // An argument that isn't an object gives null here, and so does a handle of another kind, even
    // one whose module is a slot.
    auto* targetHandle = dynamic_cast<ScriptingSlotFX*> (otherSlot.getObject());

    if (targetHandle == nullptr)
    {
        reportScriptError ("Target Slot does not exist");
        return;
    }

    auto* target = dynamic_cast<SlotFX*> (targetHandle->getModule());

    if (target == nullptr)
    {
        reportScriptError ("Target Slot is invalid");
        return;
    }

    // The slot itself can still refuse; the one text covers both reasons, and the script gets no
    // return value to test.
    if (! source->swap (*target))
        reportScriptError ("The slots could not be swapped: the audio lock is busy or the target belongs to another engine");
}

//==============================================================================
ScriptRoutingMatrix::ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* p)
    : ConstScriptingObject (owner, 2), module (p)
{
    // The channel counts are read once, when the handle is made, so a later change of the matrix
    // doesn't show in them. -1 means there is no matrix. They are the two constants announced to
    // the base.
    auto* rp = dynamic_cast<RoutableProcessor*> (p);
    addConstant ("NumInputs", rp != nullptr ? rp->getMatrix().getNumSourceChannels() : -1);
    addConstant ("NumOutputs", rp != nullptr ? rp->getMatrix().getNumDestinationChannels() : -1);

    addFunction2 ("addConnection", notOnAudioThread, [] (ApiClass* a, V s, V d)
    {
        return V (handleSelf<ScriptRoutingMatrix> (a)->addConnection ((int) s, (int) d));
    });

    addFunction2 ("removeConnection", notOnAudioThread, [] (ApiClass* a, V s, V d)
    {
        return V (handleSelf<ScriptRoutingMatrix> (a)->removeConnection ((int) s, (int) d));
    });

    addFunction ("clear", notOnAudioThread, [] (ApiClass* a)
    {
        handleSelf<ScriptRoutingMatrix> (a)->clear();
        return V::undefined();
    });

    // Open to any thread since it only reads, while the methods that change connections are kept
    // off the audio thread.
    addFunction1 ("getSourceGainValue", anyThread, [] (ApiClass* a, V c)
    {
        return V (handleSelf<ScriptRoutingMatrix> (a)->getSourceGainValue ((int) c));
    });
}

ScriptRoutingMatrix::~ScriptRoutingMatrix() = default;

// Asks the weak reference directly, so that a missing module gives "Invalid" without a report.
juce::String ScriptRoutingMatrix::displayName() const
{
    auto* m = module.get();
    return m != nullptr ? m->getId() : juce::String ("Invalid");
}

// Returns what the matrix answers; the channel numbers aren't tested here. A module without a
// matrix gives false without a report.
bool ScriptRoutingMatrix::addConnection (int source, int destination)
{
    if (! checkValidObject())
        return false;

    auto* rp = matrixOwner (getModule());
    return rp != nullptr && rp->getMatrix().addConnection (source, destination);
}

// Follows the same path as addConnection(), so false can mean a missing module, no matrix or a
// refusal by the matrix.
bool ScriptRoutingMatrix::removeConnection (int source, int destination)
{
    if (! checkValidObject())
        return false;

    auto* rp = matrixOwner (getModule());
    return rp != nullptr && rp->getMatrix().removeConnection (source, destination);
}

// The two removals have to follow the reset: made before it, they would leave standing any 0 to 0
// and 1 to 1 connections that the reset sets up.
void ScriptRoutingMatrix::clear()
{
    if (! checkValidObject())
        return;

    if (auto* rp = matrixOwner (getModule()))
    {
        auto& matrix = rp->getMatrix();
        matrix.resetConnections();
        matrix.removeConnection (0, 0);
        matrix.removeConnection (1, 1);
    }
}

// Despite the script name, the number is the peak level of a source channel, not a gain set on a
// connection.
double ScriptRoutingMatrix::getSourceGainValue (int channelIndex) const
{
    if (! checkValidObject())
        return 0.0;

    auto* rp = dynamic_cast<RoutableProcessor*> (getModule());

    // With two source channels 0 and 1 are read, while -1 and 2 give 0.0, as does a module without
    // a matrix. The limit is asked for at each call, not taken from NumInputs, so it follows the
    // matrix as it is now.
    if (rp == nullptr || ! juce::isPositiveAndBelow (channelIndex, rp->getMatrix().getNumSourceChannels()))
        return 0.0;

    return (double) rp->getMatrix().getSourcePeak (channelIndex);
}

} // namespace orva::ScriptingObjects

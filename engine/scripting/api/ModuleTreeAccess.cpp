// Module insertion, global-modulator connection and removal for scripts,
// through the suspension machinery.

#include "engine/scripting/api/ModuleTreeAccess.h"

#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/modulators/GlobalModulators.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/base/ScriptRunner.h"

namespace orva
{

using Status = ProcessorCallStatus;

// Both pointers are kept as weak references, so the module or the script may be deleted while this
// editor lives; they must be fetched and tested for null at each use.
ModuleTreeEditor::ModuleTreeEditor (Processor* parentModule, ScriptRunner* jp)
    : parent (parentModule), scriptRunner (jp)
{
}

ModuleTreeEditor::~ModuleTreeEditor() = default;

void ModuleTreeEditor::addWaitToScriptTimeOut (double startMs) const
{
    // startMs has to come from the same high-resolution counter. The cast drops fractions, so a
    // wait of 0.8 ms adds nothing.
    const auto waitedMs = (int) (juce::Time::getMillisecondCounterHiRes() - startMs);

    if (waitedMs > 0)
        if (auto* jp = scriptRunner.get())
            if (auto* engine = jp->getScriptEngine())
                engine->addToTimeoutCounter (waitedMs);
}

Processor* ModuleTreeEditor::addModule (Chain* chain, const juce::String& typeName, const juce::String& id, int index)
{
    // A cast across from the chain interface to the module that implements it. A null chain gives
    // null here too, so the test below covers both cases.
    auto* chainProcessor = dynamic_cast<Processor*> (chain);

    if (chain == nullptr || chainProcessor == nullptr)
        return nullptr;

    auto* handler = chain->getHandler();

    // The search comes before the thread check, so an existing id is answered on the audio thread
    // as well. typeName and index play no part once the id is found.
    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (auto* p = handler->getProcessor (i); p != nullptr && p->getId() == id)
            return p;

    // Making a module allocates and the insertion waits for a suspension.
    if (chainProcessor->getEngine()->isCurrentThreadAudio())
        throw juce::String ("Modules can't be added from the audio thread!");

    auto* factory = chain->getFactoryType();
    // A missing factory and an unknown type both give -1, which leaves created null and ends in
    // the throw below.
    const int typeIndex = factory != nullptr ? factory->getProcessorTypeIndex (juce::Identifier (typeName)) : -1;
    std::unique_ptr<Processor> created (typeIndex >= 0 ? factory->createProcessor (typeIndex, id) : nullptr);

    if (created == nullptr)
        throw juce::String ("Module with type " + typeName + " could not be generated.");

    // Taken before the move below empties created; this plain pointer is what the caller gets.
    auto* newModule = created.get();

    // Owned here until the chain takes it: a call that never runs (the chain
    // went, the queue refused it) deletes the module with itself.
    auto pending = std::make_shared<std::unique_ptr<Processor>> (std::move (created));

    // All copies of this call share one unique_ptr through pending. Once a run has released the
    // module, the pointer is null and a further run is cancelled instead of inserting twice.
    auto insert = [pending, index] (Processor* target)
    {
        // The chain is found again from the target handed to the call, as the call may run later
        // than addModule() itself.
        auto* c = dynamic_cast<Chain*> (target);

        if (c == nullptr || *pending == nullptr)
            return Status::cancelled;

        auto* h = c->getHandler();
        // The index is resolved when the call runs, against the members the chain has then. With
        // three members, 1 inserts before the second, while 3 or -1 gives null and appends.
        auto* before = juce::isPositiveAndBelow (index, h->getNumProcessors()) ? h->getProcessor (index) : nullptr;
        // release() gives up ownership in the same step that hands the module to the chain's
        // handler.
        h->add (pending->release(), before);
        return Status::OK;
    };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = chainProcessor->getMainController()->getKillStateHandler().killVoicesAndCall (
        chainProcessor, insert, EngineThreadKinds::ScriptingThread);
    addWaitToScriptTimeOut (start);

    // A refused insertion deletes the module with the last copy of the call.
    return result == EngineThreadKinds::CallResult::refused ? nullptr : newModule;
}

Modulator* ModuleTreeEditor::addConnectedGlobalModulator (Chain* chain, Modulator* globalModulator, const juce::String& id, bool asStatic)
{
    if (globalModulator == nullptr)
        throw juce::String ("Global Modulator does not exist");

    // A null parent fails this cast as well, so container below can be used without a test.
    if (dynamic_cast<GlobalModulatorContainer*> (globalModulator->findParentProcessor (true)) == nullptr)
        throw juce::String ("The modulator you passed in is not a global modulator. You must specify a modulator in a Global Modulator Container");

    juce::String type;

    // The kind of the source modulator decides the type to create; asStatic counts only for
    // time-variant ones.
    if (dynamic_cast<VoiceStartModulator*> (globalModulator) != nullptr)
        type = GlobalVoiceStartModulator::getClassType().toString();
    else if (dynamic_cast<TimeVariantModulator*> (globalModulator) != nullptr)
        type = (asStatic ? GlobalStaticTimeVariantModulator::getClassType() : GlobalTimeVariantModulator::getClassType()).toString();
    else
        throw juce::String ("Not a global modulator");

    // -1 appends. The result may be null, or an existing member of another type with this id; the
    // cast below turns both into the same error.
    auto* module = addModule (chain, type, id, -1);
    auto* global = dynamic_cast<GlobalModulator*> (module);

    if (global == nullptr)
        throw juce::String ("Global modulator can't be created");

    const auto* container = globalModulator->findParentProcessor (true);
    // The address is the container's id, a colon and the modulator's id, such as "Container:LFO".
    // A repeated call with the same id gets the same module from addModule() and connects it
    // again.
    global->connect (container->getId() + ":" + globalModulator->getId());

    if (! global->isConnected())
        throw juce::String ("Can't connect to global modulator");

    return dynamic_cast<Modulator*> (module);
}

bool ModuleTreeEditor::removeModule (Processor* module)
{
    if (module == nullptr)
        return false;

    if (module->getEngine()->isCurrentThreadAudio())
        throw juce::String ("Effects can't be removed from the audio thread!");

    // A module outside a chain (an internal chain, the root) stays where it is.
    if (dynamic_cast<Chain*> (module->findParentProcessor (false)) == nullptr)
        return false;

    auto remove = [] (Processor* p)
    {
        // Looked up again although removeModule() has just tested it: a queued call runs later,
        // when the module may have left its chain.
        auto* chain = dynamic_cast<Chain*> (p->findParentProcessor (false));

        if (chain == nullptr)
            return Status::cancelled;

        auto* handler = chain->getHandler();
        // The member count before and after tells whether the handler let the module go: from 4 to
        // 3 it is passed on for deletion, while an unchanged 4 leaves it alone.
        const int numBefore = handler->getNumProcessors();
        // p has to survive this call, because removeModuleAsync() takes it next.
        handler->remove (p, false);

        // A module the chain did not give up stays where it is.
        if (handler->getNumProcessors() < numBefore)
            p->getMainController()->removeModuleAsync (p, {});

        return Status::OK;
    };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = module->getMainController()->getKillStateHandler().killVoicesAndCall (
        module, remove, EngineThreadKinds::ScriptingThread);
    // Runs for a refused call too, so the time spent waiting is credited whatever the outcome.
    addWaitToScriptTimeOut (start);

    // A removal still queued for the scripting thread counts as under way, so only a refusal gives
    // false here.
    return result != EngineThreadKinds::CallResult::refused;
}

} // namespace orva

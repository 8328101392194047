// Module insertion and removal for scripts, through the suspension machinery.

#include "scripting/api/ModuleTreeAccess.h"

#include <memory>

#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/Chain.h"
#include "ov_core/processors/FactoryType.h"
#include "ov_core/processors/Processor.h"
#include "scripting/processors/JavascriptProcessor.h"

namespace orva
{

using Status = ProcessorCallStatus;

ModuleTreeAccess::ModuleTreeAccess (Processor* scriptProcessor, JavascriptProcessor* jp)
    : processor (scriptProcessor), javascriptProcessor (jp)
{
}

ModuleTreeAccess::~ModuleTreeAccess() = default;

Processor* ModuleTreeAccess::addModule (Chain* chain, const juce::String& typeName, const juce::String& id, int index)
{
    auto* chainProcessor = dynamic_cast<Processor*> (chain);

    if (chain == nullptr || chainProcessor == nullptr)
        return nullptr;

    auto* handler = chain->getHandler();

    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (auto* p = handler->getProcessor (i); p != nullptr && p->getId() == id)
            return p;

    // Making a module allocates and the insertion waits for a suspension.
    if (chainProcessor->getEngine()->getCurrentThread() == EngineThreadKinds::AudioThread)
        throw juce::String ("Modules can't be added from the audio thread!");

    auto* factory = chain->getFactoryType();
    const int typeIndex = factory != nullptr ? factory->getProcessorTypeIndex (juce::Identifier (typeName)) : -1;
    std::unique_ptr<Processor> created (typeIndex >= 0 ? factory->createProcessor (typeIndex, id) : nullptr);

    if (created == nullptr)
        throw juce::String ("Module with type " + typeName + " could not be generated.");

    auto* newModule = created.get();

    // Owned here until the chain takes it: a call that never runs (the chain
    // went, the queue refused it) deletes the module with itself.
    auto pending = std::make_shared<std::unique_ptr<Processor>> (std::move (created));

    auto insert = [pending, index] (Processor* target)
    {
        auto* c = dynamic_cast<Chain*> (target);

        if (c == nullptr || *pending == nullptr)
            return Status::cancelled;

        auto* h = c->getHandler();
        auto* before = juce::isPositiveAndBelow (index, h->getNumProcessors()) ? h->getProcessor (index) : nullptr;
        h->add (pending->release(), before);
        return Status::OK;
    };

    const auto result = chainProcessor->getMainController()->getKillStateHandler().killVoicesAndCall (
        chainProcessor, insert, EngineThreadKinds::ScriptingThread);

    // A refused insertion deletes the module with the last copy of the call.
    return result == EngineThreadKinds::CallResult::refused ? nullptr : newModule;
}

bool ModuleTreeAccess::removeModule (Processor* module)
{
    if (module == nullptr)
        return false;

    if (module->getEngine()->getCurrentThread() == EngineThreadKinds::AudioThread)
        throw juce::String ("Effects can't be removed from the audio thread!");

    auto remove = [] (Processor* p)
    {
        auto* chain = dynamic_cast<Chain*> (p->findParentProcessor (false));

        if (chain == nullptr)
            return Status::cancelled;

        auto* handler = chain->getHandler();
        const int numBefore = handler->getNumProcessors();
        handler->remove (p, false);

        // A module the chain did not give up stays where it is.
        if (handler->getNumProcessors() < numBefore)
            p->getMainController()->removeModuleAsync (p, {});

        return Status::OK;
    };

    module->getMainController()->getKillStateHandler().killVoicesAndCall (module, remove,
                                                                          EngineThreadKinds::ScriptingThread);
    return true;
}

} // namespace orva

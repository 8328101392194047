/*
 * Finds the interface script through the scripting service and keeps one shared object per
 * identifier, made on the first lookup that supplies a maker.
 */
#include "engine/core/main_controller/MainController.h"

#include "engine/core/synths/ModulatorSynthChain.h"

namespace orva {

JavascriptMidiProcessor* MainController::getFrontInterfaceScript()
{
    if (scriptingService == nullptr)
        return nullptr;

    return scriptingService->findFrontInterfaceScript (getMainSynthChain());
}

MainController::InterfaceObjectPtr MainController::getInterfaceObject (const juce::Identifier& id,
                                                                      const std::function<InterfaceObjectPtr()>& make)
{
    for (const auto& [key, object] : interfaceObjects)
        if (key == id)
            return object;

    auto object = make != nullptr ? make() : nullptr;

    // A null result is not stored, so the next lookup of that id calls its maker again.
    if (object != nullptr)
        interfaceObjects.emplace_back (id, object);

    return object;
}

} // namespace orva

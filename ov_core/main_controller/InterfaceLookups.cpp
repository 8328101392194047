/*
 * Finds the front interface script through the scripting service and creates the RLottie manager
 * on first use.
 */
#include "components/OrvaRLottieManager.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

JavascriptMidiProcessor* MainController::getFrontInterfaceScript()
{
    if (scriptingService == nullptr)
        return nullptr;

    return scriptingService->findFrontInterfaceScript (getMainSynthChain());
}

juce::ReferenceCountedObjectPtr<OrvaRLottieManager> MainController::getRLottieManager()
{
    if (rLottieManager == nullptr)
    {
        // Stored before initialising, so a nested call to this getter would find it.
        rLottieManager = new OrvaRLottieManager (this);
        rLottieManager->initAndReport();
    }

    return rLottieManager;
}

} // namespace orva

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
        rLottieManager = new OrvaRLottieManager (this);
        rLottieManager->init();

        if (rLottieManager->getInitError().isNotEmpty())
            sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, rLottieManager->getInitError());
    }

    return rLottieManager;
}

} // namespace orva

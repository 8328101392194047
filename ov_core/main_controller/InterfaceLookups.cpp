#include "components/OrvaRLottieManager.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

JavascriptMidiProcessor* MainController::getFrontInterfaceScript()
{
    // No script processor class is built, so no module of the tree can provide the interface.
    return nullptr;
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

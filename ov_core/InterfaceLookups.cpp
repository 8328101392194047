#include "components/OrvaRLottieManager.h"
#include "ov_core/MainController.h"

namespace orva {

JavascriptMidiProcessor* MainController::getFrontInterfaceScript()
{
    // The tree holds no script processors yet, so no module can provide the interface.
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

#pragma once

#include <memory>

#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "tests/ScopedAppDataFolder.h"
#include "engine/core/main_controller/MainController.h"

namespace orva::test {

/** A project file handler in a data folder of its own, set as the
    controller's project handler while it lives. Its pool collection holds the
    controller's pools. */
class ScopedProjectHandler
{
public:
    explicit ScopedProjectHandler (MainController& controller)
        : mc (controller), previous (controller.getProjectFileHandler())
    {
        handler = std::make_unique<FrontendHandler> (&mc);
        mc.setProjectFileHandler (handler.get());
    }

    ~ScopedProjectHandler()
    {
        mc.setProjectFileHandler (previous);
        handler.reset();
    }

    PoolCollection& getPools() const { return *handler->getPoolCollection(); }

private:
    MainController& mc;
    ScopedAppDataFolder appData { "project" };
    FileHandlerBase* previous;
    std::unique_ptr<FrontendHandler> handler;

    JUCE_DECLARE_NON_COPYABLE (ScopedProjectHandler)
};

} // namespace orva::test

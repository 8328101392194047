#pragma once

#include <juce_core/juce_core.h>

#include "platform/PlatformServices.h"
#include "ov_core/main_controller/MainController.h"

namespace orva {

class MainController;

/** The engine's handle on the Lottie animation library, which is loaded at
    run time and never linked.

    Until init() has loaded the library getInitError() tells the caller to
    call init(); when the library can't be found or loaded that text stays.
    One per main controller (MainController::getRLottieManager()). Message thread.
*/
class OrvaRLottieManager : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OrvaRLottieManager>;

    explicit OrvaRLottieManager (MainController* mc);
    ~OrvaRLottieManager() override;

    /** Loads the library from getLibraryFolder(); clears the error text on success. */
    void init();

    /** Empty once the library is loaded. */
    const juce::String& getInitError() const noexcept { return initError; }

    bool isInitialised() const noexcept { return initError.isEmpty(); }

    /** The folder that holds the library: the system's library folder. */
    virtual juce::File getLibraryFolder() const;

    /** The library's file names, tried in this order. */
    static juce::StringArray getLibraryFileNames();

    MainController* getMainController() const noexcept { return mainController; }

    /** A function of the loaded library, or null (none loaded, or no such function). */
    void* getFunction (const char* name) { return isInitialised() ? library.getFunction (name) : nullptr; }

private:
    MainController* const mainController;
    juce::String initError { "This Manager is not initialised. Call init() before using it" };
    platform::DynamicLibrary library;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaRLottieManager)
};

} // namespace orva

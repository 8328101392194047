#pragma once

#include <juce_core/juce_core.h>

#include "platform/PlatformServices.h"
#include "engine/core/threads/EngineServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orva {

class MainController;

/** The handle on the Lottie animation library, which is loaded at run time
    and never linked: init() opens it and binds the five functions the
    animations use. A library that is missing or lacks one of them leaves the
    functions from there on unbound and the result a failure that says why.

    Message thread.
*/
class RLottieManager : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RLottieManager>;

    using CreateFunction = void* (*) (const char* json, const char* key, const char* resourcePath);
    using DestroyFunction = void (*) (void* animation);
    using RenderFunction = void (*) (void* animation, size_t frame, std::uint32_t* pixels, size_t width,
                                     size_t height, size_t bytesPerLine);
    using FrameRateFunction = double (*) (const void* animation);
    using TotalFrameFunction = size_t (*) (const void* animation);

    /** Null while not bound; every caller tests before it calls. */
    struct Functions
    {
        CreateFunction create = nullptr;
        DestroyFunction destroy = nullptr;
        RenderFunction render = nullptr;
        FrameRateFunction frameRate = nullptr;
        TotalFrameFunction totalFrames = nullptr;
    };

    RLottieManager();
    ~RLottieManager() override;

    /** Opens the library in getLibraryFolder() and binds its functions; once
        the library is open, returns success without looking again. */
    juce::Result init();

    /** The outcome of the last init(). */
    const juce::Result& getResult() const noexcept { return result; }

    /** The failure text of the last init(); empty once the library is bound. */
    juce::String getInitError() const { return result.getErrorMessage(); }

    bool isInitialised() const noexcept { return result.wasOk(); }

    const Functions& getFunctions() const noexcept { return functions; }

    /** The folder that holds the library. */
    virtual juce::File getLibraryFolder() const = 0;

    /** The library's file name in that folder. */
    virtual juce::String getLibraryFileName() const { return "librlottie.so.0-1"; }

    juce::File getLibraryFile() const { return getLibraryFolder().getChildFile (getLibraryFileName()); }

protected:
    /** A function of the opened library by name, or null. */
    virtual void* findFunction (const char* name);

private:
    juce::Result result { juce::Result::fail ("This Manager is not initialised. Call init() before using it") };
    Functions functions;
    std::unique_ptr<platform::DynamicLibrary> library;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RLottieManager)
};

/** The engine's animation library: Debian's, in the system's library folder.
    One per main controller (getFor()).
*/
class OrvaRLottieManager : public RLottieManager,
                           public ControlledObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<OrvaRLottieManager>;

    explicit OrvaRLottieManager (MainController* mc);
    ~OrvaRLottieManager() override;

    /** The main controller's manager, created and initialised on the first
        call; a failed initialisation sends its error text as an overlay
        message once. Message thread. */
    static Ptr getFor (MainController& mc);

    /** The first call runs init() and sends a failure as the main controller's
        overlay message; later calls return the stored result and report nothing. */
    juce::Result initAndReport();

    juce::File getLibraryFolder() const override;

private:
    bool reported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaRLottieManager)
};

} // namespace orva

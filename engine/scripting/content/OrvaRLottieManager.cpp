/*
 * Opens the animation library at run time, looks up the functions that animations call and keeps
 * the outcome as a result. getFor() obtains the manager from the main controller's interface
 * objects, and a new one goes through initAndReport(), which runs init() and shows a failure on
 * the overlay. Functions bound before a failed lookup stay bound, so callers test each pointer and
 * not just the result.
 */
#include "engine/scripting/content/OrvaRLottieManager.h"

#include "engine/core/main_controller/MainController.h"

namespace orva {

RLottieManager::RLottieManager() = default;

RLottieManager::~RLottieManager()
{
    // These pointers lead into the library's code, so they are cleared before it is released.
    functions = {};
    library = nullptr;
    masterReference.clear();
}

void* RLottieManager::findFunction (const char* name)
{
    return library != nullptr ? library->getFunction (name) : nullptr;
}

juce::Result RLottieManager::init()
{
    // Once the library is open the outcome of opening and binding it stands:
    // a library that failed is not reported as working the second time.
    if (library != nullptr)
        return result;

    result = juce::Result::ok();

    const auto file = getLibraryFile();

    // A missing file leaves the library pointer null, so a later init() looks again. Past this
    // point the object exists, and even a failed open is final.
    if (! file.existsAsFile())
    {
        result = juce::Result::fail ("The file " + file.getFullPathName() + " can't be found.");
        return result;
    }

    functions = {};
    library = std::make_unique<platform::DynamicLibrary>();

    if (! library->open (file))
    {
        result = juce::Result::fail ("The file exists, but the rLottie library can't be loaded correctly");
        return result;
    }

    // Takes the pointer type from the member it fills. The lookup goes by name alone and can't
    // check that the signature matches.
    const auto bind = [this] (auto& function, const char* name, const char* what)
    {
        function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (findFunction (name));

        if (function == nullptr)
            result = juce::Result::fail (juce::String ("The ") + what
                                         + " function can't be found. Make sure you've build the library sucessfully.");

        return function != nullptr;
    };

    // The chain stops at the first missing function: without the render symbol, create and destroy
    // stay bound, the last two are never looked up and the error names render.
    bind (functions.create, "lottie_animation_from_data", "init")
        && bind (functions.destroy, "lottie_animation_destroy", "destroy")
        && bind (functions.render, "lottie_animation_render", "render")
        && bind (functions.frameRate, "lottie_animation_get_framerate", "framerate")
        && bind (functions.totalFrames, "lottie_animation_get_totalframe", "numFrames");

    return result;
}

//==============================================================================
OrvaRLottieManager::Ptr OrvaRLottieManager::getFor (MainController& mc)
{
    static const juce::Identifier id ("RLottieManager");

    const auto object = mc.getInterfaceObject (id, [&mc]
    {
        Ptr manager (new OrvaRLottieManager (&mc));
        manager->initAndReport();
        return MainController::InterfaceObjectPtr (manager.get());
    });

    // Null if the object held under this id is of another type.
    return Ptr (dynamic_cast<OrvaRLottieManager*> (object.get()));
}

OrvaRLottieManager::OrvaRLottieManager (MainController* mc)
    : ControlledObject (mc)
{
}

OrvaRLottieManager::~OrvaRLottieManager() = default;

juce::Result OrvaRLottieManager::initAndReport()
{
    if (reported)
        return getResult();

    // Set whatever the outcome, so the overlay message can't be sent twice.
    reported = true;
    const auto r = init();

    if (r.failed())
        if (auto* mc = getMainController())
            mc->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, r.getErrorMessage());

    return r;
}

juce::File OrvaRLottieManager::getLibraryFolder() const
{
    for (auto path : { "/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib" })
    {
        const juce::File folder (path);

        if (folder.getChildFile (getLibraryFileName()).existsAsFile())
            return folder;
    }

    // With no match this still names a folder, so init() fails on the missing file with a full
    // path in its message.
    return juce::File ("/usr/lib/x86_64-linux-gnu");
}

} // namespace orva

/*
 * Finds the animation library in a few system folders and opens it at run time. init() tries the
 * known names in the one folder that getLibraryFolder() returns. An empty initError is the sign of
 * success that isInitialised() and getFunction() rely on, so it is cleared only after a known
 * function was found.
 */
#include "components/OrvaRLottieManager.h"

namespace orva {

OrvaRLottieManager::OrvaRLottieManager (MainController* mc)
    : mainController (mc)
{
}

OrvaRLottieManager::~OrvaRLottieManager() = default;

juce::StringArray OrvaRLottieManager::getLibraryFileNames()
{
    return { "librlottie.so.0", "librlottie.so.0-1", "librlottie.so" };
}

juce::File OrvaRLottieManager::getLibraryFolder() const
{
    for (auto path : { "/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib" })
    {
        const juce::File folder (path);

        for (const auto& name : getLibraryFileNames())
            if (folder.getChildFile (name).existsAsFile())
                return folder;
    }

    // Still a valid folder when nothing was found: init() then opens no file and the error text
    // stays.
    return juce::File ("/usr/lib");
}

void OrvaRLottieManager::init()
{
    if (isInitialised())
        return;

    const auto folder = getLibraryFolder();

    for (const auto& name : getLibraryFileNames())
    {
        const auto file = folder.getChildFile (name);

        if (! file.existsAsFile() || ! library.open (file))
            continue;

        // A library of that name that isn't the animation library doesn't count.
        if (library.getFunction ("lottie_animation_from_data") != nullptr)
        {
            initError.clear();
            return;
        }

        library.close();
    }
}

} // namespace orva

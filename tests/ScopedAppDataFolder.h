#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orva::test {

/** Points the application-data folder ($OV_APP_DATA_DIR) at a fresh temporary
    folder while it lives, then restores the previous setting and deletes the
    folder. */
class ScopedAppDataFolder
{
public:
    explicit ScopedAppDataFolder (const juce::String& prefix)
    {
        if (const char* p = std::getenv ("OV_APP_DATA_DIR"))
            previous = p;

        folder = juce::File::createTempFile (prefix);
        folder.createDirectory();
        setenv ("OV_APP_DATA_DIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedAppDataFolder()
    {
        if (previous.isNotEmpty())
            setenv ("OV_APP_DATA_DIR", previous.toRawUTF8(), 1);
        else
            unsetenv ("OV_APP_DATA_DIR");

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedAppDataFolder)
};

} // namespace orva::test

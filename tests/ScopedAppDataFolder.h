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

    /** A "Samples" folder in the given folder with a link to each monolith
        (".ch*") of the instrument's sample folder; false when a link fails. */
    static bool linkMonoliths (const juce::File& instrumentSamples, const juce::File& parent, juce::File& samples)
    {
        samples = parent.getChildFile ("Samples");
        samples.createDirectory();

        for (const auto& f : instrumentSamples.findChildFiles (juce::File::findFiles, false, "*.ch*"))
            if (! f.createSymbolicLink (samples.getChildFile (f.getFileName()), false))
                return false;

        return true;
    }

private:
    juce::File folder;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedAppDataFolder)
};

} // namespace orva::test

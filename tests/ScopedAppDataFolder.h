#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orva::test {

/** Points the application-data folder ($OV_APP_DATA_DIR) at a fresh temporary
    folder (or a fresh folder in the given one) while it lives, then restores
    the previous setting and deletes the folder. */
class ScopedAppDataFolder
{
public:
    explicit ScopedAppDataFolder (const juce::String& prefix, const juce::File& parent = {})
    {
        if (const char* p = std::getenv ("OV_APP_DATA_DIR"))
            previous = p;

        folder = parent == juce::File() ? juce::File::createTempFile (prefix)
                                        : parent.getNonexistentChildFile (prefix + "_" + juce::Uuid().toString(), {}, false);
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

/** A folder in memory (/dev/shm) where the system has one, otherwise none:
    for fuzz targets whose inputs write files, which a disk would flush on
    every input. */
inline juce::File getMemoryFolder()
{
    const juce::File shm ("/dev/shm");
    return shm.isDirectory() ? shm : juce::File();
}

} // namespace orva::test

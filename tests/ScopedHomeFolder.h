#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace orva::test {

/** Points the home folder ($HOME, and with it the desktop, documents and
    downloads folders) at a fresh temporary folder while it lives, then
    restores the previous setting and deletes the folder. */
class ScopedHomeFolder
{
public:
    explicit ScopedHomeFolder (const juce::String& prefix)
    {
        if (const char* p = std::getenv ("HOME"))
            previous = p;

        folder = juce::File::createTempFile (prefix);
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHomeFolder()
    {
        if (previous.isNotEmpty())
            setenv ("HOME", previous.toRawUTF8(), 1);
        else
            unsetenv ("HOME");

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHomeFolder)
};

} // namespace orva::test

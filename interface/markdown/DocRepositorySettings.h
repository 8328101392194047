#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** Where the folder of the local copy of the documentation sources is kept
    (with the general settings of the program). The documentation browser
    finds it by cross-casting its holder or the engine. Message thread.
*/
class DocRepositorySettings
{
public:
    virtual ~DocRepositorySettings() = default;

    /** The stored folder; a default File when none is stored. */
    virtual juce::File getDocRepository() const = 0;

    /** Stores the folder and writes it at once; false when the write failed. */
    virtual bool setDocRepository (const juce::File& folder) = 0;

    /** A folder is a copy of the documentation sources when it exists and
        holds an entry named "orva-modules". */
    static bool isValidRepository (const juce::File& folder)
    {
        return folder.isDirectory() && folder.getChildFile ("orva-modules").exists();
    }
};

} // namespace orva

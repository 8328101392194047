#pragma once

#include <juce_core/juce_core.h>

namespace zorc {

/** Files deleted when it goes, unless they were let go (taken out of files)
    after being moved into place. */
struct TemporaryFiles
{
    TemporaryFiles() = default;

    ~TemporaryFiles()
    {
        for (const auto& f : files)
            f.deleteFile();
    }

    juce::File add (const juce::File& f)
    {
        files.add (f);
        return f;
    }

    juce::Array<juce::File> files;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFiles)
};

} // namespace zorc

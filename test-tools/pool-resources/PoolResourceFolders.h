#pragma once

#include "engine/files/PoolResourceFile.h"

namespace orva
{

/** Writes the four pool resource files of a product from its folders: the
    "Images", "AudioFiles", "SampleMaps" and "MidiFiles" sub-folders of the
    source folder become "ImageResources.dat", "AudioResources.dat",
    "SampleMapResources.dat" and "MidiFilesResources.dat" in the target folder.

    Items are named as the product references them: "{PROJECT_FOLDER}" and the
    path below the sub-folder, or the bare path without ".xml" for sample maps.
    A missing sub-folder gives an empty resource file; a file that can't be
    decoded fails the whole run, naming the file.

    Runs on the calling thread (a build step or a worker thread).
*/
struct PoolResourceFolders
{
    struct Target
    {
        FileHandlerBase::SubDirectories type;
        const char* fileName;
    };

    /** The four pools, in the order the product restores them. */
    static const std::array<Target, 4>& getTargets();

    /** The reference text of a file below the sub-folder of its type. */
    static juce::String getReferenceText (FileHandlerBase::SubDirectories type, const juce::File& folder, const juce::File& file);

    /** Writes one resource file from one folder. */
    static juce::Result writeResourceFile (FileHandlerBase::SubDirectories type, const juce::File& folder, const juce::File& target);

    /** Writes all four resource files. */
    static juce::Result writeAll (const juce::File& sourceFolder, const juce::File& targetFolder);
};

} // namespace orva

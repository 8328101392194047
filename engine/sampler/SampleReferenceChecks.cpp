#include "engine/sampler/SampleMap.h"

namespace orva
{

namespace
{
const juce::String projectWildcard ("{PROJECT_FOLDER}");

/** The number of channel files a monolith map needs: its microphone
    positions, its split amount or the mic children of its first sample,
    whichever is largest, and at least one. */
int getNumMonolithFiles (const juce::ValueTree& map)
{
    const auto micText = map.getProperty ("MicPositions").toString();
    auto names = juce::StringArray::fromTokens (micText, ";", "");
    names.trim();
    names.removeEmptyStrings();

    auto n = juce::jmax (micText.retainCharacters (";").length(), names.size());
    n = juce::jmax (n, (int) map.getProperty ("MonolithSplitAmount", 0));
    n = juce::jmax (n, map.getChild (0).getNumChildren());
    return juce::jmax (1, n);
}

/** Empty when the file the reference names is listed; otherwise what to report. */
juce::String checkReference (const juce::String& text, const juce::File& folder, const juce::StringArray& existingFiles)
{
    if (FileHandlerBase::isAbsolutePathOnAnyPlatform (text))
        return text;

    if (! text.startsWith (projectWildcard))
        return text; // nothing this folder can resolve

    const auto relativePath = text.fromFirstOccurrenceOf (projectWildcard, false, false).replaceCharacter ('\\', '/');

    if (relativePath.isEmpty())
        return text;

    const auto f = folder.getChildFile (relativePath);

    // A reference that climbs out of the folder can't be one of its samples.
    if (! f.isAChildOf (folder))
        return text;

    if (! existingFiles.contains (f.getFullPathName()))
        return f.getFullPathName();

    return {};
}
} // namespace

juce::String SampleMap::checkSampleReferences (MainController*, const juce::ValueTree& sampleMap,
                                               const juce::File& sampleFolder, const juce::StringArray& existingFiles)
{
    if (sampleMap.getNumChildren() == 0)
        return {};

    if (! sampleFolder.isDirectory())
        return "Sample Root folder does not exist";

    if ((int) sampleMap.getProperty ("SaveMode", 0) == 2)
    {
        // The same name the loader looks for.
        const auto name = (sampleMap.hasProperty ("MonolithReference") ? sampleMap.getProperty ("MonolithReference")
                                                                        : sampleMap.getProperty ("ID"))
                              .toString()
                              .replaceCharacter ('/', '_');

        const auto numFiles = getNumMonolithFiles (sampleMap);

        for (int j = 1; j <= numFiles; ++j)
        {
            const auto f = sampleFolder.getChildFile (name + ".ch" + juce::String (j));

            if (! f.isAChildOf (sampleFolder) || ! f.existsAsFile())
                return f.getFullPathName();
        }

        return {};
    }

    // Each sample names its own file, or one per microphone in its children,
    // whatever the map's "MicPositions" says.
    for (const auto& sample : sampleMap)
    {
        if (sample.getNumChildren() == 0)
        {
            const auto r = checkReference (sample.getProperty ("FileName").toString(), sampleFolder, existingFiles);

            if (r.isNotEmpty())
                return r;

            continue;
        }

        for (const auto& mic : sample)
        {
            const auto r = checkReference (mic.getProperty ("FileName").toString(), sampleFolder, existingFiles);

            if (r.isNotEmpty())
                return r;
        }
    }

    return {};
}

} // namespace orva

#pragma once

#include <juce_core/juce_core.h>

namespace orva::test {

/** depth elements nested in each other, as text. */
inline juce::String nestedElements (int depth)
{
    juce::String s;
    s.preallocateBytes ((size_t) depth * 8);

    for (int i = 0; i < depth; ++i)
        s << "<a>";

    for (int i = 0; i < depth; ++i)
        s << "</a>";

    return s;
}

/** The text of a small preset file as the writer makes it (CR LF). */
inline juce::String smallPresetText (const juce::String& rootAttributes = {}, const juce::String& extraChildren = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
           "<Preset Version=\"1.0.0\"" + rootAttributes + ">\r\n"
           "  <Content Processor=\"Interface\">\r\n"
           "    <Control type=\"ScriptSlider\" id=\"Volume\" value=\"0.5\"/>\r\n"
           "  </Content>\r\n"
           + extraChildren +
           "  <MidiAutomation/>\r\n"
           "  <MPEData Enabled=\"0\"/>\r\n"
           "</Preset>\r\n";
}

/** Writes bytes as they are (no line-end conversion). */
inline bool writeBytes (const juce::File& f, const juce::String& text)
{
    f.getParentDirectory().createDirectory();
    return f.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    return mb;
}

/** True when every line break is CR LF and the text has no byte-order mark. */
inline bool hasOnlyCrLfAndNoBom (const juce::MemoryBlock& mb)
{
    const auto* b = static_cast<const unsigned char*> (mb.getData());
    const auto n = mb.getSize();

    if (n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf)
        return false;

    for (size_t i = 0; i < n; ++i)
    {
        if (b[i] == '\n' && (i == 0 || b[i - 1] != '\r'))
            return false;

        if (b[i] == '\r' && (i + 1 == n || b[i + 1] != '\n'))
            return false;
    }

    return true;
}

/** Every file below the folder, as relative paths, sorted. */
inline juce::StringArray listFiles (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));

    names.sort (false);
    return names;
}

} // namespace orva::test

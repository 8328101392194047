#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <unistd.h>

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

/** A damaged or hostile preset file: how to write it, and a part of the error it gives. */
struct HostilePresetFile
{
    const char* name;
    std::function<void (const juce::File&)> make;
    const char* reason;
};

/** The preset files every reader and loader of presets refuses. */
inline std::vector<HostilePresetFile> hostilePresetFiles()
{
    const auto full = smallPresetText();

    return {
        { "truncated", [full] (const juce::File& f) { writeBytes (f, full.substring (0, full.length() / 2)); }, "XML" },
        { "empty", [] (const juce::File& f) { ASSERT_TRUE (f.create().wasOk()); }, "XML" },
        { "huge", [] (const juce::File& f)
          {
              writeBytes (f, smallPresetText());
              ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), 100 * 1024 * 1024), 0);
          }, "larger than" },
        { "deep", [] (const juce::File& f) { writeBytes (f, "<Preset Version=\"1.0.0\">" + nestedElements (10000) + "</Preset>"); }, "nest deeper" },
        { "wrong root", [] (const juce::File& f) { writeBytes (f, "<?xml version=\"1.0\"?>\r\n<Processor Type=\"SynthChain\"/>\r\n"); }, "\"Processor\", not \"Preset\"" },
        { "root in other letters", [] (const juce::File& f) { writeBytes (f, "<preset Version=\"1.0.0\"/>"); }, "\"preset\", not \"Preset\"" },
        { "modules of another type", [] (const juce::File& f)
          { writeBytes (f, smallPresetText ({}, "  <Modules><Content/></Modules>\r\n")); }, "\"Modules\"" },
        { "module without type", [] (const juce::File& f)
          { writeBytes (f, smallPresetText ({}, "  <Modules><Processor ID=\"Piano\"/></Modules>\r\n")); }, "\"Type\"" },
        { "not utf-8", [] (const juce::File& f)
          {
              const char bytes[] = "<Preset Version=\"1.0.0\" Notes=\"\xff\xfe\"/>";
              f.replaceWithData (bytes, sizeof (bytes) - 1);
          }, "UTF-8" },
    };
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

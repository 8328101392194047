#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace orva
{

/** The device type the engine runs as: 0 "Desktop" on every system of this product. */
int getDeviceType() noexcept;

/** "Desktop", "iPad", "iPadAUv3", "iPhone", "iPhoneAUv3" for 0 to 4; empty otherwise. */
juce::String getDeviceTypeName (int deviceType);

/** One script file that scripts include, shared by every script processor
    that includes a file of that name. */
class ExternalScriptFile : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ExternalScriptFile>;

    explicit ExternalScriptFile (const juce::String& name) : fileName (name) {}
    ~ExternalScriptFile() override = default;

    const juce::String& getFileName() const noexcept { return fileName; }
    juce::CodeDocument& getFileDocument() noexcept { return document; }

private:
    const juce::String fileName;
    juce::CodeDocument document;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalScriptFile)
};

/** The embedded script texts and the registry of shared script files of the
    engine. Both lookups run on the thread that compiles scripts; the
    registry isn't locked, so registrations must not happen on two threads
    at once.
*/
class GlobalScriptCompileBroadcaster
{
public:
    GlobalScriptCompileBroadcaster() = default;
    virtual ~GlobalScriptCompileBroadcaster() = default;

    /** Keeps the tree (shared, not copied): children with "FileName" and "Content". */
    void setExternalScriptData (const juce::ValueTree& tree);

    /** The "Content" of the first child whose "FileName" equals the name
        (case-sensitive) after every "{DEVICE}" is replaced by the device's
        name; empty when there is none. */
    juce::String getExternalScriptContent (const juce::String& fileName) const;

    /** The registered file of that name, registered now when there is none. */
    ExternalScriptFile::Ptr getExternalScriptFile (const juce::String& fileName);

    int getNumExternalScriptFiles() const noexcept { return externalScriptFiles.size(); }

private:
    juce::ValueTree externalScriptTree;
    juce::ReferenceCountedArray<ExternalScriptFile> externalScriptFiles;

    JUCE_DECLARE_NON_COPYABLE (GlobalScriptCompileBroadcaster)
};

} // namespace orva

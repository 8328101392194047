/*
 * Supplies external scripts in two forms: as text looked up in a value tree, and as file objects
 * created on first request and then shared by name. It also owns the script undo manager and holds
 * the library loader and the current look-and-feel until they are replaced or the destructor drops
 * them.
 */
#include "ov_core/main_controller/GlobalScriptCompileBroadcaster.h"

namespace orva
{

int getDeviceType() noexcept
{
    return 0;
}

juce::String getDeviceTypeName (int deviceType)
{
    switch (deviceType)
    {
        case 0:  return "Desktop";
        case 1:  return "iPad";
        case 2:  return "iPadAUv3";
        case 3:  return "iPhone";
        case 4:  return "iPhoneAUv3";
        default: return {};
    }
}

GlobalScriptCompileBroadcaster::GlobalScriptCompileBroadcaster (juce::DynamicObject::Ptr dspLibraryLoader)
    : scriptUndoManager (std::make_unique<juce::UndoManager>()),
      libraryLoader (std::move (dspLibraryLoader))
{
}

GlobalScriptCompileBroadcaster::~GlobalScriptCompileBroadcaster()
{
    libraryLoader = nullptr;
    scriptUndoManager = nullptr;
    externalScriptFiles.clear();
    firstScriptList.clear();
    secondScriptList.clear();
    externalScriptTree = {};
    currentScriptLookAndFeel = nullptr;
}

void GlobalScriptCompileBroadcaster::setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* newLookAndFeel)
{
    if (newLookAndFeel == currentScriptLookAndFeel.get())
        return;

    currentScriptLookAndFeel = newLookAndFeel;
}

void GlobalScriptCompileBroadcaster::setExternalScriptData (const juce::ValueTree& tree)
{
    // Copies of a juce::ValueTree share their data, so later edits to the caller's tree are
    // visible here too.
    externalScriptTree = tree;
}

juce::String GlobalScriptCompileBroadcaster::getExternalScriptContent (const juce::String& fileName) const
{
    // With device type 0, "Main{DEVICE}.js" is looked up as "MainDesktop.js". A name without the
    // placeholder is used unchanged.
    const auto name = fileName.replace ("{DEVICE}", getDeviceTypeName (getDeviceType()));

    for (const auto& child : externalScriptTree)
        if (child.getProperty ("FileName").toString() == name)
            return child.getProperty ("Content").toString();

    // An unknown name gives the same empty string as a script without content.
    return {};
}

ExternalScriptFile::Ptr GlobalScriptCompileBroadcaster::getExternalScriptFile (const juce::String& fileName)
{
    for (auto* f : externalScriptFiles)
        if (f->getFileName() == fileName)
            return f;

    ExternalScriptFile::Ptr f (new ExternalScriptFile (fileName));
    externalScriptFiles.add (f);
    return f;
}

void GlobalScriptCompileBroadcaster::clearExternalScriptFiles()
{
    // Holders of a Ptr keep their old object alive; the next request for that name creates a
    // separate one.
    externalScriptFiles.clear();
}

} // namespace orva

/*
 * Holds what the scripting side shares across an engine: the script look-and-feel, embedded script
 * texts, the registry of script files, compile listeners and compiler settings. The look-and-feel
 * and the settings each have a spin lock of their own, held just for a copy or a swap. The
 * registry, the embedded texts and the listener list have no lock, so their callers must keep to
 * the threads the class names.
 */
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"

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
    compilerSettings.set ("CompileTimeout", 5.0);
    compilerSettings.set ("EnableCallstack", false);
    compilerSettings.set ("CodeFontSize", 17.0);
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
    // Takes a reference before the lock, so the swap below only exchanges pointers while other
    // threads spin.
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> other (newLookAndFeel);

    {
        const juce::SpinLock::ScopedLockType sl (lookAndFeelLock);

        if (other == currentScriptLookAndFeel)
            return;

        std::swap (currentScriptLookAndFeel, other);
    }

    // `other` (the previous one) is released after the lock is left
}

juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> GlobalScriptCompileBroadcaster::getCurrentScriptLookAndFeel() const
{
    const juce::SpinLock::ScopedLockType sl (lookAndFeelLock);
    return currentScriptLookAndFeel;
}

bool GlobalScriptCompileBroadcaster::tryGetCurrentScriptLookAndFeel (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>& result) const noexcept
{
    const juce::SpinLock::ScopedTryLockType sl (lookAndFeelLock);

    if (! sl.isLocked())
        return false;

    result = currentScriptLookAndFeel;
    return true;
}

void GlobalScriptCompileBroadcaster::setExternalScriptData (const juce::ValueTree& tree)
{
    externalScriptTree = tree;
}

juce::String GlobalScriptCompileBroadcaster::getExternalScriptContent (const juce::String& fileName) const
{
    // With device type 0, "{DEVICE}Main.js" is looked up as "DesktopMain.js".
    const auto name = fileName.replace ("{DEVICE}", getDeviceTypeName (getDeviceType()));

    for (const auto& child : externalScriptTree)
        if (child.getProperty ("FileName").toString() == name)
            return child.getProperty ("Content").toString();

    return {};
}

// Compares names exactly, so two spellings of one path give two entries. The registry and the
// callers share ownership of the returned file.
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
    externalScriptFiles.clear();
}

void GlobalScriptCompileBroadcaster::addScriptCompileListener (GlobalScriptCompileListener* l)
{
    // A listener added twice is still told once per compilation.
    compileListeners.addIfNotAlreadyThere (l);
}

void GlobalScriptCompileBroadcaster::removeScriptCompileListener (GlobalScriptCompileListener* l)
{
    compileListeners.removeAllInstancesOf (l);
}

void GlobalScriptCompileBroadcaster::sendScriptCompileMessage (Processor* compiledProcessor)
{
    if (! compileMessagesEnabled)
        return;

    // Drops the entries whose listener has been deleted, as their weak references now read null.
    compileListeners.removeAllInstancesOf (nullptr);

    // A listener may remove itself while it is told.
    const auto listeners = compileListeners;

    // The copied list holds weak references too, so a listener deleted by an earlier callback
    // reads null here and is skipped.
    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->scriptWasCompiled (compiledProcessor);
}

juce::var GlobalScriptCompileBroadcaster::getCompilerSetting (const juce::Identifier& id) const
{
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    // Returns a copy made under the lock; an id that was never set gives a void var.
    return compilerSettings[id];
}

void GlobalScriptCompileBroadcaster::setCompilerSetting (const juce::Identifier& id, const juce::var& value)
{
    // Declared outside the lock's scope so that the replaced value, a string or object perhaps, is
    // released after the spin lock is left.
    juce::var old;

    {
        const juce::SpinLock::ScopedLockType sl (settingsLock);
        old = compilerSettings[id];
        compilerSettings.set (id, value);
    }
}

} // namespace orva

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>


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

    /** The outcome of the last compilation that included the file: empty, or
        the error that occurred in it. Set on the message thread. */
    void setResult (const juce::String& newResult) { result = newResult; }
    const juce::String& getResult() const noexcept { return result; }

private:
    const juce::String fileName;
    juce::String result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalScriptFile)
};

class Processor;

/** Told on the message thread after every compilation of a script processor. */
class GlobalScriptCompileListener
{
public:
    virtual ~GlobalScriptCompileListener() { masterReference.clear(); }
    virtual void scriptWasCompiled (Processor* compiledProcessor) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalScriptCompileListener)
};

/** The engine-wide objects that the scripting side shares: the current
    script look-and-feel, the undo manager of script edits, the embedded script
    texts, the registry of shared script files and a loader of DSP libraries.
    The main controller is built on it.

    The lookups and the registry run on the thread that compiles scripts (the
    sample-loading thread while a preset loads, which also empties the
    registry); the registry isn't locked, so registrations must not happen on
    two threads at once.
*/
class GlobalScriptCompileBroadcaster
{
public:
    /** Takes the loader of DSP libraries that the scripting library made. */
    explicit GlobalScriptCompileBroadcaster (juce::DynamicObject::Ptr dspLibraryLoader = nullptr);

    /** Releases the loader, the undo manager, the script files, the two
        script lists, the embedded scripts and last the look-and-feel. */
    virtual ~GlobalScriptCompileBroadcaster();

    /** Makes the object the current script look-and-feel (null for none);
        nothing happens when it already is. The previous one is released.
        Message thread, the thread that compiles scripts, or the
        sample-loading thread while a preset is cleared. */
    virtual void setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* newLookAndFeel);

    /** The current script look-and-feel, kept alive while the caller holds
        it. Any thread. */
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> getCurrentScriptLookAndFeel() const;

    /** The same without waiting (the audio thread): false, and `result`
        left as it is, while another thread replaces it. */
    bool tryGetCurrentScriptLookAndFeel (juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject>& result) const noexcept;

    /** The undo manager of script edits. */
    juce::UndoManager* getScriptUndoManager() noexcept { return scriptUndoManager.get(); }

    /** The loader of DSP libraries made without a script processor (made by
        the scripting library; null without one). */
    juce::DynamicObject* getLibraryLoader() const noexcept { return libraryLoader.get(); }

    /** A setting of the scripting side; 256 until it is set. */
    int getScriptSetting() const noexcept { return scriptSetting; }
    void setScriptSetting (int newValue) noexcept { scriptSetting = newValue; }

    /** Two lists the scripting side keeps here; empty at first. */
    juce::Array<juce::var>& getFirstScriptList() noexcept { return firstScriptList; }
    juce::Array<juce::var>& getSecondScriptList() noexcept { return secondScriptList; }

    /** Keeps the tree (shared, not copied): children with "FileName" and "Content". */
    void setExternalScriptData (const juce::ValueTree& tree);

    /** The "Content" of the first child whose "FileName" equals the name
        (case-sensitive) after every "{DEVICE}" is replaced by the device's
        name; empty when there is none. */
    juce::String getExternalScriptContent (const juce::String& fileName) const;

    /** The registered file of that name, registered now when there is none. */
    ExternalScriptFile::Ptr getExternalScriptFile (const juce::String& fileName);

    int getNumExternalScriptFiles() const noexcept { return externalScriptFiles.size(); }

    /** Empties the registry; files still in use elsewhere stay alive there. */
    void clearExternalScriptFiles();

    //==============================================================================
    /** Listeners are held weakly. Message thread. */
    void addScriptCompileListener (GlobalScriptCompileListener* l);
    void removeScriptCompileListener (GlobalScriptCompileListener* l);

    /** While enabled (the default), tells every live compile listener that the
        processor was compiled. Message thread. */
    void sendScriptCompileMessage (Processor* compiledProcessor);
    void setEnableCompileAllScriptsMessage (bool shouldBeEnabled) noexcept { compileMessagesEnabled = shouldBeEnabled; }

    //==============================================================================
    /** The compiler settings scripts are built with: "CompileTimeout" (seconds,
        5.0), "EnableCallstack" (false) and "CodeFontSize" (17.0). Any thread
        but the audio thread. */
    juce::var getCompilerSetting (const juce::Identifier& id) const;
    void setCompilerSetting (const juce::Identifier& id, const juce::var& value);

private:
    // Written on the threads above and read on any: swapped under the lock.
    mutable juce::SpinLock lookAndFeelLock;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> currentScriptLookAndFeel;
    std::unique_ptr<juce::UndoManager> scriptUndoManager;
    int scriptSetting = 256;
    juce::ValueTree externalScriptTree;
    juce::DynamicObject::Ptr libraryLoader;
    juce::ReferenceCountedArray<ExternalScriptFile> externalScriptFiles;
    juce::Array<juce::var> firstScriptList;
    juce::Array<juce::var> secondScriptList;
    juce::Array<juce::WeakReference<GlobalScriptCompileListener>> compileListeners;
    bool compileMessagesEnabled = true;
    mutable juce::SpinLock settingsLock;
    juce::NamedValueSet compilerSettings;

    JUCE_DECLARE_NON_COPYABLE (GlobalScriptCompileBroadcaster)
};

} // namespace orva

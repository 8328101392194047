#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva {

class MainController;
class AudioProcessorDriver;

/** The settings the user keeps between runs: a catalogue of every setting
    (default, choices, check, label, help text) and a store of the three
    categories this program keeps, "OtherSettings", "AudioSettings" and
    "MidiSettings". */
namespace OrvaSettings {

namespace Ids {
// Categories
inline const juce::Identifier ProjectSettings { "ProjectSettings" };
inline const juce::Identifier UserSettings { "UserSettings" };
inline const juce::Identifier CompilerSettings { "CompilerSettings" };
inline const juce::Identifier ScriptingSettings { "ScriptingSettings" };
inline const juce::Identifier OtherSettings { "OtherSettings" };
inline const juce::Identifier DocSettings { "DocSettings" };
inline const juce::Identifier AudioSettings { "AudioSettings" };
inline const juce::Identifier MidiSettings { "MidiSettings" };
inline const juce::Identifier GeneralSettings { "GeneralSettings" };

// ProjectSettings
inline const juce::Identifier Name { "Name" };
inline const juce::Identifier Version { "Version" };
inline const juce::Identifier Description { "Description" };
inline const juce::Identifier BundleIdentifier { "BundleIdentifier" };
inline const juce::Identifier PluginCode { "PluginCode" };
inline const juce::Identifier EmbedAudioFiles { "EmbedAudioFiles" };
inline const juce::Identifier EmbedImageFiles { "EmbedImageFiles" };
inline const juce::Identifier SupportFullDynamicsZORC { "SupportFullDynamicsZORC" };
inline const juce::Identifier AdditionalDspLibraries { "AdditionalDspLibraries" };
inline const juce::Identifier OSXStaticLibs { "OSXStaticLibs" };
inline const juce::Identifier WindowsStaticLibFolder { "WindowsStaticLibFolder" };
inline const juce::Identifier ExtraDefinitionsWindows { "ExtraDefinitionsWindows" };
inline const juce::Identifier ExtraDefinitionsOSX { "ExtraDefinitionsOSX" };
inline const juce::Identifier ExtraDefinitionsIOS { "ExtraDefinitionsIOS" };
inline const juce::Identifier ExtraDefinitionsLinux { "ExtraDefinitionsLinux" };
inline const juce::Identifier AppGroupID { "AppGroupID" };
inline const juce::Identifier RedirectSampleFolder { "RedirectSampleFolder" };
inline const juce::Identifier AAXCategoryFX { "AAXCategoryFX" };
inline const juce::Identifier SupportMonoFX { "SupportMonoFX" };
inline const juce::Identifier EnableMidiInputFX { "EnableMidiInputFX" };
inline const juce::Identifier VST3Support { "VST3Support" };
inline const juce::Identifier UseRawFrontend { "UseRawFrontend" };
inline const juce::Identifier ExpansionType { "ExpansionType" };
inline const juce::Identifier LinkExpansionsToProject { "LinkExpansionsToProject" };

// UserSettings
inline const juce::Identifier Company { "Company" };
inline const juce::Identifier CompanyCode { "CompanyCode" };
inline const juce::Identifier CompanyURL { "CompanyURL" };
inline const juce::Identifier CompanyCopyright { "CompanyCopyright" };
inline const juce::Identifier TeamDevelopmentID { "TeamDevelopmentID" };

// CompilerSettings
inline const juce::Identifier OrvaPath { "OrvaPath" };
inline const juce::Identifier VisualStudioVersion { "VisualStudioVersion" };
inline const juce::Identifier UseIPP { "UseIPP" };
inline const juce::Identifier LegacyCPUSupport { "LegacyCPUSupport" };
inline const juce::Identifier RebuildPoolFiles { "RebuildPoolFiles" };
inline const juce::Identifier Support32BitMacOS { "Support32BitMacOS" };
inline const juce::Identifier CustomNodePath { "CustomNodePath" };

// ScriptingSettings
inline const juce::Identifier EnableCallstack { "EnableCallstack" };
inline const juce::Identifier GlobalScriptPath { "GlobalScriptPath" };
inline const juce::Identifier CompileTimeout { "CompileTimeout" };
inline const juce::Identifier CodeFontSize { "CodeFontSize" };
inline const juce::Identifier EnableDebugMode { "EnableDebugMode" };

// OtherSettings
inline const juce::Identifier GlobalSamplePath { "GlobalSamplePath" };
inline const juce::Identifier EnableAutosave { "EnableAutosave" };
inline const juce::Identifier AutosaveInterval { "AutosaveInterval" };
inline const juce::Identifier AudioThreadGuardEnabled { "AudioThreadGuardEnabled" };
inline const juce::Identifier OnlineCheckEndpoints { "OnlineCheckEndpoints" };

// DocSettings
inline const juce::Identifier DocRepository { "DocRepository" };
inline const juce::Identifier RefreshOnStartup { "RefreshOnStartup" };

// AudioSettings and MidiSettings
inline const juce::Identifier Driver { "Driver" };
inline const juce::Identifier Device { "Device" };
inline const juce::Identifier Output { "Output" };
inline const juce::Identifier Samplerate { "Samplerate" };
inline const juce::Identifier BufferSize { "BufferSize" };
inline const juce::Identifier MidiInput { "MidiInput" };
inline const juce::Identifier MidiChannels { "MidiChannels" };
} // namespace Ids

//==============================================================================
// The catalogue

/** The categories the store holds: OtherSettings, AudioSettings, MidiSettings. */
juce::Array<juce::Identifier> getCategoryIds();

/** A category's settings in catalogue order; empty for the two device categories. */
juce::Array<juce::Identifier> getSettingIds (const juce::Identifier& categoryId);
juce::Array<juce::Identifier> getAudioSettingIds();
juce::Array<juce::Identifier> getMidiSettingIds();

bool isFolderSetting (const juce::Identifier& id);
bool isToggleListSetting (const juce::Identifier& id);

/** The choices are "Yes" and "No". */
bool isYesNoSetting (const juce::Identifier& id);

/** A blank before each uppercase letter that follows a non-uppercase one. */
juce::String getDisplayName (const juce::Identifier& id);

/** The addresses of an endpoint list setting: separated by blanks, commas
    or line breaks. */
juce::StringArray splitEndpoints (const juce::String& text);

/** "### " + label, then the paragraphs; empty for a setting without help. */
juce::String getHelpText (const juce::Identifier& id);

//==============================================================================
// Device lists

juce::StringArray getMidiChannelNames();
juce::StringArray getOutputChannelPairNames (juce::AudioIODevice* device);
juce::String getChannelPairName (const juce::String& name1, const juce::String& name2);
juce::String getActiveOutputPairName (juce::AudioIODevice* device);
juce::Array<double> getUsableSampleRates (juce::AudioIODevice* device);
juce::Array<int> getUsableBufferSizes (juce::AudioIODevice* device);

//==============================================================================
// Files

/** A category as its file stores it: an element named after the category,
    one element per setting with its "value" as text; ProjectSettings leaves
    out RedirectSampleFolder. Null for an invalid tree. */
std::unique_ptr<juce::XmlElement> createCategoryXml (const juce::ValueTree& categoryTree);

/** Appends a child of type id whose "value" is value. */
void addValueChild (juce::ValueTree& parent, const juce::Identifier& id, const juce::var& value);

//==============================================================================
/** The settings store. Built with the frontend processor, after its main
    controller; its owner deletes it before the controller goes. Message
    thread; other code reads single settings with getSetting().
*/
class Data : public SafeChangeBroadcaster
{
public:
    /** mc may be null (only the catalogue and the files then). Loads every
        category from its file. A file that held something that can't be used
        is kept beside itself as "<name>.bak" and written again at once as it
        is used now (the device state once the device is open:
        rewriteRefusedDeviceSettings()); what was refused is logged and told
        by showLoadNotice(). Without a device (the plug-in) the device file is
        not read. */
    explicit Data (MainController* mc);
    ~Data() override;

    /** The stored value ("Yes" and "No" read as booleans), else the default. */
    juce::var getSetting (const juce::Identifier& id) const;
    juce::var getDefaultValue (const juce::Identifier& id) const;
    juce::StringArray getOptions (const juce::Identifier& id) const;

    /** Empty when value is acceptable for id, else why not. */
    juce::String validateInput (const juce::Identifier& id, const juce::var& value) const;

    void addMissingSetting (juce::ValueTree& categoryTree, const juce::Identifier& id) const;
    void addMissingSettings (juce::ValueTree& categoryTree, const juce::Identifier& categoryId) const;

    /** Completes the device categories from the live device; with force
        replaces their stored values by the live ones. */
    void refreshAudioSettings (bool force);

    void loadCategoryFromFile (const juce::Identifier& categoryId);
    void reloadAllCategories();

    /** "DeviceSettings.xml" for the device categories, "OtherSettings.xml",
        "GeneralSettings.xml"; an empty file for any other id. */
    static juce::File getSettingsFile (const juce::Identifier& categoryId);

    /** Whether saveCategory() writes the category's file: the device state and
        the general settings are written by their owners, and most categories
        have no file. */
    static bool hasOwnFile (const juce::Identifier& categoryId);

    /** Writes a category to its file, whole or not at all; the failure names
        the file and why. Fails at once for a category without its own file. */
    juce::Result saveCategory (const juce::Identifier& categoryId);

    /** Records what a settings file held that can't be used (one line each,
        named after the file) and keeps the file as "<name>.bak", once a run.
        The general settings' owner reports its file here too. True when the
        file is kept (it may be written anew), false when it couldn't be. */
    bool keepRefusedFile (const juce::File& file, const juce::StringArray& problems);

    /** After the program's device opened at start-up: a refused
        "DeviceSettings.xml" is written again with the state the device opened
        at, or removed when it opened on defaults (which keep no state). */
    void rewriteRefusedDeviceSettings();

    /** The notice of what the files held that couldn't be used; empty when all was. */
    juce::String getLoadNotice() const;

    /** Shows the notice once, in a box ("Settings not loaded"), when there is
        one. The editor calls it once it is on the screen. A plug-in's store
        also tells what other stores of the process found and couldn't tell
        (a host may make an instance without an editor first, whose start
        wrote the files anew). Message thread. */
    void showLoadNotice();

    /** Applies a setting the store now holds to the engine: the device, the
        MIDI inputs and channel, the auto saver, the engine's flags. What the
        device refuses is shown (the framework's text) and the device rows are
        refreshed from what is open. */
    void onSettingChanged (const juce::Identifier& id, const juce::var& newValue);

    juce::AudioDeviceManager* getDeviceManager() const;
    MainController* getMainController() const noexcept { return mc; }
    AudioProcessorDriver* getDriver() const;
    juce::ValueTree getSettingsTree() const { return settingsTree; }

    /** What the files held that couldn't be used, one line each (reported once). */
    const juce::StringArray& getLoadProblems() const noexcept { return loadProblems; }

    /** The converted category of a file; an invalid tree when the file is
        missing. Lines about what couldn't be used go to problems. */
    juce::ValueTree readCategoryFile (const juce::File& file, const juce::Identifier& categoryId, juce::StringArray& problems) const;

    /** The same for the bytes of such a file. */
    juce::ValueTree readCategoryData (const void* data, size_t numBytes, const juce::Identifier& categoryId,
                                      juce::StringArray& problems) const;

    /** A device state element as a category tree ("DEVICESETUP" for the two
        device categories, the category format otherwise). */
    juce::ValueTree convertDeviceState (const juce::XmlElement& xml, const juce::Identifier& categoryId,
                                        juce::StringArray& problems) const;

private:
    juce::ValueTree convertCategoryXml (const juce::XmlElement& xml, const juce::Identifier& categoryId,
                                        juce::StringArray& problems) const;
    juce::var sanitiseStoredValue (const juce::Identifier& id, const juce::String& text, juce::StringArray& problems) const;
    void deviceChanged();
    void addLoadProblem (const juce::String& line);
    bool carriesNotice() const;
    static juce::String makeLoadNotice (const juce::StringArray& problems, const juce::StringArray& kept);

    /** The plug-in stores' notices no editor has shown yet. */
    struct PendingNotice
    {
        juce::CriticalSection lock;
        juce::StringArray problems, keptFiles;
    };

    static PendingNotice& getPendingNotice();
    void showDeviceError (const juce::String& error);

    MainController* mc;
    juce::ValueTree settingsTree { "SettingRoot" };
    juce::StringArray loadProblems;
    juce::StringArray backedUp;   // file names already kept as .bak this run
    juce::StringArray keptFiles;  // those whose .bak was written
    bool deviceSettingsRewritten = false;
    bool noticeShown = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Data)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Data)
};

} // namespace OrvaSettings
} // namespace orva

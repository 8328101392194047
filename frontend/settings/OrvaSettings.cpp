/*
 * Keeps the settings as a value tree of categories, in which each child holds one setting in its
 * "value" property, and supplies the names, options, defaults and help texts around it.
 * Construction reads the categories from XML files within limits of size and depth and checks each
 * value. What can't be used is collected as a problem, the old file is kept as a backup before a
 * new one is written, and a notice is composed for the user. onSettingChanged() then applies
 * single changes to the engine or the audio device, partly by reading the tree, so the tree has to
 * be up to date first.
 */
#include "frontend/settings/OrvaSettings.h"

#include <cmath>
#include <map>

#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "frontend/AudioProcessorDriver.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/RegexHelpers.h"
#include "engine/core/services/SharedHelpers.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/scripting/GlobalServer.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/WebConnection.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/script_processors/JavascriptProcessor.h"

namespace orva::OrvaSettings {

using namespace Ids;

namespace {

using IdList = juce::Array<juce::Identifier>;

// What a settings file may hold.
constexpr size_t maxFileBytes = 1024 * 1024;
// A refused file up to this size is copied to its backup, and a larger one is moved so that it
// never has to fit in memory. It lies above maxFileBytes, so a file of 2 MB is refused as settings
// and still copied.
constexpr juce::int64 maxBackupBytes = 64 * 1024 * 1024;
constexpr int maxFileDepth = 16;
constexpr int maxTextLength = 4096;
// Limits both the number of MIDI inputs read from a file and the bit positions used in the input
// mask, which run from 0 to 63.
constexpr int maxMidiInputs = 64;
// These are only bounds for a plausible stored value: a rate inside them may still be one that the
// device doesn't offer.
constexpr double minSampleRate = 8000.0, maxSampleRate = 768000.0;
constexpr int minBufferSize = 16, maxBufferSize = 8192;

const juce::StringArray& yesNo()
{
    static const juce::StringArray options { "Yes", "No" };
    return options;
}

const juce::StringArray& aaxCategories()
{
    static const juce::StringArray options { "AAX_ePlugInCategory_EQ", "AAX_ePlugInCategory_Dynamics",
                                             "AAX_ePlugInCategory_PitchShift", "AAX_ePlugInCategory_Reverb",
                                             "AAX_ePlugInCategory_Delay", "AAX_ePlugInCategory_Modulation",
                                             "AAX_ePlugInCategory_Harmonic", "AAX_ePlugInCategory_NoiseReduction",
                                             "AAX_ePlugInCategory_Dither", "AAX_ePlugInCategory_SoundField",
                                             "AAX_EPlugInCategory_Effect" };
    return options;
}

// Membership in this list decides which options a setting offers, how its stored text is
// normalised and what its default is: "No", unless getDefaultValue() names the id before its
// general test. EnableDebugMode is the exception, as its default follows the logger.
const IdList& yesNoIds()
{
    static const IdList ids { EmbedAudioFiles, EmbedImageFiles, UseIPP, LegacyCPUSupport, EnableCallstack,
                              EnableAutosave, EnableDebugMode, AudioThreadGuardEnabled, RebuildPoolFiles,
                              Support32BitMacOS, SupportMonoFX, EnableMidiInputFX, VST3Support, UseRawFrontend,
                              LinkExpansionsToProject, SupportFullDynamicsZORC, RefreshOnStartup };
    return ids;
}

// Accepts digits, with at most one point when fractions are allowed. The first and last position
// of a point are compared: "1.5" gives 1 and 1, "1.2.3" gives 1 and 3 and is refused, and a text
// without a point gives -1 twice. Signs and exponents are refused, so "1e3" fails. The size of the
// number isn't looked at, which leaves the range to the caller.
bool isNumberText (const juce::String& text, bool allowFraction)
{
    const auto t = text.trim();
    return t.isNotEmpty() && t.containsOnly (allowFraction ? "0123456789." : "0123456789")
        && t.indexOfChar ('.') == t.lastIndexOfChar ('.');
}

juce::String yesNoText (bool b) { return b ? "Yes" : "No"; }

/** The settings the help texts describe; paragraphs separated by "\n\n". */
juce::String getParagraphs (const juce::Identifier& id)
{
    // The map is built once, on the first call, and searched by the identifier's text, so a key
    // that differs from it by one letter leaves the setting without help.
    static const std::map<juce::String, juce::String> texts {
        { "Name", "The name of the product. It may hold letters, digits, blanks, `_` and `-`." },
        { "Version", "The version of the product as a semantic version number:\n```\n1.0.0\n```" },
        { "BundleIdentifier", "The bundle identifier of the product:\n```\ncom.myCompany.product\n```" },
        { "PluginCode", "A four-character code of the plug-in, one uppercase letter followed by three lowercase letters." },
        { "EmbedAudioFiles", "Whether audio files are stored in the plug-in." },
        { "EmbedImageFiles", "Whether images are stored in the plug-in." },
        { "SupportFullDynamicsZORC", "Whether the sample monoliths keep their full dynamic range." },
        { "AdditionalDspLibraries", "Further DSP libraries, separated by commas." },
        { "OSXStaticLibs", "Static libraries linked into the macOS build." },
        { "WindowsStaticLibFolder", "The folder of static libraries of the Windows build." },
        { "ExtraDefinitionsWindows", "Preprocessor definitions of the Windows build, one a line:\n```\nMY_FLAG=1\n```" },
        { "ExtraDefinitionsOSX", "Preprocessor definitions of the macOS build, one a line." },
        { "ExtraDefinitionsIOS", "Preprocessor definitions of the iOS build, one a line." },
        { "ExtraDefinitionsLinux", "Preprocessor definitions of the Linux build, one a line." },
        { "AppGroupID", "The app group of the iOS build:\n```\ngroup.myCompany.product\n```" },
        { "RedirectSampleFolder", "A folder the project's samples are read from instead of its own." },
        { "AAXCategoryFX", "The category of the effect plug-in." },
        { "SupportMonoFX", "Whether the effect plug-in also runs on mono tracks." },
        { "EnableMidiInputFX", "Whether the effect plug-in receives MIDI." },
        { "VST3Support", "Whether a VST3 plug-in is built." },
        { "UseRawFrontend", "Whether the product's interface is written in C++." },
        { "ExpansionType", "How expansions are handled: `Disabled`, `FilesOnly` or `Custom`." },
        { "LinkExpansionsToProject", "Whether the expansion folder of the product points at the project's expansions." },
        { "Company", "The company name. It may hold letters, digits, blanks, `_` and `-`." },
        { "CompanyCode", "A four-character code of the company, one uppercase letter followed by three lowercase letters." },
        { "TeamDevelopmentID", "The team id used to sign the macOS build." },
        { "OrvaPath", "The folder of the engine's source code." },
        { "VisualStudioVersion", "The compiler of the Windows build." },
        { "UseIPP", "Whether the performance library is used for the FFT." },
        { "LegacyCPUSupport", "Whether the build runs on processors without AVX." },
        { "RebuildPoolFiles", "Whether the pool files are written anew for each export." },
        { "Support32BitMacOS", "Whether a 32-bit macOS build is made." },
        { "CustomNodePath", "The folder of the project's own DSP nodes." },
        { "EnableCallstack", "Whether script errors show the call stack." },
        { "GlobalScriptPath", "The folder of scripts shared by all projects." },
        { "CompileTimeout", "How many seconds a script may compile before it is stopped (at least 2)." },
        { "CodeFontSize", "The font size of the code editor." },
        { "EnableDebugMode", "Whether the debug logger records what the engine does." },
        { "GlobalSamplePath", "If you want to redirect all sample locations to a global sample path (eg. on a dedicated hard drive or the Dropbox folder), you can set it here.\n\nThen you can just put a redirection file using the `{GLOBAL_SAMPLE_FOLDER}` wildcard into each sample folder that you want to redirect" },
        { "EnableAutosave", "The autosave function will store up to 5 archive files called `AutosaveXXX.oip` in the archive folder of the project.\n\nIn a rare and almost never occuring event of a crash, this might be your saviour..." },
        { "AutosaveInterval", "The interval for the autosaver in minutes. This must be a number between `1` and `30`." },
        { "AudioThreadGuardEnabled", "Watches for illegal calls in the audio thread. Use this during script development to catch allocations etc." },
        { "OnlineCheckEndpoints", "The web addresses the interface script may open to check whether this computer is online, separated by blanks or commas:\n```\nhttps://example.com/ping\n```\n\nWhen none is set, the check connects nowhere and answers that the computer is offline." },
        { "DocRepository", "The folder of the local copy of the documentation." },
        { "RefreshOnStartup", "Whether the documentation is refreshed at start-up." },
        { "Driver", "The driver type. On Windows you should choose ASIO (on macOS it's CoreAudio by default)" },
        { "Device", "The sound card that is used to output the sound" },
        { "Output", "The output channel if your audio interface has multple outputs" },
        { "Samplerate", "The samplerate that Orva uses for rendering the audio. Make sure that this matches the sample rate on your audio interface, or you will get artifacts." },
        { "BufferSize", "The buffer size in samples that will be used to render the audio. The best numbers are power-of two numbers, which should be preffered if possible." },
        { "MidiInput", "The MIDI input device list. It should get updated automatically if you connect a new MIDI device - if not try restarting Orva" },
        { "MidiChannels", "A list of all MIDI channels that should be processed. By default all channels are processed, but you might want to filter out some channels depending on your setup." },
    };

    const auto it = texts.find (id.toString());
    return it != texts.end() ? it->second : juce::String();
}

} // namespace

//==============================================================================
IdList getCategoryIds() { return { OtherSettings, AudioSettings, MidiSettings }; }

// The order given here is also the order in which missing settings are added to a category.
// AudioSettings and MidiSettings aren't among the cases and give an empty list, so
// addMissingSettings() adds nothing to them; refreshAudioSettings() fills their rows from the
// device.
IdList getSettingIds (const juce::Identifier& c)
{
    if (c == ProjectSettings)
        return { Name, Version, Description, BundleIdentifier, PluginCode, EmbedAudioFiles, EmbedImageFiles,
                 SupportFullDynamicsZORC, AdditionalDspLibraries, OSXStaticLibs, WindowsStaticLibFolder,
                 ExtraDefinitionsWindows, ExtraDefinitionsOSX, ExtraDefinitionsIOS, ExtraDefinitionsLinux, AppGroupID,
                 RedirectSampleFolder, AAXCategoryFX, SupportMonoFX, EnableMidiInputFX, VST3Support, UseRawFrontend,
                 ExpansionType, LinkExpansionsToProject };
    if (c == UserSettings)
        return { Company, CompanyCode, CompanyURL, CompanyCopyright, TeamDevelopmentID };
    if (c == CompilerSettings)
        return { OrvaPath, VisualStudioVersion, UseIPP, LegacyCPUSupport, RebuildPoolFiles, Support32BitMacOS, CustomNodePath };
    if (c == ScriptingSettings)
        return { EnableCallstack, GlobalScriptPath, CompileTimeout, CodeFontSize, EnableDebugMode };
    if (c == OtherSettings)
        return { GlobalSamplePath, EnableAutosave, AutosaveInterval, AudioThreadGuardEnabled, OnlineCheckEndpoints };
    if (c == DocSettings)
        return { DocRepository, RefreshOnStartup };

    return {};
}

// Breaks the text at blanks, commas, tabs and line ends. Neighbouring separators leave empty
// tokens, as in "a, b", which gives "a", an empty token and "b". These are removed, so a text of
// nothing but separators gives an empty list.
juce::StringArray splitEndpoints (const juce::String& text)
{
    auto list = juce::StringArray::fromTokens (text, " ,\t\r\n", "");
    list.removeEmptyStrings();
    return list;
}

IdList getAudioSettingIds() { return { Driver, Device, Output, Samplerate, BufferSize }; }
IdList getMidiSettingIds() { return { MidiInput, MidiChannels }; }

// These settings hold an absolute path or nothing: sanitiseStoredValue() refuses a relative path
// for them.
bool isFolderSetting (const juce::Identifier& id)
{
    return id == OrvaPath || id == GlobalScriptPath || id == RedirectSampleFolder || id == CustomNodePath
        || id == GlobalSamplePath || id == DocRepository;
}

bool isToggleListSetting (const juce::Identifier& id) { return id == MidiInput; }

bool isYesNoSetting (const juce::Identifier& id) { return yesNoIds().contains (id); }

// Puts a blank before a capital that follows something other than a capital, so that runs of
// capitals stay together: "EnableAutosave" becomes "Enable Autosave", "UseIPP" becomes "Use IPP",
// and "VST3Support" becomes "VST3 Support" because a digit doesn't count as a capital. The first
// letter gets no blank, as the result is still empty then.
juce::String getDisplayName (const juce::Identifier& id)
{
    const auto text = id.toString();
    juce::String result;
    juce::juce_wchar previous = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (result.isNotEmpty() && juce::CharacterFunctions::isUpperCase (c) && ! juce::CharacterFunctions::isUpperCase (previous))
            result << ' ';

        result << juce::String::charToString (c);
        previous = c;
    }

    return result;
}

// Gives an empty text for a setting without an entry in getParagraphs(), rather than a heading
// with nothing below it.
juce::String getHelpText (const juce::Identifier& id)
{
    const auto paragraphs = getParagraphs (id);

    if (paragraphs.isEmpty())
        return {};

    juce::String s;
    s << "### " << getDisplayName (id) << "\n";

    for (const auto& p : juce::StringArray::fromTokens (paragraphs, "\n\n", {}))
        if (p.isNotEmpty())
            s << p << "\n";

    return s;
}

//==============================================================================
juce::StringArray getMidiChannelNames()
{
    // The position of a name is its bit number in the channel mask: "All channels" is bit 0 and
    // channel n is bit n. getDefaultValue() and onSettingChanged() convert between names and masks
    // by this position, so the order must stay as it is.
    juce::StringArray names { "All channels" };

    for (int i = 1; i <= 16; ++i)
        names.add ("Channel " + juce::String (i));

    return names;
}

juce::String getChannelPairName (const juce::String& name1, const juce::String& name2)
{
    int common = 0;

    while (common < name1.length() && common < name2.length() && name1[common] == name2[common])
        ++common;

    auto prefix = name1.substring (0, common);

    while (prefix.isNotEmpty() && ! juce::CharacterFunctions::isWhitespace (prefix.getLastCharacter()))
        prefix = prefix.dropLastCharacters (1);

    const auto second = prefix.isNotEmpty() ? name2.substring (prefix.length()) : name2;
    return name1.trim() + " + " + second.trim();
}

juce::StringArray getOutputChannelPairNames (juce::AudioIODevice* device)
{
    juce::StringArray pairs;

    if (device == nullptr)
        return pairs;

    const auto names = device->getOutputChannelNames();

    // Entry i holds the channels 2i and 2i + 1, and a last channel without a partner stands alone
    // under its own name. onSettingChanged() hands the index in this list to the driver as the
    // pair number, so no entry may be left out.
    for (int i = 0; i < names.size(); i += 2)
        pairs.add (i + 1 < names.size() ? getChannelPairName (names[i], names[i + 1]) : names[i]);

    return pairs;
}

juce::String getActiveOutputPairName (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return {};

    const int bit = device->getActiveOutputChannels().getHighestBit();
    const int index = (bit - 1) / 2;   // rounded toward zero: -1 and 0 both give 0
    const auto pairs = getOutputChannelPairNames (device);

    // The bit has to be tested as well as the index: with no active channel the bit is -1 and the
    // index 0, which would name the first pair although nothing is on. With the channels 2 and 3
    // active, counted from zero, the bit is 3 and the index 1.
    return bit >= 0 && juce::isPositiveAndBelow (index, pairs.size()) ? pairs[index] : juce::String();
}

juce::Array<double> getUsableSampleRates (juce::AudioIODevice* device)
{
    juce::Array<double> rates;

    if (device == nullptr)
        return rates;

    const auto available = device->getAvailableSampleRates();

    // Only the common rates that the device reports are offered, in rising order. A device that
    // has none of them gives an empty list.
    for (double r : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        if (available.contains (r))
            rates.add (r);

    return rates;
}

juce::Array<int> getUsableBufferSizes (juce::AudioIODevice* device)
{
    juce::Array<int> sizes;

    if (device == nullptr)
        return sizes;

    sizes = device->getAvailableBufferSizes();

    // A long list is cut to the powers of two from 64 to 1024, but only if at least three of them
    // are available; otherwise it stays whole. A device offering 32, 64, 96, 128, 160, 192, 224
    // and 256 has eight sizes, of which 64, 128 and 256 remain.
    if (sizes.size() > 7)
    {
        juce::Array<int> preferred;

        for (int s : { 64, 128, 256, 512, 1024 })
            if (sizes.contains (s))
                preferred.add (s);

        if (preferred.size() > 2)
            sizes = preferred;
    }

    // These two are added after the cut, so that the size in use and the device's default can be
    // chosen even if the cut dropped them. They are appended at the end, hence the sort.
    sizes.addIfNotAlreadyThere (device->getCurrentBufferSizeSamples());
    sizes.addIfNotAlreadyThere (device->getDefaultBufferSize());
    sizes.sort();
    return sizes;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> createCategoryXml (const juce::ValueTree& categoryTree)
{
    if (! categoryTree.isValid())
        return nullptr;

    // A ValueTree is a handle to shared data, so the redirection is removed from a deep copy.
    // Removing it from the given tree would take the setting away from the running program as
    // well.
    auto copy = categoryTree.createCopy();

    if (copy.hasType (ProjectSettings))
        copy.removeChild (copy.getChildWithName (RedirectSampleFolder), nullptr);

    return copy.createXml();
}

// The child is added through the handle and so appears in every other handle to the same parent.
// Nothing here looks for an existing child of that id: callers do so first, as getChildWithName()
// would only find the first of two.
void addValueChild (juce::ValueTree& parent, const juce::Identifier& id, const juce::var& value)
{
    juce::ValueTree child (id);
    child.setProperty ("value", value, nullptr);
    parent.addChild (child, -1, nullptr);
}

//==============================================================================
Data::Data (MainController* mainController)
    : SafeChangeBroadcaster ("Settings"), mc (mainController)
{
    // All categories exist, though empty, before the first file is read. Each load then removes
    // its category and appends the new one at the end, so the order of getCategoryIds() is
    // restored once the last of them is loaded.
    for (const auto& c : getCategoryIds())
        settingsTree.addChild (juce::ValueTree (c), -1, nullptr);

    for (const auto& c : getCategoryIds())
        loadCategoryFromFile (c);
}

Data::~Data()
{
    // Weak references to this object become null here, before its members are destroyed.
    masterReference.clear();
}

AudioProcessorDriver* Data::getDriver() const
{
    return dynamic_cast<AudioProcessorDriver*> (mc);
}

// Without a driver there is no manager, and the code below takes that as running as a plug-in: the
// device settings are then neither read from the file nor written to it.
juce::AudioDeviceManager* Data::getDeviceManager() const
{
    auto* d = getDriver();
    return d != nullptr ? d->getDeviceManager() : nullptr;
}

// The tree keeps "Yes" and "No" as text, while callers get true and false; defaults pass through
// the same conversion. The categories are searched in order and the first child of that id wins,
// whichever category holds it. A setting without a child gives its default, which is worked out
// anew for each call.
juce::var Data::getSetting (const juce::Identifier& id) const
{
    const auto asRead = [] (const juce::var& value) -> juce::var
    {
        if (value.isString() && value.toString() == "Yes")
            return true;
        if (value.isString() && value.toString() == "No")
            return false;

        return value;
    };

    for (const auto& category : settingsTree)
    {
        const auto child = category.getChildWithName (id);

        if (child.isValid())
            return asRead (child.getProperty ("value"));
    }

    return asRead (getDefaultValue (id));
}

// The order of the tests matters: the switches that start as "Yes" are answered first, then the
// remaining ones as "No", except EnableDebugMode, which goes on to the logger. For audio and MIDI
// rows the "default" is the live state of the driver or device, and refreshAudioSettings() depends
// on that to bring the rows up to date.
juce::var Data::getDefaultValue (const juce::Identifier& id) const
{
    if (id == Version) return "1.0.0";
    if (id == BundleIdentifier) return "com.myCompany.product";
    if (id == PluginCode || id == CompanyCode) return "Abcd";
    if (id == EmbedAudioFiles || id == EmbedImageFiles || id == UseIPP || id == RebuildPoolFiles
        || id == Support32BitMacOS || id == EnableAutosave || id == AudioThreadGuardEnabled || id == RefreshOnStartup)
        return "Yes";
    if (isYesNoSetting (id) && id != EnableDebugMode) return "No";
    if (id == AAXCategoryFX) return "AAX_ePlugInCategory_Modulation";
    if (id == ExpansionType) return "Disabled";
    if (id == Company) return "My Company";
    if (id == CompanyURL) return "https://www.example.com";
    if (id == CompanyCopyright) return "(c) My Company";
    if (id == VisualStudioVersion) return "Visual Studio 2017";
    if (id == CompileTimeout) return 5.0;
    if (id == CodeFontSize) return 17.0;
    if (id == GlobalSamplePath || id == DocRepository || id == OnlineCheckEndpoints) return juce::String();
    if (id == AutosaveInterval) return 5;

    if (id == GlobalScriptPath)
    {
        auto folder = FrontendHandler::getAppDataDirectory().getChildFile ("scripts");

        // Asking for this default has a side effect: a missing folder is created, so that the path
        // returned can be used straight away unless the creation fails.
        if (! folder.isDirectory())
            folder.createDirectory();

        return folder.getFullPathName();
    }

    if (id == EnableDebugMode)
        return yesNoText (mc != nullptr && mc->getDebugLogger().isLogging());

    auto* manager = getDeviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;

    if (id == Driver) return manager != nullptr ? manager->getCurrentAudioDeviceType() : juce::String();
    if (id == Device) return device != nullptr ? device->getName() : juce::String ("No Device");
    if (id == Output) return getActiveOutputPairName (device);

    if (id == Samplerate || id == BufferSize)
    {
        auto* driver = getDriver();
        auto* player = driver != nullptr ? driver->getPlayer() : nullptr;
        juce::AudioProcessor* p = player != nullptr ? player->getCurrentProcessor() : nullptr;

        // Without a driver, or while its player has no processor, the controller itself is asked,
        // provided that it is an audio processor. If neither is available, both rows show "0".
        if (p == nullptr)
            p = dynamic_cast<juce::AudioProcessor*> (mc);

        // As the choice rows hold them, so that the window shows the value.
        if (id == Samplerate)
            return juce::String (p != nullptr ? juce::roundToInt (p->getSampleRate()) : 0);

        return juce::String (p != nullptr ? p->getBlockSize() : 0);
    }

    if (id == MidiInput)
    {
        auto* driver = getDriver();
        return driver != nullptr ? (juce::int64) driver->getMidiInputState().toInt64() : (juce::int64) 0;
    }

    if (id == MidiChannels)
    {
        auto* driver = getDriver();
        // The chain stores the all-channels flag with every channel flag
        // (131071): that is "All channels", not its highest channel.
        const auto mask = driver != nullptr ? driver->getMidiChannelData() : 0;
        // For any other mask the highest bit is the index in the name list: 8 has bit 3 as its
        // highest and gives "Channel 3". An empty mask gives -1, which is no valid index, and so
        // an empty text.
        const int bit = (mask & 1) != 0 ? 0 : juce::BigInteger (mask).getHighestBit();
        const auto names = getMidiChannelNames();
        return juce::isPositiveAndBelow (bit, names.size()) ? names[bit] : juce::String();
    }

    return {};
}

juce::StringArray Data::getOptions (const juce::Identifier& id) const
{
    if (isYesNoSetting (id)) return yesNo();
    if (id == AAXCategoryFX) return aaxCategories();
    if (id == ExpansionType) return { "Disabled", "FilesOnly", "Custom" };
    if (id == VisualStudioVersion) return { "Visual Studio 2015", "Visual Studio 2017" };
    if (id == MidiChannels) return getMidiChannelNames();

    // The lists from here on depend on the audio system and stay empty without it. Rates and sizes
    // are written as getDefaultValue() writes them, for example "48000" and "512", so that the
    // current value is found among the options by comparing texts.
    auto* manager = getDeviceManager();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    juce::StringArray options;

    if (id == Driver && manager != nullptr)
    {
        for (auto* type : manager->getAvailableDeviceTypes())
            options.add (type->getTypeName());
    }
    else if (id == Device && manager != nullptr)
    {
        // The argument false asks for the names of output devices rather than inputs.
        if (auto* type = manager->getCurrentDeviceTypeObject())
            options = type->getDeviceNames (false);
    }
    else if (id == Output)
    {
        options = getOutputChannelPairNames (device);
    }
    else if (id == Samplerate)
    {
        for (auto r : getUsableSampleRates (device))
            options.add (juce::String (juce::roundToInt (r)));
    }
    else if (id == BufferSize)
    {
        for (auto s : getUsableBufferSizes (device))
            options.add (juce::String (s));
    }
    else if (id == MidiInput && manager != nullptr)
    {
        if (auto* driver = getDriver())
            options = driver->getMidiInputNames();
    }

    return options;
}

// An empty result means that the value is accepted, which is also the answer for an id without a
// rule here; otherwise the result is the message for the user. sanitiseStoredValue() applies the
// rules for the autosave interval and the endpoints to stored values too.
juce::String Data::validateInput (const juce::Identifier& id, const juce::var& value) const
{
    const auto text = value.toString();

    if (id == OnlineCheckEndpoints)
    {
        // A single endpoint that isn't valid refuses the whole text, while a text without
        // endpoints is accepted. The message quotes no more than 64 characters of it, as the text
        // can be long.
        for (const auto& endpoint : splitEndpoints (text))
            if (! WebOrigin::of (endpoint).valid)
                return "Each endpoint must be an http or https address: " + endpoint.substring (0, 64).quoted();

        return {};
    }

    if (id == AutosaveInterval)
    {
        // getDoubleValue() stops at the first character that doesn't belong to a number, so "12
        // min" counts as 12 here. sanitiseStoredValue() therefore tests the characters as well.
        const auto v = (float) text.getDoubleValue();

        if (! std::isfinite (v) || v < 1.0f || v >= 30.0f)
            return "The autosave interval must be between 1 and 30 minutes";

        return {};
    }

    if (id == Version)
    {
        VersionNumber number;
        number.parse (text);

        if (! number.valid)
            return "The version number is not a valid semantic version number. Use something like 1.0.0.\n This is required for the user presets to detect whether it should ask for updating the presets after a version bump.";

        return {};
    }

    if (id == BundleIdentifier || id == AppGroupID)
    {
        // The hyphen goes last in the class: between a class escape and a
        // character the regular-expression engine reads it as a range and
        // refuses the pattern.
        const juce::String pattern = id == BundleIdentifier ? R"(com\.[\w\d_-]+\.[\w\d_-]+$)" : R"(group\.[\w\d_-]+\.[\w\d_-]+$)";

        if (! RegexHelpers::matchesPattern (pattern, text))
            return id.toString() + " doesn't match the required format.";

        return {};
    }

    if (id == PluginCode || id == CompanyCode)
    {
        // With exactly four characters, a match of the four-letter pattern can only cover the
        // whole text. "Abcd" passes, "ABcd" fails the pattern and "Abcde" fails the length.
        if (text.length() != 4 || ! RegexHelpers::matchesPattern ("[A-Z][a-z][a-z][a-z]", text))
            return "The code doesn't match the required formula. Use something like 'Abcd'\nThis is required for exported AU plugins to pass the AU validation.";

        return {};
    }

    if (id == Name || id == Company)
    {
        // containsOnly() is also true for an empty text, so emptiness needs the test of its own
        // that follows.
        if (! text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890 _-"))
            return "Illegal Project name\nThe Project name must not contain exotic characters";

        if (text.isEmpty())
            return "The project name / company name must not be empty";

        return {};
    }

    if (id == OrvaPath)
    {
        // A juce::File is meant to be made from an absolute path, so a relative text is replaced
        // by an empty one before the object is created. The subfolder tested further down tells a
        // source folder from any other directory.
        const juce::File folder (juce::File::isAbsolutePath (text) ? text : juce::String());

        if (! juce::File::isAbsolutePath (text) || ! folder.isDirectory())
            return "The Orva path is not a valid directory";

        if (! folder.getChildFile ("ov_core").isDirectory())
            return "The Orva path does not contain the Orva source code";

        return {};
    }

    if (id == GlobalScriptPath)
    {
        if (! juce::File::isAbsolutePath (text) || ! juce::File (text).isDirectory())
            return "The global script folder is not a valid directory";

        return {};
    }

    return {};
}

void Data::addMissingSetting (juce::ValueTree& categoryTree, const juce::Identifier& id) const
{
    // A value that is already there is left alone, even an empty one, so what a file held takes
    // precedence over the default.
    if (! categoryTree.getChildWithName (id).isValid())
        addValueChild (categoryTree, id, getDefaultValue (id));
}

void Data::addMissingSettings (juce::ValueTree& categoryTree, const juce::Identifier& categoryId) const
{
    for (const auto& id : getSettingIds (categoryId))
        addMissingSetting (categoryTree, id);
}

// The two modes complement each other. With force, the rows that exist are overwritten with the
// live state and none is added. Without it, missing rows are added and the others keep what the
// file held. A forced call on an empty category therefore changes nothing.
void Data::refreshAudioSettings (bool force)
{
    const auto refresh = [&] (const juce::Identifier& categoryId, const IdList& ids)
    {
        auto category = settingsTree.getChildWithName (categoryId);

        if (! category.isValid())
            return;

        for (const auto& id : ids)
        {
            if (force)
            {
                auto child = category.getChildWithName (id);

                if (child.isValid())
                    child.setProperty ("value", getDefaultValue (id), nullptr);
            }
            else
            {
                addMissingSetting (category, id);
            }
        }
    };

    refresh (AudioSettings, getAudioSettingIds());
    refresh (MidiSettings, getMidiSettingIds());

    // What a file held comes first, what the device added after it: the rows
    // keep the catalogue's order.
    for (const auto& [categoryId, ids] : { std::pair { AudioSettings, getAudioSettingIds() }, { MidiSettings, getMidiSettingIds() } })
    {
        // Each row that exists moves to the next free place, and a missing one takes up no place.
        // After a file has given Driver, Device, Samplerate and BufferSize, Output is appended as
        // the fifth row: it moves from index 4 to 2, which pushes the other two to 3 and 4.
        auto category = settingsTree.getChildWithName (categoryId);
        int next = 0;

        for (const auto& id : ids)
        {
            const int index = category.indexOf (category.getChildWithName (id));

            if (index >= 0)
                category.moveChild (index, next++, nullptr);
        }
    }
}

// Audio and MIDI settings share one file, so one damaged file can be met twice during a load, and
// keepRefusedFile() has to cope with that. A category without a file gives an empty File, which
// loadCategoryFromFile() and hasOwnFile() test for.
juce::File Data::getSettingsFile (const juce::Identifier& categoryId)
{
    const auto folder = FrontendHandler::getAppDataDirectory();

    if (categoryId == AudioSettings || categoryId == MidiSettings)
        return folder.getChildFile ("DeviceSettings.xml");
    if (categoryId == GeneralSettings)
        return folder.getChildFile ("GeneralSettings.xml");
    if (categoryId == OtherSettings)
        return folder.getChildFile ("OtherSettings.xml");

    return {};
}

//==============================================================================
juce::var Data::sanitiseStoredValue (const juce::Identifier& id, const juce::String& text, juce::StringArray& problems) const
{
    // A void value stands for a refusal, and the caller then leaves the setting out so that its
    // default is used. An empty text is a possible value and must not be confused with it. Each
    // refusal adds one line that begins with the setting's id.
    const auto refuse = [&] (const juce::String& why)
    {
        problems.add (id.toString() + ": " + why);
        return juce::var();
    };

    if (text.length() > maxTextLength)
        return refuse ("the value is too long");

    if (isYesNoSetting (id))
    {
        // Several spellings are accepted but only two are returned, so "1" and "true" both become
        // "Yes", the form that getSetting() turns into a boolean. "Yes" and "No" themselves must
        // match in case, whereas "TRUE" and "False" are fine.
        const auto t = text.trim();

        if (t == "Yes" || t == "1" || t.equalsIgnoreCase ("true"))
            return "Yes";
        if (t == "No" || t == "0" || t.equalsIgnoreCase ("false"))
            return "No";

        return refuse ("\"" + t + "\" is neither Yes nor No");
    }

    if (id == AutosaveInterval)
    {
        // Two tests are needed, as each lets through what the other stops: "12abc" reads as 12 and
        // lies in the range, while "90" is all digits but too large. A fraction is cut off, so
        // "7.9" is stored as 7.
        const auto error = validateInput (id, text);

        if (error.isNotEmpty() || ! isNumberText (text, true))
            return refuse (error.isNotEmpty() ? error : "\"" + text + "\" is not a number");

        return (int) text.getDoubleValue();
    }

    // An empty text passes, as it means that no folder is chosen. Only the form of the path is
    // tested, not whether the folder exists, so a setting survives a start during which its drive
    // isn't connected.
    if (isFolderSetting (id) && text.isNotEmpty() && ! juce::File::isAbsolutePath (text))
        return refuse ("\"" + text + "\" is not a folder");

    if (id == OnlineCheckEndpoints)
        if (const auto error = validateInput (id, text); error.isNotEmpty())
            return refuse (error);

    return text;
}

// A wrong root element gives a valid but empty category, and a partly usable file gives one with
// the entries that passed. Ignored entries count as a problem too, so one unknown tag is enough
// for loadCategoryFromFile() to back up the file and write it anew.
juce::ValueTree Data::convertCategoryXml (const juce::XmlElement& xml, const juce::Identifier& categoryId,
                                          juce::StringArray& problems) const
{
    juce::ValueTree tree (categoryId);

    if (! xml.hasTagName (categoryId.toString()))
    {
        problems.add ("the file holds " + xml.getTagName().substring (0, 64).quoted() + ", not " + categoryId.toString());
        return tree;
    }

    const auto ids = getSettingIds (categoryId);
    int ignored = 0;

    for (auto* child : xml.getChildIterator())
    {
        const auto tag = child->getTagName();
        // A tag that can't be an identifier is replaced by an empty one, which matches no setting
        // and gives -1. Among entries with the same id the first accepted one wins: a refused
        // entry adds no child and so leaves the place free for a later one.
        const int index = ids.indexOf (juce::Identifier::isValidIdentifier (tag) ? juce::Identifier (tag) : juce::Identifier());

        if (index < 0 || tree.getChildWithName (ids[index]).isValid())
        {
            ++ignored;
            continue;
        }

        const auto value = sanitiseStoredValue (ids[index], child->getStringAttribute ("value"), problems);

        if (! value.isVoid())
            addValueChild (tree, ids[index], value);
    }

    if (ignored > 0)
        problems.add (juce::String (ignored) + " unknown or repeated entries were ignored");

    return tree;
}

juce::ValueTree Data::convertDeviceState (const juce::XmlElement& xml, const juce::Identifier& categoryId,
                                          juce::StringArray& problems) const
{
    // Only the device file has a format of its own that needs translating. Every other category is
    // stored in the shape of its tree and goes to the plain conversion.
    if (categoryId != AudioSettings && categoryId != MidiSettings)
        return convertCategoryXml (xml, categoryId, problems);

    juce::ValueTree tree (categoryId);

    if (! xml.hasTagName ("DEVICESETUP"))
    {
        problems.add ("the file holds " + xml.getTagName().substring (0, 64).quoted() + ", not the device settings");
        return tree;
    }

    // The plug-in has no device: a file the program wrote gives it nothing.
    if (getDeviceManager() == nullptr)
        return tree;

    if (categoryId == AudioSettings)
    {
        // These values don't pass through sanitiseStoredValue(), so the limit on the length of a
        // text is applied here, by cutting instead of refusing.
        const auto text = [&] (const char* name) { return xml.getStringAttribute (name).substring (0, maxTextLength); };

        addValueChild (tree, Driver, text ("deviceType"));
        addValueChild (tree, Device, text ("audioOutputDeviceName"));

        // A missing rate is no problem and simply adds no row. One that is present must be a plain
        // number within the bounds: "44100.0" is stored as "44100", while "fast" or "4000" is
        // reported and leaves the row out, for refreshAudioSettings() to fill from the device.
        if (xml.hasAttribute ("audioDeviceRate"))
        {
            const auto rate = text ("audioDeviceRate").trim();
            const auto value = rate.getDoubleValue();

            // as the choice rows hold it: "48000", not "48000.0"
            if (isNumberText (rate, true) && value >= minSampleRate && value <= maxSampleRate)
                addValueChild (tree, Samplerate, juce::String (juce::roundToInt (value)));
            else
                problems.add ("the sample rate " + rate.substring (0, 32).quoted() + " is not usable");
        }

        // The framework writes "audioDeviceBufferSize"; "bufferSize" is read too.
        const char* sizeName = xml.hasAttribute ("audioDeviceBufferSize") ? "audioDeviceBufferSize" : "bufferSize";

        if (xml.hasAttribute (sizeName))
        {
            const auto size = text (sizeName).trim();
            const auto value = size.getLargeIntValue();

            if (isNumberText (size, false) && value >= minBufferSize && value <= maxBufferSize)
                addValueChild (tree, BufferSize, juce::String (value));
            else
                problems.add ("the buffer size " + size.substring (0, 32).quoted() + " is not usable");
        }
        else
        {
            // A file without a buffer size isn't treated as damaged: the row gets a fixed value
            // and no problem is noted, so this alone causes neither a backup nor a notice.
            addValueChild (tree, BufferSize, "512");
        }

        return tree;
    }

    // The file lists MIDI inputs by name, while the setting is a mask of positions in the driver's
    // present list, so each name is looked up anew. With the inputs A, B and C available, a file
    // that names C sets bit 2 and gives the value 4. Inputs that aren't connected now are skipped
    // without a message, and a repeated name just sets the same bit again.
    juce::StringArray names;
    int numInputs = 0;

    for (auto* child : xml.getChildWithTagNameIterator ("MIDIINPUT"))
        if (++numInputs <= maxMidiInputs)
            names.add (child->getStringAttribute ("name"));

    if (numInputs > maxMidiInputs)
        problems.add (juce::String (numInputs) + " MIDI inputs are listed; the first " + juce::String (maxMidiInputs) + " were read");

    // The driver can't be null here, because a device manager was found further up and
    // getDeviceManager() only reaches one through the driver.
    const auto available = getDriver()->getMidiInputNames();
    juce::BigInteger mask;

    for (const auto& n : names)
    {
        const int index = available.indexOf (n);

        if (juce::isPositiveAndBelow (index, maxMidiInputs))
            mask.setBit (index);
    }

    addValueChild (tree, MidiInput, (juce::int64) mask.toInt64());
    return tree;
}

// A missing file gives an invalid tree and no problem, as is normal on a first start; the other
// failures are reported. The size is checked before loading, so that an oversized file is refused
// without being read into memory.
juce::ValueTree Data::readCategoryFile (const juce::File& file, const juce::Identifier& categoryId, juce::StringArray& problems) const
{
    if (! file.existsAsFile())
        return {};

    if (file.getSize() > (juce::int64) maxFileBytes)
    {
        problems.add (file.getFileName() + " is larger than " + juce::String ((int) (maxFileBytes / 1024)) + " kB");
        return {};
    }

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
    {
        problems.add (file.getFileName() + " can't be read");
        return {};
    }

    return readCategoryData (bytes.getData(), bytes.getSize(), categoryId, problems);
}

// The limits are handed to the parser here as well, so a call with bytes that didn't come through
// readCategoryFile() is bounded too. Text that can't be parsed gives an invalid tree, unlike a
// wrong root element, which gives an empty category.
juce::ValueTree Data::readCategoryData (const void* data, size_t numBytes, const juce::Identifier& categoryId,
                                        juce::StringArray& problems) const
{
    auto parsed = BoundedParsing::parseXml (data, numBytes, { maxFileBytes, maxFileDepth });

    if (parsed.xml == nullptr)
    {
        problems.add ("the file can't be read: " + parsed.error);
        return {};
    }

    return convertDeviceState (*parsed.xml, categoryId, problems);
}

void Data::loadCategoryFromFile (const juce::Identifier& categoryId)
{
    const auto file = getSettingsFile (categoryId);
    const bool isDeviceCategory = categoryId == AudioSettings || categoryId == MidiSettings;
    juce::StringArray problems;

    // Without a device (the plug-in) the device file is the program's: nothing of it is read.
    const bool read = file != juce::File() && ! (isDeviceCategory && getDeviceManager() == nullptr);
    auto tree = read ? readCategoryFile (file, categoryId, problems) : juce::ValueTree();

    if (! tree.isValid())
        tree = juce::ValueTree (categoryId);

    // The old category goes first, since getChildWithName() would otherwise keep finding it ahead
    // of the new one. After the exchange, "tree" refers to the node just attached, so the defaults
    // added through it end up in the stored category and not in a copy.
    settingsTree.removeChild (settingsTree.getChildWithName (categoryId), nullptr);
    settingsTree.addChild (tree, -1, nullptr);
    addMissingSettings (tree, categoryId);

    // Writing comes last, when the category is complete with its defaults, and only if
    // keepRefusedFile() confirms a backup. A file that couldn't be kept is left as it is, so its
    // content isn't lost.
    if (problems.isEmpty())
        return;

    // The file is written again as it is used now, so the next start is quiet;
    // the device state is written once the device is open.
    if (keepRefusedFile (file, problems) && hasOwnFile (categoryId))
        if (const auto written = saveCategory (categoryId); written.failed())
            addLoadProblem (written.getErrorMessage());
}

// Replaces what the tree holds for these categories, so a change that hasn't reached a file is
// dropped. Problems and backups noted earlier stay noted.
void Data::reloadAllCategories()
{
    for (const auto& c : getCategoryIds())
        loadCategoryFromFile (c);
}

// Answers whether a backup of the file was made, which is the condition for writing over it. The
// device file can come here once for audio and once for MIDI: the second call adds its own problem
// lines, gets the answer of the first and makes no further copy.
bool Data::keepRefusedFile (const juce::File& file, const juce::StringArray& problems)
{
    for (const auto& p : problems)
        addLoadProblem (file.getFileName() + ": " + p);

    // Kept before anything writes the file anew, once a run.
    if (backedUp.contains (file.getFileName()))
        return keptFiles.contains (file.getFileName());

    if (! file.existsAsFile())
        return false;

    // The name is noted before the attempt, so a backup that fails isn't tried again and later
    // calls answer false. It also keeps a later reload from replacing the first backup.
    backedUp.add (file.getFileName());
    const auto backup = file.getSiblingFile (file.getFileName() + ".bak");
    juce::Result kept = juce::Result::ok();

    // What no settings file needs is moved rather than read into memory.
    if (file.getSize() > maxBackupBytes)
    {
        if (! file.moveFileTo (backup))
            kept = juce::Result::fail ("can't be moved to " + backup.getFileName());
    }
    else
    {
        juce::MemoryBlock bytes;

        kept = file.loadFileAsData (bytes) ? WholeFileWriter::writeData (backup, bytes)
                                           : juce::Result::fail ("can't be read");
    }

    if (kept.failed())
    {
        addLoadProblem (file.getFileName() + " was not kept as " + backup.getFileName() + ": " + kept.getErrorMessage());
        return false;
    }

    keptFiles.add (file.getFileName());

    if (carriesNotice())
    {
        auto& pending = getPendingNotice();
        const juce::ScopedLock sl (pending.lock);
        pending.keptFiles.addIfNotAlreadyThere (file.getFileName());
    }

    return true;
}

void Data::rewriteRefusedDeviceSettings()
{
    const auto file = getSettingsFile (AudioSettings);
    auto* manager = getDeviceManager();

    // Needs a device manager to supply the state and a backup of the refused file, and acts once.
    // The flag is set before the write, so a write that fails is reported but not repeated.
    if (manager == nullptr || ! keptFiles.contains (file.getFileName()) || deviceSettingsRewritten)
        return;

    deviceSettingsRewritten = true;

    // The device opened on defaults keeps no state of its own: no file, as on a first start.
    juce::Result written = juce::Result::ok();

    // Without a state to write, the refused file has to be removed, or the next start would read
    // it and report the same problems again. Its content is still there in the backup.
    if (const auto state = manager->createStateXml())
        written = WholeFileWriter::writeXml (file, *state);
    else if (file.exists() && ! file.deleteFile())
        written = juce::Result::fail ("The file " + file.getFullPathName() + " can't be removed");

    if (written.failed())
        addLoadProblem (written.getErrorMessage());
}

void Data::addLoadProblem (const juce::String& line)
{
    // A line that is already known ends here, before the log and the shared notice, so a reload
    // that meets the same problem again stays quiet.
    if (! loadProblems.addIfNotAlreadyThere (line))
        return;

    juce::Logger::writeToLog ("Settings: " + line);

    if (carriesNotice())
    {
        auto& pending = getPendingNotice();
        const juce::ScopedLock sl (pending.lock);
        pending.problems.addIfNotAlreadyThere (line);
    }
}

// True for an object that has a controller but no device manager, which is the plug-in. With a
// device manager, problems stay in this object's own lists and are shown from there.
bool Data::carriesNotice() const
{
    return mc != nullptr && getDeviceManager() == nullptr;
}

// One object serves the whole process: it is made on the first call and shared by all instances of
// Data, so its lists may only be touched while its lock is held.
Data::PendingNotice& Data::getPendingNotice()
{
    static PendingNotice pending;
    return pending;
}

// The lists are arguments because they may belong to one object or be merged from several. Without
// problems there is no notice, even if a file was kept. With one kept file the last line reads
// "The old file was kept as `OtherSettings.xml.bak`."; several backups are joined by commas.
juce::String Data::makeLoadNotice (const juce::StringArray& problems, const juce::StringArray& kept)
{
    if (problems.isEmpty())
        return {};

    juce::String text ("Some settings could not be used and start from their defaults:\n\n");

    for (const auto& p : problems)
        text << "- " << p << "\n";

    if (! kept.isEmpty())
    {
        juce::StringArray backups;

        for (const auto& f : kept)
            backups.add ("`" + f + ".bak`");

        text << "\nThe old " << (kept.size() == 1 ? "file was" : "files were") << " kept as " << backups.joinIntoString (", ") << ".";
    }

    return text;
}

// Covers this object's own problems only and changes nothing, so it gives the same text before and
// after showLoadNotice().
juce::String Data::getLoadNotice() const
{
    return makeLoadNotice (loadProblems, keptFiles);
}

void Data::showLoadNotice()
{
    // The object's own lists are shown once and count as empty afterwards. A plug-in's lines also
    // lie in the shared list, so the merge below skips those that are already present. A problem
    // that a plug-in finds after its first notice still reaches a later one, by way of the shared
    // list.
    auto problems = noticeShown ? juce::StringArray() : loadProblems;
    auto kept = noticeShown ? juce::StringArray() : keptFiles;
    noticeShown = true;

    // What other plug-in instances of this process found and couldn't tell
    // (a host's probe that had no editor), once, by whichever editor shows first.
    {
        auto& pending = getPendingNotice();
        const juce::ScopedLock sl (pending.lock);

        for (const auto& p : pending.problems)
            problems.addIfNotAlreadyThere (p);

        for (const auto& f : pending.keptFiles)
            kept.addIfNotAlreadyThere (f);

        // The lists are emptied under the same lock as they were copied, so a line that another
        // instance adds can't fall in between and get lost. The lock ends with this block, before
        // the message window opens.
        pending.problems.clear();
        pending.keptFiles.clear();
    }

    if (! problems.isEmpty())
        showMessageWindow ("Settings not loaded", makeLoadNotice (problems, kept), 1);
}

// Tells whether saveCategory() may write the category. The device file is written from the device
// manager's state instead, GeneralSettings is excluded although it has a file, and a category
// without a file fails the last test. Of the categories named in this code, that leaves
// OtherSettings.
bool Data::hasOwnFile (const juce::Identifier& categoryId)
{
    return categoryId != AudioSettings && categoryId != MidiSettings && categoryId != GeneralSettings
        && getSettingsFile (categoryId) != juce::File();
}

// Writes the tree as it stands, without checking the values again. Success also clears a save
// failure recorded for this file, while a failure is returned and left to the caller to report.
juce::Result Data::saveCategory (const juce::Identifier& categoryId)
{
    if (! hasOwnFile (categoryId))
        return juce::Result::fail (categoryId.toString() + " is not written by the settings store");

    const auto file = getSettingsFile (categoryId);
    const auto xml = createCategoryXml (settingsTree.getChildWithName (categoryId));

    if (xml == nullptr)
        return juce::Result::fail ("There are no " + getDisplayName (categoryId) + " to write");

    auto written = WholeFileWriter::writeXml (file, *xml);

    if (written.wasOk())
        GlobalSettingManager::clearSaveFailure (file);

    return written;
}

//==============================================================================
void Data::showDeviceError (const juce::String& error)
{
    // An empty text means that the device took the setting. After a refusal the rows are read back
    // from the device, so they return from the refused value to the one in use.
    if (error.isEmpty())
        return;

    showMessageWindow ("Audio setting refused", "The audio device refused the setting:\n\n" + error, 3);
    deviceChanged();
}

void Data::deviceChanged()
{
    // The rows are overwritten before the message goes out, so that a listener reading the tree
    // finds the new state.
    refreshAudioSettings (true);
    sendChangeMessage();
}

// Applies a value to the running engine but doesn't store it. The autosave branch reads both of
// its settings from the tree instead of using newValue, so the tree has to hold the new value
// before this call. The branches test for the controller, driver or manager they use, and a change
// that lacks one of them has no effect here.
void Data::onSettingChanged (const juce::Identifier& id, const juce::var& newValue)
{
    auto* driver = getDriver();
    auto* manager = getDeviceManager();

    // Follows a change of driver type or device: if none is open afterwards, the defaults are
    // restored, and in either case the rows are read again. The driver is used without a test, so
    // this may only be called from branches that have tested it.
    const auto openOrReset = [&]
    {
        if (manager != nullptr && manager->getCurrentAudioDevice() == nullptr)
        {
            showMessageWindow ("Error initialising driver", "The audio driver could not be opened. The default settings will be loaded.", 3);
            driver->resetToDefault();
        }

        deviceChanged();
    };

    if (id == EnableCallstack && mc != nullptr)
    {
        // The flag comes from the controller and not from newValue. It goes to each script
        // processor and also to its engine, which a processor may not have.
        const bool enabled = mc->readGlobalSettingFlag();
        Processor::Iterator<JavascriptProcessor> it (mc->getMainSynthChain());

        while (auto* jp = it.getNextProcessor())
        {
            jp->setCallStackEnabled (enabled);

            if (auto* engine = jp->getScriptEngine())
                engine->enableCallStackReport (enabled);
        }
    }
    else if (id == CodeFontSize && mc != nullptr)
    {
        mc->getCodeFontSizeNotifier().sendChangeMessage();
    }
    else if ((id == EnableAutosave || id == AutosaveInterval) && mc != nullptr)
    {
        auto& saver = mc->getAutoSaver();

        // Both settings lead here and both are read from the tree, so switching on uses the stored
        // interval, and a new interval doesn't start a timer that is switched off. An interval
        // outside 1 to 30 falls back to 5. A valid one is cut to whole minutes and becomes
        // milliseconds, so 7 gives 420000.
        if ((bool) getSetting (EnableAutosave))
        {
            const auto minutes = (double) getSetting (AutosaveInterval);
            const int interval = (minutes >= 1.0 && minutes <= 30.0) ? (int) minutes : 5;
            saver.startTimer (interval * 60000);
        }
        else
        {
            saver.stopTimer();
        }
    }
    else if (id == AudioThreadGuardEnabled && mc != nullptr)
    {
        mc->setAudioThreadGuardEnabled ((bool) newValue);
    }
    else if (id == OnlineCheckEndpoints && mc != nullptr)
    {
        // a refused value leaves the engine without endpoints
        const auto text = newValue.toString();
        JavascriptThreadPool::of (*mc).getGlobalServer().setOnlineEndpoints (
            validateInput (id, text).isEmpty() ? splitEndpoints (text) : juce::StringArray());
    }
    else if (id == EnableDebugMode && mc != nullptr)
    {
        if ((bool) newValue)
            mc->getDebugLogger().startLogging();
        else
            mc->getDebugLogger().stopLogging();
    }
    else if (id == Samplerate && driver != nullptr)
    {
        // The value is usually a text from the choice rows, so it is parsed here. Text that isn't
        // a number gives 0 and is ignored instead of being sent to the device.
        const auto rate = newValue.toString().getDoubleValue();

        if (std::isfinite (rate) && rate > 0.0)
            showDeviceError (driver->setCurrentSampleRate (rate));
    }
    else if (id == BufferSize && driver != nullptr)
    {
        const auto size = newValue.toString().getIntValue();

        if (size > 0)
            showDeviceError (driver->setCurrentBufferSize (size));
    }
    else if (id == Driver && driver != nullptr && manager != nullptr)
    {
        if (newValue.toString().isNotEmpty())
        {
            driver->setAudioDeviceType (newValue.toString());
            openOrReset();
        }
    }
    else if (id == Output && driver != nullptr && manager != nullptr)
    {
        // The pair is found by its name, which the same function built for the options. A name
        // that the present device doesn't have gives -1 and changes nothing.
        const auto pairs = getOutputChannelPairNames (manager->getCurrentAudioDevice());
        const int index = newValue.toString().isNotEmpty() ? pairs.indexOf (newValue.toString()) : -1;

        if (index >= 0)
            showDeviceError (driver->setOutputChannelPair (index));
    }
    else if (id == Device && driver != nullptr && manager != nullptr)
    {
        if (newValue.toString().isNotEmpty())
        {
            driver->setAudioDevice (newValue.toString());
            openOrReset();
        }
    }
    else if (id == MidiInput && driver != nullptr)
    {
        // Bit i stands for the input at position i of the driver's list, as in
        // convertDeviceState(). The value 5 enables the inputs 0 and 2 and disables the other
        // named inputs among the first 64.
        const juce::BigInteger mask ((juce::int64) newValue);
        const auto names = driver->getMidiInputNames();

        for (int i = 0; i < names.size() && i < maxMidiInputs; ++i)
            if (names[i].isNotEmpty())
                driver->setMidiInputEnabled (i, mask[i]);
    }

    if (id == CustomNodePath)
    {
        const auto nodeFolder = newValue.toString();
        nodeloom::setCustomNodeFolder (nodeFolder);

        // The node folder has been handed on by now, whatever follows. The include file is only
        // written if the engine's source folder is set and exists, since it lies inside that
        // folder.
        const auto orvaPath = getSetting (OrvaPath).toString();
        const juce::File folder (juce::File::isAbsolutePath (orvaPath) ? orvaPath : juce::String());

        if (juce::File::isAbsolutePath (orvaPath) && folder.isDirectory())
        {
            // The path goes into a source line: one that could end the string writes nothing.
            if (nodeFolder.containsAnyOf ("\"\r\n\\"))
                return;

            const auto line = nodeloom::createCustomNodeIncludeLine (juce::File::isAbsolutePath (nodeFolder) ? juce::File (nodeFolder)
                                                                                                             : juce::File());
            const auto target = folder.getChildFile ("ov_modules/nodes/CustomNodeInclude.cpp");
            if (auto written = WholeFileWriter::writeText (target, line + "\r\n", true); written.failed())
                showMessageWindowAsync ("Can't write the node include", written.getErrorMessage(), 3, {});
        }
    }
    else if (id == LinkExpansionsToProject && mc != nullptr)
    {
        const auto linkFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                    .getChildFile (getSetting (Company).toString())
                                    .getChildFile (getSetting (Name).toString())
                                    .getChildFile ("Expansions");
        juce::File target;

        // With the switch off, or without an expansion handler, the target stays an empty File and
        // is passed on as such. The link folder is made from the company and product names in the
        // settings, so a change of either name leads to a different folder.
        if ((bool) newValue)
            if (auto* expansions = mc->getExpansionHandler())
                target = expansions->getExpansionFolder();

        linkFolder.createDirectory();

        if (auto linked = FileHandlerBase::createLinkFile (linkFolder, target); linked.failed())
            showMessageWindowAsync ("Can't link the expansions", linked.getErrorMessage(), 3, {});
    }
    else if (id == MidiChannels && mc != nullptr)
    {
        // This is the reverse of the conversion in getDefaultValue(): "All channels" gives the
        // mask 1, "Channel 3" gives 8, and an unknown name gives 0. The synth chain and the driver
        // both receive the mask, and the driver's copy is the one that getDefaultValue() reads
        // back.
        const int index = getMidiChannelNames().indexOf (newValue.toString());
        const int mask = index >= 0 ? (1 << index) : 0;

        if (auto* chain = mc->getMainSynthChain())
            chain->setActiveChannels (mask);

        if (driver != nullptr)
            driver->setMidiChannelData (mask);
    }
}

} // namespace orva::OrvaSettings

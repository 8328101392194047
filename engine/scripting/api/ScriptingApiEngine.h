#pragma once

#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{
class ComplexDataHolder;
class MainController;
class ProcessorWithScriptingContent;
class UserPresetService;
}

namespace orva::ScriptingApi
{

namespace engine_detail
{
struct DataCall;
}

/** "Engine": the script's window on the engine as a whole: tempo and time
    conversions, unit conversions, engine state, host and system facts.

    The scripted MIDI processor makes one when it registers its script
    objects; it reads every value from the engine at the moment of the call
    and keeps no state. Scripts call it on the scripting thread, the message
    thread and the audio thread (MIDI and timer callbacks); no method waits
    there: values the audio thread writes are read as single values.
    getMemoryUsage() and getPreloadMessage() read lists and a text that other
    threads change under locks: on the audio thread the first answers the
    figure last read elsewhere and the second an empty text.
*/
class Engine : public ScriptingObject,
               public ApiClass
{
public:
    explicit Engine (ProcessorWithScriptingContent* owner);
    ~Engine() override;

    static juce::Identifier getStaticObjectName();
    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }

    //==============================================================================
    // Time and tempo

    /** The engine's uptime; inside an event's callbacks plus the event's offset in the block. */
    double getUptime() const;

    /** The current tempo; 120 when it is not above zero. */
    double getHostBpm() const;

    /** Above 0: fixes the tempo (the stored setting limited to 32..280, the
        engine's tempo unlimited); 0 or less: back to the host's tempo. A value
        that is not finite is refused. */
    void setHostBpm (double bpm);

    double getSampleRate() const;

    /** Stores the rate limited to 1..384000 as the minimum sample rate; true
        when the oversampling factor changes and a rebuild was scheduled. */
    bool setMinimumSampleRate (double rate);

    /** The length of a tempo-sync note value at the current tempo (index
        outside 0..18: the quarter). */
    double getMilliSecondsForTempo (int tempoIndex) const;

    double getSamplesForMilliSeconds (double ms) const;
    double getMilliSecondsForSamples (double samples) const;
    double getQuarterBeatsForMilliSeconds (double ms) const;
    double getQuarterBeatsForSamples (double samples) const;
    double getSamplesForQuarterBeats (double quarters) const;
    double getMilliSecondsForQuarterBeats (double quarters) const;
    double getQuarterBeatsForMilliSecondsWithTempo (double ms, double bpm) const;
    double getQuarterBeatsForSamplesWithTempo (double samples, double bpm) const;
    double getSamplesForQuarterBeatsWithTempo (double quarters, double bpm) const;
    double getMilliSecondsForQuarterBeatsWithTempo (double quarters, double bpm) const;

    /** The integer part of 60 / bpm x sampleRate in single precision (a tempo
        of 0 counts as 120); limited to the int range. */
    static int getSamplesPerQuarter (double bpm, double sampleRate) noexcept;

    //==============================================================================
    // Units and numbers

    static double getGainFactorForDecibels (double dB) noexcept;
    static double getDecibelsForGainFactor (double gain) noexcept;
    static double getFrequencyForMidiNoteNumber (int note) noexcept;
    static double getPitchRatioFromSemitones (double semitones) noexcept;

    /** 12 x log2 (ratio): the inverse of getPitchRatioFromSemitones(). */
    static double getSemitonesFromPitchRatio (double ratio) noexcept;

    /** "C3" for 60 (middle C in octave 3), with sharps; empty outside 0..127. */
    static juce::String getMidiNoteName (int note);

    /** The note of that name (exactly, case-sensitive) among 0..127, or -1. */
    static int getMidiNoteFromName (const juce::String& name);

    /** The value with that many decimal places (0 to 32), never in scientific notation. */
    static juce::String doubleToString (double value, int digits);

    //==============================================================================
    // Engine state, host and system

    void allNotesOff();
    double getCpuUsage() const;
    int getNumVoices() const;

    /** The preload memory of the main sample pool and of every expansion's, in MiB. */
    double getMemoryUsage() const;

    /** The root container's last output peak: left for 0, right for any other channel. */
    double getMasterPeakLevel (int channel) const;

    double getPreloadProgress() const;
    juce::String getPreloadMessage() const;

    /** Tells the host a new latency when it differs; from the audio thread
        the change is handed to the message thread. */
    void setLatencySamples (int samples);
    int getLatencySamples() const;

    bool isMpeEnabled() const;

    /** Opens the settings window over the interface, later on the message
        thread (nothing when no interface is open). */
    void showSettingsWindow();

    /** The engine's host-information object, the same on every call. */
    juce::var getPlayHead() const;

    /** The position of the first MIDI-learn connection of that controller
        number, counting over all controller slots; -1 when none. */
    int isControllerUsedByAutomation (int controllerNumber) const;

    static juce::String getOS() { return "WIN"; }
    static juce::String getDeviceType();
    static juce::var getDeviceResolution();

    /** True in the plug-in, false in the program. */
    bool isPlugin() const;

    static juce::String getVersion() { return "1.0.0"; }
    static juce::String getName() { return "Tessaro"; }
    static double getControlRateDownsamplingFactor() noexcept { return 8.0; }
    static juce::String getSystemTime (bool includeDividerCharacters);

    /** The name and resolution of a device kind (0 "Desktop" 1024 x 768 ...
        4 "iPhoneAUv3" 568 x 172; empty and 0 x 0 for any other). The current
        kind is always 0 here. */
    static juce::String getDeviceName (int kind);
    static juce::Rectangle<int> getDeviceBounds (int kind);

    //==============================================================================
    // User presets
    //
    // All of them refuse the audio thread (files, allocation); they reach the
    // engine's user-preset handler and report, doing nothing, without one.

    /** Loads a preset file: an absolute path as it is, otherwise the path
        relative to the user preset folder with ".preset" added; a file
        object's file. Refused (reported): before the engine runs its first
        block, during a state restore or after shutdown; a relative path that
        leads out of the user preset folder; a file that doesn't exist. The
        load itself runs on the message thread, soon after: a script calls
        this holding the script lock, which a running preset load waits for.
        The loaded file becomes the current one. */
    void loadUserPreset (const juce::var& pathOrFile);

    /** A file object: saved into that file. Any other value: its text as the
        name of a preset in the current preset's folder (empty: over the
        current file), 300 ms later. Both return at once; the overwrite
        question is asked on the message thread, and the written file becomes
        current. A name holding a path is refused (reported). */
    void saveUserPreset (const juce::var& nameOrFile);

    /** Every ".preset" below the user preset folder, as its path relative to
        it with "/" between the folders and without ".preset". */
    juce::var getUserPresetList() const;

    /** The current preset file's name without its extension; empty without one. */
    juce::String getCurrentUserPresetName() const;

    /** The next or previous preset of the folder tree (of the current
        preset's folder only with stayInDirectory), wrapping around; loaded
        on the message thread, as loadUserPreset() loads. */
    void loadNextUserPreset (bool stayInDirectory);
    void loadPreviousUserPreset (bool stayInDirectory);

    /** An array's elements, as texts, become the tags the preset browser
        offers; any other value changes nothing. */
    void setUserPresetTagList (const juce::var& tags);

    /** Adds the module of that id (the first below the root container) to
        the modules whose values user presets carry; an empty id empties the
        list. A module that holds modules (a chain, or one with chains inside)
        is refused, and so is an id naming none; both are reported. Only for
        a scripted MIDI processor; nothing happens for other owners. */
    void addModuleStateToUserPreset (const juce::String& moduleId);

    //==============================================================================
    // MIDI list and message holder

    /** A new, empty MidiList owned by the script's reference; void on the
        audio thread (reported: making it allocates). */
    juce::var createMidiList() const;

    /** A new, stopped Timer object without a callback; void on the audio
        thread (reported). */
    juce::var createTimerObject() const;

    /** A new ScriptingMessageHolder with an Empty event; void on the audio
        thread (reported). */
    juce::var createMessageHolder() const;

    /** The node network of that id of this script processor, made when
        missing; void with "Not available on this script processor" where it
        holds none. */
    juce::var createDspNetwork (const juce::String& id) const;

    /** The network of that id of the script processor of that id; void with
        "Can't find DSP network with given ID" when there is none. */
    juce::var getDspNetworkReference (const juce::String& processorId, const juce::String& id) const;

    //==============================================================================
    // Script data objects

    /** A new "SliderPackData" that only the script values holding it keep. */
    juce::var createSliderPackData();

    /** The owning script processor's "SliderPackData", "TableData" or
        "AudioFile" at the index, made when the slot is empty; the same
        object on every call with that index. Void when the owner keeps no
        data objects (it is not a script processor), for an index outside
        the holder's range, and on the audio thread (reported: making an
        object allocates). */
    juce::var createAndRegisterSliderPackData (int index);
    juce::var createAndRegisterTableData (int index);
    juce::var createAndRegisterAudioFile (int index);

    //==============================================================================
    // Filter modes

    /** A new "FilterModes" object on every call: the filter bank's modes as
        constants, LowPass 0 ... RingMod 17. Void on the audio thread (reported). */
    juce::var getFilterModeList() const;

    //==============================================================================
    // Scripted look-and-feel

    /** The main controller's current "ScriptLookAndFeel", made (and made the
        current one) when there is none. Void without a controller, and on the
        audio thread when one would be made (reported: making it allocates).
        A compilation of the script that made it which doesn't call this
        drops it again. */
    juce::var createGlobalScriptLookAndFeel();

    /** Makes the "ScriptLookAndFeel" of an owner (which makes itself the
        controller's current one); the interface library gives it at start-up
        (orva::composeEngineLibraries()). Without one
        createGlobalScriptLookAndFeel() makes none. Any thread. */
    using ScriptLookAndFeelMaker = juce::ReferenceCountedObject* (*) (ProcessorWithScriptingContent* owner);
    static void setScriptLookAndFeelMaker (ScriptLookAndFeelMaker maker) noexcept;

private:
    MainController* getMainController() const noexcept;

    /** The engine's user-preset handler; null (reported) when there is none. */
    UserPresetService* getUserPresetService() const;

    /** The owner's data holder, or null (reported) when there is none or the
        call comes on the audio thread. */
    ComplexDataHolder* getDataHolderFor (const engine_detail::DataCall& call) const;

    /** The current tempo, 120 when not above zero. */
    double getCurrentTempo() const noexcept;

    bool isOnAudioThread() const noexcept;

    mutable std::atomic<double> lastMemoryUsage { 0.0 };

public:
    //==============================================================================
    // Files and data (none of these runs on the audio thread: the table refuses it)

    /** Writes an object or array as JSON (8 decimals at most, "\r\n" line
        ends, UTF-8 without a byte-order mark), replacing the file. An
        absolute name is used as it is, a relative one lies in the user-preset
        folder; a relative name that leaves that folder is refused, and so are
        values that aren't script objects or arrays and values nested deeper than
        maxJsonDepth or holding more than maxJsonValues values (a value that
        holds itself among them). Every refusal is reported and writes nothing.
        Functions and engine objects inside the value are written as null. */
    void dumpAsJSON (const juce::var& object, const juce::String& fileName);

    /** The object or array a JSON file holds (the name as for dumpAsJSON());
        void for an empty name, a missing file, a name that leaves the
        user-preset folder (reported), a file above maxJsonFileBytes and text
        that doesn't parse within the bounded reader's limits. */
    juce::var loadFromJSON (const juce::String& fileName);

    /** The file a JSON name stands for; a default File when a relative name
        leaves the user-preset folder or there is no such folder. */
    static juce::File getJsonFile (const juce::String& fileName);

    static constexpr int maxJsonDepth = 256;
    static constexpr int maxJsonValues = 1 << 20;
    static constexpr juce::int64 maxJsonFileBytes = 64 * 1024 * 1024;

    /** One buffer per channel of the audio file the pool reference names
        (loaded into the audio-file pool on a miss, where it stays): from the pool of the
        expansion an "{EXP::" prefix names, else the current expansion's, else
        the project's. Each buffer holds a copy of its channel, so that it
        outlives the pool's entry. Void (reported) when nothing loads. */
    juce::var loadAudioFileIntoBufferArray (const juce::String& reference);

    /** The reference texts of the project's audio-file pool entries; loads nothing. */
    juce::var loadAudioFilesIntoPool() const;

    /** When on, the project's sample pool loads a sample file once for every
        sound that names it instead of sharing one. */
    void setAllowDuplicateSamples (bool shouldAllow);

    /** A new expansion handler object for the script. */
    juce::var createExpansionHandler();

    /** The handles of the listed expansions, in the handler's order. */
    juce::var getExpansionList();

    /** Makes the expansion of that name current (an empty name clears the
        current one); false when no expansion has the name. */
    bool setCurrentExpansion (const juce::String& name);

    /** Whether the pattern (ECMAScript-like syntax) matches anywhere in the
        input; false for a pattern that doesn't compile. The work is bounded
        (orva::BoundedRegex): a search beyond its limits is reported and gives false. */
    static bool matchesRegex (const juce::String& input, const juce::String& pattern);

    /** The first match and its groups (an unmatched group as ""); undefined
        when nothing matches, for an invalid pattern and beyond the limits. */
    static juce::var getRegexMatches (const juce::String& input, const juce::String& pattern);

    /** Sorts the array in place, stably, with the script function: a
        negative result puts its first argument first. False for a value that
        isn't an array or a comparator that isn't a script function. The sort
        works on a copy and writes it back once done: an error in the
        comparator leaves the array as it was; any comparator, even one that
        contradicts itself, ends after n log n calls. */
    bool sortWithFunction (const juce::var& array, const juce::var& comparator);

    //==============================================================================
    // Interface

    /** Colours a key of the on-screen keyboard (0 to 126; other keys store
        nothing); the keyboard repaints either way. The keyboard state
        belongs to the message thread, which paints with it: called
        elsewhere, the change is made there soon after. */
    void setKeyColour (int key, juce::uint32 colour);

    /** The lowest key the on-screen keyboard shows (any number; on the message thread as above). */
    void setLowestKeyToDisplay (int key);

    /** The overlay with the script's message (state 12). */
    void showMessage (const juce::String& message);

    /** A critical error stays on the overlay (state 8) and no later message
        replaces it; a non-critical one shows nothing. */
    void showErrorMessage (const juce::String& message, bool isCritical);

    /** Later, on the message thread, asks the question with "OK" and
        "Cancel"; the answer (true for OK) reaches the callback on the
        scripting thread while the script processor lives. Returns at once. */
    void showYesNoWindow (const juce::String& title, const juce::String& message, const juce::var& callback);

    /** 300 ms later, on the message thread, opens the address in the
        browser. Only http and https addresses with a host are opened; the
        browser is started without a shell. Empty and other addresses are
        reported and nothing opens. */
    void openWebsite (const juce::String& url);

    /** Whether openWebsite() opens the address (http or https with a host, no control characters). */
    static bool isOpenableAddress (const juce::String& url);

    /** Opens an address in a browser; the default starts "xdg-open" with it
        as its one argument. Tests set their own. Message thread. */
    using WebsiteOpener = void (*) (const juce::String& url);
    static void setWebsiteOpener (WebsiteOpener opener) noexcept;

    /** The name of macro 1 to 8; "Undefined" (reported) for other indexes. */
    juce::String getMacroName (int index) const;

    /** Names the eight macros from the array (missing names empty) and turns
        the frontend macros on for a non-empty array, off for an empty one.
        Any other value turns them off (reported) and changes no name. */
    void setFrontendMacros (const juce::var& names);

    /** The engine's global font, set on the message thread (empty: the default typeface). */
    void setGlobalFont (const juce::String& fontName);

    /** One undo or redo step of the engine's undo manager, later on the
        message thread; nothing once the script's module is gone. */
    void undo();
    void redo();

    /** Gives the running script more time, limited to maxTimeOutExtension
        milliseconds for the life of the interpreter. */
    void extendTimeOut (int milliseconds);
    static constexpr int maxTimeOutExtension = 10 * 60 * 1000;

    /** The same as Settings' methods of those names (ScriptingApiSettings.h). */
    double getZoomLevel() const;
    void setZoomLevel (double zoom);
    void setDiskMode (int mode);

private:
    juce::int64 timeOutExtended = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Engine)
};

} // namespace orva::ScriptingApi

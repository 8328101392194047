// The script's Engine object: tempo, time and unit conversions and engine queries.

#include "engine/scripting/api/ScriptingApiEngine.h"

#include "engine/files/Expansion.h"
#include "engine/files/ExpansionHandler.h"
#include "engine/files/FileHandler.h"
#include "engine/files/PoolCollection.h"
#include "engine/core/main_controller/EngineLibraries.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/core/main_controller/UserPresetService.h"
#include "engine/core/modulation/TempoSyncTable.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/BoundedRegex.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/UserSettingsAccess.h"
#include "platform/PlatformServices.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/scripting/api/ScriptingApiSettings.h"
#include "engine/scripting/interpreter/WeakCallbackHolder.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/DspNetworkAccess.h"
#include "engine/scripting/api/objects/MessageHolder.h"
#include "engine/scripting/api/objects/MidiList.h"
#include "engine/scripting/api/objects/ScriptExpansionHandler.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/api/objects/TimerObject.h"
#include "engine/scripting/api/ScriptDataObjects.h"
#include "engine/scripting/base/ScriptBaseMidiProcessor.h"
#include "engine/scripting/base/ComplexDataHolder.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/api/ScriptModuleHandles.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace orva::ScriptingApi
{

namespace engine_detail
{
// Puts the engine's functions in reach of scripts: the constructor ties each script name to a
// lambda that converts the script values, calls a method and wraps the answer. Methods look up the
// main controller through the owning processor when called and fall back to a neutral answer, such
// as 0, -1 or void, when it is missing. The beat conversions share one current tempo and one whole
// number of samples per quarter. Preset loads, keyboard, font, dialog and undo work goes to the
// message thread, so it may happen after the script call has returned. Refusals are told through
// reportScriptError().
Engine& asEngine (ApiClass* o) { return *static_cast<Engine*> (o); }

using V = juce::var;

double engineDouble (const V& v) { return (double) v; }
int engineInt (const V& v) { return ApiHelpers::toInt (v); }

/** A float's integer part, limited to the int range; 0 for NaN. */
int truncateLimited (float f) noexcept
{
    // Casting NaN to int is undefined, and NaN would slip past both limits below because it
    // compares false with them.
    if (std::isnan (f))
        return 0;

    // As a float this constant is 2147483648, the first value that no longer fits an int. The
    // largest float below it, 2147483520, still casts correctly.
    if (f >= 2147483647.0f)
        return std::numeric_limits<int>::max();

    // This limit is exact as a float, so the equal case gives the same result as the cast would.
    if (f <= -2147483648.0f)
        return std::numeric_limits<int>::min();

    // Drops the fraction towards zero: 22050.9 gives 22050 and -1.9 gives -1.
    return (int) f;
}

/** A double as a float, limited to the float range; NaN stays NaN. */
float engineFloat (double d) noexcept
{
    // Limiting comes before the cast because narrowing a double beyond the float range is
    // undefined. 1e300 and infinity both become FLT_MAX.
    return std::isnan (d) ? std::numeric_limits<float>::quiet_NaN()
                          : (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, d);
}

// Indexed by the note number modulo 12. The black keys are spelled with sharps, so
// getMidiNoteFromName() doesn't find a name written with a flat.
const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// One row of the device table. The row's position is the kind number that getDeviceName() and
// getDeviceBounds() take, so moving rows changes what a number means.
struct DeviceKind
{
    const char* name;
    int width, height;
};

const DeviceKind deviceKinds[] = {
    { "Desktop", 1024, 768 }, { "iPad", 1024, 768 }, { "iPadAUv3", 1024, 335 },
    { "iPhone", 568, 320 }, { "iPhoneAUv3", 568, 172 },
};

// Row 0 makes getDeviceType() answer "Desktop" and getDeviceResolution() answer 0, 0, 1024, 768.
constexpr int currentDeviceKind = 0;

juce::int64 getSamplePoolMemory (const FileHandlerBase* handler)
{
    // A missing handler or pool collection counts as 0 bytes, so getMemoryUsage() can add up
    // project and expansions without checks of its own.
    if (handler == nullptr || handler->getPoolCollection() == nullptr)
        return 0;

    // A pool that is absent or of another type fails the cast and also counts as 0.
    auto* pool = dynamic_cast<ModulatorSamplerSoundPool*> (handler->getPoolCollection()->getDataPool (FileHandlerBase::Samples));
    return pool != nullptr ? pool->getMemoryUsage() : 0;
}
/** The refusal text of one createAndRegister call, made once. */
struct DataCall
{
    // The whole sentence is joined when the object is made, so a refusal later needs no string
    // building. For the table call it reads "createAndRegisterTableData() only works in script
    // processors."
    explicit DataCall (const juce::String& name)
        : noHolderText (name + "() only works in script processors.")
    {
    }

    const juce::String noHolderText;
};

// These three live as long as the program. Each name must match the one registered in the
// constructor, because the script's author reads it in the refusal.
const DataCall createAndRegisterSliderPackDataCall ("createAndRegisterSliderPackData");
const DataCall createAndRegisterTableDataCall ("createAndRegisterTableData");
const DataCall createAndRegisterAudioFileCall ("createAndRegisterAudioFile");

/** The object as a script value; void for none. */
juce::var objectOrVoid (juce::ReferenceCountedObject* o)
{
    // A var made from a null object pointer would still have the object type, so a missing object
    // is turned into void explicitly.
    return o != nullptr ? juce::var (o) : juce::var();
}
} // namespace engine_detail

using namespace engine_detail;

// The namespace has functions but no constants, hence the 0 for the ApiClass base. The owner goes
// to the ScriptingObject base, through which the methods find the processor later.
Engine::Engine (ProcessorWithScriptingContent* owner)
    : ScriptingObject (owner), ApiClass (0)
{
    setThreadsForRules (threadsOf (owner));

    // Each registration carries a thread rule beside the name. Entries that read files, make
    // script objects or open windows are under notOnAudioThread; an anyThread entry has to cope
    // with the audio thread itself.
    addFunction ("allNotesOff", anyThread, [] (ApiClass* o) { asEngine (o).allNotesOff(); return V::undefined(); });
    addFunction ("getUptime", anyThread, [] (ApiClass* o) { return V (asEngine (o).getUptime()); });
    addFunction ("getHostBpm", anyThread, [] (ApiClass* o) { return V (asEngine (o).getHostBpm()); });
    addFunction1 ("setHostBpm", anyThread, [] (ApiClass* o, V bpm) { asEngine (o).setHostBpm (engineDouble (bpm)); return V::undefined(); });
    addFunction ("getCpuUsage", anyThread, [] (ApiClass* o) { return V (asEngine (o).getCpuUsage()); });
    addFunction ("getNumVoices", anyThread, [] (ApiClass* o) { return V (asEngine (o).getNumVoices()); });
    // Allowed on the audio thread because the method checks the thread and answers with its last
    // stored figure there.
    addFunction ("getMemoryUsage", anyThread, [] (ApiClass* o) { return V (asEngine (o).getMemoryUsage()); });
    addFunction1 ("getMilliSecondsForTempo", anyThread, [] (ApiClass* o, V i) { return V (asEngine (o).getMilliSecondsForTempo (engineInt (i))); });
    addFunction1 ("getSamplesForMilliSeconds", anyThread, [] (ApiClass* o, V ms) { return V (asEngine (o).getSamplesForMilliSeconds (engineDouble (ms))); });
    addFunction1 ("getMilliSecondsForSamples", anyThread, [] (ApiClass* o, V s) { return V (asEngine (o).getMilliSecondsForSamples (engineDouble (s))); });
    addFunction1 ("getQuarterBeatsForMilliSeconds", anyThread, [] (ApiClass* o, V ms) { return V (asEngine (o).getQuarterBeatsForMilliSeconds (engineDouble (ms))); });
    addFunction1 ("getQuarterBeatsForSamples", anyThread, [] (ApiClass* o, V s) { return V (asEngine (o).getQuarterBeatsForSamples (engineDouble (s))); });
    addFunction1 ("getSamplesForQuarterBeats", anyThread, [] (ApiClass* o, V q) { return V (asEngine (o).getSamplesForQuarterBeats (engineDouble (q))); });
    addFunction1 ("getMilliSecondsForQuarterBeats", anyThread, [] (ApiClass* o, V q) { return V (asEngine (o).getMilliSecondsForQuarterBeats (engineDouble (q))); });
    addFunction2 ("getQuarterBeatsForMilliSecondsWithTempo", anyThread, [] (ApiClass* o, V ms, V bpm) { return V (asEngine (o).getQuarterBeatsForMilliSecondsWithTempo (engineDouble (ms), engineDouble (bpm))); });
    addFunction2 ("getQuarterBeatsForSamplesWithTempo", anyThread, [] (ApiClass* o, V s, V bpm) { return V (asEngine (o).getQuarterBeatsForSamplesWithTempo (engineDouble (s), engineDouble (bpm))); });
    addFunction2 ("getSamplesForQuarterBeatsWithTempo", anyThread, [] (ApiClass* o, V q, V bpm) { return V (asEngine (o).getSamplesForQuarterBeatsWithTempo (engineDouble (q), engineDouble (bpm))); });
    addFunction2 ("getMilliSecondsForQuarterBeatsWithTempo", anyThread, [] (ApiClass* o, V q, V bpm) { return V (asEngine (o).getMilliSecondsForQuarterBeatsWithTempo (engineDouble (q), engineDouble (bpm))); });
    // The ApiClass pointer has no name in lambdas whose method is static: these conversions need
    // neither an owner nor a controller.
    addFunction1 ("getGainFactorForDecibels", anyThread, [] (ApiClass*, V db) { return V (getGainFactorForDecibels (engineDouble (db))); });
    addFunction1 ("getDecibelsForGainFactor", anyThread, [] (ApiClass*, V g) { return V (getDecibelsForGainFactor (engineDouble (g))); });
    addFunction1 ("getFrequencyForMidiNoteNumber", anyThread, [] (ApiClass*, V n) { return V (getFrequencyForMidiNoteNumber (engineInt (n))); });
    addFunction1 ("getPitchRatioFromSemitones", anyThread, [] (ApiClass*, V st) { return V (getPitchRatioFromSemitones (engineDouble (st))); });
    addFunction1 ("getSemitonesFromPitchRatio", anyThread, [] (ApiClass*, V r) { return V (getSemitonesFromPitchRatio (engineDouble (r))); });
    addFunction1 ("addModuleStateToUserPreset", notOnAudioThread, [] (ApiClass* o, V id) { asEngine (o).addModuleStateToUserPreset (id.toString()); return V::undefined(); });
    addFunction1 ("loadUserPreset", notOnAudioThread, [] (ApiClass* o, V f) { asEngine (o).loadUserPreset (f); return V::undefined(); });
    addFunction1 ("saveUserPreset", notOnAudioThread, [] (ApiClass* o, V f) { asEngine (o).saveUserPreset (f); return V::undefined(); });
    addFunction ("getUserPresetList", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).getUserPresetList(); });
    addFunction ("getCurrentUserPresetName", notOnAudioThread, [] (ApiClass* o) { return V (asEngine (o).getCurrentUserPresetName()); });
    addFunction1 ("loadNextUserPreset", notOnAudioThread, [] (ApiClass* o, V stay) { asEngine (o).loadNextUserPreset ((bool) stay); return V::undefined(); });
    addFunction1 ("loadPreviousUserPreset", notOnAudioThread, [] (ApiClass* o, V stay) { asEngine (o).loadPreviousUserPreset ((bool) stay); return V::undefined(); });
    addFunction1 ("setUserPresetTagList", notOnAudioThread, [] (ApiClass* o, V tags) { asEngine (o).setUserPresetTagList (tags); return V::undefined(); });
    addFunction ("getSampleRate", anyThread, [] (ApiClass* o) { return V (asEngine (o).getSampleRate()); });
    addFunction1 ("setMinimumSampleRate", notOnAudioThread, [] (ApiClass* o, V r) { return V (asEngine (o).setMinimumSampleRate (engineDouble (r))); });
    addFunction1 ("getMidiNoteName", notOnAudioThread, [] (ApiClass*, V n) { return V (getMidiNoteName (engineInt (n))); });
    addFunction1 ("getMidiNoteFromName", notOnAudioThread, [] (ApiClass*, V name) { return V (getMidiNoteFromName (name.toString())); });
    addFunction ("isMpeEnabled", anyThread, [] (ApiClass* o) { return V (asEngine (o).isMpeEnabled()); });
    addFunction ("getPlayHead", anyThread, [] (ApiClass* o) { return asEngine (o).getPlayHead(); });
    addFunction2 ("doubleToString", notOnAudioThread, [] (ApiClass*, V v, V digits) { return V (doubleToString (engineDouble (v), engineInt (digits))); });
    addFunction1 ("getMasterPeakLevel", anyThread, [] (ApiClass* o, V c) { return V (asEngine (o).getMasterPeakLevel (engineInt (c))); });
    addFunction ("getOS", notOnAudioThread, [] (ApiClass*) { return V (getOS()); });
    addFunction ("getDeviceType", notOnAudioThread, [] (ApiClass*) { return V (getDeviceType()); });
    addFunction ("getDeviceResolution", notOnAudioThread, [] (ApiClass*) { return getDeviceResolution(); });
    addFunction ("isPlugin", anyThread, [] (ApiClass* o) { return V (asEngine (o).isPlugin()); });
    addFunction ("getPreloadProgress", anyThread, [] (ApiClass* o) { return V (asEngine (o).getPreloadProgress()); });
    addFunction ("getPreloadMessage", anyThread, [] (ApiClass* o) { return V (asEngine (o).getPreloadMessage()); });
    addFunction ("getVersion", notOnAudioThread, [] (ApiClass*) { return V (getVersion()); });
    addFunction ("getName", notOnAudioThread, [] (ApiClass*) { return V (getName()); });
    addFunction1 ("isControllerUsedByAutomation", anyThread, [] (ApiClass* o, V c) { return V (asEngine (o).isControllerUsedByAutomation (engineInt (c))); });
    addFunction ("getControlRateDownsamplingFactor", anyThread, [] (ApiClass*) { return V (getControlRateDownsamplingFactor()); });
    // Allowed on the audio thread because the method itself hands the change to the message thread
    // in that case.
    addFunction1 ("setLatencySamples", anyThread, [] (ApiClass* o, V s) { asEngine (o).setLatencySamples (engineInt (s)); return V::undefined(); });
    addFunction ("getLatencySamples", anyThread, [] (ApiClass* o) { return V (asEngine (o).getLatencySamples()); });
    addFunction ("showSettingsWindow", notOnAudioThread, [] (ApiClass* o) { asEngine (o).showSettingsWindow(); return V::undefined(); });
    addFunction1 ("getSystemTime", notOnAudioThread, [] (ApiClass*, V dividers) { return V (getSystemTime ((bool) dividers)); });

    // MIDI list and message holder
    addFunction ("createMidiList", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).createMidiList(); });
    addFunction ("createTimerObject", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).createTimerObject(); });
    addFunction ("createMessageHolder", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).createMessageHolder(); });

    // Node networks
    addFunction1 ("createDspNetwork", notOnAudioThread, [] (ApiClass* o, V id) { return asEngine (o).createDspNetwork (id.toString()); });
    addFunction2 ("getDspNetworkReference", notOnAudioThread, [] (ApiClass* o, V processor, V id) { return asEngine (o).getDspNetworkReference (processor.toString(), id.toString()); });

    // Script data objects
    addFunction ("createSliderPackData", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).createSliderPackData(); });
    addFunction1 ("createAndRegisterSliderPackData", notOnAudioThread, [] (ApiClass* o, V i) { return asEngine (o).createAndRegisterSliderPackData (engineInt (i)); });
    addFunction1 ("createAndRegisterTableData", notOnAudioThread, [] (ApiClass* o, V i) { return asEngine (o).createAndRegisterTableData (engineInt (i)); });
    addFunction1 ("createAndRegisterAudioFile", notOnAudioThread, [] (ApiClass* o, V i) { return asEngine (o).createAndRegisterAudioFile (engineInt (i)); });

    // Filter modes
    addFunction ("getFilterModeList", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).getFilterModeList(); });

    // Scripted look-and-feel
    addFunction ("createGlobalScriptLookAndFeel", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).createGlobalScriptLookAndFeel(); });

    // Files and data
    addFunction2 ("dumpAsJSON", notOnAudioThread, [] (ApiClass* o, V object, V name) { asEngine (o).dumpAsJSON (object, name.toString()); return V::undefined(); });
    addFunction1 ("loadFromJSON", notOnAudioThread, [] (ApiClass* o, V name) { return asEngine (o).loadFromJSON (name.toString()); });
    addFunction1 ("loadAudioFileIntoBufferArray", notOnAudioThread, [] (ApiClass* o, V ref) { return asEngine (o).loadAudioFileIntoBufferArray (ref.toString()); });
    addFunction ("loadAudioFilesIntoPool", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).loadAudioFilesIntoPool(); });
    // This entry and the next four take their arguments and do nothing with them, so a script that
    // calls them simply runs on.
    addFunction2 ("getSampleFilesFromDirectory", notOnAudioThread, [] (ApiClass*, V, V) { return V(); });
    addFunction ("clearMidiFilePool", notOnAudioThread, [] (ApiClass*) { return V::undefined(); });
    addFunction ("clearSampleMapPool", notOnAudioThread, [] (ApiClass*) { return V::undefined(); });
    addFunction ("rebuildCachedPools", notOnAudioThread, [] (ApiClass*) { return V::undefined(); });
    addFunction1 ("loadImageIntoPool", notOnAudioThread, [] (ApiClass*, V) { return V::undefined(); });
    addFunction1 ("setAllowDuplicateSamples", notOnAudioThread, [] (ApiClass* o, V allow) { asEngine (o).setAllowDuplicateSamples ((bool) allow); return V::undefined(); });
    addFunction ("getExpansionList", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).getExpansionList(); });
    addFunction1 ("setCurrentExpansion", notOnAudioThread, [] (ApiClass* o, V name) { return V (asEngine (o).setCurrentExpansion (name.toString())); });
    addFunction2 ("matchesRegex", notOnAudioThread, [] (ApiClass*, V input, V pattern) { return V (matchesRegex (input.toString(), pattern.toString())); });
    addFunction2 ("getRegexMatches", notOnAudioThread, [] (ApiClass*, V input, V pattern) { return getRegexMatches (input.toString(), pattern.toString()); });
    addFunction2 ("sortWithFunction", notOnAudioThread, [] (ApiClass* o, V array, V comparator) { return V (asEngine (o).sortWithFunction (array, comparator)); });

    // Interface
    addFunction2 ("setKeyColour", notOnAudioThread, [] (ApiClass* o, V key, V colour) { asEngine (o).setKeyColour (engineInt (key), (juce::uint32) ApiHelpers::toInt64 (colour)); return V::undefined(); });
    addFunction1 ("setLowestKeyToDisplay", notOnAudioThread, [] (ApiClass* o, V key) { asEngine (o).setLowestKeyToDisplay (engineInt (key)); return V::undefined(); });
    addFunction1 ("showMessage", notOnAudioThread, [] (ApiClass* o, V message) { asEngine (o).showMessage (message.toString()); return V::undefined(); });
    addFunction2 ("showErrorMessage", notOnAudioThread, [] (ApiClass* o, V message, V critical) { asEngine (o).showErrorMessage (message.toString(), (bool) critical); return V::undefined(); });
    addFunction ("createExpansionHandler", notOnAudioThread, [] (ApiClass* o) { return asEngine (o).createExpansionHandler(); });
    addFunction3 ("showYesNoWindow", notOnAudioThread, [] (ApiClass* o, V title, V message, V callback) { asEngine (o).showYesNoWindow (title.toString(), message.toString(), callback); return V::undefined(); });
    addFunction1 ("openWebsite", notOnAudioThread, [] (ApiClass* o, V url) { asEngine (o).openWebsite (url.toString()); return V::undefined(); });
    addFunction1 ("getMacroName", notOnAudioThread, [] (ApiClass* o, V index) { return V (asEngine (o).getMacroName (engineInt (index))); });
    addFunction1 ("setFrontendMacros", notOnAudioThread, [] (ApiClass* o, V names) { asEngine (o).setFrontendMacros (names); return V::undefined(); });
    addFunction1 ("setGlobalFont", notOnAudioThread, [] (ApiClass* o, V font) { asEngine (o).setGlobalFont (font.toString()); return V::undefined(); });
    addFunction1 ("loadFont", notOnAudioThread, [] (ApiClass*, V) { return V::undefined(); });
    addFunction2 ("loadFontAs", notOnAudioThread, [] (ApiClass*, V, V) { return V::undefined(); });
    addFunction ("undo", notOnAudioThread, [] (ApiClass* o) { asEngine (o).undo(); return V::undefined(); });
    addFunction ("redo", notOnAudioThread, [] (ApiClass* o) { asEngine (o).redo(); return V::undefined(); });
    addFunction1 ("setCompileProgress", anyThread, [] (ApiClass*, V) { return V::undefined(); });
    addFunction1 ("extendTimeOut", notOnAudioThread, [] (ApiClass* o, V ms) { asEngine (o).extendTimeOut (engineInt (ms)); return V::undefined(); });
    addFunction ("getSettingsWindowObject", notOnAudioThread, [] (ApiClass*) { reportScriptError ("Deprecated"); return V(); });
    addFunction ("getZoomLevel", notOnAudioThread, [] (ApiClass* o) { return V (asEngine (o).getZoomLevel()); });
    addFunction1 ("setZoomLevel", notOnAudioThread, [] (ApiClass* o, V zoom) { asEngine (o).setZoomLevel (engineDouble (zoom)); return V::undefined(); });
    addFunction1 ("setDiskMode", notOnAudioThread, [] (ApiClass* o, V mode) { asEngine (o).setDiskMode (engineInt (mode)); return V::undefined(); });
}

Engine::~Engine() = default;

juce::Identifier Engine::getStaticObjectName()
{
    static const juce::Identifier id ("Engine");
    return id;
}

MainController* Engine::getMainController() const noexcept
{
    // Looked up on each call and not kept. The result can be null, so callers test it before use.
    auto* p = getScriptProcessor();
    return p != nullptr ? p->getMainControllerForScripting() : nullptr;
}

//==============================================================================
// Scripted look-and-feel

namespace
{
// Null until setScriptLookAndFeelMaker() is called; until then a script gets void unless the
// controller already has an object. Atomic, because setting and reading may happen on different
// threads.
std::atomic<Engine::ScriptLookAndFeelMaker> scriptLookAndFeelMaker { nullptr };
}

void Engine::setScriptLookAndFeelMaker (ScriptLookAndFeelMaker maker) noexcept
{
    // The release store pairs with the acquire load in createGlobalScriptLookAndFeel(), so
    // whatever was prepared before this call is visible to the thread that runs the maker.
    scriptLookAndFeelMaker.store (maker, std::memory_order_release);
}

juce::var Engine::createGlobalScriptLookAndFeel()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return {};

    // The compilation keeps it: one that doesn't ask for it drops it.
    if (auto* jp = dynamic_cast<ScriptRunner*> (getScriptProcessor()))
        jp->noteScriptLookAndFeelUsed();

    // Only the maker's object makes itself the controller's current one.
    const auto held = mc->getCurrentScriptLookAndFeel();

    // With an object already current, scripts share that one and the maker isn't called. The use
    // was noted above in either case, so the compilation keeps it.
    if (held != nullptr)
        return juce::var (held.get());

    // It makes itself the controller's current one.
    auto* make = scriptLookAndFeelMaker.load (std::memory_order_acquire);
    return make != nullptr ? juce::var (make (getScriptProcessor())) : juce::var();
}

//==============================================================================
// User presets

namespace
{
/** The preset file a script names: an absolute path as it is, otherwise below
    the user preset folder with ".preset" added. A relative path that leads
    out of that folder gives a default File and the refusal. */
juce::File resolvePresetPath (const juce::String& path, juce::String& refusal)
{
    // An empty path leaves the refusal empty as well, so loadUserPreset() goes on and ends at its
    // test for an existing file.
    if (path.isEmpty())
        return {};

    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    // The name may hold subfolders: "Bass/Soft" means Soft.preset in the folder Bass below the
    // user preset folder.
    const auto folder = FrontendHandler::getUserPresetFolder();
    const auto file = folder.getChildFile (path + ".preset");

    // getChildFile() resolves ".." parts, so "../Other" ends up beside the folder and is
    // recognised here by its final place, not by its spelling.
    if (! file.isAChildOf (folder))
    {
        refusal = "The user preset " + path + " lies outside the user preset folder";
        return {};
    }

    return file;
}

/** Runs a load of the user-preset handler on the message thread, later. A
    script calls it holding the script lock, and a load waits for the
    sample-loading thread's queue, whose running preset load waits for the
    script lock: never both at once. */
void loadOnMessageThread (MainController* controller, std::function<juce::Result (UserPresetService&)> load)
{
    // The message may run after the controller is gone. The weak reference is then null and the
    // load is skipped.
    juce::WeakReference<MainController> mc (controller);

    juce::MessageManager::callAsync ([mc, load = std::move (load)]
    {
        auto* c = mc.get();
        const auto& find = EngineLibraries::get().userPresetServiceOf;

        // The service is looked up afresh on the message thread instead of being carried over from
        // the script's thread, since it may have gone in between. The load's own failure is
        // reported from here, after the script call has returned.
        if (auto* service = c != nullptr && find ? find (*c) : nullptr)
            if (auto r = load (*service); r.failed())
                ScriptingObject::reportScriptError (r.getErrorMessage());
    });
}
} // namespace

// Reports the missing service itself, so callers need a null test but no report of their own.
UserPresetService* Engine::getUserPresetService() const
{
    auto* mc = getMainController();
    const auto& find = EngineLibraries::get().userPresetServiceOf;
    auto* service = mc != nullptr && find ? find (*mc) : nullptr;

    if (service == nullptr)
        reportScriptError ("There are no user presets here");

    return service;
}

// The checks run on the calling thread, so the script hears of a wrong name at once. Only the load
// is posted, which means that the preset isn't loaded yet when this returns.
void Engine::loadUserPreset (const juce::var& pathOrFile)
{
    juce::String path;

    // A value that is neither text nor a file object leaves the path empty and ends in the
    // "doesn't exist" report further down.
    if (pathOrFile.isString())
        path = pathOrFile.toString();
    else if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (pathOrFile.getObject()))
        path = f->getFile().getFullPathName();

    juce::String refusal;
    const auto file = resolvePresetPath (path, refusal);

    // Tested before the file itself, because a refused path also gives a default File and would
    // otherwise be reported as a missing preset.
    if (refusal.isNotEmpty())
    {
        reportScriptError (refusal);
        return;
    }

    auto* mc = getMainController();

    // A missing controller gets the same report as one whose kill-state handler isn't initialised
    // yet.
    if (mc == nullptr || ! mc->getKillStateHandler().isInitialised())
    {
        reportScriptError ("Do not load user presets at startup.");
        return;
    }

    if (! file.existsAsFile())
    {
        reportScriptError ("User preset " + file.getFullPathName() + " doesn't exist");
        return;
    }

    // The service is asked for here only to report its absence to the script. The file is captured
    // by value because the lambda outlives this call.
    if (getUserPresetService() != nullptr)
        loadOnMessageThread (mc, [file] (UserPresetService& service) { return service.loadPresetAndMakeCurrent (file); });
}

void Engine::saveUserPreset (const juce::var& nameOrFile)
{
    auto* service = getUserPresetService();

    if (service == nullptr)
        return;

    // Both return at once: the overwrite question is the message thread's.
    const auto r = [&]
    {
        // A file object is saved to the place it names; anything else is taken as a name.
        if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (nameOrFile.getObject()))
            return service->savePresetFileLater (f->getFile());

        // Void and undefined become the empty string explicitly, because an undefined var converts
        // to the text "undefined", which would be taken as the preset's name.
        return service->saveNamedPresetLater (nameOrFile.isVoid() || nameOrFile.isUndefined() ? juce::String()
                                                                                               : nameOrFile.toString());
    }();

    if (r.failed())
        reportScriptError (r.getErrorMessage());
}

juce::var Engine::getUserPresetList() const
{
    const auto folder = FrontendHandler::getUserPresetFolder();
    juce::Array<juce::var> list;

    // A folder that doesn't exist gives an empty list, not a report.
    if (! folder.isDirectory())
        return list;

    // Searches subfolders too, and noCycles keeps symbolic links from leading round in circles.
    // "Bass/Soft.preset" is listed as "Bass/Soft", with forward slashes on each platform, which is
    // the form that loadUserPreset() accepts.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles))
        list.add (f.getRelativePathFrom (folder).replaceCharacter ('\\', '/').upToFirstOccurrenceOf (".preset", false, false));

    return list;
}

juce::String Engine::getCurrentUserPresetName() const
{
    auto* service = getUserPresetService();
    // Without a service the script gets the empty string, after getUserPresetService() has made
    // its report.
    return service != nullptr ? service->getCurrentFile().getFileNameWithoutExtension() : juce::String();
}

void Engine::loadNextUserPreset (bool stayInDirectory)
{
    // Tells the script at once if there is no service. The stepping happens later on the message
    // thread, so the current preset name is unchanged right after this call.
    if (getUserPresetService() != nullptr)
        loadOnMessageThread (getMainController(), [stayInDirectory] (UserPresetService& service)
        {
            return service.stepUserPreset (true, stayInDirectory);
        });
}

// Takes the same way as loadNextUserPreset(); the first argument of stepUserPreset() gives the
// direction, false being backwards.
void Engine::loadPreviousUserPreset (bool stayInDirectory)
{
    if (getUserPresetService() != nullptr)
        loadOnMessageThread (getMainController(), [stayInDirectory] (UserPresetService& service)
        {
            return service.stepUserPreset (false, stayInDirectory);
        });
}

void Engine::setUserPresetTagList (const juce::var& tags)
{
    const auto* array = tags.getArray();

    // Anything but an array is ignored without a report, and the old tags stay.
    if (array == nullptr)
        return;

    juce::StringArray names;

    // Elements are turned into text one by one, so a number in the array becomes a tag as well.
    for (const auto& t : *array)
        names.add (t.toString());

    if (auto* service = getUserPresetService())
        service->setTagNames (names);
}

//==============================================================================
// Modules stored with user presets

void Engine::addModuleStateToUserPreset (const juce::String& moduleId)
{
    // The list of module ids is kept by the script processor. For a processor of another type, or
    // one that doesn't run a MIDI script, the call does nothing.
    auto* owner = dynamic_cast<ScriptBaseMidiProcessor*> (getScriptProcessor());

    if (owner == nullptr || ! owner->runsMidiScript())
        return;

    // An empty id is the way to clear the list; it is handled before the search, where it would
    // count as a module that can't be found.
    if (moduleId.isEmpty())
    {
        owner->clearUserPresetModuleIds();
        return;
    }

    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;
    auto* module = chain != nullptr ? findFirstProcessorWithId (chain, moduleId) : nullptr;

    if (module == nullptr)
    {
        reportScriptError ("Can't find processor " + moduleId);
        return;
    }

    // A preset carries a module's own values only: none that holds modules.
    std::vector<Processor*> pending { module };

    // Walks the module and everything below it with an explicit stack: one processor is taken off,
    // tested, and its children are put on. A Chain at any depth refuses the whole module, and
    // since nothing has been added yet there is nothing to take back.
    while (! pending.empty())
    {
        auto* p = pending.back();
        pending.pop_back();

        if (dynamic_cast<Chain*> (p) != nullptr)
        {
            reportScriptError ("Can't store modules with child modules");
            return;
        }

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (auto* child = p->getChildProcessor (i))
                pending.push_back (child);
    }

    // The add can fail because the id is already there or because the list is full. The second
    // test tells the two apart: a duplicate passes silently, a full list is reported with its
    // limit.
    if (owner->addUserPresetModuleId (moduleId))
        reportScriptError ("Added " + moduleId + " to user preset system");
    else if (! owner->getUserPresetModuleIds().contains (moduleId))
        reportScriptError ("Can't add " + moduleId + ": the user preset system holds "
                           + juce::String (ScriptBaseMidiProcessor::maxUserPresetModules) + " modules already");
}

//==============================================================================
// Script data objects

juce::var Engine::createSliderPackData()
{
    // The var holds the reference that keeps the new object alive, so nothing is deleted here. The
    // other create methods that wrap a new object work the same way.
    return juce::var (new ScriptingObjects::ScriptSliderPackData (getScriptProcessor()));
}

ComplexDataHolder* Engine::getDataHolderFor (const DataCall& call) const
{
    // A null processor gives a null holder, so both that case and a processor without data slots
    // lead to the refusal of the given call.
    auto* holder = dynamic_cast<ComplexDataHolder*> (getScriptProcessor());

    if (holder == nullptr)
        reportScriptError (call.noHolderText);

    return holder;
}

juce::var Engine::createAndRegisterSliderPackData (int index)
{
    auto* holder = getDataHolderFor (createAndRegisterSliderPackDataCall);
    // Void has two causes here: no holder, which has been reported already, or a holder that gave
    // no object for this index.
    return objectOrVoid (holder != nullptr ? holder->getOrCreateSliderPack (index) : nullptr);
}

juce::var Engine::createAndRegisterTableData (int index)
{
    auto* holder = getDataHolderFor (createAndRegisterTableDataCall);
    return objectOrVoid (holder != nullptr ? holder->getOrCreateTable (index) : nullptr);
}

juce::var Engine::createAndRegisterAudioFile (int index)
{
    auto* holder = getDataHolderFor (createAndRegisterAudioFileCall);
    return objectOrVoid (holder != nullptr ? holder->getOrCreateAudioFile (index) : nullptr);
}

bool Engine::isOnAudioThread() const noexcept
{
    auto* mc = getMainController();
    // Answers false without a controller. The callers have established that there is one before
    // they rely on this.
    return mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio();
}

double Engine::getCurrentTempo() const noexcept
{
    auto* mc = getMainController();
    const double t = mc != nullptr ? mc->getBpm() : 0.0;
    // 0, a negative tempo and NaN all fail the comparison and become 120, so callers can divide by
    // the result.
    return t > 0.0 ? t : 120.0;
}

//==============================================================================
double Engine::getUptime() const
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return 0.0;

    // This is the controller's own time; the position of the current event is added below.
    double t = mc->getUptime();

    // During an event callback the event's time stamp, a sample count, refines the time: 441
    // samples at 44100 Hz add 0.01 seconds. The rate is tested before it is used as the divisor.
    if (auto* p = getScriptProcessor())
        if (auto* e = p->getCurrentEventForScripting())
            if (const double sr = getSampleRate(); sr > 0.0)
                t += (double) e->getTimeStamp() / sr;

    return t;
}

double Engine::getHostBpm() const
{
    return getCurrentTempo();
}

void Engine::setHostBpm (double bpm)
{
    // Infinity and NaN are dropped here, so the controller keeps the tempo it has.
    if (! std::isfinite (bpm))
        return;

    if (auto* mc = getMainController())
        mc->setHostBpm (bpm);
}

double Engine::getSampleRate() const
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;
    // 0 means that there is no controller or no main chain.
    return chain != nullptr ? chain->getSampleRate() : 0.0;
}

bool Engine::setMinimumSampleRate (double rate)
{
    auto* mc = getMainController();

    // NaN is refused here because it compares false with both limits and would pass through
    // jlimit() unchanged.
    if (mc == nullptr || std::isnan (rate))
        return false;

    // Out-of-range rates are limited and not refused: 0 becomes 1 and 1000000 becomes 384000.
    return mc->setMinimumSampleRate (juce::jlimit (1.0, 384000.0, rate));
}

int Engine::getSamplesPerQuarter (double bpm, double sampleRate) noexcept
{
    // A tempo of exactly 0 is replaced by the default of 120, which keeps the division below from
    // having a zero divisor.
    if (bpm == 0.0)
        bpm = 120.0;

    // The length of a quarter is a whole number of samples: 120 bpm at 44100 Hz gives 22050, and
    // 130 bpm gives 20353 from about 20353.85. The beat conversions build on this cut value.
    return truncateLimited (60.0f / engineFloat (bpm) * engineFloat (sampleRate));
}

double Engine::getMilliSecondsForTempo (int tempoIndex) const
{
    const float factor = TempoSyncTable::getFactor (tempoIndex);
    // The factor is a multiple of a quarter note. At 120 bpm a quarter lasts 500 ms, so a factor
    // of 0.5 gives 250 ms. The sum is done in single precision and widened at the end.
    return (double) (60.0f / engineFloat (getCurrentTempo()) * factor * 1000.0f);
}

double Engine::getSamplesForMilliSeconds (double ms) const
{
    // Keeps the fraction of a sample, unlike the beat conversions: 500 ms at 48000 Hz gives 24000,
    // and 0.01 ms gives 0.48.
    return ms / 1000.0 * getSampleRate();
}

double Engine::getMilliSecondsForSamples (double samples) const
{
    // The inverse of getSamplesForMilliSeconds(): 24000 samples at 48000 Hz give 500 ms.
    return samples / getSampleRate() * 1000.0;
}

double Engine::getQuarterBeatsForMilliSeconds (double ms) const
{
    // The four forms without a tempo argument pass on getCurrentTempo(), which is above 0 in all
    // cases, and leave the calculation to the WithTempo form.
    return getQuarterBeatsForMilliSecondsWithTempo (ms, getCurrentTempo());
}

double Engine::getQuarterBeatsForSamples (double samples) const
{
    return getQuarterBeatsForSamplesWithTempo (samples, getCurrentTempo());
}

double Engine::getSamplesForQuarterBeats (double quarters) const
{
    return getSamplesForQuarterBeatsWithTempo (quarters, getCurrentTempo());
}

double Engine::getMilliSecondsForQuarterBeats (double quarters) const
{
    return getMilliSecondsForQuarterBeatsWithTempo (quarters, getCurrentTempo());
}

double Engine::getQuarterBeatsForMilliSecondsWithTempo (double ms, double bpm) const
{
    // Read once, so that the conversion to samples and the length of a quarter use the same rate.
    const double sr = getSampleRate();
    // 250 ms at 44100 Hz are 11025 samples; with 22050 samples per quarter at 120 bpm that is 0.5
    // quarters.
    return (ms / 1000.0 * sr) / (double) getSamplesPerQuarter (bpm, sr);
}

double Engine::getQuarterBeatsForSamplesWithTempo (double samples, double bpm) const
{
    // Divides by the same whole number that getSamplesForQuarterBeatsWithTempo() multiplies by, so
    // converting there and back agrees. Using the exact length in one of them would break that.
    return samples / (double) getSamplesPerQuarter (bpm, getSampleRate());
}

double Engine::getSamplesForQuarterBeatsWithTempo (double quarters, double bpm) const
{
    // 1.5 quarters at 120 bpm and 44100 Hz give 33075 samples. The number of quarters isn't
    // rounded, so the result can have a fraction.
    return (double) getSamplesPerQuarter (bpm, getSampleRate()) * quarters;
}

double Engine::getMilliSecondsForQuarterBeatsWithTempo (double quarters, double bpm) const
{
    const double sr = getSampleRate();
    // Goes through the whole-sample length, so the result can differ slightly from the plain
    // formula: one quarter at 130 bpm and 44100 Hz gives about 461.519 ms, where 60000 / 130 is
    // about 461.538.
    return ((double) getSamplesPerQuarter (bpm, sr) * quarters) / sr * 1000.0;
}

//==============================================================================
double Engine::getGainFactorForDecibels (double dB) noexcept
{
    // Multiplying by 0.05 is the division by 20 of the decibel formula: -6 dB gives about 0.501.
    // At -100 dB and below, and for NaN, the answer is exactly 0.
    return dB > -100.0 ? std::pow (10.0, dB * 0.05) : 0.0;
}

double Engine::getDecibelsForGainFactor (double gain) noexcept
{
    // 0, negative gains and NaN take the floor directly, which keeps them out of the logarithm.
    // Small gains are held at the same floor: 0.000001 would be -120 dB and gives -100.
    return gain > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (gain)) : -100.0;
}

double Engine::getFrequencyForMidiNoteNumber (int note) noexcept
{
    // Equal temperament with note 69 at 440 Hz: note 81 gives 880 and note 60 about 261.63. The
    // note isn't limited to the MIDI range.
    return 440.0 * std::pow (2.0, ((double) note - 69.0) / 12.0);
}

double Engine::getPitchRatioFromSemitones (double semitones) noexcept
{
    // 12 semitones give 2, -12 give 0.5 and 7 give about 1.498. Fractions work as well.
    return std::pow (2.0, semitones / 12.0);
}

double Engine::getSemitonesFromPitchRatio (double ratio) noexcept
{
    // The inverse of getPitchRatioFromSemitones(): a ratio of 2 gives 12 and a ratio of 1.5 about
    // 7.02.
    return 12.0 * std::log2 (ratio);
}

juce::String Engine::getMidiNoteName (int note)
{
    if (! juce::isPositiveAndBelow (note, 128))
        return {};

    // Asks for sharps, for the octave number and for middle C in octave 3, so note 60 is "C3".
    // getMidiNoteFromName() must keep to the same numbering for names to convert back.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 3);
}

int Engine::getMidiNoteFromName (const juce::String& name)
{
    // Builds the name of each note and compares it exactly, so "c3" with a small letter isn't
    // found. The octave is the note divided by 12, less 2: note 0 is "C-2", note 60 is "C3" and
    // note 127 is "G8".
    for (int i = 0; i < 128; ++i)
        if (name == juce::String (noteNames[i % 12]) + juce::String (i / 12 - 2))
            return i;

    return -1;
}

juce::String Engine::doubleToString (double value, int digits)
{
    // The limit on the decimals is what makes the fixed buffer large enough: a sign, 309 digits,
    // the point and 32 decimals come to 343 characters. Raising it means checking the buffer size
    // again.
    digits = juce::jlimit (0, 32, digits);

    // Fixed notation of any double: at most 309 integer digits, the sign, the point and the decimals.
    char buffer[400];
    // The star takes the precision from the digits argument: 3.14159 with 2 digits gives "3.14".
    const int n = std::snprintf (buffer, sizeof (buffer), "%.*f", digits, value);

    if (n <= 0)
        return {};

    // snprintf() answers the length the full text would have, not the length it wrote, so it is
    // held to the buffer without its closing zero.
    return juce::String (buffer, (size_t) juce::jmin (n, (int) sizeof (buffer) - 1));
}

//==============================================================================
void Engine::allNotesOff()
{
    if (auto* mc = getMainController())
        mc->allNotesOff();
}

double Engine::getCpuUsage() const
{
    auto* mc = getMainController();
    return mc != nullptr ? (double) mc->getCpuUsage() : 0.0;
}

int Engine::getNumVoices() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getNumActiveVoices() : 0;
}

double Engine::getMemoryUsage() const
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return 0.0;

    // The audio thread doesn't walk the pools; it gets the figure that the last call on another
    // thread stored.
    if (isOnAudioThread())
        return lastMemoryUsage.load();

    // Starts with the project's own sample pool; the loop below adds the pool of each expansion.
    juce::int64 bytes = getSamplePoolMemory (mc->getProjectFileHandler());

    if (auto* expansions = mc->getExpansionHandler())
        for (int i = 0; i < expansions->getNumExpansions(); ++i)
            bytes += getSamplePoolMemory (expansions->getExpansion (i));

    // Bytes to megabytes of 1024 x 1024: 52428800 bytes give 50.
    const double mb = (double) bytes / 1024.0 / 1024.0;
    // Stored for later calls from the audio thread, which read this value instead of counting.
    lastMemoryUsage.store (mb);
    return mb;
}

double Engine::getMasterPeakLevel (int channel) const
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr;
    // Channel 0 reads meter value 1, and any other channel number reads meter value 3, so a
    // channel out of range isn't refused.
    return chain != nullptr ? (double) chain->getMeterValue (channel == 0 ? 1 : 3) : 0.0;
}

double Engine::getPreloadProgress() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadProgress() : 0.0;
}

juce::String Engine::getPreloadMessage() const
{
    auto* mc = getMainController();

    // The audio thread gets an empty text, the same answer as without a controller.
    if (mc == nullptr || isOnAudioThread())
        return {};

    return mc->getSampleManager().getPreloadMessage();
}

void Engine::setLatencySamples (int samples)
{
    auto* mc = getMainController();
    auto* host = mc != nullptr ? mc->getHostConnection() : nullptr;

    // An unchanged latency ends here, so a script can call this repeatedly without the host being
    // told each time.
    if (host == nullptr || samples == host->getHostLatency())
        return;

    // The host hears of it through the processor's listeners: from the
    // message thread, never from an audio callback.
    if (isOnAudioThread())
    {
        // The change is tied to the processor, and the callback finds the host connection again
        // through it. Without a processor nothing is posted.
        if (auto* p = getProcessor())
            mc->callOnMessageThreadLater (p, [] (Dispatchable* d, std::int64_t latency)
            {
                auto* processor = dynamic_cast<Processor*> (d);
                auto* connection = processor != nullptr ? processor->getMainController()->getHostConnection() : nullptr;

                // Compared once more, because another change may have arrived between the post and
                // this call. The value began as an int, so narrowing it back loses nothing.
                if (connection != nullptr && (int) latency != connection->getHostLatency())
                    connection->setHostLatency ((int) latency);

                return Dispatchable::Status::OK;
            }, samples);

        return;
    }

    // Away from the audio thread the change is made at once, so getLatencySamples() can be read
    // right after it.
    host->setHostLatency (samples);
}

void Engine::showSettingsWindow()
{
    // Held weakly, since the controller may be gone when the message runs. It is tested here to
    // avoid an empty post and again in the callback before use.
    juce::WeakReference<MainController> mc (getMainController());

    if (mc == nullptr)
        return;

    juce::MessageManager::callAsync ([mc]
    {
        if (auto* controller = mc.get())
            controller->showSettingsWindow();
    });
}

int Engine::getLatencySamples() const
{
    auto* mc = getMainController();
    auto* host = mc != nullptr ? mc->getHostConnection() : nullptr;
    return host != nullptr ? host->getHostLatency() : 0;
}

bool Engine::isMpeEnabled() const
{
    auto* mc = getMainController();
    return mc != nullptr && mc->isMpeEnabled();
}

juce::var Engine::getPlayHead() const
{
    auto* mc = getMainController();
    return mc != nullptr ? juce::var (mc->getHostInfoObject().get()) : juce::var();
}

int Engine::isControllerUsedByAutomation (int controllerNumber) const
{
    auto* mc = getMainController();
    auto* handler = mc != nullptr ? mc->getMacroManager().getMidiControlAutomationHandler() : nullptr;

    if (handler == nullptr)
        return -1;

    // Read once before the loop, so the end of the search is fixed when it starts.
    const int numConnections = handler->getNumActiveConnections();

    // The answer is the position of the first connection with this controller number. 0 is a valid
    // position, so scripts have to compare with -1 and not test for truth.
    for (int i = 0; i < numConnections; ++i)
        if (handler->getEntryAtIndex (i).controllerNumber == controllerNumber)
            return i;

    return -1;
}

juce::String Engine::getDeviceName (int kind)
{
    // A kind outside the table gives an empty name, as getDeviceBounds() gives an empty rectangle.
    return juce::isPositiveAndBelow (kind, (int) std::size (deviceKinds)) ? juce::String (deviceKinds[kind].name) : juce::String();
}

juce::Rectangle<int> Engine::getDeviceBounds (int kind)
{
    if (! juce::isPositiveAndBelow (kind, (int) std::size (deviceKinds)))
        return {};

    // The origin is 0, 0 for each kind; only width and height come from the table.
    return { 0, 0, deviceKinds[kind].width, deviceKinds[kind].height };
}

juce::String Engine::getDeviceType()
{
    return getDeviceName (currentDeviceKind);
}

juce::var Engine::getDeviceResolution()
{
    const auto r = getDeviceBounds (currentDeviceKind);
    // The script gets an array in the order x, y, width, height.
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

bool Engine::isPlugin() const
{
    auto* mc = getMainController();
    auto* host = mc != nullptr ? mc->getHostConnection() : nullptr;
    return host != nullptr && host->isHostPlugin();
}

juce::String Engine::getSystemTime (bool includeDividerCharacters)
{
    // Local time. With dividers the text has the hyphens and colons of ISO 8601; without them the
    // digits stand together, which also suits file names.
    return juce::Time::getCurrentTime().toISO8601 (includeDividerCharacters);
}

//==============================================================================
// MIDI list and message holder

juce::var Engine::createMidiList() const
{
    return juce::var (new ScriptingObjects::MidiList (getScriptProcessor()));
}

juce::var Engine::createTimerObject() const
{
    return juce::var (new ScriptingObjects::TimerObject (getScriptProcessor()));
}

juce::var Engine::createMessageHolder() const
{
    return juce::var (new ScriptingObjects::ScriptingMessageHolder (getScriptProcessor()));
}

juce::var Engine::createDspNetwork (const juce::String& id) const
{
    // Networks belong to processors that also implement DspNetworkAccess; the cast finds that side
    // of the object, and fails for a null processor too.
    if (auto* access = dynamic_cast<DspNetworkAccess*> (getScriptProcessor()))
        return access->getOrCreateNetworkForScript (id);

    reportScriptError ("Not available on this script processor");
    return {};
}

juce::var Engine::getDspNetworkReference (const juce::String& processorId, const juce::String& id) const
{
    auto* mc = getMainController();
    auto* p = mc != nullptr ? findFirstProcessorWithId (mc->getMainSynthChain(), processorId) : nullptr;

    // An unknown processor id, a processor without networks and an unknown network id all come to
    // the same report below, because the cast of a null pointer is null and the lookup has to give
    // an object.
    if (auto* access = dynamic_cast<DspNetworkAccess*> (p))
        if (auto network = access->findNetworkForScript (id); network.isObject())
            return network;

    reportScriptError ("Can't find DSP network with given ID");
    return {};
}

//==============================================================================
// Filter modes

juce::var Engine::getFilterModeList() const
{
    // The mode object is made with the calling script's processor, and a new one is made on each
    // call.
    return juce::var (new ScriptingObjects::ScriptingEffect::FilterModeObject (getScriptProcessor()));
}

//==============================================================================
// Files and data

namespace
{

/** The value as the JSON file holds it: numbers with at most 8 decimal
    places, objects and arrays copied (the script's own stay as they are).
    False beyond the limits of nesting (which also stops a value that holds
    itself) and of the number of values. */
bool copyForJson (const juce::var& v, juce::var& copy, int depth, int& budget)
{
    // The budget is shared by the whole recursion and counts values across all branches, while the
    // depth counts along one branch. It is lowered before the test, so a budget of 3 allows
    // exactly 3 values.
    if (--budget < 0 || depth > Engine::maxJsonDepth)
        return false;

    // What JSON can't hold (functions, objects of the engine) is written as null.
    if (v.isMethod() || OrvaJavascriptEngine::isScriptFunction (v))
    {
        // This has to come before the object branch: a script function can also be a
        // DynamicObject, as isJsonContainer() takes into account, and would otherwise be written
        // out property by property.
        copy = juce::var();
        return true;
    }

    if (auto* array = v.getArray())
    {
        juce::Array<juce::var> elements;
        elements.ensureStorageAllocated (array->size());

        for (const auto& element : *array)
        {
            juce::var c;

            // A limit reached anywhere gives up the whole copy, so a partly copied array never
            // reaches the caller.
            if (! copyForJson (element, c, depth + 1, budget))
                return false;

            elements.add (c);
        }

        copy = elements;
        return true;
    }

    if (auto* object = v.getDynamicObject())
    {
        // The reference-counted pointer frees the half-filled object if a property fails and the
        // function returns early.
        juce::DynamicObject::Ptr o (new juce::DynamicObject());

        for (const auto& property : object->getProperties())
        {
            juce::var c;

            if (! copyForJson (property.value, c, depth + 1, budget))
                return false;

            o->setProperty (property.name, c);
        }

        copy = juce::var (o.get());
        return true;
    }

    if (v.isObject())
    {
        // Only objects that are neither arrays nor DynamicObjects get this far, so this branch has
        // to stay below the other two.
        copy = juce::var();
        return true;
    }

    if (v.isDouble())
    {
        const auto d = (double) v;
        // Rounds to 8 decimals: 0.123456789 becomes 0.12345679. Below 1e7 the scaled value stays
        // under 1e15, where a double still holds whole numbers exactly. Larger values, infinity
        // and NaN are kept as they are.
        copy = std::isfinite (d) && std::abs (d) < 1.0e7 ? std::round (d * 1.0e8) / 1.0e8 : d;
        return true;
    }

    // Integers, bools, texts and void are copied unchanged.
    copy = v;
    return true;
}

bool isJsonContainer (const juce::var& v)
{
    // A file must hold an array or a plain object at the top, so dumpAsJSON() refuses a single
    // number, a text or a function, although copyForJson() would take them inside a container.
    return v.isArray() || (v.getDynamicObject() != nullptr && ! OrvaJavascriptEngine::isScriptFunction (v));
}

} // namespace

juce::File Engine::getJsonFile (const juce::String& fileName)
{
    if (juce::File::isAbsolutePath (fileName))
        return juce::File (fileName);

    const auto folder = FrontendHandler::getUserPresetFolder();

    // Without a user preset folder there is nothing to resolve against. The default File is the
    // same answer as for a path outside the folder, so callers have one case to test.
    if (folder == juce::File())
        return {};

    // The name is used as given, with no extension added, unlike a preset path.
    const auto file = folder.getChildFile (fileName);
    return file.isAChildOf (folder) ? file : juce::File();
}

void Engine::dumpAsJSON (const juce::var& object, const juce::String& fileName)
{
    // Tested on the script's own value before any copying, so the common mistake gets its own
    // text.
    if (! isJsonContainer (object))
    {
        reportScriptError ("Only objects can be exported as JSON");
        return;
    }

    // A fresh budget for each call; copyForJson() counts it down by reference.
    int budget = maxJsonValues;
    juce::var written;

    // The copy is made before the file is chosen, so a refused object leaves the disk untouched.
    if (! copyForJson (object, written, 0, budget))
    {
        reportScriptError ("The object is too large or nested too deeply to be exported as JSON");
        return;
    }

    const auto file = getJsonFile (fileName);

    if (file == juce::File())
    {
        reportScriptError ("The file " + fileName + " lies outside the user preset folder");
        return;
    }

    // The writer's line ends become "\r\n"; UTF-8 without a byte-order mark.
    const auto text = juce::JSON::toString (written, false, 8);

    if (auto r = WholeFileWriter::writeText (file, text, true); r.failed())
        reportScriptError (r.getErrorMessage());
}

juce::var Engine::loadFromJSON (const juce::String& fileName)
{
    // An empty name gives void without a report. It has to be caught here, because it would
    // otherwise resolve to the folder itself.
    if (fileName.isEmpty())
        return {};

    const auto file = getJsonFile (fileName);

    if (file == juce::File())
    {
        reportScriptError ("The file " + fileName + " lies outside the user preset folder");
        return {};
    }

    // A missing file and one above the size limit give void silently. The size is checked before
    // reading, so an oversized file isn't brought into memory.
    if (! file.existsAsFile() || file.getSize() > maxJsonFileBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    // The parser gets the same byte limit as the file test and the same depth constant that
    // dumpAsJSON() writes with. If one of them changes, reading and writing should still fit
    // together.
    BoundedParsing::Limits limits;
    limits.maxBytes = (size_t) maxJsonFileBytes;
    limits.maxDepth = maxJsonDepth;

    // The bytes are put through the UTF-8 repair before parsing, so the parser works on repaired
    // text and not on the raw file.
    auto parsed = BoundedParsing::parseJson (BoundedParsing::repairUtf8 (bytes.getData(), bytes.getSize()), limits);

    if (parsed.error.isNotEmpty())
    {
        // Names the file without its folder, followed by the parser's own message.
        reportScriptError (file.getFileName() + ": " + parsed.error);
        return {};
    }

    return parsed.value;
}

juce::var Engine::loadAudioFileIntoBufferArray (const juce::String& reference)
{
    auto* mc = getMainController();

    if (mc == nullptr || mc->isBeingDeleted())
        return {};

    const PoolReference ref (mc, reference, FileHandlerBase::AudioFiles);
    // Begins with the project's pool and may be replaced by an expansion's pool below.
    AudioSampleBufferPool* pool = nullptr;

    if (auto* handler = mc->getProjectFileHandler())
        if (auto* pools = handler->getPoolCollection())
            pool = pools->getAudioFilePool();

    if (auto* expansions = mc->getExpansionHandler())
    {
        // A reference that starts with "{EXP::" names its expansion itself; any other goes to the
        // current expansion. If there is none, or it has no pools, the project's pool stays
        // chosen.
        Expansion* owner = reference.startsWith ("{EXP::") ? expansions->getExpansionForWildcardReference (reference)
                                                           : expansions->getCurrentExpansion();

        if (owner != nullptr && owner->getPoolCollection() != nullptr)
            pool = owner->getPoolCollection()->getAudioFilePool();
    }

    AudioSampleBufferPool::ItemPtr item;

    // With no pool or an invalid reference the item stays empty and falls into the report below.
    if (pool != nullptr && ref.isValid())
        item = pool->loadEntry (ref, FindOrLoadStrongUncached);

    auto* entry = item.get();
    auto* data = item.getData();

    // An entry without channels or samples counts as not loaded, so the copying below has at least
    // one channel and one sample.
    if (entry == nullptr || data == nullptr || data->getNumChannels() == 0 || data->getNumSamples() == 0)
    {
        reportScriptError ("Can't load audio file " + reference);
        return {};
    }

    // Copies: a buffer that referred to the pool's samples would point at
    // freed memory once the pool lets the entry go (a preset load clears it).
    juce::Array<juce::var> channels;

    for (int c = 0; c < data->getNumChannels(); ++c)
    {
        // One buffer for each channel, so a stereo file gives an array of two. The var made from
        // it takes the reference that keeps it alive.
        auto* channel = new juce::VariantBuffer (data->getNumSamples());
        juce::FloatVectorOperations::copy (channel->getWritePointer(), data->getReadPointer (c), data->getNumSamples());
        channels.add (juce::var (channel));
    }

    return channels;
}

juce::var Engine::loadAudioFilesIntoPool() const
{
    juce::Array<juce::var> references;
    auto* mc = getMainController();
    auto* handler = mc != nullptr ? mc->getProjectFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;

    // This method only lists what the pool answers, as reference strings that
    // loadAudioFileIntoBufferArray() takes. Without a pool the script gets an empty array, not
    // void.
    if (pools != nullptr && pools->getAudioFilePool() != nullptr)
        for (const auto& ref : pools->getAudioFilePool()->getListOfAllReferences())
            references.add (ref.getReferenceString());

    return references;
}

void Engine::setAllowDuplicateSamples (bool shouldAllow)
{
    // Changes the project's pool only; the expansions' pools aren't touched here. Without a
    // project pool the call does nothing.
    if (auto* pool = ModulatorSamplerSoundPool::getProjectPool (getMainController()))
        pool->setAllowDuplicateSamples (shouldAllow);
}

juce::var Engine::createExpansionHandler()
{
    return juce::var (new ScriptingObjects::ScriptExpansionHandler (getScriptProcessor()));
}

juce::var Engine::getExpansionList()
{
    // A handler is made just for this question. The Ptr holds it during the call and releases it
    // on return, so a script needn't have created one.
    ScriptingObjects::ScriptExpansionHandler::Ptr handler (new ScriptingObjects::ScriptExpansionHandler (getScriptProcessor()));
    return handler->getExpansionList();
}

bool Engine::setCurrentExpansion (const juce::String& name)
{
    auto* mc = getMainController();
    auto* expansions = mc != nullptr ? mc->getExpansionHandler() : nullptr;
    return expansions != nullptr && expansions->setCurrentExpansion (name);
}

bool Engine::matchesRegex (const juce::String& input, const juce::String& pattern)
{
    const auto result = BoundedRegex::findFirst (pattern, input);

    // A search stopped by the limits is reported and then answers false as well, so the report is
    // what tells it from a plain mismatch.
    if (result.outcome == BoundedRegex::Outcome::beyondLimits)
        reportScriptError ("matchesRegex: " + result.error);

    return result.outcome == BoundedRegex::Outcome::match;
}

juce::var Engine::getRegexMatches (const juce::String& input, const juce::String& pattern)
{
    const auto result = BoundedRegex::findFirst (pattern, input);

    if (result.outcome == BoundedRegex::Outcome::beyondLimits)
        reportScriptError ("getRegexMatches: " + result.error);

    // No match gives undefined and not an empty array, so scripts can test the result before they
    // index it.
    if (result.outcome != BoundedRegex::Outcome::match)
        return juce::var::undefined();

    juce::Array<juce::var> groups;

    // The search ends at the first match, so these are the groups of that one match and not a list
    // of all matches in the input.
    for (const auto& g : result.groups)
        groups.add (g);

    return groups;
}

bool Engine::sortWithFunction (const juce::var& array, const juce::var& comparator)
{
    // Points into the script's own array, which is rewritten at the end, so the script's variable
    // is sorted in place.
    auto* elements = array.getArray();

    if (elements == nullptr || ! OrvaJavascriptEngine::isScriptFunction (comparator))
        return false;

    // The comparator is a script function and can only be run by the interpreter that belongs to
    // the owner; without it the array stays as it is.
    auto* owner = getScriptObjectOwner();
    auto* engine = owner != nullptr ? owner->getOwnerScriptEngine() : nullptr;

    if (engine == nullptr)
        return false;

    // A bottom-up merge sort on a copy: stable, and bounded to n log n
    // comparisons whatever the comparator answers. An error thrown by the
    // comparator leaves the script's array untouched.
    std::vector<juce::var> values (elements->begin(), elements->end());
    std::vector<juce::var> merged (values.size());
    const auto n = values.size();

    // A negative answer puts a before b; 0 and positive answers don't. The function is called
    // directly, once for each comparison.
    const auto firstGoesFirst = [engine, &comparator] (const juce::var& a, const juce::var& b)
    {
        const juce::var args[] = { a, b };
        return ApiHelpers::toInt (engine->invokeFunctionValue (comparator, juce::var::NativeFunctionArgs (juce::var(), args, 2))) < 0;
    };

    // Runs of sorted elements double in length with each pass: 5 elements take the widths 1, 2 and
    // 4. With 0 or 1 elements there is no pass, and the call still answers true.
    for (size_t width = 1; width < n; width *= 2)
    {
        for (size_t left = 0; left < n; left += 2 * width)
        {
            // Both ends are held to n, because the last run can be short or missing. With 5
            // elements, width 2 and left 4, middle and right are both 5, and the single element is
            // just copied.
            const auto middle = juce::jmin (left + width, n);
            const auto right = juce::jmin (left + 2 * width, n);
            size_t i = left, j = middle, k = left;

            // The element from the right run is taken only if it goes strictly before the left
            // one. On a tie the left one wins, which is what keeps equal elements in their old
            // order; swapping the two arguments would lose that.
            while (i < middle && j < right)
                merged[k++] = firstGoesFirst (values[j], values[i]) ? values[j++] : values[i++];

            while (i < middle)
                merged[k++] = values[i++];

            while (j < right)
                merged[k++] = values[j++];
        }

        // After the swap the result of this pass is in values again, and merged is only space to
        // be overwritten in the next one.
        values.swap (merged);
    }

    // The script's array is first changed here, after the last comparator call.
    elements->clearQuick();
    elements->addArray (values.data(), (int) values.size());
    return true;
}

//==============================================================================
// Interface

namespace
{

/** Runs f with the keyboard state on the message thread, which paints with
    it: at once there, else soon after (nothing once the engine is gone). */
template <typename Function>
void changeKeyboardState (MainController* controller, Function f)
{
    if (controller == nullptr)
        return;

    // On the message thread the change is done before this returns, so a script running there sees
    // it at once.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        f (controller->getKeyboardState());
        return;
    }

    juce::WeakReference<MainController> mc (controller);

    // The function is copied into the message and runs after the caller has returned, so it must
    // hold its captures by value, as the callers below do.
    juce::MessageManager::callAsync ([mc, f]
    {
        if (auto* c = mc.get())
            f (c->getKeyboardState());
    });
}

} // namespace

void Engine::setKeyColour (int key, juce::uint32 colour)
{
    changeKeyboardState (getMainController(), [key, colour] (CustomKeyboardState& keys)
    {
        if (juce::isPositiveAndBelow (key, 127))
            keys.setColourForSingleKey (key, juce::Colour (colour));
        else
            keys.sendChangeMessage();
    });
}

void Engine::setLowestKeyToDisplay (int key)
{
    changeKeyboardState (getMainController(), [key] (CustomKeyboardState& keys) { keys.setLowestKeyToDisplay (key); });
}

void Engine::showMessage (const juce::String& message)
{
    if (auto* mc = getMainController())
        mc->sendOverlayMessage (OverlayMessageBroadcaster::CustomScriptMessage, message);
}

void Engine::showErrorMessage (const juce::String& message, bool isCritical)
{
    // A message that isn't critical is dropped without a report.
    if (! isCritical)
        return;

    if (auto* mc = getMainController())
        mc->sendOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, message);
}

void Engine::showYesNoWindow (const juce::String& title, const juce::String& message, const juce::var& callback)
{
    // The answer reaches the function on the scripting thread, and only while
    // the processor and its interpreter live.
    WeakCallbackHolder answer (getScriptObjectOwner(), callback, 1);
    // The callback may be a function written directly in the call, to which nothing else refers
    // once the call has returned. The answer comes later, so the holder has to keep it.
    answer.holdFunctionStrongly();

    // Returns to the script straight away; the script goes on while the question is open and gets
    // the answer through the callback alone.
    juce::MessageManager::callAsync ([answer, title, message]() mutable
    {
        // Nobody is left to hear the answer: no question.
        if (answer.getProcessor() == nullptr)
            return;

        // The answer comes in a second callback, later still, so the holder is copied once more
        // and doesn't depend on the outer lambda. The script function gets one argument, true for
        // yes.
        orva::showYesNoWindow (title, message, 2, [answer] (bool yes) mutable
        {
            const juce::var ok (yes);
            answer.call (&ok, 1);
        });
    });
}

namespace
{

void startBrowser (const juce::String& url)
{
    platform::openWithDesktop (url);
}

// Starts with the desktop's opener, and setWebsiteOpener() turns null back into it, so the pointer
// is never null and openWebsite() can call it without a test.
std::atomic<Engine::WebsiteOpener> websiteOpener { startBrowser };

} // namespace

bool Engine::isOpenableAddress (const juce::String& url)
{
    // Refuses spaces, control characters and the delete character before the text is parsed.
    // Characters beyond ASCII pass this loop.
    for (auto c : url)
        if (c < 0x21 || c == 0x7f)
            return false;

    const juce::URL address (url);
    const auto scheme = address.getScheme().toLowerCase();
    // The text itself has to begin with the scheme and "://", in any case of letters, and a domain
    // has to follow. A file address, or a scheme with nothing after it, is refused.
    return (scheme == "http" || scheme == "https") && url.startsWithIgnoreCase (scheme + "://")
        && address.getDomain().isNotEmpty();
}

void Engine::setWebsiteOpener (WebsiteOpener opener) noexcept
{
    websiteOpener.store (opener != nullptr ? opener : startBrowser);
}

void Engine::openWebsite (const juce::String& url)
{
    // The empty text has its own report; it would fail the address test below too, but with a
    // message that shows no address.
    if (url.isEmpty())
    {
        reportScriptError ("not a valid URL");
        return;
    }

    if (! isOpenableAddress (url))
    {
        reportScriptError ("Only http and https addresses open in the browser: " + url);
        return;
    }

    juce::MessageManager::callAsync ([url]
    {
        // The timer is started from the message thread and opens the address 300 ms later. The
        // opener is read when the timer fires, so one set in the meantime is used.
        juce::Timer::callAfterDelay (300, [url] { websiteOpener.load() (url); });
    });
}

juce::String Engine::getMacroName (int index) const
{
    auto* mc = getMainController();
    auto* chain = mc != nullptr ? mc->getMacroManager().getMacroChain() : nullptr;

    // Scripts count macros from 1 and the chain counts from 0, so index 1 reads entry 0. Index 0,
    // an index above numMacros and an entry without data all reach the report below.
    if (chain != nullptr && index >= 1 && index <= MacroControlBroadcaster::numMacros)
        if (auto* macro = chain->getMacroControlData (index - 1))
            return macro->getMacroName();

    reportScriptError ("Illegal Macro Index");
    return "Undefined";
}

void Engine::setFrontendMacros (const juce::var& names)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    auto& macros = mc->getMacroManager();
    auto* list = names.getArray();

    if (list == nullptr)
    {
        // A value that isn't an array also switches the macros off, besides being reported.
        macros.setMacroEnabledOnFrontend (false);
        reportScriptError ("Expected an Array of Strings");
        return;
    }

    // An empty array is the way to switch the macros off without a report; the loop below then
    // clears the names.
    macros.setMacroEnabledOnFrontend (! list->isEmpty());

    // Goes through all macros and not just the list: with two names given, the first two macros
    // get them and the others get an empty name. Names beyond numMacros are ignored.
    if (auto* chain = macros.getMacroChain())
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            if (auto* macro = chain->getMacroControlData (i))
                macro->setMacroName (i < list->size() ? list->getReference (i).toString() : juce::String());
}

void Engine::setGlobalFont (const juce::String& fontName)
{
    juce::WeakReference<MainController> mc (getMainController());

    // Nothing is posted without a controller. The callback tests again, because the controller may
    // go before the message runs.
    if (mc == nullptr)
        return;

    // The fonts belong to the message thread.
    juce::MessageManager::callAsync ([mc, fontName]
    {
        if (auto* controller = mc.get())
            controller->setGlobalFont (fontName);
    });
}

namespace
{

void stepUndoManager (Processor* module, bool isRedo)
{
    // A null module gives a null reference, so a script without a processor ends at the test
    // below.
    juce::WeakReference<Processor> target (module);

    if (target == nullptr)
        return;

    // The step is taken later on the message thread, so a script doesn't see its effect right
    // after calling undo() or redo().
    juce::MessageManager::callAsync ([target, isRedo]
    {
        auto* p = target.get();

        if (p == nullptr || p->getMainController() == nullptr)
            return;

        auto* undoManager = p->getMainController()->getControlUndoManager();

        if (isRedo)
            undoManager->redo();
        else
            undoManager->undo();
    });
}

} // namespace

void Engine::undo()
{
    stepUndoManager (getProcessor(), false);
}

void Engine::redo()
{
    stepUndoManager (getProcessor(), true);
}

void Engine::extendTimeOut (int milliseconds)
{
    auto* owner = getScriptObjectOwner();
    auto* engine = owner != nullptr ? owner->getOwnerScriptEngine() : nullptr;

    if (engine == nullptr || milliseconds <= 0)
        return;

    // Grants what is asked for or what is left, whichever is smaller, compared in 64 bits. With
    // 1000 ms left, a request for 5000 gets 1000 and the report.
    const auto granted = (int) juce::jmin ((juce::int64) milliseconds, (juce::int64) maxTimeOutExtension - timeOutExtended);

    if (granted < milliseconds)
        reportScriptError ("extendTimeOut: the script's time can't be extended further");

    // Once the allowance is used up the interpreter isn't called any more.
    if (granted <= 0)
        return;

    // The total is kept across calls, so many small requests together can't pass
    // maxTimeOutExtension.
    timeOutExtended += granted;
    engine->addToTimeoutCounter (granted);
}

double Engine::getZoomLevel() const
{
    reportScriptError ("Engine.getZoomLevel() is deprecated. Use Settings.getZoomLevel() instead.");
    // The call still works after its report. The settings are another side of the controller
    // object, found by the cast; the result is null for a missing controller or one without that
    // side, and Settings gets it as it is.
    return Settings::getZoomLevel (dynamic_cast<UserSettingsAccess*> (getMainController()));
}

void Engine::setZoomLevel (double zoom)
{
    reportScriptError ("Engine.setZoomLevel() is deprecated. Use Settings.setZoomLevel() instead.");
    // Hands the value on unchanged, so any limit on the zoom is a matter for Settings.
    Settings::setZoomLevel (dynamic_cast<UserSettingsAccess*> (getMainController()), zoom);
}

void Engine::setDiskMode (int mode)
{
    reportScriptError ("Engine.setDiskMode() is deprecated. Use Settings.setDiskMode() instead.");
    auto* mc = getMainController();
    // Settings needs the controller twice: as itself for the change of mode, and as the access to
    // the user's settings.
    Settings::setDiskMode (mc, dynamic_cast<UserSettingsAccess*> (mc), mode);
}

} // namespace orva::ScriptingApi

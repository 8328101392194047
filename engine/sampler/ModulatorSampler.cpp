/*
 * Plays mapped, disk-streamed samples as a modulator synth: attributes, the saved state and the
 * sample map decide what is loaded, and note events pick the sounds and start voices on them. Work
 * that rebuilds sounds, voices or buffers goes through callWithVoicesKilled() or
 * callOnLoadingThread(), so a setter may return before its change has happened. A note on first
 * moves the round robin group, then the sounds are filtered by it and preStartVoice() hands the
 * voice its sample start. Atomics carry settings between threads, while soundLock guards walks
 * over the sound list. Changes of sizes, voices or purging end in refreshMemoryUsage(), which also
 * picks the sample data type.
 */
#include "engine/sampler/ModulatorSampler.h"

#include <cmath>
#include <thread>
#include <iterator>

#include "engine/files/PoolReference.h"
#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/main_controller/SampleManager.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/StreamingSamplerSound.h"

namespace orva {

namespace {

using KSH = MainController::KillStateHandler;

// The constructor registers these as PreloadSize + i, so the order must match the attribute enum;
// a name out of place would be attached to another attribute's value, in saved states too.
const char* const attributeIds[] = { "PreloadSize", "BufferSize", "VoiceAmount", "RRGroupAmount", "SamplerRepeatMode",
                                     "PitchTracking", "OneShot", "CrossfadeGroups", "Purged", "Reversed",
                                     "UseStaticMatrix" };

const char* const editorStateIds[] = { "SampleStartChainShown", "SettingsShown", "WaveformShown", "MapPanelShown",
                                       "TableShown", "MidiSelectActive", "CrossfadeTableShown", "BigSampleMap",
                                       "ChannelShown" };

// chain slots: 0 gain, 1 pitch (the synth base's), then the sampler's
constexpr int sampleStartSlot = 2;
// Both numbers follow from the order of the addChainDescription() calls in the constructor. Adding
// the group fade before the sample start there would swap the two chains without any error.
constexpr int groupFadeSlot = 3;

// Labels a table's gain. Zero and negative gains have no logarithm and read as the -100 dB floor,
// which also limits tiny ones; 0.5 gives 20 * log10 (0.5) = -6.02, shown as "-6.0 dB".
juce::String gainToDecibelText (float v)
{
    const float db = v <= 0.0f ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 (v));
    return juce::String (db, 1) + " dB";
}

} // namespace

//==============================================================================
class ModulatorSampler::GroupedRoundRobinCollector : public ModulatorSynth::SoundCollectorBase,
                                                     public SampleMap::Listener,
                                                     public juce::AsyncUpdater
{
public:
    // The groups are empty until the first queued rebuild has run, and collect() starts nothing in
    // that time. The sampler is held weakly, so the callbacks below test it before use.
    explicit GroupedRoundRobinCollector (ModulatorSampler* s) : sampler (s)
    {
        if (auto* m = s->getSampleMap())
            m->addListener (this);

        triggerAsyncUpdate();
    }

    ~GroupedRoundRobinCollector() override
    {
        // Cancelled first, so that no queued rebuild reaches a collector whose members are going
        // away.
        cancelPendingUpdate();

        if (auto* s = sampler.get())
            if (auto* m = s->getSampleMap())
                m->removeListener (this);
    }

    // Offers just the sounds of the current group instead of testing the whole sound list on each
    // note. A group outside the built range, as right after the amount has grown and before the
    // rebuild, starts nothing.
    void collect (const OrvaEvent& e, FixedPointerSet<ModulatorSynthSound>& soundsToBeStarted) override
    {
        auto* s = sampler.get();

        if (s == nullptr)
            return;

        // Held for the whole walk: the plain pointers in the groups are kept alive by refs, and
        // the rebuild swaps both under the write lock.
        const SpinReadWriteLock::ScopedReadLock sl (groupLock, true);

        const int g = s->getCurrentRRGroup();

        if (g < 1 || g > (int) groups.size())
            return;

        // MIDI velocity scaled to 0 to 1, so 64 becomes about 0.504.
        const float velocity = (float) e.getVelocity() / 127.0f;

        // Groups count from 1 and the vector from 0. soundCanBePlayed() still decides on key,
        // velocity and loaded data, so just the group is cached here.
        for (auto* sound : groups[(size_t) g - 1])
            if (s->soundCanBePlayed (sound, e.getChannel(), e.getNoteNumber(), velocity))
                soundsToBeStarted.insert (sound);
    }

    // Builds the new groups without groupLock and then swaps them in, so a note waits for the swap
    // at most. The old contents end up in the local variables and are freed when the function
    // returns, after the lock is released.
    void handleAsyncUpdate() override
    {
        auto* s = sampler.get();

        if (s == nullptr)
            return;

        const int n = (int) s->getAttribute (RRGroupAmount);
        std::vector<std::vector<ModulatorSamplerSound*>> newGroups;
        juce::ReferenceCountedArray<ModulatorSamplerSound> newRefs;

        if (n > 0)
        {
            newGroups.resize ((size_t) n);

            for (auto& g : newGroups)
                g.reserve ((size_t) (s->getNumSounds() / n + 1));

            // Takes the sampler's read lock until the end of this block, so it is released again
            // before groupLock is taken below.
            SoundIterator it (s);

            while (auto* sound = it.getNextSound())
            {
                const int g = (int) sound->getSampleProperty (SampleIds::RRGroup);

                // A sound whose group lies outside 1 to n gets into no list and can't start while
                // this collector is in use. With n = 4, a sound of group 5 stays silent until the
                // amount is raised and the groups are rebuilt.
                if (g >= 1 && g <= n)
                {
                    newGroups[(size_t) g - 1].push_back (sound);
                    // The reference keeps the plain pointer above valid when the sampler removes
                    // the sound before the next rebuild.
                    newRefs.add (sound);
                }
            }
        }

        {
            const SpinReadWriteLock::ScopedWriteLock sl (groupLock);
            std::swap (groups, newGroups);
            std::swap (refs, newRefs);
        }
    }

    // These callbacks only queue a rebuild; several triggers before it runs, as during the load of
    // a large map, collapse into one.
    void onMapChanged (PoolReference) override { triggerAsyncUpdate(); }
    void onSoundCountChanged() override { triggerAsyncUpdate(); }
    void onMapSettingsChanged() override { triggerAsyncUpdate(); }

    // The group is the one property the lists depend on. Others are read from the sound when a
    // note comes in, so they need no rebuild.
    void onSoundPropertyChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var&) override
    {
        if (id == SampleIds::RRGroup)
            triggerAsyncUpdate();
    }

private:
    // Guards groups and refs together; they must change as a pair.
    SpinReadWriteLock groupLock;
    juce::WeakReference<ModulatorSampler> sampler;
    std::vector<std::vector<ModulatorSamplerSound*>> groups;
    juce::ReferenceCountedArray<ModulatorSamplerSound> refs; // keeps the grouped sounds alive

    JUCE_DECLARE_NON_COPYABLE (GroupedRoundRobinCollector)
};

//==============================================================================
ModulatorSampler::Documentation::Documentation()
{
    title = "Sampler";

    addLine ("A Sampler is a synthesiser which allows playback of samples.");
    addLine ("Features:");
    addLine ("- Disk Streaming with fast MemoryMappedFile reading");
    addLine ("- Looping with crossfades & sample start modulation");
    addLine ("- Round - Robin groups");
    addLine ("- Application - wide sample pool with reference counting to ensure minimal memory usage.");
    addLine ("- Different playback modes(pitch tracking / one shot, etc.)");

    addAttribute (PreloadSize, "PreloadSize", "Preload Size", "The preload size in samples for all samples that are loaded into the sampler. If the preload size is `-1`, then the whole sample will be loaded into memory.");
    addAttribute (BufferSize, "BufferSize", "Buffer Size", "The buffer size of the streaming buffers (2 per voice) in samples.  The sampler uses two buffers which are swapped (one is used for reading from disk and one is used to supply the sampler with the audio data)");
    addAttribute (VoiceAmount, "VoiceAmount", "Soft Limit", "The amount of voices that the sampler can play. ");
    addAttribute (RRGroupAmount, "RRGroupAmount", "RR Groups", "The number of groups that are cycled in a round robin manier. This is effectively just another dimension for mapping samples and can be used for many different purposes (handling round robins is just the default).");
    addAttribute (SamplerRepeatMode, "SamplerRepeatMode", "Retrigger", "Determines how the sampler treats repeated notes.  ");
    addAttribute (PitchTracking, "PitchTracking", "PitchTracking", "Enables pitch ratio modification for different notes than the root note. Disable this for drum samples.");
    addAttribute (OneShot, "OneShot", "OneShot", "Plays the whole sample (ignores the note off) if set to enabled.");
    addAttribute (CrossfadeGroups, "CrossfadeGroups", "Group XF", "If enabled, the groups are played simultanously and can be crossfaded with the Group-Fade Modulation Chain.");
    addAttribute (Purged, "Purged", "Purged", "If this is true, all samples of this sampler won't be loaded into memory. Turning this on will load them.");
    addAttribute (Reversed, "Reversed", "Reversed", "If this is true, the samples will be fully loaded into preload buffer and reversed");
    addAttribute (UseStaticMatrix, "UseStaticMatrix", "UseStaticMatrix", "If this is true, then the routing matrix will not be resized when you load a sample map with another mic position amount.");

    addChain (SampleStartModulation, "SampleStartModulation", "Sample Start", "Allows modification of the sample start if the sound allows this. The modulation range is depending on the *SampleStartMod* value of each sample.");
    addChain (CrossFadeModulation, "CrossFadeModulation", "Group Fade", "Fades between the RR groups. This can be used for crossfading dynamics samples.");
}

//==============================================================================
ModulatorSampler::ModulatorSampler (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      LookupTableProcessor (mc),
      temporaryVoiceBuffer (true, 2, 0)
{
    // The first function tells whether a preload is running, and says no without a map or a pool;
    // the second is the work that setMicEnabled() asks for.
    asyncPurger = std::make_unique<SamplerMicPurger> (
        [this]
        {
            auto* pool = sampleMap != nullptr ? sampleMap->getSoundPool() : nullptr;
            return pool != nullptr && getMainController()->getSampleManager().isPreloading();
        },
        [this] { refreshChannelPurgeStates(); });

    sampleMap = std::make_unique<SampleMap> (this);

    // a sampler built while the slow-disk mode is on starts with its doubled sizes
    preloadScaleFactor.store (mc->getSampleManager().isUsingHddMode() ? 2 : 1);

    modChains->addChainDescription ({ this, "Sample Start", 1, (int) Modulation::GainMode });
    modChains->addChainDescription ({ this, "Group Fade", 0, (int) Modulation::GainMode });
    finaliseModulationChains();

    sampleStartChain = modChains->getChain (sampleStartSlot);
    groupFadeChain = modChains->getChain (groupFadeSlot);
    sampleStartChain->setColour (juce::Colour (0xff5e8127));
    groupFadeChain->setColour (juce::Colour (0xff884b29));

    // the group fade is rewritten in place at the control rate, then expanded here
    (*modChains)[groupFadeSlot].setExpandVoiceValues (false);

    gain.store (1.0f);

    // Sizes, voices, groups, purging and reversing rebuild buffers, voices or
    // sounds with the voices killed: structural. The mode and the flags are
    // plain stores.
    for (int i = 0; i < (int) std::size (attributeIds); ++i)
    {
        const int index = PreloadSize + i;
        IntegerRange integers;
        // An attribute that getIntegerRange() doesn't know is taken as an on/off flag. A new
        // integer attribute therefore needs its case there, or it is registered as a toggle and
        // its value isn't rounded or limited.
        const auto range = getIntegerRange (index, integers) ? AttributeRange { (float) integers.lowest, (float) integers.highest }
                                                             : AttributeRanges::toggle;
        const bool structural = index == PreloadSize || index == BufferSize || index == VoiceAmount
                             || index == RRGroupAmount || index == Purged || index == Reversed;

        addAttribute (attributeIds[i], structural ? range.structural() : range);
    }

    for (const auto* s : editorStateIds)
        editorStateIdentifiers.add (s);

    setEditorState (MapPanelShown, true);
    setEditorState (BigSampleMap, true);

    for (auto& n : displayValues.currentNotes)
        n = 0;

    setVoiceAmount (numVoices);

    for (int i = 0; i < numCrossfadeTables; ++i)
    {
        // Each table turns the group fade modulation, 0 to 1, into the gain of one group; the
        // converter is for the text of the y axis.
        auto* t = crossfadeTables.add (new SampleLookupTable());
        t->setYTextConverter (gainToDecibelText);
    }
}

ModulatorSampler::~ModulatorSampler()
{
    // The collector goes before the map, since its destructor still unregisters from it. With the
    // map gone, deleteAllSounds() skips the pool's clean-up and refreshMemoryUsage() returns at
    // once.
    soundCollector = nullptr;
    sampleMap = nullptr;
    deleteAllSounds();
    masterReference.clear();
    asyncPurger = nullptr;
}

ProcessorDocumentation* ModulatorSampler::createDocumentation() const
{
    return new Documentation();
}

//==============================================================================
float ModulatorSampler::readAttribute (int index) const
{
    // A negative index reads as 0, one past the known attributes as -1; indices below
    // numModulatorSynthParameters belong to the base class.
    if (index < 0)
        return 0.0f;

    if (index < numModulatorSynthParameters)
        return ModulatorSynth::readAttribute (index);

    auto flag = [] (bool b) { return b ? 1.0f : 0.0f; };

    switch (index)
    {
        case PreloadSize:       return (float) preloadSize.load();
        case BufferSize:        return (float) bufferSize.load();
        case VoiceAmount:       return (float) voiceAmount.load();
        case RRGroupAmount:     return (float) rrGroupAmount.load();
        case SamplerRepeatMode: return (float) repeatMode.load();
        case PitchTracking:     return flag (pitchTracking.load());
        case OneShot:           return flag (oneShot.load());
        case CrossfadeGroups:   return flag (crossfadeGroups.load());
        case Purged:            return flag (purged.load());
        case Reversed:          return flag (reversed.load());
        case UseStaticMatrix:   return flag (useStaticMatrix.load());
        default:                return -1.0f;
    }
}

float ModulatorSampler::getDefaultValue (int index) const
{
    // The size a new sampler streams with; 0 is no buffer size.
    if (index == BufferSize)
        return 4096.0f;

    return ModulatorSynth::getDefaultValue (index);
}

// The one place that holds the limits of the integer attributes: the constructor registers them,
// applyAttribute() limits by them and restoreFromValueTree() checks stored values against them.
// False means that the attribute is a flag, and leaves range untouched.
bool ModulatorSampler::getIntegerRange (int index, IntegerRange& range) noexcept
{
    switch (index)
    {
        case PreloadSize:       range = { -1, maxPreloadSize }; return true;
        case BufferSize:        range = { minBufferSize, maxBufferSize }; return true;
        case VoiceAmount:       range = { 0, maxVoiceAmount }; return true;
        case RRGroupAmount:     range = { 0, maxRRGroupAmount }; return true;
        case SamplerRepeatMode: range = { KillVoice, KillOlderVoices }; return true;
        default:                return false;
    }
}

// Brings the sampler's own attributes into range and then either stores them or starts the rebuild
// they need. For a rebuild, the new value may be in effect only after the loading thread has run
// the job.
void ModulatorSampler::applyAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::applyAttribute (index, newValue);
        return;
    }

    // NaN would pass the limits below, and casting it to int is undefined, so a value that isn't
    // finite leaves the attribute as it was.
    if (! std::isfinite (newValue))
        return;

    IntegerRange range;

    // Rounded first, then limited, so a stored value is a whole number within its bounds: 2.6
    // groups become 3, and a preload size of -7 becomes -1.
    if (getIntegerRange (index, range))
        newValue = (float) juce::jlimit ((double) range.lowest, (double) range.highest, std::round ((double) newValue));

    const bool on = newValue > 0.5f;

    switch (index)
    {
        case PreloadSize:       setPreloadSizeAsync ((int) newValue); break;
        case BufferSize:
            // Stored before the job is queued. The job reads the atomic when it runs, so of
            // several quick changes the last one decides.
            bufferSize.store ((int) newValue);
            callWithVoicesKilled ([] (ModulatorSampler* s) { s->refreshStreamingBuffers(); return true; }, false);
            break;
        case VoiceAmount:       setVoiceAmount ((int) newValue); break;
        case RRGroupAmount:     setRRGroupAmount ((int) newValue); break;
        case SamplerRepeatMode: repeatMode.store ((int) newValue); break;
        case PitchTracking:     pitchTracking.store (on); break;
        case OneShot:           oneShot.store (on); break;
        case CrossfadeGroups:   crossfadeGroups.store (on); break;
        case Purged:            setPurged (on); break;
        case Reversed:          setReversed (on); break;
        case UseStaticMatrix:   useStaticMatrix.store (on); break;
        default:                break;
    }
}

Processor* ModulatorSampler::getChildProcessor (int index)
{
    if (index < ModulatorSynth::numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    if (index == SampleStartModulation)
        return sampleStartChain;

    if (index == CrossFadeModulation)
        return groupFadeChain;

    return nullptr;
}

const Processor* ModulatorSampler::getChildProcessor (int index) const
{
    return const_cast<ModulatorSampler*> (this)->getChildProcessor (index);
}

void ModulatorSampler::prepareToPlay (double sampleRate, int blockSize)
{
    // A call with the block size already in use skips the memory refresh, and so does a size of 0.
    const bool blockSizeChanged = blockSize > 0 && blockSize != lastBlockSize;

    // The voices make their streaming buffers when they are prepared: in the data
    // type of the loaded map, which the memory refresh below would choose anyway.
    if (blockSizeChanged && sampleMap != nullptr)
    {
        // Save mode 2 is the monolith, as in refreshMemoryUsage(), and streams as integers; the
        // other modes stream as float.
        const bool wantFloat = sampleMap->getSaveMode() != 2;

        for (auto* v : voices)
            if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
                sv->setStreamingDataType (wantFloat);
    }

    // Comes before refreshMemoryUsage(), which does nothing while the largest block size is still
    // unknown.
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);

    if (blockSizeChanged)
    {
        lastBlockSize = blockSize;
        refreshMemoryUsage();
    }
}

//==============================================================================
juce::ValueTree ModulatorSampler::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // Relies on the enum order from PreloadSize to Reversed. UseStaticMatrix lies outside this
    // range and is written on its own below.
    for (int i = PreloadSize; i <= Reversed; ++i)
    {
        // the stored order puts the repeat mode before the group amount
        const int index = i == RRGroupAmount ? SamplerRepeatMode : i == SamplerRepeatMode ? RRGroupAmount : i;
        v.setProperty (getIdentifierForParameterIndex (index), (double) getAttribute (index), nullptr);
    }

    v.setProperty ("NumChannels", micPositions.getNumChannels(), nullptr);
    v.setProperty ("UseStaticMatrix", (double) getAttribute (UseStaticMatrix), nullptr);

    micPositions.exportChannels (v);

    for (int i = 0; i < numCrossfadeTables; ++i)
        v.setProperty ("Group" + juce::String (i) + "Table", crossfadeTables[i]->exportData(), nullptr);

    if (sampleMap != nullptr)
    {
        const auto tree = sampleMap->getTree();
        const auto ref = sampleMap->getReference();
        const bool fromPool = ref.isValid();

        // A map that has sounds but no reference, or that was edited since it was loaded, is
        // stored whole, as a reference alone would lose it. An unchanged map from the pool is
        // stored as its reference.
        if ((! fromPool && tree.getNumChildren() > 0) || sampleMap->hasUnsavedChanges())
            v.addChild (tree.createCopy(), -1, nullptr);
        else
            v.setProperty ("SampleMapID", ref.getReferenceString(), nullptr);
    }

    return v;
}

// The order of the steps matters: the matrix flag before the channels, the channels before the
// voices built for them, and the group amount after the map, so that its limit reaches sounds
// already loaded. A bad value is reported and replaced, and never stops the rest of the restore.
void ModulatorSampler::restoreFromValueTree (const juce::ValueTree& v)
{
    // A state may come from anywhere (a host's chunk): every value is checked
    // against its attribute's range before it reaches a setter.
    auto refuse = [this] (const juce::String& message)
    {
        const auto text = "Sampler " + getId() + ": " + message;
        getMainController()->getDebugLogger().logMessage (text);
        juce::Logger::writeToLog (text);
    };

    auto readNumber = [&v, &refuse] (const juce::Identifier& id, double def, double lowest, double highest)
    {
        // A missing property takes the default without a message, since it is no error.
        if (! v.hasProperty (id))
            return def;

        const auto& value = v.getProperty (id);
        double x = 0.0;
        bool isNumber = value.isInt() || value.isInt64() || value.isDouble() || value.isBool();

        // States that went through XML carry their numbers as text, so text is accepted when it
        // consists of number characters: "1e3" gives 1000, while "abc" for the buffer size is
        // refused and 4096 is used.
        if (isNumber)
        {
            x = (double) value;
        }
        else if (value.isString())
        {
            const auto text = value.toString().trim();
            isNumber = text.isNotEmpty() && text.containsOnly ("0123456789+-.eE");
            x = text.getDoubleValue();
        }

        if (! isNumber || ! std::isfinite (x))
        {
            // The framework's number text can't take NaN or infinities.
            const auto shown = value.isDouble() ? juce::String (std::isnan (x) ? "NaN" : (x > 0 ? "inf" : "-inf"))
                                                : value.toString().substring (0, 40);
            refuse ("\"" + id.toString() + "\" is no number (" + shown + "); it was not restored");
            return def;
        }

        // A number outside the range is limited rather than dropped: a preload size of -8 is
        // reported and restored as -1.
        if (x < lowest || x > highest)
        {
            const double limited = juce::jlimit (lowest, highest, x);
            refuse ("\"" + id.toString() + "\" " + juce::String (x) + " lies outside " + juce::String (lowest) + " to "
                    + juce::String (highest) + "; restored as " + juce::String (limited));
            return limited;
        }

        return x;
    };

    auto readAttribute = [&] (int index, double def)
    {
        IntegerRange range;
        const auto id = getIdentifierForParameterIndex (index);

        if (getIntegerRange (index, range))
            return (float) readNumber (id, def, (double) range.lowest, (double) range.highest);

        // Flags have no integer range. The wide bounds just keep the number sensible, and
        // applyAttribute() then reduces it to on or off at 0.5.
        return (float) readNumber (id, def, -1.0e9, 1.0e9);
    };

    // The default of 0 means no change: setPreloadSize() ignores 0, so a state without this
    // property keeps the present size.
    setInternalAttribute (PreloadSize, readAttribute (PreloadSize, 0.0));
    // Must be set before setNumChannels() below, which asks this flag whether it may resize the
    // routing matrix.
    setInternalAttribute (UseStaticMatrix, readAttribute (UseStaticMatrix, 0.0));
    setInternalAttribute (BufferSize, readAttribute (BufferSize, 4096.0));
    setInternalAttribute (PitchTracking, readAttribute (PitchTracking, 0.0));
    setInternalAttribute (OneShot, readAttribute (OneShot, 0.0));

    const int restoredChannels = (int) readNumber ("NumChannels", 1.0, 1.0, (double) maxNumChannels);

    // setNumChannels() rebuilds all voices, so it is skipped when the count already fits.
    if (restoredChannels != micPositions.getNumChannels())
        setNumChannels (restoredChannels);

    micPositions.restoreChannels (v);

    // The present amount is the default, so a state without the property leaves the voices alone:
    // setVoiceAmount() returns early on an equal amount.
    setVoiceAmount ((int) readAttribute (VoiceAmount, (double) voiceAmount.load()));
    setInternalAttribute (Reversed, readAttribute (Reversed, 0.0));
    setInternalAttribute (SamplerRepeatMode, readAttribute (SamplerRepeatMode, 0.0));
    setInternalAttribute (Purged, readAttribute (Purged, 0.0));

    const auto mapTree = v.getChildWithName ("samplemap");

    // An embedded map wins over a reference, as it may hold edits that the pool doesn't have.
    if (mapTree.isValid())
    {
        loadSampleMapAsync (mapTree);
    }
    else
    {
        PoolReference ref (getMainController(), v.getProperty ("SampleMapID").toString(), FileHandlerBase::SampleMaps);
        // An absolute path is checked on disk. When the reference is unusable the loaded map stays
        // as it is.
        const bool valid = ref.isAbsoluteFile() ? ref.getFile().existsAsFile() : ref.isValid();

        if (valid)
            loadSampleMap (ref); // errors become overlay messages there
    }

    setInternalAttribute (CrossfadeGroups, readAttribute (CrossfadeGroups, 0.0));
    // A missing amount reads as 0, which setRRGroupAmount() stores as 1.
    setInternalAttribute (RRGroupAmount, readAttribute (RRGroupAmount, 0.0));

    for (int i = 0; i < numCrossfadeTables; ++i)
    {
        const auto data = v.getProperty ("Group" + juce::String (i) + "Table").toString();

        // A state without data for a table resets it, so that no curve of the previous state is
        // left over.
        if (data.isEmpty())
            crossfadeTables[i]->resetToDefault();
        else
            crossfadeTables[i]->restoreData (data);
    }

    ModulatorSynth::restoreFromValueTree (v);
}

//==============================================================================
Table* ModulatorSampler::getTable (int index) const
{
    return juce::isPositiveAndBelow (index, crossfadeTables.size()) ? crossfadeTables[index] : nullptr;
}

void ModulatorSampler::suspendStateChanged (bool shouldBeSuspended)
{
    if (sampleMap != nullptr)
        sampleMap->getNotifier().suspendCollector (shouldBeSuspended);
}

void ModulatorSampler::nonRealtimeModeChanged (bool isNonRealtime) noexcept
{
    for (auto* v : voices)
        if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
            sv->setRenderOffline (isNonRealtime);
}

//==============================================================================
int ModulatorSampler::getNumActiveVoices() const
{
    if (purged.load())
        return 0;

    // Counts a voice once per enabled mic position, as each has its own stream: 5 voices with 3
    // enabled mics count as 15.
    return ModulatorSynth::getNumActiveVoices() * micPositions.getNumEnabledChannels();
}

void ModulatorSampler::renderNextBlockWithModulators (juce::AudioSampleBuffer& output, const OrvaEventBuffer& events)
{
    // While purged the base class isn't called, so the events of the block are not handled and
    // nothing is added to the output.
    if (purged.load())
        return;

    ModulatorSynth::renderNextBlockWithModulators (output, events);
}

// Runs ahead of the base class's handling of the event, so the group is already the new one when
// soundCanBePlayed() or the collector compares against it.
void ModulatorSampler::preOrvaEventCallback (const OrvaEvent& e)
{
    if (e.isNoteOn())
    {
        if (useRoundRobinLogic.load())
        {
            int g = currentRRGroup.load() + 1;

            // With 3 groups the notes go 1, 2, 3, 1. The comparison also brings the group back
            // after the amount has shrunk: from 5 with 3 groups, 6 is too high and becomes 1.
            if (g > rrGroupAmount.load())
                g = 1;

            currentRRGroup.store (g);
        }

        displayValues.currentGroup = currentRRGroup.load();
    }

    if (e.isNoteOnOrOff())
    {
        const int key = e.getNoteNumber() + e.getTransposeAmount();

        // The transposed key can leave the MIDI range, as 120 + 12 = 132 does; such a note still
        // plays its course but isn't displayed.
        if (juce::isPositiveAndBelow (key, 128))
        {
            displayValues.currentNotes[key] = e.isNoteOn() ? (juce::uint8) e.getVelocity() : (juce::uint8) 0;
            sendPooledChangeMessage();
        }
    }

    // Placed after the display update, so a one-shot note's key is cleared on release although the
    // sample plays on. handleNoteOff() has the same test, as note offs reach the base class on
    // both ways.
    if (e.isNoteOff() && oneShot.load())
        return;

    ModulatorSynth::preOrvaEventCallback (e);
}

void ModulatorSampler::handleNoteOff (const OrvaEvent& e)
{
    if (oneShot.load())
        return;

    ModulatorSynth::handleNoteOff (e);
}

// Adds two tests to the base class's: the sound must belong to the current group, unless the
// groups are crossfaded and therefore play together, and it must have something to play.
bool ModulatorSampler::soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity)
{
    if (! ModulatorSynth::soundCanBePlayed (sound, midiChannel, midiNoteNumber, velocity))
        return false;

    auto* s = static_cast<ModulatorSamplerSound*> (sound);

    if (! crossfadeGroups.load() && s->getRoundRobinGroup() != currentRRGroup.load())
        return false;

    // One usable mic position is enough. A purged one, or one with an empty preload buffer, has no
    // data for a voice to begin with.
    for (int i = 0; i < s->getNumMicSounds(); ++i)
        if (auto* mic = s->getMicSound (i))
            if (! mic->isPurged() && mic->getPreloadBuffer().getNumSamples() > 0)
                return true;

    return false;
}

// Treats a voice that already plays the repeated note according to the repeat mode: cut it,
// release it, or keep it and cut older ones. Other modes let the voices overlap.
void ModulatorSampler::flagVoiceIfKillPending (ModulatorSynthVoice* v)
{
    switch (repeatMode.load())
    {
        case KillVoice:
            v->setKillFlag();
            break;

        case ReleaseVoice:
            v->stopNote (1.0f, true);
            break;

        case KillOlderVoices:
        {
            const int key = v->getCurrentlyPlayingNote();
            const double t = v->getVoiceStartTime();

            // The strict comparison spares v itself and voices started at the same time, so
            // several sounds layered on one note don't cut each other.
            for (auto* other : activeVoices)
                if (other->getCurrentlyPlayingNote() == key && other->getVoiceStartTime() < t)
                    other->setKillFlag();

            break;
        }

        default:
            break;
    }
}

void ModulatorSampler::preStartVoice (int voiceIndex, const OrvaEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    // One number carries two meanings for the voice: with an active chain it is the modulation
    // value, otherwise the event's start offset with its sign turned. An offset of 480 arrives as
    // -480, so the sign tells the two apart.
    float value;
    auto& slot = (*modChains)[sampleStartSlot];

    if (slot.isActive())
    {
        value = slot.startVoice (voiceIndex);

        if (value >= 0.0f)
            displayValues.sampleStartPosition.store (juce::jlimit (0.0, 1.0, (double) value));
    }
    else
    {
        value = -(float) e.getStartOffset();
        displayValues.sampleStartPosition.store (0.0);
    }

    // The array has maxVoiceAmount places; getSampleStartValueForVoice() has the same bound and
    // answers 0 beyond it.
    if (juce::isPositiveAndBelow (voiceIndex, maxVoiceAmount))
        sampleStartValues[voiceIndex] = value;

    if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (getModulatorSynthVoice (voiceIndex)))
        v->setSampleStartModValue (value);
}

float ModulatorSampler::getSampleStartValueForVoice (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, maxVoiceAmount) ? sampleStartValues[voiceIndex] : 0.0f;
}

//==============================================================================
bool ModulatorSampler::callWithVoicesKilled (const JobFunction& f, bool restrictToLoadingThread)
{
    // Runs the job at once when this thread may do so, else queues it for the loading thread. The
    // result tells whether the job ran during this call, not whether it succeeded. After false the
    // sampler still has its old state, so code that needs the new one belongs inside the job.
    auto* mc = getMainController();
    auto& ksh = mc->getKillStateHandler();
    const auto kind = ksh.getCurrentThread();

    // The loading thread is accepted in either case, the scripting thread just for jobs that
    // aren't restricted. From the message thread a job is therefore queued.
    const bool rightThread = kind == KSH::SampleLoadingThread || (! restrictToLoadingThread && kind == KSH::ScriptingThread);
    // A live sampler also needs this thread to own the sample lock. While it isn't live, the lock
    // isn't asked for.
    const bool lockMismatch = isLive() && (int) kind != ksh.getLockOwner (LockHelpers::SampleLock);

    // a job never lets a loading error escape to the thread that runs it
    auto safe = [f, this] (ModulatorSampler* s)
    {
        // The job is held by copy, since a queued one outlives this call. An exception ends as a
        // reported error and false, which the queued path passes on as aborted.
        try
        {
            return f (s);
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            reportError ("Error at loading sample " + e.fileName + ": " + e.errorDescription);
        }
        catch (const std::exception& e)
        {
            reportError (e.what());
        }

        return false;
    };

    if (lockMismatch || ! rightThread)
    {
        ksh.killVoicesAndCall (this,
                               [safe] (Processor* p)
                               {
                                   // The queue hands back a Processor pointer; when it is no
                                   // sampler, the job is dropped as cancelled.
                                   auto* s = dynamic_cast<ModulatorSampler*> (p);

                                   if (s == nullptr)
                                       return SafeFunctionCall::Status::cancelled;

                                   return safe (s) ? SafeFunctionCall::Status::OK : SafeFunctionCall::Status::aborted;
                               },
                               KSH::SampleLoadingThread);
        return false;
    }

    {
        // Marked while it runs, so that the ticket it runs under is never dropped meanwhile.
        const KSH::ScopedWorker worker (ksh);
        safe (this);
    }

    return true;
}

// Returns the error text, or an empty string on success and when the map is already loaded.
juce::String ModulatorSampler::loadSampleMap (const PoolReference& ref)
{
    if (sampleMap == nullptr)
        return "No sample map";

    // Because of this test a map can't be loaded over itself; the reload functions clear the map
    // first to get past it.
    if (ref.getHashCode() == sampleMap->getReference().getHashCode())
        return {};

    juce::Result r = juce::Result::ok();

    try
    {
        // Held during the whole load, so walks on other threads wait for the finished list. A
        // SoundIterator made on this thread meanwhile notices the write lock and takes no read
        // lock.
        const SpinReadWriteLock::ScopedWriteLock sl (soundLock);
        r = sampleMap->loadFromPool (ref);
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        // Falls back to the file name, since an empty text would look like success to the caller.
        r = juce::Result::fail (e.errorDescription.isNotEmpty() ? e.errorDescription : e.fileName);
    }

    if (r.failed())
    {
        reportError ("Error at loading sample map " + ref.getReferenceString() + ": " + r.getErrorMessage());
        return r.getErrorMessage();
    }

    return {};
}

// Copying a ValueTree shares its data, so the caller should leave the tree alone until the job has
// run. The job may run at once on the scripting thread as well.
void ModulatorSampler::loadSampleMapAsync (const juce::ValueTree& tree)
{
    // the job holds its own reference to the tree
    auto copy = tree;

    callWithVoicesKilled ([copy] (ModulatorSampler* s)
                          {
                              const auto r = s->sampleMap->loadFromValueTree (copy);

                              if (r.failed())
                                  s->reportError ("Error at loading sample map " + copy.getProperty ("ID").toString()
                                                  + ": " + r.getErrorMessage());

                              return r.wasOk();
                          },
                          false);
}

void ModulatorSampler::reloadSampleMapAsync (const PoolReference& ref)
{
    const auto copy = ref;

    callOnLoadingThread ([copy] (ModulatorSampler* s)
    {
        // Without this, loadSampleMap() would see the same hash and return without reading
        // anything. Listeners aren't told about the empty state in between.
        s->sampleMap->clear (juce::dontSendNotification);
        return s->loadSampleMap (copy).isEmpty();
    });
}

void ModulatorSampler::reloadEmptySampleMapAsync()
{
    // Decided on the loading thread: only there are the sounds and the reference stable.
    callOnLoadingThread ([] (ModulatorSampler* s)
    {
        // Nothing to do when sounds are loaded or when there is no reference to load them from;
        // this counts as success.
        if (s->getNumSounds() > 0 || s->sampleMap == nullptr || ! s->sampleMap->getReference().isValid())
            return true;

        // Copied before the map is cleared, so the reference to load is still at hand afterwards.
        const auto ref = s->sampleMap->getReference();
        s->sampleMap->clear (juce::dontSendNotification);
        return s->loadSampleMap (ref).isEmpty();
    });
}

void ModulatorSampler::callOnLoadingThread (const JobFunction& f)
{
    auto* mc = getMainController();

    // On the loading thread itself the job needn't be queued behind others; callWithVoicesKilled()
    // still checks for the sample lock and queues it if that is missing.
    if (mc->getKillStateHandler().getCurrentThread() == KSH::SampleLoadingThread)
    {
        callWithVoicesKilled (f, true);
        return;
    }

    // Queued even before the audio starts: run at once here, the job could overlap
    // one the loading thread is running on this sampler.
    mc->getSampleManager().addPreloadFunction (this, [f] (Processor* p)
    {
        auto* s = dynamic_cast<ModulatorSampler*> (p);

        if (s == nullptr)
            return SafeFunctionCall::Status::cancelled;

        // The loading thread runs its jobs with the voices killed.
        f (s);
        // The job's own result is dropped here, as loadSampleMap() has already reported a failure.
        return SafeFunctionCall::Status::OK;
    });
}

void ModulatorSampler::reportError (const juce::String& message)
{
    auto* mc = getMainController();
    mc->getDebugLogger().logMessage (message);

    // keep a cause shown just before (a missing file or folder) next to the result
    juce::String text = message;
    const auto previous = mc->getCurrentOverlayMessage();

    // The earlier text is added only if it was a custom message too and isn't part of the new one.
    // A message about a missing folder, for instance, stays visible below the failed map load that
    // it caused.
    if (mc->getCurrentOverlayState() == OverlayMessageBroadcaster::CustomInformation && previous.isNotEmpty()
        && previous != message && ! message.contains (previous))
        text << "\n" << previous;

    mc->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, text);
}

// An index out of range gives null, as the array's operator does; deleteSound() relies on this.
ModulatorSamplerSound* ModulatorSampler::getSamplerSound (int index) const noexcept
{
    return static_cast<ModulatorSamplerSound*> (sounds[index].get());
}

void ModulatorSampler::addSamplerSound (ModulatorSamplerSound* s)
{
    // The sample lock comes before the synthesiser lock, here and in both delete functions. Taking
    // them the other way round in one place could deadlock.
    LockHelpers::SafeLock sl (getMainController(), LockHelpers::SampleLock);
    const juce::ScopedLock vl (getSynthesiserLock());
    sounds.add (s);
}

//==============================================================================
ModulatorSampler::SoundIterator::SoundIterator (const ModulatorSampler* s) : sampler (s)
{
    if (sampler == nullptr)
        return;

    // Waiting for a read lock while this thread holds the write lock would never end, so the walk
    // goes on under the lock that is already held, as during loadSampleMap().
    if (sampler->soundLock.isWriteLockedByCurrentThread())
    {
        ok = true;
        return;
    }

    // Held until the iterator is destroyed. Keep its scope small and close it before calling
    // something that walks the sounds again or needs the write lock.
    readLock = std::make_unique<SpinReadWriteLock::ScopedReadLock> (sampler->soundLock);
    ok = true;
}

ModulatorSampler::SoundIterator::~SoundIterator() = default;

ModulatorSamplerSound* ModulatorSampler::SoundIterator::getNextSound()
{
    if (! ok || sampler == nullptr)
        return nullptr;

    // Empty places are stepped over, so null means the end of the list and nothing else.
    while (index < sampler->sounds.size())
        if (auto* s = static_cast<ModulatorSamplerSound*> (sampler->sounds[index++].get()))
            return s;

    return nullptr;
}

//==============================================================================
void ModulatorSampler::setRRGroupAmount (int n)
{
    // There is always at least one group: 0 and 1 both give 1. The sounding notes are stopped
    // before the sounds get the new limit.
    rrGroupAmount.store (n < 2 ? 1 : n);

    stopAllNotes (1);

    SoundIterator it (this);

    while (auto* s = it.getNextSound())
        s->setRoundRobinLimit (rrGroupAmount.load());
}

// A group above the amount is refused and the current one stays. While the round robin logic is
// on, the next note on moves one further before it plays.
bool ModulatorSampler::setCurrentRRGroup (int g) noexcept
{
    if (g > rrGroupAmount.load())
        return false;

    currentRRGroup.store (g);
    return true;
}

void ModulatorSampler::updateRRGroupAmountFromSounds()
{
    // The highest group among the sounds, and 1 without sounds: groups 1, 2 and 5 give 5. The
    // inner block ends the walk before the attribute is set, because setRRGroupAmount() starts its
    // own.
    int m = 1;

    {
        SoundIterator it (this);

        while (auto* s = it.getNextSound())
            m = juce::jmax (m, (int) s->getSampleProperty (SampleIds::RRGroup));
    }

    setInternalAttribute (RRGroupAmount, (float) m);
    sendChangeMessage();
}

void ModulatorSampler::refreshRRMap()
{
    ModulatorSamplerSound::clearRRMap (rrMap);

    SoundIterator it (this);

    while (auto* s = it.getNextSound())
        s->addToRRMap (rrMap);
}

// Answers from the map built by the last refreshRRMap(), so sounds added or changed since then
// don't show up.
int ModulatorSampler::getRRGroupsForMessage (int key, int velocity) const noexcept
{
    return ModulatorSamplerSound::getRRGroupsForMessage (rrMap, key, velocity);
}

void ModulatorSampler::setSortByRRGroup (bool shouldSort)
{
    if (shouldSort == isSortedByRRGroup())
        return;

    // Keeps the old collector until the audio lock is released, so that its destruction doesn't
    // hold up the audio thread.
    std::unique_ptr<SoundCollectorBase> old;

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::AudioLock, isLive());
        old = std::move (soundCollector);

        if (shouldSort)
            soundCollector = std::make_unique<GroupedRoundRobinCollector> (this);
    }
}

bool ModulatorSampler::isNoteNumberMapped (int key) const
{
    SoundIterator it (this);

    while (auto* s = it.getNextSound())
        if (s->appliesToNote (key))
            return true;

    return false;
}

float ModulatorSampler::getGroupFadeTableValue (int groupIndex, float input) const noexcept
{
    auto* t = crossfadeTables[groupIndex];

    // A group without a table isn't faded.
    if (t == nullptr)
        return 1.0f;

    const auto* data = t->getReadPointer();
    const float p = juce::jlimit (0.0f, 1.0f, input) * (float) SampleLookupTable::tableSize;

    // An input of 1 gives p = tableSize, past the end. From the last entry on there is no right
    // neighbour to interpolate with, so that entry is returned as it is.
    if (p >= (float) (SampleLookupTable::tableSize - 1))
        return data[SampleLookupTable::tableSize - 1];

    // Linear interpolation: p = 10.25 takes entry 10 plus a quarter of the way to entry 11.
    const int i = (int) p;
    const float a = p - (float) i;
    return data[i] + a * (data[i + 1] - data[i]);
}

// Turns the modulation of one voice into the gain of its group. A changing gain comes back as a
// pointer to one value per sample; null means that it is constant in this block and waits in
// groupFadeValue for getGroupFadeGain().
const float* ModulatorSampler::computeGroupFadeValues (int voiceIndex, int startSample, int numSamples, int groupIndex) noexcept
{
    if (! juce::isPositiveAndBelow (groupIndex, numCrossfadeTables))
        return nullptr;

    auto& slot = (*modChains)[groupFadeSlot];
    auto* values = slot.getVoiceValuesForWriting (startSample);
    const bool storeForVoice = voiceIndex < 256;

    if (values == nullptr)
    {
        groupFadeValue = getGroupFadeTableValue (groupIndex, slot.getConstantValue());

        // Remembered also for a constant block, so that a later ramp of this voice begins at the
        // gain it had and doesn't click.
        if (storeForVoice)
            slot.setExpansionStartValue (voiceIndex, groupFadeValue);

        return nullptr;
    }

    // The modulation has one value for eight samples, so 512 samples have 64. Blocks of fewer than
    // eight still read one.
    const int numControl = juce::jmax (1, numSamples / 8);

    // Just the first and the last value are compared; if they nearly match, the block is treated
    // as constant and the expansion is saved.
    if (std::abs (values[0] - values[numControl - 1]) < 0.001f)
    {
        groupFadeValue = getGroupFadeTableValue (groupIndex, values[0]);

        if (storeForVoice)
            slot.setExpansionStartValue (voiceIndex, groupFadeValue);

        return nullptr;
    }

    for (int i = 0; i < numControl; ++i)
        values[i] = getGroupFadeTableValue (groupIndex, values[i]);

    slot.expandModulationValues (voiceIndex, startSample, numSamples);

    if (auto* expanded = slot.getVoiceValuesForReading (startSample))
    {
        // The returned curve already holds the gain, so the constant factor must be 1 or the fade
        // would be applied twice.
        groupFadeValue = 1.0f;
        return expanded;
    }

    groupFadeValue = slot.getConstantValue();
    return nullptr;
}

// Holds for the voice that computeGroupFadeValues() was last called for, so read it right after
// that call and before the next voice.
float ModulatorSampler::getGroupFadeGain() const noexcept
{
    if (crossfadeGroups.load() && (*modChains)[groupFadeSlot].isActive())
        return groupFadeValue;

    return 1.0f;
}

void ModulatorSampler::resetNoteDisplay (int key, const ModulatorSynthVoice* endingVoice) noexcept
{
    // Limits the key instead of testing it, so a transposed note beyond the range clears the
    // outermost key.
    displayValues.currentNotes[juce::jlimit (0, 127, key)] = 0;

    // An older voice ending leaves the newest one's display alone.
    if (endingVoice == nullptr || endingVoice == lastStartedVoice)
    {
        lastStartedVoice = nullptr;
        displayValues.currentSamplePosition.store (-1.0);
        displayValues.playingSound.store (nullptr);
    }

    sendPooledChangeMessage();
}

//==============================================================================
void ModulatorSampler::setPreloadSizeAsync (int n)
{
    // Restricted to the loading thread, because a new size reads the samples again from disk.
    callWithVoicesKilled ([n] (ModulatorSampler* s) { s->setPreloadSize (n); return true; }, true);
}

void ModulatorSampler::setPreloadSize (int n)
{
    // 0 stands for no change, which is what restoring a state without a preload size passes in;
    // the memory count is refreshed in either case.
    if (n != 0 && n != preloadSize.load())
    {
        preloadSize.store (n);
        requestRefresh();
    }

    refreshMemoryUsage();
}

void ModulatorSampler::setPreloadScaleFactor (int factor)
{
    factor = juce::jlimit (1, 2, factor);

    // Storing and comparing in one step means that of two threads setting the same factor, one
    // starts the rebuild.
    if (factor == preloadScaleFactor.exchange (factor))
        return;

    // voices read the preload and the streaming buffers: both change only while they are killed
    callWithVoicesKilled ([] (ModulatorSampler* s)
                          {
                              if (s->getNumSounds() > 0)
                                  s->requestRefresh();

                              s->refreshStreamingBuffers();
                              s->refreshMemoryUsage();
                              return true;
                          },
                          true);
}

// The way to a new preload after a change. While refreshes are deferred it just leaves a mark, so
// that many changes in a row cost one pass over the files.
void ModulatorSampler::requestRefresh()
{
    if (getNumSounds() == 0)
        return;

    if (getMainController()->getSampleManager().isSamplerRefreshDeferred())
    {
        pendingRefresh.store (true);
        return;
    }

    callWithVoicesKilled ([] (ModulatorSampler* s) { return s->preloadAllSamples(); }, true);
}

// Doesn't test the mark itself; preloadAllSamples() clears it once it got through all sounds.
void ModulatorSampler::runPendingRefresh()
{
    callWithVoicesKilled ([] (ModulatorSampler* s) { return s->preloadAllSamples(); }, true);
}

// Loads the start of each sample again with the current size, purge and reverse settings. It reads
// files and rewrites buffers that voices play from, so it belongs on the loading thread with the
// voices killed. Returns false when it stops early, and the mark for a pending refresh then stays
// set.
bool ModulatorSampler::preloadAllSamples()
{
    const int size = getEffectivePreloadSize();

    resetVoices();

    const bool rev = getAttribute (Reversed) > 0.5f;
    const int numChannels = micPositions.getNumChannels();
    auto& sm = getMainController()->getSampleManager();
    auto& pool = sm.getGlobalSampleThreadPool();

    {
        SoundIterator it (this);
        // One step per sound and channel: 100 sounds with 3 mics make 300. The lower bound of 1
        // avoids a division by zero.
        const double total = (double) juce::jmax (1, getNumSounds() * numChannels);
        int counter = 0;

        while (auto* sound = it.getNextSound())
        {
            // Lets the thread end quickly at shutdown instead of reading the remaining files
            // first.
            if (pool.threadShouldExit())
                return false;

            sound->recheckFiles();

            if (numChannels == 1)
            {
                sm.setPreloadProgress ((double) counter++ / total);

                if (auto* mic = sound->getMicSound (0))
                    if (! preloadSample (mic, size))
                        return false;
            }
            else
            {
                for (int i = 0; i < numChannels; ++i)
                {
                    // Counted before the null test below, so that an absent mic still moves the
                    // progress on.
                    sm.setPreloadProgress ((double) counter++ / total);

                    auto* mic = sound->getMicSound (i);

                    if (mic == nullptr)
                        continue;

                    if (micPositions.isChannelEnabled (i))
                    {
                        if (! preloadSample (mic, size))
                            return false;
                    }
                    else
                    {
                        // A disabled mic position is marked as purged and not read from disk.
                        mic->setPurged (true);
                    }
                }
            }

            // Set after the preload, so that the direction is applied to the data just read.
            sound->setReversedPlayback (rev);
        }
    }

    // Outside the walk's block, as it walks the sounds itself and needs the read lock released.
    refreshMemoryUsage();
    pendingRefresh.store (false);
    sendChangeMessage();
    return true;
}

bool ModulatorSampler::preloadSample (StreamingSamplerSound* s, int size)
{
    // An absent sound counts as done, so it doesn't end the pass over the others.
    if (s == nullptr)
        return true;

    try
    {
        const bool active = ! s->isMissing() && ! s->isPurged();
        // Missing and purged samples get an empty preload, which frees their memory and keeps
        // soundCanBePlayed() from choosing them.
        s->setPreloadSize (active ? size : 0, true);
        s->closeReaders (true);
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        const auto message = "Error at preloading sample " + e.fileName + ": " + e.errorDescription;
        getMainController()->getDebugLogger().logMessage (message);
        getMainController()->sendOverlayMessage (OverlayMessageBroadcaster::CustomInformation, message);
        return false;
    }

    return true;
}

void ModulatorSampler::refreshStreamingBuffers()
{
    // The slow-disk factor is applied here and not to the attribute: 4096 with a factor of 2 gives
    // chunks of 8192, while the attribute still reads 4096.
    const int chunk = preloadScaleFactor.load() * bufferSize.load();

    for (int i = 0; i < getNumVoices(); ++i)
    {
        ModulatorSamplerVoice* v = nullptr;

        {
            // Held just for the lookup, so the audio isn't blocked while buffers are allocated.
            const juce::ScopedLock sl (getSynthesiserLock());
            v = dynamic_cast<ModulatorSamplerVoice*> (getVoice (i));
        }

        if (v != nullptr)
        {
            // The voice must have stopped using its buffers before their size changes.
            v->resetVoice();
            v->setChunkSize (chunk);
        }
    }
}

void ModulatorSampler::setVoiceAmount (int n)
{
    // In a group the sampler follows the group's voice count and ignores the requested one.
    if (auto* group = getGroup())
        n = group->getNumVoices();

    // Saves the rebuild for an unchanged amount; setNumChannels() stores -1 beforehand to get past
    // this test.
    if (n == voiceAmount.load())
        return;

    voiceAmount.store (juce::jmin (n, maxVoiceAmount));

    // The soft limit can't exceed the voices there are: after a change from 128 to 64 voices, a
    // limit of 128 drops to 64.
    if (getAttribute (VoiceLimit) > (float) voiceAmount.load())
    {
        ModulatorSynth::applyAttribute (VoiceLimit, (float) voiceAmount.load());
        sendChangeMessage();
    }

    callWithVoicesKilled ([] (ModulatorSampler* s) { s->refreshVoices(); return true; }, false);
}

void ModulatorSampler::refreshVoices()
{
    deleteAllVoices();

    const int numChannels = micPositions.getNumChannels();
    // The scratch buffer's type stands for the loaded map's, so new voices stream in the same
    // format as the ones before.
    const bool floatingPoint = temporaryVoiceBuffer.isFloatingPoint();

    for (int i = 0; i < voiceAmount.load(); ++i)
    {
        ModulatorSamplerVoice* v = numChannels == 1 ? new ModulatorSamplerVoice (this)
                                                    : new MultiMicModulatorSamplerVoice (this, numChannels);
        addVoice (v);
        v->setStreamingDataType (floatingPoint);

        // A rate of -1 means that playback isn't prepared yet; prepareToPlay() then sets up the
        // voices later.
        if (getSampleRate() != -1.0)
            v->setCurrentPlaybackSampleRate (getSampleRate(), getLargestBlockSize());
    }

    setKillFadeTime ((double) (int) getAttribute (KillFadeTime));

    // Both need the new voices: the memory count multiplies by their number, and the buffers are
    // sized voice by voice.
    refreshMemoryUsage();
    refreshStreamingBuffers();
}

void ModulatorSampler::setPurged (bool shouldBePurged)
{
    if (shouldBePurged == purged.load())
        return;

    getMainController()->getDebugLogger().logMessage ((shouldBePurged ? "**Purging samples** from " : "**Unpurging samples** from ") + getId());

    callWithVoicesKilled ([shouldBePurged] (ModulatorSampler* s)
                          {
                              // Set inside the job, so rendering goes on normally until the voices
                              // have faded out.
                              s->purged.store (shouldBePurged);

                              {
                                  SoundIterator it (s);

                                  while (auto* sound = it.getNextSound())
                                      sound->setPurgedState (shouldBePurged);
                              }

                              // Loads the data after unpurging, or empties the preload buffers
                              // after purging. The walk above is closed by then, because the
                              // preload walks the sounds again.
                              s->requestRefresh();
                              s->refreshMemoryUsage();
                              return true;
                          },
                          true);
}

void ModulatorSampler::setReversed (bool shouldBeReversed)
{
    if (shouldBeReversed == reversed.load())
        return;

    callWithVoicesKilled ([shouldBeReversed] (ModulatorSampler* s)
                          {
                              // Sounds that are preloaded later get the same direction from
                              // preloadAllSamples(), which reads this value.
                              s->reversed.store (shouldBeReversed);

                              // the read side waits for a load on another thread to finish
                              SoundIterator it (s);

                              while (auto* sound = it.getNextSound())
                                  sound->setReversedPlayback (shouldBeReversed);

                              s->refreshMemoryUsage();
                              return true;
                          },
                          true);
}

// Brings the scratch buffer and the voices in line with the map and sums up the memory. Despite
// its name it reallocates what voices render with, so it has to run where they can't be using it.
// Without a map or a block size it does nothing.
void ModulatorSampler::refreshMemoryUsage()
{
    if (sampleMap == nullptr || getLargestBlockSize() <= 0)
        return;

    const int blockSize = getLargestBlockSize();
    const bool monolith = sampleMap->getSaveMode() == 2;
    const bool wantFloat = ! monolith;

    if (temporaryVoiceBuffer.isFloatingPoint() != wantFloat || temporaryVoiceBuffer.getNumSamples() == 0)
    {
        temporaryVoiceBuffer = zorc::SampleBuffer (wantFloat, 2, 0);
        // Eight times the block covers a sample played three octaves up, as each octave doubles
        // the speed: 512 samples need 4096.
        temporaryVoiceBuffer.setSize (2, blockSize * 8);
        temporaryVoiceBuffer.clear();

        for (auto* v : voices)
            if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
                sv->setStreamingDataType (wantFloat);
    }

    const int numChannels = micPositions.getNumChannels();
    juce::int64 preloadBytes = 0;
    double ratio = 8.0;

    {
        SoundIterator it (this);

        while (auto* sound = it.getNextSound())
        {
            for (int i = 0; i < numChannels; ++i)
                if (auto* mic = sound->getMicSound (i))
                    preloadBytes += (juce::int64) mic->getMemoryUsage();

            // Finds the fastest playback among the sounds; up to a ratio of 8 the basic size is
            // enough.
            ratio = juce::jmax (ratio, sound->getTopKeyPitchRatio());
        }
    }

    if (ratio > 8.0)
    {
        // With a block of 512 and a ratio of 10 this gives 512 * 10 * 1.2 = 6144. The buffer is
        // only ever enlarged here, so a smaller need keeps the larger one.
        const int wanted = juce::roundToInt ((double) blockSize * ratio * 1.2);

        if (temporaryVoiceBuffer.getNumSamples() < wanted)
        {
            temporaryVoiceBuffer.setSize (2, wanted);
            temporaryVoiceBuffer.clear();
        }

        // the voices convert a block's 16-bit frames on their own: as many as the scratch holds, plus the interpolation's neighbour
        for (auto* v : voices)
            if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
                sv->ensureConversionSize (wanted + 2);
    }

    // Cast first, so the product is computed in 64 bits. One channel of float data with buffers of
    // 4096 and 64 voices gives 16 * 4096 * 64 = 4194304 bytes, plus the preloaded data.
    memoryUsage.store ((juce::int64) (monolith ? 8 : 16) * numChannels * bufferSize.load() * getNumVoices() + preloadBytes);

    sendChangeMessage();

    if (auto* pool = sampleMap->getSoundPool())
        pool->sendChangeMessage();
}

void ModulatorSampler::deleteSound (int index)
{
    auto* sound = getSamplerSound (index);

    if (sound == nullptr)
        return;

    // Voices playing this sound are stopped, and their running disk reads awaited, before it
    // leaves the list; a read could otherwise still use it.
    for (auto* v : voices)
        if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
            if (sv->getCurrentSamplerSound() == sound)
            {
                sv->resetVoice();
                sv->waitForPendingFills();
            }

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::SampleLock);
        const juce::ScopedLock vl (getSynthesiserLock());
        sound->setDeletePending();
        sounds.remove (index);

        sounds.minimiseStorageOverheads();
    }

    // Called after the locks are released, since it walks the sounds and sends messages.
    refreshMemoryUsage();
    sendChangeMessage();
}

void ModulatorSampler::deleteAllSounds()
{
    if (sounds.isEmpty())
        return;

    resetVoices();

    // a fill that started before the reset may still read a sound
    for (auto* v : voices)
        if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
            sv->waitForPendingFills();

    {
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::SampleLock);

        for (auto* s : sounds)
            static_cast<ModulatorSamplerSound*> (s)->setDeletePending();

        const juce::ScopedLock vl (getSynthesiserLock());
        sounds.clear();
        sounds.minimiseStorageOverheads();
    }

    // Comes after the list is cleared, as a monolith counts as unreferenced only once its sounds
    // are gone. In the destructor the map no longer exists and this is skipped.
    if (sampleMap != nullptr)
        if (auto* pool = sampleMap->getSoundPool())
            pool->clearUnreferencedMonoliths();

    refreshMemoryUsage();
    sendChangeMessage();
}

// Queued behind a preload that is still waiting for this sampler, so that f finds its result.
// Otherwise f runs right here on the calling thread, without the voices being killed.
bool ModulatorSampler::callAfterPendingPreload (const JobFunction& f)
{
    if (getMainController()->getSampleManager().isProcessorPending (this))
        return callWithVoicesKilled (f, true);

    f (this);
    return true;
}

void ModulatorSampler::resetVoices()
{
    for (auto* v : voices)
        if (auto* sv = dynamic_cast<ModulatorSamplerVoice*> (v))
            sv->resetVoice();
}

SampleThreadPool& ModulatorSampler::getSampleThreadPool() const
{
    return const_cast<ModulatorSampler*> (this)->getMainController()->getSampleManager().getGlobalSampleThreadPool();
}

//==============================================================================
void ModulatorSampler::setNumChannels (int n)
{
    // The count that was actually accepted comes back, and the matrix is sized by it.
    const int count = micPositions.setNumChannels (n);

    if (! useStaticMatrix.load())
    {
        SamplerMicPositions::updateRoutingMatrix (getMatrix(), count);
    }

    const int oldAmount = voiceAmount.load();
    const int limit = getVoiceLimit();

    // The voices must be rebuilt for the new channel count although their number stays the same.
    // With 64 voices, setVoiceAmount (64) would return early; against -1 it sees a change. The
    // limit is put back afterwards.
    voiceAmount.store (-1);
    setVoiceAmount (oldAmount);
    setVoiceLimit (limit);
}

void ModulatorSampler::setNumMicPositions (const juce::StringArray& names)
{
    // The channels are set up first, so that the names have places to go to.
    setNumChannels (names.size());
    micPositions.setNumMicPositions (names);
    sendChangeMessage();
}

void ModulatorSampler::refreshChannelPurgeStates()
{
    {
        // The block ends before requestRefresh(), so the preload isn't started with this lock and
        // the walk still held.
        LockHelpers::SafeLock sl (getMainController(), LockHelpers::SampleLock);
        SoundIterator it (this);

        while (auto* s = it.getNextSound())
            micPositions.applyPurgeStates (*s);
    }

    requestRefresh();
}

void ModulatorSampler::setMicEnabled (int index, bool shouldBeEnabled)
{
    // A call that changes nothing causes no reload. The work is deferred, so several mics switched
    // in a row share one refresh.
    if (micPositions.setChannelEnabled (index, shouldBeEnabled))
        asyncPurger->triggerAsyncUpdate();
}

} // namespace orva

// The script's Sampler object: groups, mic positions, sample maps and attributes.

#include "engine/scripting/api/SamplerApi.h"

#include <algorithm>
#include <utility>

#include "engine/files/FileHandler.h"
#include "engine/files/Pool.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/objects/ScriptingSamplerSound.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingApi
{

namespace
{
/** Refusals of script calls go to the script error report (see ScriptingObject). */
void refuseSamplerCall (const juce::String& text)
{
    // The text has been built by the time this overload runs, so a caller that may be on the audio
    // thread tests isReportObserved() before it composes a message, as setActiveGroup() does, or
    // passes a ready-made text.
    ScriptingObject::reportScriptError (text);
}

/** A fixed text is formed only for an observer: the refusal allocates nothing on the audio thread. */
void refuseSamplerCall (const char* text)
{
    ScriptingObject::reportScriptError (text);
}

// Built once at static initialisation and passed by reference, so refusing a call for this reason
// composes no new text. The group methods that need round robin switched off share it.
const juce::String roundRobinOnText = "Round Robin is not disabled. Call 'Synth.enableRoundRobin(false)' before calling this method.";

template <class T>
T* samplerSelf (ApiClass* a) noexcept
{
    // Two static casts down the class hierarchy, with no runtime check. They hold only because the
    // wrappers using them are registered by the Sampler constructor and so are called with a
    // Sampler.
    return static_cast<T*> (static_cast<ConstScriptingObject*> (a));
}

Sampler* asSampler (ApiClass* a) noexcept
{
    return samplerSelf<Sampler> (a);
}
} // namespace

//==============================================================================
const juce::StringArray& Sampler::getSamplePropertyNames()
{
    // The position in this list is the number a script uses for the property, so inserting or
    // reordering a name shifts the constants after it. Root, for example, is 2 because ID and
    // FileName come before it. The order also has to agree with
    // ScriptingSamplerSound::getPropertyId(), which turns the number back into an identifier. The
    // static is built on the first call and shared by all later ones.
    static const juce::StringArray names { "ID", "FileName", "Root", "HiKey", "LoKey", "LoVel", "HiVel", "RRGroup",
                                           "Volume", "Pan", "Normalized", "Pitch", "SampleStart", "SampleEnd",
                                           "SampleStartMod", "LoopStart", "LoopEnd", "LoopXFade", "LoopEnabled",
                                           "LowerVelocityXFade", "UpperVelocityXFade", "SampleState", "Reversed" };
    return names;
}

// Registers the script-callable methods. Each entry carries a thread rule and a captureless lambda
// that receives the object as its first argument, converts the script values and calls the C++
// method; methods without a result hand back undefined. A new method needs its entry here before a
// script can call it, and the rule must be notOnAudioThread if it allocates, walks the sounds or
// writes properties.
Sampler::Sampler (ProcessorWithScriptingContent* scriptProcessor, ModulatorSampler* s)
    : ConstScriptingObject (scriptProcessor, 23), sampler (s)
{
    using ScriptingObjects::ScriptingSamplerSound;

    addFunction1 ("enableRoundRobin", anyThread, [] (ApiClass* a, juce::var b) { asSampler (a)->enableRoundRobin ((bool) b); return juce::var::undefined(); });
    addFunction1 ("setActiveGroup", anyThread, [] (ApiClass* a, juce::var g) { asSampler (a)->setActiveGroup ((int) g); return juce::var::undefined(); });
    addFunction2 ("getRRGroupsForMessage", anyThread, [] (ApiClass* a, juce::var n, juce::var v) { return juce::var (asSampler (a)->getRRGroupsForMessage ((int) n, (int) v)); });
    addFunction ("refreshRRMap", notOnAudioThread, [] (ApiClass* a) { asSampler (a)->refreshRRMap(); return juce::var::undefined(); });
    addFunction1 ("selectSounds", notOnAudioThread, [] (ApiClass* a, juce::var r) { asSampler (a)->selectSounds (r.toString()); return juce::var::undefined(); });
    addFunction ("getNumSelectedSounds", notOnAudioThread, [] (ApiClass* a) { return juce::var (asSampler (a)->getNumSelectedSounds()); });
    addFunction2 ("setSoundPropertyForSelection", notOnAudioThread, [] (ApiClass* a, juce::var p, juce::var v) { asSampler (a)->setSoundPropertyForSelection (ApiHelpers::toInt (p), v); return juce::var::undefined(); });
    addFunction2 ("setSoundPropertyForAllSamples", notOnAudioThread, [] (ApiClass* a, juce::var p, juce::var v) { asSampler (a)->setSoundPropertyForAllSamples (ApiHelpers::toInt (p), v); return juce::var::undefined(); });
    addFunction2 ("getSoundProperty", notOnAudioThread, [] (ApiClass* a, juce::var p, juce::var i) { return asSampler (a)->getSoundProperty (ApiHelpers::toInt (p), ApiHelpers::toInt (i)); });
    addFunction3 ("setSoundProperty", notOnAudioThread, [] (ApiClass* a, juce::var i, juce::var p, juce::var v) { asSampler (a)->setSoundProperty (ApiHelpers::toInt (i), ApiHelpers::toInt (p), v); return juce::var::undefined(); });
    addFunction2 ("purgeMicPosition", notOnAudioThread, [] (ApiClass* a, juce::var name, juce::var b) { asSampler (a)->purgeMicPosition (name.toString(), (bool) b); return juce::var::undefined(); });
    addFunction1 ("getMicPositionName", notOnAudioThread, [] (ApiClass* a, juce::var i) { return juce::var (asSampler (a)->getMicPositionName ((int) i)); });
    addFunction ("getNumMicPositions", anyThread, [] (ApiClass* a) { return juce::var (asSampler (a)->getNumMicPositions()); });
    addFunction1 ("isMicPositionPurged", anyThread, [] (ApiClass* a, juce::var i) { return juce::var (asSampler (a)->isMicPositionPurged ((int) i)); });
    addFunction ("refreshInterface", notOnAudioThread, [] (ApiClass* a) { asSampler (a)->refreshInterface(); return juce::var::undefined(); });
    addFunction1 ("loadSampleMap", notOnAudioThread, [] (ApiClass* a, juce::var name) { asSampler (a)->loadSampleMap (name.toString()); return juce::var::undefined(); });
    addFunction ("getCurrentSampleMapId", anyThread, [] (ApiClass* a) { return juce::var (asSampler (a)->getCurrentSampleMapId()); });
    addFunction ("getSampleMapList", notOnAudioThread, [] (ApiClass* a) { return asSampler (a)->getSampleMapList(); });
    addFunction ("getNumAttributes", anyThread, [] (ApiClass* a) { return juce::var (asSampler (a)->getNumAttributes()); });
    addFunction1 ("getAttribute", anyThread, [] (ApiClass* a, juce::var i) { return asSampler (a)->getAttribute ((int) i); });
    addFunction1 ("getAttributeId", anyThread, [] (ApiClass* a, juce::var i) { return juce::var (asSampler (a)->getAttributeId ((int) i)); });
    addFunction2 ("setAttribute", anyThread, [] (ApiClass* a, juce::var i, juce::var v) { asSampler (a)->setAttribute ((int) i, (double) v); return juce::var::undefined(); });
    addFunction1 ("isNoteNumberMapped", notOnAudioThread, [] (ApiClass* a, juce::var n) { return juce::var (asSampler (a)->isNoteNumberMapped ((int) n)); });
    addFunction1 ("loadSampleForAnalysis", notOnAudioThread, [] (ApiClass* a, juce::var i) { return asSampler (a)->loadSampleForAnalysis (ApiHelpers::toInt (i)); });
    addFunction1 ("setUseStaticMatrix", notOnAudioThread, [] (ApiClass* a, juce::var b) { asSampler (a)->setUseStaticMatrix ((bool) b); return juce::var::undefined(); });
    addFunction1 ("setSortByRRGroup", notOnAudioThread, [] (ApiClass* a, juce::var b) { asSampler (a)->setSortByRRGroup ((bool) b); return juce::var::undefined(); });
    addFunction1 ("createSelection", notOnAudioThread, [] (ApiClass* a, juce::var r) { return asSampler (a)->createSelection (r.toString()); });
    addFunction1 ("createSelectionFromIndexes", notOnAudioThread, [] (ApiClass* a, juce::var d) { return asSampler (a)->createSelectionFromIndexes (d); });
    addFunction ("createListFromGUISelection", notOnAudioThread, [] (ApiClass* a) { return asSampler (a)->createListFromGUISelection(); });
    addFunction ("createListFromScriptSelection", notOnAudioThread, [] (ApiClass* a) { return asSampler (a)->createListFromScriptSelection(); });
    addFunction1 ("saveCurrentSampleMap", notOnAudioThread, [] (ApiClass* a, juce::var p) { return juce::var (asSampler (a)->saveCurrentSampleMap (p.toString())); });

    // Importing files into the map is not offered to scripts: the call does nothing.
    addFunction2 ("importSamples", notOnAudioThread, [] (ApiClass*, juce::var, juce::var) { return juce::var(); });

    addFunction ("clearSampleMap", notOnAudioThread, [] (ApiClass* a) { return juce::var (asSampler (a)->clearSampleMap()); });

    const auto& names = getSamplePropertyNames();

    // Starts at 1, so ID gets no constant. A script can still pass a literal 0 as a property
    // index; that number goes through the same lookup as the others.
    for (int i = 1; i < names.size(); ++i)
        addConstant (names[i], i);
}

Sampler::~Sampler() = default;

ModulatorSampler* Sampler::getSampler() const noexcept
{
    // Yields null in two cases: the weak reference has been cleared because the processor is gone,
    // or the processor is of another type. Nothing here keeps the sampler alive, so methods fetch
    // the pointer anew on each call and do not store it.
    return dynamic_cast<ModulatorSampler*> (sampler.get());
}

bool Sampler::isMultiMic() const
{
    auto* s = getSampler();
    // The static matrix counts as multi-mic whatever the number of positions. One position without
    // the matrix gives false, one position with it gives true, and four positions give true either
    // way.
    return s != nullptr && (s->isUsingStaticMatrix() || s->getNumMicPositions() != 1);
}

bool Sampler::isOnAudioThread() const noexcept
{
    auto* s = getSampler();
    // Answers false when there is no sampler to ask, so a false result alone does not prove which
    // thread is running. Callers test the sampler first.
    return s != nullptr && s->getEngine()->isCurrentThreadAudio();
}

//==============================================================================
// Groups

void Sampler::enableRoundRobin (bool shouldUseRoundRobin)
{
    // Passing false here is the precondition for setActiveGroup(), getRRGroupsForMessage() and
    // refreshRRMap(), which refuse while the sampler chooses groups itself.
    if (auto* s = getSampler())
        s->setUseRoundRobinLogic (shouldUseRoundRobin);
    else
        refuseSamplerCall ("enableRoundRobin() only works with Samplers.");
}

// The final condition does the work as well as the check. An index below 1 short-circuits and
// never reaches the sampler, while for 1 and above setCurrentRRGroup() both switches the group and
// reports whether it could. That call has to stay to the left of the isReportObserved() test:
// placed after it, the group would change only while someone observes the reports. The observer
// test comes last so that the message with the number is composed only when it will be read.
void Sampler::setActiveGroup (int activeGroupIndex)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("setActiveGroup() only works with Samplers.");
        return;
    }

    if (s->isRoundRobinEnabled())
    {
        refuseSamplerCall (roundRobinOnText);
        return;
    }

    // Groups count from 1: a group below that plays nothing.
    if ((activeGroupIndex < 1 || ! s->setCurrentRRGroup (activeGroupIndex)) && ScriptingObject::isReportObserved())
        refuseSamplerCall (juce::String (activeGroupIndex) + " is not a valid group index.");
}

int Sampler::getRRGroupsForMessage (int noteNumber, int velocity) const
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("getRRGroupsForMessage() only works with Samplers.");
        return 0;
    }

    if (s->isRoundRobinEnabled())
    {
        refuseSamplerCall (roundRobinOnText);
        return 0;
    }

    return s->getRRGroupsForMessage (noteNumber, velocity);
}

void Sampler::refreshRRMap()
{
    auto* s = getSampler();

    if (s == nullptr)
        refuseSamplerCall ("refreshRRMap() only works with Samplers.");
    else if (s->isRoundRobinEnabled())
        refuseSamplerCall (roundRobinOnText);
    else
        s->refreshRRMap();
}

void Sampler::setSortByRRGroup (bool shouldSort)
{
    auto* s = getSampler();

    if (s == nullptr)
        refuseSamplerCall ("setSortByRRGroup() only works with Samplers.");
    else
        s->setSortByRRGroup (shouldSort);
}

void Sampler::setUseStaticMatrix (bool shouldUseStaticMatrix)
{
    // The switch is an ordinary sampler attribute, written as 1 or 0 with an asynchronous
    // notification, which is the same route setAttribute() takes.
    if (auto* s = getSampler())
        s->setAttribute (ModulatorSampler::UseStaticMatrix, shouldUseStaticMatrix ? 1.0f : 0.0f, juce::sendNotificationAsync);
    else
        refuseSamplerCall ("setUseStaticMatrix() only works with Samplers.");
}

bool Sampler::isNoteNumberMapped (int noteNumber) const
{
    if (auto* s = getSampler())
        return s->isNoteNumberMapped (noteNumber);

    refuseSamplerCall ("isNoteNumberMapped() only works with Samplers.");
    return false;
}

//==============================================================================
// Mic positions

int Sampler::getNumMicPositions() const
{
    if (auto* s = getSampler())
        return s->getNumMicPositions();

    refuseSamplerCall ("getNumMicPositions() only works with Samplers.");
    return 0;
}

juce::String Sampler::getMicPositionName (int channelIndex) const
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("getMicPositionName() only works with Samplers.");
        return {};
    }

    if (! isMultiMic())
    {
        refuseSamplerCall ("getMicPositionName() only works with multi mic Samplers.");
        return {};
    }

    // An index outside the range is replaced, not refused: with three positions, both -1 and 3
    // return the name of position 0. A loop over the names must therefore be bounded by
    // getNumMicPositions(), since no result marks the end.
    if (! juce::isPositiveAndBelow (channelIndex, s->getNumMicPositions()))
        channelIndex = 0;

    return s->getChannelData (channelIndex).getSuffix();
}

bool Sampler::isMicPositionPurged (int micIndex) const
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("isMicPositionPurged() only works with Samplers.");
        return false;
    }

    // Purged is the inverse of the channel's enabled flag. The range test comes first so that
    // isChannelEnabled() is not asked about a position outside the count; such an index reads as
    // not purged and is not reported.
    return juce::isPositiveAndBelow (micIndex, s->getNumMicPositions())
           && ! s->getMicPositions().isChannelEnabled (micIndex);
}

void Sampler::purgeMicPosition (const juce::String& micName, bool shouldBePurged)
{
    // Tested before the sampler, so an empty name gets this message even when there is no sampler
    // at all.
    if (micName.isEmpty())
    {
        refuseSamplerCall ("Mic position name must not be empty.");
        return;
    }

    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("purgeMicPosition() only works with Samplers.");
        return;
    }

    if (! isMultiMic())
    {
        refuseSamplerCall ("purgeMicPosition() only works with multi mic Samplers.");
        return;
    }

    // Stays at -1 until a name matches, which is how the code below tells a missing position from
    // position 0.
    int index = -1;

    for (int i = 0; i < s->getNumMicPositions(); ++i)
    {
        // The comparison is exact and case-sensitive, against the same suffix that
        // getMicPositionName() returns. If two positions share a suffix, the first one is taken.
        if (s->getChannelData (i).getSuffix() == micName)
        {
            index = i;
            break;
        }
    }

    if (index < 0)
    {
        refuseSamplerCall ("Channel not found. Use getMicPositionName()");
        return;
    }

    // The lambda may run after this method has returned, so it captures the index and the flag by
    // value and works on the sampler handed to it. The name is resolved beforehand so that an
    // unknown one is refused at the script's call, not later in a job.
    s->callAfterPendingPreload ([index, shouldBePurged] (ModulatorSampler* target)
    {
        // The index was found at the time of the call, so the job tests it again, now against the
        // fixed channel limit. The flag is inverted because scripts speak of purging while the
        // sampler stores enabling.
        if (index < ModulatorSampler::maxNumChannels)
            target->setMicEnabled (index, ! shouldBePurged);

        return true;
    });
}

//==============================================================================
// Sample maps

void Sampler::loadSampleMap (const juce::String& fileName)
{
    if (fileName.isEmpty())
        refuseSamplerCall ("Trying to load a empty sample map...");

    auto* s = getSampler();

    if (s == nullptr)
        return;

    const PoolReference ref (s->getMainController(), fileName, FileHandlerBase::SampleMaps);

    // Only a reference to an absolute file is looked up on disk. Any other reference passes on
    // isValid() alone.
    if (! ref.isValid() || (ref.isAbsoluteFile() && ! ref.fileExists()))
    {
        refuseSamplerCall ("Samplemap " + ref.getReferenceString() + " is not valid");
        return;
    }

    // The reference is captured by value because the local one is gone once this method returns,
    // and the job may still be waiting then.
    s->callWithVoicesKilled ([ref] (ModulatorSampler* target)
    {
        target->loadSampleMap (ref);
        return true;
    }, true);
}

juce::String Sampler::getCurrentSampleMapId() const
{
    auto* s = getSampler();

    // No sampler and no map both give empty text, without a report, so a script cannot tell the
    // two apart from this result.
    if (s == nullptr || s->getSampleMap() == nullptr)
        return {};

    return s->getSampleMap()->getReference().getReferenceString();
}

juce::var Sampler::getSampleMapList() const
{
    juce::Array<juce::var> result;
    // The list belongs to the project, not to one sampler, so it also works without a sampler: the
    // script processor supplies the main controller, and a living sampler's own controller
    // replaces it. Each later step passes a null along, ending in an empty array.
    auto* mc = getScriptProcessor() != nullptr ? getScriptProcessor()->getMainControllerForScripting() : nullptr;

    if (auto* s = getSampler())
        mc = s->getMainController();

    auto* handler = mc != nullptr ? mc->getProjectFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    auto* pool = pools != nullptr ? pools->getSampleMapPool() : nullptr;

    // A pool can only have been found through a main controller, so mc is not null by the time the
    // second test uses it. The audio thread gets an empty list because the code below builds and
    // sorts strings, which allocates.
    if (pool == nullptr || mc->getKillStateHandler().isCurrentThreadAudio())
        return result;

    auto references = pool->getListOfAllReferences();

    // The strings are compared by character code, so upper case sorts ahead of lower case:
    // "Zither" comes before "alto". A list of one or none needs no sorting.
    if (references.size() > 1)
        std::sort (references.begin(), references.end(), [] (const PoolReference& a, const PoolReference& b)
        {
            return a.getReferenceString() < b.getReferenceString();
        });

    for (const auto& r : references)
        result.add (r.getReferenceString());

    return result;
}

bool Sampler::clearSampleMap()
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("clear() only works with Samplers.");
        return false;
    }

    if (s->getSampleMap() == nullptr)
        return false;

    // The notification is asynchronous, so a result of true means the map was told to clear, not
    // that its listeners have already heard of it.
    s->getSampleMap()->clear (juce::sendNotificationAsync);
    return true;
}

// The result is false on each path; the one difference is that a missing sampler is also reported.
bool Sampler::saveCurrentSampleMap (const juce::String& relativePathWithoutXml)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("saveCurrentSampleMap() only works with Samplers.");
        return false;
    }

    if (s->getSampleMap() == nullptr || s->getSamplerSound (0) == nullptr)
        return false;

    // Nothing is written: an empty file in the sample-map folder would be
    // taken for a broken map the next time the pool is read.
    juce::ignoreUnused (relativePathWithoutXml);
    return false;
}

//==============================================================================
// Sound selection and sound properties

void Sampler::selectSounds (const juce::String& regex)
{
    // The stored selection is handed over to be changed in place, which lets the "add:" and "sub:"
    // patterns build on what earlier calls selected. A failure is thrown as a string, unlike the
    // refusals, which report and let the script continue.
    if (auto* s = getSampler())
    {
        // A pattern that took too long ends the script's run where it was called.
        if (const auto error = ModulatorSamplerSound::selectByFileNamePattern (regex, s, soundSelection); error.isNotEmpty())
            throw juce::String ("selectSounds(): " + error);
    }
    else
    {
        refuseSamplerCall ("selectSounds() only works with Samplers.");
    }
}

int Sampler::getNumSelectedSounds() const
{
    if (getSampler() == nullptr)
    {
        refuseSamplerCall ("getNumSelectedSounds() only works with Samplers.");
        return -1;
    }

    // The size of the stored list as it stands. Sounds whose deletion is pending are counted too,
    // although the property writers skip them.
    return soundSelection.size();
}

// The common gate for the three property writers. It resolves the index, admits only numbers,
// bools and strings, then limits the value, in that order, because the limits depend on the
// property. Void, undefined, arrays and objects stop at the type test. Each refusal is reported
// here, so callers simply return on a null identifier.
juce::Identifier Sampler::prepareWrite (int propertyIndex, const juce::var& newValue, juce::var& value) const
{
    const auto id = ScriptingObjects::ScriptingSamplerSound::getPropertyId (propertyIndex);

    // A nameless property would make the sample map's text unreadable.
    if (id.isNull())
    {
        refuseSamplerCall ("Unknown sound property index " + juce::String (propertyIndex));
        return {};
    }

    // A sound's properties are plain values: no object enters the map.
    if (! (newValue.isInt() || newValue.isInt64() || newValue.isDouble() || newValue.isBool() || newValue.isString()))
    {
        refuseSamplerCall ("Invalid value for " + id.toString());
        return {};
    }

    // limitToPropertyRange() works in place, so the caller's constant value is copied first. After
    // a refusal at that step the output may already have been written, which is why callers must
    // judge success by the identifier and not by the value.
    value = newValue;

    if (! ScriptingObjects::ScriptingSamplerSound::limitToPropertyRange (id, value))
    {
        refuseSamplerCall ("Invalid value for " + id.toString());
        return {};
    }

    return id;
}

void Sampler::setSoundPropertyForSelection (int propertyIndex, const juce::var& newValue)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("setSoundsProperty() only works with Samplers.");
        return;
    }

    juce::var value;
    const auto id = prepareWrite (propertyIndex, newValue, value);

    // The empty selection is tested after prepareWrite(), so a bad index or value is reported even
    // when no sound is selected.
    if (id.isNull() || soundSelection.isEmpty())
        return;

    // The job takes its own copy of the selection. A selectSounds() call made while the job is
    // still waiting does not change which sounds it writes to.
    s->callAfterPendingPreload ([sounds = soundSelection, id, value] (ModulatorSampler*)
    {
        // Checked when the job runs, not when it is queued, since sounds may have been removed
        // from the sampler in between.
        for (const auto& sound : sounds)
            if (sound != nullptr && ! sound->isDeletePending())
                sound->setSampleProperty (id, value, false);

        return true;
    });
}

void Sampler::setSoundPropertyForAllSamples (int propertyIndex, const juce::var& newValue)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("setSoundsProperty() only works with Samplers.");
        return;
    }

    juce::var value;
    const auto id = prepareWrite (propertyIndex, newValue, value);

    if (id.isNull())
        return;

    // The sounds are gathered inside the job, so the write reaches those the sampler holds once
    // pending loading is done, not those it held when the script called. The selection variant
    // differs here: its list is fixed at the call.
    s->callAfterPendingPreload ([id, value] (ModulatorSampler* target)
    {
        // Taken under the guard, written after it: a write may reach the
        // loading thread's queue, whose jobs change the sound list.
        juce::Array<ModulatorSamplerSound::Ptr> sounds;

        {
            ModulatorSampler::SoundIterator it (target);

            while (auto* sound = it.getNextSound())
                sounds.add (sound);
        }

        // No null test is needed, as the loop above stops at the first null and so never stores
        // one. The pending-deletion test is still needed because the guard has been released by
        // now.
        for (const auto& sound : sounds)
            if (! sound->isDeletePending())
                sound->setSampleProperty (id, value, false);

        return true;
    });
}

juce::var Sampler::getSoundProperty (int propertyIndex, int soundIndex) const
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("getSoundProperty() only works with Samplers.");
        return {};
    }

    ModulatorSamplerSound::Ptr sound;

    {
        // This iterator is never advanced; it is created for its guard over the sound list. The
        // sound is copied into a Ptr inside the block so that it can be used after the guard ends.
        // If iteration is not possible, the pointer stays null and the call is refused like one
        // with a bad index.
        const ModulatorSampler::SoundIterator guard (s);

        if (guard.canIterate() && juce::isPositiveAndBelow (soundIndex, s->getNumSounds()))
            sound = s->getSamplerSound (soundIndex);
    }

    if (sound == nullptr)
    {
        refuseSamplerCall ("no sound with index " + juce::String (soundIndex));
        return {};
    }

    // An unknown property index gives void without a report, whereas prepareWrite() reports it for
    // writes.
    const auto id = ScriptingObjects::ScriptingSamplerSound::getPropertyId (propertyIndex);
    return id.isNull() ? juce::var() : sound->getSampleProperty (id);
}

void Sampler::setSoundProperty (int soundIndex, int propertyIndex, const juce::var& newValue)
{
    if (getSampler() == nullptr)
    {
        refuseSamplerCall ("setSoundProperty() only works with Samplers.");
        return;
    }

    // The index counts within the script's selection, while getSoundProperty() counts within the
    // sampler's sounds, and the two methods also take their index arguments in opposite order.
    // Array's operator[] returns a null pointer outside the range, so with three sounds selected,
    // -1 and 3 both end in the refusal below.
    auto sound = soundSelection[soundIndex];

    if (sound == nullptr)
    {
        refuseSamplerCall ("no sound with index " + juce::String (soundIndex));
        return;
    }

    juce::var value;

    if (const auto id = prepareWrite (propertyIndex, newValue, value); ! id.isNull())
        sound->setSampleProperty (id, value, false);
}

juce::var Sampler::loadSampleForAnalysis (int soundIndex)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("loadSampleForAnalysis() only works with Samplers.");
        return {};
    }

    // Indexes the selection as setSoundProperty() does, but a missing sound gives void without a
    // report.
    auto sound = soundSelection[soundIndex];

    if (sound == nullptr)
        return {};

    // A temporary handle, used only to reach its loading code. The reference-counted pointer
    // deletes it on return, and just the loaded result goes back to the script.
    const juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptingSamplerSound> handle (
        new ScriptingObjects::ScriptingSamplerSound (getScriptProcessor(), s, sound));
    return handle->loadIntoBufferArray();
}

juce::var Sampler::makeHandle (ModulatorSamplerSound::Ptr sound)
{
    // The var takes a reference to the new handle, so script values own it and no one deletes it
    // by hand. The sound may be null, which createSelectionFromIndexes() uses for indexes that
    // match nothing; callers have already checked the sampler.
    return juce::var (new ScriptingObjects::ScriptingSamplerSound (getScriptProcessor(), getSampler(), std::move (sound)));
}

juce::var Sampler::createSelection (const juce::String& regex)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("createSelection() only works with Samplers.");
        return {};
    }

    // A fresh list takes the place of soundSelection, so a pattern starting with "add:" begins
    // from nothing here and the script's own selection is not disturbed.
    juce::Array<ModulatorSamplerSound::Ptr> selection;

    if (const auto error = ModulatorSamplerSound::selectByFileNamePattern (regex, s, selection); error.isNotEmpty())
        throw juce::String ("createSelection(): " + error);

    juce::Array<juce::var> handles;

    for (const auto& sound : selection)
        handles.add (makeHandle (sound));

    return juce::var (handles);
}

juce::var Sampler::createSelectionFromIndexes (const juce::var& indexData)
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("createSelectionFromIndexes() only works with Samplers.");
        return {};
    }

    // The sounds are taken under the guard, the handles made after it.
    juce::Array<ModulatorSamplerSound::Ptr> sounds;

    {
        // Does two jobs: it guards the sound list for the whole block, including the lookups by
        // index, and it supplies the sounds when all of them are asked for.
        ModulatorSampler::SoundIterator it (s);

        const auto soundAt = [s] (juce::int64 index) -> ModulatorSamplerSound::Ptr
        {
            // The range is tested in 64 bits before the index is narrowed to int. Narrowed first,
            // 4294967296 would become 0 and pick the first sound; tested this way it is out of
            // range and gives null.
            return juce::isPositiveAndBelow (index, (juce::int64) s->getNumSounds()) ? s->getSamplerSound ((int) index) : nullptr;
        };

        // The result keeps the length and order of the array, duplicates included. An entry of -1
        // has no special meaning here: [0, -1] gives two handles, the second around no sound.
        if (auto* indexes = indexData.getArray())
        {
            for (const auto& index : *indexes)
                sounds.add (soundAt (ApiHelpers::toInt64 (index)));
        }
        else if ((indexData.isInt() || indexData.isInt64()) && (juce::int64) indexData == -1)
        {
            // Only a bare integer -1 selects all sounds. A floating-point -1.0 matches none of the
            // branches and gives an empty array.
            while (auto* sound = it.getNextSound())
                sounds.add (sound);
        }
        else if (indexData.isInt() || indexData.isInt64())
        {
            // Other negative integers also arrive here: -2 gives an array with one handle around
            // no sound.
            sounds.add (soundAt ((juce::int64) indexData));
        }
    }

    juce::Array<juce::var> handles;

    for (const auto& sound : sounds)
        handles.add (makeHandle (sound));

    return juce::var (handles);
}

juce::var Sampler::createListFromScriptSelection()
{
    if (getSampler() == nullptr)
    {
        refuseSamplerCall ("createListFromScriptSelection() only works with Samplers.");
        return {};
    }

    juce::Array<juce::var> handles;

    // New handles are made on each call, so two calls return different objects around the same
    // sounds. An empty selection gives an empty array; void is returned only without a sampler.
    for (const auto& sound : soundSelection)
        handles.add (makeHandle (sound));

    return juce::var (handles);
}

//==============================================================================
// Attributes

int Sampler::getNumAttributes() const
{
    if (! checkValidObject())
        return 0;

    return getNumAttributesOfProcessor (getSampler());
}

juce::String Sampler::getAttributeId (int index) const
{
    if (! checkValidObject())
        return {};

    // The pointer is used without a null test of its own, so this line depends on
    // checkValidObject() having turned the call away when the sampler is gone.
    return getSampler()->getIdentifierForParameterIndex (index).toString();
}

juce::var Sampler::getAttribute (int index) const
{
    // Widened to double for the script. A refusal returns void instead of 0, so it can be told
    // apart from an attribute whose value is 0.
    if (auto* s = getSampler())
        return (double) s->getAttribute (index);

    refuseSamplerCall ("getAttribute() only works with Samplers.");
    return {};
}

void Sampler::setAttribute (int index, double newValue)
{
    // The value is narrowed to float, so a script passing 0.1 hands the sampler about
    // 0.1000000015. An exact comparison with the original number may fail when the attribute is
    // read back.
    if (auto* s = getSampler())
        s->setAttribute (index, (float) newValue, juce::sendNotificationAsync);
    else
        refuseSamplerCall ("setAttribute() only works with Samplers.");
}

void Sampler::refreshInterface()
{
    auto* s = getSampler();

    if (s == nullptr)
    {
        refuseSamplerCall ("refreshInterface() only works with Samplers.");
        return;
    }

    // The sampler's own listeners are told first, whichever thread this is. The project's sound
    // pool is told afterwards, and skipped if there is none.
    s->sendChangeMessageFromAnyThread();

    // The pool's message is posted, which the audio thread never does.
    if (! isOnAudioThread())
        if (auto* pool = ModulatorSamplerSoundPool::getProjectPool (s->getMainController()))
            pool->sendChangeMessage();
}

} // namespace orva::ScriptingApi

// The script's handle to one sound of a sampler.

#include "engine/scripting/api/objects/ScriptingSamplerSound.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/SuspendHelpers.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/SamplerApi.h"
#include "engine/scripting/base/ScriptRunner.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva::ScriptingObjects
{

namespace
{
// Lets a script read, change, copy, load and rewrite one sound of a sampler. Property changes from
// set() and setFromJSON() meet in setLimitedProperty(), which limits numbers to the property's
// range before the sound gets them. duplicateSample() needs the audio suspended and the sample
// lock, taken in that order, and appends a copy to the sample map. loadIntoBufferArray() and
// replaceAudioFile() exchange audio as a flat array of channel buffers, running through the mic
// positions in order. The sampler and the sound are shared by these methods and are tested for
// null before use.
ScriptingSamplerSound* asSound (ApiClass* a) noexcept
{
    // Goes through ConstScriptingObject, the base through which the handle is registered. The cast
    // is unchecked and relies on this class's constructor being what registers the wrappers.
    return static_cast<ScriptingSamplerSound*> (static_cast<ConstScriptingObject*> (a));
}

const juce::String soundDoesNotExist ("Sound does not exist");

/** The audio is suspended, or the wait ran out: a worker thread waits as
    the kill-state handler lets it, any other thread polls for as long. */
bool waitForSuspendedAudio (MainController& mc, std::uint16_t ticket, int& waitedMs)
{
    using KSH = MainController::KillStateHandler;
    // Returns at once when the audio isn't running. The ticket matters just for the sample loading
    // and scripting threads, whose wait is left to the handler; other threads poll. waitedMs is
    // set in every case, so that the caller can take the time off the script's limit.
    auto& ksh = mc.getKillStateHandler();
    const auto started = juce::Time::getMillisecondCounter();
    // The counter is unsigned and wraps around; the unsigned difference stays right across the
    // wrap as long as the wait itself is short.
    const auto elapsed = [started] { return (int) (juce::Time::getMillisecondCounter() - started); };
    const auto kind = ksh.getCurrentThread();

    bool suspended = true;

    if (! ksh.isAudioRunning())
        suspended = true;
    else if (kind == EngineThreadKinds::SampleLoadingThread || kind == EngineThreadKinds::ScriptingThread)
        suspended = ksh.waitForSuspension (ticket);
    else
    {
        const KSH::ScopedWorker worker (ksh);

        // Looks again every 20 ms, so the wait may exceed the maximum by about one sleep.
        while (ksh.isAudioRunning() && elapsed() < KSH::maxSuspensionWaitMs)
            juce::Thread::sleep (20);

        // Asked once more after the loop, because the loop also ends when the time has run out.
        suspended = ! ksh.isAudioRunning();
    }

    waitedMs = elapsed();
    return suspended;
}

/** A reader over the whole file or monolith section of a position; null without one. */
std::unique_ptr<juce::AudioFormatReader> createReaderFor (StreamingSamplerSound& mic)
{
    // The reader comes as a raw pointer and is owned from here on, so callers can leave early
    // without deleting it.
    return std::unique_ptr<juce::AudioFormatReader> (mic.createPreviewReader());
}
} // namespace

//==============================================================================
bool ScriptingSamplerSound::limitToPropertyRange (const juce::Identifier& id, juce::var& value)
{
    // Other values, such as the text of a file name, have no range and pass unchanged. The result
    // false is kept for numbers that can't be limited.
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return true;

    const auto number = (double) value;

    // Infinity and NaN are refused, not limited: NaN would pass both comparisons below and reach
    // the sound.
    if (! std::isfinite (number))
        return false;

    using namespace SampleIds;
    // The widest range is that of int. Properties without a branch below keep it, and it makes the
    // cast to int at the end well defined for large 64-bit values.
    auto lo = (double) std::numeric_limits<int>::min();
    auto hi = (double) std::numeric_limits<int>::max();

    if (id == Root || id == HiKey || id == LoKey || id == LoVel || id == HiVel
        || id == LowerVelocityXFade || id == UpperVelocityXFade)
    {
        lo = 0.0;
        hi = 127.0;
    }
    else if (id == Volume)
    {
        lo = -100.0;
        hi = 18.0;
    }
    else if (id == Pan || id == Pitch)
    {
        lo = -100.0;
        hi = 100.0;
    }
    else if (id == Normalized || id == LoopEnabled || id == Reversed)
    {
        lo = 0.0;
        hi = 1.0;
    }
    else if (id == RRGroup)
    {
        // Groups count from 1, and the upper end stays at the int maximum: 0 becomes 1.
        lo = 1.0;
    }
    else if (id == SampleStart || id == SampleEnd || id == SampleStartMod || id == LoopStart || id == LoopEnd
             || id == LoopXFade)
    {
        lo = 0.0;
    }

    // A value inside the range isn't touched and keeps its type. Outside it, a double stays a
    // double and the rest become int: a Volume of 20.5 becomes 18.0, a Root of 200 becomes 127.
    if (number < lo || number > hi)
        value = value.isDouble() ? juce::var (juce::jlimit (lo, hi, number)) : juce::var ((int) juce::jlimit (lo, hi, number));

    return true;
}

juce::Identifier ScriptingSamplerSound::getPropertyId (int index)
{
    // made once, by the first handle's constructor: an identifier made from a
    // text takes the string pool's lock, and get() runs on the audio thread
    static const std::vector<juce::Identifier> ids = []
    {
        std::vector<juce::Identifier> made;

        for (const auto& name : ScriptingApi::Sampler::getSamplePropertyNames())
            made.emplace_back (name);

        return made;
    }();

    // An index outside the list, negative ones included, gives a null identifier. get() and set()
    // test for that, so a wrong index from a script reads void or changes nothing.
    return juce::isPositiveAndBelow (index, (int) ids.size()) ? ids[(size_t) index] : juce::Identifier();
}

ScriptingSamplerSound::ScriptingSamplerSound (ProcessorWithScriptingContent* owner, ModulatorSampler* s,
                                              ModulatorSamplerSound::Ptr soundToUse)
    : ConstScriptingObject (owner, 24),
      sampler (s),
      sound (std::move (soundToUse))
{
    // a sound taken outside a script is checked against its sampler's engine
    if (owner == nullptr && s != nullptr && s->getEngine() != nullptr)
        setThreadsForRules (&s->getEngine()->getThreads());

    // Gives the script a named constant for each index that get() and set() take. Index 0 gets no
    // constant. Calling getPropertyId() here also builds its list before a script can call get().
    for (int i = 1; i < numProperties; ++i)
        addConstant (getPropertyId (i).toString(), i);

    addFunction1 ("setFromJSON", notOnAudioThread, [] (ApiClass* a, juce::var object)
    {
        asSound (a)->setFromJSON (object);
        return juce::var::undefined();
    });

    addFunction1 ("get", anyThread, [] (ApiClass* a, juce::var index) { return asSound (a)->get (ApiHelpers::toInt (index)); });

    addFunction2 ("set", notOnAudioThread, [] (ApiClass* a, juce::var index, juce::var value)
    {
        asSound (a)->set (ApiHelpers::toInt (index), value);
        return juce::var::undefined();
    });

    // Samples are removed through the sample map, never through a handle.
    addFunction ("deleteSample", notOnAudioThread, [] (ApiClass*) { return juce::var::undefined(); });

    addFunction ("duplicateSample", notOnAudioThread, [] (ApiClass* a) { return asSound (a)->duplicateSample(); });
    addFunction ("loadIntoBufferArray", notOnAudioThread, [] (ApiClass* a) { return asSound (a)->loadIntoBufferArray(); });

    addFunction1 ("replaceAudioFile", notOnAudioThread, [] (ApiClass* a, juce::var buffers)
    {
        return juce::var (asSound (a)->replaceAudioFile (buffers));
    });
}

ScriptingSamplerSound::~ScriptingSamplerSound() = default;

juce::String ScriptingSamplerSound::valueText() const
{
    // Shows the file name as the handle's value, or an empty text without a sound.
    return sound != nullptr ? sound->getSampleProperty (SampleIds::FileName).toString() : juce::String();
}

//==============================================================================
juce::var ScriptingSamplerSound::get (int propertyIndex) const
{
    if (sound == nullptr)
    {
        reportScriptError (soundDoesNotExist);
        return {};
    }

    const auto id = getPropertyId (propertyIndex);

    // An unknown index isn't reported; the script gets void.
    if (id.isNull())
        return {};

    return sound->getSampleProperty (id);
}

void ScriptingSamplerSound::set (int propertyIndex, const juce::var& newValue)
{
    if (sound == nullptr)
    {
        reportScriptError (soundDoesNotExist);
        return;
    }

    // The empty identifier would become a nameless property of the map.
    if (const auto id = getPropertyId (propertyIndex); ! id.isNull())
        setLimitedProperty (id, newValue);
}

void ScriptingSamplerSound::setLimitedProperty (const juce::Identifier& id, const juce::var& newValue)
{
    // Works on a copy, as the limiting changes its argument while the script's value must stay as
    // it was.
    auto value = newValue;

    if (! limitToPropertyRange (id, value))
    {
        reportScriptError ("Invalid value for " + id.toString());
        return;
    }

    // Callers have made sure that there is a sound and that the identifier isn't null; neither is
    // tested again here.
    sound->setSampleProperty (id, value, true);
}

void ScriptingSamplerSound::setFromJSON (const juce::var& object)
{
    if (sound == nullptr)
    {
        reportScriptError (soundDoesNotExist);
        return;
    }

    auto* dynamicObject = object.getDynamicObject();

    // Anything that is no object is passed over without a report.
    if (dynamicObject == nullptr)
        return;

    // A copy: setting a property may reach back into script values.
    const auto properties = dynamicObject->getProperties();

    // Properties are set one by one in the object's order, through the same limits as set(). Names
    // are taken as they stand and not compared with the list of getPropertyId().
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto id = properties.getName (i);

        if (! id.isNull())
            setLimitedProperty (id, properties.getValueAt (i));
    }
}

//==============================================================================
juce::var ScriptingSamplerSound::duplicateSample()
{
    auto* s = dynamic_cast<ModulatorSampler*> (sampler.get());

    if (s == nullptr)
    {
        reportScriptError ("Can't find sampler");
        return {};
    }

    // The sound's data is what gets copied, so a sound whose tree is no longer valid is treated as
    // missing.
    if (sound == nullptr || ! sound->getData().isValid())
    {
        reportScriptError (soundDoesNotExist);
        return {};
    }

    // The suspension it would wait for is brought by the audio thread itself.
    auto* map = s->getSampleMap();
    auto* mc = s->getMainController();

    if (map == nullptr || mc == nullptr)
    {
        reportScriptError ("Can't find sampler");
        return {};
    }

    // Edits of the map then build the new sound on this thread.
    const auto wasSynchronous = map->hasSynchronousEdits();
    map->setSynchronousEdits (true);

    // Puts the mode back on every way out, and there are several early returns below. It is
    // created before the ticket and so destroyed after it: the ticket is given up first.
    struct RestoreEditMode
    {
        ~RestoreEditMode() { map->setSynchronousEdits (previous); }
        SampleMap* map;
        bool previous;
    } restoreEditMode { map, wasSynchronous };

    // Asks for the suspension and holds the request to the end of the method. It must come before
    // the wait, which gets its number.
    const SuspendHelpers::ScopedTicket ticket (mc);

    int waitedMs = 0;
    const auto suspended = waitForSuspendedAudio (*mc, ticket.getTicket(), waitedMs);

    // The wait doesn't count against the script's time limit.
    if (auto* jp = dynamic_cast<ScriptRunner*> (getScriptProcessor()))
        if (auto* engine = jp->getScriptEngine())
            engine->addToTimeoutCounter (waitedMs);

    if (! suspended)
    {
        reportScriptError ("duplicateSample: the audio could not be suspended");
        return {};
    }

    // Counted while the audio is suspended and before the append, to tell afterwards whether a
    // sound was added.
    const auto numBefore = s->getNumSounds();

    {
        const LockHelpers::SafeLock sampleLock (mc, LockHelpers::SampleLock);

        if (sampleLock.wasRefused())
        {
            reportScriptError ("duplicateSample: the sample lock can't be taken here");
            return {};
        }

        // A copy is appended because a value tree can have only one parent, and this one belongs
        // to the existing sound.
        map->appendSampleTree (sound->getData().createCopy());
    }

    // Outside the sample lock: the refresh goes through the loading thread's
    // queue, whose lock its jobs hold while they take the sample lock.
    s->requestRefresh();

    if (s->getNumSounds() <= numBefore)
        return {};

    // The new sound is the last one: with 12 sounds before and 13 now, it has index 12.
    ModulatorSamplerSound::Ptr copy (s->getSamplerSound (s->getNumSounds() - 1));

    if (copy == nullptr)
        return {};

    // The script gets a handle of its own for the copy, with the same sampler. The var holds the
    // reference that keeps it alive.
    return juce::var (static_cast<juce::ReferenceCountedObject*> (
        static_cast<ConstScriptingObject*> (new ScriptingSamplerSound (getScriptProcessor(), s, copy))));
}

//==============================================================================
juce::var ScriptingSamplerSound::loadIntoBufferArray()
{
    // Without a sound the result is an empty array and not void, so a script can loop over it in
    // any case.
    juce::Array<juce::var> channels;

    if (sound == nullptr)
        return juce::var (channels);

    for (int i = 0; i < sound->getNumMicSounds(); ++i)
    {
        auto* mic = sound->getMicSound (i);

        if (mic == nullptr)
            continue;

        auto reader = createReaderFor (*mic);

        // A position without a reader or without samples adds nothing, so an index in the array
        // doesn't always match a position. A stereo and a mono position together give three
        // buffers: left, right, mono.
        if (reader == nullptr || reader->lengthInSamples <= 0)
            continue;

        // A buffer holds at most an int's count of samples.
        if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
        {
            reportScriptError ("Sample too long to load: " + mic->getFileName (true));
            continue;
        }

        // The length fits after the check above; the cast would otherwise cut it off.
        const auto length = (int) reader->lengthInSamples;

        if (reader->numChannels == 2)
        {
            juce::VariantBuffer::Ptr left (new juce::VariantBuffer (length));
            juce::VariantBuffer::Ptr right (new juce::VariantBuffer (length));
            float* destinations[2] = { left->getWritePointer(), right->getWritePointer() };
            reader->read (destinations, 2, 0, length);
            channels.add (juce::var (left.get()));
            channels.add (juce::var (right.get()));
        }
        else
        {
            // Taken for every channel count other than two; one channel is read.
            juce::VariantBuffer::Ptr mono (new juce::VariantBuffer (length));
            float* destinations[1] = { mono->getWritePointer() };
            reader->read (destinations, 1, 0, length);
            channels.add (juce::var (mono.get()));
        }
    }

    return juce::var (channels);
}

//==============================================================================
bool ScriptingSamplerSound::replaceAudioFile (const juce::var& bufferArray)
{
    if (sound == nullptr)
    {
        reportScriptError (soundDoesNotExist);
        return false;
    }

    auto* array = bufferArray.getArray();

    if (array == nullptr)
    {
        reportScriptError ("You need to pass in an array of buffers.");
        return false;
    }

    // The first pass only counts and refuses. A single monolithic position refuses the whole call,
    // because its samples share a file with others. One stereo and one mono position need 3
    // buffers.
    int numChannelsNeeded = 0;

    for (int i = 0; i < sound->getNumMicSounds(); ++i)
    {
        auto* mic = sound->getMicSound (i);

        if (mic == nullptr)
            return false;

        if (mic->isMonolithic())
        {
            reportScriptError ("Can't write to monolith files");
            return false;
        }

        numChannelsNeeded += mic->isStereo() ? 2 : 1;
    }

    // The exact match keeps every index in the loop below inside the array, as that loop counts
    // the channels in the same way.
    if (array->size() != numChannelsNeeded)
    {
        reportScriptError ("Channel amount doesn't match.");
        return false;
    }

    // Every position's channels are checked before any file is written.
    struct Position
    {
        StreamingSamplerSound* mic;
        juce::AudioBuffer<float> channels;
    };

    // Collects what is to be written, position by position. The audio buffers inside refer to the
    // script's own sample memory and don't copy it, so the array must stay alive until the writing
    // is done.
    std::vector<Position> positions;
    // The first buffer sets the length for all positions, not just for its own.
    int expectedLength = -1;
    int index = 0;

    for (int i = 0; i < sound->getNumMicSounds(); ++i)
    {
        // Not tested for null again; the counting pass has already returned in that case.
        auto* mic = sound->getMicSound (i);
        const int numChannels = mic->isStereo() ? 2 : 1;
        float* data[2] = {};

        for (int c = 0; c < numChannels; ++c)
        {
            const auto channelIndex = index + c;
            auto* b = dynamic_cast<juce::VariantBuffer*> (array->getReference (channelIndex).getObject());

            // An empty buffer would leave an empty sample file.
            if (b == nullptr || b->getSize() == 0)
            {
                reportScriptError ("Invalid channel data at index " + juce::String (channelIndex));
                return false;
            }

            if (expectedLength < 0)
                expectedLength = b->getSize();

            if (b->getSize() != expectedLength)
            {
                reportScriptError ("channel length mismatch: " + juce::String (b->getSize())
                                   + ", Expected: " + juce::String (expectedLength));

                // A shorter buffer ends the call, since reading the expected length would run past
                // its end. A longer one is reported but used up to that length: after a first
                // buffer of 1000 samples, one of 1200 gives its first 1000 and one of 900 is
                // refused.
                if (b->getSize() < expectedLength)
                    return false;
            }

            data[c] = b->getWritePointer();
        }

        positions.push_back ({ mic, juce::AudioBuffer<float> (data, numChannels, expectedLength) });
        index += numChannels;
    }

    // Each file is copied aside before it is written, so that a failed write
    // of a later position can give the earlier files their content back.
    struct Backup { juce::File file, copy; };
    std::vector<Backup> backups;

    // With restore set, renaming the copy puts it in the file's place and leaves no copy behind.
    // Without it, the copies are just deleted.
    const auto endBackups = [&backups] (bool restore)
    {
        for (auto& b : backups)
            if (! restore || std::rename (b.copy.getFullPathName().toRawUTF8(), b.file.getFullPathName().toRawUTF8()) != 0)
                b.copy.deleteFile();
    };

    for (auto& p : positions)
    {
        const auto file = p.mic->getFileAccess().file;
        // A sibling in the same folder, so the rename that restores it stays within one directory.
        // "kick.wav" is kept as ".kick.wav.backup".
        const auto copy = file.getSiblingFile ("." + file.getFileName() + ".backup");

        if (! file.existsAsFile() || WholeFileWriter::copyFile (file, copy).failed())
        {
            reportScriptError ("Error writing sample " + p.mic->getFileName (true) + ": it can't be copied aside");
            endBackups (true);
            return false;
        }

        // Noted before the file is written, so that the file whose own writing fails is restored
        // along with the earlier ones.
        backups.push_back ({ file, copy });

        if (! p.mic->rewriteSampleFile (p.channels))
        {
            reportScriptError ("Error writing sample " + p.mic->getFileName (true));
            endBackups (true);
            return false;
        }
    }

    // Reached after every position was written; the copies are no longer needed.
    endBackups (false);
    return true;
}

} // namespace orva::ScriptingObjects

/*
 * Turns one node of a sample map into a playable sound and keeps the two in step. The constructor
 * creates or shares the mic sounds, then sends the node's properties through applyProperty, the
 * same route a later change takes. Light values end in atomics that the voice queries read. Range,
 * loop and purge values go to the mic sounds instead and, once construction is over, pass through
 * the kill-voices gate if a sampler and a controller exist. Editor queries draw on the node, the
 * atomics and the first mic sound together, so a change to one of these has to keep the others in
 * agreement.
 */
#include "engine/sampler/ModulatorSamplerSound.h"

#include "engine/core/services/BoundedRegex.h"

#include <cmath>
#include <cstring>

#include "engine/files/FileHandler.h"
#include "engine/files/PoolReference.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/ZorcMonolithInfo.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

const juce::Array<juce::Identifier>& SampleIds::getAll()
{
    // Built on the first call and shared from then on; callers receive a reference to this one
    // array, not a copy.
    static const juce::Array<juce::Identifier> ids {
        ID, FileName, Root, HiKey, LoKey, LoVel, HiVel, RRGroup, Volume, Pan, Normalized, NormalizedPeak,
        Pitch, SampleStart, SampleEnd, SampleStartMod, LoopStart, LoopEnd, LoopXFade, LoopEnabled,
        LowerVelocityXFade, UpperVelocityXFade, SampleState, Reversed
    };

    return ids;
}

namespace {

// Runs while the base class is being initialised, so it takes the raw map pointer and has to cope
// with a null map as well as a map without a sampler. In both cases the sound is built without a
// controller.
MainController* getControllerOf (SampleMap* map)
{
    if (map != nullptr && map->getSampler() != nullptr)
        return map->getSampler()->getMainController();

    return nullptr;
}

// Property values may arrive as text, for example from a tree read from XML: "60" gives 60, and
// text without a leading number gives 0.
int toInt (const juce::var& v)
{
    if (v.isString())
        return v.toString().getIntValue();

    return (int) v;
}

int getFileLengthOf (StreamingSamplerSound& s)
{
    auto& fa = s.getFileAccess();

    // The reader access is opened for its side effect alone and closes again with this statement.
    // Since fa is a reference, the return below sees a length filled in meanwhile. Missing files
    // are not opened, so their length stays as it was.
    if (fa.sourceLength <= 0 && ! s.isMissing())
        StreamingSamplerSound::ScopedReaderAccess sra (s);

    // The length is 64 bits wide but positions here are int, so a longer file is cut to INT_MAX
    // instead of wrapping to a negative number.
    return (int) juce::jmin ((juce::int64) INT_MAX, fa.sourceLength);
}

/** The end of a streaming sound's range; the file's length until an end is set. */
int getEndOf (StreamingSamplerSound& s)
{
    return s.getSampleEnd() != INT_MAX ? s.getSampleEnd() : getFileLengthOf (s);
}

} // namespace

//==============================================================================
void ModulatorSamplerSound::RangeSet::setRange (int lo, int hi) noexcept
{
    // Clamping keeps the word index below within 0 and 1. If lo still exceeds hi afterwards, the
    // loop doesn't run and the set becomes empty.
    lo = juce::jmax (0, lo);
    hi = juce::jmin (127, hi);

    // The flags are collected locally and stored a word at a time, so a reader never meets a word
    // that is cleared but not yet refilled. The range 60 to 66 sets bits 60 to 63 of the first
    // word and bits 0 to 2 of the second.
    std::uint64_t words[2] = { 0, 0 };

    for (int i = lo; i <= hi; ++i)
        words[i / 64] |= (std::uint64_t) 1 << (i % 64);

    bits[0].store (words[0], std::memory_order_relaxed);
    bits[1].store (words[1], std::memory_order_relaxed);
}

bool ModulatorSamplerSound::RangeSet::contains (int i) const noexcept
{
    // Any int may be asked for; without this test a negative or large value would index past the
    // two words.
    if (! juce::isPositiveAndBelow (i, 128))
        return false;

    return (bits[i / 64].load (std::memory_order_relaxed) >> (i % 64)) & 1;
}

int ModulatorSamplerSound::RangeSet::lowest() const noexcept
{
    for (int i = 0; i < 128; ++i)
        if (contains (i))
            return i;

    return -1;
}

int ModulatorSamplerSound::RangeSet::highest() const noexcept
{
    for (int i = 127; i >= 0; --i)
        if (contains (i))
            return i;

    return -1;
}

//==============================================================================
ModulatorSamplerSound::ModulatorSamplerSound (SampleMap* map, const juce::ValueTree& node, ZorcMonolithInfo* monolith)
    : ControlledObject (getControllerOf (map)),
      parentMap (map),
      data (node)
{
    // Without a controller the undo manager stays null, and setSampleProperty then writes without
    // undo even when undo is requested.
    if (auto* mc = getMainController())
        undoManager = mc->getControlUndoManager();

    // At least 1, so that a map reporting no groups doesn't push the sound's group down to 0.
    maxRRGroup = map != nullptr ? juce::jmax (1, map->getGroupCount()) : 1;
    // Child nodes stand for mic positions. A node without children is its own single mic node,
    // which is why createMicSound takes the node as an argument.
    multiMic = data.getNumChildren() > 0;

    if (! multiMic)
        createMicSound (data, monolith);
    else
        for (const auto& child : data)
            createMicSound (child, monolith);

    firstSound = soundArray.getFirst().get();

    // The property loop below may set start, end and loop points one after another; deferring
    // keeps the mic sounds from preloading for each intermediate state.
    for (auto* s : soundArray)
        s->setDeferPreload (true);

    // With the flag off, applyProperty applies heavy values directly and skips both the sampler
    // refresh and the whole-sample check. No voice can be playing a sound that is still under
    // construction.
    const auto wasAsync = enableAsyncPropertyChange;
    enableAsyncPropertyChange = false;

    // The count is read again on each pass because applying "Normalized" can add "NormalizedPeak"
    // to the node during the loop. The added property is then visited too, and applyProperty has
    // no branch for it.
    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);
        applyProperty (id, data.getProperty (id));
    }

    // Checked once here rather than after every property: the mic sounds
    // still defer, so the whole sample is read only once below.
    if (needsWholeSample())
        for (auto* s : soundArray)
            s->loadWholeSample();

    // Has to come after the properties and the whole-sample check, so that the mic sounds leave
    // the deferred state with their final range and loop settings.
    for (auto* s : soundArray)
        s->setDeferPreload (false);

    enableAsyncPropertyChange = wasAsync;
}

ModulatorSamplerSound::~ModulatorSamplerSound()
{
    // Weak references are cut first, so a deferred call that still holds one finds null and not a
    // partly destroyed sound.
    masterReference.clear();

    if (auto* map = parentMap.get())
        if (auto* pool = map->getSoundPool())
            pool->requestCleanup();

    firstSound = nullptr;
    soundArray.clear();
}

// Adds exactly one entry to soundArray per call, either shared from the pool or newly made. Calls
// follow the order of the child nodes, so a mic's array index equals its child index.
void ModulatorSamplerSound::createMicSound (const juce::ValueTree& micNode, ZorcMonolithInfo* monolith)
{
    auto* map = parentMap.get();
    auto* pool = map != nullptr ? map->getSoundPool() : nullptr;

    auto name = micNode.getProperty (SampleIds::FileName).toString();

    // For monolith samples the name serves only as the pool reference, since the audio is located
    // by channel and map index. An absolute path is reduced to a project-relative one so that the
    // reference doesn't depend on the machine's folders.
    if (monolith != nullptr && FileHandlerBase::isAbsolutePathOnAnyPlatform (name))
        name = "{PROJECT_FOLDER}" + FileHandlerBase::getReferenceTail (name);

    PoolReference ref (getMainController(), name, FileHandlerBase::Samples);

    if (pool != nullptr && pool->isReuseEnabled())
    {
        if (auto* existing = pool->findSound (ref))
        {
            // A shared mic sound must read from the same kind of source. One that streams from a
            // single file can't stand in for one that reads a monolith, or the reverse.
            if ((monolith != nullptr) == existing->isMonolithic())
            {
                soundArray.add (existing);
                data.setProperty (SampleIds::Duplicate, true, nullptr);
                return;
            }

            // The old entry is dropped so that the sound created below can be registered under the
            // same reference.
            pool->forgetReference (ref);
        }
    }

    // Both markings of "Duplicate" bypass the undo manager, because they record how loading went
    // and are not an edit the user could take back.
    data.setProperty (SampleIds::Duplicate, false, nullptr);

    StreamingSamplerSound::Ptr s;

    if (monolith != nullptr)
    {
        // By default the position among the siblings selects the channel, so the third mic node
        // reads channel 2. A stored split index takes precedence.
        auto channel = multiMic ? micNode.getParent().indexOf (micNode) : 0;

        if (micNode.hasProperty (SampleIds::MonolithSplitIndex))
            channel = toInt (micNode.getProperty (SampleIds::MonolithSplitIndex));

        s = new StreamingSamplerSound (juce::ReferenceCountedObjectPtr<ZorcMonolithInfo> (monolith), channel, getMapIndex());
    }
    else
    {
        // A reference that resolves to no file falls back to the raw name, so the mic sound still
        // exists and soundArray keeps its numbering.
        const auto f = ref.getFile();
        s = new StreamingSamplerSound (f == juce::File() ? name : f.getFullPathName(), pool);
    }

    soundArray.add (s);

    // Registered even when reuse is off, since only the lookup above depends on that setting.
    if (pool != nullptr)
        pool->registerSound (ref, s.get());
}

//==============================================================================
bool ModulatorSamplerSound::appliesToNote (int key)
{
    // The file test covers all mic positions at once: if one was found missing, the whole sound
    // stays silent rather than playing with a position absent.
    return ! isPurged() && allFilesExist() && midiNotes.contains (key);
}

bool ModulatorSamplerSound::acceptsVelocity (int velocity) const noexcept
{
    return velocityRange.contains (velocity);
}

float ModulatorSamplerSound::getBalanceGain (bool right) const noexcept
{
    return right ? rightBalanceGain.load (std::memory_order_relaxed)
                 : leftBalanceGain.load (std::memory_order_relaxed);
}

float ModulatorSamplerSound::getNormalisationGain() const noexcept
{
    const auto peak = normalizedPeak.load (std::memory_order_relaxed);
    // A peak of -1 means that no gain has been computed yet. Such a sound plays at unity even with
    // normalisation switched on.
    return (normalized.load (std::memory_order_relaxed) && peak != -1.0f) ? peak : 1.0f;
}

float ModulatorSamplerSound::getVelocityCrossfadeGain (int velocity) const noexcept
{
    const auto upper = upperVeloXFadeValue.load (std::memory_order_relaxed);
    const auto lower = lowerVeloXFadeValue.load (std::memory_order_relaxed);

    // Most of the work is skipped for sounds without fades: finding the outermost velocities scans
    // the set flag by flag.
    if (upper == 0 && lower == 0)
        return 1.0f;

    const auto top = velocityRange.highest();
    const auto bottom = velocityRange.lowest();

    // Each fade ends on its outermost velocity: two sounds whose fades
    // cover the same velocities (one's top is the other's bottom + width)
    // add up to full gain at each of them.
    if (upper > 0 && velocity > top - upper && velocity <= top)
        return (float) (top - velocity) / (float) upper;

    if (lower > 0 && velocity >= bottom && velocity < bottom + lower)
        return (float) (velocity - bottom) / (float) lower;

    return 1.0f;
}

bool ModulatorSamplerSound::isMicPurged (int i) const noexcept
{
    // The mask has 32 bits, and shifting by 32 or more would be undefined, so higher indices count
    // as not purged.
    return juce::isPositiveAndBelow (i, 32) && ((purgedChannels.load (std::memory_order_relaxed) >> i) & 1u) != 0;
}

//==============================================================================
bool ModulatorSamplerSound::isDeferredProperty (const juce::Identifier& id)
{
    return id == SampleIds::SampleStart || id == SampleIds::SampleEnd || id == SampleIds::SampleStartMod
        || id == SampleIds::LoopEnabled || id == SampleIds::LoopStart || id == SampleIds::LoopEnd
        || id == SampleIds::LoopXFade || id == SampleIds::SampleState;
}

juce::var ModulatorSamplerSound::getDefaultValue (const juce::Identifier& id) const
{
    if (id == SampleIds::HiVel || id == SampleIds::HiKey)
        return 127;

    if (id == SampleIds::Normalized || id == SampleIds::LoopEnabled || id == SampleIds::SampleState)
        return false;

    if (id == SampleIds::SampleEnd || id == SampleIds::LoopEnd)
    {
        // The default end follows the audio: the end already set on the first mic sound, or else
        // the file's length. Asking for it may therefore open the file.
        if (auto* first = getFirstMicSound())
            return getEndOf (*first);

        return 0;
    }

    return 0;
}

juce::var ModulatorSamplerSound::getSampleProperty (const juce::Identifier& id) const
{
    // Computed from the node's position, so it follows when siblings are inserted, removed or
    // moved.
    if (id == SampleIds::ID)
        return getMapIndex();

    const auto v = data.hasProperty (id) ? data.getProperty (id) : getDefaultValue (id);

    // Limiting on read lets callers such as addToRRMap use these values as array indices even if
    // the node holds something out of range.
    if (id == SampleIds::Root || id == SampleIds::HiKey || id == SampleIds::LoKey || id == SampleIds::LoVel
        || id == SampleIds::HiVel || id == SampleIds::RRGroup || id == SampleIds::LowerVelocityXFade
        || id == SampleIds::UpperVelocityXFade)
        return juce::jlimit (0, 127, toInt (v));

    return v;
}

void ModulatorSamplerSound::setSampleProperty (const juce::Identifier& id, const juce::var& value, bool useUndo)
{
    if (id == SampleIds::ID)
        return; // the index is never stored

    data.setProperty (id, value, useUndo ? undoManager : nullptr);
}

void ModulatorSamplerSound::applyProperty (const juce::Identifier& id, const juce::var& value)
{
    const auto n = toInt (value);

    if (isDeferredProperty (id))
    {
        auto* sampler = getSamplerProcessor();

        // Without a sampler or a controller there is no gate to pass through, so the value is
        // applied on the calling thread.
        if (! enableAsyncPropertyChange || sampler == nullptr || getMainController() == nullptr)
        {
            applyHeavyProperty (id, n);
            return;
        }

        // The call may run after the sound has been deleted, so it holds a weak reference and
        // checks it on arrival. The identifier and number are captured by value because the
        // arguments are gone by then.
        WeakPtr weakThis (this);

        getMainController()->getKillStateHandler().killVoicesAndCall (
            sampler,
            [weakThis, id, n] (Processor*)
            {
                if (auto* s = weakThis.get())
                    if (! s->isDeletePending())
                        s->applyHeavyProperty (id, n);

                // A sound that has disappeared is a normal outcome and is reported as success too.
                return SafeFunctionCall::Status::OK;
            },
            MainController::KillStateHandler::SampleLoadingThread);

        return;
    }

    if (id == SampleIds::Root)
        rootNote.store (n);
    else if (id == SampleIds::HiKey)
        applyRangeProperty (midiNotes, true, n);
    else if (id == SampleIds::LoKey)
        applyRangeProperty (midiNotes, false, n);
    else if (id == SampleIds::HiVel)
        applyRangeProperty (velocityRange, true, n);
    else if (id == SampleIds::LoVel)
        applyRangeProperty (velocityRange, false, n);
    else if (id == SampleIds::RRGroup)
        rrGroup.store (juce::jmin (n, maxRRGroup));
    else if (id == SampleIds::Volume)
        gain.store (n > -100 ? (float) std::pow (10.0, n * 0.05) : 0.0f);
    else if (id == SampleIds::Pan)
        setBalance ((float) n);
    else if (id == SampleIds::Pitch)
        pitchRatio.store (std::pow (2.0, n / 1200.0));
    else if (id == SampleIds::Normalized)
    {
        // A gain stored in the node is taken over as it is, which spares scanning the files for
        // their peak at each load. Only without one is it computed, and computing also writes it
        // back.
        normalized.store (n != 0);

        if (n != 0)
        {
            if (data.hasProperty (SampleIds::NormalizedPeak))
                normalizedPeak.store ((float) (double) data.getProperty (SampleIds::NormalizedPeak));
            else
                computeNormalisationGain();
        }
        else
        {
            // Switching off resets the gain to 1 but leaves "NormalizedPeak" in the node, so
            // switching on again reuses the stored value.
            normalizedPeak.store (1.0f);
        }
    }
    else if (id == SampleIds::LowerVelocityXFade)
        lowerVeloXFadeValue.store (n);
    else if (id == SampleIds::UpperVelocityXFade)
        upperVeloXFadeValue.store (n);

    // During construction the check runs once after all properties.
    if (enableAsyncPropertyChange && needsWholeSample())
        loadWholeSampleIfNeeded();
}

// Moves one edge and keeps the other; an empty set counts as open on the far side. "HiKey" 60 then
// "LoKey" 48 gives 0 to 60, then 48 to 60; the reverse order gives 48 to 127, then 48 to 60.
// Property order in the node therefore doesn't matter.
void ModulatorSamplerSound::applyRangeProperty (RangeSet& set, bool isHigh, int value)
{
    if (isHigh)
    {
        const auto low = set.lowest();
        // An upper edge set below the current lower one pulls the lower edge along: 40 on a set of
        // 48 to 60 leaves only 40. The other branch does the same upwards.
        auto start = juce::jmin (low < 0 ? 0 : low, value);

        if (start >= 128)
            start = 127;

        set.setRange (start, value);
    }
    else
    {
        const auto high = set.highest();
        set.setRange (value, juce::jmax (high < 0 ? 127 : high, value));
    }
}

void ModulatorSamplerSound::setBalance (float pan)
{
    // The centre is handled apart so that both gains are exactly 1, free of rounding from the
    // trigonometry below.
    if (pan == 0.0f)
    {
        leftBalanceGain.store (1.0f);
        rightBalanceGain.store (1.0f);
        return;
    }

    // Maps -100..100 to an angle from 0 to pi/2. Full left gives about 1.414 and 0, and a pan of
    // 50 gives about 0.54 left and 1.31 right. The squares always sum to 2, so the total power
    // matches the centre.
    const auto x = (juce::jlimit (-1.0f, 1.0f, pan / 100.0f) + 1.0f) * juce::MathConstants<float>::pi / 4.0f;
    leftBalanceGain.store (std::cos (x) * juce::MathConstants<float>::sqrt2);
    rightBalanceGain.store (std::sin (x) * juce::MathConstants<float>::sqrt2);
}

void ModulatorSamplerSound::applyHeavyProperty (const juce::Identifier& id, int n)
{
    if (id == SampleIds::SampleState)
    {
        // Remembered so that the sampler is refreshed only when the state really changed. During
        // construction no refresh is requested at all.
        const auto wasPurged = isPurged();
        setPurgedState (n == 1);

        // The sampler's refresh loads or frees the preload buffers.
        if (wasPurged != isPurged() && enableAsyncPropertyChange && parentMap != nullptr)
            if (auto* sampler = parentMap->getSampler())
                sampler->requestRefresh();

        return;
    }

    for (auto* s : soundArray)
    {
        if (id == SampleIds::SampleStart)          s->setSampleStart (n);
        else if (id == SampleIds::SampleEnd)       s->setSampleEnd (n);
        else if (id == SampleIds::SampleStartMod)  s->setSampleStartMod (n);
        else if (id == SampleIds::LoopEnabled)     s->setLoopEnabled (n == 1);
        else if (id == SampleIds::LoopStart)       s->setLoopStart (n);
        else if (id == SampleIds::LoopEnd)         s->setLoopEnd (n);
        else if (id == SampleIds::LoopXFade)       s->setLoopXFade (n);
    }
}

//==============================================================================
juce::Range<int> ModulatorSamplerSound::getValueRange (const juce::Identifier& id) const
{
    // The first mic sound speaks for all positions, since applyHeavyProperty gives each of them
    // the same values.
    auto* l = getFirstMicSound();

    if (l == nullptr)
        return {};

    const auto prop = [this] (const juce::Identifier& p) { return toInt (getSampleProperty (p)); };
    const auto lower = lowerVeloXFadeValue.load();
    const auto upper = upperVeloXFadeValue.load();

    const auto start = l->getSampleStart();
    const auto end = getEndOf (*l);
    const auto startMod = l->getSampleStartModulation();
    const auto loopOn = l->isLoopEnabled();
    const auto loopStart = l->getLoopStart();
    // A loop end beyond the sample's end counts as the sample's end, so the limits derived from it
    // stay inside the playable range.
    const auto loopEnd = juce::jmin (l->getLoopEnd(), end);
    const auto xfade = l->getLoopCrossfade();

    int lo = 0, hi = 0;

    // The end of the returned range is itself a permitted value, 127 for "Root", unlike the spans
    // from getKeySpan. The velocity limits leave room for both fades: with "HiVel" at 127 and
    // fades of 10 and 20, "LoVel" may go up to 97.
    if (id == SampleIds::ID)                       { lo = 0; hi = INT_MAX; }
    else if (id == SampleIds::Root)                { hi = 127; }
    else if (id == SampleIds::HiKey)               { lo = prop (SampleIds::LoKey); hi = 127; }
    else if (id == SampleIds::LoKey)               { hi = prop (SampleIds::HiKey); }
    else if (id == SampleIds::LoVel)               { hi = prop (SampleIds::HiVel) - upper - lower; }
    else if (id == SampleIds::HiVel)               { lo = prop (SampleIds::LoVel) + lower + upper; hi = 127; }
    else if (id == SampleIds::Volume)              { lo = -100; hi = 18; }
    else if (id == SampleIds::Pan)                 { lo = -100; hi = 100; }
    else if (id == SampleIds::Normalized)          { hi = 1; }
    else if (id == SampleIds::RRGroup)             { lo = 1; hi = maxRRGroup; }
    else if (id == SampleIds::Pitch)               { lo = -100; hi = 100; }
    else if (id == SampleIds::SampleStart)
    {
        // The start must leave room for its modulation and, with a loop, for the crossfade before
        // the loop. With an end of 1000, a modulation of 100, a loop start of 500 and a crossfade
        // of 50, the limit is the smaller of 900 and 450.
        hi = end - startMod;

        if (loopOn)
            hi = juce::jmin (hi, loopStart - xfade);
    }
    else if (id == SampleIds::SampleEnd)
    {
        lo = start + startMod;

        if (loopOn)
            lo = juce::jmax (lo, loopEnd);

        hi = getFileLengthOf (*l);
    }
    else if (id == SampleIds::SampleStartMod)      { hi = end - start; }
    else if (id == SampleIds::LoopEnabled)         { hi = 1; }
    else if (id == SampleIds::LoopStart)           { lo = start + xfade; hi = loopEnd - xfade; }
    else if (id == SampleIds::LoopEnd)             { lo = loopStart + xfade; hi = end; }
    else if (id == SampleIds::LoopXFade)           { hi = juce::jmin (loopEnd - loopStart, loopStart - start); }
    else if (id == SampleIds::UpperVelocityXFade)  { hi = prop (SampleIds::HiVel) - lower - prop (SampleIds::LoVel); }
    else if (id == SampleIds::LowerVelocityXFade)  { hi = prop (SampleIds::HiVel) - upper - prop (SampleIds::LoVel); }
    else if (id == SampleIds::SampleState)         { hi = 2; }

    // Settings that conflict can push the upper limit below 0 or below lo; the result then
    // collapses to the single value lo.
    hi = juce::jmax (0, hi);
    return { lo, juce::jmax (lo, hi) };
}

juce::String ModulatorSamplerSound::getDisplayText (const juce::Identifier& id) const
{
    auto* first = getFirstMicSound();

    if (first == nullptr)
        return {};

    const auto value = getSampleProperty (id);

    // Middle C is numbered as octave 3, so key 60 reads "C3".
    if (id == SampleIds::Root || id == SampleIds::HiKey || id == SampleIds::LoKey)
        return juce::MidiMessage::getMidiNoteName (toInt (value), true, true, 3);

    if (id == SampleIds::FileName)
        return first->getFileName (true);

    if (id == SampleIds::Volume)
        return juce::String (juce::Decibels::gainToDecibels (getGain(), -100.0f), 1) + " dB";

    if (id == SampleIds::Pan)
    {
        const auto p = toInt (value);

        if (p == 0)
            return "C";

        return juce::String (std::abs (p)) + (p > 0 ? " R" : " L");
    }

    if (id == SampleIds::Normalized)
        return (bool) value ? "Enabled" : "Disabled";

    if (id == SampleIds::Pitch)
        return juce::String (toInt (value)) + " ct";

    if (id == SampleIds::LoopEnabled)
        return first->isLoopEnabled() ? "Enabled" : "Disabled";

    if (id == SampleIds::SampleState)
    {
        // Read from the mic sound and not from the node, so the text shows what is in effect,
        // including a missing file the node knows nothing about.
        const auto p = first->isPurged();
        const auto m = first->isMissing();

        if (p && m)
            return "Purged+Missing";

        return p ? "Purged" : (m ? "Missing" : "Normal");
    }

    return value.toString();
}

int ModulatorSamplerSound::getMapIndex() const
{
    const auto parent = data.getParent();
    return parent.isValid() ? parent.indexOf (data) : -1;
}

juce::Range<int> ModulatorSamplerSound::getKeySpan() const
{
    const auto lo = toInt (getSampleProperty (SampleIds::LoKey));
    const auto hi = toInt (getSampleProperty (SampleIds::HiKey));
    // The end is exclusive: keys 48 to 60 give 48 to 61, a length of 13. If the low key lies above
    // the high one, the span is empty and starts at the low key.
    return { lo, juce::jmax (lo, hi + 1) };
}

juce::Range<int> ModulatorSamplerSound::getVelocitySpan() const
{
    const auto lo = toInt (getSampleProperty (SampleIds::LoVel));
    const auto hi = toInt (getSampleProperty (SampleIds::HiVel));
    return { lo, juce::jmax (lo, hi + 1) };
}

//==============================================================================
void ModulatorSamplerSound::setRoundRobinLimit (int limit)
{
    maxRRGroup = limit;
    // Starts from the node's group and not from the current one, so raising the limit brings a
    // capped group back: a stored 5 becomes 3 under a limit of 3 and 5 again under 8.
    rrGroup.store (juce::jmin (limit, toInt (getSampleProperty (SampleIds::RRGroup))));
}

void ModulatorSamplerSound::setPurgedState (bool shouldBePurged)
{
    if (isPurged() == shouldBePurged)
        return;

    purged.store (shouldBePurged);

    for (auto* s : soundArray)
        s->setPurged (shouldBePurged);
}

void ModulatorSamplerSound::setMicPurged (int micIndex, bool shouldBePurged)
{
    // The index limit is the width of the purgedChannels mask.
    if (isPurged() || ! juce::isPositiveAndBelow (micIndex, 32))
        return;

    const auto bit = 1u << micIndex;

    if (shouldBePurged)
        purgedChannels.fetch_or (bit);
    else
        purgedChannels.fetch_and (~bit);

    // An index past the last mic sound yields null here, so only the mask changes.
    if (auto* s = soundArray[micIndex].get())
        s->setPurged (shouldBePurged);
}

void ModulatorSamplerSound::setReversedPlayback (bool shouldBeReversed)
{
    if (isReversed() == shouldBeReversed)
        return;

    reversed.store (shouldBeReversed);

    for (auto* s : soundArray)
        s->setReversed (shouldBeReversed);
}

// Recomputes the flag that appliesToNote reads. The flag starts as true and is stored only here,
// so a file that appears or disappears affects note matching after the next call.
void ModulatorSamplerSound::recheckFiles()
{
    bool all = true;

    for (auto* s : soundArray)
    {
        if (! s->isMonolithic() && s->isMissing())
            s->refreshMissingState();

        all = all && ! s->isMissing();
    }

    allFilesExistFlag.store (all);
}

void ModulatorSamplerSound::computeNormalisationGain()
{
    float peak = 0.0f;

    for (auto* s : soundArray)
        peak = juce::jmax (peak, s->getPeakLevel());

    float g = 0.0f;

    // A file peak of 0.25 gives a gain of 4. Peaks above 1 would give less than 1 and are held at
    // 1, so normalising never makes a sound quieter, except that silence gets 0 and avoids the
    // division.
    if (peak != 0.0f)
        g = juce::jlimit (1.0f, 1024.0f, 1.0f / peak);

    normalizedPeak.store (g);
    // Stored without undo, as a value derived from the files. It lets the next load skip the peak
    // scan.
    data.setProperty (SampleIds::NormalizedPeak, g, nullptr);
}

double ModulatorSamplerSound::getTopKeyPitchRatio() const
{
    if (getFirstMicSound() == nullptr)
        return 1.0;

    const auto hi = toInt (getSampleProperty (SampleIds::HiKey));
    const auto root = toInt (getSampleProperty (SampleIds::Root));
    // Twelve keys double the ratio. needsWholeSample asks for more than 8, so a high key 36 above
    // the root still streams, while 37 above gives about 8.5 and loads the whole sample.
    return std::pow (2.0, (hi - root) / 12.0);
}

void ModulatorSamplerSound::loadWholeSampleIfNeeded()
{
    // Tested on each call because applyProperty and other callers may arrive with a key range that
    // can still be streamed.
    if (! needsWholeSample())
        return;

    auto* sampler = getSamplerProcessor();

    if (sampler == nullptr || getMainController() == nullptr)
    {
        for (auto* s : soundArray)
            s->loadWholeSample();

        return;
    }

    WeakPtr weakThis (this);

    getMainController()->getKillStateHandler().killVoicesAndCall (
        sampler,
        [weakThis] (Processor*)
        {
            if (auto* sound = weakThis.get())
                for (auto* s : sound->soundArray)
                    s->loadWholeSample();

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::SampleLoadingThread);
}

bool ModulatorSamplerSound::hasPreloadedAudio() const
{
    for (auto* s : soundArray)
        if (! s->isPurged() && s->getPreloadBuffer().getNumSamples() > 0)
            return true;

    return false;
}

Processor* ModulatorSamplerSound::getSamplerProcessor() const
{
    if (auto* map = parentMap.get())
        return map->getSampler();

    return nullptr;
}

//==============================================================================
juce::String ModulatorSamplerSound::selectByFileNamePattern (const juce::String& pattern,
                                                             ModulatorSampler* sampler,
                                                             juce::Array<Ptr>& selection)
{
    enum class Mode { replace, add, subtract };

    auto mode = Mode::replace;
    auto expression = pattern;

    if (pattern.startsWith ("sub:"))
    {
        mode = Mode::subtract;
        expression = pattern.fromFirstOccurrenceOf ("sub:", false, false);
    }
    else if (pattern.startsWith ("add:"))
    {
        mode = Mode::add;
        expression = pattern.fromFirstOccurrenceOf ("add:", false, false);
    }
    else
    {
        // Only a pattern without prefix empties the selection, and it does so before the
        // expression is tested. An invalid plain pattern thus leaves an empty selection, while an
        // invalid "add:" or "sub:" pattern leaves it as it was.
        selection.clear();
    }

    // The pattern is the script's: the search of all names together is bounded.
    BoundedRegex::Search search (expression);

    // A pattern that doesn't compile selects nothing and is no error.
    if (search.getStatus() == BoundedRegex::Outcome::invalidPattern || sampler == nullptr)
        return {};

    ModulatorSampler::SoundIterator iter (sampler);

    while (auto* sound = iter.getNextSound())
    {
        const auto name = sound->getDisplayText (SampleIds::FileName);
        const auto found = search.findIn (name);

        // The selection ends where the search reached its limit.
        if (found == BoundedRegex::Outcome::beyondLimits)
            return "the pattern \"" + expression.substring (0, 200) + "\" reached the search's limit on the sound \""
                   + name.substring (0, 200) + "\" (" + search.getError() + "); the selection ends there";

        if (found != BoundedRegex::Outcome::match)
            continue;

        Ptr p (sound);

        // Sounds are compared by pointer, so two sounds with the same file name remain separate
        // entries.
        if (mode == Mode::subtract)
            selection.removeFirstMatchingValue (p);
        else
            selection.addIfNotAlreadyThere (p);
    }

    return {};
}

void ModulatorSamplerSound::clearRRMap (RRMap& map) noexcept
{
    // The map is passed as a reference to the array, so sizeof covers all 16384 bytes; a plain
    // array parameter would decay to a pointer and clear only a few.
    std::memset (map, 0, sizeof (RRMap));
}

void ModulatorSamplerSound::addToRRMap (RRMap& map) const
{
    if (isPurged())
        return;

    // Asks the mic sounds directly instead of the flag from recheckFiles, so the result doesn't
    // depend on that having run.
    for (auto* s : soundArray)
        if (s->isMissing())
            return;

    const auto loKey = toInt (getSampleProperty (SampleIds::LoKey));
    const auto hiKey = toInt (getSampleProperty (SampleIds::HiKey));
    const auto loVel = toInt (getSampleProperty (SampleIds::LoVel));
    const auto hiVel = toInt (getSampleProperty (SampleIds::HiVel));
    const auto group = (juce::uint8) juce::jlimit (0, 255, getRoundRobinGroup());

    for (int k = loKey; k <= hiKey; ++k)
        for (int v = loVel; v <= hiVel; ++v)
            map[k][v] = juce::jmax (map[k][v], group);
}

int ModulatorSamplerSound::getRRGroupsForMessage (const RRMap& map, int key, int velocity) noexcept
{
    if (! juce::isPositiveAndBelow (key, 128) || ! juce::isPositiveAndBelow (velocity, 128))
        return -1;

    // In a map that was cleared and then filled, 0 means that no added sound covers this key and
    // velocity, as distinct from the -1 for invalid input.
    return map[key][velocity];
}

} // namespace orva

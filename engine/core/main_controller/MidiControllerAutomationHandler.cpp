/*
 * Connects MIDI controllers to processor attributes and macros, and keeps the list of connected
 * MPE modulators. For each block, handleControllerMessages first lets a pending learn take the
 * controller that moved, then applies the mappings in that controller's slot and removes the
 * messages they used. Learning and editing entries take the audio lock, and storage is made and
 * freed away from the audio thread where possible. MPEData holds its connections in parallel
 * lists, restores them through the kill-state handler and tells its listeners of changes.
 */
#include "engine/core/main_controller/MidiControllerAutomationHandler.h"

#include <cmath>
#include <limits>

#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/StoredValues.h"
#include "engine/core/threads/LockHelpers.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"

namespace orva {

namespace {

// Tells a stored attribute name from an index written as text: "Gain" has a letter and is looked
// up by name, "12" has none and is read as a number.
bool containsAsciiLetter (const juce::String& s)
{
    for (auto t = s.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    }

    return false;
}

/** The range values of a stored "Controller" child, with their defaults. */
struct StoredAutomationRange
{
    explicit StoredAutomationRange (const juce::ValueTree& child)
        : start (child.getProperty ("Start", 0.0)),
          end (child.getProperty ("End", 0.0)),
          fullStart (child.getProperty ("FullStart", start)),
          fullEnd (child.getProperty ("FullEnd", end)),
          skew (child.getProperty ("Skew", 1.0)),
          interval (child.getProperty ("Interval", 0.0))
    {
    }

    /** Why the range can't drive an attribute, or empty when it can. A macro
        mapping takes the raw controller value and needs no span. */
    juce::String findFault (bool drivesMacro) const
    {
        // Has to come first: comparisons with NaN are false, so NaN would slip through the tests
        // below.
        for (double d : { start, end, fullStart, fullEnd, skew, interval })
            if (! std::isfinite (d))
                return "is not a number";

        // Attributes are floats: a larger end becomes infinite there, and a span
        // beyond the double range maps the controller's 0 to NaN.
        for (double d : { start, end, fullStart, fullEnd })
            if (std::abs (d) > (double) std::numeric_limits<float>::max())
                return "goes beyond what an attribute holds";

        // The range uses 1 / skew as an exponent, so a skew of 0 would divide by zero.
        if (skew <= 0.0)
            return "has a skew of " + juce::String (skew) + " (it must be above 0)";

        if (interval < 0.0)
            return "has a negative interval";

        // Equal ends pass here; they are judged below, where a macro mapping is let through.
        if (end < start || fullEnd < fullStart)
            return "ends before it starts";

        // A range without span maps every controller value to one value, and
        // its normalised form divides by zero.
        if (! drivesMacro && (end == start || fullEnd == fullStart))
            return "ends where it starts";

        return {};
    }

    // Initialised in the order declared here: start and end must stay ahead of fullStart and
    // fullEnd, which take them as defaults.
    double start, end, fullStart, fullEnd, skew, interval;
};

/** A modulator's state as the MPE data stores it: its export without the
    editor states, the child processors, the type and the intensity. */
juce::ValueTree storedMpeState (const Processor& p)
{
    // The second removal uses index 0 again, because the first one moves the next child up; this
    // relies on the export putting these two children first. runRestore puts back the type, the
    // intensity and an empty list of child processors before a modulator reads the state.
    auto state = p.exportAsValueTree();
    state.removeChild (0, nullptr);
    state.removeChild (0, nullptr);
    state.removeProperty ("Type", nullptr);
    state.removeProperty ("Intensity", nullptr);
    return state;
}

} // namespace

//==============================================================================
MidiControllerAutomationHandler::AutomationData::AutomationData() = default;
MidiControllerAutomationHandler::AutomationData::~AutomationData() = default;

// Entries are equal when they drive the same attribute of the same processor; controller number,
// range and macro don't count. Searches and removals rely on this and pass a key with just those
// two fields set.
bool MidiControllerAutomationHandler::AutomationData::operator== (const AutomationData& other) const noexcept
{
    return targetProcessor.get() == other.targetProcessor.get() && attributeIndex == other.attributeIndex;
}

// Asked at each controller message, since the target may have been deleted after the mapping was
// made. A macro mapping also needs its processor to exist, but its attribute index isn't looked
// at.
bool MidiControllerAutomationHandler::AutomationData::isUsable() const noexcept
{
    auto* p = targetProcessor.get();

    if (! active || p == nullptr)
        return false;

    return macroIndex != -1 ? juce::isPositiveAndBelow (macroIndex, MacroControlBroadcaster::numMacros)
                            : isAttributeOf (p, attributeIndex);
}

// The attribute is written by name, so restoring finds it even if its index has changed. Without a
// live processor the id and the name are empty texts; the handler's own export leaves such entries
// out.
juce::ValueTree MidiControllerAutomationHandler::AutomationData::exportAsValueTree() const
{
    juce::ValueTree v ("Controller");
    auto* p = targetProcessor.get();

    v.setProperty ("Controller", controllerNumber, nullptr);
    v.setProperty ("Processor", p != nullptr ? p->getId() : juce::String(), nullptr);
    v.setProperty ("MacroIndex", macroIndex, nullptr);
    v.setProperty ("Start", valueRange.start, nullptr);
    v.setProperty ("End", valueRange.end, nullptr);
    v.setProperty ("FullStart", fullRange.start, nullptr);
    v.setProperty ("FullEnd", fullRange.end, nullptr);
    v.setProperty ("Skew", valueRange.skew, nullptr);
    v.setProperty ("Interval", valueRange.interval, nullptr);
    v.setProperty ("Attribute", p != nullptr ? p->getIdentifierForParameterIndex (attributeIndex).toString() : juce::String(), nullptr);
    v.setProperty ("Inverted", inverted, nullptr);
    return v;
}

// mainController has to be set beforehand, otherwise no processor is looked up and the entry stays
// without a target. The ranges are built from the stored values unchecked, so restoreMappings runs
// findFault on the same child first.
void MidiControllerAutomationHandler::AutomationData::restoreFromValueTree (const juce::ValueTree& v)
{
    controllerNumber = StoredValues::readInt (v.getProperty ("Controller"), 1);

    Processor* p = nullptr;

    if (v.hasProperty ("Processor") && mainController != nullptr)
        p = findFirstProcessorWithId (mainController->getMainSynthChain(), v.getProperty ("Processor").toString());

    targetProcessor = p;
    macroIndex = StoredValues::readInt (v.getProperty ("MacroIndex"), 0);

    const StoredAutomationRange r (v);
    valueRange = juce::NormalisableRange<double> (r.start, r.end, r.interval, r.skew);
    fullRange = juce::NormalisableRange<double> (r.fullStart, r.fullEnd, r.interval, r.skew);

    // A name, or an index (any other stored value, read as a number).
    const auto* stored = v.getPropertyPointer ("Attribute");
    const auto attribute = stored != nullptr && stored->isString() ? stored->toString() : juce::String();
    // Stays -1 if the name is unknown or there is no processor to ask for its attributes.
    attributeIndex = -1;

    if (containsAsciiLetter (attribute))
    {
        if (p != nullptr)
        {
            for (int i = 0; i < getNumAttributesOfProcessor (p); ++i)
            {
                if (p->getIdentifierForParameterIndex (i).toString() == attribute)
                {
                    attributeIndex = i;
                    break;
                }
            }
        }
    }
    else
    {
        attributeIndex = stored != nullptr ? StoredValues::readInt (*stored, -1) : -1;
    }

    inverted = (bool) v.getProperty ("Inverted", false);
    active = true;
    // NaN differs from every value, so the first controller message after a restore is passed on
    // whatever it yields.
    lastSentValue = std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
MidiControllerAutomationHandler::MidiControllerAutomationHandler (MainController* mainController)
    : mc (mainController),
      mpeData (mainController)
{
    enablePooledUpdate (mainController->getGlobalUIUpdater());

    // Learning on the audio thread appends without allocating up to this many entries per controller.
    for (auto& slot : controllerSlots)
        slot.ensureStorageAllocated (8);

    clear();
}

MidiControllerAutomationHandler::~MidiControllerAutomationHandler() = default;

// Precondition: isUsable() was true for the entry, because the target is used without a check. A
// macro gets the raw value from 0 to 127; range and inversion apply to attributes only.
void MidiControllerAutomationHandler::applyEntry (AutomationData& a, int value) noexcept
{
    if (a.macroIndex != -1)
    {
        if (auto* chain = mc->getMainSynthChain())
            static_cast<MacroControlBroadcaster*> (chain)->setMacroControl (a.macroIndex, (float) value, juce::sendNotification);

        return;
    }

    double p = (double) value / 127.0;

    if (a.inverted)
        p = 1.0 - p;

    // With a range of 0 to 10, an interval of 1 and no skew, value 64 gives 64 / 127 = 0.504, then
    // 5.04, snapped to 5. Value 65 gives 5.12 and again 5, so the comparison below keeps the
    // attribute from being set twice.
    const float v = (float) a.valueRange.snapToLegalValue (a.valueRange.convertFrom0to1 (p));

    if (v != a.lastSentValue)
    {
        a.targetProcessor.get()->setAttribute (a.attributeIndex, v, juce::sendNotificationAsync);
        a.lastSentValue = v;
    }
}

// Called by the renderer in each block it processes. A controller message that drives at least one
// usable mapping is taken out of the block; the others go through scratchBuffer and back into midi
// with their sample positions.
void MidiControllerAutomationHandler::handleControllerMessages (juce::MidiBuffer& midi) noexcept
{
    // Comes before the early return, so that pending mode messages get through even in a block
    // without MIDI and without mappings.
    mpeData.addPendingMessages (midi);

    if (midi.isEmpty() || (! hasMappings.load() && ! pendingLearn.active))
        return;

    scratchBuffer.clear();

    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        bool consumed = false;

        if (metadata.numBytes >= 3 && (data[0] & 0xF0) == 0xB0)
        {
            const int c = data[1] & 0x7F;
            const int value = data[2] & 0x7F;

            // Assigned before the slot is walked, so the message that completes a learn already
            // moves its new target.
            if (pendingLearn.active)
                assignPendingLearnToController (c);

            for (auto& a : controllerSlots[c])
            {
                if (! a.isUsable())
                    continue;

                applyEntry (a, value);
                consumed = true;
            }
        }

        if (consumed)
            continue;

        // Past the room made beforehand it is refused and counted.
        scratchBuffer.addEvent (data, metadata.numBytes, metadata.samplePosition);
    }

    midi.clear();

    for (const auto metadata : scratchBuffer.get())
        if (metadata.samplePosition >= 0)
            midi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
}

// Only notes the wish; the next controller message completes it in assignPendingLearnToController.
// A second call before that replaces the first.
void MidiControllerAutomationHandler::addMidiControlledParameter (Processor* p, int attributeIndex,
                                                                  juce::NormalisableRange<double> range, int macroIndex)
{
    const juce::ScopedLock sl (mc->getLock());

    pendingLearn.targetProcessor = p;
    pendingLearn.attributeIndex = attributeIndex;
    pendingLearn.valueRange = range;
    // Both ranges start out equal. setEntryRangeAndInversion later changes valueRange alone, so
    // fullRange keeps the whole span.
    pendingLearn.fullRange = range;
    pendingLearn.macroIndex = macroIndex;
    pendingLearn.active = true;
    // Frees here what an earlier duplicate learn put aside on the audio thread.
    retiredLearn = AutomationData();

    // The audio thread assigns the learn: make room for it now.
    for (auto& slot : controllerSlots)
        slot.ensureStorageAllocated (slot.size() + 1);
}

// The audio thread reaches this through handleControllerMessages. It only tries the lock and posts
// its notification through the dispatcher; a different thread waits for the lock and notifies
// directly. The store step is the same for both.
void MidiControllerAutomationHandler::assignPendingLearnToController (int controllerNumber)
{
    // Only 128 controller lists exist.
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return;

    const bool onAudioThread = mc->getKillStateHandler().isCurrentThreadAudio();

    // If the controller already has this target, the existing entry keeps its range and the learn
    // moves to retiredLearn, so that its storage isn't freed on the audio thread.
    // addMidiControlledParameter and deactivateMidiLearning empty it later.
    auto store = [this, controllerNumber]
    {
        auto& slot = controllerSlots[controllerNumber];
        pendingLearn.controllerNumber = controllerNumber;

        // Moved, not copied: a range's conversion functions may own storage.
        if (! slot.contains (pendingLearn))
            slot.add (std::move (pendingLearn));
        else
            retiredLearn = std::move (pendingLearn);

        pendingLearn = AutomationData();
        hasMappings = true;
    };

    {
        const juce::ScopedTryLock tl (mc->getLock());

        if (tl.isLocked())
        {
            store();
        }
        else
        {
            // The audio thread never waits: the learn takes the next controller.
            if (onAudioThread)
                return;

            const juce::ScopedLock sl (mc->getLock());
            store();
        }
    }

    if (! onAudioThread)
    {
        sendChangeMessage();
        return;
    }

    // Posting a framework message locks and may allocate. A full ring refuses
    // the job; the dispatcher counts the refusal and logs it.
    mc->callOnMessageThreadLater (this, [] (Dispatchable* d, std::int64_t)
    {
        static_cast<MidiControllerAutomationHandler*> (d)->sendChangeMessage();
        return Dispatchable::Status::OK;
    }, 0);
}

void MidiControllerAutomationHandler::deactivateMidiLearning()
{
    const juce::ScopedLock sl (mc->getLock());
    pendingLearn = AutomationData();
    retiredLearn = AutomationData();
}

bool MidiControllerAutomationHandler::isPendingLearnTarget (Processor* p, int attributeIndex) const noexcept
{
    return pendingLearn.targetProcessor.get() == p && pendingLearn.attributeIndex == attributeIndex;
}

// Takes the target off every controller, as the same attribute can be learned on several. The
// lock's scope ends before refreshMappingState, which takes the lock itself, and before the change
// message.
void MidiControllerAutomationHandler::removeMidiControlledParameter (Processor* p, int attributeIndex, juce::NotificationType n)
{
    {
        LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock);

        AutomationData key;
        key.targetProcessor = p;
        key.attributeIndex = attributeIndex;

        for (auto& slot : controllerSlots)
            slot.removeAllInstancesOf (key);
    }

    refreshMappingState();

    if (n == juce::sendNotification)
        sendChangeMessage();
}

// If several controllers drive the attribute, the lowest number is returned; -1 means none.
int MidiControllerAutomationHandler::getMidiControllerNumber (Processor* p, int attributeIndex) const
{
    AutomationData key;
    key.targetProcessor = p;
    key.attributeIndex = attributeIndex;

    for (int c = 0; c < numControllers; ++c)
        if (controllerSlots[c].contains (key))
            return c;

    return -1;
}

// Counts entries whose processor is gone as well, so the result fits the indices that
// getEntryAtIndex takes.
int MidiControllerAutomationHandler::getNumActiveConnections() const
{
    LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock);
    int n = 0;

    for (const auto& slot : controllerSlots)
        n += slot.size();

    return n;
}

// Treats the slots as one list in controller order. With two entries on controller 1 and three on
// controller 7, index 3 is the second entry of controller 7. A negative index or one past the end
// gives an empty entry.
MidiControllerAutomationHandler::AutomationData MidiControllerAutomationHandler::getEntryAtIndex (int i) const
{
    LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock);

    for (const auto& slot : controllerSlots)
    {
        if (i < slot.size())
            return i >= 0 ? slot.getReference (i) : AutomationData();

        i -= slot.size();
    }

    return {};
}

std::vector<MidiControllerAutomationHandler::AutomationData> MidiControllerAutomationHandler::getAllEntries() const
{
    std::vector<AutomationData> entries;
    // Reserved before the lock is taken, with 8 spare places for entries learned in between, so
    // that the vector seldom has to grow while the lock is held.
    entries.reserve ((size_t) (getNumActiveConnections() + 8));

    LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock);

    for (const auto& slot : controllerSlots)
        for (const auto& a : slot)
            entries.push_back (a);

    return entries;
}

// An index alone can be out of date, since entries may be learned or removed after the caller read
// the list. The entry is therefore compared with expected before the edit and again under the
// lock; if another mapping sits there, nothing changes and the result is false.
bool MidiControllerAutomationHandler::setEntryRangeAndInversion (int i, const AutomationData& expected,
                                                                 juce::NormalisableRange<double> newRange, bool shouldBeInverted)
{
    if (i < 0)
        return false;

    auto sameMapping = [&expected] (const AutomationData& a)
    {
        return a == expected && a.controllerNumber == expected.controllerNumber;
    };

    // The edited entry, made on this thread from the stored one.
    AutomationData edited = getEntryAtIndex (i);

    if (! edited.active || ! sameMapping (edited))
        return false;

    edited.valueRange = std::move (newRange);
    edited.inverted = shouldBeInverted;
    // Makes the next controller message go out through the new range, even if it yields the value
    // sent last.
    edited.lastSentValue = std::numeric_limits<float>::quiet_NaN();

    bool swapped = false;

    {
        LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock);
        int k = i;

        for (auto& slot : controllerSlots)
        {
            if (k < slot.size())
            {
                auto& stored = slot.getReference (k);

                // Moves only: the audio thread waits for nothing and nothing allocates here.
                if (sameMapping (stored))
                {
                    std::swap (stored, edited);
                    swapped = true;
                }

                // The index falls into this slot, so the search ends here even if the mapping no
                // longer matches.
                break;
            }

            k -= slot.size();
        }
    }

    // edited now holds the old entry (or the unused edit): freed outside the lock.
    return swapped;
}

void MidiControllerAutomationHandler::clear()
{
    // clearQuick keeps each list's storage, so a later learn on the audio thread can append
    // without allocating.
    for (auto& slot : controllerSlots)
        slot.clearQuick();

    pendingLearn = AutomationData();
    retiredLearn = AutomationData();
    hasMappings = false;
}

// hasMappings lets the audio thread skip a block without walking the slots. It is worked out again
// after removals and restores, while a learn sets it directly.
void MidiControllerAutomationHandler::refreshMappingState()
{
    LockHelpers::SafeLock sl (mc, LockHelpers::AudioLock);

    bool any = false;

    for (const auto& slot : controllerSlots)
        for (const auto& a : slot)
            any = any || a.active;

    hasMappings = any;
}

juce::ValueTree MidiControllerAutomationHandler::exportAsValueTree() const
{
    juce::ValueTree v ("MidiAutomation");

    // An entry without a live processor has no id to store, so a later restore could not find its
    // target.
    for (const auto& slot : controllerSlots)
        for (const auto& a : slot)
            if (a.active && a.targetProcessor.get() != nullptr)
                v.addChild (a.exportAsValueTree(), -1, nullptr);

    return v;
}

// Without a boundary, a mapping whose processor isn't found is kept, and refusals are logged
// instead of returned.
void MidiControllerAutomationHandler::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType ("MidiAutomation"))
        return;

    restoreMappings (v, nullptr);

    for (const auto& error : restoreErrors)
        juce::Logger::writeToLog (error);
}

// The boundary decides which attributes and ranges a mapping may reach. The result lists what was
// skipped or limited; a tree of another type is ignored and leaves the current mappings in place.
juce::StringArray MidiControllerAutomationHandler::restoreFromOutside (const juce::ValueTree& v, const RestoreBoundary& boundary)
{
    if (! v.hasType ("MidiAutomation"))
        return {};

    restoreMappings (v, &boundary);
    return restoreErrors;
}

// Replaces the current mappings and ends a pending learn. A faulty child is reported and skipped
// while the others are still read.
void MidiControllerAutomationHandler::restoreMappings (const juce::ValueTree& v, const RestoreBoundary* boundary)
{
    clear();
    restoreErrors.clear();

    for (const auto& child : v)
    {
        const int c = StoredValues::readInt (child.getProperty ("Controller"), 1);

        // The number indexes controllerSlots at the end of the loop, so it has to lie within the
        // array from here on.
        if (! juce::isPositiveAndBelow (c, numControllers))
        {
            restoreErrors.add ("MIDI automation: \"Controller\" " + BoundedParsing::describeValue (child.getProperty ("Controller"))
                               + " is not a MIDI controller (0 to 127); mapping skipped");
            continue;
        }

        const auto rangeFault = StoredAutomationRange (child).findFault (StoredValues::readInt (child.getProperty ("MacroIndex"), 0) != -1);

        if (rangeFault.isNotEmpty())
        {
            restoreErrors.add ("MIDI automation: the range of controller " + juce::String (c) + " " + rangeFault
                               + "; mapping skipped");
            continue;
        }

        AutomationData a;
        // Needed before the restore, which looks up the processor through it.
        a.mainController = mc;
        a.restoreFromValueTree (child);

        if (a.macroIndex != -1 && ! juce::isPositiveAndBelow (a.macroIndex, MacroControlBroadcaster::numMacros))
        {
            restoreErrors.add ("MIDI automation: \"MacroIndex\" " + juce::String (a.macroIndex)
                               + " of controller " + juce::String (c) + " is not a macro (0 to 7); mapping skipped");
            continue;
        }

        auto* p = a.targetProcessor.get();

        // Without a processor the attribute can't be checked, so the mapping passes here; with a
        // boundary it is refused below.
        if (a.macroIndex == -1 && p != nullptr && ! isAttributeOf (p, a.attributeIndex))
        {
            restoreErrors.add ("MIDI automation: \"Attribute\" " + BoundedParsing::describeValue (child.getProperty ("Attribute"))
                               + " of controller " + juce::String (c) + " is not an attribute of "
                               + p->getId() + "; mapping skipped");
            continue;
        }

        if (boundary != nullptr)
        {
            const auto what = "MIDI automation: controller " + juce::String (c) + " on \""
                              + BoundedParsing::describeValue (child.getProperty ("Processor"), 200) + "\" \""
                              + BoundedParsing::describeValue (child.getProperty ("Attribute"), 200) + "\"";

            // An inert mapping (no such module) would only wait to be refused by the next save.
            if (p == nullptr || ! isAttributeOf (p, a.attributeIndex))
            {
                restoreErrors.add (what + " names no attribute of a module of the instrument; mapping skipped");
                continue;
            }

            juce::String why;
            const auto exposed = boundary->getExposedRange (*p, a.attributeIndex, why);

            if (! exposed.has_value())
            {
                restoreErrors.add (what + ": " + why + "; mapping skipped");
                continue;
            }

            // A macro mapping hands the macro the raw controller value: its range drives nothing.
            if (a.macroIndex == -1)
            {
                // Copied first, because limitRange changes the range in place and the message
                // names both the old and the new ends.
                const auto stored = a.valueRange;
                const bool limited = RestoreBoundary::limitRange (a.valueRange, *exposed);
                RestoreBoundary::limitRange (a.fullRange, *exposed);

                if (limited)
                    restoreErrors.add (what + ": the range " + juce::String (stored.start) + " to " + juce::String (stored.end)
                                       + " is limited to " + juce::String (a.valueRange.start) + " to " + juce::String (a.valueRange.end));
            }
        }

        // A child that repeats a target on the same controller is dropped, so the first one wins.
        // The same target on another controller is kept.
        controllerSlots[c].addIfNotAlreadyThere (a);
    }

    sendChangeMessage();
    // clear() switched hasMappings off, so the audio thread takes up the restored entries only
    // once this has run.
    refreshMappingState();
}

//==============================================================================
/** The connection list; told when a connected modulator is about to be deleted. */
class MidiControllerAutomationHandler::MPEData::Data : public Processor::DeleteListener
{
public:
    explicit Data (MPEData& p) : parent (p) {}

    void processorDeleted (Processor* deleted) override
    {
        // Runs backwards so that a removal doesn't move entries still to be visited. Both lists
        // lose the same index, which keeps them parallel.
        for (int i = connections.size(); --i >= 0;)
        {
            if (connections.getReference (i).get() == deleted)
            {
                auto* m = modulators[i];
                connections.remove (i);
                modulators.remove (i);
                parent.sendAsyncNotificationMessage (m, ConnectionRemoved);
            }
        }
    }

    void childListChanged (bool) override {}

    // An entry whose module is gone doesn't count as connected, even if its pointer matches: a
    // later modulator could have the same address.
    int indexOf (const MPEModulator* m) const
    {
        for (int i = 0; i < connections.size(); ++i)
            if (modulators[i] == m && connections.getReference (i).get() != nullptr)
                return i;

        return -1;
    }

    MPEData& parent;

    // Parallel lists: the module (for liveness) and its MPE side.
    juce::Array<juce::WeakReference<Processor>> connections;
    // Raw pointers don't notice a deletion; the weak reference at the same index tells whether the
    // module still exists.
    juce::Array<MPEModulator*> modulators;
};

MidiControllerAutomationHandler::MPEData::MPEData (MainController* mc)
    : ControlledObject (mc),
      connectionData (std::make_unique<Data> (*this))
{
}

MidiControllerAutomationHandler::MPEData::~MPEData()
{
    // A processor that lives on would otherwise keep a pointer to the destroyed list and call it
    // at its own deletion.
    for (auto& c : connectionData->connections)
        if (auto* p = c.get())
            p->removeDeleteListener (connectionData.get());

    masterReference.clear();
}

void MidiControllerAutomationHandler::MPEData::addPendingMessages (juce::MidiBuffer& midi) noexcept
{
    constexpr int pairBytes = 2 * BoundedMidiBuffer::shortMessageBytes;

    // Read first: the exchange is a full barrier, and messages are rarely pending.
    // A block as full as the event buffer takes leaves them for the next one.
    if (pendingModeMessages.load (std::memory_order_relaxed) == 0 || midi.data.size() + pairBytes > maxPassedThroughBytes)
        return;

    // At most 4 pairs go out per call. They are all alike, so further requests taken by the
    // exchange are let go.
    const int n = juce::jmin (pendingModeMessages.exchange (0), 4);

    for (int i = 0; i < n; ++i)
    {
        if (midi.data.size() + pairBytes > maxPassedThroughBytes)
        {
            // What doesn't fit waits for a later block: with 3 pending and room for one pair, the
            // second round puts back 3 - 1 = 2.
            pendingModeMessages.fetch_add (n - i);
            break;
        }

        // Controller 74 at 64 and pitch bend at its centre (0x40 * 128 = 8192), both on channel 1
        // and at the start of the block.
        const juce::uint8 cc74[] = { 0xB0, 0x4A, 0x40 };
        const juce::uint8 bend[] = { 0xE0, 0x00, 0x40 };
        midi.addEvent (cc74, 3, 0);
        midi.addEvent (bend, 3, 0);
    }
}

// The mode messages and the end of the held notes are asked for before the mode changes. Listeners
// are called directly on the calling thread, unlike those reached through
// sendAsyncNotificationMessage; in a restore that is the thread running the job.
void MidiControllerAutomationHandler::MPEData::setMpeMode (bool enabled)
{
    pendingModeMessages.fetch_add (1);
    getMainController()->allNotesOff();

    mpeEnabled = enabled;
    getMainController()->setMpeEnabled (enabled);

    listeners.call ([enabled] (Listener& l) { l.onMpeModeChanged (enabled); });
}

// Null, a modulator already connected or one without a processor is ignored. The delete listener
// goes in together with the list entries, so that processorDeleted can take them out again. The
// modulator itself is told directly, because sendAsyncNotificationMessage leaves it out.
void MidiControllerAutomationHandler::MPEData::addConnection (MPEModulator* m, juce::NotificationType n)
{
    if (m == nullptr || contains (m))
        return;

    auto* p = m->getProcessor();

    if (p == nullptr)
        return;

    p->addDeleteListener (connectionData.get());
    connectionData->connections.add (p);
    connectionData->modulators.add (m);

    m->onMpeConnectionChanged (m, true);

    if (n == juce::sendNotification)
        sendAsyncNotificationMessage (m, ConnectionAdded);
}

void MidiControllerAutomationHandler::MPEData::removeConnection (MPEModulator* m)
{
    if (m == nullptr)
        return;

    if (! contains (m))
    {
        // Nothing is connected, so nothing is removed, but listeners are still told to read the
        // list again.
        sendModulatorListChangedMessage();
        return;
    }

    auto* p = m->getProcessor();
    p->removeDeleteListener (connectionData.get());

    for (int i = connectionData->modulators.size(); --i >= 0;)
    {
        if (connectionData->modulators[i] == m)
        {
            connectionData->connections.remove (i);
            connectionData->modulators.remove (i);
        }
    }

    // A module that isn't live gets no call itself; the message to the other listeners is queued
    // in either case.
    if (p->isLive())
        m->onMpeConnectionChanged (m, false);

    sendAsyncNotificationMessage (m, ConnectionRemoved);
}

void MidiControllerAutomationHandler::MPEData::sendModulatorListChangedMessage()
{
    listeners.call ([] (Listener& l) { l.onMpeModulatorListChanged(); });
}

// Disconnects and bypasses the connected modules, then sets each MPE modulator in the chain to its
// defaults, connected or not. No connection messages go out, so the callers send one of their own:
// clear() sends ModeChanged, runRestore() DataRestored.
void MidiControllerAutomationHandler::MPEData::reset()
{
    auto& d = *connectionData;

    for (int i = 0; i < d.connections.size(); ++i)
    {
        if (auto* p = d.connections.getReference (i).get())
        {
            p->removeDeleteListener (&d);
            p->setBypassed (true, juce::dontSendNotification);
            p->sendChangeMessage();
        }
    }

    d.connections.clearQuick();
    d.modulators.clearQuick();

    if (auto* root = getMainController()->getMainSynthChain())
    {
        Processor::Iterator<Processor> it (root);

        while (auto* p = it.getNextProcessor())
            if (auto* m = dynamic_cast<MPEModulator*> (p))
                m->resetToDefault();
    }
}

void MidiControllerAutomationHandler::MPEData::clear()
{
    reset();
    mpeEnabled = false;
    getMainController()->setMpeEnabled (false);
    sendAsyncNotificationMessage (nullptr, ModeChanged);
}

// Null for an index outside the list and for a module that is gone. size() still counts the
// latter, so a loop up to size() has to expect null.
MPEModulator* MidiControllerAutomationHandler::MPEData::getModulator (int index) const
{
    const auto& d = *connectionData;

    if (! juce::isPositiveAndBelow (index, d.connections.size()) || d.connections.getReference (index).get() == nullptr)
        return nullptr;

    return d.modulators[index];
}

int MidiControllerAutomationHandler::MPEData::size() const noexcept
{
    return connectionData->connections.size();
}

bool MidiControllerAutomationHandler::MPEData::contains (MPEModulator* m) const
{
    return m != nullptr && connectionData->indexOf (m) != -1;
}

MPEModulator* MidiControllerAutomationHandler::MPEData::findMPEModulator (const juce::String& id) const
{
    auto* root = const_cast<MPEData*> (this)->getMainController()->getMainSynthChain();
    // The cast gives null both when no processor has the id and when it belongs to another kind of
    // processor.
    return dynamic_cast<MPEModulator*> (findFirstProcessorWithId (root, id));
}

// Lists what can still be connected: modulators already in the connection list are left out.
juce::StringArray MidiControllerAutomationHandler::MPEData::getModulatorNames (bool prettyNames) const
{
    juce::StringArray names;
    auto* root = const_cast<MPEData*> (this)->getMainController()->getMainSynthChain();

    if (root == nullptr)
        return names;

    Processor::Iterator<Processor> it (root);

    while (auto* p = it.getNextProcessor())
    {
        auto* m = dynamic_cast<MPEModulator*> (p);

        if (m == nullptr || contains (m))
            continue;

        names.add (prettyNames ? getPrettyName (p->getId()) : p->getId());
    }

    return names;
}

// Puts a space where a capital follows a character that isn't one: "MPEFilterCutoff" becomes
// "Filter Cutoff". Runs of capitals stay together, so "LFORate" is unchanged.
juce::String MidiControllerAutomationHandler::MPEData::getPrettyName (const juce::String& id)
{
    const auto stripped = id.replace ("MPE", "", false);
    juce::String result;
    juce::juce_wchar previous = 0;

    for (auto t = stripped.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if (previous != 0 && juce::CharacterFunctions::isUpperCase (c) && ! juce::CharacterFunctions::isUpperCase (previous))
            result << ' ';

        result << juce::String::charToString (c);
        previous = c;
    }

    return result;
}

void MidiControllerAutomationHandler::MPEData::addListener (Listener* l)
{
    if (l == nullptr)
        return;

    const juce::ScopedLock sl (listeners.getLock());
    listeners.add (l);
    // Gives the new listener the current mode at once, as it has missed earlier changes.
    l->onMpeModeChanged (mpeEnabled.load());
}

void MidiControllerAutomationHandler::MPEData::removeListener (Listener* l)
{
    listeners.remove (l);
}

// Queues the message for the message thread. The modulator travels as a raw pointer, so a weak
// reference to its module goes along: if the module is gone when the job runs, a connection
// message is dropped instead of handing out a dangling pointer. The other kinds pass null and skip
// that test.
void MidiControllerAutomationHandler::MPEData::sendAsyncNotificationMessage (MPEModulator* m, int kind)
{
    juce::WeakReference<Processor> module (m != nullptr ? m->getProcessor() : nullptr);

    getMainController()->getLockFreeDispatcher().callOnMessageThreadAfterSuspension (this,
        [m, module, kind] (Dispatchable* d)
        {
            auto& data = *static_cast<MPEData*> (d);

            if ((kind == ConnectionAdded || kind == ConnectionRemoved) && module.get() == nullptr)
                return Dispatchable::Status::OK;

            data.listeners.call ([&data, m, kind] (Listener& l)
            {
                // The modulator is a listener too, but addConnection and removeConnection deal
                // with it directly.
                if (m != nullptr && &l == static_cast<Listener*> (m))
                    return;

                switch (kind)
                {
                    // Reads the mode at delivery, so a listener gets the latest one even if it
                    // changed after the message was queued.
                    case ModeChanged:       l.onMpeModeChanged (data.mpeEnabled.load()); break;
                    case ConnectionAdded:   l.onMpeConnectionChanged (m, true); break;
                    case ConnectionRemoved: l.onMpeConnectionChanged (m, false); break;
                    case DataRestored:      l.onMpeDataRestored(); break;
                    default: break;
                }
            });

            return Dispatchable::Status::OK;
        });
}

juce::ValueTree MidiControllerAutomationHandler::MPEData::exportAsValueTree() const
{
    juce::ValueTree v ("MPEData");
    v.setProperty ("Enabled", mpeEnabled.load(), nullptr);

    const auto& d = *connectionData;

    for (int i = 0; i < d.connections.size(); ++i)
    {
        auto* p = d.connections.getReference (i).get();

        if (p == nullptr)
            continue;

        v.addChild (storedMpeState (*p), -1, nullptr);
    }

    return v;
}

// storedTree is set first because runRestore reads it from the member when the job runs. The job
// holds only a weak reference to this object and does nothing if it is gone by then.
void MidiControllerAutomationHandler::MPEData::restoreFromValueTree (const juce::ValueTree& v)
{
    storedTree = v;

    auto* root = getMainController()->getMainSynthChain();
    juce::WeakReference<MPEData> self (this);

    getMainController()->getKillStateHandler().killVoicesAndCall (root, [self] (Processor*)
    {
        if (auto* data = self.get())
            data->runRestore();

        return SafeFunctionCall::Status::OK;
    }, MainController::KillStateHandler::SampleLoadingThread);
}

// Builds a new tree instead of passing v on: each gesture starts from the modulator's current
// state, and only values that pass a check replace parts of it. What is missing or refused keeps
// its current value, and properties the state doesn't have are ignored. The returned texts name
// what was refused or limited.
juce::StringArray MidiControllerAutomationHandler::MPEData::restoreFromOutside (const juce::ValueTree& v, const RestoreBoundary& boundary)
{
    juce::StringArray refused;

    if (! v.hasType ("MPEData"))
        return refused;

    juce::ValueTree checked ("MPEData");

    if (const auto* stored = v.getPropertyPointer ("Enabled"))
    {
        const auto n = BoundedParsing::readFiniteNumber (*stored);

        // Any other number, such as 0.5, is reported and left out of the checked tree; runRestore
        // reads a missing value as off.
        if (n.has_value() && (*n == 0.0 || *n == 1.0))
            checked.setProperty ("Enabled", *n != 0.0, nullptr);
        else
            refused.add ("MPE data: \"Enabled\" is \"" + BoundedParsing::describeValue (*stored, 200)
                         + "\", no 0 or 1; MPE stays off");
    }

    auto* root = getMainController()->getMainSynthChain();

    for (const auto& child : v)
    {
        const auto id = child.getProperty ("ID").toString();
        const auto what = "MPE data: the gesture \"" + id.substring (0, 200) + "\"";
        auto* p = root != nullptr && id.isNotEmpty() ? findFirstProcessorWithId (root, id) : nullptr;

        if (p == nullptr || dynamic_cast<MPEModulator*> (p) == nullptr)
        {
            refused.add (what + " names no MPE modulator of the instrument; refused");
            continue;
        }

        juce::String why;

        if (! boundary.exposesMpeModulator (*p, why))
        {
            refused.add (what + ": " + why + "; refused");
            continue;
        }

        // The modulator's own state as the export writes it, with the values read from outside.
        auto state = storedMpeState (*p);

        juce::Array<juce::Identifier> attributes;

        for (int i = 0; i < p->getNumParameters(); ++i)
        {
            const auto attributeId = p->getIdentifierForParameterIndex (i);

            if (! attributeId.isValid())
                continue;

            // Collected even if no value is stored for it, so that the loop over the data texts
            // below doesn't take an attribute for one.
            attributes.add (attributeId);
            const auto* stored = child.getPropertyPointer (attributeId);

            if (stored == nullptr)
                continue;

            const auto n = BoundedParsing::readFiniteNumber (*stored);

            if (! n.has_value())
            {
                refused.add (what + ": \"" + attributeId.toString() + "\" is \"" + BoundedParsing::describeValue (*stored, 200)
                             + "\", no finite number; the value is kept");
                continue;
            }

            // With a range of 0 to 1, a stored 1.5 becomes 1 and is reported, while 0.4 passes
            // unchanged.
            const auto range = p->getAttributeRange (i);
            const auto limited = juce::jlimit ((double) range.minimum, (double) range.maximum, *n);

            if (limited != *n)
                refused.add (what + ": \"" + attributeId.toString() + "\" " + juce::String (*n) + " lies outside "
                             + juce::String (range.minimum) + " to " + juce::String (range.maximum) + "; limited");

            state.setProperty (attributeId, limited, nullptr);
        }

        // Data texts the state carries besides its attributes (a table's points):
        // their own readers bound them. Its id, bypass state and children stay.
        for (int i = 0; i < state.getNumProperties(); ++i)
        {
            const auto name = state.getPropertyName (i);

            if (attributes.contains (name) || name == juce::Identifier ("ID") || name == juce::Identifier ("Bypassed"))
                continue;

            if (const auto* stored = child.getPropertyPointer (name))
            {
                if (stored->isString() && stored->toString().length() <= maxDataTextLength)
                    state.setProperty (name, *stored, nullptr);
                else
                    refused.add (what + ": \"" + name.toString() + "\" is no text of at most "
                                 + juce::String (maxDataTextLength) + " characters; it is kept");
            }
        }

        checked.appendChild (state, nullptr);
    }

    // From here the checked tree takes the same way as a trusted-format one: it is stored and
    // applied by runRestore.
    restoreFromValueTree (checked);
    return refused;
}

// Runs as the job that restoreFromValueTree hands to the kill-state handler. reset() comes first,
// so modulators missing from the tree end up disconnected and at their defaults.
void MidiControllerAutomationHandler::MPEData::runRestore()
{
    reset();
    setMpeMode ((bool) storedTree.getProperty ("Enabled", false));

    for (auto c : storedTree)
    {
        // storedMpeState strips these from the saved state, so they are put back before the
        // modulator reads it.
        c.setProperty ("Type", "MPEModulator", nullptr);
        c.setProperty ("Intensity", 1.0, nullptr);
        c.appendChild (juce::ValueTree ("ChildProcessors"), nullptr);

        auto* root = getMainController()->getMainSynthChain();
        auto* p = findFirstProcessorWithId (root, c.getProperty ("ID").toString());

        // A child whose id leads to no MPE modulator is passed over, and the remaining ones are
        // still restored.
        if (auto* m = dynamic_cast<MPEModulator*> (p))
        {
            p->restoreFromValueTree (c);
            // No message for each connection: the single DataRestored message at the end covers
            // them all.
            addConnection (m, juce::dontSendNotification);
        }
    }

    sendAsyncNotificationMessage (nullptr, DataRestored);
}

} // namespace orva

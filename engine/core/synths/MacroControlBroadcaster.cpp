#include "engine/core/synths/MacroControlBroadcaster.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include <thread>
#include <vector>

#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorIterator.h"

namespace orva {

namespace {

int64_t currentThreadKey() noexcept
{
    return (int64_t) (intptr_t) juce::Thread::getCurrentThreadId();
}

/** Why stored range ends can't drive a float attribute, or empty when they can. */
juce::String findStoredMacroRangeFault (std::initializer_list<double> ends)
{
    for (double d : ends)
        if (! std::isfinite (d))
            return "is not a number";

    // A larger end becomes infinite in the attribute, and a span beyond the
    // double range maps the macro's 0 to NaN.
    for (double d : ends)
        if (std::abs (d) > (double) std::numeric_limits<float>::max())
            return "goes beyond what an attribute holds";

    return {};
}

} // namespace

//==============================================================================
MacroControlBroadcaster::MacroControlledParameterData::MacroControlledParameterData (
    const juce::String& idToUse, int parameterToUse, const juce::String& parameterNameToUse, Processor* p,
    juce::NormalisableRange<double> fullRangeToUse, juce::NormalisableRange<double> sweepRangeToUse,
    bool shouldBeInverted, bool shouldBeReadOnly)
    : id (idToUse),
      parameter (parameterToUse),
      parameterName (parameterNameToUse),
      processor (p),
      fullRange (fullRangeToUse),
      sweepRange (sweepRangeToUse),
      inverted (shouldBeInverted),
      readOnly (shouldBeReadOnly)
{
}

bool MacroControlBroadcaster::MacroControlledParameterData::isUsable() const noexcept
{
    return isAttributeOf (processor.get(), parameter);
}

float MacroControlBroadcaster::MacroControlledParameterData::getMappedValue (double position) const noexcept
{
    const double n = inverted ? 1.0 - position : position;
    return (float) sweepRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, n));
}

void MacroControlBroadcaster::MacroControlledParameterData::applyNormalised (double position) noexcept
{
    auto* p = processor.get();

    // A stale index is never handed to the module.
    if (! isAttributeOf (p, parameter))
        return;

    p->setAttribute (parameter, getMappedValue (position),
                     readOnly ? juce::sendNotificationAsync : juce::dontSendNotification);
}

//==============================================================================
MacroControlBroadcaster::MacroControlData::MacroControlData (int index, MacroControlBroadcaster& b)
    : broadcaster (b),
      macroIndex (index),
      name ("Macro " + juce::String (index + 1))
{
}

MacroControlBroadcaster::MacroControlData::~MacroControlData()
{
    masterReference.clear();
}

juce::String MacroControlBroadcaster::MacroControlData::getMacroName() const
{
    const juce::ScopedLock sl (nameLock);
    return name;
}

void MacroControlBroadcaster::MacroControlData::setMacroName (const juce::String& newName)
{
    const juce::ScopedLock sl (nameLock);
    name = newName;
}

void MacroControlBroadcaster::MacroControlData::setValue (float v) noexcept
{
    auto* chain = broadcaster.getOwnerChain();
    const bool onAudioThread = chain != nullptr
        && chain->getEngine()->isCurrentThreadAudio();

    // A value that is not a number would reach every target as one.
    if (! std::isfinite (v))
    {
        if (! onAudioThread)
            juce::Logger::writeToLog (getMacroName() + " refused the value " + juce::String (v) + " (not a finite number)");

        return;
    }

    value.store (v);

    const double n = (double) (v / 127.0f);

    auto apply = [this, n]
    {
        for (auto* t : targets)
            t->applyNormalised (n);
    };

    if (onAudioThread)
    {
        // The audio thread never waits: while a target edit holds the lock,
        // the edit applies the value when it releases it.
        {
            const juce::SpinLock::ScopedTryLockType sl (targetLock);

            if (sl.isLocked())
            {
                apply();
                return;
            }
        }

        skippedApply.store (true);

        // The edit may have released the lock before the flag was set.
        const juce::SpinLock::ScopedTryLockType sl (targetLock);

        if (sl.isLocked() && skippedApply.exchange (false))
            apply();
    }
    else
    {
        const juce::SpinLock::ScopedLockType sl (targetLock);
        skippedApply.store (false);
        apply();
    }
}

MacroControlBroadcaster::MacroControlData::ScopedTargetLock::~ScopedTargetLock()
{
    data.targetLock.exit();

    if (data.skippedApply.exchange (false))
        const_cast<MacroControlData&> (data).setValue (data.value.load());
}

void MacroControlBroadcaster::MacroControlData::appendTarget (std::unique_ptr<MacroControlledParameterData> t)
{
    const ScopedTargetLock sl (*this);
    targets.add (t.release());
}

void MacroControlBroadcaster::MacroControlData::addParameter (Processor* p, int parameterIndex, const juce::String& parameterName,
                                                              juce::NormalisableRange<double> range)
{
    if (p == nullptr)
        return;

    appendTarget (std::make_unique<MacroControlledParameterData> (p->getId(), parameterIndex, parameterName, p,
                                                                  range, range, false, true));
    broadcaster.sendMacroConnectionChangeMessage (macroIndex, p, parameterIndex, true);
}

void MacroControlBroadcaster::MacroControlData::removeParameterAt (int i)
{
    Processor* p = nullptr;
    int parameter = -1;
    std::unique_ptr<MacroControlledParameterData> removed;

    {
        const ScopedTargetLock sl (*this);

        if (juce::isPositiveAndBelow (i, targets.size()))
        {
            p = targets[i]->getProcessor();
            parameter = targets[i]->getParameter();
            removed.reset (targets.removeAndReturn (i));
        }
    }

    if (p != nullptr)
        p->sendChangeMessage();

    broadcaster.sendMacroConnectionChangeMessage (macroIndex, p, p != nullptr ? parameter : -1, false);
}

void MacroControlBroadcaster::MacroControlData::removeParameter (const juce::String& parameterName, const Processor* p)
{
    int index = -1;

    {
        const ScopedTargetLock sl (*this);

        for (int i = 0; i < targets.size(); ++i)
        {
            if (targets[i]->getParameterName() == parameterName && (p == nullptr || targets[i]->getProcessor() == p))
            {
                index = i;
                break;
            }
        }
    }

    if (index != -1)
        removeParameterAt (index);
}

void MacroControlBroadcaster::MacroControlData::removeAllParametersWithProcessor (Processor* p)
{
    if (p == nullptr)
        return;

    for (;;)
    {
        int parameter = -1;
        std::unique_ptr<MacroControlledParameterData> removed;

        {
            const ScopedTargetLock sl (*this);

            for (int i = 0; i < targets.size(); ++i)
            {
                if (targets[i]->getProcessor() == p)
                {
                    parameter = targets[i]->getParameter();
                    removed.reset (targets.removeAndReturn (i));
                    break;
                }
            }
        }

        if (removed == nullptr)
            return;

        broadcaster.sendMacroConnectionChangeMessage (macroIndex, p, parameter, false);
    }
}

int MacroControlBroadcaster::MacroControlData::getNumParameters() const noexcept
{
    return targets.size();
}

MacroControlBroadcaster::MacroControlledParameterData* MacroControlBroadcaster::MacroControlData::getParameter (int i) const noexcept
{
    return targets[i];
}

bool MacroControlBroadcaster::MacroControlData::isConnectedTo (const Processor* p, int parameterIndex) const noexcept
{
    const ScopedTargetLock sl (*this);

    for (auto* t : targets)
        if (t->getProcessor() == p && t->getParameter() == parameterIndex)
            return true;

    return false;
}

bool MacroControlBroadcaster::MacroControlData::isDanglingTarget (int i) const noexcept
{
    auto* t = targets[i];
    return t != nullptr && t->getProcessor() == nullptr;
}

std::unique_ptr<juce::XmlElement> MacroControlBroadcaster::MacroControlData::createXml() const
{
    auto e = std::make_unique<juce::XmlElement> ("macro");
    e->setAttribute ("name", getMacroName());
    e->setAttribute ("value", (double) value.load());
    e->setAttribute ("midi_cc", midiController);

    const ScopedTargetLock sl (*this);

    for (auto* t : targets)
    {
        auto* p = t->getProcessor();

        if (p == nullptr)
            continue;

        auto* c = e->createNewChildElement ("controlled_parameter");
        c->setAttribute ("id", p->getId());
        c->setAttribute ("parameter", t->getParameter());
        c->setAttribute ("parameter_name", t->getParameterName());
        c->setAttribute ("min", t->getFullRange().start);
        c->setAttribute ("max", t->getFullRange().end);
        c->setAttribute ("low", t->getSweepRange().start);
        c->setAttribute ("high", t->getSweepRange().end);
        c->setAttribute ("inverted", t->isInverted() ? 1 : 0);
        c->setAttribute ("readonly", t->isReadOnly() ? 1 : 0);
    }

    return e;
}

void MacroControlBroadcaster::MacroControlData::restoreFromXml (const juce::XmlElement& e, const RestoreBoundary* boundary)
{
    setMacroName (e.getStringAttribute ("name"));

    // A stored value is limited to the controller range the macro is driven with.
    const double storedValue = e.getDoubleAttribute ("value", 0.0);

    if (! std::isfinite (storedValue))
        broadcaster.lastLoadErrors.add (getMacroName() + ": \"value\" " + e.getStringAttribute ("value")
                                        + " is not a number; 0 is used");

    setValue (std::isfinite (storedValue) ? (float) juce::jlimit (0.0, 127.0, storedValue) : 0.0f);

    const int cc = e.getIntAttribute ("midi_cc", -1);

    if (cc == -1 || juce::isPositiveAndBelow (cc, 128))
    {
        midiController = cc;
    }
    else
    {
        midiController = -1;
        broadcaster.lastLoadErrors.add (getMacroName() + ": \"midi_cc\" " + juce::String (cc)
                                        + " is not a MIDI controller (0 to 127); ignored");
    }

    for (auto* c : e.getChildIterator())
    {
        const auto id = c->getStringAttribute ("id");
        int parameter = c->getIntAttribute ("parameter", -1);
        const auto parameterName = c->getStringAttribute ("parameter_name");
        const juce::NormalisableRange<double> full (c->getDoubleAttribute ("min", 0.0), c->getDoubleAttribute ("max", 1.0), 0.0, 1.0);
        const juce::NormalisableRange<double> sweep (c->getDoubleAttribute ("low", 0.0), c->getDoubleAttribute ("high", 1.0), 0.0, 1.0);
        const bool readOnly = c->getBoolAttribute ("readonly", true);
        const bool inverted = c->getBoolAttribute ("inverted", false);

        const auto rangeFault = findStoredMacroRangeFault ({ full.start, full.end, sweep.start, sweep.end });

        if (rangeFault.isNotEmpty())
        {
            broadcaster.lastLoadErrors.add (getMacroName() + ": the range of " + id + " (" + parameterName
                                            + ") " + rangeFault + "; target skipped");
            continue;
        }

        auto* p = broadcaster.findProcessorWithId (id);

        if (p != nullptr)
        {
            if (p->getIdentifierForParameterIndex (parameter).toString() != parameterName)
            {
                for (int i = 0; i < getNumAttributesOfProcessor (p); ++i)
                {
                    if (p->getIdentifierForParameterIndex (i).toString() == parameterName)
                    {
                        parameter = i;
                        break;
                    }
                }
            }

            if (! isAttributeOf (p, parameter))
            {
                broadcaster.lastLoadErrors.add (getMacroName() + ": \"parameter\" " + juce::String (parameter) + " ("
                                                + parameterName + ") is not an attribute of " + id + "; target skipped");
                continue;
            }
        }

        if (boundary != nullptr)
        {
            const auto what = getMacroName() + ": the target " + id.substring (0, 200) + " (" + parameterName.substring (0, 200) + ")";

            // An inert target (no such module) would only wait to be dropped by the next save.
            if (p == nullptr)
            {
                broadcaster.lastLoadErrors.add (what + " names no module of the instrument; target skipped");
                continue;
            }

            juce::String why;
            const auto exposed = boundary->getExposedRange (*p, parameter, why);

            if (! exposed.has_value())
            {
                broadcaster.lastLoadErrors.add (what + ": " + why + "; target skipped");
                continue;
            }

            auto limitedFull = full, limitedSweep = sweep;
            RestoreBoundary::limitRange (limitedFull, *exposed);

            if (RestoreBoundary::limitRange (limitedSweep, *exposed))
                broadcaster.lastLoadErrors.add (what + ": the sweep " + juce::String (sweep.start) + " to " + juce::String (sweep.end)
                                                + " is limited to " + juce::String (limitedSweep.start) + " to "
                                                + juce::String (limitedSweep.end));

            appendTarget (std::make_unique<MacroControlledParameterData> (id, parameter, parameterName, p, limitedFull, limitedSweep,
                                                                          inverted, readOnly));
            continue;
        }

        // A target whose module is missing stays inert and is dropped by the next save.
        appendTarget (std::make_unique<MacroControlledParameterData> (id, parameter, parameterName, p, full, sweep,
                                                                      inverted, readOnly));
    }
}

//==============================================================================
MacroControlBroadcaster::ScopedReadLock::ScopedReadLock (const MacroControlBroadcaster& owner) noexcept
    : b (owner)
{
    const auto me = currentThreadKey();

    for (;;)
    {
        int spins = 0;

        while (b.writerThread.load() != 0 && b.writerThread.load() != me)
        {
            if (++spins > 2000)
                std::this_thread::yield();
        }

        b.readerCount.fetch_add (1);

        // A writer that got in between the test and the increment waits for us to leave.
        const auto w = b.writerThread.load();

        if (w == 0 || w == me)
            return;

        b.readerCount.fetch_sub (1);
    }
}

MacroControlBroadcaster::ScopedReadLock::~ScopedReadLock()
{
    b.readerCount.fetch_sub (1);
}

MacroControlBroadcaster::ScopedWriteLock::ScopedWriteLock (MacroControlBroadcaster& owner) noexcept
    : b (owner)
{
    const auto me = currentThreadKey();

    if (b.writerThread.load() == me)
        return;

    int spins = 0;

    for (;;)
    {
        int64_t expected = 0;

        if (b.writerThread.compare_exchange_weak (expected, me))
            break;

        if (++spins > 100)
            std::this_thread::yield();
    }

    taken = true;
    spins = 0;

    while (b.readerCount.load() != 0)
    {
        if (++spins > 100)
            std::this_thread::yield();
    }
}

MacroControlBroadcaster::ScopedWriteLock::~ScopedWriteLock()
{
    if (taken)
        b.writerThread.store (0);
}

//==============================================================================
MacroControlBroadcaster::MacroControlBroadcaster (ModulatorSynthChain* chain)
    : ownerChain (chain)
{
    const ScopedWriteLock sl (*this);

    for (int i = 0; i < numMacros; ++i)
        macroControls.add (new MacroControlData (i, *this));
}

MacroControlBroadcaster::~MacroControlBroadcaster()
{
    masterReference.clear();
}

MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int index) const noexcept
{
    const ScopedReadLock sl (*this);
    return macroControls[index];
}

void MacroControlBroadcaster::sendOwnerChangeMessage()
{
    if (ownerChain != nullptr)
        ownerChain->sendChangeMessageFromAnyThread();
}

void MacroControlBroadcaster::setMacroControl (int macroIndex, float value, juce::NotificationType n) noexcept
{
    if (auto* m = getMacroControlData (macroIndex))
    {
        m->setValue (value);

        if (n == juce::sendNotification || n == juce::sendNotificationAsync)
            sendOwnerChangeMessage();
    }
}

Processor* MacroControlBroadcaster::findProcessorWithId (const juce::String& id) const
{
    return findFirstProcessorWithId (ownerChain, id);
}

void MacroControlBroadcaster::addControlledParameter (int macroIndex, const juce::String& processorId, int parameterIndex,
                                                      const juce::String& parameterName, juce::NormalisableRange<double> range)
{
    auto* p = findProcessorWithId (processorId);

    if (p == nullptr)
        return;

    const ScopedReadLock sl (*this);

    for (auto* m : macroControls)
    {
        int found = -1;

        for (int i = 0; i < m->getNumParameters(); ++i)
        {
            auto* t = m->getParameter (i);

            if (t != nullptr && t->getProcessor() == p && t->getParameter() == parameterIndex)
            {
                found = i;
                break;
            }
        }

        if (found != -1)
            m->removeParameterAt (found);
    }

    if (auto* m = macroControls[macroIndex])
        m->addParameter (p, parameterIndex, parameterName, range);

    p->sendChangeMessage();
    sendOwnerChangeMessage();
}

int MacroControlBroadcaster::findMacroForParameter (const Processor* p, int parameterIndex) const
{
    const ScopedReadLock sl (*this);

    for (auto* m : macroControls)
        if (m->isConnectedTo (p, parameterIndex))
            return m->getMacroIndex();

    return -1;
}

void MacroControlBroadcaster::addConnectionListener (MacroConnectionListener* l)
{
    connectionListeners.add (l);
}

void MacroControlBroadcaster::removeConnectionListener (MacroConnectionListener* l)
{
    connectionListeners.remove (l);
}

void MacroControlBroadcaster::sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex, bool wasAdded)
{
    connectionListeners.call ([&] (MacroConnectionListener& l)
    {
        l.onMacroConnectionChanged (macroIndex, p, parameterIndex, wasAdded);
    });
}

void MacroControlBroadcaster::announceAllConnections (bool wasAdded)
{
    struct Record
    {
        int macroIndex;
        juce::WeakReference<Processor> processor;
        int parameterIndex;
    };

    std::vector<Record> records;

    {
        const ScopedReadLock sl (*this);

        for (auto* m : macroControls)
        {
            const MacroControlData::ScopedTargetLock tl (*m);

            for (auto* t : m->targets)
                records.push_back ({ m->getMacroIndex(), t->getProcessor(), t->getParameter() });
        }
    }

    if (records.empty())
        return;

    juce::WeakReference<MacroControlBroadcaster> self (this);

    juce::MessageManager::callAsync ([self, records, wasAdded]
    {
        if (auto* b = self.get())
        {
            for (const auto& r : records)
                if (auto* p = r.processor.get())
                    b->sendMacroConnectionChangeMessage (r.macroIndex, p, r.parameterIndex, wasAdded);
        }
    });
}

void MacroControlBroadcaster::saveMacrosToValueTree (juce::ValueTree& v) const
{
    juce::XmlElement e ("macro_controls");

    {
        const ScopedReadLock sl (*this);

        for (auto* m : macroControls)
            e.addChildElement (m->createXml().release());
    }

    v.addChild (juce::ValueTree::fromXml (e), -1, nullptr);
}

void MacroControlBroadcaster::loadMacrosFromValueTree (const juce::ValueTree& v, bool loadMacroValues)
{
    loadMacros (v, nullptr);

    for (const auto& error : lastLoadErrors)
        juce::Logger::writeToLog (error);

    if (loadMacroValues)
        loadMacroValuesFromValueTree (v);
}

juce::StringArray MacroControlBroadcaster::loadMacrosFromOutside (const juce::ValueTree& v, bool loadMacroValues,
                                                                  const RestoreBoundary& boundary)
{
    loadMacros (v, &boundary);

    if (loadMacroValues)
        loadMacroValuesFromValueTree (v);

    return lastLoadErrors;
}

void MacroControlBroadcaster::loadMacros (const juce::ValueTree& v, const RestoreBoundary* boundary)
{
    lastLoadErrors.clear();

    const auto child = v.getChildWithName ("macro_controls");
    std::unique_ptr<juce::XmlElement> xml = child.isValid() ? child.createXml() : nullptr;

    if (xml == nullptr || xml->getNumChildElements() != numMacros)
        return;

    announceAllConnections (false);

    {
        const ScopedWriteLock sl (*this);
        macroControls.clear();

        int index = 0;

        for (auto* e : xml->getChildIterator())
        {
            auto* m = macroControls.add (new MacroControlData (index++, *this));
            m->restoreFromXml (*e, boundary);
        }
    }

    announceAllConnections (true);

    for (int i = 0; i < numMacros; ++i)
        if (auto* m = getMacroControlData (i))
            setMacroControl (i, m->getCurrentValue(), juce::sendNotification);
}

void MacroControlBroadcaster::loadMacroValuesFromValueTree (const juce::ValueTree& v)
{
    const auto child = v.getChildWithName ("macro_controls");

    if (! child.isValid())
        return;

    auto xml = child.createXml();

    if (xml == nullptr)
        return;

    const ScopedReadLock sl (*this);

    for (int i = 0; i < macroControls.size(); ++i)
    {
        if (auto* e = xml->getChildElement (i))
        {
            const double storedValue = e->getDoubleAttribute ("value", 0.0);
            setMacroControl (i, std::isfinite (storedValue) ? (float) juce::jlimit (0.0, 127.0, storedValue) : 0.0f,
                             juce::sendNotification);
        }
    }
}

void MacroControlBroadcaster::resetMacro (int index)
{
    auto* m = getMacroControlData (index);

    if (m == nullptr)
        return;

    while (m->getNumParameters() > 0)
        m->removeParameterAt (0);

    m->setMacroName ("Macro " + juce::String (index + 1));
    m->value.store (0.0f);
    m->setMidiController (-1);
    sendOwnerChangeMessage();
}

void MacroControlBroadcaster::resetAllMacros()
{
    for (int i = 0; i < numMacros; ++i)
        resetMacro (i);
}

} // namespace orva

/*
 * Keeps the channel routing of a module: a table giving each source channel one destination and
 * one send, plus the channel counts that decide which entries are in force. Changes to connections
 * or counts end in refreshSourceUseStates(), which copies the first and last connected channels
 * into the owner, calls its connectionChanged() and then queues a message for listeners. The
 * editing methods do this under the audio lock; restoring fills the table without it. Stored
 * destinations may exceed the current count, so readers go through getters that report such
 * entries as -1. Peaks travel separately through atomics and need no lock.
 */
#include "engine/core/processors/RoutableProcessor.h"

#include <cmath>
#include <optional>

#include "engine/core/threads/LockHelpers.h"
#include "engine/core/processors/Processor.h"

namespace orva {

namespace {
// These names are part of the stored state: restoreFromValueTree() ignores a tree of another type,
// so changing them makes existing states unreadable.
const juce::Identifier routingMatrixType ("RoutingMatrix");
const juce::Identifier numSourceChannelsId ("NumSourceChannels");

// A stored number as a whole number; nothing when the value is no number.
std::optional<juce::int64> readWholeNumber (const juce::var& value)
{
    // A bool counts as a number here, true giving 1 and false 0.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;

    if (value.isDouble())
    {
        const double d = value;
        // The bound keeps the cast defined, since a double outside the int64 range may not be
        // converted. The fraction is cut off towards zero, so 2.9 gives 2 and -0.5 gives 0.
        if (std::isfinite (d) && std::abs (d) < 1.0e15)
            return (juce::int64) d;
        return std::nullopt;
    }

    if (value.isString())
    {
        const auto text = value.toString().trim();
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

        // Fifteen digits always fit an int64. One leading minus is accepted, so "-1" passes, while
        // an empty text, a lone "-", "+3" and "1.5" are refused instead of being read as far as
        // they make sense.
        if (digits.isNotEmpty() && digits.length() <= 15 && digits.containsOnly ("0123456789"))
            return text.getLargeIntValue();
    }

    return std::nullopt;
}

// The main controller whose audio lock guards the matrix, if the owner has one.
EngineServices* getEngineOf (Processor* p) noexcept
{
    return p != nullptr ? p->getEngine() : nullptr;
}
} // namespace

//==============================================================================
RoutableProcessor::MatrixData::MatrixData (RoutableProcessor* ownerToUse)
    : SafeChangeBroadcaster ("RoutingMatrix"),
      owner (ownerToUse)
{
    jassert (owner != nullptr);

    // Fills the table directly instead of calling resetConnections(), because the owner is still
    // being constructed: its first and last channel fields are initialised after this member.
    for (int i = 0; i < maxNumChannels; ++i)
    {
        channelConnections[i] = i < 2 ? i : -1;
        sendConnections[i] = -1;
    }
}

RoutableProcessor::MatrixData::~MatrixData() = default;

void RoutableProcessor::MatrixData::storePeaks (std::atomic<float>* peaks, const juce::AudioSampleBuffer& b, int numSamples) noexcept
{
    // Channels the buffer does not have keep the peak stored last; they are not set to 0.
    const int numChannels = juce::jmin (b.getNumChannels(), maxNumChannels);
    const int n = juce::jmin (numSamples, b.getNumSamples());

    for (int c = 0; c < numChannels; ++c)
        peaks[c].store (b.hasBeenCleared() || n <= 0 ? 0.0f : b.getMagnitude (c, 0, n));
}

void RoutableProcessor::MatrixData::setSourcePeaks (const juce::AudioSampleBuffer& b, int numSamples) noexcept
{
    storePeaks (sourcePeaks, b, numSamples);
}

void RoutableProcessor::MatrixData::setDestinationPeaks (const juce::AudioSampleBuffer& b, int numSamples) noexcept
{
    storePeaks (destinationPeaks, b, numSamples);
}

float RoutableProcessor::MatrixData::getSourcePeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxNumChannels) ? sourcePeaks[channel].load() : 0.0f;
}

float RoutableProcessor::MatrixData::getDestinationPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxNumChannels) ? destinationPeaks[channel].load() : 0.0f;
}

bool RoutableProcessor::MatrixData::isConnected (int sourceChannel) const noexcept
{
    return getConnectionForSourceChannel (sourceChannel) != -1;
}

int RoutableProcessor::MatrixData::getNumConnectedSourceChannels() const noexcept
{
    int n = 0;

    for (int i = 0; i < numSourceChannels; ++i)
        if (isConnected (i))
            ++n;

    return n;
}

int RoutableProcessor::MatrixData::getConnectionForSourceChannel (int sourceChannel) const noexcept
{
    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels))
        return -1;

    // The stored destination survives a shrinking channel count and is only hidden here. An entry
    // of 5 reads as -1 with 4 destinations and as 5 again once there are 6.
    const int d = channelConnections[sourceChannel];
    return juce::isPositiveAndBelow (d, numDestinationChannels) ? d : -1;
}

int RoutableProcessor::MatrixData::getSendForSourceChannel (int sourceChannel) const noexcept
{
    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels))
        return -1;

    const int d = sendConnections[sourceChannel];
    return juce::isPositiveAndBelow (d, numDestinationChannels) ? d : -1;
}

// Callers hold the audio lock, except restoreFromValueTree(). With 3 sources going to -1, 3 and 0
// and 4 destinations, the first pair becomes source 1 to 3 and the last pair source 2 to 0. When
// nothing is connected, neither loop writes and the earlier pairs remain.
void RoutableProcessor::MatrixData::refreshSourceUseStates()
{
    for (int i = 0; i < numSourceChannels; ++i)
    {
        if (isConnected (i))
        {
            owner->firstSourceChannel = i;
            owner->firstDestination = channelConnections[i];
            break;
        }
    }

    for (int i = numSourceChannels - 1; i >= 0; --i)
    {
        if (isConnected (i))
        {
            owner->lastSourceChannel = i;
            owner->lastDestination = channelConnections[i];
            break;
        }
    }

    // Values kept from before must not point past channel counts that shrank.
    const auto dropIfOutside = [this] (int& source, int& destination)
    {
        if (source >= numSourceChannels || destination >= numDestinationChannels)
            source = destination = -1;
    };

    dropIfOutside (owner->firstSourceChannel, owner->firstDestination);
    dropIfOutside (owner->lastSourceChannel, owner->lastDestination);

    // The owner is called directly, after its first and last channels are up to date.
    owner->connectionChanged();
    sendChangeMessage();
}

//==============================================================================
bool RoutableProcessor::MatrixData::addConnection (int sourceChannel, int destinationChannel)
{
    // Taken before the index checks, because the channel counts they compare against change under
    // the same lock.
    LockHelpers::SafeLock sl (getEngineOf (ownerProcessor), LockHelpers::AudioLock);

    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels)
        || ! juce::isPositiveAndBelow (destinationChannel, numDestinationChannels))
        return false;

    channelConnections[sourceChannel] = destinationChannel;

    // Pair rule: each side of the stereo pair keeps one connection.
    if (connectionLimitMode == 2 && getNumConnectedSourceChannels() > 2)
    {
        // Steps through the sources of the same parity as the new one. With 0 to 0 and 1 to 1
        // connected, adding 2 to 0 makes three connections, so the loop clears source 0 and leaves
        // 1 and 2.
        for (int i = sourceChannel % 2; i < numSourceChannels; i += 2)
            if (i != sourceChannel)
                channelConnections[i] = -1;
    }

    refreshSourceUseStates();
    return true;
}

bool RoutableProcessor::MatrixData::removeConnection (int sourceChannel, int destinationChannel)
{
    LockHelpers::SafeLock sl (getEngineOf (ownerProcessor), LockHelpers::AudioLock);

    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels)
        || ! juce::isPositiveAndBelow (destinationChannel, numDestinationChannels))
        return false;

    channelConnections[sourceChannel] = -1;

    // A side left without a connection gets its default one back.
    if (connectionLimitMode == 2 && getNumConnectedSourceChannels() < 2)
    {
        // The side is the source's parity, so it never exceeds sourceChannel and only the
        // destination count needs checking. Removing source 0 from the default pair therefore
        // connects it to 0 again.
        const int side = sourceChannel % 2;

        if (side < numDestinationChannels)
            channelConnections[side] = side;
    }

    refreshSourceUseStates();
    return true;
}

void RoutableProcessor::MatrixData::clearAllConnections()
{
    LockHelpers::SafeLock sl (getEngineOf (ownerProcessor), LockHelpers::AudioLock);

    // Covers all 16 entries, not just the channels in use, so that raising the source count later
    // does not bring old connections back.
    for (int i = 0; i < maxNumChannels; ++i)
    {
        channelConnections[i] = -1;
        sendConnections[i] = -1;
    }

    refreshSourceUseStates();
}

void RoutableProcessor::MatrixData::resetConnections()
{
    LockHelpers::SafeLock sl (getEngineOf (ownerProcessor), LockHelpers::AudioLock);

    for (int i = 0; i < maxNumChannels; ++i)
    {
        channelConnections[i] = i < 2 ? i : -1;
        sendConnections[i] = -1;
    }

    refreshSourceUseStates();
}

void RoutableProcessor::MatrixData::setNumSourceChannels (int newNumChannels)
{
    newNumChannels = juce::jlimit (1, (int) maxNumChannels, newNumChannels);

    if (newNumChannels == numSourceChannels)
        return;

    LockHelpers::SafeLock sl (getEngineOf (ownerProcessor), LockHelpers::AudioLock);

    numSourceChannels = newNumChannels;
    // Refreshed before the owner is told, so numSourceChannelsChanged() already finds first and
    // last channels that fit the new count.
    refreshSourceUseStates();
    owner->numSourceChannelsChanged();
}

void RoutableProcessor::MatrixData::setNumDestinationChannels (int newNumChannels)
{
    newNumChannels = juce::jlimit (1, (int) maxNumChannels, newNumChannels);

    if (newNumChannels != numDestinationChannels)
    {
        // The lock's scope ends before the owner's callback below, which runs unlocked and also
        // when the count stayed the same.
        LockHelpers::SafeLock sl (getEngineOf (ownerProcessor), LockHelpers::AudioLock);

        numDestinationChannels = newNumChannels;
        refreshSourceUseStates();
    }

    owner->numDestinationChannelsChanged();
}

//==============================================================================
juce::ValueTree RoutableProcessor::MatrixData::exportAsValueTree() const
{
    juce::ValueTree v (routingMatrixType);
    v.setProperty (numSourceChannelsId, numSourceChannels, nullptr);

    for (int i = 0; i < numSourceChannels; ++i)
    {
        // Writes the raw entry rather than the getter's result, so a destination hidden by the
        // current count is not lost. The destination count itself is not stored.
        v.setProperty ("Channel" + juce::String (i), channelConnections[i], nullptr);
        v.setProperty ("Send" + juce::String (i), sendConnections[i], nullptr);
    }

    return v;
}

void RoutableProcessor::MatrixData::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType (routingMatrixType))
        return;

    const auto report = [this] (const juce::String& message)
    {
        const auto who = ownerProcessor != nullptr ? ownerProcessor->getId() : juce::String ("a routing matrix");
        juce::Logger::writeToLog ("Restoring " + who + ": " + message);
    };

    // Entries beyond the restored channel count would otherwise keep their old values, as the loop
    // at the end only fills the channels in use.
    clearAllConnections();

    int numChannels = 2;

    if (v.hasProperty (numSourceChannelsId))
    {
        const auto value = v.getProperty (numSourceChannelsId);
        const auto n = readWholeNumber (value);

        if (! n.has_value())
            report ("NumSourceChannels " + value.toString().quoted() + " is no number; 2 channels are used");
        else if (*n < 1 || *n > maxNumChannels)
            report ("NumSourceChannels " + juce::String (*n) + " is outside 1 to 16; "
                    + juce::String (juce::jlimit<juce::int64> (1, maxNumChannels, *n)) + " channels are used");

        // Limited as an int64 before narrowing, so a huge number cannot wrap into a valid count. A
        // stored 20 gives 16, 0 gives 1, and a missing or unreadable count gives 2.
        numChannels = (int) juce::jlimit<juce::int64> (1, maxNumChannels, n.value_or (2));
    }

    setNumSourceChannels (numChannels);

    const auto readChannel = [&] (const juce::String& name) -> int
    {
        if (! v.hasProperty (name))
            return -1;

        const auto value = v.getProperty (name);
        const auto n = readWholeNumber (value);

        // -1 is the normal stored form of an unconnected channel and passes without a report. The
        // upper limit is the table size, not the current destination count; the getters hide what
        // lies beyond that.
        if (n.has_value() && *n >= -1 && *n < maxNumChannels)
            return (int) *n;

        report (name + " " + value.toString().quoted() + " is no channel index; it is read as not connected");
        return -1;
    };

    for (int i = 0; i < numSourceChannels; ++i)
    {
        channelConnections[i] = readChannel ("Channel" + juce::String (i));
        sendConnections[i] = readChannel ("Send" + juce::String (i));
    }

    refreshSourceUseStates();
}

//==============================================================================
RoutableProcessor::RoutableProcessor()
    : matrixData (this)
{
}

RoutableProcessor::~RoutableProcessor() = default;

} // namespace orva

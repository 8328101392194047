#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

/** A module that routes its internal channels to its parent's channels.

    The routing matrix holds the number of source channels (the module's own
    internal channels) and destination channels (its parent's channels).
*/
class RoutableProcessor
{
public:
    /** The channel counts of a routable module. */
    class MatrixData
    {
    public:
        explicit MatrixData (RoutableProcessor& ownerToUse) noexcept : owner (ownerToUse) {}

        int getNumSourceChannels() const noexcept      { return numSourceChannels; }
        int getNumDestinationChannels() const noexcept { return numDestinationChannels; }

        /** Sets the number of internal channels. Message thread or while suspended. */
        void setNumSourceChannels (int newNumChannels);

        /** Sets the number of parent channels; the owner is told in every case. */
        void setNumDestinationChannels (int newNumChannels);

    private:
        RoutableProcessor& owner;
        int numSourceChannels = 2;
        int numDestinationChannels = 2;
    };

    RoutableProcessor() : matrixData (*this) {}
    virtual ~RoutableProcessor() = default;

    MatrixData& getMatrix() noexcept             { return matrixData; }
    const MatrixData& getMatrix() const noexcept { return matrixData; }

    virtual void numSourceChannelsChanged() {}
    virtual void numDestinationChannelsChanged() {}

private:
    MatrixData matrixData;
};

inline void RoutableProcessor::MatrixData::setNumSourceChannels (int newNumChannels)
{
    if (newNumChannels != numSourceChannels)
    {
        numSourceChannels = juce::jlimit (1, 16, newNumChannels);
        owner.numSourceChannelsChanged();
    }
}

inline void RoutableProcessor::MatrixData::setNumDestinationChannels (int newNumChannels)
{
    numDestinationChannels = juce::jlimit (1, 16, newNumChannels);
    owner.numDestinationChannelsChanged();
}

} // namespace orva

#pragma once

#include <atomic>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/processors/RestorableObject.h"
#include "engine/core/services/SafeChangeBroadcaster.h"

namespace orva {

class Processor;

/** A mix-in of modules that render several channels and route them with a
    matrix: each of up to 16 source channels (the module's own channels) goes
    to at most one destination channel (its parent's channels) and optionally
    to one send channel.

    The owner keeps the first and the last connected source channel and their
    destinations, which the matrix refreshes after every change (master effects
    use them as their left and right channel). The owner's constructor calls
    getMatrix().setOwnerProcessor (this) and then getMatrix().resetConnections().
*/
class RoutableProcessor
{
public:
    /** The routing matrix. Changes take the main controller's audio lock, so
        that the render code never sees a half-changed matrix; listeners are
        told asynchronously on the message thread. Stored as a "RoutingMatrix"
        tree.
    */
    class MatrixData : public RestorableObject,
                       public SafeChangeBroadcaster
    {
    public:
        static constexpr int maxNumChannels = 16;

        /** Connects source 0 to destination 0 and 1 to 1. The owner is not
            called until it calls resetConnections() itself.
        */
        explicit MatrixData (RoutableProcessor* owner);
        ~MatrixData() override;

        /** The processor whose main controller's audio lock guards changes;
            without one no lock is taken. Owner's constructor.
        */
        void setOwnerProcessor (Processor* p) noexcept { ownerProcessor = p; }
        Processor* getOwnerProcessor() const noexcept { return ownerProcessor; }

        /** With mode 2 (master effects) at most one source channel of each
            parity stays connected once more than two are (the pair rule);
            other values mean no limit. Owner's constructor.
        */
        void setConnectionLimitMode (int newMode) noexcept { connectionLimitMode = newMode; }
        int getConnectionLimitMode() const noexcept { return connectionLimitMode; }

        /** Connects a source channel to a destination channel (replacing its
            previous destination) and applies the pair rule. False, with nothing
            changed, when either index is out of range. Message thread or the
            loading thread; takes the audio lock.
        */
        bool addConnection (int sourceChannel, int destinationChannel);

        /** Disconnects a source channel; in mode 2 a side left without any
            connection gets its default one back. False, with nothing changed,
            when either index is out of range. Message thread or the loading
            thread; takes the audio lock.
        */
        bool removeConnection (int sourceChannel, int destinationChannel);

        /** Disconnects every source channel and send. Not on the audio thread. */
        void clearAllConnections();

        /** Connects 0 to 0 and 1 to 1 and disconnects the rest; the channel
            counts stay. Not on the audio thread.
        */
        void resetConnections();

        /** Sets the number of source channels (1 to 16) and tells the owner
            when it changed. Not on the audio thread; takes the audio lock.
        */
        void setNumSourceChannels (int newNumChannels);

        /** Sets the number of destination channels (1 to 16); the owner is told
            in every case. Not on the audio thread; takes the audio lock.
        */
        void setNumDestinationChannels (int newNumChannels);

        int getNumSourceChannels() const noexcept      { return numSourceChannels; }
        int getNumDestinationChannels() const noexcept { return numDestinationChannels; }

        /** The destination of a source channel, or -1 when the channel is not
            connected, lies outside the source channels, or its stored
            destination is not below the number of destination channels.
            Audio thread (under the audio lock) or any thread that holds it.
        */
        int getConnectionForSourceChannel (int sourceChannel) const noexcept;

        /** Two source channels going to destination channels 0 and 1. */
        bool isPlainStereoPair() const noexcept
        {
            return numSourceChannels == 2 && numDestinationChannels >= 2
                   && channelConnections[0] == 0 && channelConnections[1] == 1;
        }

        /** The send channel of a source channel, -1 as for connections. */
        int getSendForSourceChannel (int sourceChannel) const noexcept;

        /** A "RoutingMatrix" tree: "NumSourceChannels", then "Channel<i>" and
            "Send<i>" for each source channel i.
        */
        juce::ValueTree exportAsValueTree() const override;

        /** Reads a "RoutingMatrix" tree; a tree of another type changes
            nothing. Missing connections and sends are -1; values that can be
            no channel (below -1, above 15, or no number) are reported to the
            log and read as -1. Writes without the audio lock: call it while
            the audio is suspended.
        */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        //==============================================================================
        /** Switches the peak metering on while an editor shows the matrix;
            off at construction. Message thread. */
        void setEditorShown (bool shouldBeShown) noexcept { editorShown.store (shouldBeShown); }

        /** True while the owner's render code should publish channel peaks. Any thread. */
        bool isEditorShown() const noexcept { return editorShown.load(); }

        /** Stores the peak of every channel of the block, 0 for a clear
            buffer, as the peaks of the source channels. Audio thread. */
        void setSourcePeaks (const juce::AudioSampleBuffer& b, int numSamples) noexcept;

        /** The same for the destination channels. Audio thread. */
        void setDestinationPeaks (const juce::AudioSampleBuffer& b, int numSamples) noexcept;

        /** The last published peak of a channel; 0 outside 0 to 15. Any thread. */
        float getSourcePeak (int channel) const noexcept;
        float getDestinationPeak (int channel) const noexcept;

    private:
        static void storePeaks (std::atomic<float>* peaks, const juce::AudioSampleBuffer& b, int numSamples) noexcept;
        void refreshSourceUseStates();
        bool isConnected (int sourceChannel) const noexcept;
        int getNumConnectedSourceChannels() const noexcept;
        juce::CriticalSection* getAudioLockOwner() const noexcept;

        int connectionLimitMode = -1;
        int numSourceChannels = 2;
        int numDestinationChannels = 2;
        RoutableProcessor* owner;
        Processor* ownerProcessor = nullptr;
        int channelConnections[maxNumChannels];
        int sendConnections[maxNumChannels];

        std::atomic<bool> editorShown { false };
        std::atomic<float> sourcePeaks[maxNumChannels] {};
        std::atomic<float> destinationPeaks[maxNumChannels] {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MatrixData)
    };

    RoutableProcessor();
    virtual ~RoutableProcessor();

    /** Called after the number of source channels changed, with the audio lock held. */
    virtual void numSourceChannelsChanged() = 0;

    /** Called after every setNumDestinationChannels(), without the audio lock. */
    virtual void numDestinationChannelsChanged() = 0;

    /** Called after every change of the matrix. Does nothing by default. */
    virtual void connectionChanged() {}

    MatrixData& getMatrix() noexcept             { return matrixData; }
    const MatrixData& getMatrix() const noexcept { return matrixData; }

    /** The first and the last connected source channel and their destinations;
        -1 until a channel was connected. When no channel is connected they
        keep their previous values, unless those lie outside the current
        channel counts (then -1).
    */
    int getFirstConnectedSourceChannel() const noexcept { return firstSourceChannel; }
    int getLastConnectedSourceChannel() const noexcept  { return lastSourceChannel; }
    int getFirstConnectedDestination() const noexcept   { return firstDestination; }
    int getLastConnectedDestination() const noexcept    { return lastDestination; }

private:
    MatrixData matrixData;

    int firstSourceChannel = -1;
    int lastSourceChannel = -1;
    int firstDestination = -1;
    int lastDestination = -1;

    JUCE_DECLARE_NON_COPYABLE (RoutableProcessor)
};

} // namespace orva

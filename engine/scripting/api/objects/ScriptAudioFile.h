#pragma once

#include <atomic>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include "engine/files/PoolReference.h"
#include "engine/core/services/PooledUIUpdater.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/core/data/VariantBuffer.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** The script's holder of one audio file ("AudioFile"): it loads a file of
    the audio-file pool by its reference text, keeps a copy of the samples
    with a selected range, hands the range to scripts as buffers and tells
    its listeners (waveform views, audio-file nodes) when the content or the
    playback position changes.

    The samples live in one reference-counted buffer that is replaced as a
    whole when a file is loaded or unloaded, so a listener that took the
    buffer keeps reading complete data. Each channel is a VariantBuffer of
    its own: the buffers getContent() hands out refer into it and keep it
    alive, so a script may hold them after the file was replaced.

    Script calls run on the thread of the calling callback; loading reads
    the file there and is refused on the audio thread. Listeners are told on
    the message thread only.
*/
class ScriptAudioFile : public ConstScriptingObject,
                        private juce::AsyncUpdater,
                        private PooledUIUpdater::SimpleTimer
{
public:
    /** The most channels a loaded file may have; files with more are refused. */
    static constexpr int maxChannels = 16;

    /** The samples of one loaded file and its selected range. */
    class RefCountedBuffer : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<RefCountedBuffer>;

        RefCountedBuffer();

        /** Copies the channels of the source (at most maxChannels) and selects all of it. */
        void setFrom (const juce::AudioBuffer<float>& source);

        /** Points the range view at start..end of every channel (limited to the file). */
        void setRange (int start, int end) noexcept;

        int getNumChannels() const noexcept { return channelData.size(); }
        int getNumSamples() const noexcept { return all.getNumSamples(); }

        /** The channel's samples, the whole file; null outside the channels. */
        juce::VariantBuffer* getChannel (int index) const noexcept { return channelData[index].get(); }

        bool empty = true;
        double sampleRate = 44100.0;

        /** The whole file; its channels are those of channelData. */
        juce::AudioSampleBuffer all;

        /** The selected range of every channel, without memory of its own. */
        juce::AudioSampleBuffer rangeBuffer;

        juce::Range<int> range;
        PoolReference reference;

    private:
        juce::ReferenceCountedArray<juce::VariantBuffer> channelData;
        float* channels[maxChannels] = {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RefCountedBuffer)
    };

    /** Told on the message thread. Held weakly. */
    class Listener
    {
    public:
        virtual ~Listener();

        /** A file was loaded or unloaded, the range changed or update() was called. */
        virtual void contentChanged() = 0;

        /** The playback position changed (seen on a tick of the pooled updater). */
        virtual void playbackPositionChanged (double newPosition) { juce::ignoreUnused (newPosition); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    explicit ScriptAudioFile (ProcessorWithScriptingContent* owner);
    ~ScriptAudioFile() override;

    juce::Identifier objectTypeId() const override { return "AudioFile"; }
    juce::String valueText() const override { return "AudioFile"; }
    juce::String displayName() const override { return "AudioFile"; }

    //==============================================================================
    // Script methods

    /** Loads the file of the pool reference text; the empty text unloads. The
        current reference again does nothing; a file the pool can't load (or
        one of more than maxChannels channels) leaves the content as it was.
        Refused on the audio thread. */
    void loadFile (const juce::String& filePath);

    /** Selects min..max, limited to the file. A range that collapses to one
        position unloads the file; min above max leaves an empty range at min.
        Refused on the audio thread. */
    void setRange (int min, int max);

    /** One buffer per channel over the selected range, sharing the samples
        (writes reach the listeners); an empty array when nothing is loaded. */
    juce::var getContent() const;

    /** Tells the listeners that the content changed (later, on the message
        thread). Refused on the audio thread, where posting could wait. */
    void update();

    /** The length of the selected range; 0 when nothing is loaded. */
    int getNumSamples() const;

    /** 44100 when nothing is loaded. */
    double getSampleRate() const;

    //==============================================================================
    // Engine side

    /** The current buffer, never null. Any thread; never waits long. */
    RefCountedBuffer::Ptr getBuffer() const;

    /** Guards replacing the buffer and changing its range. */
    juce::SpinLock& getLock() const noexcept { return lock; }

    /** Each listener once. Message thread. */
    void addListener (Listener* l);

    /** Every entry of the listener. Message thread. */
    void removeListener (Listener* l);

    /** Written by the code that plays the file; the listeners see it on the
        next tick. A value that is no finite number is ignored. Any thread. */
    void setPlaybackPosition (double newPosition) noexcept
    {
        if (std::isfinite (newPosition))
            position.store (newPosition);
    }
    double getPlaybackPosition() const noexcept { return position.load(); }

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    void replaceBuffer (RefCountedBuffer::Ptr newBuffer);
    bool isOnAudioThread() const noexcept;

    mutable juce::SpinLock lock;
    RefCountedBuffer::Ptr buffer;
    std::atomic<double> position { 0.0 };
    double lastPosition = 0.0;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptAudioFile)
};

} // namespace ScriptingObjects
} // namespace orva

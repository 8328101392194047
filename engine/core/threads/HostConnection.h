#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orva {

/** What the engine asks of the audio processor that drives it for a host or
    the program (the frontend processor, which implements it above the
    interface line and binds itself to its engine).
*/
class HostConnection
{
public:
    virtual ~HostConnection() = default;

    /** The host's play head, or null. The audio thread, in every block. */
    virtual juce::AudioPlayHead* getHostPlayHead() noexcept = 0;

    /** Whether the host's audio callback is held back. */
    virtual bool isHostCallbackSuspended() const noexcept = 0;

    /** Holds the host's audio callback back (it then renders silence), or lets it run again. */
    virtual void suspendHostCallback (bool shouldBeSuspended) = 0;

    /** Tells the host that the names or values of its parameters changed. */
    virtual void refreshHostDisplay() = 0;

    /** The latency the host is told of, in samples. */
    virtual int getHostLatency() const noexcept = 0;

    /** Tells the host of a new latency. Message thread. */
    virtual void setHostLatency (int samples) = 0;

    /** Whether a host loaded the engine as a plug-in (not the standalone program). */
    virtual bool isHostPlugin() const noexcept = 0;
};

} // namespace orva

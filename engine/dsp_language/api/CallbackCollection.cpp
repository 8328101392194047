#include "engine/dsp_language/api/CallbackCollection.h"

#include <atomic>

namespace tamo
{

namespace
{
struct UnavailableBinding : public CallbackBinding
{
    juce::Result bind (CallbackCollection&) const override { return juce::Result::fail (notAvailableText); }
};

std::atomic<const CallbackBinding*>& installedBinding()
{
    static std::atomic<const CallbackBinding*> b { nullptr };
    return b;
}
} // namespace

const CallbackBinding& CallbackBinding::get() noexcept
{
    static const UnavailableBinding unavailable;

    if (auto* b = installedBinding().load (std::memory_order_acquire))
        return *b;

    return unavailable;
}

void CallbackBinding::install (const CallbackBinding* binding) noexcept
{
    installedBinding().store (binding, std::memory_order_release);
}

//==============================================================================
void CallbackCollection::clearCallbacks() noexcept
{
    processChannel = nullptr;
    processFrame = nullptr;
    processSample = nullptr;
    resetFunction = nullptr;
    prepareFunction = nullptr;
    eventFunction = nullptr;
    parameters.clearQuick();
    bestCallback[FrameProcessing] = bestCallback[BlockProcessing] = InactiveCallback;
}

juce::Result CallbackCollection::setupCallbacks()
{
    clearCallbacks();

    if (obj == nullptr)
        return juce::Result::fail ("No compiled class");

    if (auto r = CallbackBinding::get().bind (*this); r.failed())
    {
        clearCallbacks();
        return r;
    }

    bestCallback[FrameProcessing] = processFrame != nullptr    ? FrameCallback
                                    : processSample != nullptr ? SampleCallback
                                    : processChannel != nullptr ? ChannelCallback
                                                                : InactiveCallback;

    bestCallback[BlockProcessing] = processChannel != nullptr ? ChannelCallback
                                    : processFrame != nullptr  ? FrameCallback
                                    : processSample != nullptr ? SampleCallback
                                                               : InactiveCallback;
    return juce::Result::ok();
}

void CallbackCollection::prepare (double sampleRate, int blockSize, int numChannels) const
{
    if (sampleRate == -1.0 || blockSize == 0 || numChannels == 0)
        return;

    if (prepareFunction != nullptr)
        prepareFunction (sampleRate, blockSize, numChannels);

    if (resetFunction != nullptr)
        resetFunction();
}

juce::String CallbackCollection::getCallbackName (int callback)
{
    switch (callback)
    {
        case ChannelCallback: return "Channel";
        case FrameCallback: return "Frame";
        case SampleCallback: return "Sample";
        default: return "Inactive";
    }
}

} // namespace tamo

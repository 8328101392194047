#pragma once

// The entry points of a compiled code node class, and the binding that finds
// them: which processing callback a frame and a block use, prepare, reset,
// the event handler and the "set" functions that become parameters.

#include <cstdint>
#include <memory>

#include "engine/dsp_language/api/CodeSeams.h"

namespace tamo
{

/** The 16-byte record through which compiled code receives a block. */
struct BlockArgument
{
    std::int32_t type = 128;
    std::int32_t size = 0;
    float* data = nullptr;
};

/** One compiled instance of a code node's class and its entry points. The
    owner compiles the code into obj, calls setupCallbacks() and from then on
    calls the functions it found (each null when absent) itself. Built on the
    compiling thread; the audio thread only reads it. */
class CallbackCollection
{
public:
    enum Callback
    {
        ChannelCallback = 0, ///< processChannel (block, int)
        FrameCallback,       ///< processFrame (block)
        SampleCallback,      ///< float processSample (float)
        InactiveCallback = -1
    };

    enum ProcessType
    {
        FrameProcessing = 0,
        BlockProcessing
    };

    using ChannelFunction = void (*) (const BlockArgument*, int);
    using FrameFunction = void (*) (const BlockArgument*);
    using SampleFunction = float (*) (float);
    using PrepareFunction = void (*) (double, int, int);
    using ResetFunction = void (*)();
    using EventFunction = void (*) (void*);
    using ParameterFunction = void (*) (double);

    /** A "set" function: the name after "set", and its setter when its
        signature is void (double). */
    struct Parameter
    {
        juce::String name;
        ParameterFunction f = nullptr;
    };

    /** Forgets every entry point (the compiled class stays). */
    void clearCallbacks() noexcept;

    /** Finds the entry points of obj through the installed binding and picks
        the best callback of each process type; on a failure every entry
        point is absent and the binding's text is returned. */
    juce::Result setupCallbacks();

    /** The code's prepare, then its reset; nothing before a valid preparation
        (sample rate -1, no block size or no channels). */
    void prepare (double sampleRate, int blockSize, int numChannels) const;

    /** "Channel", "Frame", "Sample", else "Inactive". */
    static juce::String getCallbackName (int callback);
    juce::String getBestCallbackName (int processType) const { return getCallbackName (bestCallback[processType & 1]); }

    int bestCallback[2] = { InactiveCallback, InactiveCallback };
    std::unique_ptr<CompiledClassHandle> obj;

    ChannelFunction processChannel = nullptr;
    FrameFunction processFrame = nullptr;
    SampleFunction processSample = nullptr;
    ResetFunction resetFunction = nullptr;
    PrepareFunction prepareFunction = nullptr;
    EventFunction eventFunction = nullptr;

    /** Every "set" function of the class, in the class's order. */
    juce::Array<Parameter> parameters;
};

/** What looks a compiled class's entry points up with their signatures. The
    product's binding fails with "Tamo compiler not available" until the
    compiler lists the functions of a class; tests install their own. */
class CallbackBinding
{
public:
    virtual ~CallbackBinding() = default;

    /** Fills the collection's functions and parameters from its obj, with a
        signature check each. Not the audio thread. */
    virtual juce::Result bind (CallbackCollection& c) const = 0;

    /** The installed binding, else the product's. */
    static const CallbackBinding& get() noexcept;

    /** The binding every later setupCallbacks() uses (kept by the caller; null
        puts the product's back). */
    static void install (const CallbackBinding* binding) noexcept;

    static constexpr const char* notAvailableText = "Tamo compiler not available";
};

} // namespace tamo

#pragma once

// The entry points of a compiled code node class, and the binding that finds
// them: which processing callback a frame and a block use, prepare, reset,
// the event handler and the "set" functions that become parameters.

#include <cstdint>
#include <memory>

#include "engine/dsp_language/api/CodeSeams.h"

namespace tamo
{
namespace jit
{
class JitObject;
struct FunctionDesc;
struct RuntimeErrorRecord;
} // namespace jit

/** The 16-byte record through which compiled code receives a block. */
struct BlockArgument
{
    std::int32_t type = 128;
    std::int32_t size = 0;
    float* data = nullptr;
};

/** One compiled instance of a code node's class and its entry points. The
    owner compiles the code into obj, calls setupCallbacks() and from then on
    calls the functions it found (each null when absent) itself, after
    setting the loop budget of the call. Built on the compiling thread; the
    audio thread only reads it. */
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

    /** The loop iterations a call may run per sample it processes. */
    static constexpr int loopIterationsPerSample = 4096;

    /** A "set" function: the name after "set", and its setter when its
        signature is void (double). */
    struct Parameter
    {
        juce::String name;
        ParameterFunction f = nullptr;
    };

    /** Told what a setup found and of every preparation that reached the code.
        The collection holds it weakly. */
    class Listener
    {
    public:
        virtual ~Listener();

        virtual void initialised (CallbackCollection& c) = 0;

        /** On the thread that prepares (maybe the audio thread). */
        virtual void prepareCalled (double sampleRate, int blockSize, int numChannels) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Forgets every entry point (the compiled class and the listener stay). */
    void clearCallbacks() noexcept;

    /** Finds the entry points of obj by name with their signatures, picks
        the best callback of each process type, lists the "set" functions and
        tells the listener. Without a compiled class every entry point is
        absent and the result fails. Not the audio thread. */
    juce::Result setupCallbacks();

    /** The code's prepare, then its reset, then the listener; nothing at all
        unless the sample rate, block size and channel count are above 0. */
    void prepare (double sampleRate, int blockSize, int numChannels) const;

    /** The listener to tell (null: none). */
    void setListener (Listener* l) { listener = l; }

    /** Lets every later call of the code run the loop iterations of that
        many samples (at least one sample's). Lock-free. */
    void setLoopBudget (int numSamples) const noexcept;

    /** What the code recorded instead of faulting (a loop out of budget, a
        buffer access out of bounds); null without a compiled class. */
    jit::RuntimeErrorRecord* getRuntimeErrors() const noexcept { return runtimeErrors; }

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

private:
    jit::RuntimeErrorRecord* runtimeErrors = nullptr;
    juce::WeakReference<Listener> listener;
};

namespace jit
{
/** The names after "set" of the root-level functions of the class whose
    names start with "set" (case-sensitive), in the class's order, each once. */
juce::StringArray getParameterNames (const JitObject& obj);

/** The root-level function "set" + name taking one double and returning
    nothing; an empty description when there is none. */
FunctionDesc getParameterFunction (const juce::String& name, const JitObject& obj);
} // namespace jit

} // namespace tamo

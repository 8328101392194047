/*
 * Binds the functions of a compiled class to typed native pointers, so that processing needs no
 * lookup by name. setupCallbacks() matches names and signatures, ranks the processing callbacks
 * found and tells the listener last. The pointers lead into the code held by obj, so setup has to
 * run again whenever obj is replaced. prepare() then sets the loop budget before it enters the
 * compiled code.
 */
#include "engine/dsp_language/api/CallbackCollection.h"

#include <cmath>
#include <limits>

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/frontend/StructType.h"

namespace tamo
{
using namespace jit;

namespace
{
// The type id alone is not enough: a reference or a complex type is passed differently from the
// plain value that the native pointer types expect.
bool isPlain (const TypeDesc& t, int typeId) noexcept
{
    return t.getType() == typeId && ! t.isComplexType() && ! t.isReference();
}

bool hasSignature (const FunctionDesc& f, int returnType, std::initializer_list<int> argumentTypes)
{
    // A function without native code is refused here, so a match can be called.
    if (f.function == nullptr || ! isPlain (f.returnType, returnType) || f.args.size() != (int) argumentTypes.size())
        return false;

    int i = 0;

    for (auto t : argumentTypes)
        if (! isPlain (f.args.getReference (i++).typeInfo, t))
            return false;

    return true;
}

/** The root-level function of that name with the signature (the first such
    overload); an empty description when there is none. */
FunctionDesc findRootFunction (const JitObject& obj, const juce::String& name, int returnType, std::initializer_list<int> argumentTypes)
{
    // Without a class the search falls through to the empty description, which setupCallbacks()
    // turns into a null entry point.
    if (auto* c = obj.getClass())
        for (const auto& f : c->functions)
            if (f.id.getPath().isEmpty() && f.id.getIdentifier().toString() == name && hasSignature (f, returnType, argumentTypes))
                return f;

    return {};
}

/** The root-level event handler: any result, one event argument. The event
    travels as the address of a copy, which only an event argument may take. */
FunctionDesc findEventHandler (const JitObject& obj)
{
    const auto takesEvent = [] (const FunctionDesc& f)
    {
        if (f.args.size() != 1)
            return false;

        auto* s = f.args.getReference (0).typeInfo.getStructType();
        return s != nullptr && s->getId().toString() == "OrvaEvent";
    };

    if (auto* c = obj.getClass())
        for (const auto& f : c->functions)
            if (f.id.getPath().isEmpty() && f.id.getIdentifier().toString() == "handleEvent" && f.function != nullptr && takesEvent (f))
                return f;

    return {};
}

template <typename F>
F nativeOf (const FunctionDesc& f) noexcept
{
    // The cast checks nothing: F has to agree with the signature that the search compared before.
    return reinterpret_cast<F> (f.function);
}
} // namespace

//==============================================================================
juce::StringArray jit::getParameterNames (const JitObject& obj)
{
    juce::StringArray names;

    for (const auto& id : obj.getFunctionIds())
    {
        const auto full = id.toString();

        // "setGain" gives "Gain", while a bare "set" gives no name. Overloads of one setter share
        // a single entry.
        if (full.startsWith ("set") && full.length() > 3)
            names.addIfNotAlreadyThere (full.substring (3));
    }

    return names;
}

FunctionDesc jit::getParameterFunction (const juce::String& name, const JitObject& obj)
{
    // Only void (double) matches. A setter that takes a float is still listed by
    // getParameterNames(), but its function stays null.
    return findRootFunction (obj, "set" + name, Types::Void, { Types::Double });
}

//==============================================================================
CallbackCollection::Listener::~Listener()
{
    // Weak references to the listener read as null from here on, so a collection that outlives it
    // calls nothing.
    masterReference.clear();
}

void CallbackCollection::clearCallbacks() noexcept
{
    processChannel = nullptr;
    processFrame = nullptr;
    processSample = nullptr;
    resetFunction = nullptr;
    prepareFunction = nullptr;
    eventFunction = nullptr;
    runtimeErrors = nullptr;
    parameters.clearQuick();
    bestCallback[FrameProcessing] = bestCallback[BlockProcessing] = InactiveCallback;
}

juce::Result CallbackCollection::setupCallbacks()
{
    // Cleared before the check, so a failed setup leaves no pointer from the class compiled
    // before.
    clearCallbacks();
    parameters.clear();

    if (obj == nullptr || ! obj->getJitObject().isValid())
        return juce::Result::fail ("No compiled class");

    const auto& o = obj->getJitObject();

    prepareFunction = nativeOf<PrepareFunction> (findRootFunction (o, "prepare", Types::Void, { Types::Double, Types::Integer, Types::Integer }));
    resetFunction = nativeOf<ResetFunction> (findRootFunction (o, "reset", Types::Void, {}));
    eventFunction = nativeOf<EventFunction> (findEventHandler (o));
    processSample = nativeOf<SampleFunction> (findRootFunction (o, "processSample", Types::Float, { Types::Float }));
    processFrame = nativeOf<FrameFunction> (findRootFunction (o, "processFrame", Types::Void, { Types::Block }));
    processChannel = nativeOf<ChannelFunction> (findRootFunction (o, "processChannel", Types::Void, { Types::Block, Types::Integer }));
    runtimeErrors = o.getRuntimeErrors();

    // A frame prefers processFrame and a block prefers processChannel; the others are fallbacks. A
    // class with only processSample and processChannel gets Sample for frames and Channel for
    // blocks.
    bestCallback[FrameProcessing] = processFrame != nullptr     ? FrameCallback
                                    : processSample != nullptr  ? SampleCallback
                                    : processChannel != nullptr ? ChannelCallback
                                                                : InactiveCallback;

    bestCallback[BlockProcessing] = processChannel != nullptr ? ChannelCallback
                                    : processFrame != nullptr  ? FrameCallback
                                    : processSample != nullptr ? SampleCallback
                                                               : InactiveCallback;

    for (const auto& name : getParameterNames (o))
        parameters.add ({ name, nativeOf<ParameterFunction> (getParameterFunction (name, o)) });

    // Told last, when the pointers, choices and parameters it may read are complete.
    if (auto* l = listener.get())
        l->initialised (*this);

    return juce::Result::ok();
}

void CallbackCollection::setLoopBudget (int numSamples) const noexcept
{
    if (runtimeErrors == nullptr)
        return;

    // Multiplied in 64 bits, as the product can pass the int range: 512 samples give 2,097,152
    // iterations, but 524,288 samples give 2,147,483,648, one more than an int holds, and are
    // clamped.
    const auto samples = (std::int64_t) juce::jmax (1, numSamples);
    const auto iterations = juce::jmin (samples * loopIterationsPerSample, (std::int64_t) std::numeric_limits<int>::max());
    runtimeErrors->setLoopBudget ((int) iterations);
}

void CallbackCollection::prepare (double sampleRate, int blockSize, int numChannels) const
{
    // The finite test also refuses NaN and infinity. A refused call leaves the loop budget as it
    // was.
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0) || blockSize <= 0 || numChannels <= 0)
        return;

    // Set first, because loops in the code's prepare and reset already draw on it.
    setLoopBudget (blockSize);

    if (prepareFunction != nullptr)
        prepareFunction (sampleRate, blockSize, numChannels);

    if (resetFunction != nullptr)
        resetFunction();

    // Told even when the class has neither a prepare nor a reset function.
    if (auto* l = listener.get())
        l->prepareCalled (sampleRate, blockSize, numChannels);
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

/*
 * Builds the language's built-in types and registers them with a namespace handler: two smoothed
 * values, the prepare specs, an event and the container chain. The struct types mirror native
 * records, so compiled code and native functions can work on the same memory. Many of their
 * functions carry both a native pointer and an inliner, which writes x86 instructions straight
 * onto the object's memory when a call is compiled. The chain has inliners alone. Registration
 * order matters, because the chain's description looks up the prepare specs by name.
 */
#include "engine/dsp_language/compiler/BuiltinTypes.h"
#include "engine/dsp_language/compiler/ContainerCalls.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/frontend/SmoothedValueTypes.h"
#include "engine/core/events/OrvaEvent.h"

#include <cstddef>

namespace tamo
{
namespace jit
{
namespace BuiltinTypes
{
namespace x86 = asmjit::x86;

// Named, not anonymous: the sources of a library are compiled in batches.
namespace BuiltinTypeParts
{
AsmInlineData* asmData (InlineData* d)
{
    // Null stands for two cases, no data at all and a high-level inlining without registers. The
    // inliners below turn both into a failed result, so the cast is reached just for assembly
    // data.
    return d != nullptr && ! d->isHighLevel() ? static_cast<AsmInlineData*> (d) : nullptr;
}

/** The member's memory in the object of the call. */
x86::Mem memberOf (const AsmInlineData& data, const StructType& type, const char* member, uint32_t size)
{
    // The offset comes from the type's layout at the time the call is compiled, by when the create
    // functions have finalised it. The size is set here because the same helper serves 4-byte and
    // 8-byte fields.
    auto m = FunctionCodeGenerator::getObjectMemory (data.object);
    m.addOffset ((int64_t) type.getMemberOffset (member));
    m.setSize (size);
    return m;
}

/** The call's first argument in a vector register. */
x86::Xmm floatArgument (AsmInlineData& data, bool isDouble)
{
    // Callers check first that there is an argument.
    const auto& a = data.arguments[0];

    // This is the argument's own register, not a copy, so callers must not write to it.
    if (! a.isMemoryLocation)
        return a.xmm();

    auto& cc = data.generator.getAssembler();
    auto r = isDouble ? cc.newXmmSd() : cc.newXmmSs();
    // The operand is copied before its size is set, which leaves the argument itself as it was.
    auto m = a.memory;
    m.setSize (isDouble ? 8 : 4);
    isDouble ? cc.movsd (r, m) : cc.movss (r, m);
    return r;
}

bool hasObject (const AsmInlineData& data)
{
    return data.object.isValid();
}

//==============================================================================
// The smoothed values' per-sample calls, in place on the record.

juce::Result inlineSet (InlineData* d, StructType* type, bool isDouble)
{
    // Writes code for a new target: a ramp when numSteps is not zero, else a jump. With value 0, x
    // 1, numSteps 4 and stepDivider 0.25, delta becomes 0.25 and stepsToDo 4. No result register
    // is needed, so the target is not checked.
    auto* data = asmData (d);

    if (data == nullptr || ! hasObject (*data) || data->arguments.empty())
        return juce::Result::fail ("Can't inline set");

    auto& cc = data->generator.getAssembler();
    const uint32_t size = isDouble ? 8 : 4;

    auto noSteps = cc.newLabel(), end = cc.newLabel();
    auto steps = cc.newInt32();
    auto x = floatArgument (*data, isDouble);
    auto v = isDouble ? cc.newXmmSd() : cc.newXmmSs();

    auto mov = [&] (const auto& dst, const auto& src) { isDouble ? cc.movsd (dst, src) : cc.movss (dst, src); };

    cc.setInlineComment ("Inlined sfloat::set");
    // Loaded once and used twice: for the test here and as the new stepsToDo in the ramp.
    cc.mov (steps, memberOf (*data, *type, "numSteps", 4));
    cc.test (steps, steps);
    cc.je (noSteps);

    // A ramp: delta = (x - value) * stepDivider over numSteps steps.
    mov (v, x);
    // The difference is worked out in v because x is still needed, unchanged, for targetValue
    // below.
    isDouble ? cc.subsd (v, memberOf (*data, *type, "value", size)) : cc.subss (v, memberOf (*data, *type, "value", size));
    isDouble ? cc.mulsd (v, memberOf (*data, *type, "stepDivider", size)) : cc.mulss (v, memberOf (*data, *type, "stepDivider", size));
    mov (memberOf (*data, *type, "delta", size), v);
    mov (memberOf (*data, *type, "targetValue", size), x);
    cc.mov (memberOf (*data, *type, "stepsToDo", 4), steps);
    cc.jmp (end);

    // No smoothing: the value jumps.
    cc.bind (noSteps);
    mov (memberOf (*data, *type, "value", size), x);
    // With no steps left, advance() does not add the delta that an earlier ramp may have left in
    // the record.
    cc.mov (memberOf (*data, *type, "stepsToDo", 4), 0);
    cc.bind (end);
    return juce::Result::ok();
}

juce::Result inlineGet (InlineData* d, StructType* type, bool isDouble)
{
    auto* data = asmData (d);

    // The value is loaded straight into the target, so a call without a result register can't be
    // inlined here.
    if (data == nullptr || ! hasObject (*data) || ! data->target.isValid())
        return juce::Result::fail ("Can't inline get");

    auto& cc = data->generator.getAssembler();
    cc.setInlineComment ("inline get()");
    const auto m = memberOf (*data, *type, "value", isDouble ? 8 : 4);
    isDouble ? cc.movsd (data->target.xmm(), m) : cc.movss (data->target.xmm(), m);
    return juce::Result::ok();
}

// Writes code that returns the current value and then moves the record one step on. With value 0,
// delta 0.25 and stepsToDo 2, the calls return 0, 0.25 and then 0.5 from there on.
juce::Result inlineAdvance (InlineData* d, StructType* type, bool isDouble)
{
    auto* data = asmData (d);

    if (data == nullptr || ! hasObject (*data) || ! data->target.isValid())
        return juce::Result::fail ("Can't inline advance");

    auto& cc = data->generator.getAssembler();
    const uint32_t size = isDouble ? 8 : 4;
    const auto r = data->target.xmm();
    auto skip = cc.newLabel();
    auto steps = cc.newInt32();

    auto mov = [&] (const auto& dst, const auto& src) { isDouble ? cc.movsd (dst, src) : cc.movss (dst, src); };

    // The result is the value before the step.
    cc.setInlineComment ("inline advance()");
    mov (r, memberOf (*data, *type, "value", size));
    cc.mov (steps, memberOf (*data, *type, "stepsToDo", 4));
    cc.cmp (steps, 0);
    // The compare is signed, so a count of zero or below leaves the record untouched.
    cc.jle (skip);

    auto v = isDouble ? cc.newXmmSd() : cc.newXmmSs();
    // The step is added in a second register, since r already holds the result and must keep the
    // old value.
    mov (v, r);
    isDouble ? cc.addsd (v, memberOf (*data, *type, "delta", size)) : cc.addss (v, memberOf (*data, *type, "delta", size));
    mov (memberOf (*data, *type, "value", size), v);
    cc.dec (steps);
    cc.mov (memberOf (*data, *type, "stepsToDo", 4), steps);
    cc.bind (skip);
    return juce::Result::ok();
}

// Describes SmoothedValue<T> to the language, for float and double alike. The member names given
// here are the ones the inliners look up by text, so a renamed member must be changed in both
// places.
template <typename T>
StructType::Ptr createSmoothedType (const QualifiedId& id)
{
    using S = SmoothedValue<T>;
    constexpr bool isDouble = std::is_same<T, double>::value;
    constexpr int type = isDouble ? Types::Double : Types::Float;

    StructType::Ptr st (new StructType (id));
    const S record {};

    // The default record supplies a base address and a member address for each name, which ties
    // the names to the fields that the native functions use.
    st->addExternalMember ("value", &record, &record.value);
    st->addExternalMember ("targetValue", &record, &record.targetValue);
    st->addExternalMember ("delta", &record, &record.delta);
    st->addExternalMember ("stepDivider", &record, &record.stepDivider);
    st->addExternalMember ("numSteps", &record, &record.numSteps);
    st->addExternalMember ("stepsToDo", &record, &record.stepsToDo);

    // The inliners capture a plain pointer. A counted one, held by functions that the type itself
    // stores, would form a cycle and keep the type alive for good. They must therefore not run
    // after the type is gone.
    auto* t = st.get();

    // reset and prepare get no inliner, just the native function.
    auto reset = FunctionDesc::createVoid ("reset", reinterpret_cast<void*> (&S::reset));
    st->addMemberFunction (reset);

    auto set = FunctionDesc::createVoid ("set", reinterpret_cast<void*> (&S::set));
    set.args.add (set.createParameterSymbol (0, type));
    set.inliner = new Inliner (set.id, [t] (InlineData* d) { return inlineSet (d, t, isDouble); }, {});
    st->addMemberFunction (set);

    auto advance = FunctionDesc::createVoid ("advance", reinterpret_cast<void*> (&S::advance));
    advance.returnType = TypeDesc (type);
    advance.inliner = new Inliner (advance.id, [t] (InlineData* d) { return inlineAdvance (d, t, isDouble); }, {});
    st->addMemberFunction (advance);

    auto get = FunctionDesc::createVoid ("get", reinterpret_cast<void*> (&S::get));
    get.returnType = TypeDesc (type);
    get.inliner = new Inliner (get.id, [t] (InlineData* d) { return inlineGet (d, t, isDouble); }, {});
    st->addMemberFunction (get);

    auto prepare = FunctionDesc::createVoid ("prepare", reinterpret_cast<void*> (&S::prepare));
    prepare.args.add (prepare.createParameterSymbol (0, Types::Double));
    prepare.args.add (prepare.createParameterSymbol (1, Types::Double));
    st->addMemberFunction (prepare);

    st->finaliseLayout();
    return st;
}

//==============================================================================
// The event's bytes.

juce::Result inlineEventGetter (InlineData* d, int offset)
{
    auto* data = asmData (d);

    if (data == nullptr || ! hasObject (*data) || ! data->target.isValid())
        return juce::Result::fail ("Can't inline the event getter");

    // The offset counts bytes from the start of the object, and the size of 1 keeps the
    // neighbouring fields out of the result.
    auto m = FunctionCodeGenerator::getObjectMemory (data->object);
    m.addOffset (offset);
    m.setSize (1);

    // Zero-extended: the byte is a number from 0 to 255, as the native getter gives.
    auto& cc = data->generator.getAssembler();
    cc.movzx (data->target.gp().r32(), m);
    return juce::Result::ok();
}

// Writes code that stores the low byte of an integer argument in the event. A value of 300 (0x12C)
// is stored as 44. With the note limit, 200 becomes 127, and so does -1, whose low byte is 255.
juce::Result inlineEventSetter (InlineData* d, int offset, bool limitToNoteNumber)
{
    auto* data = asmData (d);

    if (data == nullptr || ! hasObject (*data) || data->arguments.empty())
        return juce::Result::fail ("Can't inline the event setter");

    auto& cc = data->generator.getAssembler();
    auto m = FunctionCodeGenerator::getObjectMemory (data->object);
    m.addOffset (offset);
    m.setSize (1);

    const auto& a = data->arguments[0];
    auto low = cc.newInt32();

    if (a.isMemoryLocation)
    {
        // On x86 the low byte of an integer comes first in memory, so reading one byte here gives
        // the same number as the register case below.
        auto source = a.memory;
        source.setSize (1);
        cc.movzx (low, source);
    }
    else
    {
        cc.movzx (low, a.gp().r8());
    }

    if (limitToNoteNumber)
    {
        // A low byte of 128 or more is stored as 127, as the native setter does.
        auto top = cc.newInt32();
        // A conditional move takes no constant, hence the register for 127. The compare is
        // unsigned and low is zero-extended, so bytes from 128 to 255 are replaced and smaller
        // ones stay.
        cc.mov (top, 127);
        cc.cmp (low, 128);
        cc.cmovae (low, top);
    }

    cc.mov (m, low.r8());
    return juce::Result::ok();
}

// Adds one event function in one of two shapes: a setter takes an integer and returns nothing, a
// getter takes nothing and returns an integer.
void addEventFunction (StructType& st, const char* name, void* native, bool isSetter, Inliner::Func code)
{
    auto f = FunctionDesc::createVoid (name, native);

    if (isSetter)
        f.args.add (f.createParameterSymbol (0, Types::Integer));
    else
        f.returnType = TypeDesc (Types::Integer);

    f.inliner = new Inliner (f.id, code, {});
    st.addMemberFunction (f);
}

/** The native record of PrepareSpecs. */
struct PrepareSpecsRecord
{
    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 0;
};

// Compiled code reaches these fields by offset: the rate at 0, the block size at 8, the channels
// at 12, 16 bytes in all. A reordered or resized field stops the build here.
static_assert (offsetof (PrepareSpecsRecord, sampleRate) == 0 && offsetof (PrepareSpecsRecord, blockSize) == 8
                   && offsetof (PrepareSpecsRecord, numChannels) == 12 && sizeof (PrepareSpecsRecord) == 16,
               "PrepareSpecs layout");

// Describes a void function with no native pointer, so the caller has to supply an inliner. A null
// type gives a function without arguments; otherwise the single argument is passed by reference.
FunctionDesc makeReference (const char* name, const char* argumentName, ComplexType::Ptr type)
{
    auto f = FunctionDesc::createVoid (name, nullptr);

    if (type != nullptr)
    {
        TypeDesc argumentType (type);
        argumentType.setReference (true);
        f.addArgument (argumentName, argumentType);
    }

    return f;
}
} // namespace BuiltinTypeParts

using namespace BuiltinTypeParts;

//==============================================================================
StructType::Ptr createSmoothedFloatType (const QualifiedId& id)
{
    return createSmoothedType<float> (id);
}

StructType::Ptr createSmoothedDoubleType (const QualifiedId& id)
{
    return createSmoothedType<double> (id);
}

StructType::Ptr createPrepareSpecsType (const QualifiedId& id)
{
    StructType::Ptr st (new StructType (id));
    const PrepareSpecsRecord record;
    st->addExternalMember ("sampleRate", &record, &record.sampleRate);
    st->addExternalMember ("blockSize", &record, &record.blockSize);
    st->addExternalMember ("numChannels", &record, &record.numChannels);
    st->finaliseLayout();
    return st;
}

StructType::Ptr createEventType (const juce::Identifier& name)
{
    StructType::Ptr st (new StructType (QualifiedId (name)));

    // The record's four words, zero: each member's default is 0.
    const int words[4] = {};
    // These names cover the record word by word, whereas the functions below address single bytes
    // through the layout's offsets.
    st->addExternalMember ("dword1", words, &words[0]);
    st->addExternalMember ("dword2", words, &words[1]);
    st->addExternalMember ("dword3", words, &words[2]);
    st->addExternalMember ("dword4", words, &words[3]);

    using L = orva::OrvaEventLayout;

    // Both helpers capture by value, because the inliners they return run long after offset and
    // limit have gone out of scope.
    auto getter = [] (int offset) { return [offset] (InlineData* d) { return inlineEventGetter (d, offset); }; };
    auto setter = [] (int offset, bool limit) { return [offset, limit] (InlineData* d) { return inlineEventSetter (d, offset, limit); }; };

    addEventFunction (*st, "getNoteNumber", reinterpret_cast<void*> (&EventNatives::getNoteNumber), false, getter (L::number));
    addEventFunction (*st, "getVelocity", reinterpret_cast<void*> (&EventNatives::getVelocity), false, getter (L::value));
    addEventFunction (*st, "getChannel", reinterpret_cast<void*> (&EventNatives::getChannel), false, getter (L::channel));
    addEventFunction (*st, "setChannel", reinterpret_cast<void*> (&EventNatives::setChannel), true, setter (L::channel, false));
    addEventFunction (*st, "setVelocity", reinterpret_cast<void*> (&EventNatives::setVelocity), true, setter (L::value, false));
    // Of the three setters, this one alone limits its value; channel and velocity keep the whole
    // low byte, so 200 stays 200.
    addEventFunction (*st, "setNoteNumber", reinterpret_cast<void*> (&EventNatives::setNoteNumber), true, setter (L::number, true));

    st->finaliseLayout();
    return st;
}

VariadicSubType::Ptr createChainDescription (NamespaceHandler& handler)
{
    VariadicSubType::Ptr chain (new VariadicSubType());
    chain->variadicId = QualifiedId::fromString ("container::chain");

    // A frame is two floats, one sample for each of two channels, and processSingle takes it by
    // reference.
    auto frame = handler.addOrFindComplexType (new SpanType (TypeDesc (Types::Float), 2));
    auto specs = handler.getComplexType (QualifiedId (juce::Identifier ("PrepareSpecs")));

    // Calls on the chain are calls on each element, in order.
    static const juce::Identifier resetId ("reset"), processSingleId ("processSingle"), prepareId ("prepare"), getId ("get");

    auto reset = FunctionDesc::createVoid (resetId, nullptr);
    auto processSingle = makeReference ("processSingle", "frameData", frame);
    // The cast gives null when the specs are not registered or are not a struct, and prepare is
    // then described without an argument.
    auto prepare = makeReference ("prepare", "ps", dynamic_cast<StructType*> (specs.get()));
    reset.inliner = ContainerCalls::createInliner (resetId);
    processSingle.inliner = ContainerCalls::createInliner (processSingleId);
    prepare.inliner = ContainerCalls::createInliner (prepareId);
    chain->functions.add (reset);
    chain->functions.add (processSingle);
    chain->functions.add (prepare);

    // Its type is the sub-type it names: worked out per call.
    FunctionDesc get;
    get.id = QualifiedId (getId);
    get.returnType = TypeDesc (Types::Dynamic, false, true);
    get.inliner = Inliner::createHighLevelInliner (get.id, &ContainerCalls::inlineGet);
    // get has two hooks: this one answers which type a call returns, while the inliner above
    // handles the call itself.
    get.inliner->returnTypeInliner = &ContainerCalls::getReturnType;
    chain->functions.add (get);
    return chain;
}

// Fills a handler with the built-in types. The specs have to be added before the chain, whose
// prepare function takes them as its argument.
void registerAll (NamespaceHandler& handler)
{
    handler.addOrFindComplexType (createSmoothedFloatType (QualifiedId (juce::Identifier ("sfloat"))).get());
    handler.addOrFindComplexType (createSmoothedDoubleType (QualifiedId (juce::Identifier ("sdouble"))).get());
    handler.addOrFindComplexType (createPrepareSpecsType (QualifiedId (juce::Identifier ("PrepareSpecs"))).get());
    handler.addOrFindComplexType (createEventType ("OrvaEvent").get());

    const auto chainId = QualifiedId::fromString ("container::chain");

    // The chain is described and added just once for each handler, so a repeated call leaves the
    // existing entry in place.
    if (handler.getVariadicTypeForId (chainId) == nullptr)
        handler.addVariadicType (createChainDescription (handler));
}

} // namespace BuiltinTypes
} // namespace jit
} // namespace tamo

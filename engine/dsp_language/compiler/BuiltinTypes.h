#pragma once

#include "engine/dsp_language/frontend/NamespaceHandler.h"
#include "engine/dsp_language/frontend/StructType.h"

namespace tamo
{
namespace jit
{

/** The struct types every source may use without declaring them: the
    smoothed values sfloat and sdouble, the PrepareSpecs record of a prepare
    callback, the engine's event record OrvaEvent, and the variadic template
    container::chain.

    The records are native: their members sit at the offsets of the C++
    records, which compiled code and the native member functions address in
    place. The calls that run per sample (the smoothed values' set, get and
    advance, the event's getters and setters) have machine-code inliners that
    compute exactly what the native functions do.

    Made on the compiling thread; the types are shared by reference count.
*/
namespace BuiltinTypes
{
/** "value", "targetValue", "delta", "stepDivider", "numSteps", "stepsToDo";
    reset, set, advance, get and prepare. */
StructType::Ptr createSmoothedFloatType (const QualifiedId& id);
StructType::Ptr createSmoothedDoubleType (const QualifiedId& id);

/** "sampleRate" (double), "blockSize", "numChannels" (int): 16 bytes. */
StructType::Ptr createPrepareSpecsType (const QualifiedId& id);

/** The 16-byte event as four int members "dword1" to "dword4", with
    getNoteNumber, getVelocity, getChannel (each its byte, 0 to 255) and
    setChannel, setVelocity, setNoteNumber (the value's low byte; a note
    number with its top bit set becomes 127). */
StructType::Ptr createEventType (const juce::Identifier& name);

/** The description of container::chain: reset, processSingle, prepare and get. */
VariadicSubType::Ptr createChainDescription (NamespaceHandler& handler);

/** Registers the five types in this order; a type registered before (an
    equal one) is kept and reused. */
void registerAll (NamespaceHandler& handler);
} // namespace BuiltinTypes

} // namespace jit
} // namespace tamo

#pragma once

#include "engine/dsp_language/frontend/FunctionClass.h"

namespace tamo
{
namespace jit
{

class VariadicTypeBase;

/** The methods of a variadic container (container::chain) that have no body
    of their own: a call of prepare, processSingle or reset on the container
    calls the method of that name, with the same arguments, on every element
    in order, each at its byte offset inside the container.

    Two forms of one routine: the syntax-tree form rewrites the call into a
    block of element calls (each on a MemoryReference of its element), the
    assembly form emits the element calls where the call is compiled. An
    element with several functions of the name gets the one its arguments
    fit (resolved by the call in the tree form, here in the assembly form).

    Also the template method get<N>: its return type is a reference to the
    N-th element, and the call becomes a MemoryReference of it.
*/
namespace ContainerCalls
{
/** The container a call's object is, or null. */
VariadicTypeBase* getContainer (const TypeDesc& objectType);

/** Succeeds without a replacement when the object is not a container. */
juce::Result inlineOnSyntaxTree (InlineData* d, const juce::Identifier& method);
juce::Result inlineInAssembly (InlineData* d, const juce::Identifier& method);

/** One inliner with both forms for the method. */
Inliner::Ptr createInliner (const juce::Identifier& method);

/** get<N>: the return type (a ReturnTypeInlineData) and the replacement. */
juce::Result getReturnType (InlineData* d);
juce::Result inlineGet (InlineData* d);
} // namespace ContainerCalls

} // namespace jit
} // namespace tamo

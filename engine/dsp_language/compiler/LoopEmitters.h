#pragma once

#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

namespace tamo
{
namespace jit
{

/** The machine code of one range loop: the concrete emitters set up the
    first element's address and the element count for their kind of container
    and hand them to the generator's loop frame, which emits the iterations
    (see FunctionCodeGenerator::emitLoopFrame). Lives for the code of one
    loop statement. */
class LoopEmitterBase
{
public:
    /** target: the span's or dyn's address, or the block record's address. */
    LoopEmitterBase (const Symbol& iterator, const AssemblyRegister& target, Operations::Statement* body, bool loadIterator);
    virtual ~LoopEmitterBase() = default;

    virtual void emitLoop (FunctionCodeGenerator& generator, const Operations::Loop& loop) = 0;

    /** Where the step to the next element starts (continue), and behind the loop (break). */
    asmjit::Label continueLabel;
    asmjit::Label exitLabel;

    /** The body; the loop statement owns it. */
    Operations::Statement* loopBody;

    Symbol iterator;
    AssemblyRegister loopTarget;

    /** The iterator's built-in type: Pointer for an element of complex type. */
    int iteratorType;
    bool loadIterator;

    JUCE_DECLARE_NON_COPYABLE (LoopEmitterBase)
};

/** span<T, N>: N elements from the span's address, a stride apart. */
class SpanLoopEmitter : public LoopEmitterBase
{
public:
    using LoopEmitterBase::LoopEmitterBase;

    void emitLoop (FunctionCodeGenerator& generator, const Operations::Loop& loop) override;

    SpanType::Ptr spanType;
};

/** dyn<T>: the count at byte 4 and the data address at byte 8. */
class DynLoopEmitter : public LoopEmitterBase
{
public:
    using LoopEmitterBase::LoopEmitterBase;

    void emitLoop (FunctionCodeGenerator& generator, const Operations::Loop& loop) override;

    DynType::Ptr dynType;
};

/** block: the count in the low 28 bits of byte 4, the float data at byte 8. */
class BlockLoopEmitter : public LoopEmitterBase
{
public:
    using LoopEmitterBase::LoopEmitterBase;

    void emitLoop (FunctionCodeGenerator& generator, const Operations::Loop& loop) override;
};

} // namespace jit
} // namespace tamo

#pragma once

// What the sources of the function code generator share; not for other users.

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/CodeGenerator.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

namespace tamo
{
namespace jit
{
namespace CodeGen
{
using namespace Operations;

/** A block's element count is the low 28 bits of its size word. */
constexpr int blockCountMask = 0x0fffffff;

inline int builtInType (const Expression& e)
{
    return e.getTypeInfo().getEffectiveType();
}

inline bool isVoid (const TypeDesc& t)
{
    return ! t.isComplexType() && t.getType() == Types::Void;
}

inline bool usesGeneralRegister (int type)
{
    return type == Types::Integer || type == Types::Block || type == Types::Pointer;
}

inline WrapType* getWrapType (const TypeDesc& t)
{
    return dynamic_cast<WrapType*> (t.getTypePointer());
}

/** The node kinds the generator handles, told apart by their statement ids
    (pooled identifiers: a pointer compare each, unlike a cast). */
enum class Kind
{
    Other, Tree, Block, InlinedBody, Noop, Immediate, Cast, Reference, Negation, Binary, Compare, Not, Increment,
    Assignment, Return, Call, Dot, Subscript, Ternary, If, ControlFlow, Loop, Definition, Simd, Memory
};

inline Kind kindOf (const Statement& s)
{
    static const std::pair<juce::Identifier, Kind> kinds[] = {
        { "VariableReference", Kind::Reference }, { "Immediate", Kind::Immediate }, { "BinaryOp", Kind::Binary },
        { "Assignment", Kind::Assignment }, { "FunctionCall", Kind::Call }, { "Cast", Kind::Cast },
        { "Compare", Kind::Compare }, { "ReturnStatement", Kind::Return }, { "InlinedReturnValue", Kind::Return },
        { "StatementBlock", Kind::Block }, { "InlinedFunction", Kind::InlinedBody }, { "IfStatement", Kind::If },
        { "DotOperator", Kind::Dot }, { "Subscript", Kind::Subscript }, { "SyntaxTree", Kind::Tree },
        { "Negation", Kind::Negation }, { "LogicalNot", Kind::Not }, { "Increment", Kind::Increment },
        { "TernaryOp", Kind::Ternary }, { "Noop", Kind::Noop }, { "ControlFlowStatement", Kind::ControlFlow },
        { "Loop", Kind::Loop }, { "ComplexTypeDefinition", Kind::Definition }, { "CastedSimd", Kind::Simd },
        { "MemoryReference", Kind::Memory },
    };

    const auto id = s.getStatementId();

    for (const auto& k : kinds)
        if (k.first == id)
            return k.second;

    return Kind::Other;
}

template <typename T>
T& as (Statement& s) { return static_cast<T&> (s); }

/** The distance between two elements of that type in an array: its size
    rounded up to its alignment, as a span lays them out. */
inline uint64_t getElementStride (const TypeDesc& element)
{
    auto* type = element.getTypePointer();

    if (type == nullptr)
        return TypeHelpers::getNativeSize (element.getType());

    const auto size = type->getByteSize();
    const auto alignment = juce::jmax<uint64_t> (1, element.getAlignment());
    const auto remainder = size % alignment;
    return remainder == 0 ? size : size + (alignment - remainder);
}

/** A span of four floats, held as a value in a vector register. */
inline bool isSimd (const TypeDesc& t)
{
    return t.isSimdType();
}

} // namespace CodeGen
} // namespace jit
} // namespace tamo

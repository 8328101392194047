#pragma once

#include "engine/dsp_language/compiler/ExpressionNodes.h"
#include "engine/dsp_language/compiler/Scopes.h"

#include <asmjit/x86.h>

namespace tamo
{
namespace jit
{

/** A value in a machine register: a variable's own register, or a temporary
    that the node holding it may overwrite. */
struct AssemblyRegister
{
    int type = Types::Void;
    asmjit::x86::Reg reg;
    bool isTemporary = false;

    bool isValid() const noexcept { return type != Types::Void && reg.isValid(); }
    bool isSameRegister (const AssemblyRegister& other) const noexcept { return reg.id() == other.reg.id(); }
    asmjit::x86::Gp gp() const { return reg.as<asmjit::x86::Gp>(); }
    asmjit::x86::Xmm xmm() const { return reg.as<asmjit::x86::Xmm>(); }
};

/** Virtual registers by type (int, float, double). A released temporary is
    handed out again before a new register is made. */
class RegisterPool
{
public:
    explicit RegisterPool (asmjit::x86::Compiler& c) : cc (c) {}

    /** A register the caller may overwrite; fails for a type without one. */
    AssemblyRegister getTemporary (int type);

    /** A register of its own for a variable; never handed out again. */
    AssemblyRegister getVariableRegister (int type);

    /** Gives a temporary back; variable registers are kept. */
    void release (const AssemblyRegister& r);

    int getNumCreated() const noexcept { return numCreated; }

    static bool hasRegisterType (int type) noexcept
    {
        return type == Types::Integer || type == Types::Float || type == Types::Double;
    }

private:
    asmjit::x86::Reg create (int type);

    asmjit::x86::Compiler& cc;
    std::vector<AssemblyRegister> freeTemporaries;
    int numCreated = 0;
};

/** A temporary taken from the pool for one emit step and given back when the
    step ends, also by an exception. Holds no register for a type without one. */
struct TemporaryRegister
{
    TemporaryRegister (RegisterPool& p, int type) : pool (p), reg (p.getTemporary (type)) {}
    ~TemporaryRegister() { pool.release (reg); }

    RegisterPool& pool;
    const AssemblyRegister reg;

    JUCE_DECLARE_NON_COPYABLE (TemporaryRegister)
};

/** Turns one parsed function body into machine code: first fits the types of
    its nodes (inserting casts, raising the located type errors), then emits
    the nodes in order. Integer division and remainder never fault: a zero
    divisor gives 0, the lowest int divided by -1 stays the lowest int (its
    remainder is 0). Comparisons follow IEEE (a NaN makes only != true);
    logic operators take any non-zero as true and give 0 or 1. */
class FunctionCodeGenerator
{
public:
    FunctionCodeGenerator (asmjit::x86::Compiler& cc, BaseCompiler* compiler, RootClassData* classData,
                           const TypeDesc& returnType);

    void addParameter (const Symbol& s, const AssemblyRegister& r);

    /** Type check, then code of every statement of the body. */
    void compileBody (Operations::Statement* body);

    RegisterPool& getRegisterPool() noexcept { return pool; }

    /** True when every path through the statement ends in a return. */
    static bool alwaysReturns (Operations::Statement* s);

private:
    using Expr = Operations::Expression;

    void checkTypes (Operations::Statement* s);
    void checkNode (Operations::Statement* s);

    void emitStatement (Operations::Statement* s);
    AssemblyRegister emitExpression (Expr* e);

    AssemblyRegister emitConstant (const TypedValue& v, int type, const Operations::Statement& where);
    AssemblyRegister emitReference (Operations::VariableReference& ref);
    AssemblyRegister emitCast (Operations::Cast& c);
    AssemblyRegister emitNegation (Operations::Negation& n);
    AssemblyRegister emitBinary (Operations::BinaryOp& b);
    AssemblyRegister emitLogic (Operations::BinaryOp& b);
    AssemblyRegister emitCompare (Operations::Compare& c);
    AssemblyRegister emitLogicalNot (Operations::LogicalNot& n);
    AssemblyRegister emitTernary (Operations::TernaryOp& t);
    AssemblyRegister emitAssignment (Operations::Assignment& a);
    AssemblyRegister emitIncrement (Operations::Increment& inc);

    /** dst = dst op src in place; dst must be writable. */
    void emitOperation (JitTokens::TokenType op, const AssemblyRegister& dst, const AssemblyRegister& src,
                        const Operations::Statement& where);
    void emitIntegerDivision (bool remainder, const AssemblyRegister& dst, const AssemblyRegister& src);
    void emitFloatingRemainder (const AssemblyRegister& dst, const AssemblyRegister& src, const Operations::Statement& where);

    void copy (const AssemblyRegister& dst, const AssemblyRegister& src);
    AssemblyRegister makeTemporary (const AssemblyRegister& v, const char* comment = nullptr);
    void release (const AssemblyRegister& r) { pool.release (r); }

    /** The register of a parameter or local, or null. */
    const AssemblyRegister* findLocal (const QualifiedId& id) const;

    /** The address of a class variable in the class data; fails when it has none. */
    void* getClassVariableAddress (const Operations::VariableReference& ref) const;
    void load (const AssemblyRegister& dst, void* address);
    void store (void* address, const AssemblyRegister& src);

    asmjit::x86::Compiler& cc;
    BaseCompiler* compiler;
    RootClassData* classData;
    TypeDesc returnType;
    RegisterPool pool;

    struct Local
    {
        QualifiedId id;
        AssemblyRegister reg;
    };

    std::vector<Local> locals;
    Operations::Statement* currentStatement = nullptr;
};

} // namespace jit
} // namespace tamo

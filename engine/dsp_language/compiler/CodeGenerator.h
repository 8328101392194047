#pragma once

#include "engine/dsp_language/compiler/ExpressionNodes.h"
#include "engine/dsp_language/compiler/Scopes.h"

#include <asmjit/x86.h>

#include <functional>
#include <vector>

namespace tamo
{
namespace jit
{

/** A value during code generation: in a machine register (a variable's own
    register, or a temporary that the node holding it may overwrite), or a
    memory location (a class variable, a struct member, a span or block
    element, what a reference parameter refers to).

    Types: float, double and int are values; a block is the address of its
    16-byte record; a pointer is the address of an object of complexType.
    A memory location of a pointer type is the object's own memory. A
    float4 (a span of four floats) in arithmetic is a value: its four floats
    in a vector register (isSimdValue).
*/
struct AssemblyRegister
{
    int type = Types::Void;
    asmjit::x86::Reg reg;
    bool isTemporary = false;

    /** The value lives at memory; reg holds nothing. */
    bool isMemoryLocation = false;
    asmjit::x86::Mem memory;

    /** The object's type for a pointer. */
    ComplexType::Ptr complexType;

    /** The four floats of a float4 in reg (a vector register). */
    bool isSimdValue = false;

    bool isValid() const noexcept { return type != Types::Void && (isMemoryLocation || reg.isValid()); }
    bool isSameRegister (const AssemblyRegister& other) const noexcept
    {
        return ! isMemoryLocation && ! other.isMemoryLocation && reg.id() == other.reg.id();
    }
    asmjit::x86::Gp gp() const { return reg.as<asmjit::x86::Gp>(); }
    asmjit::x86::Xmm xmm() const { return reg.as<asmjit::x86::Xmm>(); }

    /** A location of the type at the memory operand. */
    static AssemblyRegister makeMemoryLocation (int type, const asmjit::x86::Mem& m, ComplexType::Ptr objectType = nullptr);
};

/** Virtual registers by type (int, float, double; block and pointer as
    addresses). A released temporary is handed out again before a new
    register is made. */
class RegisterPool
{
public:
    explicit RegisterPool (asmjit::x86::Compiler& c) : cc (c) {}

    /** A register the caller may overwrite; fails for a type without one. */
    AssemblyRegister getTemporary (int type);

    /** A register of its own for a variable; never handed out again. */
    AssemblyRegister getVariableRegister (int type);

    /** Gives a temporary back; variable registers and locations are kept. */
    void release (const AssemblyRegister& r);

    int getNumCreated() const noexcept { return numCreated; }

    static bool hasRegisterType (int type) noexcept
    {
        return type == Types::Integer || type == Types::Float || type == Types::Double
            || type == Types::Block || type == Types::Pointer;
    }

    /** A type that arithmetic works on: int, float, double. */
    static bool isArithmeticType (int type) noexcept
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

class FunctionCodeGenerator;
class LoopEmitterBase;
class WrapType;

namespace Operations
{
class ComplexTypeDefinition;
} // namespace Operations

/** A comment of the listing, written only when the listing is: the node it
    belongs to and the call or the function it names. */
struct PendingComment
{
    asmjit::BaseNode* node = nullptr;
    Operations::Statement::Ptr statement;
};

/** What an assembly inliner receives: it emits the call's code through the
    generator, leaving the result in target (created for the call's type;
    invalid for void). object is the address of a member call's object. */
struct AsmInlineData : public InlineData
{
    AsmInlineData (FunctionCodeGenerator& g) : generator (g) {}

    bool isHighLevel() const override { return false; }

    FunctionCodeGenerator& generator;
    AssemblyRegister target;
    AssemblyRegister object;
    std::vector<AssemblyRegister> arguments;
};

/** What the calls of a function body need of the class being compiled: its
    functions, and each callee compiled before its caller. */
struct CallResolver
{
    virtual ~CallResolver() = default;

    /** Every function of the class with exactly this id, in source order. */
    virtual void addRootCandidates (const QualifiedId& id, juce::Array<const FunctionDesc*>& candidates) = 0;

    /** The callee, checked now when it was not; a call that would reach its
        own caller again throws at the call. */
    virtual const FunctionDesc& prepareRootCall (const FunctionDesc& callee, const Operations::Statement& call) = 0;

    /** Where the callee's code starts in the class's code. */
    virtual asmjit::Label getRootLabel (const FunctionDesc& callee, const Operations::Statement& call) = 0;

    /** The callee's checked body, or null. */
    virtual Operations::Statement* getRootBody (const FunctionDesc& callee) = 0;

    /** The struct whose member function the class function is; null for
        another function (also one that isn't the class's). */
    virtual StructType* getOwnerStruct (const FunctionDesc& f) = 0;

    /** Whether the function is one of the class's (a member function too). */
    virtual bool isClassFunction (const FunctionDesc& f) = 0;
};

/** Turns one parsed function body into machine code: first fits the types of
    its nodes (inserting casts, resolving calls and members, inlining, raising
    the located type errors), then emits the nodes in order.

    Mixed arithmetic and comparisons take the floating type of either side
    (double over float, unless the double side is a constant). Integer
    division and remainder never fault: a zero divisor gives 0, the lowest
    int divided by -1 stays the lowest int (its remainder is 0). Comparisons
    follow IEEE (a NaN makes only != true); logic operators take any non-zero
    as true and give 0 or 1.

    No index reaches memory outside its object: constant span indexes are
    checked here, wrapped ones are limited at run time, and a block index
    outside the block's count (the low 28 bits of its size word) reads 0 and
    writes nothing. Range loops walk exactly their container's elements (an
    empty one runs no iteration) and end when the call's loop budget is
    spent. Every such run-time fault is recorded in the class's
    RuntimeErrorRecord. Native calls go to noexcept functions only.

    Objects (structs, spans, dyns, wraps) live in the class data or in stack
    slots of the function; a float4 in arithmetic is a vector value, and
    object memory is moved unaligned (it is aligned to 4 bytes only).
*/
class FunctionCodeGenerator
{
public:
    /** The most bytes of stack objects (locals, by-value copies, reference slots) one function may use. */
    static constexpr size_t maxStackBytes = 256 * 1024;

    /** Only leaf functions (their bodies make no calls) of up to this many
        nodes are inlined, and inlining stops where a function's tree would
        grow past maxInlinedNodes; the other calls stay calls. */
    static constexpr int maxInlinedBodyNodes = 64;
    static constexpr int maxInlinedNodes = 1024;

    FunctionCodeGenerator (asmjit::x86::Compiler& cc, BaseCompiler* compiler, RootClassData* classData,
                           const TypeDesc& returnType);

    /** A parameter: a register, or a memory location for a reference. */
    void addParameter (const Symbol& s, const AssemblyRegister& r);

    void setCallResolver (CallResolver* r) noexcept { resolver = r; }
    void setGlobalScope (GlobalScope* s) noexcept { globalScope = s; }
    void setRuntimeErrors (RuntimeErrorRecord* r) noexcept { runtimeErrors = r; }

    /** With inlining, calls of class functions are replaced by their bodies
        and functions with assembly inliners are expanded. */
    void setInlining (bool shouldInline) noexcept { inlining = shouldInline; }

    /** Fits the types of the body (inserting casts, resolving calls,
        inlining); the body is then ready for emitBody. */
    void checkBody (Operations::Statement* body);

    /** The code of every statement of a checked body, into the current function. */
    void emitBody (Operations::Statement* body);

    /** Both steps. */
    void compileBody (Operations::Statement* body)
    {
        checkBody (body);
        emitBody (body);
    }

    /** Where the comments of the calls wait for the listing. */
    void setCommentStore (std::vector<PendingComment>* store) noexcept { comments = store != nullptr ? store : &ownComments; }

    RegisterPool& getRegisterPool() noexcept { return pool; }
    asmjit::x86::Compiler& getAssembler() noexcept { return cc; }

    /** True when every path through the statement ends in a return. */
    static bool alwaysReturns (Operations::Statement* s);

    /** A class variable of number type (or a wrap, as its int) held in a
        register while a loop runs. */
    struct LoopMember
    {
        QualifiedId id;
        void* address = nullptr;
        int type = Types::Void;
        bool written = false;
        AssemblyRegister reg;

        /** A span whose elements the body indexes: its address, never stored. */
        bool isAddress = false;
        ComplexType::Ptr complexType;
    };

    /** The class variables a loop body can hold in registers: those it names,
        when it has no call, loop or access by address that could reach them
        otherwise (an element of a class span, named by the span, can't: the
        span's address is held too); a wrap only where it is read as an int
        or assigned; none when two names share an address. */
    std::vector<LoopMember> findLoopMembers (Operations::Statement* body) const;

    /** The most values one loop computes before it starts. */
    static constexpr size_t maxLoopInvariants = 8;

    /** The values of the body (casts, negations, arithmetic) computed only from
        constants and number variables in registers that the body never
        writes (class variables it holds, locals, parameters, the iterators of
        loops around it), each the largest such expression, skipping those an
        enclosing loop computes already. */
    std::vector<Operations::Expression*> findLoopInvariants (Operations::Statement* body, const std::vector<LoopMember>& members,
                                                             const QualifiedId& iterator) const;

    /** The labels a break and a continue of the innermost loop jump to, and
        what a break or a return first does (stores the current element and
        the class variables the loop holds). */
    struct LoopLabels
    {
        asmjit::Label exit;
        asmjit::Label next;
        std::function<void()> storeIterator;
        size_t inlinedDepth = 0;
    };

    void pushLoop (const LoopLabels& l) { loops.push_back (l); }
    void popLoop() { loops.pop_back(); }

    /** Emits the value of an expression into a register. */
    AssemblyRegister emitExpression (Operations::Expression* e);

    /** A stack slot for the function; fails past maxStackBytes. */
    asmjit::x86::Mem allocateStack (uint64_t size, uint64_t alignment, const Operations::Statement& where);

    void release (const AssemblyRegister& r) { pool.release (r); }

    /** A member function's object: its struct and the register with its address. */
    void setObject (StructType* type, const AssemblyRegister& objectPointer);

    RuntimeErrorRecord* getRuntimeErrors() const noexcept { return runtimeErrors; }

    /** The memory of an object: its location, or [its address register]. */
    static asmjit::x86::Mem getObjectMemory (const AssemblyRegister& object);

    /** Writes the object's bytes from the list, built now (immediate stores,
        repeated chunks in a loop); a list the type refuses is an error there. */
    void emitComplexTypeAssignment (const AssemblyRegister& target, ComplexType& type, InitialiserList::Ptr list,
                                    const Operations::Statement& where);

    /** Copies the object's bytes from the source (an address or a location)
        to the target's memory: up to eight moves of the widest chunk, else a loop. */
    void emitComplexTypeCopy (const AssemblyRegister& target, const AssemblyRegister& source, ComplexType& type,
                              const Operations::Statement& where);

    /** A call of the function on the object (its address) with argument
        registers, for an inliner that spreads one call over several: a class
        function by its label, else its machine-code inliner or its native
        pointer. The result goes to target (invalid for void). */
    juce::Result emitFunctionCall (const FunctionDesc& f, const AssemblyRegister& object,
                                   const std::vector<AssemblyRegister>& arguments, const AssemblyRegister& target);

    /** Records the named locals and the line in the global scope's breakpoint handler. */
    void emitBreakpoint (int line);

    /** The loop around the body that a loop emitter has set up: count
        elements (both registers are the frame's to change) from element on,
        step bytes apart; each iteration takes one of the budget; an empty
        object (when it may be one) never runs the body. */
    void emitLoopFrame (LoopEmitterBase& emitter, const Operations::Loop& loop, const asmjit::x86::Gp& element,
                        const asmjit::x86::Gp& count, uint32_t step, bool mayBeEmpty, bool isBlock);

    /** The function class of a complex type with the machine-code inliners of
        its operators (wrap and dyn assignment, wrap read, size). */
    static FunctionClass::Ptr getTypeFunctions (ComplexType& type);

    /** Whether an object of the type holds a dyn (a list can't make one). */
    static bool holdsDyn (const ComplexType* type);

private:
    using Expr = Operations::Expression;

    /** A place to read or write. A block element comes with a guard: the
        code emitted so far jumps to skip when the index is outside the
        block; finishAccess closes it. */
    struct Target
    {
        AssemblyRegister location;
        asmjit::Label skip;
        bool guarded = false;
    };

    void checkTypes (Operations::Statement* s);
    void checkNode (Operations::Statement* s);
    void checkBinaryOp (Operations::BinaryOp& b);
    void checkCompare (Operations::Compare& c);
    void checkAssignment (Operations::Assignment& a);
    void checkCall (Operations::FunctionCall& call);

    /** Replaces a method call on a variadic container by its element calls
        (with inlining) or a get<N> by its element; false for other calls. */
    bool inlineContainerCall (Operations::FunctionCall& call, const FunctionDesc& f);
    void checkDotOperator (Operations::DotOperator& d);
    void checkSubscript (Operations::Subscript& s);
    void checkReturn (Operations::ReturnStatement& r);
    void checkLoop (Operations::Loop& loop);
    void checkDefinition (Operations::ComplexTypeDefinition& d);
    void checkSimdView (Operations::CastedSimd& c);

    /** Fits the owner's child at the index to a complex target of that type
        (an assignment's value or a definition's initial value). */
    void checkComplexValue (Expr& owner, int childIndex, const TypeDesc& target, JitTokens::TokenType op);

    /** Replaces "x.toSimd()" by the float4 view of x; false for other calls. */
    bool replaceBySimdView (Operations::FunctionCall& call);

    /** Whether a node refers to the symbol's variable. */
    static bool refersTo (Operations::Statement* s, const QualifiedId& id);

    /** The common type of two operands: the floating one of either side. */
    static TypeDesc promote (Expr& left, Expr& right);

    void emitStatement (Operations::Statement* s);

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
    AssemblyRegister emitElementOrMember (Expr& e);
    AssemblyRegister emitCall (Operations::FunctionCall& call);
    AssemblyRegister emitInlinedBlock (Operations::StatementBlock& block);
    void emitReturn (Operations::ReturnStatement& r);
    void emitLoop (Operations::Loop& loop);
    void emitDefinition (Operations::ComplexTypeDefinition& d);

    /** target op= value for an object target (a location of its memory);
        targetExpression is null for a new local object. */
    void emitComplexAssignment (const AssemblyRegister& target, const TypeDesc& targetType, Expr& value,
                                JitTokens::TokenType op, const Operations::Statement& where, Expr* targetExpression);

    /** Where the object an expression names lives: an object of this
        function's stack, the class data, or memory the function was given
        (a parameter's, an iterator's, the member function's object). */
    struct ObjectRoot
    {
        enum Kind
        {
            Stack,
            Class,
            Outside
        };

        Kind kind;
        QualifiedId id;
    };

    ObjectRoot getObjectRoot (Expr& e) const;

    /** A dyn may view a stack object only while both live: it is refused
        where the dyn (or an object holding one) could outlive the function. */
    void checkViewLifetime (Expr& value, Expr* targetExpression, const TypeDesc& targetType, const Operations::Statement& where) const;

    /** The int a wrap object holds, through its type's cast inliner. */
    AssemblyRegister emitWrapRead (WrapType& type, const AssemblyRegister& object, const Operations::Statement& where);

    /** A float4 value, or a float broadcast into four lanes. */
    AssemblyRegister emitSimdValue (Expr& e);
    AssemblyRegister loadSimd (const AssemblyRegister& r);
    AssemblyRegister emitSimdBinary (Operations::BinaryOp& b);
    void emitSimdOperation (JitTokens::TokenType op, const AssemblyRegister& dst, const AssemblyRegister& src,
                            const Operations::Statement& where);

    /** The budget of a call that starts here; its end before each return. */
    void emitBudgetEntry();
    void emitBudgetExit();

    /** Writes back the iterators of the loops a jump out of them leaves. */
    void storeLoopIterators (size_t fromInlinedDepth);

    /** A member of the object of a member function, named by the reference. */
    bool findObjectMember (const Operations::VariableReference& ref, AssemblyRegister& location) const;

    /** Where an lvalue lives: a local's register, or memory. */
    Target emitLocation (Expr& e);

    /** The address of an object (a complex-typed expression) in a register. */
    AssemblyRegister emitObjectAddress (Expr& e);

    /** An int index: an int expression, or the value a wrap object holds. */
    AssemblyRegister emitIndex (Expr& index);

    /** After the access code of a guarded target: outside the block the
        result (when valid) becomes 0. */
    void finishAccess (Target& t, const AssemblyRegister& result);

    /** Records an index outside its object in the run-time error record. */
    void emitOutOfBounds (const AssemblyRegister& index, const Operations::Statement& where);

    AssemblyRegister load (const AssemblyRegister& location);
    void store (const AssemblyRegister& location, const AssemblyRegister& value);

    /** dst = dst op src in place; dst must be writable. */
    void emitOperation (JitTokens::TokenType op, const AssemblyRegister& dst, const AssemblyRegister& src,
                        const Operations::Statement& where);
    void emitIntegerDivision (bool remainder, const AssemblyRegister& dst, const AssemblyRegister& src);

    /** dst = dst op constant without loading it; false for what needs a register. */
    bool emitOperationWithConstant (JitTokens::TokenType op, const AssemblyRegister& dst, const TypedValue& value);
    void emitFloatingRemainder (const AssemblyRegister& dst, const AssemblyRegister& src, const Operations::Statement& where);

    void copy (const AssemblyRegister& dst, const AssemblyRegister& src);
    AssemblyRegister makeTemporary (const AssemblyRegister& v, const char* comment = nullptr);

    /** The register or location of a parameter or local, innermost first; or null. */
    const AssemblyRegister* findLocal (const QualifiedId& id) const;

    /** The address of a class variable in the class data; fails when it has none. */
    void* getClassVariableAddress (const Operations::VariableReference& ref) const;
    asmjit::x86::Gp loadAddress (const void* address);

    asmjit::x86::Compiler& cc;
    BaseCompiler* compiler;
    RootClassData* classData;
    TypeDesc returnType;
    RegisterPool pool;
    CallResolver* resolver = nullptr;
    GlobalScope* globalScope = nullptr;
    RuntimeErrorRecord* runtimeErrors = nullptr;
    bool inlining = false;
    bool usesBudget = false;
    uint64_t stackBytes = 0;
    int numNodes = 0;

    StructType* objectType = nullptr;
    AssemblyRegister objectPointer;

    struct Local
    {
        QualifiedId id;
        AssemblyRegister reg;
    };

    /** An inlined function body being emitted: its result and its end. */
    struct InlinedBody
    {
        Operations::StatementBlock* block;
        AssemblyRegister result;
        asmjit::Label end;
    };

    std::vector<Local> locals;
    std::vector<size_t> frames;
    std::vector<InlinedBody> inlinedBodies;
    std::vector<LoopLabels> loops;

    /** Values the loops being emitted computed before they started: an
        expression of their bodies and the register holding its value. */
    struct HoistedValue
    {
        Operations::Expression* expression;
        AssemblyRegister value;
    };

    std::vector<HoistedValue> hoisted;

    /** Rarely taken paths of the innermost loop's body (an index out of
        range), emitted after the loop so that its body runs straight. */
    std::vector<std::function<void()>>* loopColdCode = nullptr;

    std::vector<PendingComment> ownComments;
    std::vector<PendingComment>* comments = &ownComments;
    Operations::Statement* currentStatement = nullptr;
};

} // namespace jit
} // namespace tamo

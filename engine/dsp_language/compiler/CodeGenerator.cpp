/*
 * Turns the parsed body of one function into x86 code through asmjit, in two passes over the same
 * tree. The first, checkBody(), works from the leaves up: it fits types, resolves names and calls,
 * and rewrites the tree, inserting casts and replacing small calls by copies of their bodies. The
 * second, emitBody(), walks the result and relies on what the checks established, so it must come
 * after them. Values travel as AssemblyRegister: temporaries come from the pool and go back with
 * release(), while a variable keeps its register as long as it is in scope. Places in memory
 * travel as a Target, whose guarded accesses must be closed with finishAccess().
 */
#include "engine/dsp_language/compiler/CodeGeneratorInternals.h"
#include "engine/dsp_language/compiler/ContainerCalls.h"

#include <cmath>
#include <limits>

namespace tamo
{
namespace jit
{
using namespace Operations;
using namespace CodeGen;
namespace Tok = JitTokens;
namespace x86 = asmjit::x86;

//==============================================================================
AssemblyRegister AssemblyRegister::makeMemoryLocation (int type, const asmjit::x86::Mem& m, ComplexType::Ptr objectType)
{
    AssemblyRegister r;
    r.type = type;
    r.isMemoryLocation = true;
    r.memory = m;
    r.complexType = objectType;

    // A memory operand carries its access size itself, which matters where no general register
    // tells it. Blocks and objects keep the size the operand came with, since their address is
    // taken or they are copied in parts.
    if (type == Types::Integer || type == Types::Float)
        r.memory.setSize (4);
    else if (type == Types::Double)
        r.memory.setSize (8);

    return r;
}

//==============================================================================
asmjit::x86::Reg RegisterPool::create (int type)
{
    ++numCreated;

    // These are virtual registers: asmjit assigns the machine's registers, or spills them, when
    // the code is finalised. Whatever is not an int, a double or an address becomes a float
    // register, so callers test hasRegisterType() first.
    if (type == Types::Integer)
        return cc.newInt32();

    if (type == Types::Double)
        return cc.newXmmSd();

    if (type == Types::Block || type == Types::Pointer)
        return cc.newIntPtr();

    return cc.newXmmSs();
}

// Hands out a released register of the same type before creating a new one, which keeps the number
// of virtual registers low. The contents are whatever the last user left, so the caller must write
// it before reading it. A type without a register gives an invalid result, which callers test with
// isValid().
AssemblyRegister RegisterPool::getTemporary (int type)
{
    for (auto it = freeTemporaries.begin(); it != freeTemporaries.end(); ++it)
    {
        if (it->type == type)
        {
            auto r = *it;
            freeTemporaries.erase (it);
            return r;
        }
    }

    if (! hasRegisterType (type))
        return {};

    AssemblyRegister r;
    r.type = type;
    r.reg = create (type);
    r.isTemporary = true;
    return r;
}

// A register for a local variable. It is not marked as temporary, so release() ignores it and an
// expression that merely read the variable can't give its register away.
AssemblyRegister RegisterPool::getVariableRegister (int type)
{
    if (! hasRegisterType (type))
        return {};

    AssemblyRegister r;
    r.type = type;
    r.reg = create (type);
    return r;
}

// Callers may release any value without asking where it came from: invalid values, variables and
// memory locations are ignored. After the release the register can be handed out at once, so the
// value must not be read any more.
void RegisterPool::release (const AssemblyRegister& r)
{
    if (! r.isValid() || ! r.isTemporary || r.isMemoryLocation)
        return;

    // A second release of the same register is ignored. Were it listed twice, two later users
    // would get one register and overwrite each other's value.
    for (const auto& f : freeTemporaries)
        if (f.isSameRegister (r))
            return;

    auto kept = r;
    // The type object is let go, so that a free register doesn't keep it alive or pass it to the
    // next user.
    kept.complexType = nullptr;
    freeTemporaries.push_back (kept);
}

//==============================================================================
namespace
{
double remainderOfDoubles (double a, double b) noexcept { return std::fmod (a, b); }
float remainderOfFloats (float a, float b) noexcept { return std::fmod (a, b); }

// True just for a constant int 0, which is what a division can be refused for while compiling. A
// floating zero is not meant: dividing by it is defined and gives infinity or NaN.
bool isIntegerZero (Expression& e)
{
    if (! e.isConstExpr())
        return false;

    const auto v = e.getConstExprValue();
    return v.getType() == Types::Integer && v.toInt() == 0;
}

// How a value crosses a call: objects, references and blocks as an address, numbers by value. Both
// the signature of a call and the registers set as its arguments depend on this, so the two must
// stay in step.
asmjit::TypeId getArgumentType (const TypeDesc& t)
{
    if (t.isComplexType() || t.isReference())
        return asmjit::TypeId::kUIntPtr;

    switch (t.getType())
    {
        case Types::Float:   return asmjit::TypeId::kFloat32;
        case Types::Double:  return asmjit::TypeId::kFloat64;
        case Types::Integer: return asmjit::TypeId::kInt32;
        case Types::Block:
        case Types::Pointer: return asmjit::TypeId::kUIntPtr;
        default:             return asmjit::TypeId::kVoid;
    }
}

/** Whether the node is the member name of a dot operator. */
bool isMemberName (const Statement& s)
{
    auto* p = s.getParent();
    return p != nullptr && kindOf (*p) == Kind::Dot && p->getChildStatement (1).get() == &s;
}

// The visitor returns false to go on, so the whole tree is counted, including the node it starts
// from.
int countNodes (Statement* s)
{
    int n = 0;
    s->forEachRecursive ([&n] (Statement::Ptr) { ++n; return false; });
    return n;
}

/** The size of an inlined body, or -1 when it calls (or holds the inlined body
    of) another function: only leaves are inlined, so that copies never nest. */
int leafSize (Statement* inlinedBody)
{
    // Returning true ends the walk at the first call that is found. The starting node may itself
    // be an inlined body, so it is left out of that test.
    int n = 0;
    const bool calls = inlinedBody->forEachRecursive ([&] (Statement::Ptr s) {
        ++n;
        const auto kind = kindOf (*s);
        return kind == Kind::Call || (kind == Kind::InlinedBody && s.get() != inlinedBody);
    });

    return calls ? -1 : n;
}

/** A call of stop (a function of that name, or Console's) first records the
    variables for the breakpoint handler. */
bool isBreakpointCall (const FunctionDesc& f)
{
    // Matches "stop" without a path and "Console::stop", but not a "stop" in another namespace or
    // struct. Such a call has to remain a call, because emitCall() saves the variables just before
    // it.
    static const juce::Identifier stop ("stop"), console ("Console");
    const auto& path = f.id.getPath();
    return f.id.getIdentifier() == stop && (path.isEmpty() || (path.size() == 1 && path.getFirst() == console));
}

/** An object expression that names memory without a side effect or a
    computed index: a variable, its members, constant elements of spans. */
bool isPlainObject (const Statement& e)
{
    // Inlining copies the object into each member access, so evaluating it several times must be
    // the same as evaluating it once. For example a.b[2] qualifies, while a.b[i] doesn't, even if
    // i never changes.
    if (dynamic_cast<const VariableReference*> (&e) != nullptr)
        return true;

    if (auto* d = dynamic_cast<const DotOperator*> (&e))
        return isPlainObject (*d->getDotParent());

    if (auto* s = dynamic_cast<const Subscript*> (&e))
        return s->getSubExpr (1)->isConstExpr() && isPlainObject (*s->getSubExpr (0));

    if (auto* m = dynamic_cast<const MemoryReference*> (&e))
        return isPlainObject (*m->getSubExpr (0));

    return false;
}

/** A call whose arguments the inlined body can take as plain locals. */
bool canInlineOnSyntaxTree (const FunctionDesc& f)
{
    // Besides the inliner itself, each parameter has to fit in one register and be passed by
    // value. An object or reference parameter would need the caller's memory, which a plain local
    // can't stand for.
    if (f.inliner == nullptr || ! f.inliner->highLevelInliner || ! f.templateParameters.isEmpty())
        return false;

    for (const auto& a : f.args)
        if (a.typeInfo.isComplexType() || a.typeInfo.isReference() || ! RegisterPool::hasRegisterType (a.typeInfo.getType()))
            return false;

    return true;
}
} // namespace

FunctionCodeGenerator::FunctionCodeGenerator (asmjit::x86::Compiler& c, BaseCompiler* bc, RootClassData* data,
                                              const TypeDesc& r)
    : cc (c), compiler (bc), classData (data), returnType (r), pool (c)
{
}

// Parameters are added before the body is emitted, outside of any frame, so the end of a block
// inside the body doesn't remove them.
void FunctionCodeGenerator::addParameter (const Symbol& s, const AssemblyRegister& r)
{
    locals.push_back ({ s.id, r });
}

void FunctionCodeGenerator::checkBody (Statement* body)
{
    // Counted before the checks, because inlining during them adds to this number and stops at a
    // limit.
    numNodes = countNodes (body);
    checkTypes (body);
}

// Emits the body and its end. It expects a tree that checkBody() has been through: casts are in
// place, calls are resolved and constants are folded where the checks ask for it.
void FunctionCodeGenerator::emitBody (Statement* body)
{
    // Just a body with a loop needs the budget, and just when there is a record to report to.
    // Inlined bodies are already part of the tree here, so their loops count too.
    usesBudget = runtimeErrors != nullptr
                 && body->forEachRecursive ([] (Statement::Ptr st) { return kindOf (*st) == Kind::Loop; });

    if (usesBudget)
        emitBudgetEntry();

    emitStatement (body);

    // A void function may run off its end, so a return is added even if the last statement was
    // one. For other types the end must be unreachable, which is tested on the tree and not on the
    // code.
    if (isVoid (returnType))
    {
        emitBudgetExit();
        cc.ret();
    }
    else if (! alwaysReturns (body))
        body->throwError ("Not all paths return a value");
}

// Whether control can't get past this statement. Loops count as passable, since their body may run
// zero times, and so does an if without an else. "if (x) return 1; else return 2;" passes, "if (x)
// return 1;" alone doesn't.
bool FunctionCodeGenerator::alwaysReturns (Statement* s)
{
    if (dynamic_cast<ReturnStatement*> (s) != nullptr)
        return true;

    if (auto* i = dynamic_cast<IfStatement*> (s))
    {
        auto t = i->getTrueBranch(), f = i->getFalseBranch();
        return t != nullptr && f != nullptr && alwaysReturns (t.get()) && alwaysReturns (f.get());
    }

    // A return in an inlined body ends that body and not the function around it, so it proves
    // nothing for the caller.
    if (auto* b = dynamic_cast<StatementBlock*> (s); b != nullptr && b->isInlinedFunction)
        return false;

    // One child that always returns is enough: the statements after it can't be reached, and those
    // before it don't matter.
    if (dynamic_cast<StatementBlock*> (s) != nullptr || dynamic_cast<SyntaxTree*> (s) != nullptr)
        for (int i = 0; i < s->getNumChildStatements(); ++i)
            if (alwaysReturns (s->getChildStatement (i).get()))
                return true;

    return false;
}

asmjit::x86::Mem FunctionCodeGenerator::allocateStack (uint64_t size, uint64_t alignment, const Statement& where)
{
    // The start is rounded up to the alignment. With 20 bytes in use, an object of 24 bytes
    // aligned to 16 starts at (20 + 15) / 16 * 16 = 32 and leaves 56 in use. The alignment is held
    // between 1 and 64, which also keeps a zero out of the division.
    const auto a = juce::jlimit<uint64_t> (1, 64, alignment);
    const auto start = (stackBytes + a - 1) / a * a;

    // The size is tested alone first, so that a huge one can't overflow the sum and appear small.
    // The total never shrinks: slots of blocks that have ended still count towards the limit.
    if (size > maxStackBytes || start + size > maxStackBytes)
        where.throwError ("Stack objects exceed the limit of " + juce::String ((int) (maxStackBytes >> 10)) + " KiB");

    stackBytes = start + size;
    // An empty object still gets one byte, so that it has an address of its own.
    return cc.newStack ((uint32_t) juce::jmax<uint64_t> (size, 1), (uint32_t) a);
}

//==============================================================================
void FunctionCodeGenerator::checkTypes (Statement* s)
{
    // The check may replace this node in its parent, for instance when a call is inlined. The
    // reference keeps the node alive until the check has returned.
    Statement::Ptr keepAlive (s);
    s->currentCompiler = compiler;

    // The iterator's type is known from the container: before the body.
    if (kindOf (*s) == Kind::Loop)
    {
        checkLoop (as<Loop> (*s));
        return;
    }

    // Children come first, because the check of a node reads their final types. A child that
    // replaces itself has its replacement checked on the spot, so going on with the next index
    // misses nothing.
    for (int i = 0; i < s->getNumChildStatements(); ++i)
        if (auto c = s->getChildStatement (i))
            checkTypes (c.get());

    checkNode (s);
}

// The common type of two operands. When neither is an object and one isn't a number, the left type
// is returned as it is, and the caller then reports it as unusable. Constness is passed on because
// it has a part in the choice.
TypeDesc FunctionCodeGenerator::promote (Expr& left, Expr& right)
{
    const auto lt = left.getTypeInfo(), rt = right.getTypeInfo();

    if (! lt.isComplexType() && ! rt.isComplexType()
        && (! RegisterPool::isArithmeticType (lt.getType()) || ! RegisterPool::isArithmeticType (rt.getType())))
        return lt;

    return Expression::promoteTypes (lt, left.isConstExpr(), rt, right.isConstExpr());
}

void FunctionCodeGenerator::checkNode (Statement* s)
{
    const TypeDesc intType (Types::Integer);

    switch (kindOf (*s))
    {
        case Kind::Tree:
        case Kind::Block:
        case Kind::InlinedBody:
        case Kind::Noop:
        case Kind::Immediate:
        case Kind::Cast:
            return;

        case Kind::Reference:
        {
            // A static constant of a function body or a namespace becomes its value.
            auto& ref = as<VariableReference> (*s);

            // The name after a dot is left alone: it belongs to the object, and a constant
            // elsewhere with an equal name must not take its place. The dot operator resolves it
            // afterwards.
            if (! ref.isConstExpr() && ! isMemberName (ref)
                && compiler->namespaceHandler.getSymbolType (ref.id.id) == NamespaceHandler::SymbolType::Constant)
            {
                // From here on the reference answers isConstExpr(), so the checks of its parents
                // can use the value, and emission loads it as a constant without looking for a
                // variable.
                ref.id.constExprValue = compiler->namespaceHandler.getConstantValue (ref.id.id);
            }

            return;
        }

        case Kind::Negation:
        {
            auto& n = as<Negation> (*s);

            // Refuses objects and blocks, so that emitNegation() has just two cases: an int, and a
            // floating value whose sign bit is flipped.
            if (! RegisterPool::isArithmeticType (builtInType (*n.getSubExpr (0))))
                n.throwError ("Can't negate " + n.getSubExpr (0)->getTypeInfo().toString());

            return;
        }

        case Kind::Binary:      return checkBinaryOp (as<BinaryOp> (*s));
        case Kind::Compare:     return checkCompare (as<Compare> (*s));
        case Kind::Assignment:  return checkAssignment (as<Assignment> (*s));
        case Kind::Return:      return checkReturn (as<ReturnStatement> (*s));
        case Kind::Call:        return checkCall (as<FunctionCall> (*s));
        case Kind::Dot:         return checkDotOperator (as<DotOperator> (*s));
        case Kind::Subscript:   return checkSubscript (as<Subscript> (*s));
        case Kind::Definition:  return checkDefinition (as<ComplexTypeDefinition> (*s));
        case Kind::Simd:        return checkSimdView (as<CastedSimd> (*s));

        case Kind::Memory:
            if (as<MemoryReference> (*s).getSubExpr (0)->getTypeInfo().getEffectiveType() != Types::Pointer)
                s->throwError ("Can't address a part of a non-object");

            return;

        case Kind::Not:
        {
            // Unlike && and ||, whose operands are converted to int, "!" wants an operand that is
            // an int already.
            auto operand = as<LogicalNot> (*s).getSubExpr (0);

            if (operand->getTypeInfo().isComplexType() || operand->getTypeInfo().getType() != Types::Integer)
                s->throwError ("Wrong type for logic operation");

            return;
        }

        case Kind::Increment:
        {
            auto& inc = as<Increment> (*s);
            auto operand = inc.getSubExpr (0);
            const auto operandKind = kindOf (*operand);

            // The result of an increment isn't a place that could be written again, so "++i++" is
            // refused with a message of its own.
            if (operandKind == Kind::Increment)
                inc.throwError ("Can't combine incrementors");

            if (inc.getType() != Types::Integer)
                inc.throwError ("Can't increment non integer variables.");

            if (operandKind == Kind::Reference && as<VariableReference> (*operand).id.typeInfo.isConst())
                inc.throwError ("Can't change constant variable");

            // Just these three kinds name a place that emitIncrement() can write back to.
            if (operandKind != Kind::Reference && operandKind != Kind::Dot && operandKind != Kind::Subscript)
                inc.throwError ("Can't increment " + operand->getStatementId().toString());

            return;
        }

        case Kind::Ternary:
        {
            auto& t = as<TernaryOp> (*s);
            t.coerceChild (0, intType);
            // The type is reset before it is worked out, so that a node which is checked a second
            // time, as part of an inlined copy, doesn't start from its earlier result.
            t.type = TypeDesc (Types::Dynamic);
            t.type = t.unifyChildTypes (1, TypeDesc (Types::Dynamic));

            if (t.type.isComplexType())
                t.throwError ("Can't generate code for a ternary of " + t.type.toString());

            return;
        }

        case Kind::If:
        {
            auto condition = s->getChildStatement (0);
            auto* e = condition != nullptr ? condition->asExpression() : nullptr;

            // No conversion takes place here: "if (x)" with a float x is an error, and the source
            // has to compare explicitly.
            if (e == nullptr || e->getTypeInfo().isComplexType() || e->getType() != Types::Integer)
                s->throwError ("Condition must be boolean expression");

            return;
        }

        case Kind::ControlFlow:
        {
            auto& cf = as<ControlFlowStatement> (*s);

            // Any loop further up will do, however many blocks or ifs lie between. At emission the
            // innermost one is used.
            for (auto* p = cf.getParent(); p != nullptr; p = p->getParent())
                if (kindOf (*p) == Kind::Loop)
                    return;

            cf.throwError (juce::String ("a ") + (cf.isBreak ? "break" : "continue") + " may only be used within a loop or switch");
        }

        case Kind::Loop:
            // Loops don't get here from checkTypes(), which hands them to checkLoop() and returns,
            // since their body can't be checked before the iterator has a type.
            return;

        case Kind::Other:
            break;
    }

    s->throwError ("Can't generate code for " + s->getStatementId().toString() + " yet");
}

void FunctionCodeGenerator::checkBinaryOp (BinaryOp& b)
{
    // Both operands become int, so emitLogic() can test each with one instruction, and the result
    // is an int too.
    if (b.isLogicOp())
    {
        b.coerceChild (0, TypeDesc (Types::Integer));
        b.coerceChild (1, TypeDesc (Types::Integer));
        return;
    }

    const auto leftType = b.getSubExpr (0)->getTypeInfo();

    // float4 op float4, or float4 op a number for each lane.
    if (isSimd (leftType))
    {
        // Just the four lane-wise operations exist for these types. A right operand that isn't a
        // vector is converted to float, the type of one lane.
        if (b.op != Tok::plus && b.op != Tok::minus && b.op != Tok::times && b.op != Tok::divide)
            b.throwError ("Can't use " + juce::String (b.op) + " with " + leftType.toString());

        if (! isSimd (b.getSubExpr (1)->getTypeInfo()))
            b.coerceChild (1, TypeDesc (Types::Float));

        return;
    }

    const auto t = promote (*b.getSubExpr (0), *b.getSubExpr (1));

    // Both sides get the same type before the test, so that emission can pick the instruction from
    // the left register alone.
    b.coerceChild (0, t);
    b.coerceChild (1, t);

    if (t.isComplexType() || ! RegisterPool::isArithmeticType (t.getType()))
        b.throwError ("Can't use " + t.toString() + " in an arithmetic operation");

    // Catches just a divisor that is known now. One that turns out to be zero at run time gives 0,
    // see emitIntegerDivision().
    if (t.getType() == Types::Integer && (b.op == Tok::divide || b.op == Tok::modulo) && isIntegerZero (*b.getSubExpr (1)))
        b.throwError ("Division by zero");
}

void FunctionCodeGenerator::checkCompare (Compare& c)
{
    auto left = c.getSubExpr (0), right = c.getSubExpr (1);
    const auto lt = builtInType (*left), rt = builtInType (*right);

    if (! RegisterPool::isArithmeticType (lt) || ! RegisterPool::isArithmeticType (rt))
        c.throwError ("Can't compare " + left->getTypeInfo().toString() + " with " + right->getTypeInfo().toString());

    // Equal types need neither a conversion nor the warning. For the rest, one operand is
    // converted, so that emitCompare() can rely on its left type for both.
    if (lt == rt)
        return;

    const auto target = promote (*left, *right).getType();
    c.logMessage (compiler, BaseCompiler::WarningMessage, "Implicit cast to int for comparison");

    for (int i = 0; i < 2; ++i)
    {
        auto operand = c.getSubExpr (i);

        if (builtInType (*operand) == target)
            continue;

        // A constant operand is converted now and replaced by its value, which saves an
        // instruction each time the comparison runs.
        if (auto folded = ConstExprEvaluator::evalCast (operand, target))
        {
            c.replaceChildAt (i, folded.get());
            continue;
        }

        // The cast first takes the operand's place and then receives the operand as its child. The
        // local pointer holds the operand in between, when it has no parent.
        auto* cast = new Cast (c.location, nullptr, TypeDesc (target));
        Statement::Ptr castPtr (cast);
        cast->setComment ("Implicit cast");
        c.replaceChildAt (i, castPtr);
        cast->addStatement (operand.get());
    }
}

void FunctionCodeGenerator::checkAssignment (Assignment& a)
{
    auto target = a.getSubExpr (1);

    // Child 0 is the value and child 1 the target. The first assignment is the definition itself,
    // which is why it alone may write a const variable or a constant.
    if (auto* ref = dynamic_cast<VariableReference*> (target.get()))
    {
        if (ref->id.typeInfo.isConst() && ! a.isFirstAssignment)
            a.throwError ("Can't change constant variable");

        if (ref->isConstExpr() && ! a.isFirstAssignment)
            a.throwError ("Can't assign to a constant");

        if (ref->id.typeInfo.isReference() && ! ref->id.typeInfo.isComplexType() && a.isFirstAssignment)
            a.throwError ("Can't define a local reference yet");
    }
    else if (auto* d = dynamic_cast<DotOperator*> (target.get()))
    {
        // Constness of the object covers its members: if "s" is const, "s.x = 1" is refused
        // whatever the type of x says.
        if (d->getDotParent()->getTypeInfo().isConst())
            a.throwError ("Can't modify const object");
    }
    else if (auto* sub = dynamic_cast<Subscript*> (target.get()))
    {
        // The element is marked as written, which a reader of the node can't tell from the
        // subscript itself.
        sub->isWriteAccess = true;
    }
    else
    {
        a.throwError ("Can't assign to " + target->getStatementId().toString());
    }

    const auto targetType = target->getTypeInfo();

    // Objects have rules of their own for lists, copies and operators. The conversions below are
    // meant for single values.
    if (targetType.isComplexType())
    {
        checkComplexValue (a, 0, targetType, a.assignmentType);
        return;
    }

    // A block refers to its caller's samples: it may live in a local for the
    // call, never in data that outlives it.
    if (targetType.getType() == Types::Block && kindOf (*target) != Kind::Reference)
        a.throwError ("Can't store a block outside a function");

    // An int target of a compound operation with a floating value: the
    // operation runs in the floating type, then the result is converted.
    const auto valueType = a.getSubExpr (0)->getTypeInfo();

    // Take an int x of 10 and "x *= 0.5f". Converting the value to int first would multiply by 0.
    // Rewritten as x = (int) (x * 0.5f), the product is 5.0 and x becomes 5.
    if (a.assignmentType != Tok::assign_ && targetType.getType() == Types::Integer && ! valueType.isComplexType()
        && TypeHelpers::isFloatingPoint (valueType.getType()))
    {
        // The target is now both read and written, and a node can have just one parent, so the
        // read side is a clone. The clone hasn't been through the checks yet and gets its own.
        Expression::Ptr current (dynamic_cast<Expression*> (target->clone (a.location).get()));
        Expression::Ptr value (a.getSubExpr (0));
        checkTypes (current.get());

        Expression::Ptr operation (new BinaryOp (a.location, nullptr, nullptr, a.assignmentType));
        // The operation takes the value's place in the assignment before the value is added to it.
        // The local pointers keep both operands alive while they are moved.
        a.replaceChildAt (0, operation.get());
        operation->addStatement (current.get());
        operation->addStatement (value.get());
        operation->currentCompiler = compiler;
        // Converts the int clone to the common type. After that the assignment is a plain one, so
        // a second check of this node doesn't rewrite it again.
        checkBinaryOp (*dynamic_cast<BinaryOp*> (operation.get()));
        a.assignmentType = Tok::assign_;
    }

    // The value is converted to the target's plain type, without const or reference, since what is
    // written is just the number.
    a.coerceChild (0, TypeDesc (targetType.getType()));

    if (targetType.getType() == Types::Integer && (a.assignmentType == Tok::divide || a.assignmentType == Tok::modulo)
        && isIntegerZero (*a.getSubExpr (0)))
        a.throwError ("Division by zero");
}

void FunctionCodeGenerator::checkReturn (ReturnStatement& r)
{
    // Inside an inlined body the nearest scope is the copied block, so the value is fitted to the
    // callee's return type and not to that of the function around it.
    auto* scope = ScopeStatementBase::findReturnScope (&r);
    const auto type = scope != nullptr ? scope->getReturnType() : returnType;
    const bool returnsVoid = isVoid (type);

    if (returnsVoid && ! r.isVoid())
        r.throwError ("Can't return a value from a void function.");

    if (! returnsVoid && r.isVoid())
        r.throwError ("function must return a value");

    if (! returnsVoid)
        r.coerceChild (0, type);
}

// Resolves a call in three steps: it collects candidates, picks the first whose parameters accept
// the arguments, and then either replaces the call by an inlined copy or stores the chosen
// description for emitCall(). By then the arguments have been checked, so their types are final.
// The callType set here decides later whether the call goes to a label or to an address.
void FunctionCodeGenerator::checkCall (FunctionCall& call)
{
    if (replaceBySimdView (call))
        return;

    juce::Array<TypeDesc> argumentTypes;

    for (int i = 0; i < call.getNumArguments(); ++i)
        argumentTypes.add (call.argumentAt (i)->getTypeInfo());

    auto signatureText = [&] {
        FunctionDesc d;
        d.id = call.functionId;
        d.returnType = call.returnType;

        for (const auto& t : argumentTypes)
            d.args.add (Symbol ({}, t));

        return d.getSignature();
    };

    // Class functions are looked at where they are; the others are copies.
    juce::Array<FunctionDesc> copies;
    juce::Array<const FunctionDesc*> candidates;
    call.callType = FunctionCall::Unresolved;

    if (auto object = call.objectExpression)
    {
        const auto objectType = object->getTypeInfo();

        if (objectType.getEffectiveType() != Types::Pointer)
            call.throwError ("Can't call non-object");

        if (auto* type = objectType.getTypePointer())
        {
            auto fc = getTypeFunctions (*type);

            if (fc != nullptr)
            {
                auto id = call.functionId;

                // A name without a path is completed with the class name of the object's type,
                // which is how its functions are registered.
                if (id.getPath().isEmpty())
                    id = fc->getClassName().getChildId (id.getIdentifier());

                fc->addMatchingFunctions (copies, id);
                call.functionClass = fc;
                call.callType = FunctionCall::MemberFunction;
            }
        }
    }
    else
    {
        // Functions of the source come before those of the global scope: as soon as the source has
        // one with the name, the global ones aren't looked at, even if none of the source's
        // accepts the arguments.
        if (resolver != nullptr)
            resolver->addRootCandidates (call.functionId, candidates);

        if (! candidates.isEmpty())
        {
            call.callType = FunctionCall::RootFunction;
        }
        else if (globalScope != nullptr && globalScope->hasFunction (call.functionId))
        {
            globalScope->addMatchingFunctions (copies, call.functionId);
            call.callType = FunctionCall::ApiFunction;
        }
    }

    // Pointers into the copies are taken after the array is complete, since adding to it could
    // move its elements.
    for (const auto& c : copies)
        candidates.add (&c);

    if (candidates.isEmpty())
        call.throwError ("Can't resolve function call " + signatureText());

    const FunctionDesc* winner = nullptr;

    for (auto* c : candidates)
    {
        if (c->matchesArgumentTypes (argumentTypes))
        {
            // The first match wins, without any ranking. Among overloads that accept the same
            // arguments, the order of the candidates decides.
            winner = c;
            break;
        }
    }

    if (winner == nullptr)
        call.throwError ("Wrong argument types for function call");

    // Has to come before the call type is changed below: when it succeeds, this node has already
    // been replaced in the tree and must not be touched any more.
    if (call.callType == FunctionCall::MemberFunction && inlineContainerCall (call, *winner))
        return;

    // A member function of one of the class's structs is called by its label,
    // with the object (or, from its struct's functions, their own object).
    if (resolver != nullptr && call.callType == FunctionCall::MemberFunction && resolver->isClassFunction (*winner))
        call.callType = FunctionCall::RootFunction;

    if (call.callType == FunctionCall::RootFunction && call.objectExpression == nullptr)
    {
        // A struct's function may call another one of the same struct without naming an object,
        // and then passes on its own. From a free function, or from another struct, there would be
        // no object to pass.
        if (auto* owner = resolver->getOwnerStruct (*winner))
        {
            if (owner != objectType)
                call.throwError ("Can't call " + winner->id.toString() + " without an object");

            call.passesOwnObject = true;
        }
    }

    for (int i = 0; i < winner->args.size(); ++i)
    {
        const auto& p = winner->args.getReference (i).typeInfo;
        auto argument = call.argumentAt (i);

        if (p.isComplexType())
        {
            // Objects are passed by address, so the argument has to name memory: a variable, a
            // member, an element or a SIMD view of one. A computed value has no address to give.
            if (dynamic_cast<VariableReference*> (argument.get()) == nullptr && dynamic_cast<DotOperator*> (argument.get()) == nullptr
                && dynamic_cast<Subscript*> (argument.get()) == nullptr && dynamic_cast<CastedSimd*> (argument.get()) == nullptr)
                argument->throwError ("Can't pass " + p.toString() + " from this expression");

            continue;
        }

        // Blocks and objects are passed as addresses in any case, so the rule for references below
        // concerns plain numbers.
        if (! p.isReference() || p.getType() == Types::Block || p.getType() == Types::Pointer)
            continue;

        auto* ref = dynamic_cast<VariableReference*> (argument.get());

        // The callee writes through the reference, so there must be a variable to write to.
        // emitCall() relies on this and uses the variable without testing it again.
        if (ref == nullptr || ref->isConstExpr() || ref->getTypeInfo().isComplexType())
            call.throwError ("Can't use rvalues for reference parameters");
    }

    if (winner->returnType.isComplexType())
        call.throwError ("Can't call a function returning " + winner->returnType.toString() + " yet");

    if (call.callType == FunctionCall::RootFunction)
    {
        // The callee is checked before this call goes on, so a copy of its body already holds its
        // casts and resolved calls, and its return type is final.
        const auto& f = resolver->prepareRootCall (*winner, call);

        // An object is copied into every member access of the inlined body:
        // only one that names its memory without computing anything is.
        const bool objectCanBeCopied = call.objectExpression == nullptr || isPlainObject (*call.objectExpression);
        auto* calleeBody = inlining && objectCanBeCopied && ! isBreakpointCall (f) && canInlineOnSyntaxTree (f) ? resolver->getRootBody (f) : nullptr;
        const auto calleeSize = calleeBody != nullptr ? leafSize (calleeBody) : -1;

        // Three limits apply: the callee must be a leaf (its size would be -1 otherwise), small,
        // and the function it goes into must stay under its own limit. Without the last one, many
        // calls of a small function could grow the caller without bound.
        if (calleeSize >= 0 && calleeSize <= maxInlinedBodyNodes && numNodes + calleeSize <= maxInlinedNodes)
        {
            SyntaxTreeInlineData data;
            // Replacing the call takes it out of its parent, while the error reports below still
            // use it.
            Statement::Ptr keepAlive (&call);
            data.call = &call;

            const auto r = f.inlineFunction (&data);

            if (r.failed())
                call.throwError (r.getErrorMessage());

            if (data.replacement == nullptr)
                call.throwError ("Can't inline " + f.id.toString());

            // Null means that the parent didn't take the replacement. Going on would leave the
            // original call in the tree, unresolved.
            if (call.replaceInParent (data.replacement) == nullptr)
                call.throwError ("Can't inline " + f.id.toString());

            // The arguments moved into the copy: only the body's nodes are new.
            numNodes += calleeSize;
            // The copy is a new subtree in this function and is checked here. The loop over the
            // parent's children goes on behind it and wouldn't come back.
            checkTypes (data.replacement.get());
            return;
        }

        call.function = f;
    }
    else
    {
        call.function = *winner;
    }

    // Set last, as the checks of the enclosing expressions come later and read the type of the
    // call from it.
    call.returnType = call.function.returnType;
}

// Replaces a call on a container by the statements its inliner builds. False means that the call
// stays and is compiled in the ordinary way. True means that the node has left the tree.
bool FunctionCodeGenerator::inlineContainerCall (FunctionCall& call, const FunctionDesc& f)
{
    if (call.objectExpression == nullptr || ContainerCalls::getContainer (call.objectExpression->getTypeInfo()) == nullptr
        || f.inliner == nullptr || ! f.inliner->highLevelInliner)
        return false;

    // A function with a return type inliner depends on its template arguments, and is therefore
    // expanded here even when inlining is switched off.
    const bool isTemplate = static_cast<bool> (f.inliner->returnTypeInliner);

    // The element calls are emitted where the call is compiled without "Inlining".
    if (! isTemplate && ! inlining)
        return false;

    if (isTemplate)
    {
        // The inliner works on a copy, since the description belongs to the container's functions
        // and serves other calls with other template arguments.
        auto resolved = f;
        ReturnTypeInlineData typeRequest (resolved);
        typeRequest.templateParameters = call.templateArguments;
        typeRequest.objectType = call.objectExpression->getTypeInfo();

        if (const auto r = f.inliner->returnTypeInliner (&typeRequest); r.failed())
            call.throwError (r.getErrorMessage());
    }

    SyntaxTreeInlineData data;
    Statement::Ptr keepAlive (&call);
    data.call = &call;
    data.templateParameters = call.templateArguments;

    if (const auto r = f.inliner->highLevelInliner (&data); r.failed())
        call.throwError (r.getErrorMessage());

    if (data.replacement == nullptr)
        return false;

    if (call.replaceInParent (data.replacement) == nullptr)
        call.throwError ("Can't inline " + f.id.toString());

    // The whole replacement is added to the count, unlike in checkCall(), where just the callee's
    // size is.
    numNodes += countNodes (data.replacement.get());
    checkTypes (data.replacement.get());
    return true;
}

void FunctionCodeGenerator::checkDotOperator (DotOperator& d)
{
    auto object = d.getDotParent();
    auto* member = dynamic_cast<VariableReference*> (d.getDotChild().get());

    // A constant of a library of the global scope ("Math.PI") is its value.
    if (auto* library = dynamic_cast<VariableReference*> (object.get());
        library != nullptr && member != nullptr && compiler->namespaceHandler.isStaticFunctionClass (library->id.id))
    {
        const auto constantId = library->id.id.getChildId (member->id.id.getIdentifier());
        auto* fc = globalScope != nullptr ? globalScope->getGlobalFunctionClass (library->id.id) : nullptr;

        // A library has no variables, so a name that isn't one of its constants is an error here,
        // and the search doesn't go on elsewhere.
        if (fc == nullptr || ! fc->hasConstant (constantId))
            d.throwError (member->id.id.getIdentifier().toString() + " is not a member of " + library->id.id.toString());

        // The dot operator leaves the tree in the next line while its location is still being
        // read.
        Statement::Ptr keepAlive (&d);
        d.replaceInParent (new Immediate (d.location, fc->getConstantValue (constantId)));
        return;
    }

    const auto objectType = object->getTypeInfo();

    if (objectType.getEffectiveType() != Types::Pointer)
        object->throwError ("expression must have class type");

    if (member == nullptr)
        d.throwError ("Can't access this member");

    const auto name = member->id.id.getIdentifier();
    auto* st = objectType.getStructType();

    if (st == nullptr)
        d.throwError (name.toString() + " is not a member of " + objectType.toString());

    // Members are looked up before the struct's constants, so a member hides a constant of the
    // same name.
    if (st->hasMember (name))
    {
        // The bare name becomes the struct's qualified one with the member's type. Emission takes
        // the offset from this name, and enclosing checks see the right type.
        member->id = Symbol (st->getId().getChildId (name), st->getMemberTypeInfo (name));

        if (objectType.isConst())
            member->id.typeInfo.setConst (true);

        return;
    }

    const auto constantId = st->getId().getChildId (name);
    auto& handler = compiler->namespaceHandler;

    if (handler.getSymbolType (constantId) == NamespaceHandler::SymbolType::Constant)
    {
        Statement::Ptr keepAlive (&d);
        d.replaceInParent (new Immediate (d.location, handler.getConstantValue (constantId)));
        return;
    }

    d.throwError (name.toString() + " is not a member of " + st->toString());
}

void FunctionCodeGenerator::checkSubscript (Subscript& s)
{
    auto parentExpression = s.getSubExpr (0);
    auto index = s.getSubExpr (1);
    const auto parentType = parentExpression->getTypeInfo();
    const auto indexType = index->getTypeInfo();

    // An object may be an index just if it is a wrap type, which emitIndex() can turn into an int.
    // Other index types must be int already.
    if (indexType.isComplexType() ? getWrapType (indexType) == nullptr : indexType.getType() != Types::Integer)
        s.throwError ("index must be an integer value");

    if (auto* span = parentType.getSpanType())
    {
        s.elementType = span->getElementType();
        const auto size = (uint32_t) span->getNumElements();

        // Offsets in an x86 memory operand are signed 32-bit values. A span of 536870912 floats
        // takes 2147483648 bytes, one more than fits, and is refused.
        if (span->getByteSize() > (uint64_t) std::numeric_limits<int32_t>::max())
            s.throwError ("Can't index " + parentType.toString() + ": it is too large");

        if (index->isConstExpr())
        {
            // The unsigned comparison covers both ends: -1 becomes 4294967295 and is out of bounds
            // like an index that is too high.
            if ((uint32_t) index->getConstExprValue().toInt() >= size)
                s.throwError ("constant index out of bounds");
        }
        else if (auto* wrap = getWrapType (indexType))
        {
            // The highest index a wrap gives is its limit minus 1. For a span of 8, a limit of 8
            // passes (7 is in range) and 9 fails. A limit of 0 turns into the highest unsigned
            // value and fails too.
            if ((uint32_t) (wrap->getLimit() - 1) >= size)
                s.throwError ("wrap limit exceeds span size");
        }
        else
        {
            // A plain int variable can't index a span, because nothing bounds its value. Blocks
            // accept one, as their count is tested at run time.
            s.throwError ("Can't use non-constant or non-wrapped index");
        }

        return;
    }

    // What remains is a block, whose elements are floats.
    if (parentType.isComplexType() || parentType.getType() != Types::Block)
        s.throwError ("Can't use []-operator");

    s.elementType = TypeDesc (Types::Float, false, true);
}

//==============================================================================
void FunctionCodeGenerator::emitStatement (Statement* s)
{
    // Remembered for code that has no node at hand when it must report an error, such as load()
    // and emitFunctionCall().
    currentStatement = s;

    switch (kindOf (*s))
    {
        case Kind::InlinedBody:
            // As a statement, the result of an inlined call isn't used, so its register goes
            // straight back to the pool.
            release (emitInlinedBlock (as<StatementBlock> (*s)));
            return;

        case Kind::Tree:
        case Kind::Block:
        {
            // The number of locals is noted at the start of a block and restored at its end.
            // Variables defined inside disappear, and outer ones they had hidden are found again.
            frames.push_back (locals.size());

            for (int i = 0; i < s->getNumChildStatements(); ++i)
                emitStatement (s->getChildStatement (i).get());

            locals.resize (frames.back());
            frames.pop_back();
            return;
        }

        case Kind::Noop:
            return;

        case Kind::Return:
            emitReturn (as<ReturnStatement> (*s));
            return;

        case Kind::Loop:
            emitLoop (as<Loop> (*s));
            return;

        case Kind::Definition:
            emitDefinition (as<ComplexTypeDefinition> (*s));
            return;

        case Kind::If:
        {
            auto& i = as<IfStatement> (*s);
            auto condition = emitExpression (i.getChildStatement (0)->asExpression());
            auto elseLabel = cc.newLabel(), endLabel = cc.newLabel();
            // Zero is false and any other value true. The release between the test and the jump
            // emits no code, so the flags survive, and the branches may reuse the register.
            cc.test (condition.gp(), condition.gp());
            release (condition);
            cc.jz (elseLabel);
            emitStatement (i.getTrueBranch().get());

            if (auto f = i.getFalseBranch())
            {
                // Skips the else branch after the true one. Without an else the code simply falls
                // through to the label, and no jump is needed.
                cc.jmp (endLabel);
                cc.bind (elseLabel);
                emitStatement (f.get());
                cc.bind (endLabel);
            }
            else
            {
                cc.bind (elseLabel);
            }

            return;
        }

        case Kind::ControlFlow:
        {
            auto& cf = as<ControlFlowStatement> (*s);

            if (loops.empty())
                cf.throwError (juce::String ("a ") + (cf.isBreak ? "break" : "continue") + " may only be used within a loop or switch");

            const auto& loop = loops.back();

            // When a loop holds its iterator in a register, leaving the loop must write it back
            // first. With "continue" the loop goes on, so the register stays the valid copy.
            if (cf.isBreak && loop.storeIterator)
                loop.storeIterator();

            cc.jmp (cf.isBreak ? loop.exit : loop.next);
            return;
        }

        default:
            break;
    }

    if (auto* e = s->asExpression())
    {
        // An expression used as a statement is emitted for its side effects, and its value is
        // dropped.
        release (emitExpression (e));
        return;
    }

    s->throwError ("Can't generate code for " + s->getStatementId().toString() + " yet");
}

void FunctionCodeGenerator::emitReturn (ReturnStatement& r)
{
    auto* scope = ScopeStatementBase::findReturnScope (&r);

    // A return from an inlined body becomes a copy into the body's result register and a jump to
    // the body's end, as the function itself goes on.
    if (! inlinedBodies.empty() && scope == inlinedBodies.back().block)
    {
        // A copy of the record, because emitting the value may enter another inlined body and so
        // grow the list it lives in.
        const auto body = inlinedBodies.back();

        if (! r.isVoid())
        {
            auto v = emitExpression (r.getSubExpr (0).get());

            if (body.result.isValid())
                copy (body.result, v);

            release (v);
        }

        // A return that is the last direct child is followed by the end label, so the jump would
        // lead to the next instruction. One nested in an if needs the jump even when the if is the
        // last statement.
        const bool isLast = r.getParent() == body.block
                            && body.block->indexOfChild (&r) == body.block->getNumChildStatements() - 1;

        storeLoopIterators (inlinedBodies.size());

        if (! isLast)
            cc.jmp (body.end);

        return;
    }

    if (r.isVoid())
    {
        // A return from the function leaves each loop that is open, hence the 0. The one from an
        // inlined body passes the number of open bodies instead.
        storeLoopIterators (0);
        emitBudgetExit();
        cc.ret();
        return;
    }

    // The value is computed first, while the loops still hold their iterators in registers. Then
    // the iterators are stored, the budget is closed, and ret comes last.
    auto v = emitExpression (r.getSubExpr (0).get());
    storeLoopIterators (0);
    emitBudgetExit();
    cc.ret (v.reg);
    release (v);
}

// Emits the copied body of a callee in place. The result register is taken before the body, and
// each return inside copies into it, so the value outlives the callee's locals that are dropped at
// the end.
AssemblyRegister FunctionCodeGenerator::emitInlinedBlock (StatementBlock& block)
{
    InlinedBody body { &block, {}, cc.newLabel() };
    const auto type = block.getTypeInfo();

    if (! isVoid (type))
    {
        body.result = pool.getTemporary (type.getEffectiveType());

        if (! body.result.isValid())
            block.throwError ("Can't inline a function returning " + type.toString());
    }

    inlinedBodies.push_back (body);
    frames.push_back (locals.size());

    for (int i = 0; i < block.getNumChildStatements(); ++i)
        emitStatement (block.getChildStatement (i).get());

    cc.bind (body.end);
    locals.resize (frames.back());
    frames.pop_back();
    inlinedBodies.pop_back();
    return body.result;
}

AssemblyRegister FunctionCodeGenerator::emitExpression (Expr* e)
{
    if (e == nullptr)
        currentStatement->throwError ("Missing expression");

    // A constant is emitted as its value whatever its kind of node, so the functions below see
    // just expressions that need code.
    if (e->isConstExpr())
        return emitConstant (e->getConstExprValue(), builtInType (*e), *e);

    // Some expressions already have their value in a register. They are recognised by their node
    // and not by their text: an equal expression elsewhere in the tree is still computed.
    for (const auto& h : hoisted)
        if (h.expression == e)
            return h.value;

    switch (kindOf (*e))
    {
        case Kind::Reference:   return emitReference (as<VariableReference> (*e));
        case Kind::Cast:        return emitCast (as<Cast> (*e));
        case Kind::Negation:    return emitNegation (as<Negation> (*e));
        case Kind::Binary:
        {
            // Logic comes first, since && and || must not evaluate the right operand in all cases,
            // as the other two do.
            auto& b = as<BinaryOp> (*e);

            if (b.isLogicOp())
                return emitLogic (b);

            return isSimd (b.getTypeInfo()) ? emitSimdBinary (b) : emitBinary (b);
        }

        case Kind::Compare:     return emitCompare (as<Compare> (*e));
        case Kind::Not:         return emitLogicalNot (as<LogicalNot> (*e));
        case Kind::Ternary:     return emitTernary (as<TernaryOp> (*e));
        case Kind::Assignment:  return emitAssignment (as<Assignment> (*e));
        case Kind::Increment:   return emitIncrement (as<Increment> (*e));
        case Kind::Call:        return emitCall (as<FunctionCall> (*e));
        case Kind::Dot:
        case Kind::Memory:
        case Kind::Subscript:   return emitElementOrMember (*e);
        case Kind::InlinedBody: return emitInlinedBlock (as<StatementBlock> (*e));
        case Kind::Simd:        return emitObjectAddress (*e);
        default:                break;
    }

    e->throwError ("Can't generate code for " + e->getStatementId().toString() + " yet");
}

//==============================================================================
void FunctionCodeGenerator::copy (const AssemblyRegister& dst, const AssemblyRegister& src)
{
    // Emitting nothing here matters for callers that copy a result into itself, such as a variable
    // assigned its own value.
    if (dst.isSameRegister (src))
        return;

    if (usesGeneralRegister (dst.type))
        cc.mov (dst.gp(), src.gp());
    else
        cc.movaps (dst.xmm(), src.xmm());
}

// Makes a value writable. A variable is emitted as its own register, and an operation in place
// would change the variable: "x + 1" must not alter x. A value that is a temporary already is
// returned without a copy.
AssemblyRegister FunctionCodeGenerator::makeTemporary (const AssemblyRegister& v, const char* comment)
{
    if (v.isTemporary)
        return v;

    auto t = pool.getTemporary (v.type);
    t.complexType = v.complexType;

    if (comment != nullptr)
        cc.setInlineComment (comment);

    copy (t, v);
    return t;
}

const AssemblyRegister* FunctionCodeGenerator::findLocal (const QualifiedId& id) const
{
    // Searched from the newest to the oldest, so an inner variable hides an outer one of the same
    // name. Null means that the name is no local, and callers go on to the object's members and
    // the class data.
    for (auto it = locals.rbegin(); it != locals.rend(); ++it)
        if (it->id == id)
            return &it->reg;

    return nullptr;
}

// The address is written into the machine code as a number, so the class data must stay where it
// is for as long as the code can run.
void* FunctionCodeGenerator::getClassVariableAddress (const VariableReference& ref) const
{
    void* address = classData != nullptr ? classData->getDataPointer (ref.id.id) : nullptr;

    if (address == nullptr)
        ref.throwError ("Can't find variable " + ref.id.id.toString());

    return address;
}

asmjit::x86::Gp FunctionCodeGenerator::loadAddress (const void* address)
{
    auto p = cc.newIntPtr();
    cc.mov (p, asmjit::imm ((uint64_t) (uintptr_t) address));
    return p;
}

// Brings a value from memory into a temporary, while a value that is already in a register is
// returned as it is. For blocks and objects the value is their address, so nothing is read: lea
// just computes it.
AssemblyRegister FunctionCodeGenerator::load (const AssemblyRegister& location)
{
    if (! location.isMemoryLocation)
        return location;

    auto r = pool.getTemporary (location.type);
    r.complexType = location.complexType;
    auto m = location.memory;

    switch (location.type)
    {
        case Types::Integer: cc.mov (r.gp(), m); break;
        case Types::Float:   cc.movss (r.xmm(), m); break;
        case Types::Double:  cc.movsd (r.xmm(), m); break;
        case Types::Block:
        case Types::Pointer: cc.lea (r.gp(), m); break;
        default:             currentStatement->throwError ("Can't load " + getTypeName (location.type));
    }

    return r;
}

void FunctionCodeGenerator::store (const AssemblyRegister& location, const AssemblyRegister& value)
{
    auto m = location.memory;

    // Objects aren't handled here, since one register can't hold them: assigning them goes through
    // emitComplexAssignment().
    switch (location.type)
    {
        case Types::Integer: cc.mov (m, value.gp()); break;
        case Types::Float:   cc.movss (m, value.xmm()); break;
        case Types::Double:  cc.movsd (m, value.xmm()); break;
        case Types::Block:
        {
            // The record is copied: its type word, its count and its data.
            TemporaryRegister t (pool, Types::Pointer);
            m.setSize (8);
            cc.mov (t.reg.gp(), x86::qword_ptr (value.gp()));
            cc.mov (m, t.reg.gp());
            cc.mov (t.reg.gp(), x86::qword_ptr (value.gp(), 8));
            cc.mov (m.cloneAdjusted (8), t.reg.gp());
            break;
        }
        default:
            currentStatement->throwError ("Can't store " + getTypeName (location.type));
    }
}

//==============================================================================
AssemblyRegister FunctionCodeGenerator::emitConstant (const TypedValue& value, int type, const Statement& where)
{
    if (! RegisterPool::isArithmeticType (type) || ! TypeHelpers::isNumeric (value.getType()))
        where.throwError ("Can't generate code for this constant");

    auto r = pool.getTemporary (type);
    // Converted to the type the expression is emitted in, which need not be the one the constant
    // was written in.
    const auto v = value.convertTo (type);

    if (type == Types::Integer)
    {
        // Clearing a register with itself is shorter than moving a zero. It changes the flags, so
        // a constant must not be emitted between a comparison and its jump.
        if (v.toInt() == 0)
            cc.xor_ (r.gp(), r.gp());
        else
            cc.mov (r.gp(), asmjit::imm (v.toInt()));
    }
    else if (type == Types::Double)
    {
        const auto d = v.toDouble();

        // Negative zero equals 0.0 but has its sign bit set, which a cleared register would lose:
        // 1.0 / -0.0 would give plus infinity and not minus. It is loaded from the constant pool
        // like other values.
        if (d == 0.0 && ! std::signbit (d))
            cc.xorps (r.xmm(), r.xmm());
        else
            cc.movsd (r.xmm(), cc.newDoubleConst (asmjit::ConstPoolScope::kLocal, d));
    }
    else
    {
        const auto f = v.toFloat();

        if (f == 0.0f && ! std::signbit (f))
            cc.xorps (r.xmm(), r.xmm());
        else
            cc.movss (r.xmm(), cc.newFloatConst (asmjit::ConstPoolScope::kLocal, f));
    }

    return r;
}

AssemblyRegister FunctionCodeGenerator::emitReference (VariableReference& ref)
{
    // The order of the search is the rule for hiding: locals first, then members of the function's
    // own object, then class variables. A local comes back as its own register, which the caller
    // must not write unless it means to change the variable.
    if (auto* local = findLocal (ref.id.id))
        return local->isMemoryLocation ? load (*local) : *local;

    if (AssemblyRegister member; findObjectMember (ref, member))
        return load (member);

    auto* address = getClassVariableAddress (ref);
    const auto type = builtInType (ref);

    // For an object or a block the address is the value, so it is loaded as a constant and the
    // memory isn't read.
    if (type == Types::Pointer || type == Types::Block)
    {
        auto r = pool.getTemporary (type);
        r.complexType = ref.getTypeInfo().getComplexType();
        cc.mov (r.gp(), asmjit::imm ((uint64_t) (uintptr_t) address));
        return r;
    }

    if (! RegisterPool::isArithmeticType (type))
        ref.throwError ("Can't load " + ref.getTypeInfo().toString() + " " + ref.id.id.toString());

    // A number is read from memory at each use and not kept in a register, so a write by a called
    // function is seen.
    return load (AssemblyRegister::makeMemoryLocation (type, x86::ptr (loadAddress (address))));
}

AssemblyRegister FunctionCodeGenerator::emitCast (Cast& c)
{
    auto source = c.getSubExpr (0);
    const auto to = builtInType (c);
    const bool fromWrap = getWrapType (source->getTypeInfo()) != nullptr;

    if (source->getTypeInfo().isComplexType() && ! fromWrap)
        c.throwError ("Can't cast " + source->getTypeInfo().toString() + " to " + c.getTypeInfo().toString());

    auto v = fromWrap ? emitIndex (*source) : emitExpression (source.get());

    // No code is needed when the value already has the type. It may then be a variable's own
    // register, so a caller that wants to write still needs makeTemporary().
    if (v.type == to)
        return v;

    auto t = pool.getTemporary (to);

    if (! t.isValid() || ! RegisterPool::isArithmeticType (to) || ! RegisterPool::isArithmeticType (v.type))
        c.throwError ("Can't cast " + source->getTypeInfo().toString() + " to " + c.getTypeInfo().toString());

    // A conversion to a floating type keeps the register's upper lanes: cleared
    // first, the result waits only for its source.
    if (to != Types::Integer)
        cc.xorps (t.xmm(), t.xmm());

    // Conversions to int cut off the fraction: 2.7 gives 2 and -2.7 gives -2. A value out of
    // range, or NaN, gives the lowest int, as the processor defines it.
    if (v.type == Types::Integer)
        to == Types::Float ? cc.cvtsi2ss (t.xmm(), v.gp()) : cc.cvtsi2sd (t.xmm(), v.gp());
    else if (v.type == Types::Float)
        to == Types::Integer ? cc.cvttss2si (t.gp(), v.xmm()) : cc.cvtss2sd (t.xmm(), v.xmm());
    else
        to == Types::Integer ? cc.cvttsd2si (t.gp(), v.xmm()) : cc.cvtsd2ss (t.xmm(), v.xmm());

    release (v);
    return t;
}

AssemblyRegister FunctionCodeGenerator::emitNegation (Negation& n)
{
    auto t = makeTemporary (emitExpression (n.getSubExpr (0).get()));

    if (t.type == Types::Integer)
    {
        // The lowest int has no positive counterpart and stays as it is.
        cc.neg (t.gp());
        return t;
    }

    // Flips the sign bit only: -0 and NaN stay what they are with the sign changed.
    TemporaryRegister mask (pool, t.type);

    // The mask is loaded from memory, which clears the rest of the register, so the xor touches
    // just the lowest lane.
    if (t.type == Types::Double)
        cc.movsd (mask.reg.xmm(), cc.newDoubleConst (asmjit::ConstPoolScope::kLocal, -0.0));
    else
        cc.movss (mask.reg.xmm(), cc.newFloatConst (asmjit::ConstPoolScope::kLocal, -0.0f));

    cc.xorps (t.xmm(), mask.reg.xmm());
    return t;
}

AssemblyRegister FunctionCodeGenerator::emitBinary (BinaryOp& b)
{
    auto left = emitExpression (b.getSubExpr (0).get());
    // The copy is made before the right operand is emitted. If that operand changes the variable
    // on the left, the old value is still used, and the operation can write its result in place.
    auto result = makeTemporary (left, "temp register for binary op");
    auto rightExpression = b.getSubExpr (1);

    // A constant right operand is an immediate or a constant-pool operand.
    if (rightExpression->isConstExpr() && emitOperationWithConstant (b.op, result, rightExpression->getConstExprValue()))
        return result;

    auto right = emitExpression (rightExpression.get());
    emitOperation (b.op, result, right, b);
    release (right);
    return result;
}

// Tries "dst = dst op constant" in one instruction. Integer division and both remainders return
// false, as they need more than that, see emitOperation().
bool FunctionCodeGenerator::emitOperationWithConstant (Tok::TokenType op, const AssemblyRegister& dst, const TypedValue& value)
{
    if (! TypeHelpers::isNumeric (value.getType()))
        return false;

    if (dst.type == Types::Integer)
    {
        const auto v = value.convertTo (Types::Integer).toInt();

        // Adding, subtracting and multiplying wrap around on overflow, as the processor does it.
        if (op == Tok::plus)        cc.add (dst.gp(), v);
        else if (op == Tok::minus)  cc.sub (dst.gp(), v);
        else if (op == Tok::times)  cc.imul (dst.gp(), dst.gp(), v);
        else                        return false;

        return true;
    }

    const bool d = dst.type == Types::Double;

    if (! d && dst.type != Types::Float)
        return false;

    const auto m = d ? cc.newDoubleConst (asmjit::ConstPoolScope::kLocal, value.convertTo (Types::Double).toDouble())
                     : cc.newFloatConst (asmjit::ConstPoolScope::kLocal, value.convertTo (Types::Float).toFloat());
    const auto a = dst.xmm();

    if (op == Tok::plus)         d ? cc.addsd (a, m) : cc.addss (a, m);
    else if (op == Tok::minus)   d ? cc.subsd (a, m) : cc.subss (a, m);
    else if (op == Tok::times)   d ? cc.mulsd (a, m) : cc.mulss (a, m);
    else if (op == Tok::divide)  d ? cc.divsd (a, m) : cc.divss (a, m);
    else                         return false;

    return true;
}

// Computes "dst = dst op src" in place, for two registers of the same type. The target must be
// writable: a temporary, or a variable in a compound assignment such as "x += y".
void FunctionCodeGenerator::emitOperation (Tok::TokenType op, const AssemblyRegister& dst, const AssemblyRegister& src,
                                           const Statement& where)
{
    if (dst.type == Types::Integer)
    {
        if (op == Tok::plus)         cc.add (dst.gp(), src.gp());
        else if (op == Tok::minus)   cc.sub (dst.gp(), src.gp());
        else if (op == Tok::times)   cc.imul (dst.gp(), src.gp());
        else if (op == Tok::divide)  emitIntegerDivision (false, dst, src);
        else if (op == Tok::modulo)  emitIntegerDivision (true, dst, src);
        else where.throwError ("Can't generate code for int " + juce::String (op));

        return;
    }

    if (! RegisterPool::isArithmeticType (dst.type))
        where.throwError ("Can't use " + getTypeName (dst.type) + " in an arithmetic operation");

    const bool d = dst.type == Types::Double;
    const auto a = dst.xmm(), b = src.xmm();

    if (op == Tok::plus)         d ? cc.addsd (a, b) : cc.addss (a, b);
    else if (op == Tok::minus)   d ? cc.subsd (a, b) : cc.subss (a, b);
    else if (op == Tok::times)   d ? cc.mulsd (a, b) : cc.mulss (a, b);
    else if (op == Tok::divide)  d ? cc.divsd (a, b) : cc.divss (a, b);
    else if (op == Tok::modulo)  emitFloatingRemainder (dst, src, where);
    else where.throwError ("Can't generate code for " + juce::String (op));
}

// Gives a result for each pair of ints, where the bare instruction would raise a processor
// exception for a zero divisor and for the lowest int divided by -1. For a divisor of 0 both x / 0
// and x % 0 give 0.
void FunctionCodeGenerator::emitIntegerDivision (bool remainder, const AssemblyRegister& dst, const AssemblyRegister& src)
{
    auto zeroDivisor = cc.newLabel(), minusOne = cc.newLabel(), done = cc.newLabel();
    auto high = cc.newInt32();

    cc.test (src.gp(), src.gp());
    cc.jz (zeroDivisor);
    cc.cmp (src.gp(), -1);
    cc.je (minusOne);

    // The division takes a 64-bit dividend, so the sign of the low half is spread into the high
    // one. It leaves the quotient in the low half and the remainder in the high one: 7 / -2 gives
    // -3 and 1.
    cc.cdq (high, dst.gp());
    cc.idiv (high, dst.gp(), src.gp());

    if (remainder)
        cc.mov (dst.gp(), high);

    cc.jmp (done);

    // x / -1 is -x, which wraps for the lowest int instead of faulting; x % -1 is 0.
    cc.bind (minusOne);

    if (remainder)
        cc.xor_ (dst.gp(), dst.gp());
    else
        cc.neg (dst.gp());

    cc.jmp (done);

    cc.bind (zeroDivisor);
    cc.xor_ (dst.gp(), dst.gp());
    cc.bind (done);
}

// SSE has no instruction for a remainder, so this calls one of the helpers above by its address.
// The signature must match the helper: two arguments and a result, all of the same floating type.
void FunctionCodeGenerator::emitFloatingRemainder (const AssemblyRegister& dst, const AssemblyRegister& src,
                                                   const Statement& where)
{
    const bool d = dst.type == Types::Double;
    const auto typeId = d ? asmjit::TypeId::kFloat64 : asmjit::TypeId::kFloat32;

    asmjit::FuncSignatureBuilder signature (asmjit::CallConvId::kX64SystemV);
    signature.setRet (typeId);
    signature.addArg (typeId);
    signature.addArg (typeId);

    const auto target = d ? (uint64_t) (uintptr_t) &remainderOfDoubles : (uint64_t) (uintptr_t) &remainderOfFloats;

    asmjit::InvokeNode* call = nullptr;

    if (cc.invoke (&call, target, signature) != asmjit::kErrorOk || call == nullptr)
        where.throwError ("Can't emit the remainder call");

    // The left register serves both as first argument and as result, which makes this an operation
    // in place like the others.
    call->setArg (0, dst.reg);
    call->setArg (1, src.reg);
    call->setRet (0, dst.reg);
}

// Evaluates the right operand just when the left one hasn't decided the result. For "a && b" with
// a = 0 the first jump is taken, b's code is skipped and the result is 0. For "a || b" with a = 3
// it is taken too, and the result is 1.
AssemblyRegister FunctionCodeGenerator::emitLogic (BinaryOp& b)
{
    const bool isAnd = b.op == Tok::logicalAnd;
    auto result = pool.getTemporary (Types::Integer);
    auto decided = cc.newLabel(), done = cc.newLabel();

    for (int i = 0; i < 2; ++i)
    {
        auto v = emitExpression (b.getSubExpr (i).get());
        cc.test (v.gp(), v.gp());
        release (v);
        isAnd ? cc.jz (decided) : cc.jnz (decided);
    }

    // Reached when neither jump was taken: both operands were true for &&, or both false for ||.
    // The result is 0 or 1, whatever non-zero values the operands had.
    cc.mov (result.gp(), isAnd ? 1 : 0);
    cc.jmp (done);
    cc.bind (decided);
    cc.mov (result.gp(), isAnd ? 0 : 1);
    cc.bind (done);
    return result;
}

AssemblyRegister FunctionCodeGenerator::emitCompare (Compare& c)
{
    auto left = emitExpression (c.getSubExpr (0).get());
    auto right = emitExpression (c.getSubExpr (1).get());
    auto result = pool.getTemporary (Types::Integer);
    const auto op = c.op;
    const auto r8 = result.gp().r8();

    // Cleared before the comparison for two reasons: xor changes the flags, and the set
    // instructions write just the lowest byte, so the other three must be zero already. Both
    // operands are still held, so the result can't be one of their registers.
    cc.xor_ (result.gp(), result.gp());

    if (left.type == Types::Integer)
    {
        cc.cmp (left.gp(), right.gp());

        if (op == Tok::greaterThan)              cc.setg (r8);
        else if (op == Tok::greaterThanOrEqual)  cc.setge (r8);
        else if (op == Tok::lessThan)            cc.setl (r8);
        else if (op == Tok::lessThanOrEqual)     cc.setle (r8);
        else if (op == Tok::equals)              cc.sete (r8);
        else                                     cc.setne (r8);
    }
    else
    {
        // Unordered sets ZF, PF and CF: above / above-or-equal are false for a
        // NaN, so "<" and "<=" compare the swapped operands; "==" needs PF clear.
        const bool d = left.type == Types::Double;
        auto compare = [&] (const AssemblyRegister& a, const AssemblyRegister& b)
        {
            d ? cc.ucomisd (a.xmm(), b.xmm()) : cc.ucomiss (a.xmm(), b.xmm());
        };

        if (op == Tok::greaterThan || op == Tok::greaterThanOrEqual)
        {
            compare (left, right);
            op == Tok::greaterThan ? cc.seta (r8) : cc.setae (r8);
        }
        else if (op == Tok::lessThan || op == Tok::lessThanOrEqual)
        {
            // "a < b" is tested as "b > a". If either is NaN, the carry flag is set and seta gives
            // 0, which is the required false.
            compare (right, left);
            op == Tok::lessThan ? cc.seta (r8) : cc.setae (r8);
        }
        else
        {
            TemporaryRegister temporary (pool, Types::Integer);
            const auto& parity = temporary.reg;
            // Like the result, this register is cleared before the comparison, which has to be the
            // last thing to set the flags.
            cc.xor_ (parity.gp(), parity.gp());
            compare (left, right);

            if (op == Tok::equals)
            {
                // For 2 == 2 the zero flag is set and parity clear: 1 and 1 give 1. For a NaN both
                // are set: 1 and 0 give 0. "!=" is the exact opposite, so a NaN differs from
                // everything, itself included.
                cc.sete (r8);
                cc.setnp (parity.gp().r8());
                cc.and_ (result.gp(), parity.gp());
            }
            else
            {
                cc.setne (r8);
                cc.setp (parity.gp().r8());
                cc.or_ (result.gp(), parity.gp());
            }
        }
    }

    release (left);
    release (right);
    return result;
}

AssemblyRegister FunctionCodeGenerator::emitLogicalNot (LogicalNot& n)
{
    // Into a temporary: the operand (maybe a variable's register) stays as it is.
    auto v = emitExpression (n.getSubExpr (0).get());
    auto result = pool.getTemporary (Types::Integer);
    cc.xor_ (result.gp(), result.gp());
    cc.test (v.gp(), v.gp());
    cc.sete (result.gp().r8());
    release (v);
    return result;
}

// Both branches copy into one register, chosen beforehand, so the code after the end label finds
// the value in the same place. Just one branch runs, and so do just its side effects.
AssemblyRegister FunctionCodeGenerator::emitTernary (TernaryOp& t)
{
    auto result = pool.getTemporary (builtInType (t));

    if (! result.isValid())
        t.throwError ("Can't generate code for a ternary of " + t.getTypeInfo().toString());

    auto falseLabel = cc.newLabel(), done = cc.newLabel();
    auto condition = emitExpression (t.getSubExpr (0).get());
    cc.test (condition.gp(), condition.gp());
    release (condition);
    cc.jz (falseLabel);

    auto a = emitExpression (t.getSubExpr (1).get());
    copy (result, a);
    release (a);
    cc.jmp (done);

    cc.bind (falseLabel);
    auto b = emitExpression (t.getSubExpr (2).get());
    copy (result, b);
    release (b);
    cc.bind (done);
    return result;
}

//==============================================================================
FunctionCodeGenerator::Target FunctionCodeGenerator::emitLocation (Expr& e)
{
    // Finds where an expression lives, without reading the value there. Constant offsets add up in
    // the operand and cost no instruction: a member at 16, element 2 of a span with stride 12 and
    // a member at 4 give the offset 16 + 24 + 4 = 44. A guarded result must be closed by the
    // caller with finishAccess(), directly after the access.
    Target t;

    if (auto* ref = dynamic_cast<VariableReference*> (&e))
    {
        if (auto* local = findLocal (ref->id.id))
        {
            // The register of an object variable holds the object's address, so the location is
            // the memory it points to. Other locals are their own location, which may be a
            // register: callers that need memory have to test for it.
            if (! local->isMemoryLocation && local->type == Types::Pointer)
                t.location = AssemblyRegister::makeMemoryLocation (Types::Pointer, x86::ptr (local->gp()), local->complexType);
            else
                t.location = *local;

            return t;
        }

        if (findObjectMember (*ref, t.location))
            return t;

        auto* address = getClassVariableAddress (*ref);
        t.location = AssemblyRegister::makeMemoryLocation (builtInType (*ref), x86::ptr (loadAddress (address)),
                                                           ref->getTypeInfo().getComplexType());
        return t;
    }

    if (auto* simd = dynamic_cast<CastedSimd*> (&e))
    {
        auto source = simd->getSubExpr (0);
        t = emitLocation (*source);

        if (! t.location.isMemoryLocation || t.location.type != Types::Pointer)
            simd->throwError ("Can't take the SIMD view of this expression");

        // The view lies on the same memory, and just the type that later accesses go by is
        // changed.
        t.location.complexType = simd->getTypeInfo().getComplexType();
        return t;
    }

    if (auto* mr = dynamic_cast<MemoryReference*> (&e))
    {
        t = emitLocation (*mr->getSubExpr (0));

        // A guarded place may be skipped at run time, and its operand mustn't become the base for
        // another access.
        if (! t.location.isMemoryLocation || t.location.type != Types::Pointer || t.guarded)
            mr->throwError ("Can't address a part of this expression");

        auto m = t.location.memory;
        m.addOffset (mr->offset);
        t.location = AssemblyRegister::makeMemoryLocation (mr->type.getEffectiveType(), m, mr->type.getComplexType());
        return t;
    }

    if (auto* d = dynamic_cast<DotOperator*> (&e))
    {
        auto object = d->getDotParent();
        t = emitLocation (*object);

        auto* st = object->getTypeInfo().getStructType();

        if (st == nullptr || ! t.location.isMemoryLocation || t.location.type != Types::Pointer)
            d->throwError ("Can't access a member of this expression");

        auto* member = dynamic_cast<VariableReference*> (d->getDotChild().get());

        if (member == nullptr)
            d->throwError ("Can't access this member");

        auto m = t.location.memory;
        // The offset comes from the struct's layout, which therefore must be final before code is
        // emitted. The result gets a new location, because the access size depends on the member's
        // type.
        m.addOffset ((int64_t) st->getMemberOffset (member->id.id.getIdentifier()));
        const auto memberType = d->getTypeInfo();
        t.location = AssemblyRegister::makeMemoryLocation (memberType.getEffectiveType(), m, memberType.getComplexType());
        return t;
    }

    if (auto* s = dynamic_cast<Subscript*> (&e))
    {
        auto parentExpression = s->getSubExpr (0);
        auto index = s->getSubExpr (1);
        const auto parentType = parentExpression->getTypeInfo();
        const auto elementType = s->getTypeInfo();

        if (auto* span = parentType.getSpanType())
        {
            t = emitLocation (*parentExpression);

            if (! t.location.isMemoryLocation || t.location.type != Types::Pointer)
                s->throwError ("Can't index this expression");

            auto m = t.location.memory;
            const auto stride = span->getElementSize();

            if (index->isConstExpr())
            {
                // The index was compared with the size in checkSubscript(), so no test is emitted.
                // The multiplication is done in 64 bits.
                m.addOffset ((int64_t) stride * (int64_t) (uint32_t) index->getConstExprValue().toInt());
            }
            else
            {
                // A wrapped index lies in the span; one that does not (the
                // wrap's memory written from outside) is recorded and reads
                // the first element.
                auto i = emitIndex (*index);
                auto i64 = cc.newIntPtr();
                // Copied to a register of its own, since the index may be a variable and is
                // changed below. Writing the lower 32 bits clears the upper ones, so the full
                // register can serve in an address.
                cc.mov (i64.r32(), i.gp());
                release (i);

                auto inRange = cc.newLabel();
                AssemblyRegister recorded;
                recorded.type = Types::Integer;
                recorded.reg = i64.r32();
                // Compared without sign further down, so a negative index counts as too high.
                cc.cmp (i64.r32(), asmjit::imm (span->getNumElements()));

                // Inside a loop the code for the rare case is set aside and emitted later, which
                // leaves one untaken jump in the path that runs each time. The lambda takes labels
                // and registers by value, as it runs after this function has returned.
                if (loopColdCode != nullptr)
                {
                    auto outOfRange = cc.newLabel();
                    cc.jae (outOfRange);
                    loopColdCode->push_back ([this, outOfRange, inRange, recorded, i64, s] {
                        cc.bind (outOfRange);
                        emitOutOfBounds (recorded, *s);
                        cc.xor_ (i64.r32(), i64.r32());
                        cc.jmp (inRange);
                    });
                }
                else
                {
                    cc.jb (inRange);
                    emitOutOfBounds (recorded, *s);
                    cc.xor_ (i64.r32(), i64.r32());
                }

                cc.bind (inRange);

                // An x86 operand has room for one index register. In "a[i][j]" the first index
                // already takes it, so the address up to there is computed into a new base before
                // the second is added.
                if (m.hasIndex())
                {
                    auto base = cc.newIntPtr();
                    cc.lea (base, m);
                    m = x86::ptr (base);
                }

                uint32_t shift = 0;

                // The processor can scale an index by 1, 2, 4 or 8 itself: a stride of 4 is a
                // shift of 2. For another stride, say 12, the index is multiplied first and then
                // used with a shift of 0.
                if (stride == 1 || stride == 2 || stride == 4 || stride == 8)
                    shift = stride == 1 ? 0 : stride == 2 ? 1 : stride == 4 ? 2 : 3;
                else
                    cc.imul (i64, i64, asmjit::imm ((int64_t) stride));

                m.setIndex (i64, shift);
            }

            t.location = AssemblyRegister::makeMemoryLocation (elementType.getEffectiveType(), m, elementType.getComplexType());
            return t;
        }

        // A block element: the index is checked against the block's count;
        // outside it the access is skipped (finishAccess gives 0 then).
        auto record = emitExpression (parentExpression.get());
        TemporaryRegister count (pool, Types::Integer);
        auto data = cc.newIntPtr();
        // The count is the second 32-bit word of the block's record, of which the mask leaves just
        // the bits that belong to the count. The data pointer follows at byte 8.
        cc.mov (count.reg.gp(), x86::dword_ptr (record.gp(), 4));
        cc.and_ (count.reg.gp(), blockCountMask);
        cc.mov (data, x86::qword_ptr (record.gp(), 8));
        release (record);

        auto i64 = cc.newIntPtr();

        if (index->isConstExpr())
        {
            // A constant index has to be tested as well, since the size of a block isn't known
            // while compiling. A negative one becomes a high unsigned number and fails the test.
            cc.mov (i64.r32(), asmjit::imm ((uint32_t) index->getConstExprValue().toInt()));
        }
        else
        {
            auto i = emitIndex (*index);
            cc.mov (i64.r32(), i.gp());
            release (i);
        }

        // The label is left unbound here. It is bound by finishAccess(), and without that call the
        // jump for an index out of range would have no destination.
        t.skip = cc.newLabel();
        t.guarded = true;

        auto inRange = cc.newLabel();
        cc.cmp (i64.r32(), count.reg.gp());
        cc.jb (inRange);
        AssemblyRegister recorded;
        recorded.type = Types::Integer;
        recorded.reg = i64.r32();
        emitOutOfBounds (recorded, *s);
        cc.jmp (t.skip);
        cc.bind (inRange);

        // The element's address is data + index * 4, as a shift of 2 fits the 4 bytes of a float:
        // element 3 lies at byte 12.
        t.location = AssemblyRegister::makeMemoryLocation (Types::Float, x86::ptr (data, i64, 2));
        return t;
    }

    e.throwError ("Can't use " + e.getStatementId().toString() + " as a location");
}

// The address of an object in a register. For an object variable this is the variable's own
// register and not a copy, so the caller must not change it. A block element that may be skipped
// has no address to give and is refused.
AssemblyRegister FunctionCodeGenerator::emitObjectAddress (Expr& e)
{
    if (auto* ref = dynamic_cast<VariableReference*> (&e))
        if (auto* local = findLocal (ref->id.id); local != nullptr && ! local->isMemoryLocation && local->type == Types::Pointer)
            return *local;

    auto t = emitLocation (e);

    if (! t.location.isMemoryLocation || t.location.type != Types::Pointer || t.guarded)
        e.throwError ("Can't take the address of this expression");

    return load (t.location);
}

// Gives the int behind an index. An ordinary expression is emitted as usual, while a wrap object
// is read through emitWrapRead().
AssemblyRegister FunctionCodeGenerator::emitIndex (Expr& index)
{
    if (getWrapType (index.getTypeInfo()) == nullptr)
        return emitExpression (&index);

    auto t = emitLocation (index);

    // A wrap a loop holds in a register is its int.
    if (! t.location.isMemoryLocation && t.location.type == Types::Integer)
        return t.location;

    if (! t.location.isMemoryLocation)
        index.throwError ("Can't read this index");

    return emitWrapRead (*getWrapType (index.getTypeInfo()), t.location, index);
}

void FunctionCodeGenerator::finishAccess (Target& t, const AssemblyRegister& result)
{
    // For places that need no test this does nothing, so callers may call it each time.
    if (! t.guarded)
        return;

    auto done = cc.newLabel();
    // The path that made the access jumps over the clearing. The skipped one arrives at the label
    // and sets the result to 0, so reading outside of a block gives 0 and not an old register
    // value.
    cc.jmp (done);
    cc.bind (t.skip);

    if (result.isValid() && ! result.isMemoryLocation)
    {
        if (usesGeneralRegister (result.type))
            cc.xor_ (result.gp().r32(), result.gp().r32());
        else
            cc.xorps (result.xmm(), result.xmm());
    }

    cc.bind (done);
    // Marks the access as closed, so a second call with the same target won't bind the label
    // twice.
    t.guarded = false;
}

void FunctionCodeGenerator::emitOutOfBounds (const AssemblyRegister& index, const Statement& where)
{
    // Without a record there is nothing to write to. The caller's handling of the index is emitted
    // all the same, so the access stays within bounds.
    if (runtimeErrors == nullptr)
        return;

    auto record = loadAddress (runtimeErrors);
    auto recorded = cc.newLabel();

    cc.cmp (x86::dword_ptr (record, 0), 0);
    cc.jne (recorded);
    cc.mov (x86::dword_ptr (record, 0), (int) RuntimeErrorRecord::OutOfBounds);
    cc.mov (x86::dword_ptr (record, 4), where.location.getLine());
    cc.mov (x86::dword_ptr (record, 8), index.gp().r32());
    cc.bind (recorded);
    cc.add (x86::dword_ptr (record, 12), 1);
}

AssemblyRegister FunctionCodeGenerator::emitElementOrMember (Expr& e)
{
    auto t = emitLocation (e);
    auto r = load (t.location);
    // Must follow the load directly: its jump separates the path that loaded the value from the
    // one that clears the register.
    finishAccess (t, r);
    return r;
}

//==============================================================================
AssemblyRegister FunctionCodeGenerator::emitAssignment (Assignment& a)
{
    auto target = a.getSubExpr (1);
    const auto op = a.assignmentType;

    // Objects are assigned in memory and give no value, so an invalid register is returned.
    // Releasing that does nothing.
    if (const auto targetType = target->getTypeInfo(); targetType.isComplexType())
    {
        auto t = emitLocation (*target);

        // A wrap a loop holds in a register is assigned there.
        const bool isWrapRegister = getWrapType (targetType) != nullptr && ! t.location.isMemoryLocation
                                    && t.location.type == Types::Integer;

        if (! isWrapRegister && (! t.location.isMemoryLocation || t.location.type != Types::Pointer || t.guarded))
            a.throwError ("Can't assign to this expression");

        emitComplexAssignment (t.location, targetType, *a.getSubExpr (0), op, a, target.get());
        return {};
    }

    // The value is emitted before a new local is added, so in a definition that reads a name it is
    // about to hide, the outer variable is still found.
    auto value = emitExpression (a.getSubExpr (0).get());

    if (auto* ref = dynamic_cast<VariableReference*> (target.get()))
    {
        const bool isClassVariable = classData != nullptr && classData->getDataPointer (ref->id.id) != nullptr;

        // A definition makes a new local, also when an enclosing block (or an
        // inlined caller) has one of the same name.
        if (a.isFirstAssignment && ! isClassVariable)
        {
            // An object type gives a pointer register, which is refused here: objects are defined
            // through ComplexTypeDefinition and get memory.
            auto r = pool.getVariableRegister (builtInType (*ref));

            if (! r.isValid() || r.type == Types::Pointer)
                a.throwError ("Can't define a local " + ref->getTypeInfo().toString() + " yet");

            locals.push_back ({ ref->id.id, r });
        }

        if (auto* local = findLocal (ref->id.id); local != nullptr && ! local->isMemoryLocation)
        {
            const auto r = *local;

            if (op == Tok::assign_)
                copy (r, value);
            else
                emitOperation (op, r, value, a);

            release (value);
            return r;
        }
    }

    auto t = emitLocation (*target);

    if (! t.location.isMemoryLocation)
        a.throwError ("Can't assign to this expression");

    if (op == Tok::assign_)
    {
        store (t.location, value);
        // No register is cleared for a skipped store. The value was computed before the test of
        // the index, so it is valid on both paths as the result of the assignment.
        finishAccess (t, {});
        return value;
    }

    // A compound assignment computes the place once and uses it for reading and writing. The index
    // of "b[i] += x" is therefore evaluated a single time.
    auto current = load (t.location);
    emitOperation (op, current, value, a);
    store (t.location, current);
    release (value);
    finishAccess (t, current);
    return current;
}

// Before the operator (++i) the result is the changed value, after it (i++) a copy from before the
// change. checkNode() has made sure that the operand is an int.
AssemblyRegister FunctionCodeGenerator::emitIncrement (Increment& inc)
{
    auto operand = inc.getSubExpr (0);
    auto step = [&] (const AssemblyRegister& r) { inc.isDecrementOp ? cc.dec (r.gp()) : cc.inc (r.gp()); };

    if (auto* ref = dynamic_cast<VariableReference*> (operand.get()))
    {
        if (auto* local = findLocal (ref->id.id); local != nullptr && ! local->isMemoryLocation)
        {
            const auto r = *local;

            if (inc.isPrefix)
            {
                // Gives the variable's own register, so no copy is made. A caller that needs to
                // keep the value has to copy it.
                step (r);
                return r;
            }

            // With i at 4, "i++" copies 4 to the temporary, raises i to 5 and returns the 4.
            auto previous = pool.getTemporary (Types::Integer);
            copy (previous, r);
            step (r);
            return previous;
        }
    }

    auto t = emitLocation (*operand);

    if (! t.location.isMemoryLocation)
        inc.throwError ("Can't increment this expression");

    auto current = load (t.location);
    AssemblyRegister previous;

    if (! inc.isPrefix)
    {
        previous = pool.getTemporary (Types::Integer);
        copy (previous, current);
    }

    step (current);
    store (t.location, current);

    if (inc.isPrefix)
    {
        finishAccess (t, current);
        return current;
    }

    // In the postfix case the changed value is in memory now, and just the older copy is still
    // needed.
    release (current);
    finishAccess (t, previous);
    return previous;
}

//==============================================================================
AssemblyRegister FunctionCodeGenerator::emitCall (FunctionCall& call)
{
    // A copy, since the function pointer may be filled in below and the description stored in the
    // tree is left as it was.
    auto f = call.function;

    if (f.function == nullptr && call.functionClass != nullptr)
        call.functionClass->fillJitFunctionPointer (f);

    // An inliner writes the callee's instructions in place of a call. It is used when inlining is
    // on, and also when it is off but there is no function to call instead. Functions of the class
    // itself are always called.
    const bool hasAsmInliner = f.inliner != nullptr && f.inliner->asmInliner;
    const bool useInliner = hasAsmInliner && call.callType != FunctionCall::RootFunction
                            && (inlining || f.function == nullptr);

    if (! useInliner && f.function == nullptr && call.callType != FunctionCall::RootFunction)
        call.throwError ("Can't find function pointer to JIT function " + f.getSignature());

    AssemblyRegister object;

    // The object is evaluated before the arguments. A call from a struct's function to a sibling
    // uses the object pointer that this function was given.
    if (call.objectExpression != nullptr)
        object = emitObjectAddress (*call.objectExpression);
    else if (call.passesOwnObject)
        object = objectPointer;

    std::vector<AssemblyRegister> arguments;

    // Variables passed by reference from a register live in a stack slot for
    // the call and are read back after it.
    struct Spilled
    {
        AssemblyRegister variable;
        x86::Mem slot;
    };

    std::vector<Spilled> spilled;

    auto slotFor = [&] (const AssemblyRegister& variable, const Statement& where) {
        // A variable that is passed twice by reference gets one slot. Both parameters then refer
        // to the same memory, as the source says, and there is one value to read back.
        for (const auto& s : spilled)
            if (s.variable.isSameRegister (variable))
                return s.slot;

        const auto size = TypeHelpers::getNativeSize (variable.type);
        auto slot = allocateStack (size, size, where);
        slot.setSize ((uint32_t) size);
        store (AssemblyRegister::makeMemoryLocation (variable.type, slot), variable);
        spilled.push_back ({ variable, slot });
        return slot;
    };

    for (int i = 0; i < call.getNumArguments(); ++i)
    {
        const auto& parameter = f.args.getReference (i).typeInfo;
        auto argument = call.argumentAt (i);

        if (parameter.isComplexType())
        {
            auto address = emitObjectAddress (*argument);

            // Without the copy, a callee that changes its parameter would change the caller's
            // object. The slot lies in this function's frame and is thus valid for the whole call.
            if (! parameter.isReference())
            {
                // By value: the callee gets a copy of its own.
                auto type = parameter.getComplexType();
                auto slot = allocateStack (type->getByteSize(), type->getAlignment(), *argument);
                emitComplexTypeCopy (AssemblyRegister::makeMemoryLocation (Types::Pointer, slot, type), address, *type, *argument);
                auto copyAddress = pool.getTemporary (Types::Pointer);
                cc.lea (copyAddress.gp(), slot);
                release (address);
                address = copyAddress;
            }

            arguments.push_back (address);
            continue;
        }

        if (parameter.isReference() && RegisterPool::isArithmeticType (parameter.getType()))
        {
            auto* ref = dynamic_cast<VariableReference*> (argument.get());
            auto address = pool.getTemporary (Types::Pointer);
            cc.setInlineComment ("arg reference -> stack");

            // A local in a register has no address, so it is stored in a slot whose address is
            // passed. A local in memory and a class variable pass their real address and need no
            // reading back.
            if (auto* local = findLocal (ref->id.id))
                cc.lea (address.gp(), local->isMemoryLocation ? local->memory : slotFor (*local, *argument));
            else
                cc.mov (address.gp(), asmjit::imm ((uint64_t) (uintptr_t) getClassVariableAddress (*ref)));

            arguments.push_back (address);
            continue;
        }

        auto v = emitExpression (argument.get());

        // For "f (x, ++x)" the first argument would be x's own register, which the second one
        // changes before the call is made. The copy keeps the value from when the argument was
        // evaluated.
        if (! v.isTemporary && RegisterPool::isArithmeticType (v.type))
            v = makeTemporary (v, "Parameter Save");

        arguments.push_back (v);
    }

    AssemblyRegister result;

    if (! isVoid (f.returnType))
    {
        // Taken while the arguments are still held, so the result can't share a register with one
        // of them. An inliner may thus write it before it has read them all.
        result = pool.getTemporary (f.returnType.getEffectiveType());

        if (! result.isValid())
            call.throwError ("Can't call a function returning " + f.returnType.toString());
    }

    // Comes after the arguments and right before the call, so the handler sees the variables as
    // they are when the call is made.
    if (isBreakpointCall (f))
    {
        const auto line = call.location.getLine();
        emitBreakpoint (line);
        call.listingComment = "Line " + juce::String (line) + " Breakpoint";
    }

    // The inliner gets its registers in the same roles a call would have: object, arguments in
    // order, and a target that is invalid for void functions.
    if (useInliner)
    {
        AsmInlineData data (*this);
        data.templateParameters = f.templateParameters;
        data.target = result;
        data.object = object;
        data.arguments = arguments;

        const auto r = f.inlineFunction (&data);

        if (r.failed())
            call.throwError (r.getErrorMessage());
    }
    else
    {
        asmjit::FuncSignatureBuilder signature (asmjit::CallConvId::kX64SystemV);
        signature.setRet (isVoid (f.returnType) ? asmjit::TypeId::kVoid : getArgumentType (f.returnType));

        AssemblyRegister boundObject;

        // The object, if there is one, is a hidden first argument. A member call passes the object
        // of the expression, and a library function may bring a fixed one of its own, whose
        // address goes into the code as a number.
        if (object.isValid())
        {
            signature.addArg (asmjit::TypeId::kUIntPtr);
        }
        else if (f.object != nullptr)
        {
            signature.addArg (asmjit::TypeId::kUIntPtr);
            boundObject = pool.getTemporary (Types::Pointer);
            cc.setInlineComment ("Push function object");
            cc.mov (boundObject.gp(), asmjit::imm ((uint64_t) (uintptr_t) f.object));
        }

        for (const auto& a : f.args)
            signature.addArg (getArgumentType (a.typeInfo));

        asmjit::InvokeNode* node = nullptr;
        // A function of the class has no address yet, as it is part of the code that is being
        // written. It is called by its label, which also works for one whose body comes later.
        // Other functions are called by their address.
        const bool toClassFunction = call.callType == FunctionCall::RootFunction;
        const auto invoked = toClassFunction ? cc.invoke (&node, resolver->getRootLabel (f, call), signature)
                                             : cc.invoke (&node, (uint64_t) (uintptr_t) f.function, signature);

        if (invoked != asmjit::kErrorOk || node == nullptr)
            call.throwError ("Can't emit the call of " + f.getSignature());

        // The note for the listing is kept with the call's node and written later, so that its
        // text costs nothing unless a listing is requested.
        comments->push_back ({ node, &call });

        uint32_t slot = 0;

        // The arguments have to be set in the order in which the signature was built: the object
        // first, then the parameters.
        if (object.isValid())
            node->setArg (slot++, object.reg);
        else if (boundObject.isValid())
            node->setArg (slot++, boundObject.reg);

        for (const auto& a : arguments)
            node->setArg (slot++, a.reg);

        if (result.isValid())
            node->setRet (0, result.reg);

        release (boundObject);
    }

    // The callee may have written through the reference, so the variable's register takes over
    // what the slot holds now. This is done after the result was bound to its own register, and
    // leaves that one alone.
    for (const auto& s : spilled)
    {
        auto slot = s.slot;
        const auto& v = s.variable;

        if (v.type == Types::Integer)      cc.mov (v.gp(), slot);
        else if (v.type == Types::Double)  cc.movsd (v.xmm(), slot);
        else                               cc.movss (v.xmm(), slot);
    }

    for (const auto& a : arguments)
        release (a);

    release (object);
    return result;
}

// Emits a call that has no node in the tree, with registers that are ready for it. Values aren't
// converted, so each argument must already have the type of its parameter. The caller keeps its
// registers, as none is released here, and most failures come back as a result for the caller to
// report.
juce::Result FunctionCodeGenerator::emitFunctionCall (const FunctionDesc& callee, const AssemblyRegister& object,
                                                      const std::vector<AssemblyRegister>& arguments, const AssemblyRegister& target)
{
    // The current statement stands in for the missing call node: it supplies the source position
    // for the resolver. Comparing the number of arguments keeps the registers in step with the
    // signature.
    if (currentStatement == nullptr || callee.args.size() != (int) arguments.size())
        return juce::Result::fail ("Can't resolve function call");

    auto f = callee;
    const bool toClassFunction = resolver != nullptr && resolver->isClassFunction (f);

    if (toClassFunction)
    {
        // Has the callee checked if that hasn't happened yet, as its label and final signature are
        // needed below.
        f = resolver->prepareRootCall (callee, *currentStatement);
    }
    else if (f.inliner != nullptr && f.inliner->asmInliner && (inlining || f.function == nullptr))
    {
        AsmInlineData data (*this);
        data.templateParameters = f.templateParameters;
        data.target = target;
        data.object = object;
        data.arguments = arguments;
        return f.inlineFunction (&data);
    }
    else if (f.function == nullptr)
    {
        // With neither an inliner that may be used nor an address there is nothing to call.
        return juce::Result::fail ("Can't resolve function call");
    }

    asmjit::FuncSignatureBuilder signature (asmjit::CallConvId::kX64SystemV);
    signature.setRet (isVoid (f.returnType) ? asmjit::TypeId::kVoid : getArgumentType (f.returnType));

    if (object.isValid())
        signature.addArg (asmjit::TypeId::kUIntPtr);

    for (const auto& a : f.args)
        signature.addArg (getArgumentType (a.typeInfo));

    asmjit::InvokeNode* node = nullptr;
    const auto invoked = toClassFunction ? cc.invoke (&node, resolver->getRootLabel (f, *currentStatement), signature)
                                         : cc.invoke (&node, (uint64_t) (uintptr_t) f.function, signature);

    if (invoked != asmjit::kErrorOk || node == nullptr)
        return juce::Result::fail ("Can't emit the call of " + f.getSignature());

    uint32_t slot = 0;

    if (object.isValid())
        node->setArg (slot++, object.reg);

    for (const auto& a : arguments)
        node->setArg (slot++, a.reg);

    // The target may be left out when the value isn't wanted. The signature still names the return
    // type, so the call itself is the same.
    if (target.isValid() && ! isVoid (f.returnType))
        node->setRet (0, target.reg);

    return juce::Result::ok();
}

} // namespace jit
} // namespace tamo

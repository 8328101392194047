#include "engine/dsp_language/compiler/CodeGenerator.h"

#include <cmath>

namespace tamo
{
namespace jit
{
using namespace Operations;
namespace Tok = JitTokens;
namespace x86 = asmjit::x86;

//==============================================================================
asmjit::x86::Reg RegisterPool::create (int type)
{
    ++numCreated;

    if (type == Types::Integer)
        return cc.newInt32();

    if (type == Types::Double)
        return cc.newXmmSd();

    return cc.newXmmSs();
}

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

    return { type, create (type), true };
}

AssemblyRegister RegisterPool::getVariableRegister (int type)
{
    if (! hasRegisterType (type))
        return {};

    return { type, create (type), false };
}

void RegisterPool::release (const AssemblyRegister& r)
{
    if (! r.isValid() || ! r.isTemporary)
        return;

    for (const auto& f : freeTemporaries)
        if (f.isSameRegister (r))
            return;

    freeTemporaries.push_back (r);
}

//==============================================================================
namespace
{
double remainderOfDoubles (double a, double b) noexcept { return std::fmod (a, b); }
float remainderOfFloats (float a, float b) noexcept { return std::fmod (a, b); }

bool isIntegerZero (Expression& e)
{
    if (! e.isConstExpr())
        return false;

    const auto v = e.getConstExprValue();
    return v.getType() == Types::Integer && v.toInt() == 0;
}

int builtInType (Expression& e)
{
    const auto t = e.getTypeInfo();
    return t.isComplexType() ? (int) Types::Pointer : t.getType();
}
} // namespace

FunctionCodeGenerator::FunctionCodeGenerator (asmjit::x86::Compiler& c, BaseCompiler* bc, RootClassData* data,
                                              const TypeDesc& r)
    : cc (c), compiler (bc), classData (data), returnType (r), pool (c)
{
}

void FunctionCodeGenerator::addParameter (const Symbol& s, const AssemblyRegister& r)
{
    locals.push_back ({ s.id, r });
}

void FunctionCodeGenerator::compileBody (Statement* body)
{
    checkTypes (body);
    emitStatement (body);

    const bool isVoid = ! returnType.isComplexType() && returnType.getType() == Types::Void;

    if (isVoid)
        cc.ret();
    else if (! alwaysReturns (body))
        body->throwError ("Not all paths return a value");
}

bool FunctionCodeGenerator::alwaysReturns (Statement* s)
{
    if (dynamic_cast<ReturnStatement*> (s) != nullptr)
        return true;

    if (auto* i = dynamic_cast<IfStatement*> (s))
    {
        auto t = i->getTrueBranch(), f = i->getFalseBranch();
        return t != nullptr && f != nullptr && alwaysReturns (t.get()) && alwaysReturns (f.get());
    }

    if (dynamic_cast<StatementBlock*> (s) != nullptr || dynamic_cast<SyntaxTree*> (s) != nullptr)
        for (int i = 0; i < s->getNumChildStatements(); ++i)
            if (alwaysReturns (s->getChildStatement (i).get()))
                return true;

    return false;
}

//==============================================================================
void FunctionCodeGenerator::checkTypes (Statement* s)
{
    s->currentCompiler = compiler;

    for (int i = 0; i < s->getNumChildStatements(); ++i)
        if (auto c = s->getChildStatement (i))
            checkTypes (c.get());

    checkNode (s);
}

void FunctionCodeGenerator::checkNode (Statement* s)
{
    const TypeDesc intType (Types::Integer);

    if (dynamic_cast<SyntaxTree*> (s) != nullptr || dynamic_cast<StatementBlock*> (s) != nullptr
        || dynamic_cast<Noop*> (s) != nullptr || dynamic_cast<Immediate*> (s) != nullptr
        || dynamic_cast<VariableReference*> (s) != nullptr || dynamic_cast<Cast*> (s) != nullptr)
        return;

    if (auto* n = dynamic_cast<Negation*> (s))
    {
        if (! RegisterPool::hasRegisterType (builtInType (*n->getSubExpr (0))))
            n->throwError ("Can't negate " + n->getSubExpr (0)->getTypeInfo().toString());

        return;
    }

    if (auto* b = dynamic_cast<BinaryOp*> (s))
    {
        if (b->isLogicOp())
        {
            b->coerceChild (0, intType);
            b->coerceChild (1, intType);
            return;
        }

        // The left operand's type, unless it is an int constant meeting a
        // floating operand.
        auto t = b->getSubExpr (0)->getTypeInfo();
        const auto rightType = b->getSubExpr (1)->getTypeInfo();

        if (b->getSubExpr (0)->isConstExpr() && ! t.isComplexType() && t.getType() == Types::Integer
            && ! rightType.isComplexType() && TypeHelpers::isFloatingPoint (rightType.getType()))
            t = rightType;

        b->coerceChild (0, t);
        b->coerceChild (1, t);

        if (t.isComplexType() || ! RegisterPool::hasRegisterType (t.getType()))
            b->throwError ("Can't use " + t.toString() + " in an arithmetic operation");

        if (t.getType() == Types::Integer && (b->op == Tok::divide || b->op == Tok::modulo)
            && isIntegerZero (*b->getSubExpr (1)))
            b->throwError ("Division by zero");

        return;
    }

    if (auto* c = dynamic_cast<Compare*> (s))
    {
        auto left = c->getSubExpr (0), right = c->getSubExpr (1);
        const auto lt = builtInType (*left), rt = builtInType (*right);

        if (! RegisterPool::hasRegisterType (lt) || ! RegisterPool::hasRegisterType (rt))
            c->throwError ("Can't compare " + left->getTypeInfo().toString() + " with " + right->getTypeInfo().toString());

        if (lt != rt)
        {
            c->logMessage (compiler, BaseCompiler::WarningMessage, "Implicit cast to int for comparison");
            Statement::Ptr replacement;

            if (right->isConstExpr())
                replacement = ConstExprEvaluator::evalCast (right, lt).get();

            if (replacement == nullptr)
            {
                auto* cast = new Cast (c->location, nullptr, TypeDesc (lt));
                replacement = cast;
                cast->setComment ("Implicit cast");
                c->replaceChildAt (1, replacement);
                cast->addStatement (right.get());
            }
            else
            {
                c->replaceChildAt (1, replacement);
            }
        }

        return;
    }

    if (auto* n = dynamic_cast<LogicalNot*> (s))
    {
        auto operand = n->getSubExpr (0);

        if (operand->getTypeInfo().isComplexType() || operand->getTypeInfo().getType() != Types::Integer)
            n->throwError ("Wrong type for logic operation");

        return;
    }

    if (auto* inc = dynamic_cast<Increment*> (s))
    {
        auto operand = inc->getSubExpr (0);

        if (dynamic_cast<Increment*> (operand.get()) != nullptr)
            inc->throwError ("Can't combine incrementors");

        if (inc->getType() != Types::Integer)
            inc->throwError ("Can't increment non integer variables.");

        if (auto* ref = dynamic_cast<VariableReference*> (operand.get()); ref != nullptr && ref->id.typeInfo.isConst())
            inc->throwError ("Can't change constant variable");

        return;
    }

    if (auto* a = dynamic_cast<Assignment*> (s))
    {
        auto* target = a->getTargetVariable();

        if (target == nullptr)
            a->throwError ("Can't assign to " + a->getSubExpr (1)->getStatementId().toString() + " yet");

        if (target->id.typeInfo.isConst() && ! a->isFirstAssignment)
            a->throwError ("Can't change constant variable");

        a->coerceChild (0, target->getTypeInfo());

        if (target->getType() == Types::Integer && (a->assignmentType == Tok::divide || a->assignmentType == Tok::modulo)
            && isIntegerZero (*a->getSubExpr (0)))
            a->throwError ("Division by zero");

        return;
    }

    if (auto* t = dynamic_cast<TernaryOp*> (s))
    {
        t->coerceChild (0, intType);
        t->type = TypeDesc (Types::Dynamic);
        t->type = t->unifyChildTypes (1, TypeDesc (Types::Dynamic));
        return;
    }

    if (auto* r = dynamic_cast<ReturnStatement*> (s))
    {
        const bool isVoid = ! returnType.isComplexType() && returnType.getType() == Types::Void;

        if (isVoid && ! r->isVoid())
            r->throwError ("Can't return a value from a void function.");

        if (! isVoid && r->isVoid())
            r->throwError ("function must return a value");

        if (! isVoid)
            r->coerceChild (0, returnType);

        return;
    }

    if (auto* i = dynamic_cast<IfStatement*> (s))
    {
        auto condition = dynamic_cast<Expression*> (i->getChildStatement (0).get());

        if (condition == nullptr || condition->getTypeInfo().isComplexType() || condition->getType() != Types::Integer)
            s->throwError ("Wrong type for logic operation");

        return;
    }

    s->throwError ("Can't generate code for " + s->getStatementId().toString() + " yet");
}

//==============================================================================
void FunctionCodeGenerator::emitStatement (Statement* s)
{
    currentStatement = s;

    if (dynamic_cast<SyntaxTree*> (s) != nullptr || dynamic_cast<StatementBlock*> (s) != nullptr)
    {
        for (int i = 0; i < s->getNumChildStatements(); ++i)
            emitStatement (s->getChildStatement (i).get());

        return;
    }

    if (dynamic_cast<Noop*> (s) != nullptr)
        return;

    if (auto* r = dynamic_cast<ReturnStatement*> (s))
    {
        if (r->isVoid())
        {
            cc.ret();
            return;
        }

        auto v = emitExpression (r->getSubExpr (0).get());
        cc.ret (v.reg);
        release (v);
        return;
    }

    if (auto* i = dynamic_cast<IfStatement*> (s))
    {
        auto condition = emitExpression (dynamic_cast<Expression*> (i->getChildStatement (0).get()));
        auto elseLabel = cc.newLabel(), endLabel = cc.newLabel();
        cc.test (condition.gp(), condition.gp());
        release (condition);
        cc.jz (elseLabel);
        emitStatement (i->getTrueBranch().get());

        if (auto f = i->getFalseBranch())
        {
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

    if (auto* e = dynamic_cast<Expression*> (s))
    {
        release (emitExpression (e));
        return;
    }

    s->throwError ("Can't generate code for " + s->getStatementId().toString() + " yet");
}

AssemblyRegister FunctionCodeGenerator::emitExpression (Expr* e)
{
    if (e == nullptr)
        currentStatement->throwError ("Missing expression");

    if (e->isConstExpr())
        return emitConstant (e->getConstExprValue(), builtInType (*e), *e);

    if (auto* ref = dynamic_cast<VariableReference*> (e))  return emitReference (*ref);
    if (auto* c = dynamic_cast<Cast*> (e))                 return emitCast (*c);
    if (auto* n = dynamic_cast<Negation*> (e))             return emitNegation (*n);
    if (auto* b = dynamic_cast<BinaryOp*> (e))             return b->isLogicOp() ? emitLogic (*b) : emitBinary (*b);
    if (auto* c = dynamic_cast<Compare*> (e))              return emitCompare (*c);
    if (auto* n = dynamic_cast<LogicalNot*> (e))           return emitLogicalNot (*n);
    if (auto* t = dynamic_cast<TernaryOp*> (e))            return emitTernary (*t);
    if (auto* a = dynamic_cast<Assignment*> (e))           return emitAssignment (*a);
    if (auto* inc = dynamic_cast<Increment*> (e))          return emitIncrement (*inc);

    e->throwError ("Can't generate code for " + e->getStatementId().toString() + " yet");
}

//==============================================================================
void FunctionCodeGenerator::copy (const AssemblyRegister& dst, const AssemblyRegister& src)
{
    if (dst.isSameRegister (src))
        return;

    if (dst.type == Types::Integer)
        cc.mov (dst.gp(), src.gp());
    else
        cc.movaps (dst.xmm(), src.xmm());
}

AssemblyRegister FunctionCodeGenerator::makeTemporary (const AssemblyRegister& v, const char* comment)
{
    if (v.isTemporary)
        return v;

    auto t = pool.getTemporary (v.type);

    if (comment != nullptr)
        cc.setInlineComment (comment);

    copy (t, v);
    return t;
}

const AssemblyRegister* FunctionCodeGenerator::findLocal (const QualifiedId& id) const
{
    for (const auto& l : locals)
        if (l.id == id)
            return &l.reg;

    return nullptr;
}

void* FunctionCodeGenerator::getClassVariableAddress (const VariableReference& ref) const
{
    void* address = classData != nullptr ? classData->getDataPointer (ref.id.id) : nullptr;

    if (address == nullptr)
        ref.throwError ("Can't find variable " + ref.id.id.toString());

    return address;
}

void FunctionCodeGenerator::load (const AssemblyRegister& dst, void* address)
{
    auto p = cc.newIntPtr();
    cc.mov (p, asmjit::imm ((uint64_t) (uintptr_t) address));

    if (dst.type == Types::Integer)
        cc.mov (dst.gp(), x86::dword_ptr (p));
    else if (dst.type == Types::Double)
        cc.movsd (dst.xmm(), x86::qword_ptr (p));
    else
        cc.movss (dst.xmm(), x86::dword_ptr (p));
}

void FunctionCodeGenerator::store (void* address, const AssemblyRegister& src)
{
    auto p = cc.newIntPtr();
    cc.mov (p, asmjit::imm ((uint64_t) (uintptr_t) address));

    if (src.type == Types::Integer)
        cc.mov (x86::dword_ptr (p), src.gp());
    else if (src.type == Types::Double)
        cc.movsd (x86::qword_ptr (p), src.xmm());
    else
        cc.movss (x86::dword_ptr (p), src.xmm());
}

//==============================================================================
AssemblyRegister FunctionCodeGenerator::emitConstant (const TypedValue& value, int type, const Statement& where)
{
    if (! RegisterPool::hasRegisterType (type) || ! TypeHelpers::isNumeric (value.getType()))
        where.throwError ("Can't generate code for this constant");

    auto r = pool.getTemporary (type);
    const auto v = value.convertTo (type);

    if (type == Types::Integer)
    {
        if (v.toInt() == 0)
            cc.xor_ (r.gp(), r.gp());
        else
            cc.mov (r.gp(), asmjit::imm (v.toInt()));
    }
    else if (type == Types::Double)
    {
        const auto d = v.toDouble();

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
    if (auto* local = findLocal (ref.id.id))
        return *local;

    auto* address = getClassVariableAddress (ref);
    auto r = pool.getTemporary (builtInType (ref));

    if (! r.isValid())
        ref.throwError ("Can't load " + ref.getTypeInfo().toString() + " " + ref.id.id.toString());

    load (r, address);
    return r;
}

AssemblyRegister FunctionCodeGenerator::emitCast (Cast& c)
{
    auto v = emitExpression (c.getSubExpr (0).get());
    const auto to = builtInType (c);

    if (v.type == to)
        return v;

    auto t = pool.getTemporary (to);

    if (! t.isValid())
        c.throwError ("Can't cast " + c.getSubExpr (0)->getTypeInfo().toString() + " to " + c.getTypeInfo().toString());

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
        cc.neg (t.gp());
        return t;
    }

    // Flips the sign bit only: -0 and NaN stay what they are with the sign changed.
    TemporaryRegister mask (pool, t.type);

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
    auto result = makeTemporary (left, "temp register for binary op");
    auto right = emitExpression (b.getSubExpr (1).get());
    emitOperation (b.op, result, right, b);
    release (right);
    return result;
}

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

    const bool d = dst.type == Types::Double;
    const auto a = dst.xmm(), b = src.xmm();

    if (op == Tok::plus)         d ? cc.addsd (a, b) : cc.addss (a, b);
    else if (op == Tok::minus)   d ? cc.subsd (a, b) : cc.subss (a, b);
    else if (op == Tok::times)   d ? cc.mulsd (a, b) : cc.mulss (a, b);
    else if (op == Tok::divide)  d ? cc.divsd (a, b) : cc.divss (a, b);
    else if (op == Tok::modulo)  emitFloatingRemainder (dst, src, where);
    else where.throwError ("Can't generate code for " + juce::String (op));
}

void FunctionCodeGenerator::emitIntegerDivision (bool remainder, const AssemblyRegister& dst, const AssemblyRegister& src)
{
    auto zeroDivisor = cc.newLabel(), minusOne = cc.newLabel(), done = cc.newLabel();
    auto high = cc.newInt32();

    cc.test (src.gp(), src.gp());
    cc.jz (zeroDivisor);
    cc.cmp (src.gp(), -1);
    cc.je (minusOne);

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

    call->setArg (0, dst.reg);
    call->setArg (1, src.reg);
    call->setRet (0, dst.reg);
}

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
            compare (right, left);
            op == Tok::lessThan ? cc.seta (r8) : cc.setae (r8);
        }
        else
        {
            TemporaryRegister temporary (pool, Types::Integer);
            const auto& parity = temporary.reg;
            cc.xor_ (parity.gp(), parity.gp());
            compare (left, right);

            if (op == Tok::equals)
            {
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

AssemblyRegister FunctionCodeGenerator::emitAssignment (Assignment& a)
{
    auto* target = a.getTargetVariable();
    auto value = emitExpression (a.getSubExpr (0).get());
    const auto op = a.assignmentType;

    auto* local = findLocal (target->id.id);

    if (local == nullptr && a.isFirstAssignment && (classData == nullptr || classData->getDataPointer (target->id.id) == nullptr))
    {
        auto r = pool.getVariableRegister (builtInType (*target));

        if (! r.isValid())
            a.throwError ("Can't define a local " + target->getTypeInfo().toString() + " yet");

        locals.push_back ({ target->id.id, r });
        local = &locals.back().reg;
    }

    if (local != nullptr)
    {
        const auto r = *local;

        if (op == Tok::assign_)
            copy (r, value);
        else
            emitOperation (op, r, value, a);

        release (value);
        return r;
    }

    auto* address = getClassVariableAddress (*target);

    if (op == Tok::assign_)
    {
        store (address, value);
        return value;
    }

    auto current = pool.getTemporary (value.type);
    load (current, address);
    emitOperation (op, current, value, a);
    store (address, current);
    release (value);
    return current;
}

AssemblyRegister FunctionCodeGenerator::emitIncrement (Increment& inc)
{
    auto* ref = dynamic_cast<VariableReference*> (inc.getSubExpr (0).get());

    if (ref == nullptr)
        inc.throwError ("Can't increment " + inc.getSubExpr (0)->getStatementId().toString() + " yet");

    auto step = [&] (const AssemblyRegister& r) { inc.isDecrementOp ? cc.dec (r.gp()) : cc.inc (r.gp()); };

    if (auto* local = findLocal (ref->id.id))
    {
        const auto r = *local;

        if (inc.isPrefix)
        {
            step (r);
            return r;
        }

        auto previous = pool.getTemporary (Types::Integer);
        copy (previous, r);
        step (r);
        return previous;
    }

    auto* address = getClassVariableAddress (*ref);
    auto current = pool.getTemporary (Types::Integer);
    load (current, address);
    AssemblyRegister previous;

    if (! inc.isPrefix)
    {
        previous = pool.getTemporary (Types::Integer);
        copy (previous, current);
    }

    step (current);
    store (address, current);

    if (inc.isPrefix)
        return current;

    release (current);
    return previous;
}

} // namespace jit
} // namespace tamo

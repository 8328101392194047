/*
 * Handles values that live in memory as objects: wraps, dyns, spans, structs and float4s. The
 * check methods come first: they fit types and reject what can't be assigned, and the emit methods
 * rely on that, as emitComplexAssignment does on checkComplexValue. Operators of wraps and dyns
 * run through inliners that getTypeFunctions attaches to the type's function class and runInliner
 * calls with the target and arguments in an AsmInlineData. Other objects are stored from bytes
 * built during compilation or copied chunk by chunk. The breakpoint code at the end writes the
 * current locals into the breakpoint handler's table.
 */
#include "engine/dsp_language/compiler/CodeGeneratorInternals.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tamo
{
namespace jit
{
using namespace Operations;
using namespace CodeGen;
namespace Tok = JitTokens;
namespace x86 = asmjit::x86;

namespace
{
// The limit is kept in bytes and shifted down for the message: 256 * 1024 >> 10 gives 256.
juce::String stackLimitText()
{
    return "Stack objects exceed the limit of " + juce::String ((int) (FunctionCodeGenerator::maxStackBytes >> 10)) + " KiB";
}

// Tells whether an expression names memory that already exists, so that its address can be taken;
// the result of a call, a cast or arithmetic has none. The test looks at the node kind alone, so a
// reference to a plain number passes too and callers check the type as well.
bool isAddressable (Statement& s)
{
    const auto k = kindOf (s);
    return k == Kind::Reference || k == Kind::Dot || k == Kind::Subscript || k == Kind::Simd || k == Kind::Memory;
}

// A compound assignment arrives with the token of its binary operator, so "=" is appended to show
// what the user wrote; a plain assignment already has its full text.
juce::String operatorText (Tok::TokenType op)
{
    return juce::String (op) + (op == Tok::assign_ ? "" : "=");
}

/** A memory operand of the size at a byte offset from the location. */
x86::Mem sized (x86::Mem m, int64_t offset, uint32_t size)
{
    // The operand is a copy, so the caller's stays as it was. The offset is added to the one the
    // operand already has, which lets calls be nested; a size of 0 leaves the operand unsized, as
    // the lea instructions below use it.
    m.addOffset (offset);
    m.setSize (size);
    return m;
}

// The static_cast relies on isHighLevel telling the two kinds of inline data apart; null and
// high-level data both give null, which the inliners report as a failure.
AsmInlineData* asAsmData (InlineData* d)
{
    return d != nullptr && ! d->isHighLevel() ? static_cast<AsmInlineData*> (d) : nullptr;
}

//==============================================================================
// The machine code behind the operators of wraps, dyns and spans.

/** True for a wrap held as its int in a register (a loop's class variable),
    not as the address of its memory. */
bool isWrapRegister (const AssemblyRegister& r)
{
    return r.isValid() && ! r.isMemoryLocation && r.type == Types::Integer;
}

/** wrap<N> = value: the value brought into 0 ... N - 1. Argument 1 is the
    int value; the target is the wrap. */
Inliner::Func makeWrapAssignment (int limit)
{
    return [limit] (InlineData* d) {
        auto* data = asAsmData (d);

        // Argument 0 repeats the target and isn't read here. A failure is returned, not thrown,
        // and runInliner turns it into an error at the statement.
        if (data == nullptr || data->arguments.size() < 2)
            return juce::Result::fail ("Can't inline the wrap assignment");

        auto& cc = data->generator.getAssembler();
        const bool intoRegister = isWrapRegister (data->target);
        auto destination = intoRegister ? x86::Mem() : FunctionCodeGenerator::getObjectMemory (data->target);
        destination.setSize (4);

        const auto& value = data->arguments[1];

        // Into a register a power of two's wrap masks the register itself.
        if (intoRegister && limit >= 1 && (limit & (limit - 1)) == 0)
        {
            // Masking also wraps negative values correctly, because two's complement keeps the low
            // bits: with N = 8, 9 & 7 gives 1 and -3 & 7 gives 5.
            const auto t = data->target.gp().r32();

            if (value.isMemoryLocation)
                cc.mov (t, sized (value.memory, 0, 4));
            else if (! value.isSameRegister (data->target))
                cc.mov (t, value.gp().r32());

            cc.and_ (t, limit - 1);
            return juce::Result::ok();
        }

        // The work is done in a new register because the value may sit in a variable's own
        // register, which an assignment from it mustn't change.
        auto r = cc.newInt32();

        if (value.isMemoryLocation)
            cc.mov (r, sized (value.memory, 0, 4));
        else
            cc.mov (r, value.gp().r32());

        if (limit < 1)
        {
            // A limit below 1 leaves no range to wrap into, so the wrap becomes 0 whatever the
            // value is. This also keeps a zero divisor away from the idiv below.
            cc.xor_ (r, r);
        }
        else if ((limit & (limit - 1)) == 0)
        {
            // With N = 1 the mask is 0, which gives the single value in range.
            cc.and_ (r, limit - 1);
        }
        else
        {
            // The remainder takes the sign of the value: a negative one is moved up by N.
            auto high = cc.newInt32(), divisor = cc.newInt32();
            auto positive = cc.newLabel();
            // N is at least 3 here, since smaller limits took the branches above. So idiv can meet
            // neither a zero divisor nor the overflow of the lowest int divided by -1, both of
            // which would fault.
            cc.mov (divisor, limit);
            // idiv divides the 64-bit pair high:r, so high must first hold the sign of r. It
            // leaves the quotient in r and the remainder in high. With N = 5, a value of 7 gives
            // 2; -7 gives -2, which is moved up to 3; -10 gives 0, which isn't negative and stays.
            cc.cdq (high, r);
            cc.idiv (high, r, divisor);
            cc.test (high, high);
            cc.jns (positive);
            cc.add (high, limit);
            cc.bind (positive);
            cc.mov (r, high);
        }

        if (intoRegister)
            cc.mov (data->target.gp().r32(), r);
        else
            cc.mov (destination, r);

        return juce::Result::ok();
    };
}

/** The int a wrap holds, into the target. */
juce::Result readWrap (InlineData* d)
{
    auto* data = asAsmData (d);

    if (data == nullptr || ! data->target.isValid() || ! data->object.isValid())
        return juce::Result::fail ("Can't inline the wrap read");

    data->generator.getAssembler().mov (data->target.gp(), sized (FunctionCodeGenerator::getObjectMemory (data->object), 0, 4));
    return juce::Result::ok();
}

/** dyn = span: a view of the span's elements (0, the count, the address).
    Argument 1 is the span's address; the target is the dyn. */
Inliner::Func makeDynAssignment (DynType::Ptr dyn)
{
    return [dyn] (InlineData* d) {
        auto* data = asAsmData (d);

        if (data == nullptr || data->arguments.size() < 2)
            return juce::Result::fail ("Can't inline the dyn assignment");

        const auto& value = data->arguments[1];
        auto* span = dynamic_cast<SpanType*> (value.complexType.get());

        // The span's address is stored as it stands, so it must be in a register, not in a memory
        // location. The element types must be equal because no element is converted.
        if (span == nullptr || value.isMemoryLocation || span->getElementType() != dyn->getElementType())
        {
            const auto valueText = value.complexType != nullptr ? value.complexType->toString() : getTypeName (value.type);
            return juce::Result::fail ("Can't assign" + valueText + " to " + dyn->toString());
        }

        auto& cc = data->generator.getAssembler();
        const auto m = FunctionCodeGenerator::getObjectMemory (data->target);

        cc.setInlineComment ("zero first 4 bytes");
        // For a span of 8 elements the dyn receives 0 at byte 0, 8 at byte 4 and the address at
        // byte 8. No element is copied: writes to the span show through the dyn, and the span must
        // live as long as the dyn is used, which checkViewLifetime enforces.
        cc.mov (sized (m, 0, 4), 0);
        cc.setInlineComment ("size");
        cc.mov (sized (m, 4, 4), span->getNumElements());
        cc.setInlineComment ("object ptr");
        cc.mov (sized (m, 8, 8), value.gp());
        return juce::Result::ok();
    };
}

/** The element count of a dyn (its word at byte 4), into the target. */
juce::Result readDynSize (InlineData* d)
{
    auto* data = asAsmData (d);

    if (data == nullptr || ! data->target.isValid() || ! data->object.isValid())
        return juce::Result::fail ("Can't inline size");

    data->generator.getAssembler().mov (data->target.gp(), sized (FunctionCodeGenerator::getObjectMemory (data->object), 4, 4));
    return juce::Result::ok();
}

// The count of a span is part of its type, so it becomes an immediate; the object isn't read and,
// unlike for a dyn, needn't be given.
Inliner::Func makeSpanSize (int numElements)
{
    return [numElements] (InlineData* d) {
        auto* data = asAsmData (d);

        if (data == nullptr || ! data->target.isValid())
            return juce::Result::fail ("Can't inline size");

        data->generator.getAssembler().mov (data->target.gp(), numElements);
        return juce::Result::ok();
    };
}

/** The special function of the type's class, or an empty description. */
FunctionDesc findTypeFunction (ComplexType& type, const juce::Identifier& name)
{
    // Going through getTypeFunctions ensures that the machine-code inliners are attached before
    // the description is copied out. The first function with the name is taken.
    if (auto fc = FunctionCodeGenerator::getTypeFunctions (type))
        for (int i = 0; i < fc->getNumFunctions(); ++i)
            if (auto* f = fc->getFunction (i); f->id.getIdentifier() == name)
                return *f;

    return {};
}

// Runs a function's machine-code inliner, which emits into the current function and leaves its
// result in data.target. A missing inliner and a failed one both end in an error located at the
// statement, so callers need no result check.
void runInliner (const FunctionDesc& f, AsmInlineData& data, const Statement& where)
{
    if (f.inliner == nullptr || ! f.inliner->asmInliner)
        where.throwError ("Can't inline " + f.id.toString());

    const auto r = f.inlineFunction (&data);

    if (r.failed())
        where.throwError (r.getErrorMessage());
}
} // namespace

//==============================================================================
bool FunctionCodeGenerator::holdsDyn (const ComplexType* type)
{
    // Types without a type object, such as int or float, arrive as null and end the recursion.
    if (type == nullptr)
        return false;

    if (dynamic_cast<const DynType*> (type) != nullptr)
        return true;

    if (auto* st = dynamic_cast<const StructType*> (type))
    {
        // One dyn at any depth is enough: a struct with a span of dyns as a member counts as
        // holding one.
        for (int i = 0; i < st->getNumMembers(); ++i)
            if (holdsDyn (st->getMember (i)->typeInfo.getTypePointer()))
                return true;

        return false;
    }

    if (auto* span = dynamic_cast<const SpanType*> (type))
        return holdsDyn (span->getElementType().getTypePointer());

    return false;
}

// Matches the type's functions by name and attaches the code makers above: assignment and int read
// for a wrap, assignment and size for a dyn, size for a span. Other functions keep what they have.
// Null means that the type has no function class.
FunctionClass::Ptr FunctionCodeGenerator::getTypeFunctions (ComplexType& type)
{
    FunctionClass::Ptr fc (type.getFunctionClass());

    if (fc == nullptr)
        return nullptr;

    const auto assign = FunctionClass::getSpecialSymbol (FunctionClass::AssignOverload);
    const auto cast = FunctionClass::getSpecialSymbol (FunctionClass::NativeTypeCast);
    const juce::Identifier size ("size");

    for (int i = 0; i < fc->getNumFunctions(); ++i)
    {
        auto* f = fc->getFunction (i);
        const auto name = f->id.getIdentifier();
        Inliner::Func code;

        if (auto* wrap = dynamic_cast<WrapType*> (&type))
        {
            if (name == assign)
                code = makeWrapAssignment (wrap->getLimit());
            else if (name == cast)
                code = readWrap;
        }
        else if (auto* dyn = dynamic_cast<DynType*> (&type))
        {
            if (name == assign)
                code = makeDynAssignment (dyn);
            else if (name == size)
                code = readDynSize;
        }
        else if (auto* span = dynamic_cast<SpanType*> (&type))
        {
            if (name == size)
                code = makeSpanSize (span->getNumElements());
        }

        if (! code)
            continue;

        // An inliner that exists already may have other parts, so just its machine code is set.
        // Calling this again for the same type attaches equivalent code once more.
        if (f->inliner == nullptr)
            f->inliner = new Inliner (f->id, code, {});
        else
            f->inliner->asmInliner = code;
    }

    return fc;
}

x86::Mem FunctionCodeGenerator::getObjectMemory (const AssemblyRegister& object)
{
    // The register form carries no operand size. Callers set one with sized where the instruction
    // can't take it from a register, as when an immediate is stored.
    return object.isMemoryLocation ? object.memory : x86::ptr (object.gp());
}

void FunctionCodeGenerator::setObject (StructType* type, const AssemblyRegister& pointer)
{
    // The register must hold the object's address for as long as the body is emitted, since
    // findObjectMember builds operands relative to it. A null type turns the member lookup off.
    objectType = type;
    objectPointer = pointer;
}

bool FunctionCodeGenerator::findObjectMember (const VariableReference& ref, AssemblyRegister& location) const
{
    // The reference must be qualified with the struct's own id; a local or class variable that
    // merely shares a member's name isn't taken for one. On false the location is left untouched.
    if (objectType == nullptr || ! ref.id.id.hasParent (objectType->getId()))
        return false;

    const auto name = ref.id.id.getIdentifier();

    if (! objectType->hasMember (name))
        return false;

    const auto type = objectType->getMemberTypeInfo (name);
    // The operand is the object's address plus the member's offset, so a member at byte 12 is read
    // at [object + 12] without an instruction of its own.
    const auto m = x86::ptr (objectPointer.gp(), (int32_t) objectType->getMemberOffset (name));
    location = AssemblyRegister::makeMemoryLocation (type.getEffectiveType(), m, type.getComplexType());
    return true;
}

//==============================================================================
bool FunctionCodeGenerator::refersTo (Statement* s, const QualifiedId& id)
{
    return s != nullptr && s->forEachRecursive ([&id] (Statement::Ptr st) {
        auto* ref = dynamic_cast<VariableReference*> (st.get());
        return ref != nullptr && ref->id.id == id;
    });
}

void FunctionCodeGenerator::checkComplexValue (Expr& owner, int childIndex, const TypeDesc& target, Tok::TokenType op)
{
    // The order of the cases matters. Wraps and float4s come first because they accept compound
    // operators, which are refused for what follows. A float4 must also be caught before the
    // general span cases, since a number given to it is broadcast at run time and needn't be
    // constant.
    auto value = owner.getSubExpr (childIndex);
    const auto valueType = value->getTypeInfo();
    auto* type = target.getTypePointer();

    auto cantAssign = [&] { owner.throwError ("Can't assign" + valueType.toString() + " to " + target.toString()); };
    const bool isCompound = op != Tok::assign_;
    const bool isArithmetic = op == Tok::plus || op == Tok::minus || op == Tok::times || op == Tok::divide;

    if (dynamic_cast<WrapType*> (type) != nullptr)
    {
        // An int (or another wrap, read as its int) is wrapped into the range.
        if (! (valueType.isComplexType() ? getWrapType (valueType) != nullptr : RegisterPool::isArithmeticType (valueType.getType())))
            cantAssign();

        // A wrap computes on its int, so it takes the remainder operator as well; for a float4
        // that operator is refused below.
        if (isCompound && ! isArithmetic && op != Tok::modulo)
            owner.throwError ("Can't use " + operatorText (op) + " with " + target.toString());

        // The child is cast to int before any code is emitted, because the wrap's assignment code
        // reads its value as a 32-bit int. Another wrap is read as its int in the same way.
        owner.coerceChild (childIndex, TypeDesc (Types::Integer));
        return;
    }

    if (isSimd (target))
    {
        if (! isSimd (valueType))
        {
            if (valueType.isComplexType() || ! RegisterPool::isArithmeticType (valueType.getType()))
                cantAssign();

            // A single number is brought to float here, so that emitSimdValue can copy it into the
            // four lanes with float instructions.
            owner.coerceChild (childIndex, TypeDesc (Types::Float));
        }
        else if (kindOf (*value) != Kind::Binary && ! isAddressable (*value))
        {
            // emitSimdValue either computes a binary operation or loads from an address, so a
            // float4 value of another kind has no way to be emitted.
            cantAssign();
        }

        if (isCompound && ! isArithmetic)
            owner.throwError ("Can't use " + operatorText (op) + " with " + target.toString());

        return;
    }

    if (isCompound)
        owner.throwError ("Can't use " + operatorText (op) + " with " + target.toString());

    if (auto* dyn = target.getDynType())
    {
        auto* span = valueType.getSpanType();

        // A dyn stores the address of the span's elements, so a span without memory of its own
        // can't be viewed.
        if (span == nullptr || span->getElementType() != dyn->getElementType() || ! isAddressable (*value))
            cantAssign();

        return;
    }

    if (valueType.isComplexType() && valueType.getComplexType()->isSameType (*type))
    {
        // The copy reads the source through its address, so the value must name an object.
        if (! isAddressable (*value))
            cantAssign();

        return;
    }

    // A number for every element of a span of numbers.
    if (auto* span = target.getSpanType(); span != nullptr && value->isConstExpr()
                                           && ! span->getElementType().isComplexType()
                                           && TypeHelpers::isNumeric (value->getConstExprValue().getType()))
        return;

    cantAssign();
}

void FunctionCodeGenerator::checkDefinition (ComplexTypeDefinition& d)
{
    auto* type = d.type.getTypePointer();

    if (type == nullptr)
        d.throwError ("Can't define a local " + d.type.toString());

    // The layout must be final before the size is asked for: the limit below and the slot in
    // emitDefinition both use it.
    type->finaliseLayout();

    const auto size = type->getByteSize();

    // The size is compared alone first, so that the product with the number of names can't
    // overflow. Three objects of 100 KiB each are refused because 300 KiB is over 256 KiB, though
    // one of them would fit.
    if (size > maxStackBytes || size * (uint64_t) d.ids.size() > maxStackBytes)
        d.throwError (stackLimitText());

    if (d.initialiser != nullptr && holdsDyn (type))
        d.throwError ("Can't initialise " + d.type.toString() + " from a list");

    if (d.getNumChildStatements() > 0)
        checkComplexValue (d, 0, d.type, Tok::assign_);
}

void FunctionCodeGenerator::emitDefinition (ComplexTypeDefinition& d)
{
    auto type = d.type.getComplexType();
    std::vector<AssemblyRegister> defined;

    for (int i = 0; i < d.ids.size(); ++i)
    {
        // Each name gets its own slot, and the code of the initial value is emitted again for
        // each. Without a list or a value, the type's default list fills the object, so stack
        // memory isn't left as it was.
        auto slot = allocateStack (type->getByteSize(), type->getAlignment(), d);
        auto location = AssemblyRegister::makeMemoryLocation (Types::Pointer, slot, type);

        if (d.initialiser != nullptr)
            emitComplexTypeAssignment (location, *type, d.initialiser, d);
        else if (d.getNumChildStatements() > 0)
            emitComplexAssignment (location, d.type, *d.getSubExpr (0), Tok::assign_, d, nullptr);
        else
            emitComplexTypeAssignment (location, *type, type->makeDefaultInitialiserList(), d);

        defined.push_back (location);
    }

    // Known after their initial values, which may name an outer variable of the name.
    for (int i = 0; i < d.ids.size(); ++i)
        locals.push_back ({ d.ids.getReference (i), defined[(size_t) i] });
}

FunctionCodeGenerator::ObjectRoot FunctionCodeGenerator::getObjectRoot (Expr& e) const
{
    // Walks from an access down to the variable at its base: for a.b[2] it passes the subscript
    // and the dot and ends at a. The index expressions play no part.
    auto* x = &e;

    for (;;)
    {
        const auto k = kindOf (*x);

        if (k != Kind::Dot && k != Kind::Subscript && k != Kind::Simd && k != Kind::Memory)
            break;

        x = x->getSubExpr (0).get();
    }

    if (auto* ref = dynamic_cast<VariableReference*> (x))
    {
        // Locals are looked up before members and class variables, so an inner name hides an outer
        // one. An object defined on the stack is recorded as a pointer-typed memory location; a
        // local in another form reaches memory from outside.
        if (auto* local = findLocal (ref->id.id))
            return { local->isMemoryLocation && local->type == Types::Pointer ? ObjectRoot::Stack : ObjectRoot::Outside, ref->id.id };

        // The member's struct id stands for the whole object, so two members of one object compare
        // as the same root.
        if (AssemblyRegister member; findObjectMember (*ref, member))
            return { ObjectRoot::Outside, objectType->getId() };

        return { ObjectRoot::Class, ref->id.id };
    }

    // An expression without a variable at its base gets an invalid id, so checkViewLifetime can't
    // match it with another root.
    return { ObjectRoot::Outside, {} };
}

void FunctionCodeGenerator::checkViewLifetime (Expr& value, Expr* targetExpression, const TypeDesc& targetType,
                                               const Statement& where) const
{
    // A null target expression is a new local object, which ends with the function just as a
    // viewed stack object does.
    if (targetExpression == nullptr || ! holdsDyn (targetType.getTypePointer()))
        return;

    const auto source = getObjectRoot (value);
    const auto target = getObjectRoot (*targetExpression);

    // Class data outlives the call, so a view of it may be kept anywhere; a target on the stack
    // can't outlive the function. What remains is a target beyond the function with a source that
    // may be shorter-lived.
    if (source.kind == ObjectRoot::Class || target.kind == ObjectRoot::Stack)
        return;

    // Within one object (its members, or what one parameter refers to) a view lives as long as its data.
    if (source.kind == ObjectRoot::Outside && target.kind == ObjectRoot::Outside && source.id.isValid() && source.id == target.id)
        return;

    where.throwError ("Can't keep a dyn of a local object beyond its function");
}

void FunctionCodeGenerator::emitComplexAssignment (const AssemblyRegister& target, const TypeDesc& targetType, Expr& value,
                                                   Tok::TokenType op, const Statement& where, Expr* targetExpression)
{
    auto* type = targetType.getTypePointer();
    // This needs the target expression and not just the location, so it happens here, before any
    // code of the assignment is emitted.
    checkViewLifetime (value, targetExpression, targetType, where);

    if (auto* wrap = dynamic_cast<WrapType*> (type))
    {
        // A wrap a loop holds in a register changes in place; a constant
        // added or taken away is an immediate.
        if (isWrapRegister (target) && op != Tok::assign_)
        {
            const auto valueType = value.getTypeInfo();

            if ((op == Tok::plus || op == Tok::minus) && value.isConstExpr() && ! valueType.isComplexType()
                && valueType.getType() == Types::Integer)
            {
                // No overflow test is needed, as the sum is wrapped again right after: a wrap of 8
                // holding 6 becomes 9 with += 3 and then 1.
                const auto c = value.getConstExprValue().toInt();
                op == Tok::plus ? cc.add (target.gp(), c) : cc.sub (target.gp(), c);
            }
            else
            {
                auto v = emitExpression (&value);
                emitOperation (op, target, v, where);
                release (v);
            }

            // The operation may have left the range, so the register goes through the wrap
            // assignment with itself as the value. Without this step an index held in the register
            // could leave its range.
            AsmInlineData data (*this);
            data.target = target;
            data.arguments = { target, target };
            runInliner (findTypeFunction (*wrap, FunctionClass::getSpecialSymbol (FunctionClass::AssignOverload)), data, where);
            return;
        }

        // The value is emitted before the wrap is read, so a change that the value's own code
        // makes to the wrap is seen by the compound operation.
        auto v = emitExpression (&value);

        if (op != Tok::assign_)
        {
            // The operation overwrites its left side, and v may be a variable's register, so the
            // sum is built in a temporary that then takes the place of v. The wrap's memory
            // changes once, with the value already in range.
            auto current = pool.getTemporary (Types::Integer);
            cc.mov (current.gp(), sized (getObjectMemory (target), 0, 4));
            emitOperation (op, current, v, where);
            release (v);
            v = current;
        }

        AsmInlineData data (*this);
        data.target = target;
        data.arguments = { target, v };
        runInliner (findTypeFunction (*wrap, FunctionClass::getSpecialSymbol (FunctionClass::AssignOverload)), data, where);
        release (v);
        return;
    }

    if (isSimd (targetType))
    {
        // As with wraps, the value comes first and the target's old content is loaded after it.
        auto v = emitSimdValue (value);
        auto m = sized (getObjectMemory (target), 0, 16);

        if (op == Tok::assign_)
        {
            cc.movups (m, v.xmm());
            return;
        }

        auto current = loadSimd (target);
        emitSimdOperation (op, current, v, where);
        cc.movups (m, current.xmm());
        return;
    }

    if (auto* dyn = dynamic_cast<DynType*> (type))
    {
        // The address has to be in a register, since makeDynAssignment refuses a location and
        // stores the register as the view's pointer.
        auto address = emitObjectAddress (value);
        AsmInlineData data (*this);
        data.target = target;
        data.arguments = { target, address };
        runInliner (findTypeFunction (*dyn, FunctionClass::getSpecialSymbol (FunctionClass::AssignOverload)), data, where);
        release (address);
        return;
    }

    if (value.isConstExpr())
    {
        auto* span = targetType.getSpanType();

        // A constant is accepted by checkComplexValue for spans of numbers; the test guards the
        // use of the element type below.
        if (span == nullptr)
            where.throwError ("Can't assign" + value.getTypeInfo().toString() + " to " + targetType.toString());

        const auto element = span->getElementType().getType();
        // The number is converted to the element type first, so an int 1 given to a span of floats
        // is stored as 1.0f.
        emitComplexTypeAssignment (target, *type, InitialiserList::makeSingleList (value.getConstExprValue().convertTo (element)), where);
        return;
    }

    auto source = emitObjectAddress (value);
    emitComplexTypeCopy (target, source, *type, where);
    release (source);
}

//==============================================================================
void FunctionCodeGenerator::emitComplexTypeAssignment (const AssemblyRegister& target, ComplexType& type,
                                                       InitialiserList::Ptr list, const Statement& where)
{
    const auto size = type.getByteSize();

    if (size > RootClassData::maxDataSize)
        where.throwError ("Can't initialise " + type.toString() + ": it is too large");

    // The bytes are made now; the code stores them.
    std::vector<uint64_t> buffer ((size_t) (size + 7) / 8 + 2, 0);
    // The buffer is made of 64-bit words, so the bytes start on an 8-byte boundary, and two spare
    // words follow the rounded-up size. Even a size of 0 has a valid buffer; it then produces no
    // stores.
    auto* bytes = reinterpret_cast<uint8_t*> (buffer.data());

    if (const auto r = type.initialise (bytes, list); r.failed())
        where.throwError (r.getErrorMessage());

    const auto destination = getObjectMemory (target);
    // The widest chunk that divides the size exactly is used, so no tail is left over: 32 bytes
    // are two chunks of 16, 20 bytes are five of 4, and 6 bytes are six of 1.
    const uint32_t chunk = size % 16 == 0 ? 16 : size % 4 == 0 ? 4 : 1;
    const auto numChunks = size / chunk;
    // Shorter runs are stored one by one. A zeroed object of 64 bytes is a run of four 16-byte
    // chunks and becomes a loop; one of 28 bytes is a run of seven 4-byte chunks and stays
    // straight.
    const uint64_t minLoopRun = chunk == 16 ? 4 : 8;

    auto sameChunk = [&] (uint64_t a, uint64_t b) { return std::memcmp (bytes + a * chunk, bytes + b * chunk, chunk) == 0; };

    TemporaryRegister value (pool, Types::Integer);
    x86::Xmm vector;

    // The chunk's value in a register (a vector for 16 bytes) or null for an immediate store.
    auto loadChunk = [&] (uint64_t k) {
        const auto* c = bytes + k * chunk;

        if (chunk == 16)
        {
            // The vector register is made on first use and shared by later runs, so objects stored
            // in smaller chunks never ask for one.
            if (! vector.isValid())
                vector = cc.newXmm();

            // Zero is made in the register itself and needs no entry in the constant pool.
            const bool isZero = std::all_of (c, c + 16, [] (uint8_t b) { return b == 0; });

            if (isZero)
                cc.xorps (vector, vector);
            else
                cc.movups (vector, cc.newConst (asmjit::ConstPoolScope::kLocal, c, 16));
        }
    };

    auto storeChunk = [&] (const x86::Mem& m, uint64_t k) {
        const auto* c = bytes + k * chunk;

        if (chunk == 16)
        {
            cc.movups (sized (m, 0, 16), vector);
        }
        else if (chunk == 4)
        {
            int32_t v;
            std::memcpy (&v, c, 4);
            cc.mov (sized (m, 0, 4), v);
        }
        else
        {
            cc.mov (sized (m, 0, 1), (int) *c);
        }
    };

    for (uint64_t k = 0; k < numChunks;)
    {
        auto run = (uint64_t) 1;

        while (k + run < numChunks && sameChunk (k, k + run))
            ++run;

        // One load serves the whole run, so it must stand before the loop as well as before the
        // single stores. For smaller chunks it emits nothing, since their stores carry immediates.
        loadChunk (k);

        if (run >= minLoopRun)
        {
            // Repeated chunks (a zero-filled object) in a loop.
            auto p = cc.newIntPtr();
            auto loop = cc.newLabel();
            // The loop moves its own pointer, because the destination may be based on a register
            // that is still needed afterwards.
            cc.lea (p, sized (destination, (int64_t) (k * chunk), 0));
            cc.mov (value.reg.gp(), (int32_t) run);
            cc.bind (loop);
            storeChunk (x86::ptr (p), k);
            cc.add (p, (int32_t) chunk);
            // The counter starts at the run's length, which is at least 4 here, so testing at the
            // end is enough. The flags for jnz come from this subtraction; nothing that changes
            // them may be put in between.
            cc.sub (value.reg.gp(), 1);
            cc.jnz (loop);
        }
        else
        {
            for (uint64_t i = 0; i < run; ++i)
                storeChunk (sized (destination, (int64_t) ((k + i) * chunk), 0), k);
        }

        k += run;
    }
}

void FunctionCodeGenerator::emitComplexTypeCopy (const AssemblyRegister& target, const AssemblyRegister& source,
                                                 ComplexType& type, const Statement& where)
{
    const auto size = type.getByteSize();

    if (size > RootClassData::maxDataSize)
        where.throwError ("Can't copy " + type.toString() + ": it is too large");

    // As in emitComplexTypeAssignment, the chunk divides the size exactly, here with 8 bytes as a
    // further step: 24 bytes take three moves of 8.
    const uint32_t chunk = size % 16 == 0 ? 16 : size % 8 == 0 ? 8 : size % 4 == 0 ? 4 : 1;
    const auto n = size / chunk;
    const auto destination = getObjectMemory (target);
    const auto from = getObjectMemory (source);

    x86::Reg v;

    if (chunk == 16)
        v = cc.newXmm();
    else if (chunk == 8)
        v = cc.newInt64();
    else if (chunk == 4)
        v = cc.newInt32();
    else
        v = cc.newInt8();

    // Memory can't be moved to memory directly, so each chunk passes through v, whose register
    // kind was chosen above to match the chunk size.
    auto move = [&] (const x86::Mem& to, const x86::Mem& fromMemory) {
        if (chunk == 16)
        {
            cc.movups (v.as<x86::Xmm>(), fromMemory);
            cc.movups (to, v.as<x86::Xmm>());
        }
        else
        {
            cc.mov (v.as<x86::Gp>(), fromMemory);
            cc.mov (to, v.as<x86::Gp>());
        }
    };

    cc.setInlineComment ("Copy complex type argument");

    // An object of 128 bytes takes eight moves of 16; one of 144 bytes needs nine and goes to the
    // loop.
    if (n <= 8)
    {
        for (uint64_t k = 0; k < n; ++k)
            move (sized (destination, (int64_t) (k * chunk), chunk), sized (from, (int64_t) (k * chunk), chunk));

        return;
    }

    auto d = cc.newIntPtr(), s = cc.newIntPtr(), end = cc.newIntPtr();
    auto loop = cc.newLabel();
    // New registers hold the moving addresses, so that the registers behind target and source keep
    // theirs for the caller.
    cc.lea (d, sized (destination, 0, 0));
    cc.lea (s, sized (from, 0, 0));
    // The end is the source address plus the size. The source pointer meets it exactly because the
    // size is a multiple of the chunk; otherwise the jne below would run past it. More than eight
    // chunks remain, so the test can stand at the end.
    cc.mov (end, size);
    cc.add (end, s);
    cc.bind (loop);
    move (x86::ptr (d, 0, chunk), x86::ptr (s, 0, chunk));
    cc.add (s, (int32_t) chunk);
    cc.add (d, (int32_t) chunk);
    cc.cmp (s, end);
    cc.jne (loop);
}

AssemblyRegister FunctionCodeGenerator::emitWrapRead (WrapType& type, const AssemblyRegister& object, const Statement& where)
{
    AsmInlineData data (*this);
    data.object = object;
    // The temporary passes to the caller, who has to release it.
    data.target = pool.getTemporary (Types::Integer);
    runInliner (findTypeFunction (type, FunctionClass::getSpecialSymbol (FunctionClass::NativeTypeCast)), data, where);
    return data.target;
}

//==============================================================================
bool FunctionCodeGenerator::replaceBySimdView (FunctionCall& call)
{
    static const juce::Identifier toSimd ("toSimd");

    // The name must stand alone, without a namespace, and be called on an object. Other calls
    // return false and are resolved in the usual way.
    if (call.objectExpression == nullptr || call.functionId.getIdentifier() != toSimd || ! call.functionId.getPath().isEmpty())
        return false;

    if (call.getNumArguments() != 0)
        call.throwError ("Wrong argument types for function call");

    // Replacing the call in its parent may drop the last reference to it, while the error below
    // still uses it.
    Statement::Ptr keepAlive (&call);
    auto object = call.objectExpression;
    Expression::Ptr view (new CastedSimd (call.location, object));
    view->currentCompiler = compiler;

    // The node must have a parent that takes the replacement, or the view would never become part
    // of the tree.
    if (call.replaceInParent (view.get()) == nullptr)
        call.throwError ("Can't take the SIMD view here");

    checkSimdView (*dynamic_cast<CastedSimd*> (view.get()));
    return true;
}

void FunctionCodeGenerator::checkSimdView (CastedSimd& c)
{
    auto source = c.getSubExpr (0);
    auto* span = source != nullptr ? source->getTypeInfo().getSpanType() : nullptr;

    if (span == nullptr)
        c.throwError ("Can't convert non-span to SIMD span");

    const auto element = span->getElementType();

    if (element.isComplexType() || element.getType() != Types::Float)
        c.throwError ("Can't convert non-float to SIMD");

    // Elements are grouped by four without a remainder: 16 floats become 4 float4s, while 6 floats
    // are refused because the last two would have no full vector.
    if (span->getNumElements() % 4 != 0)
        c.throwError ("Span needs to be multiple of 4 to be convertible to SIMD");

    // The view reads and writes the source's own floats, so the source must have an address.
    if (! isAddressable (*source))
        c.throwError ("Can't take the SIMD view of this expression");

    auto& handler = compiler->namespaceHandler;
    // A type registered under this name is preferred; otherwise a span of four floats is added or
    // found.
    auto float4 = handler.getComplexType (QualifiedId (juce::Identifier ("float4")));

    if (float4 == nullptr)
        float4 = handler.addOrFindComplexType (new SpanType (TypeDesc (Types::Float), 4));

    auto view = handler.addOrFindComplexType (new SpanType (TypeDesc (float4, false), span->getNumElements() / 4));
    // The view keeps the constness of its source.
    c.type = TypeDesc (view, source->getTypeInfo().isConst());
}

AssemblyRegister FunctionCodeGenerator::loadSimd (const AssemblyRegister& r)
{
    if (r.isSimdValue)
        return r;

    AssemblyRegister v;
    v.type = Types::Pointer;
    // The value has type pointer but sits in a vector register. isTemporary stays false, so
    // releasing it doesn't put this register among the pool's address registers.
    v.reg = cc.newXmmPs();
    v.isSimdValue = true;
    v.complexType = r.complexType;
    cc.movups (v.xmm(), sized (getObjectMemory (r), 0, 16));
    return v;
}

AssemblyRegister FunctionCodeGenerator::emitSimdValue (Expr& e)
{
    const auto type = e.getTypeInfo();

    if (isSimd (type))
    {
        if (kindOf (e) == Kind::Binary)
            return emitSimdBinary (as<BinaryOp> (e));

        auto address = emitObjectAddress (e);
        auto v = loadSimd (address);
        // Once the floats are in the vector register the address isn't needed any more.
        release (address);
        return v;
    }

    // A float in every lane.
    auto scalar = emitExpression (&e);
    AssemblyRegister v;
    v.type = Types::Pointer;
    v.reg = cc.newXmmPs();
    v.isSimdValue = true;
    // movss between registers changes just the lowest lane; shufps with 0 then copies that lane to
    // all four, so what the new register held before doesn't matter. A scalar of 0.5 gives 0.5 in
    // each lane.
    cc.movss (v.xmm(), scalar.xmm());
    cc.shufps (v.xmm(), v.xmm(), 0);
    release (scalar);
    return v;
}

AssemblyRegister FunctionCodeGenerator::emitSimdBinary (BinaryOp& b)
{
    auto left = emitSimdValue (*b.getSubExpr (0));
    auto right = emitSimdValue (*b.getSubExpr (1));
    // The operation works in place, so the left operand's register becomes the result.
    emitSimdOperation (b.op, left, right, b);
    // A left side that was a broadcast float has no complex type, so the result takes it from the
    // expression.
    left.complexType = b.getTypeInfo().getComplexType();
    return left;
}

void FunctionCodeGenerator::emitSimdOperation (Tok::TokenType op, const AssemblyRegister& dst, const AssemblyRegister& src,
                                               const Statement& where)
{
    // Works on the four lanes at once and overwrites dst, which is the left side of subtraction
    // and division. Other operators end in an error at the statement.
    if (op == Tok::plus)         cc.addps (dst.xmm(), src.xmm());
    else if (op == Tok::minus)   cc.subps (dst.xmm(), src.xmm());
    else if (op == Tok::times)   cc.mulps (dst.xmm(), src.xmm());
    else if (op == Tok::divide)  cc.divps (dst.xmm(), src.xmm());
    else where.throwError ("Can't use " + juce::String (op) + " with float4");
}

//==============================================================================
void FunctionCodeGenerator::emitBreakpoint (int line)
{
    // Without a global scope there is no table to write to, and no code is emitted.
    if (globalScope == nullptr)
        return;

    auto& handler = globalScope->getBreakpointHandler();

    // The payload of a recorded value: after its 32-bit type and size words.
    constexpr int payloadOffset = 8;

    for (const auto& local : locals)
    {
        // An object counts as a pointer: the table keeps no type alive.
        const auto& r = local.reg;
        const TypeDesc type (r.type);
        auto* entry = handler.getEntryForSymbol (Symbol (local.id, type));

        // A local for which the handler gives no entry is left out.
        if (entry == nullptr)
            continue;

        entry->id = Symbol (local.id, type);
        entry->changed = 1;

        // The entry's type and a zero value are set while the code is generated; the emitted code
        // later fills in the payload. The type must therefore match the local's, or the payload
        // would be read in the wrong form.
        switch (r.type)
        {
            case Types::Float:   entry->currentValue = TypedValue (0.0f); break;
            case Types::Double:  entry->currentValue = TypedValue (0.0); break;
            case Types::Integer: entry->currentValue = TypedValue (0); break;
            case Types::Pointer: entry->currentValue = TypedValue ((void*) nullptr); break;
            default:             entry->currentValue = TypedValue::makeBlock (nullptr, 0); break;
        }

        // Objects are recorded by their type only.
        if (r.type == Types::Pointer)
            continue;

        // The entry's address goes into the code, so the entry must stay where it is as long as
        // the code can run.
        auto* record = reinterpret_cast<uint8_t*> (&entry->currentValue);
        auto value = load (r);
        auto address = loadAddress (record);
        cc.setInlineComment ("Write class variable ");

        switch (r.type)
        {
            case Types::Integer: cc.mov (x86::dword_ptr (address, payloadOffset), value.gp().r32()); break;
            case Types::Float:   cc.movss (x86::dword_ptr (address, payloadOffset), value.xmm()); break;
            case Types::Double:  cc.movsd (x86::qword_ptr (address, payloadOffset), value.xmm()); break;
            case Types::Block:
            {
                // The block's record is the recorded value's form.
                TemporaryRegister t (pool, Types::Pointer);
                // Both 8-byte halves are copied, the type and size words included, so this case
                // starts at offset 0 and not at payloadOffset.
                cc.mov (t.reg.gp(), x86::qword_ptr (value.gp()));
                cc.mov (x86::qword_ptr (address), t.reg.gp());
                cc.mov (t.reg.gp(), x86::qword_ptr (value.gp(), 8));
                cc.mov (x86::qword_ptr (address, 8), t.reg.gp());
                break;
            }
            default: break;
        }

        // load may give the local's own register, which must remain reserved for the variable.
        if (value.isTemporary)
            release (value);
    }

    auto lineAddress = loadAddress (&handler.line);
    TemporaryRegister number (pool, Types::Pointer);
    // The line number is known during generation and is stored as a 64-bit value, after the
    // locals.
    cc.mov (number.reg.gp(), (int64_t) line);
    cc.mov (x86::qword_ptr (lineAddress), number.reg.gp());
}

} // namespace jit
} // namespace tamo

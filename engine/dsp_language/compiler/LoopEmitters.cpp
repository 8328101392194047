/*
 * Checks and compiles loops over spans, dyns and blocks. checkLoop has to run before emitLoop: it
 * settles the target kind, the iterator type and whether elements are loaded and written back, and
 * the emission only reads these results. emitLoop then evaluates the target's address and hands it
 * to the emitter for that kind, which puts the first element's address and the count into
 * registers and passes them to the shared emitLoopFrame. The frame keeps class variables and
 * invariant values in registers around the body and counts iterations against the budget in the
 * runtime error record. emitBudgetEntry and emitBudgetExit track the call depth in that record, so
 * that nested calls share one budget.
 */
#include "engine/dsp_language/compiler/LoopEmitters.h"

#include "engine/dsp_language/compiler/CodeGeneratorInternals.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace tamo
{
namespace jit
{
using namespace Operations;
using namespace CodeGen;
namespace Tok = JitTokens;
namespace x86 = asmjit::x86;

//==============================================================================
LoopEmitterBase::LoopEmitterBase (const Symbol& it, const AssemblyRegister& target, Statement* body, bool load)
    : loopBody (body), iterator (it), loopTarget (target), iteratorType (it.typeInfo.getEffectiveType()), loadIterator (load)
{
}

// The count is a compile-time constant, so emptiness is known here and passed on as mayBeEmpty. No
// jump precedes the frame, which is why the exit label is left for the frame to create.
void SpanLoopEmitter::emitLoop (FunctionCodeGenerator& g, const Loop& loop)
{
    auto& cc = g.getAssembler();
    const auto numElements = spanType->getNumElements();
    const auto stride = spanType->getElementSize();

    // A copy walks: the span's address may be a variable's register.
    auto element = cc.newIntPtr(), count = cc.newIntPtr();
    cc.setInlineComment ("funky");
    cc.mov (element, loopTarget.gp());
    cc.mov (count, (uint64_t) numElements);

    g.emitLoopFrame (*this, loop, element, count, (uint32_t) stride, numElements == 0, false);
}

// Reads the count as an int at byte 4 of the object and the data address at byte 8, both once
// before the loop: the number of iterations is fixed from then on. The empty case is handled here,
// so the frame gets mayBeEmpty = false.
void DynLoopEmitter::emitLoop (FunctionCodeGenerator& g, const Loop& loop)
{
    auto& cc = g.getAssembler();
    const auto stride = getElementStride (dynType->getElementType());

    // No element (or a count below 1, which no assignment writes): no iteration.
    exitLabel = cc.newLabel();
    auto count = cc.newIntPtr(), element = cc.newIntPtr();
    // Sign extension keeps a negative int negative in 64 bits, so the one signed jump below
    // catches 0 and negative counts alike. The frame works with the full 64-bit register.
    cc.movsxd (count, x86::dword_ptr (loopTarget.gp(), 4));
    cc.test (count, count);
    cc.jle (exitLabel);
    cc.mov (element, x86::qword_ptr (loopTarget.gp(), 8));

    g.emitLoopFrame (*this, loop, element, count, (uint32_t) stride, false, false);
}

// Elements are floats, hence the fixed step of 4 bytes. The data address lies at byte 8 and the
// size word at byte 4 of the object the target register points to.
void BlockLoopEmitter::emitLoop (FunctionCodeGenerator& g, const Loop& loop)
{
    auto& cc = g.getAssembler();

    // The count is the low 28 bits of the size word; none: no iteration.
    exitLabel = cc.newLabel();
    auto count = cc.newIntPtr(), element = cc.newIntPtr();
    cc.mov (element, x86::qword_ptr (loopTarget.gp(), 8));
    cc.mov (count.r32(), x86::dword_ptr (loopTarget.gp(), 4));
    // The masking sets the zero flag, so the jump needs no separate test and nothing may come
    // between them. Writing the 32-bit half also clears the upper half, which makes the count
    // valid as the 64-bit value the frame uses.
    cc.and_ (count.r32(), blockCountMask);
    cc.jz (exitLabel);

    g.emitLoopFrame (*this, loop, element, count, 4, false, true);
}

//==============================================================================
void FunctionCodeGenerator::checkLoop (Loop& loop)
{
    if (loop.getTarget() == nullptr || loop.getBody() == nullptr)
        loop.throwError ("Can't generate code for an incomplete loop");

    checkTypes (loop.getTarget().get());

    // The check may have replaced the target (x.toSimd()).
    auto target = loop.getTarget();
    const auto type = target->getTypeInfo();
    auto& iteratorType = loop.iterator.typeInfo;
    const bool isAuto = ! iteratorType.isComplexType() && iteratorType.getType() == Types::Dynamic;

    // Gives an auto iterator the element's type but keeps its own const and reference flags:
    // "const auto& x" over a span of float becomes a const float reference. A written-out type
    // must equal the element type, as no conversion happens per element. An element is either an
    // object or an arithmetic number, since the frame has a register form for just these.
    auto settle = [&] (const TypeDesc& element) {
        if (isAuto)
        {
            auto t = element;
            t.setConst (iteratorType.isConst());
            t.setReference (iteratorType.isReference());
            iteratorType = t;
        }
        else if (iteratorType != element)
        {
            loop.throwError ("iterator type mismatch: " + iteratorType.toString() + " expected: " + element.toString());
        }

        if (! element.isComplexType() && ! RegisterPool::isArithmeticType (element.getType()))
            loop.throwError ("Illegal iterator type");
    };

    if (auto* span = type.getSpanType())
    {
        loop.targetKind = Loop::Span;

        // The frame adds the step to the address as a signed 32-bit constant, and an element is no
        // larger than its whole span, so this limit of 2147483647 bytes keeps the step in range.
        if (span->getByteSize() > (uint64_t) std::numeric_limits<int32_t>::max())
            loop.throwError ("Can't iterate over " + type.toString() + ": it is too large");

        settle (span->getElementType());
    }
    else if (auto* dyn = type.getDynType())
    {
        loop.targetKind = Loop::Dyn;

        // Only the element size can be limited here, as the number of elements is read at run
        // time.
        if (getElementStride (dyn->getElementType()) > (uint64_t) std::numeric_limits<int32_t>::max())
            loop.throwError ("Can't iterate over " + type.toString() + ": it is too large");

        settle (dyn->getElementType());
    }
    else if (! type.isComplexType() && type.getType() == Types::Block)
    {
        loop.targetKind = Loop::Block;

        if (isAuto)
            iteratorType = TypeDesc (Types::Float, iteratorType.isConst(), iteratorType.isReference());
        else if (iteratorType.isComplexType() || iteratorType.getType() != Types::Float)
            loop.throwError ("Illegal iterator type");
    }
    else
    {
        loop.throwError ("Can't iterate over " + type.toString());
    }

    // The iterator's type is published and copied into its references before the body is checked,
    // because the types of the expressions around them follow from it.
    loop.iterator.resolved = true;
    compiler->namespaceHandler.setTypeInfo (loop.iterator.id, NamespaceHandler::SymbolType::Variable, iteratorType);

    // The body's references were parsed before the type was known.
    auto body = loop.getBody();
    const auto id = loop.iterator.id;

    body->forEachRecursive ([&] (Statement::Ptr s) {
        if (auto* ref = dynamic_cast<VariableReference*> (s.get()); ref != nullptr && ref->id.id == id)
        {
            ref->id.typeInfo = iteratorType;
            ref->id.resolved = true;
        }

        // Answering true would end the walk at this node; false lets it reach every reference.
        return false;
    });

    checkTypes (body.get());

    // Writes of a number iterator are stored back into the element.
    const bool isNumber = ! iteratorType.isComplexType() && RegisterPool::isArithmeticType (iteratorType.getType());

    // An object iterator is the element's address, so writes through it reach the element directly
    // and need no store. For a number, "x += 1.0f", "++x" and passing x to a reference parameter
    // all count as writes.
    loop.writesIterator = isNumber && body->forEachRecursive ([&] (Statement::Ptr s) {
        auto isIterator = [&] (Statement* e) {
            auto* ref = dynamic_cast<VariableReference*> (e);
            return ref != nullptr && ref->id.id == id;
        };

        // Child 1 of an assignment is its target and child 0 the assigned value, so "y = x" is no
        // write of x.
        if (auto* a = dynamic_cast<Assignment*> (s.get()))
            return isIterator (a->getSubExpr (1).get());

        if (auto* inc = dynamic_cast<Increment*> (s.get()))
            return isIterator (inc->getSubExpr (0).get());

        if (auto* call = dynamic_cast<FunctionCall*> (s.get()))
            for (int i = 0; i < call->getNumArguments() && i < call->function.args.size(); ++i)
                if (call->function.args.getReference (i).typeInfo.isReference() && isIterator (call->argumentAt (i).get()))
                    return true;

        return false;
    });

    // The element is read first unless the body starts by overwriting the
    // iterator with a value that doesn't name it.
    Statement::Ptr firstUse;

    body->forEachRecursive ([&] (Statement::Ptr s) {
        auto* ref = dynamic_cast<VariableReference*> (s.get());

        if (ref == nullptr || ref->id.id != id)
            return false;

        firstUse = s;
        return true;
    });

    if (firstUse != nullptr)
    {
        // Four conditions must hold together: the first use is the target, the operator is a plain
        // "=", the assignment stands directly in the body, and its value doesn't name the
        // iterator. "x = 0.5f;" skips the load; "x += 0.5f" and "x = x * 2.0f" need the old value.
        // An assignment inside a branch may not run, and the write-back would then store a
        // register that was never loaded.
        auto* a = dynamic_cast<Assignment*> (firstUse->getParent());

        if (a != nullptr && a->getSubExpr (1).get() == firstUse.get() && a->assignmentType == Tok::assign_
            && a->getParent() == body.get() && ! refersTo (a->getSubExpr (0).get(), id))
            loop.preloadElement = false;
    }
}

// Expects a loop that checkLoop has accepted. A block expression already yields the address of its
// block object in a register, while a span or dyn is an object whose address has to be taken. That
// address is released only after the emitter has generated its code from it.
void FunctionCodeGenerator::emitLoop (Loop& loop)
{
    auto target = loop.getTarget();
    const auto type = target->getTypeInfo();
    auto* body = loop.getBody().get();
    const auto address = loop.targetKind == Loop::Block ? emitExpression (target.get()) : emitObjectAddress (*target);

    std::unique_ptr<LoopEmitterBase> emitter;

    switch (loop.targetKind)
    {
        case Loop::Span:
        {
            // The emitter reads its element count and stride from spanType, which the constructor
            // doesn't take, so it must be set before emitLoop is called below. The dyn case
            // follows the same order.
            auto* e = new SpanLoopEmitter (loop.iterator, address, body, loop.preloadElement);
            emitter.reset (e);
            e->spanType = type.getSpanType();
            break;
        }
        case Loop::Dyn:
        {
            auto* e = new DynLoopEmitter (loop.iterator, address, body, loop.preloadElement);
            emitter.reset (e);
            e->dynType = type.getDynType();
            break;
        }
        case Loop::Block:
            emitter = std::make_unique<BlockLoopEmitter> (loop.iterator, address, body, loop.preloadElement);
            break;

        case Loop::Undefined:
        default:
            loop.throwError ("Can't iterate over " + type.toString());
    }

    emitter->emitLoop (*this, loop);
    release (address);
}

// Selects the class variables a loop can hold in registers, in three passes: refuse bodies that
// could reach a variable by another way, find wraps that need memory, then collect the numbers and
// span addresses. The result is empty outside a class, for a refused body and when two names share
// storage, and the body then works on memory as usual.
std::vector<FunctionCodeGenerator::LoopMember> FunctionCodeGenerator::findLoopMembers (Statement* body) const
{
    std::vector<LoopMember> members;

    if (classData == nullptr)
        return members;

    // An element of a class span, named by the span itself: it lies within the
    // span (its index is checked), never in another variable.
    struct SpanRange
    {
        QualifiedId id;
        ComplexType::Ptr type;
        const uint8_t* start;
        uint64_t size;
    };

    std::vector<SpanRange> spans;

    // Besides answering, this records the span on success. The same span is added again for each
    // of its subscripts, and the duplicates are dropped by id further down.
    auto isClassSpanElement = [&] (Subscript& st) {
        auto* ref = dynamic_cast<VariableReference*> (st.getSubExpr (0).get());

        // A local of the same name hides the class variable, so the class's data address would be
        // the wrong one.
        if (ref == nullptr || findLocal (ref->id.id) != nullptr)
            return false;

        auto* span = ref->getTypeInfo().getSpanType();
        auto* address = classData->getDataPointer (ref->id.id);

        if (span == nullptr || address == nullptr)
            return false;

        if (AssemblyRegister m; findObjectMember (*ref, m))
            return false;

        SpanRange range;
        range.id = ref->id.id;
        range.type = ref->getTypeInfo().getComplexType();
        range.start = static_cast<const uint8_t*> (address);
        range.size = span->getByteSize();
        spans.push_back (range);
        return true;
    };

    // A call, a loop or an access by address could read or write a class
    // variable behind the register's back: none of those in the body.
    const bool mayAlias = body->forEachRecursive ([&] (Statement::Ptr st) {
        switch (kindOf (*st))
        {
            case Kind::Subscript:
                return ! isClassSpanElement (as<Subscript> (*st));
            case Kind::Loop: case Kind::Call: case Kind::Dot: case Kind::Memory:
            case Kind::Simd: case Kind::Definition: case Kind::InlinedBody: case Kind::Other:
                return true;
            default:
                return false;
        }
    });

    // The walk stops at the first obstacle, so the span list may be incomplete here. That does no
    // harm, as it isn't used on this path.
    if (mayAlias)
        return members;

    // A wrap is held as its int where the body only reads it as an index or
    // an int, or assigns it.
    auto isWrapUseWithRegisterForm = [] (VariableReference& ref) {
        auto* parent = dynamic_cast<Expression*> (ref.getParent());

        if (parent == nullptr)
            return false;

        switch (kindOf (*parent))
        {
            case Kind::Subscript:
            case Kind::Assignment:
                // Child 1 is the index of a subscript and the target of an assignment. For a wrap
                // w, "a[w]" and "w = 3" qualify, but w as the assigned value is child 0 and
                // doesn't.
                return parent->getSubExpr (1).get() == &ref;
            case Kind::Cast:
                return true;
            default:
                return false;
        }
    };

    // A single use without a register form keeps the wrap in memory for the whole loop, otherwise
    // register and memory would hold different values. All uses must be known before the first
    // member is chosen, hence a pass of its own.
    std::vector<QualifiedId> wrapsInMemory;

    body->forEachRecursive ([&] (Statement::Ptr st) {
        if (auto* ref = dynamic_cast<VariableReference*> (st.get()))
            if (getWrapType (ref->getTypeInfo()) != nullptr && ! isWrapUseWithRegisterForm (*ref))
                wrapsInMemory.push_back (ref->id.id);

        return false;
    });

    bool sharedAddress = false;

    body->forEachRecursive ([&] (Statement::Ptr st) {
        auto* ref = dynamic_cast<VariableReference*> (st.get());

        if (ref == nullptr || ref->isConstExpr() || findLocal (ref->id.id) != nullptr)
            return false;

        auto* address = classData->getDataPointer (ref->id.id);
        const auto t = ref->getTypeInfo();
        const bool isWrap = getWrapType (t) != nullptr;

        // Only int, float, double and wraps are held by value. Numbers of another type and other
        // objects stay in memory.
        if (address == nullptr || (t.isComplexType() && ! isWrap)
            || (! t.isComplexType() && t.getType() != Types::Integer && t.getType() != Types::Float && t.getType() != Types::Double))
            return false;

        if (std::find (wrapsInMemory.begin(), wrapsInMemory.end(), ref->id.id) != wrapsInMemory.end())
            return false;

        if (AssemblyRegister m; findObjectMember (*ref, m))
            return false;

        // A known id needs no second look, since it was compared with the earlier members when it
        // was added. A new id at a known address means two names for one variable, whose registers
        // would drift apart.
        for (auto& m : members)
        {
            if (m.id == ref->id.id)
                return false;

            if (m.address == address)
                sharedAddress = true;
        }

        // The range includes its start and excludes its end: a 16-byte span at offset 32 covers 32
        // to 47, so a variable at 48 is separate. A variable inside it could be changed through a
        // subscript without its register noticing.
        for (const auto& span : spans)
            if (static_cast<const uint8_t*> (address) >= span.start && static_cast<const uint8_t*> (address) < span.start + span.size)
                sharedAddress = true;

        LoopMember m;
        m.id = ref->id.id;
        m.address = address;
        m.type = isWrap ? (int) Types::Integer : t.getType();
        members.push_back (m);
        return false;
    });

    // The spans' addresses are held too (each once).
    for (const auto& span : spans)
    {
        bool known = false;

        for (const auto& m : members)
            known = known || m.id == span.id;

        if (known)
            continue;

        LoopMember m;
        m.id = span.id;
        m.address = const_cast<uint8_t*> (span.start);
        m.type = Types::Pointer;
        m.isAddress = true;
        m.complexType = span.type;
        members.push_back (m);
    }

    // One variable under two names: kept in memory.
    if (sharedAddress)
        members.clear();

    auto isMember = [] (const LoopMember& m, Statement* e) {
        auto* ref = dynamic_cast<VariableReference*> (e);
        return ref != nullptr && ref->id.id == m.id;
    };

    // Assignments and increments are the only writes to look for, because a body with calls was
    // refused above and so has no reference arguments. A span's entry holds an address, which the
    // loop never changes; its elements are written to memory through it.
    for (auto& m : members)
        m.written = ! m.isAddress && body->forEachRecursive ([&] (Statement::Ptr st) {
            if (auto* a = dynamic_cast<Assignment*> (st.get()))
                return isMember (m, a->getSubExpr (1).get());

            if (auto* inc = dynamic_cast<Increment*> (st.get()))
                return isMember (m, inc->getSubExpr (0).get());

            return false;
        });

    return members;
}

// Finds expressions whose value is the same in every iteration. It first gathers all ids the body
// may write, then takes the outermost expressions built solely from constants and unwritten
// register variables. The members must be the ones chosen for the same body, as their written
// flags decide here.
std::vector<Expression*> FunctionCodeGenerator::findLoopInvariants (Statement* body, const std::vector<LoopMember>& members,
                                                                     const QualifiedId& iterator) const
{
    std::vector<Expression*> invariants;

    // Every variable the body may write: assignments (definitions too),
    // increments, reference arguments, the iterators of inner loops.
    std::vector<QualifiedId> written { iterator };

    body->forEachRecursive ([&] (Statement::Ptr st) {
        auto add = [&] (Statement* e) {
            if (auto* ref = dynamic_cast<VariableReference*> (e))
                written.push_back (ref->id.id);
        };

        switch (kindOf (*st))
        {
            case Kind::Assignment: add (st->getChildStatement (1).get()); break;
            case Kind::Increment:  add (st->getChildStatement (0).get()); break;
            case Kind::Loop:       written.push_back (as<Loop> (*st).iterator.id); break;
            case Kind::Call:
            {
                auto& call = as<FunctionCall> (*st);

                // An argument beyond the declared parameters counts as written too, because no
                // parameter type shows that it is passed by value.
                for (int i = 0; i < call.getNumArguments(); ++i)
                    if (i >= call.function.args.size() || call.function.args.getReference (i).typeInfo.isReference())
                        add (call.argumentAt (i).get());

                break;
            }
            default: break;
        }

        return false;
    });

    auto isWritten = [&] (const QualifiedId& id) { return std::find (written.begin(), written.end(), id) != written.end(); };
    auto isNumber = [] (const TypeDesc& t) { return ! t.isComplexType() && RegisterPool::isArithmeticType (t.getType()); };

    // A constant, or a number variable in a register the body never writes.
    auto isInvariantLeaf = [&] (Expression& e) {
        if (e.isConstExpr())
            return true;

        auto* ref = dynamic_cast<VariableReference*> (&e);

        if (ref == nullptr || ! isNumber (ref->getTypeInfo()) || isWritten (ref->id.id))
            return false;

        // A held class variable qualifies if the body doesn't write it. A span's entry is an
        // address, not a number, and never does.
        for (const auto& m : members)
            if (m.id == ref->id.id)
                return ! m.isAddress && ! m.written;

        // A local living in memory is refused, and so is a name that isn't among the locals, such
        // as a class variable that wasn't given a register.
        auto* local = findLocal (ref->id.id);
        return local != nullptr && ! local->isMemoryLocation;
    };

    std::function<bool (Expression&)> isInvariant = [&] (Expression& e) {
        if (! isNumber (e.getTypeInfo()))
            return false;

        if (isInvariantLeaf (e))
            return true;

        switch (kindOf (e))
        {
            case Kind::Cast:
            case Kind::Negation:
                return isInvariant (*e.getSubExpr (0));
            case Kind::Binary:
                return ! as<BinaryOp> (e).isLogicOp() && isInvariant (*e.getSubExpr (0)) && isInvariant (*e.getSubExpr (1));
            default:
                return false;
        }
    };

    // The largest invariant values that take an instruction, outermost first.
    std::function<void (Statement&)> visit = [&] (Statement& st) {
        // Each invariant occupies a register for the whole loop, so their number is capped; those
        // met first win.
        if (invariants.size() >= maxLoopInvariants)
            return;

        if (auto* e = st.asExpression())
        {
            // An enclosing loop already holds this value in a register, so neither it nor its
            // parts are collected again.
            for (const auto& h : hoisted)
                if (h.expression == e)
                    return;

            const auto k = kindOf (*e);

            // A lone variable or constant is left out, as computing it early saves nothing. In "x
            // * (gain * 2.0f)" with x as the iterator, the product as a whole fails, the visit
            // goes on to its children, and "gain * 2.0f" is taken as one value.
            if ((k == Kind::Cast || k == Kind::Negation || k == Kind::Binary) && ! e->isConstExpr() && isInvariant (*e))
            {
                invariants.push_back (e);
                return;
            }
        }

        for (int i = 0; i < st.getNumChildStatements(); ++i)
            if (auto c = st.getChildStatement (i))
                visit (*c);
    };

    visit (*body);
    return invariants;
}

// Builds the loop around the body for all three kinds. The element and count registers are changed
// by the loop and must be copies the caller can give up. The count is a 64-bit value of at least
// 1, unless mayBeEmpty is set. The step is the distance between elements in bytes.
void FunctionCodeGenerator::emitLoopFrame (LoopEmitterBase& e, const Loop& loop, const x86::Gp& element, const x86::Gp& count,
                                           uint32_t step, bool mayBeEmpty, bool isBlock)
{
    e.continueLabel = cc.newLabel();

    // The dyn and block emitters have already emitted a jump to their exit label, which must be
    // the one bound at the end of this frame.
    if (! e.exitLabel.isValid())
        e.exitLabel = cc.newLabel();

    auto start = cc.newLabel(), exhausted = cc.newLabel(), ended = cc.newLabel();

    if (mayBeEmpty)
    {
        // The loop tests its count only after an iteration, so a count of 0 would run the body
        // once and then step past zero.
        cc.test (count, count);
        cc.jz (e.exitLabel);
    }

    x86::Gp record;

    // Loaded once, outside the loop. From here on a valid register also serves as the sign that
    // iterations are counted.
    if (runtimeErrors != nullptr)
        record = loadAddress (runtimeErrors);

    // A number iterator is a register of its own; an object's is the element's address.
    AssemblyRegister iterator;
    iterator.type = e.iteratorType;
    iterator.complexType = e.iterator.typeInfo.getComplexType();

    switch (e.iteratorType)
    {
        case Types::Integer: iterator.reg = cc.newInt32(); break;
        case Types::Float:   iterator.reg = cc.newXmmSs(); break;
        case Types::Double:  iterator.reg = cc.newXmmSd(); break;
        // The iterator and the stepping address are the same register, so advancing the address
        // moves the iterator to the next object.
        case Types::Pointer: iterator.reg = element; break;
        default:             loop.throwError ("Illegal iterator type");
    }

    const bool isNumber = e.iteratorType != Types::Pointer;

    // The class variables the body names live in registers for the loop; the
    // written ones are stored back wherever it ends.
    auto members = std::make_shared<std::vector<LoopMember>> (findLoopMembers (e.loopBody));

    for (auto& m : *members)
    {
        if (m.isAddress)
        {
            m.reg.type = Types::Pointer;
            m.reg.reg = loadAddress (m.address);
            m.reg.complexType = m.complexType;
            continue;
        }

        // Read from memory once. For a written variable the register is the current value from
        // here on, and memory is stale until storeMembers has run.
        auto r = load (AssemblyRegister::makeMemoryLocation (m.type, x86::ptr (loadAddress (m.address))));
        r.isTemporary = false;
        m.reg = r;
    }

    // Each call emits another set of stores, one for each way out of the loop. The member list is
    // shared, so the copies of this function kept in the loop labels stay valid.
    auto storeMembers = [this, members] {
        for (const auto& m : *members)
            if (m.written && ! m.isAddress)
                store (AssemblyRegister::makeMemoryLocation (m.type, x86::ptr (loadAddress (m.address))), m.reg);
    };

    frames.push_back (locals.size());

    // Registered as locals under their own ids, the class variables are found by the same lookup
    // as real locals, so the body's code uses the registers without knowing about the loop. The
    // frame mark pushed above lets them be dropped together after the body.
    for (const auto& m : *members)
        locals.push_back ({ m.id, m.reg });

    // Values the body computes from variables it never writes are computed
    // once, before the loop (they have no side effect and can't fault).
    const auto numHoisted = hoisted.size();

    // Gives back the registers of this loop's invariants at the end of the function, also when an
    // error is thrown on the way. Entries of enclosing loops, below the remembered size, stay.
    struct Unhoist
    {
        FunctionCodeGenerator& g;
        size_t size;

        ~Unhoist()
        {
            while (g.hoisted.size() > size)
            {
                auto r = g.hoisted.back().value;
                g.hoisted.pop_back();
                r.isTemporary = true;
                g.release (r);
            }
        }
    } unhoist { *this, numHoisted };

    // This has to follow the registration of the members, as the invariants may read their
    // registers, and come before the start label, so that they are computed once.
    for (auto* x : findLoopInvariants (e.loopBody, *members, e.iterator.id))
    {
        auto r = emitExpression (x);

        // A result that isn't a temporary register of its own is owned elsewhere or still in
        // memory, so there is nothing to hold.
        if (! r.isTemporary || r.isMemoryLocation)
            continue;

        r.isTemporary = false;
        hoisted.push_back ({ x, r });
    }

    // Without a loop or call in the body nothing else takes from the budget
    // while the loop runs: the iterations it allows run without a check, and
    // what remains after them is stored before they start. A break or a
    // return gives back the iterations it didn't take; a count beyond the
    // budget spends it when they are done.
    const bool countedBudget = record.isValid() && ! e.loopBody->forEachRecursive ([] (Statement::Ptr st) {
        const auto k = kindOf (*st);
        return k == Kind::Loop || k == Kind::Call;
    });

    x86::Gp beyondBudget;

    if (countedBudget)
    {
        // Splits the count by what is left. With a count of 100 and 30 left, the loop runs 30
        // times, beyondBudget becomes 70 and 0 is stored. With a count of 10 and 30 left,
        // beyondBudget is 0 and 20 is stored. The 32-bit load clears the upper half of the
        // register, which the 64-bit comparison relies on.
        auto left = cc.newIntPtr ("budget");
        beyondBudget = cc.newIntPtr ("beyondBudget");
        cc.mov (left.r32(), x86::dword_ptr (record, RuntimeErrorRecord::remainingOffset));
        cc.mov (beyondBudget, count);
        cc.cmp (count, left);
        cc.cmova (count, left);
        cc.sub (beyondBudget, count);
        cc.sub (left, count);
        cc.mov (x86::dword_ptr (record, RuntimeErrorRecord::remainingOffset), left.r32());
        // With nothing left no iteration may start. The code at the ended label then finds
        // beyondBudget above 0 and reports it.
        cc.test (count, count);
        cc.jz (ended);
    }

    // A number element of 1, 2, 4 or 8 bytes is read at a negative index from
    // the end of the run, counting up to 0: one register steps and ends the
    // loop. Other elements step their address and count down.
    const bool indexed = isNumber && (step == 1 || step == 2 || step == 4 || step == 8);
    const uint32_t shift = step == 8 ? 3 : step == 4 ? 2 : step == 2 ? 1 : 0;
    x86::Mem elementMemory = x86::ptr (element);

    if (indexed)
    {
        // With the first element at address 1000, 8 elements and a step of 4, the address becomes
        // 1032 and the count -8, so the first access is at 1032 - 32 = 1000. The address must be
        // computed before the count is negated.
        cc.lea (element, x86::ptr (element, count, shift));
        cc.neg (count);
        elementMemory = x86::ptr (element, count, shift);
    }

    // This operand names registers, not a fixed address, so it means the element of the running
    // iteration wherever it is used before the step.
    const auto current = AssemblyRegister::makeMemoryLocation (e.iteratorType, elementMemory);
    auto storeElement = [this, current, iterator] { store (current, iterator); };

    // What a break or a return gives back: the iterations after this one.
    auto storeRemaining = [this, record, countedBudget, indexed, count] {
        if (! countedBudget)
            return;

        const auto m = x86::dword_ptr (record, RuntimeErrorRecord::remainingOffset);
        // Say 30 iterations were allowed and the fifth one breaks. The count is then -26 when
        // indexed or 26 otherwise, so both forms add 26, and the 1 taken off for the running
        // iteration leaves 25, the iterations 6 to 30.
        indexed ? cc.sub (m, count.r32()) : cc.add (m, count.r32());
        cc.sub (m, 1);
    };

    // The loop starts on a 32-byte boundary, as compiled C++ loops do: its
    // speed doesn't depend on where the code before it ends.
    cc.align (asmjit::AlignMode::kCode, 32);
    cc.setInlineComment (isBlock ? "loop_block {" : "loop_span {");
    cc.bind (start);

    if (record.isValid() && ! countedBudget)
    {
        // The counter stays in memory so that inner loops and called functions draw on the same
        // one. The subtraction borrows only when it was already 0: with 1 left, one more iteration
        // runs and the next attempt leaves the loop.
        cc.sub (x86::dword_ptr (record, RuntimeErrorRecord::remainingOffset), 1);
        cc.jb (exhausted);
    }

    if (isNumber && e.loadIterator)
    {
        auto m = current.memory;

        if (e.iteratorType == Types::Integer)
            cc.mov (iterator.gp(), m);
        else if (e.iteratorType == Types::Float)
            cc.movss (iterator.xmm(), m);
        else
            cc.movsd (iterator.xmm(), m);
    }

    const bool writesBack = isNumber && loop.writesIterator;

    locals.push_back ({ e.iterator.id, iterator });

    LoopLabels labels;
    labels.exit = e.exitLabel;
    labels.next = e.continueLabel;
    // Remembers how many inlined bodies were open, so that storeLoopIterators can tell loops
    // inside an inlined function from those around it.
    labels.inlinedDepth = inlinedBodies.size();

    // A jump to the exit label passes over the stores behind the loop, so code that leaves early
    // has to emit them itself, before its jump.
    labels.storeIterator = [writesBack, storeElement, storeMembers, storeRemaining] {
        if (writesBack)
            storeElement();

        storeMembers();
        storeRemaining();
    };

    // With a record the loop ends in a jump, behind which its cold paths go.
    std::vector<std::function<void()>> coldCode;

    {
        // The list of cold code is a local of this function. The guard puts the enclosing loop's
        // list back even if the body throws, so no pointer to the local remains.
        struct Restore
        {
            std::vector<std::function<void()>>*& slot;
            std::vector<std::function<void()>>* enclosing;
            ~Restore() { slot = enclosing; }
        } restore { loopColdCode, loopColdCode };

        loopColdCode = record.isValid() ? &coldCode : nullptr;
        loops.push_back (labels);
        emitStatement (e.loopBody);
        loops.pop_back();
    }

    locals.resize (frames.back());
    frames.pop_back();

    // Bound ahead of the write-back, so that a continue stores the element too. The write-back in
    // turn must precede the step, after which the operand would name the next element.
    cc.bind (e.continueLabel);

    if (writesBack)
        storeElement();

    if (indexed)
    {
        cc.add (count, 1);
    }
    else
    {
        cc.add (element, (int32_t) step);
        // The count is stepped last because the jump below tests the flags of this instruction. In
        // the indexed form the addition gives 0 after the last element and ends the loop the same
        // way.
        cc.sub (count, 1);
    }

    cc.setInlineComment (isBlock ? "loop_block }" : "loop_span }");
    cc.jnz (start);
    // Reached when the count has run out and when the budget allowed no iteration. In both cases
    // the members' registers are valid and are stored.
    cc.bind (ended);
    storeMembers();

    if (record.isValid())
    {
        // The budget is spent: this loop ends, and so does every loop after it in the call.
        auto recorded = cc.newLabel();
        TemporaryRegister budget (pool, Types::Integer);

        if (countedBudget)
        {
            cc.test (beyondBudget, beyondBudget);
            cc.jnz (exhausted);
        }

        cc.jmp (e.exitLabel);

        // Placed behind the jump, this code is entered only by jumps from the body and costs
        // nothing on the usual path.
        for (auto& c : coldCode)
            c();

        cc.bind (exhausted);

        // A counted loop comes here through the ended label, where its members were stored
        // already. Any other loop jumps here straight from its top.
        if (! countedBudget)
            storeMembers();

        // The failed subtraction left the counter wrapped to its largest value. Setting it to 0
        // makes every later loop of the call stop at its first check.
        cc.mov (x86::dword_ptr (record, RuntimeErrorRecord::remainingOffset), 0);
        // A kind other than 0 means that an error is recorded already: its line and value are
        // kept, and only the count goes up.
        cc.cmp (x86::dword_ptr (record, RuntimeErrorRecord::kindOffset), 0);
        cc.jne (recorded);
        cc.mov (x86::dword_ptr (record, RuntimeErrorRecord::kindOffset), (int) RuntimeErrorRecord::LoopBudget);
        cc.mov (x86::dword_ptr (record, RuntimeErrorRecord::lineOffset), loop.location.getLine());
        cc.mov (budget.reg.gp(), x86::dword_ptr (record, RuntimeErrorRecord::budgetOffset));
        cc.mov (x86::dword_ptr (record, RuntimeErrorRecord::valueOffset), budget.reg.gp());
        cc.bind (recorded);
        cc.add (x86::dword_ptr (record, RuntimeErrorRecord::countOffset), 1);
    }

    cc.bind (e.exitLabel);
}

// Raises the depth on entry and refills the budget only when it has become 1. A call made from
// compiled code raises it from 1 to 2, skips the refill and goes on with what its caller has left.
void FunctionCodeGenerator::emitBudgetEntry()
{
    if (! usesBudget)
        return;

    // The outermost compiled call starts with the whole budget.
    auto record = loadAddress (runtimeErrors);
    auto nested = cc.newLabel();
    TemporaryRegister budget (pool, Types::Integer);
    cc.add (x86::dword_ptr (record, RuntimeErrorRecord::depthOffset), 1);
    cc.cmp (x86::dword_ptr (record, RuntimeErrorRecord::depthOffset), 1);
    cc.jne (nested);
    cc.mov (budget.reg.gp(), x86::dword_ptr (record, RuntimeErrorRecord::budgetOffset));
    cc.mov (x86::dword_ptr (record, RuntimeErrorRecord::remainingOffset), budget.reg.gp());
    cc.bind (nested);
}

// The counterpart of emitBudgetEntry. Every way out of the function needs it: if the depth didn't
// return to 0, the next outermost call would look nested and start without a refill.
void FunctionCodeGenerator::emitBudgetExit()
{
    if (! usesBudget)
        return;

    auto record = loadAddress (runtimeErrors);
    cc.sub (x86::dword_ptr (record, RuntimeErrorRecord::depthOffset), 1);
}

// Emits the stores for a jump that leaves several loops at once, from the innermost outwards. With
// one loop outside and one inside an inlined body, a depth of 1 covers the inner loop only and 0
// covers both; the outer loop of the first case keeps running and its registers stay current.
void FunctionCodeGenerator::storeLoopIterators (size_t fromInlinedDepth)
{
    for (auto it = loops.rbegin(); it != loops.rend(); ++it)
        if (it->inlinedDepth >= fromInlinedDepth && it->storeIterator)
            it->storeIterator();
}

} // namespace jit
} // namespace tamo

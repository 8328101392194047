// Variables of every storage kind, member access, subscripts, literals of
// objects and arrays, assignment and calls.

#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "engine/scripting/interpreter/ScriptNames.h"
#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/ScriptStack.h"

#include <algorithm>
#include <cstring>

namespace orva
{

// Gives a copy of the value, so the caller may keep it while scopes change. A name found nowhere
// reads as undefined and raises no error here.
juce::var Root::Scope::findInScopes (const juce::Identifier& name) const
{
    if (auto* v = findPropertyInScopes (name))
        return *v;

    return juce::var::undefined();
}

// Walks from this scope outwards and stops at the first hit, so an inner variable hides an outer
// one of the same name. The pointer leads into that scope's property set and must not be kept
// across an insertion or removal there, since either may move the values.
juce::var* Root::Scope::findPropertyInScopes (const juce::Identifier& name) const
{
    for (auto* s = this; s != nullptr; s = s->parent)
        if (auto* v = s->scope->getProperties().getVarPointer (name))
            return v;

    return nullptr;
}

// Starts one scope further out, so a variable in the current scope is passed over even when it has
// the same name. The outermost scope has no parent and gives null.
juce::var* UnqualifiedName::findInOuterScopes (const Root::Scope& s) const
{
    return s.parent != nullptr ? s.parent->findPropertyInScopes (name) : nullptr;
}

// Null from getValuePointer tells callers that the node has to be evaluated. A name can be read
// without running code, so a missing one yields a shared undefined value instead of null.
const juce::var* UnqualifiedName::getValuePointer (const Root::Scope& s)
{
    static const juce::var undefinedValue (juce::var::undefined());

    if (auto* v = findValue (s))
        return v;

    return &undefinedValue;
}

// Tries the places in a fixed order: what findValue reaches, then the root's own properties, and
// only then a new definition on the root. An existing variable is thus overwritten before
// mayDefine matters, and without mayDefine an unknown name is an error.
void UnqualifiedName::assign (const Root::Scope& s, const juce::var& newValue)
{
    if (auto* v = findValue (s))
    {
        *v = newValue;
        return;
    }

    if (auto* v = s.root->getProperties().getVarPointer (name))
    {
        *v = newValue;
        return;
    }

    if (mayDefine)
        s.root->setProperty (name, newValue);
    else
        location.reportError ("Unqualified assignments are not supported anymore. Use `var` or `const var` or `reg` for definitions");
}

// The initialiser runs before the slot is looked up, because its code may add variables to this
// scope and so move the stored values. A slot fetched earlier could point at freed memory.
Root::StatementResult VarStatement::execute (const Root::Scope& s, juce::var*)
{
    auto value = initialiser->evaluate (s);

    // a name the scope holds already is written in place, found where it was last time
    if (auto* slot = ScriptValues::findCachedProperty (s.scope->getProperties(), name, cachedIndex))
    {
        // a plain value is swapped out and dropped with the new value's temporary
        if (! slot->isObject())
        {
            slot->swapWith (value);
            return Root::Normal;
        }

        // an object is let go of once nothing here holds it but the replaced value
        const Root::ReplacedValue replaced (*s.root, slot, value);
        *slot = value;
        return Root::Normal;
    }

    // Reached only for a name the scope doesn't hold yet, so there is no old value to let go of.
    s.scope->setProperty (name, value);
    return Root::Normal;
}

// The initialiser runs even when there is no globals object; its effects remain and its value is
// dropped.
Root::StatementResult GlobalVarStatement::execute (const Root::Scope& s, juce::var*)
{
    auto value = initialiser->evaluate (s);

    if (auto* globals = s.root->specialData->globalsObject.get())
    {
        // Set up before the write, while the old value can still be reached through its slot. For
        // a name not yet among the globals the pointer is null and nothing is replaced.
        const Root::ReplacedValue replaced (*s.root, globals->getProperties().getVarPointer (name), value);
        globals->setProperty (name, value);
    }

    return Root::Normal;
}

// Stores by name, while ConstReference reads the same table by position. Positions handed out to
// references must therefore stay valid: reordering or removing entries would make them read
// another constant.
Root::StatementResult ConstVarStatement::execute (const Root::Scope& s, juce::var*)
{
    ownerNamespace->constantTable.set (name, initialiser->evaluate (s));
    return Root::Normal;
}

Root::StatementResult RegisterVarStatement::execute (const Root::Scope& s, juce::var*)
{
    registerStorage->addRegister (name, initialiser->evaluate (s));
    return Root::Normal;
}

Root::StatementResult CallbackLocalStatement::execute (const Root::Scope& s, juce::var*)
{
    callback->localValues.set (name, initialiser->evaluate (s));
    return Root::Normal;
}

juce::var ConstReference::evaluate (const Root::Scope&)
{
    auto& table = ownerNamespace->constantTable;

    // A position the table doesn't have reads as void instead of indexing past its end. With 3
    // constants, positions 0 to 2 are valid and 3 gives void.
    if (juce::isPositiveAndBelow (index, table.size()))
        return table.getValueAt (index);

    return {};
}

juce::var GlobalReference::evaluate (const Root::Scope& s)
{
    if (auto* globals = s.root->specialData->globalsObject.get())
        return globals->getProperty (name);

    return {};
}

// Without a globals object the write is dropped silently, just as a read then gives void.
void GlobalReference::assign (const Root::Scope& s, const juce::var& v)
{
    if (auto* globals = s.root->specialData->globalsObject.get())
    {
        const Root::ReplacedValue replaced (*s.root, globals->getProperties().getVarPointer (name), v);
        globals->setProperty (name, v);
    }
}

//==============================================================================
void InPlaceAddition::bind (Root::Expression& target, Root::Expression& operation) noexcept
{
    // Recognises the shape x = x + y once, when the nodes are joined, so that running it needs
    // just a null test on addend. For any other shape addend isn't set here and the general path
    // is used.
    auto* addition = dynamic_cast<AdditionOp*> (&operation);

    // A target without a storage key has no storage that can be named ahead of time, so there is
    // nothing to compare the left operand with.
    if (addition == nullptr || target.getStorageKey() == nullptr)
        return;

    auto& lhs = *addition->lhs;

    // The left operand may be the target node itself, as in x += y, or a second node for the same
    // variable, as in x = x + y. The types are compared as well as the keys, so nodes of two
    // storage kinds are not taken for one variable.
    if (&lhs == &target || (typeid (lhs) == typeid (target) && lhs.getStorageKey() == target.getStorageKey()))
        addend = addition->rhs.get();
}

// Adds straight into the variable's storage. A false result means that nothing was changed and no
// script code ran, so the caller can still take the general path without doing anything twice.
bool InPlaceAddition::tryAdd (const Root::Scope& s, Root::Expression& target)
{
    // the addend must run no code: the stored value is read before it in the general path
    const auto* b = addend->getValuePointer (s);

    if (b == nullptr)
        return false;

    auto* a = target.getStoragePointer (s);

    if (a == nullptr)
        return false;

    // The sum is formed in unsigned arithmetic, where overflow wraps by definition, while signed
    // overflow would be undefined behaviour. The largest 64-bit value plus 1 becomes the smallest
    // one.
    if (a->isInt64())
    {
        // A double added to an integer changes the variable's type, so that case, like an added
        // text, is left to the general operator.
        if (! (b->isInt64() || b->isInt()))
            return false;

        *a = (juce::int64) ((juce::uint64) (juce::int64) *a + (juce::uint64) (juce::int64) *b);
        return true;
    }

    // The variable is a double already, so an integer addend is converted and the type stays: 1.5
    // plus 2 is stored as 3.5.
    if (a->isDouble())
    {
        if (! (b->isDouble() || b->isInt64() || b->isInt()))
            return false;

        *a = (double) *a + (double) *b;
        return true;
    }

    if (a->isString())
    {
        // the charge comes first, so a refused text leaves the variable as it was
        Root::chargeAt (target.location, [a, b] { appendText (*a, *b); });
        return true;
    }

    // The remaining types come here, among them a 32-bit integer target, which isInt64 doesn't
    // match. The general operator decides their result type.
    return false;
}

// Appends without copying the existing text when nothing else shares its storage, so building a
// long text piece by piece doesn't copy all of it at each step. The caller must pass a text value.
// The suffix is read before the text is emptied, which keeps x = x + x correct.
void InPlaceAddition::appendText (juce::var& text, const juce::var& other)
{
    const auto suffix = scriptValueText (other);
    const auto numSuffixBytes = std::strlen (suffix.toRawUTF8());

    // This copy shares the value's storage, which raises its reference count. A count of 2 below
    // therefore means the variable and this copy, and any higher count means another holder that
    // must not see the text change.
    auto s = text.toString();
    const auto numBytes = std::strlen (s.toRawUTF8());

    // storage that only the value and this copy hold grows in place; other storage is copied
    const auto keptBytes = s.getReferenceCount() == 2 ? numBytes : 0;
    // Both charges come while the variable still holds its text. Should one of them throw, the
    // local copies are released and the variable is untouched.
    Root::chargeTextGrowth (numBytes + numSuffixBytes, keptBytes);
    // Appending 64 bytes to an unshared text of 6400 costs 64 / 64 = 1 unit. If the text is shared
    // it must be copied too, and the cost is 6464 / 64 = 101 units.
    Root::chargeRunningBudget ((numBytes + numSuffixBytes - keptBytes) / 64); // the bytes copied are work

    // take the text out of the value, so that it is held once unless something else holds it too
    text = juce::var();

    // The count is 1 only after the value was emptied above and if no one else holds the storage.
    // Writing into shared storage would change the other holders' text as well.
    if (s.getReferenceCount() == 1 && numSuffixBytes > 0)
    {
        // The limit keeps the size and its next power of two within the range of int. For 100
        // bytes plus 20, nextPowerOfTwo (121) is 128, and 127 is requested because the terminator
        // is added to it. The next appends then fit without a new allocation until the text passes
        // 127 bytes.
        if (numBytes + numSuffixBytes < ((size_t) 1 << 28))
        {
            // the storage is held only here: it grows in powers of two and takes the suffix where the text ends
            s.preallocateBytes ((size_t) juce::nextPowerOfTwo ((int) (numBytes + numSuffixBytes + 1)) - 1);
            // The address is read after the preallocation, which may have moved the text. One byte
            // more than the suffix is copied, so that its terminator ends the joined text.
            std::memcpy (s.getCharPointer().getAddress() + numBytes, suffix.toRawUTF8(), numSuffixBytes + 1);
            text = std::move (s);
            return;
        }
    }

    // Shared storage, an empty suffix and very large texts take the ordinary append, which makes
    // its own copy where one is needed.
    s += suffix;
    text = std::move (s);
}

// Yields the assigned value, so assignments can be chained. After an in-place addition the result
// is read back from the variable, since no separate value was made.
juce::var Assignment::evaluate (const Root::Scope& s)
{
    if (inPlace.addend != nullptr && inPlace.tryAdd (s, *target))
        return *target->getStoragePointer (s);

    // The new value is computed before the target's storage is looked up. Its code may define
    // variables or replace containers, and a pointer taken earlier could be stale by the time of
    // the write.
    auto value = newValue->evaluate (s);
    const Root::ReplacedValue replaced (*s.root, target->getStoragePointer (s), value);
    target->assign (s, value);
    return value;
}

// Does the same work as evaluate for an assignment used as a statement, but saves the copy of the
// result, which matters for a text: a second holder would stop the next append from growing in
// place.
Root::StatementResult Assignment::execute (const Root::Scope& s, juce::var*)
{
    // The null test has to come first, because tryAdd reads through addend without testing it.
    if (inPlace.addend == nullptr || ! inPlace.tryAdd (s, *target))
    {
        auto value = newValue->evaluate (s);
        const Root::ReplacedValue replaced (*s.root, target->getStoragePointer (s), value);
        target->assign (s, value);
    }

    return Root::Normal;
}

// Picks out compound assignments to an element, such as a[i] *= 2, whose operator has the target
// node itself as its left operand. The identity test ensures that the element read is the element
// written.
void SelfAssignment::bindElementOperation() noexcept
{
    auto* op = dynamic_cast<BinaryOperator*> (newValue.get());

    if (op != nullptr && op->lhs.get() == target && dynamic_cast<ArraySubscript*> (target) != nullptr)
    {
        elementOperation = op;

        // These three operators have a direct form for a buffer and a number. With another
        // operator elementOperation is still set, and the element goes through combine.
        if (dynamic_cast<AdditionOp*> (op) != nullptr)
            elementScalarOp = BufferScalarOp::add;
        else if (dynamic_cast<SubtractionOp*> (op) != nullptr)
            elementScalarOp = BufferScalarOp::subtract;
        else if (dynamic_cast<MultiplyOp*> (op) != nullptr)
            elementScalarOp = BufferScalarOp::multiply;
    }
}

// Lets a buffer held in an array element be changed while it stays there. Both exits with false
// come before the operand is evaluated, so the general path that follows runs the operand's code
// once and not twice.
bool SelfAssignment::tryBufferInPlace (const Root::Scope& s)
{
    // The pointer is null when the element can't be reached without running code, for instance
    // because its index is a call. Such a target takes the general path.
    auto* current = target->getValuePointer (s);
    auto* buffer = current != nullptr ? ScriptValues::getBuffer (*current) : nullptr;

    if (buffer == nullptr)
        return false;

    // an operand that only reads runs no code: the element keeps its buffer meanwhile
    const auto* operand = elementOperation->rhs->getValuePointer (s);
    juce::var operandValue;

    if (operand == nullptr)
    {
        // An operand that does more than read could replace the element or resize the array, which
        // would leave current and buffer pointing at something gone. It is left to the general
        // path before any of its code has run.
        if (! elementOperation->rhs->onlyReads())
            return false;

        // Kept in a local, so that operand has something to point to until the end of the method.
        operandValue = elementOperation->rhs->evaluate (s);
        operand = &operandValue;
    }

    // by a number: the samples change, the element holds the same buffer
    if (elementScalarOp != BufferScalarOp::none && ! operand->isObject())
    {
        applyToBuffer (elementScalarOp, *buffer, *operand);
        return true;
    }

    const auto result = elementOperation->combine (*current, *operand);

    // Some operators hand back the buffer they changed. The element then holds the result already,
    // and storing it again would be wasted work.
    if (! ScriptValueRelease::isSameContainer (result, *current))
        target->assign (s, result);

    return true;
}

// Tries the cheapest way first: the buffer in its element, then the addition in place, then
// evaluate and assign. The first two report false without side effects, so the order can't change
// the result.
Root::StatementResult SelfAssignment::execute (const Root::Scope& s, juce::var*)
{
    if (elementOperation != nullptr && tryBufferInPlace (s))
        return Root::Normal;

    if (inPlace.addend == nullptr || ! inPlace.tryAdd (s, *target))
    {
        const auto value = newValue->evaluate (s);
        const Root::ReplacedValue replaced (*s.root, target->getStoragePointer (s), value);
        target->assign (s, value);
    }

    return Root::Normal;
}

// Yields the new value, as a compound assignment or prefix step used inside an expression must.
juce::var SelfAssignment::evaluate (const Root::Scope& s)
{
    if (inPlace.addend != nullptr && inPlace.tryAdd (s, *target))
        return *target->getStoragePointer (s);

    auto value = newValue->evaluate (s);
    const Root::ReplacedValue replaced (*s.root, target->getStoragePointer (s), value);
    target->assign (s, value);
    return value;
}

// The old value is copied before the write and returned after it. With i at 5 and a new value of i
// + 1, the expression gives 5 while 6 is stored.
juce::var PostAssignment::evaluate (const Root::Scope& s)
{
    auto oldValue = target->evaluate (s);
    target->assign (s, newValue->evaluate (s));
    return oldValue;
}

//==============================================================================
namespace script_references_detail
{
const juce::Identifier& lengthId()
{
    // Built once, since making an Identifier looks its text up in a shared pool. Comparing two of
    // them afterwards is only a comparison of addresses.
    static const juce::Identifier id ("length");
    return id;
}
} // namespace script_references_detail

namespace script_references_detail
{
/** Keys compared in one unit of work when a key is looked for. */
constexpr int keysPerUnit = 64;

/** Charges a search through every key of an object of that many: the keys
    of one object are not bounded by the script's text. */
void chargeKeySearch (const Root::CodeLocation& location, int numKeys)
{
    // Objects with fewer than 64 keys are searched free of charge. Above that the division rounds
    // down: 64 keys cost 1 unit and 200 keys cost 3.
    if (numKeys >= keysPerUnit)
        Root::chargeAt (location, [numKeys] { Root::chargeRunningBudget ((juce::uint64) (numKeys / keysPerUnit)); });
}
} // namespace script_references_detail

// Finds the member without copying it. The pointer leads into the object and holds until its
// properties change; null means that there is no such member, which evaluate and getValuePointer
// both turn into undefined.
const juce::var* DotOperator::findProperty (const juce::var& p)
{
    if (auto* o = ScriptValues::getDynamicObject (p))
    {
        auto& properties = o->getProperties();
        // The lookup may update cachedIndex, so the old position is kept to tell a direct hit from
        // a search. A hit at the same place costs nothing, which makes repeated reads at one site
        // cheap.
        const auto before = cachedIndex;
        auto* found = ScriptValues::findCachedProperty (properties, child, cachedIndex);

        // a key not where it stood last time was searched for
        if (found == nullptr || cachedIndex != before)
            script_references_detail::chargeKeySearch (location, properties.size());

        return found;
    }

    // an API object's members are its constants
    if (auto* api = dynamic_cast<const ConstScriptingObject*> (p.getObject()))
        return api->findConstantValue (child);

    return nullptr;
}

const juce::var* DotOperator::getValuePointer (const Root::Scope& s)
{
    // the length of arrays, buffers and texts is computed, not stored
    if (child == script_references_detail::lengthId())
        return nullptr;

    static const juce::var undefinedValue (juce::var::undefined());

    // null only by the node's shape, never by what the objects hold
    auto* p = parent->getValuePointer (s);

    if (p == nullptr)
        return nullptr;

    auto* v = findProperty (*p);
    // A missing member gives undefined and not null, since null would make the caller evaluate the
    // node and search for the same key again.
    return v != nullptr ? v : &undefinedValue;
}

juce::var DotOperator::evaluate (const Root::Scope& s)
{
    // A chain such as a.b.c evaluates its parents by recursion, so the stack is checked on entry,
    // before going one level deeper.
    ScriptStack::check (location);

    // A parent that can be read in place isn't copied. Otherwise its value is kept in evaluated,
    // which must live until the member has been read, because stored then points to it.
    const auto* stored = parent->getValuePointer (s);
    juce::var evaluated;

    if (stored == nullptr)
    {
        evaluated = parent->evaluate (s);
        stored = &evaluated;
    }

    const auto& p = *stored;

    if (child == script_references_detail::lengthId())
    {
        if (p.isString())
        {
            // counted anew at each read: the bytes read are work
            size_t numBytes = 0;
            const auto length = countCharacters (p.toString(), numBytes);

            if (numBytes >= textBytesPerUnit)
                Root::chargeAt (location, [numBytes] { Root::chargeRunningBudget (numBytes / textBytesPerUnit); });

            return length;
        }

        // Arrays and buffers know their size, so unlike a text they need no counting and no
        // charge.
        if (auto* array = ScriptValues::getArray (p))
            return array->size();

        if (auto* buffer = ScriptValues::getBuffer (p))
            return buffer->getSize();

    }

    // Also reached for "length" on an object that is neither text, array nor buffer: there it is
    // an ordinary key the script may have set.
    if (auto* v = findProperty (p))
        return *v;

    return juce::var::undefined();
}

void DotOperator::assign (const Root::Scope& s, const juce::var& newValue)
{
    // Held by value for the whole assignment, so the object survives even if releasing the
    // replaced value drops the last other reference to it.
    const auto target = parent->evaluate (s);

    if (auto* o = ScriptValues::getDynamicObject (target))
    {
        script_references_detail::chargeKeySearch (location, o->getProperties().size());
        auto* slot = o->getProperties().getVarPointer (child);

        // Only a key the object doesn't have yet makes it grow. The charge precedes the insertion,
        // so a refused key leaves the object as it was.
        if (slot == nullptr)
            Root::chargeAt (location, [o] { Root::chargeNewKey (o->getProperties().size()); });

        const Root::ReplacedValue replaced (*s.root, slot, newValue);
        o->setProperty (child, newValue);
    }
    else
        Expression::assign (s, newValue);
}

// Saves the lookup of the array behind a value when the same array is read repeatedly, as in a
// loop over a[i]. Null means that the value is no array.
juce::Array<juce::var>* ScriptValues::getArrayOfLastRead (const juce::var& v) noexcept
{
    struct LastRead
    {
        // The raw bytes of the value last read. They take no reference, so this memory doesn't
        // keep an array alive or alter its count.
        unsigned char bytes[sizeof (juce::var)] = {};
        juce::Array<juce::var>* elements = nullptr;
    };

    // One memory for each thread, so it needs no lock.
    static thread_local LastRead last;

    if (! v.isArray())
        return nullptr;

    // Equal bytes mean the same type and the same holder address, and the elements lie inside the
    // holder. The value passed in is alive and so is its holder, which is why the kept pointer is
    // valid here even if an earlier holder at that address is gone. A mismatch costs only the
    // normal lookup.
    if (last.elements != nullptr && std::memcmp (static_cast<const void*> (&v), last.bytes, sizeof (juce::var)) == 0)
        return last.elements;

    auto* elements = v.getArray();

    if (elements != nullptr)
    {
        std::memcpy (last.bytes, static_cast<const void*> (&v), sizeof (juce::var));
        last.elements = elements;
    }

    return elements;
}

// Gives the array and sets i only when both the index and the object can be read in place. On null
// i is unchanged and no script code has run, so callers can go on to evaluate the nodes
// themselves.
juce::Array<juce::var>* ArraySubscript::findStoredArray (const Root::Scope& s, int& i)
{
    // with an index that runs no code the stored array is used in place
    if (auto* storedIndex = index->getValuePointer (s))
    {
        if (auto* storedObject = object->getValuePointer (s))
        {
            if (auto* array = ScriptValues::getArrayOfLastRead (*storedObject))
            {
                i = ScriptValues::toInt32 (*storedIndex, location);
                return array;
            }
        }
    }

    return nullptr;
}

// An index outside the array reads as void, the same as in evaluate. Null is returned for buffers,
// objects and everything else findStoredArray doesn't handle, and sends the caller to evaluate.
const juce::var* ArraySubscript::getValuePointer (const Root::Scope& s)
{
    static const juce::var outside;
    int i = 0;

    if (auto* array = findStoredArray (s, i))
        return juce::isPositiveAndBelow (i, array->size()) ? &array->getReference (i) : &outside;

    return nullptr;
}

// Tests the kinds from the most direct to the most general: stored array, array, buffer,
// assignable object, then object by key. The index is evaluated inside the branch that matches, so
// its code runs at most once, and a value of no known kind gives undefined without running it.
juce::var ArraySubscript::evaluate (const Root::Scope& s)
{
    ScriptStack::check (location);

    int i = 0;

    if (auto* array = findStoredArray (s, i))
        return juce::isPositiveAndBelow (i, array->size()) ? array->getReference (i) : juce::var();

    // The container is held by value, because the index may run code that overwrites the variable
    // it came from.
    auto target = object->evaluate (s);

    if (auto* array = ScriptValues::getArray (target))
    {
        i = ScriptValues::toInt32 (index->evaluate (s), location);
        return juce::isPositiveAndBelow (i, array->size()) ? array->getReference (i) : juce::var();
    }

    if (auto* buffer = ScriptValues::getBuffer (target))
        return buffer->getSample (ScriptValues::toInt32 (index->evaluate (s), location));

    if (auto* assignable = dynamic_cast<AssignableObject*> (target.getObject()))
    {
        resolveCachedIndex (s, *assignable);
        return assignable->loadAt (cachedIndex);
    }

    if (auto* o = ScriptValues::getDynamicObject (target))
    {
        const auto key = s.root->keyTextOf (index->evaluate (s), location);

        // An empty key can't be made into an Identifier, so reading one gives undefined; assign
        // ignores it likewise.
        if (key.isEmpty())
            return juce::var::undefined();

        juce::Identifier id;
        Root::chargeAt (location, [&] { id = ScriptNames::make (key); });
        script_references_detail::chargeKeySearch (location, o->getProperties().size());
        return o->getProperty (id);
    }

    return juce::var::undefined();
}

// Covers both overwriting and growth. For 3 elements and i = 5, two undefined values fill places 3
// and 4 and the new value becomes element 5, so the size is 6. The new value must not be a
// reference into this array, since growing may move the elements.
void ArraySubscript::storeInArray (Root& root, juce::Array<juce::var>& array, int i, const juce::var& newValue) const
{
    // A negative index is ignored without an error, matching reads, where it gives void.
    if (i < 0)
        return;

    // a write far past the end would pad the array to the index
    if (i >= Root::maxArraySize)
        location.throwError ("Array index " + juce::String (i) + " exceeds the maximum array size of " + juce::String (Root::maxArraySize));

    if (i < array.size())
    {
        auto& element = array.getReference (i);

        // a buffer operator gives back the buffer it changed: nothing to store
        if (ScriptValueRelease::isSameContainer (element, newValue))
            return;

        // Must come before the overwrite, while the element still holds the old value. The old
        // container is then released under the control of this object at the end of the block.
        const Root::ReplacedValue replaced (root, &element, newValue);
        element = newValue;
        return;
    }

    // Paid before anything is added, so a refusal leaves the array at its old size. In the example
    // above growth is charged from 3 to 6 elements and the padding as 5 - 3 = 2 units.
    Root::chargeAt (location, [&]
    {
        Root::chargeArrayGrowth ((juce::int64) i + 1, array.size());
        Root::chargeRunningBudget ((juce::uint64) (i - array.size()));
    });

    // Skipped when the index equals the size, which is a plain append. The position -1 inserts at
    // the end.
    if (array.size() < i)
        array.insertMultiple (-1, juce::var::undefined(), i - array.size());

    array.add (newValue);
}

// Follows the same order of kinds as evaluate, so what is written through one kind is read back
// through the same one. The new value has been computed by the caller already; only the container
// and index run here.
void ArraySubscript::assign (const Root::Scope& s, const juce::var& newValue)
{
    int i = 0;

    if (auto* array = findStoredArray (s, i))
    {
        storeInArray (*s.root, *array, i, newValue);
        return;
    }

    auto target = object->evaluate (s);

    if (auto* array = ScriptValues::getArray (target))
    {
        storeInArray (*s.root, *array, ScriptValues::toInt32 (index->evaluate (s), location), newValue);
        return;
    }

    if (auto* buffer = ScriptValues::getBuffer (target))
    {
        // The index is converted before the value, so an unusable index is met first. The value is
        // narrowed to a float and passed through sanitise before it reaches the samples.
        const auto i = ScriptValues::toInt32 (index->evaluate (s), location);
        buffer->setSample (i, ScriptValues::sanitise ((float) ScriptValues::toDouble (newValue, location)));
        return;
    }

    if (auto* assignable = dynamic_cast<AssignableObject*> (target.getObject()))
    {
        resolveCachedIndex (s, *assignable);
        assignable->storeAt (cachedIndex, newValue);
        return;
    }

    if (auto* o = ScriptValues::getDynamicObject (target))
    {
        const auto key = s.root->keyTextOf (index->evaluate (s), location);

        // With an empty key the assignment has no effect, though the code of its index has run.
        if (key.isNotEmpty())
        {
            juce::Identifier id;
            Root::chargeAt (location, [&] { id = ScriptNames::make (key); });
            script_references_detail::chargeKeySearch (location, o->getProperties().size());
            auto* slot = o->getProperties().getVarPointer (id);

            if (slot == nullptr)
                Root::chargeAt (location, [o] { Root::chargeNewKey (o->getProperties().size()); });

            const Root::ReplacedValue replaced (*s.root, slot, newValue);
            o->setProperty (id, newValue);
        }

        return;
    }

    Expression::assign (s, newValue);
}

// Turns the index expression into a number once and keeps it for this place in the script, with -1
// meaning not resolved yet. That is why only literals and constants are accepted: a variable index
// would stay frozen at its first value.
void ArraySubscript::resolveCachedIndex (const Root::Scope& s, AssignableObject& target)
{
    if (cachedIndex != -1)
        return;

    // Handles an index of the form Api.Name, where Name is a constant of an API object that is
    // itself held by a const.
    if (auto* dot = dynamic_cast<DotOperator*> (index.get()))
    {
        static const juce::String dotMessage ("[]-access using dot operator only valid with const objects as parent");

        // Only a constant parent is allowed, as the number is read once and a variable could refer
        // to another object on the next run.
        if (dynamic_cast<ConstReference*> (dot->parent.get()) == nullptr)
        {
            location.reportError (dotMessage);
            return;
        }

        const auto parent = dot->parent->evaluate (s);
        auto* apiObject = dynamic_cast<ConstScriptingObject*> (parent.getObject());

        if (apiObject == nullptr)
        {
            location.reportError (dotMessage);
            return;
        }

        // The constant's value is the index itself here, unlike below, where the target translates
        // a key into an index.
        const auto key = apiObject->constantValue (apiObject->indexOfConstant (dot->child));

        if (key.isInt() || key.isInt64())
            cachedIndex = ScriptValues::toInt32 (key);
        else
            location.reportError ("[]- access only possible with int values");

        return;
    }

    // The target chooses the position for the key. If it knows none it answers -1, which also
    // leaves this place unresolved, so the next run asks again.
    if (dynamic_cast<LiteralValue*> (index.get()) != nullptr || dynamic_cast<ConstReference*> (index.get()) != nullptr)
    {
        const auto key = index->evaluate (s);
        cachedIndex = target.indexForKey (key);

        if (cachedIndex == -1)
            location.reportError ("Property " + key.toString() + " not found");

        return;
    }

    location.reportError ("[]-access must be used with a literal or constant");
}

juce::var ObjectDeclaration::evaluate (const Root::Scope& s)
{
    // Charged from the number of names before the object is allocated, so an object too large for
    // the budget isn't built at all.
    Root::chargeAt (location, [this] { Root::chargeNewContainer (names.size(), sizeof (juce::NamedValueSet::NamedValue)); });
    auto* newObject = new juce::DynamicObject();
    // Takes ownership before the first initialiser runs. If one of them throws, the half-filled
    // object is freed with this value.
    juce::var result (newObject);

    // Names and initialisers are parallel lists and run in written order. A repeated name
    // overwrites the earlier entry, but both of its initialisers run.
    for (int i = 0; i < names.size(); ++i)
        newObject->setProperty (names.getReference (i), initialisers[(size_t) i]->evaluate (s));

    return result;
}

juce::var ArrayDeclaration::evaluate (const Root::Scope& s)
{
    Root::chargeAt (location, [this] { Root::chargeNewContainer ((juce::int64) values.size(), sizeof (juce::var)); });
    juce::Array<juce::var> a;
    // The final size is known, so the storage is allocated once and adding elements doesn't move
    // the earlier ones.
    a.ensureStorageAllocated ((int) values.size());

    for (auto& v : values)
        a.add (v->evaluate (s));

    return a;
}

//==============================================================================
namespace script_references_detail
{
/** Scope objects of finished calls of script functions that nothing else
    holds, kept by each thread for the next call of the same function: their
    entries are "this" and the function's parameters, in order. */
struct SpareScopes
{
    // Bounds what a thread retains between calls. Deeper recursion still works: calls that find no
    // spare build a new scope.
    static constexpr int numEntries = 8;

    /** A kept scope with the entries of this function, or null. */
    juce::DynamicObject::Ptr take (const Root::FunctionObject& function, const juce::Identifier& thisId) noexcept
    {
        // A matching scope is removed from its entry before use, so a recursive call of the same
        // function can't get the one that is running. A scope whose names don't fit is destroyed
        // and the search goes on.
        for (auto& e : entries)
        {
            if (e.function == &function)
            {
                e.function = nullptr;
                auto scope = std::move (e.scope);

                // another function may have taken the address of the one that left it
                if (holdsParameters (scope->getProperties(), function, thisId))
                    return scope;
            }
        }

        return nullptr;
    }

    /** Keeps the scope in a free entry, or else in place of the oldest one. */
    void keep (const Root::FunctionObject& function, juce::DynamicObject::Ptr&& scope) noexcept
    {
        Entry* entry = nullptr;

        for (auto& e : entries)
        {
            if (e.scope == nullptr)
            {
                entry = &e;
                break;
            }
        }

        // With every entry taken, next goes round from 0 to 7 and back to 0, and the scope that
        // stood there is released.
        if (entry == nullptr)
        {
            entry = &entries[next];
            next = (next + 1) % numEntries;
        }

        entry->function = &function;
        entry->scope = std::move (scope);
    }

    static bool holdsParameters (const juce::NamedValueSet& properties, const Root::FunctionObject& function,
                                 const juce::Identifier& thisId) noexcept
    {
        // the names are compared where they stand, without copies
        const auto* first = properties.begin();
        const auto numParameters = function.parameterNames.size();

        // The size is compared first, so that the first entry is read only when there is one. A
        // function with parameters a and b needs exactly "this", a, b: 3 entries.
        if (properties.size() != numParameters + 1 || first[0].name != thisId)
            return false;

        for (int i = 0; i < numParameters; ++i)
            if (first[i + 1].name != function.parameterNames.getReference (i))
                return false;

        return true;
    }

    struct Entry
    {
        // Serves only as a key to compare addresses with and is not dereferenced, since the
        // function may be gone by the time of the next search.
        const Root::FunctionObject* function = nullptr;
        juce::DynamicObject::Ptr scope;
    };

    Entry entries[numEntries];
    int next = 0;
};

// two threads may call one function: each keeps its own spares
thread_local SpareScopes spareScopes;
} // namespace script_references_detail

// Runs the body in a scope holding "this" and the parameters, taken from the spares or newly
// built. Taking a spare saves allocating the object and its entries for the call. Missing
// arguments become undefined and surplus ones get no entry.
juce::var Root::FunctionObject::invoke (const Scope& s, const juce::var::NativeFunctionArgs& args) const
{
    using script_references_detail::SpareScopes;
    static const juce::Identifier thisId ("this");

    // the body's nodes point into the engine that parsed it
    if (definingRoot.get() == nullptr)
        throw juce::String (recompiledMessage());

    const auto numParameters = parameterNames.size();
    auto& spares = script_references_detail::spareScopes;
    auto functionScope = spares.take (*this, thisId);

    if (functionScope != nullptr)
    {
        auto& properties = functionScope->getProperties();
        *properties.getVarPointerAt (0) = args.thisObject;

        // Entries are written by position, which holdsParameters has made sure of. All are
        // overwritten: for two parameters and one argument, entry 1 gets the argument and entry 2
        // undefined.
        for (int i = 0; i < numParameters; ++i)
            *properties.getVarPointerAt (i + 1) = i < args.numArguments ? args.arguments[i] : juce::var::undefined();
    }
    else
    {
        functionScope = new juce::DynamicObject();
        auto& properties = functionScope->getProperties();
        properties.set (thisId, args.thisObject);

        for (int i = 0; i < numParameters; ++i)
        {
            const auto& name = parameterNames.getReference (i);
            const auto& value = i < args.numArguments ? args.arguments[i] : juce::var::undefined();

            // a repeated parameter name keeps one entry: such a scope isn't reused
            properties.set (name, value);
        }
    }

    // the scope goes back to the spares when the call leaves nothing else holding it
    struct ScopeReturner
    {
        ~ScopeReturner()
        {
            // a scope that something kept (a callee's "this") stays as the call left it
            if (scope->getReferenceCount() != 1)
                return;

            auto& properties = scope->getProperties();

            // "this" is held by the caller
            *properties.getVarPointerAt (0) = juce::var();

            // Goes backwards so that a removal doesn't shift entries still to be visited. With 2
            // parameters and 2 locals i runs 4, 3, 2, 1: entries 4 and 3 are emptied and removed,
            // 2 and 1 are only emptied. Entry 0 was cleared above.
            for (int i = properties.size(); --i > 0;)
            {
                root.letGo (*properties.getVarPointerAt (i));

                if (i > numParameters)
                    properties.remove (properties.getName (i));
            }

            // Checked again because the entries may not fit: function (a, a) leaves only "this"
            // and a, 2 entries where 3 are expected. Such a scope is simply released.
            if (SpareScopes::holdsParameters (properties, function, thisId))
                spares.keep (function, std::move (scope));
        }

        const FunctionObject& function;
        SpareScopes& spares;
        // A reference to the caller's pointer, not a second holder: a copy would raise the count
        // and the test for 1 above would fail.
        juce::DynamicObject::Ptr& scope;
        int numParameters;
        const juce::Identifier& thisId;
        Root& root;
    };

    // Declared outside the block, so the returned value is held by result while the scope's
    // variables are let go of.
    juce::var result;

    {
        // Declared before running, so it is destroyed after it: the scope is no longer the running
        // one when it is emptied. Being a destructor, the clean-up also happens when the body
        // throws.
        const ScopeReturner returner { *this, spares, functionScope, numParameters, thisId, *s.root };

        const RunningScope running (*s.root, functionScope.get());

        if (body != nullptr)
            body->execute (Scope (&s, s.root.get(), functionScope.get()), &result);
    }

    return result;
}

// Chooses how to call by what the callee is: a constant API object's method, a built-in on a
// stored text or array, a method of some other object, or a function held by a name. Texts thrown
// as errors along the way gain this call's location in the handlers at the end.
juce::var FunctionCall::evaluate (const Root::Scope& s)
{
    ScriptStack::check (location);

    s.root->checkTimeout (location);

    try
    {
        // Facts that depend only on the shape of the call are worked out on the first run. The
        // flag is set first, and constantCall last, so if resolving the method throws, later runs
        // don't use a half-resolved slot but take the path below.
        if (! resolved)
        {
            resolved = true;
            dotObject = dynamic_cast<DotOperator*> (object.get());
            argumentsOnlyRead = std::all_of (arguments.begin(), arguments.end(), [] (const ExpPtr& e) { return e->onlyReads(); });

            if (dotObject != nullptr && dynamic_cast<ConstReference*> (dotObject->parent.get()) != nullptr)
            {
                parentIsConstant = true;
                const auto parentValue = dotObject->parent->evaluate (s);

                if (auto* o = dynamic_cast<ConstScriptingObject*> (parentValue.getObject()))
                {
                    // Kept without a reference of its own, so the constant has to go on holding
                    // this object for as long as the call can run.
                    apiObject = o;
                    resolveApiMethod (*o, dotObject->child);
                    constantCall = true;
                }
            }
        }

        if (constantCall)
            return callApiMethod (s, *apiObject, functionIndex, expectedArgumentCount);

        if (auto* dot = dotObject)
        {
            // A stored text or array is used in place by a built-in that runs no
            // script code: arguments that only read can't change it meanwhile.
            const auto* stored = argumentsOnlyRead ? dot->parent->getValuePointer (s) : nullptr;
            const bool isText = stored != nullptr && ScriptValues::isText (*stored);

            if (stored != nullptr && (isText || ScriptValues::kindAddressOf (*stored) == ScriptValues::arrayKindAddress))
            {
                // A null result isn't an error: the method may be one that runs script code, or
                // not a plain function. The call then continues below with its own copy of the
                // target.
                if (auto plain = findInPlaceBuiltIn (s, *stored))
                {
                    if (s.root->runsOnAudioThread() && ! admitsPlainNative (plain, dot->child))
                        return refuse (s);

                    // called on a text these change nothing, so a lone stored argument is read in place too
                    if (isText && arguments.size() == 1)
                        if (auto* argument = arguments.front()->getValuePointer (s))
                            return plain (juce::var::NativeFunctionArgs (*stored, argument, 1));

                    return invokeNative (s, plain, *stored);
                }
            }

            // The copy keeps the target alive while the arguments run, as their code may overwrite
            // the variable it was read from.
            auto thisObject = stored != nullptr ? *stored : dot->parent->evaluate (s);

            // texts hold no object and arrays the framework's holder: their methods are built-ins
            if (auto* target = thisObject.isArray() ? nullptr : thisObject.getObject())
            {
                if (auto* o = dynamic_cast<ConstScriptingObject*> (target))
                {
                    // Resolved anew at each call, because a variable may hold a different API
                    // object every time and slots belong to the object.
                    resolveApiMethod (*o, dot->child);
                    return callApiMethod (s, *o, functionIndex, expectedArgumentCount);
                }

                if (auto* o = ScriptValues::getDynamicObject (thisObject))
                    if (auto* f = ScriptValues::getObjectOfType<Root::InlineFunction::Object> (o->getProperty (dot->child)))
                        return callInline (s, *f);
            }

            // May be null for a method the object itself provides; invoke then gets a void
            // function and calls it through the object.
            const auto* found = findFunction (s, thisObject, dot->child);

            // a native method is called through its plain function (read before the
            // arguments run any code) or a copy of its function, not of its value
            if (found != nullptr && found->isMethod())
            {
                // a method that may not run on the audio thread (or declares
                // nothing) is refused there, after the arguments ran, with a void result
                if (s.root->runsOnAudioThread() && ! admitsNative (thisObject, *found, dot->child))
                    return refuse (s);

                const auto f = found->getNativeFunction();

                if (auto* plain = f.target<PlainNativeFunction>())
                    return invokeNative (s, *plain, thisObject);

                return invokeNative (s, f, thisObject);
            }

            return invoke (s, found != nullptr ? *found : juce::var(), thisObject);
        }

        // a native held by a name ("exec (code)") is called through its function,
        // read before the arguments run any code: a copy of the value would
        // copy the function onto the heap
        const auto* stored = object->getValuePointer (s);

        if (stored != nullptr && stored->isMethod())
        {
            // A function called by its bare name gets the current scope's object as "this".
            const juce::var scopeObject (s.scope.get());

            if (s.root->runsOnAudioThread())
            {
                auto* name = dynamic_cast<const UnqualifiedName*> (object.get());

                if (! admitsNative (scopeObject, *stored, name != nullptr ? name->name : juce::Identifier()))
                    return refuse (s);
            }

            const auto f = stored->getNativeFunction();

            if (auto* plain = f.target<PlainNativeFunction>())
                return invokeNative (s, *plain, scopeObject);

            return invokeNative (s, f, scopeObject);
        }

        // Copied so that the function stays alive even if an argument assigns something else to
        // the name it is held by.
        auto function = stored != nullptr ? *stored : object->evaluate (s);

        if (auto* f = ScriptValues::getObjectOfType<Root::InlineFunction::Object> (function))
            return callInline (s, *f);

        return invoke (s, function, juce::var (s.scope.get()));
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
    catch (const std::bad_alloc&)
    {
        location.throwError ("Out of memory");
    }
    catch (const std::length_error&)
    {
        location.throwError ("Out of memory");
    }
}

// Sets functionIndex and expectedArgumentCount from the object, then compares the count with the
// arguments written. A negative index means that the object has no such method.
void FunctionCall::resolveApiMethod (ConstScriptingObject& o, const juce::Identifier& name)
{
    o.findFunctionSlot (name, functionIndex, expectedArgumentCount);

    if (functionIndex < 0)
        location.reportError ("function not found");
    else if (expectedArgumentCount != (int) arguments.size())
        location.reportError ("argument amount mismatch: " + juce::String ((int) arguments.size()) + ", Expected: "
                              + juce::String (expectedArgumentCount));
}

juce::var FunctionCall::callApiMethod (const Root::Scope& s, ApiClass& apiClass, int slot, int numToPass) const
{
    ScriptArgumentValues<ApiClass::maxArguments> values;
    const auto numArgs = (int) arguments.size();

    for (int i = 0; i < numArgs; ++i)
    {
        // arguments beyond the slots are evaluated and dropped
        if (i < ApiClass::maxArguments)
        {
            // Charged one by one, before the next argument runs, so a costly value stops the call
            // early.
            values.add (arguments[(size_t) i]->evaluate (s));
            ScriptValues::chargeArgument (values.data()[values.size - 1], location);
        }
        else
        {
            arguments[(size_t) i]->evaluate (s);
        }
    }

    // Checked after the arguments, so their effects occur even when there is no method to call.
    // The upper limit also keeps the padding below within the fixed slots.
    if (slot < 0 || ! juce::isPositiveAndNotGreaterThan (numToPass, ApiClass::maxArguments))
        return {};

    // a registered count above the arguments written passes void for the rest
    while (values.size < numToPass)
        values.add ({});

    return apiClass.invokeFunctionTaking (slot, values.data(), numToPass);
}

// Picks the call node while the script is being built. A class method with a wrapper for 0 to 3
// arguments and no thread rule is bound to it directly; a missing wrapper, more arguments or a
// null class end in the general node.
std::unique_ptr<ApiCall> ApiCall::create (const Root::CodeLocation& l, ApiClass* c, int slot, int numArgs)
{
    // a method that may be refused goes through the table, where its rule is checked
    if (c != nullptr && c->threadRuleAt (slot, numArgs) == ApiClass::anyThread)
    {
        switch (numArgs)
        {
            case 0: if (auto w = c->wrapper0At (slot)) return std::make_unique<BoundApiCall<0>> (l, c, slot, w); break;
            case 1: if (auto w = c->wrapper1At (slot)) return std::make_unique<BoundApiCall<1>> (l, c, slot, w); break;
            case 2: if (auto w = c->wrapper2At (slot)) return std::make_unique<BoundApiCall<2>> (l, c, slot, w); break;
            case 3: if (auto w = c->wrapper3At (slot)) return std::make_unique<BoundApiCall<3>> (l, c, slot, w); break;
            default: break;
        }
    }

    return std::make_unique<ApiCall> (l, c, slot, numArgs);
}

juce::var ApiCall::evaluate (const Root::Scope& s)
{
    // arguments left to right, before the call, outside its error handling
    ScriptArgumentValues<ApiClass::maxArguments> values;

    for (int i = 0; i < expectedNumArguments; ++i)
    {
        values.add (argumentExpressions[i]->evaluate (s));
        ScriptValues::chargeArgument (values.data()[i], location);
    }

    // A missing class is reported only now, when the call runs, and after its arguments were
    // evaluated.
    if (apiClass == nullptr)
    {
        location.reportError ("API class does not exist");
        return {};
    }

    try
    {
        return apiClass->invokeFunctionTaking (functionIndex, values.data(), expectedNumArguments);
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
}

juce::var FunctionCall::callInline (const Root::Scope& s, Root::InlineFunction::Object& f) const
{
    const auto numArgs = (int) arguments.size();

    // Tested before the first argument runs, since the values below go into an array of fixed
    // size.
    if (numArgs > maxInlineArguments)
        location.throwError ("Too many arguments: " + juce::String (numArgs) + " (at most " + juce::String (maxInlineArguments) + ")");

    // a value made for the call (f(build())) may hold deep nesting
    struct Values
    {
        // Runs on errors too, so values already evaluated are let go of when a later argument
        // throws.
        ~Values()
        {
            for (auto& v : values)
                root.letGo (v);
        }

        Root& root;
        juce::var values[maxInlineArguments];
    } argumentValues { *s.root, {} };

    for (int i = 0; i < numArgs; ++i)
        argumentValues.values[i] = arguments[(size_t) i]->evaluate (s);

    // the value may be the only thing keeping the function alive
    const Root::InlineFunction::Object::Ptr keepAlive (&f);
    return f.callWithValues (s, argumentValues.values, numArgs);
}

namespace script_references_detail
{
// Finds the class among the root's properties and then the method in the class. Place remembers
// both positions, so a repeated call finds them without a search. Null if the name is missing or
// the stored value isn't a built-in class, as when a script overwrote it.
inline juce::var* findClassMethod (const juce::NamedValueSet& rootProperties, const juce::Identifier& className,
                                   const juce::Identifier& methodName, Root::BuiltInPlace& place)
{
    auto* stored = ScriptValues::findCachedProperty (rootProperties, className, place.classIndex);

    if (stored == nullptr)
        return nullptr;

    if (auto* classObject = Root::getBuiltInClass (*stored))
        return ScriptValues::findCachedProperty (classObject->getProperties(), methodName, place.methodIndex);

    return nullptr;
}
} // namespace script_references_detail

// Looks in the class of the target's own kind first and then in the Object class, so a text or
// array method hides an Object method of the same name. The kinds have separate places, so a call
// that sees texts and arrays in turn keeps both positions.
juce::var* Root::findBuiltInMethod (const juce::var& target, const juce::Identifier& name, BuiltInPlaces& places)
{
    static const juce::Identifier stringClassId (StringClass::getClassName()), arrayClassId (ArrayClass::getClassName()),
        objectClassId (ObjectClass::getClassName());

    const auto& properties = getProperties();

    // the kinds told by their descriptions' addresses, without a call
    if (ScriptValues::isText (target))
    {
        if (auto* v = script_references_detail::findClassMethod (properties, stringClassId, name, places.text))
            return v;
    }
    else if (ScriptValues::kindAddressOf (target) == ScriptValues::arrayKindAddress)
    {
        if (auto* v = script_references_detail::findClassMethod (properties, arrayClassId, name, places.array))
            return v;
    }

    return script_references_detail::findClassMethod (properties, objectClassId, name, places.object);
}

juce::var* Root::findBuiltInMethod (const juce::Identifier& className, const juce::Identifier& methodName)
{
    // Starts with no remembered position and is dropped afterwards, so this form suits occasional
    // lookups.
    BuiltInPlace place;
    return script_references_detail::findClassMethod (getProperties(), className, methodName, place);
}

// Own properties come first, then the prototype chain, then the object's native methods and last
// the built-ins, so a script can override a built-in by setting a property. The result points into
// a property set and must be used or copied before script code runs.
const juce::var* FunctionCall::findFunction (const Root::Scope& s, const juce::var& target, const juce::Identifier& name)
{
    static const juce::Identifier prototypeId ("prototype");

    if (auto* o = ScriptValues::getDynamicObject (target))
    {
        if (auto* v = o->getProperties().getVarPointer (name))
            return v;

        // a prototype chain that loops back ends where it started
        int steps = 0;

        // Meeting the start again catches a loop through it. A loop further along, such as o to a
        // to b to a, never returns to o and is ended by the counter after at most 255 prototypes.
        for (auto* p = ScriptValues::getDynamicObject (o->getProperty (prototypeId)); p != nullptr && p != o && ++steps < 256;
             p = ScriptValues::getDynamicObject (p->getProperty (prototypeId)))
        {
            if (auto* v = p->getProperties().getVarPointer (name))
                return v;
        }

        // Null without an error: the method exists but has no stored value to point to, and invoke
        // calls it by name.
        if (o->hasMethod (name))
            return nullptr;
    }

    if (auto* v = s.root->findBuiltInMethod (target, name, builtInPlaces))
        return v;

    location.reportError ("Unknown function '" + name.toString() + "'");
    return nullptr;
}

FunctionCall::PlainNativeFunction FunctionCall::findInPlaceBuiltIn (const Root::Scope& s, const juce::var& target)
{
    const auto* found = s.root->findBuiltInMethod (target, dot()->child, builtInPlaces);

    if (found == nullptr)
        return nullptr;

    const auto plain = ScriptValues::plainNativeOf (*found);

    if (plain == nullptr)
        return nullptr;

    // The question whether a built-in runs script code is asked only when the function differs
    // from the last one accepted here. One that is turned down isn't remembered and is asked about
    // again.
    if (plain != lastInPlaceBuiltIn)
    {
        if (! ScriptBuiltIns::runsNoScriptCode (plain))
            return nullptr;

        lastInPlaceBuiltIn = plain;
    }

    return plain;
}

juce::var FunctionCall::invokeNative (const Root::Scope& s, const juce::var::NativeFunction& function, const juce::var& thisObject) const
{
    return callNative (s, function, thisObject);
}

juce::var FunctionCall::invokeNative (const Root::Scope& s, PlainNativeFunction function, const juce::var& thisObject) const
{
    // a built-in charges what it reads of its texts itself
    if (function != textsChargedBy)
    {
        textsChargedBy = function;
        builtInCalled = ScriptBuiltIns::isBuiltIn (function);
    }

    // Differs from callNative only in leaving out the charge for the arguments, which would count
    // the built-in's texts twice.
    if (builtInCalled)
    {
        ScriptArgumentValues<maxArguments> argumentValues;
        evaluateArguments (s, argumentValues);
        return function (juce::var::NativeFunctionArgs (thisObject, argumentValues.data(), argumentValues.size));
    }

    return callNative (s, function, thisObject);
}

bool FunctionCall::admitsPlainNative (PlainNativeFunction function, const juce::Identifier& name) const
{
    // a call site calls the same function again and again
    if (function != admittedNative)
    {
        // Only an admitted function is remembered. A refused one is looked up and reported again
        // at each call.
        if (NativeFunctionRules::ruleOf (function) != ApiClass::anyThread)
        {
            NativeFunctionRules::reportRefusal (function, name);
            return false;
        }

        admittedNative = function;
    }

    return true;
}

bool FunctionCall::admitsNative (const juce::var& thisObject, const juce::var& method, const juce::Identifier& name) const
{
    // an object that declares its methods' rules by name, or a plain function
    // declared with its rule; any other native is undeclared
    if (auto* rules = dynamic_cast<const NamedMethodRules*> (thisObject.getObject()))
        return rules->admitsMethodCall (name);

    const auto f = method.getNativeFunction();

    if (auto* plain = f.target<PlainNativeFunction>())
        return admitsPlainNative (*plain, name);

    ApiClass::reportAudioThreadRefusal ({}, name);
    return false;
}

// The arguments are evaluated although the call doesn't happen, so their side effects are the same
// as for an admitted call.
juce::var FunctionCall::refuse (const Root::Scope& s) const
{
    ScriptArgumentValues<maxArguments> ignored;
    evaluateArguments (s, ignored);
    return {};
}

void FunctionCall::evaluateArguments (const Root::Scope& s, ScriptArgumentValues<maxArguments>& values) const
{
    const auto numArgs = (int) arguments.size();

    // The limit is tested before any argument runs, because the values go into fixed slots without
    // an allocation.
    if (numArgs > maxArguments)
        location.throwError ("Too many arguments: " + juce::String (numArgs) + " (at most " + juce::String (maxArguments) + ")");

    for (int i = 0; i < numArgs; ++i)
        values.add (arguments[(size_t) i]->evaluate (s));
}

template <typename Function>
juce::var FunctionCall::callNative (const Root::Scope& s, const Function& function, const juce::var& thisObject) const
{
    ScriptArgumentValues<maxArguments> argumentValues;
    evaluateArguments (s, argumentValues);

    // The charges come after the last argument has run but before the function is entered, so a
    // refusal prevents the call itself.
    for (int i = 0; i < argumentValues.size; ++i)
        ScriptValues::chargeArgument (argumentValues.data()[i], location);

    return function (juce::var::NativeFunctionArgs (thisObject, argumentValues.data(), argumentValues.size));
}

// Handles the callees not known to be native beforehand: a native value, a script function, or a
// method the object provides. The arguments run first in all cases, so they have taken effect even
// when the value turns out not to be a function.
juce::var FunctionCall::invoke (const Root::Scope& s, const juce::var& function, const juce::var& thisObject) const
{
    ScriptArgumentValues<maxArguments> argumentValues;
    evaluateArguments (s, argumentValues);

    const juce::var::NativeFunctionArgs args (thisObject, argumentValues.data(), argumentValues.size);

    if (function.isMethod())
    {
        for (int i = 0; i < argumentValues.size; ++i)
            ScriptValues::chargeArgument (argumentValues.data()[i], location);

        // a root native called by its name ("exec (code)")
        if (s.root->runsOnAudioThread())
        {
            auto* name = dynamic_cast<const UnqualifiedName*> (object.get());

            if (! admitsNative (thisObject, function, name != nullptr ? name->name : juce::Identifier()))
                return {};
        }

        return function.getNativeFunction() (args);
    }

    if (auto* fo = ScriptValues::getObjectOfType<Root::FunctionObject> (function))
    {
        // Lives until the script function has returned or thrown, so nested calls are counted
        // against the depth limit and the count is undone on either way out.
        const ScriptCallDepth depth (*s.root, location);
        return fo->invoke (s, args);
    }

    // Reached when findFunction gave null for a method of the object itself. For a call by name
    // dotObject is null and the error below follows.
    if (auto* dot = dotObject)
        if (auto* o = ScriptValues::getDynamicObject (thisObject); o != nullptr && o->hasMethod (dot->child))
            return o->invokeMethod (dot->child, args);

    location.reportError ("This expression is not a function!");
    return {};
}

} // namespace orva

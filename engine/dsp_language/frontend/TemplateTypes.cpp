/*
 * Lays out, prints and fills the memory of four compound types: fixed arrays, views of run-time
 * arrays, wrapped indices and variadic groups. The type objects hold no values themselves; callers
 * pass the address of an object and the methods read or write there. Spans and variadic types are
 * recursive: they work out each child's address and call the same method on the child type, with a
 * child list when initialising. What makeDefaultInitialiserList() builds must therefore have the
 * shape that initialise() of the same type reads.
 */
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <cstring>

namespace tamo
{
namespace jit
{

namespace
{
// Turns a reported alignment of 0 into 1, since getElementSize() uses the result as a divisor.
uint64_t alignmentOrOne (const TypeDesc& t)
{
    const auto a = t.getAlignment();
    return a != 0 ? a : 1;
}

void* offsetAddress (void* base, uint64_t offset)
{
    return static_cast<uint8_t*> (base) + offset;
}
} // namespace

//==============================================================================
SpanType::SpanType (const TypeDesc& t, int size) : elementType (t), numElements (juce::jmax (0, size))
{
    // A native element has no layout to work out, so the span is ready at once; a complex one is
    // left to finaliseLayout().
    if (! elementType.isComplexType())
        isFinalised = true;
}

// An element of 12 bytes with alignment 8 leaves remainder 4, so 8 - 4 = 4 bytes are added and the
// stride is 16. A 16-byte element has remainder 0 and keeps its size.
uint64_t SpanType::getElementSize() const
{
    if (auto* type = elementType.getTypePointer())
    {
        const auto size = type->getByteSize();
        const auto alignment = alignmentOrOne (elementType);
        const auto remainder = size % alignment;
        return remainder == 0 ? size : addSizes (size, alignment - remainder);
    }

    return TypeHelpers::getNativeSize (elementType.getType());
}

// Padding after the last element counts too: three 12-byte elements aligned to 8 take 3 * 16 = 48
// bytes. The cast can't see a negative count, because the constructor raises it to 0.
uint64_t SpanType::getByteSize() const
{
    return multiplySizes (getElementSize(), (uint64_t) numElements);
}

uint64_t SpanType::getAlignment() const
{
    return alignmentOrOne (elementType);
}

void SpanType::finaliseLayout()
{
    // The element goes first because the stride is computed from its byte size.
    if (auto* type = elementType.getTypePointer())
        type->finaliseLayout();

    isFinalised = true;
}

// The level is shared by reference with the caller and the nested dumps, so the increment must be
// undone before returning. dataStart is passed on unchanged while the address moves by one stride
// per element.
void SpanType::dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const
{
    ++level;
    const auto stride = getElementSize();

    for (int i = 0; i < numElements; ++i)
    {
        auto* address = offsetAddress (objectAddress, stride * (uint64_t) i);

        if (auto* type = elementType.getTypePointer())
        {
            text << getIndentation (level) << (hasAlias() ? aliasId.toString() : juce::String ("Span"))
                 << "[" << i << "]: \n";
            type->dumpData (text, level, dataStart, address);
        }
        else
        {
            dumpValueLine (text, level, "[" + juce::String (i) + "]", dataStart, address, stride, elementType.getType());
        }
    }

    --level;
}

// Takes one item per element, or a single item that fills them all: for 4 elements, a list of 1
// reads item 0 four times and a list of 2 fails. A null list counts as empty and passes only for a
// span without elements, so the loop never uses a null list. A failure partway leaves the earlier
// elements written.
juce::Result SpanType::initialise (void* objectAddress, InitialiserList::Ptr list)
{
    const auto n = list != nullptr ? list->size() : 0;

    if (n != numElements && n != 1)
        return juce::Result::fail ("initialiser list size mismatch. Expected: " + juce::String (numElements)
                                   + ", Actual: " + juce::String (n));

    const auto stride = getElementSize();

    for (int i = 0; i < numElements; ++i)
    {
        const auto source = n == 1 ? 0 : i;
        auto* address = offsetAddress (objectAddress, stride * (uint64_t) i);

        if (auto* type = elementType.getTypePointer())
        {
            const auto r = type->initialise (address, list->createChildList (source));

            if (r.failed())
                return r;
        }
        else
        {
            TypedValue v;
            const auto r = list->getValue (source, v);

            if (r.failed())
                return r;

            // No conversion is made: a value of another type could have a different size or bit
            // pattern than the element's readers expect.
            if (v.getType() != elementType.getType())
                return juce::Result::fail ("type mismatch at index " + juce::String (i) + ": " + getTypeName (v.getType()));

            TypedValue::storeAt (address, 0, v);
        }
    }

    return juce::Result::ok();
}

// One item is enough for any count, since initialise() spreads it over all elements. Defaults of a
// complex element are nested one level deeper because initialise() fetches them with
// createChildList().
InitialiserList::Ptr SpanType::makeDefaultInitialiserList() const
{
    if (auto* type = elementType.getTypePointer())
    {
        InitialiserList::Ptr list = new InitialiserList();
        list->addChildList (type->makeDefaultInitialiserList().get());
        return list;
    }

    return InitialiserList::makeSingleList (TypedValue (elementType.getType(), juce::var (0.0)));
}

// Visits the elements in index order and ends at the first that returns true, so the callback can
// stop the whole walk. Native elements are not visited.
bool SpanType::forEach (const TypeCallback& callback, ComplexType::Ptr targetType, void* objectAddress)
{
    if (auto* type = elementType.getTypePointer())
    {
        const auto stride = getElementSize();

        for (int i = 0; i < numElements; ++i)
            if (type->forEach (callback, targetType, offsetAddress (objectAddress, stride * (uint64_t) i)))
                return true;
    }

    return false;
}

namespace
{
// The element count of a span or dyn, "size()": an inlined integer.
void addSizeFunction (FunctionClass& fc, const QualifiedId& classId)
{
    auto* size = new FunctionDesc();
    size->id = classId.getChildId ("size");
    size->returnType = TypeDesc (Types::Integer);
    size->inliner = new Inliner (size->id, {}, {});
    fc.addFunction (size);
}
} // namespace

FunctionClass* SpanType::getFunctionClass()
{
    const QualifiedId classId (juce::Identifier ("SpanFunctions"));
    auto* fc = new FunctionClass (classId);

    auto& subscript = fc->createSpecialFunction (FunctionClass::Subscript);
    subscript.returnType = elementType;
    subscript.addArgument ("index", TypeDesc (Types::Dynamic));
    subscript.inliner = new Inliner (subscript.id, {}, {});

    addSizeFunction (*fc, classId);

    return fc;
}

juce::String SpanType::makeTypeName() const
{
    return "span<" + elementType.toString() + ", " + juce::String (numElements) + ">";
}

//==============================================================================
DynType::DynType (const TypeDesc& t) : elementType (t)
{
}

// The elements lie outside the object, so the walk starts at the address read from byte 8, not at
// objectAddress. Copying with memcpy avoids any demand on the alignment of objectAddress. A count
// of 0 or less prints just the two header lines.
void DynType::dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const
{
    int count;
    void* data;
    std::memcpy (&count, offsetAddress (objectAddress, 4), sizeof (count));
    std::memcpy (&data, offsetAddress (objectAddress, 8), sizeof (data));

    const auto absolute = [] (void* p) { return juce::String ((juce::uint64) reinterpret_cast<uintptr_t> (p)); };

    text << "size: " << count << "\t Absolute: " << absolute (offsetAddress (objectAddress, 4)) << "\n";
    text << "data: " << absolute (data) << "\t Absolute: " << absolute (offsetAddress (objectAddress, 8)) << "\n";

    ++level;
    auto* running = data;

    for (int i = 0; i < count; ++i)
    {
        if (auto* type = elementType.getTypePointer())
            type->dumpData (text, level, dataStart, running);
        else
            dumpValueLine (text, level, "[" + juce::String (i) + "]", dataStart, running,
                           TypeHelpers::getNativeSize (elementType.getType()), elementType.getType());

        running = offsetAddress (running, elementType.getByteSize());
    }

    --level;
}

// List order and memory order differ: the address comes first in the list but last in the object.
// The reserved word is written too, so it doesn't keep what the memory held before.
juce::Result DynType::initialise (void* objectAddress, InitialiserList::Ptr list)
{
    TypedValue data, size;

    if (list != nullptr)
    {
        list->getValue (0, data);
        list->getValue (1, size);
    }

    const int32_t reserved = 0;
    std::memcpy (objectAddress, &reserved, sizeof (reserved));
    TypedValue::storeAt (objectAddress, 4, size);
    TypedValue::storeAt (objectAddress, 8, data);
    return juce::Result::ok();
}

// A null address with count 0 is an empty view, for which dumpData() reads no element. The address
// must be added first, as initialise() picks the items by position.
InitialiserList::Ptr DynType::makeDefaultInitialiserList() const
{
    InitialiserList::Ptr list = new InitialiserList();
    list->addImmediateValue (TypedValue ((void*) nullptr));
    list->addImmediateValue (TypedValue (0));
    return list;
}

FunctionClass* DynType::getFunctionClass()
{
    const QualifiedId classId (juce::Identifier ("DynFunctions"));
    auto* fc = new FunctionClass (classId);

    auto& assign = fc->createSpecialFunction (FunctionClass::AssignOverload);
    assign.returnType = TypeDesc (this, false);
    assign.addArgument ("this", TypeDesc (this, false));
    assign.addArgument ("other", TypeDesc (Types::Pointer, true, false));
    assign.inliner = new Inliner (assign.id, {}, {});

    addSizeFunction (*fc, classId);

    return fc;
}

juce::String DynType::makeTypeName() const
{
    return "dyn<" + elementType.toString() + ">";
}

//==============================================================================
WrapType::WrapType (int size) : limit (size)
{
    isFinalised = true;
}

// The C++ remainder takes the sign of the dividend, so a negative one is moved up by the limit:
// with limit 5, 7 gives 2, and -3 gives -3 and then 2. The first test also keeps a limit of 0 from
// being a divisor.
int WrapType::wrap (int value) const noexcept
{
    if (limit < 1)
        return 0;

    const auto r = value % limit;
    return r < 0 ? r + limit : r;
}

void WrapType::dumpData (juce::String& text, int&, void*, void* objectAddress) const
{
    int value;
    std::memcpy (&value, objectAddress, sizeof (value));
    text << value << "\n";
}

// A null or empty list fails with the same message as one that is too long. Wrapping comes before
// storing, so for wrap<8> a 10 is stored as 2 and a -1 as 7.
juce::Result WrapType::initialise (void* objectAddress, InitialiserList::Ptr list)
{
    if (list == nullptr || list->size() != 1)
        return juce::Result::fail ("Can't initialise with more than one value");

    TypedValue v;
    list->getValue (0, v);

    const int32_t wrapped = wrap (v.toInt());
    std::memcpy (objectAddress, &wrapped, sizeof (wrapped));
    return juce::Result::ok();
}

InitialiserList::Ptr WrapType::makeDefaultInitialiserList() const
{
    return InitialiserList::makeSingleList (TypedValue (0));
}

FunctionClass* WrapType::getFunctionClass()
{
    const QualifiedId classId (juce::Identifier ("WrapOperators"));
    auto* fc = new FunctionClass (classId);

    auto* assign = new FunctionDesc();
    assign->id = classId.getChildId (FunctionClass::getSpecialSymbol (FunctionClass::AssignOverload));
    assign->returnType = TypeDesc (this, false);
    assign->addArgument ("current", TypeDesc (this, false));
    assign->addArgument ("newValue", TypeDesc (Types::Integer));
    assign->inliner = new Inliner (assign->id, {}, {});
    fc->addFunction (assign);

    // The cast returns the same Integer type that canCastTo() accepts, so the two have to change
    // together.
    auto* cast = new FunctionDesc();
    cast->id = classId.getChildId (FunctionClass::getSpecialSymbol (FunctionClass::NativeTypeCast));
    cast->returnType = TypeDesc (Types::Integer);
    cast->inliner = new Inliner (cast->id, {}, {});
    fc->addFunction (cast);

    return fc;
}

bool WrapType::canCastTo (int typeId, ComplexType::Ptr targetType) const
{
    return typeId == Types::Integer || ComplexType::canCastTo (typeId, targetType);
}

juce::String WrapType::makeTypeName() const
{
    return "wrap<" + juce::String (limit) + ">";
}

//==============================================================================
VariadicTypeBase::VariadicTypeBase (VariadicSubType::Ptr d) : description (d)
{
    // The link back is a weak reference, so the type and its description don't keep each other
    // alive.
    if (description != nullptr)
        description->latestType = this;
}

VariadicTypeBase::~VariadicTypeBase()
{
    subTypes.clear();
    description = nullptr;
}

// Sub-types of 4, 16 and 8 bytes start at 0, 4 and 20. An index at or past the count gives the
// full size, here 28, which getByteSize() relies on; a negative index gives 0.
uint64_t VariadicTypeBase::getOffsetForIndex (int index) const
{
    uint64_t offset = 0;

    for (int i = 0; i < juce::jmin (index, subTypes.size()); ++i)
        offset = addSizes (offset, subTypes.getUnchecked (i)->getByteSize());

    return offset;
}

uint64_t VariadicTypeBase::getByteSize() const
{
    return getOffsetForIndex (subTypes.size());
}

// Never returns 0: a first sub-type that reports 0 and a type without sub-types both give 1.
uint64_t VariadicTypeBase::getAlignment() const
{
    if (auto* first = subTypes.getFirst().get())
    {
        const auto a = first->getAlignment();
        return a != 0 ? a : 1;
    }

    return 1;
}

void VariadicTypeBase::finaliseLayout()
{
    for (auto* t : subTypes)
        t->finaliseLayout();

    isFinalised = true;
}

void VariadicTypeBase::dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const
{
    text << "variadic template " << toString() << "\n";
    ++level;

    for (int i = 0; i < subTypes.size(); ++i)
        subTypes.getUnchecked (i)->dumpData (text, level, dataStart, offsetAddress (objectAddress, getOffsetForIndex (i)));

    --level;
}

// Unlike in a span, a single item is not spread over several sub-types: the counts must match, and
// a null list passes only if there are none. The first failure ends the loop with the earlier
// sub-objects already written.
juce::Result VariadicTypeBase::initialise (void* objectAddress, InitialiserList::Ptr list)
{
    const auto n = list != nullptr ? list->size() : 0;

    if (n != subTypes.size())
        return juce::Result::fail ("initialiser amount mismatch.");

    for (int i = 0; i < n; ++i)
    {
        const auto r = subTypes.getUnchecked (i)->initialise (offsetAddress (objectAddress, getOffsetForIndex (i)),
                                                              list->createChildList (i));

        if (r.failed())
            return r;
    }

    return juce::Result::ok();
}

InitialiserList::Ptr VariadicTypeBase::makeDefaultInitialiserList() const
{
    InitialiserList::Ptr list = new InitialiserList();

    for (auto* t : subTypes)
        list->addChildList (t->makeDefaultInitialiserList().get());

    return list;
}

// The target is matched by object identity, not by name. If this type is the target, the callback
// gets the whole object and the sub-types are not searched.
bool VariadicTypeBase::forEach (const TypeCallback& callback, ComplexType::Ptr targetType, void* objectAddress)
{
    if (targetType.get() == this)
        return callback (this, objectAddress);

    for (int i = 0; i < subTypes.size(); ++i)
        if (subTypes.getUnchecked (i)->forEach (callback, targetType, offsetAddress (objectAddress, getOffsetForIndex (i))))
            return true;

    return false;
}

FunctionClass* VariadicTypeBase::getFunctionClass()
{
    auto* fc = new FunctionClass (description != nullptr ? description->variadicId : QualifiedId());

    // Each table gets copies, so the description's own array stays unchanged for the next call.
    // Without a description the table has an empty id and no functions.
    if (description != nullptr)
        for (const auto& f : description->functions)
            fc->addFunction (new FunctionDesc (f));

    return fc;
}

juce::String VariadicTypeBase::makeTypeName() const
{
    auto text = (description != nullptr ? description->variadicId.toString() : juce::String()) + "<";

    for (int i = 0; i < subTypes.size(); ++i)
        text << subTypes.getUnchecked (i)->toString() << (i == subTypes.size() - 1 ? ">" : ",");

    return text;
}

// Null is dropped here, which lets the loops above use the entries unchecked. Size and offsets
// follow from this array, so add sub-types before the layout is finalised and memory is reserved.
void VariadicTypeBase::addSubType (ComplexType::Ptr type)
{
    if (type != nullptr)
        subTypes.add (type);
}

} // namespace jit
} // namespace tamo

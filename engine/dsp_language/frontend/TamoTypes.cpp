#include "engine/dsp_language/frontend/TamoTypes.h"

#include "engine/dsp_language/frontend/InitialiserList.h"
#include "engine/dsp_language/frontend/NamespaceHandler.h"
#include "engine/dsp_language/frontend/StructType.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tamo
{

//==============================================================================
size_t TypeHelpers::getNativeSize (int typeId) noexcept
{
    switch (typeId)
    {
        case Types::Float:
        case Types::Integer: return 4;
        case Types::Double:
        case Types::Pointer: return 8;
        case Types::Block:   return 16;
        default:             return 0;
    }
}

bool TypeHelpers::isNumeric (int typeId) noexcept
{
    return typeId == Types::Float || typeId == Types::Double || typeId == Types::Integer;
}

bool TypeHelpers::isFloatingPoint (int typeId) noexcept
{
    return typeId == Types::Float || typeId == Types::Double;
}

bool TypeHelpers::isFixedType (int typeId) noexcept
{
    switch (typeId)
    {
        case Types::Void:
        case Types::Float:
        case Types::Double:
        case Types::Integer:
        case Types::Block:
        case Types::Pointer: return true;
        default:             return false;
    }
}

bool TypeHelpers::isCompatible (int a, int b) noexcept
{
    return a == b || (isNumeric (a) && isNumeric (b));
}

juce::String TypeHelpers::getTypeNameOrAuto (int typeId)
{
    return isFixedType (typeId) ? jit::getTypeName (typeId) : juce::String ("auto");
}

int TypeHelpers::getTypeFromName (const juce::String& name)
{
    if (name == "double") return Types::Double;
    if (name == "float")  return Types::Float;
    if (name == "int" || name == "bool") return Types::Integer;
    if (name == "block")  return Types::Block;
    return Types::Void;
}

int TypeHelpers::getTypeForLiteral (const juce::String& literal)
{
    if (! literal.containsChar ('.'))
        return Types::Integer;

    return literal.containsChar ('f') ? (int) Types::Float : (int) Types::Double;
}

char TypeHelpers::getTypeLetter (int typeId)
{
    return (char) jit::getTypeName (typeId).toLowerCase()[0];
}

uint32_t TypeHelpers::getTypeColour (int typeId) noexcept
{
    switch (typeId)
    {
        case Types::Void:
        case Types::Dynamic: return 0xffffffff;
        case Types::Float:
        case Types::Double:
        case Types::Block:   return 0xff7559a4;
        case Types::Integer: return 0xffbe952c;
        case Types::Pointer: return 0xff00ffff;
        default:             return 0x00000000;
    }
}

juce::String jit::getTypeName (int typeId)
{
    switch (typeId)
    {
        case Types::Void:    return "void";
        case Types::Float:   return "float";
        case Types::Double:  return "double";
        case Types::Integer: return "int";
        case Types::Block:   return "block";
        case Types::Pointer: return "pointer";
        case Types::Dynamic: return "any";
        default:             return "unknown";
    }
}

//==============================================================================
int truncateToInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;

    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (value <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return (int) value;
}

TypedValue::TypedValue (float v) noexcept : type (Types::Float)
{
    payload.f = v;
}

TypedValue::TypedValue (double v) noexcept : type (Types::Double)
{
    payload.d = v;
}

TypedValue::TypedValue (int v) noexcept : type (Types::Integer)
{
    payload.i = (int64_t) v;
}

TypedValue::TypedValue (void* address, int size) noexcept : type (Types::Pointer), sizeWord (size)
{
    payload.p = address;
}

TypedValue::TypedValue (int typeId, const juce::var& value)
{
    switch (typeId)
    {
        case Types::Integer:
            type = Types::Integer;
            payload.i = (int64_t) (value.isDouble() ? truncateToInt ((double) value) : (int) value);
            break;
        case Types::Float:
            type = Types::Float;
            payload.f = (float) (double) value;
            break;
        case Types::Double:
            type = Types::Double;
            payload.d = (double) value;
            break;
        case Types::Pointer:
            type = Types::Pointer;
            break;
        default:
            type = Types::Block;
            break;
    }
}

TypedValue TypedValue::makeBlock (float* data, int numElements) noexcept
{
    TypedValue v;
    v.type = Types::Block;
    v.sizeWord = numElements;
    v.payload.p = data;
    return v;
}

juce::String TypedValue::toString() const
{
    switch (getType())
    {
        case Types::Float:
        case Types::Double:
        {
            const auto x = toDouble();
            juce::String text;

            // An integral value beyond the int range keeps its full digits.
            if (std::isfinite (x) && std::floor (x) == x && std::abs (x) < 9.0e18)
                text = juce::String ((juce::int64) x) + ".0";
            else
                text = juce::String (x);

            if (text.containsChar ('.') && ! text.containsChar ('e'))
                text = text.trimCharactersAtEnd ("0");

            if (getType() == Types::Float)
                text << "f";

            return text;
        }
        case Types::Pointer:
            return juce::String ((juce::uint64) payload.i);
        default:
            return juce::String (getIntPayload());
    }
}

double TypedValue::toDouble() const noexcept
{
    switch (getType())
    {
        case Types::Double:  return payload.d;
        case Types::Float:   return (double) payload.f;
        case Types::Integer: return (double) payload.i;
        default:             return 0.0;
    }
}

int TypedValue::toInt() const noexcept
{
    switch (getType())
    {
        case Types::Integer: return getIntPayload();
        case Types::Float:
        case Types::Double:  return truncateToInt (toDouble());
        default:             return 0;
    }
}

float TypedValue::toFloat() const noexcept
{
    switch (getType())
    {
        case Types::Float:   return payload.f;
        case Types::Double:  return (float) payload.d;
        case Types::Integer: return (float) payload.i;
        default:             return 0.0f;
    }
}

TypedValue TypedValue::toBlock() const noexcept
{
    if (getType() == Types::Block)
        return *this;

    return makeBlock (nullptr, 0);
}

double TypedValue::getFloatingAsDouble() const noexcept
{
    return getType() == Types::Float ? (double) payload.f : payload.d;
}

float TypedValue::getFloatingAsFloat() const noexcept
{
    return getType() == Types::Float ? payload.f : (float) payload.d;
}

void* TypedValue::getDataAddress() const noexcept
{
    switch (getType())
    {
        case Types::Pointer: return payload.p;
        case Types::Float:
        case Types::Double:
        case Types::Integer: return const_cast<Payload*> (&payload);
        default:             return const_cast<TypedValue*> (this);
    }
}

TypedValue TypedValue::convertTo (int typeId) const
{
    if (typeId == getType())
        return *this;

    switch (typeId)
    {
        case Types::Integer: return TypedValue (truncateToInt (toDouble()));
        case Types::Float:   return TypedValue ((float) toDouble());
        case Types::Double:  return TypedValue (toDouble());
        case Types::Pointer: return TypedValue ((void*) nullptr);
        default:             return makeBlock (nullptr, 0);
    }
}

void TypedValue::storeAt (void* base, size_t offset, const TypedValue& value) noexcept
{
    auto* target = static_cast<uint8_t*> (base) + offset;

    switch (value.getType())
    {
        case Types::Float:   std::memcpy (target, &value.payload.f, sizeof (float)); break;
        case Types::Double:  std::memcpy (target, &value.payload.d, sizeof (double)); break;
        case Types::Integer:
        {
            const auto i = (int32_t) value.payload.i;
            std::memcpy (target, &i, sizeof (i));
            break;
        }
        case Types::Pointer: std::memcpy (target, &value.payload.p, sizeof (void*)); break;
        case Types::Block:
        {
            auto record = value;
            record.type = Types::Block;
            std::memcpy (target, &record, sizeof (TypedValue));
            break;
        }
        default: break;
    }
}

bool TypedValue::operator== (const TypedValue& other) const noexcept
{
    if (getType() != other.getType())
        return false;

    switch (getType())
    {
        case Types::Float:   return (double) std::abs (payload.f - other.payload.f) < 0.0001;
        case Types::Double:  return std::abs (payload.d - other.payload.d) < 0.0001;
        case Types::Integer: return payload.i == other.payload.i;
        case Types::Block:   return payload.p == other.payload.p;
        case Types::Pointer: return payload.p == other.payload.p && sizeWord == other.sizeWord;
        default:             return getType() == Types::Void;
    }
}

namespace jit
{

//==============================================================================
QualifiedId::QualifiedId (const juce::Identifier& id)
{
    append (id);
}

QualifiedId QualifiedId::fromString (const juce::String& text)
{
    QualifiedId id;
    auto rest = text;

    for (;;)
    {
        const auto colon = rest.indexOfChar (':');
        const auto token = colon < 0 ? rest : rest.substring (0, colon);
        id.append (token.isEmpty() ? juce::Identifier() : juce::Identifier (token));

        if (colon < 0)
            break;

        rest = rest.substring (colon + 1);
    }

    return id;
}

QualifiedId QualifiedId::null()
{
    static const QualifiedId nullId (juce::Identifier ("null"));
    return nullId;
}

juce::String QualifiedId::toString() const
{
    juce::String text;

    for (const auto& p : path)
        text << p.toString() << "::";

    text << lastComponent.toString();
    return text;
}

void QualifiedId::append (const juce::Identifier& id)
{
    if (! lastComponent.isNull())
        path.add (lastComponent);

    lastComponent = id;
}

QualifiedId QualifiedId::getChildId (const juce::Identifier& id) const
{
    auto copy = *this;
    copy.append (id);
    return copy;
}

juce::Result QualifiedId::pop()
{
    if (lastComponent.isNull())
        return juce::Result::fail ("Can't pop namespace");

    if (path.isEmpty())
    {
        lastComponent = {};
    }
    else
    {
        lastComponent = path.getLast();
        path.removeLast();
    }

    return juce::Result::ok();
}

QualifiedId QualifiedId::getParent() const
{
    if (path.isEmpty())
        return {};

    auto copy = *this;
    copy.pop();
    return copy;
}

bool QualifiedId::hasParent (const QualifiedId& parentId) const noexcept
{
    if (path.isEmpty())
        return parentId.isEmpty();

    // An id without a last component can't be popped: its "parent" is itself.
    if (lastComponent.isNull())
        return parentId == *this;

    // The parent's components are this id's path.
    const auto n = path.size();

    if (parentId.path.size() != n - 1 || parentId.lastComponent != path.getReference (n - 1))
        return false;

    for (int i = 0; i < n - 1; ++i)
        if (parentId.path.getReference (i) != path.getReference (i))
            return false;

    return true;
}

int QualifiedId::getNumComponents() const noexcept
{
    return path.size() + (lastComponent.isNull() ? 0 : 1);
}

bool QualifiedId::isValid() const
{
    return *this != null() && ! lastComponent.isNull();
}

bool QualifiedId::operator== (const QualifiedId& other) const noexcept
{
    return lastComponent == other.lastComponent && path == other.path;
}

//==============================================================================
std::atomic<int> ComplexType::liveInstanceCount { 0 };

ComplexType::ComplexType()
{
    ++liveInstanceCount;
}

ComplexType::~ComplexType()
{
    --liveInstanceCount;
    masterReference.clear();
}

void ComplexType::registerSymbols (NamespaceHandler& handler)
{
    if (hasAlias())
        handler.addSymbol (aliasId, TypeDesc (this, false), NamespaceHandler::SymbolType::UsingAlias);
}

bool ComplexType::acceptsCastFrom (int, Ptr sourceType) const
{
    return sourceType.get() == this;
}

bool ComplexType::canCastTo (int, Ptr targetType) const
{
    return targetType.get() == this;
}

juce::String ComplexType::toString() const
{
    return hasAlias() ? aliasId.toString() : makeTypeName();
}

int ComplexType::getTypeHash() const
{
    return toString().hashCode();
}

bool ComplexType::isSameType (const ComplexType& other) const
{
    if (this == &other)
        return true;

    const auto name = toString();
    const auto otherName = other.toString();
    return name.hashCode() == otherName.hashCode() && name == otherName;
}

uint64_t ComplexType::addSizes (uint64_t a, uint64_t b) noexcept
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t ComplexType::multiplySizes (uint64_t a, uint64_t b) noexcept
{
    if (a == 0 || b == 0)
        return 0;

    return a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

//==============================================================================
TypeDesc::TypeDesc (int type, bool isConst, bool isReference) noexcept
    : constFlag (isConst), referenceFlag (isReference), typeId (type)
{
}

TypeDesc::TypeDesc (ComplexType::Ptr type, bool isConst)
    : constFlag (isConst), referenceFlag (true), typeId (Types::Pointer), complexType (type)
{
}

juce::String TypeDesc::toString() const
{
    juce::String text;

    if (constFlag)
        text << "const ";

    if (complexType != nullptr)
        return text + complexType->toString();

    text << getTypeName (typeId);

    if (referenceFlag)
        text << "&";

    return text;
}

uint64_t TypeDesc::getByteSize() const
{
    return complexType != nullptr ? complexType->getByteSize() : (uint64_t) TypeHelpers::getNativeSize (typeId);
}

uint64_t TypeDesc::getAlignment() const
{
    return complexType != nullptr ? complexType->getAlignment() : (uint64_t) TypeHelpers::getNativeSize (typeId);
}

bool TypeDesc::operator== (const TypeDesc& other) const
{
    if (complexType == nullptr)
        return typeId == other.typeId;

    return other.complexType != nullptr && complexType->isSameType (*other.complexType);
}

InitialiserList::Ptr TypeDesc::makeDefaultInitialiserList() const
{
    if (complexType != nullptr)
        return complexType->makeDefaultInitialiserList();

    switch (typeId)
    {
        case Types::Integer: return InitialiserList::makeSingleList (TypedValue (0));
        case Types::Float:   return InitialiserList::makeSingleList (TypedValue (0.0f));
        case Types::Double:  return InitialiserList::makeSingleList (TypedValue (0.0));
        case Types::Pointer: return InitialiserList::makeSingleList (TypedValue ((void*) nullptr));
        default:             return InitialiserList::makeSingleList (TypedValue::makeBlock (nullptr, 0));
    }
}

StructType* TypeDesc::getStructType() const
{
    return dynamic_cast<StructType*> (complexType.get());
}

SpanType* TypeDesc::getSpanType() const
{
    return dynamic_cast<SpanType*> (complexType.get());
}

DynType* TypeDesc::getDynType() const
{
    return dynamic_cast<DynType*> (complexType.get());
}

VariadicTypeBase* TypeDesc::getVariadicType() const
{
    return dynamic_cast<VariadicTypeBase*> (complexType.get());
}

bool TypeDesc::isSimdType() const
{
    if (auto* span = getSpanType())
    {
        const auto element = span->getElementType();
        return span->getNumElements() == 4 && element.getType() == Types::Float && ! element.isComplexType();
    }

    return false;
}

//==============================================================================
Symbol::Symbol() : id (QualifiedId::null())
{
}

Symbol::Symbol (const QualifiedId& symbolId, const TypeDesc& type)
    : id (symbolId), resolved (type.getType() != Types::Dynamic), typeInfo (type)
{
}

juce::String Symbol::toString() const
{
    if (! resolved)
        return "unresolved " + id.toString();

    return typeInfo.toString() + " " + id.toString();
}

} // namespace jit
} // namespace tamo

#include "engine/dsp_language/frontend/StructType.h"

#include "engine/dsp_language/frontend/NamespaceHandler.h"

#include <cstring>

namespace tamo
{
namespace jit
{

juce::String getIndentation (int level)
{
    return juce::String::repeatedString ("  ", juce::jmax (0, level));
}

void dumpValueLine (juce::String& text, int level, const juce::String& name, void* dataStart,
                    void* valueAddress, uint64_t byteSize, int typeId)
{
    text << getIndentation (level) << TypeHelpers::getTypeNameOrAuto (typeId) << " " << name;

    TypedValue value;

    switch (typeId)
    {
        case Types::Float:
        {
            float f;
            std::memcpy (&f, valueAddress, sizeof (f));
            value = TypedValue (typeId, juce::var ((double) f));
            break;
        }
        case Types::Double:
        {
            double d;
            std::memcpy (&d, valueAddress, sizeof (d));
            value = TypedValue (typeId, juce::var (d));
            break;
        }
        case Types::Integer:
        {
            int i;
            std::memcpy (&i, valueAddress, sizeof (i));
            value = TypedValue (typeId, juce::var (i));
            break;
        }
        case Types::Pointer:
            value = TypedValue (Types::Pointer, juce::var());
            break;
        default:
            value = TypedValue (Types::Block, juce::var());
            break;
    }

    const auto offset = (uint64_t) (static_cast<uint8_t*> (valueAddress) - static_cast<uint8_t*> (dataStart));

    text << "{ Value: " << value.toString()
         << ", Size: " << juce::String ((juce::uint64) byteSize)
         << ", Offset: " << juce::String ((juce::uint64) offset)
         << ", Absolute: " << juce::String ((juce::uint64) reinterpret_cast<uintptr_t> (valueAddress))
         << " }\n";

    if (byteSize != 0 && offset % byteSize != 0)
        text << " (Unaligned!)";
}

//==============================================================================
StructType::StructType (const QualifiedId& structId) : id (structId)
{
}

uint64_t StructType::getMemberAlignment (const Member& m)
{
    const auto a = m.typeInfo.getAlignment();
    return a != 0 ? a : 1;
}

void* StructType::getMemberAddress (const Member& m, void* objectAddress)
{
    return static_cast<uint8_t*> (objectAddress) + m.offset + m.padding;
}

uint64_t StructType::getByteSize() const
{
    uint64_t size = 0;

    for (auto* m : members)
        size = addSizes (size, addSizes (m->typeInfo.getByteSize(), m->padding));

    return size;
}

uint64_t StructType::getAlignment() const
{
    if (auto* first = members.getFirst())
        return getMemberAlignment (*first);

    return 1;
}

void StructType::finaliseLayout()
{
    if (isFinalised)
        return;

    uint64_t offset = 0;

    for (auto* m : members)
    {
        if (auto* type = m->typeInfo.getTypePointer())
            type->finaliseLayout();

        m->offset = offset;
        m->padding = offset % getMemberAlignment (*m);
        offset = addSizes (offset, addSizes (m->typeInfo.getByteSize(), m->padding));
    }

    isFinalised = true;
}

void StructType::dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const
{
    ++level;

    for (auto* m : members)
    {
        auto* address = getMemberAddress (*m, objectAddress);

        if (auto* type = m->typeInfo.getTypePointer())
        {
            text << getIndentation (level) << id.toString() << " " << m->id.toString() << "\n";
            type->dumpData (text, level, dataStart, address);
        }
        else
        {
            dumpValueLine (text, level, id.toString() + "::" + m->id.toString(), dataStart, address,
                           TypeHelpers::getNativeSize (m->typeInfo.getType()), m->typeInfo.getType());
        }
    }

    --level;
}

juce::Result StructType::initialise (void* objectAddress, InitialiserList::Ptr list)
{
    if (list == nullptr)
        return juce::Result::ok();

    for (int i = 0; i < members.size() && i < list->size(); ++i)
    {
        auto* m = members.getUnchecked (i);
        auto* address = getMemberAddress (*m, objectAddress);

        if (auto* type = m->typeInfo.getTypePointer())
        {
            const auto r = type->initialise (address, list->createChildList (i));

            if (r.failed())
                return r;
        }
        else
        {
            TypedValue v;
            list->getValue (i, v);

            if (v.getType() != m->typeInfo.getType())
                return juce::Result::fail ("type mismatch at index " + juce::String (i));

            TypedValue::storeAt (address, 0, v);
        }
    }

    return juce::Result::ok();
}

InitialiserList::Ptr StructType::makeDefaultInitialiserList() const
{
    InitialiserList::Ptr list = new InitialiserList();

    for (auto* m : members)
    {
        if (m->defaultValues != nullptr)
            list->addChildList (m->defaultValues.get());
        else if (auto* type = m->typeInfo.getTypePointer())
            list->addChildList (type->makeDefaultInitialiserList().get());
    }

    return list;
}

void StructType::registerSymbols (NamespaceHandler& handler)
{
    if (handler.getComplexType (id) != nullptr)
        return;

    if (isExternal)
    {
        handler.addSymbol (id, TypeDesc (this, false), NamespaceHandler::SymbolType::Struct);

        const auto previous = handler.getCurrentNamespaceName();
        handler.switchToNamespace (id);

        for (auto* m : members)
            if (auto* s = m->typeInfo.getStructType())
                s->registerSymbols (handler);

        for (auto* m : members)
            handler.addSymbol (id.getChildId (m->id), m->typeInfo, NamespaceHandler::SymbolType::Variable);

        std::unique_ptr<FunctionClass> fc (getFunctionClass());

        for (const auto& fId : fc->getFunctionIds())
        {
            juce::Array<FunctionDesc> matches;
            fc->addMatchingFunctions (matches, fId);

            for (const auto& f : matches)
                handler.addSymbol (f.id, f.returnType, NamespaceHandler::SymbolType::Function);
        }

        handler.switchToNamespace (previous);
    }

    ComplexType::registerSymbols (handler);
}

bool StructType::forEach (const TypeCallback& callback, ComplexType::Ptr targetType, void* objectAddress)
{
    if (targetType.get() == this)
        return callback (this, objectAddress);

    for (auto* m : members)
        if (auto* type = m->typeInfo.getTypePointer())
            if (type->forEach (callback, targetType, getMemberAddress (*m, objectAddress)))
                return true;

    return false;
}

FunctionClass* StructType::getFunctionClass()
{
    auto* fc = new FunctionClass (id);

    for (const auto& f : memberFunctions)
        fc->addFunction (new FunctionDesc (f));

    return fc;
}

//==============================================================================
void StructType::addMember (const juce::Identifier& name, const TypeDesc& type, InitialiserList::Ptr defaultValues)
{
    auto* m = new Member();
    m->id = name;
    m->typeInfo = type;
    m->defaultValues = defaultValues;
    members.add (m);
}

void StructType::addNativeMember (const juce::Identifier& name, const void* record, const void* field,
                                  int typeId, const juce::var& value)
{
    auto* m = new Member();
    m->offset = (uint64_t) (static_cast<const uint8_t*> (field) - static_cast<const uint8_t*> (record));
    m->id = name;
    m->typeInfo = TypeDesc (typeId);
    m->defaultValues = InitialiserList::makeSingleList (TypedValue (typeId, value));
    members.add (m);
    isExternal = true;
}

void StructType::addExternalMember (const juce::Identifier& name, const void* record, const int* field)
{
    addNativeMember (name, record, field, Types::Integer, *field);
}

void StructType::addExternalMember (const juce::Identifier& name, const void* record, const double* field)
{
    addNativeMember (name, record, field, Types::Double, *field);
}

void StructType::addExternalMember (const juce::Identifier& name, const void* record, const float* field)
{
    addNativeMember (name, record, field, Types::Float, (double) *field);
}

void StructType::addExternalMemberFunction (const juce::Identifier& name, void* nativeFunction)
{
    FunctionDesc f;
    f.id = QualifiedId (name);
    f.returnType = TypeDesc (Types::Void);
    f.function = nativeFunction;
    f.args.add (f.createParameterSymbol (1, Types::Integer));
    memberFunctions.add (f);
}

bool StructType::setMemberFunctionPointer (const FunctionDesc& f, void* nativeFunction)
{
    for (auto& own : memberFunctions)
    {
        if (own.matchesArgumentTypes (f, true))
        {
            own.function = nativeFunction;
            return true;
        }
    }

    return false;
}

const StructType::Member* StructType::findMember (const juce::Identifier& name) const
{
    for (auto* m : members)
        if (m->id == name)
            return m;

    return nullptr;
}

uint64_t StructType::getMemberOffset (const juce::Identifier& name) const
{
    if (auto* m = findMember (name))
        return m->offset + m->padding;

    return 0;
}

TypeDesc StructType::getMemberTypeInfo (const juce::Identifier& name) const
{
    if (auto* m = findMember (name))
        return m->typeInfo;

    return {};
}

ComplexType::Ptr StructType::getMemberComplexType (const juce::Identifier& name) const
{
    if (auto* m = findMember (name))
        return m->typeInfo.getComplexType();

    return nullptr;
}

bool StructType::isNativeMember (const juce::Identifier& name) const
{
    auto* m = findMember (name);
    return m != nullptr && ! m->typeInfo.isComplexType();
}

bool StructType::hasMember (const juce::Identifier& name) const
{
    return findMember (name) != nullptr;
}

bool StructType::setDefaultValue (const juce::Identifier& name, InitialiserList::Ptr defaultList)
{
    for (auto* m : members)
    {
        if (m->id == name)
        {
            m->defaultValues = defaultList;
            return true;
        }
    }

    return false;
}

} // namespace jit
} // namespace tamo

#pragma once

#include "engine/dsp_language/frontend/StructType.h"

namespace tamo
{
namespace jit
{

/** A fixed-size array span<T, N>: N elements one stride apart, the stride
    being the element size rounded up to the element's alignment. */
class SpanType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SpanType>;

    /** A negative count holds no elements. */
    SpanType (const TypeDesc& elementType, int numElements);

    uint64_t getByteSize() const override;
    uint64_t getAlignment() const override;
    void finaliseLayout() override;
    void dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const override;
    juce::Result initialise (void* objectAddress, InitialiserList::Ptr list) override;
    InitialiserList::Ptr makeDefaultInitialiserList() const override;
    bool forEach (const TypeCallback& callback, ComplexType::Ptr targetType, void* objectAddress) override;

    /** "SpanFunctions": operator[] (the element at an index) and size. */
    FunctionClass* getFunctionClass() override;

    /** "span<" T ", " N ">". */
    juce::String makeTypeName() const override;

    TypeDesc getElementType() const { return elementType; }
    int getNumElements() const noexcept { return numElements; }

    /** The distance between two elements. */
    uint64_t getElementSize() const;

private:
    TypeDesc elementType;
    int numElements;
};

//==============================================================================
/** A view of an array of run-time size, dyn<T>: 16 bytes holding a reserved
    word (0), the element count at byte 4 and the data address at byte 8. */
class DynType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DynType>;

    explicit DynType (const TypeDesc& elementType);

    uint64_t getByteSize() const override { return 16; }
    uint64_t getAlignment() const override { return 8; }
    void dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const override;

    /** Item 0 is the data address, item 1 the count. */
    juce::Result initialise (void* objectAddress, InitialiserList::Ptr list) override;
    InitialiserList::Ptr makeDefaultInitialiserList() const override;
    bool forEach (const TypeCallback&, ComplexType::Ptr, void*) override { return false; }

    /** "DynFunctions": operator= (from a span) and size. */
    FunctionClass* getFunctionClass() override;

    juce::String makeTypeName() const override;

    TypeDesc getElementType() const { return elementType; }

private:
    TypeDesc elementType;
};

//==============================================================================
/** An int index that always lies in 0 to N - 1, wrap<N>. */
class WrapType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WrapType>;

    explicit WrapType (int limit);

    uint64_t getByteSize() const override { return 4; }
    uint64_t getAlignment() const override { return 4; }
    void dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const override;

    /** Exactly one value, truncated to int and wrapped into the range. */
    juce::Result initialise (void* objectAddress, InitialiserList::Ptr list) override;
    InitialiserList::Ptr makeDefaultInitialiserList() const override;
    bool forEach (const TypeCallback&, ComplexType::Ptr, void*) override { return false; }

    /** "WrapOperators": operator= (wraps an int) and type_cast (reads the int). */
    FunctionClass* getFunctionClass() override;

    /** Also true for int. */
    bool canCastTo (int typeId, ComplexType::Ptr targetType) const override;

    juce::String makeTypeName() const override;

    int getLimit() const noexcept { return limit; }

    /** The value brought into 0 to N - 1 (0 for a limit below 1). */
    int wrap (int value) const noexcept;

private:
    int limit;
};

//==============================================================================
class VariadicTypeBase;

/** The registered description of a variadic template: its id, its member
    functions and the latest type made from it. */
struct VariadicSubType : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<VariadicSubType>;

    QualifiedId variadicId;
    juce::Array<FunctionDesc> functions;
    juce::WeakReference<ComplexType> latestType;
};

/** An instance of a variadic template: sub-objects of several types laid
    out one after another without gaps. */
class VariadicTypeBase : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VariadicTypeBase>;

    explicit VariadicTypeBase (VariadicSubType::Ptr description);
    ~VariadicTypeBase() override;

    uint64_t getByteSize() const override;
    uint64_t getAlignment() const override;
    void finaliseLayout() override;
    void dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const override;

    /** One item per sub-type; each is handed to its sub-type as a list. */
    juce::Result initialise (void* objectAddress, InitialiserList::Ptr list) override;
    InitialiserList::Ptr makeDefaultInitialiserList() const override;
    bool forEach (const TypeCallback& callback, ComplexType::Ptr targetType, void* objectAddress) override;

    /** The description's functions under the description's id. */
    FunctionClass* getFunctionClass() override;

    /** The description's id, then the sub-types in angle brackets: "V<A,B>". */
    juce::String makeTypeName() const override;

    void addSubType (ComplexType::Ptr type);
    ComplexType::Ptr getSubType (int index) const { return subTypes[index]; }
    int getNumSubTypes() const noexcept { return subTypes.size(); }

    /** The summed sizes of the sub-types before index. */
    uint64_t getOffsetForIndex (int index) const;

    VariadicSubType::Ptr getDescription() const { return description; }

private:
    VariadicSubType::Ptr description;
    juce::ReferenceCountedArray<ComplexType> subTypes;
};

} // namespace jit
} // namespace tamo

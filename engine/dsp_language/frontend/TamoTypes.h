#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace tamo
{

/** The built-in type ids of the language. Every type that refers to a
    complex type counts as Pointer. */
namespace Types
{
enum ID : int
{
    Void = 0,
    Float = 16,
    Double = 32,
    Integer = 64,
    Block = 128,
    Pointer = 143,
    Dynamic = 255
};
} // namespace Types

/** Predicates, names, sizes, letters and colours of the built-in type ids. */
namespace TypeHelpers
{
/** float and int 4, double and pointer 8, block 16, everything else 0. */
size_t getNativeSize (int typeId) noexcept;
bool isNumeric (int typeId) noexcept;
bool isFloatingPoint (int typeId) noexcept;

/** Every id that has a name, except the dynamic one. */
bool isFixedType (int typeId) noexcept;

/** The same id, or both numeric. */
bool isCompatible (int a, int b) noexcept;

/** The type name for fixed types, "auto" for the others. */
juce::String getTypeNameOrAuto (int typeId);

/** "double", "float", "int", "bool", "block"; 0 (void) for any other text. */
int getTypeFromName (const juce::String& name);

/** int without a point; with a point float when the text holds an "f", else double. */
int getTypeForLiteral (const juce::String& literal);

/** The first letter of the lower-cased type name. */
char getTypeLetter (int typeId);

/** The colour that the debugger shows a type with, as ARGB. */
uint32_t getTypeColour (int typeId) noexcept;
} // namespace TypeHelpers

namespace jit
{
/** "void", "float", "double", "int", "block", "pointer", "any"; "unknown" otherwise. */
juce::String getTypeName (int typeId);
} // namespace jit

//==============================================================================
/** A compile-time value: a built-in type id and an eight-byte payload.

    The 16-byte record matches the block record that native code hands to
    compiled code: the type id, a 32-bit size word (blocks and pointers carry
    it) and the payload (a float in its first four bytes, a double, an int
    widened to 64 bits with its sign, or an address).
*/
class TypedValue
{
public:
    /** The empty value: type void, payload 0. */
    TypedValue() noexcept = default;

    explicit TypedValue (float v) noexcept;
    explicit TypedValue (double v) noexcept;
    explicit TypedValue (int v) noexcept;

    /** A pointer value with a size word. */
    explicit TypedValue (void* address, int sizeWord = 0) noexcept;

    /** A value of the type from a variant: int takes its integer, float its
        double narrowed, double its double, pointer a zero pointer; any other
        type gives a zero block value. */
    TypedValue (int typeId, const juce::var& value);

    /** A block value (the view of a float buffer). */
    static TypedValue makeBlock (float* data, int numElements) noexcept;

    int getType() const noexcept { return (int) (uint8_t) type; }

    /** The text of the value: a float "3.f", a double "3.", an int or any
        other type as its low 32 bits, a pointer as an unsigned number. */
    juce::String toString() const;

    /** double as stored, float widened, int from its 64 bits, everything else 0. */
    double toDouble() const noexcept;

    /** int as is (low 32 bits), float and double truncated toward zero (and
        limited to the int range), everything else 0. */
    int toInt() const noexcept;

    /** float as is, double narrowed, int converted, everything else 0. */
    float toFloat() const noexcept;

    /** A block value of this block's view; a zero block for other types. */
    TypedValue toBlock() const noexcept;

    int getIntPayload() const noexcept { return (int) (uint32_t) (uint64_t) payload.i; }
    double getFloatingAsDouble() const noexcept;
    float getFloatingAsFloat() const noexcept;
    int getSizeWord() const noexcept { return sizeWord; }

    /** The data address of a block (null for any other type). */
    float* getBlockData() const noexcept { return getType() == Types::Block ? static_cast<float*> (payload.p) : nullptr; }

    /** The stored address for a pointer, the address of the payload for
        float, double and int, else the address of the whole record. */
    void* getDataAddress() const noexcept;

    /** The value converted by its numeric value to another type: to int by
        truncation toward zero, to float or double by value, to pointer as a
        null pointer, to anything else as a zero block. */
    TypedValue convertTo (int typeId) const;

    /** Writes the value at base + offset in the form of its own type: float
        4 bytes, double 8, int 4, pointer 8, block the 16-byte record; other
        types write nothing. */
    static void storeAt (void* base, size_t offset, const TypedValue& value) noexcept;

    /** Same type, and: floating values within 0.0001, equal ints, equal
        block addresses, equal pointers and size words; two empty values are equal. */
    bool operator== (const TypedValue& other) const noexcept;
    bool operator!= (const TypedValue& other) const noexcept { return ! (*this == other); }

private:
    int32_t type = Types::Void;
    int32_t sizeWord = 0;

    union Payload
    {
        int64_t i;
        float f;
        double d;
        void* p;
    } payload { 0 };
};

static_assert (sizeof (TypedValue) == 16, "the record that native code exchanges");

/** The value truncated toward zero into the int range (NaN gives 0). */
int truncateToInt (double value) noexcept;

class InitialiserList;

namespace jit
{
class ComplexType;
class StructType;
class SpanType;
class DynType;
class VariadicTypeBase;
class FunctionClass;
class NamespaceHandler;

//==============================================================================
/** A namespace-qualified name: a path of identifiers, outermost first, and
    a last component. The empty id has neither; the null id has the last
    component "null". */
class QualifiedId
{
public:
    QualifiedId() = default;

    /** The one-component id. */
    explicit QualifiedId (const juce::Identifier& id);

    /** Splits at every ":" and appends the pieces in order, so that "Math::sin"
        has two components and a text ending in "::" an empty last one. */
    static QualifiedId fromString (const juce::String& text);

    /** A copy of the null id. */
    static QualifiedId null();

    /** The path components each followed by "::", then the last component. */
    juce::String toString() const;

    /** Moves a non-empty last component onto the path and makes the given one last. */
    void append (const juce::Identifier& id);
    QualifiedId getChildId (const juce::Identifier& id) const;

    /** Makes the last path component the last component. Fails with
        "Can't pop namespace" when the last component is empty. */
    juce::Result pop();

    /** A copy without the last component; the empty id when the path is empty. */
    QualifiedId getParent() const;

    /** Whether getParent() would equal the id, without making a copy. */
    bool hasParent (const QualifiedId& parentId) const noexcept;

    const juce::Identifier& getIdentifier() const noexcept { return lastComponent; }
    const juce::Array<juce::Identifier>& getPath() const noexcept { return path; }
    int getNumComponents() const noexcept;

    bool isEmpty() const noexcept { return path.isEmpty() && lastComponent.isNull(); }

    /** Not the null id and the last component not empty. */
    bool isValid() const;

    bool operator== (const QualifiedId& other) const noexcept;
    bool operator!= (const QualifiedId& other) const noexcept { return ! (*this == other); }

private:
    juce::Array<juce::Identifier> path;
    juce::Identifier lastComponent;
};

//==============================================================================
/** The base of every type that is not a built-in value type: structs, spans,
    dyns, wraps and variadic types.

    A type knows its layout, writes initialiser lists into an object's memory,
    makes its default list, registers its symbols, walks an object's data,
    answers cast questions, offers its member functions as a function class
    and prints its name and an object's data.

    Types are shared by reference count. The layout is computed in 64 bits;
    a size that does not fit saturates at the largest value, so a caller can
    refuse it.
*/
class ComplexType : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ComplexType>;

    /** Called with each object of the searched type and its address; true stops the walk. */
    using TypeCallback = std::function<bool (Ptr type, void* dataPointer)>;

    ComplexType();
    ~ComplexType() override;

    /** The number of complex types alive in the process. */
    static std::atomic<int> liveInstanceCount;

    virtual uint64_t getByteSize() const = 0;

    /** Never 0: a type without members aligns to 1. */
    virtual uint64_t getAlignment() const = 0;

    virtual void finaliseLayout() { isFinalised = true; }

    /** Appends a readable dump of the object at objectAddress to the text;
        offsets are printed relative to dataStart. */
    virtual void dumpData (juce::String& text, int& level, void* dataStart, void* objectAddress) const = 0;

    /** Writes the list into the object's memory. */
    virtual juce::Result initialise (void* objectAddress, juce::ReferenceCountedObjectPtr<InitialiserList> list) = 0;

    virtual juce::ReferenceCountedObjectPtr<InitialiserList> makeDefaultInitialiserList() const = 0;

    /** Enters the alias name (when set) as a type alias into the current namespace. */
    virtual void registerSymbols (NamespaceHandler& handler);

    /** Calls the callback for every nested object of the target type; true
        when a callback stopped the walk. */
    virtual bool forEach (const TypeCallback& callback, Ptr targetType, void* objectAddress) = 0;

    /** A new function class of the type's member functions, owned by the
        caller; null when the type has none. */
    virtual FunctionClass* getFunctionClass() { return nullptr; }

    virtual bool acceptsCastFrom (int typeId, Ptr sourceType) const;
    virtual bool canCastTo (int typeId, Ptr targetType) const;

    /** The name of the type when it has no alias. */
    virtual juce::String makeTypeName() const = 0;

    /** The alias text when the alias is set, else makeTypeName(). */
    juce::String toString() const;

    /** The string hash of toString(). */
    int getTypeHash() const;

    /** The same object, or equal hashes confirmed by equal names. */
    bool isSameType (const ComplexType& other) const;

    void setAlias (const QualifiedId& id) { aliasId = id; }
    const QualifiedId& getAlias() const noexcept { return aliasId; }
    bool hasAlias() const noexcept { return ! aliasId.getIdentifier().isNull(); }

    bool isLayoutFinalised() const noexcept { return isFinalised; }

protected:
    bool isFinalised = false;
    QualifiedId aliasId;

    /** a + b and a * b, held at the largest value instead of wrapping. */
    static uint64_t addSizes (uint64_t a, uint64_t b) noexcept;
    static uint64_t multiplySizes (uint64_t a, uint64_t b) noexcept;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexType)
    JUCE_DECLARE_NON_COPYABLE (ComplexType)
};

//==============================================================================
/** The type of a value: const and reference flags, a built-in type id and,
    for a complex type, the shared type object (the id is then Pointer). */
class TypeDesc
{
public:
    /** Neither const nor a reference, dynamic, no complex type. */
    TypeDesc() = default;

    TypeDesc (int typeId, bool isConst = false, bool isReference = false) noexcept;

    /** A reference of type Pointer that holds the complex type. */
    TypeDesc (ComplexType::Ptr complexType, bool isConst = false);

    /** "const " when const, then the complex type's text, or the built-in
        name followed by "&" for a reference. */
    juce::String toString() const;

    uint64_t getByteSize() const;
    uint64_t getAlignment() const;

    /** The type ids when the left side has no complex type; otherwise both
        must hold the same complex type. The flags take no part. */
    bool operator== (const TypeDesc& other) const;
    bool operator!= (const TypeDesc& other) const { return ! (*this == other); }

    juce::ReferenceCountedObjectPtr<InitialiserList> makeDefaultInitialiserList() const;

    int getType() const noexcept { return typeId; }

    /** Pointer for a complex type, else the type id. */
    int getEffectiveType() const noexcept { return complexType != nullptr ? (int) Types::Pointer : typeId; }

    bool isConst() const noexcept { return constFlag; }
    bool isReference() const noexcept { return referenceFlag; }
    void setConst (bool shouldBeConst) noexcept { constFlag = shouldBeConst; }
    void setReference (bool shouldBeReference) noexcept { referenceFlag = shouldBeReference; }

    bool isComplexType() const noexcept { return complexType != nullptr; }
    ComplexType::Ptr getComplexType() const { return complexType; }
    ComplexType* getTypePointer() const noexcept { return complexType.get(); }

    StructType* getStructType() const;
    SpanType* getSpanType() const;
    DynType* getDynType() const;
    VariadicTypeBase* getVariadicType() const;

    /** A span of exactly four floats. */
    bool isSimdType() const;

private:
    bool constFlag = false;
    bool referenceFlag = false;
    int typeId = Types::Dynamic;
    ComplexType::Ptr complexType;
};

//==============================================================================
/** A named, typed entity: an id, whether its type is known, a constant value
    (void while it holds none) and its type. */
class Symbol
{
public:
    /** The null id, unresolved, void type. */
    Symbol();

    /** Resolved unless the type is dynamic. */
    Symbol (const QualifiedId& id, const TypeDesc& type);

    /** The type text, a blank and the id; "unresolved " and the id while unresolved. */
    juce::String toString() const;

    QualifiedId id;
    bool resolved = false;
    TypedValue constExprValue;
    TypeDesc typeInfo { Types::Void };
};

} // namespace jit
} // namespace tamo

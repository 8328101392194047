#pragma once

#include "engine/dsp_language/frontend/TamoTypes.h"
#include "engine/core/debug/DebugableObject.h"

#include <cstring>

#include <juce_data_structures/juce_data_structures.h>

namespace tamo
{
namespace jit
{

struct FunctionDesc;

/** The template arguments of a call or a function: a type or an integer. */
struct TemplateParameter
{
    TypeDesc type;
    int constant = 0;
};

using TemplateParameterList = juce::Array<TemplateParameter>;

//==============================================================================
/** What an inliner receives. The code generator fills the assembly data,
    the call statement the syntax-tree data and the call resolution the
    return-type request. */
struct InlineData
{
    virtual ~InlineData() = default;

    /** True for data of the syntax-tree level. */
    virtual bool isHighLevel() const = 0;

    TemplateParameterList templateParameters;
};

/** A request for the return type of a template call: the inliner sets the
    return type of the function description. */
struct ReturnTypeInlineData : public InlineData
{
    explicit ReturnTypeInlineData (FunctionDesc& f) : function (f) {}

    bool isHighLevel() const override { return true; }

    FunctionDesc& function;

    /** The type of the object a member call is made on; void otherwise. */
    TypeDesc objectType;
};

//==============================================================================
/** Replaces a call by generated code, by other statements or, for a template,
    works out the call's return type. Shared by every copy of a function
    description. */
struct Inliner : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Inliner>;
    using Func = std::function<juce::Result (InlineData*)>;

    Inliner (const QualifiedId& id, const Func& asmFunction, const Func& highLevelFunction);

    /** An inliner whose assembly level fails with "must be inlined on higher level". */
    static Ptr createHighLevelInliner (const QualifiedId& id, const Func& highLevelFunction);

    /** A return-type request goes to the return-type function, other
        high-level data to the syntax-tree function, assembly data to the
        assembly function; a missing one fails with "Can't inline function". */
    juce::Result process (InlineData* d) const;

    QualifiedId functionId;
    Func asmInliner;
    Func highLevelInliner;
    Func returnTypeInliner;
};

//==============================================================================
/** Describes one callable: its id, signature, native entry point and object,
    documentation and optional inliner. A value; copies share the inliner. */
struct FunctionDesc
{
    /** Appends an argument whose id is the function id with the name appended. */
    void addArgument (const juce::Identifier& name, const TypeDesc& type);

    /** The argument "Param" + index of the built-in type, under the function id. */
    Symbol createParameterSymbol (int index, int typeId) const;

    /** Stores the text and renames argument i to the bare name i of the list
        where that name is not empty. */
    void setDescription (const juce::String& text, const juce::StringArray& parameterNames = {});

    /** The inliner's answer; "Can't inline" without an inliner. */
    juce::Result inlineFunction (InlineData* d) const;

    /** Same argument count and types (complex types must be the same type),
        and the same return type when asked. */
    bool matchesArgumentTypes (const FunctionDesc& other, bool checkReturnType) const;

    /** Same count; an argument of type void or dynamic accepts any type. */
    bool matchesArgumentTypes (const juce::Array<TypeDesc>& types) const;

    bool matchesSignature (const TypeDesc& returnType, const juce::Array<TypeDesc>& argumentTypes) const;
    bool matchesSignature (int returnTypeId, const juce::Array<int>& argumentTypeIds) const;

    /** "float Math::max(float a, float b)": the return type, the id, the
        template arguments in angle brackets and the arguments, named by the
        given names or else by their ids. */
    juce::String getSignature (const juce::StringArray& parameterNames = {}) const;

    juce::String description;
    QualifiedId id;
    void* object = nullptr;
    void* function = nullptr;
    TypeDesc returnType;
    TemplateParameterList templateParameters;
    juce::Array<Symbol> args;
    Inliner::Ptr inliner;

    //==============================================================================
    /** A native function without result: the one-component id of the name,
        void, no object and no arguments yet (callers append them). */
    static FunctionDesc createVoid (const juce::Identifier& name, void* nativeFunction);

    /** Calls the native function with the values, after the object when the
        description has one. Results and arguments are float, double, int or
        TypedValue for a block: a block travels as the address of a record on
        this call's stack (128, count, data), a block result is copied out of
        the record the function returns. A null function calls nothing and
        gives the zero of the result type (an empty block). One null test and
        one indirect call. */
    template <typename R>
    R call() const noexcept;

    template <typename R, typename A>
    R call (A a) const noexcept;

    template <typename R, typename A, typename B>
    R call (A a, B b) const noexcept;
};

namespace TypedCalls
{
/** How a value type crosses into native code. */
template <typename T>
struct Argument
{
    using Native = T;
    static Native get (T v, TypedValue&) noexcept { return v; }
};

template <>
struct Argument<TypedValue>
{
    using Native = const TypedValue*;

    static Native get (const TypedValue& v, TypedValue& record) noexcept
    {
        record = v.toBlock();
        return &record;
    }
};

/** How a result comes back: a block as a copy of the returned record. */
template <typename R>
struct Result
{
    using Native = R;
    static R zero() noexcept { return R(); }
    static R from (Native r) noexcept { return r; }
};

template <>
struct Result<TypedValue>
{
    using Native = const void*;

    static TypedValue zero() noexcept { return TypedValue::makeBlock (nullptr, 0); }

    static TypedValue from (Native record) noexcept
    {
        if (record == nullptr)
            return zero();

        int32_t count = 0;
        float* data = nullptr;
        std::memcpy (&count, static_cast<const uint8_t*> (record) + 4, sizeof (count));
        std::memcpy (&data, static_cast<const uint8_t*> (record) + 8, sizeof (data));
        return TypedValue::makeBlock (data, count);
    }
};
} // namespace TypedCalls

template <typename R>
R FunctionDesc::call() const noexcept
{
    using Out = TypedCalls::Result<R>;
    using N = typename Out::Native;

    if (function == nullptr)
        return Out::zero();

    if (object != nullptr)
        return Out::from (reinterpret_cast<N (*) (void*)> (function) (object));

    return Out::from (reinterpret_cast<N (*)()> (function)());
}

template <typename R, typename A>
R FunctionDesc::call (A a) const noexcept
{
    using Out = TypedCalls::Result<R>;
    using N = typename Out::Native;
    using NA = typename TypedCalls::Argument<A>::Native;

    if (function == nullptr)
        return Out::zero();

    TypedValue recordA;
    const auto na = TypedCalls::Argument<A>::get (a, recordA);

    if (object != nullptr)
        return Out::from (reinterpret_cast<N (*) (void*, NA)> (function) (object, na));

    return Out::from (reinterpret_cast<N (*) (NA)> (function) (na));
}

template <typename R, typename A, typename B>
R FunctionDesc::call (A a, B b) const noexcept
{
    using Out = TypedCalls::Result<R>;
    using N = typename Out::Native;
    using NA = typename TypedCalls::Argument<A>::Native;
    using NB = typename TypedCalls::Argument<B>::Native;

    if (function == nullptr)
        return Out::zero();

    TypedValue recordA, recordB;
    const auto na = TypedCalls::Argument<A>::get (a, recordA);
    const auto nb = TypedCalls::Argument<B>::get (b, recordB);

    if (object != nullptr)
        return Out::from (reinterpret_cast<N (*) (void*, NA, NB)> (function) (object, na, nb));

    return Out::from (reinterpret_cast<N (*) (NA, NB)> (function) (na, nb));
}

//==============================================================================
/** A named collection of functions and constants of the language (a built-in
    library, the member functions of a type, a compiled class), which may hold
    further classes. It answers lookups by qualified id and describes itself
    for the code editor: as debug rows (its constants) and as a documentation
    tree of its methods.

    Built on the compiling thread, then only read; shared by reference count.
*/
class FunctionClass : public orva::DebugableObjectBase,
                      public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FunctionClass>;

    /** The operator functions a class may define. */
    enum SpecialSymbols
    {
        AssignOverload = 0,
        NativeTypeCast = 1,
        Subscript = 2
    };

    struct Constant
    {
        juce::Identifier id;
        TypedValue value;
    };

    explicit FunctionClass (const QualifiedId& classId);
    ~FunctionClass() override;

    //==============================================================================
    juce::Identifier objectTypeId() const override;
    juce::String displayName() const override { return classId.toString(); }
    juce::String dataTypeText() const override { return "Class"; }
    juce::String categoryText() const override { return "API call"; }
    int typeNumber() const override { return 0; }

    /** A row for a constant (kind 9003), null for any other name. */
    orva::DebugInformationBase* memberInfo (const juce::Identifier& memberName) override;
    void collectConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** The functions' own names (an overloaded one once), for member completion. */
    void collectFunctionNames (juce::Array<juce::Identifier>& names) const override;

    /** The constant as a double; 0.0 for a non-numeric one or an index outside the list. */
    juce::var constantValue (int index) const override;

    //==============================================================================
    /** True for the class id, for an id under it that a function has, or
        when an inner class answers true. */
    virtual bool hasFunction (const QualifiedId& id) const;

    /** Copies every function with the id (all overloads) when the id lies
        directly under the class, else asks the inner classes. */
    virtual void addMatchingFunctions (juce::Array<FunctionDesc>& matches, const QualifiedId& id) const;

    //==============================================================================
    const QualifiedId& getClassName() const noexcept { return classId; }

    /** Takes ownership; an id without path is put under the class id. */
    void addFunction (FunctionDesc* ownedFunction);

    void addInnerClass (FunctionClass::Ptr inner);
    void addConstant (const juce::Identifier& id, const TypedValue& value);

    /** The first inner class with that id, or null. */
    FunctionClass* getSubClass (const QualifiedId& id) const;

    /** The ids of the own functions in order, once per overload. */
    juce::Array<QualifiedId> getFunctionIds() const;

    bool hasConstant (const QualifiedId& id) const;
    TypedValue getConstantValue (const QualifiedId& id) const;

    /** "operator=", "type_cast", "operator[]"; empty for another kind. */
    static juce::Identifier getSpecialSymbol (int kind);

    /** Adds a function named after the special kind and returns it (owned by the class). */
    FunctionDesc& createSpecialFunction (int kind);

    /** A copy of the special function with that signature; an empty description when there is none. */
    FunctionDesc getSpecialFunction (int kind, const TypeDesc& returnType, const juce::Array<TypeDesc>& argumentTypes) const;

    /** Gives the first own function with f's id and signature f's native pointer. */
    bool injectFunctionPointer (const FunctionDesc& f);

    /** Copies the native pointer of a matching own function into f: first a
        function with f's argument types, else the first with f's argument
        count whose arguments differ only between numeric types. */
    bool fillJitFunctionPointer (FunctionDesc& f) const;

    /** Sets the description and parameter names of the most recently added
        function (FunctionDesc::setDescription); nothing without functions. */
    void setDescriptionOfLastFunction (const juce::String& text, const juce::StringArray& parameterNames = {});

    /** Whether the first function with the id has an inliner. */
    bool hasInliner (const QualifiedId& id) const;

    /** Gives every function named class id + name its own inliner with the
        assembly function, unless the first such function has one already. */
    void addInliner (const juce::Identifier& name, const Inliner::Func& asmFunction);

    /** A tree named after the class with one "method" child per function. */
    juce::ValueTree createDocumentationTree() const;

    /** An "Api" tree with the documentation tree of each inner class. */
    juce::ValueTree createApiTree() const;

    int getNumFunctions() const noexcept { return functions.size(); }
    FunctionDesc* getFunction (int index) const { return functions[index]; }

protected:
    juce::ReferenceCountedArray<FunctionClass> innerClasses;
    QualifiedId classId;
    juce::OwnedArray<FunctionDesc> functions;
    juce::Array<Constant> constants;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (FunctionClass)
    JUCE_DECLARE_NON_COPYABLE (FunctionClass)
};

} // namespace jit
} // namespace tamo

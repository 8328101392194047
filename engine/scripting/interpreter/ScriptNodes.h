#pragma once

#include "engine/scripting/interpreter/ScriptText.h"
#include "engine/scripting/interpreter/RootObject.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/core/data/VariantBuffer.h"

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace orva
{

/** Value rules shared by the nodes. */
namespace ScriptValues
{
/** int, 64-bit integer, double, bool or undefined (not void). */
inline bool isNumberOrUndefined (const juce::var& v) noexcept
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool() || v.isUndefined();
}

inline bool isVoidOrUndefined (const juce::var& v) noexcept { return v.isVoid() || v.isUndefined(); }

/** No class derives from the buffer: its type is compared, not cast. */
inline juce::VariantBuffer* getBuffer (const juce::var& v) noexcept
{
    auto* o = v.getObject();
    return o != nullptr && typeid (*o) == typeid (juce::VariantBuffer) ? static_cast<juce::VariantBuffer*> (o) : nullptr;
}

/** The value's dynamic object, or null; plain dynamic objects skip the full cast. */
inline juce::DynamicObject* getDynamicObject (const juce::var& v) noexcept
{
    auto* o = v.getObject();

    if (o == nullptr)
        return nullptr;

    if (typeid (*o) == typeid (juce::DynamicObject))
        return static_cast<juce::DynamicObject*> (o);

    // an array's object is the framework's own holder: no cast that fails
    if (v.isArray())
        return nullptr;

    return dynamic_cast<juce::DynamicObject*> (o);
}

/** A double as a 32-bit integer: truncated, wrapped modulo 2^32 and 0 for NaN
    and infinities (never undefined behaviour). */
int doubleToInt32 (double d) noexcept;

/** A double as a 64-bit integer: truncated and saturated, 0 for NaN. */
juce::int64 doubleToInt64 (double d) noexcept;

/** The kind of a value as the address of the framework's description of it:
    a value is that address and a payload (the framework's own kind tests are
    calls into it, and the conversions below ask on every read). */
inline const void* kindAddressOf (const juce::var& v) noexcept
{
    static_assert (sizeof (juce::var) == 2 * sizeof (void*), "a value is a type and a payload");
    const void* kind = nullptr;
    std::memcpy (&kind, &v, sizeof (kind));
    return kind;
}

/** The kinds of every text, 64-bit and 32-bit integer and array value (set before any script runs). */
inline const void* const textKindAddress = kindAddressOf (juce::var (juce::String (" ")));
inline const void* const int64KindAddress = kindAddressOf (juce::var ((juce::int64) 0));
inline const void* const intKindAddress = kindAddressOf (juce::var (0));
inline const void* const arrayKindAddress = kindAddressOf (juce::var (juce::Array<juce::var>()));

/** The payload of a value of a kind that holds a T in place (an integer, a double). */
template <typename T>
T payloadOf (const juce::var& v) noexcept
{
    T t;
    std::memcpy (&t, reinterpret_cast<const char*> (&v) + sizeof (void*), sizeof (T));
    return t;
}

/** True for a text value, without a call. */
inline bool isText (const juce::var& v) noexcept
{
    return kindAddressOf (v) == textKindAddress;
}

/** The plain function that a native method value holds, read where the
    value keeps it (a copy of the value's function would be made and freed);
    null for any other value. */
inline auto plainNativeOf (const juce::var& v) noexcept -> juce::var (*) (const juce::var::NativeFunctionArgs&)
{
    using Plain = juce::var (*) (const juce::var::NativeFunctionArgs&);

    if (! v.isMethod())
        return nullptr;

    // a method value's payload points to its function
    const auto* function = payloadOf<const juce::var::NativeFunction*> (v);
    const auto* plain = function != nullptr ? function->target<Plain>() : nullptr;
    return plain != nullptr ? *plain : nullptr;
}

/** A text read as the framework reads a number or a truth value from it
    (white space first; for the truth value also "true" and "yes" in any
    case), with the bytes charged to the running budget as they are read: a
    spent budget throws its message as a text in the middle of a long text,
    and nothing is copied. */
int textToInt32 (const juce::String& text);
juce::int64 textToInt64 (const juce::String& text);
double textToDouble (const juce::String& text);
bool textToBool (const juce::String& text);

/** The conversions of every node and native: numbers as they are, texts
    read (and charged) as above; a spent budget throws a text. */
inline int toInt32 (const juce::var& v)
{
    // the integers that most arguments are, without a call
    const auto* kind = kindAddressOf (v);

    if (kind == intKindAddress)
        return payloadOf<int> (v);

    if (kind == int64KindAddress)
        return (int) payloadOf<juce::int64> (v);

    if (kind == textKindAddress)
        return textToInt32 (v.toString());

    return v.isDouble() ? doubleToInt32 ((double) v) : (int) v;
}

inline juce::int64 toInt64 (const juce::var& v)
{
    if (isText (v))
        return textToInt64 (v.toString());

    return v.isDouble() ? doubleToInt64 ((double) v) : (juce::int64) v;
}

inline double toDouble (const juce::var& v)
{
    return isText (v) ? textToDouble (v.toString()) : (double) v;
}

inline bool toBool (const juce::var& v)
{
    return isText (v) ? textToBool (v.toString()) : (bool) v;
}

/** Charges a text or array handed to a native, which may read all of it
    (a text with the framework's own conversions, an array element by
    element): a long one is a step of the run's work, so the run reads its
    clock at every such call. Only as much as one step needs is counted. A
    spent budget is an error at the location. */
void chargeArgumentAt (const juce::var& textOrArray, const OrvaJavascriptEngine::RootObject::CodeLocation& location);

inline void chargeArgument (const juce::var& v, const OrvaJavascriptEngine::RootObject::CodeLocation& location)
{
    const auto* kind = kindAddressOf (v);

    if (kind == textKindAddress || kind == arrayKindAddress)
        chargeArgumentAt (v, location);
}

/** The same conversions in a node: a spent budget is an error located there. */
template <typename Result, Result (*convert) (const juce::var&)>
Result convertAt (const juce::var& v, const OrvaJavascriptEngine::RootObject::CodeLocation& location)
{
    try
    {
        return convert (v);
    }
    catch (const juce::String& message)
    {
        location.throwError (message);
    }
}

inline bool toBool (const juce::var& v, const OrvaJavascriptEngine::RootObject::CodeLocation& location)
{
    return isText (v) ? convertAt<bool, toBool> (v, location) : (bool) v;
}

inline int toInt32 (const juce::var& v, const OrvaJavascriptEngine::RootObject::CodeLocation& location)
{
    if (isText (v))
        return convertAt<int, toInt32> (v, location);

    return v.isDouble() ? doubleToInt32 ((double) v) : (int) v;
}

inline double toDouble (const juce::var& v, const OrvaJavascriptEngine::RootObject::CodeLocation& location)
{
    return isText (v) ? convertAt<double, toDouble> (v, location) : (double) v;
}

/** Zero, denormals, infinities and NaN become 0. */
float sanitise (float value) noexcept;

/** True for a value holding a script function object. */
bool isFunctionObject (const juce::var& v) noexcept;

/** The value's object when it is exactly of type T (no class derives from it), or null;
    cheaper than a dynamic_cast that fails. */
template <typename T>
T* getObjectOfType (const juce::var& v) noexcept
{
    auto* o = v.getObject();
    return o != nullptr && typeid (*o) == typeid (T) ? static_cast<T*> (o) : nullptr;
}

/** True with the value for a 64-bit integer. */
inline bool readInt64 (const juce::var& v, juce::int64& result) noexcept
{
    if (! v.isInt64())
        return false;

    result = (juce::int64) v;
    return true;
}

/** True with the value for a 32- or 64-bit integer. */
inline bool readInteger (const juce::var& v, juce::int64& result) noexcept
{
    if (v.isInt64())
    {
        result = (juce::int64) v;
        return true;
    }

    if (v.isInt())
    {
        result = (int) v;
        return true;
    }

    return false;
}

/** The value of `name` in a property set, looked for first where it stood last time. */
inline juce::var* findCachedProperty (const juce::NamedValueSet& set, const juce::Identifier& name, int& cachedIndex) noexcept
{
    // the set is not const: only its iterators are
    auto* first = const_cast<juce::NamedValueSet::NamedValue*> (set.begin());
    const auto size = (int) (set.end() - first);

    if (juce::isPositiveAndBelow (cachedIndex, size) && first[cachedIndex].name == name)
        return &first[cachedIndex].value;

    for (int i = 0; i < size; ++i)
    {
        if (first[i].name == name)
        {
            cachedIndex = i;
            return &first[i].value;
        }
    }

    return nullptr;
}

/** The type of a value as strict comparisons tell it: 32- and 64-bit integers differ. */
enum class ValueKind
{
    voidValue,
    undefinedValue,
    boolValue,
    intValue,
    int64Value,
    doubleValue,
    stringValue,
    arrayValue,
    binaryValue,
    methodValue,
    objectValue
};

ValueKind kindOf (const juce::var& v) noexcept;

/** The elements of an array value, or null. */
inline juce::Array<juce::var>* getArray (const juce::var& v) noexcept { return v.getArray(); }

/** The same, without the framework's cast when the value is the array this
    thread read last through here. An array value is its type and one pointer
    to the shared holder, whose elements sit at a fixed place in it: while a
    value holds the array, the same bytes lead to the same elements (also for
    a holder made anew where a freed one was). */
juce::Array<juce::var>* getArrayOfLastRead (const juce::var& v) noexcept;

/** The text of a value: a text value's own text, read where the value holds
    it (the value must stay unchanged meanwhile), else the value converted. */
struct TextOf
{
    explicit TextOf (const juce::var& v)
    {
        // a text value's payload is its text
        if (isText (v))
            inPlace = reinterpret_cast<const juce::String*> (reinterpret_cast<const char*> (&v) + sizeof (void*));
        else
            converted = scriptValueText (v);
    }

    const juce::String& get() const noexcept { return inPlace != nullptr ? *inPlace : converted; }

private:
    const juce::String* inPlace = nullptr;
    juce::String converted;

    JUCE_DECLARE_NON_COPYABLE (TextOf)
};

/** The bytes of a value's text: whole numbers and truth values are written
    here as the framework writes them (nothing is allocated), any other value
    is converted. */
struct TextBytes
{
    explicit TextBytes (const juce::var& v);

    /** The number of bytes (counted on the first call for a converted value). */
    size_t getSize() noexcept
    {
        if (size == notCounted)
            size = std::strlen (bytes);

        return size;
    }

    const char* bytes = buffer;

    static constexpr size_t notCounted = ~(size_t) 0;
    size_t size = notCounted;
    char buffer[24] = {};
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (TextBytes)
};

/** -1, 0 or 1; throws "Can't compare arrays or objects". */
int compareValues (const juce::var& a, const juce::var& b);

/** The framework's loose equality (arrays element by element, objects by
    identity), which walks nested arrays itself so that an array containing
    itself ends: past 256 levels it throws "Can't compare arrays that contain
    themselves or nest deeper than 256 levels". */
bool looselyEqual (const juce::var& a, const juce::var& b);
} // namespace ScriptValues

using Root = OrvaJavascriptEngine::RootObject;
struct LockStatement;

/** Room for up to N argument values of a call, of which only those that are
    added are constructed (most calls pass one or two). */
template <int N>
struct ScriptArgumentValues
{
    ScriptArgumentValues() = default;

    ~ScriptArgumentValues()
    {
        for (int i = 0; i < size; ++i)
        {
            // a value made for the call (f(build())) may hold deep nesting
            auto& v = data()[i];

            if (v.isObject() && ScriptValueRelease::isOnlyHolder (v))
                HeldVar::dropHeldValue (v, nullptr);

            v.~var();
        }
    }

    void add (juce::var&& v)
    {
        jassert (size < N);
        new (data() + size) juce::var (std::move (v));
        ++size;
    }

    juce::var* data() noexcept { return reinterpret_cast<juce::var*> (storage); }

    alignas (juce::var) unsigned char storage[sizeof (juce::var) * N];
    int size = 0;

    JUCE_DECLARE_NON_COPYABLE (ScriptArgumentValues)
};

//==============================================================================
struct OrvaJavascriptEngine::RootObject::BlockStatement : public Statement
{
    using Statement::Statement;
    StatementResult execute (const Scope&, juce::var*) override;

    std::vector<std::unique_ptr<Statement>> statements;
    std::vector<std::unique_ptr<LockStatement>> lockStatements;
};

/** A "readLock" or "writeLock" statement; its block takes the lock for its whole run. */
struct LockStatement : public Root::Statement
{
    LockStatement (const Root::CodeLocation& l, bool isRead) noexcept : Statement (l), isReadLock (isRead) {}
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;

    /** The register's or API object's lock, or null (reported). */
    juce::ReadWriteLock* resolveLock (const Root::Scope&);

    ExpPtr lockedExpression;
    juce::ReadWriteLock* lockTarget = nullptr;
    bool isReadLock;
};

struct OrvaJavascriptEngine::RootObject::LoopStatement : public Statement
{
    LoopStatement (const CodeLocation& l, bool isDo) noexcept : Statement (l), isDoLoop (isDo) {}
    StatementResult execute (const Scope&, juce::var*) override;

    /** The loop variable of a for-in loop. */
    struct IteratorName : public Expression
    {
        IteratorName (const CodeLocation& l, const juce::Identifier& n) noexcept : Expression (l), name (n) {}
        juce::var evaluate (const Scope&) override;
        void assign (const Scope&, const juce::var&) override;
        juce::Identifier name;
    };

    std::unique_ptr<Statement> initialiser, iterator, body;
    ExpPtr condition, iteratedExpression;
    bool isDoLoop;
    bool isForIn = false;
    int iterationIndex = 0;
    HeldVar currentObject;
};

struct IfStatement : public Root::Statement
{
    using Statement::Statement;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    ExpPtr condition;
    std::unique_ptr<Statement> trueBranch, falseBranch;
};

struct CaseStatement : public Root::Statement
{
    CaseStatement (const Root::CodeLocation& l, bool isNotDefault) noexcept : Statement (l), isNotDefault (isNotDefault) {}

    /** Evaluates the labels once, at the first call. */
    void initValues (const Root::Scope&);

    std::vector<ExpPtr> conditions;
    juce::Array<juce::var> values;
    bool isNotDefault;
    bool initialised = false;
    std::unique_ptr<Root::BlockStatement> body;
};

struct SwitchStatement : public Root::Statement
{
    using Statement::Statement;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    std::vector<std::unique_ptr<CaseStatement>> cases;
    std::unique_ptr<CaseStatement> defaultCase;
    ExpPtr condition;
};

struct ReturnStatement : public Root::Statement
{
    ReturnStatement (const Root::CodeLocation& l, ExpPtr v) noexcept : Statement (l), returnValue (std::move (v)) {}
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    ExpPtr returnValue;
};

struct BreakStatement : public Root::Statement
{
    using Statement::Statement;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override { return Root::Break; }
};

struct ContinueStatement : public Root::Statement
{
    using Statement::Statement;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override { return Root::Continue; }
};

//==============================================================================
struct LiteralValue : public Root::Expression
{
    LiteralValue (const Root::CodeLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}
    juce::var evaluate (const Root::Scope&) override { return value; }
    const juce::var* getValuePointer (const Root::Scope&) override { return &value; }
    bool onlyReads() const noexcept override { return true; }
    juce::var value;
};

struct BinaryOperatorBase : public Root::Expression
{
    BinaryOperatorBase (const Root::CodeLocation& l, ExpPtr& a, ExpPtr& b, const char* op) noexcept
        : Expression (l), lhs (std::move (a)), rhs (std::move (b)), operation (op)
    {
    }

    ~BinaryOperatorBase() override
    {
        rhs.reset();
        lhs.reset();
    }

    ExpPtr lhs, rhs;
    const char* operation;
};

struct BinaryOperator : public BinaryOperatorBase
{
    BinaryOperator (const Root::CodeLocation& l, ExpPtr& a, ExpPtr& b, const char* op) noexcept;

    juce::var evaluate (const Root::Scope&) override;
    bool onlyReads() const noexcept override { return lhs->onlyReads() && rhs->onlyReads(); }

    /** Dispatches two evaluated operands by their kinds. */
    juce::var combine (const juce::var& a, const juce::var& b) const;

    virtual juce::var combineUndefined() const { return juce::var::undefined(); }
    virtual juce::var combineDoubles (double, double) const { return notAllowed ("Double"); }
    virtual juce::var combineIntegers (juce::int64, juce::int64) const = 0;
    virtual juce::var combineObjects (const juce::var& a, const juce::var&) const;
    virtual juce::var combineStrings (const juce::String&, const juce::String&) const { return notAllowed ("String"); }

    /** Reports "'op' is not allowed on the <type> type" and gives void. */
    juce::var notAllowed (const char* typeName) const;

    /** The right operand's value when it is an integer literal (read once), else null. */
    const juce::var* integerLiteral = nullptr;
    juce::int64 literalInteger = 0;
};

#define OV_SCRIPT_BINARY_OP(Name) \
    struct Name : public BinaryOperator \
    { \
        using BinaryOperator::BinaryOperator; \
        juce::var combineIntegers (juce::int64, juce::int64) const override; \
        juce::var combineDoubles (double, double) const override; \
        juce::var combineObjects (const juce::var&, const juce::var&) const override; \
        juce::var combineStrings (const juce::String&, const juce::String&) const override; \
        juce::var combineUndefined() const override; \
    };

OV_SCRIPT_BINARY_OP (AdditionOp)
OV_SCRIPT_BINARY_OP (SubtractionOp)
OV_SCRIPT_BINARY_OP (MultiplyOp)
OV_SCRIPT_BINARY_OP (DivideOp)
OV_SCRIPT_BINARY_OP (ModuloOp)
OV_SCRIPT_BINARY_OP (BitwiseOrOp)
OV_SCRIPT_BINARY_OP (BitwiseAndOp)
OV_SCRIPT_BINARY_OP (BitwiseXorOp)
OV_SCRIPT_BINARY_OP (LeftShiftOp)
OV_SCRIPT_BINARY_OP (RightShiftOp)
OV_SCRIPT_BINARY_OP (RightShiftUnsignedOp)
OV_SCRIPT_BINARY_OP (EqualsOp)
OV_SCRIPT_BINARY_OP (NotEqualsOp)
OV_SCRIPT_BINARY_OP (LessThanOp)
OV_SCRIPT_BINARY_OP (LessThanOrEqualOp)
OV_SCRIPT_BINARY_OP (GreaterThanOp)
OV_SCRIPT_BINARY_OP (GreaterThanOrEqualOp)

#undef OV_SCRIPT_BINARY_OP

struct LogicalAndOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var evaluate (const Root::Scope&) override;
};

struct LogicalOrOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var evaluate (const Root::Scope&) override;
};

struct TypeEqualsOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var evaluate (const Root::Scope&) override;
    static bool sameTypeAndValue (const juce::var& a, const juce::var& b);
};

struct TypeNotEqualsOp : public BinaryOperatorBase
{
    using BinaryOperatorBase::BinaryOperatorBase;
    juce::var evaluate (const Root::Scope&) override;
};

struct ConditionalOp : public Root::Expression
{
    using Expression::Expression;
    juce::var evaluate (const Root::Scope&) override;
    void assign (const Root::Scope&, const juce::var&) override;
    ExpPtr condition, trueBranch, falseBranch;
};

struct IsDefinedTest : public Root::Expression
{
    IsDefinedTest (const Root::CodeLocation& l, ExpPtr e) noexcept : Expression (l), test (std::move (e)) {}
    juce::var evaluate (const Root::Scope&) override;
    ExpPtr test;
};

//==============================================================================
struct UnqualifiedName final : public Root::Expression
{
    /** The name must outlive the node: an entry of the parse's name table (see
        ScriptTokeniser::keepName) or a static one. */
    UnqualifiedName (const Root::CodeLocation& l, const juce::Identifier& n, bool mayDefineIt) noexcept
        : Expression (l), name (n), mayDefine (mayDefineIt)
    {
    }

    UnqualifiedName (const Root::CodeLocation&, juce::Identifier&&, bool) = delete;

    juce::var evaluate (const Root::Scope& s) override
    {
        if (auto* v = findValue (s))
            return *v;

        return juce::var::undefined();
    }

    const juce::var* getValuePointer (const Root::Scope&) override;
    bool onlyReads() const noexcept override { return true; }
    void assign (const Root::Scope&, const juce::var&) override;
    juce::var* getStoragePointer (const Root::Scope& s) override { return findValue (s); }
    const void* getStorageKey() const noexcept override { return name.getCharPointer().getAddress(); }

    /** The stored value of the name in the nearest scope, or null. The index
        where the innermost scope object held it last time is tried first. */
    juce::var* findValue (const Root::Scope& s)
    {
        if (auto* v = ScriptValues::findCachedProperty (s.scope->getProperties(), name, cachedIndex))
            return v;

        return findInOuterScopes (s);
    }

    /** The stored value of the name in a scope around the innermost one, or null. */
    juce::var* findInOuterScopes (const Root::Scope&) const;

    const juce::Identifier& name;
    bool mayDefine;
    int cachedIndex = -1;
};

struct VarStatement : public Root::Statement
{
    VarStatement (const Root::CodeLocation& l, const juce::Identifier& n, ExpPtr init) noexcept
        : Statement (l), name (n), initialiser (std::move (init))
    {
    }

    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    juce::Identifier name;
    ExpPtr initialiser;
    int cachedIndex = -1;
};

struct GlobalVarStatement : public VarStatement
{
    using VarStatement::VarStatement;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
};

struct ConstVarStatement : public Root::Statement
{
    ConstVarStatement (const Root::CodeLocation& l, Root::JavascriptNamespace* ns, const juce::Identifier& n, ExpPtr init) noexcept
        : Statement (l), ownerNamespace (ns), name (n), initialiser (std::move (init))
    {
    }

    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    Root::JavascriptNamespace* ownerNamespace;
    juce::Identifier name;
    ExpPtr initialiser;
};

struct RegisterVarStatement : public Root::Statement
{
    RegisterVarStatement (const Root::CodeLocation& l, RegisterStorage* storage, const juce::Identifier& n, ExpPtr init) noexcept
        : Statement (l), registerStorage (storage), name (n), initialiser (std::move (init))
    {
    }

    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    RegisterStorage* registerStorage;
    juce::Identifier name;
    ExpPtr initialiser;
};

struct CallbackLocalStatement : public Root::Statement
{
    CallbackLocalStatement (const Root::CodeLocation& l, Root::Callback* cb, const juce::Identifier& n, ExpPtr init) noexcept
        : Statement (l), callback (cb), name (n), initialiser (std::move (init))
    {
    }

    Root::StatementResult execute (const Root::Scope&, juce::var*) override;
    Root::Callback* callback;
    juce::Identifier name;
    ExpPtr initialiser;
};

struct ConstReference : public Root::Expression
{
    ConstReference (const Root::CodeLocation& l, Root::JavascriptNamespace* ns, int i) noexcept
        : Expression (l), ownerNamespace (ns), index (i)
    {
    }

    juce::var evaluate (const Root::Scope&) override;
    void assign (const Root::Scope&, const juce::var&) override { location.reportError ("Can't assign to this expression!"); }

    Root::JavascriptNamespace* ownerNamespace;
    int index;
};

struct GlobalReference : public Root::Expression
{
    GlobalReference (const Root::CodeLocation& l, juce::DynamicObject* globals, const juce::Identifier& n) noexcept
        : Expression (l), globalObject (globals), name (n)
    {
    }

    juce::var evaluate (const Root::Scope&) override;
    void assign (const Root::Scope&, const juce::var&) override;

    juce::DynamicObject::Ptr globalObject;
    juce::Identifier name;
};

struct RegisterName : public Root::Expression
{
    RegisterName (const Root::CodeLocation& l, RegisterStorage* storage, int i, juce::var* slot, const juce::Identifier& n) noexcept
        : Expression (l), registerStorage (storage), registerIndex (i), data (slot), name (n)
    {
    }

    juce::var evaluate (const Root::Scope&) override { return *data; }
    const juce::var* getValuePointer (const Root::Scope&) override { return data; }
    void assign (const Root::Scope&, const juce::var& v) override { *data = v; }
    juce::var* getStoragePointer (const Root::Scope&) override { return data; }
    const void* getStorageKey() const noexcept override { return data; }

    RegisterStorage* registerStorage;
    int registerIndex;
    juce::var* data;
    juce::Identifier name;
};

struct CallbackParameterReference : public Root::Expression
{
    CallbackParameterReference (const Root::CodeLocation& l, juce::var* slot) noexcept : Expression (l), data (slot) {}
    juce::var evaluate (const Root::Scope&) override { return *data; }
    const juce::var* getValuePointer (const Root::Scope&) override { return data; }
    juce::var* data;
};

struct CallbackLocalReference : public Root::Expression
{
    CallbackLocalReference (const Root::CodeLocation& l, Root::Callback* cb, const juce::Identifier& n) noexcept
        : Expression (l), callback (cb), name (n)
    {
    }

    juce::var evaluate (const Root::Scope&) override { return callback->localValues[name]; }
    void assign (const Root::Scope&, const juce::var& v) override { callback->localValues.set (name, v); }
    juce::var* getStoragePointer (const Root::Scope&) override { return callback->localValues.getVarPointer (name); }
    const void* getStorageKey() const noexcept override { return name.getCharPointer().getAddress(); }

    Root::Callback* callback;
    juce::Identifier name;
};

/** Adds to a variable in place where "x = x + y", "x += y" or "x++" meets a
    64-bit integer or double x and a number y that is only read, or a text x
    (appended to without copying when nothing else holds it). Every other
    case takes the general path. */
struct InPlaceAddition
{
    /** Binds to the operation when it adds a plain read to the target's own storage. */
    void bind (Root::Expression& target, Root::Expression& operation) noexcept;

    /** True when the addition was done. */
    bool tryAdd (const Root::Scope&, Root::Expression& target);

    /** The text with the other value's text appended; the text's storage grows
        in powers of two when nothing else holds it. */
    static void appendText (juce::var& text, const juce::var& other);

    Root::Expression* addend = nullptr;
};

struct Assignment : public Root::Expression
{
    Assignment (const Root::CodeLocation& l, ExpPtr dest, ExpPtr source) noexcept
        : Expression (l), target (std::move (dest)), newValue (std::move (source))
    {
        inPlace.bind (*target, *newValue);
    }

    juce::var evaluate (const Root::Scope&) override;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;

    ExpPtr target, newValue;
    InPlaceAddition inPlace;
};

/** Compound and prefix assignment: the operation owns the target as its left operand. */
/** The buffer operators that change their left buffer by a number. */
enum class BufferScalarOp
{
    none,
    add,
    subtract,
    multiply
};

/** "buffer op number": the number (sanitised) applied to every sample; a text
    that can't be read within the budget throws its message. */
void applyToBuffer (BufferScalarOp op, juce::VariantBuffer& buffer, const juce::var& number);

struct SelfAssignment : public Root::Expression
{
    SelfAssignment (const Root::CodeLocation& l, Root::Expression* dest, ExpPtr source) noexcept
        : Expression (l), target (dest), newValue (std::move (source))
    {
        inPlace.bind (*target, *newValue);
        bindElementOperation();
    }

    void bindElementOperation() noexcept;

    juce::var evaluate (const Root::Scope&) override;
    Root::StatementResult execute (const Root::Scope&, juce::var*) override;

    /** An operator on a buffer held in an array element changes the buffer
        in place: the element keeps it, nothing is stored. False when the
        statement must run the plain way. */
    bool tryBufferInPlace (const Root::Scope&);

    Root::Expression* target;
    ExpPtr newValue;
    InPlaceAddition inPlace;

    /** The operation when the target is an array element (else null). */
    BinaryOperator* elementOperation = nullptr;
    BufferScalarOp elementScalarOp = BufferScalarOp::none;
};

struct PostAssignment : public SelfAssignment
{
    using SelfAssignment::SelfAssignment;
    juce::var evaluate (const Root::Scope&) override;

    /** The old value isn't needed: for a plain variable (whose reading has no
        effects) the same as a prefix assignment. */
    Root::StatementResult execute (const Root::Scope& s, juce::var* r) override
    {
        if (target->getStorageKey() != nullptr)
            return SelfAssignment::execute (s, r);

        evaluate (s);
        return Root::Normal;
    }
};

struct DotOperator : public Root::Expression
{
    DotOperator (const Root::CodeLocation& l, ExpPtr& p, const juce::Identifier& c) noexcept
        : Expression (l), parent (std::move (p)), child (c)
    {
    }

    juce::var evaluate (const Root::Scope&) override;
    void assign (const Root::Scope&, const juce::var&) override;

    /** The stored property when the parent only reads a stored object. */
    const juce::var* getValuePointer (const Root::Scope&) override;

    /** The stored property of the object (or the constant of an API object),
        or null; the index where the object held it last time is tried first. */
    const juce::var* findProperty (const juce::var& parentValue);

    ExpPtr parent;
    juce::Identifier child;
    int cachedIndex = -1;
};

struct ArraySubscript : public Root::Expression
{
    using Expression::Expression;
    juce::var evaluate (const Root::Scope&) override;
    void assign (const Root::Scope&, const juce::var&) override;

    /** The stored element when the array and the index are only read and the
        value is an array (void past its ends), else null. */
    const juce::var* getValuePointer (const Root::Scope&) override;

    /** Turns the key of an assignable object into its index, once per node. */
    void resolveCachedIndex (const Root::Scope&, AssignableObject& target);

    /** The stored array and the index when both are only read, or null. */
    juce::Array<juce::var>* findStoredArray (const Root::Scope&, int& index);

    /** Sets or appends the element, padding with undefined up to the index (capped). */
    void storeInArray (Root& root, juce::Array<juce::var>& array, int index, const juce::var& newValue) const;

    ExpPtr object, index;
    int cachedIndex = -1;
};

struct ObjectDeclaration : public Root::Expression
{
    using Expression::Expression;
    juce::var evaluate (const Root::Scope&) override;
    juce::Array<juce::Identifier> names;
    std::vector<ExpPtr> initialisers;
};

struct ArrayDeclaration : public Root::Expression
{
    using Expression::Expression;
    juce::var evaluate (const Root::Scope&) override;
    std::vector<ExpPtr> values;
};

//==============================================================================
/** A script function written with "function". */
struct OrvaJavascriptEngine::RootObject::FunctionObject : public juce::DynamicObject,
                                                         public DebugableObject,
                                                         public OrvaJavascriptEngine::CyclicReferenceCheckBase
{
    FunctionObject() = default;
    ~FunctionObject() override { masterReference.clear(); }

    juce::Identifier objectTypeId() const override { return "Function"; }
    juce::String displayName() const override { return signatureText; }
    juce::String dataTypeText() const override { return "function"; }
    juce::AttributedString descriptionText() const override { return ApiProviderBase::createDescriptionText (commentText, parameterNames); }

    /** A fresh function parsed again from the other's source text; its
        signature and comment texts start empty. */
    FunctionObject (const FunctionObject& other);

    /** Runs the body in a new scope whose object holds the parameters and "this"
        (a scope of an earlier call that this thread kept is used again). Throws
        a text when the engine that parsed the function is gone. */
    juce::var invoke (const Scope& s, const juce::var::NativeFunctionArgs& args) const;

    /** Sets the signature text "name(a, b)". */
    void setName (const juce::Identifier& newName);

    juce::DynamicObject::Ptr clone() override;
    void writeAsJSON (juce::OutputStream&, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    juce::String sourceText;
    juce::Array<juce::Identifier> parameterNames;
    SourceTexts::Ptr bodyTexts; // declared before the body, so it outlives it
    std::unique_ptr<BlockStatement> body;

    juce::String commentText;
    juce::String signatureText;

    /** The root whose names the body was resolved against; a clone parses against it too. */
    juce::WeakReference<RootObject> definingRoot;
};

/** A call that the parser could not bind: function values, methods of objects,
    texts and arrays, and inline functions held in values. */
struct FunctionCall : public Root::Expression
{
    using Expression::Expression;
    juce::var evaluate (const Root::Scope&) override;
    juce::var invoke (const Root::Scope&, const juce::var& function, const juce::var& thisObject) const;

    /** Calls an inline function held in a value with the arguments in fixed slots. */
    juce::var callInline (const Root::Scope&, Root::InlineFunction::Object& f) const;

    /** The stored function value that a method call of the name on the target
        means: an object's own or inherited property, else a built-in method
        (see Root::findBuiltInMethod); null when none. Valid until script code runs. */
    const juce::var* findFunction (const Root::Scope&, const juce::var& target, const juce::Identifier& name);

    DotOperator* dot() const noexcept { return dotObject; }

    using PlainNativeFunction = juce::var (*) (const juce::var::NativeFunctionArgs&);

    /** The plain function of the built-in method that a text or array target
        calls, when it may be called with the target in place; null otherwise. */
    PlainNativeFunction findInPlaceBuiltIn (const Root::Scope&, const juce::var& target);

    /** On the audio thread: false, with the refusal reported, when the native
        method called under the name may not run there (an object's declared
        rule, or a plain function's; a native without either is refused). */
    bool admitsNative (const juce::var& thisObject, const juce::var& method, const juce::Identifier& name) const;
    bool admitsPlainNative (PlainNativeFunction function, const juce::Identifier& name) const;

    /** A refused call: its arguments run, the result is void. */
    juce::var refuse (const Root::Scope&) const;

    /** Calls a native function with the evaluated arguments. */
    juce::var invokeNative (const Root::Scope&, const juce::var::NativeFunction& function, const juce::var& thisObject) const;
    juce::var invokeNative (const Root::Scope&, PlainNativeFunction function, const juce::var& thisObject) const;

    template <typename Function>
    juce::var callNative (const Root::Scope&, const Function& function, const juce::var& thisObject) const;

    /** Argument slots of calls of function values and of native methods. */
    static constexpr int maxArguments = 16;

    /** Evaluates every argument expression into values; too many is a located error. */
    void evaluateArguments (const Root::Scope&, ScriptArgumentValues<maxArguments>& values) const;

    /** Argument slots of calls of inline functions held in values. */
    static constexpr int maxInlineArguments = 5;

    /** Calls the method of an API object by its slot with the first
        numToPass argument values; every argument expression is evaluated. */
    juce::var callApiMethod (const Root::Scope&, ApiClass& apiClass, int slot, int numToPass) const;

    /** Looks the dot's member up in the object's tables (reporting a missing
        name or a different argument count). */
    void resolveApiMethod (ConstScriptingObject& o, const juce::Identifier& name);

    ExpPtr object;
    std::vector<ExpPtr> arguments;

    /** The called expression as a dot operator (a method call), set at the first run. */
    DotOperator* dotObject = nullptr;

    /** Where the built-in methods called here stood last time. */
    Root::BuiltInPlaces builtInPlaces;

    /** The plain built-in called last with its receiver in place (see ScriptBuiltIns::runsNoScriptCode). */
    PlainNativeFunction lastInPlaceBuiltIn = nullptr;

    /** The plain native last found to run on any thread here. */
    mutable PlainNativeFunction admittedNative = nullptr;

    /** The plain native called last here, and whether it is a built-in. */
    mutable PlainNativeFunction textsChargedBy = nullptr;
    mutable bool builtInCalled = false;

    /** Set at the first run: no argument runs code or changes a stored value. */
    bool argumentsOnlyRead = false;

    // a method call on an API object held in a constant is bound at its first run
    bool resolved = false;
    bool constantCall = false;
    bool parentIsConstant = false;
    juce::ReferenceCountedObjectPtr<ConstScriptingObject> apiObject;
    int expectedArgumentCount = -1;
    int functionIndex = -1;
};

/** A constant of an API class, read when the script was parsed. */
struct ApiConstant : public LiteralValue
{
    using LiteralValue::LiteralValue;
};

/** A method of an API class that the parser bound to its slot. The calls of
    up to three arguments whose method was found are made by BoundApiCall. */
struct ApiCall : public Root::Expression
{
    ApiCall (const Root::CodeLocation& l, ApiClass* c, int slot, int numArgs) noexcept
        : Expression (l), apiClass (c), functionIndex (slot), expectedNumArguments (numArgs)
    {
    }

    /** The node for the call: a bound one where the class has a wrapper in that
        slot and the method may run on any thread; otherwise one that calls
        through the table, which checks the thread rule. */
    static std::unique_ptr<ApiCall> create (const Root::CodeLocation& l, ApiClass* c, int slot, int numArgs);

    juce::var evaluate (const Root::Scope&) override;

    /** A call as a statement: no stored value to look for first. */
    Root::StatementResult execute (const Root::Scope& s, juce::var*) override
    {
        dropResult (s, evaluate (s));
        return Root::Normal;
    }

    static void dropResult (const Root::Scope& s, juce::var&& result) noexcept
    {
        if (result.isObject())
            s.root->letGoObject (result, nullptr);
    }

    /** Runs the wrapper; a text it throws becomes an error at the call. */
    template <typename Call>
    juce::var callWrapper (Call&& call) const
    {
        try
        {
            return call();
        }
        catch (const juce::String& message)
        {
            location.throwError (message);
        }
    }

    ApiClass::Ptr apiClass;
    int functionIndex;
    int expectedNumArguments;
    ExpPtr argumentExpressions[ApiClass::maxArguments];
};

/** A call of up to three arguments whose wrapper was found once: called
    without the table lookup, its arguments evaluated left to right, the last
    one made where the wrapper takes it. */
template <int NumArgs>
struct BoundApiCall final : public ApiCall
{
    using Wrapper = std::conditional_t<NumArgs == 0, ApiClass::Wrapper0,
                    std::conditional_t<NumArgs == 1, ApiClass::Wrapper1,
                    std::conditional_t<NumArgs == 2, ApiClass::Wrapper2, ApiClass::Wrapper3>>>;

    BoundApiCall (const Root::CodeLocation& l, ApiClass* c, int slot, Wrapper w) noexcept
        : ApiCall (l, c, slot, NumArgs), wrapper (w)
    {
    }

    juce::var evaluate (const Root::Scope& s) override
    {
        auto* self = apiClass.get();

        if constexpr (NumArgs == 0)
        {
            return callWrapper ([&] { return wrapper (self); });
        }
        else if constexpr (NumArgs == 1)
        {
            return callWithLast (s, self);
        }
        else if constexpr (NumArgs == 2)
        {
            auto a = argumentExpressions[0]->evaluate (s);
            ScriptValues::chargeArgument (a, location);
            return callWithLast (s, self, std::move (a));
        }
        else
        {
            auto a = argumentExpressions[0]->evaluate (s);
            ScriptValues::chargeArgument (a, location);
            auto b = argumentExpressions[1]->evaluate (s);
            ScriptValues::chargeArgument (b, location);
            return callWithLast (s, self, std::move (a), std::move (b));
        }
    }

    /** Calls the wrapper with the arguments before the last, evaluated
        already, and the last one, evaluated in place. Only what the wrapper
        throws becomes an error at the call: what the last argument throws
        while being evaluated goes on unchanged. */
    template <typename... Before>
    juce::var callWithLast (const Root::Scope& s, ApiClass* self, Before&&... before)
    {
        bool evaluated = false;

        auto last = [&]
        {
            auto v = argumentExpressions[NumArgs - 1]->evaluate (s);
            evaluated = true;
            ScriptValues::chargeArgument (v, location);
            return v;
        };

        try
        {
            return wrapper (self, std::forward<Before> (before)..., last());
        }
        catch (const juce::String& message)
        {
            if (! evaluated)
                throw;

            location.throwError (message);
        }
    }

    Root::StatementResult execute (const Root::Scope& s, juce::var*) override
    {
        dropResult (s, evaluate (s));
        return Root::Normal;
    }

    const Wrapper wrapper;
};

} // namespace orva

#include "engine/scripting/interpreter/ScriptFunctions.h"

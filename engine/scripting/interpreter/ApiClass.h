#pragma once

#include "engine/core/debug/DebugableObject.h"

#include <atomic>
#include <cstdint>

namespace orva
{

class EngineThreads;

/** A native class that scripts call by method slot: its methods sit in six
    tables, one per argument count from 0 to 5, each with 48 slots, and its
    constants in a table whose size is fixed at construction.

    A derived class constructs the base with its number of constants and
    registers every constant and method in its own constructor; afterwards the
    tables are only read, from any thread and without a lock. The parser binds
    "Class.method(...)" to (slot, argument count) once, so no name lookup
    happens when a callback calls the method.

    A wrapper reports a failure by throwing a juce::String; the call node turns
    it into a script error at the call.

    Every method declares where it may run (ThreadRule). A method that
    allocates, waits on a lock another thread may hold, or touches a file is
    notOnAudioThread: called on the engine's audio thread, the dispatcher
    (invokeFunction and the bound call nodes) refuses it before the wrapper
    runs, reports "Object.method can't be called on the audio thread" and
    gives void. A method registered without a rule is refused there too.
*/
class ApiClass : public juce::ReferenceCountedObject,
                 public DebugableObjectBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ApiClass>;

    static constexpr int numSlots = 48;
    static constexpr int maxArguments = 5;
    static constexpr int numInlineConstants = 8;

    using Wrapper0 = juce::var (*) (ApiClass*);
    using Wrapper1 = juce::var (*) (ApiClass*, juce::var);
    using Wrapper2 = juce::var (*) (ApiClass*, juce::var, juce::var);
    using Wrapper3 = juce::var (*) (ApiClass*, juce::var, juce::var, juce::var);
    using Wrapper4 = juce::var (*) (ApiClass*, juce::var, juce::var, juce::var, juce::var);
    using Wrapper5 = juce::var (*) (ApiClass*, juce::var, juce::var, juce::var, juce::var, juce::var);

    /** Where a method may run. */
    enum ThreadRule : std::uint8_t
    {
        undeclaredRule = 0,  ///< registered without a rule: refused on the audio thread
        anyThread,           ///< allocates nothing, waits on no lock, opens no file
        notOnAudioThread     ///< refused on the audio thread
    };

    struct ConstantEntry
    {
        juce::Identifier name;
        juce::var value;
    };

    /** Up to 8 constants live inside the object; more go to a table of exactly that size. */
    explicit ApiClass (int numConstants);
    ~ApiClass() override;

    /** No class of this system answers true. */
    virtual bool isInternalObject() const noexcept { return false; }

    juce::String displayName() const override { return objectTypeId().toString(); }
    juce::Identifier instanceId() const override { return objectTypeId(); }

    /** Every method name, sorted by text. */
    void collectFunctionNames (juce::Array<juce::Identifier>& names) const override;

    /** The registered constant names in index order. */
    void collectConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** A copy of the constant's value; void outside 0 .. numConstants - 1. */
    juce::var constantValue (int index) const override;

    //==============================================================================
    /** Registers in the first free slot of the table for that argument count;
        a 49th method of one count (or a null one) is dropped. Constructors of
        derived classes only. */
    void registerMethod0 (const juce::Identifier& name, Wrapper0 f);
    void registerMethod1 (const juce::Identifier& name, Wrapper1 f);
    void registerMethod2 (const juce::Identifier& name, Wrapper2 f);
    void registerMethod3 (const juce::Identifier& name, Wrapper3 f);
    void registerMethod4 (const juce::Identifier& name, Wrapper4 f);
    void registerMethod5 (const juce::Identifier& name, Wrapper5 f);

    /** The same with the method's thread rule. */
    void registerMethod0 (const juce::Identifier& name, ThreadRule rule, Wrapper0 f);
    void registerMethod1 (const juce::Identifier& name, ThreadRule rule, Wrapper1 f);
    void registerMethod2 (const juce::Identifier& name, ThreadRule rule, Wrapper2 f);
    void registerMethod3 (const juce::Identifier& name, ThreadRule rule, Wrapper3 f);
    void registerMethod4 (const juce::Identifier& name, ThreadRule rule, Wrapper4 f);
    void registerMethod5 (const juce::Identifier& name, ThreadRule rule, Wrapper5 f);

    /** The rule of the method in that slot and count; undeclaredRule for an empty slot. */
    ThreadRule threadRuleAt (int slot, int numArguments) const noexcept;

    /** The name in that slot and count; null for an empty slot. */
    juce::Identifier functionNameAt (int slot, int numArguments) const noexcept;

    /** The engine whose audio thread the rules are also checked against
        when the object is called outside a script's run. Set once, in the
        constructor. */
    void setThreadsForRules (const EngineThreads* threads) noexcept { ruleThreads = threads; }

    /** True inside a run of a script engine on its audio thread (whatever
        engine made the object), or on the audio thread of the engine set
        with setThreadsForRules(). */
    bool isCallerOnAudioThread() const noexcept;

    /** False when the method of that slot and count may not run on the
        calling thread: then the refusal is reported as a non-fatal script
        error (ScriptingObject::reportScriptError), its text formed only
        when a report observer is set. */
    bool admitsCall (int slot, int numArguments) const noexcept;

    /** Takes the first free entry; beyond the declared count the constant is dropped. */
    void registerConstant (const juce::Identifier& name, const juce::var& value);

    /** Scans slot by slot, and within a slot the counts 0 to 5; (-1, -1) when
        no table holds the name. */
    void findFunctionSlot (const juce::Identifier& name, int& slot, int& numArguments) const noexcept;

    /** Calls the method of that slot and count with copies of the first count
        arguments; void for a slot or count out of range or an empty slot.
        Texts thrown by the method pass through. */
    juce::var invokeFunction (int slot, const juce::var* arguments, int count) const;

    /** The same with the arguments moved into the call: they are left void. */
    juce::var invokeFunctionTaking (int slot, juce::var* arguments, int count) const;

    /** The wrapper of the slot in the table of that count; null outside the
        table or for an empty slot. The tables don't change after construction,
        so a call node may keep it. */
    Wrapper0 wrapper0At (int slot) const noexcept { return juce::isPositiveAndBelow (slot, numSlots) ? wrappers0[slot] : nullptr; }
    Wrapper1 wrapper1At (int slot) const noexcept { return juce::isPositiveAndBelow (slot, numSlots) ? wrappers1[slot] : nullptr; }
    Wrapper2 wrapper2At (int slot) const noexcept { return juce::isPositiveAndBelow (slot, numSlots) ? wrappers2[slot] : nullptr; }
    Wrapper3 wrapper3At (int slot) const noexcept { return juce::isPositiveAndBelow (slot, numSlots) ? wrappers3[slot] : nullptr; }

    /** The constant's index, or -1. */
    int indexOfConstant (const juce::Identifier& name) const noexcept;

    /** The stored value of the constant of that name, or null; it stays while the object lives. */
    const juce::var* findConstantValue (const juce::Identifier& name) const noexcept;

    int getNumConstants() const noexcept { return numConstants; }

    //==============================================================================
    // The same tables under the names the namespace objects are written with.

    void addFunction (const juce::Identifier& name, Wrapper0 f) { registerMethod0 (name, f); }
    void addFunction (const juce::Identifier& name, ThreadRule rule, Wrapper0 f) { registerMethod0 (name, rule, f); }
    void addFunction1 (const juce::Identifier& name, Wrapper1 f) { registerMethod1 (name, f); }
    void addFunction1 (const juce::Identifier& name, ThreadRule rule, Wrapper1 f) { registerMethod1 (name, rule, f); }
    void addFunction2 (const juce::Identifier& name, Wrapper2 f) { registerMethod2 (name, f); }
    void addFunction2 (const juce::Identifier& name, ThreadRule rule, Wrapper2 f) { registerMethod2 (name, rule, f); }
    void addFunction3 (const juce::Identifier& name, Wrapper3 f) { registerMethod3 (name, f); }
    void addFunction3 (const juce::Identifier& name, ThreadRule rule, Wrapper3 f) { registerMethod3 (name, rule, f); }
    void addFunction4 (const juce::Identifier& name, Wrapper4 f) { registerMethod4 (name, f); }
    void addFunction4 (const juce::Identifier& name, ThreadRule rule, Wrapper4 f) { registerMethod4 (name, rule, f); }
    void addFunction5 (const juce::Identifier& name, Wrapper5 f) { registerMethod5 (name, f); }
    void addFunction5 (const juce::Identifier& name, ThreadRule rule, Wrapper5 f) { registerMethod5 (name, rule, f); }

    void addConstant (const juce::String& name, const juce::var& value) { registerConstant (name, value); }

    /** The name of the constant at the index; empty at or beyond the number of constants. */
    juce::Identifier getConstantName (int index) const noexcept;

    /** The constant's value; void outside the table. */
    juce::var getConstantValue (int index) const { return constantValue (index); }
    juce::var constantValueAt (int index) const { return constantValue (index); }

    /** The index of the first constant with that name, or -1. */
    int findConstant (const juce::Identifier& name) const noexcept { return indexOfConstant (name); }

    /** (slot, argument count) of the name, searched slot by slot; (-1, -1) when none. */
    void getIndexAndNumArgsForFunction (const juce::Identifier& name, int& slot, int& numArguments) const noexcept
    {
        findFunctionSlot (name, slot, numArguments);
    }

    /** Calls the wrapper of that slot and count; undefined for a count outside 0 to 5. */
    juce::var callWrapper (int slot, const juce::var* arguments, int count) const;

    /** Every method name, sorted by text. */
    void collectMethodNames (juce::Array<juce::Identifier>& names) const { collectFunctionNames (names); }

    juce::Identifier getObjectName() const { return objectTypeId(); }

    /** The class's one flag; false unless the class says otherwise (see isInternalObject()). */
    bool queryFlag() const noexcept { return isInternalObject(); }

    /** Taken by the scripts' "readLock" and "writeLock" statements on a
        constant that holds this object; never by the tables. */
    juce::ReadWriteLock apiLock;

private:
    template <typename WrapperType>
    void addToTable (WrapperType (&wrappers)[numSlots], int numArguments, const juce::Identifier& name,
                     ThreadRule rule, WrapperType f);

    void reportRefusal (int slot, int numArguments) const noexcept;

public:
    /** Reports "Object.method can't be called on the audio thread" as a
        non-fatal script error ("method can't ..." without an object name);
        the text is formed only for an observer. */
    static void reportAudioThreadRefusal (const juce::Identifier& object, const juce::Identifier& method) noexcept;

private:

    /** The name of each registered method, in the order of registration. A
        list of these, not a name per slot: many objects of one class (tables,
        slider packs) are made and freed at once, each with a few methods. */
    struct MethodName
    {
        juce::Identifier name;
        int slot = 0;
        int numArguments = 0;
    };

    juce::Array<MethodName> methodNames;
    ThreadRule threadRules[maxArguments + 1][numSlots] = {};
    const EngineThreads* ruleThreads = nullptr;

    Wrapper0 wrappers0[numSlots] = {};
    Wrapper1 wrappers1[numSlots] = {};
    Wrapper2 wrappers2[numSlots] = {};
    Wrapper3 wrappers3[numSlots] = {};
    Wrapper4 wrappers4[numSlots] = {};
    Wrapper5 wrappers5[numSlots] = {};

    ConstantEntry inlineConstants[numInlineConstants];
    const int numConstants;
    ConstantEntry* constants = nullptr;
    juce::Array<ConstantEntry> overflowConstants;

    JUCE_DECLARE_NON_COPYABLE (ApiClass)
};

//==============================================================================
/** The thread rules of an object whose script methods are named native
    functions (a dynamic object's properties) rather than slots of a table.
    Each method declares its rule by name as it is set; the dispatcher asks
    admitsMethodCall() before it calls a native method of such an object and
    refuses it on the audio thread as ApiClass refuses a table's method. A
    name never declared counts as undeclaredRule.

    Rules are only added (at most maxMethods), by the thread that sets the
    methods; any thread reads them without a lock.
*/
class NamedMethodRules
{
public:
    static constexpr int maxMethods = 64;

    virtual ~NamedMethodRules() = default;

    /** The rule declared for the method; undeclaredRule for a name never declared. */
    ApiClass::ThreadRule threadRuleOf (const juce::Identifier& method) const noexcept;

    /** False when the method may not run on the calling thread: then the
        refusal "Object.method can't be called on the audio thread" is
        reported (formed only when a report observer is set). */
    bool admitsMethodCall (const juce::Identifier& method) const noexcept;

protected:
    /** objectName is the name the refusal gives. */
    explicit NamedMethodRules (const juce::Identifier& objectName) noexcept : ruleObjectName (objectName) {}

    /** Declares (or changes) the rule of a method. A declaration beyond
        maxMethods is dropped, and the method then counts as undeclared. */
    void declareThreadRule (const juce::Identifier& method, ApiClass::ThreadRule rule) noexcept;

    /** The engine whose audio thread the rules are checked against; none
        checks nothing. An object shared by engines may change it while
        other threads call its methods. */
    void setThreadsForMethodRules (const EngineThreads* threads) noexcept { ruleThreads.store (threads, std::memory_order_release); }

private:
    struct Entry
    {
        juce::Identifier name;
        std::atomic<ApiClass::ThreadRule> rule { ApiClass::undeclaredRule };
    };

    const juce::Identifier ruleObjectName;
    std::atomic<const EngineThreads*> ruleThreads { nullptr };
    Entry entries[maxMethods];
    std::atomic<int> numEntries { 0 };

    JUCE_DECLARE_NON_COPYABLE (NamedMethodRules)
};

//==============================================================================
/** The thread rules of native functions that are plain functions: the
    methods of the built-in classes, the root's natives, the buffer factory's
    methods. Each is declared once, with the function, under the name of the
    object its refusal names (empty for a root native, whose refusal names the
    method alone). The dispatcher refuses a plain function never declared on
    the audio thread, as it refuses any undeclared method.

    Declarations are only added (at most maxFunctions); any thread reads them
    without a lock.
*/
class NativeFunctionRules
{
public:
    using Function = juce::var (*) (const juce::var::NativeFunctionArgs&);

    static constexpr int maxFunctions = 128;

    /** Declares (or changes) the rule of a function; beyond maxFunctions the
        declaration is dropped and the function stays undeclared. */
    static void declare (Function function, ApiClass::ThreadRule rule, const char* objectName) noexcept;

    /** The rule declared for the function; undeclaredRule for one never declared. */
    static ApiClass::ThreadRule ruleOf (Function function) noexcept;

    /** The object name it was declared with, or null for a function never declared. */
    static const char* objectNameOf (Function function) noexcept;

    /** Reports the refusal of the function called as `method` on the audio
        thread ("Object.method can't be called on the audio thread"; the text
        is formed only for a report observer). */
    static void reportRefusal (Function function, const juce::Identifier& method) noexcept;
};

} // namespace orva

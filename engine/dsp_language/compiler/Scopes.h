#pragma once

#include "engine/dsp_language/compiler/BaseCompiler.h"
#include "engine/dsp_language/compiler/DebugHandlers.h"
#include "engine/dsp_language/compiler/GuardedMemory.h"
#include "engine/dsp_language/frontend/FunctionClass.h"
#include "engine/dsp_language/frontend/InitialiserList.h"

#include <asmjit/core.h>

#include <cstddef>
#include <memory>

// Sanitizers cannot see into generated code: in their builds class data ends
// against an inaccessible page by default. Every build can turn it on
// (GlobalScope::setUseGuardPages).
#ifndef OV_TAMO_GUARD_PAGES
 #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  #define OV_TAMO_GUARD_PAGES 1
 #elif defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
   #define OV_TAMO_GUARD_PAGES 1
  #endif
 #endif
#endif

#ifndef OV_TAMO_GUARD_PAGES
 #define OV_TAMO_GUARD_PAGES 0
#endif

namespace tamo
{
namespace jit
{

class ClassScope;
class GlobalScope;
class RootClassData;

//==============================================================================
/** A node of the scope tree: the global scope, class scopes, function scopes
    and anonymous block scopes. Each registers with its parent and leaves it
    again when it is destroyed. Built and used by the compiling thread.
*/
class BaseScope
{
public:
    enum ScopeType
    {
        Global = 0,
        Class,
        Function,
        Anonymous
    };

    /** The kind follows from the depth: 0 without parent, then 1, 2, and 3 below. */
    BaseScope (const QualifiedId& id, BaseScope* parent);
    virtual ~BaseScope();

    BaseScope* getParent() const { return parent.get(); }
    ScopeType getScopeType() const noexcept { return scopeType; }
    const QualifiedId& getScopeSymbol() const noexcept { return scopeId; }

    /** The outermost scope below the global scope, as a class scope (or null). */
    ClassScope* getRootClassScope() const;
    RootClassData* getRootData() const;
    GlobalScope* getGlobalScope() const;

    /** The namespace handler the root class scope was given; null without one. */
    NamespaceHandler* getNamespaceHandler() const;

    bool isKnownSymbol (const QualifiedId& id) const;

    /** The scope that declares the symbol of that id, or null. */
    BaseScope* getScopeForSymbol (const QualifiedId& id) const;

    int getNumChildScopes() const { return childScopes.size(); }
    BaseScope* getChildScope (int index) const { return childScopes[index].get(); }

protected:
    /** Weak references to the scope read empty from now on. */
    void clearScopeReferences() { masterReference.clear(); }

    QualifiedId scopeId;
    juce::WeakReference<BaseScope> parent;
    ScopeType scopeType;
    juce::Array<juce::WeakReference<BaseScope>> childScopes;

private:
    static BaseScope* findScopeForId (const BaseScope* scope, const QualifiedId& id);

    JUCE_DECLARE_WEAK_REFERENCEABLE (BaseScope)
    JUCE_DECLARE_NON_COPYABLE (BaseScope)
};

/** The scope of a block or function body in which registers are allocated. */
class RegisterScope : public BaseScope
{
public:
    /** The id itself when it lies directly under the parent's id; otherwise
        the parent's id with the id's last component. */
    RegisterScope (BaseScope* parentScope, const QualifiedId& id);

    juce::Array<Symbol> localSymbols;
};

/** The scope of one function body. */
class FunctionScope : public RegisterScope
{
public:
    FunctionScope (BaseScope* parentScope, const QualifiedId& id);

    FunctionDesc data;
    juce::Array<juce::Identifier> parameters;
};

//==============================================================================
/** The static data of a top-level class: one 16-byte aligned, zero-filled block
    that holds every class-level variable at an offset aligned to its type, and
    the table of those variables.

    Sizes are reserved exactly as they are placed later, so every entry lands
    inside the block; class data beyond maxDataSize is refused and never
    allocated. Built on the compiling thread; compiled code then reads and
    writes the block without locks.
*/
class RootClassData : public FunctionClass
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<RootClassData>;

    static constexpr uint64_t maxDataSize = (uint64_t) 64 << 20;

    struct TableEntry
    {
        Symbol s;
        void* data = nullptr;
        juce::WeakReference<BaseScope> scope;
    };

    RootClassData();
    ~RootClassData() override;

    /** Aligns the reserved size to the type and adds its size; fails (and
        reserves nothing) when the class data would exceed maxDataSize. */
    juce::Result reserveSize (const TypeDesc& type);

    /** Allocates the block, zero-filled: the reserved size rounded up to 16,
        16-byte aligned. Fails when the block exists already. Guarded, the
        block is the reserved size rounded up to the largest alignment of its
        entries only and ends against a page without access, so code that
        runs past the last variable faults. */
    juce::Result allocateData (bool guarded = guardPagesByDefault);

    /** Whether class data is guarded unless the global scope says otherwise. */
    static constexpr bool guardPagesByDefault = OV_TAMO_GUARD_PAGES != 0;

    bool isGuarded() const noexcept { return memory.isGuarded(); }

    /** The size of the allocated block (0 before allocateData). */
    size_t getAllocatedSize() const noexcept { return allocatedSize; }

    /** Places a variable: "<symbol> already exists" for a second id, "No data
        size specified" for a type without size, and a refusal when the block
        lacks room. Nothing changes on failure. */
    juce::Result addSymbol (BaseScope* declaringScope, const Symbol& s);

    bool contains (const QualifiedId& id) const;

    /** The variable's address, or a struct member's (any depth); null when none. */
    void* getDataPointer (const QualifiedId& id) const;

    /** Writes the first value of the list into the variable: "type mismatch",
        "not found". */
    juce::Result initData (BaseScope* scope, const Symbol& s, InitialiserList::Ptr list);

    juce::Result initSubClassMembers (ComplexType::Ptr type, const juce::Identifier& memberName, InitialiserList::Ptr list);

    /** "Dumping root data table" and one line (or data dump) per entry. */
    juce::String dumpTable() const;

    uint32_t getReservedSize() const noexcept { return dataSize; }
    uint32_t getUsedSize() const noexcept { return writePosition; }
    void* getDataBlock() const noexcept { return data; }
    int getNumEntries() const noexcept { return symbols.size(); }
    const TableEntry& getEntry (int index) const { return symbols.getReference (index); }

private:
    void* data = nullptr;
    size_t allocatedSize = 0;
    GuardedMemory memory;
    juce::Array<TableEntry> symbols;
    uint32_t writePosition = 0;
    uint32_t dataSize = 0;
    uint32_t largestAlignment = 1;
};

//==============================================================================
/** What compiled code reports instead of faulting or throwing: the first
    error since the record was cleared (its kind, line and value) and how
    many there were; and the loop budget of a call.

    Every loop iteration counts the remaining budget down; when none is left
    the loops exit and the loop's line is recorded. The outermost compiled
    call (depth 0 on entry) starts with the whole budget, so every call from
    native code gets a fresh one.

    Generated code writes the fields with plain stores, on the thread that
    runs it; the caller reads them there after the call. The layout is what
    the code addresses: eight 32-bit words. */
struct RuntimeErrorRecord
{
    enum Kind : int32_t
    {
        NoError = 0,
        OutOfBounds = 1,
        LoopBudget = 2
    };

    /** The iterations a call may run in all its loops unless set otherwise. */
    static constexpr int32_t defaultLoopBudget = 100000000;

    /** The byte offsets generated code uses. */
    enum Offsets : int32_t
    {
        kindOffset = 0,
        lineOffset = 4,
        valueOffset = 8,
        countOffset = 12,
        remainingOffset = 16,
        depthOffset = 20,
        budgetOffset = 24
    };

    RuntimeErrorRecord() noexcept { clear(); }

    /** Forgets the error; the budget stays. */
    void clear() noexcept
    {
        kind = NoError;
        line = 0;
        value = 0;
        count = 0;
        depth = 0;
        remaining = budget;
    }

    /** The iterations of every later call (0 to the largest int; negative counts as 0). */
    void setLoopBudget (int iterations) noexcept
    {
        budget = iterations < 0 ? 0 : iterations;
        remaining = budget;
    }

    int getLoopBudget() const noexcept { return budget; }

    bool hasError() const noexcept { return kind != NoError; }

    /** "Line " + line + ": Out of bounds buffer access: " + index, or
        "Line " + line + ": Loop budget exceeded: " + budget; empty without error. */
    juce::String toString() const;

    volatile int32_t kind;
    volatile int32_t line;
    volatile int32_t value;
    volatile int32_t count;
    volatile int32_t remaining = defaultLoopBudget;
    volatile int32_t depth = 0;
    volatile int32_t budget = defaultLoopBudget;
    int32_t reserved = 0;
};

static_assert (sizeof (RuntimeErrorRecord) == 32, "generated code writes the words at the offsets above");
static_assert (offsetof (RuntimeErrorRecord, budget) == RuntimeErrorRecord::budgetOffset, "the layout generated code uses");

//==============================================================================
/** A function class whose functions are native member functions of the
    object; deregisters from its global scope when destroyed. */
class JitCallableObject : public FunctionClass
{
public:
    explicit JitCallableObject (const QualifiedId& id) : FunctionClass (id) {}
    ~JitCallableObject() override;

    virtual void registerFunctions() = 0;

    void setGlobalScope (GlobalScope* s);

    /** The scope the object is registered with; null before that or once it is gone. */
    GlobalScope* getGlobalScope() const noexcept;

private:
    juce::WeakReference<BaseScope> globalScope;
};

//==============================================================================
/** The scope of a class: the top-level class of a compilation (which holds the
    root data and the runtime of the class's machine code, and becomes its
    global scope's current class) or a struct. The machine code goes with the
    scope. */
class ClassScope : public BaseScope
{
public:
    ClassScope (BaseScope* parent, const QualifiedId& className, ComplexType::Ptr classType = nullptr);
    ~ClassScope() override;

    /** The root data this scope holds itself: a top-level class's, else null. */
    RootClassData::Ptr getOwnRootData() const { return rootData; }

    /** The host runtime of a top-level class; null for a struct's scope. */
    asmjit::JitRuntime* getRuntime() const noexcept { return runtime.get(); }

    /** Where the class's code records its run-time errors (top-level class). */
    RuntimeErrorRecord& getRuntimeErrors() noexcept { return runtimeErrors; }
    ComplexType::Ptr getClassType() const { return classType; }

    void setNamespaceHandler (NamespaceHandler* h) noexcept { handler = h; }
    NamespaceHandler* getHandler() const noexcept { return handler; }

    /** Sets the colour and letter of an editor entry kind: a type id below 255
        or one of 9000 to 9004; any other kind leaves both. */
    static void getColourAndLetterForType (int type, juce::Colour& colour, char& letter);

    /** Fills the list (cleared first) with the language's fixed editor entries:
        basic types, templates, the loop template, Console when the scope's
        parent is the global scope, and the Buffer entry. */
    static void createEditorDocumentation (BaseScope* scope, juce::Array<orva::DebugInformationBase::Ptr>& list);

    /** The editor entry of the buffer API. */
    class BufferDummy : public orva::DebugableObjectBase
    {
    public:
        BufferDummy();

        juce::Identifier objectTypeId() const override { return objectName; }
        juce::String displayName() const override { return objectName.toString(); }
        juce::String categoryText() const override { return category; }
        int typeNumber() const override { return 9001; }
        void collectFunctionNames (juce::Array<juce::Identifier>& names) const override { names.addArray (memberNames); }
        orva::DebugInformationBase* memberInfo (const juce::Identifier& id) override;

        juce::Identifier objectName;
        juce::Array<juce::Identifier> memberNames;
        juce::String category;
    };

private:
    std::unique_ptr<asmjit::JitRuntime> runtime;
    RuntimeErrorRecord runtimeErrors;
    RootClassData::Ptr rootData;
    ComplexType::Ptr classType;
    NamespaceHandler* handler = nullptr;
};

//==============================================================================
/** The long-lived environment that compiled code runs against: the function
    classes, the enabled optimisations, the breakpoint and buffer handlers,
    the debug handlers and the root of the scope tree. Must outlive every
    compilation made over it. Used by one thread at a time.
*/
class GlobalScope : public FunctionClass,
                    public BaseScope
{
public:
    struct ObjectDeleteListener
    {
        virtual ~ObjectDeleteListener() = default;
        virtual void objectWasDeleted (const QualifiedId& id) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ObjectDeleteListener)
    };

    GlobalScope();
    ~GlobalScope() override;

    /** Appends the id unless it is enabled already. */
    void addOptimization (const juce::Identifier& passId);
    const juce::Array<juce::Identifier>& getOptimizationPassList() const noexcept { return optimizationPasses; }

    void addDebugHandler (DebugHandler* h);
    void removeDebugHandler (DebugHandler* h);

    /** To every registered debug handler that still exists, in order. */
    void logMessage (const juce::String& text);

    /** Takes a reference and tells the object its scope. */
    void addObjectClass (JitCallableObject* object);
    void addFunctionClass (FunctionClass::Ptr c) { addInnerClass (c); }

    /** The object class of that id, or null. */
    FunctionClass* getObjectClass (const QualifiedId& id) const;

    /** The first object or inner class of that id (same path length). */
    FunctionClass* getGlobalFunctionClass (const QualifiedId& id) const;

    /** Removes the object classes of that id (without deleting them) and, when
        one was removed, tells every live delete listener. */
    void deregisterObject (const QualifiedId& id);

    void addObjectDeleteListener (ObjectDeleteListener* l);

    /** Adds a const pointer symbol per object and inner class at the root namespace. */
    void registerFunctionClasses (NamespaceHandler& handler);

    bool hasFunction (const QualifiedId& id) const override;
    void addMatchingFunctions (juce::Array<FunctionDesc>& matches, const QualifiedId& id) const override;

    void setCurrentClassScope (ClassScope* s) { currentClassScope = s; }
    ClassScope* getCurrentClassScope() const { return dynamic_cast<ClassScope*> (currentClassScope.get()); }

    BreakpointHandler& getBreakpointHandler() noexcept { return breakpointHandler; }
    BufferHandler& getBufferHandler() noexcept { return *bufferHandler; }

    /** Replaces the buffer handler (a subclass registers its own buffers);
        null puts back a plain one. */
    void setBufferHandler (BufferHandler* ownedHandler);

    /** Whether the class data of later compilations ends against a page
        without access (on by default in sanitizer builds). */
    void setUseGuardPages (bool shouldUse) noexcept { guardPages = shouldUse; }
    bool usesGuardPages() const noexcept { return guardPages; }

private:
    BreakpointHandler breakpointHandler;
    juce::WeakReference<BaseScope> currentClassScope;
    std::unique_ptr<BufferHandler> bufferHandler;
    juce::Array<juce::Identifier> optimizationPasses;
    juce::Array<juce::WeakReference<DebugHandler>> debugHandlers;
    juce::Array<juce::WeakReference<ObjectDeleteListener>> deleteListeners;
    juce::ReferenceCountedArray<FunctionClass> objectClasses;
    bool guardPages = RootClassData::guardPagesByDefault;
};

} // namespace jit
} // namespace tamo

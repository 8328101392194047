#pragma once

#include "engine/scripting/interpreter/ApiClass.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/core/debug/DebugableObject.h"
#include "engine/scripting/interpreter/ScriptHeldValue.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"
#include "engine/scripting/interpreter/ScriptPointerTable.h"

#include <atomic>
#include <deque>
#include <exception>
#include <forward_list>
#include <memory>
#include <optional>
#include <vector>

namespace orva
{

using ScriptValueRelease::KeptCycles;

/** The root scope of one engine: its properties are the root variables and the
    native objects; its special data holds every other kind of storage. */
struct OrvaJavascriptEngine::RootObject : public juce::DynamicObject,
                                          public OrvaJavascriptEngine::CyclicReferenceCheckBase
{
    RootObject();
    ~RootObject() override;

    using Ptr = juce::ReferenceCountedObjectPtr<RootObject>;

    struct SourceTexts;
    struct CodeLocation;
    struct Error;
    struct Scope;
    struct Statement;
    struct Expression;
    struct BlockStatement;
    struct LoopStatement;
    struct JavascriptNamespace;
    struct OrvaSpecialData;
    struct Callback;
    struct FunctionObject;
    struct InlineFunction;
    struct IncludeEntry;
    struct ScriptTokeniser;
    struct ScriptParser;
    struct ObjectClass;
    struct ArrayClass;
    struct StringClass;
    struct JSONClass;
    struct IntegerClass;
    struct MathClass;

    enum StatementResult
    {
        Normal = 0,
        Return = 1,
        Break = 2,
        Continue = 3
    };

    enum class StorageKind
    {
        Undeclared = 0,
        LocalVariable,
        RootVariable,
        Register,
        Constant,
        Global
    };

    static juce::String getStorageKindName (StorageKind kind);

    /** Root properties that the debug rows skip. */
    static const juce::Array<juce::Identifier>& getHiddenRootNames();

    /** The argument at the index, or void beyond the last one. */
    static juce::var getArgument (const juce::var::NativeFunctionArgs& args, int index);
    static int getArgumentInt (const juce::var::NativeFunctionArgs& args, int index);

    /** The class object held in the value: String, Array and Object by their
        exact type, any other dynamic object by a cast; null otherwise. */
    static juce::DynamicObject* getBuiltInClass (const juce::var& stored);

    /** Where a method was found last time: its class object among the root's
        properties and the method among the class object's. */
    struct BuiltInPlace
    {
        int classIndex = -1;
        int methodIndex = -1;
    };

    /** The places of the built-in methods that one call site calls. */
    struct BuiltInPlaces
    {
        BuiltInPlace text, array, object;
    };

    /** The built-in method that a call of the name on the value means: the
        String class object's for a text, the Array class object's for an array,
        else (or when that class lacks the name) the Object class object's; null
        when none holds it. Each class object and method is looked for first
        where the places say it stood last time, so a replaced or changed class
        object is found anew. Valid until script code runs. */
    juce::var* findBuiltInMethod (const juce::var& target, const juce::Identifier& name, BuiltInPlaces& places);

    /** The storage of a method of the class object stored under the name
        (see getBuiltInClass), or null. */
    juce::var* findBuiltInMethod (const juce::Identifier& className, const juce::Identifier& methodName);

    /** Parses the text (announcing declarations first for init code) and runs it
        in a top-level scope. Throws errors and texts. */
    void execute (const juce::String& code, bool isInitCode);

    /** Parses and evaluates one expression. Throws errors and texts. */
    juce::var evaluate (const juce::String& code);

    juce::String formatError (Error error, const juce::Identifier& callbackName) const;

    /** Sets "exec", "eval", "trace", "charToInt", "parseInt" and "typeof". */
    void addRootNatives();

    /** The text a subscript's value names an object's key with: the value's
        text, but an object (not an array) by a number this engine gives it
        the first time it names a key ("Object 1", "Object 2", ...), never by
        its address. The thread that runs the engine. */
    juce::String keyTextOf (const juce::var& value, const CodeLocation& location);

    //==============================================================================
    // The budgets of a run. Time: loop iterations, calls and the elements that
    // native code touches count as units; every budgetCheckInterval units the
    // clock and the stop requests are read; the conversions of texts and the
    // natives that loop charge the bytes and elements they read as they read
    // them. Memory: a container charges what the heap holds for it when it is
    // made and as it grows (its own parts and the room for its elements), an
    // object each key added, a text its storage, a buffer its samples; once
    // the charges pass memoryLimit the engine's data are measured (dropped
    // values that lead back to themselves are freed first when they would
    // make the difference), and growth beyond the limit is a script error.

    /** Marks an entry point on this thread: the outermost one of the engine
        (on any thread) starts the budgets, a nested one keeps them. */
    struct RunScope
    {
        /** onAudioThread: the entry point runs on the engine's audio thread
            (an outermost one sets it for the run, a nested one keeps it). */
        RunScope (RootObject& root, double limitSeconds, bool onAudioThread = false) noexcept;
        ~RunScope();

        RootObject& root;
        RootObject* previous;
        bool previousOnAudioThread;

        JUCE_DECLARE_NON_COPYABLE (RunScope)
    };

    /** Starts the time budget (the RunScope of an outermost entry point does):
        the time limit counts from here. */
    void startExecution (double limitSeconds) noexcept;

    /** Counts one loop iteration or call. */
    void checkTimeout (const CodeLocation& location) { chargeBudget (1, location); }

    /** Adds units of work; once the interval is reached it reads the clock and
        the stop requests and throws a located error when the run must end. */
    void chargeBudget (juce::uint64 units, const CodeLocation& location)
    {
        const auto n = budgetCounter.load (std::memory_order_relaxed) + units;
        budgetCounter.store (n, std::memory_order_relaxed);

        if (n >= budgetCheckInterval)
            checkTimeoutNow (location);
    }

    /** Adds units without a check: the next check sees them. */
    void addToBudget (juce::uint64 units) noexcept
    {
        budgetCounter.store (budgetCounter.load (std::memory_order_relaxed) + units, std::memory_order_relaxed);
    }

    /** The same for code without a location: throws the message as a text,
        which the calling node turns into a located error. */
    void chargeBudget (juce::uint64 units);

    /** Charges the root whose entry point runs on this thread (nothing when none does). */
    static void chargeRunningBudget (juce::uint64 units)
    {
        if (auto* r = runningRoot)
            r->chargeBudget (units);
    }

    /** The root whose entry point runs on this thread, or null. */
    static RootObject* getRunningRoot() noexcept { return runningRoot; }

    /** True while this engine's entry point runs on its audio thread (read
        by the thread that runs it). */
    bool runsOnAudioThread() const noexcept { return runOnAudioThread; }

    /** True while an entry point of an engine runs on that engine's audio
        thread: the methods that may not run there are refused. */
    static bool isRunOnAudioThread() noexcept
    {
        auto* r = runningRoot;
        return r != nullptr && r->runOnAudioThread;
    }

    /** Any thread: the entry point running now ends at its next budget check
        with "Execution was stopped"; entry points that start later run. */
    void requestStop() noexcept { stopRequests.fetch_add (1, std::memory_order_relaxed); }

    /** Charges bytes that a text or container is about to grow by; throws a
        text when the engine's data would exceed memoryLimit. */
    void chargeMemory (juce::uint64 bytes);

    static void chargeRunningMemory (juce::uint64 bytes)
    {
        if (auto* r = runningRoot)
            r->chargeMemory (bytes);
    }

    /** What the heap holds for an array or object beside its elements: the
        object, the framework's holder and the bookkeeping of the allocations. */
    static constexpr juce::uint64 containerBytes = 64;

    /** The same for a text beside its bytes. */
    static constexpr juce::uint64 textBytes = 32;

    /** The bytes of the room the framework gives a container of that many
        elements when it grows to them: half as many again, at least 8. */
    static constexpr juce::uint64 storageBytes (juce::int64 numElements, size_t elementBytes) noexcept
    {
        if (numElements <= 0)
            return 0;

        const auto n = (juce::uint64) numElements;
        return ((n + n / 2 + 8) & ~(juce::uint64) 7) * (juce::uint64) elementBytes;
    }

    /** Throws a text for an array that would grow past maxArraySize elements,
        else charges the room it grows by. */
    static void chargeArrayGrowth (juce::int64 newSize, juce::int64 oldSize);

    /** Charges a new array (elementBytes: a value's) or object (a key's and
        a value's) made with room for that many elements. */
    static void chargeNewContainer (juce::int64 numElements, size_t elementBytes);

    /** Charges a key added to an object that had numKeys before. */
    static void chargeNewKey (int numKeys);

    /** Throws a text for a text that would grow past maxTextBytes, else charges
        the bytes it grows by (its storage and all of its bytes for a new text:
        oldBytes 0). */
    static void chargeTextGrowth (juce::uint64 newBytes, juce::uint64 oldBytes = 0);

    /** Frees the dropped values that lead back to themselves and that only
        the kept lists hold (the root's and each callback's); true when any
        was kept. The thread that runs the engine. */
    bool freeDroppedCycles();

    /** Runs a charge and turns a text it throws into an error at the location. */
    template <typename Location, typename Charge>
    static void chargeAt (const Location& location, Charge&& charge)
    {
        try
        {
            charge();
        }
        catch (const juce::String& message)
        {
            location.throwError (message);
        }
    }

    /** The bytes held by the values this engine can reach: its variables,
        registers, constants, globals, callback and inline-function values and
        the scopes of the calls running on this thread (shared parts once).
        The charges start again from it. */
    juce::uint64 measureMemory();

    // Reading the clock costs little next to this much work; read this often,
    // a run ends close to its time limit.
    static constexpr juce::uint64 budgetCheckInterval = 512;
    static constexpr int maxArraySize = 1 << 20;
    static constexpr juce::uint64 maxTextBytes = (juce::uint64) 1 << 25;
    juce::uint64 memoryLimit = (juce::uint64) 512 << 20;

    /** Counts the elements a native loop touches against the budget of the
        entry point running on this thread, charging every few hundred, so it
        may sit in a tight loop; what is left counts at the end. */
    struct WorkMeter
    {
        WorkMeter() noexcept : root (runningRoot) {}

        ~WorkMeter()
        {
            if (root != nullptr)
                root->addToBudget (pending);
        }

        void add (juce::uint64 units)
        {
            pending += units;

            if (pending >= 512)
                flush();
        }

        void flush()
        {
            const auto n = pending;
            pending = 0;

            if (root != nullptr)
                root->chargeBudget (n);
        }

        RootObject* root;
        juce::uint64 pending = 0;

        JUCE_DECLARE_NON_COPYABLE (WorkMeter)
    };

    /** A function call's scope object, linked on the calling thread while its
        body runs so that measureMemory() finds the locals. */
    struct RunningScope
    {
        RunningScope (const RootObject& root, const juce::DynamicObject* scope) noexcept;
        ~RunningScope();

        const RootObject& root;
        const juce::DynamicObject* scopeObject;
        RunningScope* outer;

        JUCE_DECLARE_NON_COPYABLE (RunningScope)
    };

    //==============================================================================
    struct CallStackEntry
    {
        juce::var object;
        juce::Identifier functionName;
        juce::String program;
        juce::String externalFile;
        int offset = 0;
    };

    juce::int64 timeoutCounter = 0;

    /** Script functions running inside each other; bounded so that runaway
        recursion is a script error, not a stack overflow. */
    int callDepth = 0;
    static constexpr int maxCallDepth = 200;

    std::unique_ptr<OrvaSpecialData> specialData;
    juce::SpinLock callStackLock;
    juce::Array<CallStackEntry> callStackEntries;
    bool withCallStack = false;
    bool cycleCheckEnabled = false;

    /** Lets go of a value a store replaced or a scope ended with: nesting is
        freed without deep recursion, a value that leads back to itself is
        kept, to be freed with the engine. The value is left void. */
    void letGo (juce::var& value) noexcept
    {
        if (value.isObject())
            letGoObject (value, nullptr);
        else
            value = juce::var();
    }

    /** The same for an object or array; `stillHeld` (if any) is what replaced it. */
    void letGoObject (juce::var& value, const juce::var* stillHeld) noexcept;

    /** Holds a copy of the value a store is about to replace, and lets go of
        it once the store is done. A new value that holds the old one near its top
        (a = [a]) keeps it: nothing to walk; nor is the new value walked
        when the old one holds it (a = a[0]). */
    struct ReplacedValue
    {
        ReplacedValue (RootObject& r, const juce::var* slot, const juce::var& stored)
            : root (r), newValue (stored)
        {
            // storing the value that is there already lets go of nothing
            if (slot != nullptr && slot->isObject() && ! ScriptValueRelease::isSameContainer (*slot, stored))
                old = *slot;
        }

        ~ReplacedValue()
        {
            if (old.isObject() && ! ScriptValueRelease::holdsNear (newValue, old))
                root.letGoObject (old, &newValue);
        }

        RootObject& root;
        const juce::var& newValue;
        juce::var old;
    };

    /** Replaced values that led back to themselves; added to under droppedCyclesLock. */
    KeptCycles droppedCycles;
    juce::SpinLock droppedCyclesLock;

    //==============================================================================
    // Values dropped where freeing them would hold up the run: on the audio
    // thread, and while a run unwinds its error (its time may be spent). A
    // value that only a long walk frees is kept here instead, and freed later
    // off the audio thread (OrvaJavascriptEngine::releaseDeferredValues()).

    /** The kept values; the room is reserved, so keeping one allocates
        nothing. A value that finds no room is freed where it was dropped, and
        counted. Touched by the thread that holds the run lock. */
    struct DeferredValues
    {
        static constexpr size_t capacity = 64;

        DeferredValues() { values.reserve (capacity); }

        std::vector<juce::var> values;
        std::atomic<bool> releaseRequested { false };  // the owner was asked and has not released yet
        std::atomic<bool> cyclesWaiting { false };     // a run on the audio thread left the dropped cycles to the release
        std::atomic<juce::uint64> numDeferred { 0 };  // kept here, ever
        std::atomic<juce::uint64> numReleased { 0 };  // freed from here, ever
        std::atomic<juce::uint64> numFreedInline { 0 }; // found no room: freed where they were dropped
        std::atomic<juce::uint64> numRequestsRefused { 0 }; // the owner could not schedule a release
        juce::uint64 numFreedInlineReported = 0;
    };

    DeferredValues deferredValues;

    /** How many elements a run on the audio thread looks at before it keeps a dropped value for later. */
    static constexpr int maxElementsFreedOnAudioThread = 1 << 14;

    /** The owner's way to have releaseDeferredValues() called later on another
        thread: called on the thread whose run kept values (the audio thread
        too: it must neither allocate nor wait); false when it could not. */
    using DeferredReleaseRequest = bool (*) (void* context) noexcept;
    DeferredReleaseRequest deferredReleaseRequest = nullptr;
    void* deferredReleaseContext = nullptr;

    /** True while dropped values that only a long walk frees are kept for later. */
    bool defersLongReleases() const noexcept
    {
        return runDepth.load (std::memory_order_relaxed) > 0
            && (runOnAudioThread || numFailuresUnwinding > 0 || std::uncaught_exceptions() > 0);
    }

    /** Marks the code that lets go of a failed call's values (in a catch block). */
    struct FailureUnwinding
    {
        explicit FailureUnwinding (RootObject& r) noexcept : root (r) { ++root.numFailuresUnwinding; }
        ~FailureUnwinding() { --root.numFailuresUnwinding; }
        RootObject& root;

        JUCE_DECLARE_NON_COPYABLE (FailureUnwinding)
    };

    /** Lets go of the value as ScriptValueRelease::letGo() does, keeping it
        for later when defersLongReleases() says so; false for a value that
        leads back to itself. */
    bool letGoOrDefer (juce::var& value, const juce::var* stillHeld, size_t* walked) noexcept;

    /** Frees the kept values (those that lead back to themselves join the
        dropped cycles, which are freed too when a run on the audio thread
        left them); the number of kept values freed. Not the audio thread;
        the thread holds the run lock or nothing runs the engine. */
    size_t freeDeferredValues();

    JUCE_DECLARE_WEAK_REFERENCEABLE (RootObject)

private:
    void checkTimeoutNow (const CodeLocation& location);

    /** Reads the clock and the stop requests: the message to end the run with, or null. */
    const char* checkBudget() noexcept;

    static inline thread_local RootObject* runningRoot = nullptr;
    static inline thread_local RunningScope* innermostScope = nullptr;

    std::atomic<int> runDepth { 0 };
    bool runOnAudioThread = false; // written by the thread that holds the run lock
    int numFailuresUnwinding = 0;  // the same
    std::atomic<double> deadlineMs { 0.0 };
    std::atomic<juce::uint64> budgetCounter { 0 };
    std::atomic<juce::uint32> stopRequests { 0 }, stopMark { 0 };
    std::atomic<juce::uint64> memoryCharged { 0 };

    /** The numbers of the objects that named keys, by their address (an
        object made where a freed one was takes its number, as its text would). */
    std::unique_ptr<ScriptPointerTable<juce::int64>> objectKeyNumbers;
    juce::int64 numObjectKeys = 0;

    JUCE_DECLARE_NON_COPYABLE (RootObject)
};

using ScriptRoot = OrvaJavascriptEngine::RootObject;

/** Inline functions: the callable object, its call node and its parameter reference. */
struct OrvaJavascriptEngine::RootObject::InlineFunction
{
    struct Object;
    struct FunctionCall;
    struct ParameterReference;
};

/** One include the main parse met: the file (none for an embedded script), its
    reference name and the result of parsing it. */
struct OrvaJavascriptEngine::RootObject::IncludeEntry
{
    juce::File file;
    juce::String name;
    juce::Result result { juce::Result::ok() };
};

//==============================================================================
/** The names the tokenisers of one parse have met, each pooled once: an
    identifier token finds its name here by its text, without a String or a
    lookup in the global pool. Names stay at their addresses while the table
    lives, so nodes may refer to them (see SourceTexts). */
class ScriptIdentifierTable
{
public:
    /** The index of the name spelled by these bytes (valid UTF-8, not empty). */
    int find (const char* start, size_t numBytes);

    /** A name found before. */
    const juce::Identifier& operator[] (int index) const noexcept { return entries[(size_t) index].id; }

    /** The table's entry of the name (a null name gives a null one that lives as long). */
    const juce::Identifier& intern (const juce::Identifier& name);

private:
    struct Entry
    {
        juce::Identifier id;
        const char* text;
        size_t numBytes;
        juce::uint32 hash;
    };

    void grow();

    std::deque<Entry> entries;
    std::vector<int> slots; // indexes into entries, -1 where free; a power of two long
};

/** The texts that one parse reads (its program and every file it includes)
    and the names met in them. Nodes point into them without a counted
    reference of their own, so every object that keeps nodes beyond the parse
    (a callback, a script function, an inline function) holds the set of the
    parse that made them. Only the parsing thread adds to a set. */
struct OrvaJavascriptEngine::RootObject::SourceTexts : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<SourceTexts>;

    struct Text
    {
        juce::String program;
        juce::String externalFile; // empty for the main script
    };

    /** Keeps a text; it stays at its address while the set lives. */
    const Text& add (const juce::String& program, const juce::String& externalFile);

    ScriptIdentifierTable names;

private:
    std::forward_list<Text> texts;
};

/** Where a node came from: a text of a SourceTexts set and the position in it.
    A default location has no text (line 1, column 1, no file). */
struct OrvaJavascriptEngine::RootObject::CodeLocation
{
    CodeLocation() = default;
    explicit CodeLocation (const SourceTexts::Text& t) noexcept : text (&t), location (t.program.getCharPointer()) {}

    /** Throws an Error at this location. */
    [[noreturn]] void throwError (const juce::String& message) const;

    /** Checks made while a script runs report here; the message is dropped. */
    void reportError (const juce::String& message) const noexcept { juce::ignoreUnused (message); }

    int getOffset() const noexcept { return text != nullptr ? (int) (location.getAddress() - text->program.getCharPointer().getAddress()) : 0; }

    /** The program text, empty without one. */
    const juce::String& getProgram() const noexcept;

    /** The included file's name, empty for the main script. */
    const juce::String& getExternalFile() const noexcept;

    const SourceTexts::Text* text = nullptr;
    juce::String::CharPointerType location { nullptr };
};

/** A located script error. */
struct OrvaJavascriptEngine::RootObject::Error
{
    static Error atLocation (const CodeLocation& location, const juce::String& message);

    /** The same for a position in a program text (clamped to the text). */
    static Error atOffset (const juce::String& program, int offset, const juce::String& externalFile, const juce::String& message);

    /** "Breakpoint <index + 1> was hit" at the breakpoint's position. */
    static Error forBreakpoint (int index, int line, int column, int charIndex, const juce::String& externalLocation);

    /** "file (line)" for an included file, otherwise "Line l, column c". */
    juce::String getLocationString() const;

    /** The location text followed by a tab. */
    juce::String toString() const { return getLocationString() + "\t"; }

    int charIndex = -1;
    int lineNumber = -1;
    int columnNumber = -1;
    juce::String errorMessage;
    juce::String externalLocation;
};

/** An object of a scope: a top-level scope holds a reference to it; a nested
    one only points to it, since whoever made the nested scope keeps it alive
    (the root through the scopes above, a call's object through the call). */
template <typename ObjectType>
struct ScopeObjectPointer
{
    ScopeObjectPointer (ObjectType* o, bool holdReference) noexcept : object (o), reference (holdReference ? o : nullptr) {}

    ObjectType* get() const noexcept { return object; }
    ObjectType* operator->() const noexcept { return object; }
    ObjectType& operator*() const noexcept { return *object; }
    operator ObjectType*() const noexcept { return object; }

    ObjectType* object;
    juce::ReferenceCountedObjectPtr<ObjectType> reference;
};

/** The evaluation context of every node. */
struct OrvaJavascriptEngine::RootObject::Scope
{
    Scope (const Scope* parentScope, RootObject* rootObject, juce::DynamicObject* scopeObject)
        : parent (parentScope), root (rootObject, parentScope == nullptr), scope (scopeObject, parentScope == nullptr)
    {
    }

    /** A top-level scope whose caller holds the root (and the scope object) for the whole run. */
    struct HeldByCaller {};

    Scope (RootObject* rootObject, juce::DynamicObject* scopeObject, HeldByCaller) noexcept
        : root (rootObject, false), scope (scopeObject, false)
    {
    }

    /** The value of the name from the nearest scope object that has it; undefined otherwise. */
    juce::var findInScopes (const juce::Identifier& name) const;

    /** A pointer to the stored value of the name in the nearest scope object, or null. */
    juce::var* findPropertyInScopes (const juce::Identifier& name) const;

    juce::var value;
    mutable LoopStatement* currentLoop = nullptr;
    const Scope* parent = nullptr;
    ScopeObjectPointer<RootObject> root;
    ScopeObjectPointer<juce::DynamicObject> scope;
};

//==============================================================================
/** The register table of a namespace: 32 named slots and a spare void value. */
struct RegisterStorage
{
    static constexpr int numSlots = 32;

    struct Slot
    {
        HeldVar value;
        juce::Identifier name;
        juce::ReadWriteLock lock;
    };

    /** Takes the first slot whose name is the given one or empty; gives its index,
        or -1 when all slots hold other names (the value is dropped). */
    int addRegister (const juce::Identifier& name, const juce::var& value);

    int indexOf (const juce::Identifier& name) const noexcept;

    /** Slots in use, counted from the first up to the first free one. */
    int getNumUsed() const noexcept;

    juce::var* getValuePointer (int index) noexcept { return juce::isPositiveAndBelow (index, numSlots) ? slots[index].value.storage() : spare.storage(); }
    juce::ReadWriteLock* getLock (int index) noexcept { return juce::isPositiveAndBelow (index, numSlots) ? &slots[index].lock : nullptr; }
    const Slot& getSlot (int index) const noexcept { return slots[index]; }

private:
    Slot slots[numSlots];
    HeldVar spare;
};

/** Where a declaration stands: the external file name and the byte offset. */
struct ScriptSourceLocation
{
    juce::String fileName;
    int charNumber = 0;
};

struct OrvaJavascriptEngine::RootObject::JavascriptNamespace : public juce::ReferenceCountedObject,
                                                              public DebugableObject,
                                                              public OrvaJavascriptEngine::CyclicReferenceCheckBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<JavascriptNamespace>;

    explicit JavascriptNamespace (const juce::Identifier& id);
    ~JavascriptNamespace() override;

    juce::Identifier objectTypeId() const override { return "Namespace"; }
    juce::Identifier instanceId() const override { return namespaceId; }
    juce::String dataTypeText() const override { return "Namespace"; }

    /** The debug row of the item at the index, counted over the registers in
        use, then the inline functions, then the constants; null beyond. Names
        are prefixed with the namespace name, except in the root namespace.
        Relative file names of locations resolve in the script folder. */
    DebugInformationBase::Ptr namespaceRow (int index, const juce::File& scriptFolder = {});

    /** The number of items namespaceRow() counts. */
    int getNumDebugItems() const noexcept;

    /** Appends the names of the inline functions with that number of parameters
        (-1: any), prefixed with the namespace name and a point except in the root. */
    void collectInlineFunctionNames (int numParameters, juce::StringArray& names) const;

    /** Empty for the root namespace. */
    juce::String getNamespaceText() const;

    /** The inline function of that name declared in this namespace, or null. */
    InlineFunction::Object* findInlineFunction (const juce::Identifier& name) const noexcept;

    /** Releases the inline functions; their bodies go first, since a body that
        calls its own function keeps it alive. */
    void clearInlineFunctions();

    juce::Identifier namespaceId;
    juce::ReferenceCountedArray<InlineFunction::Object> inlineFunctionObjects;
    HeldVarTable constantTable;
    RegisterStorage registerStorage;
    juce::Array<ScriptSourceLocation> registerSourceLocations;
    juce::Array<ScriptSourceLocation> constantSourceLocations;
    juce::String declarationFile;
    int declarationOffset = 0;
};

/** A callback that the owner declares and a script text defines. */
struct OrvaJavascriptEngine::RootObject::Callback : public juce::DynamicObject,
                                                   public DebugableObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Callback>;

    Callback (const juce::Identifier& callbackName, int numArguments, double bufferTimeMs);
    ~Callback() override;

    juce::Identifier objectTypeId() const override { return name; }
    juce::String displayName() const override { return getDisplayName(); }
    juce::String dataTypeText() const override { return "Callback"; }

    /** The last run's share of the buffer time, "12.34%". */
    juce::String valueText() const override;

    /** "name()". */
    juce::String getDisplayName() const { return name.toString() + "()"; }

    /** A callback counts as defined when its body holds a statement. */
    bool isDefined() const noexcept { return defined; }

    /** Takes a body and the texts of the parse that made it. */
    void setBody (std::unique_ptr<BlockStatement> newBody, SourceTexts::Ptr texts);

    /** Runs the body in a top-level scope and gives the value it returned. */
    juce::var perform (RootObject* root);

    /** Locals and parameter values read void until they are set again; the
        root (when given) may keep large ones to free later. */
    void clearLocals (RootObject* root = nullptr) noexcept
    {
        // most callbacks have neither locals nor parameters
        if (numArgs != 0 || localValues.begin() != localValues.end())
            clearLocalValues (root);
    }

    void clearLocalValues (RootObject* root) noexcept;

    static constexpr int maxParameters = 4;

    juce::Identifier parameterNames[maxParameters];
    HeldVar parameterValues[maxParameters];

    /** Sets a parameter that the caller also holds (an array or object): see
        OrvaJavascriptEngine::setHeldCallbackArgument(). */
    void setHeldParameter (int index, const juce::var& value);

    /** The bytes of each parameter the caller holds too, as set (no
        reference): a slot that still matches them holds that value. */
    unsigned char heldParameterBytes[maxParameters][sizeof (juce::var)] = {};
    bool parameterHeldByCaller[maxParameters] = {};
    HeldVarTable localValues;

    /** Locals that led back to themselves when the callback ended, freed with the engine. */
    KeptCycles droppedCycles;

    SourceTexts::Ptr bodyTexts; // declared before the body, so it outlives it
    std::unique_ptr<BlockStatement> body;
    double lastExecutionTime = 0.0;
    juce::Identifier name;
    int numArgs = 0;
    double bufferTime = 0.0;
    bool defined = false;

    /** Runs of the body that have begun and not ended: it can't be replaced meanwhile. */
    int numRunning = 0;

    /** The body's statements when it holds only buffer statements (else empty). */
    std::vector<BufferStatement> bufferStatements;

    /** Fills bufferStatements from the body; setBody() calls it. */
    void findBufferStatements();
};

/** The root namespace, owner of every per-engine table. */
struct OrvaJavascriptEngine::RootObject::OrvaSpecialData : public JavascriptNamespace
{
    explicit OrvaSpecialData (RootObject* root);
    ~OrvaSpecialData() override;

    juce::Identifier objectTypeId() const override { return "RootNamespace"; }

    /** Builds the rows of everything the compiled script declared, in the order
        the watch table shows them, and swaps them in under debugRowLock. */
    void buildDebugRows();

    /** Empties the rows under debugRowLock. */
    void clearDebugRows();

    int getNumDebugRows() const;
    DebugInformationBase::Ptr getDebugRow (int index) const;

    StorageKind getStorageKind (const juce::Identifier& name) const;

    /** Throws "Identifier x is already defined as ..." for a conflicting declaration. */
    void checkStorageConflict (StorageKind kind, const juce::Identifier& name, const CodeLocation& location) const;

    JavascriptNamespace* findNamespace (const juce::Identifier& id);
    Callback* findCallback (const juce::Identifier& name) const;

    /** "f" in the root namespace, "N.f" in namespace N; null when there is none. */
    InlineFunction::Object* findInlineFunction (const juce::String& name);

    void clear();

    juce::ReferenceCountedArray<JavascriptNamespace> namespaceList;
    RootObject* rootObject = nullptr;
    void* ownerProcessor = nullptr;
    juce::DynamicObject::Ptr globalsObject;
    juce::ReferenceCountedArray<Callback> callbackList;

    /** The API classes in registration order (Math first) and their names. */
    juce::ReferenceCountedArray<ApiClass> apiClassList;
    juce::Array<juce::Identifier> apiClassNames;

    /** Where include statements find files and embedded scripts; null: nothing to include. */
    ScriptIncludeSource* includeSource = nullptr;
    std::vector<std::unique_ptr<IncludeEntry>> includeList;

    /** Reference names of the includes being read now, outermost first. */
    juce::StringArray includesInProgress;

    /** Guards debugRows: held while the finished list is swapped in and while a reader copies a row. */
    juce::CriticalSection debugRowLock;
    std::vector<DebugInformationBase::Ptr> debugRows;
};

//==============================================================================
/** Base of every node of a script tree. */
struct OrvaJavascriptEngine::RootObject::Statement
{
    explicit Statement (const CodeLocation& l) noexcept : location (l) {}
    virtual ~Statement() = default;

    virtual StatementResult execute (const Scope&, juce::var* returnedValue);

    CodeLocation location;

    /** Nodes come from blocks that each thread fills in order (ScriptNodeMemory.cpp). */
    static void* operator new (size_t size);
    static void operator delete (void* node, size_t size) noexcept;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

struct OrvaJavascriptEngine::RootObject::Expression : public Statement
{
    using Statement::Statement;

    StatementResult execute (const Scope& s, juce::var*) override
    {
        // a stored value read as a statement: nothing runs, nothing to let go of
        if (getValuePointer (s) != nullptr)
            return Normal;

        auto result = evaluate (s);

        if (result.isObject())
            s.root->letGoObject (result, nullptr);

        return Normal;
    }

    virtual juce::var evaluate (const Scope&);
    virtual void assign (const Scope&, const juce::var&);

    /** For nodes that only read stored values: a pointer to the value, valid
        until the next script code runs; null for every other node. */
    virtual const juce::var* getValuePointer (const Scope&) { return nullptr; }

    /** True for nodes whose evaluation only reads values and computes with
        them: it runs no script code and changes no stored value (it may throw). */
    virtual bool onlyReads() const noexcept { return false; }

    /** For plain variables that assign() stores into: the stored value, which
        may be changed in place; null when it doesn't exist yet or for other nodes. */
    virtual juce::var* getStoragePointer (const Scope&) { return nullptr; }

    /** Nodes for which getStoragePointer() works: the same key on two nodes of
        one type means the same storage. */
    virtual const void* getStorageKey() const noexcept { return nullptr; }
};

using ExpPtr = std::unique_ptr<OrvaJavascriptEngine::RootObject::Expression>;

//==============================================================================
/** One entry point of the engine: the run lock first (the audio thread only
    tries it), then the run with the time limit read under the lock. */
struct OrvaJavascriptEngine::Entry
{
    explicit Entry (OrvaJavascriptEngine& e) noexcept : lock (e.runLock)
    {
        if (lock.isEntered())
            run.emplace (*e.root, e.executionTimeLimit, e.runLock != nullptr && e.runLock->isAudioThread());
    }

    /** False when the audio thread did not get the lock: nothing may run. */
    bool isEntered() const noexcept { return lock.isEntered(); }

    ScriptRunLock::Scoped lock;
    std::optional<RootObject::RunScope> run;

    JUCE_DECLARE_NON_COPYABLE (Entry)
};

} // namespace orva

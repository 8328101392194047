// Native method tables and constants of the script API classes.

#include "engine/scripting/interpreter/ApiClass.h"

#include "engine/core/threads/EngineThreads.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/scripting/interpreter/RootObject.h"

#include <algorithm>

namespace orva
{

// A negative count becomes 0. Whichever storage is chosen, the other methods reach it through the
// constants pointer alone: 8 constants stay inline, 9 go to the overflow array.
ApiClass::ApiClass (int numConstantsToDeclare)
    : numConstants (juce::jmax (0, numConstantsToDeclare))
{
    if (numConstants <= numInlineConstants)
    {
        constants = inlineConstants;
    }
    else
    {
        // All entries are created before the pointer is taken. The array must not grow or shrink
        // afterwards, or the pointer would dangle.
        overflowConstants.insertMultiple (0, ConstantEntry(), numConstants);
        constants = overflowConstants.getRawDataPointer();
    }
}

ApiClass::~ApiClass() = default;

// Puts a wrapper into the first empty slot of its table and records its rule and name under the
// same slot and count. Each table fills from slot 0, so the third two-argument method gets slot 2
// whatever the other tables hold. Names aren't compared: registering one twice takes two entries.
// When all 48 slots are taken the loop ends and nothing is recorded.
template <typename WrapperType>
void ApiClass::addToTable (WrapperType (&wrappers)[numSlots], int numArguments, const juce::Identifier& name,
                           ThreadRule rule, WrapperType f)
{
    if (f == nullptr)
        return;

    for (int i = 0; i < numSlots; ++i)
    {
        if (wrappers[i] == nullptr)
        {
            wrappers[i] = f;
            threadRules[numArguments][i] = rule;
            methodNames.add ({ name, i, numArguments });
            return;
        }
    }
}

void ApiClass::registerMethod0 (const juce::Identifier& name, Wrapper0 f) { addToTable (wrappers0, 0, name, undeclaredRule, f); }
void ApiClass::registerMethod1 (const juce::Identifier& name, Wrapper1 f) { addToTable (wrappers1, 1, name, undeclaredRule, f); }
void ApiClass::registerMethod2 (const juce::Identifier& name, Wrapper2 f) { addToTable (wrappers2, 2, name, undeclaredRule, f); }
void ApiClass::registerMethod3 (const juce::Identifier& name, Wrapper3 f) { addToTable (wrappers3, 3, name, undeclaredRule, f); }
void ApiClass::registerMethod4 (const juce::Identifier& name, Wrapper4 f) { addToTable (wrappers4, 4, name, undeclaredRule, f); }
void ApiClass::registerMethod5 (const juce::Identifier& name, Wrapper5 f) { addToTable (wrappers5, 5, name, undeclaredRule, f); }
void ApiClass::registerMethod0 (const juce::Identifier& name, ThreadRule rule, Wrapper0 f) { addToTable (wrappers0, 0, name, rule, f); }
void ApiClass::registerMethod1 (const juce::Identifier& name, ThreadRule rule, Wrapper1 f) { addToTable (wrappers1, 1, name, rule, f); }
void ApiClass::registerMethod2 (const juce::Identifier& name, ThreadRule rule, Wrapper2 f) { addToTable (wrappers2, 2, name, rule, f); }
void ApiClass::registerMethod3 (const juce::Identifier& name, ThreadRule rule, Wrapper3 f) { addToTable (wrappers3, 3, name, rule, f); }
void ApiClass::registerMethod4 (const juce::Identifier& name, ThreadRule rule, Wrapper4 f) { addToTable (wrappers4, 4, name, rule, f); }
void ApiClass::registerMethod5 (const juce::Identifier& name, ThreadRule rule, Wrapper5 f) { addToTable (wrappers5, 5, name, rule, f); }

// Slots run from 0 to 47 and counts from 0 to 5 inclusive, hence the two different range checks.
// Anything outside counts as undeclared, which admitsCall() refuses on the audio thread.
ApiClass::ThreadRule ApiClass::threadRuleAt (int slot, int numArguments) const noexcept
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! juce::isPositiveAndNotGreaterThan (numArguments, maxArguments))
        return undeclaredRule;

    return threadRules[numArguments][slot];
}

juce::Identifier ApiClass::functionNameAt (int slot, int numArguments) const noexcept
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! juce::isPositiveAndNotGreaterThan (numArguments, maxArguments))
        return {};

    // Slot numbers repeat across the six tables, so only slot and count together identify a
    // method.
    for (const auto& m : methodNames)
        if (m.slot == slot && m.numArguments == numArguments)
            return m.name;

    return {};
}

bool ApiClass::isCallerOnAudioThread() const noexcept
{
    // the run tells it, whoever made the object (an object made without an
    // engine, or handed from one script to another, is checked all the same)
    if (OrvaJavascriptEngine::RootObject::isRunOnAudioThread())
        return true;

    // Without an engine set, the run check above alone decides.
    return ruleThreads != nullptr && ruleThreads->isCurrentThreadAudio();
}

bool ApiClass::admitsCall (int slot, int numArguments) const noexcept
{
    // The rule is tested first, so a method declared anyThread never pays for the thread query.
    // The other two rules are treated alike: undeclaredRule is refused just as notOnAudioThread
    // is.
    if (threadRuleAt (slot, numArguments) == anyThread || ! isCallerOnAudioThread())
        return true;

    reportRefusal (slot, numArguments);
    return false;
}

void ApiClass::reportRefusal (int slot, int numArguments) const noexcept
{
    // the names are asked for only for an observer too: a class may make its name on first use
    if (ScriptingObject::isReportObserved())
        reportAudioThreadRefusal (objectTypeId(), functionNameAt (slot, numArguments));
}

void ApiClass::reportAudioThreadRefusal (const juce::Identifier& object, const juce::Identifier& method) noexcept
{
    // the text is formed only for an observer: nothing allocates on the audio thread otherwise
    if (ScriptingObject::isReportObserved())
        ScriptingObject::reportScriptError ((object.isNull() ? juce::String() : object.toString() + ".") + method.toString()
                                            + " can't be called on the audio thread");
}

void ApiClass::registerConstant (const juce::Identifier& name, const juce::var& value)
{
    for (int i = 0; i < numConstants; ++i)
    {
        // A null name marks a free entry, so a constant needs a non-null name to keep its place. A
        // repeated name takes a second entry, but lookups by name find the first.
        if (constants[i].name.isNull())
        {
            constants[i].name = name;
            constants[i].value = value;
            return;
        }
    }
}

void ApiClass::findFunctionSlot (const juce::Identifier& name, int& slot, int& numArguments) const noexcept
{
    slot = -1;
    numArguments = -1;

    if (name.isNull())
        return;

    // the lowest slot, and within it the lowest count
    for (const auto& m : methodNames)
    {
        // The list is in registration order, so the whole of it is scanned for the best match. If
        // a name sits in slot 3 with one argument and in slot 2 with four, the result is (2, 4);
        // if both were in slot 2, the one-argument method would win.
        if (m.name == name && (slot < 0 || m.slot < slot || (m.slot == slot && m.numArguments < numArguments)))
        {
            slot = m.slot;
            numArguments = m.numArguments;
        }
    }
}

// The slot is checked before it indexes a table, and the thread rule before the wrapper runs. The
// array must hold at least count values, since its length can't be checked here. A refused call,
// an empty slot and a count without a table all give the same void result, so the caller can't
// tell them apart by the value.
juce::var ApiClass::invokeFunction (int slot, const juce::var* a, int count) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! admitsCall (slot, count))
        return {};

    // Wrappers take a non-const object because a script method may change it, while the dispatch
    // itself leaves the tables alone.
    auto* self = const_cast<ApiClass*> (this);

    switch (count)
    {
        case 0: if (auto f = wrappers0[slot]) return f (self); break;
        case 1: if (auto f = wrappers1[slot]) return f (self, a[0]); break;
        case 2: if (auto f = wrappers2[slot]) return f (self, a[0], a[1]); break;
        case 3: if (auto f = wrappers3[slot]) return f (self, a[0], a[1], a[2]); break;
        case 4: if (auto f = wrappers4[slot]) return f (self, a[0], a[1], a[2], a[3]); break;
        case 5: if (auto f = wrappers5[slot]) return f (self, a[0], a[1], a[2], a[3], a[4]); break;
        default: break;
    }

    return {};
}

// The values are moved only in the call expression itself, so a refused call or an empty slot
// leaves the caller's arguments intact. After a call that was made, the caller must not rely on
// them any more.
juce::var ApiClass::invokeFunctionTaking (int slot, juce::var* a, int count) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! admitsCall (slot, count))
        return {};

    auto* self = const_cast<ApiClass*> (this);

    switch (count)
    {
        case 0: if (auto f = wrappers0[slot]) return f (self); break;
        case 1: if (auto f = wrappers1[slot]) return f (self, std::move (a[0])); break;
        case 2: if (auto f = wrappers2[slot]) return f (self, std::move (a[0]), std::move (a[1])); break;
        case 3: if (auto f = wrappers3[slot]) return f (self, std::move (a[0]), std::move (a[1]), std::move (a[2])); break;
        case 4: if (auto f = wrappers4[slot]) return f (self, std::move (a[0]), std::move (a[1]), std::move (a[2]), std::move (a[3])); break;
        case 5: if (auto f = wrappers5[slot]) return f (self, std::move (a[0]), std::move (a[1]), std::move (a[2]), std::move (a[3]), std::move (a[4])); break;
        default: break;
    }

    return {};
}

int ApiClass::indexOfConstant (const juce::Identifier& name) const noexcept
{
    for (int i = 0; i < numConstants; ++i)
        if (constants[i].name == name && ! name.isNull())
            return i;

    return -1;
}

const juce::var* ApiClass::findConstantValue (const juce::Identifier& name) const noexcept
{
    const auto index = indexOfConstant (name);
    // The pointer refers to the table entry itself, not to a copy.
    return index >= 0 ? &constants[index].value : nullptr;
}

juce::Identifier ApiClass::getConstantName (int index) const noexcept
{
    // The bound is the declared count, so an entry declared but not yet registered gives a null
    // name.
    if (juce::isPositiveAndBelow (index, numConstants))
        return constants[index].name;

    return {};
}

juce::var ApiClass::callWrapper (int slot, const juce::var* arguments, int count) const
{
    // A bad count gives undefined, whereas a bad slot passes through to invokeFunction() and gives
    // void.
    if (! juce::isPositiveAndNotGreaterThan (count, maxArguments))
        return juce::var::undefined();

    return invokeFunction (slot, arguments, count);
}

juce::var ApiClass::constantValue (int index) const
{
    if (juce::isPositiveAndBelow (index, numConstants))
        return constants[index].value;

    return {};
}

void ApiClass::collectConstantNames (juce::Array<juce::Identifier>& names) const
{
    // Entries fill from the front, so the skipped ones are at the end and the names added keep the
    // order of their indices.
    for (int i = 0; i < numConstants; ++i)
        if (! constants[i].name.isNull())
            names.add (constants[i].name);
}

void ApiClass::collectFunctionNames (juce::Array<juce::Identifier>& names) const
{
    names.ensureStorageAllocated (names.size() + methodNames.size());

    for (const auto& m : methodNames)
        if (! m.name.isNull())
            names.add (m.name);

    // The sort covers the whole array, including names the caller had put in before. It compares
    // by character code, so "Zoom" comes before "add". A name registered with two argument counts
    // appears twice.
    std::sort (names.begin(), names.end(),
               [] (const juce::Identifier& a, const juce::Identifier& b) { return a.toString().compare (b.toString()) < 0; });
}

//==============================================================================
ApiClass::ThreadRule NamedMethodRules::threadRuleOf (const juce::Identifier& method) const noexcept
{
    // This acquire pairs with the release in declareThreadRule(): every entry below n is
    // completely written. The names are plain objects, readable without a lock only because they
    // don't change once published.
    const int n = numEntries.load (std::memory_order_acquire);

    for (int i = 0; i < n; ++i)
        if (entries[i].name == method)
            return entries[i].rule.load (std::memory_order_relaxed);

    return ApiClass::undeclaredRule;
}

bool NamedMethodRules::admitsMethodCall (const juce::Identifier& method) const noexcept
{
    if (threadRuleOf (method) == ApiClass::anyThread)
        return true;

    const auto* threads = ruleThreads.load (std::memory_order_acquire);

    // Either sign of the audio thread is enough to refuse: a script run marked as such, or the set
    // engine's own answer. With no engine set, the first still applies.
    if (! OrvaJavascriptEngine::RootObject::isRunOnAudioThread() && (threads == nullptr || ! threads->isCurrentThreadAudio()))
        return true;

    ApiClass::reportAudioThreadRefusal (ruleObjectName, method);
    return false;
}

void NamedMethodRules::declareThreadRule (const juce::Identifier& method, ApiClass::ThreadRule rule) noexcept
{
    // Relaxed is enough here because only the declaring thread changes the count.
    const int n = numEntries.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
    {
        // A known method is changed in place and takes no new entry, so its rule can still be
        // changed when all 64 entries are in use.
        if (entries[i].name == method)
        {
            entries[i].rule.store (rule, std::memory_order_relaxed);
            return;
        }
    }

    if (n == maxMethods)
        return;

    // written before the count that publishes it
    entries[n].name = method;
    entries[n].rule.store (rule, std::memory_order_relaxed);
    numEntries.store (n + 1, std::memory_order_release);
}

//==============================================================================
namespace
{
// One declared function. The fields are atomic because a repeated declaration may rewrite the rule
// and the object name while other threads read them.
struct NativeFunctionEntry
{
    std::atomic<NativeFunctionRules::Function> function { nullptr };
    std::atomic<ApiClass::ThreadRule> rule { ApiClass::undeclaredRule };
    std::atomic<const char*> objectName { nullptr };
};

// The process-wide list behind NativeFunctionRules. Entries are appended and never removed, so a
// pointer returned by find() stays valid.
struct NativeFunctionTable
{
    NativeFunctionEntry entries[NativeFunctionRules::maxFunctions];
    std::atomic<int> numEntries { 0 };
    juce::SpinLock addLock; // declarations only: readers take no lock

    const NativeFunctionEntry* find (NativeFunctionRules::Function f) const noexcept
    {
        // Limits the search to published entries. The acquire makes their contents visible, so
        // relaxed loads are enough for the fields.
        const int n = numEntries.load (std::memory_order_acquire);

        for (int i = 0; i < n; ++i)
            if (entries[i].function.load (std::memory_order_relaxed) == f)
                return entries + i;

        return nullptr;
    }
};

NativeFunctionTable& nativeFunctionTable() noexcept
{
    // A function-local static is built on first use, so a declaration made during static
    // initialisation finds the table ready.
    static NativeFunctionTable table;
    return table;
}
} // namespace

void NativeFunctionRules::declare (Function function, ApiClass::ThreadRule rule, const char* objectName) noexcept
{
    if (function == nullptr)
        return;

    auto& t = nativeFunctionTable();
    // The lock makes search and append one step. Otherwise two threads could both miss the same
    // function, or both write to the same free entry.
    const juce::SpinLock::ScopedLockType sl (t.addLock);

    if (auto* found = t.find (function))
    {
        // find() returns a const entry for its readers; the table itself isn't const, so writing
        // through the cast is allowed.
        auto* entry = const_cast<NativeFunctionEntry*> (found);
        entry->rule.store (rule, std::memory_order_relaxed);
        entry->objectName.store (objectName, std::memory_order_relaxed);
        return;
    }

    // The lock already orders this load after the previous declaration.
    const int n = t.numEntries.load (std::memory_order_relaxed);

    if (n == maxFunctions)
        return;

    // written before the count that publishes it
    t.entries[n].function.store (function, std::memory_order_relaxed);
    t.entries[n].rule.store (rule, std::memory_order_relaxed);
    // Only the pointer is stored, so the text must live as long as the table; a string literal
    // does.
    t.entries[n].objectName.store (objectName, std::memory_order_relaxed);
    t.numEntries.store (n + 1, std::memory_order_release);
}

ApiClass::ThreadRule NativeFunctionRules::ruleOf (Function function) noexcept
{
    auto* entry = nativeFunctionTable().find (function);
    // A function that isn't in the table, null included, counts as undeclared.
    return entry != nullptr ? entry->rule.load (std::memory_order_relaxed) : ApiClass::undeclaredRule;
}

const char* NativeFunctionRules::objectNameOf (Function function) noexcept
{
    auto* entry = nativeFunctionTable().find (function);
    return entry != nullptr ? entry->objectName.load (std::memory_order_relaxed) : nullptr;
}

void NativeFunctionRules::reportRefusal (Function function, const juce::Identifier& method) noexcept
{
    // Without an observer, neither the table search nor the Identifier below is needed, and
    // creating an Identifier may allocate.
    if (! ScriptingObject::isReportObserved())
        return;

    const auto* objectName = objectNameOf (function);
    // JUCE asserts when an Identifier is made from an empty text, so a missing or empty object
    // name becomes a null Identifier, and the report then names the method alone.
    ApiClass::reportAudioThreadRefusal (objectName != nullptr && *objectName != 0 ? juce::Identifier (objectName) : juce::Identifier(),
                                        method);
}

} // namespace orva

// The root scope, its namespaces and storage, code locations and script errors.

#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "engine/scripting/interpreter/ScriptNames.h"
#include "engine/scripting/interpreter/ScriptNodes.h"
#include "engine/scripting/interpreter/ScriptParser.h"
#include "engine/scripting/interpreter/ScriptValueRelease.h"
#include "platform/PlatformServices.h"
#include "engine/scripting/interpreter/ScriptPointerTable.h"

#include <cstring>
#include <vector>

namespace orva
{

Root::RootObject()
{
    specialData = std::make_unique<OrvaSpecialData> (this);
    addRootNatives();
}

Root::~RootObject() = default;

juce::String Root::getStorageKindName (StorageKind kind)
{
    switch (kind)
    {
        case StorageKind::Undeclared:    return "undeclared";
        case StorageKind::LocalVariable: return "local variable";
        case StorageKind::RootVariable:  return "variable";
        case StorageKind::Register:      return "register variable";
        case StorageKind::Constant:      return "const variable";
        case StorageKind::Global:        return "global variable";
    }

    return {};
}

void Root::execute (const juce::String& code, bool isInitCode)
{
    ScriptParser parser (code, {}, specialData.get());

    if (isInitCode && code.isNotEmpty())
        parser.preParseDeclarations (code, {});

    auto block = parser.parseStatementSequence();

    if (cycleCheckEnabled)
        prepareCheck();

    block->execute (Scope (nullptr, this, this), nullptr);
}

juce::var Root::evaluate (const juce::String& code)
{
    ScriptParser parser (code, {}, specialData.get());

    if (code.isNotEmpty())
        parser.preParseDeclarations (code, {});

    ExpPtr expression (parser.parseExpression());
    return expression->evaluate (Scope (nullptr, this, this));
}

juce::String Root::formatError (Error error, const juce::Identifier& callbackName) const
{
    if (! withCallStack)
    {
        juce::String prefix;

        if (auto* callback = specialData->findCallback (callbackName))
        {
            if (error.externalLocation.isEmpty() && callbackName.toString() != "onInit")
            {
                error.externalLocation = callback->getDisplayName();
                prefix = callback->getDisplayName() + " - ";
            }
        }

        return prefix + error.getLocationString() + ": " + error.errorMessage + " ";
    }

    auto text = error.errorMessage + " \n";
    auto current = error;
    bool namedCallback = false;

    const juce::SpinLock::ScopedLockType sl (callStackLock);
    auto* self = const_cast<RootObject*> (this);

    for (int i = callStackEntries.size(); --i >= 0;)
    {
        const auto entry = callStackEntries.getReference (i);

        if (auto* callback = specialData->findCallback (entry.functionName))
        {
            current.externalLocation = callback->getDisplayName();
            namedCallback = true;
        }

        text << ":\t\t\t" << entry.functionName.toString() << "() - " << current.getLocationString() << "\t" << "\n";

        current = Error::atOffset (entry.program, entry.offset, entry.externalFile, {});
    }

    if (! namedCallback)
        text << ":\t\t\t" << callbackName.toString() << "() - " << current.getLocationString() << "\t" << "\n";

    self->callStackEntries.clear();
    return text;
}

juce::String Root::keyTextOf (const juce::var& value, const CodeLocation& location)
{
    if (! value.isObject() || value.isArray())
        return scriptValueText (value);

    if (objectKeyNumbers == nullptr)
        objectKeyNumbers = std::make_unique<ScriptPointerTable<juce::int64>>();

    const auto [number, isNew] = objectKeyNumbers->tryEmplace (value.getObject(), numObjectKeys + 1);

    if (isNew)
    {
        ++numObjectKeys;

        // the table is the script's data: an entry and its share of the room
        chargeAt (location, [] { chargeRunningMemory (4 * (sizeof (void*) + sizeof (juce::int64))); });
    }

    return "Object " + juce::String (*number);
}

const juce::Array<juce::Identifier>& Root::getHiddenRootNames()
{
    static const juce::Array<juce::Identifier> names { "exec", "eval", "trace", "charToInt", "parseInt", "typeof", "Object", "Math",
                                                      "JSON", "Integer", "Content", "SynthParameters", "Engine", "Synth",
                                                      "Sampler", "Globals", "include" };
    return names;
}

juce::var Root::getArgument (const juce::var::NativeFunctionArgs& args, int index)
{
    return juce::isPositiveAndBelow (index, args.numArguments) ? args.arguments[index] : juce::var();
}

int Root::getArgumentInt (const juce::var::NativeFunctionArgs& args, int index)
{
    return juce::isPositiveAndBelow (index, args.numArguments) ? ScriptValues::toInt32 (args.arguments[index]) : 0;
}

juce::DynamicObject* Root::getBuiltInClass (const juce::var& stored)
{
    auto* o = stored.getObject();

    if (o == nullptr)
        return nullptr;

    // the class objects are told apart by their exact type, without a cast
    const auto& type = typeid (*o);

    // the same type's record first: comparing two records can compare their names
    if (&type == &typeid (StringClass))
        return static_cast<StringClass*> (o);

    if (&type == &typeid (ArrayClass))
        return static_cast<ArrayClass*> (o);

    if (type == typeid (StringClass))
        return static_cast<StringClass*> (o);

    if (type == typeid (ArrayClass))
        return static_cast<ArrayClass*> (o);

    if (type == typeid (ObjectClass))
        return static_cast<ObjectClass*> (o);

    return ScriptValues::getDynamicObject (stored);
}

namespace
{
/** Keeps what a long walk would free among the root's deferred values, while they have room. */
struct DeferredValueTaker : public ScriptValueRelease::LongReleaseTaker
{
    DeferredValueTaker (Root::DeferredValues& d, bool onAudioThread) noexcept : deferred (d)
    {
        if (onAudioThread)
            maxScanned = Root::maxElementsFreedOnAudioThread;
    }

    bool take (juce::var& value) noexcept override
    {
        if (deferred.values.size() >= Root::DeferredValues::capacity)
        {
            deferred.numFreedInline.fetch_add (1, std::memory_order_relaxed);
            return false;
        }

        deferred.values.push_back (std::move (value));
        value = juce::var();
        deferred.numDeferred.fetch_add (1, std::memory_order_relaxed);
        return true;
    }

    Root::DeferredValues& deferred;
};
} // namespace

bool Root::letGoOrDefer (juce::var& value, const juce::var* stillHeld, size_t* walked) noexcept
{
    if (! defersLongReleases())
        return ScriptValueRelease::letGo (value, stillHeld, walked);

    DeferredValueTaker taker (deferredValues, runOnAudioThread);
    return ScriptValueRelease::letGo (value, stillHeld, walked, taker);
}

size_t Root::freeDeferredValues()
{
    if (deferredValues.values.empty())
    {
        if (deferredValues.cyclesWaiting.exchange (false))
            freeDroppedCycles();

        deferredValues.releaseRequested.store (false);
        return 0;
    }

    std::vector<juce::var> taken;
    taken.reserve (DeferredValues::capacity);
    taken.swap (deferredValues.values);
    deferredValues.releaseRequested.store (false);

    size_t walked = 0;

    for (auto& v : taken)
    {
        size_t n = 0;

        if (! ScriptValueRelease::letGo (v, nullptr, &n))
        {
            const juce::SpinLock::ScopedLockType sl (droppedCyclesLock);
            droppedCycles.keep (std::move (v));
        }

        walked += n;
    }

    if (deferredValues.cyclesWaiting.exchange (false))
        freeDroppedCycles();

    // freeing inside a run is the run's work
    if (walked > 0)
        budgetCounter.fetch_add (walked, std::memory_order_relaxed);

    deferredValues.numReleased.fetch_add (taken.size(), std::memory_order_relaxed);
    return taken.size();
}

void Root::letGoObject (juce::var& value, const juce::var* stillHeld) noexcept
{
    size_t walked = 0;

    if (! letGoOrDefer (value, stillHeld, &walked))
    {
        // a full list is freed outside the lock: what that frees may let go
        // of values here again
        std::vector<juce::var> full;

        {
            const juce::SpinLock::ScopedLockType sl (droppedCyclesLock);

            if (! droppedCycles.isFull())
                droppedCycles.add (std::move (value));
            else
                full.swap (droppedCycles.values);
        }

        if (! full.empty())
        {
            const bool freed = KeptCycles::freeUnheld (full);
            const juce::SpinLock::ScopedLockType sl (droppedCyclesLock);

            // the reserved room comes back, with what was kept meanwhile
            for (auto& v : droppedCycles.values)
                full.push_back (std::move (v));

            droppedCycles.values.swap (full);
            droppedCycles.numFreeings += freed ? 1 : 0;
            droppedCycles.add (std::move (value));
        }
    }

    value = juce::var();

    // a long walk counts against the time limit at the next check
    if (walked > 0)
        budgetCounter.fetch_add (walked, std::memory_order_relaxed);
}

void Root::startExecution (double limitSeconds) noexcept
{
    // the limit counts from here: work before the first check (a conversion
    // of a long text, a native's loop) is part of the run's time
    deadlineMs.store (juce::Time::getMillisecondCounterHiRes() + limitSeconds * 1000.0, std::memory_order_relaxed);
    budgetCounter.store (0, std::memory_order_relaxed);
    stopMark.store (stopRequests.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

const char* Root::checkBudget() noexcept
{
    const char* message = nullptr;

    if (stopRequests.load (std::memory_order_relaxed) != stopMark.load (std::memory_order_relaxed))
        message = "Execution was stopped";
    else if (juce::Time::getMillisecondCounterHiRes() > deadlineMs.load (std::memory_order_relaxed) + (double) timeoutCounter)
        message = "Execution timed out";

    // once spent, every count checks again: a nested entry that ends in the
    // error (and is caught) leaves the outer code to end in it too
    budgetCounter.store (message != nullptr ? budgetCheckInterval : 0, std::memory_order_relaxed);
    return message;
}

void Root::checkTimeoutNow (const CodeLocation& location)
{
    if (auto* message = checkBudget())
        location.throwError (message);
}

void Root::chargeBudget (juce::uint64 units)
{
    const auto n = budgetCounter.load (std::memory_order_relaxed) + units;
    budgetCounter.store (n, std::memory_order_relaxed);

    if (n >= budgetCheckInterval)
        if (auto* message = checkBudget())
            throw juce::String (message);
}

Root::RunScope::RunScope (RootObject& r, double limitSeconds, bool onAudioThread) noexcept
    : root (r), previous (runningRoot), previousOnAudioThread (r.runOnAudioThread)
{
    runningRoot = &root;

    if (root.runDepth.fetch_add (1, std::memory_order_relaxed) == 0)
    {
        root.runOnAudioThread = onAudioThread;
        root.startExecution (limitSeconds);
    }
    else
    {
        root.runOnAudioThread = root.runOnAudioThread || onAudioThread;
        root.addToBudget (budgetCheckInterval); // an entry is costly work: the next count reads the clock
    }
}

Root::RunScope::~RunScope()
{
    root.runOnAudioThread = previousOnAudioThread;

    // the outermost run asks once for the values it kept to be freed
    if (root.runDepth.fetch_sub (1, std::memory_order_relaxed) == 1)
    {
        auto& deferred = root.deferredValues;

        const bool waiting = ! deferred.values.empty() || deferred.cyclesWaiting.load();

        if (waiting && ! deferred.releaseRequested.load() && root.deferredReleaseRequest != nullptr)
        {
            const bool asked = root.deferredReleaseRequest (root.deferredReleaseContext);
            deferred.releaseRequested.store (asked);

            // they stay until the next run asks again (or the engine ends)
            if (! asked)
                deferred.numRequestsRefused.fetch_add (1, std::memory_order_relaxed);
        }
    }

    runningRoot = previous;
}

Root::RunningScope::RunningScope (const RootObject& r, const juce::DynamicObject* scope) noexcept
    : root (r), scopeObject (scope), outer (innermostScope)
{
    innermostScope = this;
}

Root::RunningScope::~RunningScope()
{
    innermostScope = outer;
}

//==============================================================================
namespace
{
/** Adds up the bytes below values, each array, object and text once; a list
    of pending values instead of recursion, so any nesting depth is walked. */
struct MemoryMeasure
{
    static constexpr juce::uint64 bytesPerValue = sizeof (juce::var);
    static constexpr juce::uint64 bytesPerContainer = Root::containerBytes;

    /** The room the heap holds for the elements: their capacity, not their count. */
    template <typename Element>
    static juce::uint64 roomOf (const Element* elements, int numElements) noexcept
    {
        const auto room = (juce::uint64) platform::getHeapBlockSize (elements);
        return juce::jmax (room, (juce::uint64) juce::jmax (0, numElements) * sizeof (Element));
    }

    void add (const juce::var& v)
    {
        if (v.isString() || v.isArray() || v.isObject())
            pending.push_back (&v);
    }

    void addObjectProperties (const juce::DynamicObject& o)
    {
        if (! seen.insert (&o))
            return;

        // only read; the framework gives the properties through a non-const call
        auto& properties = const_cast<juce::DynamicObject&> (o).getProperties();
        total += bytesPerContainer;
        addSet (properties);
    }

    void addSet (const juce::NamedValueSet& set)
    {
        total += roomOf (set.begin(), set.size());
        addNames (set);
    }

    /** The values of a table of names and values (a table of a namespace or call). */
    template <typename NamedValues>
    void addSet (const NamedValues& set)
    {
        total += (juce::uint64) set.size() * (bytesPerValue + sizeof (juce::Identifier));
        addNames (set);
    }

    template <typename NamedValues>
    void addNames (const NamedValues& set)
    {
        for (auto& p : set)
        {
            // a long name is a text of its own (short ones are few and shared)
            if (ScriptNames::isLong (p.name))
                pendingNames.push_back (p.name.getCharPointer().getAddress());

            add (p.value);
        }
    }

    void addKept (const KeptCycles& kept)
    {
        for (auto& v : kept.values)
            add (v);
    }

    /** The walk is work of the run too: a spent budget ends it. */
    juce::uint64 finish()
    {
        Root::WorkMeter meter;

        while (! pending.empty() || ! pendingNames.empty())
        {
            if (! pendingNames.empty())
            {
                const auto* bytes = pendingNames.back();
                pendingNames.pop_back();

                if (seen.insert (bytes))
                {
                    const auto numBytes = std::strlen (bytes);
                    total += bytesPerContainer + numBytes;
                    meter.add (1 + numBytes / 64);
                }

                continue;
            }

            const auto& v = *pending.back();
            pending.pop_back();
            meter.add (1);

            if (v.isString())
            {
                const auto text = v.toString();
                const auto* bytes = text.toRawUTF8();

                // the stored bytes, counted as the run's work: decoding each
                // character of a text of megabytes took seconds at every charge
                if (seen.insert (bytes))
                {
                    const auto numBytes = std::strlen (bytes);
                    total += Root::textBytes + numBytes;
                    meter.add (numBytes / 64);
                }
            }
            else if (auto* array = v.getArray())
            {
                if (! seen.insert (array))
                    continue;

                total += bytesPerContainer + roomOf (array->getRawDataPointer(), array->size());

                for (auto& element : *array)
                    add (element);
            }
            else if (auto* buffer = dynamic_cast<juce::VariantBuffer*> (v.getObject()))
            {
                if (seen.insert (buffer))
                    total += bytesPerContainer + (juce::uint64) juce::jmax (0, buffer->getSize()) * sizeof (float);
            }
            else if (auto* o = v.getDynamicObject())
            {
                addObjectProperties (*o);
            }
            else if (seen.insert (v.getObject()))
            {
                total += bytesPerContainer;
            }
        }

        return total;
    }

    ScriptPointerTable<unsigned char> seen;
    std::vector<const juce::var*> pending;
    std::vector<const char*> pendingNames;
    juce::uint64 total = 0;
};
} // namespace

juce::uint64 Root::measureMemory()
{
    // long names that no value holds any more are freed first
    ScriptNames::sweep();

    MemoryMeasure m;
    m.addObjectProperties (*this);

    const auto addNamespace = [&m] (const JavascriptNamespace& ns)
    {
        for (int i = 0; i < RegisterStorage::numSlots; ++i)
            m.add (ns.registerStorage.getSlot (i).value);

        m.addSet (ns.constantTable);

        for (auto* f : ns.inlineFunctionObjects)
        {
            m.addSet (f->localProperties);
            m.add (f->lastReturnValue);

            if (f->currentCall != nullptr)
                for (auto& v : f->currentCall->argumentValues)
                    m.add (v);
        }
    };

    addNamespace (*specialData);

    for (auto* ns : specialData->namespaceList)
        addNamespace (*ns);

    for (auto* c : specialData->callbackList)
    {
        m.addSet (c->localValues);

        for (auto& v : c->parameterValues)
            m.add (v);

        m.addKept (c->droppedCycles);
    }

    {
        const juce::SpinLock::ScopedLockType sl (droppedCyclesLock);
        m.addKept (droppedCycles);
    }

    // held until they are freed
    for (auto& v : deferredValues.values)
        m.add (v);

    if (auto* globals = specialData->globalsObject.get())
        m.addObjectProperties (*globals);

    for (auto* s = innermostScope; s != nullptr; s = s->outer)
        if (&s->root == this && s->scopeObject != nullptr)
            m.addObjectProperties (*s->scopeObject);

    const auto total = m.finish();
    memoryCharged.store (total, std::memory_order_relaxed);

    return total;
}

void Root::chargeMemory (juce::uint64 bytes)
{
    const auto charged = memoryCharged.load (std::memory_order_relaxed) + bytes;

    if (charged <= memoryLimit)
    {
        memoryCharged.store (charged, std::memory_order_relaxed);
        return;
    }

    // what was charged includes freed values: count what is really held
    auto held = measureMemory();

    // values dropped while they led back to themselves are kept until here:
    // freed, they may be the difference. Not on the audio thread: there the
    // run ends, and they are freed later with the deferred values.
    if (held + bytes > memoryLimit && runOnAudioThread)
        deferredValues.cyclesWaiting.store (true);
    else if (held + bytes > memoryLimit && freeDroppedCycles())
        held = measureMemory();

    // values kept to be freed later are freed now, off the audio thread
    if (held + bytes > memoryLimit && ! runOnAudioThread && freeDeferredValues() > 0)
        held = measureMemory();

    if (held + bytes > memoryLimit)
        throw juce::String ("Out of memory: the script's data would exceed " + juce::String ((juce::int64) (memoryLimit >> 20)) + " MB");

    memoryCharged.store (held + bytes, std::memory_order_relaxed);
}

namespace
{
/** Frees what only the list holds; the list keeps its reserved room (keeping
    a value allocates nothing) and what was kept in it meanwhile. */
template <typename Lock>
bool freeKept (KeptCycles& kept, Lock& lock)
{
    std::vector<juce::var> taken;

    {
        const typename Lock::ScopedLockType sl (lock);
        taken.swap (kept.values);
    }

    if (taken.empty())
    {
        const typename Lock::ScopedLockType sl (lock);
        kept.values.swap (taken);
        return false;
    }

    // the walk leaves every value it frees void; when it can't run, they stay
    const bool freed = KeptCycles::freeUnheld (taken);

    if (freed)
        taken.clear();

    const typename Lock::ScopedLockType sl (lock);

    for (auto& v : kept.values)
        taken.push_back (std::move (v));

    kept.values.swap (taken);
    kept.numFreeings += freed ? 1 : 0;
    return true;
}
} // namespace

bool Root::freeDroppedCycles()
{
    bool anyKept = freeKept (droppedCycles, droppedCyclesLock);

    // a callback's list is touched only by the thread that runs the engine
    juce::DummyCriticalSection noLock;

    for (auto* c : specialData->callbackList)
        anyKept = freeKept (c->droppedCycles, noLock) || anyKept;

    return anyKept;
}

void Root::chargeArrayGrowth (juce::int64 newSize, juce::int64 oldSize)
{
    if (newSize > maxArraySize)
        throw juce::String ("Array size " + juce::String (newSize) + " exceeds the maximum array size of " + juce::String (maxArraySize));

    const auto before = storageBytes (oldSize, sizeof (juce::var));
    const auto after = storageBytes (newSize, sizeof (juce::var));

    if (after > before)
        chargeRunningMemory (after - before);
}

void Root::chargeNewContainer (juce::int64 numElements, size_t elementBytes)
{
    chargeRunningMemory (containerBytes + storageBytes (numElements, elementBytes));
}

void Root::chargeNewKey (int numKeys)
{
    constexpr auto keyBytes = sizeof (juce::NamedValueSet::NamedValue);
    const auto before = storageBytes (numKeys, keyBytes);
    const auto after = storageBytes (numKeys + 1, keyBytes);

    // most keys fit the room there is; the charge is the room's growth, and one key
    chargeRunningMemory (after - before + keyBytes);
}

void Root::chargeTextGrowth (juce::uint64 newBytes, juce::uint64 oldBytes)
{
    if (newBytes > maxTextBytes)
        throw juce::String ("Text of " + juce::String ((juce::int64) newBytes) + " bytes exceeds the maximum text size of "
                            + juce::String ((juce::int64) maxTextBytes) + " bytes");

    if (newBytes > oldBytes)
        chargeRunningMemory (newBytes - oldBytes + (oldBytes == 0 ? textBytes : 0));
}

//==============================================================================
const Root::SourceTexts::Text& Root::SourceTexts::add (const juce::String& program, const juce::String& externalFile)
{
    texts.push_front ({ program, externalFile });
    return texts.front();
}

const juce::String& Root::CodeLocation::getProgram() const noexcept
{
    static const juce::String none;
    return text != nullptr ? text->program : none;
}

const juce::String& Root::CodeLocation::getExternalFile() const noexcept
{
    static const juce::String none;
    return text != nullptr ? text->externalFile : none;
}

void Root::CodeLocation::throwError (const juce::String& message) const
{
    throw Error::atLocation (*this, message);
}

namespace
{
Root::Error errorAt (const juce::String& program, const char* end, const juce::String& externalFile, const juce::String& message)
{
    Root::Error e;
    e.lineNumber = 1;
    e.columnNumber = 1;

    auto start = program.getCharPointer();

    for (auto p = start; p.getAddress() < end && ! p.isEmpty();)
    {
        ++e.columnNumber;

        if (p.getAndAdvance() == '\n')
        {
            e.columnNumber = 1;
            ++e.lineNumber;
        }
    }

    e.charIndex = (int) (end - start.getAddress());
    e.errorMessage = message;
    e.externalLocation = externalFile;
    return e;
}
} // namespace

Root::Error Root::Error::atLocation (const CodeLocation& location, const juce::String& message)
{
    const auto& program = location.getProgram();
    return errorAt (program, location.text != nullptr ? location.location.getAddress() : program.toRawUTF8(), location.getExternalFile(), message);
}

Root::Error Root::Error::atOffset (const juce::String& program, int offset, const juce::String& externalFile, const juce::String& message)
{
    return errorAt (program, program.toRawUTF8() + juce::jlimit (0, (int) program.getNumBytesAsUTF8(), offset), externalFile, message);
}

Root::Error Root::Error::forBreakpoint (int index, int line, int column, int charIndex, const juce::String& externalLocation)
{
    Error e;
    e.errorMessage = "Breakpoint " + juce::String (index + 1) + " was hit";
    e.lineNumber = line;
    e.columnNumber = column;
    e.charIndex = charIndex;
    e.externalLocation = externalLocation;
    return e;
}

juce::String Root::Error::getLocationString() const
{
    if (externalLocation.isNotEmpty() && ! externalLocation.contains ("()"))
        return externalLocation + " (" + juce::String (lineNumber) + ")";

    return "Line " + juce::String (lineNumber) + ", column " + juce::String (columnNumber);
}

//==============================================================================
int RegisterStorage::addRegister (const juce::Identifier& name, const juce::var& value)
{
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = slots[i];

        if (slot.name == name || slot.name.isNull())
        {
            slot.name = name;
            slot.value = value;
            return i;
        }
    }

    return -1;
}

int RegisterStorage::indexOf (const juce::Identifier& name) const noexcept
{
    for (int i = 0; i < numSlots; ++i)
    {
        if (slots[i].name.isNull())
            return -1;

        if (slots[i].name == name)
            return i;
    }

    return -1;
}

int RegisterStorage::getNumUsed() const noexcept
{
    int n = 0;

    while (n < numSlots && ! slots[n].name.isNull())
        ++n;

    return n;
}

//==============================================================================
Root::Callback::Callback (const juce::Identifier& callbackName, int numArguments, double bufferTimeMs)
    : name (callbackName), numArgs (juce::jlimit (0, maxParameters, numArguments)), bufferTime (bufferTimeMs)
{
    for (auto& v : parameterValues)
        v = juce::var::undefined();
}

Root::Callback::~Callback() = default;

void Root::Callback::setBody (std::unique_ptr<BlockStatement> newBody, SourceTexts::Ptr texts)
{
    body = std::move (newBody);
    bodyTexts = std::move (texts);
    defined = body != nullptr && ! body->statements.empty();
    findBufferStatements();
}

//==============================================================================
Root::OrvaSpecialData::OrvaSpecialData (RootObject* root)
    : JavascriptNamespace ("root"), rootObject (root)
{
}

Root::OrvaSpecialData::~OrvaSpecialData()
{
    clearDebugRows();
    callbackList.clear();
    globalsObject = nullptr;
    namespaceList.clear();
    apiClassNames.clear();
    apiClassList.clear();
}

Root::StorageKind Root::OrvaSpecialData::getStorageKind (const juce::Identifier& name) const
{
    if (constantTable.contains (name))
        return StorageKind::Constant;

    if (registerStorage.indexOf (name) != -1)
        return StorageKind::Register;

    if (globalsObject != nullptr && globalsObject->hasProperty (name))
        return StorageKind::Global;

    if (rootObject->hasProperty (name))
        return StorageKind::RootVariable;

    return StorageKind::Undeclared;
}

void Root::OrvaSpecialData::checkStorageConflict (StorageKind kind, const juce::Identifier& name, const CodeLocation& location) const
{
    const auto existing = getStorageKind (name);

    if (existing == kind || existing == StorageKind::Undeclared || existing == StorageKind::LocalVariable)
        return;

    location.throwError ("Identifier " + name.toString() + " is already defined as " + getStorageKindName (existing));
}

Root::JavascriptNamespace* Root::OrvaSpecialData::findNamespace (const juce::Identifier& id)
{
    if (id == namespaceId)
        return this;

    for (auto* ns : namespaceList)
        if (ns->namespaceId == id)
            return ns;

    return nullptr;
}

Root::Callback* Root::OrvaSpecialData::findCallback (const juce::Identifier& name) const
{
    for (auto* c : callbackList)
        if (c->name == name)
            return c;

    return nullptr;
}

void Root::OrvaSpecialData::clear()
{
    clearDebugRows();
    clearInlineFunctions();
    constantTable.clear();
    callbackList.clear();
    globalsObject = nullptr;
    apiClassNames.clear();
    apiClassList.clear();
}

} // namespace orva

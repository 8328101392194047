/*
 * Builds the tree of scopes a compilation works in, lays out the class-level variables in one
 * memory block, and keeps the function classes that compiled code can call. Scopes link to parents
 * and children through weak references, so lookups climb to the root class scope for its namespace
 * handler and data, or search down from it by id. Class data goes through a fixed order: reserve
 * every size, allocate once, place each symbol in the order of the reservations, then write
 * initial values. The global scope sits at the top and outlives the classes below it.
 */
#include "engine/dsp_language/compiler/Scopes.h"

#include "engine/dsp_language/compiler/ConsoleFunctions.h"
#include "engine/dsp_language/compiler/MathFunctions.h"
#include "engine/dsp_language/frontend/StructType.h"

#include <cstdlib>
#include <cstring>


namespace tamo
{
namespace jit
{

namespace
{
// Works for alignments that are not powers of two as well: 13 aligned to 8 gives (13 + 7) / 8 * 8
// = 16, and 16 stays 16. An alignment of 0 returns the value unchanged, which avoids a division by
// zero.
uint64_t alignUp (uint64_t value, uint64_t alignment) noexcept
{
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// Flattens an id into one list, so "a::b" becomes a, b and ids of different depth can be compared
// part by part.
juce::Array<juce::Identifier> getComponents (const QualifiedId& id)
{
    auto c = id.getPath();

    if (! id.getIdentifier().isNull())
        c.add (id.getIdentifier());

    return c;
}
} // namespace

//==============================================================================
BaseScope::BaseScope (const QualifiedId& id, BaseScope* p)
    : scopeId (id), parent (p)
{
    if (p == nullptr)
        scopeType = Global;
    else if (p->getParent() == nullptr)
        scopeType = Class;
    else if (p->getParent()->getParent() == nullptr)
        scopeType = Function;
    else
        scopeType = Anonymous;

    // Runs in the base constructor, so a register scope is already listed here while its id is
    // still empty; its own constructor sets the id afterwards.
    if (p != nullptr)
        p->childScopes.add (this);
}

BaseScope::~BaseScope()
{
    if (auto* p = parent.get())
    {
        // Has to run before the master reference is cleared: after that the parent's weak entry
        // for this scope reads null and would no longer match. Counting down keeps the indices
        // still to visit valid after a removal.
        for (int i = p->childScopes.size(); --i >= 0;)
            if (p->childScopes.getReference (i).get() == this)
                p->childScopes.remove (i);
    }

    masterReference.clear();
}

ClassScope* BaseScope::getRootClassScope() const
{
    auto* s = const_cast<BaseScope*> (this);

    // Stops at the child of the global scope. On the global scope itself the loop does nothing and
    // the cast below gives null.
    while (auto* p = s->getParent())
    {
        if (p->getScopeType() == Global)
            break;

        s = p;
    }

    return dynamic_cast<ClassScope*> (s);
}

RootClassData* BaseScope::getRootData() const
{
    if (auto* c = getRootClassScope())
        return c->getOwnRootData().get();

    return nullptr;
}

GlobalScope* BaseScope::getGlobalScope() const
{
    auto* s = const_cast<BaseScope*> (this);

    // Tests the scope type and not a missing parent, so a chain that ends without a global scope
    // leaves s null and returns null.
    while (s != nullptr && s->getScopeType() != Global)
        s = s->getParent();

    return dynamic_cast<GlobalScope*> (s);
}

NamespaceHandler* BaseScope::getNamespaceHandler() const
{
    if (auto* c = getRootClassScope())
        return c->getHandler();

    return nullptr;
}

bool BaseScope::isKnownSymbol (const QualifiedId& id) const
{
    auto* h = getNamespaceHandler();
    return h != nullptr && h->getSymbolType (id) != NamespaceHandler::SymbolType::Undefined;
}

BaseScope* BaseScope::getScopeForSymbol (const QualifiedId& id) const
{
    // The global scope declares only its object classes; it does not search the class scopes below
    // it.
    if (scopeType == Global)
    {
        if (auto* g = dynamic_cast<const GlobalScope*> (this))
            if (g->getObjectClass (id) != nullptr)
                return const_cast<BaseScope*> (this);

        return nullptr;
    }

    auto* root = getRootClassScope();
    // Looks for the declaring scope and not the symbol: for "a::b::x" it searches the scope with
    // the id "a::b". The search starts at the root class, so the result is the same from any scope
    // below it.
    return root != nullptr ? findScopeForId (root, id.getParent()) : nullptr;
}

BaseScope* BaseScope::findScopeForId (const BaseScope* scope, const QualifiedId& id)
{
    if (scope->scopeId == id)
        return const_cast<BaseScope*> (scope);

    for (const auto& c : scope->childScopes)
        if (auto* child = c.get())
            if (auto* found = findScopeForId (child, id))
                return found;

    // Reached only after the whole subtree failed to match. The root class scope then stands in
    // for ids that may be namespaces, which have no scope node of their own; without a handler it
    // accepts every id.
    if (scope->getRootClassScope() == scope)
    {
        auto* h = scope->getNamespaceHandler();

        if (h == nullptr || h->isPossibleNamespace (id))
            return const_cast<BaseScope*> (scope);
    }

    return nullptr;
}

//==============================================================================
RegisterScope::RegisterScope (BaseScope* parentScope, const QualifiedId& id)
    : BaseScope ({}, parentScope)
{
    const auto parentId = parentScope != nullptr ? parentScope->getScopeSymbol() : QualifiedId();
    // Under the parent "a::f", the id "a::f::b" is kept, while "x::b" becomes "a::f::b". A child's
    // id therefore always extends its parent's, which the search by id relies on.
    scopeId = id.getParent() == parentId ? id : parentId.getChildId (id.getIdentifier());
}

FunctionScope::FunctionScope (BaseScope* parentScope, const QualifiedId& id)
    : RegisterScope (parentScope, id)
{
    // Overrides the kind derived from the depth: a function inside a struct lies one level deeper
    // than one in the top-level class and would otherwise count as anonymous.
    scopeType = Function;
}

//==============================================================================
RootClassData::RootClassData() : FunctionClass (QualifiedId()) {}

RootClassData::~RootClassData()
{
    // The entries hold raw addresses into the block, so they go before the memory does.
    symbols.clear();
    memory.release();
}

juce::Result RootClassData::reserveSize (const TypeDesc& type)
{
    const auto size = type.getByteSize();
    const auto alignment = type.getAlignment();

    if (size == 0 || alignment == 0)
        return juce::Result::ok();

    // With 5 bytes reserved, a type of size 8 and alignment 8 starts at 8 and raises the reserved
    // size to 16.
    const auto start = alignUp (dataSize, alignment);

    // Testing the size alone first keeps the 64-bit sum in the second test from wrapping around
    // for a huge type.
    if (size > maxDataSize || start + size > maxDataSize)
        return juce::Result::fail ("Class data exceeds the limit of " + juce::String ((int) (maxDataSize >> 20)) + " MiB");

    dataSize = (uint32_t) (start + size);
    largestAlignment = juce::jmax (largestAlignment, (uint32_t) juce::jmin<uint64_t> (alignment, 16));
    return juce::Result::ok();
}

juce::Result RootClassData::allocateData (bool guarded)
{
    // A second block would leave the addresses in the table pointing into the first one.
    if (data != nullptr)
        return juce::Result::fail ("Class data is allocated already");

    // For 20 reserved bytes the plain block has 32, while the guarded one is asked for exactly 20
    // so that its end stays close to the guard page. A class without variables still requests 1 or
    // 16 bytes.
    const bool ok = guarded ? memory.allocate (juce::jmax<uint32_t> (dataSize, 1), largestAlignment, true)
                            : memory.allocate ((size_t) alignUp (juce::jmax<uint64_t> (dataSize, 16), 16), 16, false);

    if (! ok)
        return juce::Result::fail ("Can't allocate the class data");

    data = memory.getData();
    allocatedSize = memory.getSize();
    return juce::Result::ok();
}

bool RootClassData::contains (const QualifiedId& id) const
{
    for (const auto& e : symbols)
        if (e.s.id == id)
            return true;

    return false;
}

juce::Result RootClassData::addSymbol (BaseScope* declaringScope, const Symbol& s)
{
    if (contains (s.id))
        return juce::Result::fail (s.toString() + "already exists");

    const auto alignment = s.typeInfo.getAlignment();
    const auto size = s.typeInfo.getByteSize();

    if (alignment == 0 || size == 0)
        return juce::Result::fail ("No data size specified");

    // Repeats the arithmetic of reserveSize, so the order of the symbols matters: sizes 4, 4, 8
    // with matching alignments need 16 bytes, but placed as 4, 8, 4 they need 20 and the last one
    // may be refused.
    const auto position = alignUp (writePosition, alignment);

    if (data == nullptr || position + size > allocatedSize)
        return juce::Result::fail ("No room in the class data for " + s.toString());

    auto* bytes = static_cast<uint8_t*> (data);
    // Clears the padding as well as the variable: from write position 5 to a variable of 8 bytes
    // placed at 8, that is 11 bytes.
    std::memset (bytes + writePosition, 0, (size_t) (position + size - writePosition));

    TableEntry e;
    e.s = s;
    e.data = bytes + position;
    e.scope = declaringScope;
    symbols.add (e);

    writePosition = (uint32_t) (position + size);
    return juce::Result::ok();
}

// An id that is no entry itself may name a member: for an entry "a::s", the id "a::s::x::y" starts
// at the address of s and adds the offsets of x and y.
void* RootClassData::getDataPointer (const QualifiedId& id) const
{
    const auto components = getComponents (id);

    for (const auto& e : symbols)
    {
        if (e.s.id == id)
            return e.data;

        const auto entryComponents = getComponents (e.s.id);

        // An entry can only contain the id if it is a complex type and has fewer components, which
        // leaves at least one to resolve as a member.
        if (! e.s.typeInfo.isComplexType() || entryComponents.size() >= components.size())
            continue;

        bool isPrefix = true;

        for (int i = 0; i < entryComponents.size(); ++i)
            isPrefix = isPrefix && entryComponents[i] == components[i];

        if (! isPrefix)
            continue;

        auto* address = static_cast<uint8_t*> (e.data);
        auto type = e.s.typeInfo.getComplexType();

        for (int i = entryComponents.size(); i < components.size(); ++i)
        {
            auto* st = dynamic_cast<StructType*> (type.get());

            if (st == nullptr)
                break;

            // The offset is read before type is replaced, because type may hold the reference that
            // keeps st alive. A member of a plain type makes type null, which ends the walk.
            address += st->getMemberOffset (components[i]);
            type = st->getMemberComplexType (components[i]);
        }

        return address;
    }

    return nullptr;
}

juce::Result RootClassData::initData (BaseScope* scope, const Symbol& s, InitialiserList::Ptr list)
{
    auto* root = scope->getRootClassScope();

    // Only the root class scope owns table entries by full id. For a struct's scope the symbol is
    // a member, and the list is written into the instances of that struct instead.
    if (scope == root)
    {
        for (const auto& e : symbols)
        {
            if (e.s.id != s.id)
                continue;

            if (e.s.typeInfo.isComplexType())
                return e.s.typeInfo.getComplexType()->initialise (e.data, list);

            TypedValue v;
            const auto r = list != nullptr ? list->getValue (0, v) : juce::Result::fail ("type mismatch");

            if (r.failed())
                return r;

            // No conversion happens here: a value of another type is refused and the variable
            // keeps its content. Struct members, in contrast, convert the value to the member's
            // type.
            if (v.getType() != e.s.typeInfo.getType())
                return juce::Result::fail ("type mismatch");

            TypedValue::storeAt (e.data, 0, v);
            return juce::Result::ok();
        }
    }

    if (auto* cs = dynamic_cast<ClassScope*> (scope))
        if (auto st = dynamic_cast<StructType*> (cs->getClassType().get()))
            return initSubClassMembers (st, s.id.getIdentifier(), list);

    return juce::Result::fail ("not found");
}

// A member has no address of its own in the table, so this goes through the complex entries and
// writes the value at the member's offset in each object that forEach reports for the type. A
// struct without any instance is no error and returns ok.
juce::Result RootClassData::initSubClassMembers (ComplexType::Ptr type, const juce::Identifier& memberName, InitialiserList::Ptr list)
{
    for (const auto& e : symbols)
    {
        if (! e.s.typeInfo.isComplexType())
            continue;

        e.s.typeInfo.getComplexType()->forEach ([&] (ComplexType::Ptr t, void* address)
        {
            if (auto* st = dynamic_cast<StructType*> (t.get()))
            {
                if (! st->hasMember (memberName))
                    return false;

                auto* memberAddress = static_cast<uint8_t*> (address) + st->getMemberOffset (memberName);

                if (auto memberType = st->getMemberComplexType (memberName))
                {
                    memberType->initialise (memberAddress, list);
                }
                else
                {
                    TypedValue v;

                    if (list != nullptr && list->getValue (0, v).wasOk())
                        TypedValue::storeAt (memberAddress, 0, v.convertTo (st->getMemberTypeInfo (memberName).getType()));
                }
            }
            else
            {
                t->initialise (address, list);
            }

            return false;
        }, type, e.data);
    }

    return juce::Result::ok();
}

juce::String RootClassData::dumpTable() const
{
    juce::String text ("Dumping root data table\n");

    for (const auto& e : symbols)
    {
        const auto name = (e.s.resolved ? juce::String() : juce::String ("unresolved ")) + e.s.id.toString();

        if (auto t = e.s.typeInfo.getComplexType())
        {
            text << t->toString() << " " << (e.s.resolved ? e.s.typeInfo.toString() + " " : juce::String ("unresolved "))
                 << e.s.id.toString() << "\n";
            int level = 0;
            t->dumpData (text, level, data, e.data);
        }
        else
        {
            const auto typeId = e.s.typeInfo.getType();
            dumpValueLine (text, 0, name, data, e.data, TypeHelpers::getNativeSize (typeId), typeId);
        }
    }

    return text;
}

//==============================================================================
juce::String RuntimeErrorRecord::toString() const
{
    if (kind == OutOfBounds)
        return "Line " + juce::String (line) + ": Out of bounds buffer access: " + juce::String (value);

    if (kind == LoopBudget)
        return "Line " + juce::String (line) + ": Loop budget exceeded: " + juce::String (value);

    return {};
}

//==============================================================================
JitCallableObject::~JitCallableObject()
{
    // The weak reference is null when the object was never registered or its global scope is being
    // destroyed, and then there is nothing to leave.
    if (auto* g = dynamic_cast<GlobalScope*> (globalScope.get()))
        g->deregisterObject (getClassName());
}

void JitCallableObject::setGlobalScope (GlobalScope* s)
{
    globalScope = s;
}

GlobalScope* JitCallableObject::getGlobalScope() const noexcept
{
    // Only a global scope is ever set.
    return static_cast<GlobalScope*> (globalScope.get());
}

//==============================================================================
ClassScope::ClassScope (BaseScope* p, const QualifiedId& className, ComplexType::Ptr type)
    : BaseScope (className, p), classType (type)
{
    // Only a class directly below the global scope gets a runtime and root data; nested struct
    // scopes reach them through the root class scope. Creating one also makes it the current class
    // and resets the buffer handler, which all classes of that global scope share.
    if (p != nullptr && p->getScopeType() == Global)
    {
        if (auto* g = dynamic_cast<GlobalScope*> (p))
        {
            g->setCurrentClassScope (this);
            g->getBufferHandler().reset();
        }

        runtime = std::make_unique<asmjit::JitRuntime>();
        rootData = new RootClassData();
    }

    // By depth alone a struct inside the top-level class would count as a function scope, so a
    // named class scope sets its kind itself.
    if (! className.getIdentifier().isNull())
        scopeType = Class;
}

ClassScope::~ClassScope()
{
    // Drops only this scope's reference: someone who still holds the root data keeps its block
    // alive. The machine code ends with the runtime in any case, so no compiled function may be
    // called after this.
    rootData = nullptr;
    classType = nullptr;
    runtime.reset();
}

//==============================================================================
GlobalScope::GlobalScope()
    : FunctionClass (QualifiedId()),
      BaseScope (QualifiedId(), nullptr),
      bufferHandler (std::make_unique<BufferHandler>())
{
    addFunctionClass (new MathFunctions());
    // The console goes in as an object class and not as an inner class like the maths functions,
    // so it knows its global scope and can be found by getObjectClass.
    addObjectClass (new ConsoleFunctions());
}

GlobalScope::~GlobalScope()
{
    // Must come first: objects that die while the lists are cleared then see no global scope and
    // do not call deregisterObject on a list that is being emptied.
    clearScopeReferences();
    objectClasses.clear();
    innerClasses.clear();
    debugHandlers.clear();
    deleteListeners.clear();
    bufferHandler.reset();
    currentClassScope = nullptr;
}

void GlobalScope::addOptimization (const juce::Identifier& passId)
{
    optimizationPasses.addIfNotAlreadyThere (passId);
}

void GlobalScope::addDebugHandler (DebugHandler* h)
{
    // A handler registered twice would receive each message twice.
    for (const auto& d : debugHandlers)
        if (d.get() == h)
            return;

    debugHandlers.add (h);
}

void GlobalScope::removeDebugHandler (DebugHandler* h)
{
    for (int i = debugHandlers.size(); --i >= 0;)
        if (debugHandlers.getReference (i).get() == h)
            debugHandlers.remove (i);
}

void GlobalScope::logMessage (const juce::String& text)
{
    // The size is read again on each pass, so a handler that changes the list from its callback
    // cannot push the index past the end.
    for (int i = 0; i < debugHandlers.size(); ++i)
        if (auto* d = debugHandlers.getReference (i).get())
            d->logMessage (text);
}

void GlobalScope::addObjectClass (JitCallableObject* object)
{
    // The list counts a reference, so an object passed straight from new belongs to the scope from
    // here on.
    objectClasses.add (object);
    object->setGlobalScope (this);
}

FunctionClass* GlobalScope::getObjectClass (const QualifiedId& id) const
{
    for (auto* c : objectClasses)
        if (c->getClassName() == id)
            return c;

    return nullptr;
}

FunctionClass* GlobalScope::getGlobalFunctionClass (const QualifiedId& id) const
{
    if (auto* c = getObjectClass (id))
        return c;

    for (auto* c : innerClasses)
        if (c->getClassName() == id)
            return c;

    return nullptr;
}

void GlobalScope::deregisterObject (const QualifiedId& id)
{
    // Released after the listeners heard of them: a removed object that dies
    // then finds itself gone from the list already.
    juce::ReferenceCountedArray<FunctionClass> removed;

    for (int i = objectClasses.size(); --i >= 0;)
        if (objectClasses[i]->getClassName() == id)
            removed.add (objectClasses.removeAndReturn (i));

    // Also ends the nested call made by the destructor of an object that was just removed, so the
    // listeners hear of it once.
    if (removed.isEmpty())
        return;

    for (int i = 0; i < deleteListeners.size(); ++i)
        if (auto* l = deleteListeners.getReference (i).get())
            l->objectWasDeleted (id);
}

void GlobalScope::addObjectDeleteListener (ObjectDeleteListener* l)
{
    // Held weakly, so a listener may die without signing off. Added twice, it is told twice.
    deleteListeners.add (l);
}

void GlobalScope::registerFunctionClasses (NamespaceHandler& handler)
{
    const auto previous = handler.getCurrentNamespaceName();
    // Switches to the root so that the symbols do not land in whatever namespace the handler is
    // in; the previous one is restored at the end.
    handler.switchToNamespace (QualifiedId());

    TypeDesc classType (Types::Pointer, true);

    for (auto* c : objectClasses)
        handler.addSymbol (c->getClassName(), classType, NamespaceHandler::SymbolType::StaticFunctionClass);

    for (auto* c : innerClasses)
        handler.addSymbol (c->getClassName(), classType, NamespaceHandler::SymbolType::StaticFunctionClass);

    handler.switchToNamespace (previous);
}

bool GlobalScope::hasFunction (const QualifiedId& id) const
{
    for (auto* c : objectClasses)
        if (c->hasFunction (id))
            return true;

    for (auto* c : innerClasses)
        if (c->hasFunction (id))
            return true;

    return false;
}

void GlobalScope::addMatchingFunctions (juce::Array<FunctionDesc>& matches, const QualifiedId& id) const
{
    FunctionClass::addMatchingFunctions (matches, id);

    // The object classes live in a private list of this class that the base implementation cannot
    // see, so their matches are added here.
    for (auto* c : objectClasses)
        c->addMatchingFunctions (matches, id);
}

void GlobalScope::setBufferHandler (BufferHandler* ownedHandler)
{
    // The old handler is deleted at once, so references obtained from getBufferHandler before this
    // call become invalid. The pointer is never null afterwards, which getBufferHandler relies on.
    bufferHandler.reset (ownedHandler != nullptr ? ownedHandler : new BufferHandler());
}

} // namespace jit
} // namespace tamo

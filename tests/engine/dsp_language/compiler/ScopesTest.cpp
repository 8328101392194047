/*
 * Exercises the scope tree and the services that hang off it: class data, object registry,
 * breakpoints, buffers and the editor's entries. Scopes are chained from a GlobalScope downwards,
 * and a class scope directly below it owns the RootClassData that the scopes under it share. Class
 * data goes through fixed steps: reserve room for the symbols, allocate once, add the symbols,
 * then write initial values. Breakpoint state changes at once, but listeners hear of it when
 * handleAsyncUpdate runs, which the tests call by hand. Many tests let a listener, handler or
 * scope die early, since the lists that hold them have to skip the dead ones.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/compiler/BreakpointDataProvider.h"
#include "engine/dsp_language/frontend/StructType.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tamo_test;

namespace
{
QualifiedId qid (const char* text) { return QualifiedId::fromString (text); }

/** A global scope with a top-level class scope below it. */
struct TamoClassData : public ::testing::Test
{
    TamoClassData() : classScope (&global, {}) {}

    // Dereferences without a check, which holds because classScope sits directly below the global
    // scope; a nested class scope would give null here.
    RootClassData& data() { return *classScope.getOwnRootData(); }

    /** Reserves every symbol, allocates, then places them in order. */
    void place (const juce::Array<Symbol>& symbols, bool guarded = false)
    {
        // Everything is reserved before the one allocation, because the block does not grow later.
        // A failing ASSERT leaves only this helper, not the test that called it, so later checks
        // in the test still run.
        for (const auto& s : symbols)
            ASSERT_TRUE (data().reserveSize (s.typeInfo).wasOk());

        ASSERT_TRUE (data().allocateData (guarded).wasOk());

        // Added in the order of the reservations, as the padding between entries depends on which
        // types are neighbours.
        for (const auto& s : symbols)
            ASSERT_TRUE (data().addSymbol (&classScope, s).wasOk()) << s.toString();
    }

    size_t offsetOf (const char* id) const
    {
        auto* d = const_cast<TamoClassData*> (this)->data().getDataPointer (qid (id));
        // The distance from the start of the block. An id that was not placed has a null pointer
        // and gives a meaningless number, so this is for placed names.
        return (size_t) (static_cast<uint8_t*> (d) - static_cast<uint8_t*> (const_cast<TamoClassData*> (this)->data().getDataBlock()));
    }

    // Comes before classScope, which points to it, so it is built first and destroyed last.
    GlobalScope global;
    ClassScope classScope;
};

/** struct Outer { int a; Inner inner; } with struct Inner { double d; float f; }. */
TypeDesc makeNestedStruct()
{
    StructType::Ptr inner = new StructType (qid ("Inner"));
    inner->addMember ("d", TypeDesc (Types::Double));
    inner->addMember ("f", TypeDesc (Types::Float));
    // The layout has to be final before this struct becomes a member of the outer one, whose own
    // layout depends on the inner size and alignment.
    inner->finaliseLayout();

    StructType::Ptr outer = new StructType (qid ("Outer"));
    outer->addMember ("a", TypeDesc (Types::Integer));
    // Wrapping the pointer adds a reference held by the outer struct's member, so the inner type
    // outlives the local variable.
    outer->addMember ("inner", TypeDesc (ComplexType::Ptr (inner.get())));
    outer->finaliseLayout();
    return TypeDesc (ComplexType::Ptr (outer.get()));
}
} // namespace

TEST_F (TamoClassData, ReservationsHoldEveryPlacedEntry)
{
    // int aN = 1; double bN = 2.0; four times: bare sizes would reserve 48.
    juce::Array<Symbol> symbols;

    for (int i = 0; i < 4; ++i)
    {
        symbols.add (makeSymbol (("a" + juce::String (i)).toRawUTF8(), Types::Integer));
        symbols.add (makeSymbol (("b" + juce::String (i)).toRawUTF8(), Types::Double));
    }

    place (symbols);
    // Each pair takes 16 bytes: the int at 0, four bytes of padding, the double at 8. Four pairs
    // make 64, and the last double starts at 3 * 16 + 8 = 56.
    EXPECT_EQ (data().getReservedSize(), 64u);
    EXPECT_EQ (data().getUsedSize(), 64u);
    EXPECT_EQ (offsetOf ("b3"), 56u);

    // Every entry written to its end stays inside the block (ASan watches).
    for (int i = 0; i < data().getNumEntries(); ++i)
    {
        const auto& e = data().getEntry (i);
        // Writes the full size through the entry's own pointer; had the padding been left out of
        // the reservation, the last entries would run past the block.
        std::memset (e.data, 0xff, (size_t) e.s.typeInfo.getByteSize());
    }

    EXPECT_EQ (reinterpret_cast<uintptr_t> (data().getDataBlock()) % 16, 0u);
}

TEST_F (TamoClassData, OffsetsFollowTheAlignmentOfEachType)
{
    // The double cannot follow the int directly: x takes 0 to 4, y moves up to 8 and ends at 16, z
    // takes 16 to 20. The total stays 20, without padding at the end.
    place ({ makeSymbol ("x", Types::Integer), makeSymbol ("y", Types::Double), makeSymbol ("z", Types::Float) });

    EXPECT_EQ (offsetOf ("x"), 0u);
    EXPECT_EQ (offsetOf ("y"), 8u);
    EXPECT_EQ (offsetOf ("z"), 16u);
    EXPECT_EQ (data().getReservedSize(), 20u);
    EXPECT_EQ (data().getUsedSize(), 20u);

    auto* bytes = static_cast<uint8_t*> (data().getDataBlock());

    // The 20 reserved bytes are rounded up to 32, a multiple of 16, so the bytes after z can be
    // read and have to be zero too.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (bytes[i], 0) << "the block is zero-filled to 32 bytes";

    EXPECT_EQ (data().getDataPointer (qid ("w")), nullptr);
}

// Guarded, the block is the reserved size up to the largest alignment and
// ends at a page without access: nothing of it lies past the last entry.
TEST_F (TamoClassData, GuardedBlocksEndAtTheirPage)
{
    place ({ makeSymbol ("x", Types::Integer), makeSymbol ("y", Types::Double), makeSymbol ("z", Types::Float) }, true);

    EXPECT_TRUE (data().isGuarded());
    // 20 bytes rounded up to a multiple of 8, the alignment of the double. In the unguarded case
    // the same entries get 32 bytes.
    EXPECT_EQ (data().getAllocatedSize(), 24u);
    EXPECT_EQ (offsetOf ("z"), 16u);

    auto* block = static_cast<uint8_t*> (data().getDataBlock());
    // Because the end is fixed to the page boundary, the start is wherever 24 bytes before it
    // falls. That is a multiple of 8 but not of 16, so guarded blocks do not have the 16-byte
    // alignment of unguarded ones.
    EXPECT_EQ (reinterpret_cast<uintptr_t> (block) % 8, 0u);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (block + 24) % GuardedMemory::getPageSize(), 0u);

    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (block[i], 0);

    GuardedMemory m;
    ASSERT_TRUE (m.allocate (4, 4, true));
    EXPECT_EQ (reinterpret_cast<uintptr_t> (static_cast<uint8_t*> (m.getData()) + 4) % GuardedMemory::getPageSize(), 0u);
    EXPECT_FALSE (m.allocate (8, 3, true)) << "alignments are powers of two";
    // The refused request has also given up the earlier 4-byte block, so a pointer taken before a
    // failed allocate must not be used.
    EXPECT_EQ (m.getData(), nullptr);
}

TEST_F (TamoClassData, RefusalsLeaveTheTableUnchanged)
{
    // Reserves and uses exactly 4 bytes, so there is no room left for anything further.
    place ({ makeSymbol ("x", Types::Float) });

    struct Case
    {
        Symbol s;
        const char* message;
    };

    // The name alone decides about duplicates: x is refused as a double as well as a float.
    // Dynamic and void have no size to place, while a block has one but finds the reservation used
    // up.
    const Case cases[] = {
        { makeSymbol ("x", Types::Float), "float xalready exists" },
        { makeSymbol ("x", Types::Double), "double xalready exists" },
        { makeSymbol ("d", Types::Dynamic), "No data size specified" },
        { makeSymbol ("v", Types::Void), "No data size specified" },
        { makeSymbol ("unreserved", Types::Block), "No room in the class data for block unreserved" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (data().addSymbol (&classScope, c.s).getErrorMessage(), c.message);
        // Checked after each refusal, so one that moved the offset or added an entry is caught at
        // the case that did it.
        EXPECT_EQ (data().getUsedSize(), 4u);
        EXPECT_EQ (data().getNumEntries(), 1);
    }

    EXPECT_TRUE (data().contains (qid ("x")));
    EXPECT_FALSE (data().allocateData().wasOk()) << "allocated once";
}

TEST_F (TamoClassData, OversizedClassDataIsRefusedBeforeAllocation)
{
    // The limit divided by 8 is the number of doubles that fit exactly; one more puts the request
    // 8 bytes over.
    const TypeDesc huge (ComplexType::Ptr (new SpanType (TypeDesc (Types::Double), (int) (RootClassData::maxDataSize / 8) + 1)));
    const auto r = data().reserveSize (huge);
    EXPECT_EQ (r.getErrorMessage(), "Class data exceeds the limit of 64 MiB");
    EXPECT_EQ (data().getReservedSize(), 0u);

    // Just under the cap is accepted; one more value crosses it.
    const TypeDesc large (ComplexType::Ptr (new SpanType (TypeDesc (Types::Double), (int) (RootClassData::maxDataSize / 8) - 1)));
    // One double fewer than the limit leaves 8 bytes. The float takes 4 of them, and the last 4
    // cannot hold another double, so that request fails and the reserved size stays 4 below the
    // limit.
    EXPECT_TRUE (data().reserveSize (large).wasOk());
    EXPECT_TRUE (data().reserveSize (TypeDesc (Types::Float)).wasOk());
    EXPECT_FALSE (data().reserveSize (TypeDesc (Types::Double)).wasOk());
    EXPECT_EQ (data().getReservedSize(), RootClassData::maxDataSize - 4);
}

TEST_F (TamoClassData, NestedMembersAndInitialValues)
{
    const auto outer = makeNestedStruct();
    auto s = Symbol (qid ("o"), outer);
    // The int takes offsets 0 to 4 and the struct follows at 4.
    place ({ makeSymbol ("i", Types::Integer), s });

    auto* base = static_cast<uint8_t*> (data().getDataPointer (qid ("o")));
    EXPECT_EQ (offsetOf ("o"), 4u) << "a struct aligns as its first member";
    // Inside the outer struct, a takes 0 to 4 and inner is moved to 8 for its double; f comes
    // after the 8 bytes of d. Member paths are resolved through the struct types, as the table
    // holds just the entry o.
    EXPECT_EQ (static_cast<uint8_t*> (data().getDataPointer (qid ("o::inner::f"))), base + 8 + 8);
    EXPECT_EQ (static_cast<uint8_t*> (data().getDataPointer (qid ("o::inner"))), base + 8);
    EXPECT_EQ (static_cast<uint8_t*> (data().getDataPointer (qid ("o::a"))), base);

    // A float value is not converted for an int entry but refused, and the int given next is
    // accepted.
    EXPECT_EQ (data().initData (&classScope, makeSymbol ("i", Types::Integer), InitialiserList::makeSingleList (TypedValue (2.5f))).getErrorMessage(),
               "type mismatch");
    EXPECT_TRUE (data().initData (&classScope, makeSymbol ("i", Types::Integer), InitialiserList::makeSingleList (TypedValue (7))).wasOk());

    int i = 0;
    std::memcpy (&i, data().getDataPointer (qid ("i")), sizeof (i));
    EXPECT_EQ (i, 7);

    EXPECT_EQ (data().initData (&classScope, makeSymbol ("nothing", Types::Integer), InitialiserList::makeSingleList (TypedValue (7))).getErrorMessage(),
               "not found");

    // A struct's class scope initialises that member in every object of the struct.
    auto* innerType = outer.getStructType()->getMemberComplexType ("inner").get();
    // Members are named by struct here, "Inner::d", not by object. The type handed to the scope
    // tells initData which struct to look for, and it finds the one inside o.
    ClassScope structScope (&classScope, qid ("Inner"), innerType);
    // The list holds the int 4 and the member is a double, so this write converts, as the value
    // read back below shows.
    EXPECT_TRUE (data().initData (&structScope, makeSymbol ("Inner::d", Types::Double), InitialiserList::makeSingleList (TypedValue (4))).wasOk());

    double d = 0;
    // Copied bytewise, so the read does not depend on alignment: the member lies at block offset 4
    // + 8 = 12.
    std::memcpy (&d, data().getDataPointer (qid ("o::inner::d")), sizeof (d));
    EXPECT_EQ (d, 4.0);
}

TEST_F (TamoClassData, DumpText)
{
    place ({ makeSymbol ("x", Types::Integer), makeSymbol ("y", Types::Double), makeSymbol ("z", Types::Float),
             Symbol (qid ("o"), makeNestedStruct()) });
    data().initData (&classScope, makeSymbol ("y", Types::Double), InitialiserList::makeSingleList (TypedValue (2.0)));

    juce::StringArray lines;
    lines.addLines (data().dumpTable());

    // Each built-in entry: type and name, value, size, offset in the block.
    const char* expected[] = {
        "Dumping root data table",
        "int x{ Value: 0, Size: 4, Offset: 0, Absolute: ",
        "double y{ Value: 2., Size: 8, Offset: 8, Absolute: ",
        "float z{ Value: 0.f, Size: 4, Offset: 16, Absolute: ",
        "Outer Outer o",
    };

    // Guards the indexing below and asks for at least one more line, where the struct's members
    // begin.
    ASSERT_GT (lines.size(), 5) << data().dumpTable();

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (lines[i].startsWith (expected[i])) << lines[i];

    // The struct's members follow, with their offsets in the block.
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("Offset: 20,")) << data().dumpTable();
}

//==============================================================================
TEST (TamoScopes, KindsFollowTheDepth)
{
    // Each scope refers to the one above it, and as locals they are destroyed from the innermost
    // outwards.
    GlobalScope g;
    ClassScope top (&g, {});
    FunctionScope f (&top, qid ("f"));
    RegisterScope block (&f, qid ("f::b"));
    RegisterScope inner (&block, qid ("f::b::c"));
    // Its kind comes from being a class scope, not from its place: even below two anonymous blocks
    // it reports Class.
    ClassScope nested (&inner, qid ("S"));

    EXPECT_EQ (g.getScopeType(), BaseScope::Global);
    EXPECT_EQ (top.getScopeType(), BaseScope::Class);
    EXPECT_EQ (f.getScopeType(), BaseScope::Function);
    EXPECT_EQ (block.getScopeType(), BaseScope::Anonymous);
    EXPECT_EQ (inner.getScopeType(), BaseScope::Anonymous);
    EXPECT_EQ (nested.getScopeType(), BaseScope::Class);

    EXPECT_EQ (inner.getRootClassScope(), &top);
    EXPECT_EQ (inner.getGlobalScope(), &g);
    EXPECT_EQ (inner.getRootData(), top.getOwnRootData().get());
    EXPECT_EQ (g.getRootClassScope(), nullptr);
    EXPECT_EQ (static_cast<BaseScope&> (nested).getRootData(), top.getOwnRootData().get()) << "a struct scope has none of its own";
    // The nested class, though built later, has not taken the place of the top-level one.
    EXPECT_EQ (g.getCurrentClassScope(), &top);
}

TEST (TamoScopes, RegisterScopeIds)
{
    GlobalScope g;
    ClassScope top (&g, {});
    ClassScope parent (&top, qid ("A::B"));

    // Just the last part of the given id is kept and put behind the parent's path: "C::x" loses
    // its C and becomes "A::B::x". The temporary scope is gone after each comparison.
    for (const char* given : { "A::B::x", "x", "C::x" })
        EXPECT_EQ (RegisterScope (&parent, qid (given)).getScopeSymbol().toString(), "A::B::x") << given;
}

TEST (TamoScopes, ScopeForSymbol)
{
    GlobalScope g;
    ClassScope top (&g, {});
    NamespaceHandler h;
    // The lookup needs a handler to tell namespaces from other symbols, and it finds the one set
    // at the top class.
    top.setNamespaceHandler (&h);

    FunctionScope f (&top, qid ("f"));
    RegisterScope b (&f, qid ("f::b"));

    EXPECT_EQ (b.getScopeForSymbol (qid ("f::b::x")), &b);
    // The block's own path does not fit f::y, so the search moves up to the function, whose path
    // does.
    EXPECT_EQ (b.getScopeForSymbol (qid ("f::y")), &f);
    EXPECT_EQ (b.getScopeForSymbol (qid ("x")), &top) << "class level";
    EXPECT_EQ (b.getScopeForSymbol (qid ("Unknown::x")), &top) << "could name a namespace";

    h.addSymbol (qid ("V"), TypeDesc (Types::Integer), NamespaceHandler::SymbolType::Variable);
    // The same shape as Unknown::x above, yet the answer changes once the handler knows V as a
    // variable: an unknown prefix gets the benefit of the doubt, a known non-namespace does not.
    EXPECT_EQ (b.getScopeForSymbol (qid ("V::x")), nullptr) << "a variable is no namespace";

    EXPECT_EQ (g.getScopeForSymbol (qid ("x")), nullptr);
}

TEST (TamoScopes, ADeadScopeLeavesItsSiblings)
{
    GlobalScope g;
    ClassScope top (&g, {});
    FunctionScope f (&top, qid ("f"));

    RegisterScope first (&f, qid ("f::a"));
    // Held by pointer so that the middle one of three children can be destroyed first, which shows
    // that the remaining two keep their order.
    auto second = std::make_unique<RegisterScope> (&f, qid ("f::b"));
    RegisterScope third (&f, qid ("f::c"));

    ASSERT_EQ (f.getNumChildScopes(), 3);
    second.reset();
    ASSERT_EQ (f.getNumChildScopes(), 2);
    EXPECT_EQ (f.getChildScope (0), &first);
    EXPECT_EQ (f.getChildScope (1), &third);

    // A child that outlives its parent skips the unregistration.
    auto orphanParent = std::make_unique<RegisterScope> (&f, qid ("f::p"));
    RegisterScope orphan (orphanParent.get(), qid ("f::p::q"));
    orphanParent.reset();
    // The child sees null instead of a stale parent, and its own destruction at the end of the
    // test has to work without one.
    EXPECT_EQ (orphan.getParent(), nullptr);
}

//==============================================================================
namespace
{
struct TestObject : public JitCallableObject
{
    explicit TestObject (const char* id) : JitCallableObject (qid (id)) {}
    void registerFunctions() override {}
};

struct DeleteListener : public GlobalScope::ObjectDeleteListener
{
    void objectWasDeleted (const QualifiedId& id) override { ids.add (id.toString()); }
    juce::StringArray ids;
};
} // namespace

TEST (TamoGlobalScope, DeregisteredObjectsTellLiveListenersOnly)
{
    GlobalScope g;
    DeleteListener live;
    auto dead = std::make_unique<DeleteListener>();
    // Registered ahead of the live listener and then destroyed, so the notice has to get past a
    // dead entry to reach the live one.
    g.addObjectDeleteListener (dead.get());
    g.addObjectDeleteListener (&live);
    dead.reset();

    FunctionClass::Ptr keep = new TestObject ("Obj");
    // The test keeps its own reference, which makes it possible to tell removal from the registry
    // apart from deletion of the object.
    g.addObjectClass (dynamic_cast<JitCallableObject*> (keep.get()));
    g.addObjectClass (new TestObject ("Other"));

    EXPECT_EQ (g.getObjectClass (qid ("Obj")), keep.get());
    EXPECT_EQ (g.getGlobalFunctionClass (qid ("Obj")), keep.get());
    // The whole path has to match; an equal last name is not enough.
    EXPECT_EQ (g.getGlobalFunctionClass (qid ("A::Obj")), nullptr) << "another path length";

    g.deregisterObject (qid ("Missing"));
    EXPECT_TRUE (live.ids.isEmpty());

    g.deregisterObject (qid ("Obj"));
    EXPECT_EQ (live.ids, juce::StringArray ("Obj"));
    EXPECT_EQ (g.getObjectClass (qid ("Obj")), nullptr);
    // The remaining reference is the test's, so the registry has let go of its own.
    EXPECT_EQ (keep->getReferenceCount(), 1) << "removed, not deleted";

    // An object that dies deregisters itself.
    keep = nullptr;
    FunctionClass::Ptr selfRemoving = new TestObject ("Temp");
    g.addObjectClass (dynamic_cast<JitCallableObject*> (selfRemoving.get()));
    g.deregisterObject (qid ("Temp"));
    selfRemoving = nullptr;
    // Each id appears once: both objects were destroyed after being deregistered, and that sends
    // no second notice.
    EXPECT_EQ (live.ids, juce::StringArray ({ "Obj", "Temp" }));
}

TEST (TamoGlobalScope, FunctionClassSymbolsAndLookups)
{
    GlobalScope g;
    FunctionClass::Ptr lib = new FunctionClass (qid ("Lib"));
    auto* sin = new FunctionDesc();
    sin->id = qid ("sin");
    sin->returnType = TypeDesc (Types::Double);
    lib->addFunction (sin);
    g.addFunctionClass (lib);
    g.addObjectClass (new TestObject ("Obj"));

    NamespaceHandler h;
    h.pushNamespace ({});
    // Registration happens from inside a nested namespace. The libraries must still be found under
    // their plain names, and the handler has to be back in Inside afterwards.
    h.pushNamespace ("Inside");
    g.registerFunctionClasses (h);

    EXPECT_EQ (h.getCurrentNamespaceName(), qid ("Inside"));

    // The scope's own libraries and the added ones.
    for (auto name : { "Math", "Console", "Lib", "Obj" })
        EXPECT_TRUE (h.isStaticFunctionClass (qid (name))) << name;

    EXPECT_TRUE (g.hasFunction (qid ("Lib::sin")));
    EXPECT_FALSE (g.hasFunction (qid ("Lib::cos")));

    juce::Array<FunctionDesc> matches;
    g.addMatchingFunctions (matches, qid ("Lib::sin"));
    // Matches are appended to the caller's array, which was empty before.
    EXPECT_EQ (matches.size(), 1);
}

TEST (TamoGlobalScope, OptimisationsAndDebugHandlers)
{
    GlobalScope g;
    EXPECT_TRUE (g.getOptimizationPassList().isEmpty());
    g.addOptimization ("Inlining");
    g.addOptimization ("ConstantFolding");
    g.addOptimization ("Inlining");
    // Adding Inlining a second time has no effect, so a pass name is listed once.
    EXPECT_EQ (g.getOptimizationPassList().size(), 2);

    g.logMessage ("nobody listens");

    LogCollector first;
    auto gone = std::make_unique<LogCollector>();
    g.addDebugHandler (&first);
    g.addDebugHandler (gone.get());
    g.addDebugHandler (&first);
    // Destroyed while still registered: the message below has to skip it and still reach the first
    // handler.
    gone.reset();

    g.logMessage ("text");
    EXPECT_EQ (first.lines, juce::StringArray ("text")) << "one reference per handler";
}

//==============================================================================
namespace
{
struct HitListener : public BreakpointHandler::Listener
{
    void breakpointWasHit (BreakpointHandler&, bool running) override { calls.add (running ? "running" : "stopped"); }
    juce::StringArray calls;
};
} // namespace

TEST (TamoBreakpointHandler, ResumeAndAbort)
{
    BreakpointHandler h;
    HitListener live;
    auto dead = std::make_unique<HitListener>();
    h.addListener (dead.get());
    h.addListener (&live);
    dead.reset();

    EXPECT_TRUE (h.isRunning());
    h.markStopped();
    // The state changes as soon as markStopped returns, while the listener hears nothing until the
    // update is handled.
    EXPECT_FALSE (h.isRunning());
    EXPECT_FALSE (h.isResumeRequested());
    h.handleAsyncUpdate();
    EXPECT_EQ (live.calls, juce::StringArray ("stopped"));

    // Under abort a resume changes nothing.
    h.setAbort (true);
    // Aborting takes precedence: the request is dropped, not kept for later, so after the reset a
    // new resume is needed.
    h.resume();
    EXPECT_FALSE (h.isRunning());
    EXPECT_FALSE (h.isResumeRequested());

    // Returns the abort flag as it was before clearing, so the caller learns whether the stop had
    // been aborted.
    EXPECT_TRUE (h.reset()) << "the abort flag it cleared";
    EXPECT_FALSE (h.isAborted());
    h.resume();
    EXPECT_TRUE (h.isRunning());
    EXPECT_TRUE (h.isResumeRequested());
    h.handleAsyncUpdate();
    EXPECT_EQ (live.calls, juce::StringArray ({ "stopped", "running" }));
}

TEST (TamoBreakpointHandler, ListenersAreHeldOnceAndRemoved)
{
    BreakpointHandler h;
    HitListener a, b;
    h.addListener (&a);
    h.addListener (&a);
    h.addListener (&b);

    h.markStopped();
    h.handleAsyncUpdate();
    EXPECT_EQ (a.calls, juce::StringArray ("stopped")) << "added twice, told once";
    EXPECT_EQ (b.calls, juce::StringArray ("stopped"));

    h.removeListener (&a);
    h.resume();
    h.handleAsyncUpdate();
    EXPECT_EQ (a.calls, juce::StringArray ("stopped"));
    EXPECT_EQ (b.calls, juce::StringArray ({ "stopped", "running" }));
}

// A stop that comes while a compile aborts the stopped code still tells the
// listeners but never waits: the aborting thread is not held up.
TEST (TamoBreakpointHandler, AStopWhileAbortedDoesNotWait)
{
    BreakpointHandler h;
    HitListener l;
    h.addListener (&l);
    h.setAbort (true);

    h.markStopped();
    // No other thread exists here to resume the handler, so a wait that blocked would hang the
    // test.
    EXPECT_FALSE (h.waitForResume()) << "returns at once, as aborted";
    EXPECT_FALSE (h.isRunning());
    h.handleAsyncUpdate();
    EXPECT_EQ (l.calls, juce::StringArray ("stopped"));

    // Until the reset, Resume does nothing; after it, it resumes.
    h.resume();
    EXPECT_FALSE (h.isResumeRequested());
    EXPECT_TRUE (h.reset());
    h.resume();
    EXPECT_TRUE (h.isResumeRequested());
    // The request made just before satisfies the wait at once; true stands for resumed and false,
    // above, for aborted.
    EXPECT_TRUE (h.waitForResume());
}

//==============================================================================
namespace
{
struct RebuildCounter : public orva::ApiProviderBase::ApiComponentBase
{
    using ApiComponentBase::ApiComponentBase;
    void providerWasRebuilt() override { ++rebuilds; }
    int rebuilds = 0;
};
} // namespace

TEST (TamoBreakpointDataProvider, RowsNameTypeCategoryAndValueOfEachEntry)
{
    GlobalScope scope;
    auto& h = scope.getBreakpointHandler();
    BreakpointDataProvider provider (scope, h);
    // Built from the provider and then registered with it, so that it can count the rebuild
    // notices.
    RebuildCounter table (&provider);
    provider.addRegisteredComponent (&table);

    // Asking for an unknown symbol creates its entry; the provider reads from the same handler.
    auto* x = h.getEntryForSymbol (makeSymbol ("x", Types::Float));
    x->currentValue = TypedValue (0.5f);

    // A symbol of dynamic type is unresolved.
    auto* y = h.getEntryForSymbol (Symbol (QualifiedId (juce::Identifier ("y")), TypeDesc (Types::Dynamic)));
    y->currentValue = TypedValue (7);
    // Kind 1 shows as "global"; x, whose kind is left alone, shows as "local".
    y->scopeKind = 1;

    EXPECT_EQ (provider.rowCount(), 0) << "rows come with a rebuild only";
    provider.rebuild();
    EXPECT_EQ (table.rebuilds, 1);
    ASSERT_EQ (provider.rowCount(), 2);
    EXPECT_EQ (provider.getProviderBase(), &provider);

    struct Row { const char* name; const char* category; juce::String value; int type; };
    // The type number comes from the current value, not from the symbol: y is of dynamic type but
    // holds 7 and reports Integer.
    const Row expected[] = {
        { "float x", "local", TypedValue (0.5f).toString(), Types::Float },
        { "unresolved y", "global", "7", Types::Integer },
    };

    for (int i = 0; i < 2; ++i)
    {
        auto row = provider.rowAt (i);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->nameText(), expected[i].name);
        EXPECT_EQ (row->categoryText(), expected[i].category);
        EXPECT_EQ (row->valueText(), expected[i].value);
        EXPECT_EQ (row->typeNumber(), expected[i].type);
    }

    EXPECT_EQ (provider.rowAt (2), nullptr);
    EXPECT_EQ (provider.rowAt (-1), nullptr);

    // A row held across a rebuild stays valid; the new rows follow the entries.
    auto held = provider.rowAt (0);
    // Empties the entries that the held row was made from. Its text has to survive this, so a row
    // cannot read its name from the entry when asked.
    h.reset();
    provider.rebuild();
    EXPECT_EQ (provider.rowCount(), 0);
    EXPECT_EQ (held->nameText(), "float x");
    EXPECT_EQ (table.rebuilds, 2);
}

TEST (TamoBreakpointHandler, EntriesAndReset)
{
    BreakpointHandler h;
    const auto x = makeSymbol ("x", Types::Float);

    auto* e = h.getEntryForSymbol (x);
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (h.getEntryForSymbol (x), e) << "a symbol keeps its entry";
    EXPECT_EQ (h.getNumEntries(), 1);

    // Starts at 1 because x already occupies one place; after the loop the table is exactly full.
    for (int i = 1; i < BreakpointHandler::numEntries; ++i)
        ASSERT_NE (h.getEntryForSymbol (makeSymbol (("v" + juce::String (i)).toRawUTF8(), Types::Integer)), nullptr);

    // A full table answers null instead of replacing an old entry, so callers have to check the
    // result.
    EXPECT_EQ (h.getEntryForSymbol (makeSymbol ("oneTooMany", Types::Integer)), nullptr);
    EXPECT_EQ (h.getNumEntries(), BreakpointHandler::numEntries);

    // False because no abort was pending; the entries are dropped either way.
    EXPECT_FALSE (h.reset());
    EXPECT_EQ (h.getNumEntries(), 0);

    for (int i = 0; i < BreakpointHandler::numEntries; ++i)
        EXPECT_FALSE (h.getEntry (i).used);

    h.enabled = true;
    h.getEntryForSymbol (x);
    EXPECT_TRUE (h.clear());
    // clear switches the handler off as well as emptying its table.
    EXPECT_FALSE (h.enabled);
    EXPECT_EQ (h.getNumEntries(), 0);
}

//==============================================================================
namespace
{
/** Registers Table0 on every reset; a buffer marked in its second field goes. */
struct TestBufferHandler : public BufferHandler
{
    void registerBuffers() override
    {
        ++registrations;
        // The block refers to the array in this object, so the registered buffer must not be used
        // after the handler is gone.
        getData (getId (0, true), TypedValue::makeBlock (table, 4));
    }

    float table[4] = {};
    int registrations = 0;
};
} // namespace

TEST (TamoBufferHandler, IdsDataAndReset)
{
    EXPECT_EQ (BufferHandler::getId (0, true), juce::Identifier ("Table0"));
    EXPECT_EQ (BufferHandler::getId (0, false), juce::Identifier ("AudioFile0"));
    EXPECT_EQ (BufferHandler::getId (2, false), juce::Identifier ("AudioFile2"));

    TestBufferHandler h;
    float a[8] = {}, b[2] = {};
    const auto first = h.getData ("AudioFile1", TypedValue::makeBlock (a, 8));
    EXPECT_EQ (first.getType(), (int) Types::Block);
    EXPECT_EQ (first.getSizeWord(), 8);
    EXPECT_EQ (h.getNumBuffers(), 1);

    // The first request for an id decides its data. Later ones get that block back and their own
    // argument is ignored, even when the size differs.
    const auto second = h.getData ("AudioFile1", TypedValue::makeBlock (b, 2));
    EXPECT_EQ (second, first) << "the first block stays";
    EXPECT_NE (second, TypedValue::makeBlock (b, 2));
    EXPECT_EQ (h.getNumBuffers(), 1);

    // The mark decides what reset removes: AudioFile1 goes, and registerBuffers then adds Table0,
    // so the count is 1 again with a different buffer.
    h.getBuffer (0)->userData2 = 1;
    h.reset();
    EXPECT_EQ (h.registrations, 1);
    ASSERT_EQ (h.getNumBuffers(), 1);
    EXPECT_EQ (h.getBuffer (0)->id, juce::Identifier ("Table0"));
    EXPECT_EQ (h.getBuffer (0)->isRegistered, 1);
}

TEST (TamoBufferHandler, ANewTopLevelClassResetsTheHandler)
{
    GlobalScope g;
    auto* h = new TestBufferHandler();
    g.setBufferHandler (h);

    {
        // Constructing a class directly below the global scope triggers the reset, so buffers do
        // not carry over unasked from one top-level class to the next.
        ClassScope first (&g, {});
        EXPECT_EQ (h->registrations, 1);
        ClassScope nested (&first, qid ("S"));
        EXPECT_EQ (h->registrations, 1) << "only top-level classes";
        EXPECT_EQ (nested.getOwnRootData(), nullptr);
    }

    ClassScope second (&g, {});
    EXPECT_EQ (h->registrations, 2);
    EXPECT_EQ (g.getCurrentClassScope(), &second);
}

//==============================================================================
TEST (TamoClassScope, EditorEntries)
{
    GlobalScope g;
    ClassScope top (&g, {});
    ClassScope nested (&top, qid ("S"));

    juce::Array<orva::DebugInformationBase::Ptr> list;
    // A leftover entry: the list must be emptied before it is filled, as index 0 is "int"
    // afterwards.
    list.add (nullptr);
    ClassScope::createEditorDocumentation (&nested, list);
    ASSERT_EQ (list.size(), 13) << "no Console entry below the top level";

    EXPECT_EQ (list[0]->nameText(), "int");
    EXPECT_EQ (list[0]->codeToInsert(), "int");
    EXPECT_EQ (list[0]->categoryText(), "Basic Type");
    EXPECT_EQ (list[0]->typeNumber(), 64);
    EXPECT_EQ (list[0]->descriptionText().getText(), "\nA 32bit integer type");
    EXPECT_EQ (list[6]->nameText(), "block");
    EXPECT_EQ (list[6]->typeNumber(), 128);
    EXPECT_EQ (list[7]->nameText(), "processChannel");
    EXPECT_EQ (list[7]->typeNumber(), 9002);
    EXPECT_EQ (list[11]->nameText(), "for-loop");
    EXPECT_EQ (list[11]->typeText(), "float");

    auto* buffer = list[12]->objectForReading();
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->displayName(), "Buffer");
    EXPECT_EQ (buffer->typeNumber(), 9001);

    // At the top level the scope's Console is listed before the Buffer entry.
    ClassScope::createEditorDocumentation (&top, list);
    // One more than for the nested scope and not 13 + 14, so the second call replaced the list
    // too. Console takes index 12 and pushes Buffer to 13.
    ASSERT_EQ (list.size(), 14);
    EXPECT_EQ (list[12]->typeNumber(), 9001);
    EXPECT_EQ (list[12]->objectForReading()->displayName(), "Console");
}

TEST (TamoClassScope, BufferEntryMembers)
{
    ClassScope::BufferDummy b;
    juce::Array<juce::Identifier> names;
    b.collectFunctionNames (names);
    EXPECT_EQ (names.size(), 3);

    // memberInfo returns a raw pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<orva::DebugInformationBase> create (b.memberInfo ("create"));
    ASSERT_NE (create, nullptr);
    EXPECT_EQ (create->codeToInsert(), "Buffer.create(int size)");
    EXPECT_EQ (create->categoryText(), "API call");
    EXPECT_EQ (create->descriptionText().getText(), "\nCreates a empty buffer with the given size");

    std::unique_ptr<orva::DebugInformationBase> table (b.memberInfo ("getTableData"));
    EXPECT_EQ (table->codeToInsert(), "Buffer.getTableData(int tableIndex)");

    // A name outside the collected functions gives null, which needs no deletion.
    EXPECT_EQ (b.memberInfo ("resize"), nullptr);
}

TEST (TamoClassScope, ColoursAndLetters)
{
    struct Case
    {
        int kind;
        uint32_t colour;
        char letter;
    };

    // Colour and letter are separate facts: 16, 32 and 128 share a colour but differ in letter.
    // Kind 0 has an entry of its own and is not treated as unknown, and the last group surrounds
    // the accepted ranges on both sides.
    const Case cases[] = {
        { 64, 0xffbe952c, 'I' },
        { 16, 0xff7559a4, 'F' },
        { 32, 0xff7559a4, 'D' },
        { 128, 0xff7559a4, 'B' },
        { 143, 0xff00ffff, 'P' },
        { 0, 0xffffffff, 'V' },
        { 7, 0x00000000, 'U' },
        { 9000, 0xff1e90ff, 'F' },
        { 9001, 0xff00ffff, 'A' },
        { 9002, juce::Colour (0xffffff00).withSaturation (0.3f).getARGB(), 'T' },
        { 9003, 0xffffebcd, 'C' },
        { 9004, 0xffffffff, 'T' },
        // Kinds that change nothing.
        { 255, 0x12345678, 'z' },
        { 8999, 0x12345678, 'z' },
        { 9005, 0x12345678, 'z' },
        { -1, 0x12345678, 'z' },
    };

    for (const auto& c : cases)
    {
        // Both are set to recognisable values before each call, because for an unknown kind the
        // function leaves its output arguments as they were.
        juce::Colour colour (0x12345678);
        char letter = 'z';
        ClassScope::getColourAndLetterForType (c.kind, colour, letter);
        EXPECT_EQ (colour.getARGB(), c.colour) << c.kind;
        EXPECT_EQ (letter, c.letter) << c.kind;
    }
}

TEST (TamoClassScope, OnlyTopLevelClassesHoldRootData)
{
    GlobalScope g;
    ClassScope top (&g, {});
    ClassScope nested (&top, qid ("S"));

    // Having root data depends on the parent: the same class gives a scope its own data below the
    // global scope and none below another class.
    EXPECT_NE (top.getOwnRootData(), nullptr);
    EXPECT_EQ (nested.getOwnRootData(), nullptr);
}

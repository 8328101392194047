/*
 * Exercises NamespaceHandler: how symbol ids are resolved through nested and used namespaces, how
 * a symbol's kind, type and constant value are stored, and how complex types are registered once.
 * The handler keeps a current namespace that persists between calls, and adding used namespaces or
 * resolving depends on it, so the tests position it before such steps. Two tests share a fixture
 * that builds one namespace tree, while the others start from an empty handler to watch the root
 * and its children appear.
 */
#include "engine/dsp_language/frontend/NamespaceHandler.h"

#include <gtest/gtest.h>

using namespace tamo;
using namespace tamo::jit;

using SymbolType = NamespaceHandler::SymbolType;

namespace
{
QualifiedId nid (const char* text)
{
    return QualifiedId::fromString (text);
}

/** Makes the namespace of that full id current, creating it from the root. */
void enter (NamespaceHandler& h, const QualifiedId& namespaceId)
{
    // Going back to the root first matters for unqualified ids: a missing one is created inside
    // whatever is current, so entering D while C is current would otherwise give C::D.
    h.switchToNamespace ({});
    h.switchToNamespace (namespaceId);
}

/** Declares each symbol (full ids) in its own namespace. */
void declare (NamespaceHandler& h, std::initializer_list<const char*> ids, SymbolType kind = SymbolType::Variable,
              const TypeDesc& type = TypeDesc (Types::Integer))
{
    // Leaves the handler in the namespace of the last id. An id without a parent, such as x, ends
    // at the root.
    for (auto text : ids)
    {
        const auto symbolId = nid (text);
        enter (h, symbolId.getParent());
        h.addSymbol (symbolId, type, kind);
    }
}

/** root: x; A: x, y; A::B: w; C: y; U1: z, only1; U2: z; D uses U1 and U2;
    E: z and uses U1. */
struct TamoNameResolution : public ::testing::Test
{
    // GoogleTest builds a new fixture object for each test, so symbols added in one test don't
    // reach the other.
    TamoNameResolution()
    {
        // U1 and U2 must exist before D and E refer to them: addUsedNamespace fails for a missing
        // namespace, and its result isn't checked here.
        declare (handler, { "x", "A::x", "A::y", "A::B::w", "C::y", "U1::z", "U1::only1", "U2::z", "E::z" });
        enter (handler, nid ("D"));
        // The used namespace is attached to the current one, hence the enter call before each
        // group.
        handler.addUsedNamespace (nid ("U1"));
        handler.addUsedNamespace (nid ("U2"));
        enter (handler, nid ("E"));
        handler.addUsedNamespace (nid ("U1"));
    }

    NamespaceHandler handler;
};
} // namespace

TEST_F (TamoNameResolution, Table)
{
    struct Case
    {
        const char* current;
        const char* name;
        // When true, finding no match counts as success and the name keeps its spelling.
        bool allowZeroMatches;
        // Compared only when resolve succeeds; the failing rows leave it unused.
        const char* resolved;
        const char* error;
    };

    // A::B holds only w, so A::B::y moves up to A and becomes A::y. C::x reaches the root's x when
    // C is current, but fails from A::B, because the upward search isn't made for a namespace that
    // isn't current. D has no z of its own while U1 and U2 both do, so D::z is ambiguous; E has
    // its own z, which wins over U1::z. Used namespaces count even when their user isn't current,
    // as D::only1 from the root shows.
    const Case cases[] = {
        // a name of an enclosing namespace is qualified, the nearest one wins
        { "A::B", "A::B::y", false, "A::y", "" },
        { "A::B", "A::B::x", false, "A::x", "" },
        { "C", "C::x", false, "x", "" },
        // the current namespace's own symbol stays
        { "A", "A::x", false, "A::x", "" },
        { "A::B", "A::B::w", false, "A::B::w", "" },
        // a foreign name is looked up only where it points
        { "A::B", "C::y", false, "C::y", "" },
        { "A::B", "C::x", false, "", "x can't be resolved" },
        { "A::B", "C::x", true, "C::x", "" },
        // used namespaces
        { "D", "D::z", false, "", "z is ambiguous" },
        { "D", "D::only1", false, "U1::only1", "" },
        { "", "D::only1", false, "U1::only1", "" },
        { "", "E::z", false, "E::z", "" },
        // nothing anywhere
        { "A", "A::missing", false, "", "missing can't be resolved" },
        { "A", "A::missing", true, "A::missing", "" },
        { "", "nowhere", false, "", "nowhere can't be resolved" },
    };

    for (const auto& c : cases)
    {
        enter (handler, nid (c.current));
        // Stops the test at once, since the outcome of a row means nothing from the wrong
        // namespace.
        ASSERT_EQ (handler.getCurrentNamespaceName(), nid (c.current));

        // resolve rewrites the id it is given, so each row needs its own non-const copy.
        auto name = nid (c.name);
        const auto r = handler.resolve (name, c.allowZeroMatches);
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.current << " / " << c.name;

        if (r.wasOk())
        {
            EXPECT_EQ (name, nid (c.resolved)) << c.current << " / " << c.name << " gave " << name.toString();
        }
    }
}

TEST_F (TamoNameResolution, KindsTypesAndFunctions)
{
    handler.switchToNamespace (nid ("A"));
    handler.addSymbol (nid ("A::f"), TypeDesc (Types::Float), SymbolType::Variable);
    // Adding an id that already exists changes nothing: the checks below still find the first kind
    // and type, Variable and Float.
    handler.addSymbol (nid ("A::f"), TypeDesc (Types::Double), SymbolType::Constant);

    EXPECT_EQ (handler.getSymbolType (nid ("A::f")), SymbolType::Variable);
    EXPECT_EQ (handler.getVariableType (nid ("A::f")).getType(), (int) Types::Float);
    // An unknown symbol in a known namespace and an unknown namespace give the same answer,
    // Undefined.
    EXPECT_EQ (handler.getSymbolType (nid ("A::nothing")), SymbolType::Undefined);
    EXPECT_EQ (handler.getSymbolType (nid ("Q::x")), SymbolType::Undefined);
    // Asking for the alias type of something that isn't an alias gives Dynamic rather than the
    // variable's own Float.
    EXPECT_EQ (handler.getAliasType (nid ("A::f")).getType(), (int) Types::Dynamic);

    auto f = nid ("A::B::f");
    handler.switchToNamespace (nid ("A::B"));
    // Resolves before marking: with A::B current, A::B::f is rewritten to A::f, and that existing
    // symbol turns from Variable into Function. With no match the call returns false.
    EXPECT_TRUE (handler.markAsFunction (f));
    EXPECT_EQ (f, nid ("A::f"));
    EXPECT_EQ (handler.getSymbolType (nid ("A::f")), SymbolType::Function);

    auto missing = nid ("A::B::nothing");
    EXPECT_FALSE (handler.markAsFunction (missing));

    // The kind must agree before the type is written, so A::y stays Integer after this failure.
    // The matching Variable call further down does replace it with Double.
    const auto mismatch = handler.setTypeInfo (nid ("A::y"), SymbolType::UsingAlias, TypeDesc (Types::Double));
    EXPECT_EQ (mismatch.getErrorMessage(), "Symbol type mismatch");
    EXPECT_EQ (handler.getVariableType (nid ("A::y")).getType(), (int) Types::Integer);

    EXPECT_EQ (handler.setTypeInfo (nid ("Q::y"), SymbolType::Variable, {}).getErrorMessage(), "Can't find namespace");
    EXPECT_EQ (handler.setTypeInfo (nid ("A::q"), SymbolType::Variable, {}).getErrorMessage(), "Can't find symbol");
    EXPECT_TRUE (handler.setTypeInfo (nid ("A::y"), SymbolType::Variable, TypeDesc (Types::Double)).wasOk());
    EXPECT_EQ (handler.getVariableType (nid ("A::y")).getType(), (int) Types::Double);

    declare (handler, { "Math" }, SymbolType::StaticFunctionClass, TypeDesc (Types::Pointer, true));
    EXPECT_TRUE (handler.isStaticFunctionClass (nid ("Math")));
    EXPECT_FALSE (handler.isStaticFunctionClass (nid ("x")));

    // An id nobody has declared may still turn out to be a namespace; x can't, because it is
    // already a variable.
    EXPECT_TRUE (handler.isPossibleNamespace (nid ("Nothing")));
    EXPECT_FALSE (handler.isPossibleNamespace (nid ("x")));
}

TEST (TamoNamespaceHandler, SwitchingCreatesTheMissingNamespaces)
{
    NamespaceHandler h;
    // A new handler has no root at all, which is why resolve reports an error of its own until the
    // first switch creates one.
    EXPECT_EQ (h.getRoot().get(), nullptr);
    EXPECT_EQ (h.getCurrentNamespaceName(), QualifiedId());

    auto noNamespace = nid ("x");
    EXPECT_EQ (h.resolve (noNamespace).getErrorMessage(), "no namespace available");

    h.switchToNamespace ({});
    ASSERT_NE (h.getRoot().get(), nullptr);
    EXPECT_EQ (h.getRootNamespaceName(), QualifiedId());

    h.switchToNamespace (nid ("A::B"));
    EXPECT_EQ (h.getCurrentNamespaceName(), nid ("A::B"));

    auto a = h.getNamespace (nid ("A"));
    auto ab = h.getNamespace (nid ("A::B"));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (ab, nullptr);
    // One switch to A::B made both levels, so the links are checked in both directions.
    EXPECT_EQ (ab->parent.get(), a.get());
    EXPECT_EQ (a->parent.get(), h.getRoot().get());
    EXPECT_TRUE (a->childNamespaces.contains (ab.get()));

    // An unqualified missing id is made inside the current namespace ...
    h.switchToNamespace ({});
    h.switchToNamespace (nid ("N"));
    h.switchToNamespace (nid ("M"));
    EXPECT_EQ (h.getCurrentNamespaceName(), nid ("N::M"));

    // ... a qualified one from the root, whichever namespace is current.
    h.switchToNamespace (nid ("P::Q"));
    EXPECT_EQ (h.getCurrentNamespaceName(), nid ("P::Q"));
    EXPECT_EQ (h.getNamespace (nid ("N::M::P")), nullptr);

    h.switchToNamespace ({});
    EXPECT_EQ (h.getCurrentNamespaceName(), QualifiedId());

    {
        NamespaceHandler::NamespaceScopeGuard guard (h, "Inner");
        EXPECT_EQ (h.getCurrentNamespaceName(), nid ("Inner"));

        // Locals are destroyed in reverse order, nested before guard, so the guard opened at the
        // root acts last and the root is current again after the block.
        NamespaceHandler::NamespaceScopeGuard nested (h, "Deeper");
        EXPECT_EQ (h.getCurrentNamespaceName(), nid ("Inner::Deeper"));
    }

    EXPECT_EQ (h.getCurrentNamespaceName(), QualifiedId());

    const auto r = h.addUsedNamespace (nid ("X::Y"));
    EXPECT_EQ (r.getErrorMessage(), "Can't find namespace X::Y");
    EXPECT_TRUE (h.addUsedNamespace (nid ("A::B")).wasOk());
    // The root was current, so it receives the entry. A::B being first also shows that the failed
    // X::Y left nothing ahead of it.
    EXPECT_EQ (h.getRoot()->usedNamespaces.getFirst().get(), ab.get());
}

TEST (TamoNamespaceHandler, ConstantsConvertByValue)
{
    // Switching before any namespace exists makes the root, then K under it.
    NamespaceHandler h;
    h.switchToNamespace (nid ("K"));
    ASSERT_EQ (h.getCurrentNamespaceName(), nid ("K"));
    EXPECT_EQ (h.getNamespace (nid ("K"))->parent.get(), h.getRoot().get());

    struct Case
    {
        const char* name;
        int type;
        TypedValue value, stored;
    };

    // The declared type decides what is stored, not the type of the value passed in. Conversion to
    // Integer truncates toward zero: 2.7 becomes 2 and -2.7f becomes -2, not -3. The double 0.1 is
    // rounded to the nearest float, so it is compared with 0.1f.
    const Case cases[] = {
        { "K::f", Types::Float, TypedValue (2), TypedValue (2.0f) },
        { "K::d", Types::Double, TypedValue (2), TypedValue (2.0) },
        { "K::i", Types::Integer, TypedValue (2.7), TypedValue (2) },
        { "K::n", Types::Integer, TypedValue (-2.7f), TypedValue (-2) },
        { "K::near", Types::Float, TypedValue (0.1), TypedValue (0.1f) },
        { "K::same", Types::Double, TypedValue (0.25), TypedValue (0.25) },
    };

    for (const auto& c : cases)
    {
        // The symbol has to be added first; setting a constant on an unknown id fails, as
        // K::missing shows below.
        h.addSymbol (nid (c.name), TypeDesc (c.type, true), SymbolType::Constant);
        EXPECT_TRUE (h.setConstantValue (nid (c.name), c.value).wasOk());

        const auto stored = h.getConstantValue (nid (c.name));
        EXPECT_EQ (stored.getType(), c.type) << c.name;
        EXPECT_EQ (stored, c.stored) << c.name << " holds " << stored.toString();
    }

    EXPECT_EQ (h.getConstantValue (nid ("K::f")).toDouble(), 2.0);
    EXPECT_EQ (h.setConstantValue (nid ("K::missing"), TypedValue (1)).getErrorMessage(), "fail");
    // Void is the answer when there is no constant to read.
    EXPECT_EQ (h.getConstantValue (nid ("K::missing")).getType(), (int) Types::Void);

    h.addSymbol (nid ("K::v"), TypeDesc (Types::Integer), SymbolType::Variable);
    // A Variable doesn't take a constant value, so reading it back still gives Void.
    h.setConstantValue (nid ("K::v"), TypedValue (3));
    EXPECT_EQ (h.getConstantValue (nid ("K::v")).getType(), (int) Types::Void);
}

TEST (TamoNamespaceHandler, ComplexTypesAreRegisteredOnce)
{
    NamespaceHandler h;

    StructType::Ptr first = new StructType (nid ("S"));
    first->addMember ("a", TypeDesc (Types::Float));
    StructType::Ptr second = new StructType (nid ("S"));

    // The first registration creates the root.
    EXPECT_EQ (h.addOrFindComplexType (first.get()), first.get());
    EXPECT_EQ (h.getCurrentNamespaceName(), QualifiedId());
    // Structs are matched by id, not by members: second has none, yet the first object comes back.
    // Callers must go on with the returned pointer instead of the one they passed.
    EXPECT_EQ (h.addOrFindComplexType (second.get()), first.get());
    EXPECT_EQ (h.getNumComplexTypes(), 1);

    ComplexType::Ptr simd = new SpanType (TypeDesc (Types::Float), 4);
    simd->setAlias (nid ("float4"));
    EXPECT_EQ (h.addOrFindComplexType (simd), simd);
    // Registering a type that has an alias also enters the alias as a symbol pointing to that
    // type.
    EXPECT_EQ (h.getSymbolType (nid ("float4")), SymbolType::UsingAlias);
    EXPECT_EQ (h.getAliasType (nid ("float4")), TypeDesc (simd));

    ComplexType::Ptr sameAlias = new SpanType (TypeDesc (Types::Integer), 4);
    sameAlias->setAlias (nid ("float4"));
    // An equal alias is enough for a match, even though this span holds Integer elements and the
    // registered one Float.
    EXPECT_EQ (h.addOrFindComplexType (sameAlias), simd);

    ComplexType::Ptr sameName = new SpanType (TypeDesc (Types::Float), 4);
    // Without an alias the match is made on the type's own name, here span<float, 4>.
    EXPECT_EQ (h.addOrFindComplexType (sameName), simd);

    EXPECT_EQ (h.getComplexType (nid ("float4")), simd);
    EXPECT_EQ (h.getComplexType (nid ("span<float, 4>")), simd);
    EXPECT_EQ (h.getComplexType (nid ("S")), first.get());
    EXPECT_EQ (h.getComplexType (nid ("T")), nullptr);

    VariadicSubType::Ptr chain = new VariadicSubType();
    chain->variadicId = nid ("container::chain");
    h.addVariadicType (chain);
    EXPECT_EQ (h.getVariadicTypeForId (nid ("container::chain")), chain);
    EXPECT_EQ (h.getVariadicTypeForId (nid ("container::split")), nullptr);
}

TEST (TamoNamespaceHandler, NativeStructsEnterTheirMembersAndFunctions)
{
    struct Record
    {
        int note = 60;
        double gain = 0.5;
    } record;

    struct Inner
    {
        float value = 1.0f;
    } inner;

    StructType::Ptr innerType = new StructType (nid ("Work::Event::Inner"));
    innerType->addExternalMember ("value", &inner, &inner.value);

    StructType::Ptr s = new StructType (nid ("Work::Event"));
    // No type is passed for native members; it follows from the C++ member, so the double gain is
    // later found as Double.
    s->addExternalMember ("note", &record, &record.note);
    s->addExternalMember ("gain", &record, &record.gain);
    s->addMember ("inner", TypeDesc (innerType.get()));
    // The function is entered by address and isn't called in this test, so the address of a plain
    // int is enough.
    int marker = 0;
    s->addExternalMemberFunction ("setNote", &marker);
    s->setAlias (nid ("Work::Ev"));

    NamespaceHandler h;
    enter (h, nid ("Work"));
    h.addOrFindComplexType (s.get());

    // Registration enters symbols in Work::Event and below, but the caller's current namespace
    // must be unchanged afterwards.
    EXPECT_EQ (h.getCurrentNamespaceName(), nid ("Work"));
    EXPECT_EQ (h.getSymbolType (nid ("Work::Event")), SymbolType::Struct);
    EXPECT_EQ (h.getSymbolType (nid ("Work::Event::note")), SymbolType::Variable);
    EXPECT_EQ (h.getVariableType (nid ("Work::Event::gain")).getType(), (int) Types::Double);
    EXPECT_EQ (h.getVariableType (nid ("Work::Event::inner")), TypeDesc (innerType.get()));
    EXPECT_EQ (h.getSymbolType (nid ("Work::Event::setNote")), SymbolType::Function);
    EXPECT_EQ (h.getVariableType (nid ("Work::Event::setNote")).getType(), (int) Types::Void);
    // Only the outer struct was registered by hand; Inner and its value get their symbols because
    // Inner is the type of a member.
    EXPECT_EQ (h.getSymbolType (nid ("Work::Event::Inner")), SymbolType::Struct);
    EXPECT_EQ (h.getSymbolType (nid ("Work::Event::Inner::value")), SymbolType::Variable);
    EXPECT_EQ (h.getSymbolType (nid ("Work::Ev")), SymbolType::UsingAlias);
    // A struct's id also serves as the namespace of its members, so unlike a plain variable it
    // remains a possible namespace.
    EXPECT_TRUE (h.isPossibleNamespace (nid ("Work::Event")));

    // Already registered under its id: the second object enters nothing, not even its alias.
    StructType::Ptr again = new StructType (nid ("Work::Event"));
    again->setAlias (nid ("Work::Other"));
    // Called on the object itself, because addOrFindComplexType would return the type already
    // known under this id.
    again->registerSymbols (h);
    EXPECT_EQ (h.getSymbolType (nid ("Work::Other")), SymbolType::Undefined);
}

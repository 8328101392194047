#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/ContainerCalls.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tamo_test
{
namespace
{
/** One class over its own global scope with the built-in types, with or
    without "Inlining". */
struct Compiled
{
    explicit Compiled (const juce::String& source, bool inlining)
    {
        if (inlining)
            memory.addOptimization ("Inlining");

        compiler = std::make_unique<Compiler> (memory);
        compiler->registerBuiltinTypes();
        obj = compiler->compileJitObject (source);
    }

    juce::String error() const { return compiler->getErrorMessage(); }
    FunctionDesc function (const char* name = "f") const { return obj[juce::Identifier (name)]; }

    /** The listing of one function's code. */
    juce::String listingOf (const char* signatureStart) const
    {
        return compiler->getAssemblyCode().fromFirstOccurrenceOf (juce::String ("; function ") + signatureStart, false, false)
            .upToFirstOccurrenceOf ("; function ", false, false);
    }

    /** The bytes of a class variable. */
    const uint8_t* data (const char* name) const
    {
        auto root = obj.getClass()->getClassScope()->getOwnRootData();
        return static_cast<const uint8_t*> (root->getDataPointer (QualifiedId (juce::Identifier (name))));
    }

    GlobalScope memory;
    std::unique_ptr<Compiler> compiler;
    JitObject obj;
};

int readInt (const uint8_t* p, size_t offset)
{
    int v = 0;
    std::memcpy (&v, p + offset, sizeof (v));
    return v;
}
} // namespace

//==============================================================================
// Each source runs with "Inlining" off and on, to the same result; inlined,
// f's code calls nothing.
TEST (TamoInlining, InlinedFunctionsGiveTheSameResultsWithoutCalls)
{
    struct Row
    {
        const char* source;
        int argument;
        int expected;

        /** The function whose code calls nothing once inlined. */
        const char* inlinedInto = "int f(";
    };

    const char* s = "struct P { int a = 0; int x = 0; };\n"
                    "struct S { int x = 0; int k = 0; P p;\n"
                    "  int inner() { return p.a * 10 + p.x + x; }\n"
                    "  int get() { return x; }\n"
                    "  void set(int v) { x = v; }\n"
                    "  int scaled(int x) { return x * k; }\n"
                    "  int shadow(int a) { int r = x; int x = a; return r * 100 + x; }\n"
                    "  int twice() { return get() * 2; }\n"
                    "};\n"
                    "S s; S t; span<S, 2> both;\n";

    const Row rows[] = {
        // The member read becomes s.x: on the object the call is made on.
        { "int f(int v) { s.x = v; t.x = 1; return s.get() * 10 + t.get(); }", 4, 41 },
        { "int f(int v) { s.set(v); t.set(v + 1); return s.x * 10 + t.x; }", 4, 45 },
        // A member's member, and another struct's member of the same name.
        { "int f(int v) { s.p.a = v; s.p.x = 2; s.x = 100; return s.inner(); }", 3, 132 },
        // A parameter and a local named like a member stay what they are.
        { "int f(int v) { s.k = 3; s.x = 100; return s.scaled(v) + s.x; }", 4, 112 },
        { "int f(int v) { s.x = 7; return s.shadow(v) * 10 + s.x; }", 4, 7047 },
        // An element of a span at a constant index, and a member function
        // inlined into another one, on that one's object.
        { "int f(int v) { both[1].set(v); both[0].set(2); return both[1].get() * 10 + both[0].get(); }", 5, 52 },
        { "int f(int v) { t.x = v; return t.twice(); }", 6, 12, "int S::twice(" },
        // Arguments are evaluated in the call's order, inlined or not.
        { "int counter = 0;\nint next() { counter += 1; return counter; }\nint sub(int a, int b) { return a - b; }\n"
          "int f(int v) { counter = v; return sub(next(), next() * 10); }", 0, -19 },
        // Helpers of the class itself, nested.
        { "int add(int a, int b) { return a - b; }\nint f(int v) { return add(add(v, 1), add(1, v)); }", 3, 4 },
    };

    for (const auto& row : rows)
    {
        for (const bool inlining : { false, true })
        {
            const auto source = juce::String (s) + row.source;
            SCOPED_TRACE (juce::String (row.source) + (inlining ? " (inlining)" : ""));
            Compiled c (source, inlining);
            ASSERT_EQ (c.error(), "");
            ASSERT_NE (c.function().function, nullptr);
            EXPECT_EQ (c.function().call<int> (row.argument), row.expected);

            const auto code = c.listingOf (row.inlinedInto);
            ASSERT_TRUE (code.isNotEmpty()) << c.compiler->getAssemblyCode();
            EXPECT_EQ (code.contains ("call "), ! inlining) << code;
        }
    }
}

// Only an object that names memory is copied into the inlined body; a call
// on any other stays a call and still gives its result.
TEST (TamoInlining, MemberCallOnAComputedElementStaysACall)
{
    const char* source = "struct S { int x = 0; int get() { return x; } };\n"
                         "span<S, 4> all; int count = 0;\n"
                         "int f(int v) { all[2].x = v; wrap<4> i = 2; return all[i].get(); }";

    Compiled c (source, true);
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function().call<int> (9), 9);
    EXPECT_TRUE (c.listingOf ("int f(").contains ("call ")) << c.listingOf ("int f(");
}

//==============================================================================
// A chain of two structs: a method of the chain is that method on each
// element, in order, at offsets 0 and sizeof(A), in the syntax-tree form
// (with "Inlining") and in the assembly form (without).
TEST (TamoContainerCalls, ChainCallsEachElementAtItsOffset)
{
    const char* source = "struct A { int a1 = 0; int a2 = 0;\n"
                         "  void reset() { a1 = 1; a2 = a2 + 2; }\n"
                         "  void reset(int v) { a1 = v; }\n"
                         "  void prepare(PrepareSpecs& ps) { a1 = ps.blockSize; }\n"
                         "  void prepare(int v) { a1 = -v; }\n"
                         "};\n"
                         "struct B { int b = 0;\n"
                         "  void reset() { b = b * 10 + 3; }\n"
                         "  void prepare(PrepareSpecs& ps) { b = ps.numChannels; }\n"
                         "};\n"
                         "container::chain<A, B> c;\n"
                         "PrepareSpecs specs;\n"
                         "int f(int v) { c.reset(); return c.get<0>().a1 * 100 + c.get<0>().a2 * 10 + c.get<1>().b; }\n"
                         "int g(int v) { specs.blockSize = v; specs.numChannels = 2; c.prepare(specs); return c.get<0>().a1 * 10 + c.get<1>().b; }\n";

    for (const bool inlining : { false, true })
    {
        SCOPED_TRACE (inlining ? "syntax-tree form" : "assembly form");
        Compiled c (source, inlining);
        ASSERT_EQ (c.error(), "");

        auto* chain = ContainerCalls::getContainer (TypeDesc (c.compiler->getComplexType (QualifiedId (juce::Identifier ("A")))));
        EXPECT_EQ (chain, nullptr) << "a struct is no container";

        // Both elements reset once, each at its own offset.
        EXPECT_EQ (c.function().call<int> (0), 123);
        const auto* bytes = c.data ("c");
        ASSERT_NE (bytes, nullptr);
        EXPECT_EQ (readInt (bytes, 0), 1);
        EXPECT_EQ (readInt (bytes, 4), 2);
        EXPECT_EQ (readInt (bytes, 8), 3) << "B starts at sizeof (A)";

        // The second call adds to what the first left, in both elements.
        EXPECT_EQ (c.function().call<int> (0), 100 + 40 + 33);

        // prepare's argument reaches every element unchanged; A takes the
        // overload its type fits.
        EXPECT_EQ (c.function ("g").call<int> (512), 5122);
        EXPECT_EQ (readInt (bytes, 0), 512);
        EXPECT_EQ (readInt (bytes, 8), 2);

        // Inlined, f's code calls nothing; else it calls each element's reset.
        const auto f = c.listingOf ("int f(");
        EXPECT_EQ (f.contains ("call "), ! inlining) << f;
    }
}

// processSingle hands the same frame to every element: two halving gains
// make a quarter of each channel.
TEST (TamoContainerCalls, ProcessSingleRunsTheFrameThroughEveryElement)
{
    const char* source = "struct G { float g = 0.5f;\n"
                         "  void processSingle(span<float, 2>& d) { d[0] = d[0] * g; d[1] = d[1] * g; }\n"
                         "};\n"
                         "container::chain<G, G> c;\n"
                         "span<float, 2> frame;\n"
                         "float f(float x) { c.get<1>().g = 0.25f; frame[0] = x; frame[1] = 2.0f * x; c.processSingle(frame); return frame[0] + frame[1]; }\n";

    for (const bool inlining : { false, true })
    {
        SCOPED_TRACE (inlining ? "syntax-tree form" : "assembly form");
        Compiled c (source, inlining);
        ASSERT_EQ (c.error(), "");
        EXPECT_EQ (c.function().call<float> (8.0f), 8.0f * 0.125f + 16.0f * 0.125f);
    }
}

TEST (TamoContainerCalls, ErrorsNameTheElementAndTheIndex)
{
    const char* types = "struct A { int a = 0; void reset() { a = 1; } };\n"
                        "struct C { int c = 0; void other() { c = 1; } };\n";

    struct Row
    {
        const char* code;
        const char* treeError;
        const char* asmError;
    };

    const Row rows[] = {
        { "container::chain<A, A> c;\nint f(int v) { return c.get<2>().a; }", "Line 4: Can't find subtype with index 2",
          "Line 4: Can't find subtype with index 2" },
        { "container::chain<A, A> c;\nint f(int v) { return c.get<0, 1>().a; }", "Line 4: template amount mismatch. Expected 1",
          "Line 4: template amount mismatch. Expected 1" },
        { "container::chain<A, A> c;\nint f(int v) { return c.get<float>().a; }", "Line 4: template type mismatch. Expected integer value",
          "Line 4: template type mismatch. Expected integer value" },
        { "container::chain<A, C> c;\nint f(int v) { c.reset(); return 0; }", "Line 4: C does not have a method reset",
          "Line 4: C does not have method reset" },
    };

    for (const auto& row : rows)
    {
        for (const bool inlining : { false, true })
        {
            SCOPED_TRACE (juce::String (row.code) + (inlining ? " (inlining)" : ""));
            Compiled c (juce::String (types) + row.code, inlining);
            EXPECT_EQ (c.error(), inlining ? row.treeError : row.asmError);
        }
    }

    // get<1> on a chain of two is a reference to the second element.
    Compiled ok (juce::String (types) + "container::chain<A, C> c;\nint f(int v) { c.get<1>().c = v; return c.get<1>().c + c.get<0>().a; }", true);
    ASSERT_EQ (ok.error(), "");
    EXPECT_EQ (ok.function().call<int> (8), 8);
    EXPECT_EQ (readInt (ok.data ("c"), 4), 8);
}

// Calls on what is not a container are left to the call itself.
TEST (TamoContainerCalls, OtherObjectsAreLeftAlone)
{
    GlobalScope memory;
    Compiler compiler (memory);
    compiler.registerBuiltinTypes();

    auto specs = compiler.getComplexType (QualifiedId (juce::Identifier ("PrepareSpecs")));
    ASSERT_NE (specs, nullptr);

    Source text;
    auto object = new Operations::VariableReference (text.at (1), Symbol (QualifiedId::fromString ("ps"), TypeDesc (specs)));
    juce::ReferenceCountedObjectPtr<Operations::FunctionCall> call (
        new Operations::FunctionCall (text.at (1), nullptr, Symbol (QualifiedId::fromString ("reset"), TypeDesc (Types::Void))));
    call->attachObject (object);

    Operations::SyntaxTreeInlineData data;
    data.call = call.get();
    EXPECT_TRUE (ContainerCalls::inlineOnSyntaxTree (&data, "reset").wasOk());
    EXPECT_EQ (data.replacement, nullptr);

    // A chain without elements becomes an empty block.
    auto chain = compiler.getNamespaceHandler().getVariadicTypeForId (QualifiedId::fromString ("container::chain"));
    ComplexType::Ptr empty (new VariadicTypeBase (chain));
    empty->finaliseLayout();
    object->id.typeInfo = TypeDesc (empty);
    EXPECT_TRUE (ContainerCalls::inlineOnSyntaxTree (&data, "reset").wasOk());
    ASSERT_NE (data.replacement, nullptr);
    EXPECT_EQ (data.replacement->getNumChildStatements(), 0);
}

// get's return type: one integer template argument below the element count.
TEST (TamoContainerCalls, GetResolvesToAReferenceOfTheElement)
{
    GlobalScope memory;
    Compiler compiler (memory);
    compiler.registerBuiltinTypes();

    auto chain = compiler.getNamespaceHandler().getVariadicTypeForId (QualifiedId::fromString ("container::chain"));
    auto specs = compiler.getComplexType (QualifiedId (juce::Identifier ("PrepareSpecs")));
    auto event = compiler.getComplexType (QualifiedId (juce::Identifier ("OrvaEvent")));
    juce::ReferenceCountedObjectPtr<VariadicTypeBase> two (new VariadicTypeBase (chain));
    two->addSubType (specs);
    two->addSubType (event);
    two->finaliseLayout();

    struct Row
    {
        juce::Array<TemplateParameter> arguments;
        TypeDesc object;
        const char* error;
    };

    TemplateParameter one, typeArgument;
    one.constant = 1;
    typeArgument.type = TypeDesc (Types::Float);

    const Row rows[] = {
        { { one }, TypeDesc (two.get()), "" },
        { { one, one }, TypeDesc (two.get()), "template amount mismatch. Expected 1" },
        { {}, TypeDesc (two.get()), "template amount mismatch. Expected 1" },
        { { typeArgument }, TypeDesc (two.get()), "template type mismatch. Expected integer value" },
        { { one }, TypeDesc (specs), "Can't call get on non-variadic templates" },
    };

    for (const auto& row : rows)
    {
        FunctionDesc get;
        ReturnTypeInlineData data (get);
        data.templateParameters = row.arguments;
        data.objectType = row.object;
        const auto r = ContainerCalls::getReturnType (&data);
        EXPECT_EQ (r.getErrorMessage(), row.error);

        if (r.wasOk())
        {
            EXPECT_TRUE (get.returnType.isReference());
            EXPECT_EQ (get.returnType.getTypePointer(), event.get());
        }
    }
}

//==============================================================================
// The setters store what the native ones do, for every byte, inlined or not:
// a note number with its top bit set is 127 either way.
TEST (TamoEventType, InlinedSettersMatchTheNativesForEveryByte)
{
    const char* source = "OrvaEvent e;\n"
                         "int note(int v) { e.dword1 = 1515870810; e.setNoteNumber(v); return e.dword1; }\n"
                         "int velocity(int v) { e.dword1 = 1515870810; e.setVelocity(v); return e.dword1; }\n"
                         "int channel(int v) { e.dword1 = 1515870810; e.setChannel(v); return e.dword1; }\n";

    using Setter = void (*) (void*, int) noexcept;

    struct Row
    {
        const char* function;
        Setter native;
    };

    const Row rows[] = {
        { "note", &EventNatives::setNoteNumber },
        { "velocity", &EventNatives::setVelocity },
        { "channel", &EventNatives::setChannel },
    };

    for (const bool inlining : { false, true })
    {
        Compiled c (source, inlining);
        ASSERT_EQ (c.error(), "");
        EXPECT_EQ (c.listingOf ("int note(").contains ("call "), ! inlining);

        for (const auto& row : rows)
        {
            for (int v = -256; v < 512; ++v)
            {
                int expected[4] = { 1515870810, 0, 0, 0 };
                row.native (expected, v);
                ASSERT_EQ (c.function (row.function).call<int> (v), expected[0]) << row.function << " " << v << " " << inlining;
            }
        }
    }
}

} // namespace tamo_test

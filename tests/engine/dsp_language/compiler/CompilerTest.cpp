/*
 * Feeds source strings to the compiler and checks what a caller can observe: exact error texts,
 * log lines, syntax trees, the order of passes and the results of running the generated functions.
 * A compilation needs a GlobalScope that outlives the Compiler's use of it, and the tests look at
 * the error message before they use the compiled object. Where a tree is needed as it stands in
 * the middle of a compilation, a pass listener is set first and copies it out while the compiler
 * runs. Generated functions come back as untyped pointers, so a call casts to the signature
 * written in the source string. The last tests cover event byte setters, the single-expression
 * wrappers and the text form of values.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/api/CodeSeams.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/JitExpression.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamo_test;
using namespace tamo::jit::Operations;

namespace
{
// Returns the stored text for a class tree. A file that can't be read gives an empty string, so a
// missing golden file shows up as a mismatch with a non-empty tree.
juce::String readClassGolden (const juce::String& name, const juce::String& actual)
{
    auto f = juce::File (OV_TAMO_GOLDEN_DIR).getChildFile ("classes").getChildFile (name + ".txt");

    // Only the variable's presence counts, so even an empty value turns updating on. The file is
    // written before it is read back, so in this mode the actual text is compared with itself. The
    // fixed "\n" keeps the files the same on platforms with other line endings.
    if (std::getenv ("OV_UPDATE_GOLDEN") != nullptr)
        f.replaceWithText (actual, false, false, "\n");

    return f.loadFileAsString();
}

/** The error text of compiling the source, and what the log received. */
struct CompileResult
{
    // Empty when the source compiled.
    juce::String error;
    juce::StringArray log;
};

// Uses a new scope, log and compiler for each call, so names from one source can't affect the
// next. The locals are destroyed in reverse order: the object and the compiler go before the log
// and the scope they were set up with.
CompileResult compileSource (const juce::String& source)
{
    GlobalScope memory;
    LogCollector log;
    Compiler c (memory);
    c.setDebugHandler (&log);
    auto obj = c.compileJitObject (source);
    // The result owns its strings and log lines, so it stays valid after the local log and
    // compiler are gone.
    return { c.getErrorMessage(), log.lines };
}
} // namespace

// Errors reach the caller as one text with its line, and the log as "ERROR: " + the text.
TEST (TamoCompilerDoor, ParseErrorsAreExactLocatedAndLogged)
{
    struct Case { const char* source; const char* error; };
    const Case cases[] = {
        { "int f()\n{\n  int x;\n  return 1;\n}", "Line 3: Found ';' when expecting '='" },
        { "void f() { auto x = 5; }", "Line 1: Can't resolve symbol type" },
        { "span<float, 1048577> data;", "Line 1: Span size can't exceed 1M" },
        { "static int x = 1;", "Line 1: Can't define non-const static variables" },
        { "\nspan<float, 0> data;", "Line 2: Size must be at least 1" },
        { "float x = 1.0f;\nvoid f() { (span<float, 2>)x; }", "Line 2: Can't cast to span<float, 2>" },
        { "int f(int a)\n{\n  if (a) return 1;\n}", "Line 3: Not all paths return a value" },
        { "int x = 1;\nvoid f() { x &= 1; }", "Line 2: Found '&=' when expecting ';'" },
        { "using namespace nowhere;", "Line 1: Can't find namespace nowhere" },
        { "namespace a {}\nusing namespace a::b;", "Line 2: Can't find namespace a::b" },
        { "int x = y;", "Line 1: Found identifier when expecting literal" },
        { "foo bar;", "Line 1: Can't parse statement" },
        { "void f() {}\n}\nvoid g() {}", "Line 3: Found 'void' after the end of the class" },
        { "int f(auto x) { return 1; }", "Line 1: Can't resolve symbol type" },
        { "int x = 1;\nstatic const int K = x + 1;",
          "Line 2: Can't assign static constant to a dynamic expression" },
    };

    for (const auto& c : cases)
    {
        const auto r = compileSource (c.source);
        EXPECT_EQ (r.error, juce::String (c.error)) << c.source;
        // StringArray::contains compares whole entries, so the prefix, the text and the final
        // newline must arrive together as one log entry.
        EXPECT_TRUE (r.log.contains ("ERROR: " + juce::String (c.error) + "\n")) << c.source << ": " << r.log.joinIntoString ("|");
    }

    // A namespace that uses itself or the one around it is still freed.
    EXPECT_EQ (compileSource ("namespace a { namespace b { using namespace a; using namespace a::b; } }").error, "");
    EXPECT_EQ (compileSource ("namespace a { using namespace a; ").error, "Line 1: Found eof when expecting '}'");

    // Only the line prefix is fixed for a character the lexer refuses; the rest of the wording may
    // change without breaking this test.
    const auto lexerError = compileSource ("$");
    EXPECT_TRUE (lexerError.error.startsWith ("Line 1: ")) << lexerError.error;
    // 1048576 is 1024 * 1024, the largest size accepted. Together with the 1048577 case above,
    // this pins the limit from both sides.
    EXPECT_EQ (compileSource ("span<float, 1048576> data;").error, "");
}

TEST (TamoCompilerDoor, ClassLevelTreesMatchTheirGoldenFiles)
{
    struct Case { const char* golden; const char* source; };
    const Case cases[] = {
        { "namespace_struct_function",
          "namespace dsp\n{\n  struct Voice\n  {\n    int note = 60;\n  };\n\n  float gain(float x) { return x; }\n}\n" },
        { "root_names", "namespace a { static const int K = 2; }\nnamespace b { static const int L = a::K * 3; }\nwrap<b::L> w;\n" },
        { "aliases_and_spans", "using Frame = span<float, 2>;\nFrame left, right;\nnamespace fx { }\nusing namespace fx;\n" },
    };

    for (const auto& c : cases)
    {
        GlobalScope memory;
        Compiler compiler (memory);
        auto& cc = compiler.getClassCompiler();
        // The listener writes here by reference, so the string must stay alive until
        // compileJitObject returns. It stays empty if the awaited pass is not reported with a tree
        // present.
        juce::String tree;

        // The class tree as parsed, before the function passes fill it in.
        cc.passListener = [&] (BaseCompiler::Pass p) {
            if (p == BaseCompiler::ComplexTypeParsing && cc.getSyntaxTree() != nullptr)
                tree = cc.getSyntaxTree()->dump();
        };

        compiler.compileJitObject (c.source);
        EXPECT_EQ (compiler.getErrorMessage(), "") << c.source;
        EXPECT_EQ (tree, readClassGolden (c.golden, tree)) << c.source;
    }
}

// Checks the extent of a recorded body, from its opening brace to the matching closing one, both
// included.
TEST (TamoCompilerDoor, FunctionBodiesAreRecordedToTheirClosingBrace)
{
    GlobalScope memory;
    Compiler compiler (memory);
    auto& cc = compiler.getClassCompiler();
    juce::StringArray bodies;

    cc.passListener = [&] (BaseCompiler::Pass p) {
        if (p != BaseCompiler::ComplexTypeParsing)
            return;

        cc.getSyntaxTree()->forEachRecursive ([&] (Statement::Ptr s) {
            // The body is a pointer with a length, so the length decides where the text ends. The
            // text is copied during the pass, which leaves the later comparison independent of the
            // tree and its source.
            if (auto* f = dynamic_cast<Function*> (s.get()))
                bodies.add (juce::String (f->bodyText, (size_t) f->bodyLength));

            // Returning false lets the walk go on; both f and g have to be collected from the one
            // tree.
            return false;
        });
    };

    // The first '}' closes only the inner block, so f's body is "{ { return 1; } }". The ';' after
    // g's braces is accepted but is not part of its body.
    compiler.compileJitObject ("int f() { { return 1; } }\nvoid g() {};\nint x = 2;");
    EXPECT_EQ (compiler.getErrorMessage(), "");
    EXPECT_EQ (bodies, juce::StringArray ({ "{ { return 1; } }", "{}" }));

    // The listener is still installed here, which is why the bodies are compared before this
    // second compilation.
    compiler.compileJitObject ("int f() { return 1;");
    EXPECT_EQ (compiler.getErrorMessage(), "Line 1: Found eof when expecting '}'");
}

// "= { ... }" on a class-level variable is read into the tree (in the lists'
// own text form), nested lists included; the class data starts with the list's
// values, and a list the type refuses is an error at the definition.
TEST (TamoCompilerDoor, InitialiserListsAreReadAndWrittenAtTheirDefinition)
{
    // initValue is the text expected straight after "InitValues=" in the dumped tree.
    struct Case { const char* source; const char* initValue; const char* error; };
    // The text form puts no separator between values: { 4096, 8 } becomes "{ 40968}" and { { 1, 2
    // }, { 3, 4 } } becomes "{ { 12}{ 34}}". Refused lists have an expected text too, because the
    // tree is taken at an early pass, before the type rejects the list. Elements are not
    // converted: int literals in a span<float> are a mismatch at index 0.
    const Case cases[] = {
        { "\nspan<float, 3> s = { 1.0f, -2.0f, 3.5f };", "{ 1.f-2.f3.5f}", "" },
        { "span<span<int, 2>, 2> m = { { 1, 2 }, { 3, 4 } };", "{ { 12}{ 34}}", "" },
        { "wrap<4> w = { 2 };", "{ 2}", "" },
        { "namespace n { span<double, 1> d = { 0.5 }; }", "{ 0.5}", "" },
        { "\nspan<float, 3> s = { 1, 2, 3 };", "{ 123}", "Line 2: type mismatch at index 0: int" },
        { "span<int, 3> s = { 1, 2 };", "{ 12}", "Line 1: initialiser list size mismatch. Expected: 3, Actual: 2" },
        { "dyn<float> d = { 4096, 8 };", "{ 40968}", "Line 1: Can't initialise dyn<float> from a list" },
    };

    for (const auto& c : cases)
    {
        GlobalScope memory;
        Compiler compiler (memory);
        auto& cc = compiler.getClassCompiler();
        juce::String tree;

        cc.passListener = [&] (BaseCompiler::Pass p) {
            if (p == BaseCompiler::ComplexTypeParsing && cc.getSyntaxTree() != nullptr)
                tree = cc.getSyntaxTree()->dump();
        };

        compiler.compileJitObject (c.source);
        EXPECT_TRUE (tree.contains ("InitValues=" + juce::String (c.initValue))) << c.source << "\n" << tree;
        EXPECT_EQ (compiler.getErrorMessage(), juce::String (c.error)) << c.source;
    }

    // These fail while the list itself is being read, so only the error text is compared and
    // initValue stays empty. An empty list counts as malformed, since at least one literal is
    // expected.
    const Case malformed[] = {
        { "span<int, 2> s = { 1, 2 ;", "", "Line 1: Found ';' when expecting '}'" },
        { "span<int, 2> s = { 1, x };", "", "Line 1: Found identifier when expecting literal" },
        { "span<int, 2> s = { };", "", "Line 1: Found '}' when expecting literal" },
    };

    for (const auto& c : malformed)
        EXPECT_EQ (compileSource (c.source).error, juce::String (c.error)) << c.source;

    // Locals of these types are read into the function's tree (see the parser's
    // golden files); a list the type refuses is an error at its line.
    const Case locals[] = {
        { "void f()\n{\n  span<float, 2> s = { 1.f, 2.f };\n}", "", "" },
        { "void f() { wrap<4> w; }", "", "" },
        { "struct P { int a = 1; };\nvoid f() { P p = { 2 }; }", "", "" },
        { "void f()\n{\n  span<float, 2> s = { 1, 2 };\n}", "", "Line 3: type mismatch at index 0: int" },
        { "void f() { dyn<int> d = { 0, 1 }; }", "", "Line 1: Can't initialise dyn<int> from a list" },
        { "void f() { span<int, 2> s = { 1, }; }", "", "Line 1: Found '}' when expecting literal" },
        { "void f() { span<int, 2> s = s; }", "", "Line 1: s can't be resolved" },
    };

    for (const auto& c : locals)
        EXPECT_EQ (compileSource (c.source).error, juce::String (c.error)) << c.source;

    // Nested lists count towards the parser's depth limit.
    juce::String deep ("span<int, 1> s = ");
    // 100000 braces go far past the limit of 96, so the parser has to stop with an error of its
    // own instead of recursing once per brace.
    deep << juce::String::repeatedString ("{", 100000) << "1" << juce::String::repeatedString ("}", 100000) << ";";
    EXPECT_EQ (compileSource (deep).error, "Line 1: Nesting too deep (more than 96 levels)");
}

// Follows compiled code through to real calls, and checks that classes compiled one after another
// in the same scope stay separate.
TEST (TamoCompilerDoor, CompilesClassesIntoCallableFunctions)
{
    GlobalScope memory;
    Compiler compiler (memory);

    auto empty = compiler.compileJitObject ("");
    EXPECT_EQ (compiler.getErrorMessage(), "");
    ASSERT_TRUE (empty.isValid());
    EXPECT_TRUE (empty.getClass()->getFunctionIds().isEmpty());
    // Looking up an unknown name is not an error; it gives an entry whose function pointer is
    // null.
    EXPECT_EQ (empty["f"].function, nullptr);

    juce::Array<BaseCompiler::Pass> passes;
    // Set after the empty compilation, so the list holds the passes of the next one only. It is
    // compared before the third compilation, which would add to it.
    compiler.getClassCompiler().passListener = [&] (BaseCompiler::Pass p) { passes.add (p); };

    auto obj = compiler.compileJitObject ("void f() {}\nvoid g() {}");
    ASSERT_EQ (compiler.getErrorMessage(), "");
    EXPECT_EQ (passes, juce::Array<BaseCompiler::Pass> ({ BaseCompiler::ComplexTypeParsing, BaseCompiler::DataSizeCalculation,
                                                          BaseCompiler::DataAllocation, BaseCompiler::DataInitialisation,
                                                          BaseCompiler::OptimizationStage1, BaseCompiler::ResolvingSymbols,
                                                          BaseCompiler::CheckingTypes, BaseCompiler::PostTypeCheck,
                                                          BaseCompiler::OptimizationStage2, BaseCompiler::ParsingFunctions,
                                                          BaseCompiler::CompilingFunctions }));

    auto f = obj["f"], g = obj["g"];
    ASSERT_NE (f.function, nullptr);
    ASSERT_NE (g.function, nullptr);
    // Even two functions with identical empty bodies must have addresses of their own.
    EXPECT_NE (f.function, g.function);
    // The cast must match the signature in the source exactly, as nothing checks it at the call.
    reinterpret_cast<void (*)()> (f.function)();
    reinterpret_cast<void (*)()> (g.function)();

    const auto listing = compiler.getAssemblyCode();
    EXPECT_EQ (listing.indexOf ("; function "), 0);
    // The header of g must be the last function header, which puts f before g. Both searches would
    // give -1 if nothing were found, but the check above has already shown that a header exists.
    EXPECT_EQ (listing.indexOf ("; function void g()"), listing.lastIndexOf ("; function "));
    EXPECT_TRUE (listing.contains ("ret"));

    // A second compilation gives a second class; the first stays callable while held.
    auto second = compiler.compileJitObject ("int h(int a) { return a * 3 - 1; }\nfloat k(float x) { return -x / 2.0f; }");
    ASSERT_EQ (compiler.getErrorMessage(), "");
    EXPECT_NE (second.getClass(), obj.getClass());
    reinterpret_cast<void (*)()> (obj["f"].function)();
    // 5 * 3 - 1 = 14, which also fixes the precedence of '*' over '-'.
    EXPECT_EQ (reinterpret_cast<int (*) (int)> (second["h"].function) (5), 14);
    EXPECT_EQ (reinterpret_cast<float (*) (float)> (second["k"].function) (3.0f), -1.5f);
    // The second class does not see f, although the first class that defines it is still held and
    // shares the same scope.
    EXPECT_EQ (second["f"].function, nullptr);
}

// An inliner exists only when the scope has the "Inlining" optimisation. The test then calls it
// directly with hand-built call nodes, without going through a parsed call site.
TEST (TamoCompilerDoor, WithInliningFunctionsCarrySyntaxTreeInliners)
{
    const juce::String source ("int twice(int a) { return a * 2; }");

    GlobalScope plain;
    Compiler plainCompiler (plain);
    auto withoutInlining = plainCompiler.compileJitObject (source);
    ASSERT_EQ (plainCompiler.getErrorMessage(), "");
    EXPECT_EQ (withoutInlining["twice"].inliner, nullptr);

    GlobalScope memory;
    memory.addOptimization ("Inlining");
    Compiler compiler (memory);
    auto obj = compiler.compileJitObject (source);
    ASSERT_EQ (compiler.getErrorMessage(), "");

    auto f = obj["twice"];
    ASSERT_NE (f.inliner, nullptr);

    const std::string callText ("\n\ntwice(3)");
    const Statement::Location at { callText.c_str(), callText.c_str() + 2 };
    // Builds a call to twice with the given number of integer arguments: 3, then 4, and so on.
    // Zero and two arguments give the mismatches used further down.
    auto makeCall = [&] (int numArguments) {
        juce::ReferenceCountedObjectPtr<FunctionCall> call (new FunctionCall (at, nullptr, Symbol (f.id, TypeDesc (Types::Integer))));

        for (int i = 0; i < numArguments; ++i)
            call->addArgument (new Immediate (at, TypedValue (3 + i)));

        return call;
    };

    SyntaxTreeInlineData data;
    data.call = makeCall (1).get();
    ASSERT_TRUE (f.inlineFunction (&data).wasOk());

    // The argument is bound to the parameter ahead of the copied body.
    auto* block = dynamic_cast<StatementBlock*> (data.replacement.get());
    ASSERT_NE (block, nullptr);
    EXPECT_TRUE (block->isInlinedFunction);
    // The inlined block takes the position of the call, not that of the function's definition.
    EXPECT_EQ (block->location.getLine(), 3);
    // The assignment holds the value as child 0 and the target as child 1: the argument 3 goes
    // into "int twice::a". The copied body comes after it, with the '*' of "a * 2" below the
    // return value node.
    const auto binding = block->toValueTree().getChild (0);
    EXPECT_EQ (binding.getType().toString(), "Assignment");
    EXPECT_EQ (binding.getProperty ("First").toString(), "1");
    EXPECT_EQ (binding.getChild (0).getProperty ("Value").toString(), "3");
    EXPECT_EQ (binding.getChild (1).getProperty ("Symbol").toString(), "int twice::a");
    EXPECT_EQ (block->toValueTree().getChild (1).getType().toString(), "InlinedReturnValue");
    EXPECT_EQ (block->toValueTree().getChild (1).getChild (0).getProperty ("OpType").toString(), "*");

    // Calls that can't bind the parameters are refused, never inlined unbound.
    struct Refusal { Statement::Ptr call; const char* error; };
    // Refusal holds a counting pointer, so each call node stays alive after the temporary returned
    // by makeCall is gone.
    const Refusal refusals[] = {
        { makeCall (0).get(), "Expected 1 arguments, got 0" },
        { makeCall (2).get(), "Expected 1 arguments, got 2" },
        { new Noop (at), "Can't inline without the call's arguments" },
        { nullptr, "Can't inline without a call" },
    };

    for (const auto& r : refusals)
    {
        // New data for each case, so a replacement found afterwards could come only from the
        // refused call.
        SyntaxTreeInlineData refused;
        refused.call = r.call;
        EXPECT_EQ (f.inlineFunction (&refused).getErrorMessage(), r.error);
        EXPECT_EQ (refused.replacement, nullptr);
    }
}

// Code of a class stays callable and is freed cleanly after its global scope
// and compiler are gone.
TEST (TamoCompilerDoor, ObjectOutlivesItsGlobalScopeAndCompiler)
{
    // Declared outside the block so that it is still there when the scope and the compiler are
    // destroyed.
    JitObject kept;

    {
        auto memory = std::make_unique<GlobalScope>();
        auto compiler = std::make_unique<Compiler> (*memory);
        kept = compiler->compileJitObject ("double twice(double v) { return v * 2.0; }");
        ASSERT_EQ (compiler->getErrorMessage(), "");
        // The compiler goes first because it was built on a reference to the scope.
        compiler.reset();
        memory.reset();
    }

    auto f = kept["twice"];
    ASSERT_NE (f.function, nullptr);
    EXPECT_EQ (reinterpret_cast<double (*) (double)> (f.function) (4.5), 9.0);

    // Clearing the first handle must not release the code while the copy still refers to it.
    auto copy = kept;
    kept = {};
    EXPECT_EQ (reinterpret_cast<double (*) (double)> (copy["twice"].function) (1.0), 2.0);
}

TEST (TamoCompilerDoor, HostileSourcesGiveTheDepthLimitsError)
{
    constexpr int depth = 100000;
    // Each source repeats a different construct: parentheses, blocks, template arguments, the
    // right-hand side of '?:' and namespaces. The template and namespace sources are never closed,
    // so the depth error also has to come before any error about the end of the input.
    const juce::String cases[] = {
        "double f() { return " + juce::String::repeatedString ("(", depth) + "1" + juce::String::repeatedString (")", depth) + "; }",
        "void f() " + juce::String::repeatedString ("{", depth) + juce::String::repeatedString ("}", depth),
        juce::String::repeatedString ("span<", depth) + "float",
        "int f() { return " + juce::String::repeatedString ("1 ? 2 : ", depth) + "3; }",
        juce::String::repeatedString ("namespace a { ", depth),
    };

    for (const auto& source : cases)
    {
        const auto r = compileSource (source);
        // Only the start of the source goes into the failure message, as the full text has
        // hundreds of thousands of characters.
        EXPECT_TRUE (r.error.startsWith ("Line 1: Nesting too deep")) << source.substring (0, 30) << ": " << r.error;
    }

    // A chain of '+' opens no brackets, yet its operations group to the left into a tree that
    // grows one level per operator. It is therefore stopped by a limit with a different message.
    const auto chain = compileSource ("double f() { return 1.0" + juce::String::repeatedString (" + 1.0", depth) + "; }");
    EXPECT_TRUE (chain.error.startsWith ("Line 1: Expression too deep")) << chain.error;
}

TEST (TamoCompilerDoor, UtilitiesReportTheLastCompilation)
{
    GlobalScope memory;
    Compiler compiler (memory);
    EXPECT_EQ (compiler.dumpSyntaxTree(), "");
    // A default-constructed object has no compiled class, but asking for its functions must still
    // give an empty list.
    EXPECT_TRUE (JitObject().getFunctionIds().isEmpty());

    auto obj = compiler.compileJitObject ("void f() {}\nint g() { return 2; }");
    ASSERT_EQ (compiler.getErrorMessage(), "");
    EXPECT_EQ (obj.getFunctionIds(), juce::Array<QualifiedId> ({ QualifiedId::fromString ("f"), QualifiedId::fromString ("g") }));
    EXPECT_TRUE (compiler.dumpSyntaxTree().startsWith ("01 -SyntaxTree: \n01 --Function: Signature=void f()")) << compiler.dumpSyntaxTree();

    ComplexType::Ptr span (new SpanType (TypeDesc (Types::Float), 4));
    auto registered = compiler.registerExternalComplexType (span);
    // A separately allocated span with the same element type and size must give back the result of
    // the first registration, so equal types end up as one.
    EXPECT_EQ (compiler.registerExternalComplexType (new SpanType (TypeDesc (Types::Float), 4)), registered);

    // A failed compilation leaves no tree behind.
    compiler.compileJitObject ("int f(");
    EXPECT_EQ (compiler.dumpSyntaxTree(), "");
}

TEST (TamoCompilerDoor, EventSettersWriteOneByteEach)
{
    struct Case { void (*setter) (void*, int) noexcept; int value; int byteIndex; int expected; };
    // Values are first cut to one byte: 300 - 256 = 44 and 257 - 256 = 1. Note numbers are then
    // capped at 127, so 200 becomes 127 while 300 stays 44; capping first would have given 127 for
    // both. Velocity has no cap, so 200 is kept and -1 wraps to 255.
    const Case cases[] = {
        { EventNatives::setNoteNumber, 60, 2, 60 },
        { EventNatives::setNoteNumber, 200, 2, 127 },
        { EventNatives::setNoteNumber, 300, 2, 44 },
        { EventNatives::setChannel, 16, 1, 16 },
        { EventNatives::setChannel, 257, 1, 1 },
        { EventNatives::setVelocity, 200, 3, 200 },
        { EventNatives::setVelocity, -1, 3, 255 },
    };

    for (const auto& c : cases)
    {
        // Starts zeroed, so the loop below detects a write to any of the other fifteen bytes.
        uint8_t event[16] = {};
        c.setter (event, c.value);

        for (int i = 0; i < 16; ++i)
            EXPECT_EQ ((int) event[i], i == c.byteIndex ? c.expected : 0) << c.value << " byte " << i;
    }
}

TEST (TamoJitExpression, CompilesOneExpressionOfTheInput)
{
    JitExpression empty ("", nullptr);
    EXPECT_FALSE (empty.isValid());
    // An invalid expression passes its input through unchanged instead of failing.
    EXPECT_EQ (empty.getValue (7.0), 7.0);
    EXPECT_TRUE (empty.getErrorMessage().startsWith ("Line 1: "));

    JitExpression twice ("input * 2.0", nullptr);
    ASSERT_TRUE (twice.isValid()) << twice.getErrorMessage();
    EXPECT_EQ (twice.getValue (3.0), 6.0);
    // Called only after validity has been asserted above; -1.5 * 2.0 = -3.0.
    EXPECT_EQ (twice.getValueUnchecked (-1.5), -3.0);

    // Text that would close the function and add another one is refused.
    LogCollector log;
    JitExpression evil ("1; } double evil() { return 0;", &log);
    EXPECT_FALSE (evil.isValid());
    EXPECT_EQ (evil.getErrorMessage(), "Line 1: Found ';' after the expression");
    EXPECT_EQ (log.lines, juce::StringArray ({ "ERROR: Line 1: Found ';' after the expression\n" }));

    // Names other than the input have to resolve like any symbol, and "gain" is not defined
    // anywhere.
    JitExpression unknown ("input + gain", nullptr);
    EXPECT_EQ (unknown.getErrorMessage(), "Line 1: gain can't be resolved");

    // The "Math." prefix is replaced for functions and constants alike; the input's name is kept.
    EXPECT_EQ (JitExpression::convertToExportedCode ("Math.sin(input) + Math.PI"), "omath::sin(input) + omath::PI");
}

TEST (TamoJitExpression, SeamsReportErrorsAndFunctions)
{
    // create hands back an object even when the expression is broken, so callers can read its
    // error, and getValue returns its argument.
    auto broken = ExpressionFunction::create ("input *");
    EXPECT_FALSE (broken->isValid());
    EXPECT_TRUE (broken->getErrorMessage().startsWith ("Line 1: ")) << broken->getErrorMessage();
    EXPECT_EQ (broken->getValue (0.25), 0.25);

    auto half = ExpressionFunction::create ("input / 2.0");
    EXPECT_EQ (half->getValue (3.0), 1.5);

    GlobalScope memory;
    juce::String error;
    // The error text comes back through the last argument. The handle is returned in both
    // outcomes, as the failed case below still calls getFunctionPointer on it and gets null.
    auto compiled = CompiledClassHandle::compile (memory, "int one() { return 1; }", error);
    EXPECT_EQ (error, "");
    ASSERT_NE (compiled->getFunctionPointer ("one"), nullptr);
    EXPECT_EQ (reinterpret_cast<int (*)()> (compiled->getFunctionPointer ("one"))(), 1);
    EXPECT_EQ (compiled->getFunctionPointer ("two"), nullptr);

    auto failed = CompiledClassHandle::compile (memory, "int one() {", error);
    EXPECT_EQ (error, "Line 1: Found eof when expecting '}'");
    EXPECT_EQ (failed->getFunctionPointer ("one"), nullptr);
}

TEST (TamoJitExpression, ValueTexts)
{
    struct Case { TypedValue v; const char* text; };
    // Zeros after the point are dropped but the point stays, so 5.0 gives "5." and can be told
    // from the int "5"; a float also ends in 'f'. Zeros before the point must survive, as in
    // "10.". A default-constructed value prints as "0". The initialiser list texts above use the
    // same forms.
    const Case cases[] = {
        { TypedValue (3.0f), "3.f" },
        { TypedValue (3.0), "3." },
        { TypedValue (10.0), "10." },
        { TypedValue (0.5f), "0.5f" },
        { TypedValue (5), "5" },
        { TypedValue (5.0), "5." },
        { TypedValue (-0.25), "-0.25" },
        { TypedValue(), "0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.v.toString(), juce::String (c.text));
}

/*
 * Runs FunctionParser over short source texts and compares what comes out, as plain text, with a
 * golden file or an expected string. The fixture's helpers turn a thrown CodeLocation::Error into
 * text beginning with "ERROR ", so accepted and refused input go through the same comparison. One
 * namespace handler and one compiler serve a whole test, so a constant defined by one parsed body
 * can be found by a later parse. The parser reads through raw pointers into the fixture's text
 * member, which has to stay unchanged while a parser is in use.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/compiler/Parser.h"
#include "engine/dsp_language/frontend/TemplateTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tamo_test;
using namespace tamo::jit::Operations;
using SymbolType = NamespaceHandler::SymbolType;

namespace
{
/** A namespace handler with the variables a to e (int), x (float), obj and
    the function f in its root, and a compiler over it. */
struct TamoParser : public ::testing::Test
{
    TamoParser() : compiler (handler)
    {
        handler.pushNamespace ({});

        for (auto* name : { "a", "b", "c", "d", "e" })
            handler.addSymbol (QualifiedId::fromString (name), TypeDesc (Types::Integer), SymbolType::Variable);

        handler.addSymbol (QualifiedId::fromString ("x"), TypeDesc (Types::Float), SymbolType::Variable);
        // The dynamic type lets the tests write obj.y, obj.a.b[2] or a loop over obj without
        // declaring a struct or span first.
        handler.addSymbol (QualifiedId::fromString ("obj"), TypeDesc (Types::Dynamic), SymbolType::Variable);
        // The name f does double duty: it is a callable symbol for bodies such as "f(a, b + 1);"
        // and the namespace that parseBody enters.
        handler.addSymbol (QualifiedId::fromString ("f"), TypeDesc (Types::Integer), SymbolType::Function);
    }

    /** The body parsed into a tree with the return type; the error text when it fails. */
    juce::String parseBody (const std::string& body, int returnType = Types::Void)
    {
        // The body is copied into the member because the tree's location and the parser both get
        // pointers into these characters. Assigning text again invalidates the pointers of an
        // earlier parse, which is why only the finished dump leaves this method.
        text = body;
        SyntaxTree::Ptr tree = new SyntaxTree ({ text.c_str(), text.c_str() }, QualifiedId::fromString ("f"));
        // The return type has to be known before parsing: "if (a) return 1;" is refused with "Not
        // all paths return a value" under an int return type, while a void body may end without a
        // return.
        tree->setReturnType (TypeDesc (returnType));

        // A body is parsed inside its function's namespace.
        NamespaceHandler::NamespaceScopeGuard inFunction (handler, "f");

        // The guard above lives outside the try block, so it is destroyed on the normal return and
        // on the error path alike, and a refused body does not leave the handler inside f.
        try
        {
            FunctionParser p (&compiler, text.c_str(), text.c_str(), (int) text.size());
            p.parseFunctionBody (tree.get());
            return tree->dump();
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            return "ERROR " + e.toString();
        }
    }

    /** The value of a constant expression, or the error text. */
    juce::String fold (const std::string& expression)
    {
        // Unlike parseBody this opens no namespace: names are looked up from wherever the handler
        // currently stands. A test that wants constants defined inside f has to hold its own scope
        // guard around the call.
        text = expression;

        try
        {
            FunctionParser p (&compiler, text.c_str(), text.c_str(), (int) text.size());
            auto v = p.parseConstExpression();
            // Type and value are joined so that a test pins both: "2 * 3 + 1" gives "int 7", and a
            // float result shows as "float 1.5f".
            return getTypeName (v.getType()) + " " + v.toString();
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            return "ERROR " + e.toString();
        }
    }

    // Declared before compiler, which is constructed from it, and therefore also destroyed after
    // it.
    NamespaceHandler handler;
    BaseCompiler compiler;
    std::string text;
};

/** The tree kept as a file; with OV_UPDATE_GOLDEN set the file is written first. */
juce::String readParserGolden (const juce::String& name, const juce::String& actual)
{
    auto f = juce::File (OV_TAMO_GOLDEN_DIR).getChildFile ("parser").getChildFile (name + ".txt");

    // In update mode the file is overwritten and then read back below, so the comparison succeeds
    // whatever the tree looks like; the changed files have to be checked by eye. The fixed "\n"
    // keeps them the same on every platform.
    if (std::getenv ("OV_UPDATE_GOLDEN") != nullptr)
        f.replaceWithText (actual, false, false, "\n");

    // A file that does not exist loads as an empty string, so a new case without its golden file
    // fails instead of being skipped.
    return f.loadFileAsString();
}
} // namespace

// Grouping and node shapes of the expression grammar, against trees kept as files.
TEST_F (TamoParser, ExpressionTreesMatchTheirGoldenFiles)
{
    struct Case { const char* golden; const char* body; };
    // Several bodies are picked because two groupings are possible: "a - b - c" could be (a - b) -
    // c or a - (b - c), and "(float)x + 1" could cast x or the sum. The dump shows which one the
    // parser chose.
    const Case cases[] = {
        { "difference_chain", "a - b - c;" },
        { "quotient_chain", "a / b / c % d;" },
        { "mixed_sum", "a - b + c;" },
        { "logic_chain", "a && b || c;" },
        { "ternary_chain", "a ? b : c ? d : e;" },
        { "not_and", "!a && b;" },
        { "cast_sum", "(float)x + 1;" },
        { "cast_product", "(int)(a * b);" },
        { "negative_literals", "-3; -2.5f; -a;" },
        { "member_subscript", "obj.a.b[2];" },
        { "postfix_member", "obj.y++; ++a; --b;" },
        { "call_arguments", "f(1 2); f(a, b + 1);" },
        { "booleans", "true; false;" },
        { "assignments", "a = 1; a += 2; a -= 3; a *= 4; a /= 5; a %= 6;" },
        { "comparison", "a < b + 1;" },
    };

    for (const auto& c : cases)
        {
        // The tree goes into readParserGolden as well, since update mode needs the actual text to
        // write. A parse error would appear here as a difference from the file, not as an
        // exception.
        const auto tree = parseBody (c.body);
        EXPECT_EQ (tree, readParserGolden (c.golden, tree)) << c.body;
    }
}

TEST_F (TamoParser, StatementTreesMatchTheirGoldenFiles)
{
    // The return type is part of the case because bodies with "return 2;" and bodies with a bare
    // "return;" need different functions around them.
    struct Case { const char* golden; const char* body; int returnType; };
    const Case cases[] = {
        { "definitions", "int y = a + 1;\nfloat z = x;\nreturn;", Types::Void },
        { "if_else_returns", "if (a)\n  return 1;\nelse\n  return 2;", Types::Integer },
        { "if_else_implicit", "if (a)\n{\n  b = 1;\n}\nelse\n{\n  return 2;\n}", Types::Integer },
        { "void_if", "if (a)\n  b = 1;", Types::Void },
        { "blocks", "{\n  int y = 1;\n  {\n    y = 2;\n  }\n};\nbreak;\ncontinue;", Types::Void },
        { "static_const", "static const int K = 2 * 3 + 1;\nreturn K;", Types::Integer },
        { "range_loop", "for (auto s : obj)\n  s = 1;\nfor (int t : obj) { t = a; }", Types::Void },
        { "complex_locals", "span<float, 2> s = { 1.5f, -2.f };\nspan<span<int, 2>, 2> m = { { 1, 2 }, { 3, 4 } };\n"
                            "wrap<4> w, v;\nw = 3;\nspan<int, 2> t = s;", Types::Void },
    };

    for (const auto& c : cases)
        {
        const auto tree = parseBody (c.body, c.returnType);
        EXPECT_EQ (tree, readParserGolden (c.golden, tree)) << c.body;
    }
}

TEST_F (TamoParser, ErrorsAreLocatedAndExact)
{
    // A null error means that the exact wording is left open and the check is limited to a located
    // error on the first line.
    struct Case { const char* body; int returnType; const char* error; };
    const Case cases[] = {
        { "int x;", Types::Void, "ERROR Line 1: Found ';' when expecting '='" },
        { "auto x = 5;", Types::Void, "ERROR Line 1: Can't resolve symbol type" },
        { "span<float, 1048577> s;", Types::Void, "ERROR Line 1: Span size can't exceed 1M" },
        { "span<float, 0> s;", Types::Void, "ERROR Line 1: Size must be at least 1" },
        { "\nwrap<-4> w;", Types::Void, "ERROR Line 2: Size must be at least 1" },
        { "wrap<1048577> w;", Types::Void, "ERROR Line 1: Span size can't exceed 1M" },
        { "(span<float, 2>)x;", Types::Void, "ERROR Line 1: Can't cast to span<float, 2>" },
        { "\n\nif (a) return 1;", Types::Integer, "ERROR Line 3: Not all paths return a value" },
        { "a &= 1;", Types::Void, "ERROR Line 1: Found '&=' when expecting ';'" },
        { "a < b < c;", Types::Void, "ERROR Line 1: Found '<' when expecting ';'" },
        { "$", Types::Void, nullptr },
        { "f(1)(2);", Types::Void, "ERROR Line 1: Can't call the result of a function call" },
        { "f(1,", Types::Void, "ERROR Line 1: Found eof when expecting ')'" },
        { "y = 1;", Types::Void, "ERROR Line 1: y can't be resolved" },
        { "int y = y + 1;", Types::Void, "ERROR Line 1: y can't be resolved" },
        { "{ static const int K = 1; }", Types::Void, "ERROR Line 1: Parsing error" },
        { "static int K = 1;", Types::Void, "ERROR Line 1: Found 'int' when expecting 'const'" },
        { "static const span<float, 2> K = 1;", Types::Void, "ERROR Line 1: Can't define static const complex types" },
        { "static const int K = a;", Types::Void, "ERROR Line 1: Can't assign static constant to a dynamic expression" },
        { "for (s : obj) {}", Types::Void, "ERROR Line 1: Parsing error: Expected: TypeActual: $identifier" },
        { "{ a = 1;", Types::Void, "ERROR Line 1: Found eof when expecting '}'" },
        { "a ? b c;", Types::Void, "ERROR Line 1: Found identifier when expecting ':'" },
    };

    for (const auto& c : cases)
    {
        const auto result = parseBody (c.body, c.returnType);

        if (c.error == nullptr)
            EXPECT_TRUE (result.startsWith ("ERROR Line 1: ")) << c.body << " gave " << result;
        else
            EXPECT_EQ (result, juce::String (c.error)) << c.body;
    }
}

TEST_F (TamoParser, SpanSizesUpToOneMillionPassAndEqualTypesAreShared)
{
    // 1048576 is 1024 * 1024, the largest size allowed; 1048577 is refused in the error table
    // above. The check rules out the size error alone and says nothing about how the rest of the
    // statement is parsed.
    EXPECT_FALSE (parseBody ("span<float, 1048576> s;").startsWith ("ERROR Line 1: Span size"));

    // Counted after the large span above was parsed, so the difference at the end belongs to the
    // two type expressions below.
    const auto before = handler.getNumComplexTypes();
    text = "span<span<float, 2>, 4> span<span<float, 2>, 4>";
    FunctionParser p (&compiler, text.c_str(), text.c_str(), (int) text.size());

    ASSERT_TRUE (p.matchType());
    // Copied because the next matchType overwrites currentTypeInfo.
    auto first = p.currentTypeInfo;
    ASSERT_TRUE (p.matchType());
    // Pointer equality: the second spelling has to resolve to the same type object, not to an
    // equal one.
    EXPECT_EQ (first.getComplexType(), p.currentTypeInfo.getComplexType());
    ASSERT_NE (first.getSpanType(), nullptr);
    EXPECT_NE (first.getSpanType()->getElementType().getSpanType(), nullptr);
    // The text names four spans but adds two types, span<float, 2> and the span of four of those;
    // the repeated spelling adds none.
    EXPECT_EQ (handler.getNumComplexTypes(), before + 2);
}

TEST_F (TamoParser, FailedTypeReadConsumesNothing)
{
    text = "const a = 1";
    FunctionParser p (&compiler, text.c_str(), text.c_str(), (int) text.size());
    const auto start = p.location.location;

    // The parser must look past const to find that a is no type. On failure both the position and
    // the current token have to be back at const, so that the caller can try another rule from the
    // same place.
    EXPECT_FALSE (p.matchType());
    EXPECT_EQ (p.location.location, start);
    EXPECT_EQ (p.currentType, JitTokens::const_);

    // This reassigns the characters that p points into, so p must not be used from here on and a
    // second parser is built.
    text = "const float& y";
    FunctionParser q (&compiler, text.c_str(), text.c_str(), (int) text.size());
    ASSERT_TRUE (q.matchType());
    EXPECT_EQ (q.currentTypeInfo.getType(), (int) Types::Float);
    EXPECT_TRUE (q.currentTypeInfo.isConst());
    EXPECT_TRUE (q.currentTypeInfo.isReference());
    EXPECT_EQ (q.currentType, JitTokens::identifier);
}

TEST_F (TamoParser, ConstantExpressionsFoldLiteralsAndEarlierConstants)
{
    EXPECT_EQ (fold ("2 * 3 + 1"), "int 7");
    // Pins left grouping: (10 - 4) - 3 is 3, whereas 10 - (4 - 3) would be 9.
    EXPECT_EQ (fold ("10 - 4 - 3"), "int 3");
    // The cast applies to the 3 alone and makes this a float division, 3.0 / 2.0.
    EXPECT_EQ (fold ("(float)3 / 2.0f"), "float 1.5f");
    EXPECT_EQ (fold ("1 < 2 ? 8 : 9"), "int 8");
    EXPECT_EQ (fold ("1 / 0"), "ERROR Line 1: Division by zero");
    EXPECT_EQ (fold ("a + 1"), "ERROR Line 1: Can't assign static constant to a dynamic expression");

    // A constant defined in a body is found by a later one; an int constant given 2.5 holds 2.
    EXPECT_FALSE (parseBody ("static const int K = 2.5; static const int L = K * 4; return;").startsWith ("ERROR"));
    // The declared type decides the stored value: 2.5 becomes the int 2, and L is computed from
    // that 2, not from 2.5, giving 8.
    EXPECT_EQ (handler.getConstantValue (QualifiedId::fromString ("f::K")), TypedValue (2));

    // fold looks names up from the current namespace, and K and L live in f.
    NamespaceHandler::NamespaceScopeGuard inFunction (handler, "f");
    // 8 + 2; the body that defined both constants was parsed by another parser, so their values
    // come from the handler.
    EXPECT_EQ (fold ("L + K"), "int 10");
}

// Hostile input: deep nesting of every recursive form ends in the depth
// limit's located error, never in a stack overflow.
TEST_F (TamoParser, DeepNestingEndsInALocatedError)
{
    constexpr int depth = 100000;
    // The span, subscript and call cases are never closed. The depth limit has to be reached on
    // the way down, before the missing brackets could be noticed, or the error text would differ.
    const std::string cases[] = {
        std::string (depth, '(') + "1" + std::string (depth, ')') + ";",
        std::string (depth, '{') + std::string (depth, '}'),
        [] { std::string s; for (int i = 0; i < depth; ++i) s += "span<"; return s + "float"; }(),
        [] { std::string s; for (int i = 0; i < depth; ++i) s += "a ? b : "; return s + "c;"; }(),
        std::string (depth, '!') + "a;",
        [] { std::string s; for (int i = 0; i < depth; ++i) s += "(float)"; return s + "a;"; }(),
        [] { std::string s; for (int i = 0; i < depth; ++i) s += "if (a) "; return s + "b = 1;"; }(),
        [] { std::string s ("a"); for (int i = 0; i < depth; ++i) s += "[a"; return s; }(),
        [] { std::string s; for (int i = 0; i < depth; ++i) s += "f("; return s; }(),
    };

    for (const auto& body : cases)
    {
        const auto result = parseBody (body);
        // The failure message prints 20 characters of the body, as the full text runs to hundreds
        // of thousands.
        EXPECT_TRUE (result.startsWith ("ERROR Line 1: Nesting too deep")) << body.substr (0, 20) << ": " << result;
    }

    // Long chains nest without recursion in the parser; their height is limited.
    const std::string chains[] = {
        [] { std::string s ("a"); for (int i = 0; i < depth; ++i) s += " - a"; return s + ";"; }(),
        [] { std::string s ("a"); for (int i = 0; i < depth; ++i) s += " * a"; return s + ";"; }(),
        [] { std::string s ("a"); for (int i = 0; i < depth; ++i) s += " && a"; return s + ";"; }(),
        [] { std::string s ("obj"); for (int i = 0; i < depth; ++i) s += ".m"; return s + ";"; }(),
        [] { std::string s ("obj"); for (int i = 0; i < depth; ++i) s += "[1]"; return s + ";"; }(),
    };

    for (const auto& body : chains)
    {
        const auto result = parseBody (body);
        // The text differs from the nesting error on purpose of the check: a chain of 100000
        // operators makes the parser loop, not recurse, but each operator puts the tree so far
        // under a new node, and that height is what gets refused.
        EXPECT_TRUE (result.startsWith ("ERROR Line 1: Expression too deep")) << body.substr (0, 20) << ": " << result;
    }

    // The lower bound for the same limit: 500 additions are an ordinary expression and have to
    // parse.
    EXPECT_FALSE (parseBody ([] { std::string s ("a"); for (int i = 0; i < 500; ++i) s += " + a"; return s + ";"; }()).startsWith ("ERROR"));
}

// Every node kind keeps its fields and children through a copy.
TEST_F (TamoParser, ClonesKeepFieldsAndChildren)
{
    // Mixes loop, branch, jump, call, cast, ternary, comparison, negation and increment nodes, so
    // that one clone covers many node kinds, each with its own fields to copy.
    text = "for (auto s : obj) { obj.y++; if (a) b = -a; else continue; f(); c = a ? (float)x : 2 > 1; break; }";
    SyntaxTree::Ptr original = new SyntaxTree ({ text.c_str(), text.c_str() }, QualifiedId::fromString ("g"));
    FunctionParser p (&compiler, text.c_str(), text.c_str(), (int) text.size());
    p.parseFunctionBody (original.get());

    auto copy = original->clone (original->location);
    ASSERT_NE (copy, nullptr);

    auto originalTree = original->toValueTree();
    auto copyTree = copy->toValueTree();
    EXPECT_EQ (copyTree.getType().toString(), "InlinedFunction");
    // The roots differ in type, so the children are compared one by one; the counts must agree
    // first, or a child missing from the copy's end would go unnoticed as a count.
    ASSERT_EQ (copyTree.getNumChildren(), originalTree.getNumChildren());

    // A return inside the copy is an inlined function's return value.
    for (int i = 0; i < originalTree.getNumChildren(); ++i)
        EXPECT_EQ (copyTree.getChild (i).toXmlString().replace ("InlinedReturnValue", "ReturnStatement"),
                   originalTree.getChild (i).toXmlString());
}

/*
 * Compiles short sources into a JitObject and checks what the handle tells an editor: its debug
 * rows, its lookup by name and its API tree. The rows come from a list that stays empty until
 * rebuildDebugInformation runs, so the tests rebuild before they read any. Copies of a handle see
 * the same list. The API tree needs no rebuild; createApiTree makes it on demand.
 */
#include "tests/engine/dsp_language/compiler/CompilerTestHelpers.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <gtest/gtest.h>

using namespace tamo_test;

namespace
{
juce::StringArray apiRowNames (const JitObject& obj)
{
    juce::StringArray names;

    for (int i = 0; i < obj.rowCount(); ++i)
        names.add (obj.rowAt (i)->nameText());

    return names;
}

// Returns the first match in row order, or null when no row has the name. In the list tested
// below, processSample stands at index 8 as a language entry and at 16 as the class's function, so
// this finds only the former; look up names that occur once.
orva::DebugInformationBase::Ptr apiRowNamed (const JitObject& obj, const juce::String& name)
{
    for (int i = 0; i < obj.rowCount(); ++i)
        if (obj.rowAt (i)->nameText() == name)
            return obj.rowAt (i);

    return nullptr;
}
} // namespace

TEST (TamoJitObjectApi, EmptyObjectAnswersNothing)
{
    JitObject empty;
    EXPECT_FALSE (empty.isValid());
    EXPECT_TRUE (empty.getFunctionIds().isEmpty());

    // Rebuilding without a compiled class must be harmless and leave no rows, not even the
    // language entries.
    empty.rebuildDebugInformation();
    EXPECT_EQ (empty.rowCount(), 0);
    EXPECT_EQ (empty.rowAt (0), nullptr);
    EXPECT_FALSE (empty.createApiTree().isValid());
    EXPECT_EQ (empty.getDebugInformationForName ("Console"), nullptr);
}

TEST (TamoJitObjectApi, RebuildListsTheLanguageEntriesThenTheClassMembers)
{
    // Declared before the compiler that refers to it, so that it is destroyed last.
    GlobalScope memory;
    Compiler compiler (memory);
    compiler.registerBuiltinTypes();

    auto obj = compiler.compileJitObject ("float gain = 0.5f;\nint count = 3;\n"
                                          "float processSample(float input) { return input * gain; }\n"
                                          "int getCount() { return count; }");
    ASSERT_EQ (compiler.getErrorMessage(), "");
    ASSERT_TRUE (obj.isValid());
    EXPECT_EQ (obj.getFunctionIds().size(), 2);

    // The list is filled on request only.
    EXPECT_EQ (obj.rowCount(), 0);
    obj.rebuildDebugInformation();

    // Order counts here. Rows 0 to 13 do not come from the source; the class members follow at 14
    // to 17, variables before functions. The valid indices thus end at 17, and rowAt gives null
    // for 18 as it does for -1.
    const juce::StringArray expected { "int", "bool", "float", "sfloat", "double", "sdouble", "block",
                                       "processChannel", "processSample", "setParameter", "processFrame", "for-loop",
                                       "Console", "Buffer", "gain", "count", "processSample", "getCount" };
    EXPECT_EQ (apiRowNames (obj), expected);
    EXPECT_EQ (obj.rowAt (obj.rowCount()), nullptr);
    EXPECT_EQ (obj.rowAt (-1), nullptr);

    struct Row { const char* name; const char* category; const char* code; int type; const char* value; };
    const Row rows[] = {
        { "gain", "Variable", "gain", Types::Float, "0.5f" },
        { "count", "Variable", "count", Types::Integer, "3" },
        { "getCount", "Function", "getCount()", Types::Integer, "" },
    };

    // Values are compared as text in source form, so the float keeps its suffix (0.5f) and a
    // function has an empty value.
    for (const auto& r : rows)
    {
        auto row = apiRowNamed (obj, r.name);
        ASSERT_NE (row, nullptr) << r.name;
        EXPECT_EQ (row->categoryText(), r.category) << r.name;
        EXPECT_EQ (row->codeToInsert(), r.code) << r.name;
        EXPECT_EQ (row->typeNumber(), r.type) << r.name;
        EXPECT_EQ (row->valueText(), r.value) << r.name;
    }

    EXPECT_TRUE (apiRowNamed (obj, "getCount")->descriptionText().getText().contains ("int getCount()"));

    // The Console row is the scope's library, found by name for member completion.
    auto console = obj.getDebugInformationForName ("Console");
    ASSERT_NE (console, nullptr);
    EXPECT_EQ (console.get(), memory.getGlobalFunctionClass (QualifiedId (juce::Identifier ("Console"))));

    // A rebuild replaces the list; a copy of the handle shares it.
    obj.rebuildDebugInformation();
    // Still 18 rows: had the rebuild appended, there would be 36.
    EXPECT_EQ (obj.rowCount(), expected.size());
    JitObject copy (obj);
    // Index 14 is gain, the first class member; both handles must return the same row object, not
    // an equal one.
    EXPECT_EQ (copy.rowAt (14), obj.rowAt (14));

    juce::Colour colour;
    // Starts at zero so that the letter can only come from the call, which fills both arguments by
    // reference.
    char letter = 0;
    obj.typeColourAndLetter (9003, colour, letter);
    EXPECT_EQ (letter, 'C');
}

TEST (TamoJitObjectApi, ApiTreeEndsWithTheConsoleDocumentation)
{
    GlobalScope memory;
    Compiler compiler (memory);
    auto obj = compiler.compileJitObject ("int f() { return 1; }");
    ASSERT_EQ (compiler.getErrorMessage(), "");

    const auto tree = obj.createApiTree();
    ASSERT_TRUE (tree.isValid());
    ASSERT_GT (tree.getNumChildren(), 0);

    auto* console = memory.getGlobalFunctionClass (QualifiedId (juce::Identifier ("Console")));
    ASSERT_NE (console, nullptr);
    const auto last = tree.getChild (tree.getNumChildren() - 1);
    EXPECT_EQ (last.getType(), juce::Identifier ("Console"));
    // Compares the content of the two trees, since each is built by its own call and they are not
    // the same object.
    EXPECT_TRUE (last.isEquivalentTo (console->createDocumentationTree()));
    EXPECT_GT (last.getNumChildren(), 0);

    // Each call builds a new tree: what one caller changes, the next never sees.
    auto first = obj.createApiTree();
    first.removeAllChildren (nullptr);
    EXPECT_EQ (obj.createApiTree().getNumChildren(), tree.getNumChildren());
}

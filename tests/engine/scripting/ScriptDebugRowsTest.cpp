/*
 * Checks the list of debug rows that the script engine builds from a compiled script, the objects
 * it finds by name, and its hover texts. The fixture clears the rows, runs the code and rebuilds
 * them, and the tests read the finished list by index or as short strings. Two tests read on one
 * thread while another rebuilds: a reader may meet an empty or a complete list but nothing
 * between, and a found object must outlive its row. The remaining tests use the event and graphics
 * objects directly and collect inline function names by parameter count.
 */
#include "engine/scripting/interpreter/ManualDebugObjects.h"
#include "tests/engine/scripting/ScriptTestHelpers.h"

#include <atomic>
#include <thread>

namespace orva
{
namespace
{

/** An engine as a script processor sets it up: globals and two callbacks. */
struct DebugRowsFixture : public ::testing::Test
{
    DebugRowsFixture()
    {
        engine.setGlobalsObject (globals.get());
        engine.addCallback ("onInit", 0, 0.0);
        engine.addCallback ("onNoteOn", 1, 2.0);
    }

    /** Compiles the script as init code and rebuilds the rows, as the owner does. */
    void compile (const juce::String& code, const juce::String& noteOn = {})
    {
        // From here until the rebuild the list is empty, so no row of the previous script can be
        // read while the new one runs.
        engine.clearDebugRows();
        auto r = engine.execute (code, true);
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on with an empty list.
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

        if (noteOn.isNotEmpty())
        {
            // The callback code runs second and not as init code, so the variables declared by the
            // init code still have their rows afterwards.
            r = engine.execute (noteOn, false);
            ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        }

        engine.rebuildDebugRows();
    }

    /** "type name" of every row. */
    juce::StringArray rows() const
    {
        juce::StringArray list;

        for (int i = 0; i < engine.rowCount(); ++i)
        {
            const auto row = engine.rowAt (i);
            list.add (juce::String (row->typeNumber()) + " " + row->nameText());
        }

        return list;
    }

    // Declared before the engine so that it is destroyed after it: the engine is given a plain
    // pointer to this object.
    juce::DynamicObject::Ptr globals { new juce::DynamicObject() };
    OrvaJavascriptEngine engine;
};

TEST_F (DebugRowsFixture, EmptyScriptListsMathGlobalsArrayStringGraphicsAndEvent)
{
    // A global belongs to no script, so it gets a row, of type 4, even when the code is empty.
    globals->setProperty ("shared", 1);
    compile ("");

    EXPECT_EQ (rows(), juce::StringArray ({ "6 Math", "4 shared", "1 Array", "1 String", "0 g", "2 event" }));
    // An index outside the list, at either end, gives null instead of failing.
    EXPECT_EQ (engine.rowAt (engine.rowCount()), nullptr);
    EXPECT_EQ (engine.rowAt (-1), nullptr);

    const auto event = engine.rowAt (5);
    EXPECT_EQ (event->codeToInsert(), "event");
    EXPECT_EQ (event->objectForAction()->objectTypeId(), juce::Identifier ("event"));
}

TEST_F (DebugRowsFixture, RowsFollowTheDeclarationOrder)
{
    // The names differ only in case on purpose: engine gets a row, Engine gets none. Array, String
    // and Math appear without being declared.
    compile ("const var K = 5;\n"
             "reg r0 = 1;\n"
             "var engine = 2;\n"
             "var Engine = 3;\n"
             "namespace N { reg a = 1; reg b = 2; inline function f(x) { return x; } const var c = 3; }\n"
             "inline function g2(a, b) { return a + b; }\n",
             "function onNoteOn(n) { r0 = n; }");

    // The members of a namespace directly follow its row and carry its name as a prefix. Inline
    // functions show their parameters, while the callback is listed with empty brackets although
    // its function takes n. The checks below use positions in this list: 6 is N, 8 is N.b and 12
    // is onNoteOn.
    EXPECT_EQ (rows(), juce::StringArray ({ "2 K", "0 r0", "6 Math", "1 Array", "1 String", "1 engine",
                                            "8 N", "0 N.a", "0 N.b", "3 N.f(x)", "2 N.c",
                                            "3 g2(a, b)", "5 onNoteOn()", "0 g", "2 event" }));

    const auto constant = engine.rowAt (0);
    EXPECT_EQ (constant->valueText(), "5");
    EXPECT_EQ (constant->dataTypeText(), "int");

    const auto reg = engine.rowAt (8);
    EXPECT_EQ (reg->codeToInsert(), "N.b");
    EXPECT_EQ (reg->valueText(), "2");

    const auto ns = engine.rowAt (6);
    EXPECT_EQ (ns->dataTypeText(), "Namespace");
    EXPECT_EQ (ns->objectForAction()->objectTypeId(), juce::Identifier ("Namespace"));

    const auto callback = engine.rowAt (12);
    EXPECT_EQ (callback->dataTypeText(), "Callback");
    // A callback's value is a percentage; it is zero because the script was only compiled and the
    // callback never called.
    EXPECT_EQ (callback->valueText(), "0.00%");

    engine.clearDebugRows();
    EXPECT_EQ (engine.rowCount(), 0);
}

TEST_F (DebugRowsFixture, CallbackWithEmptyBodyHasNoRow)
{
    // The function is defined but has no statements, which counts as no callback for the list.
    compile ("var x = 1;", "function onNoteOn(n) { }");
    EXPECT_FALSE (rows().joinIntoString ("|").contains ("onNoteOn"));
}

TEST_F (DebugRowsFixture, NamesFindObjectsAndHoverTextsEvaluate)
{
    compile ("var list = [1, 2];\nvar text = \"abc\";\nconst var five = 5;\n"
             "/** Adds. */\ninline function add(a, b) { return a + b; }\n");

    // The lookup goes by the value behind a name, so list gives an Array object and text a String
    // object. Text that can't be evaluated, or is empty, gives null.
    EXPECT_EQ (engine.getDebugInformationForName ("Math")->objectTypeId(), juce::Identifier ("Math"));
    EXPECT_EQ (engine.getDebugInformationForName ("list")->objectTypeId(), juce::Identifier ("Array"));
    EXPECT_EQ (engine.getDebugInformationForName ("text")->objectTypeId(), juce::Identifier ("String"));
    EXPECT_EQ (engine.getDebugInformationForName ("event")->instanceId(), juce::Identifier ("event"));
    EXPECT_EQ (engine.getDebugInformationForName ("nothing + "), nullptr);
    EXPECT_EQ (engine.getDebugInformationForName (""), nullptr);

    // The inline function is found by the name of its kind, not as add. Its description starts
    // with the comment above the function and ends with its parameters.
    const auto inlineFunction = engine.getDebugInformationForName ("InlineFunction");
    ASSERT_NE (inlineFunction, nullptr);
    EXPECT_TRUE (inlineFunction->descriptionText().getText().startsWith ("Description: Adds."));
    EXPECT_TRUE (inlineFunction->descriptionText().getText().endsWith ("a, b"));

    // Only an expression that adds something gets a hover text: a literal and code that doesn't
    // parse both give an empty one.
    EXPECT_EQ (engine.hoverText ("five"), "five: 5");
    EXPECT_EQ (engine.hoverText ("5"), "");
    EXPECT_EQ (engine.hoverText ("]["), "");

    juce::Colour colour;
    char letter = 0;
    juce::String letters;

    for (int type = 0; type <= 9; ++type)
    {
        engine.typeColourAndLetter (type, colour, letter);
        letters << letter;
    }

    EXPECT_EQ (letters, "RVCIGFAVNV");
}

TEST_F (DebugRowsFixture, ReadersNeverSeeAHalfBuiltList)
{
    compile ("namespace N { reg a = 1; reg b = 2; const var c = 3; }\nconst var K = 1;");
    const auto expectedCount = engine.rowCount();
    std::atomic<bool> done { false };

    // The message thread reads rows while the scripting thread rebuilds them.
    std::thread rebuilder ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            // Even rounds empty the list first, so the reader can meet zero rows; odd rounds
            // rebuild over a full list, which has to be swapped in one step. Each round ends with
            // a rebuild, so the list is full when the thread stops.
            if (i % 2 == 0)
                engine.clearDebugRows();

            engine.rebuildDebugRows();
        }

        done = true;
    });

    while (! done)
    {
        const auto count = engine.rowCount();
        EXPECT_TRUE (count == 0 || count == expectedCount) << count;

        for (int i = 0; i < count; ++i)
        {
            // The list can be cleared or replaced between reading the count and asking for a row,
            // so null is a valid answer here. A row that was returned must stay readable while it
            // is held.
            if (const auto row = engine.rowAt (i))
            {
                EXPECT_FALSE (row->nameText().isEmpty());
            }
        }
    }

    // The thread uses engine and done by reference, so it must end before they go, and before the
    // final count is taken.
    rebuilder.join();
    EXPECT_EQ (engine.rowCount(), expectedCount);
}

// The "g" and "event" objects belong to their rows, and a value's object may
// belong to nothing but the value: a looked-up object must outlive a rebuild
// of the rows on the scripting thread (and the lookup's own evaluation).
TEST_F (DebugRowsFixture, ALookedUpObjectOutlivesTheRowsItCameFrom)
{
    compile ("");

    for (const auto* name : { "event", "g" })
    {
        SCOPED_TRACE (name);
        const auto found = engine.getDebugInformationForName (name);
        ASSERT_NE (found, nullptr);

        // Joined at once, so nothing runs in parallel here: the rebuild replaces the rows the
        // object came from, the clear then drops the new ones too, and only found can still hold
        // the object.
        std::thread ([this] { engine.rebuildDebugRows(); }).join();
        engine.clearDebugRows();

        EXPECT_EQ (found->instanceId(), juce::Identifier (name));
        EXPECT_FALSE (found->dataTypeText().isEmpty());
        // Brings the rows back for the next name, since the clear above left none.
        compile ("");
    }

    // While the scripting thread keeps rebuilding, every lookup stays readable.
    std::atomic<bool> done { false };
    std::thread rebuilder ([&]
    {
        // Unlike the test before, this thread never clears the list, so a lookup has no moment at
        // which null would be right.
        for (int i = 0; i < 300; ++i)
            engine.rebuildDebugRows();

        done = true;
    });

    while (! done)
    {
        const auto event = engine.getDebugInformationForName ("event");
        EXPECT_NE (event, nullptr);

        if (event != nullptr)
        {
            EXPECT_EQ (event->instanceId(), juce::Identifier ("event"));
        }
    }

    rebuilder.join();
}

//==============================================================================
TEST (ManualDebugObjects, EventMembersAndGraphics)
{
    ManualEventObject event;
    ManualGraphicsObject graphics;

    // memberInfo hands over a new object that the caller has to delete, hence the unique_ptr here
    // and around the calls below.
    std::unique_ptr<DebugInformationBase> x (event.memberInfo ("x"));
    ASSERT_NE (x, nullptr);
    EXPECT_EQ (x->nameText(), "event.x");
    EXPECT_EQ (x->codeToInsert(), "event.x");
    EXPECT_EQ (x->dataTypeText(), "int");
    EXPECT_EQ (x->typeNumber(), 2);
    EXPECT_EQ (x->categoryText(), "Event Callback property");
    EXPECT_EQ (x->descriptionText().getText(), "\nthe current mouse x - position");

    std::unique_ptr<DebugInformationBase> itemText (event.memberInfo ("itemText"));
    EXPECT_EQ (itemText->dataTypeText(), "String");
    // Member names are case-sensitive, and the graphics object doesn't know the event's members.
    EXPECT_EQ (std::unique_ptr<DebugInformationBase> (event.memberInfo ("X")), nullptr);
    EXPECT_EQ (std::unique_ptr<DebugInformationBase> (graphics.memberInfo ("x")), nullptr);

    juce::Array<juce::Identifier> names;
    graphics.collectConstantNames (names);
    EXPECT_TRUE (names.isEmpty());
    // The same array is passed on after graphics left it empty, so all 19 names are the event's
    // own.
    event.collectConstantNames (names);
    ASSERT_EQ (names.size(), 19);
    EXPECT_EQ (names[0], juce::Identifier ("mouseDownX"));
    EXPECT_EQ (names[18], juce::Identifier ("ctrlDown"));

    // The list of names and the member lookup have to agree: a name that is listed must also have
    // its information.
    for (const auto& n : names)
        EXPECT_NE (std::unique_ptr<DebugInformationBase> (event.memberInfo (n)), nullptr) << n.toString();

    // These are the numbers in front of "event" and "g" in the row lists above.
    EXPECT_EQ (event.typeNumber(), 2);
    EXPECT_EQ (graphics.typeNumber(), 0);
    EXPECT_EQ (graphics.displayName(), "g");
    EXPECT_EQ (graphics.objectTypeId(), juce::Identifier ("Graphics"));
}

TEST (ManualDebugObjects, InlineFunctionNamesByParameterCount)
{
    OrvaJavascriptEngine engine;
    ASSERT_TRUE (engine.execute ("inline function one(a) { return a; }\n"
                                 "inline function two(a, b) { return a; }\n"
                                 "namespace N { inline function nTwo(a, b) { return a; } inline function nOne(a) { return a; } }\n",
                                 true)
                     .wasOk());

    // The root's data can be used as a namespace itself, so one table covers the root and N with
    // the same call.
    auto* data = engine.getRootObject()->specialData.get();
    auto* ns = data->namespaceList.getObjectPointer (0);

    const struct
    {
        int count;
        Root::JavascriptNamespace* ns;
        juce::StringArray expected;
    } cases[] = {
        { 2, data, { "two" } },
        { 1, data, { "one" } },
        { -1, data, { "one", "two" } },
        { 2, ns, { "N.nTwo" } },
        { -1, ns, { "N.nTwo", "N.nOne" } },
        { 3, ns, {} },
    };

    for (const auto& c : cases)
    {
        // The method has to append. If it cleared the array, removing the first entry would take a
        // real name and the rows that expect names would fail.
        juce::StringArray names ("kept");
        c.ns->collectInlineFunctionNames (c.count, names);
        names.remove (0);
        EXPECT_EQ (names, c.expected) << c.count;
    }

    // This list covers the root and its namespaces together, and leaves out both functions with
    // two parameters.
    EXPECT_EQ (engine.listOneParameterInlineFunctions(), juce::StringArray ({ "one", "N.nOne" }));
}

} // namespace
} // namespace orva

// Native method tables and constants, API calls bound by the parser, API
// objects in constants, and the Math object.

#include "ScriptTestHelpers.h"
#include "engine/scripting/interpreter/ScriptBuiltIns.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

#include <climits>

namespace orva::script_test
{
namespace
{

using Root = OrvaJavascriptEngine::RootObject;

/** An API class named "C": f(a, b) gives a - b, twice(x) gives 2x, boom()
    throws "boom", count() counts its calls. */
struct TestApi : public ConstScriptingObject
{
    // The default of 1 leaves room for K. A constant registered beyond the declared number is not
    // stored, so a new constant here needs a larger count.
    explicit TestApi (int numConstants = 1) : ConstScriptingObject (nullptr, numConstants)
    {
        registerMethod2 ("f", [] (ApiClass*, juce::var a, juce::var b) -> juce::var { return (int) a - (int) b; });
        registerMethod1 ("twice", [] (ApiClass*, juce::var x) -> juce::var { return (int) x * 2; });
        registerMethod0 ("boom", [] (ApiClass*) -> juce::var { throw juce::String ("boom"); });
        // The lambda captures nothing, so it reaches the counter through the object it is handed.
        // The increment comes first, so the first call returns 1.
        registerMethod0 ("count", [] (ApiClass* c) -> juce::var { return ++static_cast<TestApi*> (c)->calls; });
        // Each argument lands in its own decimal digit, which makes the order visible: mix(1, 2,
        // 3) gives 123, and swapping the last two would give 132.
        registerMethod3 ("mix", [] (ApiClass*, juce::var a, juce::var b, juce::var c) -> juce::var { return (int) a * 100 + (int) b * 10 + (int) c; });
        // One throwing method exists for each count from one to three, so that the error position
        // can be checked for each of these call forms.
        registerMethod1 ("refuse1", [] (ApiClass*, juce::var) -> juce::var { throw juce::String ("refused 1"); });
        registerMethod2 ("refuse2", [] (ApiClass*, juce::var, juce::var) -> juce::var { throw juce::String ("refused 2"); });
        registerMethod3 ("refuse3", [] (ApiClass*, juce::var, juce::var, juce::var) -> juce::var { throw juce::String ("refused 3"); });
        registerConstant ("K", 42);
    }

    juce::Identifier objectTypeId() const override { return "C"; }

    // Tests read this from C++ to tell whether a script call really reached the object.
    int calls = 0;
};

/** A bare class for the table rules. */
struct Tables : public ApiClass
{
    explicit Tables (int numConstants) : ApiClass (numConstants) {}
    juce::Identifier objectTypeId() const override { return "Tables"; }
};

// The two functions return the number of arguments they are registered with, so a result tells
// which table the call went to.
juce::var one (ApiClass*, juce::var) { return 1; }
juce::var two (ApiClass*, juce::var, juce::var) { return 2; }

TEST (ApiClassTables, MethodSlotsFollowRegistrationAndTheScanIsSlotMajor)
{
    Tables t (0);

    // The names run from m0 to m48, one more than the 48 slots that each argument count has.
    for (int i = 0; i < 49; ++i)
        t.registerMethod1 ("m" + juce::String (i), one);

    int slot = 0, count = 0;
    t.findFunctionSlot ("m47", slot, count);
    EXPECT_EQ (slot, 47);
    EXPECT_EQ (count, 1);

    // the 49th method of one argument count found no slot
    t.findFunctionSlot ("m48", slot, count);
    EXPECT_EQ (slot, -1);
    EXPECT_EQ (count, -1);

    Tables u (0);
    for (auto name : { "a", "b", "c", "x" })
        u.registerMethod1 (name, one);

    // The name x now sits at slot 3 for one argument and at slot 0 for two. The search compares
    // slot 0 of the argument counts before it moves to slot 1, so it finds (0, 2). Going through
    // one count at a time would give (3, 1).
    u.registerMethod2 ("x", two);
    u.findFunctionSlot ("x", slot, count);
    EXPECT_EQ (slot, 0);
    EXPECT_EQ (count, 2);

    // Six values are present so that the call with a count of 6 is backed by real entries; it
    // still gives void, as no table takes six arguments.
    const juce::var args[] = { 1, 2, 3, 4, 5, 6 };
    EXPECT_EQ (u.invokeFunction (0, args, 2), juce::var (2));
    EXPECT_EQ (u.invokeFunction (3, args, 1), juce::var (1));
    EXPECT_TRUE (u.invokeFunction (0, args, 6).isVoid());
    // Slots run from 0 to 47, so 48 and -1 lie just outside on either side. They give void and do
    // not throw.
    EXPECT_TRUE (u.invokeFunction (48, args, 1).isVoid());
    EXPECT_TRUE (u.invokeFunction (-1, args, 1).isVoid());
    EXPECT_TRUE (u.invokeFunction (4, args, 1).isVoid()) << "an empty slot";

    Tables names (0);
    // The names are registered as b, A, a and come back as A, a, b, so the listing is sorted and
    // keeps names that differ only in case apart.
    for (auto name : { "b", "A", "a" })
        names.registerMethod0 (name, [] (ApiClass*) { return juce::var(); });

    juce::Array<juce::Identifier> collected;
    names.collectFunctionNames (collected);
    EXPECT_EQ (collected, juce::Array<juce::Identifier> ({ "A", "a", "b" }));
}

TEST (ApiClassTables, ConstantsFillTheDeclaredEntriesOnly)
{
    struct Case
    {
        int declared;
        int given;
        int stored;
    };

    // The numbers are declared, given and stored entries. For { 2, 3, 2 }, k0 and k1 are kept and
    // k2 is dropped; with 0 declared, nothing is kept.
    for (const auto c : { Case { 0, 2, 0 }, Case { 2, 3, 2 }, Case { 8, 8, 8 }, Case { 9, 9, 9 }, Case { 12, 13, 12 } })
    {
        Tables t (c.declared);

        for (int i = 0; i < c.given; ++i)
            t.registerConstant ("k" + juce::String (i), i * 10);

        juce::Array<juce::Identifier> names;
        t.collectConstantNames (names);
        EXPECT_EQ (names.size(), c.stored) << c.declared;

        for (int i = 0; i < c.given; ++i)
        {
            const auto expectedIndex = i < c.stored ? i : -1;
            EXPECT_EQ (t.indexOfConstant ("k" + juce::String (i)), expectedIndex) << c.declared << " k" << i;

            if (expectedIndex >= 0)
            {
                EXPECT_EQ (t.constantValue (i), juce::var (i * 10));
            }
        }

        // These are the indices just below and just above the table; both give void whatever size
        // was declared.
        EXPECT_TRUE (t.constantValue (-1).isVoid());
        EXPECT_TRUE (t.constantValue (c.declared).isVoid());
    }
}

TEST (ApiClassTables, ATargetThatNeverExistsIsNeverValid)
{
    TestApi plain;
    // TestApi does not override targetExists, and the inherited answer makes the object invalid
    // although nothing was deleted.
    EXPECT_FALSE (plain.isTargetValid());
    EXPECT_EQ (plain.instanceId(), juce::Identifier ("C"));
    EXPECT_EQ (plain.displayName(), "C");
    EXPECT_EQ (plain.getScriptProcessor(), nullptr);
    EXPECT_EQ (plain.getProcessor(), nullptr);

    // Both answers come from one weak reference, so they cannot contradict each other. Before a
    // target is assigned, the reference is null and counts as deleted.
    struct Wrapper : public TestApi
    {
        bool targetExists() const override { return target.get() != nullptr; }
        bool wasTargetDeleted() const override { return target.get() == nullptr; }
        juce::WeakReference<ProcessorWithScriptingContent> target;
    };

    test::TestController tc;
    auto owner = std::make_unique<test::TestScriptProcessor> (&tc, "Owner");
    Wrapper w;
    w.target = owner.get();
    EXPECT_TRUE (w.isTargetValid());
    // Deleting the processor clears the weak reference, so the wrapper turns invalid without being
    // told.
    owner.reset();
    EXPECT_FALSE (w.isTargetValid());
}

//==============================================================================
struct ApiCallTest : public ScriptFixture
{
    // Two separate instances are in play: one is bound as the class C and kept in api, the other
    // is held by the native object obj. Their counters are independent, so api->calls moves only
    // through calls on C.
    ApiCallTest()
    {
        api = new TestApi();
        engine.addApiClass (api.get());
        engine.addNativeObject ("obj", juce::var (new TestApi()));
    }

    /** The location text and message of the error that running the text throws. */
    juce::String errorOf (const juce::String& code)
    {
        try
        {
            // The text runs on the root object itself, so a script error arrives here as the
            // thrown Error with its location.
            engine.getRootObject()->execute (code, true);
        }
        catch (const Root::Error& e)
        {
            return e.getLocationString() + ": " + e.errorMessage;
        }

        // An empty string means that nothing was thrown, so a case that expects an error fails on
        // the comparison.
        return {};
    }

    juce::ReferenceCountedObjectPtr<TestApi> api;
};

TEST_F (ApiCallTest, CallsAreBoundAndCheckedWhileParsing)
{
    EXPECT_EQ (eval ("C.f(5, 3)"), juce::var (2));
    EXPECT_EQ (eval ("C.K + 1"), juce::var ((juce::int64) 43));
    // The inner call gives 10 - 4 = 6, and twice makes it 12.
    EXPECT_EQ (eval ("C.twice(C.f(10, 4))"), juce::var (12));

    struct Case
    {
        const char* code;
        const char* error;
    };

    // The columns differ by kind of error. Too few arguments are noticed at the closing bracket,
    // column 14 in the first text. Too many are noticed at the first surplus argument, column 19.
    // An unknown name is reported just behind the name, and a thrown text at the method name.
    const Case cases[] = {
        { "var x = C.f(1);", "Line 1, column 14: Call to C.f(): argument number mismatch : 1 (Expected : 2)" },
        { "var x = C.f(1, 2, 3);", "Line 1, column 19: Too many arguments in API call C.f(). Expected: 2" },
        { "var x = C.g();", "Line 1, column 12: Function / constant not found: C.g" },
        // a text thrown by the method is an error at the call
        { "var a = 1;\n  C.boom();", "Line 2, column 5: boom" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorOf (c.code), c.error) << c.code;

    // nothing ran for the refused calls
    EXPECT_EQ (api->calls, 0);
    ASSERT_EQ (run ("C.count(); C.count();"), "");
    EXPECT_EQ (api->calls, 2);
}

// Calls of one to three arguments: the arguments run left to right, the last
// one too; a text the method throws is an error at the call, one thrown while
// an argument runs stays at that argument.
TEST_F (ApiCallTest, ArgumentsRunLeftToRightAndErrorsKeepTheirPlace)
{
    EXPECT_EQ (eval ("C.mix(1, 2, 3)"), juce::var (123));
    // The counter returns 1, 2 and 3, so left-to-right order gives 123 and the reverse would give
    // 321. The next two lines go on from there: f(4, 5) is -1 and twice(6) is 12, which leaves
    // calls at 6.
    EXPECT_EQ (eval ("C.mix(C.count(), C.count(), C.count())"), juce::var (123));
    EXPECT_EQ (eval ("C.f(C.count(), C.count())"), juce::var (-1));
    EXPECT_EQ (eval ("C.twice(C.count())"), juce::var (12));
    EXPECT_EQ (api->calls, 6);

    struct Case
    {
        const char* code;
        const char* error;
    };

    // Column 3 is the method name of an outer call. In C.twice(C.boom()) the error is at column
    // 11, the inner method name, so the outer call does not replace the position when the error
    // passes through it.
    const Case cases[] = {
        { "C.refuse1(1);", "Line 1, column 3: refused 1" },
        { "C.refuse2(1, 2);", "Line 1, column 3: refused 2" },
        { "var a = 1;\n  C.refuse3(1, 2, 3);", "Line 2, column 5: refused 3" },
        { "C.twice(C.boom());", "Line 1, column 11: boom" },
        { "C.f(1, C.boom());", "Line 1, column 10: boom" },
        { "C.mix(C.boom(), 2, 3);", "Line 1, column 9: boom" },
        { "C.mix(1, 2, C.boom());", "Line 1, column 15: boom" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (errorOf (c.code), c.error) << c.code;
}

TEST_F (ApiCallTest, MethodsOfApiObjectsInConstantsAndValues)
{
    // Calls on an object held in a constant or variable are more lenient than calls on C. An
    // unknown method gives void, surplus arguments are ignored, so f(9, 2, 100) is 7, and a
    // missing one counts as 0, so f(9) is 9.
    ASSERT_EQ (run ("const var o = obj;\n"
                    "var a = o.twice(4);\n"
                    "var missing = o.nothing(1);\n"
                    // one argument too many: it runs with its registered count
                    "var extra = o.f(9, 2, 100);\n"
                    "var tooFew = o.f(9);\n"
                    "var v = obj; var b = v.twice(5);\n"
                    "var e = o.twice(1, 2, 3, 4, 5, 6, 7);\n"
                    "readLock(o);"), "");

    EXPECT_EQ (rootProperty ("a"), juce::var (8));
    EXPECT_TRUE (rootProperty ("missing").isVoid());
    EXPECT_EQ (rootProperty ("extra"), juce::var (7));
    EXPECT_EQ (rootProperty ("tooFew"), juce::var (9));
    EXPECT_EQ (rootProperty ("b"), juce::var (10));
    EXPECT_EQ (rootProperty ("e"), juce::var (2));

    // Column 7 is the opening bracket behind p.boom, whereas a call on the class C reports the
    // method name.
    EXPECT_EQ (errorOf ("const var p = obj;\np.boom();"), "Line 2, column 7: boom");
}

// The dot reads an API object's constants wherever the object is held.
TEST_F (ApiCallTest, ConstantsOfApiObjectsInConstantsAndValues)
{
    ASSERT_EQ (run ("const var o = obj; var v = obj; const var list = [obj];\n"
                    "var fromConstant = o.K; var fromVariable = v.K; var fromElement = list[0].K;\n"
                    "var sum = o.K + v.K; var unknown = o.NOPE; var method = o.twice;\n"
                    "function read(x) { return x.K; } var fromParameter = read(obj);"), "");

    for (auto name : { "fromConstant", "fromVariable", "fromElement", "fromParameter" })
        EXPECT_EQ (rootProperty (name), juce::var (42)) << name;

    EXPECT_EQ (rootProperty ("sum"), juce::var ((juce::int64) 84));
    // Reading an unknown name is not an error here, unlike C.g on a bound class. A method name
    // read without a call is not a constant, so it gives undefined as well.
    EXPECT_TRUE (rootProperty ("unknown").isUndefined());
    EXPECT_TRUE (rootProperty ("method").isUndefined());
}

/** An API object whose slots "a" and "b" are reached by subscripts; the
    constant SLOT_B is the index of "b". */
struct Slots : public ConstScriptingObject,
               public AssignableObject
{
    Slots() : ConstScriptingObject (nullptr, 2)
    {
        registerConstant ("SLOT_B", 1);
        registerConstant ("NAME", "b");
    }

    juce::Identifier objectTypeId() const override { return "Slots"; }

    // Stores are recorded in order with the index they arrive at, -1 included, so the test can see
    // how each subscript was resolved.
    void storeAt (int i, const juce::var& v) override { stored.add ({ i, v }); }
    juce::var loadAt (int i) const override { return i == 1 ? juce::var (42) : juce::var ("index " + juce::String (i)); }
    // The position in the list is the index, so "b" gives 1, and a key that is not in the list
    // gives -1.
    int indexForKey (const juce::var& key) const override { return juce::StringArray { "a", "b" }.indexOf (key.toString()); }

    juce::Array<std::pair<int, juce::var>> stored;
};

TEST_F (ApiCallTest, SubscriptsOfAssignableObjectsUseTheirKeyIndex)
{
    // The raw pointer is only borrowed; the var handed to the engine owns the object through its
    // reference count.
    auto* slots = new Slots();
    engine.addNativeObject ("slots", juce::var (slots));

    // KEY is a constant string and resolves to 1 just as a literal would, and SLOT_B is an integer
    // used directly as the index. The variable x holds "a", yet its store does not arrive at index
    // 0.
    ASSERT_EQ (run ("const var s = slots; const var KEY = \"b\"; var x = \"a\";\n"
                    "s[\"a\"] = 1; s[KEY] = 2; s[s.SLOT_B] = 3; s[\"zzz\"] = 4; s[x] = 5; s[s.NAME] = 6;\n"
                    "var readB = s[\"b\"]; var readA = s[\"a\"];"), "");

    // a key the object lacks, a variable and a constant that is no int give -1
    const std::pair<int, int> expected[] = { { 0, 1 }, { 1, 2 }, { 1, 3 }, { -1, 4 }, { -1, 5 }, { -1, 6 } };
    // A subscript that resolves to -1 still calls storeAt, so all six stores are recorded. The
    // loop below relies on this size.
    ASSERT_EQ (slots->stored.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (slots->stored[i].first, expected[i].first) << i;
        EXPECT_EQ (slots->stored[i].second, juce::var (expected[i].second)) << i;
    }

    // Reads use the same index: "b" loads from 1, which gives 42, and "a" loads from 0, which
    // gives the text.
    EXPECT_EQ (rootProperty ("readB"), juce::var (42));
    EXPECT_EQ (rootProperty ("readA"), juce::var ("index 0"));
}

//==============================================================================
TEST (MathClass, FunctionsByTable)
{
    Root::MathClass math;

    struct Case
    {
        const char* name;
        std::initializer_list<juce::var> arguments;
        juce::var expected;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Some rows fix rules that are easy to break. Ties round to the even neighbour, so 2.5 gives 2
    // and 3.5 gives 4. Integer arguments keep an integer result, while a double or a text leads to
    // a double. In range with crossed limits the lower one wins, and randInt with an empty or
    // reversed range gives its first argument. INT_MIN has no positive counterpart in 32 bits, so
    // abs returns it unchanged.
    const Case cases[] = {
        { "abs", { -3 }, 3 },
        { "abs", { -3.5 }, 3.5 },
        { "abs", { INT_MIN }, INT_MIN },
        { "round", { 2.5 }, 2 },
        { "round", { 3.5 }, 4 },
        { "round", { -2.5 }, -2 },
        { "round", { -0.4 }, 0 },
        { "round", { 7 }, 7 },
        { "floor", { 2.7 }, 2.0 },
        { "ceil", { -1.5 }, -1.0 },
        { "min", { 3, 2 }, 2 },
        { "min", { 3, 2.5 }, 2.5 },
        { "max", { 3, "4" }, 4.0 },
        { "max", { 3, 4 }, 4 },
        { "range", { 5, 0, 3 }, 3 },
        { "range", { 5, 10, 0 }, 10 },
        { "range", { 1.5, 0, 1 }, 1.0 },
        { "randInt", { 3, 3 }, 3 },
        { "randInt", { 5, 2 }, 5 },
        { "sign", { 0 }, 0 },
        { "sign", { -7 }, -1 },
        { "sign", { -0.5 }, -1.0 },
        { "sign", { nan }, 0.0 },
        { "sqr", { 3 }, 9.0 },
        { "pow", { 2, 10 }, 1024.0 },
        { "toDegrees", { 3.141592653589793 }, 180.0 },
        { "sqrt", { "16" }, 4.0 },
        { "exp", { 0 }, 1.0 },
    };

    for (const auto& c : cases)
    {
        int slot = -1, count = -1;
        math.findFunctionSlot (c.name, slot, count);
        // The check has to stop the test, because the count found here decides how many entries
        // invokeFunction may read from the argument list.
        ASSERT_EQ (count, (int) c.arguments.size()) << c.name;

        const auto result = math.invokeFunction (slot, c.arguments.begin(), count);
        EXPECT_PRED2 (sameValue, result, c.expected) << c.name << " gave " << describe (result);
    }

    const std::pair<const char*, double> constants[] = {
        { "PI", 3.141592653589793 },     { "E", 2.718281828459045 },     { "SQRT2", 1.4142135623730951 },
        { "SQRT1_2", 0.7071067811865476 }, { "LN2", 0.6931471805599453 }, { "LN10", 2.302585092994046 },
        { "LOG2E", 1.4426950408889634 }, { "LOG10E", 0.4342944819032518 },
    };

    for (int i = 0; i < 8; ++i)
    {
        // The index is the position in the table above, so the order of registration is checked
        // along with the values: PI is 0 and LOG10E is 7.
        EXPECT_EQ (math.indexOfConstant (constants[i].first), i);
        EXPECT_DOUBLE_EQ ((double) math.constantValue (i), constants[i].second) << constants[i].first;
    }
}

TEST (MathClass, RandomValuesStayInTheirRanges)
{
    Root::MathClass math;
    int randIntSlot = -1, count = -1, randomSlot = -1;
    math.findFunctionSlot ("randInt", randIntSlot, count);
    math.findFunctionSlot ("random", randomSlot, count);

    const juce::var bounds[] = { 0, 10 };
    // The upper bound of randInt is excluded, so 9 is the largest value for the bounds 0 and 10.
    // Seeing it shows that the range is not cut one short; missing it in 2000 even draws has a
    // chance of 0.9 to the power of 2000.
    bool sawNine = false;

    for (int i = 0; i < 2000; ++i)
    {
        const int r = math.invokeFunction (randIntSlot, bounds, 2);
        ASSERT_TRUE (r >= 0 && r < 10) << r;
        sawNine = sawNine || r == 9;

        // A call without arguments may pass a null array, since a count of 0 reads nothing from
        // it.
        const double d = math.invokeFunction (randomSlot, nullptr, 0);
        ASSERT_TRUE (d >= 0.0 && d < 1.0) << d;
    }

    EXPECT_TRUE (sawNine);
}

TEST_F (ApiCallTest, MathInScripts)
{
    EXPECT_EQ (eval ("Math.round(2.5)"), juce::var (2));
    EXPECT_EQ (eval ("Math.randInt(5, 2)"), juce::var (5));
    // integer literals are 64-bit, so the value takes the double path
    EXPECT_PRED2 (sameValue, eval ("Math.range(5, 10, 0)"), juce::var (10.0));
    EXPECT_EQ (eval ("Math.PI"), juce::var (3.141592653589793));
    EXPECT_EQ (eval ("Math.max(Math.sin(0), Math.floor(2.5))"), juce::var (2.0));
    // Column 18 is the semicolon: as with other bound classes, the unknown name is noticed once it
    // has been read.
    EXPECT_EQ (errorOf ("var x = Math.nope;"), "Line 1, column 18: Function / constant not found: Math.nope");
    EXPECT_TRUE (errorOf ("var x = Math.sin(1, 2);").contains ("Too many arguments in API call Math.sin(). Expected: 1"));
}

} // namespace
} // namespace orva::script_test

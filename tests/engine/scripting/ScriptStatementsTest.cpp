/*
 * Runs short scripts through the engine and checks how statements behave: control flow, locks,
 * assignments, in-place additions, and the limits on array size, call depth and running time. Most
 * tests pass text to run(), which returns the error message or an empty string, then compare the
 * calls the script made or the values it left at the root. The list of calls keeps growing until a
 * test clears it, and root variables outlive a run, so tables either clear the list or use a new
 * name in each row. A few tests drive the parser, a parsed block or the root object directly,
 * where run() would hide what is being checked.
 */
#include "ScriptTestHelpers.h"

namespace orva::script_test
{
namespace
{

using StatementTest = ScriptFixture;

// The functions a, b and c record their own names and log() records its argument, so the joined
// list shows both which statements ran and in what order.
TEST_F (StatementTest, ControlFlowRunsTheRightCalls)
{
    // Some results differ from plain JavaScript. A matched case doesn't fall into the next case,
    // but default still runs unless a break comes first: switch(1) gives a,c. Empty labels share
    // the body that follows. A for-in loop yields values for arrays and keys for objects, and its
    // variable stands for the element itself, so x = 5 over [1, 2] makes the sum 10. A stray
    // closing brace ends the script without an error.
    const std::pair<const char*, const char*> cases[] = {
        { "switch(1){case 1:a(); case 2:b(); default:c();}", "a,c" },
        { "switch(2){case 1:a(); case 2:b(); break; default:c();}", "b" },
        { "switch(3){case 1: case 3: a(); break; default: c();}", "a" },
        { "switch(\"x\"){case \"x\": { a(); } default: c();}", "a,c" },
        { "for (x in [10,20]) log(x);", "10,20" },
        { "for (k in {p: 1, q: 2}) log(k);", "p,q" },
        { "var arr = [1, 2, 3]; for (x in arr) { arr[1] = 9; log(x); }", "1,9,3" },
        { "var v = [1, 2]; for (x in v) { x = 5; } log(v[0] + v[1]);", "10" },
        { "for (i = 0; i < 3; i++) log(i);", "0,1,2" },
        { "var i = 0; while (i < 5) { i++; if (i == 2) continue; if (i == 4) break; log(i); }", "1,3" },
        { "var i = 0; do { log(i); i++; } while (i < 2)", "0,1" },
        { "var i = 0; do { i++; } while (false) log(i);", "1" },
        { "if (0) a(); else if (1) b(); else c();", "b" },
        { "a(); } b();", "a" },
        { "for (a in [1]) { for (b in [7, 8]) {} log(a); }", "1" },
        { "var n = 0; for (n = 0; ; n++) { if (n > 2) break; } log(n);", "3" },
        { "for (k = 0; k < 2;) { k++; log(k); }", "1,2" },
    };

    for (auto& [text, expected] : cases)
    {
        // The list is shared by all rows, so without this a row would also see the calls of the
        // rows before it.
        calls.clear();
        EXPECT_EQ (run (text), "") << text;
        EXPECT_EQ (calls.joinIntoString (","), juce::String (expected)) << text;
    }
}

TEST_F (StatementTest, CaseLabelsAreEvaluatedOnce)
{
    // Returns 1 on the first call and 2 on the second, so a label that is evaluated again no
    // longer matches switch (1).
    ASSERT_EQ (run ("var n = 0; function next() { n = n + 1; return n; }"), "");

    auto* root = engine.getRootObject();
    // Parsed by hand so that one block can be executed several times; run() would parse the text
    // anew each time, and the label would be evaluated again with it.
    OrvaJavascriptEngine::RootObject::ScriptParser parser ("switch (1) { case next(): a(); }", {}, root->specialData.get());
    auto block = parser.parseStatementSequence();

    for (int i = 0; i < 3; ++i)
        block->execute (OrvaJavascriptEngine::RootObject::Scope (nullptr, root, root), nullptr);

    // Three matches with n still at 1 show that the first label value was kept. A second
    // evaluation would give 2, miss the case and lose an a.
    EXPECT_EQ (calls.joinIntoString (","), "a,a,a");
    EXPECT_EQ (rootProperty ("n"), juce::var ((juce::int64) 1));
}

// g returns from inside a switch and h from inside a loop. The empty call list proves that the a()
// after the switch was never reached, and r2 is 2 rather than the 0 after the loop.
TEST_F (StatementTest, ReturnStopsTheFunction)
{
    ASSERT_EQ (run ("function g(x) { switch (x) { default: return 7; } a(); }"
                    "function h() { for (v in [1, 2]) { if (v == 2) return v; } return 0; }"
                    "var r1 = g(1); var r2 = h();"), "");

    EXPECT_EQ (rootProperty ("r1"), juce::var ((juce::int64) 7));
    EXPECT_EQ (rootProperty ("r2"), juce::var ((juce::int64) 2));
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (StatementTest, LockStatementsHoldTheRegisterLockForTheWholeBlock)
{
    bool heldDuringFirstStatement = false;
    auto* root = engine.getRootObject();

    // The script calls probe() ahead of the readLock statements in its block, so the lock can only
    // be held here if it is taken on entry to the block.
    root->setMethod ("probe", [&] (const juce::var::NativeFunctionArgs&)
    {
        // another thread can't write while this block holds the read lock
        auto* lock = root->specialData->registerStorage.getLock (0);
        std::atomic<bool> gotWriteLock { false };
        // Tried from a second thread because a read/write lock may let a thread that already reads
        // go on to write. The join makes the result ready before it is read and keeps the captured
        // locals alive long enough.
        std::thread other ([&] { gotWriteLock = lock->tryEnterWrite(); if (gotWriteLock) lock->exitWrite(); });
        other.join();
        heldDuringFirstStatement = ! gotWriteLock;
        return juce::var();
    });

    // The lock is named twice on purpose: entering and leaving the block must balance even then.
    ASSERT_EQ (run ("reg r = 1; { probe(); readLock(r); readLock(r); }"), "");
    EXPECT_TRUE (heldDuringFirstStatement);

    auto* lock = root->specialData->registerStorage.getLock (0);
    // Getting the write lock shows that no read lock was left behind by the doubled statement. The
    // test then has to give back what it took.
    EXPECT_TRUE (lock->tryEnterWrite());
    lock->exitWrite();

    // a plain variable can't be locked: the block still runs
    EXPECT_EQ (run ("var p = 1; { writeLock(p); a(); }"), "");
    EXPECT_EQ (calls.joinIntoString (","), "a");
}

TEST_F (StatementTest, AssignmentsAndStorage)
{
    // Several of these writes are dropped without an error, so the checks below look at what was
    // stored and not only at the empty message.
    ASSERT_EQ (run ("var a1 = [1]; a1[3] = 7; a1[-1] = 2;"
                    "var o = {}; o[\"k\"] = 3; o.m = 4;"
                    "x = 5;"
                    "const var c = 3; c = 4;"
                    "var y = 1; var old = y++;"
                    "var z = 2; z += 3; z <<= 1;"
                    "for (d = 0; d < 1; d++) {}"), "");

    // Writing index 3 grows the array from one element to four, with undefined in the gap; the
    // write to index -1 adds nothing.
    EXPECT_EQ (rootProperty ("a1").size(), 4);
    EXPECT_TRUE (rootProperty ("a1")[2].isUndefined());
    EXPECT_EQ (rootProperty ("a1")[3], juce::var ((juce::int64) 7));
    EXPECT_EQ (rootProperty ("o").getProperty ("k", {}), juce::var ((juce::int64) 3));
    EXPECT_EQ (rootProperty ("o").getProperty ("m", {}), juce::var ((juce::int64) 4));
    // Assigning to a name that was never declared creates no root variable.
    EXPECT_FALSE (engine.getRootObject()->hasProperty ("x"));
    // Assigning to a constant leaves its first value in place.
    EXPECT_EQ (eval ("c"), juce::var ((juce::int64) 3));
    EXPECT_EQ (rootProperty ("old"), juce::var ((juce::int64) 1));
    EXPECT_EQ (rootProperty ("y"), juce::var ((juce::int64) 2));
    // 2 + 3 is 5, and shifting that left by one gives 10.
    EXPECT_EQ (rootProperty ("z"), juce::var (10));
    EXPECT_EQ (rootProperty ("d"), juce::var ((juce::int64) 1));
}

// An object used as a key names it by a number the engine gave it, the same
// each time; no address of the heap reaches the script's text.
TEST_F (StatementTest, KeysMadeFromObjectsAreNumbersNotAddresses)
{
    // o[a] is written, read and written again; the key must be the same each time for 1 + 10 to
    // end up as 11 under a single entry. Arrays get no number and share the text [Array].
    ASSERT_EQ (run ("var a = {}; var b = [1]; var c = {}; var o = {};"
                    "o[a] = 1; o[c] = 2; o[a] = o[a] + 10; o[b] = 3;"
                    "var keys = []; for (k in o) { keys.push(k); }"
                    "var joined = keys.join(\",\");"),
               "");

    EXPECT_EQ (rootProperty ("joined").toString(), "Object 1,Object 2,[Array]");
    EXPECT_EQ ((int) eval ("o[a]"), 11);
    EXPECT_EQ ((int) eval ("o[c]"), 2);
    EXPECT_FALSE (rootProperty ("joined").toString().contains ("0x"));
}

// In f, b comes second when c is true and first when it isn't. In h(1), the inner h(0) runs the
// same statements without pad before the outer call goes on: the inner one logs 0, the outer one 1
// * 10. A position remembered from an earlier run must therefore be checked against the name
// before it is used.
TEST_F (StatementTest, VarStatementsWriteTheirNameWhereverTheScopeHoldsIt)
{
    // the same statement runs in scopes that hold its name at other places
    const std::pair<const char*, const char*> cases[] = {
        { "var x = 1; var y = 2; var x = x + 4; log(x); log(y);", "5,2" },
        { "function f(c) { if (c) { var a = 1; } var b = 2; var b = b + 1; return b; } log(f(1)); log(f(0)); log(f(1));", "3,3,3" },
        { "function h(n) { if (n > 0) { var pad = 0; } var v = n; if (n > 0) h(n - 1); var v = v * 10; log(v); } h(1);", "0,10" },
        { "var o = [1]; var o = 2; var s = \"t\"; var s = [s]; log(o); log(s[0]);", "2,t" },
    };

    for (auto& [text, expected] : cases)
    {
        calls.clear();
        EXPECT_EQ (run (text), "") << text;
        EXPECT_EQ (calls.joinIntoString (","), juce::String (expected)) << text;
    }
}

TEST_F (StatementTest, CompoundAssignmentEvaluatesTheTargetTwice)
{
    ASSERT_EQ (run ("var n = 0; function i() { n = n + 1; return 0; } var arr = [0];"
                    "arr[i()] += 1; var afterCompound = n; arr[i()]++;"), "");

    // The += calls i() once to read the element and once to write it. The later arr[i()]++ adds
    // three more calls, which takes n from 2 to 5.
    EXPECT_EQ (rootProperty ("afterCompound"), juce::var ((juce::int64) 2));
    EXPECT_EQ (rootProperty ("n"), juce::var ((juce::int64) 5));
}

// Additions to a variable, reads of stored properties and elements are done
// in place; each case gives what the general path gives.
TEST_F (StatementTest, InPlaceAdditionsAndReadsKeepTheirMeaning)
{
    // Each row holds a setup, an expression and its expected kind and value. Order of evaluation
    // matters in many: n8 + bump8() reads 1 before bump8() stores 10, giving 2, while g21() +
    // a21[0] runs the call first and sees the new 10. In a15[swap15()] the array is fetched before
    // the index runs, so the result is 1 and not 7.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // a text held twice: the other holder keeps its text
        { "var s1 = \"ab\"; var t1 = s1; s1 += \"c\";", "t1 + \"|\" + s1", "string ab|abc" },
        { "var s2 = \"ab\"; var t2 = s2; s2 = s2 + \"c\";", "t2 + \"|\" + s2", "string ab|abc" },
        { "var s3 = \"ab\"; var arr3 = [s3]; s3 += \"c\";", "arr3[0] + \"|\" + s3", "string ab|abc" },
        { "var s4 = \"xy\"; s4 = s4 + s4; s4 += s4;", "s4", "string xyxyxyxy" },
        { "var s5 = \"\"; for (var i5 = 0; i5 < 100; i5++) s5 += \"ab\";", "s5.length", "int 200" },
        { "var s6 = \"a\"; s6 += 1; s6 += 2.5; s6 += undefined;", "s6", "string a12.5undefined" },
        { "var s7 = \"a\"; var k7 = s7; s7 += \"\";", "k7 + s7", "string aa" },
        // numbers keep their kinds
        { "var n1 = 1; n1 = n1 + 2;", "n1", "int64 3" },
        { "var n2 = 1.5; n2 += 2;", "n2", "double 3.5" },
        { "var n3 = 1; n3 += 0.5;", "n3", "double 1.5" },
        { "var n4 = 9223372036854775807; n4++;", "n4", "int64 -9223372036854775808" },
        { "var n5 = true; n5 += 1;", "n5", "int64 2" },
        { "var n6 = 2; var m6 = n6; n6++;", "m6", "int64 2" },
        { "var n7 = 1; n7 = n7 + \"x\";", "n7", "string 1x" },
        // an addend that runs code is evaluated after the stored value is read
        { "var n8 = 1; function bump8() { n8 = 10; return 1; } n8 = n8 + bump8();", "n8", "int64 2" },
        { "var s9 = \"a\"; function set9() { s9 = \"b\"; return \"c\"; } s9 += set9();", "s9", "string ac" },
        // properties read in place, from objects of different layouts through one node
        { "function get10(o) { return o.b; } var r10 = [get10({a: 1, b: 2}), get10({b: 3}), get10({c: 1})];", "r10[0] + r10[1]", "int64 5" },
        { "var r11 = 0;", "get10({c: 1})", "undefined undefined" },
        { "var o12 = {a: {b: 4}}; var x12 = o12.a.b + o12.a.c;", "x12", "int64 4" },
        { "var o13 = {length: 3}; var a13 = [1, 2];", "o13.length + a13.length + \"abc\".length", "int64 8" },
        // elements read and written in place; an index that runs code keeps its order
        { "var a14 = [1, 2, 3]; var i14 = 1.7;", "a14[i14] + a14[-1] + a14[5]", "string 2" },
        { "var a15 = [1, 2]; function swap15() { a15 = [7, 8]; return 0; } var x15 = a15[swap15()];", "x15", "int64 1" },
        { "var a16 = [1]; a16[3] = 4;", "a16.length", "int 4" },
        { "var a17 = [1]; var b17 = a17; a17[0] = 5;", "b17[0]", "int64 5" },
        // elements as stored operands; a left operand that runs code and changes them is seen
        { "var a18 = [5]; function f18() { a18 = 3; return 1; } var x18 = f18() + a18[0];", "x18", "int64 1" },
        { "var a19 = [1, 2.5, \"x\"]; var n19 = 1; n19 += a19[0]; n19 = n19 + a19[1]; var s19 = \"s\"; s19 += a19[2]; s19 = s19 + a19[9];",
          "s19 + n19", "string sx4.5" },
        { "var m20 = [[1, 2], [3, 4]];", "m20[1][0] + m20[0][1]", "int64 5" },
        { "var a21 = [1, 2]; function g21() { a21[0] = 10; return 0; } var x21 = g21() + a21[0];", "x21", "int64 10" },
        { "var a22 = [[1]]; function h22() { a22[0] = 7; return 0; } var x22 = h22() + a22[0][0];", "x22", "int64 0" },
    };

    for (auto& [setup, expression, expected] : cases)
    {
        // Stops at the first failed setup because rows can build on earlier ones: get10 is defined
        // in one row and used by the next.
        ASSERT_EQ (run (setup), "") << setup;
        // describe() puts the kind before the value, so an int that should be an int64 fails even
        // when the numbers agree.
        EXPECT_EQ (describe (eval (expression)), juce::String (expected)) << setup;
    }
}

// a[1e9] = 1 would pad the array to a billion elements
TEST_F (StatementTest, ArrayWritesFarPastTheEndAreAnError)
{
    EXPECT_EQ (run ("var big = []; big[1e9] = 1;"), "Array index 1000000000 exceeds the maximum array size of 1048576");
    // The index is checked before any padding, so the refused write leaves the array empty.
    EXPECT_EQ (rootProperty ("big").size(), 0);

    EXPECT_EQ (run ("var ok = []; ok[1000] = 1;"), "");
    // An index of 1000 needs 1001 elements, well below the limit.
    EXPECT_EQ (rootProperty ("ok").size(), 1001);
}

// An endless loop would hang its thread for good.
TEST_F (StatementTest, RunawayRecursionIsAScriptErrorAndDeepCallsStillRun)
{
    EXPECT_EQ (run ("function down(n) { return down(n + 1); } down(0);"), "Too many nested function calls");
    // Two functions calling each other hit the same limit, so the depth is counted over all calls
    // and not per function.
    EXPECT_EQ (run ("function a1(n) { return b1(n); } function b1(n) { return a1(n); } a1(0);"), "Too many nested function calls");

    // the depth is given back on the way out and after an error
    for (int round = 0; round < 3; ++round)
    {
        // count(150) nests 151 calls, down to n == 0. If the error at the end of a round left its
        // depth behind, the next round would fail here.
        ASSERT_EQ (run ("function count(n) { return n == 0 ? 0 : 1 + count(n - 1); } var depth = count(150);"), "") << round;
        EXPECT_EQ ((int) rootProperty ("depth"), 150) << round;
        EXPECT_EQ (run ("function down(n) { return down(n + 1); } down(0);"), "Too many nested function calls") << round;
    }
}

TEST_F (StatementTest, EndlessLoopsStopAtTheTimeLimit)
{
    engine.executionTimeLimit = 0.05;

    // The do loop belongs here because its continue starts another round without the false
    // condition ending it.
    for (auto text : { "var i = 0; while (true) { i++; }",
                       "do { continue; } while (false)",
                       "for (j = 0; ; j++) {}",
                       "function spin() { } while (1) spin();" })
        EXPECT_EQ (run (text), "Execution timed out") << text;

    // the error is located at the loop
    auto* root = engine.getRootObject();
    // With no time allowed, the first check inside the loop raises the error. The root object is
    // called directly to catch the Error itself, with its line and column as numbers.
    root->startExecution (0.0);

    try
    {
        root->execute ("var q = 0;\n  while (true) {}", false);
        FAIL() << "no error";
    }
    catch (const OrvaJavascriptEngine::RootObject::Error& e)
    {
        EXPECT_EQ (e.errorMessage, "Execution timed out");
        EXPECT_EQ (e.lineNumber, 2);
        // Two spaces, the five letters of while and one more space put the opening parenthesis at
        // column 9.
        EXPECT_EQ (e.columnNumber, 9);
    }

    // extending the time-out gives a loop more time
    engine.executionTimeLimit = 0.0;
    // The limit of 0 alone would stop the loop at once, so finishing 100000 rounds shows that the
    // added time counts.
    engine.addToTimeoutCounter (60000);
    EXPECT_EQ (run ("var k = 0; while (k < 100000) { k++; }"), "");
}

} // namespace
} // namespace orva::script_test

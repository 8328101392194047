// The callback collection over really compiled classes: which processing
// callback a frame-wise and a block-wise owner use, the "set" functions and
// their signatures, prepare with its order and its refusals, the listener,
// a processChannel pass, and the loop budget that ends a runaway loop.

#include "engine/dsp_language/api/CallbackCollection.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tamo_test
{
namespace
{
using tamo::CallbackCollection;

/** A class compiled as a code node compiles it, set up in a collection. */
struct BoundClass
{
    // Binds in the same step as it compiles, because setupCallbacks looks the functions up in
    // c.obj. A compile error fails the test with the code as text but does not stop it, so the
    // result of the setup is kept in a member for the test to check.
    explicit BoundClass (const juce::String& code)
    {
        juce::String error;
        c.obj = tamo::CompiledClassHandle::compile (scope, code, error);
        EXPECT_EQ (error, "") << code;
        setup = c.setupCallbacks();
    }

    // Calls a compiled function without arguments through its raw address. The cast fixes the
    // signature, so R has to be the exact return type of the compiled function: a function
    // returning double needs get<double>. An unknown name fails the test and gives R(), so a null
    // address is not called.
    template <typename R = int>
    R get (const char* name) const
    {
        auto* f = c.obj->getFunctionPointer (juce::Identifier (name));
        EXPECT_NE (f, nullptr) << name;
        return f != nullptr ? reinterpret_cast<R (*)()> (f)() : R();
    }

    juce::String frameBest() const { return c.getBestCallbackName (CallbackCollection::FrameProcessing); }
    juce::String blockBest() const { return c.getBestCallbackName (CallbackCollection::BlockProcessing); }

    // Declared before c, so it is destroyed after the collection and the compiled object that c
    // holds.
    tamo::jit::GlobalScope scope;
    CallbackCollection c;
    juce::Result setup = juce::Result::ok();
};

// The three process functions stand side by side so that the choice between them shows. The two
// set functions differ in their argument, double and int, which decides whether the parameter gets
// a function.
const char* const fiveCallbacks = "int mode = 0;\n"
                                  "double gain = 1.0;\n"
                                  "void prepare(double sr, int bs, int nc) {}\n"
                                  "void reset() {}\n"
                                  "void handleEvent(OrvaEvent& e) {}\n"
                                  "float processSample(float input) { return input; }\n"
                                  "void processFrame(block frame) {}\n"
                                  "void processChannel(block b, int channel) {}\n"
                                  "void setGain(double v) { gain = v; }\n"
                                  "void setMode(int m) { mode = m; }\n"
                                  "double getGain() { return gain; }\n";

TEST (CallbackCollection, TheBestCallbackOfEachProcessTypeFollowsWhatTheClassDefines)
{
    struct Case { juce::String code; const char* frame; const char* block; };
    // Each row holds the code, the best callback of a frame-wise owner and that of a block-wise
    // one. With everything defined the two differ, Frame and Channel; a lone callback serves both.
    // In the sixth row processChannel lacks the channel number and processSample returns nothing,
    // so neither counts and both owners are Inactive.
    const Case cases[] = {
        { fiveCallbacks, "Frame", "Channel" },
        { "float processSample(float input) { return input; }", "Sample", "Sample" },
        { "void processChannel(block b, int c) {}", "Channel", "Channel" },
        { "void processFrame(block f) {}\nfloat processSample(float input) { return input; }", "Frame", "Frame" },
        // A wrong signature does not count.
        { "float processFrame(block f) { return 0.0f; }\nfloat processSample(float input) { return input; }", "Sample", "Sample" },
        { "void processChannel(block b) {}\nvoid processSample(float input) {}", "Inactive", "Inactive" },
        { "int f() { return 1; }", "Inactive", "Inactive" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.code);
        // A fresh collection for each row, so a callback found in one row can't show up in the
        // next.
        BoundClass p (k.code);
        ASSERT_TRUE (p.setup.wasOk()) << p.setup.getErrorMessage();
        EXPECT_EQ (p.frameBest(), k.frame);
        EXPECT_EQ (p.blockBest(), k.block);
    }

    BoundClass all (fiveCallbacks);
    EXPECT_NE (all.c.prepareFunction, nullptr);
    EXPECT_NE (all.c.resetFunction, nullptr);
    EXPECT_NE (all.c.eventFunction, nullptr);
    EXPECT_NE (all.c.processSample, nullptr);
    EXPECT_NE (all.c.processFrame, nullptr);
    EXPECT_NE (all.c.processChannel, nullptr);

    // The event's address goes only to a handler of an event: a block or a
    // number would read the event's bytes as something else.
    for (const char* other : { "void handleEvent(block b) {}", "int handleEvent(int x) { return x; }", "void handleEvent() {}" })
        EXPECT_EQ (BoundClass (other).c.eventFunction, nullptr) << other;

    // The argument decides here, not the return type: a handler that returns int is still
    // accepted.
    EXPECT_NE (BoundClass ("int handleEvent(OrvaEvent& e) { return 1; }").c.eventFunction, nullptr);

    // Reused for a class without callbacks, nothing of the first stays.
    juce::String error;
    // The new class goes into the same collection and scope, and setupCallbacks has to run again
    // before the function pointers are read. The checks below expect it to clear the old pointers
    // and parameters as well as to look for new ones.
    all.c.obj = tamo::CompiledClassHandle::compile (all.scope, "int f() { return 1; }", error);
    ASSERT_TRUE (all.c.setupCallbacks().wasOk());
    EXPECT_EQ (all.c.prepareFunction, nullptr);
    EXPECT_EQ (all.c.processChannel, nullptr);
    EXPECT_TRUE (all.c.parameters.isEmpty());
    EXPECT_EQ (all.blockBest(), "Inactive");

    // Without a compiled class the setup fails and leaves nothing.
    all.c.obj.reset();
    // The failure comes back as a Result, and the pointers are null afterwards, so a collection
    // without a class holds no address of an earlier one.
    EXPECT_TRUE (all.c.setupCallbacks().failed());
    EXPECT_EQ (all.c.eventFunction, nullptr);
}

TEST (CallbackCollection, SetFunctionsAreParametersAndOnlyVoidOfDoubleGetsAFunction)
{
    BoundClass p (fiveCallbacks);
    ASSERT_EQ (p.c.parameters.size(), 2);
    // The parameter's name is what follows the prefix: setGain gives Gain.
    EXPECT_EQ (p.c.parameters[0].name, "Gain");
    EXPECT_EQ (p.c.parameters[1].name, "Mode");
    ASSERT_NE (p.c.parameters[0].f, nullptr);
    // setMode takes an int, while f is called with a double. The parameter is still listed, with a
    // null function, so a caller has to check f before calling it.
    EXPECT_EQ (p.c.parameters[1].f, nullptr);

    // The call writes to the data of the compiled class, which getGain reads back. 0.25 has an
    // exact binary form, so the values compare without a tolerance.
    p.c.parameters[0].f (0.25);
    EXPECT_EQ (p.get<double> ("getGain"), 0.25);

    // The prefix is case-sensitive and starts the name; namespaces and
    // overloads don't add names.
    BoundClass q ("void offset(double v) {}\nvoid Setup(double v) {}\nvoid set(double v) {}\n"
                "namespace inner { void setHidden(double v) {} }\n"
                "void setFreq(float v) {}\nvoid setQ(int v) {}\nvoid setQ(double v) {}\n");
    ASSERT_TRUE (q.setup.wasOk()) << q.setup.getErrorMessage();
    // Seven functions give two parameters. In offset the prefix is not at the start, Setup has a
    // capital letter, a bare set leaves no name, and setHidden lies in a namespace. The two setQ
    // overloads share one entry.
    ASSERT_EQ (q.c.parameters.size(), 2);
    EXPECT_EQ (q.c.parameters[0].name, "Freq");
    EXPECT_EQ (q.c.parameters[0].f, nullptr);
    EXPECT_EQ (q.c.parameters[1].name, "Q");
    // The int overload is defined first, yet the double one is found, so the search must not stop
    // at the first function of that name.
    EXPECT_NE (q.c.parameters[1].f, nullptr) << "the void (double) overload";

    // The same answers straight from the compiled object, without a collection. setHidden has the
    // right signature but is not found by its short name, and an object without compiled code
    // gives an empty list.
    const auto& o = q.c.obj->getJitObject();
    EXPECT_EQ (tamo::jit::getParameterNames (o), juce::StringArray ({ "Freq", "Q" }));
    EXPECT_EQ (tamo::jit::getParameterFunction ("Freq", o).function, nullptr);
    EXPECT_NE (tamo::jit::getParameterFunction ("Q", o).function, nullptr);
    EXPECT_EQ (tamo::jit::getParameterFunction ("Hidden", o).function, nullptr);
    EXPECT_TRUE (tamo::jit::getParameterNames (tamo::jit::JitObject()).isEmpty());
}

/** Records what the collection tells it, with the compiled order counters at that moment. */
struct RecordingListener : public CallbackCollection::Listener
{
    // Reads the best callback inside the call itself. A correct name there shows that the
    // functions were bound before the listener was told.
    void initialised (CallbackCollection& c) override
    {
        ++numInitialised;
        initialisedBest = c.getBestCallbackName (CallbackCollection::BlockProcessing);
    }

    void prepareCalled (double sr, int bs, int nc) override
    {
        calls.push_back ({ sr, bs, nc });

        // Optional, since calling an empty std::function throws. A test that only wants the
        // arguments leaves it unset.
        if (readCalls)
            callsSeenByListener = readCalls();
    }

    struct Call { double sr; int bs; int nc; };
    std::vector<Call> calls;
    int numInitialised = 0;
    juce::String initialisedBest;
    std::function<int()> readCalls;
    // The compiled counter starts at 0 and only rises, so -1 means that it was not read.
    int callsSeenByListener = -1;
};

// Both prepare and reset raise the one counter and store its new value, which turns their order
// into numbers: prepare followed by reset leaves preparedAt at 1 and resetAt at 2.
const char* const orderCode = "double sr = 0.0;\nint bs = 0;\nint nc = 0;\nint calls = 0;\nint preparedAt = 0;\nint resetAt = 0;\n"
                              "void prepare(double s, int b, int n) { sr = s; bs = b; nc = n; calls += 1; preparedAt = calls; }\n"
                              "void reset() { calls += 1; resetAt = calls; }\n"
                              "float processSample(float input) { return input; }\n"
                              "double getSr() { return sr; }\nint getBs() { return bs; }\nint getNc() { return nc; }\n"
                              "int getCalls() { return calls; }\nint getPreparedAt() { return preparedAt; }\nint getResetAt() { return resetAt; }\n";

TEST (CallbackCollection, PrepareReachesTheCompiledPrepareThenResetThenTheListener)
{
    BoundClass p (orderCode);
    RecordingListener l;
    l.readCalls = [&] { return p.get ("getCalls"); };
    p.c.setListener (&l);
    // The constructor of BoundClass already ran a setup, before there was a listener. This second
    // one is what the listener hears of, and the count of 1 below also shows that setListener
    // alone doesn't call initialised.
    ASSERT_TRUE (p.c.setupCallbacks().wasOk());
    EXPECT_EQ (l.numInitialised, 1);
    EXPECT_EQ (l.initialisedBest, "Sample");

    p.c.prepare (44100.0, 512, 2);
    EXPECT_EQ (p.get<double> ("getSr"), 44100.0);
    EXPECT_EQ (p.get ("getBs"), 512);
    EXPECT_EQ (p.get ("getNc"), 2);
    EXPECT_EQ (p.get ("getPreparedAt"), 1);
    EXPECT_EQ (p.get ("getResetAt"), 2);
    ASSERT_EQ (l.calls.size(), 1u);
    EXPECT_EQ (l.calls[0].sr, 44100.0);
    EXPECT_EQ (l.calls[0].bs, 512);
    EXPECT_EQ (l.calls[0].nc, 2);
    EXPECT_EQ (l.callsSeenByListener, 2) << "the listener comes after prepare and reset";
}

TEST (CallbackCollection, APreparationWithoutAPositiveRateBlockSizeOrChannelCountCallsNothing)
{
    BoundClass p (orderCode);
    RecordingListener l;
    p.c.setListener (&l);

    struct Case { double sr; int bs; int nc; };
    // Each row spoils one value and keeps the others usable, so a refusal can be put down to that
    // value. NaN needs its own check because every ordered comparison with it is false, and
    // infinity passes a plain test for being positive.
    const Case cases[] = { { -1.0, 512, 2 },  { 0.0, 512, 2 },   { -44100.0, 512, 2 }, { std::nan (""), 512, 2 },
                           { std::numeric_limits<double>::infinity(), 512, 2 }, { 44100.0, 0, 2 }, { 44100.0, -512, 2 },
                           { 44100.0, 512, 0 }, { 44100.0, 512, -2 } };

    // The same object serves all rows, so a call that got through in one of them would stay in the
    // counter and fail the later rows too.
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.sr) + " " + juce::String (k.bs) + " " + juce::String (k.nc));
        p.c.prepare (k.sr, k.bs, k.nc);
        EXPECT_EQ (p.get ("getCalls"), 0);
        EXPECT_TRUE (l.calls.empty());
    }

    // A deleted listener is skipped.
    auto gone = std::make_unique<RecordingListener>();
    p.c.setListener (gone.get());
    gone.reset();
    p.c.prepare (48000.0, 64, 1);
    // The counter was still 0, so 2 means that the compiled prepare and reset both ran although
    // there was no listener left to tell.
    EXPECT_EQ (p.get ("getCalls"), 2);
    EXPECT_TRUE (p.c.setupCallbacks().wasOk());
}

TEST (CallbackCollection, ProcessChannelOverTwoChannelsAtHalfGainIsExactlyHalfTheInput)
{
    BoundClass p ("double g = 1.0;\nvoid setGain(double v) { g = v; }\n"
                "void processChannel(block b, int channel)\n{\n    for (auto& s: b)\n        s *= (float)g;\n}\n");
    ASSERT_EQ (p.blockBest(), "Channel");
    ASSERT_EQ (p.c.parameters.size(), 1);
    p.c.parameters[0].f (0.5);

    // A fixed seed gives the same samples in each run; the loop below maps them from 0..1 to
    // -1..1.
    juce::Random r (137);
    std::vector<float> channels[2], input[2];

    for (auto& c : channels)
        for (int i = 0; i < 512; ++i)
            c.push_back (r.nextFloat() * 2.0f - 1.0f);

    // Copied before the pass, because processChannel writes its result over the samples it reads.
    input[0] = channels[0];
    input[1] = channels[1];

    // The budget is given in samples, here the length of the block. The compiled loop takes one
    // step per sample.
    p.c.setLoopBudget (512);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The block points into the vector and doesn't copy it, so the results land in
        // channels[ch].
        const tamo::BlockArgument a { 128, 512, channels[ch].data() };
        p.c.processChannel (&a, ch);
    }

    // Halving a float of this size only lowers its exponent, so nothing is rounded and the samples
    // have to match exactly.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (channels[ch][(size_t) i], input[ch][(size_t) i] * 0.5f) << ch << " " << i;

    EXPECT_FALSE (p.c.getRuntimeErrors()->hasError());
}

// Nested loops over a million samples would run for minutes: the block's
// budget ends them, and the record names the loop.
TEST (CallbackCollection, TheLoopBudgetOfABlockEndsARunawayLoop)
{
    BoundClass p ("span<float, 1048576> data;\nint inner = 0;\n"
                "void processChannel(block b, int channel)\n{\n"
                "    for (auto& x: data)\n"
                "    {\n"
                "        for (auto& y: data)\n"
                "            inner += 1;\n"
                "    }\n"
                "}\n"
                "int getInner() { return inner; }\n");
    ASSERT_EQ (p.blockBest(), "Channel");

    float samples[64] = {};
    const tamo::BlockArgument a { 128, 64, samples };
    // 64 samples allow 64 * loopIterationsPerSample loop steps, far fewer than the 1048576 *
    // 1048576 that the nested loops ask for.
    p.c.setLoopBudget (64);
    p.c.processChannel (&a, 0);

    auto* e = p.c.getRuntimeErrors();
    ASSERT_TRUE (e->hasError());
    EXPECT_TRUE (e->toString().startsWith ("Line 7: Loop budget exceeded: " + juce::String (64 * CallbackCollection::loopIterationsPerSample))) << e->toString();
    // The budget is the upper bound. The lower one leaves a little room, 60 of 64 samples' worth,
    // since not every step of the budget has to be an inner one.
    EXPECT_LE (p.get ("getInner"), 64 * CallbackCollection::loopIterationsPerSample);
    EXPECT_GT (p.get ("getInner"), 60 * CallbackCollection::loopIterationsPerSample);

    // Each call starts with the whole budget again.
    e->clear();
    // inner keeps its value between calls, so two whole budgets bring it close to 128 samples'
    // worth. Had the second call only got what the first left over, it would stay near 64 and fail
    // the bound of 120. The record is cleared first so that hasError speaks of this call.
    p.c.processChannel (&a, 1);
    EXPECT_TRUE (e->hasError());
    EXPECT_GT (p.get ("getInner"), 120 * CallbackCollection::loopIterationsPerSample);
}

} // namespace
} // namespace tamo_test

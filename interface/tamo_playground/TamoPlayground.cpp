/*
 * Compiles and runs the editor's code on a background thread and shows what came of it in the
 * window. The message thread merges requests into one pending job under jobLock and wakes the
 * thread, which takes the job out whole, makes a waiting parameter call, compiles or runs, and
 * posts an Outcome back. A breakpoint holds the run thread inside the compiled code until resume()
 * or an abort releases it. The bound class stays with the run thread: the window gets copies, and
 * class generations tell old sliders from current ones.
 */
#include "interface/tamo_playground/TamoPlayground.h"
#include "interface/tamo_playground/PlaygroundParameterList.h"

#include "engine/dsp_language/api/TestCase.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"
#include "engine/dsp_language/compiler/ConsoleFunctions.h"

namespace tamo
{
namespace jit
{

namespace
{
/** A compiled class of the playground: the jit object the callbacks bind. */
struct PlaygroundClass : public CompiledClassHandle
{
    void* getFunctionPointer (const juce::Identifier& name) const override { return obj[name].function; }
    const JitObject& getJitObject() const noexcept override { return obj; }

    JitObject obj;
};

/** What the code editor completes from: the entries and API tree of a
    compiled class, copied on the run thread, which keeps the class itself. */
struct CompiledApi : public orva::ApiProviderBase
{
    int rowCount() const override { return rows.size(); }
    orva::DebugInformationBase::Ptr rowAt (int index) const override { return rows[index]; }

    void typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const override
    {
        ClassScope::getColourAndLetterForType (typeNumber, colour, letter);
    }

    juce::Array<orva::DebugInformationBase::Ptr> rows;
};

/** The longest a closing window waits for a run to leave its code: stops are
    aborted and loops run out of budget well before. */
constexpr int threadStopTimeoutMs = 10000;

/** The longest a finished job waits for the message thread to take in its
    console lines before the next job's messages may follow them. */
constexpr int consoleFlushTimeoutMs = 2000;

void styleView (juce::CodeEditorComponent& v, float fontSize)
{
    v.setFont (orva::PopupLookAndFeel::getCodeFont (fontSize));
    v.setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colours::white);
    v.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    v.setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffbbbbbb));
    v.setOpaque (false);
}
} // namespace

//==============================================================================
TamoPlayground::TamoPlayground (juce::Value value, BufferHandler* bufferHandler)
    : codeValue (value)
{
    // The first job is queued by compileAndRun() at the end of the constructor, after the scope,
    // editor and panels it depends on have been set up.
    runThread.startThread (juce::Thread::Priority::low);

    setLookAndFeel (&laf);

    for (auto* pass : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
        scope.addOptimization (pass);

    // A caller's handler is used as it is; without one the playground makes its own, so the scope
    // is given a handler in both cases.
    if (bufferHandler == nullptr)
    {
        auto* own = new PlaygroundBufferHandler();
        own->reset();
        bufferHandler = own;
    }

    scope.setBufferHandler (bufferHandler);
    scope.getBreakpointHandler().enabled = true;
    scope.addDebugHandler (this);

    doc.setNewLineCharacters ("\n");
    editor = std::make_unique<orva::JavascriptCodeEditor> (doc, &tokeniser, this, "TamoCode");

    setName ("TAMO Editor");

    parameterList = std::make_unique<ParameterList>();
    // The three arrays share one index, which must also match the Panel enum: layoutPanels() casts
    // the index to Panel, and resized() looks buttons up by enum value. The order is also the one
    // in which the panels are stacked from top to bottom.
    panels = { &callbackState, &watchTable, parameterList.get(), &graph, &assembly, &console };
    panelButtons = { &infoButton, &tableButton, &parametersButton, &graphButton, &assemblyButton, &consoleButton };
    headers = { &infoHeader, &tableHeader, &parametersHeader, &graphHeader, &assemblyHeader, &consoleHeader };

    addAndMakeVisible (*editor);

    for (size_t i = 0; i < (size_t) numPanels; ++i)
    {
        // Panels and headers start hidden. The button shows its panel, and resized() makes the
        // header follow.
        addChildComponent (*panels[i]);
        addChildComponent (*headers[i]);
        addAndMakeVisible (*panelButtons[i]);

        auto* button = panelButtons[i];
        auto* panel = panels[i];
        button->setClickingTogglesState (true);
        button->setLookAndFeel (&buttonLaf);
        // Showing a panel doesn't change the window's own size, so the new layout has to be asked
        // for here.
        button->onClick = [this, button, panel] {
            panel->setVisible (button->getToggleState());
            resized();
        };
    }

    watchTable.setHolder (&dataProvider);
    watchTable.setFitToRows (true);

    addAndMakeVisible (resultLabel);

    for (auto* b : { &compileButton, &resumeButton })
    {
        addAndMakeVisible (*b);
        b->setLookAndFeel (&buttonLaf);
    }

    compileButton.onClick = [this] { compileAndRun(); };
    resumeButton.onClick = [this] { resume(); };
    resumeButton.setEnabled (false);

    editor->setFont (orva::PopupLookAndFeel::getCodeFont (18.0f));
    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xcc38383a));
    editor->setOpaque (false);
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colours::white);
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0x33ffffff));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffbbbbbb));

    juce::CodeEditorComponent::ColourScheme scheme;
    scheme.set ("Error", juce::Colour (0xffff8888));
    scheme.set ("Comment", juce::Colour (0xff88cc88));
    scheme.set ("Keyword", juce::Colour (0xffbbbbff));
    scheme.set ("Operator", juce::Colour (0xffbbbbbb));
    scheme.set ("Identifier", juce::Colour (0xffdddddd));
    scheme.set ("Integer", juce::Colour (0xffffbbbb));
    scheme.set ("Float", juce::Colour (0xffffbbbb));
    scheme.set ("String", juce::Colour (0xffff0000));
    scheme.set ("Bracket", juce::Colour (0xffdddddd));
    scheme.set ("Punctuation", juce::Colour (0xffbbbbbb));
    scheme.set ("Preprocessor Text", juce::Colour (0xffbbbb88));
    editor->setColourScheme (scheme);

    const auto text = codeValue.toString();
    // Without stored text the editor starts with the test template. The undo history is cleared
    // next, so that undo can't take the user back to an empty document.
    doc.replaceAllContent (text.isNotEmpty() ? text : createTemplateCode (true));
    doc.clearUndoHistory();

    styleView (assembly, 14.0f);
    assembly.setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0));
    assembly.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0));
    assembly.setReadOnly (true);
    assemblyDoc.replaceAllContent ("; no assembly generated");

    styleView (console, 14.0f);
    console.setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff555555));
    console.setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0x22000000));
    console.setReadOnly (true);
    console.setLineNumbersShown (false);
    consoleDoc.addListener (this);

    resultLabel.setFont (orva::PopupLookAndFeel::getCodeFont (14.0f));
    resultLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0xff444444));
    resultLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    resultLabel.setEditable (false);

    scope.getBreakpointHandler().addListener (this);

    // The selectors pick the signal of the next run; the collection tells
    // the Info panel what it found and how it was prepared.
    for (auto* selector : graph.getSelectors())
        selector->onChange = [this] { setTestSignal (selectedTestSignal()); };

    // Set before the first compile, so that the Info panel also hears of that one.
    callbacks.setListener (&callbackState);

    // This leads to resized(), which uses the editor and the panel arrays, so it has to follow
    // their setup.
    setSize (1024, 768);
    compileAndRun();

    // The window isn't on screen while it is being constructed and can't take the keyboard focus
    // yet, so this is put off to a later message. The safe pointer covers a window that is deleted
    // before then.
    juce::Component::SafePointer<TamoPlayground> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (safe != nullptr)
        {
            safe->editor->moveCaretToTop (false);
            if (safe->isShowing())
                safe->editor->grabKeyboardFocus();
        }
    });
}

TamoPlayground::~TamoPlayground()
{
    // No member goes while the thread may still touch one: release a stop,
    // then end the thread (it finishes the job it is on).
    {
        const juce::ScopedLock sl (jobLock);
        // A job still waiting is dropped, so that the loop doesn't start on it while the window
        // closes.
        jobPending = false;
        pendingParameter = {};
    }

    runThread.signalThreadShouldExit();
    // The exit flag is set before the stop is released, so code that leaves its breakpoint finds
    // the thread already ending. The console event is signalled as well: flushConsole() may be
    // waiting for this very thread, which can't handle its message now.
    scope.getBreakpointHandler().setAbort (true);
    consoleFlushed.signal();
    runThread.notify();
    runThread.stopThread (threadStopTimeoutMs);

    // The listeners go after the thread has been stopped, as compiled code could report to them
    // until then.
    scope.getBreakpointHandler().removeListener (this);
    scope.removeDebugHandler (this);
    consoleDoc.removeListener (this);
    codeValue.setValue (doc.getAllContent());

    // The buttons are members that used buttonLaf, and a look-and-feel must not be destroyed while
    // a component still refers to it. The editor goes here too, ahead of the document and
    // tokeniser it was built on.
    for (auto* b : panelButtons)
        b->setLookAndFeel (nullptr);

    compileButton.setLookAndFeel (nullptr);
    resumeButton.setLookAndFeel (nullptr);
    editor = nullptr;
    watchTable.setHolder (nullptr);
    parameterList = nullptr;
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String TamoPlayground::createTemplateCode (bool testMode)
{
    const juce::String emptyBody = "{\n\t\n}\n\n";

    if (testMode)
    {
        // A test source is a comment block with the test's data followed by the function under
        // test. The template names main and expects 12 for an input of 12.
        juce::String s;
        for (auto* line : { "/*", "BEGIN_TEST_DATA", "  f: main", "  ret: int", "  args: int", "  input: 12",
                            "  output: 12", "  error: \"\"", "  filename: \"\"", "END_TEST_DATA", "*/", "" })
            s << line << "\n";

        return s + "int main(int input)\n" + emptyBody;
    }

    struct Block
    {
        const char* comment;
        const char* signature;
        juce::String body;
    };

    // The signatures cover setup, reset and the three kinds of processing callback.
    // processSample() hands its input through, while the others start with an empty body.
    const Block blocks[] = {
        { "Initialise the processing here.", "void prepare(double sampleRate, int blockSize, int numChannels)", emptyBody },
        { "Reset the processing pipeline", "void reset()", emptyBody },
        { "Mono sample processing callback", "void processChannel(block channel, int channelIndex)", emptyBody },
        { "Mono sample processing callback", "float processSample(float input)", "{\n\treturn input;\n}\n\n" },
        { "Interleaved processing callback", "void processFrame(block frame)", emptyBody },
    };

    juce::String s;
    for (const auto& b : blocks)
        s << "/** " << b.comment << " */\n" << b.signature << "\n" << b.body;

    return s;
}

//==============================================================================
void TamoPlayground::compileAndRun()
{
    // saveTest is set by keyPressed(): F5 with shift writes the test file before compiling, F5
    // alone does not.
    if (saveTest && isTestSource (doc.getAllContent()))
        saveTestFile (doc.getAllContent());

    {
        const juce::ScopedLock sl (jobLock);
        // A compile that hasn't been taken yet is overwritten: three requests during a long run
        // end in one compile of the latest text. A test source needs no separate run, since
        // runTestCase() executes it as part of the compile job.
        pendingJob.compile = true;
        pendingJob.code = doc.getAllContent();
        pendingJob.run = ! isTestSource (pendingJob.code);
        pendingJob.signal = testSignal;
        jobPending = true;
    }

    if (! isTestSource (doc.getAllContent()))
        showProcessing();

    // A run waiting at a breakpoint gives way to the new compile.
    if (! scope.getBreakpointHandler().isRunning())
        scope.getBreakpointHandler().setAbort (true);

    runThread.notify();
}

void TamoPlayground::requestRun()
{
    showProcessing();

    {
        const juce::ScopedLock sl (jobLock);
        // Just the run flag and the signal are set. A compile that is still waiting in the pending
        // job keeps its code, and the run then follows it.
        pendingJob.run = true;
        pendingJob.signal = testSignal;
        jobPending = true;
    }

    runThread.notify();
}

void TamoPlayground::setPendingParameterJob (const juce::String& name, int generation, std::function<void()> job)
{
    {
        const juce::ScopedLock sl (jobLock);
        // There is one slot for a parameter call, and a newer one replaces it: values of 0.2, 0.3
        // and 0.4 set while the thread is busy lead to a single call with 0.4.
        pendingParameter.name = name;
        pendingParameter.classGeneration = generation;
        pendingParameter.call = std::move (job);

        // The next run shows what the new value does.
        pendingJob.run = true;
        pendingJob.signal = testSignal;
        jobPending = true;
    }

    runThread.notify();
}

void TamoPlayground::setTestSignal (const TestSignal& s)
{
    testSignal = s;
    // runCallbacks() relies on these limits, as its local arrays hold two channels. A request for
    // 5 channels becomes 2 and 0 becomes 1; a buffer size of 8 becomes 16 and 100000 becomes
    // 44100.
    testSignal.numChannels = s.numChannels >= 2 ? 2 : 1;
    testSignal.bufferSize = juce::jlimit (16, 44100, s.bufferSize);
    requestRun();
}

TamoPlayground::TestSignal TamoPlayground::selectedTestSignal() const
{
    // A selector without a selection keeps what the run used so far.
    auto s = testSignal;

    // A combo box reports id 0 when nothing is selected, so item ids start at 1 and the signal is
    // the id less one.
    if (const int id = graph.testSignalSelector.getSelectedId(); id > 0)
        s.signal = id - 1;

    if (const int id = graph.channelSelector.getSelectedId(); id > 0)
        s.numChannels = id;

    // The size is the number in the item's text, not its id, so the item texts must begin with a
    // plain number.
    if (graph.bufferSizeSelector.getSelectedId() > 0)
        s.bufferSize = graph.bufferSizeSelector.getText().getIntValue();

    if (const int id = graph.processingSelector.getSelectedId(); id > 0)
        s.processing = id == 1 ? CallbackCollection::FrameProcessing : CallbackCollection::BlockProcessing;

    return s;
}

void TamoPlayground::showProcessing()
{
    callbackState.setFrameProcessing (testSignal.processing == CallbackCollection::FrameProcessing);
}

void TamoPlayground::RunThread::run()
{
    while (! threadShouldExit())
    {
        Job job;
        bool has = false;

        {
            const juce::ScopedLock sl (playground.jobLock);
            if (playground.jobPending)
            {
                // Moving a flag merely copies it, so the pending job is reset explicitly;
                // otherwise its compile and run flags would leak into the next request.
                job = std::move (playground.pendingJob);
                playground.pendingJob = {};
                playground.jobPending = false;
                has = true;
            }
        }

        if (! has)
        {
            // A notify() that comes between the check above and this wait isn't lost, because the
            // thread's event stays signalled and the wait returns at once. The loop then checks
            // for a job again instead of assuming one.
            wait (-1);
            ++playground.numWakeUps;
            continue;
        }

        if (playground.beforeJob)
            playground.beforeJob();

        if (threadShouldExit())
            return;

        // The parameter goes first, so that the run shows its effect. A call that arrives after
        // the job was taken out is already made here; the run it queued follows as a job of its
        // own.
        playground.runParameterJob();

        if (threadShouldExit())
            return;

        playground.runJob (job);
    }
}

void TamoPlayground::runParameterJob()
{
    ParameterJob p;

    {
        const juce::ScopedLock sl (jobLock);
        p = std::move (pendingParameter);
        pendingParameter = {};

        // A slider of a class that was replaced calls nothing.
        if (p.call == nullptr || callbacks.obj == nullptr || p.classGeneration != classGeneration)
            return;

        // Kept for breakpointWasHit(), which names the parameter in its message when the code
        // stops inside this call.
        runningParameter = p.name;
    }

    // Called without jobLock: the function may stop at a breakpoint for as long as the user likes,
    // while breakpointWasHit() and new requests need that lock.
    p.call();

    // With the name cleared, a later stop in a processing callback is reported by its sample
    // again.
    const juce::ScopedLock sl (jobLock);
    runningParameter.clear();
}

void TamoPlayground::runJob (const Job& job)
{
    auto& bp = scope.getBreakpointHandler();

    // A compile starts from a clean stop state: an aborted stop is over (the
    // window hears that the code runs again) and the new code records its
    // own variables. A close that came meanwhile ends the thread before the
    // code runs.
    if (job.compile)
    {
        const bool wasStopped = ! bp.isRunning();
        bp.reset();

        if (wasStopped)
            bp.resume();
    }

    if (runThread.threadShouldExit())
        return;

    Outcome o;

    // For a test source the job's run flag and signal play no part; the test case brings its own
    // input.
    if (job.compile && isTestSource (job.code))
        o = runTestCase (job.code);
    else
    {
        if (job.compile)
            o = compileCallbacks (job.code);

        // A compile that left a message, whether an error or a failed callback setup, isn't run. A
        // job without a compile starts with an empty result and runs the class that is still
        // bound.
        if (job.run && o.result.isEmpty())
        {
            // Two fields are taken over one by one, because assigning the whole outcome would wipe
            // the assembly, API and parameters the compile has just filled in.
            auto r = runCallbacks (job.signal);
            o.result = r.result;
            o.signal = std::move (r.signal);
        }
    }

    // The lines compiled code printed come before the outcome and before
    // the next job's compile messages.
    flushConsole();

    ++runsFinished;
    deliver (std::move (o));
}

void TamoPlayground::flushConsole()
{
    // An earlier flush that gave up waiting may have been answered late; the reset keeps that old
    // signal from ending this wait.
    consoleFlushed.reset();
    juce::Component::SafePointer<TamoPlayground> safe (this);

    juce::MessageManager::callAsync ([safe] {
        if (safe == nullptr)
            return;

        if (auto* c = dynamic_cast<ConsoleFunctions*> (safe->scope.getObjectClass (QualifiedId (juce::Identifier ("Console")))))
            c->flush();

        safe->appendQueuedConsoleText();
        safe->consoleFlushed.signal();
    });

    // The wait is cut into slices of 50 ms, at most 40 of them for the limit of 2000 ms, so a
    // closing window is noticed soon. After the limit the job goes on without the confirmation.
    for (int waited = 0; waited < consoleFlushTimeoutMs && ! runThread.threadShouldExit(); waited += 50)
        if (consoleFlushed.wait (50))
            return;
}

TamoPlayground::Outcome TamoPlayground::runTestCase (const juce::String& code)
{
    Outcome o;
    // A test binds no callbacks, so its empty parameter list and API are delivered on purpose:
    // they remove the previous class's sliders and completion entries. The new generation voids
    // slider calls that are still waiting.
    o.hasClass = true;
    o.hasApi = true;
    o.generation = ++classGeneration;
    callbacks.clearCallbacks();
    callbacks.obj = nullptr;

    try
    {
        TestCase t (scope, code);
        t.debugHandler = this;
        const auto r = t.test();

        // A compile error the test does not expect reads as the compiler wrote it.
        if (r.isEmpty())
            o.result = "Test passed OK";
        else if (t.expectedError.isEmpty() && t.errorMessage.isNotEmpty())
            o.result = t.errorMessage;
        else
            o.result = r;
        o.assembly = t.assembly;
        o.hasAssembly = true;
    }
    catch (const juce::String& error)
    {
        // An error thrown while the test is set up or run becomes the result text. hasAssembly is
        // still false then, so the assembly panel keeps what it shows.
        o.result = error;
    }

    return o;
}

TamoPlayground::Outcome TamoPlayground::compileCallbacks (const juce::String& code)
{
    Outcome o;
    o.hasApi = true;
    // The callbacks are unbound before the class they point into is released. From here until a
    // successful compile nothing is bound, and runParameterJob() drops slider calls.
    callbacks.clearCallbacks();
    callbacks.obj = nullptr;

    auto compiled = std::make_unique<PlaygroundClass>();
    Compiler c (scope);
    c.registerBuiltinTypes();
    c.setDebugHandler (this);
    compiled->obj = c.compileJitObject (code);

    o.assembly = c.getAssemblyCode();
    o.hasAssembly = true;

    if (const auto error = c.getErrorMessage(); error.isNotEmpty())
    {
        o.result = error;
        // hasClass stays false here, so the sliders of the last good class remain on screen,
        // though moving them calls nothing. hasApi is already true and api is empty, which clears
        // the completion entries.
        return o;
    }

    compiled->obj.rebuildDebugInformation();
    auto api = std::make_shared<CompiledApi>();

    for (int i = 0; i < compiled->obj.rowCount(); ++i)
        api->rows.add (compiled->obj.rowAt (i));

    o.api = std::move (api);
    o.apiTree = compiled->obj.createApiTree();

    // The class has to be in place before setupCallbacks(), and the parameters are read from the
    // collection after that. If the setup fails, its message in o.result makes runJob() skip the
    // run.
    callbacks.obj = std::move (compiled);

    if (auto r = callbacks.setupCallbacks(); r.failed())
        o.result = r.getErrorMessage();

    // The sliders get plain copies: the class itself never leaves this thread.
    o.hasClass = true;
    o.generation = ++classGeneration;
    o.parameters = callbacks.parameters;

    return o;
}

void TamoPlayground::fillTestSignal (juce::AudioBuffer<float>& b, int signal)
{
    const int n = b.getNumSamples();
    auto* ch0 = b.getWritePointer (0);
    auto& random = juce::Random::getSystemRandom();

    // Noise lies between 0 and 1, without negative values. For n = 4 Ramp gives 0, 0.25, 0.5 and
    // 0.75. FastRamp repeats the ramp 30 times: for n = 300, sample 25 has x = 2.5 and becomes
    // 0.5. Other signals leave the buffer as it came, which is cleared when runCallbacks() calls
    // this.
    for (int i = 0; i < n; ++i)
    {
        switch (signal)
        {
            case TestSignal::Noise: ch0[i] = random.nextFloat(); break;
            case TestSignal::Ramp: ch0[i] = (float) i / (float) n; break;
            case TestSignal::FastRamp:
            {
                const float x = 30.0f * (float) i / (float) n;
                ch0[i] = x - std::floor (x);
                break;
            }
            default: break;
        }
    }

    // Both channels carry the same signal, noise included, so a difference between them in the
    // result comes from the code.
    if (b.getNumChannels() > 1)
        b.copyFrom (1, 0, b, 0, 0, n);
}

TamoPlayground::Outcome TamoPlayground::runCallbacks (const TestSignal& s)
{
    Outcome o;
    const bool frame = s.processing == CallbackCollection::FrameProcessing;
    const int callback = callbacks.bestCallback[frame ? 0 : 1];

    // Nothing is bound after a test or a failed compile, and a bound class may lack a callback for
    // the chosen processing. Both cases end here with the same message and an empty signal.
    if (callbacks.obj == nullptr || callback == CallbackCollection::InactiveCallback)
    {
        o.result = "processFrame was not found.";
        return o;
    }

    const int channels = s.numChannels, size = s.bufferSize;
    workBuffer.setSize (channels, size);
    workBuffer.clear();
    fillTestSignal (workBuffer, s.signal);
    // Block processing leaves this at 0, as perFrame() advances it for frame processing alone. A
    // stop inside a block is therefore reported at sample 0.
    currentSample = 0;

    // Errors left from an earlier run would otherwise be taken for this run's when the record is
    // checked at the end.
    if (auto* errors = callbacks.getRuntimeErrors())
        errors->clear();

    // The rate the speed figure assumes.
    callbacks.prepare (44100.0, size, channels);

    // Taken after prepare() and the filling of the buffer, so the speed covers the processing
    // calls and not the setup.
    const double start = juce::Time::getMillisecondCounterHiRes();
    float* ch[2] = { workBuffer.getWritePointer (0), channels > 1 ? workBuffer.getWritePointer (1) : nullptr };

    auto perFrame = [&] (auto&& f) {
        for (int i = 0; i < size; ++i)
        {
            if (frame)
                currentSample = i;
            f (i);
        }
    };

    if (callback == CallbackCollection::FrameCallback)
    {
        callbacks.setLoopBudget (1);
        perFrame ([&] (int i) {
            // The samples at position i are gathered into a small array, the callback changes them
            // in place, and they are written back. With one channel the second value stays 0 and
            // is not copied back.
            float data[2] = { ch[0][i], ch[1] != nullptr ? ch[1][i] : 0.0f };
            BlockArgument b { 128, channels, data };
            callbacks.processFrame (&b);
            for (int j = 0; j < channels; ++j)
                ch[j][i] = data[j];
        });
    }
    else if (callback == CallbackCollection::SampleCallback)
    {
        callbacks.setLoopBudget (1);
        // Frame processing finishes both channels of a sample before it moves on, while block
        // processing finishes channel 0 before it starts channel 1. Code that keeps state between
        // calls sees a different order in the two modes.
        if (frame)
            perFrame ([&] (int i) {
                for (int j = 0; j < channels; ++j)
                    ch[j][i] = callbacks.processSample (ch[j][i]);
            });
        else
            for (int j = 0; j < channels; ++j)
                for (int i = 0; i < size; ++i)
                    ch[j][i] = callbacks.processSample (ch[j][i]);
    }
    else if (frame)
    {
        callbacks.setLoopBudget (1);
        // processChannel() is given blocks of a single sample that point straight into the work
        // buffer. Two channels of 512 samples thus mean 1024 calls.
        perFrame ([&] (int i) {
            for (int j = 0; j < channels; ++j)
            {
                BlockArgument b { 128, 1, ch[j] + i };
                callbacks.processChannel (&b, j);
            }
        });
    }
    else
    {
        // Here one call works through a whole channel, so the loop budget is the buffer size
        // instead of the 1 that the per-sample branches set.
        callbacks.setLoopBudget (size);
        for (int j = 0; j < channels; ++j)
        {
            BlockArgument b { 128, size, ch[j] };
            callbacks.processChannel (&b, j);
        }
    }

    // A run faster than the clock's resolution still has a finite speed.
    const double elapsed = juce::jmax (0.001, juce::Time::getMillisecondCounterHiRes() - start);

    auto* errors = callbacks.getRuntimeErrors();

    if (errors != nullptr && errors->hasError())
    {
        // A run that broke off leaves a partly processed buffer; it is cleared so that the graph
        // shows silence next to the error text.
        workBuffer.clear();
        o.result = errors->kind == RuntimeErrorRecord::OutOfBounds
                       ? "Out of bounds buffer access: " + juce::String ((int) errors->value)
                       : errors->toString();
        errors->clear();
    }
    else
    {
        // The length of the audio in milliseconds is divided by the time taken: 512 samples last
        // about 11.61 ms, so a run of 0.1 ms is shown as 116.1x.
        const double speed = ((double) size / 44100.0 * 1000.0) / elapsed;
        o.result = "Compiled OK. Speed: " + juce::String (speed, 1) + "x realtime";
    }

    // The work buffer is refilled by the next run, possibly before the window has drawn this one,
    // so the outcome takes its own copy.
    o.signal.makeCopyOf (workBuffer);
    return o;
}

void TamoPlayground::deliver (Outcome&& o)
{
    juce::Component::SafePointer<TamoPlayground> safe (this);
    // Shared because the posted function must be copyable. The outcome reaches the message thread
    // without another copy of its buffer, and the handler can move the contents out.
    auto shared = std::make_shared<Outcome> (std::move (o));

    juce::MessageManager::callAsync ([safe, shared] {
        if (safe == nullptr)
            return;

        auto& p = *safe;
        p.resultLabel.setText (shared->result, juce::dontSendNotification);

        // The flags say what the job really produced. A plain run sets none of them, so the
        // assembly, sliders and completion entries of the last compile stay.
        if (shared->hasAssembly)
            p.assemblyDoc.replaceAllContent (shared->assembly);

        // Taken over without a flag: a job that ended before its run delivers an empty buffer,
        // which replaces the signal of the run before.
        p.testBuffer = std::move (shared->signal);

        // The run this outcome came from ended: a stop it showed is over.
        p.stopShown = false;

        p.graph.resized();
        p.graph.rebuildFromBuffer (p.testBuffer);

        if (shared->hasClass)
        {
            p.parameterList->setParameters (shared->parameters, shared->generation);
            // The new sliders changed the height of the parameter list, so the panels below it
            // have to move.
            p.resized();
        }

        if (shared->hasApi)
        {
            p.compiledApi = std::move (shared->api);
            p.compiledApiTree = std::move (shared->apiTree);
            p.sendRebuildMessage();
        }

        ++p.numDeliveries;
    });
}

//==============================================================================
void TamoPlayground::logMessage (const juce::String& text)
{
    bool first = false;

    {
        const juce::ScopedLock sl (consoleLock);
        // Read under the same lock as the add: whoever finds the queue empty posts the message,
        // and later lines ride along. A hundred lines printed in a row may need just one message.
        first = consoleQueue.isEmpty();
        consoleQueue.add (text);
    }

    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // This takes in lines queued by the run thread too, ahead of the new one, so the console
        // keeps the order of the queue. A message posted for them earlier then finds nothing to
        // do.
        appendQueuedConsoleText();
        return;
    }

    // One call takes in everything queued until it runs.
    if (first)
    {
        juce::Component::SafePointer<TamoPlayground> safe (this);
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->appendQueuedConsoleText();
        });
    }
}

void TamoPlayground::appendQueuedConsoleText()
{
    juce::StringArray lines;

    {
        const juce::ScopedLock sl (consoleLock);
        // The lock is held for the swap alone. Inserting the text calls document listeners and
        // scrolls the console, and the run thread needn't wait for that to queue its next line.
        lines.swapWith (consoleQueue);
    }

    if (lines.isEmpty())
        return;

    consoleDoc.insertText (consoleDoc.getNumCharacters(), lines.joinIntoString ({}));
    // Program output isn't something to undo, and its history would grow with each insertion.
    consoleDoc.clearUndoHistory();
}

void TamoPlayground::saveTestFile (const juce::String& code)
{
    const auto folder = TestCase::getTestFileDirectory();
    auto refuse = [this] (const juce::String& why) {
        logMessage ("ERROR: The test file was not written: " + why + "\n");
    };

    // Declared outside the try block because they are used after it, and in this order so that the
    // test case is destroyed before the scope it refers to.
    juce::File target;
    std::unique_ptr<GlobalScope> metadataScope;
    std::unique_ptr<TestCase> t;

    try
    {
        // The header alone is read here: a scope of its own, never the one the run thread uses.
        metadataScope = std::make_unique<GlobalScope>();
        t = std::make_unique<TestCase> (*metadataScope, code, juce::File(), folder);
        target = t->outputFile;
    }
    catch (const juce::String& error)
    {
        refuse (error + " (the \"filename\" is a plain name of a file in " + folder.getFullPathName() + ")");
        return;
    }

    if (target == juce::File())
    {
        refuse ("the test names no \"filename\"");
        return;
    }

    // The parent must be the test folder itself: a file in a subfolder or one reached through a
    // parent path is refused, even though the name could be parsed.
    if (target.getParentDirectory() != folder)
    {
        refuse ("Illegal output file name: " + target.getFullPathName());
        return;
    }

    juce::Component::SafePointer<TamoPlayground> safe (this);
    // The result comes through a callback, which may find the window closed. Success is reported
    // when the save says so and the file is really there.
    t->save ([safe, target] (juce::Result r) {
        if (safe == nullptr)
            return;

        if (r.wasOk() && target.existsAsFile())
            safe->logMessage ("Test file written: " + target.getFullPathName() + "\n");
        else
            safe->logMessage ("ERROR: The test file was not written: "
                              + (r.failed() ? r.getErrorMessage() : target.getFullPathName()) + "\n");
    });
}

void TamoPlayground::codeDocumentTextInserted (const juce::String&, int)
{
    scrollConsoleToEnd();
}

void TamoPlayground::scrollConsoleToEnd()
{
    console.scrollToLine (juce::jmax (0, consoleDoc.getNumLines() - console.getNumLinesOnScreen()));
}

void TamoPlayground::breakpointWasHit (BreakpointHandler& handler, bool running)
{
    // A stop that a compile released runs on without waiting: not a pause.
    if (! running && handler.isAborted())
        return;

    // -1 stands for no pause, and paintEditorOverlay() draws no marker for it. The resume button
    // can be used just while there is a stop to release.
    pausedLine = running ? -1 : (int) handler.line;
    resumeButton.setEnabled (! running);

    if (running)
    {
        // Unless the run's outcome came first, the label says it goes on.
        if (stopShown)
            resultLabel.setText ("Running", juce::dontSendNotification);

        stopShown = false;
    }
    else
    {
        // The atomic holds the sample the run thread was at when it stopped. The label shows it
        // unless a parameter function was running, whose name is more use than a sample.
        pausedSample = currentSample.load();
        juce::String parameter;

        {
            const juce::ScopedLock sl (jobLock);
            parameter = runningParameter;
        }

        resultLabel.setText ("Line " + juce::String (pausedLine) + ": Execution paused at "
                                 + (parameter.isNotEmpty() ? "parameter callback " + parameter : juce::String (pausedSample)),
                             juce::dontSendNotification);
        stopShown = true;
    }

    if (! running)
    {
        // The stopped run waits in its stop and writes nothing until resumed
        // from this thread: the signal so far can be copied for the graph.
        testBuffer.makeCopyOf (workBuffer);
    }

    // When the code runs on, -1 is passed, which setGraphBreakpointSample() turns into the 0 that
    // removes the marker. The repaint below moves the editor's line marker, and the new layout
    // follows the watch table's rebuilt rows.
    setGraphBreakpointSample (running ? -1 : pausedSample);
    editor->repaint();
    dataProvider.rebuild();
    resized();
}

void TamoPlayground::setGraphBreakpointSample (int sample)
{
    // The marker stands at the sample of a stop; 0 takes it away.
    graph.resized();
    graph.rebuildFromBuffer (testBuffer);
    graph.setBreakpointSample (juce::jmax (0, sample));
    graph.repaint();
}

void TamoPlayground::paintEditorOverlay (const juce::Identifier&, juce::Graphics& g, juce::CodeEditorComponent* e)
{
    if (e == nullptr || pausedLine <= 0)
        return;

    const int first = e->getFirstLineOnScreen();

    if (pausedLine < first || pausedLine > first + e->getNumLinesOnScreen())
        return;

    const int h = e->getLineHeight();
    g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x19));
    g.fillRect (0, h * (pausedLine - first - 1), e->getWidth(), h);
}

void TamoPlayground::resume()
{
    auto& bp = scope.getBreakpointHandler();
    // An aborted stop is already on its way out, so there is nothing left for the user to resume.
    if (! bp.isAborted())
        bp.resume();
}

bool TamoPlayground::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::F5Key)
    {
        saveTest = key.getModifiers().isShiftDown();
        // Going through the button gives the key the same path and visual feedback as a mouse
        // click.
        compileButton.triggerClick();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::F10Key)
    {
        // A disabled button ignores a triggered click, so F10 has no effect while nothing is
        // paused. The key still counts as handled.
        resumeButton.triggerClick();
        return true;
    }

    return false;
}

//==============================================================================
void TamoPlayground::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff262626));

    // The stored path itself is transformed. Once it fits the area, later paints get practically
    // an identity transform, so the logo doesn't shrink or wander.
    logo.applyTransform (logo.getTransformToScaleToFit ({ 10.0f, 0.0f, 50.0f, 32.0f }, true));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
    g.fillPath (logo);
}

void TamoPlayground::resized()
{
    const int w = getWidth(), h = getHeight();
    // The top bar takes its height first, the bottom bar what is left of it, and the middle the
    // rest. Clamped this way, no part gets a negative height in a very small window.
    const int t = juce::jmin (h, topBarHeight);
    const int b = juce::jmin (h - t, bottomBarHeight);
    const int m = h - t - b;

    const int cw = juce::jmin (w, bottomButtonWidth);
    const int rw = juce::jmin (w - cw, bottomButtonWidth);
    const int c = w - cw - rw;
    compileButton.setBounds (w - cw, t + m, cw, b);
    resumeButton.setBounds (w - cw - rw, t + m, rw, b);
    // The label leaves a gap of 10 pixels to the resume button and shrinks to a width of 0 when
    // there is less room than that.
    resultLabel.setBounds (0, t + m, c - juce::jmin (c, 10), b);

    bool anyShown = false;

    for (size_t i = 0; i < (size_t) numPanels; ++i)
    {
        // Visibility is set by the buttons on the panels alone, and the headers are brought into
        // line here.
        headers[i]->setVisible (panels[i]->isVisible());
        anyShown = anyShown || panels[i]->isVisible();
    }

    const int r = juce::jmin (w, topButtonsWidth);
    const int s = r / 6;
    // The buttons stand in another order than the panels are stacked, so they are looked up by
    // enum value. With 600 pixels for the row, a slot is 100 wide and its button 92, with 4 pixels
    // free on either side.
    const Panel order[] = { InfoPanel, ParametersPanel, GraphPanel, AssemblyPanel, TablePanel, ConsolePanel };

    for (int i = 0; i < 6; ++i)
        panelButtons[(size_t) order[i]]->setBounds (w - r + i * s + 4, 4, juce::jmax (0, s - 8), juce::jmax (0, t - 8));

    int editorWidth = w;

    if (anyShown)
    {
        const int p = juce::jmin (w, sideColumnWidth);
        editorWidth = w - p;
        layoutPanels ({ w - p, t, p, m });
    }

    editor->setBounds (0, t, editorWidth, m);
}

void TamoPlayground::layoutPanels (juce::Rectangle<int> column)
{
    // y is the next free position and a the height still left. Headers and panels are cut to a, so
    // the stack ends within the column and late panels may get a height of 0.
    int y = column.getY(), a = column.getHeight();
    const int x = column.getX(), p = column.getWidth();

    for (size_t i = 0; i < (size_t) numPanels; ++i)
    {
        auto* panel = panels[i];
        if (! panel->isVisible())
            continue;

        const int header = juce::jmin (a, headerHeight);
        headers[i]->setBounds (x, y, p, header);
        y += header;
        a -= header;

        int height = 0;
        switch ((Panel) i)
        {
            // The text has to be wrapped at the column's width first, since the panel's height is
            // read right after it.
            case InfoPanel: callbackState.fitToWidth (p); height = juce::jmin (a, panel->getHeight()); break;
            case TablePanel:
            case ParametersPanel: height = juce::jmin (a, panel->getHeight()); break;
            case GraphPanel: height = juce::jmin (a, maxGraphHeight); break;
            // The console takes what remains at the end, so the assembly leaves it half: of 400
            // pixels it gets 200, and the console's header and text share the other 200. With the
            // console hidden it takes the full 400.
            case AssemblyPanel: height = console.isVisible() ? a / 2 : a; break;
            case ConsolePanel: height = a; break;
            default: break;
        }

        panel->setBounds (x, y, p, height);
        y += height;
        a -= height;
    }

    // Lines that arrived while the console was hidden or smaller end at its bottom.
    if (console.isVisible())
        scrollConsoleToEnd();
}

//==============================================================================
void TamoPlayground::Spacer::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x66000000));
    g.fillRect (g.getClipBounds());
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));
    g.drawText (getName(), getLocalBounds(), juce::Justification::centred);
}

void TamoPlayground::ButtonLaf::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&,
                                                      bool over, bool down)
{
    // The two states add up: a hovered button gets 0.2 of white, one that is also pressed 0.4.
    // This lies on top of the half-transparent fill of a button that is switched on.
    const float a = (over ? 0.2f : 0.0f) + (down ? 0.2f : 0.0f);
    const auto bounds = b.getLocalBounds().toFloat();

    if (b.getToggleState())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x7f));
        g.fillRoundedRectangle (bounds, 3.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, a)));
    g.fillRoundedRectangle (bounds, 3.0f);
}

void TamoPlayground::ButtonLaf::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    // Black text keeps its contrast on the light fill that drawButtonBackground() gives a
    // switched-on button.
    g.setColour ((b.getToggleState() ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0xcc));
    g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void TamoPlayground::PlaygroundBufferHandler::registerBuffers()
{
    // The block is built from the address and element count of this handler's table member, so
    // compiled code has some data to work with when the caller brought no handler.
    getData (BufferHandler::getId (0, true), TypedValue::makeBlock (table.data(), (int) table.size()));
}

} // namespace jit
} // namespace tamo

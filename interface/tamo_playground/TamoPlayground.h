#pragma once

// The DSP language's playground: a code editor for one source text, a
// Compile command, a run thread that compiles and runs the code, and the
// panels beside the editor.

#include "engine/dsp_language/api/CallbackCollection.h"
#include "engine/dsp_language/compiler/BreakpointDataProvider.h"
#include "engine/dsp_language/compiler/DebugHandlers.h"
#include "engine/dsp_language/compiler/Scopes.h"
#include "interface/code_tokens/AssemblyTokeniser.h"
#include "interface/code_tokens/CompilerLogTokeniser.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/paths/TamoPathFactory.h"
#include "interface/script_editor/JavascriptCodeEditor.h"
#include "interface/script_editor/ScriptWatchTable.h"
#include "interface/tamo_playground/CallbackStateComponent.h"
#include "interface/tamo_playground/TestSignalGraph.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <functional>

namespace tamo
{
namespace jit
{

/** The playground window. A source whose comment holds a "BEGIN_TEST_DATA"
    header runs as a language test; any other source is compiled as a set of
    processing callbacks and run over a test signal.

    Compiling and running happen on the run thread, which sleeps on an event
    while there is nothing to do; the message thread hands it the job under
    a lock and gets each outcome back, copied, in an asynchronous call, so a
    run that hangs at a breakpoint or loops never freezes the window. The
    destructor aborts any stop and ends the thread before a member goes.
*/
class TamoPlayground : public juce::Component,
                       public DebugHandler,
                       public orva::ApiProviderBase::Holder,
                       public juce::CodeDocument::Listener,
                       public BreakpointHandler::Listener
{
public:
    /** The playground owns the buffer handler; null makes its own. */
    explicit TamoPlayground (juce::Value codeValue, BufferHandler* bufferHandler = nullptr);
    ~TamoPlayground() override;

    /** The test signal of a callback run: what the graph's selectors pick. */
    struct TestSignal
    {
        enum Signal { Silence = -1, Noise = 0, Ramp, FastRamp };

        int processing = CallbackCollection::FrameProcessing;
        int numChannels = 1;
        int bufferSize = 512;
        int signal = Ramp;
    };

    /** The selection of later runs; asks for a run (message thread). */
    void setTestSignal (const TestSignal& s);

    /** The text of a new source: a test case, or the processing callbacks. */
    static juce::String createTemplateCode (bool testMode);

    /** Whether the text runs as a language test rather than as callbacks. */
    static bool isTestSource (const juce::String& code) { return code.contains ("BEGIN_TEST_DATA"); }

    /** The Compile command: hands the document's text to the run thread. */
    void compileAndRun();

    /** A run of the bound callbacks with the current test signal. */
    void requestRun();

    /** Shift+F5: writes a test source as the test folder's file of its
        "filename" (a plain name: no separators, no "..", not absolute),
        asking before replacing one; says in the console what was written or
        why nothing was, only after the write is checked. Message thread. */
    void saveTestFile (const juce::String& code);

    //==========================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    void logMessage (const juce::String& text) override;

    /** The entries and API tree of the class the last compile bound, as the
        run thread copied them after that compile; none before one, after a
        failed one or for a test source. Message thread. */
    orva::ApiProviderBase* getProviderBase() override { return compiledApi.get(); }
    juce::ValueTree getApiTree() override { return compiledApiTree; }
    void paintEditorOverlay (const juce::Identifier& snippet, juce::Graphics& g, juce::CodeEditorComponent* e) override;
    bool handleKeyPress (const juce::KeyPress& key, juce::CodeEditorComponent*) override { return keyPressed (key); }
    void codeDocumentTextInserted (const juce::String&, int) override;
    void codeDocumentTextDeleted (int, int) override {}
    void breakpointWasHit (BreakpointHandler& handler, bool running) override;

    //==========================================================================
    /** A header bar whose component name is its title. */
    struct Spacer : public juce::Component
    {
        explicit Spacer (const juce::String& title) { setName (title); }
        void paint (juce::Graphics& g) override;
    };

    /** The look of the eight buttons. */
    struct ButtonLaf : public juce::LookAndFeel_V3
    {
        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;
    };

    /** The "Parameters" panel: a slider per "set" function of the class. */
    class ParameterList;

    /** Hands the run thread a call of a parameter function of the compiled
        class, followed by a run; it replaces one still pending. The job is
        dropped unless the class of that compile (its generation, as the
        parameter list got it) is still bound. Message thread. */
    void setPendingParameterJob (const juce::String& name, int classGeneration, std::function<void()> job);

    /** The buffer handler of a playground given none: one table of 512 floats. */
    struct PlaygroundBufferHandler : public BufferHandler
    {
        void registerBuffers() override;
        std::array<float, 512> table {};
    };

    /** The panels, in the order of the top bar's buttons and the side column. */
    enum Panel { InfoPanel = 0, TablePanel, ParametersPanel, GraphPanel, AssemblyPanel, ConsolePanel, numPanels };

    static constexpr int topBarHeight = 28, bottomBarHeight = 24, bottomButtonWidth = 128;
    static constexpr int sideColumnWidth = 480, topButtonsWidth = 500, headerHeight = 20, maxGraphHeight = 160;

    //==========================================================================
    // What the window shows; tests and the node graph's editor reach in here.
    juce::CodeDocument doc, assemblyDoc, consoleDoc;
    juce::Label resultLabel;
    juce::TextButton compileButton { "Compile" }, resumeButton { "Resume" };

    juce::TextButton& getPanelButton (Panel p) { return *panelButtons[(size_t) p]; }
    juce::Component& getPanel (Panel p) { return *panels[(size_t) p]; }
    Spacer& getHeader (Panel p) { return *headers[(size_t) p]; }
    orva::JavascriptCodeEditor& getEditor() { return *editor; }
    Graph& getGraph() noexcept { return graph; }
    CallbackStateComponent& getCallbackState() noexcept { return callbackState; }
    ParameterList& getParameterList() { return *parameterList; }
    BreakpointDataProvider& getDataProvider() { return dataProvider; }
    orva::ScriptWatchTable& getVariableTable() { return watchTable; }

    /** The line of the stop being shown (-1 while running), and the sample
        the run was processing when it stopped. */
    int getPausedLine() const noexcept { return pausedLine; }
    int getPausedSample() const noexcept { return pausedSample; }

    /** The signal of the last run (message thread). */
    const juce::AudioBuffer<float>& getTestBuffer() const noexcept { return testBuffer; }

    /** Outcomes the message thread has taken in, and compiles and runs the
        run thread has finished (for tests that wait for one). */
    int getNumDeliveries() const noexcept { return numDeliveries; }
    int getNumRunsFinished() const noexcept { return runsFinished.load(); }

    /** How often the run thread woke from its wait (none while idle). */
    int getNumWakeUps() const noexcept { return numWakeUps.load(); }

    /** The sample a run is processing (run thread writes, anyone reads). */
    std::atomic<int> currentSample { 0 };

    /** Lets a test hold the run thread at the start of its next job: the
        thread calls it before it starts working. Set before the job. */
    std::function<void()> beforeJob;

private:
    struct RunThread : public juce::Thread
    {
        explicit RunThread (TamoPlayground& p) : juce::Thread ("TamoPlaygroundThread"), playground (p) {}
        void run() override;
        TamoPlayground& playground;
    };

    /** What the run thread hands back: all copies. */
    struct Outcome
    {
        juce::String result;
        juce::String assembly;
        bool hasAssembly = false;
        juce::AudioBuffer<float> signal;
        bool hasClass = false;
        juce::Array<CallbackCollection::Parameter> parameters;
        int generation = 0;
        bool hasApi = false;
        std::shared_ptr<orva::ApiProviderBase> api;
        juce::ValueTree apiTree;
    };

    /** One job of the run thread, taken whole under the lock. */
    struct Job
    {
        bool compile = false;
        juce::String code;
        bool run = false;
        TestSignal signal;
    };

    void runJob (const Job& job);
    Outcome runTestCase (const juce::String& code);
    Outcome compileCallbacks (const juce::String& code);
    Outcome runCallbacks (const TestSignal& s);
    void fillTestSignal (juce::AudioBuffer<float>& b, int signal);
    void deliver (Outcome&& o);
    void flushConsole();
    void appendQueuedConsoleText();
    void resume();
    void runParameterJob();
    void setGraphBreakpointSample (int sample);
    void layoutPanels (juce::Rectangle<int> column);
    void scrollConsoleToEnd();
    TestSignal selectedTestSignal() const;
    void showProcessing();

    int pausedLine = -1;
    RunThread runThread { *this };

    juce::CriticalSection jobLock;
    Job pendingJob;
    bool jobPending = false;

    // Console text from any thread, in order: the run thread's compile
    // messages and the lines of compiled code drained from the scope's
    // console all pass here before they reach the console document.
    juce::CriticalSection consoleLock;
    juce::StringArray consoleQueue;
    juce::WaitableEvent consoleFlushed;

    bool saveTest = false;

    /** A parameter call for the run thread, and the name of the one it runs. */
    struct ParameterJob
    {
        juce::String name;
        int classGeneration = -1;
        std::function<void()> call;
    };

    ParameterJob pendingParameter;
    juce::String runningParameter;

    ButtonLaf buttonLaf;
    orva::PopupLookAndFeel laf;
    juce::Value codeValue;
    juce::AudioBuffer<float> testBuffer;
    juce::CPlusPlusCodeTokeniser tokeniser;
    GlobalScope scope;
    BreakpointDataProvider dataProvider { scope, scope.getBreakpointHandler() };
    std::unique_ptr<orva::JavascriptCodeEditor> editor;
    CompilerLogTokeniser logTokeniser;
    AssemblyTokeniser assemblyTokeniser;
    juce::CodeEditorComponent assembly { assemblyDoc, &assemblyTokeniser };
    juce::CodeEditorComponent console { consoleDoc, &logTokeniser };
    orva::ScriptWatchTable watchTable;
    TamoPathFactory pathFactory;
    juce::Path logo { pathFactory.createPath ("tamo") };
    Graph graph;
    CallbackStateComponent callbackState;
    std::unique_ptr<ParameterList> parameterList;
    juce::TextButton infoButton { "Info" }, tableButton { "Table" }, parametersButton { "Parameters" },
        graphButton { "Test signal" }, assemblyButton { "Assembly" }, consoleButton { "Console" };
    std::array<juce::TextButton*, numPanels> panelButtons {};
    std::array<juce::Component*, numPanels> panels {};
    Spacer infoHeader { "Info" }, tableHeader { "Variable Table" }, parametersHeader { "Parameters" },
        graphHeader { "Test signal" }, assemblyHeader { "Assembly" }, consoleHeader { "Console" };
    std::array<Spacer*, numPanels> headers {};

    TestSignal testSignal;
    std::shared_ptr<orva::ApiProviderBase> compiledApi;
    juce::ValueTree compiledApiTree;
    int numDeliveries = 0;
    int pausedSample = -1;
    bool stopShown = false;

    // Run thread only.
    CallbackCollection callbacks;
    juce::AudioBuffer<float> workBuffer;
    int classGeneration = 0;
    std::atomic<int> runsFinished { 0 };
    std::atomic<int> numWakeUps { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TamoPlayground)
};

} // namespace jit
} // namespace tamo

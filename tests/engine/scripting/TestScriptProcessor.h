/*
 * Runs a script in a MIDI processor and keeps what the script records, so that tests can compare
 * it with the expected values. The processor owns its snippets; setScriptAndCompile parses them
 * from one text and compiles them, and the script reaches the processor through the objects
 * "Content" and "Test". Records may arrive on any thread, so writing, copying and clearing them
 * all take one lock. The two component kinds give scripts something to add, and the first also
 * notes how often and on which kind of thread it is repainted.
 */
#pragma once

// A script processor and a component kind for tests only: the scripted MIDI
// processor and the real component kinds are built elsewhere.

#include <atomic>
#include <memory>

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/MidiProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::test
{

/** A component that can be a host parameter and that paints itself: it counts
    its repaints and the thread kind of the last one. */
class TestScriptComponent : public ScriptingApi::Content::ScriptComponent,
                            public JavascriptThreadPool::RepaintTarget
{
public:
    static juce::Identifier getStaticObjectName() { return "TestComponent"; }

    TestScriptComponent (ProcessorWithScriptingContent* owner, ScriptingApi::Content& content,
                         const juce::Identifier& name, int x, int y)
        : ScriptComponent (owner, content, name)
    {
        // Has to come before the last default below: the new ID is then the last one, which
        // getNumIds() - 1 addresses.
        addPropertyId ("radioGroup");
        setDefaultValue (X, x);
        setDefaultValue (Y, y);
        setDefaultValue (Width, 128);
        setDefaultValue (Height, 48);
        setDefaultValue (getNumIds() - 1, 0);
    }

    // Detaches in this destructor, while the object is still whole and repaintNow still resolves
    // to this class.
    ~TestScriptComponent() override { detachRepaints(); }

    /** Makes the kind known to rebuilds from property trees (once). */
    static void registerType()
    {
        // A function-local static is initialised once per process, even when several threads
        // arrive together, so each processor can call this without registering the kind again.
        static const bool registered = []
        {
            ScriptingApi::Content::registerComponentType (getStaticObjectName(),
                [] (ProcessorWithScriptingContent* p, ScriptingApi::Content& c, const juce::Identifier& n, int x, int y)
                    -> ScriptingApi::Content::ScriptComponent* { return new TestScriptComponent (p, c, n, x, y); });
            return true;
        }();

        juce::ignoreUnused (registered);
    }

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
    bool isAutomatable() const override { return true; }

    // Stores the thread before it raises the count, so a test that sees the new count also sees
    // the thread of that repaint. Without a script processor or controller the count still rises
    // and the thread keeps its old value.
    void repaintNow() override
    {
        if (auto* mc = getScriptProcessor() != nullptr ? getScriptProcessor()->getMainControllerForScripting() : nullptr)
            lastRepaintThread = mc->getKillStateHandler().getCurrentThread();

        ++numRepaints;
    }

    Processor* getProcessorToRepaintFor() const override { return getProcessor(); }

    // Both are atomic because a test may read them on another thread than the one that repaints. A
    // thread of -1 means that no repaint has stored one yet.
    std::atomic<int> numRepaints { 0 };
    std::atomic<int> lastRepaintThread { -1 };
};

/** A second kind, for adds of one name with two kinds. */
class TestOtherComponent : public ScriptingApi::Content::ScriptComponent
{
public:
    // Differs from the first kind's name, which is what makes a clash of kinds possible.
    // registerType does not register this kind for rebuilds.
    static juce::Identifier getStaticObjectName() { return "OtherTestComponent"; }

    TestOtherComponent (ProcessorWithScriptingContent* owner, ScriptingApi::Content& content,
                        const juce::Identifier& name, int x, int y)
        : ScriptComponent (owner, content, name)
    {
        setDefaultValue (X, x);
        setDefaultValue (Y, y);
        setDefaultValue (Width, 10);
        setDefaultValue (Height, 10);
    }

    juce::Identifier objectTypeId() const override { return getStaticObjectName(); }
};

/** A script processor in a MIDI chain with the callbacks onInit and onControl
    (and, for tests that need more, further callbacks between them). Its
    script sees "Content" (with addTestComponent(name, x, y) and
    addOtherTestComponent(name, x, y)) and "Test":
    Test.record(value) keeps the value with the name of the calling thread,
    Test.threadName() gives that name, Test.sleep(ms) holds the thread. */
class TestScriptProcessor : public MidiProcessor,
                            public ProcessorWithScriptingContent,
                            public JavascriptProcessor
{
public:
    // The order of the snippets matters: onInit is first and onControl last, with the extra
    // callbacks between them. With one extra callback the indices are 0, 1 and 2, and
    // getControlCallbackIndex gives 2.
    TestScriptProcessor (MainController* mc, const juce::String& id, const juce::StringArray& moreCallbacks = {})
        : MidiProcessor (mc, id),
          ProcessorWithScriptingContent (mc),
          JavascriptProcessor (mc)
    {
        TestScriptComponent::registerType();

        snippets.add (new SnippetDocument ("onInit"));

        for (auto& name : moreCallbacks)
            snippets.add (new SnippetDocument (name));

        snippets.add (new SnippetDocument ("onControl", "number value"));

        // The content has to exist before the two add methods can be put on it.
        createContent();
        getScriptingContent()->setMethod ("addTestComponent", ApiClass::notOnAudioThread, ScriptingApi::Content::addComponentFromScript<TestScriptComponent>);
        getScriptingContent()->setMethod ("addOtherTestComponent", ApiClass::notOnAudioThread, ScriptingApi::Content::addComponentFromScript<TestOtherComponent>);
    }

    // Cleans up the engine here because the members are destroyed only after this body: the Test
    // object points back to this processor, its lock and its records.
    ~TestScriptProcessor() override
    {
        closeCallbackPopups();
        cleanupEngine();
    }

    static juce::Identifier getClassType() { return "TestScriptProcessor"; }

    juce::Identifier getType() const override { return getClassType(); }
    juce::String getDescription() const override { return "A script processor for tests"; }
    void processOrvaEvent (OrvaEvent&) noexcept override {}

    // The controls are the attributes.
    float readAttribute (int index) const override { return getControlValue (index); }
    void applyAttribute (int index, float v) override { setControlValue (index, v); }
    AttributeRange getAttributeRange (int) const override { return getControlAttributeRange(); }
    juce::Identifier getIdentifierForParameterIndex (int index) const override { return getParameterId (index); }
    int getNumAttributes() const noexcept override { return getNumControls(); }

    int getControlCallbackIndex() const override { return snippets.size() - 1; }

    // OwnedArray gives null for an index out of range, so a wrong index does not read past the
    // end.
    SnippetDocument* getSnippet (int index) override { return snippets[index]; }
    const SnippetDocument* getSnippet (int index) const override { return snippets[index]; }
    int getNumSnippets() const override { return snippets.size(); }

    // The script sees the API object under the name its objectTypeId returns, "Test".
    void registerApiClasses() override
    {
        getScriptEngine()->addNativeObject ("Content", juce::var (getScriptingContent()));
        getScriptEngine()->addApiClass (new TestApi (this));
    }

    // The count rises first, so whenCompiled already sees the new number. The check is needed
    // because calling an empty std::function throws. Set whenCompiled before a compilation starts,
    // since no lock guards it.
    void postCompileCallback() override
    {
        ++numPostCompiles;

        if (whenCompiled)
            whenCompiled();
    }

    juce::ValueTree exportAsValueTree() const override
    {
        auto v = MidiProcessor::exportAsValueTree();
        saveContent (v);
        saveScript (v);
        return v;
    }

    // The script comes first and the content last, so the content's saved values are restored when
    // the script is already in place.
    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        restoreScript (v);
        MidiProcessor::restoreFromValueTree (v);
        restoreContent (v);
    }

    /** Sets the script and compiles at once where that is allowed; the result. */
    SnippetResult setScriptAndCompile (const juce::String& merged)
    {
        parseSnippetsFromString (merged, true);
        return compileInternal();
    }

    struct Record
    {
        juce::var value;
        juce::String thread;
    };

    // Returns a copy made under the lock, so callers can go through it while a script thread goes
    // on recording.
    juce::Array<Record> getRecords() const
    {
        const juce::ScopedLock sl (recordLock);
        return records;
    }

    juce::StringArray getRecordedValues() const
    {
        juce::StringArray values;

        for (auto& r : getRecords())
            values.add (r.value.toString());

        return values;
    }

    void clearRecords()
    {
        const juce::ScopedLock sl (recordLock);
        records.clear();
    }

    std::atomic<int> numPostCompiles { 0 };

    /** Called at the end of every successful compilation, on its thread. */
    std::function<void()> whenCompiled;

private:
    // juce::Thread knows only the threads it started itself, so the message thread gives null
    // there and is asked for separately. The message manager is not created just for this
    // question; without one the answer is "other".
    static juce::String currentThreadName()
    {
        if (auto* t = juce::Thread::getCurrentThread())
            return t->getThreadName();

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread() ? "message" : "other";
    }

    struct TestApi : public ConstScriptingObject
    {
        explicit TestApi (TestScriptProcessor* p) : ConstScriptingObject (p, 0), owner (p)
        {
            addFunction1 ("record", anyThread, [] (ApiClass* o, juce::var v)
            {
                // Goes down the class hierarchy in two static steps. This holds because the
                // function is registered only on a TestApi.
                auto* self = static_cast<TestApi*> (static_cast<ConstScriptingObject*> (o));
                const juce::ScopedLock sl (self->owner->recordLock);
                // The name is taken inside the call, so it belongs to the thread that runs the
                // script and not to the one that reads the records.
                self->owner->records.add ({ v, currentThreadName() });
                return juce::var::undefined();
            });

            addFunction ("threadName", anyThread, [] (ApiClass*) { return juce::var (currentThreadName()); });

            // Blocks the calling thread for the given milliseconds, which lets a test keep a
            // script running while it does something else.
            addFunction1 ("sleep", anyThread, [] (ApiClass*, juce::var ms)
            {
                juce::Thread::sleep ((int) ms);
                return juce::var::undefined();
            });
        }

        juce::Identifier objectTypeId() const override { return "Test"; }

        // Points back without owning, so the processor has to outlive each use of this object.
        TestScriptProcessor* owner;
    };

    juce::OwnedArray<SnippetDocument> snippets;
    // Guards records and nothing else.
    juce::CriticalSection recordLock;
    juce::Array<Record> records;
};

} // namespace orva::test

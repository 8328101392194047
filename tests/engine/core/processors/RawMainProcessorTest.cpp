/*
 * Exercises a MainProcessor with its parameters, event listeners and stored states, and the
 * LambdaStorage and SuspendableAsyncUpdater helpers, against a TestController as the engine. A
 * value change takes two paths: value callbacks run at once on the setting thread, while change
 * messages, message thread callbacks and listener events wait for the global UI updater. The tests
 * call its timerCallback() by hand, so a check before that call shows that delivery is deferred
 * and a check after it sees the result. Objects that must vanish halfway are held in a unique_ptr
 * and reset, and the controller is declared before whatever uses it so that it is destroyed last.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "engine/core/processors/RawMainProcessor.h"
#include "tests/engine/core/TestEngine.h"

namespace
{

using namespace orva;
using orva::raw::MainProcessor;
using orva::test::TestController;

// Plays two roles: a connected object that records the values it is sent, and a plain owner whose
// lifetime decides whether the callbacks registered under it still run.
struct Follower : public MainProcessor::Connection
{
    bool handlesValueUpdates() const override { return handles; }
    void updateValue (float v) override { values.add (v); }

    // Cleared by a test before connecting, to show that updateValue() is then not called.
    bool handles = true;
    juce::Array<float> values;
};

// The inherited constructor takes the processor to listen to, so constructing a recorder is all it
// takes to receive events; there is no separate registration call.
struct EventRecorder : public MainProcessor::AsyncOrvaEventListener
{
    using AsyncOrvaEventListener::AsyncOrvaEventListener;
    void onOrvaEvent (OrvaEvent e) override { notes.add (e.getNoteNumber()); }
    juce::Array<int> notes;
};

struct RawProcessorListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Leaves out the range argument, so a parameter made here is limited to 0 to 1. The caller owns
// the result until it moves it into addParameter().
std::unique_ptr<MainProcessor::ParameterBase> makeParameter (MainController* mc, const juce::String& id, float v)
{
    return std::make_unique<MainProcessor::ParameterBase> (mc, id, v);
}

} // namespace

TEST (RawMainProcessorTest, IdentityAndAttributes)
{
    TestController tc;
    MainProcessor mp (&tc, "Interface");

    EXPECT_EQ (mp.getType().toString(), "Interface");
    EXPECT_EQ (mp.getName(), "Interface");
    EXPECT_EQ (mp.getDescription(), "the main interface");

    // The processor takes ownership and hands back a pointer for direct access. Indices follow the
    // order of adding, so Volume is 0 and Reverb is 1.
    auto* volume = mp.addParameter (makeParameter (&tc, "Volume", 0.5f));
    mp.addParameter (makeParameter (&tc, "Reverb", 0.25f));

    EXPECT_EQ (mp.getAttribute (0), 0.5f);
    EXPECT_EQ (mp.getAttribute (1), 0.25f);
    // Two parameters give the valid indices 0 and 1. One past the end and -1 both read as 0.0f,
    // and the identifier lookup below answers null for them.
    EXPECT_EQ (mp.getAttribute (2), 0.0f);
    EXPECT_EQ (mp.getAttribute (-1), 0.0f);
    EXPECT_EQ (mp.getIdentifierForParameterIndex (1).toString(), "Reverb");
    EXPECT_TRUE (mp.getIdentifierForParameterIndex (2).isNull());
    EXPECT_TRUE (mp.getIdentifierForParameterIndex (-1).isNull());

    // Callbacks run for a changed value while their owner lives.
    auto owner = std::make_unique<Follower>();
    juce::Array<float> seen;
    // The lambda captures seen by reference, so seen has to outlive the registration; only the
    // first argument ties the callback to an owner.
    volume->addValueCallback (owner.get(), [&] (float v) { seen.add (v); });

    RawProcessorListener listener;
    volume->addChangeListener (&listener);

    mp.setInternalAttribute (0, 0.75f);
    mp.setInternalAttribute (0, 0.75f); // unchanged: nothing happens
    mp.setInternalAttribute (5, 1.0f);  // no such parameter
    EXPECT_EQ (seen, juce::Array<float> ({ 0.75f }));

    // Pooled change messages only when asked for.
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (listener.count, 0);
    // The flag doesn't send anything for earlier changes. The next write has to differ from 0.75
    // to count as a change, hence 0.8, which also becomes the second entry in seen.
    volume->setSendChangeMessageOnValueChange (true);
    mp.setInternalAttribute (0, 0.8f);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (listener.count, 1);

    // With the owner gone the write of 0.1 still changes the value but no longer reaches the
    // lambda, so seen stays at 0.75 and 0.8.
    owner = nullptr;
    mp.setInternalAttribute (0, 0.1f);
    EXPECT_EQ (seen.size(), 2);

    // Connected objects are told the value on request, if they handle it.
    Follower a, b;
    b.handles = false;
    // The check on a.values expects exactly one entry, so connecting an object must not send it
    // the current value as well.
    volume->addConnectedObject (&a);
    volume->addConnectedObject (&b);
    volume->updateConnectedObjects();
    EXPECT_EQ (a.values, juce::Array<float> ({ 0.1f }));
    EXPECT_TRUE (b.values.isEmpty());

    // Locals are destroyed in reverse order, so the listener goes before the processor that owns
    // the parameter. It is taken off while both still exist.
    volume->removeChangeListener (&listener);
}

TEST (RawMainProcessorTest, EveryStoredFormRestoresTheParametersItHolds)
{
    TestController tc;
    MainProcessor source (&tc, "Interface");
    source.addParameter (makeParameter (&tc, "Volume", 0.5f));
    source.addParameter (makeParameter (&tc, "Reverb", 0.25f));

    const auto preset = source.exportParameters();
    EXPECT_TRUE (preset.hasType ("Preset"));
    EXPECT_EQ (preset.getNumProperties(), 2);
    EXPECT_EQ ((float) preset["Volume"], 0.5f);

    // In the module state the parameters travel as a "Preset" child.
    const auto state = source.exportAsValueTree();
    EXPECT_TRUE (state.hasType ("Processor"));
    EXPECT_EQ (state["ID"].toString(), "Interface");
    // Compares type, properties and children by content, as the two trees come from separate
    // exports.
    EXPECT_TRUE (state.getChildWithName ("Preset").isEquivalentTo (preset));

    // A front end keeps its controls as "Control" children of a "Preset"; one
    // of a parameter the module doesn't have is left out.
    const auto control = source.getParameter (1)->exportAsValueTree();
    EXPECT_TRUE (control.hasType ("Control"));
    EXPECT_EQ (control["id"].toString(), "Reverb");
    EXPECT_FLOAT_EQ ((float) control["value"], 0.25f);

    juce::ValueTree controls ("Preset");
    controls.appendChild (source.getParameter (0)->exportAsValueTree(), nullptr);
    controls.appendChild (control, nullptr);
    juce::ValueTree foreign ("Control");
    foreign.setProperty ("id", "Unknown", nullptr).setProperty ("value", 1.0f, nullptr);
    controls.appendChild (foreign, nullptr);

    // The flat form; text that isn't a number is ignored.
    juce::ValueTree flat ("Preset");
    flat.setProperty ("Volume", 0.125f, nullptr);
    flat.setProperty ("Reverb", "loud", nullptr);

    // Each row gives a stored form and the values expected after loading it. The flat row expects
    // 0.75 for Reverb because "loud" is skipped and 0.75 is what the receiving parameter starts
    // with.
    const struct
    {
        const char* name;
        juce::ValueTree stored;
        float volume, reverb;
    } cases[] = { { "module state", state, 0.5f, 0.25f }, { "controls", controls, 0.5f, 0.25f }, { "flat", flat, 0.125f, 0.75f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Into a fresh engine, from the text form, with one parameter more than the stored ones.
        TestController fresh;
        MainProcessor restored (&fresh, "Interface");
        restored.addParameter (makeParameter (&fresh, "Volume", 0.0f));
        restored.addParameter (makeParameter (&fresh, "Reverb", 0.75f));
        restored.addParameter (makeParameter (&fresh, "Missing", 0.9f));
        // Values read back from XML are strings, so this also checks that "0.125" is parsed as a
        // number, which trees passed on directly would not show.
        restored.restoreFromValueTree (juce::ValueTree::fromXml (c.stored.toXmlString()));

        EXPECT_EQ (restored.getAttribute (0), c.volume);
        EXPECT_EQ (restored.getAttribute (1), c.reverb);
        EXPECT_EQ (restored.getAttribute (2), 0.9f); // a missing property keeps the value

        // The new export must list all three parameters, including the one the stored form lacked,
        // at its kept value of 0.9.
        juce::ValueTree expected ("Preset");
        expected.setProperty ("Volume", c.volume, nullptr).setProperty ("Reverb", c.reverb, nullptr).setProperty ("Missing", 0.9f, nullptr);
        EXPECT_TRUE (restored.exportAsValueTree().getChildWithName ("Preset").isEquivalentTo (expected));
    }

    // A "Control" tree of another parameter changes nothing.
    auto volumeControl = source.getParameter (0)->exportAsValueTree();
    // setProperty() changes volumeControl itself and returns it, so the same tree, now holding
    // 0.0, is used again below. Reverb ignores it because the id is "Volume"; Volume then accepts
    // it and goes from 0.5 to 0.0.
    source.getParameter (1)->restoreFromValueTree (volumeControl.setProperty ("value", 0.0f, nullptr));
    EXPECT_FLOAT_EQ (source.getAttribute (1), 0.25f);
    source.getParameter (0)->restoreFromValueTree (volumeControl);
    EXPECT_FLOAT_EQ (source.getAttribute (0), 0.0f);
}

TEST (RawMainProcessorTest, EventsReachListenersOnTheMessageThreadInOrder)
{
    TestController tc;

    struct Counting : public MainProcessor
    {
        using MainProcessor::MainProcessor;
        void handleOrvaEvent (OrvaEvent&) noexcept override { ++numHooked; }
        // Atomic because the hook runs on whichever thread calls processOrvaEvent(), here both the
        // test thread and the audio thread.
        std::atomic<int> numHooked { 0 };
    };

    Counting mp (&tc, "Interface");

    // Without listeners nothing is queued.
    OrvaEvent first (OrvaEvent::Type::NoteOn, 1, 100, 1);
    mp.processOrvaEvent (first);
    tc.getGlobalUIUpdater()->timerCallback();

    auto recorder = std::make_unique<EventRecorder> (&mp);
    EventRecorder second (&mp);

    std::thread audio ([&] {
        for (int n = 10; n < 20; ++n)
        {
            OrvaEvent e (OrvaEvent::Type::NoteOn, (uint8_t) n, 100, 1);
            mp.processOrvaEvent (e);
        }
    });
    // Joining first makes sure all ten events have been handed over, so an empty list below means
    // deferred delivery and not a thread that is still starting.
    audio.join();

    // The hook runs with or without listeners: one event before any was registered plus ten from
    // the thread.
    EXPECT_EQ (mp.numHooked.load(), 11);
    EXPECT_TRUE (recorder->notes.isEmpty());

    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (recorder->notes, juce::Array<int> ({ 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    // Reading the queue for one listener must not use the events up for the next one.
    EXPECT_EQ (second.notes, recorder->notes);

    // A destroyed listener removes itself; the others go on receiving.
    recorder = nullptr;
    OrvaEvent e (OrvaEvent::Type::NoteOn, 60, 100, 1);
    mp.processOrvaEvent (e);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (second.notes.getLast(), 60);
}

TEST (RawMainProcessorTest, LambdaStorageLoadsNumbersOnly)
{
    raw::LambdaStorage<float> storage;
    juce::Array<float> loaded;

    // Without functions: nothing loads, void is saved.
    storage.load (1.0f);
    EXPECT_TRUE (storage.save().isVoid());

    storage.setLoadFunction ([&] (float v) { loaded.add (v); });
    storage.setSaveFunction ([] { return 0.25f; });

    // Numbers that a float can't hold finitely load nothing either.
    for (const auto& v : { juce::var (2), juce::var (0.5), juce::var (true), juce::var ("-1.5"), juce::var ("loud"),
                           juce::var(), juce::var (""), juce::var (std::numeric_limits<double>::quiet_NaN()),
                           juce::var (std::numeric_limits<double>::infinity()), juce::var (1.0e40), juce::var ("1e999"),
                           juce::var ("-1e40") })
        storage.load (v);

    // Of the twelve inputs four load: 2, 0.5, true as 1.0 and the text "-1.5". The number 1.0e40
    // is a finite double but exceeds the largest float, about 3.4e38, so it is skipped like the
    // infinities.
    EXPECT_EQ (loaded, juce::Array<float> ({ 2.0f, 0.5f, 1.0f, -1.5f }));
    // The float is saved as a double. 0.25 has an exact binary form, so the widened value can be
    // compared for equality.
    EXPECT_TRUE (storage.save().isDouble());
    EXPECT_EQ ((double) storage.save(), 0.25);
}

TEST (RawMainProcessorTest, ParametersKeepToTheirRanges)
{
    TestController tc;
    MainProcessor mp (&tc, "Interface");
    mp.addParameter (makeParameter (&tc, "Volume", 0.5f));
    mp.addParameter (std::make_unique<MainProcessor::ParameterBase> (&tc, "Pitch", 0.0f, AttributeRange { -12.0f, 12.0f }));

    // The attribute declares the parameter's range: 0 to 1 unless given.
    EXPECT_EQ (mp.getAttributeRange (0).minimum, 0.0f);
    EXPECT_EQ (mp.getAttributeRange (0).maximum, 1.0f);
    EXPECT_EQ (mp.getAttributeRange (1).minimum, -12.0f);
    EXPECT_EQ (mp.getAttributeRange (1).maximum, 12.0f);

    // The rows run in order on one processor, so a rejected write shows what the row before left
    // behind: NaN keeps the 0.0 that -1.0e30 was limited to, and infinity keeps -7.5 instead of
    // being limited to 12.
    const struct { int index; float written, read; } cases[] = {
        { 0, 2.0f, 1.0f }, { 0, -1.0e30f, 0.0f }, { 0, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 1, 100.0f, 12.0f }, { 1, -7.5f, -7.5f }, { 1, std::numeric_limits<float>::infinity(), -7.5f },
    };

    for (const auto& c : cases)
    {
        mp.setInternalAttribute (c.index, c.written);
        EXPECT_EQ (mp.getAttribute (c.index), c.read) << c.index << " " << c.written;
    }

    // Values set on the parameter itself keep to the range as well.
    mp.getParameter (1)->setValue (-40.0f);
    EXPECT_EQ (mp.getAttribute (1), -12.0f);
    mp.getParameter (1)->setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (mp.getAttribute (1), -12.0f);

    // A damaged preset: numbers outside are limited, others load nothing.
    juce::ValueTree preset ("Preset");
    // 1.0e30 still fits a float, so it is accepted and limited to 1.0. NaN loads nothing and Pitch
    // stays at -12.
    preset.setProperty ("Volume", 1.0e30, nullptr).setProperty ("Pitch", std::numeric_limits<double>::quiet_NaN(), nullptr);
    mp.restoreFromValueTree (preset);
    EXPECT_EQ (mp.getAttribute (0), 1.0f);
    EXPECT_EQ (mp.getAttribute (1), -12.0f);

    // 1.0e300 is finite as a double but not as a float, so it counts as no number and isn't
    // limited. Pitch would otherwise read 12 and not -12.
    preset.setProperty ("Volume", "1e999", nullptr).setProperty ("Pitch", 1.0e300, nullptr);
    mp.restoreFromValueTree (preset);
    EXPECT_EQ (mp.getAttribute (0), 1.0f);
    EXPECT_EQ (mp.getAttribute (1), -12.0f);
}

TEST (RawMainProcessorTest, MessageThreadCallbacksFollowTheValue)
{
    TestController tc;
    MainProcessor::ParameterBase p (&tc, "Volume", 0.0f);

    auto owner = std::make_unique<Follower>();
    std::atomic<int> audioCalls { 0 };
    juce::Array<float> onMessageThread;
    p.addValueCallback (owner.get(), [&] (float) { ++audioCalls; });
    p.addMessageThreadCallback (owner.get(), [&] (float v)
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        onMessageThread.add (v);
    });

    // Set from another thread: the setting thread runs the value callbacks,
    // the UI hears only the latest value once the updater ticks.
    p.setSendChangeMessageOnValueChange (true);
    // Both calls change the value, from 0.0 to 0.25 and then to 0.5, so the value callback runs
    // twice. The single tick afterwards reports only 0.5.
    std::thread ([&] { p.setValue (0.25f); p.setValue (0.5f); }).join();
    EXPECT_EQ (audioCalls.load(), 2);
    EXPECT_TRUE (onMessageThread.isEmpty());

    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (onMessageThread, juce::Array<float> ({ 0.5f }));

    // Without the update flag the UI isn't told; a gone owner isn't called.
    p.setSendChangeMessageOnValueChange (false);
    // The flag governs just the message thread side. The value callback still runs for this change
    // and is the third call counted at the end.
    p.setValue (0.75f);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (onMessageThread.size(), 1);

    p.setSendChangeMessageOnValueChange (true);
    owner = nullptr;
    p.setValue (1.0f);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (onMessageThread.size(), 1);
    EXPECT_EQ (audioCalls.load(), 3);

    // An updater destroyed before the tick is never called.
    struct Counter : raw::SuspendableAsyncUpdater
    {
        using SuspendableAsyncUpdater::SuspendableAsyncUpdater;
        void handleAsyncUpdate() override { ++calls; }
        int calls = 0;
    };

    auto gone = std::make_unique<Counter> (&tc);
    // Leaves an update pending in an object that is destroyed before the tick, so the tick must
    // not reach for it.
    gone->triggerAsyncUpdate();
    gone = nullptr;
    Counter kept (&tc);
    kept.triggerAsyncUpdate();
    // A second trigger before the tick joins the pending one, which is why one call is expected.
    kept.triggerAsyncUpdate();
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (kept.calls, 1);
}

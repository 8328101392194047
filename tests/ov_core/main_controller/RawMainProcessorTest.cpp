/*
 * Checks the main interface processor from outside: its parameters and their callbacks, saving and
 * restoring them, and the passing of events to listeners. Small recording listeners collect what
 * arrives, and the tests compare that with the expected values. Pooled changes and queued events
 * are delivered when a test calls the UI updater's timerCallback() by hand, so the checks before
 * and after that call show what was deferred.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ov_core/main_controller/RawMainProcessor.h"
#include "tests/ov_core/TestEngine.h"

namespace
{

using namespace orva;
using orva::raw::MainProcessor;
using orva::test::TestController;

struct Follower : public MainProcessor::Connection
{
    // Answers whether updateConnectedObjects() should pass the value on; a test switches it off to
    // see the object skipped.
    bool handlesValueUpdates() const override { return handles; }
    void updateValue (float v) override { values.add (v); }

    bool handles = true;
    juce::Array<float> values;
};

struct EventRecorder : public MainProcessor::AsyncOrvaEventListener
{
    using AsyncOrvaEventListener::AsyncOrvaEventListener;
    void onOrvaEvent (OrvaEvent e) override { notes.add (e.getNoteNumber()); }
    juce::Array<int> notes;
};

struct RawProcessorListener : public SafeChangeListener
{
    // Counts deliveries rather than values, so a test can tell a pooled message from none at all.
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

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

    auto* volume = mp.addParameter (makeParameter (&tc, "Volume", 0.5f));
    mp.addParameter (makeParameter (&tc, "Reverb", 0.25f));

    EXPECT_EQ (mp.getAttribute (0), 0.5f);
    EXPECT_EQ (mp.getAttribute (1), 0.25f);
    // An index outside the list, on either side, reads as 0, which a parameter may also hold; only
    // the null identifier below tells the two apart.
    EXPECT_EQ (mp.getAttribute (2), 0.0f);
    EXPECT_EQ (mp.getAttribute (-1), 0.0f);
    EXPECT_EQ (mp.getIdentifierForParameterIndex (1).toString(), "Reverb");
    EXPECT_TRUE (mp.getIdentifierForParameterIndex (2).isNull());
    EXPECT_TRUE (mp.getIdentifierForParameterIndex (-1).isNull());

    // Callbacks run for a changed value while their owner lives.
    auto owner = std::make_unique<Follower>();
    juce::Array<float> seen;
    // The callback is tied to the lifetime of owner, not to that of the lambda or of seen.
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
    // The change to 0.75 was made before this switch and is not reported afterwards; only the
    // change to 0.8 counts.
    volume->setSendChangeMessageOnValueChange (true);
    mp.setInternalAttribute (0, 0.8f);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (listener.count, 1);

    owner = nullptr;
    mp.setInternalAttribute (0, 0.1f);
    // The two entries are 0.75 and 0.8. The change to 0.1 came after the owner was gone, so it was
    // stored but not reported.
    EXPECT_EQ (seen.size(), 2);

    // Connected objects are told the value on request, if they handle it.
    Follower a, b;
    b.handles = false;
    volume->addConnectedObject (&a);
    volume->addConnectedObject (&b);
    volume->updateConnectedObjects();
    // Connecting alone sends nothing: the single entry comes from the explicit update and holds
    // the current value.
    EXPECT_EQ (a.values, juce::Array<float> ({ 0.1f }));
    EXPECT_TRUE (b.values.isEmpty());

    volume->removeChangeListener (&listener);
}

TEST (RawMainProcessorTest, PresetRoundTrip)
{
    TestController tc;
    MainProcessor mp (&tc, "Interface");
    mp.addParameter (makeParameter (&tc, "Volume", 0.5f));
    mp.addParameter (makeParameter (&tc, "Reverb", 0.25f));

    const auto preset = mp.exportParameters();
    EXPECT_TRUE (preset.hasType ("Preset"));
    EXPECT_EQ (preset.getNumProperties(), 2);
    EXPECT_EQ ((float) preset["Volume"], 0.5f);

    // In the module state the parameters travel as a "Preset" child.
    const auto state = mp.exportAsValueTree();
    EXPECT_TRUE (state.hasType ("Processor"));
    EXPECT_EQ (state["ID"].toString(), "Interface");
    EXPECT_TRUE (state.getChildWithName ("Preset").isEquivalentTo (preset));

    MainProcessor restored (&tc, "Interface");
    restored.addParameter (makeParameter (&tc, "Volume", 0.0f));
    restored.addParameter (makeParameter (&tc, "Reverb", 0.0f));
    // This parameter is not in the saved state, and its 0.9 differs from the zeros of the others,
    // so a reset would show.
    restored.addParameter (makeParameter (&tc, "Missing", 0.9f));
    restored.restoreFromValueTree (state);

    EXPECT_EQ (restored.getAttribute (0), 0.5f);
    EXPECT_EQ (restored.getAttribute (1), 0.25f);
    EXPECT_EQ (restored.getAttribute (2), 0.9f); // a missing property keeps the value
    // The expected state is the saved one plus the extra parameter. createCopy() is needed because
    // a plain ValueTree copy shares its data, and setProperty would then change state itself.
    EXPECT_TRUE (restored.exportAsValueTree().isEquivalentTo (
        [&] { auto s = state.createCopy(); s.getChildWithName ("Preset").setProperty ("Missing", 0.9f, nullptr); return s; }()));

    // The flat form restores as well; text that isn't a number is ignored.
    juce::ValueTree flat ("Preset");
    flat.setProperty ("Volume", 0.125f, nullptr);
    // Converted to a number this text would become 0, so the 0.25 expected below shows that it was
    // skipped.
    flat.setProperty ("Reverb", "loud", nullptr);
    restored.restoreFromValueTree (flat);
    EXPECT_EQ (restored.getAttribute (0), 0.125f);
    EXPECT_EQ (restored.getAttribute (1), 0.25f);
}

TEST (RawMainProcessorTest, EventsReachListenersOnTheMessageThreadInOrder)
{
    TestController tc;

    struct Counting : public MainProcessor
    {
        using MainProcessor::MainProcessor;
        // The counter is atomic because the hook runs on whichever thread calls
        // processOrvaEvent(), here both the test's thread and the audio thread.
        void handleOrvaEvent (OrvaEvent&) noexcept override { ++numHooked; }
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
    // Joining first means that all ten events are queued before the checks, and the listeners'
    // arrays are not touched by two threads at once.
    audio.join();

    // One event from before the listeners plus ten from the thread: the hook runs at once and
    // needs no listener, while delivery waits for the timer call.
    EXPECT_EQ (mp.numHooked.load(), 11);
    EXPECT_TRUE (recorder->notes.isEmpty());

    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (recorder->notes, juce::Array<int> ({ 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    EXPECT_EQ (second.notes, recorder->notes);

    // A destroyed listener removes itself; the others go on receiving.
    recorder = nullptr;
    OrvaEvent e (OrvaEvent::Type::NoteOn, 60, 100, 1);
    mp.processOrvaEvent (e);
    tc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (second.notes.getLast(), 60);
}

// The cost of one note event through a script processor (no note callback, a
// transposing onNoteOn and onNoteOff, ten API calls per callback) beside the
// framework's interpreter and duktape calling an onNoteOn(e) that reads and
// writes the note of an event object. The script processor runs in a sine
// generator's MIDI chain and sees blocks of 128 events on an audio thread.
//
// ratio_vs_juce and ratio_vs_duktape: this processor's time per event over
// the peer's (at most 1: no more costly than the peer).
#include "bench/BenchFrame.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/processors/MidiProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

#include <duktape.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <thread>

namespace
{

// The block has to hold the events that makeBlock spreads over it: 64 note pairs, 8 samples apart,
// put the last note-off at sample 63 * 8 + 4 = 508, below 512. Raising eventsPerBlock alone would
// push timestamps past the end of the block.
constexpr int blockSize = 512;
constexpr int eventsPerBlock = 128;
constexpr int numBlocks = 2000;
constexpr int repetitions = 3;
constexpr int rounds = 3;
// 128 * 2000 = 256000 events per timed pass. The peers loop over the same count, so the times per
// event divide by the same number.
constexpr double numEvents = (double) eventsPerBlock * numBlocks;

// Wraps the two note bodies in the script's five callbacks; the other three get a blank body. A
// body of just a tab therefore still defines its callback, with nothing to run in it.
juce::String merged (const juce::String& noteOn, const juce::String& noteOff)
{
    return "\nfunction onNoteOn()\n{\n" + noteOn + "\n}\nfunction onNoteOff()\n{\n" + noteOff
         + "\n}\nfunction onController()\n{\n\t\n}\nfunction onTimer()\n{\n\t\n}\nfunction onControl(number, value)\n{\n\t\n}\n";
}

/** A block of note-ons and note-offs of one key each, with ids. */
orva::OrvaEventBuffer makeBlock()
{
    orva::OrvaEventBuffer b;

    // Each turn adds one pair, the note-off 4 samples after its note-on and 4 before the next
    // pair, so events are added in time order and no two notes overlap. For i = 50 the key is 36 +
    // 50 % 48 = 38, the id 51 and the times 400 and 404.
    for (int i = 0; i < eventsPerBlock / 2; ++i)
    {
        orva::OrvaEvent on (orva::OrvaEvent::Type::NoteOn, (uint8_t) (36 + i % 48), 100, 1);
        // Keys repeat from i = 48 on, but ids run from 1 to 64 without a repeat. The note-off
        // below copies key and id from its note-on, which pairs the two.
        on.setEventId ((uint16_t) (i + 1));
        on.setTimeStamp (i * 8);
        orva::OrvaEvent off (orva::OrvaEvent::Type::NoteOff, on.getNoteNumber(), 0, 1);
        off.setEventId (on.getEventId());
        off.setTimeStamp (i * 8 + 4);
        b.addEvent (on);
        b.addEvent (off);
    }

    return b;
}

/** Seconds per event through the script processor running the callbacks. */
double runScriptProcessor (const juce::String& noteOn, const juce::String& noteOff)
{
    orva::FrontendProcessor engine;
    auto* root = engine.getMainSynthChain();
    auto* factory = root->getFactoryType();
    // The sine generator is created through the root chain's own factory and added to its handler,
    // and the script processor goes into the sine's MIDI chain the same way.
    auto* sine = dynamic_cast<orva::ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));
    root->getHandler()->add (sine, nullptr);

    auto* chain = sine->getMidiProcessorChain();
    auto* midiFactory = chain->getFactoryType();
    auto* script = dynamic_cast<orva::JavascriptMidiProcessor*> (midiFactory->createProcessor (midiFactory->getProcessorTypeIndex ("ScriptProcessor"), "Script"));
    chain->getHandler()->add (script, nullptr);
    script->parseSnippetsFromString (merged (noteOn, noteOff), true);

    // A compile error is printed and the run goes on, so a time that follows this message does not
    // describe the intended callbacks.
    if (const auto r = script->compileInternal(); r.r.failed())
        std::printf ("compile failed: %s\n", r.r.getErrorMessage().toRawUTF8());

    engine.prepareToPlay (44100.0, blockSize);
    double seconds = 0.0;

    // The engine's audio thread: the first block makes this thread one.
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        engine.processBlock (buffer, midi);

        // Built once, outside the timing, and kept as the unchanged master copy.
        const auto block = makeBlock();
        orva::OrvaEventBuffer events;

        seconds = orva::bench::BenchFrame::timeBest (repetitions, [&]
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                // Each pass starts from the same events, whatever the chain did to them in the
                // pass before; otherwise a transposing script could push the notes up by 12 again
                // and again. The copy is inside the timed loop and counts towards the time per
                // event.
                events.copyFrom (block);
                chain->processEventBuffer (events, blockSize);
            }
        });
    });

    // The audio thread writes seconds through a reference, so the value may be read only after the
    // join.
    audio.join();

    if (script->getLastErrorMessage().isNotEmpty())
        std::printf ("script failed: %s\n", script->getLastErrorMessage().toRawUTF8());

    engine.releaseResources();
    return seconds / numEvents;
}

/** Milliseconds of the block whose onNoteOn ends at its time limit (30 ms)
    holding a chain of a million objects linked through one-element arrays,
    built in onInit: what the note's end costs beyond the limit. */
double runFailingNoteHoldingAChain()
{
    orva::FrontendProcessor engine;
    auto* root = engine.getMainSynthChain();
    auto* factory = root->getFactoryType();
    auto* sine = dynamic_cast<orva::ModulatorSynth*> (factory->createProcessor (factory->getProcessorTypeIndex ("SineSynth"), "Sine"));
    root->getHandler()->add (sine, nullptr);

    auto* chain = sine->getMidiProcessorChain();
    auto* midiFactory = chain->getFactoryType();
    auto* script = dynamic_cast<orva::JavascriptMidiProcessor*> (midiFactory->createProcessor (midiFactory->getProcessorTypeIndex ("ScriptProcessor"), "Script"));
    chain->getHandler()->add (script, nullptr);
    // Must come before compileInternal: the onInit loop that builds a million objects runs during
    // the compilation and needs the longer limit.
    engine.setCompilerSetting ("CompileTimeout", juce::var (60.0));
    // The note moves the chain into a local and clears the global, so the local becomes what keeps
    // the chain alive. The endless loop then adds links until a limit stops it, and letting go of
    // the whole chain falls to the end of the callback.
    script->parseSnippetsFromString ("var chain = 0; for (i = 0; i < 1000000; i++) { chain = { next: [chain] }; }\n"
                                         + merged ("local mine = chain; chain = 0; while (true) { mine = { next: [mine] }; }", "\t"),
                                     true);

    if (const auto r = script->compileInternal(); r.r.failed())
        std::printf ("compile failed: %s\n", r.r.getErrorMessage().toRawUTF8());

    engine.prepareToPlay (44100.0, blockSize);
    double seconds = 0.0;

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, blockSize);
        juce::MidiBuffer midi;
        engine.processBlock (buffer, midi);

        orva::OrvaEventBuffer events;
        orva::OrvaEvent on (orva::OrvaEvent::Type::NoteOn, 60, 100, 1);
        on.setEventId (1);
        events.addEvent (on);

        // Timed once and without timeBest, because the first note uses up the prepared chain: the
        // global is 0 afterwards, and a second note would start from nothing.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        chain->processEventBuffer (events, blockSize);
        seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    });

    audio.join();

    // The growing chain may reach the memory limit before the time limit, so either message counts
    // as the expected end. Anything else means that the block time does not show a failing note.
    if (! script->getLastErrorMessage().contains ("Execution timed out") && ! script->getLastErrorMessage().contains ("Out of memory"))
        std::printf ("the note did not fail: %s\n", script->getLastErrorMessage().toRawUTF8());

    engine.releaseResources();
    return seconds * 1000.0;
}

// Both peers run this same text. It adds 12 to the note, as the transpose case does, but takes the
// note from a property of the event object.
const char* const peerScript = "function onNoteOn(e) { e.note = e.note + 12; }";

double runJuce()
{
    juce::JavascriptEngine engine;
    // Far above the time a call takes, so the engine's own time limit does not cut the measurement
    // short.
    engine.maximumExecutionTime = juce::RelativeTime::seconds (1000.0);
    engine.execute (peerScript);

    juce::DynamicObject::Ptr event (new juce::DynamicObject());
    // The var refers to the same object as event, so what the script writes to e.note can be read
    // back through event. The identifiers are made here, once, to keep their string lookup out of
    // the loop.
    const juce::var e (event.get());
    const juce::Identifier note ("note"), onNoteOn ("onNoteOn");
    juce::var result;

    const auto seconds = orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        for (int i = 0; i < (int) numEvents; ++i)
        {
            // Sets the note afresh for each call; without this it would climb by 12 per call and
            // the check below would fail.
            event->setProperty (note, 36 + i % 48);
            engine.callFunction (onNoteOn, juce::var::NativeFunctionArgs (juce::var(), &e, 1));
            result = event->getProperty (note);
        }
    });

    // Checks that the script really ran: the last i is 255999, 255999 % 48 is 15, and 36 + 15 + 12
    // gives 63.
    if ((int) result != 36 + ((int) numEvents - 1) % 48 + 12)
        std::printf ("juce gave %d\n", (int) result);

    return seconds / numEvents;
}

double runDuktape()
{
    auto* ctx = duk_create_heap_default();
    duk_peval_string_noresult (ctx, peerScript);
    // The event object is stored as a global, which keeps it reachable between calls and leaves
    // the value stack empty for the loop.
    duk_push_object (ctx);
    duk_put_global_string (ctx, "event");
    int last = 0;

    const auto seconds = orva::bench::BenchFrame::timeBest (repetitions, [&]
    {
        for (int i = 0; i < (int) numEvents; ++i)
        {
            // Pushes the function, then its argument. The number pushed next is taken off again by
            // duk_put_prop_string, which stores it in the event at index -2, so function and
            // argument are on top for the call.
            duk_get_global_string (ctx, "onNoteOn");
            duk_get_global_string (ctx, "event");
            duk_push_int (ctx, 36 + i % 48);
            duk_put_prop_string (ctx, -2, "note");

            // The call replaces function and argument with one value, the result or the error, so
            // the single pop below is right in both cases.
            if (duk_pcall (ctx, 1) != 0)
                std::printf ("duktape failed: %s\n", duk_safe_to_string (ctx, -1));

            duk_pop (ctx);
            // Reads the note back as the juce loop does. The object and the number are both
            // popped, so the stack does not grow over the 256000 turns.
            duk_get_global_string (ctx, "event");
            duk_get_prop_string (ctx, -1, "note");
            last = duk_get_int (ctx, -1);
            duk_pop_2 (ctx);
        }
    });

    if (last != 36 + ((int) numEvents - 1) % 48 + 12)
        std::printf ("duktape gave %d\n", last);

    duk_destroy_heap (ctx);
    return seconds / numEvents;
}

struct Case
{
    const char* name;
    juce::String noteOn, noteOff;
};

// Ten calls per event with the same outcome as the transpose case: the velocity is written back as
// it was read and the transpose amount is 0, so just the last call moves the note, by 12.
const juce::String tenCalls =
    "var n = Message.getNoteNumber(); var v = Message.getVelocity(); Message.setVelocity(v);"
    " var c = Message.getChannel(); var id = Message.getEventId(); var t = Message.getTimestamp();"
    " var k = Synth.getNumPressedKeys(); var d = Synth.isKeyDown(n); Message.setTransposeAmount(0);"
    " Message.setNoteNumber(n + 12);";

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("script_midi");

    const Case cases[] = {
        { "no_callback", "\t", "\t" },
        { "transpose", "Message.setNoteNumber(Message.getNoteNumber() + 12);", "Message.setNoteNumber(Message.getNoteNumber() + 12);" },
        { "ten_api_calls", tenCalls, tenCalls },
    };

    // The peers and the cases take turns, so that each side's best time comes
    // from the same stretch of the run, whatever else the machine does.
    constexpr int numCases = (int) std::size (cases);
    // The start value is larger than any real time, so the first round's result replaces it.
    double juceSeconds = 1.0e30, duktapeSeconds = 1.0e30, caseSeconds[numCases];
    std::fill (std::begin (caseSeconds), std::end (caseSeconds), 1.0e30);

    // Each round builds new engines and takes the best of 3 repetitions, so a reported time is the
    // best of 9 passes.
    for (int round = 0; round < rounds; ++round)
    {
        juceSeconds = std::min (juceSeconds, runJuce());
        duktapeSeconds = std::min (duktapeSeconds, runDuktape());

        for (int i = 0; i < numCases; ++i)
            caseSeconds[i] = std::min (caseSeconds[i], runScriptProcessor (cases[i].noteOn, cases[i].noteOff));
    }

    frame.report ("peers", { { "juce_ns_per_event", juceSeconds * 1.0e9 }, { "duktape_ns_per_event", duktapeSeconds * 1.0e9 } });

    for (int i = 0; i < numCases; ++i)
        frame.report (cases[i].name, { { "ns_per_event", caseSeconds[i] * 1.0e9 },
                                       { "ratio_vs_juce", caseSeconds[i] / juceSeconds },
                                       { "ratio_vs_duktape", caseSeconds[i] / duktapeSeconds } });

    // Runs once, after the rounds, so its long block does not disturb them. The 30 is printed for
    // comparison and not read from the engine; block_ms minus 30 is the cost beyond the limit.
    frame.report ("failing_note_holding_a_chain", { { "block_ms", runFailingNoteHoldingAChain() }, { "time_limit_ms", 30.0 } });

    return 0;
}

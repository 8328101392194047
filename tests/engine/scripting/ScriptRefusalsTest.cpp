// Every refused call of Content, its slider and label, Synth and Message
// reaches the script error report with its reason, and changes nothing; on the
// audio thread the reports come from the callbacks that made them.

#include "engine/scripting/content/ScriptingContent.h"
#include "tests/engine/scripting/ReportCatcher.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"

namespace orva
{
namespace
{

using test::Script;

using Reports = test::ReportCatcher;

/** The reports so far, one line each, and forgets them. */
juce::String takeReports() { return Reports::take().joinIntoString ("\n"); }

// Adds nothing to the rig and only names the suite; compile(), evaluate(), render(), processor and
// synth are inherited.
struct ScriptRefusals : public test::ScriptMidiRig
{
};

// One script is compiled once and each table row is then evaluated against it. A refused call that
// did change something would therefore show up in the state checks at the end, or disturb a later
// row.
TEST_F (ScriptRefusals, EachRefusedCallReportsItsReason)
{
    // Created before compile(), because the first two reports are raised while the interface is
    // being built.
    Reports reports;

    // Refused while the interface is built: sizes over the limits.
    const auto r = compile ({ "Content.setWidth(600); Content.setHeight(300);\n"
                              "Content.setWidth(2000); Content.setHeight(900);\n"
                              "const var knob = Content.addKnob(\"Knob\", 0, 0);\n"
                              "const var label = Content.addLabel(\"Label\", 0, 50);\n"
                              "const var holder = Engine.createMessageHolder();" });
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    // 600 and 300 pass silently, while 2000 is over 1280 and 900 is over 800, so exactly two lines
    // arrive, in the order of the calls. Taking them also empties the catcher for the first table
    // row.
    EXPECT_EQ (takeReports(), "Go easy on the width! (1280px is enough)\nGo easy on the height! (800px is enough)");

    auto* content = processor->getScriptingContent();
    // A refused size leaves the last accepted one in place; it isn't clamped to the 1280 and 800
    // named in the reports.
    EXPECT_EQ (content->getContentWidth(), 600);
    EXPECT_EQ (content->getContentHeight(), 300);

    struct Case
    {
        const char* call;
        const char* report;
        // An undefined value here stands for several kinds of empty return, as the check in the
        // loop below spells out.
        juce::var result;
    };

    const auto undefined = juce::var::undefined();
    // This text and the next are locals because the table stores only the raw pointers from
    // toRawUTF8(); both strings must stay alive and unchanged for as long as the table is used.
    const juce::String voiceIndex ("The voice index must be below the synth's number of voices");
    const juce::String fixedEvent ("The event can be changed only in a callback that may change it (note on, note off, controller)");

    // Called after onInit and outside the callbacks (no event to read or change).
    const Case cases[] = {
        { "Content.setWidth(500)", "the width can't be changed after onInit()", undefined },
        { "Content.setHeight(200)", "the height can't be changed after onInit()", undefined },
        { "Content.addKnob(\"Late\", 0, 0)", "Tried to add a component after onInit()", undefined },
        { "Content.getComponent(\"Nope\")", "Component with name Nope wasn't found.", undefined },
        { "Content.getComponent()", "getComponent() takes the name of a component", undefined },
        { "Content.getAllComponents()", "getAllComponents() takes one pattern", undefined },
        { "Content.setToolbarProperties({})", "setToolbarProperties() is no longer supported: the call does nothing", undefined },
        { "label.setEditable(false)", "the editable state of a label can't be changed after onInit()", undefined },
        { "knob.setMinValue(0.2)", "setMinValue() can only be called on sliders in 'Range' mode.", undefined },
        { "knob.getMaxValue()", "getMaxValue() can only be called on sliders in 'Range' mode.", 1.0 },
        { "knob.contains(0.5)", "contains() can only be called on sliders in 'Range' mode.", false },
        { "Synth.addNoteOn(0, 60, 100, 0)", "Channel must be between 1 and 16.", -1 },
        { "Synth.addNoteOn(1, 128, 100, 0)", "Note number must be between 0 and 127", -1 },
        { "Synth.addNoteOn(1, 60, 128, 0)", "Velocity must be between 0 and 127", -1 },
        { "Synth.addNoteOn(1, 60, 100, -1)", "Timestamp must be >= 0", -1 },
        { "Synth.playNoteWithStartOffset(1, 60, 100, 65536)", "Max start offset is 65535", -1 },
        { "Synth.playNote(60, 0)", "A velocity of 0 is not valid!", -1 },
        { "Synth.addNoteOff(17, 60, 0)", "Channel must be between 1 and 16.", undefined },
        { "Synth.addNoteOff(1, -1, 0)", "Note number must be between 0 and 127", undefined },
        { "Synth.addNoteOff(1, 60, -5)", "Timestamp must be >= 0", undefined },
        { "Synth.addController(1, 128, 0, 0)", "CC number must be between 0 and 127", undefined },
        { "Synth.addController(1, 1, 128, 0)", "CC value must be between 0 and 127", undefined },
        { "Synth.sendController(130, 0)", "CC number must be between 0 and 129", undefined },
        { "Synth.sendController(1, 200)", "CC value must be between 0 and 127", undefined },
        { "Synth.sendController(128, 16384)", "Pitch bend value must be between 0 and 16383", undefined },
        { "Synth.addVolumeFade(65536, 10, -6)", "Event ID must be between 0 and 65535", undefined },
        { "Synth.addVolumeFade(0, 10, -6)", "Event ID must be positive", undefined },
        { "Synth.addVolumeFade(0, -1, -6)", "Event ID must be positive", undefined },
        { "Synth.addVolumeFade(1, -1, -6)", "Fade time must be positive", undefined },
        { "Synth.addPitchFade(-1, 10, 0, 0)", "Event ID must be positive", undefined },
        { "Synth.addPitchFade(0, 10, 0, 0)", "Event ID must be positive", undefined },
        { "Synth.addPitchFade(1, -1, 0, 0)", "Fade time must be positive", undefined },
        { "Synth.addMessageFromHolder(5)", "Not a message holder", 0 },
        { "Synth.addMessageFromHolder(holder)", "Event is empty", 0 },
        { "Synth.setClockSpeed(3)", "Unknown clock speed: use 0, 1, 2, 4, 8, 16 or 32", undefined },
        { "Synth.setVoiceGainValue(100000, 0.5)", voiceIndex.toRawUTF8(), undefined },
        { "Synth.setVoicePitchValue(100000, 2.0)", voiceIndex.toRawUTF8(), undefined },
        { "Message.getNoteNumber()", "The message has no event outside the MIDI callbacks", undefined },
        { "Message.setVelocity(10)", fixedEvent.toRawUTF8(), undefined },
        { "Message.ignoreEvent(true)", fixedEvent.toRawUTF8(), undefined },
        { "Message.makeArtificial()", fixedEvent.toRawUTF8(), 0 },
        { "Message.store(5)", "store() takes a message holder", undefined },
    };

    // The rows also fix which check comes first when several would fail: addVolumeFade(0, -1, -6)
    // has a bad ID and a bad time, but reports only the ID. With ID 1 the same negative time is
    // reported.
    for (const auto& c : cases)
    {
        const auto v = evaluate (c.call);
        // Reports are taken after each call, so they can't be credited to the next row. The whole
        // text is compared, which means that a second report from the same call fails the row too.
        EXPECT_EQ (takeReports(), juce::String (c.report)) << c.call;

        // A call with nothing to give back may return undefined, void or an object var holding a
        // null pointer, and all three pass. Other results are compared as text, so an int -1 and
        // an int64 -1 count as equal.
        if (c.result.isUndefined())
            EXPECT_TRUE (v.isUndefined() || v.isVoid() || (v.isObject() && v.getObject() == nullptr)) << c.call << " gave " << v.toString();
        else
            EXPECT_EQ (v.toString(), c.result.toString()) << c.call;
    }

    // The refused calls changed nothing: no component, no size, no event.
    EXPECT_EQ (content->getNumComponents(), 2);
    // The late setWidth(500) and setHeight(200) are within the limits and were refused only for
    // their timing, so the sizes from onInit must still stand.
    EXPECT_EQ (content->getContentWidth(), 600);
    EXPECT_EQ (content->getContentHeight(), 300);
    // Index 1 is the label, added after the knob. Its setEditable(false) was refused, so the
    // property must still read true.
    EXPECT_TRUE ((bool) content->getComponent (1)->getScriptObjectProperty ("editable"));
    // Rendering gives an event that a refused Synth call had queued after all the chance to reach
    // the synth; checking handled without it would prove little.
    render (2);
    EXPECT_TRUE (synth->handled.empty());

    // A call that is allowed reports nothing.
    evaluate ("Synth.addNoteOn(1, 60, 100, 0); Content.getComponent(\"Knob\");");
    // Guards against a catcher or a check that reports on every call: the same two methods that
    // were refused above stay silent with valid arguments.
    EXPECT_EQ (takeReports(), "");
}

// Calls the C++ object directly rather than through a script, since a compiled script would bring
// its own processor along.
TEST_F (ScriptRefusals, WithoutAMidiProcessorTheEventMethodsRefuse)
{
    Reports reports;
    // The null first argument is the missing MIDI processor. The synth is real, so the processor
    // is the only thing the calls lack.
    ScriptingApi::Synth orphan (nullptr, synth);

    // Each lambda checks its own return value where there is one: -1 for an event ID, 0 for
    // addMessageFromHolder(). That row passes an empty var, which is no holder either, yet the
    // missing processor is what gets reported.
    const struct
    {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        { "addNoteOn", [&] { EXPECT_EQ (orphan.addNoteOn (1, 60, 100, 0), -1); } },
        { "addNoteOff", [&] { orphan.addNoteOff (1, 60, 0); } },
        { "noteOffByEventId", [&] { orphan.noteOffByEventId (1); } },
        { "addController", [&] { orphan.addController (1, 1, 1, 0); } },
        { "sendController", [&] { orphan.sendController (1, 1); } },
        { "addVolumeFade", [&] { orphan.addVolumeFade (1, 10, -6); } },
        { "addPitchFade", [&] { orphan.addPitchFade (1, 10, 0, 0); } },
        { "addMessageFromHolder", [&] { EXPECT_EQ (orphan.addMessageFromHolder (juce::var()), 0); } },
        { "deferCallbacks", [&] { orphan.deferCallbacks (true); } },
        { "addToFront", [&] { orphan.addToFront (true); } },
    };

    for (const auto& c : cases)
    {
        c.call();
        EXPECT_EQ (takeReports(), "Only valid in MidiProcessors") << c.what;
    }

    // The timer methods have a wording of their own, so they stay out of the table. Both give the
    // same text, and taking the reports between them shows that each one reports.
    orphan.startTimer (0.1);
    EXPECT_EQ (takeReports(), "Timers only work in MIDI processors!");
    orphan.startTimerAt (0.1, 0.0);
    EXPECT_EQ (takeReports(), "Timers only work in MIDI processors!");
}

TEST_F (ScriptRefusals, CallbacksOnTheAudioThreadReportTheirRefusals)
{
    // The four texts are the bodies of onInit and of the note-on, note-off and controller
    // callbacks, in that order. Each callback makes one call that has to report.
    const auto r = compile ({ "Synth.startTimer(0.5);",
                              "Synth.addNoteOn(0, Message.getNoteNumber(), 100, 0);",
                              "Synth.noteOffByEventId(60000);",
                              "Message.setNoteNumber(61);" });
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    // Created after compile() this time, as only reports from the callbacks are of interest.
    Reports reports;
    // Playing the key runs the note-on and note-off callbacks; the controller event in the next
    // render runs the third one.
    playNote (60, 10, 100, 2);

    render (1, [] (juce::int64, juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0); });

    // The lines follow the order in which the callbacks ran. The last one is a report without a
    // refusal: its own text says that the number is written.
    EXPECT_EQ (takeReports(), "Channel must be between 1 and 16.\nNoteOn with ID 60000 wasn't found\n"
                              "setNoteNumber() outside noteOn / noteOff: the number is written all the same");

    // The note-off of the key itself still ended it; nothing else was played.
    EXPECT_EQ (synth->ofType (OrvaEvent::Type::NoteOn).size(), 1u);
    // A second note-on would mean that channel 0 got through, and a second note-off that the
    // unknown ID 60000 still produced an event.
    EXPECT_EQ (synth->ofType (OrvaEvent::Type::NoteOff).size(), 1u);
}

} // namespace
} // namespace orva

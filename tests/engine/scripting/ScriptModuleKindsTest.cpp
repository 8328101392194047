// The four scripted module kinds of the modulator and synthesiser lists, made
// by the type registry as the factories make them: identity, callbacks,
// editor states, stored state; the synthesiser's chains and attributes.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/processors/ModuleTypeRegistry.h"
#include "engine/script_processors/modules/JavascriptModulators.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva
{
namespace
{

using List = ModuleTypeRegistry::List;

/** Reads the editor-state identifiers a module appended. */
struct EditorStateReader : public Processor
{
    // Skips the first numBefore identifiers, which the base classes added, and returns the rest in
    // the order they were appended. The result is empty if the module added none.
    static juce::StringArray appended (const Processor& p, int numBefore)
    {
        // Naming the member through the derived class satisfies the access rule for protected
        // members. Since the member is inherited, the pointer's type belongs to the base, so it
        // applies to p although p is no EditorStateReader.
        const auto& all = p.*(&EditorStateReader::editorStateIdentifiers);
        juce::StringArray names;

        for (int i = numBefore; i < all.size(); ++i)
            names.add (all[i].toString());

        return names;
    }
};

// One row of expectations per module kind; the parameterised tests below run once for each row.
struct Kind
{
    // The registry is searched by list and type together, so both are needed to make the module.
    List list;
    const char* type;
    const char* name;
    const char* description;
    std::vector<std::pair<const char*, const char*>> callbacks; // name, parameters
    // Index of onControl in callbacks, counted from 0; it has to move when a callback is added
    // before it.
    int onControl;
    int editorStatesBefore; // the module base's
    // Compared as a whole and in order with what the module appends after the first
    // editorStatesBefore identifiers.
    std::vector<const char*> editorStates;
    std::vector<juce::String> script; // bodies by callback index: one control, set in onInit
};

// A script may give fewer bodies than the kind has callbacks. An empty string holds the place of a
// skipped one: the time-variant row leaves prepareToPlay empty so that its third body lands on
// processBlock, index 2.
const Kind kinds[] = {
    { List::VoiceStartModulators, "ScriptVoiceStartModulator", "Script Voice Start Modulator",
      "Creates a scriptable modulation value at the start of the voice.",
      { { "onInit", "" }, { "onVoiceStart", "voiceIndex" }, { "onVoiceStop", "voiceIndex" }, { "onController", "" }, { "onControl", "number value" } },
      4, 4,
      { "contentShown", "onInitOpen", "onVoiceStartOpen", "onVoiceStopOpen", "onControllerOpen", "onControlOpen", "externalPopupShown" },
      { "const var k = Content.addKnob(\"Knob1\", 0, 0);", "return 0.5;" } },
    { List::TimeVariantModulators, "ScriptTimeVariantModulator", "Script Time Variant Modulator",
      "Creates a scriptable monophonic modulation signal.",
      { { "onInit", "" }, { "prepareToPlay", "sampleRate samplesPerBlock" }, { "processBlock", "buffer" }, { "onNoteOn", "" },
        { "onNoteOff", "" }, { "onController", "" }, { "onControl", "number value" } },
      6, 4,
      { "contentShown", "onInitOpen", "prepareToPlayOpen", "processBlockOpen", "onNoteOnOpen", "onNoteOffOpen",
        "onControllerOpen", "onControlOpen", "externalPopupShown" },
      { "const var k = Content.addKnob(\"Knob1\", 0, 0);", "", "buffer[0] = 0.5;" } },
    { List::Envelopes, "ScriptEnvelopeModulator", "Script Envelope Modulator",
      "Creates a scriptable polyphonic modulation signal.",
      { { "onInit", "" }, { "onControl", "number value" } },
      1, 4,
      { "contentShown", "onInitOpen", "onControlOpen", "externalPopupShown" },
      { "const var k = Content.addKnob(\"Knob1\", 0, 0);", "Console.print(value);" } },
    { List::SoundGenerators, "ScriptSynth", "Nodeloom Syntesiser", "A polyphonic scriptable synthesiser.",
      { { "onInit", "" }, { "onControl", "number value" } },
      1, 9,
      { "contentShown", "onInitOpen", "onControlOpen" },
      { "const var k = Content.addKnob(\"Knob1\", 0, 0);", "Console.print(value);" } },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Kind's namespace.
// Failure messages then show the type in place of the struct's raw bytes.
void PrintTo (const Kind& k, std::ostream* os) { *os << k.type; }

// The rig already brings the test base class, so only the parameter interface is added;
// TestWithParam would bring a second one.
struct ScriptModuleKinds : public test::ScriptModuleRig,
                           public ::testing::WithParamInterface<Kind>
{
    /** A new module of the kind, made by its registry entry as a factory makes it. */
    std::unique_ptr<Processor> make (const juce::String& id = "Module")
    {
        const auto& k = GetParam();
        // Both an unknown type and an entry without a create function give nullptr, which the
        // tests assert against. The module made here joins no chain: the caller owns it, and it
        // goes when the test ends.
        auto* entry = ModuleTypeRegistry::find (k.list, k.type);

        if (entry == nullptr || entry->create == nullptr)
            return nullptr;

        return std::unique_ptr<Processor> (entry->create ({ &controller, id, 8, Modulation::GainMode, nullptr }));
    }

    /** The control index of attribute 0 of the kind. */
    int controlAttribute() const { return GetParam().list == List::SoundGenerators ? 4 : 0; }
};

TEST_P (ScriptModuleKinds, IdentityCallbacksAndEditorStates)
{
    const auto& k = GetParam();
    auto p = make();
    ASSERT_NE (p, nullptr) << "a real module, not a stand-in";

    EXPECT_EQ (p->getType().toString(), k.type);
    EXPECT_EQ (p->getName(), k.name);
    EXPECT_EQ (p->getDescription(), k.description);
    EXPECT_FALSE (p->getSpecialSymbol().isEmpty());

    // The scripting interfaces are separate bases of the module, reached from Processor only by a
    // run-time cast; null means the kind lacks that interface.
    auto* jp = dynamic_cast<JavascriptProcessor*> (p.get());
    auto* content = dynamic_cast<ProcessorWithScriptingContent*> (p.get());
    ASSERT_NE (jp, nullptr);
    ASSERT_NE (content, nullptr);

    // Has to stop the test on a mismatch, because the loop below uses the same index in
    // k.callbacks.
    ASSERT_EQ (jp->getNumSnippets(), (int) k.callbacks.size());

    for (int i = 0; i < jp->getNumSnippets(); ++i)
    {
        auto* s = jp->getSnippet (i);
        ASSERT_NE (s, nullptr) << i;
        EXPECT_EQ (s->getCallbackName().toString(), k.callbacks[(size_t) i].first) << i;
        EXPECT_EQ (s->getParameterNames().joinIntoString (" "), k.callbacks[(size_t) i].second) << i;
        EXPECT_EQ (s->getNumArgs(), s->getParameterNames().size()) << i;
        // The const overload has to return the very same snippet object, not merely an equal one.
        EXPECT_EQ (static_cast<const JavascriptProcessor*> (jp)->getSnippet (i), s);
    }

    // One past the end and -1 are both answered with nullptr, so an index out of range is a
    // defined case for callers.
    EXPECT_EQ (jp->getSnippet (jp->getNumSnippets()), nullptr);
    EXPECT_EQ (jp->getSnippet (-1), nullptr);
    EXPECT_EQ (content->getControlCallbackIndex(), k.onControl);
    EXPECT_EQ (jp->getSnippet (k.onControl)->getCallbackName().toString(), "onControl");
    // The offset is 4 for all four kinds, also for the synthesiser, although nine identifiers
    // precede its own.
    EXPECT_EQ (content->getCallbackEditorStateOffset(), 4);

    juce::StringArray expected;

    for (auto* s : k.editorStates)
        expected.add (s);

    EXPECT_EQ (EditorStateReader::appended (*p, k.editorStatesBefore), expected);
}

TEST_P (ScriptModuleKinds, RendersWithoutErrorBeforeAnyCompilation)
{
    const auto& k = GetParam();
    // A sound generator belongs in the main synth chain, a modulator in the sine's gain chain. The
    // casts give both branches of the conditional one common type.
    Chain* chain = k.list == List::SoundGenerators ? static_cast<Chain*> (controller.getMainSynthChain())
                                                   : static_cast<Chain*> (sine->getGainChain());
    auto* p = add<Processor> (*chain, k.type, "Fresh");
    ASSERT_NE (p, nullptr);
    // The rig was asked only for a Processor, which another module would satisfy too; the type
    // shows that the requested kind was made.
    ASSERT_EQ (p->getType().toString(), k.type);

    std::vector<float> out;
    // Event times are positions on the rig's running sample count, not offsets into this call, so
    // the current position is the base for both events.
    const auto start = rendered;
    render (40, { { start, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                  { start + 8000, juce::MidiMessage::noteOff (1, 69) } }, &out);

    // A single NaN or infinity fails the test; the actual level is left open, since it differs
    // between the kinds.
    for (auto x : out)
        ASSERT_TRUE (std::isfinite (x));

    EXPECT_TRUE (dynamic_cast<JavascriptProcessor*> (p)->getLastErrorMessage().isEmpty());
}

TEST_P (ScriptModuleKinds, AttributesAreTheScriptControls)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    auto& content = *dynamic_cast<ProcessorWithScriptingContent*> (p.get());
    // The synthesiser's attributes 0 to 3 are its base's, so its first control is attribute 4; for
    // the three modulator kinds it is attribute 0.
    const int a = controlAttribute();

    // No control yet: the attribute reads the missing control's value.
    EXPECT_EQ (p->getAttribute (a), content.getControlValue (0));
    // Attribute names come from the script's controls, so before the first compilation there is
    // only the null identifier; after it the same index reads Knob1.
    EXPECT_EQ (p->getIdentifierForParameterIndex (a), juce::Identifier());

    auto& jp = *dynamic_cast<JavascriptProcessor*> (p.get());
    ASSERT_TRUE (compile (jp, GetParam().script).r.wasOk()) << jp.getLastErrorMessage();
    EXPECT_EQ (p->getIdentifierForParameterIndex (a).toString(), "Knob1");

    // Written through the attribute and read back both ways, which shows that attribute and
    // control share one value.
    p->setAttribute (a, 0.25f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (content.getControlValue (0), 0.25f);
    EXPECT_FLOAT_EQ (p->getAttribute (a), 0.25f);
}

TEST_P (ScriptModuleKinds, StoredStateKeepsScriptAndControlValuesInOrder)
{
    auto p = make ("Stored");
    ASSERT_NE (p, nullptr);
    auto& jp = *dynamic_cast<JavascriptProcessor*> (p.get());
    ASSERT_TRUE (compile (jp, GetParam().script).r.wasOk()) << jp.getLastErrorMessage();
    // Set after the compilation, because the knob exists only once onInit has run.
    p->setAttribute (controlAttribute(), 0.75f, juce::dontSendNotification);

    const auto v = p->exportAsValueTree();
    // indexOf gives -1 for a child that is missing. The three comparisons below therefore check
    // presence as well as order: without Content, values would be -1 and could not exceed base.
    const int base = v.indexOf (v.getChildWithName ("ChildProcessors"));
    const int values = v.indexOf (v.getChildWithName ("Content"));
    const int interfaceData = v.indexOf (v.getChildWithName ("UIData"));
    EXPECT_GE (base, 0);
    EXPECT_GT (values, base) << "the base, then the control values";
    EXPECT_GT (interfaceData, values) << "then the script";
    EXPECT_TRUE (v.getProperty ("Script").toString().contains ("Knob1"));
    EXPECT_EQ (v.getProperty ("Type").toString(), GetParam().type);

    auto restored = make ("Restored");

    // The envelope's own switches are stored beside the controls, not as attributes.
    if (auto* env = dynamic_cast<EnvelopeModulator*> (p.get()))
    {
        EXPECT_TRUE ((bool) v.getProperty ("Retrigger"));
        EXPECT_FALSE ((bool) v.getProperty ("Monophonic"));
        // No parameters of its own, so attribute 0 of the envelope is free for the first script
        // control.
        EXPECT_EQ (env->getNumParameters(), 0);
    }

    // The target is a fresh module under another id that has not been compiled: script, switches
    // and control values all have to come from the tree.
    restored->restoreFromValueTree (v);

    if (auto* env = dynamic_cast<EnvelopeModulator*> (restored.get()))
    {
        EXPECT_TRUE (env->shouldRetrigger());
        EXPECT_FALSE (env->isInMonophonicMode());
    }

    auto& rjp = *dynamic_cast<JavascriptProcessor*> (restored.get());

    juce::String a, b;
    // Compares the merged text of all callbacks, so a body that was lost or restored into the
    // wrong callback shows up.
    jp.mergeCallbacksToScript (a);
    rjp.mergeCallbacksToScript (b);
    EXPECT_EQ (b, a);

    // Compiling the restored script makes the knob anew. The stored 0.75 has to be in place
    // afterwards, not the value a new knob starts with.
    ASSERT_TRUE (rjp.compileInternal().r.wasOk()) << rjp.getLastErrorMessage();
    EXPECT_FLOAT_EQ (restored->getAttribute (controlAttribute()), 0.75f);
    EXPECT_FLOAT_EQ (dynamic_cast<ProcessorWithScriptingContent&> (*restored).getControlValue (0), 0.75f);
}

// Test names may hold only letters, digits and underscores, so the type serves as suffix and not
// the display name, which contains spaces.
INSTANTIATE_TEST_SUITE_P (FourKinds, ScriptModuleKinds, ::testing::ValuesIn (kinds),
                          [] (const auto& info) { return std::string (info.param.type); });

//==============================================================================
struct ScriptSynthesiser : public test::ScriptModuleRig
{
    // Goes through the root chain's own factory, as opposed to make() above, and puts the
    // synthesiser into the running tree. The result is null if the factory made something else.
    JavascriptSynthesiser* addSynth()
    {
        auto* root = controller.getMainSynthChain();
        auto* factory = root->getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Script Synth");
        // Without an envelope in its gain chain nothing would end a voice after its note-off; the
        // tests below count on voices reaching 0.
        p->getAsSoundGenerator()->ensureDefaultEnvelope();
        root->getHandler()->add (p, nullptr);
        // Prepares the whole tree again, because the new module joined after the rig had been set
        // up.
        controller.prepareToPlay (sampleRate, blockSize);
        return dynamic_cast<JavascriptSynthesiser*> (p);
    }
};

TEST_F (ScriptSynthesiser, ChainsAndAttributeRouting)
{
    auto* synth = addSynth();
    ASSERT_NE (synth, nullptr);

    // Six children: the MIDI chain, gain, pitch, effects and the two extra chains. All of them are
    // internal, so both counts agree.
    EXPECT_EQ (synth->getNumChildProcessors(), 6);
    EXPECT_EQ (synth->getNumInternalChains(), 6);

    struct Child { int index; const char* id; };

    for (auto c : { Child { 0, "Midi Processor" }, Child { 1, "GainModulation" }, Child { 2, "PitchModulation" },
                    Child { 3, "FX" }, Child { 4, "Extra1" }, Child { 5, "Extra2" } })
    {
        auto* child = synth->getChildProcessor (c.index);
        ASSERT_NE (child, nullptr) << c.index;
        EXPECT_EQ (child->getId(), c.id) << c.index;
    }

    EXPECT_EQ (synth->getChildProcessor (6), nullptr);
    // The MIDI and effect chains are children but not modulation chains, so the numbering differs
    // by two: children 4 and 5 are modulation chains 2 and 3.
    EXPECT_EQ (synth->getChildProcessor (4), synth->getModulationChains().getChain (2));
    EXPECT_EQ (synth->getChildProcessor (5), synth->getModulationChains().getChain (3));
    EXPECT_EQ (synth->getExtraChain (JavascriptSynthesiser::extra1Slot)->getColour(), juce::Colour (0xff888888));
    EXPECT_EQ (synth->getChildProcessor (5)->findParentProcessor (false), synth);

    synth->setAttribute (ModulatorSynth::VoiceLimit, 24.0f, juce::dontSendNotification);
    // Read by plain number to pin VoiceLimit to index 2, since stored states and hosts may rely on
    // attribute numbers.
    EXPECT_EQ (synth->getAttribute (2), 24.0f);
    EXPECT_EQ (synth->getIdentifierForParameterIndex (2).toString(), "VoiceLimit");

    ASSERT_TRUE (compile (*synth, { "Content.addKnob(\"Knob1\", 0, 0); Content.addKnob(\"Knob2\", 0, 50);" }).r.wasOk());
    // Attributes from 4 on go to the control at index minus 4: attribute 5 is control 1. Two
    // different values would reveal a swap or a write to the same control.
    synth->setAttribute (4, 0.3f, juce::dontSendNotification);
    synth->setAttribute (5, 0.6f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (synth->getControlValue (0), 0.3f);
    EXPECT_FLOAT_EQ (synth->getControlValue (1), 0.6f);
    EXPECT_EQ (synth->getIdentifierForParameterIndex (4).toString(), "Knob1");
    EXPECT_EQ (synth->getIdentifierForParameterIndex (5).toString(), "Knob2");
    EXPECT_EQ (synth->getAttribute (ModulatorSynth::VoiceLimit), 24.0f) << "the base's attributes stay the base's";
}

TEST_F (ScriptSynthesiser, WithoutNetworkItIsSilentAndItsVoicesComeAndGo)
{
    auto* synth = addSynth();
    ASSERT_TRUE (compile (*synth, { "Content.addKnob(\"Knob1\", 0, 0);" }).r.wasOk());
    // The sine is silenced so that whatever is heard could only come from the synthesiser.
    sine->setBypassed (true);
    controller.prepareToPlay (sampleRate, blockSize);

    std::vector<float> out;
    const auto start = rendered;
    render (8, { { start, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                 { start + 600, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) } }, &out);
    EXPECT_EQ (synth->getNumActiveVoices(), 2);

    // The first call left both notes held. Their releases have to finish within these eight blocks
    // for the voice count to reach 0.
    render (8, { { rendered + 10, juce::MidiMessage::noteOff (1, 60) }, { rendered + 20, juce::MidiMessage::noteOff (1, 64) } }, &out);
    EXPECT_EQ (synth->getNumActiveVoices(), 0) << "the default envelope ended them";
    // Compared with exactly 0.0: one sample other than zero would already be a failure, not just
    // an audible level.
    EXPECT_EQ (test::rms (out, 0, out.size()), 0.0);
    EXPECT_TRUE (synth->getLastErrorMessage().isEmpty());
}

TEST_F (ScriptSynthesiser, ModValueForNodeReadsTheExtraChainsAtControlRate)
{
    auto* synth = addSynth();
    auto* tv = add<JavascriptTimeVariantModulator> (*synth->getExtraChain (JavascriptSynthesiser::extra1Slot),
                                                    "ScriptTimeVariantModulator", "Ramp");
    ASSERT_NE (tv, nullptr);
    // The braces leave prepareToPlay empty. The ramp gives each control-rate value its own number,
    // so the value read later tells which index was used: 0.02 for index 2, but 0.2 if sample 20
    // were used unscaled.
    ASSERT_TRUE (compile (*tv, { "reg i = 0;", {}, "for (i = 0; i < buffer.length; i++) buffer[i] = 0.01 * i;" }).r.wasOk());

    // Past the intensity's fade-in, the last block unsplit.
    render (12, { { rendered, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });

    // The block's values as the voice computed them: index 20 / 8 = 2.
    EXPECT_FLOAT_EQ (synth->getModValueForNode (JavascriptSynthesiser::extra1Slot, 20), 0.02f);
    EXPECT_FLOAT_EQ (synth->getModValueForNode (JavascriptSynthesiser::extra2Slot, 20), 1.0f) << "an empty chain: its constant";
    // Slot 7 has no chain; the answer is the neutral 1.0 as for an empty chain, so a gain
    // multiplied by it stays unchanged.
    EXPECT_FLOAT_EQ (synth->getModValueForNode (7, 20), 1.0f);
}

TEST_F (ScriptSynthesiser, AVoiceThatEndsResetsTheEnvelopesOfTheExtraChains)
{
    auto* synth = addSynth();
    // This envelope sits in an extra chain and does not decide when the voice ends. That makes it
    // the case where a missing reset would leave a stale record behind.
    auto* env = add<JavascriptEnvelopeModulator> (*synth->getExtraChain (JavascriptSynthesiser::extra2Slot),
                                                  "ScriptEnvelopeModulator", "Extra envelope");
    ASSERT_NE (env, nullptr);
    sine->setBypassed (true);

    const auto start = rendered;
    render (4, { { start, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    // Confirms that the note really started the envelope; otherwise the final check for 0 would
    // hold without any reset.
    EXPECT_EQ (env->getActiveVoices().size(), 1);

    render (8, { { rendered + 8, juce::MidiMessage::noteOff (1, 60) } });
    EXPECT_EQ (synth->getNumActiveVoices(), 0) << "the gain chain's envelope ended the voice";
    // The list empties because the voice's end resets the envelope, not because its own release
    // ran out.
    EXPECT_EQ (env->getActiveVoices().size(), 0);
}

} // namespace
} // namespace orva

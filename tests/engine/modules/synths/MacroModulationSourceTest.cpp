/*
 * Checks that modulators placed in the source's eight macro chains move the main synth chain's
 * macro controls, while the source itself stays silent. Each test renders the source block by
 * block and reads the macros from the controller's main chain, so a value travels from a stream
 * through a macro chain to a control outside the source. The last case follows how voices are
 * held, released and killed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/processors/FactoryType.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/MacroModulationSource.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/TestModulators.h"

namespace orva {
namespace {

constexpr int macroBlock = 256;

class MacroModulationSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        source = std::make_unique<MacroModulationSource> (&mc, "Macros", 8);
        source->prepareToPlay (44100.0, macroBlock);
        out.setSize (2, macroBlock);
    }

    void render (std::initializer_list<OrvaEvent> events = {})
    {
        OrvaEventBuffer buffer;

        for (const auto& e : events)
            buffer.addEvent (e);

        out.clear();
        source->renderNextBlockWithModulators (out, buffer);
    }

    /** Past the modulators' intensity ramp. */
    void settle()
    {
        // 20 blocks of 256 samples are 5120 samples, about 116 ms at 44.1 kHz.
        for (int i = 0; i < 20; ++i)
            render();
    }

    // Reads the control on the main synth chain, whose scale runs to 127, not the 0 to 1 value
    // held by the source.
    float macro (int i) { return mc.getMainSynthChain()->getMacroControlData (i)->getCurrentValue(); }

    // The chain index counts from 0 and matches the macro's index, though the chain's name counts
    // from 1.
    test::TestStream* addStream (int chain, float value)
    {
        auto* s = new test::TestStream (&mc, "stream", Modulation::GainMode);
        s->value = value;
        source->getMacroChain (chain)->getHandler()->add (s, nullptr);
        return s;
    }

    test::SynthController mc;
    std::unique_ptr<MacroModulationSource> source;
    juce::AudioSampleBuffer out;
};

TEST_F (MacroModulationSourceTest, EightMacroChains)
{
    EXPECT_EQ (source->getType().toString(), "MacroModulationSource");
    // Four chains come first and the eight macro chains follow, so macro chain 7 is child 11,
    // named "Macro 8", and index 12 is already past the end.
    ASSERT_EQ (source->getNumChildProcessors(), 12);
    EXPECT_EQ (source->getChildProcessor (12), nullptr);

    for (int i = 0; i < 8; ++i)
    {
        auto* chain = source->getChildProcessor (4 + i);
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->getId(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (chain, source->getMacroChain (i));
        EXPECT_EQ (chain->getColour().getARGB(), 0xFF8AE6A5u) << juce::String::toHexString ((int) chain->getColour().getARGB());
    }

    for (int c : { 1, 2, 3 })
        EXPECT_TRUE (source->isChainDisabled (c));

    ModulatorSynthChainFactoryType factory (4, mc.getMainSynthChain());
    std::unique_ptr<Processor> p (factory.createProcessor (factory.getProcessorTypeIndex ("MacroModulationSource"), "m"));
    EXPECT_NE (dynamic_cast<MacroModulationSource*> (p.get()), nullptr);
}

TEST_F (MacroModulationSourceTest, ChainValuesMoveTheirMacrosOnChange)
{
    addStream (0, 0.5f);
    auto* bypassed = addStream (2, 0.25f);
    bypassed->setBypassed (true);
    // A start value the stream could not produce: 0.25 would give 31.75, so a macro still at 100
    // shows that nothing was sent.
    mc.getMainSynthChain()->setMacroControl (2, 100.0f, juce::dontSendNotification);

    settle();

    // 0.5 sets the macro to 63.5.
    EXPECT_FLOAT_EQ (macro (0), 63.5f);
    EXPECT_FLOAT_EQ (source->getLastValue (0), 0.5f);

    // A bypassed chain leaves its macro untouched.
    EXPECT_FLOAT_EQ (macro (2), 100.0f);

    // A constant value was sent once: a macro moved elsewhere stays moved.
    mc.getMainSynthChain()->setMacroControl (0, 10.0f, juce::dontSendNotification);
    // If the unchanged 0.5 were sent again in this block, the macro would jump from 10 back to
    // 63.5.
    render();
    EXPECT_FLOAT_EQ (macro (0), 10.0f);
}

TEST_F (MacroModulationSourceTest, SilentAndReleasesItsVoices)
{
    OrvaEvent on (OrvaEvent::Type::NoteOn, 60, 100, 1);
    on.setEventId (1);
    render ({ on });
    render();

    EXPECT_EQ (out.getMagnitude (0, macroBlock), 0.0f);
    // The two counts differ on purpose: the source reports no sounding voices, while its list of
    // active voices still holds the one for the pressed key.
    EXPECT_EQ (source->getNumActiveVoices(), 0);
    EXPECT_EQ (source->getActiveVoices().size(), 1); // held while the key is down

    // Carries the same event id as the note-on, so both events describe one note.
    OrvaEvent off (OrvaEvent::Type::NoteOff, 60, 0, 1);
    off.setEventId (1);
    render ({ off });
    render();
    EXPECT_EQ (source->getActiveVoices().size(), 0);

    // Many notes never exhaust the voices.
    for (int n = 0; n < 20; ++n)
    {
        // 20 notes pass through a source built with 8 voices, so voices must be freed along the
        // way; keys 40 to 59 use ids 10 to 29, apart from id 1 above.
        OrvaEvent a (OrvaEvent::Type::NoteOn, (uint8_t) (40 + n), 100, 1);
        a.setEventId ((uint16_t) (10 + n));
        OrvaEvent b (OrvaEvent::Type::NoteOff, (uint8_t) (40 + n), 0, 1);
        b.setEventId ((uint16_t) (10 + n));
        // Sample 64 lies inside the 256-sample block, so each note starts and ends within a single
        // render call.
        b.setTimeStamp (64);
        render ({ a, b });
    }

    render();
    EXPECT_EQ (source->getActiveVoices().size(), 0);

    // Killing resets at once.
    render ({ on });
    // No note-off follows this note, so the empty list below is due to the kill and not to a
    // normal release.
    source->killAllVoices();
    render();
    EXPECT_EQ (source->getActiveVoices().size(), 0);
}

} // namespace
} // namespace orva

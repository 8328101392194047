// The scripted effects in a real engine: a master effect after a sine
// generator whose script processes the routed channels, and a polyphonic
// effect that without a node network leaves the voices alone.

#include "tests/engine/scripting/ScriptEffectsRig.h"

#include <cstring>
#include <set>
#include <thread>

#include "engine/core/processors/FactoryType.h"
#include "engine/core/services/DebugLogger.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"

namespace orva
{
namespace
{

using test::masterEffectScript;
using test::polyphonicEffectScript;
using Rig = test::ScriptEffectsRig;

// The dry and the processed renders share this length, so their vectors compare element by
// element: 8 blocks of 2 channels with 512 samples give 8192 floats.
constexpr int numBlocks = 8;

std::vector<float> dryRender (int numChannels)
{
    // The effect sits in the chain with the same routing as in the rig under test, but no script
    // is compiled into it, so the render shows the generator's own signal. Each call builds a new
    // engine, which starts from the same state as a new rig.
    Rig dry (Rig::Kind::master, numChannels);
    return dry.render (numBlocks);
}

/** Connects each of the effect's first four channels to itself when it is in the set, else disconnects it. */
void routeOnly (Rig& rig, const std::set<int>& connected)
{
    // Disconnecting comes first, so the routing can pass through other sets on the way: from { 0,
    // 1, 3 } to { 2 } it is empty in between. Channels from 4 upwards are left as they are.
    for (int ch = 0; ch < 4; ++ch)
        if (connected.count (ch) == 0)
            rig.fx->getMatrix().removeConnection (ch, ch);

    // A channel that is already connected is added again here. Callers compare the number of
    // connected channels with the size of the set, which would show a connection counted twice.
    for (int ch : connected)
        rig.fx->getMatrix().addConnection (ch, ch);
}

// Takes a copy, so the caller's dry render stays usable. Halving a float of normal size changes
// just its exponent and loses no bits, which is why the tests can compare for equality instead of
// within a tolerance.
std::vector<float> halved (std::vector<float> v)
{
    for (auto& x : v)
        x *= 0.5f;

    return v;
}

//==============================================================================
TEST (ScriptMasterEffect, HalvingEveryChannelGivesExactlyHalfTheDryRender)
{
    struct Case
    {
        int numChannels;
        const char* processBlock;
    };

    // Two routed channels take the stereo pair's path and four take the whole buffer's, so the
    // same expectation covers both.
    const Case cases[] = {
        { 2, "n = channels.length; channels[0] *= 0.5; channels[1] *= 0.5;" },
        { 4, "n = channels.length; channels[0] *= 0.5; channels[1] *= 0.5; channels[2] *= 0.5; channels[3] *= 0.5;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numChannels);
        const auto dry = dryRender (c.numChannels);
        // Silence would pass the comparison below without proving anything, since half of zero is
        // zero.
        ASSERT_GT (Rig::peak (dry), 0.1f) << "the sine sounds";

        Rig rig (Rig::Kind::master, c.numChannels);
        ASSERT_EQ (rig.fx->getNumConnectedChannels(), c.numChannels);
        ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("reg n = 0;", c.processBlock)).r.wasOk());

        const auto wet = rig.render (numBlocks);
        EXPECT_EQ (wet, halved (dry));
        // The script stores the array's length in each block, so this is the number of channels
        // that the last block saw.
        EXPECT_EQ ((int) rig.evaluate (*rig.fx, "n"), c.numChannels);
        EXPECT_EQ (rig.fx->getLastErrorMessage(), "");
    }
}

TEST (ScriptMasterEffect, ChannelsReferToTheConnectedSourceChannelsInAscendingOrder)
{
    Rig rig (Rig::Kind::master, 4);
    rig.render (1, false);
    // The factor depends on the position in the array, not on the channel number: a connected
    // channel ends at (channel + 1) * (index + 2). With { 0, 1, 3 } channel 3 has index 2 and
    // becomes 4 * 4 = 16, while the unconnected channel 2 stays at 3.
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("reg n = 0;",
        "n = channels.length;\nfor (var i = 0; i < channels.length; i++)\n    channels[i] *= i + 2;")).r.wasOk());

    struct Case
    {
        std::set<int> connected;
        std::vector<float> expected; ///< channel c holds c + 1 before
    };

    // Two connected channels go through the base's stereo pair, the others through the whole buffer.
    const Case cases[] = {
        { { 0, 1 }, { 2, 6, 3, 4 } },
        { { 0, 1, 2, 3 }, { 2, 6, 12, 20 } },
        { { 0, 1, 3 }, { 2, 6, 3, 16 } },
        { { 2 }, { 1, 2, 6, 4 } },
        { { 1, 2 }, { 1, 4, 9, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.connected));

        routeOnly (rig, c.connected);
        ASSERT_EQ (rig.fx->getNumConnectedChannels(), (int) c.connected.size());

        // Read before a block is rendered with the new routing, so the length shows that the
        // routing change itself rebuilt the array. The pointer is used again after the block,
        // which relies on the block keeping this array.
        const auto* channels = rig.fx->getChannelsValue().getArray();
        ASSERT_NE (channels, nullptr);
        ASSERT_EQ (channels->size(), (int) c.connected.size()) << "the array is rebuilt on every routing change";

        juce::AudioSampleBuffer buffer (4, 64);

        for (int ch = 0; ch < 4; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), (float) (ch + 1), 64);

        // Calling the effect directly leaves the generator out, so the input is exactly what was
        // filled in above. It still runs on the rig's audio thread, as in a real block.
        rig.audio.call ([&] { rig.fx->renderWholeBuffer (buffer); });

        EXPECT_EQ ((int) rig.evaluate (*rig.fx, "n"), (int) c.connected.size());

        // The values are constant within a channel, so the first and the last sample are enough to
        // show that the script reached both ends of the block.
        for (int ch = 0; ch < 4; ++ch)
        {
            EXPECT_EQ (buffer.getSample (ch, 0), c.expected[(size_t) ch]) << "channel " << ch;
            EXPECT_EQ (buffer.getSample (ch, 63), c.expected[(size_t) ch]) << "channel " << ch;
        }

        // Outside a block the elements are still buffer objects but have no samples. A script that
        // stores one in a variable therefore can't read or write the host's memory later.
        auto* first = dynamic_cast<juce::VariantBuffer*> ((*channels)[0].getObject());
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getSize(), 0) << "a buffer the script keeps no longer reaches the block";
    }

    // One check after the loop covers the cases together, because an error stays until the next
    // compilation and the loop compiles nothing.
    EXPECT_EQ (rig.fx->getLastErrorMessage(), "");
}

/** Channel c holds c + 1 plus a ramp, so each sample shows what reached it. */
juce::AudioSampleBuffer rampedChannels (int numChannels, int numSamples)
{
    // The steps of 0.125 are exact in a float: channel 0 runs from 1 to 8.875 over 64 samples.
    // Neighbouring samples differ, so a shifted or partly processed block can't look right by
    // accident.
    juce::AudioSampleBuffer buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (float) (ch + 1) + (float) i * 0.125f);

    return buffer;
}

// Compares bytes instead of values, so 0.0 and -0.0 count as different and a NaN equals an
// identical NaN. The sizes are taken from the first buffer, so the second must have at least as
// many channels and samples.
bool sameSamples (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// Runs each body twice, once as written and once with an extra assignment that forces the running
// callback, and expects identical samples. The bodies marked false take the callback both times;
// for them the point is that the engine doesn't report them as buffer statements.
TEST (ScriptMasterEffect, BufferStatementsChangeTheSamplesAsTheRunningCallbackDoes)
{
    struct Case
    {
        int numChannels;
        const char* processBlock;
        bool onlyBufferStatements;
    };

    // The form of the operand decides, not just its value: the literal -1.0 is expected to qualify
    // and -2 is not. In the same way ++channels[0] qualifies, while channels[0]++ does not.
    const Case cases[] = {
        { 2, "channels[0] *= 0.5; channels[1] *= 0.5;", true },
        { 2, "channels[0] *= -1.0; channels[1] -= 0.25; channels[0] += 3;", true },
        { 2, "channels[1] *= 3; ++channels[0]; --channels[1];", true },
        { 2, "channels[0] *= 1e-40; channels[1] += 1e39;", true }, // sanitised: a denormal and beyond a float's range
        { 2, "channels[1] *= 0.5; channels[1] *= 0.5;", true },
        { 4, "channels[3] *= 0.5; channels[0] -= 1; channels[2] *= 2;", true }, // the whole-buffer path
        { 2, "channels[0] *= k; channels[1] *= 0.5;", false },                   // an operand that is read
        { 2, "channels[0]++; channels[1] *= 0.5;", false },                      // the old value is read
        { 2, "channels[0] *= 0.5; channels[1] /= 2;", false },
        { 2, "channels[0] *= 0.5; k = 0.5;", false },
        { 2, "channels[0] *= -2;", false },                                      // 0 - 2, an operation
        { 2, "channels[0.0] *= 0.5;", false },
        { 2, "channels[0] *= \"2\";", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.processBlock);

        // The same statements, then one that only the running callback can do.
        auto run = [&] (const juce::String& processBlock, bool expectBufferStatements)
        {
            // A new rig per run, so neither the script's variables nor the channel array of the
            // first run can influence the second.
            Rig rig (Rig::Kind::master, c.numChannels);
            rig.render (1, false);
            EXPECT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("reg k = 0.5; reg n = 0;", processBlock)).r.wasOk());

            int numStatements = 0;
            // A null result means that the body has to run as a callback. The count is required by
            // the call but not checked here.
            const auto* statements = rig.fx->getScriptEngine()->getBufferStatements (JavascriptMasterEffect::processBlockCallback, numStatements);
            EXPECT_EQ (statements != nullptr, expectBufferStatements);

            auto buffer = rampedChannels (c.numChannels, 64);

            // The same buffer goes through twice, so the changes add up: a sample of 1 that is
            // halved per block ends at 0.25. The second block also shows that the array's buffers,
            // emptied after the first, reach the samples again.
            for (int block = 0; block < 2; ++block)
                rig.audio.call ([&] { rig.fx->renderWholeBuffer (buffer); });

            EXPECT_EQ (rig.fx->getLastErrorMessage(), "");
            auto* first = dynamic_cast<juce::VariantBuffer*> ((*rig.fx->getChannelsValue().getArray())[0].getObject());
            EXPECT_TRUE (first != nullptr && first->getSize() == 0) << "no buffer keeps the block";
            return buffer;
        };

        const auto applied = run (c.processBlock, c.onlyBufferStatements);
        // The appended assignment to n touches no sample, so it changes how the body is executed
        // and not what the samples should become.
        const auto ran = run (juce::String (c.processBlock) + " n = 1;", false);
        EXPECT_TRUE (sameSamples (applied, ran)) << "bit for bit";
        // Without this, two runs that both left the buffer alone would pass as equal.
        EXPECT_FALSE (sameSamples (applied, rampedChannels (c.numChannels, 64))) << "the samples changed";
    }
}

// A body can consist of buffer statements while the array no longer holds the channels it names.
// The samples must then be what the script's real elements imply, not what the indices suggest.
TEST (ScriptMasterEffect, BufferStatementsOnElementsThatHoldNoChannelRunTheCallback)
{
    struct Case
    {
        const char* earlierProcessBlock; ///< runs one block before
        const char* processBlock;
        float left, right;               ///< both channels hold 1 before
    };

    // In the second case both elements refer to the right channel's buffer, so halving element 0
    // takes the right channel from 1 to 0.5 and leaves the left at 1. In the first case element 0
    // goes from 5 to 2.5 without touching a sample.
    const Case cases[] = {
        // an earlier script put a number where the left buffer was: the number changes, the samples not
        { "channels[0] = 5;", "channels[0] *= 0.5; channels[1] *= 0.5;", 1.0f, 0.5f },
        { "channels[0] = channels[1];", "channels[0] *= 0.5;", 1.0f, 0.5f },
        { "", "channels[1] *= 0.5; channels[2] *= 0.5;", 1.0f, 0.5f }, // past the end: the running callback adds an element
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.processBlock);
        Rig rig (Rig::Kind::master, 2);
        rig.render (1, false);

        juce::AudioSampleBuffer buffer (2, 16);
        auto fill = [&buffer]
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 16);
        };

        if (*c.earlierProcessBlock != 0)
        {
            // The earlier script has to run a block, not just compile, because its assignment to
            // the array happens in processBlock. The array keeps that element through the second
            // compilation below.
            ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", c.earlierProcessBlock)).r.wasOk());
            fill();
            rig.audio.call ([&] { rig.fx->renderWholeBuffer (buffer); });
        }

        ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", c.processBlock)).r.wasOk());
        // Filled again before the block under test, so the expected values count from 1 whatever
        // the earlier script did.
        fill();
        rig.audio.call ([&] { rig.fx->renderWholeBuffer (buffer); });

        EXPECT_EQ (buffer.getSample (0, 15), c.left);
        EXPECT_EQ (buffer.getSample (1, 15), c.right);
        EXPECT_EQ (rig.fx->getLastErrorMessage(), "");
    }
}

TEST (ScriptMasterEffect, TheRoutedPairIsProcessedAsTheEffectBaseDoes)
{
    // A generator of four channels; the effect's connections per case, then
    // one block of a buffer whose channel c holds c + 1 (or nothing).
    Rig rig (Rig::Kind::master, 4);
    rig.render (1, false);
    // The script names positions, not channels: its 0 is the lower connected channel and its 1 the
    // next. With { 0, 3 } channel 0 becomes 0.5 and channel 3 becomes 4.25. It is compiled once,
    // so the cases change the path through the routing alone.
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", "channels[0] *= 0.5; channels[1] += 0.25;")).r.wasOk());

    struct Case
    {
        const char* name;
        std::set<int> connected;
        int numBufferChannels;
        bool cleared;                ///< the buffer is cleared before the block
        std::vector<float> expected; ///< each channel's samples after the block
        bool peaks;                  ///< the block's peaks are published (the pair's path)
    };

    // The order matters, since all cases share one effect: "pair again" comes right after the
    // whole-buffer case and shows that the pair's path works after a switch back. Where peaks is
    // false they are not checked, which doesn't claim that none were published.
    const Case cases[] = {
        { "first pair", { 0, 1 }, 4, false, { 0.5f, 2.25f, 3, 4 }, true },
        { "last pair", { 2, 3 }, 4, false, { 1, 2, 1.5f, 4.25f }, true },
        { "apart", { 0, 3 }, 4, false, { 0.5f, 2, 3, 4.25f }, true },
        { "beyond the buffer", { 1, 2 }, 2, false, { 1, 2 }, false }, // nothing happens
        // the effect writes to the pair: a cleared buffer holds samples after it
        { "cleared", { 0, 1 }, 2, true, { 0, 0.25f }, true },
        { "whole buffer", { 0, 1, 2 }, 4, false, { 0.5f, 2.25f, 3, 4 }, false },
        { "pair again", { 1, 2 }, 4, false, { 1, 1, 3.25f, 4 }, true },
    };

    // Set before the first block, because the checks below read the peaks that are meant for an
    // open editor.
    rig.fx->getMatrix().setEditorShown (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        routeOnly (rig, c.connected);
        ASSERT_EQ (rig.fx->getNumConnectedChannels(), (int) c.connected.size());

        juce::AudioSampleBuffer buffer (c.numBufferChannels, 64);

        if (c.cleared)
            buffer.clear();
        else
            for (int ch = 0; ch < c.numBufferChannels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), (float) (ch + 1), 64);

        rig.audio.call ([&] { rig.fx->renderWholeBuffer (buffer); });

        for (int ch = 0; ch < c.numBufferChannels; ++ch)
        {
            EXPECT_EQ (buffer.getSample (ch, 0), c.expected[(size_t) ch]) << "channel " << ch;
            EXPECT_EQ (buffer.getSample (ch, 63), c.expected[(size_t) ch]) << "channel " << ch;

            if (c.peaks)
            {
                // Each channel holds one constant value, so its peak equals its sample. The source
                // peak is expected after the script too: in "first pair" channel 0 enters with 1
                // and both peaks read 0.5. Channels outside the pair are included, with their
                // unchanged values.
                EXPECT_EQ (rig.fx->getMatrix().getSourcePeak (ch), c.expected[(size_t) ch]) << "the peaks an editor shows";
                EXPECT_EQ (rig.fx->getMatrix().getDestinationPeak (ch), c.expected[(size_t) ch]);
            }
        }
    }

    EXPECT_EQ (rig.fx->getLastErrorMessage(), "");
}

TEST (ScriptMasterEffect, BypassingTheRoutedPairRampsOutAndIn)
{
    Rig rig;
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", "channels[0] *= 0.5; channels[1] *= 0.5;")).r.wasOk());

    // The ramp's length in blocks. The two assertions keep the comparisons meaningful: the block
    // after the bypass must lie inside the ramp, and at least two blocks must remain after it
    // within the 16 that are rendered.
    const int steps = rig.fx->getSoftBypassRampSteps();
    ASSERT_GT (steps, 1);
    ASSERT_LT (steps + 2, numBlocks * 2);

    // note and first block processed, then the bypass ramps out over the steps
    auto out = rig.render (1);
    rig.fx->setBypassed (true);
    EXPECT_EQ (rig.fx->getSoftBypassState(), MasterEffectProcessor::Ramping);

    // No second note, since it would change the generator's signal. Appended to the first block,
    // this gives the same 16 blocks as one long render, so block indices agree with the reference.
    const auto rest = rig.render (numBlocks * 2 - 1, false);
    out.insert (out.end(), rest.begin(), rest.end());

    // An effect without a script as the dry reference. It is kept and advanced by the same number
    // of blocks as the rig, so that it can go on in step when the bypass is lifted below.
    Rig reference;
    const auto dryLong = reference.render (numBlocks * 2);
    const auto wet = halved (dryLong);

    EXPECT_EQ (Rig::blocks (out, 0, 1), Rig::blocks (wet, 0, 1));
    EXPECT_NE (Rig::blocks (out, 1, 2), Rig::blocks (wet, 1, 2)) << "the ramp starts at once";
    EXPECT_NE (Rig::blocks (out, 1, 2), Rig::blocks (dryLong, 1, 2));
    // Block 0 came before the bypass and the ramp takes blocks 1 to steps, so the dry signal
    // starts at steps + 1. With a ramp of 4 blocks that would be block 5.
    EXPECT_EQ (Rig::blocks (out, steps + 1, numBlocks * 2), Rig::blocks (dryLong, steps + 1, numBlocks * 2)) << "dry once it ends";
    EXPECT_EQ (rig.fx->getSoftBypassState(), MasterEffectProcessor::Bypassed);

    rig.fx->setBypassed (false);
    EXPECT_EQ (rig.fx->getSoftBypassState(), MasterEffectProcessor::Ramping);
    const auto back = rig.render (steps + 2, false);
    const auto dryBack = reference.render (steps + 2, false);
    EXPECT_NE (Rig::blocks (back, 0, 1), Rig::blocks (halved (dryBack), 0, 1)) << "it ramps in";
    // This render starts with the ramp itself, so full processing begins at block steps, one index
    // earlier than in the comparison for the way out.
    EXPECT_EQ (Rig::blocks (back, steps, steps + 2), Rig::blocks (halved (dryBack), steps, steps + 2)) << "then processes again";
    EXPECT_EQ (rig.fx->getSoftBypassState(), MasterEffectProcessor::Active);
}

TEST (ScriptMasterEffect, BypassingTheWholeBufferPathTakesEffectAtOnce)
{
    const auto dry = dryRender (4);

    Rig rig (Rig::Kind::master, 4);
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", "for (var i = 0; i < channels.length; i++)\n    channels[i] *= 0.5;")).r.wasOk());

    // Set before the first block, so a ramp would show in the very first samples of the render.
    rig.fx->setBypassed (true);
    const auto bypassed = rig.render (numBlocks);
    EXPECT_EQ (Rig::blocks (bypassed, 0, numBlocks), dry) << "no ramp on this path: dry from the first block";
    EXPECT_EQ (rig.fx->getSoftBypassState(), MasterEffectProcessor::Bypassed);

    Rig reference (Rig::Kind::master, 4);
    // Plays the same note for the same 8 blocks, so that the next two blocks of both engines
    // continue from the same point. The result itself is not needed.
    reference.render (numBlocks);

    rig.fx->setBypassed (false);
    EXPECT_EQ (rig.render (2, false), halved (reference.render (2, false)));
    EXPECT_EQ (rig.fx->getSoftBypassState(), MasterEffectProcessor::Active);
}

TEST (ScriptMasterEffect, AThrowingProcessBlockPassesTheDrySignalUntilAGoodCompile)
{
    const auto dry = dryRender (2);

    Rig rig;
    // The channels are halved before the sort throws, so the failing block still comes out
    // processed. This order is what separates the first block from the later ones in the checks
    // below.
    const auto failing = masterEffectScript ("reg prepared = 0;",
                                             "channels[0] *= 0.5;\nchannels[1] *= 0.5;\nvar a = [[1], 2];\na.sort();",
                                             "prepared = prepared + 1;");
    ASSERT_TRUE (Rig::compile (*rig.fx, failing).r.wasOk());
    ASSERT_EQ ((int) rig.evaluate (*rig.fx, "prepared"), 1) << "the compilation prepares the effect";

    const auto out = rig.render (numBlocks);
    // Read back after the render instead of assumed to be 1, so the later check measures just the
    // explicit call to prepareToPlay.
    const int preparedBefore = (int) rig.evaluate (*rig.fx, "prepared");
    EXPECT_EQ (Rig::blocks (out, 0, 1), Rig::blocks (halved (dry), 0, 1)) << "the first block ran up to the error";
    EXPECT_EQ (Rig::blocks (out, 1, numBlocks), Rig::blocks (dry, 1, numBlocks)) << "then the dry signal, bit for bit";

    const auto error = rig.fx->getLastErrorMessage();
    EXPECT_TRUE (error.contains ("Line 6, column 7: Can't compare arrays or objects")) << error.toStdString();

    // Preparation runs no per-block callback while the error stands.
    rig.fx->prepareToPlay (Rig::sampleRate, Rig::blockSize);
    EXPECT_EQ ((int) rig.evaluate (*rig.fx, "prepared"), preparedBefore);
    EXPECT_EQ (rig.fx->getLastErrorMessage(), error) << "the error is kept";

    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", "channels[0] *= 0.5;\nchannels[1] *= 0.5;")).r.wasOk());
    EXPECT_EQ (rig.fx->getLastErrorMessage(), "");

    // The failed script did not hold up the generator, so the reference has to be advanced by the
    // same 8 blocks before the two are compared.
    Rig reference;
    reference.render (numBlocks);
    const auto again = rig.render (numBlocks, false);
    EXPECT_EQ (again, halved (reference.render (numBlocks, false))) << "a good compilation processes again";
}

TEST (ScriptMasterEffect, AnEndlessProcessBlockCostsOneBlockThenTheDrySignal)
{
    const auto dry = dryRender (2);

    Rig rig;
    // The counter goes up before the loop, so it counts how often the callback was entered
    // although it never finishes. The body touches no channel, which is why even the block that
    // timed out must equal the dry render.
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("reg entered = 0;", "entered = entered + 1;\nwhile (true) {}")).r.wasOk());

    const auto out = rig.render (numBlocks);
    EXPECT_EQ ((int) rig.evaluate (*rig.fx, "entered"), 1) << "one stall, not one per block";
    EXPECT_TRUE (rig.fx->getLastErrorMessage().contains ("Execution timed out")) << rig.fx->getLastErrorMessage();
    EXPECT_EQ (out, dry);

    // Compiling sets the counter back to 0, so the 2 below comes from the two blocks rendered
    // next.
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("reg entered = 0;", "entered = entered + 1;")).r.wasOk());
    rig.render (2, false);
    EXPECT_EQ ((int) rig.evaluate (*rig.fx, "entered"), 2) << "a good compilation runs the callback again";
}

TEST (ScriptMasterEffect, ACompilationBeforeThePreparationPassesMinusOne)
{
    // The rig can't be used here because its constructor prepares the engine. Nothing renders in
    // this test, so the expressions are evaluated without taking the script lock.
    test::SynthController controller;
    JavascriptMasterEffect fx (&controller, "FX");

    ASSERT_TRUE (Rig::compile (fx, masterEffectScript ("reg rate = 0; reg size = 0;", "", "rate = sampleRate; size = blockSize;")).r.wasOk());
    EXPECT_EQ ((double) fx.getScriptEngine()->evaluate ("rate"), -1.0);
    EXPECT_EQ ((int) fx.getScriptEngine()->evaluate ("size"), -1);

    // The callback runs again with the real values, without another compilation.
    fx.prepareToPlay (48000.0, 256);
    EXPECT_EQ ((double) fx.getScriptEngine()->evaluate ("rate"), 48000.0);
    EXPECT_EQ ((int) fx.getScriptEngine()->evaluate ("size"), 256);
}

TEST (ScriptMasterEffect, PreparationOffTheAudioThreadWaitsForTheScriptLockWithinItsBound)
{
    Rig rig;
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("reg prepared = 0;", "", "prepared = prepared + 1;")).r.wasOk());
    ASSERT_EQ ((int) rig.evaluate (*rig.fx, "prepared"), 1);
    auto& lock = rig.fx->getRunLock();

    // A holder that lets go once the preparation waits for it: the preparation then runs.
    {
        std::atomic<bool> held { false };
        // The holder and the check below both compare against this value, so waits from before
        // this point don't matter.
        const int waitsBefore = lock.getNumBoundedWaits();

        // Releases the lock as soon as the counter shows that someone waits for it. The limit on
        // the loop makes the thread end even if no one ever does, so the join below can't hang and
        // the count check fails instead.
        std::thread holder ([&]
        {
            const ScriptRunLock::Scoped hold (&lock);
            held = true;

            for (int i = 0; i < 10000000 && lock.getNumBoundedWaits() == waitsBefore; ++i)
                std::this_thread::yield();
        });

        // The preparation must not start before the lock is taken, or it would get the lock
        // without waiting.
        while (! held)
            std::this_thread::yield();

        rig.fx->prepareToPlay (Rig::sampleRate, Rig::blockSize);
        holder.join();

        EXPECT_EQ (lock.getNumBoundedWaits(), waitsBefore + 1) << "the preparation found the lock held";
        EXPECT_EQ ((int) rig.evaluate (*rig.fx, "prepared"), 2) << "and ran once it was free";
    }

    // A holder that keeps it beyond the bound: the preparation is skipped, and the log names the holder.
    {
        test::LogLines log;
        std::atomic<bool> held { false }, prepared { false };

        std::thread holder ([&]
        {
            const ScriptRunLock::Scoped hold (&lock);
            held = true;

            // The lock is released after prepareToPlay has returned, so that call can return just
            // by giving up at its own bound. A wait without a bound would hang the test here.
            while (! prepared)
                std::this_thread::yield();
        });

        while (! held)
            std::this_thread::yield();

        rig.fx->prepareToPlay (Rig::sampleRate, Rig::blockSize);
        prepared = true;
        holder.join();

        // Still 2: the skipped callback isn't made up for once the lock is free.
        EXPECT_EQ ((int) rig.evaluate (*rig.fx, "prepared"), 2);
        // The holder is a plain std::thread that the engine can't name. Its id differs between
        // runs, so the expected text stops before it.
        EXPECT_TRUE (log.joined().contains ("FX: prepareToPlay skipped: the script lock was held for more than 500 ms, by: unknown thread (id "))
            << log.joined();
    }
}

TEST (ScriptMasterEffect, WhileLoggingTheWholeBufferPathChecksEachChannelBeforeTheScript)
{
    // Declared before the rig, so the folder outlives the engine that logs into it.
    test::ScopedAppDataFolder appData { "scriptfx" };
    Rig rig (Rig::Kind::master, 4);
    rig.render (1, false);
    ASSERT_TRUE (Rig::compile (*rig.fx, masterEffectScript ("", "for (var i = 0; i < channels.length; i++)\n    channels[i] *= 0.5;")).r.wasOk());

    auto& logger = rig.controller.getDebugLogger();
    logger.startLogging();

    juce::AudioSampleBuffer buffer (4, 64);
    buffer.clear();
    // One loud sample in a silent buffer. The script halves it to 20, so finding 40.000 in the log
    // proves that the check came before the script.
    buffer.setSample (3, 10, 40.0f);
    rig.audio.call ([&] { rig.fx->renderWholeBuffer (buffer); });

    // The records have to be written out before the file is read, or the text could lack the
    // block's entry.
    logger.writePendingRecords();
    const auto log = logger.getCurrentLogFile().loadFileAsString();
    logger.stopLogging();

    EXPECT_TRUE (log.contains ("### ClickRight")) << log;
    EXPECT_TRUE (log.contains ("FX::ScriptFXRendering")) << log;
    EXPECT_TRUE (log.contains ("40.000")) << "the samples the script was given";
    EXPECT_EQ (buffer.getSample (3, 10), 20.0f);
}

//==============================================================================
TEST (ScriptEffects, KindsAndCallbacks)
{
    test::SynthController controller;
    auto* sine = new SineSynth (&controller, "Sine", 8);
    controller.getMainSynthChain()->getHandler()->add (sine, nullptr);
    auto* factory = sine->getEffectChain()->getFactoryType();

    struct Callback
    {
        const char* name;
        std::vector<const char*> parameters;
    };

    struct Case
    {
        const char* type;
        const char* name;
        const char* description;
        std::vector<Callback> callbacks;
        int onControl;
        std::vector<const char*> editorStates;
    };

    const Case cases[] = {
        { "ScriptFX", "Script FX", "A scriptable audio effect.",
          { { "onInit", {} }, { "prepareToPlay", { "sampleRate", "blockSize" } }, { "processBlock", { "channels" } },
            { "onControl", { "number", "value" } } },
          3,
          { "contentShown", "onInitOpen", "prepareToPlayOpen", "processBlockOpen", "onControlOpen", "externalPopupShown" } },
        { "PolyScriptFX", "Polyphonic Script FX", "A polyphonic scriptable audio effect.",
          { { "onInit", {} }, { "onControl", { "number", "value" } } },
          1,
          { "contentShown", "onInitOpen", "onControlOpen", "externalPopupShown" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        // The type's name is turned into an index first, since the factory creates by index. The
        // effect isn't added to a chain, so the test owns it.
        std::unique_ptr<Processor> p (factory->createProcessor (factory->getProcessorTypeIndex (c.type), "FX"));
        ASSERT_NE (p, nullptr);

        auto* jp = dynamic_cast<JavascriptProcessor*> (p.get());
        auto* content = dynamic_cast<ProcessorWithScriptingContent*> (p.get());
        auto* effect = dynamic_cast<EffectProcessor*> (p.get());
        ASSERT_TRUE (jp != nullptr && content != nullptr && effect != nullptr) << "the real kind, no stand-in";

        EXPECT_EQ (p->getType().toString(), c.type);
        EXPECT_EQ (p->getName(), c.name);
        EXPECT_EQ (p->getDescription(), c.description);
        EXPECT_FALSE (effect->hasTail());
        EXPECT_FALSE (p->getSpecialSymbol().isEmpty());

        ASSERT_EQ (jp->getNumSnippets(), (int) c.callbacks.size());
        // The index one past the last callback gives null, so asking beyond the end is allowed.
        EXPECT_EQ (jp->getSnippet ((int) c.callbacks.size()), nullptr);

        for (size_t i = 0; i < c.callbacks.size(); ++i)
        {
            const auto* s = jp->getSnippet ((int) i);
            ASSERT_NE (s, nullptr);
            EXPECT_EQ (s->getCallbackName().toString(), c.callbacks[i].name);
            EXPECT_EQ (s->getNumArgs(), (int) c.callbacks[i].parameters.size());

            for (size_t k = 0; k < c.callbacks[i].parameters.size(); ++k)
                EXPECT_EQ (s->getParameterNames()[(int) k], c.callbacks[i].parameters[k]);
        }

        // This is the position of onControl in the list above: 3 for the master effect, and 1 for
        // the polyphonic one, which has no prepareToPlay or processBlock.
        EXPECT_EQ (content->getControlCallbackIndex(), c.onControl);
        EXPECT_EQ (content->getCallbackEditorStateOffset(), 4);

        // The states follow the four every processor has, in this order, and nothing after them.
        const int first = Processor::numEditorStates;

        for (size_t i = 0; i < c.editorStates.size(); ++i)
        {
            // Written by name and read by index, which ties each name to its place: contentShown
            // has the first index after the common states, onInitOpen the next.
            p->setEditorState (juce::Identifier (c.editorStates[i]), true);
            EXPECT_TRUE (p->getEditorState (first + (int) i)) << c.editorStates[i];
        }

        const int end = first + (int) c.editorStates.size();
        // Setting a state beyond the last one has no effect, so it still reads as false.
        p->setEditorState (end, true);
        EXPECT_FALSE (p->getEditorState (end));

        // Before any compilation there are no script objects.
        auto* master = dynamic_cast<JavascriptMasterEffect*> (p.get());
        auto* polyphonic = dynamic_cast<JavascriptPolyphonicEffect*> (p.get());
        // One of the two casts is null for each kind, so the pointer is taken from the one that
        // succeeded.
        EXPECT_EQ (master != nullptr ? (void*) master->getEngineObject() : (void*) polyphonic->getEngineObject(), nullptr);
    }
}

TEST (ScriptEffects, ExportAndRestoreKeepTheScriptAndTheControlValues)
{
    struct Case
    {
        const char* name;
        bool master;
        juce::String script;
    };

    const Case cases[] = {
        { "master", true, masterEffectScript ("const var depth = Content.addKnob(\"Depth\", 0, 0);",
                                              "channels[0] *= depth.getValue();") },
        { "polyphonic", false, polyphonicEffectScript ("const var depth = Content.addKnob(\"Depth\", 0, 0);") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (c.master ? Rig::Kind::master : Rig::Kind::polyphonic);
        // Both references are to the same effect, seen through its two bases, so the rest of the
        // test is written once for both kinds.
        JavascriptProcessor& jp = c.master ? (JavascriptProcessor&) *rig.fx : (JavascriptProcessor&) *rig.poly;
        Processor& p = c.master ? (Processor&) *rig.fx : (Processor&) *rig.poly;

        ASSERT_TRUE (Rig::compile (jp, c.script).r.wasOk());
        // Attribute 0 is the knob that onInit creates, so it exists after the compilation. The
        // value differs from the one the script starts with, so a restore that merely compiled the
        // script would be noticed.
        p.setAttribute (0, 0.25f, juce::dontSendNotification);
        ASSERT_EQ (p.getAttribute (0), 0.25f);
        EXPECT_EQ (p.getIdentifierForParameterIndex (0).toString(), "Depth");

        const auto state = p.exportAsValueTree();

        // A new effect of the kind in the same chain, restored from the state.
        Processor* restored = c.master ? (Processor*) new JavascriptMasterEffect (&rig.controller, "Copy")
                                       : (Processor*) new JavascriptPolyphonicEffect (&rig.controller, "Copy", 8);
        rig.sine->getEffectChain()->getHandler()->add (restored, nullptr);
        // No block has been rendered in this engine, so the script compiles here on the calling
        // thread and its result can be checked straight away.
        restored->restoreFromValueTree (state);

        auto* restoredScript = dynamic_cast<JavascriptProcessor*> (restored);
        ASSERT_NE (restoredScript, nullptr);
        EXPECT_TRUE (restoredScript->wasLastCompileOK()) << restoredScript->getLastErrorMessage();

        for (int i = 0; i < jp.getNumSnippets(); ++i)
            EXPECT_EQ (restoredScript->getSnippet (i)->getSnippetAsString(), jp.getSnippet (i)->getSnippetAsString()) << i;

        EXPECT_EQ (restored->getAttribute (0), 0.25f);
    }
}

TEST (ScriptPolyphonicEffect, WithoutANetworkTheVoicesPassUnchangedAndNoneIsRecorded)
{
    // No effect at all in the chain, so the comparison shows that adding the polyphonic effect
    // changes nothing, not even its mere presence.
    Rig plain (Rig::Kind::none);
    const auto dry = plain.render (numBlocks);
    ASSERT_GT (Rig::peak (dry), 0.1f);

    Rig rig (Rig::Kind::polyphonic);
    ASSERT_TRUE (Rig::compile (*rig.poly, polyphonicEffectScript ("const var k = Content.addKnob(\"K\", 0, 0);")).r.wasOk());
    EXPECT_EQ (rig.render (numBlocks), dry);
    EXPECT_EQ (rig.poly->getActiveVoices().size(), 0);
    EXPECT_EQ (rig.poly->getLastErrorMessage(), "");
    // The object exists after a compilation even though there is no network; before the first one
    // it is null.
    EXPECT_NE (rig.poly->getEngineObject(), nullptr);
}

} // namespace
} // namespace orva

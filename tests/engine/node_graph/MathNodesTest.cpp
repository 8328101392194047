// The math nodes: every operation in block and frame form on one signal,
// their "Value" parameter, the factory's sorted list and its voice forms.

#include "tests/engine/node_graph/NetworkRig.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/node_graph/MathNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/scripting/ScriptModuleRig.h"

namespace orva::test
{
namespace
{

using nodeloom::NodeBase;

constexpr int numSamples = 37, numChannels = 3;

/** The input sample of a channel: a walk over negative, zero and large values. */
float inputSample (int c, int i)
{
    static const float values[] = { -3.0f, -1.0f, -0.25f, 0.0f, 0.5f, 1.0f, 3.0f };
    return values[(size_t) ((i + 2 * c) % 7)] * (1.0f + 0.125f * (float) c);
}

bool withinOneUlp (float a, float b)
{
    if (std::isnan (a) || std::isnan (b))
        return std::isnan (a) && std::isnan (b);

    return a == b || std::nextafter (a, b) == b;
}

struct MathNodes : public NetworkRig
{
    NodeBase* build (const juce::String& path, const juce::var& value)
    {
        auto tree = node (path, "op");

        if (! value.isVoid())
        {
            juce::ValueTree p (ids::Parameter);
            p.setProperty (ids::ID, "Value", nullptr);
            p.setProperty (ids::Value, value, nullptr);
            tree.getOrCreateChildWithName (ids::Parameters, nullptr).appendChild (p, nullptr);
        }

        auto* n = restore (node ("container.chain", "root", { tree }));

        if (n == nullptr)
            return nullptr;

        n->prepareToPlay (sampleRate, 64);
        return n->findNodeById ("op");
    }
};

TEST_F (MathNodes, EveryOperationGivesItsResultInBlockAndFrameForm)
{
    struct Case
    {
        const char* path;
        juce::var value;                       // void: the default
        std::function<float (float)> expected;
    };

    const Case cases[] = {
        { "math.mul", 0.5, [] (float x) { return x * 0.5f; } },
        { "math.add", 0.25, [] (float x) { return x + 0.25f; } },
        { "math.sub", 0.25, [] (float x) { return x - 0.25f; } },
        { "math.div", 0.0, [] (float) { return 0.0f; } },
        { "math.div", 0.5, [] (float x) { return x * 2.0f; } },
        { "math.tanh", 0.0, [] (float) { return 0.0f; } },
        { "math.tanh", 1.0, [] (float x) { return std::tanh (x); } },
        { "math.clip", 1.0, [] (float x) { return juce::jlimit (-1.0f, 1.0f, x); } },
        { "math.clip", 0.0, [] (float) { return 0.0f; } },
        { "math.sin", 0.3, [] (float x) { return std::sin (x); } },
        { "math.pi", 0.3, [] (float x) { return x * 3.1415927f; } },
        { "math.sig2mod", 0.3, [] (float x) { return x * 0.5f + 0.5f; } },
        { "math.abs", 0.3, [] (float x) { return std::abs (x); } },
        { "math.clear", 0.3, [] (float) { return 0.0f; } },
        { "math.square", 0.3, [] (float x) { return x * x; } },
        { "math.sqrt", 0.3, [] (float x) { return std::sqrt (x); } },
        { "math.pow", 0.0, [] (float) { return 1.0f; } },
        { "math.pow", 0.5, [] (float x) { return std::pow (x, 0.5f); } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.path) + " " + k.value.toString());
        auto* op = build (k.path, k.value);
        ASSERT_NE (op, nullptr);

        TestBlock b (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.buffer.setSample (c, i, inputSample (c, i));

        op->process (b.block);

        for (int i = 0; i < numSamples; ++i)
        {
            float frame[numChannels];

            for (int c = 0; c < numChannels; ++c)
                frame[c] = inputSample (c, i);

            op->processFrame (frame, numChannels);

            for (int c = 0; c < numChannels; ++c)
            {
                const float want = k.expected (inputSample (c, i));
                EXPECT_TRUE (withinOneUlp (b.buffer.getSample (c, i), want)) << "block " << c << "/" << i << ": " << b.buffer.getSample (c, i) << " != " << want;
                EXPECT_TRUE (withinOneUlp (frame[c], b.buffer.getSample (c, i))) << "frame " << c << "/" << i;
            }
        }
    }
}

TEST_F (MathNodes, TheKnownAnswersAtTheEdgesOfEachOperation)
{
    struct Case
    {
        const char* path;
        double value;
        float in, out;
    };

    const Case cases[] = {
        { "math.clip", 1.0, 3.0f, 1.0f },     { "math.clip", 1.0, -3.0f, -1.0f },
        { "math.pow", 0.0, 0.0f, 1.0f },      { "math.div", 0.5, 0.75f, 1.5f },
        { "math.sig2mod", 0.0, -1.0f, 0.0f }, { "math.sig2mod", 0.0, 0.0f, 0.5f }, { "math.sig2mod", 0.0, 1.0f, 1.0f },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.path) + " of " + juce::String (k.in));
        auto* op = build (k.path, k.value);
        ASSERT_NE (op, nullptr);

        // Every sample of a block longer than a vector, and a frame.
        TestBlock b (1, 37, k.in);
        op->process (b.block);

        for (int i = 0; i < 37; ++i)
            ASSERT_EQ (b.buffer.getSample (0, i), k.out) << i;

        float frame[] = { k.in };
        op->processFrame (frame, 1);
        EXPECT_EQ (frame[0], k.out);
    }
}

TEST_F (MathNodes, ClipIsBitForBitTheFrameworksVectorClipAtEveryLengthAndOffset)
{
    // NaNs, both zeros, infinities, the bounds and values either side, in a
    // pattern whose lengths and offsets put each in a vector and in the rest.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float specials[] = { nan, -0.0f, 0.0f, inf, -inf, 0.5f, -0.5f, 0.75f, -0.75f, 0.25f, -nan, 1.0e-40f, -2.0f };
    constexpr int maxLength = 23;

    for (const float v : { 0.0f, 0.5f, 1.0f })
        for (int offset = 0; offset < 4; ++offset)
            for (int length = 0; length <= maxLength; ++length)
            {
                SCOPED_TRACE ("value " + juce::String (v) + ", offset " + juce::String (offset) + ", length " + juce::String (length));
                float ours[maxLength + 4], theirs[maxLength + 4];

                for (int i = 0; i < maxLength + 4; ++i)
                    ours[i] = theirs[i] = specials[(size_t) ((i * 5 + length) % (int) std::size (specials))];

                nodeloom::math::Operations::clip::block (ours + offset, length, v);
                juce::FloatVectorOperations::clip (theirs + offset, theirs + offset, -v, v, length);
                ASSERT_EQ (std::memcmp (ours, theirs, sizeof (ours)), 0);
            }
}

TEST_F (MathNodes, AFreshNodeStoresItsDefaultValueAndSinAndPiKeepTwo)
{
    const std::pair<const char*, double> defaults[] = { { "math.sin", 2.0 }, { "math.pi", 2.0 }, { "math.mul", 1.0 },
                                                        { "math.add", 0.0 }, { "math.sqrt", 1.0 }, { "math.sig2mod", 0.0 } };

    for (const auto& [path, value] : defaults)
    {
        SCOPED_TRACE (path);
        auto* op = build (path, {});
        ASSERT_NE (op, nullptr);

        const auto parameters = op->getValueTree().getChildWithName (ids::Parameters);
        ASSERT_EQ (parameters.getNumChildren(), 1);
        EXPECT_EQ (parameters.getChild (0)[ids::ID].toString(), "Value");
        EXPECT_EQ ((double) parameters.getChild (0)[ids::Value], value);
        EXPECT_EQ ((double) op->getValueTree()[ids::BypassRampTimeMs], 20.0);
    }
}

TEST_F (MathNodes, TheFactoryListsItsPathsSortedAndMakesSixVoiceForms)
{
    auto* network = restore (node ("container.chain", "root"));
    ASSERT_NE (network, nullptr);
    nodeloom::math::Factory f (network);

    EXPECT_EQ (f.getFactoryPaths().joinIntoString (","),
               "math.abs,math.add,math.clear,math.clip,math.div,math.mul,math.pi,math.pow,"
               "math.sig2mod,math.sin,math.sqrt,math.square,math.sub,math.tanh");

    const auto make = [&] (const char* path, bool poly) { return std::unique_ptr<NodeBase> (f.createNode (node (path, "x"), poly, network)); };

    for (const char* id : { "add", "clip", "div", "mul", "sub", "tanh" })
    {
        SCOPED_TRACE (id);
        const auto path = juce::String ("math.") + id;
        EXPECT_TRUE (make (path.toRawUTF8(), true)->isPolyphonic());
        EXPECT_FALSE (make (path.toRawUTF8(), false)->isPolyphonic());
    }

    for (const char* path : { "math.pow", "math.sin", "math.clear" })
        EXPECT_FALSE (make (path, true)->isPolyphonic()) << path;

    for (const char* path : { "math.Mul", "math.neg", "core.mul" })
        EXPECT_EQ (make (path, true), nullptr) << path;
}

//==============================================================================
struct PolyMath : public ScriptModuleRig
{
    PolyMath()
    {
        synth = add<JavascriptSynthesiser> (*controller.getMainSynthChain(), "ScriptSynth", "Synth");
        synth->restoreNetworks (stateWithNetworks ({ networkTree ("dsp", node ("container.chain", "root", { node ("math.mul", "mul") })) }));
        network = synth->getActiveNetwork();
        network->prepareToPlay (sampleRate, blockSize);
        value = network->findNodeById ("mul")->getParameter ("Value");
    }

    float levelOfVoice (int voice)
    {
        TestBlock b (1, 4);
        network->processVoice (voice, b.block);
        return b.buffer.getSample (0, 3);
    }

    JavascriptSynthesiser* synth = nullptr;
    nodeloom::DspNetwork* network = nullptr;
    NodeBase::Parameter* value = nullptr;
};

TEST_F (PolyMath, AValueSetInAVoiceChangesThatVoiceAndOneFromTheMessageThreadEveryVoice)
{
    ASSERT_TRUE (network->findNodeById ("mul")->isPolyphonic());

    value->setValue (0.5);
    EXPECT_EQ (levelOfVoice (0), 0.5f);
    EXPECT_EQ (levelOfVoice (3), 0.5f);

    {
        const nodeloom::VoiceIndex::Scope inVoice (network->getVoiceIndex(), 3);
        value->setValue (0.25);
    }

    EXPECT_EQ (levelOfVoice (3), 0.25f);
    EXPECT_EQ (levelOfVoice (0), 0.5f);
    EXPECT_EQ (levelOfVoice (4), 0.5f);
}

} // namespace
} // namespace orva::test

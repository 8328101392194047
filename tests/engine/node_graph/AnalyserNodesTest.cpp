// The analyser nodes: the signal passes untouched (bypassed, ramping or
// not), the ring buffer a display sized holds the latest samples of channels
// 0 and 1 in block and frame form, wraps, clears on reset, and blocks or
// frames wider than prepared read nothing past the channels; a reader
// against a rendering thread.

#include "tests/engine/node_graph/NetworkRig.h"
#include "tests/engine/node_graph/RenderingThread.h"

#include <memory>
#include <vector>

#include "engine/node_graph/AnalyserNodes.h"
#include "engine/node_graph/NodeFactory.h"
#include "engine/node_graph/OrvaDspNodeBase.h"

namespace orva::test
{
namespace
{

using nodeloom::analyse::Helpers;
using FftNode = nodeloom::OrvaDspNodeBase<nodeloom::analyse::analyse_base<Helpers::FFT>>;
using ScopeNode = nodeloom::OrvaDspNodeBase<nodeloom::analyse::analyse_base<Helpers::Oscilloscope>>;

/** Channel c, sample i of a signal counted from its start. */
float sampleAt (int c, long i)
{
    return (float) (i % 100000) * 0.001f * (c == 0 ? 1.0f : -1.0f) + (float) c;
}

struct AnalyserNodes : public NetworkRig
{
    /** A chain of two channels around the analyser of the path, prepared. */
    nodeloom::WrapperNode* build (const char* path, int block = blockSize)
    {
        network = restore (node ("container.chain", "root", { node (path, "a") }));

        if (network == nullptr)
            return nullptr;

        network->setNumChannels (2);
        network->prepareToPlay (sampleRate, block);
        auto* a = find<nodeloom::WrapperNode> (network, "a");
        provider = dynamic_cast<Helpers::AnalyserDataProvider*> (a);

        if (provider == nullptr)
        {
            if (auto* f = dynamic_cast<FftNode*> (a))
                provider = &f->getObject();
            else if (auto* s = dynamic_cast<ScopeNode*> (a))
                provider = &s->getObject();
        }

        return a;
    }

    /** What a display does when it opens: the kind's size, at once. */
    void openDisplay (int size)
    {
        provider->getRingBuffer().setRequestedSize (size);
        provider->getRingBuffer().handleAsyncUpdate();
    }

    /** Renders n samples of the counted signal in blocks; false when one came out changed. */
    bool render (int n, int block)
    {
        bool unchanged = true;

        while (n > 0)
        {
            const int len = juce::jmin (n, block);
            TestBlock b (2, len);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < len; ++i)
                    b.buffer.setSample (c, i, sampleAt (c, written + i));

            network->process (b.block);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < len; ++i)
                    unchanged = unchanged && b.buffer.getSample (c, i) == sampleAt (c, written + i);

            written += len;
            n -= len;
        }

        return unchanged;
    }

    std::vector<float> ring (int c)
    {
        orva::AnalyserRingBuffer::ScopedReader r (provider->getRingBuffer());
        EXPECT_TRUE (r.isValid());
        const auto& b = r.getBuffer();
        return { b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples() };
    }

    int writePosition()
    {
        orva::AnalyserRingBuffer::ScopedReader r (provider->getRingBuffer());
        return r.getWritePosition();
    }

    /** The ring in time order, oldest first, against the last samples written. */
    void expectRingHoldsTheLatest (int size)
    {
        const int pos = writePosition();

        for (int c = 0; c < 2; ++c)
        {
            const auto r = ring (c);
            ASSERT_EQ ((int) r.size(), size);
            int wrong = 0;

            for (int k = 0; k < size; ++k)
                wrong += r[(size_t) ((pos + k) % size)] != sampleAt (c, written - size + k) ? 1 : 0;

            EXPECT_EQ (wrong, 0) << "channel " << c;
        }
    }

    nodeloom::DspNetwork* network = nullptr;
    Helpers::AnalyserDataProvider* provider = nullptr;
    long written = 0;
};

TEST_F (AnalyserNodes, TheFactoryMakesBothKindsWithTheirSizesAndNoParameters)
{
    for (const char* path : { "analyse.fft", "analyse.oscilloscope" })
    {
        SCOPED_TRACE (path);
        auto* a = build (path);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (provider, nullptr);
        EXPECT_EQ (a->getNumParameters(), 0);
        EXPECT_EQ (a->getExtraWidth(), 512);
        EXPECT_EQ (a->getExtraHeight(), 128);
        EXPECT_FALSE (a->isPolyphonic());
        EXPECT_FALSE (a->isModulationSource());
        EXPECT_EQ (provider->getSampleRate(), sampleRate);

        // A headless engine has no displays: none is made, the ring stays empty.
        EXPECT_EQ (std::unique_ptr<nodeloom::ExtraDisplay> (a->createExtraComponent()), nullptr);
        EXPECT_TRUE (render (3000, blockSize));
        EXPECT_EQ (provider->getRingBuffer().getCurrentSize(), -1);
    }

    auto* network = restore (node ("container.chain", "root"));
    nodeloom::analyse::Factory f (network);
    EXPECT_EQ (f.getId().toString(), "analyse");
    EXPECT_EQ (f.getFactoryPaths(), (juce::StringArray { "analyse.fft", "analyse.oscilloscope" }));

    for (const char* path : { "analyse.fft", "analyse.oscilloscope" })
    {
        std::unique_ptr<nodeloom::NodeBase> poly (f.createNode (node (path, "x"), true, network));
        ASSERT_NE (poly, nullptr) << path;
        EXPECT_FALSE (poly->isPolyphonic()) << path;
    }

    for (const char* path : { "analyse.scope", "analyse", "fx.fft" })
        EXPECT_EQ (std::unique_ptr<nodeloom::NodeBase> (f.createNode (node (path, "x"), false, network)), nullptr) << path;
}

TEST_F (AnalyserNodes, TheRingHoldsTheLatestSamplesOfBothChannelsForEachKind)
{
    struct Case { const char* path; int size; int block; };
    const Case cases[] = { { "analyse.oscilloscope", 2048, 512 }, { "analyse.oscilloscope", 2048, 100 },
                           { "analyse.fft", 16384, 512 }, { "analyse.fft", 16384, 4096 }, { "analyse.fft", 16384, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " in blocks of " + juce::String (c.block));
        ASSERT_NE (build (c.path, c.block), nullptr);
        written = 0;

        openDisplay (c.size);
        EXPECT_TRUE (render (c.size + 777, c.block));
        expectRingHoldsTheLatest (c.size);
        EXPECT_EQ (writePosition(), (c.size + 777) % c.size);
    }
}

TEST_F (AnalyserNodes, ABlockAtTheEndOfTheRingWrapsToItsStart)
{
    ASSERT_NE (build ("analyse.oscilloscope"), nullptr);
    openDisplay (2048);
    render (1800, 600);
    ASSERT_EQ (writePosition(), 1800);

    const long first = written;
    render (512, 512);
    EXPECT_EQ (writePosition(), 264);

    const auto left = ring (0), right = ring (1);

    for (int p : { 1800, 2047, 0, 263 })
    {
        const long i = first + (p >= 1800 ? p - 1800 : 248 + p);
        EXPECT_EQ (left[(size_t) p], sampleAt (0, i)) << p;
        EXPECT_EQ (right[(size_t) p], sampleAt (1, i)) << p;
    }

    // Before the block: untouched.
    EXPECT_EQ (left[264], sampleAt (0, 264));
    EXPECT_EQ (left[1799], sampleAt (0, 1799));
}

TEST_F (AnalyserNodes, TheSignalPassesUnchangedBypassedRampingOrNot)
{
    for (const char* path : { "analyse.fft", "analyse.oscilloscope" })
    {
        SCOPED_TRACE (path);
        auto* a = build (path, 64);
        ASSERT_NE (a, nullptr);
        openDisplay (2048);

        EXPECT_TRUE (render (640, 64));
        const int before = writePosition();
        EXPECT_EQ (before, 640);

        // Ramping out (20 ms = 882 samples) T still writes; settled, nothing.
        a->getValueTree().setProperty (ids::Bypassed, true, nullptr);
        EXPECT_TRUE (render (64, 64));
        EXPECT_EQ (writePosition(), 704);
        EXPECT_TRUE (render (1200, 64));
        const int settled = writePosition();
        EXPECT_TRUE (render (640, 64));
        EXPECT_EQ (writePosition(), settled);

        // Ramping back in, then writing again, the output still equals the input.
        a->getValueTree().setProperty (ids::Bypassed, false, nullptr);
        EXPECT_TRUE (render (2112, 64));
        expectRingHoldsTheLatest (2048);
    }
}

TEST_F (AnalyserNodes, FramesWriteEveryChannelAsBlocksDo)
{
    // A frame container around the analyser: every frame is one sample of both channels.
    network = restore (node ("container.chain", "root", { node ("container.frame2_block", "f", { node ("analyse.oscilloscope", "a") }) }));
    ASSERT_NE (network, nullptr);
    network->setNumChannels (2);
    network->prepareToPlay (sampleRate, 64);
    auto* scope = find<ScopeNode> (network, "a");
    ASSERT_NE (scope, nullptr);
    provider = &scope->getObject();
    openDisplay (2048);

    EXPECT_TRUE (render (2048 + 37, 64));
    expectRingHoldsTheLatest (2048);

    // One-channel frames put their channel into both ring channels.
    float frame[1] = { 0.75f };
    scope->processFrame (frame, 1);
    EXPECT_EQ (frame[0], 0.75f);
    const int p = (writePosition() + 2047) % 2048;
    EXPECT_EQ (ring (0)[(size_t) p], 0.75f);
    EXPECT_EQ (ring (1)[(size_t) p], 0.75f);
}

TEST_F (AnalyserNodes, ResetClearsTheRingButKeepsItsPosition)
{
    auto* a = build ("analyse.fft");
    openDisplay (16384);
    render (1000, 512);

    a->reset();
    EXPECT_EQ (ring (0), std::vector<float> (16384, 0.0f));
    EXPECT_EQ (ring (1), std::vector<float> (16384, 0.0f));
    EXPECT_EQ (writePosition(), 1000);

    render (10, 512);
    EXPECT_EQ (ring (0)[1009], sampleAt (0, 1009));
    EXPECT_EQ (ring (0)[999], 0.0f);
}

TEST_F (AnalyserNodes, BlocksAndFramesWiderOrNarrowerThanPreparedReadOnlyTheirChannels)
{
    for (const char* path : { "analyse.fft", "analyse.oscilloscope" })
    {
        SCOPED_TRACE (path);
        auto* a = build (path, 64);
        openDisplay (2048);

        // Seventeen channels (one beyond the most a network has), whole and one frame at a time.
        juce::AudioBuffer<float> wide (17, 64);
        std::array<float*, 17> pointers {};

        for (int c = 0; c < 17; ++c)
        {
            pointers[(size_t) c] = wide.getWritePointer (c);
            juce::FloatVectorOperations::fill (pointers[(size_t) c], 0.5f, 64);
        }

        nodeloom::SignalBlock wideBlock;
        wideBlock.data = pointers.data();
        wideBlock.numChannels = 17;
        wideBlock.numSamples = 64;
        a->process (wideBlock);

        std::vector<float> frame (17, -0.25f);
        a->processFrame (frame.data(), 17);

        // One channel, and none.
        TestBlock mono (1, 64, 0.125f);
        a->process (mono.block);
        TestBlock none (0, 64);
        a->process (none.block);

        EXPECT_EQ (writePosition(), 129);
        EXPECT_EQ (wide.getMagnitude (0, 64), 0.5f);
        EXPECT_EQ (wide.getMagnitude (16, 0, 64), 0.5f);
        EXPECT_EQ (frame[16], -0.25f);

        const auto left = ring (0), right = ring (1);
        EXPECT_EQ (left[63], 0.5f);
        EXPECT_EQ (right[63], 0.5f);
        EXPECT_EQ (left[64], -0.25f);
        EXPECT_EQ (right[64], -0.25f);
        EXPECT_EQ (left[128], 0.125f);
        EXPECT_EQ (right[128], 0.125f);

        // While the bypass ramp runs the frame is written; a block wider than
        // prepared ends the ramp, and bypassed the node writes nothing.
        a->getValueTree().setProperty (ids::Bypassed, true, nullptr);
        a->processFrame (frame.data(), 17);
        a->process (wideBlock);
        EXPECT_EQ (frame[16], -0.25f);
        EXPECT_EQ (wide.getMagnitude (0, 64), 0.5f);
        EXPECT_EQ (writePosition(), 130);
    }
}

//==============================================================================
struct AnalyserThreads : public AnalyserNodes {};

TEST_F (AnalyserThreads, ADisplayReadsAndResizesWhileARenderWrites)
{
    for (const char* path : { "analyse.fft", "analyse.oscilloscope" })
    {
        SCOPED_TRACE (path);
        ASSERT_NE (build (path, 64), nullptr);
        openDisplay (2048);

        int reads = 0;
        {
            RenderingThread audio (*network, 2, 64);

            for (int i = 0; i < 200; ++i)
            {
                audio.waitForNextBlock();
                {
                    orva::AnalyserRingBuffer::ScopedReader r (provider->getRingBuffer());

                    if (r.isValid())
                    {
                        // The render writes ones: a read sees only ones and the zeros of a fresh ring.
                        const auto& b = r.getBuffer();
                        const float m = b.getNumSamples() > 0 ? b.getMagnitude (0, b.getNumSamples()) : 0.0f;
                        EXPECT_TRUE (m == 0.0f || m == 1.0f) << m;
                        ++reads;
                    }
                }

                if (i % 20 == 0)
                    openDisplay (i % 40 == 0 ? 16384 : 2048);
            }

            EXPECT_EQ (audio.stop(), 0);
        }

        EXPECT_GT (reads, 0);
        pump (50);   // a resize the render held off runs now
        EXPECT_FALSE (provider->getRingBuffer().isUpdatePending());
        EXPECT_FALSE (provider->getRingBuffer().isBusy());
    }
}

} // namespace
} // namespace orva::test

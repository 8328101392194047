// The math and routing nodes, each node's own processing beside the
// framework's vector operations doing the same work on the same buffers:
//   mul, add and clip beside FloatVectorOperations multiply, add and clip;
//   tanh beside a plain std::tanh loop;
//   a 16 x 16 matrix (every source to the next channel, a send to itself)
//   beside AudioBuffer copyFrom and addFrom doing that routing;
//   a send and its receive ("Feedback" 0.5) beside copyFrom and addFrom.

#include <array>
#include <cmath>
#include <vector>

#include "bench/NetworkBench.h"
#include "engine/node_graph/OrvaDspNodeBase.h"
#include "engine/node_graph/RoutingNodes.h"

// Named: the unity build puts this file beside the other nodes' bench.
namespace math_routing_bench
{

using namespace orva::bench::network;

constexpr double rate = 44100.0;
constexpr int repetitions = 9;

/** The blocks of a buffer, their channel pointers made before the timing (both sides use them). */
struct Blocks
{
    // Cuts the buffer into whole blocks and leaves a remainder out: 176400 samples in blocks of 64
    // give 2756 blocks and 16 unused samples. The buffer must outlive this object and keep its
    // storage, because raw channel pointers into it are kept, and it may have at most maxChannels
    // channels, the size of each pointer array.
    Blocks (juce::AudioSampleBuffer& b, int blockSize)
    {
        const int numBlocks = b.getNumSamples() / blockSize;
        // Both vectors get their final size before any address is taken. Growing pointers
        // afterwards would move its arrays and leave the data members of the blocks dangling.
        pointers.resize ((size_t) numBlocks);
        blocks.resize ((size_t) numBlocks);

        for (int i = 0; i < numBlocks; ++i)
        {
            for (int c = 0; c < b.getNumChannels(); ++c)
                pointers[(size_t) i][(size_t) c] = b.getWritePointer (c, i * blockSize);

            // The block refers to the array in pointers and does not own it. A copied Blocks would
            // still point into the arrays of the object it was copied from.
            blocks[(size_t) i].data = pointers[(size_t) i].data();
            blocks[(size_t) i].numChannels = b.getNumChannels();
            blocks[(size_t) i].numSamples = blockSize;
        }
    }

    std::vector<std::array<float*, nodeloom::maxChannels>> pointers;
    std::vector<nodeloom::SignalBlock> blocks;
};

// The difference is reported beside the times as a check that both sides computed the same thing;
// nothing here fails on a large value.
void report (orva::bench::BenchFrame& frame, const std::string& name, int blockSize, const Timing& t, double samples, double difference)
{
    frame.report (name + "_block" + std::to_string (blockSize), { { "ours_ns_per_sample", 1.0e9 * t.ours / samples },
                                                                  { "peer_ns_per_sample", 1.0e9 * t.theirs / samples },
                                                                  { "largest_difference", difference },
                                                                  { "ratio", t.ours / t.theirs } });
}

// Returns the largest absolute gap between two samples at the same place, or 0.0 for empty
// buffers. The loops follow the size of a, so b needs at least as many channels and samples.
double largestDifference (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
{
    double d = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = juce::jmax (d, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return d;
}

// Sets the parameter whose ID is "Value". An existing Parameters child is reused, and the tree
// passed in is changed as well, since the copy shares its data.
juce::ValueTree withValue (juce::ValueTree t, double v)
{
    juce::ValueTree p (nodeloom::PropertyIds::Parameter);
    p.setProperty (nodeloom::PropertyIds::ID, "Value", nullptr);
    p.setProperty (nodeloom::PropertyIds::Value, v, nullptr);
    t.getOrCreateChildWithName (nodeloom::PropertyIds::Parameters, nullptr).appendChild (p, nullptr);
    return t;
}

// Fills the channels in pairs, each pair from its own noise buffer, so that a wrongly routed
// channel would show up in the difference. For 16 channels the second argument to noise runs 7, 9,
// 11 up to 21.
juce::AudioSampleBuffer channelsOfNoise (int numChannels, int numSamples)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; c += 2)
    {
        const auto n = noise (numSamples, 7 + c);

        // The jmin handles an odd count: with 5 channels the last pass starts at 4 and copies one
        // channel instead of two.
        for (int k = c; k < juce::jmin (numChannels, c + 2); ++k)
            b.copyFrom (k, 0, n, k - c, 0, numSamples);
    }

    return b;
}

void run (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    const double numSamples = (double) source.getNumSamples();

    // The operators with their operand, each beside the vector operation.
    struct Op
    {
        const char* name;
        // The operand given to the node. The peer lambdas repeat it as a literal, so a change here
        // needs the same change there: the clip row's 0.5 stands for the range -0.5 to 0.5.
        double value;
        // Called once per channel and block, so the cost of going through std::function is spread
        // over blockSize samples.
        std::function<void (float*, int)> peer;
    };

    const Op ops[] = {
        { "mul", 0.5, [] (float* d, int n) { juce::FloatVectorOperations::multiply (d, 0.5f, n); } },
        { "add", 0.25, [] (float* d, int n) { juce::FloatVectorOperations::add (d, 0.25f, n); } },
        { "clip", 0.5, [] (float* d, int n) { juce::FloatVectorOperations::clip (d, d, -0.5f, 0.5f, n); } },
        { "tanh", 1.0, [] (float* d, int n) { for (int i = 0; i < n; ++i) d[i] = std::tanh (d[i]); } },
    };

    for (const auto& op : ops)
    {
        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ withValue (node ("math." + juce::String (op.name), "op"), op.value) }), false));
        network->prepareToPlay (rate, blockSize);
        // The node is looked up once, ahead of the timing, and then processed directly. The time
        // therefore excludes the network's own handling of a block.
        auto* n = network->findNodeById ("op");

        auto ours = source, theirs = source;
        Blocks oursBlocks (ours, blockSize), theirsBlocks (theirs, blockSize);
        // The operators work in place on buffers that are not refilled, so their effect adds up
        // over runs: two passes of add move a sample by 0.5. The difference below is meaningful as
        // long as both sides have made the same number of passes.
        const auto t = compare (repetitions, [&] { for (auto& b : oursBlocks.blocks) n->process (b); },
                                [&] { for (auto& b : theirsBlocks.blocks)
                                          for (int c = 0; c < b.numChannels; ++c)
                                              op.peer (b.data[c], b.numSamples); });
        report (frame, op.name, blockSize, t, numSamples, largestDifference (ours, theirs));
    }

    // A 16 x 16 matrix: source s to s + 1 (the last to 0) and a send to s itself.
    {
        constexpr int numChannels = 16;
        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("routing.matrix", "m") }), false));
        auto* m = network->findNodeById ("m");
        // The node is prepared directly with 16 channels instead of through the network's
        // prepareToPlay, which takes no channel count.
        m->prepare ({ numChannels, blockSize, rate, nullptr });

        juce::ValueTree routing ("RoutingMatrix");
        routing.setProperty ("NumSourceChannels", numChannels, nullptr);

        for (int s = 0; s < numChannels; ++s)
        {
            // The modulo wraps the last source round: source 15 goes to channel 0. With the send
            // below, output c becomes input c plus input c - 1, and output 0 becomes input 0 plus
            // input 15.
            routing.setProperty ("Channel" + juce::String (s), (s + 1) % numChannels, nullptr);
            routing.setProperty ("Send" + juce::String (s), s, nullptr);
        }

        // The type in the cast must match how the "routing.matrix" node is built, since the result
        // is dereferenced at once. If the node's wrapper class changes, change this line with it.
        auto& matrix = dynamic_cast<nodeloom::OrvaDspNodeBase<nodeloom::routing::Matrix>*> (m)->getObject();
        matrix.getMatrix().restoreFromValueTree (routing);

        const auto input = channelsOfNoise (numChannels, source.getNumSamples());
        juce::AudioSampleBuffer scratch (numChannels, blockSize);
        auto ours = input, theirs = input;
        Blocks oursBlocks (ours, blockSize);
        const auto t = compare (repetitions, [&] { for (auto& b : oursBlocks.blocks) m->process (b); },
                                [&] { for (int offset = 0; offset + blockSize <= theirs.getNumSamples(); offset += blockSize)
                                      {
                                          // The inputs are saved first, because the routing writes
                                          // into the channels it reads from. Without the copy,
                                          // source 1 would already be overwritten by source 0 when
                                          // its turn comes.
                                          for (int c = 0; c < numChannels; ++c)
                                              scratch.copyFrom (c, 0, theirs, c, offset, blockSize);

                                          // Copying goes before adding. The targets (s + 1) % 16
                                          // hit each channel exactly once, so this loop replaces
                                          // the old content completely and no clear is needed
                                          // before the sends are added.
                                          for (int s = 0; s < numChannels; ++s)
                                              theirs.copyFrom ((s + 1) % numChannels, offset, scratch, s, 0, blockSize);

                                          for (int s = 0; s < numChannels; ++s)
                                              theirs.addFrom (s, offset, scratch, s, 0, blockSize);
                                      } });
        // The count is multiplied by 16, so this row gives the time per sample of one channel,
        // whereas the operator rows give it per stereo pair.
        report (frame, "matrix_16x16", blockSize, t, numSamples * numChannels, largestDifference (ours, theirs));
    }

    // Refusing hostile stored text: a 1 MB zlib bomb, the longest case.
    if (blockSize == 64)
    {
        juce::MemoryOutputStream bomb;
        {
            // The inner scope matters: the compressor writes its remaining data when it is
            // destroyed, so bomb is complete only after the closing brace.
            juce::GZIPCompressorOutputStream zip (bomb, 9);
            juce::ValueTree big ("RoutingMatrix");
            big.setProperty ("Padding", juce::String::repeatedString ("0", 1024 * 1024), nullptr);
            big.writeToStream (zip);
        }
        const auto text = juce::MemoryBlock (bomb.getData(), bomb.getDataSize()).toBase64Encoding();

        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ node ("routing.matrix", "m") }), false));
        // Takes the node's first property, so it relies on the matrix's stored data being at index
        // 0. The handle shares the node's tree, so setting the value reaches the node itself.
        auto property = network->findNodeById ("m")->getValueTree().getChildWithName (nodeloom::PropertyIds::Properties).getChild (0);
        // Each refusal stores the routing in use again, so every set is a change.
        const auto seconds = orva::bench::BenchFrame::timeBest (5, [&] { property.setProperty (nodeloom::PropertyIds::Value, text, nullptr); });
        frame.report ("matrix_refuses_1mb_zlib_bomb", { { "ms", 1000.0 * seconds } });
    }

    // A send and a receive after it: the receive adds half the sent block.
    {
        auto receive = node ("routing.receive", "rx");
        juce::ValueTree feedback (nodeloom::PropertyIds::Parameter);
        feedback.setProperty (nodeloom::PropertyIds::ID, "Feedback", nullptr);
        feedback.setProperty (nodeloom::PropertyIds::Value, 0.5, nullptr);
        receive.getOrCreateChildWithName (nodeloom::PropertyIds::Parameters, nullptr).appendChild (feedback, nullptr);

        // The connection names its target by node ID, so "rx" here must equal the ID given to the
        // receive node above.
        auto send = node ("routing.send", "tx");
        juce::ValueTree connection (nodeloom::PropertyIds::Property);
        connection.setProperty (nodeloom::PropertyIds::ID, "Connection", nullptr);
        connection.setProperty (nodeloom::PropertyIds::Value, "rx", nullptr);
        send.getOrCreateChildWithName (nodeloom::PropertyIds::Properties, nullptr).appendChild (connection, nullptr);

        nodeloom::DspNetwork::Ptr network (new nodeloom::DspNetwork (nullptr, networkOf ({ send, receive }), false));
        network->prepareToPlay (rate, blockSize);
        auto* tx = network->findNodeById ("tx");
        auto* rx = network->findNodeById ("rx");

        // Both sides point into their buffer block by block, as a host's callback does.
        juce::AudioSampleBuffer received (2, blockSize);
        auto ours = source, theirs = source;
        const auto t = compare (repetitions, [&] { for (int offset = 0; offset + blockSize <= ours.getNumSamples(); offset += blockSize)
                                                   {
                                                       // The pointer array is declared beside the block, so
                                                       // it stays alive while both nodes use it.
                                                       float* channels[2];
                                                       auto b = stereoBlock (ours, offset, blockSize, channels);
                                                       // The send runs before the receive, so that the
                                                       // receive has this block's signal to add and not an
                                                       // earlier one.
                                                       tx->process (b);
                                                       rx->process (b);
                                                   } },
                                [&] { for (int offset = 0; offset + blockSize <= theirs.getNumSamples(); offset += blockSize)
                                          for (int c = 0; c < 2; ++c)
                                          {
                                              // The copy stands for the send and the scaled add
                                              // for the receive. A sample of 0.2 is stored and
                                              // then becomes 0.2 + 0.5 * 0.2 = 0.3.
                                              received.copyFrom (c, 0, theirs, c, offset, blockSize);
                                              theirs.addFrom (c, offset, received, c, 0, blockSize, 0.5f);
                                          } });
        report (frame, "send_receive", blockSize, t, numSamples, largestDifference (ours, theirs));
    }
}

} // namespace math_routing_bench

void benchMathAndRouting (orva::bench::BenchFrame& frame, const juce::AudioSampleBuffer& source, int blockSize)
{
    math_routing_bench::run (frame, source, blockSize);
}

#pragma once

// A thread that renders a network block after block until it is stopped,
// counting its blocks and what it allocates.

#include <atomic>
#include <thread>

#include "tests/AllocationCounter.h"
#include "tests/engine/node_graph/NetworkRig.h"

namespace orva::test
{

class RenderingThread
{
public:
    RenderingThread (nodeloom::DspNetwork& n, int numChannels, int numSamples)
        : thread ([this, &n, numChannels, numSamples]
          {
              TestBlock b (numChannels, numSamples);
              const ScopedAllocationCounter counter;

              while (running.load())
              {
                  n.process (b.block);
                  blocks.fetch_add (1);
              }

              allocations = counter.get();
          })
    {
    }

    ~RenderingThread() { stop(); }

    /** Returns once a block was rendered after the call. */
    void waitForNextBlock() const
    {
        const int seen = blocks.load();

        while (blocks.load() == seen)
            std::this_thread::yield();
    }

    /** Stops and joins the thread: what it allocated. */
    int stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();

        return allocations.load();
    }

    int getNumBlocks() const noexcept { return blocks.load(); }

private:
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 }, allocations { -1 };
    std::thread thread;
};

} // namespace orva::test

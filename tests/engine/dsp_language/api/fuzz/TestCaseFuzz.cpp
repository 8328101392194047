// Fuzz target for test files: any bytes give a test case that runs, or one
// metadata error; no file outside the test folder is read and nothing crashes,
// throws anything else or leaks.

#include "engine/dsp_language/api/TestCase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tamo;
    using namespace tamo::jit;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const int typesBefore = ComplexType::liveInstanceCount.load();

    {
        GlobalScope memory;
        memory.setUseGuardPages (true);

        try
        {
            // No test folder: a wave file named by the text is refused unread.
            TestCase t (memory, text, {}, {});
            const auto result = t.test();

            if (t.passed != result.isEmpty())
                std::abort();
        }
        catch (const juce::String& e)
        {
            if (e.isEmpty())
                std::abort();
        }
    }

    if (ComplexType::liveInstanceCount.load() != typesBefore)
        std::abort();

    return 0;
}

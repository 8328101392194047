// The module handle that scripts get from a factory: bypass crossfades,
// cleaned input, its refusals, and the methods the audio thread may not call.

#include "tests/scripting/DspScriptRig.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "ov_core/data/VariantBuffer.h"
#include "scripting/DspInstance.h"
#include "tests/scripting/ReportCatcher.h"

namespace orva
{
namespace
{

// Every test starts from a freshly compiled script. Its globals lib, h, l and r persist between
// run calls, so a module put into h by one call is there for the next.
struct DspHandle : public test::DspScriptRig
{
    void SetUp() override
    {
        ASSERT_TRUE (compile ({ "var lib = Libraries.load(\"core\"); var h; var l = Buffer.create(512); var r = Buffer.create(512);" })
                         .r.wasOk());
    }

    // Gives the script's own buffer, not a copy: samples written here are what processBlock reads.
    // The reference holds as long as the script variable keeps that buffer.
    juce::VariantBuffer& buffer (const char* name)
    {
        auto* b = dynamic_cast<juce::VariantBuffer*> (evaluate (name).getObject());
        EXPECT_NE (b, nullptr);
        return *b;
    }

    // Copies the values, so the result still shows the input after a block was processed in place.
    std::vector<float> samples (const char* name)
    {
        auto& b = buffer (name);
        return { b.getReadPointer(), b.getReadPointer() + b.getSize() };
    }

    // A sine of amplitude 0.5 around the offset. The samples differ from each other, so a gain
    // applied at the wrong position shows.
    void fill (const char* name, float offset)
    {
        auto& b = buffer (name);

        for (int i = 0; i < b.getSize(); ++i)
            b.getWritePointer()[i] = offset + 0.5f * std::sin (0.01f * (float) i);
    }
};

TEST_F (DspHandle, BypassCrossfadesLinearlyToDryOnceThenPassesTheDataBitForBit)
{
    // a gain of exactly 0.5: no fast mode, no smoothing
    ASSERT_EQ (run ("h = lib.createModule(\"smoothed_gainer\"); h.prepareToPlay(44100, 512); h.setParameter(h.FastMode, 0);"
                    "h.setParameter(h.SmoothingTime, 0); h.setParameter(h.Gain, 0.5); h.isBypassed()"), "0");

    // Block 0 is fully processed, block 1 holds the whole crossfade and block 2 is fully dry.
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE (block);
        fill ("l", 0.1f * (float) block);
        fill ("r", -0.2f);
        // Must be taken before processBlock, which overwrites l and r with its output.
        const auto dryL = samples ("l"), dryR = samples ("r");

        if (block == 1)
            ASSERT_EQ (run ("h.setBypassed(true); h.isBypassed()"), "1");

        ASSERT_EQ (run ("h.processBlock([l, r]);"), "");
        const auto outL = samples ("l"), outR = samples ("r");

        for (size_t i = 0; i < 512; ++i)
        {
            // The dry share in block 1 rises by 1/512 per sample. At i = 256 it is 0.5, so the
            // output is 0.5 * dry + 0.5 * dry * 0.5 = 0.75 * dry.
            const float dryGain = block == 0 ? 0.0f : (block == 1 ? (float) i / 512.0f : 1.0f);
            const auto expected = [&] (float dry) { return dry * dryGain + 0.5f * dry * (1.0f - dryGain); };

            if (block == 2)
            {
                // Exact equality on purpose: once the fade is over, the data may not pass through
                // any arithmetic that rounds.
                ASSERT_EQ (outL[i], dryL[i]) << i;
                ASSERT_EQ (outR[i], dryR[i]) << i;
            }
            else
            {
                ASSERT_NEAR (outL[i], expected (dryL[i]), 1.0e-5f) << i;
                ASSERT_NEAR (outR[i], expected (dryR[i]), 1.0e-5f) << i;
            }
        }
    }

    // switching back fades in again, over one block
    fill ("l", 1.0f);
    const auto dry = samples ("l");
    run ("h.setBypassed(false); h.processBlock([l, r]);");
    // The fade back starts fully dry, so sample 0 is unchanged. At sample 511 a dry share of about
    // 1/512 is left, which moves the result by roughly 0.0005, well inside the tolerance.
    EXPECT_NEAR (samples ("l")[0], dry[0], 1.0e-6f);
    EXPECT_NEAR (samples ("l")[511], 0.5f * dry[511], 0.01f);
}

TEST_F (DspHandle, NotANumberAndInfinityReachTheModuleAsZero)
{
    auto& l = buffer ("l");
    // Sets all samples to 0.25, so after the three invalid ones are replaced by zero the peak has
    // to be 0.25.
    l << 0.25f;
    l.getWritePointer()[0] = std::numeric_limits<float>::quiet_NaN();
    l.getWritePointer()[1] = std::numeric_limits<float>::infinity();
    l.getWritePointer()[2] = -std::numeric_limits<float>::infinity();

    // the meter sees 0.25 at most, and the invalid samples leave as 0
    EXPECT_EQ (run ("h = lib.createModule(\"peak_meter\"); h.prepareToPlay(44100, 512); h.processBlock(l);"
                    "h.getParameter(h.PeakLevelLeft)"), "0.25");
    // The zeros are also written back into the script's buffer, while valid samples such as index
    // 3 keep their value.
    EXPECT_EQ (l.getReadPointer()[0], 0.0f);
    EXPECT_EQ (l.getReadPointer()[1], 0.0f);
    EXPECT_EQ (l.getReadPointer()[2], 0.0f);
    EXPECT_EQ (l.getReadPointer()[3], 0.25f);

    // the shift operators hand the data to the handle too
    l.getWritePointer()[7] = -0.75f;
    // The meter reports the magnitude, so -0.75 reads as 0.75. That the value changed proves that
    // the operator processed a block.
    EXPECT_EQ (run ("h << l; h.getParameter(h.PeakLevelLeft)"), "0.75");
    l.getWritePointer()[7] = std::numeric_limits<float>::infinity();
    // The infinity replaced the -0.75, so the peak falls back to 0.25. This also shows that the
    // meter does not hold the maximum of earlier blocks.
    EXPECT_EQ (run ("h >> [l, r]; h.getParameter(h.PeakLevelLeft)"), "0.25");
    EXPECT_EQ (l.getReadPointer()[7], 0.0f);
}

TEST_F (DspHandle, RefusesWithATextWhatWouldReachPastItsArrays)
{
    // Pairs of script code and expected error text. A sample rate or block size of 0 does not
    // count as preparing, so the second case fails like the first, which never prepares at all.
    const std::pair<const char*, const char*> cases[] = {
        { "h = lib.createModule(\"biquad\"); h.processBlock([l, r]);",
          "biquad: prepareToPlay must be called before processing buffers." },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(0, 512); h.prepareToPlay(44100, 0); h.processBlock([l, r]);",
          "biquad: prepareToPlay must be called before processing buffers." },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([Buffer.create(256), Buffer.create(128)]);",
          "Buffer size mismatch" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.setBypassed(true); h.processBlock([l]);",
          "Array wasn't initialized correctly" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l, l]);",
          "processBlock takes at most 16 buffers, not 17" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([Buffer.create(1024), Buffer.create(1024)]);",
          "Buffers of 1024 samples are longer than the prepared block size 512" },
        { "h = lib.createModule(\"delay\"); h.prepareToPlay(44100, 512); h.processBlock(Buffer.create(1024));",
          "Buffers of 1024 samples are longer than the prepared block size 512" },
        { "h = lib.createModule(\"biquad\"); h.setParameter(-1, 1.0);", "Parameter index must not be negative: -1" },
        { "h = lib.createModule(\"biquad\"); h.getParameter(-1);", "Parameter index must not be negative: -1" },
        { "h = lib.createModule(\"biquad\"); h.setParameter(0, Math.sqrt(-1));", "Parameter values must be finite numbers" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock([1, 2]);",
          "processBlock must be called on array of buffers" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 512); h.processBlock(5);", "Data Buffer is not valid" },
        { "h = lib.createModule(\"biquad\"); h.prepareToPlay(44100, 100000);", "Block size 100000 is larger than 65536" },
    };

    // Each case assigns a new module to h first, so none depends on what an earlier one left
    // behind.
    for (const auto& [code, text] : cases)
    {
        SCOPED_TRACE (code);
        EXPECT_FAILS_WITH (run (code), text);
    }

    // what the table refuses leaves the module alone
    EXPECT_EQ (run ("h = lib.createModule(\"biquad\"); h.setParameter(h.getNumParameters(), 1); h.getParameter(99)"), "-1.0");
    // Constant indices out of range give empty values instead of an error, even -1, which the
    // parameter methods refuse. Three empty entries joined leave just two commas.
    EXPECT_EQ (run ("[h.getConstant(48), h.getConstantId(48), h.getConstantId(-1)].join(\",\")"), ",,");
    // The module has four parameters, so the earlier write went to index 4, one past the last. All
    // four values listed here are untouched by it.
    EXPECT_EQ (run ("h.getInfo()"), "Name: biquad\nParameters: 4\nParameter #0: current value: 20000\nParameter #1: current value: 1\n"
                                      "Parameter #2: current value: 0\nParameter #3: current value: 0\n\nConstants: 4\n"
                                      "Constant #0: Frequency = 0\nConstant #1: Q = 1\nConstant #2: Gain = 2\nConstant #3: Mode = 3\n");
    // A name in brackets is resolved through the constants: Q is 1, so this writes parameter 1 and
    // reads it back by number.
    EXPECT_EQ (run ("h[\"Q\"] = 2.5; h[1]"), "2.5");
}

// A block on one thread and parameter changes on another never meet inside
// the module: the handle's lock orders them (the thread sanitizer sees any
// access it does not).
TEST (DspHandleThreads, ABlockAndParameterChangesOnTwoThreadsTakeTurns)
{
    auto* core = new OrvaCoreDspFactory();
    DspFactory::Ptr factory (core);
    core->registerModules();

    // The var owns the instance and the raw pointer below only borrows it, so it has to stay in
    // scope until the audio thread is joined.
    const auto handleValue = DspInstance::create (*factory, "stereo");
    auto* handle = dynamic_cast<DspInstance*> (handleValue.getObject());
    ASSERT_NE (handle, nullptr);
    handle->prepareToPlay (44100.0, 256);

    juce::Array<juce::var> channels { juce::var (new juce::VariantBuffer (256)), juce::var (new juce::VariantBuffer (256)) };
    const juce::var data (channels);
    // Both threads raise ready and spin until it is 2. Without that, one loop could be over before
    // the other thread has started, and nothing would overlap.
    std::atomic<int> ready { 0 }, blocks { 0 }, changes { 0 };
    constexpr int rounds = 2000;

    std::thread audio ([&]
    {
        ++ready;

        while (ready.load() < 2)
            std::this_thread::yield();

        for (int i = 0; i < rounds; ++i)
        {
            handle->processBlock (data);
            ++blocks;
        }
    });

    ++ready;

    while (ready.load() < 2)
        std::this_thread::yield();

    for (int i = 0; i < rounds; ++i)
    {
        handle->setParameter (i % 2, (float) (i % 100) / 100.0f);
        // On at every 64th change and off again at the next, so bypass switches keep falling
        // between running blocks.
        handle->setBypassed (i % 64 == 0);
        ++changes;
    }

    // Joined before the counters are compared and before the handle goes out of scope.
    audio.join();
    EXPECT_EQ (blocks.load(), rounds);
    EXPECT_EQ (changes.load(), rounds);
    // Odd rounds write parameter 1. The last is i = 1999, and 1999 % 100 = 99 gives 0.99.
    EXPECT_FLOAT_EQ ((float) (double) handle->getParameter (1), 0.99f);
}

// Loading, creating and preparing allocate: called from onNoteOn they are
// refused with a report and give nothing; processing runs.
TEST_F (DspHandle, LoadingCreatingAndPreparingAreRefusedOnTheAudioThread)
{
    test::ReportCatcher reports;
    // The module and the buffer are made in onInit, where allocating is allowed. made and loaded
    // start as 0, so finding them empty later proves that the note callback ran and assigned
    // nothing.
    ASSERT_TRUE (compile ({ "var lib = Libraries.load(\"core\"); reg h = lib.createModule(\"peak_meter\"); h.prepareToPlay(44100, 512);"
                            "reg made = 0; reg loaded = 0; const var b = Buffer.create(512);",
                            "made = lib.createModule(\"sine\"); loaded = Libraries.load(\"core\"); h.prepareToPlay(48000, 256);"
                            "b[0] = 0.5; h.processBlock(b);" })
                     .r.wasOk());

    playNote (60, 0, 100, 2);

    const auto texts = reports.get();
    EXPECT_TRUE (texts.contains ("DspFactory.createModule can't be called on the audio thread")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("Libraries.load can't be called on the audio thread")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("DspModule.prepareToPlay can't be called on the audio thread")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (evaluate ("made").isVoid() || evaluate ("made").isUndefined());
    EXPECT_TRUE (evaluate ("loaded").isVoid() || evaluate ("loaded").isUndefined());
    // The refused prepareToPlay had no effect: with a block size of 256, the 512 samples of b
    // would have been too long to process and no peak of 0.5 could be read.
    EXPECT_EQ (evaluate ("h.getParameter(5)").toString(), "0.5");
}

} // namespace
} // namespace orva

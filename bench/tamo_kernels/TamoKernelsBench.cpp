// Compiled Tamo beside the same kernels in C++ (-O2, no fast-math) and in
// the C++ faust generates from their Faust sources (faust/<kernel>.dsp, built
// the same way), in one run: smoothed gain, one-pole, biquad (double), a
// Math.sin oscillator, a delay of 4,096 wrapped samples, each over one
// channel of 512 samples per call, and a gain's processChannel over 2 x 512
// through the callback collection, as a code node calls it (no Faust form).
// Tamo compiles with all its optimisations. The outputs of 64 blocks of Tamo
// and of Faust are compared with the C++ first (to 1e-6); then the sides take
// turns running 4,000 blocks, best of 5. One line per kernel:
//   kernel=... tamo_ns=... cxx_ns=... faust_ns=... ratio=...
// with ns per sample and ratio = tamo_ns / cxx_ns; faust_ns is "n/a" for the
// kernel without a Faust form and in a build made without faust installed.
// An argument runs only the kernels whose name contains it; "--listing NAME"
// prints the machine code Tamo makes of those kernels instead.
#include "CxxKernels.h"

#if OV_FAUST_KERNELS
 #include "FaustKernels.h"
#endif

#include "engine/dsp_language/api/CallbackCollection.h"
#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tamo_kernels;

constexpr int blockSize = 512;
constexpr int numCheckedBlocks = 64;
constexpr int numTimedBlocks = 4000;
constexpr int repetitions = 5;

struct Kernel
{
    std::string name;
    int numChannels;
    juce::String tamoCode;
    std::function<std::function<void (float*, int, int)>()> makeCxx;
    /** Empty where there is no Faust build of the kernel. */
    std::function<std::function<void (float*, int, int)>()> makeFaust = {};
};

#if OV_FAUST_KERNELS
 #define OV_FAUST_KERNEL(maker) maker
#else
 #define OV_FAUST_KERNEL(maker) nullptr
#endif

std::vector<Kernel> makeKernels()
{
    std::vector<Kernel> k;

    k.push_back ({ "smoothed_gain", 1,
                   "float gain = 0.0f;\nfloat target = 0.5f;\n"
                   "void processChannel(block b, int channel)\n{\n"
                   "    for (auto& s: b)\n    {\n        gain += (target - gain) * 0.001f;\n        s *= gain;\n    }\n}\n",
                   [] { auto s = std::make_shared<SmoothedGain>(); return [s] (float* d, int n, int) { processSmoothedGain (*s, d, n); }; },
                   OV_FAUST_KERNEL (makeFaustSmoothedGain) });

    k.push_back ({ "one_pole", 1,
                   "float y = 0.0f;\nfloat a = 0.05f;\n"
                   "void processChannel(block b, int channel)\n{\n"
                   "    for (auto& s: b)\n    {\n        y += a * (s - y);\n        s = y;\n    }\n}\n",
                   [] { auto s = std::make_shared<OnePole>(); return [s] (float* d, int n, int) { processOnePole (*s, d, n); }; },
                   OV_FAUST_KERNEL (makeFaustOnePole) });

    k.push_back ({ "biquad_double", 1,
                   "double b0 = 0.0675;\ndouble b1 = 0.135;\ndouble b2 = 0.0675;\ndouble a1 = -1.143;\ndouble a2 = 0.4128;\n"
                   "double x1 = 0.0;\ndouble x2 = 0.0;\ndouble y1 = 0.0;\ndouble y2 = 0.0;\n"
                   "void processChannel(block b, int channel)\n{\n"
                   "    for (auto& s: b)\n    {\n"
                   "        double x = (double)s;\n"
                   "        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;\n"
                   "        x2 = x1;\n        x1 = x;\n        y2 = y1;\n        y1 = y;\n"
                   "        s = (float)y;\n    }\n}\n",
                   [] { auto s = std::make_shared<Biquad>(); return [s] (float* d, int n, int) { processBiquad (*s, d, n); }; },
                   OV_FAUST_KERNEL (makeFaustBiquad) });

    k.push_back ({ "sin_oscillator", 1,
                   "double phase = 0.0;\ndouble delta = 0.0627;\n"
                   "void processChannel(block b, int channel)\n{\n"
                   "    for (auto& s: b)\n    {\n"
                   "        s = (float)Math.sin(phase);\n"
                   "        phase += delta;\n"
                   "        if (phase > 6.283185307179586)\n            phase -= 6.283185307179586;\n"
                   "    }\n}\n",
                   [] { auto s = std::make_shared<SineOscillator>(); return [s] (float* d, int n, int) { processSineOscillator (*s, d, n); }; },
                   OV_FAUST_KERNEL (makeFaustSineOscillator) });

    k.push_back ({ "wrapped_delay_4096", 1,
                   "span<float, 4096> buffer;\nwrap<4096> pos;\n"
                   "void processChannel(block b, int channel)\n{\n"
                   "    for (auto& s: b)\n    {\n"
                   "        float delayed = buffer[pos];\n"
                   "        buffer[pos] = s;\n"
                   "        pos += 1;\n"
                   "        s = delayed * 0.5f + s * 0.5f;\n"
                   "    }\n}\n",
                   [] { auto s = std::make_shared<WrappedDelay>(); return [s] (float* d, int n, int) { processWrappedDelay (*s, d, n); }; },
                   OV_FAUST_KERNEL (makeFaustWrappedDelay) });

    k.push_back ({ "process_channel_2x512", 2,
                   "double g = 1.0;\nvoid setGain(double v) { g = v; }\n"
                   "void processChannel(block b, int channel)\n{\n    for (auto& s: b)\n        s *= (float)g;\n}\n",
                   [] { auto s = std::make_shared<ChannelGain>(); s->g = 0.5; return [s] (float* d, int n, int c) { processChannelGain (*s, d, n, c); }; } });

    return k;
}

/** A compiled kernel in a callback collection, as a code node holds it. */
struct TamoKernel
{
    bool compile (const juce::String& code)
    {
        for (auto* o : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
            scope.addOptimization (o);

        juce::String error;
        collection.obj = tamo::CompiledClassHandle::compile (scope, code, error);

        if (error.isNotEmpty() || collection.setupCallbacks().failed() || collection.processChannel == nullptr)
        {
            std::fprintf (stderr, "Tamo code does not compile: %s\n", error.toRawUTF8());
            return false;
        }

        for (const auto& p : collection.parameters)
            if (p.name == "Gain" && p.f != nullptr)
                p.f (0.5);

        collection.prepare (44100.0, blockSize, 2);
        collection.setLoopBudget (blockSize);
        return true;
    }

    void process (float* data, int numSamples, int channel) const
    {
        const tamo::BlockArgument a { 128, numSamples, data };
        collection.processChannel (&a, channel);
    }

    tamo::jit::GlobalScope scope;
    tamo::CallbackCollection collection;
};

struct Signal
{
    Signal()
    {
        juce::Random r (4096);
        input.resize ((size_t) blockSize * 2 * 16);

        for (auto& s : input)
            s = r.nextFloat() * 2.0f - 1.0f;
    }

    /** The block b of channel c. */
    const float* block (int b, int c) const { return input.data() + (size_t) (((b * 2 + c) % 32) * blockSize); }

    std::vector<float> input;
};

/** Runs the blocks through the function, each channel in place from a copy of the input. */
template <typename F>
void run (const Signal& signal, int numChannels, int firstBlock, int numBlocks, std::vector<float>& work, F&& f)
{
    for (int b = firstBlock; b < firstBlock + numBlocks; ++b)
        for (int c = 0; c < numChannels; ++c)
        {
            float* d = work.data() + (size_t) c * blockSize;
            std::memcpy (d, signal.block (b, c), sizeof (float) * blockSize);
            f (d, blockSize, c);
        }
}

/** The nanoseconds per sample of one timed run of the blocks after the checked ones. */
template <typename F>
double nanosecondsPerSample (const Signal& signal, int numChannels, int repetition, std::vector<float>& work, F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    run (signal, numChannels, numCheckedBlocks + repetition * numTimedBlocks, numTimedBlocks, work, f);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / ((double) numTimedBlocks * blockSize * numChannels);
}
} // namespace

/** The listing of the kernel's class as the benchmark compiles it. */
void printListing (const Kernel& k)
{
    tamo::jit::GlobalScope scope;

    for (auto* o : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
        scope.addOptimization (o);

    tamo::jit::Compiler c (scope);
    c.registerBuiltinTypes();
    const auto obj = c.compileJitObject (k.tamoCode);
    std::printf ("kernel=%s\n%s\n%s\n", k.name.c_str(), c.getErrorMessage().toRawUTF8(), c.getAssemblyCode().toRawUTF8());
}

int main (int argc, char** argv)
{
    if (argc > 2 && std::string (argv[1]) == "--listing")
    {
        for (const auto& k : makeKernels())
            if (k.name.find (argv[2]) != std::string::npos)
                printListing (k);

        return 0;
    }

    const std::string only = argc > 1 ? argv[1] : "";
    const Signal signal;
    int failures = 0;

#if ! OV_FAUST_KERNELS
    std::fprintf (stderr, "built without faust: faust_ns is n/a\n");
#endif

    for (const auto& k : makeKernels())
    {
        if (! only.empty() && k.name.find (only) == std::string::npos)
            continue;

        TamoKernel tamoKernel;

        if (! tamoKernel.compile (k.tamoCode))
            return 1;

        auto cxx = k.makeCxx();
        auto faust = k.makeFaust != nullptr ? k.makeFaust() : nullptr;
        std::vector<float> tamoWork ((size_t) blockSize * 2), cxxWork ((size_t) blockSize * 2), faustWork ((size_t) blockSize * 2);
        const auto tamoCall = [&] (float* d, int n, int c) { tamoKernel.process (d, n, c); };

        // The same blocks through all, each compared with the C++ block by block.
        double largestDifference = 0.0, largestFaustDifference = 0.0;

        for (int b = 0; b < numCheckedBlocks; ++b)
        {
            run (signal, k.numChannels, b, 1, tamoWork, tamoCall);
            run (signal, k.numChannels, b, 1, cxxWork, cxx);

            if (faust != nullptr)
                run (signal, k.numChannels, b, 1, faustWork, faust);

            for (size_t i = 0; i < (size_t) (k.numChannels * blockSize); ++i)
            {
                largestDifference = std::max (largestDifference, (double) std::abs (tamoWork[i] - cxxWork[i]));

                if (faust != nullptr)
                    largestFaustDifference = std::max (largestFaustDifference, (double) std::abs (faustWork[i] - cxxWork[i]));
            }
        }

        if (largestDifference > 1.0e-6)
        {
            std::fprintf (stderr, "kernel=%s: the outputs differ by %g\n", k.name.c_str(), largestDifference);
            ++failures;
        }

        // also catches a NaN
        if (faust != nullptr && ! (largestFaustDifference <= 1.0e-6))
        {
            std::fprintf (stderr, "kernel=%s: the Faust outputs differ from the C++ by %g\n", k.name.c_str(), largestFaustDifference);
            ++failures;
        }

        if (tamoKernel.collection.getRuntimeErrors()->hasError())
        {
            std::fprintf (stderr, "kernel=%s: %s\n", k.name.c_str(), tamoKernel.collection.getRuntimeErrors()->toString().toRawUTF8());
            ++failures;
        }

        // The sides alternate, so a busy machine slows them alike.
        double tamoNs = 1.0e30, cxxNs = 1.0e30, faustNs = 1.0e30;

        for (int r = 0; r < repetitions; ++r)
        {
            tamoNs = std::min (tamoNs, nanosecondsPerSample (signal, k.numChannels, r, tamoWork, tamoCall));
            cxxNs = std::min (cxxNs, nanosecondsPerSample (signal, k.numChannels, r, cxxWork, cxx));

            if (faust != nullptr)
                faustNs = std::min (faustNs, nanosecondsPerSample (signal, k.numChannels, r, faustWork, faust));
        }

        char faustFigure[32] = "n/a";

        if (faust != nullptr)
            std::snprintf (faustFigure, sizeof (faustFigure), "%.3f", faustNs);

        std::printf ("kernel=%s tamo_ns=%.3f cxx_ns=%.3f faust_ns=%s ratio=%.2f\n", k.name.c_str(), tamoNs, cxxNs,
                     faustFigure, tamoNs / cxxNs);
        std::fflush (stdout);
    }

    return failures == 0 ? 0 : 1;
}

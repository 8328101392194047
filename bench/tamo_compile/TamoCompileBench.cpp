// Time from source text to a callable function pointer: the Tamo compiler
// beside libtcc compiling the same programs (the language's C-like subset,
// identical texts) in memory, in the same run. Three programs: a "get"
// expression with its global scope, a 50-line class of arithmetic, branches
// and calls, and a generated class of 100 functions; each with Tamo's
// optimisations off and on. 50 runs of each, alternating, median and p95.
// An argument runs only the cases whose name contains it.
#include "engine/dsp_language/compiler/ClassCompiler.h"

#include <libtcc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Nearest rank, without interpolation. For 50 values, p = 0.5 gives lround (24.5) = 25, the 26th
// smallest, and p = 0.95 gives lround (46.55) = 47, the 48th. The vector is a copy, so sorting
// leaves the caller's order alone. It must not be empty, as size() - 1 would wrap around.
double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    const auto index = (size_t) std::lround (p * (double) (values.size() - 1));
    return values[index];
}

// One text for both compilers and the function to call in it. That function must take and return
// one double, because check and reference cast its address to that type.
struct Program
{
    std::string name;
    std::string source;
    std::string function;
    double input;
    double expected;
};

// The counter changes state but does not enter the returned value, so the result depends on the
// input alone. For 0.3, shape gives 0.6 - 0.36 * 0.6 / 3 = 0.528, and the result is 0.264 + 0.15 =
// 0.414.
std::string makeClass50()
{
    return "int counter = 0;\n"
           "double gain = 0.5;\n"
           "float offset = 0.25f;\n"
           "\n"
           "double square(double x)\n"
           "{\n"
           "    return x * x;\n"
           "}\n"
           "\n"
           "double clampUnit(double x)\n"
           "{\n"
           "    if (x > 1.0)\n"
           "        return 1.0;\n"
           "\n"
           "    if (x < -1.0)\n"
           "        return -1.0;\n"
           "\n"
           "    return x;\n"
           "}\n"
           "\n"
           "int steps(int n)\n"
           "{\n"
           "    int r = n * 3 + 1;\n"
           "\n"
           "    if (r % 2 == 0)\n"
           "        r = r / 2;\n"
           "    else\n"
           "        r = r - 1;\n"
           "\n"
           "    return r;\n"
           "}\n"
           "\n"
           "double shape(double x, double drive)\n"
           "{\n"
           "    double y = x * drive;\n"
           "    double s = square(y);\n"
           "    return clampUnit(y - s * y / 3.0);\n"
           "}\n"
           "\n"
           "double process(double input)\n"
           "{\n"
           "    counter = counter + steps(counter);\n"
           "    double wet = shape(input, 2.0) * gain;\n"
           "    double dry = input * (1.0 - gain);\n"
           "\n"
           "    if (counter > 1000)\n"
           "        counter = 0;\n"
           "\n"
           "    return wet + dry + (double) offset * 0.0;\n"
           "}\n";
}

// Each function calls the one before it, so a callee is always defined above its caller. With f99
// and the input 0.75 the argument stays positive on the way down, so the call passes through all
// 100 functions to f0.
std::string makeClass100()
{
    std::string s;

    for (int i = 0; i < 100; ++i)
    {
        s += "double f" + std::to_string (i) + "(double x)\n{\n";

        // Tested first because 0 is also a multiple of 3, and the next branch would make it call a
        // function numbered -1.
        if (i == 0)
            s += "    return x * 0.5 + 1.0;\n";
        else if (i % 3 == 0)
            s += "    if (x > 0.0)\n        return f" + std::to_string (i - 1) + "(x) * 0.5;\n    return x + " + std::to_string (i) + ".0;\n";
        else
            s += "    double y = x * " + std::to_string (i) + ".0 - 1.0;\n    return f" + std::to_string (i - 1) + "(y) + y * 0.25;\n";

        s += "}\n\n";
    }

    return s;
}

/** Compiles with a fresh global scope (as an expression property does) and gives the entry. */
void* compileTamo (const Program& p, bool optimise, tamo::jit::JitObject& keep)
{
    tamo::jit::GlobalScope memory;

    // The passes are registered in the scope before the compiler is built on it. Without them the
    // same path gives the "off" case.
    if (optimise)
        for (auto id : { "ConstantFolding", "DeadCodeElimination", "Inlining", "BinaryOpOptimisation" })
            memory.addOptimization (id);

    tamo::jit::Compiler compiler (memory);
    // Handed out through the reference so that the caller holds the compiled object while it calls
    // the returned pointer.
    keep = compiler.compileJitObject (p.source);

    if (compiler.getErrorMessage().isNotEmpty())
    {
        std::fprintf (stderr, "%s: %s\n", p.name.c_str(), compiler.getErrorMessage().toRawUTF8());
        std::exit (1);
    }

    return keep[juce::Identifier (p.function)].function;
}

// Does not return, so compileTcc can go on after each test without handling the failure again.
void failTcc (const std::string& what)
{
    std::fprintf (stderr, "libtcc: %s\n", what.c_str());
    std::exit (1);
}

// The compiled code belongs to the state, so the caller must keep the state until its last call of
// the returned pointer and then delete it.
void* compileTcc (const Program& p, TCCState*& state)
{
    state = tcc_new();

    if (state == nullptr)
        failTcc ("no state");

    tcc_set_lib_path (state, OV_TCC_LIB_DIR);
    // libtcc needs the output type before it compiles anything.
    tcc_set_output_type (state, TCC_OUTPUT_MEMORY);

    if (tcc_compile_string (state, p.source.c_str()) != 0)
        failTcc ("compile " + p.name);

    // Places the code in memory that libtcc allocates itself. Symbol addresses are usable only
    // after this step.
    if (tcc_relocate (state, TCC_RELOCATE_AUTO) < 0)
        failTcc ("relocate " + p.name);

    return tcc_get_symbol (state, p.function.c_str());
}

void check (const Program& p, void* f, const char* who)
{
    // A missing function becomes NAN, which fails the comparison below like a wrong result.
    const auto result = f != nullptr ? reinterpret_cast<double (*) (double)> (f) (p.input) : NAN;

    // Written as a negated "less than" so that NaN fails too. The tolerance is relative above 1
    // and absolute below: 2.5e-9 for an expected 2.5, 1e-9 for 0.414. The large values of the
    // 100-function chain need the relative part.
    if (! (std::abs (result - p.expected) < 1.0e-9 * std::max (1.0, std::abs (p.expected))))
    {
        std::fprintf (stderr, "%s %s: %.17g, expected %.17g\n", who, p.name.c_str(), result, p.expected);
        std::exit (1);
    }
}

/** The reference value, computed by the C compiler of the benchmark itself. */
double reference (const Program& p)
{
    TCCState* s = nullptr;
    auto* f = compileTcc (p, s);
    // The call has to come before tcc_delete, which frees the code.
    const auto v = reinterpret_cast<double (*) (double)> (f) (p.input);
    tcc_delete (s);
    return v;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    std::vector<Program> programs = {
        { "get_expression", "double get(double input){ return input * 0.5 + (input > 1.0 ? 1.0 : 0.0);}", "get", 3.0, 0.0 },
        { "class_50_lines", makeClass50(), "process", 0.3, 0.0 },
        { "class_100_functions", makeClass100(), "f99", 0.75, 0.0 },
    };

    // Fills in the expected values, which start at 0.0, from libtcc's build of each text; check
    // then holds Tamo's results against them.
    for (auto& p : programs)
        p.expected = reference (p);

    constexpr int runs = 50;

    // An argument picks the cases whose name contains it.
    const std::string only = argc > 1 ? argv[1] : "";

    for (const auto& p : programs)
    {
        // A part of a name is enough: "class" picks both class programs.
        if (p.name.find (only) == std::string::npos)
            continue;

        for (const bool optimise : { false, true })
        {
            std::vector<double> tamoTimes, tccTimes, ratios;

            // 52 rounds, of which 50 are counted. Both compilers take a turn in each round, so a
            // slow stretch of the machine affects both.
            for (int i = 0; i < runs + 2; ++i)
            {
                tamo::jit::JitObject keep;
                auto start = Clock::now();
                auto* f = compileTamo (p, optimise, keep);
                // The time is taken before check, so running the compiled function is not part of
                // it. The same holds for libtcc below, whose state is deleted after its time is
                // taken.
                const auto tamo = millisecondsSince (start);
                check (p, f, "tamo");

                TCCState* state = nullptr;
                start = Clock::now();
                auto* g = compileTcc (p, state);
                const auto tcc = millisecondsSince (start);
                check (p, g, "tcc");
                tcc_delete (state);

                // The first two rounds warm the caches and are not counted.
                if (i < 2)
                    continue;

                tamoTimes.push_back (tamo);
                tccTimes.push_back (tcc);
                // The ratio is formed per round from neighbouring runs, so its median can differ
                // from the quotient of the two printed medians.
                ratios.push_back (tamo / tcc);
            }

            std::printf ("case=%s optimisations=%s tamo_ms=%.3f tamo_p95_ms=%.3f tcc_ms=%.3f tcc_p95_ms=%.3f ratio_vs_tcc=%.2f ratio_p95=%.2f\n",
                         p.name.c_str(), optimise ? "on" : "off", percentile (tamoTimes, 0.5), percentile (tamoTimes, 0.95),
                         percentile (tccTimes, 0.5), percentile (tccTimes, 0.95), percentile (ratios, 0.5), percentile (ratios, 0.95));
            std::fflush (stdout);
        }
    }

    return 0;
}

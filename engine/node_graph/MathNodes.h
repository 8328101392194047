#pragma once

// The math nodes: one fixed per-sample operation on every channel, most of
// them with their operand in the one parameter "Value". The block form and
// the frame form of an operation give the same result for every sample.

#include <atomic>
#include <cmath>

#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace math
{

/** Registers the math factory's node types, sorted by id. */
void registerMathNodes (NodeFactory& factory);

namespace Operations
{
/** Each operation: its id, the default of "Value", op (x, value) for one
    sample and block (data, n, value) for one channel, with the same result:
    a vector operation or the op in a plain loop (which vectorises). */
struct mul
{
    static constexpr const char* id = "mul";
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return x * v; }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};

struct add
{
    static constexpr const char* id = "add";
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float v) noexcept { return x + v; }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};

struct sub
{
    static constexpr const char* id = "sub";
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float v) noexcept { return x - v; }
    static void block (float* d, int n, float v) noexcept { juce::FloatVectorOperations::add (d, -v, n); }
};

/** x / Value for a positive Value, silence otherwise. */
struct div
{
    static constexpr const char* id = "div";
    static constexpr float defaultValue = 1.0f;
    static float gain (float v) noexcept { return v > 0.0f ? 1.0f / v : 0.0f; }
    static float op (float x, float v) noexcept { return x * gain (v); }

    static void block (float* d, int n, float v) noexcept
    {
        const float g = gain (v);

        for (int i = 0; i < n; ++i)
            d[i] *= g;
    }
};

struct tanh
{
    static constexpr const char* id = "tanh";
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return std::tanh (v * x); }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};

struct clip
{
    static constexpr const char* id = "clip";
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return juce::jlimit (-v, v, x); }

    /** The framework's vector clip, inlined: its min-then-max order four
        samples at a time (NaN and signed zeros come out as there), the
        remainder as its scalar form. */
    static void block (float* d, int n, float v) noexcept
    {
        const float lo = -v, hi = v;
        const int body = n & ~3;

        for (int i = 0; i < body; ++i)
        {
            const float m = d[i] < hi ? d[i] : hi;
            d[i] = m > lo ? m : lo;
        }

        for (int i = body; i < n; ++i)
            d[i] = juce::jmax (juce::jmin (d[i], hi), lo);
    }
};

struct sin
{
    static constexpr const char* id = "sin";
    static constexpr float defaultValue = 2.0f;
    static float op (float x, float) noexcept { return std::sin (x); }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};

struct pi
{
    static constexpr const char* id = "pi";
    static constexpr float defaultValue = 2.0f;
    static constexpr float factor = 3.1415927f;
    static float op (float x, float) noexcept { return x * factor; }
    static void block (float* d, int n, float) noexcept { juce::FloatVectorOperations::multiply (d, factor, n); }
};

struct sig2mod
{
    static constexpr const char* id = "sig2mod";
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float) noexcept { return x * 0.5f + 0.5f; }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};

struct abs
{
    static constexpr const char* id = "abs";
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float) noexcept { return std::abs (x); }
    static void block (float* d, int n, float) noexcept { juce::FloatVectorOperations::abs (d, d, n); }
};

struct clear
{
    static constexpr const char* id = "clear";
    static constexpr float defaultValue = 0.0f;
    static float op (float, float) noexcept { return 0.0f; }
    static void block (float* d, int n, float) noexcept { juce::FloatVectorOperations::clear (d, n); }
};

struct square
{
    static constexpr const char* id = "square";
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float) noexcept { return x * x; }
    static void block (float* d, int n, float) noexcept { juce::FloatVectorOperations::multiply (d, d, n); }
};

struct sqrt
{
    static constexpr const char* id = "sqrt";
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float) noexcept { return std::sqrt (x); }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};

struct pow
{
    static constexpr const char* id = "pow";
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return std::pow (x, v); }
    static void block (float* d, int n, float v) noexcept { for (int i = 0; i < n; ++i) d[i] = op (d[i], v); }
};
} // namespace Operations

/** One operation with its "Value" (0..1; one per voice when V is 256). A
    value set while a voice renders changes that voice; one set anywhere
    else every voice. Each slot is one atomic float: a reader sees the old or
    the new value, read once per block or frame. */
template <class Op, int V>
class OpNode : public OrvaDspBase
{
public:
    OpNode()
    {
        for (auto& v : value)
            v.store (Op::defaultValue, std::memory_order_relaxed);
    }

    void createParameters (juce::Array<ParameterData>& d) override
    {
        ParameterData p ("Value", { 0.0, 1.0, 0.01 }, (double) Op::defaultValue);
        p.callback = [this] (double v) { setValue (v); };
        d.add (p);
    }

    void prepare (PrepareSpecs specs) override { value.prepare (specs.voiceIndex); }

    bool isPolyphonic() const override { return V > 1; }

    void setValue (double v) noexcept
    {
        const float f = (float) v;

        if (V == 1 || getRenderingVoice (value) >= 0)
            value.get().store (f, std::memory_order_relaxed);
        else
            for (auto& slot : value)
                slot.store (f, std::memory_order_relaxed);
    }

    float getValue() const noexcept
    {
        if constexpr (V == 1)
            return value.getFirst().load (std::memory_order_relaxed);
        else
            return value.get().load (std::memory_order_relaxed);
    }

    void process (SignalBlock& b) noexcept
    {
        const float v = getValue();

        for (int c = 0; c < b.numChannels; ++c)
            Op::block (b.data[c], b.numSamples, v);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        const float v = getValue();

        for (int c = 0; c < numChannels; ++c)
            frame[c] = Op::op (frame[c], v);
    }

    void reset() noexcept {}

private:
    PolyData<std::atomic<float>, V> value;
};

} // namespace math
} // namespace nodeloom

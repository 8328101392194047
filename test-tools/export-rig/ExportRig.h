#pragma once

// The compiled node library that exported network classes name, as thin
// templates over the engine's node implementations and the registry of the
// pre-built networks, so that exported files compile and run beside the
// networks they came from. Only the forms the fixture networks use.
//
// Each container does what the engine's container of that factory id does
// to a block (the same pieces, copies and sums in the same order), so a
// compiled network gives the very samples of the interpreted one. A chain,
// split or multi of gains whose ramps rest runs as one pass over the block
// instead (rig::kernels), each sample through the same operations.

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "engine/node_graph/Connections.h"
#include "engine/node_graph/CoreNodes.h"
#include "engine/node_graph/HardcodedNode.h"
#include "engine/node_graph/MathNodes.h"

namespace nodeloom
{
namespace rig
{

//==============================================================================
/** What an exported class declares of its outer parameters. */
struct ParameterData : public nodeloom::ParameterData
{
    ParameterData (const juce::String& id, juce::NormalisableRange<double> r) : nodeloom::ParameterData (id, r) {}

    void setDefaultValue (double v) { defaultValue = v; }

    template <class F>
    void setCallback (F&& f) { callback = std::forward<F> (f); }
};

/** A connection to a registered parameter: a call maps a value of 0..1
    into the connection's range, or passes it through its converter, as the
    engine's connections do. */
struct ParameterRef
{
    void operator() (double x) const
    {
        if (converter != nullptr)
        {
            if (record.callback)
                record.callback (converter (x));
        }
        else if (subtractFromOne)
        {
            HardcodedNode::callRecord (record, juce::jlimit (0.0, 1.0, 1.0 - x));
        }
        else
        {
            HardcodedNode::callRecord (record, x);
        }
    }

    void callUnscaled (double x) const
    {
        if (record.callback)
            record.callback (x);
    }

    void addConversion (const juce::Identifier& id)
    {
        subtractFromOne = id.toString() == "SubtractFromOne";
        converter = ConnectionBase::getConverterFunction (id.toString());
    }

    nodeloom::ParameterData record;
    ConnectionBase::ConverterFunction converter = nullptr;
    bool subtractFromOne = false;
};

/** One input of a combined parameter. */
struct CombinedRef
{
    const CombinedRef* operator->() const noexcept { return this; }

    void SetValue (double v) const noexcept { set (ParameterCombiner::SetValue, v); }
    void Multiply (double v) const noexcept { set (ParameterCombiner::Multiply, v); }
    void Add (double v) const noexcept { set (ParameterCombiner::Add, v); }

    void addConversion (const juce::Identifier& conversion, const juce::Identifier& input) const
    {
        combiner->addConversion (conversion, input);
    }

    ParameterCombiner* combiner = nullptr;

private:
    void set (int input, double v) const noexcept
    {
        combiner->setInput (input, v);
        combiner->update();
    }
};

//==============================================================================
/** Leaves whose block, while their ramp rests, is the block times one factor
    (getSettledGain()). Opt-in: a wrapper that does more than its child's
    process() (skip, mod) is never one. */
template <class T>
struct IsGain : std::false_type {};

template <int NV>
struct IsGain<core::gain_impl<NV>> : std::true_type {};

/** Kernels of containers of settled gains: one pass over each channel where
    the engine's containers make one per child, each sample through the same
    float operations in the same order, so the samples are the same (the
    targets built have no fused multiply-add to contract them into). */
namespace kernels
{
/** Every sample of the first numChannels channels replaced by opFor (c) (x),
    the channels two by two in one loop. */
template <class OpFor>
inline void mapSamples (float* const* data, int numChannels, int numSamples, OpFor&& opFor) noexcept
{
    int c = 0;

    for (; c + 1 < numChannels; c += 2)
    {
        float* a = data[c];
        float* b = data[c + 1];
        const auto opA = opFor (c);
        const auto opB = opFor (c + 1);

#pragma GCC unroll 4
        for (int i = 0; i < numSamples; ++i)
        {
            a[i] = opA (a[i]);
            b[i] = opB (b[i]);
        }
    }

    if (c < numChannels)
    {
        float* a = data[c];
        const auto opA = opFor (c);

        for (int i = 0; i < numSamples; ++i)
            a[i] = opA (a[i]);
    }
}

/** x * g[0] * g[1] ... (a chain). */
template <size_t N>
struct Series
{
    float operator() (float x) const noexcept
    {
        for (size_t k = 0; k < N; ++k)
            x *= g[k];

        return x;
    }

    std::array<float, N> g;
};

/** x * g[0] + x * g[1] + ... (a split: the first child in place, each other's copy added). */
template <size_t N>
struct SumOfProducts
{
    float operator() (float x) const noexcept
    {
        float y = x * g[0];

        for (size_t k = 1; k < N; ++k)
        {
            const float w = x * g[k];
            y += w;
        }

        return y;
    }

    std::array<float, N> g;
};
} // namespace kernels

//==============================================================================
/** The children of a container, in order. */
template <class... Ts>
struct Children
{
    /** Every child a gain (the containers' settled-gain kernels apply). */
    static constexpr bool allGains = (IsGain<Ts>::value && ...);

    template <size_t I>
    auto& get() noexcept { return std::get<I> (children); }

    template <class F>
    void forEach (F&& f) noexcept
    {
        std::apply ([&] (auto&... c) { (f (c), ...); }, children);
    }

    /** Each child prepared with the specs, then reset, as the engine's containers do. */
    void prepareChildren (PrepareSpecs specs)
    {
        forEach ([&] (auto& c) { c.prepare (specs); c.reset(); });
    }

    void reset() noexcept { forEach ([] (auto& c) { c.reset(); }); }

    /** The children's gains in order; false once one ramps (the rest take their posts when they process). */
    bool settledGains (std::array<float, sizeof... (Ts)>& g) noexcept
    {
        size_t i = 0;
        bool settled = true;

        forEach ([&] (auto& c)
        {
            if (settled)
                settled = c.getSettledGain (g[i++]);
        });

        return settled;
    }

    void handleOrvaEvent (orva::OrvaEvent& e) noexcept
    {
        forEach ([&] (auto& c) { c.handleOrvaEvent (e); });
    }

    std::tuple<Ts...> children;
};

/** The node at the index path below a container. */
template <class T>
T* findNode (T& t) noexcept
{
    return &t;
}

template <int I, int... Rest, class T>
auto* findNode (T& t) noexcept
{
    return findNode<Rest...> (t.template get<(size_t) I>());
}

inline SignalBlock subBlock (const SignalBlock& b, float** store, int first, int n, int offset, int numSamples) noexcept
{
    for (int c = 0; c < n; ++c)
        store[c] = b.data[first + c] + offset;

    SignalBlock s;
    s.data = store;
    s.numChannels = n;
    s.numSamples = numSamples;
    return s;
}

//==============================================================================
/** A compiled network the registry made, driven like a node implementation. */
class ExportedNode
{
public:
    virtual ~ExportedNode() = default;

    virtual void prepare (PrepareSpecs specs) = 0;
    virtual void process (SignalBlock& b) noexcept = 0;
    virtual void processSingle (float* frame, int numChannels) noexcept = 0;
    virtual void reset() noexcept = 0;

    /** The outer parameters, their callbacks already called with their defaults. */
    virtual juce::Array<nodeloom::ParameterData>& getOuterParameters() noexcept = 0;
    virtual HardcodedNode& getRegistry() noexcept = 0;
};

template <class I>
class Exported : public I,
                 public ExportedNode
{
public:
    Exported()
    {
        juce::Array<rig::ParameterData> list;
        I::createParameters (list);

        for (auto& p : list)
            outer.add (p);

        for (auto& p : outer)
            if (p.callback)
                p.callback (p.defaultValue);
    }

    void createParameters (juce::Array<nodeloom::ParameterData>& d) override { d.addArray (outer); }

    void prepare (PrepareSpecs specs) override { I::prepare (specs); }
    void process (SignalBlock& b) noexcept override { I::process (b); }
    void processSingle (float* frame, int numChannels) noexcept override { I::processSingle (frame, numChannels); }
    void reset() noexcept override { I::reset(); }
    juce::Array<nodeloom::ParameterData>& getOuterParameters() noexcept override { return outer; }
    HardcodedNode& getRegistry() noexcept override { return *this; }

private:
    juce::Array<nodeloom::ParameterData> outer;
};

using Maker = std::function<std::unique_ptr<ExportedNode>()>;

inline std::map<juce::String, Maker>& registry()
{
    static std::map<juce::String, Maker> makers;
    return makers;
}

template <class I>
bool registerExported()
{
    registry()[I::getStaticId().toString()] = [] { return std::unique_ptr<ExportedNode> (new Exported<I>()); };
    return true;
}

/** The compiled network registered under the id, or null. */
inline std::unique_ptr<ExportedNode> create (const juce::String& id)
{
    auto it = registry().find (id);
    return it != registry().end() ? it->second() : nullptr;
}

} // namespace rig

//==============================================================================
/** The base of an exported class: the registry over the network T. */
template <class T>
class hardcoded : public hardcoded_pimpl<T>
{
public:
    using ParameterData = rig::ParameterData;

    rig::ParameterRef getParameter (const juce::String& path, const juce::NormalisableRange<double>& range) const
    {
        return { HardcodedNode::getParameter (path, range) };
    }

    rig::CombinedRef getCombinedParameter (const juce::String& path, const juce::NormalisableRange<double>& range,
                                           const juce::Identifier& input)
    {
        return { HardcodedNode::getCombinedParameter (path, range, input) };
    }

    void setNodeProperty (const juce::String& path, const juce::var& value, bool isPublic)
    {
        juce::ignoreUnused (isPublic);
        HardcodedNode::setNodeProperty (path, value);
    }

    template <class N, class F>
    void setInternalModulationParameter (N* node, F&& f)
    {
        if (node != nullptr)
            node->setModulationCallback (std::forward<F> (f));
    }

    void prepare (PrepareSpecs specs) override
    {
        obj.prepare (specs);
        obj.reset();
    }

    void process (SignalBlock& b) noexcept { obj.process (b); }
    void processSingle (float* frame, int numChannels) noexcept { obj.processSingle (frame, numChannels); }
    void reset() noexcept { obj.reset(); }
    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override { obj.handleOrvaEvent (e); }

protected:
    T& obj = this->getNetwork();
};

/** The converters of connections by name. */
namespace ConverterIds
{
inline const juce::Identifier Identity ("Identity"), Decibel2Gain ("Decibel2Gain"), Gain2Decibel ("Gain2Decibel"),
                              SubtractFromOne ("SubtractFromOne"), DryAmount ("DryAmount"), WetAmount ("WetAmount");
} // namespace ConverterIds

//==============================================================================
/** Leaves: the engine's implementations, which run as they are. */
namespace core
{
using gain = gain_impl<1>;
using gain_poly = gain_impl<numPolyVoices>;
using ramp = ramp_impl<1>;
using ramp_poly = ramp_impl<numPolyVoices>;
} // namespace core

namespace math
{
using mul = OpNode<Operations::mul, 1>;
using add = OpNode<Operations::add, 1>;
} // namespace math

/** A modulation source whose changed value goes to the callback after every block, frame and event. */
namespace wrap
{
template <class T>
class mod : public T
{
public:
    void setModulationCallback (std::function<void (double)> f) { callback = std::move (f); }

    void process (SignalBlock& b) noexcept
    {
        T::process (b);
        forward();
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        T::processSingle (frame, numChannels);
        forward();
    }

    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override
    {
        T::handleOrvaEvent (e);
        forward();
    }

private:
    void forward() noexcept
    {
        double v = 0.0;

        if (T::handleModulation (v) && callback)
            callback (v);
    }

    std::function<void (double)> callback;
};
} // namespace wrap

/** A child of fixed channel count. */
template <int C, class T>
class fix : public T
{
public:
    static constexpr int numChannels = C;

    void prepare (PrepareSpecs specs)
    {
        specs.numChannels = C;
        T::prepare (specs);
    }
};

namespace rig
{
template <int C, class T>
struct IsGain<fix<C, T>> : IsGain<T> {};
} // namespace rig

/** A bypassed child: prepared, never run. */
template <class T>
class skip : public T
{
public:
    void process (SignalBlock&) noexcept {}
    void processSingle (float*, int) noexcept {}
};

//==============================================================================
namespace container
{

template <class... Ts>
struct chain : public rig::Children<Ts...>
{
    void prepare (PrepareSpecs specs) { this->prepareChildren (specs); }

    void process (SignalBlock& b) noexcept
    {
        if constexpr (rig::Children<Ts...>::allGains)
        {
            std::array<float, sizeof... (Ts)> g;

            if (this->settledGains (g))
            {
                const rig::kernels::Series<sizeof... (Ts)> op { g };
                rig::kernels::mapSamples (b.data, b.numChannels, b.numSamples, [&op] (int) { return op; });
                return;
            }
        }

        this->forEach ([&] (auto& c) { c.process (b); });
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        const int n = juce::jlimit (0, maxChannels, numChannels);
        this->forEach ([&] (auto& c) { c.processSingle (frame, n); });
    }
};

template <class... Ts>
struct split : public rig::Children<Ts...>
{
    void prepare (PrepareSpecs specs)
    {
        this->prepareChildren (specs);
        preparedChannels = juce::jlimit (1, maxChannels, specs.numChannels);
        splitBuffer.setSize (2 * preparedChannels, juce::jmax (1, specs.blockSize));
    }

    void process (SignalBlock& block) noexcept
    {
        const int piece = splitBuffer.getNumSamples();
        const int numChannels = juce::jmin (block.numChannels, preparedChannels);
        float* channels[maxChannels];

        if constexpr (rig::Children<Ts...>::allGains && sizeof... (Ts) > 1)
        {
            std::array<float, sizeof... (Ts)> g;

            if (this->settledGains (g))
            {
                const rig::kernels::SumOfProducts<sizeof... (Ts)> op { g };
                rig::kernels::mapSamples (block.data, numChannels, block.numSamples, [&op] (int) { return op; });

                return;
            }
        }

        for (int offset = 0; offset < block.numSamples; offset += piece)
        {
            auto part = rig::subBlock (block, channels, 0, numChannels, offset, juce::jmin (piece, block.numSamples - offset));
            part.events = block.events;

            float* inputChannels[maxChannels];
            float* workChannels[maxChannels];
            const auto input = part.copyInto (splitBuffer, 0, inputChannels);
            bool first = true;

            this->forEach ([&] (auto& child)
            {
                if (first)
                {
                    first = false;
                    child.process (part);
                    return;
                }

                auto work = input.copyInto (splitBuffer, 1, workChannels);
                child.process (work);
                part.add (work);
            });
        }
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        const int n = juce::jlimit (0, maxChannels, numChannels);
        float input[maxChannels], work[maxChannels];
        std::copy (frame, frame + n, input);
        bool first = true;

        this->forEach ([&] (auto& child)
        {
            if (first)
            {
                first = false;
                child.processSingle (frame, n);
                return;
            }

            std::copy (input, input + n, work);
            child.processSingle (work, n);

            for (int c = 0; c < n; ++c)
                frame[c] += work[c];
        });
    }

    juce::AudioSampleBuffer splitBuffer;
    int preparedChannels = 1;
};

template <class... Ts>
struct multi : public rig::Children<Ts...>
{
    void prepare (PrepareSpecs specs)
    {
        this->forEach ([&] (auto& c)
        {
            auto s = specs;
            s.numChannels = std::decay_t<decltype (c)>::numChannels;
            c.prepare (s);
            c.reset();
        });
    }

    void process (SignalBlock& block) noexcept
    {
        if constexpr (rig::Children<Ts...>::allGains)
            if (processSettled (block))
                return;

        int start = 0;
        float* channels[maxChannels];

        this->forEach ([&] (auto& child)
        {
            const int n = std::decay_t<decltype (child)>::numChannels;

            if (block.numChannels >= start + n)
            {
                auto part = rig::subBlock (block, channels, start, n, 0, block.numSamples);
                child.process (part);
            }

            start += n;
        });
    }

    /** Each channel of a child that processes times its gain, when none of them ramps. */
    bool processSettled (SignalBlock& block) noexcept
    {
        float factors[maxChannels];
        int start = 0, covered = 0;
        bool settled = true;

        this->forEach ([&] (auto& child)
        {
            const int n = std::decay_t<decltype (child)>::numChannels;

            if (settled && block.numChannels >= start + n)
            {
                float g = 0.0f;
                settled = child.getSettledGain (g);

                for (int c = start; c < start + n; ++c)
                    factors[c] = g;

                covered = start + n;
            }

            start += n;
        });

        if (! settled)
            return false;

        rig::kernels::mapSamples (block.data, covered, block.numSamples,
                                  [&factors] (int c) { return rig::kernels::Series<1> { { factors[c] } }; });

        return true;
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        int start = 0;

        this->forEach ([&] (auto& child)
        {
            const int n = std::decay_t<decltype (child)>::numChannels;

            if (start + n <= numChannels)
                child.processSingle (frame + start, n);

            start += n;
        });
    }
};

template <class... Ts>
struct modchain : public rig::Children<Ts...>
{
    void prepare (PrepareSpecs specs)
    {
        size = juce::jmax (1, specs.blockSize / 8);
        specs.blockSize = size;
        specs.sampleRate *= 0.125;
        this->prepareChildren (specs);
        buffer.allocate ((size_t) size, true);
    }

    void reset() noexcept
    {
        rig::Children<Ts...>::reset();
        frameCountdown = 0;
    }

    void process (SignalBlock& block) noexcept
    {
        const int n = juce::jmin (block.numSamples / 8, size);
        juce::FloatVectorOperations::clear (buffer.get(), size);

        float* channel[1] = { buffer.get() };
        SignalBlock b;
        b.data = channel;
        b.numChannels = 1;
        b.numSamples = n;
        b.events = block.events;
        this->forEach ([&] (auto& c) { c.process (b); });
    }

    void processSingle (float*, int) noexcept
    {
        if (--frameCountdown > 0)
            return;

        frameCountdown = 8;
        float value = 0.0f;
        this->forEach ([&] (auto& c) { c.processSingle (&value, 1); });
    }

    juce::HeapBlock<float> buffer;
    int size = 0, frameCountdown = 0;
};

template <int C, class... Ts>
struct frame_block : public rig::Children<Ts...>
{
    void prepare (PrepareSpecs specs)
    {
        specs.blockSize = 1;
        this->prepareChildren (specs);
    }

    void process (SignalBlock& block) noexcept
    {
        float frame[maxChannels];
        const int present = juce::jmin (block.numChannels, C);

        for (int i = 0; i < block.numSamples; ++i)
        {
            for (int c = 0; c < C; ++c)
                frame[c] = c < present ? block.data[c][i] : 0.0f;

            this->forEach ([&] (auto& child) { child.processSingle (frame, C); });

            for (int c = 0; c < present; ++c)
                block.data[c][i] = frame[c];
        }
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        float padded[C] = {};
        std::copy (frame, frame + juce::jlimit (0, C, numChannels), padded);
        this->forEach ([&] (auto& child) { child.processSingle (padded, C); });
        std::copy (padded, padded + juce::jlimit (0, C, numChannels), frame);
    }
};

template <class... Ts>
using frame2_block = frame_block<2, Ts...>;

} // namespace container

} // namespace nodeloom

//==============================================================================
#define SET_ORVA_NODE_ID(name) static juce::Identifier getStaticId() { return juce::Identifier (name); }
#define SET_ORVA_POLY_NODE_ID(name) SET_ORVA_NODE_ID (name)
#define GET_SELF_AS_OBJECT(type) type& getSelf() noexcept { return *this; }
#define SET_ORVA_NODE_IS_MODULATION_SOURCE(isSource) static constexpr bool isModulationSourceNode = isSource
#define FIND_NODE(object, ...) ::nodeloom::rig::findNode<__VA_ARGS__> (object)
#define REGISTER_MONO [[maybe_unused]] static const bool exportedRegistration = ::nodeloom::rig::registerExported<instance>()
#define REGISTER_POLY [[maybe_unused]] static const bool exportedRegistration = ::nodeloom::rig::registerExported<instance<::nodeloom::numPolyVoices>>()
#define DEFINE_EXTERN_NODE_TEMPLATE(monoName, polyName, type) using monoName = type<1>; using polyName = type<::nodeloom::numPolyVoices>
#define DEFINE_EXTERN_NODE_TEMPIMPL(type) static_assert (sizeof (type<1>) > 0, "")

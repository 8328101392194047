#pragma once

// What every leaf node's implementation object is to the node that wraps
// it: its parameters, its hooks and its display, which the interface makes
// through the display maker the composition installs.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#include "engine/node_graph/NodeParameter.h"

namespace orva
{
class PooledUIUpdater;
}

namespace nodeloom
{

class HardcodedNode;
class RestorableNode;

/** A display of a node as the engine sees it: the interface's component
    behind it (made by NodeDisplays, owned by whoever asked for it). */
class ExtraDisplay
{
public:
    virtual ~ExtraDisplay() = default;
};

/** The root of every implementation class: it declares its parameters. */
class ParameterHolder
{
public:
    virtual ~ParameterHolder() = default;

    /** Appends the declarations, in the order the node creates the parameters. */
    virtual void createParameters (juce::Array<ParameterData>& data) = 0;
};

/** The interface of every implementation class and of the wrappers around
    one. Besides these, every implementation offers the non-virtual
    process (SignalBlock&), processSingle (float* frame, int numChannels) and
    reset(), and a modulation source handleModulation (double&), which hands
    out a changed value once. process(), processSingle(), handleOrvaEvent()
    and reset() run on the audio thread; the rest never does. */
class OrvaDspBase : public ParameterHolder
{
public:
    ~OrvaDspBase() override { masterReference.clear(); }

    virtual int getExtraWidth() const { return 0; }
    virtual int getExtraHeight() const { return 0; }

    /** Binds the object's node properties to the node. */
    virtual void initialise (NodeBase* node) { juce::ignoreUnused (node); }

    virtual void prepare (PrepareSpecs specs) { juce::ignoreUnused (specs); }

    /** Asked once the network has built all its nodes: true makes the node initialise the object again. */
    virtual bool needsReinitialise() const { return false; }

    virtual HardcodedNode* getAsHardcodedNode() noexcept { return nullptr; }
    virtual RestorableNode* getAsRestorableNode() noexcept { return nullptr; }
    virtual void handleOrvaEvent (orva::OrvaEvent& e) noexcept { juce::ignoreUnused (e); }

    /** A new display, owned by the caller; null without one. Message thread. */
    virtual ExtraDisplay* createExtraComponent (orva::PooledUIUpdater* updater) { juce::ignoreUnused (updater); return nullptr; }

    virtual bool isPolyphonic() const { return false; }

    JUCE_DECLARE_WEAK_REFERENCEABLE (OrvaDspBase)
};

/** The displays the engine's nodes ask for: the interface library installs
    the maker at start-up; without one (a headless engine) there are none. */
struct NodeDisplays
{
    enum class Kind
    {
        modulationSource,   ///< the strip a connection is dragged from
        modulationPlotter,  ///< the strip with the bars of the sent values
        filterCurve,        ///< the response of a filters::CoefficientProvider
        audioFile,          ///< the waveform of an AudioFileNodeBase's audio file
        sendConnection,     ///< the bar of a send or receive in the pair's colour (the object is a routing::SendBase)
        oscillatorWaveform, ///< the icon of an oscillator's waveform
        midiMeter,          ///< a MIDI source's meter above the strip
        timerLight,         ///< a timer's light above the strip
        tempoTime,          ///< a tempo sync's time in the strip
        tableEditor,        ///< a table node's curve above the strip
        sliderPackEditor,   ///< a sequencer's slider pack above the strip
        spectrum,           ///< an analyser's spectrum (the object is an analyse::Helpers::AnalyserDataProvider)
        oscilloscope,       ///< an analyser's waveform (the object is an analyse::Helpers::AnalyserDataProvider)
        codeLine            ///< an expression node's code field (the object is a core::simple_jit)
    };

    using Maker = std::function<ExtraDisplay* (Kind, OrvaDspBase& object, orva::PooledUIUpdater* updater)>;

    static void setMaker (Maker m);

    /** A new display, or null. Message thread. */
    static ExtraDisplay* create (Kind kind, OrvaDspBase& object, orva::PooledUIUpdater* updater);
};

//==============================================================================
/** A modulation value of one voice: set on the audio thread, handed out once. */
struct ModValue
{
    void setModValue (double v) noexcept
    {
        value = v;
        changed = true;
    }

    /** The value when it changed since the last call. */
    bool getChangedValue (double& v) noexcept
    {
        if (! changed)
            return false;

        changed = false;
        v = value;
        return true;
    }

    bool changed = false;
    double value = 0.0;
};

/** A value that threads outside a voice hand to every voice of an
    implementation: they post it (lock-free), and the audio thread takes it
    into a voice's state the next time it renders that voice. A value set on
    the thread that renders the voice goes into its state at once instead
    (setDirect()), which also counts the posts so far as taken. */
template <class T>
class VoiceRequest
{
public:
    explicit VoiceRequest (T initial = {}) noexcept : value (initial) {}

    forcedinline void post (T v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        serial.fetch_add (1, std::memory_order_release);
    }

    T getLastPosted() const noexcept { return value.load (std::memory_order_relaxed); }

    /** Calls apply (value) when a post came since the voice last took one. Audio thread. */
    template <class Apply>
    forcedinline void takeInto (std::uint32_t& seen, Apply&& apply) const noexcept
    {
        T v {};

        if (takeNew (seen, v))
            apply (v);
    }

    /** takeInto() for a caller that applies the value itself: true, with the
        value in out, when a post came since the voice last took one. */
    forcedinline bool takeNew (std::uint32_t& seen, T& out) const noexcept
    {
        const auto s = serial.load (std::memory_order_acquire);

        if (s == seen)
            return false;

        seen = s;
        out = value.load (std::memory_order_relaxed);
        return true;
    }

    /** The voice's state was set on its own thread: older posts don't count for it. */
    void markTaken (std::uint32_t& seen) const noexcept { seen = serial.load (std::memory_order_acquire); }

    /** For an implementation of a single voice, all of whose values come this
        way: the value alone, without counting (no locked instruction). The
        voice takes it with takeChanged(). */
    forcedinline void store (T v) noexcept { value.store (v, std::memory_order_release); }

    /** Calls apply (value) when the value differs, bit for bit, from the one
        last taken (which it then becomes). Audio thread. */
    template <class Apply>
    forcedinline void takeChanged (T& taken, Apply&& apply) const noexcept
    {
        const T v = value.load (std::memory_order_acquire);

        if (std::memcmp (&v, &taken, sizeof (T)) != 0)
        {
            taken = v;
            apply (v);
        }
    }

private:
    std::atomic<T> value;
    std::atomic<std::uint32_t> serial { 0 };
};

/** The voice the calling thread renders when it renders one of this
    polyphonic data (-1 otherwise; a mono object never counts as in a voice,
    so all its writes from outside take the posted path). */
template <class T, int NV>
int getRenderingVoice (const PolyData<T, NV>& d) noexcept
{
    if constexpr (NV == 1)
        return -1;
    else
        return d.getVoiceIndex() != nullptr ? d.getVoiceIndex()->getVoiceForCurrentThread() : -1;
}

namespace detail
{
template <class T, class = void>
struct IsModulationSource : std::false_type {};

template <class T>
struct IsModulationSource<T, std::void_t<decltype (std::declval<T&>().handleModulation (std::declval<double&>()))>> : std::true_type {};
} // namespace detail

/** Whether an implementation class sends modulation (it has handleModulation()). */
template <class T>
constexpr bool isModulationSourceType = detail::IsModulationSource<T>::value;

} // namespace nodeloom

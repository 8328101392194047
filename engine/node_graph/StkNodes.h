#pragma once

// Units of the synthesis toolkit as node implementations: each voice owns a
// toolkit object made in place in its slot, for the rate the node was
// prepared with.
//
// The toolkit keeps one process-wide sample rate, which its constructors
// and its rate-dependent setters read. It is changed only under
// ToolkitRate's lock, which prepare, construction and destruction take (off
// the audio thread). On the audio thread a rate-dependent call (a note, a
// frequency, a reverb time) runs only while the lock is free and taken
// without waiting, with its argument scaled from the slot's rate to the
// toolkit's resting rate; while another node prepares, the call waits in
// the slot for the next block.
//
// Parameter writes made outside the voice being rendered are posted and
// taken into each slot the next time it renders; a write made while a voice
// renders goes into that voice's slot only.

#include <stk/Chorus.h>
#include <stk/DelayA.h>
#include <stk/DelayL.h>
#include <stk/FormSwep.h>
#include <stk/Guitar.h>
#include <stk/JCRev.h>
#include <stk/PRCRev.h>
#include <stk/Plucked.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/node_graph/OrvaDspBase.h"

namespace nodeloom
{

class NodeFactory;

namespace stk
{

/** The lock around the toolkit's process-wide rate and its object lists. */
struct ToolkitRate
{
    static std::mutex& getLock() noexcept;

    /** Switches the toolkit's printed warnings off, once. */
    static void initialiseToolkit();

    /** The toolkit's rate; read it only while holding the lock. */
    static double getResting() noexcept { return ::stk::Stk::sampleRate(); }
};

/** One voice's toolkit object, made in place, with the rate it was made for. */
template <class T, int N>
struct SampleRateWrapper
{
    static_assert (N >= (int) sizeof (T), "the storage must hold one object");

    static constexpr int maxParameters = 2;

    SampleRateWrapper() noexcept { std::memset (storage, 0, sizeof (storage)); }
    ~SampleRateWrapper() { destroyObject(); }

    void setObject (T* newObject, double rate) noexcept
    {
        sampleRate = rate;
        object = newObject;
        object->ignoreSampleRateChange (true);
    }

    void destroyObject() noexcept
    {
        if (object != nullptr)
        {
            object->~T();
            object = nullptr;
            std::memset (storage, 0, sizeof (storage));
        }
    }

    float release = 0.0f;
    alignas (T) unsigned char storage[N];
    double sampleRate = 0.0;
    T* object = nullptr;

    // What waits for this slot: parameter values, a note, a note-off after it.
    std::array<double, maxParameters> pending {};
    std::array<bool, maxParameters> dirty {};
    std::array<std::uint32_t, maxParameters> seen {};
    double noteFrequency = 0.0, noteAmplitude = 0.0;
    bool notePending = false, noteOffPending = false;
    bool noteFresh = false;   ///< a note started and no block or frame since

    JUCE_DECLARE_NON_COPYABLE (SampleRateWrapper)
};

namespace helper
{
/** The chorus with its two modulators detached from the toolkit's rate changes. */
struct ChorusObject : ::stk::Chorus
{
    explicit ChorusObject (::stk::StkFloat baseDelay) : ::stk::Chorus (baseDelay)
    {
        mods_[0].ignoreSampleRateChange (true);
        mods_[1].ignoreSampleRateChange (true);
    }
};

inline juce::NormalisableRange<double> rangeWithCentre (double start, double end, double interval, double centre)
{
    juce::NormalisableRange<double> r (start, end, interval);
    r.skew = std::log (0.5) / std::log ((centre - start) / (end - start));
    return r;
}

struct ParameterSpec
{
    const char* id;
    double minimum, maximum, step;
    double centre;        ///< 0: linear
    bool rateDependent;   ///< the toolkit's setter reads its rate
};

/** A unit's description: its object, parameters, setters, frame step and notes.
    scale is the slot's rate mapped to the toolkit's rate (toolkit / slot). */
struct DelayA
{
    using Object = ::stk::DelayA;
    static constexpr const char* nodeId = "delay_a";
    static constexpr int width = 1, numSets = 1;
    static constexpr bool instrument = false, mixChannels = false;
    static constexpr std::array<ParameterSpec, 1> parameters { { { "Delay", 0.0, 10.0, 0.0, 0.0, false } } };

    static Object* create (void* where) { return new (where) Object (0.5, 4095); }

    template <class Slot>
    static void set (Slot& s, int, double v, double) noexcept
    {
        double samples = v * 0.001 * s.sampleRate;
        samples = samples < 0.5 ? 0.5 : juce::jmin (samples, (double) s.object->getMaximumDelay());
        s.object->setDelay (samples);
    }

    static double tick (Object& o, double x) noexcept { return o.tick (x); }
};

struct DelayL
{
    using Object = ::stk::DelayL;
    static constexpr const char* nodeId = "delay_l";
    static constexpr int width = 1, numSets = 1;
    static constexpr bool instrument = false, mixChannels = false;
    static constexpr std::array<ParameterSpec, 1> parameters { { { "Delay", 0.0, 10.0, 0.0, 0.0, false } } };

    static Object* create (void* where) { return new (where) Object (0.0, 4095); }

    template <class Slot>
    static void set (Slot& s, int i, double v, double scale) noexcept { DelayA::set (s, i, v, scale); }

    static double tick (Object& o, double x) noexcept { return o.tick (x); }
};

/** One filter per channel; the slot keeps the frequency and radius it last set. */
struct FormSwep
{
    using Object = ::stk::FormSwep;
    static constexpr const char* nodeId = "formswep";
    static constexpr int width = 2, numSets = 2;
    static constexpr bool instrument = false, mixChannels = false;
    static constexpr std::array<ParameterSpec, 2> parameters { { { "Frequency", 20.0, 20000.0, 0.1, 1000.0, true },
                                                                 { "Radius", 0.01, 0.99, 0.01, 0.0, true } } };

    static Object* create (void* where) { return new (where) Object(); }

    template <class Slot>
    static void set (Slot& s, int i, double v, double scale) noexcept
    {
        s.applied[(size_t) i] = v;
        const double f = s.applied[0], r = s.applied[1];

        // The toolkit refuses (and reports) what lies outside these.
        if (f >= 0.0 && r >= 0.0 && r < 1.0 && f * scale <= 0.5 * ToolkitRate::getResting())
            s.object->setResonance (f * scale, r);
    }

    static double tick (Object& o, double x) noexcept { return o.tick (x); }
};

template <class T>
struct Reverb
{
    using Object = T;
    static constexpr int width = 2, numSets = 1;
    static constexpr bool instrument = false, mixChannels = true;
    static constexpr std::array<ParameterSpec, 1> parameters { { { "Reverb Time", 0.0, 10.0, 0.0, 0.0, true } } };

    static Object* create (void* where) { return new (where) Object (1.0); }

    /** The toolkit takes positive times only: 0 keeps the time the reverb has. */
    template <class Slot>
    static void set (Slot& s, int, double v, double scale) noexcept
    {
        if (v > 0.0)
            s.object->setT60 (v / scale);
    }

    static double tick (Object& o, double x) noexcept { return o.tick (x, 0); }
};

struct JCRev : Reverb<::stk::JCRev> { static constexpr const char* nodeId = "jc_rev"; };
struct PRCRev : Reverb<::stk::PRCRev> { static constexpr const char* nodeId = "prc_rev"; };

struct Chorus
{
    using Object = ChorusObject;
    static constexpr const char* nodeId = "chorus";
    static constexpr int width = 2, numSets = 1;
    static constexpr bool instrument = false, mixChannels = true;
    static constexpr std::array<ParameterSpec, 2> parameters { { { "Depth", 0.0, 1.0, 0.0, 0.0, false },
                                                                 { "Frequency", 0.1, 10.0, 0.1, 0.0, true } } };

    static Object* create (void* where) { return new (where) Object (6000.0); }

    template <class Slot>
    static void set (Slot& s, int i, double v, double scale) noexcept
    {
        if (i == 0)
        {
            if (v >= 0.0 && v <= 1.0)
                s.object->setModDepth (v);
        }
        else
        {
            s.object->setModFrequency (v * scale);
        }
    }

    static double tick (Object& o, double x) noexcept { return o.tick (x, 0); }
};

template <class T>
struct Instrument
{
    using Object = T;
    static constexpr int width = 1, numSets = 1;
    static constexpr bool instrument = true, mixChannels = false;
    static constexpr std::array<ParameterSpec, 2> parameters { { { "Frequency", 20.0, 20000.0, 0.1, 1000.0, true },
                                                                 { "Release", 0.0, 1.0, 0.1, 0.0, false } } };
};

struct Plucked : Instrument<::stk::Plucked>
{
    static constexpr const char* nodeId = "plucked";

    /** The delay line's length holds no lower pitch: lower ones play this. */
    static constexpr double lowestFrequency = 10.5;

    static Object* create (void* where) { return new (where) Object (10.0); }

    template <class Slot>
    static void set (Slot& s, int i, double v, double scale) noexcept
    {
        if (i == 1)
            s.release = (float) juce::jlimit (0.0, 1.0, v);
        else if (v > 0.0)
            s.object->setFrequency (juce::jmax (lowestFrequency, v) * scale);
    }

    static double play (Object& o) noexcept { return o.tick(); }
    static void noteOn (Object& o, double f, double a) noexcept { o.noteOn (f, a); }
    static void noteOff (Object& o, double a) noexcept { o.noteOff (a); }
};

/** Every note plays on the first string. */
struct Guitar : Instrument<::stk::Guitar>
{
    static constexpr const char* nodeId = "guitar";

    /** The strings' delay lines hold no lower pitch: lower ones play this. */
    static constexpr double lowestFrequency = 51.0;

    static Object* create (void* where) { return new (where) Object (6, std::string()); }

    template <class Slot>
    static void set (Slot& s, int i, double v, double scale) noexcept
    {
        if (i == 1)
            s.release = (float) juce::jlimit (0.0, 1.0, v);
        else if (v > 0.0)
            s.object->setFrequency (juce::jmax (lowestFrequency, v) * scale, 0);
    }

    static double play (Object& o) noexcept { return o.tick (0.0); }
    static void noteOn (Object& o, double f, double a) noexcept { o.noteOn (f, a, 0); }
    static void noteOff (Object& o, double a) noexcept { o.noteOff (a, 0); }
};
} // namespace helper

//==============================================================================
/** A toolkit unit H as a node implementation of NV voices (1 or 256). */
template <class H, int NV>
class WrapperBase : public OrvaDspBase
{
public:
    using Object = typename H::Object;
    static constexpr int numParameters = (int) H::parameters.size();

    struct Slot : SampleRateWrapper<Object, (int) sizeof (Object)>
    {
        std::array<double, 2> applied {};
    };

    using Set = PolyData<Slot, NV>;

    WrapperBase()
    {
        ToolkitRate::initialiseToolkit();
        const std::lock_guard<std::mutex> g (ToolkitRate::getLock());
        sampleRate = ToolkitRate::getResting();
        rebuild (nullptr);
    }

    ~WrapperBase() override
    {
        const std::lock_guard<std::mutex> g (ToolkitRate::getLock());

        for (auto& set : sets)
            for (auto& s : set)
                s.destroyObject();
    }

    void createParameters (juce::Array<ParameterData>& list) override
    {
        for (int i = 0; i < numParameters; ++i)
        {
            const auto& p = H::parameters[(size_t) i];
            auto range = p.centre > 0.0 ? helper::rangeWithCentre (p.minimum, p.maximum, p.step, p.centre)
                                        : juce::NormalisableRange<double> (p.minimum, p.maximum, p.step);
            ParameterData d (p.id, range, 0.0);
            d.callback = [this, i] (double v) { write (i, v); };
            list.add (d);
        }
    }

    bool isPolyphonic() const override { return NV > 1; }

    /** Off the audio thread: every slot gets a new object for the rate. */
    void prepare (PrepareSpecs specs) override
    {
        if (! (specs.sampleRate > 0.0))
            return;

        const std::lock_guard<std::mutex> g (ToolkitRate::getLock());
        const double previous = ToolkitRate::getResting();
        ::stk::Stk::setSampleRate (specs.sampleRate);
        sampleRate = specs.sampleRate;
        rebuild (specs.voiceIndex);
        ::stk::Stk::setSampleRate (previous);
    }

    /** A note started since the slot last rendered is struck again: a voice
        hands its note-on to the network before it resets it. */
    void reset() noexcept
    {
        forEachWriteSlot ([this] (Slot& s)
        {
            s.object->clear();

            if (s.noteFresh)
            {
                s.notePending = true;
                takePending (s);
            }
        });
    }

    void process (SignalBlock& b) noexcept
    {
        const int numChannels = juce::jmin (b.numChannels, H::width);

        if (numChannels <= 0)
            return;

        Slot* slots[H::numSets];

        for (int c = 0; c < H::numSets; ++c)
        {
            slots[c] = &sets[(size_t) c].get();
            takePending (*slots[c]);
        }

        slots[0]->noteFresh = false;
        runBlock (slots, b.data[0], numChannels > 1 ? b.data[1] : nullptr, b.numSamples);
    }

    void processSingle (float* frame, int numChannels) noexcept
    {
        const int n = juce::jmin (numChannels, H::width);

        if (n <= 0)
            return;

        Slot* slots[H::numSets];

        for (int c = 0; c < H::numSets; ++c)
        {
            slots[c] = &sets[(size_t) c].get();
            takePending (*slots[c]);
        }

        slots[0]->noteFresh = false;
        step (slots, frame, n);
    }

    void handleOrvaEvent (orva::OrvaEvent& e) noexcept override
    {
        if constexpr (H::instrument)
        {
            auto& s = sets[0].get();
            takePending (s);

            if (e.isNoteOn())
            {
                s.noteFrequency = e.getFrequency();
                s.noteAmplitude = (double) ((float) e.getVelocity() / 127.0f);
                s.notePending = true;
                s.noteOffPending = false;
                takePending (s);
            }
            else if (e.isNoteOff())
            {
                s.noteFresh = false;

                if (s.notePending)
                    s.noteOffPending = true;
                else
                    H::noteOff (*s.object, (double) s.release);
            }
        }
        else
        {
            juce::ignoreUnused (e);
        }
    }

    /** The slot of a voice, for tests and displays. */
    const Slot& getSlot (int set, int voice) const noexcept { return *(sets[(size_t) set].begin() + voice); }
    double getSampleRate() const noexcept { return sampleRate; }
    double getParameterValue (int i) const noexcept { return parameterValues[(size_t) i].load(); }

private:
    /** Any thread. */
    void write (int i, double v) noexcept
    {
        parameterValues[(size_t) i].store (v);

        if (getRenderingVoice (sets[0]) >= 0)
        {
            for (auto& set : sets)
            {
                auto& s = set.get();
                s.pending[(size_t) i] = v;
                s.dirty[(size_t) i] = true;
                requests[(size_t) i].markTaken (s.seen[(size_t) i]);
                takePending (s);
            }
        }
        else
        {
            requests[(size_t) i].post (v);
        }
    }

    template <class Fn>
    void forEachWriteSlot (Fn&& fn) noexcept
    {
        for (auto& set : sets)
        {
            if (getRenderingVoice (set) >= 0)
                fn (set.get());
            else
                for (auto& s : set)
                    if (s.object != nullptr)
                        fn (s);
        }
    }

    /** The toolkit's lock if free, never waited for. */
    struct TryRateLock
    {
        ~TryRateLock()
        {
            if (held)
                ToolkitRate::getLock().unlock();
        }

        bool acquire() noexcept
        {
            if (! tried)
            {
                tried = true;
                held = ToolkitRate::getLock().try_lock();
            }

            return held;
        }

        bool tried = false, held = false;
    };

    /** Audio thread (or a prepare): what was posted or waits goes into the slot. */
    void takePending (Slot& s) noexcept
    {
        bool any = s.notePending;

        for (int i = 0; i < numParameters; ++i)
        {
            requests[(size_t) i].takeInto (s.seen[(size_t) i], [&s, i] (double v)
            {
                s.pending[(size_t) i] = v;
                s.dirty[(size_t) i] = true;
            });

            any = any || s.dirty[(size_t) i];
        }

        if (! any || s.object == nullptr)
            return;

        TryRateLock lock;

        for (int i = 0; i < numParameters; ++i)
        {
            if (! s.dirty[(size_t) i])
                continue;

            if (H::parameters[(size_t) i].rateDependent && ! lock.acquire())
                continue;

            H::set (s, i, s.pending[(size_t) i], lock.held ? ToolkitRate::getResting() / s.sampleRate : 1.0);
            s.dirty[(size_t) i] = false;
        }

        if constexpr (H::instrument)
        {
            if (s.notePending && lock.acquire())
            {
                const double scale = ToolkitRate::getResting() / s.sampleRate;
                H::noteOn (*s.object, juce::jmax (H::lowestFrequency, s.noteFrequency) * scale, s.noteAmplitude);
                s.notePending = false;
                s.noteFresh = ! s.noteOffPending;

                if (s.noteOffPending)
                    H::noteOff (*s.object, (double) s.release);

                s.noteOffPending = false;
            }
        }
    }

    /** An empty barrier: the compiler forgets what it knows of p. Called per
        frame on a reverb's object, its fields are read from the object in the
        loop instead of being hoisted and spilled to the stack (a large unit's
        frame ran a fifth slower that way). */
    template <class P>
    static void keepInLoop (P*& p) noexcept { asm volatile ("" : "+r"(p)); }

    /** The frame step's loops over a block, the objects held for it; the
        toolkit's ticks inlined also where a large unit would stop inlining. */
    [[gnu::flatten]] static void runBlock (Slot** slots, float* const l, float* const r, const int n) noexcept
    {
        auto& first = *slots[0]->object;

        if constexpr (H::instrument)
        {
            for (int i = 0; i < n; ++i)
                l[i] = (float) ((double) l[i] + H::play (first));
        }
        else if constexpr (H::mixChannels)
        {
            if (r != nullptr)
            {
                auto* o = &first;

                for (int i = 0; i < n; ++i)
                {
                    keepInLoop (o);
                    l[i] = (float) H::tick (*o, 0.5 * ((double) l[i] + (double) r[i]));
                    r[i] = (float) o->lastOut (1);
                }
            }
            else
            {
                auto* o = &first;

                for (int i = 0; i < n; ++i)
                {
                    keepInLoop (o);
                    l[i] = (float) H::tick (*o, (double) l[i]);
                }
            }
        }
        else
        {
            if constexpr (H::width > 1)
            {
                if (r != nullptr)
                {
                    auto& second = *slots[H::numSets - 1]->object;

                    for (int i = 0; i < n; ++i)
                    {
                        l[i] = (float) H::tick (first, (double) l[i]);
                        r[i] = (float) H::tick (second, (double) r[i]);
                    }

                    return;
                }
            }

            for (int i = 0; i < n; ++i)
                l[i] = (float) H::tick (first, (double) l[i]);
        }
    }

    /** Holding the lock with the toolkit at the node's rate. */
    void rebuild (const VoiceIndex* voiceIndex)
    {
        for (auto& set : sets)
        {
            set.prepare (voiceIndex);

            for (auto& s : set)
            {
                s.destroyObject();
                s.setObject (H::create (s.storage), sampleRate);
                s.object->clear();
                s.notePending = s.noteOffPending = s.noteFresh = false;

                for (int i = 0; i < numParameters; ++i)
                {
                    requests[(size_t) i].markTaken (s.seen[(size_t) i]);
                    s.dirty[(size_t) i] = false;
                    H::set (s, i, parameterValues[(size_t) i].load(), 1.0);
                }
            }
        }
    }

    void step (Slot** slots, float* frame, int numChannels) noexcept
    {
        if constexpr (H::instrument)
        {
            frame[0] = (float) ((double) frame[0] + H::play (*slots[0]->object));
        }
        else if constexpr (H::mixChannels)
        {
            // One tick per frame of the channels' mean gives both outputs.
            auto& o = *slots[0]->object;
            const double in = numChannels > 1 ? 0.5 * ((double) frame[0] + (double) frame[1]) : (double) frame[0];
            frame[0] = (float) H::tick (o, in);

            if (numChannels > 1)
                frame[1] = (float) o.lastOut (1);
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                frame[c] = (float) H::tick (*slots[juce::jmin (c, H::numSets - 1)]->object, (double) frame[c]);
        }
    }

    std::array<std::atomic<double>, (size_t) numParameters> parameterValues {};
    std::array<VoiceRequest<double>, (size_t) numParameters> requests;
    double sampleRate = 0.0;
    std::array<Set, (size_t) H::numSets> sets;
};

template <class H, int NV>
using EffectWrapper = WrapperBase<H, NV>;

template <class H, int NV>
using InstrumentWrapper = WrapperBase<H, NV>;

/** Registers the toolkit units in the factory's order. */
void registerStkNodes (NodeFactory& factory);

} // namespace stk
} // namespace nodeloom

// The generated classes behind one small interface. They live in a
// namespace of their own with the base classes they need, in a source of
// their own (kept out of unity batches).

#include "bench/nodeloom_meta/FaustPeers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <math.h>

#ifndef OV_META_FAUST
 #define OV_META_FAUST 0
#endif

#if OV_META_FAUST
namespace ov_meta_faust
{
// NOLINTBEGIN
 #include "bench/nodeloom_meta/FaustBase.h"
 #include "width_bandpass.h"
 #undef FAUSTCLASS
 #include "filter_delay.h"
 #undef FAUSTCLASS
 #include "tremolo.h"
 #undef FAUSTCLASS
 #include "transient_designer.h"
 #undef FAUSTCLASS
// NOLINTEND

/** Records the zone of every control by its label. */
class Zones : public UI
{
public:
    void addButton (const char* label, FAUSTFLOAT* zone) override { zones[label] = zone; }
    void addCheckButton (const char* label, FAUSTFLOAT* zone) override { zones[label] = zone; }
    void addVerticalSlider (const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { zones[label] = zone; }
    void addHorizontalSlider (const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { zones[label] = zone; }
    void addNumEntry (const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT) override { zones[label] = zone; }

    std::map<std::string, FAUSTFLOAT*> zones;
};

template <class Class>
class GeneratedPeer : public orva::bench::meta::faust::Peer
{
public:
    explicit GeneratedPeer (int sampleRate)
    {
        processor->init (sampleRate);
        processor->buildUserInterface (&controls);
    }

    bool set (const std::string& label, float value) override
    {
        const auto z = controls.zones.find (label);

        if (z == controls.zones.end())
        {
            std::fprintf (stderr, "the generated class has no control %s\n", label.c_str());
            return false;
        }

        *z->second = value;
        return true;
    }

    /** In place: the class reads a sample's inputs before it writes them;
        its pointer arrays, marked as not aliased, are two. */
    void process (float** channels, int numSamples) override
    {
        float* inputs[2] = { channels[0], channels[1] };
        float* outputs[2] = { channels[0], channels[1] };
        processor->compute (numSamples, inputs, outputs);
    }

private:
    // The delay's class holds its lines inline: on the heap, not the stack.
    std::unique_ptr<Class> processor = std::make_unique<Class>();
    Zones controls;
};
} // namespace ov_meta_faust
#endif

namespace orva::bench::meta::faust
{

bool isAvailable()
{
    return OV_META_FAUST != 0;
}

std::unique_ptr<Peer> create ([[maybe_unused]] const std::string& id, [[maybe_unused]] int sampleRate)
{
#if OV_META_FAUST
    using namespace ov_meta_faust;

    if (id == "width_bandpass")
        return std::make_unique<GeneratedPeer<meta_width_bandpass>> (sampleRate);
    if (id == "filter_delay")
        return std::make_unique<GeneratedPeer<meta_filter_delay>> (sampleRate);
    if (id == "tremolo")
        return std::make_unique<GeneratedPeer<meta_tremolo>> (sampleRate);
    if (id == "transient_designer")
        return std::make_unique<GeneratedPeer<meta_transient_designer>> (sampleRate);
#endif
    return nullptr;
}

} // namespace orva::bench::meta::faust

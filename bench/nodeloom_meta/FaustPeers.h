#pragma once

// The C++ that faust generates from the pre-built networks' graphs
// (bench/nodeloom_meta/faust), when the build found faust.

#include <memory>
#include <string>

namespace orva::bench::meta::faust
{

/** One generated class, prepared, with its controls by label. */
class Peer
{
public:
    virtual ~Peer() = default;

    /** Sets the control of that label; false when the class has none. */
    virtual bool set (const std::string& label, float value) = 0;

    /** Two channels in place. */
    virtual void process (float** channels, int numSamples) = 0;
};

/** True when the build generated the classes. */
bool isAvailable();

/** The class of a node id (width_bandpass, filter_delay, tremolo,
    transient_designer) at that rate; null when not built. */
std::unique_ptr<Peer> create (const std::string& id, int sampleRate);

} // namespace orva::bench::meta::faust

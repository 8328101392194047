/*
 * Adapts the generated classes to the BlockFunction type through one template, so each maker only
 * names its class. FaustDsp.h must precede the generated headers, which take their base class from
 * it.
 */
#include "FaustKernels.h"

#include "FaustDsp.h"

#include <FaustBiquad.h>
#include <FaustOnePole.h>
#include <FaustSineOscillator.h>
#include <FaustSmoothedGain.h>
#include <FaustWrappedDelay.h>

#include <memory>

namespace tamo_kernels
{
namespace
{
/** A new instance, its state cleared, computing one block in place per call
    (generated with -inpl). */
template <typename Dsp>
BlockFunction makeFaust()
{
    // The call below passes a single channel pointer, so a second input or output would read past
    // the array.
    static_assert (Dsp::getStaticNumOutputs() == 1 && Dsp::getStaticNumInputs() <= 1);
    auto k = std::make_shared<Dsp>();
    k->init (44100);

    // Copies of the returned function share one instance, and so its running state.
    return [k] (float* data, int numSamples, int)
    {
        FAUSTFLOAT* io[] = { data };
        k->compute (numSamples, io, io);
    };
}
} // namespace

BlockFunction makeFaustSmoothedGain() { return makeFaust<FaustSmoothedGain>(); }
BlockFunction makeFaustOnePole() { return makeFaust<FaustOnePole>(); }
BlockFunction makeFaustBiquad() { return makeFaust<FaustBiquad>(); }
BlockFunction makeFaustSineOscillator() { return makeFaust<FaustSineOscillator>(); }
BlockFunction makeFaustWrappedDelay() { return makeFaust<FaustWrappedDelay>(); }

} // namespace tamo_kernels

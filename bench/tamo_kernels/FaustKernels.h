#pragma once

// The benchmark's kernels as the C++ faust generates from faust/<kernel>.dsp,
// built at -O2 without fast-math like CxxKernels.cpp. Each call runs one
// block in place.

#include <functional>

namespace tamo_kernels
{

using BlockFunction = std::function<void (float* data, int numSamples, int channel)>;

BlockFunction makeFaustSmoothedGain();
BlockFunction makeFaustOnePole();
BlockFunction makeFaustBiquad();
BlockFunction makeFaustSineOscillator();
BlockFunction makeFaustWrappedDelay();

} // namespace tamo_kernels

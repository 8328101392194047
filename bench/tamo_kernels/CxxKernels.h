#pragma once

// The benchmark's kernels in C++, built at -O2 without fast-math: the same
// state and arithmetic as their Tamo texts, one block in place per call.

namespace tamo_kernels
{

struct SmoothedGain { float gain = 0.0f; float target = 0.5f; };
struct OnePole { float y = 0.0f; float a = 0.05f; };
struct Biquad { double b0 = 0.0675, b1 = 0.135, b2 = 0.0675, a1 = -1.143, a2 = 0.4128, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0; };
struct SineOscillator { double phase = 0.0; double delta = 0.0627; };
struct WrappedDelay { float buffer[4096] = {}; int pos = 0; };
struct ChannelGain { double g = 1.0; };

void processSmoothedGain (SmoothedGain& k, float* data, int numSamples);
void processOnePole (OnePole& k, float* data, int numSamples);
void processBiquad (Biquad& k, float* data, int numSamples);
void processSineOscillator (SineOscillator& k, float* data, int numSamples);
void processWrappedDelay (WrappedDelay& k, float* data, int numSamples);
void processChannelGain (ChannelGain& k, float* data, int numSamples, int channel);

} // namespace tamo_kernels

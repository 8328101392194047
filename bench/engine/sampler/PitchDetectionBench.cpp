// Cost of one pitch estimate over long stretches of audio: the time per call
// and per sample at each length, and how much a four times longer input costs
// (4 for a cost linear in the length, 16 for a quadratic one).
#include "bench/BenchFrame.h"
#include "engine/sampler/PitchDetection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Signal = double (*) (int i);

constexpr double rate = 44100.0;
constexpr double twoPi = 6.283185307179586;

// a low tone with ten harmonics: found at the first agreement of two levels
double harmonicTone (int i)
{
    double v = 0.0;

    for (int k = 1; k <= 10; ++k)
        v += std::sin (twoPi * 110.0 * k * i / rate) / k;

    return v;
}

// a high sine: a period of 22 samples
double highSine (int i) { return std::sin (twoPi * 2000.0 * i / rate); }

// white noise (a fixed sequence): no pitch, every level scanned
double noise (int i)
{
    auto x = (uint32_t) i * 2654435761u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (double) x / 2147483648.0 - 1.0;
}

} // namespace

int main()
{
    orva::bench::BenchFrame frame ("pitch_detection");

    const struct { const char* name; Signal signal; } signals[] = {
        { "harmonic_110Hz", harmonicTone }, { "sine_2000Hz", highSine }, { "noise", noise },
    };

    const int lengths[] = { 65536, 262144, 1048576 };

    for (const auto& s : signals)
    {
        double previous = 0.0;

        for (const int n : lengths)
        {
            std::vector<double> audio ((size_t) n);

            for (int i = 0; i < n; ++i)
                audio[(size_t) i] = s.signal (i);

            double pitch = 0.0;
            const auto call = [&] { pitch = orva::PitchDetection::detectPitch (audio.data(), n); };

            // a slow call is timed once, a fast one as the best of five
            auto seconds = orva::bench::BenchFrame::timeBest (1, call);

            if (seconds < 0.5)
                seconds = std::min (seconds, orva::bench::BenchFrame::timeBest (5, call));

            frame.report (std::string (s.name) + "/" + std::to_string (n),
                          { { "ms", seconds * 1.0e3 }, { "ns_per_sample", seconds * 1.0e9 / n },
                            { "x4_cost", previous > 0.0 ? seconds / previous : 0.0 }, { "pitch_hz", pitch } });
            previous = seconds;
        }
    }

    return 0;
}

// The filter graph's magnitude at 1000 frequencies for 10 bands, beside the
// framework's magnitude of the same coefficients band by band, multiplied:
// ratio = ours / theirs (below 1: ours is faster).

#include <cmath>
#include <cstdio>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "bench/BenchFrame.h"
#include "interface/widgets/FilterGraph.h"

// Builds ten filter bands once as juce::IIRCoefficients and hands the same numbers to an
// orva::FilterGraph and to a list of juce::dsp coefficient objects. Each side is then timed over
// the same frequency table. The arrays left by the last round of each side are compared in
// decibels, so the printed line holds both the speed and the agreement.
void runFilterGraphCase()
{
    using orva::bench::BenchFrame;

    constexpr int numBands = 10;
    constexpr int numFrequencies = 1000;
    constexpr double rate = 48000.0;

    std::vector<juce::IIRCoefficients> coefficients;

    for (int i = 0; i < numBands; ++i)
    {
        // The frequencies double from 30 Hz, so band 9 sits at 15360 Hz. An eleventh band would
        // land at 30720 Hz, above half the sample rate.
        const double f = 30.0 * std::pow (2.0, i);
        // The exponent runs from -0.3 to 0.3 in steps of 0.15, which gives about -6, -3, 0, 3 and
        // 6 dB, and then repeats from band 5.
        const float gain = (float) std::pow (10.0, ((i % 5) - 2) * 0.15);

        switch (i % 3)
        {
            case 0:  coefficients.push_back (juce::IIRCoefficients::makePeakFilter (rate, f, 1.5, gain)); break;
            case 1:  coefficients.push_back (juce::IIRCoefficients::makeLowShelf (rate, f, 0.7, gain)); break;
            default: coefficients.push_back (juce::IIRCoefficients::makeHighShelf (rate, f, 0.7, gain)); break;
        }
    }

    orva::FilterGraph graph (0);
    std::vector<juce::dsp::IIR::Coefficients<float>::Ptr> theirs;

    for (int i = 0; i < numBands; ++i)
    {
        const auto* c = coefficients[(size_t) i].coefficients;
        graph.addGainFilter (2);
        graph.setFilterParameters (i, rate, coefficients[(size_t) i]);
        // The five stored values are already divided by a0, while this constructor takes all six,
        // so 1.0f fills the place of a0.
        theirs.push_back (new juce::dsp::IIR::Coefficients<float> (c[0], c[1], c[2], 1.0f, c[3], c[4]));
    }

    std::vector<double> frequencies (numFrequencies), ours (numFrequencies), product (numFrequencies), band (numFrequencies);

    // Logarithmic spacing: k = 0 gives 20 Hz, and dividing by numFrequencies - 1 makes k = 999
    // land on 20 kHz.
    for (int k = 0; k < numFrequencies; ++k)
        frequencies[(size_t) k] = 20.0 * std::pow (1000.0, k / (double) (numFrequencies - 1));

    constexpr int rounds = 200;
    // Takes one value from every round and is read in the final print, so that the timed work
    // can't be optimised away.
    double sink = 0.0;

    const double oursTime = BenchFrame::timeBest (7, [&]
    {
        for (int r = 0; r < rounds; ++r)
        {
            graph.getMagnitudes (frequencies.data(), ours.data(), numFrequencies);
            sink += ours[(size_t) (r % numFrequencies)];
        }
    });

    const double theirTime = BenchFrame::timeBest (7, [&]
    {
        for (int r = 0; r < rounds; ++r)
        {
            // The product starts again from 1 in every round, or the bands of earlier rounds would
            // be multiplied in too.
            std::fill (product.begin(), product.end(), 1.0);

            for (auto& c : theirs)
            {
                c->getMagnitudeForFrequencyArray (frequencies.data(), band.data(), (size_t) numFrequencies, rate);

                for (int k = 0; k < numFrequencies; ++k)
                    product[(size_t) k] *= band[(size_t) k];
            }

            sink += product[(size_t) (r % numFrequencies)];
        }
    });

    // Both sides must compute the same curve for the times to mean anything.
    double largestDifference = 0.0;

    // A ratio of 1.01 between the two curves counts as about 0.09 dB.
    for (int k = 0; k < numFrequencies; ++k)
        largestDifference = juce::jmax (largestDifference, std::abs (20.0 * std::log10 (ours[(size_t) k] / product[(size_t) k])));

    // Each time covers 200 rounds, so 2 ms would print as 10 us for one full curve.
    std::printf ("displays/filter_graph bands=%d frequencies=%d ours_us=%.2f juce_us=%.2f max_difference_db=%.2g ratio=%.3f%s\n",
                 numBands, numFrequencies, oursTime / rounds * 1.0e6, theirTime / rounds * 1.0e6, largestDifference,
                 oursTime / theirTime, sink == 0.0 ? " (no result)" : "");
    std::fflush (stdout);
}

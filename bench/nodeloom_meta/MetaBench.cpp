// The node networks that run as compiled classes beside the networks they
// stand for, in one run: each group of rows in its own source.

#include "bench/nodeloom_meta/MetaBench.h"

int main()
{
    orva::bench::BenchFrame frame ("nodeloom_meta");
    juce::ScopedNoDenormals noDenormals;
    orva::bench::meta::reportExportedFixtures (frame);
    orva::bench::meta::reportPrebuiltNetworks (frame);
    return 0;
}

#pragma once

#include "bench/BenchFrame.h"

namespace orva::bench::meta
{

/** The exported fixture networks, compiled, beside the interpreted ones. */
void reportExportedFixtures (const BenchFrame& frame);

/** The pre-built networks beside their unfrozen networks and the framework's processor chains. */
void reportPrebuiltNetworks (const BenchFrame& frame);

} // namespace orva::bench::meta

#pragma once

#include "bench/BenchFrame.h"

namespace orva::bench::meta
{

/** The exported fixture networks, compiled, beside the interpreted ones. */
void reportExportedFixtures (const BenchFrame& frame);

} // namespace orva::bench::meta

// Fuzz target for wavetable bank files: the bytes are read as a bank, every
// child that makes a sound must hold finite tables within -1..1, bounded
// counts and sizes, and peaks that match.

#include "engine/modules/synths/WavetableBank.h"
#include "engine/modules/synths/WavetableSynth.h"
#include "tests/FuzzChecks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{

using orva::fuzz::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto bank = orva::WavetableBank::readTree (data, size);

    for (const auto& child : bank)
    {
        const auto sound = orva::WavetableSound::create (child);

        if (sound == nullptr)
            continue;

        const auto numTables = sound->getNumTables();
        const auto tableSize = sound->getTableSize();

        check (numTables >= 1 && numTables <= orva::WavetableSound::maxTables);
        check (tableSize >= 1 && tableSize <= orva::WavetableSound::maxTableSize);
        check (juce::isPositiveAndBelow (sound->getNoteNumber(), 128));
        check (std::isfinite (sound->getMaximumPeak()));

        for (int t = 0; t < numTables; ++t)
        {
            check (sound->getTablePeak (t) <= sound->getMaximumPeak());

            for (int i = 0; i < tableSize; ++i)
            {
                const auto v = sound->getTable (t)[i];
                check (std::isfinite (v) && std::abs (v) <= 1.0f + 1.0e-6f);
            }
        }

        sound->setSampleRateForPlayback (48000.0);
        check (std::isfinite (sound->getIncrement()) && sound->getIncrement() > 0.0);
    }

    return 0;
}

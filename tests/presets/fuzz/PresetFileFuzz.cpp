// Reads untrusted bytes as a user preset file, as loading one does, and
// writes what was accepted back as the writer would.

#include "tests/FuzzChecks.h"

#include "presets/UserPresetFiles.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto read = orva::UserPresetFiles::readPresetData (data, size, "fuzz");

    // either a preset or a reason
    orva::fuzz::check (read.preset.isValid() != read.error.isNotEmpty());

    if (read.preset.isValid())
    {
        orva::fuzz::check (read.preset.hasType ("Preset"));

        const auto modules = read.preset.getChildWithName ("Modules");

        for (const auto& m : modules)
            orva::fuzz::check (m.hasType ("Processor") && m["Type"].toString().isNotEmpty());

        // what was accepted reads back the same once written
        if (auto xml = read.preset.createXml())
        {
            const auto text = xml->toString();
            const auto again = orva::UserPresetFiles::readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8(), "again");
            orva::fuzz::check (again.preset.isEquivalentTo (read.preset));
        }
    }

    return 0;
}

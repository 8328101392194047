// Reads untrusted bytes as an expansion's info file (an installed pack's comes
// from its archive's header).

#include "engine/files/Expansion.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto v = orva::Expansion::parseInfo (data, size);

    if (v.isValid())
        v.getProperty ("Name").toString();

    return 0;
}

// Fuzz target for image files from pools, pages and downloads: whatever the
// bytes, loading ends with an image within the limits or none.

#include "platform/ImageLoading.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto image = orva::images::loadFrom (data, size);

    if (image.isValid())
        orva::fuzz::check ((juce::uint64) image.getWidth() * (juce::uint64) image.getHeight() <= orva::images::maxPixels);

    return 0;
}

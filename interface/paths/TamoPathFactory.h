#pragma once

#include "interface/paths/PathFactory.h"

namespace tamo
{
namespace jit
{

/** The DSP language's icons: "tamo", its logo. Message thread. */
class TamoPathFactory : public orva::PathFactory
{
public:
    TamoPathFactory() = default;

    juce::String getId() const override { return "Tamo"; }

    /** The logo for "tamo", an empty path for any other id. */
    juce::Path createPath (const juce::String& id) override;

    /** The logo's bytes in the framework's path format. */
    static const unsigned char logoData[];
    static const size_t logoDataSize;
};

} // namespace jit
} // namespace tamo

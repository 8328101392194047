/*
 * Paints a plain dark strip and reads its visibility condition from the logger at each call.
 */
#include "components/DebugLoggerComponent.h"
#include "ov_core/services/DebugLogger.h"

namespace orva {

// Only a reference is kept, so the logger must outlive this component.
DebugLoggerComponent::DebugLoggerComponent (DebugLogger& l) : logger (l)
{
}

DebugLoggerComponent::~DebugLoggerComponent() = default;

bool DebugLoggerComponent::shouldBeShown() const noexcept
{
    return logger.isLogging();
}

void DebugLoggerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF222222));
}

} // namespace orva

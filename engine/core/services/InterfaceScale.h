#pragma once

namespace orva {

/** The interface's global scale factor, for the engine's pieces that size
    what they draw. A frontend with settings is one (frontend/); an engine
    without a screen is none, and its pieces draw at scale 1. Any thread.
*/
class InterfaceScale
{
public:
    virtual ~InterfaceScale() = default;
    virtual double getGlobalScaleFactor() const noexcept = 0;
};

} // namespace orva

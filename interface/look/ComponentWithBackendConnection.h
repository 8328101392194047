#pragma once

namespace orva {

/** Marks a component that is connected to the engine behind it. */
class ComponentWithBackendConnection
{
public:
    virtual ~ComponentWithBackendConnection() = default;
};

} // namespace orva

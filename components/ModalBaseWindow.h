#pragma once

namespace orva {

/** Base of a top-level component whose children may show modal components
    above it. */
class ModalBaseWindow
{
public:
    virtual ~ModalBaseWindow() = default;
};

} // namespace orva

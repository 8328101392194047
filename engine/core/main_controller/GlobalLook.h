#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce { class LookAndFeel; }

namespace orva {

/** The engine-wide look-and-feel that the interface draws with. The interface
    library makes it (EngineLibraries::makeGlobalLook); the main controller
    owns it. Message thread.
*/
class GlobalLook
{
public:
    virtual ~GlobalLook() = default;

    /** The look-and-feel itself, for the interface's components; it may be
        made by the first call. */
    virtual juce::LookAndFeel& getLookAndFeel() = 0;

    /** The sans-serif typeface it draws text with, where it has one to set. */
    virtual void setDefaultTypeface (juce::Typeface::Ptr typeface) = 0;
};

} // namespace orva

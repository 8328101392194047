#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orva::test {

/** A stored mapping, a "Controller" child of "MidiAutomation": the controller
    on the processor's attribute over the range, or on the macro. */
inline juce::ValueTree controllerMapping (int controller, const juce::String& processor, const juce::String& attribute,
                                          double start, double end, int macroIndex = -1)
{
    juce::ValueTree c ("Controller");
    c.setProperty ("Controller", controller, nullptr);
    c.setProperty ("Processor", processor, nullptr);
    c.setProperty ("MacroIndex", macroIndex, nullptr);
    c.setProperty ("Start", start, nullptr);
    c.setProperty ("End", end, nullptr);
    c.setProperty ("Attribute", attribute, nullptr);
    return c;
}

} // namespace orva::test

#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

/** The kind of value editor a script component property takes. */
enum PropertyEditorKind
{
    ToggleEditor = 0,
    ColourEditor = 1,
    SliderEditor = 2,    ///< a number in a range
    ChoiceEditor = 3,
    MultilineEditor = 4,
    NoEditor = 5,        ///< kept in no list
    FileEditor = 6,
    CodeEditor = 7,
    numPropertyEditorKinds = 8
};

/** The process-wide record of which editor kind each component property
    takes, filled as component constructors declare their properties. It only
    grows: each identifier once per kind, in order of first registration, with
    the range of kind 2 kept beside it (a later registration replaces it).

    Every engine of the process (plug-in instances) builds components on its
    own scripting thread, so the registry is locked. Never the audio thread.
*/
class PropertyEditorRegistry
{
public:
    struct Range
    {
        double minimum = 0.0, maximum = 1.0, interval = 0.01;
    };

    /** Records the property under the kind. A kind outside 0 to 7, or 5,
        records nothing; the range counts for kind 2 only. */
    static void registerProperty (int kind, const juce::Identifier& id,
                                  double minimum = 0.0, double maximum = 1.0, double interval = 0.01);

    /** The identifiers of a kind, in order of first registration. */
    static juce::Array<juce::Identifier> getProperties (int kind);

    /** The range of a kind-2 property; false when it was never registered with kind 2. */
    static bool getRange (const juce::Identifier& id, Range& range);

private:
    PropertyEditorRegistry() = delete;
};

} // namespace orva

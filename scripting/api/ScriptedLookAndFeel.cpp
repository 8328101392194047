#include "scripting/api/ScriptedLookAndFeel.h"

#include "components/GlobalOrvaLookAndFeel.h"

namespace orva::ScriptingObjects
{

juce::LookAndFeel* ScriptedLookAndFeel::createLookAndFeel (MainController*)
{
    return new AlertWindowLookAndFeel();
}

} // namespace orva::ScriptingObjects

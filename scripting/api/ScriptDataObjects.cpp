// Tables and slider packs owned by script processors.

#include "scripting/api/ScriptDataObjects.h"

#include "ov_core/main_controller/MainController.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace orva::ScriptingObjects
{

namespace
{
juce::UndoManager* undoManagerOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr ? mc->getControlUndoManager() : nullptr;
}

PooledUIUpdater* updaterOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}
} // namespace

ScriptSliderPackData::ScriptSliderPackData (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      data (std::make_unique<SliderPackData> (undoManagerOf (owner), updaterOf (owner)))
{
}

ScriptSliderPackData::~ScriptSliderPackData() = default;

ScriptTableData::ScriptTableData (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      table (std::make_unique<SampleLookupTable>())
{
}

ScriptTableData::~ScriptTableData() = default;

} // namespace orva::ScriptingObjects

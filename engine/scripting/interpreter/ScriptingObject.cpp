// The bases of script objects and their owners.

#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

void noteCallOutsideCallback (const juce::String& callText, const juce::String& callbackText)
{
    // The full text is joined here before reportScriptError is reached, so it is formed whether or
    // not an observer is set.
    ScriptingObject::reportScriptError ("Call of " + callText + " outside of " + callbackText + " callback");
}

//==============================================================================
namespace
{
// One observer serves the whole process. It is atomic because any thread may report while another
// sets it.
std::atomic<ScriptingObject::ReportObserver> reportObserver { nullptr };
}

void ScriptingObject::reportScriptError (const juce::String& text) noexcept
{
    // The pointer is read once into a local, so an observer reset to null after the test cannot
    // lead to a call through null.
    if (auto* observer = reportObserver.load (std::memory_order_acquire))
        observer (text);
}

void ScriptingObject::reportScriptError (const char* text) noexcept
{
    if (auto* observer = reportObserver.load (std::memory_order_acquire))
        observer (juce::String (text));
}

void ScriptingObject::setReportObserver (ReportObserver observer) noexcept
{
    // The release store pairs with the acquire loads above: whatever the setting thread wrote
    // beforehand is visible to the observer when a reporting thread calls it.
    reportObserver.store (observer, std::memory_order_release);
}

bool ScriptingObject::isReportObserved() noexcept
{
    return reportObserver.load (std::memory_order_acquire) != nullptr;
}

ScriptingObject::ScriptingObject (ScriptObjectOwner* owner)
    : ownerReference (owner), ownerAsProcessor (dynamic_cast<Processor*> (owner))
{
}

ScriptingObject::~ScriptingObject() = default;

const EngineThreads* ScriptingObject::threadsOf (ScriptObjectOwner* owner) noexcept
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr ? &mc->getKillStateHandler() : nullptr;
}

Processor* ScriptingObject::getProcessor() const noexcept
{
    // ownerAsProcessor is a plain pointer taken once in the constructor and never reset. The weak
    // reference tells whether it may still be used; returned without this test it would dangle
    // once the owner is deleted.
    return ownerReference.get() != nullptr ? ownerAsProcessor : nullptr;
}

ScriptObjectOwner::~ScriptObjectOwner() = default;

//==============================================================================
ConstScriptingObject::ConstScriptingObject (ScriptObjectOwner* owner, int numConstants)
    : ScriptingObject (owner), ApiClass (numConstants)
{
    setThreadsForRules (threadsOf (owner));
}

ConstScriptingObject::~ConstScriptingObject()
{
    // Makes weak references to this object read null before its members and bases are destroyed.
    masterReference.clear();
}

juce::Identifier ConstScriptingObject::instanceId() const
{
    // An Identifier must not be made from an empty string, so an unnamed object goes by its type.
    if (instanceName.isNotEmpty())
        return juce::Identifier (instanceName);

    return objectTypeId();
}

juce::String ConstScriptingObject::getValidityText() const
{
    if (isTargetValid())
        return {};

    // Without an instance name the type appears twice: an unnamed object of type "Timer" with no
    // target gives "Timer Timer does not exist."
    const auto prefix = objectTypeId().toString() + " " + instanceId().toString();
    return targetExists() ? prefix + " was deleted" : prefix + " does not exist.";
}

bool ConstScriptingObject::checkValidObject() const
{
    if (isTargetValid())
        return true;

    reportScriptError (getValidityText());
    return false;
}

//==============================================================================
DynamicScriptingObject::DynamicScriptingObject (ScriptObjectOwner* owner)
    : ScriptingObject (owner)
{
}

DynamicScriptingObject::~DynamicScriptingObject() = default;

} // namespace orva

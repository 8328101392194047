// The script's access to the engine's expansions.

#include "engine/scripting/api/objects/ScriptExpansionHandler.h"

#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/api/ScriptingApiFileSystem.h"
#include "engine/scripting/api/objects/ScriptExpansionReference.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

namespace orva::ScriptingObjects
{

namespace expansion_handler_detail
{
using V = juce::var;

ScriptExpansionHandler& asHandler (ApiClass* o) { return *static_cast<ScriptExpansionHandler*> (o); }

MainController* controllerOf (ProcessorWithScriptingContent* owner) noexcept
{
    return owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
}
} // namespace expansion_handler_detail

using namespace expansion_handler_detail;

ScriptExpansionHandler::ScriptExpansionHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 2),
      ControlledObject (controllerOf (owner)),
      errorCallback (owner, {}, 2),
      expansionCallback (owner, {}, 1)
{
    setThreadsForRules (threadsOf (owner));

    if (auto* h = getHandler())
        h->addListener (this);

    addConstant ("FileBased", (int) FileBased);
    addConstant ("Intermediate", (int) Intermediate);

    addFunction1 ("setErrorFunction", notOnAudioThread, [] (ApiClass* o, V f) { asHandler (o).setErrorFunction (f); return V::undefined(); });
    addFunction1 ("setErrorMessage", notOnAudioThread, [] (ApiClass* o, V m) { asHandler (o).setErrorMessage (m.toString()); return V::undefined(); });
    addFunction ("getExpansionList", notOnAudioThread, [] (ApiClass* o) { return asHandler (o).getExpansionList(); });
    addFunction1 ("getExpansion", notOnAudioThread, [] (ApiClass* o, V name) { return asHandler (o).getExpansion (name.toString()); });
    addFunction1 ("setExpansionCallback", notOnAudioThread, [] (ApiClass* o, V f) { asHandler (o).setExpansionCallback (f); return V::undefined(); });
    addFunction1 ("setCurrentExpansion", notOnAudioThread, [] (ApiClass* o, V e) { return V (asHandler (o).setCurrentExpansion (e)); });
    addFunction ("refreshExpansions", notOnAudioThread, [] (ApiClass* o) { return V (asHandler (o).refreshExpansions()); });
    addFunction2 ("installExpansionFromPackage", notOnAudioThread, [] (ApiClass* o, V p, V s) { return V (asHandler (o).installExpansionFromPackage (p, s)); });
    addFunction1 ("setAllowedExpansionTypes", notOnAudioThread, [] (ApiClass* o, V types) { asHandler (o).setAllowedExpansionTypes (types); return V::undefined(); });
    addFunction ("getCurrentExpansion", notOnAudioThread, [] (ApiClass* o) { return asHandler (o).getCurrentExpansion(); });
}

ScriptExpansionHandler::~ScriptExpansionHandler()
{
    if (auto* h = getHandler())
        h->removeListener (this);

    const juce::ScopedLock sl (callbackLock);
    errorCallback.clear();
    expansionCallback.clear();
}

juce::Identifier ScriptExpansionHandler::getStaticObjectName()
{
    static const juce::Identifier id ("ExpansionHandler");
    return id;
}

ExpansionHandler* ScriptExpansionHandler::getHandler() const noexcept
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getExpansionHandler() : nullptr;
}

juce::var ScriptExpansionHandler::makeHandle (Expansion* e) const
{
    return e != nullptr ? juce::var (new ScriptExpansionReference (getScriptProcessor(), e)) : juce::var();
}

//==============================================================================
void ScriptExpansionHandler::setErrorFunction (const juce::var& function)
{
    WeakCallbackHolder holder (getScriptObjectOwner(), function, 2);
    const juce::ScopedLock sl (callbackLock);

    // Held like the expansion callback: a function written in the call would die with it.
    if (! holder.getFunction().isVoid())
    {
        holder.holdFunctionStrongly();
        errorCallback = std::move (holder);
    }

    errorCallback.highPriority = true;
}

void ScriptExpansionHandler::setErrorMessage (const juce::String& message)
{
    callErrorCallback (message, false);
}

void ScriptExpansionHandler::setExpansionCallback (const juce::var& function)
{
    WeakCallbackHolder holder (getScriptObjectOwner(), function, 1);
    const juce::ScopedLock sl (callbackLock);

    if (! holder.getFunction().isVoid())
    {
        holder.holdFunctionStrongly();
        holder.bindThisObject (this);
        expansionCallback = std::move (holder);
    }

    expansionCallback.highPriority = true;
}

void ScriptExpansionHandler::callExpansionCallback (Expansion* current)
{
    std::unique_ptr<WeakCallbackHolder> copy;

    {
        const juce::ScopedLock sl (callbackLock);

        if (expansionCallback.getFunction().isVoid() || getScriptProcessor() == nullptr)
            return;

        copy = std::make_unique<WeakCallbackHolder> (expansionCallback);
        copy->highPriority = expansionCallback.highPriority;
    }

    const auto argument = makeHandle (current);
    copy->call (&argument, 1);
}

void ScriptExpansionHandler::callErrorCallback (const juce::String& text, bool isCritical)
{
    std::unique_ptr<WeakCallbackHolder> copy;

    {
        const juce::ScopedLock sl (callbackLock);

        if (errorCallback.getFunction().isVoid() || getScriptProcessor() == nullptr)
            return;

        copy = std::make_unique<WeakCallbackHolder> (errorCallback);
        copy->highPriority = errorCallback.highPriority;
    }

    const juce::var arguments[] = { text, isCritical };
    copy->call (arguments, 2);
}

//==============================================================================
juce::var ScriptExpansionHandler::getExpansionList() const
{
    juce::Array<juce::var> list;

    if (auto* h = getHandler())
        for (int i = 0; i < h->getNumExpansions(); ++i)
            if (auto* e = h->getExpansion (i))
                list.add (makeHandle (e));

    return list;
}

juce::var ScriptExpansionHandler::getExpansion (const juce::String& name) const
{
    auto* h = getHandler();
    return h != nullptr ? makeHandle (h->getExpansionFromName (name)) : juce::var();
}

juce::var ScriptExpansionHandler::getCurrentExpansion() const
{
    auto* h = getHandler();
    return h != nullptr ? makeHandle (h->getCurrentExpansion()) : juce::var();
}

bool ScriptExpansionHandler::setCurrentExpansion (const juce::var& nameOrHandle)
{
    auto* h = getHandler();

    if (h == nullptr)
        return false;

    if (nameOrHandle.isString())
        return h->setCurrentExpansion (nameOrHandle.toString());

    if (auto* ref = dynamic_cast<ScriptExpansionReference*> (nameOrHandle.getObject()))
    {
        auto* e = ref->getExpansion();
        return h->setCurrentExpansion (e != nullptr ? e->getName() : juce::String());
    }

    reportScriptError ("can't find expansion");
    return false;
}

bool ScriptExpansionHandler::refreshExpansions()
{
    auto* h = getHandler();
    return h != nullptr && h->scanExpansionFolder();
}

bool ScriptExpansionHandler::installExpansionFromPackage (const juce::var& package, const juce::var& sampleFolder)
{
    auto* h = getHandler();
    auto* packageFile = dynamic_cast<ScriptFile*> (package.getObject());

    if (packageFile == nullptr)
    {
        reportScriptError ("argument is not a file");
        return false;
    }

    if (h == nullptr)
        return false;

    juce::File folder;

    if (auto* f = dynamic_cast<ScriptFile*> (sampleFolder.getObject()))
        folder = f->getFile();
    else if (sampleFolder.isInt() || sampleFolder.isInt64())
    {
        const auto value = (int) sampleFolder;

        if (value == ScriptingApi::FileSystem::Expansions)
            folder = h->getExpansionFolder();
        else if (value == ScriptingApi::FileSystem::Samples)
            if (auto* project = getMainController()->getProjectFileHandler())
                folder = project->getFolderOfType (FileHandlerBase::Samples);
    }

    // Nothing is installed without a folder for the samples.
    if (folder == juce::File() || ! folder.isDirectory())
    {
        reportScriptError ("The sample directory does not exist");
        return false;
    }

    return h->installFromResourceFile (packageFile->getFile(), folder);
}

void ScriptExpansionHandler::setAllowedExpansionTypes (const juce::var& types)
{
    auto* list = types.getArray();

    if (list == nullptr)
    {
        reportScriptError ("Argument must be an array");
        return;
    }

    juce::Array<int> kinds;

    for (const auto& t : *list)
        kinds.add ((int) ApiHelpers::toInt64 (t));

    if (auto* h = getHandler())
        h->setAllowedExpansionTypes (kinds);
}

} // namespace orva::ScriptingObjects

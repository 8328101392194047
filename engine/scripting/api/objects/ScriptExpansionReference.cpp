// The script's handle to one expansion.

#include "engine/scripting/api/objects/ScriptExpansionReference.h"

#include "engine/files/PoolCollection.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/services/WholeFileWriter.h"
#include "engine/scripting/api/objects/ScriptFile.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "engine/scripting/interpreter/ScriptJson.h"
#include "engine/scripting/interpreter/ValueTreeConverters.h"

namespace orva::ScriptingObjects
{

namespace expansion_reference_detail
{
using V = juce::var;

const ScriptExpansionReference& asReference (ApiClass* o) { return *static_cast<ScriptExpansionReference*> (o); }

/** The reference texts of a pool, each cut before ".xml" when cutXml is set. */
template <class PoolType>
juce::var referenceList (PoolType* pool, bool loadFolderFirst, bool cutXml)
{
    juce::Array<juce::var> list;

    if (pool == nullptr)
        return list;

    if (loadFolderFirst)
        pool->loadAllFilesFromFolder();

    for (const auto& ref : pool->getListOfAllReferences())
    {
        auto text = ref.getReferenceString();

        if (cutXml && text.contains (".xml"))
            text = text.upToFirstOccurrenceOf (".xml", false, false);

        list.add (text);
    }

    return list;
}
} // namespace expansion_reference_detail

using namespace expansion_reference_detail;

ScriptExpansionReference::ScriptExpansionReference (ProcessorWithScriptingContent* owner, Expansion* e)
    : ConstScriptingObject (owner, 0), expansion (e)
{
    setThreadsForRules (threadsOf (owner));

    addFunction ("getSampleMapList", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getSampleMapList(); });
    addFunction ("getImageList", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getImageList(); });
    addFunction ("getAudioFileList", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getAudioFileList(); });
    addFunction ("getMidiFileList", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getMidiFileList(); });
    addFunction ("getDataFileList", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getDataFileList(); });
    addFunction ("getProperties", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getProperties(); });
    addFunction1 ("loadDataFile", notOnAudioThread, [] (ApiClass* o, V path) { return asReference (o).loadDataFile (path.toString()); });
    addFunction2 ("writeDataFile", notOnAudioThread, [] (ApiClass* o, V path, V data) { return V (asReference (o).writeDataFile (path.toString(), data)); });
    addFunction ("getRootFolder", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getRootFolder(); });
    addFunction ("getExpansionType", notOnAudioThread, [] (ApiClass* o) { return V (asReference (o).getExpansionType()); });
    addFunction1 ("getWildcardReference", notOnAudioThread, [] (ApiClass* o, V text) { return V (asReference (o).getWildcardReference (text.toString())); });
    addFunction1 ("setSampleFolder", notOnAudioThread, [] (ApiClass* o, V folder) { return V (asReference (o).setSampleFolder (folder)); });
    addFunction ("getSampleFolder", notOnAudioThread, [] (ApiClass* o) { return asReference (o).getSampleFolder(); });
}

ScriptExpansionReference::~ScriptExpansionReference() = default;

juce::Identifier ScriptExpansionReference::getStaticObjectName()
{
    static const juce::Identifier id ("Expansion");
    return id;
}

Expansion* ScriptExpansionReference::getOrReport() const
{
    auto* e = expansion.get();

    if (e == nullptr)
        reportScriptError ("Expansion was deleted");

    return e;
}

//==============================================================================
juce::var ScriptExpansionReference::getSampleMapList() const
{
    auto* e = getOrReport();
    return e != nullptr ? referenceList (e->getPoolCollection()->getSampleMapPool(), false, true) : juce::var();
}

juce::var ScriptExpansionReference::getImageList() const
{
    auto* e = getOrReport();
    return e != nullptr ? referenceList (e->getPoolCollection()->getImagePool(), true, false) : juce::var();
}

juce::var ScriptExpansionReference::getAudioFileList() const
{
    auto* e = getOrReport();
    return e != nullptr ? referenceList (e->getPoolCollection()->getAudioFilePool(), true, false) : juce::var();
}

juce::var ScriptExpansionReference::getMidiFileList() const
{
    auto* e = getOrReport();
    return e != nullptr ? referenceList (e->getPoolCollection()->getMidiFilePool(), false, false) : juce::var();
}

juce::var ScriptExpansionReference::getDataFileList() const
{
    auto* e = getOrReport();
    return e != nullptr ? referenceList (e->getPoolCollection()->getTextPool(), false, false) : juce::var();
}

juce::var ScriptExpansionReference::getProperties() const
{
    auto* e = expansion.get();
    return e != nullptr ? ValueTreeConverters::convertValueTreeToDynamicObject (e->getPropertyObject()) : juce::var();
}

//==============================================================================
juce::File ScriptExpansionReference::getDataFile (const juce::File& dataFolder, const juce::String& relativePath)
{
    if (dataFolder == juce::File() || relativePath.isEmpty() || FileHandlerBase::isAbsolutePathOnAnyPlatform (relativePath)
        || juce::File::isAbsolutePath (relativePath))
        return {};

    for (const auto& part : juce::StringArray::fromTokens (relativePath, "/\\", ""))
        if (part == "..")
            return {};

    const auto file = dataFolder.getChildFile (relativePath);
    return file.isAChildOf (dataFolder) ? file : juce::File();
}

juce::var ScriptExpansionReference::loadDataFile (const juce::String& relativePath) const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return {};

    const auto folder = e->getFolderOfType (FileHandlerBase::AdditionalSourceCode);
    const auto file = getDataFile (folder, relativePath);

    if (file == juce::File())
    {
        reportScriptError ("The data file " + relativePath + " lies outside the expansion's data folder");
        return {};
    }

    if (! file.existsAsFile())
    {
        reportScriptError ("Can't find data file " + file.getFullPathName());
        return {};
    }

    if (file.getSize() > maxDataFileBytes)
    {
        reportScriptError ("The data file " + file.getFullPathName() + " is too large");
        return {};
    }

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    BoundedParsing::Limits limits;
    limits.maxBytes = (size_t) maxDataFileBytes;
    limits.maxDepth = ScriptJson::maxNesting;

    auto parsed = BoundedParsing::parseJson (BoundedParsing::repairUtf8 (bytes.getData(), bytes.getSize()), limits);
    return parsed.error.isEmpty() ? parsed.value : juce::var();
}

bool ScriptExpansionReference::writeDataFile (const juce::String& relativePath, const juce::var& data) const
{
    auto* e = expansion.get();

    if (e == nullptr)
        return false;

    const auto file = getDataFile (e->getFolderOfType (FileHandlerBase::AdditionalSourceCode), relativePath);

    if (file == juce::File())
    {
        reportScriptError ("The data file " + relativePath + " lies outside the expansion's data folder");
        return false;
    }

    // Throws for a value that contains itself, as the File object does.
    const auto text = ScriptJson::toText (data, false, 15);

    if (auto written = WholeFileWriter::writeText (file, text, true); written.failed())
    {
        reportScriptError (written.getErrorMessage());
        return false;
    }

    return true;
}

//==============================================================================
juce::var ScriptExpansionReference::getRootFolder() const
{
    auto* e = getOrReport();
    return e != nullptr ? juce::var (new ScriptFile (getScriptProcessor(), e->getRootDirectory())) : juce::var();
}

int ScriptExpansionReference::getExpansionType() const
{
    auto* e = expansion.get();
    return e != nullptr ? e->getExpansionType() : -1;
}

juce::String ScriptExpansionReference::getWildcardReference (const juce::String& text) const
{
    auto* e = expansion.get();
    return e != nullptr ? e->getWildcardReference() + text : juce::String();
}

bool ScriptExpansionReference::setSampleFolder (const juce::var& folder) const
{
    auto* e = expansion.get();
    auto* f = dynamic_cast<ScriptFile*> (folder.getObject());

    if (e == nullptr || f == nullptr)
        return false;

    const auto target = f->getFile();

    // A missing folder is never linked: the pack would lose its samples.
    if (! target.isDirectory())
    {
        reportScriptError (target.getFullPathName() + " is not an existing directory");
        return false;
    }

    if (target == e->getFolderOfType (FileHandlerBase::Samples))
        return false;

    if (auto linked = e->linkSampleFolder (target); linked.failed())
    {
        reportScriptError (linked.getErrorMessage());
        return false;
    }

    e->updateSubDirectories();
    return true;
}

juce::var ScriptExpansionReference::getSampleFolder() const
{
    auto* e = expansion.get();
    return e != nullptr ? juce::var (new ScriptFile (getScriptProcessor(), e->getFolderOfType (FileHandlerBase::Samples)))
                        : juce::var();
}

} // namespace orva::ScriptingObjects

#include "engine/files/PoolReference.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/files/PoolResourceFile.h"
#include "engine/core/services/BoundedParsing.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

namespace
{

const juce::String projectWildcard ("{PROJECT_FOLDER}");
const juce::String audioFilesWildcard ("{AUDIO_FILES}");

// A path below a folder that can't climb out of it: no root, drive or home
// prefix and no ".." part, whichever separator it uses.
bool staysInsideFolder (const juce::String& relativePath)
{
    if (relativePath.startsWithChar ('/') || relativePath.startsWithChar ('\\') || relativePath.startsWithChar ('~')
        || FileHandlerBase::isAbsolutePathOnAnyPlatform (relativePath))
        return false;

    // no part between separators is ".."
    int partLength = 0;
    bool onlyDots = true;

    for (auto p = relativePath.getCharPointer();; )
    {
        const auto c = p.getAndAdvance();

        if (c == 0 || c == '/' || c == '\\')
        {
            if (partLength == 2 && onlyDots)
                return false;

            if (c == 0)
                return true;

            partLength = 0;
            onlyDots = true;
        }
        else
        {
            ++partLength;
            onlyDots = onlyDots && c == '.';
        }
    }
}

// The child of folder at relativePath, or an empty file when there is no
// folder (a child of an empty file would land at the file-system root).
juce::File getChildInside (const juce::File& folder, const juce::String& relativePath)
{
    if (folder == juce::File())
        return {};

    // A plain name (no leading dot, no "./", no doubled or trailing separator) is
    // what the framework's child lookup would make of it, without parsing the whole
    // path again: a sample map resolves hundreds of them.
    if (juce::File::getSeparatorChar() == '/' && relativePath.isNotEmpty() && ! relativePath.startsWithChar ('.')
        && ! relativePath.startsWithChar ('/') && ! relativePath.endsWithChar ('/')
        && ! relativePath.contains ("./") && ! relativePath.contains ("//"))
    {
        auto path = folder.getFullPathName();

        if (! path.endsWithChar ('/'))
            path << '/';

        path << relativePath;
        return juce::File::createFileWithoutCheckingPath (path);
    }

    auto child = folder.getChildFile (relativePath);
    jassert (child == folder || child.isAChildOf (folder));
    return child;
}

} // namespace

juce::int64 PoolReference::hashReferenceText (const juce::String& text) noexcept
{
    juce::uint64 h = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101 + (juce::uint64) p.getAndAdvance();

    return (juce::int64) h;
}

PoolReference::PoolReference (MainController* mc, const juce::String& text, FileHandlerBase::SubDirectories type)
    : directoryType (type)
{
    resolve (mc, text, type);
    hashCode = hashReferenceText (referenceString);
}

PoolReference::PoolReference (PoolBase* p, const juce::String& text, FileHandlerBase::SubDirectories type)
    : referenceString (text),
      mode (EmbeddedResource),
      hashCode (hashReferenceText (text)),
      pool (p),
      directoryType (type)
{
}

PoolReference::PoolReference (const juce::var& description)
{
    auto* object = description.getDynamicObject();

    if (object == nullptr)
        return;

    hashCode = (juce::int64) object->getProperty ("HashCode");
    mode = (Mode) (int) object->getProperty ("Mode");
    referenceString = object->getProperty ("Reference").toString();

    const auto type = (int) object->getProperty ("Type");

    if (type >= 0 && type < FileHandlerBase::numSubDirectories)
        directoryType = (FileHandlerBase::SubDirectories) type;

    file = FileHandlerBase::getFileForAbsolutePath (object->getProperty ("File").toString());
}

void PoolReference::resolve (MainController* mc, const juce::String& text, FileHandlerBase::SubDirectories type)
{
    if (text.isEmpty())
        return;

    // Text from a damaged preset may hold any bytes; the framework's string
    // operations read and write past such text.
    if (! BoundedParsing::isValidUtf8 (text))
    {
        juce::Logger::writeToLog ("The reference " + BoundedParsing::repairUtf8 (text.toRawUTF8(), std::strlen (text.toRawUTF8())).quoted()
                                  + " was refused: it is not valid UTF-8.");
        return;
    }

    auto* expansions = mc != nullptr ? mc->getExpansionHandler() : nullptr;
    auto input = text;

    // A full-instrument expansion stands in for the project.
    if (expansions != nullptr && expansions->isFullMode() && input.startsWith (projectWildcard))
        if (auto* current = expansions->getCurrentExpansion())
            input = input.replace (projectWildcard, current->getWildcardReference());

    if (type == FileHandlerBase::AudioFiles && input.startsWith (audioFilesWildcard))
    {
        const auto relativePath = input.fromFirstOccurrenceOf (audioFilesWildcard, false, false);

        if (! staysInsideFolder (relativePath))
            return refuse (input);

        mode = AbsoluteFile;
        referenceString = input;
        file = getChildInside (FrontendHandler::getAudioFilesFolder(), relativePath);
        return;
    }

    if (FileHandlerBase::isAbsolutePathOnAnyPlatform (input))
    {
        mode = AbsoluteFile;
        referenceString = input;
        file = FileHandlerBase::getFileForAbsolutePath (input);

        if (expansions != nullptr && expansions->isEnabled() && file != juce::File())
            resolveInsideExpansionFolder (*expansions, type);

        return;
    }

    if (expansions != nullptr)
    {
        if (auto* e = expansions->getExpansionForWildcardReference (input))
        {
            const auto relativePath = input.fromFirstOccurrenceOf ("}", false, false);

            if (! staysInsideFolder (relativePath))
                return refuse (input);

            mode = ExpansionFile;
            referenceString = input;
            file = getChildInside (e->getFolderOfType (type), relativePath);
            return;
        }
    }

    if (input.startsWith (projectWildcard) || type == FileHandlerBase::SampleMaps)
    {
        if (type == FileHandlerBase::Samples)
        {
            const auto relativePath = input.replaceCharacter ('\\', '/').replace (projectWildcard, {});

            if (! staysInsideFolder (relativePath))
                return refuse (input);

            mode = ProjectFile;
            referenceString = input;
            file = getChildInside (FrontendHandler::getSampleFolder(), relativePath);
            return;
        }

        mode = EmbeddedResource;
        referenceString = input;
    }
}

void PoolReference::resolveInsideExpansionFolder (ExpansionHandler& expansions, FileHandlerBase::SubDirectories type)
{
    const auto folder = expansions.getExpansionFolder();

    if (folder == juce::File() || ! file.isAChildOf (folder))
        return;

    auto rel = file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
    const auto root = folder.getChildFile (rel.upToFirstOccurrenceOf ("/", false, false));

    juce::String name;

    if (auto* e = expansions.getExpansionFromRootFile (root))
        name = e->getProperty ("Name");
    else
        name = Expansion::readInfoFile (root.getChildFile (Expansion::getInfoFileName())).getProperty ("Name").toString();

    const auto subName = FileHandlerBase::getSubDirectoryName (type);
    rel = subName.isNotEmpty() && rel.contains (subName) ? rel.fromFirstOccurrenceOf (subName, false, false) : juce::String();

    if (type == FileHandlerBase::SampleMaps && rel.contains (".xml"))
        rel = rel.upToLastOccurrenceOf (".xml", false, false);

    mode = ExpansionFile;
    referenceString = "{EXP::" + name + "}" + rel;
}

void PoolReference::refuse (const juce::String& input)
{
    juce::Logger::writeToLog ("The reference " + input.quoted() + " was refused: it points outside its folder.");
}

bool PoolReference::fileExists() const
{
    return file != juce::File() && file.existsAsFile();
}

juce::InputStream* PoolReference::createInputStream() const
{
    switch (mode)
    {
        case AbsoluteFile:
        case ExpansionFile:
        case ProjectFile:
        {
            // A folder opens like a file here but can't be read.
            if (! fileExists())
                return nullptr;

            auto stream = std::make_unique<juce::FileInputStream> (file);
            return stream->openedOk() ? stream.release() : nullptr;
        }

        case EmbeddedResource:
            if (pool != nullptr)
                if (auto* provider = pool->getDataProvider())
                    return provider->createInputStream (*this);

            return nullptr;

        case Invalid:
        default:
            return nullptr;
    }
}

juce::var PoolReference::createAdditionalDataObject() const
{
    auto* object = new juce::DynamicObject();
    const juce::var description (object);

    object->setProperty ("HashCode", hashCode);
    object->setProperty ("Mode", (int) mode);
    object->setProperty ("Reference", referenceString);
    object->setProperty ("Type", (int) directoryType);
    object->setProperty ("File", file.getFullPathName());

    return description;
}

} // namespace orva

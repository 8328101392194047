/*
 * Brings a requested name into normal form and looks it up in a table of icons, whose own names
 * are compared as they stand. A lookup also registers the table's names, so the id list fills with
 * the first request.
 */
#include "interface/paths/PathFactory.h"

namespace orva
{

namespace
{

// Drops the numbers that order documentation folders and files.
juce::String stripNumberPrefixes (const juce::String& name)
{
    const auto s = name.replaceCharacter ('\\', '/')
                       .trimCharactersAtStart ("01234567890 ")
                       .removeCharacters ("()[]");

    juce::String result;
    result.preallocateBytes (s.getNumBytesAsUTF8());

    for (int i = 0; i < s.length(); ++i)
    {
        // Needs exactly two ASCII digits and a space: "a/12 b" keeps the slash, skips three
        // characters and gives "a/b", while "a/1 b" stays as it is.
        const auto isNumberSegment = s[i] == '/'
                                  && juce::CharacterFunctions::isDigit (s[i + 1]) && s[i + 1] < 128
                                  && juce::CharacterFunctions::isDigit (s[i + 2]) && s[i + 2] < 128
                                  && s[i + 3] == ' ';

        result << juce::String::charToString (s[i]);

        if (isNumberSegment)
            i += 3;
    }

    return result;
}

} // namespace

PathFactory::~PathFactory() = default;

juce::String PathFactory::normaliseName (const juce::String& name)
{
    if (name.startsWith ("http"))
        return name;

    auto s = stripNumberPrefixes (name).removeCharacters ("():,;?");

    if (s.endsWithChar ('/'))
        s = s.upToLastOccurrenceOf ("/", false, false);

    return s.replace (".md", "")
            .replaceCharacter (' ', '-')
            .toLowerCase();
}

void PathFactory::addToIdList (const juce::String& id)
{
    ids.addIfNotAlreadyThere (id);
}

juce::Path PathFactory::createPathFromIcons (const juce::String& requestedName, const Icon* icons, int numIcons)
{
    const auto name = normaliseName (requestedName);
    juce::Path path;

    for (int i = 0; i < numIcons; ++i)
    {
        const juce::String id (icons[i].name);
        addToIdList (id);

        // No early exit after a match, because the names behind it must be registered too.
        if (id == name && path.isEmpty())
            path.loadPathFromData (icons[i].data, icons[i].numBytes);
    }

    return path;
}

} // namespace orva

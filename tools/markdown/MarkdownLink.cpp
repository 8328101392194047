/*
 * Turns the address of a markdown link into a typed link and maps it to files, HTML paths, titles
 * or page content below a root folder. The constructor classifies the text once and fills url,
 * anchor, extraString and, where one is found, file; the const methods work from these fields.
 * Local addresses are sanitised before any lookup, so the disk is asked for lower-case paths with
 * dashes for spaces. toFile() maps a link to disk and checks the path it builds with
 * isInsideRoot(). toString() makes the text forms and goes through getContent() for those that
 * need the page itself.
 */
#include "tools/markdown/MarkdownLink.h"

#include "tools/markdown/MarkdownParser.h"

#include <filesystem>

namespace orva
{

namespace
{

bool isImagePath (const juce::String& url)
{
    for (auto* suffix : { ".jpg", ".JPG", ".gif", ".GIF", ".png", ".PNG" })
        if (url.endsWith (suffix))
            return true;

    return false;
}

// Drops "." and ".." segments (and empty ones inside), so that a path names
// something below the folder it is taken from.
juce::String dropDotSegments (const juce::String& path)
{
    // A dropped ".." doesn't take the segment before it along: "/a/../b//c" becomes "/a/b/c".
    auto segments = juce::StringArray::fromTokens (path, "/", "");
    juce::StringArray kept;

    for (int i = 0; i < segments.size(); ++i)
    {
        const auto& s = segments[i];

        if (s == "." || s == "..")
            continue;

        // The first and the last segment may be empty, which carries a leading or trailing '/'
        // through the split and the join.
        if (s.isEmpty() && i != 0 && i != segments.size() - 1)
            continue;

        kept.add (s);
    }

    return kept.joinIntoString ("/");
}

std::filesystem::path realPath (const juce::File& f)
{
    // weakly_canonical resolves symbolic links in the part of the path that exists and tidies the
    // rest as text, so a file that isn't there yet can be checked too. A failure gives an empty
    // path, which isInsideRoot() rejects.
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical (std::filesystem::path (f.getFullPathName().toStdString()), ec);

    if (ec)
        return {};

    return p;
}

} // namespace

//==============================================================================
bool MarkdownLink::isInsideRoot (const juce::File& root, const juce::File& f)
{
    if (root.getFullPathName().isEmpty() || f.getFullPathName().isEmpty())
        return false;

    // The resolved paths are compared element by element and not as text: "/docs-old" isn't inside
    // "/docs", while the root counts as inside itself.
    const auto r = realPath (root), p = realPath (f);

    if (r.empty() || p.empty())
        return false;

    auto ri = r.begin(), pi = p.begin();

    for (; ri != r.end(); ++ri, ++pi)
    {
        // A trailing separator gives an empty last element.
        if (ri->empty())
            continue;

        if (pi == p.end() || *pi != *ri)
            return false;
    }

    return true;
}

MarkdownLink::MarkdownLink (const juce::File& r, const juce::String& linkText)
    : root (r), originalURL (linkText)
{
    if (linkText.isEmpty())
    {
        type = Invalid;
        return;
    }

    if (linkText.startsWith ("#"))
    {
        anchor = linkText;
        type = SimpleAnchor;
        return;
    }

    if (linkText.startsWith ("http"))
    {
        // The scheme's own colon stays in the address and the next colon starts the extra string,
        // so the search for it begins after the prefix.
        const auto prefix = linkText.containsChar (':') ? linkText.upToFirstOccurrenceOf (":", true, false) : linkText;
        const auto rest = linkText.substring (prefix.length());
        url = prefix + rest.upToFirstOccurrenceOf (":", false, false);
        extraString = rest.fromFirstOccurrenceOf (":", false, false);
        type = WebContent;
        return;
    }

    // An icon is caught before the general lookup because no file is searched for it here: file
    // stays empty, and toFile() and toString() add the ".png".
    if (linkText.startsWith ("/images/icon_"))
    {
        url = getSanitizedURL (linkText.upToFirstOccurrenceOf (":", false, false));
        extraString = getExtraString (linkText);
        type = Icon;
        return;
    }

    // The extra string is split off first because sanitising removes colons: "/images/pic.png:50%"
    // gives the address "/images/pic.png" and the extra string "50%".
    extraString = getExtraString (linkText);
    url = getSanitizedURL (removeExtraString (linkText));

    if (url.containsChar ('#'))
    {
        anchor = url.fromFirstOccurrenceOf ("#", true, false);
        // Cutting the anchor can uncover a trailing slash that the first pass couldn't see:
        // "/guide/#setup" leaves "/guide/", which becomes "/guide" here.
        url = getSanitizedURL (url.upToFirstOccurrenceOf ("#", false, false));
    }

    const auto rootIsFolder = root.isDirectory();

    const auto fileBelowRoot = [&] (int mode)
    {
        // Mode 1 gives a folder as itself, mode 2 gives the Readme.md in it. A path that leads out
        // of the root becomes an empty File.
        const auto f = getFileOrReadmeFromFolder (root, url, mode);
        return isInsideRoot (root, f) ? f : juce::File();
    };

    if (linkText.contains (".svg"))
    {
        type = SVGImage;

        if (rootIsFolder)
            file = fileBelowRoot (2);
    }
    else if (isImagePath (url))
    {
        type = Image;

        if (rootIsFolder)
            file = fileBelowRoot (2);
    }
    else if (rootIsFolder)
    {
        // Mode 1 tells a folder from a page. If neither is on disk the link is Rootless and file
        // stays empty.
        const auto f = fileBelowRoot (1);

        if (f.isDirectory())
        {
            file = f;
            type = Folder;
        }
        else if (f.existsAsFile())
        {
            file = fileBelowRoot (2);
            type = file.existsAsFile() ? MarkdownFile : Rootless;
        }
        else
        {
            type = Rootless;
        }
    }
    else
    {
        type = Rootless;
    }
}

MarkdownLink MarkdownLink::withAnchor (const juce::String& newAnchor) const
{
    // The copy keeps type and file, since the page stays the same. "setup" and "#setup" both give
    // "#setup", and an empty string removes the anchor.
    auto copy = *this;
    copy.anchor = newAnchor.isNotEmpty() && ! newAnchor.startsWithChar ('#') ? "#" + newAnchor : newAnchor;
    return copy;
}

MarkdownLink MarkdownLink::withRoot (const juce::File& newRoot) const
{
    // Parses the link text again, because type and file depend on the root. An anchor set through
    // withAnchor() isn't in originalURL and so isn't carried over.
    return MarkdownLink (newRoot, originalURL);
}

juce::File MarkdownLink::getRootToUse (const juce::File& rootToUse) const
{
    return rootToUse.isDirectory() ? rootToUse : root;
}

bool MarkdownLink::fileExists (const juce::File& rootToUse) const
{
    if (type == WebContent || type == Icon)
        return false;

    return toFile (ContentFile, rootToUse).existsAsFile();
}

juce::File MarkdownLink::getMarkdownFile (const juce::File& rootToUse) const
{
    return toFile (ContentFile, rootToUse);
}

juce::File MarkdownLink::toFile (FileType fileType, const juce::File& rootToUse) const
{
    if (file.existsAsFile() && rootToUse == root)
        return file;

    const auto r = getRootToUse (rootToUse);

    if (r.getFullPathName().isEmpty())
        return {};

    juce::File result;

    switch (fileType)
    {
        case HtmlFile:
            result = r.getChildFile (toString (FormattedLinkHtml).upToFirstOccurrenceOf ("#", false, false));
            break;

        case ContentFile:
        {
            const auto f = getFileOrReadmeFromFolder (r, url, 2);

            if (f.existsAsFile())
                result = f;
            else if (getFileOrReadmeFromFolder (r, url, 1).isDirectory())
                result = getFileOrReadmeFromFolder (r, url, 1).getChildFile ("Readme.md");
            else
                result = f;

            break;
        }

        case Directory:
            result = r.getChildFile (url.substring (1));
            break;

        case ImageFile:
        {
            auto path = url.startsWithChar ('/') ? url.substring (1) : url;

            if (type == Icon)
                path << ".png";

            result = r.getChildFile (path);
            break;
        }
    }

    // Whichever case built the path, it has to lie below the root in use; otherwise the caller
    // gets an empty File. The file returned need not exist.
    return isInsideRoot (r, result) ? result : juce::File();
}

juce::String MarkdownLink::getContent() const
{
    if (! fileExists (root))
        return {};

    const auto f = toFile (ContentFile, root);

    // The size is tested before loading, so an oversized file isn't read into memory. Missing,
    // oversized and unreadable files all give an empty string.
    if (f.getSize() > maxContentBytes)
        return {};

    juce::MemoryBlock data;

    if (! f.loadFileAsData (data))
        return {};

    return MarkdownParser::makeValidText (static_cast<const char*> (data.getData()), data.getSize()).replace ("\r\n", "\n");
}

juce::String MarkdownLink::toString (Format format, const juce::File& rootToUse) const
{
    switch (format)
    {
        case Everything:
        {
            auto s = url + anchor;

            if (extraString.isNotEmpty())
                s << ":" << extraString;

            return s;
        }

        case UrlFull:              return url + anchor;
        case UrlSubPath:           return url.containsChar ('/') ? url.fromLastOccurrenceOf ("/", false, false) : url;
        case UrlWithoutAnchor:     return url;
        case WebSubPath:           return juce::URL (url).getSubPath();
        case AnchorWithHashtag:    return anchor;
        case AnchorWithoutHashtag: return anchor.substring (1);

        case FormattedLinkHtml:
        {
            if (type == WebContent)
                return url;

            auto s = url;

            if (type == MarkdownFile)  s << ".html";
            else if (type == Folder)   s << "/index.html";
            else if (type == Icon)     s << ".png";

            if (anchor.isNotEmpty() && anchor != "#")
                s << anchor;

            // Drops the leading '/' to make the path relative to the root: a markdown file
            // "/guide/intro" with the anchor "#setup" gives "guide/intro.html#setup".
            return s.substring (1);
        }

        case FormattedLinkMarkdown:
        {
            juce::String title;

            if (root.isDirectory())
            {
                // The title is the first keyword in the page's header. Without one, the last part
                // of the address is used, so "/guide/getting-started" is titled "Getting Started".
                MarkdownParser p (toString (ContentHeader));
                p.parse();
                title = p.getHeader().getKeyValue ("keywords");
            }

            if (title.isEmpty())
                title = getPrettyName (toString (UrlSubPath));

            return "[" + title + "](" + toString (UrlFull) + ")";
        }

        case FormattedLinkMarkdownImage:
            return "!" + toString (FormattedLinkMarkdown);

        case FormattedLinkIcon:
            return url.contains ("/images/icon_") ? url.fromFirstOccurrenceOf ("/images/icon_", false, false) : juce::String();

        case ContentFull:
            return withRoot (getRootToUse (rootToUse)).getContent();

        case ContentWithoutHeader:
        {
            const auto c = toString (ContentFull, rootToUse);
            return c.contains ("---\n") ? c.fromLastOccurrenceOf ("---\n", false, false) : c;
        }

        case ContentHeader:
        {
            const auto c = toString (ContentFull, rootToUse);

            if (! c.contains ("---"))
                return {};

            return c.upToLastOccurrenceOf ("---\n", true, true);
        }
    }

    return {};
}

void MarkdownLink::processImageWidth (float& width) const
{
    if (extraString.isEmpty())
        return;

    float value;

    // A percentage is held as a negative fraction to tell it from pixels. With a width of 400,
    // "50%" becomes -0.5 and gives 200, "300px" gives 300, and "800px" stays at 400 because the
    // width is never enlarged.
    if (extraString.containsChar ('%'))
        value = extraString.upToFirstOccurrenceOf ("%", false, false).getFloatValue() / -100.0f;
    else if (extraString.contains ("px"))
        value = extraString.upToFirstOccurrenceOf ("px", false, false).getFloatValue();
    else
        value = extraString.getFloatValue();

    if (! std::isfinite (value))
        value = 0.0f;

    const auto w = value > 0.0f ? value : width * -value;
    width = juce::jmin (width, w);
}

//==============================================================================
juce::String MarkdownLink::stripNumberPrefixes (const juce::String& path)
{
    // Digits and spaces at the very start go whatever their count, while later segments lose
    // exactly two digits and a space: "01 Intro/02 Setup" becomes "Intro/Setup".
    const auto s = path.replaceCharacter ('\\', '/')
                       .trimCharactersAtStart ("01234567890 ")
                       .removeCharacters ("()[]");

    // Every "/NN " (a numbered segment) becomes "/".
    juce::String result;
    result.preallocateBytes (s.getNumBytesAsUTF8());
    auto p = s.getCharPointer();

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (c == '/')
        {
            auto q = p;
            const auto d1 = q.getAndAdvance();
            const auto d2 = q.getAndAdvance();
            const auto sp = q.getAndAdvance();

            if (d1 >= '0' && d1 <= '9' && d2 >= '0' && d2 <= '9' && sp == ' ')
                p = q;
        }

        result << juce::String::charToString (c);
    }

    return result;
}

juce::String MarkdownLink::sanitizeLinkPath (const juce::String& path)
{
    if (path.startsWith ("http"))
        return path;

    // "/01 Guide/Getting Started.md" becomes "/guide/getting-started". On a file system that tells
    // case apart, pages therefore need lower-case names to be found.
    auto s = stripNumberPrefixes (path).removeCharacters ("():,;?");

    if (s.isNotEmpty() && s.endsWithChar ('/'))
        s = s.upToLastOccurrenceOf ("/", false, false);

    s = s.replace (".md", "").replaceCharacter (' ', '-').toLowerCase();
    // This has to come last, as removing characters can create dot segments: "/.(./a" has turned
    // into "/../a" by now.
    return dropDotSegments (s);
}

juce::String MarkdownLink::getSanitizedURL (const juce::String& path)
{
    auto s = sanitizeLinkPath (path);
    return s.startsWithChar ('/') ? s : "/" + s;
}

juce::String MarkdownLink::getExtraString (const juce::String& text)
{
    return text.fromFirstOccurrenceOf (":", false, false);
}

juce::String MarkdownLink::removeExtraString (const juce::String& text)
{
    return text.upToFirstOccurrenceOf (":", false, false);
}

juce::File MarkdownLink::getFileOrReadmeFromFolder (const juce::File& root, const juce::String& url, int mode)
{
    if (root.getFullPathName().isEmpty())
        return {};

    // getChildFile() takes a path with a leading '/' as absolute on some platforms and would
    // ignore the root, so the slash is removed.
    const auto path = url.startsWithChar ('/') ? url.substring (1) : url;
    const auto f = root.getChildFile (path);

    if (f.isDirectory())
        return mode == 1 ? f : f.getChildFile ("Readme.md");

    // Sanitising cut the ".md" from the address, so a name that isn't on disk as it stands is
    // tried as a page. The result may not exist; callers test for that.
    if (f.getFullPathName().isEmpty() || ! f.exists())
        return root.getChildFile (path).withFileExtension (".md");

    return f;
}

juce::String MarkdownLink::getPrettyName (const juce::String& s)
{
    auto text = s.replaceCharacter ('-', ' ');
    juce::String result;
    bool startOfWord = true;

    for (auto c : text)
    {
        result << juce::String::charToString (startOfWord ? juce::CharacterFunctions::toUpperCase (c) : c);
        startOfWord = c == ' ';
    }

    return result;
}

} // namespace orva

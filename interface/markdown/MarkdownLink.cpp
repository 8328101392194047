/*
 * Turns the text of a markdown link into a typed address below a root folder, and back into text,
 * a file or the file's content. The constructor does the classifying: it splits the text into url,
 * anchor and extra text, cleans the path and, if the root is a folder, looks on disk, so the type
 * tells how things stood at that moment. The with-methods return changed copies, some by running
 * the constructor again. Requests for content go from toString through withRoot and getContent to
 * toFile and the disk. Two steps deal with paths that lead out of the root: sanitising drops "."
 * and ".." segments, and isInsideRoot compares resolved paths.
 */
#include "interface/markdown/MarkdownLink.h"

#include "interface/markdown/MarkdownLinkHelpers.h"
#include "interface/markdown/MarkdownParser.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace orva
{

namespace
{

bool isImagePath (const juce::String& url)
{
    // The suffixes are ASCII: their bytes end the text exactly when their characters do.
    const auto* text = url.toRawUTF8();
    const auto length = strlen (text);

    // The comparison starts four bytes before the end, which for a shorter text would be in front
    // of its first byte.
    if (length < 4)
        return false;

    // Each suffix must be exactly four bytes long, as both the offset and the memcmp length are
    // fixed at 4.
    for (auto* suffix : { ".jpg", ".JPG", ".gif", ".GIF", ".png", ".PNG" })
        if (memcmp (text + length - 4, suffix, 4) == 0)
            return true;

    return false;
}

// The path with symbolic links and ".." resolved. The weakly canonical form also works when the
// last parts don't exist yet, so a missing file can still be tested against a root. An empty path
// means that resolving failed, which isInsideRoot takes as "not inside".
std::filesystem::path realPath (const juce::File& f)
{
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

    const auto r = realPath (root), p = realPath (f);

    if (r.empty() || p.empty())
        return false;

    // Compared element by element rather than as text, so that "/docs2/a" doesn't count as inside
    // "/docs". The root itself counts as inside.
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

// The order of the tests matters: anchors, web links and icons are recognised by how the raw text
// starts and return before the general path handling. Only the cases after them look at the disk.
MarkdownLink::MarkdownLink (const juce::File& r, const juce::String& linkText)
    : root (r), originalURL (linkText)
{
    if (linkText.isEmpty())
    {
        type = Invalid;
        return;
    }

    // A plain anchor is kept as written, while an anchor behind a path goes through sanitising
    // together with that path.
    if (linkText.startsWith ("#"))
    {
        anchor = linkText;
        type = SimpleAnchor;
        return;
    }

    if (linkText.startsWith ("http"))
    {
        const auto prefix = linkText.containsChar (':') ? linkText.upToFirstOccurrenceOf (":", true, false) : linkText;
        const auto rest = linkText.substring (prefix.length());
        url = prefix + rest.upToFirstOccurrenceOf (":", false, false);
        extraString = rest.fromFirstOccurrenceOf (":", false, false);
        type = WebContent;
        return;
    }

    if (linkText.startsWith ("/images/icon_"))
    {
        url = getSanitizedURL (linkText.upToFirstOccurrenceOf (":", false, false));
        extraString = MarkdownLinkHelpers::getTextAfterColon (linkText);
        type = Icon;
        return;
    }

    // What follows the first ':' is the extra text (MarkdownLinkHelpers::getTextAfterColon).
    const auto colon = linkText.indexOfChar (':');
    extraString = colon < 0 ? juce::String() : linkText.substring (colon + 1);
    // The anchor is still part of the text here and is sanitised with it: "/Page.md#My Part"
    // becomes "/page#my-part".
    url = getSanitizedURL (colon < 0 ? linkText : linkText.substring (0, colon));

    if (url.containsChar ('#'))
    {
        anchor = url.fromFirstOccurrenceOf ("#", true, false);
        // Sanitised a second time because the cut can expose a new end: "/folder/#x" passes the
        // first time, leaves "/folder/" here and becomes "/folder".
        url = getSanitizedURL (url.upToFirstOccurrenceOf ("#", false, false));
    }

    const auto rootIsFolder = root.isDirectory();

    // A file outside the root is replaced by an empty File, which is neither a directory nor an
    // existing file, so such a link ends up as Rootless below.
    const auto fileBelowRoot = [&] (int mode)
    {
        const auto f = MarkdownLinkHelpers::getFileForLink (root, url, mode);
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
        // Images get their type from the name alone. The type stays the same without a root folder
        // or when the file is missing, so it is no proof that file can be read.
        type = Image;

        if (rootIsFolder)
            file = fileBelowRoot (2);
    }
    else if (rootIsFolder)
    {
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
    // The type, url and file stay as they are, and so does originalURL: withRoot with one argument
    // parses that again and loses the new anchor.
    auto copy = *this;
    copy.anchor = newAnchor.isNotEmpty() && ! newAnchor.startsWithChar ('#') ? "#" + newAnchor : newAnchor;
    return copy;
}

MarkdownLink MarkdownLink::withRoot (const juce::File& newRoot) const
{
    // Parses the text the link was first made from, so changes made by withAnchor, withExtraString
    // or setType are not carried over.
    return MarkdownLink (newRoot, originalURL);
}

MarkdownLink MarkdownLink::withRoot (const juce::File& newRoot, bool reclassify) const
{
    if (! reclassify)
    {
        auto copy = *this;
        copy.root = newRoot;
        return copy;
    }

    // Unlike the overload above, this starts from the current url and anchor, so an anchor set
    // later takes part in the new classification.
    MarkdownLink l (newRoot, toString (Everything));
    l.extraString = extraString;
    return l;
}

MarkdownLink MarkdownLink::withExtraString (const juce::String& s) const
{
    auto copy = *this;
    copy.extraString = s.startsWithChar (':') ? s.substring (1) : s;
    return copy;
}

MarkdownLink MarkdownLink::getChildUrl (const juce::String& name) const
{
    // The name goes through the constructor like any link text: "02 Setup" below "/guide" gives
    // "/guide/02 Setup" and from that "/guide/setup".
    return MarkdownLink (root, toString (UrlFull) + "/" + name);
}

MarkdownLink MarkdownLink::getChildUrlWithRoot (const juce::String& name) const
{
    return withRoot (root, true).getChildUrl (name);
}

bool MarkdownLink::isChildOf (const MarkdownLink& folder) const
{
    if (folder.type != Rootless && folder.type != Folder)
        return false;

    return toString (UrlWithoutAnchor).startsWith (folder.toString (UrlWithoutAnchor));
}

bool MarkdownLink::equalsPath (const MarkdownLink& other) const
{
    return toString (UrlWithoutAnchor) == other.toString (UrlWithoutAnchor);
}

juce::String MarkdownLink::getPrettyFileName() const
{
    return MarkdownLinkHelpers::getTitleFromLinkName (toString (UrlSubPath));
}

MarkdownHeader MarkdownLink::getHeaderFromFile (const juce::File& rootToUse) const
{
    MarkdownParser p (toString (ContentHeader, rootToUse));
    p.parse();
    return p.getHeader();
}

void MarkdownLink::setType (int newType) noexcept
{
    // Numbers outside the span from Rootless to SVGImage become Invalid, so the check depends on
    // the order in which the types are declared.
    type = (newType >= Rootless && newType <= SVGImage) ? (Type) newType : Invalid;
}

// The sign carries the unit: percentages come back as negative fractions, pixels as positive
// numbers. "50%" gives -0.5, while "120px" and "120" both give 120.
double MarkdownLink::parseSizeValue (const juce::String& s)
{
    if (s.containsChar ('%'))
        return -s.upToFirstOccurrenceOf ("%", false, false).getDoubleValue() / 100.0;

    if (s.contains ("px"))
        return s.upToFirstOccurrenceOf ("px", false, false).getDoubleValue();

    return s.getDoubleValue();
}

juce::File MarkdownLink::getRootToUse (const juce::File& rootToUse) const
{
    // The argument wins only if it is an existing directory; an empty or missing one falls back to
    // the link's own root.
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
    // The file found by the constructor is reused for whichever fileType is asked for, but only if
    // the caller passes the link's own root. With an empty rootToUse the lookup below runs, even
    // though getRootToUse then picks that same root.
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
            const auto f = MarkdownLinkHelpers::getFileForLink (r, url, 2);

            if (f.existsAsFile())
                result = f;
            else if (MarkdownLinkHelpers::getFileForLink (r, url, 1).isDirectory())
                result = MarkdownLinkHelpers::getFileForLink (r, url, 1).getChildFile ("Readme.md");
            else
                result = f;

            break;
        }

        case Directory:
            // The leading '/' has to go, because getChildFile takes a path that starts with a
            // separator as absolute and would ignore r.
            result = r.getChildFile (url.substring (1));
            break;

        case ImageFile:
        {
            auto path = url.startsWithChar ('/') ? url.substring (1) : url;

            // Icon urls carry no suffix: "/images/icon_play" becomes "images/icon_play.png" below
            // the root.
            if (type == Icon)
                path << ".png";

            result = r.getChildFile (path);
            break;
        }
    }

    // Tested for every fileType in one place, after the path is complete; a result that leads out
    // of the root comes back as an empty File.
    return isInsideRoot (r, result) ? result : juce::File();
}

juce::String MarkdownLink::getContent() const
{
    if (! fileExists (root))
        return {};

    const auto f = toFile (ContentFile, root);

    // Checked before loading, so that an oversized file never gets into memory. To the caller it
    // looks the same as a missing or empty file: an empty string.
    if (f.getSize() > maxContentBytes)
        return {};

    juce::MemoryBlock data;

    if (! f.loadFileAsData (data))
        return {};

    // Line ends become plain "\n" here, and the header formats in toString depend on that when
    // they search for "---\n".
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

            // Drops the leading '/' to make the link relative: a folder "/guide" with the anchor
            // "#x" gives "guide/index.html#x".
            return s.substring (1);
        }

        case FormattedLinkMarkdown:
        {
            juce::String title;

            if (root.isDirectory())
            {
                MarkdownParser p (toString (ContentHeader));
                p.parse();
                title = p.getHeader().getKeyValue ("keywords");
            }

            // Without a root folder, or with no "keywords" in the file's header, the title is made
            // from the last part of the url.
            if (title.isEmpty())
                title = MarkdownLinkHelpers::getTitleFromLinkName (toString (UrlSubPath));

            return "[" + title + "](" + toString (UrlFull) + ")";
        }

        case FormattedLinkMarkdownImage:
            return "!" + toString (FormattedLinkMarkdown);

        case FormattedLinkIcon:
            return url.contains ("/images/icon_") ? url.fromFirstOccurrenceOf ("/images/icon_", false, false) : juce::String();

        case ContentFull:
            // getContent reads with the link's own root, so the chosen root is put into a new link
            // first. That link is parsed from originalURL and may have another type than this one.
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

// Can only shrink the width. As in parseSizeValue, a negative value is a fraction: for a width of
// 400, "50%" gives -0.5 and so 200, "300px" gives 300, and "600px" leaves 400.
void MarkdownLink::processImageWidth (float& width) const
{
    if (extraString.isEmpty())
        return;

    float value;

    if (extraString.containsChar ('%'))
        value = extraString.upToFirstOccurrenceOf ("%", false, false).getFloatValue() / -100.0f;
    else if (extraString.contains ("px"))
        value = extraString.upToFirstOccurrenceOf ("px", false, false).getFloatValue();
    else
        value = extraString.getFloatValue();

    // An infinite or NaN value would otherwise reach the caller's width.
    if (! std::isfinite (value))
        value = 0.0f;

    const auto w = value > 0.0f ? value : width * -value;
    width = juce::jmin (width, w);
}

//==============================================================================
namespace
{

bool isDigit (char32_t c) noexcept { return c >= '0' && c <= '9'; }

juce::String charsToString (const std::u32string& chars)
{
    // The pointer has no length and reads up to the terminating zero, which c_str() provides.
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.c_str())));
}

bool isSameText (const std::u32string& chars, const juce::String& s)
{
    size_t i = 0;

    for (auto c : s)
        if (i >= chars.size() || chars[i++] != (char32_t) c)
            return false;

    return i == chars.size();
}

template <typename Predicate>
void removeIf (std::u32string& s, Predicate&& p)
{
    s.erase (std::remove_if (s.begin(), s.end(), p), s.end());
}

// Backslashes as slashes, leading digits and spaces off, no "()[]", and
// every "/NN " (a numbered segment) as "/".
std::u32string stripNumberPrefixChars (const juce::String& path)
{
    const auto* bytes = path.toRawUTF8();
    const auto numBytes = strlen (bytes);
    std::u32string s;
    s.reserve (numBytes);

    // Copies bytes as characters while they are ASCII. It stops at the first other byte, and the
    // shorter result then sends the whole path through the slower loop below.
    for (size_t i = 0; i < numBytes && (unsigned char) bytes[i] < 0x80; ++i)
        s.push_back (bytes[i] == '\\' ? U'/' : (char32_t) bytes[i]);

    // Anything but ASCII character by character.
    if (s.size() < numBytes)
    {
        s.clear();

        for (auto c : path)
            s.push_back (c == '\\' ? U'/' : (char32_t) c);
    }

    size_t start = 0;

    while (start < s.size() && (isDigit (s[start]) || s[start] == ' '))
        ++start;

    s.erase (0, start);
    removeIf (s, [] (char32_t c) { return c == '(' || c == ')' || c == '[' || c == ']'; });

    size_t out = 0;

    for (size_t i = 0; i < s.size(); ++i)
    {
        s[out++] = s[i];

        // Exactly two digits and a space count as a number, and only once per segment: "/01 02 x"
        // becomes "/02 x", while "/1 x" and "/123 x" stay. The characters are moved within s,
        // which works because out never gets ahead of i.
        if (s[i] == '/' && i + 3 < s.size() && isDigit (s[i + 1]) && isDigit (s[i + 2]) && s[i + 3] == ' ')
            i += 3;
    }

    s.resize (out);
    return s;
}

} // namespace

juce::String MarkdownLink::stripNumberPrefixes (const juce::String& path)
{
    return charsToString (stripNumberPrefixChars (path));
}

namespace
{

// A path that sanitising leaves as it is: lower case ASCII letters, digits,
// '-', '_', '.' and '/', not starting with a digit, no empty, "." or ".."
// segment but the first, no ".md" and no '/' at the end.
bool isSanitizedAlready (const char* p, size_t n) noexcept
{
    // A quick test that avoids building a new string. It may refuse a path that would stay
    // unchanged, but must not accept one that sanitizeLinkPath would alter, so a new rule there
    // needs its counterpart here.
    if (n == 0 || isDigit ((char32_t) p[0]) || p[n - 1] == '/')
        return false;

    size_t segmentStart = 0;

    for (size_t i = 0; i <= n; ++i)
    {
        if (i == n || p[i] == '/')
        {
            const auto length = i - segmentStart;
            const auto* segment = p + segmentStart;

            // The empty first segment is allowed because it stands for the leading '/'.
            if ((length == 0 && segmentStart != 0) || (length == 1 && segment[0] == '.') || (length == 2 && segment[0] == '.' && segment[1] == '.'))
                return false;

            segmentStart = i + 1;
            continue;
        }

        const auto c = p[i];

        if (c == '.' && i + 2 < n && p[i + 1] == 'm' && p[i + 2] == 'd')
            return false;

        if (! ((c >= 'a' && c <= 'z') || isDigit ((char32_t) c) || c == '-' || c == '_' || c == '.'))
            return false;
    }

    return true;
}

} // namespace

// For example "/02 Intro/My Page.md" loses its number, then ".md", and ends as "/intro/my-page".
// Web links are returned untouched.
juce::String MarkdownLink::sanitizeLinkPath (const juce::String& path)
{
    if (path.startsWith ("http"))
        return path;

    {
        const auto* bytes = path.toRawUTF8();

        if (isSanitizedAlready (bytes, strlen (bytes)))
            return path;
    }

    auto s = stripNumberPrefixChars (path);
    removeIf (s, [] (char32_t c) { return c == '(' || c == ')' || c == ':' || c == ',' || c == ';' || c == '?'; });

    if (! s.empty() && s.back() == '/')
        s.pop_back();

    // No ".md", spaces as dashes, lower case.
    size_t out = 0;

    for (size_t i = 0; i < s.size(); ++i)
    {
        // Has to run before the segments are checked, since removing ".md" can create a dot
        // segment: "/a/...md/b" turns into "/a/../b" here, and the loop below then drops the "..".
        if (s[i] == '.' && i + 2 < s.size() && s[i + 1] == 'm' && s[i + 2] == 'd')
        {
            i += 2;
            continue;
        }

        // ASCII other than capitals is lower case already.
        const auto c = s[i];
        s[out++] = c == ' ' ? U'-'
                 : (c < 0x80 && ! (c >= 'A' && c <= 'Z')) ? c
                 : (char32_t) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c);
    }

    s.resize (out);

    // Without "." and ".." segments (nor empty ones inside), so that the path
    // names something below the folder it is taken from. The kept text never
    // runs ahead of the text read, so this is done in place.
    if (s.empty())
        return {};

    const auto size = s.size();
    bool first = true;
    size_t segmentStart = 0;
    out = 0;

    for (size_t i = 0; i <= size; ++i)
    {
        if (i < size && s[i] != '/')
            continue;

        const auto length = i - segmentStart;
        const auto isFirst = segmentStart == 0, isLast = i == size;
        const auto dots = (length == 1 && s[segmentStart] == '.') || (length == 2 && s[segmentStart] == '.' && s[segmentStart + 1] == '.');

        // Dot segments are left out, not resolved: "/a/../b" becomes "/a/b", not "/b". An empty
        // first segment is kept, so that the next one written puts the leading '/' back.
        if (! dots && (length != 0 || isFirst || isLast))
        {
            if (! first)
                s[out++] = '/';

            for (size_t j = 0; j < length; ++j)
                s[out++] = s[segmentStart + j];

            first = false;
        }

        segmentStart = i + 1;
    }

    s.resize (out);

    // Most paths are sanitised already: the same string then, no copy.
    if (isSameText (s, path))
        return path;

    return charsToString (s);
}

juce::String MarkdownLink::getSanitizedURL (const juce::String& path)
{
    auto s = sanitizeLinkPath (path);
    // The result starts with '/' even for an empty path, which gives "/". Code that cuts off the
    // first character of url relies on this.
    return s.startsWithChar ('/') ? s : "/" + s;
}

} // namespace orva

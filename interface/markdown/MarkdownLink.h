#pragma once

#include <juce_core/juce_core.h>

namespace orva
{

struct MarkdownHeader;

/** A link of the markdown system: a hyperlink in a page, an image or icon
    reference, a navigation target or a documentation item. The text is
    classified once, against a root folder, and then converted on demand to
    a display URL, an anchor, a markdown or HTML link, a file below the root
    or that file's content.

    Documentation paths are case-insensitive, slash-separated paths below the
    root ('/folder/page#anchor'). A path never reaches outside its root: ".."
    and "." segments are dropped when the path is sanitised, and a file whose
    real path (symbolic links followed) lies outside the root counts as not
    there, so such a link is Rootless and names no file.

    A plain value; any thread (reading content touches the file system).
*/
class MarkdownLink
{
public:
    enum Type
    {
        Invalid = 0,
        Rootless = 2,
        MarkdownFile,
        Folder,
        SimpleAnchor,
        WebContent,
        Icon,
        Image,
        SVGImage
    };

    enum Format
    {
        Everything = 0,
        UrlFull,
        UrlSubPath,
        UrlWithoutAnchor,
        WebSubPath,
        AnchorWithHashtag,
        AnchorWithoutHashtag,
        FormattedLinkHtml,
        FormattedLinkMarkdown,
        FormattedLinkMarkdownImage,
        FormattedLinkIcon,
        ContentFull,
        ContentWithoutHeader,
        ContentHeader
    };

    enum FileType
    {
        HtmlFile = 0,
        ContentFile,
        Directory,
        ImageFile
    };

    /** Files larger than this are not read as page content. */
    static constexpr juce::int64 maxContentBytes = 16 * 1024 * 1024;

    MarkdownLink() = default;

    /** Classifies the link text against the root folder (which may be empty). */
    MarkdownLink (const juce::File& root, const juce::String& linkText);

    bool operator== (const MarkdownLink& other) const { return toString (Everything) == other.toString (Everything); }
    bool operator!= (const MarkdownLink& other) const { return ! (*this == other); }

    juce::String toString (Format format, const juce::File& rootToUse = juce::File()) const;
    juce::File toFile (FileType fileType, const juce::File& rootToUse = juce::File()) const;

    /** False for web content and icons; else whether the content file exists below the root. */
    bool fileExists (const juce::File& rootToUse) const;
    juce::File getMarkdownFile (const juce::File& rootToUse) const;

    /** A copy with that anchor ("#" put in front when missing). */
    MarkdownLink withAnchor (const juce::String& newAnchor) const;

    /** A copy classified again against another root. */
    MarkdownLink withRoot (const juce::File& newRoot) const;

    /** reclassify: the full text classified against the new root, the extra
        text kept; else a copy whose root alone is replaced (the type stays). */
    MarkdownLink withRoot (const juce::File& newRoot, bool reclassify) const;

    const juce::String& getExtraString() const noexcept { return extraString; }

    /** A copy with that extra text (one leading ':' dropped). */
    MarkdownLink withExtraString (const juce::String& s) const;

    /** The link of a page, folder or anchor below this one. */
    MarkdownLink getChildUrl (const juce::String& name) const;
    MarkdownLink getChildUrlWithRoot (const juce::String& name) const;

    /** False unless the folder link is Rootless or a Folder; then whether this
        path starts with the folder's. */
    bool isChildOf (const MarkdownLink& folder) const;

    /** Whether both paths without anchors are equal. */
    bool equalsPath (const MarkdownLink& other) const;

    /** The title made from the last path part. */
    juce::String getPrettyFileName() const;

    MarkdownHeader getHeaderFromFile (const juce::File& rootToUse) const;
    juce::File getDirectory (const juce::File& rootToUse) const { return toFile (Directory, rootToUse); }
    juce::File getImageFile (const juce::File& rootToUse) const { return toFile (ImageFile, rootToUse); }

    static MarkdownLink createFromUrl (const juce::String& url) { return MarkdownLink (juce::File(), url); }

    /** Sets the type from a stored number; an unknown number makes it Invalid. */
    void setType (int newType) noexcept;

    /** An image size: "50%" gives -0.5 (a share of the width), "200px" and
        "200" give 200. */
    static double parseSizeValue (const juce::String& s);

    /** Lowers the width to a size given after the colon: "50%" of it, "200px" or "200". */
    void processImageWidth (float& width) const;

    Type getType() const noexcept { return type; }
    bool isValid() const noexcept { return type != Invalid; }
    const juce::File& getRoot() const noexcept { return root; }
    const juce::String& getOriginalURL() const noexcept { return originalURL; }
    const juce::String& getExtraText() const noexcept { return extraString; }
    void setExtraText (const juce::String& s) { extraString = s; }

    //==============================================================================
    // Texts of link names and their files: MarkdownLinkHelpers.
    static juce::String sanitizeLinkPath (const juce::String& path);
    static juce::String stripNumberPrefixes (const juce::String& path);
    static juce::String getSanitizedURL (const juce::String& path);

    /** True when the file's real path (symbolic links followed, also of the
        parts that don't exist yet) lies in the root folder or below it. */
    static bool isInsideRoot (const juce::File& root, const juce::File& f);

private:
    juce::File getRootToUse (const juce::File& rootToUse) const;
    juce::String getContent() const;

    juce::File root;
    Type type = Invalid;
    juce::String originalURL;
    juce::String url;
    juce::String anchor;
    juce::String extraString;
    juce::File file;
};

} // namespace orva

#pragma once

#include "interface/markdown/MarkdownLayout.h"
#include "interface/markdown/MarkdownLink.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orva
{

class MarkdownDatabaseHolder;

/** The YAML header of a page: keys with their values, in order. */
struct MarkdownHeader
{
    struct Item
    {
        juce::String key;
        juce::StringArray values;
    };

    /** The values of the key "keywords" (the first one is the page title). */
    juce::StringArray getKeywords() const;

    /** The first value of the key, or an empty string. */
    juce::String getKeyValue (const juce::String& key) const;

    /** Every value of the first entry of the key (exact case), or none. */
    juce::StringArray getValues (const juce::String& key) const;

    juce::String getFirstKeyword() const { return getKeywords()[0]; }
    juce::String getDescription() const { return getKeyValue ("summary"); }
    juce::String getIcon() const { return getKeyValue ("icon"); }

    /** "colour": its value after the first character read as hexadecimal ARGB;
        transparent black without one. */
    juce::Colour getColour() const;

    juce::Array<Item> items;
};

//==============================================================================
/** Turns a text in the engine's markdown dialect into an ordered list of
    elements (paragraphs, headlines, lists, quotes, images, code blocks,
    tables, buttons), each with pre-styled text and its hyperlinks; owns the
    link resolvers and image providers through which elements turn links into
    pages and images, and follows links.

    The dialect is line-oriented: the first character of a line decides the
    kind of block; there is no nesting of blocks. Bold, italic and code state
    lasts for one block. A syntax error makes the parse fail with a fixed
    message (getParseResult); the elements made before it stay. Texts longer
    than maxTextLength characters are not parsed.

    One thread at a time; the thread that uses it (the message thread for
    anything drawn).

    @see MarkdownRenderer, MarkdownLink
*/
class MarkdownParser
{
public:
    using HyperLink = MarkdownHyperLink;

    /** Texts longer than this (in characters) fail to parse. */
    static constexpr int maxTextLength = 16 * 1024 * 1024;

    /** The most characters one block (a paragraph, a headline, a list row,
        a quote line, a table cell) keeps; the rest of its text and links are
        read and dropped. Layouts and HTML then stay proportional to it. */
    static constexpr int maxBlockLength = 256 * 1024;

    /** The most cells one table keeps, its header's included; the rest of its
        rows are read and dropped. */
    static constexpr int maxTableCells = 10000;

    /** The most code blocks of a page shown by a component (a code editor,
        or a snapshot for floating-tile blocks); the blocks after them, and
        blocks for an editor of more than maxBlockLength characters or with
        a line of more than maxCodeEditorLineLength, are drawn as plain
        monospaced text, their lines cut into rows that fit the width. */
    static constexpr int maxCodeViews = 32;
    static constexpr int maxCodeEditorLineLength = 1000;

    enum LanguageType
    {
        Undefined = 0,
        Cpp,
        Javascript,
        LiveJavascript,
        LiveJavascriptWithInterface,
        FloatingTile,
        Xml,
        Snippet,
        ScriptContent
    };

    class Element;
    class TextBlock;
    class Comment;
    class Headline;
    class BulletPointList;
    class EnumerationList;
    class ImageElement;
    class MarkdownTable;
    class CodeBlock;
    class ActionButton;
    class ContentFooter;

    //==============================================================================
    /** Turns links into markdown text, rewrites links, may take clicks. */
    class LinkResolver
    {
    public:
        virtual ~LinkResolver() = default;
        virtual juce::String getContent (const MarkdownLink& url) = 0;
        virtual LinkResolver* clone (MarkdownParser* newParser) const = 0;
        virtual juce::Identifier getId() const = 0;
        virtual MarkdownLink resolveURL (const MarkdownLink& url) { return url; }
        virtual int getPriority() const = 0;
        virtual bool linkWasClicked (const MarkdownLink&) { return false; }
    };

    /** Turns links into images; the base gives the grey "Empty" placeholder. */
    class ImageProvider
    {
    public:
        explicit ImageProvider (MarkdownParser* parent_) : parent (parent_) {}
        virtual int getPriority() const { return 0; }
        virtual ~ImageProvider() = default;
        virtual juce::Image getImage (const MarkdownLink& url, float width);
        virtual ImageProvider* clone (MarkdownParser* newParser) const { return new ImageProvider (newParser); }
        virtual juce::Identifier getId() const;

        /** Null for no drawable; else drawn at max (width, 10) wide, its proportions kept. */
        static juce::Image createImageFromSvg (juce::Drawable* drawable, float width);

        /** Null for width 0; an image at least that wide is scaled down to it (both sides at least 10). */
        static juce::Image resizeImageToFit (const juce::Image& img, float width);

        /** SVG text larger or nested deeper than this is refused. */
        static constexpr size_t maxSvgBytes = 4 * 1024 * 1024;
        static constexpr int maxSvgDepth = 32;

        /** The image that bytes from outside hold, whatever the link calls
            them: a PNG, GIF or JPEG through the product's image loader
            (images::loadFrom), SVG text read by the bounded XML reader and
            then by the framework's SVG parser, drawn width wide. Anything
            else gives a null image and why in refusal. */
        static juce::Image imageFromBytes (const void* data, size_t size, float width, juce::String& refusal);

        /** The drawable of SVG text (null with why in refusal), as imageFromBytes() reads it. */
        static std::unique_ptr<juce::Drawable> drawableFromSvgText (const void* data, size_t size, juce::String& refusal);

    protected:
        /** Logs, once per provider and link, that the link's image was refused and why. */
        void logRefusal (const MarkdownLink& link, const juce::String& why);

        MarkdownParser* parent = nullptr;

    private:
        // The placeholders made, by width: a page of many images shares them.
        std::vector<std::pair<int, juce::Image>> placeholders;

        // The links whose refusal was logged (a page asks for its images at every layout).
        juce::StringArray refusedLinks;
    };

    class DefaultLinkResolver;
    class FileLinkResolver;
    class FolderTocCreator;
    class FileBasedImageProvider;
    class URLImageProvider;
    class GlobalPathProvider;

    //==============================================================================
    /** The text being parsed and the read position. The text is read as
        strict UTF-8 in place; positions count its bytes. */
    class Iterator
    {
    public:
        Iterator() = default;

        /** Text that isn't strict UTF-8 is read as makeValidText() makes it. */
        explicit Iterator (const juce::String& text);

        /** Text known to be strict UTF-8 (as makeValidText() leaves it). */
        struct StrictUtf8 {};
        Iterator (const juce::String& strictUtf8Text, StrictUtf8);

        juce::juce_wchar peek() const noexcept { return decode (pos); }

        bool next (juce::juce_wchar& c) noexcept
        {
            if (pos >= size)
            {
                c = 0;
                return false;
            }

            c = decode (pos);
            pos += getCharLength (pos);
            return true;
        }

        bool advance() noexcept;
        bool advance (int numChars) noexcept;
        bool advance (const juce::String& s) noexcept;

        /** Reads one character: true when it is the expected one, false at
            the end; any other character throws the position's error text. */
        bool match (juce::juce_wchar expected);

        void skipWhitespace() noexcept;

        /** The characters up to and including the next line feed. */
        juce::String advanceLine();
        juce::String getRestString() const;

        /** Reads on up to the next character that means something in a
            line of text (or the end; a space is read unless another one
            follows): the bytes read, and in numChars their characters. */
        std::string_view readPlain (int& numChars) noexcept;

        /** Reads on up to the next stop character (ASCII) and over it when
            there is one (found): the bytes before it, and in numChars their
            characters. */
        std::string_view readUpTo (char stop, bool& found, int& numChars) noexcept;

        /** True when the text at the read position starts with s (ASCII). */
        bool startsWith (const char* s) const noexcept;
        juce::juce_wchar peekAt (int offset) const noexcept;
        size_t getPosition() const noexcept { return pos; }
        void setPosition (size_t p) noexcept { pos = juce::jmin (p, size); }

        /** "Line N - Error at '...': " for the read position. */
        juce::String getErrorPrefix() const;

    private:
        size_t getCharLength (size_t p) const noexcept
        {
            const auto c = data[p];
            const size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
            return juce::jmin (length, size - p);
        }

        juce::juce_wchar decode (size_t p) const noexcept
        {
            if (p >= size)
                return 0;

            const auto c = data[p];

            if (c < 0x80)
                return (juce::juce_wchar) c;

            const auto length = getCharLength (p);
            juce::uint32 value = c & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);

            for (size_t i = 1; i < length; ++i)
                value = (value << 6) | (data[p + i] & 0x3Fu);

            return (juce::juce_wchar) value;
        }

        size_t skipChars (size_t p, int numChars) const noexcept;

        // Copies share the string's bytes, which stay while any copy lives.
        juce::String source;
        const unsigned char* data = nullptr;
        size_t size = 0, pos = 0;
    };

    /** True for strict UTF-8 (what makeValidText() leaves unchanged). */
    static bool isStrictUtf8 (const char* utf8, size_t numBytes) noexcept;

    //==============================================================================
    explicit MarkdownParser (const juce::String& markdownCode);
    virtual ~MarkdownParser();

    /** Parses from the read position; the result is kept (getParseResult). */
    virtual void parse();

    /** The renderer scrolls; here nothing happens. */
    virtual void scrollToAnchor() {}

    /** Shows the page of the link (or scrolls, for the same page); always true. */
    virtual bool gotoLink (const MarkdownLink& l);

    /** Deletes the elements, takes the text as it is and parses it. */
    void setNewText (const juce::String& text);

    /** Takes the style and parses the text again (when there is one). */
    void setStyleData (const MarkdownStyleData& newStyle);
    const MarkdownStyleData& getStyleData() const noexcept { return styleData; }

    MarkdownHeader getHeader() const { return header; }
    juce::Result getParseResult() const { return lastResult; }

    /** Take ownership; an object whose id is installed is deleted. The chains
        stay sorted by priority, highest first. */
    void setLinkResolver (LinkResolver* resolver);
    void setImageProvider (ImageProvider* provider);
    void clearResolvers();

    /** The first non-empty content of the resolvers, else "Can't resolve link " + the URL. */
    juce::String resolveLink (const MarkdownLink& url);

    /** The first valid image of the providers, else a null image. */
    juce::Image resolveImage (const MarkdownLink& imageUrl, float width);

    juce::Array<MarkdownLink> getImageLinks() const;

    /** The link under the mouse, elements laid out for the area's width. */
    HyperLink getHyperLinkForEvent (const juce::MouseEvent& e, juce::Rectangle<float> area);
    MarkdownLink getLinkForMouseEvent (const juce::MouseEvent& e, juce::Rectangle<float> area);

    /** The same, for a point in the area's coordinates. */
    HyperLink getHyperLinkForPosition (juce::Point<float> position, juce::Rectangle<float> area);

    /** An image provider's copy arrived: layouts are made again. */
    virtual void imagesChanged();

    /** Character ranges of the non-overlapping occurrences (none for a search
        text shorter than 2); line feeds count only with countNewLines. */
    static juce::Array<juce::Range<int>> getMatchRanges (const juce::String& text, const juce::String& searchString, bool countNewLines);

    int getNumElements() const noexcept { return elements.size(); }
    Element* getElement (int index) const noexcept { return elements[index]; }
    const juce::String& getMarkdownCode() const noexcept { return markdownCode; }
    const MarkdownLink& getCurrentLink() const noexcept { return currentLink; }

    /** The whole page as HTML, with the links written as HTML paths. */
    juce::String generateHtml (const juce::File& linkRoot = juce::File()) const;

    /** Text from outside bytes: strict UTF-8, each bad sequence becomes U+FFFD,
        a NUL ends the text. (The framework's strings read past the end of some
        malformed sequences, so outside bytes go through here first.) */
    static juce::String makeValidText (const char* utf8, size_t numBytes);

    /** The same for a string already made (its bytes are read as they are). */
    static juce::String makeValidText (const juce::String& s);

    /** Escapes '&', '<', '>' and '"' for HTML text and attribute values. */
    static juce::String escapeHtml (const juce::String& s);

    /** escapeHtml, and optionally '{' as "&#123;" (so that no link placeholder
        can be read into text) and each line feed as "<br>". Linear in the text. */
    static juce::String escapeHtmlText (const juce::String& s, bool escapeBraces, bool lineFeedsAsBreaks);

    /** The code tokeniser of snippet blocks: a '{' starts a "content" token to the line end. */
    class SnippetTokeniser : public juce::CodeTokeniser
    {
    public:
        int readNextToken (juce::CodeDocument::Iterator& source) override;
        juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
    };

    /** Root folder of the links this parser makes (the documentation's). */
    juce::File linkRoot;

    /** The documentation that pages of this parser belong to (not owned; may
        be null), and whether parse() ends them with a content footer. */
    MarkdownDatabaseHolder* holder = nullptr;
    bool createFooter = false;

protected:
    juce::OwnedArray<Element> elements;
    juce::String markdownCode;
    MarkdownHeader header;
    MarkdownLink currentLink;

private:
    friend class Element;
    friend class Headline;

    /** The block being built: its text as UTF-8 and the runs of equal font
        and colour over it, up to maxBlockLength characters (more is dropped). */
    struct BlockBuilder
    {
        bool isFull() const noexcept { return numChars >= maxBlockLength; }

        void append (juce::juce_wchar c, const juce::Font& f, juce::Colour colour);
        void append (const juce::String& s, const juce::Font& f, juce::Colour colour);

        /** Valid UTF-8 (no NUL) of that many characters. */
        void append (std::string_view utf8, int numCharsInText, const juce::Font& f, juce::Colour colour);

        /** Valid UTF-8 in the font and colour of the last run (there is one). */
        void appendToLastRun (std::string_view utf8, int numCharsInText);

        void clear();
        int length() const noexcept { return numChars; }

        /** The block's text; the builder is empty after it. */
        MarkdownText take();

        struct Run
        {
            int start; // in characters
            juce::Font font;
            juce::Colour colour;
        };

        std::string text;
        std::vector<Run> runs;
        int numChars = 0;

    private:
        /** Cuts the text to the room left; false when none of it fits. */
        bool clipToRoom (std::string_view& utf8, int& numCharsInText) const noexcept;
    };

    /** Fonts made from others, kept for the next time (until the style
        changes): no font is made twice, and the fonts of the runs share
        their data, so that comparing them is cheap. */
    struct FontCache
    {
        enum Kind { Bold, Plain, Italic, Upright, CodeOn, CodeOff, LinkText, LinkCode, AfterLinkText, AfterLinkCode };

        /** The font made by make() for that kind from a font (or a height). */
        template <typename Make>
        juce::Font get (Kind kind, const juce::Font* from, float height, Make&& make)
        {
            if (const auto* found = find (kind, from, height))
                return *found;

            return add (kind, from, height, make());
        }

        const juce::Font* find (Kind kind, const juce::Font* from, float height) const noexcept;

        /** Keeps the font made (or an equal one kept already, which it returns). */
        juce::Font add (Kind kind, const juce::Font* from, float height, juce::Font made);

        struct Entry
        {
            Kind kind;
            float height;
            bool hasFrom;
            juce::Font from, result;
        };

        std::vector<Entry> entries;
    };

    void parseBlock();
    void parseYamlHeader();
    /** One line of inline text; in a table a '|' ends the cell's text, elsewhere it is text. */
    void parseText (bool stopAtPipe = false);
    void appendPlainText();
    void parseLink();
    void parseParagraph();
    void parseHeadline();
    void parseBulletList();
    void parseEnumeration();
    void parseComment();
    void parseImage();
    void parseCodeBlock();
    void parseActionButton();
    void parseTable();
    void resetForNewBlock();
    juce::Font boldFont (float height);
    juce::Font plainFont (float height);
    bool isBlockStart (juce::juce_wchar c) const noexcept;
    MarkdownText takeBlock();

    bool isBold = false, isItalic = false, isCode = false;
    int numCodeViews = 0;
    juce::String lastLinkUrl;
    juce::File lastLinkRoot;
    MarkdownLink lastLink;
    bool lastLinkMade = false;
    juce::Colour currentColour { 0x00000000 };
    juce::Font currentFont;
    MarkdownStyleData styleData;
    Iterator it;
    juce::Result lastResult = juce::Result::fail ("Nothing parsed yet");
    juce::OwnedArray<ImageProvider> imageProviders;
    BlockBuilder currentlyParsedBlock;
    FontCache fontCache;
    juce::Array<HyperLink> currentLinks;
    juce::OwnedArray<LinkResolver> linkResolvers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownParser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownParser)
};

//==============================================================================
/** One block of a page. Answers how far below the previous one it starts,
    how tall it is for a width, draws itself, may create a child component,
    gives its text to copy, takes part in search and writes itself as HTML.
    Message thread.
*/
class MarkdownParser::Element
{
public:
    /** Takes over the links the parser collected for the block. */
    explicit Element (MarkdownParser* parent);
    virtual ~Element();

    virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
    virtual float getHeightForWidth (float width) = 0;
    virtual int getTopMargin() const = 0;
    virtual juce::Component* createComponent (int /*maxWidth*/) { return nullptr; }
    virtual juce::String getAuxiliaryText() const { return {}; }
    virtual void searchInContent (const juce::String& /*searchString*/) {}
    virtual void addImageLinks (juce::Array<MarkdownLink>& /*links*/) {}
    virtual juce::String getTextToCopy() const = 0;

    /** Passes every hyperlink through the parser's resolvers; throws
        "Can't resolve link `URL`" for one that stays Rootless. */
    virtual void resolveLinks();

    /** The element as HTML, its links as "{LINKn}" placeholders. */
    virtual juce::String generateHtml() const { return {}; }

    /** Drops the layouts kept for a width, so the next height request makes them again. */
    virtual void clearLayoutCache() {}

    /** generateHtml with every placeholder replaced by its link's HTML path. */
    juce::String getHtmlWithResolvedLinks (const juce::File& linkRootFolder = juce::File()) const;

    static juce::String createHtmlTag (const juce::String& content, const juce::String& tag, const juce::String& attributes = {});
    static juce::String getHtmlForText (const MarkdownText& text, int& linkIndex);
    static juce::String getHtmlForRun (const MarkdownText& text, int runIndex);

    juce::Array<HyperLink> hyperLinks;
    bool selected = false;
    juce::Array<juce::Rectangle<float>> searchResults;
    float lastWidth = -1.0f;
    float cachedHeight = 0.0f;

protected:
    void drawHighlights (juce::Graphics& g, juce::Rectangle<float> area) const;
    void searchInText (const MarkdownText& text, const juce::String& searchString);
    const MarkdownStyleData& getStyle() const noexcept { return parent->styleData; }

    /** s = font size / 17. */
    float getScale() const noexcept { return parent->styleData.fontSize / 17.0f; }

    MarkdownParser* parent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Element)
};

} // namespace orva

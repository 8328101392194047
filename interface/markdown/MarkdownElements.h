/*
 * Declares the blocks that make up a parsed markdown page: text, quotes, headlines, lists, images,
 * tables and buttons. Each gives its height for a width and draws itself into an area, and the
 * layouts and images needed for that are kept in the element. Several also remember the width they
 * were last laid out for, which clearLayoutCache makes void. Images and buttons also have a child
 * component for the mouse, which the element owns and createComponent provides.
 */
#pragma once

#include "interface/markdown/MarkdownRenderer.h"

namespace orva
{

/** A paragraph. */
class MarkdownParser::TextBlock : public MarkdownParser::Element
{
public:
    TextBlock (MarkdownParser* parent, MarkdownText s);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 10; }
    juce::String getTextToCopy() const override { return content.getText(); }
    void searchInContent (const juce::String& s) override { searchInText (content, s); }
    juce::String generateHtml() const override;
    // No real width is negative, so -1 cannot match the next width asked for. The height is left
    // as it was and means nothing until a width is stored again.
    void clearLayoutCache() override { lastLayoutWidth = -1.0f; }

    MarkdownText content;
    // Made from content for one width. It keeps the text's metrics as they were at that moment, so
    // a changed font or text in content shows only once the layout is made again.
    MarkdownTextLayout layout;
    float spacing = 5.0f;
    float lastLayoutWidth = -1.0f;
    float lastLayoutHeight = -1.0f;
};

/** A quoted line: a tinted box with a bar at its left edge. */
class MarkdownParser::Comment : public MarkdownParser::Element
{
public:
    Comment (MarkdownParser* parent, MarkdownText s);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    // Grows with the page's scale, unlike the fixed margin of a text block, and is cut to whole
    // pixels: a scale of 1.3 gives 1.3 * 12 = 15.6, so 15.
    int getTopMargin() const override { return (int) (getScale() * spacing); }
    juce::String getTextToCopy() const override { return content.getText(); }
    void searchInContent (const juce::String& s) override;
    juce::String generateHtml() const override;
    void clearLayoutCache() override { lastLayoutWidth = -1.0f; }

    float spacing = 12.0f;
    float lastLayoutWidth = -1.0f;
    float lastLayoutHeight = -1.0f;
    MarkdownTextLayout layout;
    MarkdownText content;
};

/** A heading of level 1 to 4, optionally with an icon, with an anchor that links jump to. */
class MarkdownParser::Headline : public MarkdownParser::Element
{
public:
    Headline (MarkdownParser* parent, int level, const juce::String& imageURL, MarkdownText title, bool isFirst);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override;
    juce::String getTextToCopy() const override { return content.getText(); }
    void searchInContent (const juce::String& s) override { searchInText (content, s); }
    void addImageLinks (juce::Array<MarkdownLink>& links) override;
    juce::String generateHtml() const override;

    /** The anchor for the headline drawn into the area (as draw places it). */
    void placeAnchor (juce::Rectangle<float> area) noexcept { anchorY = area.getY() - 15.0f; }

    // The position a jump to this headline goes to, 0 until placeAnchor has run. It lies 15 above
    // the headline so that some room stays over it: an area starting at y = 200 gives 185, and one
    // at the very top gives -15.
    float anchorY = 0.0f;
    juce::String anchor;
    MarkdownText content;
    MarkdownTextLayout layout;
    int level;
    bool isFirst;
    MarkdownLink imageURL;
    juce::Image headlineIcon;
};

/** A list of one-line rows with a bullet in front of each. */
class MarkdownParser::BulletPointList : public MarkdownParser::Element
{
public:
    /** What the parser hands over for a row. */
    struct RowData
    {
        MarkdownText content;
        juce::Array<HyperLink> links;
    };

    // A row as the list keeps it: the parser's data plus the layout made from it.
    struct Row
    {
        MarkdownText content;
        MarkdownTextLayout layout;
        // MarkdownTextLayout::updateLinkAreas gives a link its area only if its urlRange equals
        // the range of a link run in content exactly. With a run over characters 4 to 9, a link
        // that says 4 to 8 keeps the area it had.
        juce::Array<HyperLink> links;
    };

    BulletPointList (MarkdownParser* parent, juce::Array<RowData> rows);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 10; }
    juce::String getTextToCopy() const override;
    void searchInContent (const juce::String& s) override;
    juce::String generateHtml() const override;
    void clearLayoutCache() override { lastLayoutWidth = -1.0f; }
    // The HTML counterpart of isNumbered. A subclass has to override both alike, or the page and
    // its HTML would show different kinds of list.
    virtual juce::String getListTag() const { return "ul"; }

    float verticalMargin = 8.0f;
    float rowGap = 10.0f;
    juce::Array<Row> rows;
    float lastLayoutWidth = -1.0f;
    float lastLayoutHeight = -1.0f;

protected:
    // While the BulletPointList constructor runs, a virtual call reaches this version even for an
    // EnumerationList, so code that depends on the numbering has to run after construction.
    virtual bool isNumbered() const { return false; }
};

/** A numbered list: "1.", "2.", ... in front of the rows. */
class MarkdownParser::EnumerationList : public MarkdownParser::BulletPointList
{
public:
    using BulletPointList::BulletPointList;

    juce::String getListTag() const override { return "ol"; }

protected:
    bool isNumbered() const override { return true; }
};

/** An image of its own line, drawn unscaled as the providers give it for the
    width; a GIF also gets a play symbol laid over it. */
class MarkdownParser::ImageElement : public MarkdownParser::Element
{
public:
    /** A translucent play symbol over a GIF's still image (no playback). */
    class GifPlayer : public juce::Component,
                      public ViewportWithScrollCallback::Listener
    {
    public:
        explicit GifPlayer (ImageElement& parent);

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        // The symbol does not depend on the scroll position, so there is nothing to update.
        void scrolled (juce::Rectangle<int>) override {}

        // The element owns the player through gifPlayer, so this reference holds as long as the
        // player is not kept beyond its element.
        ImageElement& parentElement;
    };

    ImageElement (MarkdownParser* parent, const juce::String& imageName, const juce::String& url);
    ~ImageElement() override;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 30; }
    juce::Component* createComponent (int maxWidth) override;
    void addImageLinks (juce::Array<MarkdownLink>& links) override { links.add (imageURL); }
    juce::String getTextToCopy() const override { return imageName; }
    juce::String generateHtml() const override;
    // The image belongs to the width it was provided for, so it is dropped together with that
    // width.
    void clearLayoutCache() override { lastLayoutWidth = -1.0f; img = {}; }

    // Declared before img, imageName and imageURL, so it is destroyed after them unless the
    // element's destructor resets it earlier. The player's own destruction must not read those
    // members.
    std::unique_ptr<GifPlayer> gifPlayer;
    bool isGif = false;
    juce::Image img;
    float lastLayoutWidth = -1.0f;
    juce::String imageName;
    MarkdownLink imageURL;
};

/** A table: a header row and data rows of text or image cells, with relative or fixed column widths. */
class MarkdownParser::MarkdownTable : public MarkdownParser::Element
{
public:
    /** What the parser hands over for a cell. */
    struct CellData
    {
        MarkdownText content;
        MarkdownLink imageURL;
        juce::Array<HyperLink> cellLinks;
    };

    // A cell as the table keeps it: the parser's data plus what layout adds, such as its area and
    // image. An index of -1 marks a cell that has not been given its place.
    struct Cell
    {
        MarkdownText content;
        MarkdownTextLayout layout;
        MarkdownLink imageURL;
        int index = -1;
        juce::Rectangle<float> area;
        int widthValue = 0;
        juce::Image img;
        juce::Array<HyperLink> cellLinks;
    };

    struct Row
    {
        // A row has no pointer back to its table, so the parser is passed in. The y is a
        // reference: the call can change the caller's running position.
        void calculateHeight (float width, float& y, MarkdownParser& parser);
        // Gets no parser and cannot change the row, so the layouts, areas and images of the cells
        // have to be in place before this is called.
        void draw (juce::Graphics& g, juce::Rectangle<float> rowArea) const;

        float cellMargin = 8.0f;
        juce::Array<Cell> cells;
        int rowIndex = -1;
        // Negative until it has been calculated.
        float height = -1.0f;
    };

    MarkdownTable (MarkdownParser* parent, const juce::Array<CellData>& headerCells,
                   const juce::Array<int>& columnWidths, const juce::Array<juce::Array<CellData>>& rows);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 10; }
    // Copying gives this fixed word, not the text of the cells.
    juce::String getTextToCopy() const override { return "Table"; }
    void addImageLinks (juce::Array<MarkdownLink>& links) override;
    juce::String generateHtml() const override;
    void clearLayoutCache() override { lastLayoutWidth = -1.0f; }

    // Kept apart from rows, so rows[0] is the first data row.
    Row headerRow;
    juce::Array<Row> rows;
    float lastLayoutWidth = -1.0f;
    float lastLayoutHeight = -1.0f;
};

/** A button in the page that follows its link when clicked. */
class MarkdownParser::ActionButton : public MarkdownParser::Element,
                                     public juce::Button::Listener
{
public:
    class ButtonLookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        explicit ButtonLookAndFeel (MarkdownParser& p) : parent (p) {}

        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;

        MarkdownParser& parent;
    };

    ActionButton (MarkdownParser* parent, const juce::String& text, const juce::String& url);
    ~ActionButton() override;

    // The button is a component and paints itself, so nothing is drawn here. getHeightForWidth
    // still has to reserve the room for it.
    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 20; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getTextToCopy() const override { return text; }
    void buttonClicked (juce::Button*) override;

    // Has to stay declared before button. Members are destroyed in reverse order, so the button
    // goes first and never points to a look-and-feel that is already gone.
    ButtonLookAndFeel laf;
    std::unique_ptr<juce::TextButton> button;
    juce::String text;
    juce::String url;
};

} // namespace orva

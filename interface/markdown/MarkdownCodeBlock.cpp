/*
 * Shows the code blocks of a Markdown page as an editor with coloured text, as a snapshot image
 * for floating tiles, or as plain text painted straight onto the page. CodeBlock chooses the way:
 * with a component it builds one through makeComponent and sizes it in createComponent; without
 * one it cuts the code into rows in layOutPlainText, which measuring, drawing and searching share.
 * The editor reads its tokens through a wrapper that limits colouring and counts the work in a
 * field of the owning component. That component has to create its editor before its buttons, and a
 * click on the expand button hands the new layout to the renderer.
 */
#include "interface/markdown/MarkdownCodeBlock.h"

#include "engine/core/services/BoundedParsing.h"
#include "interface/code_tokens/JavascriptTokeniser.h"
#include "interface/markdown/MarkdownRenderer.h"
#include "interface/widgets/FontHelpers.h"

#include <algorithm>
#include <cmath>

namespace orva
{

namespace
{

// Every syntax other than C++ and XML takes the JavaScript class, undefined ones and snippets
// included.
const char* getHtmlClass (MarkdownParser::LanguageType syntax)
{
    switch (syntax)
    {
        case MarkdownParser::Cpp: return "language-clike";
        case MarkdownParser::Xml: return "language-xml";
        default:                  return "language-javascript";
    }
}

// The language's tokeniser for the first characters of a line and of the
// text, then the rest of each line as one token of the default colour: the
// framework's editor cuts every token out of its line from the line's start.
class BoundedTokeniser : public juce::CodeTokeniser
{
public:
    // The document, the counter and the flag are held by reference, so they must outlive the
    // tokeniser. A change of the flag takes effect at the next token read.
    BoundedTokeniser (std::unique_ptr<juce::CodeTokeniser> languageTokeniser, const juce::CodeDocument& d, juce::int64& workCounter, const bool& plainOnly)
        : language (std::move (languageTokeniser)), doc (d), work (workCounter), plainLinesOnly (plainOnly)
    {
    }

    // The limits are tested where a token starts, not where it ends: a token that starts at column
    // 255 is still coloured to its end, while one that starts at column 256 takes the rest of the
    // line as plain text.
    int readNextToken (juce::CodeDocument::Iterator& source) override
    {
        const auto position = source.getPosition();
        const auto lineStart = juce::CodeDocument::Position (doc, source.getLine(), 0).getPosition();
        int type = plainToken;

        if (! plainLinesOnly && position < MarkdownCodeComponentBase::maxColouredLength && position - lineStart < MarkdownCodeComponentBase::maxColouredLineLength)
            type = language->readNextToken (source);
        else
            source.skipToEndOfLine();

        // A token from column 10 to column 14 adds 15: one for the token and 14 for the distance
        // from the line's start to its end.
        work += 1 + juce::jmax (0, source.getPosition() - lineStart);
        return type;
    }

    // Token types pass through unchanged, so the language's own scheme still fits them.
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override { return language->getDefaultColourScheme(); }

private:
    // No type of the scheme: the editor's default text colour.
    static constexpr int plainToken = -1;

    std::unique_ptr<juce::CodeTokeniser> language;
    const juce::CodeDocument& doc;
    juce::int64& work;
    const bool& plainLinesOnly;
};

} // namespace

juce::Path MarkdownCodeComponentBase::Factory::createPath (const juce::String& name)
{
    addToIdList ("copy");

    if (normaliseName (name) != "copy")
        return {};

    // Two overlapping sheets.
    juce::Path p;
    p.addRoundedRectangle (0.0f, 0.3f, 0.7f, 0.7f, 0.08f);
    p.addRoundedRectangle (0.3f, 0.0f, 0.7f, 0.7f, 0.08f);
    // Even-odd filling leaves the square that both sheets cover, from 0.3 to 0.7 on each axis,
    // empty; with non-zero winding they would merge into one shape.
    p.setUsingNonZeroWinding (false);
    return p;
}

// The document is created in the initialiser list because the tokeniser binds a reference to it in
// the body. No editor exists after construction: initialiseEditor makes it.
MarkdownCodeComponentBase::MarkdownCodeComponentBase (MarkdownParser::LanguageType s, const juce::String& code, float size, MarkdownParser* p)
    : syntax (s), fontSize (size), ownedDoc (std::make_unique<juce::CodeDocument>()), parent (p)
{
    std::unique_ptr<juce::CodeTokeniser> language;

    switch (syntax)
    {
        case MarkdownParser::Cpp:     language = std::make_unique<juce::CPlusPlusCodeTokeniser>(); break;
        case MarkdownParser::Javascript:
        case MarkdownParser::LiveJavascript:
        case MarkdownParser::LiveJavascriptWithInterface:
        case MarkdownParser::FloatingTile:
        case MarkdownParser::ScriptContent: language = std::make_unique<JavascriptTokeniser>(); break;
        case MarkdownParser::Xml:     language = std::make_unique<juce::XmlTokeniser>(); break;
        case MarkdownParser::Snippet: language = std::make_unique<MarkdownParser::SnippetTokeniser>(); break;
        // With no language, tok stays null and the editor shows all the text in its default
        // colour.
        case MarkdownParser::Undefined:
        default: break;
    }

    if (language != nullptr)
        tok = std::make_unique<BoundedTokeniser> (std::move (language), *ownedDoc, tokenisingWork, plainLinesWhileStyling);

    ownedDoc->replaceAllContent (code);
}

MarkdownCodeComponentBase::~MarkdownCodeComponentBase()
{
    // The button only borrows buttonLookAndFeel, a member of this component, so it lets go of it
    // before either is destroyed.
    if (expandButton != nullptr)
    {
        expandButton->removeListener (this);
        expandButton->setLookAndFeel (nullptr);
    }

    // The editor refers to the document and to the tokeniser without owning them, so it has to go
    // while both still exist. The order of the members gives the same result; keep the editor
    // declared after them.
    editor.reset();
}

// Call this before addButtons, which adds the editor only if it exists.
void MarkdownCodeComponentBase::initialiseEditor()
{
    // The editor lays out the lines it shows on each change of its font or
    // line numbers, at no size yet: those layouts are dropped at its first
    // size, so their lines are read as single plain tokens.
    plainLinesWhileStyling = true;
    editor = std::make_unique<juce::CodeEditorComponent> (*ownedDoc, tok.get());

    if (syntax == MarkdownParser::Cpp)
    {
        // The editor uses a token's type as an index into the scheme, so these entries must stay
        // in the order of the C++ tokeniser's type numbers, from Error at 0 to Preprocessor Text
        // at 10. The other languages keep the default scheme of their tokeniser.
        juce::CodeEditorComponent::ColourScheme scheme;
        scheme.set ("Error", juce::Colour (0xFFBB3333));
        scheme.set ("Comment", juce::Colour (0xFF77CC77));
        scheme.set ("Keyword", juce::Colour (0xFFBBBBFF));
        scheme.set ("Operator", juce::Colour (0xFFCCCCCC));
        scheme.set ("Identifier", juce::Colour (0xFFDDDDFF));
        scheme.set ("Integer", juce::Colour (0xFFDDAADD));
        scheme.set ("Float", juce::Colour (0xFFEEAA00));
        scheme.set ("String", juce::Colour (0xFFDDAAAA));
        scheme.set ("Bracket", juce::Colour (0xFFFFFFFF));
        scheme.set ("Punctuation", juce::Colour (0xFFCCCCCC));
        scheme.set ("Preprocessor Text", juce::Colour (0xFFCC7777));
        editor->setColourScheme (scheme);
    }

    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xFF262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xFFCCCCCC));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xFFCCCCCC));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xFF363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xFF666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFFDDDDDD));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3DFFFFFF));
    // The size is clamped before it reaches the font: 0 becomes 0.1 and 50000 becomes 10000. The
    // plain-text layout uses the same limits.
    editor->setFont (FontHelpers::getCodeFont (juce::jlimit (0.1f, 10000.0f, fontSize)));
    editor->setReadOnly (true);
    editor->setLineNumbersShown (true);
    // The tokeniser sees this flag by reference, so from here on lines are read with their
    // colours.
    plainLinesWhileStyling = false;
}

// Children added later lie on top: first the editor, then the veil, then the button, which has to
// stay clickable above the veil.
void MarkdownCodeComponentBase::addButtons()
{
    if (editor != nullptr)
        addAndMakeVisible (*editor);

    addAndMakeVisible (overlay);

    if (expandButton == nullptr)
    {
        expandButton = std::make_unique<juce::TextButton> ("Expand this code");
        expandButton->setLookAndFeel (&buttonLookAndFeel);
        addAndMakeVisible (*expandButton);
        expandButton->addListener (this);
    }
}

// 20 lines are shown in full and 21 are folded. Once isExpanded is set the view never folds again,
// as nothing here resets it.
bool MarkdownCodeComponentBase::isFolded() const
{
    return ! isExpanded && ownedDoc->getNumLines() > 20;
}

// With a line height of 18, ten lines need 12 * 18 = 216 pixels, and a folded view of any length
// needs 36. Without an editor the font size stands in for the line height.
int MarkdownCodeComponentBase::getPreferredHeight() const
{
    const auto lineHeight = editor != nullptr ? editor->getLineHeight() : (int) fontSize;
    const auto lines = ownedDoc->getNumLines();
    return isFolded() ? 2 * lineHeight : lineHeight * (lines + 2);
}

void MarkdownCodeComponentBase::resized()
{
    if (editor == nullptr)
        return;

    editor->setBounds (getLocalBounds());
    // Starts the view at the first line again after each change of size, so a folded view shows
    // the beginning of the code.
    editor->scrollToLine (0);

    const auto w = getWidth(), h = getHeight();
    const auto lineHeight = editor->getLineHeight();
    // The framework's gutter: 35 pixels with line numbers.
    const auto gutter = juce::jmin (w, 35);

    if (isFolded())
    {
        overlay.setVisible (true);
        // The veil starts right of the gutter, so the line numbers stay uncovered.
        overlay.setBounds (gutter, 0, w - gutter, h);

        if (expandButton != nullptr)
        {
            expandButton->setVisible (true);
            // Centres the button in the text area: at a width of 535 the gutter takes 35, and the
            // button starts at 35 + (500 - 130) / 2 = 220.
            expandButton->setBounds (gutter + (w - gutter - 130) / 2, (h - lineHeight) / 2, 130, lineHeight);
            expandButton->toFront (false);
        }
    }
    else
    {
        overlay.setVisible (false);

        if (expandButton != nullptr)
            expandButton->setVisible (false);
    }
}

// Setting the flag changes what isFolded and getPreferredHeight return but moves nothing by
// itself. The block now needs more height, so the renderer has to lay out the page again; with any
// other kind of parser only the flag changes.
void MarkdownCodeComponentBase::buttonClicked (juce::Button* b)
{
    if (b != expandButton.get())
        return;

    isExpanded = true;

    if (auto* r = dynamic_cast<MarkdownRenderer*> (parent))
        r->updateAfterContentChange();
}

// A floating tile ignores the text and gives an image tag in a paragraph; the other syntaxes
// ignore the snapshot path. The path is escaped because it stands inside a quoted attribute.
juce::String MarkdownCodeComponentBase::createHtmlForCode (MarkdownParser::LanguageType syntax, const juce::String& text, const juce::String& snapshotPath)
{
    if (syntax == MarkdownParser::FloatingTile)
        return MarkdownParser::Element::createHtmlTag (
            MarkdownParser::Element::createHtmlTag ({}, "img", "src=\"" + MarkdownParser::escapeHtml (snapshotPath) + "\""), "p");

    return "<pre><code class=\"" + juce::String (getHtmlClass (syntax)) + " line-numbers\">"
         + MarkdownParser::escapeHtmlText (text, true, false) + "</code></pre>\n";
}

juce::String MarkdownCodeComponentBase::createHtml() const
{
    return createHtmlForCode (syntax, ownedDoc->getAllContent());
}

//==============================================================================
SnapshotMarkdownCodeComponent::SnapshotMarkdownCodeComponent (MarkdownParser::LanguageType s, const juce::String& code, MarkdownParser* p)
    : MarkdownCodeComponentBase (s, code, p->getStyleData().fontSize, p)
{
    // initialiseEditor is not called for a snapshot, so the editor stays null and only the veil
    // and the button are added.
    addButtons();

    if (syntax == MarkdownParser::FloatingTile)
    {
        juce::String type;

        // The page's text: read within limits (a layout nests a few levels).
        const auto json = BoundedParsing::parseJson (code, { maxTileJsonBytes, maxTileJsonDepth });

        // Text whose root is not a JSON object leaves the type empty.
        if (auto* obj = json.value.getDynamicObject())
            type = obj->getProperty ("Type").toString();

        // It names an image file: a panel type's name, nothing that leads elsewhere.
        if (type.length() > 64 || ! type.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
            type.clear();

        // A type of "Keyboard" gives "/images/floating-tile_Keyboard.png"; an empty or rejected
        // one still gives a link, "/images/floating-tile_.png".
        snapshotLink = MarkdownLink (juce::File(), "/images/floating-tile_" + type + ".png");
    }
}

// The image is fetched here on first need and kept in the mutable snapshot, and as long as it is
// null each call tries again. paint fetches nothing itself, so this has to run before the image
// can appear. A snapshot 30 pixels high still gets 50.
int SnapshotMarkdownCodeComponent::getPreferredHeight() const
{
    if (syntax == MarkdownParser::FloatingTile && snapshot.isNull())
        snapshot = parent->resolveImage (snapshotLink, 800.0f);

    return snapshot.isValid() ? juce::jmax (50, snapshot.getHeight()) : 50;
}

void SnapshotMarkdownCodeComponent::paint (juce::Graphics& g)
{
    if (snapshot.isValid())
        g.drawImageAt (snapshot, 0, 0);
}

// The base version returns early when there is no editor, which would leave the veil and the
// button visible over the image.
void SnapshotMarkdownCodeComponent::resized()
{
    if (editor != nullptr)
        editor->setVisible (false);

    overlay.setVisible (false);

    if (expandButton != nullptr)
        expandButton->setVisible (false);
}

void SnapshotMarkdownCodeComponent::addImageLinks (juce::Array<MarkdownLink>& links)
{
    if (syntax == MarkdownParser::FloatingTile)
        links.add (snapshotLink);
}

juce::String SnapshotMarkdownCodeComponent::createHtml() const
{
    // The text can be empty because the floating-tile branch uses only the path.
    return createHtmlForCode (syntax, {}, snapshotLink.toString (MarkdownLink::FormattedLinkHtml));
}

//==============================================================================
MarkdownParser::CodeBlock::CodeBlock (MarkdownParser* p, const juce::String& c, LanguageType s, bool component)
    : Element (p), useSnapshot (s == FloatingTile), withComponent (component), code (c), syntax (s)
{
}

MarkdownParser::CodeBlock::~CodeBlock() = default;

// Each call builds a new component that the caller owns. The snapshot component adds its children
// in its constructor; the editor view needs the two calls below, in this order.
std::unique_ptr<MarkdownCodeComponentBase> MarkdownParser::CodeBlock::makeComponent() const
{
    if (useSnapshot)
        return std::make_unique<SnapshotMarkdownCodeComponent> (syntax, code, parent);

    auto c = std::make_unique<MarkdownCodeComponentBase> (syntax, code, parent->getStyleData().fontSize, parent);
    c->initialiseEditor();
    c->addButtons();
    return c;
}

// The block keeps the component and returns a plain pointer to it. Later calls reuse it, so a view
// that was expanded stays expanded when the page is laid out again.
juce::Component* MarkdownParser::CodeBlock::createComponent (int maxWidth)
{
    if (! withComponent)
        return nullptr;

    if (codeComponent == nullptr)
        codeComponent = makeComponent();

    codeComponent->setSize (juce::jmax (0, maxWidth), codeComponent->getPreferredHeight());
    // setSize calls resized only when the size really changes; the direct call also refreshes the
    // veil and the button at an unchanged size.
    codeComponent->resized();
    return codeComponent.get();
}

namespace
{

// Plain rows are at least this many characters wide, however narrow the page.
constexpr int minPlainColumns = 16;
// The margin left and right of the plain text, in pixels.
constexpr float plainIndent = 8.0f;

} // namespace

// The rows are kept until the width changes, and the font is measured only for the first layout.
// Both rely on the code and the font size staying as they were.
void MarkdownParser::CodeBlock::layOutPlainText (float width)
{
    // Every layout has a row at least.
    if (width == plainLayoutWidth && ! plainRows.empty())
        return;

    if (plainRows.empty())
    {
        // The look of the editor's text: its font, line height and column width.
        plainFont = FontHelpers::getCodeFont (juce::jlimit (0.1f, 10000.0f, getStyle().fontSize));
        // At least 1, as draw divides by the row height; the character width below has a lower
        // limit because the column count is divided by it.
        plainLineHeight = juce::jmax (1, juce::roundToInt (plainFont.getHeight()));
        plainCharWidth = juce::jmax (0.01f, plainFont.getStringWidthFloat ("0"));
    }

    plainLayoutWidth = width;
    const auto columns = (width - 2.0f * plainIndent) / plainCharWidth;
    // A width of 500 with characters 8 wide gives (500 - 16) / 8 = 60.5, so 60 columns; a width of
    // 100 would give 10 and is raised to 16. The upper limit keeps the conversion to int in range.
    plainColumns = columns > (float) minPlainColumns ? (int) juce::jmin (columns, 1.0e6f) : minPlainColumns;
    plainRows.clear();

    // One pass: a row ends at a line feed or when it is full.
    const auto* const start = code.toRawUTF8();
    const auto* p = start;
    PlainRow row { 0, 0, 0 };
    int charIndex = 0;

    for (;;)
    {
        const auto byte = (unsigned char) *p;

        // The end of the text also closes a row, so empty code has one empty row and "ab" with a
        // line feed has two. A line that exactly fills its row and then ends in a line feed adds
        // no empty row, since both conditions are met at the same character.
        if (byte == 0 || byte == '\n' || row.numChars == plainColumns)
        {
            plainRows.push_back (row);

            if (byte == 0)
                break;

            // The line feed belongs to no row but still counts in charIndex, which keeps the row
            // starts equal to character positions in the code, as the search needs them. A row
            // that ended because it was full consumes nothing here.
            if (byte == '\n')
            {
                ++p;
                ++charIndex;
            }

            // Bytes and characters are counted apart: after "é" and a line feed the next row
            // starts at byte 3 but at character 2.
            row = { (int) (p - start), charIndex, 0 };
            continue;
        }

        // The code is valid UTF-8: a lead byte and its continuation bytes.
        ++p;

        while ((((unsigned char) *p) & 0xC0) == 0x80)
            ++p;

        ++row.numChars;
        ++charIndex;
    }
}

// The area is relative to the block's top left corner. With rows that start at 0, 16 and 32,
// character 20 lies in row 1 at column 4; its top is two line heights down, as one blank line
// stands above the first row. An index below 0 gives an empty area.
juce::Rectangle<float> MarkdownParser::CodeBlock::getPlainCharacterArea (int charIndex) const
{
    // The last row that starts at or before the character.
    const auto after = std::upper_bound (plainRows.begin(), plainRows.end(), charIndex,
                                         [] (int i, const PlainRow& r) { return i < r.charStart; });
    const auto rowIndex = (int) std::distance (plainRows.begin(), after) - 1;

    if (rowIndex < 0)
        return {};

    const auto column = charIndex - plainRows[(size_t) rowIndex].charStart;
    return { plainIndent + (float) column * plainCharWidth, (float) ((rowIndex + 1) * plainLineHeight), plainCharWidth, (float) plainLineHeight };
}

// Ten plain rows of height 18 give 12 * 18 + 20 = 236.
float MarkdownParser::CodeBlock::getHeightForWidth (float width)
{
    if (! withComponent)
    {
        layOutPlainText (width);
        // As an editor shows its lines: one line's space above and below.
        return (float) (((double) plainRows.size() + 2.0) * plainLineHeight) + 20.0f;
    }

    // codeComponent is null until createComponent has run, so this must come before the height is
    // read.
    createComponent ((int) width);
    return (float) codeComponent->getPreferredHeight() + 20.0f;
}

void MarkdownParser::CodeBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawHighlights (g, area);

    // A component paints its own content, so only the highlights are drawn for it.
    if (withComponent)
        return;

    layOutPlainText (area.getWidth());

    // The editor's colours; only the rows in view are drawn.
    const auto box = area.withHeight (juce::jmin (area.getHeight(), (float) (((double) plainRows.size() + 2.0) * plainLineHeight)));
    g.setColour (juce::Colour (0xFF262626));
    g.fillRect (box);

    const auto clip = g.getClipBounds().toFloat().getIntersection (box);

    if (clip.isEmpty())
        return;

    const auto lineHeight = (float) plainLineHeight;
    // Row i starts at (i + 1) line heights, hence the minus one: a view that starts 100 pixels
    // down with rows of 18 begins at row 4, which covers 90 to 108. The end may include one row
    // below the view.
    const auto firstRow = juce::jmax (0, (int) ((clip.getY() - box.getY()) / lineHeight) - 1);
    const auto endRow = (int) juce::jmin ((double) plainRows.size(), std::ceil ((double) ((clip.getBottom() - box.getY()) / lineHeight)));

    g.setColour (juce::Colour (0xFFCCCCCC));
    g.setFont (plainFont);
    const auto* const text = code.toRawUTF8();

    // A row is as wide as the page (or its columns at least): of a wide one
    // only the characters in view are drawn, as a text layout draws its own.
    const auto view = g.getClipBounds().toFloat();

    for (auto i = firstRow; i < endRow; ++i)
    {
        const auto& row = plainRows[(size_t) i];
        const auto top = box.getY() + (float) (i + 1) * lineHeight;
        auto rowText = juce::String (juce::CharPointer_UTF8 (text + row.byteStart), (size_t) row.numChars);
        // Each tab or carriage return becomes exactly one space, so the columns still match those
        // of getPlainCharacterArea.
        rowText = rowText.replaceCharacters ("\t\r", "  ");

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (plainFont, rowText, (float) juce::roundToInt (box.getX() + plainIndent),
                              (float) juce::roundToInt (top + plainFont.getAscent()));

        // One line, left to right: the characters in view are one range.
        auto first = 0, end = glyphs.getNumGlyphs();

        while (end > first && glyphs.getGlyph (end - 1).getLeft() >= view.getRight())
            --end;

        while (first < end && glyphs.getGlyph (first).getRight() <= view.getX())
            ++first;

        // The tail goes first: removing the front would shift the glyphs and make end point to the
        // wrong one. A count of -1 removes everything up to the end.
        glyphs.removeRangeOfGlyphs (end, -1);
        glyphs.removeRangeOfGlyphs (0, first);
        glyphs.draw (g);
    }
}

void MarkdownParser::CodeBlock::addImageLinks (juce::Array<MarkdownLink>& links)
{
    if (! useSnapshot || ! withComponent)
        return;

    // Components may only be touched on the message thread or while holding its lock, and the next
    // call creates and sizes one.
    const juce::MessageManagerLock mm;
    createComponent (800);
    codeComponent->addImageLinks (links);
}

void MarkdownParser::CodeBlock::searchInContent (const juce::String& s)
{
    if (! code.contains (s))
        return;

    searchResults.clearQuick();

    if (! withComponent)
    {
        layOutPlainText (lastWidth);

        for (const auto& r : getMatchRanges (code, s, true))
        {
            juce::Rectangle<float> area;

            for (int i = r.getStart(); i < r.getEnd(); ++i)
            {
                // The areas of a match are joined, so one that wraps onto a second row becomes a
                // single rectangle over both rows.
                const auto b = getPlainCharacterArea (i);
                area = area.isEmpty() ? b : area.getUnion (b);
            }

            searchResults.add (area);
        }

        return;
    }

    // A separate component is measured and then dropped, so a search neither creates nor resizes
    // the one on the page.
    auto measure = makeComponent();
    measure->setSize (juce::jmax (1, (int) lastWidth), measure->getPreferredHeight());
    measure->resized();

    // A snapshot has no editor and adds no results.
    if (auto* editor = measure->getEditor())
    {
        const auto ranges = getMatchRanges (code, s, true);

        for (const auto& r : ranges)
        {
            juce::Rectangle<float> area;

            for (int i = r.getStart(); i < r.getEnd(); ++i)
            {
                const juce::CodeDocument::Position pos (measure->getEditor()->getDocument(), i);
                const auto b = editor->getCharacterBounds (pos).toFloat();
                area = area.isEmpty() ? b : area.getUnion (b);
            }

            searchResults.add (area.translated (0.0f, 10.0f));
        }
    }
}

// A floating tile needs a temporary component, whose constructor turns the JSON into the image
// link. All other blocks produce their HTML without one.
juce::String MarkdownParser::CodeBlock::generateHtml() const
{
    if (syntax == FloatingTile)
    {
        SnapshotMarkdownCodeComponent c (syntax, code, parent);
        return c.createHtml();
    }

    return MarkdownCodeComponentBase::createHtmlForCode (syntax, code);
}

} // namespace orva

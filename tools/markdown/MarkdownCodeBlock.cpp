/*
 * Shows the code of a Markdown page in a read-only editor, or as an image when the block is a
 * floating tile, and writes either as HTML. CodeBlock keeps the text and makes its component on
 * the first layout; createComponent then sizes it by the height the component asks for. A plain
 * component needs initialiseEditor before addButtons, while the snapshot one runs both in its
 * constructor and hides the results. Expanding folded code goes through the parent renderer, which
 * is told that the content changed.
 */
#include "tools/markdown/MarkdownCodeBlock.h"

#include "scripting/editor/JavascriptTokeniser.h"
#include "tools/markdown/MarkdownRenderer.h"
#include "tools/widgets/FontHelpers.h"

namespace orva
{

namespace
{

const char* getHtmlClass (MarkdownParser::LanguageType syntax)
{
    switch (syntax)
    {
        case MarkdownParser::Cpp: return "language-clike";
        case MarkdownParser::Xml: return "language-xml";
        default:                  return "language-javascript";
    }
}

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
    // Even-odd winding leaves the shared square from 0.3 to 0.7 empty, so the two sheets stay
    // distinguishable.
    p.setUsingNonZeroWinding (false);
    return p;
}

// Undefined gets no tokeniser, so its text isn't coloured by syntax. The editor isn't built here:
// initialiseEditor has to follow.
MarkdownCodeComponentBase::MarkdownCodeComponentBase (MarkdownParser::LanguageType s, const juce::String& code, float size, MarkdownParser* p)
    : syntax (s), fontSize (size), ownedDoc (std::make_unique<juce::CodeDocument>()), parent (p)
{
    switch (syntax)
    {
        case MarkdownParser::Cpp:     tok = std::make_unique<juce::CPlusPlusCodeTokeniser>(); break;
        case MarkdownParser::Javascript:
        case MarkdownParser::LiveJavascript:
        case MarkdownParser::LiveJavascriptWithInterface:
        case MarkdownParser::FloatingTile:
        case MarkdownParser::ScriptContent: tok = std::make_unique<JavascriptTokeniser>(); break;
        case MarkdownParser::Xml:     tok = std::make_unique<juce::XmlTokeniser>(); break;
        case MarkdownParser::Snippet: tok = std::make_unique<MarkdownParser::SnippetTokeniser>(); break;
        case MarkdownParser::Undefined:
        default: break;
    }

    ownedDoc->replaceAllContent (code);
}

// The button points to the look and feel kept in this object, and the editor refers to the
// document and tokeniser, so both links are undone before the members are destroyed.
MarkdownCodeComponentBase::~MarkdownCodeComponentBase()
{
    if (expandButton != nullptr)
    {
        expandButton->removeListener (this);
        expandButton->setLookAndFeel (nullptr);
    }

    editor.reset();
}

void MarkdownCodeComponentBase::initialiseEditor()
{
    editor = std::make_unique<juce::CodeEditorComponent> (*ownedDoc, tok.get());

    // Only C++ gets its own scheme; the entry names must equal the token names of the framework's
    // C++ tokeniser. Other languages keep the defaults their tokeniser supplies.
    if (syntax == MarkdownParser::Cpp)
    {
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
    editor->setFont (FontHelpers::getCodeFont (juce::jlimit (0.1f, 10000.0f, fontSize)));
    editor->setReadOnly (true);
    editor->setLineNumbersShown (true);
}

// Order matters: later children lie on top, so the editor comes first, then the overlay, then the
// button that has to stay clickable. A second call makes no second button.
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

// Code of 20 lines is shown whole; 21 lines are folded until the button is pressed.
bool MarkdownCodeComponentBase::isFolded() const
{
    return ! isExpanded && ownedDoc->getNumLines() > 20;
}

// Example with 30 lines of 16 pixels: folded 2 * 16 = 32, expanded 16 * (30 + 2) = 512. Before the
// editor exists, the font size stands in for the line height.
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
    editor->scrollToLine (0);

    const auto w = getWidth(), h = getHeight();
    const auto lineHeight = editor->getLineHeight();
    // The framework's gutter: 35 pixels with line numbers.
    const auto gutter = juce::jmin (w, 35);

    if (isFolded())
    {
        overlay.setVisible (true);
        overlay.setBounds (gutter, 0, w - gutter, h);

        if (expandButton != nullptr)
        {
            expandButton->setVisible (true);
            // Centres the button right of the gutter: at width 430 that area is 395 wide, so x =
            // 35 + 265 / 2 = 167.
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

// Nothing here folds the code again. With a parent that isn't a renderer only the flag changes,
// and the new height waits for the next layout.
void MarkdownCodeComponentBase::buttonClicked (juce::Button* b)
{
    if (b != expandButton.get())
        return;

    isExpanded = true;

    if (auto* r = dynamic_cast<MarkdownRenderer*> (parent))
        r->updateAfterContentChange();
}

// A floating tile becomes an image in a paragraph and its text is ignored; other types become a
// code element. Path and text are escaped, since both go straight into the markup.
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
    initialiseEditor();
    addButtons();

    if (syntax == MarkdownParser::FloatingTile)
    {
        juce::var json;
        juce::String type;

        // Bad JSON or a missing Type isn't treated as an error: the type stays empty and the link
        // then names an image without one.
        if (juce::JSON::parse (code, json).wasOk())
            if (auto* obj = json.getDynamicObject())
                type = obj->getProperty ("Type").toString();

        snapshotLink = MarkdownLink (juce::File(), "/images/floating-tile_" + type + ".png");
    }
}

// The image is fetched on the first height query and kept; while it stays null, each query tries
// again. The least height is 50, so a 30 pixel image or none gives 50.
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

// Hides what the constructor added, since paint draws the image in its place.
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
    return createHtmlForCode (syntax, {}, snapshotLink.toString (MarkdownLink::FormattedLinkHtml));
}

//==============================================================================
MarkdownParser::CodeBlock::CodeBlock (MarkdownParser* p, const juce::String& c, LanguageType s)
    : Element (p), useSnapshot (s == FloatingTile), code (c), syntax (s)
{
}

MarkdownParser::CodeBlock::~CodeBlock() = default;

std::unique_ptr<MarkdownCodeComponentBase> MarkdownParser::CodeBlock::makeComponent() const
{
    if (useSnapshot)
        return std::make_unique<SnapshotMarkdownCodeComponent> (syntax, code, parent);

    auto c = std::make_unique<MarkdownCodeComponentBase> (syntax, code, parent->getStyleData().fontSize, parent);
    c->initialiseEditor();
    c->addButtons();
    return c;
}

// Reuses one component, which this block owns, so an expanded state survives a new layout; the
// returned pointer is only borrowed.
juce::Component* MarkdownParser::CodeBlock::createComponent (int maxWidth)
{
    if (codeComponent == nullptr)
        codeComponent = makeComponent();

    codeComponent->setSize (juce::jmax (0, maxWidth), codeComponent->getPreferredHeight());
    // setSize calls resized only when the size changes, so this call refreshes the overlay and
    // button even at an unchanged size.
    codeComponent->resized();
    return codeComponent.get();
}

float MarkdownParser::CodeBlock::getHeightForWidth (float width)
{
    createComponent ((int) width);
    return (float) codeComponent->getPreferredHeight() + 20.0f;
}

void MarkdownParser::CodeBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawHighlights (g, area);
}

void MarkdownParser::CodeBlock::addImageLinks (juce::Array<MarkdownLink>& links)
{
    // Working with components off the message thread needs this lock, so it is taken before
    // createComponent.
    const juce::MessageManagerLock mm;
    createComponent (800);
    codeComponent->addImageLinks (links);
}

void MarkdownParser::CodeBlock::searchInContent (const juce::String& s)
{
    if (! code.contains (s))
        return;

    searchResults.clearQuick();
    // Measures in a throwaway component of the last width, so the visible one keeps its size and
    // scroll position.
    auto measure = makeComponent();
    measure->setSize (juce::jmax (1, (int) lastWidth), measure->getPreferredHeight());
    measure->resized();

    if (auto* editor = measure->getEditor())
    {
        const auto ranges = getMatchRanges (code, s, true);

        for (const auto& r : ranges)
        {
            juce::Rectangle<float> area;

            // Joins the bounds of a match's characters into one box; a match running over two
            // lines gives a box around both.
            for (int i = r.getStart(); i < r.getEnd(); ++i)
            {
                const juce::CodeDocument::Position pos (measure->getEditor()->getDocument(), i);
                const auto b = editor->getCharacterBounds (pos).toFloat();
                area = area.isEmpty() ? b : area.getUnion (b);
            }

            // Moves the box from editor coordinates down by 10 pixels, half of the extra 20 that
            // getHeightForWidth adds.
            searchResults.add (area.translated (0.0f, 10.0f));
        }
    }
}

juce::String MarkdownParser::CodeBlock::generateHtml() const
{
    if (syntax == FloatingTile)
    {
        // The image link is derived from the JSON in the component's constructor, so a temporary
        // one is made; other types need only the text.
        SnapshotMarkdownCodeComponent c (syntax, code, parent);
        return c.createHtml();
    }

    return MarkdownCodeComponentBase::createHtmlForCode (syntax, code);
}

} // namespace orva

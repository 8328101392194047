#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/paths/PathFactory.h"
#include "interface/markdown/MarkdownParser.h"

namespace orva
{

/** A read-only code view with colouring by language; code longer than 20
    lines shows folded, two lines high, under a veil with an "Expand this
    code" button. Only the first maxColouredLineLength characters of a line,
    up to maxColouredLength characters into the code, are coloured: the rest
    of such a line is one token in the default colour, so that a long line
    costs the editor its length, not its length times its tokens.
    Message thread. */
class MarkdownCodeComponentBase : public juce::Component,
                                  public juce::Button::Listener
{
public:
    static constexpr int maxColouredLineLength = 256;
    static constexpr int maxColouredLength = 16384;

    /** The icon set of code views ("copy"). */
    struct Factory : public PathFactory
    {
        juce::String getId() const override { return "Copy Icon"; }
        juce::Path createPath (const juce::String& name) override;
    };

    /** The veil over a folded view. */
    struct Overlay : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xAA262626)); }
    };

    MarkdownCodeComponentBase (MarkdownParser::LanguageType syntax, const juce::String& code, float fontSize, MarkdownParser* parent);
    ~MarkdownCodeComponentBase() override;

    virtual void addImageLinks (juce::Array<MarkdownLink>&) {}
    virtual juce::String createHtml() const;
    virtual void initialiseEditor();
    virtual int getPreferredHeight() const;
    virtual bool isFolded() const;

    void addButtons();
    void resized() override;
    void buttonClicked (juce::Button* b) override;

    /** The HTML of a code block: a pre and code tag with the language's class, the text escaped. */
    static juce::String createHtmlForCode (MarkdownParser::LanguageType syntax, const juce::String& text, const juce::String& snapshotPath = {});

    juce::CodeEditorComponent* getEditor() const noexcept { return editor.get(); }

    /** What the editor's tokens have cost: for each token read, one and the
        column it ends at (the editor cuts each one out of its line from the
        line's start). */
    juce::int64 getTokenisingWork() const noexcept { return tokenisingWork; }
    juce::TextButton* getExpandButton() const noexcept { return expandButton.get(); }
    Overlay& getOverlay() noexcept { return overlay; }

protected:
    Factory factory;
    Overlay overlay;
    MarkdownParser::LanguageType syntax;
    float fontSize;
    std::unique_ptr<juce::CodeDocument> ownedDoc;
    std::unique_ptr<juce::CodeTokeniser> tok;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    AlertWindowLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::TextButton> expandButton;
    bool isExpanded = false;
    MarkdownParser* parent;
    juce::int64 tokenisingWork = 0;
    bool plainLinesWhileStyling = false;
};

/** A floating-tile block: a snapshot image of the panel its JSON describes (no editor). */
class SnapshotMarkdownCodeComponent : public MarkdownCodeComponentBase
{
public:
    /** A floating-tile block's layout is read within these (only its "Type" is used). */
    static constexpr size_t maxTileJsonBytes = 1 << 20;
    static constexpr int maxTileJsonDepth = 64;

    SnapshotMarkdownCodeComponent (MarkdownParser::LanguageType syntax, const juce::String& code, MarkdownParser* parent);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void addImageLinks (juce::Array<MarkdownLink>& links) override;
    juce::String createHtml() const override;
    int getPreferredHeight() const override;

    MarkdownLink snapshotLink;
    mutable juce::Image snapshot;
};

/** A fenced code block: shown by its code component (a snapshot component
    for floating-tile blocks), or without one drawn as plain monospaced text,
    its lines cut into rows that fit the width; only the rows in view are
    drawn. */
class MarkdownParser::CodeBlock : public MarkdownParser::Element
{
public:
    CodeBlock (MarkdownParser* parent, const juce::String& code, LanguageType syntax, bool withComponent);
    ~CodeBlock() override;

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 20; }
    juce::Component* createComponent (int maxWidth) override;
    void addImageLinks (juce::Array<MarkdownLink>& links) override;
    void searchInContent (const juce::String& s) override;
    juce::String getTextToCopy() const override { return code; }
    juce::String generateHtml() const override;

    /** Floating-tile blocks show a snapshot, every other block the code. */
    bool useSnapshot;
    /** False for a block drawn as plain text (no component). */
    bool withComponent;
    std::unique_ptr<MarkdownCodeComponentBase> codeComponent;
    juce::String code;
    LanguageType syntax;

private:
    /** A row of plain text: where it starts in the code and its characters (no line feed). */
    struct PlainRow
    {
        int byteStart, charStart, numChars;
    };

    std::unique_ptr<MarkdownCodeComponentBase> makeComponent() const;
    void layOutPlainText (float width);
    juce::Rectangle<float> getPlainCharacterArea (int charIndex) const;

    juce::Font plainFont;
    float plainCharWidth = 1.0f;
    int plainLineHeight = 1;
    int plainColumns = 1;
    float plainLayoutWidth = -1.0f;
    std::vector<PlainRow> plainRows;
};

} // namespace orva

#pragma once

#include "interface/paths/PathFactory.h"
#include "interface/markdown/MarkdownParser.h"

namespace orva
{

/** The footer of a documentation page: a "Discussion" button (the page's
    discussion link from the database) and a "Next" button (the page after
    this one in the database), above the page's author and date. Writes the
    footer's HTML for the exported site. Message thread.
*/
class MarkdownParser::ContentFooter : public MarkdownParser::Element
{
public:
    struct FooterData
    {
        MarkdownLink currentPage, nextPage, discussion;
        juce::String nextTitle;
    };

    class Content : public juce::Component,
                    public juce::Button::Listener
    {
    public:
        class Factory : public PathFactory
        {
        public:
            juce::String getId() const override { return "FooterFactory"; }
            juce::Path createPath (const juce::String& name) override;
        };

        class ButtonLookAndFeel : public juce::LookAndFeel_V3
        {
        public:
            void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override;
            void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;

            int iconSize = 36;
            juce::Colour textColour;
            juce::Font font;
            Factory factory;
            juce::String nextTitle;
        };

        Content (ContentFooter& footer, const FooterData& data);
        ~Content() override;

        void resized() override;
        void paint (juce::Graphics& g) override;
        void buttonClicked (juce::Button* b) override;

        ButtonLookAndFeel laf;
        juce::TextButton discussionButton { "Discussion" }, nextButton { "Next" };
        MarkdownLink discussionLink;
        juce::String nextTitle;
        ContentFooter& footer;
        MarkdownLink currentPage, nextPage;
    };

    ContentFooter (MarkdownParser* parent, const MarkdownHeader& header);
    ~ContentFooter() override;

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 30; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getTextToCopy() const override { return text.getText(); }
    juce::String generateHtml() const override;

    FooterData createFooterData() const;

    int getRowHeight() const { return 2 * (int) getStyle().fontSize; }

    /** The forum that pages without a discussion link point to. */
    static void setForumAddress (const juce::String& address);
    static juce::String getForumAddress();

    std::unique_ptr<Content> content;
    juce::AttributedString text;
    MarkdownHeader pageHeader;
};

} // namespace orva

#pragma once

#include "interface/markdown/MarkdownRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** The content of the message, question and name boxes: an icon at the left
    and the text as markdown beside it, sized from the text. A look-and-feel
    that implements LookAndFeelMethods takes over its style, icons and
    painting. Message thread.
*/
class MessageWithIcon : public juce::Component
{
public:
    /** Icon types. */
    enum Type
    {
        information = 0,
        warning = 1,
        question = 2,
        error = 3
    };

    static constexpr int iconWidth = 74, iconHeight = 82, maxTextWidth = 600;

    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** The icon unscaled at the top left, the text beside it. */
        virtual void paintMessage (juce::Graphics& g, MessageWithIcon& c);

        /** The markdown style at 14 pixels in white at alpha 0xcc. */
        virtual MarkdownStyleData getMessageStyle();

        /** A 74 x 82 icon of a type (0 to 3); a null image for any other. */
        virtual juce::Image createIconImage (int type);
    };

    /** A box's text as its markdown shows it: markdown joins the lines of a
        paragraph, so each line of the text becomes a paragraph of its own.
        Blank lines, list items, headings, quotes, tables and fenced code
        keep their lines as they are. Every text a box shows passes this. */
    static juce::String toParagraphs (const juce::String& text);

    /** laf is the look-and-feel of the window that shows it (not owned; may
        be null). The text goes through toParagraphs(). */
    MessageWithIcon (int type, juce::LookAndFeel* laf, const juce::String& text);
    ~MessageWithIcon() override;

    void paint (juce::Graphics& g) override;

    MarkdownRenderer renderer;
    const int type;
    LookAndFeelMethods defaultMethods;
    juce::Image icon;

    /** The width the text was laid out for. */
    float textWidth = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageWithIcon)
};

} // namespace orva

/*
 * Turns parsed markdown into plain strings that a test can compare, and supplies images made in
 * memory, so that neither needs a file or a network. The text side reads a parser's elements in
 * order and leaves the parser unchanged. The image side yields either encoded PNG bytes or a
 * provider that answers each link with a solid red picture.
 */
#pragma once

#include "interface/markdown/MarkdownCodeBlock.h"
#include "interface/markdown/MarkdownElements.h"
#include "interface/markdown/MarkdownResolvers.h"

namespace orva::test
{

/** One line per element: its kind and its text ("Text:HelloWorld", "H2:Title"). */
inline juce::StringArray describe (const MarkdownParser& p)
{
    juce::StringArray lines;

    for (int i = 0; i < p.getNumElements(); ++i)
    {
        auto* e = p.getElement (i);
        juce::String s;

        // The first matching cast decides the line. An element that matches none, or a null one,
        // becomes "?", so line i still belongs to element i.
        if (auto* h = dynamic_cast<MarkdownParser::Headline*> (e))          s << "H" << h->level << ":" << h->content.getText();
        else if (auto* t = dynamic_cast<MarkdownParser::TextBlock*> (e))    s << "Text:" << t->content.getText();
        else if (auto* c = dynamic_cast<MarkdownParser::Comment*> (e))      s << "Quote:" << c->content.getText();
        else if (auto* n = dynamic_cast<MarkdownParser::EnumerationList*> (e))
        {
            s << "Numbers:";
            // Brackets keep row borders visible: rows a and b give "Numbers:[a][b]", and a list
            // without rows gives just "Numbers:".
            for (const auto& r : n->rows) s << "[" << r.content.getText() << "]";
        }
        else if (auto* b = dynamic_cast<MarkdownParser::BulletPointList*> (e))
        {
            s << "Bullets:";
            for (const auto& r : b->rows) s << "[" << r.content.getText() << "]";
        }
        else if (auto* im = dynamic_cast<MarkdownParser::ImageElement*> (e)) s << "Image:" << im->imageName << "|" << im->imageURL.getOriginalURL();
        else if (auto* cb = dynamic_cast<MarkdownParser::CodeBlock*> (e))   s << "Code" << (int) cb->syntax << ":" << cb->code;
        else if (auto* a = dynamic_cast<MarkdownParser::ActionButton*> (e)) s << "Button:" << a->text << "|" << a->url;
        else if (auto* tb = dynamic_cast<MarkdownParser::MarkdownTable*> (e))
        {
            // Header cells by body rows, the header not counted as a row: three columns over two
            // rows start with "Table:3x2:", then one width per header cell.
            s << "Table:" << tb->headerRow.cells.size() << "x" << tb->rows.size() << ":";
            for (const auto& c : tb->headerRow.cells) s << "(" << c.widthValue << ")";
        }
        else s << "?";

        lines.add (s);
    }

    return lines;
}

/** A green PNG of the size, as its bytes. */
inline juce::MemoryBlock pngOf (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

/** Gives one image of a fixed size for every link (highest priority). */
struct FixedImageProvider : public MarkdownParser::ImageProvider
{
    FixedImageProvider (MarkdownParser* p, int w, int h) : ImageProvider (p), width (w), height (h) {}

    int getPriority() const override { return 100; }
    juce::Image getImage (const MarkdownLink&, float) override
    {
        // Counts calls on this object only; a clone starts again at zero.
        ++numRequests;
        juce::Image img (juce::Image::ARGB, width, height, true);
        img.clear (img.getBounds(), juce::Colours::red);
        return img;
    }
    ImageProvider* clone (MarkdownParser* p) const override { return new FixedImageProvider (p, width, height); }
    juce::Identifier getId() const override { return "FixedImageProvider"; }

    int width, height;
    int numRequests = 0;
};

} // namespace orva::test

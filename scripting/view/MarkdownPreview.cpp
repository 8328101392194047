#include "scripting/view/MarkdownPreview.h"

#include "tools/markdown/MarkdownResolvers.h"

namespace orva
{

MarkdownPreview::MarkdownPreview (const juce::File& documentationRoot) : root (documentationRoot)
{
    renderer.linkRoot = root;
    renderer.setLinkResolver (new MarkdownParser::DefaultLinkResolver (&renderer));
    renderer.setLinkResolver (new MarkdownParser::FileLinkResolver (root));
    renderer.setLinkResolver (new MarkdownParser::FolderTocCreator (root));
    renderer.setImageProvider (new MarkdownParser::FileBasedImageProvider (&renderer, root));
    renderer.addListener (this);
    renderer.setTargetComponent (&page);

    viewport.setViewedComponent (&page, false);
    viewport.setScrollBarsShown (true, false);
    viewport.addListener (&renderer);
    addAndMakeVisible (viewport);

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
    backButton.setShape (arrow, false, true, false);
    backButton.setTooltip ("Back");
    backButton.onClick = [this] { goBack(); };
    addAndMakeVisible (backButton);
}

MarkdownPreview::~MarkdownPreview()
{
    viewport.removeListener (&renderer);
    renderer.setTargetComponent (nullptr);
}

void MarkdownPreview::setViewOptions (int newOptions)
{
    viewOptions = newOptions & AllOptions;
    resized();
}

void MarkdownPreview::setStyleData (const MarkdownStyleData& newStyle)
{
    renderer.setStyleData (newStyle);
    updatePageSize();
    repaint();
}

void MarkdownPreview::gotoLink (const juce::String& address)
{
    renderer.gotoLink (MarkdownLink (root, address));
    updatePageSize();
}

bool MarkdownPreview::goBack()
{
    auto& um = renderer.getUndoManager();

    if (! um.canUndo())
        return false;

    um.undo();
    updatePageSize();
    return true;
}

bool MarkdownPreview::isBackShown() const noexcept
{
    return (viewOptions & Topbar) != 0 && (viewOptions & Back) != 0;
}

void MarkdownPreview::paint (juce::Graphics& g)
{
    g.fillAll (renderer.getStyleData().backgroundColour);
}

void MarkdownPreview::resized()
{
    auto area = getLocalBounds();

    if ((viewOptions & Topbar) != 0)
    {
        auto bar = area.removeFromTop (topbarHeight);
        backButton.setVisible (isBackShown());
        backButton.setBounds (bar.removeFromLeft (topbarHeight).reduced (7));
    }
    else
    {
        backButton.setVisible (false);
    }

    viewport.setBounds (area);
    updatePageSize();
}

void MarkdownPreview::updatePageSize()
{
    const auto width = juce::jmax (0, viewport.getWidth() - viewport.getScrollBarThickness());

    if (width <= 0)
    {
        page.setSize (0, 0);
        return;
    }

    const auto height = (int) std::ceil (renderer.getHeightForWidth ((float) width));
    page.setSize (width, juce::jmax (height, viewport.getHeight()));
    renderer.updateCreatedComponents();
    page.repaint();
}

void MarkdownPreview::markdownWasParsed (const juce::Result&)
{
    updatePageSize();
}

void MarkdownPreview::scrollToAnchor (float y)
{
    viewport.setViewPosition (0, (int) y);
}

//==============================================================================
void MarkdownPreview::Page::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    parent.renderer.draw (g, area, parent.viewport.getViewArea());
}

void MarkdownPreview::Page::mouseMove (const juce::MouseEvent& e)
{
    const auto link = parent.renderer.getHyperLinkForEvent (e, getLocalBounds().toFloat());
    setMouseCursor (link.valid ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::Page::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown() || e.mods.isPopupMenu())
        return;

    const auto link = parent.renderer.getHyperLinkForEvent (e, getLocalBounds().toFloat());

    if (link.valid)
    {
        parent.renderer.gotoLink (link.url);
        parent.updatePageSize();
    }
}

} // namespace orva

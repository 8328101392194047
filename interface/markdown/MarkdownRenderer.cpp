/*
 * Lays out the parsed elements top to bottom, draws them, and turns followed links into undoable
 * steps. Parsing invalidates the cached width, so the next height query measures again and fills
 * each element's cached height, which component placement and selection then rely on. No viewport
 * is moved here: a target y goes to the listeners asynchronously, and the visible position comes
 * back through scrolled().
 */
#include "interface/markdown/MarkdownRenderer.h"

#include "interface/markdown/MarkdownElements.h"

namespace orva
{

void ViewportWithScrollCallback::addListener (Listener* l)
{
    for (const auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void ViewportWithScrollCallback::removeListener (Listener* l)
{
    // Runs backwards so that a removal doesn't shift entries still to be visited.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == l)
            listeners.remove (i);
}

void ViewportWithScrollCallback::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    lastVisibleArea = newVisibleArea;

    // The index advances only past a live listener: after a removal the next entry has already
    // moved into slot i.
    for (int i = 0; i < listeners.size();)
    {
        if (auto* l = listeners[i].get())
        {
            l->scrolled (newVisibleArea);
            ++i;
        }
        else
        {
            listeners.remove (i);
        }
    }
}

//==============================================================================
struct MarkdownRenderer::NavigationAction : public juce::UndoableAction
{
    // Takes the position and link of the page being left, so it must be built before the
    // navigation starts.
    NavigationAction (MarkdownRenderer* r, const MarkdownLink& newLink_)
        : lastY (r->currentY), lastLink (r->getCurrentLink()), newLink (newLink_), renderer (r)
    {
    }

    bool perform() override
    {
        if (renderer == nullptr)
            return false;

        renderer->gotoLinkWithoutHistory (newLink);
        return true;
    }

    bool undo() override
    {
        if (renderer == nullptr)
            return false;

        renderer->gotoLinkWithoutHistory (lastLink);
        // Comes after the navigation, so a scroll posted on the way is delivered first and lastY
        // has the last word.
        renderer->scrollAsync (lastY);
        return true;
    }

    // At 10 units each, the undo manager's limit of 30000 units holds 3000 followed links before
    // the oldest are dropped.
    int getSizeInUnits() override { return 10; }
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override { return nullptr; }

    float lastY;
    MarkdownLink lastLink, newLink;
    juce::WeakReference<MarkdownRenderer> renderer;
};

MarkdownRenderer::MarkdownRenderer (const juce::String& markdownText, LayoutCache* cache)
    : MarkdownParser (markdownText), layoutCache (cache)
{
}

MarkdownRenderer::~MarkdownRenderer()
{
    // Needs the elements, which the base class still holds at this point, to find the child
    // components to detach.
    setTargetComponent (nullptr);
    undoManager.clearUndoHistory();
    masterReference.clear();
}

void MarkdownRenderer::parse()
{
    // Keeps the last real width for scrollToAnchor(). A second parse without a layout in between
    // finds -1 here and leaves the kept width alone.
    if (lastWidth > 0.0f)
        widthBeforeParse = lastWidth;

    lastWidth = -1.0f;
    firstDraw = true;
    MarkdownParser::parse();

    const auto r = getParseResult();

    for (const auto& l : listeners)
        if (auto* listener = l.get())
            listener->markdownWasParsed (r);
}

float MarkdownRenderer::getHeightForWidth (float width, bool forceUpdate)
{
    if (width == lastWidth && ! forceUpdate)
        return cachedHeight;

    float y = 0.0f;

    for (auto* e : elements)
    {
        // Taken before the top margin is added, so scrolling to a headline shows its margin too.
        // After a first element with margin 10 and height 30, a headline gets anchorY 40.
        if (auto* h = dynamic_cast<Headline*> (e))
            h->anchorY = y;

        y += (float) e->getTopMargin();

        if (width != e->lastWidth || forceUpdate)
        {
            e->cachedHeight = e->getHeightForWidth (width);
            e->lastWidth = width;
        }

        y += e->cachedHeight;
    }

    lastWidth = width;
    cachedHeight = y;
    // A new layout may have moved the headlines, so the next draw places their anchors again.
    firstDraw = true;
    return y;
}

void MarkdownRenderer::draw (juce::Graphics& g, juce::Rectangle<float>& totalArea, juce::Rectangle<int> viewedArea)
{
    for (auto* e : elements)
    {
        // Measures elements that were last laid out at another width; the page's own lastWidth and
        // cachedHeight stay as they are.
        if (totalArea.getWidth() != e->lastWidth)
        {
            e->cachedHeight = e->getHeightForWidth (totalArea.getWidth());
            e->lastWidth = totalArea.getWidth();
        }

        totalArea.removeFromTop (juce::jmin (totalArea.getHeight(), (float) e->getTopMargin()));
        const auto slice = totalArea.removeFromTop (juce::jmin (totalArea.getHeight(), e->cachedHeight));

        const auto rounded = juce::Rectangle<int> (juce::roundToInt (totalArea.getX()), juce::roundToInt (slice.getY()),
                                                   juce::roundToInt (totalArea.getWidth()), juce::roundToInt (slice.getHeight()));

        // Once totalArea is used up the remaining slices have no height, and with a non-empty
        // viewedArea they are not drawn.
        if (viewedArea.isEmpty() || (! rounded.isEmpty() && rounded.intersects (viewedArea)))
            e->draw (g, slice);
        else if (auto* h = firstDraw ? dynamic_cast<Headline*> (e) : nullptr)
            h->placeAnchor (slice);
    }

    firstDraw = false;
}

void MarkdownRenderer::setTargetComponent (juce::Component* c)
{
    if (c == targetComponent.getComponent())
        return;

    // The old target may have been deleted already; the safe pointer is then null and there is
    // nothing to detach.
    if (auto* old = targetComponent.getComponent())
        for (auto* e : elements)
            if (auto* child = e->createComponent (old->getWidth()))
                old->removeChildComponent (child);

    targetComponent = c;
}

void MarkdownRenderer::updateCreatedComponents()
{
    auto* target = targetComponent.getComponent();

    if (target == nullptr || target->getWidth() == 0)
        return;

    // An unset component area has width 0 and stands for the full width of the target.
    const auto w = componentArea.getWidth() != 0 ? componentArea.getWidth() : target->getWidth();
    auto y = (float) componentArea.getY();

    for (auto* e : elements)
    {
        y += (float) e->getTopMargin();

        if (auto* c = e->createComponent (w))
        {
            // Added on the first pass only; later passes just move the component.
            if (c->getParentComponent() == nullptr)
            {
                c->setVisible (true);
                target->addChildComponent (c);
            }

            c->setTopLeftPosition (componentArea.getX(), (int) y);
        }

        // Reads the height of the last layout, so getHeightForWidth() has to run before this
        // method.
        y += e->cachedHeight;
    }
}

void MarkdownRenderer::updateSelection (juce::Rectangle<float> area)
{
    float y = 0.0f;

    for (auto* e : elements)
    {
        const auto start = y;
        const auto end = start + (float) e->getTopMargin() + e->cachedHeight;
        // Strict comparisons: an element from 40 to 70 is not selected by an area from 70 to 90,
        // but an area of no height at 50 does select it.
        e->selected = juce::jmax (end, start) > area.getY() && juce::jmax (area.getBottom(), area.getY()) > start;
        y = end;
    }
}

juce::String MarkdownRenderer::getSelectionContent() const
{
    juce::String s;

    for (auto* e : elements)
        if (e->selected)
            s << e->getTextToCopy() << "\n";

    return s;
}

void MarkdownRenderer::updateAfterContentChange()
{
    // Read first, because the listeners called below may scroll and change currentY.
    const auto y = currentY;
    getHeightForWidth (lastWidth, true);

    const auto r = getParseResult();

    for (const auto& l : listeners)
        if (auto* listener = l.get())
            listener->markdownWasParsed (r);

    scrollAsync (y);
}

void MarkdownRenderer::imagesChanged()
{
    MarkdownParser::imagesChanged();

    // After a parse lastWidth is -1 until the next layout, which measures everything anyway.
    if (lastWidth > 0.0f)
        updateAfterContentChange();
}

void MarkdownRenderer::scrollAsync (float y)
{
    // Set at once, so a link followed before the message arrives records the new position.
    currentY = y;
    juce::WeakReference<MarkdownRenderer> self (this);

    juce::MessageManager::callAsync ([self, y]
    {
        if (auto* r = self.get())
            for (const auto& l : r->listeners)
                if (auto* listener = l.get())
                    listener->scrollToAnchor (y);
    });
}

void MarkdownRenderer::scrolled (juce::Rectangle<int> visibleArea)
{
    currentY = (float) visibleArea.getY();
}

void MarkdownRenderer::addListener (Listener* l)
{
    for (const auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

bool MarkdownRenderer::gotoLink (const MarkdownLink& link)
{
    // A transaction per link, so that one undo goes back exactly one link.
    undoManager.beginNewTransaction ("New Link");
    return undoManager.perform (new NavigationAction (this, link));
}

void MarkdownRenderer::scrollToAnchor()
{
    // A page loaded by a link is laid out at the width of the page before it.
    const auto width = lastWidth != -1.0f ? lastWidth : widthBeforeParse;

    // Nothing was ever laid out, so there are no positions to scroll to.
    if (width == -1.0f)
        return;

    const auto anchor = getCurrentLink().toString (MarkdownLink::AnchorWithHashtag);

    if (anchor.isEmpty())
    {
        scrollAsync (0.0f);
        return;
    }

    // Forced, since this pass is what sets the anchorY values compared below. An anchor that no
    // headline carries leaves the view where it is.
    getHeightForWidth (width, true);

    for (auto* e : elements)
        if (auto* h = dynamic_cast<Headline*> (e))
            if (h->anchor == anchor)
                scrollAsync (h->anchorY);
}

} // namespace orva

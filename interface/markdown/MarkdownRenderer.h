#pragma once

#include "interface/markdown/MarkdownParser.h"

namespace orva
{

/** A viewport that tells its listeners which part of its content is visible. Message thread. */
class ViewportWithScrollCallback : public juce::Viewport
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void scrolled (juce::Rectangle<int> visibleArea) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Appends unless present. */
    void addListener (Listener* l);
    void removeListener (Listener* l);

    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    juce::Rectangle<int> lastVisibleArea;

private:
    juce::Array<juce::WeakReference<Listener>> listeners;
};

//==============================================================================
/** A parser that can be measured, drawn, scrolled and navigated: a vertical
    layout of the elements with a cached total height, drawing that skips the
    elements out of view, a history of followed links (undo and redo) and
    anchor scrolling reported to listeners (it owns no viewport). It places
    the elements' child components in a target component of the owner.

    Message thread.
*/
class MarkdownRenderer : public MarkdownParser,
                         public ViewportWithScrollCallback::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }
        virtual void markdownWasParsed (const juce::Result& r) = 0;
        virtual void scrollToAnchor (float /*y*/) {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Whatever the owner keeps between layouts; the renderer only holds it. */
    class LayoutCache
    {
    public:
        virtual ~LayoutCache() { masterReference.clear(); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutCache)
    };

    struct NavigationAction;

    explicit MarkdownRenderer (const juce::String& markdownText, LayoutCache* layoutCache = nullptr);
    ~MarkdownRenderer() override;

    void parse() override;
    void scrollToAnchor() override;
    bool gotoLink (const MarkdownLink& link) override;
    void imagesChanged() override;

    /** The page height for a width: cached per width, each element's too. */
    float getHeightForWidth (float width, bool forceUpdate = false);

    /** Draws into totalArea top to bottom, consuming it; elements outside a
        non-empty viewedArea are skipped (on the first draw after a layout
        the headlines among them still take their anchors' places). */
    void draw (juce::Graphics& g, juce::Rectangle<float>& totalArea, juce::Rectangle<int> viewedArea = {});

    void setTargetComponent (juce::Component* c);
    void updateCreatedComponents();
    void setComponentArea (juce::Rectangle<int> area) { componentArea = area; }

    void updateSelection (juce::Rectangle<float> selectionArea);
    juce::String getSelectionContent() const;

    /** Lays out again at the last width and keeps the view where it was. */
    void updateAfterContentChange();

    /** Tells the listeners (after the current message) to scroll to y. */
    void scrollAsync (float y);

    void scrolled (juce::Rectangle<int> visibleArea) override;

    void addListener (Listener* l);
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    float getCurrentY() const noexcept { return currentY; }

private:
    bool gotoLinkWithoutHistory (const MarkdownLink& l) { return MarkdownParser::gotoLink (l); }

    float currentY = 0.0f;
    juce::UndoManager undoManager { 30000, 30 };
    juce::WeakReference<LayoutCache> layoutCache;
    juce::Component::SafePointer<juce::Component> targetComponent;
    juce::Array<juce::WeakReference<Listener>> listeners;
    bool firstDraw = true;
    float cachedHeight = -1.0f;
    juce::Rectangle<int> componentArea;
    float lastWidth = -1.0f;
    float widthBeforeParse = -1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownRenderer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkdownRenderer)
};

} // namespace orva

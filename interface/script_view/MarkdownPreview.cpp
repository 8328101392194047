/*
 * Lays out the documentation browser and runs its page. Text or a followed link goes into one
 * shared renderer; when that reports a parse, markdownWasParsed() measures the text for the page's
 * width, sizes the page component to it and updates the contents tree, and paint() draws from the
 * same renderer. Width comes first: resized() derives it from the viewport and the text height is
 * measured for it, so a parse at width 0 skips the layout. Menus open asynchronously, which is why
 * their callbacks check that the component still exists.
 */
#include "interface/script_view/MarkdownPreview.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/dialogs/DocUpdaterDialog.h"
#include "platform/PlatformServices.h"
#include "interface/markdown/MarkdownElements.h"

namespace orva
{

// The night colours are the defaults of MarkdownStyleData, so changing those defaults changes this
// scheme and the style a new page component starts with.
MarkdownStyleData MarkdownPreview::createNightStyle()
{
    return {};
}

MarkdownStyleData MarkdownPreview::createDayStyle()
{
    MarkdownStyleData s;
    s.textColour = juce::Colour (0xFF333333);
    s.codeColour = juce::Colour (0xFF333333);
    s.linkColour = juce::Colour (0xFF000044);
    s.headlineColour = juce::Colour (0xFF444444);
    s.backgroundColour = juce::Colour (0xFFEEEEEE);
    return s;
}

// The tree, viewport, page and bar already exist as members; the body connects them to the
// renderer and the holder.
MarkdownPreview::MarkdownPreview (MarkdownDatabaseHolder& h)
    : MarkdownContentProcessor (h)
{
    rootDirectory = holder.getDatabaseRootDirectory();
    renderer.holder = &holder;
    renderer.createFooter = holder.getDatabase().createFooter;
    renderer.linkRoot = rootDirectory;
    setLookAndFeel (&laf);

    // False leaves ownership here: the page is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&internalComponent, false);
    viewport.setScrollBarsShown (true, false);
    viewport.addListener (&renderer);

    addAndMakeVisible (viewport);
    addAndMakeVisible (toc);
    addAndMakeVisible (topbar);
    setWantsKeyboardFocus (true);

    topbar.database = &holder.getDatabase();
    holder.addContentProcessor (this);
    platform::ExtraMouseButtons::addListener (this);

    // The blank text runs the page's setNewText() once, which registers the page as the renderer's
    // listener. Without that, a first gotoLink() would parse with nobody sizing the page.
    setNewText (" ");
}

// Takes back the mouse button and viewport listeners while the members still exist. The pop-up
// goes next, as it holds a reference to the bar, and the renderer lets go of the page component
// before that is destroyed.
MarkdownPreview::~MarkdownPreview()
{
    platform::ExtraMouseButtons::removeListener (this);
    viewport.removeListener (&renderer);
    currentSearchResults.reset();
    renderer.setTargetComponent (nullptr);
    setLookAndFeel (nullptr);
}

void MarkdownPreview::setNewText (const juce::String& markdown)
{
    internalComponent.setNewText (markdown);
}

// The root and the database pointer are copies taken in the constructor, so both are fetched again
// after a rebuild.
void MarkdownPreview::databaseWasRebuilt()
{
    rootDirectory = holder.getDatabaseRootDirectory();
    renderer.linkRoot = rootDirectory;
    topbar.database = &holder.getDatabase();
}

// Clearing first keeps clones of earlier resolvers from standing beside the new ones. The renderer
// gets clones made for it, and the lists keep the originals.
void MarkdownPreview::resolversUpdated()
{
    renderer.clearResolvers();

    for (auto* r : linkResolvers)
        renderer.setLinkResolver (r->clone (&renderer));

    for (auto* p : imageProviders)
        renderer.setImageProvider (p->clone (&renderer));
}

// Copying a link is offered to readers too; the other entries need the editing mode.
void MarkdownPreview::addEditingMenuItems (juce::PopupMenu& m) const
{
    m.addItem (CopyLink, "Copy link");

    if (editingEnabled)
    {
        m.addSectionHeader ("Editing Tools");
        m.addItem (EditPage, "Edit this page in new editor tab");
        m.addItem (CreateMarkdownLink, "Create markdown formatted link");
        m.addItem (ShowFile, "Show file");
        m.addItem (DebugContent, "Debug current content");
    }
}

// Returns true when the id was one of the shared entries and could be carried out. Other ids, such
// as 0 for a dismissed menu or the 1 and 2 of Back and Forward, fall to the default and do
// nothing.
bool MarkdownPreview::performEditingMenuItem (int result, const MarkdownLink& link)
{
    switch (result)
    {
        case EditPage:
            editCurrentPage (link, false);
            return true;
        case CreateMarkdownLink:
            juce::SystemClipboard::copyTextToClipboard (link.toString (MarkdownLink::FormattedLinkMarkdown));
            return true;
        case CopyLink:
            juce::SystemClipboard::copyTextToClipboard (link.toString (MarkdownLink::Everything));
            return true;
        case ShowFile:
        {
            // A link may stand for a folder or a page. The folder is tried first; failing that the
            // content file is shown, unless its path is empty or names a directory.
            const auto folder = link.toFile (MarkdownLink::Directory);

            if (folder.isDirectory())
            {
                platform::revealInFileBrowser (folder);
                return true;
            }

            const auto file = link.toFile (MarkdownLink::ContentFile);

            if (file.getFullPathName().isEmpty() || file.isDirectory())
                return false;

            platform::revealInFileBrowser (file);
            return true;
        }
        case DebugContent:
            editCurrentPage ({}, true);
            return true;
        default:
            return false;
    }
}

// Bits above 0xff are dropped: 0x1C0 is kept as 0xC0, which is Toc and ShowTopbar. The layout is
// run directly because the size has not changed.
void MarkdownPreview::setViewOptions (int newOptions)
{
    viewOptions = newOptions & AllOptions;
    resized();
}

void MarkdownPreview::setStyleData (const MarkdownStyleData& newStyle)
{
    internalComponent.setStyleData (newStyle);
    repaint();
}

// The whole style is replaced, so a font size chosen with the wheel returns to the scheme's own.
void MarkdownPreview::setDayScheme (bool day)
{
    setStyleData (day ? createDayStyle() : createNightStyle());
}

void MarkdownPreview::closeSearchResults()
{
    currentSearchResults.reset();
}

void MarkdownPreview::gotoLink (const juce::String& address)
{
    renderer.gotoLink (MarkdownLink (rootDirectory, address));
}

// Adds up margins and heights until an element's bottom reaches y, remembering the last headline
// passed. With a headline of 40, a paragraph of 100 and a second headline of 40, y = 150 ends at a
// sum of 180 and gives the second headline; y = 120 ends at 140 with the first, which opens the
// page and so gives an empty anchor. The heights are those cached by the last layout.
juce::String MarkdownPreview::getAnchorForY (int y) const
{
    float sum = 0.0f;
    const MarkdownParser::Headline* last = nullptr;
    bool lastIsFirstElement = false;

    for (int i = 0; i < renderer.getNumElements(); ++i)
    {
        auto* e = renderer.getElement (i);

        // A headline is noted before the sum is tested, so one that spans y counts as reached.
        if (auto* h = dynamic_cast<MarkdownParser::Headline*> (e))
        {
            last = h;
            lastIsFirstElement = i == 0;
        }

        sum += (float) e->getTopMargin() + e->cachedHeight;

        if (sum >= (float) y)
            break;
    }

    if (last == nullptr || lastIsFirstElement)
        return {};

    return last->anchor;
}

// Colours the margins that resized() leaves around the viewport to match the page.
void MarkdownPreview::paint (juce::Graphics& g)
{
    g.fillAll (internalComponent.getStyleData().backgroundColour);
}

// Cuts the bar off the top, the tree off the left and a margin around the rest. At 1200 x 800 with
// a tree 300 wide, the bar takes 46 and leaves 900 x 754, so the viewport becomes 852 x 722 at
// (332, 62).
void MarkdownPreview::resized()
{
    auto w = getWidth();
    auto h = getHeight();
    int top = 0;

    if ((viewOptions & ShowTopbar) != 0)
    {
        top = juce::jmin (h, topbarHeight);
        topbar.setBounds (0, 0, w, top);
        // setBounds() calls resized() for a changed size alone, but setViewOptions() comes here
        // with the size unchanged.
        topbar.resized();
        h -= top;
    }

    topbar.setVisible ((viewOptions & ShowTopbar) != 0);

    int left = 0;
    // The tree takes room when its option is set and it has not been hidden. With the option set
    // but the tree hidden, its old bounds stay and the page gets the full width.
    const bool tocShown = (viewOptions & Toc) != 0 && toc.isVisible();

    if (tocShown)
    {
        left = juce::jmin (w, toc.getPreferredWidth());
        toc.setBounds (0, top, left, h);
        w -= left;
    }
    else if ((viewOptions & Toc) == 0)
    {
        toc.setBounds (0, 0, 0, 0);
    }

    renderer.updateCreatedComponents();

    // Each margin is limited to what is left, so a small window never yields a negative size: w =
    // 40 gives 32 on the left, 8 on the right and a viewport of width 0.
    const auto cutLeft = juce::jmin (w, 32);
    const auto cutTop = juce::jmin (h, 16);
    const auto cutRight = juce::jmin (w - cutLeft, 16);
    const auto cutBottom = juce::jmin (h - cutTop, 16);
    viewport.setBounds (left + cutLeft, top + cutTop, w - cutLeft - cutRight, h - cutTop - cutBottom);

    // getTextHeight() measures for the page's current width, so the new width is set first with
    // the height of the old layout, and the second setSize() corrects the height. A page that
    // never had a width starts at height 0.
    const auto heightBefore = (int) renderer.getHeightForWidth ((float) internalComponent.getWidth());
    const auto pageWidth = juce::jlimit (0, maxPageWidth, viewport.getWidth() - viewport.getScrollBarThickness());
    internalComponent.setSize (pageWidth, internalComponent.getWidth() > 0 ? heightBefore : 0);

    if (pageWidth > 0)
        internalComponent.setSize (pageWidth, internalComponent.getTextHeight());
}

void MarkdownPreview::mouseDown (const juce::MouseEvent& e)
{
    closeSearchResults();

    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu m;
        addEditingMenuItems (m);
        const auto link = renderer.getCurrentLink();
        // The menu answers later, when the browser may be gone; the link is captured by value so
        // that it stays the page shown at the press.
        juce::Component::SafePointer<MarkdownPreview> self (this);

        showMenu (m, [self, link] (int result)
        {
            if (self != nullptr)
                self->performEditingMenuItem (result, link);
        });
    }
}

bool MarkdownPreview::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        const auto s = renderer.getSelectionContent();

        if (s.isNotEmpty())
            juce::SystemClipboard::copyTextToClipboard (s);

        // The shortcut counts as handled even with nothing selected, and the clipboard then keeps
        // its content.
        return true;
    }

    if (key == juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0))
    {
        topbar.searchBar.showEditor();
        return true;
    }

    return false;
}

void MarkdownPreview::extraMouseButtonPressed (juce::Component& target, platform::ExtraMouseButtons::Button button)
{
    // Presses are reported with the component they hit, so those outside this browser and its
    // children are ignored.
    if (&target != this && ! isParentOf (&target))
        return;

    closeSearchResults();

    if (button == platform::ExtraMouseButtons::Button::back)
        renderer.getUndoManager().undo();
    else
        renderer.getUndoManager().redo();
}

void MarkdownPreview::showMenu (juce::PopupMenu& m, std::function<void (int)> done)
{
    // The look is a member because the menu is still open after this method returns. It is made
    // for the first menu and used again for later ones.
    if (popupLook == nullptr)
        popupLook = std::make_unique<PopupLookAndFeel>();

    m.setLookAndFeel (popupLook.get());

    // A function set on the page component takes over the display and must itself call done with
    // the chosen id.
    if (internalComponent.showMenu)
    {
        internalComponent.showMenu (m, std::move (done));
        return;
    }

    m.showMenuAsync (juce::PopupMenu::Options(), [done] (int result) { done (result); });
}

//==============================================================================
MarkdownPreview::InternalComponent::InternalComponent (MarkdownPreview& p)
    : parent (p), renderer (p.renderer), styleData (MarkdownPreview::createNightStyle())
{
}

MarkdownPreview::InternalComponent::~InternalComponent() = default;

// Style and text go in before the parse, and so do clones of the resolvers and image providers,
// since parsing may need them. Ends at the top of the page with any search highlight removed.
void MarkdownPreview::InternalComponent::setNewText (const juce::String& text)
{
    highlightArea = {};
    renderer.setStyleData (styleData);

    // The renderer outlives single texts, so the page registers with it once and not for each
    // text.
    if (! listening)
    {
        renderer.addListener (this);
        listening = true;
    }

    renderer.setNewText (text);

    for (int i = 0; i < parent.getLinkResolvers().size(); ++i)
        renderer.setLinkResolver (parent.getLinkResolvers()[i]->clone (&renderer));

    for (int i = 0; i < parent.getImageProviders().size(); ++i)
        renderer.setImageProvider (parent.getImageProviders()[i]->clone (&renderer));

    renderer.parse();

    if (getWidth() > 0)
        renderer.getHeightForWidth ((float) getWidth());

    const auto r = renderer.getParseResult();
    errorMessage = r.failed() ? r.getErrorMessage() : juce::String();
    scrollToAnchor (0.0f);
    repaint();
}

// Called by the renderer after a parse, also for pages reached by links or history. It first hides
// the viewport when the holder has no content.
void MarkdownPreview::InternalComponent::markdownWasParsed (const juce::Result& r)
{
    parent.viewport.setVisible (! parent.holder.nothingInHere);

    // Without a width there is nothing to measure for; the browser's resized() lays the page out
    // later.
    if (getWidth() == 0)
        return;

    // A failed parse keeps the old size and highlight, and paint() shows the message in place of
    // the page.
    if (r.failed())
    {
        errorMessage = r.getErrorMessage();
        repaint();
        return;
    }

    errorMessage = {};
    highlightArea = {};
    parent.toc.setCurrentLink (renderer.getCurrentLink());
    const auto h = renderer.getHeightForWidth ((float) getWidth());
    renderer.setTargetComponent (this);
    setSize (getWidth(), (int) h);
    renderer.updateCreatedComponents();

    // A link with an anchor names its own position, so the view is moved to the top just for links
    // without one.
    if (renderer.getCurrentLink().toString (MarkdownLink::AnchorWithHashtag).isEmpty())
        scrollToAnchor (0.0f);

    repaint();
}

void MarkdownPreview::InternalComponent::scrollToAnchor (float y)
{
    if (auto* vp = getEnclosingViewport())
        vp->setViewPosition (0, (int) y);
}

// Leaves 32 px above the match as context, but never scrolls above the top: a match at y = 500
// scrolls to 468, one at y = 20 to 0.
void MarkdownPreview::InternalComponent::scrollToSearchResult (juce::Rectangle<float> area)
{
    highlightArea = area;

    if (auto* vp = getEnclosingViewport())
        vp->setViewPosition (0, juce::jmax (0, (int) area.getY() - 32));

    repaint();
}

int MarkdownPreview::InternalComponent::getTextHeight()
{
    return (int) renderer.getHeightForWidth ((float) getWidth());
}

void MarkdownPreview::InternalComponent::setStyleData (const MarkdownStyleData& newStyle)
{
    styleData = newStyle;
    renderer.setStyleData (styleData);

    // Another font size changes the text height, so the page is measured again; before the first
    // layout there is no width to do it for.
    if (getWidth() > 0)
        setSize (getWidth(), getTextHeight());

    renderer.updateCreatedComponents();
    repaint();
}

// Dragging can either select or scroll, so the viewport's drag scrolling is switched opposite to
// the selection.
void MarkdownPreview::InternalComponent::setSelectMode (bool shouldSelect)
{
    enableSelect = shouldSelect;
    parent.viewport.setScrollOnDragMode (shouldSelect ? juce::Viewport::ScrollOnDragMode::never
                                                      : juce::Viewport::ScrollOnDragMode::all);
}

void MarkdownPreview::InternalComponent::paint (juce::Graphics& g)
{
    g.fillAll (styleData.backgroundColour);

    if (errorMessage.isEmpty())
    {
        auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), renderer.getHeightForWidth ((float) getWidth()));
        renderer.draw (g, area, parent.viewport.lastVisibleArea);

        // The rectangle is empty except during a drag, and the highlight is empty unless a search
        // result was scrolled to.
        if (selectionArea.getWidth() > 0 && selectionArea.getHeight() > 0)
        {
            g.setColour (styleData.headlineColour.withAlpha ((juce::uint8) 0x33));
            g.fillRect (selectionArea);
        }

        if (highlightArea.getWidth() > 0.0f && highlightArea.getHeight() > 0.0f)
        {
            g.setColour (juce::Colour (0xFFFF0000));
            g.drawRoundedRectangle (highlightArea, 2.0f, 2.0f);
        }
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (14.0f));
        // The message is centred in the part on screen, since the page may be much taller; with no
        // visible area it falls back to the whole component.
        const auto visible = parent.viewport.getViewArea();
        g.drawText (errorMessage, visible.isEmpty() ? getLocalBounds() : visible, juce::Justification::centred, true);
    }
}

// Embedded components and the position of the link's anchor depend on the layout, so both are
// brought up to date after each size change.
void MarkdownPreview::InternalComponent::resized()
{
    renderer.updateCreatedComponents();
    renderer.updateAfterContentChange();
    renderer.scrollToAnchor();
}

void MarkdownPreview::InternalComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (enableSelect ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::DraggingHandCursor);
}

void MarkdownPreview::InternalComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::InternalComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto link = renderer.getHyperLinkForEvent (e, getLocalBounds().toFloat());

    if (link.valid)
    {
        // Links without a tooltip of their own show their full address.
        setTooltip (link.tooltip.isNotEmpty() ? link.tooltip : link.url.toString (MarkdownLink::UrlFull));
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        setTooltip ({});
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
}

void MarkdownPreview::InternalComponent::mouseDown (const juce::MouseEvent& e)
{
    parent.closeSearchResults();

    if (enableSelect)
    {
        // Starts an empty rectangle at the press, too small to be painted, and clears the
        // selection of an earlier drag.
        selectionArea = { e.getMouseDownX(), e.getMouseDownY(), 0, 0 };
        renderer.updateSelection ({});
        repaint();
    }

    if (e.mods.isPopupMenu())
        showContextMenu (e.getPosition());
}

void MarkdownPreview::InternalComponent::showContextMenu (juce::Point<int> position)
{
    juce::PopupMenu m;
    auto& um = renderer.getUndoManager();
    m.addItem (1, "Back", um.canUndo());
    m.addItem (2, "Forward", um.canRedo());
    parent.addEditingMenuItems (m);

    // The link gets the anchor of the headline at the press, so "Copy link" leads to that section
    // and not just to the page.
    const auto link = renderer.getCurrentLink().withAnchor (parent.getAnchorForY (position.y));
    juce::Component::SafePointer<InternalComponent> self (this);

    parent.showMenu (m, [self, link] (int result)
    {
        if (self == nullptr)
            return;

        auto& history = self->renderer.getUndoManager();

        if (result == 1)
        {
            history.undo();
            self->repaint();
        }
        else if (result == 2)
        {
            history.redo();
            self->repaint();
        }

        // Also reached after Back and Forward, whose ids 1 and 2 are not among the shared entries
        // and so have no further effect.
        self->parent.performEditingMenuItem (result, link);
    });
}

void MarkdownPreview::InternalComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! enableSelect)
        return;

    const auto start = e.getMouseDownPosition();
    // Sorting the corners lets a drag run in any direction: from (200, 300) to (50, 120) gives 150
    // x 180 at (50, 120).
    selectionArea = juce::Rectangle<int>::leftTopRightBottom (juce::jmin (start.x, e.x), juce::jmin (start.y, e.y),
                                                              juce::jmax (start.x, e.x), juce::jmax (start.y, e.y));
    renderer.updateSelection (selectionArea.toFloat());
    repaint();
}

// Removes the drawn rectangle but not the renderer's selection, which the copy shortcut still
// reads. A link opens on a left click without a drag, so selecting across a link does not leave
// the page.
void MarkdownPreview::InternalComponent::mouseUp (const juce::MouseEvent& e)
{
    selectionArea = {};

    if (e.mods.isLeftButtonDown() && ! e.mouseWasDraggedSinceMouseDown())
    {
        const auto link = renderer.getHyperLinkForEvent (e, getLocalBounds().toFloat());

        if (link.valid && link.url.isValid())
        {
            // An anchor alone stands for the page shown, so that "Back" returns to that page.
            auto target = link.url;

            if (target.getType() == MarkdownLink::SimpleAnchor)
                target = renderer.getCurrentLink().withAnchor (target.toString (MarkdownLink::AnchorWithHashtag));
            else
                target = MarkdownLink (parent.rootDirectory, target.toString (MarkdownLink::Everything));

            renderer.gotoLink (target);
        }
    }

    repaint();
}

// With the command key each wheel event changes the font by one point within 17 to 30; a deltaY
// that is not above zero makes it smaller. Other wheel events go on to the base class, which lets
// the viewport scroll.
void MarkdownPreview::InternalComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        auto s = styleData;
        s.fontSize = juce::jlimit (MarkdownPreview::minFontSize, MarkdownPreview::maxFontSize,
                                   s.fontSize + (wheel.deltaY > 0.0f ? 1.0f : -1.0f));
        setStyleData (s);
        return;
    }

    juce::Component::mouseWheelMove (e, wheel);
}

//==============================================================================
void MarkdownPreview::CustomViewport::visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea)
{
    // Keeps the contents tree on the section at the top edge of the view; the anchor is empty
    // while that is the page's opening headline.
    parent.toc.scrollToLink (parent.getAnchorForY (newVisibleArea.getY()));
    ViewportWithScrollCallback::visibleAreaChanged (newVisibleArea);
}

} // namespace orva

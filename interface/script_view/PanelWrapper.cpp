/*
 * Connects a script panel with the BorderPanel widget that shows it, in both directions. setUp()
 * creates the widget, registers the wrapper as a listener on both ends and builds a wrapper for
 * each child panel; these run setUp() themselves, so a whole tree of panels is built by recursion.
 * Property changes come in through applyProperty() and applyAllProperties(), value changes through
 * applyValue(), while mouse events and dragged positions travel from the widget to the panel. Both
 * ends are looked up again on each call, and a missing one makes the call do nothing.
 */
#include "interface/script_view/PanelWrapper.h"

#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SP = ScriptingApi::ScriptPanel;
using SC = ScriptingApi::Content::ScriptComponent;

} // namespace

PanelWrapper::PanelWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    setUp();
}

// A child panel is handed to the base as a pointer, where a top-level panel is found by its index
// in the content.
PanelWrapper::PanelWrapper (ScriptContentComponent& h, SP* childPanel) : ScriptCreatedComponentWrapper (h, childPanel)
{
    setUp();
}

PanelWrapper::~PanelWrapper()
{
    // An animation change from the scripting thread can still be queued until the listener is
    // removed below. The updater's own destructor cancels once more for that case.
    animationUpdater.cancelPendingUpdate();

    if (auto* panel = getScriptPanel())
    {
        panel->removeSubComponentListener (this);
        panel->removeAnimationListener (this);
    }

    if (auto* bp = getBorderPanel())
    {
        bp->removeCallbackListener (this);
        bp->getConstrainer().removeListener (this);
    }

    // The child widgets sit inside this panel's widget, so their wrappers go here, before the base
    // class part of this wrapper is destroyed.
    childPanelWrappers.clear();
}

void PanelWrapper::setUp()
{
    auto* panel = getScriptPanel();

    // Without a panel no widget is created, and the other methods then return at their check for
    // the BorderPanel.
    if (panel == nullptr)
        return;

    auto* bp = new BorderPanel (&panel->getDrawActionHandler());
    setComponent (bp);

    panel->addSubComponentListener (this);
    panel->addAnimationListener (this);

    bp->setName (panel->getName().toString());
    bp->setScriptPanel (panel);
    bp->addMouseCallbackListener (this);
    bp->setDraggingEnabled ((bool) panel->getScriptObjectPropertyByIndex (SP::AllowDragging));
    bp->setDraggingArea (panel->getDragBounds(), this);
    bp->setOpaque ((bool) panel->getScriptObjectPropertyByIndex (SP::Opaque));
    bp->setIsPopupPanel ((bool) panel->getScriptObjectPropertyByIndex (SP::IsPopupPanel));
    updatePopupData();

    // The processor can be gone already; the widget is then left without this connection but is
    // still built.
    if (auto* p = getHost().getProcessor())
        bp->setup (p, getIndex(), panel->getName().toString());

    // Either reason is enough to replay recorded drawing: a paint routine that is a script
    // function, or a clipped fixed image. A panel with neither gets false here.
    bp->setUseDrawActions (OrvaJavascriptEngine::isScriptFunction (panel->getPaintRoutine())
                           || panel->isUsingClippedFixedImage());

    juce::MouseCursor cursor;

    // Without a cursor from the lookup the widget keeps the one it has.
    if (findInheritedMouseCursor (panel, cursor))
        bp->setMouseCursor (cursor);

    // On the message thread this runs at once, so the animation is handed over before the initial
    // properties are applied.
    animationChanged();
    applyInitialProperties();

    // These children existed before the wrapper started to listen; later ones arrive through
    // subComponentAdded().
    for (auto* child : panel->getChildPanels())
        addChildPanel (child);

    panel->repaint();
}

void PanelWrapper::addChildPanel (SP* child)
{
    auto* bp = getBorderPanel();

    if (child == nullptr || bp == nullptr)
        return;

    // The array owns the new wrapper. Its constructor has already added the child's own children
    // by the time this returns.
    auto* w = childPanelWrappers.add (new PanelWrapper (getHost(), child));

    if (auto* c = w->getComponent())
    {
        bp->addAndMakeVisible (c);
        // The widget was added to this panel's widget first, so the bounds count from this panel's
        // top left corner.
        c->setBounds (child->getPosition());
    }
}

// Takes all three limits from the model, since a change to one of them is only valid or not
// together with the others. If a script moves 0..10 to 20..30 by setting the minimum first, that
// call sees 20..10 and changes nothing; the call for the maximum then sets 20..30.
void PanelWrapper::updateRange()
{
    auto* panel = getScriptComponent();
    auto* bp = getBorderPanel();

    if (panel == nullptr || bp == nullptr)
        return;

    const double min = finiteOr (panel->getScriptObjectPropertyByIndex (SC::Min), 0.0);
    const double max = finiteOr (panel->getScriptObjectPropertyByIndex (SC::Max), 1.0);
    const double step = finiteOr (panel->getScriptObjectPropertyByIndex (SP::StepSize), 0.0);

    // A range the framework can't hold (min >= max, a negative step) keeps the previous one.
    if (min < max && step >= 0.0)
        bp->setRange (juce::NormalisableRange<double> (min, max, step));
}

// Sets the colours and the border together from the model, so whichever of these properties
// changed, the widget gets a consistent set and one repaint.
void PanelWrapper::updateColourAndBorder()
{
    auto* panel = getScriptComponent();
    auto* bp = getBorderPanel();

    if (panel == nullptr || bp == nullptr)
        return;

    using Content = ScriptingApi::Content;
    bp->setColours (Content::colourFromVar (panel->getScriptObjectPropertyByIndex (SC::ItemColour)),
                    Content::colourFromVar (panel->getScriptObjectPropertyByIndex (SC::ItemColour2)),
                    Content::colourFromVar (panel->getScriptObjectPropertyByIndex (SC::TextColour)));
    bp->setBorder ((float) finiteOr (panel->getScriptObjectPropertyByIndex (SP::BorderSize), 0.0),
                   (float) finiteOr (panel->getScriptObjectPropertyByIndex (SP::BorderRadius), 0.0));
    bp->repaint();
}

void PanelWrapper::updatePopupData()
{
    if (auto* panel = getScriptPanel())
        if (auto* bp = getBorderPanel())
            bp->setPopupData (panel->getPopupData(), panel->getPopupBounds());
}

void PanelWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    // The base class goes first, and it also runs when the panel or its widget is missing.
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* panel = getScriptPanel();
    auto* bp = getBorderPanel();

    if (panel == nullptr || bp == nullptr)
        return;

    switch (propertyIndex)
    {
        // The new value alone can't make a range, so updateRange() reads the three properties
        // again.
        case SC::Min:
        case SC::Max:
        case SP::StepSize:
            updateRange();
            break;
        case SC::Tooltip:
            bp->setTooltip (newValue.toString());
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
        case SP::BorderSize:
        case SP::BorderRadius:
            updateColourAndBorder();
            break;
        case SP::Opaque:
            bp->setOpaque ((bool) newValue);
            break;
        case SP::AllowCallbacks:
            bp->setCallbackLevel (newValue.toString());

            // The unknown level has still been passed to the widget; the console line tells the
            // script's author why the panel stays silent.
            if (! MouseCallbackComponent::getCallbackLevels().contains (newValue.toString()))
                getHost().writeToConsole (panel->getName().toString() + ": \"" + newValue.toString()
                                          + "\" is no callback level of allowCallbacks, so the panel sends no mouse events");
            break;
        case SP::PopupMenuItems:
            bp->setPopupMenuItems (panel->getPopupMenuItems());
            break;
        case SP::PopupOnRightClick:
            bp->setUseRightClickForPopup ((bool) newValue);
            break;
        case SP::PopupMenuAlign:
            bp->alignPopup ((bool) newValue);
            break;
        case SP::SelectedPopupIndex:
            bp->setActivePopupItem (ApiHelpers::toInt (newValue));
            break;
        case SP::EnableMidiLearn:
            bp->setEnableLearnMenu ((bool) newValue);
            break;
        default:
            break;
    }
}

// Sets the widget's whole state from the model, without the new value that applyProperty() gets
// for a single change.
void PanelWrapper::applyAllProperties()
{
    auto* panel = getScriptPanel();
    auto* bp = getBorderPanel();

    if (panel == nullptr || bp == nullptr)
        return;

    auto prop = [panel] (int i) { return panel->getScriptObjectPropertyByIndex (i); };

    updateColourAndBorder();
    bp->setPopupMenuItems (panel->getPopupMenuItems());
    bp->setOpaque ((bool) prop (SP::Opaque));
    bp->setActivePopupItem (ApiHelpers::toInt (prop (SP::SelectedPopupIndex)));
    bp->setUseRightClickForPopup ((bool) prop (SP::PopupOnRightClick));
    bp->alignPopup ((bool) prop (SP::PopupMenuAlign));
    bp->setTooltip (prop (SC::Tooltip).toString());
    updatePopupData();
    updateRange();
    // A disabled panel lets clicks through to what lies behind it, while its child panels still
    // receive theirs.
    bp->setInterceptsMouseClicks ((bool) prop (SC::Enabled), true);
    bp->repaint();
    bp->setCallbackLevel (prop (SP::AllowCallbacks).toString());
    getHost().repaint();
}

// The value itself isn't used: the call serves to bring the panel's visibility and its popup state
// up to date.
void PanelWrapper::applyValue (const juce::var&)
{
    auto* panel = getScriptPanel();
    auto* bp = getBorderPanel();

    if (panel == nullptr || bp == nullptr)
        return;

    // The host's overlay shows and hides a modal panel, so the steps for an ordinary panel below
    // must not run for it.
    if (panel->isModal())
    {
        getHost().setModalPopup (*this, panel->isShowing (true));
        return;
    }

    const bool shown = panel->isShowing (false);
    bp->setVisible (shown);
    bp->repaint();

    // An open popup takes the keys that nothing inside it uses: Escape
    // reaches the host, which closes it.
    if (shown && panel->isVisibleAsPopup() && bp->isShowing() && ! bp->hasKeyboardFocus (true))
    {
        // A child that already has the focus, such as a text field inside the popup, keeps it when
        // the value is applied again.
        bp->setWantsKeyboardFocus (true);
        bp->grabKeyboardFocus();
    }
}

void PanelWrapper::mouseCallback (const juce::var& event)
{
    // The panel drops events while its content is not initialised, once it
    // left its content, and without a mouse routine.
    if (auto* panel = getScriptPanel())
        panel->mouseCallback (event);
}

void PanelWrapper::boundsChanged (const juce::Rectangle<int>& newBounds)
{
    // The model is written under the script lock; a busy engine gets the last position later.
    const MessageThreadScriptLock sl (getHost().getEngine());
    // The retry can run after the wrapper was deleted, for example by a rebuild, so it holds a
    // weak reference and then does nothing.
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);

    if (! getHost().lockModelOrRetry (sl, &draggedBoundsKey, [safeThis, newBounds]
                                      {
                                          if (auto* w = dynamic_cast<PanelWrapper*> (safeThis.get()))
                                              w->boundsChanged (newBounds);
                                      }))
        return;

    if (auto* panel = getScriptComponent())
    {
        // Only the position is written; a drag leaves the width and height in the model as they
        // are.
        panel->setScriptObjectPropertyWithChangeMessage (panel->getIdFor (SC::X), newBounds.getX(), juce::sendNotification);
        panel->setScriptObjectPropertyWithChangeMessage (panel->getIdFor (SC::Y), newBounds.getY(), juce::sendNotification);
    }
}

void PanelWrapper::subComponentAdded (ScriptComponent* child)
{
    auto* panel = getScriptPanel();

    if (panel == nullptr)
        return;

    // Only a direct child panel gets a wrapper here. The search also yields the child as a panel,
    // so no cast is needed; other kinds of component match nothing.
    for (auto* c : panel->getChildPanels())
        if (c == child)
        {
            addChildPanel (c);
            return;
        }
}

void PanelWrapper::subComponentRemoved (ScriptComponent* child)
{
    auto* bp = getBorderPanel();

    // Runs backwards because remove() shifts the entries behind the removed one, which have been
    // checked by then.
    for (int i = childPanelWrappers.size(); --i >= 0;)
    {
        auto* w = childPanelWrappers[i];

        if (w->getScriptComponent() != child)
            continue;

        // Taken out of the parent widget before its wrapper is deleted on the next step.
        if (bp != nullptr && w->getComponent() != nullptr)
            bp->removeChildComponent (w->getComponent());

        childPanelWrappers.remove (i);
    }

    childPanelWrappers.minimiseStorageOverheads();
}

void PanelWrapper::animationChanged()
{
    // Told on the scripting thread: the widget, which reads the panel's
    // animation as it paints, is repainted on the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
        animationUpdater.handleAsyncUpdate();
    else
        animationUpdater.triggerAsyncUpdate();
}

// Looks up the widget and the panel when it runs, not when it was triggered, since either may have
// changed while the update was queued.
void PanelWrapper::AnimationUpdater::handleAsyncUpdate()
{
    if (auto* bp = wrapper.getBorderPanel())
        bp->setScriptPanel (wrapper.getScriptPanel());
}

} // namespace orva::ScriptCreatedComponentWrappers

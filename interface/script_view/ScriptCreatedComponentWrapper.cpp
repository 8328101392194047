/*
 * Links one script component to the widget that shows it, in both directions. Property changes
 * arrive in asyncValueTreePropertyChanged, are resolved to an index and go to applyProperty, which
 * hands visibility, position and parent to the host; user changes go through sendValueToModel to
 * the component and then to the control callback. Changes that come while the model can't be
 * locked collect in waitingProperties and are replayed when the host retries. Z-levels take their
 * own path, an atomic level and an async update, since they may be set on any thread.
 */
#include "interface/script_view/ScriptCreatedComponentWrapper.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/scripting/api/objects/drawing/ScriptedDrawActions.h"

#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/ScriptContentComponent.h"

namespace orva
{

namespace
{

using SC = ScriptingApi::Content::ScriptComponent;

SC* componentAt (ScriptContentComponent& host, int index)
{
    auto* content = host.getContent();
    return content != nullptr ? content->getComponent (index) : nullptr;
}

// An invalid tree stands for a missing component, so the base class can be constructed before the
// constructor body tests for null.
juce::ValueTree treeOf (SC* c)
{
    return c != nullptr ? c->getPropertyValueTree() : juce::ValueTree();
}

UpdateDispatcher* dispatcherOf (ScriptContentComponent& host)
{
    auto* content = host.getContent();
    return content != nullptr ? &content->getUpdateDispatcher() : nullptr;
}

} // namespace

ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent& h, int i)
    : ScriptCreatedComponentWrapper (h, componentAt (h, i))
{
    // The delegated constructor has just set -1, so the real index can only be stored after it.
    index = i;
}

ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent& h, ScriptComponent* c)
    : AsyncValueTreePropertyListener (treeOf (c), dispatcherOf (h)),
      host (h),
      scriptComponent (c),
      index (-1)
{
    if (scriptComponent != nullptr)
        scriptComponent->addZLevelListener (this);
}

ScriptCreatedComponentWrapper::~ScriptCreatedComponentWrapper()
{
    // Turns the weak references to this wrapper null before anything is torn down, so a retry
    // still waiting finds no wrapper to call.
    masterReference.clear();

    if (component != nullptr)
        component->setLookAndFeel (nullptr);

    // The component is reference-counted and can outlive the wrapper, so it must not keep a
    // pointer to this listener.
    if (scriptComponent != nullptr)
        scriptComponent->removeZLevelListener (this);

    // Comes after the listener is removed: in the other order a new level could trigger the
    // updater again after the cancel.
    zLevelUpdater.cancelPendingUpdate();
    component = nullptr;
}

void ScriptCreatedComponentWrapper::setComponent (juce::Component* newComponent)
{
    component.reset (newComponent);
}

ValuePopup::Properties* ScriptCreatedComponentWrapper::getValuePopupProperties() const
{
    return host.getValuePopupProperties();
}

void ScriptCreatedComponentWrapper::applyProperty (int propertyIndex, const juce::var&)
{
    if (component == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::Visible:
        case SC::Enabled:
            host.updateComponentVisibility (*this);
            break;
        case SC::X:
        case SC::Y:
        case SC::Width:
        case SC::Height:
            host.updateComponentPosition (*this);
            break;
        case SC::ParentComponent:
            host.updateComponentParent (*this);
            break;
        default:
            break;
    }
}

void ScriptCreatedComponentWrapper::applyInitialProperties()
{
    if (scriptComponent == nullptr)
        return;

    // applyProperty() is virtual: called from a subclass constructor, this loop reaches that
    // subclass's override, but not one of a class derived further.
    for (int i = 0; i < scriptComponent->getNumIds(); ++i)
        if (i != SC::ParentComponent)
            applyProperty (i, scriptComponent->getScriptObjectPropertyByIndex (i));
}

juce::Array<juce::Rectangle<int>> ScriptCreatedComponentWrapper::getControlAreasIn (juce::Component& c) const
{
    juce::Array<juce::Rectangle<int>> areas;
    auto* own = getComponent();

    // Visible itself and in every parent up to c.
    const auto shown = [&c] (juce::Component& widget)
    {
        // Reaching null before c means that the widget is not inside c, which counts as not shown.
        // The visibility of c itself is not tested.
        for (auto* p = &widget; p != &c; p = p->getParentComponent())
            if (p == nullptr || ! p->isVisible())
                return false;

        return true;
    };

    if (own == nullptr || ! c.isParentOf (own) || ! shown (*own))
        return areas;

    const auto ownArea = c.getLocalArea (own, own->getLocalBounds());
    areas.add (ownArea);

    for (int i = 0; i < host.getNumWrappers(); ++i)
    {
        auto* w = host.getWrapper (i);
        auto* widget = w != nullptr ? w->getComponent() : nullptr;

        if (widget == nullptr || widget == own || widget->isParentOf (own) || ! c.isParentOf (widget) || ! shown (*widget))
            continue;

        const auto area = c.getLocalArea (widget, widget->getLocalBounds());

        // With this widget at (10, 10, 50, 20), a background of (0, 0, 200, 100) contains it and
        // is dropped, while a neighbour at (70, 10, 50, 20) is added. A widget with exactly the
        // same area counts as containing it and is dropped too.
        if (! area.isEmpty() && ! area.contains (ownArea))
            areas.add (area);
    }

    return areas;
}

void ScriptCreatedComponentWrapper::applyEngineColours (juce::Component& widget) const
{
    if (scriptComponent == nullptr)
        return;

    struct Pair { int property, engineId; };
    static constexpr Pair pairs[] = { { SC::BgColour, EngineColourIds::outline },
                                      { SC::ItemColour, EngineColourIds::backgroundTop },
                                      { SC::ItemColour2, EngineColourIds::backgroundBottom },
                                      { SC::TextColour, EngineColourIds::text } };

    for (const auto& p : pairs)
        widget.setColour (p.engineId, ScriptingApi::Content::colourFromVar (scriptComponent->getScriptObjectPropertyByIndex (p.property)));

    widget.repaint();
}

void ScriptCreatedComponentWrapper::asyncValueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id)
{
    // ValueTree compares by identity, not by content, so a change in another component's tree is
    // turned away even if its properties are equal.
    if (scriptComponent == nullptr || tree != scriptComponent->getPropertyValueTree())
        return;

    const MessageThreadScriptLock sl (host.getEngine());
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);

    // The retry can run after the wrapper was destroyed, hence the weak reference in the callback.
    if (! host.lockModelOrRetry (sl, this, [safeThis] { if (auto* w = safeThis.get()) w->applyWaitingProperties(); }))
    {
        // Only the id is kept, not the value: the replay reads the tree again, so several changes
        // of one property become one update with the latest value.
        waitingProperties.addIfNotAlreadyThere (id);
        return;
    }

    int propertyIndex = -1;

    for (int i = 0; i < scriptComponent->getNumIds(); ++i)
        if (scriptComponent->getIdFor (i) == id)
        {
            propertyIndex = i;
            break;
        }

    applyProperty (propertyIndex, tree.getProperty (id));
}

void ScriptCreatedComponentWrapper::applyWaitingProperties()
{
    if (scriptComponent == nullptr)
        return;

    auto tree = scriptComponent->getPropertyValueTree();
    // The list is moved out first because asyncValueTreePropertyChanged() adds ids to
    // waitingProperties again if the lock still fails, which would change the array under the
    // loop.
    const auto ids = std::move (waitingProperties);
    waitingProperties.clear();

    for (const auto& id : ids)
        asyncValueTreePropertyChanged (tree, id);
}

void ScriptCreatedComponentWrapper::valueTreeParentChanged (juce::ValueTree&)
{
    // The tree is moved on the thread that sets "parentComponent": the widget
    // follows on the message thread, through the parent property's change.
    if (juce::MessageManager::existsAndIsCurrentThread() && component != nullptr)
        host.updateComponentParent (*this);
}

void ScriptCreatedComponentWrapper::sendValueToModel (const juce::var& newValue)
{
    if (scriptComponent == nullptr)
        return;

    // The component takes the value before the callback runs, so a script that reads the control
    // there gets the new value.
    scriptComponent->setValue (newValue);

    if (host.getProcessor() != nullptr)
        host.getScriptProcessor().controlCallback (scriptComponent.get(), newValue);
}

void ScriptCreatedComponentWrapper::zLevelChanged (int newLevel)
{
    // Any thread: only the level is stored; the widget changes on the message thread.
    zLevelUpdater.level.store (newLevel);
    // Triggers that come before the message thread gets to run merge into one: after 3 and then 0
    // in quick succession only 0 is applied, and the widget goes to the back without ever being
    // set on top.
    zLevelUpdater.triggerAsyncUpdate();
}

void ScriptCreatedComponentWrapper::ZLevelUpdater::handleAsyncUpdate()
{
    auto* w = wrapper.getComponent();

    if (w == nullptr)
        return;

    // Read once, so that all the decisions below use the same level even if another thread stores
    // a new one meanwhile.
    const int newLevel = level.load();
    w->setAlwaysOnTop (newLevel == 3);

    // Level 1 matches neither branch: it clears the always-on-top state above and leaves the
    // widget's order as it is. The false keeps toFront() from taking the keyboard focus.
    if (newLevel == 2)
        w->toFront (false);
    else if (newLevel == 0)
        w->toBack();
}

bool ScriptCreatedComponentWrapper::findInheritedMouseCursor (ScriptComponent* c, juce::MouseCursor& cursor)
{
    // The parent chain is finite (a component can't be nested in itself), but
    // a tree restored from outside is walked at most to the content's depth.
    for (int depth = 0; c != nullptr && depth <= ScriptingApi::Content::maxComponentDepth; ++depth)
    {
        if (auto* panel = dynamic_cast<ScriptingApi::ScriptPanel*> (c))
        {
            const auto info = panel->getMouseCursor();

            // A panel without a cursor path does not end the search; its parent is asked next.
            if (! info.path.isEmpty())
            {
                constexpr int size = 80;
                juce::Image image (juce::Image::ARGB, size, size, true);
                juce::Graphics g (image);
                auto path = info.path;
                path.scaleToFit (0.0f, 0.0f, (float) size, (float) size, true);
                g.setColour (info.colour);
                g.fillPath (ScriptedDrawActions::Limits::fillable (path));

                // The hit point is a fraction of the image: 0.5 gives pixel 40, while 1.0 would
                // give 80 and is limited to 79, the last pixel.
                const int hx = juce::jlimit (0, size - 1, juce::roundToInt (info.hitPoint.x * (float) size));
                const int hy = juce::jlimit (0, size - 1, juce::roundToInt (info.hitPoint.y * (float) size));
                cursor = juce::MouseCursor (image, hx, hy);
                return true;
            }
        }

        c = c->getParentScriptComponent();
    }

    return false;
}

} // namespace orva

/*
 * Builds the widgets of a script interface and keeps them in step with its content. Wrappers are
 * stored at their component's index, which ties together the model, the widget and the macro
 * targets. setNewContent() does the build, first from the constructor and later through the
 * rebuild notifier after a compile or a rebuilt content; changeListenerCallback() then passes on
 * single changes. The build, the full update and the layout need the script lock, and
 * lockModelOrRetry() puts them off while a script holds it. A modal panel is shown through the
 * overlay, and Escape arrives through a key listener on the top-level window.
 */
#include "interface/script_view/ScriptContentComponent.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/synths/MacroControlBroadcaster.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/script_processors/JavascriptProcessor.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"
#include "interface/script_view/AudioWaveformWrapper.h"
#include "interface/script_view/FloatingTileWrapper.h"
#include "interface/script_view/ImageWrapper.h"
#include "interface/script_view/LabelWrapper.h"
#include "interface/script_view/ButtonWrapper.h"
#include "interface/script_view/ComboBoxWrapper.h"
#include "interface/script_view/PanelWrapper.h"
#include "interface/script_view/SliderWrapper.h"
#include "interface/script_view/SliderPackWrapper.h"
#include "interface/script_view/TableWrapper.h"
#include "interface/script_view/ViewportWrapper.h"
#include "interface/widgets/TableEditor.h"

namespace orva
{

using Content = ScriptingApi::Content;
using SC = Content::ScriptComponent;

// The processor is held as a plain reference, which is only valid while the weak reference beside
// it still points to something. That is why the weak one is asked first, and null is returned once
// the processor is gone.
MainController* ScriptContentComponent::getEngine() const noexcept
{
    return processorRef.get() != nullptr ? processor.getMainControllerForScripting() : nullptr;
}

// True means the caller may go on, false that the work has been put off and the caller must return
// without touching the model. The retry starts the caller's method from the beginning, so it has
// to be able to run again and must cope with a deleted host itself.
bool ScriptContentComponent::lockModelOrRetry (const MessageThreadScriptLock& sl, const void* key, std::function<void()> retry)
{
    auto* mc = getEngine();

    // Without an engine there is no script to wait for, so the caller goes on as if the lock were
    // held.
    if (mc == nullptr || sl.isLocked())
        return true;

    // If the request isn't taken, a timer makes the next attempt after the retry interval.
    if (! MessageThreadScriptLock::callWhenFree (*mc, key, retry))
        juce::Timer::callAfterDelay (MessageThreadScriptLock::retryIntervalMs, std::move (retry));

    return false;
}

//==============================================================================
void ScriptContentComponent::ContentRebuildNotifier::notify (Content* c, bool deferred)
{
    {
        // The content is written here and read in handleAsyncUpdate(), possibly on different
        // threads. Only the last one is kept, so several quick calls lead to a build of the newest
        // content.
        const juce::ScopedLock sl (lock);
        content = c;
    }

    if (! deferred && juce::MessageManager::existsAndIsCurrentThread())
    {
        // An update queued earlier would otherwise build the same content a second time.
        cancelPendingUpdate();
        handleAsyncUpdate();
        return;
    }

    // Reached from other threads, and on the message thread when the caller wants the build to
    // wait for the next turn of the message loop.
    triggerAsyncUpdate();
}

void ScriptContentComponent::ContentRebuildNotifier::handleAsyncUpdate()
{
    Content* c = nullptr;

    {
        // Held only for reading the pointer, so that a notify() on another thread doesn't wait for
        // the whole build.
        const juce::ScopedLock sl (lock);
        c = content.get();
    }

    // The content may have been deleted between the notification and this call.
    if (c == nullptr)
        return;

    const MessageThreadScriptLock sl (host.getEngine());
    juce::Component::SafePointer<ScriptContentComponent> safeHost (&host);

    // A retry comes in through handleAsyncUpdate() again and reads the content anew, so a newer
    // one that arrived in the meantime is the one that gets built.
    if (host.lockModelOrRetry (sl, this, [safeHost] { if (auto* h = safeHost.getComponent()) h->rebuildNotifier.handleAsyncUpdate(); }))
        host.setNewContent (c);
}

//==============================================================================
void ScriptContentComponent::ModalOverlay::showFor (ScriptCreatedComponentWrapper& w)
{
    auto* p = dynamic_cast<ScriptingApi::ScriptPanel*> (w.getScriptComponent());

    // Ends the call for a wrapper that is no panel, and for the panel that is already open.
    if (p == nullptr || p == panel.get())
        return;

    // Stored before showAsPopup(), so that a change message which leads back here finds the panel
    // already open and stops at the check above.
    panel = p;
    p->showAsPopup (true);
    panelWidget = w.getComponent();

    // The overlay comes to the front first and the panel's widget after it, so the widget ends up
    // above the overlay when both have the same parent.
    setVisible (true);
    toFront (false);

    if (auto* widget = panelWidget.getComponent())
    {
        widget->setVisible (true);
        widget->toFront (false);
    }

    // Escape reaches the host while nothing inside the popup has the focus.
    setWantsKeyboardFocus (true);

    // The focus can only be taken by a component that is on the screen.
    if (isShowing())
        grabKeyboardFocus();
}

void ScriptContentComponent::ModalOverlay::close()
{
    auto* p = dynamic_cast<ScriptingApi::ScriptPanel*> (panel.get());

    if (p == nullptr)
    {
        panel = nullptr;
        return;
    }

    // Released first: the panel's change message comes back here.
    panel = nullptr;
    p->closeAsPopup();
    setVisible (false);

    // The widget is held by a safe pointer, as its wrapper may have been deleted while the popup
    // was open.
    if (auto* widget = panelWidget.getComponent())
        widget->setVisible (false);

    panelWidget = nullptr;
}

//==============================================================================
ScriptContentComponent::ScriptContentComponent (ProcessorWithScriptingContent& p)
    : processor (p), processorRef (dynamic_cast<Processor*> (&p))
{
    // Registered before the first build, so that a rebuild isn't missed while that build waits for
    // the script lock.
    if (auto* content = processor.getScriptingContent())
        content->addRebuildListener (this);

    buildWhenModelFree();
    // Clicks on empty areas of the interface go through to what lies behind it; the widgets still
    // get theirs.
    setInterceptsMouseClicks (false, true);

    if (auto* proc = processorRef.get())
    {
        proc->addDeleteListener (this);
        proc->addChangeListener (this);
    }

    if (auto* mc = processor.getMainControllerForScripting())
        mc->addScriptCompileListener (this);

    // Added without being made visible; ModalOverlay::showFor() shows it when a panel asks for it.
    addChildComponent (modalOverlay);
}

ScriptContentComponent::~ScriptContentComponent()
{
    // The window can outlive this component and would go on calling it with key presses.
    stopListeningToWindowKeys();
    rebuildNotifier.cancelPendingUpdate();
    veilRepaint.stopTimer();

    if (auto* content = contentData.get())
    {
        // Goes through the content and not through the wrappers, because components without a
        // widget were registered with as well.
        for (int i = 0; i < content->getNumComponents(); ++i)
            if (auto* c = content->getComponent (i))
                c->removeChangeListener (this);

        content->removeRebuildListener (this);
    }

    // The processor reference may only be used inside this check, since the processor can be
    // deleted before its interface.
    if (auto* proc = processorRef.get())
    {
        if (auto* mc = processor.getMainControllerForScripting())
            mc->removeScriptCompileListener (this);

        proc->removeChangeListener (this);
        proc->removeDeleteListener (this);
    }

    // Cleared by hand so that the wrappers go while the rest of the host, which they refer to,
    // still exists.
    componentWrappers.clear();
}

// Puts the processor's id in front, so a processor "Main" and the text "no widget" give "Main: no
// widget". The line goes to the general log, and to the engine's debug logger too while the
// processor exists.
void ScriptContentComponent::writeToConsole (const juce::String& text) const
{
    const auto* proc = processorRef.get();
    const auto line = (proc != nullptr ? proc->getId() + ": " : juce::String()) + text;
    juce::Logger::writeToLog (line);

    if (proc != nullptr)
        if (auto* mc = processor.getMainControllerForScripting())
            mc->getDebugLogger().logMessage (line);
}

// Picks the wrapper by the type of the component. The caller takes ownership of the result.
ScriptCreatedComponentWrapper* ScriptContentComponent::createWrapperFor (ScriptContentComponent& host, SC* c, int index)
{
    if (dynamic_cast<ScriptingApi::ScriptPanel*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::PanelWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptLabel*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::LabelWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptImage*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::ImageWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptFloatingTile*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::FloatingTileWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptSlider*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::SliderWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptButton*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::ButtonWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptComboBox*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::ComboBoxWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptTable*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::TableWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptSliderPack*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::SliderPackWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptedViewport*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::ViewportWrapper (host, index);

    if (dynamic_cast<ScriptingApi::ScriptAudioWaveform*> (c) != nullptr)
        return new ScriptCreatedComponentWrappers::AudioWaveformWrapper (host, index);

    // The null for an unknown type is stored as well, so it takes up its index and the wrappers
    // after it stay in line with the content.
    return nullptr;
}

juce::Component* ScriptContentComponent::findParentWidget (SC* parent) const
{
    auto* content = contentData.get();

    if (parent == nullptr || content == nullptr)
        return nullptr;

    // The array returns null for an index it doesn't hold, which covers an unknown name and a
    // parent that isn't built yet. While component 2 is placed the array has three entries, so a
    // parent at index 5 gives null and the child is treated as an orphan.
    const int parentIndex = content->getComponentIndex (parent->getName());

    if (auto* w = componentWrappers[parentIndex])
        return w->getComponent();

    return nullptr;
}

// Makes the first build, or puts it off while a script holds the lock; the constructor then
// finishes without any widgets.
void ScriptContentComponent::buildWhenModelFree()
{
    const MessageThreadScriptLock sl (getEngine());
    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);

    // The content is fetched on each attempt, so a late build uses the one the processor has by
    // then.
    if (lockModelOrRetry (sl, &firstBuildKey, [safeThis] { if (auto* h = safeThis.getComponent()) h->buildWhenModelFree(); }))
        setNewContent (processor.getScriptingContent());
}

void ScriptContentComponent::setNewContent (Content* newContent)
{
    // A missing content leaves the present widgets as they are.
    if (newContent == nullptr)
        return;

    // The old content must not trigger builds here any more once another one is shown.
    if (auto* old = contentData.get(); old != nullptr && old != newContent)
        old->removeRebuildListener (this);

    contentData = newContent;
    newContent->addRebuildListener (this);
    // Runs after the new content was stored: the wrappers still lead to the old components, and
    // the stored content to the new ones, so the change listener is taken off both before the loop
    // below adds it.
    deleteAllScriptComponents();
    modalOverlay.close();

    // The popup properties get a copy of the data, so they don't share a tree with the content.
    valuePopupProperties = new ValuePopup::Properties (processorRef.get() != nullptr ? processor.getMainControllerForScripting() : nullptr,
                                                       newContent->getValuePopupData().clone());

    const int numComponents = newContent->getNumComponents();
    componentWrappers.ensureStorageAllocated (numComponents);
    juce::StringArray withoutWidget;
    juce::Array<int> orphans;

    for (int i = 0; i < numComponents; ++i)
    {
        auto* sc = newContent->getComponent (i);

        if (sc == nullptr)
        {
            // An empty entry keeps the rule that wrapper i belongs to component i.
            componentWrappers.add (nullptr);
            continue;
        }

        // Registered even if no widget follows, which is why the removal also has to go through
        // the content.
        sc->addChangeListener (this);
        auto* wrapper = componentWrappers.add (createWrapperFor (*this, sc, i));
        auto* widget = wrapper != nullptr ? wrapper->getComponent() : nullptr;

        if (widget == nullptr)
        {
            withoutWidget.add (sc->getName().toString());
            continue;
        }

        auto* parent = sc->getParentScriptComponent();
        juce::Component* parentWidget = parent != nullptr ? findParentWidget (parent) : nullptr;

        if (auto* viewport = dynamic_cast<juce::Viewport*> (parentWidget))
        {
            // A viewport scrolls a single component, so a further child replaces the one before
            // it. With false the viewport doesn't delete the widget, which belongs to its wrapper.
            viewport->setViewedComponent (widget, false);
            continue;
        }

        // Without its parent's widget the widget goes into the host for now.
        if (parent != nullptr && parentWidget == nullptr)
            orphans.add (i);

        (parentWidget != nullptr ? parentWidget : this)->addChildComponent (widget);
        // Needed because addChildComponent() leaves the visibility alone.
        widget->setVisible (sc->isShowing (false));
    }

    // A parent that came later has its widget now; one without a widget
    // leaves the child on the interface itself.
    for (int i : orphans)
    {
        auto* w = componentWrappers[i];
        auto* sc = newContent->getComponent (i);
        auto* parent = sc != nullptr ? sc->getParentScriptComponent() : nullptr;

        if (w == nullptr || parent == nullptr)
            continue;

        const auto childName = sc->getName().toString();
        const auto parentName = parent->getName().toString();

        if (auto* parentWidget = findParentWidget (parent))
        {
            // Moving sets the bounds again, as they now count from the parent's corner and not
            // from the host's.
            moveWidgetTo (*w, parentWidget);

            writeToConsole (childName + ": the parent component " + parentName
                            + " comes later in the interface; create a parent before its children");
        }
        else
        {
            writeToConsole (childName + ": the parent component " + parentName
                            + " has no widget, so it is shown on the interface itself");
        }
    }

    // Told again only when the list differs from that of the last build, so compiling the same
    // script repeatedly doesn't fill the console.
    if (! withoutWidget.isEmpty() && withoutWidget != lastWithoutWidget)
        writeToConsole ("no widget for " + withoutWidget.joinIntoString (", ") + ": this kind of component is not shown");

    lastWithoutWidget = withoutWidget;

    // Compares names at every index, so it has to wait until all wrappers are in place.
    refreshMacroIndexes();

    // A width of 0 means the host hasn't been laid out yet. Otherwise the width stays and the
    // height follows the content.
    if (getWidth() != 0)
        setSize (getWidth(), newContent->getContentHeight());

    // A second pass, since a component may name a parent widget that was created after it.
    for (int i = 0; i < numComponents; ++i)
        updateComponent (i);

    // Lets the host's parent follow the mouse over the widgets too; with true this includes
    // everything nested in them.
    if (auto* parent = getParentComponent())
        for (auto* w : componentWrappers)
            if (w != nullptr && w->getComponent() != nullptr)
                w->getComponent()->addMouseListener (parent, true);

    ++numRebuilds;

    // Lifts the veil that scriptWasCompiled() put up. A build without a compile before it has none
    // to lift.
    if (rebuilding)
        contentRebuildStateChanged (false);
}

// The listener is removed in two passes. The wrappers reach components of a content that has been
// replaced, and the stored content reaches those that never got a wrapper.
void ScriptContentComponent::deleteAllScriptComponents()
{
    for (auto* w : componentWrappers)
        if (w != nullptr)
            if (auto* sc = w->getScriptComponent())
                sc->removeChangeListener (this);

    if (auto* content = contentData.get())
        for (int i = 0; i < content->getNumComponents(); ++i)
            if (auto* sc = content->getComponent (i))
                sc->removeChangeListener (this);

    // Closed while the panel's widget still exists, since close() hides it.
    modalOverlay.close();
    componentWrappers.clear();
}

void ScriptContentComponent::updateContent()
{
    auto* content = contentData.get();

    if (content == nullptr)
        return;

    const MessageThreadScriptLock sl (getEngine());
    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);

    // The key is the same for each call, and the retry goes through all components again, so no
    // index has to be remembered.
    if (! lockModelOrRetry (sl, &contentUpdateKey, [safeThis] { if (auto* h = safeThis.getComponent()) h->updateContent(); }))
        return;

    for (int i = 0; i < content->getNumComponents(); ++i)
        updateComponent (i);
}

// The order counts: the position is relative to the parent, so the parent has to be right before
// the bounds are set.
void ScriptContentComponent::updateComponent (int index)
{
    auto* w = componentWrappers[index];

    if (w == nullptr || w->getComponent() == nullptr)
        return;

    updateComponentVisibility (*w);
    updateComponentParent (*w);
    updateComponentPosition (*w);
    updateValue (index);
}

void ScriptContentComponent::updateComponentVisibility (ScriptCreatedComponentWrapper& w)
{
    auto* widget = w.getComponent();
    auto* sc = w.getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    const bool visible = sc->isShowing (false);
    widget->setVisible (visible);

    // The remaining flags have no effect on a hidden widget and are set by the next update that
    // finds it showing.
    if (! visible)
        return;

    // Both have to agree: the script's property, and the wrapper, which can refuse to be enabled.
    widget->setEnabled ((bool) sc->getScriptObjectPropertyByIndex (SC::Enabled) && w.canBeEnabled());
    widget->setInterceptsMouseClicks (sc->isClickable(), true);
}

void ScriptContentComponent::updateComponentPosition (ScriptCreatedComponentWrapper& w)
{
    auto* widget = w.getComponent();
    auto* sc = w.getScriptComponent();

    if (widget == nullptr || sc == nullptr)
        return;

    const auto target = sc->getPosition();
    const auto current = widget->getBoundsInParent();

    if (target == current)
        return;

    // The viewport owns the position of what it shows.
    if (viewportShowing (*widget) != nullptr)
    {
        // A widget of 300 x 800 scrolled down by 40 sits at y = -40 while the model says 0. The
        // bounds differ but the size doesn't, so nothing is set and the scroll position survives.
        if (target.getWidth() != current.getWidth() || target.getHeight() != current.getHeight())
            widget->setSize (target.getWidth(), target.getHeight());

        return;
    }

    widget->setBounds (target);
}

// A viewport keeps an inner holder between itself and what it shows, so the viewport is the
// widget's grandparent. The last check rules out other components at that depth, and null means
// the widget isn't a viewport's content.
juce::Viewport* ScriptContentComponent::viewportShowing (juce::Component& widget)
{
    auto* holder = widget.getParentComponent();
    auto* viewport = holder != nullptr ? dynamic_cast<juce::Viewport*> (holder->getParentComponent()) : nullptr;
    return viewport != nullptr && viewport->getViewedComponent() == &widget ? viewport : nullptr;
}

void ScriptContentComponent::moveWidgetTo (ScriptCreatedComponentWrapper& w, juce::Component* newParent)
{
    auto* widget = w.getComponent();

    // A widget never goes into itself or what it holds.
    if (widget == nullptr || newParent == nullptr || newParent == widget || widget->isParentOf (newParent))
        return;

    auto* newViewport = dynamic_cast<juce::Viewport*> (newParent);

    // Already shown there; setting it again would only disturb the viewport.
    if (newViewport != nullptr && newViewport->getViewedComponent() == widget)
        return;

    // A viewport has to give up its content itself, as it keeps its own pointer to it. False
    // leaves the widget alive for the move.
    if (auto* oldViewport = viewportShowing (*widget))
        oldViewport->setViewedComponent (nullptr, false);
    else if (auto* oldParent = widget->getParentComponent())
        oldParent->removeChildComponent (widget);

    // Without a model the widget keeps the bounds it had.
    const auto target = w.getScriptComponent() != nullptr ? w.getScriptComponent()->getPosition() : widget->getBounds();

    // A viewport shows one component, scrolled; it doesn't hold children.
    if (newViewport != nullptr)
    {
        newViewport->setViewedComponent (widget, false);
        // Only the size is set, because the viewport decides where its content sits.
        widget->setSize (target.getWidth(), target.getHeight());
        return;
    }

    newParent->addChildComponent (widget);
    widget->setBounds (target);
}

void ScriptContentComponent::updateComponentParent (ScriptCreatedComponentWrapper& w)
{
    auto* widget = w.getComponent();
    auto* sc = w.getScriptComponent();

    // A widget that sits nowhere is left alone; there is no present parent to compare with.
    if (widget == nullptr || sc == nullptr || widget->getParentComponent() == nullptr)
        return;

    const auto name = sc->getScriptObjectPropertyByIndex (SC::ParentComponent).toString();
    auto* viewport = viewportShowing (*widget);

    // Inside a viewport the direct parent is the inner holder, so the name is taken from the
    // viewport itself. Equal names mean that nothing has to move.
    if (name == (viewport != nullptr ? viewport->getName() : widget->getParentComponent()->getName()))
        return;

    if (name.isNotEmpty())
    {
        // The first widget with the name becomes the parent. If none has it, the widget stays
        // where it is.
        for (auto* other : componentWrappers)
            if (other != nullptr && other->getComponent() != nullptr && other->getComponent()->getName() == name)
            {
                moveWidgetTo (w, other->getComponent());
                break;
            }
    }
    else if (viewport != nullptr || widget->getParentComponent() != this)
    {
        moveWidgetTo (w, this);
    }

    // A move into a viewport sets only the size and a move elsewhere the full bounds; this also
    // covers the case in which nothing was moved.
    updateComponentPosition (w);
}

void ScriptContentComponent::updateValue (int index)
{
    auto* w = componentWrappers[index];
    auto* widget = w != nullptr ? w->getComponent() : nullptr;

    // Widgets that aren't macro controlled, and a missing widget, fail the cast and are skipped.
    if (auto* mco = dynamic_cast<MacroControlledObject*> (widget))
        mco->updateValue();

    updateRangeAndRuler (index);
}

void ScriptContentComponent::updateRangeAndRuler (int index)
{
    auto* w = componentWrappers[index];
    auto* widget = w != nullptr ? w->getComponent() : nullptr;
    auto* sc = w != nullptr ? w->getScriptComponent() : nullptr;

    if (sc == nullptr)
        return;

    // The ruler repaints only when its position changes.
    if (auto* table = dynamic_cast<TableEditor*> (widget))
        table->setDisplayIndex ((float) sc->getValueAsFloat() / 127.0f);

    if (auto* slider = dynamic_cast<juce::Slider*> (widget); slider != nullptr && slider->getSliderStyle() == juce::Slider::TwoValueHorizontal)
    {
        // Set without a notification, as the pair comes from the model and must not be sent back
        // to it as a change by the user.
        if (auto* range = dynamic_cast<ScriptingApi::ScriptSlider*> (sc))
            slider->setMinAndMaxValues (range->getMinValue(), range->getMaxValue(), juce::dontSendNotification);
    }
}

// Removes macro connections that point to the wrong component after a rebuild. A macro target
// stores an index and a name: if it says 3 and "Volume" but the widget at index 3 is now called
// "Pan", the connection is dropped.
void ScriptContentComponent::refreshMacroIndexes()
{
    auto* proc = processorRef.get();
    auto* mc = proc != nullptr ? processor.getMainControllerForScripting() : nullptr;
    auto* chain = mc != nullptr ? mc->getMacroManager().getMacroChain() : nullptr;

    if (proc == nullptr || chain == nullptr)
        return;

    MacroControlBroadcaster& macros = *chain;

    struct Stale
    {
        MacroControlBroadcaster::MacroControlData* macro;
        juce::String name;
    };

    juce::Array<Stale> stale;

    {
        const MacroControlBroadcaster::ScopedReadLock sl (macros);

        for (int k = 0; k < componentWrappers.size(); ++k)
        {
            auto* w = componentWrappers[k];
            // An index without a widget compares as an empty name, so a target with a name counts
            // as stale there.
            const auto widgetName = w != nullptr && w->getComponent() != nullptr ? w->getComponent()->getName() : juce::String();

            for (int m = 0; m < MacroControlBroadcaster::numMacros; ++m)
            {
                auto* macro = macros.getMacroControlData (m);

                if (macro == nullptr || ! macro->isConnectedTo (proc, k))
                    continue;

                for (int t = 0; t < macro->getNumParameters(); ++t)
                {
                    auto* target = macro->getParameter (t);

                    if (target != nullptr && target->getProcessor() == proc && target->getParameter() == k)
                    {
                        // Only noted here; the removal follows when the read lock has been
                        // released.
                        if (target->getParameterName() != widgetName)
                            stale.add ({ macro, target->getParameterName() });

                        break;
                    }
                }

                break;
            }
        }
    }

    // Searched by name and not by a stored position, because each removal shifts the parameters
    // behind it. With two stale ones at 0 and 1, removing the first moves the second to 0.
    for (const auto& s : stale)
        for (int t = 0; t < s.macro->getNumParameters(); ++t)
            if (auto* target = s.macro->getParameter (t); target != nullptr && target->getParameterName() == s.name)
            {
                s.macro->removeParameterAt (t);
                break;
            }

    // One message after all removals, and none when every connection still fits.
    if (! stale.isEmpty())
        if (auto* synthChain = dynamic_cast<SafeChangeBroadcaster*> (chain))
            synthChain->sendChangeMessage();
}

SC* ScriptContentComponent::getScriptComponentFor (juce::Component* c) const
{
    if (contentData.get() == nullptr || c == nullptr)
        return nullptr;

    // Compares pointers, so a component nested inside a widget isn't found, only the widget
    // itself.
    for (auto* w : componentWrappers)
        if (w != nullptr && w->getComponent() == c)
            return w->getScriptComponent();

    return nullptr;
}

// Passes a value set by the user to the model through the widget's wrapper. False means it went
// nowhere: the content or processor is gone, or the widget has no wrapper with a component.
bool ScriptContentComponent::sendValueFromWidget (juce::Component* widget, const juce::var& value)
{
    if (contentData.get() == nullptr || widget == nullptr || processorRef.get() == nullptr)
        return false;

    for (auto* w : componentWrappers)
    {
        if (w != nullptr && w->getComponent() == widget && w->getScriptComponent() != nullptr)
        {
            w->sendValueToModel (value);
            return true;
        }
    }

    return false;
}

void ScriptContentComponent::setModalPopup (ScriptCreatedComponentWrapper& w, bool shouldShow)
{
    if (shouldShow)
        modalOverlay.showFor (w);
    else
        modalOverlay.close();
}

void ScriptContentComponent::requestRebuild (Content* c)
{
    rebuildNotifier.notify (c);
}

void ScriptContentComponent::contentRebuildStateChanged (bool isNowRebuilding)
{
    // The old widgets go at the start of a rebuild, so nobody can operate them while the new
    // content is being prepared.
    if (isNowRebuilding)
        deleteAllScriptComponents();

    rebuilding = isNowRebuilding;
    repaint();

    veilRepaint.startTimer (100);
}

void ScriptContentComponent::contentWasRebuilt()
{
    // The processor is only asked for its content while it exists.
    if (processorRef.get() != nullptr)
        rebuildNotifier.notify (processor.getScriptingContent());
}

void ScriptContentComponent::scriptWasCompiled (Processor* compiledProcessor)
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (processorRef.get());

    // The message comes for every script in the engine; only a compile of this interface's own
    // processor counts.
    if (compiledProcessor == nullptr || jp == nullptr || dynamic_cast<JavascriptProcessor*> (compiledProcessor) != jp)
        return;

    // The veil shows until the wrappers are built again, on the next turn of the message loop.
    contentRebuildStateChanged (true);
    rebuildNotifier.notify (processor.getScriptingContent(), true);
}

void ScriptContentComponent::processorDeleted (Processor*)
{
    auto* content = contentData.get();

    // The processor goes: no wrappers are built for it again.
    if (content != nullptr)
    {
        // Taken off first, as the rebuild on the next step would otherwise be announced here and
        // start a new build.
        content->removeRebuildListener (this);
        content->rebuildComponentsFromPropertyData();
    }

    // Drops a build that was queued before the processor went.
    rebuildNotifier.cancelPendingUpdate();
    deleteAllScriptComponents();
}

void ScriptContentComponent::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* content = contentData.get();

    if (content == nullptr)
        return;

    auto* proc = processorRef.get();

    // An interface without its processor stays visible but no longer reacts to the user.
    if (proc == nullptr)
        setEnabled (false);

    // The processor's own messages say nothing about a component, and would otherwise end in a
    // full update below.
    if (proc != nullptr && b == static_cast<SafeChangeBroadcaster*> (proc))
        return;

    if (auto* sc = dynamic_cast<SC*> (b))
    {
        // An unknown name gives an index without a wrapper, and the message is then ignored.
        const int index = content->getComponentIndex (sc->getName());

        if (auto* w = componentWrappers[index])
        {
            w->applyValue (sc->getValue());

            // A range's pair and a table's ruler are no value the wrapper applies.
            updateRangeAndRuler (index);
        }

        return;
    }

    // A sender that is neither the processor nor a component doesn't tell what changed, so
    // everything is updated.
    updateContent();
}

void ScriptContentComponent::paintOverChildren (juce::Graphics& g)
{
    if (! rebuilding)
        return;

    // The first byte is the opacity: 0xCC is 204 of 255, so the black veil covers 80 percent and
    // the interface shimmers through.
    g.fillAll (juce::Colour (0xCC000000));
    g.setColour (juce::Colour (0xFFFFFFFF));
    g.setFont (juce::Font (14.0f));
    g.drawText ("Rebuilding...", getLocalBounds(), juce::Justification::centred, false);
}

void ScriptContentComponent::parentHierarchyChanged()
{
    auto* window = getTopLevelComponent();

    // A component without a parent is its own top level, which means it isn't in a window at the
    // moment.
    if (window == this)
        window = nullptr;

    // This is called for any change further up as well; with the same window the listener stays
    // registered once.
    if (window == keyWindow.getComponent())
        return;

    stopListeningToWindowKeys();
    keyWindow = window;

    if (window != nullptr)
        window->addKeyListener (this);
}

void ScriptContentComponent::stopListeningToWindowKeys()
{
    // The window may be gone already, in which case there is nothing to remove the listener from.
    if (auto* window = keyWindow.getComponent())
        window->removeKeyListener (this);

    keyWindow = nullptr;
}

// Closes what is open on Escape: the modal panel alone if there is one, otherwise all open popups
// together. A second press is needed for popups behind a modal panel. True uses the key up, while
// false lets it go on to others.
bool ScriptContentComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    if (modalOverlay.isShowingPanel())
    {
        modalOverlay.close();
        return true;
    }

    bool closed = false;

    for (auto* w : componentWrappers)
    {
        auto* panel = w != nullptr ? dynamic_cast<ScriptingApi::ScriptPanel*> (w->getScriptComponent()) : nullptr;

        if (panel != nullptr && panel->isVisibleAsPopup())
        {
            panel->closeAsPopup();
            closed = true;
        }
    }

    return closed;
}

void ScriptContentComponent::resized()
{
    // Comes before the checks, so the overlay covers the interface even while there is no content
    // to lay out.
    modalOverlay.setBounds (getLocalBounds());

    // If the processor has moved on to another content, the wrappers here belong to the old one,
    // and the coming build sets the bounds.
    if (processorRef.get() == nullptr || contentData.get() == nullptr || contentData.get() != processor.getScriptingContent())
        return;

    const MessageThreadScriptLock sl (getEngine());
    juce::Component::SafePointer<ScriptContentComponent> safeThis (this);

    if (! lockModelOrRetry (sl, &layoutKey, [safeThis] { if (auto* h = safeThis.getComponent()) h->resized(); }))
        return;

    for (auto* w : componentWrappers)
        if (w != nullptr && w->getComponent() != nullptr && w->getScriptComponent() != nullptr)
            if (const auto target = w->getScriptComponent()->getPosition(); w->getComponent()->getBounds() != target)
            {
                // Keeps the scroll position, as in updateComponentPosition().
                if (viewportShowing (*w->getComponent()) != nullptr)
                    w->getComponent()->setSize (target.getWidth(), target.getHeight());
                else
                    w->getComponent()->setBounds (target);
            }
}

} // namespace orva

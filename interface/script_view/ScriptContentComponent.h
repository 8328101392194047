#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "interface/floating_tiles/panels/SampleMapBrowser.h"
#include "engine/core/main_controller/GlobalScriptCompileBroadcaster.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "interface/script_view/ScriptCreatedComponentWrapper.h"
#include "interface/widgets/TableEditor.h"

namespace orva
{

class ProcessorWithScriptingContent;

namespace ScriptingApi { class ScriptPanel; }

/** The on-screen host of one script processor's interface: one wrapper per
    component of the processor's Content, the widgets nested as the
    components are, kept in step with the model, and every wrapper built
    again when the content is rebuilt or the script recompiled ("Rebuilding..."
    is shown meanwhile).

    A component whose parent has no widget when it is made (the parent comes
    later in the list, or its kind has no widget) goes into the host itself,
    and the script console says so. Kinds without a wrapper get no widget;
    the console names each such component once per rebuild.

    The wrappers show the value popups of their controls, so a table editor
    in the host draws none of its own.

    Message thread only; rebuild requests from other threads are coalesced
    and delivered there (the last content wins).

    @see ScriptCreatedComponentWrapper
*/
class ScriptContentComponent : public juce::Component,
                               public SafeChangeListener,
                               public GlobalScriptCompileListener,
                               public ScriptingApi::Content::RebuildListener,
                               public Processor::DeleteListener,
                               public TableEditor::PopupShowingParent,
                               public ScriptInterfaceHost,
                               private juce::KeyListener
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    explicit ScriptContentComponent (ProcessorWithScriptingContent& processor);
    ~ScriptContentComponent() override;

    /** Drops every wrapper and builds them for the content. Nothing for null. */
    void setNewContent (ScriptingApi::Content* newContent);

    /** Every component stops telling the host; all wrappers go. */
    void deleteAllScriptComponents();

    void updateContent();
    void updateComponent (int index);
    void updateComponentVisibility (ScriptCreatedComponentWrapper& w);
    void updateComponentPosition (ScriptCreatedComponentWrapper& w);
    void updateComponentParent (ScriptCreatedComponentWrapper& w);
    /** The widget's value from its component: a macro-controlled widget
        re-reads it, then updateRangeAndRuler(). */
    void updateValue (int index);

    /** A range slider takes its component's min and max (no notification); a
        table editor shows its ruler at the component's value / 127. */
    void updateRangeAndRuler (int index);

    /** Removes macro targets on a component index whose name is no longer that widget's. */
    void refreshMacroIndexes();

    /** The viewport whose viewed component the widget is, or null. */
    static juce::Viewport* viewportShowing (juce::Component& widget);

    /** The content component whose widget is exactly that component, or null. */
    ScriptComponent* getScriptComponentFor (juce::Component* c) const;

    /** Shows the wrapper's panel as modal popup, or closes the popup. */
    void setModalPopup (ScriptCreatedComponentWrapper& w, bool shouldShow);

    ScriptingApi::Content* getContent() const noexcept { return contentData.get(); }
    ProcessorWithScriptingContent& getScriptProcessor() const noexcept { return processor; }

    /** Null once the processor was deleted. */
    Processor* getProcessor() const noexcept { return processorRef.get(); }
    Processor* getInterfaceProcessor() const override { return processorRef.get(); }

    /** The wrapper whose widget that is hands the value to its component and
        the script (as a user's change of the widget). */
    bool sendValueFromWidget (juce::Component* widget, const juce::var& value) override;

    /** The engine whose script lock guards the model, or null once the processor is gone. */
    MainController* getEngine() const noexcept;

    /** Message thread. The scripting thread changes the model under the
        engine's script lock; the view reads it holding that lock too. True
        when the calling code may read it now: hold the lock object while you
        do. Otherwise retry runs once the lock is free (one waiting call per
        key) and false is returned. */
    bool lockModelOrRetry (const MessageThreadScriptLock& sl, const void* key, std::function<void()> retry);

    int getNumWrappers() const noexcept { return componentWrappers.size(); }
    ScriptCreatedComponentWrapper* getWrapper (int index) const noexcept { return componentWrappers[index]; }

    ValuePopup::Properties* getValuePopupProperties() const noexcept { return valuePopupProperties.get(); }

    bool isRebuilding() const noexcept { return rebuilding; }
    int getNumRebuilds() const noexcept { return numRebuilds; }
    juce::Component& getModalOverlay() noexcept { return modalOverlay; }

    /** A rebuild with that content, from any thread: at once on the message
        thread, else later there; requests before it runs give one rebuild
        with the last content. */
    void requestRebuild (ScriptingApi::Content* c);

    /** Writes a line to the script console, prefixed with the processor's id. */
    void writeToConsole (const juce::String& text) const;

    /** The start (true) and end (false) of a rebuild: all wrappers go at
        once at the start, and the veil is painted until the end. */
    void contentRebuildStateChanged (bool isRebuilding);

    void contentWasRebuilt() override;
    void scriptWasCompiled (Processor* compiledProcessor) override;
    void processorDeleted (Processor* deletedProcessor) override;
    void childListChanged (bool) override {}
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** Escape closes the open popup panels (the keys that the popups' own
        children don't use come here). */
    bool keyPressed (const juce::KeyPress& key) override;

    /** Listens to the keys of the window it sits in, so Escape closes an open
        popup wherever the focus is (or when nothing has it). */
    void parentHierarchyChanged() override;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return keyPressed (key); }
    void stopListeningToWindowKeys();

    juce::Component::SafePointer<juce::Component> keyWindow;

    /** Takes rebuild requests on any thread; runs the rebuild on the message
        thread with the last content asked for. */
    class ContentRebuildNotifier : public juce::AsyncUpdater
    {
    public:
        explicit ContentRebuildNotifier (ScriptContentComponent& h) : host (h) {}
        ~ContentRebuildNotifier() override { cancelPendingUpdate(); }

        /** At once on the message thread unless deferred is set; later otherwise. */
        void notify (ScriptingApi::Content* c, bool deferred = false);
        void handleAsyncUpdate() override;

    private:
        juce::CriticalSection lock;
        juce::WeakReference<ScriptingApi::Content> content;
        ScriptContentComponent& host;
    };

    /** The dark layer behind a panel shown as modal popup; a press closes it. */
    class ModalOverlay : public juce::Component
    {
    public:
        explicit ModalOverlay (ScriptContentComponent& h) : host (h) {}

        void showFor (ScriptCreatedComponentWrapper& w);
        void close();
        bool isShowingPanel() const noexcept { return panel != nullptr; }

        void mouseDown (const juce::MouseEvent&) override { close(); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0x99000000)); }

    private:
        juce::WeakReference<ScriptComponent> panel;
        juce::Component::SafePointer<juce::Component> panelWidget;
        [[maybe_unused]] ScriptContentComponent& host;
    };

    /** The one-shot repaint 100 ms after the rebuild state changed; it goes with the host. */
    struct VeilRepaint : public juce::Timer
    {
        explicit VeilRepaint (ScriptContentComponent& h) : host (h) {}
        void timerCallback() override { stopTimer(); host.repaint(); }
        ScriptContentComponent& host;
    };

    juce::Component* findParentWidget (ScriptComponent* parent) const;
    void moveWidgetTo (ScriptCreatedComponentWrapper& w, juce::Component* newParent);
    static ScriptCreatedComponentWrapper* createWrapperFor (ScriptContentComponent& host, ScriptComponent* c, int index);

    ProcessorWithScriptingContent& processor;
    juce::WeakReference<Processor> processorRef;

    // Keys of the calls that wait for the script lock.
    const char contentUpdateKey = 0, layoutKey = 0, firstBuildKey = 0;

    /** Builds the widgets of the processor's content once the script lock
        is free: a script may be changing its controls on another thread. */
    void buildWhenModelFree();
    juce::WeakReference<ScriptingApi::Content> contentData;
    juce::OwnedArray<ScriptCreatedComponentWrapper> componentWrappers;
    ValuePopup::Properties::Ptr valuePopupProperties;
    ModalOverlay modalOverlay { *this };
    ContentRebuildNotifier rebuildNotifier { *this };
    VeilRepaint veilRepaint { *this };
    juce::StringArray lastWithoutWidget;
    bool rebuilding = false;
    int numRebuilds = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptContentComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptContentComponent)
};

} // namespace orva

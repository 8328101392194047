#pragma once

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/threads/LockHelpers.h"

namespace orva {

/** The base of panels that show one module of the module tree: a module
    selector (and, for some types, an index selector), the connected module
    held weakly, and a content component made for it. The choice is written
    as "ProcessorId" and "Index". Deleting the module disconnects the panel;
    renaming it keeps the connection. Message thread.

    @see GlobalConnectorPanel, TableEditorPanel, SliderPackPanel, PlotterPanel
*/
class PanelWithProcessorConnection : public FloatingTileContent,
                                     public juce::Component,
                                     public juce::ComboBox::Listener,
                                     public Processor::DeleteListener,
                                     public ProcessorChangeHandler::Listener
{
public:
    enum SpecialPanelIds
    {
        ProcessorId = FloatingTileContent::numPropertyIds,
        Index,
        numSpecialPanelIds
    };

    /** One connection change (module and index), performed at once. Holds the
        panel safely: a record whose panel is gone does nothing and fails. */
    class ProcessorConnection : public juce::UndoableAction
    {
    public:
        ProcessorConnection (PanelWithProcessorConnection* panel, Processor* newProcessor, int newIndex,
                             const juce::var& additionalInfo);

        bool perform() override;
        bool undo() override;

    private:
        juce::Component::SafePointer<PanelWithProcessorConnection> panel;
        juce::WeakReference<Processor> oldProcessor, newProcessor;
        int oldIndex = -1, newIndex = -1;
        juce::var additionalInfo;
    };

    explicit PanelWithProcessorConnection (FloatingTile* parent);
    ~PanelWithProcessorConnection() override;

    /** The module type id this panel follows; "unsupported" matches none. */
    virtual juce::Identifier getProcessorTypeId() const { return "unsupported"; }

    /** Kept with a connection change; undefined here. */
    virtual juce::var getAdditionalUndoInformation() const { return juce::var::undefined(); }

    /** Applies what getAdditionalUndoInformation() gave; nothing here. */
    virtual void performAdditionalUndoInformationRestore (const juce::var&) {}

    /** The content for the shown module and the index, or nullptr (a module
        of another class, an index the module doesn't have). */
    virtual juce::Component* createContentComponent (int index) = 0;

    /** Called after every rebuild of the content. */
    virtual void contentChanged() {}

    /** Appends the ids of every module the panel can connect to, in tree order. */
    virtual void fillModuleList (juce::StringArray& ids) = 0;

    /** Appends the names of the connected module's indexes. */
    virtual void fillIndexList (juce::StringArray&) {}

    virtual bool hasSubIndex() const { return false; }

    /** Stops listening to the old shown module and makes p the shown and the connected one. */
    void setCurrentProcessor (Processor* p);

    /** Connects to p (nullptr for none) with the index and rebuilds the content. */
    void setContentWithUndo (Processor* p, int index);

    /** Rebuilds the selectors' state, the content and the title. */
    void refreshContent();

    /** Refill the selectors from fillModuleList() / fillIndexList(), keeping the selected text. */
    void refreshConnectionList();
    void refreshIndexList();

    /** Connects every other module-bound panel of the tree whose
        getProcessorTypeId() is the type to this panel's shown module, index 0. */
    void connectOtherPanelsOfType (const juce::Identifier& typeId);

    Processor* getConnectedProcessor() const { return connectedProcessor.get(); }
    Processor* getCurrentProcessor() const { return currentProcessor.get(); }
    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::ComboBox& getConnectionSelector() noexcept { return connectionSelector; }
    juce::ComboBox& getIndexSelector() noexcept { return indexSelector; }

    /** The ids of every T below the main synth chain, in tree order, under the iterator lock. */
    template <class T> static void fillModuleListWithType (MainController* mc, juce::StringArray& ids)
    {
        if (mc == nullptr)
            return;

        LockHelpers::SafeLock sl (mc, LockHelpers::IteratorLock);
        Processor::Iterator<T> it (mc->getMainSynthChain());

        while (auto* p = it.getNextProcessor())
            ids.add (dynamic_cast<Processor*> (p)->getId());
    }

    /** The shown module as T, or nullptr. */
    template <class T> T* getProcessorAs() const { return dynamic_cast<T*> (getCurrentProcessor()); }

    /** Calls f on every module-bound panel of the tile tree below root. */
    static void forEachConnectedPanel (FloatingTile* root, const std::function<void (PanelWithProcessorConnection&)>& f);

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void processorDeleted (Processor* deleted) override;
    void childListChanged (bool) override {}
    void onModuleChanged (Processor* changed, int eventType) override;

    void resized() override;

private:
    void performConnection (Processor* p, int index);

    // Destroyed after the selectors that use it.
    GlobalOrvaLookAndFeel selectorLookAndFeel;

protected:
    juce::ComboBox connectionSelector, indexSelector;

private:
    int currentIndex = -1;
    juce::WeakReference<Processor> currentProcessor, connectedProcessor;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelWithProcessorConnection)
};

//==============================================================================
/** A thin bar ("GlobalConnector" + T's type id) whose module selector picks
    one module of type T and connects every panel of the same layout that
    follows T's type to it. After each preset load it connects to the first
    T of the new tree. Message thread.
*/
template <class T>
class GlobalConnectorPanel : public PanelWithProcessorConnection,
                             public MainController::LockFreeDispatcher::PresetLoadListener
{
public:
    explicit GlobalConnectorPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent)
    {
        connectionSelector.setVisible (true);

        if (auto* mc = getMainController())
            mc->getLockFreeDispatcher().addPresetLoadListener (this);

        refreshConnectionList();
    }

    ~GlobalConnectorPanel() override
    {
        if (auto* mc = getMainController())
            mc->getLockFreeDispatcher().removePresetLoadListener (this);
    }

    static juce::Identifier getPanelId()
    {
        static const juce::Identifier id ("GlobalConnector" + T::getClassType().toString());
        return id;
    }

    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }
    bool canBeFolded() const override { return false; }
    int getFixedHeight() const override { return 18; }

    // Matches no other panel, so connectors never connect each other.
    juce::Identifier getProcessorTypeId() const override { return "Skip"; }
    juce::Component* createContentComponent (int) override { return new juce::Component(); }
    void fillModuleList (juce::StringArray& ids) override { fillModuleListWithType<T> (getMainController(), ids); }

    void contentChanged() override { connectOtherPanelsOfType (T::getClassType()); }

    void newPresetLoaded() override
    {
        refreshConnectionList();

        auto* mc = getMainController();

        if (mc == nullptr)
            return;

        Processor* first = nullptr;

        {
            LockHelpers::SafeLock sl (mc, LockHelpers::IteratorLock);
            Processor::Iterator<T> it (mc->getMainSynthChain());
            first = it.getNextProcessor();
        }

        if (first != nullptr)
            setContentWithUndo (first, 0);
    }

    void resized() override
    {
        PanelWithProcessorConnection::resized();
        connectionSelector.setVisible (true);
        connectionSelector.setBounds (getLocalBounds());
    }
};

} // namespace orva

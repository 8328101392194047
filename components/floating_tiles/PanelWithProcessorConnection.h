#pragma once

#include "components/floating_tiles/FloatingTile.h"
#include "ov_core/main_controller/MainController.h"
#include "ov_core/processors/ProcessorIterator.h"
#include "ov_core/synths/ModulatorSynthChain.h"

namespace orva {

/** The base of panels that show one module of the module tree: a module
    selector (and, for some types, an index selector), the connected module
    held weakly, and a content component made for it. Deleting the module
    disconnects the panel. Message thread.

    @see GlobalConnectorPanel
*/
class PanelWithProcessorConnection : public FloatingTileContent,
                                     public juce::Component,
                                     public juce::ComboBox::Listener,
                                     public Processor::DeleteListener,
                                     public ProcessorChangeHandler::Listener
{
public:
    explicit PanelWithProcessorConnection (FloatingTile* parent);
    ~PanelWithProcessorConnection() override;

    /** The module type id this panel follows; "unsupported" matches none. */
    virtual juce::Identifier getFollowedProcessorType() const { return "unsupported"; }

    /** Kept with a connection change; undefined here. */
    virtual juce::var getAdditionalUndoInformation() const { return juce::var::undefined(); }

    /** Applies what getAdditionalUndoInformation() gave; nothing here. */
    virtual void performAdditionalUndoInformationRestore (const juce::var&) {}

    /** The content for the connected module and the index, or nullptr. */
    virtual juce::Component* makeContentForProcessor (int index) = 0;

    /** Called after every rebuild of the content. */
    virtual void afterContentRebuilt() {}

    /** The ids of every module the panel can connect to, in tree order. */
    virtual void listSelectableModules (juce::StringArray& ids) = 0;

    /** The names of the connected module's indexes. */
    virtual void listIndexNames (juce::StringArray&) {}

    virtual bool hasIndexSelector() const { return false; }

    /** Stops listening to the old module and keeps p as the current and the connected one. */
    void setConnectedProcessor (Processor* p);

    /** Connects to p (nullptr for none) with the index and rebuilds the content. */
    void connectTo (Processor* p, int index);

    /** Rebuilds the selectors' state, the content and the title. */
    void refreshContent();

    /** Refills the module selector from listSelectableModules(), keeping its text. */
    void refreshConnectionList();

    Processor* getConnectedProcessor() const { return connectedProcessor.get(); }
    Processor* getCurrentProcessor() const { return currentProcessor.get(); }
    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::ComboBox& getModuleSelector() noexcept { return connectionSelector; }

    /** The ids of every T below the main synth chain, in tree order. */
    template <class T> static void listModulesOfType (MainController* mc, juce::StringArray& ids)
    {
        if (mc == nullptr)
            return;

        Processor::Iterator<T> it (mc->getMainSynthChain());

        while (auto* p = it.getNextProcessor())
            ids.add (p->getId());
    }

    /** Calls f on every module-bound panel of the tile tree below root. */
    static void forEachConnectedPanel (FloatingTile* root, const std::function<void (PanelWithProcessorConnection&)>& f);

    void comboBoxChanged (juce::ComboBox* box) override;
    void processorDeleted (Processor* deleted) override;
    void childListChanged (bool) override {}
    void onModuleChanged (Processor* changed, int eventType) override;

    void resized() override;

protected:
    juce::ComboBox connectionSelector, indexSelector;

private:
    void refreshIndexList();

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

    juce::Identifier getFollowedProcessorType() const override { return "Skip"; }
    juce::Component* makeContentForProcessor (int) override { return new juce::Component(); }
    void listSelectableModules (juce::StringArray& ids) override { listModulesOfType<T> (getMainController(), ids); }

    void afterContentRebuilt() override
    {
        auto* tile = getParentShell();
        auto* module = getCurrentProcessor();

        forEachConnectedPanel (getRoot (tile), [this, module] (PanelWithProcessorConnection& p)
        {
            if (&p != this && p.getFollowedProcessorType() == T::getClassType())
                p.connectTo (module, 0);
        });
    }

    void newPresetLoaded() override
    {
        refreshConnectionList();

        if (auto* mc = getMainController())
        {
            Processor::Iterator<T> it (mc->getMainSynthChain());

            if (auto* first = it.getNextProcessor())
                connectTo (first, 0);
        }
    }

    void resized() override
    {
        PanelWithProcessorConnection::resized();
        connectionSelector.setVisible (true);
        connectionSelector.setBounds (getLocalBounds());
    }

private:
    static FloatingTile* getRoot (FloatingTile* tile) { return tile != nullptr ? tile->getRootFloatingTile() : nullptr; }
};

} // namespace orva

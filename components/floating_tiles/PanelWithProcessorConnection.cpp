/*
 * Keeps a panel's selectors, title and content in step with one module. A choice in a selector
 * arrives in comboBoxChanged(), which goes on to connectTo() or refreshContent(); connectTo()
 * stores the index and the module first, because refreshContent() rebuilds everything from them.
 * Both selectors share one numbering: item 1 disconnects, and entry i of the list has the id i +
 * 2. Other module changes at most refill the module list, while deletion of the module ends in
 * connectTo (nullptr, -1).
 */
#include "components/floating_tiles/PanelWithProcessorConnection.h"

#include "components/floating_tiles/LayoutPanels.h"

namespace orva {

PanelWithProcessorConnection::PanelWithProcessorConnection (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    for (auto* box : { &connectionSelector, &indexSelector })
    {
        box->setTextWhenNothingSelected ("Disconnected");
        box->addListener (this);
        addChildComponent (box);
    }

    if (auto* mc = getMainController())
        mc->getProcessorChangeHandler().addProcessorChangeListener (this);
}

PanelWithProcessorConnection::~PanelWithProcessorConnection()
{
    if (auto* mc = getMainController())
        mc->getProcessorChangeHandler().removeProcessorChangeListener (this);

    if (auto* p = currentProcessor.get())
        p->removeDeleteListener (this);

    connectionSelector.removeListener (this);
    indexSelector.removeListener (this);
    content = nullptr;
}

// The delete listener is taken off while currentProcessor still names the old module. The new
// module gets its listener in refreshContent(), so a call to this method has to be followed by
// that one.
void PanelWithProcessorConnection::setConnectedProcessor (Processor* p)
{
    if (auto* old = currentProcessor.get())
        old->removeDeleteListener (this);

    currentProcessor = p;
    connectedProcessor = p;
}

void PanelWithProcessorConnection::connectTo (Processor* p, int index)
{
    refreshIndexList();
    currentIndex = index;
    setConnectedProcessor (p);
    refreshContent();
}

void PanelWithProcessorConnection::refreshContent()
{
    auto* connected = connectedProcessor.get();

    // A module's name is set silently, as a notification would re-enter comboBoxChanged(). With no
    // module, item 1 does notify, but later: comboBoxChanged() then disconnects and refreshes
    // again, and since the selection no longer changes, no further message follows.
    if (connected != nullptr)
        connectionSelector.setText (connected->getId(), juce::dontSendNotification);
    else
        connectionSelector.setSelectedId (1, juce::sendNotificationAsync);

    // Index -1 selects item 1, "Disconnect"; index 0 selects item 2, the first name.
    indexSelector.setSelectedId (currentIndex + 2, juce::dontSendNotification);

    auto* shown = currentProcessor.get();

    if (shown == nullptr || (hasIndexSelector() && currentIndex == -1))
    {
        content = nullptr;
    }
    else
    {
        shown->addDeleteListener (this);
        // The new content is made before the old one is deleted, so both exist for a moment.
        content.reset (makeContentForProcessor (currentIndex));

        if (content != nullptr)
            addAndMakeVisible (*content);
    }

    const auto custom = getCustomTitle();
    auto title = custom.isNotEmpty() ? custom : FloatingTileContent::getTitle();

    if (connected != nullptr)
        title << ": " << connected->getId();

    setDynamicTitle (title);

    resized();
    repaint();
    afterContentRebuilt();
}

void PanelWithProcessorConnection::refreshConnectionList()
{
    const auto text = connectionSelector.getText();
    connectionSelector.clear (juce::dontSendNotification);

    juce::StringArray ids;
    listSelectableModules (ids);

    connectionSelector.addItem ("Disconnect", 1);

    for (int i = 0; i < ids.size(); ++i)
        connectionSelector.addItem (ids[i], i + 2);

    // The entry is found again by its text, since its position may have moved. If several modules
    // share an id, the first is selected.
    if (const auto p = ids.indexOf (text); p >= 0)
        connectionSelector.setSelectedId (p + 2, juce::dontSendNotification);
}

void PanelWithProcessorConnection::refreshIndexList()
{
    const auto text = indexSelector.getText();
    indexSelector.clear (juce::dontSendNotification);

    juce::StringArray names;
    listIndexNames (names);

    indexSelector.addItem ("Disconnect", 1);

    for (int i = 0; i < names.size(); ++i)
        indexSelector.addItem (names[i], i + 2);

    if (const auto p = names.indexOf (text); p >= 0)
        indexSelector.setSelectedId (p + 2, juce::dontSendNotification);
}

void PanelWithProcessorConnection::forEachConnectedPanel (FloatingTile* root,
                                                          const std::function<void (PanelWithProcessorConnection&)>& f)
{
    // The panels are gathered before f is called, so f can rebuild them without disturbing the
    // walk through the tiles.
    juce::Array<juce::Component::SafePointer<juce::Component>> panels;

    forEachTileInTree (root, [&panels] (FloatingTile& t)
    {
        if (auto* p = dynamic_cast<PanelWithProcessorConnection*> (t.getCurrentFloatingPanel()))
            panels.add (p);
    });

    // A panel that goes away while others are connected is skipped.
    for (auto& c : panels)
        if (auto* p = dynamic_cast<PanelWithProcessorConnection*> (c.getComponent()))
            f (*p);
}

void PanelWithProcessorConnection::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &connectionSelector)
    {
        indexSelector.clear (juce::dontSendNotification);
        currentIndex = -1;

        if (connectionSelector.getSelectedId() == 1)
        {
            setConnectedProcessor (nullptr);
            refreshContent();
            return;
        }

        auto* mc = getMainController();
        auto* p = mc != nullptr ? findFirstProcessorWithId (mc->getMainSynthChain(), connectionSelector.getText()) : nullptr;

        if (p == nullptr)
            return;

        // Set ahead of connectTo() so that listIndexNames() already sees the new module.
        // currentProcessor still holds the old one, which setConnectedProcessor() needs to remove
        // its listener.
        connectedProcessor = p;

        if (hasIndexSelector())
        {
            refreshIndexList();
            connectTo (p, 0);
        }
        else
        {
            connectTo (p, -1);
        }
    }
    else if (box == &indexSelector)
    {
        // Id 0 means that nothing is selected and is ignored. Item 1 drops the index but keeps the
        // module; item 4 connects with index 2.
        const auto id = indexSelector.getSelectedId();

        if (id == 1)
        {
            currentIndex = -1;
            refreshContent();
        }
        else if (id > 1)
        {
            connectTo (connectedProcessor.get(), id - 2);
        }
    }
}

void PanelWithProcessorConnection::processorDeleted (Processor*)
{
    connectTo (nullptr, -1);
}

void PanelWithProcessorConnection::onModuleChanged (Processor* changed, int eventType)
{
    if (eventType == ProcessorChangeHandler::TreeCleared || eventType == ProcessorChangeHandler::ProcessorBypassed)
        return;

    if (eventType == 2)
    {
        if (changed == connectedProcessor.get() || connectedProcessor.get() == nullptr)
        {
            // The refill finds the selection by its text, which fails once a module's id has
            // changed; the saved item id restores it by position.
            const auto selected = connectionSelector.getSelectedId();
            refreshConnectionList();
            connectionSelector.setSelectedId (selected, juce::dontSendNotification);
        }

        return;
    }

    refreshConnectionList();
}

// Hides both selectors at each layout, so a subclass that shows one has to do so after calling
// this version.
void PanelWithProcessorConnection::resized()
{
    connectionSelector.setVisible (false);
    indexSelector.setVisible (false);

    if (content != nullptr)
    {
        content->setVisible (true);
        content->setBounds (getLocalBounds());
    }
}

} // namespace orva

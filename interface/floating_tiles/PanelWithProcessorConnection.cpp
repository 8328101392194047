/*
 * Ties a panel to one module and keeps selectors, content and title in step with it. A module
 * picked in a selector, a stored layout or a deleted module leads to setContentWithUndo(), then
 * through a ProcessorConnection to performConnection() and refreshContent(), which rebuilds what
 * the panel shows; picking "Disconnect" goes to refreshContent() more directly. connectedProcessor
 * is the selected module and currentProcessor the one the content is made for;
 * setCurrentProcessor() sets both. In both selectors item 1 is "Disconnect" and list entry n has
 * item id n + 2.
 */
#include "interface/floating_tiles/PanelWithProcessorConnection.h"

#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"

#include <cmath>

namespace orva {

namespace {

// The change kind of a module whose id changed.
constexpr int moduleRenamed = 2;

// "Index" as JSON gives it: anything that is no finite number is -1; the rest
// is limited so that the selector's item ids (index + 2) can't overflow.
int readIndex (const juce::var& v)
{
    if (v.isInt())
        return juce::jlimit (-(1 << 24), 1 << 24, (int) v);

    const auto d = (double) v;

    if (! std::isfinite (d))
        return -1;

    // Limited while still a double, since converting a double outside the int range is undefined.
    // 3.7 becomes 3, and 1e12 becomes 16777216, whose item id 16777218 still fits.
    return (int) juce::jlimit (-(double) (1 << 24), (double) (1 << 24), d);
}

Processor* findModule (MainController* mc, const juce::String& id)
{
    if (mc == nullptr || id.isEmpty())
        return nullptr;

    // Held for the search alone: the caller gets a plain pointer and uses it after the lock is
    // released.
    LockHelpers::SafeLock sl (mc, LockHelpers::IteratorLock);
    return findFirstProcessorWithId (mc->getMainSynthChain(), id);
}

} // namespace

//==============================================================================
PanelWithProcessorConnection::ProcessorConnection::ProcessorConnection (PanelWithProcessorConnection* p,
                                                                        Processor* newP, int newI,
                                                                        const juce::var& info)
    : panel (p), newProcessor (newP), newIndex (newI), additionalInfo (info)
{
    if (p != nullptr)
    {
        // Read from the panel as it is now, so the record has to be made before the connection
        // changes.
        oldProcessor = p->getCurrentProcessor();
        oldIndex = p->getCurrentIndex();
    }
}

bool PanelWithProcessorConnection::ProcessorConnection::perform()
{
    if (panel == nullptr)
        return false;

    // The weak reference gives nullptr if the module was deleted since, and the panel is then
    // disconnected.
    panel->performConnection (newProcessor.get(), newIndex);
    return true;
}

bool PanelWithProcessorConnection::ProcessorConnection::undo()
{
    if (panel == nullptr)
        return false;

    panel->performConnection (oldProcessor.get(), oldIndex);
    // Comes after the connection, so an override finds the old module's content already rebuilt.
    panel->performAdditionalUndoInformationRestore (additionalInfo);
    return true;
}

//==============================================================================
PanelWithProcessorConnection::PanelWithProcessorConnection (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    auto* mc = getMainController();

    for (auto* box : { &connectionSelector, &indexSelector })
    {
        box->setTextWhenNothingSelected ("Disconnected");

        if (mc != nullptr)
            applyGlobalLookAndFeel (*mc, *box);

        box->setColour (0xFF123533, juce::Colour (0x00000000));
        box->setColour (0xFF123534, juce::Colour (0x00000000));
        box->setColour (0xFF123535, juce::Colour (0x00000000));
        box->setLookAndFeel (&selectorLookAndFeel);
        box->addListener (this);
        // Added without being shown. A subclass that wants a selector on screen shows it itself,
        // as GlobalConnectorPanel does.
        addChildComponent (box);
    }

    if (mc != nullptr)
        mc->getProcessorChangeHandler().addProcessorChangeListener (this);
}

PanelWithProcessorConnection::~PanelWithProcessorConnection()
{
    if (auto* mc = getMainController())
        mc->getProcessorChangeHandler().removeProcessorChangeListener (this);

    if (auto* p = currentProcessor.get())
        p->removeDeleteListener (this);

    content = nullptr;

    for (auto* box : { &connectionSelector, &indexSelector })
    {
        box->removeListener (this);
        box->setLookAndFeel (nullptr);
    }

    currentProcessor = nullptr;
    connectedProcessor = nullptr;
}

//==============================================================================
juce::Identifier PanelWithProcessorConnection::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case ProcessorId: return "ProcessorId";
        case Index: return "Index";
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::var PanelWithProcessorConnection::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ProcessorId: return juce::String();
        case Index: return -1;
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var PanelWithProcessorConnection::toDynamicObject() const
{
    auto obj = FloatingTileContent::toDynamicObject();

    auto* connected = connectedProcessor.get();
    storePropertyInObject (obj, ProcessorId, connected != nullptr ? connected->getId() : juce::String());
    storePropertyInObject (obj, Index, currentIndex);
    return obj;
}

void PanelWithProcessorConnection::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    const auto id = getPropertyWithDefault (object, ProcessorId).toString();
    const auto index = readIndex (getPropertyWithDefault (object, Index));

    // An id that names no module leaves the panel as it was, and the stored index is dropped with
    // it.
    if (auto* p = findModule (getMainController(), id))
        setContentWithUndo (p, index);
}

//==============================================================================
void PanelWithProcessorConnection::setCurrentProcessor (Processor* p)
{
    // Half of a pair: this takes the panel off the old module, and refreshContent() puts it on the
    // new one once there is content to show.
    if (auto* old = currentProcessor.get())
        old->removeDeleteListener (this);

    currentProcessor = p;
    connectedProcessor = p;
}

void PanelWithProcessorConnection::setContentWithUndo (Processor* p, int index)
{
    // Performed at once and not kept: panels keep no undo history.
    ProcessorConnection connection (this, p, index, getAdditionalUndoInformation());
    connection.perform();

    // After the connection, so that the list names the new module's indexes.
    refreshIndexList();

    // refreshIndexList() selects by name and would take the first of two equal names; the number
    // settles it. Index 2 selects item 4.
    if (index != -1)
        indexSelector.setSelectedId (index + 2, juce::dontSendNotification);
}

void PanelWithProcessorConnection::performConnection (Processor* p, int index)
{
    currentIndex = index;
    setCurrentProcessor (p);
    refreshContent();
}

void PanelWithProcessorConnection::refreshContent()
{
    auto* connected = connectedProcessor.get();

    // setText() selects the item with this text and, if the list has none yet, still displays the
    // id.
    if (connected != nullptr)
        connectionSelector.setText (connected->getId(), juce::dontSendNotification);
    else
        connectionSelector.setSelectedId (1, juce::sendNotificationAsync);

    indexSelector.setSelectedId (currentIndex + 2, juce::dontSendNotification);

    auto* shown = currentProcessor.get();

    // The old content goes first: it may be attached to the module.
    content = nullptr;

    // Types with an index show nothing until one is chosen; types without one get their content at
    // index -1.
    if (shown != nullptr && ! (hasSubIndex() && currentIndex == -1))
    {
        shown->addDeleteListener (this);
        content.reset (createContentComponent (currentIndex));

        if (content != nullptr)
            addAndMakeVisible (*content);
    }

    const auto custom = getCustomTitle();
    auto title = custom.isNotEmpty() ? custom : FloatingTileContent::getTitle();

    if (shown != nullptr && connected != nullptr)
        title << ": " << connected->getId();

    setDynamicTitle (title);

    resized();
    repaint();
    // Comes last, because an override may rely on the finished state: GlobalConnectorPanel passes
    // its module on to other panels from here.
    contentChanged();
}

void PanelWithProcessorConnection::refreshConnectionList()
{
    // Saved because clear() empties the box. As no notification is sent, a module that has left
    // the list loses its selection here but the connection itself isn't touched.
    const auto text = connectionSelector.getText();
    connectionSelector.clear (juce::dontSendNotification);

    juce::StringArray ids;
    fillModuleList (ids);

    connectionSelector.addItem ("Disconnect", 1);

    // Item id 0 means no selection to a combo box and 1 is taken, so ids[0] gets 2 and ids[1] gets
    // 3.
    for (int i = 0; i < ids.size(); ++i)
        connectionSelector.addItem (ids[i], i + 2);

    if (const auto p = ids.indexOf (text); p >= 0)
        connectionSelector.setSelectedId (p + 2, juce::dontSendNotification);
}

void PanelWithProcessorConnection::refreshIndexList()
{
    const auto text = indexSelector.getText();
    indexSelector.clear (juce::dontSendNotification);

    juce::StringArray names;
    fillIndexList (names);

    indexSelector.addItem ("Disconnect", 1);

    for (int i = 0; i < names.size(); ++i)
        indexSelector.addItem (names[i], i + 2);

    // Matching by name keeps the choice when entries have moved: a name that went from place 0 to
    // place 3 is selected as item 5.
    if (const auto p = names.indexOf (text); p >= 0)
        indexSelector.setSelectedId (p + 2, juce::dontSendNotification);
}

void PanelWithProcessorConnection::forEachConnectedPanel (FloatingTile* root,
                                                          const std::function<void (PanelWithProcessorConnection&)>& f)
{
    // Collected before f runs, because f may rebuild panels and change the tree while it is being
    // walked.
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

void PanelWithProcessorConnection::connectOtherPanelsOfType (const juce::Identifier& typeId)
{
    auto* tile = getParentShell();
    auto* root = tile != nullptr ? tile->getRootFloatingTile() : nullptr;
    // Held weakly, because connecting a panel runs that panel's own callbacks. A null module
    // disconnects the others.
    juce::WeakReference<Processor> module (currentProcessor.get());

    forEachConnectedPanel (root, [this, &typeId, &module] (PanelWithProcessorConnection& p)
    {
        if (&p != this && p.getProcessorTypeId() == typeId)
            p.setContentWithUndo (module.get(), 0);
    });
}

//==============================================================================
void PanelWithProcessorConnection::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &connectionSelector)
    {
        const auto selected = connectionSelector.getSelectedId();

        // A late asynchronous "Disconnect" that a connection made since
        // overtook: the module shown is already the one selected.
        if (selected != 1 && connectedProcessor.get() != nullptr
            && connectedProcessor->getId() == connectionSelector.getText())
            return;

        indexSelector.clear (juce::dontSendNotification);
        currentIndex = -1;

        // Also reached from refreshContent(), which selects item 1 with an asynchronous message.
        // The refresh below selects it again, but a combo box sends nothing when its selection
        // stays the same, so this doesn't repeat.
        if (selected == 1)
        {
            setCurrentProcessor (nullptr);
            refreshContent();
            return;
        }

        auto* p = findModule (getMainController(), connectionSelector.getText());

        if (p == nullptr)
            return;

        // Set before the index list is filled, since fillIndexList() names the connected module's
        // indexes. currentProcessor still holds the old module for the connection record.
        connectedProcessor = p;

        if (hasSubIndex())
        {
            refreshIndexList();
            setContentWithUndo (p, 0);
        }
        else
        {
            setContentWithUndo (p, -1);
        }
    }
    else if (box == &indexSelector)
    {
        // Item 3 is index 1. An id of 0, nothing selected, matches neither branch.
        const auto id = indexSelector.getSelectedId();

        if (id == 1)
        {
            currentIndex = -1;
            refreshContent();
        }
        else if (id > 1)
        {
            setContentWithUndo (connectedProcessor.get(), id - 2);
        }
    }
}

void PanelWithProcessorConnection::processorDeleted (Processor*)
{
    // The module is still whole here, but nothing may look at it any more.
    connectedProcessor = nullptr;
    // currentProcessor is not cleared beforehand, because setCurrentProcessor() needs it to take
    // the panel off the module's delete listeners.
    setContentWithUndo (nullptr, -1);
}

void PanelWithProcessorConnection::onModuleChanged (Processor* changed, int eventType)
{
    if (eventType == ProcessorChangeHandler::TreeCleared || eventType == ProcessorChangeHandler::ProcessorBypassed)
        return;

    if (eventType == moduleRenamed)
    {
        if (changed == connectedProcessor.get() || connectedProcessor.get() == nullptr)
        {
            // The refresh reselects by text, and the old name is gone from the list. A rename
            // doesn't move a module, so the number still fits: item 4 stays item 4 under its new
            // name.
            const auto selected = connectionSelector.getSelectedId();
            refreshConnectionList();
            connectionSelector.setSelectedId (selected, juce::dontSendNotification);
        }

        return;
    }

    // Other changes may shift positions, so here the selection follows the text and not the
    // number.
    refreshConnectionList();
}

// Hides both selectors, so an override that shows one has to call this first and show it
// afterwards.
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

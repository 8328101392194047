#include "interface/floating_tiles/panels/ExpansionEditBar.h"

#include "interface/look/AsyncFileChooser.h"
#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTilePopup.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolResourceFile.h"

namespace orva {

namespace {

juce::Path createFolderShape()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 20.0f);
    p.lineTo (0.0f, 85.0f);
    p.lineTo (100.0f, 85.0f);
    p.lineTo (100.0f, 28.0f);
    p.lineTo (45.0f, 28.0f);
    p.lineTo (37.0f, 15.0f);
    p.lineTo (0.0f, 15.0f);
    p.closeSubPath();
    return p;
}

juce::Path createPlusShape()
{
    juce::Path p;
    p.addRectangle (40.0f, 0.0f, 20.0f, 100.0f);
    p.addRectangle (0.0f, 40.0f, 100.0f, 20.0f);
    return p;
}

juce::Path createCircularArrow (bool clockwise)
{
    juce::Path arc;
    const float from = clockwise ? 0.5f : -0.5f;
    const float to = clockwise ? juce::MathConstants<float>::twoPi - 0.4f : -juce::MathConstants<float>::twoPi + 0.4f;
    arc.addCentredArc (50.0f, 50.0f, 38.0f, 38.0f, 0.0f, from, to, true);

    juce::Path p;
    juce::PathStrokeType (12.0f).createStrokedPath (p, arc);

    if (clockwise)
        p.addTriangle (50.0f, 0.0f, 50.0f, 28.0f, 72.0f, 14.0f);
    else
        p.addTriangle (50.0f, 0.0f, 50.0f, 28.0f, 28.0f, 14.0f);

    return p;
}

juce::Path createOpenShape()
{
    auto p = createFolderShape();
    p.addTriangle (50.0f, 38.0f, 30.0f, 62.0f, 70.0f, 62.0f);
    return p;
}

juce::Path createHookArrow (bool forwards)
{
    juce::Path line;
    line.startNewSubPath (forwards ? 20.0f : 80.0f, 80.0f);
    line.quadraticTo (forwards ? 20.0f : 80.0f, 40.0f, 50.0f, 40.0f);
    line.lineTo (forwards ? 70.0f : 30.0f, 40.0f);

    juce::Path p;
    juce::PathStrokeType (12.0f).createStrokedPath (p, line);

    if (forwards)
        p.addTriangle (70.0f, 20.0f, 70.0f, 60.0f, 100.0f, 40.0f);
    else
        p.addTriangle (30.0f, 20.0f, 30.0f, 60.0f, 0.0f, 40.0f);

    return p;
}

// The popup of the root tile that shows c, or null.
FloatingTilePopup* findPopupShowing (juce::Component& c)
{
    return c.findParentComponentOfClass<FloatingTilePopup>();
}

juce::String describeMegabytes (juce::int64 bytes)
{
    return juce::String ((double) bytes / 1048576.0, 1) + " MB";
}

} // namespace

//==============================================================================
juce::Path ExpansionPathFactory::createPath (const juce::String& name)
{
    const auto id = normaliseName (name);

    struct Shape
    {
        const char* name;
        juce::Path (*create)();
    };

    static const Shape shapes[] = {
        { "filebased", [] { return createFolderShape(); } },
        { "new", [] { return createPlusShape(); } },
        { "open", [] { return createOpenShape(); } },
        { "rebuild", [] { return createCircularArrow (true); } },
        { "undo", [] { return createHookArrow (false); } },
        { "redo", [] { return createHookArrow (true); } },
    };

    juce::Path p;

    for (const auto& s : shapes)
    {
        addToIdList (s.name);

        if (id == s.name)
            p = s.create();
    }

    return p;
}

//==============================================================================
ExpansionPopupBase::ExpansionPopupBase (MainController* mainController) : mc (mainController)
{
    setName ("Edit expansion");

    if (mc != nullptr)
        if (auto* handler = mc->getExpansionHandler())
            handler->addListener (this);
}

ExpansionPopupBase::~ExpansionPopupBase()
{
    if (mc != nullptr)
        if (auto* handler = mc->getExpansionHandler())
            handler->removeListener (this);
}

void ExpansionPopupBase::setMarkdownText (const juce::String& text, int width, int extraHeight)
{
    markdownText = text;
    renderer.setTargetComponent (this);
    renderer.setNewText (text);

    const auto h = renderer.getHeightForWidth ((float) (width - 20));
    setSize (width, juce::roundToInt (h) + extraHeight + 20);
}

void ExpansionPopupBase::currentExpansionChanged (Expansion*)
{
    juce::WeakReference<ExpansionPopupBase> safeThis (this);

    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* p = safeThis.get())
            if (auto* popup = findPopupShowing (*p))
                popup->stopFollowingAttachedComponent();
    });
}

juce::Rectangle<int> ExpansionPopupBase::getTextArea() const
{
    const int t = juce::jmin (getHeight(), topAreaHeight);
    return { 10, t + 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - t - 20) };
}

void ExpansionPopupBase::paint (juce::Graphics& g)
{
    auto area = getTextArea().toFloat();
    renderer.draw (g, area);
}

void ExpansionPopupBase::resized()
{
    renderer.setComponentArea (getTextArea());
    renderer.updateCreatedComponents();
}

//==============================================================================
ExpansionEditPopup::ExpansionEditPopup (MainController* mainController) : ExpansionPopupBase (mainController)
{
    panel.setLookAndFeel (&panelLookAndFeel);
}

ExpansionEditPopup::~ExpansionEditPopup()
{
    panel.clear();
    panel.setLookAndFeel (nullptr);
}

juce::String ExpansionEditPopup::createContentText (Expansion& e)
{
    juce::String s;
    s << "### Expansion Content\n";
    s << "| Type | Items | Size |\n";
    s << "| ===== | == | == |\n";

    using SD = FileHandlerBase::SubDirectories;

    for (auto type : { SD::AdditionalSourceCode, SD::AudioFiles, SD::SampleMaps, SD::Images, SD::MidiFiles })
    {
        juce::int64 items = 0, bytes = 0;

        if (type == SD::SampleMaps || type == SD::MidiFiles)
        {
            auto* pools = e.getPoolCollection();
            auto* pool = pools != nullptr ? pools->getDataPool (type) : nullptr;

            if (pool != nullptr)
            {
                auto* provider = pool->getDataProvider();
                const int embedded = provider != nullptr ? provider->getListOfAllEmbeddedReferences().size() : 0;
                items = juce::jmax (embedded, pool->getNumLoadedFiles());
                bytes = provider != nullptr ? provider->getEmbeddedDataSize() : 0;
            }
        }
        else
        {
            const auto folder = e.getFolderOfType (type);

            if (folder.isDirectory())
            {
                const auto pattern = type == SD::AdditionalSourceCode ? juce::String ("*") : FileHandlerBase::getFilePatternForType (type);

                for (const auto& entry : juce::RangedDirectoryIterator (folder, true, pattern, juce::File::findFiles))
                {
                    ++items;
                    bytes += entry.getFileSize();
                }
            }
        }

        s << "| **" << FileHandlerBase::getSubDirectoryName (type).upToFirstOccurrenceOf ("/", false, false) << "** | "
          << juce::String (items) << " | `" << describeMegabytes (bytes) << "` |\n";
    }

    return s;
}

void ExpansionEditPopup::updateContent()
{
    auto* handler = mc != nullptr ? mc->getExpansionHandler() : nullptr;
    auto* e = handler != nullptr ? handler->getCurrentExpansion() : nullptr;

    if (e == nullptr)
        return;

    setName ("Edit " + e->getProperty ("Name"));

    juce::Array<juce::PropertyComponent*> rows;
    topAreaHeight = 0;

    if (auto* data = e->getData())
    {
        auto& v = data->v;

        for (int i = 0; i < v.getNumProperties(); ++i)
        {
            const auto id = v.getPropertyName (i);
            auto* row = new juce::TextPropertyComponent (v.getPropertyAsValue (id, mc->getControlUndoManager()), id.toString(), 100, false);
            row->setLookAndFeel (&panelLookAndFeel);
            topAreaHeight += row->getPreferredHeight();
            rows.add (row);
        }
    }

    panel.addProperties (rows);
    addAndMakeVisible (panel);

    setMarkdownText (createContentText (*e), 350, topAreaHeight);
}

void ExpansionEditPopup::resized()
{
    ExpansionPopupBase::resized();
    panel.setBounds (0, 0, getWidth(), juce::jmin (getHeight(), topAreaHeight));
}

//==============================================================================
ExpansionHandlerPopup::ExpansionHandlerPopup (MainController* mainController) : ExpansionPopupBase (mainController)
{
    refreshButton.setLookAndFeel (&blackTextLookAndFeel);
    addAndMakeVisible (refreshButton);

    // Lists the packs added to the folder since and retries the failed ones.
    refreshButton.onClick = [this]
    {
        if (auto* handler = mc != nullptr ? mc->getExpansionHandler() : nullptr)
        {
            handler->scanExpansionFolder();
            handler->sortOutFailedExpansions();
            updateContent();
        }
    };
}

ExpansionHandlerPopup::~ExpansionHandlerPopup()
{
    refreshButton.setLookAndFeel (nullptr);
}

juce::String ExpansionHandlerPopup::createText (ExpansionHandler& handler)
{
    juce::String s;
    s << "### Global Expansion Properties\n";
    s << "There are " << juce::String (handler.getNumExpansions()) << " expansions that have been initialised successfully.  \n";

    auto* current = handler.getCurrentExpansion();

    if (current != nullptr)
        s << "The current expansion is: " << current->getProperty ("Name") << "\n";
    else
        s << "The current expansion has not been set\n";

    s << "#### Allowed expansion types\n";

    for (auto type : handler.getAllowedExpansionTypes())
        s << "- **" << Expansion::getExpansionTypeName (type) << "**\n";

    s << "#### Expansion list\n";
    s << "| Expansion | Type |\n";
    s << "| ==== | === |\n";

    for (int i = 0; i < handler.getNumExpansions(); ++i)
    {
        auto* e = handler.getExpansion (i);

        if (e == nullptr)
            continue;

        const juce::String m (e == current ? "**" : "");
        s << "| " << m << e->getProperty ("Name") << m << " | "
          << (e->getExpansionType() == Expansion::FileBased ? juce::String ("File-Based |\n") : Expansion::getExpansionTypeName (e->getExpansionType()) + " |\n");
    }

    s << "\n";

    const auto failed = handler.getFailedExpansions();

    if (! failed.isEmpty())
    {
        s << "##### Initialisation error details\n";
        s << "| Expansion | Error |\n";
        s << "| === | ======== |\n";

        for (const auto& f : failed)
        {
            const auto name = f.expansion != nullptr ? f.expansion->getProperty ("Name") : juce::String();
            s << "| " << name << " | " << f.error << " |\n";
        }
    }

    return s;
}

void ExpansionHandlerPopup::updateContent()
{
    auto* handler = mc != nullptr ? mc->getExpansionHandler() : nullptr;

    if (handler == nullptr)
        return;

    topAreaHeight = 50;
    setMarkdownText (createText (*handler), 500, 50);
}

void ExpansionHandlerPopup::resized()
{
    ExpansionPopupBase::resized();
    refreshButton.setBounds (10, 10, juce::jmin (getWidth(), 180) - 20, getHeight() < 50 ? getHeight() - 20 : 30);
}

//==============================================================================
ExpansionEditBar::ExpansionEditBar (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setOpaque (true);

    newButton = std::make_unique<OrvaShapeButton> ("New", this, factory);
    newButton->setTooltip ("Create a new expansion pack folder");
    editButton = std::make_unique<OrvaShapeButton> ("Edit", this, factory, "open");
    editButton->setTooltip ("Edit the current expansion");
    rebuildButton = std::make_unique<OrvaShapeButton> ("Rebuild", this, factory);
    rebuildButton->setTooltip ("Refresh the expansion pack data");

    selector.addListener (this);
    selector.setTextWhenNothingSelected ("Select Expansion");
    selector.setTextWhenNoChoicesAvailable ("No Expansions available");

    if (auto* mc = getMainController())
        if (auto* laf = mc->getGlobalLookAndFeel())
            selector.setLookAndFeel (laf);

    // Light text on the dark bar, whatever the look's defaults.
    selector.setColour (EngineColourIds::text, juce::Colours::white.withAlpha (0.8f));
    selector.setColour (EngineColourIds::backgroundTop, juce::Colour (0xff2a2a2a));
    selector.setColour (EngineColourIds::backgroundBottom, juce::Colour (0xff202020));
    selector.setColour (EngineColourIds::outline, juce::Colours::white.withAlpha (0.2f));
    selector.setColour (juce::ComboBox::textColourId, juce::Colours::white.withAlpha (0.8f));

    addAndMakeVisible (selector);
    refreshSelector();

    if (auto* handler = getHandler())
        handler->addListener (this);

    for (auto* b : { newButton.get(), editButton.get(), rebuildButton.get() })
        addAndMakeVisible (b);
}

ExpansionEditBar::~ExpansionEditBar()
{
    if (auto* handler = getHandler())
        handler->removeListener (this);

    selector.removeListener (this);
    selector.setLookAndFeel (nullptr);
}

juce::Identifier ExpansionEditBar::getPanelId()
{
    static const juce::Identifier id ("ExpansionEditBar");
    return id;
}

ExpansionHandler* ExpansionEditBar::getHandler() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getExpansionHandler() : nullptr;
}

void ExpansionEditBar::refreshSelector()
{
    selector.clear (juce::dontSendNotification);
    selector.addItem ("No expansion", noExpansionId);

    if (auto* handler = getHandler())
    {
        const auto names = handler->getExpansionNames();

        if (auto* list = names.getArray())
            for (int i = 0; i < list->size(); ++i)
                if (const auto name = list->getReference (i).toString(); name.isNotEmpty())
                    selector.addItem (name, i + 1);

        currentExpansionChanged (handler->getCurrentExpansion());
    }
}

void ExpansionEditBar::createExpansionIn (const juce::File& folder)
{
    if (auto* handler = getHandler())
    {
        handler->createNewExpansion (folder);
        refreshSelector();
    }
}

void ExpansionEditBar::buttonClicked (juce::Button* b)
{
    auto* handler = getHandler();
    auto* tile = getParentShell();

    if (handler == nullptr)
        return;

    if (b == newButton.get())
    {
        juce::Component::SafePointer<ExpansionEditBar> safeThis (this);
        launchAsyncFileChooser ("Create new Expansion", handler->getExpansionFolder(), "*", false, true, [safeThis] (const juce::File& f)
        {
            if (auto* bar = safeThis.getComponent())
                bar->createExpansionIn (f);
        });
        return;
    }

    std::unique_ptr<ExpansionPopupBase> popup;

    if (b == editButton.get())
        popup = std::make_unique<ExpansionEditPopup> (getMainController());
    else if (b == rebuildButton.get())
        popup = std::make_unique<ExpansionHandlerPopup> (getMainController());

    if (popup == nullptr || tile == nullptr)
        return;

    popup->updateContent();
    const auto point = b->getBounds().getCentre().translated (0, 20);
    tile->showComponentInRootPopup (popup.release(), this, point);
}

void ExpansionEditBar::comboBoxChanged (juce::ComboBox* c)
{
    auto* handler = getHandler();

    if (c != &selector || handler == nullptr)
        return;

    handler->setCurrentExpansion (selector.getSelectedId() == noExpansionId ? juce::String() : selector.getText());
}

void ExpansionEditBar::currentExpansionChanged (Expansion* e)
{
    const auto wanted = e != nullptr ? e->getProperty ("Name") : juce::String ("No expansion");

    for (int i = 0; i < selector.getNumItems(); ++i)
    {
        if (selector.getItemText (i) == wanted)
        {
            selector.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }

    selector.setSelectedId (noExpansionId, juce::dontSendNotification);
}

void ExpansionEditBar::expansionListChanged (Expansion*)
{
    refreshSelector();
}

void ExpansionEditBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
}

void ExpansionEditBar::resized()
{
    const int h = getHeight();
    auto area = getLocalBounds().reduced (3);

    auto newArea = area.removeFromLeft (juce::jmin (h, area.getWidth()));
    newButton->setBounds (newArea.withHeight (juce::jmax (0, h - 6)));
    area.removeFromLeft (juce::jmin (15, area.getWidth()));

    editButton->setBounds (area.removeFromRight (juce::jmin (h, area.getWidth())));
    rebuildButton->setBounds (area.removeFromRight (juce::jmin (h, area.getWidth())));
    area.removeFromRight (juce::jmin (15, area.getWidth()));

    selector.setBounds (area.expanded (1));
}

} // namespace orva

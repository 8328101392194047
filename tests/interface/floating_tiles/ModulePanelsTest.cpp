// Panels that show one module: connection by id and index, what they write,
// deletion, renames and other module-list changes, the table, slider-pack and
// plotter panels on real modules, and the global connector driving the
// sampler-bound panels of its layout.

#include "interface/look/Plotter.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/PanelWithProcessorConnection.h"
#include "interface/floating_tiles/panels/ProcessorDataPanels.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/TableEnvelope.h"
#include "engine/modules/synths/SineSynth.h"
#include "engine/sampler/ModulatorSampler.h"
#include "tests/MessageLoop.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/SliderPack.h"
#include "interface/widgets/TableEditor.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// A parse error is recorded as a failure but does not end the test. The caller then gets whatever
// the parser left in v.
juce::var parseModulePanelJson (const juce::String& text)
{
    juce::var v;
    const auto r = juce::JSON::parse (text, v);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return v;
}

/** An engine with a sine synth holding a table envelope ("Table", two
    tables) and an LFO ("LFO", 16 steps), and a root tile over it. */
struct ModulePanels : public ::testing::Test
{
    // The sine goes into the main chain, and the table envelope and LFO go into the sine's gain
    // chain. The table is added first, which is why the module selector lists "Table" before
    // "LFO".
    ModulePanels()
    {
        auto* mc = static_cast<MainController*> (&processor);
        // The modules are handed to their chains, so the fixture keeps plain pointers and deletes
        // none of them.
        sine = new SineSynth (mc, "Sine", 1);
        processor.getMainSynthChain()->getHandler()->add (sine, nullptr);

        auto* gain = dynamic_cast<Chain*> (sine->getChildProcessor (ModulatorSynth::GainModulation));
        table = new TableEnvelope (mc, "Table", 1, Modulation::GainMode);
        gain->getHandler()->add (table, nullptr);
        lfo = new LfoModulator (mc, "LFO", Modulation::GainMode);
        gain->getHandler()->add (lfo, nullptr);
        lfo->getSliderPackData (0)->setNumSliders (16);

        // Two different curves, so that an editor shows which one it edits.
        using P = Table::GraphPoint;
        // The first curve rises from 0 to 1. The second falls from 1 to 0.1 and climbs back to
        // 0.8, so pictures of the two are clearly different.
        table->getTable (0)->setGraphPoints (juce::Array<P> (P { 0.0f, 0.0f, 0.5f }, P { 1.0f, 1.0f, 0.5f }), -1);
        table->getTable (1)->setGraphPoints (juce::Array<P> (P { 0.0f, 1.0f, 0.5f }, P { 0.5f, 0.1f, 0.5f }, P { 1.0f, 0.8f, 0.5f }), -1);

        root = std::make_unique<FloatingTile> (&processor, nullptr);
        root->setSize (400, 300);
    }

    /** The root's panel after loading the description. */
    PanelWithProcessorConnection* load (const juce::String& json)
    {
        EXPECT_TRUE (root->loadFromJSON (json));
        return dynamic_cast<PanelWithProcessorConnection*> (root->getCurrentFloatingPanel());
    }

    // The fallback "missing" equals none of the values the tests expect, so a key that was not
    // written fails the comparison instead of passing as empty.
    static juce::var written (const PanelWithProcessorConnection& p, const char* key)
    {
        return p.toDynamicObject().getProperty (key, "missing");
    }

    // The processor is declared before root, so the tile and its panels are destroyed while the
    // engine still exists.
    FrontendProcessor processor;
    SineSynth* sine = nullptr;
    TableEnvelope* table = nullptr;
    LfoModulator* lfo = nullptr;
    std::unique_ptr<FloatingTile> root;
};

TEST_F (ModulePanels, ATableEditorShowsTheTableOfItsIndex)
{
    auto* panel = load (R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 1})");
    ASSERT_NE (panel, nullptr);

    auto* editor = dynamic_cast<TableEditor*> (panel->getContent());
    ASSERT_NE (editor, nullptr);
    // Comparing pointers shows that the editor works on the module's own table and not on a copy.
    EXPECT_EQ (editor->getEditedTable(), table->getTable (1));
    EXPECT_EQ (panel->getDynamicTitle(), "TableEditor: Table");
    EXPECT_TRUE (root->getCurrentFloatingPanel()->getBestTitle().endsWith (": Table"));
    EXPECT_EQ (written (*panel, "ProcessorId"), juce::var ("Table"));
    EXPECT_EQ (written (*panel, "Index"), juce::var (1));

    // The index selector names both tables.
    auto& indexes = panel->getIndexSelector();
    // Item 0 is the entry that disconnects, and the two tables follow. Ids start at 1, so a
    // table's id is its index plus 2: index 1 is selected as id 3.
    ASSERT_EQ (indexes.getNumItems(), 3);
    EXPECT_EQ (indexes.getItemText (1), "Table 1");
    EXPECT_EQ (indexes.getItemText (2), "Table 2");
    EXPECT_EQ (indexes.getSelectedId(), 3);

    // On screen the panel shows what an editor of the second table shows, not the first.
    const auto size = panel->getLocalBounds();
    test::OnDesktop shown (*root, { 0, 0 });
    const auto shot = test::captureComponent (*panel);

    // createTempFile only picks an unused name, so the folder still has to be created.
    const auto folder = juce::File::createTempFile ("module_panels");
    folder.createDirectory();

    // Builds a plain editor for the given table, captures it where the panel normally sits and
    // stores the picture as a PNG for the comparison.
    auto captureEditorOf = [&] (int index, const juce::String& name)
    {
        // In the panel's place, on the same background.
        TableEditor reference (processor.getControlUndoManager(), table->getTable (index));
        // The panel is hidden while the reference is captured, so that it cannot show through or
        // cover the other editor.
        panel->setVisible (false);
        root->addAndMakeVisible (reference);
        // The size is in the panel's own coordinates and is mapped to root's, so the reference
        // covers exactly the same area.
        reference.setBounds (root->getLocalArea (panel, size));
        const auto image = test::captureComponent (reference);
        root->removeChildComponent (&reference);
        panel->setVisible (true);
        const auto file = folder.getChildFile (name);
        // The stream is local to the lambda, so the file is closed before the comparison reads it.
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
        return file;
    };

    const auto second = captureEditorOf (1, "second.png");
    const auto first = captureEditorOf (0, "first.png");

    const auto same = test::compareWithStoredImage (shot, second, {}, folder, { 8, 0.001 });
    EXPECT_TRUE (same.matches) << same.message;
    // This is the counter-check. The same tolerance must reject the first table's picture,
    // otherwise the match above would prove nothing.
    const auto other = test::compareWithStoredImage (shot, first, {}, folder, { 8, 0.001 });
    EXPECT_FALSE (other.matches) << other.message;

    // After a mismatch the pictures are kept so that they can be looked at.
    if (same.matches)
        folder.deleteRecursively();
}

TEST_F (ModulePanels, ConnectionsThatCannotShowAnythingGiveNoContent)
{
    // One layout with the id and index that must be written back, and whether a module is
    // connected even though nothing is shown.
    struct Case
    {
        const char* json;
        const char* writtenId;
        int writtenIndex;
        bool connected;
    };

    // An id that finds no module loses its index too: index 7 on "Nothing" is written as -1. A
    // module that is found stays connected even if it has no data at that index, and the index is
    // kept, as with 1000000 or -5. Only extreme values are limited, to 1 << 24 = 16777216 in
    // either direction. A missing index reads as -1.
    const Case cases[] = {
        { R"({"Type": "TableEditor", "ProcessorId": "Nothing", "Index": 1})", "", -1, false },
        { R"({"Type": "TableEditor", "ProcessorId": "", "Index": 1})", "", -1, false },
        { R"({"Type": "TableEditor", "ProcessorId": "Sine", "Index": 0})", "Sine", 0, true },
        { R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 1000000})", "Table", 1000000, true },
        { R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": -5})", "Table", -5, true },
        { R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 2})", "Table", 2, true },
        { R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": -1})", "Table", -1, true },
        { R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 1e300})", "Table", 1 << 24, true },
        { R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": -1e300})", "Table", -(1 << 24), true },
        { R"({"Type": "SliderPackEditor", "ProcessorId": "Table"})", "Table", -1, true },
        { R"({"Type": "SliderPackEditor", "ProcessorId": "Nothing", "Index": 3})", "", -1, false },
        { R"({"Type": "Plotter", "ProcessorId": "Sine"})", "Sine", -1, true },
        { R"({"Type": "Plotter", "ProcessorId": "Nothing", "Index": 7})", "", -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        auto* panel = load (c.json);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getContent(), nullptr);
        EXPECT_EQ (panel->getCurrentProcessor() != nullptr, c.connected);
        EXPECT_EQ (written (*panel, "ProcessorId"), juce::var (c.writtenId));
        EXPECT_EQ (written (*panel, "Index"), juce::var (c.writtenIndex));

        if (! c.connected)
        {
            // Without a connection the title falls back to the panel's type name, with no module
            // name behind it.
            EXPECT_EQ (panel->getBestTitle(), panel->getIdentifierForBaseClass().toString());
        }

        // Laid out and drawn without a fault.
        panel->setSize (200, 100);
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        // Painting straight into an image exercises the drawing code for an empty panel without a
        // window.
        panel->paintEntireComponent (g, false);
    }
}

TEST_F (ModulePanels, TheModulePanelsShowTheirModulesData)
{
    // A slider pack of 16 sliders, narrowed to a multiple of 16 and centred.
    auto* packPanel = load (R"({"Type": "SliderPackEditor", "ProcessorId": "LFO"})");
    ASSERT_NE (packPanel, nullptr);
    auto* pack = dynamic_cast<SliderPack*> (packPanel->getContent());
    ASSERT_NE (pack, nullptr);
    // The pack edits the modulator's own slider data, so changes made in the panel reach the
    // module directly.
    EXPECT_EQ (pack->getData(), lfo->getSliderPackData (0));
    EXPECT_TRUE (pack->isOpaque());
    EXPECT_EQ (pack->findColour (0x1001200), juce::Colour (0xff333333));

    struct Width
    {
        int panel, x, width;
    };

    // The width is rounded down to a multiple of 16 and the rest is halved in whole numbers. For
    // 271 that is 256 with 15 left over, so x is 7. For 10 no multiple fits, so the width is 0 and
    // x is 5.
    for (const auto w : { Width { 250, 5, 240 }, Width { 256, 0, 256 }, Width { 10, 5, 0 }, Width { 271, 7, 256 } })
    {
        packPanel->setSize (w.panel, 120);
        EXPECT_EQ (pack->getBounds(), juce::Rectangle<int> (w.x, 0, w.width, 120)) << w.panel;
    }

    // A plotter fed by the modulator while it is shown.
    auto* plotterPanel = load (R"({"Type": "Plotter", "ProcessorId": "LFO"})");
    ASSERT_NE (plotterPanel, nullptr);
    EXPECT_EQ (plotterPanel->getProcessorTypeId(), juce::Identifier ("LFO"));
    auto* plotter = dynamic_cast<Plotter*> (plotterPanel->getContent());
    ASSERT_NE (plotter, nullptr);
    // The connection works in both directions: the modulator holds a pointer to the plotter it
    // feeds.
    EXPECT_EQ (lfo->getPlotter(), plotter);
    EXPECT_EQ (plotter->getName(), "Plotter");

    root->setContent (parseModulePanelJson (R"({"Type": "Spacer"})"));
    // Replacing the panel destroys its plotter, so the modulator's pointer must be cleared or it
    // would dangle.
    EXPECT_EQ (lfo->getPlotter(), nullptr);
}

TEST_F (ModulePanels, DeletingTheModuleEmptiesThePanel)
{
    auto* panel = load (R"({"Type": "TableEditor", "Title": "Curve", "ProcessorId": "Table", "Index": 1})");
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->getContent(), nullptr);
    // A title given in the layout takes the place of the type name in front of the module's name.
    EXPECT_EQ (panel->getDynamicTitle(), "Curve: Table");

    auto* gain = dynamic_cast<Chain*> (sine->getChildProcessor (ModulatorSynth::GainModulation));
    // As the module tree removes a module: out of the chain, then deleted
    // once the audio let go of it.
    gain->getHandler()->remove (table, false);
    processor.removeModuleAsync (table, {});
    // The module is about to be deleted, so the fixture's pointer is cleared to keep later code
    // from using it.
    table = nullptr;

    // The deletion runs asynchronously, so messages are pumped until the panel has let go of the
    // module.
    ASSERT_TRUE (test::pumpUntil ([&] { return panel->getCurrentProcessor() == nullptr; }, 10000));
    EXPECT_EQ (panel->getContent(), nullptr);
    EXPECT_EQ (panel->getConnectedProcessor(), nullptr);
    EXPECT_EQ (panel->getCurrentIndex(), -1);
    EXPECT_EQ (panel->getDynamicTitle(), "Curve");
    // The old id and index must not be written any more, or a saved layout would still name the
    // deleted module.
    EXPECT_EQ (written (*panel, "ProcessorId"), juce::var (""));
    EXPECT_EQ (written (*panel, "Index"), juce::var (-1));

    // The asynchronous "Disconnect" that follows changes nothing more.
    test::pump (100);
    // Messages that arrive late must find the panel already empty and leave it that way.
    EXPECT_EQ (panel->getCurrentProcessor(), nullptr);
}

TEST_F (ModulePanels, ModuleListChangesKeepTheConnection)
{
    auto* panel = load (R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 1})");
    ASSERT_NE (panel, nullptr);

    auto& selector = panel->getConnectionSelector();
    // The list is filled here explicitly, so the counts below start from a known state.
    panel->refreshConnectionList();
    ASSERT_EQ (selector.getNumItems(), 3); // "Disconnect", "Table", "LFO"
    EXPECT_EQ (selector.getItemText (1), "Table");
    const auto selected = selector.getSelectedId();
    ASSERT_EQ (selected, 2);
    // The pointer is kept to show that the same editor stays in place. A rebuilt one would lose
    // its view state.
    auto* content = panel->getContent();

    // Checks that module, index, content and selected item are all as they were at the start. The
    // label names the step in a failure message.
    auto unchanged = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (panel->getCurrentProcessor(), table);
        EXPECT_EQ (panel->getConnectedProcessor(), table);
        EXPECT_EQ (panel->getCurrentIndex(), 1);
        EXPECT_EQ (panel->getContent(), content);
        EXPECT_EQ (selector.getSelectedId(), selected);
    };

    // A module added, then kinds 3 and 4: the list is not refilled.
    auto* mc = static_cast<MainController*> (&processor);
    auto* gain = dynamic_cast<Chain*> (sine->getChildProcessor (ModulatorSynth::GainModulation));
    // The new module is not announced to the selector yet. Its entry first shows up when the list
    // is next refilled.
    gain->getHandler()->add (new TableEnvelope (mc, "Added", 1, Modulation::GainMode), nullptr);

    for (int kind : { 3, 4 })
    {
        // The handler is called directly with the kind of change, so each step takes effect at
        // once and no messages need pumping.
        panel->onModuleChanged (sine, kind);
        EXPECT_EQ (selector.getNumItems(), 3) << kind;
        unchanged ("kinds 3 and 4");
    }

    // A rename of the connected module (kind 2) keeps it and its item.
    table->setId ("Renamed");
    panel->onModuleChanged (table, 2);
    unchanged ("renamed");
    // The rename refilled the list, which now also picks up "Added": "Disconnect", "Renamed",
    // "LFO" and "Added" make four.
    EXPECT_EQ (selector.getNumItems(), 4);
    EXPECT_EQ (selector.getItemText (1), "Renamed");
    EXPECT_EQ (selector.getText(), "Renamed");
    // The id is read from the module when writing, so the layout carries the new name and can find
    // the module again.
    EXPECT_EQ (written (*panel, "ProcessorId"), juce::var ("Renamed"));

    // A rename of another module leaves the list alone.
    lfo->setId ("LFO2");
    panel->onModuleChanged (lfo, 2);
    // The old name remains because only a rename of the connected module refills the list.
    EXPECT_EQ (selector.getItemText (2), "LFO");
    unchanged ("another renamed");

    // Any other kind refills the list and keeps the selection.
    panel->onModuleChanged (lfo, 0);
    EXPECT_EQ (selector.getItemText (2), "LFO2");
    unchanged ("refilled");

    // Through the engine's change handler, on the message thread.
    processor.getProcessorChangeHandler().sendProcessorChangeMessage (table, 2);
    // The change handler delivers its message later, so the queue has to run before the result is
    // checked.
    test::pump (100);
    unchanged ("delivered");
}

TEST_F (ModulePanels, TheSelectorsConnect)
{
    auto* panel = load (R"({"Type": "TableEditor"})");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getCurrentProcessor(), nullptr);

    auto& selector = panel->getConnectionSelector();
    panel->refreshConnectionList();
    // Synchronous notification makes the selector connect before the call returns. Id 2 is the
    // first module after "Disconnect".
    selector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (panel->getCurrentProcessor(), table);
    // Choosing a module selects its first index, so something is shown without touching the index
    // selector.
    EXPECT_EQ (panel->getCurrentIndex(), 0);
    ASSERT_NE (dynamic_cast<TableEditor*> (panel->getContent()), nullptr);
    EXPECT_EQ (dynamic_cast<TableEditor*> (panel->getContent())->getEditedTable(), table->getTable (0));

    // Id 3 stands for index 1, the second table.
    panel->getIndexSelector().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (panel->getCurrentIndex(), 1);
    EXPECT_EQ (dynamic_cast<TableEditor*> (panel->getContent())->getEditedTable(), table->getTable (1));

    // "Disconnect" of the index keeps the module but shows nothing.
    panel->getIndexSelector().setSelectedId (1, juce::sendNotificationSync);
    // Index -1 means that no data is chosen. The module stays connected, so another index can be
    // picked without choosing the module again.
    EXPECT_EQ (panel->getCurrentIndex(), -1);
    EXPECT_EQ (panel->getContent(), nullptr);
    EXPECT_EQ (panel->getCurrentProcessor(), table);

    // Id 1 of the module selector is "Disconnect", which drops the module itself and its name from
    // the title.
    selector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel->getCurrentProcessor(), nullptr);
    EXPECT_EQ (panel->getDynamicTitle(), "TableEditor");
}

TEST_F (ModulePanels, AConnectionRecordUndoesAndFailsWithoutItsPanel)
{
    auto* panel = load (R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 1})");
    ASSERT_NE (panel, nullptr);

    // The record is used directly, without an undo manager, so that its own return values can be
    // checked.
    PanelWithProcessorConnection::ProcessorConnection change (panel, lfo, 0, {});
    ASSERT_TRUE (change.perform());
    EXPECT_EQ (panel->getCurrentProcessor(), lfo);
    EXPECT_EQ (panel->getCurrentIndex(), 0);
    EXPECT_EQ (panel->getDynamicTitle(), "TableEditor: LFO");

    // Undo must bring back both the module and the index. Restoring only the module would leave
    // the editor on the wrong table or on none.
    ASSERT_TRUE (change.undo());
    EXPECT_EQ (panel->getCurrentProcessor(), table);
    EXPECT_EQ (panel->getCurrentIndex(), 1);
    ASSERT_NE (dynamic_cast<TableEditor*> (panel->getContent()), nullptr);
    EXPECT_EQ (dynamic_cast<TableEditor*> (panel->getContent())->getEditedTable(), table->getTable (1));

    // The panel goes: the record does nothing and says so.
    root->setContent (parseModulePanelJson (R"({"Type": "Spacer"})"));
    // The record outlives the panel here. It has to notice that the panel is gone instead of
    // calling into it, and returning false reports that nothing was done.
    EXPECT_FALSE (change.perform());
    EXPECT_FALSE (change.undo());
}

TEST_F (ModulePanels, RoundTripsWriteTheSameText)
{
    // The layouts cover connected and unconnected panels, with and without base keys such as
    // title, colours, font and style data.
    const char* layouts[] = {
        R"({"Type": "TableEditor", "ProcessorId": "Table", "Index": 1})",
        R"({"Type": "TableEditor", "Title": "Curve", "ColourData": {"bgColour": "0x12345678"}})",
        R"({"Type": "SliderPackEditor", "ProcessorId": "LFO", "Font": "Oxygen", "FontSize": 18})",
        R"({"Type": "Plotter", "ProcessorId": "LFO", "StyleData": {"a": 1}})",
        R"({"Type": "Plotter"})",
        R"({"Type": "GlobalConnectorStreamingSampler"})",
    };

    for (auto* json : layouts)
    {
        SCOPED_TRACE (json);
        ASSERT_TRUE (root->loadFromJSON (json));
        // The comparison starts from the exported text and not from the input, because exporting
        // adds keys that the short layouts leave out.
        const auto first = root->exportAsJSON();

        // A second tile on the same engine loads the export, so no state of the first tile can
        // help it to match.
        FloatingTile again (&processor, nullptr);
        ASSERT_TRUE (again.loadFromJSON (first));
        EXPECT_EQ (again.exportAsJSON(), first);

        // Both keys always, after the base keys.
        const auto parsed = parseModulePanelJson (first);
        auto* obj = parsed.getDynamicObject();
        ASSERT_NE (obj, nullptr);
        const auto& props = obj->getProperties();
        // This guards the two positions read below. With fewer than two properties, size() - 2
        // would be negative.
        ASSERT_GE (props.size(), 2);
        EXPECT_EQ (props.getName (props.size() - 2).toString(), "ProcessorId");
        EXPECT_EQ (props.getName (props.size() - 1).toString(), "Index");
        EXPECT_EQ (props.getName (0).toString(), "Type");
    }
}

//==============================================================================
/** A module-bound test panel that follows one module type. */
template <int N>
struct FollowingPanel : public PanelWithProcessorConnection
{
    explicit FollowingPanel (FloatingTile* t) : PanelWithProcessorConnection (t) {}

    // N = 0 gives the panel that follows samplers, and other values give the one that follows
    // another type. The two ids let a tile's factory tell them apart.
    static juce::Identifier getPanelId() { return N == 0 ? "SamplerFollower" : "OtherFollower"; }
    juce::Identifier getIdentifierForBaseClass() const override { return getPanelId(); }
    // The connector matches panels by this type, so it decides which of them are switched along
    // with it.
    juce::Identifier getProcessorTypeId() const override
    {
        return N == 0 ? ModulatorSampler::getClassType() : juce::Identifier ("SineSynth");
    }

    // An empty component is enough: the tests check only whether there is content. The index is
    // ignored.
    juce::Component* createContentComponent (int) override { return new juce::Component(); }
    // Lists modules of every type, so the followed type does not limit what can be selected by
    // hand.
    void fillModuleList (juce::StringArray& ids) override { fillModuleListWithType<Processor> (getMainController(), ids); }
};

/** An engine with two samplers, and a layout with a connector, two panels that
    follow samplers and one that follows another type. */
struct ConnectorFixture : public ::testing::Test
{
    ConnectorFixture()
    {
        auto* chain = processor.getMainSynthChain();
        // The order matters: "Piano" is the first sampler in the tree, both for the selector and
        // for the connection made after a preset load.
        chain->getHandler()->add (new ModulatorSampler (&processor, "Piano", 4), nullptr);
        chain->getHandler()->add (new ModulatorSampler (&processor, "Second", 4), nullptr);

        root = std::make_unique<FloatingTile> (&processor, nullptr);
        root->setSize (400, 400);
        // The three spacers are placeholders. The test panels replace them below, once their types
        // have been registered.
        root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [
            {"Type": "GlobalConnectorStreamingSampler"},
            {"Type": "Spacer"}, {"Type": "Spacer"}, {"Type": "Spacer"}]})");

        auto* c = root->getContainer();

        for (int i = 1; i <= 3; ++i)
        {
            auto* t = c->getComponent (i);
            // Each tile has its own panel factory, so both types are registered on each one before
            // the tile is asked to create a panel by id.
            t->getPanelFactory().registerType<FollowingPanel<0>> (9000);
            t->getPanelFactory().registerType<FollowingPanel<1>> (9001);
            // Tiles 1 and 2 get panels that follow samplers, and tile 3 gets the one that follows
            // another type.
            t->setNewContent (i < 3 ? FollowingPanel<0>::getPanelId() : FollowingPanel<1>::getPanelId());
        }

        // Null if the layout failed to load, so each test asserts on it first.
        connector = dynamic_cast<GlobalConnectorPanel<ModulatorSampler>*> (c->getComponent (0)->getCurrentFloatingPanel());
    }

    // Looks the panel up on each call instead of storing it, so a replaced panel is not reached
    // through an old pointer.
    PanelWithProcessorConnection* panel (int i)
    {
        return dynamic_cast<PanelWithProcessorConnection*> (root->getContainer()->getComponent (i)->getCurrentFloatingPanel());
    }

    FrontendProcessor processor;
    std::unique_ptr<FloatingTile> root;
    GlobalConnectorPanel<ModulatorSampler>* connector = nullptr;
};

TEST_F (ConnectorFixture, ChoosingASamplerConnectsThePanelsThatFollowSamplers)
{
    ASSERT_NE (connector, nullptr);
    EXPECT_EQ (connector->getFixedHeight(), 18);
    // The container respects the panel's fixed height, so the connector's tile stays 18 high in a
    // root of 400.
    EXPECT_EQ (root->getContainer()->getComponent (0)->getHeight(), 18);

    auto* other = panel (3);
    // Despite the variable's name this is the sampler "Second". Panel 3 is given a module of the
    // type the connector handles, so it would be switched if the connector looked at the module
    // instead of the panel's own type.
    auto* sine = findFirstProcessorWithId (processor.getMainSynthChain(), "Second");
    other->setContentWithUndo (sine, 0);

    auto& selector = connector->getConnectionSelector();
    ASSERT_EQ (selector.getNumItems(), 3);
    EXPECT_EQ (selector.getItemText (1), "Piano");
    EXPECT_EQ (selector.getItemText (2), "Second");

    // Id 2 is "Piano", the first entry after "Disconnect".
    selector.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_NE (connector->getCurrentProcessor(), nullptr);
    EXPECT_EQ (connector->getCurrentProcessor()->getId(), "Piano");

    // Both followers must be switched, which shows that the connector does not stop at the first
    // match.
    for (int i : { 1, 2 })
    {
        ASSERT_NE (panel (i)->getCurrentProcessor(), nullptr) << i;
        EXPECT_EQ (panel (i)->getCurrentProcessor()->getId(), "Piano") << i;
        EXPECT_EQ (panel (i)->getCurrentIndex(), 0) << i;
        EXPECT_NE (panel (i)->getContent(), nullptr) << i;
        EXPECT_EQ (panel (i)->getDynamicTitle(), "SamplerFollower: Piano") << i;
    }

    // Panel 3 keeps the module it was given, as its type differs from the connector's.
    EXPECT_EQ (other->getCurrentProcessor(), sine);

    // Disconnecting the connector disconnects them again.
    selector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (panel (1)->getCurrentProcessor(), nullptr);
    EXPECT_EQ (panel (1)->getContent(), nullptr);
    EXPECT_EQ (panel (1)->getDynamicTitle(), "SamplerFollower");
    // The disconnection must skip panel 3 in the same way as the connection did.
    EXPECT_EQ (other->getCurrentProcessor(), sine);
}

TEST_F (ConnectorFixture, LoadingAPresetConnectsToItsFirstSampler)
{
    ASSERT_NE (connector, nullptr);

    // A tree whose first sampler is called "Loaded".
    auto preset = processor.getMainSynthChain()->exportAsValueTree();

    // A ValueTree copy refers to the same data, so setting the property on the loop's copy changes
    // the preset itself. The new name tells the loaded sampler apart from the one that existed
    // before.
    for (auto child : preset.getChildWithName ("ChildProcessors"))
        if (child["ID"].toString() == "Piano")
            child.setProperty ("ID", "Loaded", nullptr);

    processor.loadPresetFromValueTree (preset);

    // The preset load finishes later, so the test pumps messages until the connector shows the new
    // sampler.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        auto* p = connector->getCurrentProcessor();
        return p != nullptr && p->getId() == "Loaded";
    }, 20000));

    for (int i : { 1, 2 })
    {
        ASSERT_NE (panel (i)->getCurrentProcessor(), nullptr) << i;
        EXPECT_EQ (panel (i)->getCurrentProcessor()->getId(), "Loaded") << i;
    }

    // Panel 3 was not connected in this test, and the preset load must not connect it either.
    EXPECT_EQ (panel (3)->getCurrentProcessor(), nullptr);
    // The selector was refilled from the new tree and no longer offers "Piano" as its first
    // module.
    EXPECT_EQ (connector->getConnectionSelector().getItemText (1), "Loaded");

    // Deleting the module disconnects everything that showed it.
    auto* loaded = connector->getCurrentProcessor();
    // The module is taken out of the chain without being deleted, and the processor then deletes
    // it asynchronously. The local pointer must not be used after that.
    processor.getMainSynthChain()->getHandler()->remove (loaded, false);
    processor.removeModuleAsync (loaded, {});
    EXPECT_TRUE (test::pumpUntil ([&] { return connector->getCurrentProcessor() == nullptr; }, 5000));
    // The follower lets go as well, so its content is gone and its title is the bare type name
    // again.
    EXPECT_EQ (panel (1)->getCurrentProcessor(), nullptr);
    EXPECT_EQ (panel (1)->getContent(), nullptr);
    EXPECT_EQ (panel (1)->getDynamicTitle(), "SamplerFollower");
}

} // namespace
} // namespace orva

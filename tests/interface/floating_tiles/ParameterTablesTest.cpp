// The MIDI learn and macro tables on a live engine: their rows, the Min / Max
// sliders and the inversion toggle, deleting, the macros-off notice, and
// edits made while an audio thread reads the same mappings.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/panels/ParameterTablePanels.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/main_controller/MacroManager.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SineSynth.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/ChooseMenuItem.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orva {
namespace {

using Range = juce::NormalisableRange<double>;
using Handler = MidiControllerAutomationHandler;

/** Pixels in the notice's dark red (any coverage of it). */
int countNoticePixels (juce::Component& c)
{
    // Renders the component into an image, so it needs no window on the desktop.
    const auto shot = c.createComponentSnapshot (c.getLocalBounds());
    int n = 0;

    // A pixel counts if it is more than a quarter opaque, its red is over 0x20 above its green,
    // and green equals blue. Red 80 with green and blue 0 counts, red 80 with both at 60 does not.
    // Grey text and neutral backgrounds therefore add nothing.
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (const auto p = shot.getPixelAt (x, y); p.getAlpha() > 0x40 && p.getRed() > p.getGreen() + 0x20 && p.getGreen() == p.getBlue())
                ++n;

    return n;
}

/** Two sine synths "A" and "B" in the main chain and a tile showing a panel. */
struct ParameterTables : public ::testing::Test
{
    // The synths must be in the chain before a test learns or connects their parameters. The
    // fixture itself does not delete them; a and b are plain pointers for use while the processor
    // lives.
    ParameterTables()
    {
        auto* mc = static_cast<MainController*> (&processor);
        a = new SineSynth (mc, "A", 1);
        b = new SineSynth (mc, "B", 1);
        processor.getMainSynthChain()->getHandler()->add (a, nullptr);
        processor.getMainSynthChain()->getHandler()->add (b, nullptr);

        root = std::make_unique<FloatingTile> (&processor, nullptr);
        root->setSize (500, 300);
    }

    // Loads a layout made from the panel type's own id and refreshes the table at once, so a test
    // can read rows and cells without running the message loop. The panel belongs to the root
    // tile, and the pointer is not to be used after another load. It is null if the type did not
    // come up, which the tests check.
    template <class PanelType>
    PanelType* show()
    {
        EXPECT_TRUE (root->loadFromJSON ("{\"Type\": \"" + PanelType::getPanelId().toString() + "\"}"));
        auto* p = dynamic_cast<PanelType*> (root->getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);

        if (p != nullptr)
            p->refreshTable();

        return p;
    }

    Handler& handler() { return *processor.getMacroManager().getMidiControlAutomationHandler(); }
    // The main synth chain is itself the object that holds the macros, so connections are made and
    // read there.
    MacroControlBroadcaster& macros() { return *processor.getMainSynthChain(); }

    // Two steps that belong together: the first call leaves the parameter waiting, the second
    // names only a controller and so applies to whatever is waiting. No MIDI message is needed.
    void learn (Processor* p, int attribute, int controller, Range r = Range (0.0, 1.0))
    {
        handler().addMidiControlledParameter (p, attribute, r, -1);
        handler().assignPendingLearnToController (controller);
    }

    /** Learned out of controller order: 20 first, then 7. */
    void learnFourMappings()
    {
        // The handler lists them by controller, and in the order of learning within one
        // controller. Row 0 is A's gain on 7, row 1 B's gain on 7, row 2 A's gain on 20 and row 3
        // A's balance on 20. The tests below rely on these row numbers, and on row 3 being the one
        // with the range from -100 to 100.
        learn (a, ModulatorSynth::Gain, 20);
        learn (a, ModulatorSynth::Balance, 20, Range (-100.0, 100.0, 1.0));
        learn (a, ModulatorSynth::Gain, 7);
        learn (b, ModulatorSynth::Gain, 7);
    }

    // The space is added in any case, so a row that has neither text reads as " ".
    static juce::String rowText (TableFloatingTileBase& t, int row)
    {
        return t.getCellText (row, TableFloatingTileBase::IndexColumn) + " " + t.getCellText (row, TableFloatingTileBase::ParameterColumn);
    }

    // getCellComponent() takes the column first, then the row. The result is null for a cell that
    // is scrolled out of view as well as for one that holds no slider, so the tile has to be large
    // enough for the rows a test asks for.
    static TableFloatingTileBase::ValueSliderColumn* sliderCell (TableFloatingTileBase& t, int row, int column)
    {
        return dynamic_cast<TableFloatingTileBase::ValueSliderColumn*> (t.getTable().getCellComponent (column, row));
    }

    FrontendProcessor processor;
    SineSynth* a = nullptr;
    SineSynth* b = nullptr;
    std::unique_ptr<FloatingTile> root;
};

TEST_F (ParameterTables, MidiLearnRowsRunInControllerOrder)
{
    learnFourMappings();
    auto* panel = show<MidiLearnPanel>();
    ASSERT_NE (panel, nullptr);

    EXPECT_EQ (panel->getName(), "MIDI Control List");
    EXPECT_EQ (panel->getTable().getHeader().getColumnName (1), "CC #");
    ASSERT_EQ (panel->getNumRows(), 4);

    const auto gain = a->getIdentifierForParameterIndex (ModulatorSynth::Gain).toString();
    const auto balance = a->getIdentifierForParameterIndex (ModulatorSynth::Balance).toString();
    EXPECT_EQ (rowText (*panel, 0), "7 " + gain);
    EXPECT_EQ (rowText (*panel, 1), "7 " + gain);
    EXPECT_EQ (rowText (*panel, 2), "20 " + gain);
    EXPECT_EQ (rowText (*panel, 3), "20 " + balance);
    // Rows 0 and 1 show the same text, because the processor is not part of it. Only the handler's
    // entry tells that the second one is B's.
    EXPECT_EQ (handler().getEntryAtIndex (1).targetProcessor.get(), b);

    // The Min and Max cells show the row's range over the parameter's range.
    auto* max = sliderCell (*panel, 3, TableFloatingTileBase::MaxColumn);
    ASSERT_NE (max, nullptr);
    // The slider's limits come from the parameter, its value from the end of the mapping's range.
    // Both are at their extremes here, as row 3 was learned with the full range.
    EXPECT_EQ (max->getSlider().getMinimum(), -100.0);
    EXPECT_EQ (max->getSlider().getValue(), 100.0);

    // Past the end: nothing.
    EXPECT_FALSE (panel->isUsed (4));
    EXPECT_EQ (rowText (*panel, 4), " ");
    // The four mappings are rows 0 to 3, so row 4 is the first one that does not exist. Reading it
    // gives neutral values, and writing to it is refused with false.
    EXPECT_EQ (panel->getRange (4).end, 1.0);
    EXPECT_FALSE (panel->setRange (4, Range (0.1, 0.2)));
}

TEST_F (ParameterTables, ColumnsColoursAndFontComeFromTheDescription)
{
    learnFourMappings();
    // The layout is loaded directly and not through show(), since the font and the colours have to
    // come from the description.
    ASSERT_TRUE (root->loadFromJSON (R"({"Type": "MidiLearnPanel", "FontSize": 17,
        "ColourData": {"bgColour": "0x20102030", "textColour": "0xFF112233", "itemColour1": "0xFF445566", "itemColour2": "0xFF778899"}})"));
    auto* panel = dynamic_cast<MidiLearnPanel*> (root->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);

    // One description colours several parts: the text colour also goes to the header's text and
    // the sliders' text boxes, the first item colour to the header's background and the sliders'
    // thumbs.
    EXPECT_EQ (panel->getCellTextColour().getARGB(), 0xff112233u);
    EXPECT_EQ (panel->getCellItemColour().getARGB(), 0xff445566u);
    EXPECT_EQ (panel->getSecondItemColour().getARGB(), 0xff778899u);
    EXPECT_EQ (panel->getTable().findColour (juce::ListBox::backgroundColourId).getARGB(), 0x20102030u);
    EXPECT_EQ (panel->getHeaderLookAndFeel().headerBackgroundColour.getARGB(), 0xff445566u);
    EXPECT_EQ (panel->getHeaderLookAndFeel().headerTextColour.getARGB(), 0xff112233u);
    EXPECT_EQ (panel->getHeaderLookAndFeel().headerFont.getHeight(), panel->getFont().getHeight());
    EXPECT_EQ (panel->getTableFont().getHeight(), panel->getFont().getHeight());

    // The cells take the colours.
    auto* max = sliderCell (*panel, 0, TableFloatingTileBase::MaxColumn);
    ASSERT_NE (max, nullptr);
    EXPECT_EQ (max->getSlider().findColour (juce::Slider::thumbColourId).getARGB(), 0xff445566u);
    EXPECT_EQ (max->getSlider().findColour (juce::Slider::textBoxTextColourId).getARGB(), 0xff112233u);

    // No keys of its own; the defaults are the table's.
    const auto written = panel->toDynamicObject();
    // The third item colour was not given, so its key is missing and reads as an empty text.
    EXPECT_EQ (written["ColourData"]["itemColour3"].toString(), "");
    // A second tile without any colours in its text, because the first panel can no longer show
    // the defaults.
    FloatingTile other (&processor, nullptr);
    ASSERT_TRUE (other.loadFromJSON (R"({"Type": "MidiLearnPanel"})"));
    auto* plain = dynamic_cast<MidiLearnPanel*> (other.getCurrentFloatingPanel());
    ASSERT_NE (plain, nullptr);
    // The background is fully transparent by default and the text is white at about half opacity
    // (0x7f of 0xff). As they are defaults, the written "ColourData" is empty.
    EXPECT_EQ (plain->getColourHolder().getColour (FloatingTileContent::ColourHolder::bgColour).getARGB(), 0u);
    EXPECT_EQ (plain->getColourHolder().getColour (FloatingTileContent::ColourHolder::textColour).getARGB(), 0x7fffffffu);
    EXPECT_EQ (plain->toDynamicObject()["ColourData"].getDynamicObject()->getProperties().size(), 0);

    // The index column keeps the width of its title; "Parameter" takes what the others leave.
    auto& header = panel->getTable().getHeader();
    // Worked out from the font and not written as a number, since the width of the text depends on
    // the font in use.
    const int indexWidth = juce::Font (PopupLookAndFeel::getRegularFont (13.0f)).getStringWidth ("CC #") + 20;
    EXPECT_EQ (header.getColumnWidth (TableFloatingTileBase::IndexColumn), indexWidth);
    EXPECT_EQ (header.getColumnWidth (TableFloatingTileBase::InvertedColumn), 50);
    EXPECT_EQ (header.getColumnWidth (TableFloatingTileBase::MinColumn), 70);
    EXPECT_GT (header.getColumnWidth (TableFloatingTileBase::ParameterColumn), 70);
    // The columns fill the visible width exactly, so nothing is left over and nothing has to
    // scroll sideways.
    EXPECT_EQ (header.getTotalWidth(), panel->getTable().getVisibleRowWidth());
}

TEST_F (ParameterTables, RangeEditsSnapBackOrStoreAndTheToggleInverts)
{
    learnFourMappings();
    auto* panel = show<MidiLearnPanel>();
    ASSERT_NE (panel, nullptr);

    auto* min = sliderCell (*panel, 3, TableFloatingTileBase::MinColumn);
    auto* max = sliderCell (*panel, 3, TableFloatingTileBase::MaxColumn);
    ASSERT_NE (min, nullptr);
    ASSERT_NE (max, nullptr);

    // The edits run one after another on the same mapping, so each row starts from the range the
    // one before it left. From -100..100, Min at 100 is refused twice, -20 gives -20..100, Max at
    // -20 and at -60 are refused, and 40 gives -20..40. A refused edit moves the slider to the
    // opposite limit while the stored range stays as it was.
    const struct
    {
        TableFloatingTileBase::ValueSliderColumn* cell;
        double typed;
        double shown;
        double start, end;
    } edits[] = {
        { min, 100.0, 100.0, -100.0, 100.0 },  // Min at the maximum: back, nothing stored
        { min, 100.0, 100.0, -100.0, 100.0 },
        { min, -20.0, -20.0, -20.0, 100.0 },   // stored
        { max, -20.0, -20.0, -20.0, 100.0 },   // Max at the minimum: back
        { max, -60.0, -20.0, -20.0, 100.0 },   // below it too
        { max, 40.0, 40.0, -20.0, 40.0 },
    };

    for (const auto& e : edits)
    {
        // The synchronous notification runs the cell's reaction inside this call, so the slider
        // and the stored entry can be checked on the next lines.
        e.cell->getSlider().setValue (e.typed, juce::sendNotificationSync);
        EXPECT_EQ (e.cell->getSlider().getValue(), e.shown) << e.typed;

        // Fetched again after each edit, so that it shows what the handler holds now.
        const auto stored = handler().getEntryAtIndex (3);
        EXPECT_EQ (stored.valueRange.start, e.start) << e.typed;
        EXPECT_EQ (stored.valueRange.end, e.end) << e.typed;
        EXPECT_EQ (stored.valueRange.interval, 1.0) << "the rest of the range stays";
        EXPECT_EQ (stored.controllerNumber, 20);
    }

    // A value typed into the text box goes the same way as a drag.
    auto typeInto = [] (juce::Slider& slider, const juce::String& text)
    {
        // The slider's text box is a juce::Label among its children, so it is searched for by
        // type. Setting its text with a notification has the effect of a finished entry by the
        // user.
        for (auto* c : slider.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (c))
                box->setText (text, juce::sendNotificationSync);
    };

    typeInto (min->getSlider(), "60");
    EXPECT_EQ (min->getSlider().getValue(), 40.0) << "at or above the maximum: back to it";
    // The slider shows 40, but the stored minimum is still the one from before the entry.
    EXPECT_EQ (handler().getEntryAtIndex (3).valueRange.start, -20.0);
    typeInto (min->getSlider(), "-50");
    EXPECT_EQ (handler().getEntryAtIndex (3).valueRange.start, -50.0);
    // Puts the minimum back to -20, the value the inverted controller has to reach at the end.
    typeInto (min->getSlider(), "-20");
    EXPECT_EQ (handler().getEntryAtIndex (3).valueRange.start, -20.0);

    // The stored range drives the attribute: controller 20 at 127 gives the new maximum.
    processor.setNonRealtime (true);
    // The block size matches the buffer made below; the processor has to be prepared before its
    // first block.
    processor.prepareToPlay (44100.0, 512);
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    processor.processBlock (buffer, midi);
    // Controller value 127 is the top of the range -20..40. The event lies at sample 0, so this
    // one block has already applied it.
    EXPECT_FLOAT_EQ (a->getAttribute (ModulatorSynth::Balance), 40.0f);

    auto* toggle = dynamic_cast<TableFloatingTileBase::InvertedButton*> (panel->getTable().getCellComponent (TableFloatingTileBase::InvertedColumn, 3));
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (toggle->getButton().getButtonText(), "Normal");

    // The state is changed silently and the click handler is then called by hand, so the reaction
    // runs exactly once.
    toggle->getButton().setToggleState (true, juce::dontSendNotification);
    toggle->buttonClicked (&toggle->getButton());
    EXPECT_EQ (toggle->getButton().getButtonText(), "Inverted");
    EXPECT_TRUE (handler().getEntryAtIndex (3).inverted);
    // Row 2 listens to the same controller 20, but each mapping has an inversion flag of its own.
    EXPECT_FALSE (handler().getEntryAtIndex (2).inverted);
    EXPECT_EQ (handler().getEntryAtIndex (3).valueRange.end, 40.0);

    // processBlock() takes the buffer by reference and may change it, so the event is put in
    // afresh.
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    processor.processBlock (buffer, midi);
    // The same 127 now gives the bottom of the range, -20 and no longer 40.
    EXPECT_FLOAT_EQ (a->getAttribute (ModulatorSynth::Balance), -20.0f);
}

TEST_F (ParameterTables, DeleteRemovesEveryMappingOfTheParameter)
{
    learnFourMappings();
    auto* panel = show<MidiLearnPanel>();
    ASSERT_NE (panel, nullptr);

    // Row 0 is A's gain on controller 7; A's gain on 20 goes with it.
    panel->deleteKeyPressed (0);
    // The row only tells which processor and attribute are meant. Rows 0 and 2 go together, and
    // B's gain on 7 and A's balance on 20 move up to rows 0 and 1.
    ASSERT_EQ (panel->getNumRows(), 2);
    EXPECT_EQ (handler().getEntryAtIndex (0).targetProcessor.get(), b);
    EXPECT_EQ (handler().getEntryAtIndex (1).attributeIndex, (int) ModulatorSynth::Balance);
    // The table has followed at once, without the message loop.
    EXPECT_EQ (panel->getTable().getNumRows(), 2);

    // A row past the end removes nothing.
    panel->deleteKeyPressed (5);
    EXPECT_EQ (panel->getNumRows(), 2);

    // The handler's own changes reach the table through its change message.
    handler().removeMidiControlledParameter (b, ModulatorSynth::Gain, juce::sendNotification);
    // Change messages are delivered by the message loop, so here, unlike after the panel's own
    // delete, the loop has to run before the table shows the single row that is left.
    EXPECT_TRUE (test::pumpUntil ([panel] { return panel->getTable().getNumRows() == 1; }));
}

TEST_F (ParameterTables, TheRealMouseInvertsAndTheDeleteKeyRemoves)
{
    learnFourMappings();
    auto* panel = show<MidiLearnPanel>();
    ASSERT_NE (panel, nullptr);

    // A local of the test, so the window is gone before the fixture destroys the root tile.
    test::OnDesktop shown (*root, { 0, 0 });
    ASSERT_TRUE (test::pumpUntil ([this] { return root->isShowing(); }));

    auto* toggle = dynamic_cast<TableFloatingTileBase::InvertedButton*> (panel->getTable().getCellComponent (TableFloatingTileBase::InvertedColumn, 2));
    ASSERT_NE (toggle, nullptr);
    ASSERT_TRUE (test::clickAt (toggle->getButton().getScreenBounds().getCentre()));
    // The click arrives through the message loop, so the test waits for the mapping itself to
    // change and only then looks at the button.
    ASSERT_TRUE (test::pumpUntil ([this] { return handler().getEntryAtIndex (2).inverted; }));
    EXPECT_EQ (toggle->getButton().getButtonText(), "Inverted");
    EXPECT_FALSE (handler().getEntryAtIndex (3).inverted);

    // Select the first row by its name, then press Delete.
    const auto row0 = panel->getTable().getCellPosition (TableFloatingTileBase::ParameterColumn, 0, true);
    // The cell's position is relative to the table and has to be turned into screen coordinates
    // for the mouse. The parameter column shows plain text, while the sliders and the toggle are
    // components that take clicks themselves.
    ASSERT_TRUE (test::clickAt (panel->getTable().localPointToGlobal (row0.getCentre())));
    ASSERT_TRUE (test::pumpUntil ([panel] { return panel->getTable().getSelectedRow() == 0; }));
    // The key goes to whichever window has the focus, so it is set before Delete is sent.
    ASSERT_TRUE (test::focusWindow (*root));
    ASSERT_TRUE (test::xdotool ({ "key", "Delete" }));
    // One key press takes two of the four mappings away, since A's gain was learned on both
    // controllers.
    ASSERT_TRUE (test::pumpUntil ([this] { return handler().getNumActiveConnections() == 2; }));
    EXPECT_EQ (panel->getTable().getNumRows(), 2);
    EXPECT_EQ (handler().getEntryAtIndex (0).targetProcessor.get(), b);
}

TEST_F (ParameterTables, MacroTableFollowsConnectionsAndKeepsIntervalAndSkew)
{
    processor.getMacroManager().setMacroEnabledOnFrontend (false);
    // Connected while macros are off, on macro 2 and with an unusual interval and skew. The
    // connection has to turn up in the table once macros are on, and its interval and skew have to
    // survive the later edits.
    macros().addControlledParameter (2, a->getId(), ModulatorSynth::Gain, "Gain", Range (0.0, 1.0, 0.01, 0.5));

    auto* panel = show<FrontendMacroPanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getName(), "Macro Edit Table");
    EXPECT_EQ (panel->getTable().getHeader().getColumnName (1), "Source");

    // Off: no rows, and the dark red notice over the whole panel.
    EXPECT_EQ (panel->getNumRows(), 0);
    EXPECT_EQ (panel->getNumListedRows(), 0);
    // A rough lower limit, as the number of coloured pixels depends on the font.
    EXPECT_GT (countNoticePixels (*panel), 200) << "the notice is drawn";

    processor.getMacroManager().setMacroEnabledOnFrontend (true);
    macros().getMacroControlData (0)->setMacroName ("Tone");
    macros().addControlledParameter (0, b->getId(), ModulatorSynth::Balance, "Balance", Range (-100.0, 100.0, 1.0));

    // The connection change filled the table: macro 0's row first.
    ASSERT_EQ (panel->getTable().getNumRows(), 2);
    EXPECT_EQ (panel->getNumListedRows(), 2);
    EXPECT_EQ (rowText (*panel, 0), "Tone Balance");
    EXPECT_EQ (panel->getCellText (1, TableFloatingTileBase::ParameterColumn), "Gain");
    EXPECT_EQ (panel->getCellText (1, TableFloatingTileBase::IndexColumn), macros().getMacroControlData (2)->getMacroName());

    EXPECT_EQ (countNoticePixels (*panel), 0) << "no notice while macros are on";

    // Only start and end are stored.
    EXPECT_TRUE (panel->setRange (1, Range (0.2, 0.8, 0.0, 1.0)));
    // A reference, so the checks further down see the edits made through the slider. It must not
    // be used after the connection is deleted.
    const auto& sweep = macros().getMacroControlData (2)->getParameter (0)->getSweepRange();
    EXPECT_EQ (sweep.start, 0.2);
    EXPECT_EQ (sweep.end, 0.8);
    // The range passed in had interval 0 and skew 1; both are dropped in favour of what the
    // connection was made with.
    EXPECT_EQ (sweep.interval, 0.01);
    EXPECT_EQ (sweep.skew, 0.5);

    // The slider edits go the same way; Min at the maximum snaps back.
    auto* min = sliderCell (*panel, 1, TableFloatingTileBase::MinColumn);
    ASSERT_NE (min, nullptr);
    min->getSlider().setValue (0.9, juce::sendNotificationSync);
    // 0.9 is above the maximum of 0.8, so the slider goes back to 0.8 and the stored start stays
    // 0.2.
    EXPECT_EQ (sweep.start, 0.2);
    EXPECT_DOUBLE_EQ (min->getSlider().getValue(), 0.8);
    min->getSlider().setValue (0.3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (sweep.start, 0.3);
    EXPECT_EQ (sweep.skew, 0.5);

    panel->setInverted (0, true);
    EXPECT_TRUE (macros().getMacroControlData (0)->getParameter (0)->isInverted());
    EXPECT_TRUE (panel->isInverted (0));

    // Delete goes to the owning macro.
    panel->deleteKeyPressed (1);
    // Row 1 of the table is the first parameter of macro 2, so that macro is left empty while
    // macro 0 keeps its row.
    EXPECT_EQ (macros().getMacroControlData (2)->getNumParameters(), 0);
    EXPECT_EQ (panel->getTable().getNumRows(), 1);

    // A record that is gone reads as nothing.
    macros().getMacroControlData (0)->removeParameter ("Balance");
    // The connection was removed at the macro, not through the panel, and the table has followed
    // without the message loop.
    EXPECT_EQ (panel->getTable().getNumRows(), 0);
    // Row 0 no longer exists and is treated like any row past the end.
    EXPECT_EQ (rowText (*panel, 0), " ");
    EXPECT_FALSE (panel->setRange (0, Range (0.1, 0.2)));
}

// This thread edits both tables while a second one processes blocks that read the same mappings.
// The final values are checked only after that thread has been joined.
TEST_F (ParameterTables, EditsWhileTheAudioThreadReadsTheMappings)
{
    // Controller 20 drives A's balance; the audio thread moves macro 0, which drives B's balance.
    learn (a, ModulatorSynth::Balance, 20, Range (-100.0, 100.0, 1.0));
    processor.getMacroManager().setMacroEnabledOnFrontend (true);
    macros().addControlledParameter (0, b->getId(), ModulatorSynth::Balance, "Balance", Range (-100.0, 100.0, 1.0));

    auto* learnPanel = show<MidiLearnPanel>();
    ASSERT_NE (learnPanel, nullptr);
    ASSERT_EQ (learnPanel->getNumRows(), 1);
    constexpr int row = 0;

    // The learn panel fills the root tile, so the macro panel gets a tile of its own; both have to
    // exist at the same time.
    auto macroTile = std::make_unique<FloatingTile> (&processor, nullptr);
    macroTile->setSize (500, 300);
    ASSERT_TRUE (macroTile->loadFromJSON (R"({"Type": "FrontendMacroPanel"})"));
    auto* macroPanel = dynamic_cast<FrontendMacroPanel*> (macroTile->getCurrentFloatingPanel());
    ASSERT_NE (macroPanel, nullptr);
    ASSERT_EQ (macroPanel->getNumRows(), 1);

    processor.setNonRealtime (true);
    processor.prepareToPlay (44100.0, 64);

    // The counter and the stop flag are written by one thread and read by the other, hence atomic.
    // The thread holds references to them, so it has to be joined before they go out of scope.
    std::atomic<int> blocks { 0 };
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 64);
        juce::MidiBuffer midi;

        for (int i = 0; ! stop.load(); ++i)
        {
            midi.clear();
            // Runs through the controller values 0 to 127 and starts again.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, i % 128), 0);
            processor.processBlock (buffer, midi);
            // Steps of 7 also reach each of the 128 values, but in jumps: 0, 7, up to 126, then 5.
            macros().setMacroControl (0, (float) ((i * 7) % 128), juce::dontSendNotification);
            // Counted at the end of a round, so a counted block has finished its reading of both
            // mappings.
            blocks.fetch_add (1);
        }
    });

    // Each edit is followed by blocks that read it: counted, not timed.
    auto blocksAfterThis = [&blocks]
    {
        // One more block would not be enough: the one running now may have read the mappings
        // before the edit. With two more counted, at least the second began after it.
        const int from = blocks.load();
        // Only keeps a stuck audio thread from hanging the test; a normal run ends by the count
        // long before.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes (2);

        while (blocks.load() < from + 2 && std::chrono::steady_clock::now() < bound)
            std::this_thread::yield();

        return blocks.load() >= from + 2;
    };

    constexpr int numEdits = 40;

    for (int i = 0; i < numEdits; ++i)
    {
        // The ranges grow with each round, from -10..10 in the first to -49..49 in the last for
        // the controller, and from -5..10 to -44..49 for the macro.
        const double end = 10.0 + i;
        EXPECT_TRUE (learnPanel->setRange (row, Range (-10.0 - i, end, 1.0)));
        // The two inversion flags switch in each round and are always opposite to each other. The
        // last round, 39, is odd and leaves the learned mapping inverted.
        learnPanel->setInverted (row, (i % 2) == 1);
        EXPECT_TRUE (macroPanel->setRange (0, Range (-5.0 - i, end, 1.0)));
        macroPanel->setInverted (0, (i % 2) == 0);
        // Makes the audio thread read each edit before the next one; otherwise many of them could
        // fall between two blocks.
        ASSERT_TRUE (blocksAfterThis());
    }

    stop = true;
    // After the join no block is running, so the entry and the attribute can be read without
    // meeting a write.
    audio.join();

    const auto last = handler().getEntryAtIndex (row);
    // The last round gives -10 - 39 = -49 here and 10 + 39 = 49 for the end.
    EXPECT_EQ (last.valueRange.start, -10.0 - (numEdits - 1));
    EXPECT_EQ (last.valueRange.end, 10.0 + numEdits - 1);
    EXPECT_TRUE (last.inverted);

    // Every value the controller wrote lies inside one of the ranges given.
    EXPECT_GE (a->getAttribute (ModulatorSynth::Balance), -10.0f - numEdits);
    // The limits of -50 and 50 are one wider than the last range. The starting range of -100..100
    // does not matter, because blocks ran after the last edit and wrote the attribute again.
    EXPECT_LE (a->getAttribute (ModulatorSynth::Balance), 10.0f + numEdits);
}

} // namespace
} // namespace orva

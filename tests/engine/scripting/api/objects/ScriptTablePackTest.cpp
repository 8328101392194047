// The table and slider-pack components of a script MIDI processor below a
// synth that also holds a velocity modulator (a table module) and an
// arpeggiator (a slider-pack module): reading, the stored "data", the
// connections to modules and data objects, the values handed to scripts, and
// the data kept through the processor's state.

#include "engine/core/modulation/ModulatorChain.h"
#include "engine/modules/modulators/VoiceStartModulators.h"
#include "engine/scripting/api/ScriptDataObjects.h"
#include "engine/scripting/content/ScriptSliderPack.h"
#include "engine/scripting/content/ScriptTable.h"
#include "tests/engine/script_processors/hardcoded/HardcodedRig.h"

#include <cstring>
#include <mutex>

namespace orva
{
namespace
{

using ScriptingApi::ScriptSliderPack;
using ScriptingApi::ScriptTable;

/** The non-fatal reports of the methods, which the product drops. */
struct TablePackReports
{
    // The observer is handed over as a plain function without an object, so it reaches its list
    // through this one instance. The instance outlives the single tests, and reports left by one
    // would be seen by the next unless they are taken.
    static TablePackReports& get()
    {
        static TablePackReports r;
        return r;
    }

    static void observe (const juce::String& text)
    {
        auto& r = get();
        const std::lock_guard<std::mutex> l (r.lock);
        r.texts.add (text);
    }

    // Copies and clears under one lock, so a report that arrives meanwhile is kept for the next
    // call. Tests use it in two steps: a first call drops what came before, a second returns just
    // what the statement in between reported.
    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> l (lock);
        auto copy = texts;
        texts.clear();
        return copy;
    }

    std::mutex lock;
    juce::StringArray texts;
};

// A failed decoding is recorded but does not end the test, so callers check the size of the block
// before they read from it.
juce::MemoryBlock decoded (const juce::var& text)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (text.toString())) << text.toString();
    return block;
}

// Two end points at the same height give a curve with the same value at each index, so a read
// shows which table it came from.
juce::Array<Table::GraphPoint> flatAt (float y)
{
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, y, 0.5f });
    points.add ({ 1.0f, y, 0.5f });
    return points;
}

// Sets up a rig with one module for each kind of data, a script with one component of each kind,
// and an observer that collects reports. Tests act through the script with evaluate(), run() and
// use(), then look at the native components and modules directly.
struct TablePack : public test::HardcodedRig
{
    // The modules are added before the script is compiled, so they can be found by name from the
    // first statement on. The casts come after it, since the components exist only once the script
    // has run.
    void SetUp() override
    {
        velocity = new VelocityModulator (&controller, "Velo", 16, Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (velocity, nullptr);
        arp = add ("Arpeggiator", "Arp");
        ASSERT_NE (arp, nullptr);

        const auto r = compile (test::Script (
            "const var t = Content.addTable(\"T\", 10, 20);\n"
            "const var p = Content.addSliderPack(\"P\", 0, 0);\n"
            "inline function use(c, d) { c.referToData(d); }\n"));
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

        table = dynamic_cast<ScriptTable*> (content().getComponentWithName ("T").get());
        pack = dynamic_cast<ScriptSliderPack*> (content().getComponentWithName ("P").get());
        ASSERT_NE (table, nullptr);
        ASSERT_NE (pack, nullptr);

        // Installed after the compilation and emptied at once, so each test starts without reports
        // from its own setup or from an earlier test.
        ScriptingObject::setReportObserver (&TablePackReports::observe);
        TablePackReports::get().take();
    }

    // The observer is static state and would otherwise go on collecting after the fixture is gone.
    void TearDown() override { ScriptingObject::setReportObserver (nullptr); }

    ScriptingApi::Content& content() { return *processor->getScriptingContent(); }

    /** Runs the script's use(component, data) with a native object. */
    void use (const char* component, const juce::var& data)
    {
        // The engine is used from the test's own thread, so the lock of the script threads is held
        // for the whole call.
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        auto* engine = processor->getScriptEngine();
        auto r = juce::Result::ok();
        // The component's name is evaluated to get the script's object for it. The data goes in as
        // an argument because a native object can't be written into the source text of evaluate().
        engine->callFunctionFromOutside (engine->evaluate ("use"), { engine->evaluate (component), data }, &r);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    juce::StringArray reports() { return TablePackReports::get().take(); }

    /** Runs statements in the processor's engine. */
    void run (const juce::String& code)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        const auto r = processor->getScriptEngine()->execute (code);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    }

    VelocityModulator* velocity = nullptr;
    HardcodedScriptProcessor* arp = nullptr;
    ScriptTable* table = nullptr;
    ScriptSliderPack* pack = nullptr;
};

//==============================================================================
TEST_F (TablePack, PropertiesFollowTheBaseAndHideWhatTheKindDoesNotUse)
{
    // "own" is in the order of the property indices, as its entries are looked up at
    // numBaseProperties + i; moving a name within the list fails the test. "hidden" has no order,
    // since it is only checked for absence.
    struct Case { ScriptingApi::Content::ScriptComponent* c; juce::StringArray own; juce::StringArray hidden; int width, height; };

    const Case cases[] = {
        { table, { "tableIndex", "customColours" },
          { "max", "min", "defaultValue", "textColour", "macroControl", "parameterId", "pluginParameterName", "isMetaParameter", "linkedTo" },
          100, 50 },
        { pack, { "sliderAmount", "stepSize", "flashActive", "showValueOverlay", "SliderPackIndex" },
          { "macroControl", "parameterId", "linkedTo", "isMetaParameter", "isPluginParameter", "pluginParameterName" },
          200, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.c->objectTypeId().toString());
        const auto names = c.c->getAllPropertyNames();

        for (int i = 0; i < c.own.size(); ++i)
        {
            EXPECT_EQ (c.c->getIdFor (ScriptingApi::Content::ScriptComponent::numBaseProperties + i).toString(), c.own[i]);
            EXPECT_TRUE (names.contains (c.own[i])) << c.own[i];
        }

        for (const auto& h : c.hidden)
            EXPECT_FALSE (names.contains (h)) << h;

        EXPECT_EQ (c.c->getPosition().getWidth(), c.width);
        EXPECT_EQ (c.c->getPosition().getHeight(), c.height);
    }

    EXPECT_EQ ((int) evaluate ("t.get(\"tableIndex\")"), 0);
    EXPECT_EQ ((juce::int64) evaluate ("p.get(\"itemColour\")"), 0x77FFFFFF);
    // "textColour" is among the hidden properties of the table, but the slider pack keeps it and
    // has a default for it.
    EXPECT_EQ ((juce::int64) evaluate ("p.get(\"textColour\")"), 0x33FFFFFF);
    EXPECT_EQ ((juce::int64) evaluate ("p.get(\"bgColour\")"), 0);
}

TEST_F (TablePack, TableDataIsEmptyForTheDefaultLineAndThreePointsAfterOneIsAdded)
{
    EXPECT_EQ (table->exportAsValueTree().getProperty ("data").toString(), "");

    auto points = table->getTable().getGraphPoints();
    // Inserted between the two end points, so that the points stay ordered by x: 0, 0.5, 1.
    points.insert (1, { 0.5f, 0.2f, 0.5f });
    table->getTable().setGraphPoints (points, -1);
    table->getTable().fillLookUpTable();

    const auto block = decoded (table->exportAsValueTree().getProperty ("data"));
    // 3 points * 3 floats * 4 bytes = 36.
    ASSERT_EQ (block.getSize(), 36u) << "three points of x, y and curve";

    // Each point takes three floats in a row, so index 3 is the x of the second point, 4 its y,
    // and 6 the x of the last point.
    float values[9];
    std::memcpy (values, block.getData(), sizeof (values));
    EXPECT_EQ (values[3], 0.5f);
    EXPECT_EQ (values[4], 0.2f);
    EXPECT_EQ (values[6], 1.0f);

    // A restore of a state without "data" gives the default line back.
    table->restoreFromValueTree (juce::ValueTree ("Control"));
    EXPECT_EQ (table->exportAsValueTree().getProperty ("data").toString(), "");
}

TEST_F (TablePack, TableReadsMoveTheRulerAndBecomeTheValueAndStayInsideTheTable)
{
    // The default line gives 64 / 127 = 0.504 here, while the ruler below divides by the table's
    // size: 64 / 128 = 0.5.
    EXPECT_NEAR ((double) evaluate ("t.getTableValue(64)"), 0.5, 0.01);
    EXPECT_EQ ((int) evaluate ("t.getValue()"), 64);
    EXPECT_FLOAT_EQ (table->getRulerPosition(), 0.5f);

    table->getTable().setGraphPoints (flatAt (0.3f), -1);
    table->getTable().fillLookUpTable();
    // Written straight into the lookup table after it was filled, as filling it again would
    // overwrite both entries. With ends that differ from the 0.3 between them, a clamped read
    // shows which end it was clamped to.
    table->getTable().getWritePointer()[0] = 0.1f;
    table->getTable().getWritePointer()[127] = 0.9f;

    struct Case { int index; float expected; float ruler; };

    // The read and the ruler are clamped to the table, but the component's value keeps the index
    // as it was passed. Index 128 reads entry 127 and puts the ruler at 127 / 128, while
    // getValue() still returns 128.
    for (auto c : { Case { -1, 0.1f, 0.0f }, Case { -100000, 0.1f, 0.0f }, Case { 128, 0.9f, 127.0f / 128.0f },
                    Case { 1 << 30, 0.9f, 127.0f / 128.0f } })
    {
        EXPECT_FLOAT_EQ ((float) (double) evaluate ("t.getTableValue(" + juce::String (c.index) + ")"), c.expected) << c.index;
        EXPECT_FLOAT_EQ (table->getRulerPosition(), c.ruler) << c.index;
        EXPECT_EQ ((int) evaluate ("t.getValue()"), c.index);
    }
}

TEST_F (TablePack, TableConnectsToAModuleBelowTheSynthAndFallsBackToItsOwn)
{
    // At index 100 the module's curve gives 0.25 and the component's own line about 0.787, so the
    // value read tells which of the two tables is in use.
    velocity->getTable (0)->setGraphPoints (flatAt (0.25f), -1);
    velocity->getTable (0)->fillLookUpTable();

    EXPECT_TRUE (table->getOptionsFor ("processorId").contains ("Velo"));
    EXPECT_FALSE (table->getOptionsFor ("processorId").contains ("Arp"));

    struct Case { const char* connect; const char* back; const char* report; };

    // The first two cases connect by method and by property and fall back through an unknown name;
    // the third falls back through an argument that is no data object. Each way back leaves its
    // own report.
    for (auto c : { Case { "t.connectToOtherTable(\"Velo\", 0)", "t.connectToOtherTable(\"Nope\", 0)", "Nope was not found." },
                    Case { "t.set(\"processorId\", \"Velo\")", "t.set(\"processorId\", \"Nope\")", "Nope was not found." },
                    Case { "t.connectToOtherTable(\"Velo\", 0)", "t.referToData(5)", "Invalid table" } })
    {
        SCOPED_TRACE (c.connect + juce::String (" / ") + c.back);
        evaluate (c.connect);
        EXPECT_EQ (table->getCurrentTable(), velocity->getTable (0));
        EXPECT_EQ (table->getConnectedTableProcessor(), velocity);
        EXPECT_NEAR ((double) evaluate ("t.getTableValue(100)"), 0.25, 1.0e-6);

        // Restoring the component's state writes into the module's table.
        MidiTable flat;
        flat.setGraphPoints (flatAt (0.75f), -1);
        auto state = table->exportAsValueTree();
        state.setProperty ("data", flat.exportData(), nullptr);
        table->restoreFromValueTree (state);
        EXPECT_NEAR (velocity->getTable (0)->getEntry (30), 0.75f, 1.0e-6f);
        // The restore above has changed the module itself, so its curve is put back for the next
        // case.
        velocity->getTable (0)->setGraphPoints (flatAt (0.25f), -1);
        velocity->getTable (0)->fillLookUpTable();

        // Drops earlier reports, so that the comparison below sees only the one from the way back.
        reports();
        evaluate (c.back);
        EXPECT_EQ (reports(), juce::StringArray (c.report));
        EXPECT_FALSE (table->isUsingOtherTable());
        EXPECT_NEAR ((double) evaluate ("t.getTableValue(100)"), 100.0 / 127.0, 0.01) << "its own line again";
        // Leaves the property at a blank, which the check after the loop expects to find
        // unchanged.
        evaluate ("t.set(\"processorId\", \" \")");
    }

    // The properties stay as the script set them; "parameterId" can't be set.
    evaluate ("t.connectToOtherTable(\"Velo\", 0)");
    // connectToOtherTable() makes the connection without writing "processorId", so the blank from
    // the loop is still there.
    EXPECT_EQ (evaluate ("t.get(\"processorId\")").toString(), " ");
    evaluate ("t.set(\"parameterId\", \"UseTable\")");
    EXPECT_EQ (evaluate ("t.get(\"parameterId\")").toString(), "");
}

TEST_F (TablePack, TableReadsADataObjectWhileItLives)
{
    juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptTableData> data (new ScriptingObjects::ScriptTableData (processor));
    data->getTable().setGraphPoints (flatAt (0.4f), -1);
    data->getTable().fillLookUpTable();
    // This table has 512 entries where the component's own has 128. Index 200 is therefore a
    // normal read here, and 9000 is clamped to entry 511.
    data->getTable().getWritePointer()[0] = 0.05f;
    data->getTable().getWritePointer()[511] = 0.95f;

    use ("t", juce::var (data.get()));
    EXPECT_TRUE (table->isUsingOtherTable());
    EXPECT_NEAR ((double) evaluate ("t.getTableValue(200)"), 0.4, 1.0e-6);
    EXPECT_NEAR ((double) evaluate ("t.getTableValue(-3)"), 0.05, 1.0e-6) << "below the table: its first value";
    EXPECT_NEAR ((double) evaluate ("t.getTableValue(9000)"), 0.95, 1.0e-6) << "past it: its last";

    reports();
    // The component must not keep the object alive. Once the test gives up its reference, a read
    // returns -1 with a report and does not fall back to the component's own table.
    data = nullptr;
    EXPECT_EQ ((double) evaluate ("t.getTableValue(10)"), -1.0) << "the object is gone";
    EXPECT_EQ (reports(), juce::StringArray ("Connected Table was not found!"));
    EXPECT_FALSE (table->exportAsValueTree().hasProperty ("data")) << "no table to store";
}

TEST_F (TablePack, TableSnapValuesAndPopupFunctionAnnounceParameterId)
{
    // Notes the name of each changed property in order, so the test can count the announcements as
    // well as identify them.
    struct Counter : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changed.add (id.toString()); }
        juce::StringArray changed;
    } counter;

    auto tree = table->getPropertyValueTree();
    tree.addListener (&counter);

    evaluate ("t.setSnapValues([0.25, 0.5])");
    EXPECT_EQ (table->getSnapValues().size(), 2);
    evaluate ("t.setSnapValues(3)");
    EXPECT_EQ ((int) table->getSnapValues(), 3) << "stored though it is no array";
    EXPECT_EQ (reports(), juce::StringArray ("You must call setSnapValues with an array"));
    run ("t.setTablePopupFunction(function(v) { return v; });");

    // One entry for each of the three calls, including the one with a number in place of an array.
    EXPECT_EQ (counter.changed, juce::StringArray ({ "parameterId", "parameterId", "parameterId" }));
    // The name serves only as a signal: listeners are told of a change, but no such property is
    // stored in the tree.
    EXPECT_FALSE (tree.hasProperty ("parameterId"));
    tree.removeListener (&counter);
}

//==============================================================================
TEST_F (TablePack, PackStartsWithSixteenSlidersOfOneAndShapesItsOwnData)
{
    EXPECT_EQ ((int) evaluate ("p.getNumSliders()"), 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (pack->getSliderPackData().getValue (i), 1.0f) << i;

    evaluate ("p.set(\"sliderAmount\", 4)");
    // With four sliders, the writes to 4 and -1 are out of range and have no effect. Slider 4
    // therefore reads 1.0 and not 0.9 once the pack has grown to eight.
    run ("p.setSliderAtIndex(0, 0.1); p.setSliderAtIndex(3, 0.4); p.setSliderAtIndex(4, 0.9); p.setSliderAtIndex(-1, 0.9);");
    evaluate ("p.set(\"sliderAmount\", 8)");
    ASSERT_EQ ((int) evaluate ("p.getNumSliders()"), 8);

    // Growing keeps the values at 0 and 3 and fills the new sliders with the default of 1.
    const float expected[] = { 0.1f, 1.0f, 1.0f, 0.4f, 1.0f, 1.0f, 1.0f, 1.0f };

    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ ((float) (double) evaluate ("p.getSliderValueAt(" + juce::String (i) + ")"), expected[i]) << i;

    // The loop read slider 7 last, and a read through the script moves the displayed index. The
    // read past the end comes after this check and returns 0.
    EXPECT_EQ (pack->getSliderPackData().getDisplayedIndex(), 7);
    EXPECT_EQ ((double) evaluate ("p.getSliderValueAt(8)"), 0.0);

    // Each property on a new pack: range and step as they end up.
    struct Case { const char* id; juce::var value; double start, end, step; };

    // Starting from a range of 0 to 1, a minimum of 2 lies above the maximum and pulls it along,
    // giving 2 to 2. A maximum that is not a number leaves the range as it was, and 1000 sliders
    // are held to maxSliders.
    for (const auto& c : { Case { "max", 4, 0.0, 4.0, 0.01 }, Case { "min", 2, 2.0, 2.0, 0.01 },
                           Case { "min", -3, -3.0, 1.0, 0.01 }, Case { "stepSize", 0.5, 0.0, 1.0, 0.5 },
                           Case { "max", std::nan (""), 0.0, 1.0, 0.01 }, Case { "sliderAmount", 1000, 0.0, 1.0, 0.01 } })
    {
        // Two ids occur twice, so the expected start is added to the label.
        SCOPED_TRACE (juce::String (c.id) + (c.value.isString() ? c.value.toString() : juce::String ((int) c.start)));
        // A new pack for each case, because ranges would add up otherwise: a minimum of 2 after a
        // maximum of 4 would end as 2 to 4. The reference-counted pointer deletes it after each
        // pass.
        const juce::ReferenceCountedObjectPtr<ScriptSliderPack> fresh (new ScriptSliderPack (processor, content(), {}, 0, 0));
        fresh->setScriptObjectPropertyWithChangeMessage (c.id, c.value);
        const auto& d = fresh->getSliderPackData();
        EXPECT_EQ (d.getRange().getStart(), c.start);
        EXPECT_EQ (d.getRange().getEnd(), c.end);
        EXPECT_EQ (d.getStepSize(), c.step);
        EXPECT_LE (d.getNumSliders(), ScriptSliderPack::maxSliders);
    }

    run ("p.set(\"flashActive\", false); p.set(\"showValueOverlay\", false);");
    EXPECT_FALSE (pack->getSliderPackData().isFlashActive());
    EXPECT_FALSE (pack->getSliderPackData().isValueOverlayShown());
    EXPECT_EQ (pack->getOptionsFor ("stepSize"), juce::StringArray ({ "0.01", "0.1", "1.0" }));
    evaluate ("p.set(\"parameterId\", \"Gain\")");
    EXPECT_EQ (evaluate ("p.get(\"parameterId\")").toString(), "");
}

TEST_F (TablePack, PackSetValueTakesArraysAndHandsOutAFixedSizeBuffer)
{
    // The length of the array sets the number of sliders: 16 become 3.
    evaluate ("p.setValue([0.1, 0.2, 0.3])");
    ASSERT_EQ ((int) evaluate ("p.getNumSliders()"), 3);
    EXPECT_FLOAT_EQ (pack->getSliderPackData().getValue (2), 0.3f);

    reports();
    evaluate ("p.setValue(5)");
    EXPECT_EQ (reports(), juce::StringArray ("You must call setValue() with an array for Slider Packs"));
    EXPECT_EQ ((int) evaluate ("p.getNumSliders()"), 3);

    // The script holds a buffer of the values; the pack then grows and shrinks.
    run ("var held = p.getValue();");
    auto* held = dynamic_cast<juce::VariantBuffer*> (evaluate ("held").getObject());
    ASSERT_NE (held, nullptr);
    ASSERT_EQ (held->getSize(), 3);
    EXPECT_FLOAT_EQ (held->getReadPointer()[1], 0.2f);

    // Growing to 128 and shrinking to 1 changes the pack's own storage both ways. The held buffer
    // must be independent of it, so its three values still add up to 0.1 + 0.2 + 0.3 = 0.6.
    evaluate ("p.set(\"sliderAmount\", 128)");
    evaluate ("p.set(\"sliderAmount\", 1)");
    EXPECT_EQ (held->getSize(), 3) << "the buffer keeps its size";
    EXPECT_NEAR ((double) evaluate ("held[0] + held[1] + held[2]"), 0.6, 1.0e-6);

    // It has no way to grow.
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (controller).getLock());
        // Executed directly, as run() would fail the test on a script error. Whether these
        // statements raise one does not matter here, only that the buffer's size stays the same.
        processor->getScriptEngine()->execute ("held.push(1.0); held[3] = 1.0;");
    }

    EXPECT_EQ (held->getSize(), 3);

    // Writes in place, handed back with setValue.
    evaluate ("held[1] = 0.75");
    evaluate ("p.setValue(held)");
    // The pack was down to one slider, so handing the buffer back also restores the count of
    // three.
    ASSERT_EQ (pack->getSliderPackData().getNumSliders(), 3);
    EXPECT_FLOAT_EQ (pack->getSliderPackData().getValue (1), 0.75f);

    // More sliders than a pack holds are refused.
    run ("var many = []; for (i = 0; i < 200; i++) many.push(0.5); p.setValue(many);");
    EXPECT_EQ (pack->getSliderPackData().getNumSliders(), 3);

    // The component's value in its stored state is not the buffer.
    const auto state = pack->exportAsValueTree();
    // 3 sliders * 4 bytes = 12.
    EXPECT_EQ (decoded (state.getProperty ("data")).getSize(), 12u);
}

TEST_F (TablePack, PackWidthArrayMustHaveOneEntryMoreThanSliders)
{
    // The array holds the borders between sliders, both outer edges included, so two sliders need
    // three entries.
    run ("p.set(\"sliderAmount\", 2); p.setWidthArray([0, 0.5, 1]);");
    EXPECT_TRUE (reports().isEmpty());
    EXPECT_EQ (pack->getWidthArray().size(), 3);

    // Three sliders need four entries. The report is only a notice, since the array replaces the
    // former one anyway.
    run ("p.set(\"sliderAmount\", 3); p.setWidthArray([0, 0.25, 1]);");
    EXPECT_EQ (reports(), juce::StringArray ("Width array length must be numSliders + 1"));
    EXPECT_EQ ((double) pack->getWidthArray()[1], 0.25) << "stored all the same";

    evaluate ("p.setWidthArray(7)");
    EXPECT_EQ ((double) pack->getWidthArray()[1], 0.25) << "a non-array changes nothing";
}

TEST_F (TablePack, PackShowsAModulesPackOrADataObjectAndFallsBackToItsOwn)
{
    // The list of modules depends on the kind of data: the arpeggiator has slider packs, the
    // velocity modulator a table.
    EXPECT_TRUE (pack->getOptionsFor ("processorId").contains ("Arp"));
    EXPECT_FALSE (pack->getOptionsFor ("processorId").contains ("Velo"));

    // Index 1 selects the second pack of the arpeggiator, compared by address below.
    run ("p.set(\"SliderPackIndex\", 1); p.set(\"processorId\", \"Arp\");");
    auto* arpVelocities = dynamic_cast<SliderPackProcessor*> (arp)->getSliderPackData (1);
    EXPECT_EQ (&pack->getSliderPackData(), arpVelocities);
    EXPECT_EQ ((double) evaluate ("p.getSliderValueAt(0)"), 127.0);

    evaluate ("p.set(\"sliderAmount\", 2)");
    EXPECT_EQ (arpVelocities->getNumSliders(), 4) << "ignored while another pack is shown";

    reports();
    evaluate ("p.set(\"processorId\", \"Nope\")");
    EXPECT_EQ (reports(), juce::StringArray ("Nope was not found."));
    EXPECT_FALSE (pack->isUsingOtherData());

    // A data object: shown while it lives, then the own sixteen again.
    {
        // The inner scope ends the object's life, which sets off the fallback checked after it.
        juce::ReferenceCountedObjectPtr<ScriptingObjects::ScriptSliderPackData> data (new ScriptingObjects::ScriptSliderPackData (processor));
        data->getSliderPackData().setNumSliders (5);
        use ("p", juce::var (data.get()));
        EXPECT_EQ ((int) evaluate ("p.getNumSliders()"), 5);
        // Unlike "sliderAmount", which is ignored while another pack is shown, setValue() writes
        // to the shown data and resizes it from five to two.
        evaluate ("p.setValue([0.5, 0.5])");
        EXPECT_EQ (data->getSliderPackData().getNumSliders(), 2);
    }

    EXPECT_FALSE (pack->isUsingOtherData());
    // The component's own pack was untouched while others were shown: still sixteen sliders, the
    // last one at 1.
    EXPECT_EQ ((int) evaluate ("p.getNumSliders()"), 16);
    EXPECT_EQ ((double) evaluate ("p.getSliderValueAt(15)"), 1.0);

    reports();
    evaluate ("p.referToData(5)");
    EXPECT_EQ (reports(), juce::StringArray ("not a valid SliderPackData object"));
    EXPECT_EQ ((int) evaluate ("p.getNumSliders()"), 16);
}

//==============================================================================
TEST_F (TablePack, DataStaysByteIdenticalThroughTheProcessorsState)
{
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.1f, 0.5f });
    points.add ({ 0.3f, 0.77f, 0.2f });
    points.add ({ 1.0f, 0.4f, 0.9f });
    table->getTable().setGraphPoints (points, -1);
    table->getTable().fillLookUpTable();
    evaluate ("p.setValue([0.125, 0.3, 0.7, 1.0, 0.0])");

    const auto tableData = table->exportAsValueTree().getProperty ("data").toString();
    const auto packData = pack->exportAsValueTree().getProperty ("data").toString();
    // Three points give 3 * 3 * 4 = 36 bytes, and five sliders 5 * 4 = 20.
    ASSERT_EQ (decoded (tableData).getSize(), 36u);
    ASSERT_EQ (decoded (packData).getSize(), 20u);

    const auto state = processor->exportAsValueTree();
    auto* restored = addProcessor ("Restored");
    // The second processor is compiled with the same component names first, so that the restore
    // finds controls to put the data into.
    ASSERT_TRUE (compile (restored, test::Script (
        "const var t = Content.addTable(\"T\", 10, 20);\n"
        "const var p = Content.addSliderPack(\"P\", 0, 0);\n")).r.wasOk());
    restored->restoreFromValueTree (state);

    auto& other = *restored->getScriptingContent();
    // The encoded strings are compared, not the values, so even a rounding in the last bit of a
    // float would fail.
    EXPECT_EQ (other.getComponentWithName ("T")->exportAsValueTree().getProperty ("data").toString(), tableData);
    EXPECT_EQ (other.getComponentWithName ("P")->exportAsValueTree().getProperty ("data").toString(), packData);

    // A stored interface without them: back to the defaults.
    content().restoreAllControlsFromPreset (juce::ValueTree ("Content"));
    EXPECT_EQ (table->exportAsValueTree().getProperty ("data").toString(), "");
    // Going back to the defaults resets the values but not the number of sliders, which stays at
    // the five set above.
    EXPECT_EQ (pack->getSliderPackData().getNumSliders(), 5);
    EXPECT_EQ (pack->getSliderPackData().getValue (3), 1.0f) << "every slider at the default";
    evaluate ("p.set(\"defaultValue\", 0.25)");
    content().restoreAllControlsFromPreset (juce::ValueTree ("Content"));
    EXPECT_EQ (pack->getSliderPackData().getValue (3), 0.25f) << "the script's \"defaultValue\"";
}

//==============================================================================
/** Encoded floats in the stored form ("count.characters"). */
juce::String encodedFloats (int numFloats, float value)
{
    juce::MemoryBlock block ((size_t) numFloats * sizeof (float));

    // The bytes are copied in one float at a time, because the block is untyped memory.
    for (int i = 0; i < numFloats; ++i)
        std::memcpy (static_cast<char*> (block.getData()) + (size_t) i * sizeof (float), &value, sizeof (float));

    return block.toBase64Encoding();
}

// Stored data beyond the components' bounds is refused before it is decoded:
// the values stay and the restore says which control refused what.
TEST_F (TablePack, OversizedStoredDataIsRefusedBeforeDecoding)
{
    evaluate ("p.setValue([0.125, 0.3, 0.7, 1.0, 0.0])");
    const auto packBefore = pack->exportAsValueTree().getProperty ("data").toString();
    const auto tableBefore = table->exportAsValueTree().getProperty ("data").toString();

    // The cases lie on both sides of each bound: 128 values are taken and 129 refused, 1,024
    // points are taken and 100,000 refused. The third case declares a huge count but carries only
    // four floats, so it is the declared size that must be checked, not the length of the text.
    const struct
    {
        const char* name;
        const char* control;
        juce::String data;
        const char* report; // empty: taken
    } cases[] {
        { "10 MB slider pack", "P", encodedFloats (10 * 1024 * 1024 / 4, 0.5f), "\"P\"" },
        { "129 values", "P", encodedFloats (129, 0.5f), "\"P\"" },
        { "a declared count beyond the bound", "P", "999999999." + encodedFloats (4, 0.5f).fromFirstOccurrenceOf (".", false, false), "declares" },
        { "128 values", "P", encodedFloats (128, 0.5f), "" },
        { "100,000 table points", "T", encodedFloats (100000 * 3, 0.5f), "\"T\"" },
        { "1,024 table points", "T", encodedFloats (1024 * 3, 0.5f), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An accepted case changes the components, so each pass starts by putting both back to the
        // values that packBefore and tableBefore describe.
        content().restoreFromValueTree (content().exportAsValueTree()); // back to the same values
        evaluate ("p.setValue([0.125, 0.3, 0.7, 1.0, 0.0])");
        table->getTable().restoreData (tableBefore);

        auto tree = content().exportAsValueTree();
        // Only one control's data is replaced, and the rest of the tree stays valid, so a report
        // can only come from the case at hand.
        tree.getChildWithProperty ("id", c.control).setProperty ("data", c.data, nullptr);
        const auto report = content().restoreAllControlsFromPreset (tree);

        const bool taken = juce::String (c.report).isEmpty();
        auto* component = content().getComponentWithName (c.control).get();
        const auto now = component->exportAsValueTree().getProperty ("data").toString();

        if (taken)
        {
            EXPECT_TRUE (report.isEmpty()) << report.joinIntoString ("\n");
            // Both "before" strings were taken with other data than the cases store, so an
            // accepted restore has to change the result.
            EXPECT_NE (now, component == pack ? packBefore : tableBefore);

            if (component == pack)
            {
                EXPECT_EQ (pack->getSliderPackData().getNumSliders(), 128);
            }
        }
        else
        {
            EXPECT_EQ (now, component == pack ? packBefore : tableBefore) << "the values stay";
            // Exactly one report is expected. It has to name the refused control or, for the false
            // count, say that the data declares too much.
            EXPECT_TRUE (report.size() == 1 && report[0].contains (c.report)) << report.joinIntoString ("\n");
        }
    }
}

} // namespace
} // namespace orva

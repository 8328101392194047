// The table and slider-pack components: reading by index with the ruler and
// the displayed index, the values stored with the component and restored
// from its child, and the Content's add calls of a script.

#include "engine/scripting/content/ScriptSliderPack.h"
#include "engine/scripting/content/ScriptTable.h"
#include "tests/engine/script_processors/hardcoded/HardcodedRig.h"

namespace orva
{
namespace
{

using ScriptingApi::ScriptSliderPack;
using ScriptingApi::ScriptTable;

struct DataComponents : public test::HardcodedRig
{
    ScriptingApi::Content& content() { return processor->getScriptingContent()[0]; }
};

TEST_F (DataComponents, TableReadsByLimitedIndexAndKeepsItsCurve)
{
    auto* table = content().addComponent<ScriptTable> ("Table", 0, 0);
    ASSERT_NE (table, nullptr);

    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 1.0f, 0.5f });
    points.add ({ 1.0f, 0.0f, 0.5f });
    table->getTable().setGraphPoints (points, -1);
    table->getTable().fillLookUpTable();

    struct Case { int index; int read; };

    for (auto c : { Case { 0, 0 }, Case { 64, 64 }, Case { 127, 127 }, Case { -5, 0 }, Case { 500, 127 } })
    {
        EXPECT_FLOAT_EQ (table->getTableValue (c.index), table->getTable().getEntry (c.read)) << c.index;
        EXPECT_FLOAT_EQ (table->getRulerPosition(), (float) c.read / 128.0f) << c.index;
    }

    EXPECT_GT (table->getTableValue (0), 0.99f);
    EXPECT_LT (table->getTableValue (127), 0.02f);

    // Stored with the component, restored into another.
    const auto stored = table->exportAsValueTree();
    auto* other = content().addComponent<ScriptTable> ("Other", 0, 0);
    EXPECT_NEAR (other->getTableValue (127), 1.0f, 0.02f) << "the identity line before";
    other->restoreFromValueTree (stored);
    EXPECT_FLOAT_EQ (other->getTableValue (127), table->getTableValue (127));

    // A stored value that is no curve gives the identity line.
    other->restoreFromValueTree (juce::ValueTree ("Control").setProperty ("value", 0.5, nullptr));
    EXPECT_NEAR (other->getTableValue (127), 1.0f, 0.02f);
}

TEST_F (DataComponents, SliderPackDataValuesDisplayAndRestore)
{
    auto* pack = content().addComponent<ScriptSliderPack> ("Pack", 0, 0);
    ASSERT_NE (pack, nullptr);

    pack->setDefaultSliderValue (75.0f);
    pack->setScriptObjectPropertyWithChangeMessage ("max", 100);
    pack->setScriptObjectPropertyWithChangeMessage ("sliderAmount", 4);

    auto& data = pack->getSliderPackData();
    ASSERT_EQ (data.getNumSliders(), 4);
    EXPECT_EQ (data.getRange().getEnd(), 100.0);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (pack->getSliderValueAt (i), 75.0f);

    pack->setAllValues (30.0);
    data.setValue (2, 12.0f, juce::dontSendNotification);
    EXPECT_EQ (pack->getSliderValueAt (0), 30.0f);
    EXPECT_EQ (pack->getSliderValueAt (2), 12.0f);
    EXPECT_EQ (data.getDisplayedIndex(), 2);
    EXPECT_EQ (pack->getSliderValueAt (9), 0.0f) << "outside the sliders";

    pack->setAllValues (std::nan (""));
    EXPECT_EQ (pack->getSliderValueAt (0), 30.0f) << "not a number is refused";

    // More sliders: the new ones take the default.
    pack->setScriptObjectPropertyWithChangeMessage ("sliderAmount", 6);
    EXPECT_EQ (pack->getSliderValueAt (1), 30.0f);
    EXPECT_EQ (pack->getSliderValueAt (5), 75.0f);

    const auto stored = pack->exportAsValueTree();
    auto* other = content().addComponent<ScriptSliderPack> ("OtherPack", 0, 0);
    ASSERT_TRUE (other->restoreDataFromPreset (stored));
    ASSERT_EQ (other->getSliderPackData().getNumSliders(), 6);
    EXPECT_EQ (other->getSliderValueAt (2), 12.0f);
    EXPECT_EQ (other->getSliderValueAt (5), 75.0f);

    // An external data object is read instead of its own while it lives.
    {
        SliderPackData external (nullptr, nullptr);
        external.setNumSliders (2);
        external.setValue (1, 0.25f, juce::dontSendNotification);
        other->referToData (&external);
        EXPECT_EQ (other->getSliderValueAt (1), 0.25f);
    }

    EXPECT_EQ (other->getSliderValueAt (2), 12.0f) << "its own data again";
}

TEST_F (DataComponents, ScriptsAddTablesAndSliderPacks)
{
    const auto r = compile (test::Script ("const var t = Content.addTable(\"T\", 10, 20);\n"
                                          "const var p = Content.addSliderPack(\"P\", 0, 0);\n"
                                          "p.set(\"sliderAmount\", 3);"));
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    // The compilation's restore gave the pack no stored values: it went back to its default.
    EXPECT_EQ ((int) evaluate ("p.getNumSliders()"), 3);
    evaluate ("p.setAllValues(0.5)");
    EXPECT_EQ ((double) evaluate ("p.getSliderValueAt(1)"), 0.5);
    EXPECT_NEAR ((double) evaluate ("t.getTableValue(127)"), 1.0, 0.02);
    EXPECT_EQ ((int) evaluate ("t.get(\"x\")"), 10);
}

} // namespace
} // namespace orva

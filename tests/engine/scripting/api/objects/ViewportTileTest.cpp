// The scripted viewport and the script floating tile of an interface script
// in the container's MIDI chain: their properties, the viewport's item list
// and selection, the tile's panel description and what the view receives of
// it, and both made again from a stored interface.

#include <thread>

#include <gtest/gtest.h>

#include "engine/scripting/content/ScriptFloatingTile.h"
#include "engine/scripting/content/ScriptedViewport.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

namespace orva
{
namespace
{

using ScriptingApi::ScriptedViewport;
using ScriptingApi::ScriptFloatingTile;

// A property and the value a new component has for it. The order within the tables matters, since
// the tests match their first entries to the class's property indices.
struct Default
{
    const char* id;
    juce::var value;
};

/** A var as its one-line JSON text; void as "void". */
juce::String jsonOf (const juce::var& v)
{
    // A void var would be written as "null", so it gets a text of its own and can't be taken for a
    // JSON null.
    return v.isVoid() ? juce::String ("void") : juce::JSON::toString (v, true);
}

/** One-line JSON text in the framework's own formatting. */
juce::String normalised (const char* json)
{
    // Parsing and writing again evens out spacing and number format but keeps the order of the
    // members. A comparison with jsonOf() therefore also fails when the same members come in
    // another order.
    return juce::JSON::toString (juce::JSON::parse (json), true);
}

struct InterfaceComponents : public ::testing::Test
{
    InterfaceComponents()
    {
        script = test::addObjectScript (rig, &rig.controller.getChain(), "Interface");
    }

    ScriptingApi::Content& content() const { return *script->getScriptingContent(); }

    template <class T>
    T* find (const char* name) const
    {
        // Null if there is no such component or it has another type. The raw pointer is good while
        // the content holds that component, so tests look it up again after a script run or a
        // rebuild.
        return dynamic_cast<T*> (content().getComponentWithName (name).get());
    }

    test::ModuleScriptRig rig;
    test::ObjectScriptProcessor* script = nullptr;
};

//==============================================================================
// Viewport

struct ScriptedViewportComponent : public InterfaceComponents
{
    ScriptedViewportComponent()
    {
        // An EXPECT, since ASSERT can't be used in a constructor. If the script fails, the
        // viewport stays null, which the first test asserts against.
        EXPECT_EQ (script->run ("const var v = Content.addViewport(\"List\", 10, 20);"), "");
        viewport = find<ScriptedViewport> ("List");
    }

    void setItems (const juce::String& text) { viewport->setScriptObjectPropertyWithChangeMessage ("items", text); }

    ScriptedViewport* viewport = nullptr;
};

TEST_F (ScriptedViewportComponent, PropertiesAndChoices)
{
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->objectTypeId().toString(), "ScriptedViewport");

    // The first eight entries are the viewport's own properties in the order of its enum; the ones
    // after them belong to the base. A new property of its own has to be put in at its place in
    // the enum, and the 8 in the loop raised.
    const Default defaults[] = {
        { "scrollBarThickness", 16.0 }, { "autoHide", true }, { "useList", false }, { "items", "" },
        { "fontName", "Arial" }, { "fontSize", 13.0 }, { "fontStyle", "plain" }, { "alignment", "centred" },
        { "x", 10 }, { "y", 20 }, { "width", 200 }, { "height", 100 }, { "defaultValue", 0 },
    };

    for (int i = 0; i < (int) std::size (defaults); ++i)
    {
        const auto& d = defaults[i];
        SCOPED_TRACE (d.id);
        EXPECT_TRUE (viewport->getScriptObjectProperty (d.id) == d.value) << viewport->getScriptObjectProperty (d.id).toString();

        if (i < 8)
        {
            // The index runs along with the table: for i = 3 the id at ScrollBarThickness + 3 has
            // to be "items".
            EXPECT_EQ (viewport->getIdFor (ScriptedViewport::ScrollBarThickness + i).toString(), d.id);
        }
    }

    // The enum's end marker has to match the number of ids, so an entry added to just one of the
    // two shows up here.
    EXPECT_EQ (viewport->getNumIds(), (int) ScriptedViewport::numViewportProperties);

    const auto names = viewport->getAllPropertyNames();

    for (auto hidden : { "macroControl", "max", "min" })
        EXPECT_FALSE (names.contains (hidden)) << hidden;

    for (auto shown : { "items", "useList", "alignment", "parentComponent", "isPluginParameter" })
        EXPECT_TRUE (names.contains (shown)) << shown;

    const auto alignments = viewport->getOptionsFor ("alignment");
    // StringArray compares in order, so this fixes the sequence in which the choices are offered
    // as well as their names.
    EXPECT_EQ (alignments, (juce::StringArray { "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom",
                                                "topLeft", "topRight", "bottomLeft", "bottomRight" }));
    EXPECT_LT (alignments.indexOf ("centredTop"), alignments.indexOf ("topLeft"));

    const auto fonts = viewport->getOptionsFor ("fontName");
    // Asserted because fixed positions up to 2 are read next. The full list isn't compared.
    ASSERT_GE (fonts.size(), 3);
    EXPECT_EQ (fonts[0], "Default");
    EXPECT_EQ (fonts[2], "Source Code Pro");
    EXPECT_EQ (viewport->getOptionsFor ("macroControl").size(), 9) << "other properties keep the base's options";

    // A name outside the list is kept; the view gets no flags for it.
    struct Alignment
    {
        const char* name;
        int flags;
    };

    // Names are matched with their case: "left" gives flags and "Left" gives 0, just like the
    // unknown "sideways".
    for (const auto& a : { Alignment { "left", juce::Justification::left }, Alignment { "topRight", juce::Justification::topRight },
                           Alignment { "centred", juce::Justification::centred }, Alignment { "sideways", 0 },
                           Alignment { "Left", 0 } })
    {
        viewport->setScriptObjectPropertyWithChangeMessage ("alignment", a.name);
        EXPECT_EQ (viewport->getScriptObjectProperty ("alignment").toString(), a.name);
        EXPECT_EQ (viewport->getJustification(), a.flags) << a.name;
    }
}

TEST_F (ScriptedViewportComponent, ItemsBecomeRowsAndTheValueSelectsOne)
{
    struct Case
    {
        const char* items;
        juce::StringArray rows;
    };

    // An empty text is a list without rows, not one empty row, while an empty line between or
    // after others does count: "A\nB\n" has three rows, the last one empty. "\r\n" is one break,
    // and spaces around a name stay.
    const Case cases[] = {
        { "A\nB\nC", { "A", "B", "C" } },
        { "", {} },
        { "one", { "one" } },
        { "A\r\nB", { "A", "B" } },
        { "A\n\nB", { "A", "", "B" } },
        { "A\nB\n", { "A", "B", "" } },
        { "  padded  \nnext", { "  padded  ", "next" } },
    };

    for (const auto& c : cases)
    {
        // Line breaks are written out, so the trace of a failing case stays on one line.
        SCOPED_TRACE (juce::String (c.items).replace ("\n", "\\n").replace ("\r", "\\r"));
        setItems (c.items);
        EXPECT_EQ (viewport->getItemList(), c.rows);
        EXPECT_EQ (viewport->getNumItems(), c.rows.size());
        // Splitting works on a reading of the text; the property keeps exactly what was set,
        // including a "\r" or a final line break.
        EXPECT_EQ (viewport->getScriptObjectProperty ("items").toString(), c.items);
    }

    // The value is the selected row; one that names no row selects none.
    setItems ("A\nB\nC");

    struct Selection
    {
        const char* name;
        juce::var value;
        int row;
    };

    // A row is named by a whole number from 0 to the row count less one, as an int or a double.
    // Texts and switches aren't converted, though "1" and true could both be read as 1. NaN,
    // infinity and 1.0e300 don't fit an int, so they have to be sorted out before any conversion
    // to a row index.
    const Selection selections[] = {
        { "the first", 0, 0 },
        { "the last", 2, 2 },
        { "a double", 1.0, 1 },
        { "one past the end", 3, -1 },
        { "negative", -1, -1 },
        { "a fraction", 1.5, -1 },
        { "not a number", std::nan (""), -1 },
        { "infinite", std::numeric_limits<double>::infinity(), -1 },
        { "huge", 1.0e300, -1 },
        { "a text", "1", -1 },
        { "a switch", true, -1 },
        { "void", juce::var(), -1 },
    };

    for (const auto& s : selections)
    {
        SCOPED_TRACE (s.name);
        // The list stays at three rows for the whole table, so 2 is the last valid row and 3 the
        // first one beyond it.
        viewport->setValue (s.value);
        EXPECT_EQ (viewport->getSelectedRow(), s.row);
    }

    // The stored selection outlives a list that shrinks under it.
    viewport->setValue (2);
    setItems ("A");
    // With one row left, the stored 2 names no row and the selection reads as -1. It is worked out
    // from value and list when asked for, so the longer list below brings row 2 back without a new
    // setValue().
    EXPECT_EQ (viewport->getSelectedRow(), -1);
    EXPECT_EQ ((int) viewport->getValue(), 2);
    setItems ("A\nB\nC\nD");
    EXPECT_EQ (viewport->getSelectedRow(), 2);
}

TEST_F (ScriptedViewportComponent, AScriptSetsItsListAndSelection)
{
    // The recorded values come back joined by "|". The 16 is the length of the joined text: 4 + 4
    // + 6 letters and two line breaks.
    EXPECT_EQ (script->run ("const var v = Content.addViewport(\"List\", 10, 20);\n"
                            "v.set(\"useList\", true);\n"
                            "v.set(\"items\", [\"Soft\", \"Warm\", \"Bright\"].join(\"\\n\"));\n"
                            "v.setValue(2);\n"
                            "Test.record(v.get(\"items\").length);\n"
                            "Test.record(v.getValue());\n"),
               "16|2");

    // Looked up again, because the run declares the viewport anew and the pointer from the
    // constructor isn't relied on.
    viewport = find<ScriptedViewport> ("List");
    ASSERT_NE (viewport, nullptr);
    EXPECT_TRUE ((bool) viewport->getScriptObjectProperty ("useList"));
    EXPECT_EQ (viewport->getItemList(), (juce::StringArray { "Soft", "Warm", "Bright" }));

    // The compilation ends by restoring the value the viewport had before it;
    // a user's pick in the view selects a row.
    EXPECT_EQ (viewport->getSelectedRow(), 0);
    viewport->setValueFromView (2);
    EXPECT_EQ (viewport->getSelectedRow(), 2);
}

TEST_F (ScriptedViewportComponent, AStoredInterfaceAndStoredValuesGiveTheListAndSelectionBack)
{
    setItems ("A\nB\nC");
    viewport->setScriptObjectPropertyWithChangeMessage ("useList", true);
    viewport->setValue (1);

    // Values: the selection goes with the preset.
    const auto values = content().exportAsValueTree();
    // Moved away from the exported value, so that row 1 can only come from the restore.
    viewport->setValue (0);
    content().restoreFromValueTree (values);
    EXPECT_EQ (viewport->getSelectedRow(), 1);

    // The interface: a rebuilt viewport has its list before any script runs.
    viewport = nullptr;
    content().rebuildComponentsFromPropertyData();

    auto* rebuilt = find<ScriptedViewport> ("List");
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_EQ (rebuilt->getItemList(), (juce::StringArray { "A", "B", "C" }));
    EXPECT_TRUE ((bool) rebuilt->getScriptObjectProperty ("useList"));
    EXPECT_EQ (rebuilt->getSelectedRow(), 1);

    // Made straight from a stored element, as the constructor reads it.
    juce::ValueTree element ("Component");
    element.setProperty ("type", "ScriptedViewport", nullptr);
    element.setProperty ("id", "Stored", nullptr);
    element.setProperty ("items", "X\nY", nullptr);
    // The accessor returns a const reference, but a ValueTree is a handle to shared data, so the
    // child is added to the content's real tree. A null undo manager keeps the change out of any
    // undo history.
    const_cast<juce::ValueTree&> (content().getContentProperties()).addChild (element, -1, nullptr);

    // Constructed directly and not through a script, so the list it shows can only come from the
    // stored element. The counted pointer owns it for the rest of the test.
    const ScriptingApi::Content::ComponentPtr made (new ScriptedViewport (script, content(), "Stored", 0, 0));
    EXPECT_EQ (static_cast<ScriptedViewport*> (made.get())->getItemList(), (juce::StringArray { "X", "Y" }));
}

TEST_F (ScriptedViewportComponent, ALinkedViewportTakesTheListOfItsTarget)
{
    // Set from here and not in the script, so the list has to survive the run that declares "List"
    // again before "Mirror" can take it over.
    setItems ("A\nB");
    viewport->setScriptObjectPropertyWithChangeMessage ("useList", true);

    EXPECT_EQ (script->run ("const var v = Content.addViewport(\"List\", 10, 20);\n"
                            "const var m = Content.addViewport(\"Mirror\", 0, 0);\n"
                            "m.set(\"linkedTo\", \"List\");\n"),
               "");

    auto* mirror = find<ScriptedViewport> ("Mirror");
    ASSERT_NE (mirror, nullptr);
    EXPECT_EQ (mirror->getItemList(), (juce::StringArray { "A", "B" }));
    EXPECT_TRUE ((bool) mirror->getScriptObjectProperty ("useList"));
    // Once linked, the mirror no longer offers a list of its own for editing; what it shows is
    // read through the link.
    EXPECT_FALSE (mirror->getAllPropertyNames().contains ("items")) << "a linked viewport's list is its target's";
}

TEST_F (ScriptedViewportComponent, TheViewReadsWholeListsWhileTheScriptReplacesThem)
{
    // The lists differ in length, with 1, 8 and 0 rows, so a mixture such as the first few rows of
    // the second list equals none of them. The empty list is also what a new viewport starts with,
    // so a read before the first replacement counts as whole.
    const juce::StringArray lists[] = { { "A" }, { "A", "B", "C", "D", "E", "F", "G", "H" }, {} };
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };

    std::thread view ([&]
    {
        // Reads without pausing until the writer is finished, to meet as many replacements as
        // possible. A list that isn't one of the three was read in the middle of a change.
        while (! done.load())
        {
            const auto seen = viewport->getItemList();

            if (seen != lists[0] && seen != lists[1] && seen != lists[2])
                ++torn;
        }
    });

    // Goes round the three lists a thousand times, so the reader meets each change from one to the
    // next, growing and shrinking.
    for (int i = 0; i < 3000; ++i)
        setItems (lists[i % 3].joinIntoString ("\n"));

    done = true;
    // Joined before the count is read and before the locals that the thread uses by reference go
    // out of scope.
    view.join();
    EXPECT_EQ (torn.load(), 0);
}

//==============================================================================
// Floating tile

struct ScriptFloatingTileComponent : public InterfaceComponents
{
    ScriptFloatingTileComponent()
    {
        // Checked with an EXPECT for the same reason as in the viewport's fixture: a constructor
        // can't leave through an ASSERT.
        EXPECT_EQ (script->run ("const var t = Content.addFloatingTile(\"Tile\", 5, 6);"), "");
        tile = find<ScriptFloatingTile> ("Tile");
    }

    void set (const char* id, const juce::var& v) { tile->setScriptObjectPropertyWithChangeMessage (id, v); }

    ScriptFloatingTile* tile = nullptr;
};

/** Records the values one property of a component's element is announced with. */
struct PropertyAnnouncements : public juce::ValueTree::Listener
{
    // The listener is attached to this object's own ValueTree and removed from the same one.
    // Registering on a temporary handle wouldn't last, because a ValueTree keeps its listeners per
    // handle.
    PropertyAnnouncements (juce::ValueTree t, const juce::Identifier& p) : tree (t), id (p) { tree.addListener (this); }
    ~PropertyAnnouncements() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& changed) override
    {
        // Values are added as they are announced, repeats included, so a test can tell one
        // announcement from two of the same value.
        if (changed == id)
            values.add (changedTree.getProperty (id).toString());
    }

    juce::ValueTree tree;
    juce::Identifier id;
    juce::StringArray values;
};

TEST_F (ScriptFloatingTileComponent, PropertiesAndChoices)
{
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->objectTypeId().toString(), "ScriptFloatingTile");

    // The first six entries are the tile's own properties in the order of its enum, counted from
    // ItemColour3. The default of "Data" is the text of an empty object, not an empty text.
    const Default defaults[] = {
        { "itemColour3", 0 }, { "updateAfterInit", true }, { "ContentType", "Empty" }, { "Font", "Default" },
        { "FontSize", 14.0 }, { "Data", "{\n}" },
        { "x", 5 }, { "y", 6 }, { "width", 200 }, { "height", 100 }, { "saveInPreset", false },
    };

    for (int i = 0; i < (int) std::size (defaults); ++i)
    {
        const auto& d = defaults[i];
        SCOPED_TRACE (d.id);
        const auto v = tile->getScriptObjectProperty (d.id);
        EXPECT_TRUE (v == d.value) << v.toString();
        // Comparing vars converts between numbers, so 14.0 would also equal an int 14. This line
        // tells apart a size stored as a double and a colour stored as an int.
        EXPECT_EQ (v.isInt(), d.value.isInt()) << "the same kind of value";

        if (i < 6)
        {
            EXPECT_EQ (tile->getIdFor (ScriptFloatingTile::ItemColour3 + i).toString(), d.id);
        }
    }

    EXPECT_EQ (tile->getNumIds(), (int) ScriptFloatingTile::numTileProperties);

    const auto names = tile->getAllPropertyNames();

    for (auto hidden : { "saveInPreset", "macroControl", "isPluginParameter", "min", "max", "defaultValue",
                         "pluginParameterName", "text", "tooltip", "useUndoManager", "processorId", "parameterId",
                         "isMetaParameter", "linkedTo" })
        EXPECT_FALSE (names.contains (hidden)) << hidden;

    // The whole list in its order. The loop above overlaps with it on purpose of the message: it
    // names the property that shouldn't be there.
    EXPECT_EQ (names, (juce::StringArray { "visible", "enabled", "x", "y", "width", "height", "bgColour", "itemColour",
                                           "itemColour2", "textColour", "parentComponent", "itemColour3", "updateAfterInit",
                                           "ContentType", "Font", "FontSize", "Data" }));

    EXPECT_EQ (tile->getOptionsFor ("ContentType"),
               (juce::StringArray { "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel",
                                    "MidiOverlayPanel", "ActivityLed", "CustomSettings", "MidiSources", "MidiChannelList",
                                    "TooltipPanel", "MidiLearnPanel", "FrontendMacroPanel", "AudioAnalyser", "Waveform",
                                    "FilterDisplay", "DraggableFilterPanel", "MPEPanel", "AHDSRGraph", "MarkdownPanel" }));

    const auto fonts = tile->getOptionsFor ("Font");
    ASSERT_GE (fonts.size(), 3);
    EXPECT_EQ (fonts[1], "Oxygen");
    // The tile is the only component of this interface, so the empty choice, no parent, is the one
    // option left.
    EXPECT_EQ (tile->getOptionsFor ("parentComponent"), (juce::StringArray { "" }));
}

TEST_F (ScriptFloatingTileComponent, PropertiesFoldIntoTheDescription)
{
    EXPECT_TRUE (tile->getContentData().isVoid()) << "a new tile has no description";
    EXPECT_TRUE (tile->getDescriptionForView().isVoid());

    // The steps build on each other: a description is what the tile holds after this step and all
    // the ones before it, so a step can't be moved or removed without rewriting those that follow.
    struct Step
    {
        const char* id;
        juce::var value;
        const char* description;
    };

    // "itemColour" becomes the member "itemColour1"; colours keep the kind they were set with, so
    // 0xff00ff00 reads 4278255360 and the text "0xff000000" stays a text. "Data" is merged: its
    // Type and Font replace the old ones, ShowFolders is added and the rest stays. Broken JSON and
    // an array change nothing. A ColourData of 5 displaces the colours, and the next colour starts
    // a new object with itself alone. "visible" isn't part of the description.
    const Step steps[] = {
        { "ContentType", "Keyboard", R"({"Type": "Keyboard"})" },
        { "itemColour", (juce::int64) 0xff00ff00, R"({"Type": "Keyboard", "ColourData": {"itemColour1": 4278255360}})" },
        { "itemColour3", 0x11223344, R"({"Type": "Keyboard", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020}})" },
        { "bgColour", "0xff000000", R"({"Type": "Keyboard", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020, "bgColour": "0xff000000"}})" },
        { "Font", "Oxygen", R"({"Type": "Keyboard", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020, "bgColour": "0xff000000"}, "Font": "Oxygen"})" },
        { "FontSize", 18.0, R"({"Type": "Keyboard", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020, "bgColour": "0xff000000"}, "Font": "Oxygen", "FontSize": 18.0})" },
        { "Data", R"({"Type": "PresetBrowser", "Font": "Source Code Pro", "ShowFolders": false})",
          R"({"Type": "PresetBrowser", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020, "bgColour": "0xff000000"}, "Font": "Source Code Pro", "FontSize": 18.0, "ShowFolders": false})" },
        { "Data", "not JSON {", R"({"Type": "PresetBrowser", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020, "bgColour": "0xff000000"}, "Font": "Source Code Pro", "FontSize": 18.0, "ShowFolders": false})" },
        { "Data", "[1, 2]", R"({"Type": "PresetBrowser", "ColourData": {"itemColour1": 4278255360, "itemColour3": 287454020, "bgColour": "0xff000000"}, "Font": "Source Code Pro", "FontSize": 18.0, "ShowFolders": false})" },
        { "Data", R"({"ColourData": 5})", R"({"Type": "PresetBrowser", "ColourData": 5, "Font": "Source Code Pro", "FontSize": 18.0, "ShowFolders": false})" },
        { "textColour", 7, R"({"Type": "PresetBrowser", "ColourData": {"textColour": 7}, "Font": "Source Code Pro", "FontSize": 18.0, "ShowFolders": false})" },
        { "visible", false, R"({"Type": "PresetBrowser", "ColourData": {"textColour": 7}, "Font": "Source Code Pro", "FontSize": 18.0, "ShowFolders": false})" },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.id) + " = " + s.value.toString());
        set (s.id, s.value);
        EXPECT_EQ (jsonOf (tile->getContentData()), normalised (s.description));
        EXPECT_EQ (jsonOf (tile->getDescriptionForView()), normalised (s.description)) << "the view sees the change";
        // Holds for refused input as well: the text "not JSON {" is kept as the value of "Data"
        // although the description ignores it.
        EXPECT_TRUE (tile->getScriptObjectProperty (s.id) == s.value) << "the property itself is stored";
    }

    // The view's copy is its own.
    auto forView = tile->getDescriptionForView();
    forView.getDynamicObject()->setProperty ("Type", "Keyboard");
    EXPECT_EQ (tile->getContentData()["Type"].toString(), "PresetBrowser");
    EXPECT_EQ (tile->getDescriptionForView()["Type"].toString(), "PresetBrowser");
}

TEST_F (ScriptFloatingTileComponent, SetContentDataReplacesTheDescriptionAndAlwaysAnnouncesIt)
{
    // Attached before the script runs, so both calls of setContentData() in it are heard.
    PropertyAnnouncements announced (tile->getPropertyValueTree(), "ContentType");

    // The last record reads Font from the script's own "d". It gives "Oxygen" because the tile
    // holds that same object, and setting a property on the tile writes into it.
    EXPECT_EQ (script->run ("const var t = Content.addFloatingTile(\"Tile\", 5, 6);\n"
                            "reg d = {\"Type\": \"Keyboard\", \"KeyWidth\": 14};\n"
                            "t.setContentData(d);\n"
                            "t.setContentData(d);\n"
                            "Test.record(t.get(\"ContentType\"));\n"
                            "t.set(\"Font\", \"Oxygen\");\n"
                            "Test.record(d.Font);\n"),
               "Keyboard|Oxygen");

    // Setting a ValueTree property to an equal value announces nothing, so the second "Keyboard"
    // isn't a matter of course. Empty values announced on the way are taken out before the two are
    // compared.
    auto keyboards = announced.values;
    keyboards.removeString ("", false);
    EXPECT_EQ (keyboards, (juce::StringArray { "Keyboard", "Keyboard" })) << "the same object twice is announced twice";
    EXPECT_EQ (jsonOf (tile->getDescriptionForView()), normalised (R"({"Type": "Keyboard", "KeyWidth": 14, "Font": "Oxygen"})"));

    // A description without a type takes an empty type.
    tile->setContentData (juce::JSON::parse (R"({"Font": "Oxygen"})"));
    // The type of the description before, "Keyboard", must not linger, and the default "Empty"
    // doesn't come back either.
    EXPECT_EQ (tile->getScriptObjectProperty ("ContentType").toString(), "");

    // A value that is no object replaces the description and announces nothing;
    // the next property that needs the object makes a new one.
    announced.values.clear();
    tile->setContentData (5);
    EXPECT_TRUE (announced.values.isEmpty());
    EXPECT_TRUE (tile->getContentData() == juce::var (5));
    EXPECT_TRUE (tile->getDescriptionForView() == juce::var (5));

    // The 5 can't take a member, so it gives way to a new object. That object holds the size
    // alone; nothing of the earlier description returns.
    set ("FontSize", 20.0);
    EXPECT_EQ (jsonOf (tile->getContentData()), normalised (R"({"FontSize": 20.0})"));
    EXPECT_EQ (jsonOf (tile->getDescriptionForView()), normalised (R"({"FontSize": 20.0})"));
}

TEST_F (ScriptFloatingTileComponent, TheViewGetsOnlyTheDataOfTheDescription)
{
    // The knob appears as a member and as an array element because the two are treated
    // differently, and "d" is made a member of itself to form a cycle.
    EXPECT_EQ (script->run ("const var t = Content.addFloatingTile(\"Tile\", 5, 6);\n"
                            "const var k = Content.addKnob(\"Knob\", 0, 0);\n"
                            "reg d = {\"Type\": \"Keyboard\", \"List\": [1, \"two\", k], \"Knob\": k, \"Nested\": {\"A\": [\"x\"]}};\n"
                            "d.Self = d;\n"
                            "t.setContentData(d);\n"),
               "");

    const auto view = tile->getDescriptionForView();
    ASSERT_NE (view.getDynamicObject(), nullptr);
    EXPECT_EQ (view["Type"].toString(), "Keyboard");
    EXPECT_FALSE (view.getDynamicObject()->hasProperty ("Knob")) << "a script object is no data";
    // In an array the script object becomes null and isn't dropped, so the elements after it would
    // keep their index.
    EXPECT_EQ (jsonOf (view["List"]), normalised (R"([1, "two", null])"));
    EXPECT_EQ (jsonOf (view["Nested"]), normalised (R"({"A": ["x"]})"));

    // An object that holds itself is copied to a bounded depth.
    int depth = 0;

    // Follows the copies of "Self" downwards until one is missing. The top level counts as 1, so
    // the number of nested objects has to equal the limit exactly.
    for (auto v = view; v.getDynamicObject() != nullptr; v = v["Self"])
        ++depth;

    EXPECT_EQ (depth, ScriptFloatingTile::maxDescriptionDepth);

    // The script's cycle is broken, or the object outlives the test.
    tile->getContentData().getDynamicObject()->removeProperty ("Self");
}

// Counts the values of a copy (a tree: every value is its own).
int countNodes (const juce::var& v)
{
    // The value itself counts as 1 and a container adds its contents. This ends for a copy made
    // for the view; an object that holds itself would be followed without end.
    int n = 1;

    if (auto* a = v.getArray())
        for (const auto& e : *a)
            n += countNodes (e);
    else if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            n += countNodes (p.value);

    return n;
}

TEST_F (ScriptFloatingTileComponent, TheViewsCopyHasANodeBudget)
{
    // One array held twice, 30 times over: 2^30 values to copy, in a few bytes of script.
    EXPECT_EQ (script->run ("const var t = Content.addFloatingTile(\"Tile\", 5, 6);\n"
                            "reg a = [1];\n"
                            "for (i = 0; i < 30; i++) a = [a, a];\n"
                            "t.setContentData({\"Type\": \"Keyboard\", \"Tree\": a, \"After\": 2});\n"),
               "");

    const auto view = tile->getDescriptionForView();
    ASSERT_NE (view.getDynamicObject(), nullptr);
    EXPECT_EQ (view["Type"].toString(), "Keyboard") << "members before the budget ran out stay";
    EXPECT_FALSE (view.getDynamicObject()->hasProperty ("After")) << "members after it are left out";
    EXPECT_LE (countNodes (view), ScriptFloatingTile::maxDescriptionNodes);
    // The lower bound makes sure that the budget was really spent on the tree and the copy didn't
    // give up at its first levels.
    EXPECT_GT (countNodes (view), ScriptFloatingTile::maxDescriptionNodes / 2);

    // A description within the budget is copied whole.
    tile->setContentData (juce::JSON::parse (R"({"Type": "Keyboard", "List": [1, 2, 3]})"));
    // The six are the object, the type, the list and its three numbers.
    EXPECT_EQ (countNodes (tile->getDescriptionForView()), 6);
}

TEST_F (ScriptFloatingTileComponent, TheValueIsOnlyStored)
{
    // A fraction, a text, an object and void: the tile takes them as they are. Objects compare by
    // identity, so the one given has to come back itself and not a copy.
    const juce::var values[] = { 0.5, "text", juce::JSON::parse (R"({"a": 1})"), juce::var() };

    for (const auto& v : values)
    {
        tile->setValue (v);
        EXPECT_TRUE (tile->getValue() == v) << v.toString();
    }

    EXPECT_EQ (script->run ("const var t = Content.addFloatingTile(\"Tile\", 5, 6);\n"
                            "t.setValue(\"kept\");\n"
                            "Test.record(t.getValue());\n"),
               "kept");

    EXPECT_TRUE (jsonOf (tile->getContentData()) == "void") << "the value is not part of the description";

    // Not saved in presets.
    for (const auto& control : content().exportAsValueTree())
        EXPECT_NE (control.getProperty ("id").toString(), "Tile");
}

TEST_F (ScriptFloatingTileComponent, AStoredInterfaceMakesTheSameDescription)
{
    // "Data" comes first and the font after it, so the description joins members from the text
    // with some set as single properties. The rebuilt tile has to bring both kinds together again.
    set ("Data", R"({"Type": "AudioAnalyser", "Index": 2, "FollowWorkspace": false})");
    set ("Font", "Oxygen");
    set ("itemColour2", (juce::int64) 0xff123456);
    // Written to text and parsed again to get a snapshot that shares nothing with the tile, which
    // the rebuild is about to replace.
    const auto before = juce::JSON::parse (jsonOf (tile->getContentData()));

    tile = nullptr;
    content().rebuildComponentsFromPropertyData();

    auto* rebuilt = find<ScriptFloatingTile> ("Tile");
    ASSERT_NE (rebuilt, nullptr);
    const auto after = rebuilt->getDescriptionForView();
    ASSERT_NE (after.getDynamicObject(), nullptr);

    // The members may come back in another order.
    EXPECT_EQ (after.getDynamicObject()->getProperties().size(), before.getDynamicObject()->getProperties().size());

    // With the number of members equal, finding each old one with the same value means that the
    // two sets are the same. Nested objects are compared as text, so within them the order still
    // counts.
    for (const auto& p : before.getDynamicObject()->getProperties())
        EXPECT_EQ (jsonOf (after[p.name]), jsonOf (p.value)) << p.name.toString();

    // The type in the description came from "Data", so the property still has its default. The
    // rebuild must not let that "Empty" overwrite the stored "AudioAnalyser", which the loop above
    // has compared.
    EXPECT_EQ (rebuilt->getScriptObjectProperty ("ContentType").toString(), "Empty")
        << "a type from \"Data\" leaves the property as it was";
}

} // namespace
} // namespace orva

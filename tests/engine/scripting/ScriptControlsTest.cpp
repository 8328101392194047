// The control kinds as scripts use them: knob modes, ranges and styles,
// button popup data, combo box items, labels and images.

#include "tests/engine/scripting/ControlsFixture.h"

#include <cmath>

#include "engine/files/PoolMetadata.h"

namespace orva
{
namespace
{

using test::ControlsFixture;
using ScriptingApi::ScriptButton;
using ScriptingApi::ScriptComboBox;
using ScriptingApi::ScriptImage;
using ScriptingApi::ScriptLabel;
using ScriptingApi::ScriptSlider;

using SliderTest = ControlsFixture;

// The middlePosition of -1 means that no skew centre is set, and the two normalised calls depend
// on one: without it the getter gives 0.0 whatever the value is, and the setter leaves the value
// at 0.7.
TEST_F (SliderTest, ANewKnobIsLinearZeroToOneWithoutSkew)
{
    compile ("const var k = Content.addKnob(\"K\", 10, 20);");
    auto* k = get<ScriptSlider> ("K");
    ASSERT_NE (k, nullptr);

    EXPECT_EQ (property (k, "mode").toString(), "Linear");
    EXPECT_EQ ((double) property (k, "min"), 0.0);
    EXPECT_EQ ((double) property (k, "max"), 1.0);
    EXPECT_EQ ((double) property (k, "stepSize"), 0.01);
    EXPECT_EQ ((double) property (k, "middlePosition"), -1.0);
    // The script passes only x and y; 128 by 48 is the size a knob gets when it is given none.
    EXPECT_EQ (k->getPosition(), juce::Rectangle<int> (10, 20, 128, 48));
    // 4 is the mode number of Linear. The next test expects the same number for a mode name that
    // isn't recognised.
    EXPECT_EQ (k->getModeNumber(), 4);

    EXPECT_EQ (run ("k.setValue(0.7);"), "");
    EXPECT_EQ (k->getValueNormalized(), 0.0) << "no skew centre: no normalised value";
    // The refused write raises no script error, so only the unchanged value shows that nothing
    // happened.
    EXPECT_EQ (run ("k.setValueNormalized(0.5);"), "");
    EXPECT_EQ ((double) k->getValue(), 0.7) << "nor a normalised write";
}

// A mode brings its own range, step, suffix and middle, but only while the script hasn't set a
// range itself. After setRange(0, 10, 1), Decibel changes the mode name and leaves 0 to 10, the
// step of 1 and the empty suffix. A range that came from an earlier mode doesn't count as the
// script's own, so Frequency followed by Decibel ends at -100 to 0.
TEST_F (SliderTest, ModesReplaceOnlyARangeTheScriptLeftAlone)
{
    struct Case
    {
        // Written for a variable called k; the loop below renames it to the knob of the row before
        // running it.
        const char* code;
        const char* mode;
        double min, max, step;
        const char* suffix;
        double middle; // NAN: not checked
    };

    // Mode names are case-sensitive: "Pan" gives -100 to 100, while "pan" leaves the Linear
    // defaults in place. The last row sets the mode through the property instead of setMode and
    // gets a mode's suffix and middle just the same.
    const Case cases[] = {
        { "k.setMode(\"Frequency\");", "Frequency", 20, 20000, 1, " Hz", 1500 },
        { "k.setMode(\"Time\");", "Time", 0, 20000, 1, " ms", 1000 },
        { "k.setMode(\"Decibel\");", "Decibel", -100, 0, 0.1, " dB", -18 },
        { "k.setMode(\"Frequency\"); k.setMode(\"Decibel\");", "Decibel", -100, 0, 0.1, " dB", -18 },
        { "k.setRange(0, 10, 1); k.setMode(\"Decibel\");", "Decibel", 0, 10, 1, "", NAN },
        { "k.setMode(\"Pan\");", "Pan", -100, 100, 1, "L", 0 },
        { "k.setMode(\"pan\");", "Linear", 0, 1, 0.01, "", -1 },
        { "k.setMode(\"TempoSync\");", "TempoSync", 0, 18, 1, "", 9 },
        { "k.set(\"mode\", \"NormalizedPercentage\");", "NormalizedPercentage", 0, 1, 0.01, "%", 0.5 },
    };

    // Each row gets a knob of its own, because a range or mode left behind by one row would change
    // what the next row's mode may replace.
    juce::String init;

    for (int i = 0; i < (int) std::size (cases); ++i)
        init << "const var k" << i << " = Content.addKnob(\"K" << i << "\", 0, 0);\n";

    compile (init);

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto name = "K" + juce::String (i);
        // Every "k." in the row is replaced, so both calls of row 3 go to k3. A row's code must
        // therefore not contain "k." in any other place, such as inside a string.
        EXPECT_EQ (run (juce::String (c.code).replace ("k.", "k" + juce::String (i) + ".")), "") << c.code;
        auto* k = get<ScriptSlider> (name.toRawUTF8());
        ASSERT_NE (k, nullptr);

        EXPECT_EQ (property (k, "mode").toString(), c.mode) << c.code;
        // Numbers are stored as a restored tree holds them: single precision.
        EXPECT_FLOAT_EQ ((float) (double) property (k, "min"), (float) c.min) << c.code;
        EXPECT_FLOAT_EQ ((float) (double) property (k, "max"), (float) c.max) << c.code;
        // The step of 0.1 shows why both sides are cast: held in single precision and widened
        // again it is about 0.1000000015, which is not equal to the double 0.1.
        EXPECT_FLOAT_EQ ((float) (double) property (k, "stepSize"), (float) c.step) << c.code;
        EXPECT_EQ (property (k, "suffix").toString(), c.suffix) << c.code;

        // A comparison with NAN fails for every number, so a row without an expected middle has to
        // skip the check.
        if (! std::isnan (c.middle))
        {
            EXPECT_NEAR ((double) property (k, "middlePosition"), c.middle, 1e-6) << c.code;
        }
    }

    // K6 is the "pan" row, found by its index in the table; a row inserted before it shifts the
    // name.
    auto* pan = get<ScriptSlider> ("K6");
    EXPECT_EQ (pan->getModeNumber(), 4) << "a wrong-case name makes the number Linear, nothing else";
}

TEST_F (SliderTest, FrequencyNormalisesAroundItsCentre)
{
    compile ("const var k = Content.addKnob(\"K\");\nk.setMode(\"Frequency\");");
    auto* k = get<ScriptSlider> ("K");
    ASSERT_NE (k, nullptr);

    k->setValue (1500.0);
    EXPECT_NEAR (k->getValueNormalized(), 0.5, 0.001);

    // The way back is checked at the upper end and at the centre. The centre may be off by 0.5,
    // half of the mode's step of 1.
    EXPECT_EQ (run ("k.setValueNormalized(1.0);"), "");
    EXPECT_NEAR ((double) k->getValue(), 20000.0, 1e-6);
    EXPECT_EQ (run ("k.setValueNormalized(0.5);"), "");
    EXPECT_NEAR ((double) k->getValue(), 1500.0, 0.5);
}

TEST_F (SliderTest, MidPointAndDefaultValueStayInsideTheRange)
{
    compile ("const var k = Content.addKnob(\"K\");");
    auto* k = get<ScriptSlider> ("K");
    ASSERT_NE (k, nullptr);

    // A middle is kept only strictly inside the range of 0 to 1, as 0.25 is, or when it is -1,
    // which switches the skew off. The ends 0 and 1 and the outside value 7 are replaced by the
    // middle of the range, 0.5.
    const std::pair<const char*, double> midPoints[] = { { "0", 0.5 }, { "0.25", 0.25 }, { "-1", -1.0 }, { "1", 0.5 }, { "7", 0.5 } };

    for (const auto& [given, stored] : midPoints)
    {
        EXPECT_EQ (run ("k.setMidPoint(" + juce::String (given) + ");"), "");
        EXPECT_EQ ((double) property (k, "middlePosition"), stored) << given;
    }

    // Defaults are limited to the range, so 5 becomes 1 and -3 becomes 0, and are stored in single
    // precision, hence 0.3f. 1e-40 is below the smallest normal float, about 1.2e-38, and has to
    // become exactly 0 instead of staying a denormal.
    const std::pair<const char*, double> defaults[] = { { "5", 1.0 }, { "-3", 0.0 }, { "0.3", (double) 0.3f }, { "1e-40", 0.0 } };

    for (const auto& [given, stored] : defaults)
    {
        EXPECT_EQ (run ("k.set(\"defaultValue\", " + juce::String (given) + ");"), "");
        EXPECT_EQ ((double) property (k, "defaultValue"), stored) << given;
    }

    // The last row above left the default at 0.0, so this result depends on the order of the
    // table.
    k->resetValueToDefault();
    EXPECT_EQ ((double) k->getValue(), 0.0);
}

TEST_F (SliderTest, TheRangeStyleHoldsAPairThatOnlyItExports)
{
    // setStyle has to come before the two setters, since a knob without the Range style refuses
    // them, as k shows with its 0.3.
    compile ("const var r = Content.addKnob(\"R\");\nconst var k = Content.addKnob(\"K\");\n"
             "r.setStyle(\"Range\");\nr.setMinValue(0.2);\nr.setMaxValue(0.8);\n"
             "k.setMinValue(0.3);\n"
             "Test.record(r.contains(0.5)); Test.record(r.contains(0.9));\n"
             "Test.record(k.getMaxValue()); Test.record(k.getMinValue()); Test.record(k.contains(0.5));");

    juce::StringArray records;

    // None of the five results recorded by the script contains "=", so skipping entries that do
    // leaves only those five.
    for (auto& v : processor->getRecordedValues())
        if (! v.contains ("="))
            records.add (v);

    ASSERT_EQ (records.size(), 5);
    // In order: 0.5 lies within 0.2 to 0.8, 0.9 doesn't, and then the plain knob's answers. Its
    // maximum and minimum read 1.0 and 0.0, so the 0.3 was not taken, and contains is false even
    // for 0.5.
    EXPECT_EQ (records.joinIntoString ("|"), "1|0|1.0|0.0|0") << "knobs refuse the pair's methods without an error reaching the script";

    auto* r = get<ScriptSlider> ("R");
    auto* k = get<ScriptSlider> ("K");
    ASSERT_TRUE (r != nullptr && k != nullptr);
    EXPECT_EQ (r->getStyleId(), 9);

    const auto rangeTree = r->exportAsValueTree();
    // Exact comparison works because the pair keeps double precision, unlike defaultValue, which
    // is rounded to a float.
    EXPECT_EQ ((double) rangeTree.getProperty ("rangeMin"), 0.2);
    EXPECT_EQ ((double) rangeTree.getProperty ("rangeMax"), 0.8);

    const auto knobTree = k->exportAsValueTree();
    EXPECT_FALSE (knobTree.hasProperty ("rangeMin") || knobTree.hasProperty ("rangeMax"));

    // After this call the style's number and its text disagree, so neither can be derived from the
    // other.
    EXPECT_EQ (run ("r.setStyle(\"Wobbly\");"), "");
    EXPECT_EQ (r->getStyleId(), 9) << "an unknown style keeps the number";
    EXPECT_EQ (property (r, "style").toString(), "Wobbly") << "and stores the text";
}

//==============================================================================
using ButtonTest = ControlsFixture;

TEST_F (ButtonTest, DefaultsAndPopupData)
{
    compile ("const var b = Content.addButton(\"B\", 1, 2);\nb.setPopupData({\"Type\": \"Tile\"}, [10, 20, 300, 200]);");
    auto* b = get<ScriptButton> ("B");
    ASSERT_NE (b, nullptr);

    // The strip count is text, not a number. toString() would give "2" for both, so the type is
    // checked on its own.
    const auto strips = property (b, "numStrips");
    EXPECT_TRUE (strips.isString());
    EXPECT_EQ (strips.toString(), "2");
    EXPECT_EQ ((int) property (b, "isMomentary"), 0);
    EXPECT_EQ ((int) property (b, "radioGroup"), 0);
    EXPECT_EQ (b->getPosition(), juce::Rectangle<int> (1, 2, 128, 28));
    EXPECT_EQ (b->getPopupPosition(), juce::Rectangle<int> (10, 20, 300, 200));
    EXPECT_EQ (b->getPopupLayout().getProperty ("Type", {}).toString(), "Tile");

    // One array is too short and one value is no array. Either raises an error and resets the
    // position to an empty rectangle instead of keeping 10, 20, 300, 200.
    for (const char* badPosition : { "[10, 20, 300]", "5" })
    {
        const auto error = run ("b.setPopupData([1], " + juce::String (badPosition) + ");");
        EXPECT_TRUE (error.contains ("position must be an array with this structure: [x, y, w, h]")) << error;
        // isEmpty() alone would also accept 10, 20, 300, 0, the short array read with a missing
        // height; x being 0 rules that out.
        EXPECT_TRUE (b->getPopupPosition().isEmpty() && b->getPopupPosition().getX() == 0) << badPosition;
        // The layout was an object after compiling, so an array here is the [1] of the failing
        // call: the layout is taken although the position is rejected.
        EXPECT_TRUE (b->getPopupLayout().isArray()) << "the layout is kept";
    }
}

TEST_F (ButtonTest, FilmstripTextsAndTheDefaultValue)
{
    compile ("const var b = Content.addButton(\"B\");");
    auto* b = get<ScriptButton> ("B");
    ASSERT_NE (b, nullptr);

    // Both texts stand for no filmstrip of the button's own: the property keeps the text as given
    // and the image stays null.
    for (const char* text : { "Use default skin", "" })
    {
        b->setScriptObjectPropertyWithChangeMessage ("filmstripImage", text, juce::sendNotification);
        EXPECT_EQ (property (b, "filmstripImage").toString(), text);
        EXPECT_EQ (b->getFilmstrip(), nullptr);
    }

    // A fractional default is accepted without an error, but the reset gives the button a plain 1,
    // not 1.9.
    EXPECT_EQ (run ("b.set(\"defaultValue\", 1.9);"), "");
    b->resetValueToDefault();
    EXPECT_EQ (b->getValue(), juce::var (1));
    EXPECT_TRUE (b->getAllPropertyNames().contains ("isPluginParameter"));
    EXPECT_FALSE (b->getAllPropertyNames().contains ("min"));
}

//==============================================================================
using ComboAndLabelTest = ControlsFixture;

TEST_F (ComboAndLabelTest, ComboItemsAreTheNonEmptyLines)
{
    // D's text has an empty line in the middle and a line break at the end; neither may become an
    // item, or the values of the items after it would shift.
    compile ("const var c = Content.addComboBox(\"C\");\nconst var d = Content.addComboBox(\"D\");\n"
             "Test.record(c.getItemText());\n"
             "d.set(\"items\", \"A\\n\\nB\\n\");");
    auto* c = get<ScriptComboBox> ("C");
    auto* d = get<ScriptComboBox> ("D");
    ASSERT_TRUE (c != nullptr && d != nullptr);

    // Without items the minimum and the default are still 1, as values count items from 1, and the
    // item text is empty.
    EXPECT_EQ (c->getItemList().size(), 0);
    EXPECT_EQ ((double) property (c, "min"), 1.0);
    EXPECT_EQ (property (c, "defaultValue"), juce::var (1));
    EXPECT_EQ (processor->getRecordedValues()[0], "");

    EXPECT_EQ (d->getItemList().joinIntoString ("|"), "A|B");
    EXPECT_EQ (property (d, "max"), juce::var (2));

    // Value 1 is the first item. 0, 3 and -1 name no item of the two and give an empty text rather
    // than an error.
    const std::pair<int, const char*> texts[] = { { 2, "B" }, { 1, "A" }, { 0, "" }, { 3, "" }, { -1, "" } };

    for (const auto& [value, text] : texts)
    {
        d->setValue (value);
        EXPECT_EQ (d->getItemText(), text) << value;
    }

    // Adding an item has to raise max along with the list, here from 2 to 3.
    EXPECT_EQ (run ("d.addItem(\"C\");"), "");
    EXPECT_EQ (d->getItemList().joinIntoString ("|"), "A|B|C");
    EXPECT_EQ ((int) property (d, "min"), 1);
    EXPECT_EQ (property (d, "max"), juce::var (3));

    // Index 3 is this fourth item, after A, B and C; its 200 characters are cut to the limit.
    EXPECT_EQ (run ("d.addItem(\"" + juce::String::repeatedString ("x", 200) + "\");"), "");
    EXPECT_EQ (d->getItemList()[3].length(), ScriptComboBox::maxItemLength);
}

TEST_F (ComboAndLabelTest, ALabelsValueIsItsText)
{
    // A new label shows its own name as text. E is made uneditable during onInit, the only time
    // that setEditable is accepted; the same call on Title further down comes too late.
    compile ("const var t = Content.addLabel(\"Title\");\nconst var e = Content.addLabel(\"E\");\ne.setEditable(false);");
    auto* t = get<ScriptLabel> ("Title");
    auto* e = get<ScriptLabel> ("E");
    ASSERT_TRUE (t != nullptr && e != nullptr);

    EXPECT_EQ (t->getValue().toString(), "Title");
    EXPECT_FALSE ((bool) property (t, "saveInPreset"));

    EXPECT_EQ (run ("t.setValue(5);"), "");
    EXPECT_EQ (t->getValue().toString(), "Title") << "a number is ignored";
    EXPECT_EQ (run ("t.setValue(\"abc\");"), "");
    EXPECT_EQ (property (t, "text").toString(), "abc");
    // The value is exported although saveInPreset is off for labels, so that property doesn't
    // affect this export.
    EXPECT_EQ (t->exportAsValueTree().getProperty ("value").toString(), "abc");

    t->restoreFromValueTree (juce::ValueTree ("Control"));
    EXPECT_EQ (t->getValue().toString(), "") << "a stored control without value empties the text";

    EXPECT_FALSE (e->isClickable());
    EXPECT_TRUE (t->isClickable());
    EXPECT_EQ (run ("t.setEditable(false);"), "") << "refused after onInit without a thrown error";
    EXPECT_TRUE (t->isClickable());

    const auto labelStyles = t->getOptionsFor ("fontStyle");
    EXPECT_EQ (labelStyles[labelStyles.size() - 1], "Password");

    // This compile runs a new script; t and e belong to the previous one and aren't used after it.
    compile ("const var c = Content.addComboBox(\"C\");");
    EXPECT_FALSE (get<ScriptComboBox> ("C")->getOptionsFor ("fontStyle").contains ("Password"));
}

//==============================================================================
using ImageTest = ControlsFixture;

TEST_F (ImageTest, AnImageWithoutPictureShowsTheMissingPlaceholder)
{
    compile ("const var i = Content.addImage(\"I\", 3, 4);\ni.setAlpha(0.3);\n"
             "i.set(\"popupMenuItems\", \"One\\n\\nTwo\");");
    auto* i = get<ScriptImage> ("I");
    ASSERT_NE (i, nullptr);

    EXPECT_EQ (i->getPosition(), juce::Rectangle<int> (3, 4, 50, 50));
    EXPECT_FALSE ((bool) property (i, "saveInPreset"));
    EXPECT_FALSE ((bool) property (i, "allowCallbacks"));
    // This is 0.3 rounded to single precision and widened again, so a comparison with the literal
    // 0.3 would fail.
    EXPECT_EQ ((double) property (i, "alpha"), 0.30000001192092896);
    EXPECT_EQ (i->getPopupMenuItems().joinIntoString ("|"), "One|Two");

    // With no picture loaded, the image to draw is a placeholder made in the control's size, here
    // the default 50 by 50.
    const auto shown = i->getImageToDraw();
    EXPECT_EQ (shown.getWidth(), 50);
    EXPECT_EQ (shown.getHeight(), 50);
    EXPECT_EQ (shown.getPixelAt (0, 0), createMissingImagePlaceholder (50, 50).getPixelAt (0, 0));

    // No picture gets loaded by any of the three ways to name the file, yet the name is stored and
    // no error reaches the script.
    for (const char* call : { "i.setImageFile(\"{PROJECT_FOLDER}none.png\", true);", "i.setImageFile(\"{PROJECT_FOLDER}none.png\", false);",
                              "i.set(\"fileName\", \"{PROJECT_FOLDER}none.png\");" })
    {
        EXPECT_EQ (run (call), "");
        EXPECT_EQ (property (i, "fileName").toString(), "{PROJECT_FOLDER}none.png") << call;
        EXPECT_EQ (i->getLoadedImage(), nullptr) << call;
    }

    EXPECT_EQ (run ("i.setImageFile(\"\", false);"), "");
    EXPECT_EQ (property (i, "fileName").toString(), "");
}

} // namespace
} // namespace orva

#include "engine/core/debug/ApiProvider.h"

#include <gtest/gtest.h>

namespace orva
{
namespace
{

/** A named object with a type id, an instance id and a hidden flag. */
struct NamedObject : public DebugableObject
{
    // The parameter instance hides the member of the same name, so instance (instance) initialises
    // the member from the argument.
    NamedObject (juce::Identifier type, juce::Identifier instance, juce::String value, bool hidden = false)
        : typeId (type), instance (instance), text (std::move (value)), isHidden (hidden)
    {
    }

    juce::Identifier objectTypeId() const override { return typeId; }
    juce::Identifier instanceId() const override { return instance; }
    juce::String valueText() const override { return text; }
    juce::String dataTypeText() const override { return "Thing"; }
    bool isHiddenFromLookup() const noexcept override { return isHidden; }

    juce::Identifier typeId, instance;
    juce::String text;
    bool isHidden;
};

/** A provider over a fixed list of rows. */
struct ListProvider : public ApiProviderBase
{
    int rowCount() const override { return rows.size(); }
    // The range check comes before the cast: -1 turned into a size_t would be a huge index. An
    // index outside the list gives a null row.
    DebugInformationBase::Ptr rowAt (int index) const override { return juce::isPositiveAndBelow (index, rows.size()) ? rows[(size_t) index] : nullptr; }

    // Takes a plain pointer and doesn't own the object. The test declares its objects before the
    // provider, so they are destroyed after its rows.
    void add (DebugableObjectBase* o) { rows.push_back (std::make_shared<ObjectDebugInformation> (o, 6)); }

    std::vector<DebugInformationBase::Ptr> rows;
};

TEST (ApiProvider, FindsObjectsByTypeOrInstanceNameSkippingHiddenOnes)
{
    NamedObject math ("MathClass", "Math", "");
    NamedObject hidden ("Knob", "knob1", "hidden", true);
    NamedObject visible ("Knob", "knob2", "visible");
    SettableDebugInfo noObject;

    ListProvider p;
    // A default-made row with none of the named objects behind it sits at index 0, so the lookups
    // have to cope with such a row too.
    p.rows.push_back (std::make_shared<SettableDebugInfo> (noObject));
    p.add (&math);
    p.add (&hidden);
    p.add (&visible);

    EXPECT_EQ (p.getDebugInformationForName ("MathClass").get(), &math);
    EXPECT_EQ (p.getDebugInformationForName ("Math").get(), &math);
    // Two rows have the type Knob. The hidden one at index 2 is passed over and the one at index 3
    // is found.
    EXPECT_EQ (p.getDebugInformationForName ("Knob").get(), &visible);
    // Hiding also covers the instance name, although no other row has it.
    EXPECT_EQ (p.getDebugInformationForName ("knob1").get(), nullptr);
    EXPECT_EQ (p.getDebugInformationForName ("nothing").get(), nullptr);
    EXPECT_EQ (p.getDebugInformationForName ("").get(), nullptr);

    // Joined from dataTypeText(), the instance id and valueText().
    EXPECT_EQ (p.hoverText ("knob2"), "Thing knob2: visible");
    EXPECT_EQ (p.hoverText ("nothing"), "");

    juce::Colour c;
    char letter = 0;
    // Row 3 is the visible knob. The letter starts as 0, so the U can only come from this call.
    p.typeColourAndLetter (3, c, letter);
    EXPECT_EQ (letter, 'U');
    EXPECT_EQ (c.getARGB(), 0xffffffffu);
}

TEST (ApiProvider, DescriptionTextOfAFunction)
{
    const auto text = ApiProviderBase::createDescriptionText ("Adds two numbers.", { "a", "b" });
    EXPECT_EQ (text.getText(), "Description: Adds two numbers.\nParameters: a, b");
    EXPECT_EQ (text.getJustification(), juce::Justification (juce::Justification::centredLeft));

    const auto n = text.getNumAttributes();
    // Three parts for the two headings and the description, then one per parameter and one per
    // separator: 3 + 2 + 1 = 6. The test stops here on another count, because the indices below
    // rely on it.
    ASSERT_EQ (n, 6);

    const auto& description = text.getAttribute (1);
    EXPECT_EQ (description.colour.getARGB(), 0xff333333u);
    EXPECT_FLOAT_EQ (description.font.getHeight(), 13.0f);

    // Counted from the end, the last three parts are "a" at 3, ", " at 4 and "b" at 5.
    const auto& a = text.getAttribute (n - 3);
    const auto& separator = text.getAttribute (n - 2);
    const auto& b = text.getAttribute (n - 1);
    EXPECT_EQ (text.getText().substring (a.range.getStart(), a.range.getEnd()), "a");
    EXPECT_EQ (text.getText().substring (separator.range.getStart(), separator.range.getEnd()), ", ");
    EXPECT_EQ (text.getText().substring (b.range.getStart(), b.range.getEnd()), "b");
    EXPECT_EQ (a.colour.getARGB(), 0xff00008bu);
    EXPECT_EQ (b.colour.getARGB(), 0xff00008bu);
    EXPECT_EQ (separator.colour.getARGB(), 0xff000000u);
    EXPECT_FLOAT_EQ (a.font.getHeight(), 14.0f);
    EXPECT_NE (a.font.getTypefaceName(), separator.font.getTypefaceName());

    // Without parameters the heading stays, with nothing after it.
    const auto none = ApiProviderBase::createDescriptionText ("Nothing.", {});
    EXPECT_TRUE (none.getText().endsWith ("\nParameters: "));
}

/** Gives description texts fonts of its own while it lives. */
struct GivenDescriptionFonts
{
    static juce::Font regular (float h) { return juce::Font ("Given Regular", h, juce::Font::plain); }
    static juce::Font bold (float h) { return juce::Font ("Given Bold", h, juce::Font::bold); }

    explicit GivenDescriptionFonts (bool withCode)
    {
        // The font functions are static so that their plain addresses can be passed. Without
        // withCode the third entry is null.
        ApiProviderBase::setDescriptionFonts ({ &regular, &bold, withCode ? &code : nullptr });
    }

    // An empty set brings back the framework's fonts, not those set before this object, so two of
    // these must not be nested.
    ~GivenDescriptionFonts() { ApiProviderBase::setDescriptionFonts ({}); }

    static juce::Font code (float h) { return juce::Font ("Given Code", h, juce::Font::plain); }
};

TEST (ApiProvider, DescriptionTextTakesTheFontsGivenAndFallsBackForAMissingOne)
{
    const auto fontNames = [] (const juce::AttributedString& text)
    {
        juce::StringArray names;

        for (int i = 0; i < text.getNumAttributes(); ++i)
            names.add (text.getAttribute (i).font.getTypefaceName() + "@" + juce::String (juce::roundToInt (text.getAttribute (i).font.getHeight())));

        return names;
    };

    {
        const GivenDescriptionFonts given (true);
        const auto text = ApiProviderBase::createDescriptionText ("Adds.", { "a" });
        EXPECT_EQ (fontNames (text).joinIntoString (" "),
                   "Given Bold@14 Given Regular@13 Given Bold@14 Given Code@14");
    }

    {
        // A function left out: the framework's font of that kind.
        const GivenDescriptionFonts given (false);
        const auto names = fontNames (ApiProviderBase::createDescriptionText ("Adds.", { "a" }));
        ASSERT_EQ (names.size(), 4);
        EXPECT_EQ (names[1], "Given Regular@13");
        // Index 3 is the parameter name, the one part that uses the code font.
        EXPECT_EQ (names[3], juce::Font::getDefaultMonospacedFontName() + "@14");
    }

    // Taken back: the framework's fonts again.
    const auto names = fontNames (ApiProviderBase::createDescriptionText ("Adds.", { "a" }));
    ASSERT_EQ (names.size(), 4);
    EXPECT_EQ (names[1], juce::Font::getDefaultSansSerifFontName() + "@13");
}

struct TestHolder : public ApiProviderBase::Holder
{
    ApiProviderBase* getProviderBase() override { return &provider; }
    ListProvider provider;
};

struct CountingComponent : public ApiProviderBase::ApiComponentBase
{
    using ApiComponentBase::ApiComponentBase;
    void providerWasRebuilt() override { ++rebuilds; }
    int rebuilds = 0;
};

TEST (ApiProvider, HolderTellsItsLiveComponentsOnce)
{
    // Held by pointer so that the test can destroy it while a component still lives.
    auto holder = std::make_unique<TestHolder>();
    CountingComponent first (holder.get());
    auto second = std::make_unique<CountingComponent> (holder.get());

    // Both components registered themselves when they were made. Adding the first one again must
    // leave the count at 2, or it would be told twice about one rebuild.
    holder->addRegisteredComponent (&first);
    EXPECT_EQ (holder->getNumRegisteredComponents(), 2);

    holder->sendRebuildMessage();
    EXPECT_EQ (first.rebuilds, 1);
    EXPECT_EQ (second->rebuilds, 1);

    // Destroying a component takes it off the holder's list, so the next message reaches only the
    // first.
    second.reset();
    EXPECT_EQ (holder->getNumRegisteredComponents(), 1);
    holder->sendRebuildMessage();
    EXPECT_EQ (first.rebuilds, 2);

    EXPECT_EQ (holder->getCodeFontSize(), 15);
    holder.reset();
    // The component outlives its holder and must then see null, not a dangling pointer.
    EXPECT_EQ (first.getHolder(), nullptr);
}

} // namespace
} // namespace orva

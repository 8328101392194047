// The method and constant tables as the namespace objects declare them, the
// conversions of areas, points and alignments, and the registry of property
// editor kinds.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/interpreter/ApiClass.h"
#include "engine/scripting/content/PropertyEditorRegistry.h"

namespace orva
{
namespace
{

struct Namespace : public ApiClass
{
    explicit Namespace (int numConstants) : ApiClass (numConstants) {}
    juce::Identifier objectTypeId() const override { return "Namespace"; }
};

// These stubs return the argument count they are registered under, so the value from callWrapper
// shows which table was used.
juce::var none (ApiClass*) { return 0; }
juce::var one (ApiClass*, juce::var) { return 1; }
juce::var two (ApiClass*, juce::var, juce::var) { return 2; }
juce::var four (ApiClass*, juce::var, juce::var, juce::var, juce::var) { return 4; }

TEST (NamespaceFrame, MethodSlotsAndConstantsByTheirDeclaration)
{
    struct Case
    {
        const char* name;
        // Each check builds its own Namespace, so the cases share no state and their order does
        // not matter.
        std::function<void()> check;
    };

    const Case cases[] = {
        { "a name at slot 3 with two arguments and at slot 1 with four is found at (1, 4)", []
          {
              // The names a, b, c and x fill slots 0 to 3 for two arguments, while d and x fill
              // slots 0 and 1 for four. The search looks at one slot across the argument counts
              // before going to the next, so it meets x at slot 1 before it gets to slot 3.
              Namespace n (0);
              for (auto f : { "a", "b", "c" })
                  n.addFunction2 (f, two);
              n.addFunction2 ("x", two);
              n.addFunction4 ("d", four);
              n.addFunction4 ("x", four);

              int slot = 0, count = 0;
              n.getIndexAndNumArgsForFunction ("x", slot, count);
              EXPECT_EQ (slot, 1);
              EXPECT_EQ (count, 4);

              const juce::var args[] = { 0, 0, 0, 0 };
              EXPECT_EQ (n.callWrapper (slot, args, count), juce::var (4));
          } },
        { "the 48th method of one count is registered, the 49th ignored, the other counts untouched", []
          {
              Namespace n (0);
              n.addFunction ("zero", none);

              // The names m0 to m47 fill the 48 slots for one argument and m48 finds none. Each
              // argument count has slots of its own, so zero and after both still get slot 0.
              for (int i = 0; i < 49; ++i)
                  n.addFunction1 ("m" + juce::String (i), one);

              n.addFunction2 ("after", two);

              int slot = 0, count = 0;
              n.getIndexAndNumArgsForFunction ("m47", slot, count);
              EXPECT_EQ (slot, 47);
              EXPECT_EQ (count, 1);

              n.getIndexAndNumArgsForFunction ("m48", slot, count);
              // A failed search overwrites both outputs with -1, so values from the lookup before
              // do not linger.
              EXPECT_EQ (slot, -1);
              EXPECT_EQ (count, -1);

              n.getIndexAndNumArgsForFunction ("after", slot, count);
              EXPECT_EQ (slot, 0);
              EXPECT_EQ (count, 2);

              n.getIndexAndNumArgsForFunction ("zero", slot, count);
              EXPECT_EQ (slot, 0);
              EXPECT_EQ (count, 0);

              juce::Array<juce::Identifier> names;
              n.collectMethodNames (names);
              // The 50 names are zero, the 48 one-argument methods that were kept, and after.
              EXPECT_EQ (names.size(), 50);
              EXPECT_FALSE (names.contains ("m48"));
          } },
        { "a count outside 0 to 5 calls nothing", []
          {
              Namespace n (0);
              n.addFunction1 ("f", one);
              // Six void values back the count of 6, so the refusal comes from the count and not
              // from a lack of arguments.
              const juce::var args[6] = {};
              EXPECT_TRUE (n.callWrapper (0, args, 6).isUndefined());
              EXPECT_TRUE (n.callWrapper (0, args, -1).isUndefined());
          } },
        { "constants: nine take the heap table, a tenth is dropped; names and values by index", []
          {
              // The indices run from 0 to 8, so k8 is the last constant kept and k9 has no entry.
              Namespace n (9);

              for (int i = 0; i < 10; ++i)
                  n.addConstant ("k" + juce::String (i), i);

              EXPECT_EQ (n.findConstant ("k8"), 8);
              EXPECT_EQ (n.findConstant ("k9"), -1);
              EXPECT_EQ (n.getConstantName (8), juce::Identifier ("k8"));
              // An index past the end gives a null name, and below it a void value, without an
              // error.
              EXPECT_TRUE (n.getConstantName (9).isNull());
              EXPECT_EQ (n.getConstantValue (3), juce::var (3));
              EXPECT_TRUE (n.constantValueAt (9).isVoid());
          } },
        { "no constants: nothing listed, index 0 is void", []
          {
              // With no entries declared, even index 0 is out of range.
              Namespace n (0);
              juce::Array<juce::Identifier> names;
              n.collectConstantNames (names);
              EXPECT_TRUE (names.isEmpty());
              EXPECT_TRUE (n.constantValueAt (0).isVoid());
              EXPECT_FALSE (n.queryFlag());
              EXPECT_EQ (n.getObjectName(), juce::Identifier ("Namespace"));
          } },
    };

    for (const auto& c : cases)
    {
        // The trace puts the name of the case into any failure message from its lambda, which
        // would otherwise show only a line.
        SCOPED_TRACE (c.name);
        c.check();
    }
}

//==============================================================================
juce::var array (std::initializer_list<juce::var> values)
{
    return juce::var (juce::Array<juce::var> (values));
}

TEST (ApiValueConversions, RectanglesPointsAndAlignments)
{
    struct RectangleCase
    {
        juce::var data;
        juce::Rectangle<int> expected;
        const char* error; // null: the result stays as it was
    };

    // Fractions are cut off, not rounded, so 10.7 gives 10. A wrong element count or a value that
    // is no array gives an empty rectangle and a message; a text with four numbers is not parsed.
    const RectangleCase rectangles[] = {
        { array ({ 10, 20, 30, 40 }), { 10, 20, 30, 40 }, nullptr },
        { array ({ 10.7, 0, 1, 1 }), { 10, 0, 1, 1 }, nullptr },
        { array ({ 1, 2, 3 }), {}, "Rectangle array needs 4 elements" },
        { juce::var ("1, 2, 3, 4"), {}, "Rectangle data is not an array" },
    };

    for (const auto& c : rectangles)
    {
        SCOPED_TRACE (c.data.toString());
        // Each case starts from a fresh result, because a successful conversion does not clear an
        // earlier message.
        auto result = juce::Result::ok();
        EXPECT_EQ (ApiHelpers::getIntRectangleFromVar (c.data, &result), c.expected);
        EXPECT_EQ (result.getErrorMessage(), c.error != nullptr ? juce::String (c.error) : juce::String());

        // without a result argument the failure is silent
        EXPECT_EQ (ApiHelpers::getIntRectangleFromVar (c.data), c.expected);
    }

    auto result = juce::Result::ok();
    // The smallest normal float is about 1.18e-38, so 1e-40 is subnormal as a float. Such numbers
    // are replaced without reporting a failure, which is why the result stays ok.
    const auto f = ApiHelpers::getRectangleFromVar (array ({ std::numeric_limits<double>::infinity(), 1e-40, 3.5, 4 }), &result);
    EXPECT_TRUE (result.wasOk());
    EXPECT_EQ (f, juce::Rectangle<float> (0.0f, 0.0f, 3.5f, 4.0f)) << "infinite and subnormal become 0";

    const auto v = ApiHelpers::getVarRectangle ({ 1.5f, 2.0f, 3.0f, 4.0f });
    ASSERT_TRUE (v.isArray());
    // The elements come back as doubles although the rectangle holds floats; 1.5 is exact in both,
    // so a plain comparison works.
    EXPECT_TRUE (v[0].isDouble());
    EXPECT_EQ ((double) v[0], 1.5);

    ApiHelpers::getPointFromVar (array ({ 1, 2, 3 }), &result);
    EXPECT_EQ (result.getErrorMessage(), "Point array needs 2 elements");
    // The same result is passed again on purpose of the check: a second failure replaces the
    // message of the first.
    ApiHelpers::getPointFromVar (juce::var (5), &result);
    EXPECT_EQ (result.getErrorMessage(), "Point is not an array");
    // NaN is replaced by 0 like the infinite value above, and the valid coordinate beside it is
    // kept.
    EXPECT_EQ (ApiHelpers::getPointFromVar (array ({ 3, std::nan ("") })), juce::Point<float> (3.0f, 0.0f));

    struct AlignmentCase
    {
        const char* name;
        int flags;
        const char* error;
    };

    // The flags are sums of JUCE's justification bits: centred is 4 + 32 = 36, centredTop is 4 + 8
    // = 12 and bottomRight is 2 + 16 = 18. Names are case-sensitive, and an unknown or empty one
    // falls back to 36 along with the message.
    const AlignmentCase alignments[] = {
        { "left", 1, nullptr },
        { "centred", 36, nullptr },
        { "centredTop", 12, nullptr },
        { "bottomRight", 18, nullptr },
        { "Centred", 36, "Justification not found: Centred" },
        { "", 36, "Justification not found: " },
    };

    for (const auto& c : alignments)
    {
        SCOPED_TRACE (c.name);
        auto r = juce::Result::ok();
        EXPECT_EQ (ApiHelpers::getJustification (c.name, &r), c.flags);
        EXPECT_EQ (r.getErrorMessage(), c.error != nullptr ? juce::String (c.error) : juce::String());
    }

    // The joined text fixes the order of the names as well as their spelling.
    EXPECT_EQ (ApiHelpers::getJustificationNames().joinIntoString (","),
               "left,right,top,bottom,centred,centredTop,centredBottom,topLeft,topRight,bottomLeft,bottomRight");
}

//==============================================================================
TEST (PropertyEditorRegistry, EachIdOncePerKindAndTheLastRangeOfANumber)
{
    // The registry is reached through static calls and this test takes nothing out again, so its
    // entries outlive it. Ids that other code registers would disturb the counts below.
    PropertyEditorRegistry::registerProperty (ToggleEditor, "registryToggle");
    PropertyEditorRegistry::registerProperty (ToggleEditor, "registryToggle");
    const auto toggles = PropertyEditorRegistry::getProperties (ToggleEditor);
    EXPECT_EQ (std::count (toggles.begin(), toggles.end(), juce::Identifier ("registryToggle")), 1);

    PropertyEditorRegistry::registerProperty (SliderEditor, "registrySize", 1.0, 200.0, 1.0);
    // The second range replaces the first as a whole: the result is 2 to 50 in steps of 0.5, not a
    // union with 1 to 200.
    PropertyEditorRegistry::registerProperty (SliderEditor, "registrySize", 2.0, 50.0, 0.5);
    PropertyEditorRegistry::Range range;
    ASSERT_TRUE (PropertyEditorRegistry::getRange ("registrySize", range));
    EXPECT_EQ (range.minimum, 2.0);
    EXPECT_EQ (range.maximum, 50.0);
    EXPECT_EQ (range.interval, 0.5);

    // kinds 5 and above 7 keep nothing; one id may have several kinds
    for (int kind : { 5, 8, -1 })
        PropertyEditorRegistry::registerProperty (kind, "registryNowhere");

    // The loop asks each kind in turn, 5 included, so an id that had been filed under a different
    // kind would be found as well.
    for (int kind = 0; kind < numPropertyEditorKinds; ++kind)
        EXPECT_FALSE (PropertyEditorRegistry::getProperties (kind).contains ("registryNowhere")) << kind;

    // An id registered without a range has none to report, so the call returns false even though
    // the id is known.
    EXPECT_FALSE (PropertyEditorRegistry::getRange ("registryToggle", range));
    PropertyEditorRegistry::registerProperty (ChoiceEditor, "registryToggle");
    EXPECT_TRUE (PropertyEditorRegistry::getProperties (ChoiceEditor).contains ("registryToggle"));
}

} // namespace
} // namespace orva

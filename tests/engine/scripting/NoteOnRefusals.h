#pragma once

// Script calls that a note callback makes on the audio thread, each of which
// must be refused there: it gives void and reports "Type.method can't be
// called on the audio thread".

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include <juce_core/juce_core.h>

namespace orva::test
{

/** The script parts and the checks of refused calls in onNoteOn.

    onInit() declares what onNoteOn() uses: the callback keeps each call's
    result and sets a flag once all ran. After the note, check() reads them
    back and compares the reports.
*/
class NoteOnRefusals
{
public:
    /** Calls as script code, e.g. "Engine.undo()" or "h.refreshExpansions()".
        A call's refusal names the text before its "(", where an object
        variable before the last '.' stands for the type typesOfVariables
        gives it (e.g. { "h", "ExpansionHandler" }). */
    explicit NoteOnRefusals (juce::StringArray callsToRefuse, std::map<juce::String, juce::String> typesOfVariables = {})
        : calls (std::move (callsToRefuse)), types (std::move (typesOfVariables))
    {
    }

    /** Declarations for onInit. */
    static juce::String onInit() { return "const var refusedResults = [];\nreg refusedCallsRan = 0;\n"; }

    /** The statements of onNoteOn: each call in order, its result kept. */
    juce::String onNoteOn() const
    {
        juce::String s;

        for (int i = 0; i < calls.size(); ++i)
            s << "refusedResults[" << i << "] = " << calls[i] << ";\n";

        return s + "refusedCallsRan = 1;\n";
    }

    /** The refusal of each call, in the calls' order. */
    juce::StringArray expectedReports() const
    {
        juce::StringArray texts;

        for (const auto& call : calls)
        {
            auto name = call.upToFirstOccurrenceOf ("(", false, false).trim();
            const auto variable = name.upToLastOccurrenceOf (".", false, false);

            if (const auto type = types.find (variable); type != types.end())
                name = type->second + "." + name.fromLastOccurrenceOf (".", false, false);

            texts.add (name + " can't be called on the audio thread");
        }

        return texts;
    }

    enum class OtherReports
    {
        allowed, ///< the refusals come in order among other texts
        none     ///< the reports are the refusals, in order, and nothing else
    };

    /** After the note: the callback ran to its end, every call gave void and
        its refusal was reported, in the calls' order. evaluate runs an
        expression of the script. */
    void check (const std::function<juce::var (const juce::String&)>& evaluate, const juce::StringArray& reports,
                OtherReports others = OtherReports::allowed) const
    {
        ASSERT_EQ ((int) evaluate ("refusedCallsRan"), 1) << "the note callback did not run to its end";

        for (int i = 0; i < calls.size(); ++i)
        {
            const auto result = evaluate ("refusedResults[" + juce::String (i) + "]");
            EXPECT_TRUE (result.isVoid()) << calls[i] << " gave " << result.toString();
        }

        const auto expected = expectedReports();

        if (others == OtherReports::none)
        {
            EXPECT_EQ (reports.joinIntoString ("\n"), expected.joinIntoString ("\n"));
            return;
        }

        int next = 0;

        for (const auto& text : reports)
            if (next < expected.size() && text == expected[next])
                ++next;

        if (next < expected.size())
            ADD_FAILURE() << calls[next] << ": no \"" << expected[next] << "\" after the refusals before it, among\n"
                          << reports.joinIntoString ("\n");
    }

private:
    const juce::StringArray calls;
    const std::map<juce::String, juce::String> types;
};

} // namespace orva::test

#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace orva
{

/** Splits script and JSON text into coloured tokens for the engine's code
    views. Numbers, strings, comments, operators and preprocessor lines follow
    the usual curly-brace rules (the framework's C++ tokeniser functions);
    words are keywords when the script dialect's keyword table (with the names
    of the most used API namespaces) holds them. No state; any thread that
    owns the document.
*/
class JavascriptTokeniser : public juce::CodeTokeniser
{
public:
    /** The token types, with the numbers of the framework's C++ tokeniser. */
    enum TokenType
    {
        tokenType_error = 0,
        tokenType_comment,
        tokenType_keyword,
        tokenType_operator,
        tokenType_identifier,
        tokenType_integer,
        tokenType_float,
        tokenType_string,
        tokenType_bracket,
        tokenType_punctuation,
        tokenType_preprocessor
    };

    JavascriptTokeniser() = default;
    ~JavascriptTokeniser() override = default;

    /** Skips white space, consumes one token and returns its type; 0 without
        consuming anything at the end of the text. */
    int readNextToken (juce::CodeDocument::Iterator& source) override;

    /** The eleven token types in order, with their names and colours. */
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    /** True when the word of that many characters (case-sensitive) is in the
        keyword table. */
    static bool isKeyword (const juce::juce_wchar* word, int length) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JavascriptTokeniser)
};

} // namespace orva

/*
 * Extends JUCE's code editor with bracket pairing, automatic indentation, linked editing of equal
 * words, code completion, hover values and bookmarks. A key passes through keyPressed, which
 * offers it to the completion popup, the holder and the local bindings before the base editor. The
 * base editor types through the overridden insertTextAtCaret, where the brace rule and the linked
 * edits join in. The list of occurrences ties the edits together: the base editor changes the
 * first range, the code here changes the others and recomputes all ranges beforehand. Hovering
 * runs from mouseMove through a timer to paintOverChildren. The holder is referenced weakly and
 * may be gone, so calls to it are guarded.
 */
#include "interface/script_editor/JavascriptCodeEditor.h"

#include "interface/script_editor/AutoCompletePopup.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva
{

namespace
{
// Dots, brackets and double quotes count as part of a token, so an expression such as a.b[0] is
// taken as one piece. The 0 that charAt gives outside the text is not a token character, which
// ends the scans.
bool isTokenCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '.' || c == '[' || c == ']' || c == '"';
}

// A character that equals both a and b is counted once, so passing the same one twice gives its
// plain count, as handleReturnKey does for braces.
int countCharacters (const juce::String& text, juce::juce_wchar a, juce::juce_wchar b)
{
    int n = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == a || *p == b)
            ++n;

    return n;
}

juce::Font codeFontFor (ApiProviderBase::Holder* h)
{
    return PopupLookAndFeel::getCodeFont ((float) (h != nullptr ? h->getCodeFontSize() : 15));
}
} // namespace

JavascriptCodeEditor::JavascriptCodeEditor (juce::CodeDocument& document, juce::CodeTokeniser* tokeniser,
                                            ApiProviderBase::Holder* h, const juce::Identifier& snippet)
    : juce::CodeEditorComponent (document, tokeniser),
      ApiComponentBase (h),
      holder (h),
      snippetId (snippet)
{
    // A null holder is allowed: the editor then registers nowhere and the font falls back to size
    // 15.
    if (h != nullptr)
        h->addEditor (this);

    setColour (backgroundColourId, juce::Colour (0xff262626));
    setColour (defaultTextColourId, juce::Colour (0xffcccccc));
    setColour (lineNumberTextId, juce::Colour (0xffcccccc));
    setColour (lineNumberBackgroundId, juce::Colour (0xff363636));
    setColour (highlightColourId, juce::Colour (0xff666666));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));

    setFont (codeFontFor (h));
}

JavascriptCodeEditor::~JavascriptCodeEditor()
{
    // The timer and both popups refer back to this editor, so they are stopped and deleted before
    // the rest is taken down.
    hoverManager.stopTimer();
    popup.reset();
    closedPopup.reset();

    if (auto* h = holder.get())
        h->removeEditor (this);
}

//==============================================================================
juce::juce_wchar JavascriptCodeEditor::charAt (int index) const
{
    // Any index outside the text gives 0, so scans may step past either end without a check of
    // their own.
    return index >= 0 && index < getDocument().getNumCharacters() ? positionAt (index).getCharacter() : 0;
}

juce::String JavascriptCodeEditor::getIndentUnit() const
{
    return areSpacesInsertedForTabs() ? juce::String::repeatedString (" ", getTabSize()) : juce::String ("\t");
}

// Net brace count of one line: positive when it opens more than it closes. Quoted text is skipped
// and a line comment ends the count, so a line like "} else {" gives 0, and a brace inside quotes
// adds nothing.
int JavascriptCodeEditor::countBraces (const juce::String& line)
{
    int count = 0;

    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '{')
            ++count;
        else if (c == '}')
            --count;
        else if (c == '"' || c == '\'')
        {
            ++p;

            while (! p.isEmpty() && *p != c)
                ++p;

            // An unclosed quote leaves the pointer at the terminator; leaving here keeps the
            // loop's own increment from stepping beyond it.
            if (p.isEmpty())
                break;
        }
        else if (c == '/' && p[1] == '/')
            break;
    }

    return count;
}

juce::String JavascriptCodeEditor::getLeadingWhitespace (juce::String line)
{
    // Line breaks have codes 10 and 13, inside the range tested below, so without this a blank
    // line would return its line break as indentation.
    line = line.removeCharacters ("\r\n");
    int n = 0;

    while (n < line.length() && (line[n] == ' ' || (line[n] >= 9 && line[n] <= 13)))
        ++n;

    return line.substring (0, n);
}

JavascriptCodeEditor::BlockIndentation JavascriptCodeEditor::findBlockIndentation (const juce::CodeDocument& doc, int lineNumber,
                                                                                 const juce::String& indentUnit)
{
    BlockIndentation result;
    bool nextSet = false;
    int sum = 0;

    for (int line = lineNumber - 1; line >= 0; --line)
    {
        const auto text = doc.getLine (line);
        const auto ws = getLeadingWhitespace (text);
        sum += countBraces (text.substring (ws.length()));

        if (sum > 0)
        {
            result.found = true;
            result.block = ws;

            // The opener is itself the nearest line with text, so a new line is the first of the
            // block and goes one unit deeper.
            if (! nextSet)
                result.next = ws + indentUnit;

            return result;
        }

        // The nearest line with text sets the indentation to continue with; the walk goes on only
        // to find the enclosing block.
        if (! nextSet && text.trim().isNotEmpty())
        {
            result.next = ws;
            nextSet = true;
        }
    }

    return result;
}

// Searches upwards for the nearest namespace declaration and returns its name if the position lies
// inside its braces, otherwise an empty string. That declaration alone decides; lines further up
// are not consulted after it.
juce::String JavascriptCodeEditor::findNamespaceAtPosition (juce::CodeDocument& doc, int position)
{
    const juce::CodeDocument::Position pos (doc, position);

    for (int line = pos.getLineNumber(); line >= 1; --line)
    {
        const auto text = doc.getLine (line).trimStart();

        if (! text.startsWith ("namespace"))
            continue;

        // 9 is the length of the keyword. The whitespace test after it rejects longer words that
        // merely begin with it.
        auto rest = text.substring (9);

        if (rest.isEmpty() || ! juce::CharacterFunctions::isWhitespace (rest[0]))
            continue;

        rest = rest.trimStart();
        int n = 0;

        while (n < rest.length() && ! juce::CharacterFunctions::isWhitespace (rest[n]))
            ++n;

        const auto name = rest.substring (0, n);
        const juce::CodeDocument::Position lineStart (doc, line, 0);
        int count = 0;

        // Counts braces from the declaration to the position. Falling back to 0 means that the
        // body closed before the position, so the result is empty.
        for (int i = lineStart.getPosition(); i < pos.getPosition(); ++i)
        {
            const auto c = juce::CodeDocument::Position (doc, i).getCharacter();

            if (c == '{')
                ++count;
            else if (c == '}' && --count == 0)
                break;
        }

        return count > 0 ? name : juce::String();
    }

    return {};
}

//==============================================================================
juce::Range<int> JavascriptCodeEditor::getTokenRangeAtCaret() const
{
    // Grows from the caret in both directions, so the part behind the caret belongs to the token
    // too. In "x = Console.print(" with the caret at 7 the range is 4 to 17. Between two other
    // characters it is empty and lies at the caret.
    int end = getCaretPos().getPosition();
    int start = end;

    while (isTokenCharacter (charAt (end)))
        ++end;

    while (start > 0 && isTokenCharacter (charAt (start - 1)))
        --start;

    return { start, end };
}

juce::String JavascriptCodeEditor::getTokenAtCaret() const
{
    const auto r = getTokenRangeAtCaret();
    return getDocument().getTextBetween (positionAt (r.getStart()), positionAt (r.getEnd()));
}

// The same scan as for the caret, at any position; mouseMove uses it for the word under the mouse.
juce::String JavascriptCodeEditor::getTokenAtPosition (const juce::CodeDocument::Position& pos) const
{
    int end = pos.getPosition();
    int start = end;

    while (isTokenCharacter (charAt (end)))
        ++end;

    while (start > 0 && isTokenCharacter (charAt (start - 1)))
        --start;

    return getDocument().getTextBetween (positionAt (start), positionAt (end));
}

//==============================================================================
bool JavascriptCodeEditor::keyPressed (const juce::KeyPress& key)
{
    // The results are ignored on purpose: these calls only prepare the text around the caret, and
    // the key itself must still reach the base editor, which types or deletes the other half of
    // the pair.
    handleBracketPair (key, '(', ')');
    handleBracketPair (key, '[', ']');
    handleBracketPair (key, '"', '"');

    // closeAutoComplete parks a closed popup here instead of deleting it. It is released before
    // the current popup sees the key, because handling that key may close the popup and fill this
    // pointer again.
    closedPopup.reset();

    if (popup != nullptr && popup->handleEditorKey (key))
        return true;

    if (auto* h = holder.get(); h != nullptr && h->handleKeyPress (key, this))
        return true;

    if (handleBindings (key))
        return true;

    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();

    // There is no return here: this edits the occurrences after the first, and the base editor's
    // own backspace below then deletes the character in the first one.
    if (key.getKeyCode() == juce::KeyPress::backspaceKey && plain && ! occurrences.isEmpty())
        deleteInOccurrences();

    const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    // Without a selection, the copy and cut shortcuts act on the whole caret line. With one, they
    // fall through to the base editor.
    if (mods.isCommandDown() && getHighlightedRegion().isEmpty() && (letter == 'C' || letter == 'X'))
    {
        copyOrCutLine (letter == 'X');
        return true;
    }

    return juce::CodeEditorComponent::keyPressed (key);
}

// Adds or removes only the closing half of a pair, and returns true if it changed or considered
// one. At the end of "foo", typing an opening bracket first inserts the closing one behind the
// caret; the base editor then types the opener, which leaves the caret between the two.
bool JavascriptCodeEditor::handleBracketPair (const juce::KeyPress& key, juce::juce_wchar open, juce::juce_wchar close)
{
    if (isReadOnly())
        return false;

    const auto typed = key.getTextCharacter();
    const int caret = getCaretPos().getPosition();

    if (typed == open && open != 0)
    {
        // Inside a line the decision rests on the combined count of both characters before the new
        // one is typed: "foo(a)" holds 2, so a pair is made, while "foo a)" holds 1, so only the
        // opener is typed.
        const auto here = charAt (caret);

        // At a line end (or the end of the text) the pair is always made;
        // inside a line only while the brackets of the text are balanced.
        if (here == 0 || getDocument().getNewLineCharacters().containsChar (here))
        {
            insertTextAtCaret (juce::String::charToString (close));
            moveCaretLeft (false, false);
        }
        else if (countCharacters (getDocument().getAllContent(), open, close) % 2 == 0)
        {
            insertTextAtCaret (juce::String::charToString (close));
            moveCaretLeft (false, false);
        }

        return true;
    }

    if (typed == close && typed != 0 && charAt (caret) == close)
    {
        // Overtyping: the base editor types it again.
        getDocument().deleteSection (caret, caret + 1);
        return true;
    }

    // Backspace between an empty pair: the closing half goes here, the opening half by the base
    // editor afterwards.
    if (key.getKeyCode() == juce::KeyPress::backspaceKey && getHighlightedRegion().isEmpty()
        && caret > 0 && charAt (caret - 1) == open && charAt (caret) == close)
    {
        getDocument().deleteSection (caret, caret + 1);
        return true;
    }

    return false;
}

// Returns true for a key that is used up here. Tab without a selection is not one of them and
// reaches the base editor.
bool JavascriptCodeEditor::handleBindings (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const bool selection = ! getHighlightedRegion().isEmpty();
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::tabKey && selection && (plain || mods.isShiftDown()))
    {
        if (mods.isShiftDown())
            unindentSelection();
        else
            indentSelection();

        return true;
    }

    // The digit key 7 with Shift; X11 reports it by its shifted character.
    if ((code == '7' || code == '&') && mods.isShiftDown() && selection)
    {
        toggleSelectedLineComments();
        return true;
    }

    if (code == juce::KeyPress::returnKey && mods.isShiftDown())
    {
        moveCaretToEndOfLine (false);
        // The line number is that of the line about to be created, so the search begins with the
        // current line and counts its braces as well.
        const auto indent = findBlockIndentation (getDocument(), getCaretPos().getLineNumber() + 1, getIndentUnit());
        insertTextAtCaret (";" + getDocument().getNewLineCharacters() + indent.next);
        return true;
    }

    if (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code) == 'D' && mods.isCommandDown())
    {
        selectNextOccurrence();
        return true;
    }

    if (code == juce::KeyPress::F4Key)
    {
        toggleCaretLineComment();
        return true;
    }

    if (code == juce::KeyPress::F12Key)
    {
        // The lookup does not consume the key: control falls through to the false below.
        if (auto* h = holder.get())
            h->lookupDebugRow (getTokenAtCaret(), findNamespaceAtPosition (getDocument(), getCaretPos().getPosition()));
    }

    return false;
}

// The first selected line decides for all of them, and only slashes in column 0 count. Commenting
// puts two slashes before each line; uncommenting strips every leading slash, so "///x" becomes
// "x" and a line without any stays as it is.
void JavascriptCodeEditor::toggleSelectedLineComments()
{
    auto& doc = getDocument();
    const int first = getSelectionStart().getLineNumber();
    const int last = getSelectionEnd().getLineNumber();

    juce::StringArray lines;

    for (int i = 0; i < doc.getNumLines(); ++i)
        lines.add (doc.getLine (i).removeCharacters ("\r\n"));

    if (doc.getAllContent().endsWith (doc.getNewLineCharacters()))
        lines.add ({});

    const bool uncomment = lines[first].startsWith ("//");

    for (int i = first; i <= last && i < lines.size(); ++i)
    {
        if (uncomment)
        {
            auto& l = lines.getReference (i);
            int n = 0;

            while (l[n] == '/')
                ++n;

            l = l.substring (n);
        }
        else
        {
            lines.getReference (i) = "//" + lines[i];
        }
    }

    doc.replaceAllContent (lines.joinIntoString (doc.getNewLineCharacters()));

    const juce::CodeDocument::Position start (doc, first, 0);
    juce::CodeDocument::Position end (doc, last, 0);
    // The oversized index is clamped to the end of the line. The restored selection covers the
    // same lines, so the same key can toggle them back.
    end.setLineAndIndex (last, std::numeric_limits<int>::max());
    selectRegion (start, end);
}

// Unlike the toggle for selections, this sets the marker behind the indentation and keeps the
// caret on the character it was at.
void JavascriptCodeEditor::toggleCaretLineComment()
{
    auto& doc = getDocument();
    const int caret = getCaretPos().getPosition();
    const int line = getCaretPos().getLineNumber();
    const int lineStart = juce::CodeDocument::Position (doc, line, 0).getPosition();
    const int firstChar = lineStart + getLeadingWhitespace (doc.getLine (line)).length();

    moveCaretTo (positionAt (firstChar), false);

    if (doc.getTextBetween (positionAt (firstChar), positionAt (firstChar + 2)) != "//")
    {
        insertTextAtCaret ("//");
        // A caret at or behind the marker moves with the text: with two spaces of indentation,
        // column 3 becomes 5. A caret inside the indentation stays.
        moveCaretTo (positionAt (caret >= firstChar ? caret + 2 : caret), false);
    }
    else
    {
        doc.deleteSection (firstChar, firstChar + 2);
        // With the marker at 2, a caret at 5 goes to 3, one inside the marker at 3 goes to 2, and
        // one at 1 stays.
        moveCaretTo (positionAt (caret >= firstChar + 2 ? caret - 2 : juce::jmin (caret, firstChar)), false);
    }
}

void JavascriptCodeEditor::copyOrCutLine (bool cut)
{
    auto& doc = getDocument();
    // A copy, taken before the moves below change the editor's caret.
    const auto caret = getCaretPos();
    const int column = caret.getIndexInLine();

    // Selecting from the line start down to the next line takes the line break along, so a cut
    // leaves no empty line behind.
    moveCaretTo (juce::CodeDocument::Position (doc, caret.getLineNumber(), 0), false);
    moveCaretDown (true);

    if (! cut)
    {
        copyToClipboard();
        moveCaretTo (caret, false);
        return;
    }

    cutToClipboard();

    // The following line has moved up into this place. The caret keeps its column as far as that
    // line reaches: column 10 on a line of 4 characters becomes 4.
    const auto now = getCaretPos();
    const juce::CodeDocument::Position lineStart (doc, now.getLineNumber(), 0);
    const int lineLength = doc.getLine (now.getLineNumber()).removeCharacters ("\r\n").length();
    moveCaretTo (positionAt (lineStart.getPosition() + juce::jmin (column, lineLength)), false);
}

//==============================================================================
void JavascriptCodeEditor::selectNextOccurrence()
{
    // Deleting can shrink linked ranges to nothing. They are dropped first, so that a fresh
    // selection can start a new set.
    occurrences.removeIf ([] (const juce::Range<int>& r) { return r.isEmpty(); });

    const auto selection = getHighlightedRegion();
    auto& doc = getDocument();

    // The first call turns the selection into the first occurrence; later calls add the next match
    // behind the last one. The search does not wrap, and with neither a selection nor occurrences
    // nothing is added.
    if (selection.isEmpty() || ! occurrences.isEmpty())
    {
        if (! occurrences.isEmpty())
        {
            const auto last = occurrences.getLast();
            const auto text = doc.getTextBetween (positionAt (last.getStart()), positionAt (last.getEnd()));
            const auto after = doc.getTextBetween (positionAt (last.getEnd()), positionAt (doc.getNumCharacters()));
            // This index is relative to the end of the last range. In "ab ab" with the range 0 to
            // 2, the remainder is " ab", the index is 1, and the new range is 3 to 5.
            const int g = after.indexOf (text);

            if (g >= 0)
            {
                const auto found = juce::Range<int>::withStartAndLength (last.getEnd() + g, occurrences.getFirst().getLength());

                if (! occurrences.contains (found))
                    occurrences.add (found);
            }
        }
    }
    else
    {
        occurrences.add (selection);
        // Drops the selection but leaves the caret inside the first occurrence, which is the
        // condition for typing to reach the others.
        moveCaretTo (positionAt (selection.getStart()), false);
    }

    repaint();
}

// Mirrors a backspace in the first occurrence to the others, before the base editor performs it.
// Nothing happens when the caret is outside the first.
void JavascriptCodeEditor::deleteInOccurrences()
{
    const int caret = getCaretPos().getPosition();
    const auto first = occurrences.getFirst();

    if (caret < first.getStart() || caret > first.getEnd())
        return;

    const int d = caret - first.getStart();
    const int length = juce::jmax (0, first.getLength() - 1);

    // Ranges are set to where they will lie once all deletions are done, counting earlier entries
    // as lying earlier in the text. The first occurrence still has its character, so the one to
    // delete is at start + d. For "ab ab" with the caret at 2, the second range becomes 2 to 3 and
    // the character at 4 is deleted; the base editor then leaves "a a".
    for (int i = 0; i < occurrences.size(); ++i)
    {
        const int start = occurrences[i].getStart() - i;
        occurrences.set (i, { start, start + length });

        if (i > 0)
            getDocument().deleteSection (start + d, start + d + 1);
    }

    repaint();
}

//==============================================================================
void JavascriptCodeEditor::insertTextAtCaret (const juce::String& text)
{
    auto& doc = getDocument();

    // A single brace typed on a blank line corrects the indentation. The whitespace before the
    // caret is selected so that the next insertion replaces it; if no enclosing block is found,
    // the brace itself does.
    if (getHighlightedRegion().isEmpty() && (text == "{" || text == "}") && getCaretPos().getLineNumber() > 0
        && doc.getLine (getCaretPos().getLineNumber()).trim().isEmpty())
    {
        const auto caret = getCaretPos();
        moveCaretTo (juce::CodeDocument::Position (doc, caret.getLineNumber(), 0), false);
        moveCaretTo (caret, true);

        const auto indent = findBlockIndentation (doc, getCaretPos().getLineNumber(), getIndentUnit());

        if (indent.found)
        {
            // These nested calls pass whitespace, never a brace, so this branch is not entered
            // again. In a block indented by one tab, a closing brace gets one tab and an opening
            // brace two.
            insertTextAtCaret (indent.block);

            if (text == "{")
                insertTextAtCaret (getIndentUnit());
        }
    }

    if (! occurrences.isEmpty())
    {
        const int caret = getCaretPos().getPosition();
        const auto first = occurrences.getFirst();

        if (caret >= first.getStart() && caret <= first.getEnd())
        {
            const int d = caret - first.getStart();
            const int n = text.length();

            // Each range moves by the text added to the entries before it and grows by n. The
            // first occurrence receives its text only from the base call below, hence the - n in
            // the insertion position. Typing "x" at 2 in "ab ab" inserts at 4 + 2 - 1 = 5, and the
            // ranges end as 0 to 3 and 4 to 7.
            for (int i = 0; i < occurrences.size(); ++i)
            {
                const int start = occurrences[i].getStart() + i * n;
                occurrences.set (i, juce::Range<int>::withStartAndLength (start, first.getLength() + n));

                if (i > 0)
                    doc.insertText (start + d - n, text);
            }

            repaint();
        }
    }

    // The one real insertion at the caret, for plain typing as well as for the first occurrence.
    juce::CodeEditorComponent::insertTextAtCaret (text);
}

void JavascriptCodeEditor::handleReturnKey()
{
    // The line break must be in the text first: everything below reads the caret's new line and
    // the lines above it.
    juce::CodeEditorComponent::handleReturnKey();

    auto& doc = getDocument();
    const auto unit = getIndentUnit();
    const auto indent = findBlockIndentation (doc, getCaretPos().getLineNumber(), unit);

    const int caret = getCaretPos().getPosition();
    // Text behind the caret has moved to the new line. Its old leading whitespace is removed,
    // otherwise it would add to the indentation inserted next.
    const auto moved = doc.getLine (getCaretPos().getLineNumber()).substring (getCaretPos().getIndexInLine());
    const auto movedSpace = getLeadingWhitespace (moved);

    if (movedSpace.isNotEmpty())
        doc.deleteSection (caret, caret + movedSpace.length());

    // If the moved text begins with a closing brace, it lines up with the line that opened the
    // block.
    insertTextAtCaret (moved.substring (movedSpace.length()).startsWith ("}") ? indent.block : indent.next);

    const auto previous = doc.getLine (getCaretPos().getLineNumber() - 1).trim();

    // A condition or loop header without a brace indents the next line by one more unit. The
    // previous line is trimmed, so the keyword has to be its first text.
    for (auto* opener : { "if ", "if(", "for ", "for(", "while(", "while " })
    {
        if (previous.startsWith (opener) && previous.endsWith (")"))
        {
            insertTextAtCaret (getIndentUnit());
            break;
        }
    }

    const auto all = doc.getAllContent();

    // Adds the closing brace only if the whole text has exactly one opener too many. Return
    // between the braces of "{}" finds equal counts and adds nothing.
    if (previous.endsWith ("{") && countCharacters (all, '{', '{') == countCharacters (all, '}', '}') + 1)
    {
        const auto here = getCaretPos();
        // Calls the base version, so the added brace is neither repeated in linked occurrences nor
        // treated as typed. The caret then goes back to the indented line.
        juce::CodeEditorComponent::insertTextAtCaret ("\n" + indent.block + "}");
        moveCaretTo (here, false);
    }

    resized();
}

bool JavascriptCodeEditor::pasteFromClipboard()
{
    // Through the insertion rules, so that a paste reaches every occurrence.
    getDocument().newTransaction();
    const auto clip = juce::SystemClipboard::getTextFromClipboard();

    if (clip.isNotEmpty())
        insertTextAtCaret (clip);

    // Together with the one before the insertion, this makes the paste an undo step of its own,
    // apart from later typing.
    getDocument().newTransaction();
    return true;
}

void JavascriptCodeEditor::handleEscapeKey()
{
    // Escape first ends linked editing; only with no occurrences left does it open or close the
    // completion list.
    if (! occurrences.isEmpty())
    {
        occurrences.clear();
        repaint();
        return;
    }

    if (popup == nullptr)
        showAutoComplete();
    else
        closeAutoComplete ({});
}

//==============================================================================
void JavascriptCodeEditor::showAutoComplete()
{
    // The token's range supplies both the filter for the rows and the horizontal place of the
    // list, which lines up with the start of the word, not with the caret.
    const auto range = getTokenRangeAtCaret();
    const auto token = getTextInRange (range);

    if (popup != nullptr)
        closedPopup = std::move (popup);

    popup = std::make_unique<AutoCompletePopup> ((int) getFont().getHeight(), *this, holder.get(), token);

    // The rows are gathered and filtered during construction, so an unmatched token is known
    // before anything is shown.
    if (popup->getNumRows() == 0)
    {
        popup.reset();
        return;
    }

    // The popup becomes a child of the top-level component so that the editor's edges don't clip
    // it; its position has to be converted to that component. Ownership stays with the editor.
    auto* top = getTopLevelComponent();
    top->addAndMakeVisible (*popup);

    const auto caret = top->getLocalArea (this, getCharacterBounds (positionAt (range.getStart())));
    int y = caret.getBottom();

    // Moves the list above the line when it is too tall for the room below: in a window 600 high,
    // a list of 200 at a line with y 500 goes to 300. It never starts above the top edge.
    if (popup->getHeight() > top->getHeight() - caret.getY())
        y = juce::jmax (0, caret.getY() - popup->getHeight());

    popup->setTopLeftPosition (caret.getX(), y);
}

void JavascriptCodeEditor::closeAutoComplete (const juce::String& textToInsert)
{
    // The popup is moved aside, not deleted, so it outlives this call. That also keeps
    // textToInsert valid if it refers to one of its rows.
    if (popup != nullptr)
    {
        if (popup->isShowing())
            juce::Desktop::getInstance().getAnimator().fadeOut (popup.get(), 200);

        popup->setVisible (false);
        closedPopup = std::move (popup);
    }

    if (textToInsert.isEmpty())
        return;

    auto text = textToInsert;
    const auto ns = findNamespaceAtPosition (getDocument(), getCaretPos().getPosition());

    // Inside a namespace its members need no prefix: within A, the entry A.foo is inserted as foo.
    if (ns.isNotEmpty() && text.startsWith (ns))
        text = text.replace (ns + ".", "");

    // The whole token is replaced, including the part behind the caret. The base insertion is
    // used, so neither the brace rule nor the linked occurrences apply.
    const auto range = getTokenRangeAtCaret();
    selectRegion (positionAt (range.getStart()), positionAt (range.getEnd()));
    juce::CodeEditorComponent::insertTextAtCaret (text);

    const int caret = getCaretPos().getPosition();
    const auto before = charAt (caret - 1);

    if (before == ')')
    {
        // Selects the arguments of an inserted call, so typing replaces them: "foo(a, b)" at
        // column 0 leaves the caret at 9 and selects 4 to 8. With empty brackets the selection
        // would be empty, so the caret stays behind the call.
        const int lineStart = juce::CodeDocument::Position (getDocument(), getCaretPos().getLineNumber(), 0).getPosition();
        int start = lineStart;

        for (int i = caret - 2; i >= lineStart; --i)
        {
            if (charAt (i) == '(')
            {
                start = i + 1;
                break;
            }
        }

        if (start < caret - 1)
            selectRegion (positionAt (start), positionAt (caret - 1));
    }
    else if (before == '\n')
    {
        // A text that ends with a line break is a multi-line template. The caret goes behind the
        // last tab before its end, which is the indented line of the body.
        for (int i = caret - 2; i >= 0; --i)
        {
            if (charAt (i) == '\t')
            {
                moveCaretTo (positionAt (i + 1), false);
                break;
            }
        }
    }
}

void JavascriptCodeEditor::focusGained (FocusChangeType cause)
{
    juce::CodeEditorComponent::focusGained (cause);

    if (auto* h = holder.get())
        h->setActiveEditor (this, getCaretPos().getPosition());
}

void JavascriptCodeEditor::focusLost (FocusChangeType cause)
{
    juce::CodeEditorComponent::focusLost (cause);

    // The same call as on gaining the focus: the editor stays the active one, and the holder
    // learns where the caret was left.
    if (auto* h = holder.get())
        h->setActiveEditor (this, getCaretPos().getPosition());
}

void JavascriptCodeEditor::paintOverChildren (juce::Graphics& g)
{
    juce::CodeEditorComponent::paintOverChildren (g);
    paintOutlineIfSelected (g);

    auto* h = holder.get();

    if (h != nullptr && h->getActiveEditor() == this)
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.fillRect (0, 0, 4, 4);
    }

    const int first = getFirstLineOnScreen();
    const int last = first + getNumLinesOnScreen();

    for (const auto& r : occurrences)
    {
        const auto start = positionAt (r.getStart());

        if (start.getLineNumber() < first || start.getLineNumber() > last)
            continue;

        const auto bounds = getCharacterBounds (start);
        // The width follows from the number of characters, which relies on a font with a fixed
        // character width. One pixel is added on either side.
        const juce::Rectangle<float> area ((float) bounds.getX() - 1.0f, (float) bounds.getY(),
                                           (float) (int) ((float) r.getLength() * getCharWidth()) + 2.0f, (float) getLineHeight());
        g.setColour (juce::Colour (0x66008000));
        g.fillRoundedRectangle (area, 2.0f);
        g.setColour (juce::Colour (0x7fffffff));
        g.drawRoundedRectangle (area, 2.0f, 1.0f);
    }

    if (h != nullptr)
        h->paintEditorOverlay (snippetId, g, this);

    if (hoverText.isNotEmpty())
    {
        const auto font = PopupLookAndFeel::getBoldFont (14.0f);
        const int w = font.getStringWidth (hoverText) + 20;
        const int lh = getLineHeight();
        // Snaps the box to the text row, 5 pixels below the one hovered: with y at 47 and rows of
        // 20, it starts at 47 - 7 + 20 + 5 = 65.
        const int top = hoverPoint.y - (hoverPoint.y % lh) + lh + 5;
        const juce::Rectangle<float> box ((float) (hoverPoint.x - w / 2), (float) top, (float) w, 29.0f);

        g.setColour (juce::Colour (0xeeaaaaaa));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText (hoverText, box, juce::Justification::centred, true);
        g.drawRoundedRectangle (box, 2.0f, 1.0f);
    }
}

//==============================================================================
void JavascriptCodeEditor::mouseMove (const juce::MouseEvent& e)
{
    juce::CodeEditorComponent::mouseMove (e);

    const auto word = getTokenAtPosition (getPositionAt (e.x, e.y));

    // Only a change of word restarts the delay, so moving within a word neither hides the text nor
    // shifts its box.
    if (word != hoverManager.word)
    {
        hoverManager.stopTimer();
        hoverText = {};
        repaint();
        hoverManager.position = e.getPosition();
        hoverManager.word = word;
        hoverManager.startTimer (hoverDelayMs);
    }
}

void JavascriptCodeEditor::HoverManager::timerCallback()
{
    // Stays empty if the holder is gone or has no provider, and then the branch below clears the
    // display and stops the timer.
    juce::String text;

    if (auto* h = editor.holder.get())
    {
        // The callback fills the local text by reference, which works because its result is used
        // only after this call reports a completed read.
        const bool read = h->tryReadProvider ([&] (ApiProviderBase* provider)
        {
            if (provider != nullptr)
                text = provider->hoverText (word);
        });

        // The script is busy: the text shown stays, and the next tick asks again.
        if (! read)
        {
            ++numBusyReads;
            startTimer (hoverRefreshMs);
            return;
        }
    }

    editor.hoverText = text;

    if (text.isNotEmpty())
    {
        editor.hoverPoint = position;
        editor.repaint();
        // Keeps asking while there is something to show, so a changing value stays current under a
        // resting mouse.
        startTimer (hoverRefreshMs);
    }
    else
    {
        editor.hoverPoint = {};
        editor.repaint();
        stopTimer();
    }
}

void JavascriptCodeEditor::mouseDown (const juce::MouseEvent& e)
{
    juce::CodeEditorComponent::mouseDown (e);

    if (e.x < 35)
        if (auto* h = holder.get())
            h->handleGutterClick (snippetId, this, e);
}

//==============================================================================
void JavascriptCodeEditor::addPopupMenuItems (juce::PopupMenu& menu, const juce::MouseEvent* e)
{
    menu.setLookAndFeel (&menuLook);
    // The list is rebuilt whenever the menu opens, because the item ids are indices into it.
    bookmarks.clear();

    auto& doc = getDocument();

    for (int i = 0; i < doc.getNumLines(); ++i)
    {
        const auto line = doc.getLine (i);

        // The name is what remains after these characters are removed anywhere in the line, so
        // decoration such as rows of equals signs disappears from the menu.
        if (line.trim().startsWith ("//!"))
            bookmarks.add ({ line.removeCharacters ("/!=-_\r\n"), i });
    }

    menu.addSectionHeader ("Code Bookmarks");

    for (int i = 0; i < bookmarks.size(); ++i)
        menu.addItem (FirstBookmark + i, bookmarks[i].name);

    if (! bookmarks.isEmpty())
        menu.addSeparator();

    menu.addItem (AddCodeBookmark, "Add code bookmark");
    menu.addSeparator();
    menu.addItem (JumpToDefinition, "Jump to definition");
    menu.addItem (FindAllOccurrences, "Find all occurrences");
    menu.addItem (SearchReplace, "Search & replace");

    juce::CodeEditorComponent::addPopupMenuItems (menu, e);

    if (auto* h = holder.get())
        h->addPopupMenuItems (menu, this);
}

void JavascriptCodeEditor::performPopupMenuAction (int menuId)
{
    if (menuId == JumpToDefinition)
    {
        if (auto* h = holder.get())
            h->lookupDebugRow (getTokenAtCaret(), findNamespaceAtPosition (getDocument(), getCaretPos().getPosition()));

        return;
    }

    if (menuId == AddCodeBookmark)
    {
        addCodeBookmark();
        return;
    }

    if (menuId == FindAllOccurrences)
    {
        findAllOccurrences();
        return;
    }

    // Takes every remaining id from FirstBookmark upwards, so items of the holder or the base
    // editor must have smaller ids to be reached. The index is checked against the list made when
    // the menu was opened.
    if (menuId >= FirstBookmark)
    {
        const int index = menuId - FirstBookmark;

        if (index < bookmarks.size())
            scrollToLine (bookmarks[index].line);

        return;
    }

    // An id not handled above goes to both the holder and the base editor.
    if (auto* h = holder.get())
        h->performPopupMenuAction (menuId, this);

    juce::CodeEditorComponent::performPopupMenuAction (menuId);
}

// Puts a bookmark line above the caret line, with the same indentation, as its own undo step.
void JavascriptCodeEditor::addCodeBookmark()
{
    auto& doc = getDocument();
    const int line = getCaretPos().getLineNumber();
    const auto indent = getLeadingWhitespace (doc.getLine (line));
    const juce::CodeDocument::Position lineStart (doc, line, 0);

    doc.newTransaction();
    doc.insertText (lineStart, indent + "//! " + doc.getNewLineCharacters());
}

void JavascriptCodeEditor::findAllOccurrences()
{
    const auto range = getTokenRangeAtCaret();
    const auto word = getTextInRange (range);
    occurrences.clear();

    if (word.isEmpty())
        return;

    // The range at the caret comes first, because edits are driven from the first occurrence; the
    // loop skips it to avoid a duplicate.
    occurrences.add (range);
    const auto all = getDocument().getAllContent();

    // A plain text search that continues behind each match, so matches never overlap but may lie
    // inside longer words: "a" is found at 0 and 4 in "a = ab".
    for (int i = all.indexOf (word); i >= 0; i = all.indexOf (i + word.length(), word))
        if (i != range.getStart())
            occurrences.add (juce::Range<int>::withStartAndLength (i, word.length()));

    repaint();
}

//==============================================================================
bool JavascriptCodeEditor::isInterestedInDragSource (const SourceDetails& details)
{
    // A drag must carry exactly two values: the name used for the markers and the text to insert.
    return details.description.isArray() && details.description.size() == 2;
}

void JavascriptCodeEditor::itemDragEnter (const SourceDetails& details)
{
    // If the text already holds a block between the two markers for this name, the block is
    // selected, markers included, and the drop will replace it (state 1). Otherwise the drop goes
    // to the caret, which follows the mouse (state 2). The end marker is searched only behind the
    // start marker.
    const auto name = details.description[0].toString();
    const auto all = getDocument().getAllContent();
    const auto startMarker = "// [JSON " + name + "]";
    const auto endMarker = "// [/JSON " + name + "]";
    const int start = all.indexOf (startMarker);
    const int end = start >= 0 ? all.indexOf (start + startMarker.length(), endMarker) : -1;

    if (name.isNotEmpty() && end >= 0)
    {
        selectRegion (positionAt (start), positionAt (end + endMarker.length()));
        dragState = 1;
    }
    else
    {
        dragState = 2;
    }

    repaint();
}

void JavascriptCodeEditor::itemDragMove (const SourceDetails& details)
{
    // In state 1 the caret must not move, or the selection to be replaced would be lost.
    if (dragState == 2)
    {
        moveCaretTo (getPositionAt (details.localPosition.x, details.localPosition.y), false);
        repaint();
    }
}

void JavascriptCodeEditor::itemDragExit (const SourceDetails&)
{
    dragState = 0;
}

void JavascriptCodeEditor::itemDropped (const SourceDetails& details)
{
    if (isInterestedInDragSource (details))
        insertTextAtCaret (details.description[1].toString());

    dragState = 0;
}

//==============================================================================
void JavascriptCodeEditor::copyAction()
{
    juce::SystemClipboard::copyTextToClipboard (getTextInRange (getHighlightedRegion()));
}

void JavascriptCodeEditor::pasteAction()
{
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    const auto selection = getHighlightedRegion();
    auto& doc = getDocument();

    doc.newTransaction();
    // Inserting at the end of the selection leaves the selection's own offsets valid for the
    // deletion that follows. This writes to the document directly, so linked occurrences don't
    // receive the text, unlike in pasteFromClipboard.
    doc.insertText (selection.getEnd(), text);
    doc.deleteSection (selection.getStart(), selection.getEnd());
}

} // namespace orva

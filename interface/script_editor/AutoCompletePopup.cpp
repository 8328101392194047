/*
 * Fills, filters and draws the completion list that appears while typing in the script editor.
 * rebuild() collects candidate rows from the provider and the API tree into allRows, and
 * filterRows() narrows them to visibleRows, which merely points into allRows. The editor keeps the
 * keyboard focus and passes its keys to handleEditorKey(), which moves the selection, refilters,
 * or closes the popup through the editor. selectRow() passes the chosen row to the info box, which
 * also keeps a plain pointer to it. Hence both kinds of pointer have to be dropped before allRows
 * is cleared.
 */
#include "interface/script_editor/AutoCompletePopup.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"

namespace orva
{

namespace
{
/** Every focus move inside the popup lands in the editor. */
struct AllToTheEditorTraverser : public juce::ComponentTraverser
{
    explicit AllToTheEditorTraverser (juce::Component& e) : editor (e) {}

    juce::Component* getDefaultComponent (juce::Component*) override { return &editor; }
    juce::Component* getNextComponent (juce::Component*) override { return &editor; }
    juce::Component* getPreviousComponent (juce::Component*) override { return &editor; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return { &editor }; }

    juce::Component& editor;
};

// Names the type of a constant for the info box. Objects that can be debugged supply their own
// type text, and a value that matches no test, such as binary data, reads "undefined".
juce::String varTypeName (const juce::var& v)
{
    if (v.isUndefined() || v.isVoid())
        return "undefined";
    if (v.isArray())
        return "Array";
    if (v.isBool())
        return "bool";
    if (v.isInt() || v.isInt64())
        return "int";
    if (v.isMethod())
        return "function";
    if (v.isObject())
    {
        if (auto* d = DebugableObject::debugableObjectOf (v))
            return d->dataTypeText();

        return "Object";
    }
    if (v.isDouble())
        return "double";
    if (v.isString())
        return "String";

    return "undefined";
}
} // namespace

JavascriptCodeEditor::AutoCompletePopup::AutoCompletePopup (int height, JavascriptCodeEditor& e,
                                                            ApiProviderBase::Holder* h, const juce::String& token)
    : ApiComponentBase (h), fontHeight (height), editor (e), holder (h)
{
    addAndMakeVisible (infoBox);
    addAndMakeVisible (list);
    // Added without being made visible; F1 triggers it from handleEditorKey().
    addChildComponent (helpButton);

    list.setModel (this);
    // filterRows() uses the same fontHeight + 4 to work out the popup's height, so the two must
    // change together.
    list.setRowHeight (juce::jmax (1, fontHeight + 4));
    list.getViewport()->setSingleStepSizes (20, list.getRowHeight());
    list.getViewport()->setScrollBarThickness (8);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x99000000));
    list.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colour (0x66000000));

    // Neither the popup nor its children take the focus on a click, so typing goes on in the
    // editor.
    setWantsKeyboardFocus (false);
    list.setWantsKeyboardFocus (false);
    infoBox.setWantsKeyboardFocus (false);

    // Comes last because it updates the list and sets the popup's size, which needs the model and
    // row height set above.
    rebuild (token);
}

JavascriptCodeEditor::AutoCompletePopup::~AutoCompletePopup()
{
    // The list is a member and outlives this destructor's body, so it is detached from its model
    // before the rows go.
    list.setModel (nullptr);
}

//==============================================================================
juce::String JavascriptCodeEditor::AutoCompletePopup::methodName (const juce::ValueTree& method)
{
    // A compiled language's classes name their methods in full ("Console::print").
    return method["name"].toString().fromLastOccurrenceOf ("::", false, false);
}

// Builds the text that a chosen method puts into the script. For the four callback setters this is
// a whole function skeleton: prefix "Panel" and "setPaintRoutine" give
// "Panel.setPaintRoutine(function(g)" followed by an empty body in braces and the closing ");".
// Other methods get their "arguments" property appended as it stands; no parentheses are added
// here.
juce::String JavascriptCodeEditor::AutoCompletePopup::methodInsertText (const juce::String& prefix, const juce::ValueTree& method)
{
    const auto name = methodName (method);
    const auto start = prefix + "." + name;
    // Begins with the bracket that closes the parameter list, so each case above it supplies just
    // the parameter name, or nothing for the timer.
    const juce::String body = ")\n{\n\t\n});\n";

    if (name == "setMouseCallback")
        return start + "(function(event" + body;
    if (name == "setLoadingCallback")
        return start + "(function(isPreloading" + body;
    if (name == "setTimerCallback")
        return start + "(function(" + body;
    if (name == "setPaintRoutine")
        return start + "(function(g" + body;

    return start + method["arguments"].toString();
}

juce::AttributedString JavascriptCodeEditor::AutoCompletePopup::methodDescription (const juce::ValueTree& method)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.setJustification (juce::Justification::centredLeft);

    const auto bold = PopupLookAndFeel::getBoldFont (14.0f);
    s.append (method["description"].toString(), bold, juce::Colour (0xcc000000));

    const auto returnType = method["returnType"].toString();

    // Methods without a return type get no second line.
    if (returnType.isNotEmpty())
    {
        s.append ("\nReturn Type: ", bold, juce::Colours::black);
        s.append (returnType, PopupLookAndFeel::getCodeFont (14.0f), juce::Colours::black.withAlpha (0.8f));
    }

    return s;
}

// Adds rows for an object's methods and then for its constants. The documentation is looked up in
// the child of tree that carries the object's type id; without such a child the method loop adds
// nothing, and the constants are still listed.
void JavascriptCodeEditor::AutoCompletePopup::addMemberRows (DebugableObjectBase& object, const juce::String& prefix,
                                                             const juce::ValueTree& tree)
{
    const auto debugName = object.objectTypeId();
    const auto classTree = tree.getChildWithName (debugName);

    juce::Array<juce::Identifier> functions;
    object.collectFunctionNames (functions);

    for (const auto& method : classTree)
    {
        const auto name = methodName (method);

        // Documented methods that the object doesn't report as its own functions are left out. An
        // Identifier must not be empty, hence the "_" in place of an empty name.
        if (! functions.contains (juce::Identifier (name.isEmpty() ? "_" : name)))
            continue;

        auto r = std::make_unique<RowInfo>();
        r->className = debugName.toString();
        r->description = methodDescription (method);
        r->insertText = methodInsertText (prefix, method);
        r->name = r->insertText;
        r->typeNumber = method.hasProperty ("typenumber") ? (int) method["typenumber"] : 41;
        r->category = object.categoryText();
        allRows.push_back (std::move (r));
    }

    juce::Array<juce::Identifier> members;
    object.collectConstantNames (members);
    int constantIndex = 0;

    for (const auto& member : members)
    {
        auto r = std::make_unique<RowInfo>();
        r->className = debugName.toString();

        // The info object lives just for this pass, so what the row needs is taken from it here.
        // Members without one are described from their constant value instead.
        if (std::unique_ptr<DebugInformationBase> child { object.memberInfo (member) })
        {
            r->name = child->nameText();
            r->dataType = child->typeText();
            r->value = child->valueText();
            r->insertText = child->codeToInsert();
            r->description = child->descriptionText();
            r->category = child->categoryText();
            r->typeNumber = child->typeNumber();
        }
        else
        {
            const auto value = object.constantValue (constantIndex++);
            r->name = r->insertText = debugName.toString() + "." + member.toString();
            r->category = object.categoryText();
            r->dataType = varTypeName (value);
            r->value = value.toString();
        }

        allRows.push_back (std::move (r));
    }
}

// Adds a class's documented methods without needing a live object, with the class name as the
// prefix. Names are tested after methodName() has cut them, so a token can't match the class part
// of "Console::print".
void JavascriptCodeEditor::AutoCompletePopup::addClassRows (const juce::ValueTree& classTree, const juce::String& token)
{
    const auto className = classTree.getType().toString();

    for (const auto& method : classTree)
    {
        if (! methodName (method).contains (token))
            continue;

        auto r = std::make_unique<RowInfo>();
        r->className = className;
        r->description = methodDescription (method);
        r->insertText = methodInsertText (className, method);
        r->name = r->insertText;
        r->typeNumber = 41;
        allRows.push_back (std::move (r));
    }
}

// Collects the rows anew for a token. Without a dot, the candidates are the provider's rows and
// the methods of the API classes; with one, they are the members of the object named before the
// first dot, so "Synth.add" lists those of "Synth". Without a holder or provider the list ends up
// empty.
void JavascriptCodeEditor::AutoCompletePopup::rebuild (const juce::String& token)
{
    // visibleRows and the info box point into allRows, so both are emptied before the rows are
    // deleted.
    visibleRows.clear();
    infoBox.setInfo (nullptr, nullptr);
    allRows.clear();
    selectedIndex = -1;

    auto* h = holder.get();
    auto* provider = h != nullptr ? h->getProviderBase() : nullptr;

    if (provider != nullptr)
    {
        const auto apiTree = h->getApiTree();

        if (! token.containsChar ('.'))
        {
            for (int i = 0; i < provider->rowCount(); ++i)
            {
                auto row = provider->rowAt (i);

                if (row == nullptr)
                    continue;

                // Objects can ask to be left out of the list; rows without an object are kept.
                if (auto* o = row->objectForAction(); o != nullptr && o->isHiddenFromLookup())
                    continue;

                auto r = std::make_unique<RowInfo>();
                r->name = row->nameText();
                r->dataType = row->dataTypeText();
                r->value = row->valueText();
                r->insertText = row->codeToInsert();
                r->description = row->descriptionText();
                r->category = row->categoryText();
                r->typeNumber = row->typeNumber();
                allRows.push_back (std::move (r));
            }

            for (const auto& classTree : apiTree)
            {
                const auto className = classTree.getType().toString();

                if (auto object = provider->getDebugInformationForName (className))
                    addMemberRows (*object, className, classTree);

                addClassRows (classTree, token);
            }
        }
        else
        {
            const auto prefix = token.upToFirstOccurrenceOf (".", false, false);

            if (auto object = provider->getDebugInformationForName (prefix))
                addMemberRows (*object, prefix, apiTree);
        }
    }

    // Applies the token to the fresh rows and also updates the list and the size, so it runs even
    // when nothing was collected.
    filterRows (token);
}

// Shows the rows whose name contains the token, ignoring case; an empty token shows them all.
// Nothing is collected here, so allRows must already suit the token, which rebuild() sees to.
void JavascriptCodeEditor::AutoCompletePopup::filterRows (const juce::String& token)
{
    // Remembered so that the next key can tell whether a dot was added or removed.
    searchText = token;
    visibleRows.clear();

    for (const auto& r : allRows)
        if (token.isEmpty() || r->name.containsIgnoreCase (token))
            visibleRows.push_back (r.get());

    // The selection is held as an index into visibleRows, which may have become shorter.
    if (selectedIndex >= (int) visibleRows.size())
        selectedIndex = -1;

    list.updateContent();

    // Three font heights are for the info box and the rest is for rows. With fontHeight 16, five
    // rows give 5 * 20 + 48 = 148, so the popup is 154 high and resized() leaves the list exactly
    // 100. Ten rows give 248, so the height stops at 206 and the list scrolls.
    const int h = (fontHeight + 4) * (int) visibleRows.size() + 3 * fontHeight;
    setSize (456, h < 200 ? h + 6 : 206);
}

void JavascriptCodeEditor::AutoCompletePopup::selectRow (int index)
{
    // The previous row is repainted before the index changes, or it could keep its selected look.
    if (selectedIndex >= 0)
        list.repaintRow (selectedIndex);

    selectedIndex = index;

    // An index outside the visible rows, such as -1, ends here, leaving the link and the info box
    // as they were.
    if (index < 0 || index >= (int) visibleRows.size())
        return;

    const auto* r = visibleRows[(size_t) index];
    // Takes the part between the first dot and the bracket: "Console.print(x)" gives "print". A
    // name without a dot gives an empty method.
    const auto method = r->name.containsChar ('.')
                          ? r->name.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("(", false, false)
                          : juce::String();

    link = MarkdownLink ({}, "scripting/scripting-api/" + MarkdownLink::sanitizeLinkPath (r->className) + "#"
                                 + MarkdownLink::sanitizeLinkPath (method) + "/");

    list.selectRow (index);
    list.scrollToEnsureRowIsOnscreen (index);
    list.repaintRow (index);

    auto* h = holder.get();
    infoBox.setInfo (r, h != nullptr ? h->getProviderBase() : nullptr);
}

void JavascriptCodeEditor::AutoCompletePopup::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (row >= 0 && row < (int) visibleRows.size())
        editor.closeAutoComplete (visibleRows[(size_t) row]->insertText);
}

// Handles a key before it has changed the editor's text. The result is true for the arrow keys,
// and for Return when a row was selected; other keys give false, even those that close the popup.
bool JavascriptCodeEditor::AutoCompletePopup::handleEditorKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
    const auto code = key.getKeyCode();

    if (plain)
    {
        // Tab and space close the popup without handing over a row's text, so accepting a row
        // takes Return or a double click.
        if (code == juce::KeyPress::tabKey || code == juce::KeyPress::spaceKey)
        {
            editor.closeAutoComplete ({});
            return false;
        }

        if (code == juce::KeyPress::returnKey)
        {
            // Kept in a local because it is read again after closeAutoComplete(), so the result
            // doesn't depend on what closing does to the popup.
            const int index = selectedIndex;

            if (index >= 0 && index < (int) visibleRows.size())
                editor.closeAutoComplete (visibleRows[(size_t) index]->insertText);
            else
                editor.closeAutoComplete ({});

            return index >= 0;
        }

        if (code == juce::KeyPress::upKey)
        {
            selectRow (juce::jmax (0, selectedIndex - 1));
            return true;
        }

        if (code == juce::KeyPress::downKey)
        {
            // With no visible rows this gives -1, which selectRow() takes as no selection.
            selectRow (juce::jmin ((int) visibleRows.size() - 1, selectedIndex + 1));
            return true;
        }

        if (code == juce::KeyPress::F1Key)
        {
            helpButton.triggerClick();
            return false;
        }
    }

    const auto typed = key.getTextCharacter();

    // These characters end the name being typed, so there is nothing left to complete.
    if (typed == ';' || typed == '(')
    {
        editor.closeAutoComplete ({});
        return false;
    }

    // The text doesn't contain this key yet, so the token is worked out as it will be: "Syn" and
    // "t" give "Synt", and a backspace gives "Sy". Control characters lie below the space and add
    // nothing.
    auto token = editor.getTextInRange (editor.getTokenRangeAtCaret());

    if (code == juce::KeyPress::backspaceKey && plain)
        token = token.dropLastCharacters (1);
    else if (typed >= ' ')
        token += juce::String::charToString (typed);

    // Tokens with and without a dot draw on different rows, so crossing that border needs a
    // rebuild: typing "." after "Synth" does, and deleting it does so again. Otherwise filtering
    // the rows at hand is enough.
    if (token.containsChar ('.') != searchText.containsChar ('.'))
        rebuild (token);
    else
        filterRows (token);

    return false;
}

//==============================================================================
std::unique_ptr<juce::ComponentTraverser> JavascriptCodeEditor::AutoCompletePopup::createKeyboardFocusTraverser()
{
    return std::make_unique<AllToTheEditorTraverser> (editor);
}

void JavascriptCodeEditor::AutoCompletePopup::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffbbbbbb));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
}

void JavascriptCodeEditor::AutoCompletePopup::resized()
{
    // The info box takes the top three font heights and the list the rest, with 3 pixels of
    // margin. filterRows() counts on this split.
    infoBox.setBounds (3, 3, getWidth() - 6, 3 * fontHeight - 6);
    list.setBounds (3, 3 * fontHeight + 3, getWidth() - 6, getHeight() - 3 * fontHeight - 6);
}

void JavascriptCodeEditor::AutoCompletePopup::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // A ListBox may ask for rows beyond the last one, so the index is checked before use.
    if (row < 0 || row >= (int) visibleRows.size())
        return;

    const auto* r = visibleRows[(size_t) row];

    // Unselected rows are transparent, so the popup's grey background shows through.
    g.fillAll (selected ? juce::Colour (0xff333333) : juce::Colour (0x00000000));
    g.setColour (juce::Colour (0x19000000));
    g.drawHorizontalLine (0, 0.0f, (float) w);

    if (selected)
    {
        g.setColour (juce::Colour (0x19ffffff));
        g.drawHorizontalLine (0, 0.0f, (float) w);
        g.setColour (juce::Colour (0x19000000));
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);
    }

    // Used when there is no provider to supply a colour. The letter is needed just for the call;
    // in the list the type appears as a coloured square.
    auto colour = juce::Colours::white;
    char letter = 'U';

    if (auto* hd = holder.get())
        if (auto* provider = hd->getProviderBase())
            provider->typeColourAndLetter (r->typeNumber, colour, letter);

    g.setColour (colour);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (h - 2), (float) (h - 2), 4.0f);

    const auto font = PopupLookAndFeel::getCodeFont ((float) fontHeight);
    g.setFont (font);
    g.setColour (selected ? juce::Colours::white : juce::Colour (0xb3000000));
    g.drawText (r->name, h + 2, 1, w - h - 4, h - 2, juce::Justification::centredLeft, true);

    const int nameWidth = font.getStringWidth (r->name);

    // The category is drawn after the name if more than 50 pixels remain: in the popup's 456
    // pixels, a name of up to 395 leaves room for it.
    if (r->category.isNotEmpty() && getWidth() - (nameWidth + 10) > 50)
    {
        g.setFont (PopupLookAndFeel::getRegularFont (13.0f));
        // The cast selects the 8-bit overload of withAlpha(), where 0x7f is about half; the float
        // overload expects 0 to 1.
        g.setColour (selected ? juce::Colours::white : juce::Colours::black.withAlpha ((juce::uint8) 0x7f));
        const int x = h + nameWidth + 10;
        g.drawText (r->category, x, 1, juce::jmax (0, w - x), h - 2, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void JavascriptCodeEditor::AutoCompletePopup::InfoBox::setInfo (const RowInfo* r, ApiProviderBase* provider)
{
    row = r;
    // Start values for every call, so nothing of the last row remains when the provider or the row
    // is null.
    colour = juce::Colours::white;
    letter = 'U';
    text = {};

    if (r != nullptr)
    {
        if (provider != nullptr)
            provider->typeColourAndLetter (r->typeNumber, colour, letter);

        // Rows with a description show it; for the others, the type and value are put together
        // instead.
        if (r->description.getNumAttributes() > 0)
        {
            text = r->description;
        }
        else
        {
            const auto bold = PopupLookAndFeel::getBoldFont (14.0f);
            const auto code = PopupLookAndFeel::getCodeFont (14.0f);
            text.append ("Type: ", bold, juce::Colours::black);
            text.append (r->dataType, code, juce::Colours::black);
            text.append (" Value: ", bold, juce::Colours::black);
            text.append (r->value, code, juce::Colours::black);
            text.setJustification (juce::Justification::centredLeft);
        }
    }

    repaint();
}

void JavascriptCodeEditor::AutoCompletePopup::InfoBox::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x33000000));
    g.fillRect (g.getClipBounds());

    if (row == nullptr)
        return;

    // Centred vertically: with fontHeight 16 the box is 42 high, so the square runs from y = 9 to
    // 33. It ends at x = 29, and the text starts 8 pixels further on.
    const juce::Rectangle<float> square (5.0f, (float) getHeight() / 2.0f - 12.0f, 24.0f, 24.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (square, 5.0f);
    g.setColour (juce::Colour (0x66000000));
    g.drawRoundedRectangle (square, 5.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
    // Goes through uint8 because char may be signed, and a negative value would turn into a wrong
    // character code.
    g.drawText (juce::String::charToString ((juce::juce_wchar) (juce::uint8) letter), square, juce::Justification::centred);

    text.draw (g, juce::Rectangle<float> (37.0f, 2.0f, (float) getWidth() - 37.0f, (float) getHeight() - 4.0f));
}

} // namespace orva

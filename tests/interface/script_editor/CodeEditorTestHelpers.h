#pragma once

// A window holding a script code editor whose holder gives a fixture API
// tree and a fixture script, driven by real keys through xdotool.

#include "engine/core/debug/DebugableObject.h"
#include "interface/code_tokens/JavascriptTokeniser.h"
#include "tests/MessageLoop.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/script_editor/JavascriptCodeEditor.h"

namespace orva::test
{

/** An API object of the fixture script: functions and constants by name. */
struct FixtureObject : public DebugableObjectBase
{
    FixtureObject (const juce::Identifier& type, juce::StringArray functionNames, juce::StringArray constantNames)
        : id (type), functions (std::move (functionNames)), constants (std::move (constantNames))
    {
    }

    juce::Identifier objectTypeId() const override { return id; }
    juce::String categoryText() const override { return "API"; }

    void collectFunctionNames (juce::Array<juce::Identifier>& names) const override
    {
        for (const auto& f : functions)
            names.add (f);
    }

    void collectConstantNames (juce::Array<juce::Identifier>& names) const override
    {
        for (const auto& c : constants)
            names.add (c);
    }

    juce::var constantValue (int index) const override { return index; }

    juce::Identifier id;
    juce::StringArray functions, constants;
};

/** Rows set by the test: plain script values and API objects. */
struct FixtureProvider : public ApiProviderBase
{
    int rowCount() const override { return (int) rows.size(); }
    DebugInformationBase::Ptr rowAt (int index) const override
    {
        return index >= 0 && index < (int) rows.size() ? rows[(size_t) index] : nullptr;
    }

    void addValue (const juce::String& name, const juce::String& value)
    {
        auto r = std::make_shared<SettableDebugInfo>();
        r->name = r->code = name;
        r->value = value;
        r->dataType = "int";
        rows.push_back (std::move (r));
    }

    /** "int name: value" of a plain value row of that name; empty for others. */
    juce::String hoverText (const juce::String& token) override
    {
        for (auto& r : rows)
            if (auto* v = dynamic_cast<SettableDebugInfo*> (r.get()); v != nullptr && v->name == token)
                return "int " + v->name + ": " + v->value;

        return {};
    }

    SettableDebugInfo* value (const juce::String& name)
    {
        for (auto& r : rows)
            if (auto* v = dynamic_cast<SettableDebugInfo*> (r.get()); v != nullptr && v->name == name)
                return v;

        return nullptr;
    }

    void addObject (FixtureObject* object) { rows.push_back (std::make_shared<ManualDebugObject::Holder> (object)); }

    std::vector<DebugInformationBase::Ptr> rows;
};

/** A holder with the fixture provider and API tree that counts the keys its
    editors saw and records definition lookups. */
struct FixtureHolder : public ApiProviderBase::Holder
{
    ApiProviderBase* getProviderBase() override { return withProvider ? &provider : nullptr; }
    juce::ValueTree getApiTree() override { return apiTree; }

    bool handleKeyPress (const juce::KeyPress& key, juce::CodeEditorComponent*) override
    {
        ++keysSeen;
        return key.getKeyCode() == juce::KeyPress::F5Key;
    }

    void lookupDebugRow (const juce::String& token, const juce::String& namespaceText) override
    {
        lookups.add (token + "|" + namespaceText);
    }

    void handleGutterClick (const juce::Identifier& snippet, juce::CodeEditorComponent*, const juce::MouseEvent& e) override
    {
        gutterClicks.add (snippet.toString() + "@" + juce::String (e.x));
    }

    void addPopupMenuItems (juce::PopupMenu& m, juce::CodeEditorComponent*) override { m.addItem (9000, "Holder item"); }
    void performPopupMenuAction (int id, juce::CodeEditorComponent*) override { actions.add (id); }

    /** While busy, a reader that must not wait is turned away, as a script's owner does during a compilation. */
    bool tryReadProvider (const std::function<void (ApiProviderBase*)>& reader) override
    {
        if (busy)
            return false;

        reader (getProviderBase());
        return true;
    }

    bool busy = false;
    juce::StringArray gutterClicks;
    juce::Array<int> actions;

    /** Adds a documented method to a class of the API tree. */
    void addMethod (const juce::String& className, const juce::String& name, const juce::String& arguments,
                    const juce::String& description = "Does it.", const juce::String& returnType = {})
    {
        auto c = apiTree.getOrCreateChildWithName (className, nullptr);
        juce::ValueTree m ("method");
        m.setProperty ("name", name, nullptr);
        m.setProperty ("arguments", arguments, nullptr);
        m.setProperty ("description", description, nullptr);
        m.setProperty ("returnType", returnType, nullptr);
        c.appendChild (m, nullptr);
    }

    FixtureProvider provider;
    bool withProvider = true;
    juce::ValueTree apiTree { "Api" };
    int keysSeen = 0;
    juce::StringArray lookups;
};

/** The editor, counting the keys it is given. */
struct CountingEditor : public JavascriptCodeEditor
{
    using JavascriptCodeEditor::JavascriptCodeEditor;

    bool keyPressed (const juce::KeyPress& key) override
    {
        ++keysSeen;
        return JavascriptCodeEditor::keyPressed (key);
    }

    int keysSeen = 0;
};

/** The editor in a window of 600 × 400 pixels. */
struct EditorWindow
{
    EditorWindow()
    {
        doc.setNewLineCharacters ("\n");
        editor = std::make_unique<CountingEditor> (doc, &tokeniser, &holder, "TestCode");
        editor->setTabSize (4, true);
        editor->setBounds (0, 0, 600, 400);
        window.setSize (600, 400);
        window.addAndMakeVisible (*editor);
    }

    ~EditorWindow()
    {
        editor.reset();
    }

    void setText (const juce::String& text, int caret, juce::Range<int> selection = {})
    {
        doc.replaceAllContent (text);
        doc.clearUndoHistory();

        if (selection.isEmpty())
            editor->moveCaretTo ({ doc, caret }, false);
        else
            editor->selectRegion ({ doc, selection.getStart() }, { doc, selection.getEnd() });
    }

    /** Sends one xdotool key (or "type" text) until the editor saw it: a key
        the server lost never reached the editor, so sending it again is safe. */
    bool press (const juce::String& key, bool asText = false)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! focusWindow (window))
                continue;

            if (! editor->hasKeyboardFocus (true))
                editor->grabKeyboardFocus();

            const int before = editor->keysSeen;
            const int expected = asText ? key.length() : 1;
            xdotool (asText ? juce::StringArray { "type", "--delay", "20", key } : juce::StringArray { "key", key });

            if (pumpUntil ([&] { return editor->keysSeen >= before + expected; }, 10000))
            {
                dispatchWaitingMessages();
                return true;
            }

            if (editor->keysSeen != before)
                return false; // part of a text arrived: sending it again would double it
        }

        return false;
    }

    int caret() const { return editor->getCaretPos().getPosition(); }

    FixtureHolder holder;
    JavascriptTokeniser tokeniser;
    juce::CodeDocument doc;
    juce::Component window;
    std::unique_ptr<CountingEditor> editor;
};

} // namespace orva::test

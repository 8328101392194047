#pragma once

#include "engine/core/debug/DebugableObject.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
class CodeEditorComponent;
class Graphics;
class KeyPress;
class MouseEvent;
class PopupMenu;
} // namespace juce

namespace orva
{

/** What code editors, the watch table and autocomplete read: a list of debug
    rows, a lookup of objects by name and a hover text.

    @see OrvaJavascriptEngine, DebugInformationBase
*/
class ApiProviderBase
{
public:
    virtual ~ApiProviderBase() = default;

    /** The number of debug rows. */
    virtual int rowCount() const = 0;

    /** The row at the index, or null when the index is not below the count.
        The row stays valid while the caller holds it. */
    virtual DebugInformationBase::Ptr rowAt (int index) const = 0;

    /** The colour and letter that show a row type; white and 'U' by default. */
    virtual void typeColourAndLetter (int typeNumber, juce::Colour& colour, char& letter) const;

    /** "dataType displayName: value" of the object of that name, or "". */
    virtual juce::String hoverText (const juce::String& token);

    /** A looked-up object. It shares the ownership of the row it came from, so
        an object the row owns lives while this is held, whatever rebuilds the rows. */
    using ObjectPtr = std::shared_ptr<DebugableObjectBase>;

    /** The first object of the rows whose type or instance name is the token and
        that is not hidden from lookup; null for none or an empty token. */
    virtual ObjectPtr getDebugInformationForName (const juce::String& token);

    /** The description of a script function: "Description: " and the text,
        then "\nParameters: " and the names separated by ", ", in the
        description fonts. */
    static juce::AttributedString createDescriptionText (const juce::String& description,
                                                         const juce::Array<juce::Identifier>& parameterNames);

    /** The fonts of description texts, by height. The interface library gives
        its typefaces at start-up (orva::composeEngineLibraries()); until then,
        or for a function left null, the framework's plain, bold and monospaced
        fonts are used. Any thread. */
    struct DescriptionFonts
    {
        using FontOfHeight = juce::Font (*) (float height);

        FontOfHeight regular = nullptr;
        FontOfHeight bold = nullptr;
        FontOfHeight code = nullptr;
    };

    static void setDescriptionFonts (const DescriptionFonts& fonts) noexcept;

    class Holder;
    class ApiComponentBase;
};

/** A component that shows a provider (watch table, code editor, autocomplete):
    it registers with the holder of the provider once and hears when the
    provider was rebuilt. */
class ApiProviderBase::ApiComponentBase
{
public:
    explicit ApiComponentBase (Holder* holder);
    virtual ~ApiComponentBase();

    /** The provider's rows changed. Message thread. */
    virtual void providerWasRebuilt() {}

    /** A row the component shows should be drawn again (a breakpoint was
        hit). Message thread. */
    virtual void rowsNeedRepaint() {}

    Holder* getHolder() const noexcept { return holder.get(); }

private:
    juce::WeakReference<Holder> holder;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ApiComponentBase)
};

/** Mix-in of everything that owns a provider and shows it in editors: it keeps
    the components that show the provider, repaints them asynchronously and
    tells them when the provider was rebuilt. It takes no lock; the provider
    guards its own rows. */
class ApiProviderBase::Holder
{
public:
    /** Tells the registered components on the message thread that rows
        should be drawn again, once for any number of triggers. */
    struct RepaintUpdater : public juce::AsyncUpdater
    {
        explicit RepaintUpdater (Holder& h) : holder (h) {}

        void handleAsyncUpdate() override;

        int lastIndex = -1;
        Holder& holder;
    };

    Holder() = default;
    virtual ~Holder();

    virtual ApiProviderBase* getProviderBase() = 0;

    virtual int getCodeFontSize() const { return 15; }

    /** Runs the reader with the provider (null when there is none) where the
        values it shows can't change under it: an owner whose script runs on
        other threads holds the script's lock around the call, so no value is
        read half-written. Unguarded by default. Message thread. */
    virtual void readProvider (const std::function<void (ApiProviderBase*)>& reader) { reader (getProviderBase()); }

    /** readProvider() for a reader that must not wait (a view polling on the
        message thread): false, and the reader not run, while the values
        can't be read at once. By default the same as readProvider(). */
    virtual bool tryReadProvider (const std::function<void (ApiProviderBase*)>& reader)
    {
        readProvider (reader);
        return true;
    }

    /** Editor hooks without behaviour by default. */
    virtual juce::CodeEditorComponent* getActiveEditor() { return nullptr; }
    virtual juce::StringArray getHookNames() { return {}; }

    /** Looks up the debug row of a token in a namespace; nothing by default. */
    virtual void lookupDebugRow (const juce::String& token, const juce::String& namespaceText) { juce::ignoreUnused (token, namespaceText); }

    /** Tells every registered component that still exists that the provider was rebuilt. */
    virtual void sendRebuildMessage();

    virtual bool isReadOnly() const { return false; }

    /** Context-menu entries of the owner in a code editor, and their actions. */
    virtual void addPopupMenuItems (juce::PopupMenu& m, juce::CodeEditorComponent* editor) { juce::ignoreUnused (m, editor); }
    virtual void performPopupMenuAction (int menuResult, juce::CodeEditorComponent* editor) { juce::ignoreUnused (menuResult, editor); }

    virtual void editorOpened (juce::CodeEditorComponent* editor) { juce::ignoreUnused (editor); }
    virtual void editorClosed (juce::CodeEditorComponent* editor) { juce::ignoreUnused (editor); }

    /** The editor that last had the focus and its caret (a character index). Nothing by default. */
    virtual void setActiveEditor (juce::CodeEditorComponent* editor, int caretIndex) { juce::ignoreUnused (editor, caretIndex); }

    /** The documented API: one child per class (type = class name), one child per
        method with "name", "arguments", "description", "returnType" and
        "typenumber". Empty by default. */
    virtual juce::ValueTree getApiTree() { return {}; }

    /** A key pressed in one of the holder's editors; true consumes it. False by default. */
    virtual bool handleKeyPress (const juce::KeyPress& key, juce::CodeEditorComponent* editor)
    {
        juce::ignoreUnused (key, editor);
        return false;
    }

    /** Draws over the text of the editor showing the snippet. Nothing by default. */
    virtual void paintEditorOverlay (const juce::Identifier& snippet, juce::Graphics& g, juce::CodeEditorComponent* editor)
    {
        juce::ignoreUnused (snippet, g, editor);
    }

    /** A click in the line-number gutter of the editor showing the snippet. Nothing by default. */
    virtual void handleGutterClick (const juce::Identifier& snippet, juce::CodeEditorComponent* editor, const juce::MouseEvent& e)
    {
        juce::ignoreUnused (snippet, editor, e);
    }

    /** The code editors that show this holder; each adds itself while it lives. Message thread. */
    void addEditor (juce::CodeEditorComponent* editor) { editors.addIfNotAlreadyThere (editor); }
    void removeEditor (juce::CodeEditorComponent* editor) { editors.removeAllInstancesOf (editor); }
    const juce::Array<juce::CodeEditorComponent*>& getEditors() const noexcept { return editors; }

    /** Registers a component unless it is registered already. */
    void addRegisteredComponent (ApiComponentBase* c);
    void removeRegisteredComponent (ApiComponentBase* c);
    int getNumRegisteredComponents() const noexcept { return registeredComponents.size(); }

    RepaintUpdater repaintUpdater { *this };

private:
    juce::Array<juce::WeakReference<ApiComponentBase>> registeredComponents;
    juce::Array<juce::CodeEditorComponent*> editors;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
};

} // namespace orva

#pragma once

// The popup that creates a node by typing: a search field over a bar of
// factory tags and the list of what can be inserted (a node tree on the
// clipboard, the network's detached nodes, every factory path), with a help
// panel beside it.

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/services/BoundedParsing.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/markdown/MarkdownRenderer.h"
#include "interface/node_editor/NodeComponent.h"

namespace nodeloom
{

class DspNetwork;
class DspNetworkGraph;

/** One thing the popup can insert. */
struct PopupEntry
{
    enum Kind
    {
        clipboard = 0,
        existingNode = 1,
        factoryPath = 2
    };

    int kind = factoryPath;
    juce::String token; // what is inserted
    juce::String label; // what is shown and searched
};

/** Message thread. */
class KeyboardPopup : public juce::Component,
                      public juce::TextEditor::Listener,
                      public juce::KeyListener,
                      public juce::Button::Listener
{
public:
    static constexpr int rowHeight = 24;

    /** The clipboard text that starts a node snippet. */
    static constexpr const char* snippetPrefix = "Nodeloom";

    /** What a snippet may decode to: a few megabytes of tree stream, so a
        small text can't inflate into a huge one. */
    static orva::ParseLimits getSnippetLimits();

    /** The node tree of a snippet text (the prefix and the compressed tree
        text); invalid when the text is no snippet, doesn't decode, exceeds
        the limits or holds no node. */
    static juce::ValueTree decodeSnippet (const juce::String& clipboardText);

    class Factory : public orva::PathFactory
    {
    public:
        juce::String getId() const override { return "Keyboard Popup"; }
        juce::Path createPath (const juce::String& id) override;
    };

    class Help : public juce::Component
    {
    public:
        Help();
        void setText (const juce::String& newText);
        float getHeightForWidth (float width);
        void paint (juce::Graphics& g) override;

        juce::String text;
        orva::MarkdownRenderer renderer;
    };

    class PopupList : public juce::Component
    {
    public:
        class Item : public juce::Component,
                     public juce::Button::Listener
        {
        public:
            Item (const PopupEntry& e, bool isSelected);

            void mouseDown (const juce::MouseEvent& e) override;
            void mouseUp (const juce::MouseEvent& e) override;
            void paint (juce::Graphics& g) override;
            void resized() override;
            void buttonClicked (juce::Button* b) override;

            bool selected = false;
            PopupEntry entry;
            juce::Path icon;
            NodeComponent::Factory iconFactory;
            orva::OrvaShapeButton deleteButton;
        };

        explicit PopupList (DspNetwork* network);

        /** The clipboard's snippet, the detached nodes and the factory paths, then the rows. */
        void collectEntries();

        /** The rows of the entries whose label holds the search term. */
        void rebuildRows (int minimumWidth);

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::Array<PopupEntry> entries;
        juce::String filterText;
        juce::WeakReference<DspNetwork> network;
        int selectedRow = 0;
        int rowWidth = 0;

        /** Whether a row whose label is the search term becomes the selected one (until the arrows move it). */
        bool selectExactMatch = true;
        juce::OwnedArray<Item> rows;
    };

    class TagList : public juce::Component
    {
    public:
        class Tag : public juce::Component
        {
        public:
            explicit Tag (const juce::String& name);

            void mouseDown (const juce::MouseEvent& e) override;
            void paint (juce::Graphics& g) override;

            float alpha = 0.5f;
        };

        explicit TagList (DspNetwork* network);

        /** Makes the tag the search (or clears it when it was the search). */
        void toggleTag (const juce::String& tag);

        void resized() override;

        juce::String activeTag;
        int totalWidth = 0;
        juce::OwnedArray<Tag> tags;
    };

    /** For the container node, inserting at the index (-1 appends). */
    KeyboardPopup (NodeBase* container, int insertIndex);
    ~KeyboardPopup() override;

    /** Puts the text into the field and filters the list by it. */
    void applySearchText (const juce::String& text);

    /** Closes the popup and then, after the current event, inserts what the
        token names (an empty token inserts nothing). */
    void insertEntryAndClose (const juce::String& token);

    void scrollRowIntoView (int y);
    void toggleHelpPanel();

    void paint (juce::Graphics& g) override;
    void resized() override;

    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override {}
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor&) override {}

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    void buttonClicked (juce::Button* b) override;

    int getInsertIndex() const noexcept { return insertIndex; }
    NodeBase* getTargetNode() const { return targetNode.get(); }
    juce::TextEditor& getSearchField() noexcept { return searchField; }
    PopupList& getEntryList() noexcept { return entryList; }
    TagList& getTagBar() noexcept { return tagBar; }
    juce::Viewport& getEntryViewport() noexcept { return entryViewport; }
    Help* getHelpPanel() const noexcept { return helpPanel.get(); }

private:
    /** The rows' minimum width: 0 with help shown, else the tags' width less the scroll bar. */
    int getListMinimumWidth() const;

    void moveSelection (int delta);

    Factory iconFactory;
    int insertIndex = -1;
    bool insertionPosted = false;
    juce::WeakReference<NodeBase> targetNode;
    DspNetwork* network = nullptr;
    juce::TextEditor searchField;
    TagList tagBar;
    PopupList entryList;
    juce::Viewport entryViewport;
    std::unique_ptr<Help> helpPanel;
    juce::Viewport helpView;
    orva::OrvaShapeButton helpToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardPopup)
};

/** Opens the popup in the graph's window: for the container under the
    pointer at its marked position, else after the last selected node (in
    a selected container: at its end). False without a window or target. */
bool openCreationPopup (DspNetworkGraph& graph);

} // namespace nodeloom

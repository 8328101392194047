/*
 * Declares the tag row and the search field of the preset browser. The tag row listens to the
 * preset handler for a new file or a changed preset list, and passes its own changes on to its
 * listeners. Those are held weakly, so a listener may be deleted without unregistering. Tags are
 * owned by the row and call back into it, so they must not outlive it.
 */
#pragma once

#include "interface/preset_browser/BetterLabel.h"
#include "engine/presets/UserPresetHandler.h"
#include "interface/preset_browser/PresetBrowserChildComponentBase.h"

namespace orva
{

/** One button per tag the project defines. Clicks select tags as the preset
    filter, or, in edit mode, add or remove the tag in the loaded preset file.
    Message thread. */
class TagList : public juce::Component,
                public PresetBrowserChildComponentBase,
                public ControlledObject,
                public MainController::UserPresetHandler::Listener,
                public juce::Button::Listener,
                public juce::Timer
{
public:
    class Listener
    {
    public:
        // Clearing the master reference turns the weak references to this listener into null,
        // which callListeners() checks for.
        virtual ~Listener() { masterReference.clear(); }

        virtual void selectedTagsChanged (const juce::StringArray& selectedTags) = 0;

        /** A preset's tags were written and the tag database rebuilt. */
        virtual void tagDataChanged() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    class Tag : public juce::Component
    {
    public:
        Tag (TagList& owner, const juce::String& tagName) : list (owner), name (tagName) {}

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override { list.toggleTag (this); }

        TagList& list;
        // The key that links the button to currentFileTags and selectedTags when the buttons are
        // rebuilt.
        const juce::String name;
        // Both are copies of what the name lists hold, kept for painting; change the lists along
        // with them.
        bool onPreset = false, selected = false;
    };

    TagList (MainController* mc, PresetBrowser* browser);
    ~TagList() override;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    void rebuildTags();
    void toggleTag (Tag* t);

    void currentPresetChanged (const juce::File& file) override;
    void presetListChanged() override { rebuildTags(); }

    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void resized() override;

    juce::Button& getEditButton() noexcept { return editButton; }
    int getNumTags() const noexcept { return tags.size(); }
    // Gives nullptr for an index out of range.
    juce::Component* getTag (int i) const noexcept { return tags[i]; }
    Tag* getTagNamed (const juce::String& name) const;

    const juce::StringArray& getSelectedTags() const noexcept { return selectedTags; }
    bool isEditMode() const noexcept { return editMode; }
    bool getBlinkPhase() const noexcept { return blinkPhase; }

private:
    template <typename F>
    void callListeners (F&& f)
    {
        // Iterates over a copy, so a listener may add or remove listeners during its call. One
        // deleted meanwhile reads as null and is skipped, but one merely removed is still called
        // in this round.
        auto copy = listeners;

        for (auto& l : copy)
            if (auto* p = l.get())
                f (*p);
    }

    juce::File currentFile;
    // These outlive the buttons: rebuildTags() restores the marks from them.
    juce::StringArray currentFileTags, selectedTags;
    bool blinkPhase = false, editMode = false;
    juce::TextButton editButton { "Edit Tags" };
    juce::OwnedArray<Tag> tags;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TagList)
};

/** The search field above the columns, with room for its icon on the left. */
class PresetBrowserSearchBar : public juce::Component,
                               public PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserSearchBar (PresetBrowser* browser);

    void paint (juce::Graphics& g) override;
    // The left 24 pixels stay free for the icon: at a width of 200 the label gets 176, and below
    // 24 it gets 0.
    void resized() override { inputLabel.setBounds (24, 0, juce::jmax (0, getWidth() - 24), getHeight()); }

    juce::Label& getInputLabel() noexcept { return inputLabel; }

private:
    BetterLabel inputLabel;
};

} // namespace orva

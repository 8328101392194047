#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "engine/modules/midi/MidiPlayerBaseType.h"
#include "interface/widgets/WidgetHelpers.h"

namespace orva {

/** The colour ids the MIDI player's views share. Each view sets its own
    defaults; what an id colours differs a little between them. */
struct MidiDisplayColours
{
    enum ColourIds
    {
        backgroundColourId = 0xff123532,
        noteColourId = 0xff123533,     ///< notes; the looper's playhead
        highlightColourId = 0xff123534, ///< the looper's recorded notes; the viewer's playhead
        frameColourId = 0xff123535,    ///< the drop frame and drag image frame; the viewer's note outlines
        textColourId = 0xff123536
    };
};

/** A loop recorder's face: the current sequence's notes with the notes being
    recorded laid over them, a playhead, a loop length and the buttons
    "Clear", "Add" and "Undo". Message thread.
*/
class MidiLooper : public juce::Component,
                   public MidiPlayerBaseType,
                   public juce::Timer,
                   public juce::ComboBox::Listener,
                   public juce::Button::Listener
{
public:
    explicit MidiLooper (MidiPlayer* player);
    ~MidiLooper() override;

    void onSequenceLoaded (OrvaMidiSequence::Ptr) override { repaint(); }
    void onSequencesCleared() override { repaint(); }
    int getPreferredHeight() const override { return 92; }

    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::ComboBox& getLengthSelector() noexcept { return lengthSelector; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }

    /** The rectangles of the recorded notes that lie wholly inside the
        current notes (drawn in the highlight colour). */
    static juce::RectangleList<float> findCoveredNotes (const juce::RectangleList<float>& current,
                                                        const juce::RectangleList<float>& recorded);

private:
    /** The selected length in quarters: 4 a bar in 4/4. */
    double getSelectedLengthInQuarters() const { return 4.0 * (double) juce::jmax (1, lengthSelector.getSelectedId()); }

    BlackTextButtonLookAndFeel buttonLookAndFeel;
    int loopCounter = 1;
    juce::ComboBox lengthSelector { "Loop Length" };
    juce::TextButton clearButton { "Clear" }, addButton { "Add" }, undoButton { "Undo" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLooper)
};

/** A drop zone for MIDI files from the desktop or a pool list, a file
    chooser on a right-click, and the source of a drag of the current MIDI
    file to other views or other programs. Message thread.
*/
class MidiFileDragAndDropper : public juce::Component,
                               public MidiPlayerBaseType,
                               public juce::FileDragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::DragAndDropTarget
{
public:
    explicit MidiFileDragAndDropper (MidiPlayer* player);
    ~MidiFileDragAndDropper() override;

    void onSequenceLoaded (OrvaMidiSequence::Ptr newSequence) override;
    void onSequencesCleared() override;
    int getPreferredHeight() const override { return 40; }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The view's size with the sequence's id in a frame: what a drag shows. */
    juce::Image createDragImage() const;

    /** True for a path whose extension (from the last "." after the last
        separator) contains "mid"; case matters. */
    static bool hasMidiExtension (const juce::String& path);

    /** A pool item's description that names a MIDI file that can be loaded. */
    static bool isLoadableMidiReference (const juce::var& description);

    bool isHovering() const noexcept { return hover; }
    const juce::String& getSequenceIdText() const noexcept { return sequenceIdText; }
    const juce::File& getExportFile() const noexcept { return exportFile; }

    /** Loads a file as a drop from the desktop does. */
    void loadFile (const juce::String& path);

private:
    void setHover (bool shouldHover);

    bool hover = false;
    OrvaMidiSequence::Ptr currentSequence;
    juce::String sequenceIdText;
    juce::File exportFile;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiFileDragAndDropper)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFileDragAndDropper)
};

/** A piano-roll strip of the current sequence with a playhead the user drags
    to move the playback position. Message thread.
*/
class SimpleMidiViewer : public juce::Component,
                         public MidiPlayerBaseType,
                         public juce::Timer
{
public:
    explicit SimpleMidiViewer (MidiPlayer* player);
    ~SimpleMidiViewer() override;

    void onSequenceLoaded (OrvaMidiSequence::Ptr) override { rebuildNotes(); }
    void onSequencesCleared() override { rebuildNotes(); }
    int getPreferredHeight() const override { return 80; }
    void onSequenceIndexChanged() override { rebuildNotes(); }
    void onTrackIndexChanged() override { rebuildNotes(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void timerCallback() override { repaint(); }
    void resized() override { rebuildNotes(); }
    void paint (juce::Graphics& g) override;

    /** -1 unless the mouse scrubs. */
    double getHoverPosition() const noexcept { return hoverPosition; }
    const juce::RectangleList<float>& getNoteRectangles() const noexcept { return notes; }

private:
    void rebuildNotes();
    void setHoverPosition (const juce::MouseEvent& e);

    double hoverPosition = -1.0;
    bool wasPlaying = false;
    juce::RectangleList<float> notes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleMidiViewer)
};

/** Creates the MIDI player's views by their type ids ("Drag 'n Drop",
    "Midi Viewer", "Looper") for the MIDI overlay panel. One for the process,
    deleted at shutdown. Message thread.
*/
class MidiOverlayFactory : public juce::DeletedAtShutdown
{
public:
    using CreateFunction = std::function<std::unique_ptr<juce::Component> (MidiPlayer*)>;

    MidiOverlayFactory();
    ~MidiOverlayFactory() override;

    /** The ids in the order they were registered. */
    juce::StringArray getIds() const;

    /** A new view of the type for the player; null for an unknown id. */
    std::unique_ptr<juce::Component> create (const juce::String& id, MidiPlayer* player) const;

    /** The height the view wants (0 for a component that is no view). */
    static int getPreferredHeightOf (juce::Component& view);

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (MidiOverlayFactory)

private:
    void registerType (const juce::String& id, CreateFunction f);

    struct Entry
    {
        juce::String id;
        CreateFunction create;
    };

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (MidiOverlayFactory)
};

} // namespace orva

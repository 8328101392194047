/*
 * Shows a MIDI player's current sequence in three interchangeable views and creates them by name.
 * The looper draws the notes, marks recorded notes that they cover, and its buttons add, empty or
 * undo sequences in the player. The drop zone turns dropped files, pool items and a chooser's
 * result into references for the player to load, and exports the current sequence through a
 * temporary file. The viewer caches note rectangles and lets the mouse scrub. The views ask
 * getPlayer() anew in their handlers and stop early when it is null. Timers and the player's
 * callbacks trigger repaints.
 */
#include "interface/widgets/MidiFileDisplays.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/files/PoolReference.h"

#include <cmath>

namespace orva {

namespace {

using Ids = MidiDisplayColours;

/** The player's position inside the sequence; 0 when it is not a number. */
double wrappedPosition (const MidiPlayer& player)
{
    // A position past 1 keeps its fraction, so 2.25 becomes 0.25. An infinite position turns into
    // NaN here, so the test on the next line catches that case too.
    const auto p = std::fmod (player.getPlaybackPosition(), 1.0);
    return std::isfinite (p) ? p : 0.0;
}

/** The sequence's note rectangles placed in the area (the sequence scales
    them to the area's size; the area's origin is added here). */
juce::RectangleList<float> notesIn (const OrvaMidiSequence& seq, juce::Rectangle<float> area)
{
    // A looper no taller than its 32 pixel control row leaves a note area of height 0; the
    // sequence is then not asked to scale into it.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return {};

    auto list = seq.noteRectangles (area);
    list.offsetAll (area.getPosition());
    return list;
}

/** A reference that can be loaded: a file that exists for an absolute path,
    any other valid mode. */
bool isUsable (const PoolReference& ref)
{
    if (ref.getMode() == PoolReference::AbsoluteFile)
        return ref.getFile().existsAsFile();

    return ref.getMode() != PoolReference::Invalid;
}

} // namespace

//==============================================================================
MidiLooper::MidiLooper (MidiPlayer* p)
    : MidiPlayerBaseType (p)
{
    // The uint8 cast picks JUCE's 0 to 255 alpha overload instead of the float one, which expects
    // 0 to 1. 0x4c is 76 of 255, about 30 %.
    setColour (Ids::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    setColour (Ids::noteColourId, juce::Colours::white);
    setColour (Ids::highlightColourId, juce::Colours::red);
    setColour (Ids::textColourId, juce::Colours::white);

    // The item ids are the bar counts themselves: getSelectedLengthInQuarters() multiplies the id
    // by 4, so "4 Bars" gives 16 quarters. A new item needs its bar count as its id.
    lengthSelector.addItem ("1 Bar", 1);
    lengthSelector.addItem ("2 Bars", 2);
    lengthSelector.addItem ("4 Bars", 4);
    // Set silently and before the listener is added, so that opening a view does not change the
    // length of the sequence the player already holds.
    lengthSelector.setSelectedId (1, juce::dontSendNotification);

    if (p != nullptr)
        applyGlobalLookAndFeel (*p->getMainController(), lengthSelector);

    addAndMakeVisible (lengthSelector);
    lengthSelector.addListener (this);

    for (auto* b : { &addButton, &clearButton, &undoButton })
    {
        // The buttons refer to this member without owning it. The destructor sets it back to null
        // so that no button still points at it while the members are destroyed.
        b->setLookAndFeel (&buttonLookAndFeel);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    startTimer (30);
}

MidiLooper::~MidiLooper()
{
    stopTimer();

    for (auto* b : { &addButton, &clearButton, &undoButton })
        b->setLookAndFeel (nullptr);
}

void MidiLooper::comboBoxChanged (juce::ComboBox*)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    // Without a sequence the choice just stays in the box, where the next "Add" reads it.
    if (auto seq = player->getCurrentSequence())
    {
        // The bars follow the forced length in the sequence's own metre.
        seq->setForcedLength (getSelectedLengthInQuarters());
        player->notifySequenceListeners (juce::sendNotificationAsync);
    }
}

void MidiLooper::buttonClicked (juce::Button* b)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    if (b == &clearButton)
    {
        player->emptyCurrentSequence();
    }
    else if (b == &addButton)
    {
        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        // The counter belongs to this view and only goes up, so the ids run Loop 1, Loop 2 and so
        // on, even after a "Clear" or an "Undo".
        seq->setSequenceId (juce::Identifier ("Loop " + juce::String (loopCounter++)));
        seq->addEmptyTrack();
        seq->setForcedLength (getSelectedLengthInQuarters());
        player->appendSequence (seq, true);
    }
    else if (b == &undoButton)
    {
        player->undo();
    }

    repaint();
}

void MidiLooper::timerCallback()
{
    // A stopped player has no moving playhead, so its ticks cost no repaint. Button clicks and the
    // sequence callbacks repaint for themselves.
    if (auto* player = getPlayer())
        if (player->getPlayState() != MidiPlayer::Stop)
            repaint();
}

void MidiLooper::resized()
{
    // paint() computes the same 32 pixel row to find the top of the note area, so the two values
    // must change together.
    auto row = getLocalBounds().removeFromTop (juce::jmin (getHeight(), 32));

    // No control takes more than the row has left. At a width of 200 the selector gets 128, "Add"
    // 70, "Clear" 2 and "Undo" 0.
    lengthSelector.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 128)));

    for (auto* b : { &addButton, &clearButton, &undoButton })
        b->setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 70)));
}

// Cuts the current notes out of each recorded one and calls it covered when nothing remains.
// Several current notes can therefore cover one together: with notes at x 0 to 10 and 10 to 20 in
// the same row, a recorded note from 5 to 15 first shrinks to 10 to 15 and then to nothing.
juce::RectangleList<float> MidiLooper::findCoveredNotes (const juce::RectangleList<float>& current,
                                                         const juce::RectangleList<float>& recorded)
{
    juce::RectangleList<float> covered;

    if (current.isEmpty())
        return covered;

    for (auto r : recorded)
    {
        // For a single current note a containment test answers the same question without building
        // a remainder list.
        if (current.getNumRectangles() == 1)
        {
            if (current.getRectangle (0).contains (r))
                covered.addWithoutMerging (r);

            continue;
        }

        juce::RectangleList<float> rest;

        if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
            rest.addWithoutMerging (r);

        for (auto s : current)
            rest.subtract (s);

        // Added unmerged, so each covered note keeps its own rectangle even where recorded notes
        // overlap.
        if (rest.isEmpty())
            covered.addWithoutMerging (r);
    }

    return covered;
}

void MidiLooper::paint (juce::Graphics& g)
{
    g.fillAll (findColour (Ids::backgroundColourId));

    auto* player = getPlayer();

    if (player == nullptr)
        return;

    const int top = juce::jmin (getHeight(), 32);
    const auto noteArea = juce::Rectangle<int> (0, top, getWidth(), getHeight() - top).toFloat();

    if (auto seq = player->getCurrentSequence())
    {
        const auto current = notesIn (*seq, noteArea);
        // Held in a local so that the sequence outlives the reference passed to notesIn().
        const auto recordedSequence = player->createSequenceFromRecordedEvents();
        const auto recorded = notesIn (*recordedSequence, noteArea);
        const auto covered = findCoveredNotes (current, recorded);

        g.setColour (findColour (Ids::noteColourId));

        for (auto r : current)
            g.fillRect (r);

        // Painted after the current notes, which would otherwise hide the highlight. Recorded
        // notes that are not covered are not drawn.
        g.setColour (findColour (Ids::highlightColourId));

        for (auto r : covered)
            g.fillRect (r);
    }

    const auto x = (float) (getWidth() * wrappedPosition (*player));
    g.setColour (findColour (Ids::noteColourId));
    g.drawLine (x, (float) top, x, (float) getHeight(), 2.0f);
}

//==============================================================================
MidiFileDragAndDropper::MidiFileDragAndDropper (MidiPlayer* p)
    : MidiPlayerBaseType (p)
{
    setColour (Ids::backgroundColourId, juce::Colour (0x11000000));
    setColour (Ids::frameColourId, juce::Colours::white);
    setColour (Ids::textColourId, juce::Colours::white);

    // The player may have loaded its sequence before this view existed, so the view fetches it
    // here instead of waiting for a callback.
    if (p != nullptr)
        if (auto seq = p->getCurrentSequence())
            onSequenceLoaded (seq);
}

MidiFileDragAndDropper::~MidiFileDragAndDropper()
{
    // A file still held here was written for a drag but never handed over, so nobody else will
    // delete it.
    if (exportFile.existsAsFile())
        exportFile.deleteFile();

    // Turns weak references to this view null before its members go.
    masterReference.clear();
}

void MidiFileDragAndDropper::onSequenceLoaded (OrvaMidiSequence::Ptr newSequence)
{
    currentSequence = newSequence;
    sequenceIdText = newSequence != nullptr ? newSequence->getId().toString() : juce::String();
    repaint();
}

void MidiFileDragAndDropper::onSequencesCleared()
{
    currentSequence = nullptr;
    sequenceIdText = {};
    repaint();
}

bool MidiFileDragAndDropper::hasMidiExtension (const juce::String& path)
{
    const auto dot = path.lastIndexOfChar ('.');
    const auto separator = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));

    // The comparison keeps a dot in a folder name from counting: "take.1/loop" has its dot at 4
    // and its separator at 6. A path with neither gives -1 for both and is refused as well.
    return dot > separator && path.substring (dot).contains ("mid");
}

bool MidiFileDragAndDropper::isLoadableMidiReference (const juce::var& description)
{
    const PoolReference ref (description);
    return ref.getFileType() == FileHandlerBase::MidiFiles && isUsable (ref);
}

bool MidiFileDragAndDropper::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && hasMidiExtension (files[0]);
}

void MidiFileDragAndDropper::setHover (bool shouldHover)
{
    hover = shouldHover;
    repaint();
}

void MidiFileDragAndDropper::fileDragEnter (const juce::StringArray&, int, int) { setHover (true); }
void MidiFileDragAndDropper::fileDragExit (const juce::StringArray&) { setHover (false); }

// Shared by the desktop drop and the file chooser. It clears the hover state itself because JUCE
// need not send an exit call after a drop.
void MidiFileDragAndDropper::loadFile (const juce::String& path)
{
    if (auto* player = getPlayer())
        player->loadSequenceFile (PoolReference (player->getMainController(), path, FileHandlerBase::MidiFiles));

    setHover (false);
}

void MidiFileDragAndDropper::filesDropped (const juce::StringArray& files, int, int)
{
    if (getPlayer() == nullptr || files.isEmpty())
        return;

    loadFile (files[0]);
}

bool MidiFileDragAndDropper::isInterestedInDragSource (const SourceDetails& details)
{
    return isLoadableMidiReference (details.description);
}

void MidiFileDragAndDropper::itemDragEnter (const SourceDetails&) { setHover (true); }
void MidiFileDragAndDropper::itemDragExit (const SourceDetails&) { setHover (false); }

void MidiFileDragAndDropper::itemDropped (const SourceDetails& details)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    player->loadSequenceFile (PoolReference (details.description));
    setHover (false);
}

// A right-click opens the chooser; another button starts a drag at once, without waiting for the
// mouse to move.
void MidiFileDragAndDropper::mouseDown (const juce::MouseEvent& e)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    if (e.mods.isRightButtonDown())
    {
        // Kept as a member because launchAsync() returns immediately, and the dialog needs its
        // chooser alive until the callback runs.
        chooser = std::make_unique<juce::FileChooser> ("Open MIDI File", player->getMidiFilesFolder(), "*.mid", true);

        // The view may be deleted while the dialog is open; the pointer then reads null and the
        // result is dropped.
        juce::Component::SafePointer<MidiFileDragAndDropper> safeThis (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& fc)
                              {
                                  const auto chosen = fc.getResult();

                                  // A cancelled dialog returns an empty File.
                                  if (safeThis != nullptr && chosen != juce::File())
                                      safeThis->loadFile (chosen.getFullPathName());
                              });
        return;
    }

    auto ref = player->getPoolReference();

    // The drag starts even without a usable reference, since the export to other programs depends
    // on currentSequence and not on ref.
    if (! isUsable (ref))
        ref = {};

    startDragging (ref.createAdditionalDataObject(), this, juce::ScaledImage (createDragImage()), true);
}

bool MidiFileDragAndDropper::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                                   juce::StringArray&, bool&)
{
    if (getPlayer() == nullptr || currentSequence == nullptr)
        return false;

    // Written once a drag, handed over when the drag ends.
    if (! exportFile.existsAsFile())
    {
        // A failed write leaves exportFile empty, and dragOperationEnded() then has nothing to
        // hand over.
        const auto written = currentSequence->saveToTemporaryFile();
        exportFile = written.existsAsFile() ? written : juce::File();
    }

    return true;
}

void MidiFileDragAndDropper::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    if (! exportFile.existsAsFile())
        return;

    // The member is emptied first, so the destructor cannot delete the file while another program
    // reads it. The callback holds its own copy and needs nothing from the view.
    const auto file = exportFile;
    exportFile = juce::File();

    // The other program reads the file while the drag runs; it goes afterwards.
    if (! juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, true, this,
                                                                      [file] { file.deleteFile(); }))
        file.deleteFile();
}

void MidiFileDragAndDropper::paint (juce::Graphics& g)
{
    g.fillAll (findColour (Ids::backgroundColourId));

    if (getPlayer() == nullptr)
        return;

    if (hover)
    {
        g.setColour (findColour (Ids::frameColourId));
        g.drawRect (getLocalBounds(), 3);
    }

    g.setFont (getFont());
    g.setColour (findColour (Ids::textColourId));
    g.drawText (sequenceIdText.isNotEmpty() ? "Drop new MIDI file or drag Content" : "Drop MIDI file here",
                getLocalBounds(), juce::Justification::centred, true);
}

juce::Image MidiFileDragAndDropper::createDragImage() const
{
    // An image needs at least one pixel each way, even if the view has no size yet.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
    juce::Graphics g (image);

    g.fillAll (findColour (Ids::backgroundColourId));
    g.setFont (getFont());
    g.setColour (findColour (Ids::textColourId));
    g.drawText (sequenceIdText, image.getBounds(), juce::Justification::centred, true);
    g.setColour (findColour (Ids::frameColourId));
    g.drawRect (image.getBounds(), 2);
    return image;
}

//==============================================================================
SimpleMidiViewer::SimpleMidiViewer (MidiPlayer* p)
    : MidiPlayerBaseType (p)
{
    setColour (Ids::backgroundColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x19));
    setColour (Ids::noteColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x99));
    setColour (Ids::highlightColourId, juce::Colours::white);
    setColour (Ids::frameColourId, juce::Colours::black.withAlpha ((juce::uint8) 0x7f));

    // Each tick repaints, but only from the cached rectangles; rebuildNotes() alone asks the
    // sequence for them.
    startTimer (50);
}

SimpleMidiViewer::~SimpleMidiViewer()
{
    stopTimer();
}

// Runs when the sequence, its index, the track or the view's size changes, because the rectangles
// are stored in this view's pixels.
void SimpleMidiViewer::rebuildNotes()
{
    notes.clear();

    if (auto* player = getPlayer())
        if (auto seq = player->getCurrentSequence())
            notes = notesIn (*seq, getLocalBounds().toFloat());

    repaint();
}

void SimpleMidiViewer::setHoverPosition (const juce::MouseEvent& e)
{
    // Stored as a fraction of the width, the unit of the playback position: x 75 in a 300 pixel
    // view is 0.25.
    hoverPosition = getWidth() > 0 ? (double) e.position.x / (double) getWidth() : 0.0;
    repaint();
}

void SimpleMidiViewer::mouseDown (const juce::MouseEvent& e)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    // Must be read before stop(), which ends the state that mouseUp() needs to know about.
    wasPlaying = player->getPlayState() == MidiPlayer::Play;
    player->stop (0);
    setHoverPosition (e);
}

void SimpleMidiViewer::mouseDrag (const juce::MouseEvent& e)
{
    if (getPlayer() == nullptr)
        return;

    setHoverPosition (e);
}

void SimpleMidiViewer::mouseUp (const juce::MouseEvent& e)
{
    auto* player = getPlayer();

    if (player == nullptr)
        return;

    setHoverPosition (e);

    if (wasPlaying)
    {
        player->play (0);
        player->setAttribute (MidiPlayer::CurrentPosition, (float) hoverPosition, juce::sendNotificationAsync);
    }

    // -1 marks the end of the scrub, and paint() follows the player again. It has to come after
    // the position was handed over.
    hoverPosition = -1.0;
}

void SimpleMidiViewer::paint (juce::Graphics& g)
{
    g.setColour (findColour (Ids::backgroundColourId));
    g.fillRect (g.getClipBounds());

    auto* player = getPlayer();

    if (player == nullptr)
        return;

    for (auto r : notes)
    {
        g.setColour (findColour (Ids::noteColourId));
        g.fillRect (r);
        g.setColour (findColour (Ids::frameColourId));
        g.drawRect (r, 1.0f);
    }

    // During a scrub the line follows the mouse, not the stopped player.
    const auto position = hoverPosition != -1.0 ? hoverPosition : wrappedPosition (*player);
    const auto x = juce::roundToInt ((double) getWidth() * position);

    if (getHeight() > 0)
    {
        g.setColour (findColour (Ids::highlightColourId));
        g.fillRect (x, 0, 1, getHeight());
    }
}

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (MidiOverlayFactory)

MidiOverlayFactory::MidiOverlayFactory()
{
    // These ids are the keys for create(), compared exactly, and getIds() lists them in this
    // order.
    registerType ("Drag 'n Drop", [] (MidiPlayer* p) { return std::make_unique<MidiFileDragAndDropper> (p); });
    registerType ("Midi Viewer", [] (MidiPlayer* p) { return std::make_unique<SimpleMidiViewer> (p); });
    registerType ("Looper", [] (MidiPlayer* p) { return std::make_unique<MidiLooper> (p); });
}

MidiOverlayFactory::~MidiOverlayFactory()
{
    // Clears the singleton's stored pointer, so that it does not dangle once the shutdown deletes
    // this object.
    clearSingletonInstance();
}

void MidiOverlayFactory::registerType (const juce::String& id, CreateFunction f)
{
    entries.push_back ({ id, std::move (f) });
}

juce::StringArray MidiOverlayFactory::getIds() const
{
    juce::StringArray ids;

    for (const auto& e : entries)
        ids.add (e.id);

    return ids;
}

std::unique_ptr<juce::Component> MidiOverlayFactory::create (const juce::String& id, MidiPlayer* player) const
{
    // The first match wins, so a second entry under the same id would never be created.
    for (const auto& e : entries)
        if (e.id == id)
            return e.create (player);

    return nullptr;
}

int MidiOverlayFactory::getPreferredHeightOf (juce::Component& view)
{
    // A cross-cast: the views derive from both Component and MidiPlayerBaseType, which are
    // unrelated to each other.
    if (auto* v = dynamic_cast<MidiPlayerBaseType*> (&view))
        return v->getPreferredHeight();

    return 0;
}

} // namespace orva

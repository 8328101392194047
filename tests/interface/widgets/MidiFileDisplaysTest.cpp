// The MIDI player's views on a window of their own: files dropped into the
// player, the notes drawn, the playhead scrubbed with the real pointer, and
// the looper's buttons and lengths.

#include <gtest/gtest.h>

#include "engine/core/processors/MidiProcessorChain.h"
#include "tests/ScopedProjectHandler.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/modules/midi/MidiTestHelpers.h"
#include "tests/interface/widgets/DesktopMouse.h"
#include "interface/widgets/MidiFileDisplays.h"

namespace orva::test {
namespace {

using namespace midi;

/** A player in the MIDI chain of a module, prepared at 48 kHz, with a
    project folder for its files. */
struct MidiViewsTest : ::testing::Test
{
    // The handler takes over the player, and the fixture keeps a plain pointer to it. That pointer
    // is valid as long as the chain exists. Preparing comes last, once the player is in its chain.
    MidiViewsTest()
    {
        player = new MidiPlayer (&tc, "Player");
        chain->getHandler()->add (player, nullptr);
        player->prepareToPlay (48000.0, 512);
    }

    ~MidiViewsTest() override
    {
        // The chain and its player go first, while the controller, the project and the owner they
        // were built on still exist. The condition of the wait never holds, so the full time
        // passes before those are destroyed too.
        chain.reset();
        AudioDriver::waitFor ([] { return false; }, 30);
    }

    // Advances playback by one buffer without incoming events. At 48 kHz the default 512 samples
    // are about 10.7 ms.
    void block (int numSamples = 512)
    {
        OrvaEventBuffer buffer;
        player->handleBlock (buffer, numSamples);
    }

    /** A sequence of the notes, 4 quarters long, made current. */
    void addSequence (const std::vector<Note>& notes, const juce::String& id = "Notes")
    {
        // The forced length fixes the time scale whatever the notes are: 4 quarters of 960 ticks
        // are 3840 ticks, so a note ending at tick 1920 ends in the middle of a view. Listeners
        // are told synchronously, so views are up to date when this returns.
        OrvaMidiSequence::Ptr seq (new OrvaMidiSequence());
        seq->addEmptyTrack();
        seq->replaceCurrentTrack (new juce::MidiMessageSequence (makeTrack (notes)));
        seq->setForcedLength (4.0);
        seq->setSequenceId (juce::Identifier (id));
        player->appendSequence (seq, true);
        player->notifySequenceListeners (juce::sendNotificationSync);
    }

    /** A one-track MIDI file of the notes (960 ticks a quarter) in the MIDI-files folder. */
    juce::File writeMidiFile (const juce::String& name, const std::vector<Note>& notes)
    {
        auto folder = player->getMidiFilesFolder();
        folder.createDirectory();
        auto f = folder.getChildFile (name);
        juce::MidiFile m;
        m.setTicksPerQuarterNote (960);
        m.addTrack (makeTrack (notes));
        // FileOutputStream appends to a file that exists, so an old one has to go first. The
        // stream is closed on return, which puts the whole file on disk before the caller uses it.
        f.deleteFile();
        juce::FileOutputStream out (f);
        EXPECT_TRUE (out.openedOk() && m.writeTo (out, 1));
        return f;
    }

    // The order matters: members are built from top to bottom, and the project, the owner and the
    // chain all take the controller's address, the chain also the owner's.
    TestController tc;
    ScopedProjectHandler project { tc };
    TestProcessor owner { &tc, "Synth" };
    std::unique_ptr<MidiProcessorChain> chain = std::make_unique<MidiProcessorChain> (&tc, "Midi Processor", &owner);
    MidiPlayer* player = nullptr;
};

juce::Image snapshot (juce::Component& c)
{
    // Drawn at scale 1, so a pixel of the image is a pixel of the component. It works without a
    // window.
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** How many pixels of the column (from fromY down) differ from the given colour. */
int pixelsUnlike (const juce::Image& image, int x, juce::Colour colour, int fromY = 0)
{
    int n = 0;

    for (int y = fromY; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y) != colour)
            ++n;

    return n;
}

/** The columns that hold a pixel of the colour (by its red, green and blue). */
std::vector<int> columnsWith (const juce::Image& image, juce::Colour colour, int fromY = 0)
{
    std::vector<int> columns;

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = fromY; y < image.getHeight(); ++y)
        {
            const auto p = image.getPixelAt (x, y);

            // A tolerance of less than 8 per channel lets slightly blended pixels count. Alpha is
            // not compared.
            if (std::abs (p.getRed() - colour.getRed()) < 8 && std::abs (p.getGreen() - colour.getGreen()) < 8
                && std::abs (p.getBlue() - colour.getBlue()) < 8)
            {
                columns.push_back (x);
                // One hit is enough, so a column is listed once however many of its pixels match.
                break;
            }
        }

    return columns;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // Compared first, as the loops read both images at coordinates taken from the first.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** The real pointer, in screen coordinates. */
struct Pointer
{
    static bool moveTo (juce::Point<int> p)
    {
        // The message loop runs for a moment after each pointer command, so the component has a
        // chance to handle the event before the next one is sent.
        const auto ok = xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
        pump (40);
        return ok;
    }

    static bool press() { const auto ok = xdotool ({ "mousedown", "1" }); pump (40); return ok; }
    static bool release() { const auto ok = xdotool ({ "mouseup", "1" }); pump (40); return ok; }

    // A step that fails ends the chain: if the move fails, no button is pressed at the wrong
    // place.
    static bool click (juce::Point<int> p) { return moveTo (p) && press() && release(); }
};

juce::Point<int> onScreen (juce::Component& c, int x, int y) { return c.localPointToGlobal (juce::Point<int> (x, y)); }

bool shown (juce::Component& c)
{
    // A component can be drawn on or clicked only once it has its window, so the tests wait for
    // this before they move the pointer.
    return pumpUntil ([&] { return c.isShowing() && c.getPeer() != nullptr; }, 5000);
}

} // namespace

TEST_F (MidiViewsTest, TheFactoryMakesTheThreeViewsInOrder)
{
    auto& factory = *MidiOverlayFactory::getInstance();
    EXPECT_EQ (factory.getIds(), juce::StringArray ({ "Drag 'n Drop", "Midi Viewer", "Looper" }));

    // The heights are what the overlay reserves for each view. They are asked of the created view,
    // not of its id.
    struct Case { const char* id; int height; };

    for (const auto c : { Case { "Drag 'n Drop", 40 }, Case { "Midi Viewer", 80 }, Case { "Looper", 92 } })
    {
        auto view = factory.create (c.id, player);
        ASSERT_NE (view, nullptr) << c.id;
        EXPECT_EQ (MidiOverlayFactory::getPreferredHeightOf (*view), c.height) << c.id;
    }

    // The view returned by create lives until the end of the statement, which is long enough for
    // the cast to look at its type.
    EXPECT_NE (dynamic_cast<MidiFileDragAndDropper*> (factory.create ("Drag 'n Drop", player).get()), nullptr);
    EXPECT_NE (dynamic_cast<SimpleMidiViewer*> (factory.create ("Midi Viewer", player).get()), nullptr);
    EXPECT_NE (dynamic_cast<MidiLooper*> (factory.create ("Looper", player).get()), nullptr);
    EXPECT_EQ (factory.create ("Piano Roll", player), nullptr);
}

TEST_F (MidiViewsTest, TheDropZoneTakesOneMidiFileOrAMidiPoolItem)
{
    MidiFileDragAndDropper dropper (player);

    struct Case { juce::StringArray files; bool taken; };
    // Exactly one file is taken, judged by its ending in lower case: .MID is refused. A ".mid" in
    // a folder name does not count, with either kind of slash.
    const Case cases[] = {
        { { "/tmp/a.mid" }, true },
        { { "/tmp/a.midi" }, true },
        { { "/tmp/a.MID" }, false },
        { { "/tmp/a.wav" }, false },
        { { "/tmp/folder.mid/a" }, false },
        { { "C:\\folder.mid\\a" }, false },
        { { "/tmp/a.mid", "/tmp/b.mid" }, false },
        { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dropper.isInterestedInFileDrag (c.files), c.taken) << c.files.joinIntoString (" ");

    const auto file = writeMidiFile ("item.mid", { { 60, 0.0, 960.0 } });
    const PoolReference midi (&tc, file.getFullPathName(), FileHandlerBase::MidiFiles);
    // Same path as the MIDI reference, so the type alone makes the difference. The reference below
    // it has the right type but names a file that does not exist.
    const PoolReference audio (&tc, file.getFullPathName(), FileHandlerBase::AudioFiles);
    const PoolReference gone (&tc, file.getSiblingFile ("gone.mid").getFullPathName(), FileHandlerBase::MidiFiles);
    ASSERT_TRUE (midi.isValid());

    juce::Component source;
    auto details = [&] (const PoolReference& r) { return juce::DragAndDropTarget::SourceDetails (r.createAdditionalDataObject(), &source, {}); };

    EXPECT_TRUE (dropper.isInterestedInDragSource (details (midi)));
    EXPECT_FALSE (dropper.isInterestedInDragSource (details (audio))) << "only MIDI files";
    EXPECT_FALSE (dropper.isInterestedInDragSource (details (gone))) << "a file that is gone";
    EXPECT_FALSE (dropper.isInterestedInDragSource (details ({}))) << "no reference";

    // A pool item dropped loads into the player.
    dropper.itemDragEnter (details (midi));
    EXPECT_TRUE (dropper.isHovering());
    // The drop loads at once, so the sequence is checked without running the message loop.
    dropper.itemDropped (details (midi));
    EXPECT_FALSE (dropper.isHovering());
    EXPECT_EQ (player->getNumSequences(), 1);
    EXPECT_EQ (player->getPoolReference().getFile(), file);
}

// A file dropped from the desktop, through the framework's drop calls on the
// window, reaches the player; the viewer draws its notes and the drop zone
// says it holds one.
TEST_F (MidiViewsTest, ADroppedFileLoadsAndTheViewerShowsItsNotes)
{
    // Note 64 over the first half, note 40 over the last quarter.
    const auto file = writeMidiFile ("dropped.mid", { { 64, 0.0, 1920.0 }, { 40, 2880.0, 3840.0 } });

    juce::Component window;
    MidiFileDragAndDropper dropper (player);
    SimpleMidiViewer viewer (player);
    window.addAndMakeVisible (dropper);
    window.addAndMakeVisible (viewer);
    window.setSize (256, 168);
    dropper.setBounds (0, 0, 256, 40);
    // At 128 pixels high a row is one note number, and at 256 pixels wide a column is 3840 / 256 =
    // 15 ticks. So note 64 lies in row 127 - 64 = 63 and its end, tick 1920, at x 128.
    viewer.setBounds (0, 40, 256, 128);
    // Declared after the window and its children, so it is destroyed before them and takes the
    // window off the desktop while they still exist.
    OnDesktop desktop (window);
    ASSERT_TRUE (shown (window));

    // Taken before the drop as the reference for the background. Column 10 is used because the
    // playhead of a stopped player stands at the left edge.
    const auto empty = snapshot (viewer);
    const auto background = empty.getPixelAt (10, 10);
    EXPECT_EQ (pixelsUnlike (empty, 10, background), 0) << "no notes yet";

    auto& peer = *window.getPeer();
    // The move comes first, as in a real drag, and sets the hover state. The point 20, 20 lies in
    // the drop zone, which covers the top 40 rows.
    peer.handleDragMove (juce::ComponentPeer::DragInfo { { file.getFullPathName() }, {}, { 20, 20 } });
    EXPECT_TRUE (dropper.isHovering());
    EXPECT_TRUE (peer.handleDragDrop (juce::ComponentPeer::DragInfo { { file.getFullPathName() }, {}, { 20, 20 } }));
    // The framework hands the drop over asynchronously.
    ASSERT_TRUE (pumpUntil ([&] { return player->getNumSequences() == 1; }, 5000));
    EXPECT_FALSE (dropper.isHovering());

    // The viewer learns of the new sequence later than the player holds it, so the rectangles get
    // a wait of their own.
    ASSERT_TRUE (pumpUntil ([&] { return viewer.getNoteRectangles().getNumRectangles() == 2; }, 5000));
    EXPECT_EQ (dropper.getSequenceIdText(), player->getCurrentSequence()->getId().toString());

    const auto drawn = snapshot (viewer);

    // Note 64 covers x 0 .. 128 at the height of its row; note 40 x 192 .. 256.
    const int row64 = (int) ((127 - 64) / 128.0 * 128.0), row40 = (int) ((127 - 40) / 128.0 * 128.0);
    // Each note is tested inside its span and outside it: x 60 lies in the first half, 160 in the
    // empty third quarter and 220 in the last, which starts at x 192.
    EXPECT_NE (drawn.getPixelAt (60, row64), background);
    EXPECT_EQ (drawn.getPixelAt (160, row64), background);
    EXPECT_NE (drawn.getPixelAt (220, row40), background);
    EXPECT_EQ (drawn.getPixelAt (60, row40), background);
    EXPECT_EQ (pixelsUnlike (drawn, 160, background), 0) << "nothing plays in the third quarter";

    // A sequence with an id changes the drop zone's text; clearing empties it.
    const auto before = snapshot (dropper);
    addSequence ({ { 60, 0.0, 960.0 } }, "Loop A");
    EXPECT_EQ (dropper.getSequenceIdText(), "Loop A");
    EXPECT_FALSE (sameImage (snapshot (dropper), before)) << "its text says it holds a file";
    // Clearing is followed by an explicit synchronous notification, so the drop zone's text can be
    // read right after it.
    player->clearSequences();
    player->notifySequenceListeners (juce::sendNotificationSync);
    EXPECT_TRUE (dropper.getSequenceIdText().isEmpty());
    EXPECT_TRUE (sameImage (snapshot (dropper), before));
}

// A press starts a drag of the current file's reference; leaving the
// program's windows writes the sequence into one file for the drag, which the
// end of the drag hands on and removes.
TEST_F (MidiViewsTest, DraggingTheCurrentFileOut)
{
    const auto file = writeMidiFile ("out.mid", { { 60, 0.0, 960.0 } });
    const PoolReference ref (&tc, file.getFullPathName(), FileHandlerBase::MidiFiles);
    player->loadSequenceFile (ref);
    ASSERT_EQ (player->getNumSequences(), 1);

    MidiFileDragAndDropper dropper (player);
    dropper.setSize (200, 40);

    {
        OnDesktop desktop (dropper);
        ASSERT_TRUE (shown (dropper));
        // The press alone starts the drag; the pointer has not moved yet.
        ASSERT_TRUE (Pointer::moveTo (onScreen (dropper, 100, 20)) && Pointer::press());
        ASSERT_TRUE (pumpUntil ([&] { return dropper.isDragAndDropActive(); }, 5000));
        EXPECT_EQ (PoolReference (dropper.getCurrentDragDescription()), ref);
        // The release point is still inside the 200 x 40 component, so the drag ends without
        // reaching the code that writes a file.
        ASSERT_TRUE (Pointer::moveTo (onScreen (dropper, 120, 25)) && Pointer::release());
        ASSERT_TRUE (pumpUntil ([&] { return ! dropper.isDragAndDropActive(); }, 5000));
        EXPECT_EQ (dropper.getExportFile(), juce::File()) << "nothing left the program";
    }

    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails details (ref.createAdditionalDataObject(), &source, {});
    juce::StringArray files;
    bool canMove = false;

    // Called as the framework would when a drag leaves the windows. The block above has closed, so
    // the dropper is no longer on the desktop, and that decides how dragOperationEnded turns out
    // below.
    ASSERT_TRUE (dropper.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    const auto exported = dropper.getExportFile();
    ASSERT_TRUE (exported.existsAsFile());
    // The result is true but the list stays empty: the dropper keeps the written file to itself
    // and reads it back through getExportFile.
    EXPECT_TRUE (files.isEmpty());

    // Reads the file back to show that it holds the current sequence, with the same note and tick
    // positions as the one that was loaded.
    juce::FileInputStream in (exported);
    juce::MidiFile written;
    ASSERT_TRUE (written.readFrom (in));
    ASSERT_EQ (written.getNumTracks(), 1);
    EXPECT_EQ (notesOf (*written.getTrack (0)), (std::vector<std::tuple<int, double, double>> { { 60, 0.0, 960.0 } }));

    // Once a drag.
    ASSERT_TRUE (dropper.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_EQ (dropper.getExportFile(), exported);

    // Off the desktop the hand-over fails at once: the file goes now.
    dropper.dragOperationEnded (details);
    EXPECT_EQ (dropper.getExportFile(), juce::File());
    EXPECT_FALSE (exported.existsAsFile());

    // Without a sequence nothing leaves.
    player->clearSequences();
    player->notifySequenceListeners (juce::sendNotificationSync);
    // False tells the caller that there is nothing to hand over, and no file may have been written
    // by then.
    EXPECT_FALSE (dropper.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_EQ (dropper.getExportFile(), juce::File());
}

// Scrubbing moves the drawn playhead; the playback position moves only when
// the player was playing at the press.
TEST_F (MidiViewsTest, ScrubbingMovesThePositionOnlyWhilePlaying)
{
    addSequence ({ { 60, 0.0, 3840.0 } });

    // At 400 pixels wide, x 300 is position 0.75 and x 200 is 0.5. The note covers the whole
    // length, so the playhead has to stand out against it.
    SimpleMidiViewer viewer (player);
    viewer.setSize (400, 80);
    OnDesktop desktop (viewer);
    ASSERT_TRUE (shown (viewer));

    const auto playhead = juce::Colours::white;

    // Stopped: the playhead follows the pointer while it is down.
    ASSERT_TRUE (Pointer::moveTo (onScreen (viewer, 40, 40)) && Pointer::press());
    ASSERT_TRUE (Pointer::moveTo (onScreen (viewer, 300, 40)));
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (viewer.getHoverPosition() - 0.75) < 0.01; }, 5000));
    // Comparing with the full list of columns shows that the playhead is one pixel wide and that
    // no second one remains at the position of the stopped player.
    EXPECT_EQ (columnsWith (snapshot (viewer), playhead), std::vector<int> ({ 300 }));
    ASSERT_TRUE (Pointer::release());
    // A hover position of -1 means that no scrub is going on, so this is the sign that the release
    // was handled.
    ASSERT_TRUE (pumpUntil ([&] { return viewer.getHoverPosition() == -1.0; }, 5000));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Stop);
    EXPECT_EQ (player->getPlaybackPosition(), 0.0);

    // Playing: the release sets the position and playback goes on.
    ASSERT_TRUE (player->play (0));
    // Playback moves only when a block is processed, so without this call the position would still
    // be 0.
    block();
    const auto before = player->getPlaybackPosition();
    EXPECT_GT (before, 0.0);
    EXPECT_LT (before, 0.1);

    ASSERT_TRUE (Pointer::moveTo (onScreen (viewer, 100, 40)) && Pointer::press());
    ASSERT_TRUE (Pointer::moveTo (onScreen (viewer, 200, 40)) && Pointer::release());
    ASSERT_TRUE (pumpUntil ([&] { return viewer.getHoverPosition() == -1.0; }, 5000));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::Play);
    // No block has run since the release, so the position is what the scrub set, 200 / 400, within
    // the precision of the pointer.
    EXPECT_NEAR (player->getPlaybackPosition(), 0.5, 0.001);

    block();
    EXPECT_GT (player->getPlaybackPosition(), 0.5) << "playing on from there";
    viewer.repaint();
    // The expected column is worked out from the player's position after the block, so the test
    // does not depend on the tempo.
    const auto x = juce::roundToInt (400 * player->getPlaybackPosition());
    EXPECT_EQ (columnsWith (snapshot (viewer), playhead), std::vector<int> ({ x }));
}

TEST_F (MidiViewsTest, TheLooperAddsNumberedLoopsOfTheChosenLength)
{
    MidiLooper looper (player);
    looper.setSize (400, 92);
    OnDesktop desktop (looper);
    ASSERT_TRUE (shown (looper));

    // The buttons are children of the looper, so their bounds are in its coordinates and have to
    // be converted to the screen.
    auto centreOf = [&] (juce::Component& c) { return onScreen (looper, c.getBounds().getCentreX(), c.getBounds().getCentreY()); };

    ASSERT_TRUE (Pointer::click (centreOf (looper.getAddButton())));
    ASSERT_TRUE (pumpUntil ([&] { return player->getNumSequences() == 1; }, 5000));
    auto first = player->getCurrentSequence();
    EXPECT_EQ (first->getId().toString(), "Loop 1");
    EXPECT_EQ (first->getNumTracks(), 1);
    // One bar of four quarters, the length chosen when the looper is new.
    EXPECT_EQ (first->getForcedLength(), 4.0);
    EXPECT_EQ (first->getTimeSignature().numBars, 1.0);

    // "Clear" in between uses no number.
    addSequence ({ { 60, 0.0, 960.0 } }, "Notes");
    ASSERT_TRUE (Pointer::click (centreOf (looper.getClearButton())));
    // Clearing removes the events and keeps the sequence, which is why the next loop makes three
    // sequences: "Loop 1", "Notes" and "Loop 2".
    ASSERT_TRUE (pumpUntil ([&] { return player->getCurrentSequence()->getEventCount() == 0; }, 5000));

    // Four bars of four quarters are 16 quarters. The choice also applies to the next loop added.
    looper.getLengthSelector().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (player->getCurrentSequence()->getForcedLength(), 16.0) << "the current sequence takes the length";

    ASSERT_TRUE (Pointer::click (centreOf (looper.getAddButton())));
    ASSERT_TRUE (pumpUntil ([&] { return player->getNumSequences() == 3; }, 5000));
    auto second = player->getCurrentSequence();
    EXPECT_EQ (second->getId().toString(), "Loop 2");
    EXPECT_EQ (second->getForcedLength(), 16.0);
    EXPECT_EQ (second->getTimeSignature().numBars, 4.0);
    EXPECT_EQ (second->getTimeSignature().nominator, 4.0);

    // In 3/4, "4 Bars" means 16 quarters: 16/3 bars.
    OrvaMidiSequence::TimeSignature threeFour;
    threeFour.nominator = 3.0;
    threeFour.numBars = 1.0;
    ASSERT_TRUE (player->setTimeSignature (threeFour));
    // The selector still shows 4, and choosing the same entry again would send no change. Going to
    // 1 and back makes the looper apply the length in the new time signature.
    looper.getLengthSelector().setSelectedId (1, juce::sendNotificationSync);
    looper.getLengthSelector().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (second->getForcedLength(), 16.0);
    // The length stays at 16 quarters and the bars follow from it: 16 / 3, about 5.33 bars of
    // three quarters.
    EXPECT_DOUBLE_EQ (second->getTimeSignature().numBars, 16.0 / 3.0);
}

TEST_F (MidiViewsTest, TheLooperUndoesClearOnlyWithAnUndoManager)
{
    MidiLooper looper (player);
    looper.setSize (400, 92);
    addSequence ({ { 60, 0.0, 960.0 } });

    // Without undo, "Undo" changes nothing.
    looper.buttonClicked (&looper.getClearButton());
    // Shows that the clearing itself worked; otherwise an undo that does nothing could not be told
    // from a clear that did nothing.
    ASSERT_EQ (player->getCurrentSequence()->getEventCount(), 0);
    looper.buttonClicked (&looper.getUndoButton());
    EXPECT_EQ (player->getCurrentSequence()->getEventCount(), 0);

    // Undo is switched on before the clear that is to be undone, and a new sequence is added
    // because the first one is already empty.
    player->setUndoEnabled (true);
    addSequence ({ { 60, 0.0, 960.0 } });
    looper.buttonClicked (&looper.getClearButton());
    ASSERT_EQ (player->getCurrentSequence()->getEventCount(), 0);
    looper.buttonClicked (&looper.getUndoButton());
    // One note is two events, its note-on and its note-off.
    EXPECT_EQ (player->getCurrentSequence()->getEventCount(), 2);
}

TEST_F (MidiViewsTest, TheLooperRowAndItsDrawing)
{
    struct Case { int w, h; juce::Rectangle<int> combo, add, clear, undo; };
    // The row is at most 32 high. The selector takes up to 128 pixels and each button up to 70 of
    // what remains: at 300 wide, 128 + 70 + 70 leaves 32 for the last. At 100 wide the selector
    // takes everything and the buttons get a width of 0.
    const Case cases[] = {
        { 300, 20, { 0, 0, 128, 20 }, { 128, 0, 70, 20 }, { 198, 0, 70, 20 }, { 268, 0, 32, 20 } },
        { 400, 92, { 0, 0, 128, 32 }, { 128, 0, 70, 32 }, { 198, 0, 70, 32 }, { 268, 0, 70, 32 } },
        { 100, 10, { 0, 0, 100, 10 }, { 100, 0, 0, 10 }, { 100, 0, 0, 10 }, { 100, 0, 0, 10 } },
    };

    for (const auto& c : cases)
    {
        MidiLooper looper (player);
        looper.setSize (c.w, c.h);
        EXPECT_EQ (looper.getLengthSelector().getBounds(), c.combo) << c.w << "x" << c.h;
        EXPECT_EQ (looper.getAddButton().getBounds(), c.add) << c.w << "x" << c.h;
        EXPECT_EQ (looper.getClearButton().getBounds(), c.clear) << c.w << "x" << c.h;
        EXPECT_EQ (looper.getUndoButton().getBounds(), c.undo) << c.w << "x" << c.h;
    }

    // Note 60 over the whole length, in white, with the playhead at x 0 while stopped.
    addSequence ({ { 60, 0.0, 3840.0 } });
    MidiLooper looper (player);
    // The row of controls is 32 high and the notes get 128 below it, one row for each note number.
    // Note 60 is then in row 32 + 67 = 99.
    looper.setSize (256, 32 + 128);
    const int row = 32 + (int) ((127 - 60) / 128.0 * 128.0);

    auto image = snapshot (looper);
    // Notes and playhead are both white here, so the playhead is read 5 rows below the controls,
    // at the height of note 122, where no note lies.
    EXPECT_EQ (image.getPixelAt (0, 32 + 5), juce::Colours::white) << "the playhead";
    EXPECT_NE (image.getPixelAt (50, 32 + 5), juce::Colours::white);
    const auto note = image.getPixelAt (60, row), empty = image.getPixelAt (60, row + 10);
    EXPECT_EQ (note, juce::Colours::white);
    EXPECT_NE (empty, note);

    // Recorded over the note (a recording starts with the track's notes): red.
    // The recording is as long as its notes, so it covers the current one.
    player->prepareRecording();
    // Preparing is not finished when the call returns, so the state is polled before the image is
    // taken.
    ASSERT_TRUE (pumpUntil ([&] { return player->getRecordState() == MidiPlayer::Prepared; }, 10000));
    image = snapshot (looper);
    EXPECT_EQ (image.getPixelAt (60, row), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (60, row + 10), empty);

    // Playing, the playhead moves on.
    ASSERT_TRUE (player->play (0));

    // 20 blocks of 512 samples are 10240 samples, about 213 ms at 48 kHz.
    for (int i = 0; i < 20; ++i)
        block();

    const auto x = (float) (256 * player->getPlaybackPosition());
    // The playhead must be clearly away from the left edge, or the last check, that column 0 is no
    // longer white, would prove nothing.
    ASSERT_GT (x, 10.0f);
    image = snapshot (looper);
    EXPECT_EQ (image.getPixelAt (juce::roundToInt (x), 32 + 5), juce::Colours::white);
    EXPECT_NE (image.getPixelAt (0, 32 + 5), juce::Colours::white) << "the playhead left x 0";
}

// The three views as the overlay panel stacks them, on the screen: the notes
// of the current sequence in the viewer and the looper, both playheads at the
// start. The texts (the drop zone's, the looper's row) are left out.
TEST_F (MidiViewsTest, TheViewsOnTheScreen)
{
    addSequence ({ { 60, 0.0, 1920.0 }, { 72, 960.0, 2880.0 }, { 48, 2880.0, 3840.0 }, { 96, 480.0, 600.0 } });

    // Fills its whole area with one colour, which makes it opaque as declared below, so nothing of
    // the desktop behind it gets into the screenshot.
    struct Window : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff303840)); }
    } window;

    MidiFileDragAndDropper dropper (player);
    SimpleMidiViewer viewer (player);
    MidiLooper looper (player);
    window.setOpaque (true);
    window.setSize (256, 40 + 128 + 160);
    // The three views fill the 328 rows without gaps: 40 for the drop zone, 128 for the viewer and
    // 160 for the looper, of which 32 are its controls.
    dropper.setBounds (0, 0, 256, 40);
    viewer.setBounds (0, 40, 256, 128);
    looper.setBounds (0, 168, 256, 160);

    for (juce::Component* c : { (juce::Component*) &dropper, (juce::Component*) &viewer, (juce::Component*) &looper })
        window.addAndMakeVisible (c);

    OnDesktop desktop (window);
    ASSERT_TRUE (shown (window));

    // Taken from the screen and not from a snapshot, so it includes what the window system really
    // shows.
    const auto screenshot = captureComponent (window);
    ASSERT_TRUE (screenshot.isValid());
    // The two rectangles left out are the drop zone and the looper's controls, in window
    // coordinates. The looper starts at row 168, so its controls end at row 200.
    const auto result = compareWithStoredImage (screenshot, juce::File (OV_MIDI_DISPLAY_IMAGES).getChildFile ("midi_views.png"),
                                                { { 0, 0, 256, 40 }, { 0, 168, 256, 32 } },
                                                juce::File::getCurrentWorkingDirectory().getChildFile ("screenshot-failures"));
    EXPECT_TRUE (result.matches) << result.message;
}

TEST (MidiLooperNotes, RecordedNotesCountOnlyWhenCoveredByTheCurrentOnes)
{
    using R = juce::Rectangle<float>;
    // The rectangles are added as they are, so two notes that touch stay two entries and the
    // function itself has to see that they join.
    auto list = [] (std::initializer_list<R> rs)
    {
        juce::RectangleList<float> l;

        for (auto r : rs)
            l.addWithoutMerging (r);

        return l;
    };

    // Coverage is judged against all current notes together. A recorded note from x 5 to 15 is
    // covered by 0..10 plus 10..20, but not by 0..10 plus 12..22, where 10 to 12 is open. One from
    // 8 to 12 sticks out past 10 and does not count at all.
    struct Case { const char* what; juce::RectangleList<float> current, recorded; int covered; };
    const Case cases[] = {
        { "inside the one current note", list ({ R (0, 0, 10, 2) }), list ({ R (2, 0, 4, 2) }), 1 },
        { "past the one current note", list ({ R (0, 0, 10, 2) }), list ({ R (8, 0, 4, 2) }), 0 },
        { "across two notes that join", list ({ R (0, 0, 10, 2), R (10, 0, 10, 2) }), list ({ R (5, 0, 10, 2) }), 1 },
        { "across a gap between two notes", list ({ R (0, 0, 10, 2), R (12, 0, 10, 2) }), list ({ R (5, 0, 10, 2) }), 0 },
        { "no current notes", list ({}), list ({ R (0, 0, 1, 1) }), 0 },
        { "several recorded, one inside", list ({ R (0, 0, 10, 2) }), list ({ R (1, 0, 2, 2), R (0, 5, 2, 2) }), 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MidiLooper::findCoveredNotes (c.current, c.recorded).getNumRectangles(), c.covered) << c.what;
}

TEST_F (MidiViewsTest, ViewsOfAPlayerThatIsGoneDrawOnlyTheirBackground)
{
    addSequence ({ { 60, 0.0, 1920.0 } });

    // The views are made while the player exists and outlive it, so each must notice that it is
    // gone instead of using the pointer it was given.
    MidiLooper looper (player);
    SimpleMidiViewer viewer (player);
    MidiFileDragAndDropper dropper (player);

    for (juce::Component* c : { (juce::Component*) &looper, (juce::Component*) &viewer, (juce::Component*) &dropper })
        c->setSize (128, 92);

    // Destroys the player together with the chain. The fixture's destructor resets the chain
    // again, which does nothing on an empty pointer.
    chain.reset();
    player = nullptr;

    for (juce::Component* c : { (juce::Component*) &looper, (juce::Component*) &viewer, (juce::Component*) &dropper })
    {
        // Below the looper's row of controls.
        const auto image = snapshot (*c);
        // The lower left corner stands for the background. With rows 32 to 91 of every seventh
        // column equal to it, neither a note nor a playhead can be there.
        const auto background = image.getPixelAt (0, image.getHeight() - 1);

        for (int x = 0; x < image.getWidth(); x += 7)
            EXPECT_EQ (pixelsUnlike (image, x, background, 32), 0) << x;
    }

    // Buttons, the selector and the mouse do nothing.
    looper.buttonClicked (&looper.getAddButton());
    // Calls the handler synchronously, so an access to the lost player would happen inside this
    // test.
    looper.getLengthSelector().setSelectedId (2, juce::sendNotificationSync);
    dropper.filesDropped ({ "/tmp/a.mid" }, 0, 0);
    EXPECT_FALSE (dropper.isHovering());
}

} // namespace orva::test

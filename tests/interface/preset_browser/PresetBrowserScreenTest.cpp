// The preset browser alone in a window on an X display of its own, for the
// piano, driven with the real pointer and keys (xdotool): saving over the
// loaded preset, adding, renaming, deleting and starring presets with the
// files and the favourites database checked after each step; a click on a row
// recalling the saved sound sample for sample; search, tag and favourites
// filters; a damaged preset and a name reaching outside the preset folder.

#include "frontend/FrontendProcessor.h"
#include "engine/core/synths/ModulatorSynth.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/presets/PresetMetadata.h"
#include "engine/presets/UserPresetFiles.h"
#include "engine/presets/UserPresetHandler.h"
#include "interface/preset_browser/PresetBrowser.h"
#include "interface/preset_browser/PresetBrowserColumn.h"
#include "interface/preset_browser/TagList.h"
#include "engine/scripting/JavascriptThreadPool.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/presets/PresetListeners.h"
#include "tests/engine/presets/PresetTestFiles.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace orva
{
namespace
{

using Handler = MainController::UserPresetHandler;

constexpr double rate = 44100.0;
constexpr int block = 512;

//==============================================================================
// The real pointer and keys, through the X server. Every step pumps the
// message loop afterwards, so the events arrive before the next one.

juce::String focusedWindow()
{
    juce::ChildProcess query;
    return query.start ("xdotool getwindowfocus") ? query.readAllProcessOutput().trim() : juce::String();
}

/** Gives the window the keyboard focus unless it has it; a window not yet
    mapped by the server refuses it, so this asks again for up to two seconds. */
bool focus (juce::Component& c)
{
    const auto id = test::windowIdOf (c);

    for (int attempt = 0; id.isNotEmpty() && attempt < 40; ++attempt)
    {
        if (focusedWindow() == id)
            return true;

        test::xdotool ({ "windowfocus", id });
        test::pump (50);
    }

    return false;
}

/** Keys (xdotool names: "Return", "ctrl+a" ...) pressed one after another. */
bool pressKeys (juce::Component& window, const juce::StringArray& keys)
{
    bool ok = focus (window);

    for (const auto& k : keys)
    {
        ok = ok && test::xdotool ({ "key", k });
        test::pump (80);
    }

    test::pump (150);
    return ok;
}

/** Text typed as keys. */
bool typeText (juce::Component& window, const juce::String& text)
{
    const bool ok = focus (window) && test::xdotool ({ "type", "--delay", "30", text });
    test::pump (150);
    return ok;
}

/** A click of the left button at a point of the screen. Clicks are far enough
    apart in time not to count as double clicks. */
bool clickAt (juce::Point<int> p)
{
    test::pump (400);
    bool ok = test::xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) });
    test::pump (60);
    ok = ok && test::xdotool ({ "click", "1" });
    test::pump (200);
    return ok;
}

bool clickOn (juce::Component& c)
{
    return c.isShowing() && clickAt (c.getScreenBounds().getCentre());
}

//==============================================================================
/** The names (without extension) of a column's entries, in its order. */
juce::StringArray namesIn (const PresetBrowserColumn& column)
{
    juce::StringArray names;

    for (const auto& f : column.getEntries())
        names.add (f.getFileNameWithoutExtension());

    return names;
}

/** The row of the column whose entry has that name, or -1. */
int rowOf (const PresetBrowserColumn& column, const juce::String& name)
{
    return namesIn (column).indexOf (name);
}

/** Every file below the folder with its bytes. */
std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
    {
        const auto key = f.getRelativePathFrom (folder);

        if (f.isDirectory() || f.isSymbolicLink())
            files[key] = "<folder or link>";
        else if (f.getSize() > 1024 * 1024)
            files[key] = juce::String (f.getSize());
        else
            files[key] = test::bytesOf (f).toBase64Encoding();
    }

    return files;
}

double storedValue (const juce::File& preset, const char* control)
{
    const auto read = UserPresetFiles::readPresetFile (preset);
    return (double) read.preset.getChildWithName ("Content").getChildWithProperty ("id", control)["value"];
}

float attribute (Processor* p, const char* name)
{
    for (int i = 0; p != nullptr && i < p->getNumParameters(); ++i)
        if (p->getIdentifierForParameterIndex (i) == juce::Identifier (name))
            return p->getAttribute (i);

    return -1.0f;
}

//==============================================================================
/** The piano (its samples linked into a fresh application-data folder, whose
    "User Presets" hold the factory presets), rendered block by block on this
    thread, and the browser for it in a window of its own at the screen's
    (40, 40), with the look-and-feel its panel gives it. */
class BrowserOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::makeEmbeddedInstrument (appData, juce::File (OV_INSTRUMENT_SAMPLES), processor));
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);

        for (int i = 0; i < 200 && ! processor->getKillStateHandler().isInitialised(); ++i)
            renderSilentBlock();

        ASSERT_TRUE (processor->getKillStateHandler().isInitialised()) << "the engine didn't start";

        front = processor->getFrontInterfaceScript();
        ASSERT_NE (front, nullptr);
        piano = test::findModule<ModulatorSynth> (*processor, "Piano");
        envelope = test::findModule<Processor> (*processor, "DefaultEnvelope");
        reverb = test::findModule<Processor> (*processor, "Reverb");
        ASSERT_TRUE (piano != nullptr && envelope != nullptr && reverb != nullptr);

        root = FrontendHandler::getUserPresetFolder();
        soft = root.getChildFile ("Factory/Soft");
        ASSERT_TRUE (soft.getChildFile ("Quiet Room.preset").existsAsFile()); // the factory presets
        handler().addListener (&listener);
    }

    void TearDown() override
    {
        closeBrowser();

        if (processor != nullptr)
        {
            handler().removeListener (&listener);
            JavascriptThreadPool::of (*processor).cancelAllJobs();
        }

        test::xdotool ({ "mousemove", "1200", "1000" });
    }

    Handler& handler() { return processor->getUserPresetHandler(); }
    ModulatorSynthChain* chain() { return processor->getMainSynthChain(); }

    ::testing::AssertionResult openBrowser()
    {
        browser = std::make_unique<PresetBrowser> (processor.get());

        // As the panel does: the script's look when the interface made one.
        if (processor->getCurrentScriptLookAndFeel() != nullptr)
        {
            scriptLook.reset (ScriptingObjects::ScriptedLookAndFeel::createLookAndFeel (processor.get()));
            browser->setLookAndFeel (scriptLook.get());
        }

        shown = std::make_unique<test::OnDesktop> (*browser);

        if (! test::pumpUntil ([&] { return browser->isShowing() && browser->getScreenPosition() == juce::Point<int> (40, 40); }, 5000))
            return ::testing::AssertionFailure() << "the browser isn't at 40, 40 on the screen";

        if (! focus (*browser))
            return ::testing::AssertionFailure() << "the browser's window takes no keyboard focus";

        test::pump (300);
        return ::testing::AssertionSuccess();
    }

    void closeBrowser()
    {
        shown = nullptr;
        browser = nullptr;
        scriptLook = nullptr;
    }

    PresetBrowserColumn& banks() { return browser->getColumn (0); }
    PresetBrowserColumn& categories() { return browser->getColumn (1); }
    PresetBrowserColumn& presets() { return browser->getColumn (2); }
    PresetBrowser::ModalWindow& modal() { return browser->getModalWindow(); }

    /** Clicks the row of that name once it is listed; in the preset column
        away from the favourite star at the row's left. */
    ::testing::AssertionResult clickRow (PresetBrowserColumn& column, const juce::String& name)
    {
        if (! test::pumpUntil ([&] { return rowOf (column, name) >= 0; }, 5000))
            return ::testing::AssertionFailure() << "no row \"" << name << "\" in [" << namesIn (column).joinIntoString (", ") << "]";

        auto& list = column.getListBox();
        const int row = rowOf (column, name);
        list.scrollToEnsureRowIsOnscreen (row);
        test::pump (100);
        const auto area = list.getRowPosition (row, true);
        const auto where = list.localPointToGlobal (juce::Point<int> (area.getX() + area.getWidth() * 2 / 3, area.getCentreY()));

        if (! clickAt (where))
            return ::testing::AssertionFailure() << "xdotool failed";

        return ::testing::AssertionSuccess();
    }

    /** The favourite star on the preset column's row of that name, or null. */
    juce::Component* starOf (const juce::String& name)
    {
        if (auto* row = presets().getListBox().getComponentForRowNumber (rowOf (presets(), name)))
            for (auto* child : row->getChildren())
                if (child->getName() == "Favorite")
                    return child;

        return nullptr;
    }

    /** Factory, then Soft: the preset column lists the soft presets. */
    ::testing::AssertionResult showSoftPresets()
    {
        if (auto r = clickRow (banks(), "Factory"); ! r)
            return r;

        if (auto r = clickRow (categories(), "Soft"); ! r)
            return r;

        if (! test::pumpUntil ([&] { return rowOf (presets(), "Quiet Room") >= 0 && presets().getAddButton().isShowing(); }, 5000))
            return ::testing::AssertionFailure() << "the preset column lists [" << namesIn (presets()).joinIntoString (", ") << "]";

        return ::testing::AssertionSuccess();
    }

    /** The modal window asks for a name: its field is open for typing. */
    bool asksForAName()
    {
        return test::pumpUntil ([&] { return modal().isShowing() && modal().getInputLabel().isBeingEdited(); }, 5000);
    }

    /** Replaces the text of the open field by the text and presses Return,
        which confirms it. When Return is lost in the field, the OK button
        confirms instead, so that the checks after it still run. */
    ::testing::AssertionResult enterName (const juce::String& name)
    {
        if (! asksForAName())
            return ::testing::AssertionFailure() << "no name asked for";

        if (! pressKeys (*browser, { "ctrl+a", "BackSpace" }) || ! typeText (*browser, name) || ! pressKeys (*browser, { "Return" }))
            return ::testing::AssertionFailure() << "xdotool failed";

        // Confirmed: the name is no longer asked for (a message or a further question may follow).
        const bool confirmed = test::pumpUntil ([&] { return ! modal().isVisible() || ! modal().getInputLabel().isVisible(); }, 3000);
        EXPECT_TRUE (confirmed) << "Return in the name field confirms \"" << name << "\"";

        if (! confirmed && ! clickOn (modal().getOkButton()))
            return ::testing::AssertionFailure() << "xdotool failed";

        return ::testing::AssertionSuccess();
    }

    /** Escape in the open field dismisses the question; when it is lost
        there, the Cancel button dismisses it instead. */
    ::testing::AssertionResult dismissName()
    {
        if (! asksForAName())
            return ::testing::AssertionFailure() << "no name asked for";

        if (! pressKeys (*browser, { "Escape" }))
            return ::testing::AssertionFailure() << "xdotool failed";

        const bool dismissed = test::pumpUntil ([&] { return ! modal().isVisible(); }, 3000);
        EXPECT_TRUE (dismissed) << "Escape in the name field dismisses the question";

        if (! dismissed && ! clickOn (modal().getCancelButton()))
            return ::testing::AssertionFailure() << "xdotool failed";

        return ::testing::AssertionSuccess();
    }

    bool modalGone() { return test::pumpUntil ([&] { return ! modal().isVisible(); }, 5000); }

    juce::String shownText() { return modal().getTitle() + " | " + modal().getQuestion(); }

    //==============================================================================
    void renderSilentBlock()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    /** Renders silent blocks and runs the message loop until done() holds. */
    bool renderUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            renderSilentBlock();
            test::pump (2);
        }

        return true;
    }

    /** Sets the knobs as the view does and waits until the piano follows. */
    ::testing::AssertionResult setKnobs (double volumeDb, double releaseMs, double reverbWet)
    {
        auto* content = front->getScriptingContent();

        for (const auto& [name, value] : { std::pair<const char*, double> { "Volume", volumeDb }, { "Release", releaseMs }, { "Reverb", reverbWet } })
        {
            const int index = content->getComponentIndex (name);

            if (index < 0)
                return ::testing::AssertionFailure() << "no knob " << name;

            front->setAttribute (index, (float) value, juce::sendNotificationAsync);
        }

        const auto gain = (float) std::pow (10.0, volumeDb / 20.0);
        const bool followed = test::pumpUntil ([&]
        {
            return std::abs (piano->getAttribute (ModulatorSynth::Gain) - gain) < 1e-4f
                && std::abs (attribute (envelope, "Release") - (float) releaseMs) < 1e-3f
                && reverb->isBypassed() == (reverbWet <= 0.0);
        }, 10000);

        if (! followed)
            return ::testing::AssertionFailure() << "the piano didn't follow the knobs";

        return ::testing::AssertionSuccess();
    }

    double knob (const char* name) { return (double) front->getScriptingContent()->getComponentWithName (name)->getValue(); }

    /** Renders until every voice has gone and a few blocks are silent. */
    ::testing::AssertionResult renderToSilence()
    {
        juce::AudioSampleBuffer buffer (2, block);
        juce::MidiBuffer midi;
        int quiet = 0;

        for (int i = 0; i < 4000 && quiet < 8; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            // Denormal rests count as silence (a thread-checked build keeps one on a channel).
            const auto floor = std::numeric_limits<float>::min();
            quiet = buffer.getMagnitude (0, block) < floor && buffer.getMagnitude (1, block) < floor ? quiet + 1 : 0;

            if (i % 4 == 0)
                test::dispatchWaitingMessages();
        }

        if (quiet < 8)
            return ::testing::AssertionFailure() << "the piano never fell silent";

        return ::testing::AssertionSuccess();
    }

    /** The MIDI fixture from a silent engine: a chord held into the sustain
        pedal, released under it, a single note played and let go under the
        pedal, the pedal lifted, and a second of tail. */
    juce::AudioSampleBuffer renderFixture()
    {
        EXPECT_TRUE (renderToSilence());

        std::multimap<int, juce::MidiMessage> events;

        for (int key : { 48, 55, 60, 64, 67 })
        {
            events.emplace (0, juce::MidiMessage::noteOn (1, key, (juce::uint8) 96));
            events.emplace (30, juce::MidiMessage::noteOff (1, key));
        }

        events.emplace (20, juce::MidiMessage::controllerEvent (1, 64, 127));
        events.emplace (40, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 70));
        events.emplace (50, juce::MidiMessage::noteOff (1, 72));
        events.emplace (70, juce::MidiMessage::controllerEvent (1, 64, 0));

        constexpr int numBlocks = 70 + 90;
        juce::AudioSampleBuffer all (2, numBlocks * block), buffer (2, block);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;
            const auto [first, last] = events.equal_range (b);

            for (auto it = first; it != last; ++it)
                midi.addEvent (it->second, 0);

            buffer.clear();
            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                all.copyFrom (ch, b * block, buffer, ch, 0, block);

            if (b % 4 == 0)
                test::dispatchWaitingMessages();
        }

        return all;
    }

    static ::testing::AssertionResult sameSamples (const juce::AudioSampleBuffer& a, const juce::AudioSampleBuffer& b)
    {
        if (a.getNumSamples() != b.getNumSamples())
            return ::testing::AssertionFailure() << "lengths differ";

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                         << a.getSample (ch, i) << " vs " << b.getSample (ch, i);

        return ::testing::AssertionSuccess();
    }

    test::ScopedAppDataFolder appData { "browser-screen" };
    std::unique_ptr<FrontendProcessor> processor;
    JavascriptMidiProcessor* front = nullptr;
    ModulatorSynth* piano = nullptr;
    Processor* envelope = nullptr;
    Processor* reverb = nullptr;
    juce::File root, soft;
    test::PresetListener listener;

    std::unique_ptr<juce::LookAndFeel> scriptLook;
    std::unique_ptr<PresetBrowser> browser;
    std::unique_ptr<test::OnDesktop> shown;
};

//==============================================================================
// "Save Preset" asks whether to replace the loaded preset: Return replaces it
// with the sound of now and keeps its notes and tags; Escape leaves the file
// as it was. Neither leaves the temporary file behind.
TEST_F (BrowserOnScreen, SavingOverTheLoadedPresetAsksFirstReturnReplacesEscapeKeeps)
{
    ASSERT_TRUE (setKnobs (-6.0, 800.0, 0.0));
    const auto file = root.getChildFile ("Mine/Keys/Mine.preset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (UserPresetFiles::savePresetFile (chain(), file, true).wasOk());
    ASSERT_TRUE (PresetMetadata::writeNotes (file, "Kept & \"noted\"").wasOk());
    ASSERT_TRUE (PresetMetadata::writeTags (file, { "Calm", "Dark" }).wasOk());
    ASSERT_TRUE (renderUntil ([&] { return handler().getCurrentFile() == file; }));

    ASSERT_TRUE (openBrowser());
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        const int i = browser->getCurrentPresetIndex();
        return i >= 0 && browser->getAllPresets()[i] == file;
    }, 5000)) << "the browser knows the loaded preset";

    const auto temporary = file.getSiblingFile (PresetBrowser::getTemporaryFileName());

    const struct
    {
        const char* key;
        double volume;
        bool replaces;
    } cases[] = { { "Return", -12.0, true }, { "Escape", -3.0, false } };

    double inFile = -6.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto before = test::bytesOf (file);
        ASSERT_TRUE (setKnobs (c.volume, 800.0, 0.0));

        ASSERT_TRUE (clickOn (browser->getSaveButton()));
        ASSERT_TRUE (test::pumpUntil ([&] { return modal().isShowing(); }, 5000)) << "no question";
        EXPECT_EQ (modal().getQuestion(), "Are you sure you want to replace the file Mine?");
        EXPECT_FALSE (modal().getInputLabel().isVisible());
        EXPECT_TRUE (temporary.existsAsFile()) << "the sound of now waits beside the file";

        ASSERT_TRUE (pressKeys (*browser, { c.key }));
        ASSERT_TRUE (modalGone()) << c.key << " answers the question: " << shownText();

        if (c.replaces)
            inFile = c.volume;
        else
            EXPECT_EQ (test::bytesOf (file), before) << "the file is as it was";

        EXPECT_DOUBLE_EQ (storedValue (file, "Volume"), inFile);
        EXPECT_EQ (PresetMetadata::readNotes (file), "Kept & \"noted\"");
        EXPECT_EQ (PresetMetadata::scanTags (file), juce::StringArray ({ "Calm", "Dark" }));
        EXPECT_FALSE (temporary.exists());
        EXPECT_EQ (test::listFiles (file.getParentDirectory()), juce::StringArray ({ "Mine.preset" }));
        EXPECT_EQ (handler().getCurrentFile(), file);
    }
}

//==============================================================================
// Add, Rename (of the chosen row: the arrow key moves the choice away from
// the loaded preset), Delete confirmed with the OK button and a star: the
// files after each step, and the star in "db.json" once the browser is gone.
TEST_F (BrowserOnScreen, AddRenameDeleteAndAStarChangeTheFilesTheyShould)
{
    ASSERT_TRUE (openBrowser());
    ASSERT_TRUE (showSoftPresets());
    const auto quiet = soft.getChildFile ("Quiet Room.preset"), warm = soft.getChildFile ("Warm Hall.preset");
    const auto added = soft.getChildFile ("New Preset.preset"), renamed = soft.getChildFile ("Warm Room.preset");
    auto files = test::listFiles (root);

    const auto filesAre = [&] (const juce::StringArray& gone, const juce::StringArray& made)
    {
        for (const auto& g : gone)
            files.removeString (g);

        files.addArray (made);
        files.sort (false);
        return test::listFiles (root) == files;
    };

    // Add, dismissed: nothing is made.
    ASSERT_TRUE (clickOn (presets().getAddButton()));
    ASSERT_TRUE (dismissName());
    ASSERT_TRUE (modalGone()) << shownText();
    EXPECT_TRUE (filesAre ({}, {})) << test::listFiles (root).joinIntoString (", ");

    // Add: the new preset holds the sound of now and is the loaded one.
    ASSERT_TRUE (setKnobs (-9.0, 600.0, 0.0));
    ASSERT_TRUE (clickOn (presets().getAddButton()));
    ASSERT_TRUE (asksForAName());
    EXPECT_EQ (modal().getTitle(), "Add new User Preset");
    EXPECT_EQ (modal().getInputLabel().getText(), "New Preset");
    ASSERT_TRUE (enterName ("New Preset"));
    ASSERT_TRUE (modalGone()) << shownText();
    ASSERT_TRUE (renderUntil ([&] { return added.existsAsFile() && handler().getCurrentFile() == added; })) << handler().getCurrentFile().getFullPathName();
    EXPECT_DOUBLE_EQ (storedValue (added, "Volume"), -9.0);
    EXPECT_TRUE (test::pumpUntil ([&]
    {
        const int i = browser->getCurrentPresetIndex();
        return i >= 0 && browser->getAllPresets()[i] == added && rowOf (presets(), "New Preset") >= 0;
    }, 5000)) << "the browser shows the new preset as the current one";
    EXPECT_TRUE (filesAre ({}, { "Factory/Soft/New Preset.preset" })) << test::listFiles (root).joinIntoString (", ");

    // Rename: Quiet Room loaded by its row, then the choice moved down to Warm Hall.
    const int loads = listener.loaded.size();
    ASSERT_TRUE (clickRow (presets(), "Quiet Room"));
    ASSERT_TRUE (renderUntil ([&] { return listener.loaded.size() > loads && listener.loaded.getLast() == quiet; })) << "the click loads the row";
    test::pump (300);
    ASSERT_TRUE (pressKeys (*browser, { "Down" }));
    ASSERT_TRUE (test::pumpUntil ([&] { return presets().getListBox().getSelectedRow() == rowOf (presets(), "Warm Hall"); }, 5000))
        << "the arrow key chooses the next row";
    EXPECT_EQ (handler().getCurrentFile(), quiet) << "choosing with the keys loads nothing";

    ASSERT_TRUE (clickOn (presets().getRenameButton()));
    ASSERT_TRUE (asksForAName());
    EXPECT_EQ (modal().getTitle(), "Rename User Preset");
    EXPECT_EQ (modal().getInputLabel().getText(), "Warm Hall") << "the chosen row's name";
    const auto warmBytes = test::bytesOf (warm);
    ASSERT_TRUE (enterName ("Warm Room"));
    ASSERT_TRUE (modalGone()) << shownText();
    ASSERT_TRUE (test::pumpUntil ([&] { return renamed.existsAsFile(); }, 5000)) << "the chosen row is renamed";
    EXPECT_FALSE (warm.exists());
    EXPECT_TRUE (quiet.existsAsFile()) << "the loaded preset keeps its name";
    EXPECT_EQ (test::bytesOf (renamed), warmBytes);
    EXPECT_TRUE (filesAre ({ "Factory/Soft/Warm Hall.preset" }, { "Factory/Soft/Warm Room.preset" })) << test::listFiles (root).joinIntoString (", ");
    EXPECT_TRUE (test::pumpUntil ([&] { return rowOf (presets(), "Warm Room") >= 0 && rowOf (presets(), "Warm Hall") < 0; }, 5000));

    // Delete, confirmed with the OK button.
    ASSERT_TRUE (clickRow (presets(), "New Preset"));
    ASSERT_TRUE (test::pumpUntil ([&] { return presets().getDeleteButton().isShowing(); }, 5000));
    ASSERT_TRUE (clickOn (presets().getDeleteButton()));
    ASSERT_TRUE (test::pumpUntil ([&] { return modal().isShowing(); }, 5000));
    EXPECT_EQ (modal().getQuestion(), "Are you sure you want to delete the file New Preset?");
    ASSERT_TRUE (clickOn (modal().getOkButton()));
    ASSERT_TRUE (modalGone()) << shownText();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! added.exists(); }, 5000));
    EXPECT_TRUE (filesAre ({ "Factory/Soft/New Preset.preset" }, {})) << test::listFiles (root).joinIntoString (", ");
    EXPECT_TRUE (test::pumpUntil ([&] { return rowOf (presets(), "New Preset") < 0; }, 5000));

    // A star: in the browser's database at once, in "db.json" once it is gone.
    ASSERT_TRUE (test::pumpUntil ([&] { return starOf ("Quiet Room") != nullptr; }, 5000)) << "no star on the row";
    auto* star = starOf ("Quiet Room");
    const auto loaded = handler().getCurrentFile();
    EXPECT_FALSE (PresetMetadata::readFavorite (browser->getFavoritesDatabase(), quiet));
    ASSERT_TRUE (clickOn (*star));
    ASSERT_TRUE (test::pumpUntil ([&] { return PresetMetadata::readFavorite (browser->getFavoritesDatabase(), quiet); }, 5000));
    EXPECT_EQ (handler().getCurrentFile(), loaded) << "the star loads nothing";
    EXPECT_TRUE (filesAre ({}, {})) << "nothing written yet";

    closeBrowser();
    const auto stored = PresetMetadata::loadFavoritesFile (root);
    EXPECT_TRUE (PresetMetadata::readFavorite (stored, quiet));
    EXPECT_FALSE (PresetMetadata::readFavorite (stored, renamed));
    EXPECT_TRUE (filesAre ({}, { "db.json" })) << test::listFiles (root).joinIntoString (", ");
}

//==============================================================================
// A preset saved through the browser's Add, the knobs turned, then the row
// clicked: the fixture renders again exactly as right after the save.
TEST_F (BrowserOnScreen, ClickingARowRecallsTheSavedSoundSampleForSample)
{
    ASSERT_TRUE (openBrowser());
    ASSERT_TRUE (showSoftPresets());
    ASSERT_TRUE (setKnobs (-6.0, 800.0, 0.0));

    const auto saved = soft.getChildFile ("Recall.preset");
    ASSERT_TRUE (clickOn (presets().getAddButton()));
    ASSERT_TRUE (enterName ("Recall"));
    ASSERT_TRUE (modalGone()) << shownText();
    ASSERT_TRUE (renderUntil ([&] { return saved.existsAsFile() && handler().getCurrentFile() == saved; }));

    const auto before = renderFixture();
    ASSERT_GT (before.getMagnitude (0, before.getNumSamples()), 0.01f) << "the fixture sounds";

    ASSERT_TRUE (setKnobs (0.0, 100.0, 0.4));
    test::pump (300);
    const int loads = listener.loaded.size();

    ASSERT_TRUE (clickRow (presets(), "Recall"));
    ASSERT_TRUE (renderUntil ([&] { return listener.loaded.size() > loads; })) << "the click loads the row";
    EXPECT_EQ (listener.loaded.getLast(), saved);
    EXPECT_NEAR (knob ("Volume"), -6.0, 1e-6);
    EXPECT_NEAR (knob ("Release"), 800.0, 1e-6);
    EXPECT_NEAR (knob ("Reverb"), 0.0, 1e-6);
    EXPECT_TRUE (test::pumpUntil ([&] { return reverb->isBypassed(); }, 5000)) << "the recalled Reverb of 0 bypasses the reverb";

    const auto after = renderFixture();
    EXPECT_TRUE (sameSamples (before, after));
}

//==============================================================================
// Search, tags and the favourites switch: each lists its matches from the
// whole preset folder in the preset column alone; clearing the filter brings
// the bank and category columns back; a tag edit keeps the filtered list.
TEST_F (BrowserOnScreen, SearchTagsAndFavouritesListTheirMatchesFromTheWholeFolder)
{
    const auto quiet = soft.getChildFile ("Quiet Room.preset"), warm = soft.getChildFile ("Warm Hall.preset");
    const auto stage = root.getChildFile ("Factory/Bright/Stage.preset");
    const auto softer = root.getChildFile ("Mine/Keys/Softer Keys.preset");
    ASSERT_TRUE (setKnobs (-6.0, 800.0, 0.0));
    ASSERT_TRUE (softer.getParentDirectory().createDirectory());
    ASSERT_TRUE (UserPresetFiles::savePresetFile (chain(), softer, false).wasOk());
    ASSERT_TRUE (PresetMetadata::writeTags (quiet, { "Calm", "Dark" }).wasOk());
    ASSERT_TRUE (PresetMetadata::writeTags (warm, { "Calm" }).wasOk());
    ASSERT_TRUE (PresetMetadata::writeTags (stage, { "Dark" }).wasOk());

    auto database = PresetMetadata::loadFavoritesFile (root);
    PresetMetadata::writeFavorite (database, stage, true);
    ASSERT_TRUE (PresetMetadata::saveFavoritesFile (database, root).wasOk());

    auto& tags = handler().getTagDataBase();
    tags.tagNames = { "Calm", "Dark", "Warm" };
    tags.setRoot (root);
    tags.rebuild();

    ASSERT_TRUE (openBrowser());
    auto& tagList = browser->getTagList();
    ASSERT_EQ (tagList.getNumTags(), 3);

    const auto browsing = [&] { return banks().isVisible() && categories().isVisible(); };
    const auto lists = [&] (const juce::StringArray& names)
    {
        return test::pumpUntil ([&] { return ! banks().isVisible() && ! categories().isVisible() && namesIn (presets()) == names; }, 5000);
    };
    const auto listed = [&] { return "[" + namesIn (presets()).joinIntoString (", ") + "]"; };
    ASSERT_TRUE (browsing());

    // Search: the full path matches, ignoring case; clearing it brings the columns back.
    auto& search = browser->getSearchBar().getInputLabel();
    ASSERT_TRUE (clickOn (search));
    ASSERT_TRUE (test::pumpUntil ([&] { return search.isBeingEdited(); }, 5000));
    ASSERT_TRUE (typeText (*browser, "Soft") && pressKeys (*browser, { "Return" }));
    EXPECT_TRUE (lists ({ "Quiet Room", "Warm Hall", "Softer Keys" })) << listed();
    EXPECT_GT (presets().getWidth(), browser->getWidth() / 2) << "the preset column takes the room";

    ASSERT_TRUE (clickOn (search));
    ASSERT_TRUE (test::pumpUntil ([&] { return search.isBeingEdited(); }, 5000));
    ASSERT_TRUE (pressKeys (*browser, { "ctrl+a", "BackSpace", "Return" }));
    EXPECT_TRUE (test::pumpUntil (browsing, 5000)) << "no filter: the columns are back";
    EXPECT_EQ (search.getText(), "");

    // Tags: presets carrying every selected tag.
    const auto tag = [&] (const char* name) -> juce::Component& { return *tagList.getTag (tags.tagNames.indexOf (name)); };

    ASSERT_TRUE (clickOn (tag ("Calm")));
    EXPECT_TRUE (lists ({ "Quiet Room", "Warm Hall" })) << listed();
    ASSERT_TRUE (clickOn (tag ("Dark")));
    EXPECT_TRUE (lists ({ "Quiet Room" })) << listed();
    ASSERT_TRUE (clickOn (tag ("Dark")));
    EXPECT_TRUE (lists ({ "Quiet Room", "Warm Hall" })) << listed();

    // A tag edit on the loaded preset keeps the filter of "Calm".
    const int loads = listener.loaded.size();
    ASSERT_TRUE (clickRow (presets(), "Quiet Room"));
    ASSERT_TRUE (renderUntil ([&] { return listener.loaded.size() > loads && listener.loaded.getLast() == quiet; })) << "the click loads the row";
    ASSERT_TRUE (renderUntil ([&] { return tagList.getEditButton().isShowing(); }, 5000)) << "a loaded preset's tags can be edited";
    ASSERT_TRUE (clickOn (tagList.getEditButton()));
    ASSERT_TRUE (clickOn (tag ("Warm")));
    ASSERT_TRUE (test::pumpUntil ([&] { return PresetMetadata::scanTags (quiet).contains ("Warm"); }, 5000)) << "the edit reaches the file";
    EXPECT_EQ (PresetMetadata::scanTags (quiet), juce::StringArray ({ "Calm", "Dark", "Warm" }));
    ASSERT_TRUE (clickOn (tagList.getEditButton()));
    presets().getListBox().updateContent(); // the column's own refresh, without its four seconds
    EXPECT_TRUE (lists ({ "Quiet Room", "Warm Hall" })) << "the filter holds after the edit: " << listed();

    ASSERT_TRUE (clickOn (tag ("Calm")));
    EXPECT_TRUE (test::pumpUntil (browsing, 5000)) << listed();

    // Favourites only; the star taken off there takes the row with it.
    ASSERT_TRUE (clickOn (browser->getFavoriteButton()));
    EXPECT_TRUE (lists ({ "Stage" })) << listed();
    ASSERT_TRUE (test::pumpUntil ([&] { return starOf ("Stage") != nullptr; }, 5000)) << "no star on the row";
    ASSERT_TRUE (clickOn (*starOf ("Stage")));
    EXPECT_TRUE (lists ({})) << listed();
    EXPECT_FALSE (PresetMetadata::readFavorite (browser->getFavoritesDatabase(), stage));
    ASSERT_TRUE (clickOn (browser->getFavoriteButton()));
    EXPECT_TRUE (test::pumpUntil (browsing, 5000)) << listed();
}

//==============================================================================
// A damaged preset clicked in the list and "../x" typed as a new name: each
// shows a message in the browser's window, and the sound, the loaded preset
// and every file stay as they were.
TEST_F (BrowserOnScreen, ADamagedPresetAndAnEscapingNameAreRefusedWithAMessage)
{
    const auto broken = soft.getChildFile ("Broken.preset");
    ASSERT_TRUE (test::writeBytes (broken, "<?xml version=\"1.0\"?>\r\n<Preset Version=\"1.0.0\"><Content Proc\x01\x02 garbage"));
    const auto warm = soft.getChildFile ("Warm Hall.preset");
    ASSERT_TRUE (UserPresetFiles::loadPresetFile (chain(), warm).wasOk());
    ASSERT_TRUE (renderUntil ([&] { return handler().getCurrentFile() == warm && ! listener.loaded.isEmpty(); }));
    ASSERT_TRUE (setKnobs (-6.0, 800.0, 0.0)); // no reverb: its tail would never end in exact silence

    const auto before = renderFixture();
    const auto kept = snapshot (appData.getFolder());

    // Where "../x" would land: below each folder from the category up to the temporary folder.
    juce::Array<juce::File> escapes;

    for (auto f = soft.getParentDirectory(); f != appData.getFolder().getParentDirectory().getParentDirectory(); f = f.getParentDirectory())
        for (const auto* name : { "x", "x.preset" })
            if (! f.getChildFile (name).exists())
                escapes.add (f.getChildFile (name));

    ASSERT_TRUE (openBrowser());
    ASSERT_TRUE (showSoftPresets());
    const int loads = listener.loaded.size();

    ASSERT_TRUE (clickRow (presets(), "Broken"));
    ASSERT_TRUE (test::pumpUntil ([&] { return modal().isShowing(); }, 5000)) << "no message for the damaged preset";
    EXPECT_TRUE (shownText().contains ("Broken.preset")) << "the message names the file: " << shownText();
    EXPECT_FALSE (modal().getInputLabel().isVisible());
    renderUntil ([] { return false; }, 500);
    EXPECT_EQ (handler().getCurrentFile(), warm);
    EXPECT_EQ (listener.loaded.size(), loads) << "nothing loaded";
    ASSERT_TRUE (clickOn (modal().getOkButton()));
    ASSERT_TRUE (modalGone()) << shownText();

    ASSERT_TRUE (clickOn (presets().getAddButton()));
    ASSERT_TRUE (enterName ("../x"));
    ASSERT_TRUE (test::pumpUntil ([&] { return modal().isShowing() && ! modal().getInputLabel().isVisible(); }, 5000))
        << "no message for the refused name";
    EXPECT_TRUE (modal().getQuestion().contains ("\"../x\"")) << "the message names the refused name: " << shownText();
    ASSERT_TRUE (clickOn (modal().getOkButton()));
    ASSERT_TRUE (modalGone()) << shownText();

    renderUntil ([] { return false; }, 500);
    EXPECT_EQ (handler().getCurrentFile(), warm);
    EXPECT_EQ (listener.loaded.size(), loads);
    EXPECT_TRUE (snapshot (appData.getFolder()) == kept) << "a file changed or appeared: " << test::listFiles (appData.getFolder()).joinIntoString (", ");

    for (const auto& f : escapes)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();

    closeBrowser();
    const auto after = renderFixture();
    EXPECT_TRUE (sameSamples (before, after));
}

} // namespace
} // namespace orva

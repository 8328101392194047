// The status and note panels and the about page on a running engine: the
// performance text, the MIDI light polled by counted ticks, the tooltip bar
// and the note with their keys, and the about page's lines and text band.

#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/panels/AboutPagePanel.h"
#include "interface/floating_tiles/panels/StatusPanels.h"
#include "engine/files/PoolCollection.h"
#include "engine/files/PoolReference.h"
#include "frontend/FrontendProcessor.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orva {
namespace {

using Colours = FloatingTileContent::ColourHolder;

// Gives each test its own engine and a root tile built on it. A test loads a layout through load,
// feeds the engine through renderBlock and often calls timerCallback itself, so the number of
// ticks between two checks is known instead of depending on the clock.
struct StatusPanels : public ::testing::Test
{
    StatusPanels()
    {
        // The 512 samples match the buffers passed to processBlock below.
        processor.prepareToPlay (44100.0, 512);
        root = std::make_unique<FloatingTile> (&processor, nullptr);
        // Later expectations derive from this size: the note's editor is 300 x 384 (400 less 16),
        // and the about page's text area is 300 x 400.
        root->setSize (300, 400);
    }

    // Replaces the root's content and returns the new panel, or null when its type is not
    // PanelType. The tile keeps ownership, so a pointer from an earlier load must not be used
    // after the next one. A failed load is recorded without stopping the test, so callers assert
    // on the pointer.
    template <class PanelType>
    PanelType* load (const juce::String& json)
    {
        EXPECT_TRUE (root->loadFromJSON (json));
        return dynamic_cast<PanelType*> (root->getCurrentFloatingPanel());
    }

    // Renders one silent block on the calling thread. The optional note-on sits at sample 10,
    // inside the block, and is the only MIDI the engine receives here.
    void renderBlock (bool withNote)
    {
        juce::AudioSampleBuffer buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;

        if (withNote)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);

        processor.processBlock (buffer, midi);
    }

    /** An 8 x 8 image of one colour held by the project's image pool under the name. */
    void addProjectImage (const juce::String& name, juce::Colour c)
    {
        // The file handler is dereferenced without a check, so tests assert that it exists before
        // calling this.
        auto* pool = processor.getProjectFileHandler()->getPoolCollection()->getImagePool();
        juce::Image image (juce::Image::ARGB, 8, 8, false);
        image.clear (image.getBounds(), c);
        const auto file = appData.getFolder().getChildFile (name);

        {
            // The inner scope destroys the stream, which flushes and closes the file before the
            // pool loads it below.
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }

        // The raw pointer is not leaked: the juce::var made from it below takes a counted
        // reference and deletes the object with the last one.
        auto description = new juce::DynamicObject();
        // This must be the exact text the layouts use, so "on.png" becomes
        // "{PROJECT_FOLDER}on.png". The hash below is taken from the same text.
        const auto reference = "{PROJECT_FOLDER}" + name;
        description->setProperty ("Reference", reference);
        description->setProperty ("Mode", (int) PoolReference::AbsoluteFile);
        description->setProperty ("HashCode", PoolReference::hashReferenceText (reference));
        description->setProperty ("Type", (int) FileHandlerBase::Images);
        description->setProperty ("File", file.getFullPathName());
        // Keeping the returned item in held keeps a reference to the entry after this function
        // returns, while the panels look the image up.
        held.push_back (pool->loadEntry (PoolReference (juce::var (description)), FindOrLoadStrongUncached));
        // A fatal assertion leaves this helper but not the calling test, which carries on and
        // fails at its own image checks.
        ASSERT_NE (held.back().getData(), nullptr) << name;
    }

    // The image starts fully transparent, so a pixel that reads 0xff000000 was really painted
    // black by the component and is not just untouched.
    static juce::Image paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    // The order of these members matters, as they are destroyed in reverse: the held images go
    // first, then the tile, then the processor the tile points to, and the folder last.
    test::ScopedAppDataFolder appData { "status-panels" };
    FrontendProcessor processor;
    std::unique_ptr<FloatingTile> root;
    std::vector<ImagePool::ItemPtr> held;
};

TEST (PerformanceText, CutsTheLoadAndWritesMegabytesWithOneDecimal)
{
    // The load is cut, not rounded (10.94 gives 10, 99.99 gives 99), and a NaN load reads as 0. A
    // megabyte is 1048576 bytes: 1572864 gives 1.5, and 104857, just under a tenth, is rounded to
    // 0.1.
    const struct
    {
        float cpu;
        juce::int64 bytes;
        int voices;
        const char* text;
    } cases[] = {
        { 10.94f, 5242880, 3, "CPU: 10%, RAM: 5.0MB , Voices: 3" },
        { 0.0f, 0, 0, "CPU: 0%, RAM: 0.0MB , Voices: 0" },
        { 99.99f, 1572864, 128, "CPU: 99%, RAM: 1.5MB , Voices: 128" },
        { std::numeric_limits<float>::quiet_NaN(), 104857, 1, "CPU: 0%, RAM: 0.1MB , Voices: 1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PerformanceLabelPanel::getPerformanceText (c.cpu, c.bytes, c.voices), c.text);
}

TEST_F (StatusPanels, ThePerformanceLabelShowsTheEnginesFiguresEveryTick)
{
    auto* panel = load<PerformanceLabelPanel> (R"({"Type": "PerformanceLabel", "ColourData": {"textColour": "0xFF00FF00"}})");
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isTimerRunning());
    EXPECT_EQ (panel->getTimerInterval(), 200);
    EXPECT_FALSE (panel->canBeFolded());
    EXPECT_EQ (panel->getLabel().findColour (juce::Label::textColourId).getARGB(), 0xff00ff00u);
    EXPECT_EQ (panel->getLabel().getBounds(), panel->getLocalBounds());

    // Ticking by hand refreshes the text at once instead of waiting out the 200 ms interval.
    panel->timerCallback();
    // No block is rendered between the tick and these reads, so the expected text is built from
    // the same engine figures that the label has just shown.
    const auto expected = PerformanceLabelPanel::getPerformanceText (processor.getCpuUsage(), PerformanceLabelPanel::getSampleMemory (processor),
                                                                    processor.getNumActiveVoices());
    EXPECT_EQ (panel->getLabel().getText(), expected);
    // Checks the expected text itself, so that two equally empty strings could not pass the
    // comparison above.
    EXPECT_TRUE (expected.startsWith ("CPU: ")) << expected;
}

TEST_F (StatusPanels, TheLedLightsAtTheFirstTickAfterANoteOn)
{
    auto* led = load<ActivityLedPanel> (R"({"Type": "ActivityLed"})");
    ASSERT_NE (led, nullptr);

    // Polled every 100 ms: the first tick after a note-on (at most 100 ms
    // later) lights it, the next one without MIDI puts it out.
    EXPECT_TRUE (led->isTimerRunning());
    EXPECT_EQ (led->getTimerInterval(), 100);
    EXPECT_TRUE (led->isOpaque());

    // A block without MIDI must leave the light off, which shows that rendering alone does not set
    // the flag.
    renderBlock (false);
    led->timerCallback();
    EXPECT_FALSE (led->isOn());

    renderBlock (true);
    led->timerCallback();
    EXPECT_TRUE (led->isOn());
    led->timerCallback();
    EXPECT_FALSE (led->isOn()) << "the poll cleared the flag";

    // The running timer does the same within two of its ticks.
    renderBlock (true);
    // Nothing calls timerCallback here: pumping the message loop lets the panel's own timer fire
    // and find the flag.
    EXPECT_TRUE (test::pumpUntil ([&] { return led->isOn(); }));
}

TEST_F (StatusPanels, ThePanelsPollTheFiguresWhileTheAudioThreadRenders)
{
    // The container's components follow the order of Content, so index 0 is the light and index 1
    // the label.
    ASSERT_TRUE (root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [{"Type": "ActivityLed"}, {"Type": "PerformanceLabel"}]})"));
    auto* led = dynamic_cast<ActivityLedPanel*> (root->getContainer()->getComponent (0)->getCurrentFloatingPanel());
    auto* label = dynamic_cast<PerformanceLabelPanel*> (root->getContainer()->getComponent (1)->getCurrentFloatingPanel());
    ASSERT_TRUE (led != nullptr && label != nullptr);

    // The audio thread sets the MIDI flag and the load while the message
    // thread reads and clears them; the ticks run until the blocks are done.
    // Every 20 blocks the audio thread waits (bounded) for a new tick, so
    // ticks fall between blocks however the threads are scheduled.
    std::atomic<int> blocksDone { 0 }, ticksDone { 0 };
    // The audio thread waits at blocks 10, 30 and so on up to 190, which makes 200 / 20 = 10
    // waits.
    constexpr int numBlocks = 200, blocksPerTick = 20;

    // The lambda captures the locals by reference, so the thread has to be joined before they go
    // out of scope.
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            midi.clear();

            // Each odd block releases the note of the block before it: block 4 starts note 60 + 4
            // = 64, and block 5 computes 60 + (5 - 1) % 12 = 64 again. Both kinds of block
            // therefore carry MIDI.
            if (b % 2 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100), 0);
            else
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b - 1) % 12), 0);

            buffer.clear();
            processor.processBlock (buffer, midi);
            // Stored after processBlock returns, so a count of 200 tells the message thread that
            // the last block is finished.
            blocksDone.store (b + 1);

            // The last wait comes at block 190, when the count is 191 and the loop below is still
            // ticking, so no wait is left without a tick to end it.
            if (b % blocksPerTick == blocksPerTick / 2)
            {
                // The count is read before waiting, so one further finished tick, whatever its
                // number, releases the thread.
                const int seen = ticksDone.load();
                test::yieldUntil ([&] { return ticksDone.load() != seen; });
            }
        }
    });

    int ticks = 0;

    // This thread plays the message thread and ticks both panels by hand without pumping messages,
    // so the panels' own timers add no uncounted ticks.
    while (blocksDone.load() < numBlocks)
    {
        led->timerCallback();
        label->timerCallback();
        ticksDone.store (++ticks);
    }

    // After the join this thread may call processBlock itself, as renderBlock does below, without
    // two threads rendering at once.
    audio.join();
    // Each of the 10 waits needs at least one new tick to end early, hence the lower bound of 10.
    EXPECT_GE (ticks, numBlocks / blocksPerTick);

    // The light still follows the flag once the thread is gone.
    led->timerCallback();
    // The tick just before this has used up any flag left by the thread's last blocks, so the
    // light seen next comes from this note.
    renderBlock (true);
    led->timerCallback();
    EXPECT_TRUE (led->isOn());
    led->timerCallback();
    EXPECT_FALSE (led->isOn());
    label->timerCallback();
    EXPECT_TRUE (label->getLabel().getText().startsWith ("CPU: "));
}

TEST_F (StatusPanels, TheLedDrawsTheImageOfItsStateBesideTheLabel)
{
    ASSERT_NE (processor.getProjectFileHandler(), nullptr);
    // The image has to be in the pool before the layout is loaded, since the panel's picture is
    // checked straight after loading.
    addProjectImage ("on.png", juce::Colour (0xff20e020));

    auto* led = load<ActivityLedPanel> (R"({"Type": "ActivityLed", "OnImage": "{PROJECT_FOLDER}on.png"})");
    ASSERT_NE (led, nullptr);
    ASSERT_NE (led->getOnImage(), nullptr);
    EXPECT_EQ (led->getOffImage(), nullptr);

    led->setSize (100, 24);
    EXPECT_EQ (led->getImageArea(), juce::Rectangle<int> (38, 2, 24, 24));

    // An 8 x 8 picture scaled into 24 x 24 at (38, 2): its middle is green while on.
    const auto centre = juce::Point<int> (50, 13);
    // The state is set directly, so this part tests the drawing without the engine or the timer.
    led->setOn (true);
    EXPECT_EQ (paint (*led).getPixelAt (centre.x, centre.y).getARGB(), 0xff20e020u);
    led->setOn (false);
    EXPECT_EQ (paint (*led).getPixelAt (centre.x, centre.y).getARGB(), 0xff000000u) << "only the black box";

    // Keys in order: OffImage, OnImage, ShowMidiLabel; without the label the picture moves to x = 2.
    auto written = juce::JSON::toString (led->toDynamicObject(), true);
    // The quotes are part of the search text, so the key is matched as a whole and not as a piece
    // of a longer word.
    EXPECT_LT (written.indexOf ("\"OffImage\""), written.indexOf ("\"OnImage\""));
    EXPECT_LT (written.indexOf ("\"OnImage\""), written.indexOf ("\"ShowMidiLabel\""));

    led = load<ActivityLedPanel> (R"({"Type": "ActivityLed", "OnImage": "{PROJECT_FOLDER}on.png", "ShowMidiLabel": false})");
    ASSERT_NE (led, nullptr);
    led->setSize (100, 24);
    EXPECT_EQ (led->getImageArea().getX(), 2);
    led->setOn (true);
    const auto image = paint (*led);
    // The picture now spans x 2 to 26, so x = 14 is its middle and x = 80 lies on the black to its
    // right.
    EXPECT_EQ (image.getPixelAt (14, 13).getARGB(), 0xff20e020u);
    EXPECT_EQ (image.getPixelAt (80, 13).getARGB(), 0xff000000u);

    // A name that resolves to nothing leaves no picture.
    led = load<ActivityLedPanel> (R"({"Type": "ActivityLed", "OffImage": "{PROJECT_FOLDER}missing.png"})");
    ASSERT_NE (led, nullptr);
    EXPECT_EQ (led->getOffImage(), nullptr);
}

TEST_F (StatusPanels, TooltipAndNoteTakeTheirKeysAndFixedHeights)
{
    auto* tooltip = load<TooltipPanel> (R"({"Type": "TooltipPanel", "ColourData": {"bgColour": "0xFF102030", "textColour": "0xFFFFFF00"}})");
    ASSERT_NE (tooltip, nullptr);
    EXPECT_EQ (tooltip->getFixedHeight(), 30);
    EXPECT_FALSE (tooltip->canBeFolded());
    auto& bar = tooltip->getTooltipBar();
    // The layout's bgColour and textColour reach the bar under its own colour ids. The icon colour
    // is not given, so it keeps its default.
    EXPECT_EQ (bar.findColour (TooltipBar::backgroundColour).getARGB(), 0xff102030u);
    EXPECT_EQ (bar.findColour (TooltipBar::textColour).getARGB(), 0xffffff00u);
    EXPECT_EQ (bar.findColour (TooltipBar::iconColour).getARGB(), 0x33ffffffu) << "the default of item colour 1";
    EXPECT_EQ (bar.getBounds(), tooltip->getLocalBounds());

    auto* note = load<Note> (R"({"Type": "Note"})");
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getFixedHeight(), 150);
    EXPECT_EQ (note->getEditor().getText(), "");
    // The editor starts 16 pixels down and takes the rest: 400 - 16 = 384.
    EXPECT_EQ (note->getEditor().getBounds(), juce::Rectangle<int> (0, 16, 300, 384));
    EXPECT_TRUE (note->getEditor().isMultiLine());

    // The false argument sends no change message, so the text written below has to come from the
    // editor itself and not from a listener.
    note->getEditor().setText ("typed", false);
    EXPECT_EQ (note->toDynamicObject().getProperty ("Text", {}).toString(), "typed") << "stored as the layout is written";

    note = load<Note> (R"({"Type": "Note", "Text": "line one\nline two"})");
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getEditor().getText(), "line one\nline two");
    // Ten pixels are fewer than the 16 above the editor, so its height must stop at 0 and not
    // become -6.
    note->setSize (100, 10);
    EXPECT_EQ (note->getEditor().getHeight(), 0);

    // In a stacked column the tooltip bar's tile is 30 high, the note's 150; the
    // performance label and the light keep no fixed height.
    ASSERT_TRUE (root->loadFromJSON (R"({"Type": "HorizontalTile", "Content": [{"Type": "TooltipPanel"}, {"Type": "Note"},
                                        {"Type": "PerformanceLabel"}, {"Type": "ActivityLed"}]})"));
    auto* column = root->getContainer();
    EXPECT_EQ (column->getComponent (0)->getHeight(), 30);
    EXPECT_EQ (column->getComponent (1)->getHeight(), 150);
    // A fixed height of 0 means that the panel sets none and the column may size its tile freely.
    EXPECT_EQ (column->getComponent (2)->getCurrentFloatingPanel()->getFixedHeight(), 0);
    EXPECT_EQ (column->getComponent (3)->getCurrentFloatingPanel()->getFixedHeight(), 0);
}

TEST (AboutPageDate, IsTheCompilersDateAsDayMonthYear)
{
    // The compiler pads a day below 10 with a space, so the second input has two spaces, and the
    // result must keep neither a blank nor a zero before the 3.
    EXPECT_EQ (AboutPagePanel::formatCompilerDate ("Dec 30 2026"), "30 Dec 2026");
    EXPECT_EQ (AboutPagePanel::formatCompilerDate ("Jan  3 2027"), "3 Jan 2027");
    // __DATE__ here is the day on which this test file was compiled, so getBuildDate has to give
    // that same day.
    EXPECT_EQ (AboutPagePanel::getBuildDate(), AboutPagePanel::formatCompilerDate (__DATE__));
}

TEST_F (StatusPanels, TheAboutPageWritesItsLinesAndMovesTheTextBelowThePicture)
{
    const juce::String nl ("\r\n");
    const auto date = AboutPagePanel::getBuildDate();

    // The texts are compared exactly, blank lines included. The "Built with" line stays when the
    // name, version and date are switched off, and one line break remains before it.
    const struct
    {
        const char* json;
        juce::String text;
    } cases[] = {
        { R"({"Type": "AboutPagePanel"})",
          "Tessaro" + nl + nl + "Version: 1.0.0" + nl + nl + nl + "Built with Orva Version 2.0.0" + nl + "Build Time: " + date + nl + nl },
        { R"({"Type": "AboutPagePanel", "ShowVersion": false, "ShowProductName": false, "BuildDate": false})",
          nl + "Built with Orva Version 2.0.0" + nl },
        { R"({"Type": "AboutPagePanel", "ShowProductName": false, "BuildDate": false, "CopyrightNotice": "(c) Us", "WebsiteURL": "example.org"})",
          "Version: 1.0.0" + nl + nl + nl + "Built with Orva Version 2.0.0" + nl + "(c) Us" + nl + nl + "example.org" + nl },
    };

    for (const auto& c : cases)
    {
        auto* about = load<AboutPagePanel> (c.json);
        ASSERT_NE (about, nullptr) << c.json;
        EXPECT_EQ (about->getText().getText(), c.text) << c.json;
        // The count stays 13 whichever keys the layout sets.
        EXPECT_EQ (about->getNumDefaultableProperties(), 13);
    }

    // The product name is larger and in item colour 1.
    auto* about = load<AboutPagePanel> (R"({"Type": "AboutPagePanel", "ColourData": {"itemColour1": "0xFFFF0000"}})");
    ASSERT_NE (about, nullptr);
    // Attribute 0 covers the product name and attribute 1 the text after it, so both must exist
    // before they are read.
    ASSERT_GE (about->getText().getNumAttributes(), 2);
    EXPECT_EQ (about->getText().getAttribute (0).font.getHeight(), 18.0f);
    EXPECT_EQ (about->getText().getAttribute (0).colour.getARGB(), 0xffff0000u);
    EXPECT_EQ (about->getText().getAttribute (1).colour.getARGB(), 0xffffffffu);

    // The keys after the base ones, in this order.
    const auto written = juce::JSON::toString (about->toDynamicObject(), true);
    // Starting at -1 also catches a missing key: indexOf then returns -1, which is never greater
    // than last.
    int last = -1;

    for (auto* key : { "\"CopyrightNotice\"", "\"ShowVersion\"", "\"BuildDate\"", "\"WebsiteURL\"", "\"ShowProductName\"", "\"UseCustomImage\"" })
    {
        const auto at = written.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    // Without a picture the text fills the panel; with one (missing here)
    // it moves into the band at the bottom.
    EXPECT_EQ (about->getTextArea(), juce::Rectangle<int> (0, 0, 300, 400));

    about = load<AboutPagePanel> (R"({"Type": "AboutPagePanel", "UseCustomImage": true})");
    ASSERT_NE (about, nullptr);
    EXPECT_FALSE (about->hasValidImage());

    // The band keeps 10 pixels from each edge and is at most 130 high: at 300 x 400 it starts at
    // 400 - 130 - 10 = 260. At height 100 only 100 - 20 = 80 remain, and at 15 x 10 both sides
    // would be negative and stop at 0.
    const struct { int w, h; juce::Rectangle<int> area; } bands[] = {
        { 300, 400, { 10, 260, 280, 130 } }, { 300, 100, { 10, 10, 280, 80 } }, { 15, 10, { 10, 10, 0, 0 } },
    };

    for (const auto& b : bands)
    {
        about->setSize (b.w, b.h);
        EXPECT_EQ (about->getTextArea(), b.area) << b.w << " x " << b.h;
    }

    // Drawn at 400 pixels: every text pixel lies in the band (give or take
    // the one pixel that a glyph's smoothed edge may reach past it).
    about->setSize (300, 400);
    const auto image = paint (*about);
    int inside = 0, outside = 0;
    const auto band = juce::Rectangle<int> (10, 260, 280, 130).expanded (1);

    // With no picture loaded the page is plain black, so a pixel of another colour belongs to the
    // text.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() != 0xff000000u)
                (band.contains (x, y) ? inside : outside)++;

    // Without this an empty page would pass, because it has no pixel outside the band either.
    EXPECT_GT (inside, 100);
    EXPECT_EQ (outside, 0);
}

TEST_F (StatusPanels, TheAboutPageDrawsThePictureOfTheProject)
{
    ASSERT_NE (processor.getProjectFileHandler(), nullptr);
    addProjectImage ("about.png", juce::Colour (0xff2040ff));

    // The "Built with" line is still drawn, in the band from y = 260 down, so the points sampled
    // below are well above it.
    auto* about = load<AboutPagePanel> (R"({"Type": "AboutPagePanel", "UseCustomImage": true, "ShowProductName": false,
                                            "ShowVersion": false, "BuildDate": false})");
    ASSERT_NE (about, nullptr);
    ASSERT_TRUE (about->hasValidImage());

    // A square picture centred and scaled into 300 x 400: it spans y 50 to 350.
    const auto image = paint (*about);
    // The 8 x 8 picture grows to 300 x 300, which leaves (400 - 300) / 2 = 50 pixels above it: y =
    // 100 falls inside the picture and y = 20 on the black above.
    EXPECT_EQ (image.getPixelAt (150, 100).getARGB(), 0xff2040ffu);
    EXPECT_EQ (image.getPixelAt (150, 20).getARGB(), 0xff000000u);
}

} // namespace
} // namespace orva

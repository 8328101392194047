// The product's editor in-process over a test instrument: the piano with an
// interface script that also holds an audio waveform on the piano's sampler
// ("sampleIndex" -1). A held key shows its sample across the waveform, and
// the position line moves between two screen captures.

#include "engine/files/ZCompressor.h"
#include "frontend/FrontendProcessor.h"
#include "frontend/FrontendProcessorEditor.h"
#include "frontend/ProcessorFactory.h"
#include "interface/look/DeactiveOverlay.h"
#include "engine/core/main_controller/SampleManager.h"
#include "interface/script_view/AudioWaveformWrapper.h"
#include "tests/EmbeddedPiano.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

namespace orva
{
namespace
{

// The caller pairs the part's number with the dictionary it is expanded with, through the
// decompressor's type. The result is not checked here; createTestInstrument tests the trees for
// validity.
template <typename Decompressor>
juce::ValueTree expandEmbeddedPart (Decompressor decompressor, int type)
{
    std::unique_ptr<juce::InputStream> stream (getEmbeddedData (type));
    juce::MemoryBlock block;
    stream->readIntoMemoryBlock (block);
    juce::ValueTree tree;
    decompressor.expand (block, tree);
    return tree;
}

/** The embedded instrument with lines added to its interface script's onInit. */
FrontendProcessor* createTestInstrument (const juce::String& extraLines)
{
    const auto preset = expandEmbeddedPart (zstd::ZCompressor<PresetDictionaryProvider>(), 8);
    auto external = expandEmbeddedPart (zstd::ZCompressor<JavascriptDictionaryProvider>(), 6);
    // A ValueTree is a reference to shared data, so setting a property on script below also
    // changes external, which the processor is built from. A lookup that finds nothing gives an
    // invalid tree, so one check of script covers the whole chain.
    auto script = external.getChildWithName ("ExternalScripts").getChildWithProperty ("FileName", "Interface.js");

    if (! preset.isValid() || ! script.isValid())
        return nullptr;

    auto text = script.getProperty ("Content").toString();
    const auto callbacks = text.indexOf ("function onNoteOn()");

    if (callbacks < 0)
        return nullptr;

    // The lines go in just before the first callback, which leaves them in the script's top-level
    // code that runs at onInit. With "var a;\nfunction onNoteOn()" the index is 7, and the new
    // lines land between the two.
    script.setProperty ("Content", text.substring (0, callbacks) + extraLines + "\n" + text.substring (callbacks), nullptr);

    // The caller takes ownership of the returned processor; the fixture puts it into its
    // unique_ptr.
    auto* p = new FrontendProcessor (preset, nullptr, nullptr, getEmbeddedData (1), getEmbeddedData (0),
                                     getEmbeddedData (2), getEmbeddedData (3), &external);
    p->getFrontendHandler().applySampleAvailability();
    return p;
}

// Searches depth first and tests each child before that child's own children. The parent itself is
// not tested, and with duplicate names the first one met wins.
juce::Component* findChildNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
    {
        if (c->getName() == name)
            return c;

        if (auto* found = findChildNamed (*c, name))
            return found;
    }

    return nullptr;
}

/** Columns in which the two images differ (a channel by more than 4). */
int differingColumns (const juce::Image& a, const juce::Image& b)
{
    int n = 0;

    for (int x = 0; x < juce::jmin (a.getWidth(), b.getWidth()); ++x)
        for (int y = 0; y < juce::jmin (a.getHeight(), b.getHeight()); ++y)
        {
            // The channels are widened to int before the subtraction, so a negative difference
            // survives until std::abs. Red 100 against 104 counts as equal, 100 against 105 as
            // different.
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

            if (std::abs (p.getRed() - q.getRed()) > 4 || std::abs (p.getGreen() - q.getGreen()) > 4
                || std::abs (p.getBlue() - q.getBlue()) > 4)
            {
                ++n;
                // Leaves the loop over y, so a column counts once however many of its pixels
                // differ.
                break;
            }
        }

    return n;
}

/** Rows holding a pixel brighter than the level. */
int litRows (const juce::Image& image, float level)
{
    int n = 0;

    // Brightness is the largest colour channel over 255: at a level of 0.45 a pixel counts from a
    // channel value of 115 upwards. The break below keeps it to one count per row.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > level)
            {
                ++n;
                break;
            }

    return n;
}

struct EditorWaveform : public ::testing::Test
{
    // A failed ASSERT returns from the test body at once, so the thread is stopped here, where
    // every exit passes. It has to be joined before the processor goes, because its loop uses the
    // processor, and destroying a joinable std::thread ends the program. It is not joinable if the
    // test failed before starting it.
    ~EditorWaveform() override
    {
        rendering = false;

        if (renderer.joinable())
            renderer.join();

        processor = nullptr;
    }

    // Declared first and so destroyed last: the data folder outlives the processor.
    test::ScopedAppDataFolder appData { "editor-waveform" };
    std::unique_ptr<FrontendProcessor> processor;
    // The two flags are how the test body steers the render thread: rendering keeps its loop
    // alive, keyDown lets it strike the key.
    std::atomic<bool> rendering { false };
    std::atomic<bool> keyDown { false };
    std::thread renderer;
};

TEST_F (EditorWaveform, AHeldKeyShowsItsSampleAndThePositionLineMoves)
{
    juce::File samples;
    ASSERT_TRUE (test::ScopedAppDataFolder::linkMonoliths (juce::File (OV_INSTRUMENT_SAMPLES), appData.getFolder(), samples));
    FrontendHandler::setSampleFolder (samples);

    processor.reset (createTestInstrument ("const var TestWave = Content.addAudioWaveform(\"TestWave\", 0, 0);\n"
                                           "TestWave.set(\"width\", 600); TestWave.set(\"height\", 120);\n"
                                           "TestWave.set(\"processorId\", \"Piano\");\n"
                                           "TestWave.set(\"sampleIndex\", -1);\n"));
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (44100.0, 512);
    // Set before the thread starts; otherwise its loop could find false and end at once.
    rendering = true;

    // Key 60 goes down and stays down. A slow loader (a sanitizer, a busy
    // machine) may leave a block without its data, which ends the voice, and
    // a message thread slower than the render may see the sample only after it
    // has played out: the key is then struck again, as a player would.
    auto* piano = test::findModule<ModulatorSampler> (*processor, "Piano");
    ASSERT_NE (piano, nullptr);

    renderer = std::thread ([this, piano]
    {
        juce::AudioSampleBuffer buffer (2, 512);
        juce::MidiBuffer midi;
        bool sent = false;
        auto& pool = processor->getSampleManager().getGlobalSampleThreadPool();
        int lateSoFar = pool.getStreamingCounts().lateBuffers;

        while (rendering.load())
        {
            midi.clear();
            const int late = pool.getStreamingCounts().lateBuffers;

            // Strikes on the first pass after keyDown, then again when the count of late buffers
            // has changed or no voice is left. If the count goes from 0 to 2, the key is struck
            // once and 2 becomes the new mark, so an unchanged count causes no further strike.
            if (keyDown.load() && (! sent || late != lateSoFar || piano->getNumActiveVoices() == 0))
            {
                // The release sits at sample 0 and the new strike at sample 1 of the same block,
                // so the old note is let go before the new one begins.
                if (sent)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 1);
                sent = true;
                lateSoFar = late;
            }

            buffer.clear();
            processor->processBlock (buffer, midi);
            // A block holds about 11.6 ms of sound (512 / 44100), while a pass waits at least 5
            // ms, so the sample may play at up to roughly 2.3 times real speed.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    ASSERT_TRUE (test::pumpUntil ([&] { return processor->getKillStateHandler().isInitialised(); }));

    FrontendProcessorEditor editor (*processor, [] { return FrontendProcessorEditor::DisplayInfo(); });
    // Declared after the editor, so it is destroyed before the editor it refers to.
    test::OnDesktop shown (editor, { 0, 0 });
    auto& overlay = *editor.getDeactiveOverlay();

    ASSERT_TRUE (test::pumpUntil ([&]
    {
        // Clears one overlay state after another until none is left (a negative value). It is
        // repeated on each poll, since a new state may be set while the editor is still building
        // the waveform component.
        for (int state = overlay.getCurrentState(); state >= 0; state = overlay.getCurrentState())
            overlay.setState (state, false);

        return findChildNamed (editor, "TestWave") != nullptr && ! overlay.isVisible();
    }));

    auto* display = dynamic_cast<SamplerSoundWaveform*> (findChildNamed (editor, "TestWave"));
    ASSERT_NE (display, nullptr) << "the waveform on the sampler is a sampler sound waveform";
    EXPECT_TRUE (display->isScriptDisplay());
    EXPECT_EQ (display->getCurrentSound(), nullptr) << "nothing played yet";
    // Taken before keyDown is set, as the baseline for the comparisons at the end.
    const auto empty = test::captureComponent (*display);

    keyDown = true;
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        auto* s = display->getCurrentSound();
        // Waits for the whole picture, not just the sound: the thumbnail must have its paths and
        // no rebuild pending, or the first capture could show a half-finished waveform. The
        // position above zero shows that playback has begun.
        return s != nullptr && const_cast<ModulatorSamplerSound*> (s)->appliesToNote (60) && display->getThumbnail()->hasPaths()
               && ! display->getThumbnail()->isRebuildPending() && display->getPlaybackPosition() > 0.0;
    }, 60000));

    const auto first = test::captureComponent (*display);
    // Read after the first capture, so the wait below asks for movement beyond what that capture
    // can show. If the key is struck again meanwhile and the position falls back, the wait goes on
    // until it has passed this mark.
    const auto position = display->getPlaybackPosition();
    ASSERT_TRUE (test::pumpUntil ([&] { return display->getPlaybackPosition() > position + 0.002; }));
    const auto second = test::captureComponent (*display);

    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (litRows (empty, 0.45f), 0) << "no waveform before the key";
    EXPECT_GT (litRows (first, 0.45f), 40) << "the attack of the piano's sample, in both channels";
    // The script made the waveform 600 wide, so fewer than ten columns may look as they did before
    // the key.
    EXPECT_GT (differingColumns (empty, first), 590) << "the sample across the whole waveform";
    EXPECT_FALSE (test::imagesMatch (first, second, { 4, 0.0 })) << "the position line moved";
}

} // namespace
} // namespace orva

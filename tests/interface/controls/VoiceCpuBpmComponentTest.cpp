// The status strip on an engine that renders on a thread of its own: the
// voices of held notes, the MIDI light for one tick, the load as text; an
// engine that goes first; the logger frame and the preloading banner; the
// reset button; the strip on screen.

#include "interface/controls/VoiceCpuBpmComponent.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "tests/BackgroundRenderer.h"
#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/frontend/ProcessorController.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/interface/widgets/DesktopMouse.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

// Each test builds the strip itself on the prepared engine, because the strip takes the engine's
// pointer and one test destroys the engine first.
struct StatusStrip : public ::testing::Test
{
    StatusStrip()
    {
        processor = std::make_unique<Engine>();
        synth = new test::ConstantSynth (processor.get(), "Voices", 8);
        processor->getChain().getHandler()->add (synth, nullptr);
        // The block length matches the 512-sample buffers that the tests render by hand.
        processor->prepareToPlay (44100.0, 512);
    }

    ~StatusStrip() override
    {
        // The renderer stops before the strip goes, so no block is being rendered on its thread
        // while the strip and then the engine are torn down.
        renderer.stop();
        strip.reset();
    }

    // Renders one block on the calling thread. With withNote it starts note 72, which stays held
    // until the caller sends its note-off. Without it the MIDI buffer is empty, yet keys held in
    // the engine's keyboard state still start voices.
    void renderBlock (bool withNote)
    {
        juce::AudioSampleBuffer buffer (2, 512);
        // A new AudioSampleBuffer has undefined contents, so it is cleared before the engine sees
        // it.
        buffer.clear();
        juce::MidiBuffer midi;

        if (withNote)
            midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 0);

        processor->processBlock (buffer, midi);
    }

    /** Ticks the strip until its voice label reads the text. */
    bool ticksUntilVoices (const juce::String& text)
    {
        return test::pumpUntil ([&]
        {
            // The direct call refreshes the label at each poll instead of waiting for the strip's
            // own 300 ms timer.
            strip->timerCallback();
            return strip->getVoiceLabel().getText() == text;
        });
    }

    // Draws the component into a transparent image of its own size, without needing a window.
    // Pixel positions in the tests are therefore the component's local coordinates.
    static juce::Image paint (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    // Declared ahead of the engine, so the folder exists before the engine is built and outlives
    // it.
    test::ScopedAppDataFolder appData { "status-strip" };
    using Engine = test::ProcessorController<test::SynthController>;

    std::unique_ptr<Engine> processor;
    test::ConstantSynth* synth = nullptr;
    std::unique_ptr<VoiceCpuBpmComponent> strip;
    test::BackgroundRenderer renderer;
};

// Accepts digits, a dot, one character after it and a final percent sign. "12.3%" splits into "12"
// and "3" and passes; "12%" has nothing after a dot, ".5%" has nothing before it, and both fail.
bool isPercentText (const juce::String& s)
{
    // Without a percent sign this returns the whole text, so the endsWith check below is still
    // needed.
    const auto number = s.upToLastOccurrenceOf ("%", false, false);
    return s.endsWith ("%") && number.containsOnly ("0123456789.") && number.fromFirstOccurrenceOf (".", false, false).length() == 1
           && number.upToFirstOccurrenceOf (".", false, false).isNotEmpty();
}

TEST (StatusStripText, TheLoadHasOneDecimalAndAPercentSign)
{
    // 99.96 rounds up to "100.0%", a load above 100 is not clamped, and values that are not finite
    // read as zero.
    const struct
    {
        float percent;
        const char* text;
    } cases[] = {
        { 0.0f, "0.0%" }, { 12.34f, "12.3%" }, { 99.96f, "100.0%" }, { 250.0f, "250.0%" },
        { std::numeric_limits<float>::quiet_NaN(), "0.0%" }, { std::numeric_limits<float>::infinity(), "0.0%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VoiceCpuBpmComponent::getCpuText (c.percent), c.text) << c.percent;
}

TEST_F (StatusStrip, CountsTheVoicesOfTheRenderingEngineAndLightsForOneTickOfMidi)
{
    strip = std::make_unique<VoiceCpuBpmComponent> (processor.get());
    EXPECT_EQ (strip->getTimerInterval(), 300);
    EXPECT_EQ (strip->getVoiceLabel().getBounds(), juce::Rectangle<int> (17, 13, 30, 14));
    EXPECT_EQ (strip->getCpuMeter().getBounds(), juce::Rectangle<int> (79, 13, 30, 14));

    // A block with MIDI between two ticks lights the indicator for one tick.
    renderBlock (false);
    // Timer callbacks need the message loop, which does not run during these steps, so the strip's
    // own timer cannot use up the MIDI flag between the manual ticks.
    strip->timerCallback();
    EXPECT_FALSE (strip->isMidiLightOn());
    renderBlock (true);
    strip->timerCallback();
    EXPECT_TRUE (strip->isMidiLightOn());
    EXPECT_EQ (paint (*strip).getPixelAt (6, 20).getARGB(), VoiceCpuBpmComponent::midiOnColour);
    strip->timerCallback();
    EXPECT_FALSE (strip->isMidiLightOn()) << "the tick read and cleared the flag";

    // Release the test note, then hold four keys while the engine renders.
    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer off;
    // Note 72 from renderBlock is still held and would add a fifth voice to the count below. Its
    // release is rendered here, before the background thread takes over calling processBlock.
    off.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
    processor->processBlock (buffer, off);
    ASSERT_TRUE (ticksUntilVoices ("0"));

    renderer.start (*processor);
    auto& keys = processor->getKeyboardState();

    // These keys go through the keyboard state and reach the engine with the blocks the renderer
    // thread processes.
    for (int note : { 60, 64, 67, 71 })
        keys.noteOn (1, note, 0.8f);

    ASSERT_TRUE (ticksUntilVoices ("4")) << strip->getVoiceLabel().getText();
    EXPECT_EQ (strip->getBpmLabel().getText(), juce::String (processor->getBpm()));

    // The load depends on the machine, so the test checks the form of its text and a lower bound
    // for the meter, not a value.
    const auto cpuText = VoiceCpuBpmComponent::getCpuText (strip->getSummedCpuUsage());
    EXPECT_TRUE (isPercentText (cpuText)) << cpuText;
    EXPECT_GE (strip->getCpuMeter().getLeftValue(), 0.0f);

    for (int note : { 60, 64, 67, 71 })
        keys.noteOff (1, note, 0.0f);

    EXPECT_TRUE (ticksUntilVoices ("0")) << strip->getVoiceLabel().getText();
}

TEST_F (StatusStrip, TheResetButtonEndsEveryVoiceWhileTheKeysStayDown)
{
    strip = std::make_unique<VoiceCpuBpmComponent> (processor.get());
    renderer.start (*processor);
    auto& keys = processor->getKeyboardState();

    for (int note : { 48, 50, 52 })
        keys.noteOn (1, note, 0.8f);

    // Waiting for three voices first makes the later "0" a result of the reset and not of notes
    // that had yet to start.
    ASSERT_TRUE (ticksUntilVoices ("3"));

    // triggerClick is asynchronous: the click arrives while ticksUntilVoices pumps messages.
    strip->getResetButton().triggerClick();
    EXPECT_TRUE (ticksUntilVoices ("0")) << strip->getVoiceLabel().getText();

    for (int note : { 48, 50, 52 })
        keys.noteOff (1, note, 0.0f);
}

TEST_F (StatusStrip, WithItsEngineGoneTheStripShowsZero)
{
    strip = std::make_unique<VoiceCpuBpmComponent> (processor.get());
    processor->getKeyboardState().noteOn (1, 60, 0.8f);
    // The empty MIDI buffer is enough here, since the block picks up key 60 from the keyboard
    // state.
    renderBlock (false);
    strip->timerCallback();
    ASSERT_EQ (strip->getVoiceLabel().getText(), "1");
    const auto bpmText = strip->getBpmLabel().getText();
    ASSERT_TRUE (bpmText.isNotEmpty());

    // The background renderer was not started in this test, so nothing else is using the engine
    // when it is destroyed under the living strip.
    processor.reset();

    strip->timerCallback();
    EXPECT_EQ (strip->getNumLiveControllers(), 0);
    EXPECT_EQ (strip->getVoiceLabel().getText(), "0");
    EXPECT_EQ (strip->getCpuMeter().getLeftValue(), 0.0f);
    EXPECT_EQ (strip->getBpmLabel().getText(), bpmText) << "the tempo keeps its last text";
    EXPECT_EQ (VoiceCpuBpmComponent::getCpuText (strip->getSummedCpuUsage()), "0.0%");

    // It still paints and goes without its engine.
    EXPECT_TRUE (paint (*strip).isValid());
    strip.reset();
}

TEST_F (StatusStrip, TheLoggerFrameAndThePreloadingBanner)
{
    strip = std::make_unique<VoiceCpuBpmComponent> (processor.get());
    strip->setOpaque (true);
    strip->setColour (0x1001200, juce::Colour (0xff202020));

    // Compares the red of an edge pixel with one further in on the same row, so the background
    // cancels out and a red frame gives a large difference.
    const auto frameRed = [&]
    {
        const auto image = paint (*strip);
        return (int) image.getPixelAt (0, 13).getRed() - (int) image.getPixelAt (14, 13).getRed();
    };

    EXPECT_LT (std::abs (frameRed()), 8) << "no frame while the logger is off";
    strip->logStarted();
    EXPECT_TRUE (strip->isLoggerActive());
    EXPECT_GT (frameRed(), 40) << "a red frame 2 pixels wide";
    strip->logStopped();
    EXPECT_FALSE (strip->isLoggerActive());

    auto& sm = processor->getSampleManager();
    // A progress of 0.456 is shown rounded, as 46%.
    sm.setPreloadProgress (0.456);
    strip->preloadStateChanged (true);
    EXPECT_EQ (strip->getTimerInterval(), 30);
    EXPECT_EQ (strip->getPreloadText(), "Preloading: 46%");

    // The banner covers the strip in the scheme's grey.
    const auto banner = paint (*strip);
    EXPECT_EQ (banner.getPixelAt (100, 4).getARGB(), 0xff515151u) << banner.getPixelAt (100, 4).toDisplayString (true);
    EXPECT_EQ (banner.getPixelAt (0, 0).getARGB(), 0xff444444u);

    // A message set on the sample manager replaces the percentage text.
    sm.setPreloadMessage ("Loading Piano");
    EXPECT_EQ (strip->getPreloadText(), "Loading Piano");
    sm.setPreloadMessage ({});

    // A tick while preloading only repaints.
    strip->getVoiceLabel().setText ("x", juce::dontSendNotification);
    // The "x" is a marker: a normal tick would overwrite it with the voice count, as the last tick
    // of this test does.
    strip->timerCallback();
    EXPECT_EQ (strip->getVoiceLabel().getText(), "x");

    strip->preloadStateChanged (false);
    EXPECT_EQ (strip->getTimerInterval(), 300);
    strip->timerCallback();
    EXPECT_EQ (strip->getVoiceLabel().getText(), "0");
}

TEST_F (StatusStrip, OnScreenWithFourVoices)
{
    strip = std::make_unique<VoiceCpuBpmComponent> (processor.get());
    strip->setOpaque (true);
    strip->setColour (0x1001200, juce::Colour (0xff303030));

    auto& keys = processor->getKeyboardState();

    for (int note : { 60, 64, 67, 71 })
        keys.noteOn (1, note, 0.8f);

    renderBlock (false);
    strip->timerCallback();
    ASSERT_EQ (strip->getVoiceLabel().getText(), "4");

    // The load is measured, so its text is left out of the comparison; the
    // strip's own ticks would move the meter, so they stop after one more,
    // which puts the MIDI light out.
    strip->stopTimer();
    strip->timerCallback();
    ASSERT_EQ (strip->getVoiceLabel().getText(), "4");
    // Set after the last tick, because a tick would write the measured load over this fixed value.
    strip->getCpuMeter().setPeak (0.5f);

    juce::Component frame;
    frame.setOpaque (true);
    frame.setSize (130, 40);
    frame.addAndMakeVisible (*strip);
    strip->setTopLeftPosition (10, 6);
    test::OnDesktop shown (frame);
    const auto shot = test::captureComponent (frame);
    ASSERT_TRUE (shot.isValid());

    const auto failures = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("status_strip_failures");
    // The excluded area must be in the frame's coordinates, so the strip's position is added: the
    // meter at (79, 13) in a strip at (10, 6) gives (89, 19), still 30 by 14.
    const auto result = test::compareWithStoredImage (shot, juce::File (OV_CONTROL_IMAGES).getChildFile ("status_strip_four_voices.png"),
                                                      { strip->getCpuMeter().getBounds() + strip->getPosition() }, failures,
                                                      { 24, 0.01 });
    EXPECT_TRUE (result.matches) << result.message;

    for (int note : { 60, 64, 67, 71 })
        keys.noteOff (1, note, 0.0f);

    // The frame is a local that dies before the fixture's strip. Detaching the strip leaves it
    // with its unique_ptr, which deletes it in the fixture's destructor.
    frame.removeChildComponent (strip.get());
}

} // namespace
} // namespace orva

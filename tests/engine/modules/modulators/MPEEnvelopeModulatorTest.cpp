/*
 * Feeds MPE gestures to the envelope modulator and checks which voices follow them and with what
 * value. A note-on comes before each startVoice, because the voice takes its channel from that
 * note; later gestures on the channel then move the voice. Values are read by rendering one voice
 * for a short block and taking its last value. Smoothing is set to 0 where the end value matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/modulators/MPEEnvelopeModulator.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/core/modulation/AudioThreadCall.h"

namespace orva {
namespace mpe_envelope_modulator_test {

// The note is the same in all tests, so voices differ by channel and, where given, by velocity.
OrvaEvent noteOn (int channel, int velocity = 127)
{
    return OrvaEvent (OrvaEvent::Type::NoteOn, 60, (uint8_t) velocity, (uint8_t) channel);
}

// The position is the 14-bit pitch wheel value from 0 to 16383, with 8192 as its centre.
OrvaEvent bend (int channel, int position)
{
    OrvaEvent e (OrvaEvent::Type::PitchBend, 0, 0, (uint8_t) channel);
    e.setPitchWheelValue (position);
    return e;
}

// Rendering moves the voice on, so this is more than a getter: a gesture shows up in the voice's
// value through this call. The voice has to be selected before computeBlock.
float lastValue (MPEEnvelopeModulator& m, int voice, int n = 64)
{
    std::vector<float> values ((size_t) n);
    m.setValueBuffer (values.data(), n);
    m.setCurrentVoice (voice);
    m.computeBlock (0, n);
    return values.back();
}

TEST (MPEEnvelopeModulator, GestureRawValues)
{
    using M = MPEEnvelopeModulator;

    struct Case { int gesture; OrvaEvent e; float raw; };
    // Glide covers 2048 steps to either side of the centre: 6144 gives 0, 8192 gives 0.5 and 10240
    // gives 1, and positions further out are limited. An event that does not belong to the gesture
    // gives -1, which no real value can be. Press takes its amount from the event's first data
    // value, Lift from the velocity of the note-off.
    const Case cases[] = {
        { M::Glide, bend (1, 8192), 0.5f },
        { M::Glide, bend (1, 6144), 0.0f },
        { M::Glide, bend (1, 2048), 0.0f },
        { M::Glide, bend (1, 10240), 1.0f },
        { M::Glide, bend (1, 16383), 1.0f },
        { M::Slide, OrvaEvent (OrvaEvent::Type::Controller, 74, 127, 1), 1.0f },
        { M::Slide, OrvaEvent (OrvaEvent::Type::Controller, 1, 127, 1), -1.0f },
        { M::Press, OrvaEvent (OrvaEvent::Type::Aftertouch, 127, 0, 1), 1.0f },
        { M::Lift, OrvaEvent (OrvaEvent::Type::NoteOff, 60, 127, 1), 1.0f },
        { M::Stroke, bend (1, 16383), -1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (M::getRawValue (c.gesture, c.e), c.raw) << c.gesture << " " << c.e.getTypeAsString();
}

TEST (MPEEnvelopeModulator, VoicesFollowTheirChannel)
{
    test::TestController tc;
    MPEEnvelopeModulator m (&tc, "mpe", 8, Modulation::GainMode);
    m.setAttribute (MPEEnvelopeModulator::GestureCC, MPEEnvelopeModulator::Slide, juce::dontSendNotification);
    m.setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    m.prepareToPlay (44100.0, 512);
    EXPECT_EQ (m.getAttribute (MPEEnvelopeModulator::DefaultValue), 0.5f) << "Slide's default in gain mode";

    m.handleOrvaEvent (noteOn (2));
    EXPECT_EQ (m.startVoice (0), 0.5f);
    m.handleOrvaEvent (noteOn (3));
    m.startVoice (1);

    // Channel 2 belongs to voice 0, so voice 1 on channel 3 has to stay at its start value.
    m.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::Controller, 74, 127, 2));
    EXPECT_NEAR (lastValue (m, 0), 1.0f, 0.0025f);
    EXPECT_FLOAT_EQ (lastValue (m, 1), 0.5f) << "another channel";

    // A gesture on a channel without a playing voice changes nothing.
    m.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::Controller, 74, 0, 9));
    EXPECT_NEAR (lastValue (m, 0), 1.0f, 0.0025f);

    // Press starts at DefaultValue x velocity.
    MPEEnvelopeModulator press (&tc, "press", 8, Modulation::GainMode);
    press.setAttribute (MPEEnvelopeModulator::DefaultValue, 0.8f, juce::dontSendNotification);
    press.handleOrvaEvent (noteOn (1, 64));
    // 0.8 x 64 / 127 is about 0.403.
    EXPECT_FLOAT_EQ (press.startVoice (0), 0.8f * 64.0f / 127.0f);

    // Intensity below 1 never ends a voice; at 1 a voice ends once silent.
    press.prepareToPlay (44100.0, 512);
    press.setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    // The order matters: pressure 0 sets the target, stopVoice releases the voice, and a block has
    // to be rendered so that the value gets to silence before isVoicePlaying is asked.
    press.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::Aftertouch, 0, 0, 1));
    press.stopVoice (0);
    lastValue (press, 0);
    EXPECT_FALSE (press.isVoicePlaying (0));
    press.setIntensity (0.5f);
    // Nothing but the intensity has changed, and the same stopped voice counts as playing again.
    EXPECT_TRUE (press.isVoicePlaying (0));
}

TEST (MPEEnvelopeModulator, EveryVoiceOfAFullListTakesGestures)
{
    test::TestController tc;
    MPEEnvelopeModulator m (&tc, "mpe", 256, Modulation::PitchMode);
    m.setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    m.prepareToPlay (44100.0, 512);
    ASSERT_EQ (m.getAttribute (MPEEnvelopeModulator::GestureCC), (float) MPEEnvelopeModulator::Glide);

    for (int v = 0; v < 256; ++v)
    {
        // Channels repeat every 16 voices, so voices 15 and 255 share channel 16 and voice 0 is on
        // channel 1.
        m.handleOrvaEvent (noteOn (1 + v % 16));
        m.startVoice (v);
    }

    EXPECT_EQ (m.getNumActiveStates(), 256);

    // The 256th voice (channel 16) follows its channel like the first.
    m.handleOrvaEvent (bend (16, 16383));
    EXPECT_NEAR (lastValue (m, 255), 1.0f, 0.0025f);
    EXPECT_NEAR (lastValue (m, 15), 1.0f, 0.0025f);
    // The bend was sent on channel 16, so voice 0 stays at the centre of Glide.
    EXPECT_FLOAT_EQ (lastValue (m, 0), 0.5f);
}

TEST (MPEEnvelopeModulator, MonophonicMergeAndStoredUnits)
{
    test::TestController tc;
    MPEEnvelopeModulator m (&tc, "mpe", 8, Modulation::GainMode);
    m.setAttribute (MPEEnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    m.setAttribute (MPEEnvelopeModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    m.prepareToPlay (44100.0, 512);

    m.handleOrvaEvent (noteOn (2));
    m.startVoice (0);
    m.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::Aftertouch, 100, 0, 2));
    m.handleOrvaEvent (OrvaEvent (OrvaEvent::Type::Aftertouch, 20, 0, 3));
    // The smaller pressure of 20 arrives later and on another channel, yet it does not replace the
    // 100. The result is 100 / 127, about 0.787.
    EXPECT_FLOAT_EQ (lastValue (m, 0), 100.0f / 127.0f) << "the largest pressure of all channels";

    // Pitch mode stores semitones; GestureCC is restored before DefaultValue.
    MPEEnvelopeModulator pitch (&tc, "mpe", 8, Modulation::PitchMode);
    EXPECT_EQ (pitch.getAttribute (MPEEnvelopeModulator::DefaultValue), 0.0f);
    // The gesture is set before the default value, since each gesture can bring a default of its
    // own that would replace the 6.0.
    pitch.setAttribute (MPEEnvelopeModulator::GestureCC, MPEEnvelopeModulator::Slide, juce::dontSendNotification);
    pitch.setAttribute (MPEEnvelopeModulator::DefaultValue, 6.0f, juce::dontSendNotification);
    pitch.setAttribute (MPEEnvelopeModulator::SmoothedIntensity, 3.0f, juce::dontSendNotification);
    const auto state = pitch.exportAsValueTree();
    EXPECT_EQ ((float) state.getProperty ("DefaultValue"), 6.0f);
    EXPECT_EQ ((float) state.getProperty ("SmoothedIntensity"), 3.0f);
    // Pitch mode spans 12 semitones, so 3 semitones are an intensity of 0.25.
    EXPECT_FLOAT_EQ (pitch.getIntensity(), 0.25f);

    MPEEnvelopeModulator restored (&tc, "mpe", 8, Modulation::PitchMode);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getAttribute (MPEEnvelopeModulator::GestureCC), (float) MPEEnvelopeModulator::Slide);
    EXPECT_FLOAT_EQ (restored.getAttribute (MPEEnvelopeModulator::DefaultValue), 6.0f);
}

TEST (MPEEnvelopeModulator, GestureFromTheAudioThreadActsAtOnceAndRelabelsTheTable)
{
    test::TestController tc;
    MPEEnvelopeModulator m (&tc, "mpe", 8, Modulation::PitchMode);
    auto* table = m.getTable (0);
    EXPECT_EQ (table->getXValueText (1.0f), "127") << "MIDI values, although the gesture is Glide";

    test::callOnAudioThread (tc, [&] { m.setAttribute (MPEEnvelopeModulator::GestureCC, MPEEnvelopeModulator::Glide, juce::dontSendNotification); });
    // Unlike a change that has to wait for the message thread, this one leaves nothing in the
    // queue.
    EXPECT_FALSE (m.isAttributeChangePending (MPEEnvelopeModulator::GestureCC));
    // Setting Glide again is not skipped as unchanged: it is this call that moves the label from
    // 127 to 8192.
    EXPECT_EQ (table->getXValueText (1.0f), "8192");

    m.setAttribute (MPEEnvelopeModulator::GestureCC, MPEEnvelopeModulator::Slide, juce::dontSendNotification);
    EXPECT_EQ (table->getXValueText (1.0f), "127");

    // Display units of the mode: semitones in pitch mode.
    m.setAttribute (MPEEnvelopeModulator::SmoothedIntensity, 48.0f, juce::dontSendNotification);
    // 48 semitones are limited to the 12 of the mode, which is an intensity of 1.
    EXPECT_EQ (m.getAttribute (MPEEnvelopeModulator::SmoothedIntensity), 12.0f);
    EXPECT_EQ (m.getIntensity(), 1.0f);
}

} // namespace mpe_envelope_modulator_test
} // namespace orva

#pragma once

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/core/main_controller/MainController.h"

namespace orva::test {

/** Runs f on a new thread that the controller counts as an audio thread (it
    has called the render entry once) and waits for it to finish. */
inline void callOnAudioThread (MainController& mc, const std::function<void()>& f)
{
    std::thread audio ([&]
    {
        juce::AudioSampleBuffer buffer (2, 256);
        juce::MidiBuffer midi;
        mc.processBlockCommon (buffer, midi);
        ASSERT_EQ (mc.getKillStateHandler().getCurrentThread(), MainController::KillStateHandler::AudioThread);
        f();
    });

    audio.join();
}

} // namespace orva::test

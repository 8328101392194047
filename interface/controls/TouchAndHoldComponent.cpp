/*
 * Turns a touch held in place for one second into a touchAndHold() call, using a timer that the
 * control's press, drag and release handlers start, feed and stop.
 */
#include "interface/controls/TouchAndHoldComponent.h"

namespace orva
{

void TouchAndHoldComponent::UpdateTimer::start (juce::Point<int> position)
{
    pressPosition = position;
    distance = 0.0f;
    startTimer (1000);
}

void TouchAndHoldComponent::UpdateTimer::moved (juce::Point<int> position)
{
    // The largest distance counts, so moving 20 px away and back still rules out the long press.
    distance = juce::jmax (distance, (float) pressPosition.getDistanceFrom (position));
}

void TouchAndHoldComponent::UpdateTimer::timerCallback()
{
    // JUCE timers repeat until stopped, so this makes it fire once per press.
    stopTimer();

    if (distance < 8.0f)
        owner.touchAndHold (pressPosition);
}

void TouchAndHoldComponent::startTouch (const juce::MouseEvent& e)
{
    if (touchEnabled && e.source.isTouch())
        updateTimer.start (e.getPosition());
}

void TouchAndHoldComponent::updateTouch (const juce::MouseEvent& e)
{
    if (updateTimer.isTimerRunning())
        updateTimer.moved (e.getPosition());
}

} // namespace orva

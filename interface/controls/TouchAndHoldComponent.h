#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva
{

/** A control that treats a long touch as a right-click. Only touch input
    starts the timer; with a mouse it never fires. Message thread.
*/
class TouchAndHoldComponent
{
public:
    /** Fires once, 1 s after the press, unless the pointer moved 8 px or more. */
    class UpdateTimer : public juce::Timer
    {
    public:
        explicit UpdateTimer (TouchAndHoldComponent& o) : owner (o) {}

        void start (juce::Point<int> position);
        void moved (juce::Point<int> position);

        void timerCallback() override;

        juce::Point<int> pressPosition;
        float distance = 0.0f;

    private:
        TouchAndHoldComponent& owner;
    };

    virtual ~TouchAndHoldComponent() = default;

    /** What a long press at the position does. */
    virtual void touchAndHold (juce::Point<int> downPosition) = 0;

    bool isTouchEnabled() const noexcept { return touchEnabled; }
    void setTouchEnabled (bool shouldBeEnabled) noexcept { touchEnabled = shouldBeEnabled; }

protected:
    /** Call from the control's mouse handlers. */
    void startTouch (const juce::MouseEvent& e);
    void updateTouch (const juce::MouseEvent& e);
    void abortTouch() { updateTimer.stopTimer(); }

private:
    bool touchEnabled = true;
    UpdateTimer updateTimer { *this };
};

} // namespace orva

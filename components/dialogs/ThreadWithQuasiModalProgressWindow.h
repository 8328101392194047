#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orva {

/** A background task whose window is shown over the interface while it runs. */
class ThreadWithQuasiModalProgressWindow
{
public:
    /** The editor's layer that shows the window of the running task; hidden
        while there is none. Message thread only. */
    class Overlay : public juce::Component
    {
    public:
        Overlay() { setVisible (false); }

        /** Shows the task window (or nothing, and hides itself, when null). */
        void setDialog (juce::Component* newDialog)
        {
            if (auto* old = dialog.getComponent())
                removeChildComponent (old);

            dialog = newDialog;

            if (newDialog != nullptr)
                addAndMakeVisible (newDialog);

            setVisible (newDialog != nullptr);
            resized();
        }

        juce::Component* getDialog() const noexcept { return dialog.getComponent(); }

        void resized() override
        {
            if (auto* d = dialog.getComponent())
                d->setCentrePosition (getLocalBounds().getCentre());
        }

    private:
        juce::Component::SafePointer<juce::Component> dialog;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Overlay)
    };
};

} // namespace orva

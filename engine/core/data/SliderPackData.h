#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/threads/SpinReadWriteLock.h"
#include "engine/core/data/VariantBuffer.h"

#include <atomic>

namespace orva
{

/** The values of a slider pack: one number per slider, with a common range and
    step size. Modules, script objects and nodes own one; the slider pack
    component edits it.

    The values are a var array, so scripts can hold the same array object;
    the array object survives changes of the slider count.

    Threads: getValue() and getNumSliders() may be called from any thread, the
    audio thread included (spin read lock, no allocation). Everything else
    belongs to one editing thread at a time, the message thread or the
    scripting thread. Change messages reach listeners on the message thread.
*/
class SliderPackData : public SafeChangeBroadcaster
{
public:
    /** Undoable change of one slider. */
    class SliderPackAction : public juce::UndoableAction
    {
    public:
        SliderPackAction (SliderPackData* data, int sliderIndex, float oldValue, float newValue,
                          juce::NotificationType notification);

        /** Sets the new value; false when the data is gone. */
        bool perform() override;

        /** Sets the old value; false when the data is gone. */
        bool undo() override;

    private:
        juce::WeakReference<SliderPackData> data;
        int sliderIndex;
        float oldValue, newValue;
        juce::NotificationType notification;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderPackAction)
    };

    /** No sliders, range 0..1, step size 0.01. Pooled change messages go to the
        given updater (may be null). Message thread. */
    SliderPackData (juce::UndoManager* undoManager, PooledUIUpdater* updater);
    ~SliderPackData() override;

    /** Size of the values array (0 before setNumSliders()). Any thread. */
    int getNumSliders() const noexcept;

    /** The slider's value; 0 for an index outside the sliders. Any thread;
        never blocks in the operating system, allocates nothing. */
    float getValue (int index) const noexcept;

    /** The slider's value when the values are not being written now (one
        try of the read lock); false, value untouched, when they are. For the
        audio thread, which must not wait. */
    bool tryGetValue (int index, float& value) const noexcept;

    /** getNumSliders() with one try of the read lock, as tryGetValue(). */
    bool tryGetNumSliders (int& count) const noexcept;

    /** Stores the value of one slider; an index outside the sliders is
        ignored. With useUndoManager (and an undo manager) the change goes
        through it as one undoable action. Any notification but
        dontSendNotification sends a pooled change message. */
    void setValue (int index, float value, juce::NotificationType notification, bool useUndoManager = false);

    /** Resizes to count sliders (0 or less: none), keeping the first values;
        new sliders get 1.0. Sends an asynchronous change message. */
    void setNumSliders (int count);

    /** Replaces the values by a copy of the list, one slider per entry, as
        numbers (those that would harm audio code become 0), under the write
        lock, and sends an asynchronous change message. Not the audio thread. */
    void swapData (const juce::Array<juce::var>& newValues);

    /** Stores the range (maximum at least minimum) and step size; no message. */
    void setRange (double minimum, double maximum, double stepSize);
    juce::Range<double> getRange() const noexcept { return { minimum, maximum }; }
    double getStepSize() const noexcept { return stepSize; }

    /** The values as floats in the framework's memory-block Base64. */
    juce::String toBase64() const;

    /** Replaces the values by the floats stored in the text (4 bytes a slider;
        numbers that would harm audio code become 0). Empty text changes
        nothing; text that holds no byte count and dot leaves no sliders.
        Sends no change message. */
    void fromBase64 (const juce::String& encodedValues);

    /** The values array object that scripts share. */
    const juce::var& getValueArray() const noexcept { return values; }

    /** A buffer the owner fills for its own reading; this class never writes it. */
    juce::VariantBuffer& getValueBuffer() noexcept { return *valueBuffer; }

    /** The slider the pack highlights (for example the step a sequencer
        plays), -1 for none. Any thread. */
    void setDisplayedIndex (int index) noexcept { displayIndex.store (index); }
    int getDisplayedIndex() const noexcept { return displayIndex.load(); }

    /** Whether a slider changed from outside flashes in the pack. */
    void setFlashActive (bool shouldFlash) noexcept { flashActive = shouldFlash; }
    bool isFlashActive() const noexcept { return flashActive; }

    /** Whether the pack shows the dragged slider's index and value. */
    void setShowValueOverlay (bool shouldShow) noexcept { showValueOverlay = shouldShow; }
    bool isValueOverlayShown() const noexcept { return showValueOverlay; }

private:
    /** Stores the value under the write lock and notifies. */
    void setValueWithoutUndo (int index, float value, juce::NotificationType notification);

    /** Puts the entries into the values array (kept when it exists). */
    void replaceValues (juce::Array<juce::var>&& newValues, bool yieldWhileWaiting);

    mutable SpinReadWriteLock valueLock;
    juce::UndoManager* undoManager;
    bool flashActive = true;
    bool showValueOverlay = true;
    juce::VariantBuffer::Ptr valueBuffer;
    std::atomic<int> displayIndex { -1 };
    double minimum = 0.0;
    double maximum = 1.0;
    double stepSize = 0.01;
    juce::var values;
    const juce::var defaultValue { 1.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackData)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderPackData)
};

} // namespace orva

#pragma once

#include <atomic>
#include <memory>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/threads/LockFreeQueue.h"
#include "engine/scripting/interpreter/ScriptingObject.h"
#include "engine/core/data/SliderPackData.h"
#include "engine/core/data/Table.h"

namespace orva
{

class LookupTableProcessor;
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{

/** Work that a data object's call on the audio thread leaves to the message
    thread: trigger() (any thread, no lock, no allocation) queues a pooled
    message to itself, whose delivery on the message thread calls the
    owner's applyPending(). Without an updater trigger() does nothing. */
template <class Owner>
struct DeferredDataWork : public PooledUIUpdater::Broadcaster,
                          public PooledUIUpdater::Listener
{
    /** Nothing can be delivered to it before it is built: it listens to
        itself from the start. */
    DeferredDataWork (Owner& o, PooledUIUpdater* updater) : owner (o)
    {
        enablePooledUpdate (updater);
        addPooledChangeListener (this);
    }

    void trigger() noexcept { sendPooledChangeMessage(); }
    void handlePooledMessage (PooledUIUpdater::Broadcaster*) override { owner.applyPending(); }

    Owner& owner;
};

/** "SliderPackData": one row of slider values that a script owns, for
    itself or to show in slider-pack components. It owns its model (16
    sliders of 1.0, range 0..1, step 0.01).

    Script methods: setValue (index, value), setNumSliders (n), getValue
    (index), getNumSliders(), setRange (min, max, step).

    Threads: every method may be called from any script callback. setValue()
    and getValue() take the model's spin lock and allocate nothing, so they
    are fine on the audio thread; setValue() sends one pooled change message
    (delivered on the message thread). A resize asked for on the audio thread
    is handed to the message thread and done there.

    @see ScriptTableData, SliderPackData
*/
class ScriptSliderPackData : public ConstScriptingObject
{
public:
    /** The owner may be null (then no undo manager and no pooled updates). */
    explicit ScriptSliderPackData (ProcessorWithScriptingContent* owner);
    ~ScriptSliderPackData() override;

    juce::Identifier objectTypeId() const override { return "SliderPackData"; }
    juce::String valueText() const override { return juce::String (data->getNumSliders()); }
    juce::String displayName() const override { return "SliderPackData"; }

    SliderPackData& getSliderPackData() noexcept { return *data; }

    /** Stores the value unchanged (not limited to the range); a value that is
        not finite is stored as 0. Out-of-range indexes are ignored. Any thread. */
    void setValue (int sliderIndex, float value);

    /** Keeps the first values, new sliders get 1.0. Counts outside
        0..maxSliders are refused (reported). Deferred on the audio thread. */
    void setNumSliders (int numSliders);

    /** 0 outside the sliders. Any thread. */
    float getValue (int index) const noexcept;

    int getNumSliders() const noexcept;

    /** Start minValue, end the larger of both, the step size; nothing sent. */
    void setRange (double minValue, double maxValue, double stepSize);

    /** The most sliders a script can ask for. */
    static constexpr int maxSliders = 16384;

private:
    friend struct DeferredDataWork<ScriptSliderPackData>;
    void applyPending();

    std::unique_ptr<SliderPackData> data;
    std::atomic<int> pendingNumSliders { -1 };
    juce::CriticalSection resizeLock; // the scripting and the message thread resize
    DeferredDataWork<ScriptSliderPackData> deferred; // last: goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptSliderPackData)
};

/** "TableData": one curve table that a script owns, for itself or to show in
    table components. It owns a 512-value lookup table, made as the straight
    line from (0, 0) to (1, 1).

    Script methods: reset(), addTablePoint (x, y), setTablePoint (index, x,
    y, curve), getTableValueNormalised (input).

    Threads: reading (getTableValueNormalised()) may be called from any
    thread, the audio thread included: it allocates nothing and queues a
    pooled change message. Point edits render the lookup values, which
    allocates; asked for on the audio thread they are queued (a bounded
    queue that reports refusal when full) and done on the message thread.

    @see ScriptSliderPackData, SampleLookupTable
*/
class ScriptTableData : public ConstScriptingObject
{
public:
    /** The owner may be null (then no pooled updates). */
    explicit ScriptTableData (ProcessorWithScriptingContent* owner);
    ~ScriptTableData() override;

    juce::Identifier objectTypeId() const override { return "TableData"; }
    juce::String valueText() const override { return "Table"; }
    juce::String displayName() const override { return "Table"; }

    Table& getTable() noexcept { return *table; }

    /** The two default points (0, 0, 0.5) and (1, 1, 0.5), rendered. */
    void reset();

    /** Appends (x, y, 0.5), x and y limited to 0..1 as every point of a
        table, and renders (points are taken in order of x). */
    void addTablePoint (float x, float y);

    /** Limits x, y and curve to 0..1 and sets the point's y and curve, and its
        x unless it is the first or the last; an index outside the points
        changes nothing. Renders and notifies in every case. */
    void setTablePoint (int pointIndex, float x, float y, float curve);

    /** The curve at the input (0..1 over the 512 values): 511/512 and above
        give the last value, below 0 and not-a-number the first. Publishes the
        position through the owner when it holds tables. Any thread. */
    float getTableValueNormalised (double normalisedInput);

    /** Edits from the audio thread that wait for the message thread at most. */
    static constexpr int editQueueSize = 64;

private:
    struct Edit
    {
        enum Kind { Reset, Add, Set } kind = Reset;
        int index = 0;
        float x = 0.0f, y = 0.0f, curve = 0.0f;
    };

    /** Does the edit now, or queues it when called on the audio thread. */
    void edit (const Edit& e);
    void apply (const Edit& e);
    void applyPending();
    bool isOnAudioThread() const noexcept;

    friend struct DeferredDataWork<ScriptTableData>;

    std::unique_ptr<SampleLookupTable> table;
    LockFreeQueue<Edit, QueueProducers::manyInOrder> pendingEdits { (size_t) editQueueSize };
    juce::CriticalSection editLock; // never taken on the audio thread
    LookupTableProcessor* const tableOwner; // the owner when it holds tables, valid while it lives
    DeferredDataWork<ScriptTableData> deferred; // last: goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptTableData)
};

} // namespace ScriptingObjects
} // namespace orva

#pragma once

#include <atomic>
#include <functional>

#include <juce_core/juce_core.h>

#include "engine/core/services/PooledUIUpdater.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva {

class Processor;

/** The receiving end of a module's waveform picture: it shows one table of a
    broadcaster (its display index) and keeps the table it was last given.

    This holds the data side only; drawing the outline is added by subclasses
    through rebuildPath(). Create, use and destroy it on the message thread.
*/
class WaveformComponent
{
public:
    /** Mix-in of every module that can show a waveform. It hands out one or
        more tables of values and, on a 30 ms suspendable timer, pushes fresh
        tables to every component that shows it when a table changed.

        Producers flag a change from any thread (the audio thread included);
        tables are read and handed out on the message thread only.
    */
    class Broadcaster : public SuspendableTimer::Manager
    {
    public:
        /** Starts the updater at 30 ms. */
        Broadcaster();

        /** Clears weak references and the component list and stops the timer. */
        ~Broadcaster() override;

        /** Stops the updater while suspended; resuming restarts it with its
            stored interval unless that is -1. Message thread. */
        void suspendStateChanged (bool shouldBeSuspended) override;

        /** Gives the table of a display index: a pointer into memory the
            broadcaster owns, its length and the scale to draw it with. The
            caller passes nullptr, 0 and 1.0. Message thread. */
        virtual void getDisplayTable (int index, const float*& values, int& numValues, float& normalisation) = 0;

        /** The number of tables; 1 unless a broadcaster says otherwise. */
        virtual int getNumDisplayTables() const { return 1; }

        /** Raises the update-pending flag; the next tick refreshes the displays.
            Any thread; no lock, no allocation. */
        void triggerWaveformUpdate() noexcept { updater.pending.store (true); }

        /** True while a raised flag waits for the next tick. */
        bool isWaveformUpdatePending() const noexcept { return updater.pending.load(); }

        /** Asks every table (the count asked again after each index) and gives
            it to every live component showing that index. Message thread. */
        void updateData();

        /** Adds the component unless it is listed. Message thread. */
        void addWaveformComponent (WaveformComponent* c);

        /** Removes the component. Message thread. */
        void removeWaveformComponent (WaveformComponent* c);

        int getNumWaveformComponents() const { return components.size(); }

        /** The updater's timer, for suspension and tests. */
        const SuspendableTimer& getUpdater() const noexcept { return updater; }

        /** Applied to every displayed value; identity unless set. */
        std::function<float (float)> transform;

        /** 1: displays interpolate linearly between table values; any other
            value: each point takes the nearest lower value. */
        int displayMode = 1;

    private:
        struct Updater : public SuspendableTimer
        {
            explicit Updater (Broadcaster& b) : owner (b) {}

            void timerCallback() override
            {
                if (pending.exchange (false))
                    owner.updateData();
            }

            Broadcaster& owner;
            std::atomic<bool> pending { false };
        };

        Updater updater { *this };
        WeakListenerList<WaveformComponent> components;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcaster)
    };

    //==============================================================================
    /** Stores the display index; when the processor is a broadcaster, joins its
        list and fetches the table for the index at once. */
    WaveformComponent (Processor* p, int displayIndex);

    /** Leaves the broadcaster's list when it still exists. */
    virtual ~WaveformComponent();

    int getDisplayIndex() const noexcept { return index; }

    /** Stores the table, then rebuilds. The broadcaster calls it. */
    void setTableValues (const float* newValues, int newNumValues, float newNormalisation);

    const float* getTableValues() const noexcept { return values; }
    int getNumTableValues() const noexcept { return numValues; }
    float getNormalisation() const noexcept { return normalisation; }

    /** The broadcaster of the connected module, or nullptr. */
    Broadcaster* getBroadcaster() const noexcept { return broadcaster.get(); }

protected:
    /** Called after every table update; the drawing side builds its outline here. */
    virtual void rebuildPath() {}

private:
    const int index;
    juce::WeakReference<Broadcaster> broadcaster;
    const float* values = nullptr;
    int numValues = 0;
    float normalisation = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponent)
};

} // namespace orva

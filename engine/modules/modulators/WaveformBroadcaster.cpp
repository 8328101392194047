/*
 * Carries a module's waveform tables to the components that show them. A component joins the
 * broadcaster's list when constructed and fetches its table at once; later tables arrive when the
 * timer finds the pending flag raised and runs updateData(). Tables aren't copied: a component
 * keeps the raw pointer, so that memory must stay valid while it is in use.
 */
#include "engine/modules/modulators/WaveformBroadcaster.h"

#include "engine/core/processors/Processor.h"

namespace orva {

namespace {
constexpr int updateIntervalMs = 30;
}

WaveformComponent::Broadcaster::Broadcaster()
{
    updater.startTimer (updateIntervalMs);
}

WaveformComponent::Broadcaster::~Broadcaster()
{
    // From here on the components' weak references read null, so one destroyed later skips
    // removeWaveformComponent().
    masterReference.clear();
    components.clear();
    updater.stopTimer();
}

void WaveformComponent::Broadcaster::suspendStateChanged (bool shouldBeSuspended)
{
    updater.suspendTimer (shouldBeSuspended);
}

void WaveformComponent::Broadcaster::updateData()
{
    for (int i = 0; i < getNumDisplayTables(); ++i)
    {
        // Reset for each index, so a broadcaster that leaves them alone yields an empty table, not
        // the previous one.
        const float* values = nullptr;
        int numValues = 0;
        float normalisation = 1.0f;

        getDisplayTable (i, values, numValues, normalisation);

        components.call ([&] (WaveformComponent& c)
        {
            if (c.getDisplayIndex() == i)
                c.setTableValues (values, numValues, normalisation);
        });
    }
}

void WaveformComponent::Broadcaster::addWaveformComponent (WaveformComponent* c)
{
    components.add (c);
}

void WaveformComponent::Broadcaster::removeWaveformComponent (WaveformComponent* c)
{
    components.remove (c);
}

//==============================================================================
WaveformComponent::WaveformComponent (Processor* p, int displayIndex)
    : index (displayIndex),
      broadcaster (dynamic_cast<Broadcaster*> (p))
{
    if (auto* b = broadcaster.get())
    {
        b->addWaveformComponent (this);

        // An index out of range, such as 1 with a single table, leaves the component listed but
        // empty.
        if (juce::isPositiveAndBelow (index, b->getNumDisplayTables()))
        {
            const float* v = nullptr;
            int n = 0;
            float norm = 1.0f;
            b->getDisplayTable (index, v, n, norm);
            // The rebuildPath() call inside runs the base version, because the subclass part isn't
            // constructed yet; the values are stored all the same.
            setTableValues (v, n, norm);
        }
    }
}

WaveformComponent::~WaveformComponent()
{
    if (auto* b = broadcaster.get())
        b->removeWaveformComponent (this);

    masterReference.clear();
}

void WaveformComponent::setTableValues (const float* newValues, int newNumValues, float newNormalisation)
{
    values = newValues;
    numValues = newNumValues;
    normalisation = newNormalisation;
    // Comes last, so an override sees the pointer, length and scale of the same table.
    rebuildPath();
}

} // namespace orva

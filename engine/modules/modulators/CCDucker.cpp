/*
 * Plays a table once per trigger at the control rate, with rampPosition as the state that links
 * events to audio. handleOrvaEvent() sets it to 0; computeBlock() moves it towards 512 by
 * increment and then parks it at -1. The curve and the return to 1.0 share one smoother, so the
 * end of a curve is eased too. The increment depends on both controlRate and the ducking time, so
 * prepareToPlay() and applyAttribute() each recompute it.
 */
#include "engine/modules/modulators/CCDucker.h"

#include "engine/core/main_controller/MainController.h"
#include <cmath>

namespace orva {

namespace cc_ducker_detail {

// These strings are the keys in saved states, shared by export and restore: after a rename, stored
// values load as missing.
const juce::Identifier smoothingTimeId ("SmoothingTime");
const juce::Identifier duckingTimeId ("DuckingTime");
const juce::Identifier ccNumberId ("CCNumber");
const juce::Identifier duckingTableId ("DuckingTable");

} // namespace cc_ducker_detail

CCDucker::CCDucker (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      LookupTableProcessor (mc),
      table (std::make_unique<SampleLookupTable>())
{
    // Smoothing sets out from the idle output of 1.0, in step with currentValue.
    smoother.setCurrentValue (1.0f);

    // The attributes have no identifiers.
    setAttributeRange (ControllerNumber, { 0.0f, 127.0f });
    setAttributeRange (DuckingTime, AttributeRanges::milliseconds);
    setAttributeRange (SmoothingTime, AttributeRanges::milliseconds);
}

CCDucker::~CCDucker() = default;

float CCDucker::readAttribute (int index) const
{
    switch (index)
    {
        case ControllerNumber: return (float) controllerNumber;
        case DuckingTime:      return duckingTime;
        case SmoothingTime:    return smoothingTime;
        default:               return 0.0f;
    }
}

float CCDucker::getDefaultValue (int index) const
{
    switch (index)
    {
        case ControllerNumber: return 1.0f;
        case DuckingTime:      return 100.0f;
        case SmoothingTime:    return 0.0f;
        default:               return 0.0f;
    }
}

void CCDucker::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case ControllerNumber: controllerNumber = (int) newValue; break;

        // rampPosition is left alone, so a running curve continues from its place at the new
        // speed.
        case DuckingTime:
            duckingTime = newValue;
            calculateIncrement();
            break;

        case SmoothingTime:
            smoothingTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;

        default: break;
    }
}

// At a control rate of 1024 Hz, 500 ms is 512 control values, so the increment is 1.0. A time of 0
// gives 513, which passes the end after a single table read. While controlRate is 0 the old
// increment stays.
void CCDucker::calculateIncrement() noexcept
{
    // The curve advances once per control value, so the ducking time counts
    // control values.
    if (controlRate > 0.0)
        increment = duckingTime > 0.0f ? (float) (512.0 / ((double) duckingTime / 1000.0 * controlRate)) : 513.0f;
}

void CCDucker::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    smoother.prepareToPlay (controlRate);
    smoother.setSmoothingTime (smoothingTime);
    calculateIncrement();
}

void CCDucker::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // The controller's value is not used, only its number. A match during a running curve restarts
    // it.
    if (e.isController() && e.getControllerNumber() == controllerNumber)
        rampPosition = 0.0f;
}

void CCDucker::computeBlock (int startIndex, int numValues) noexcept
{
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    values += startIndex;

    // The exact float comparison works because -1 is only ever assigned as a literal and running
    // positions never go below 0.
    if (rampPosition == -1.0f)
    {
        // The smoother may still be on its way back after a curve; within 0.001 of the target the
        // block is filled with exactly 1.0.
        if (std::abs (targetValue - currentValue) > 0.001f)
        {
            for (int k = 0; k < numValues; ++k)
            {
                targetValue = 1.0f;
                currentValue = smoother.smooth (1.0f);
                values[k] = currentValue;
            }
        }
        else
        {
            juce::FloatVectorOperations::fill (values, 1.0f, numValues);
            currentValue = 1.0f;
            sendTableIndexChangeMessage (false, table.get(), 1.0f);
        }

        return;
    }

    for (int k = 0; k < numValues; ++k)
    {
        float d = 1.0f;
        const float p = rampPosition;

        // Position 512 itself is still read. Past it, d stays 1.0 for this value and the rest of
        // the block.
        if (p > 512.0f)
        {
            rampPosition = -1.0f;
        }
        else if (p != -1.0f)
        {
            d = table->getInterpolatedValue ((double) p);
            rampPosition = p + increment;
        }

        targetValue = d;
        currentValue = smoother.smooth (d);
        values[k] = currentValue;
    }

    sendTableIndexChangeMessage (false, table.get(), rampPosition / 512.0f);
}

juce::ValueTree CCDucker::exportAsValueTree() const
{
    using namespace cc_ducker_detail;

    auto v = TimeVariantModulator::exportAsValueTree();
    v.setProperty (smoothingTimeId, getAttribute (SmoothingTime), nullptr);
    v.setProperty (duckingTimeId, getAttribute (DuckingTime), nullptr);
    v.setProperty (ccNumberId, getAttribute (ControllerNumber), nullptr);
    v.setProperty (duckingTableId, table->exportData(), nullptr);
    return v;
}

void CCDucker::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace cc_ducker_detail;

    TimeVariantModulator::restoreFromValueTree (v);
    // A missing property loads as 0, not as the value from getDefaultValue().
    setInternalAttribute (SmoothingTime, (float) v.getProperty (smoothingTimeId, 0.0f));
    setInternalAttribute (DuckingTime, (float) v.getProperty (duckingTimeId, 0.0f));
    setInternalAttribute (ControllerNumber, (float) v.getProperty (ccNumberId, 0.0f));
    table->restoreData (v.getProperty (duckingTableId).toString());
}

} // namespace orva

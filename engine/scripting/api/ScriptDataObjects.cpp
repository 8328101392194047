// Tables and slider packs owned by script processors.

#include "engine/scripting/api/ScriptDataObjects.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/scripting/api/ApiHelpers.h"
#include "engine/scripting/base/ProcessorWithScriptingContent.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace orva::ScriptingObjects
{

namespace
{
// Gives scripts a slider pack and a curve table of their own; each constructor registers the
// script methods as lambdas that cast the object back and call the C++ method. Resizing the pack
// or editing the table is done at once under a lock on ordinary threads. On the audio thread the
// request is parked instead, as one atomic count for the pack or as entries in a bounded queue for
// the table, and a trigger makes the message thread run applyPending(). Reads are never deferred,
// so a read straight after a parked request can still see the old data.
juce::UndoManager* undoManagerOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr ? mc->getControlUndoManager() : nullptr;
}

// A null owner or controller gives null, and then trigger() does nothing. isAudioThreadOf()
// answers false for the same nulls, so such an object never parks work that no message would
// fetch.
PooledUIUpdater* updaterOf (ProcessorWithScriptingContent* owner)
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}
} // namespace

//==============================================================================
namespace
{
// Unchecked casts by way of the scripting base: T has to be the class whose constructor registered
// the lambda.
template <class T>
T& self (ApiClass* a) noexcept
{
    return *static_cast<T*> (static_cast<ConstScriptingObject*> (a));
}

using V = juce::var;

/** The value in single precision, limited to the float range (not-a-number stays). */
float toFloat (const V& v)
{
    // Limited while still a double, because converting a double beyond the float range is
    // undefined in C++. 1e300 becomes FLT_MAX, and so does infinity.
    const auto d = (double) v;
    return std::isnan (d) ? std::numeric_limits<float>::quiet_NaN()
                          : (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, d);
}
int toInt (const V& v) { return ApiHelpers::toInt (v); }

// Made once: a refusal on the audio thread forms no new text.
const juce::String sliderCountRefusal ("setNumSliders: the count must be 0 ... " + juce::String (ScriptSliderPackData::maxSliders));
const juce::String editQueueRefusal ("Table edit refused: " + juce::String (ScriptTableData::editQueueSize) + " edits wait for the message thread");

// Decides between doing work now and parking it. Without an owner or a controller the answer is
// false, so the work is done in the calling thread.
bool isAudioThreadOf (ProcessorWithScriptingContent* owner) noexcept
{
    auto* mc = owner != nullptr ? owner->getMainControllerForScripting() : nullptr;
    return mc != nullptr && mc->getKillStateHandler().isCurrentThreadAudio();
}
} // namespace

//==============================================================================
ScriptSliderPackData::ScriptSliderPackData (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      data (std::make_unique<SliderPackData> (undoManagerOf (owner), updaterOf (owner))),
      deferred (*this, updaterOf (owner))
{
    // Named once: a stored state may ask for a thousand of these objects.
    static const juce::Identifier setValueId ("setValue"), setNumSlidersId ("setNumSliders"), getValueId ("getValue"),
                                  getNumSlidersId ("getNumSliders"), setRangeId ("setRange");

    data->setNumSliders (16);

    addFunction2 (setValueId, anyThread, [] (ApiClass* o, V i, V v) { self<ScriptSliderPackData> (o).setValue (toInt (i), toFloat (v)); return V::undefined(); });
    addFunction1 (setNumSlidersId, anyThread, [] (ApiClass* o, V n) { self<ScriptSliderPackData> (o).setNumSliders (toInt (n)); return V::undefined(); });
    addFunction1 (getValueId, anyThread, [] (ApiClass* o, V i) { return V ((double) self<ScriptSliderPackData> (o).getValue (toInt (i))); });
    addFunction (getNumSlidersId, anyThread, [] (ApiClass* o) { return V (self<ScriptSliderPackData> (o).getNumSliders()); });
    // Kept off the audio thread, unlike the other four methods: setRange() goes straight to the
    // model and has no parked form.
    addFunction3 (setRangeId, notOnAudioThread, [] (ApiClass* o, V lo, V hi, V step)
    {
        self<ScriptSliderPackData> (o).setRange ((double) lo, (double) hi, (double) step);
        return V::undefined();
    });
}

ScriptSliderPackData::~ScriptSliderPackData() = default;

void ScriptSliderPackData::setValue (int sliderIndex, float value)
{
    // C++ callers don't pass through toFloat(), so infinities are caught here as well as
    // not-a-number.
    if (! std::isfinite (value))
        value = 0.0f;

    data->setValue (sliderIndex, value, juce::sendNotificationAsync, false);
}

void ScriptSliderPackData::setNumSliders (int numSliders)
{
    // 0 and 16384 pass, -1 and 16385 are refused. Refusing negative counts here also keeps -1 free
    // to mean "nothing parked".
    if (! juce::isPositiveAndNotGreaterThan (numSliders, maxSliders))
    {
        reportScriptError (sliderCountRefusal);
        return;
    }

    // Resizing allocates: the audio thread leaves it to the message thread.
    if (isAudioThreadOf (getScriptProcessor()))
    {
        // There is one slot, so the latest count wins: 8 and then 32 before the delivery resizes
        // once, to 32. The count is stored before the trigger so that the delivery finds it.
        pendingNumSliders.store (numSliders);
        deferred.trigger();
        return;
    }

    const juce::ScopedLock sl (resizeLock);
    // Cancels an older parked count, which would otherwise undo this newer one: with 8 parked and
    // 32 asked for here, the later delivery finds -1 and 32 stays.
    pendingNumSliders.store (-1);
    data->setNumSliders (numSliders);
}

void ScriptSliderPackData::applyPending()
{
    const juce::ScopedLock sl (resizeLock);
    // Taken inside the lock, so that a direct resize can't slip in between taking the count and
    // applying it. A count stored after the exchange waits for the next delivery.
    const auto n = pendingNumSliders.exchange (-1);

    // 0 is a real request for an empty pack; only -1 means there is nothing to do.
    if (n >= 0)
        data->setNumSliders (n);
}

float ScriptSliderPackData::getValue (int index) const noexcept
{
    return data->getValue (index);
}

int ScriptSliderPackData::getNumSliders() const noexcept
{
    return data->getNumSliders();
}

void ScriptSliderPackData::setRange (double minValue, double maxValue, double stepSize)
{
    data->setRange (minValue, maxValue, stepSize);
}

//==============================================================================
ScriptTableData::ScriptTableData (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      table (std::make_unique<SampleLookupTable>()),
      tableOwner (dynamic_cast<LookupTableProcessor*> (getProcessor())),
      deferred (*this, updaterOf (owner))
{
    // Named once: a stored state may ask for a thousand of these objects.
    static const juce::Identifier resetId ("reset"), addTablePointId ("addTablePoint"),
                                  setTablePointId ("setTablePoint"),
                                  getTableValueNormalisedId ("getTableValueNormalised");

    table->enablePooledUpdate (updaterOf (owner));

    addFunction (resetId, anyThread, [] (ApiClass* o) { self<ScriptTableData> (o).reset(); return V::undefined(); });
    addFunction2 (addTablePointId, anyThread, [] (ApiClass* o, V x, V y) { self<ScriptTableData> (o).addTablePoint (toFloat (x), toFloat (y)); return V::undefined(); });
    addFunction4 (setTablePointId, anyThread, [] (ApiClass* o, V i, V x, V y, V c)
    {
        self<ScriptTableData> (o).setTablePoint (toInt (i), toFloat (x), toFloat (y), toFloat (c));
        return V::undefined();
    });
    addFunction1 (getTableValueNormalisedId, anyThread, [] (ApiClass* o, V in) { return V ((double) self<ScriptTableData> (o).getTableValueNormalised ((double) in)); });
}

ScriptTableData::~ScriptTableData() = default;

// The three edits travel as one plain value, so the same struct can be applied at once or copied
// into the queue. Fields an edit doesn't use stay 0.
void ScriptTableData::reset() { edit ({ Edit::Reset, 0, 0.0f, 0.0f, 0.0f }); }
void ScriptTableData::addTablePoint (float x, float y) { edit ({ Edit::Add, 0, x, y, 0.5f }); }
void ScriptTableData::setTablePoint (int pointIndex, float x, float y, float curve) { edit ({ Edit::Set, pointIndex, x, y, curve }); }

bool ScriptTableData::isOnAudioThread() const noexcept
{
    return isAudioThreadOf (getScriptProcessor());
}

// The single gate for all point edits. Queued edits keep their order among themselves, while one
// from another thread is applied at once without waiting for them.
void ScriptTableData::edit (const Edit& e)
{
    // Rendering allocates: the audio thread leaves it to the message thread.
    if (isOnAudioThread())
    {
        // With 64 edits waiting the new one is dropped and reported; those already queued stay.
        if (pendingEdits.tryPush (e))
            deferred.trigger();
        else
            reportScriptError (editQueueRefusal);

        return;
    }

    apply (e);
}

void ScriptTableData::applyPending()
{
    Edit e;

    // Empties the queue, because one delivery may stand for several triggers. A delivery that
    // finds nothing left does nothing.
    while (pendingEdits.tryPop (e))
        apply (e);
}

void ScriptTableData::apply (const Edit& e)
{
    // The scripting thread and the message thread (deferred edits) may both edit.
    const juce::ScopedLock sl (editLock);

    switch (e.kind)
    {
        case Edit::Reset:
            table->resetToDefault();
            break;

        case Edit::Add:
        {
            // A local copy: the table changes at setGraphPoints(), and the values that are read
            // change once fillLookUpTable() has rendered them.
            auto points = table->getGraphPoints();
            points.add ({ e.x, e.y, 0.5f });
            table->setGraphPoints (points, -1);
            table->fillLookUpTable();
            break;
        }

        case Edit::Set:
        {
            auto points = table->getGraphPoints();

            if (juce::isPositiveAndBelow (e.index, points.size()))
            {
                auto& p = points.getReference (e.index);
                // The end points keep their x. Of three points only index 1 can move sideways; 0
                // and 2 take just y and curve.
                const auto isEnd = e.index == 0 || e.index == points.size() - 1;

                // setGraphPoints() limits every value to 0..1 (not-a-number as 0)
                if (! isEnd)
                    p.x = e.x;

                p.y = e.y;
                p.curve = e.curve;
                table->setGraphPoints (points, -1);
            }

            table->fillLookUpTable();
            break;
        }
    }

    // Sent after the rendering, so that a listener finds the finished values.
    table->sendPooledChangeMessage();
}

// Scales the input by 512: 0.5 reads position 256, and 511/512 lands exactly on the last index,
// 511.
float ScriptTableData::getTableValueNormalised (double normalisedInput)
{
    // tableOwner is a plain pointer taken in the constructor, so getProcessor() is asked first
    // whether the owner still lives.
    if (auto* holder = getProcessor() != nullptr ? tableOwner : nullptr)
    {
        // The position an editor marks stays on the table, whatever the input.
        const auto shown = std::isnan (normalisedInput) ? 0.0 : juce::jlimit (0.0, 1.0, normalisedInput);
        holder->sendTableIndexChangeMessage (false, table.get(), (float) shown);
    }

    table->sendPooledChangeMessage();

    // getInterpolatedValue() keeps every index within the 512 values: below 0
    // and not-a-number read the first, 511 and above the last.
    return table->getInterpolatedValue (normalisedInput * (double) SampleLookupTable::tableSize);
}

} // namespace orva::ScriptingObjects

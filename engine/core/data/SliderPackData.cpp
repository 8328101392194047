/*
 * Keeps slider values in a shared var array behind a spin lock and converts them to and from text.
 * Single values are changed in place; a new size, list or stored text is built outside the lock
 * and swapped in by replaceValues(), so readers wait only for the swap. Undoable edits pass
 * through the undo manager, whose action comes back into setValue() without the undo flag.
 */
#include "engine/core/data/SliderPackData.h"

#include "engine/core/data/Table.h"

#include <cstring>

namespace orva
{

namespace
{

int getArraySize (const juce::var& v) noexcept
{
    if (auto* a = v.getArray())
        return a->size();

    return 0;
}

} // namespace

//==============================================================================
SliderPackData::SliderPackAction::SliderPackAction (SliderPackData* d, int index, float oldV, float newV,
                                                    juce::NotificationType n)
    : data (d), sliderIndex (index), oldValue (oldV), newValue (newV), notification (n)
{
}

bool SliderPackData::SliderPackAction::perform()
{
    if (auto* d = data.get())
    {
        // The last argument must stay false: true would hand the change to the undo manager again
        // from inside its own action.
        d->setValue (sliderIndex, newValue, notification, false);
        return true;
    }

    return false;
}

bool SliderPackData::SliderPackAction::undo()
{
    if (auto* d = data.get())
    {
        d->setValue (sliderIndex, oldValue, notification, false);
        return true;
    }

    return false;
}

//==============================================================================
SliderPackData::SliderPackData (juce::UndoManager* um, PooledUIUpdater* updater)
    : undoManager (um),
      valueBuffer (new juce::VariantBuffer (0))
{
    enablePooledUpdate (updater);
}

SliderPackData::~SliderPackData()
{
    // Undo actions may outlive the data; clearing here turns their weak references null, so
    // perform() and undo() return false.
    masterReference.clear();
}

int SliderPackData::getNumSliders() const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (valueLock, true);
    return getArraySize (values);
}

bool SliderPackData::tryGetNumSliders (int& count) const noexcept
{
    const SpinReadWriteLock::ScopedTryReadLock sl (valueLock);

    if (! sl.isHeld())
        return false;

    count = getArraySize (values);
    return true;
}

bool SliderPackData::tryGetValue (int index, float& value) const noexcept
{
    const SpinReadWriteLock::ScopedTryReadLock sl (valueLock);

    if (! sl.isHeld())
        return false;

    // Set only once the lock is held, so a failed try leaves the caller's value alone. An index
    // outside the sliders yields true with 0.
    value = 0.0f;

    if (auto* a = values.getArray())
        if (juce::isPositiveAndBelow (index, a->size()))
            value = (float) a->getReference (index);

    return true;
}

float SliderPackData::getValue (int index) const noexcept
{
    const SpinReadWriteLock::ScopedReadLock sl (valueLock, true);

    if (auto* a = values.getArray())
        if (juce::isPositiveAndBelow (index, a->size()))
            return (float) a->getReference (index);

    return 0.0f;
}

void SliderPackData::setValue (int index, float value, juce::NotificationType notification, bool useUndoManager)
{
    if (! juce::isPositiveAndBelow (index, getNumSliders()))
        return;

    if (useUndoManager && undoManager != nullptr)
    {
        // The undo manager takes ownership of the action and runs perform() at once, which stores
        // the value; the old value is read before that.
        undoManager->perform (new SliderPackAction (this, index, getValue (index), value, notification));
        return;
    }

    setValueWithoutUndo (index, value, notification);
}

void SliderPackData::setValueWithoutUndo (int index, float value, juce::NotificationType notification)
{
    {
        // The block ends the lock before the message is sent, so readers do not wait for the
        // notification.
        const SpinReadWriteLock::ScopedWriteLock sl (valueLock, true);

        auto* a = values.getArray();

        // Checked again: another editing thread may have resized meanwhile.
        if (a == nullptr || ! juce::isPositiveAndBelow (index, a->size()))
            return;

        a->getReference (index) = (double) value;
    }

    if (notification != juce::dontSendNotification)
        sendPooledChangeMessage();
}

void SliderPackData::setNumSliders (int count)
{
    juce::Array<juce::var> newValues;

    if (count > 0)
    {
        const auto numBefore = getNumSliders();
        newValues.ensureStorageAllocated (count);

        // Going from 4 sliders to 6 keeps values 0 to 3 and adds two defaults; each getValue()
        // takes the read lock for itself.
        for (int i = 0; i < count; ++i)
            newValues.add (i < numBefore ? juce::var ((double) getValue (i)) : defaultValue);
    }

    replaceValues (std::move (newValues), true);
    sendChangeMessage();
}

void SliderPackData::swapData (const juce::Array<juce::var>& newValues)
{
    juce::Array<juce::var> copy;
    copy.ensureStorageAllocated (newValues.size());

    for (const auto& v : newValues)
    {
        auto f = (float) (double) v;
        FloatSanitizers::sanitizeFloatNumber (f);
        copy.add ((double) f);
    }

    replaceValues (std::move (copy), true);
    sendChangeMessage();
}

void SliderPackData::replaceValues (juce::Array<juce::var>&& newValues, bool yieldWhileWaiting)
{
    // Built before the lock: the audio thread may be spinning for it. The old
    // entries are freed after it is released.
    juce::var newArray;

    if (values.getArray() == nullptr)
        newArray = juce::var (std::move (newValues));

    const SpinReadWriteLock::ScopedWriteLock sl (valueLock, ! yieldWhileWaiting);

    // Swapping the contents keeps the array object that scripts hold. The old entries land in
    // newValues, or the old var in newArray, and both outlive the lock.
    if (auto* a = values.getArray())
        a->swapWith (newValues);
    else
        values.swapWith (newArray);
}

void SliderPackData::setRange (double newMinimum, double newMaximum, double newStepSize)
{
    minimum = newMinimum;
    // A maximum below the minimum collapses the range: 1 and 0.5 give 1 to 1. Stored values are
    // not clamped.
    maximum = juce::jmax (newMaximum, newMinimum);
    stepSize = newStepSize;
}

juce::String SliderPackData::toBase64() const
{
    juce::MemoryOutputStream out;

    {
        const SpinReadWriteLock::ScopedReadLock sl (valueLock, true);

        if (auto* a = values.getArray())
            for (const auto& v : *a)
                out.writeFloat ((float) v);
    }

    return out.getMemoryBlock().toBase64Encoding();
}

void SliderPackData::fromBase64 (const juce::String& encodedValues)
{
    if (encodedValues.isEmpty())
        return;

    juce::MemoryBlock block;
    // The result can be ignored: refused text leaves the block empty, which gives zero values and
    // so no sliders.
    decodeStoredBase64 (encodedValues, block);

    // Incomplete trailing bytes are dropped: 10 bytes hold 2 values.
    const auto numValues = (int) (block.getSize() / sizeof (float));
    const auto* bytes = static_cast<const char*> (block.getData());

    juce::Array<juce::var> newValues;
    newValues.ensureStorageAllocated (numValues);

    for (int i = 0; i < numValues; ++i)
    {
        // Matches writeFloat(), which stores little-endian on every platform; memcpy turns the
        // bits into a float without an aliasing problem.
        const auto bits = juce::ByteOrder::littleEndianInt (bytes + (size_t) i * sizeof (float));
        float v;
        std::memcpy (&v, &bits, sizeof (v));
        FloatSanitizers::sanitizeFloatNumber (v);
        newValues.add ((double) v);
    }

    replaceValues (std::move (newValues), true);
}

} // namespace orva

/*
 * Computes one modulation value per note from the event that starts the voice: a constant, the
 * velocity, the key, a random number or a slider chosen by the key. Each class does this in
 * computeVoiceStartValue(), and those with a table or slider pack also report the position in use
 * for display. Settings are saved as properties next to the table or slider data. Where table data
 * is saved only while in use, restoring has to set the switch before it decides whether to load
 * the table.
 */
#include "engine/modules/modulators/VoiceStartModulators.h"

#include <cmath>

#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace voice_start_modulators_detail {

// Property names in saved states; changing one cuts existing states off from their values.
// VelocityModulator and RandomModulator share "UseTable", each in its own tree.
const juce::Identifier useTableId ("UseTable");
const juce::Identifier invertedId ("Inverted");
const juce::Identifier decibelModeId ("DecibelMode");
const juce::Identifier velocityTableId ("VelocityTableData");
const juce::Identifier modeId ("Mode");
const juce::Identifier midiTableId ("MidiTableData");
const juce::Identifier keyTableId ("KeyTableData");
const juce::Identifier randomTableId ("RandomTableData");
const juce::Identifier sliderPackId ("SliderPackData");

} // namespace voice_start_modulators_detail

//==============================================================================
ConstantModulator::ConstantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m)
{
}

// The event plays no part: the result depends only on the mode, 0 for GainMode and 1 for the
// others.
float ConstantModulator::computeVoiceStartValue (const OrvaEvent&) noexcept
{
    return getMode() == GainMode ? 0.0f : 1.0f;
}

//==============================================================================
VelocityModulator::VelocityModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m),
      LookupTableProcessor (mc),
      table (std::make_unique<MidiTable>())
{
    addAttribute ("Inverted", AttributeRanges::toggle);
    addAttribute ("UseTable", AttributeRanges::toggle);
    addAttribute ("DecibelMode", AttributeRanges::toggle);

    table->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
}

VelocityModulator::~VelocityModulator() = default;

float VelocityModulator::readAttribute (int index) const
{
    // An unknown index reads 0 here, whereas KeyModulator and RandomModulator return -1.
    switch (index)
    {
        case Inverted:    return inverted ? 1.0f : 0.0f;
        case UseTable:    return useTable ? 1.0f : 0.0f;
        case DecibelMode: return decibelMode ? 1.0f : 0.0f;
        default:          return 0.0f;
    }
}

void VelocityModulator::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        // Inverted and UseTable switch on at exactly 1, DecibelMode from 0.5 upwards; a value of
        // 0.7 would turn on only the last.
        case Inverted:    inverted = newValue == 1.0f; break;
        case UseTable:    useTable = newValue == 1.0f; break;
        case DecibelMode: decibelMode = newValue >= 0.5f; break;
        default:          break;
    }
}

juce::ValueTree VelocityModulator::exportAsValueTree() const
{
    using namespace voice_start_modulators_detail;

    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (useTableId, getAttribute (UseTable), nullptr);
    v.setProperty (invertedId, getAttribute (Inverted), nullptr);
    v.setProperty (decibelModeId, getAttribute (DecibelMode), nullptr);

    // The curve is stored only while the table is in use, so one drawn and then switched off is
    // not part of the saved state.
    if (useTable)
        v.setProperty (velocityTableId, table->exportData(), nullptr);

    return v;
}

void VelocityModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace voice_start_modulators_detail;

    VoiceStartModulator::restoreFromValueTree (v);
    // Missing properties restore as 0, which leaves all three switches off.
    setInternalAttribute (UseTable, (float) v.getProperty (useTableId, 0.0f));
    setInternalAttribute (Inverted, (float) v.getProperty (invertedId, 0.0f));
    setInternalAttribute (DecibelMode, (float) v.getProperty (decibelModeId, 0.0f));

    if (useTable)
        table->restoreData (v.getProperty (velocityTableId).toString());
}

float VelocityModulator::computeVoiceStartValue (const OrvaEvent& e) noexcept
{
    // Velocity 100 becomes about 0.79, or about 0.21 when inverted. The inversion comes before the
    // table, so the curve is applied to the inverted value.
    const float velocity = (float) e.getVelocity() / 127.0f;
    float value = inverted ? 1.0f - velocity : velocity;

    if (useTable)
    {
        // Scales the 0..1 value back to an entry index from 0 to 127.
        value = table->getEntry ((int) (value * 127.0f));
        sendTableIndexChangeMessage (false, table.get(), velocity);
    }

    if (decibelMode)
    {
        // Maps 0..1 linearly to -100..0 dB and then to a gain: 0.94 gives -6 dB, about 0.5, while
        // 0.5 gives -50 dB, about 0.003. The bottom of the range returns exactly 0, because the
        // formula alone would leave a small remainder of 0.00001. With a table in use, it is the
        // table's output that is read as decibels.
        const float dB = value * 100.0f - 100.0f;
        return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
    }

    return value;
}

//==============================================================================
KeyModulator::KeyModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m),
      LookupTableProcessor (mc),
      keyTable (std::make_unique<DiscreteTable>()),
      midiTable (std::make_unique<MidiTable>())
{
    // 0 the discrete table, 1 the MIDI table; NumberMode is a no-op.
    addAttribute ("KeyMode", { 0.0f, 1.0f });
    addAttribute ("NumberMode", AttributeRanges::toggle);

    // Labels the axis with note names, counting middle C as octave 3, so key 60 reads "C3".
    midiTable->setXTextConverter ([] (float x)
    {
        return juce::MidiMessage::getMidiNoteName (juce::roundToInt (x * 127.0f), true, true, 3);
    });
}

KeyModulator::~KeyModulator() = default;

float KeyModulator::readAttribute (int index) const
{
    // NumberMode stores nothing and therefore reads -1, like an unknown index.
    return index == KeyMode ? (float) mode : -1.0f;
}

void KeyModulator::applyAttribute (int index, float newValue)
{
    // The fraction is cut off, so 0.9 still means 0. The code tests only for 1; any other number
    // selects the discrete table.
    if (index == KeyMode)
        mode = (int) newValue;
}

Table* KeyModulator::getTable (int index) const
{
    switch (index)
    {
        case 0:  return keyTable.get();
        case 1:  return midiTable.get();
        // Index 2 stands for whichever table the mode selects at the time of the call, so its
        // result changes with KeyMode. The casts are needed because the two pointer types have no
        // common type in the conditional expression.
        case 2:  return mode == 1 ? static_cast<Table*> (midiTable.get()) : static_cast<Table*> (keyTable.get());
        default: return nullptr;
    }
}

juce::ValueTree KeyModulator::exportAsValueTree() const
{
    using namespace voice_start_modulators_detail;

    auto v = VoiceStartModulator::exportAsValueTree();
    // Both tables are saved whatever the mode, so switching KeyMode after a restore finds the
    // other curve intact.
    v.setProperty (modeId, mode, nullptr);
    v.setProperty (midiTableId, midiTable->exportData(), nullptr);
    v.setProperty (keyTableId, keyTable->exportData(), nullptr);
    return v;
}

void KeyModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace voice_start_modulators_detail;

    VoiceStartModulator::restoreFromValueTree (v);
    // A state without the property falls back to mode 0, the discrete table.
    setInternalAttribute (KeyMode, (float) v.getProperty (modeId, 0));
    midiTable->restoreData (v.getProperty (midiTableId).toString());
    keyTable->restoreData (v.getProperty (keyTableId).toString());
}

// Serves the display only; the value itself comes from computeVoiceStartValue().
void KeyModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    VoiceStartModulator::handleOrvaEvent (e);

    if (! e.isNoteOnOrOff())
        return;

    if (mode == 1)
    {
        // The MIDI table's cursor follows note-ons and stays in place on release.
        if (e.isNoteOn())
            sendTableIndexChangeMessage (false, midiTable.get(), (float) e.getNoteNumber() / 127.0f);
    }
    else
    {
        // The sign tells the listener what happened: key 60 is stored as 60 when pressed and as
        // -60 when released. The store comes before the message, so that whoever reacts to it
        // finds the new key.
        displayedKey.store (e.isNoteOn() ? e.getNoteNumber() : -e.getNoteNumber());
        sendChangeMessageFromAnyThread();
    }
}

float KeyModulator::computeVoiceStartValue (const OrvaEvent& e) noexcept
{
    // Makes the same choice as getTable (2), so the curve shown under that index is the one that
    // is heard. The key number itself is the entry index.
    const Table& t = mode == 1 ? static_cast<const Table&> (*midiTable) : static_cast<const Table&> (*keyTable);
    return t.getEntry (e.getNoteNumber());
}

//==============================================================================
RandomModulator::RandomModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m),
      LookupTableProcessor (mc),
      table (std::make_unique<MidiTable>()),
      random (juce::Time::currentTimeMillis())
{
    addAttribute ("UseTable", AttributeRanges::toggle);
}

RandomModulator::~RandomModulator() = default;

float RandomModulator::readAttribute (int index) const
{
    return index == UseTable ? (useTable ? 1.0f : 0.0f) : -1.0f;
}

void RandomModulator::applyAttribute (int index, float newValue)
{
    // Any value other than 0 switches the table on, unlike VelocityModulator, which asks for
    // exactly 1.
    if (index == UseTable)
        useTable = newValue != 0.0f;
}

juce::ValueTree RandomModulator::exportAsValueTree() const
{
    using namespace voice_start_modulators_detail;

    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (useTableId, useTable ? 1 : 0, nullptr);

    // As with the velocity table, the curve is saved only while in use, and restoreFromValueTree()
    // loads it under the same condition.
    if (useTable)
        v.setProperty (randomTableId, table->exportData(), nullptr);

    return v;
}

void RandomModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace voice_start_modulators_detail;

    VoiceStartModulator::restoreFromValueTree (v);
    useTable = (bool) v.getProperty (useTableId, false);

    if (useTable)
        table->restoreData (v.getProperty (randomTableId).toString());
}

float RandomModulator::computeVoiceStartValue (const OrvaEvent&) noexcept
{
    // Without the table the result is evenly spread from 0 up to, but not including, 1.
    if (! useTable)
        return random.nextFloat();

    // One draw serves both the cursor and the lookup, so the display shows the entry that was
    // really used.
    const int index = random.nextInt (127);
    sendTableIndexChangeMessage (false, table.get(), (float) index / 127.0f);
    return table->getEntry (index);
}

//==============================================================================
ArrayModulator::ArrayModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m),
      data (std::make_unique<SliderPackData> (mc != nullptr ? mc->getControlUndoManager() : nullptr,
                                              mc != nullptr ? mc->getGlobalUIUpdater() : nullptr))
{
    // The range has to match the normalised range that getAttributeRange() reports for the
    // sliders.
    data->setRange (0.0, 1.0, 0.001);
    data->setNumSliders (numValues);
}

ArrayModulator::~ArrayModulator() = default;

float ArrayModulator::readAttribute (int index) const
{
    // The attribute index is the slider index: attribute 60 is the value for key 60.
    return data->getValue (index);
}

void ArrayModulator::applyAttribute (int index, float newValue)
{
    // Notifies listeners, so a display of the slider pack follows changes made through attributes.
    data->setValue (index, newValue, juce::sendNotification);
}

AttributeRange ArrayModulator::getAttributeRange (int index) const
{
    // Indices from 0 to numValues - 1 are sliders with a 0..1 range; negative or larger ones are
    // left to the base class.
    return juce::isPositiveAndBelow (index, numValues) ? AttributeRanges::normalised : VoiceStartModulator::getAttributeRange (index);
}

juce::ValueTree ArrayModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (voice_start_modulators_detail::sliderPackId, data->toBase64(), nullptr);
    return v;
}

void ArrayModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace voice_start_modulators_detail;

    VoiceStartModulator::restoreFromValueTree (v);
    // Runs after the base class has restored its own part; numValues is passed along as the number
    // of sliders this class works with.
    restoreSliderPackFromState (*data, *this, sliderPackId, v.getProperty (sliderPackId).toString(), numValues);
}

float ArrayModulator::computeVoiceStartValue (const OrvaEvent& e) noexcept
{
    const int note = e.getNoteNumber();

    // Repeating the same key sends no further message; only a change of key moves the displayed
    // slider.
    if (data->getDisplayedIndex() != note)
    {
        data->setDisplayedIndex (note);
        data->sendPooledChangeMessage();
    }

    // Scripts share the values: anything outside 0..1 (or not a number) is limited here.
    const float value = data->getValue (note);
    // The order of the test matters: a comparison with not-a-number is false, so such a value ends
    // up as 0. Likewise -0.2 gives 0 and 1.7 gives 1. Testing for value <= 0 instead would let
    // not-a-number past the first check.
    return value > 0.0f ? juce::jmin (value, 1.0f) : 0.0f;
}

} // namespace orva

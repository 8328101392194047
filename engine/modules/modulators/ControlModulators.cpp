/*
 * Turns controller, pitch wheel and macro input into control-rate modulation values. An incoming
 * event or a MacroValue change is normalised, bent by the curve if it is switched on, and left as
 * the target of a SmoothedControlValue; computeBlock() later moves the output towards that target.
 * Events therefore write no output themselves, and several of them between two blocks leave just
 * the last target. The state functions set the switches first, because the curve is stored and
 * reloaded depending on UseTable.
 */
#include "engine/modules/modulators/ControlModulators.h"

#include <cmath>

#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/main_controller/MainController.h"

namespace orva {

namespace control_modulators_detail {

// These strings name the attributes and the properties of the exported trees. With a changed
// string, restoreFromValueTree() no longer finds the value in trees stored before and falls back
// to its default.
const juce::Identifier useTableId ("UseTable");
const juce::Identifier invertedId ("Inverted");
const juce::Identifier controllerNumberId ("ControllerNumber");
const juce::Identifier smoothTimeId ("SmoothTime");
const juce::Identifier defaultValueId ("DefaultValue");
const juce::Identifier controllerTableId ("ControllerTableData");
const juce::Identifier pitchwheelTableId ("PitchwheelTableData");
const juce::Identifier macroIndexId ("MacroIndex");
const juce::Identifier macroValueId ("MacroValue");
const juce::Identifier macroTableId ("MacroTableData");

// Gives nullptr when there is no main controller or no automation handler, so constructors and
// destructors can use one check before they add or remove themselves as listeners.
MidiControllerAutomationHandler::MPEData* getMpeData (MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    auto* handler = mc->getMacroManager().getMidiControlAutomationHandler();
    return handler != nullptr ? &handler->getMpeData() : nullptr;
}

} // namespace control_modulators_detail

//==============================================================================
void SmoothedControlValue::computeBlock (float* values, int startIndex, int numValues) noexcept
{
    // An empty block leaves current alone, so the glide does not advance without output.
    if (values == nullptr || numValues <= 0)
        return;

    // startIndex moves just the destination; both branches below count from 0.
    values += startIndex;

    // The distance is tested once per block, so a glide that arrives midway still runs through the
    // smoother to the end of the block. From 0.5 to a target of 0.5005 the block is filled with
    // 0.5005 at once, a jump of no more than 0.001.
    if (std::abs (target - current) > 0.001f)
    {
        // The glide starts where the output stands.
        smoother.setCurrentValue (current);

        for (int k = 0; k < numValues; ++k)
        {
            // Storing each step in current lets the next block, and the getters, carry on from the
            // last value written.
            current = smoother.smooth (target);
            values[k] = current;
        }
    }
    else
    {
        // The fill goes past the smoother, whose own state then lags behind current. That is why
        // the other branch hands current over before it glides.
        current = target;
        juce::FloatVectorOperations::fill (values, target, numValues);
    }
}

void SmoothedControlValue::prepare (double controlRate) noexcept
{
    // The rate goes in before the time, so the time is applied to a smoother that already knows
    // its new rate.
    smoother.prepareToPlay (controlRate);
    smoother.setSmoothingTime (smoothingTime);
}

//==============================================================================
ControlModulator::ControlModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      LookupTableProcessor (mc),
      table (std::make_unique<SampleLookupTable>())
{
    using namespace control_modulators_detail;

    // The attributes are added in the order of the Parameters enum, whose values readAttribute()
    // and applyAttribute() switch on. Keep both in step.
    addAttribute (invertedId, AttributeRanges::toggle);
    addAttribute (useTableId, AttributeRanges::toggle);
    // The range ends at 129, not 127, so that aftertouch (128) and the pitch wheel (129) can be
    // chosen like a controller number.
    addAttribute (controllerNumberId, { 0.0f, (float) pitchWheelNumber });
    addAttribute (smoothTimeId, AttributeRanges::milliseconds);
    addAttribute (defaultValueId, { 0.0f, 127.0f });

    for (auto& v : noteValues)
        v = -1.0f;

    table->setLengthInSamples ((double) SampleLookupTable::tableSize);
    // The curve's x axis is labelled in controller steps: 0.0 reads "0" and 1.0 reads "127".
    table->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); });
    value.setSmoothingTime (200.0f);

    // Registers this object by pointer, so the destructor has to take it off again. Without a main
    // controller nothing is registered and mpeEnabled keeps its initial false.
    if (auto* mpe = control_modulators_detail::getMpeData (mc))
        mpe->addListener (this);
}

ControlModulator::~ControlModulator()
{
    // Without this the MPE data would go on calling a destroyed listener.
    if (auto* mpe = control_modulators_detail::getMpeData (getMainController()))
        mpe->removeListener (this);
}

float ControlModulator::readAttribute (int index) const
{
    switch (index)
    {
        case Inverted:         return inverted ? 1.0f : 0.0f;
        case UseTable:         return useTable ? 1.0f : 0.0f;
        case ControllerNumber: return (float) controllerNumber;
        case SmoothTime:       return value.smoothingTime;
        case DefaultValue:     return defaultValue;
        default:               return -1.0f;
    }
}

// Inverted, UseTable and ControllerNumber only store their setting; the target moves with the next
// accepted event. DefaultValue differs, as it produces such an event itself.
void ControlModulator::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Inverted:         inverted = newValue != 0.0f; break;
        case UseTable:         useTable = newValue != 0.0f; break;
        case ControllerNumber: controllerNumber = (int) newValue; break;
        case SmoothTime:       value.setSmoothingTime (newValue); break;

        case DefaultValue:
        {
            // The value is kept as given for readAttribute(), while the event carries whole
            // numbers: 64.7 is reported back as 64.7 but acts as 64.
            defaultValue = newValue;

            // Taken as a controller message of the own number on channel 1,
            // which is accepted whatever the number selects.
            const OrvaEvent e (OrvaEvent::Type::Controller, (uint8_t) (controllerNumber & 0xFF),
                               (uint8_t) juce::jlimit (0, 255, (int) newValue), 1);
            // Going through the event path gives the default the same curve, inversion and
            // smoothing as a live message. Channel 1 also gets it past the MPE check.
            handleOrvaEvent (e);
            break;
        }

        default: break;
    }
}

void ControlModulator::prepareToPlay (double sampleRate, int blockSize)
{
    // controlRate is an inherited member, so the base class is prepared before it is read.
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    value.prepare (controlRate);
}

// Sets the target from an event that matches the chosen number. Other events return early and
// leave inputValue and the target as they were, so the last value holds.
void ControlModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // In MPE mode the other channels carry per-note expression, which must not move this
    // monophonic value.
    if (mpeEnabled && e.getChannel() != 1)
        return;

    if (e.isNoteOff())
        return;

    float input = 0.0f;

    // Controller and aftertouch values have 7 bits, the wheel has 14, hence the two divisors. A
    // controller at 64 gives 64 / 127 = 0.504, a wheel at 8192 gives 8192 / 16383 = 0.50003.
    if (e.isController() && e.getControllerNumber() == controllerNumber)
        input = (float) e.getControllerValue() / 127.0f;
    else if (e.isAftertouch() && controllerNumber == aftertouchNumber)
        input = (float) e.getControllerValue() / 127.0f;
    else if (e.isPitchWheel() && controllerNumber == pitchWheelNumber)
        input = (float) e.getPitchWheelValue() / 16383.0f;
    else
        return;

    // The event made for DefaultValue can carry up to 255, and 255 / 127 = 2.01 is brought back to
    // 1 here before it is used as a table position.
    inputValue = juce::jlimit (0.0f, 1.0f, input);
    // The position is fractional and interpolated: an input of 64 / 127 reads at about 258.02,
    // between two entries.
    const float t = useTable ? table->getInterpolatedValue ((double) inputValue * 512.0) : inputValue;
    // The inversion comes after the curve and mirrors its output: a curve value of 0.8 becomes a
    // target of 0.2.
    value.target = inverted ? 1.0f - t : t;
}

void ControlModulator::computeBlock (int startIndex, int numValues) noexcept
{
    value.computeBlock (getBlockValues(), startIndex, numValues);

    // The curve display is told from here and not from the event handler, so a burst of events
    // leads to one message per block, and an unchanged input to none.
    if (useTable && inputValue != lastDisplayedInput)
    {
        lastDisplayedInput = inputValue;
        sendTableIndexChangeMessage (false, table.get(), inputValue);
    }
}

juce::ValueTree ControlModulator::exportAsValueTree() const
{
    using namespace control_modulators_detail;

    auto v = TimeVariantModulator::exportAsValueTree();
    v.setProperty (useTableId, getAttribute (UseTable), nullptr);
    v.setProperty (invertedId, getAttribute (Inverted), nullptr);
    v.setProperty (controllerNumberId, getAttribute (ControllerNumber), nullptr);
    v.setProperty (smoothTimeId, getAttribute (SmoothTime), nullptr);
    v.setProperty (defaultValueId, getAttribute (DefaultValue), nullptr);

    // The curve is written only while it is in use. An export made with UseTable off carries no
    // curve data.
    if (useTable)
        v.setProperty (controllerTableId, table->exportData(), nullptr);

    return v;
}

void ControlModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace control_modulators_detail;

    TimeVariantModulator::restoreFromValueTree (v);
    // The order matters: DefaultValue comes last because it is turned into an event, which is
    // matched against ControllerNumber and read with UseTable and Inverted as they stand then. A
    // missing property counts as 0.
    setInternalAttribute (UseTable, (float) v.getProperty (useTableId, 0.0f));
    setInternalAttribute (Inverted, (float) v.getProperty (invertedId, 0.0f));
    setInternalAttribute (ControllerNumber, (float) v.getProperty (controllerNumberId, 0.0f));
    setInternalAttribute (SmoothTime, (float) v.getProperty (smoothTimeId, 0.0f));
    setInternalAttribute (DefaultValue, (float) v.getProperty (defaultValueId, 0.0f));

    // Tests the switch restored above, matching the export, which writes the curve under the same
    // condition.
    if (useTable)
        table->restoreData (v.getProperty (controllerTableId).toString());
}

//==============================================================================
PitchwheelModulator::PitchwheelModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      LookupTableProcessor (mc),
      table (std::make_unique<MidiTable>())
{
    using namespace control_modulators_detail;

    addAttribute (invertedId, AttributeRanges::toggle);
    addAttribute (useTableId, AttributeRanges::toggle);
    addAttribute (smoothTimeId, AttributeRanges::milliseconds);

    // The curve's x axis is labelled as a signed wheel position: 0.0 reads "-8192", 0.5 reads "0"
    // and 1.0 reads "8192".
    table->setXTextConverter ([] (float x) { return juce::String (juce::roundToInt (x * 16384.0f - 8192.0f)); });
    // 0.5 is the wheel at rest, where the shared struct would start at 1. Setting both members
    // keeps the first block from gliding there.
    value.target = value.current = 0.5f;
    value.setSmoothingTime (200.0f);

    if (auto* mpe = control_modulators_detail::getMpeData (mc))
        mpe->addListener (this);
}

PitchwheelModulator::~PitchwheelModulator()
{
    // Pairs with the registration in the constructor; the MPE data must not keep a pointer to this
    // object.
    if (auto* mpe = control_modulators_detail::getMpeData (getMainController()))
        mpe->removeListener (this);
}

float PitchwheelModulator::readAttribute (int index) const
{
    switch (index)
    {
        case Inverted:   return inverted ? 1.0f : 0.0f;
        case UseTable:   return useTable ? 1.0f : 0.0f;
        case SmoothTime: return value.smoothingTime;
        default:         return -1.0f;
    }
}

// A new Inverted or UseTable setting reaches the target with the next wheel message, as nothing is
// recalculated here.
void PitchwheelModulator::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case Inverted:   inverted = newValue != 0.0f; break;
        case UseTable:   useTable = newValue != 0.0f; break;
        case SmoothTime: value.setSmoothingTime (newValue); break;
        default:         break;
    }
}

void PitchwheelModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    value.prepare (controlRate);
}

void PitchwheelModulator::handleOrvaEvent (const OrvaEvent& e) noexcept
{
    // MPE sends the bends of single notes on other channels; this modulator follows the wheel of
    // channel 1 alone while the mode is on.
    if (mpeEnabled && e.getChannel() != 1)
        return;

    if (! e.isPitchWheel())
        return;

    inputValue = (float) e.getPitchWheelValue() / 16383.0f;
    // The index is cut to a whole number and not interpolated: a wheel at 8192 gives 0.50003 * 127
    // = 63.5 and reads entry 63. The wheel's 0..16383 keeps it within 0..127.
    const float t = useTable ? table->getEntry ((int) (inputValue * 127.0f)) : inputValue;
    value.target = inverted ? 1.0f - t : t;
}

void PitchwheelModulator::computeBlock (int startIndex, int numValues) noexcept
{
    value.computeBlock (getBlockValues(), startIndex, numValues);

    // Sent for each block while the curve is on, whether or not the wheel has moved.
    if (useTable)
        sendTableIndexChangeMessage (false, table.get(), inputValue);
}

juce::ValueTree PitchwheelModulator::exportAsValueTree() const
{
    using namespace control_modulators_detail;

    auto v = TimeVariantModulator::exportAsValueTree();
    v.setProperty (useTableId, getAttribute (UseTable), nullptr);
    v.setProperty (invertedId, getAttribute (Inverted), nullptr);
    v.setProperty (smoothTimeId, getAttribute (SmoothTime), nullptr);

    // As with the controller modulator, curve data is exported only while the curve is in use.
    if (useTable)
        v.setProperty (pitchwheelTableId, table->exportData(), nullptr);

    return v;
}

void PitchwheelModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace control_modulators_detail;

    TimeVariantModulator::restoreFromValueTree (v);
    setInternalAttribute (UseTable, (float) v.getProperty (useTableId, 0.0f));
    setInternalAttribute (Inverted, (float) v.getProperty (invertedId, 0.0f));
    setInternalAttribute (SmoothTime, (float) v.getProperty (smoothTimeId, 0.0f));

    // Relies on UseTable having been restored above; with the curve off the table keeps its
    // present content.
    if (useTable)
        table->restoreData (v.getProperty (pitchwheelTableId).toString());
}

//==============================================================================
MacroModulator::MacroModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      LookupTableProcessor (mc),
      table (std::make_unique<MidiTable>())
{
    using namespace control_modulators_detail;

    // Connecting to a macro edits the macro set's target lists under its locks.
    addAttribute (macroIndexId, AttributeRange { -1.0f, (float) (MacroControlBroadcaster::numMacros - 1) }.structural());
    addAttribute (smoothTimeId, AttributeRanges::milliseconds);
    addAttribute (useTableId, AttributeRanges::toggle);

    // The macro set delivers its value mapped to 0..1.
    addAttribute (macroValueId, AttributeRanges::normalised);

    value.setSmoothingTime (200.0f);

    if (mc != nullptr)
    {
        // A stored connection of MacroValue is answered like a reported one.
        connecting = true;
        // While connecting is set, a showMacroBadge() call made from here does not run
        // setMacroIndex(), which would remove and re-add the connection being set up.
        setup (this, MacroValue, id);
        connecting = false;

        // Takes over the index directly rather than through setMacroIndex(), since the connection
        // already exists and the target lists need no edit.
        if (MacroControlledObject::getMacroIndex() != -1)
            connectedMacro = MacroControlledObject::getMacroIndex();
    }
}

MacroModulator::~MacroModulator() = default;

float MacroModulator::readAttribute (int index) const
{
    switch (index)
    {
        case MacroIndex: return (float) connectedMacro;
        case SmoothTime: return value.smoothingTime;
        case UseTable:   return useTable ? 1.0f : 0.0f;
        case MacroValue: return 1.0f;
        default:         return -1.0f;
    }
}

void MacroModulator::applyAttribute (int index, float newValue)
{
    switch (index)
    {
        case MacroIndex: setMacroIndex ((int) newValue); break;
        case SmoothTime: value.setSmoothingTime (newValue); break;
        case UseTable:   useTable = newValue != 0.0f; break;

        case MacroValue:
            // The limit also keeps the table index below within 0..127.
            inputValue = juce::jlimit (0.0f, 1.0f, newValue);

            if (useTable)
            {
                // The index is cut to a whole number: an input of 0.5 gives 63.5 and reads entry
                // 63.
                value.target = table->getEntry ((int) (inputValue * 127.0f));
                sendTableIndexChangeMessage (false, table.get(), inputValue);
            }
            else
            {
                value.target = newValue;
            }

            break;

        default: break;
    }
}

void MacroModulator::setMacroIndex (int index)
{
    // Stored before the check for a macro set, so the choice is kept and exported even when there
    // is nothing to connect to.
    connectedMacro = index;

    auto* mc = getMainController();
    auto* macros = mc != nullptr ? mc->getMacroManager().getMacroChain() : nullptr;

    if (macros == nullptr)
        return;

    // Our own registration reports back to us: those reports are not new choices.
    const juce::ScopedValueSetter<bool> svs (connecting, true);

    MacroControlBroadcaster& b = *macros;

    // The modulator is taken out of every macro first, the chosen one included, so registering
    // below cannot leave it under two macros or twice under one.
    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
    {
        const MacroControlBroadcaster::ScopedReadLock sl (b);

        if (auto* m = b.getMacroControlData (i))
            m->removeAllParametersWithProcessor (this);
    }

    // Sent even for -1, since the loop may have removed a connection.
    macros->sendChangeMessageFromAnyThread();

    // -1 stops here, with the removal alone done. The range passed on is the one getRange()
    // returns.
    if (index != -1)
        b.addControlledParameter (index, getId(), MacroValue, "Macro Modulator", { 0.0, 1.0 });
}

void MacroModulator::showMacroBadge (int index)
{
    MacroControlledObject::showMacroBadge (index);

    // Breaks the circle in which setMacroIndex() registers, the registration reports back, and the
    // report would register again. A report of the macro already held is ignored as well.
    if (! connecting && index != connectedMacro)
        setMacroIndex (index);
}

void MacroModulator::prepareToPlay (double sampleRate, int blockSize)
{
    TimeVariantModulator::prepareToPlay (sampleRate, blockSize);
    value.prepare (controlRate);
}

void MacroModulator::computeBlock (int startIndex, int numValues) noexcept
{
    // Unlike the other two modulators, this one sends no display message here; applyAttribute()
    // sends it when a macro value arrives.
    value.computeBlock (getBlockValues(), startIndex, numValues);
}

juce::ValueTree MacroModulator::exportAsValueTree() const
{
    using namespace control_modulators_detail;

    auto v = TimeVariantModulator::exportAsValueTree();
    // MacroValue is left out of the state, as it is input delivered by the macro.
    v.setProperty (useTableId, getAttribute (UseTable), nullptr);
    v.setProperty (macroIndexId, getAttribute (MacroIndex), nullptr);
    v.setProperty (smoothTimeId, getAttribute (SmoothTime), nullptr);

    if (useTable)
        v.setProperty (macroTableId, table->exportData(), nullptr);

    return v;
}

void MacroModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    using namespace control_modulators_detail;

    TimeVariantModulator::restoreFromValueTree (v);
    setInternalAttribute (UseTable, (float) v.getProperty (useTableId, 0.0f));
    setInternalAttribute (MacroIndex, (float) v.getProperty (macroIndexId, 0.0f));
    setInternalAttribute (SmoothTime, (float) v.getProperty (smoothTimeId, 0.0f));

    // UseTable has to be restored before this test, since it decides whether curve data is read.
    if (useTable)
        table->restoreData (v.getProperty (macroTableId).toString());
}

} // namespace orva

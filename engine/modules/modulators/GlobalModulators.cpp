/*
 * Lets a modulator anywhere in the tree repeat the values of a modulator inside a
 * GlobalModulatorContainer. GlobalModulator holds the shared part: the connection, stored as a
 * text of two ids, plus the curve and the inversion. The three classes at the end differ in when
 * they read the source: by note at a voice start, once from a running signal at a voice start, or
 * value by value for each block. All of them give a neutral 1.0 while they are not connected.
 */
#include "engine/modules/modulators/GlobalModulators.h"

#include "engine/core/main_controller/MainController.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"

namespace orva {

namespace global_modulators_detail {

// Property names of the exported state; the first two also name the attributes. Changing a string
// makes states stored before lose that value.
const juce::Identifier useTableId ("UseTable");
const juce::Identifier invertedId ("Inverted");
const juce::Identifier tableDataId ("TableData");
const juce::Identifier connectionId ("Connection");

// The main synth chain is where the searches for containers begin. Without a main controller there
// is no root, and nullptr is returned.
Processor* getRoot (Processor& p)
{
    auto* mc = p.getMainController();
    return mc != nullptr ? mc->getMainSynthChain() : nullptr;
}

} // namespace global_modulators_detail

// ownerProcessor is used at once and kept as a reference, so it must not be null and has to
// outlive this object.
GlobalModulator::GlobalModulator (Processor* ownerProcessor)
    : LookupTableProcessor (ownerProcessor->getMainController()),
      globalOwner (*ownerProcessor),
      table (std::make_unique<MidiTable>())
{
    Processor::Iterator<GlobalModulatorContainer> it (global_modulators_detail::getRoot (globalOwner));

    while (auto* c = it.getNextProcessor())
    {
        // Listening to the container's modulator chain lets processorChanged() refresh the editor
        // when a possible source comes or goes.
        c->getModulatorChain()->getHandler()->addListener (this);
        // Remembered so that the destructor can undo the registration with just these containers.
        watchedContainers.add (c);
    }
}

GlobalModulator::~GlobalModulator()
{
    // The handlers must not keep a pointer to this object. An entry that no longer resolves to a
    // container is skipped.
    for (auto& w : watchedContainers)
        if (auto* c = dynamic_cast<GlobalModulatorContainer*> (w.get()))
            c->getModulatorChain()->getHandler()->removeListener (this);

    // Once this modulator is gone, the source's tables show their texts
    // without its registration.
    auto* mc = globalOwner.getMainController();
    juce::WeakReference<LookupTableProcessor> tables (dynamic_cast<LookupTableProcessor*> (source.get()));

    // During a shutdown, or with no message manager, no timer is started.
    if (tables != nullptr && mc != nullptr && ! mc->isBeingDeleted()
        && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // The callback runs 300 ms later, when this object is gone, so it captures the weak
        // reference and not this. If the source has been deleted by then too, get() gives null and
        // nothing happens.
        juce::Timer::callAfterDelay (300, [tables]
        {
            if (auto* t = tables.get())
                t->updateValueTextConverters();
        });
    }
}

void GlobalModulator::processorChanged (Chain::Handler::EventType, Processor*)
{
    // The editor's list of sources follows the container.
    globalOwner.sendChangeMessageFromAnyThread();
}

GlobalModulatorContainer* GlobalModulator::getConnectedContainer() const noexcept
{
    return dynamic_cast<GlobalModulatorContainer*> (container.get());
}

// Both ends have to exist and be of the right type: a container alone, or a source that is no
// modulator, does not count as connected.
bool GlobalModulator::isConnected() const noexcept
{
    return getConnectedContainer() != nullptr && dynamic_cast<Modulator*> (source.get()) != nullptr;
}

juce::String GlobalModulator::getConnectionText() const
{
    auto* c = container.get();
    auto* s = source.get();

    if (c == nullptr || s == nullptr)
        return {};

    // The form that connect() splits again: container "Globals" and source "LFO 1" give
    // "Globals:LFO 1".
    return c->getId() + ":" + s->getId();
}

void GlobalModulator::connect (const juce::String& connectionText)
{
    // An empty text leaves the present connection as it is; it does not disconnect.
    if (connectionText.isEmpty())
        return;

    // The split is at the first colon, so a modulator id may contain further colons but a
    // container id may not.
    const auto containerId = connectionText.upToFirstOccurrenceOf (":", false, false);
    const auto modulatorId = connectionText.fromFirstOccurrenceOf (":", false, false);

    Processor::Iterator<GlobalModulatorContainer> it (global_modulators_detail::getRoot (globalOwner));

    while (auto* c = it.getNextProcessor())
    {
        // The loop does not stop at a match, so of several containers with the same id the last
        // one visited is kept.
        if (c->getId() != containerId)
            continue;

        container = c;
        // The search starts at the container, so a modulator with the same id elsewhere in the
        // tree is not picked up.
        source = findFirstProcessorWithId (c, modulatorId);

        // The source's tables show values as the chain this modulator sits in does.
        if (auto* ltp = dynamic_cast<LookupTableProcessor*> (source.get()))
        {
            // Percent text is the fallback when this modulator sits in no ModulatorChain or the
            // chain sets no converter.
            LookupTableProcessor::ValueTextConverter converter = LookupTableProcessor::getPercentText;

            if (auto* chain = dynamic_cast<ModulatorChain*> (globalOwner.findParentProcessor (false)))
                if (chain->getModulatorHandler().valueToTextConverter)
                    converter = chain->getModulatorHandler().valueToTextConverter;

            ltp->registerValueTextConverter (converter, &globalOwner);
        }
    }
}

float GlobalModulator::tableValue (float v) const noexcept
{
    // Values outside 0..1 read the first or the last entry.
    const int index = juce::jlimit (0, MidiTable::tableSize - 1, (int) (v * 127.0f));
    // The lock is held for the reading of one value, so a block computed through the curve takes
    // it once per value.
    SpinReadWriteLock::ScopedReadLock sl (table->getLock());
    return table->getReadPointer()[index];
}

float GlobalModulator::mapValue (float v) noexcept
{
    if (useTable)
    {
        // The index is worked out before v is replaced by the curve's output, because the display
        // needs the input position. An input of 0.5 gives index 63 and is shown at 63 / 127 =
        // 0.496.
        const int index = juce::jlimit (0, MidiTable::tableSize - 1, (int) (v * 127.0f));
        v = tableValue (v);
        sendTableIndexChangeMessage (false, table.get(), (float) index / 127.0f);
    }

    // Inversion comes last and applies with or without the curve: 0.25 becomes 0.75.
    return inverted ? 1.0f - v : v;
}

float GlobalModulator::getGlobalAttribute (int index) const noexcept
{
    switch (index)
    {
        case UseTable: return useTable ? 1.0f : 0.0f;
        case Inverted: return inverted ? 1.0f : 0.0f;
        default:       return -1.0f;
    }
}

void GlobalModulator::setGlobalAttribute (int index, float value, bool strictUseTable) noexcept
{
    switch (index)
    {
        // The two tests differ between 0 and 0.5: a value of 0.3 switches the curve on normally
        // but leaves it off with strictUseTable.
        case UseTable: useTable = strictUseTable ? value > 0.5f : value != 0.0f; break;
        case Inverted: inverted = value > 0.5f; break;
        default:       break;
    }
}

void GlobalModulator::exportGlobalState (juce::ValueTree& v) const
{
    using namespace global_modulators_detail;

    v.setProperty (useTableId, useTable, nullptr);
    v.setProperty (invertedId, inverted, nullptr);
    // The curve is written whether or not it is in use, so one that is switched off survives a
    // reload.
    v.setProperty (tableDataId, table->exportData(), nullptr);
    v.setProperty (connectionId, getConnectionText(), nullptr);
}

void GlobalModulator::restoreGlobalState (const juce::ValueTree& v)
{
    using namespace global_modulators_detail;

    useTable = (bool) v.getProperty (useTableId, false);
    inverted = (bool) v.getProperty (invertedId, false);
    table->restoreData (v.getProperty (tableDataId).toString());
    // connect() looks the ids up in the tree as it stands now, so the container and its source
    // have to exist already; otherwise no connection is made.
    connect (v.getProperty (connectionId).toString());
}

//==============================================================================
GlobalVoiceStartModulator::GlobalVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m),
      GlobalModulator (this)
{
    addAttribute (global_modulators_detail::useTableId, AttributeRanges::toggle);
    addAttribute (global_modulators_detail::invertedId, AttributeRanges::toggle);
}

juce::ValueTree GlobalVoiceStartModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportGlobalState (v);
    return v;
}

void GlobalVoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreGlobalState (v);
}

float GlobalVoiceStartModulator::computeVoiceStartValue (const OrvaEvent& e) noexcept
{
    // Returns before mapValue(), so an unconnected modulator gives 1.0 even when it is inverted.
    if (! isConnected())
        return 1.0f;

    // The container is asked for the value belonging to this note number, so different notes can
    // get different values from one source.
    const float v = getConnectedContainer()->getVoiceStartValue (source.get(), e.getNoteNumber());
    return mapValue (v);
}

//==============================================================================
GlobalStaticTimeVariantModulator::GlobalStaticTimeVariantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices, m),
      GlobalModulator (this)
{
    addAttribute (global_modulators_detail::useTableId, AttributeRanges::toggle);
    addAttribute (global_modulators_detail::invertedId, AttributeRanges::toggle);
}

juce::ValueTree GlobalStaticTimeVariantModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    exportGlobalState (v);
    return v;
}

void GlobalStaticTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreGlobalState (v);
}

float GlobalStaticTimeVariantModulator::computeVoiceStartValue (const OrvaEvent&) noexcept
{
    if (! isConnected())
        return 1.0f;

    // A source that is no time-variant modulator gives the neutral 1.0.
    auto* tv = dynamic_cast<TimeVariantModulator*> (source.get());
    // Reads the running signal at the moment of the voice start. Curve and inversion also apply to
    // the neutral 1.0, so with inversion on and the curve off such a source gives 0.
    return mapValue (tv != nullptr ? tv->getLastConstantValue() : 1.0f);
}

//==============================================================================
GlobalTimeVariantModulator::GlobalTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      GlobalModulator (this)
{
    addAttribute (global_modulators_detail::useTableId, AttributeRanges::toggle);
    addAttribute (global_modulators_detail::invertedId, AttributeRanges::toggle);
}

juce::ValueTree GlobalTimeVariantModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    exportGlobalState (v);
    return v;
}

void GlobalTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreGlobalState (v);
}

void GlobalTimeVariantModulator::computeBlock (int startIndex, int numValues) noexcept
{
    auto* values = getBlockValues();

    if (values == nullptr || numValues <= 0)
        return;

    values += startIndex;

    // The container receives startIndex, so its pointer already refers to the first value of this
    // block and is read from 0, in step with the shifted values pointer.
    const float* sourceValues = isConnected() ? getConnectedContainer()->getTimeVariantValues (source.get(), startIndex)
                                              : nullptr;

    // Covers a missing connection as well as a container that has no values for the source. Curve
    // and inversion are skipped, so the result is 1.0 in either case.
    if (sourceValues == nullptr)
    {
        juce::FloatVectorOperations::fill (values, 1.0f, numValues);
        displayValue = 1.0f;
        return;
    }

    if (useTable)
    {
        // Uses tableValue() and not mapValue(), which would send a display message and apply the
        // inversion for every single value.
        for (int k = 0; k < numValues; ++k)
            values[k] = tableValue (sourceValues[k]);

        // One message per block, showing where the first source value falls. It is limited to 0..1
        // just as tableValue() limits its index.
        sendTableIndexChangeMessage (false, table.get(), juce::jlimit (0.0f, 1.0f, sourceValues[0]));
    }
    else
    {
        juce::FloatVectorOperations::copy (values, sourceValues, numValues);
    }

    // Works on the output in place, after the curve or the copy, so the source's own values stay
    // untouched for other modulators that read them.
    if (inverted)
        for (int k = 0; k < numValues; ++k)
            values[k] = 1.0f - values[k];

    // The display shows the first value of the block, after curve and inversion.
    displayValue = values[0];
}

} // namespace orva

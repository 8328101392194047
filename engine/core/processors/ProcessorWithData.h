#pragma once

#include <atomic>
#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/data/SliderPackData.h"
#include "engine/core/data/Table.h"

namespace orva
{

class EngineServices;
class Processor;

/** Mix-in of modules that own curve tables: hands the tables to editors and
    scripts, publishes the table position an editor should mark, and gives the
    tables the text converter that matches how the module is used.

    @see Table, SliderPackProcessor, AudioSampleProcessor
*/
class LookupTableProcessor
{
public:
    using ValueTextConverter = std::function<juce::String (float)>;

    /** Sends the table position changes; listeners read the position with
        getLastDisplayedIndex(). */
    class TableChangeBroadcaster : public SafeChangeBroadcaster
    {
    public:
        TableChangeBroadcaster() = default;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableChangeBroadcaster)
    };

    /** The module's main controller gives the pooled updater that delivers
        position messages. Message thread. */
    explicit LookupTableProcessor (EngineServices* engine);
    virtual ~LookupTableProcessor();

    /** The table at the index, or nullptr. */
    virtual Table* getTable (int index) const = 0;

    virtual int getNumTables() const { return 1; }

    /** Publishes the position an editor should mark on a table: stored under a
        spin lock, then sent as a pooled change message (or synchronously).
        The pooled form is for the audio thread: it never blocks or allocates. */
    void sendTableIndexChangeMessage (bool synchronous, Table* table, float index) noexcept;

    /** The table of the last published position, or nullptr when none was
        published or that table no longer belongs to this module. Message thread. */
    Table* getLastDisplayedTable() const;

    /** The last published position. Message thread. */
    float getLastDisplayedIndex() const noexcept;

    TableChangeBroadcaster& getTableChangeBroadcaster() noexcept { return tableChangeBroadcaster; }

    /** Registers the converter of a processor that uses this module's tables,
        replacing its earlier one; when the processor is this module itself,
        replaces the default converter. Then refreshes the tables' converters.
        Message thread. */
    void registerValueTextConverter (const ValueTextConverter& converter, Processor* p);

    /** Every table gets the single registered converter, or the default one
        when none or several are registered. Message thread. */
    void updateValueTextConverters();

    int getNumRegisteredConverters() const noexcept { return registeredConverters.size(); }

    //==============================================================================
    // Converters from a table value (0 to 1) to the text an editor shows.

    /** The value times 100, rounded (ties to even), followed by "%". */
    static juce::String getPercentText (float value);

    /** The value times 127, rounded (ties to even). */
    static juce::String getMidiValueText (float value);

    /** The value in decibels with one decimal and " dB"; -100 at most down. */
    static juce::String getDecibelText (float value);

    /** The value times 12 with two decimals and " st". */
    static juce::String getSemitoneText (float value);

private:
    struct RegisteredConverter
    {
        ValueTextConverter converter;
        juce::WeakReference<Processor> processor;
    };

    // A spin lock that yields after 20 failed attempts.
    struct DisplayLock
    {
        void enter() noexcept;
        void exit() noexcept { state.store (0, std::memory_order_release); }
        std::atomic<int> state { 0 };
    };

    struct ScopedDisplayLock
    {
        explicit ScopedDisplayLock (DisplayLock& l) noexcept : lock (l) { lock.enter(); }
        ~ScopedDisplayLock() { lock.exit(); }
        DisplayLock& lock;
    };

    ValueTextConverter defaultConverter { getPercentText };
    juce::Array<RegisteredConverter> registeredConverters;
    TableChangeBroadcaster tableChangeBroadcaster;

    mutable DisplayLock displayLock;
    const Table* lastDisplayedTable = nullptr; // checked against getTable() before use
    float lastDisplayedIndex = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LookupTableProcessor)
    JUCE_DECLARE_NON_COPYABLE (LookupTableProcessor)
};

//==============================================================================
/** Mix-in of modules that own slider packs. */
class SliderPackProcessor
{
public:
    SliderPackProcessor() = default;
    virtual ~SliderPackProcessor();

    /** The slider pack at the index, or nullptr. */
    virtual SliderPackData* getSliderPackData (int index) = 0;

    /** The same as the non-const form. */
    virtual const SliderPackData* getSliderPackData (int index) const;

    virtual int getNumSliderPacks() const { return 1; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackProcessor)
    JUCE_DECLARE_NON_COPYABLE (SliderPackProcessor)
};

} // namespace orva

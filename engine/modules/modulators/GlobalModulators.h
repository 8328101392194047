#pragma once

#include <memory>

#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/Chain.h"
#include "engine/core/processors/ProcessorWithData.h"

namespace orva {

class GlobalModulatorContainer;

/** What the three global modulators share: the connection to a source
    modulator in a global modulator container, an optional table and an
    inversion flag.

    connect() and the state run on the message or loading thread; the
    value lookups on the audio thread.
*/
class GlobalModulator : public LookupTableProcessor,
                        public Chain::Handler::Listener
{
public:
    enum Parameters { UseTable = 0, Inverted, numParameters };

    /** Watches every global modulator container of the tree for chain changes. */
    explicit GlobalModulator (Processor* owner);
    ~GlobalModulator() override;

    /** "containerId:modulatorId"; empty text changes nothing, a container id
        that matches no container leaves the connection as it was. */
    void connect (const juce::String& connectionText);

    /** The container and the source are alive. */
    bool isConnected() const noexcept;

    /** The container's id, ":" and the source's id; empty without both. */
    juce::String getConnectionText() const;

    Table* getTable (int) const override { return table.get(); }

    void processorChanged (Chain::Handler::EventType type, Processor* p) override;

    GlobalModulatorContainer* getConnectedContainer() const noexcept;
    Processor* getSource() const noexcept { return source.get(); }

    int getNumWatchedContainers() const noexcept { return watchedContainers.size(); }

protected:
    /** The table (when used) and the inversion applied to a source value. */
    float mapValue (float v) noexcept;

    float getGlobalAttribute (int index) const noexcept;
    void setGlobalAttribute (int index, float value, bool strictUseTable) noexcept;

    void exportGlobalState (juce::ValueTree& v) const;
    void restoreGlobalState (const juce::ValueTree& v);

    /** The table entry of a value, limited to the table (values outside 0..1 included). */
    float tableValue (float v) const noexcept;

    Processor& globalOwner;
    std::unique_ptr<MidiTable> table;
    bool useTable = false;
    bool inverted = false;
    juce::WeakReference<Processor> container;
    juce::WeakReference<Processor> source;
    juce::Array<juce::WeakReference<Processor>> watchedContainers;
};

//==============================================================================
/** The value a voice-start modulator of the container stored for the note. */
class GlobalVoiceStartModulator : public VoiceStartModulator,
                                  public GlobalModulator
{
public:
    GlobalVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    static juce::Identifier getClassType() { return "GlobalVoiceStartModulator"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Global Voice Start Modulator"; }
    juce::String getDescription() const override { return "A modulator that connects to a global VoiceStartModulator (eg. Velocity)."; }

    float readAttribute (int index) const override { return getGlobalAttribute (index); }
    void applyAttribute (int index, float v) override { setGlobalAttribute (index, v, false); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;
};

//==============================================================================
/** The current value of a time-variant modulator of the container, taken at note start. */
class GlobalStaticTimeVariantModulator : public VoiceStartModulator,
                                         public GlobalModulator
{
public:
    GlobalStaticTimeVariantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    static juce::Identifier getClassType() { return "GlobalStaticTimeVariantModulator"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Global Static Time Variant Modulator"; }
    juce::String getDescription() const override { return "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO)."; }

    float readAttribute (int index) const override { return getGlobalAttribute (index); }
    void applyAttribute (int index, float v) override { setGlobalAttribute (index, v, true); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float computeVoiceStartValue (const OrvaEvent& e) noexcept override;
};

//==============================================================================
/** The values of a time-variant modulator of the container, block by block. */
class GlobalTimeVariantModulator : public TimeVariantModulator,
                                   public GlobalModulator
{
public:
    GlobalTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);

    static juce::Identifier getClassType() { return "GlobalTimeVariantModulator"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "Global Time Variant Modulator"; }
    juce::String getDescription() const override { return "A modulator that connects to a global TimeVariantModulator (eg. LFO)."; }

    float readAttribute (int index) const override { return getGlobalAttribute (index); }
    void applyAttribute (int index, float v) override { setGlobalAttribute (index, v, false); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    void handleOrvaEvent (const OrvaEvent&) noexcept override {}
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The first value of the last computed range. */
    float getDisplayValue() const noexcept { return displayValue; }

private:
    float displayValue = 1.0f;
};

} // namespace orva

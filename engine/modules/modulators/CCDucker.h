#pragma once

#include <memory>

#include "engine/core/modulation/Modulator.h"
#include "engine/core/processors/ProcessorWithData.h"
#include "engine/modules/dsp/DspHelpers.h"

namespace orva {

/** Plays a drawn curve once over the ducking time each time a chosen MIDI
    controller arrives, and outputs 1.0 otherwise.

    Attributes: any thread; state: message or loading thread; events and
    computeBlock(): audio thread.
*/
class CCDucker : public TimeVariantModulator,
                 public LookupTableProcessor
{
public:
    enum Parameters { ControllerNumber = 0, DuckingTime, SmoothingTime, numParameters };

    CCDucker (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~CCDucker() override;

    static juce::Identifier getClassType() { return "CCDucker"; }

    ProcessorEditorBody* createEditor (ProcessorEditor*) override { return nullptr; }
    juce::Identifier getType() const override { return getClassType(); }
    juce::String getName() const override { return "CC Ducker"; }
    juce::String getDescription() const override { return "deprecated"; }

    float readAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void applyAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    Table* getTable (int) const override { return table.get(); }

    void prepareToPlay (double sampleRate, int blockSize) override;
    void handleOrvaEvent (const OrvaEvent& e) noexcept override;
    void computeBlock (int startIndex, int numValues) noexcept override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Table units (0..512) the curve advances per control value. */
    float getRampIncrement() const noexcept { return increment; }

    /** The curve position, -1 while idle. */
    float getRampPosition() const noexcept { return rampPosition; }

private:
    void calculateIncrement() noexcept;

    float smoothingTime = 0.0f;
    Smoother smoother;
    float duckingTime = 100.0f;
    int controllerNumber = 1;
    std::unique_ptr<SampleLookupTable> table;
    float rampPosition = 0.0f;
    float increment = 0.0f;
    float targetValue = 0.0f;
    float currentValue = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CCDucker)
};

} // namespace orva

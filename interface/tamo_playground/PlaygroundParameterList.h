#pragma once

// The playground's "Parameters" panel: one rotary slider per "set" function
// of the compiled class. Moving a slider hands the playground a job that
// calls the function on the run thread.

#include "interface/tamo_playground/TamoPlayground.h"

#include "engine/dsp_language/compiler/ClassCompiler.h"

namespace tamo
{
namespace jit
{

class TamoPlayground::ParameterList : public juce::Component,
                                      public juce::Slider::Listener
{
public:
    static constexpr int sliderWidth = 128, sliderHeight = 48, columnWidth = 150, rowHeight = 50, topMargin = 5;

    ParameterList() = default;
    ~ParameterList() override;

    /** Rebuilds the sliders from the "set" functions of a compiled class
        (message thread); the generation tells the playground which compile
        the sliders' functions belong to. */
    void updateFromJitObject (const JitObject& obj, int generation = 0);

    /** The same from parameters the callback collection gathered. */
    void setParameters (const juce::Array<CallbackCollection::Parameter>& parameters, int generation);

    /** Two or more when the width holds them, else one. */
    int getNumColumns() const noexcept;

    int getNumSliders() const noexcept { return sliders.size(); }
    juce::Slider* getSlider (int index) const noexcept { return sliders[index]; }
    const CallbackCollection::Parameter& getFunction (int index) const { return functions.getReference (index); }

    void resized() override;
    void sliderValueChanged (juce::Slider* s) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

private:
    void placeSliders();

    int classGeneration = 0;
    juce::Array<CallbackCollection::Parameter> functions;
    orva::GlobalOrvaLookAndFeel look;
    juce::OwnedArray<juce::Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterList)
};

} // namespace jit
} // namespace tamo

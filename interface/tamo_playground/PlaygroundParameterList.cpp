/*
 * Turns a list of named functions into rotary sliders and a slider's movement into a job for the
 * playground. The functions and sliders arrays run in parallel: a slider's index finds its
 * function, so both are cleared and filled together.
 */
#include "interface/tamo_playground/PlaygroundParameterList.h"

namespace tamo
{
namespace jit
{

TamoPlayground::ParameterList::~ParameterList()
{
    // The sliders go before the look they use.
    sliders.clear();
}

void TamoPlayground::ParameterList::updateFromJitObject (const JitObject& obj, int generation)
{
    juce::Array<CallbackCollection::Parameter> parameters;

    for (const auto& name : getParameterNames (obj))
        parameters.add ({ name, reinterpret_cast<CallbackCollection::ParameterFunction> (getParameterFunction (name, obj).function) });

    setParameters (parameters, generation);
}

void TamoPlayground::ParameterList::setParameters (const juce::Array<CallbackCollection::Parameter>& parameters, int generation)
{
    functions.clearQuick();
    sliders.clear();
    classGeneration = generation;

    for (const auto& p : parameters)
    {
        const auto& name = p.name;
        auto* s = new juce::Slider (name);
        s->setLookAndFeel (&look);
        s->setRange (0.0, 1.0, 0.01);
        s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s->setColour (0xff123533, juce::Colour (0x66333333));
        s->setColour (0xff123534, juce::Colour (0xfb111111));
        s->setColour (0xff123535, juce::Colour (0x4cffffff));
        s->setColour (0xff123536, juce::Colours::white);
        s->addListener (this);
        functions.add (p);
        addAndMakeVisible (s);
        s->setSize (sliderWidth, sliderHeight);
        sliders.add (s);
    }

    // Five sliders in two columns give 5 / 2 * 60 + 60 = 180 pixels. placeSliders() is called
    // explicitly because setSize() triggers no resized() when the size stays the same.
    setSize (getWidth(), (sliders.size() / getNumColumns()) * 60 + 60);
    placeSliders();
}

int TamoPlayground::ParameterList::getNumColumns() const noexcept
{
    // A width of 300 gives 2 columns; anything below 300, including 0 before the first layout,
    // gives 1, so the divisions by this number are defined.
    const int columns = getWidth() / columnWidth;
    return columns >= 2 ? columns : 1;
}

void TamoPlayground::ParameterList::placeSliders()
{
    const int columns = getNumColumns();

    for (int k = 0; k < sliders.size(); ++k)
        sliders[k]->setTopLeftPosition ((k % columns) * columnWidth, topMargin + (k / columns) * rowHeight);
}

void TamoPlayground::ParameterList::resized()
{
    placeSliders();
}

void TamoPlayground::ParameterList::sliderValueChanged (juce::Slider* s)
{
    const int i = sliders.indexOf (s);
    const auto f = juce::isPositiveAndBelow (i, functions.size()) ? functions[i].f : nullptr;

    if (f == nullptr)
        return;

    auto* playground = findParentComponentOfClass<TamoPlayground>();

    if (playground == nullptr)
        return;

    // The run thread calls it only while the class of this compile is bound.
    const double v = s->getValue();
    // The job holds copies of the function pointer and the value, so it doesn't touch the slider,
    // which a rebuild may have deleted before the run thread gets to it.
    playground->setPendingParameterJob (s->getName(), classGeneration, [f, v] { f (v); });
}

} // namespace jit
} // namespace tamo

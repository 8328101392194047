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

void TamoPlayground::ParameterList::updateFromJitObject (const JitObject& obj)
{
    const auto names = getParameterNames (obj);
    functions.clearQuick();
    sliders.clear();
    compiled = obj;

    for (const auto& name : names)
    {
        auto* s = new juce::Slider (name);
        s->setLookAndFeel (&look);
        s->setRange (0.0, 1.0, 0.01);
        s->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s->setColour (0xff123533, juce::Colour (0x66333333));
        s->setColour (0xff123534, juce::Colour (0xfb111111));
        s->setColour (0xff123535, juce::Colour (0x4cffffff));
        s->setColour (0xff123536, juce::Colours::white);
        s->addListener (this);
        functions.add (getParameterFunction (name, obj));
        addAndMakeVisible (s);
        s->setSize (sliderWidth, sliderHeight);
        sliders.add (s);
    }

    setSize (getWidth(), (sliders.size() / getNumColumns()) * 60 + 60);
    placeSliders();
}

int TamoPlayground::ParameterList::getNumColumns() const noexcept
{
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
    const auto f = juce::isPositiveAndBelow (i, functions.size()) ? functions.getReference (i) : FunctionDesc();

    if (f.function == nullptr)
        return;

    auto* playground = findParentComponentOfClass<TamoPlayground>();

    if (playground == nullptr)
        return;

    // The job holds the class, so the code it calls outlives any recompile.
    const double v = s->getValue();
    auto owner = compiled;
    auto* native = reinterpret_cast<CallbackCollection::ParameterFunction> (f.function);
    playground->setPendingParameterJob (s->getName(), compiled.getClass(), [native, v, owner] {
        if (native != nullptr)
            native (v);
    });
}

} // namespace jit
} // namespace tamo

/*
 * Shows a script slider pack as a SliderPack widget that works on the component's own slider pack
 * data. Range, flash and overlay settings are written to that data, colours and slider widths to
 * the widget. Changes from the model come in through applyValue(); a slider changed in the widget
 * goes out through sliderPackChanged(), which sends the slider's index, not its value.
 */
#include "interface/script_view/SliderPackWrapper.h"

#include "engine/scripting/base/MessageThreadScriptLock.h"
#include "interface/script_view/ScriptContentComponent.h"

#include <cmath>

namespace orva::ScriptCreatedComponentWrappers
{

namespace
{

using SSP = ScriptingApi::ScriptSliderPack;
using SC = ScriptingApi::Content::ScriptComponent;

} // namespace

SliderPackWrapper::SliderPackWrapper (ScriptContentComponent& h, int i) : ScriptCreatedComponentWrapper (h, i)
{
    auto* sp = getScriptSliderPack();

    if (sp == nullptr)
        return;

    auto* pack = new SliderPack (&sp->getSliderPackData());
    pack->addListener (this);
    pack->setName (sp->getName().toString());
    pack->setSliderWidths (juce::var (sp->getWidthArray()));
    pack->resized();
    setComponent (pack);

    // Must follow setComponent(): without a widget, applyProperty() returns early and the initial
    // settings would be lost.
    applyInitialProperties();
}

SliderPackWrapper::~SliderPackWrapper()
{
    // The base class destroys the widget only after this destructor, so the listener has to go
    // while this part of the object still exists.
    if (auto* pack = getSliderPack())
        pack->removeListener (this);
}

void SliderPackWrapper::updateRange()
{
    auto* sp = getScriptSliderPack();
    auto* pack = getSliderPack();

    // A component that uses other data leaves that data's range alone; its own limits and step
    // apply only to its own data.
    if (sp == nullptr || pack == nullptr || sp->isUsingOtherData())
        return;

    auto* data = pack->getData();

    if (data == nullptr)
        return;

    const double min = finiteOr (sp->getScriptObjectPropertyByIndex (SC::Min), 0.0);
    const double max = finiteOr (sp->getScriptObjectPropertyByIndex (SC::Max), 1.0);
    const double step = juce::jmax (0.0, finiteOr (sp->getScriptObjectPropertyByIndex (SSP::StepSize), 0.0));

    // The maximum is raised to the minimum if it is lower, so 5 and 2 give 5..5 and not a reversed
    // range. A negative step has already become 0.
    data->setRange (min, juce::jmax (min, max), step);
    pack->updateSliders();
}

void SliderPackWrapper::updateColours()
{
    auto* sp = getScriptSliderPack();
    auto* pack = getSliderPack();

    if (sp == nullptr || pack == nullptr)
        return;

    using Content = ScriptingApi::Content;
    auto colour = [sp] (int i) { return Content::colourFromVar (sp->getScriptObjectPropertyByIndex (i)); };

    // The thumb and track colours go to every slider, the others to the pack alone.
    pack->setColour (juce::Slider::thumbColourId, colour (SC::ItemColour));
    // The qualified call goes past SliderPack's own setColour(), which would pass the colour on to
    // the sliders.
    pack->juce::Component::setColour (juce::Slider::textBoxOutlineColourId, colour (SC::ItemColour2));
    pack->juce::Component::setColour (juce::Slider::backgroundColourId, colour (SC::BgColour));
    pack->setColour (juce::Slider::trackColourId, colour (SC::TextColour));
    pack->repaint();
}

void SliderPackWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::applyProperty (propertyIndex, newValue);

    auto* pack = getSliderPack();

    if (pack == nullptr || getScriptSliderPack() == nullptr)
        return;

    switch (propertyIndex)
    {
        case SC::Min:
        case SC::Max:
        case SSP::StepSize:
            // The data takes the three numbers together, so a change of one reads all of them
            // again from the component.
            updateRange();
            break;
        case SC::BgColour:
        case SC::ItemColour:
        case SC::ItemColour2:
        case SC::TextColour:
            updateColours();
            break;
        case SSP::FlashActive:
            if (auto* data = pack->getData())
                data->setFlashActive ((bool) newValue);
            break;
        case SSP::ShowValueOverlay:
            if (auto* data = pack->getData())
                data->setShowValueOverlay ((bool) newValue);
            break;
        default:
            break;
    }
}

void SliderPackWrapper::applyAllProperties()
{
    updateColours();
}

// The argument is unused: it carries no slider values, which are read from the shared data
// instead.
void SliderPackWrapper::applyValue (const juce::var&)
{
    auto* sp = getScriptSliderPack();
    auto* pack = getSliderPack();

    if (sp == nullptr || pack == nullptr)
        return;

    pack->setSliderWidths (juce::var (sp->getWidthArray()));
    pack->resized();

    auto* data = pack->getData();
    const int numValues = data != nullptr ? data->getNumSliders() : 0;

    // With equal counts a refresh is enough. If the data has 16 sliders and the widget 8, the
    // widget is set to 16; empty or missing data counts as 0 and leaves the widget's sliders as
    // they are.
    if (pack->getNumSliders() == numValues)
    {
        pack->updateSliders();
        pack->repaint();
    }
    else if (numValues > 0)
    {
        pack->setNumSliders (numValues);
    }
}

void SliderPackWrapper::sliderPackChanged (SliderPack*, int index)
{
    // The model is written under the script lock; a busy engine gets the index later.
    const MessageThreadScriptLock sl (getHost().getEngine());
    juce::WeakReference<ScriptCreatedComponentWrapper> safeThis (this);

    // The retry runs this whole method again and so asks for the lock anew. Its key differs from
    // the one for waiting properties, which is the wrapper itself.
    if (! getHost().lockModelOrRetry (sl, &changedIndexKey, [safeThis, index]
                                      {
                                          // The weak reference is of the base type, so the cast is
                                          // needed to get back here; it gives null when the
                                          // wrapper has gone.
                                          if (auto* w = dynamic_cast<SliderPackWrapper*> (safeThis.get()))
                                              w->sliderPackChanged (w->getSliderPack(), index);
                                      }))
        return;

    // The control callback gets this index as its value and so learns which slider changed.
    sendValueToModel (index);
}

} // namespace orva::ScriptCreatedComponentWrappers

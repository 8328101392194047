// The control kinds that an interface script adds by name.

#include "scripting/interface/ScriptControls.h"

#include "scripting/interface/ScriptAudioWaveform.h"
#include "scripting/interface/ScriptButton.h"
#include "scripting/interface/ScriptComboBox.h"
#include "scripting/interface/ScriptFloatingTile.h"
#include "scripting/interface/ScriptImage.h"
#include "scripting/interface/ScriptLabel.h"
#include "scripting/interface/ScriptPanel.h"
#include "scripting/interface/ScriptSlider.h"
#include "scripting/interface/ScriptSliderPack.h"
#include "scripting/interface/ScriptTable.h"
#include "scripting/interface/ScriptedViewport.h"

namespace orva::ScriptingApi
{

namespace
{
// Makes the control kinds known to Content and gives interface scripts the methods that add them.
// registerKind() ties a type's static object name to a creator for that type, registerKinds() does
// so for the whole list, and addMethodsTo() sets the add methods on one content after making sure
// that the list is registered.
template <class T>
void registerKind()
{
    // The lambda captures nothing: the type is fixed by the template argument, so each kind gets a
    // creator of its own.
    Content::registerComponentType (T::getStaticObjectName(),
        [] (ProcessorWithScriptingContent* p, Content& c, const juce::Identifier& n, int x, int y) -> Content::ScriptComponent*
        {
            return new T (p, c, n, x, y);
        });
}
} // namespace

void ScriptControls::registerKinds()
{
    // A local static is initialised once, even when several threads arrive together, so the kinds
    // are registered on the first call and later calls do nothing. The bool exists only to run the
    // lambda.
    static const bool registered = []
    {
        registerKind<ScriptSlider>();
        registerKind<ScriptButton>();
        registerKind<ScriptComboBox>();
        registerKind<ScriptLabel>();
        registerKind<ScriptImage>();
        registerKind<ScriptTable>();
        registerKind<ScriptSliderPack>();
        registerKind<ScriptAudioWaveform>();
        registerKind<ScriptPanel>();
        registerKind<ScriptedViewport>();
        registerKind<ScriptFloatingTile>();
        return true;
    }();

    juce::ignoreUnused (registered);
}

void ScriptControls::addMethodsTo (Content& content)
{
    registerKinds();
    // A kind stands in two lists: registerKinds() holds its creator, this one its script method.
    // The method name need not follow the type name, as addKnob makes a ScriptSlider. The creators
    // allocate with new, which fits the notOnAudioThread mark on every entry.
    content.setMethod ("addKnob", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptSlider>);
    content.setMethod ("addButton", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptButton>);
    content.setMethod ("addComboBox", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptComboBox>);
    content.setMethod ("addLabel", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptLabel>);
    content.setMethod ("addImage", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptImage>);
    content.setMethod ("addTable", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptTable>);
    content.setMethod ("addSliderPack", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptSliderPack>);
    content.setMethod ("addAudioWaveform", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptAudioWaveform>);
    content.setMethod ("addPanel", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptPanel>);
    content.setMethod ("addViewport", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptedViewport>);
    content.setMethod ("addFloatingTile", ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptFloatingTile>);
}

} // namespace orva::ScriptingApi

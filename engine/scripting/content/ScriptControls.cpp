// The control kinds that an interface script adds by name.

#include "engine/scripting/content/ScriptControls.h"

#include "engine/scripting/content/ScriptAudioWaveform.h"
#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptFloatingTile.h"
#include "engine/scripting/content/ScriptImage.h"
#include "engine/scripting/content/ScriptLabel.h"
#include "engine/scripting/content/ScriptPanel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "engine/scripting/content/ScriptSliderPack.h"
#include "engine/scripting/content/ScriptTable.h"
#include "engine/scripting/content/ScriptedViewport.h"

namespace orva::ScriptingApi
{

namespace
{
// Makes each control kind reachable in two ways: by its type name, through a factory that rebuilds
// from a property tree can use, and by a script method of a Content. registerKind() supplies the
// factory and addMethodsTo() the methods. addMethodsTo() registers the kinds first, so a Content
// that has the methods can also count on the factories.
template <class T>
void registerKind()
{
    Content::registerComponentType (T::getStaticObjectName(),
        [] (ProcessorWithScriptingContent* p, Content& c, const juce::Identifier& n, int x, int y) -> Content::ScriptComponent*
        {
            return new T (p, c, n, x, y);
        });
}
} // namespace

void ScriptControls::registerKinds()
{
    // The initialiser of a local static runs on the first call only, and a thread that arrives
    // meanwhile waits until it has finished.
    static const bool registered = []
    {
        // A new kind needs a line here and a method in addMethodsTo(). With the method alone,
        // scripts could add it but its type name would have no factory.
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

    // The flag exists only for its initialiser; this keeps compilers from warning that it is
    // unused.
    juce::ignoreUnused (registered);
}

void ScriptControls::addMethodsTo (Content& content)
{
    // Named once: every Content (one per script processor) sets the same methods.
    static const struct
    {
        const juce::Identifier addKnob { "addKnob" };
        const juce::Identifier addButton { "addButton" };
        const juce::Identifier addComboBox { "addComboBox" };
        const juce::Identifier addLabel { "addLabel" };
        const juce::Identifier addImage { "addImage" };
        const juce::Identifier addTable { "addTable" };
        const juce::Identifier addSliderPack { "addSliderPack" };
        const juce::Identifier addAudioWaveform { "addAudioWaveform" };
        const juce::Identifier addPanel { "addPanel" };
        const juce::Identifier addViewport { "addViewport" };
        const juce::Identifier addFloatingTile { "addFloatingTile" };
    } names;

    registerKinds();
    // The template argument alone decides the kind. With only a name, as in addKnob("Gain"), the
    // position is 0, 0. A later addKnob("Gain", 10, 20) makes no second knob but moves the first
    // and returns it; a name held by another kind, or an empty one, yields null. Adding creates
    // objects, hence notOnAudioThread.
    content.setMethod (names.addKnob, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptSlider>);
    content.setMethod (names.addButton, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptButton>);
    content.setMethod (names.addComboBox, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptComboBox>);
    content.setMethod (names.addLabel, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptLabel>);
    content.setMethod (names.addImage, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptImage>);
    content.setMethod (names.addTable, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptTable>);
    content.setMethod (names.addSliderPack, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptSliderPack>);
    content.setMethod (names.addAudioWaveform, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptAudioWaveform>);
    content.setMethod (names.addPanel, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptPanel>);
    content.setMethod (names.addViewport, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptedViewport>);
    content.setMethod (names.addFloatingTile, ApiClass::notOnAudioThread, Content::addComponentFromScript<ScriptFloatingTile>);
}

} // namespace orva::ScriptingApi

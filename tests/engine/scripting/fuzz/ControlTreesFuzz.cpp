// Fuzz target for the interface trees a host's state or a preset brings: the
// input (XML text, else a binary value tree) is taken as a stored interface
// ("UIData", or one "ContentProperties") that the components are rebuilt
// from, and as a "Content" of control values that is applied (to knobs,
// buttons, a table, a slider pack and a waveform among others). The values
// then exported must restore and export again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/EngineComposition.h"
#include "engine/core/services/BoundedParsing.h"
#include "tests/FuzzChecks.h"
#include "tests/MessageLoop.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace
{

using orva::fuzz::check;
using orva::fuzz::toBytes;

const char* const script = "const var k = Content.addKnob(\"Knob\");\nk.setMode(\"Frequency\");\n"
                           "const var b = Content.addButton(\"Button\");\n"
                           "const var c = Content.addComboBox(\"Combo\");\nc.set(\"items\", \"A\\nB\");\n"
                           "const var l = Content.addLabel(\"Label\");\nl.set(\"saveInPreset\", true);\n"
                           "const var i = Content.addImage(\"Image\");\n"
                           "const var t = Content.addTable(\"Table\");\n"
                           "const var p = Content.addSliderPack(\"Pack\");\np.set(\"sliderAmount\", 8);\n"
                           "const var w = Content.addAudioWaveform(\"Waveform\");\n"
                           "function onControl(number, value)\n{\n}\n";

struct Engine
{
    Engine()
    {
        juce::Logger::setCurrentLogger (&quiet);
        processor = new orva::test::TestScriptProcessor (&controller, "Interface");
        controller.getChain().getMidiProcessorChain()->getHandler()->add (processor, nullptr);

        processor->parseSnippetsFromString (script, true);
        processor->compileScript();
        orva::test::dispatchWaitingMessages();

        auto& content = *processor->getScriptingContent();
        scriptInterface = content.getContentProperties().createCopy();
        scriptValues = content.exportAsValueTree();
    }

    ~Engine() { juce::Logger::setCurrentLogger (nullptr); }

    /** Back to the controls the script made, with their first values: every
        input starts there, whatever the one before it left. */
    void reset()
    {
        auto& content = *processor->getScriptingContent();
        content.setContentPropertyData (scriptInterface.createCopy(), true);
        content.restoreFromValueTree (scriptValues);
    }

    /** The tick of the content's update timer, which runs once the
        interface is shown: the views' updates the controls asked for. */
    void serveUpdates() { processor->getScriptingContent()->getUpdateDispatcher().timerCallback(); }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;

    struct ModuleTypes
    {
        ModuleTypes() { orva::composeEngineLibraries(); }
    } moduleTypes;

    orva::test::SynthController controller;
    orva::test::TestScriptProcessor* processor = nullptr;
    juce::ValueTree scriptInterface, scriptValues;
};

Engine& getEngine()
{
    static Engine engine;
    return engine;
}

juce::ValueTree readInput (const uint8_t* data, size_t size)
{
    auto parsed = orva::BoundedParsing::parseXml (data, size);

    if (parsed.xml != nullptr)
        return juce::ValueTree::fromXml (*parsed.xml);

    return orva::BoundedParsing::readValueTree (data, size).tree;
}

void rebuildFrom (Engine& engine, const juce::ValueTree& input)
{
    auto& content = *engine.processor->getScriptingContent();
    auto tree = input.createCopy();

    if (tree.hasType ("UIData"))
        tree = tree.getChildWithProperty ("DeviceType", "Desktop");

    if (! tree.isValid())
        return;

    orva::ScriptingApi::Content::sanitiseNumericProperties (tree);
    content.setContentPropertyData (tree, true);

    int numElements = 0;
    std::function<void (const juce::ValueTree&)> count = [&] (const juce::ValueTree& v)
    {
        for (const auto& child : v)
        {
            ++numElements;
            count (child);
        }
    };
    count (tree);

    check (content.getNumComponents() <= numElements);
}

void applyValues (Engine& engine, const juce::ValueTree& values)
{
    auto& content = *engine.processor->getScriptingContent();

    try
    {
        content.restoreAllControlsFromPreset (values);
    }
    catch (const juce::String&)
    {
    }

    const auto exported = content.exportAsValueTree();
    content.restoreFromValueTree (exported);
    const auto again = content.exportAsValueTree();

    if (toBytes (again) != toBytes (exported))
    {
        std::fprintf (stderr, "exported:\n%s\nrestored and exported again:\n%s\n",
                      exported.toXmlString().toRawUTF8(), again.toXmlString().toRawUTF8());
        check (false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    const auto input = readInput (data, size);

    if (input.isValid())
    {
        applyValues (engine, input);
        rebuildFrom (engine, input);
        applyValues (engine, input);
        engine.serveUpdates();
        engine.reset();
        engine.serveUpdates();
    }

    orva::test::dispatchWaitingMessages();
    return 0;
}

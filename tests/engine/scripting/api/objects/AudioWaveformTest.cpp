// The audio waveform component of an interface script in the container's
// MIDI chain, beside an audio loop player, a sampler and the script module's
// own audio files: its properties, the modules it offers, and the file name
// and range of its module as the stored interface carries them.

#include <gtest/gtest.h>

#include "engine/modules/synths/AudioLooper.h"
#include "engine/scripting/content/ScriptAudioWaveform.h"
#include "tests/engine/scripting/api/objects/ObjectTestRig.h"

namespace orva
{
namespace
{

using ScriptingApi::ScriptAudioWaveform;

// Length of loop.wav. The range cases depend on it: a stored end of 5000 comes back as 1000.
constexpr int loopLength = 1000;

// Each test starts with a looper, a sampler and a script module in place and one waveform named
// "Wave" that is connected to none of them. The fixture deletes none of its raw pointers.
struct ScriptAudioWaveformComponent : public ::testing::Test
{
    ScriptAudioWaveformComponent()
    {
        looper = new AudioLooper (&rig.controller, "Looper", 4);
        rig.controller.getChain().getHandler()->add (looper, nullptr);
        script = test::addObjectScript (rig, &rig.controller.getChain(), "Panel");

        wav = test::writeWav (rig.project.root.getChildFile ("loop.wav"), test::makeSignal (0, 2, loopLength));
        otherWav = test::writeWav (rig.project.root.getChildFile ("other.wav"), test::makeSignal (1, 2, 400));

        // run() hands back the error text, so an empty string means the script went through. The
        // 10 and 20 are read back later as the x and y properties.
        EXPECT_EQ (script->run ("const var w = Content.addAudioWaveform(\"Wave\", 10, 20);"), "");
        // The cast gives null if the component is missing or of another type. A constructor can't
        // use ASSERT macros, so the first test asserts on the pointer instead.
        waveform = dynamic_cast<ScriptAudioWaveform*> (script->getScriptingContent()->getComponentWithName ("Wave").get());
    }

    juce::var property (const char* id) const { return waveform->getScriptObjectProperty (id); }

    // Connects through the setter that sends the change message; the tests look the module up
    // straight afterwards, with no message loop run in between.
    void connectTo (const juce::String& moduleId)
    {
        waveform->setScriptObjectPropertyWithChangeMessage ("processorId", moduleId);
    }

    test::ModuleScriptRig rig;
    AudioLooper* looper = nullptr;
    test::ObjectScriptProcessor* script = nullptr;
    ScriptAudioWaveform* waveform = nullptr;
    juce::File wav, otherWav;
};

//==============================================================================
TEST_F (ScriptAudioWaveformComponent, PropertiesAndTheModulesItOffers)
{
    ASSERT_NE (waveform, nullptr);
    EXPECT_EQ (waveform->objectTypeId().toString(), "ScriptAudioWaveform");

    struct Default
    {
        const char* id;
        juce::var value;
    };

    // Apart from x and y, which the script passed in, these are values nobody has set. The colours
    // are cast to int64 because a value such as 0xff555555 doesn't fit a signed int and juce::var
    // has no constructor for an unsigned one.
    const Default defaults[] = {
        { "x", 10 }, { "y", 20 }, { "width", 200 }, { "height", 100 },
        { "bgColour", (juce::int64) 0xff555555 }, { "itemColour", (juce::int64) 0xa2181818 },
        { "itemColour2", (juce::int64) 0xffcccccc }, { "itemColour3", (juce::int64) 0x22ffffff },
        { "opaque", true }, { "showLines", false }, { "showFileName", true }, { "sampleIndex", -1 },
    };

    for (const auto& d : defaults)
    {
        SCOPED_TRACE (d.id);
        EXPECT_TRUE (property (d.id) == d.value) << property (d.id).toString();
    }

    EXPECT_EQ (waveform->getIdFor (ScriptAudioWaveform::SampleIndex).toString(), "sampleIndex");

    const auto names = waveform->getAllPropertyNames();

    // These are left out of the list of names only; a hidden property such as macroControl can
    // still be asked for its options, as the check further down does.
    for (auto hidden : { "text", "min", "max", "defaultValue", "macroControl", "pluginParameterName",
                         "isMetaParameter", "linkedTo", "useUndoManager" })
        EXPECT_FALSE (names.contains (hidden)) << hidden;

    for (auto shown : { "isPluginParameter", "processorId", "itemColour3", "sampleIndex" })
        EXPECT_TRUE (names.contains (shown)) << shown;

    // Audio-file players, then samplers, then script modules with audio files.
    EXPECT_EQ (waveform->getOptionsFor ("processorId"), (juce::StringArray { "Looper", "Sampler", "Panel" }));
    EXPECT_EQ (waveform->getOptionsFor ("macroControl").size(), 9) << "other properties keep the base's options";

    connectTo ("Looper");
    EXPECT_EQ (waveform->getAudioProcessor(), static_cast<AudioSampleProcessor*> (looper));
    EXPECT_EQ (waveform->getSampler(), nullptr);

    // The write is dropped entirely: the property reads back empty and the value tree gains no
    // entry that a stored interface would carry along.
    waveform->setScriptObjectPropertyWithChangeMessage ("parameterId", "Gain");
    EXPECT_EQ (property ("parameterId").toString(), "");
    EXPECT_FALSE (waveform->getPropertyValueTree().hasProperty ("parameterId"));

    // A waveform shows either an audio-file player or a sampler, so connecting to the sampler has
    // to let go of the looper.
    connectTo ("Sampler");
    EXPECT_EQ (waveform->getSampler(), rig.sampler);
    EXPECT_EQ (waveform->getAudioProcessor(), nullptr);
}

TEST_F (ScriptAudioWaveformComponent, AStoredInterfaceMakesItAgain)
{
    auto* content = script->getScriptingContent();
    // The default is false, so a true after the rebuild can only have come from the stored
    // property data.
    waveform->setScriptObjectPropertyWithChangeMessage ("showLines", true);
    // The rebuild makes the components again, so the old pointer must not be used after it; the
    // new one is fetched by name.
    waveform = nullptr;

    content->rebuildComponentsFromPropertyData();

    auto* rebuilt = dynamic_cast<ScriptAudioWaveform*> (content->getComponentWithName ("Wave").get());
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_TRUE ((bool) rebuilt->getScriptObjectProperty ("showLines"));
    EXPECT_EQ ((int) rebuilt->getScriptObjectProperty ("x"), 10);
}

TEST_F (ScriptAudioWaveformComponent, ExportsTheFileAndRangeOfItsModule)
{
    // The looper gets its file and range before the waveform is connected, so the first export
    // shows that nothing is taken from a module that merely exists.
    looper->setLoadedFile (wav.getFullPathName());
    looper->setRange ({ 10, 500 });

    auto unconnected = waveform->exportAsValueTree();
    EXPECT_FALSE (unconnected.hasProperty ("rangeStart"));
    EXPECT_FALSE (unconnected.hasProperty ("fileName"));

    connectTo ("Looper");
    const auto v = waveform->exportAsValueTree();
    EXPECT_EQ (v.getProperty ("id").toString(), "Wave");
    EXPECT_EQ ((int) v.getProperty ("rangeStart"), 10);
    EXPECT_EQ ((int) v.getProperty ("rangeEnd"), 500);
    EXPECT_EQ (v.getProperty ("fileName").toString(), looper->getFileName());
    EXPECT_TRUE (v.getProperty ("fileName").toString().isNotEmpty());

    // The range goes back with the file.
    looper->setLoadedFile ({});
    // The looper was emptied just before, so both the name and the range checked below must come
    // from the tree.
    waveform->restoreFromValueTree (v);
    EXPECT_EQ (looper->getFileName(), v.getProperty ("fileName").toString());
    EXPECT_EQ (looper->getRange(), juce::Range<int> (10, 500));
}

TEST_F (ScriptAudioWaveformComponent, RestoresTheModulesFileAndRange)
{
    connectTo ("Looper");

    // One stored tree and the state expected of the looper after restoring it. The file pointers
    // refer to the fixture's two files.
    struct Case
    {
        const char* name;
        bool withId;
        juce::File* file;
        juce::var rangeStart, rangeEnd;
        juce::File* expectedFile;
        juce::Range<int> expectedRange;
    };

    // A void var marks a case without a stored range; both range properties are then left out of
    // the tree.
    const juce::var none;

    // The start is kept and the end is fitted to it and to the file: 100 to 50 becomes the empty
    // range 100 to 100, and 900 to 5000 in a file of 1000 becomes 900 to 1000. Without a range,
    // other.wav plays whole, 0 to 400.
    const Case cases[] = {
        { "an end below the start", true, &otherWav, 100, 50, &otherWav, { 100, 100 } },
        { "a range", true, &wav, 10, 20, &wav, { 10, 20 } },
        { "no range: the whole file", true, &otherWav, none, none, &otherWav, { 0, 400 } },
        { "a range beyond the file", true, &wav, 900, 5000, &wav, { 900, 1000 } },
        { "no id: nothing", false, &otherWav, 5, 6, &wav, { 0, 1000 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from loop.wav at full range. The case without an id expects exactly
        // this state to remain, and no case sees what the one before it left.
        looper->setLoadedFile (wav.getFullPathName());
        looper->setRange ({ 0, loopLength });

        juce::ValueTree v ("Control");

        if (c.withId)
            v.setProperty ("id", "Wave", nullptr);

        v.setProperty ("type", "ScriptAudioWaveform", nullptr);
        // Stored as 0.5 so that the 0 read back below shows that restoring skips it.
        v.setProperty ("value", 0.5, nullptr);
        v.setProperty ("fileName", c.file->getFullPathName(), nullptr);

        if (! c.rangeStart.isVoid())
        {
            v.setProperty ("rangeStart", c.rangeStart, nullptr);
            v.setProperty ("rangeEnd", c.rangeEnd, nullptr);
        }

        waveform->restoreFromValueTree (v);
        EXPECT_EQ (looper->getFileName(), c.expectedFile->getFullPathName());
        EXPECT_EQ (looper->getRange(), c.expectedRange);
        EXPECT_EQ ((double) waveform->getValue(), 0.0) << "the value is not restored";
    }
}

TEST_F (ScriptAudioWaveformComponent, SampleIndexSelectsAnAudioFileOfTheScriptModule)
{
    // Makes slots 0 and 1, the only two indices that select a file below.
    auto* first = script->getOrCreateAudioFile (0);
    auto* second = script->getOrCreateAudioFile (1);
    ASSERT_EQ (script->getNumAudioFiles(), 2);

    const auto select = [this] (int index) { waveform->setScriptObjectPropertyWithChangeMessage ("sampleIndex", index); };

    select (0);
    EXPECT_EQ (waveform->getAudioFile(), nullptr) << "no module that holds audio files is connected";

    connectTo ("Panel");
    select (1);
    EXPECT_EQ (waveform->getAudioFile(), second);
    // There is no slot 5: the property takes the number as given while the waveform stays on the
    // file of slot 1. The two can therefore disagree.
    select (5);
    EXPECT_EQ (waveform->getAudioFile(), second) << "beyond the slots: kept";
    EXPECT_EQ ((int) property ("sampleIndex"), 5);
    select (0);
    EXPECT_EQ (waveform->getAudioFile(), first);
    // An index of -1, which is also the default, selects no file, unlike an index past the end,
    // which keeps the last one.
    select (-1);
    EXPECT_EQ (waveform->getAudioFile(), nullptr);
}

TEST_F (ScriptAudioWaveformComponent, ResettingTheValueUnloadsTheModulesFile)
{
    looper->setLoadedFile (wav.getFullPathName());
    connectTo ("Looper");
    // Asserted first, so that the length of 0 after the reset is a real change.
    ASSERT_EQ (looper->getTotalLength(), loopLength);

    // The reset acts on the connected module and not only on the component: the looper itself
    // loses its file.
    waveform->resetValueToDefault();
    EXPECT_EQ (looper->getTotalLength(), 0);
    EXPECT_EQ (looper->getFileName(), "");
}

} // namespace
} // namespace orva

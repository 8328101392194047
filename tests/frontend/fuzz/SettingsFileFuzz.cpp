// Fuzz target for the settings files: the input is read as each of the three
// categories the store keeps, and as the device state the device manager is
// opened from. Whatever is read holds only values in their ranges.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/services/BoundedParsing.h"
#include "tests/FuzzChecks.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/frontend/SettingsFixtures.h"

namespace
{

using orva::fuzz::check;
using namespace orva::OrvaSettings::Ids;

// Built on the first input and kept for the whole run, so every input is read through the same
// data object. Members are destroyed in reverse order of declaration, so the folder, the manager
// and the player outlive the controller that uses them.
struct Reader
{
    Reader()
    {
        // Set before anything else is built, so that messages logged during construction go to the
        // silent logger too.
        juce::Logger::setCurrentLogger (&quiet);
        controller = std::make_unique<orva::test::SettingsController> (&manager, &player);
        controller->setMidiInputs (std::make_unique<orva::test::TestMidiInputs> (juce::StringArray { "Test Keys", "Test Pads" }));
        data = std::make_unique<orva::OrvaSettings::Data> (controller.get());
    }

    ~Reader()
    {
        // data was given the controller's raw pointer, so it goes first. Both are torn down while
        // the silent logger is still installed.
        data = nullptr;
        controller = nullptr;
        // JUCE does not own the current logger. The pointer must be cleared before quiet, a member
        // of this object, is destroyed.
        juce::Logger::setCurrentLogger (nullptr);
    }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    orva::test::ScopedAppDataFolder appData { "settings_fuzz" };
    orva::test::SettingsDeviceManager manager { {} };
    juce::AudioProcessorPlayer player;
    std::unique_ptr<orva::test::SettingsController> controller;
    std::unique_ptr<orva::OrvaSettings::Data> data;
};

// A missing child gives an invalid tree, whose property reads as empty text. That passes a length
// check, but as a number it would be 0 and fail a lower bound, so the range checks ask isValid()
// first.
juce::String valueOf (const juce::ValueTree& tree, const juce::Identifier& id)
{
    return tree.getChildWithName (id).getProperty ("value").toString();
}

void checkAudio (const juce::ValueTree& tree)
{
    if (tree.getChildWithName (Samplerate).isValid())
    {
        const auto rate = valueOf (tree, Samplerate).getDoubleValue();
        check (std::isfinite (rate) && rate >= 8000.0 && rate <= 768000.0);
    }

    if (tree.getChildWithName (BufferSize).isValid())
    {
        // Read as 64 bits so that a huge number cannot wrap into the range: 4294967312 is 2^32 +
        // 16, and its low 32 bits alone would be 16.
        const auto size = valueOf (tree, BufferSize).getLargeIntValue();
        check (size >= 16 && size <= 8192);
    }

    check (valueOf (tree, Driver).length() <= 4096 && valueOf (tree, Device).length() <= 4096);
}

void checkOther (const juce::ValueTree& tree)
{
    check (tree.getNumChildren() <= 4);

    for (const auto& child : tree)
    {
        // The type of the child picks the rule: yes/no settings hold one of two exact words, the
        // autosave interval is 1 to 29, and the rest are limited in length only.
        const auto text = child.getProperty ("value").toString();

        if (orva::OrvaSettings::isYesNoSetting (child.getType()))
            check (text == "Yes" || text == "No");
        else if (child.hasType (AutosaveInterval))
            check ((int) child.getProperty ("value") >= 1 && (int) child.getProperty ("value") < 30);
        else
            check (text.length() <= 4096);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* bytes, size_t size)
{
    static Reader reader;

    for (const auto& id : { AudioSettings, MidiSettings, OtherSettings })
    {
        // Fresh for each category, so the check below cannot be satisfied by a message left from
        // the previous one.
        juce::StringArray problems;
        const auto tree = reader.data->readCategoryData (bytes, size, id, problems);

        if (! tree.isValid())
        {
            // A refused input must come with a reason; an invalid tree without a message fails.
            check (! problems.isEmpty());
            continue;
        }

        check (tree.hasType (id));

        if (id == AudioSettings)
            checkAudio (tree);
        else if (id == MidiSettings)
            check (tree.getNumChildren() <= 1);
        else
            checkOther (tree);
    }

    // What the device manager is opened from.
    auto parsed = orva::BoundedParsing::parseXml (bytes, size, { 1024 * 1024, 16 });

    if (parsed.xml != nullptr)
    {
        // Reached only when the bytes parsed as XML. Below, an absent attribute is accepted,
        // because reading it would give 0 and fail the range.
        const auto usable = orva::AudioProcessorDriver::sanitiseDeviceState (*parsed.xml);
        int inputs = 0;

        for (auto* child : usable->getChildWithTagNameIterator ("MIDIINPUT"))
            inputs += child != nullptr ? 1 : 0;

        check (inputs <= 64);

        if (usable->hasAttribute ("audioDeviceBufferSize"))
            check (usable->getIntAttribute ("audioDeviceBufferSize") >= 16 && usable->getIntAttribute ("audioDeviceBufferSize") <= 8192);

        // Only finiteness is required here, unlike the 8000 to 768000 range checked for the audio
        // settings.
        if (usable->hasAttribute ("audioDeviceRate"))
            check (std::isfinite (usable->getDoubleAttribute ("audioDeviceRate")));
    }

    return 0;
}

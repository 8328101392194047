// Reads untrusted bytes as a preset collection (a ".opa" file, and as the
// base-64 text of the clipboard): either a collection or a reason; of an
// accepted collection, each preset is either refused or goes to a ".preset"
// file below the folder and is one the preset reader takes.

#include "engine/presets/UserPresetFiles.h"
#include "interface/preset_browser/PresetCollection.h"
#include "tests/FuzzChecks.h"

#include <cstdint>

namespace {

void checkCollection (const orva::PresetCollection::DecodeResult& decoded)
{
    orva::fuzz::check (decoded.collection.isValid() != decoded.error.isNotEmpty());

    if (! decoded.collection.isValid())
        return;

    orva::fuzz::check (decoded.collection.hasType ("PresetCollection"));

    static const juce::File root ("/nonexistent-fuzz-root/User Presets");
    static const juce::File category = root.getChildFile ("Bank/Category");

    for (const auto& child : decoded.collection)
    {
        for (const auto& selected : { juce::File(), category })
        {
            juce::String error;
            const auto target = orva::PresetCollection::getTargetFile (root, selected, child["FilePath"].toString(), error);
            orva::fuzz::check ((target == juce::File()) != error.isEmpty());

            if (target != juce::File())
                orva::fuzz::check (target.isAChildOf (root) && target.getFileExtension() == ".preset");
        }

        juce::String error;
        const auto preset = orva::PresetCollection::checkPreset (child, error);
        orva::fuzz::check (preset.isValid() != error.isNotEmpty());

        if (! preset.isValid())
            continue;

        orva::fuzz::check (preset.hasType ("Preset") && ! preset.hasProperty ("FilePath"));
        orva::fuzz::check (! preset.getChildWithName ("Modules").isValid());

        if (auto xml = preset.createXml())
        {
            const auto text = xml->toString();
            const auto again = orva::UserPresetFiles::readPresetData (text.toRawUTF8(), text.getNumBytesAsUTF8(), "again");
            orva::fuzz::check (again.preset.isEquivalentTo (preset));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Small limit: inflating the fuzzer's inputs never takes long.
    checkCollection (orva::PresetCollection::decode (data, size, 1u << 20));

    // The same bytes as the clipboard's text between the tags.
    const juce::MemoryBlock bytes (data, size);
    checkCollection (orva::PresetCollection::decodeBase64 (bytes.toBase64Encoding()));
    checkCollection (orva::PresetCollection::decodeBase64 (juce::String::fromUTF8 ((const char*) data, (int) juce::jmin (size, (size_t) 100000))));
    return 0;
}

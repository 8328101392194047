// Reference texts come from presets, scripts and sample maps. The first byte
// picks the resource type, the rest is the text; a reference that names a
// file below a folder must stay inside that folder.

#include <cstdint>
#include <cstdlib>

#include "engine/files/PoolReference.h"

namespace
{

// A private application-data folder with a linked sample folder, removed at exit.
struct Folders
{
    Folders()
    {
        root.createDirectory();
        setenv ("OV_APP_DATA_DIR", root.getFullPathName().toRawUTF8(), 1);
        orva::FrontendHandler::setSampleFolder (root.getChildFile ("Samples Elsewhere"));
        samples = orva::FrontendHandler::getSampleFolder();
        audio = orva::FrontendHandler::getAudioFilesFolder();
    }

    ~Folders() { root.deleteRecursively(); }

    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("pool_reference_fuzz-" + juce::Uuid().toString());
    juce::File samples, audio;
};

bool isInside (const juce::File& f, const juce::File& folder)
{
    return f == folder || f.isAChildOf (folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Folders folders;

    if (size == 0)
        return 0;

    const auto type = (orva::FileHandlerBase::SubDirectories) (data[0] % orva::FileHandlerBase::numSubDirectories);
    const auto* textData = reinterpret_cast<const char*> (data + 1);

    if (! juce::CharPointer_UTF8::isValidString (textData, (int) size - 1))
        return 0;

    const auto text = juce::String::fromUTF8 (textData, (int) size - 1);
    const orva::PoolReference ref (static_cast<orva::MainController*> (nullptr), text, type);

    if (ref.getHashCode() != orva::PoolReference::hashReferenceText (ref.getReferenceString()))
        std::abort();

    if (! ref.isValid() && (ref.getReferenceString().isNotEmpty() || ref.getFile() != juce::File()))
        std::abort();

    if (ref.getMode() == orva::PoolReference::ProjectFile && ! isInside (ref.getFile(), folders.samples))
        std::abort();

    if (ref.isAbsoluteFile() && text.startsWith ("{AUDIO_FILES}") && ! isInside (ref.getFile(), folders.audio))
        std::abort();

    const orva::PoolReference rebuilt (ref.createAdditionalDataObject());

    if (rebuilt != ref || rebuilt.getMode() != ref.getMode() || rebuilt.getFile() != ref.getFile())
        std::abort();

    return 0;
}

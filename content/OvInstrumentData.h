/*
 * Declares embedded data blocks, each as a pointer with its size in a separate int; both belong
 * together, as the pointer alone does not tell where a block ends. The definitions are linked in.
 */
#pragma once

// The instrument content the build embeds (content/CMakeLists.txt).
namespace OvInstrumentData {

extern const char* AudioResources;      extern const int AudioResourcesSize;
extern const char* ImageResources;      extern const int ImageResourcesSize;
extern const char* SampleMapResources;  extern const int SampleMapResourcesSize;
extern const char* MidiFilesResources;  extern const int MidiFilesResourcesSize;
extern const char* preset;              extern const int presetSize;
extern const char* externalFiles;       extern const int externalFilesSize;
extern const char* userPresets;         extern const int userPresetsSize;

} // namespace OvInstrumentData

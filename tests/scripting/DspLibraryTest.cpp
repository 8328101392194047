// The DSP library loader of script processors: the built-in "core" factory
// and module libraries found in the "dll" folder of the application data
// (a test library, foo_x64.dll, with one module "gain").

#include "tests/scripting/DspScriptRig.h"

#include "platform/PlatformServices.h"
#include "scripting/DspFactory.h"
#include "scripting/DspInstance.h"
#include "tests/ScopedAppDataFolder.h"

namespace orva
{
namespace
{

// Two script processors in one engine, so tests can tell what belongs to a processor and what they
// share. Both declare lib and handle before the test body runs.
struct DspLibraries : public test::DspScriptRig
{
    DspLibraries()
    {
        dll.createDirectory();
        other = addProcessor ("Other");
    }

    /** The test library copied into "dll" under that name. */
    void installLibrary (const juce::String& name = "foo")
    {
        ASSERT_TRUE (juce::File (OV_FOO_DSP_LIBRARY).copyFileTo (dll.getChildFile (name + "_x64.dll")));
    }

    void SetUp() override
    {
        for (auto* p : { processor, other })
            ASSERT_TRUE (compile (p, { "var lib; var handle;" }).r.wasOk());
    }

    // Declared before dll on purpose: members are initialised in this order, and the library
    // folder has to be looked up while the scoped folder is in place.
    test::ScopedAppDataFolder appData { "dsp-libraries" };
    const juce::File dll = DynamicDspFactory::getLibraryFolder();
    JavascriptMidiProcessor* other = nullptr;
};

/** The library's count of initialise() calls, read through a second opening of the same file. */
int initialiseCount (const juce::File& file)
{
    // Opening a file that is already loaded gives the same module with the same static data, so
    // the count includes the factory's calls. This opening calls no initialise() itself; -1 means
    // that the file or the function could not be reached.
    platform::DynamicLibrary library;

    if (! library.open (file))
        return -1;

    auto* count = reinterpret_cast<int (*)()> (library.getFunction ("getInitialiseCount"));
    return count != nullptr ? count() : -1;
}

TEST_F (DspLibraries, CoreIsSharedAndListsItsModules)
{
    EXPECT_EQ (run ("lib = Libraries.load(\"core\"); lib.getModuleList().join(\",\")"),
               "delay,smoother,fft,smoothed_gainer,stereo,moog,sine,noise,allpass,ms_encoder,peak_meter,additive_synth,"
               "glitch_creator,biquad");
    EXPECT_EQ (run ("lib.getErrorCode()"), "0");
    // Module names are case-sensitive: "biquad" is in the list above, "Biquad" is not found.
    EXPECT_FAILS_WITH (run ("lib.createModule(\"Biquad\")"), "The module Biquad wasn't found in the Library.");
    EXPECT_EQ (run ("Libraries.list()"), "Available static libraries: \ncore\nAvailable dynamic libraries: \n");

    const auto first = evaluateIn (processor, "Libraries.load(\"core\")");
    const auto second = evaluateIn (other, "Libraries.load(\"core\")");
    EXPECT_EQ (first.getObject(), second.getObject());
    // The factory is one shared object, and getProcessor names the processor that loaded it last.
    EXPECT_EQ (dynamic_cast<DspFactory*> (second.getObject())->getProcessor(), other);
}

TEST_F (DspLibraries, LoadsALibraryOnceForEveryProcessor)
{
    installLibrary();

    EXPECT_EQ (run ("lib = Libraries.load(\"foo\"); lib.getErrorCode()"), "0");
    EXPECT_EQ (run (other, "lib = Libraries.load(\"foo\"); lib.getModuleList().join(\",\")"), "gain");
    EXPECT_EQ (evaluateIn (processor, "lib").getObject(), evaluateIn (other, "lib").getObject());
    // Two processors loaded the library, yet it was initialised once.
    EXPECT_EQ (initialiseCount (dll.getChildFile ("foo_x64.dll")), 1);
    EXPECT_EQ (run ("Libraries.list()"), "Available static libraries: \ncore\nAvailable dynamic libraries: \nfoo");
    // The sum of the three codes: 0 for success, 2 for missing and 3 for invalid.
    EXPECT_EQ (run ("lib.LoadingSuccessful + lib.MissingLibrary + lib.NoValidLibrary"), "5");

    // a module of the library, with one constant of each kind
    EXPECT_EQ (run ("handle = lib.createModule(\"gain\"); handle.prepareToPlay(44100, 16); handle.setParameter(0, 0.5);"
                    "handle.getParameter(0)"), "0.5");
    EXPECT_EQ (run ("[handle.Gain, handle.Ratio, handle.Label, handle.getConstant(3).length].join(\",\")"), "0,0.5,foo,16");
    // The same buffer serves as both channels, so the gain of 0.5 is applied to it twice: 2.0
    // becomes 1.0, then 0.5.
    EXPECT_EQ (run ("var b = Buffer.create(16); b[3] = 2.0; handle.processBlock([b, b]); b[3]"), "0.5");
    EXPECT_FAILS_WITH (run ("lib.createModule(\"other\")"), "The module other wasn't found in the Library.");
}

TEST_F (DspLibraries, MissingAndInvalidLibrariesReportTheirCodes)
{
    // The file exists but can't be opened as a library, which gives code 3 instead of the 2 of a
    // missing file.
    ASSERT_TRUE (dll.getChildFile ("bar_x64.dll").replaceWithText ("not a library"));

    EXPECT_EQ (run ("lib = Libraries.load(\"missing\"); lib.getErrorCode()"), "2");
    EXPECT_FAILS_WITH (run ("lib.createModule(\"gain\")"), "Library is not correctly loaded. Error code: 2");
    EXPECT_EQ (run ("Libraries.load(\"bar\").getErrorCode()"), "3");
    EXPECT_FAILS_WITH (run ("Libraries.load(\"bar\").createModule(\"gain\")"), "Library is not correctly loaded. Error code: 3");
    // Libraries that failed to load are listed too, in the order they were asked for.
    EXPECT_EQ (run ("Libraries.list()"), "Available static libraries: \ncore\nAvailable dynamic libraries: \nmissing\nbar");

    // names that could reach other files open nothing
    installLibrary();
    // Real libraries are placed where "a/b" and "../up" would lead, so the refusal must come from
    // the name and not from a missing file.
    ASSERT_TRUE (dll.getChildFile ("a").createDirectory());
    ASSERT_TRUE (juce::File (OV_FOO_DSP_LIBRARY).copyFileTo (dll.getChildFile ("a/b_x64.dll")));
    ASSERT_TRUE (juce::File (OV_FOO_DSP_LIBRARY).copyFileTo (dll.getSiblingFile ("up_x64.dll")));

    for (const char* name : { "../up", "a/b", "", "foo.", "foo " })
    {
        SCOPED_TRACE (name);
        EXPECT_FAILS_WITH (run ("Libraries.load(\"" + juce::String (name) + "\")"), "Invalid library name");
    }

    // Opening the file here loads it without initialising it, so 0 shows that none of the refused
    // names got foo initialised.
    EXPECT_EQ (initialiseCount (dll.getChildFile ("foo_x64.dll")), 0);
    EXPECT_FALSE (run ("Libraries.list()").contains ("up"));

    // a link in the folder is no library of the folder
    ASSERT_TRUE (dll.getSiblingFile ("up_x64.dll").createSymbolicLink (dll.getChildFile ("linked_x64.dll"), true));
    // The link leads to a working library, so code 3 is due to the link itself and not to the
    // content.
    EXPECT_EQ (run ("Libraries.load(\"linked\").getErrorCode()"), "3");
}

TEST_F (DspLibraries, UnloadedHandlesRefuseTheirCallsUntilTheReload)
{
    installLibrary();

    ASSERT_EQ (run ("lib = Libraries.load(\"foo\"); handle = lib.createModule(\"gain\"); handle.prepareToPlay(44100, 16);"
                    "handle.setParameter(0, 0.25); 1"), "1");
    // The script's lib and handle objects outlive the unloading. They stay valid to call but
    // refuse, as the next checks show.
    EXPECT_FAILS_WITH (run ("lib.unloadToRecompile(); lib.createModule(\"gain\")"), "Can't load modules for \"unloaded for recompile\" Libraries");

    const juce::String refusal = "The library of gain is unloaded for recompiling: reload it first";
    EXPECT_FAILS_WITH (run ("var b = Buffer.create(16); handle.processBlock([b, b])"), refusal);
    EXPECT_FAILS_WITH (run ("handle.setParameter(0, 1)"), refusal);
    EXPECT_FAILS_WITH (run ("handle.getParameter(0)"), refusal);
    EXPECT_FAILS_WITH (run ("handle.prepareToPlay(44100, 16)"), refusal);

    // reloaded: a new module of the name, prepared as before
    EXPECT_EQ (run ("lib.reloadAfterRecompile(); lib.getErrorCode()"), "0");
    // The new module starts at its default gain of 1, not at the 0.25 set earlier: 1.0 * 1 * 1 + 1
    // = 2.0. No prepareToPlay is needed, since the reload repeats the earlier one.
    EXPECT_EQ (run ("b[0] = 1.0; handle.processBlock([b, b]); b[0] + handle.getParameter(0)"), "2.0");
    EXPECT_EQ (run ("lib.createModule(\"gain\").getNumParameters()"), "1");
}

TEST_F (DspLibraries, UnloadingALibraryThatWasNeverFoundChangesOnlyTheFlag)
{
    EXPECT_FAILS_WITH (run ("lib = Libraries.load(\"never\"); lib.unloadToRecompile(); lib.createModule(\"gain\")"), "Can't load modules for \"unloaded for recompile\" Libraries");
    // Reloading clears the unloaded state, and the original error, code 2 for a missing file,
    // shows again.
    EXPECT_FAILS_WITH (run ("lib.reloadAfterRecompile(); lib.createModule(\"gain\")"), "Library is not correctly loaded. Error code: 2");
}

} // namespace
} // namespace orva

// The DSP library loader of script processors: the built-in "core" factory
// and module libraries found in the "dll" folder of the application data
// (a test library, foo_x64.dll, with one module "gain").

#include "tests/engine/scripting/DspScriptRig.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/data/VariantBuffer.h"
#include "platform/PlatformServices.h"
#include "engine/scripting/DspFactory.h"
#include "engine/scripting/DspInstance.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/engine/scripting/ScriptEffectsRig.h"

namespace orva
{
namespace
{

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

    test::ScopedAppDataFolder appData { "dsp-libraries" };
    const juce::File dll = DynamicDspFactory::getLibraryFolder();
    JavascriptMidiProcessor* other = nullptr;
};

/** The library's count of initialise() calls, read through a second opening of the same file. */
int initialiseCount (const juce::File& file)
{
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
    EXPECT_FAILS_WITH (run ("lib.createModule(\"Biquad\")"), "The module Biquad wasn't found in the Library.");
    EXPECT_EQ (run ("Libraries.list()"), "Available static libraries: \ncore\nAvailable dynamic libraries: \n");

    const auto first = evaluateIn (processor, "Libraries.load(\"core\")");
    const auto second = evaluateIn (other, "Libraries.load(\"core\")");
    EXPECT_EQ (first.getObject(), second.getObject());
    EXPECT_EQ (dynamic_cast<DspFactory*> (second.getObject())->getProcessor(), other);
}

TEST_F (DspLibraries, LoadsALibraryOnceForEveryProcessor)
{
    installLibrary();

    EXPECT_EQ (run ("lib = Libraries.load(\"foo\"); lib.getErrorCode()"), "0");
    EXPECT_EQ (run (other, "lib = Libraries.load(\"foo\"); lib.getModuleList().join(\",\")"), "gain");
    EXPECT_EQ (evaluateIn (processor, "lib").getObject(), evaluateIn (other, "lib").getObject());
    EXPECT_EQ (initialiseCount (dll.getChildFile ("foo_x64.dll")), 1);
    EXPECT_EQ (run ("Libraries.list()"), "Available static libraries: \ncore\nAvailable dynamic libraries: \nfoo");
    EXPECT_EQ (run ("lib.LoadingSuccessful + lib.MissingLibrary + lib.NoValidLibrary"), "5");

    // a module of the library, with one constant of each kind
    EXPECT_EQ (run ("handle = lib.createModule(\"gain\"); handle.prepareToPlay(44100, 16); handle.setParameter(0, 0.5);"
                    "handle.getParameter(0)"), "0.5");
    EXPECT_EQ (run ("[handle.Gain, handle.Ratio, handle.Label, handle.getConstant(3).length].join(\",\")"), "0,0.5,foo,16");

    // prepared again as a new module of the library, with the parameter
    EXPECT_EQ (run ("handle.prepareToPlay(48000, 32); [handle.getParameter(0), handle.getConstant(3).length].join(\",\")"), "0.5,32");
    EXPECT_EQ (run ("var b = Buffer.create(16); b[3] = 2.0; handle.processBlock([b, b]); b[3]"), "0.5");
    EXPECT_FAILS_WITH (run ("lib.createModule(\"other\")"), "The module other wasn't found in the Library.");
}

TEST_F (DspLibraries, MissingAndInvalidLibrariesReportTheirCodes)
{
    ASSERT_TRUE (dll.getChildFile ("bar_x64.dll").replaceWithText ("not a library"));

    EXPECT_EQ (run ("lib = Libraries.load(\"missing\"); lib.getErrorCode()"), "2");
    EXPECT_FAILS_WITH (run ("lib.createModule(\"gain\")"), "Library is not correctly loaded. Error code: 2");
    EXPECT_EQ (run ("Libraries.load(\"bar\").getErrorCode()"), "3");
    EXPECT_FAILS_WITH (run ("Libraries.load(\"bar\").createModule(\"gain\")"), "Library is not correctly loaded. Error code: 3");
    EXPECT_EQ (run ("Libraries.list()"), "Available static libraries: \ncore\nAvailable dynamic libraries: \nmissing\nbar");

    // names that could reach other files open nothing
    installLibrary();
    ASSERT_TRUE (dll.getChildFile ("a").createDirectory());
    ASSERT_TRUE (juce::File (OV_FOO_DSP_LIBRARY).copyFileTo (dll.getChildFile ("a/b_x64.dll")));
    ASSERT_TRUE (juce::File (OV_FOO_DSP_LIBRARY).copyFileTo (dll.getSiblingFile ("up_x64.dll")));

    for (const char* name : { "../up", "a/b", "", "foo.", "foo " })
    {
        SCOPED_TRACE (name);
        EXPECT_FAILS_WITH (run ("Libraries.load(\"" + juce::String (name) + "\")"), "Invalid library name");
    }

    EXPECT_EQ (initialiseCount (dll.getChildFile ("foo_x64.dll")), 0);
    EXPECT_FALSE (run ("Libraries.list()").contains ("up"));

    // a link in the folder is no library of the folder
    ASSERT_TRUE (dll.getSiblingFile ("up_x64.dll").createSymbolicLink (dll.getChildFile ("linked_x64.dll"), true));
    EXPECT_EQ (run ("Libraries.load(\"linked\").getErrorCode()"), "3");
}

TEST_F (DspLibraries, UnloadedHandlesRefuseTheirCallsUntilTheReload)
{
    installLibrary();

    ASSERT_EQ (run ("lib = Libraries.load(\"foo\"); handle = lib.createModule(\"gain\"); handle.prepareToPlay(44100, 16);"
                    "handle.setParameter(0, 0.25); 1"), "1");
    EXPECT_FAILS_WITH (run ("lib.unloadToRecompile(); lib.createModule(\"gain\")"), "Can't load modules for \"unloaded for recompile\" Libraries");

    const juce::String refusal = "The library of gain is unloaded for recompiling: reload it first";
    EXPECT_FAILS_WITH (run ("var b = Buffer.create(16); handle.processBlock([b, b])"), refusal);
    EXPECT_FAILS_WITH (run ("handle.setParameter(0, 1)"), refusal);
    EXPECT_FAILS_WITH (run ("handle.getParameter(0)"), refusal);
    EXPECT_FAILS_WITH (run ("handle.prepareToPlay(44100, 16)"), refusal);

    // The file is away while it is rebuilt: the reload fails with the
    // reason and can be tried again; the handles still refuse.
    const auto file = dll.getChildFile ("foo_x64.dll");
    ASSERT_TRUE (file.deleteFile());
    EXPECT_FAILS_WITH (run ("lib.reloadAfterRecompile()"), "Can't reload the library foo: there is no file foo_x64.dll");
    EXPECT_EQ (run ("lib.getErrorCode()"), "2");
    EXPECT_FAILS_WITH (run ("handle.getParameter(0)"), refusal);
    EXPECT_FAILS_WITH (run ("lib.createModule(\"gain\")"), "Can't load modules for \"unloaded for recompile\" Libraries");

    // back: a new module of the name, with its parameter, prepared as before
    installLibrary();
    EXPECT_EQ (run ("lib.reloadAfterRecompile(); lib.getErrorCode()"), "0");
    EXPECT_EQ (run ("handle.getParameter(0)"), "0.25");
    EXPECT_EQ (run ("b[0] = 1.0; handle.processBlock(b); b[0]"), "0.25");
    EXPECT_EQ (run ("handle.Table.length"), "16");
    EXPECT_EQ (run ("lib.createModule(\"gain\").getParameter(0)"), "1.0");
}

TEST_F (DspLibraries, ALibraryThatWasNeverFoundStaysUnloadedUntilItIsThere)
{
    EXPECT_FAILS_WITH (run ("lib = Libraries.load(\"never\"); lib.unloadToRecompile(); lib.createModule(\"gain\")"), "Can't load modules for \"unloaded for recompile\" Libraries");
    EXPECT_FAILS_WITH (run ("lib.reloadAfterRecompile()"), "Can't reload the library never: there is no file never_x64.dll");
    EXPECT_FAILS_WITH (run ("lib.createModule(\"gain\")"), "Can't load modules for \"unloaded for recompile\" Libraries");

    installLibrary ("never");
    EXPECT_EQ (run ("lib.reloadAfterRecompile(); lib.createModule(\"gain\").getNumParameters()"), "1");
}

// A FIFO, a socket or a link named as a library is refused before anything
// opens it (opening a FIFO would wait for a writer). Should the loader open
// it anyway, a guard opens the FIFO's other end after 10 s, so the test
// fails instead of hanging.
TEST_F (DspLibraries, OnlyARegularFileIsOpened)
{
    const auto fifo = dll.getChildFile ("pipe_x64.dll");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<bool> loaded { false }, guardOpened { false };
    std::thread guard ([&]
    {
        for (int i = 0; i < 10000 && ! loaded.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (! loaded.load())
        {
            guardOpened = true;
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
            ::close (fd);
        }
    });

    const auto code = run ("lib = Libraries.load(\"pipe\"); lib.getErrorCode()");
    loaded = true;
    guard.join();
    EXPECT_FALSE (guardOpened.load());
    EXPECT_EQ (code, "3");
    EXPECT_FAILS_WITH (run ("lib.createModule(\"gain\")"), "Library is not correctly loaded. Error code: 3 (pipe_x64.dll is a FIFO, not a library file)");

    installLibrary();
    ASSERT_TRUE (dll.getChildFile ("foo_x64.dll").createSymbolicLink (dll.getChildFile ("alias_x64.dll"), true));
    EXPECT_EQ (run ("Libraries.load(\"alias\").getErrorCode()"), "3");
    EXPECT_FAILS_WITH (run ("Libraries.load(\"alias\").createModule(\"gain\")"), "alias_x64.dll is a link");
    EXPECT_EQ (initialiseCount (dll.getChildFile ("foo_x64.dll")), 0);
}

//==============================================================================
// Two engines in one process, as two plug-in instances in one host: each has
// its own factories and library state, and either can go while the other
// makes, prepares and runs modules.
struct TwoEngines : public ::testing::Test
{
    using Rig = test::ScriptEffectsRig;

    /** A gainer and a low-pass on the channels; onControl makes, prepares and
        runs one more module of every kind, as a script does at any time. */
    static juce::String script()
    {
        return test::masterEffectScript (
            "const var lib = Libraries.load(\"core\"); const var g = lib.createModule(\"smoothed_gainer\");"
            "g.setParameter(g.FastMode, 0); g.setParameter(g.SmoothingTime, 0); g.setParameter(g.Gain, 0.5);"
            "const var f = lib.createModule(\"biquad\"); f.setParameter(f.Frequency, 2000);"
            "g.prepareToPlay(44100, 512); f.prepareToPlay(44100, 512); var made = 0;"
            "function makeAll() { for (name in lib.getModuleList()) { var m = lib.createModule(name); m.prepareToPlay(44100, 512);"
            " var b = Buffer.create(512); m.processBlock([b]); made = made + 1; } }",
            "g.processBlock(channels); f.processBlock(channels);");
    }

    static std::unique_ptr<Rig> makeRig()
    {
        auto rig = std::make_unique<Rig>();
        EXPECT_TRUE (Rig::compile (*rig->fx, script()).r.wasOk());
        return rig;
    }

    /** Runs the statements in the rig's effect, as its scripting thread does. */
    static juce::String execute (Rig& rig, const juce::String& code)
    {
        const juce::ScopedLock sl (JavascriptThreadPool::of (rig.controller).getLock());
        const auto r = rig.fx->getScriptEngine()->execute (code);
        return r.wasOk() ? juce::String() : "error: " + r.getErrorMessage();
    }

    test::ScopedAppDataFolder appData { "dsp-engines" };
};

TEST_F (TwoEngines, EitherGoesWhileTheOtherMakesPreparesAndRunsModules)
{
    // the sound of one engine alone
    std::vector<float> expected;

    {
        auto alone = makeRig();
        expected = alone->render (8);
        ASSERT_EQ (execute (*alone, "makeAll();"), "");
        const auto after = alone->render (8, false);
        expected.insert (expected.end(), after.begin(), after.end());
    }

    ASSERT_GT (Rig::peak (expected), 0.05f);

    for (const bool firstGoes : { true, false })
    {
        SCOPED_TRACE (firstGoes ? "the first goes" : "the second goes");
        auto first = makeRig();
        auto second = makeRig();
        auto& gone = firstGoes ? first : second;
        auto& kept = firstGoes ? second : first;

        gone->render (4);
        auto heard = kept->render (8);

        // the other engine goes while this one makes its modules, then it makes them again
        juce::String made;
        std::thread scripting ([&] { made = execute (*kept, "makeAll();"); });
        gone.reset();
        scripting.join();
        ASSERT_EQ (made, "");
        ASSERT_EQ (execute (*kept, "makeAll();"), "");
        EXPECT_EQ ((int) kept->evaluate (*kept->fx, "made"), 28);

        const auto after = kept->render (8, false);
        heard.insert (heard.end(), after.begin(), after.end());
        ASSERT_EQ (heard.size(), expected.size());

        int differing = 0;

        for (size_t i = 0; i < heard.size(); ++i)
            differing += heard[i] != expected[i] ? 1 : 0;

        EXPECT_EQ (differing, 0);
        EXPECT_TRUE (kept->fx->getLastErrorMessage().isEmpty()) << kept->fx->getLastErrorMessage();
    }
}

TEST_F (TwoEngines, EachOpensALibraryForItself)
{
    const auto dll = DynamicDspFactory::getLibraryFolder();
    ASSERT_TRUE (dll.createDirectory());
    ASSERT_TRUE (juce::File (OV_FOO_DSP_LIBRARY).copyFileTo (dll.getChildFile ("foo_x64.dll")));

    auto first = makeRig();
    auto second = makeRig();
    const juce::String setUp = "var foo = Libraries.load(\"foo\"); var gain = foo.createModule(\"gain\"); gain.prepareToPlay(44100, 16);"
                               "var b = Buffer.create(16);";
    ASSERT_EQ (execute (*first, setUp + "gain.setParameter(0, 0.5);"), "");
    ASSERT_EQ (execute (*second, setUp + "gain.setParameter(0, 0.25);"), "");
    EXPECT_NE (first->evaluate (*first->fx, "foo").getObject(), second->evaluate (*second->fx, "foo").getObject());

    // one engine unloads its library, then goes: the other's module plays on
    ASSERT_EQ (execute (*first, "foo.unloadToRecompile();"), "");
    EXPECT_TRUE (execute (*first, "gain.getParameter(0);").contains ("unloaded for recompiling"));
    ASSERT_EQ (execute (*second, "b[0] = 1.0; gain.processBlock(b);"), "");
    EXPECT_EQ (second->evaluate (*second->fx, "b[0]").toString(), "0.25");

    first.reset();
    ASSERT_EQ (execute (*second, "b[0] = 1.0; gain.processBlock(b);"), "");
    EXPECT_EQ (second->evaluate (*second->fx, "b[0]").toString(), "0.25");
    EXPECT_EQ (second->evaluate (*second->fx, "Libraries.list()").toString(),
               "Available static libraries: \ncore\nAvailable dynamic libraries: \nfoo");
}

// A factory or a handle that outlives its engine refuses with a reason.
TEST_F (TwoEngines, WhatOutlivesItsEngineRefuses)
{
    juce::var factory, handle;

    {
        auto rig = makeRig();
        factory = rig->evaluate (*rig->fx, "lib");
        handle = rig->evaluate (*rig->fx, "g");
    }

    auto* f = dynamic_cast<DspFactory*> (factory.getObject());
    auto* h = dynamic_cast<DspInstance*> (handle.getObject());
    ASSERT_NE (f, nullptr);
    ASSERT_NE (h, nullptr);
    EXPECT_TRUE (f->isDetached());
    EXPECT_EQ (f->getProcessor(), nullptr);
    EXPECT_EQ (h->getModule(), nullptr);

    const auto failure = [] (const std::function<void()>& call) -> juce::String
    {
        try { call(); }
        catch (const juce::String& s) { return s; }
        return {};
    };

    EXPECT_EQ (failure ([&] { f->createModule ("biquad"); }), "The library \"core\" belongs to an engine that is gone");
    EXPECT_EQ (failure ([&] { h->setParameter (0, 1.0f); }), "The engine that made the module smoothed_gainer is gone");
    EXPECT_EQ (failure ([&] { h->processBlock (juce::var (new juce::VariantBuffer (16))); }),
               "The engine that made the module smoothed_gainer is gone");
}

} // namespace
} // namespace orva

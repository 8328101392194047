/*
 * Gives scripts their DSP modules by name, from classes built into the program or from DLLs in the
 * app data folder. A script's loader object looks a factory up in one shared list, built-in
 * factories first, and adds a factory for a DLL on the first request for its name. The factory's
 * createModule() hands over to DspInstance, while createDspBaseObject() and destroyDspBaseObject()
 * make and free the raw module on the side that owns its code. A DLL can be closed and opened
 * again while scripts hold instances: their modules must go before the DLL closes and are made
 * again only after it has opened successfully.
 */
#include "scripting/DspFactory.h"

#include <cstring>

#include "files/FileHandler.h"
#include "ov_core/processors/Processor.h"
#include "platform/PlatformServices.h"
#include "scripting/DspInstance.h"
#include "scripting/DspModules.h"
#include "scripting/engine/ScriptingObject.h"

namespace orva
{
namespace
{

// The cast goes sideways from Processor to ScriptObjectOwner, so a null processor, or one that
// owns no script objects, passes nullptr on to threadsOf().
const EngineThreads* threadsOfProcessor (Processor* p) noexcept
{
    return ScriptingObject::threadsOf (dynamic_cast<ScriptObjectOwner*> (p));
}

// Gives nullptr when a script calls the method on an object of another type or on none; the
// callers then return undefined instead of touching a wrong object.
template <typename ObjectType>
ObjectType* thisAs (const juce::var::NativeFunctionArgs& args) noexcept
{
    return dynamic_cast<ObjectType*> (args.thisObject.getObject());
}

// A missing argument becomes an empty string, which the callees handle: LibraryLoader::load()
// rejects it and StaticDspFactory::createDspBaseObject() returns nullptr for it.
juce::String firstArgument (const juce::var::NativeFunctionArgs& args)
{
    return args.numArguments > 0 ? args.arguments[0].toString() : juce::String();
}

} // namespace

//==============================================================================
DspFactory::DspFactory() : NamedMethodRules ("DspFactory")
{
    static const juce::Identifier createModuleId ("createModule"), getModuleListId ("getModuleList"),
                                  getErrorCodeId ("getErrorCode");

    setScriptMethod (createModuleId, ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        auto* f = thisAs<DspFactory> (args);
        return f != nullptr ? f->createModule (firstArgument (args)) : juce::var::undefined();
    });

    setScriptMethod (getModuleListId, ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        auto* f = thisAs<DspFactory> (args);
        return f != nullptr ? f->getModuleList() : juce::var::undefined();
    });

    setScriptMethod (getErrorCodeId, ApiClass::anyThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        auto* f = thisAs<DspFactory> (args);
        return f != nullptr ? f->getErrorCode() : juce::var::undefined();
    });
}

DspFactory::~DspFactory() = default;

// Sets the rule and the function under the same name in one step, so that no method added through
// here lacks its thread rule.
void DspFactory::setScriptMethod (const juce::Identifier& name, ApiClass::ThreadRule rule, juce::var::NativeFunction f)
{
    declareThreadRule (name, rule);
    setMethod (name, std::move (f));
}

// Release order lets a thread that loads the pointer with acquire order see everything written to
// the processor before this call. The thread rules are then checked against the threads of this
// processor.
void DspFactory::setProcessor (Processor* p) noexcept
{
    processor.store (p, std::memory_order_release);
    setThreadsForMethodRules (threadsOfProcessor (p));
}

//==============================================================================
juce::var StaticDspFactory::createModule (const juce::String& name)
{
    return DspInstance::create (*this, name);
}

DspBaseObject* StaticDspFactory::createDspBaseObject (const juce::String& name)
{
    // Must come before the lookup, because a juce::Identifier may not be built from an empty
    // string.
    if (name.isEmpty())
        return nullptr;

    const int index = moduleIds.indexOf (juce::Identifier (name));

    if (index < 0 || creators[index] == nullptr)
        return nullptr;

    return creators[index]();
}

// Matches the plain new in the creators of registerModule(); modules from a DLL go through the
// override in DynamicDspFactory instead.
void StaticDspFactory::destroyDspBaseObject (DspBaseObject* module)
{
    delete module;
}

juce::var StaticDspFactory::getModuleList()
{
    juce::Array<juce::var> names;

    for (const auto& id : moduleIds)
        names.add (id.toString());

    return names;
}

// The two lists are paired by index: createDspBaseObject() finds the position of the id and calls
// the creator at the same position. Both must therefore grow together.
void StaticDspFactory::registerModule (const juce::Identifier& id, Creator creator)
{
    moduleIds.add (id);
    creators.add (creator);
}

//==============================================================================
juce::Identifier OrvaCoreDspFactory::getId() const
{
    static const juce::Identifier id ("core");
    return id;
}

// The quoted ids are what scripts pass to createModule(), so changing one breaks the scripts that
// use it, while the class names can change freely. For example, "moog" is the sixth entry, is
// found at index 5 and makes a MoogFilter.
void OrvaCoreDspFactory::registerModules()
{
    using namespace ScriptingDsp;

    static const juce::Identifier delay ("delay"), smoother ("smoother"), fft ("fft"), smoothedGainer ("smoothed_gainer"),
        stereo ("stereo"), moog ("moog"), sine ("sine"), noise ("noise"), allpass ("allpass"), msEncoder ("ms_encoder"),
        peakMeter ("peak_meter"), additiveSynth ("additive_synth"), glitchCreator ("glitch_creator"), biquad ("biquad");

    registerModule (delay, [] () -> DspBaseObject* { return new Delay(); });
    registerModule (smoother, [] () -> DspBaseObject* { return new SignalSmoother(); });
    registerModule (fft, [] () -> DspBaseObject* { return new FFT(); });
    registerModule (smoothedGainer, [] () -> DspBaseObject* { return new SmoothedGainer(); });
    registerModule (stereo, [] () -> DspBaseObject* { return new StereoWidener(); });
    registerModule (moog, [] () -> DspBaseObject* { return new MoogFilter(); });
    registerModule (sine, [] () -> DspBaseObject* { return new SineGenerator(); });
    registerModule (noise, [] () -> DspBaseObject* { return new NoiseGenerator(); });
    registerModule (allpass, [] () -> DspBaseObject* { return new Allpass(); });
    registerModule (msEncoder, [] () -> DspBaseObject* { return new MidSideEncoder(); });
    registerModule (peakMeter, [] () -> DspBaseObject* { return new PeakMeter(); });
    registerModule (additiveSynth, [] () -> DspBaseObject* { return new AdditiveSynthesiser(); });
    registerModule (glitchCreator, [] () -> DspBaseObject* { return new GlitchCreator(); });
    registerModule (biquad, [] () -> DspBaseObject* { return new Biquad(); });
}

//==============================================================================
DynamicDspFactory::DynamicDspFactory (const juce::String& name) : libraryName (name)
{
    static const juce::Identifier unloadId ("unloadToRecompile"), reloadId ("reloadAfterRecompile");

    setScriptMethod (unloadId, ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        if (auto* f = thisAs<DynamicDspFactory> (args))
            f->unloadToRecompile();

        return juce::var::undefined();
    });

    setScriptMethod (reloadId, ApiClass::notOnAudioThread, [] (const juce::var::NativeFunctionArgs& args)
    {
        if (auto* f = thisAs<DynamicDspFactory> (args))
            f->reloadAfterRecompile();

        return juce::var::undefined();
    });

    // The codes are script properties too, so a script can compare getErrorCode() with a name
    // instead of a number.
    setProperty ("LoadingSuccessful", (int) LoadingSuccessful);
    setProperty ("Uninitialised", (int) Uninitialised);
    setProperty ("MissingLibrary", (int) MissingLibrary);
    setProperty ("NoValidLibrary", (int) NoValidLibrary);
    setProperty ("NoVersionMatch", (int) NoVersionMatch);

    // A library that can't be opened doesn't throw here: the factory still exists, and errorCode
    // tells the script the reason.
    openLibrary();
}

DynamicDspFactory::~DynamicDspFactory()
{
    releaseLibrary();
}

// Accepts 1 to 64 characters. With neither dots nor path separators allowed, the name can't lead
// out of the library folder when it becomes part of a file name: "my_lib" passes, "../my_lib"
// doesn't.
bool DynamicDspFactory::isValidLibraryName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > 64)
        return false;

    for (auto c : name)
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;

    return true;
}

juce::File DynamicDspFactory::getLibraryFolder()
{
    return FrontendHandler::getAppDataDirectory().getChildFile ("dll");
}

// Each way out sets errorCode. MissingLibrary stands for a bad name, a missing folder or a missing
// file; NoValidLibrary for a file that is there but can't be used.
void DynamicDspFactory::openLibrary()
{
    const auto folder = getLibraryFolder();

    if (! isValidLibraryName (libraryName) || ! folder.isDirectory())
    {
        errorCode = MissingLibrary;
        return;
    }

    const auto file = folder.getChildFile (libraryName + "_x64.dll");

    if (! file.existsAsFile())
    {
        errorCode = MissingLibrary;
        return;
    }

    // Only a regular file of the folder itself: a link could lead anywhere.
    if (file.isSymbolicLink() || file.getParentDirectory() != folder)
    {
        errorCode = NoValidLibrary;
        return;
    }

    library = std::make_unique<platform::DynamicLibrary>();
    // The result isn't tested here: after a failed open, findFunction() returns nullptr, and the
    // check below reports NoValidLibrary.
    libraryOpen = library->open (file);

    using Initialise = int (*)();
    auto* initialise = reinterpret_cast<Initialise> (findFunction ("initialise"));

    if (initialise == nullptr)
    {
        errorCode = NoValidLibrary;
        return;
    }

    unloadedForRecompile = false;
    // The library's own return value becomes the error code unchanged, so its numbers have to
    // agree with the codes set as properties in the constructor.
    errorCode = initialise();
}

// The one way to the library's functions. Callers look a function up for each call and keep no
// pointer, since an address is stale once the library is closed and may differ after a reload. The
// casts at the callers check nothing: the exported signatures must match theirs exactly.
void* DynamicDspFactory::findFunction (const char* name) const
{
    return library != nullptr && libraryOpen ? library->getFunction (name) : nullptr;
}

juce::var DynamicDspFactory::createModule (const juce::String& name)
{
    // Applies only between unloadToRecompile() and reloadAfterRecompile().
    if (unloadedForRecompile)
        throw juce::String ("Can't load modules for \"unloaded for recompile\" Libraries");

    return DspInstance::create (*this, name);
}

DspBaseObject* DynamicDspFactory::createDspBaseObject (const juce::String& name)
{
    using Create = DspBaseObject* (*) (const char*);

    if (auto* create = reinterpret_cast<Create> (findFunction ("createDspObject")))
        return create (name.toRawUTF8());

    return nullptr;
}

// The module was allocated inside the library, perhaps with another heap than the program's, so
// the library has to free it as well. This works only while the library is open.
void DynamicDspFactory::destroyDspBaseObject (DspBaseObject* module)
{
    using Destroy = void (*) (DspBaseObject*);

    if (module == nullptr)
        return;

    if (auto* destroy = reinterpret_cast<Destroy> (findFunction ("destroyDspObject")))
        destroy (module);
}

juce::var DynamicDspFactory::getModuleList()
{
    // A closed library still has its object, so after unloadToRecompile() this test passes and the
    // missing function below throws instead.
    if (library == nullptr)
        return juce::var::undefined();

    using GetList = const char* const* (*)();
    auto* getList = reinterpret_cast<GetList> (findFunction ("getModuleList"));

    if (getList == nullptr)
        throw juce::String ("getModuleList not implemented in Dynamic Library " + libraryName);

    juce::Array<juce::var> names;

    if (const auto* list = getList())
    {
        // The list ends at its first null pointer, or at maxModuleNames if the library doesn't
        // terminate it.
        for (int i = 0; i < maxModuleNames && list[i] != nullptr; ++i)
        {
            const char* text = list[i];
            size_t length = 0;

            // Reads at most 64 bytes of a name. Reaching 64 means that no terminator was found in
            // time, so a name of 63 bytes is listed and one of 64 is left out, as are empty names
            // and invalid UTF-8.
            while (length < 64 && text[length] != 0)
                ++length;

            if (length > 0 && length < 64 && juce::CharPointer_UTF8::isValidString (text, (int) length))
                names.add (juce::String::fromUTF8 (text, (int) length));
        }
    }

    return names;
}

// The order matters: destroyDspBaseObject() finds the library's function only while libraryOpen is
// set, and a module's code is gone once the library is closed. The instances stay in the list, so
// that a reload can reach them.
void DynamicDspFactory::closeLibrary()
{
    {
        const juce::ScopedLock sl (instanceLock);

        for (auto* instance : instances)
            instance->releaseModuleForUnload();
    }

    if (library != nullptr)
        library->close();

    libraryOpen = false;
}

void DynamicDspFactory::releaseLibrary()
{
    closeLibrary();
    library.reset();
}

// Windows keeps the file of a loaded DLL locked, so it can be replaced only after this call. The
// factory and its instances live on without modules; a second call does nothing.
void DynamicDspFactory::unloadToRecompile()
{
    if (unloadedForRecompile)
        return;

    closeLibrary();
    unloadedForRecompile = true;
}

void DynamicDspFactory::reloadAfterRecompile()
{
    if (! unloadedForRecompile)
        return;

    unloadedForRecompile = false;
    openLibrary();

    // The instances stay without modules unless the library reported success.
    if (errorCode != LoadingSuccessful)
        return;

    const juce::ScopedLock sl (instanceLock);

    for (auto* instance : instances)
        instance->recreateModule();
}

void DynamicDspFactory::addInstance (DspInstance* instance)
{
    const juce::ScopedLock sl (instanceLock);
    // A repeated add leaves a single entry, so each pass over the list releases or recreates an
    // instance once.
    instances.addIfNotAlreadyThere (instance);
}

void DynamicDspFactory::removeInstance (DspInstance* instance)
{
    const juce::ScopedLock sl (instanceLock);
    instances.removeAllInstancesOf (instance);
}

//==============================================================================
StaticDspFactoryList::StaticDspFactoryList()
{
    auto* core = new OrvaCoreDspFactory();
    factories.add (core);
    core->registerModules();
}

StaticDspFactoryList::~StaticDspFactoryList() = default;

DspFactory::Ptr StaticDspFactoryList::find (const juce::Identifier& id) const
{
    // Built-in factories come first, so a DLL named "core" is never reached through this lookup.
    // The constructor fills this list, and it is read without the lock; only dynamicFactories,
    // which load() extends, needs it.
    for (auto* f : factories)
        if (f->getId() == id)
            return f;

    const juce::ScopedLock sl (listLock);

    for (auto* f : dynamicFactories)
        if (f->getId() == id)
            return f;

    return nullptr;
}

// The list is created with the first of these pointers and destroyed with the last, so each loader
// keeps the factories alive through its own pointer.
juce::SharedResourcePointer<StaticDspFactoryList> getStaticDspFactoryList()
{
    return {};
}

//==============================================================================
DspFactory::LibraryLoader::LibraryLoader (Processor* p)
    : NamedMethodRules ("Libraries"), staticFactories (getStaticDspFactoryList()), processor (p)
{
    // Without a processor the object gets neither script method and leaves the shared list's
    // mainController as it was.
    if (processor == nullptr)
        return;

    setThreadsForMethodRules (threadsOfProcessor (processor));
    staticFactories->mainController.store (processor->getMainController());

    static const juce::Identifier loadId ("load"), listId ("list");

    declareThreadRule (loadId, ApiClass::notOnAudioThread);
    setMethod (loadId, [] (const juce::var::NativeFunctionArgs& args)
    {
        // The var holds a counted reference, which keeps the factory alive for as long as the
        // script does.
        if (auto* loader = thisAs<LibraryLoader> (args))
            return juce::var (loader->load (firstArgument (args)).get());

        return juce::var::undefined();
    });

    declareThreadRule (listId, ApiClass::notOnAudioThread);
    setMethod (listId, [] (const juce::var::NativeFunctionArgs& args)
    {
        if (auto* loader = thisAs<LibraryLoader> (args))
            return juce::var (loader->list());

        return juce::var::undefined();
    });
}

DspFactory::LibraryLoader::~LibraryLoader() = default;

DspFactory::Ptr DspFactory::LibraryLoader::load (const juce::String& name)
{
    if (! DynamicDspFactory::isValidLibraryName (name))
        throw juce::String ("Invalid library name \"" + name + "\": use letters, digits, \"_\" and \"-\" only");

    auto& list = *staticFactories;
    // Held from the lookup to the add, so that two threads loading the same name can't both create
    // a factory. find() takes the lock again, which works because a juce::CriticalSection is
    // re-entrant.
    const juce::ScopedLock sl (list.listLock);
    auto factory = list.find (juce::Identifier (name));

    if (factory == nullptr)
    {
        factory = new DynamicDspFactory (name);
        list.dynamicFactories.add (factory.get());
    }

    // Also done for a factory that was already listed, so its thread rules follow the processor
    // that loaded it last.
    factory->setProcessor (processor);
    return factory;
}

juce::String DspFactory::LibraryLoader::list() const
{
    const auto& l = *staticFactories;
    juce::StringArray staticIds, dynamicIds;

    for (auto* f : l.factories)
        staticIds.add (f->getId().toString());

    {
        const juce::ScopedLock sl (l.listLock);

        for (auto* f : l.dynamicFactories)
            dynamicIds.add (f->getId().toString());
    }

    return "Available static libraries: \n" + staticIds.joinIntoString ("\n") + "\nAvailable dynamic libraries: " + "\n"
           + dynamicIds.joinIntoString ("\n");
}

} // namespace orva

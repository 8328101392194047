/*
 * Gives scripts native signal modules from two sources: a table of built-in classes and libraries
 * opened at run time. A LibraryLoader finds or creates the factory for a name in a
 * StaticDspFactoryList; the factory's createModule() makes a DspInstance handle, and
 * createDspBaseObject() and destroyDspBaseObject() make and destroy the module itself. Each
 * factory keeps a list of its handles, because their modules have to be released before the
 * library holding their code is closed. When the list of factories is destroyed it detaches them,
 * and those that scripts still hold refuse to create modules from then on.
 */
#include "engine/scripting/DspFactory.h"

#include <cstring>

#include <sys/stat.h>

#include "engine/files/FileHandler.h"
#include "engine/core/main_controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "platform/PlatformServices.h"
#include "engine/scripting/DspInstance.h"
#include "engine/scripting/DspModules.h"
#include "engine/scripting/interpreter/ScriptingObject.h"

namespace orva
{
namespace
{

// The cast gives null for a processor that is no ScriptObjectOwner. setProcessor() keeps the
// threads it already has when nothing comes back from here.
const EngineThreads* threadsOfProcessor (Processor* p) noexcept
{
    return ScriptingObject::threadsOf (dynamic_cast<ScriptObjectOwner*> (p));
}

// Script functions receive their object as an untyped "this", which a script may have replaced.
// The checked cast turns a foreign object into null, and the callers answer that with undefined.
template <typename ObjectType>
ObjectType* thisAs (const juce::var::NativeFunctionArgs& args) noexcept
{
    return dynamic_cast<ObjectType*> (args.thisObject.getObject());
}

// A call without arguments is treated like one with an empty name, which load() rejects and
// StaticDspFactory::createDspBaseObject() answers with null.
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

    // The function captures nothing and finds the factory through the call's "this", so the method
    // table holds no pointer back to the factory.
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

void DspFactory::throwWhenDetached() const
{
    if (isDetached())
        throw juce::String ("The library \"" + getId().toString() + "\" belongs to an engine that is gone");
}

// The list holds plain pointers and owns nothing, so a handle has to be taken out with
// removeInstance() before it is destroyed. Adding a handle twice leaves one entry.
void DspFactory::addInstance (DspInstance* instance)
{
    const juce::ScopedLock sl (instanceLock);
    instances.addIfNotAlreadyThere (instance);
}

void DspFactory::removeInstance (DspInstance* instance)
{
    const juce::ScopedLock sl (instanceLock);
    instances.removeAllInstancesOf (instance);
}

void DspFactory::forEachInstance (const std::function<void (DspInstance&)>& f)
{
    // Held during the callbacks, so no other thread can remove a handle halfway through. The lock
    // is re-entrant: a callback that adds or removes handles on this thread would not block but
    // would change the array being walked.
    const juce::ScopedLock sl (instanceLock);

    for (auto* instance : instances)
        f (*instance);
}

void DspFactory::detach()
{
    // Set before anything is taken down, so that createModule() already refuses while the handles
    // are being released. The modules go next, while the library with their code is still open,
    // and only then the library itself.
    detached.store (true, std::memory_order_release);
    forEachInstance ([] (DspInstance& instance) { instance.releaseModule (DspInstance::Release::engineGone); });
    releaseLibrary();

    {
        const juce::SpinLock::ScopedLockType sl (processorLock);
        processor = nullptr;
    }

    engineThreads.store (nullptr, std::memory_order_release);
    setThreadsForMethodRules (nullptr);
}

void DspFactory::setScriptMethod (const juce::Identifier& name, ApiClass::ThreadRule rule, juce::var::NativeFunction f)
{
    declareThreadRule (name, rule);
    setMethod (name, std::move (f));
}

void DspFactory::setProcessor (Processor* p) noexcept
{
    // A detached factory takes no processor any more, so load() can't tie it to an engine again.
    if (isDetached())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (processorLock);
        processor = p;
    }

    // Every processor of the engine has the engine's threads.
    if (const auto* threads = threadsOfProcessor (p))
    {
        engineThreads.store (threads, std::memory_order_release);
        setThreadsForMethodRules (threads);
    }
}

Processor* DspFactory::getProcessor() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (processorLock);
    return processor.get();
}

//==============================================================================
juce::var StaticDspFactory::createModule (const juce::String& name)
{
    throwWhenDetached();
    return DspInstance::create (*this, name);
}

DspBaseObject* StaticDspFactory::createDspBaseObject (const juce::String& name)
{
    // Tested before the Identifier is made, since JUCE does not allow an Identifier with an empty
    // name.
    if (name.isEmpty())
        return nullptr;

    // moduleIds and creators are parallel arrays: the position of the name is the position of its
    // creator, and an unknown name gives -1.
    const int index = moduleIds.indexOf (juce::Identifier (name));

    if (index < 0 || creators[index] == nullptr)
        return nullptr;

    return creators[index]();
}

void StaticDspFactory::destroyDspBaseObject (DspBaseObject* module)
{
    // The counterpart of the creators' new. The virtual destructor of DspBaseObject reaches the
    // derived class, and null does nothing.
    delete module;
}

juce::var StaticDspFactory::getModuleList()
{
    juce::Array<juce::var> names;

    for (const auto& id : moduleIds)
        names.add (id.toString());

    return names;
}

void StaticDspFactory::registerModule (const juce::Identifier& id, Creator creator)
{
    // Both arrays have to grow together. An id registered twice would be listed twice, but
    // createDspBaseObject() would find only the first creator.
    moduleIds.add (id);
    creators.add (creator);
}

//==============================================================================
juce::Identifier OrvaCoreDspFactory::getId() const
{
    static const juce::Identifier id ("core");
    return id;
}

void OrvaCoreDspFactory::registerModules()
{
    using namespace ScriptingDsp;

    static const juce::Identifier delay ("delay"), smoother ("smoother"), fft ("fft"), smoothedGainer ("smoothed_gainer"),
        stereo ("stereo"), moog ("moog"), sine ("sine"), noise ("noise"), allpass ("allpass"), msEncoder ("ms_encoder"),
        peakMeter ("peak_meter"), additiveSynth ("additive_synth"), glitchCreator ("glitch_creator"), biquad ("biquad");

    // The names are what scripts pass to createModule(), so changing one breaks the scripts that
    // use it. The explicit return type gives every lambda the same signature, whichever class it
    // makes.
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

    // Published as properties, so that a script can compare an error code with a name instead of a
    // number.
    setProperty ("LoadingSuccessful", (int) LoadingSuccessful);
    setProperty ("Uninitialised", (int) Uninitialised);
    setProperty ("MissingLibrary", (int) MissingLibrary);
    setProperty ("NoValidLibrary", (int) NoValidLibrary);
    setProperty ("NoVersionMatch", (int) NoVersionMatch);

    // A failure does not throw here: the factory exists all the same, with the reason in errorCode
    // and errorText.
    openLibrary();
}

DynamicDspFactory::~DynamicDspFactory()
{
    // Has to happen in this destructor, because the base's destructor runs when the library member
    // is already gone.
    releaseLibrary();
}

// Accepts 1 to 64 ASCII letters, digits, "_" and "-". Without dots and slashes a name can't point
// out of the library folder: "my-reverb2" passes, "../reverb" and "reverb.v2" don't.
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

void DynamicDspFactory::openLibrary()
{
    const auto folder = getLibraryFolder();
    // The library "reverb" is looked for as "reverb_x64.dll".
    const auto fileName = libraryName + "_x64.dll";
    errorText.clear();

    // Returns void, so "return fail (...)" records the reason and leaves openLibrary() in one
    // statement.
    const auto fail = [this] (int code, const juce::String& reason)
    {
        errorCode = code;
        errorText = reason;
    };

    if (! isValidLibraryName (libraryName))
        return fail (MissingLibrary, "\"" + libraryName + "\" is no library name");

    if (! folder.isDirectory())
        return fail (MissingLibrary, "there is no folder " + folder.getFullPathName());

    const auto file = folder.getChildFile (fileName);

    // Only a regular file of the folder itself: a link could lead anywhere,
    // and opening a FIFO or a device would wait or read what is no library.
    struct stat info {};

    // lstat() describes a link itself rather than its target; with stat() the test for links below
    // could never be true.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return fail (MissingLibrary, "there is no file " + fileName + " in " + folder.getFullPathName());

    if (S_ISDIR (info.st_mode))
        return fail (MissingLibrary, fileName + " is a folder, not a library file");

    if (S_ISLNK (info.st_mode))
        return fail (NoValidLibrary, fileName + " is a link, not a library file of the folder");

    if (! S_ISREG (info.st_mode))
    {
        const char* kind = S_ISFIFO (info.st_mode) ? "a FIFO" : S_ISSOCK (info.st_mode) ? "a socket"
                         : (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode)) ? "a device" : "no regular file";
        return fail (NoValidLibrary, fileName + " is " + juce::String (kind) + ", not a library file");
    }

    if (file.getParentDirectory() != folder)
        return fail (NoValidLibrary, fileName + " is not in " + folder.getFullPathName());

    // Replaces the closed object that an unload leaves behind. When one of the checks above fails,
    // library stays as it was: null on the first opening, the closed object on a reload.
    library = std::make_unique<platform::DynamicLibrary>();
    // Kept apart from the pointer because the object also exists after a failed opening or after
    // closeLibrary().
    libraryOpen = library->open (file);

    if (! libraryOpen)
        return fail (NoValidLibrary, fileName + " can't be loaded: " + library->getLastError());

    using Initialise = int (*)();
    auto* initialise = reinterpret_cast<Initialise> (findFunction ("initialise"));

    if (initialise == nullptr)
        return fail (NoValidLibrary, fileName + " exports no initialise()");

    // Called once per opening, before any other exported function. The library's own return value
    // becomes the error code, and any value but LoadingSuccessful counts as a failure.
    errorCode = initialise();

    if (errorCode != LoadingSuccessful)
        errorText = fileName + ": initialise() returned " + juce::String (errorCode);
}

void* DynamicDspFactory::findFunction (const char* name) const
{
    // The one way to the library's functions. It gives null while the library is closed, so
    // callers have to test the result before each call and must not keep it across a reload.
    return library != nullptr && libraryOpen ? library->getFunction (name) : nullptr;
}

juce::var DynamicDspFactory::createModule (const juce::String& name)
{
    throwWhenDetached();

    // Refused before a handle is made, since no function can be found until reloadAfterRecompile()
    // has succeeded.
    if (unloadedForRecompile)
        throw juce::String ("Can't load modules for \"unloaded for recompile\" Libraries");

    return DspInstance::create (*this, name);
}

DspBaseObject* DynamicDspFactory::createDspBaseObject (const juce::String& name)
{
    using Create = DspBaseObject* (*) (const char*);

    // The library allocates the module, so it has to go back through destroyDspBaseObject() and
    // must never be deleted here. Null means that the function isn't there or that the library
    // made nothing.
    if (auto* create = reinterpret_cast<Create> (findFunction ("createDspObject")))
        return create (name.toRawUTF8());

    return nullptr;
}

void DynamicDspFactory::destroyDspBaseObject (DspBaseObject* module)
{
    using Destroy = void (*) (DspBaseObject*);

    if (module == nullptr)
        return;

    // Works only while the library is open; afterwards the function isn't found and nothing is
    // destroyed. closeLibrary() therefore releases the handles' modules first.
    if (auto* destroy = reinterpret_cast<Destroy> (findFunction ("destroyDspObject")))
        destroy (module);
}

juce::var DynamicDspFactory::getModuleList()
{
    // No library object exists when a check before loading failed on the first opening, or after
    // releaseLibrary(). That gives undefined, while an exported function that can't be found
    // throws.
    if (library == nullptr)
        return juce::var::undefined();

    using GetList = const char* const* (*)();
    auto* getList = reinterpret_cast<GetList> (findFunction ("getModuleList"));

    if (getList == nullptr)
        throw juce::String ("getModuleList not implemented in Dynamic Library " + libraryName);

    juce::Array<juce::var> names;

    if (const auto* list = getList())
    {
        // The library ends its list with a null pointer; maxModuleNames bounds the loop for a list
        // without one.
        for (int i = 0; i < maxModuleNames && list[i] != nullptr; ++i)
        {
            const char* text = list[i];
            size_t length = 0;

            // Reads at most 64 bytes of a name. One of 63 bytes is accepted; a longer one stops
            // the count at 64 and is left out, like an empty name or one that isn't valid UTF-8.
            while (length < 64 && text[length] != 0)
                ++length;

            if (length > 0 && length < 64 && juce::CharPointer_UTF8::isValidString (text, (int) length))
                names.add (juce::String::fromUTF8 (text, (int) length));
        }
    }

    return names;
}

void DynamicDspFactory::closeLibrary()
{
    // The modules' code and virtual tables lie in the library, so closing it first would leave the
    // handles with pointers into unloaded memory. The handles stay in the list, where
    // recreateModule() can reach them later.
    forEachInstance ([] (DspInstance& instance) { instance.releaseModule (DspInstance::Release::forReload); });

    if (library != nullptr)
        library->close();

    libraryOpen = false;
}

void DynamicDspFactory::releaseLibrary()
{
    closeLibrary();
    // Unlike closeLibrary(), this drops the object too. A second call finds no library and only
    // goes through the handles again.
    library.reset();
}

void DynamicDspFactory::unloadToRecompile()
{
    // A repeated unload does nothing, and reloadAfterRecompile() likewise returns when no unload
    // came before it.
    if (unloadedForRecompile)
        return;

    closeLibrary();
    unloadedForRecompile = true;
}

void DynamicDspFactory::reloadAfterRecompile()
{
    if (! unloadedForRecompile)
        return;

    throwWhenDetached();
    // Goes through all checks again and calls initialise() of the file now in the folder, which
    // may differ from the one unloaded.
    openLibrary();

    // Stays unloaded, so that a later call can try again.
    if (errorCode != LoadingSuccessful)
    {
        // Needed when the file could be opened but initialise() was missing or reported an error:
        // the library is then still open.
        if (library != nullptr)
            library->close();

        libraryOpen = false;
        throw juce::String ("Can't reload the library " + libraryName + ": " + errorText);
    }

    // Lowered before the handles rebuild their modules, because createModule() throws while it is
    // set.
    unloadedForRecompile = false;
    forEachInstance ([] (DspInstance& instance) { instance.recreateModule(); });
}

//==============================================================================
StaticDspFactoryList::StaticDspFactoryList()
{
    auto* core = new OrvaCoreDspFactory();
    // The reference-counted list takes the factory over before the modules are registered.
    factories.add (core);
    core->registerModules();
}

StaticDspFactoryList::~StaticDspFactoryList()
{
    // Clears the weak references to this list first, so that they read null while the factories
    // are being detached.
    masterReference.clear();

    // A factory or a handle a script still holds outlives the engine: it
    // refuses from now on instead of reaching what the engine owned.
    for (auto* f : dynamicFactories)
        f->detach();

    for (auto* f : factories)
        f->detach();
}

DspFactory::Ptr StaticDspFactoryList::find (const juce::Identifier& id) const
{
    // Built-in factories are searched first, so load ("core") gives the built-in factory and opens
    // no file. They need no lock here, since they are added in the constructor.
    for (auto* f : factories)
        if (f->getId() == id)
            return f;

    // load() already holds this lock when it calls find(), which works because a JUCE
    // CriticalSection is re-entrant.
    const juce::ScopedLock sl (listLock);

    for (auto* f : dynamicFactories)
        if (f->getId() == id)
            return f;

    return nullptr;
}

//==============================================================================
namespace
{
/** The list of the processor's engine, kept by the engine's own loader; a new
    one for a processor without an engine or an engine without a loader. */
StaticDspFactoryList* factoriesOfEngine (Processor* p)
{
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    // Loaders of the same engine share its list this way, so a library that one script has loaded
    // is found by the next instead of being opened twice.
    if (auto* engineLoader = mc != nullptr ? dynamic_cast<DspFactory::LibraryLoader*> (mc->getLibraryLoader()) : nullptr)
        return &engineLoader->getFactories();

    return new StaticDspFactoryList();
}
} // namespace

DspFactory::LibraryLoader::LibraryLoader (Processor* p)
    : NamedMethodRules ("Libraries"), factories (factoriesOfEngine (p)), processor (p)
{
    // Without a processor the loader has a list of factories but offers scripts no methods.
    if (processor == nullptr)
        return;

    setThreadsForMethodRules (threadsOfProcessor (processor));

    static const juce::Identifier loadId ("load"), listId ("list");

    declareThreadRule (loadId, ApiClass::notOnAudioThread);
    setMethod (loadId, [] (const juce::var::NativeFunctionArgs& args)
    {
        // The var takes a reference of its own, so the factory lives on when the temporary pointer
        // returned by load() is gone.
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
    // Throws before a factory exists, so an invalid name never enters the list.
    if (! DynamicDspFactory::isValidLibraryName (name))
        throw juce::String ("Invalid library name \"" + name + "\": use letters, digits, \"_\" and \"-\" only");

    auto& list = *factories;
    // Covers the search, the opening and the adding together; otherwise two threads loading the
    // same name could each create a factory for it.
    const juce::ScopedLock sl (list.listLock);
    auto factory = list.find (juce::Identifier (name));

    // A factory already in the list is returned as it is, even when its library could not be
    // opened; the file is not tried again here.
    if (factory == nullptr)
    {
        factory = new DynamicDspFactory (name);
        list.dynamicFactories.add (factory.get());
    }

    // Done for a factory found in the list too, so it belongs to the processor of the loader that
    // asked last.
    factory->setProcessor (processor);
    return factory;
}

juce::String DspFactory::LibraryLoader::list() const
{
    const auto& l = *factories;
    juce::StringArray staticIds, dynamicIds;

    for (auto* f : l.factories)
        staticIds.add (f->getId().toString());

    {
        // The lock covers only the collecting of the names, as load() may be adding a factory on
        // another thread; the text is put together after it is released.
        const juce::ScopedLock sl (l.listLock);

        for (auto* f : l.dynamicFactories)
            dynamicIds.add (f->getId().toString());
    }

    return "Available static libraries: \n" + staticIds.joinIntoString ("\n") + "\nAvailable dynamic libraries: " + "\n"
           + dynamicIds.joinIntoString ("\n");
}

} // namespace orva

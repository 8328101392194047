#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "engine/scripting/DspBaseObject.h"
#include "engine/scripting/interpreter/ApiClass.h"

namespace orva
{

class DspInstance;
class EngineThreads;
namespace platform { class DynamicLibrary; }
class Processor;
struct StaticDspFactoryList;

/** A source of DSP modules that scripts ask for by name. Scripts see its
    methods "createModule(name)", "getModuleList()" and "getErrorCode()";
    creating and listing are refused on the audio thread.

    Factories belong to one engine and are shared by its scripts (the list
    of built-in ones and the library factories live in the engine's
    StaticDspFactoryList); the loader that hands one out attaches it to its
    processor, and handles made afterwards belong to that processor while it
    exists. When the engine goes, the list detaches its factories: their
    handles give their modules back and refuse their calls, and a factory a
    script still holds refuses to make modules.
*/
class DspFactory : public juce::DynamicObject,
                   public NamedMethodRules
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspFactory>;

    DspFactory();
    ~DspFactory() override;

    virtual juce::Identifier getId() const = 0;

    /** A module handle for the name, as a script value; fails with a text. Not the audio thread. */
    virtual juce::var createModule (const juce::String& name) = 0;

    /** A new module of that name (names compare exactly), or null. */
    virtual DspBaseObject* createDspBaseObject (const juce::String& name) = 0;

    /** Deletes a module this factory made; null does nothing. */
    virtual void destroyDspBaseObject (DspBaseObject* module) = 0;

    /** The module names as a script array. */
    virtual juce::var getModuleList() = 0;

    virtual juce::var getErrorCode() { return 0; }

    /** Closes what the factory loaded; nothing for the built-in ones. */
    virtual void releaseLibrary() {}

    /** The processor whose script got the factory last; handles attach to it
        (held weakly: null once it is gone). Set by the loader on the script's
        thread; it also gives the factory its engine's threads. */
    void setProcessor (Processor* p) noexcept;
    Processor* getProcessor() const noexcept;

    /** The threads of the engine the factory belongs to (the rules of its
        handles' methods are checked against them); null once detached. */
    const EngineThreads* getEngineThreads() const noexcept { return engineThreads.load (std::memory_order_acquire); }

    /** True once the engine that loaded the factory is gone. */
    bool isDetached() const noexcept { return detached.load (std::memory_order_acquire); }

    /** Called by the handles this factory made, as they are made and deleted. */
    void addInstance (DspInstance* instance);
    void removeInstance (DspInstance* instance);

    //==============================================================================
    /** The script object "Libraries" of a script processor: "load(name)"
        gives the built-in factory or the library factory of that name,
        "list()" the names of both kinds. A loader made without a script
        processor registers no methods: it makes the engine's list of
        factories (the main controller keeps it), which the loaders of the
        engine's script processors share.
        Create and release it on the message thread or the scripting thread.
    */
    class LibraryLoader : public juce::DynamicObject,
                          public NamedMethodRules
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<LibraryLoader>;

        explicit LibraryLoader (Processor* p);
        ~LibraryLoader() override;

        Processor* getProcessor() const noexcept { return processor; }

        /** The factories of this loader's engine. */
        StaticDspFactoryList& getFactories() const noexcept { return *factories; }

        /** The factory of that name, attached to this loader's processor;
            fails with a text for a name that is no library name. */
        DspFactory::Ptr load (const juce::String& name);

        /** "Available static libraries: \n" ... as the script method gives it. */
        juce::String list() const;

    private:
        const juce::ReferenceCountedObjectPtr<StaticDspFactoryList> factories;
        Processor* const processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryLoader)
    };

protected:
    /** Sets a script method with its thread rule. Constructors only. */
    void setScriptMethod (const juce::Identifier& name, ApiClass::ThreadRule rule, juce::var::NativeFunction f);

    /** Fails with a text once the engine is gone. */
    void throwWhenDetached() const;

    /** Runs the function for every handle this factory made, under the lock of their list. */
    void forEachInstance (const std::function<void (DspInstance&)>& f);

private:
    friend struct StaticDspFactoryList;

    /** The engine is gone: every handle gives its module back, the library
        closes, and the factory attaches to nothing any more. */
    void detach();

    mutable juce::SpinLock processorLock;
    juce::WeakReference<Processor> processor;
    std::atomic<const EngineThreads*> engineThreads { nullptr };
    std::atomic<bool> detached { false };

    juce::CriticalSection instanceLock;
    juce::Array<DspInstance*> instances;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspFactory)
};

//==============================================================================
/** A factory of modules compiled into the program: one name and one creator
    per module, filled by registerModules() right after construction and
    only read afterwards. */
class StaticDspFactory : public DspFactory
{
public:
    using Creator = DspBaseObject* (*)();

    StaticDspFactory() = default;

    virtual void registerModules() = 0;

    juce::var createModule (const juce::String& name) override;
    DspBaseObject* createDspBaseObject (const juce::String& name) override;
    void destroyDspBaseObject (DspBaseObject* module) override;
    juce::var getModuleList() override;

protected:
    void registerModule (const juce::Identifier& id, Creator creator);

private:
    juce::Array<juce::Identifier> moduleIds;
    juce::Array<Creator> creators;
};

/** The built-in factory "core": the fourteen modules of ScriptingDsp. */
class OrvaCoreDspFactory : public StaticDspFactory
{
public:
    OrvaCoreDspFactory() = default;

    juce::Identifier getId() const override;
    void registerModules() override;
};

//==============================================================================
/** A factory whose modules come from a module library: the file
    name + "_x64.dll" directly in the "dll" folder of the application data.
    The name may hold letters, digits, "_" and "-" only (isValidLibraryName),
    so no other file can be reached.

    The library exports
    - int initialise(): 0 on success, else its own error code;
    - const char* const* getModuleList(): the module names, a list ended by
      null (at most 256 names of at most 63 bytes of UTF-8; the rest is not
      read), valid while the library stays loaded;
    - DspBaseObject* createDspObject (const char* name): a new module or null;
    - void destroyDspObject (DspBaseObject*): deletes one of its modules.

    Only a regular file is opened (a link, a FIFO, a device or a socket of
    that name is refused with error code 3 and a reason, before anything
    opens it). Each engine opens the file for itself; the system keeps the
    library loaded once per process, counted.

    unloadToRecompile() first takes every module away from the handles this
    factory made (their parameters kept, the modules destroyed through the
    library while it is still loaded), then closes the library; those
    handles refuse their calls with a text until reloadAfterRecompile()
    opens the library again and gives each one a new module of its name,
    with the parameters it had, prepared as before. A reload that can't open
    the library fails with the reason and leaves the factory unloaded, so it
    can be tried again. Message thread or scripting thread.
*/
class DynamicDspFactory : public DspFactory
{
public:
    enum ErrorCodes
    {
        LoadingSuccessful = 0,
        Uninitialised = 1,
        MissingLibrary = 2,
        NoValidLibrary = 3,
        NoVersionMatch = 4
    };

    static constexpr int maxModuleNames = 256;

    explicit DynamicDspFactory (const juce::String& name);
    ~DynamicDspFactory() override;

    /** Letters, digits, "_" and "-", 1 to 64 characters. */
    static bool isValidLibraryName (const juce::String& name);

    /** The "dll" folder of the application data (it may not exist). */
    static juce::File getLibraryFolder();

    juce::Identifier getId() const override { return libraryName; }
    juce::var createModule (const juce::String& name) override;
    DspBaseObject* createDspBaseObject (const juce::String& name) override;
    void destroyDspBaseObject (DspBaseObject* module) override;
    juce::var getModuleList() override;
    juce::var getErrorCode() override { return errorCode; }
    void releaseLibrary() override;

    /** Why the last opening failed; empty after a successful one. */
    juce::String getErrorText() const { return errorText; }

    void unloadToRecompile();

    /** Fails with a text when the library can't be opened again. */
    void reloadAfterRecompile();
    bool isUnloadedForRecompile() const noexcept { return unloadedForRecompile; }

private:
    /** Opens the file and sets the error code and its text. */
    void openLibrary();

    // Takes every handle's module away, then closes the library.
    void closeLibrary();
    void* findFunction (const char* name) const;

    bool unloadedForRecompile = false;
    int errorCode = Uninitialised;
    juce::String errorText;
    const juce::String libraryName;
    std::unique_ptr<platform::DynamicLibrary> library;
    bool libraryOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicDspFactory)
};

//==============================================================================
/** The factories of one engine: the built-in "core" factory (made with the
    list) and the library factories in the order they were first loaded
    (never removed while the list lives). The engine's loader (made without
    a processor; the main controller keeps it) makes the list, and the
    loaders of the engine's script processors share it, so it goes with the
    engine; its destructor detaches every factory. Library factories are
    added on the message or the scripting thread, under listLock.
*/
struct StaticDspFactoryList : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<StaticDspFactoryList>;

    StaticDspFactoryList();
    ~StaticDspFactoryList() override;

    /** The factory of that id, the built-in ones first; null when none. */
    DspFactory::Ptr find (const juce::Identifier& id) const;

    juce::ReferenceCountedArray<DspFactory> factories;
    juce::ReferenceCountedArray<DspFactory> dynamicFactories;
    juce::CriticalSection listLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StaticDspFactoryList)
};

} // namespace orva

#pragma once

#include "engine/scripting/interpreter/ApiClass.h"
#include "engine/scripting/interpreter/OrvaJavascriptEngine.h"
#include "engine/scripting/interpreter/ScriptObjectOwner.h"

#include <atomic>
#include <memory>

namespace orva
{

class MainController;
class Processor;

/** Called by API functions that are used outside the callback they belong to:
    reports "Call of " + callText + " outside of " + callbackText + " callback"
    through the script error report (formed and dropped); the function skips
    its work itself. */
void noteCallOutsideCallback (const juce::String& callText, const juce::String& callbackText);

//==============================================================================
/** Base of every engine object that a script can hold: it ties the object
    weakly to the script processor that made it. */
class ScriptingObject
{
public:
    /** The owner may be null; a deleted owner leaves the object valid as a value. */
    explicit ScriptingObject (ScriptObjectOwner* owner);
    virtual ~ScriptingObject();

    /** The owner of the script's content; null without one (or once it is gone). */
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept
    {
        auto* owner = ownerReference.get();
        return owner != nullptr ? owner->getContentOwner() : nullptr;
    }

    /** The owner as the interpreter's layer knows it; null the same way. */
    ScriptObjectOwner* getScriptObjectOwner() const noexcept { return ownerReference.get(); }

    /** The owner as a module, or null when it is none (or gone). */
    Processor* getProcessor() const noexcept;

    /** The threads of the owner's engine, which the method rules are checked against; null without one. */
    static const EngineThreads* threadsOf (ScriptObjectOwner* owner) noexcept;

    /** The non-fatal report of an API method that meets a bad argument: the
        text is formed and dropped (nothing is thrown, logged or shown), and
        the method goes on to return its refusal result. Any thread. */
    static void reportScriptError (const juce::String& text) noexcept;

    /** The same for a fixed text, formed only while an observer is set: the
        report of a refusal on a path the audio thread takes allocates nothing. */
    static void reportScriptError (const char* text) noexcept;

    /** Sees every formed report; none is set in the product. A test sets one
        to read what a method reported. The observer runs on the reporting thread. */
    using ReportObserver = void (*) (const juce::String& text);
    static void setReportObserver (ReportObserver observer) noexcept;

    /** True while an observer is set: a report whose text costs an allocation
        forms it only then. */
    static bool isReportObserved() noexcept;

private:
    juce::WeakReference<ScriptObjectOwner> ownerReference;
    Processor* ownerAsProcessor = nullptr;
};

/** A script object with a fixed table of native methods and constants. A class
    that wraps an engine object overrides targetExists and wasTargetDeleted;
    every wrapper that touches the target asks isTargetValid first. */
class ConstScriptingObject : public ScriptingObject,
                             public ApiClass
{
public:
    ConstScriptingObject (ScriptObjectOwner* owner, int numConstants);
    ~ConstScriptingObject() override;

    virtual bool wasTargetDeleted() const { return false; }
    virtual bool targetExists() const { return false; }

    /** The target exists and was not deleted. Reports nothing. */
    bool isTargetValid() const { return targetExists() && ! wasTargetDeleted(); }

    /** Empty while the target is valid; otherwise the object name, a blank,
        the instance name and " does not exist." (no target) or " was
        deleted" (a target that is gone). */
    juce::String getValidityText() const;

    /** isTargetValid(); when false the validity text is reported as a
        non-fatal error (formed and dropped). */
    bool checkValidObject() const;

    /** instanceName when set, otherwise objectTypeId. */
    juce::Identifier instanceId() const override;

protected:
    juce::String instanceName;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ConstScriptingObject)
};

/** A script object whose members are free-form properties and methods. */
class DynamicScriptingObject : public ScriptingObject,
                               public juce::DynamicObject
{
public:
    explicit DynamicScriptingObject (ScriptObjectOwner* owner);
    ~DynamicScriptingObject() override;

    virtual juce::Identifier kindName() const = 0;
    virtual bool wasTargetDeleted() const = 0;
    virtual bool targetExists() const = 0;

    bool isTargetValid() const { return targetExists() && ! wasTargetDeleted(); }

protected:
    juce::String instanceName;
};

/** How "object[key] = value" reaches native code: a key becomes an index that
    storeAt and loadAt take. */
class AssignableObject
{
public:
    virtual ~AssignableObject() = default;

    virtual void storeAt (int index, const juce::var& newValue) = 0;
    virtual juce::var loadAt (int index) const = 0;
    virtual int indexForKey (const juce::var& key) const = 0;
};

} // namespace orva

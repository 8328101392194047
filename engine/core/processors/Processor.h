#pragma once

#include <atomic>
#include <memory>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include "engine/core/threads/Dispatchable.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/threads/EngineServices.h"
#include "engine/core/services/DebugLogger.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/services/SafeChangeBroadcaster.h"
#include "engine/core/services/WeakListenerList.h"

namespace orva {

class ModulatorSynth;
class ProcessorEditor;
class ProcessorEditorBody;

/** A description of a module class for the documentation: a text, a title and
    one entry per attribute and per child chain. The caller of
    Processor::createDocumentation() owns it.
*/
struct ProcessorDocumentation
{
    struct Entry
    {
        int index = -1;
        juce::Identifier id;      ///< the attribute's identifier or the chain's type
        juce::String name;        ///< display name
        juce::String description;
        juce::String additionalInfo;
    };

    /** Appends a line of the description text, followed by a line break. */
    void addLine (const juce::String& line) { description << line << "\n"; }

    void addAttribute (int index, const juce::Identifier& id, const juce::String& name, const juce::String& text)
    {
        attributes.add ({ index, id, name, text, {} });
    }

    void addChain (int index, const juce::Identifier& id, const juce::String& name, const juce::String& text)
    {
        chains.add ({ index, id, name, text, {} });
    }

    juce::String description;
    juce::String title;
    juce::Array<Entry> attributes;
    juce::Array<Entry> chains;
};

//==============================================================================
/** How an attribute takes a new value.

    realTime: the audio thread reads it and setting it neither allocates nor
    locks, reads files or starts threads; it can be set from any thread.

    structural: setting it reallocates, rebuilds, reads files or starts and
    stops threads. Requested on an audio thread (a learned controller, a macro,
    a script callback), the change is queued without allocation and applied on
    the message thread; the latest request wins.
*/
enum class AttributeKind
{
    realTime,
    structural
};

/** The values an attribute accepts: a value outside is limited to it, a value
    that is not finite is refused and the attribute keeps its value.
*/
struct AttributeRange
{
    float minimum = 0.0f;
    float maximum = 1.0f;
    AttributeKind kind = AttributeKind::realTime;

    bool isStructural() const noexcept { return kind == AttributeKind::structural; }

    /** The same range with a structural change. */
    constexpr AttributeRange structural() const noexcept { return { minimum, maximum, AttributeKind::structural }; }

    /** Limits a finite value to the range. */
    float limit (float v) const noexcept { return v < minimum ? minimum : (v > maximum ? maximum : v); }
};

/** Ranges that many attributes share. */
namespace AttributeRanges
{
constexpr AttributeRange toggle { 0.0f, 1.0f };
constexpr AttributeRange normalised { 0.0f, 1.0f };
constexpr AttributeRange bipolar { -1.0f, 1.0f };
constexpr AttributeRange frequency { 20.0f, 20000.0f };
constexpr AttributeRange decibels { -100.0f, 0.0f };
constexpr AttributeRange milliseconds { 0.0f, 20000.0f };

/** What an attribute without a declared range accepts: finite values whose
    conversion to int is defined. */
constexpr AttributeRange undeclared { -16777216.0f, 16777216.0f };
} // namespace AttributeRanges

//==============================================================================
/** Base of every module of the module tree: sound generators, modulators, MIDI
    processors, effects and the chains that hold them.

    It gives the module an identity (id, type, name, colour, description),
    float attributes addressed by index, a bypass flag with listeners, links to
    its parent and children, editor states, a live flag that tells whether it
    belongs to the rendered tree, delete listeners and its value-tree state
    ("Processor", see exportAsValueTree()).

    Code that acts on a processor later holds a juce::WeakReference<Processor>
    and skips a processor that is gone. Its change messages are pooled by the
    main controller's UI updater. Iteration over a subtree is in
    engine/core/processors/ProcessorIterator.h.
*/
class Processor : public SafeChangeBroadcaster,
                  public RestorableObject,
                  public ControlledObject,
                  public Dispatchable,
                  public LoggedModule
{
public:
    /** Told before the processor is deleted and when its children changed. */
    class DeleteListener
    {
    public:
        virtual ~DeleteListener() { masterReference.clear(); }

        /** The processor is about to be deleted. Message thread. */
        virtual void processorDeleted (Processor* deletedProcessor) = 0;

        /** The processor's children changed (always called with true). Message thread. */
        virtual void childListChanged (bool wasAdded) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DeleteListener)
    };

    /** Told when the bypass flag is set. */
    class BypassListener
    {
    public:
        virtual ~BypassListener() { masterReference.clear(); }

        /** Called on the thread that calls setBypassed(). */
        virtual void bypassStateChanged (Processor* p, bool bypassed) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (BypassListener)
    };

    /** A snapshot of a subtree that visits the processors that are a T
        (defined in engine/core/processors/ProcessorIterator.h).
    */
    template <class T>
    class Iterator;

    /** Indices of the built-in editor states. */
    enum EditorState
    {
        Folded = 0,
        BodyShown,
        Visible,
        Solo,
        numEditorStates
    };

    /** Creates a processor that is not live, has no parent and no sample rate.
        Message thread (or the loading thread while the audio is suspended).
    */
    Processor (MainController* mc, const juce::String& id, int numVoices);

    /** Cancels pending change messages and clears every weak reference to it. */
    ~Processor() override;

    //==============================================================================
    // Virtual operations

    /** Every class in this system returns no editor. */
    virtual ProcessorEditorBody* createEditor (ProcessorEditor* parentEditor) = 0;

    /** The class's type id ("Type" in the state, looked up in factory types). */
    virtual juce::Identifier getType() const = 0;

    /** A new record the caller owns, or nullptr for classes without one. */
    virtual ProcessorDocumentation* createDocumentation() const { return nullptr; }

    /** The value the module uses now. A structural change requested on an
        audio thread is not here until it is applied; getAttribute() reports it
        at once.
    */
    virtual float readAttribute (int index) const = 0;

    /** 1.0 for every index unless a class says otherwise. */
    virtual float getDefaultValue (int index) const;

    /** The child at the index, or nullptr when there is none. */
    virtual Processor* getChildProcessor (int index) = 0;
    virtual const Processor* getChildProcessor (int index) const = 0;
    virtual int getNumChildProcessors() const = 0;

    /** One sentence that describes the class. */
    virtual juce::String getDescription() const = 0;

    /** The number of fixed internal chains; they are children 0 to n-1. */
    virtual int getNumInternalChains() const { return 0; }

    /** What the walks of the module tree tell apart: sound generators and
        modulators say so here. */
    virtual bool isSoundGenerator() const noexcept { return false; }
    virtual bool isModulator() const noexcept { return false; }

    /** The module as a sound generator, or null when it is none. */
    virtual ModulatorSynth* getAsSoundGenerator() noexcept { return nullptr; }

    /** Opaque grey unless a class says otherwise. */
    virtual juce::Colour getColour() const;

    /** The type as text unless a class gives a display name. */
    virtual juce::String getName() const;

    /** Stores the flag, zeroes the meters, tells the bypass listeners and, with
        a notification, the main controller's processor-change handler. Takes
        no lock; not on the audio thread.
    */
    virtual void setBypassed (bool shouldBeBypassed, juce::NotificationType notify = juce::dontSendNotification);

    /** Stores the sample rate and block size. Not on the audio thread. */
    virtual void prepareToPlay (double newSampleRate, int blockSize);

    /** The parameter identifier at the index, or an empty one when out of range. */
    virtual juce::Identifier getIdentifierForParameterIndex (int index) const;

    /** The module's icon; empty here. */
    virtual juce::Path getSpecialSymbol() const { return {}; }

    /** The range and kind of the attribute: the declared ones (see
        addAttribute()), AttributeRanges::undeclared for an index without.
        Classes whose attributes repeat (per band, per slot) override it.
    */
    virtual AttributeRange getAttributeRange (int index) const;

    //==============================================================================
    // State (engine/core/processors/ProcessorState.cpp)

    /** Writes "Processor" with "Type", "ID", "Bypassed", "EditorStates" and
        "ChildProcessors". Classes override it and call the base.
    */
    juce::ValueTree exportAsValueTree() const override;

    /** Restores the bypass flag, rebuilds a chain's processors and restores
        every child whose id matches a child tree. Classes override it and call
        the base. Message thread or the loading thread while suspended.
    */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Restores from the compressed text form; the processor keeps its own id.
        With contentOnly set only the interface content of a processor with
        scripting content is restored (nothing for other processors).
    */
    void restoreFromBase64 (const juce::String& text, bool contentOnly = false);

    //==============================================================================
    // Identity

    const juce::String& getId() const noexcept { return id; }

    /** The id as an Identifier, or empty when the id holds other characters
        than letters, digits and "_-:#@$%".
    */
    const juce::Identifier& getIDAsIdentifier() const noexcept { return idAsIdentifier; }

    /** Stores the id and sends the asynchronous change message. Message thread. */
    void setId (const juce::String& newId);

    int getVoiceAmount() const noexcept { return voiceAmount; }

    //==============================================================================
    // Attributes and bypass

    /** The attribute's value: a structural change requested on an audio
        thread and not applied yet reports the requested value. Any thread.
    */
    float getAttribute (int index) const;

    /** setInternalAttribute(), then the asynchronous change message unless
        notify is dontSendNotification (a pooled one on the audio thread).
    */
    void setAttribute (int index, float newValue, juce::NotificationType notify);

    /** Sets an attribute without notification: every value from outside
        (controllers, macros, scripts, stored states) enters here.

        A value that is not finite is refused with a logged message and the
        attribute keeps its value; any other is limited to the attribute's
        range. A structural attribute requested on an audio thread is queued
        for the message thread (see AttributeKind); everything else is applied
        at once. A negative index is ignored. Any thread.
    */
    void setInternalAttribute (int index, float newValue);

    /** True while a structural change requested on an audio thread waits. */
    bool isAttributeChangePending (int index) const noexcept;

    /** How many different attributes may wait on the deferred path (16 unless
        a class with many structural attributes, a script processor's
        controls, asks for more). Each attribute keeps its slot once it used
        one; a request when none is free is refused and reported. Only before
        the module is live (in its constructor). Message thread. */
    void reservePendingAttributes (int numAttributes);
    int getNumPendingAttributeSlots() const noexcept { return numPendingAttributes; }

    /** Applies the waiting structural change of the attribute, if any.
        Message thread (the engine's queue of attribute changes calls it).
    */
    void applyPendingAttributeChange (int index);

    /** The asynchronous change message; on the audio thread the pooled one,
        which neither locks nor allocates. Any thread.
    */
    void sendChangeMessageFromAnyThread();

    /** The number of parameter identifiers of the class. */
    int getNumParameters() const noexcept { return parameterNames.size(); }

    /** The attributes a learned controller or a macro may drive: the class's
        parameters; a script processor's are its controls. Any thread. */
    virtual int getNumAttributes() const noexcept { return getNumParameters(); }

    bool isBypassed() const noexcept { return bypassed.load(); }

    /** Meter value 0 to 3 (1 and 3: output peak left and right); 0 when out of range. */
    float getMeterValue (int index) const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getLargestBlockSize() const noexcept { return largestBlockSize; }

    // What the debug logger reads of the module
    DebugLogger* getEngineLogger() const noexcept override;
    const juce::String& getLoggedId() const noexcept override { return id; }
    double getLoggedSampleRate() const noexcept override { return sampleRate; }
    int getLoggedBlockSize() const noexcept override { return largestBlockSize; }

    //==============================================================================
    // Editor states (message thread)

    /** Sets the state named by the editor-state identifier at the index; an
        index without identifier is ignored.
    */
    void setEditorState (int index, bool value);
    void setEditorState (const juce::Identifier& state, const juce::var& value);

    /** The value of the state at the index, false when it has none. */
    bool getEditorState (int index) const;
    juce::var getEditorState (const juce::Identifier& state) const;

    //==============================================================================
    // Listeners (message thread)

    /** Appends the listener. */
    void addBypassListener (BypassListener* l);

    /** Removes every entry of the listener. */
    void removeBypassListener (BypassListener* l);

    /** Calls each live bypass listener in registration order. */
    void notifyBypassListeners();

    /** Adds a listener unless it is already there. */
    void addDeleteListener (DeleteListener* l);

    /** Removes every entry of the listener. */
    void removeDeleteListener (DeleteListener* l);

    /** Tells the delete listeners, last registered first, that this processor goes. */
    void notifyDeleteListeners();

    //==============================================================================
    // Tree links

    /** Stores the parent and points every child at this processor. Chain
        handlers call it (under the iterator and audio locks when live).
    */
    void setParentProcessor (Processor* newParent);

    /** The parent, or the owning sound generator when ownerSynth is set;
        nullptr for the root container (engine/core/processors/Processor.cpp).
    */
    Processor* findParentProcessor (bool ownerSynth);
    const Processor* findParentProcessor (bool ownerSynth) const;

    /** Hands the constrainer (without ownership) to the factory type of every
        internal modulator chain and to the modulators in it. Message thread.
    */
    void applyConstrainerToInternalChains (FactoryType::Constrainer* constrainer);

    /** Stores the flag on this processor and every descendant. */
    void setLive (bool shouldBeLive) noexcept;
    bool isLive() const noexcept { return live.load(); }

    /** Tells the delete listeners of the highest pending processor that the
        children changed, once, on the message thread. Any thread; on the
        audio thread it neither allocates nor locks, and a request that the
        full queue refuses is counted there (LockFreeDispatcher).
    */
    void requestDeferredUpdate();

    /** True when this processor or one of its ancestors waits for its deferred update. */
    bool isDeferredUpdatePending() const noexcept;

    /** Clears the flag of this processor and its ancestors up to the first clear one. Message thread. */
    void clearDeferredUpdateFlagUpwards() noexcept;

    /** Marks the processor as about to be deleted: deferred calls for it are
        cancelled from now on. Any thread.
    */
    void setIsWaitingForDeletion() noexcept { waitingForDeletion.store (true); }
    bool isWaitingForDeletion() const noexcept { return waitingForDeletion.load(); }

    /** Makes every weak reference to the processor null now rather than at
        the end of its destruction, and lets go of them, so that the
        destructor's own clearing writes nothing those references read. A
        destruction that does this under a lock lets other threads resolve
        their references under that lock. The thread that destroys the
        processor.
    */
    void clearWeakReferences() noexcept;

protected:
    /** Applies a value that is finite and inside the attribute's range. Only
        setInternalAttribute() calls it; a structural attribute is applied on
        a thread that may allocate and lock.
    */
    virtual void applyAttribute (int index, float newValue) = 0;

    /** Appends an attribute: its identifier and the values it accepts. The
        one way a class lists its attribute identifiers.
    */
    void addAttribute (const juce::Identifier& attributeId, AttributeRange range);

    /** Forgets every attribute identifier and declared range. */
    void clearAttributes();

    /** Queues the value for the message thread as a structural attribute
        set on an audio thread is (the latest value wins): for a class that
        applies part of a change at once and leaves the rest, which
        allocates, to applyAttribute() there. Audio thread; never allocates. */
    void deferAttributeChange (int index, float newValue) noexcept { requestStructuralChange (index, newValue); }

    /** Declares the range of an attribute whose identifier is already listed. */
    void setAttributeRange (int index, AttributeRange range);

    /** "Folded", "BodyShown", "Visible", "Solo"; classes may append more. */
    juce::Array<juce::Identifier> editorStateIdentifiers;

    /** Peak meters; the effect bases write 1 and 3 while rendering. */
    std::atomic<float> meterValues[4] {};

private:
    void runDeferredUpdate();

    struct PendingAttribute
    {
        std::atomic<int> index { -1 };   // claimed once, then kept for this attribute
        std::atomic<float> value { 0.0f };
        std::atomic<bool> pending { false };
    };

    static constexpr int defaultPendingAttributes = 16;

    PendingAttribute* findPendingSlot (int index, bool claim) noexcept;
    const PendingAttribute* findPendingSlot (int index) const noexcept;
    void requestStructuralChange (int index, float value) noexcept;
    void reportRefusedValue (int index, float value);

    juce::Array<juce::Identifier> parameterNames;  // one identifier per attribute, in index order
    juce::Array<AttributeRange> attributeRanges;   // by index; shorter than parameterNames where undeclared
    std::unique_ptr<PendingAttribute[]> pendingAttributes;
    int numPendingAttributes = 0;
    std::atomic<int> numPendingSlots { 0 };

    juce::String id;
    juce::Identifier idAsIdentifier;
    const int voiceAmount;
    std::atomic<bool> bypassed { false };
    double sampleRate = -1.0;
    int largestBlockSize = -1;
    juce::NamedValueSet editorStateValues;
    juce::WeakReference<Processor> parentProcessor;
    std::atomic<bool> live { false };
    std::atomic<bool> deferredUpdatePending { false };
    std::atomic<bool> waitingForDeletion { false };
    WeakListenerList<DeleteListener> deleteListeners;
    WeakListenerList<BypassListener> bypassListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

//==============================================================================
/** The number of attributes of a processor (Processor::getNumAttributes()). */
int getNumAttributesOfProcessor (const Processor* p);

/** True if p is a processor and index one of its attributes. */
bool isAttributeOf (const Processor* p, int index) noexcept;

/** -2 for "Intensity", -3 for "Bypass", -4 for "Enabled"; -1 for a null
    processor or an unknown identifier; otherwise the first attribute index
    with that identifier.
*/
int findParameterIndex (const Processor* p, const juce::Identifier& id);

/** "Bypass", "Enabled", "Intensity" (modulators only), then every parameter identifier. */
juce::StringArray getParameterNameList (const Processor* p);

} // namespace orva

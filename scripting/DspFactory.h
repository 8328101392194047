#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace orva
{

class Processor;
struct StaticDspFactoryList;

/** A source of DSP modules that scripts ask for by name. */
class DspFactory : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspFactory>;

    DspFactory() = default;
    ~DspFactory() override = default;

    /** The script object that hands factories to scripts. A loader made
        without a script processor registers no methods and only keeps the
        shared list of built-in factories alive. Create and release it on the
        message thread or the scripting thread.
    */
    class LibraryLoader : public juce::DynamicObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<LibraryLoader>;

        explicit LibraryLoader (Processor* p);
        ~LibraryLoader() override;

        Processor* getProcessor() const noexcept { return processor; }

    private:
        const juce::SharedResourcePointer<StaticDspFactoryList> staticFactories;
        Processor* const processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryLoader)
    };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspFactory)
};

/** The factories compiled into the program, shared by every user. */
struct StaticDspFactoryList
{
    juce::ReferenceCountedArray<DspFactory> factories;
};

/** A counted use of the shared list: the first use creates it, the last one
    deletes it. Any thread.
*/
juce::SharedResourcePointer<StaticDspFactoryList> getStaticDspFactoryList();

} // namespace orva

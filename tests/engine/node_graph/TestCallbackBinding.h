#pragma once

// A binding of compiled classes for tests: a table of the functions a test
// class may define, with their signatures, looked up by name in the compiled
// class, in table order. Installed for a scope.

#include <atomic>
#include <vector>

#include "engine/dsp_language/api/CallbackCollection.h"

namespace orva::test
{

class TestCallbackBinding : public tamo::CallbackBinding
{
public:
    enum class Signature
    {
        voidBlockInt,     // processChannel
        voidBlock,        // processFrame
        floatFloat,       // processSample
        voidDoubleIntInt, // prepare
        voidVoid,         // reset
        any,              // handleEvent
        voidDouble,       // a parameter
        other             // a "set" function of another signature
    };

    struct Row
    {
        juce::String name;
        Signature signature;
    };

    /** The callbacks, then setA ... setN with the right signature and setWrong with another. */
    TestCallbackBinding()
    {
        rows = { { "prepare", Signature::voidDoubleIntInt }, { "reset", Signature::voidVoid },
                 { "handleEvent", Signature::any },          { "processSample", Signature::floatFloat },
                 { "processFrame", Signature::voidBlock },   { "processChannel", Signature::voidBlockInt },
                 { "setGain", Signature::voidDouble },       { "setWrong", Signature::other } };

        for (char c = 'A'; c <= 'N'; ++c)
            rows.push_back ({ juce::String ("set") + c, Signature::voidDouble });

        install (this);
    }

    ~TestCallbackBinding() override { install (nullptr); }

    juce::Result bind (tamo::CallbackCollection& c) const override
    {
        using C = tamo::CallbackCollection;

        for (const auto& row : rows)
        {
            void* f = c.obj->getFunctionPointer (juce::Identifier (row.name));

            if (f == nullptr)
                continue;

            if (row.name.startsWith ("set"))
                c.parameters.add ({ row.name.substring (3), row.signature == Signature::voidDouble ? reinterpret_cast<C::ParameterFunction> (f) : nullptr });
            else if (row.name == "prepare")
                c.prepareFunction = reinterpret_cast<C::PrepareFunction> (f);
            else if (row.name == "reset")
                c.resetFunction = reinterpret_cast<C::ResetFunction> (f);
            else if (row.name == "handleEvent")
                c.eventFunction = reinterpret_cast<C::EventFunction> (f);
            else if (row.name == "processSample")
                c.processSample = reinterpret_cast<C::SampleFunction> (f);
            else if (row.name == "processFrame")
                c.processFrame = reinterpret_cast<C::FrameFunction> (f);
            else if (row.name == "processChannel")
                c.processChannel = reinterpret_cast<C::ChannelFunction> (f);
        }

        ++numBinds;
        return juce::Result::ok();
    }

    std::vector<Row> rows;
    mutable std::atomic<int> numBinds { 0 };

    JUCE_DECLARE_NON_COPYABLE (TestCallbackBinding)
};

} // namespace orva::test

/*
 * Gives control tests a working engine: the constructor adds a processor, compile() loads a script
 * into it, and the other helpers then act on the result. Controls exist only once a script has
 * added them, so compile() comes before get().
 */
#pragma once

// An engine with a script processor "Interface" whose script adds the real
// control kinds; the processor's onControl records "name=value".

#include <gtest/gtest.h>

#include "engine/scripting/content/ScriptButton.h"
#include "engine/scripting/content/ScriptComboBox.h"
#include "engine/scripting/content/ScriptImage.h"
#include "engine/scripting/content/ScriptLabel.h"
#include "engine/scripting/content/ScriptSlider.h"
#include "tests/engine/core/TestEngine.h"
#include "tests/engine/scripting/TestScriptProcessor.h"

namespace orva::test
{

struct ControlsFixture : public ::testing::Test
{
    using Content = ScriptingApi::Content;
    using Component = Content::ScriptComponent;

    ControlsFixture() { processor = addProcessor ("Interface"); }

    TestScriptProcessor* addProcessor (const juce::String& id)
    {
        auto* p = new TestScriptProcessor (&controller, id);
        controller.getChain().getMidiProcessorChain()->getHandler()->add (p, nullptr);
        return p;
    }

    static juce::String withCallbacks (const juce::String& onInit)
    {
        return onInit + "\nfunction onControl(number, value)\n{\n\tTest.record(number.get(\"id\") + \"=\" + value);\n}\n";
    }

    // A failed ASSERT leaves only this function; the calling test goes on.
    void compile (const juce::String& onInit, TestScriptProcessor* p = nullptr)
    {
        p = p != nullptr ? p : processor;
        ASSERT_TRUE (p->parseSnippetsFromString (withCallbacks (onInit)));
        // Starts as a failure, so a callback that has not run by the time compileScript() returns
        // fails the check. The callback writes to this local by reference.
        JavascriptProcessor::SnippetResult result { juce::Result::fail ("none"), -1 };
        p->compileScript ([&] (const JavascriptProcessor::SnippetResult& r) { result = r; });
        ASSERT_TRUE (result.r.wasOk()) << result.r.getErrorMessage();
    }

    /** Runs code after the initialisation, as a callback would; the error text or empty. */
    juce::String run (const juce::String& code)
    {
        const auto r = processor->getScriptEngine()->execute (code);
        return r.wasOk() ? juce::String() : r.getErrorMessage();
    }

    Content& content (TestScriptProcessor* p = nullptr) { return *(p != nullptr ? p : processor)->getScriptingContent(); }

    template <class T = Component>
    T* get (const char* name, TestScriptProcessor* p = nullptr)
    {
        // A missing name or a control of another type fails the expectation but still returns null
        // to the caller.
        auto* c = dynamic_cast<T*> (content (p).getComponentWithName (name).get());
        EXPECT_NE (c, nullptr) << name;
        return c;
    }

    static juce::var property (Component* c, const char* id) { return c->getScriptObjectProperty (id); }

    // Both members are initialised before the constructor body runs, so the null default does not
    // overwrite the processor set there.
    SynthController controller;
    TestScriptProcessor* processor = nullptr;
};

} // namespace orva::test

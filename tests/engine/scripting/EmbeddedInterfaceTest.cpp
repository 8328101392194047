// The instrument's embedded interface script: the front script processor
// "Interface" of the built-in preset, connected to its embedded script file.

#include <gtest/gtest.h>

#include <memory>

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/scripting/content/ScriptingContent.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva
{
namespace
{

TEST (EmbeddedInterface, TheBuiltInPresetHasItsFrontScriptCompiled)
{
    std::unique_ptr<FrontendProcessor> processor (createProcessorFromEmbeddedData());
    ASSERT_NE (processor, nullptr);

    auto* front = processor->getFrontInterfaceScript();
    ASSERT_NE (front, nullptr);
    EXPECT_EQ (front->getId(), "Interface");
    EXPECT_EQ (front->getConnectedFileReference(), "Interface.js");
    EXPECT_TRUE (front->wasLastCompileOK()) << front->getLastErrorMessage();
    EXPECT_TRUE (front->getScriptingContent()->getUpdateDispatcher().isTimerRunning());
}

} // namespace
} // namespace orva

// Writes the source of every fixture network (tests/engine/node_graph/
// ExportFixtures.h) into the folder OV_EXPORT_DIR names, as the editor's
// export does: one file per network and "includes.cpp". Run by the build
// before the test program that compiles them.

#include "engine/core/services/MessageWindow.h"
#include "engine/node_graph/CodeExport.h"
#include "engine/script_processors/modules/JavascriptSynthesiser.h"
#include "tests/engine/node_graph/ExportFixtures.h"
#include "tests/engine/node_graph/NetworkRig.h"

#include <cstdlib>

namespace orva::test
{

struct ExportFixtureNetworks : public NetworkRig
{
};

TEST_F (ExportFixtureNetworks, WriteTheirSources)
{
    const auto* dir = std::getenv ("OV_EXPORT_DIR");
    ASSERT_TRUE (dir != nullptr && juce::File::isAbsolutePath (dir)) << "OV_EXPORT_DIR names no folder";

    const juce::File folder (dir);
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // A fixture that is gone leaves no source behind.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.cpp"))
        f.deleteFile();

    juce::StringArray messages;
    setMessageWindowPresenter ([&] (const juce::String& title, const juce::String&, int) { messages.add (title); });

    auto* chain = controller.getMainSynthChain();
    auto* factory = chain->getFactoryType();
    auto* synth = dynamic_cast<JavascriptSynthesiser*> (factory->createProcessor (factory->getProcessorTypeIndex ("ScriptSynth"), "Synth"));
    ASSERT_NE (synth, nullptr);
    chain->getHandler()->add (synth, nullptr);

    for (const auto& f : exported::exportFixtures())
    {
        nodeloom::DspNetwork* n = nullptr;

        if (f.polyphonic)
        {
            synth->restoreNetworks (stateWithNetworks ({ networkTree ("net", f.root) }));
            n = synth->getActiveNetwork();
        }
        else
        {
            n = restore ({ networkTree ("net", f.root) });
        }

        ASSERT_NE (n, nullptr) << f.id;
        ASSERT_EQ (n->getRootNode()->getId(), f.id);
        const auto r = nodeloom::CodeExport::exportContainerToFolder (*n->getRootNode()->asContainer(), folder);
        ASSERT_TRUE (r.wasOk()) << f.id << ": " << r.getErrorMessage();
    }

    setMessageWindowPresenter ({});
    EXPECT_TRUE (folder.getChildFile ("includes.cpp").existsAsFile());
}

} // namespace orva::test

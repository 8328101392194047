// Fuzz target for layout JSON: the text is loaded into a root tile that holds
// a layout already, laid out at two sizes and exported. Whatever the text, the
// tile keeps a panel, every tile lies inside its parent's reach, and an export
// loads back to the same export. A text the tile refuses leaves its layout as
// it was.

#include "interface/look/MessageWindow.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "tests/FuzzChecks.h"
#include "tests/MessageLoop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace
{

using orva::fuzz::check;

const char* const defaultLayout = R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer"},{"Type":"Tabs"}]})";

void checkTree (orva::FloatingTile& tile, int depth)
{
    check (depth < orva::FloatingTile::maxNestingDepth);
    check (tile.getCurrentFloatingPanel() != nullptr);

    const auto size = tile.getLayoutData().getCurrentSize();
    check (size == size && size <= orva::FloatingTile::maxAbsoluteSize);

    if (auto* c = tile.getContainer())
        for (int i = 0; i < c->getNumComponents(); ++i)
            checkTree (*c->getComponent (i), depth + 1);
}

/** Laid out at two sizes, then exported: the export loads back to itself. */
void checkLayout (orva::FloatingTile& root)
{
    root.setBounds (0, 0, 900, 600);
    root.setBounds (0, 0, 17, 3);
    checkTree (root, 0);

    const auto exported = root.exportAsJSON();
    orva::FloatingTile again (nullptr, nullptr, {});
    again.setBounds (root.getBounds());
    check (again.loadFromJSON (exported));
    check (again.exportAsJSON() == exported);
}

std::unique_ptr<orva::FloatingTile> makeRoot()
{
    auto root = std::make_unique<orva::FloatingTile> (nullptr, nullptr, juce::var());
    root->setBounds (0, 0, 300, 200);
    root->loadFromJSON (defaultLayout);
    return root;
}

struct Framework
{
    Framework()
    {
        juce::Logger::setCurrentLogger (&quiet);
        orva::setMessageWindowPresenter ([] (const juce::String&, const juce::String&, int) {});

        // what the checks meet after every refused text, checked once
        auto refused = makeRoot();
        defaultExport = refused->exportAsJSON();
        checkTree (*refused, 0);
        checkLayout (*refused);
    }

    ~Framework() { juce::Logger::setCurrentLogger (nullptr); }

    /** A root tile of 300 x 200 that holds the default layout: the one the
        last input left as it was, or a new one. */
    orva::FloatingTile& preparedRoot()
    {
        if (root == nullptr)
            root = makeRoot();

        return *root;
    }

    void discardRoot() { root = nullptr; }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<orva::FloatingTile> root;
    juce::String defaultExport;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // kept to the end of the process: the framework's own statics go first
    static auto* framework = new Framework();
    auto& root = framework->preparedRoot();

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto loaded = root.loadFromJSON (text);
    checkTree (root, 0);

    if (loaded)
    {
        checkLayout (root);
        framework->discardRoot();
        orva::test::dispatchWaitingMessages();
        return 0;
    }

    // the tile serves the next input when it is what it was
    orva::test::dispatchWaitingMessages();
    check (root.exportAsJSON() == framework->defaultExport);
    return 0;
}

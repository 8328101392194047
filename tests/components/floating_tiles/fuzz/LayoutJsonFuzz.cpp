// Fuzz target for layout JSON: the text is loaded into a root tile that holds
// a layout already, laid out at two sizes and exported. Whatever the text, the
// tile keeps a panel, every tile lies inside its parent's reach, and an export
// loads back to the same export.

#include "components/MessageWindow.h"
#include "components/floating_tiles/FloatingTileContainer.h"
#include "tests/FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace
{

using orva::fuzz::check;

struct Framework
{
    Framework()
    {
        juce::Logger::setCurrentLogger (&quiet);
        orva::setMessageWindowPresenter ([] (const juce::String&, const juce::String&, int) {});
    }

    ~Framework() { juce::Logger::setCurrentLogger (nullptr); }

    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;

    juce::ScopedJuceInitialiser_GUI framework;
};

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // kept to the end of the process: the framework's own statics go first
    static auto* framework = new Framework();
    juce::ignoreUnused (framework);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    orva::FloatingTile root (nullptr, nullptr, {});
    root.setBounds (0, 0, 300, 200);
    root.loadFromJSON (R"({"Type":"HorizontalTile","Content":[{"Type":"Spacer"},{"Type":"Tabs"}]})");
    root.loadFromJSON (text);
    checkTree (root, 0);

    root.setBounds (0, 0, 900, 600);
    root.setBounds (0, 0, 17, 3);
    checkTree (root, 0);

    const auto exported = root.exportAsJSON();
    orva::FloatingTile again (nullptr, nullptr, {});
    again.setBounds (root.getBounds());
    check (again.loadFromJSON (exported));
    check (again.exportAsJSON() == exported);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return 0;
}

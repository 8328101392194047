/*
 * Supplies the parts of the panel factory that work for any layout: it registers the panel types,
 * turns a layout's JSON into a panel and logs unknown type names. Two function-local statics
 * outlive a single factory: the set of logged names, guarded by a mutex, and a callback that
 * registers further types. The callback has to be set before registerFrontendPanelTypes() runs, as
 * a factory filled earlier does not get its types.
 */
#include "components/floating_tiles/FloatingTile.h"
#include "components/floating_tiles/FloatingTileContainer.h"
#include "components/floating_tiles/LayoutPanels.h"
#include "components/floating_tiles/PanelWithProcessorConnection.h"
#include "components/floating_tiles/panels/ModuleDisplayPanels.h"
#include "components/floating_tiles/panels/MPEPanel.h"
#include "sampler/ModulatorSampler.h"

#include <mutex>
#include <set>

namespace orva {

namespace {

struct UnknownTypeLog
{
    std::mutex lock;
    std::set<juce::String> names;
};

UnknownTypeLog& getUnknownTypeLog()
{
    static UnknownTypeLog log;
    return log;
}

std::function<void (FloatingTileContent::Factory&)>& getViewPanelTypes()
{
    static std::function<void (FloatingTileContent::Factory&)> registerTypes;
    return registerTypes;
}

} // namespace

void FloatingTileContent::Factory::logUnknownType (const juce::Identifier& id)
{
    auto& log = getUnknownTypeLog();
    const auto name = id.toString();

    {
        // insert() reports false for a name already held, so a repeated name is written once. The
        // lock ends with this inner block, so the logger runs without it.
        const std::lock_guard<std::mutex> sl (log.lock);

        // Bounded: a hostile layout may name any number of types.
        if (log.names.size() >= 1000 || ! log.names.insert (name).second)
            return;
    }

    juce::Logger::writeToLog ("Unknown panel type \"" + name.substring (0, 200) + "\": a spacer is shown instead");
}

int FloatingTileContent::Factory::getNumUnknownTypesLogged()
{
    auto& log = getUnknownTypeLog();
    const std::lock_guard<std::mutex> sl (log.lock);
    return (int) log.names.size();
}

void FloatingTileContent::Factory::registerFrontendPanelTypes()
{
    registerType<EmptyComponent> (1);
    registerType<AudioAnalyserPanel> (28);
    registerType<WaveformPanel> (57);
    registerType<MPEPanel> (64);
    registerType<AhdsrGraphPanel> (58);

    if (const auto& registerViewTypes = getViewPanelTypes())
        registerViewTypes (*this);
}

void FloatingTileContent::Factory::setViewPanelTypes (std::function<void (Factory&)> registerTypes)
{
    getViewPanelTypes() = std::move (registerTypes);
}

FloatingTileContent* FloatingTileContent::Factory::createFromJSON (const juce::var& description, FloatingTile* parent) const
{
    auto* object = description.getDynamicObject();

    if (object == nullptr)
        return new EmptyComponent (parent);

    auto type = object->getProperty ("Type").toString();

    // A missing property reads as an empty string, from which no valid juce::Identifier can be
    // made.
    if (type.isEmpty())
        type = "Empty";

    return createFromId (juce::Identifier (type), parent);
}

int FloatingTileContent::Factory::getMenuOption (const FloatingTile* tile) const
{
    // 1 is the number EmptyComponent is registered under, so a null tile, or one without a panel,
    // counts as empty.
    if (tile == nullptr)
        return 1;

    if (auto* panel = tile->getCurrentFloatingPanel())
        return getOption (panel->getIdentifierForBaseClass());

    return 1;
}

// Returns nullptr for an option whose path is empty, so callers have to test the result.
std::unique_ptr<juce::Drawable> FloatingTileContent::Factory::getDrawable (int menuOption)
{
    const auto path = getPath (menuOption);

    if (path.isEmpty())
        return nullptr;

    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (path);
    d->setFill (juce::Colours::white.withAlpha (0.7f));
    return d;
}

} // namespace orva

/*
 * Fills a panel factory with the known panel types and turns layout descriptions into panels. An
 * entry is spread over three parallel arrays, ids, options and creators, so an index must mean the
 * same type in all three. registerAllPanelTypes() gets its list from registerEveryPanelType(),
 * which sorts one block of it in registerFrontendPanelTypes(), and keeps the result in a shared
 * cache. setViewPanelTypes() plugs in further types and makes that cache stale.
 */
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/floating_tiles/FloatingTileContainer.h"
#include "interface/floating_tiles/LayoutPanels.h"
#include "interface/floating_tiles/PanelWithProcessorConnection.h"
#include "interface/floating_tiles/RLottieDevComponent.h"
#include "interface/floating_tiles/panels/ExpansionEditBar.h"
#include "interface/floating_tiles/panels/InterfaceContentPanel.h"
#include "interface/floating_tiles/panels/ProcessorDataPanels.h"
#include "interface/floating_tiles/panels/SampleMapBrowser.h"
#include "interface/floating_tiles/panels/ModuleDisplayPanels.h"
#include "interface/floating_tiles/panels/MPEPanel.h"
#include "interface/floating_tiles/panels/ParameterTablePanels.h"
#include "interface/floating_tiles/panels/PoolTables.h"
#include "interface/floating_tiles/panels/AboutPagePanel.h"
#include "interface/floating_tiles/panels/FilterPanels.h"
#include "interface/floating_tiles/panels/MidiOverlayPanel.h"
#include "interface/floating_tiles/panels/StatusPanels.h"
#include "interface/floating_tiles/panels/MidiKeyboardPanel.h"
#include "interface/floating_tiles/panels/SettingsPanels.h"
#include "engine/sampler/ModulatorSampler.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <numeric>
#include <vector>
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

struct ViewPanelTypes
{
    std::function<void (FloatingTileContent::Factory&)> registerTypes;
    // Counts the calls to setViewPanelTypes(). Two std::function objects can't be compared, so
    // registerAllPanelTypes() compares this number to tell whether its cached list is still
    // current.
    int timesSet = 0;
};

ViewPanelTypes& getViewPanelTypes()
{
    static ViewPanelTypes types;
    return types;
}

// Menu order.
void registerEveryPanelType (FloatingTileContent::Factory& f)
{
    f.registerLayoutPanelTypes();
    f.registerType<Note> (8);
    f.registerType<RLottieFloatingTile> (31);
    f.registerType<ExpansionEditBar> (37);
    f.registerType<ImagePoolTable> (41);
    f.registerType<MidiFilePoolTable> (45);
    f.registerType<AudioFilePoolTable> (42);
    f.registerType<SampleMapPoolTable> (44);
    f.registerFrontendPanelTypes();
    f.registerType<PopoutButtonPanel> (46);
    f.registerType<InterfaceContentPanel> (24);
    f.registerType<SampleMapBrowser> (56);
    f.registerType<GlobalConnectorPanel<ModulatorSampler>> (16);
    f.registerType<TableEditorPanel> (25);
    f.registerType<SliderPackPanel> (26);
    f.registerType<PlotterPanel> (27);
}

} // namespace

void FloatingTileContent::Factory::logUnknownType (const juce::Identifier& id)
{
    auto& log = getUnknownTypeLog();
    const auto name = id.toString();

    {
        const std::lock_guard<std::mutex> sl (log.lock);

        // Bounded: a hostile layout may name any number of types.
        if (log.names.size() >= 1000 || ! log.names.insert (name).second)
            return;
    }

    // Written outside the lock, so a slow logger doesn't hold up other threads. The cut at 200
    // characters affects the message alone; the set keeps the whole name.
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
    const int first = ids.size();

    registerType<EmptyComponent> (1);
    registerType<AudioAnalyserPanel> (28);
    registerType<WaveformPanel> (57);
    registerType<MPEPanel> (64);
    registerType<AhdsrGraphPanel> (58);
    registerType<MidiLearnPanel> (11);
    registerType<FrontendMacroPanel> (14);

    // The about page, the status panels, the MIDI player's views and the filter views.
    registerType<AboutPagePanel> (55);
    registerType<PerformanceLabelPanel> (47);
    registerType<MidiOverlayPanel> (13);
    registerType<ActivityLedPanel> (48);
    registerType<TooltipPanel> (52);
    registerType<FilterGraphPanel> (62);
    registerType<FilterDragOverlayPanel> (63);

    // The keyboard, the settings and the MIDI lists.
    registerType<MidiKeyboardPanel> (12);
    registerType<CustomSettingsWindowPanel> (51);
    registerType<MidiSourcePanel> (53);
    registerType<MidiChannelPanel> (54);

    // Has to run before the sort below, or the view's types would stay at the end of the block.
    if (const auto& registerViewTypes = getViewPanelTypes().registerTypes)
        registerViewTypes (*this);

    // The view's types take their places among these in the menu's order.
    static const char* const menuOrder[] = {
        "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel", "MidiOverlayPanel", "ActivityLed",
        "CustomSettings", "MidiSources", "MidiChannelList", "TooltipPanel", "MidiLearnPanel", "FrontendMacroPanel",
        "AudioAnalyser", "Waveform", "FilterDisplay", "DraggableFilterPanel", "MPEPanel", "AHDSRGraph", "MarkdownPanel",
    };

    // A type's position in menuOrder, or 20, the table's length, for a name it doesn't hold.
    // "Empty" gives 0, "Keyboard" 3, and unlisted types go behind the listed ones.
    const auto rankOf = [] (const juce::Identifier& id)
    {
        const auto found = std::find_if (std::begin (menuOrder), std::end (menuOrder), [&id] (const char* name) { return id.toString() == name; });
        return (int) std::distance (std::begin (menuOrder), found);
    };

    std::vector<int> order ((size_t) (ids.size() - first));
    std::iota (order.begin(), order.end(), first);
    // Sorts indexes rather than entries, so one permutation serves the three arrays. Being stable,
    // it leaves unlisted types, which share a rank, in the order they were registered.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return rankOf (ids[a]) < rankOf (ids[b]); });

    // The loop writes in place and must read from copies. With first = 5 and order {7, 5, 6}, slot
    // 5 takes old entry 7, and slot 6 then needs old entry 5, which the live arrays no longer
    // hold.
    const auto oldIds = ids;
    const auto oldOptions = options;
    const auto oldCreators = creators;

    for (size_t k = 0; k < order.size(); ++k)
    {
        const int to = first + (int) k;
        ids.set (to, oldIds[order[k]]);
        options.set (to, oldOptions[order[k]]);
        creators[(size_t) to] = oldCreators[(size_t) order[k]];
    }
}

void FloatingTileContent::Factory::setViewPanelTypes (std::function<void (Factory&)> registerTypes)
{
    auto& types = getViewPanelTypes();
    types.registerTypes = std::move (registerTypes);
    ++types.timesSet;
}

void FloatingTileContent::Factory::registerAllPanelTypes()
{
    // Copying the cached list would throw away the entries this factory has, so the types are
    // appended to them instead.
    if (! ids.isEmpty())
    {
        registerEveryPanelType (*this);
        return;
    }

    // Every tile's constructor calls it: the list is made once (again after
    // the view's types were set) and copied into the tile's empty factory.
    struct Cached
    {
        std::mutex lock;
        Factory list;
        int viewTypesSet = -1;
    };

    static Cached cached;
    // Held while the list is built and copied. The view's function runs under it and must not call
    // registerAllPanelTypes() on an empty factory, because one thread can't lock a std::mutex
    // twice.
    const std::lock_guard<std::mutex> sl (cached.lock);
    const auto viewTypesSet = getViewPanelTypes().timesSet;

    if (cached.viewTypesSet != viewTypesSet)
    {
        // Starts from an empty list, as registering appends and the old entries would otherwise
        // appear twice.
        cached.list = Factory();
        registerEveryPanelType (cached.list);
        cached.viewTypesSet = viewTypesSet;
    }

    *this = cached.list;
}

FloatingTileContent* FloatingTileContent::Factory::createFromJSON (const juce::var& description, FloatingTile* parent) const
{
    auto* object = description.getDynamicObject();

    if (object == nullptr)
        return new EmptyComponent (parent);

    static const juce::Identifier typeId ("Type");
    auto type = object->getProperty (typeId).toString();

    // A missing "Type" comes back as a void var, whose text is empty, and a juce::Identifier may
    // not be made from empty text.
    if (type.isEmpty())
        type = "Empty";

    return createFromId (juce::Identifier (type), parent);
}

// 1 is the option EmptyComponent is registered with, so no tile, or a tile without a panel, counts
// as empty.
int FloatingTileContent::Factory::getMenuOption (const FloatingTile* tile) const
{
    if (tile == nullptr)
        return 1;

    if (auto* panel = tile->getCurrentFloatingPanel())
        return getOption (panel->getIdentifierForBaseClass());

    return 1;
}

// Null for an option without a path, so callers have to check. The drawable is made anew per call
// and belongs to the caller.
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

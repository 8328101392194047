/*
 * Adds the plug-in wrapper effect to the module registry, with a creation function that makes a
 * new AudioProcessorWrapper from the controller and id it is given.
 */
#include "frontend/plugin_hosting/PluginHostingTypes.h"

#include "frontend/plugin_hosting/AudioProcessorWrapper.h"
#include "engine/core/processors/ModuleTypeRegistry.h"

namespace orva {

void registerPluginHostingTypes()
{
    using Registry = ModuleTypeRegistry;

    Registry::add ({ Registry::List::Effects, 16, "AudioProcessorWrapper", "Plugin Wrapper", 0,
                     [] (const Registry::CreateArgs& a) -> Processor* { return new AudioProcessorWrapper (a.mc, a.id); } });
}

} // namespace orva

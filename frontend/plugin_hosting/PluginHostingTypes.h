#pragma once

namespace orva {

/** Registers the plug-in wrapper effect (position 16 of the effects), which
    hosts the framework's audio processors. Before the registry is sealed. */
void registerPluginHostingTypes();

} // namespace orva

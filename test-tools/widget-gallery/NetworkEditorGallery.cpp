/*
 * Sets up a working network editor on fixed content. The XML text is parsed into a tree, wrapped
 * in the state a script effect restores from, and loaded into an effect that sits in the engine's
 * master effect chain. A floating tile over the same engine then creates the editor panel, which
 * is connected to that effect. The steps depend on each other in this order, and teardown removes
 * the tile before the engine.
 */
#include "test-tools/widget-gallery/NetworkEditorGallery.h"

#include "engine/core/effects/EffectProcessorChain.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/script_processors/modules/JavascriptEffects.h"
#include "frontend/FrontendProcessor.h"
#include "interface/floating_tiles/FloatingTile.h"
#include "interface/node_editor/NetworkEditorPanel.h"

namespace orva::gallery
{

namespace
{

// The network as a module's state stores it.
const char* const fixtureNetworkXml = R"(
<Network ID="dsp">
  <Node ID="dsp" FactoryPath="container.chain">
    <Parameters>
      <Parameter ID="Volume" MinValue="0.0" MaxValue="1.0" StepSize="0.01" SkewFactor="1.0" Value="0.5">
        <Connections>
          <Connection NodeId="gain" ParameterId="Gain" Converter="Identity" OpType="SetValue"
                      MinValue="-100.0" MaxValue="0.0" StepSize="0.1" SkewFactor="5.422270979580217" Expression=""/>
        </Connections>
      </Parameter>
    </Parameters>
    <Nodes>
      <Node ID="gain" FactoryPath="core.gain"/>
      <Node ID="split" FactoryPath="container.split">
        <Nodes>
          <Node ID="a" FactoryPath="core.peak">
            <ModulationTargets>
              <ModulationTarget NodeId="b" ParameterId="Gain" OpType="SetValue" Enabled="1"
                                MinValue="-100.0" MaxValue="0.0" StepSize="0.1" SkewFactor="5.422270979580217" Expression=""/>
            </ModulationTargets>
          </Node>
          <Node ID="b" FactoryPath="core.gain">
            <Parameters>
              <Parameter ID="Gain" MinValue="-100.0" MaxValue="0.0" StepSize="0.1" SkewFactor="5.422270979580217"
                         Value="0.0" ModulationTarget="1"/>
            </Parameters>
          </Node>
        </Nodes>
      </Node>
    </Nodes>
  </Node>
</Network>
)";

} // namespace

// Parses the text anew on each call, so a caller may change its tree without affecting others.
// Attributes arrive as strings: Value="0.5" is the text 0.5 until it is converted.
juce::ValueTree createFixtureNetwork()
{
    return juce::ValueTree::fromXml (fixtureNetworkXml);
}

NetworkEditorGallery::NetworkEditorGallery() : engine (std::make_unique<FrontendProcessor>())
{
    // The gallery keeps a plain pointer to the effect and never deletes it itself.
    scriptEffect = new JavascriptMasterEffect (engine.get(), "Script FX");
    engine->getMainSynthChain()->getEffectChain()->getHandler()->add (scriptEffect, nullptr);

    juce::ValueTree state ("Processor"), networks ("Networks");
    // A tree can have only one parent, so the network appended here has to be a fresh one. The
    // null arguments mean that these changes can't be undone.
    networks.appendChild (createFixtureNetwork(), nullptr);
    state.appendChild (networks, nullptr);
    scriptEffect->restoreNetworks (state);

    tile = std::make_unique<FloatingTile> (engine.get(), nullptr);
    // The panel type is registered before setNewContent asks for it by its id.
    tile->getPanelFactory().registerType<nodeloom::NetworkEditorPanel> (9100);
    tile->setNewContent (nodeloom::NetworkEditorPanel::getPanelId());

    // If the tile shows some other panel, getPanel gives null and the connection is skipped
    // without a message.
    if (auto* panel = getPanel())
        panel->setContentWithUndo (scriptEffect, 0);

    addAndMakeVisible (*tile);
    // Calls resized at once, which uses tile, so the tile must exist by now.
    setSize (width, height);
}

NetworkEditorGallery::~NetworkEditorGallery()
{
    // The tile goes first because its panel works on the engine and its effect. Writing it out
    // keeps that order even if the members are rearranged.
    tile = nullptr;
}

nodeloom::NetworkEditorPanel* NetworkEditorGallery::getPanel() const
{
    return dynamic_cast<nodeloom::NetworkEditorPanel*> (tile->getCurrentFloatingPanel());
}

void NetworkEditorGallery::resized()
{
    tile->setBounds (getLocalBounds());
}

} // namespace orva::gallery

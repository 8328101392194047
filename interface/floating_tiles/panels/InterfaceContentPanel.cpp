#include "interface/floating_tiles/panels/InterfaceContentPanel.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "engine/script_processors/JavascriptMidiProcessor.h"

namespace orva {

namespace {

InterfaceContentPanel::HostCreator& getHostCreator()
{
    static InterfaceContentPanel::HostCreator creator;
    return creator;
}

} // namespace

void InterfaceContentPanel::setHostCreator (HostCreator creator)
{
    JUCE_ASSERT_MESSAGE_THREAD
    getHostCreator() = std::move (creator);
}

InterfaceContentPanel::InterfaceContentPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setOpaque (true);

    if (! connectToScript())
    {
        refreshButton = std::make_unique<juce::TextButton> ("Refresh");
        refreshButton->setLookAndFeel (&buttonLookAndFeel);
        refreshButton->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
        refreshButton->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        refreshButton->addListener (this);
        addAndMakeVisible (*refreshButton);
    }

    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().addPresetLoadListener (this);
}

InterfaceContentPanel::~InterfaceContentPanel()
{
    if (auto* mc = getMainController())
        mc->getLockFreeDispatcher().removePresetLoadListener (this);

    content = nullptr;

    if (refreshButton != nullptr)
    {
        refreshButton->removeListener (this);
        refreshButton->setLookAndFeel (nullptr);
        refreshButton = nullptr;
    }
}

JavascriptMidiProcessor* InterfaceContentPanel::getConnectedScript() const
{
    return dynamic_cast<JavascriptMidiProcessor*> (connectedScript.get());
}

bool InterfaceContentPanel::connectToScript()
{
    if (content != nullptr)
        return true;

    auto* mc = getMainController();
    auto* script = mc != nullptr ? mc->getFrontInterfaceScript() : nullptr;
    auto& create = getHostCreator();

    if (script == nullptr || create == nullptr)
        return false;

    content = create (*script);

    if (content == nullptr)
        return false;

    addAndMakeVisible (*content);
    connectedScript = script;

    if (refreshButton != nullptr)
        refreshButton->setVisible (false);

    repaint();
    return true;
}

void InterfaceContentPanel::buttonClicked (juce::Button*)
{
    connectToScript();
    resized();
}

void InterfaceContentPanel::newPresetLoaded()
{
    content = nullptr;
    connectedScript = nullptr;
    connectToScript();
    resized();
    repaint();
}

void InterfaceContentPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    if (content == nullptr)
    {
        g.setColour (juce::Colour (0xffffffff));
        g.setFont (PopupLookAndFeel::getBoldFont (14.0f));
        g.drawText ("No interface found", juce::Rectangle<int> (0, 0, getWidth(), juce::jmin (getHeight(), 40)),
                    juce::Justification::centred, true);
    }
}

void InterfaceContentPanel::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds());
    else if (refreshButton != nullptr)
        refreshButton->setBounds (getLocalBounds().withSizeKeepingCentre (200, 30));
}

} // namespace orva

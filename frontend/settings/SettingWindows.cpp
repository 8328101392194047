#include "frontend/settings/SettingWindows.h"

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "frontend/settings/SettingsRows.h"
#include "engine/core/services/MessageWindow.h"
#include "interface/scripted_look/ScriptedLookAndFeel.h"
#include "interface/markdown/MarkdownHelpButton.h"

namespace orva {

using namespace OrvaSettings::Ids;

namespace {

juce::Font boldFont (float h) { return PopupLookAndFeel::getBoldFont (h); }

/** A magnifier outline in a unit square. */
juce::Path createSearchIcon()
{
    juce::Path p;
    p.addEllipse (0.35f, 0.0f, 0.65f, 0.65f);
    p.addEllipse (0.45f, 0.1f, 0.45f, 0.45f);
    p.setUsingNonZeroWinding (false);
    juce::Path handle;
    handle.addLineSegment ({ 0.05f, 0.95f, 0.45f, 0.55f }, 0.14f);
    p.addPath (handle);
    return p;
}

} // namespace

//==============================================================================
SettingWindows::Content::Content()
{
    laf.labelWidth = 190;
    laf.comboBoxFont = laf.textButtonFont = laf.labelFont = laf.popupMenuFont = boldFont (14.0f);
    properties.setLookAndFeel (&laf);
    addAndMakeVisible (properties);
}

SettingWindows::Content::~Content()
{
    properties.clear();
    properties.setLookAndFeel (nullptr);
}

void SettingWindows::Content::resized()
{
    properties.setBounds (0, 0, getWidth(), getHeight());
}

void SettingWindows::TabButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool isDown)
{
    const int w = b.getWidth(), h = b.getHeight();

    if (b.getToggleState())
    {
        g.fillAll (juce::Colour (0xff444444));
        const int bottom = juce::jmin (h, 3);
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, (float) (h - bottom),
                                                 juce::Colours::black.withAlpha ((juce::uint8) 0x33), 0.0f, (float) h, false));
        g.fillRect (0, h - bottom, w, bottom);
    }

    if (isDown)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x0c));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (b.isOver() ? 0xff : 0xcc)));
    g.setFont (boldFont (14.0f));
    g.drawText (b.getButtonText(), juce::Rectangle<int> (5, 5, juce::jmax (0, w - 10), juce::jmax (0, h - 3 - 10)),
                juce::Justification::centredRight);
}

//==============================================================================
SettingWindows::SettingWindows (OrvaSettings::Data& data)
    : dataObject (data),
      root (data.getSettingsTree())
{
    setName ("Settings");
    setWantsKeyboardFocus (true);   // a click beside the rows: Return and Escape reach the buttons
    buttonLookAndFeel.reset (ScriptingObjects::ScriptedLookAndFeel::createLookAndFeel (dataObject.getMainController()));
    content = std::make_unique<Content>();

    dataObject.addChangeListener (this);

    for (auto* tab : { &projectTab, &developmentTab, &documentationTab, &audioMidiTab, &allTab })
    {
        addAndMakeVisible (tab);
        tab->addListener (this);
        tab->setLookAndFeel (&tabLookAndFeel);
    }

    for (auto* b : { &saveButton, &cancelButton, &undoButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
        b->setLookAndFeel (buttonLookAndFeel.get());
    }

    saveButton.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    cancelButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
    undoButton.addShortcut (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'Z'));

    for (auto* tab : { &projectTab, &allTab, &developmentTab, &audioMidiTab })
        tab->setRadioGroupId (1, juce::dontSendNotification);

    documentationTab.setClickingTogglesState (true);

    for (auto* tab : { &projectTab, &allTab, &developmentTab, &audioMidiTab })
        tab->setClickingTogglesState (true);

    addAndMakeVisible (*content);
    addAndMakeVisible (filterEditor);
    filterEditor.addListener (this);
    filterEditor.setEscapeAndReturnKeysConsumed (false);   // Return saves, Escape cancels from the search field too
    filterEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    filterEditor.setFont (PopupLookAndFeel::getRegularFont (13.0f));
    filterEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));

    root.addListener (this);
    accepted = root.createCopy();

    setSize (800, 650);
    allTab.setToggleState (true, juce::sendNotificationSync);
}

SettingWindows::~SettingWindows()
{
    dataObject.removeChangeListener (this);

    if (engineGoes)
        root.removeListener (this);

    if (saved && ! engineGoes)
    {
        root.removeListener (this);
    }
    else
    {
        // Every edit goes back, in the engine too: each restored value is applied.
        reverting = true;

        while (undoManager.canUndo())
            if (! undoManager.undo())
                break;

        root.removeListener (this);
    }

    content->properties.clear();

    for (auto* tab : { &projectTab, &developmentTab, &documentationTab, &audioMidiTab, &allTab })
        tab->setLookAndFeel (nullptr);

    for (auto* b : { &saveButton, &cancelButton, &undoButton })
        b->setLookAndFeel (nullptr);
}

void SettingWindows::focusSearchField()
{
    if (filterEditor.isShowing())
        filterEditor.grabKeyboardFocus();
}

void SettingWindows::focusGained (FocusChangeType)
{
    if (filterEditor.isShowing() && ! filterEditor.hasKeyboardFocus (false))
        filterEditor.grabKeyboardFocus();
}

//==============================================================================
void SettingWindows::setContent (const juce::Array<juce::Identifier>& ids)
{
    content->properties.clear();
    currentIds = ids;

    for (const auto& id : ids)
    {
        // Every row shows whatever is typed; the text only rebuilds them.
        const auto searchText = filterEditor.getText().toLowerCase();
        juce::ignoreUnused (searchText);
        fillPropertyPanel (id, content->properties);
    }

    resized();
}

void SettingWindows::fillPropertyPanel (const juce::Identifier& categoryId, juce::PropertyPanel& panel)
{
    auto category = root.getChildWithName (categoryId);
    juce::Array<juce::PropertyComponent*> components;

    for (auto child : category)
        addPropertyComponent (child, components);

    if (components.isEmpty())
        return;

    panel.addSection (OrvaSettings::getDisplayName (categoryId), components);

    // A help icon over the left edge of each row that has help; it follows
    // the row and goes with it.
    for (auto* row : components)
    {
        const auto id = row->getName().removeCharacters (" ");
        const auto help = id.isEmpty() ? juce::String() : OrvaSettings::getHelpText (juce::Identifier (id));

        if (help.isEmpty())
            continue;

        auto* button = new MarkdownHelpButton();
        button->setFontSize (15.0f);
        button->setHelpText (help);
        button->attachTo (row, MarkdownHelpButton::OverlayLeft);
    }
}

void SettingWindows::addPropertyComponent (juce::ValueTree settingTree, juce::Array<juce::PropertyComponent*>& components)
{
    const auto id = settingTree.getType();
    const auto name = OrvaSettings::getDisplayName (id);
    auto value = settingTree.getPropertyAsValue ("value", &undoManager);

    if (OrvaSettings::isFolderSetting (id))
    {
        components.add (new FileNameValuePropertyComponent (name, juce::File (value.toString()), value));
        return;
    }

    const auto options = dataObject.getOptions (id);

    if (OrvaSettings::isToggleListSetting (id))
    {
        components.add (new ToggleButtonListPropertyComponent (name, value, options));
        return;
    }

    if (options.isEmpty())
    {
        components.add (new juce::TextPropertyComponent (value, name, 1024, name.contains ("Extra")));
        return;
    }

    if (options[0] != "Yes")
    {
        juce::Array<juce::var> values;

        for (const auto& o : options)
            values.add (o);

        components.add (new juce::ChoicePropertyComponent (value, name, options, values));
        return;
    }

    auto* row = new juce::BooleanPropertyComponent (value, name, "Enabled");

    for (auto* child : row->getChildren())
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            toggle->setLookAndFeel (&toggleLookAndFeel);

    row->setColour (juce::BooleanPropertyComponent::backgroundColourId, juce::Colours::transparentBlack);
    row->setColour (juce::BooleanPropertyComponent::outlineColourId, juce::Colours::transparentBlack);
    components.add (row);
}

//==============================================================================
void SettingWindows::buttonClicked (juce::Button* b)
{
    using Ids = juce::Array<juce::Identifier>;

    if (b == &allTab && allTab.getToggleState())
        setContent (OrvaSettings::getCategoryIds());
    else if (b == &projectTab && projectTab.getToggleState())
        setContent (Ids { ProjectSettings, UserSettings });
    else if (b == &developmentTab && developmentTab.getToggleState())
        setContent (Ids { CompilerSettings, ScriptingSettings, OtherSettings });
    else if (b == &documentationTab)
        setContent (Ids { DocSettings });
    else if (b == &audioMidiTab && audioMidiTab.getToggleState())
        setContent (Ids { AudioSettings, MidiSettings });
    else if (b == &saveButton)
    {
        if (save())
            destroy();
    }
    else if (b == &cancelButton)
        destroy();
    else if (b == &undoButton)
        undoManager.undo();
}

bool SettingWindows::save()
{
    // A value that was refused and kept (Cancel on "Wrong input") was never
    // applied: the value in use goes to the file and back into the row.
    {
        const juce::ScopedValueSetter<bool> svs (applying, true);

        for (const auto& categoryId : OrvaSettings::getCategoryIds())
        {
            for (auto setting : root.getChildWithName (categoryId))
            {
                const auto id = setting.getType();

                if (dataObject.validateInput (id, setting.getProperty ("value")).isNotEmpty())
                {
                    const auto inUse = accepted.getChildWithName (categoryId).getChildWithName (id);
                    setting.setProperty ("value", inUse.isValid() ? inUse.getProperty ("value") : dataObject.getDefaultValue (id), nullptr);
                }
            }
        }
    }

    juce::StringArray failures;

    for (const auto& id : OrvaSettings::getCategoryIds())
        if (OrvaSettings::Data::hasOwnFile (id))
            if (const auto r = dataObject.saveCategory (id); r.failed())
                failures.add (r.getErrorMessage());

    saveProblem = failures.isEmpty() ? juce::String() : "Not saved: " + failures.joinIntoString ("; ");
    saved = failures.isEmpty();
    repaint();
    return saved;
}

void SettingWindows::textEditorTextChanged (juce::TextEditor&)
{
    setContent (juce::Array<juce::Identifier> (currentIds));
}

void SettingWindows::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != juce::Identifier ("value") || applying)
        return;

    // Each edit is its own undo step.
    undoManager.beginNewTransaction();

    const auto id = tree.getType();
    const auto value = tree.getProperty ("value");

    if (! reverting)
    {
        const auto error = dataObject.validateInput (id, value);

        if (error.isNotEmpty())
        {
            juce::Component::SafePointer<SettingWindows> safeThis (this);
            auto setting = tree;

            showYesNoWindow ("Wrong input", error + "\nPress OK to load the default value.", 2, [safeThis, setting, value] (bool ok) mutable
            {
                // closed meanwhile, or typed over: the newer value was checked itself
                if (! ok || safeThis == nullptr || ! (setting.getProperty ("value") == value))
                    return;

                setting.setProperty ("value", safeThis->dataObject.getDefaultValue (setting.getType()), nullptr);
            });

            return;
        }
    }

    // What the engine now uses; a later refused value leaves it as it is.
    if (auto category = accepted.getChildWithName (tree.getParent().getType()); category.isValid())
    {
        auto inUse = category.getChildWithName (id);

        if (! inUse.isValid())
        {
            inUse = juce::ValueTree (id);
            category.appendChild (inUse, nullptr);
        }

        inUse.setProperty ("value", value, nullptr);
    }

    const juce::ScopedValueSetter<bool> svs (applying, true);
    dataObject.onSettingChanged (id, value);
}

void SettingWindows::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    dataObject.sendChangeMessage();
}

void SettingWindows::changeListenerCallback (SafeChangeBroadcaster*)
{
    setContent (juce::Array<juce::Identifier> (currentIds));
}

//==============================================================================
void SettingWindows::resized()
{
    auto area = getLocalBounds().reduced (1);
    const int w = area.getWidth();

    area.removeFromTop (50);
    auto searchRow = area.removeFromTop (32);
    searchRow.removeFromLeft (32);
    searchRow.removeFromBottom (4);
    filterEditor.setBounds (searchRow.getX(), searchRow.getY(), w - 32, searchRow.getHeight());

    auto buttonBar = area.removeFromBottom (80);
    auto buttonRow = buttonBar.withSizeKeepingCentre (240, 40);

    for (auto* b : { &saveButton, &cancelButton, &undoButton })
        b->setBounds (buttonRow.removeFromLeft (80).reduced (5));

    auto tabs = area.removeFromLeft (120);

    for (auto* tab : { &allTab, &projectTab, &developmentTab, &documentationTab, &audioMidiTab })
        tab->setBounds (tabs.removeFromTop (40));

    content->setBounds (area.reduced (10));
}

void SettingWindows::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff444444));

    auto area = getLocalBounds().reduced (1);
    auto title = area.removeFromTop (50);
    auto searchRow = area.removeFromTop (32);
    auto shadow = searchRow.removeFromBottom (4);

    g.setColour (juce::Colour (0xff333333));
    g.fillRect (searchRow);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x33), 0.0f, (float) shadow.getY(),
                                             juce::Colours::transparentBlack, 0.0f, (float) shadow.getBottom(), false));
    g.fillRect (shadow);

    g.setColour (juce::Colour (0xff333333));
    g.fillRect (title);
    g.setColour (juce::Colours::white);
    g.setFont (boldFont (18.0f));
    g.drawText ("Settings", title, juce::Justification::centred);

    auto buttonBar = area.removeFromBottom (80);
    g.setColour (juce::Colour (0xff333333));
    g.fillRect (buttonBar);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x33), 0.0f, (float) buttonBar.getY(),
                                             juce::Colours::transparentBlack, 0.0f, (float) buttonBar.getY() + 4.0f, false));
    g.fillRect (buttonBar.removeFromTop (4));

    // Why Save left the window open, below the buttons.
    if (saveProblem.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffff8080));
        g.setFont (PopupLookAndFeel::getRegularFont (13.0f));
        g.drawFittedText (saveProblem, buttonBar.removeFromBottom (20).reduced (10, 0), juce::Justification::centred, 1);
    }

    auto tabs = area.removeFromLeft (120);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff333333), 0.0f, 0.0f,
                                             juce::Colour (0xff222222), 0.0f, (float) getHeight(), false));
    g.fillRect (tabs);

    static const juce::Path icon = createSearchIcon();
    auto p = icon;
    p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    const juce::Rectangle<float> iconArea (5.0f, (float) searchRow.getY() + 4.0f, 20.0f, 20.0f);
    p.applyTransform (p.getTransformToScaleToFit (iconArea, true));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.fillPath (p);

    g.setColour (juce::Colour (0xff666666));
    g.drawRect (getLocalBounds(), 1);
}

} // namespace orva

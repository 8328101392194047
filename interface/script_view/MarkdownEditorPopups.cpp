/*
 * Builds the three forms that insert an image, a link or a table into the markdown editor. Base
 * supplies the frame and the apply step, while each subclass fills the property panel in its
 * constructor and then calls setSizeForWidth(), because the height comes from the panel's content.
 * The fields edit juce::Value members of the subclass, so getTextToInsert() reads what the user
 * last entered. Its result goes to the editor panel's insertText(), and an empty result means that
 * nothing is inserted. When the editor panel finds no documentation preview, the form has no
 * fields and applying it does nothing.
 */
#include "interface/script_view/MarkdownEditorPopups.h"

#include "interface/floating_tiles/FloatingTilePopup.h"
#include "engine/core/services/MessageWindow.h"
#include "engine/core/services/WholeFileWriter.h"
#include "interface/script_view/MarkdownEditorPanel.h"
#include "interface/script_view/MarkdownPreview.h"

namespace orva
{
namespace MarkdownEditorPopupComponents
{

namespace
{

// Height of the title strip at the top and also of the apply button at the bottom.
constexpr int titleHeight = 20;

juce::StringArray getFactoryIds (MarkdownParser::GlobalPathProvider& provider)
{
    juce::StringArray ids;

    for (auto* f : provider.getFactories())
        ids.add (f->getId());

    return ids;
}

// Choice properties take their values as vars. Passing the same ids as texts and as values makes
// the chosen value the factory id itself, which IconSelector later compares with getId().
juce::Array<juce::var> asValues (const juce::StringArray& texts)
{
    juce::Array<juce::var> values;

    for (const auto& t : texts)
        values.add (t);

    return values;
}

/** A link that climbs out of the documentation (a ".." segment) or names a
    file of this machine directly. Web addresses are fine. */
bool leavesDocumentation (const juce::String& url)
{
    // Web addresses are accepted before the other tests, so a ".." segment inside one doesn't
    // matter.
    if (url.startsWith ("http://") || url.startsWith ("https://"))
        return false;

    // A backslash anywhere is enough to refuse the link, which covers Windows paths without
    // looking for a drive letter.
    if (url.startsWith ("file:") || url.containsChar ('\\'))
        return true;

    // The anchor after "#" is cut off first, so dots in a heading's name can't refuse a link.
    const auto path = url.upToFirstOccurrenceOf ("#", false, false);

    // Only a whole segment counts: "guide/../x" is refused, but "guide/a..b" passes.
    for (const auto& segment : juce::StringArray::fromTokens (path, "/", {}))
        if (segment == "..")
            return true;

    return false;
}

} // namespace

//==============================================================================
Base::Base (MarkdownEditorPanel* p) : parent (p)
{
    // Needed for keyPressed() to receive Return and F5 when the form itself has the focus.
    setWantsKeyboardFocus (true);
    addAndMakeVisible (propertyPanel);
    addAndMakeVisible (applyButton);
    applyButton.addListener (this);
}

Base::~Base()
{
    // The property components are deleted while the panel is still whole, and both look and feels
    // are detached because a juce LookAndFeel must not be destroyed while a component still uses
    // it.
    applyButton.removeListener (this);
    propertyPanel.clear();
    applyButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Call this after the properties were added, since the height is measured from them. The extra 40
// pixels are the title strip and the apply button at 20 each, so a form without properties ends up
// 40 high.
void Base::setSizeForWidth (int width)
{
    setLookAndFeel (&plaf);
    setSize (width, propertyPanel.getTotalContentHeight() + 40);
    applyButton.setLookAndFeel (&alaf);
    applyButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    applyButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

void Base::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF222222));
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));
    g.drawText (getTitle(), getLocalBounds().removeFromTop (juce::jmin (titleHeight, getHeight())), juce::Justification::centred);
}

// The button takes its strip first, then the title, and the panel gets what remains. The jmin
// calls handle a form that is too small: at height 30 the button gets 20, the title 10 and the
// panel nothing.
void Base::resized()
{
    auto area = getLocalBounds();
    applyButton.setBounds (area.removeFromBottom (juce::jmin (titleHeight, area.getHeight())));
    area.removeFromTop (juce::jmin (titleHeight, area.getHeight()));
    propertyPanel.setBounds (area);
}

bool Base::keyPressed (const juce::KeyPress& k)
{
    const auto mods = k.getModifiers();
    const bool plain = ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown();

    // Return or F5 without modifiers applies the form. Any other combination returns false, so
    // that a parent component can still handle it.
    if (plain && (k.getKeyCode() == juce::KeyPress::returnKey || k.getKeyCode() == juce::KeyPress::F5Key))
    {
        buttonClicked (&applyButton);
        return true;
    }

    return false;
}

void Base::buttonClicked (juce::Button* b)
{
    if (b != &applyButton || parent == nullptr)
        return;

    // This call can do more than build text: the image form copies a file and shows messages. It
    // must therefore run once per apply, and an empty result ends the step without touching the
    // document.
    const auto text = getTextToInsert();

    if (text.isEmpty())
        return;

    parent->insertText (text);

    // The popup stays open, placed again beside what it points at.
    if (auto* popup = findParentComponentOfClass<FloatingTilePopup>())
        popup->updatePosition();
}

//==============================================================================
ImageCreator::FileDropper::FileDropper() : juce::PropertyComponent ("File", 32)
{
    addAndMakeVisible (fc);
}

void ImageCreator::FileDropper::resized()
{
    fc.setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

ImageCreator::IconSelector::Content::Content()
{
    iconList.setTextWhenNothingSelected ("Select a icon factory");
    iconList.setTextWhenNoChoicesAvailable ("Select a icon factory");
    iconList.addListener (this);
    addAndMakeVisible (iconList);

    sizeSelector.addItem ("32px", 1);
    sizeSelector.addItem ("48px", 2);
    sizeSelector.addItem ("64px", 3);
    sizeSelector.addItem ("full", 4);
    sizeSelector.setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (sizeSelector);
}

void ImageCreator::IconSelector::Content::comboBoxChanged (juce::ComboBox* b)
{
    // No factory is set until refresh() has found one, so an earlier change of the list is
    // ignored.
    if (b != &iconList || factory == nullptr)
        return;

    icon = factory->createPath (iconList.getText());

    // The path is scaled once, when the icon is chosen, into the area that resized() computed. An
    // empty path or area is skipped because no usable scale can be derived from it.
    if (! icon.isEmpty() && ! iconArea.isEmpty())
        icon.applyTransform (icon.getTransformToScaleToFit (iconArea, true));

    repaint();
}

void ImageCreator::IconSelector::Content::resized()
{
    auto area = getLocalBounds();
    iconList.setBounds (area.removeFromTop (24));
    sizeSelector.setBounds (area.removeFromTop (24));
    const auto inner = area.toFloat();
    // The margin is 5 pixels but at most half of the side, so the area never gets a negative size:
    // a width of 6 gets margins of 3 and ends at 0.
    iconArea = inner.reduced (juce::jmin (5.0f, inner.getWidth() / 2.0f), juce::jmin (5.0f, inner.getHeight() / 2.0f));
}

void ImageCreator::IconSelector::Content::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF333333));
    g.setColour (juce::Colours::white);
    g.fillPath (icon);
}

ImageCreator::IconSelector::IconSelector (MarkdownParser::GlobalPathProvider* p, const juce::Value& v)
    : juce::PropertyComponent ("Icon", 120), provider (p)
{
    addAndMakeVisible (content);
    // Shares the value that the "Icon Factory" choice edits. Picking a factory there reaches
    // valueChanged(), which refills the icon list. The provider is held as a plain pointer and
    // must stay alive while refresh() can run.
    factoryValue.referTo (v);
    factoryValue.addListener (this);
}

ImageCreator::IconSelector::~IconSelector()
{
    factoryValue.removeListener (this);
}

// The property panel also calls this when the component is added, before a factory was picked; the
// list is then just emptied. A name that matches no factory leaves the current factory in place.
void ImageCreator::IconSelector::refresh()
{
    if (factoryName.isNotEmpty() && provider != nullptr)
    {
        for (auto* f : provider->getFactories())
        {
            if (f->getId() == factoryName)
            {
                content.factory = f;
                break;
            }
        }
    }

    // The asynchronous notification lets the list be refilled before comboBoxChanged() runs for
    // the dropped selection.
    content.iconList.clear (juce::sendNotificationAsync);

    if (auto* f = content.factory)
    {
        // Asking for any name registers every name of the set.
        f->createPath ("-");
        // Ids start at 1 because a juce::ComboBox reserves 0 for "nothing selected".
        int id = 1;

        for (const auto& name : f->getIdList())
            content.iconList.addItem (name, id++);
    }
}

void ImageCreator::IconSelector::resized()
{
    content.setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

void ImageCreator::IconSelector::valueChanged (juce::Value& v)
{
    factoryName = v.toString();
    refresh();
}

ImageCreator::ImageCreator (MarkdownEditorPanel* p) : Base (p)
{
    if (p != nullptr && p->findPreview())
    {
        provider = std::make_unique<MarkdownParser::GlobalPathProvider> (nullptr);
        const auto ids = getFactoryIds (*provider);

        // The property panel takes ownership of the components in addProperties(). The plain
        // pointers kept here only serve getTextToInsert() and must not be deleted.
        auto* dropper = new FileDropper();
        fileDropper = dropper;
        auto* selector = new IconSelector (provider.get(), iconFactory);
        iconSelector = selector;

        juce::Array<juce::PropertyComponent*> props;
        props.add (dropper);
        props.add (new juce::TextPropertyComponent (customName, "Custom file name", 255, false));
        props.add (new juce::ChoicePropertyComponent (iconFactory, "Icon Factory", ids, asValues (ids)));
        props.add (selector);
        propertyPanel.addProperties (props);
    }

    setSizeForWidth (300);
}

// Returns the extension with its dot, or an empty string. The dot must come after the last
// separator of either kind: "a/photo.png" gives ".png", while "a.b/photo" gives nothing.
juce::String ImageCreator::getExtension (const juce::String& path)
{
    const auto dot = path.lastIndexOfChar ('.');
    const auto sep = juce::jmax (path.lastIndexOfChar ('\\'), path.lastIndexOfChar ('/'));
    return dot > sep ? path.substring (dot) : juce::String();
}

// With the custom name "logo" and the source "shot.png" the target is "images/custom/logo.png"
// below the root. The source's extension is appended even if the custom name already has one. A
// default File means the name was refused.
juce::File ImageCreator::getTargetFile (const juce::File& source, const juce::File& root, const juce::String& custom)
{
    const auto folder = root.getChildFile ("images/custom");
    juce::String name = source.getFileName();

    if (custom.isNotEmpty())
    {
        // A name, not a path: nothing that climbs or goes into other folders.
        if (custom.containsAnyOf ("/\\:") || custom == "." || custom == ".." || custom.trim().isEmpty())
            return {};

        name = custom + getExtension (source.getFullPathName());
    }

    const auto target = folder.getChildFile (name);
    // Checks the finished path as well. An empty file name would resolve to the folder itself,
    // which is refused too.
    return MarkdownLink::isInsideRoot (folder, target) && target != folder ? target : juce::File();
}

juce::String ImageCreator::getTextToInsert()
{
    if (parent == nullptr || ! parent->findPreview())
        return {};

    if (iconSelector != nullptr)
    {
        auto& c = iconSelector->content;

        // A selected icon wins over a chosen file. The icon "save" at "48px" links to
        // "/images/icon_save:48px", and "full" leaves the size suffix out.
        if (c.iconList.getSelectedItemIndex() >= 0)
        {
            const auto name = c.iconList.getText();
            const auto size = c.sizeSelector.getText();
            const auto suffix = size == "full" ? juce::String() : ":" + size;
            return "![" + name + "](/images/icon_" + name + suffix + ")";
        }
    }

    if (fileDropper == nullptr)
        return {};

    const auto source = fileDropper->fc.getCurrentFile();
    const auto root = parent->getDatabaseRoot();

    if (! root.isDirectory())
    {
        showMessageWindow ("No documentation folder", "The documentation folder " + root.getFullPathName() + " doesn't exist", 3);
        return {};
    }

    if (! source.existsAsFile())
    {
        showMessageWindow ("Image not found", "The image file " + source.getFullPathName() + " doesn't exist", 3);
        return {};
    }

    const auto folder = root.getChildFile ("images/custom");
    juce::File target;

    // An image already in the custom folder is linked where it is, without a copy, and the custom
    // name is not used.
    if (MarkdownLink::isInsideRoot (folder, source))
    {
        target = source;
    }
    else
    {
        target = getTargetFile (source, root, customName.toString());

        if (target == juce::File())
        {
            showMessageWindow ("Invalid name", "The name " + customName.toString().quoted() + " leaves the folder of the images", 0);
            return {};
        }

        // The copy comes before the link is built, so a failed copy leaves the document unchanged.
        if (auto copied = WholeFileWriter::copyFile (source, target); copied.failed())
        {
            showMessageWindow ("Can't copy image", "The image can't be copied to " + target.getFullPathName() + ":\n\n"
                                                       + copied.getErrorMessage(), 3);
            return {};
        }
    }

    // The relative path has backslashes on Windows, so they are turned into slashes before the
    // link is sanitized.
    const auto linkPath = MarkdownLink::sanitizeLinkPath ("/" + target.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
    return "![" + target.getFileNameWithoutExtension() + "](" + linkPath + ") ";
}

//==============================================================================
LinkCreator::LinkCreator (MarkdownEditorPanel* p) : Base (p)
{
    if (p != nullptr && p->findPreview())
    {
        hasPreview = true;
        auto* preview = p->getPreview();

        // The page shown in the preview is the default target; text on the clipboard replaces it.
        url = preview->getRenderer().getCurrentLink().toString (MarkdownLink::Everything);

        // What the clipboard holds, on one line and within the field's length.
        const auto clip = juce::SystemClipboard::getTextFromClipboard().upToFirstOccurrenceOf ("\n", false, false).trim();

        if (clip.isNotEmpty())
            url = clip.substring (0, 1024);

        // The link's name comes from the selection, else from the page's first keyword, else it is
        // "Link". insertText() replaces the selection, so the selected words become the link.
        auto selected = p->getEditor().getTextInRange (p->getEditor().getHighlightedRegion());

        if (selected.isEmpty())
            selected = preview->getRenderer().getHeader().getFirstKeyword();

        name = selected.isEmpty() ? juce::String ("Link") : selected.substring (0, 255);

        juce::Array<juce::PropertyComponent*> props;
        props.add (new juce::TextPropertyComponent (name, "Link Name", 255, false));
        props.add (new juce::TextPropertyComponent (url, "Link URL", 1024, false));
        propertyPanel.addProperties (props);
    }

    setSizeForWidth (500);
}

juce::String LinkCreator::getTextToInsert()
{
    if (! hasPreview)
        return {};

    const auto target = url.toString().trim();

    // A refused link is reported and inserts nothing, while the form keeps its fields for a
    // correction.
    if (leavesDocumentation (target))
    {
        showMessageWindow ("Invalid link", "The link " + target + " leaves the documentation folder", 0);
        return {};
    }

    return "[" + name.toString() + "](" + target + ")";
}

//==============================================================================
TableCreator::TableCreator (MarkdownEditorPanel* p) : Base (p)
{
    if (p != nullptr && p->findPreview())
    {
        provider = std::make_unique<MarkdownParser::GlobalPathProvider> (nullptr);
        const auto ids = getFactoryIds (*provider);

        juce::Array<juce::PropertyComponent*> props;
        // This field is multi-line because createTable() makes one column of each line.
        props.add (new juce::TextPropertyComponent (columns, "Columns", 1024, true));
        props.add (new juce::TextPropertyComponent (this->rows, "Number of rows", 2, false));
        props.add (new juce::ChoicePropertyComponent (iconTable, "Icon table", ids, asValues (ids)));
        propertyPanel.addProperties (props);
    }

    setSizeForWidth (300);
}

// The lines "Name" and "Type" with "2" rows give a header, a rule line and two rows of two "cell"
// entries. A blank line between names still makes a column, with an empty title.
juce::String TableCreator::createTable (const juce::String& columnLines, const juce::String& rowsText)
{
    const auto names = juce::StringArray::fromLines (columnLines);
    // Reads at most two leading digits, so the count stays between 0 and 99: "12x" gives 12, "150"
    // gives 15 and "abc" gives 0, which leaves just the header and the rule.
    const auto digits = rowsText.trimStart().initialSectionContainingOnly ("0123456789").substring (0, 2);
    const int numRows = digits.getIntValue();

    juce::String header ("|"), rule ("|"), row ("|");

    for (const auto& n : names)
    {
        header << " " << n.trim() << " |";
        rule << " --- |";
        row << " cell |";
    }

    juce::String table;
    table << header << "\n" << rule << "\n";

    for (int i = 0; i < numRows; ++i)
        table << row << "\n";

    return table;
}

juce::String TableCreator::getTextToInsert()
{
    // The provider is created only when the constructor found a preview, so it also tells whether
    // the fields exist.
    if (provider == nullptr)
        return {};

    // The icon form of the table has no settled content: it inserts nothing.
    if (iconTable.toString().isNotEmpty())
        return {};

    return createTable (columns.toString(), rows.toString());
}

} // namespace MarkdownEditorPopupComponents
} // namespace orva

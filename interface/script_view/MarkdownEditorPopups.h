#pragma once

#include "interface/look/GlobalOrvaLookAndFeel.h"
#include "interface/look/PanelLookAndFeels.h"
#include "interface/markdown/MarkdownResolvers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orva
{

class MarkdownEditorPanel;

/** The small inserters of the markdown editor: a title, a property panel and
    "Insert at position", which puts the inserter's text at the editor's
    caret (replacing a selection) and gives the editor the focus back. They
    need the editor's documentation browser; without one the panel stays
    empty and nothing is inserted. Message thread. */
namespace MarkdownEditorPopupComponents
{

class Base : public juce::Component,
             public juce::Button::Listener
{
public:
    explicit Base (MarkdownEditorPanel* parent);
    ~Base() override;

    /** The text to insert; empty inserts nothing. */
    virtual juce::String getTextToInsert() = 0;
    virtual juce::String getTitle() const = 0;

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& k) override;
    void buttonClicked (juce::Button* b) override;

    /** The size for the width and the panel's rows; the end of each constructor. */
    void setSizeForWidth (int width);

    juce::PropertyPanel& getPropertyPanel() noexcept { return propertyPanel; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }

protected:
    AlertWindowLookAndFeel alaf;
    MarkdownEditorPanel* parent;
    OvPropertyPanelLookAndFeel plaf;
    juce::PropertyPanel propertyPanel;
    juce::TextButton applyButton { "Insert at position" };
};

/** An icon of one of the icon sets, or an image file copied into the
    documentation's "images/custom" folder. */
class ImageCreator : public Base
{
public:
    class FileDropper : public juce::PropertyComponent
    {
    public:
        FileDropper();
        void refresh() override {}
        void resized() override;

        juce::FilenameComponent fc { "File", juce::File(), true, false, false,
                                     "*.png;*.PNG;*.jpg;*.JPG;*.gif;*.GIF;*.svg;*.SVG", {}, "Select image file" };
    };

    class IconSelector : public juce::PropertyComponent,
                         public juce::Value::Listener
    {
    public:
        class Content : public juce::Component,
                        public juce::ComboBox::Listener
        {
        public:
            Content();
            void comboBoxChanged (juce::ComboBox* b) override;
            void resized() override;
            void paint (juce::Graphics& g) override;

            juce::Path icon;
            juce::Rectangle<float> iconArea;
            juce::ComboBox iconList, sizeSelector;
            PathFactory* factory = nullptr;
        };

        IconSelector (MarkdownParser::GlobalPathProvider* provider, const juce::Value& factoryValue);
        ~IconSelector() override;

        void refresh() override;
        void resized() override;
        void valueChanged (juce::Value& v) override;

        juce::String factoryName;
        Content content;
        MarkdownParser::GlobalPathProvider* provider;
        juce::Value factoryValue;
    };

    explicit ImageCreator (MarkdownEditorPanel* parent);

    juce::String getTextToInsert() override;
    juce::String getTitle() const override { return "Create Image"; }

    /** The file an image from source goes to below the documentation root;
        a default File when the custom name would leave "images/custom". */
    static juce::File getTargetFile (const juce::File& source, const juce::File& root, const juce::String& customName);

    /** The extension as the link keeps it: from the last "." after the last separator. */
    static juce::String getExtension (const juce::String& path);

    juce::Component::SafePointer<FileDropper> fileDropper;
    juce::Component::SafePointer<IconSelector> iconSelector;
    juce::Value customName, iconFactory;

private:
    std::unique_ptr<MarkdownParser::GlobalPathProvider> provider;
};

class LinkCreator : public Base
{
public:
    explicit LinkCreator (MarkdownEditorPanel* parent);

    juce::String getTextToInsert() override;
    juce::String getTitle() const override { return "Link creator"; }

    juce::Value url, name;

private:
    bool hasPreview = false;
};

class TableCreator : public Base
{
public:
    explicit TableCreator (MarkdownEditorPanel* parent);

    juce::String getTextToInsert() override;
    juce::String getTitle() const override { return "Create table"; }

    /** The table for the column names (one a line) and the rows' text. */
    static juce::String createTable (const juce::String& columnLines, const juce::String& rowsText);

    juce::Value iconTable, columns, rows;

private:
    std::unique_ptr<MarkdownParser::GlobalPathProvider> provider;
};

} // namespace MarkdownEditorPopupComponents

} // namespace orva

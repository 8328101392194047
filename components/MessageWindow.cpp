#include "components/MessageWindow.h"

namespace orva {

namespace {
MessageWindowPresenter& getPresenter()
{
    static MessageWindowPresenter presenter;
    return presenter;
}

juce::MessageBoxIconType getIconType (int iconKind)
{
    switch (iconKind)
    {
        case 1:  return juce::MessageBoxIconType::QuestionIcon;
        case 2:  return juce::MessageBoxIconType::InfoIcon;
        case 3:  return juce::MessageBoxIconType::WarningIcon;
        default: return juce::MessageBoxIconType::NoIcon;
    }
}

YesNoWindowPresenter& getYesNoPresenter()
{
    static YesNoWindowPresenter presenter;
    return presenter;
}

NameWindowPresenter& getNamePresenter()
{
    static NameWindowPresenter presenter;
    return presenter;
}

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

void showNow (const juce::String& title, const juce::String& message, int iconKind)
{
    if (auto& presenter = getPresenter())
    {
        presenter (title, message, iconKind);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (getIconType (iconKind), title, message, "OK");
}
} // namespace

int showMessageWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    if (isMessageThread())
    {
        showNow (title, message, iconKind);
        return 0;
    }

    juce::MessageManager::callAsync ([title, message, iconKind] { showNow (title, message, iconKind); });
    return 0;
}

void setMessageWindowPresenter (MessageWindowPresenter presenter)
{
    getPresenter() = std::move (presenter);
}

bool showYesNoWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    if (! isMessageThread())
        return false;

    if (auto& presenter = getYesNoPresenter())
        return presenter (title, message, iconKind);

    return juce::AlertWindow::showOkCancelBox (getIconType (iconKind), title, message, "OK", "Cancel", nullptr, nullptr);
}

juce::String getCustomName (const juce::String& typeName, const juce::String& text)
{
    if (! isMessageThread())
        return {};

    if (auto& presenter = getNamePresenter())
        return presenter (typeName, text);

    const auto message = text.isNotEmpty() ? text
                                           : "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";

    juce::AlertWindow window ("Enter name for " + typeName, message, getIconType (2));
    window.addTextEditor ("Name", {}, {});
    window.addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    if (window.runModalLoop() != 1)
        return {};

    return window.getTextEditorContents ("Name");
}

void setYesNoWindowPresenter (YesNoWindowPresenter presenter)
{
    getYesNoPresenter() = std::move (presenter);
}

void setNameWindowPresenter (NameWindowPresenter presenter)
{
    getNamePresenter() = std::move (presenter);
}

} // namespace orva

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
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm != nullptr && mm->isThisTheMessageThread())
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

} // namespace orva

#pragma once

#include "interface/dialogs/ModalBaseWindow.h"
#include "interface/markdown/MarkdownDatabase.h"
#include "interface/markdown/MarkdownHelpButton.h"

#include <memory>

namespace orva
{

/** The "Update documentation" dialog: rebuilds the holder's cached data files
    from its markdown folder, updates them from the server, or writes the
    documentation as an HTML site. The work runs on the dialog's worker; the
    outcome is shown in a message box. Message thread.
*/
class DocUpdaterDialog : public DialogWindowWithBackgroundThread,
                         public juce::ComboBox::Listener
{
public:
    enum Action
    {
        UpdateLocalCache = 0,
        UpdateFromServer,
        CreateHtml
    };

    DocUpdaterDialog (MarkdownDatabaseHolder& holder, bool editingEnabled);
    ~DocUpdaterDialog() override;

    void runTask() override;
    void taskFinished() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** The outcome's text (empty before the task ended or when there is none). */
    const juce::String& getResultMessage() const noexcept { return resultMessage; }

    juce::ComboBox& getActionBox() { return *getComboBoxComponent ("action"); }
    juce::FilenameComponent& getHtmlDirectory() { return htmlDirectory; }

    /** The help icons of the action choice and of the base URL field. */
    MarkdownHelpButton* getActionHelp() const noexcept { return actionHelp.get(); }
    MarkdownHelpButton* getBaseUrlHelp() const noexcept { return baseUrlHelp.get(); }

    static juce::String getActionHelpText();
    static juce::String getBaseUrlHelpText();

private:
    MarkdownDatabaseHolder& holder;
    const bool editingEnabled;
    juce::FilenameComponent markdownRepository, htmlDirectory;
    int action = -1;
    juce::String baseURL, resultMessage;
    bool failed = false;
    std::unique_ptr<MarkdownHelpButton> actionHelp, baseUrlHelp;
};

} // namespace orva

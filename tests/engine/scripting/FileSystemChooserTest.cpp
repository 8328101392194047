// The FileSystem object's file chooser on an X display of its own, as the
// product opens it: a script's browse() shows "Open file" at the desktop
// (compared with a stored screenshot), a click on Cancel calls nothing, a
// chosen file reaches the script's callback.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

#include "tests/MessageLoop.h"
#include "tests/ScopedAppDataFolder.h"
#include "tests/ScopedHomeFolder.h"
#include "tests/ScreenshotComparison.h"
#include "tests/engine/scripting/ScriptMidiTestRig.h"
#include "tests/interface/widgets/DesktopMouse.h"

namespace orva
{
namespace
{

using test::Script;

template <class T>
T* findChooserChild (juce::Component& parent, const std::function<bool (T&)>& matches = nullptr)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (c); t != nullptr && (matches == nullptr || matches (*t)))
            return t;

        if (auto* found = findChooserChild<T> (*c, matches))
            return found;
    }

    return nullptr;
}

juce::TextButton* findChooserButton (juce::Component& parent, const juce::String& text)
{
    return findChooserChild<juce::TextButton> (parent, std::function<bool (juce::TextButton&)> ([&] (juce::TextButton& b)
    {
        return b.getButtonText() == text;
    }));
}

/** The chooser once it is modal, on the screen and done listing its folder; null after the wait. */
juce::FileChooserDialogBox* waitForScriptChooser()
{
    juce::FileChooserDialogBox* box = nullptr;

    test::pumpUntil ([&]
    {
        box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());

        if (box == nullptr || ! box->isShowing() || box->getPeer() == nullptr)
            return false;

        auto* list = findChooserChild<juce::ListBox> (*box);
        return list != nullptr && list->getModel() != nullptr && list->getModel()->getNumRows() > 0;
    });

    return box;
}

/** A real click of the pointer in the middle of the component. */
bool clickChooserButton (juce::Component& c)
{
    const auto centre = c.getScreenBounds().getCentre();
    return test::xdotool ({ "mousemove", "--sync", juce::String (centre.x), juce::String (centre.y) })
        && test::xdotool ({ "click", "1" });
}

struct FileSystemChooser : public test::ScriptMidiRig
{
    FileSystemChooser()
    {
        test::makeWindowManagerAtoms();
        desktop = home.getFolder().getChildFile ("Desktop");
        desktop.createDirectory();

        // A fixed date: the list shows it.
        const juce::Time date (2026, 0, 15, 12, 0);

        for (auto* name : { "take.wav", "notes.txt" })
        {
            desktop.getChildFile (name).replaceWithText ("RIFF");
            desktop.getChildFile (name).setLastModificationTime (date);
        }
    }

    juce::var chosenPaths() { return evaluate ("chosen.join(\";\")"); }

    test::ScopedAppDataFolder appData { "chooser-appdata" };
    test::ScopedHomeFolder home { "chooser-home" };
    juce::File desktop;
};

TEST_F (FileSystemChooser, BrowseOpensAtTheDesktopCancelCallsNothingAChoiceCallsBack)
{
    ASSERT_TRUE (compile (Script ("var chosen = [];")).r.wasOk());

    const juce::String browse ("FileSystem.browse(FileSystem.Desktop, false, \"*.wav\", function(f) { chosen.push(f.toString(0)); })");
    evaluate (browse);

    auto* box = waitForScriptChooser();
    ASSERT_NE (box, nullptr) << "no chooser came up";
    EXPECT_EQ (box->getName(), "Open file");

    auto* browser = findChooserChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), desktop);
    EXPECT_EQ (findChooserChild<juce::ListBox> (*box)->getModel()->getNumRows(), 1) << "only the WAV file";

    // The folder's path names the temporary home: left out.
    std::vector<juce::Rectangle<int>> textAreas;

    if (auto* path = findChooserChild<juce::ComboBox> (*box))
        textAreas.push_back (box->getLocalArea (path, path->getLocalBounds()).expanded (1));

    const auto shot = test::captureComponent (*box);
    const juce::File images (OV_CHOOSER_IMAGES);
    const auto result = test::compareWithStoredImage (shot, images.getChildFile ("open-file-at-desktop.png"), textAreas,
                                                      juce::File (OV_CHOOSER_FAILURES));
    EXPECT_TRUE (result.matches) << result.message;

    auto* cancel = findChooserButton (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    ASSERT_TRUE (clickChooserButton (*cancel));
    ASSERT_TRUE (test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));

    // Whatever the chooser handed on has had time to run.
    test::pump (500);
    EXPECT_EQ (chosenPaths().toString(), "") << "cancelled: the callback never ran";

    // Again, and this time a file is chosen and confirmed.
    evaluate (browse);
    box = waitForScriptChooser();
    ASSERT_NE (box, nullptr);
    browser = findChooserChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    browser->setFileName ("take.wav");

    auto* open = findChooserButton (*box, "Open");
    ASSERT_NE (open, nullptr);
    ASSERT_TRUE (test::pumpUntil ([&] { return open->isEnabled(); }));
    ASSERT_TRUE (clickChooserButton (*open));
    ASSERT_TRUE (test::pumpUntil ([&] { return chosenPaths().toString().isNotEmpty(); }));
    EXPECT_EQ (chosenPaths().toString(), desktop.getChildFile ("take.wav").getFullPathName());
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

} // namespace
} // namespace orva

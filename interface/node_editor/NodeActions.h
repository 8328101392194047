#pragma once

// The actions the editor offers on one node, by number: export as a class
// or as a clipboard snippet, a screenshot for the documentation, the
// property editor, unfreeze and freeze, wrapping into a new container and
// surrounding with a pair of routing nodes; the menus that offer them.

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "interface/node_editor/ScrollableGraphWindow.h"

namespace nodeloom
{

class NodeBase;
class NodeComponent;

namespace NodeActions
{

/** The numbers of NodeComponent::handlePopupMenuResult(). */
enum Action
{
    exportAsCustomClass = 1,
    exportAsProjectClass,
    copyAsSnippet,
    screenshot,
    editProperties,
    unfreeze,
    freeze,
    wrapIntoChain,
    wrapIntoSplit,
    wrapIntoMulti,
    wrapIntoFrame,
    wrapIntoOversample,
    surroundWithFeedback,
    surroundWithMidSide
};

/** "Nodeloom" + the tree's compressed text. */
juce::String createSnippet (const juce::ValueTree& nodeTree);

/** The container's class into the folder (the exporter's files and
    messages), its text to the clipboard; with the custom folder the node's
    "FreezedPath" becomes "custom." + id once both files were written. A node
    that is no container is refused with a message. */
juce::Result exportAsClass (NodeBase& node, const juce::File& folder, bool customFolder);

/** The node (or the selection it is part of) moved into a new container of
    the path, id "wrap" + id + the first free number. Null when none was made. */
NodeBase* wrapIntoContainer (NodeBase& node, const juce::String& containerPath);

/** The container path of a wrap action; empty for any other. */
juce::String getContainerPath (int action, const NodeBase& node);

/** The node between a new node of the first path (before it) and one of the
    second (after it), whose "Connection" names the first when it has one. */
void surround (NodeBase& node, const juce::String& firstPath, const juce::String& secondPath);

/** folder / "images/nodeloom/" / id + ".png"; a default File when the id is
    not a file-name-safe identifier or the file would leave the folder. */
juce::File getScreenshotFile (const juce::File& repository, const juce::String& nodeId);

/** The graph's pixels under the box as PNG into the repository, written
    whole; says so in a message window either way. */
juce::Result writeScreenshot (NodeComponent& box, const juce::File& repository);

/** The documentation folder: of the first parent of the component that
    keeps one, else of the engine; a default File without. */
juce::File findDocRepository (NodeComponent& box);

/** The property editor's menus: 0 export, 1 wrap, 2 surround. Shown
    asynchronously at the button (the box's own area without one); a pick
    runs the action and closes the window's popup. The node popup editor's
    buttons open them. */
juce::PopupMenu createActionMenu (NodeComponent& box, int kind);
void showActionMenu (NodeComponent& box, int kind, DspNetworkGraph::ScrollableParent* window,
                     juce::Component::SafePointer<juce::Component> button);

} // namespace NodeActions
} // namespace nodeloom

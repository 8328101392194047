#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orva
{

/** Text helpers of the markdown renderer's links (MarkdownLink uses them for
    its extra text, file and title). Any thread. */
struct MarkdownLinkHelpers
{
    /** "-" becomes a space and each word starts upper case: "filter-graph" gives "Filter Graph". */
    static juce::String getTitleFromLinkName (const juce::String& name);

    /** The text after the first ":" (empty when there is none). */
    static juce::String getTextAfterColon (const juce::String& text);

    /** The text before the first ":" (the whole text when there is none). */
    static juce::String getTextBeforeColon (const juce::String& text);

    /** The file a link names below the root (a leading "/" dropped): a folder
        itself with mode 1, else its "Readme.md"; a path that does not exist
        gets the extension ".md". None for no root. */
    static juce::File getFileForLink (const juce::File& root, const juce::String& link, int mode);

    /** The link with a leading "/". */
    static juce::String withLeadingSlash (const juce::String& link);

    /** True when the text after "#" is not empty. */
    static bool hasAnchor (const juce::String& link);

    /** Calls the function for the item, then depth-first for its children,
        until one call returns true. */
    template <typename Item, typename ChildrenFn>
    static bool anyItemMatches (const Item& item, const ChildrenFn& getChildren,
                                const std::function<bool (const Item&)>& f)
    {
        if (f (item))
            return true;

        for (const auto& child : getChildren (item))
            if (anyItemMatches (child, getChildren, f))
                return true;

        return false;
    }
};

} // namespace orva

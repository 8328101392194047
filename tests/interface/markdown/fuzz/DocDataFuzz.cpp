// Fuzz target for the documentation's data files (downloaded "content.dat"
// and "images.dat"): any bytes give a tree or none, within the readers'
// limits; a tree loads as documentation items, which write their stored
// form, their table of contents and the search index, and its images decode
// or are refused.

#include "platform/ImageLoading.h"
#include "interface/markdown/DocDataFiles.h"
#include "interface/markdown/MarkdownDatabase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String error;
    const auto tree = orva::DocDataFiles::decode (data, size, error);

    if (tree.isValid() == error.isNotEmpty())
        __builtin_trap();

    if (! tree.isValid())
        return 0;

    orva::MarkdownDataBase db;
    db.rootItem.loadFromValueTree (tree);
    juce::ignoreUnused (db.rootItem.createValueTree(), db.rootItem.toJSONObject(), db.createSearchJSON());

    for (const auto& item : db.getFlatList())
        juce::ignoreUnused (item.fits ("page"), item.getWeight());

    for (const auto& node : tree)
        if (const auto* block = node["Data"].getBinaryData())
            juce::ignoreUnused (orva::images::loadFrom (block->getData(), block->getSize()));

    return 0;
}

#pragma once

// The plug-in's own chunk inside a host state that the render rig saved
// (--save-state), changed by a test and written back for --load-state.

#include <juce_audio_processors/juce_audio_processors.h>

namespace orva::test
{

/** The plug-in's own chunk inside a saved host state, and back. */
struct SavedState
{
    static SavedState read (const juce::File& f)
    {
        SavedState s;
        juce::MemoryBlock bytes;

        if (! f.loadFileAsData (bytes))
            return s;

        s.host = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());

        if (s.host == nullptr)
            return s;

        auto* component = s.host->getChildByName ("IComponent");
        juce::MemoryBlock chunk;

        if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
            return s;

        s.controlData = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());

        // What the plug-in wrapper appends after the chunk stays as it is.
        juce::MemoryOutputStream again;
        s.controlData.writeToStream (again);
        s.suffix = juce::MemoryBlock (static_cast<const char*> (chunk.getData()) + again.getDataSize(), chunk.getSize() - again.getDataSize());
        return s;
    }

    bool write (const juce::File& f) const
    {
        juce::MemoryOutputStream chunk;
        controlData.writeToStream (chunk);
        chunk.write (suffix.getData(), suffix.getSize());

        auto copy = std::make_unique<juce::XmlElement> (*host);
        auto* component = copy->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (chunk.getMemoryBlock().toBase64Encoding());

        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (*copy, bytes);
        return f.replaceWithData (bytes.getData(), bytes.getSize());
    }

    /** The interface values of the front script "Interface". */
    juce::ValueTree interfaceValues() const
    {
        return controlData.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
    }

    std::unique_ptr<juce::XmlElement> host;
    juce::ValueTree controlData;
    juce::MemoryBlock suffix;
};

} // namespace orva::test

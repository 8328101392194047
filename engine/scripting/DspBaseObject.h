#pragma once

#include <cstddef>

namespace orva
{

/** A native signal processor that scripts run on buffers through a module
    handle (DspInstance). Built-in modules and those of module libraries
    derive from it; it is header-only, so a library needs nothing else of
    the engine to provide one.

    The handle serialises every call; prepareToPlay() comes before the first
    processBlock() with a rate and a block size above 0 and may come again
    between blocks. For a library's module the handle prepares a new one
    instead, made by the library and given the parameters (numbers and
    texts) of the one it replaces (the same one only when the library makes
    none). Exactly 2 channels mean stereo. Parameters are numbered from 0; a
    module ignores writes to indexes it does not know.
*/
class DspBaseObject
{
public:
    virtual ~DspBaseObject() = default;

    virtual void prepareToPlay (double sampleRate, int blockSize) = 0;

    /** Processes numChannels channels of numSamples samples in place. Allocates nothing. */
    virtual void processBlock (float** channels, int numChannels, int numSamples) = 0;

    virtual int getNumParameters() const = 0;
    virtual float getParameter (int index) const = 0;
    virtual void setParameter (int index, float newValue) = 0;

    /** A text parameter; null (the default) when the module has none. */
    virtual const char* getStringParameter (int /*index*/, size_t& textLength)
    {
        textLength = 0;
        return nullptr;
    }

    virtual void setStringParameter (int /*index*/, const char* /*text*/, size_t /*textLength*/) {}

    virtual int getNumConstants() const { return 0; }

    /** Writes the constant's name, NUL-terminated, into name (64 bytes) and its length into size. */
    virtual void getIdForConstant (int /*index*/, char* /*name*/, int& /*size*/) const noexcept {}

    /** A buffer constant: size floats that the module owns. */
    virtual bool getConstant (int /*index*/, float** /*data*/, int& /*size*/) noexcept { return false; }

    /** A text constant written into text (512 bytes), its length into size. */
    virtual bool getConstant (int /*index*/, char* /*text*/, size_t& /*size*/) const noexcept { return false; }

    /** An integer constant; by default the parameter indexes name themselves. */
    virtual bool getConstant (int index, int& value) const noexcept
    {
        if (index >= 0 && index < getNumParameters())
        {
            value = index;
            return true;
        }

        return false;
    }

    virtual bool getConstant (int /*index*/, float& /*value*/) const noexcept { return false; }
};

} // namespace orva

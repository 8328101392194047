// A module library as the loader finds one in the "dll" folder: one module,
// "gain", which multiplies its channels by parameter 0 and offers one
// constant of each kind. Built as foo_x64.dll; nothing of the engine is
// linked, only the module interface's header is used.

#include <cstring>

#include "engine/scripting/DspBaseObject.h"

namespace
{

// Goes up with each initialise call and is never reset here, so a test can read through
// getInitialiseCount how often the loader made that call.
int initialiseCount = 0;

class Gain : public orva::DspBaseObject
{
public:
    // A block of 32 gives a constant of 32 values; 0, negative sizes and anything above 64 give
    // 64, the length of table.
    void prepareToPlay (double, int blockSize) override
    {
        // the buffer constant follows the block size
        lastBlockSize = blockSize > 0 && blockSize <= 64 ? blockSize : 64;
    }

    void processBlock (float** channels, int numChannels, int numSamples) override
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] *= gain;
    }

    int getNumParameters() const override { return 1; }
    float getParameter (int index) const override { return index == 0 ? gain : -1.0f; }

    void setParameter (int index, float value) override
    {
        if (index == 0)
            gain = value;
    }

    int getNumConstants() const override { return 4; }

    // The copy includes the terminator but size does not: "Ratio" reports 5 and writes 6 bytes, so
    // the caller's buffer needs that room. An index outside 0..3 leaves both outputs untouched.
    void getIdForConstant (int index, char* name, int& size) const noexcept override
    {
        static const char* const names[] = { "Gain", "Ratio", "Label", "Table" };

        if (index >= 0 && index < 4)
        {
            std::strcpy (name, names[index]);
            size = (int) std::strlen (names[index]);
        }
    }

    // Each getConstant overload accepts one index: 0 int, 1 float, 2 text, 3 buffer. The others
    // return false without writing, so a caller can find a constant's kind by trying them.
    bool getConstant (int index, int& value) const noexcept override
    {
        if (index != 0)
            return false;

        value = 0;
        return true;
    }

    bool getConstant (int index, float& value) const noexcept override
    {
        if (index != 1)
            return false;

        value = 0.5f;
        return true;
    }

    bool getConstant (int index, char* text, size_t& size) const noexcept override
    {
        if (index != 2)
            return false;

        std::strcpy (text, "foo");
        size = 3;
        return true;
    }

    // Hands out the module's own array, not a copy, so the pointer is valid only while the module
    // lives.
    bool getConstant (int index, float** data, int& size) noexcept override
    {
        if (index != 3)
            return false;

        *data = table;
        size = lastBlockSize;
        return true;
    }

private:
    float gain = 1.0f;
    // The initialiser sets the first value to 0.25 and the other 63 to zero.
    float table[64] = { 0.25f };
    int lastBlockSize = 8;
};

// The null entry ends the list, as no length is passed along with it.
const char* const moduleNames[] = { "gain", nullptr };

} // namespace

// Returns 0 for success. C linkage keeps the exported name unmangled, so it can be looked up by
// plain name.
extern "C" __attribute__ ((visibility ("default"))) int initialise()
{
    return ++initialiseCount > 0 ? 0 : 1;
}

extern "C" __attribute__ ((visibility ("default"))) int getInitialiseCount()
{
    return initialiseCount;
}

extern "C" __attribute__ ((visibility ("default"))) const char* const* getModuleList()
{
    return moduleNames;
}

extern "C" __attribute__ ((visibility ("default"))) orva::DspBaseObject* createDspObject (const char* name)
{
    return name != nullptr && std::strcmp (name, "gain") == 0 ? new Gain() : nullptr;
}

// Deleting here pairs with the new in createDspObject, so memory is freed by the library that
// allocated it.
extern "C" __attribute__ ((visibility ("default"))) void destroyDspObject (orva::DspBaseObject* module)
{
    delete module;
}

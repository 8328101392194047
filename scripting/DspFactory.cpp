#include "scripting/DspFactory.h"

namespace orva
{

DspFactory::LibraryLoader::LibraryLoader (Processor* p)
    : staticFactories (getStaticDspFactoryList()), processor (p)
{
}

DspFactory::LibraryLoader::~LibraryLoader() = default;

juce::SharedResourcePointer<StaticDspFactoryList> getStaticDspFactoryList()
{
    return {};
}

} // namespace orva

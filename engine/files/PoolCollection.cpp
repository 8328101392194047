#include "engine/files/PoolCollection.h"

#include "engine/files/ExpansionHandler.h"
#include "engine/core/main_controller/MainController.h"

namespace orva
{

PoolCollection::PoolCollection (MainController* mc, FileHandlerBase* handler) : ControlledObject (mc), parentHandler (handler)
{
    dataPools[FileHandlerBase::AudioFiles] = new AudioSampleBufferPool (mc, handler);
    dataPools[FileHandlerBase::Images] = new ImagePool (mc, handler);
    dataPools[FileHandlerBase::SampleMaps] = new SampleMapPool (mc, handler);
    dataPools[FileHandlerBase::MidiFiles] = new MidiFilePool (mc, handler);

    // Script files of expansions; only while expansions are enabled.
    if (mc != nullptr)
        if (auto* expansions = mc->getExpansionHandler(); expansions != nullptr && expansions->isEnabled())
            dataPools[FileHandlerBase::AdditionalSourceCode] = new TextPool (mc, handler);

    // The engine runs as a desktop device, so only images share a cache.
    dataPools[FileHandlerBase::Images]->setUseSharedCache (true);
}

PoolCollection::~PoolCollection()
{
    for (auto*& p : dataPools)
    {
        delete p;
        p = nullptr;
    }

    masterReference.clear();
}

void PoolCollection::setSoundPool (std::unique_ptr<PoolBase> soundPool)
{
    if (dataPools[FileHandlerBase::Samples] == nullptr)
        dataPools[FileHandlerBase::Samples] = soundPool.release();
}

PoolBase* PoolCollection::getDataPool (FileHandlerBase::SubDirectories type) const noexcept
{
    if (! juce::isPositiveAndBelow ((int) type, (int) FileHandlerBase::numSubDirectories))
        return nullptr;

    return dataPools[type];
}

} // namespace orva

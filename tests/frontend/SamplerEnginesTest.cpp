#include <gtest/gtest.h>

#include <memory>

#include "engine/files/PoolCollection.h"
#include "frontend/FrontendProcessor.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "tests/ScopedAppDataFolder.h"

// Frontend processors side by side: each with the sound pool of its own project.

namespace orva
{
namespace
{

TEST (SamplerEngines, EachEngineReachesTheSoundPoolOfItsOwnProject)
{
    test::ScopedAppDataFolder appData ("engines");
    auto first = std::make_unique<FrontendProcessor>();
    auto second = std::make_unique<FrontendProcessor>();

    auto poolOf = [] (FrontendProcessor& p)
    {
        auto* handler = p.getProjectFileHandler();
        EXPECT_EQ (handler, &p.getFrontendHandler());
        return handler != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (handler->getPoolCollection()->getDataPool (FileHandlerBase::Samples))
                                  : nullptr;
    };

    // the pool lives in the "Samples" slot of each engine's own pool collection
    auto* firstPool = poolOf (*first);
    auto* secondPool = poolOf (*second);
    ASSERT_NE (firstPool, nullptr);
    ASSERT_NE (secondPool, nullptr);
    EXPECT_NE (firstPool, secondPool);
    EXPECT_EQ (firstPool, &first->getSampleSoundPool());

    auto a = std::make_unique<ModulatorSampler> (first.get(), "A", 4);
    auto b = std::make_unique<ModulatorSampler> (second.get(), "B", 4);
    EXPECT_EQ (a->getSampleMap()->getSoundPool(), firstPool);
    EXPECT_EQ (b->getSampleMap()->getSoundPool(), secondPool);

    // the second instance going away leaves the first one's project alone
    b.reset();
    second.reset();
    EXPECT_EQ (a->getSampleMap()->getSoundPool(), firstPool);
    EXPECT_EQ (ModulatorSamplerSoundPool::getProjectPool (first.get()), firstPool);
    a.reset();
}

} // namespace
} // namespace orva

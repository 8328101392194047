#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/ScopedAppDataFolder.h"

#include "frontend/FrontendProcessor.h"
#include "frontend/ProcessorFactory.h"
#include "engine/core/processors/ProcessorIterator.h"
#include "engine/core/synths/ModulatorSynthChain.h"
#include "engine/sampler/ModulatorSampler.h"

namespace orva::test {

/** The embedded instrument over the built piano samples (linked into the
    application-data folder, which must outlive the processor), not yet
    prepared: fixtures add their modules first. */
inline ::testing::AssertionResult makeEmbeddedInstrument (const ScopedAppDataFolder& appData, const juce::File& instrumentSamples,
                                                          std::unique_ptr<FrontendProcessor>& processor)
{
    juce::File samples;

    if (! ScopedAppDataFolder::linkMonoliths (instrumentSamples, appData.getFolder(), samples))
        return ::testing::AssertionFailure() << "can't link the monoliths of " << instrumentSamples.getFullPathName();

    FrontendHandler::setSampleFolder (samples);
    processor.reset (createProcessorFromEmbeddedData());

    if (processor == nullptr)
        return ::testing::AssertionFailure() << "the embedded instrument wasn't made";

    return ::testing::AssertionSuccess();
}

/** The module of that kind (a module class or an interface of modules) and
    id below the processor's root, or null. */
template <class T>
T* findModule (FrontendProcessor& processor, const juce::String& id)
{
    Processor::Iterator<T> it (processor.getMainSynthChain());

    while (auto* m = it.getNextProcessor())
        if (dynamic_cast<Processor*> (m)->getId() == id)
            return m;

    return nullptr;
}

} // namespace orva::test

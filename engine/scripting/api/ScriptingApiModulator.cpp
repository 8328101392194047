// A scripted modulator's view of itself.

#include "engine/scripting/api/ScriptingApiModulator.h"

#include "engine/core/modulation/Modulation.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/threads/EngineServices.h"

#include <cfloat>
#include <cmath>

namespace orva::ScriptingApi
{

namespace modulator_detail
{
ModulatorApi& asModulatorApi (ApiClass* o) { return *static_cast<ModulatorApi*> (o); }

// NaN is handled apart because it has no place in a range, and is passed on as NaN. Other values
// are limited before the cast, since converting a double beyond the float range is undefined:
// 1e300 becomes FLT_MAX.
float modulatorFloat (const juce::var& v) noexcept
{
    const auto d = (double) v;
    return std::isnan (d) ? std::numeric_limits<float>::quiet_NaN()
                          : (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, d);
}
} // namespace modulator_detail

using namespace modulator_detail;

// modulation is the same object seen through another base, and null when the processor is no
// Modulation; setIntensity() then does nothing.
ModulatorApi::ModulatorApi (Processor* m)
    : ApiClass (0), modulator (m), modulation (dynamic_cast<Modulation*> (m))
{
    if (m != nullptr && m->getEngine() != nullptr)
        setThreadsForRules (&m->getEngine()->getThreads());

    addFunction1 ("setIntensity", anyThread, [] (ApiClass* o, juce::var v) { asModulatorApi (o).setIntensity (modulatorFloat (v)); return juce::var::undefined(); });
    addFunction1 ("setBypassed", anyThread, [] (ApiClass* o, juce::var v) { asModulatorApi (o).setBypassed ((bool) v); return juce::var::undefined(); });
}

ModulatorApi::~ModulatorApi() = default;

juce::Identifier ModulatorApi::getStaticObjectName()
{
    static const juce::Identifier id ("Modulator");
    return id;
}

void ModulatorApi::setIntensity (float newIntensity)
{
    // Both are tested: modulator for the processor itself, modulation for whether it has an
    // intensity at all.
    if (modulator != nullptr && modulation != nullptr)
        modulation->setIntensity (newIntensity);
}

void ModulatorApi::setBypassed (bool shouldBeBypassed)
{
    auto* m = modulator.get();

    if (m == nullptr)
        return;

    // The bypass listeners are told under their list's lock: from an audio
    // callback the change goes to the message thread.
    if (auto* engine = m->getEngine(); engine != nullptr && engine->isCurrentThreadAudio())
    {
        // The lambda captures nothing: the processor and the state travel as arguments, the bool
        // as 1 or 0.
        engine->callOnMessageThreadLater (m, [] (Dispatchable* d, std::int64_t bypassed)
        {
            if (auto* p = dynamic_cast<Processor*> (d))
                p->setBypassed (bypassed != 0, juce::dontSendNotification);

            return Dispatchable::Status::OK;
        }, shouldBeBypassed ? 1 : 0);

        // Without this return the change would also be made directly, on the audio thread.
        return;
    }

    m->setBypassed (shouldBeBypassed, juce::dontSendNotification);
}

} // namespace orva::ScriptingApi

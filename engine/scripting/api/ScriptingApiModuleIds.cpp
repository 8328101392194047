// The module types a synth's chains take, as script constants.

#include "engine/scripting/api/ScriptingApiModuleIds.h"

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/Processor.h"

namespace orva::ScriptingApi
{

// Delegates so that the type list is gathered once and its size is known when the ApiClass base is
// built with the number of constants.
ModuleIds::ModuleIds (Processor* ownerSynth) : ModuleIds (ownerSynth, collectTypes (ownerSynth))
{
}

ModuleIds::ModuleIds (Processor* ownerSynth, const juce::StringArray& types)
    : ApiClass (types.size()), synth (ownerSynth)
{
    for (auto& t : types)
        addConstant (t, t);
}

ModuleIds::~ModuleIds() = default;

juce::Identifier ModuleIds::getStaticObjectName()
{
    static const juce::Identifier id ("ModuleIds");
    return id;
}

juce::StringArray ModuleIds::collectTypes (const Processor* synth)
{
    juce::Array<juce::Identifier> ids;

    if (synth != nullptr)
    {
        for (int i = 0; i < synth->getNumChildProcessors(); ++i)
        {
            auto* chain = dynamic_cast<const Chain*> (synth->getChildProcessor (i));
            auto* factory = chain != nullptr ? chain->getFactoryType() : nullptr;

            // Children that are no chain, and chains without a factory, add no types.
            if (factory == nullptr)
                continue;

            // A type that two chains allow is added once, so the constructor makes one constant
            // for it.
            for (auto& entry : factory->getAllowedTypes())
                ids.addIfNotAlreadyThere (entry.type);
        }
    }

    juce::StringArray types;

    for (auto& id : ids)
        types.add (id.toString());

    // With false the sort is case-sensitive, so "Zeta" comes before "alpha".
    types.sort (false);
    return types;
}

} // namespace orva::ScriptingApi

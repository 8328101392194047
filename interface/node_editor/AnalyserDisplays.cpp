#include "interface/node_editor/AnalyserDisplays.h"

namespace nodeloom
{
namespace analyse
{

namespace
{
template <class H>
ExtraDisplay* createFor (OrvaDspBase& object)
{
    auto* provider = dynamic_cast<Helpers::AnalyserDataProvider*> (&object);
    return provider != nullptr ? new AnalyserNodeDisplay<H> (object, *provider) : nullptr;
}
} // namespace

ExtraDisplay* createSpectrumDisplay (OrvaDspBase& object) { return createFor<Helpers::FFT> (object); }
ExtraDisplay* createOscilloscopeDisplay (OrvaDspBase& object) { return createFor<Helpers::Oscilloscope> (object); }

} // namespace analyse
} // namespace nodeloom

// The engine's header set and the framework's screen half: the precompiled
// header of the interface's targets and the programs.
#pragma once

#include "EngineHeaders.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

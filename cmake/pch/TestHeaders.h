// Headers that nearly every test source parses: the engine's set, the test
// framework and the engine the tests drive. Built once per build folder.
#pragma once

#include "EngineHeaders.h"

#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "tests/MessageLoop.h"
#include "tests/ov_core/TestEngine.h"

// Headers that nearly every test source parses: the engine's set and the
// test framework. Built once per build folder. Only headers from outside the
// tree: a precompiled header taken from the compiler cache may come from
// another checkout, where the tree's own headers lie elsewhere.
#pragma once

#include "EngineHeaders.h"

#include <gtest/gtest.h>

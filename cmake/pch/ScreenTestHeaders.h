// The test framework over the interface's header set: the precompiled header
// of the test programs of the interface. Only headers from outside the tree
// (see TestHeaders.h).
#pragma once

#include "ScreenHeaders.h"

#include <gtest/gtest.h>

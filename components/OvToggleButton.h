#pragma once

#include "components/controls/OvToggleButton.h"

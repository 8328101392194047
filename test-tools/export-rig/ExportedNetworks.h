// The fixture networks as the build exported them, compiled against the rig.
// Exported code is written for the outside node library, whose overloads and
// unused arguments the rig does not mirror: those warnings are off here.
#pragma once

#include "ExportRig.h"

#if defined (__clang__)
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Woverloaded-virtual"
 #pragma clang diagnostic ignored "-Wunused-parameter"
#elif defined (__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Woverloaded-virtual"
 #pragma GCC diagnostic ignored "-Wunused-parameter"
#endif

#include "includes.cpp"

#if defined (__clang__)
 #pragma clang diagnostic pop
#elif defined (__GNUC__)
 #pragma GCC diagnostic pop
#endif

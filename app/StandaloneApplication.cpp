/*
 * Makes orva::FrontendStandaloneApplication the program's JUCE application, supplying its entry
 * point.
 */
#include "frontend/FrontendStandaloneApplication.h"

START_JUCE_APPLICATION (orva::FrontendStandaloneApplication)

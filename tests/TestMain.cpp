#include "tests/TestProgram.h"

#include "frontend/EngineComposition.h"

#include <cstdlib>

// Every test executable runs with the module types registered (before the
// cases are listed: some are made from the type lists), the framework
// initialised and the main thread as the message thread, and keeps its
// settings and user presets in a folder of its own rather than the user's.
int main (int argc, char** argv)
{
    // Without a display the framework would try display :0, which may be
    // another program's server (or another test's): name one that is none.
    if (const auto* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":none", 1);

    orva::composeEngineLibraries();
    return orva::test::runTestProgram (argc, argv);
}

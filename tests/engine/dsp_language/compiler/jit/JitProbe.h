#pragma once

/** Compiles "x + 1" with a host runtime inside the shared object and runs it;
    -1 when the code could not be made. */
extern "C" __attribute__ ((visibility ("default"))) int ov_tamo_jit_probe (int input);

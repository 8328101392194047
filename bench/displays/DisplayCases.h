#pragma once

// The cases of bench_displays, one source file each; each prints its own line.

/** Thumbnail paths of a long stereo buffer, ours beside the framework's. */
void runThumbnailCase();

/** The filter graph's magnitudes beside the framework's coefficients. */
void runFilterGraphCase();

// The audio and analysis displays against the framework's nearest
// counterparts: one line per case, ratio = ours / theirs (below 1: ours is
// faster).

#include "bench/displays/DisplayCases.h"

int main()
{
    runThumbnailCase();

#ifdef OV_BENCH_FILTER_GRAPH_CASE
    runFilterGraphCase();
#endif

    return 0;
}

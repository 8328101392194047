// The audio and analysis displays against the framework's nearest
// counterparts: one line per case, ratio = ours / theirs (below 1: ours is
// faster).

#include "bench/displays/DisplayCases.h"

int main()
{
    runThumbnailCase();

    runFilterGraphCase();

    return 0;
}

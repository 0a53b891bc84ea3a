/*
 * Splits a width into equal card columns with gaps only between neighbours.
 */
#include "browse/HomeGrid.h"

#include <algorithm>

int HomeGrid::columns(int width)
{
    // One gap is added first because the last column has none after it: 312 gives 324 / 162 = 2,
    // 311 gives 1.
    return std::max(1, (width + kSpacing) / (kMinimumColumn + kSpacing));
}

int HomeGrid::columnWidth(int width)
{
    const int count = columns(width);
    return std::max(kMinimumColumn, (width - (count - 1) * kSpacing) / count);
}

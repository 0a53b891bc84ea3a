/*
 * Shortens rows and headings together until they fit.
 */
#include "sidebar/SidebarRowHeights.h"

#include <algorithm>

SidebarRowHeights SidebarRowHeights::fitting(int rows, int sections, int available)
{
    SidebarRowHeights heights;
    // Ten rows and three headings in 340 pixels: 370, 357, 344, then 331 fits, at 25 and 27.
    while (heights.total(rows, sections) > available && (heights.row > kLeastRow || heights.section > kLeastSection)) {
        heights.row = std::max(kLeastRow, heights.row - 1);
        heights.section = std::max(kLeastSection, heights.section - 1);
    }
    return heights;
}

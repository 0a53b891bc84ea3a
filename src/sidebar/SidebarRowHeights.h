#pragma once

// How tall the sidebar's lines are drawn: at their natural height when every line fits the list, else
// all a little shorter, down to the least height their text still reads at, so that at the main
// window's default size every row shows without scrolling. Past that the list scrolls.
struct SidebarRowHeights
{
    static constexpr int kRow = 28;
    static constexpr int kSection = 30;
    // Callout text (13 px) with a pixel above and below; a caption heading with a little space above.
    static constexpr int kLeastRow = 22;
    static constexpr int kLeastSection = 24;

    int row = kRow;
    int section = kSection;

    friend bool operator==(const SidebarRowHeights&, const SidebarRowHeights&) = default;

    // The pixels `rows` rows and `sections` section headings take.
    int total(int rows, int sections) const { return rows * row + sections * section; }
    // The tallest heights, shortened a pixel at a time, at which the lines fit `available` pixels;
    // the least heights when even those do not fit.
    static SidebarRowHeights fitting(int rows, int sections, int available);
};

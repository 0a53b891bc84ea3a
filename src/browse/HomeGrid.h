#pragma once

// The favourites grid of the home page: as many columns of at least 150 points as fit, 12 apart.
struct HomeGrid
{
    static constexpr int kMinimumColumn = 150;
    static constexpr int kSpacing = 12;

    static int columns(int width);
    static int columnWidth(int width);
};

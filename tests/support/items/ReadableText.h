#pragma once

#include <QPalette>
#include <QStringList>
#include <vector>

class QWidget;

// The two palettes every window is checked in: the style's light one and a dark desktop theme's.
struct NamedPalette
{
    const char* name;
    QPalette palette;
};
std::vector<NamedPalette> lightAndDarkPalettes();

// Sets the application palette for one test and puts the old one back.
class PaletteScope
{
public:
    explicit PaletteScope(const QPalette& palette);
    ~PaletteScope();
    PaletteScope(const PaletteScope&) = delete;
    PaletteScope& operator=(const PaletteScope&) = delete;

private:
    QPalette m_old;
};

// Every visible, enabled label with text under `root` whose colour reads below 4.5:1 on the window
// or the base colour of its palette (the two surfaces a label lies on), as "text: ratio".
QStringList unreadableLabels(const QWidget& root);

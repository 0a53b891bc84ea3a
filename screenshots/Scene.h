#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

// One picture of docs/screenshots: a name (the PNG's base name) and a function that builds the
// widget to photograph. The program shows it, lets it lay out and paint, grabs it and closes it.
struct Scene
{
    QString name;
    // Returns a top-level widget; the program owns and deletes it after the grab.
    std::function<QWidget*()> make;
    // Drawn with a dark desktop theme's palette.
    bool dark = false;
};

// Each area of the application lists its scenes in a file of its own in this folder and adds its
// list function to allScenes() in SceneList.cpp.
std::vector<Scene> allScenes();

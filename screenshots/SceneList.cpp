/*
 * Joins the areas' scene lists into one, and the order of the add calls is the order in which main
 * renders them.
 */
#include "Scene.h"

std::vector<Scene> shellScenes();

// One line per area; each area's function lives in its own <Area>Scenes.cpp.
std::vector<Scene> itemScenes();
std::vector<Scene> settingsTabScenes();
std::vector<Scene> importScenes();
std::vector<Scene> mainWindowScenes();
std::vector<Scene> sidebarScenes();
std::vector<Scene> autofillScenes();

std::vector<Scene> allScenes()
{
    std::vector<Scene> scenes;
    // Takes its list by value, so each scene can be moved out of it instead of copied.
    auto add = [&scenes](std::vector<Scene> more) {
        for (auto& scene : more) {
            scenes.push_back(std::move(scene));
        }
    };
    add(shellScenes());
    add(itemScenes());
    add(settingsTabScenes());
    add(importScenes());
    add(mainWindowScenes());
    add(sidebarScenes());
    add(autofillScenes());
    return scenes;
}

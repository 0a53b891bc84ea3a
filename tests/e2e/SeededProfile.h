#pragma once

#include <functional>

class Vault;

// Waits for another process to reach a state (up to `seconds`); the condition is looked at every
// 20 ms. Only for outside processes: nothing in this process runs meanwhile but its events.
bool waitUntil(const std::function<bool()>& condition, int seconds = 20);

// Writes the profile the program under test opens (its folders from the environment) with a store
// of its own: one person, "가람", with their vault; then `more` on that store. Returns once all of
// it is in the cloud (fails the test otherwise).
void seedAPerson(const std::function<void(Vault&)>& more = {});

#pragma once

#include <QProcessEnvironment>
#include <QString>

// A test that kills a process at a write (SIGKILL) runs this very program again as the child, with
// one disabled test. The child works until it reaches the kill point, tells the parent through a
// file in a folder they share, and waits there to be killed.
namespace KilledChild {

// Runs `test` ("Suite.DISABLED_Name") of this program with `variables` added to the environment and
// `folder` shared, until the child is at its kill point; then kills it. False when it ended or
// took two minutes without getting there.
bool runUntilKillPoint(const QString& folder, const QString& test, const QProcessEnvironment& variables = {});

// In the child: the folder the parent shares.
QString folder();
// In the child: tells the parent it is at the kill point and waits to be killed.
[[noreturn]] void stopHere();

} // namespace KilledChild

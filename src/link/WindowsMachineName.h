#pragma once

#include <QString>

// The name the snapshot gives this computer: PRETTY_HOSTNAME of the machine-info file, else the
// host name, else "" (the snapshot then says "Mac").
QString windowsMachineName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));

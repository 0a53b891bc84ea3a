#pragma once

#include <QString>
#include <optional>

// Seconds since the system started, from the first number of /proc/uptime (another file for
// tests); nothing when it cannot be read.
std::optional<double> systemUptimeSeconds(const QString& path = QStringLiteral("/proc/uptime"));

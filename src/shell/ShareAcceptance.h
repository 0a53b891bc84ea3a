#pragma once

#include <QString>

// `qltpass --accept-share URL`: accepts a household member's share for this profile's cloud
// account and says in one Korean line how it went. The vault appears at the next synchronisation.
// Returns the process's exit code.
int acceptShareFromCommandLine(const QString& url);

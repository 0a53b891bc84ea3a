#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QTextStream;

// `qltpass --accept-share URL`: accepts a household member's share for this profile's cloud
// account and says in one Korean line how it went. The vault appears at the next synchronisation.
// Returns the process's exit code.
int acceptShareFromCommandLine(const QString& url);
// Waits for `accepting` (a failure's text, or nothing when accepted) and says how it went; a task
// that throws is a failure with the error's text.
int reportAcceptance(QCoro::Task<std::optional<QString>>& accepting, QTextStream& out, QTextStream& err);

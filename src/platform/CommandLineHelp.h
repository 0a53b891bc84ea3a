#pragma once

#include <QString>

// Every program answers "--help" (or "-h") as its only argument with its usage on standard output.
// Returns whether it did; the caller then ends with 0.
bool printHelpIfAsked(int argc, char** argv, const QString& usage);

#pragma once

#include <QString>
#include <exception>

// The one user text of any failure, as syncError and the alerts show it.
QString errorMessage(const std::exception& error);
QString errorMessage(const std::exception_ptr& error);

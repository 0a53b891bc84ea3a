#pragma once

#include <QString>
#include <optional>

// The site of the bank, card company or shop a card or bank account title names, for its icon.
std::optional<QString> brandDomain(const QString& title);

#pragma once

#include <QString>
#include <optional>

// The rules between the search field and the text its window holds for it.
namespace SearchText {

// What the field is to show when the window's text is `bound`: nothing while the user edits the
// field (what they typed stays), nor when it already shows that text.
std::optional<QString> toShow(bool editing, const QString& shown, const QString& bound);

// What the window's text becomes after the field changed to `shown`: nothing when it is the same.
std::optional<QString> toWrite(const QString& shown, const QString& bound);

} // namespace SearchText

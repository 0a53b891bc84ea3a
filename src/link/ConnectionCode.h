#pragma once

#include <QString>

// A connection code as typed or pasted, without the blanks around it: spaces, tabs and the other
// space separators a paste brings along (no-break, ideographic, ...). Line breaks stay.
QString trimmedConnectionCode(const QString& text);

#pragma once

#include <QString>
#include <QtGlobal>

// The desktop's clipboard as the item views use it: one plain text at a time, with a counter that
// rises at every change, ours or another program's.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // Replaces whatever is on the clipboard with `text`, marked as a secret for clipboard managers.
    virtual void setSecretText(const QString& text) = 0;
    // Empties the clipboard.
    virtual void clearContents() = 0;
    // Rises by one at every change of the contents.
    virtual qint64 changeCount() const = 0;
    // True while what is on the clipboard is what this process put there last.
    virtual bool ownsContents() const = 0;
};

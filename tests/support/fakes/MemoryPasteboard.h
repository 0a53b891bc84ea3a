#pragma once

#include "platform/desktop/Pasteboard.h"

#include <QString>
#include <optional>

// A clipboard in memory. otherProgramWrites plays another program copying something.
class MemoryPasteboard final : public Pasteboard
{
public:
    void setSecretText(const QString& text) override;
    void clearContents() override;
    qint64 changeCount() const override { return m_changeCount; }
    bool ownsContents() const override { return m_owned; }

    void otherProgramWrites(const QString& text);
    // What is on the clipboard, nothing when it is empty.
    const std::optional<QString>& text() const { return m_text; }
    bool markedSecret() const { return m_secret; }

private:
    std::optional<QString> m_text;
    qint64 m_changeCount = 0;
    bool m_owned = false;
    bool m_secret = false;
};

#pragma once

#include "link/WindowsRelay.h"
#include "shared/browser/AutofillSharedNewLogin.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>

class LinkStore;
class WindowsKeyStore;

// Fetches what the Windows companion left on the relay, applies it to the store through its
// ordinary operations, and acknowledges the handled messages.
class WindowsInbox
{
public:
    WindowsInbox(LinkStore& store, const WindowsKeyStore& keys, WindowsRelay& relay);

    // Asks only while the link is ready, the store unlocked and its first synchronisation done, so
    // nothing is applied to items that the synchronisation then replaces. A poll while one runs
    // returns at once: the two would fetch and apply the same messages. Never throws.
    QCoro::Task<> pollInbox();
    bool polling() const { return m_polling; }

private:
    using Files = QHash<QString, QByteArray>;
    void applyOperation(const QJsonObject& operation, const Files& files);
    void applyNewItem(const QJsonObject& entry, const Files& files);

    LinkStore& m_store;
    const WindowsKeyStore& m_keys;
    WindowsRelay& m_relay;
    bool m_polling = false;
};

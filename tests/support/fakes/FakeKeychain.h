#pragma once

#include "platform/secrets/Keychain.h"

#include <QMap>
#include <deque>

// An in-memory keychain. Failures can be scripted per operation: a scripted status answers the
// next calls of that operation instead of the stored items (and changes nothing).
class FakeKeychain final : public Keychain
{
public:
    enum class Operation
    {
        find,
        add,
        remove
    };

    Lookup find(const QString& account) const override;
    Status add(const QString& account, const QByteArray& data) override;
    Status remove(const QString& account) override;

    // The next `times` calls of `operation` answer `status`.
    void script(Operation operation, Status status, int times = 1);
    // Every call of `operation` answers `status` until cleared with std::nullopt.
    void setPermanent(Operation operation, std::optional<Status> status);

    // Direct access to the stored items, bypassing the script.
    QMap<QString, QByteArray>& items() { return m_items; }
    int calls(Operation operation) const { return m_calls[int(operation)]; }

private:
    std::optional<Status> scripted(Operation operation) const;

    QMap<QString, QByteArray> m_items;
    mutable std::deque<Status> m_script[3];
    std::optional<Status> m_permanent[3];
    mutable int m_calls[3] = {0, 0, 0};
};

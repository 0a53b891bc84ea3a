#pragma once

#include <QByteArray>
#include <QString>

// Generic passwords of the service "QLT Pass" in one access group.
class Keychain
{
public:
    enum class Status
    {
        success,
        notFound,
        duplicateItem,
        failure
    };

    struct Lookup
    {
        Status status = Status::notFound;
        QByteArray data; // set only with success
    };

    virtual ~Keychain() = default;

    virtual Lookup find(const QString& account) const = 0;
    // Adds only when absent, atomically: of two concurrent adders exactly one succeeds and the
    // other gets duplicateItem.
    virtual Status add(const QString& account, const QByteArray& data) = 0;
    virtual Status remove(const QString& account) = 0;
};

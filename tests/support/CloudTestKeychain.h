/*
 * Keeps keychain items in a map in memory, with one mutex held for the whole of each call, so
 * calls from several threads run one after another.
 */
#pragma once

#include "platform/Keychain.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

// An in-memory keychain for the cloud stand-in's tests; safe to use from its worker thread.
class CloudTestKeychain final : public Keychain
{
public:
    Lookup find(const QString& account) const override
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_items.find(account);
        if (it == m_items.end())
            return {Status::notFound, {}};
        return {Status::success, it->second};
    }
    Status add(const QString& account, const QByteArray& data) override
    {
        QMutexLocker lock(&m_mutex);
        // emplace leaves an item that is already there untouched: a second add for an account
        // keeps the first data and returns duplicateItem.
        return m_items.emplace(account, data).second ? Status::success : Status::duplicateItem;
    }
    Status remove(const QString& account) override
    {
        QMutexLocker lock(&m_mutex);
        return m_items.erase(account) ? Status::success : Status::notFound;
    }

private:
    // Mutable so that find, which is const, can lock it.
    mutable QMutex m_mutex;
    std::map<QString, QByteArray> m_items;
};

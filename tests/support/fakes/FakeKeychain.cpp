/*
 * Answers keychain calls from a map in memory, after scripted() has had the chance to answer in
 * its place. Each operation has its own queue, permanent status and call counter, indexed by the
 * enum's value.
 */
#include "support/fakes/FakeKeychain.h"

// Queued statuses go first, then the permanent one; std::nullopt lets the real lookup or change
// proceed. With one queued failure and no permanent status, the first call fails and the second
// reaches the items. Both are counted.
std::optional<Keychain::Status> FakeKeychain::scripted(Operation operation) const
{
    const int index = int(operation);
    ++m_calls[index];
    if (!m_script[index].empty()) {
        const Status status = m_script[index].front();
        m_script[index].pop_front();
        return status;
    }
    return m_permanent[index];
}

Keychain::Lookup FakeKeychain::find(const QString& account) const
{
    if (const auto status = scripted(Operation::find)) {
        return {*status, {}};
    }
    const auto it = m_items.constFind(account);
    if (it == m_items.cend()) {
        return {Status::notFound, {}};
    }
    return {Status::success, *it};
}

Keychain::Status FakeKeychain::add(const QString& account, const QByteArray& data)
{
    if (const auto status = scripted(Operation::add)) {
        return *status;
    }
    // An existing item is not overwritten: the caller has to remove it first.
    if (m_items.contains(account)) {
        return Status::duplicateItem;
    }
    m_items.insert(account, data);
    return Status::success;
}

Keychain::Status FakeKeychain::remove(const QString& account)
{
    if (const auto status = scripted(Operation::remove)) {
        return *status;
    }
    return m_items.remove(account) > 0 ? Status::success : Status::notFound;
}

void FakeKeychain::script(Operation operation, Status status, int times)
{
    for (int i = 0; i < times; ++i) {
        m_script[int(operation)].push_back(status);
    }
}

void FakeKeychain::setPermanent(Operation operation, std::optional<Status> status)
{
    m_permanent[int(operation)] = status;
}

/*
 * Reads the store afresh whenever the label or the rows are asked for, and keeps no copy of its
 * state. Three store signals come out as the single `changed`, after which a view reads everything
 * again. The person names are also written to the settings, and `people` falls back on them when
 * the store lists no person vaults.
 */
#include "shell/MenuBarModel.h"

#include "core/ItemStore.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"

MenuBarModel::MenuBarModel(ItemStore& vault, SettingsStore& standardDefaults, QObject* parent)
    : QObject(parent)
    , m_vault(vault)
    , m_standardDefaults(standardDefaults)
{
    // Covers vaults the store already has at construction, for which no signal would reach this
    // object.
    rememberPeople();
    connect(&m_vault, &ItemStore::vaultsChanged, this, [this] {
        rememberPeople();
        emit changed();
    });
    connect(&m_vault, &ItemStore::meChanged, this, &MenuBarModel::changed);
    connect(&m_vault, &ItemStore::isLockedChanged, this, &MenuBarModel::changed);
}

QString MenuBarModel::labelText() const
{
    return m_vault.me().isEmpty() ? QStringLiteral("QLT") : m_vault.me();
}

QString MenuBarModel::labelSymbol() const
{
    return m_vault.isLocked() ? QStringLiteral("key") : QStringLiteral("key.fill");
}

QStringList MenuBarModel::people() const
{
    QStringList names;
    for (const VaultInfo& vault : m_vault.personVaults()) {
        names << vault.name;
    }
    // The store's own list wins whenever it has a name, so remembered names are never mixed with
    // current ones.
    if (names.isEmpty()) {
        names = m_standardDefaults.stringListValue(QLatin1String(kPeopleNamesKey));
    }
    return names;
}

QList<TrayRow> MenuBarModel::rows() const
{
    using K = TrayRow::Kind;
    QList<TrayRow> rows;
    rows.append({K::heading, QStringLiteral("자동 채우기에 쓸 사람"), false, false, {}});
    for (const QString& name : people()) {
        rows.append({K::person, name, name == m_vault.me(), true, {}});
    }
    rows.append({K::separator, {}, false, true, {}});
    rows.append({K::quickOpen, QStringLiteral("빠른 열기  Alt+Space"), false, true, {}});
    rows.append({K::openMainWindow, QStringLiteral("QLT Pass 열기"), false, true, {}});
    if (m_vault.isLocked()) {
        rows.append({K::unlock, QStringLiteral("잠금 해제"), false, true, {}});
    } else {
        rows.append({K::lock, QStringLiteral("잠그기"), false, true, {}});
    }
    rows.append({K::separator, {}, false, true, {}});
    rows.append({K::quit, QStringLiteral("종료"), false, true, {}});
    return rows;
}

void MenuBarModel::pickPerson(const QString& name)
{
    // The choice is set before the lock check, so it stays even if the unlock is refused. Only the
    // unlocked branch publishes here; the locked one just starts the unlock.
    m_vault.setMe(name);
    if (m_vault.isLocked()) {
        unlock();
    } else {
        m_vault.publishAutofill();
    }
}

void MenuBarModel::unlock()
{
    m_unlocks.start(m_vault.unlock());
}

void MenuBarModel::lock()
{
    m_vault.lock();
}

void MenuBarModel::rememberPeople()
{
    QStringList names;
    for (const VaultInfo& vault : m_vault.personVaults()) {
        names << vault.name;
    }
    // Saving an empty list would wipe the very names `people` needs when the store shows none, so
    // the last non-empty list stays.
    if (names.isEmpty()) {
        return;
    }
    try {
        m_standardDefaults.setValue(QLatin1String(kPeopleNamesKey), names);
    } catch (const SettingsException&) {
        // The names only label the menu at the next start; this one stays right.
    }
}

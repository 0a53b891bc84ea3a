/*
 * Holds the state of one dialog that either creates or renames, and starts the matching store task
 * when it is confirmed. A begin method sets the mode, the text and the rename target; confirm
 * hands the trimmed text to one of two private methods, then closes. The store work is started in
 * m_tasks and confirm does not wait for its result.
 */
#include "mainwindow/NameAlertModel.h"

#include "core/ItemStore.h"
#include "shared/Text.h"

NameAlertModel::NameAlertModel(ItemStore& vault)
    : m_vault(vault)
{ }

QString NameAlertModel::title() const
{
    switch (m_shown) {
    case Alert::addPerson:
        return QStringLiteral("이름 추가");
    case Alert::rename:
        return QStringLiteral("이름 바꾸기");
    case Alert::none:
        break;
    }
    return {};
}

QString NameAlertModel::confirmText() const
{
    switch (m_shown) {
    case Alert::addPerson:
        return QStringLiteral("만들기");
    case Alert::rename:
        return QStringLiteral("바꾸기");
    case Alert::none:
        break;
    }
    return {};
}

void NameAlertModel::beginAddPerson()
{
    nameText.clear();
    m_naming.reset();
    m_shown = Alert::addPerson;
}

void NameAlertModel::beginRename(const VaultInfo& vault)
{
    nameText = vault.name;
    // A copy, so the rename keeps its target even if the caller's object changes while the alert
    // is open.
    m_naming = vault;
    m_shown = Alert::rename;
}

void NameAlertModel::confirm()
{
    const QString name = Text::trimmedBlanks(nameText);
    if (!name.isEmpty()) {
        if (m_shown == Alert::addPerson) {
            confirmAddPerson(name);
        } else if (m_shown == Alert::rename) {
            confirmRename(name);
        }
    }
    // Must come last: confirmRename still reads m_naming, which close resets. A blank name lands
    // here too, so the alert closes without a store call.
    close();
}

void NameAlertModel::close()
{
    m_shown = Alert::none;
    m_naming.reset();
}

void NameAlertModel::confirmAddPerson(const QString& name)
{
    m_tasks.start(m_vault.createVaultAndAppend(name));
}

void NameAlertModel::confirmRename(const QString& name)
{
    if (!m_naming) {
        return;
    }
    // This machine's person follows their vault's new name.
    if (m_vault.me() == m_naming->name) {
        m_vault.setMe(name);
    }
    m_tasks.start(m_vault.renameVault(*m_naming, name));
}

#pragma once

#include "core/VaultInfo.h"
#include "platform/TaskScope.h"

#include <QString>
#include <optional>

class ItemStore;

// The main window's two name alerts: "이름 추가" makes a person's vault, "이름 바꾸기" renames a
// vault. Both share one text field; a name counts without the spaces and tabs around it, and an
// empty name does nothing.
class NameAlertModel
{
public:
    enum class Alert
    {
        none,
        addPerson,
        rename,
    };

    explicit NameAlertModel(ItemStore& vault);

    Alert shown() const { return m_shown; }
    QString title() const;
    QString confirmText() const;
    static QString placeholder() { return QStringLiteral("이름"); }
    static QString cancelText() { return QStringLiteral("취소"); }

    QString nameText;
    const std::optional<VaultInfo>& naming() const { return m_naming; }

    void beginAddPerson();
    void beginRename(const VaultInfo& vault);
    // The alert's confirm button; the alert closes afterwards.
    void confirm();
    void close();

private:
    void confirmAddPerson(const QString& name);
    void confirmRename(const QString& name);

    ItemStore& m_vault;
    Alert m_shown = Alert::none;
    std::optional<VaultInfo> m_naming;
    // The vaults it makes and renames in the store.
    TaskScope m_tasks;
};

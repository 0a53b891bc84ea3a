#pragma once

#include "platform/TaskScope.h"

#include <QString>
#include <QStringList>

class ItemStore;

// The rules of the first-run sheet: on a new machine it asks the person's name and makes their
// vault; on another machine of the household it offers the people already there.
class WhoAmIModel
{
public:
    explicit WhoAmIModel(ItemStore& vault);

    // True when no person vault exists yet, so a name is asked instead of offering people.
    bool asksName() const;
    QString title() const;
    QString explanation() const;
    // The person vaults' names, in the store's order.
    QStringList people() const;

    // The name without the spaces and tabs around it (line breaks stay).
    static QString trimmed(const QString& name);
    static bool canStart(const QString& name) { return !trimmed(name).isEmpty(); }

    // "시작": this machine becomes the person's and their vault is made.
    void start(const QString& name);
    // A person's button: this machine becomes theirs; nothing is made.
    void pick(const QString& name);

private:
    ItemStore& m_vault;
    // The making of the person's vault; a failure shows in the store's syncError.
    TaskScope m_tasks;
};

#pragma once

#include "shell/TrayRow.h"

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

#include <QList>
#include <QObject>
#include <QStringList>

class SettingsStore;
class ItemStore;

// The rules of the tray item and its menu: whose machine this is, the people it can fill for (also
// while locked, from the names remembered in "peopleNames"), and lock or unlock.
class MenuBarModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kPeopleNamesKey = "peopleNames";

    MenuBarModel(ItemStore& vault, SettingsStore& standardDefaults, QObject* parent = nullptr);

    // "QLT" until a person is chosen.
    QString labelText() const;
    // "key" while locked, else "key.fill".
    QString labelSymbol() const;
    QStringList people() const;
    QList<TrayRow> rows() const;

    void pickPerson(const QString& name);
    // Starts an unlock (the device owner is asked); the answer is not waited for.
    void unlock();
    void lock();

signals:
    // Anything the rows or the label show may have changed.
    void changed();

private:
    void rememberPeople();

    ItemStore& m_vault;
    SettingsStore& m_standardDefaults;
    // The unlocks it starts.
    TaskScope m_unlocks;
};

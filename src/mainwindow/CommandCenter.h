#pragma once

#include <QObject>
#include <QString>

// Commands from the menus to the main window, posted by name with nothing attached. A command
// posted while no main window listens does nothing.
class CommandCenter final : public QObject
{
    Q_OBJECT

public:
    static inline const QString showImport = QStringLiteral("showImport");
    static inline const QString newVault = QStringLiteral("newVault");
    static inline const QString cleanFiles = QStringLiteral("cleanFiles");

    using QObject::QObject;

    void post(const QString& name) { emit posted(name); }

signals:
    void posted(const QString& name);
};

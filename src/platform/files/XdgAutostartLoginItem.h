#pragma once

#include "platform/files/LoginItem.h"

#include <QString>

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/qltpass.desktop, whose Exec
// starts the program with --login-item.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    static constexpr const char* kLoginItemArgument = "--login-item";

    // `program`: the absolute path of the executable to start.
    explicit XdgAutostartLoginItem(QString program);
    // In a folder of the caller's choosing, for tests.
    XdgAutostartLoginItem(QString program, QString autostartFolder);

    QString filePath() const;
    // The entry's text.
    QByteArray entry() const;

    bool isEnabled() const override;
    bool registerItem() override;
    bool unregisterItem() override;
    // An enabled entry whose text differs (it names another program) is written again; a
    // disabled or missing one is left alone.
    bool refresh();

private:
    QString m_program;
    QString m_folder;
};

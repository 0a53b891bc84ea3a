#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <optional>

// Points every XDG folder and HOME at a fresh temporary folder for the life of the object, so a
// test never touches the user's files. The previous values come back on destruction.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Puts a plain file where the group folder goes, so the shared suite cannot be opened. False
    // when the file could not be made.
    bool blockGroupFolder() const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

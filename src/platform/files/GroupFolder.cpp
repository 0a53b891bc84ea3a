#include "platform/files/GroupFolder.h"

#include "platform/files/PrivateFiles.h"
#include "platform/files/XdgFolders.h"

#include <QDir>

GroupFolder::GroupFolder()
    : GroupFolder(XdgFolders::dataHome() + QStringLiteral("/qltpass/") + QLatin1String(kGroupName))
{ }

GroupFolder::GroupFolder(const QString& path)
    : m_path(QDir::cleanPath(path))
    , m_available(PrivateFiles::makeFolder(m_path))
{ }

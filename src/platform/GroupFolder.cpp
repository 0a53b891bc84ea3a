/*
 * Settles the group's folder path and tries to make that folder during construction, keeping the
 * outcome in m_available.
 */
#include "platform/GroupFolder.h"

#include "platform/PrivateFiles.h"
#include "platform/XdgFolders.h"

#include <QDir>

GroupFolder::GroupFolder()
    : GroupFolder(XdgFolders::dataHome() + QStringLiteral("/qltpass/") + QLatin1String(kGroupName))
{ }

GroupFolder::GroupFolder(const QString& path)
    : m_path(QDir::cleanPath(path))
    , m_available(PrivateFiles::makeFolder(m_path))
{ }

/*
 * Settles the path of the shared group folder and creates it at construction.
 */
#include "platform/files/GroupFolder.h"

#include "platform/files/PrivateFiles.h"
#include "platform/files/XdgFolders.h"

#include <QDir>

GroupFolder::GroupFolder()
    : GroupFolder(XdgFolders::dataHome() + u'/' + QLatin1String(HostNames::kAppFolderName) + u'/'
        + QLatin1String(HostNames::kGroupName))
{ }

// The member order matters: makeFolder reads m_path, which is declared and so initialized first.
GroupFolder::GroupFolder(const QString& path)
    : m_path(QDir::cleanPath(path))
    , m_available(PrivateFiles::makeFolder(m_path))
{ }

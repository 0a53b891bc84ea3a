/*
 * Settles the paths of the application's three folders and creates them, once, at construction.
 * Later changes to the environment do not move an existing object.
 */
#include "platform/files/AppFolders.h"

#include "platform/files/PrivateFiles.h"
#include "platform/files/XdgFolders.h"

#include <QDir>

AppFolders::AppFolders()
    : AppFolders(XdgFolders::dataHome() + QStringLiteral("/QLT Pass"),
        XdgFolders::dataHome() + QStringLiteral("/qltpass"), XdgFolders::configHome() + QStringLiteral("/qltpass"))
{ }

AppFolders::AppFolders(const QString& support, const QString& data, const QString& config)
    : m_support(QDir::cleanPath(support))
    , m_data(QDir::cleanPath(data))
    , m_config(QDir::cleanPath(config))
{
    // Each result is stored before they are combined, so a failure of one folder does not keep the
    // others from being made.
    const bool support_ok = PrivateFiles::makeFolder(m_support);
    const bool data_ok = PrivateFiles::makeFolder(m_data);
    const bool config_ok = PrivateFiles::makeFolder(m_config);
    m_available = support_ok && data_ok && config_ok;
}

/*
 * Writes byte arrays to files with random names in one temporary folder, made by the first write
 * and kept for later ones. A failed step ends in internalError.
 */
#include "cloud/local/CloudAssetCache.h"

#include "platform/cloud/CloudError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

CloudAssetCache::CloudAssetCache(const QString& cacheFolder)
    : m_cacheFolder(cacheFolder)
{ }

// Defaulted here because the header knows QTemporaryDir by a forward declaration, and the
// unique_ptr needs the whole type to delete it.
CloudAssetCache::~CloudAssetCache() = default;

QString CloudAssetCache::write(const QByteArray& bytes)
{
    if (!m_dir) {
        if (!QFileInfo::exists(m_cacheFolder)) {
            if (!QDir().mkpath(m_cacheFolder)) {
                throw CloudError(CloudErrorCode::internalError);
            }
            QFile::setPermissions(m_cacheFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // QTemporaryDir makes its folder with mode 0700.
        m_dir = std::make_unique<QTemporaryDir>(m_cacheFolder + QStringLiteral("/assets-XXXXXX"));
        if (!m_dir->isValid()) {
            // Dropped so that the next write tries to make the folder again instead of using an
            // invalid one.
            m_dir.reset();
            throw CloudError(CloudErrorCode::internalError);
        }
    }
    QString path = m_dir->filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        throw CloudError(CloudErrorCode::internalError);
    }
    return path;
}

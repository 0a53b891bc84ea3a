#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QTemporaryDir;

// Where fetched assets are handed back: files of mode 0600 in a private folder (0700) made inside
// `cacheFolder` at first use and removed with this object.
class CloudAssetCache
{
public:
    explicit CloudAssetCache(const QString& cacheFolder);
    ~CloudAssetCache();

    // Code 1 when the file cannot be written whole.
    QString write(const QByteArray& bytes);

private:
    QString m_cacheFolder;
    std::unique_ptr<QTemporaryDir> m_dir;
};

#pragma once

#include <QString>
#include <sys/resource.h>

// A folder whose file system a test can fill up and make room on again: a small tmpfs mounted over
// it where this process may mount one, else a limit of the size of any file this process writes
// (RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it fails with EFBIG). The folder must
// exist and be empty; it is unmounted (or the limit lifted) on destruction.
class FullDisk
{
public:
    explicit FullDisk(const QString& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // True when a tmpfs is mounted; false when the file-size limit stands in for it.
    bool mounted() const { return m_mounted; }
    // No byte more can be written.
    void fill();
    // Room again, as much as before.
    void makeRoom();

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_full = false;
    rlimit m_limit {};
};

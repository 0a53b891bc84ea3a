#include "SocketClient.h"
#include "host/BrowserHostServer.h"
#include "host/HostSocket.h"
#include "platform/RealLayers.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/HostRun.h"
#include "support/TempHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
namespace churn {

const QByteArray kPeek = R"({"action":"peek","url":"x.test"})";
const QByteArray kPeekReply = R"({"ok":true,"host":"x.test","items":[]})";

// Descriptors this process holds now, and those open on `name` among them.
struct Descriptors
{
    int count = 0;
    int onFile = 0;
};

Descriptors openDescriptors(const QByteArray& name)
{
    Descriptors found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return found;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.' || QByteArray(entry->d_name).toInt() == ::dirfd(folder)) {
            continue;
        }
        ++found.count;
        char target[4096] = {};
        const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
        if (::readlink(link.constData(), target, sizeof(target) - 1) > 0 && QByteArray(target).contains(name)) {
            ++found.onFile;
        }
    }
    ::closedir(folder);
    return found;
}

bool readExactly(int fd, char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::recv(fd, data, count, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= std::size_t(n);
    }
    return true;
}

// A browser's open port asking "peek" back to back: `requests` answered, on a new connection
// whenever its place was given to another or the server had none free.
void askPeeks(const QString& path, int requests, std::atomic<int>& wrongReplies)
{
    const QByteArray request = NativeMessageStream::frame(kPeek);
    int fd = -1;
    for (int answered = 0; answered < requests;) {
        if (fd < 0) {
            fd = connectTo(path);
            std::uint32_t notice = 0;
            if (fd >= 0
                && (!readExactly(fd, reinterpret_cast<char*>(&notice), 4) || notice != HostSocket::kAcceptedNotice)) {
                ::close(fd);
                fd = -1;
            }
            if (fd < 0) {
                std::this_thread::yield();
                continue;
            }
        }
        std::uint32_t length = 0;
        QByteArray body;
        if (::send(fd, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL) != request.size()
            || !readExactly(fd, reinterpret_cast<char*>(&length), 4) || length > 1024 * 1024) {
            ::close(fd); // evicted while idle
            fd = -1;
            continue;
        }
        body.resize(qsizetype(length));
        if (!readExactly(fd, body.data(), length)) {
            ::close(fd);
            fd = -1;
            continue;
        }
        if (body != kPeekReply) {
            ++wrongReplies;
        }
        ++answered;
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

class BrowserHostChurn : public ::testing::Test
{
protected:
    BrowserHostChurn() { HostRun::publishShopLogin(group, keychain); }

    QString socketPath() const { return group.filePath(QLatin1String(HostSocket::kFileName)); }

    // Waits until every connection's thread has ended and been reaped.
    static bool settle(const BrowserHostServer& server)
    {
        const QDeadlineTimer deadline(std::chrono::minutes(2)); // only so a hang fails instead
        while (server.connectionCount() > 0 && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        return server.connectionCount() == 0;
    }

    TempHome home;
    GroupFolder group;
    FileKeychain keychain {QString::fromLatin1(RealLayers::kSharedAccessGroup)};
    MainProcessLock mainProcess {group};
};

// Clients asking back to back while bursts of connections open and close: the server neither crashes
// nor keeps descriptors once the connections are gone. The running application holds its own handle
// on the shared settings all along, as here.
TEST_F(BrowserHostChurn, ClientsInALoopAndBurstsOfConnectionsLeaveNothingOpen)
{
    constexpr int kClients = 16;
    constexpr int kPeeksEach = 60;
    constexpr int kBursts = 4;
    constexpr int kBurstSize = 250;

    SqliteSettingsStore application(group.sharedDefaultsFile());
    application.value(QStringLiteral("autoLockMinutes"));
    const auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    std::atomic<int> wrongReplies = 0;
    // One connection first, so what the first one sets up once for the process counts as at rest.
    askPeeks(socketPath(), 1, wrongReplies);
    ASSERT_TRUE(settle(*server));
    const QByteArray file = QFile::encodeName(QFileInfo(group.sharedDefaultsFile()).fileName());
    const Descriptors rest = openDescriptors(file);

    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] { askPeeks(socketPath(), kPeeksEach, wrongReplies); });
    }
    for (int burst = 0; burst < kBursts; ++burst) {
        std::vector<int> opened;
        for (int i = 0; i < kBurstSize; ++i) {
            const int fd = connectTo(socketPath());
            if (fd >= 0) {
                opened.push_back(fd);
            }
        }
        for (const int fd : opened) {
            ::close(fd);
        }
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(wrongReplies, 0);
    EXPECT_GE(server->acceptedCount(), kClients);

    ASSERT_TRUE(settle(*server));
    const Descriptors after = openDescriptors(file);
    EXPECT_LE(after.count, rest.count + 2) << "at rest " << rest.count;
    EXPECT_EQ(after.onFile, rest.onFile);
}

} // namespace churn
} // namespace

/*
 * Runs the real host programs with and without a served socket and checks that the browser gets
 * the right replies either way. The fixture publishes a shop login and takes the application's
 * lock; a test may then start BrowserHostServer in this process and reach it through a relay
 * process, or directly with connectTo() and readUpTo(). On the socket a reply is a four-byte
 * length and a body, and bare four-byte notices can come before it, so a direct client has to read
 * them in that order. Replies are compared with those of the full host or with fixed texts.
 */
#include "SocketClient.h"
#include "host/BrowserHostServer.h"
#include "host/HostSocket.h"
#include "host/OwnerPromptProcess.h"
#include "platform/RealLayers.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/HostRun.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

// qltpass-host as the browser manifests name it: a relay to the running application's socket, or,
// with no application to serve, the cold host it becomes and the full host behind that.
namespace {

const QByteArray kList = R"({"action":"list","url":"https://www.shop.test/login"})";
const QByteArray kPeek = R"({"action":"peek","url":"x.test"})";
// Compared byte for byte, so the order of the fields and the absence of spaces count.
const QByteArray kPeekReply = R"({"ok":true,"host":"x.test","items":[]})";
const QByteArray kLocked = R"({"ok":false,"locked":true})";

QByteArray frame(const QByteArray& body)
{
    return NativeMessageStream::frame(body);
}

// Copies the word in the machine's own byte order, the same form as a frame's length. It therefore
// also serves as a header with no body, as in the oversized frame case.
QByteArray notice(std::uint32_t word)
{
    return QByteArray(reinterpret_cast<const char*>(&word), 4);
}

QProcessEnvironment withoutDisplay()
{
    return HostRun::withoutDisplay(OwnerPromptProcess::kProgramVariable);
}

HostRun::Result exchange(const QString& program, const QByteArray& input)
{
    return HostRun::exchange(program, input, withoutDisplay());
}

// Sets variables of this process for the life of the object: the served connections read them here.
class ScopedVariables
{
public:
    // Each old value is saved before it is overwritten. An empty optional stands for a variable
    // that was not set, which differs from one set to the empty text.
    explicit ScopedVariables(const std::map<QByteArray, QByteArray>& values)
    {
        for (const auto& [name, value] : values) {
            m_saved[name] = qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name)) : std::nullopt;
            qputenv(name.constData(), value);
        }
    }
    ~ScopedVariables()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name.constData(), *value);
            } else {
                // Putting back an empty value would leave the variable set, so one that was absent
                // is removed.
                qunsetenv(name.constData());
            }
        }
    }

private:
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

// Reads until the other end closes or `count` bytes came.
QByteArray readUpTo(int fd, qsizetype count)
{
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < count) {
        // Asks for no more than is still missing, so that later bytes stay in the socket for the
        // next call: for a count of 5000 it asks for at most 4096, and then for the rest. Without
        // this, reading a length could swallow part of the body.
        const ssize_t n = ::read(fd, buffer, std::min<std::size_t>(sizeof(buffer), std::size_t(count - bytes.size())));
        // An error ends the reading just as a close does; callers notice either by a result
        // shorter than `count`.
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, n);
    }
    return bytes;
}

// Members are built in the order declared and destroyed in reverse, so `mainProcess` must stay
// below `group`, which it is built from. The constructor's body runs after them all, when the
// folder and keychain it publishes into exist.
class BrowserHostRelayTest : public ::testing::Test
{
protected:
    BrowserHostRelayTest() { HostRun::publishShopLogin(group, keychain); }

    // Opens the file anew at each call, so a test and the served connections share the settings
    // through the file and not through an object.
    SqliteSettingsStore shared() const { return SqliteSettingsStore(group.sharedDefaultsFile()); }
    QString socketPath() const { return group.filePath(QLatin1String(HostSocket::kFileName)); }
    QString promptStandIn() const { return home.filePath(QStringLiteral("owner-prompt")); }

    TempHome home;
    GroupFolder group;
    FileKeychain keychain {QString::fromLatin1(RealLayers::kSharedAccessGroup)};
    // The running application's lock: the unlocked flag counts only while it is held.
    MainProcessLock mainProcess {group};
};

TEST_F(BrowserHostRelayTest, RelayLinksNothingButTheCppRuntime)
{
    const std::optional<QByteArray> libraries = HostRun::sharedLibraries(kQltpassHost);
    if (!libraries) {
        GTEST_SKIP() << "ldd is not installed";
    }
    // Shows that the listing is a real one. The checks below look for absent names and would pass
    // on empty output.
    ASSERT_TRUE(libraries->contains("libc.so")) << libraries->toStdString();
    for (const char* library : {"libQt6", "libcrypto", "libsqlite", "libsimdjson", "libicu"}) {
        EXPECT_FALSE(libraries->contains(library)) << library;
    }
}

TEST_F(BrowserHostRelayTest, ColdHostLinksNoQt)
{
    const std::optional<QByteArray> libraries = HostRun::sharedLibraries(kQltpassHostCold);
    if (!libraries) {
        GTEST_SKIP() << "ldd is not installed";
    }
    // Its own reader and writer of JSON over libcrypto and SQLite.
    for (const char* library : {"libc.so", "libcrypto", "libsqlite"}) {
        // These names must be present, which also keeps the absence checks below from passing on
        // an empty listing.
        EXPECT_TRUE(libraries->contains(library)) << library;
    }
    for (const char* library : {"libQt6", "libsimdjson", "libicu"}) {
        EXPECT_FALSE(libraries->contains(library)) << library;
    }
}

TEST_F(BrowserHostRelayTest, SocketPathIsTheOneInTheGroupFolder)
{
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QByteArray homePath = qgetenv("HOME");
    struct Case
    {
        std::optional<QByteArray> dataHome;
    };
    // An absolute folder, the same one with a trailing slash or with parts to be cleaned up, a
    // relative one, an empty one and none at all.
    for (const Case& c : {Case {data}, Case {data + "/"}, Case {data + "//./x/.."}, Case {QByteArray("relative")},
             Case {QByteArray()}, Case {std::nullopt}}) {
        SCOPED_TRACE(c.dataHome.value_or("(unset)").toStdString());
        if (c.dataHome) {
            qputenv("XDG_DATA_HOME", *c.dataHome);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
        const auto path = HostSocket::pathFromEnvironment();
        ASSERT_TRUE(path);
        // The relay works out the path without Qt and the application with it. A GroupFolder is
        // built afresh under the same variables, and the two texts must be equal, not merely lead
        // to the same file.
        EXPECT_EQ(QString::fromStdString(*path), GroupFolder().filePath(QLatin1String(HostSocket::kFileName)));
    }
    // With a relative HOME and no data folder there is nothing absolute to start from, so there
    // must be no path.
    qputenv("HOME", "relative");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(HostSocket::pathFromEnvironment());
    qputenv("HOME", homePath);
    qputenv("XDG_DATA_HOME", data);
}

TEST_F(BrowserHostRelayTest, RelayGivesTheFullHostsRepliesFromTheApplication)
{
    // Set before either host runs, so that the list request is answered with the password and
    // needs no owner.
    shared().setValue(u"macUnlocked"_qs, true);
    const QByteArray input = frame(kList) + frame(kPeek);
    // Run before the server starts, so these replies are the full host's own and can serve as the
    // measure for the relayed ones.
    const HostRun::Result full = exchange(kQltpassHostServe, input);
    ASSERT_EQ(full.replies.size(), 2u);
    EXPECT_TRUE(full.replies[0].contains(R"("password":"pw")")) << full.replies[0].toStdString();

    const auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->path(), socketPath());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(socketPath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type and leaves the permissions: reading and writing for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const HostRun::Result relayed = exchange(kQltpassHost, input);
    // The relay would give equal replies by falling back to the full host, so the count is what
    // proves that they came over the socket. It also shows that both requests shared one
    // connection.
    EXPECT_EQ(server->acceptedCount(), 1);
    EXPECT_EQ(relayed.exitCode, 0);
    EXPECT_EQ(relayed.replies, full.replies);
}

TEST_F(BrowserHostRelayTest, WithNoApplicationToServeTheRelayBecomesTheFullHost)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& socket)> prepare;
    };
    const Case cases[] = {
        {"no socket", [](const QString&) {}},
        {"a socket left by a process gone",
            [](const QString& socket) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                const auto address = HostSocket::address(QFile::encodeName(socket).toStdString());
                // Binding creates the socket file, and closing without listen() leaves it there
                // with nobody behind it, so a connect is refused.
                ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
                ::close(fd);
            }},
        {"a plain file", [](const QString& socket) { QFile(socket).open(QIODevice::WriteOnly); }},
        {"a path too long for a socket",
            [](const QString&) {
                // A folder name of 120 characters alone exceeds the 108 bytes that a Unix socket
                // address has for its path on Linux.
                const QString data = qEnvironmentVariable("XDG_DATA_HOME") + u'/' + QString(120, u'd');
                ASSERT_TRUE(QDir().mkpath(data));
                qputenv("XDG_DATA_HOME", QFile::encodeName(data));
            }},
    };
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. The plain file case depends on it, since a socket file
        // cannot be opened for writing.
        QFile::remove(socketPath());
        c.prepare(socketPath());
        const HostRun::Result run = exchange(kQltpassHost, frame(kPeek));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.replies, std::vector<QByteArray> {kPeekReply});
        // Undoes the change made by the case with the long path; for the others it changes
        // nothing.
        qputenv("XDG_DATA_HOME", dataHome);
    }
}

// With no application, the cold host answers what it can and the full host the rest of the port:
// the browser gets what the full host alone would give it.
TEST_F(BrowserHostRelayTest, WithNoApplicationTheColdHostAnswersAndHandsTheRestToTheFullHost)
{
    SqliteSettingsStore settings = shared();
    SharedDefaults::registerSharedDefaults(settings);
    // Seconds since the epoch, stored as a double and set one minute back: at 1000 it would hold
    // 940. The tests that want the owner to be asked remove this key.
    settings.setValue(SharedDefaults::Keys::extUnlockedAt, double(QDateTime::currentSecsSinceEpoch()) - 60);
    const QByteArray search = R"({"action":"search","q":"ann"})";
    struct Case
    {
        const char* name;
        QByteArray input;
    };
    // The cut frame keeps six bytes: the four of the length and two of the body. The oversized one
    // is only a header that announces 67108865 bytes, one more than 64 MiB.
    const Case cases[] = {
        {"list, then a search, then a peek", frame(kList) + frame(search) + frame(kPeek)},
        {"a search first", frame(search) + frame(kList)},
        {"a frame cut short after a list", frame(kList) + frame(kPeek).left(6)},
        {"an oversized frame after a peek", frame(kPeek) + notice(64u * 1024 * 1024 + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun::Result full = exchange(kQltpassHostServe, c.input);
        const HostRun::Result relayed = exchange(kQltpassHost, c.input);
        // Compared with the full host's code and not with 0, as the broken inputs need not end in
        // a normal exit.
        EXPECT_EQ(relayed.exitCode, full.exitCode);
        EXPECT_EQ(relayed.replies, full.replies);
        // Two hosts that both stayed silent would compare as equal, so at least one reply is
        // required.
        EXPECT_FALSE(full.replies.empty());
    }
    // Alone, with no full host beside it, the cold host still answers the list, and nothing else.
    const QString alone = home.filePath(u"alone/qltpass-host-cold"_qs);
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"alone"_qs)));
    ASSERT_TRUE(QFile::copy(kQltpassHostCold, alone));
    EXPECT_EQ(exchange(alone, frame(kList)).replies, exchange(kQltpassHostServe, frame(kList)).replies);
    EXPECT_TRUE(exchange(alone, frame(search)).replies.empty());
}

// A listener of another user in the application's place gets nothing: the relay serves the browser
// itself. Were it trusted, the relay would wait for replies nobody sends.
TEST_F(BrowserHostRelayTest, AListenerOfAnotherUserIsNotTrusted)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "only root can make a listener of another user";
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = HostSocket::address(QFile::encodeName(socketPath()).toStdString());
    // Bound while still root, since the other user may have no right to create a file in the group
    // folder.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
    // The listener's credentials are those of the process that calls listen().
    const pid_t child = ::fork();
    // The child shares the descriptor through fork(). The socket goes on listening after the child
    // exits because the parent still holds it.
    if (child == 0) {
        const uid_t nobody = 65534;
        // The group is changed first: once the user is no longer root, the process may not change
        // its group.
        const bool changed = ::setresgid(nobody, nobody, nobody) == 0 && ::setresuid(nobody, nobody, nobody) == 0;
        ::_exit(changed && ::listen(listening, 8) == 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // Nobody calls accept(), yet the kernel completes connections into the backlog of 8. So it is
    // not a refused connect that makes the relay serve the request itself.
    const HostRun::Result run = exchange(kQltpassHost, frame(kPeek));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.replies, std::vector<QByteArray> {kPeekReply});
    ::close(listening);
}

TEST_F(BrowserHostRelayTest, OwnerIsAskedByThePasswordWindowProcess)
{
    struct Case
    {
        int promptStatus;
        bool unlocked;
    };
    // What the application's own environment holds: a display, and the stand-in for qltpass.
    const ScopedVariables variables(
        {{OwnerPromptProcess::kProgramVariable, QFile::encodeName(promptStandIn())}, {"DISPLAY", ":stand-in"}});
    const auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    // The allowed round comes first, so the refused one also shows that an earlier unlock does not
    // carry over once its key is removed.
    for (const Case& c : {Case {OwnerPromptProcess::allowed, true}, Case {OwnerPromptProcess::refused, false}}) {
        SCOPED_TRACE(c.promptStatus);
        // The allowed round leaves this key behind, and the refused round must not find it.
        shared().remove(u"extUnlockedAt"_qs);
        HostRun::writeOwnerPromptStandIn(promptStandIn(), c.promptStatus);
        // The relay runs without a display. The one in `variables` belongs to this process, where
        // the server answers, so the window is opened from here.
        const HostRun::Result run = exchange(kQltpassHost, frame(kList));
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.replies.size(), 1u);
        if (c.unlocked) {
            EXPECT_TRUE(run.replies[0].contains(R"("password":"pw")")) << run.replies[0].toStdString();
        } else {
            EXPECT_EQ(run.replies[0], kLocked);
        }
        // Consent is recorded in the shared settings, while a refusal leaves no trace there.
        EXPECT_EQ(shared().contains(u"extUnlockedAt"_qs), c.unlocked);
        EXPECT_EQ(HostRun::ownerPromptArguments(promptStandIn()),
            u"--owner-prompt\n브라우저에서 비밀번호 채우기\n"_qs.toUtf8());
    }
    // One connection for each round, so neither reply came from a host the relay had turned into.
    EXPECT_EQ(server->acceptedCount(), 2);
}

TEST_F(BrowserHostRelayTest, ServesOnlyWhileHoldingTheLockAndReplacesAStaleSocket)
{
    const MainProcessLock second(group);
    // The fixture already holds the lock on this folder, so a second one is created without
    // getting it, and the server must refuse to start on it.
    ASSERT_FALSE(second.isHolding());
    EXPECT_FALSE(BrowserHostServer::start(second, group));

    // bind() fails on a path that exists, so the server can start only by removing this file
    // first.
    QFile(socketPath()).open(QIODevice::WriteOnly); // left behind
    const auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    // That a connection succeeds shows a listening socket now stands where the plain file was.
    const int client = connectTo(socketPath());
    ASSERT_GE(client, 0);
    ::close(client);
}

TEST_F(BrowserHostRelayTest, StoppingEndsOpenConnectionsAndRemovesTheSocket)
{
    auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    const int client = connectTo(socketPath());
    ASSERT_GE(client, 0);
    // The notice comes before any request is sent. It has to be read off first, or its four bytes
    // would be taken for the length of the reply.
    EXPECT_EQ(readUpTo(client, 4), notice(HostSocket::kAcceptedNotice));
    // The request is answered, and the connection stays open for more.
    const QByteArray request = frame(kPeek);
    ASSERT_EQ(::write(client, request.constData(), size_t(request.size())), request.size());
    // The exact size is asked for because the connection stays open; one byte more and the read
    // would wait for a close.
    EXPECT_EQ(readUpTo(client, 4 + kPeekReply.size()), frame(kPeekReply));

    // Destroying the server is what stops it, with this client still connected.
    server.reset();
    EXPECT_EQ(readUpTo(client, 1), QByteArray()); // the connection ended
    ::close(client);
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
}

// The application quits while the browser's port is still open: the next request is the full host's.
TEST_F(BrowserHostRelayTest, RelayLetsTheFullHostServeOnceTheApplicationQuits)
{
    auto server = BrowserHostServer::start(mainProcess, group);
    ASSERT_TRUE(server);
    QProcess relay;
    relay.setProcessEnvironment(withoutDisplay());
    // Started once and kept running, so that both requests below go through the same relay
    // process.
    relay.start(kQltpassHost, {HostRun::kOrigin});
    const auto ask = [&relay] {
        relay.write(frame(kPeek));
        QByteArray output;
        // Output may come in pieces, so reading goes on until a whole frame is there. A timeout or
        // an exit of the relay gives a shorter text, which then fails the comparison.
        while (output.size() < 4 + kPeekReply.size() && relay.waitForReadyRead(60'000)) {
            output += relay.readAllStandardOutput();
        }
        return output;
    };
    EXPECT_EQ(ask(), frame(kPeekReply));
    // Shows that the first reply came from the application and not from a fallback.
    EXPECT_EQ(server->acceptedCount(), 1);

    // The relay's input is still open here, so it learns of the end only from its socket.
    server.reset();
    EXPECT_EQ(ask(), frame(kPeekReply));
    // Closing its input is how the browser ends the port; the relay must then exit normally.
    relay.closeWriteChannel();
    ASSERT_TRUE(relay.waitForFinished(60'000));
    EXPECT_EQ(relay.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relay.exitCode(), 0);
}

// While the password window is open the relay hears that the request waits for the owner, so it
// waits past its usual deadline, and then gets the reply.
TEST_F(BrowserHostRelayTest, ARequestWaitingForTheOwnerSaysSoUntilItIsAnswered)
{
    // With an unlock on record the owner might not be asked, and the notices below would never
    // come.
    shared().remove(u"extUnlockedAt"_qs);
    const ScopedVariables variables(
        {{OwnerPromptProcess::kProgramVariable, QFile::encodeName(promptStandIn())}, {"DISPLAY", ":stand-in"}});
    // The stand-in answers only once the test lets it.
    const QString release = home.filePath(QStringLiteral("release"));
    QFile script(promptStandIn());
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Looks for the release file every 10 ms and then exits with 0, which counts as consent: the
    // reply at the end carries the password.
    script.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.01; done\nexit 0\n").arg(release).toUtf8());
    // Closing writes out the buffered text. Linux also refuses to execute a file that is still
    // open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto server
        = BrowserHostServer::start(mainProcess, group, {std::chrono::seconds(30), std::chrono::milliseconds(20)});
    ASSERT_TRUE(server);
    const int client = connectTo(socketPath());
    ASSERT_GE(client, 0);
    EXPECT_EQ(readUpTo(client, 4), notice(HostSocket::kAcceptedNotice));
    const QByteArray request = frame(kList);
    ASSERT_EQ(::write(client, request.constData(), size_t(request.size())), request.size());
    // Said when the window opens, and again while it stays open.
    for (int i = 0; i < 3; ++i) {
        // The window cannot close before the release file exists, so three notices in a row prove
        // that the notice is repeated and not sent just once.
        EXPECT_EQ(readUpTo(client, 4), notice(HostSocket::kOwnerWaitNotice)) << i;
    }
    QFile(release).open(QIODevice::WriteOnly);
    QByteArray length = readUpTo(client, 4);
    // More notices may have been sent before the release took effect. The first word that is not
    // one is the length of the reply.
    while (length == notice(HostSocket::kOwnerWaitNotice)) {
        length = readUpTo(client, 4);
    }
    ASSERT_EQ(length.size(), 4);
    quint32 size = 0;
    // Copied and not cast, since the bytes of a QByteArray need not be aligned for a 32-bit
    // number.
    std::memcpy(&size, length.constData(), 4);
    const QByteArray reply = readUpTo(client, size);
    EXPECT_TRUE(reply.contains(R"("password":"pw")")) << reply.toStdString();
    ::close(client);
}

TEST(HostSocketPeer, OnlyThisUsersProcessesPass)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Both ends were made by this process, so the peer's user is this one.
    EXPECT_TRUE(HostSocket::isPeerThisUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // A pipe is not a socket and has no peer credentials to read; such a failure has to count as a
    // stranger.
    EXPECT_FALSE(HostSocket::isPeerThisUser(pipe[0]));
    ::close(pipe[0]);
    ::close(pipe[1]);

    if (::getuid() != 0) {
        return; // only root can start a peer of another user
    }
    // A process of another user connects to a socket that user may reach.
    QTemporaryDir dir;
    // QTemporaryDir gives access to its owner alone. The execute right lets the other user pass
    // through the folder to the socket without listing it.
    ASSERT_TRUE(QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("s"))).toStdString();
    const auto address = HostSocket::address(path);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
    // On Linux connecting needs the right to write to the socket file, which bind() created under
    // the umask of this process.
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    // A backlog lets the child's connect finish before accept4() is called, so the parent can wait
    // for the child first without both hanging.
    ASSERT_EQ(::listen(listening, 1), 0);
    const pid_t child = ::fork();
    // The child leaves through _exit(), so no destructor inherited from the parent runs in it; one
    // would delete the folder in use. The codes 2 and 3 tell a failed change of user from a failed
    // connect.
    if (child == 0) {
        const uid_t nobody = 65534;
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(2);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::_exit(::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) == 0 ? 0 : 3);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The child has already exited by now. The kernel recorded its credentials when it connected,
    // so the check still sees the other user.
    const int accepted = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(HostSocket::isPeerThisUser(accepted));
    ::close(accepted);
    ::close(listening);
}

} // namespace

/*
 * Tests the relay client: the addresses it builds, the snapshot it seals, how it moves attachments
 * and how it reports failures. Most tests set up the store, run an upload or download to its end
 * and then inspect the requests that the fake server recorded, opening sealed bodies with the
 * link's keys. An upload sends the snapshot first and the attachments after it, and remembers
 * finished files in the settings so they are not sent twice. One recording transport replaces the
 * network where only the request's time-out matters, and the last test reads the machine's name
 * from a file.
 */
#include "LinkFixture.h"
#include "link/WindowsMachineName.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>

namespace {

// Wraps the asynchronous calls so that tests read top to bottom, waiting for each call to finish.
class WindowsRelayTest : public LinkFixture
{
public:
    void upload() { QCoro::waitFor(relay.uploadSnapshot()); }
    WindowsFileResult download(const QString& id) { return QCoro::waitFor(relay.downloadWindowsFile(id)); }
    // Opens the snapshot request with the given number, counting from 0 in order of arrival. If it
    // cannot be opened, the expectation fails and an empty object is returned, so the caller's
    // checks fail too without a crash.
    QJsonObject openedSnapshot(int index = 0)
    {
        const auto opened = LockedBlob::open(linkKeys(), server.requests(QStringLiteral("snap")).at(index).body);
        EXPECT_TRUE(opened);
        return QJsonDocument::fromJson(opened.value_or(QByteArray())).object();
    }
};

// The code contains a plus and an ampersand on purpose. Left as they are, the ampersand would end
// the value early and the plus would be read as a space by form decoding, so they must travel as
// %26 and %2B.
TEST_F(WindowsRelayTest, RequestsCarryCodeOperationAndItemsInOrderFullyEncoded)
{
    const QUrl url = relay.relayUrl(QStringLiteral("ack"), {{QStringLiteral("n"), QStringLiteral("a b,c+d")}});
    EXPECT_EQ(url.path(), QStringLiteral("/qltpass/w.php"));
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("c=ABC%2B1%262&f=ack&n=a%20b%2Cc%2Bd"));

    // With the address setting removed, the built-in base address takes its place, with the same
    // path after it.
    defaults.remove(WindowsRelay::baseAddressKey);
    EXPECT_EQ(relay.relayUrl(QStringLiteral("inbox")).toString(QUrl::RemoveQuery),
        WindowsRelay::defaultBaseAddress + QStringLiteral("/qltpass/w.php"));
}

// The snapshot is a contract with the reader on the other side, so the key set and the first item
// are compared in full: an added key fails the test just as a missing one does. Trashed and
// archived items are included with their flags set.
TEST_F(WindowsRelayTest, SnapshotHoldsSixKeysAndFifteenPerItem)
{
    Item login = item(QStringLiteral("은행"), home);
    login.kind = ItemKind::bank;
    login.username = QStringLiteral("mom");
    login.password = QStringLiteral("pw");
    login.urls = {QStringLiteral("https://bank.kr")};
    login.totp = QStringLiteral("JBSWY3DP");
    login.notes = QStringLiteral("메모");
    login.favorite = true;
    // The three values of the last member are all covered. Unset and false go into the snapshot,
    // while true, the field labelled form, is left out.
    login.extra = {Field {QUuid::createUuid(), QStringLiteral("PIN"), QStringLiteral("1234"), true, std::nullopt},
        Field {QUuid::createUuid(), QStringLiteral("form"), QStringLiteral("x"), false, true},
        Field {QUuid::createUuid(), QStringLiteral("memo"), QStringLiteral("y"), false, false}};
    // Tags and the password history are set to show that neither reaches the snapshot, as the full
    // comparison below has no key for them.
    login.tags = {QStringLiteral("tag")};
    login.passwordHistory = {QStringLiteral("old")};
    const QUuid fileID = QUuid::createUuid();
    login.attachments = {Attachment {fileID, QStringLiteral("card.png"), 42}};
    Item trashed = item(QStringLiteral("옛것"), shared);
    trashed.trashed = true;
    Item archived = item(QStringLiteral("보관"), home);
    archived.archived = true;
    store.setItems({login, trashed, archived});

    const QJsonObject snapshot = relay.snapshot(Date::fromUnix(1'800'000'000.25));
    const QStringList keys = snapshot.keys();
    EXPECT_EQ(
        QSet<QString>(keys.begin(), keys.end()), (QSet<QString> {"v", "updated", "from", "me", "vaults", "items"}));
    EXPECT_EQ(snapshot["v"].toInt(), 1);
    // The time goes out as seconds since 1970 with its fraction kept.
    EXPECT_DOUBLE_EQ(snapshot["updated"].toDouble(), 1'800'000'000.25);
    EXPECT_EQ(snapshot["from"].toString(), QStringLiteral("부엌 컴퓨터"));
    EXPECT_EQ(snapshot["me"].toString(), QStringLiteral("엄마"));
    EXPECT_EQ(snapshot["vaults"].toArray(),
        QJsonArray({QJsonObject {{"id", "p|_owner|vault-mom"}, {"name", "엄마"}},
            QJsonObject {{"id", "s|_dad|vault-home"}, {"name", "공용"}}}));

    const QJsonArray items = snapshot["items"].toArray();
    ASSERT_EQ(items.size(), 3);
    const QJsonObject first = items[0].toObject();
    const QJsonObject expected {
        {"id", login.id.toString(QUuid::WithoutBraces).toUpper()},
        {"vault", "p|_owner|vault-mom"},
        {"kind", "bank"},
        {"title", "은행"},
        {"username", "mom"},
        {"password", "pw"},
        {"urls", QJsonArray {"https://bank.kr"}},
        {"totp", "JBSWY3DP"},
        {"notes", "메모"},
        {"fav", true},
        {"archived", false},
        {"trashed", false},
        {"modified", 1'700'000'000.5},
        {"fields",
            QJsonArray {QJsonObject {{"label", "PIN"}, {"value", "1234"}, {"secret", true}},
                QJsonObject {{"label", "memo"}, {"value", "y"}, {"secret", false}}}},
        {"files",
            QJsonArray {QJsonObject {
                {"id", fileID.toString(QUuid::WithoutBraces).toUpper()}, {"name", "card.png"}, {"size", 42}}}},
    };
    EXPECT_EQ(first, expected);
    EXPECT_TRUE(items[1].toObject()["trashed"].toBool());
    EXPECT_TRUE(items[2].toObject()["archived"].toBool());

    // With no machine name the snapshot falls back to a fixed text instead of sending an empty
    // one.
    machine.clear();
    EXPECT_EQ(relay.snapshot(Date::now())["from"].toString(), QStringLiteral("Mac"));
}

// The date always tells of the last upload that worked. A 503 sets an error text with the status
// in it and leaves the old date alone; the following 200 clears the error and moves the date to
// the clock's present time.
TEST_F(WindowsRelayTest, FailedUploadKeepsTheDateAndTheNextSuccessClearsTheError)
{
    store.setItems({item(QStringLiteral("메일"), home)});
    // Captured by reference, so changing it later changes the server's next answer without a new
    // handler.
    int status = 503;
    server.setHandler([&](const FakeRelayServer::Request&) { return FakeRelayServer::Reply {status, {}}; });
    defaults.setValue(WindowsRelay::lastSentKey, 1'700'000'000.0);

    upload();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, QByteArray("POST"));
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/qltpass/w.php"));
    EXPECT_EQ(server.requests()[0].query, (QList<QPair<QString, QString>> {{"c", "ABC+1&2"}, {"f", "snap"}}));
    EXPECT_EQ(relay.windowsUploadError(), QStringLiteral("올리기 실패 (503)"));
    EXPECT_EQ(relay.lastWindowsUpload(), Date::fromUnix(1'700'000'000.0));

    status = 200;
    clock.advanceSeconds(60);
    upload();
    EXPECT_EQ(relay.windowsUploadError(), std::nullopt);
    EXPECT_EQ(relay.lastWindowsUpload(), clock.now());
    // The failed attempt was recorded as request 0, so the successful one is number 1.
    EXPECT_EQ(openedSnapshot(1)["items"].toArray().size(), 1);
}

// The server closes the connection without a reply, so there is no status to show and the message
// for a transport error is used. With no earlier success the date stays unset.
TEST_F(WindowsRelayTest, ALostConnectionIsReportedWithItsMessage)
{
    store.setItems({item(QStringLiteral("메일"), home)});
    server.setHandler([](const FakeRelayServer::Request&) { return FakeRelayServer::Reply {0, {}, true}; });
    upload();
    EXPECT_EQ(relay.windowsUploadError(), userMessage(HttpError::transport));
    EXPECT_EQ(relay.lastWindowsUpload(), std::nullopt);
}

// Each missing condition must hold the upload back silently: no request, no error text and no
// date. It is a state to wait out, not a failure to show.
TEST_F(WindowsRelayTest, UploadWaitsForKeysCodeUnlockFirstSyncAndItems)
{
    const struct
    {
        const char* name;
        std::function<void(WindowsRelayTest&)> spoil;
    } cases[] = {
        {"no keys", [](WindowsRelayTest& f) { f.keychain.items().remove(WindowsKeyStore::keyAccount); }},
        {"no code", [](WindowsRelayTest& f) { f.keychain.items().remove(WindowsKeyStore::codeAccount); }},
        {"locked", [](WindowsRelayTest& f) { f.store.m_locked = true; }},
        {"not loaded", [](WindowsRelayTest& f) { f.store.m_loadedOnce = false; }},
        {"no items", [](WindowsRelayTest& f) { f.store.setItems({}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole good state is restored before each case, so that the spoiler's change is the
        // single reason for the upload to stay away.
        store.setItems({item(QStringLiteral("메일"), home)});
        keychain.items().insert(WindowsKeyStore::keyAccount, linkKeys().record());
        keychain.items().insert(WindowsKeyStore::codeAccount, "CODE");
        store.m_locked = false;
        store.m_loadedOnce = true;
        c.spoil(*this);
        upload();
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(relay.windowsUploadError(), std::nullopt);
        EXPECT_EQ(relay.lastWindowsUpload(), std::nullopt);
    }
}

// Walks one upload past each reason to skip or lose a file: too large, sent before, no body
// available, refused by the server, or belonging to an item whose vault is not known. A single bad
// file must not stop the ones after it.
TEST_F(WindowsRelayTest, AttachmentsGoUpOnceAndOnlyBelowTheLimit)
{
    // The limit excludes its own value: 25,000,000 bytes is too large and 24,999,999 still goes.
    // The size recorded in the attachment decides, since the bodies below are a few bytes long.
    const Attachment atLimit {QUuid::createUuid(), QStringLiteral("big.iso"), 25'000'000};
    const Attachment belowLimit {QUuid::createUuid(), QStringLiteral("almost.iso"), 24'999'999};
    const Attachment sentBefore {QUuid::createUuid(), QStringLiteral("old.pdf"), 10};
    const Attachment unfetchable {QUuid::createUuid(), QStringLiteral("lost.pdf"), 10};
    const Attachment refused {QUuid::createUuid(), QStringLiteral("refused.pdf"), 10};
    Item withFiles = item(QStringLiteral("서류"), home);
    withFiles.attachments = {atLimit, belowLimit, sentBefore, unfetchable, refused};
    Item orphan = item(QStringLiteral("떠돌이"), home);
    orphan.vaultID = QStringLiteral("p|_nobody|gone");
    orphan.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("x"), 1}};
    store.setItems({withFiles, orphan});
    store.m_bodies = {{atLimit.id, "big"}, {belowLimit.id, "almost"}, {sentBefore.id, "old"}, {refused.id, "no"}};
    defaults.setValue(WindowsRelay::doneFilesKey, QStringList {windowsIdText(sentBefore.id)});
    server.setHandler([&](const FakeRelayServer::Request& request) {
        const bool refuse = request.item(QStringLiteral("id")) == windowsIdText(refused.id);
        return FakeRelayServer::Reply {refuse ? 500 : 200, {}};
    });

    upload();
    // Skipped files must not even be fetched from the store. The orphan's file is missing here as
    // well, because its vault is not in the snapshot.
    EXPECT_EQ(store.m_fetched, (QList<QUuid> {belowLimit.id, unfetchable.id, refused.id}));
    const QList<FakeRelayServer::Request> files = server.requests(QStringLiteral("file"));
    // Three were fetched but one had no body, which leaves the small one and the refused one to
    // send.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].method, QByteArray("POST"));
    EXPECT_EQ(files[0].query,
        (QList<QPair<QString, QString>> {{"c", "ABC+1&2"}, {"f", "file"}, {"id", windowsIdText(belowLimit.id)}}));
    EXPECT_EQ(LockedBlob::open(linkKeys(), files[0].body), QByteArray("almost"));
    const QStringList done = defaults.value(WindowsRelay::doneFilesKey)->toStringList();
    // Compared as sets, since the order of the stored list does not matter. A file enters it only
    // after the server accepted it, which is what makes the retry below possible.
    EXPECT_EQ(QSet<QString>(done.begin(), done.end()),
        (QSet<QString> {windowsIdText(sentBefore.id), windowsIdText(belowLimit.id)}));

    store.m_fetched.clear();
    upload(); // the refused one is tried again, the sent one is not
    EXPECT_EQ(store.m_fetched, (QList<QUuid> {unfetchable.id, refused.id}));
}

// The difference between gone and failed decides what the inbox does: a gone file is left out of
// its item, while a failed one keeps the message for another try. So 400, 404 and a body that
// cannot be opened are final, but a 500 or a lost connection is not, even when the 500 carries a
// valid blob.
TEST_F(WindowsRelayTest, DownloadsEndReceivedGoneOrFailed)
{
    const struct
    {
        int status;
        QByteArray body;
        bool close;
        WindowsFileResult expected;
    } cases[] = {
        {200, sealed("body"), false, {WindowsFileResult::Outcome::received, "body"}},
        {200, "not a blob", false, {WindowsFileResult::Outcome::gone, {}}},
        {404, {}, false, {WindowsFileResult::Outcome::gone, {}}},
        {400, {}, false, {WindowsFileResult::Outcome::gone, {}}},
        {500, sealed("body"), false, {WindowsFileResult::Outcome::failed, {}}},
        {0, {}, true, {WindowsFileResult::Outcome::failed, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.clear();
        server.setHandler([&](const FakeRelayServer::Request&) {
            return FakeRelayServer::Reply {c.status, c.body, c.close};
        });
        EXPECT_EQ(download(QStringLiteral("abc-def")), c.expected);
        ASSERT_FALSE(server.requests().isEmpty()); // QtNetwork retries a GET once after a lost connection
        EXPECT_EQ(server.requests()[0].method, QByteArray("GET"));
        EXPECT_EQ(server.requests()[0].item(QStringLiteral("id")), QStringLiteral("abc-def"));
    }
}

// Records what would be sent, answering 200 at once.
class RecordingRelayHttp final : public RelayHttp
{
public:
    // Keeps a copy of the request with its time-out, which a server on the other end of the
    // connection could not see.
    QCoro::Task<HttpResponse> send(RelayRequest request) override
    {
        sent.append(request);
        co_return HttpResponse {200, "[]"};
    }
    QList<RelayRequest> sent;
};

// Files may be large and get two minutes, while the small requests get thirty seconds. The three
// recorded requests are the snapshot, the attachment sent after it and the download.
TEST_F(WindowsRelayTest, SnapshotAndInboxWaitThirtySecondsFilesTwoMinutes)
{
    RecordingRelayHttp recording;
    WindowsRelay recorded {store, keys, defaults, recording, clock, [] { return QString(); }};
    Item withFile = item(QStringLiteral("서류"), home);
    withFile.attachments = {Attachment {QUuid::createUuid(), QStringLiteral("a"), 1}};
    store.setItems({withFile});
    store.m_bodies = {{withFile.attachments[0].id, "a"}};
    QCoro::waitFor(recorded.uploadSnapshot());
    QCoro::waitFor(recorded.downloadWindowsFile(QStringLiteral("x")));
    ASSERT_EQ(recording.sent.size(), 3);
    EXPECT_EQ(recording.sent[0].timeout, std::chrono::seconds(30));
    EXPECT_EQ(recording.sent[1].timeout, std::chrono::seconds(120));
    EXPECT_EQ(recording.sent[2].timeout, std::chrono::seconds(120));
    EXPECT_EQ(recorded.relayRequest(QStringLiteral("inbox")).timeout, std::chrono::seconds(30));
}

// The server accepts the request and never answers. The time-out is cut to 200 milliseconds to
// keep the test short, and the error must be the one for time-outs, not the general transport
// error.
TEST_F(WindowsRelayTest, ASilentRelayEndsTheRequestAtItsTimeOut)
{
    server.setHandler([](const FakeRelayServer::Request&) { return FakeRelayServer::Reply {0, {}, false, true}; });
    RelayRequest request = relay.relayRequest(QStringLiteral("inbox"));
    request.timeout = std::chrono::milliseconds(200);
    std::optional<HttpError> error;
    // The exception is caught inside the coroutine because waitFor does not return when a task
    // throws. The lambda object holds the captures and lives until the end of this full
    // expression, so they stay valid while waitFor runs the coroutine.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            auto sending = http.send(request);
            co_await sending;
        } catch (const HttpException& thrown) {
            error = thrown.error();
        }
    }());
    EXPECT_EQ(error, HttpError::timedOut);
}

// The default transport accepts HTTPS and refuses plain HTTP even to the local test server. The
// fixture's transport makes an exception for the loopback address alone; a remote plain HTTP
// address stays refused there too, so the code and blobs do not travel unencrypted by mistake.
TEST_F(WindowsRelayTest, OnlyHttpsOrLoopbackHttpIsSpoken)
{
    NetworkRelayHttp product;
    EXPECT_TRUE(product.isAllowed(QUrl(QStringLiteral("https://relay.example/qltpass/w.php"))));
    EXPECT_FALSE(product.isAllowed(QUrl(server.baseAddress())));
    EXPECT_TRUE(http.isAllowed(QUrl(server.baseAddress())));
    EXPECT_FALSE(http.isAllowed(QUrl(QStringLiteral("http://relay.example/"))));
}

// The reverse of the inbox test with the same tool: openssl opens what the relay client sealed,
// which checks the format without relying on LockedBlob for both directions.
TEST_F(WindowsRelayTest, TheCompanionOpensTheSnapshotWeSeal)
{
    if (!OpensslPeer::available()) {
        GTEST_SKIP() << "the openssl command-line tool is not installed";
    }
    store.setItems({item(QStringLiteral("메일"), home)});
    upload();
    ASSERT_EQ(server.requests().size(), 1);
    OpensslPeer peer;
    const auto opened = peer.open(server.requests()[0].body);
    ASSERT_TRUE(opened);
    EXPECT_EQ(QJsonDocument::fromJson(*opened).object()["items"].toArray()[0].toObject()["title"].toString(),
        QStringLiteral("메일"));
}

// The name may be quoted with escaped quotes inside, or bare, and may stand on any line of the
// file. An empty value or a missing file falls back to the system's host name.
TEST(WindowsMachineName, PrefersThePrettyNameOfMachineInfo)
{
    QTemporaryDir dir;
    const struct
    {
        QByteArray content;
        QString expected;
    } cases[] = {
        {"PRETTY_HOSTNAME=\"엄마의 \\\"노트북\\\"\"\nCHASSIS=laptop\n", QStringLiteral("엄마의 \"노트북\"")},
        {"CHASSIS=laptop\nPRETTY_HOSTNAME=Kitchen\n", QStringLiteral("Kitchen")},
        {"PRETTY_HOSTNAME=\n", QSysInfo::machineHostName()},
    };
    for (const auto& c : cases) {
        QFile file(dir.filePath(QStringLiteral("machine-info")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        // Closing flushes the buffered text to disk; without it the function under test could read
        // an empty file.
        file.close();
        EXPECT_EQ(windowsMachineName(file.fileName()), c.expected);
    }
    EXPECT_EQ(windowsMachineName(dir.filePath(QStringLiteral("missing"))), QSysInfo::machineHostName());
}

} // namespace

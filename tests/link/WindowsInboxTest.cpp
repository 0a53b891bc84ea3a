/*
 * Drives the inbox poller against a fake relay server and checks what reaches the store and what
 * is acknowledged. A test fills the inbox with sealed JSON messages and, where needed, registers
 * files by id, then polls and waits. The poller fetches the inbox, opens the blobs with the link's
 * keys, downloads the files they name, applies items, operations and logins to the store, and
 * sends an acknowledgement naming the messages that are finished with. A message left out of that
 * acknowledgement stays on the relay for a later poll, so the tests look at the acknowledgement as
 * closely as at the items.
 */
#include "link/WindowsInbox.h"

#include "LinkFixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Gives an id the spelling used on the wire: upper case, without braces. The file table below is
// keyed by this text, so a lookup succeeds only when the poller asks with the same spelling.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Adds a scripted inbox and a table of files to the shared link fixture. The handler reads both
// members at request time, so a test may fill them at any moment before it polls.
class WindowsInboxTest : public LinkFixture
{
public:
    WindowsInboxTest()
    {
        server.setHandler([this](const FakeRelayServer::Request& request) {
            if (request.operation() == QLatin1String("inbox")) {
                return FakeRelayServer::Reply {200, inboxBody};
            }
            if (request.operation() == QLatin1String("file")) {
                // An id with no entry answers 404, so a test makes a file gone simply by not
                // registering it.
                return files.value(request.item(QStringLiteral("id")), FakeRelayServer::Reply {404, {}});
            }
            return FakeRelayServer::Reply {200, {}};
        });
    }

    // One inbox message: its name and the JSON it carries, sealed under the link's keys.
    static QJsonObject message(const QString& name, const QJsonObject& content)
    {
        const QByteArray blob = *LockedBlob::seal(linkKeys(), QJsonDocument(content).toJson());
        return QJsonObject {{"n", name}, {"b", QString::fromLatin1(blob.toBase64())}};
    }
    void setInbox(const QJsonArray& messages) { inboxBody = QJsonDocument(messages).toJson(); }
    void poll() { QCoro::waitFor(inbox.pollInbox()); }
    QList<FakeRelayServer::Request> acks() const { return server.requests(QStringLiteral("ack")); }
    // Returns a copy of the item as it is now, so a test has to call it again after a poll to see
    // changes.
    std::optional<Item> stored(const QUuid& id) const
    {
        for (const Item& item : store.items()) {
            if (item.id == id) {
                return item;
            }
        }
        return std::nullopt;
    }
    std::optional<Item> titled(const QString& title) const
    {
        for (const Item& item : store.items()) {
            if (item.title == title) {
                return item;
            }
        }
        return std::nullopt;
    }

    // Starts as an empty JSON list, which is a valid inbox with nothing to do.
    QByteArray inboxBody = "[]";
    QHash<QString, FakeRelayServer::Reply> files;
    WindowsInbox inbox {store, keys, relay};
};

// A reply that is not a list of well-typed messages must be dropped as a whole. In the first case
// m1 has text in both places, but the number in m2 spoils the list, so not even m1 is
// acknowledged. The last case pairs a perfectly good body with status 500, which shows that the
// status is checked before the body is used.
TEST_F(WindowsInboxTest, MalformedInboxesAreIgnoredWhole)
{
    // Built from a valid message, so that only the 500 status can be the reason for ignoring it.
    const QByteArray good
        = QJsonDocument(QJsonArray {message("m1", {{"items", QJsonArray {QJsonObject {{"title", "새것"}}}}})})
              .toJson(QJsonDocument::Compact);
    const struct
    {
        int status;
        QByteArray body;
    } cases[] = {
        {200, "[{\"n\":\"m1\",\"b\":\"AAAA\"},{\"n\":\"m2\",\"b\":1}]"},
        {200, "{\"n\":\"m1\"}"},
        {200, "not json"},
        {200, "[]"},
        {500, good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.clear();
        // Replaces the fixture's handler: every request gets the case's reply, and an unwanted
        // acknowledgement would show up as a second request.
        server.setHandler([&](const FakeRelayServer::Request&) { return FakeRelayServer::Reply {c.status, c.body}; });
        poll();
        EXPECT_EQ(server.requests().size(), 1); // the inbox only: no acknowledgement
        EXPECT_TRUE(store.items().isEmpty());
    }
}

// Separates messages that are finished with from those that cannot be named as handled. A missing
// blob or broken base64 leaves a message out of the acknowledgement. A blob sealed under other
// keys, or one holding JSON that is not an object, is acknowledged although it yields nothing,
// because another poll would not read it any better.
TEST_F(WindowsInboxTest, AcknowledgesInInboxOrderAndSkipsMessagesWithoutNameOrBlob)
{
    WindowsKeys older = linkKeys();
    // Only the MAC key differs from the link's keys, which is enough for the blob to be refused on
    // opening.
    older.macKey = Crypto::randomBytes(32);
    const QByteArray foreign = *LockedBlob::seal(older, "{\"items\":[{\"title\":\"옛 열쇠\"}]}");
    setInbox({message("first", {{"items", QJsonArray {QJsonObject {{"title", "하나"}}}}}),
        QJsonObject {{"n", "noblob"}}, QJsonObject {{"n", "badbase64"}, {"b", "@@@"}},
        QJsonObject {{"n", "oldkeys"}, {"b", QString::fromLatin1(foreign.toBase64())}},
        QJsonObject {{"n", "notjson"}, {"b", QString::fromLatin1(sealed("[1]").toBase64())}},
        message("second", {{"items", QJsonArray {QJsonObject {{"title", "둘"}}}}})});
    poll();
    ASSERT_EQ(acks().size(), 1);
    // Six messages went in and four names come out, joined by commas in inbox order; noblob and
    // badbase64 are absent.
    EXPECT_EQ(acks()[0].item(QStringLiteral("n")), QStringLiteral("first,oldkeys,notjson,second"));
    EXPECT_EQ(acks()[0].method, QByteArray("GET"));
    QStringList titles;
    for (const Item& item : store.items()) {
        titles.append(item.title);
    }
    EXPECT_EQ(titles, (QStringList {"하나", "둘"}));

    server.clear();
    setInbox({QJsonObject {{"n", "noblob"}}});
    poll();
    ASSERT_EQ(acks().size(), 1);
    // A list with entries but nothing to acknowledge still sends the request, with an empty name
    // list. This differs from an empty inbox, after which no acknowledgement is sent.
    EXPECT_TRUE(acks()[0].query.contains({QStringLiteral("n"), QString()}));
}

// A file the relay no longer has must not block its item, while a server error may pass and so
// must keep the whole message for later. Here the 404 costs the first item one attachment, and the
// 500 keeps the second item from being created and its message from being acknowledged.
TEST_F(WindowsInboxTest, AGoneFileIsLeftOutAndAFailedOneHoldsTheMessageBack)
{
    const QUuid gone = QUuid::createUuid();
    const QUuid kept = QUuid::createUuid();
    const QUuid broken = QUuid::createUuid();
    files.insert(idText(kept), {200, sealed("사진")});
    files.insert(idText(broken), {500, {}});
    setInbox({message("withfiles",
                  {{"items",
                      QJsonArray {QJsonObject {{"title", "여권 사본"},
                          {"files",
                              QJsonArray {QJsonObject {{"id", idText(gone)}, {"name", "a.png"}},
                                  QJsonObject {{"id", idText(kept)}}}}}}}}),
        message("failing",
            {{"items",
                QJsonArray {
                    QJsonObject {{"title", "실패"}, {"files", QJsonArray {QJsonObject {{"id", idText(broken)}}}}}}}})});
    poll();
    EXPECT_EQ(acks()[0].item(QStringLiteral("n")), QStringLiteral("withfiles"));
    const auto created = titled(QStringLiteral("여권 사본"));
    ASSERT_TRUE(created);
    // The file came without a name, so it gets the default one. The size counts the opened bytes,
    // not the sealed blob: two Hangul syllables of three UTF-8 bytes each make 6.
    EXPECT_EQ(created->attachments,
        (QList<Attachment> {Attachment {kept, QStringLiteral("파일"), QByteArray("사진").size()}}));
    ASSERT_EQ(store.m_added.size(), 1);
    EXPECT_EQ(store.m_added[0].second, QByteArray("사진"));
    EXPECT_FALSE(titled(QStringLiteral("실패")));
}

// Covers the defaults and filters for incoming items. An id already in the store and an empty
// title are both dropped, an unknown kind becomes a login, and empty addresses and extra fields
// without a value are removed. The vault is the one the message names if it exists, the one
// suggested for the user name in the mail item, and the home vault otherwise.
TEST_F(WindowsInboxTest, NewItemsTakeKindVaultAndFieldsAndNeverReplaceAnExistingItem)
{
    Item existing = item(QStringLiteral("원래"), home);
    store.setItems({existing});
    VaultInfo dads {QStringLiteral("아빠"), {QStringLiteral("vault-dad"), QStringLiteral("_dad")}};
    store.m_vaults.append(dads);
    // Makes the store suggest this vault for the user name that one of the items below carries.
    store.m_suggested.insert(QStringLiteral("dad@home"), dads);
    setInbox({message("m",
        {{"items",
            QJsonArray {
                QJsonObject {{"id", idText(existing.id)}, {"title", "바뀜"}},
                QJsonObject {{"title", ""}},
                QJsonObject {{"title", "기본"}, {"kind", "yacht"}, {"urls", QJsonArray {"", "https://a.kr"}},
                    {"extra",
                        QJsonArray {QJsonObject {{"label", "PIN"}, {"value", "12"}, {"secret", true}},
                            QJsonObject {{"label", "빈칸"}, {"value", ""}}}},
                    {"fav", true}},
                QJsonObject {{"title", "와이파이"}, {"kind", "wifi"}, {"vault", "s|_dad|vault-home"}},
                QJsonObject {{"title", "아빠 메일"}, {"username", "dad@home"}},
                QJsonObject {{"title", "엉뚱한 금고"}, {"vault", "p|x|y"}},
            }}})});
    poll();
    EXPECT_EQ(stored(existing.id), existing);
    // The existing item plus four new ones: of the six sent, the one with a known id and the one
    // without a title add nothing.
    EXPECT_EQ(store.items().size(), 5);

    const auto plain = titled(QStringLiteral("기본"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, ItemKind::login);
    EXPECT_EQ(plain->urls, QStringList {"https://a.kr"});
    ASSERT_EQ(plain->extra.size(), 1);
    EXPECT_EQ(plain->extra[0].label, QStringLiteral("PIN"));
    EXPECT_TRUE(plain->extra[0].secret);
    EXPECT_EQ(plain->extra[0].form, std::nullopt);
    EXPECT_TRUE(plain->favorite);
    EXPECT_EQ(plain->vaultID, vaultKey(home));

    EXPECT_EQ(titled(QStringLiteral("와이파이"))->kind, ItemKind::wifi);
    // The vault text in the message is the same key that the store uses for its shared vault.
    EXPECT_EQ(titled(QStringLiteral("와이파이"))->vaultID, vaultKey(shared));
    EXPECT_EQ(titled(QStringLiteral("아빠 메일"))->vaultID, vaultKey(dads));
    EXPECT_EQ(titled(QStringLiteral("엉뚱한 금고"))->vaultID, vaultKey(home));
}

// Operations run in list order, and trashed items remain reachable. Moving a trashed item also
// takes it out of the trash, and an attachment still lands on an item that an earlier operation in
// the same message trashed. An unknown vault, an id that is not a UUID or an unknown operation
// skips that single entry and leaves the others in force.
TEST_F(WindowsInboxTest, OperationsWorkOnTrashedItemsToo)
{
    Item trashed = item(QStringLiteral("버린 것"), home);
    trashed.trashed = true;
    Item kept = item(QStringLiteral("둔 것"), home);
    const QUuid fileID = QUuid::createUuid();
    kept.attachments = {Attachment {fileID, QStringLiteral("a.pdf"), 3}};
    Item restored = item(QStringLiteral("살릴 것"), home);
    restored.trashed = true;
    store.setItems({trashed, kept, restored});
    const QUuid newFile = QUuid::createUuid();
    // This file is already attached to the item, so its body must not be added a second time; the
    // different content would give a repeat away.
    files.insert(idText(fileID), {200, sealed("dup")});
    files.insert(idText(newFile), {200, sealed("new")});
    setInbox({message("ops",
        {{"ops",
            QJsonArray {
                QJsonObject {{"op", "move"}, {"id", idText(trashed.id)}, {"vault", "s|_dad|vault-home"}},
                QJsonObject {{"op", "trash"}, {"id", idText(kept.id)}},
                QJsonObject {{"op", "restore"}, {"id", idText(restored.id)}},
                QJsonObject {{"op", "attach"}, {"id", idText(kept.id)}, {"file", idText(fileID)}},
                QJsonObject {{"op", "attach"}, {"id", idText(kept.id)}, {"file", idText(newFile)}, {"name", "b.pdf"}},
                QJsonObject {{"op", "move"}, {"id", idText(kept.id)}, {"vault", "p|no|where"}},
                QJsonObject {{"op", "trash"}, {"id", "not-a-uuid"}},
                QJsonObject {{"op", "explode"}, {"id", idText(kept.id)}},
            }}})});
    poll();
    EXPECT_FALSE(stored(trashed.id)->trashed);
    EXPECT_EQ(stored(trashed.id)->vaultID, vaultKey(shared));
    EXPECT_TRUE(stored(kept.id)->trashed);
    EXPECT_EQ(stored(kept.id)->vaultID, vaultKey(home));
    EXPECT_EQ(stored(kept.id)->attachments,
        (QList<Attachment> {
            Attachment {fileID, QStringLiteral("a.pdf"), 3}, Attachment {newFile, QStringLiteral("b.pdf"), 3}}));
    EXPECT_FALSE(stored(restored.id)->trashed);
    // Two moves were sent, but the one to an unknown vault never reaches the store.
    EXPECT_EQ(store.m_moves, 1);
    ASSERT_EQ(store.m_added.size(), 1);
    EXPECT_EQ(store.m_added[0].second, QByteArray("new"));
}

// The three lists of a message are judged separately. A number where an id should be text voids
// the complete operation list, including the valid trash entry before it, whereas badly spelled id
// text only costs its own entry. Items and logins in the same message still apply.
TEST_F(WindowsInboxTest, AMistypedOperationListIsIgnoredWhileItemsAndLoginsApply)
{
    Item kept = item(QStringLiteral("둔 것"), home);
    store.setItems({kept});
    const QUuid loginID = QUuid::createUuid();
    setInbox({message("m",
        {{"ops",
             QJsonArray {
                 QJsonObject {{"op", "trash"}, {"id", idText(kept.id)}}, QJsonObject {{"op", "trash"}, {"id", 7}}}},
            {"items", QJsonArray {QJsonObject {{"title", "새것"}}}},
            {"logins",
                QJsonArray {QJsonObject {{"site", "a.kr"}, {"password", "pw"}, {"id", idText(loginID)}},
                    QJsonObject {{"site", "b.kr"}, {"password", "pw2"}, {"title", "B"}, {"username", "me"}},
                    QJsonObject {{"site", "c.kr"}, {"password", ""}}, QJsonObject {{"password", "nosite"}}}}})});
    poll();
    EXPECT_FALSE(stored(kept.id)->trashed);
    EXPECT_TRUE(titled(QStringLiteral("새것")));
    // Four logins were sent; the one with an empty password and the one without a site are
    // dropped.
    ASSERT_EQ(store.m_queued.size(), 2);
    // A login without a title takes its site as the title, and a missing user name becomes empty.
    EXPECT_EQ(store.m_queued[0], (AutofillShared::NewLogin {loginID, "a.kr", "a.kr", "", "pw"}));
    EXPECT_EQ(store.m_queued[1].title, QStringLiteral("B"));
    EXPECT_EQ(store.m_queued[1].username, QStringLiteral("me"));
}

// Closes one gate at a time and reopens it before the next, so each poll is stopped by a single
// cause: first sync not done, store locked, then no connection code. No request may leave in any
// of these states, since a fetched message could not be applied.
TEST_F(WindowsInboxTest, WaitsForTheFirstSynchronisationAndTheLink)
{
    setInbox({message("m", {{"items", QJsonArray {QJsonObject {{"title", "새것"}}}}})});
    store.m_loadedOnce = false;
    poll();
    store.m_loadedOnce = true;
    store.m_locked = true;
    poll();
    store.m_locked = false;
    keychain.items().remove(WindowsKeyStore::codeAccount);
    poll();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(store.items().isEmpty());
}

TEST_F(WindowsInboxTest, ASecondPollWhileOneWaitsAsksNothing)
{
    setInbox({message("m", {{"items", QJsonArray {QJsonObject {{"title", "한 번만"}}}}})});
    // The task starts running at the call and is suspended at its first network wait, so the poll
    // is already under way when the next line looks at it.
    auto first = inbox.pollInbox(); // waits on the relay
    ASSERT_TRUE(inbox.polling());
    // Must return without a request of its own; otherwise the same message could be fetched and
    // applied twice.
    QCoro::waitFor(inbox.pollInbox());
    QCoro::waitFor(first);
    EXPECT_EQ(server.requests(QStringLiteral("inbox")).size(), 1);
    EXPECT_EQ(store.items().size(), 1);
    EXPECT_FALSE(inbox.polling());
}

// The lock state has to be looked at again after each wait, not just when the poll starts. The
// inbox is fetched while the store is open, and the lock falls during the file download, so the
// item must not be written.
TEST_F(WindowsInboxTest, ALockDuringThePollKeepsTheMessageOnTheRelay)
{
    const QUuid fileID = QUuid::createUuid();
    server.setHandler([&](const FakeRelayServer::Request& request) {
        if (request.operation() == QLatin1String("file")) {
            store.m_locked = true; // locks while the download runs
            return FakeRelayServer::Reply {200, sealed("x")};
        }
        return FakeRelayServer::Reply {200, inboxBody};
    });
    setInbox({message("m",
        {{"items",
            QJsonArray {
                QJsonObject {{"title", "잠김"}, {"files", QJsonArray {QJsonObject {{"id", idText(fileID)}}}}}}}})});
    poll();
    EXPECT_TRUE(store.items().isEmpty());
    ASSERT_EQ(acks().size(), 1);
    // The acknowledgement goes out with an empty name list, which leaves the message for a poll
    // after unlocking.
    EXPECT_EQ(acks()[0].item(QStringLiteral("n")), QString());
}

// Seals with the openssl tool instead of LockedBlob, so a change to the blob format that both
// sides of LockedBlob share would still be caught here.
TEST_F(WindowsInboxTest, OpensWhatTheCompanionSeals)
{
    if (!OpensslPeer::available()) {
        GTEST_SKIP() << "the openssl command-line tool is not installed";
    }
    OpensslPeer peer;
    const QByteArray blob = peer.seal("{\"items\":[{\"title\":\"창문에서 온 것\",\"password\":\"x y\"}]}");
    ASSERT_FALSE(blob.isEmpty());
    setInbox({QJsonObject {{"n", "peer"}, {"b", QString::fromLatin1(blob.toBase64())}}});
    poll();
    const auto created = titled(QStringLiteral("창문에서 온 것"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->password, QStringLiteral("x y"));
    EXPECT_EQ(acks()[0].item(QStringLiteral("n")), QStringLiteral("peer"));
}

} // namespace

/*
 * Runs the store's breach check against a loopback HTTP server and compares the ids it marks with
 * what the server listed. A test puts answers into `replies` by path, gives the store its items,
 * then runs `check()`; the answers must be in place before the check asks for them. Both sides go
 * through `SecurityReport::rangeKey`: the prefix of a password's key makes the path, and its
 * suffix is the line to be found in the answer. The paths the server saw show what was asked and
 * what was left out. Tests about the base address and about closing the store put in an HTTP
 * client of their own.
 */
#include "../VaultFixture.h"
#include "core/queries/BreachCheck.h"
#include "core/queries/SecurityReport.h"
#include "platform/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/shared/ItemLists.h"

#include <QMap>
#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
using Reply = LoopbackHttpServer::Reply;

// For "password" this gives "/range/5BAA6": only the first five digits of the hash go into the
// path, never the password.
QByteArray rangePath(const QString& password)
{
    return "/range/" + SecurityReport::rangeKey(password).prefix.toLatin1();
}

// One line as the range service writes it, suffix, colon, count and CRLF. For "password" with the
// default count it is "1E4C9B93F3F0682250B6CF8331B7EE68FD8:3".
QByteArray listed(const QString& password, int count = 3)
{
    return SecurityReport::rangeKey(password).suffix.toLatin1() + ':' + QByteArray::number(count) + "\r\n";
}

QSet<QUuid> idsOf(std::initializer_list<const Item*> items)
{
    QSet<QUuid> ids;
    for (const Item* item : items) {
        ids.insert(item->id);
    }
    return ids;
}

// A store whose range service is a server on 127.0.0.1 answering from `replies` by path; a path
// it does not know gets an empty list.
class SecurityBreachTest : public VaultFixture
{
protected:
    SecurityBreachTest()
    {
        // The members are already built when this body runs, so the server has its address and the
        // store exists. The check reads this setting when it starts, so it is enough to set it
        // before the first check.
        standardDefaults.setValue(QLatin1String(BreachCheck::kRangeBaseKey), server.url().toString());
        vault->breachCheck().setHttpClient(client);
    }

    // Declared before the server, whose handler reads it on every request. Tests can therefore
    // fill or clear it while the server runs.
    QMap<QByteArray, Reply> replies;
    LoopbackHttpServer server {[this](const QByteArray& path) { return replies.value(path); }};
    // The 500ms is the deadline that ends a request to a silent server; without a short one, the
    // test with no answer would hang for long.
    NetworkHttpClient client {{500ms, 1 << 20, 3}, NetworkHttpClient::LoopbackHttp::allowedForTests};
    // Declared last, so it is destroyed first, while the client and the server it talks to still
    // exist.
    std::unique_ptr<Vault> vault = makeVault();

    // Waits in an event loop until the whole run has ended, so the results can be compared on the
    // next line.
    void check() { QCoro::waitFor(vault->checkBreaches()); }
};

// A and B share one password and so one request, yet both are marked. C is asked for too, but its
// path has no entry in `replies`, and the empty answer leaves it unmarked.
TEST_F(SecurityBreachTest, OneRequestPerPrefixAndListedSuffixesAreMarked)
{
    const Item a = login(QStringLiteral("A"), QStringLiteral("password"));
    const Item b = login(QStringLiteral("B"), QStringLiteral("password"));
    const Item c = login(QStringLiteral("C"), QStringLiteral("Maple7Kites!River"));
    const Item d = login(QStringLiteral("D"), QStringLiteral("hunter2"));
    Item card = login(QStringLiteral("카드"), QStringLiteral("card secret"));
    card.kind = ItemKind::card;
    Item archived = login(QStringLiteral("보관"), QStringLiteral("archived secret"));
    archived.archived = true;
    Item trashed = login(QStringLiteral("휴지통"), QStringLiteral("trashed secret"));
    trashed.trashed = true;
    vault->setItems({a, b, c, card, archived, trashed, d, login(QStringLiteral("빈"), QString())});

    // The wanted line stands between two foreign suffixes, so a match has to come from comparing
    // suffixes and not from the answer merely having lines.
    Reply range;
    range.body = "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n" + listed(QStringLiteral("password"), 3861493)
        + "011053FD0102E94D6AE2F8B83D76FAF94F6:13\r\n";
    replies["/range/5BAA6"] = range;
    Reply other;
    other.body = listed(QStringLiteral("hunter2"));
    replies[rangePath(QStringLiteral("hunter2"))] = other;

    // Three prefixes are asked but one signal is expected: the result is published once for the
    // run, not per answer.
    QSignalSpy changed(vault.get(), &Vault::breachedChanged);
    check();
    EXPECT_EQ(vault->breachCheck().breached(), idsOf({&a, &b, &d}));
    EXPECT_FALSE(vault->breachCheck().checking());
    EXPECT_EQ(changed.count(), 1);

    // Which prefix is asked first is not part of the rule, so both lists are sorted before they
    // are compared.
    QList<QByteArray> asked = server.paths();
    std::sort(asked.begin(), asked.end());
    QList<QByteArray> expected
        = {"/range/5BAA6", rangePath(QStringLiteral("Maple7Kites!River")), rangePath(QStringLiteral("hunter2"))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected) << "one request per prefix, nothing for the card, the archive, the trash";
    EXPECT_EQ(server.mostAtOnce(), 1) << "one request after another";
}

TEST_F(SecurityBreachTest, APrefixWithoutAUsableReplyMarksNothingAndTheOthersGoOn)
{
    const QStringList passwords = {QStringLiteral("server error"), QStringLiteral("not found"),
        QStringLiteral("no answer"), QStringLiteral("not utf-8"), QStringLiteral("listed")};
    QList<Item> items;
    for (const QString& password : passwords) {
        items.append(login(password, password));
    }
    vault->setItems(items);

    Reply error;
    error.status = 500;
    error.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
    replies[rangePath(passwords[0])] = error;
    // The map holds its own copy of the 500 reply, so changing `error` here does not alter the
    // first entry.
    error.status = 404;
    error.body = "Not Found";
    replies[rangePath(passwords[1])] = error;
    Reply silent;
    silent.mode = Reply::Mode::silent;
    replies[rangePath(passwords[2])] = silent;
    Reply binary;
    // The suffix of this password is listed, but the two bytes after it are not UTF-8. The whole
    // answer is refused, so the matching line does not count.
    binary.body = listed(passwords[3]) + "\xff\xfe";
    replies[rangePath(passwords[3])] = binary;
    Reply good;
    good.body = listed(passwords[4]);
    replies[rangePath(passwords[4])] = good;

    check();
    EXPECT_EQ(vault->breachCheck().breached(), idsOf({&items[4]}));
    // All five were asked: no failure ended the run early, and none was tried a second time.
    EXPECT_EQ(server.paths().size(), 5);
}

TEST_F(SecurityBreachTest, ASecondCheckDuringARunReturnsAtOnce)
{
    const Item a = login(QStringLiteral("A"), QStringLiteral("password"));
    vault->setItems({a});
    Reply slow;
    slow.body = listed(QStringLiteral("password"));
    // Keeps the first run waiting for its answer while the second call is made.
    slow.delay = 100ms;
    replies["/range/5BAA6"] = slow;

    // The task starts running at the call and returns at its first wait, so `checking()` is
    // already true on the next line.
    auto first = vault->checkBreaches();
    EXPECT_TRUE(vault->breachCheck().checking());
    auto second = vault->checkBreaches();
    EXPECT_TRUE(second.isReady()) << "dropped, not queued";
    QCoro::waitFor(first);
    EXPECT_FALSE(vault->breachCheck().checking());
    EXPECT_EQ(vault->breachCheck().breached(), idsOf({&a}));
    EXPECT_EQ(server.paths(), (QList<QByteArray> {"/range/5BAA6"}));
}

// The set of breached ids changes only with a check, while `breachedItems()` is that set matched
// against the items of the moment.
TEST_F(SecurityBreachTest, EachCheckReplacesTheSetAndBreachedItemsFollowTheItems)
{
    Item a = login(QStringLiteral("A"), QStringLiteral("password"));
    Item b = login(QStringLiteral("B"), QStringLiteral("hunter2"));
    vault->setItems({a, b});
    Reply both;
    both.body = listed(QStringLiteral("password"));
    replies["/range/5BAA6"] = both;
    both.body = listed(QStringLiteral("hunter2"));
    replies[rangePath(QStringLiteral("hunter2"))] = both;
    check();
    ASSERT_EQ(vault->breachCheck().breached(), idsOf({&a, &b}));

    // Marks stay with the ids: archived or turned into a card they still show, trashed they do not.
    a.archived = true;
    b.kind = ItemKind::card;
    // C has a listed password but came after the check, so its id is not in the set and the count
    // below stays at two.
    Item c = login(QStringLiteral("C"), QStringLiteral("password"));
    vault->setItems({c, a, b});
    EXPECT_EQ(vault->breachedItems().size(), 2);
    a.archived = false;
    a.trashed = true;
    vault->setItems({a, b});
    ASSERT_EQ(vault->breachedItems().size(), 1);
    EXPECT_EQ(vault->breachedItems().front().title, QStringLiteral("B"));

    // The next check finds nothing for what is left: the old marks go.
    replies.clear();
    // B has to be a login again, or the check would leave it out. Its path now gets an empty
    // answer, and the empty result replaces the old set.
    b.kind = ItemKind::login;
    vault->setItems({b});
    check();
    EXPECT_TRUE(vault->breachCheck().breached().isEmpty());
    EXPECT_TRUE(vault->breachedItems().isEmpty());
}

// Records the addresses asked for and answers none of them.
class RecordingHttpClient : public HttpClient
{
public:
    QList<QUrl> urls;
    QCoro::Task<HttpResponse> get(QUrl url) override
    {
        urls.append(url);
        throw HttpException(HttpError::transport);
        // Never reached, but its `co_return` makes this function a coroutine. The exception is
        // thus kept in the task and thrown where the task is awaited, not out of the call itself.
        co_return {};
    }
    void cancelAll() override { }
};

TEST_F(SecurityBreachTest, TheBaseAddressIsASetting)
{
    RecordingHttpClient recording;
    vault->breachCheck().setHttpClient(recording);
    vault->setItems({login(QStringLiteral("A"), QStringLiteral("password"))});

    // Without the setting the check falls back to its built-in address, the first one expected
    // below.
    standardDefaults.remove(QLatin1String(BreachCheck::kRangeBaseKey));
    check();
    // This base ends in a slash and has a path of its own: the path is kept and the slash is not
    // doubled.
    standardDefaults.setValue(
        QLatin1String(BreachCheck::kRangeBaseKey), QStringLiteral("https://range.example.org/v2/"));
    check();
    standardDefaults.setValue(QLatin1String(BreachCheck::kRangeBaseKey), QStringLiteral("https://"));
    check();
    EXPECT_EQ(recording.urls,
        (QList<QUrl> {
            QUrl("https://api.pwnedpasswords.com/range/5BAA6"), QUrl("https://range.example.org/v2/range/5BAA6")}))
        << "an address that is not valid is skipped";
    EXPECT_FALSE(vault->breachCheck().checking());
}

// Quitting closes the store while the check waits on a server that never answers: the store's
// destructor returns without waiting for the network (the client's own deadline is an hour), no
// later prefix is asked and nothing is published.
TEST_F(SecurityBreachTest, ClosingTheStoreCancelsACheckTheServerNeverAnswers)
{
    Reply silent;
    silent.mode = Reply::Mode::silent;
    replies[rangePath(QStringLiteral("password"))] = silent;
    // Both prefixes stay unanswered, so the check hangs on whichever it asks first.
    replies[rangePath(QStringLiteral("hunter2"))] = silent;
    NetworkHttpClient patient {{1h, 1 << 20, 3}, NetworkHttpClient::LoopbackHttp::allowedForTests};
    vault->breachCheck().setHttpClient(patient);
    vault->setItems({login(QStringLiteral("A"), QStringLiteral("password")),
        login(QStringLiteral("B"), QStringLiteral("hunter2"))});
    QSignalSpy changed(vault.get(), &Vault::breachedChanged);

    // The task is held outside the store, so the test can still ask whether it ended once the
    // store is gone.
    QCoro::Task<> checking = vault->checkBreaches();
    // Waits until the request has reached the server; closing earlier might cancel a check that
    // had not asked anything yet.
    QTRY_COMPARE(server.paths().size(), 1);
    ASSERT_TRUE(vault->breachCheck().checking());
    vault.reset(); // at once: the request is cancelled, not waited for
    QTRY_VERIFY(checking.isReady()); // ended by the cancelled request, without the store
    EXPECT_EQ(server.paths().size(), 1) << "no prefix is asked after the store closed";
    EXPECT_EQ(changed.count(), 0);
}

} // namespace

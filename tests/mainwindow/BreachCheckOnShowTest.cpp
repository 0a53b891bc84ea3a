/*
 * Shows a real main window against a local HTTP server and compares the breach range queries that
 * arrive with the ones expected. SetUp() starts the server process, points the vault's check at it
 * and then unlocks. The test seeds items, shows one window per state of the setting and reads back
 * the request lines the server printed.
 */
#include "MainViewFixture.h"
#include "core/queries/BreachCheck.h"
#include "core/queries/SecurityReport.h"
#include "mainwindow/MainView.h"
#include "platform/HttpClient.h"
#include "shared/SharedDefaults.h"
#include "support/MissingPeer.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

using namespace std::chrono_literals;

// Python's own http.server on 127.0.0.1 stands in for the range service; it reports each request
// path on a line of its own.
class BreachCheckOnShow : public MainViewFixture
{
protected:
    void SetUp() override
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty()) {
            QLT_SKIP_OR_FAIL_IN_CI() << "python3 is not installed";
        }
        server.start(python, {QStringLiteral(QLT_SOURCE_DIR "/tests/mainwindow/peers/range_server.py")});
        ASSERT_TRUE(server.waitForStarted(10000));
        ASSERT_TRUE(server.waitForReadyRead(10000));
        // The port is the first line the server prints, so it has to be read before any request
        // line. toInt() gives 0 for text that is no number, which the next assertion stops.
        const int port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);
        standardDefaults.setValue(
            QLatin1String(BreachCheck::kRangeBaseKey), QStringLiteral("http://127.0.0.1:%1").arg(port));
        // Address and client are set before unlocking, so a check started from then on goes to the
        // local server.
        vault.breachCheck().setHttpClient(client);
        unlockAndLoad();
    }
    void TearDown() override
    {
        // The vault's work is waited for first, while the server is still running.
        MainViewFixture::TearDown();
        server.kill();
        server.waitForFinished(5000);
    }

    void seed(const QStringList& passwords)
    {
        QList<Item> items;
        for (const QString& password : passwords) {
            Item item(password);
            item.password = password;
            items.append(item);
        }
        vault.setItems(items);
    }

    // Shows a new window and waits until the check it may start has ended.
    void showWindow()
    {
        MainView view(context(), nav);
        view.show();
        // The view dies when this function returns, so the wait also keeps it alive during the
        // check; with no check running it ends at once.
        QTRY_VERIFY_WITH_TIMEOUT(!vault.breachCheck().checking(), 10000);
    }

    QStringList requests()
    {
        // Reads until 200 ms pass with nothing new. The output is consumed, so each call returns
        // only the lines since the previous one.
        while (server.waitForReadyRead(200)) { }
        QStringList lines;
        for (const QByteArray& line : server.readAllStandardOutput().split('\n')) {
            // Splitting "a\n" gives "a" and an empty piece, which is dropped here.
            if (!line.isEmpty()) {
                lines << QString::fromLatin1(line);
            }
        }
        return lines;
    }

    QProcess server;
    NetworkHttpClient client {{5s, 1 << 20, 0}, NetworkHttpClient::LoopbackHttp::allowedForTests};
};

TEST_F(BreachCheckOnShow, NoQueryWithTheSettingOffAndOnePerDistinctPrefixWithItOn)
{
    // "password" twice: one prefix for the pair; "hunter2" another.
    seed({QStringLiteral("password"), QStringLiteral("password"), QStringLiteral("hunter2")});

    sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, false);
    showWindow();
    EXPECT_EQ(requests(), QStringList()) << "the setting is off";

    sharedDefaults.setValue(SharedDefaults::Keys::breachCheck, true);
    showWindow();
    QStringList made = requests();
    // Both lists are sorted because the order of the queries does not matter, only that three
    // items give two requests.
    made.sort();
    QStringList expected {QStringLiteral("GET /range/") + SecurityReport::rangeKey(QStringLiteral("password")).prefix,
        QStringLiteral("GET /range/") + SecurityReport::rangeKey(QStringLiteral("hunter2")).prefix};
    expected.sort();
    EXPECT_EQ(made, expected);
}

} // namespace

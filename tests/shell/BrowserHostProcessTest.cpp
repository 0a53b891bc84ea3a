#include "host/OwnerPromptProcess.h"
#include "platform/RealLayers.h"
#include "platform/files/GroupFolder.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/secrets/FileKeychain.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/NativeMessageStream.h"
#include "support/HostRun.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// qltpass-host, the executable the manifests name, as a browser runs it: a process per message,
// requests on standard input. No main application serves here, so the relay becomes the cold host,
// which hands what it does not answer to the full host.
// The device owner is asked by a stand-in for `qltpass --owner-prompt`.
namespace {

const QString kSafari = QStringLiteral(QLT_BINARY_DIR "/src/safari/qltpass-safari");

QProcessEnvironment withoutDisplay()
{
    return HostRun::withoutDisplay(OwnerPromptProcess::kProgramVariable);
}

HostRun::Result exchange(const QString& program, const QByteArray& input,
    const QProcessEnvironment& environment = withoutDisplay(), const QStringList& arguments = {HostRun::kOrigin})
{
    return HostRun::exchange(program, input, environment, arguments);
}

QByteArray frame(const QByteArray& body)
{
    return NativeMessageStream::frame(body);
}

class BrowserHostProcessTest : public ::testing::Test
{
protected:
    BrowserHostProcessTest() { HostRun::publishShopLogin(group, keychain); }

    // Opened anew each time, to see what the host processes wrote.
    std::unique_ptr<SqliteSettingsStore> shared() const
    {
        return std::make_unique<SqliteSettingsStore>(group.sharedDefaultsFile());
    }

    // A stand-in for `qltpass --owner-prompt`: records its arguments and answers with `status`.
    QString promptStandIn(int status) const
    {
        return HostRun::writeOwnerPromptStandIn(home.filePath(QStringLiteral("owner-prompt")), status);
    }
    QByteArray promptArguments() const
    {
        return HostRun::ownerPromptArguments(home.filePath(QStringLiteral("owner-prompt")));
    }

    TempHome home;
    GroupFolder group;
    FileKeychain keychain {QString::fromLatin1(RealLayers::kSharedAccessGroup)};
};

TEST_F(BrowserHostProcessTest, LinksNoWindowSystem)
{
    const std::optional<QByteArray> libraries = HostRun::sharedLibraries(kQltpassHostServe);
    if (!libraries) {
        GTEST_SKIP() << "ldd is not installed";
    }
    EXPECT_TRUE(libraries->contains("libQt6Core"));
    for (const char* library :
        {"libQt6Gui", "libQt6Widgets", "libQt6Network", "libQt6DBus", "libX11", "libxcb", "libpam"}) {
        EXPECT_FALSE(libraries->contains(library)) << library;
    }
}

TEST_F(BrowserHostProcessTest, ListsTheLoginsOfAPageAndRegistersTheDefaults)
{
    shared()->setValue(u"macUnlocked"_qs, true);
    const MainProcessLock mainProcess(group); // the flag counts only while a main process lives
    const HostRun::Result run = exchange(kQltpassHost,
        frame(R"({"action":"list","url":"https://www.shop.test/login"})")
            + frame(R"({"action":"peek","url":"x.test"})"));
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.replies.size(), 2u);
    const auto list = Json::parse(run.replies[0]);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["host"], "shop.test");
    ASSERT_EQ((*list)["items"].size(), 1u);
    EXPECT_EQ((*list)["items"][0]["password"], "pw");
    EXPECT_EQ(run.replies[1], R"({"ok":true,"host":"x.test","items":[]})");
    EXPECT_TRUE(shared()->boolValue(u"lockDefaultOff1"_qs));
}

TEST_F(BrowserHostProcessTest, AsksTheOwnerThroughThePromptProcess)
{
    struct Case
    {
        int promptStatus;
        bool display;
        bool unlocked;
    };
    for (const Case& c :
        {Case {OwnerPromptProcess::allowed, true, true}, Case {OwnerPromptProcess::refused, true, false},
            Case {OwnerPromptProcess::cancelled, true, false}, Case {OwnerPromptProcess::allowed, false, false}}) {
        SCOPED_TRACE(testing::Message() << "prompt exits " << c.promptStatus << ", display " << c.display);
        shared()->remove(u"extUnlockedAt"_qs);
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(QString::fromLatin1(OwnerPromptProcess::kProgramVariable), promptStandIn(c.promptStatus));
        if (c.display) {
            // The stand-in draws nothing; the host only needs to see a session that could.
            environment.insert(u"DISPLAY"_qs, u":stand-in"_qs);
        }
        const HostRun::Result run
            = exchange(kQltpassHost, frame(R"({"action":"list","url":"shop.test"})"), environment);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.replies.size(), 1u);
        if (c.unlocked) {
            EXPECT_TRUE(run.replies[0].contains(R"("password":"pw")")) << run.replies[0].toStdString();
            EXPECT_TRUE(shared()->contains(u"extUnlockedAt"_qs));
        } else {
            EXPECT_EQ(run.replies[0], R"({"ok":false,"locked":true})");
            EXPECT_FALSE(shared()->contains(u"extUnlockedAt"_qs));
        }
        EXPECT_EQ(promptArguments(),
            c.display ? u"--owner-prompt\n브라우저에서 비밀번호 채우기\n"_qs.toUtf8() : QByteArray());
    }
    // Within the fill window that opened, the next process does not ask again.
    shared()->setValue(u"extUnlockedAt"_qs, QDateTime::currentSecsSinceEpoch());
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QString::fromLatin1(OwnerPromptProcess::kProgramVariable), promptStandIn(1));
    environment.insert(u"DISPLAY"_qs, u":stand-in"_qs);
    EXPECT_TRUE(
        exchange(kQltpassHost, frame(R"({"action":"search"})"), environment).replies.at(0).contains(R"("ok":true)"));
    EXPECT_EQ(promptArguments(), QByteArray());
}

TEST_F(BrowserHostProcessTest, OwnerPromptWithoutADisplayIsCancelled)
{
    const HostRun::Result run = exchange(kQltpass, QByteArray(), withoutDisplay(), {u"--owner-prompt"_qs, u"이유"_qs});
    EXPECT_EQ(run.exitCode, OwnerPromptProcess::cancelled);
}

// Nested 100,000 deep, an object or an array: a short error, and the next request is still served.
TEST_F(BrowserHostProcessTest, DeeplyNestedRequestsAreRefusedWithoutCrashing)
{
    constexpr int kDepth = 100'000;
    const QByteArray deepObject = QByteArray("{\"a\":").repeated(kDepth) + "1" + QByteArray(kDepth, '}');
    const QByteArray deepArray = QByteArray(kDepth, '[') + QByteArray(kDepth, ']');
    const QByteArray tooDeep = u"{\"ok\":false,\"error\":\"요청이 너무 깊게 중첩되어 있어요\"}"_qs.toUtf8();
    const QByteArray after = R"({"ok":true,"host":"x.test","items":[]})";
    for (const QString& program : {kQltpassHost, kQltpass}) {
        SCOPED_TRACE(program.toStdString());
        const HostRun::Result run
            = exchange(program, frame(deepObject) + frame(deepArray) + frame(R"({"action":"peek","url":"x.test"})"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.replies, (std::vector<QByteArray> {tooDeep, tooDeep, after}));
    }
    const HostRun::Result safari = exchange(kSafari, frame("{\"message\":" + deepObject + "}"), withoutDisplay(), {});
    EXPECT_EQ(safari.exitCode, 0);
    EXPECT_EQ(safari.replies, (std::vector<QByteArray> {"{\"message\":" + tooDeep + "}"}));
}

} // namespace

#include "link/UpdateFixture.h"
#include "support/TempHome.h"

namespace {

// The install script asks the running application itself whether a download is what the maker
// signed, with the key the application holds.
class VerifyUpdate : public UpdateFixture
{
protected:
    std::pair<int, QString> verify(const QString& bundle)
    {
        QProcess process;
        process.start(QStringLiteral(QLT_BINARY_DIR "/src/app/qltpass"),
            {QStringLiteral("--verify-update"), QString::fromLatin1(testPublicKey().toBase64()), bundle});
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()).trimmed()};
    }
    TempHome home;
};

TEST_F(VerifyUpdate, TheApplicationAcceptsASignedBundleAndRefusesAChangedOne)
{
    const QString bundle = signedBundle(path(QStringLiteral("my apps")), QStringLiteral("35"), QStringLiteral("new"));
    EXPECT_EQ(verify(bundle), std::make_pair(0, QString()));
    write(bundle + QStringLiteral("/Contents/bin/extra"), "x");
    EXPECT_EQ(
        verify(bundle), std::make_pair(1, QStringLiteral("업데이트에 목록에 없는 파일이 있어요. Contents/bin/extra")));
}

} // namespace

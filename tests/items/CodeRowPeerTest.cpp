/*
 * Compares the codes of the item detail with those of the external oathtool command, so the
 * expected digits come from an independent implementation. The stepped clock drives the row, and
 * its current second is also passed to oathtool, which keeps both sides on one moment. One test
 * reads the label after each tick; the other clicks the row and reads the pasteboard.
 */
#include "items/detail/FieldRow.h"
#include "items/detail/ItemDetailView.h"
#include "items/detail/TOTPRow.h"
#include "support/items/ItemViewsFixture.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// oathtool's code for a base32 secret at a time (seconds since 1970).
QString oathtool(const QString& secret, qint64 time, int digits = 6, int period = 30)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("oathtool"));
    QProcess process;
    process.start(tool,
        {QStringLiteral("--totp"), QStringLiteral("-b"), QStringLiteral("-d"), QString::number(digits),
            QStringLiteral("-s"), QString::number(period), QStringLiteral("-N"), QStringLiteral("@%1").arg(time),
            secret});
    // The wait is bounded: after a time-out the output may be empty, and the caller's comparison
    // fails instead of hanging.
    process.waitForFinished(10'000);
    return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

class CodeRowPeer : public ItemViewsFixture
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so oathtool() is not reached with an
        // empty program path.
        if (QStandardPaths::findExecutable(QStringLiteral("oathtool")).isEmpty()) {
            GTEST_SKIP() << "oathtool is not installed; scripts/install-deps installs it";
        }
    }
};

TEST_F(CodeRowPeer, TheRowShowsOathtoolsCodeAtEveryTick)
{
    const QString secret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    const qint64 start = 2'000'000'010; // 20 s before a period ends
    SteppedClock& clock = store->clock();
    // advanceSeconds takes a difference, so the current time is subtracted to land on start.
    clock.advanceSeconds(double(start) - clock.now().unix());
    TOTPRow row(secret, {}, clock);
    auto* shown = row.findChild<FieldRow*>()->findChildren<QLabel*>().last();
    for (int tick = 0; tick < 25; tick += 4) {
        const qint64 now = qint64(clock.now().unix());
        row.tick();
        EXPECT_EQ(shown->text().remove(QLatin1Char(' ')), oathtool(secret, now)) << now;
        EXPECT_EQ(shown->text().indexOf(QLatin1Char(' ')), 3);
        clock.advanceSeconds(4);
    }
}

TEST_F(CodeRowPeer, TheDetailCopiesTheDigitsWithoutTheSpace)
{
    Item item(QStringLiteral("깃허브"));
    item.vaultID = vaultKey(garam);
    item.totp = QStringLiteral("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=8&period=60");
    seed({item});
    ItemDetailView view(context(), item);
    auto* row = view.findChild<TOTPRow*>();
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<FieldRow*>(), Qt::LeftButton);
    const qint64 now = qint64(store->clock().now().unix());
    // The digits and period must repeat those of the address above, since oathtool() would
    // otherwise ask for 6 digits and 30 seconds.
    EXPECT_EQ(pasteboard.text(), oathtool(QStringLiteral("JBFHX9CSUMMI2IFV"), now, 8, 60));
    EXPECT_EQ(view.toast().text(), QStringLiteral("일회용 코드 복사됨"));
}

} // namespace

/*
 * Feeds systemUptimeSeconds() small files and checks that it takes the first number, or gives
 * nothing for empty, non-numeric or missing input.
 */
#include "platform/SystemUptime.h"

#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(SystemUptime, ReadsTheFirstNumberOrNothing)
{
    TempHome home;
    const auto uptimeOf = [&](const QByteArray& text) {
        QFile file(home.filePath(QStringLiteral("uptime")));
        // Each call rewrites the same file, so it is emptied first and no earlier text remains.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        return systemUptimeSeconds(file.fileName());
    };
    EXPECT_EQ(uptimeOf("179.52 702.11\n"), 179.52);
    EXPECT_EQ(uptimeOf("35000.00 1000.00\n"), 35000.0);
    EXPECT_FALSE(uptimeOf(""));
    EXPECT_FALSE(uptimeOf("abc 1\n"));
    EXPECT_FALSE(systemUptimeSeconds(home.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(systemUptimeSeconds()) << "this machine's own /proc/uptime";
}

} // namespace

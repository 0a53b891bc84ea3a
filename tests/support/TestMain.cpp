#include <QApplication>
#include <gtest/gtest.h>
#include <gmock/gmock.h>

// Every test program gets a QApplication on the offscreen platform, so widget tests and
// event-loop tests share one main.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

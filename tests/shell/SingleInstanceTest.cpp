/*
 * Exercises the socket through which a running instance takes requests from later starts. One test
 * has a live listener keep its place against a second one and receive both kinds of request as
 * signals; the other starts on a path where a plain file already lies.
 */
#include "shell/SingleInstance.h"

#include "support/TempHome.h"

#include <QSignalSpy>
#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

// The sender blocks, so it runs on a worker while the listener answers on the main thread.
bool sendFromWorker(std::function<bool()> send)
{
    QFuture<bool> sending = QtConcurrent::run(std::move(send));
    // Waiting on the future directly would stop the event loop that the listener needs to answer,
    // and the sender would wait in vain.
    while (!sending.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return sending.result();
}

TEST(SingleInstance, TheFirstListensAndLaterStartsHandTheirWishToIt)
{
    TempHome home;
    const QString socket = home.filePath(QStringLiteral("qltpass.socket"));
    EXPECT_FALSE(SingleInstance::sendRaise(socket)) << "nobody runs yet";

    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    SingleInstance second(socket);
    EXPECT_FALSE(second.listen()) << "the socket is taken by a live instance";

    QSignalSpy raised(&first, &SingleInstance::raiseRequested);
    QSignalSpy shares(&first, &SingleInstance::shareReceived);
    EXPECT_TRUE(sendFromWorker([socket] { return SingleInstance::sendRaise(socket); }));
    // The signal must be out by the time the send reports success, so the count is read with no
    // further wait.
    EXPECT_EQ(raised.count(), 1);
    const QString url = QStringLiteral("qltshare://household/zone/가람?token=AB CD");
    EXPECT_TRUE(sendFromWorker([socket, url] { return SingleInstance::sendAcceptShare(socket, url); }));
    ASSERT_EQ(shares.count(), 1);
    EXPECT_EQ(shares.first().first().toString(), url);
}

TEST(SingleInstance, ASocketLeftByADeadInstanceIsTakenOver)
{
    TempHome home;
    const QString socket = home.filePath(QStringLiteral("qltpass.socket"));
    QFile stale(socket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly)); // a leftover file where the socket was
    stale.close();
    SingleInstance instance(socket);
    EXPECT_TRUE(instance.listen());
}

} // namespace

#pragma once

#include "platform/files/GroupFolder.h"
#include "platform/secrets/Keychain.h"
#include "shared/JsonCoding.h"
#include "shared/browser/AutofillShared.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// A browser-host program run as a browser runs it: requests on standard input, which then ends, and
// the reply frames it wrote.
namespace HostRun {

inline const QString kOrigin = QStringLiteral("chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/");

// Publishes the one login the host tests ask for: "가게" of ann at shop.test.
inline void publishShopLogin(const GroupFolder& group, Keychain& keychain)
{
    AutofillShared::saveEntries(group, keychain,
        {AutofillShared::Entry {*Json::parseUuid(QStringLiteral("00000000-0000-0000-0000-0000000000A1")),
            QStringLiteral("가게"), QStringLiteral("ann"), QStringLiteral("pw"), QString(),
            {QStringLiteral("https://shop.test/")}, QStringLiteral("공용"), {}}});
}

struct Result
{
    int exitCode = -1;
    std::vector<QByteArray> replies;
};

// The frames of `output`, in order; a cut last frame is left out.
inline std::vector<QByteArray> frames(const QByteArray& output)
{
    std::vector<QByteArray> bodies;
    for (qsizetype at = 0; at + 4 <= output.size();) {
        quint32 length = 0;
        std::memcpy(&length, output.constData() + at, 4);
        if (at + 4 + qsizetype(length) > output.size()) {
            break;
        }
        bodies.push_back(output.mid(at + 4, length));
        at += 4 + qsizetype(length);
    }
    return bodies;
}

// The environment of this process without a display and without the owner-prompt stand-in.
inline QProcessEnvironment withoutDisplay(const char* promptVariable)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", promptVariable}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

inline Result exchange(const QString& program, const QByteArray& input, const QProcessEnvironment& environment,
    const QStringList& arguments = {kOrigin})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60'000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        frames(process.readAllStandardOutput())};
}

// A stand-in for `qltpass --owner-prompt` at `path`: writes its arguments to `path`.args and exits
// with `status`.
inline QString writeOwnerPromptStandIn(const QString& path, int status)
{
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\nexit %2\n").arg(path).arg(status).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(path + QStringLiteral(".args"));
    return path;
}

// What the stand-in at `path` was given, one argument a line; empty when it did not run.
inline QByteArray ownerPromptArguments(const QString& path)
{
    QFile file(path + QStringLiteral(".args"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What `ldd` says `program` loads; nothing when ldd is missing.
inline std::optional<QByteArray> sharedLibraries(const QString& program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    if (!ldd.waitForStarted(10'000)) {
        return std::nullopt;
    }
    EXPECT_TRUE(ldd.waitForFinished(30'000));
    return ldd.readAllStandardOutput();
}

} // namespace HostRun

#pragma once

#include "autofill/AutofillHarness.h"
#include "platform/secrets/Crypto.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "support/BrowserHandlerLayers.h"
#include "support/fakes/MemoryPasteboard.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <gtest/gtest.h>

// The extension over real files in a temporary home, a virtual clock at 1111111109 s after 1970
// (an RFC 6238 test time) and a scripted device owner. Requests go through the harness as request
// documents, the same path qltpass-autofill takes.
class AutofillFixture : public ::testing::Test
{
protected:
    // RFC 6238's SHA-1 secret: "081804" at the fixture's time, 1 s before the period ends.
    static inline const QString kSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    static inline const QString kShop = QStringLiteral("00000000-0000-0000-0000-0000000000A1");
    static inline const QString kMail = QStringLiteral("00000000-0000-0000-0000-0000000000A2");
    static inline const QString kCodeOnly = QStringLiteral("00000000-0000-0000-0000-0000000000A3");
    static inline const QString kPass = QStringLiteral("00000000-0000-0000-0000-0000000000A4");

    AutofillFixture() { layers.auth.setAnswer(DeviceOwnerAuth::Result::success); }

    static AutofillShared::Entry entry(const QString& id, const QString& title, const QString& username,
        const QString& password, const QString& totp, const QStringList& urls, const QString& owner = {})
    {
        return {*Json::parseUuid(id), title, username, password, totp, urls, owner, {}};
    }

    Passkey passkey(const QString& rp, const QByteArray& credentialID) const
    {
        return {rp, QStringLiteral("dave"), QByteArray("handle-dave"), credentialID, *Crypto::p256GeneratePrivateKey(),
            layers.clock.now()};
    }

    // Four accounts: a shop login with a code, a mail login, an account with only a code, and a
    // login with a passkey of "pass.test".
    void publishHousehold()
    {
        AutofillShared::Entry withPasskey
            = entry(kPass, u"패스"_qs, u"dave"_qs, u"pw4"_qs, QString(), {u"https://pass.test/"_qs});
        withPasskey.passkeys = {passkey(u"pass.test"_qs, QByteArray(16, 'p'))};
        publish({entry(kShop, u"가게"_qs, u"ann"_qs, u"pw"_qs, kSecret, {u"https://shop.test/"_qs}, u"공용"_qs),
            entry(kMail, u"메일"_qs, u"bob"_qs, u"pw2"_qs, QString(), {u"mail.example.test"_qs}),
            entry(kCodeOnly, u"코드만"_qs, u"carol"_qs, QString(), kSecret, {u"code.test"_qs}), withPasskey});
    }

    void publish(const QList<AutofillShared::Entry>& entries)
    {
        AutofillShared::saveEntries(layers.group, layers.keychain, entries);
    }
    QList<AutofillShared::Entry> published() const
    {
        return AutofillShared::loadEntries(layers.group, layers.keychain);
    }
    QList<AutofillShared::NewPasskey> queued() const
    {
        return AutofillShared::loadNewPasskeys(layers.group, layers.keychain);
    }

    // The last unlock `seconds` ago.
    void unlockedAgo(double seconds)
    {
        layers.shared.setValue(SharedDefaults::Keys::extUnlockedAt, layers.clock.now().unix() - seconds);
    }

    AutofillHarness::Result run(const QByteArray& document, const QString& script = {})
    {
        AutofillHarness::Host host;
        host.script = AutofillScript::parse(script);
        auto task = AutofillHarness::run(AutofillRequest::parse(document), layers.platform, pasteboard, host);
        AutofillHarness::Result result = QCoro::waitFor(std::move(task));
        EXPECT_EQ(result.ignoredAnswers, 0);
        return result;
    }

    // The outcome's line, or the harness error.
    QByteArray outcome(const QByteArray& document, const QString& script = {})
    {
        const AutofillHarness::Result result = run(document, script);
        return result.outcome ? result.outcome->line() : ("error: " + result.error.toUtf8());
    }

    QByteArray fileBytes(const QString& name) const
    {
        QFile file(layers.group.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
    }

    static QByteArray password(const char* user, const char* password)
    {
        return QByteArray(R"({"outcome":"completed","kind":"password","user":")") + user + R"(","password":")"
            + password + R"("})";
    }
    static QByteArray code(const char* code)
    {
        return QByteArray(R"({"outcome":"completed","kind":"oneTimeCode","code":")") + code + R"("})";
    }
    static QByteArray cancelled(int code)
    {
        return QByteArray(R"({"outcome":"cancelled","domain":"ASExtensionErrorDomain","code":)")
            + QByteArray::number(code) + "}";
    }

    BrowserHandlerLayers layers;
    MemoryPasteboard pasteboard;
};

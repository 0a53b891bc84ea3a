#include "host/cold/ColdHost.h"

#include "platform/secrets/Crypto.h"
#include "shared/SharedDefaults.h"
#include "shared/browser/AutofillShared.h"
#include "shared/browser/BrowserRequestHandler.h"
#include "shared/browser/NativeMessageRequest.h"
#include "support/BrowserHandlerLayers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The cold host's own JSON reader over what the browser and the application write. The first byte
// chooses whether the rest is a request, answered over a few published logins, or the text of
// "autofill.bin", sealed here with the key and then asked "list" and "peek" for a fixed site.
// Whatever the cold host answers must be byte for byte what the full host's handler answers.
namespace {

using AutofillShared::Entry;

Entry entry(const char* id, const QString& username, const QString& password, const QStringList& urls,
    const QString& totp = QString(), const QString& title = u"T"_qs)
{
    return Entry {*Json::parseUuid(QString::fromLatin1(id)), title, username, password, totp, urls, u"공용"_qs, {}};
}

// Logins of the shapes the matcher meets: subdomains, ports, empty fields, secrets of each kind.
QList<Entry> logins()
{
    return {
        entry("0000000a-0000-0000-0000-000000000001", u"ann"_qs, u"pw"_qs, {u"https://www.shop.test/login"_qs},
            u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_qs, u"가게 \"본점\"\n\t\\"_qs),
        entry("0000000a-0000-0000-0000-000000000002", QString(), u"pw2"_qs, {u"shop.test"_qs}),
        entry("0000000a-0000-0000-0000-000000000003", u"bob"_qs, QString(), {u"https://shop.test/"_qs}),
        entry("0000000a-0000-0000-0000-000000000004", u"carl"_qs, u"pw4"_qs,
            {u"http://user:pass@Login.SHOP.test:8080/a?c=d#e"_qs}, u"jbsw y3dp ehpk 3pxp=="_qs),
        entry("0000000a-0000-0000-0000-000000000005", u"dora"_qs, u"pw5"_qs, {QString(), u"https://a.b.co.kr/"_qs},
            u"not base32!"_qs),
        entry("0000000a-0000-0000-0000-000000000006", u"eve"_qs, u"pw6"_qs, {u"other.test"_qs, u"m.shop.test"_qs}),
    };
}

struct Household : BrowserHandlerLayers
{
    Household()
    {
        // As the full host leaves them: defaults registered, the fill window open, icons written.
        SharedDefaults::registerSharedDefaults(shared);
        shared.setValue(SharedDefaults::Keys::extUnlockedAt, clock.now().unix() - 60);
        const QString icons = BrowserRequestHandler::faviconFolder(group.path());
        QDir().mkpath(icons);
        for (const auto& [host, size] : {std::pair(u"shop.test"_qs, 100), std::pair(u"m.shop.test"_qs, 30'000)}) {
            QFile file(icons + host + u".png"_qs);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(QByteArray(size, 'i'));
            }
        }
        AutofillShared::saveEntries(group, keychain, logins());
        QFile file(entriesPath);
        if (file.open(QIODevice::ReadOnly)) {
            publishedBox = file.readAll();
        }
    }

    // Files written in place, without the durable save's syncs: a run stays fast.
    void write(const QByteArray& box)
    {
        QFile file(entriesPath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(box);
        }
        published = box == publishedBox;
    }
    void publish() { write(publishedBox); }
    void seal(const QByteArray& plain)
    {
        write(Crypto::sealGcm(*AutofillShared::autofillKey(keychain, true), plain).value_or(QByteArray()));
    }

    // The cold host's reply, checked against the full host's: its loop's parse, then the handler.
    void compare(const QByteArray& body)
    {
        const ColdHost::Places places {
            QFile::encodeName(group.path()).toStdString(), QFile::encodeName(keychain.folder()).toStdString()};
        const std::optional<std::string> cold = ColdHost::answer(body.toStdString(), places, clock.now().unix());
        if (!cold) {
            return; // the full host's to answer
        }
        const NativeMessageRequest parsed = NativeMessageRequest::parse(body);
        static const Json::Value empty = Json::Value::object();
        const bool object = parsed.status == NativeMessageRequest::Status::parsed && parsed.value.is_object();
        if (QByteArray::fromStdString(*cold) != Json::dump(handler.handle(object ? parsed.value : empty))) {
            __builtin_trap();
        }
    }

    BrowserRequestHandler handler {platform};
    const QString entriesPath = *AutofillShared::containerFileURL(group, AutofillShared::kEntriesFileName);
    QByteArray publishedBox;
    bool published = true;
};

Household* household = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // Static, so its temporary folder goes when the run ends.
    static Household instance;
    household = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if ((data[0] & 1) == 0) {
        if (!household->published) {
            household->publish();
        }
        household->compare(text);
        return 0;
    }
    household->seal(text);
    household->compare(R"({"action":"list","url":"https://www.shop.test/"})");
    household->compare(R"({"action":"peek","url":"shop.test"})");
    return 0;
}

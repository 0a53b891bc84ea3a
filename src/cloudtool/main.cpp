// qltpass-cloud: administration of the local cloud stand-in (accounts, zone-wide shares, listing).
// It works on the SQLite file directly and never reads encrypted values, so it needs no key.

#include "platform/CloudError.h"
#include "platform/CloudLocalStore.h"
#include "platform/CommandLineHelp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <optional>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString& message, int code = 1)
{
    err() << QStringLiteral("qltpass-cloud: ") << message << Qt::endl;
    return code;
}

QString usage()
{
    return QStringLiteral("사용법:\n"
                          "  qltpass-cloud [--file 경로] accounts\n"
                          "  qltpass-cloud [--file 경로] share --zone 영역 --to 계정 [--read-only] [--as 주인 계정]\n"
                          "  qltpass-cloud [--file 경로] zones --as 계정");
}

// Thrown for a mistake of the person at the command line.
struct UsageError
{
    QString message;
};

CloudLocalStore::Account account(CloudLocalStore& store, const QString& nameOrRecordName)
{
    if (nameOrRecordName.isEmpty())
        throw UsageError {QStringLiteral("계정을 지정해 주세요.")};
    auto found = store.findAccount(nameOrRecordName);
    if (!found)
        throw UsageError {QStringLiteral("계정 \"%1\"을(를) 찾을 수 없어요. 그 계정으로 앱을 한 번 실행해 주세요.")
                              .arg(nameOrRecordName)};
    return *found;
}

int accounts(CloudLocalStore& store)
{
    for (const auto& account : store.accounts())
        out() << account.recordName << '\t' << account.name << Qt::endl;
    return 0;
}

int share(CloudLocalStore& store, const QCommandLineParser& parser)
{
    const QString zoneName = parser.value(QStringLiteral("zone"));
    if (zoneName.isEmpty())
        throw UsageError {QStringLiteral("공유할 영역을 --zone 으로 지정해 주세요.")};
    const auto participant = account(store, parser.value(QStringLiteral("to")));

    // The owner is the one account holding a zone of that name, unless --as names it.
    std::optional<CloudLocalStore::Account> owner;
    if (parser.isSet(QStringLiteral("as"))) {
        owner = account(store, parser.value(QStringLiteral("as")));
    } else {
        for (const auto& candidate : store.accounts()) {
            for (const CloudZoneID& zone : store.zones(candidate.recordName, CloudDatabase::Scope::privateScope)) {
                if (zone.zoneName != zoneName)
                    continue;
                if (owner)
                    throw UsageError {
                        QStringLiteral("여러 계정에 \"%1\" 영역이 있어요. --as 로 주인 계정을 지정해 주세요.")
                            .arg(zoneName)};
                owner = candidate;
            }
        }
        if (!owner)
            throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
    }
    if (owner->recordName == participant.recordName)
        throw UsageError {QStringLiteral("자기 자신에게는 공유할 수 없어요.")};

    const auto permission = parser.isSet(QStringLiteral("read-only")) ? CloudShareParticipant::Permission::readOnly
                                                                      : CloudShareParticipant::Permission::readWrite;
    try {
        out() << store.shareZone(owner->recordName, zoneName, participant.recordName, permission) << Qt::endl;
    } catch (const CloudError& error) {
        if (error.code() == CloudErrorCode::zoneNotFound)
            throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
        throw;
    }
    return 0;
}

int zones(CloudLocalStore& store, const QCommandLineParser& parser)
{
    const auto self = account(store, parser.value(QStringLiteral("as")));
    for (const auto& zone : store.allZones(self.recordName)) {
        out() << (zone.scope == CloudDatabase::Scope::privateScope ? "private" : "shared") << '\t'
              << zone.zoneID.zoneName << '\t' << zone.zoneID.ownerName;
        if (zone.share)
            out() << '\t' << zone.share->url;
        out() << Qt::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (printHelpIfAsked(argc, argv, usage())) {
        return 0;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qltpass-cloud"));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("accounts, share, zones"));
    parser.addOptions({
        {QStringLiteral("file"), QStringLiteral("클라우드 파일"), QStringLiteral("경로"),
            CloudLocalStore::defaultFilePath()},
        {QStringLiteral("zone"), QStringLiteral("공유할 영역 이름"), QStringLiteral("영역")},
        {QStringLiteral("to"), QStringLiteral("공유받을 계정"), QStringLiteral("계정")},
        {QStringLiteral("read-only"), QStringLiteral("읽기 전용으로 공유")},
        {QStringLiteral("as"), QStringLiteral("계정"), QStringLiteral("계정")},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(QStringLiteral("알 수 없는 옵션이에요: %1\n%2").arg(parser.errorText(), usage()), 2);

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return fail(usage(), 2);
    const QString command = positional.first();
    if (command != QLatin1String("accounts") && command != QLatin1String("share") && command != QLatin1String("zones"))
        return fail(QStringLiteral("알 수 없는 명령이에요: %1\n%2").arg(command, usage()), 2);

    const QString file = parser.value(QStringLiteral("file"));
    if (file.isEmpty())
        return fail(QStringLiteral("클라우드 파일 경로가 비어 있어요."), 2);
    // Never make a new file for a mistyped path.
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("클라우드 파일이 없어요: %1").arg(file));

    try {
        CloudLocalStore store(file, CloudLocalStore::defaultCacheFolder());
        if (command == QLatin1String("accounts"))
            return accounts(store);
        if (command == QLatin1String("share"))
            return share(store, parser);
        return zones(store, parser);
    } catch (const UsageError& error) {
        return fail(error.message);
    } catch (const CloudError& error) {
        return fail(QStringLiteral("%1 (%2)").arg(error.message()).arg(error.numericCode()));
    }
}
